// First letters and first lines: the text at a block's start laid out in
// the ::first-letter and ::first-line styles, in-line elements around it
// keeping theirs; floated first letters narrowing the lines beside them.
#include "ComposerKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

HTML_ELMT* Letter(HTML_ELMT* block) { return HTML_CMPS::FindLinePart(block, HTML_TAG_FIRST_LETTER); }
HTML_ELMT* Line(HTML_ELMT* block) { return HTML_CMPS::FindLinePart(block, HTML_TAG_FIRST_LINE); }

std::u16string Sheet(const char16_t* rules) { return std::u16string(Reset) + rules; }

TEST(LineParts, AFirstLetterIsABoxOfItsOwnStyleAheadOfTheText) {
  ComposerPage p;
  p.Load(u"<p id=p>Hello world</p>", Sheet(u"p::first-letter{font-size:32px}").c_str());
  HTML_ELMT* x = Letter(p.E("p"));
  ASSERT_TRUE(x);
  PLOT* box = p.cmps.ShownPlot(x);
  ASSERT_TRUE(box);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 2u);
  // The letter in the pseudo-element's 32 px font, in its box.
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"H");
  EXPECT_EQ(runs[0]->container, box);
  EXPECT_EQ(runs[0]->box.right - runs[0]->box.left, ComposerPage::Width(x, u"H"));
  EXPECT_GT(ComposerPage::Width(x, u"H"), ComposerPage::Width(p.E("p"), u"H"));
  AREA letter = ComposerPage::DocumentBox(box);
  EXPECT_EQ(letter.left, 0);
  EXPECT_EQ(letter.right, ComposerPage::Width(x, u"H"));
  // The rest follows it on the same line, in the paragraph's font.
  EXPECT_EQ(ComposerPage::RunText(runs[1]), u"ello world");
  AREA rest = ComposerPage::DocumentBox(runs[1]);
  EXPECT_EQ(rest.left, letter.right);
  EXPECT_EQ(rest.right - rest.left, ComposerPage::Width(p.E("p"), u"ello world"));
  // Both sit on one baseline: the taller letter deepens the line.
  EXPECT_EQ(letter.top + box->ascent, rest.top + runs[1]->ascent);
  EXPECT_GT(p.P("p")->box.bottom - p.P("p")->box.top, 20);
}

TEST(LineParts, AFirstLetterTakesTheMarksBeforeItsLetter) {
  struct CASE {
    const char16_t* text;
    const char16_t* letter;
  };
  const CASE cases[] = {{u"\u201CQuoted\u201D", u"\u201CQ"}, {u"(1) item", u"(1"}, {u"  spaced", u"s"}};
  for (const CASE& c : cases) {
    ComposerPage p;
    p.Load(u"<p id=p>x</p>", Sheet(u"p::first-letter{font-size:30px}").c_str());
    static_cast<HTML_TEXT*>(p.E("p")->branch->peer)->text.Clear().Append(c.text);
    p.LayOutAgain();
    std::vector<PLOT*> runs = p.Runs(p.E("p"));
    ASSERT_GE(runs.size(), 1u);
    EXPECT_EQ(ComposerPage::RunText(runs[0]), c.letter) << Utf8(c.text);
    EXPECT_EQ(runs[0]->container, p.cmps.ShownPlot(Letter(p.E("p"))));
  }
}

