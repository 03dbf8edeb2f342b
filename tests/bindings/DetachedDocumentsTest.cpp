// Documents scripts make apart from the page: created empty or titled,
// parsed from markup, constructed; their nodes queried, moved into the page
// and freed once no script reaches them.
#include "ScriptPageKit.h"

#include <algorithm>
#include <string>

namespace {

class DetachedDocuments : public ScriptPageKit {
protected:
  std::string Read(const std::string& expression) {
    Run("document.getElementById('log').textContent = JSON.stringify(" + expression + ")");
    return Log();
  }
};

TEST_F(DetachedDocuments, CreatedDocumentsHaveTheirOwnTree) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  EXPECT_EQ(Read("(function () { var d = document.implementation.createHTMLDocument('T<1>');"
                 "return [d === document, d.documentElement.tagName, d.head.firstChild.tagName,"
                 "d.head.firstChild.textContent, d.body.childNodes.length, d.getElementById('p'),"
                 "d.documentElement.parentNode === d, d instanceof Document]; })()"),
            "[false,\"html\",\"title\",\"T<1>\",0,null,true,true]");
  // Without a string title there is no title element.
  EXPECT_EQ(Read("[document.implementation.createHTMLDocument().head.childNodes.length,"
                 "document.implementation.createHTMLDocument(5).head.childNodes.length,"
                 "document.implementation.createDocument('x', 'y').body.childNodes.length]"),
            "[0,0,0]");
}

TEST_F(DetachedDocuments, MarkupIsParsedIntoTheNewDocumentNotThePage) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  EXPECT_EQ(Read("(function () { var d = new DOMParser().parseFromString("
                 "'<html><body><p id=p class=x>one<b>two</b></p><p>three', 'text/html');"
                 "var p = d.getElementById('p');"
                 "return [p.textContent, d.querySelectorAll('p').length, d.body.children.length,"
                 "document.querySelectorAll('p').length, p.ownerDocument === d,"
                 "document.getElementById('p').textContent]; })()"),
            "[\"onetwo\",2,2,1,true,\"page\"]");
  // A node moved from it into the page keeps its content after the
  // document is dropped.
  Run("var moved = new DOMParser().parseFromString('<i id=m>moved</i>', 'text/html').getElementById('m');"
      "document.body.appendChild(moved);");
  EXPECT_EQ(Read("[document.getElementById('m').textContent, moved.ownerDocument === document]"), "[\"moved\",true]");
}

TEST_F(DetachedDocuments, ConstructorsMakeDetachedDocuments) {
  Load("<body><div id=log></div></body>");
  EXPECT_EQ(Read("[new Document().body.tagName, new DOMParser() instanceof Document,"
                 "typeof new DOMParser().parseFromString, new Document() === new Document()]"),
            "[\"body\",true,\"function\",false]");
}

// A page making and dropping documents in a loop, with nodes moved from
// one into the next, a listener, a walker and a style record on each, keeps
// few of them: makings sweep as the count doubles, and a collection leaves
// none that no script reaches.
TEST_F(DetachedDocuments, DroppedDocumentsAreFreedWhileMovedNodesGoWithTheirNewDocument) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  Run("var previous = null, made = 0, moved = 0;"
      "function round(n) { for (var i = 0; i < n; i++) {"
      "  var d = i % 2 ? document.implementation.createHTMLDocument('t' + made)"
      "                : new DOMParser().parseFromString('<p class=a>one<b>two</b></p><i>x</i>', 'text/html');"
      "  var p = d.createElement('p'); p.textContent = 'made ' + made; d.body.appendChild(p);"
      "  p.addEventListener('ping', function () { moved++; });"
      "  d.createTreeWalker(d.body); p.style.color = 'red';"
      "  if (previous && previous.body.firstChild) { d.body.appendChild(previous.body.firstChild); moved++; }"
      "  previous = d; made++; } }");
  int peak = 0;
  for (int chunk = 0; chunk < 20; chunk++) {
    Run("round(100);");
    peak = std::max(peak, int(host.workingTrees.count));
  }
  EXPECT_EQ(Read("[made, moved]"), "[2000,1999]");
  EXPECT_LE(peak, 2 * 2 + VOZU_TREE_SWEEP_FLOOR + 1) << "makings sweep as trees pile up";
  // The last document still works, with the node moved into it.
  EXPECT_EQ(Read("[previous.body.childNodes.length, previous.body.lastChild.textContent,"
                 "previous.body.lastChild.ownerDocument === previous, previous.querySelector('p').textContent]"),
            "[2,\"onetwo\",true,\"made 1999\"]");
  Run("previous = null;");
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 0);
  // The page itself is untouched.
  EXPECT_EQ(Read("document.getElementById('p').textContent"), "\"page\"");
}

