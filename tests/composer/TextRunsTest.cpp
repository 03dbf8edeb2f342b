// Text runs: lines broken at the available width as the font engine
// measures them, white space, character mapping, tabs, case, long words and
// the per-record line cap.
#include "ComposerKit.h"
#include <algorithm>
#include <cstring>
#include <set>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The text of each line of an element's runs, lines told apart by their tops.
std::vector<std::u16string> LineTexts(ComposerPage& p, HTML_ELMT* e) {
  std::vector<std::u16string> lines;
  int lineTop = -1;
  for (PLOT* r : p.Runs(e)) {
    AREA a = ComposerPage::DocumentBox(r);
    if (a.top != lineTop) {
      lines.emplace_back();
      lineTop = a.top;
    }
    lines.back() += ComposerPage::RunText(r);
  }
  return lines;
}

constexpr const char16_t* Reset = u"body{margin:0}";

TEST(TextRuns, LinesBreakAtTheWidthTheFontMeasures) {
  const std::vector<std::u16string> words = {u"The", u"quick", u"brown", u"fox", u"jumps", u"over", u"the",
                                             u"lazy", u"dog", u"while", u"seven", u"zebras", u"watch"};
  std::u16string text;
  for (const auto& w : words) text += (text.empty() ? u"" : u" ") + w;
  for (int width : {120, 200, 333}) {
    ComposerPage p;
    p.Load((u"<p id=p style='width:" + U16(width) + u"px'>" + text + u"</p>").c_str(), Reset);
    HTML_ELMT* e = p.E("p");
    std::vector<std::u16string> want = GreedyLines(e, e, words, width);
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_EQ(runs.size(), want.size()) << width;
    PLOT* box = p.P("p");
    FREE_FONT* font = e->format->font.font;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(ComposerPage::RunText(runs[i]), want[i]) << width << " line " << i;
      EXPECT_EQ(runs[i]->box.left, 0);
      EXPECT_EQ(runs[i]->box.right, ComposerPage::Width(e, want[i]));
      // Lines of 20 px: the baseline sits where the line's half-leading puts it.
      EXPECT_EQ(runs[i]->box.bottom - runs[i]->box.top, font->ascent + font->descent);
      EXPECT_EQ(runs[i]->lineTop, int(i) * 20);
    }
    EXPECT_EQ(box->box.bottom - box->box.top, int(want.size()) * 20);
  }
}

struct SPACE_CASE {
  const char16_t* style;
  const char16_t* text;
  std::vector<std::u16string> runs;
};

TEST(TextRuns, WhiteSpace) {
  const SPACE_CASE cases[] = {
      {u"", u"a  b", {u"a b"}},
      {u"white-space:pre-wrap", u"a  b", {u"a  b"}},
      {u"", u"a\nb", {u"a b"}},
      {u"white-space:pre-line", u"a\nb", {u"a", u"b"}},
      {u"white-space:pre-line", u"a   \n  b", {u"a", u"b"}},
      {u"white-space:pre", u"a\tb", {u"a       b"}},
      {u"white-space:pre", u"abc\td\te", {u"abc     d       e"}},
      {u"text-transform:capitalize", u"one two-three", {u"One Two-three"}},
      {u"text-transform:uppercase", u"mixed Case", {u"MIXED CASE"}},
  };
  for (const SPACE_CASE& c : cases) {
    ComposerPage p;
    p.Load(u"<p id=p>x</p>", (std::u16string(Reset) + u"p{" + c.style + u"}").c_str());
    // The text is set after parsing, so that it reaches layout as written.
    HTML_TEXT* t = static_cast<HTML_TEXT*>(p.E("p")->branch);
    t->text.Clear().Append(c.text);
    p.cmps.SetOutdated(p.E("p"), CHANGE_LAYOUT | 0x100);
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_EQ(runs.size(), c.runs.size()) << Utf8(c.text);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(ComposerPage::RunText(runs[i]), c.runs[i]) << Utf8(c.text);
  }
}

TEST(TextRuns, WindowsCodesBecomeTheirCharacters) {
  const char16_t from[] = {128, 145, 146, 147, 148, 149, 150, 151, 153, 0};
  const std::u16string want = u"\u20AC\u2018\u2019\u201C\u201D\u25AA\u002D\u2015\u2122";
  ComposerPage p;
  p.Load(u"<p id=p>x</p>", Reset);
  static_cast<HTML_TEXT*>(p.E("p")->branch)->text.Clear().Append(from);
  p.cmps.SetOutdated(p.E("p"), 0x100);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), want);
}

TEST(TextRuns, ALongWordBreaksAfterItsLastFittingHyphenOrSlash) {
  struct CASE {
    const char16_t* word;
    const char16_t* style;
  } cases[] = {{u"alpha-beta-gamma-delta-epsilon", u""},
               {u"path/to/some/very/long/file/name", u""},
               {u"alpha-beta-gamma-delta-epsilon", u"white-space:nowrap"}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<p id=p style='width:150px;" + std::u16string(c.style) + u"'>" + c.word + u"</p>").c_str(), Reset);
    HTML_ELMT* e = p.E("p");
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_FALSE(runs.empty());
    std::u16string word = c.word;
    if (*c.style) {
      ASSERT_EQ(runs.size(), 1u);  // no wrapping: it overflows
      EXPECT_GT(runs[0]->box.right, 150);
      continue;
    }
    // Independently: the longest prefix ending in '-' or '/' that fits.
    size_t best = 0;
    for (size_t k = 1; k <= word.size(); ++k)
      if ((word[k - 1] == '-' || word[k - 1] == '/') && ComposerPage::Width(e, word.substr(0, k)) <= 151) best = k;
    ASSERT_GT(best, 0u);
    EXPECT_EQ(ComposerPage::RunText(runs[0]), word.substr(0, best));
    std::u16string joined;
    for (PLOT* r : runs) joined += ComposerPage::RunText(r);
    EXPECT_EQ(joined, word);
    for (PLOT* r : runs) EXPECT_LE(r->box.right, 151);
  }
}

