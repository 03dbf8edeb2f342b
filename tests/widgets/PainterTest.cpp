// Painter primitives, pixel by pixel on a pixmap target.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "HashTwins.h"
#include "core/Memory.h"
#include "imaging/Alpha.h"
#include "imaging/Merge.h"
#include "imaging/PictureForms.h"
#include "imaging/Pixmap.h"
#include "imaging/Raster.h"
#include "imaging/Scale.h"
#include "imaging/Transform.h"
#include "sys/Graphics.h"
#include "widgets/Painter.h"

namespace {

struct Canvas : ::testing::Test {
  PXMP p;
  GRPH g;
  void Make(int w, int h) {
    ASSERT_TRUE(p.Configure(w, h, 24, 0, 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) p.Row(y)[x] = 0xFF;
    ASSERT_TRUE(g.Configure(p));
    g.foreground = 0x000000;
    g.lineWidth = 1;
  }
  int Pixel(int x, int y) const {
    const uint8_t* q = p.Row(y) + x * 3;
    return q[0] << 16 | q[1] << 8 | q[2];
  }
  // One text row per pixel row: '#' for the colour, '.' for white, '?' else.
  std::string Rows(int colour, int w, int h) const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += Pixel(x, y) == colour ? '#' : Pixel(x, y) == 0xFFFFFF ? '.' : '?';
      s += '\n';
    }
    return s;
  }
};

}  // namespace

TEST_F(Canvas, DiamondRows) {
  Make(8, 8);
  PNTR::RenderDiamond(g, 0, 0, 7, 0);
  EXPECT_EQ("...#....\n"
            "..###...\n"
            ".#####..\n"
            "#######.\n"
            ".#####..\n"
            "..###...\n"
            "...#....\n"
            "........\n", Rows(0, 8, 8));
}

TEST_F(Canvas, CheckMarkAndArrow) {
  Make(8, 8);
  PNTR::RenderHack(g, 0, 0, 2);
  EXPECT_EQ("......#.\n"
            ".....##.\n"
            "....###.\n"
            "#..###..\n"
            "#####...\n"
            ".###....\n"
            "..#.....\n"
            "........\n", Rows(0, 8, 8));
  Make(6, 4);
  PNTR::RenderArrow(g, 0, 0, 5, 3);
  EXPECT_EQ("#####.\n"
            ".###..\n"
            "..#...\n"
            "......\n", Rows(0, 6, 4));
}

TEST_F(Canvas, DashOffsets) {
  struct CASE {
    int side;
    unsigned phase;
    const char* row;
  } cases[] = {
      {1, 0, "##..##..##..##..##..\n"},
      {3, 0, "..##..##..##..##..##\n"},          // ends at the far end
      {1, 3 << 8, "#..##..##..##..##..#\n"},    // origin 3
  };
  for (const CASE& c : cases) {
    Make(20, 6);
    PNTR::RenderEdge(g, 0, 3, 20, 3, c.side, 2, 8, 0x000000, 255, 0, c.phase);
    std::string rows = Rows(0, 20, 6);
    EXPECT_EQ(c.row, rows.substr(2 * 21, 21)) << c.side << " " << c.phase;
    EXPECT_EQ(c.row, rows.substr(3 * 21, 21));
    EXPECT_EQ(std::string(20, '.') + "\n", rows.substr(4 * 21, 21));
  }
}

TEST_F(Canvas, FrameStyleSevenShortensInnerHalves) {
  Make(10, 10);
  PNTR::RenderFrame(g, AREA(0, 0, 10, 10), 2, 7, 0, 255, 15, 0);
  EXPECT_EQ(0x7A7A7A, Pixel(0, 5));
  EXPECT_EQ(0x666666, Pixel(1, 5));
  EXPECT_EQ(0x7A7A7A, Pixel(5, 0));
  EXPECT_EQ(0x666666, Pixel(5, 1));
  EXPECT_EQ(0xDFDFDF, Pixel(9, 5));
  EXPECT_EQ(0x7A7A7A, Pixel(8, 5));
  EXPECT_EQ(0xDFDFDF, Pixel(5, 9));
  EXPECT_EQ(0x7A7A7A, Pixel(5, 8));
  EXPECT_EQ(0x7A7A7A, Pixel(1, 0));  // the left inner half stops below the top
  EXPECT_EQ(0xFFFFFF, Pixel(5, 5));
}

