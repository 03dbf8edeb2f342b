// Listeners and the dispatch of events through capture, target and bubble
// phases, inline handlers, and paths across frames.
#include "HostKit.h"

namespace {

// t and s are siblings under p, which is under g. That gives two targets with the same ancestors,
// one of which can be left without listeners.
const char16_t* kTree = u"<div id=g><div id=p><span id=t>x</span><i id=s></i></div></div>";

unsigned Hook(const char16_t* name) { return HTML_RGST::FindHook(name); }

// Returns what ExecuteHook returns: in these tests 1 when a listener ran, 0 when none did and -1
// when the event was cancelled. Each call builds a new EVNT_TRCK, so a cancelled or stopped state
// can't carry over to the next click.
int Click(TEST_PAGE& page, const char* id, unsigned flags = VOZU_OUTER_ENTRY) {
  EVNT_TRCK track;
  track.target = page.ById(id);
  track.cancelable = 1;
  return page.host.ExecuteHook(Hook(u"ONCLICK"), track, flags);
}

TEST(EventDispatch, PhasesRunCaptureTargetBubbleInOrder) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  page.Run(
      "for (const id of ['g', 'p']) {"
      "  listen(byId(id), 'click', function (e) { log(id + ':c' + e.eventPhase) }, 4);"
      "  listen(byId(id), 'click', function (e) { log(id + ':b' + e.eventPhase) }, 8);"
      "}"
      "listen(byId('t'), 'click', function (e) { log('t:' + e.eventPhase + (e.currentTarget === byId('t'))) });");
  EXPECT_EQ(Click(page, "t"), 1);
  // The digit is eventPhase: 1 on the way down through g and p, 2 at t, 3 on the way back up. t's
  // listener was added with the default bubble flag and still runs at the target.
  EXPECT_EQ(page.Joined(), "g:c1 p:c1 t:2true p:b3 g:b3");
  // Without a listener on the target its ancestors still run in both phases.
  page.log.clear();
  EXPECT_EQ(Click(page, "s"), 1);
  EXPECT_EQ(page.Joined(), "g:c1 p:c1 p:b3 g:b3");
  // Flags: no capture, no bubble.
  page.log.clear();
  // VOZU_OUTER_ENTRY is repeated because an explicit argument replaces Click's default flags
  // instead of adding to them.
  Click(page, "t", VOZU_OUTER_ENTRY | VOZU_NO_CAPTURE | VOZU_NO_BUBBLE);
  EXPECT_EQ(page.Joined(), "t:2true");
}

TEST(EventDispatch, ListenersAreKeptOncePerFunctionAndPhase) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  page.Run(
      "function f(e) { log('f' + e.eventPhase) }"
      "listen(byId('p'), 'click', f, 4); listen(byId('p'), 'click', f, 4);"
      "listen(byId('p'), 'click', f, 8);");
  Click(page, "t");
  // Three listen calls leave two listeners. The second call repeats both function and phase and
  // adds nothing, while the same function with flag 8 counts separately, so f logs once in phase 1
  // and once in phase 3.
  EXPECT_EQ(page.Joined(), "f1 f3");
  page.log.clear();
  // The flags have to match the listener being removed: 4 takes away the capture one and leaves
  // the bubble one, as the next click shows.
  EXPECT_EQ(page.Run("unlisten(byId('p'), 'click', f, 4)"), "1");
  Click(page, "t");
  EXPECT_EQ(page.Joined(), "f3");
  page.log.clear();
  page.Run("unlisten(byId('p'), 'click', f, 8)");
  EXPECT_EQ(Click(page, "t"), 0);
  EXPECT_EQ(page.Joined(), "");
}

