// Bands and floats: forced breaks, the fit slack of an object in a band,
// floats moving to the line's edge, floats waiting below a full band, text
// flowing beside floats, clearance and line alignment.
#include "ComposerKit.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";

TEST(Floats, AnEmptyForcedBreakAdvancesByTheLineHeight) {
  struct CASE {
    const char16_t* lineHeight;
    int advance;
  } cases[] = {{u"20px", 20}, {u"33px", 33}, {u"0", 15}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load(u"<div id=d><br><br></div>",
           (std::u16string(Reset) + u"#d{line-height:" + c.lineHeight + u"}").c_str());
    EXPECT_EQ(p.P("d")->box.bottom - p.P("d")->box.top, 2 * c.advance) << Utf8(c.lineHeight);
  }
}

TEST(Floats, LinesOfTextAdvanceByTheLineHeightEvenWhenItIsZero) {
  // Three words, one per line: a line of text never counts as an empty band.
  for (int lineHeight : {0, 1, 12, 30}) {
    ComposerPage p;
    p.Load(u"<div id=d>aaa bbb ccc</div>",
           (std::u16string(Reset) + u"#d{width:1px;line-height:" + U16(lineHeight) + u"px}").c_str());
    std::vector<PLOT*> runs = p.Runs(p.E("d"));
    ASSERT_EQ(runs.size(), 3u) << lineHeight;
    for (int i = 1; i < 3; ++i)
      EXPECT_EQ(runs[i]->box.top - runs[0]->box.top, i * lineHeight) << lineHeight << " line " << i;
    EXPECT_EQ(p.P("d")->box.bottom - p.P("d")->box.top, 3 * lineHeight) << lineHeight;
  }
}

TEST(Floats, AnObjectFitsWithOnePixelAndAFiveHundredTwelfthToSpare) {
  struct CASE {
    int content, room, width;
    bool fits;
  } cases[] = {
      {100, 9, 10, true},    // 9 + 1 >= 10
      {100, 8, 10, false},
      {100, 8, 9, false},    // a 9 px object gets no extra pixel
      {100, 9, 9, true},
      {1024, 9, 12, true},   // 9 + 1 + 1024 / 512
      {1024, 9, 13, false},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=d style='width:" + U16(c.content) + u"px'>x</div>").c_str(), Reset);
    HTML_ELMT* e = p.E("d");
    // Lay the block out again in the build set and probe its open band.
    p.cmps.ReplicatePlots();
    ELMT_LYOT* lay = HTML_CMPS::Peek(e);
    ASSERT_TRUE(lay);
    lay->penX = c.content - c.room;
    lay->bandRight = c.content;
    AREA area;
    PLOT* at = p.cmps.UbicateParcel(e, c.width, 5, area, 0);
    EXPECT_EQ(at != nullptr, c.fits) << c.content << " " << c.room << " " << c.width;
    if (at) {
      EXPECT_EQ(area, AREA(c.content - c.room, lay->contentHeight, c.content - c.room + c.width, lay->contentHeight + 5));
    }
  }
}

TEST(Floats, ALeftFloatAfterWordsMovesToTheLineStart) {
  ComposerPage p;
  p.Load(u"<div id=d style='width:400px'>some words <span id=f style='float:left;width:50px;height:30px'></span>after</div>",
         Reset);
  HTML_ELMT* d = p.E("d");
  std::vector<PLOT*> runs = p.Runs(d);
  ASSERT_EQ(runs.size(), 2u);
  AREA f = p.DocumentBox(p.P("f"));
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.right, 50);
  // The words before it moved right by its width.
  EXPECT_EQ(runs[0]->box.left, 50);
  EXPECT_EQ(ComposerPage::RunText(runs[0]), u"some words ");
  EXPECT_EQ(runs[1]->box.left, 50 + ComposerPage::Width(d, u"some words "));
}

TEST(Floats, LinesBesideAFloatAreNarrowedAndClearanceGoesBelowIt) {
  ComposerPage p;
  p.Load(u"<div id=d style='width:300px'><div id=f style='float:right;width:100px;height:45px'></div>"
         u"<p id=t>aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq rrr sss ttt uuu vvv www xxx yyy zzz aaa bbb ccc ddd eee fff</p><p id=c style='clear:right'>z</p></div>",
         Reset);
  HTML_ELMT* t = p.E("t");
  AREA f = p.DocumentBox(p.P("f"));
  EXPECT_EQ(f, AREA(200, 0, 300, 45));
  for (PLOT* r : p.Runs(t)) {
    AREA a = p.DocumentBox(r);
    if (r->lineTop < 45) {
      EXPECT_LE(a.right, 201) << Utf8(ComposerPage::RunText(r).c_str());
    }
  }
  // A line below the float uses the whole width again.
  bool wide = false;
  for (PLOT* r : p.Runs(t))
    if (r->lineTop >= 45 && p.DocumentBox(r).right > 201) wide = true;
  EXPECT_TRUE(wide);
  EXPECT_GE(p.BorderBox(p.P("c")).top, 45);
}

