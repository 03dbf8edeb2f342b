// Documents scripts make apart from the page: created empty or titled,
// parsed from markup, constructed; their nodes queried, moved into the page
// and freed once no script reaches them.
#include "ScriptPageKit.h"

#include <algorithm>
#include <functional>
#include <string>

#include "docs/Transitions.h"
#include "style/Categories.h"

namespace {

class DetachedDocuments : public ScriptPageKit {
protected:
  // A page of one paragraph "p" and the log.
  void LoadPage() { Load("<body><p id=p>page</p><div id=log></div></body>"); }
  // The host with its machine made, as the page's first script makes it.
  VOZU& Host() {
    PAGE_SCRIPT_HOST::Of(page.get())->SetUp();
    return PAGE_SCRIPT_HOST::Of(page.get())->host;
  }
  // Sweeps as often as asked (a document only another dropped one kept goes
  // at the next) and gives the count of documents left.
  long Sweep(int times = 2) {
    for (int i = 0; i < times; i++) Host().FreeUnreachable(true);
    return long(Host().workingTrees.count);
  }
  // Defines move(id): moves a page element into a document of its own,
  // dropped at once.
  static constexpr const char* kMove =
      "function move(id) { var d = document.implementation.createHTMLDocument('t');"
      "  d.body.appendChild(document.getElementById(id)); }";
};

TEST_F(DetachedDocuments, CreatedDocumentsHaveTheirOwnTree) {
  LoadPage();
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
  LoadPage();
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

// A document is never linked into another tree, by any of the calls that
// move nodes: each tree keeps its own root, the page and the other document
// stay whole, and tearing both down frees each node once.
TEST_F(DetachedDocuments, ADocumentIsNeverMovedIntoAnotherTree) {
  LoadPage();
  const char* moves[] = {
      "document.replaceChild(other, document.documentElement)",
      "document.body.replaceChild(other, document.getElementById('p'))",
      "document.body.appendChild(other)",
      "document.body.insertBefore(other, document.getElementById('p'))",
      "document.body.append(other)",
      "document.body.prepend(other)",
      "document.getElementById('p').replaceWith(other)",
      "document.getElementById('p').before(other)",
      "other.replaceChild(document, other.documentElement)",
      "other.body.appendChild(document)",
  };
  for (const char* move : moves) {
    SCOPED_TRACE(move);
    Run("var other = document.implementation.createHTMLDocument('t'); other.body.textContent = 'other';"
        "try { " + std::string(move) + "; } catch (e) {}");
    EXPECT_EQ(Read("[document.documentElement.parentNode === document, document.getElementById('p').textContent,"
                   "other.documentElement.parentNode === other, other.body.textContent,"
                   "document.parentNode, other.parentNode, document.body.contains(other)]"),
              "[true,\"page\",true,\"other\",null,null,false]");
  }
  Run("var other = null, kept = document.implementation.createHTMLDocument('k');"
      "document.replaceChild(kept, document.documentElement);");
  EXPECT_EQ(Sweep(), 1) << "the document one variable names";
}

// A page making and dropping documents in a loop, with nodes moved from
// one into the next, a listener, a walker and a style record on each, keeps
// few of them: makings sweep as the count doubles, and a collection leaves
// none that no script reaches.
TEST_F(DetachedDocuments, DroppedDocumentsAreFreedWhileMovedNodesGoWithTheirNewDocument) {
  LoadPage();
  VOZU& host = Host();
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
  EXPECT_EQ(Sweep(1), 0);
  // The page itself is untouched.
  EXPECT_EQ(Read("document.getElementById('p').textContent"), "\"page\"");
}

// A document named by one thing only survives sweeps whole: by one of its
// nodes (which keeps what a script stored on it), by a range or walker over
// it, a range or a style record, or by a node's listener that a kept node of
// it can still fire (a listener or an observer alone keeps nothing). A node
// moved out into the page stays with the page when its document goes.
TEST_F(DetachedDocuments, ADocumentNamedByOneObjectSurvivesAndWorks) {
  LoadPage();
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
  EXPECT_EQ(Sweep(), 5) << "the five named, nothing else";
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
  EXPECT_EQ(Sweep(), 0);
  EXPECT_EQ(Read("document.getElementById('out').textContent"), "\"out\"");
}

// A page element moved into a document that is then dropped stays while
// the page still has it queued as changed; once the page took its changes
// up, the document goes.
TEST_F(DetachedDocuments, ADocumentHoldingAnElementThePageStillQueuedWaitsForThePage) {
  LoadPage();
  Run(std::string(kMove) + "move('p');");
  EXPECT_EQ(Sweep(1), 1);
  Paint();
  EXPECT_EQ(Sweep(1), 0);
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
  VOZU& host = Host();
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
  EXPECT_EQ(Sweep(1), 1);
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
  PAGE* guest = Guest(page.get(), E("f"), "<body><p id=inside>in</p></body>");
  ASSERT_TRUE(guest);
  Run(std::string(kMove) + "var w = document.getElementById('f').contentWindow; move('f'); move('i');"
      "for (var i = 0; i < 10; i++) new DOMParser().parseFromString("
      "  '<iframe src=f.html></iframe><img src=a.png><link rel=stylesheet href=s.css>', 'text/html');");
  Paint();
  Sweep();
  Paint();
  EXPECT_EQ(Sweep(0), 2) << "the two holding the page's frame and image";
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
  EXPECT_EQ(Sweep(1), 0);
  Run(std::string(kMove) + "move('s'); move('i');");
  Paint();
  EXPECT_EQ(Sweep(), 2);
  Paint();
  EXPECT_EQ(Read("[document.getElementById('p').style.color, document.getElementById('s'), document.styleSheets.length]"),
            "[\"blue\",null,0]");
}

}  // namespace

namespace {

// Page elements a script moves into a document of its own, which is then
// dropped and freed: whatever the page held of them (the hovered, pressed
// or focused element, the selection, a transition, a script waiting to
// run) is let go first, and the page goes on working.
class DroppedPageElements : public DetachedDocuments {
protected:
  void LoadInputs() {
    Load("<body><input id=f><p id=p>some text here</p><input id=other><div id=log></div></body>");
    Paint();
  }
  KYBD_EVNT Key(unsigned value) {
    KYBD_EVNT k{};
    k.kind = 3;
    k.keyValue = value;
    k.combined = value;
    return k;
  }
  void Move(PAIR at, unsigned modifiers = 0) {
    CRSR_EVNT e = Pointer(at.x, at.y, 0, modifiers);
    page->OnCursorMove(e);
  }
  PAIR Centre(const char* id) {
    AREA a = Box(id);
    return PAIR((a.left + a.right) / 2, (a.top + a.bottom) / 2);
  }
  // The user drags over characters from to to of an element's first run.
  void Select(const char* id, int from, int to) {
    PLOT* run = FirstPlot(E(id)->branch, Layout().cmps.shownSet);
    PAIR a, b;
    ASSERT_TRUE(run && Layout().cmps.CharacterToPixel(run, from, a));
    ASSERT_TRUE(Layout().cmps.CharacterToPixel(run, to, b));
    ASSERT_EQ(Layout().cmps.ChangePosition(a, 0), 1);
    ASSERT_EQ(Layout().cmps.ChangePosition(b, 1), 1);
  }
  // Uses the page every way it has: focus by script and by key, pointer
  // moves, presses and a drag, layout and painting, queued work, reading
  // the selection and serializing. pText is what is left of the text of
  // the paragraph "p" (JSON).
  void UseThePage(const std::string& pText) {
    Run("document.getElementById('f').focus();");
    KYBD_EVNT tab = Key(0x8030);
    page->OnKeyPress(tab);
    page->OnKeyRelease(tab);
    Paint();
    Move(Centre("other"));
    Click(Centre("other"), Centre("other"));
    EXPECT_EQ(Read("document.activeElement.id"), "\"other\"");
    CRSR_EVNT down = Pointer(2, 2, 1, 0x100);
    page->OnButtonPress(down);
    Move(PAIR(300, 200), 0x100);
    CRSR_EVNT up = Pointer(300, 200, 1, 0);
    page->OnButtonRelease(up);
    Advance(1000);
    Paint();
    EXPECT_EQ(Read("(function () { var s = getSelection(), p = document.getElementById('p');"
                   "return [s.anchorNode === null || document.contains(s.anchorNode),"
                   "s.focusNode === null || document.contains(s.focusNode), typeof s.toString(),"
                   "p && p.textContent, document.body.innerHTML.length > 0, typeof ran]; })()"),
              "[true,true,\"string\"," + pText + ",true,\"undefined\"]");
  }
};

TEST_F(DroppedPageElements, ThePageLetsGoOfWhatItHeldOfThem) {
  struct CASE {
    const char* name;
    std::function<void()> setup;
    const char* move;  // a script moving something of the page into the document d
    bool relayout;     // the page laid out again before the sweep (else only its changes taken up)
    const char* moved;  // the id of the element moved, or whose text is
    bool text;
    std::function<bool(const HTML_NODE*)> held;  // the page names what was moved
    const char* pText;
  };
  const char* pIntoBody = "d.body.appendChild(document.getElementById('p'));";
  // Into an element the document never attached: removed nodes go too.
  const char* pIntoLoose = "d.createElement('div').appendChild(document.getElementById('p'));";
  const char* textLeftLoose = "var t = document.getElementById('p').firstChild; d.body.appendChild(t); t.remove();";
  auto hover = [this] { Move(Centre("p")); };
  auto hovered = [this](const HTML_NODE* moved) { return page->target == moved; };
  auto select = [this] { Select("p", 1, 4); };
  auto selected = [this](const HTML_NODE* moved) {
    return Layout().cmps.selectionStartNode == moved || Layout().cmps.selectionEndNode == moved;
  };
  const CASE cases[] = {
      {"hovered, into the body", hover, pIntoBody, true, "p", false, hovered, "null"},
      {"hovered, into a loose element", hover, pIntoLoose, true, "p", false, hovered, "null"},
      {"hovered, not laid out again", hover, pIntoLoose, false, "p", false, hovered, "null"},
      {"pressed",
       [this] {
         CRSR_EVNT down = Pointer(Centre("p").x, Centre("p").y, 1, 0x100);
         page->OnButtonPress(down);
       },
       pIntoLoose, true, "p", false, [this](const HTML_NODE* moved) { return page->pressed == moved; }, "null"},
      {"selection, not laid out again", select, pIntoLoose, false, "p", true, selected, "null"},
      {"selection, its text left loose", select, textLeftLoose, false, "p", true, selected, "\"\""},
      {"transition running",
       [this] {
         ELMT_MRPH m{};
         m.property = uint16_t(CSS_CATEGORY_WIDTH);
         m.timing = 2;
         m.duration = 300;
         m.repeat = 1;
         HTML_ELMT* e = E("p");
         SHWN before = SHWN::Of(*e->format);
         before.width = 10;
         e->format->width = 100;
         ASSERT_EQ(page->StartTransition(e, nullptr, TRNS_WIDTH, m, &before), 1);
       },
       pIntoLoose, true, "p", false,
       [this](const HTML_NODE* moved) { return page->transitions.head && page->transitions.head->element == moved; },
       "null"},
      {"script waiting to run",
       [this] {
         Run("(function () { var s = document.createElement('script'); s.id = 's'; s.text = 'ran = 1;';"
             "  document.body.appendChild(s); })();");
         page->ProcessMutations();
       },
       "d.createElement('div').appendChild(document.getElementById('s'));", false, "s", false,
       [this](const HTML_NODE* moved) { return page->traffic.first && page->traffic.first->item.element == moved; },
       "\"some text here\""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    LoadInputs();
    c.setup();
    const HTML_NODE* moved = c.text ? E(c.moved)->branch : E(c.moved);
    Run(std::string("(function () { var d = document.implementation.createHTMLDocument('t');") + c.move + "})();");
    if (c.relayout) Paint();
    else page->ProcessMutations();
    EXPECT_TRUE(c.held(moved)) << "the page names what was moved";
    ASSERT_EQ(Sweep(1), 0) << "the document was freed";
    EXPECT_FALSE(c.held(moved));
    UseThePage(c.pText);
  }
}

// A control taken out of its form, whose form then goes into a document
// that is dropped and freed (makings sweep while the script runs), keeps no
// link to it: it has no form and Return in it submits nothing.
TEST_F(DroppedPageElements, AControlTakenOutOfAFreedFormKeepsNoLinkToIt) {
  Load("<body><form id=fm action=/go><input id=x name=n value=v></form><div id=log></div></body>");
  Paint();
  ASSERT_EQ(E("x")->form, E("fm"));
  Run(std::string(kMove) + "document.body.appendChild(document.getElementById('x')); move('fm');"
      "for (var i = 0; i < 40; i++) document.implementation.createHTMLDocument('t');");
  Paint();
  EXPECT_EQ(Sweep(), 0);
  EXPECT_EQ(Read("[document.getElementById('fm'), document.getElementById('x').form, document.forms.length]"),
            "[null,null,0]");
  Run("document.getElementById('x').focus();");
  KYBD_EVNT enter = Key(0x8024);
  page->OnKeyPress(enter);
  Paint();
  EXPECT_TRUE(KitFollows().empty());
}

// Only an element of the page's own document takes the focus: one of a
// document a script made, or one never inserted, leaves it where it was.
TEST_F(DroppedPageElements, OnlyElementsOfThePageTakeTheFocus) {
  LoadInputs();
  Run("document.getElementById('f').focus();");
  EXPECT_EQ(Read("(function () { var d = document.implementation.createHTMLDocument('t');"
                 "d.createElement('input').focus(); d.body.appendChild(d.createElement('input')).focus();"
                 "document.createElement('input').focus(); return document.activeElement.id; })()"),
            "\"f\"");
  EXPECT_EQ(page->focus, E("f"));
  // The documents go; the focus moves on.
  EXPECT_EQ(Sweep(1), 0);
  Run("document.getElementById('other').focus();");
  EXPECT_EQ(page->focus, E("other"));
  UseThePage("\"some text here\"");
}

// A script moved into another document before it ran does not run.
TEST_F(DroppedPageElements, AScriptMovedOutBeforeItRanDoesNotRun) {
  LoadInputs();
  Run("var kept = document.implementation.createHTMLDocument('t');"
      "(function () { var s = document.createElement('script'); s.id = 's'; s.text = 'ran = 1;';"
      "  document.body.appendChild(s); })();");
  page->ProcessMutations();
  ASSERT_TRUE(page->traffic.first);
  Run("kept.body.appendChild(document.getElementById('s'));");
  Paint();
  EXPECT_EQ(Read("[typeof ran, kept.body.firstChild.id]"), "[\"undefined\",\"s\"]");
  // Inserted into the page, a script runs.
  Run("(function () { var s = document.createElement('script'); s.text = 'ran = 2;'; document.body.appendChild(s); })();");
  Paint();
  EXPECT_EQ(Read("typeof ran"), "\"number\"");
}

}  // namespace