// A container's first line or first letter restyles its text but is no
// child box: the paragraphs that open and close it keep no margin there.
TEST(LineParts, AParentsFirstLineLeavesItsParagraphsFirstAndLast) {
  for (const char16_t* rules : {u"", u"div::first-line{color:green}", u"div::first-letter{color:green}",
                                u"div::first-line{color:green} div::first-letter{font-size:20px}"}) {
    ComposerPage p;
    p.configure = true;
    p.Load(u"<div id=d><p id=a>One</p><p id=b>Two</p></div>", Sheet(rules).c_str());
    const ELMT_FRMT &a = *p.E("a")->format, &b = *p.E("b")->format;
    EXPECT_EQ(a.margin[1], 0) << Utf8(rules);
    EXPECT_EQ(a.margin[3], 16) << Utf8(rules);
    EXPECT_EQ(b.margin[1], 16) << Utf8(rules);
    EXPECT_EQ(b.margin[3], 0) << Utf8(rules);
    AREA first = ComposerPage::BorderBox(p.P("a")), last = ComposerPage::BorderBox(p.P("b"));
    EXPECT_EQ(first.top, 0) << Utf8(rules);
    EXPECT_EQ(last.top - first.bottom, 16) << Utf8(rules);
    EXPECT_EQ(ComposerPage::BorderBox(p.P("d")).bottom, last.bottom) << Utf8(rules);
  }
}

TEST(LineParts, AFloatedFirstLetterNarrowsTheLinesBesideIt) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:220px'>Long ago in a quiet valley there lived a potter who made bowls of every "
         u"colour and size for the people of the hills around</p>",
         Sheet(u"p::first-letter{float:left;font-size:60px;line-height:60px}").c_str());
  HTML_ELMT* x = Letter(p.E("p"));
  ASSERT_TRUE(x);
  PLOT* box = p.cmps.ShownPlot(x);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->Layout() & LAYOUT_FLOAT);
  AREA letter = ComposerPage::DocumentBox(box);
  int w = ComposerPage::Width(x, u"L");
  EXPECT_EQ(letter, AREA(0, 0, w, letter.bottom));
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_GT(runs.size(), 4u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"L");
  // No taller than its line, and the glyph's ink inside it.
  AREA ink;
  ASSERT_TRUE(x->format->font.font->Measure(unsigned('L'), ink));
  int top = ComposerPage::DocumentBox(runs[0]).top;
  EXPECT_LE(letter.bottom, 60);
  EXPECT_GE(top + ink.top, letter.top);
  EXPECT_LE(top + ink.bottom, letter.bottom);
  int beside = 0, below = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    AREA r = ComposerPage::DocumentBox(runs[i]);
    if (runs[i]->lineTop < letter.bottom) {
      EXPECT_EQ(r.left, letter.right) << "line " << i;
      ++beside;
    } else {
      EXPECT_EQ(r.left, 0) << "line " << i;
      ++below;
    }
    EXPECT_LE(r.right, 220 + 1);
  }
  EXPECT_GE(beside, 2);
  EXPECT_GE(below, 1);
  // The first run continues the word the letter began.
  EXPECT_EQ(ComposerPage::RunText(runs[1]).substr(0, 3), u"ong");
}

TEST(LineParts, TheFirstLineBreaksInItsOwnStyle) {
  const std::vector<std::u16string> words = {u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta", u"theta",
                                             u"iota", u"kappa"};
  std::u16string text;
  for (const auto& w : words) text += (text.empty() ? u"" : u" ") + w;
  ComposerPage p;
  p.Load((u"<p id=p style='width:170px'>" + text + u"</p>").c_str(),
         Sheet(u"p::first-line{text-transform:uppercase;letter-spacing:0}").c_str());
  HTML_ELMT* x = Line(p.E("p"));
  ASSERT_TRUE(x);
  EXPECT_EQ(p.cmps.ShownPlot(x), nullptr);
  std::vector<std::u16string> want = GreedyLines(x, p.E("p"), words, 170, true);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), want.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(ComposerPage::RunText(runs[i]), want[i]) << i;
    EXPECT_EQ(runs[i]->lineTop, int(i) * 20) << i;
    // The first line's run takes the first line's style, the others the block's.
    EXPECT_EQ(runs[i]->element, i == 0 ? x : p.E("p")) << i;
  }
  ASSERT_GE(want.size(), 2u);
  EXPECT_NE(want[0], GreedyLines(p.E("p"), p.E("p"), words, 170, false)[0]);
}