TEST(Floats, ABandOfFloatsOnlyRetriesAWideObjectBelowTheFirstToEnd) {
  ComposerPage p;
  p.Load(u"<div id=d style='width:300px'>"
         u"<div id=f1 style='float:left;width:100px;height:30px'></div>"
         u"<div id=f2 style='float:right;width:100px;height:60px'></div>"
         u"<span id=w style='display:inline-block;width:150px;height:10px'></span></div>",
         Reset);
  // 150 px do not fit between the floats: the object goes below the first
  // float to end, where 200 px are free beside the right one.
  EXPECT_EQ(p.DocumentBox(p.P("f2")), AREA(200, 0, 300, 60));
  AREA w = p.DocumentBox(p.P("w"));
  EXPECT_EQ(w.top, 30);
  EXPECT_EQ(w.left, 0);
}

TEST(Floats, ARightAlignedIndentedLineEndsShortByTheIndent) {
  ComposerPage p;
  p.Load(u"<p id=p style='width:300px;text-align:right;text-indent:20px'>word</p>"
         u"<p id=q style='width:300px;text-align:right'>word</p>"
         u"<p id=c style='width:300px;text-align:center'>word</p>",
         Reset);
  std::vector<PLOT*> a = p.Runs(p.E("p")), b = p.Runs(p.E("q")), c = p.Runs(p.E("c"));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(b[0]->box.right, 300);
  EXPECT_EQ(a[0]->box.right, 280);
  int w = ComposerPage::Width(p.E("c"), u"word");
  EXPECT_EQ(c[0]->box.left, (300 - w + 1) / 2);
}

}  // namespace

namespace {

TEST(Floats, AnAutoWidthFloatShrinksToItsContent) {
  struct CASE {
    const char16_t* text;
    int container;
  } cases[] = {{u"short words", 400}, {u"several words that need more room than there is", 150}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:" + U16(c.container) + u"px'><div id=f style='float:left'>" + c.text +
            u"</div></div>").c_str(),
           u"body{margin:0}");
    HTML_ELMT* f = p.E("f");
    int preferred = ComposerPage::Width(f, c.text);
    // The widest word, measured on its own.
    int widest = 0;
    std::u16string text = c.text, word;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ' ') {
        widest = std::max(widest, ComposerPage::Width(f, word));
        word.clear();
      } else {
        word += text[i];
      }
    }
    PLOT* q = p.P("f");
    int lines = 0, right = 0;
    for (PLOT* r : p.Runs(f)) {
      EXPECT_LE(r->box.right, c.container + 1);
      right = std::max(right, r->box.right);
      ++lines;
    }
    if (preferred <= c.container) {
      EXPECT_EQ(q->box.right - q->box.left, preferred) << Utf8(c.text);
      EXPECT_EQ(lines, 1);
    } else {
      // Laid out at the room it has, then shrunk to its widest line.
      EXPECT_GT(lines, 1);
      EXPECT_GE(right, widest);
      EXPECT_EQ(q->box.right - q->box.left, right) << Utf8(c.text);
    }
  }
}

// A float's shrink-to-fit width counts its indent on the first line: in
// its preferred width (all on one line) and in its minimum width (the first
// line's piece), whatever opens the line.
TEST(Floats, AnAutoWidthFloatCountsItsIndentOnTheFirstLine) {
  const std::u16string box10 = u"<b style='display:inline-block;width:10px;height:5px'></b>";
  const std::u16string box20 = u"<b style='display:inline-block;width:20px;height:5px'></b>";
  const std::u16string box50 = u"<b style='display:inline-block;width:50px;height:5px'></b>";
  struct CASE {
    std::u16string content;
    int container, width;
  } cases[] = {
      {box10, 400, 30 + 10},
      {u"<i>" + box10 + u"</i>", 400, 30 + 10},
      {box10 + u"<br>" + box20, 400, 30 + 10},
      {box10 + u"<br>" + box50, 400, 50},
      {box10 + u"&#8203;" + box50, 400, 30 + 10 + 50},
      // Too narrow for both on one line: the minimum width is the widest
      // line's piece, the first one with the indent before it.
      {box10 + u" " + box20, 1, 30 + 10},
      {box10 + u" " + box50, 1, 50},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:" + U16(c.container) + u"px'><div id=f style='float:left;text-indent:30px'>" +
            c.content + u"</div></div>").c_str(),
           u"body{margin:0}");
    PLOT* q = p.P("f");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->box.right - q->box.left, c.width) << Utf8(c.content.c_str());
  }
  // Text: the width of the same words without the indent, and 30 more, in
  // room for the whole line and in too little room for any word.
  struct TEXT_CASE {
    const char16_t* text;
    int container;
  } texts[] = {{u"word", 400}, {u"two words", 400}, {u"word", 1}};
  for (const auto& c : texts) {
    const std::u16string text = c.text;
    ComposerPage p;
    p.Load((u"<div style='width:" + U16(c.container) + u"px'><div id=f style='float:left;text-indent:30px'>" + text +
            u"</div><div id=g style='float:left;clear:left'>" + text + u"</div></div>").c_str(),
           u"body{margin:0}");
    int plain = p.P("g")->box.right - p.P("g")->box.left;
    EXPECT_EQ(p.P("f")->box.right - p.P("f")->box.left, plain + 30) << Utf8(c.text) << " in " << c.container;
    std::vector<PLOT*> runs = p.Runs(p.E("f"));
    ASSERT_EQ(runs.size(), 1u) << Utf8(c.text);
    EXPECT_EQ(runs[0]->box.left, 30);
  }
}

}  // namespace

