// The caret, the selection and editing over painted pages: pointer drags,
// arrow keys, the selection's text and offsets, edits written back to the
// records, and the selection carried over a new layout pass.
#include "PaintKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

std::u16string Selected(HTML_CMPS& c) {
  TEXT<char16_t> t;
  return Str(c.LaySelectionText(t));
}

TEST(Selection, ComposeRecordJoinsRunsWithSpaces) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0;width:30px'>ab cd</p>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("t"));
  ASSERT_EQ(runs.size(), 2u);
  runs[0]->text->Load(u"ab");
  runs[1]->text->Load(u"cd");
  auto* record = static_cast<HTML_TEXT*>(runs[0]->node);
  p.cmps.ComposeRecord(record);
  EXPECT_EQ(Str(record->text), u"ab cd ");
  runs[0]->text->Load(u"ab\u00AD");
  p.cmps.ComposeRecord(record);
  EXPECT_EQ(Str(record->text), u"ab\u00ADcd ");
}

TEST(Selection, TextAcrossRunsJoinsLinesWithOneSpace) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>one</p><p id=b style='margin:0'>two</p>", Reset);
  PLOT* one = p.Runs(p.E("a"))[0];
  PLOT* two = p.Runs(p.E("b"))[0];
  p.cmps.StartSelection(one, 0);
  p.cmps.ExpandSelection(two, 2);
  one->selectTo = 3, two->selectFrom = 0;
  EXPECT_EQ(Selected(p.cmps), u"one two");
  // A run ending in a space takes no second one; a soft hyphen joins.
  one->text->Load(u"one ");
  one->selectTo = 4;
  EXPECT_EQ(Selected(p.cmps), u"one two");
  one->text->Load(u"on\u00AD");
  one->selectTo = 2;
  EXPECT_EQ(Selected(p.cmps), u"ontwo");
  // Offsets of the ends in their records' joined text.
  EXPECT_EQ(p.cmps.LaySelectionOffset(1), 0);
  EXPECT_EQ(p.cmps.LaySelectionOffset(2), 3);
  p.cmps.ClearSelection();
  EXPECT_FALSE(p.cmps.HasSelection());
  EXPECT_EQ(one->selectTo, 0);
  EXPECT_EQ(two->selectTo, 0);
  EXPECT_EQ(Selected(p.cmps), u"");
}

TEST(Selection, BackwardSelectionIsNormalised) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0'>abcdef</p>", Reset);
  PLOT* run = p.Runs(p.E("t"))[0];
  p.cmps.StartSelection(run, 4);
  p.cmps.ExpandSelection(run, 1);
  TEXT_SLCT s;
  ASSERT_EQ(p.cmps.NormalizeSelection(s), 1);
  EXPECT_EQ(s.startOffset, 1);
  EXPECT_EQ(s.endOffset, 4);
  EXPECT_EQ(Selected(p.cmps), u"bcde");
  // The start comes second: its offset lies after the range, which holds
  // the character after each end.
  EXPECT_EQ(p.cmps.LaySelectionOffset(1), 5);
  EXPECT_EQ(p.cmps.LaySelectionOffset(2), 1);
}

TEST(Selection, PointerDragSelectsFromTheFirstBoundaryToOnePastTheSecond) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0'>abcdef</p>", Reset);
  p.Paint();
  PLOT* run = p.Runs(p.E("t"))[0];
  HTML_ELMT* e = p.E("t");
  int y = (run->drawnArea.top + run->drawnArea.bottom) / 2;
  int b1 = ComposerPage::Width(e, u"a"), b4 = ComposerPage::Width(e, u"abcd");
  EXPECT_EQ(p.cmps.ChangePosition(PAIR(b1, y), 0), 1);
  EXPECT_EQ(p.cmps.caretOffset, 1);
  EXPECT_EQ(p.cmps.ChangePosition(PAIR(b4, y), 1), 1);
  EXPECT_EQ(Selected(p.cmps), u"bcde");
  // Dragging back does not shrink the range.
  p.cmps.ChangePosition(PAIR(ComposerPage::Width(e, u"ab"), y), 1);
  EXPECT_EQ(Selected(p.cmps), u"bcde");
  // Off any run: nothing moves.
  EXPECT_EQ(p.cmps.ChangePosition(PAIR(10, 500), 0), 0);
  // A press without extending clears the selection.
  p.cmps.ChangePosition(PAIR(b1, y), 0);
  EXPECT_FALSE(p.cmps.HasSelection());
}

// Pixels of a run's box painted in the selection's colour.
int Highlighted(PaintPage& p, PLOT* run) {
  AREA box = p.DocumentBox(run);
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) n += p.At(x, y) == 0xFFCC99;
  return n;
}

