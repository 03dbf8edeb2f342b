// Bitmap definitions: lossless layouts, JPEG, PNG and GIF data (made here
// with libjpeg and zlib directly, not through the program's writers), the
// safety checks, and drawing with filters and blend modes.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "References.h"

#include "Bitmap.h"
#include "Player.h"
#include "Reader.h"
#include "SwfWriter.h"
#include "Timeline.h"
#include "imaging/Merge.h"

namespace {

using swf::Bytes;

struct Host {
  FLSH player;
  TALE main{player, 0, nullptr};
  void Feed(swf::Movie& m) {
    Bytes b = m.Plain();
    main.ParseSource(b.data(), int(b.size()));
  }
  FIMG* Bitmap(unsigned id) { return static_cast<FIMG*>(main.FindActor(id, ACTR_BITMAP)); }
};

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
  out.resize(size);
  return out;
}

Bytes Lossless(int version, int id, int format, int width, int height, int colours, const Bytes& raw) {
  Bytes b;
  swf::U16(b, id);
  swf::U8(b, format);
  swf::U16(b, width);
  swf::U16(b, height);
  if (format == 3) swf::U8(b, colours - 1);
  swf::Append(b, Deflate(raw));
  return swf::Tag(version == 2 ? 36 : 20, b, true);
}

FIMG* Read(Host& h, const Bytes& tag, unsigned id = 1) {
  swf::Movie m;
  m.Add(tag).Add(swf::End());
  h.Feed(m);
  return h.Bitmap(id);
}

TINT At(FIMG* f, int x, int y) { return reinterpret_cast<TINT*>(f->image.Row(y))[x]; }

std::string Argb(TINT t) {
  char s[32];
  std::snprintf(s, sizeof s, "%d,%d,%d,%d", t.alpha, t.red, t.green, t.blue);
  return s;
}

TEST(Bitmap, LosslessLayouts) {
  // Format 3, width 3: rows 4 bytes apart (the fourth byte is padding).
  Bytes indexed = {10, 20, 30, 1, 2, 3, 0, 1, 2, 0x77, 0xFF, 0, 1, 0x77};
  Bytes indexedAlpha = {10, 20, 30, 128, 1, 2, 3, 255, 0, 1, 2, 0x77, 0xFF, 0, 1, 0x77};
  // Format 4, width 3: rows 8 bytes apart; 0x7FFF is (248, 248, 248).
  Bytes wide = {0x7F, 0xFF, 0x7C, 0x00, 0x00, 0x1F, 0xEE, 0xEE, 0x03, 0xE0, 0, 0, 0, 0, 0xEE, 0xEE};
  // Format 5: one premultiplied half-transparent grey.
  Bytes premultiplied = {128, 64, 64, 64};
  struct Case { const char* what; int version, format, width, height, colours; Bytes raw; int x, y; std::string argb; } cases[] = {
      {"indexed", 1, 3, 3, 2, 2, indexed, 1, 0, "255,1,2,3"},
      {"indexed second row", 1, 3, 3, 2, 2, indexed, 1, 1, "255,10,20,30"},
      {"index past the table", 1, 3, 3, 2, 2, indexed, 2, 0, "255,0,0,0"},
      {"indexed with alpha, taken as stored", 2, 3, 3, 2, 2, indexedAlpha, 0, 0, "128,10,20,30"},
      {"index past the table with alpha", 2, 3, 3, 2, 2, indexedAlpha, 2, 0, "0,0,0,0"},
      {"15-bit white", 1, 4, 3, 2, 0, wide, 0, 0, "255,248,248,248"},
      {"15-bit red", 1, 4, 3, 2, 0, wide, 1, 0, "255,248,0,0"},
      {"15-bit blue", 1, 4, 3, 2, 0, wide, 2, 0, "255,0,0,248"},
      {"15-bit second row", 1, 4, 3, 2, 0, wide, 0, 1, "255,0,248,0"},
      {"24-bit without alpha", 1, 5, 1, 1, 0, premultiplied, 0, 0, "255,64,64,64"},
  };
  for (auto& c : cases) {
    Host h;
    FIMG* f = Read(h, Lossless(c.version, 1, c.format, c.width, c.height, c.colours, c.raw));
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->image.model, FullTint) << c.what;
    EXPECT_EQ(Argb(At(f, c.x, c.y)), c.argb) << c.what;
  }
  // With alpha the colour is divided by it.
  Host h;
  FIMG* f = Read(h, Lossless(2, 1, 5, 1, 1, 0, premultiplied));
  ASSERT_NE(f, nullptr);
  TINT t = At(f, 0, 0);
  EXPECT_EQ(t.alpha, 128);
  EXPECT_NEAR(t.red, 64 * 255 / 128.0, 0.5);
  EXPECT_EQ(f->image.opaque, 0);
}