TEST(EventDispatch, CancellationAndStops) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  page.Run("listen(byId('t'), 'click', function () { return false })");
  // A false return cancels even an event that is not cancelable.
  EVNT_TRCK track;
  track.target = page.ById("t");
  track.cancelable = 0;
  EXPECT_EQ(page.host.ExecuteHook(Hook(u"ONCLICK"), track, VOZU_OUTER_ENTRY), -1);
  // preventDefault cancels only a cancelable event.
  page.Run(
      "listen(byId('s'), 'click', function (e) { e.preventDefault(); log(e.defaultPrevented) });");
  EVNT_TRCK plain;
  plain.target = page.ById("s");
  // plain never sets cancelable, so this result rests on the default of EVNT_TRCK. The listener
  // calls preventDefault, yet defaultPrevented stays false and the result is 1. The cancelable
  // click after it gives true and -1.
  EXPECT_EQ(page.host.ExecuteHook(Hook(u"ONCLICK"), plain, VOZU_OUTER_ENTRY), 1);
  EXPECT_EQ(Click(page, "s"), -1);
  EXPECT_EQ(page.Joined(), "false true");
  // stopPropagation ends the path after the current node's listeners;
  // stopImmediatePropagation ends them too.
  page.log.clear();
  page.Run(
      "listen(byId('p'), 'click', function (e) { log('p1'); e.stopPropagation() }, 4);"
      "listen(byId('p'), 'click', function (e) { log('p2') }, 4);"
      "listen(byId('g'), 'click', function (e) { log('g') }, 8);");
  Click(page, "s");
  // p's listeners run on the way down, so stopping there also keeps the event from s itself. Its
  // listener from above would otherwise have logged true.
  EXPECT_EQ(page.Joined(), "p1 p2");
  page.log.clear();
  page.Run("listen(byId('g'), 'click', function (e) { log('g1'); e.stopImmediatePropagation() }, 4);"
           "listen(byId('g'), 'click', function (e) { log('g2') }, 4);");
  Click(page, "s");
  // g now comes first on the path, so neither g2 on the same node nor p1 and p2 below it are
  // reached.
  EXPECT_EQ(page.Joined(), "g1");
}

TEST(EventDispatch, RemovingListenersDuringADispatch) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  // The first listener removes the second and drops every other reference
  // to it; the second still runs once (from the dispatch's copy), and only once.
  page.Run(
      "var second = function () { log('second') };"
      "listen(byId('t'), 'click', function () { log('first'); unlisten(byId('t'), 'click', second); second = null });"
      "listen(byId('t'), 'click', second);");
  // Both listeners run in this click although the second is removed during it, which gives "first
  // second" in the log.
  Click(page, "t");
  // Make the collector run so that a released function would be reused.
  page.Run("for (var i = 0; i < 20000; i++) ({ a: [i] })");
  // The variable second is null by now, so the unlisten call inside the first listener passes no
  // function, and only "first" is added.
  Click(page, "t");
  EXPECT_EQ(page.Joined(), "first second first");
}

TEST(EventDispatch, TypeDetailAndOnce) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  page.Run(
      "listen(byId('t'), 'domcontentloaded', function (e) { log(e.type) });"
      "listen(byId('t'), 'custom-one', function (e) { log(e.type + e.detail); if (e.detail < 2) fire(byId('t'), 'custom-one') });"
      "listen(byId('t'), 'custom-two', function (e) { log('two') });"
      "listen(byId('t'), 'click', function (e) { log('once') }, 2 | 8);");
  EVNT_TRCK loaded;
  loaded.target = page.ById("t");
  // The hook is given by number here. The check on the next line ties 9 to its name, so a change
  // in the registry's numbering shows up in this test.
  page.host.ExecuteHook(9, loaded, VOZU_OUTER_ENTRY);
  EXPECT_STREQ(HTML_RGST::LayHookName(9), "ONDOMCONTENTLOADED");
  EXPECT_EQ(page.Joined(), "domcontentloaded");
  page.log.clear();
  page.Run("fire(byId('t'), 'custom-one')");
  // The listener logs before it fires the event again, so detail rises with the nesting: 0 for the
  // outer event, then 1, then 2, where the condition ends the chain.
  EXPECT_EQ(page.Joined(), "custom-one0 custom-one1 custom-one2");
  // Dropping the last listener of one custom name keeps the other name working.
  page.log.clear();
  page.Run("fire(byId('t'), 'custom-two'); fire(byId('t'), 'click'); fire(byId('t'), 'click')");
  // The two clicks log "once" a single time because the listener was added with flag 2 as well as
  // 8.
  EXPECT_EQ(page.Joined(), "two once");
}