TEST(TextRuns, AWordWiderThanTheLineOverflowsAndTheTextGoesOn) {
  // Lines of 100 px: a word wider than that stands alone on its line,
  // overflowing, and every word after it is laid out on the lines below,
  // broken as the font measures them.
  struct CASE {
    const char16_t* style;
    const char16_t* text;
    std::vector<std::u16string> words;
  } cases[] = {
      {u"", u"averyveryverylongword and more", {u"averyveryverylongword", u"and", u"more"}},
      {u"", u"short averyveryverylongword anotherverylongword end",
       {u"short", u"averyveryverylongword", u"anotherverylongword", u"end"}},
      {u"white-space:pre-line", u"averyveryverylongword \nand", {u"averyveryverylongword", u"and"}},
      {u"", u"averyveryverylongword   ", {u"averyveryverylongword"}},
  };
  for (const CASE& c : cases) {
    ComposerPage p;
    p.Load(u"<p id=p>x</p>", (std::u16string(Reset) + u"p{width:100px;" + c.style + u"}").c_str());
    HTML_TEXT* t = static_cast<HTML_TEXT*>(p.E("p")->branch);
    t->text.Clear().Append(c.text);
    p.cmps.SetOutdated(p.E("p"), CHANGE_LAYOUT | 0x100);
    ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
    HTML_ELMT* e = p.E("p");
    std::vector<std::u16string> want = GreedyLines(e, e, c.words, 100);
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_EQ(runs.size(), want.size()) << Utf8(c.text);
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(ComposerPage::RunText(runs[i]), want[i]) << Utf8(c.text);
      EXPECT_EQ(runs[i]->box.right, ComposerPage::Width(e, want[i])) << Utf8(c.text);
      EXPECT_EQ(runs[i]->lineTop, int(i) * 20) << Utf8(c.text);  // no empty line between
    }
    EXPECT_EQ(p.P("p")->box.bottom - p.P("p")->box.top, int(want.size()) * 20) << Utf8(c.text);
  }
}

TEST(TextRuns, TheMinimumWidthIsTheWidestWord) {
  // A float in a 1 px container shrinks to its minimum width: the widest
  // piece of its text, wherever that piece stands.
  struct CASE {
    const char16_t* text;
    const char16_t* widest;
  } cases[] = {{u"two words", u"words"},
               {u"a bb ccc", u"ccc"},
               {u"averyveryverylongword and more", u"averyveryverylongword"},
               {u"and more averyveryverylongword", u"averyveryverylongword"}};
  for (const CASE& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:1px'><div id=f style='float:left'>" + std::u16string(c.text) + u"</div></div>").c_str(),
           Reset);
    HTML_ELMT* f = p.E("f");
    AREA box = ComposerPage::DocumentBox(p.P("f"));
    EXPECT_EQ(box.right - box.left, ComposerPage::Width(f, c.widest)) << Utf8(c.text);
    std::vector<PLOT*> runs = p.Runs(f);
    std::u16string joined;
    for (PLOT* r : runs) joined += (joined.empty() ? u"" : u" ") + ComposerPage::RunText(r);
    EXPECT_EQ(joined, c.text);
  }
}

TEST(TextRuns, ARecordLaysOutAtMost1001Lines) {
  ComposerPage p;
  p.Load(u"<pre id=p>x</pre><p id=after>y</p>", Reset);
  std::u16string many;
  for (int i = 0; i < 1500; ++i) many += u"l\n";
  static_cast<HTML_TEXT*>(p.E("p")->branch)->text.Clear().Append(many.c_str());
  p.cmps.SetOutdated(p.E("p"), 0x100);
  ASSERT_EQ(p.cmps.Rebuild(nullptr, 0), 1);
  EXPECT_EQ(p.Runs(p.E("p")).size(), 1001u);
  // Layout goes on after the record, in the passes that follow the horizon.
  EXPECT_TRUE(p.cmps.resumeElement);
  for (int i = 0; i < 10 && p.cmps.resumeElement; ++i) ASSERT_EQ(p.cmps.Rebuild(nullptr, CMPS_RESUME), 1);
  EXPECT_EQ(p.Runs(p.E("after")).size(), 1u);
  EXPECT_EQ(p.Runs(p.E("p")).size(), 1001u);
}

TEST(TextRuns, AnIndentMovesTheFirstLineOnly) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:100px;text-indent:30px'>aaa bbb ccc ddd eee fff</p>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0]->box.left, 30);
  EXPECT_EQ(runs[1]->box.left, 0);
}

// Small capitals: lower-case letters are written upper-case in the second
// font, each change of font ending the run; the line goes on after it.
TEST(TextRuns, SmallCapitalsSwitchFontsWithinALine) {
  ComposerPage p;
  p.Load(u"<p id=p style='font-variant:small-caps'>Hello World</p>", Reset);
  HTML_ELMT* e = p.E("p");
  FREE_FONT* caps = e->format->caps_font->font;
  ASSERT_TRUE(caps);
  ASSERT_NE(caps, e->format->font.font);
  std::vector<PLOT*> runs = p.Runs(e);
  // A space goes on in the font in use.
  const std::u16string texts[] = {u"H", u"ELLO ", u"W", u"ORLD"};
  const unsigned second[] = {0, 1, 0, 1};
  ASSERT_EQ(runs.size(), 4u);
  int x = 0;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ComposerPage::RunText(runs[i]), texts[i]) << i;
    EXPECT_EQ((runs[i]->kindBits & PLOT_FONT_MASK) >> PLOT_FONT_SHIFT, second[i]) << i;
    FREE_FONT* used = second[i] ? caps : e->format->font.font;
    EXPECT_EQ(runs[i]->box.left, x) << i;
    EXPECT_EQ(runs[i]->box.right - runs[i]->box.left, used->Measure(texts[i].data(), int(texts[i].size()), 0)) << i;
    EXPECT_EQ(runs[i]->lineTop, 0) << i;
    x = runs[i]->box.right;
  }
}

