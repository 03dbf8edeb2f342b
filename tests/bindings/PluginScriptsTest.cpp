// A plug-in's script requests on a real page: the fixture library, run by
// the program's host program, asks for the page's window and its own
// element and works on their properties by the page's name numbers; the
// page's script host serves each on the page's thread while the port waits
// for the host.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "LivePageKit.h"
#include "PluginHostKit.h"
#include "bindings/PageScriptHost.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PluginPort.h"
#include "html/HtmlElement.h"

namespace {

using live_page::NoNavigation;

struct LIVE_PAGE : live_page::OWNED_PAGE {
  using OWNED_PAGE::OWNED_PAGE;
  HTML_ELMT* Element(const char16_t* id) { return page->tree.FindElement(page->Atomize(TEXT<char16_t>(id))); }
  // The page machine's number of a name, 0 when it has none.
  unsigned NameNumber(const char16_t* name) {
    sxSlot* atom = fxFindAtom(Host().machine, name, int32_t(std::char_traits<char16_t>::length(name)));
    return atom ? atom->ID : 0;
  }
};

const char* const Markup =
    "<body><object id=o type='a/b' title=tt></object><p id=log></p><script>"
    "var counter = 3; var box = {left: 1, top: 2};"
    "function add(a, b) { return a + b }"
    "function idOf(e) { return e.id }"
    "function Point(x) { this.x = x }"
    "</script></body>";

class PluginScripts : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    PageSettings = PAGE_SETTINGS();
    RegisterPageNavigation(&NoNavigation);
    RegisterPageScripts();
    plugins.Start();
    // Made once the page scripts are registered: it gets its script host.
    shown = std::make_unique<LIVE_PAGE>("http://a.test/page.html");
    ASSERT_EQ(shown->page->OpenSession(), 1);
    shown->Feed(Markup);
    shown->page->DispatchEvents(0);
    ASSERT_NE(shown->Element(u"o"), nullptr);
  }
  void TearDown() override {
    port.reset();
    embedded.reset();
    shown.reset();
    plugins.Stop();
    PluginScriptRequest = nullptr;
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
  }
  // A port for a document of the element, shown in the page.
  void Embed(HTML_ELMT* element) {
    embedded = std::make_unique<DCMT>();
    WURI address;
    address.Configure("http://a.test/x.bin", nullptr, 0);
    embedded->Configure(address, 0, 0, shown->document.get(), shown->page, element, nullptr, 0, 0);
    embedded->mime.Load("a/b");
    PLGN_CARD* card = PluginRegistry.FindPlugin(0, "a/b");
    ASSERT_NE(card, nullptr);
    port = std::make_unique<PORT>(*embedded, *card);
    port->SetPlacement(AREA(0, 0, 50, 50), AREA(), PAIR(0, 0), 0, 0);
    ASSERT_EQ(port->active, 1);
  }
  // A request the library writes out (see npfixture.c) and the result it
  // noted; a named one ("@word") asks for the name's number first.
  std::string Ask(const std::string& request) {
    int trips = request.find(" @") != std::string::npos ? 2 : 1;
    size_t before = plugins.Calls("result").size();
    plugins.Feed(*port, *embedded, "SCRP " + request, trips);
    std::vector<std::string> results = plugins.Calls("result");
    return results.size() == before + 1 ? results.back() : "no result";
  }

  PLUGIN_HOST_KIT plugins;
  std::unique_ptr<LIVE_PAGE> shown;
    std::unique_ptr<DCMT> embedded;
  std::unique_ptr<PORT> port;
};