namespace {

TEST(Floats, AFloatTakesTheRoomOfTheTrailingWhiteSpace) {
  // An object that fills half the line, a space, then a float of the other
  // half: the space goes when the line closes, so the float stays beside it.
  struct CASE {
    const char16_t* side;
    int floatLeft, objectLeft;
  } cases[] = {{u"left", 0, 100}, {u"right", 100, 0}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=d style='width:200px'><span id=o style='display:inline-block;width:100px;height:20px'></span> "
            u"<div id=f style='float:" + std::u16string(c.side) + u";width:100px;height:30px'></div></div>").c_str(),
           Reset);
    EXPECT_EQ(p.DocumentBox(p.P("f")), AREA(c.floatLeft, 0, c.floatLeft + 100, 30)) << Utf8(c.side);
    EXPECT_EQ(p.DocumentBox(p.P("o")).left, c.objectLeft) << Utf8(c.side);
    EXPECT_EQ(p.DocumentBox(p.P("o")).top, 0) << Utf8(c.side);
  }
}

TEST(Floats, AClippingBlockNarrowsBesideAFloat) {
  struct CASE {
    const char16_t* block;
    AREA box;
  } cases[] = {
      {u"overflow:hidden", AREA(100, 0, 300, 10)},                      // auto width: the room left
      {u"overflow:hidden;margin-left:5px", AREA(100, 0, 300, 10)},     // its margin box fits the room
      {u"overflow:hidden;width:150px", AREA(100, 0, 250, 10)},        // fits as it is
      {u"overflow:hidden;width:250px", AREA(0, 60, 250, 70)},         // too wide: below the float
      {u"overflow:hidden;min-width:250px", AREA(0, 60, 300, 70)},     // may not narrow: below
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:300px'><div style='float:left;width:100px;height:60px'></div>"
            u"<div id=b style='height:10px;" + std::u16string(c.block) + u"'></div></div>").c_str(),
           Reset);
    EXPECT_EQ(p.DocumentBox(p.P("b")), c.box) << Utf8(c.block);
  }
}

TEST(Floats, ClearanceTakesInTheTopMarginOfTheClearedBlock) {
  // A float 60 px tall; the cleared block's border edge is at the float's
  // bottom unless its margin alone reaches lower.
  struct CASE {
    int marginTop, borderTop;
  } cases[] = {{0, 60}, {20, 60}, {59, 60}, {80, 80}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:300px'><div style='float:left;width:100px;height:60px'></div>"
            u"<div id=c style='clear:left;height:10px;margin-top:" + U16(c.marginTop) + u"px'></div>"
            u"<div id=n style='height:10px'></div></div>").c_str(),
           Reset);
    EXPECT_EQ(p.BorderBox(p.P("c")).top, c.borderTop) << c.marginTop;
    EXPECT_EQ(p.BorderBox(p.P("n")).top, c.borderTop + 10) << c.marginTop;
  }
  // An empty cleared block's margins end where its top margin ends: its
  // border edge, at the float's bottom; the block after it starts there.
  ComposerPage p;
  p.Load(u"<div style='width:300px'><div style='float:left;width:100px;height:60px'></div>"
         u"<div style='clear:left;margin-top:20px;margin-bottom:20px'></div><div id=n style='height:10px'></div></div>",
         Reset);
  EXPECT_EQ(p.BorderBox(p.P("n")).top, 60);
}