// A change of font inside a word is no break opportunity: the word stays
// on its line however narrow the box, in a table caption sized to its
// narrowest content as in a block; after a space it may wrap.
TEST(TextRuns, SmallCapitalsDoNotBreakInsideAWord) {
  const struct {
    const char16_t* page;
    size_t lines;
  } cases[] = {
      {u"<div style='width:1px'><p id=p style='font-variant:small-caps'>Filler\u00A0Text</p></div>", 1},
      {u"<div style='display:table'><div id=p style='display:table-caption;font-variant:small-caps'>"
       u"Filler\u00A0Text</div><div style='display:table-cell'></div></div>",
       1},
      {u"<div style='width:1px'><p id=p style='font-variant:small-caps'>Filler Text</p></div>", 2},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    ComposerPage p;
    p.Load(cases[k].page, Reset);
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_EQ(runs.size(), 4u) << k;
    std::set<int> tops;
    for (PLOT* run : runs) tops.insert(run->lineTop);
    EXPECT_EQ(tops.size(), cases[k].lines) << k;
  }
  // A no-break space stays in the font in use, as a space does.
  ComposerPage p;
  p.Load(u"<p id=p style='font-variant:small-caps'>ab\u00A0Cd</p>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"AB\u00A0");
  EXPECT_EQ(ComposerPage::RunText(runs[1]), u"C");
}

// Italic text keeps (x-height + 1) / 4 px free at the end of a line and
// after each run: a line that fits exactly upright wraps in italics.
TEST(TextRuns, ItalicTextKeepsItsReserve) {
  ComposerPage measure;
  measure.Load(u"<p id=p style='font-style:italic'>aaa bbb</p>", Reset);
  HTML_ELMT* m = measure.E("p");
  int exact = ComposerPage::Width(m, u"aaa bbb");
  int reserve = (m->format->font.font->xHeight + 1) / 4;
  ASSERT_GT(reserve, 1);
  for (const char16_t* slant : {u"italic", u"normal"}) {
    ComposerPage p;
    std::u16string style = u"font-style:" + std::u16string(slant) + u";width:" + U16(exact) + u"px";
    p.Load((u"<p id=p style='" + style + u"'>aaa bbb <span id=s>c</span></p>").c_str(), Reset);
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_GE(runs.size(), 2u);
    bool italic = slant[0] == 'i';
    // Upright, "aaa bbb" fills the line; in italics "bbb" moves down.
    EXPECT_EQ(ComposerPage::RunText(runs[0]), italic ? u"aaa" : u"aaa bbb");
    if (italic) {
      EXPECT_EQ(ComposerPage::RunText(runs[1]), u"bbb ");
      // The next run on that line starts after the reserve.
      ASSERT_EQ(runs.size(), 3u);
      EXPECT_EQ(ComposerPage::DocumentBox(runs[2]).left, ComposerPage::DocumentBox(runs[1]).right + reserve);
    }
  }
}

// An opening mark at the end of a record keeps the next record's first
// word: when that word does not fit after it, the mark goes down with it.
TEST(TextRuns, OpeningMarkKeepsTheNextWord) {
  struct MARK_CASE {
    const char16_t* mark;
    bool moves;
  } cases[] = {{u"(", true}, {u"[", true}, {u"\u00AB", true}, {u"\"", true}, {u"-", false},
               // A letter begins the word the bold text goes on with.
               {u"a", true}};
  for (const MARK_CASE& c : cases) {
    ComposerPage measure;
    measure.Load(u"<p id=p>xx yy</p>", Reset);
    int room = ComposerPage::Width(measure.E("p"), u"xx yy " + std::u16string(c.mark)) + 3;
    ComposerPage p;
    p.Load((u"<p id=p style='width:" + U16(room) + u"px'>xx yy " + c.mark + u"<b>word</b> end</p>").c_str(), Reset);
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_GE(runs.size(), 2u);
    std::u16string first = ComposerPage::RunText(runs[0]), second = ComposerPage::RunText(runs[1]);
    EXPECT_EQ(first, c.moves ? u"xx yy" : u"xx yy " + std::u16string(c.mark)) << int(c.mark[0]);
    // The runs of the bold word lie in its own box: compared in the document.
    if (c.moves) {
      EXPECT_EQ(second, c.mark);
      EXPECT_EQ(ComposerPage::DocumentBox(runs[1]).top, ComposerPage::DocumentBox(runs[2]).top);
      EXPECT_EQ(ComposerPage::DocumentBox(runs[1]).left, 0);
    } else {
      EXPECT_EQ(second, u"word");
      EXPECT_EQ(ComposerPage::DocumentBox(runs[1]).left, 0);
    }
    EXPECT_GT(ComposerPage::DocumentBox(runs[1]).top, ComposerPage::DocumentBox(runs[0]).top);
  }
}

// The next word an opening mark waits for is on the same line only: a
// block, a break or its own block's end comes first, and a table whose
// footer the pass moves behind its body shows no other word the next pass.
TEST(TextRuns, AnOpeningMarkBeforeTheLinesEndStaysOnItsLine) {
  const char16_t* sheet = u"body{margin:0} table{display:table} tbody{display:table-row-group}"
                          u"tfoot{display:table-footer-group} tr{display:table-row} td{display:table-cell}";
  const char16_t* tails[] = {
      u"</div><div>word</div>",
      u"<div>word</div></div>",
      u"<br>word</div>",
      u"<span style='display:inline-block'>word</span></div>",
      u"</div>word",
      u"<table><tfoot><tr><td>F</tfoot><tbody><tr><td>word</tbody></table></div>",
  };
  for (const char16_t* tail : tails)
    for (bool styleFirst : {true, false}) {
      ComposerPage measure;
      measure.Load(u"<p id=p>xx yy</p>", sheet);
      // Room for the mark and an F, not for a longer word.
      int room = ComposerPage::Width(measure.E("p"), u"xx yy (F") + 3;
      ASSERT_LT(room, ComposerPage::Width(measure.E("p"), u"xx yy (word"));
      ComposerPage p;
      p.styleFirst = styleFirst;
      p.Load((u"<div id=d style='width:" + U16(room) + u"px'>xx yy (" + tail).c_str(), sheet);
      HTML_NODE* text = p.E("d")->branch;
      ASSERT_TRUE(text && text->IsRecord());
      PLOT* run = FirstPlot(text, p.cmps.shownSet);
      ASSERT_TRUE(run);
      EXPECT_EQ(ComposerPage::RunText(run), u"xx yy (") << Utf8(tail) << " styled first " << styleFirst;
      EXPECT_FALSE(run->NextPlot() && run->NextPlot()->IsValid()) << Utf8(tail);
      auto first = p.Snapshot();
      for (int again = 0; again < 2; ++again) {
        p.LayOutAgain();
        EXPECT_EQ(p.Snapshot(), first) << Utf8(tail) << " styled first " << styleFirst << " pass " << again;
      }
    }
}

}  // namespace

