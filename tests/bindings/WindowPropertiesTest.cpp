// The window's properties: geometry and the objects reached from it, frame
// relations, handler properties, elements by id, alias constructors, the
// instance test; and the Location object.
#include <gtest/gtest.h>

#include "WindowKit.h"
#include "bindings/LocationClass.h"
#include "host/HostEntry.h"
#include "sys/System.h"

namespace {

// Runs short scripts against a window and compares what they print, or what the page owner's hooks
// and the navigation list recorded. The fixture loads one document at an address with a port,
// query and fragment, and the tests change the owner's answers between scripts. State carries over
// from one Run to the next on the same page, so the order of the steps inside a test matters.
// Tests that need an untouched window or another address load a second page.
class WindowProperties : public ::testing::Test {
protected:
  WindowPage page;
  void SetUp() override {
    // Every part of the address that Location can report is present and different, so a mixed-up
    // part shows in the result.
    page.address = "http://a.test:8080/dir/page.html?q=1#top";
    page.fixtures["http://a.test:8080/dir/next.html"] = "<p>next</p>";
    // The two long ids have 24 and 25 characters, one on each side of the longest id that is found
    // as a window property.
    ASSERT_TRUE(page.Load("<body><p id=abcdefghijklmnopqrstuvwx>24</p><p id=abcdefghijklmnopqrstuvwxy>25</p>"
                          "<p id=short>s</p></body>"));
  }
};

TEST_F(WindowProperties, TheWindowItself) {
  // One object answers to several names here: crypto is the window itself, and history and
  // navigator are the same object.
  EXPECT_EQ(page.Run("console.log(window === self, self === globalThis, parent === window, top === window,"
                     " crypto === window, document === customElements, history === navigator)"),
            "true true true true true true true");
  EXPECT_EQ(page.Run("console.log(typeof frameElement, opener, devicePixelRatio, timeOrigin, orientation)"),
            "undefined null 1 0 landscape-primary");
  EXPECT_EQ(page.Run("console.log(window instanceof Window, typeof nodeName, typeof nodeType)"),
            "true undefined undefined");
  // New objects at every read.
  EXPECT_EQ(page.Run("console.log(localStorage === localStorage, frames === frames, length)"), "false false 0");
}

// A script's global variable of a window property's name is the script's;
// the window, its document and its top stay.
TEST_F(WindowProperties, DeclaredVariablesWinOverWindowProperties) {
  // A declaration replaces most of these properties, but a plain assignment does not: frames = 4
  // leaves an object. For top the assignment is ignored, the delete answers false, and the name
  // still gives the window.
  struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var frames = 0; for (var i = 0; i < 3; i++) frames++; console.log(frames)", "3"},
      {"var length = 'x'; console.log(length)", "x"},
      {"let innerWidth = 7; console.log(innerWidth)", "7"},
      {"function parent() { return 5 } console.log(parent())", "5"},
      {"var self = 2; console.log(self, window.self)", "2 2"},
      {"var document = 1; console.log(typeof document)", "object"},
      {"var top = 1; console.log(top === window, typeof top)", "true object"},
      {"var top; top = 5; console.log(top === window, delete window.top, top === self)", "true false true"},
      {"var window = 3; top = 2; console.log(window === self, top === self)", "true true"},
      {"frames = 4; console.log(typeof frames)", "object"},
  };
  for (auto& c : cases) {
    // A new page for each row, since a global declared by one script would still be there for the
    // next.
    WindowPage other;
    ASSERT_TRUE(other.Load("<p>x</p>"));
    EXPECT_EQ(other.Run(c.script), c.expected) << c.script;
  }
}

TEST_F(WindowProperties, StatusReadsEmptyUntilSet) {
  EXPECT_EQ(page.Run("console.log(JSON.stringify(status))"), "\"\"");
  EXPECT_EQ(page.Run("status = 'busy'; console.log(status)"), "busy");
  // Two reads and one write have run by now, and there is one message: reading the status sends
  // nothing.
  ASSERT_EQ(page.posts.size(), 1u);
  EXPECT_EQ(page.posts[0].message, unsigned(JS_VIEW_STATUS));
  EXPECT_EQ(page.posts[0].text, "busy");
}