TEST(EventDispatch, InlineHandlers) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(u"<div id=a onclick=\"log('inline', event.type, this === byId('a'))\">"
                        u"<b id=b onclick='return false'>x</b><i id=c onclick='this is wrong('></i></div>"
                        u"<script>log('script ran')</script>"));
  EXPECT_EQ(page.host.RunDocumentScripts(page.tree.root), 1);
  EXPECT_EQ(page.Joined(), "script ran");
  page.log.clear();
  // The false returned by b's handler cancels the event but doesn't stop it: it still bubbles to
  // a, whose handler logs.
  EXPECT_EQ(Click(page, "b"), -1);
  EXPECT_EQ(page.Joined(), "inline,click,true");
  // A handler that did not compile is not installed.
  EXPECT_EQ(page.host.FindNominalHandler(page.ById("c"), Hook(u"ONCLICK")), nullptr);
  // Setting it again replaces the first in its place.
  HTML_NODE* a = page.ById("a");
  sxSlot* first = page.host.FindNominalHandler(a, Hook(u"ONCLICK"));
  ASSERT_NE(first, nullptr);
  // The handler text is compiled again and gets a new function object, which is why the next line
  // expects a different slot from first.
  EXPECT_EQ(page.host.RegisterHook(a, Hook(u"ONCLICK"), TEXT<char16_t>(u"log('replaced')")), 1);
  EXPECT_NE(page.host.FindNominalHandler(a, Hook(u"ONCLICK")), first);
  page.log.clear();
  Click(page, "a");
  EXPECT_EQ(page.Joined(), "replaced");
}

TEST(EventDispatch, ObjectListenersUseHandleEvent) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kTree));
  page.Run("var o = { n: 'obj', handleEvent: function (e) { log(this.n, e.type) } };"
           "listen(byId('t'), 'click', o); listen(byId('t'), 'click', {});");
  // The second listener is an empty object with no handleEvent. It adds nothing to the log, and
  // the dispatch still returns 1.
  EXPECT_EQ(Click(page, "t"), 1);
  EXPECT_EQ(page.Joined(), "obj,click");
}

TEST(EventDispatch, FramePathsStopAtTheOriginBoundary) {
  for (bool sameOrigin : {true, false}) {
    // Declared before frame and so destroyed after it, which keeps frame.parent and
    // frame.frameElement valid for the whole life of the frame's page.
    TEST_PAGE top;
    ASSERT_TRUE(top.Load(u"<div id=holder><iframe id=f></iframe></div>"));
    top.Run("listen(byId('holder'), 'keydown', function () { log('top saw it') })");
    TEST_PAGE frame;
    frame.parent = &top;
    frame.frameElement = top.ById("f");
    // Only the origin differs between the two passes. Both pages otherwise share the default
    // origin of TEST_PAGE.
    if (!sameOrigin) frame.origin = "http://evil.test";
    ASSERT_TRUE(frame.Load(u"<input id=i>"));
    frame.Run("listen(byId('i'), 'keydown', function () { log('frame saw it') })");
    EVNT_TRCK key;
    key.target = frame.ById("i");
    key.keyCode = 'a';
    frame.host.ExecuteHook(Hook(u"ONKEYDOWN"), key, VOZU_OUTER_ENTRY);
    EXPECT_EQ(frame.Joined(), "frame saw it");
    // holder is an ancestor of the iframe element in the top document. With equal origins the path
    // goes on from the frame's root to that element and up to holder; with different ones it ends
    // inside the frame.
    EXPECT_EQ(top.Joined(), sameOrigin ? "top saw it" : "") << sameOrigin;
    // Flag 4 keeps the path in the frame's own document.
    top.log.clear();
    EVNT_TRCK own;
    own.target = frame.ById("i");
    frame.host.ExecuteHook(Hook(u"ONKEYDOWN"), own, VOZU_OUTER_ENTRY | VOZU_OWN_DOCUMENT);
    // Nothing may reach the top page here, not even in the pass where the origins are equal.
    EXPECT_EQ(top.Joined(), "");
  }
}

TEST(EventDispatch, KeyCodesAndNames) {
  struct {
    unsigned code, dom;
    const char* name;
  } cases[] = {
      {' ', 32, "Unidentified"},   {'\'', 222, "Unidentified"}, {'a', 'a', "Unidentified"},
      {'7', '7', "Unidentified"},  {0x8024, 13, "Enter"},        {0x8030, 9, "Tab"},
      {0x8037, 0, "Meta"},         {0x8072, 0x8072, "Insert"},   {0x807E, 38, "ArrowUp"},
      {'}', 221, "Unidentified"},
  };
  for (auto& c : cases) {
    // The two tables are independent. The quote, 39, becomes 222, but 0x8072 comes back unchanged
    // although it has a name, and 0x8037 gives 0 although it is named Meta.
    EXPECT_EQ(VOZU::KeyToDom(c.code), c.dom) << c.code;
    const char16_t* name = VOZU::KeyToName(c.code);
    EXPECT_EQ(Utf8Of(name, fxstrlen(name)), c.name) << c.code;
  }
}

}  // namespace