TEST_F(Canvas, SoftEndsOnlyWithAClipArea) {
  Make(10, 4);
  PNTR::RenderLine(g, 2, 1, 8, 1, 1, 1, 0x000000, 255, 1);
  EXPECT_EQ(0xFFFFFF, Pixel(1, 1));
  g.clip = AREA(0, 0, 10, 4);
  PNTR::RenderLine(g, 2, 2, 8, 2, 1, 1, 0x000000, 255, 1 | 4);
  EXPECT_EQ(0x808080, Pixel(1, 2));
  EXPECT_EQ(0x808080, Pixel(8, 2));
  EXPECT_EQ(0, Pixel(2, 2));
}

TEST_F(Canvas, GroundsAndMargins) {
  Make(8, 8);
  PNTR::RenderGround(g, AREA(0, 0, 8, 8), 0x000000, 0, PAIR(0, 0));
  EXPECT_EQ(0xFFFFFF, Pixel(3, 3));
  PNTR::RenderMargins(g, AREA(0, 0, 8, 8), AREA(2, 2, 6, 6), 0x000000, 255);
  EXPECT_EQ("########\n"
            "########\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "########\n"
            "########\n", Rows(0, 8, 8));
  PNTR::RenderGround(g, AREA(0, 0, 8, 8), -6, 255, PAIR(0, 0));
  EXPECT_TRUE(Pixel(0, 0) == 0xF9ECEC || Pixel(0, 0) == 0x9F9F9F);
}

TEST_F(Canvas, MirroredImage) {
  Make(4, 1);
  PXMP image;
  ASSERT_TRUE(image.Configure(4, 1, 24, 0, 0));
  for (int x = 0; x < 4; ++x) image.Row(0)[x * 3] = uint8_t(x * 60), image.Row(0)[x * 3 + 1] = 0, image.Row(0)[x * 3 + 2] = 0;
  ASSERT_TRUE(PNTR::RenderImage(image, g, AREA(0, 0, 4, 1), AREA(), 0, 255, 0, 0));
  EXPECT_EQ(180 << 16, Pixel(3, 0));
  ASSERT_TRUE(PNTR::RenderImage(image, g, AREA(4, 0, 0, 1), AREA(), 0, 255, 0, 0));
  EXPECT_EQ(180 << 16, Pixel(0, 0));
  EXPECT_EQ(0, Pixel(3, 0));
}

// A picture of random pixels (and palette), translucent where it has alpha.
void RandomPicture(PXMP& image, int w, int h, int depth, int colours, std::mt19937& r) {
  ASSERT_TRUE(image.Configure(w, h, depth, colours, 0));
  for (int64_t i = 0; i < image.rasterSize; i++) image.raster[i] = uint8_t(r());
  for (int64_t i = 0; image.palette && i < image.paletteSize / 4; i++) image.palette[i] = uint32_t(r()) | 0xFFu;
  if (depth == 32) image.opaque = 0;
}

// A 64 x 48 target of a known pattern.
void PatternedTarget(PXMP& t, int depth) {
  ASSERT_TRUE(t.Configure(64, 48, depth, 0, 0));
  for (int64_t i = 0; i < t.rasterSize; i++) t.raster[i] = uint8_t(i * 7);
  if (depth == 32) t.opaque = 1;
}