TEST_F(WindowProperties, GeometryAndLayer) {
  // Three sources meet in this line: the available size comes from the panel's edges, the screen
  // position from the layer's left and top, and the inner size from the viewport.
  EXPECT_EQ(page.Run("console.log(availWidth, availHeight, screenX, screenY, innerWidth, innerHeight)"),
            "1024 700 10 20 800 600");
  // The expected width is built from System, because it depends on the machine the test runs on.
  EXPECT_EQ(page.Run("console.log(width === " + std::to_string(System.screenWidth) + ", colorDepth === pixelDepth,"
                     " closed)"),
            "true true false");
  // Read-only names keep their value; ordinary ones store it.
  EXPECT_EQ(page.Run("innerWidth = 5; outerWidth = 6; closed = 1; console.log(innerWidth, outerWidth, closed)"),
            "800 6 false");
  // Now the hooks for the edges and the caption refuse. The position falls back to 0, the
  // available width to the screen's, and the name to "view".
  page.hasLayer = false;
  EXPECT_EQ(page.Run("console.log(screenY, availWidth === " + std::to_string(System.screenWidth) + ", name)"),
            "0 true view");
  page.hasLayer = true;
  // The window's name is the layer's caption, read and written through the hooks.
  EXPECT_EQ(page.Run("console.log(name); name = 'renamed'; console.log(name)"), "layer\nrenamed");
  EXPECT_EQ(page.caption, "renamed");
}

TEST_F(WindowProperties, ElementsById) {
  // The id of 24 characters gives its element, whose text is 24; the id of 25 reads as undefined
  // although the element exists.
  EXPECT_EQ(page.Run("console.log(short === document.getElementById('short'), abcdefghijklmnopqrstuvwx.firstChild.data,"
                     " typeof window.abcdefghijklmnopqrstuvwxy, typeof window.nothere)"),
            "true 24 undefined undefined");
  // An own property shadows the element.
  EXPECT_EQ(page.Run("short = 3; console.log(short)"), "3");
}

TEST_F(WindowProperties, AliasConstructorsOnFirstRead) {
  // The list of own names is asked first, because merely reading the constructor would create it.
  EXPECT_EQ(page.Run("console.log(Object.getOwnPropertyNames(window).indexOf('HTMLDivElement'))"), "-1");
  // The comparison shows that the second read gives the function made by the first, which by then
  // is an own property of the window.
  EXPECT_EQ(page.Run("console.log(typeof HTMLDivElement, HTMLDivElement === window.HTMLDivElement,"
                     " Object.getOwnPropertyNames(window).indexOf('HTMLDivElement') >= 0)"),
            "function true true");
  // A made-up element name gets no constructor, even though it has the same ending as the real
  // ones.
  EXPECT_EQ(page.Run("console.log(typeof SVGCircleElement, typeof XElementElement, typeof Headers)"),
            "function undefined function");
  // Assignments before the first read: ignored, or stored for the listed names.
  EXPECT_EQ(page.Run("window.Range = 1; window.MediaSource = 2; console.log(typeof Range, MediaSource)"), "function 2");
  // The two names share one constructor, so instanceof cannot tell a DOMException from another
  // Error.
  EXPECT_EQ(page.Run("console.log(DOMException === Error)"), "true");
}

// Every family of alias constructors is made on its first read, none at the
// window's start: before it the name is no property of the window, and an
// assignment is ignored, or stored for the listed names.
TEST_F(WindowProperties, NoAliasConstructorBeforeItsFirstRead) {
  // The flag marks the names that store an assignment made before the first read; for the others
  // the assignment is lost and the constructor appears.
  const struct {
    const char* name;
    bool ordinary;
  } cases[] = {
      {"CustomEvent", false},      {"Text", false},       {"NodeList", false},       {"StyleSheetList", true},
      {"Headers", false},          {"ReadableStream", true}, {"DocumentFragment", false}, {"TextDecoder", false},
      {"File", false},             {"Collator", false},   {"IntersectionObserver", false}, {"Range", false},
      {"URLSearchParams", false},  {"MessagePort", false},
  };
  for (const auto& c : cases) {
    WindowPage other;
    ASSERT_TRUE(other.Load("<p>x</p>"));
    const std::string name = c.name;
    // Looked up in the list of names and not with typeof, which would count as the first read and
    // spoil the next check.
    EXPECT_EQ(other.Run("console.log(Object.getOwnPropertyNames(window).indexOf('" + name + "'))"), "-1") << name;
    EXPECT_EQ(other.Run("window." + name + " = 2; console.log(typeof " + name + ")"),
              c.ordinary ? "number" : "function")
        << name;
  }
}

