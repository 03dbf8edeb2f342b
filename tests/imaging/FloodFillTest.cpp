/*
 * Tests solid, gradient and pattern fills of boxes and polygons, then the flood fill, by reading
 * pixels back from 32-bit pictures. A test prepares a Picture, lets PRMT draw into its px, and
 * compares coverage (byte 0 of a pixel), colour and the reported dirty area. The flood fill reads
 * a source and writes coverage into a mask; Flood bundles the two with their dirty area. Besides
 * hand-counted cases, two tests hold the fills against slow reference algorithms on random input
 * with fixed generator seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/Fills.h"
#include "imaging/FloodFill.h"
#include "imaging/Primitives.h"
#include "imaging/Resources.h"

namespace {

struct Picture {
  PXMP px;
  Picture(int w, int h, uint32_t argb = 0) {
    EXPECT_EQ(px.Configure(w, h, 32, 0, 0), 1);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) Set(x, y, argb);
  }
  // Bytes are stored highest first whatever the machine's byte order: 200u << 24 | 0x010203
  // becomes 200, 1, 2, 3, that is alpha, red, green, blue. Coordinates are not checked, so callers
  // must stay inside the picture.
  void Set(int x, int y, uint32_t argb) {
    uint8_t* p = px.Row(y) + 4 * x;
    p[0] = uint8_t(argb >> 24), p[1] = uint8_t(argb >> 16), p[2] = uint8_t(argb >> 8), p[3] = uint8_t(argb);
  }
  uint32_t Get(int x, int y) const {
    const uint8_t* p = px.Row(y) + 4 * x;
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }
  int Cover(int x, int y) const { return px.Row(y)[4 * x]; }
};

// ---- box and polygon fills ----

TEST(RenderSolid, BoxKeepsStrongCoverage) {
  Picture m(6, 6);
  // Two earlier coverages inside the box: 100 gives way to the new colour, while 200 survives with
  // its own colour.
  m.Set(1, 1, 100u << 24);
  m.Set(2, 1, 200u << 24 | 0x010203);
  AREA dirty;
  PRMT::RenderSolid(PAIR(1, 1), PAIR(3, 8), 0x00FF00, m.px, dirty);
  EXPECT_EQ(m.Get(1, 1), 0xFF00FF00u);
  EXPECT_EQ(m.Get(2, 1), 200u << 24 | 0x010203);
  EXPECT_EQ(m.Get(3, 5), 0xFF00FF00u);
  EXPECT_EQ(m.Get(4, 1), 0u);
  EXPECT_EQ(m.Get(0, 1), 0u);
  EXPECT_EQ(m.px.tag, 1);
  // Both corners belong to the box, but the area's right and bottom lie one past the last pixel:
  // (3, 8) gives 4 and 9. The area is not cut to the picture, which has six rows.
  EXPECT_EQ(dirty, AREA(1, 1, 4, 9));

  // FillCoverage raises alpha to 255 and leaves the colour bytes alone; unlike the colour fill
  // above, it leaves tag at 0. The box starts at negative coordinates to exercise clipping.
  Picture c(4, 4, 0x00123456);
  PRMT::RenderSolid(PAIR(-5, -5), PAIR(1, 1), FillCoverage, c.px, dirty);
  EXPECT_EQ(c.Get(1, 1), 0xFF123456u);
  EXPECT_EQ(c.Get(2, 1), 0x00123456u);
  EXPECT_EQ(c.px.tag, 0);
}

// The fifth vertex repeats the first, so this outline is already closed.
void Square(PLGN& p) {
  for (PAIR q : {PAIR(0, 0), PAIR(10, 0), PAIR(10, 10), PAIR(0, 10), PAIR(0, 0)}) p.AppendVertex(q);
}

// Pins down which border pixels belong to a polygon: columns 0 and 10 and row 0 stay empty, row 10
// is filled.
TEST(RenderSolid, SquareCoversColumnsOneToNine) {
  PLGN p;
  Square(p);
  Picture m(12, 12);
  AREA dirty;
  PRMT::RenderSolid(p, FillCoverage, m.px, dirty);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++)
      EXPECT_EQ(m.Cover(x, y), (x >= 1 && x <= 9 && y >= 1 && y <= 10) ? 255 : 0) << x << "," << y;
  // The dirty area follows the outline's bounds, 0 to 10 each way, so it is wider than the pixels
  // really covered.
  EXPECT_EQ(dirty, AREA(0, 0, 11, 11));
}

// Differs from the box fill, which keeps a coverage of 200: here 200 is overwritten and full
// coverage alone protects a pixel.
TEST(RenderSolid, PolygonColourReplacesAllButFullCoverage) {
  PLGN p;
  Square(p);
  Picture m(12, 12);
  m.Set(5, 5, 200u << 24);
  m.Set(6, 5, 255u << 24 | 0x0A0B0C);
  AREA dirty;
  PRMT::RenderSolid(p, 0x00FF00, m.px, dirty);
  EXPECT_EQ(m.Get(5, 5), 0xFF00FF00u);
  EXPECT_EQ(m.Get(6, 5), 0xFF0A0B0Cu);
  EXPECT_EQ(m.px.tag, 1);
}

TEST(RenderSolid, OpenOutlineIsClosed) {
  PLGN open, closed;
  for (PAIR q : {PAIR(1, 1), PAIR(12, 2), PAIR(6, 12)}) open.AppendVertex(q), closed.AppendVertex(q);
  closed.AppendVertex(PAIR(1, 1));
  Picture a(16, 16), b(16, 16);
  AREA da, db;
  PRMT::RenderSolid(open, FillCoverage, a.px, da);
  PRMT::RenderSolid(closed, FillCoverage, b.px, db);
  EXPECT_EQ(std::memcmp(a.px.raster, b.px.raster, size_t(a.px.rasterSize)), 0);
  EXPECT_EQ(da, db);
  EXPECT_GT(a.Cover(6, 6), 0);

  // A polygon without vertices must leave the caller's area as it was, not reset it.
  PLGN empty;
  AREA untouched(1, 2, 3, 4);
  PRMT::RenderSolid(empty, FillCoverage, a.px, untouched);
  EXPECT_EQ(untouched, AREA(1, 2, 3, 4));
}

// The scanline fill gives exactly the pixels of the even-odd point test.
TEST(RenderSolid, MatchesContainsOnRandomPolygons) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; round++) {
    int n = 3 + int(rng() % 9);
    std::vector<PAIR> pts;
    // Coordinates run from -5 to 44 on a 40 pixel picture, so outlines can cross all four borders.
    for (int i = 0; i < n; i++) pts.push_back(PAIR(int(rng() % 50) - 5, int(rng() % 50) - 5));
    PLGN fill, test;
    for (PAIR q : pts) fill.AppendVertex(q), test.AppendVertex(q);
    // The point test gets an explicitly closed outline, while the fill gets the points as drawn
    // and has to close them itself.
    if (test.last != test.first) test.AppendVertex(test.first);
    test.Normalize();
    Picture m(40, 40);
    AREA dirty;
    PRMT::RenderSolid(fill, FillCoverage, m.px, dirty);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++)
        ASSERT_EQ(m.Cover(x, y) == 255, test.Contains(x, y) == 1) << "round " << round << " at " << x << "," << y;
  }
}

TEST(RenderSolid, GradientAndPattern) {
  PLGN p;
  Square(p);
  RAMP ramp;
  RAMP_CARD card{};
  card.shape = 1;
  card.curve = 1;
  card.midpoint1 = card.midpoint2 = 50;
  card.start1 = 0xFF0000, card.end1 = 0x0000FF;
  card.opacity1 = card.endOpacity1 = card.opacity2 = card.endOpacity2 = 100;
  ASSERT_EQ(ramp.Configure(&card), 1);
  Picture m(12, 12, 0x11223344), want(12, 12);
  AREA dirty;
  PRMT::RenderSolid(p, ramp, m.px, dirty);
  // The reference gradient is laid over the square's bounds, so equal pixels show that the polygon
  // fill stretches the ramp over those same bounds and not over the 12 pixel picture.
  ASSERT_EQ(FillGradient(want.px, ramp, 255, AREA(0, 0, 11, 11), 0), 1);
  ASSERT_EQ(want.px.model, FullTint);
  EXPECT_EQ(m.Get(5, 5), want.Get(5, 5));
  EXPECT_EQ(m.Get(1, 10), want.Get(1, 10));
  EXPECT_NE(m.Get(1, 5), m.Get(9, 5));
  EXPECT_EQ(m.Get(0, 5), 0x11223344u);
  EXPECT_EQ(m.px.tag, 0);

  TILE tile;
  tile.width = tile.height = 2;
  uint8_t px[16] = {255, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4};
  tile.pixels.data = new char[16];
  std::memcpy(tile.pixels.data, px, 16);
  tile.pixels.count = 16;
  tile.opaque = 1;
  PLGN q;
  Square(q);
  Picture t(12, 12);
  PRMT::RenderSolid(q, tile, t.px, dirty);
  // The 2 by 2 tile repeats by coordinate modulo 2: (2, 2) takes cell (0, 0) with value 1, (3, 2)
  // takes cell (1, 0) with 2, (3, 3) takes cell (1, 1) with 4.
  EXPECT_EQ(t.Get(2, 2), 0xFF010101u);
  EXPECT_EQ(t.Get(3, 2), 0xFF020202u);
  EXPECT_EQ(t.Get(3, 3), 0xFF040404u);
  EXPECT_EQ(t.Get(0, 0), 0u);
}

// ---- flood fill ----

struct Flood {
  Picture src, mask;
  AREA dirty;
  Flood(int w, int h, uint32_t argb = 0xFF000000u) : src(w, h, argb), mask(w, h) {}
  // Counts coverage of exactly 255, so weaker coverage set by a test beforehand is left out.
  int Filled() const {
    int n = 0;
    for (int y = 0; y < mask.px.height; y++)
      for (int x = 0; x < mask.px.width; x++) n += mask.Cover(x, y) == 255;
    return n;
  }
};

TEST(RenderFilling, ExactAndTolerantLikeness) {
  Flood f(6, 1, 0xFF102030u);
  f.src.Set(2, 0, 0xFE102030u);  // differs in alpha only
  PRMT::RenderFilling(PAIR(0, 0), 0, 0, 0, f.src.px, f.mask.px, f.dirty);
  // Pixels 3 to 5 equal the seed again but lie behind the differing pixel 2, so they stay
  // unreached.
  EXPECT_EQ(f.Filled(), 2);
  EXPECT_EQ(f.dirty, AREA(0, 0, 2, 1));

  // Tolerance 10: t = 25, a four-channel distance up to 50 passes.
  Flood g(4, 1, 0xFF808080u);
  // The distance is taken over the channels together: 30 in red and 40 in blue make 50, the root
  // of 900 + 1600. The limit of 50 equals all four channels being off by 25.
  g.src.Set(1, 0, 0xFF808080u + 50);
  g.src.Set(2, 0, 0xFF808080u + 30 * 0x10000 + 40);  // distance 50
  g.src.Set(3, 0, 0xFF808080u + 51);
  PRMT::RenderFilling(PAIR(0, 0), 0, 10, 0, g.src.px, g.mask.px, g.dirty);
  EXPECT_EQ(g.Filled(), 3);
  EXPECT_EQ(g.mask.Cover(3, 0), 0);
}

TEST(RenderFilling, BorderFill) {
  Flood f(7, 1, 0xFFFFFFFFu);
  f.src.Set(1, 0, 0x80000000u);  // semi-transparent black does not stop it
  f.src.Set(4, 0, 0xFF000000u);
  // Kind 1 runs through any colour until it meets the border colour, here opaque black at pixel 4.
  PRMT::RenderFilling(PAIR(0, 0), 1, 0, 0x000000, f.src.px, f.mask.px, f.dirty);
  EXPECT_EQ(f.Filled(), 4);
  EXPECT_EQ(f.mask.Cover(4, 0), 0);

  Flood g(7, 1, 0xFFFFFFFFu);
  g.src.Set(3, 0, 0xFF0A0A0Au);  // near black: stops a tolerant border fill
  PRMT::RenderFilling(PAIR(0, 0), 1, 10, 0x000000, g.src.px, g.mask.px, g.dirty);
  EXPECT_EQ(g.Filled(), 3);
}

TEST(RenderFilling, NothingToDo) {
  Flood f(4, 4);
  // A coverage of 1 is already enough to block a seed.
  f.mask.Set(1, 1, 0x01000000u);
  PRMT::RenderFilling(PAIR(1, 1), 0, 0, 0, f.src.px, f.mask.px, f.dirty);  // seed already covered
  PRMT::RenderFilling(PAIR(0, 0), 0, 0, -1, f.src.px, f.mask.px, f.dirty);  // negative colour
  PRMT::RenderFilling(PAIR(4, 0), 0, 0, 0, f.src.px, f.mask.px, f.dirty);   // outside
  PRMT::RenderFilling(PAIR(0, 0), 2, 0, 0, f.src.px, f.mask.px, f.dirty);   // unknown kind
  Picture small(3, 4);
  PRMT::RenderFilling(PAIR(0, 0), 0, 0, 0, small.px, f.mask.px, f.dirty);   // source too narrow
  // The five calls share one mask and one area, so a single check at the end covers them all.
  EXPECT_EQ(f.Filled(), 0);
  EXPECT_TRUE(f.dirty.IsEmpty());
}

TEST(RenderFilling, CornersDoNotJoin) {
  Flood f(4, 4, 0xFFFFFFFFu);
  // Two black squares touching only at a corner.
  for (PAIR q : {PAIR(0, 0), PAIR(1, 0), PAIR(0, 1), PAIR(1, 1), PAIR(2, 2), PAIR(3, 2), PAIR(2, 3), PAIR(3, 3)})
    f.src.Set(q.x, q.y, 0xFF000000u);
  PRMT::RenderFilling(PAIR(0, 0), 0, 0, 0, f.src.px, f.mask.px, f.dirty);
  EXPECT_EQ(f.Filled(), 4);
  EXPECT_EQ(f.mask.Cover(2, 2), 0);
}

TEST(RenderFilling, ReachesPastCoveredPixelsOfARun) {
  // Row 0 is one run of passing pixels split by earlier coverage at (2, 0);
  // both of its halves touch the seed's row.
  Flood f(5, 2);
  f.mask.Set(2, 0, 0x7F000000u);
  PRMT::RenderFilling(PAIR(0, 1), 0, 0, 0, f.src.px, f.mask.px, f.dirty);
  EXPECT_EQ(f.mask.Cover(0, 0), 255);
  EXPECT_EQ(f.mask.Cover(4, 0), 255);
  EXPECT_EQ(f.mask.Cover(2, 0), 0x7F);
  // Ten pixels less the one covered beforehand, which keeps its 0x7F.
  EXPECT_EQ(f.Filled(), 9);
}

// The fill equals a plain 4-connected search on random pictures.
TEST(RenderFilling, MatchesBreadthFirstSearch) {
  std::mt19937 rng(11);
  const int w = 64, h = 48;
  for (int round = 0; round < 20; round++) {
    Flood f(w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (rng() % 100 < 40) f.src.Set(x, y, 0xFFFFFFFFu);
    for (int i = 0; i < 30; i++) f.mask.Set(int(rng() % w), int(rng() % h), 0x10000000u);
    // The seed may land on a covered pixel; then the expected result stays empty and the fill must
    // do nothing.
    PAIR seed(int(rng() % w), int(rng() % h));
    std::vector<uint8_t> want(w * h, 0);
    uint32_t ref = f.src.Get(seed.x, seed.y);
    std::vector<PAIR> todo;
    // The bounds are tested first because the later terms index with x and y.
    auto ok = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && !want[y * w + x] && f.mask.Cover(x, y) == 0 && f.src.Get(x, y) == ref;
    };
    if (ok(seed.x, seed.y)) want[seed.y * w + seed.x] = 1, todo.push_back(seed);
    // Pixels are taken from the back, so the order is depth first; the set reached does not depend
    // on it. Marking a pixel when it is pushed keeps it from being queued twice.
    while (!todo.empty()) {
      PAIR p = todo.back();
      todo.pop_back();
      for (PAIR d : {PAIR(1, 0), PAIR(-1, 0), PAIR(0, 1), PAIR(0, -1)})
        if (ok(p.x + d.x, p.y + d.y)) want[(p.y + d.y) * w + p.x + d.x] = 1, todo.push_back(PAIR(p.x + d.x, p.y + d.y));
    }
    // The fill must run after the search, since the search reads the mask that the fill changes.
    PRMT::RenderFilling(seed, 0, 0, 0, f.src.px, f.mask.px, f.dirty);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(f.mask.Cover(x, y) == 255, want[y * w + x] == 1) << "round " << round << " at " << x << "," << y;
  }
}

// A one-pixel corridor spiralling over the largest picture, its turns 32
// pixels apart: a fill that nested a call per span would need millions of
// frames. The picture serves as source and mask at once (a fill enters only
// pixels of coverage 0, and the walls have coverage 0x40), which halves the
// memory; the corridor's inner end is reached only through the whole spiral.
TEST(RenderFilling, SpiralOnTheLargestMask) {
  const int side = PXMP::MaxSide, pitch = 32;
  PXMP p;
  if (!p.Configure(side, side, 32, 0, 0)) GTEST_SKIP() << "no memory for a " << side << " square picture";
  p.Fill(0x40);
  // Segments right, down, left, up, ... of lengths W-1, H-1, W-1, then
  // shorter by the pitch every second segment.
  int x = 0, y = 0;
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  std::memset(p.Row(0), 0, 4);
  for (int k = 0;; k++) {
    // Segments 1 and 2 are side - 1 long, 3 and 4 are 32 shorter, 5 and 6 are 64 shorter. Segment
    // 3 thus stops at row 32, one pitch below the first corridor.
    int len = k == 0 ? side - 1 : (k & 1) ? side - 1 - pitch * ((k - 1) / 2) : side - 1 - pitch * ((k - 2) / 2);
    if (len <= 0) break;
    for (int i = 0; i < len; i++) {
      x += dx[k & 3], y += dy[k & 3];
      std::memset(p.Row(y) + 4L * x, 0, 4);
    }
  }
  AREA dirty;
  PRMT::RenderFilling(PAIR(0, 0), 0, 0, 0, p, p, dirty);
  // x and y still hold the end of the last segment carved.
  EXPECT_EQ(p.Row(y)[4L * x], 255);  // the corridor's inner end
  EXPECT_EQ(p.Row(side / 2)[4L * (side - 1)], 255);
  // Segment 3 climbs column 0 no higher than row 32, so row 1 there was never carved.
  EXPECT_EQ(p.Row(1)[0], 0x40);      // a wall
  EXPECT_EQ(dirty, AREA(0, 0, side, side));
}

}  // namespace