// Pieces of one line in separate runs land where the line measured whole
// puts them: the pen keeps its part of a pixel from one run to the next,
// through in-line boxes too, so no run drifts by a rounded pixel.
TEST(TextRuns, PiecesOfALineEndWhereTheWholeLineEnds) {
  const char16_t* pieces[] = {
      u"<p id=p>Fil<span>ler t</span>ext and mo<b>re filler</b> text</p>",
      u"<p id=p><span>Filler text</span> <span>Filler text</span> <span>Filler text</span></p>",
      u"<p id=p>a<span>b<span>c</span>d</span>e<span></span>f<span>ghijklmn</span>opq rst</p>",
  };
  for (const char16_t* html : pieces) {
    ComposerPage p;
    p.Load(html, u"body{margin:0} b{font-weight:normal}");
    HTML_ELMT* e = p.E("p");
    std::vector<PLOT*> runs = p.Runs(e);
    ASSERT_GT(runs.size(), 2u);
    std::u16string whole;
    for (PLOT* r : runs) {
      AREA at = ComposerPage::DocumentBox(r);
      FREE_FONT* font = e->format->font.font;
      // The run's glyphs start at the whole line's pen before it, unrounded.
      long before = font->MeasureFine(whole.data(), int(whole.size()), 0);
      EXPECT_EQ(long(at.left) * 64 + r->fineX, before) << "after " << whole.size() << " characters";
      whole += ComposerPage::RunText(r);
      EXPECT_EQ(at.right, ComposerPage::Width(e, whole)) << whole.size() << " characters";
    }
  }
}

// The white space ending a line goes also when the line ends inside in-line
// boxes: the boxes and their last run end at the last word; between words
// the space stays.
TEST(TextRuns, TheSpaceEndingALineLeavesTheInlineBoxesThatEndIt) {
  struct TRIM_CASE {
    const char16_t* html;
    const char* id;
    const char16_t* shown;  // the text the box's width takes
  };
  const TRIM_CASE cases[] = {
      {u"<div><span id=s>word </span></div>", "s", u"word"},
      {u"<div><span id=o>a <span id=s>word </span> </span></div>", "o", u"a word"},
      {u"<div><span id=o>a <span id=s>word </span> </span></div>", "s", u"word"},
      {u"<div><span id=s>word </span>next</div>", "s", u"word "},
      {u"<div style='width:60px'><span id=s>word </span>nextword</div>", "s", u"word"},
  };
  for (const TRIM_CASE& c : cases) {
    ComposerPage p;
    p.Load(c.html, Reset);
    HTML_ELMT* e = p.E(c.id);
    PLOT* box = p.P(c.id);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->box.right - box->box.left, ComposerPage::Width(e, c.shown)) << c.id << " of case " << (&c - cases);
  }
}

// White space collapses across the edges of in-line elements: a space that
// ends an element's text drops the spaces after the element, and a kept
// (pre) space drops none of the collapsible ones after it.
TEST(TextRuns, WhiteSpaceCollapsesAcrossInlineElements) {
  struct EDGE_CASE {
    const char16_t* html;
    const char16_t* shown;  // the line's text as it is set
  };
  const char16_t* pre = u"<span style='white-space:pre'> </span>";
  const std::u16string mixed = u"[<span> </span>" + std::u16string(pre) + u"<span> </span>" + pre + u"<span> </span>]";
  const EDGE_CASE cases[] = {
      {u"X<span> </span> X", u"X X"},
      {u"X<span><span> </span></span> <span> </span>X", u"X X"},
      {u"X<span><span><b> </b><i> </i></span> </span>X", u"X X"},
      {u"X <span> <span> </span></span>X", u"X X"},
      {mixed.c_str(), u"[     ]"},
      {u"[<span style='white-space:pre'>  </span> ]", u"[   ]"},
  };
  for (const EDGE_CASE& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=d>" + std::u16string(c.html) + u"</div>").c_str(), Reset);
    std::vector<PLOT*> runs = p.Runs(p.E("d"));
    ASSERT_FALSE(runs.empty());
    AREA last = ComposerPage::DocumentBox(runs.back());
    int want = ComposerPage::Width(p.E("d"), c.shown);
    EXPECT_NEAR(last.right, want, 1) << Utf8(c.html);
    // One line: every run on the first.
    for (PLOT* r : runs) EXPECT_EQ(ComposerPage::DocumentBox(r).top, ComposerPage::DocumentBox(runs[0]).top);
  }
}

// The leading (line height less the font's ascent and descent) goes half
// above the text and half below it, the odd pixel below; a negative one
// likewise pulls the text out of the line.
TEST(TextRuns, HalfTheLeadingGoesAboveTheText) {
  for (int height : {40, 41, 23, 10}) {
    ComposerPage p;
    p.Load(u"<p id=p>Line<br>Next</p>",
           (std::u16string(Reset) + u"p{font-size:20px;line-height:" + U16(height) + u"px}").c_str());
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_EQ(runs.size(), 2u);
    FREE_FONT* font = p.E("p")->format->font.font;
    int leading = height - font->ascent - font->descent;
    int above = leading >= 0 ? leading / 2 : -((1 - leading) / 2);
    EXPECT_EQ(runs[0]->box.top, above) << height;
    EXPECT_EQ(runs[1]->box.top, height + above) << height;
    PLOT* box = p.P("p");
    EXPECT_EQ(box->box.bottom - box->box.top, 2 * height) << height;
  }
}

// An empty in-line element with edges stands on its line as a line of its
// own font would: the line keeps its height, the paddings and borders reach
// above and below it. Without edges it gives no line at all.
TEST(TextRuns, AnEmptyInlineElementWithEdgesTakesALineOfItsFont) {
  ComposerPage p;
  p.Load(u"<div id=d><span id=s></span></div><div id=e><span></span></div>",
         (std::u16string(Reset) + u"div{font-size:20px;line-height:30px} #s{padding:40px 0;border:5px solid;margin:0 10px}")
             .c_str());
  HTML_ELMT* s = p.E("s");
  FREE_FONT* font = s->format->font.font;
  ASSERT_TRUE(font);
  PLOT* d = p.P("d");
  EXPECT_EQ(d->box.bottom - d->box.top, 30);
  AREA border = ComposerPage::BorderBox(p.P("s"));
  int leading = 30 - font->ascent - font->descent;
  EXPECT_EQ(border.top, leading / 2 - 45);
  EXPECT_EQ(border.bottom - border.top, font->ascent + font->descent + 90);
  EXPECT_EQ(border.right - border.left, 10);
  PLOT* e = p.P("e");
  EXPECT_EQ(e->box.bottom - e->box.top, 0);
}

