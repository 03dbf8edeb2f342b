/*
 * Reads the built-in resource table, StockTable, and holds its bytes to fixed layouts. The tests
 * share no state and change nothing: each picks entries by their STCK_INDX value and works from
 * the entry's data pointer and byte size. Patterns and cursors are compared with expected headers
 * and bit rows, while icons and posters are run through libpng and checked for plausible
 * dimensions.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "core/Stock.h"

namespace {

TEST(Stock, EveryEntryHasData) {
  for (int i = 0; i < stock_count; ++i) {
    EXPECT_NE(StockTable[i].data, nullptr) << i;
    EXPECT_GT(StockTable[i].size, 0) << i;
  }
}

TEST(Stock, PatternsAreTheFourGivenOnes) {
  struct Case {
    STCK_INDX index;
    int width, height;
    unsigned colour1, colour2;
    std::vector<unsigned char> rows;
  };
  const Case cases[] = {
      {stock_pattern_caret, 8, 32, 0xFFFFFF, 0x000000, std::vector<unsigned char>(32, 0x80)},
      {stock_pattern_sand, 8, 8, 0xFFFFFF, 0xBBBBBB, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
      {stock_pattern_stone, 8, 8, 0xEEEEEE, 0x999999, {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33}},
      {stock_pattern_velvet, 8, 8, 0x464646, 0x565656, {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99}},
  };
  for (const Case& c : cases) {
    const STCK_ENTR& e = StockTable[c.index];
    // A pattern is width, height, two three-byte colours and one byte per row of 8 pixels, so the
    // 8 by 32 caret takes 8 + 32 = 40 bytes. The assertion must come first because the reads below
    // rely on that size.
    ASSERT_EQ(e.size, long(8 + c.rows.size())) << c.index;
    EXPECT_EQ(e.data[0], c.width);
    EXPECT_EQ(e.data[1], c.height);
    EXPECT_EQ(unsigned(e.data[2] << 16 | e.data[3] << 8 | e.data[4]), c.colour1) << c.index;
    EXPECT_EQ(unsigned(e.data[5] << 16 | e.data[6] << 8 | e.data[7]), c.colour2) << c.index;
    EXPECT_EQ(std::vector<unsigned char>(e.data + 8, e.data + e.size), c.rows) << c.index;
  }
}

TEST(Stock, CursorsHaveTheirSizesAndHotSpots) {
  struct Case { STCK_INDX index; int size, x, y; };
  const Case cases[] = {
      {stock_cursor_visor, 16, 8, 8},      {stock_cursor_delta, 32, 11, 8},     {stock_cursor_anchor, 32, 16, 23},
      {stock_cursor_drag_copy, 32, 0, 0},  {stock_cursor_drag_move, 32, 0, 0},  {stock_cursor_drag_link, 32, 0, 0},
      {stock_cursor_point, 32, 15, 15},    {stock_cursor_pencil, 32, 8, 21},    {stock_cursor_brush, 32, 10, 20},
      {stock_cursor_aerosol, 32, 10, 20},  {stock_cursor_filler, 32, 17, 10},   {stock_cursor_picker, 32, 8, 24},
      {stock_cursor_cutter, 32, 15, 15},   {stock_cursor_dragger, 32, 15, 15},  {stock_cursor_try, 32, 8, 24},
      {stock_cursor_void, 32, 16, 16},
  };
  ASSERT_EQ(std::size(cases), 16u);
  for (const Case& c : cases) {
    const STCK_ENTR& e = StockTable[c.index];
    // Four header bytes come before two one-bit planes of equal size: 4 + 2 * 32 * 32 / 8 = 260
    // bytes for a 32 pixel cursor, 68 for a 16 pixel one.
    ASSERT_EQ(e.size, 4 + 2 * c.size * c.size / 8) << c.index;
    EXPECT_EQ(e.data[0], c.size) << c.index;
    EXPECT_EQ(e.data[1], c.size) << c.index;
    EXPECT_EQ(e.data[2], c.x) << c.index;
    EXPECT_EQ(e.data[3], c.y) << c.index;
    // Something is drawn: not every pixel is transparent, and white (image) pixels are never transparent.
    const unsigned char* image = e.data + 4;
    const unsigned char* mask = image + c.size * c.size / 8;
    int opaque = 0;
    for (int i = 0; i < c.size * c.size / 8; ++i) {
      // A clear mask bit is an opaque pixel. The complement is computed as an int, so the upper
      // bits are masked off: a mask byte of 0xF0 counts 4.
      opaque += __builtin_popcount(unsigned(~mask[i]) & 0xFF);
      EXPECT_EQ(image[i] & mask[i], 0) << c.index << " byte " << i;
    }
    EXPECT_GT(opaque, 0) << c.index;
  }
}

TEST(Stock, PicturesDecodeAsPngAtSensibleSizes) {
  // This needs the icons and posters to stay contiguous in the enumeration, with the posters last.
  for (int i = stock_icon_active; i <= stock_poster_telescan; ++i) {
    const STCK_ENTR& e = StockTable[i];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, e.data, size_t(e.size))) << i;
    // The format is set after the header is read, since that call fills in the image's own format.
    // PNG_IMAGE_SIZE then counts four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << i;
    const bool poster = i >= stock_poster_workspace;
    EXPECT_GE(image.width, poster ? 96u : 8u) << i;
    EXPECT_GE(image.height, poster ? 96u : 8u) << i;
    EXPECT_LE(image.width, poster ? 600u : 64u) << i;
    EXPECT_LE(image.height, poster ? 400u : 64u) << i;
  }
}

}  // namespace
