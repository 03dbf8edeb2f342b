// The document object: generated source, node making, walkers and ranges,
// the custom-element registry, and its properties.
#include <gtest/gtest.h>

#include "WindowKit.h"
#include "bindings/BindingConventions.h"
#include "bindings/DocumentClass.h"

namespace {

// subKind(object): the sub-kind of a host object, for what scripts cannot see.
void SubKind(sxMachine* the) {
  // JsHostCell can give null, for which no result is set at all. The ID is returned raw, so a test
  // sees the stored 16-bit value, not what a script property would make of it.
  sxSlot* cell = JsHostCell(JsObjectOf(JsArg(the, 0)));
  if (cell) JsReturnInteger(the, cell->ID);
}

// objectId(object): the object's own 16-bit field (a range's start offset).
void ObjectId(sxMachine* the) {
  if (sxSlot* object = JsObjectOf(JsArg(the, 0))) JsReturnInteger(the, object->ID);
}

// GoogleTest builds a new fixture for each test, so a test starts with a fresh page, console and
// source list. Within one test the globals last from one Run to the next, which several tests rely
// on.
class Document : public ::testing::Test {
protected:
  WindowPage page;
  void SetUp() override {
    // The attributes are there to be read back in Properties: text on the body and data-k on the
    // html element both turn up as names on the document. A failed load is fatal, so the test body
    // is then not run.
    ASSERT_TRUE(page.Load("<html lang=en data-k=v><head><title>T</title></head><body text=red><p id=a>x</p></body></html>"));
    page.AddGlobalFunction(u"subKind", SubKind, 1);
    page.AddGlobalFunction(u"objectId", ObjectId, 1);
  }
  std::string Out() { return HeadlessUtf8(page.console.data(), long(page.console.size())); }
};

TEST_F(Document, GeneratedSource) {
  EXPECT_EQ(page.Run("console.log(document.open() === document); document.write('<p>', 1, null);"
                     " document.write(); document.writeln(); document.writeln('x'); document.close()"),
            "true");
  // Six calls that could add a source leave five records: open, write, two writelns and close, as
  // document.write() without arguments records nothing. The size is asserted first because the
  // lines below index the list. The arguments of one write are joined, so '<p>', 1 and null become
  // "<p>1null".
  ASSERT_EQ(page.sources.size(), 5u);
  EXPECT_EQ(page.sources[0].mode, JS_SOURCE_OPEN);
  EXPECT_EQ(page.sources[0].format, JS_FORMAT_HTML);
  EXPECT_EQ(page.sources[1].text, "<p>1null");
  EXPECT_EQ(page.sources[2].text, "\n");
  EXPECT_EQ(page.sources[3].text, "x\n");
  EXPECT_EQ(page.sources[4].mode, JS_SOURCE_CLOSE);
  // A type other than HTML clears the format, whereas open() without a type recorded
  // JS_FORMAT_HTML above.
  page.Run("document.open('text/plain')");
  EXPECT_EQ(page.sources.back().format, 0u);
}

TEST_F(Document, MakingElements) {
  EXPECT_EQ(page.Run("var e = document.createElement('<div class=x>hi</div>');"
                     " console.log(e.getAttribute('class'), e.firstChild.data, e.parentNode)"),
            "x hi null");
  // Markup that yields no element, here an unfinished tag or an empty string, gives null and does
  // not throw.
  EXPECT_EQ(page.Run("console.log(document.createElement('<b'), document.createElement(''))"), "null null");
  EXPECT_EQ(page.Run("var c = document.createElementNS('http://www.w3.org/2000/svg', 'circle');"
                     " console.log(c.getAttribute('_namespace_'))"),
            "http://www.w3.org/2000/svg");
  // Any namespace is the first argument and the name the second; none (null) makes an element too.
  EXPECT_EQ(page.Run("var s = document.createElementNS('https://x', 'b');"
                     " console.log(s.getAttribute('_namespace_'), s.nodeName.toLowerCase(),"
                     " typeof document.createElementNS(null, 'b'))"),
            "https://x b object");
  EXPECT_EQ(page.Run("console.log(document.createElement('my-thing') !== null)"), "true");
}

TEST_F(Document, MakingRecordsAndFragments) {
  EXPECT_EQ(page.Run("console.log(JSON.stringify([document.createTextNode(undefined).data,"
                     " document.createTextNode(null).data, document.createTextNode(12).data,"
                     " document.createComment('c').nodeType, document.createDocumentFragment().nodeType]))"),
            "[\"\",\"\",\"12\",8,11]");
  // A missing argument is not the same as undefined: createTextNode(undefined) made an empty text
  // above, while a call with no argument makes no node.
  EXPECT_EQ(page.Run("console.log(typeof document.createTextNode())"), "undefined");
  EXPECT_EQ(page.Run("var a = document.createAttribute('data-x'); console.log(a.name, subKind(a))"), "data-x 0");
  // With true as second argument the children are copied too, so the text x is found in the copy.
  // The copy is a new object and has no parent until it is placed.
  EXPECT_EQ(page.Run("var copy = document.importNode(document.getElementById('a'), true);"
                     " console.log(copy.firstChild.data, copy.parentNode, copy === document.getElementById('a'))"),
            "x null false");
}

TEST_F(Document, WalkersAndRanges) {
  // The mask is kept in 16 bits. Left out, it is 4095; 65537 is 65536 + 1 and keeps just the 1; a
  // string counts as 0. A root that is no node gives undefined.
  EXPECT_EQ(page.Run("console.log(subKind(document.createTreeWalker(document.body)),"
                     " subKind(document.createNodeIterator(document, 65537)),"
                     " subKind(document.createTreeWalker(document, 'x')), typeof document.createTreeWalker(5))"),
            "4095 1 0 undefined");
  // An end offset of 70000 does not fit 16 bits and reads back as 0, not as the wrapped value 4464
  // (70000 - 65536).
  EXPECT_EQ(page.Run("var p = document.getElementById('a'), r = document.createRange(p, 0, p, 1);"
                     " console.log(r.startContainer === p, r.endContainer === p, r.startOffset, r.endOffset, r.collapsed,"
                     " document.createRange(p, 1, p, 70000).endOffset)"),
            "true true 0 1 false 0");
}

TEST_F(Document, CustomElementRegistry) {
  // A name needs a hyphen and no capitals: 'Xb-c' and 'nodash' are dropped without an error, and
  // get answers null for them as for a name not defined. whenDefined gives null for a bad name,
  // but a promise for a good one still undefined, as 'x-z' shows below.
  EXPECT_EQ(page.Run("function C() {} customElements.define('x-a', C); customElements.define('Xb-c', C);"
                     " customElements.define('nodash', C);"
                     " console.log(customElements.get('x-a') === C, customElements.get('Xb-c'),"
                     " customElements.get('nodash'), customElements.get('y-b'), customElements.whenDefined('bad'))"),
            "true null null null null");
  EXPECT_EQ(page.Run("console.log(customElements.whenDefined('x-z') instanceof Promise)"), "true");
}

TEST_F(Document, Promises) {
  page.Run("var got = []; document.hasStorageAccess().then(function(v) { got.push(v) });"
           " document.requestStorageAccess().catch(function(v) { got.push(v) });");
  // The callbacks are delivered as pending tasks, so got must be read in a later Run, after this
  // call. It then holds true from the first promise and false from the rejected second, in the
  // order they were asked for.
  page.host.DispatchPendingTasks();
  EXPECT_EQ(page.Run("console.log(got, document.hasFeature(), document.implementation === document)"),
            "[true,false] true true");
}

TEST_F(Document, ReadyStateFollowsThePage) {
  page.state = JS_PAGE_SHOWN;
  EXPECT_EQ(page.Run("console.log(document.readyState)"), "loading");
  // The bits add up, and the furthest one decides: with all three set the answer is complete,
  // though the interactive bit is still there.
  page.state |= JS_PAGE_INTERACTIVE;
  EXPECT_EQ(page.Run("console.log(document.readyState)"), "interactive");
  page.state |= JS_PAGE_COMPLETE;
  EXPECT_EQ(page.Run("document.readyState = 'x'; console.log(document.readyState)"), "complete");
}

TEST_F(Document, TitleAndCookie) {
  EXPECT_EQ(page.Run("console.log(document.title); document.title = 5; console.log(document.title)"), "T\n5");
  EXPECT_EQ(page.title, "5");
  page.cookies = "a=1; b=2";
  // Reads come from page.cookies and writes go to page.setCookies, so the written c=3 does not
  // show in the read that follows it.
  EXPECT_EQ(page.Run("document.cookie = 'c=3; path=/'; console.log(document.cookie)"), "a=1; b=2");
  EXPECT_EQ(page.setCookies, (std::vector<std::string>{"c=3; path=/"}));
  // A cookie that is not a string is dropped and not converted, unlike the title, which took 5 as
  // "5".
  page.Run("document.cookie = 7");
  EXPECT_EQ(page.setCookies.size(), 1u);
}

TEST_F(Document, Properties) {
  EXPECT_EQ(page.Run("console.log(document.URL, document.domain, document.compatMode, document.contentType,"
                     " document.nodeName, document.nodeType, document.defaultView === window,"
                     " document.location === location)"),
            "http://a.test/page.html a.test CSS1Compat text/html #document 9 true true");
  EXPECT_EQ(page.Run("console.log(document.documentElement.getAttribute('lang'), document.head.firstChild === document.querySelector('title'),"
                     " document.body.firstChild.id === 'a', document.activeElement === document.documentElement,"
                     " document.hidden, document.visibilityState, document.lastModified === '')"),
            "en true true true false visible true");
  // The collections are made anew on each read, so two reads of forms are not identical. The
  // toStringTag carries the page's address after the class name.
  EXPECT_EQ(page.Run("console.log(document.forms === document.forms, document.images.length,"
                     " document[Symbol.toStringTag])"),
            "false 0 HTMLDocument http://a.test/page.html");
  // Names of the body's and html's attributes; others undefined.
  EXPECT_EQ(page.Run("console.log(document.text, JSON.stringify(document.lang), document['data-k'], document.zzz)"),
            "red \"\" v undefined");
  // A write to a built-in name such as URL is ignored without an error, while an unknown name
  // becomes an ordinary property of the document.
  EXPECT_EQ(page.Run("document.URL = 'x'; document.mine = 3; console.log(document.URL, document.mine)"),
            "http://a.test/page.html 3");
  EXPECT_EQ(page.Run("document.bgColor = 'blue'; console.log(document.bgColor, document.body.getAttribute('bgcolor'))"),
            "blue blue");
}

TEST_F(Document, HandlersAreTheWindows) {
  EXPECT_EQ(page.Run("var f = function() {}; document.onclick = f; console.log(window.onclick === f,"
                     " typeof document.onkeyup)"),
            "true undefined");
  page.Run("document.location = 'next.html'");
  ASSERT_EQ(page.navigations.size(), 1u);
  EXPECT_EQ(page.navigations[0].address, "http://a.test/next.html");
}

}  // namespace