TEST(LineParts, InlineElementsKeepTheirStyleInsideTheFirstLine) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:200px'>one <b id=b>two three four five</b> six</p>",
         Sheet(u"b{font-weight:bold} p::first-line{text-transform:uppercase}").c_str());
  HTML_ELMT* x = Line(p.E("p"));
  ASSERT_TRUE(x);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"ONE ");
  // The bold part of the first line is laid out in a copy of b below the
  // first line: bold and upper case, measured in the bold face.
  PLOT* bold = runs[1];
  ASSERT_TRUE(bold->element);
  EXPECT_EQ(bold->element->tag, HTML_TAG_B);
  EXPECT_NE(bold->element, p.E("b"));
  EXPECT_EQ(bold->element->LayStemElement(), x);
  // The copy hangs below the first line by its parent link only: walks of
  // the tree (scripts, counters, the layout walk) never meet it.
  EXPECT_EQ(x->branch, nullptr);
  for (HTML_NODE* n = p.doc.page.tree.root; n; n = n->LayNextNode()) EXPECT_NE(n, bold->element);
  std::u16string first = ComposerPage::RunText(bold);
  EXPECT_EQ(first.substr(0, 3), u"TWO");
  EXPECT_EQ(bold->box.right - bold->box.left, ComposerPage::Width(bold->element, first));
  EXPECT_NE(ComposerPage::Width(bold->element, first), ComposerPage::Width(x, first));
  EXPECT_EQ(bold->lineTop, 0);
  // The rest of b goes on in b itself, lower case, on the next line.
  bool found = false;
  for (size_t i = 2; i < runs.size(); ++i)
    if (runs[i]->element == p.E("b")) {
      found = true;
      EXPECT_EQ(ComposerPage::DocumentBox(runs[i]).top, ComposerPage::DocumentBox(runs.back()).top);
      EXPECT_GT(ComposerPage::DocumentBox(runs[i]).top, ComposerPage::DocumentBox(bold).top);
      std::u16string t = ComposerPage::RunText(runs[i]);
      for (char16_t c : t) EXPECT_FALSE(c >= 'A' && c <= 'Z') << Utf8(t.c_str());
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(ComposerPage::RunText(runs.back()), u" six");

}

TEST(LineParts, AnInlineElementWhollyInTheFirstLineLeavesTheLineToWhatFollows) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:300px'><b id=b>Bold</b> rest of it</p>",
         Sheet(u"b{font-weight:bold} p::first-line{text-transform:uppercase}").c_str());
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"BOLD");
  EXPECT_EQ(runs[0]->element->tag, HTML_TAG_B);
  EXPECT_EQ(ComposerPage::RunText(runs[1]), u" REST OF IT");
  AREA bold = ComposerPage::DocumentBox(runs[0]), rest = ComposerPage::DocumentBox(runs[1]);
  EXPECT_EQ(rest.top, bold.top);
  EXPECT_EQ(rest.left, bold.right);
}

TEST(LineParts, AFirstLetterInsideAnInlineElementKeepsItsPlaceAndStyle) {
  ComposerPage p;
  p.Load(u"<p id=p><i id=i>Hello</i> world</p>",
         Sheet(u"i{font-style:italic} p::first-letter{font-size:32px}").c_str());
  HTML_ELMT* x = Letter(p.E("p"));
  ASSERT_TRUE(x);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"H");
  EXPECT_EQ(runs[0]->element->tag, HTML_TAG_I);
  EXPECT_EQ(runs[0]->element->format->font.size, 32);
  EXPECT_EQ(runs[0]->box.right - runs[0]->box.left, ComposerPage::Width(runs[0]->element, u"H"));
  AREA letter = ComposerPage::DocumentBox(p.cmps.ShownPlot(x));
  // The italic box moved past the letter: its text starts where the letter ends.
  EXPECT_EQ(ComposerPage::RunText(runs[1]), u"ello");
  EXPECT_EQ(ComposerPage::DocumentBox(runs[1]).left, letter.right);
  EXPECT_EQ(ComposerPage::BorderBox(p.P("i")).left, letter.right);
  EXPECT_GE(ComposerPage::DocumentBox(runs[2]).left, ComposerPage::DocumentBox(runs[1]).right);
  EXPECT_EQ(runs[2]->lineTop, runs[1]->lineTop);
}

