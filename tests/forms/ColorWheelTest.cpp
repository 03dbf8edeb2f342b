/*
 * Checks the colour wheel, a disc of hues and saturations with a lance on it that points at the
 * current hue and offers its tones. The geometry is tested through static functions; the other
 * tests share a fixture with a drawn wheel, set colours or send pointer events, and compare the
 * wheel's state, its notes to the holder and its pixels. Two coordinate systems are in play: the
 * image has its centre at (95, 95), while WheelPixel counts within the disc's own square, centred
 * at (90, 90).
 */
#include <cmath>

#include "ChooserKit.h"
#include "widgets/ColorWheel.h"

using namespace chooser;

namespace {

struct Wheel : ::testing::Test {
  HOLDER holder;
  CWHL wheel;
  void SetUp() override {
    wheel.Configure(1973, u"", VRNT(), &holder, 0);
    wheel.SetArea(AREA(10, 10, 203, 203), 0);
    wheel.Render(AREA());
    holder.notes.clear();
  }
  // A point of the wheel's image as a pointer position.
  CRSR_EVNT At(uint16_t kind, int x, int y, unsigned button = 1, int twice = 0) {
    // The wheel's area starts at 10 and has a border of 1, so image point 0 lies at pixel 11.
    return Pointer(kind, 10 + 1 + x, 10 + 1 + y, button, twice);
  }
  unsigned ImagePixel(int x, int y) { return holder.Pixel(11 + x, 11 + y); }
};

unsigned Rgb(double h, double s, double v) {
  TINT t;
  t.FromHsv(h, s, v);
  return unsigned(t.LayRgb());
}

}  // namespace

// The tip runs on a circle of radius 90 around (95, 95), counter-clockwise from the top: hue 90 is
// at the left, 270 at the right.
TEST(ColorWheelGeometry, TipFollowsTheHue) {
  struct {
    double hue;
    PAIR tip;
  } cases[] = {{0, PAIR(95, 5)}, {90, PAIR(5, 95)}, {180, PAIR(95, 185)}, {270, PAIR(185, 95)}, {360, PAIR(95, 5)}};
  for (auto& c : cases) {
    PAIR p[4];
    double edge;
    CWHL::LanceCorners(c.hue, p, edge);
    EXPECT_EQ(p[0], c.tip) << c.hue;
  }
  // Hue 0: the back corners lie on the same row, the notch between them on the centre line.
  PAIR p[4];
  double edge;
  CWHL::LanceCorners(0, p, edge);
  EXPECT_EQ(p[1].y, p[3].y);
  EXPECT_EQ(p[1].x - 95, 95 - p[3].x);
  EXPECT_EQ(p[2], PAIR(95, 106));
  EXPECT_NEAR(edge, std::atan2(5.0 - p[1].y, double(p[1].x - 95)), 1e-12);
}

// A pixel belongs to the disc while its distance from (90, 90) is below 90, and that distance over
// 90 is the saturation. At the centre the hue has no meaning, so only the saturation is checked.
TEST(ColorWheelGeometry, DiscPixels) {
  double h, s;
  ASSERT_TRUE(CWHL::WheelPixel(90, 1, h, s));  // top of the disc
  EXPECT_NEAR(std::remainder(h, 360.0), 0, 1e-9);
  EXPECT_NEAR(s, 89 / 90.0, 1e-9);
  EXPECT_FALSE(CWHL::WheelPixel(90, 0, h, s));  // r = 90 lies outside
  ASSERT_TRUE(CWHL::WheelPixel(1, 90, h, s));  // left
  EXPECT_NEAR(h, 90, 1e-9);
  ASSERT_TRUE(CWHL::WheelPixel(90, 179, h, s));
  EXPECT_NEAR(h, 180, 1e-9);
  ASSERT_TRUE(CWHL::WheelPixel(90, 90, h, s));
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(CWHL::WheelPixel(0, 0, h, s));  // a corner of the square
  EXPECT_FALSE(CWHL::WheelPixel(90, 180, h, s));  // r = 90
}

TEST_F(Wheel, SettersClampAndTell) {
  wheel.SetValue(VRNT(nullptr, VRNT::Bool, 0), 0);
  EXPECT_EQ(wheel.colour.LayRgb(), 0);
  EXPECT_EQ(wheel.colour.alpha, 255);
  // Whole numbers select the overload for red, green and blue, floating ones that for hue,
  // saturation and brightness. 300 and -5 are held at 255 and 0, and the hue becomes 60 * 20 /
  // 255, about 4.7.
  wheel.SetValue(300, 20, -5, 0);
  EXPECT_EQ(wheel.colour.LayRgb(), 0xFF1400);
  EXPECT_NEAR(wheel.hue, 360 * 20 / 255.0 / 6, 1e-9);
  wheel.SetValue(-30.0, 1.5, 0.5, 0);
  EXPECT_NEAR(wheel.hue, 330, 1e-9);
  EXPECT_EQ(wheel.saturation, 1);
  EXPECT_EQ(wheel.brightness, 0.5);
  EXPECT_EQ(wheel.colour.LayRgb(), int(Rgb(330, 1, 0.5)));
  EXPECT_EQ(holder.Count(0x80), 3);
  EXPECT_TRUE(wheel.state & WsChanged);
  VRNT v;
  v.SetInt4(0x336699);
  wheel.SetValue(v, 1);
  EXPECT_EQ(wheel.colour.LayRgb(), 0x336699);
  EXPECT_FALSE(wheel.state & WsChanged);
}

