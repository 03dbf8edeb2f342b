// Find in page: the matcher's plain, case-folded, whole-word and expression
// modes, and whole searches that select the match, scroll to it, continue
// after it and wrap.
#include "PaintKit.h"
#include "composer/TextFind.h"

namespace {

// Takes any body margin out of the positions, so the scroll test can place its needle at exactly
// 2000 px.
constexpr const char16_t* Reset = u"body{margin:0}";

// Copies by count, so the result doesn't depend on a terminator in the composer's text.
std::u16string Selected(HTML_CMPS& c) {
  TEXT<char16_t> t;
  c.LaySelectionText(t);
  return std::u16string(t.data, size_t(t.count));
}

// One row per call of the matcher: the card's switches, the offset to search from and the range
// expected back.
struct MATCH_CASE {
  const char16_t* text;
  const char16_t* term;
  uint8_t wholeWord, matchCase, expression;
  long from;
  // Half-open range in UTF-16 units: "ab" in "x ab-y" is 2 to 4.
  int start, end;  // -1: none
};

TEST(Find, MatcherModes) {
  // For whole words, an underscore and an accented letter count as part of the word and a hyphen
  // does not. A refused candidate doesn't end the search: in "xab ab" the one at 1 follows an x,
  // so the match is 4 to 6. A negative offset and a malformed expression such as "(" give no
  // match.
  const MATCH_CASE cases[] = {
      {u"x ab_y", u"ab", 1, 0, 0, 0, -1, -1},
      {u"x \u00E9ab y", u"ab", 1, 0, 0, 0, -1, -1},
      {u"x ab\u00E9 y", u"ab", 1, 0, 0, 0, -1, -1},
      {u"x ab-y", u"ab", 1, 0, 0, 0, 2, 4},
      {u"ab", u"ab", 1, 0, 0, 0, 0, 2},
      {u"xab ab", u"ab", 1, 0, 0, 0, 4, 6},
      {u"xab ab", u"ab", 0, 0, 0, 0, 1, 3},
      {u"Hello HELLO", u"hello", 0, 0, 0, 1, 6, 11},
      {u"Hello HELLO", u"hello", 0, 1, 0, 0, -1, -1},
      {u"Hello hello", u"hello", 0, 1, 0, 0, 6, 11},
      {u"\u0391\u03B1", u"\u03B1", 0, 0, 0, 0, 1, 2},  // units above 255 are not folded
      {u"abc", u"abc", 0, 0, 0, -1, -1, -1},
      {u"ab", u"abc", 0, 0, 0, 0, -1, -1},
      {u"xx aaab", u"a+b", 0, 0, 1, 0, 3, 7},
      {u"xx AAAB", u"a+b", 0, 0, 1, 0, 3, 7},
      {u"xx AAAB", u"a+b", 0, 1, 1, 0, -1, -1},
      {u"ab ab", u"ab", 0, 0, 1, 1, 3, 5},
      {u"ab", u"(", 0, 0, 1, 0, -1, -1},
  };
  for (const MATCH_CASE& c : cases) {
    // A new card for each row, so no compiled expression carries over from the row before.
    FIND_CARD card;
    card.term.Load(c.term);
    card.wholeWord = c.wholeWord, card.matchCase = c.matchCase, card.regularExpression = c.expression;
    TEXT<char16_t> text(c.text);
    PAIR m(-1, -1);
    int found = HTML_CMPS::TermInText(card, text, c.from, m);
    // Narrows each unit to a char, which garbles units above 255; it only labels failures.
    std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(found, c.start >= 0 ? 1 : 0) << label;
    if (found) {
      EXPECT_EQ(m, PAIR(c.start, c.end)) << label;
    }
  }
}

TEST(Find, ChangedTermOrCaseCompilesTheExpressionAgain) {
  FIND_CARD card;
  card.regularExpression = 1;
  card.term.Load(u"a+b");
  TEXT<char16_t> text(u"xx cd aab");
  PAIR m;
  ASSERT_EQ(HTML_CMPS::TermInText(card, text, 0, m), 1);
  EXPECT_EQ(m, PAIR(6, 9));
  // Same card and text as before: an expression kept from "a+b" would give 6 to 9 again instead of
  // "cd" at 3 to 5.
  card.term.Load(u"c.");
  ASSERT_EQ(HTML_CMPS::TermInText(card, text, 0, m), 1);
  EXPECT_EQ(m, PAIR(3, 5));
  TEXT<char16_t> upper(u"CD");
  // The term stays "c." here, so only the change of case mode can alter the result, tried in both
  // directions.
  card.matchCase = 1;
  EXPECT_EQ(HTML_CMPS::TermInText(card, upper, 0, m), 0);
  card.matchCase = 0;
  EXPECT_EQ(HTML_CMPS::TermInText(card, upper, 0, m), 1);
}

TEST(Find, MatchesSpanLinesWithASpaceAndInlineBoundariesWithout) {
  PaintPage p;
  // The narrow first paragraph is meant to break between its two words, while the bold element
  // splits "foobar" without any space.
  p.Load(u"<p style='margin:0;width:60px'>hello world</p><p style='margin:0'>foo<b>bar</b> end</p>", Reset);
  FIND_CARD card;
  card.term.Load(u"hello world");
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(Selected(p.cmps), u"hello world");
  card.term.Load(u"foobar");
  p.cmps.ClearSelection();
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(Selected(p.cmps), u"foobar");
  card.term.Load(u"foo bar");
  EXPECT_EQ(p.cmps.FindTerm(card, 0), 0);
  card.term.Load(u"");
  EXPECT_EQ(p.cmps.FindTerm(card, 0), 0);
}

TEST(Find, NextContinuesAfterTheMatchWrapsAndStopsForPanels) {
  PaintPage p;
  p.Load(u"<p id=a style='margin:0'>one cat</p><p id=b style='margin:0'>two cat</p>", Reset);
  FIND_CARD card;
  card.term.Load(u"cat");
  ASSERT_EQ(p.cmps.FindTerm(card, 1), 1);
  EXPECT_EQ(p.cmps.selectionStartPlot, p.Runs(p.E("a"))[0]);
  // "one cat" has its match at offset 4, after "one" and the space.
  EXPECT_EQ(p.cmps.selectionStartOffset, 4);
  ASSERT_EQ(p.cmps.FindTerm(card, 1), 1);
  EXPECT_EQ(p.cmps.selectionStartPlot, p.Runs(p.E("b"))[0]);
  // Past the last one: nothing without wrapping; panel-wide never wraps.
  EXPECT_EQ(p.cmps.FindTerm(card, 1), 0);
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);  // from the top again
  ASSERT_EQ(p.cmps.FindTerm(card, 1), 1);
  card.wrapAround = card.matched = 1;
  // The last match is selected and wrapping is on, so only the panel-wide switch can make this
  // search fail.
  card.panelWide = 1;
  EXPECT_EQ(p.cmps.FindTerm(card, 1), 0);
  card.panelWide = 0;
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  ASSERT_EQ(p.cmps.FindTerm(card, 1), 1);
  ASSERT_EQ(p.cmps.FindTerm(card, 1), 1);  // wrapped to the first
  EXPECT_EQ(p.cmps.selectionStartPlot, p.Runs(p.E("a"))[0]);
  // A caret starts the search at its offset.
  p.cmps.ClearSelection();
  p.cmps.caretPlot = p.Runs(p.E("a"))[0];
  // Offset 5 lies inside "cat", which starts at 4, so the first paragraph's match is already
  // behind the caret and the second's is found.
  p.cmps.caretOffset = 5;
  card.wrapAround = 0;
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(p.cmps.selectionStartPlot, p.Runs(p.E("b"))[0]);
  // A successful search replaces the caret with the selection.
  EXPECT_EQ(p.cmps.caretPlot, nullptr);
}

