/*
 * Checks PNG reading and writing through PXMP, against stored reference pixels, against libpng and
 * against each other. Fixture files are decoded and compared with raw RGBA dumps lying next to
 * them, while generated pixmaps are written to a temporary folder and read back. Comparisons
 * mostly go through FLAT, which turns whatever model came out into alpha, red, green and blue
 * bytes, so images in different models can be compared pixel by pixel. The display gamma is fixed
 * in the environment during static initialization, before any test runs, because the expected
 * colours depend on it.
 */
#include "imaging/Png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include <png.h>
#include "imaging/ImageFile.h"

namespace {

// The folder is derived from the path the compiler was given, so the source tree has to be present
// at run time. If that path is relative, the tests must also run from the matching directory.
std::string FixtureFolder() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/png/";
}

// A file that cannot be opened gives an empty vector and no error, so callers that need the
// contents check the size first.
std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Widens char by char with no UTF-8 decoding, which is correct only for ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Pixel (x, y) as alpha, red, green, blue through a FullTint copy.
struct FLAT {
  // Holds its own copy, so converting to FullTint leaves the pixmap under test in its original
  // model.
  PXMP p;
  explicit FLAT(const PXMP& from) {
    p.Replicate(from);
    p.ConvertModel(FullTint);
  }
  const uint8_t* At(int x, int y) const { return p.Row(y) + 4 * x; }
};

// Pins the display gamma to the default before the reader first asks.
const bool GammaSet = setenv("SCREEN_GAMMA", "2.2", 1) == 0;

// The name is the part of the file name after the prefix, and model is the one the reader is
// expected to choose for it.
struct Fixture {
  const char* name;
  unsigned model;
};

}  // namespace

TEST(Png, ReadsEveryKindOfFile) {
  ASSERT_TRUE(GammaSet);
  const Fixture fixtures[] = {
      {"0g01", Grayscale}, {"0g02", Grayscale}, {"0g04", Grayscale}, {"0g08", Grayscale}, {"0g16", Grayscale},
      {"2c08", RgbColor},  {"2c16", RgbColor},  {"3p01", Indexed1},  {"3p02", RgbColor},  {"3p04", Indexed4},
      {"3p08", Indexed8},  {"4a08", FullTint},  {"4a16", FullTint},  {"6a08", FullTint},  {"6a16", FullTint},
  };
  const Fixture transparent[] = {{"n0g04", FullTint}, {"n0g08", FullTint}, {"n0g16", FullTint},
                                 {"n2c08", FullTint}, {"n3p08", FullTint}};
  // Joining prefixes and names gives 15 x 2 plain and 5 x 2 transparent files, 40 in all, such as
  // basn0g01 and tbbn0g04.
  std::vector<std::pair<std::string, unsigned>> names;
  for (const char* prefix : {"basn", "basi"})
    for (const Fixture& f : fixtures) names.push_back({std::string(prefix) + f.name, f.model});
  for (const char* prefix : {"tbb", "tbi"})
    for (const Fixture& f : transparent) names.push_back({std::string(prefix) + f.name, f.model});
  for (auto& [name, model] : names) {
    SCOPED_TRACE(name);
    std::string base = FixtureFolder() + name;
    PXMP p;
    ASSERT_EQ(ReadPngFile(Wide(base + ".png").c_str(), p, nullptr, 0, 0), 1);
    EXPECT_EQ(p.model, model);
    ASSERT_EQ(p.width, 19);
    ASSERT_EQ(p.height, 13);
    // Completion counts the decoded rows, so a fully read image reports its height.
    EXPECT_EQ(p.completion, 13);
    if (p.palette && model <= Indexed8) {
      for (int i = 0; i < p.colours; i++) EXPECT_EQ(p.palette[i].alpha, 255);
    }
    std::vector<unsigned char> want = Bytes(base + ".rgba");
    // Checked before any indexing: 19 x 13 pixels of four bytes make 988, and a missing dump would
    // have length 0.
    ASSERT_EQ(want.size(), size_t(19 * 13 * 4));
    int slack = name.find("16") != std::string::npos ? 1 : 0;  // ImageMagick rounds 16 bits, libpng cuts
    FLAT flat(p);
    for (int y = 0; y < 13; y++)
      for (int x = 0; x < 19; x++) {
        const uint8_t* got = flat.At(x, y);
        const unsigned char* w = &want[size_t(4 * (y * 19 + x))];
        // The dump stores red, green, blue, alpha, so its last byte moves to the front to match
        // the order used by FLAT.
        int expect[4] = {w[3], w[0], w[1], w[2]};
        for (int c = 0; c < 4; c++) ASSERT_NEAR(got[c], expect[c], slack) << x << "," << y << " channel " << c;
      }
  }
}