TEST(Floats, AnEmptyClearedBlockKeepsBelowItOnlyTheMarginBeyondItsTopOne) {
  // A float 100 px tall; the empty block after it clears it, its border
  // edge at 100. Its margins collapse to the larger, of which the top
  // margin lies above the edge: what is left goes below it, with the next
  // block's top margin collapsing into it.
  struct CASE {
    int top, bottom, next;  // next: the next block's top margin, -1 for none
    int nextTop, height;    // the next block's border top, the container's content height
  } cases[] = {
      {40, 140, -1, 0, 200},  // 100 of the 140 below the edge
      {20, 20, 0, 100, 110},
      {20, 20, 30, 110, 120},
      {40, 140, 0, 200, 210},
      {40, 140, 150, 210, 220},
      {0, 30, 0, 130, 140},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    std::u16string next = c.next < 0 ? u"" : u"<div id=n style='height:10px;margin-top:" + U16(c.next) + u"px'></div>";
    p.Load((u"<div id=c style='width:300px;border-top:1px solid'><div style='float:left;width:50px;height:100px'></div>"
            u"<div style='clear:left;margin-top:" + U16(c.top) + u"px;margin-bottom:" + U16(c.bottom) + u"px'></div>" +
            next + u"</div>").c_str(),
           Reset);
    AREA box = p.BorderBox(p.P("c"));
    const int contentTop = box.top + 1;
    EXPECT_EQ(box.bottom - contentTop, c.height) << c.top << " " << c.bottom << " " << c.next;
    if (c.next >= 0) {
      EXPECT_EQ(p.BorderBox(p.P("n")).top - contentTop, c.nextTop) << c.top << " " << c.bottom << " " << c.next;
    }
  }
}

}  // namespace

namespace {

TEST(Floats, MarginsAfterAnEmptyClearedBlockStayInsideTheContainer) {
  // The cleared block sits at the floats' bottom; the margin of the block
  // after it collapses with its margins but not through the container.
  ComposerPage p;
  p.Load(u"<div id=c style='width:100px'><div style='float:left;height:1px'></div>"
         u"<div style='float:right;height:1px'></div><div id=x style='clear:both'></div>"
         u"<div id=n style='margin-top:99px'></div></div><div id=a style='height:5px'></div>",
         Reset);
  EXPECT_EQ(p.BorderBox(p.P("x")).top, 1);
  EXPECT_EQ(p.BorderBox(p.P("c")).bottom - p.BorderBox(p.P("c")).top, 100);
  EXPECT_EQ(p.BorderBox(p.P("a")).top, 100);
}

TEST(Floats, AFloatIsNeverHigherThanAnEarlierOne) {
  // b does not fit beside a and waits below it; c would fit beside a but
  // must not go above b.
  ComposerPage p;
  p.Load(u"<div style='width:200px'><div id=a style='float:left;width:120px;height:20px'></div>"
         u"<div id=b style='float:left;width:100px;height:10px'></div>"
         u"<div id=c style='float:left;width:40px;height:10px'></div></div>",
         Reset);
  AREA a = p.DocumentBox(p.P("a")), b = p.DocumentBox(p.P("b")), c = p.DocumentBox(p.P("c"));
  EXPECT_EQ(b.top, 20);
  EXPECT_EQ(b.left, 0);
  EXPECT_GE(c.top, b.top);
  EXPECT_EQ(c.left, 100);
  EXPECT_EQ(a.top, 0);
}

TEST(Floats, AWaitingFloatGoesDownToTheBottomOfAFloatAbove) {
  // The right float does not fit beside the left one: it starts where the
  // left one ends, not some pixels below.
  for (int h : {75, 61, 30}) {
    ComposerPage p;
    p.Load((u"<div style='width:400px'><div id=l style='float:left;width:150px;height:" + U16(h) +
            u"px'></div><div id=r style='float:right;width:300px;height:10px'></div></div>").c_str(),
           Reset);
    AREA r = p.DocumentBox(p.P("r"));
    EXPECT_EQ(r.top, h) << h;
    EXPECT_EQ(r.right, 400) << h;
  }
}

TEST(Floats, AnAtomicBoxClearsTheFloatsBesideItOverItsWholeHeight) {
  // The second box would fit beside the left float at the top of its line,
  // but the right float below would overlap it: it goes below both.
  ComposerPage p;
  p.Load(u"<div style='width:400px'><div style='float:left;width:150px;height:75px'></div>"
         u"<div style='float:right;width:300px;height:75px'></div>"
         u"<span id=a style='display:inline-block;vertical-align:top;width:200px;height:50px'></span>"
         u"<span id=b style='display:inline-block;vertical-align:top;width:200px;height:50px'></span></div>",
         Reset);
  AREA a = p.DocumentBox(p.P("a")), b = p.DocumentBox(p.P("b"));
  EXPECT_EQ(a.left, 150);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 150);
  // A box as low as the band's probe keeps its place beside the floats.
  ComposerPage q;
  q.Load(u"<div style='width:400px'><div style='float:left;width:150px;height:75px'></div>"
         u"<span id=c style='display:inline-block;width:100px;height:20px'></span></div>",
         Reset);
  EXPECT_EQ(q.DocumentBox(q.P("c")).left, 150);
}