TEST(Find, MatchIsScrolledIntoViewBelowTheTop) {
  PaintPage p;
  p.Load(u"<div style='height:2000px'></div><p style='margin:0'>needle</p><div style='height:2000px'></div>", Reset);
  FIND_CARD card;
  card.term.Load(u"NEEDLE");
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  // The needle's line starts at 2000, and the scroll leaves 15 px above it.
  EXPECT_EQ(p.cmps.scrollY, 2000 - 15);
  EXPECT_EQ(p.cmps.scrollX, 0);
  // Already in view: the viewport stays, the match is repainted.
  p.cmps.dirtyArea.Clear();
  p.cmps.ClearSelection();
  // Cleared again because dropping the selection may mark an area itself; what is left afterwards
  // comes from the search.
  p.cmps.dirtyArea.Clear();
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(p.cmps.scrollY, 2000 - 15);
  EXPECT_FALSE(p.cmps.dirtyArea.IsEmpty());
}

TEST(Find, LongPagesAreSearchedInSteps) {
  // Far more text than one step: the term is found past several steps and
  // one split across the end of a step is found by the next.
  std::u16string html;
  for (int i = 0; i < 100; ++i)
    html += u"<p style='margin:0'>filler words and more filler to make a longer line here " + U16(i) + u"</p>";
  html += u"<p style='margin:0'>the last needle</p>";
  PaintPage p;
  p.Load(html.c_str(), Reset);
  FIND_CARD card;
  card.term.Load(u"last needle");
  // Checked first, so that a layout that stopped early isn't mistaken for a failed search.
  ASSERT_GT(p.cmps.contentHeight, 1900);  // laid out to the end
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(Selected(p.cmps), u"last needle");
  // Runs from the last filler paragraph into the next one, so a paragraph boundary must match as a
  // space. It also starts before the text now selected, which a search with 0 must still reach.
  card.term.Load(u"here 99 the");
  ASSERT_EQ(p.cmps.FindTerm(card, 0), 1);
  EXPECT_EQ(Selected(p.cmps), u"here 99 the");
}

}  // namespace
