// The widget base: label lines and plans, guides, setters, held fonts, focus
// rule, pop-up deployment and the drawing frame.
#include "WidgetKit.h"

namespace {

// A widget that takes the focus as the kinds do and counts what it hears.
class PROBE : public WDGT {
public:
  int leaves = 0;
  std::vector<unsigned> keys;
  int OnFocusIn(FCLZ_EVNT& e) override {
    // A nonzero answer from the base ends the handler before WsFocused is set, so the probe then
    // stays unfocused.
    if (WDGT::OnFocusIn(e)) return 1;
    state |= WsFocused;
    return 1;
  }
  int OnFocusOut(FCLZ_EVNT&) override {
    state &= ~WsFocused;
    return 1;
  }
  int OnCursorLeave(CRSR_EVNT&) override {
    ++leaves;
    // The base handler is not called here, so the hover bit has to be cleared by hand.
    state &= ~WsHovered;
    return 1;
  }
  int OnKeyPress(KYBD_EVNT& e) override {
    keys.push_back(e.keyValue);
    return 0;
  }
};

struct Base : ::testing::Test {
  // Runs before each test but does its work once per program, so the tests share the fonts in
  // Global.fonts.
  void SetUp() override { kit::GrantFonts(); }
};

}  // namespace

TEST_F(Base, EmptyLabelPlansToMinimum) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"", VRNT(), &h, 0);
  PAIR size;
  EXPECT_EQ(1, w.Planify(size, 0));
  // With nothing to measure, the plan falls back to the floor of 32 by 16, and planning clears the
  // pending label update.
  EXPECT_EQ(PAIR(32, 16), size);
  EXPECT_FALSE(w.update & WuLabel);
}

TEST_F(Base, GuideAfterTheMark) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"Word\u00A7A sentence of help.", VRNT(), &h, 0);
  // The label ends before the section mark, so only the four characters of "Word" count; the text
  // after the mark becomes the guide.
  EXPECT_EQ(4, w.labelLength);
  TEXT<char16_t> guide;
  EXPECT_EQ(1, w.LayGuide(PAIR(), guide));
  EXPECT_TRUE(guide == u"A sentence of help.");
  // The state bit alone suppresses the guide; the text is not changed.
  w.SetState(WsNoGuide, 1, 0);
  EXPECT_EQ(0, w.LayGuide(PAIR(), guide));
  PAIR size;
  w.Planify(size, 0);
  int word = Global.fonts[0]->Measure(u"Word", 4, 0);
  // The width is the word plus 8, but at least 32: a word 20 wide gives 28 and is raised to 32,
  // one 30 wide gives 38. The height follows the same pattern with 2 and 16.
  EXPECT_EQ(word + 8 > 32 ? word + 8 : 32, size.x);
  EXPECT_EQ(w.LineHeight() + 2 > 16 ? w.LineHeight() + 2 : 16, size.y);
}

TEST_F(Base, LongWordBreaksWhileElevenRemain) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", VRNT(), &h, 0);  // 30 characters
  int cw = Global.fonts[0]->Measure(u"m", 1, 0);
  ASSERT_GT(cw, 0);
  // Of a width of 100, 8 go to the margin that Planify also adds, leaving 92; fit is the number of
  // whole letters in that.
  int limit = 100 - 8, fit = limit / cw;
  // Expected lines by the rule: break before the character preceding the
  // overflowing one while at least 11 characters remain from it.
  std::vector<int> expected;
  // With letters 10 wide, fit is 9. From 0 the overflow is at 9 with 21 left, so the line takes 8;
  // from 8 it is at 17 with 13 left, so 8 again; from 16 it is at 25 with only 5 left, so the last
  // line takes all 14, although that is wider than the limit.
  for (int start = 0; start < 30;) {
    int over = start + fit;
    int n = (over < 30 && 30 - over >= 11) ? over - 1 - start : 30 - start;
    expected.push_back(n);
    start += n;
  }
  std::vector<int> lines;
  PAIR size, mark;
  for (int start = 0; start < 30;) {
    int n = w.GetLabelLine(start, limit, w.font, size, mark);
    // This must stop the test: a line of length 0 would leave start where it is and the loop would
    // never end.
    ASSERT_GT(n, 0);
    lines.push_back(n);
    start += n;
  }
  EXPECT_EQ(expected, lines);
  EXPECT_GE(lines.size(), 2u);
  EXPECT_GE(lines.back(), 11);  // the last line keeps what could not be broken off
}