TEST(Bitmap, LosslessFailures) {
  Bytes pixel = {0, 1, 2, 3};
  Bytes big(4 * 100, 0);
  struct Case { const char* what; int format, width, height; Bytes raw; } cases[] = {
      {"unknown format", 6, 1, 1, pixel},
      {"width 0", 5, 0, 1, pixel},
      {"width past 20000", 5, 20001, 1, pixel},
      {"data short of the sides", 5, 10, 11, big},
      {"data longer than the sides", 5, 10, 9, big},
      // Would be 1.6 GB: refused from the data's size, before allocating.
      {"huge sides from a few bytes", 5, 20000, 20000, pixel},
  };
  for (auto& c : cases) {
    Host h;
    EXPECT_EQ(Read(h, Lossless(1, 1, c.format, c.width, c.height, 0, c.raw)), nullptr) << c.what;
    EXPECT_EQ(h.main.FindActor(1, ACTR_ANY), nullptr) << c.what;
  }
  Host h;
  Bytes truncated = Lossless(1, 1, 5, 10, 10, 0, big);
  truncated.erase(truncated.end() - 6, truncated.end());
  truncated[2] = uint8_t(truncated.size() - 6);  // the tag's long length
  EXPECT_EQ(Read(h, truncated), nullptr);
}

// JPEG streams made with libjpeg: whole, tables only, or abbreviated.
enum JpegKind { Whole, TablesOnly, Abbreviated };
Bytes Jpeg(JpegKind kind, int width = 16, int height = 8, int rgb = 0x3366CC) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (kind == TablesOnly) {
    jpeg_write_tables(&c);
  } else {
    if (kind == Abbreviated) jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, kind == Whole);
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int x = 0; x < width; x++) {
      row[size_t(x) * 3] = uint8_t(rgb >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(rgb);
    }
    while (c.next_scanline < c.image_height) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
  }
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  free(out);
  return b;
}

// The start of a JPEG stream written by hand: quantisation and Huffman
// tables, the frame header of the given marker (0xC0 baseline, 0xC2
// progressive) and the scan header, with no scan data: the library decodes
// the missing data as flat grey, so a few bytes make a picture of any size.
Bytes JpegHeader(int frame, int width, int height, int components) {
  auto segment = [](Bytes& to, int marker, const Bytes& data) {
    to.insert(to.end(), {0xFF, uint8_t(marker), uint8_t((data.size() + 2) >> 8), uint8_t(data.size() + 2)});
    swf::Append(to, data);
  };
  Bytes b = {0xFF, 0xD8};
  Bytes quant(65, 1);
  quant[0] = 0;
  segment(b, 0xDB, quant);
  Bytes sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), uint8_t(components)};
  for (int c = 1; c <= components; c++) sof.insert(sof.end(), {uint8_t(c), 0x11, 0});
  segment(b, frame, sof);
  // One code of one bit in each table: DC difference 0, AC end of block.
  Bytes huffman;
  for (int table : {0x00, 0x10}) {
    huffman.push_back(uint8_t(table));
    huffman.push_back(1);
    huffman.insert(huffman.end(), 15, 0);
    huffman.push_back(0);
  }
  segment(b, 0xC4, huffman);
  Bytes scan = {uint8_t(components)};
  for (int c = 1; c <= components; c++) scan.insert(scan.end(), {uint8_t(c), 0});
  scan.insert(scan.end(), {0, uint8_t(frame == 0xC2 ? 0 : 63), 0});
  segment(b, 0xDA, scan);
  return b;
}

