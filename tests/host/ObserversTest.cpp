// Mutation records, their delivery through the task dispatch, and the
// geometry observers over the test page's plots.
#include "HostKit.h"

namespace {

// Changes the test page's tree from script and checks which observer callbacks run and what they
// receive. Mutation records wait for a pending task, so tests call Drain, which dispatches until
// the host reports nothing left, before reading the log. Geometry observers need no Drain: a test
// sets a node's box with Place, then UpdateObservers runs the callbacks of the kind it names. The
// first argument of observe picks the kind, 1 for mutation, 2 for intersection and 3 for resize.
// Joined() gives the logged calls separated by spaces, their arguments by commas.
void Drain(TEST_PAGE& page) {
  while (page.host.DispatchPendingTasks()) {
  }
}

// The title on a supplies an old value, p is a child that can be moved or focused, and b is an
// empty place to move it to.
const char16_t* kPage = u"<div id=a title=t><p id=p>text</p></div><div id=b></div>";

// Every observer watching the node gets its own record of the change.
TEST(Observers, OneRecordPerChangeToEachObserver) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("function report(name) { return function (records, o) { log(name, records.length, records[0].type, records[0].attributeName, records[0].oldValue) } }"
           "var one = observe(1, report('one'), byId('a'), { attributes: true });"
           "var two = observe(1, report('two'), byId('a'), { attributes: true });"
           "setAttr(byId('a'), 'title', 'new')");
  // Two observers have a record waiting, but a single task delivers both.
  EXPECT_EQ(page.host.tasksPending, 1);
  Drain(page);
  EXPECT_EQ(page.Joined(), "one,1,attributes,title,t two,1,attributes,title,t");
  // The change was made and marked.
  EXPECT_EQ(Utf8Of(page.ById("a")->slots[HTML_RGST::FindKey(page.ById("a")->tag, u"title")]->LayItem()), "new");
  // The change is queued once, however many observers saw it.
  EXPECT_EQ(page.queued.size(), 1u);
}

TEST(Observers, OptionsDecideWhatIsWatched) {
  struct {
    const char* options;
    bool attribute, text;
  } cases[] = {
      {"undefined", false, true},  // no options: character data only
      {"{}", false, false},
      {"{ attributes: 1 }", false, false},  // not a boolean: absent
      {"{ attributes: true }", true, false},
      {"{ attributeOldValue: true, characterData: true }", true, true},
  };
  for (auto& c : cases) {
    TEST_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    std::string options = c.options;
    // The text node is watched separately because these options ask for no subtree; watching p
    // alone would not cover its child's text.
    page.Run("var o = observe(1, function (r) { for (var x of r) log(x.type) }, byId('p'), " + options +
             "); watch(o, firstChild(byId('p')), " + options + ");"
             "setAttr(byId('p'), 'title', 'x'); setText(firstChild(byId('p')), 'changed')");
    Drain(page);
    // The attribute is changed first, so its record leads; the space appears only when both kinds
    // are expected, as in the last row.
    std::string expected = std::string(c.attribute ? "attributes" : "") + (c.attribute && c.text ? " " : "") +
                           (c.text ? "characterData" : "");
    EXPECT_EQ(page.Joined(), expected) << c.options;
    // The text changes in every row, watched or not. The cast holds because the only child of p is
    // its text.
    EXPECT_EQ(Utf8Of(static_cast<HTML_TEXT*>(page.ById("p")->branch)->text), "changed");
  }
}

TEST(Observers, SameValueGivesARecordWithoutOldValueOrMarks) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Cleared so that a bit found later can only come from the setAttr below.
  page.ById("a")->redraw = 0;
  // The title is already t. The brackets tell an empty string from a missing value, which would
  // read [undefined] or [null].
  page.Run("observe(1, function (r) { log(r[0].type, '[' + r[0].oldValue + ']') }, byId('a'), { attributes: true });"
           "setAttr(byId('a'), 'title', 't')");
  Drain(page);
  EXPECT_EQ(page.Joined(), "attributes,[]");
  EXPECT_EQ(page.ById("a")->redraw, 0u);
  EXPECT_TRUE(page.queued.empty());
}