TEST_F(Base, LinesBreakAtBlanksAndLineFeeds) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"alpha beta\ngamma", VRNT(), &h, 0);
  PAIR size, mark;
  int alpha = Global.fonts[0]->Measure(u"alpha ", 6, 0);
  // The limit holds "alpha " exactly, so "beta" no longer fits; the length returned leaves out the
  // blank.
  EXPECT_EQ(5, w.GetLabelLine(0, alpha, w.font, size, mark));  // breaks at the blank
  EXPECT_EQ(10, w.GetLabelLine(0, 1000, w.font, size, mark));  // ends at the line feed
  // The line feed is character 10, so the next line starts at 11 and the caller has to step over
  // it.
  EXPECT_EQ(5, w.GetLabelLine(11, 1000, w.font, size, mark));
  PAIR plan;
  w.Planify(plan, 0);
  EXPECT_EQ(2 * w.LineHeight() + 2, plan.y);
  w.mnemonic = 12;  // the 'a' of gamma
  EXPECT_EQ(5, w.GetLabelLine(11, 1000, w.font, size, mark));
  // The mark is relative to the line, not the label: x is the width of the text before the
  // mnemonic, here "g", and y is the width of the mnemonic itself.
  EXPECT_EQ(Global.fonts[0]->Measure(u"g", 1, 0), mark.x);
  EXPECT_EQ(Global.fonts[0]->Measure(u"a", 1, 0), mark.y);
}

TEST_F(Base, AHeldFontKeepsAUseUntilAnotherIsHeldOrTheWidgetGoes) {
  FREE_FONT* first = Global.fonts[1];
  FREE_FONT* second = Global.fonts[2];
  ASSERT_TRUE(first && second && first != second);
  // The fonts are shared by the whole program, so the counts are compared with their values at the
  // start, not with fixed numbers.
  const int32_t firstUses = first->uses, secondUses = second->uses;
  {
    WDGT w;
    kit::HOLDER h;
    w.Configure(1, u"Label", VRNT(), &h, 0);
    w.HoldFont(first, 0);
    EXPECT_EQ(w.font, first);
    EXPECT_EQ(w.ascent, first->ascent);
    EXPECT_EQ(first->uses, firstUses + 1);
    w.HoldFont(first, 0);
    EXPECT_EQ(first->uses, firstUses + 1) << "held once";
    // Configuring again shows the standard font; the use stays with the widget.
    w.Configure(1, u"Label", VRNT(), &h, 0);
    EXPECT_EQ(first->uses, firstUses + 1);
    // Holding another font gives back the use of the first and takes one of the second.
    w.HoldFont(second, 0);
    EXPECT_EQ(first->uses, firstUses);
    EXPECT_EQ(second->uses, secondUses + 1);
    EXPECT_EQ(w.font, second);
  }
  // The inner block has ended, so the widget's destructor has given back the last use.
  EXPECT_EQ(second->uses, secondUses);
  WDGT erased;
  // A font can be held without Configure or a holder; Erase then gives the use back at once and
  // clears the pointer.
  erased.HoldFont(first, 0);
  erased.Erase();
  EXPECT_EQ(first->uses, firstUses);
  EXPECT_EQ(erased.font, nullptr);
}

TEST_F(Base, BorderRules) {
  WDGT w;
  w.SetBorder(2, 6, 0x123456);
  EXPECT_EQ(2, w.borderWidth);
  EXPECT_EQ(6, w.borderStyle);
  // A width of 0 also drops the style, so the 3 is not kept. The colour -1 does not keep the
  // earlier 0x123456 either but gives 0x0A0000.
  w.SetBorder(0, 3, -1);
  EXPECT_EQ(0, w.borderWidth);
  EXPECT_EQ(0, w.borderStyle);
  EXPECT_EQ(0x0A0000, w.borderColour);
  EXPECT_TRUE(w.update & WuGeometry);
}