TEST(Floats, AClearingFloatGoesBelowFloatsOfAnEarlierBand) {
  // The block between them closed the band that placed r: g still clears
  // it, its margin edge at r's bottom (a negative margin pulls it back up).
  struct CASE {
    const char16_t* side;
    int marginTop, borderTop;
  } cases[] = {{u"right", 0, 100}, {u"right", -40, 60}, {u"left", 0, 0}};
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:200px'><div id=r style='float:right;width:100px;height:100px'></div>"
            u"<div style='height:0'></div><div id=g style='float:right;clear:" + std::u16string(c.side) +
            u";width:100px;height:100px;margin-top:" + U16(c.marginTop) + u"px'></div></div>").c_str(),
           Reset);
    AREA g = p.BorderBox(p.P("g"));
    EXPECT_EQ(g.top, c.borderTop) << Utf8(c.side) << c.marginTop;
    EXPECT_EQ(g.right, c.borderTop ? 200 : 100) << Utf8(c.side) << c.marginTop;
  }
}

TEST(Floats, WhatFollowsARightFloatInALineStaysAtTheLineStart) {
  // The float goes to the right end of the line and narrows it; a second one
  // goes to its left; the box after them starts the line.
  struct CASE {
    const char16_t* floats;
    int boxLeft, boxTop;
  } cases[] = {
      {u"<div id=f style='float:right;width:150px;height:25px'></div>", 0, 0},
      {u"<div id=f style='float:right;width:150px;height:25px'></div>"
       u"<div id=g style='float:right;width:50px;height:25px'></div>", 0, 0},
      // No room beside them, nor below the first to end: below both.
      {u"<div id=f style='float:right;width:150px;height:25px'></div>"
       u"<div id=g style='float:right;width:100px;height:40px'></div>", 0, 40},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:400px'>" + std::u16string(c.floats) +
            u"<span id=s style='display:inline-block;vertical-align:top;width:200px;height:50px'></span></div>").c_str(),
           Reset);
    AREA f = p.DocumentBox(p.P("f")), s = p.DocumentBox(p.P("s"));
    EXPECT_EQ(f, AREA(250, 0, 400, 25)) << Utf8(c.floats);
    if (std::u16string(c.floats).find(u"id=g") != std::u16string::npos) {
      EXPECT_EQ(p.DocumentBox(p.P("g")).right, 250) << Utf8(c.floats);
    }
    EXPECT_EQ(s.left, c.boxLeft) << Utf8(c.floats);
    EXPECT_EQ(s.top, c.boxTop) << Utf8(c.floats);
  }
  // Words after it start at the line's left and wrap at the float's edge.
  ComposerPage p;
  p.Load(u"<div id=d style='width:400px'><div style='float:right;width:300px;height:25px'></div>aaa bbb ccc</div>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("d"));
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(p.DocumentBox(runs[0]).left, 0);
  for (PLOT* r : runs) {
    if (p.DocumentBox(r).top < 25) {
      EXPECT_LE(p.DocumentBox(r).right, 100);
    }
  }
}

TEST(Floats, AClearedBlocksTopMarginCollapsesWithItsFirstChildsBeforeClearance) {
  // A float 60 px tall at the top; the cleared block has no border above, so
  // its first child's margin joins its own: the child's border edge is at
  // the float's bottom unless the joined margins alone reach lower.
  struct CASE {
    int ownMargin, childMargin, grandchildMargin, childTop;
  } cases[] = {
      {0, 50, 0, 60},   // 50 < 60: clearance, the child right below the float
      {0, 80, 0, 80},   // the joined margin reaches past the float: no clearance
      {30, 50, 0, 60},
      {70, 20, 0, 70},  // the block's own margin decides
      {0, 20, 50, 60},  // a margin from two levels down joins too
      {0, 20, 90, 90},
      {0, -20, 0, 60},  // a negative margin cannot pull it above the float
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:300px'><div style='float:left;width:100px;height:60px'></div>"
            u"<div id=b style='clear:left;margin-top:" + U16(c.ownMargin) + u"px'>"
            u"<div id=c style='margin-top:" + U16(c.childMargin) + u"px'>"
            u"<div id=g style='height:10px;margin-top:" + U16(c.grandchildMargin) + u"px'></div></div></div>"
            u"<div id=n style='height:10px'></div></div>").c_str(),
           Reset);
    const std::string at = std::to_string(c.ownMargin) + " " + std::to_string(c.childMargin) + " " +
                           std::to_string(c.grandchildMargin);
    EXPECT_EQ(p.BorderBox(p.P("g")).top, c.childTop) << at;
    EXPECT_EQ(p.BorderBox(p.P("b")).top, c.childTop) << at;
    EXPECT_EQ(p.BorderBox(p.P("n")).top, c.childTop + 10) << at;
  }
}