TEST(Selection, DragAcrossParagraphsTakesEveryRunBetween) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>abc</p><p id=b style='margin:0'>def</p><p id=c style='margin:0'>ghi</p>", Reset);
  PLOT* a = p.Runs(p.E("a"))[0];
  PLOT* b = p.Runs(p.E("b"))[0];
  PLOT* c = p.Runs(p.E("c"))[0];
  // Each run's highlight when it is selected whole, set by hand.
  for (PLOT* r : {a, b, c}) r->selectFrom = 0, r->selectTo = 3;
  p.Paint();
  const int wholeA = Highlighted(p, a), wholeB = Highlighted(p, b), wholeC = Highlighted(p, c);
  ASSERT_GT(wholeB, 0);
  for (PLOT* r : {a, b, c}) r->selectFrom = r->selectTo = 0;
  p.Paint();
  auto middle = [](PLOT* r) { return (r->drawnArea.top + r->drawnArea.bottom) / 2; };
  ASSERT_EQ(p.cmps.ChangePosition(PAIR(ComposerPage::Width(p.E("a"), u"a"), middle(a)), 0), 1);
  ASSERT_EQ(p.cmps.ChangePosition(PAIR(ComposerPage::Width(p.E("c"), u"gh"), middle(c)), 1), 1);
  EXPECT_EQ(Selected(p.cmps), u"bc def ghi");
  p.Paint();
  EXPECT_EQ(Highlighted(p, b), wholeB);
  EXPECT_GT(Highlighted(p, a), 0);
  EXPECT_LT(Highlighted(p, a), wholeA);
  EXPECT_EQ(Highlighted(p, c), wholeC) << "the last run is taken whole: its end holds the character after it";
  // Back into the middle paragraph: the last one is let go, on screen too.
  ASSERT_EQ(p.cmps.ChangePosition(PAIR(ComposerPage::Width(p.E("b"), u"d"), middle(b)), 1), 1);
  EXPECT_EQ(Selected(p.cmps), u"bc de");
  p.Paint();
  EXPECT_EQ(Highlighted(p, c), 0);
  EXPECT_GT(Highlighted(p, b), 0);
  EXPECT_LT(Highlighted(p, b), wholeB);
  // Back into the first run: only its own range.
  ASSERT_EQ(p.cmps.ChangePosition(PAIR(ComposerPage::Width(p.E("a"), u"ab"), middle(a)), 1), 1);
  EXPECT_EQ(Selected(p.cmps), u"bc");
  p.Paint();
  EXPECT_EQ(Highlighted(p, b), 0);
  p.cmps.ClearSelection();
  p.Paint();
  EXPECT_EQ(Highlighted(p, a), 0);
}

TEST(Selection, ShiftDownOverAParagraphTakesItWhole) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>abc</p><p id=b style='margin:0'>def</p><p id=c style='margin:0'>ghi</p>", Reset);
  p.Paint();
  PLOT* a = p.Runs(p.E("a"))[0];
  ASSERT_EQ(p.cmps.ChangePosition(PAIR(ComposerPage::Width(p.E("a"), u"a"), (a->drawnArea.top + a->drawnArea.bottom) / 2), 0), 1);
  p.cmps.ChangePosition(0x807Du, 1);
  p.cmps.ChangePosition(0x807Du, 1);
  ASSERT_EQ(p.cmps.caretPlot, p.Runs(p.E("c"))[0]);
  std::u16string text = Selected(p.cmps);
  EXPECT_EQ(text.substr(0, 8), u"bc def g") << std::string(text.begin(), text.end());
}