// A picture stretched past its clip paints what the whole stretched
// picture, made first and then cut, paints: translucent and opaque ones
// over a four-byte target, a two-colour one over a three-byte target, clips
// at odd places, and a box far larger than the target.
TEST(PainterImage, StretchedPictureMatchesTheWholeStretched) {
  std::mt19937 r(41);
  struct Case {
    int depth, colours, w, h, targetDepth;
    unsigned opacity;
    AREA dest, clip;
  } cases[] = {{32, 0, 2, 32, 32, 255, AREA(10, -700, 310, 4100), AREA(10, 0, 310, 50)},
               {32, 0, 7, 5, 32, 128, AREA(3, 1, 61, 39), AREA(5, 7, 40, 33)},
               {32, 0, 9, 9, 32, 255, AREA(-13, -17, 90, 71), AREA()},
               {1, 2, 15, 15, 24, 255, AREA(1, 3, 21, 23), AREA(2, 4, 19, 22)},
               {4, 16, 6, 4, 24, 255, AREA(0, 0, 37, 29), AREA(11, 9, 30, 28)}};
  for (const Case& c : cases) {
    PXMP image;
    ASSERT_NO_FATAL_FAILURE(RandomPicture(image, c.w, c.h, c.depth, c.colours, r));
    PXMP got, want;
    for (PXMP* t : {&got, &want}) ASSERT_NO_FATAL_FAILURE(PatternedTarget(*t, c.targetDepth));
    GRPH g;
    ASSERT_TRUE(g.Configure(got));
    PNTR::RenderImage(image, g, c.dest, c.clip, 0, c.opacity, 0, 0x10);
    // The whole picture stretched, then cut to what shows.
    PXMP whole;
    ASSERT_TRUE(whole.Replicate(image));
    ASSERT_EQ(ScaleImage(whole, c.dest.LayWidth(), c.dest.LayHeight(), 0), 1);
    AREA shown = c.dest;
    if (!c.clip.IsEmpty()) shown.Clip(c.clip);
    shown.Clip(AREA(want.width, want.height));
    const int sx = shown.left - c.dest.left, sy = shown.top - c.dest.top;
    if (c.depth == 32)
      MergeRaster(whole, sx, sy, want, shown.left, shown.top, shown.LayWidth(), shown.LayHeight(), MixOver,
                  c.opacity, 0);
    else
      CopyRaster(whole, sx, sy, want, shown.left, shown.top, shown.LayWidth(), shown.LayHeight(), 0);
    ASSERT_EQ(got.rasterSize, want.rasterSize);
    EXPECT_EQ(std::memcmp(got.raster, want.raster, size_t(got.rasterSize)), 0)
        << c.w << "x" << c.h << " onto " << c.dest.LayWidth() << "x" << c.dest.LayHeight();
  }
}

// A picture drawn again at the same size is copied or merged from the form
// its first drawing kept, and paints what the picture copied, turned over,
// scaled whole and then cut paints: two-colour swatches stretched as a page
// shows them, unscaled tiles, translucent and turned pictures, over four- and
// three-byte targets. A picture changed in place paints its new pixels.
TEST(PainterImage, DrawnAgainFromItsKeptForm) {
  std::mt19937 r(7);
  struct Case {
    int depth, colours, w, h, targetDepth;
    unsigned opacity;
    AREA dest, clip;
    int kept;  // forms kept by the first drawing (none where it copies straight)
  } cases[] = {{1, 2, 15, 15, 32, 255, AREA(4, 6, 24, 26), AREA(), 1},
               {1, 2, 15, 15, 32, 255, AREA(30, 20, 45, 35), AREA(33, 0, 64, 30), 0},
               {4, 16, 6, 4, 24, 255, AREA(0, 0, 37, 29), AREA(11, 9, 30, 28), 1},
               {32, 0, 7, 5, 32, 128, AREA(3, 1, 61, 39), AREA(5, 7, 40, 33), 1},
               {32, 0, 7, 5, 32, 255, AREA(61, 1, 3, 39), AREA(), 1},
               {8, 256, 9, 6, 32, 255, AREA(20, 40, 11, 34), AREA(), 1},
               {1, 2, 15, 15, 32, 128, AREA(2, 2, 17, 17), AREA(), 0},
               {32, 0, 5, 9, 24, 255, AREA(10, 3, 30, 40), AREA(), 1}};
  for (const Case& c : cases) {
    PXMP image;
    ASSERT_NO_FATAL_FAILURE(RandomPicture(image, c.w, c.h, c.depth, c.colours, r));
    if (c.depth == 1) image.completion = c.h;  // as the readers leave a whole picture
    auto target = [&](PXMP& t) { PatternedTarget(t, c.targetDepth); };
    auto draw = [&](PXMP& t) {
      target(t);
      GRPH g;
      ASSERT_TRUE(g.Configure(t));
      PNTR::RenderImage(image, g, c.dest, c.clip, 0, c.opacity, 0, 0x10);
    };
    auto reference = [&](PXMP& t) {
      target(t);
      AREA d = c.dest;
      unsigned turn = (d.right < d.left ? 1 : 0) | (d.bottom < d.top ? 2 : 0);
      d.Normalize();
      PXMP whole;
      ASSERT_TRUE(whole.Replicate(image));
      if (turn) ReflectImage(whole, turn);
      if (d.LayWidth() != c.w || d.LayHeight() != c.h) {
        ASSERT_EQ(ScaleImage(whole, d.LayWidth(), d.LayHeight(), 0), 1);
      }
      AREA shown(d.left, d.top, d.left + whole.width, d.top + whole.height);
      if (!c.clip.IsEmpty()) shown.Clip(c.clip);
      shown.Clip(AREA(t.width, t.height));
      const int sx = shown.left - d.left, sy = shown.top - d.top;
      if ((c.opacity < 255 || image.HasAlpha()) && c.targetDepth == 32) {
        MergeRaster(whole, sx, sy, t, shown.left, shown.top, shown.LayWidth(), shown.LayHeight(), MixOver, c.opacity,
                    0);
      } else {
        if (whole.HasAlpha()) SaturateAlpha(whole, int(whole.matte), 0);
        CopyRaster(whole, sx, sy, t, shown.left, shown.top, shown.LayWidth(), shown.LayHeight(), 0);
      }
    };
    auto same = [](const PXMP& a, const PXMP& b) {
      return a.rasterSize == b.rasterSize && std::memcmp(a.raster, b.raster, size_t(a.rasterSize)) == 0;
    };
    const std::string name = std::to_string(c.depth) + " bits " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " onto " + std::to_string(c.dest.left) + "," + std::to_string(c.dest.top);
    ClearForms();
    PXMP first, second, want;
    draw(first);
    EXPECT_EQ(FormsKept(), c.kept) << name;
    draw(second);
    EXPECT_EQ(FormsKept(), c.kept) << name;
    reference(want);
    EXPECT_TRUE(same(first, want)) << name;
    EXPECT_TRUE(same(second, want)) << name;
    image.raster[0] ^= 0xA5;
    image.raster[image.rasterSize / 2] ^= 0x3C;
    PXMP changed;
    draw(changed);
    reference(want);
    EXPECT_TRUE(same(changed, want)) << name << " changed";
  }
  ClearForms();
}