TEST_F(WindowProperties, HandlerProperties) {
  EXPECT_EQ(page.Run("console.log(typeof onclick)"), "undefined");
  EXPECT_EQ(page.Run("var hits = 0; onclick = function() { hits++ }; console.log(typeof window.onclick)"),
            "function");
  // The window's node is the document's: one handler for both.
  EXPECT_EQ(page.Run("document.dispatchEvent(new Event('click')); console.log(hits)"), "1");
  // A string is compiled as the handler and replaces the function: hits goes from 1 to 11, where
  // both handlers running would give 12.
  EXPECT_EQ(page.Run("onclick = 'hits += 10'; document.dispatchEvent(new Event('click')); console.log(hits)"), "11");
  // Assigning something that is no handler removes the one that was set.
  EXPECT_EQ(page.Run("onload = function() {}; onload = 1; console.log(typeof onload)"), "undefined");
}

TEST_F(WindowProperties, WorkerDocuments) {
  // The bit is set after the load and still counts, because the hook reads the state at the time
  // of each call.
  page.state |= JS_PAGE_WORKER;
  EXPECT_EQ(page.Run("console.log(self === globalThis, self instanceof Window, typeof parent, typeof top)"),
            "true false undefined undefined");
}

TEST_F(WindowProperties, LocationParts) {
  EXPECT_EQ(page.Run("console.log(location.href, location.protocol, location.host, location.hostname,"
                     " location.port, location.pathname, location.search, location.hash, location.origin)"),
            "http://a.test:8080/dir/page.html?q=1#top http: a.test:8080 a.test 8080 /dir/page.html ?q=1 #top"
            " http://a.test:8080");
  EXPECT_EQ(page.Run("console.log(String(location), location.toString() === location.href,"
                     " typeof location.username)"),
            "http://a.test:8080/dir/page.html?q=1#top true undefined");
}

TEST_F(WindowProperties, LocationPortIsEmptyWithoutOne) {
  WindowPage other;
  // The query and fragment are there but empty, and both read as empty strings without their mark.
  // The missing port is not filled in with the scheme's default.
  other.address = "https://b.test/x?#";
  ASSERT_TRUE(other.Load("<p>x</p>"));
  EXPECT_EQ(other.Run("console.log(JSON.stringify([location.port, location.search, location.hash, location.host]))"),
            "[\"\",\"\",\"\",\"b.test\"]");
}

TEST_F(WindowProperties, LocationWrites) {
  // Writes to the parts are ignored without an error, while a name that Location does not know is
  // stored on the object.
  EXPECT_EQ(page.Run("location.hash = 'x'; location.pathname = '/y'; location.mine = 4;"
                     " console.log(location.href, location.mine)"),
            "http://a.test:8080/dir/page.html?q=1#top 4");
  EXPECT_TRUE(page.navigations.empty());
  // Neither a number nor a missing argument starts a navigation.
  page.Run("location.assign(5); location.replace()");
  EXPECT_TRUE(page.navigations.empty());
  page.Run("location.assign('next.html')");
  ASSERT_EQ(page.navigations.size(), 1u);
  EXPECT_EQ(page.navigations[0].address, "http://a.test:8080/dir/next.html");
  // A number written to href is taken as the empty address, which the
  // navigation takes as a blank page.
  page.Run("location.href = 5");
  ASSERT_EQ(page.navigations.size(), 2u);
  EXPECT_EQ(page.navigations[1].address, "about:*");
  // The string navigates and the number does not, so the count goes from 2 to 3. This differs from
  // href, where a number led to a blank page.
  page.Run("location = 'next.html'; location = 7");
  EXPECT_EQ(page.navigations.size(), 3u);
  EXPECT_EQ(page.Run("console.log(typeof location)"), "object");
}

TEST_F(WindowProperties, ReloadRecordsHistoryOnlyForTheUser) {
  std::u16string click = u"location.reload()";
  TEXT<char16_t> text(click.c_str(), long(click.size()));
  // Evaluated directly on the host in order to pass the flag that marks the script as started by
  // the user.
  page.host.Evaluate(text, nullptr, VOZU_USER_INITIATED);
  page.Run("setTimeout(function() { location.reload() }, 0)");
  // The second reload sits in a timer, so it runs in a later task that does not carry the user's
  // flag.
  page.Advance(1000);
  // In order of arrival: the user's reload has the bit set, the timer's has no flags.
  EXPECT_EQ(page.reloads, (std::vector<unsigned>{1u << JS_RELOAD_USER_SHIFT, 0u}));
}

}  // namespace