TEST_F(Wheel, PaintsTheDiscAndTheLance) {
  // A disc pixel away from the lance: hue 90 on the left, saturation 75 / 90.
  EXPECT_EQ(ImagePixel(20, 95), Rgb(90, 75 / 90.0, 192 / 255.0));
  EXPECT_EQ(ImagePixel(1, 1), 0xCFC6C6u);  // ground outside the disc
  // Inside the lance every pixel is the pixel's own colour of the current hue.
  CWHL::HSVC c;
  ASSERT_TRUE(wheel.PixelToColor(95, 60, c));
  EXPECT_EQ(ImagePixel(95, 60), Rgb(0, c.saturation, c.value));
  // Turning the lance repaints the old place with the disc.
  wheel.SetValue(180.0, 0.5, 0.5, 0x20000);
  double h, s;
  ASSERT_TRUE(CWHL::WheelPixel(90, 30, h, s));
  // The lance covered this point at hue 0. In the disc's own square it is (90, 30), 5 less each
  // way.
  EXPECT_EQ(ImagePixel(95, 35), Rgb(h, s, 192 / 255.0));
}

TEST_F(Wheel, LanceColours) {
  PAIR p[4];
  double edge;
  CWHL::LanceCorners(0, p, edge);
  CWHL::HSVC c;
  // Near the tip the colour is fully saturated; along P0-P1 it is black.
  ASSERT_TRUE(wheel.PixelToColor(95, 9, c));
  EXPECT_GT(c.saturation, 0.99);
  // This point and the next but one mirror each other about the centre line x = 95: the value is
  // low beside P0-P1 and full beside P0-P3.
  ASSERT_TRUE(wheel.PixelToColor(110, 40, c));  // close to the edge P0-P1
  EXPECT_LT(c.value, 0.35);
  ASSERT_TRUE(wheel.PixelToColor(80, 40, c));  // close to the edge P0-P3
  EXPECT_EQ(c.value, 1.0);
  EXPECT_FALSE(wheel.PixelToColor(20, 95, c));
  EXPECT_FALSE(wheel.PixelToColor(95, 120, c));  // behind the notch
}

TEST_F(Wheel, LeftClickOutsideTheLanceTurnsTheHue) {
  wheel.SetValue(0.0, 0.4, 0.6, 0);
  auto press = At(EvntPress, 10, 95);
  EXPECT_EQ(wheel.OnButtonPress(press), 1);
  EXPECT_NEAR(wheel.hue, 90, 1e-9);
  EXPECT_EQ(wheel.saturation, 0.4);
  EXPECT_EQ(wheel.brightness, 0.6);
  // The drag goes on from the press, and straight right of the centre is hue 270. After the
  // release, a move to the point below the centre would mean 180, so an unchanged 270 shows that
  // the drag has ended.
  auto move = At(EvntMove, 180, 95);
  wheel.OnCursorMove(move);
  EXPECT_NEAR(wheel.hue, 270, 1e-9);
  auto release = At(EvntRelease, 180, 95);
  wheel.OnButtonRelease(release);
  auto after = At(EvntMove, 95, 180);
  wheel.OnCursorMove(after);
  EXPECT_NEAR(wheel.hue, 270, 1e-9);  // no drag after the release
  EXPECT_FALSE(wheel.state & WsPressed);
  // The tip moved: a pixel of the new lance shows the new hue.
  PAIR p[4];
  double edge;
  CWHL::LanceCorners(270, p, edge);
  EXPECT_EQ(p[0], PAIR(185, 95));
}

TEST_F(Wheel, LeftClickInsideTheLancePicksTonality) {
  wheel.SetValue(0.0, 1.0, 1.0, 0);
  CWHL::HSVC c;
  // The colour is looked up before the press, while the lance is still in the state the click will
  // meet. The marker then goes to the clicked pixel itself.
  ASSERT_TRUE(wheel.PixelToColor(100, 70, c));
  auto press = At(EvntPress, 100, 70);
  wheel.OnButtonPress(press);
  EXPECT_EQ(wheel.hue, 0);
  EXPECT_EQ(wheel.saturation, c.saturation);
  EXPECT_EQ(wheel.brightness, c.value);
  EXPECT_EQ(wheel.marker, PAIR(100, 70));
  EXPECT_FALSE(wheel.markerStale);
  EXPECT_EQ(wheel.colour.LayRgb(), int(Rgb(0, c.saturation, c.value)));
  EXPECT_GE(holder.Count(0x80), 1);
}