TEST(Floats, ABoxBesideFloatsMovesDownByItsBorderEdge) {
  // A 10 px float, a 5 px block, then a clipping box too wide to go beside
  // the float: its border edge goes where the collapsed margins put it, or
  // to the float's bottom when that is lower; its margins may lie beside
  // the float.
  struct CASE {
    int marginBelow, marginAbove, borderTop;
  } cases[] = {
      {6, 0, 11}, {0, 6, 11}, {6, 6, 11},  // 5 + 6 lies below the float
      {5, 5, 10}, {4, 4, 10},              // 5 + 4: moved down to the float's bottom
      {10, -5, 10}, {-5, 10, 10}, {-1, 5, 10},
      {-4, 0, 10}, {0, -4, 10}, {-4, -4, 10},  // negative: never over the float
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:300px'><div style='float:left;width:150px;height:10px'></div>"
            u"<div style='height:5px;margin-bottom:" + U16(c.marginBelow) + u"px'></div>"
            u"<div id=b style='overflow:hidden;width:200px;height:5px;margin-top:" + U16(c.marginAbove) + u"px'></div>"
            u"<div id=n style='height:5px'></div></div>").c_str(),
           Reset);
    AREA b = p.BorderBox(p.P("b"));
    EXPECT_EQ(b.top, c.borderTop) << c.marginBelow << " " << c.marginAbove;
    EXPECT_EQ(b.left, 0) << c.marginBelow << " " << c.marginAbove;
    EXPECT_EQ(p.BorderBox(p.P("n")).top, c.borderTop + 5) << c.marginBelow << " " << c.marginAbove;
  }
}

TEST(Floats, AnInlineBoxsPaddingTakesNoRoomInTheLineItsBoxesMake) {
  // An in-line box whose line holds only another in-line box (no text of
  // its own): its vertical padding and borders lie outside the line, and its
  // border box is its font's content area with the padding around it.
  struct CASE {
    const char16_t* style;
    int paddingTop, paddingBottom;
  } cases[] = {
      {u"padding-top:100px", 100, 0},
      {u"padding-bottom:100px", 0, 100},
      {u"padding:40px 0;border:5px solid", 45, 45},
  };
  for (const auto& c : cases) {
    ComposerPage p, q;
    p.Load((u"<div id=d style='line-height:1'><span id=t style='" + std::u16string(c.style) +
            u"'><span>Test passes</span></span></div>").c_str(),
           Reset);
    // The same box holding its text directly.
    q.Load((u"<div id=d style='line-height:1'><span id=t style='" + std::u16string(c.style) +
            u"'>Test passes</span></div>").c_str(),
           Reset);
    const AREA d = p.BorderBox(p.P("d")), t = p.BorderBox(p.P("t"));
    EXPECT_EQ(d.bottom - d.top, q.BorderBox(q.P("d")).bottom - q.BorderBox(q.P("d")).top) << Utf8(c.style);
    EXPECT_LT(d.bottom - d.top, 30) << Utf8(c.style);
    EXPECT_EQ(t, q.BorderBox(q.P("t"))) << Utf8(c.style);
    EXPECT_EQ(t.bottom - t.top - c.paddingTop - c.paddingBottom, 19) << Utf8(c.style);
  }
}

}  // namespace

namespace {

// An in-line block's baseline is its last line's, unless it hides its
// overflow: then it stands on its bottom margin edge, like a box without
// lines. The text beside it shares that baseline.
TEST(Floats, AnInlineBlockThatHidesItsOverflowStandsOnItsBottomMarginEdge) {
  struct CASE {
    const char16_t* style;
    bool onMarginEdge;
  } cases[] = {
      {u"", false}, {u"overflow:hidden", true}, {u"overflow:auto", true}, {u"overflow:visible", false},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div id=d><span id=b style='display:inline-block;width:40px;height:60px;margin-bottom:7px;" +
            std::u16string(c.style) + u"'>x<br>x</span>y</div>").c_str(),
           Reset);
    PLOT* b = p.P("b");
    ASSERT_NE(b, nullptr);
    std::vector<PLOT*> inside = p.Runs(p.E("b")), beside;
    for (PLOT* r : p.Runs(p.E("d")))
      if (r->element == p.E("d")) beside.push_back(r);
    ASSERT_EQ(inside.size(), 2u);
    ASSERT_EQ(beside.size(), 1u);
    // Runs of one font: equal baselines are equal tops.
    int besideTop = ComposerPage::DocumentBox(beside[0]).top;
    if (c.onMarginEdge)
      EXPECT_EQ(besideTop + beside[0]->ascent, ComposerPage::DocumentBox(b).bottom) << Utf8(c.style);
    else
      EXPECT_EQ(besideTop, ComposerPage::DocumentBox(inside[1]).top) << Utf8(c.style);
  }
}

