/*
 * Checks the layers of a panel by their numbers and pixels: how a frame, its actual area and its
 * source and view fields move together when a layer is resized, turned, scaled or locked, then
 * what image, drawing and text layers build from them. Most tests write the metrics directly, call
 * Build or Configure to derive the rest, and then read back fields or single pixels. The order
 * matters, since the derived fields and rasters follow an edit only after such a call. The text
 * tests share one font engine and a global screen resolution, which they put back to 0, 0 after
 * changing it.
 */
#include "workspace/Layer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RuntimeKit.h"
#include "WorkspaceKit.h"
#include "editor/DrawDesk.h"
#include "imaging/FreeType.h"
#include "workspace/DrawingLayer.h"
#include "workspace/ImageLayer.h"
#include "workspace/TextLayer.h"

namespace {

// Compares whole structures byte by byte, so a refused call that touched even a field no test
// names is noticed.
bool SameMetrics(const SIZE_CASE& a, const SIZE_CASE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An image layer of a 200 x 100 picture framed at (100, 100), built.
struct FramedImage {
  // The frame has the size of the picture, so nothing is scaled and later numbers can be read as
  // plain pixels. Build comes last because it derives the actual area from the frame and the
  // effects set above it.
  ILYR layer;
  explicit FramedImage(unsigned effectFlags = 0, int angle = 0) {
    PXMP picture = Solid(200, 100, 0x3366CC);
    layer.SetImage(picture);
    layer.metrics.frameX = 100;
    layer.metrics.frameY = 100;
    layer.metrics.frameWidth = 200;
    layer.metrics.frameHeight = 100;
    layer.effects.effects = effectFlags;
    layer.effects.rotationAngle = angle;
    layer.Build();
  }
};

// Widths from 50 to 2000 and heights from 50 to 3000 pass, both ends included. Each case starts
// from a fresh layer, so an accepted size cannot influence the next one.
TEST(LayerArea, SizeLimitsRefuseWithoutChangeAndAcceptTheBounds) {
  struct Case {
    int w, h, accepted;
  } cases[] = {{49, 100, 0}, {2001, 100, 0}, {100, 49, 0}, {100, 3001, 0}, {50, 50, 1}, {2000, 3000, 1}};
  for (const Case& c : cases) {
    FramedImage f;
    SIZE_CASE before = f.layer.metrics;
    int got = f.layer.SetArea(AREA(100, 100, 100 + c.w, 100 + c.h), SizeField);
    EXPECT_EQ(got, c.accepted) << c.w << " x " << c.h;
    if (!c.accepted) {
      // A refusal must leave all the metrics as they were, not only the frame's size.
      EXPECT_TRUE(SameMetrics(before, f.layer.metrics)) << c.w << " x " << c.h;
    } else {
      EXPECT_EQ(f.layer.metrics.frameWidth, c.w);
      EXPECT_EQ(f.layer.metrics.frameHeight, c.h);
    }
  }
}

// The left edge moves from 100 to 90, so the picture has to start 10 pixels inside the wider frame
// to stay at 100 in the panel. The source and view widths stay 200: the extra 10 pixels are
// margin, not scaling.
TEST(LayerArea, MarginModeKeepsTheContentInPlace) {
  FramedImage f;
  ASSERT_EQ(f.layer.metrics.actualX, 100);
  ASSERT_EQ(f.layer.SetArea(AREA(90, 100, 300, 200), SizeMargin), 1);
  EXPECT_EQ(f.layer.metrics.frameX, 90);
  EXPECT_EQ(f.layer.metrics.frameWidth, 210);
  EXPECT_EQ(f.layer.metrics.viewDx, 10);
  EXPECT_EQ(f.layer.metrics.sourceWidth, 200);
  EXPECT_EQ(f.layer.metrics.viewWidth, 200);
}

// The 200 x 100 frame turns about its centre (200, 150), so the user sees an area 100 wide and 200
// high. After a quarter turn counter-clockwise the bottom edge seen is the frame's left edge.
// Dragging it down by 10 therefore moves frameX to 90 and widens the frame to 210, while its
// height stays 100.
TEST(LayerArea, QuarterTurnMovesTheFrameAndAnchorsTheLayer) {
  FramedImage f(EffectRotate, 90);
  ASSERT_FALSE(f.layer.state & LayerAnchored);
  AREA actual;
  f.layer.LayArea(actual, AreaActual);
  actual.bottom += 10;
  ASSERT_EQ(f.layer.SetArea(actual, SizeField), 1);
  EXPECT_EQ(f.layer.metrics.frameX, 90);
  EXPECT_EQ(f.layer.metrics.frameWidth, 210);
  EXPECT_EQ(f.layer.metrics.frameHeight, 100);
  // The frame's centre is now at 195, no longer the rotation point at 200, so the point has to be
  // held as an explicit anchor: 110 from the new left edge at 90.
  EXPECT_TRUE(f.layer.state & LayerAnchored);
  // The rotation point stays where it was in the panel.
  EXPECT_EQ(f.layer.metrics.anchorX + f.layer.metrics.frameX, 100 + 100);
}

// The bounds of the frame turned about the rotation point by quarter turns
// counter-clockwise (y down: (dx, dy) becomes (dy, -dx)).
AREA TurnedFrame(const SIZE_CASE& m, PAIR p, int turns) {
  // The point p is relative to the frame's corner, and the edges are measured from it. With a 200
  // x 100 frame at (100, 100) and p at (30, 20), the edges are -30, -20, 170, 80. One turn makes
  // them -20, -170, 80, 30, which gives the area (110, -50, 210, 150).
  int px = m.frameX + p.x, py = m.frameY + p.y;
  int l = -p.x, t = -p.y, r = m.frameWidth - p.x, b = m.frameHeight - p.y;
  for (int k = 0; k < turns; ++k) {
    // The new edges are all computed before any is stored, since each one needs an old value. The
    // right edge becomes the top and the left edge the bottom, both with their sign changed.
    int nl = t, nt = -r, nr = b, nb = -l;
    l = nl, t = nt, r = nr, b = nb;
  }
  return AREA(px + l, py + t, px + r, py + b);
}

// Runs the four quarter turns with each of the four values of the two low effect bits. The
// expected bounds depend on the turn alone, so those bits must not shift the area. The rotation
// point is off centre, because a central one would hide errors in which edge is moved.
TEST(LayerArea, QuarterTurnsPlaceAndResizeAboutTheRotationPoint) {
  for (int turn = 0; turn < 4; ++turn)
    for (unsigned mirror = 0; mirror < 4; ++mirror) {
      FramedImage f(EffectRotate | mirror, 90 * turn);
      ASSERT_TRUE(f.layer.SetAnchor(PAIR(30, 20)));
      // The constructor has already built the layer about its centre; the flag asks for another
      // build that uses the new anchor.
      f.layer.change |= ChangeRebuild;
      ASSERT_TRUE(f.layer.Build());
      AREA actual;
      f.layer.LayArea(actual, AreaActual);
      EXPECT_EQ(actual, TurnedFrame(f.layer.metrics, PAIR(30, 20), turn)) << turn << " " << mirror;
      // Taken in panel coordinates: frameX and anchorX may both change in the resize, but their
      // sum may not.
      PAIR pivot(f.layer.metrics.frameX + f.layer.metrics.anchorX, f.layer.metrics.frameY + f.layer.metrics.anchorY);
      // The user drags the bottom and the right edge of what they see.
      AREA wanted = actual;
      // The two edges move by different amounts so that swapped axes show. At one turn the bottom
      // edge is the frame's left and the right edge its bottom, so 200 x 100 becomes 210 x 120.
      wanted.bottom += 10;
      wanted.right += 20;
      ASSERT_EQ(f.layer.SetArea(wanted, SizeField), 1) << turn << " " << mirror;
      ASSERT_TRUE(f.layer.Build());
      f.layer.LayArea(actual, AreaActual);
      EXPECT_EQ(actual, wanted) << turn << " " << mirror;
      EXPECT_EQ(PAIR(f.layer.metrics.frameX + f.layer.metrics.anchorX, f.layer.metrics.frameY + f.layer.metrics.anchorY),
                pivot);
    }
}

// Unresize swaps the current metrics with the ones kept before the resize. A second call therefore
// brings the resize back instead of going further into the past.
TEST(LayerArea, UnresizeUndoesAndRedoes) {
  FramedImage f;
  SIZE_CASE first = f.layer.metrics;
  ASSERT_EQ(f.layer.SetArea(AREA(100, 100, 400, 250), SizeStretch), 1);
  SIZE_CASE second = f.layer.metrics;
  ASSERT_EQ(f.layer.Unresize(), 1);
  EXPECT_TRUE(SameMetrics(f.layer.metrics, first));
  ASSERT_EQ(f.layer.Unresize(), 1);
  EXPECT_TRUE(SameMetrics(f.layer.metrics, second));
}

// Each setter has to report 0, and the metrics are compared once at the end, so a change made by
// any of them would show.
TEST(LayerArea, LockedLayerRefusesEverySetter) {
  FramedImage f;
  f.layer.SetLocked(1);
  SIZE_CASE before = f.layer.metrics;
  TUNE_CASE tune = f.layer.effects;
  EXPECT_EQ(f.layer.SetArea(AREA(100, 100, 300, 300), SizeField), 0);
  EXPECT_EQ(f.layer.SetEffects(tune), 0);
  EXPECT_EQ(f.layer.ResetArea(), 0);
  EXPECT_EQ(f.layer.ApplyScaling(2 * FixedOne), 0);
  EXPECT_EQ(f.layer.SetAnchor(PAIR(1, 1)), 0);
  EXPECT_TRUE(SameMetrics(before, f.layer.metrics));
}

// The left edge goes out by 10 and the source origin goes to -10 with it, so existing strokes keep
// their place while the drawable part grows to 210.
TEST(LayerArea, DrawingLayerAskedForMarginSizesInFieldMode) {
  DLYR d;
  d.metrics.frameX = 100, d.metrics.frameY = 100, d.metrics.frameWidth = 200, d.metrics.frameHeight = 100;
  ASSERT_TRUE(d.Configure());
  // The actual area is filled in by hand, as this test calls Configure but not Build.
  d.metrics.actualX = 100, d.metrics.actualY = 100, d.metrics.actualWidth = 200, d.metrics.actualHeight = 100;
  ASSERT_EQ(d.SetArea(AREA(90, 100, 300, 200), SizeMargin), 1);
  EXPECT_EQ(d.metrics.viewDx, 0);  // margin mode would have moved it
  EXPECT_EQ(d.metrics.viewWidth, 210);
  EXPECT_EQ(d.metrics.sourceX, -10);
  EXPECT_EQ(d.metrics.frameX, 90);
}

// Both 65536 and 0 are stored as 0. Other factors are held between 13107 and 327680, a fifth and
// five times 65536, and 70000 lies inside that range and is kept.
TEST(LayerSettings, FactorAndDensityAreClamped) {
  struct Case {
    int given, stored;
  } factors[] = {{65536, 0}, {0, 0}, {100, 13107}, {400000, 327680}, {70000, 70000}};
  for (const Case& c : factors) {
    ILYR l;
    l.SetFactor(c.given, 0);
    EXPECT_EQ(l.factor, c.stored) << c.given;
  }
  ILYR l;
  EXPECT_EQ(l.effects.density, 100);
  l.SetDensity(50);
  // With the flags cleared here, the MergeDensitySet seen below can only come from the call with
  // 150, so a clamped value also counts as set.
  l.effects.mergeFlags = 0;
  l.SetDensity(150);
  EXPECT_EQ(l.effects.density, 100);
  EXPECT_TRUE(l.effects.mergeFlags & MergeDensitySet);
  l.SetDensity(-3);
  EXPECT_EQ(l.effects.density, 0);
}

// A result of 1 does not prove that the frame changed, so the width is checked after each call.
// Scaling by 0 takes the frame from 400 back to its unscaled 200.
TEST(LayerSettings, ScalingKeepsFramesWithinLimits) {
  FramedImage f;
  ASSERT_EQ(f.layer.ApplyScaling(2 * FixedOne), 1);
  EXPECT_EQ(f.layer.metrics.frameWidth, 400);
  EXPECT_EQ(f.layer.scale, 2 * FixedOne);
  // 400 x 10 would pass 1999: nothing changes, still 1.
  EXPECT_EQ(f.layer.ApplyScaling(10 * FixedOne), 1);
  EXPECT_EQ(f.layer.metrics.frameWidth, 400);
  ASSERT_EQ(f.layer.ApplyScaling(0), 1);
  EXPECT_EQ(f.layer.metrics.frameWidth, 200);
}

TEST(LayerShadow, TranslateShadowNeedsTheShadowAndMeasuresTheVector) {
  FramedImage f;
  EXPECT_EQ(f.layer.TranslateShadow(5, 5), 0);
  f.layer.effects.mergeFlags |= MergeShadow;
  f.layer.effects.shadowScale = 100;
  f.layer.change |= ChangeRebuild;
  f.layer.Build();
  // Centres the shadow on the layer by splitting the difference in size between both sides. The
  // move below then starts from a zero offset and is itself the vector that gets measured.
  f.layer.metrics.shadowX = f.layer.metrics.actualX - (f.layer.metrics.shadowWidth - f.layer.metrics.actualWidth) / 2;
  f.layer.metrics.shadowY = f.layer.metrics.actualY - (f.layer.metrics.shadowHeight - f.layer.metrics.actualHeight) / 2;
  ASSERT_EQ(f.layer.TranslateShadow(30, -40), 1);
  // The vector (30, -40) has the length 50. Its y is negated for the angle because y grows
  // downwards in the panel, so up and to the right gives a positive angle.
  EXPECT_EQ(f.layer.effects.shadowDistance, 50);
  EXPECT_EQ(f.layer.effects.shadowAngle, 53);  // atan2(40, 30) in degrees, rounded
}

// The first call reports the freshly built layer as one area and uses up the pending change, so
// the second one has nothing to report.
TEST(LayerExpose, NothingChangedExposesNothing) {
  FramedImage f;
  LIST<AREA> dirty;
  ASSERT_EQ(f.layer.Expose(0, PAIR(0, 0), dirty, AREA()), 1);
  EXPECT_EQ(dirty.LayItemCount(), 1);
  dirty.Erase();
  // Unsaved changes alone expose nothing.
  ASSERT_EQ(f.layer.change & ~ChangeModified, 0u);
  EXPECT_EQ(f.layer.Expose(0, PAIR(0, 0), dirty, AREA()), 0);
  EXPECT_EQ(dirty.LayItemCount(), 0);
}

// The picture keeps its 200 pixels in a frame that ran from 10 to 310. The right edge stays at
// 310, so the frame shrinks from the left and begins at 110.
TEST(ImageLayer, NaturalSizeAlignedRightMovesTheFrame) {
  ILYR l;
  PXMP picture = Solid(200, 80, 0xFF0000);
  l.SetImage(picture);
  l.metrics.frameX = 10, l.metrics.frameY = 10, l.metrics.frameWidth = 300, l.metrics.frameHeight = 80;
  l.metrics.placement = PlaceNatural | PlaceRight;
  ASSERT_TRUE(l.Build());
  EXPECT_EQ(l.metrics.frameX, 110);
  EXPECT_EQ(l.metrics.frameWidth, 200);
  EXPECT_EQ(l.working.width, 200);
}

// A picture read from a file may be far larger than a frame may be: it is
// shown scaled into the limits, never with a raster of its own size.
TEST(ImageLayer, PicturesBeyondTheLimitsAreScaledIntoThem) {
  // One ratio serves both sides, set by the side that goes furthest past its limit. For 1000 x
  // 6000 the height must halve to 3000, so the width becomes 500. PlaceNatural gives no exemption,
  // and 1200 x 900 fits and is left alone.
  struct Case {
    int w, h, frameW, frameH;
    unsigned placement;
  } cases[] = {{4000, 1000, 2000, 500, 0}, {1000, 6000, 500, 3000, 0}, {4400, 3300, 2000, 1500, PlaceNatural},
               {1200, 900, 1200, 900, 0}};
  for (const Case& c : cases) {
    ILYR l;
    PXMP picture = Solid(c.w, c.h, 0x808080);
    l.SetImage(picture);
    l.metrics.placement = c.placement;
    ASSERT_TRUE(l.Build()) << c.w << " x " << c.h;
    EXPECT_EQ(l.metrics.frameWidth, c.frameW) << c.w << " x " << c.h;
    EXPECT_EQ(l.metrics.frameHeight, c.frameH) << c.w << " x " << c.h;
    EXPECT_EQ(l.working.width, c.frameW);
    EXPECT_EQ(l.working.height, c.frameH);
  }
}

TEST(ImageLayer, ViewOffsetShowsTheFillBesideThePicture) {
  ILYR l;
  PXMP picture = Solid(100, 100, 0xFF0000);
  l.SetImage(picture);
  l.filling.colour = 0x00FF00;
  l.filling.flags = FillWithColor;
  l.metrics.frameWidth = 140, l.metrics.frameHeight = 100;
  l.metrics.sourceWidth = l.metrics.viewWidth = 100;
  l.metrics.sourceHeight = l.metrics.viewHeight = 100;
  // The view starts 40 pixels into the 140 wide frame: columns 0 to 39 show the fill and 40 to 139
  // the picture. The pixels read below, at 10 and 100, lie one on each side.
  l.metrics.viewDx = 40;
  ASSERT_TRUE(l.Build());
  ASSERT_EQ(l.working.width, 140);
  EXPECT_EQ(Pixel(l.working, 10, 50) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(l.working, 100, 50) & 0xFFFFFF, 0xFF0000u);
}

TEST(ImageLayer, RemovedPictureBuildsNothing) {
  FramedImage f;
  f.layer.RemoveImage();
  EXPECT_EQ(f.layer.Build(), 0);
  LIST<AREA> dirty;
  // The rebuild is requested again so that Expose has a reason to try; without a picture it must
  // still report nothing.
  f.layer.change |= ChangeRebuild;
  EXPECT_EQ(f.layer.Expose(1, PAIR(0, 0), dirty, AREA()), 0);
}

// Draw needs a StartDrawing before it. Without one it returns 0 and leaves the change flags alone,
// so the layer does not look modified.
TEST(DrawingLayer, DrawBeforeStartingDoesNothing) {
  DLYR d;
  DRAW_DESK settings;
  uint32_t change = d.change;
  EXPECT_EQ(d.Draw(1, PAIR(5, 5), settings, 0), 0);
  EXPECT_EQ(d.change, change);
}

// A 100 x 100 frame at (50, 50) grows to the full 400 x 300 view, and the drawing raster and
// source follow, so strokes can land anywhere in the panel. Stopping leaves a rebuild pending.
TEST(DrawingLayer, StartingGrowsTheFrameOverThePanelView) {
  XPNL panel;
  panel.metrics.sourceWidth = 400, panel.metrics.sourceHeight = 300;
  ASSERT_TRUE(panel.Configure());
  DLYR* d = static_cast<DLYR*>(panel.AddLayer(LayerDrawing));
  ASSERT_NE(d, nullptr);
  d->metrics.frameX = 50, d->metrics.frameY = 50, d->metrics.frameWidth = 100, d->metrics.frameHeight = 100;
  ASSERT_EQ(d->StartDrawing(), 1);
  EXPECT_EQ(d->metrics.frameX, 0);
  EXPECT_EQ(d->metrics.frameY, 0);
  EXPECT_EQ(d->metrics.frameWidth, 400);
  EXPECT_EQ(d->metrics.frameHeight, 300);
  EXPECT_EQ(d->metrics.sourceWidth, 400);
  EXPECT_EQ(d->site->drawing.width, 400);
  d->StopDrawing();
  EXPECT_TRUE(d->change & ChangeRebuild);
}

// Text layers, with the shipped fonts.
class TextLayer : public ::testing::Test {
protected:
  // Declared before the panel, which holds a pointer to it, so the engine is destroyed after the
  // panel.
  FREE_TYPE engine;
  XPNL panel;

  void SetUp() override {
    std::u16string folder = RuntimeFile16("fnt/");
    engine.shippedFolder = folder.c_str();
    ASSERT_EQ(engine.Configure(), 1);
    panel.fonts = &engine;
    SetScreenResolution(0, 0);
  }

  // Adds another layer to the shared panel at each call and turns the edges into a position and a
  // size. The layer is neither configured nor built yet, so a test can still change its style or
  // placement.
  TLYR* Text(const char16_t* value, AREA at) {
    TLYR* t = static_cast<TLYR*>(panel.AddLayer(LayerText));
    t->SetText(value);
    t->metrics.frameX = at.left, t->metrics.frameY = at.top;
    t->metrics.frameWidth = at.LayWidth(), t->metrics.frameHeight = at.LayHeight();
    return t;
  }
};

// The run of two line ends counts as one break, so the text measures two lines high, not three.
// Configure has to come first because it provides the font that MeasureText is given.
TEST_F(TextLayer, LineEndRunsMakeNoEmptyLines) {
  TLYR* two = Text(u"Ab\r\n\r\nCd", AREA(0, 0, 300, 200));
  TLYR* one = Text(u"Ab", AREA(0, 0, 300, 200));
  ASSERT_EQ(two->Configure(), 1);
  ASSERT_EQ(one->Configure(), 1);
  int w, h2, h1, l;
  two->MeasureText(two->font, w, h2, l);
  one->MeasureText(one->font, w, h1, l);
  EXPECT_GT(h1, 0);
  EXPECT_EQ(h2, 2 * h1);
}

TEST_F(TextLayer, PointSizesFollowTheScreenResolution) {
  TLYR* t = Text(u"x", AREA(0, 0, 100, 100));
  t->styling.flags |= TextInPoints;
  t->styling.size = 14;
  int w;
  // A point is 1/72 inch, so 14 points at 144 dots per inch are 14 * 144 / 72 = 28 pixels.
  SetScreenResolution(144, 144);
  EXPECT_EQ(t->PixelSize(w), 28);
  SetScreenResolution(0, 0);
  EXPECT_EQ(t->PixelSize(w), 14);
}

// The limit is tested after a step is taken, so the size ends just past 599 but by no more than
// one TextGrowStep. The box is large enough for a single letter not to stop the growth earlier.
TEST_F(TextLayer, GrowingStopsAboveTheLargestSize) {
  TLYR* t = Text(u"i", AREA(0, 0, 2000, 3000));
  t->metrics.placement = PlaceEnlarge;
  ASSERT_EQ(t->Configure(), 1);
  EXPECT_GT(t->font->pixelSize, 599);
  EXPECT_LT(t->font->pixelSize, 599 + TextGrowStep + 1);
}

TEST_F(TextLayer, FittedSizeIsStoredInPixels) {
  TLYR* t = Text(u"fit", AREA(0, 0, 400, 200));
  t->metrics.placement = PlaceReduce;
  FONT_CASE f;
  t->LayStyling(f);
  // A twip is 1/1440 inch: at 96 dots per inch 300 twips are 300 * 96 / 1440 = 20 pixels, the
  // largest size the fitting may give.
  f.size = 300;
  f.width = 150;
  f.flags = TextInTwips | TextStoreFitted;
  SetScreenResolution(96, 96);
  t->SetStyling(f);
  ASSERT_EQ(t->Configure(), 1);
  SetScreenResolution(0, 0);
  int n = t->font->pixelSize;
  EXPECT_LT(n, 300 * 96 / 1440 + 1);
  // The stored size is now in pixels, so both unit flags must go; otherwise the next Configure
  // would convert it a second time. The width shrinks in the same ratio as the size.
  EXPECT_EQ(t->styling.size, n);
  EXPECT_EQ(t->styling.width, 10 * n / 20);  // 150 twips is 10 px beside 20 px
  EXPECT_EQ(t->styling.flags & (TextInPoints | TextInTwips), 0u);
}

TEST_F(TextLayer, ShrinkingStopsAtFourPixels) {
  // Sixteen lines in 50 pixels leave about 3 pixels for each, so the text cannot fit and the lower
  // limit decides.
  TLYR* t = Text(u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np", AREA(0, 0, 60, 50));
  t->metrics.placement = PlaceReduce;
  ASSERT_EQ(t->Configure(), 1);
  EXPECT_EQ(t->font->pixelSize, 4);
}

TEST_F(TextLayer, InvertedTextCutsTransparentLetters) {
  auto build = [&](uint32_t flags) {
    TLYR* t = Text(u"HOHO", AREA(0, 0, 200, 80));
    t->filling.colour = 0xFF0000;
    t->filling.flags = FillWithColor;
    FONT_CASE s;
    t->LayStyling(s);
    s.size = 40;
    s.flags = flags;
    t->SetStyling(s);
    EXPECT_TRUE(t->Build());
    return t;
  };
  TLYR* plain = build(0);
  TLYR* inverted = build(TextInverted);
  ASSERT_EQ(inverted->coloured.width, 200);
  EXPECT_EQ(Pixel(inverted->coloured, 1, 1), 0xFFFF0000u);  // the filled box
  EXPECT_EQ(Pixel(plain->coloured, 1, 1) >> 24, 0u);
  // Every letter pixel of the plain text is a hole in the inverted box.
  long letters = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x) {
      unsigned a = Pixel(plain->coloured, x, y) >> 24, b = Pixel(inverted->coloured, x, y) >> 24;
      // The alphas are complements at soft edges too: a pixel of 100 in the plain text is 155 in
      // the inverted one.
      EXPECT_EQ(a + b, 255u) << x << "," << y;
      if (a == 255) ++letters;
    }
  // Guards against an empty result, since text without any letters beside a full box would also
  // satisfy the sums above.
  EXPECT_GT(letters, 100);
}

TEST_F(TextLayer, TextAngleTurnsTheText) {
  TLYR* t = Text(u"turned", AREA(100, 100, 300, 180));
  t->filling.colour = 0;
  t->filling.flags = FillWithColor;
  FONT_CASE f;
  t->LayStyling(f);
  f.angle = 90;
  t->SetStyling(f);
  ASSERT_TRUE(t->Build());
  EXPECT_EQ(t->coloured.width, 80);
  EXPECT_EQ(t->coloured.height, 200);
  int angle;
  EXPECT_EQ(t->LayActualRotation(&angle), TurnText);
  EXPECT_EQ(angle, 90);
  // Centred on the frame's centre, the rotation point.
  AREA actual;
  t->LayArea(actual, AreaActual);
  // The 200 x 80 frame has its centre at (200, 140). The turned raster is 80 x 200, so it reaches
  // 40 to each side and 100 up and down, beyond the frame's own top and bottom.
  EXPECT_EQ(actual, AREA(160, 40, 240, 240));
}

// A panel without a font engine is a valid state: both calls return 0 instead of using the null
// pointer.
TEST_F(TextLayer, NoFontEngineShowsNothing) {
  panel.fonts = nullptr;
  TLYR* t = Text(u"abc", AREA(0, 0, 100, 100));
  EXPECT_EQ(t->Configure(), 0);
  EXPECT_EQ(t->Build(), 0);
}

// The copy is framed by the area the text really covers and takes over its raster. It starts with
// no effects, although the text had EffectMirrorX set.
TEST_F(TextLayer, ImageCopyOfTextTakesItsActualArea) {
  TLYR* t = Text(u"copy", AREA(20, 30, 220, 130));
  t->effects.effects = EffectMirrorX;
  ASSERT_TRUE(t->Build());
  ILYR copy;
  ASSERT_EQ(copy.Replicate(t), 1);
  EXPECT_EQ(copy.metrics.frameX, t->metrics.actualX);
  EXPECT_EQ(copy.metrics.frameWidth, t->metrics.actualWidth);
  EXPECT_EQ(copy.effects.effects, 0u);
  EXPECT_EQ(copy.picture.width, t->coloured.width);
}

}  // namespace
