// Previews of gradients, patterns and filters, read back from a drawing
// context over a pixmap at hand-computed places.
#include <cstring>

#include "HeadlessWindows.h"

#include "editor/ResourcePreviews.h"
#include "imaging/Resources.h"
#include "sys/Gadgets.h"
#include "sys/Graphics.h"

namespace {

constexpr int Sentinel = 0xFF00FF;

// A shared image of the headless platform, filled with the sentinel colour.
struct Previews : HeadlessTest {
  SIMG target;
  GRPH context;
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(target.Configure(160, 120, 32, 0, 0));
    ASSERT_TRUE(context.Configure(target));
    Reset();
  }
  void Reset() {
    AREA all(0, 0, target.width, target.height);
    context.Fill(&all, 1, Sentinel);
  }
  int At(int x, int y) const {
    const uint8_t* p = target.Row(y) + x * 4;
    return p[1] << 16 | p[2] << 8 | p[3];
  }
  bool Untouched() {
    for (int y = 0; y < target.height; ++y)
      for (int x = 0; x < target.width; ++x)
        if (At(x, y) != Sentinel) return false;
    return true;
  }
};

// A tile whose every pixel tells its place: red 8x, green 8y, blue 0x40.
TILE PlaceTile(int w, int h, uint8_t alpha = 255) {
  TILE t;
  t.width = w;
  t.height = h;
  t.opaque = alpha == 255;
  t.pixels.Allocate(long(w) * h * 4, -1);
  uint8_t* p = reinterpret_cast<uint8_t*>(t.pixels.data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + 4 * (y * w + x);
      q[0] = alpha, q[1] = uint8_t(8 * x), q[2] = uint8_t(8 * y), q[3] = 0x40;
    }
  return t;
}

int PlaceColour(int x, int y) { return ((8 * x) & 255) << 16 | ((8 * y) & 255) << 8 | 0x40; }

// A mask of weight 255 where inside(x, y), else 0.
template<class F> MASK ShapeMask(int w, int h, F inside) {
  MASK m;
  m.width = w;
  m.height = h;
  m.weights.Allocate(long(w) * h, -1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.weights.data[y * w + x] = char(inside(x, y) ? 255 : 0);
  return m;
}

bool Grey(int c) { return (c >> 16) == ((c >> 8) & 255) && (c & 255) == ((c >> 8) & 255); }

}  // namespace

TEST_F(Previews, OneTileCentredOrTiledOverTheRectangle) {
  TILE tile = PlaceTile(32, 32);
  ASSERT_TRUE(ShowPattern(tile, context, 10, 20, 65, 35, 0));
  // One tile, 16 pixels right and 1 below the corner.
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) ASSERT_EQ(PlaceColour(i, j), At(26 + i, 21 + j)) << i << "," << j;
  EXPECT_EQ(Sentinel, At(25, 21));
  EXPECT_EQ(Sentinel, At(58, 21));
  EXPECT_EQ(Sentinel, At(26, 20));
  EXPECT_EQ(Sentinel, At(26, 53));

  Reset();
  ASSERT_TRUE(ShowPattern(tile, context, 10, 20, 65, 35, 1));
  for (int j = 0; j < 35; ++j)
    for (int i = 0; i < 65; ++i) ASSERT_EQ(PlaceColour(i % 32, j % 32), At(10 + i, 20 + j)) << i << "," << j;
  EXPECT_EQ(Sentinel, At(9, 20));
  EXPECT_EQ(Sentinel, At(75, 20));
  EXPECT_EQ(Sentinel, At(10, 55));
}

TEST_F(Previews, PatternSizesFollowTheRectangle) {
  // A tile larger than the rectangle is cut to it; no size gives the tile's.
  TILE tile = PlaceTile(40, 30);
  ASSERT_TRUE(ShowPattern(tile, context, 0, 0, 20, 50, 0));
  EXPECT_EQ(PlaceColour(19, 0), At(19, 10));
  EXPECT_EQ(Sentinel, At(20, 10));
  EXPECT_EQ(Sentinel, At(0, 9));
  EXPECT_EQ(PlaceColour(0, 29), At(0, 39));
  Reset();
  ASSERT_TRUE(ShowPattern(tile, context, 5, 5, 0, 0, 1));
  EXPECT_EQ(PlaceColour(39, 29), At(44, 34));
  EXPECT_EQ(Sentinel, At(45, 34));
}