TEST(Png, GreyTransparencyKeyGivesAlphaZeroExactly) {
  for (const char* name : {"tbbn0g08", "tbin0g08"}) {
    PXMP p;
    ASSERT_EQ(ReadPngFile(Wide(FixtureFolder() + name + ".png").c_str(), p, nullptr, 0, 0), 1);
    ASSERT_EQ(p.model, FullTint);
    int keys = 0;
    for (int y = 0; y < 13; y++)
      for (int x = 0; x < 19; x++) {
        const uint8_t* q = p.Row(y) + 4 * x;
        // The fixture's grey levels follow this formula, and level 20 is the transparent key.
        // Pixel (1, 1) gives 13 + 7 = 20 and must have alpha 0, while its colour bytes still hold
        // 20.
        int grey = (x * 13 + y * 7) % 256;
        EXPECT_EQ(q[0], grey == 20 ? 0 : 255);
        EXPECT_TRUE(q[1] == grey && q[2] == grey && q[3] == grey);
        keys += grey == 20;
      }
    // Makes sure the key level occurred at all, since the alpha check would otherwise never have
    // tested a transparent pixel.
    EXPECT_GT(keys, 0);
  }
}

TEST(Png, WriterModelsSurviveARoundTrip) {
  TempDir dir;
  struct Made {
    int depth, colours;
    unsigned model;
  } made[] = {{1, 2, Indexed1}, {4, 16, Indexed4}, {8, 200, Indexed8},
              {8, 0, Grayscale}, {24, 0, RgbColor}, {32, 0, FullTint}};
  // One image per model is written both plain and interlaced, with the model and mode in the file
  // name so that no run reads another's output.
  for (const Made& m : made)
    for (unsigned flags : {0u, PngInterlaced}) {
      SCOPED_TRACE(std::to_string(m.model) + (flags ? " interlaced" : ""));
      PXMP p;
      ASSERT_TRUE(p.Configure(23, 17, m.depth, m.colours, 0));
      ASSERT_EQ(p.model, m.model);
      for (int i = 0; i < p.colours; i++) p.palette[i].SetColor(i * 7 % 256, 255 - i, i * 3 % 256);
      for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 31 + 5);
      // The palette has only 200 entries, so byte values are reduced to valid indices. Depths 1
      // and 4 need no such step, because their 2 and 16 entries cover every possible index.
      if (m.model == Indexed8)
        for (long i = 0; i < p.rasterSize; i++) p.raster[i] %= 200;
      if (m.model == FullTint)
        for (int y = 0; y < p.height; y++) p.Row(y)[0] = 0;  // a transparent pixel per row
      // A snapshot taken before writing. The comparison after it proves that the writer leaves the
      // caller's raster unchanged, even if it needs another byte order or row layout for the file.
      PXMP before(p);
      std::u16string path = dir.file16("m" + std::to_string(m.model) + (flags ? "i" : "") + ".png");
      ASSERT_EQ(WritePngFile(p, path.c_str(), 0, flags), 1);
      EXPECT_EQ(std::memcmp(p.raster, before.raster, size_t(p.rasterSize)), 0);
      PXMP back;
      ASSERT_EQ(ReadPngFile(path.c_str(), back, nullptr, 0, 0), 1);
      // The model has to survive as well as the pixels: FLAT alone would hide a palette image that
      // came back as RGB.
      EXPECT_EQ(back.model, m.model);
      FLAT a(p), b(back);
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 23; x++) ASSERT_EQ(std::memcmp(a.At(x, y), b.At(x, y), 4), 0) << x << "," << y;
    }
}

