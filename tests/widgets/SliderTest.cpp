// The slider: scales, graduation, keys, pointer and drawing.
#include "WidgetKit.h"
#include "widgets/Slider.h"

namespace {

// Tests the slider's conversions between level and pixel, its layout, and how keys and the pointer
// change the level. Changes show in Level and in the codes the holder notes. Where a pixel
// position matters, the track is either set by hand or laid out by Distribute first.
struct Rule : ::testing::Test {
  kit::HOLDER holder;
  void SetUp() override { kit::GrantFonts(); }
};

}  // namespace

TEST_F(Rule, LogarithmicScale) {
  RULE_WDGT s;
  s.Configure(1, u"", VRNT(), &holder, WhLogarithmic);
  s.SetRange(1, 1000, 100);
  EXPECT_EQ(0, s.scaleMinimum);
  // The scale holds base-10 logarithms times 65536: 1000 gives 3 * 65536 = 196608. On 300 pixels,
  // level 100 sits at 2 / 3, pixel 200, and the middle of the track is 10 to the power 1.5, about
  // 31.6, rounded to 32.
  EXPECT_EQ(196608, s.scaleMaximum);
  s.trackLength = 300;
  EXPECT_EQ(200, s.LevelToPixel(100));
  s.area = AREA(0, 0, 400, 25);
  s.borderWidth = 0;
  s.trackStart = 20;
  EXPECT_EQ(32, s.PixelToLevel(20 + 150));
  EXPECT_EQ(100, s.Level());
  EXPECT_EQ(100, int(s.resetValue));
}

TEST_F(Rule, MarginAndGraduationStep) {
  struct CASE {
    int width, margin;
  } cases[] = {{100, 5}, {150, 6}, {1500, 7}};
  for (const CASE& c : cases) {
    RULE_WDGT s;
    s.Configure(1, u"", VRNT(), &holder, 0);
    s.SetRange(0, 100, 5);
    s.SetArea(AREA(0, 0, c.width, 25), 0);
    s.Distribute();
    EXPECT_EQ(c.margin, s.margin) << c.width;
    EXPECT_EQ(4, s.gutter);
  }
  RULE_WDGT g;
  g.Configure(1, u"", VRNT(), &holder, WhGraduation);
  g.SetRange(0, 100, 5);
  g.ascent = 10;
  g.SetArea(AREA(0, 0, 324, 25), 0);  // 324 - 6 - (6 + 4) - 6 - 2 = 300
  g.update &= ~WuLabel;
  g.Distribute();
  ASSERT_EQ(300, g.trackLength);
  EXPECT_EQ(20, g.graduationStep);
}

TEST_F(Rule, Keys) {
  RULE_WDGT s;
  s.Configure(1, u"", VRNT(), &holder, 0);
  s.SetRange(0, 100, 97);
  s.SetArea(AREA(0, 0, 300, 25), 0);
  struct CASE {
    unsigned key;
    int expect, consumed;
  } cases[] = {{'+', 97, 1}, {0x8077, 100, 1}, {0x8073, 0, 1}, {0x807C, 1, 1}, {0x8079, 11, 1}, {'.', 100, 1},
               {'-', 95, 1}, {'q', 95, 1},    {0x8030, 95, 0}, {0x8024, 95, 0}};
  // The level carries over from case to case. From 97 a step of 5 would pass 100, so '+' changes
  // nothing, though it is consumed like 'q'. The other consumed keys change the level, which makes
  // the six notes counted below.
  for (const CASE& c : cases) {
    KYBD_EVNT k = kit::Key(c.key);
    EXPECT_EQ(c.consumed, s.OnKeyPress(k)) << std::hex << c.key;
    EXPECT_EQ(c.expect, s.Level()) << std::hex << c.key;
  }
  EXPECT_EQ(6, holder.CountCode(128));
}

TEST_F(Rule, PointerTracksAndNotifies) {
  RULE_WDGT s;
  s.Configure(1, u"", VRNT(), &holder, 0);
  s.SetRange(0, 100, 0);
  s.SetArea(AREA(10, 10, 310, 35), 0);
  s.Distribute();
  int x0 = 10 + s.borderWidth + s.trackStart;
  CRSR_EVNT p = kit::Pointer(EvntPress, x0 + s.trackLength / 2, 20, 1);
  s.OnButtonPress(p);
  EXPECT_EQ(50, s.Level());
  CRSR_EVNT m = kit::Pointer(EvntMove, x0 + s.trackLength, 20, 0, ModLeft);
  s.OnCursorMove(m);
  EXPECT_EQ(100, s.Level());
  // The release is at the start of the track, yet it adds no third 128: it ends the tracking and
  // leaves the level at 100, where the thumb is looked for below.
  CRSR_EVNT r = kit::Pointer(EvntRelease, x0, 20, 1);
  s.OnButtonRelease(r);
  EXPECT_EQ((std::vector<unsigned>{128, 128, 1024}), holder.Codes());
  // the thumb is drawn under the track at the level's pixel
  s.Render(AREA());
  int thumbX = x0 + s.LevelToPixel(100), mid = 10 + s.Height() / 2;
  EXPECT_EQ(s.textColour, holder.Pixel(thumbX, mid + 4));
  EXPECT_EQ(s.textColour, holder.Pixel(x0 + 5, mid + 1));
  EXPECT_EQ(s.textColour + 0x909090, holder.Pixel(x0 + 5, mid + 2));
  // focus loss with a changed value tells 2048
  s.SetFocused(1, 0);
  s.SetFocused(0, 0);
  EXPECT_EQ(1, holder.CountCode(2048));
}

TEST_F(Rule, PopupClosesOnReturn) {
  RULE_WDGT s;
  s.Configure(1, u"", VRNT(), &holder, WhPopup);
  s.SetRange(0, 100, 50);
  s.SetArea(AREA(0, 0, 200, 25), 0);
  ASSERT_EQ(1, s.Deploy(1, 5, 5, 0));
  KYBD_EVNT k = kit::Key(0x8035);
  // The key is consumed by closing the pop-up, and the level stays as it was.
  EXPECT_EQ(1, s.OnKeyPress(k));
  EXPECT_FALSE(s.IsDeployed());
  EXPECT_EQ(50, s.Level());
}