TEST(Selection, ArrowKeysAndBackspace) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>abcdef</p><p id=b style='margin:0'>ghi</p>", Reset);
  p.Paint();
  PLOT* first = p.Runs(p.E("a"))[0];
  PLOT* second = p.Runs(p.E("b"))[0];
  EXPECT_EQ(p.cmps.ChangePosition(KEY_CARET_LEFT, 0), 0);  // no caret yet
  // Backspace (left, then delete after the caret) at offset 0 of a run.
  p.cmps.caretPlot = second, p.cmps.caretOffset = 0;
  EXPECT_EQ(p.cmps.ChangePosition(KEY_CARET_LEFT, 0), 1);
  EXPECT_EQ(p.cmps.caretPlot, first);
  EXPECT_EQ(p.cmps.caretOffset, 6);
  p.cmps.RemoveCharacter();
  EXPECT_EQ(ComposerPage::RunText(first), u"abcdef");
  EXPECT_EQ(ComposerPage::RunText(second), u"ghi");
  EXPECT_TRUE(p.cmps.outdated & CMPS_OUT_EDITED);
  // At offset 3 it deletes the unit before the caret.
  p.cmps.caretPlot = first, p.cmps.caretOffset = 3;
  p.cmps.ChangePosition(KEY_CARET_LEFT, 0);
  p.cmps.RemoveCharacter();
  EXPECT_EQ(ComposerPage::RunText(first), u"abdef");
  EXPECT_EQ(Str(static_cast<HTML_TEXT*>(first->node)->text), u"abdef ");
  EXPECT_EQ(p.cmps.caretOffset, 2);
  p.cmps.InsertCharacter(u'X');
  EXPECT_EQ(ComposerPage::RunText(first), u"abXdef");
  EXPECT_EQ(p.cmps.caretOffset, 3);
  // Up on the first line and down on the last leave the caret.
  p.cmps.caretPlot = first, p.cmps.caretOffset = 2;
  p.cmps.ChangePosition(KEY_CARET_UP, 0);
  EXPECT_EQ(p.cmps.caretPlot, first);
  EXPECT_EQ(p.cmps.caretOffset, 2);
  p.cmps.caretPlot = second, p.cmps.caretOffset = 1;
  p.cmps.ChangePosition(KEY_CARET_DOWN, 0);
  EXPECT_EQ(p.cmps.caretPlot, second);
  EXPECT_EQ(p.cmps.caretOffset, 1);
  // Down keeps the column: from offset 2 of "abXdef" to the matching place.
  p.cmps.caretPlot = first, p.cmps.caretOffset = 2;
  PAIR at;
  ASSERT_TRUE(p.cmps.CharacterToPixel(first, 2, at));
  p.cmps.caretX = at.x;
  p.cmps.ChangePosition(KEY_CARET_DOWN, 0);
  EXPECT_EQ(p.cmps.caretPlot, second);
  EXPECT_EQ(p.cmps.caretOffset, p.cmps.PixelToCharacter(second, at.x, 0));
  // Right at the very end stays.
  p.cmps.caretPlot = second, p.cmps.caretOffset = 3;
  p.cmps.ChangePosition(KEY_CARET_RIGHT, 0);
  EXPECT_EQ(p.cmps.caretPlot, second);
  EXPECT_EQ(p.cmps.caretOffset, 3);
  // Shift+Right selects the character after the caret.
  p.cmps.caretPlot = first, p.cmps.caretOffset = 0;
  p.cmps.ChangePosition(KEY_CARET_RIGHT, 1);
  EXPECT_EQ(Selected(p.cmps), u"ab");
}

TEST(Selection, RemoveSelectionPutsTheCaretAtTheEarlierEnd) {
  PaintPage p;
  p.Load(u"<p id=t style='margin:0'>abcdef</p>", Reset);
  p.Paint();
  PLOT* run = p.Runs(p.E("t"))[0];
  p.cmps.StartSelection(run, 4);
  p.cmps.ExpandSelection(run, 1);  // backwards: bcde
  p.cmps.RemoveSelection();
  EXPECT_EQ(ComposerPage::RunText(run), u"af");
  EXPECT_EQ(Str(static_cast<HTML_TEXT*>(run->node)->text), u"af ");
  EXPECT_FALSE(p.cmps.HasSelection());
  EXPECT_EQ(p.cmps.caretPlot, run);
  EXPECT_EQ(p.cmps.caretOffset, 1);
}

TEST(Selection, CarriedOverANewPassOrDroppedWhenItsTextIsGone) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>alpha beta</p><p id=b style='margin:0'>gamma delta</p>", Reset);
  PLOT* a = p.Runs(p.E("a"))[0];
  PLOT* b = p.Runs(p.E("b"))[0];
  p.cmps.StartSelection(a, 6);
  p.cmps.ExpandSelection(b, 4);
  a->selectTo = int(a->text->count);
  b->selectFrom = 0;
  std::u16string before = Selected(p.cmps);
  EXPECT_EQ(before, u"beta gamma");
  p.cmps.outdated |= CMPS_OUT_FULL;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  ASSERT_TRUE(p.cmps.HasSelection());
  EXPECT_EQ(p.cmps.selectionStartPlot, p.Runs(p.E("a"))[0]);
  EXPECT_EQ(Selected(p.cmps), before);
  // The end's record shrinks: the new runs cannot hold the end any more.
  static_cast<HTML_TEXT*>(p.Runs(p.E("b"))[0]->node)->text.Load(u"g");
  p.cmps.SetOutdated(p.E("b"), 0x700);
  p.cmps.outdated |= CMPS_OUT_FULL;
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_FALSE(p.cmps.HasSelection());
  EXPECT_EQ(p.cmps.selectionStartPlot, nullptr);
  EXPECT_EQ(Selected(p.cmps), u"");
}

}  // namespace