// Each operation on the page's objects, in order (later rows see what
// earlier ones did). Objects are numbered by the library in the order they
// are answered: h0 the window, h1 the element.
TEST_F(PluginScripts, RequestsActOnThePagesObjects) {
  Embed(shown->Element(u"o"));
  struct CASE {
    const char* request;
    const char* result;
  };
  const CASE cases[] = {
      {"202 - -", "result 1 obj h0"},
      {"203 - -", "result 1 obj h1"},
      {"202 - -", "result 1 obj h0"},  // one object, one handle
      {"209 h0 @counter", "result 1 int 3"},
      {"210 h0 @counter i:7", "result 1 undefined"},
      {"209 h0 @counter", "result 1 int 7"},
      // Evaluation answers nothing; what it did shows.
      {"216 - - s:counter=counter*2", "result 1 undefined"},
      {"209 h0 @counter", "result 1 int 14"},  // an integer product stays an integer
      {"215 h0 @add i:2 n:0.5", "result 1 num 2.5"},
      {"215 h0 @add s:a s:b", "result 1 str ab"},
      {"215 h0 @idOf h1", "result 1 str o"},  // the element's handle is the element again
      {"207 h0 @add", "result 1 bool 1"},
      {"207 h0 @counter", "result 1 bool 0"},
      {"208 h0 @counter", "result 1 bool 1"},
      {"208 h0 @nothingOfThatName", "result 1 bool 0"},
      {"209 h0 @box", "result 1 obj h2"},
      {"211 h2 @left", "result 1 undefined"},
      {"208 h2 @left", "result 1 bool 0"},
      {"208 h2 @top", "result 1 bool 1"},
      {"206 - @counter", "result 1 str counter"},
      {"209 h0 @add", "result 1 obj h3"},
      {"214 h3 - i:20 i:22", "result 1 int 42"},
      {"209 h0 @Point", "result 1 obj h4"},
      {"213 h4 - i:5", "result 1 obj h5"},
      {"216 - - s:document.getElementById('log').textContent='plug'", "result 1 undefined"},
      // Errors: an object never given, a name with no number, a script that throws.
      {"209 987654321 @counter", "result 1 undefined"},
      {"209 h0 -", "result 1 undefined"},
      {"216 - - s:throw(1)", "result 1 undefined"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Ask(c.request), c.result) << c.request;
  EXPECT_EQ(shown->Text(u"log"), "plug");

  // Names and enumeration answer the page machine's own numbers.
  const std::string expected = "result 1 ids " + std::to_string(shown->NameNumber(u"counter")) + "," +
                               std::to_string(shown->NameNumber(u"add")) + ",0";
  EXPECT_EQ(Ask("205 - - s:counter s:add s:noSuchNameAnywhere"), expected);
  EXPECT_EQ(Ask("212 h2 -"), "result 1 ids " + std::to_string(shown->NameNumber(u"top")));

  // Dropped handles name nothing; new ones are given afresh.
  EXPECT_EQ(Ask("204 - -"), "result 1 undefined");
  EXPECT_EQ(Ask("209 h0 @counter"), "result 1 undefined");
  EXPECT_EQ(Ask("209 h2 @top"), "result 1 undefined");
}

// A plug-in's script runs under the page's deadline: an endless one ends
// there (the clock moves only while the page's machine runs), and the page
// serves the next request.
TEST_F(PluginScripts, AnEndlessEvaluationEndsAtThePagesDeadline) {
  Embed(shown->Element(u"o"));
  ASSERT_EQ(Ask("202 - -"), "result 1 obj h0");
  std::atomic<bool> asked{true};
  VOZU& host = shown->Host();
  std::thread clock([&] {
    while (asked)
      if (host.depth.load() > 0)
        AdvanceClock(1000);
      else
        std::this_thread::yield();
  });
  EXPECT_EQ(Ask("216 - - s:for(;;){}"), "result 1 undefined");
  asked = false;
  clock.join();
  EXPECT_EQ(Ask("216 - - s:counter=counter+1"), "result 1 undefined");
  EXPECT_EQ(Ask("209 h0 @counter"), "result 1 int 4");
}

// A port whose element is not in its page's own tree reaches nothing.
TEST_F(PluginScripts, AnElementOfAnotherPageGetsNoAnswer) {
  LIVE_PAGE other("http://b.test/other.html");
  ASSERT_EQ(other.page->OpenSession(), 1);
  other.Feed(Markup);
  other.page->DispatchEvents(0);
  Embed(other.Element(u"o"));
  EXPECT_EQ(Ask("202 - -"), "result 1 undefined");
  EXPECT_EQ(Ask("203 - -"), "result 1 undefined");
  EXPECT_EQ(Ask("216 - - s:counter=99"), "result 1 undefined");
  for (LIVE_PAGE* p : {shown.get(), &other}) {
    p->Run("document.getElementById('log').textContent = 'counter ' + counter");
    EXPECT_EQ(p->Text(u"log"), "counter 3");
  }
  // The port goes before the page whose element it names.
  port.reset();
  embedded.reset();
}

}  // namespace