// An opaque picture stretched over a box is scaled where it shows once and
// copied from that form after: the same pixels as scaling it into the target
// (a 32 x 32 picture over a row-wide box, grey and palette pictures, a
// three-byte target), and a pair the scaler does not fill is not kept.
TEST(PainterImage, StretchedOpaquePictureFromItsKeptForm) {
  std::mt19937 r(11);
  struct Case {
    int depth, colours, w, h, targetDepth;
    AREA dest, clip;
    int kept;
  } cases[] = {{24, 0, 32, 32, 32, AREA(2, 5, 62, 37), AREA(), 1},
               {24, 0, 5, 3, 24, AREA(1, 1, 40, 30), AREA(), 1},
               {8, 0, 6, 7, 32, AREA(0, 2, 50, 9), AREA(), 1},
               {8, 256, 4, 9, 24, AREA(3, 0, 20, 44), AREA(), 1},
               {24, 0, 32, 32, 32, AREA(-30, -8, 90, 40), AREA(10, 4, 50, 30), 1},
               {8, 0, 6, 7, 24, AREA(0, 2, 50, 9), AREA(), 0}};
  for (const Case& c : cases) {
    PXMP image;
    ASSERT_TRUE(image.Configure(c.w, c.h, c.depth, c.colours, 0));
    for (int64_t i = 0; i < image.rasterSize; i++) image.raster[i] = uint8_t(r());
    for (int64_t i = 0; image.palette && i < image.paletteSize / 4; i++) image.palette[i] = uint32_t(r()) | 0xFFu;
    auto target = [&](PXMP& t) {
      ASSERT_TRUE(t.Configure(64, 48, c.targetDepth, 0, 0));
      for (int64_t i = 0; i < t.rasterSize; i++) t.raster[i] = uint8_t(i * 7);
    };
    auto draw = [&](PXMP& t) {
      target(t);
      GRPH g;
      ASSERT_TRUE(g.Configure(t));
      PNTR::RenderImage(image, g, c.dest, c.clip, 0, 255, 0, 0x10);
    };
    auto same = [](const PXMP& a, const PXMP& b) {
      return a.rasterSize == b.rasterSize && std::memcmp(a.raster, b.raster, size_t(a.rasterSize)) == 0;
    };
    const std::string name = std::to_string(c.depth) + " bits onto " + std::to_string(c.targetDepth);
    ClearForms();
    PXMP first, second, again;
    draw(first);
    EXPECT_EQ(FormsKept(), c.kept) << name;
    draw(second);
    EXPECT_EQ(FormsKept(), c.kept) << name;
    EXPECT_TRUE(same(first, second)) << name;
    if (c.clip.IsEmpty() && AREA(64, 48).Contains(c.dest)) {
      PXMP want;
      target(want);
      ScaleRaster(image, 0, 0, c.w, c.h, want, c.dest.left, c.dest.top, c.dest.LayWidth(), c.dest.LayHeight(), 0);
      EXPECT_TRUE(same(second, want)) << name;
    }
    ClearForms();
    draw(again);
    EXPECT_TRUE(same(again, second)) << name;
  }
  ClearForms();
}