// Every model the writer makes, plain and interlaced, read by libpng itself
// (its simplified reader, straight RGBA, no gamma change).
TEST(Png, WrittenFilesReadBackThroughLibpng) {
  TempDir dir;
  struct Made {
    int depth, colours;
  } made[] = {{1, 2}, {4, 16}, {8, 200}, {8, 0}, {24, 0}, {32, 0}};
  for (const Made& m : made)
    for (unsigned flags : {0u, PngInterlaced}) {
      SCOPED_TRACE(std::to_string(m.depth) + " bits" + (flags ? " interlaced" : ""));
      PXMP p;
      ASSERT_TRUE(p.Configure(23, 17, m.depth, m.colours, 0));
      for (int i = 0; i < p.colours; i++) p.palette[i].SetColor(i * 7 % 256, 255 - i, i * 3 % 256);
      for (long i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(i * 31 + 5);
      if (m.depth == 8 && m.colours)
        for (long i = 0; i < p.rasterSize; i++) p.raster[i] %= 200;
      std::string path = dir.file("w.png");
      ASSERT_EQ(WritePngFile(p, Wide(path).c_str(), 0, flags), 1);
      png_image image;
      // libpng expects this struct to be zeroed and its version set before the first call, and it
      // reports a failure if the version does not match.
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
      // The format must be chosen before PNG_IMAGE_SIZE is evaluated, because the buffer size
      // depends on the number of channels.
      image.format = PNG_FORMAT_RGBA;
      std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
      // A row stride of 0 asks for tightly packed rows, which is what the index (y * 23 + x) * 4
      // below relies on.
      ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
      ASSERT_EQ(int(image.width), 23);
      ASSERT_EQ(int(image.height), 17);
      FLAT a(p);
      // Mismatches are counted and checked once at the end, so a broken model gives one total and
      // not hundreds of failures.
      int wrong = 0;
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 23; x++) {
          const uint8_t* want = a.At(x, y);  // alpha, red, green, blue
          const png_byte* got = &rgba[(size_t(y) * 23 + x) * 4];
          // A transparent pixel's colour is not kept.
          if (want[0] == 0) {
            wrong += got[3] != 0;
            continue;
          }
          wrong += got[0] != want[1] || got[1] != want[2] || got[2] != want[3] || got[3] != want[0];
        }
      EXPECT_EQ(wrong, 0);
    }
}

TEST(Png, WriterTurnsTransparencyIntoAlpha) {
  TempDir dir;
  PXMP indexed;
  ASSERT_TRUE(indexed.Configure(4, 4, 8, 4, 0));
  std::memset(indexed.raster, 1, size_t(indexed.rasterSize));
  // Every pixel uses index 1, so this makes the whole image transparent. The palette cannot stay
  // as it is in the file, and the image comes back as FullTint with alpha 0.
  indexed.SetTranspIndex(1);
  std::u16string path = dir.file16("t.png");
  ASSERT_EQ(WritePngFile(indexed, path.c_str(), 0, 0), 1);
  EXPECT_EQ(indexed.model, Indexed8);  // the caller's pixmap stays
  PXMP back;
  ASSERT_EQ(ReadPngFile(path.c_str(), back, nullptr, 0, 0), 1);
  EXPECT_EQ(back.model, FullTint);
  EXPECT_EQ(back.Row(2)[4], 0);
  PXMP mask;
  // Flag 1 makes this an alpha mask, so its value of 99 has to return as the alpha byte and not as
  // a grey level.
  ASSERT_TRUE(mask.Configure(4, 4, 8, 0, 1));
  std::memset(mask.raster, 99, size_t(mask.rasterSize));
  ASSERT_EQ(WritePngFile(mask, path.c_str(), 0, 0), 1);  // not opaque: RGB with alpha
  ASSERT_EQ(ReadPngFile(path.c_str(), back, nullptr, 0, 0), 1);
  EXPECT_EQ(back.model, FullTint);
  EXPECT_EQ(back.Row(0)[0], 99);
  // Once marked opaque, the same mask is written as plain grey. PngInTplace is not needed for that
  // result in the file, only for the change of model in the caller's pixmap.
  mask.opaque = 1;
  ASSERT_EQ(WritePngFile(mask, path.c_str(), 0, PngInPlace), 1);
  EXPECT_EQ(mask.model, Grayscale);  // converted in place on request
  ASSERT_EQ(ReadPngFile(path.c_str(), back, nullptr, 0, 0), 1);
  EXPECT_EQ(back.model, Grayscale);
}