TEST(Observers, ChildListAndSubtree) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // One move makes two records, the removal from the old parent and then the addition to the new
  // one. Naming b in the script gives it an object, while a has none yet when its record is made.
  page.Run("observe(1, function (r) { for (var x of r) log(x.type, x.addedNodes.length, x.removedNodes.length, x.target === byId('b') || x.target === byId('a')) }, document, { childList: true, subtree: true });"
           "move(byId('p'), byId('b'))");
  Drain(page);
  // A target without a script object yet is null.
  EXPECT_EQ(page.Joined(), "childList,0,1,false childList,1,0,true");
  page.log.clear();
  // Calling byId('a') first creates its object, so both targets are now found.
  page.Run("byId('a'); move(byId('p'), byId('a'))");
  Drain(page);
  EXPECT_EQ(page.Joined(), "childList,0,1,true childList,1,0,true");
  // Disconnect clears the watched bits.
  page.log.clear();
  // Nothing has changed since this observer was made, so it hands back an empty list and its
  // callback stays silent.
  page.Run("var t = takeRecords(observe(1, function () { log('never') }, byId('b'), { childList: true }));"
           "log(t.length)");
  EXPECT_EQ(page.Joined(), "0");
}

TEST(Observers, TakeRecordsEmptiesTheQueue) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Both changes wait in the queue because the script has not returned to the dispatch. The first
  // takeRecords takes the two, the second finds none, and the callback has nothing left to report.
  page.Run("var o = observe(1, function () { log('callback') }, byId('a'), { attributes: true });"
           "setAttr(byId('a'), 'title', '1'); setAttr(byId('a'), 'title', '2');"
           "log(takeRecords(o).length, takeRecords(o).length)");
  Drain(page);
  EXPECT_EQ(page.Joined(), "2,0");
  page.log.clear();
  page.Run("disconnect(o); setAttr(byId('a'), 'title', '3')");
  Drain(page);
  EXPECT_EQ(page.Joined(), "");
  // With its only observer gone, the node no longer carries any watched bits.
  EXPECT_EQ(page.ById("a")->watched, 0u);
}

TEST(Observers, IntersectionReportsOnBothCrossings) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Place(page.ById("a"), 100, 100, 10);
  page.Run("observe(2, function (entries) { log('crossed', entries.length) }, byId('a'), { threshold: [0.5] })");
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);
  EXPECT_EQ(page.Joined(), "");  // 10% visible: below the threshold, as at the start
  page.Place(page.ById("a"), 100, 100, 60);
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);
  // The second update finds the same side of the threshold and adds no entry.
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);
  EXPECT_EQ(page.Joined(), "crossed,1");
  // Falling from 60% to 40% crosses 0.5 again, and leaving is reported just as entering was.
  page.Place(page.ById("a"), 100, 100, 40);
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);
  EXPECT_EQ(page.Joined(), "crossed,1 crossed,1");
}

TEST(Observers, ResizeReportsWhenASizeChanges) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Place(page.ById("b"), 100, 20, 20);
  page.Run("observe(3, function (entries) { log('resized') }, byId('b'))");
  // The first update reports although the box has not changed since observe, as no size had been
  // reported yet; the second one is silent.
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);
  EXPECT_EQ(page.Joined(), "resized");
  page.Place(page.ById("b"), 120, 20, 20);
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);  // another kind: nothing
  EXPECT_EQ(page.Joined(), "resized resized");
}

TEST(Observers, FocusLeavesWithItsElement) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.focus = page.ById("p");
  // The focused p is not moved itself but goes along inside a. Focus is dropped even though both
  // end up in the tree again under b.
  page.Run("move(byId('a'), byId('b'))");
  EXPECT_EQ(page.focus, nullptr);
}

}  // namespace