TEST_F(Base, ValueChangesAndAnnouncements) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"x", VRNT(), &h, 0);
  VRNT v;
  v.SetInt4(7);
  // WfReset makes 7 the value to return to, so it counts neither as a change nor as news for the
  // holder.
  w.SetValue(v, WfReset);
  EXPECT_EQ(0u, w.state & (WsChanged | WsAnnounced));
  EXPECT_TRUE(h.notes.empty());
  v.SetInt4(8);
  w.SetValue(v, WfTell);
  EXPECT_EQ(WsChanged | WsAnnounced, w.state & (WsChanged | WsAnnounced));
  ASSERT_EQ(1u, h.notes.size());
  EXPECT_EQ(0x80u, h.notes[0].code);
  EXPECT_EQ(8, int(h.notes[0].value));
  // With WfSilent beside WfTell and the value already 8, no second note arrives.
  w.SetValue(v, WfTell | WfSilent);
  EXPECT_EQ(1u, h.notes.size());
  // Goes back to the 7 stored with WfReset, not to the empty value from Configure, and clears both
  // marks.
  w.ResetValue(0);
  EXPECT_EQ(7, int(w.value));
  EXPECT_EQ(0u, w.state & (WsChanged | WsAnnounced));
}

TEST_F(Base, FirstConfiguredValueIsTheResetValue) {
  WDGT w;
  kit::HOLDER h;
  VRNT v;
  v.SetInt4(3);
  w.Configure(1, u"x", v, &h, 0);
  EXPECT_EQ(3, int(w.resetValue));
  v.SetInt4(4);
  w.Configure(1, u"x", v, &h, 0);  // not the first any more
  EXPECT_EQ(4, int(w.value));
  EXPECT_EQ(3, int(w.resetValue));
}

TEST_F(Base, CheckStyleSignal) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"x", VRNT(), &h, WhCheckStyle);
  EXPECT_EQ(1, w.SetSignaled(1, WfTell));
  // In check style the signal is kept in the value itself, so the empty value becomes a Bool and
  // the change is told with the same code as in SetValue.
  EXPECT_EQ(VRNT::Bool, w.value.tag);
  EXPECT_TRUE(bool(w.value));
  EXPECT_EQ(1, h.CountCode(0x80));
  w.SetSignaled(1, WfTell);  // no change, no notice
  EXPECT_EQ(1, h.CountCode(0x80));
}

TEST_F(Base, FocusRule) {
  // WhNoClickFocus refuses a mnemonic as well as a click but lets Tab through; WhKeepCaret and
  // WhNoTab refuse Tab. Each row gets a new probe and holder, so no focus or notes carry over.
  struct CASE {
    unsigned holderFlags, cause;
    int taken;
  } cases[] = {
      {0, FcTab, 1},          {WhKeepCaret, FcTab, 0},       {WhNoTab, FcTab, 0},  {WhNoClickFocus, FcClick, 0},
      {WhNoClickFocus, FcMnemonic, 0}, {WhNoClickFocus, FcTab, 1}, {WhDisabled, 0, 0}, {0, FcClick, 1},
  };
  for (const CASE& c : cases) {
    PROBE p;
    kit::HOLDER h;
    p.Configure(1, u"p", VRNT(), &h, c.holderFlags);
    EXPECT_EQ(c.taken, p.SetFocused(1, c.cause)) << std::hex << c.holderFlags << " " << c.cause;
    // The holder hears code 1 once when the focus is taken and not at all when it is refused.
    EXPECT_EQ(c.taken, h.CountCode(1));
  }
}

TEST_F(Base, DisablingTakesFocusAndHover) {
  PROBE p;
  kit::HOLDER h;
  p.Configure(1, u"p", VRNT(), &h, 0);
  p.SetFocused(1, 0);
  p.state |= WsHovered;
  // Drops the note for gaining the focus, so that only the loss, code 2, is left to compare.
  h.notes.clear();
  EXPECT_EQ(0, p.SetEnabled(0, 0));
  EXPECT_FALSE(p.IsFocused());
  EXPECT_EQ(std::vector<unsigned>{2}, h.Codes());
  EXPECT_EQ(1, p.leaves);
  // Giving up a focus the widget no longer has answers 0, which the comparison turns into 1.
  EXPECT_EQ(1, p.SetFocused(0, 0) == 0);
  EXPECT_EQ(0, p.SetFocused(1, 0));  // disabled widgets refuse
}

TEST_F(Base, EmptyAreaTakesFocus) {
  PROBE p;
  kit::HOLDER h;
  p.Configure(1, u"p", VRNT(), &h, 0);
  p.SetArea(AREA(0, 0, 50, 20), 0);
  p.SetFocused(1, 0);
  h.notes.clear();
  // An empty area cannot keep the focus, so the holder hears code 2 as if it had been taken away.
  p.SetArea(AREA(), 0);
  EXPECT_FALSE(p.IsFocused());
  EXPECT_EQ(std::vector<unsigned>{2}, h.Codes());
  EXPECT_TRUE(p.update & WuArea);
}