// A line whose text all lies in in-line elements still stands on the
// block's own line height and font, as a line of the block's text would.
TEST(TextRuns, ALineOfInlineElementsKeepsTheBlocksLineHeight) {
  for (const char16_t* inner : {u"<span>X</span>", u"<span><b>X</b></span> <i>Y</i>"}) {
    ComposerPage p;
    p.Load((u"<div id=d>" + std::u16string(inner) + u"</div><div id=e>X</div>").c_str(),
           (std::u16string(Reset) + u"div{font-size:10px;line-height:40px} span,b,i{font-size:30px;line-height:10px}")
               .c_str());
    PLOT* d = p.P("d");
    PLOT* e = p.P("e");
    EXPECT_EQ(e->box.bottom - e->box.top, 40);
    EXPECT_EQ(d->box.bottom - d->box.top, 40) << Utf8(inner);
  }
}

namespace {

// A percentage vertical-align is of the element's own line height: raised
// by 100% it stands where the same length in pixels puts it.
TEST(TextRuns, APercentageVerticalAlignIsOfTheLineHeight) {
  int tops[2] = {0, 0};
  const char16_t* aligns[2] = {u"+100%", u"20px"};
  for (int i = 0; i < 2; ++i) {
    ComposerPage p;
    p.Load(u"<div id=d><span id=s>X</span>X</div>",
           (std::u16string(Reset) + u"div{font-size:16px;line-height:20px} #s{vertical-align:" + aligns[i] + u"}")
               .c_str());
    std::vector<PLOT*> runs = p.Runs(p.E("d"));
    ASSERT_EQ(runs.size(), 2u);
    tops[i] = ComposerPage::DocumentBox(runs[0]).top;
    // Raised by a whole line, the span's text ends a line above the rest.
    EXPECT_EQ(ComposerPage::DocumentBox(runs[1]).top - tops[i], 20) << Utf8(aligns[i]);
  }
  EXPECT_EQ(tops[0], tops[1]);
}

// A middle-aligned box centres on the baseline raised by half the block
// font's x-height, which is read here from the font's unscaled outline. The box
// stands high enough to set the line's ascent and descent.
TEST(TextRuns, AMiddleAlignedBoxCentresOnHalfTheXHeight) {
  for (int size : {20, 40, 64}) {
    ComposerPage p;
    p.Load(u"<div id=d>x<span id=s></span>x</div>",
           (std::u16string(Reset) + u"div{font-size:" + U16(size) + u"px;line-height:1px}" +
            u"#s{display:inline-block;width:10px;height:" + U16(3 * size) + u"px;vertical-align:middle}")
               .c_str());
    FREE_FONT* font = p.E("d")->format->font.font;
    ASSERT_TRUE(font && font->face && font->face->face);
    FT_Face face = font->face->face;
    ASSERT_EQ(FT_Load_Char(face, 'x', FT_LOAD_NO_SCALE), 0);
    const double xHeight = double(face->glyph->metrics.horiBearingY) * font->pixelsPerEm / face->units_per_EM;
    ASSERT_GT(xHeight, size / 3.0);
    std::vector<PLOT*> runs = p.Runs(p.E("d"));
    ASSERT_EQ(runs.size(), 2u);
    const int baseline = ComposerPage::DocumentBox(runs[0]).top + font->ascent;
    AREA box = ComposerPage::DocumentBox(p.P("s"));
    const double centre = (box.top + box.bottom) / 2.0;
    EXPECT_NEAR(baseline - centre, xHeight / 2, 1.0) << size << "px";
  }
}

TEST(TextRuns, ALineFeedOpeningAnInlineBoxInPreTextMakesAWholeEmptyLine) {
  // Kept line feeds each end a line of the full line height, also the one
  // that opens an in-line box (its own text or its generated content) before
  // anything else stands in the line.
  struct CASE {
    const char* name;
    const char16_t* html;
    int lines;  // the empty lines above "abc"
  } cases[] = {
      {"in a span", u"<div id=d><span>\nabc</span></div>", 1},
      {"in a span after an empty one", u"<div id=d><span></span><span>\nabc</span></div>", 1},
      {"after one of the block's own", u"<div id=d>\n<span>\nabc</span></div>", 2},
      {"in generated content", u"<div id=d><span class=g></span></div>", 1},
      {"after a word", u"<div id=d>x<span>\nabc</span></div>", 1},
  };
  for (const CASE& c : cases) {
    ComposerPage line, p;
    line.Load(u"<div id=d>x</div>", u"body{margin:0} div{white-space:pre}");
    p.Load(c.html, u"body{margin:0} div{white-space:pre} .g:before{content:'\\A abc'}");
    const int height = line.P("d")->box.bottom - line.P("d")->box.top;
    ASSERT_GT(height, 10);
    PLOT* abc = nullptr;
    for (PLOT* r : p.Runs(p.E("d")))
      if (r->text && r->text->count == 3) abc = r;
    ASSERT_TRUE(abc) << c.name;
    EXPECT_EQ(ComposerPage::DocumentBox(abc).top, c.lines * height) << c.name;
    EXPECT_EQ(p.P("d")->box.bottom - p.P("d")->box.top, (c.lines + 1) * height) << c.name;
  }
}

TEST(TextRuns, AnEmptyFirstLineKeepsTheBaselineOfItsStrut) {
  // A block whose first line holds only a forced break has its first
  // baseline in that line, where a line of text would have it.
  const char16_t* sheet = u"body{margin:0} div{white-space:pre}";
  ComposerPage text;
  text.Load(u"<div id=d>x</div>", sheet);
  const int baseline = text.P("d")->firstBaseline;
  ASSERT_GT(baseline, 5);
  for (const char16_t* html : {u"<div id=d>\nx</div>", u"<div id=d><span>\nx</span></div>", u"<div id=d>\n\nx</div>"}) {
    ComposerPage p;
    p.Load(html, sheet);
    EXPECT_EQ(p.P("d")->firstBaseline, baseline) << Utf8(html);
  }
}

}  // namespace

