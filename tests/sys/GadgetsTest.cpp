// Gadgets over the headless layer: stock patterns, cursors, shared images.
#include <gtest/gtest.h>
#include <cstdlib>
#include "sys/Headless.h"
#include "sys/System.h"
#include "sys/Gadgets.h"

namespace {

// The variable is set before Configure runs, so a platform layer made there is the headless one.
// Configure is called only while Platform is null, so later tests share the layer of the first.
struct Gadgets : ::testing::Test {
  void SetUp() override {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    if (!Platform) System.SYST_GRPH::Configure(0);
    ASSERT_NE(Headless::Instance(), nullptr);
  }
};

TEST_F(Gadgets, SandPatternInItsOwnAndGivenColours) {
  // A colour of -1 leaves the pattern its own one, so the first row expects white and 0xBBBBBB.
  struct { int c1, c2; unsigned want1, want2; } cases[] = {
      {-1, -1, 0xFFFFFF, 0xBBBBBB}, {0xF9ECEC, 0x9F9F9F, 0xF9ECEC, 0x9F9F9F}};
  for (auto& c : cases) {
    BTMP b;
    ASSERT_EQ(b.FromStock(stock_pattern_sand, 24, c.c1, c.c2), 1);
    ASSERT_NE(b.image, nullptr);
    EXPECT_EQ(b.width, 8);
    EXPECT_EQ(b.height, 8);
    EXPECT_EQ(b.image->bpp, 32);
    // Row 0 is 0xAA: set bits (colour 1) at even columns; row 1 is 0x55.
    EXPECT_EQ(b.image->Pixel(0, 0) & 0xFFFFFF, c.want1);
    // 0xAA is 10101010, so column 0 is set and column 1 clear; 0x55 turns that round in the next
    // row. The mask drops the top byte of each 32-bit pixel.
    EXPECT_EQ(b.image->Pixel(1, 0) & 0xFFFFFF, c.want2);
    EXPECT_EQ(b.image->Pixel(0, 1) & 0xFFFFFF, c.want2);
    EXPECT_EQ(b.image->Pixel(1, 1) & 0xFFFFFF, c.want1);
  }
  BTMP none;
  EXPECT_EQ(none.FromStock(stock_cursor_visor, 24, -1, -1), 0);  // not a pattern
  EXPECT_EQ(none.image, nullptr);
}

TEST_F(Gadgets, ArrowForUnknownIndices) {
  for (unsigned index : {0u, 1u, 13u, 999u}) {
    CRSR c;
    ASSERT_EQ(c.FromSystem(index), 1);
    EXPECT_EQ(c.kind, unsigned(CRSR::System));
    EXPECT_STREQ(c.cursor->system, "arrowCursor") << index;
  }
  CRSR beam;
  beam.FromSystem(4);
  EXPECT_STREQ(beam.cursor->system, "IBeamCursor");
}

TEST_F(Gadgets, ReplacingReleasesOnlyStockCursors) {
  // The window serves as a witness: its cursor field shows whether replacing c released the cursor
  // it was using.
  PWND* w = Platform->CreateWindow(PRCT{0, 0, 50, 50}, StyleTitled, 0, nullptr, nullptr, 1);
  ASSERT_NE(w, nullptr);
  CRSR c;
  ASSERT_EQ(c.FromStock(stock_cursor_pencil), 1);
  EXPECT_EQ(c.kind, unsigned(CRSR::Stock));
  EXPECT_EQ(c.cursor->hotX, 8);
  EXPECT_EQ(c.cursor->hotY, 21);
  Platform->SetWindowCursor(w, c.cursor);
  c.FromSystem(3);  // releases the stock cursor: the window loses it
  EXPECT_EQ(w->cursor, nullptr);
  PCUR* hand = c.cursor;
  Platform->SetWindowCursor(w, hand);
  c.FromSystem(1);  // a system cursor is shared: not released
  EXPECT_EQ(w->cursor, hand);
  EXPECT_STREQ(hand->system, "pointingHandCursor");
  Platform->Close(w);
}

TEST_F(Gadgets, SharedImageSizes) {
  SIMG s;
  // A width of 0 and one of 20001 are both refused.
  EXPECT_EQ(s.Configure(0, 10, 32, 0, 0), 0);
  EXPECT_EQ(s.Configure(20001, 10, 32, 0, 0), 0);
  ASSERT_EQ(s.Configure(16, 8, 32, 0, 0), 1);
  ASSERT_NE(s.image, nullptr);
  EXPECT_EQ(s.image->data, s.raster);  // the pixels are the image's
  // This marker survives the next Configure only if the raster is neither replaced nor cleared.
  s.raster[5] = 0x7F;
  ASSERT_EQ(s.Configure(16, 8, 32, 0, 0), 1);  // same size: kept
  EXPECT_EQ(s.raster[5], 0x7F);
  // While locked is set, both a new size and Erase are refused, so it has to be cleared before the
  // image can go.
  s.locked = 1;
  EXPECT_EQ(s.Configure(4, 4, 32, 0, 0), 0);
  EXPECT_EQ(s.Erase(), 0);
  s.locked = 0;
  EXPECT_EQ(s.Erase(), 1);
  EXPECT_EQ(s.image, nullptr);
}

}  // namespace