void PngChunk(Bytes& to, const char* type, const Bytes& data) {
  Bytes body(type, type + 4);
  swf::Append(body, data);
  for (int i = 3; i >= 0; i--) to.push_back(uint8_t(data.size() >> (8 * i)));
  swf::Append(to, body);
  uLong crc = crc32(0, body.data(), uInt(body.size()));
  for (int i = 3; i >= 0; i--) to.push_back(uint8_t(crc >> (8 * i)));
}

// A PNG of one colour with alpha, written with zlib by hand; with `rows`
// only that many rows of data follow the header.
Bytes Png(int width, int height, TINT colour, int rows = -1) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header = {0, 0, uint8_t(width >> 8), uint8_t(width), 0, 0, uint8_t(height >> 8), uint8_t(height), 8, 6, 0, 0, 0};
  PngChunk(png, "IHDR", header);
  Bytes raw;
  for (int y = 0; y < (rows < 0 ? height : rows); y++) {
    raw.push_back(0);
    for (int x = 0; x < width; x++) raw.insert(raw.end(), {colour.red, colour.green, colour.blue, colour.alpha});
  }
  PngChunk(png, "IDAT", Deflate(raw));
  PngChunk(png, "IEND", {});
  return png;
}

Bytes JpegTag(int code, int id, const Bytes& image, const Bytes& alpha = {}, long alphaOffset = -1) {
  Bytes b;
  swf::U16(b, id);
  if (code == 35 || code == 90) swf::U32(b, uint32_t(alphaOffset >= 0 ? alphaOffset : long(image.size())));
  if (code == 90) swf::U16(b, 0);
  swf::Append(b, image);
  swf::Append(b, alpha);
  return swf::Tag(code, b, true);
}

void ExpectColour(FIMG* f, int rgb, int tolerance, const char* what) {
  ASSERT_NE(f, nullptr) << what;
  TINT t = At(f, f->image.width / 2, f->image.height / 2);
  EXPECT_NEAR(t.red, rgb >> 16, tolerance) << what;
  EXPECT_NEAR(t.green, rgb >> 8 & 255, tolerance) << what;
  EXPECT_NEAR(t.blue, rgb & 255, tolerance) << what;
}