TEST_F(Previews, TranslucentPatternShowsTheBackground) {
  TILE clear = PlaceTile(8, 8, 0);
  ASSERT_TRUE(ShowPattern(clear, context, 0, 0, 8, 8, 0));
  // The light checkerboard of one-pixel squares: greys that alternate.
  int a = At(0, 0), b = At(1, 0);
  EXPECT_TRUE(Grey(a));
  EXPECT_TRUE(Grey(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, At(1, 1));
  EXPECT_EQ(b, At(0, 1));
}

TEST_F(Previews, FiltersOverTheBackgroundSmallCentredLargeShrunk) {
  // 11 x 11 with a full 5 x 5 square in the middle: not scaled, centred.
  MASK small = ShapeMask(11, 11, [](int x, int y) { return x >= 3 && x < 8 && y >= 3 && y < 8; });
  ASSERT_TRUE(ShowFilter(small, context, 0, 0, 48, 64, -1));
  EXPECT_EQ(Sentinel, At(17, 26));
  EXPECT_EQ(0xFFFFFF, At(18, 26)) << "a white background for -1";
  EXPECT_EQ(0x000000, At(21, 29));
  EXPECT_EQ(0x000000, At(25, 33));
  EXPECT_EQ(0xFFFFFF, At(26, 34));
  EXPECT_EQ(0xFFFFFF, At(28, 36));
  EXPECT_EQ(Sentinel, At(29, 36));
  EXPECT_EQ(Sentinel, At(28, 37));

  // 100 x 100, left half full: shrunk to 48 x 48 keeping proportions, then
  // centred 8 pixels down; the background colour behind empty weights.
  Reset();
  MASK large = ShapeMask(100, 100, [](int x, int) { return x < 50; });
  ASSERT_TRUE(ShowFilter(large, context, 0, 0, 48, 64, 0x336699));
  EXPECT_EQ(Sentinel, At(5, 7));
  EXPECT_EQ(0x000000, At(5, 8));
  EXPECT_EQ(0x000000, At(20, 55));
  EXPECT_EQ(0x336699, At(30, 8));
  EXPECT_EQ(0x336699, At(47, 55));
  EXPECT_EQ(Sentinel, At(47, 56));
  EXPECT_EQ(Sentinel, At(48, 30));
}

TEST_F(Previews, GradientSpreadsOverTheRectangle) {
  RAMP ramp;
  RAMP_CARD c{};
  c.shape = 1;
  c.curve = 1;
  c.midpoint1 = c.midpoint2 = 50;
  c.start1 = 0x000000;
  c.end1 = 0xFFFFFF;
  c.opacity1 = c.endOpacity1 = c.opacity2 = c.endOpacity2 = 100;
  ASSERT_TRUE(ramp.Configure(&c));
  ASSERT_TRUE(ShowGradient(ramp, context, 5, 5, 100, 10));
  EXPECT_EQ(Sentinel, At(4, 5));
  EXPECT_EQ(Sentinel, At(105, 5));
  EXPECT_EQ(Sentinel, At(5, 15));
  EXPECT_LE(At(5, 5) & 255, 8);
  EXPECT_GE(At(104, 14) & 255, 247);
  int last = -1;
  for (int x = 5; x < 105; ++x) {
    int v = At(x, 9);
    ASSERT_TRUE(Grey(v)) << x;
    ASSERT_GE(v & 255, last) << x;
    last = v & 255;
    ASSERT_EQ(v, At(x, 14)) << "a horizontal gradient is the same down a column";
  }

  // Transparent at both ends: the preview background shows through.
  c.opacity1 = c.endOpacity1 = 0;
  ASSERT_TRUE(ramp.Configure(&c));
  Reset();
  ASSERT_TRUE(ShowGradient(ramp, context, 0, 0, 10, 10));
  EXPECT_NE(At(0, 0), At(1, 0));
  EXPECT_EQ(At(0, 0), At(1, 1));
}

TEST_F(Previews, NothingToShowDrawsNothing) {
  RAMP unset;
  TILE empty;
  MASK none;
  TILE tile = PlaceTile(4, 4);
  RAMP ramp;
  RAMP_CARD c{};
  c.shape = 1;
  ASSERT_TRUE(ramp.Configure(&c));
  EXPECT_EQ(0, ShowGradient(unset, context, 0, 0, 10, 10));
  EXPECT_EQ(0, ShowGradient(ramp, context, 0, 0, 0, 10));
  EXPECT_EQ(0, ShowPattern(empty, context, 0, 0, 10, 10, 1));
  EXPECT_EQ(0, ShowFilter(none, context, 0, 0, 10, 10, -1));
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(0, ShowGradient(ramp, context, 0, 0, -5, 10));
  EXPECT_NE(0, ShowPattern(tile, context, 0, 0, -5, -5, 0)) << "no size: the tile's own";
}