TEST(LineParts, AFirstLetterMadeDuringThePassKeysAsTheNextPassKeysIt) {
  // The letter's box is made when its block is styled, and its letter is
  // laid out inside the in-line box after it: both must keep the order the
  // next pass, which numbers the letter with the rest, gives them.
  struct CASE {
    const char16_t* html;
    const char16_t* sheet;
  };
  const CASE cases[] = {
      {u"<div style='display:grid;float:left'><p><a>T", u":first-letter{float:left}"},
      {u"<p><a>T</a> and more</p>", u"p::first-letter{float:left}"},
      {u"<p><span><a>Tea</a></span> cup</p>", u"p::first-letter{font-size:30px}"},
      {u"<p><a>T</a></p>", u"p::before{content:'x'} p::first-letter{float:left} p::after{content:'y'}"},
  };
  for (const CASE& c : cases)
    for (bool styleFirst : {true, false}) {
      ComposerPage p;
      p.styleFirst = styleFirst;
      p.Load(c.html, Sheet(c.sheet).c_str());
      auto first = p.Snapshot();
      for (int again = 0; again < 2; ++again) {
        p.LayOutAgain();
        EXPECT_EQ(p.Snapshot(), first) << Utf8(c.html) << " styled first " << styleFirst << " pass " << again;
      }
    }
}

// An empty string makes the generated box with no text in it: a cleared
// block after a float makes its parent hold the float, and an in-line one
// adds nothing to its line.
TEST(LineParts, AnEmptyGeneratedStringMakesABoxWithoutText) {
  ComposerPage p;
  p.Load(u"<div id=d><span style='float:left;width:50px;height:40px'></span></div><p id=q>ab</p>",
         Sheet(u"#d::after{content:'';display:block;clear:both} #q::after{content:\"\"}").c_str());
  AREA d = ComposerPage::BorderBox(p.P("d"));
  EXPECT_EQ(d.bottom - d.top, 40);
  std::u16string text;
  for (PLOT* run : p.Runs(p.E("q"))) text += ComposerPage::RunText(run);
  EXPECT_EQ(text, u"ab");
}

TEST(LineParts, AShrinkToFitBoxMeasuresItsFirstLetter) {
  ComposerPage p;
  p.Load(u"<div id=f style='float:left'><p id=p>Ab</p></div>",
         Sheet(u"p::first-letter{font-size:40px}").c_str());
  HTML_ELMT* x = Letter(p.E("p"));
  ASSERT_TRUE(x);
  int want = ComposerPage::Width(x, u"A") + ComposerPage::Width(p.E("p"), u"b");
  AREA f = ComposerPage::BorderBox(p.P("f"));
  EXPECT_EQ(f.right - f.left, want);
  std::vector<PLOT*> runs = p.Runs(p.E("p"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->lineTop, runs[1]->lineTop);
}

TEST(LineParts, PassesOverAnUnchangedTreeGiveTheSamePlotsAndReuseTheCopies) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:180px'><span>Over <em>the</em> hills</span> and far away through the woods</p>",
         Sheet(u"em{font-style:italic} p::first-letter{float:left;font-size:40px}"
               u" p::first-line{font-weight:bold}")
             .c_str());
  auto first = p.Snapshot();
  ELMT_LYOT* letter = HTML_CMPS::Peek(Letter(p.E("p")));
  ELMT_LYOT* line = HTML_CMPS::Peek(Line(p.E("p")));
  ASSERT_TRUE(letter && line);
  auto count = [](ELMT_LYOT* l) {
    int n = 0;
    for (HTML_ELMT* c = l->clones; c; c = HTML_CMPS::Peek(c)->nextClone) ++n;
    return n;
  };
  int letters = count(letter), lines = count(line);
  EXPECT_EQ(letters, 1);
  EXPECT_GE(lines, 2);
  for (int i = 0; i < 4; ++i) {
    p.LayOutAgain();
    EXPECT_EQ(p.Snapshot(), first) << i;
  }
  EXPECT_EQ(count(letter), letters);
  EXPECT_EQ(count(line), lines);
  // Copies the text no longer needs go after two passes without them.
  HTML_ELMT* para = p.E("p");
  for (HTML_NODE* n = para->branch; n; n = n->peer)
    if (n->IsElement() && n->tag == HTML_TAG_SPAN) {
      p.doc.page.tree.RemoveNode(n);
      break;
    }
  for (int i = 0; i < 3; ++i) p.LayOutAgain();
  EXPECT_EQ(count(letter), 0);
  EXPECT_EQ(count(line), 0);
  std::vector<PLOT*> runs = p.Runs(para);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"a");
}

}  // namespace