TEST(Png, WriterRefusals) {
  TempDir dir;
  // The first pixmap is never configured, so it has no raster to write. The second is valid, which
  // leaves the path as the only reason for the other refusals.
  PXMP invalid, p;
  EXPECT_EQ(WritePngFile(invalid, dir.file16("x.png").c_str(), 0, 0), 0);
  ASSERT_TRUE(p.Configure(2, 2, 24, 0, 0));
  EXPECT_EQ(WritePngFile(p, u"", 0, 0), 0);
  EXPECT_EQ(WritePngFile(p, u"/nonexistent/folder/x.png", 0, 0), 0);
}

TEST(Png, MemoryInputAndBrokenData) {
  std::vector<unsigned char> data = Bytes(FixtureFolder() + "basi6a16.png");
  ASSERT_GT(data.size(), 100u);
  PXMP p;
  // With a null path the reader takes its input from the pointer and length.
  ASSERT_EQ(ReadPngFile(nullptr, p, data.data(), int(data.size()), 0), 1);
  EXPECT_EQ(p.model, FullTint);
  // The cuts fall in the middle, shortly after the header chunk, right after the 8-byte signature,
  // and near the end. The closing chunk takes 12 bytes, so dropping 20 also removes the 8 bytes
  // before it.
  for (size_t cut : {data.size() / 2, size_t(40), size_t(8), data.size() - 20}) {
    PXMP q;
    // A copy of exactly the cut length, so a read past it would be caught.
    std::vector<unsigned char> part(data.begin(), data.begin() + long(cut));
    EXPECT_EQ(ReadPngFile(nullptr, q, part.data(), int(part.size()), 0), 0) << cut;
    EXPECT_EQ(ReadPngFile(nullptr, q, part.data(), int(part.size()), PngRawDecoding), 0) << cut;
  }
  // The signature, length, type and 13 data bytes fill offsets 0 to 28, so byte 30 belongs to the
  // stored checksum and the header values themselves stay intact.
  data[30] ^= 0x55;  // a damaged header chunk: its checksum fails
  EXPECT_EQ(ReadPngFile(nullptr, p, data.data(), int(data.size()), 0), 0);
  unsigned char junk[64] = {1, 2, 3};
  EXPECT_EQ(ReadPngFile(nullptr, p, junk, 64, 0), 0);
  EXPECT_EQ(ReadPngFile(nullptr, p, nullptr, 0, 0), 0);
  EXPECT_EQ(ReadPngFile(u"/nonexistent/x.png", p, nullptr, 0, 0), 0);
  EXPECT_EQ(IsPngFile(Wide(FixtureFolder() + "basn0g01.png").c_str()), 1);
  EXPECT_EQ(IsPngFile(Wide(FixtureFolder() + "basn0g01.rgba").c_str()), 0);
}