// An in-line box broken over lines ends only its last line with its right
// margin, border and padding: its other lines fill the line to the block's
// end, and its last word goes down when it fits only without them.
TEST(TextRuns, AnInlineBoxsRightEdgeEndsOnlyItsLastLine) {
  struct EDGE_CASE {
    const char16_t* edge;  // the span's right margin, border or padding
    const char16_t* last;  // the span's last word
    int slack;             // the block's width beyond "aaa bbb ccc"
    std::vector<std::u16string> lines;  // the runs' text, line by line
  };
  const EDGE_CASE cases[] = {
      {u"padding-right:30px", u" ddd", 0, {u"aaa |bbb ccc", u"ddd| eee"}},
      {u"margin-right:30px", u" ddd", 0, {u"aaa |bbb ccc", u"ddd| eee"}},
      {u"border-right:30px solid", u" ddd", 0, {u"aaa |bbb ccc", u"ddd| eee"}},
      {u"padding-right:30px", u"", 10, {u"aaa |bbb", u"ccc| eee"}},
      {u"margin-right:30px", u"", 40, {u"aaa |bbb ccc", u"eee"}},
  };
  for (const EDGE_CASE& c : cases) {
    int width = 0;
    {
      ComposerPage measure;
      measure.Load(u"<div id=d>x</div>", Reset);
      width = ComposerPage::Width(measure.E("d"), u"aaa bbb ccc") + c.slack;
    }
    ComposerPage p;
    p.Load((u"<div id=d style='width:" + U16(width) + u"px'>aaa <span id=s style='" + c.edge + u"'>bbb ccc" +
            c.last + u"</span> eee</div>")
               .c_str(),
           Reset);
    const std::string what = Utf8(c.edge) + " slack " + std::to_string(c.slack);
    HTML_ELMT* d = p.E("d");
    std::vector<std::u16string> lines;
    std::vector<AREA> boxes;
    int lineTop = -1;
    for (PLOT* r : p.Runs(d)) {
      AREA a = ComposerPage::DocumentBox(r);
      if (a.top != lineTop) {
        lines.emplace_back();
        lineTop = a.top;
      } else {
        lines.back() += u"|";
      }
      lines.back() += ComposerPage::RunText(r);
      boxes.push_back(a);
    }
    EXPECT_EQ(lines, c.lines) << what;
    // No line reaches beyond the block; the span's right edge lies between
    // its last word and the text after it.
    AREA block = ComposerPage::DocumentBox(p.P("d"));
    for (const AREA& a : boxes) EXPECT_LE(a.right, block.left + width + 1) << what;
    ASSERT_GE(boxes.size(), 2u) << what;
    const AREA& after = boxes.back();
    const AREA& before = boxes[boxes.size() - 2];
    if (after.top == before.top) {
      EXPECT_NEAR(after.left, before.right + 30, 1) << what;
    }
  }
}

// A word in an in-line box that does not fit after the text before the box
// goes to the next line, as it would outside the box; it overflows only a
// line it starts.
TEST(TextRuns, AWordInAnInlineBoxMovesDownAfterTextBeforeIt) {
  const char16_t* edges[] = {u"margin-bottom:25px", u"border-top:1px solid", u"padding-bottom:4px"};
  for (const char16_t* edge : edges) {
    int width = 0;
    {
      ComposerPage measure;
      measure.Load(u"<div id=d>x</div>", Reset);
      width = ComposerPage::Width(measure.E("d"), u"aaa bbb ccc") - 4;
    }
    ComposerPage p;
    p.Load((u"<div id=d style='width:" + U16(width) + u"px'>aaa bbb <span style='" + edge +
            u"'>ccc ddd</span> eee <span style='" + edge + u"'>fffffffffffffffffffff</span></div>")
               .c_str(),
           Reset);
    std::vector<std::u16string> lines = LineTexts(p, p.E("d"));
    const std::vector<std::u16string> want = {u"aaa bbb ", u"ccc ddd", u"eee ", u"fffffffffffffffffffff"};
    EXPECT_EQ(lines, want) << Utf8(edge);
  }
}

// A line break inside an in-line box ends the line of the block around it:
// the next line starts at the block's left edge, also when the break is the
// first thing in the box.
TEST(TextRuns, ABreakInAnInlineBoxStartsTheNextLineAtTheBlocksEdge) {
  const char16_t* boxes[] = {u"<span id=s><br>bbb</span>", u"<span id=s>ccc<br>bbb</span>",
                             u"<span id=s style='padding-left:7px'><br>bbb</span>"};
  for (const char16_t* box : boxes) {
    ComposerPage p;
    p.Load((u"<div id=d>aaa " + std::u16string(box) + u"</div>").c_str(), Reset);
    std::vector<PLOT*> runs = p.Runs(p.E("d"));
    ASSERT_FALSE(runs.empty()) << Utf8(box);
    PLOT* last = runs.back();
    EXPECT_EQ(ComposerPage::RunText(last), u"bbb") << Utf8(box);
    AREA a = ComposerPage::DocumentBox(last);
    EXPECT_EQ(a.left, 0) << Utf8(box);
    EXPECT_GE(a.top, 20) << Utf8(box);
  }
}