namespace {

// With no line height every line of a block is 0 high, also where the first
// letter leaves an empty piece of the in-line element it was taken from.
TEST(LineParts, LinesWithoutLineHeightStayFlatAroundAFirstLetter) {
  for (const char16_t* letter : {u"", u"div::first-letter{color:red}"}) {
    ComposerPage p;
    p.Load(u"<div id=d><span id=s>X X</span></div><div id=e>X</div>",
           Sheet((u"div{font-size:50px;line-height:0;width:50px} " + std::u16string(letter)).c_str()).c_str());
    PLOT* d = p.P("d");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->box.bottom - d->box.top, 0) << Utf8(letter);
    // The block after it starts where the flat lines are.
    EXPECT_EQ(p.P("e")->box.top, d->box.bottom) << Utf8(letter);
  }
}

// Tall text in the first line sets the line's height as it would in an
// in-line element styled as the first line: the paragraph and its runs
// stand where they stand in that element.
TEST(LineParts, TallTextInTheFirstLineSetsTheLinesHeight) {
  struct CASE {
    const char16_t* line;   // the first line's vertical-align
    const char16_t* inner;  // the tall element's
  } cases[] = {
      {u"bottom", u"bottom"},
      {u"top", u"top"},
      {u"baseline", u"baseline"},
  };
  for (const CASE& c : cases) {
    const std::u16string rules = u"p{font-size:20px;line-height:20px} .inner{font-size:100px;line-height:100px;vertical-align:" +
                                 std::u16string(c.inner) + u"} .line{vertical-align:" + c.line + u"}";
    ComposerPage control, p;
    control.Load(u"<p id=p><span class=line>X<span class=inner>p</span>X</span></p><p id=q>X</p>",
                 Sheet(rules.c_str()).c_str());
    p.Load(u"<p id=p>X<span class=inner>p</span>X</p><p id=q>X</p>",
           Sheet((rules + u" #p::first-line{vertical-align:" + c.line + u"}").c_str()).c_str());
    const std::string at = Utf8(c.line) + " / " + Utf8(c.inner);
    PLOT* want = control.P("p");
    PLOT* got = p.P("p");
    ASSERT_TRUE(want && got);
    EXPECT_GE(want->box.bottom - want->box.top, 100) << at;
    EXPECT_EQ(got->box.bottom - got->box.top, want->box.bottom - want->box.top) << at;
    std::vector<PLOT*> wantRuns = control.Runs(control.E("p")), gotRuns = p.Runs(p.E("p"));
    ASSERT_EQ(gotRuns.size(), wantRuns.size()) << at;
    for (size_t i = 0; i < gotRuns.size(); ++i)
      EXPECT_EQ(ComposerPage::DocumentBox(gotRuns[i]).top, ComposerPage::DocumentBox(wantRuns[i]).top) << at << " run " << i;
  }
}

}  // namespace