TEST(Png, StockImagesDecode) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  int decoded = 0;
  for (int i = 0; i < stock_count; i++) {
    const STCK_ENTR& e = StockTable[i];
    // Entries without data or in another format are skipped. The size test comes before memcmp, so
    // a short entry is not read past its end.
    if (!e.data || e.size < 8 || std::memcmp(e.data, signature, 8) != 0) continue;
    PXMP p;
    EXPECT_EQ(ReadPngFile(nullptr, p, e.data, int(e.size), PngRawDecoding), 1) << i;
    EXPECT_TRUE(p.IsValid()) << i;
    decoded++;
  }
  // Guards against a loop that skipped nearly everything and so passed without decoding.
  EXPECT_GT(decoded, 50);
  PXMP notice;
  ASSERT_EQ(ReadStockImage(stock_icon_notice, notice), 1);
  EXPECT_EQ(notice.width, 48);
  EXPECT_EQ(notice.height, 48);
}

namespace {

// A 16 x 8 palette image written by libpng with a gAMA chunk of 1.0, so that
// any gamma correction of the palette changes the colours a great deal.
bool WritePalettePng(const std::string& path, int depth, bool interlaced) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this point, so one branch cleans up for both a failed
  // setup and a later write error. The test of info comes first because setjmp needs a valid png.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, 16, 8, depth, PNG_COLOR_TYPE_PALETTE,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int colours = 1 << depth;
  png_color palette[256];
  // Red rises, green falls and blue runs from 40 to 190, so entries differ in all three channels.
  // At depth 2 the reds are 0, 85, 170 and 255.
  for (int k = 0; k < colours; k++)
    palette[k] = png_color{png_byte(k * 255 / (colours - 1)), png_byte(255 - k * 255 / (colours - 1)),
                           png_byte(40 + k * 150 / (colours - 1))};
  png_set_PLTE(png, info, palette, colours);
  png_set_gAMA(png, info, 1.0);
  png_write_info(png, info);
  // The rows below hold one index per byte, and packing squeezes them to the file's depth when
  // that is under 8 bits.
  png_set_packing(png);
  png_byte rows[8][16];
  png_bytep pointers[8];
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) rows[y][x] = png_byte((x + 3 * y) % colours);
    pointers[y] = rows[y];
  }
  // Takes the whole image at once, so libpng runs the interlace passes itself and the same call
  // serves both modes.
  png_write_image(png, pointers);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered data, so a failed close means the file may be incomplete and
  // counts as a failure.
  return fclose(f) == 0;
}

}  // namespace

TEST(Png, PaletteColoursDoNotDependOnInterlacing) {
  ASSERT_TRUE(GammaSet);
  TempDir dir;
  // Depth 2 is widened to RGB by the reader: its pixels must agree as well.
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    std::string plain = dir.file("plain.png"), laced = dir.file("laced.png");
    ASSERT_TRUE(WritePalettePng(plain, depth, false));
    ASSERT_TRUE(WritePalettePng(laced, depth, true));
    PXMP a, b;
    ASSERT_EQ(ReadPngFile(Wide(plain).c_str(), a, nullptr, 0, 0), 1);
    ASSERT_EQ(ReadPngFile(Wide(laced).c_str(), b, nullptr, 0, 0), 1);
    ASSERT_EQ(a.model, b.model);
    ASSERT_EQ(a.colours, b.colours);
    // Depth 2 comes back as RGB with no palette, which also makes the colour loop below run zero
    // times for it.
    ASSERT_EQ(a.palette != nullptr, depth != 2);
    // The palette is the file's own, as written.
    const int colours = a.palette ? 1 << depth : 0;
    for (int k = 0; k < colours; k++) {
      // The same formulas as in WritePalettePng, compared without tolerance, so even a slight
      // gamma change to an entry would fail.
      EXPECT_EQ(a.palette[k].red, k * 255 / (colours - 1)) << k;
      EXPECT_EQ(a.palette[k].green, 255 - k * 255 / (colours - 1)) << k;
      EXPECT_EQ(a.palette[k].blue, 40 + k * 150 / (colours - 1)) << k;
    }
    FLAT fa(a), fb(b);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(0, std::memcmp(fa.At(x, y), fb.At(x, y), 4)) << x << "," << y;
  }
}