// A line breaks only where the text allows it, wherever elements part the
// text: a word that goes on in the next element is one word, a kept space
// starts no line, a hyphen ends a word piece, and no-wrap text after a
// space goes down whole when it does not fit.
TEST(TextRuns, LinesBreakOnlyAtOpportunitiesAcrossElements) {
  struct BREAK_CASE {
    const char16_t* html;       // the block's content
    const char16_t* widthOf;    // the block is as wide as this text, plus 2 px
    std::vector<std::u16string> lines;  // each line's runs, trailing spaces dropped
  };
  const BREAK_CASE cases[] = {
      {u"aaa<span>bbb</span>ccc", u"aaa", {u"aaabbbccc"}},
      {u"xx aaa<b>bbb</b> cc", u"xx aaa", {u"xx", u"aaabbb", u"cc"}},
      {u"xx<b>aaa</b>bbb cc", u"xx aaa", {u"xxaaabbb", u"cc"}},
      {u"xxxxx<span style='white-space:pre'> yy</span>", u"xxxxx", {u"xxxxx yy"}},
      {u"aaa-<b>bbb</b>", u"aaa-bb", {u"aaa-", u"bbb"}},
      {u"<span style='white-space:normal'>aaa </span>bbb ccc", u"aaa bbb", {u"aaa", u"bbb ccc"}},
  };
  for (const BREAK_CASE& c : cases) {
    int width = 0;
    {
      ComposerPage measure;
      measure.Load(u"<div id=d>x</div>", Reset);
      width = ComposerPage::Width(measure.E("d"), c.widthOf) + 2;
    }
    const bool pre = std::u16string(c.html).find(u"white-space:normal") != std::u16string::npos;
    ComposerPage p;
    p.Load((u"<div id=d style='width:" + U16(width) + u"px" + (pre ? u";white-space:pre" : u"") + u"'>" + c.html +
            u"</div>")
               .c_str(),
           Reset);
    std::vector<std::u16string> lines = LineTexts(p, p.E("d"));
    for (std::u16string& l : lines)
      while (!l.empty() && l.back() == u' ') l.pop_back();
    EXPECT_EQ(lines, c.lines) << Utf8(c.html);
  }
}

// Lines that end inside an in-line box are measured apart: its first line
// goes on the line it opens in, its last line on the line after it, so a
// shrinking box is as wide as its widest whole line (measured in one piece
// here in the text's font), in the widest room and in the narrowest.
TEST(TextRuns, AShrinkingBoxMeasuresTheLinesOfAnInLineBoxApart) {
  struct CASE {
    const char16_t* content;
    std::vector<std::u16string> lines;
    int extra;  // px beside the widest line
    bool narrowToo = true;  // the lines do not wrap: the narrowest room gives them too
  } cases[] = {
      {u"<pre id=t>aaaa<span>bb\nc\nd</span>ee</pre>", {u"aaaabb", u"c", u"dee"}, 0},
      {u"<pre id=t>a<span>b\ncccccccc\nd</span>e</pre>", {u"ab", u"cccccccc", u"de"}, 0},
      {u"<pre id=t>a<span>b\nc\nddd</span>eeeeee</pre>", {u"ab", u"c", u"dddeeeeee"}, 0},
      {u"<pre id=t>a<u>b<span>c\nd</span>e\nf</u>g</pre>", {u"abc", u"de", u"fg"}, 0},
      {u"<div id=t>aaaa<span>bb<br>c</span>ee</div>", {u"aaaabb", u"cee"}, 0, false},
      {u"<pre id=t>aaaa<span style='padding-left:30px'>b\nc</span>d</pre>", {u"aaaab"}, 30},
      {u"<pre id=t>a<span style='padding-right:30px'>b\ncccc</span>d</pre>", {u"ccccd"}, 30},
  };
  for (const char* room : {"800px", "1px"}) {
    for (const CASE& c : cases) {
      if (!c.narrowToo && room[0] == '1') continue;
      ComposerPage p;
      std::u16string html = u"<div style='width:" + std::u16string(room, room + std::strlen(room)) +
                            u"'><div id=f style='float:left'>" + c.content + u"</div></div>";
      p.Load(html.c_str(), u"body{margin:0} pre{margin:0;white-space:pre}");
      int widest = 0;
      for (const std::u16string& l : c.lines) widest = std::max(widest, ComposerPage::Width(p.E("t"), l));
      AREA box = ComposerPage::DocumentBox(p.P("f"));
      EXPECT_EQ(box.right - box.left, widest + c.extra) << Utf8(c.content) << " in " << room;
    }
  }
}

// A float's narrowest width keeps a word whole across the elements that
// part it.
TEST(TextRuns, TheMinimumWidthKeepsAWordWholeAcrossElements) {
  ComposerPage p;
  p.Load(u"<div style='width:10px'><div id=f style='float:left'>eee<span>fff</span> ggg<span>hhh</span>i</div></div>", Reset);
  HTML_ELMT* f = p.E("f");
  AREA box = ComposerPage::DocumentBox(p.P("f"));
  EXPECT_EQ(box.right - box.left, ComposerPage::Width(f, u"ggghhhi"));
}

// Text whose glyphs a fallback face draws, the font lacking them, stands in
// its line on that face's ascent and descent: an in-line box of it lies as
// one in that face's own font would; a run mixing the two faces takes the
// larger ascent and descent; text the font draws itself keeps the font's.
TEST(TextRuns, TextDrawnByAFallbackFaceStandsOnThatFacesMetrics) {
  const std::u16string sheet =
      std::u16string(Reset) + u"div{font-size:16px;line-height:20px} span{font-size:40px;line-height:48px}";
  ComposerPage borrowed, own;
  borrowed.Load(u"<div id=d>x<span id=s style='font-family:Lato'>\u65E5\u672C</span>x</div>"
                u"<div id=e><span id=m style='font-family:Lato'>Ab\u65E5\u672C</span> <span id=l "
                u"style='font-family:Lato'>Ab</span></div>",
                sheet.c_str());
  own.Load(u"<div id=d>x<span id=s style='font-family:hanazono'>\u65E5\u672C</span>x</div>", sheet.c_str());
  FREE_FONT* lato = borrowed.E("s")->format->font.font;
  FREE_FONT* hanazono = own.E("s")->format->font.font;
  ASSERT_TRUE(lato && hanazono);
  ASSERT_NE(lato->face, hanazono->face);
  // The two faces differ where it shows.
  ASSERT_TRUE(lato->ascent != hanazono->ascent || lato->descent != hanazono->descent);

  std::vector<PLOT*> runs = borrowed.Runs(borrowed.E("s")), ownRuns = own.Runs(own.E("s"));
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(ownRuns.size(), 1u);
  EXPECT_EQ(runs[0]->ascent, hanazono->ascent);
  EXPECT_EQ(runs[0]->descent, hanazono->descent);
  for (const char* id : {"d", "s"}) {
    AREA a = ComposerPage::DocumentBox(borrowed.P(id)), b = ComposerPage::DocumentBox(own.P(id));
    EXPECT_EQ(a.top, b.top) << id;
    EXPECT_EQ(a.bottom, b.bottom) << id;
  }
  EXPECT_EQ(ComposerPage::DocumentBox(runs[0]).top, ComposerPage::DocumentBox(ownRuns[0]).top);

  std::vector<PLOT*> mixed = borrowed.Runs(borrowed.E("m")), latin = borrowed.Runs(borrowed.E("l"));
  ASSERT_EQ(mixed.size(), 1u);
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(mixed[0]->ascent, std::max(lato->ascent, hanazono->ascent));
  EXPECT_EQ(mixed[0]->descent, std::max(lato->descent, hanazono->descent));
  EXPECT_EQ(latin[0]->ascent, lato->ascent);
  EXPECT_EQ(latin[0]->descent, lato->descent);
  // Both stand on one baseline.
  EXPECT_EQ(ComposerPage::DocumentBox(mixed[0]).top + mixed[0]->ascent,
            ComposerPage::DocumentBox(latin[0]).top + latin[0]->ascent);
}