// A document named by one thing only survives sweeps whole: by one of its
// nodes (which keeps what a script stored on it), by a range or walker over
// it, a range or a style record, or by a node's listener that a kept node of
// it can still fire (a listener or an observer alone keeps nothing). A node
// moved out into the page stays with the page when its document goes.
TEST_F(DetachedDocuments, ADocumentNamedByOneObjectSurvivesAndWorks) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  Run("var parse = function (m) { return new DOMParser().parseFromString(m, 'text/html'); };"
      "var node = parse('<p id=a>x<b>y</b></p>').getElementById('a').firstChild; node.mark = 42;"
      "var walker = (function () { var d = parse('<i>w</i>'); return d.createTreeWalker(d.body); })();"
      "var heard = 0, fired = (function () { var d = parse('<u>f</u>');"
      "  d.body.firstChild.addEventListener('ping', function () { heard++; }); return d.body; })();"
      "var out = parse('<s id=out>out</s>').getElementById('out'); document.body.appendChild(out); out = null;"
      "var range = (function () { var e = parse('<em>r</em>').body.firstChild;"
      "  return document.createRange(e, 0, e, 1); })();"
      "var style = parse('<em style=\"color: red\">s</em>').body.firstChild.style;"
      "var gone = parse('<q>gone</q>'); gone.body.firstChild.addEventListener('ping', function () {});"
      "new MutationObserver(function () {}).observe(gone.body, {childList: true}); gone = null;"
      "for (var i = 0; i < 50; i++) parse('<p>drop</p>');");
  host.FreeUnreachable(true);
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 5) << "the five named, nothing else";
  EXPECT_EQ(Read("[node.mark, node.parentNode.id, node.ownerDocument.getElementById('a') === node.parentNode,"
                 "node.ownerDocument.body.textContent, node.nextSibling.textContent]"),
            "[42,\"a\",true,\"xy\",\"y\"]");
  EXPECT_EQ(Read("[walker.root.tagName, walker.firstChild().textContent, range.startContainer.tagName,"
                 "range.startContainer.ownerDocument.body.textContent, style.color]"),
            "[\"body\",\"w\",\"em\",\"r\",\"red\"]");
  Run("fired.firstChild.dispatchEvent(new Event('ping'));");
  EXPECT_EQ(Read("[heard, document.getElementById('out').textContent]"), "[1,\"out\"]");
  // Let go, each goes.
  Run("node = walker = fired = range = style = null;");
  host.FreeUnreachable(true);
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 0);
  EXPECT_EQ(Read("document.getElementById('out').textContent"), "\"out\"");
}

// A page element moved into a document that is then dropped stays while
// the page still has it queued as changed; once the page took its changes
// up, the document goes.
TEST_F(DetachedDocuments, ADocumentHoldingAnElementThePageStillQueuedWaitsForThePage) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  Run("(function () { var d = document.implementation.createHTMLDocument('t');"
      "  d.body.appendChild(document.getElementById('p')); })();");
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 1);
  Paint();
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 0);
  Paint();
  EXPECT_EQ(Read("[document.getElementById('p'), document.body.childNodes.length]"), "[null,1]");
}

// A sweep that runs out of memory part way loses nothing: with each
// allocation of the machine failing in turn, a kept document keeps every
// node object (and what a script stored on it), collections go on, and the
// dropped documents go at the next sweep. Before each sweep the machine's
// free cells are taken but a few, so that the sweep's own records must grow
// its memory.
TEST_F(DetachedDocuments, ASweepOutOfMemoryKeepsEveryNodeObject) {
  constexpr int kNodes = 3000;
  Load("<body><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  sxMachine* the = host.machine;
  Run("var parse = function (m) { return new DOMParser().parseFromString(m, 'text/html'); };"
      "var keep = (function () { var d = parse('');"
      "  for (var i = 0; i < " + std::to_string(kNodes) + "; i++) {"
      "    var p = d.createElement('p'); p.mark = i; d.body.appendChild(p); }"
      "  return d.body; })();"
      "for (var i = 0; i < 20; i++) parse('<p>drop</p>');");
  const std::string sum = std::to_string(int64_t(kNodes) * (kNodes - 1) / 2);
  const char* total = "(function () { var s = 0, c = keep.children;"
                      "  for (var i = 0; i < c.length; i++) s += c[i].mark; return s; })()";
  sxSlot* filler = nullptr;
  auto fill = [&]() {
    if (filler) fxReleaseObject(the, filler);
    fxCollectGarbage(the);
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    filler = fxNewObjectInstance(the);
    fxPop(the);
    fxRetainObject(the, filler);
    for (int32_t k = the->maximumHeapCount - the->currentHeapCount - 64; k > 0; k--) fxNextSlot(the, filler, 0, 0);
  };
  int strikes = 0;
  for (long n = 1; n < 100; n++) {
    fill();
    fxFailAllocationAfter(n);
    host.SweepWorkingTrees();
    bool struck = fxAllocationFailed();
    fxFailAllocationAfter(0);
    ASSERT_TRUE(the->collectFlag & SX_COLLECT_ENABLED) << "fail after " << n;
    if (!struck) break;
    strikes++;
    // Whatever it let go, a full collection finds every node object kept.
    fxCollectGarbage(the);
    ASSERT_EQ(Read(total), sum) << "fail after " << n;
  }
  if (filler) fxReleaseObject(the, filler);
  EXPECT_GT(strikes, 0) << "the sweep never allocated";
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 1);
  EXPECT_EQ(Read(total), sum);
  EXPECT_EQ(Read("keep.ownerDocument.body === keep"), "true");
}

}  // namespace