TEST(Bitmap, JpegAndPngData) {
  Bytes whole = Jpeg(Whole);
  Bytes prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
  swf::Append(prefixed, whole);
  TINT half{};
  half.SetColor(200, 100, 50);
  half.alpha = 255;
  Bytes gif87 = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  struct Case { const char* what; int code; Bytes image; int width, rgb; } cases[] = {
      {"JPEG2", 21, whole, 16, 0x3366CC},
      {"an empty stream before the real one", 21, prefixed, 16, 0x3366CC},
      {"JPEG3 without alpha", 35, whole, 16, 0x3366CC},
      {"JPEG4", 90, whole, 16, 0x3366CC},
      {"PNG by its signature", 21, Png(5, 3, half), 5, 0xC86432},
      {"GIF87a goes to the JPEG decoder", 21, gif87, -1, 0},
  };
  for (auto& c : cases) {
    Host h;
    FIMG* f = Read(h, JpegTag(c.code, 1, c.image));
    if (c.width < 0) {
      EXPECT_EQ(f, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->image.width, c.width) << c.what;
    EXPECT_EQ(f->image.model, FullTint) << c.what;
    ExpectColour(f, c.rgb, 4, c.what);
  }
}

// A picture's size is checked against the pixel limit once its header is
// read: a few bytes declaring 20000 x 20000 would otherwise decode for a
// minute into gigabytes. Lossless data shows the limit's edge.
TEST(Bitmap, PicturesPastThePixelLimit) {
  TINT grey{};
  grey.SetColor(9, 9, 9);
  grey.alpha = 255;
  Bytes tables = Jpeg(TablesOnly);
  Bytes abbreviated = JpegHeader(0xC0, 20000, 20000, 3);
  abbreviated.erase(abbreviated.begin() + 2, abbreviated.begin() + 2 + 69);  // the quantisation table
  struct Case { const char* what; int code; Bytes image; int width; } cases[] = {
      {"a JPEG header of grey 20000 x 20000", 21, JpegHeader(0xC0, 20000, 20000, 1), -1},
      {"a JPEG header of colour 20000 x 20000", 35, JpegHeader(0xC0, 20000, 20000, 3), -1},
      {"a progressive JPEG header of 8000 x 8000", 21, JpegHeader(0xC2, 8000, 8000, 3), -1},
      {"a JPEG header of 4097 x 4096", 21, JpegHeader(0xC0, 4097, 4096, 1), -1},
      {"the same header within the limit", 21, JpegHeader(0xC0, 64, 48, 1), 64},
      {"abbreviated over shared tables", 6, abbreviated, -1},
      {"a PNG of 20000 x 20000 with one row", 21, Png(20000, 20000, grey, 1), -1},
      {"a PNG of 4097 x 4096", 21, Png(4097, 4096, grey), -1},
  };
  for (auto& c : cases) {
    Host h;
    swf::Movie m;
    m.Add(swf::Tag(8, tables, true));
    Bytes b;
    swf::U16(b, 1);
    swf::Append(b, c.image);
    m.Add(c.code == 6 ? swf::Tag(6, b, true) : JpegTag(c.code, 1, c.image)).Add(swf::End());
    h.Feed(m);
    FIMG* f = h.Bitmap(1);
    if (c.width < 0) {
      EXPECT_EQ(f, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->image.width, c.width) << c.what;
  }
  for (int height : {4096, 4097}) {
    Host h;
    FIMG* f = Read(h, Lossless(1, 1, 5, 4096, height, 0, Bytes(size_t(4096) * height * 4, 0)));
    EXPECT_EQ(f != nullptr, height == 4096) << height;
  }
}

TEST(Bitmap, JpegAlphaPlanes) {
  Bytes image = Jpeg(Whole, 4, 2, 0x808080);
  Bytes plane(8, 128);
  plane[0] = 255;
  Bytes alpha = Deflate(plane);
  for (int code : {35, 90}) {
    Host h;
    FIMG* f = Read(h, JpegTag(code, 1, image, alpha));
    ASSERT_NE(f, nullptr) << code;
    EXPECT_EQ(At(f, 0, 0).alpha, 255) << code;
    EXPECT_EQ(At(f, 1, 1).alpha, 128) << code;
    EXPECT_NEAR(At(f, 0, 0).red, 128, 3) << code;
    EXPECT_NEAR(At(f, 1, 1).red, 255, 6) << code;  // de-premultiplied
    EXPECT_EQ(f->image.opaque, 0) << code;
  }
  // A broken plane leaves the opaque image; an offset past the tag fails the tag.
  Host broken;
  FIMG* f = Read(broken, JpegTag(35, 1, image, Bytes{1, 2, 3}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(At(f, 1, 1).alpha, 255);
  Host past;
  EXPECT_EQ(Read(past, JpegTag(35, 1, image, alpha, long(image.size() + alpha.size() + 1))), nullptr);
}

TEST(Bitmap, SharedTablesAndAbbreviatedImages) {
  Bytes tables = Jpeg(TablesOnly), image = Jpeg(Abbreviated);
  auto bits = [&](int id) {
    Bytes b;
    swf::U16(b, id);
    swf::Append(b, image);
    return swf::Tag(6, b, true);
  };
  // Before any tables there is nothing to decode with.
  Host early;
  EXPECT_EQ(Read(early, bits(1)), nullptr);
  Host h;
  swf::Movie m;
  m.Add(swf::Tag(8, tables, true)).Add(bits(1)).Add(bits(2)).Add(swf::End());
  h.Feed(m);
  ExpectColour(h.Bitmap(1), 0x3366CC, 4, "first");
  ExpectColour(h.Bitmap(2), 0x3366CC, 4, "the tables serve a second image");
}

// The fuzzer's seed of bitmap tags (fed whole); VELUNOR_UPDATE_REFERENCES=1
// writes it anew.
TEST(Bitmap, FuzzSeedMatchesTheWriter) {
  TINT colour{};
  colour.SetColor(1, 2, 3);
  colour.alpha = 128;
  Bytes plane = Deflate(Bytes(32, 200));
  swf::Movie m;
  m.Add(Lossless(1, 1, 3, 3, 2, 2, {10, 20, 30, 1, 2, 3, 0, 1, 2, 0, 1, 0, 1, 0}))
      .Add(Lossless(2, 2, 4, 3, 1, 0, {0x7F, 0xFF, 0x7C, 0x00, 0x00, 0x1F, 0, 0}))
      .Add(Lossless(2, 3, 5, 1, 1, 0, {128, 64, 64, 64}))
      .Add(swf::Tag(8, Jpeg(TablesOnly, 8, 4), true))
      .Add(JpegTag(6, 4, Jpeg(Abbreviated, 8, 4)))
      .Add(JpegTag(35, 5, Jpeg(Whole, 8, 4), plane))
      .Add(JpegTag(21, 6, Png(2, 2, colour)))
      .Add(swf::PlaceObject2(1, 5))
      .Add(swf::ShowFrame())
      .Add(swf::End());
  Bytes bytes = {0};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/bitmaps";
  if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::ifstream in(path, std::ios::binary);
  Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);
  Host h;
  h.Feed(m);
  for (unsigned id = 1; id <= 6; id++) EXPECT_NE(h.Bitmap(id), nullptr) << id;
}

// A stage on which bitmaps are drawn; 20 twips are one pixel at scale 1.6.
struct Drawing : testing::Test {
  ANMT host;
  FLSH player;
  void SetUp() override {
    ASSERT_EQ(player.Configure(&host), 1);
    ASSERT_EQ(player.SetDimensions(PAIR(40, 20)), 1);
    player.plotter.SetSourceSizes(PAIR(800, 400));
    player.plotter.SetBackground(TINT{255, 255, 255, 255}, 0);
    player.plotter.ClearCanvas(player.plotter.surface);
  }
  TINT Pixel(int x, int y) { return reinterpret_cast<TINT*>(player.plotter.Row(y))[x]; }
  static FIMG* Solid(int w, int h, int rgb, int alpha = 255) {
    auto* f = new FIMG;
    f->image.Configure(w, h, 32, 0, 0);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        TINT& t = reinterpret_cast<TINT*>(f->image.Row(y))[x];
        t.SetColor(rgb >> 16, rgb >> 8 & 255, rgb & 255);
        t.alpha = uint8_t(alpha);
      }
    f->image.SetOpaque(alpha == 255);
    return f;
  }
};

TEST_F(Drawing, ADropShadowWidensTheCopy) {
  std::unique_ptr<FIMG> f(Solid(6, 4, 0xFF0000));
  LIST<SFLT> filters;
  SFLT shadow;
  shadow.kind = FILTER_DROP_SHADOW;
  shadow.colour.SetColor(0, 0, 0);
  shadow.distance = 80;  // twips: 4 px at scale 1.6
  shadow.strength = 100;
  filters.AppendItem(&shadow);
  ROLE role;
  role.filters = &filters;
  MTRX scale;
  scale.scaleX = scale.scaleY = 1.6f;
  TNLZ identity;
  f->Render(player.plotter, scale, identity, &role);
  EXPECT_EQ(f->prepared.width, 10);
  EXPECT_EQ(f->prepared.height, 4);
  EXPECT_EQ(f->area, AREA(0, 0, 6 * 20 + 80, 4 * 20));
  // The image stays at the copy's left edge; the shadow shows to its right.
  TINT left = reinterpret_cast<TINT*>(f->prepared.Row(1))[0];
  EXPECT_EQ(left.LayRgb(), 0xFF0000);
  TINT right = reinterpret_cast<TINT*>(f->prepared.Row(1))[8];
  EXPECT_EQ(right.LayRgb(), 0);
  EXPECT_GT(right.alpha, 0);
  EXPECT_EQ(Pixel(0, 0).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(8, 1).LayRgb(), 0);
  // A colour-matrix filter changes nothing.
  std::unique_ptr<FIMG> g(Solid(6, 4, 0x00FF00));
  LIST<SFLT> matrixOnly;
  SFLT cm;
  cm.kind = FILTER_COLOR_MATRIX;
  matrixOnly.AppendItem(&cm);
  ROLE other;
  other.filters = &matrixOnly;
  g->Render(player.plotter, scale, identity, &other);
  EXPECT_EQ(g->prepared.width, 6);
  EXPECT_EQ(Argb(reinterpret_cast<TINT*>(g->prepared.Row(2))[3]), "255,0,255,0");
}

TEST_F(Drawing, ScalesRecoloursAndBlends) {
  std::unique_ptr<FIMG> f(Solid(4, 2, 0x808080));
  MTRX m;
  m.scaleX = m.scaleY = 3.2f;  // twice the pixels
  m.translateX = 10 * 32;
  TNLZ red;
  red.mulGreen = red.mulBlue = 0;
  f->Render(player.plotter, m, red, nullptr);
  EXPECT_EQ(f->prepared.width, 8);
  EXPECT_EQ(f->prepared.height, 4);
  EXPECT_EQ(Pixel(9, 1).LayRgb(), 0xFFFFFF);
  EXPECT_EQ(Pixel(10, 1).LayRgb(), 0x800000);
  EXPECT_EQ(Pixel(17, 3).LayRgb(), 0x800000);
  EXPECT_EQ(Pixel(18, 3).LayRgb(), 0xFFFFFF);
  // Blend modes map to the raster mix modes; multiply composites normally.
  struct Case { unsigned blend, mode; } cases[] = {{0, MixOver}, {3, MixOver}, {5, MixSupplement}, {6, MixConverge},
      {7, MixContrast}, {8, MixAdd}, {9, MixSubtract}, {10, MixDiverge}, {11, MixClip}, {12, MixErase}, {14, MixOver}};
  for (auto& c : cases) EXPECT_EQ(FIMG::MixModeOf(c.blend), c.mode) << c.blend;
  std::unique_ptr<FIMG> g(Solid(2, 2, 0x0F0F0F));
  ROLE darken;
  darken.blendMode = 6;  // AND of the colour bytes
  MTRX at;
  at.scaleX = at.scaleY = 1.6f;
  at.translateX = 30 * 32;
  player.plotter.ClearCanvas(player.plotter.surface);
  TNLZ identity;
  g->Render(player.plotter, at, identity, &darken);
  EXPECT_EQ(Pixel(30, 0).LayRgb(), 0x0F0F0F);
}

// A bitmap scaled far past the canvas is mixed only where the canvas is: a
// red and a blue pixel 100 pixels wide each, the edge between them moved to
// x = 10. Scaled past the pixel limit, the copy is not scaled.
TEST_F(Drawing, OnlyTheCanvasPartIsMixed) {
  std::unique_ptr<FIMG> f(Solid(2, 1, 0xFF0000));
  reinterpret_cast<TINT*>(f->image.Row(0))[1].SetColor(0, 0, 255);
  MTRX m;
  m.scaleX = m.scaleY = 160;
  m.translateX = -90 * 32;
  m.translateY = -40 * 32;
  TNLZ identity;
  f->Render(player.plotter, m, identity, nullptr);
  EXPECT_EQ(f->prepared.width, 200);
  EXPECT_EQ(f->prepared.height, 100);
  EXPECT_EQ(Pixel(0, 0).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(9, 19).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(10, 0).LayRgb(), 0x0000FF);
  EXPECT_EQ(Pixel(39, 19).LayRgb(), 0x0000FF);
  std::unique_ptr<FIMG> g(Solid(2, 1, 0xFF0000));
  m.scaleX = m.scaleY = 6000;  // 7500 x 3750 pixels, past 2^24
  g->Render(player.plotter, m, identity, nullptr);
  EXPECT_EQ(g->prepared.width, 2);
}

// Filters work on 2^24 pixels at most per prepared copy: a copy of
// 1000 x 1000 is blurred in 4 passes, not in 31, and a shadow that would
// widen it past the pixel limit is not cast. At this scale a twip of
// distance is 25 pixels.
TEST_F(Drawing, FilterWorkIsBounded) {
  MTRX m;
  m.scaleX = m.scaleY = 800;  // 1000 x 1000 pixels
  TNLZ identity;
  auto prepare = [&](SFLT* filter) {
    std::unique_ptr<FIMG> f(Solid(2, 2, 0xFF0000));
    reinterpret_cast<TINT*>(f->image.Row(1))[1].SetColor(0, 0, 255);
    LIST<SFLT> filters;
    if (filter) filters.AppendItem(filter);
    ROLE role;
    role.filters = &filters;
    f->Render(player.plotter, m, identity, &role);
    return std::string(reinterpret_cast<const char*>(f->prepared.raster), size_t(f->prepared.rasterSize));
  };
  const std::string plain = prepare(nullptr);
  ASSERT_EQ(plain.size(), 1000u * 1000 * 4);
  struct Case { const char* what; unsigned kind; int passes, distance; size_t width; bool changed; } cases[] = {
      {"blur of 4 passes", FILTER_BLUR, 4, 0, 1000, true},
      {"blur of 31 passes", FILTER_BLUR, 31, 0, 1000, false},
      {"shadow 100 pixels away", FILTER_DROP_SHADOW, 1, 4, 1100, true},
      {"shadow 18000 pixels away", FILTER_DROP_SHADOW, 1, 720, 1000, false},
  };
  for (auto& c : cases) {
    SFLT filter;
    filter.kind = c.kind;
    filter.blurX = filter.blurY = 8;
    filter.passes = uint8_t(c.passes);
    filter.distance = c.distance;
    filter.strength = 100;
    std::string made = prepare(&filter);
    EXPECT_EQ(made.size(), c.width * 1000 * 4) << c.what;
    EXPECT_EQ(made != plain, c.changed) << c.what;
  }
}

// A movie whose shape fills with a lossless bitmap, and whose bitmap is also
// placed by itself.
TEST_F(Drawing, MovieFillsWithItsBitmap) {
  Bytes raw;
  for (int i = 0; i < 4; i++) raw.insert(raw.end(), {0, 0x20, 0x40, 0x60});
  swf::Shape s;
  s.styles = {1, 0x41};
  swf::U16(s.styles, 5);
  swf::Matrix m;
  m.sx = m.sy = 20;  // bitmap pixels to twips
  swf::Append(s.styles, swf::MatrixBytes(m));
  swf::U8(s.styles, 0);
  s.fillBits = 1;
  s.lineBits = 0;
  s.Change(-1, 1, -1);
  s.Box(0, 0, 40, 40);
  swf::Movie movie;
  movie.width = 800;
  movie.height = 400;
  swf::Matrix far;
  far.tx = 400;
  movie.Add(Lossless(1, 5, 5, 2, 2, 0, raw)).Add(swf::Tag(2, s.Tag(6, 0, 40, 0, 40), true));
  movie.Add(swf::PlaceObject2(1, 6)).Add(swf::PlaceObject2(2, 5, &far)).Add(swf::ShowFrame()).Add(swf::End());
  Bytes bytes = movie.Plain();
  player.mainTimeline->ParseSource(bytes.data(), int(bytes.size()));
  auto* shape = static_cast<FSHP*>(player.mainTimeline->FindActor(6, ACTR_SHAPE));
  ASSERT_NE(shape, nullptr);
  player.PlayFrame(0);
  EXPECT_EQ(Pixel(1, 1).LayRgb(), 0x204060);
  EXPECT_EQ(Pixel(20, 1).LayRgb(), 0x204060);
  EXPECT_EQ(Pixel(21, 1).LayRgb(), 0x204060);
  EXPECT_EQ(Pixel(22, 1).LayRgb(), 0xFFFFFF);
}

}  // namespace