// A float too wide for the room beside earlier floats goes down only to
// where the room first widens enough: the bottom of the float that ends
// first, or of the next one when that room is still too narrow.
TEST(Floats, AWideFloatGoesDownToTheFirstFloatBottomThatLeavesItRoom) {
  struct CASE {
    const char16_t* second;  // side of the 6 px float beside the 20 px left one
    int wide;                // of the third float, a left one
    AREA box;
  } cases[] = {
      {u"left", 150, AREA(100, 6, 250, 16)},
      {u"right", 150, AREA(100, 6, 250, 16)},
      {u"left", 250, AREA(0, 20, 250, 30)},   // beside the 20 px float it does not fit
      {u"left", 200, AREA(100, 6, 300, 16)},
  };
  for (const auto& c : cases) {
    ComposerPage p;
    p.Load((u"<div style='width:300px;height:20px'><div style='float:left;width:100px;height:20px'></div>"
            u"<div style='float:" + std::u16string(c.second) + u";width:100px;height:6px'></div>"
            u"<div id=f style='float:left;width:" + U16(c.wide) + u"px;height:10px'></div></div>").c_str(),
           Reset);
    EXPECT_EQ(p.DocumentBox(p.P("f")), c.box) << Utf8(c.second) << " " << c.wide;
  }
}

// A float whose margin box has no height stands beside no line: what
// follows it in the line keeps the whole width at the top, as though the
// float were not there, an in-line box that holds a block too.
TEST(Floats, AFloatWithoutHeightLeavesTheLineItsRoom) {
  struct CASE {
    const char16_t* side;
    const char16_t* content;
  } cases[] = {
      {u"left", u"<span id=s>text</span>"},
      {u"right", u"<span id=s>text</span>"},
      {u"left", u"<span id=s>text<div style='height:10px'></div>text</span>"},
      {u"right", u"<span id=s>text<div style='height:10px'></div>text</span>"},
  };
  for (const auto& c : cases) {
    const std::u16string content = std::u16string(u"<div style='width:100px'>") + c.content + u"</div>";
    ComposerPage alone;
    alone.Load(content.c_str(), Reset);
    const std::u16string floated = std::u16string(u"<div style='width:100px'><div style='float:") + c.side +
                                   u";width:100px;height:30px;margin-bottom:-30px'></div>" + c.content + u"</div>";
    ComposerPage p;
    p.Load(floated.c_str(), Reset);
    std::vector<PLOT*> want = alone.Runs(alone.E("s")), got = p.Runs(p.E("s"));
    ASSERT_EQ(got.size(), want.size()) << Utf8(floated.c_str());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(p.DocumentBox(got[i]), alone.DocumentBox(want[i])) << Utf8(floated.c_str()) << " run " << i;
  }
}

// An in-line block keeps its floats to itself: its own float does not push
// it below, and a float before it narrows none of its lines.
TEST(Floats, AnInlineBlockKeepsItsFloatsToItself) {
  ComposerPage p;
  p.Load(u"<div id=o style='float:left;width:50px;height:200px'></div>"
         u"<div id=b style='display:inline-block;width:300px;vertical-align:top'>"
         u"<div id=a style='height:50px'><div id=f style='float:left;width:100px;height:100px'></div></div>"
         u"<div id=t>x</div></div>",
         Reset);
  AREA b = ComposerPage::DocumentBox(p.P("b")), f = ComposerPage::DocumentBox(p.P("f"));
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.left, 50);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.left, 50);
  // The line below its float starts at the float's edge, not the outer one's.
  std::vector<PLOT*> runs = p.Runs(p.E("t"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ComposerPage::DocumentBox(runs[0]).left, 150);
}