namespace {

// A frame and an image of the page moved into a document that is then
// dropped: the page's records of what they load (the frame's page, reached
// still through its window) name them, so the document stays; documents
// whose own markup has frames and images go.
TEST_F(DetachedDocuments, ADocumentHoldingAFrameOrImageOfThePageStays) {
  Load("<body><iframe id=f src=f.html></iframe><img id=i src=a.png><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  PAGE* guest = Guest(page.get(), E("f"), "<body><p id=inside>in</p></body>");
  ASSERT_TRUE(guest);
  Run("var w = document.getElementById('f').contentWindow;"
      "function move(id) { var d = document.implementation.createHTMLDocument('t');"
      "  d.body.appendChild(document.getElementById(id)); }"
      "move('f'); move('i');"
      "for (var i = 0; i < 10; i++) new DOMParser().parseFromString("
      "  '<iframe src=f.html></iframe><img src=a.png><link rel=stylesheet href=s.css>', 'text/html');");
  Paint();
  host.FreeUnreachable(true);
  host.FreeUnreachable(true);
  Paint();
  EXPECT_EQ(host.workingTrees.count, 2) << "the two holding the page's frame and image";
  EXPECT_EQ(Read("[document.getElementById('f'), document.getElementById('i'), w.frameElement.tagName,"
                 "w.frameElement.ownerDocument.head.firstChild.textContent, w.document.getElementById('inside').textContent]"),
            "[null,null,\"iframe\",\"t\",\"in\"]");
}

}  // namespace

namespace {

// The page's style manager files records only for the page's elements: a
// document's own sheets and declarations leave none there. A page element
// that has one (a sheet, its own declarations) and is moved into a
// document that is then dropped keeps that document, as the page keeps the
// elements it removed.
TEST_F(DetachedDocuments, StyleRecordsOfThePageKeepTheDocumentHoldingTheirElement) {
  Load("<body><p id=p style='color: blue'>page</p><style id=s>p { margin: 0 }</style>"
       "<i id=i style='color: red'>i</i><div id=log></div></body>");
  VOZU& host = PAGE_SCRIPT_HOST::Of(page.get())->host;
  Paint();
  const int hives = page->styles.LayHiveCount(), specifics = page->styles.LaySpecificCount();
  Run("for (var i = 0; i < 5; i++) { var d = new DOMParser().parseFromString("
      "  '<style>b { color: red }</style><p style=\"color: green\">x</p>', 'text/html');"
      "  var s = d.createElement('style'); d.head.appendChild(s);"
      "  try { s.sheet.insertRule('i { color: red }', 0); } catch (e) {}"
      "  d.body.firstChild.style.color = 'red'; d.body.appendChild(d.createElement('u')).style.width = '3px'; }"
      "d = s = null;");
  Paint();
  EXPECT_EQ(page->styles.LayHiveCount(), hives);
  EXPECT_EQ(page->styles.LaySpecificCount(), specifics);
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 0);
  Run("function move(id) { var d = document.implementation.createHTMLDocument('t');"
      "  d.body.appendChild(document.getElementById(id)); }"
      "move('s'); move('i');");
  Paint();
  host.FreeUnreachable(true);
  host.FreeUnreachable(true);
  EXPECT_EQ(host.workingTrees.count, 2);
  Paint();
  EXPECT_EQ(Read("[document.getElementById('p').style.color, document.getElementById('s'), document.styleSheets.length]"),
            "[\"blue\",null,0]");
}

}  // namespace