// A top- or bottom-aligned box inside an in-line box stands at the top or
// the bottom of its block's line, not of the in-line box, which aligns on
// the rest of its content: the line lies as with the box beside the in-line
// box instead of inside it.
TEST(TextRuns, TopAndBottomBoxesInAnInlineBoxAlignWithTheBlocksLine) {
  struct NEST_CASE {
    const char16_t* outer;
    const char16_t* inner;
  };
  const NEST_CASE cases[] = {{u"bottom", u"top"},  {u"top", u"bottom"},   {u"baseline", u"top"},
                             {u"baseline", u"bottom"}, {u"8px", u"top"}, {u"bottom", u"bottom"}};
  for (const NEST_CASE& c : cases) {
    const std::u16string sheet = std::u16string(Reset) +
                                 u"div{font-size:20px;line-height:20px} .o{vertical-align:" + c.outer +
                                 u"} #i{display:inline-block;width:10px;height:100px;vertical-align:" + c.inner + u"}";
    ComposerPage nested, beside;
    nested.Load(u"<div id=d>x<span id=o class=o>y<span id=i></span>z</span>x</div>", sheet.c_str());
    beside.Load(u"<div id=d>x<span id=o class=o>y</span><span id=i></span><span class=o>z</span>x</div>",
                sheet.c_str());
    const std::string at = Utf8(c.outer) + " around " + Utf8(c.inner);
    AREA d = ComposerPage::DocumentBox(nested.P("d"));
    EXPECT_EQ(d.bottom - d.top, ComposerPage::DocumentBox(beside.P("d")).bottom -
                                    ComposerPage::DocumentBox(beside.P("d")).top) << at;
    AREA i = ComposerPage::BorderBox(nested.P("i")), j = ComposerPage::BorderBox(beside.P("i"));
    EXPECT_EQ(i.top, j.top) << at;
    EXPECT_EQ(i.top - d.top, c.inner[0] == u't' ? 0 : d.bottom - d.top - 100) << at;
    // The in-line box's text stands where the same text beside the box does.
    std::vector<PLOT*> a = nested.Runs(nested.E("d")), b = beside.Runs(beside.E("d"));
    ASSERT_EQ(a.size(), b.size()) << at;
    for (size_t k = 0; k < a.size(); ++k)
      EXPECT_EQ(ComposerPage::DocumentBox(a[k]).top, ComposerPage::DocumentBox(b[k]).top) << at << " run " << k;
  }
}

// Word spacing is written as more spaces, as many as come nearest to the
// spacing asked for, whatever the font's x-height; lines break where that
// width puts the words.
TEST(TextRuns, WordSpacingWritesTheSpacesNearestToIt) {
  const std::u16string font = std::u16string(Reset) + u"div{font-family:'DejaVu Mono';font-size:20px;";
  struct SPACING_CASE {
    int spacing, spaces;
  };
  // The space of that font is 12 px wide and a little: 7 px round up to one
  // more, 5 px to none.
  const SPACING_CASE cases[] = {{0, 1}, {12, 2}, {36, 4}, {5, 1}, {7, 2}, {-20, 1}, {95, 9}};
  for (const SPACING_CASE& c : cases) {
    ComposerPage p;
    p.Load(u"<div id=d>a b</div>", (font + u"word-spacing:" + U16(c.spacing) + u"px}").c_str());
    ASSERT_EQ(ComposerPage::Width(p.E("d"), u" "), 12);
    std::vector<std::u16string> lines = LineTexts(p, p.E("d"));
    ASSERT_EQ(lines.size(), 1u) << c.spacing;
    EXPECT_EQ(lines[0], u"a" + std::u16string(size_t(c.spaces), u' ') + u"b") << c.spacing;
  }
  // Three spaces between words of one character: two words take 60 px.
  ComposerPage p;
  p.Load(u"<div id=d>1 2 3 4 5</div>", (font + u"word-spacing:24px;width:61px}").c_str());
  EXPECT_EQ(LineTexts(p, p.E("d")), (std::vector<std::u16string>{u"1   2", u"3   4", u"5"}));
}
// A line feed ending an in-line element's text ends the line; the empty
// piece of the element after it, without edges of its own, makes no line,
// as the same text directly in the block makes none.
TEST(TextRuns, ALineFeedEndingAnInlineElementMakesNoEmptyLine) {
  const struct {
    const char16_t* html;
    int lines;
  } cases[] = {
      {u"<div id=d>xy<span>\n</span></div>", 1},
      {u"<div id=d><span>xy\n</span></div>", 1},
      {u"<div id=d><span><span>xy\n</span></span></div>", 1},
      {u"<div id=d><span>xy\n\n</span></div>", 2},
      {u"<div id=d class=g></div>", 2},
      {u"<div id=d class=b>z</div>", 3},
      // Edges of its own keep the last piece a line.
      {u"<div id=d>xy<span style='padding-bottom:3px'>\n</span></div>", 2},
  };
  const char16_t* sheet =
      u"body{margin:0} div{white-space:pre;line-height:20px} .g:after{content:'xy\\A' '\\A'}"
      u" .b:before{content:'xy\\A\\A'}";
  ComposerPage line;
  line.Load(u"<div id=d>x</div>", sheet);
  const int height = line.P("d")->box.bottom - line.P("d")->box.top;
  ASSERT_EQ(height, 20);
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load(c.html, sheet);
    EXPECT_EQ(p.P("d")->box.bottom - p.P("d")->box.top, c.lines * height) << Utf8(c.html);
  }
}