// A float goes no higher than an earlier float, also one of an earlier
// block: b waits below a, so c, which would fit beside a, goes beside b.
TEST(Floats, AFloatIsNeverHigherThanAnEarlierOneOfAnotherBlock) {
  const std::u16string before = u"<div><div id=a style='float:left;width:500px;height:100px'></div>"
                                u"<div id=b style='float:left;width:400px;height:50px'></div></div>";
  struct CASE {
    const char* what;
    std::u16string after;
    AREA c;
  } cases[] = {
      {"in the next block", u"<div><div id=c style='float:left;width:100px;height:20px'></div></div>", {400, 100, 500, 120}},
      {"after that block", u"<div id=c style='float:left;width:100px;height:20px'></div>", {400, 100, 500, 120}},
      {"on the right", u"<div><div id=c style='float:right;width:100px;height:20px'></div></div>", {700, 100, 800, 120}},
      {"after text", u"<div>text <span id=c style='float:left;width:100px;height:20px'></span></div>", {400, 100, 500, 120}},
  };
  for (const CASE& k : cases) {
    ComposerPage p;
    p.Load((before + k.after).c_str(), Reset);
    EXPECT_EQ(ComposerPage::DocumentBox(p.P("b")), AREA(0, 100, 400, 150)) << k.what;
    AREA c = ComposerPage::DocumentBox(p.P("c"));
    EXPECT_EQ(c, k.c) << k.what << ": " << c.left << "," << c.top;
  }
  // A box that holds its floats has a context of its own: the outer floats
  // set no floor there.
  ComposerPage p;
  p.Load((before + u"<div id=o style='overflow:hidden'><div id=c style='float:left;width:100px;height:20px'></div></div>").c_str(),
         Reset);
  EXPECT_EQ(ComposerPage::DocumentBox(p.P("c")).top, ComposerPage::DocumentBox(p.P("o")).top);
}

// A box that holds its floats ends below them, also below those of a block
// of set height inside it that they overflow.
TEST(Floats, ABoxHoldsTheFloatsThatOverflowABlockOfSetHeightInIt) {
  const char16_t* holders[] = {u"display:inline-block;width:300px;vertical-align:top", u"overflow:hidden", u"float:left"};
  for (const char16_t* holder : holders) {
    for (const char16_t* inner : {u"height:50px", u""}) {
      ComposerPage p;
      p.Load((u"<div id=a style='" + std::u16string(holder) + u"'><div style='" + inner +
              u"'><div style='float:left;width:100px;height:100px'></div></div></div><div id=n>x</div>")
                 .c_str(),
             Reset);
      EXPECT_EQ(ComposerPage::DocumentBox(p.P("a")).bottom, 100) << Utf8(holder) << " " << Utf8(inner);
    }
  }
  // A block of set height that does not hold them lets them narrow the
  // lines after it.
  ComposerPage p;
  p.Load(u"<div style='height:50px'><div style='float:left;width:100px;height:100px'></div></div><div id=n>x</div>", Reset);
  std::vector<PLOT*> runs = p.Runs(p.E("n"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ComposerPage::DocumentBox(runs[0]).left, 100);
}

// A float wider than its containing block may overflow it only where no
// float of its context outside that block lies beside it; else it goes
// below. c floats in b, a 500 px float's content holds them all.
TEST(Floats, AFloatOverflowsItsContainingBlockOnlyBesideNoOtherFloat) {
  struct CASE {
    const char* what;
    const char16_t* html;
    AREA c;
  } cases[] = {
      {"a right float beside the overflow",
       u"<div id=a style='float:right;width:100px;height:300px'></div>"
       u"<div id=b style='margin-left:100px;width:300px'><div id=c style='float:left;width:325px;height:10px'></div></div>",
       {100, 300, 425, 310}},
      {"a left float beside the overflow",
       u"<div id=a style='float:left;width:200px;height:300px'></div>"
       u"<div id=b style='width:300px;margin-left:200px'><div id=c style='float:right;width:325px;height:10px'></div></div>",
       {175, 300, 500, 310}},
      {"a left float to its left",
       u"<div id=a style='float:left;width:200px;height:300px'></div>"
       u"<div id=b style='margin-left:100px;width:400px'><div id=c style='float:left;width:425px;height:10px'></div></div>",
       {100, 300, 525, 310}},
      {"no float beside it",
       u"<div id=a style='float:right;width:100px;height:30px'></div><div style='clear:both'></div>"
       u"<div id=b style='margin-left:100px;width:300px'><div id=c style='float:left;width:425px;height:10px'></div></div>",
       {100, 30, 525, 40}},
  };
  for (const CASE& k : cases) {
    ComposerPage p;
    p.Load((u"<div style='float:left;width:500px;height:500px'>" + std::u16string(k.html) + u"</div>").c_str(), Reset);
    AREA c = ComposerPage::DocumentBox(p.P("c"));
    EXPECT_EQ(c, k.c) << k.what << ": " << c.left << "," << c.top << "," << c.right;
  }
}

}  // namespace