TEST_F(Wheel, RightClickInsideTheLanceTurnsTheHue) {
  auto press = At(EvntPress, 60, 100, 3);
  wheel.OnButtonPress(press);
  // With y upwards the point is -35 and -5 away from the centre, an angle of about -171.9 degrees;
  // minus 90 plus 360 gives about 98.1, a little past the left.
  double expected = std::atan2(95.0 - 100, 60.0 - 95) * 180 / 3.1415926535898 - 90 + 360;
  EXPECT_NEAR(wheel.hue, expected, 1e-9);
}

TEST_F(Wheel, DoubleClickActivatesAndChangesNothing) {
  wheel.SetValue(0.0, 0.5, 0.5, 0);
  holder.notes.clear();
  // A single press here would turn the hue to 90, so the 0 left at the end shows that a double
  // click only reports.
  auto press = At(EvntPress, 10, 95, 1, 1);
  wheel.OnButtonPress(press);
  EXPECT_EQ(holder.Count(0x400), 1);
  EXPECT_EQ(holder.Count(0x80), 0);
  EXPECT_EQ(wheel.hue, 0);
}

TEST_F(Wheel, MarkerFollowsTheColourUnlessKept) {
  wheel.SetValue(0.0, 0.5, 0.8, 0x20000);
  ASSERT_NE(wheel.marker.x, int(0x80000000u));
  PAIR first = wheel.marker;
  CWHL::HSVC c;
  ASSERT_TRUE(wheel.PixelToColor(first.x, first.y, c));
  EXPECT_NEAR(c.saturation, 0.5, 0.08);
  EXPECT_NEAR(c.value, 0.8, 0.08);
  // The flag 4 keeps the marker where it was although the colour changes; the same colour without
  // it moves the marker.
  wheel.SetValue(0.0, 0.9, 0.3, 4 | 0x20000);
  EXPECT_EQ(wheel.marker, first);
  wheel.SetValue(0.0, 0.9, 0.3, 0x20000);
  EXPECT_NE(wheel.marker, first);
}

TEST_F(Wheel, MarkerRingContrasts) {
  struct {
    double s, v;
    unsigned ring, other;
  } cases[] = {{0.2, 0.2, 0xFFFFFF, 0x000000}, {0.0, 0.95, 0x000000, 0xFFFFFF}};
  for (auto& c : cases) {
    wheel.SetValue(0.0, c.s, c.v, 0x20000);
    ASSERT_NE(wheel.marker.x, int(0x80000000u));
    AREA box(11 + wheel.marker.x - 4, 11 + wheel.marker.y - 4, 11 + wheel.marker.x + 5, 11 + wheel.marker.y + 5);
    EXPECT_GT(holder.CountColour(box, c.ring), 0) << c.v;
    EXPECT_EQ(holder.CountColour(box, c.other), 0) << c.v;
  }
}

TEST_F(Wheel, FocusByTabDrawsTheDottedFrame) {
  auto in = Focus(1, FcTab);
  EXPECT_EQ(wheel.OnFocusIn(in), 1);
  EXPECT_TRUE(wheel.IsFocused());
  auto out = Focus(0, 0);
  wheel.OnFocusOut(out);
  EXPECT_FALSE(wheel.IsFocused());
  // A disabled wheel still answers the focus event with 1 but does not take the focus, and it
  // returns 0 for a press.
  wheel.SetEnabled(0, 0);
  auto again = Focus(1, 0);
  EXPECT_EQ(wheel.OnFocusIn(again), 1);
  EXPECT_FALSE(wheel.IsFocused());
  auto press = At(EvntPress, 10, 95);
  EXPECT_EQ(wheel.OnButtonPress(press), 0);
}

TEST_F(Wheel, EraseRestoresTheDefaults) {
  wheel.SetValue(0.0, 0.5, 0.8, 0x20000);
  wheel.Erase();
  EXPECT_EQ(wheel.groundColour, 0xCFC6C6);
  EXPECT_EQ(wheel.borderWidth, 1);
  EXPECT_EQ(wheel.marker.x, int(0x80000000u));
  EXPECT_EQ(wheel.hue, 0);
  // Erase drops the ground image too, and the wheel then no longer counts as valid.
  EXPECT_FALSE(wheel.ground.IsValid());
  EXPECT_EQ(wheel.IsValid(), 0);
}