TEST_F(Base, DeployOnlyPopups) {
  PROBE p;
  kit::HOLDER h;
  p.Configure(1, u"p", VRNT(), &h, 0);
  p.SetArea(AREA(0, 0, 40, 20), 0);
  // Without WhPopup the holder is not even asked.
  EXPECT_EQ(0, p.Deploy(1, 10, 10, 0));
  EXPECT_TRUE(h.deploys.empty());
  p.Configure(1, u"p", VRNT(), &h, WhPopup);
  // When the holder refuses, the area and state must stay as they were.
  h.deployAnswer = 0;
  EXPECT_EQ(0, p.Deploy(1, 10, 10, 0));
  EXPECT_EQ(AREA(0, 0, 40, 20), p.area);
  EXPECT_FALSE(p.IsDeployed());
  h.deployAnswer = 1;
  EXPECT_EQ(1, p.Deploy(1, 10, 10, 0));
  // The area moves to the given point and keeps its size: 10 + 40 = 50 and 10 + 20 = 30.
  EXPECT_EQ(AREA(10, 10, 50, 30), p.area);
  EXPECT_TRUE(p.IsDeployed());
  EXPECT_TRUE(p.IsFocused());
  EXPECT_EQ(WsDeployedFocus, p.state & WsDeployedFocus);
  EXPECT_EQ(1, p.Deploy(0, 0, 0, 0));
  EXPECT_FALSE(p.IsDeployed());
  EXPECT_FALSE(p.IsFocused());
  // The holder records before it answers, so the refused attempt is listed too: 1 refused, 1
  // accepted, 2 for the withdrawal.
  EXPECT_EQ((std::vector<unsigned>{1, 1, 2}), h.deploys);
  EXPECT_EQ((std::vector<unsigned>{1, 2}), h.Codes());
}

TEST_F(Base, RendersGroundBorderAndLabel) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"Hello", VRNT(), &h, 0);
  w.SetColors(0x000000, 0xFFFFFF, int(0x80000000u), 0);
  w.SetBorder(1, 10, 0xFF0000);
  w.SetArea(AREA(20, 10, 120, 40), 0);
  // An empty area asks for the whole widget, as the border at both far corners shows.
  w.Render(AREA());
  EXPECT_TRUE(w.state & WsRendered);
  EXPECT_EQ(0x123456, h.Pixel(19, 10));   // outside
  EXPECT_EQ(0xFF0000, h.Pixel(20, 10));   // the border
  EXPECT_EQ(0xFF0000, h.Pixel(119, 39));
  EXPECT_EQ(0xFFFFFF, h.Pixel(21, 11));   // the ground
  AREA text(24, 11, 119, 39);
  // The rectangle lies inside the border and has 95 * 28 = 2660 pixels; those that are not white
  // belong to the label.
  EXPECT_GT(int((text.right - text.left) * (text.bottom - text.top)) - h.Count(text, 0xFFFFFF), 10);  // ink
  // a partial render only touches the requested part
  h.Fill(0x123456);
  // The fill has wiped the picture, so the content is marked for drawing again before the partial
  // render.
  w.update |= WuContent;
  w.Render(AREA(20, 10, 30, 20));
  EXPECT_EQ(0xFF0000, h.Pixel(20, 10));
  EXPECT_EQ(0x123456, h.Pixel(119, 39));
}

TEST_F(Base, DitheredGround) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"", VRNT(), &h, 0);
  w.SetArea(AREA(0, 0, 10, 10), 0);
  w.Render(AREA());
  int a = h.Pixel(2, 2), b = h.Pixel(3, 2);
  EXPECT_NE(a, b);
  // The ground alternates two colours from pixel to pixel; either may come first, so both orders
  // pass.
  EXPECT_TRUE((a == 0xF9ECEC && b == 0x9F9F9F) || (a == 0x9F9F9F && b == 0xF9ECEC));
}

TEST_F(Base, NothingDrawnHiddenOrWithoutHolder) {
  WDGT w;
  kit::HOLDER h;
  w.Configure(1, u"", VRNT(), &h, WhHidden);
  w.SetArea(AREA(0, 0, 10, 10), 0);
  w.Render(AREA());
  EXPECT_EQ(0x123456, h.Pixel(2, 2));
  EXPECT_FALSE(w.state & WsRendered);
  // WfRender draws at once; no separate Render call is needed after showing.
  w.SetVisible(1, WfRender);
  EXPECT_NE(0x123456, h.Pixel(2, 2));
}