// Two pictures made to share a signature, drawn over the same box one after
// the other, each paint their own pixels: what each paints with no form kept.
TEST(PainterImage, PicturesOfOneSignatureDrawTheirOwn) {
  PXMP pictures[2];
  ASSERT_TRUE(pictures[0].Configure(2, 2, 32, 0, 0));
  for (int64_t i = 0; i < pictures[0].rasterSize; i++) pictures[0].raster[i] = uint8_t(0x30 + i * 13);
  pictures[0].opaque = 0;
  HashTwins::MakeSignatureTwin(pictures[0], pictures[1]);
  auto draw = [](PXMP& image, PXMP& t) {
    ASSERT_TRUE(t.Configure(64, 48, 32, 0, 0));
    std::memset(t.raster, 0x77, size_t(t.rasterSize));
    t.opaque = 1;
    GRPH g;
    ASSERT_TRUE(g.Configure(t));
    PNTR::RenderImage(image, g, AREA(3, 1, 61, 39), AREA(), 0, 255, 0, 0x10);
  };
  PXMP alone[2];
  for (int i = 0; i < 2; i++) {
    ClearForms();
    draw(pictures[i], alone[i]);
  }
  ASSERT_NE(std::memcmp(alone[0].raster, alone[1].raster, size_t(alone[0].rasterSize)), 0);
  ClearForms();
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 2; i++) {
      PXMP got;
      draw(pictures[i], got);
      EXPECT_EQ(FormsKept(), round ? 2 : i + 1);
      EXPECT_EQ(std::memcmp(got.raster, alone[i].raster, size_t(got.rasterSize)), 0) << round << " " << i;
    }
  ClearForms();
}

// Drawing a picture while its n-th allocation fails, for every n: it fails
// cleanly, keeps no broken form, and the next drawing paints the picture.
TEST(PainterImage, AFailedAllocationKeepsNoBrokenForm) {
  std::mt19937 r(3);
  PXMP image;
  ASSERT_TRUE(image.Configure(15, 15, 1, 2, 0));
  for (int64_t i = 0; i < image.rasterSize; i++) image.raster[i] = uint8_t(r());
  image.palette[0] = 0x11223344u | 0xFFu;
  image.palette[1] = 0x55667788u | 0xFFu;
  auto draw = [&](PXMP& t) {
    ASSERT_TRUE(t.Configure(40, 30, 32, 0, 0));
    std::memset(t.raster, 0, size_t(t.rasterSize));
    GRPH g;
    ASSERT_TRUE(g.Configure(t));
    PNTR::RenderImage(image, g, AREA(3, 4, 23, 24), AREA(), 0, 255, 0, 0x10);
  };
  ClearForms();
  PXMP want;
  draw(want);
  for (long n = 1; n < 100; n++) {
    ClearForms();
    PXMP got;
    ASSERT_TRUE(got.Configure(40, 30, 32, 0, 0));
    GRPH g;
    ASSERT_TRUE(g.Configure(got));
    FailAllocationAfter(n);
    PNTR::RenderImage(image, g, AREA(3, 4, 23, 24), AREA(), 0, 255, 0, 0x10);
    const bool struck = AllocationFailed();
    FailAllocationAfter(0);
    PXMP again;
    draw(again);
    EXPECT_EQ(std::memcmp(again.raster, want.raster, size_t(want.rasterSize)), 0) << n;
    if (!struck) break;
  }
  ClearForms();
}
