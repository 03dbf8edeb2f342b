// Pictures inside SVG drawings: raster and SVG files beside a local
// document, data addresses, their placement and fitting read back from the
// pixels, and the bounds: a document read from bytes names no local files,
// a document never shows itself and nesting and fan-out end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "core/Signature.h"
#include "imaging/ImageFile.h"
#include "svg/SvgEntryPoints.h"
#include "svg/SvgPictures.h"

namespace {

std::string Doc(const std::string& body, int w = 60, int h = 60) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
         std::to_string(w) + "' height='" + std::to_string(h) + "'>" + body + "</svg>";
}

// A 4 x 4 PNG file of one opaque colour, returned with its bytes.
std::string WriteSquare(TempFolder& folder, const std::string& name, Argb c, TEXT<unsigned char>* bytes = nullptr) {
  PXMP square;
  EXPECT_TRUE(MakeCanvas(square, 4, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(square, x, y, c);
  std::string path = folder.path + "/" + name;
  EXPECT_TRUE(WritePngFile(square, Wide(path).c_str(), 0, 0));
  if (bytes) {
    EXPECT_TRUE(bytes->FromFile(Wide(path).c_str()));
  }
  return path;
}

// Draws a file (or text as bytes) at 60 x 60; false when it cannot be read.
bool Draw(PXMP& p, const std::string& path, const std::string& text = std::string()) {
  if (!MakeCanvas(p, 60, 60)) return false;
  if (!text.empty())
    return render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), nullptr,
                            60, 60, 0, 1, nullptr, p);
  return render_svg_image(Wide(path).c_str(), nullptr, 0, nullptr, 60, 60, 0, 1, nullptr, p);
}

bool Is(const Argb& c, int r, int g, int b) {
  return c.a == 255 && std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
}

TEST(SvgPictures, RasterAndSvgFilesBesideTheDocumentAreShownInTheirBoxes) {
  TempFolder folder;
  WriteSquare(folder, "red.png", {255, 255, 0, 0});
  folder.Write("blue.svg", Doc("<rect width='10' height='10' fill='#0000ff'/>", 10, 10));
  std::string main = folder.Write(
      "main.svg", Doc("<image href='red.png' x='5' y='5' width='20' height='20'/>"
                      "<image xlink:href='blue.svg' x='30' y='5' width='20' height='20'/>"
                      // Meet: a square picture in a wide box keeps its shape, in the box's middle.
                      "<image href='red.png' x='0' y='40' width='60' height='20'/>"));
  PXMP p;
  ASSERT_TRUE(Draw(p, main));
  EXPECT_TRUE(Is(PixelAt(p, 6, 6), 255, 0, 0));
  EXPECT_TRUE(Is(PixelAt(p, 23, 23), 255, 0, 0));
  EXPECT_EQ(PixelAt(p, 27, 15).a, 0);
  EXPECT_TRUE(Is(PixelAt(p, 31, 6), 0, 0, 255));
  EXPECT_TRUE(Is(PixelAt(p, 48, 23), 0, 0, 255));
  EXPECT_EQ(PixelAt(p, 52, 15).a, 0);
  EXPECT_EQ(PixelAt(p, 10, 50).a, 0);
  EXPECT_TRUE(Is(PixelAt(p, 30, 50), 255, 0, 0));
  EXPECT_EQ(PixelAt(p, 50, 50).a, 0);

  // Through the image readers, as the file manager reads it.
  RegisterSvgImages();
  PXMP read;
  ASSERT_TRUE(ReadImageFile(Wide(main).c_str(), read, nullptr, AREA(), nullptr, 0));
  ASSERT_EQ(read.width, 60);
  EXPECT_TRUE(Is(PixelAt(read, 10, 10), 255, 0, 0));
}

TEST(SvgPictures, DataAddressesHoldTheirPictures) {
  TempFolder folder;
  TEXT<unsigned char> png;
  WriteSquare(folder, "green.png", {255, 0, 255, 0}, &png);
  TEXT<char> base64;
  ASSERT_GT(EncodeBase64(png.data, png.count, base64), 0);
  std::string encoded(base64.data, size_t(base64.count));
  std::string doc = Doc("<image href='data:image/png;base64," + encoded + "' width='20' height='20'/>"
                        "<image href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='4' "
                        "height='4'%3E%3Crect width='2' height='4' fill='%23ff00ff'/%3E%3C/svg%3E\" x='30' "
                        "width='20' height='20'/>"
                        "<image href='data:image/png;base64,@@@@' x='0' y='30' width='20' height='20'/>");
  PXMP p;
  ASSERT_TRUE(Draw(p, std::string(), doc));
  EXPECT_TRUE(Is(PixelAt(p, 10, 10), 0, 255, 0));
  // The nested drawing's left half; its transparent right half stays so.
  EXPECT_TRUE(Is(PixelAt(p, 35, 10), 255, 0, 255));
  EXPECT_EQ(PixelAt(p, 45, 10).a, 0);
  EXPECT_EQ(PixelAt(p, 10, 40).a, 0);
}

// A WebP picture as a data address, encoded by the installed libwebp (left
// half orange, right half teal, lossless) and decoded through the program's
// "lib/" folder; whatever media type the address gives, its bytes decide.
TEST(SvgPictures, WebpDataAddressesAreDecoded) {
  void* webp = dlopen("libwebp.so.7", RTLD_LAZY);
  ASSERT_NE(webp, nullptr);
  typedef size_t (*ENCODE)(const uint8_t*, int, int, int, uint8_t**);
  ENCODE encode = reinterpret_cast<ENCODE>(dlsym(webp, "WebPEncodeLosslessRGB"));
  void (*release)(void*) = reinterpret_cast<void (*)(void*)>(dlsym(webp, "WebPFree"));
  ASSERT_TRUE(encode && release);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rgb.insert(rgb.end(), x < 4 ? std::initializer_list<uint8_t>{255, 128, 0}
                                                             : std::initializer_list<uint8_t>{0, 128, 128});
  uint8_t* out = nullptr;
  size_t n = encode(rgb.data(), 8, 8, 8 * 3, &out);
  ASSERT_GT(n, 0u);
  TEXT<char> base64;
  ASSERT_GT(EncodeBase64(out, long(n), base64), 0);
  release(out);
  std::string encoded(base64.data, size_t(base64.count));
  for (const char* type : {"image/webp", "image/png"}) {
    std::string doc = Doc("<image href='data:" + std::string(type) + ";base64,\n  " + encoded +
                          "' width='40' height='40'/>");
    PXMP p;
    ASSERT_TRUE(Draw(p, std::string(), doc)) << type;
    EXPECT_TRUE(Is(PixelAt(p, 5, 20), 255, 128, 0)) << type;
    EXPECT_TRUE(Is(PixelAt(p, 35, 20), 0, 128, 128)) << type;
    EXPECT_EQ(PixelAt(p, 50, 20).a, 0) << type;
  }
}

TEST(SvgPictures, BytesFromElsewhereNameNoLocalFiles) {
  TempFolder folder;
  std::string red = WriteSquare(folder, "red.png", {255, 255, 0, 0});
  struct CASE {
    std::string href;
    bool fromFile;  // the document is a local file beside the picture
    bool shown;
  } cases[] = {
      {red, true, true},           {"file://" + red, true, true}, {"red.png", true, true},
      {red, false, false},         {"file://" + red, false, false}, {"red.png", false, false},
      {"http://x/red.png", true, false}, {"missing.png", true, false},
  };
  for (const CASE& c : cases) {
    std::string doc = Doc("<image href='" + c.href + "' width='20' height='20'/>");
    PXMP p;
    if (c.fromFile)
      ASSERT_TRUE(Draw(p, folder.Write("doc.svg", doc)));
    else
      ASSERT_TRUE(Draw(p, std::string(), doc));
    EXPECT_EQ(PixelAt(p, 10, 10).a == 255, c.shown) << c.href << (c.fromFile ? " from a file" : " from bytes");
  }
}

TEST(SvgPictures, ADocumentNeverShowsItselfAndNestingEnds) {
  TempFolder folder;
  // Itself, directly and through another file: each drawn once, then refused.
  std::string self = folder.Write("self.svg", Doc("<rect width='10' height='10' fill='#ff0000'/>"
                                                  "<image href='self.svg' x='20' width='40' height='40'/>"));
  PXMP p;
  ASSERT_TRUE(Draw(p, self));
  EXPECT_TRUE(Is(PixelAt(p, 5, 5), 255, 0, 0));
  EXPECT_EQ(PixelAt(p, 25, 5).a, 0);
  folder.Write("a.svg", Doc("<rect width='60' height='60' fill='#00ff00'/><image href='b.svg' width='30' height='30'/>"));
  std::string b = folder.Write("b.svg", Doc("<rect width='60' height='60' fill='#0000ff'/>"
                                            "<image href='a.svg' width='30' height='30'/>"));
  ASSERT_TRUE(Draw(p, b));
  EXPECT_TRUE(Is(PixelAt(p, 45, 45), 0, 0, 255));  // b
  EXPECT_TRUE(Is(PixelAt(p, 20, 20), 0, 255, 0));  // a inside b
  EXPECT_TRUE(Is(PixelAt(p, 10, 10), 0, 255, 0));  // b inside a inside b refused: a shows through

  // A chain of distinct files deeper than the bound stops at the bound.
  for (int i = 0; i < 8; ++i)
    folder.Write("c" + std::to_string(i) + ".svg",
                 Doc("<rect width='60' height='60' fill='#" + std::string(i % 2 ? "ff0000" : "0000ff") +
                     "'/><image href='c" + std::to_string(i + 1) + ".svg' x='" + std::to_string(2) +
                     "' y='2' width='56' height='56'/>"));
  ASSERT_TRUE(Draw(p, folder.path + "/c0.svg"));
  // Levels 0..3 are drawn, each inset by 2 px (scaled): the innermost
  // level's colour at the centre is that of level 3.
  EXPECT_TRUE(Is(PixelAt(p, 30, 30), 255, 0, 0));

  // Fan-out: every level shows many pictures; the drawing still ends.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "<image href='fan.svg' x='" + std::to_string(i) + "' width='20' height='20'/>";
  folder.Write("fan.svg", Doc("<rect width='5' height='5' fill='#ff0000'/>" + many, 10, 10));
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "<image href='fan.svg' x='" + std::to_string(i) + "' width='20' height='20'/>";
  for (int i = 0; i < 40; ++i) wide += "<image href='red" + std::to_string(i) + ".png' width='20' height='20'/>";
  ASSERT_TRUE(Draw(p, folder.Write("wide.svg", Doc(wide))));
  EXPECT_TRUE(Is(PixelAt(p, 3, 3), 255, 0, 0));
}

// Text compressed as gzip does it.
std::string Gzip(const std::string& text) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&zs, uLong(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = uInt(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = uInt(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "";
}

TEST(SvgPictures, CompressedSvgPicturesAreInflated) {
  // Blue drawn from a compressed file and from a compressed data address;
  // cut short, or inflating past the bound, nothing.
  TempFolder folder;
  std::string blue = Doc("<rect width='10' height='10' fill='#0000ff'/>", 10, 10);
  std::string packed = Gzip(blue);
  ASSERT_FALSE(packed.empty());
  folder.Write("blue.svgz", packed);
  folder.Write("cut.svgz", packed.substr(0, packed.size() / 2));
  // Past the bound by a comment of spaces, which packs small.
  std::string huge = blue;
  huge.insert(huge.size() - 6, "<!--" + std::string(SVG_PICTURE_INFLATED, ' ') + "-->");
  folder.Write("huge.svgz", Gzip(huge));
  TEXT<char> base64;
  ASSERT_GT(EncodeBase64(reinterpret_cast<const unsigned char*>(packed.data()), long(packed.size()), base64), 0);
  std::string main = folder.Write(
      "main.svg", Doc("<image href='blue.svgz' width='20' height='20'/>"
                      "<image href='data:image/svg+xml;base64," + std::string(base64.data, size_t(base64.count)) +
                      "' x='30' width='20' height='20'/>"
                      "<image href='cut.svgz' y='30' width='20' height='20'/>"
                      "<image href='huge.svgz' x='30' y='30' width='20' height='20'/>"));
  PXMP p;
  ASSERT_TRUE(Draw(p, main));
  EXPECT_TRUE(Is(PixelAt(p, 10, 10), 0, 0, 255));
  EXPECT_TRUE(Is(PixelAt(p, 40, 10), 0, 0, 255));
  EXPECT_EQ(PixelAt(p, 10, 40).a, 0);
  EXPECT_EQ(PixelAt(p, 40, 40).a, 0);
}

TEST(SvgPictures, PlacedByPreserveAspectRatio) {
  // A 20 x 10 picture, red then blue, in boxes of other shapes: where it
  // lies, how it is scaled and where a slice is cut, read at pixel centres
  // away from the edges the filter softens. 'T' is transparent.
  TempFolder folder;
  PXMP pair;
  ASSERT_TRUE(MakeCanvas(pair, 20, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) SetPixel(pair, x, y, x < 10 ? Argb{255, 255, 0, 0} : Argb{255, 0, 0, 255});
  ASSERT_TRUE(WritePngFile(pair, Wide(folder.path + "/pair.png").c_str(), 0, 0));
  struct Case {
    const char* image;
    std::vector<std::pair<int, char>> row;  // x on the row y = 10: 'R', 'B' or 'T'
  } cases[] = {
      // Meet, centred by default: 40 x 20 from x = 10.
      {"width='60' height='20'", {{5, 'T'}, {15, 'R'}, {28, 'R'}, {32, 'B'}, {45, 'B'}, {55, 'T'}}},
      {"width='60' height='20' preserveAspectRatio='xMinYMid'", {{5, 'R'}, {35, 'B'}, {45, 'T'}}},
      {"width='60' height='20' preserveAspectRatio='xMaxYMax meet'", {{15, 'T'}, {25, 'R'}, {55, 'B'}}},
      {"width='60' height='20' preserveAspectRatio='defer xMaxYMin'", {{15, 'T'}, {25, 'R'}, {55, 'B'}}},
      // Stretched.
      {"width='60' height='20' preserveAspectRatio='none'", {{5, 'R'}, {27, 'R'}, {33, 'B'}, {55, 'B'}}},
      // Slices cover the box and are cut at it: 40 x 20 in a box of 20.
      {"width='20' height='20' preserveAspectRatio='xMidYMid slice'", {{5, 'R'}, {15, 'B'}, {25, 'T'}}},
      {"width='20' height='20' preserveAspectRatio='xMinYMin slice'", {{5, 'R'}, {15, 'R'}, {25, 'T'}}},
      {"width='20' height='20' preserveAspectRatio='xMaxYMin slice'", {{5, 'B'}, {15, 'B'}, {25, 'T'}}},
      // An unreadable value keeps the default.
      {"width='60' height='20' preserveAspectRatio='xMinYMid sliver'", {{5, 'T'}, {15, 'R'}, {45, 'B'}}},
      // A missing height follows the picture's proportions: 40 x 20.
      {"width='40'", {{5, 'R'}, {35, 'B'}, {45, 'T'}}},
      // Through the figure's transform, a mirror included.
      {"width='30' height='15' transform='translate(60 0) scale(-2 2)'", {{5, 'B'}, {55, 'R'}}},
  };
  // The same picture as an SVG file: placed alike, stretched by none too.
  folder.Write("pair.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'>"
                           "<rect width='10' height='10' fill='#f00'/><rect x='10' width='10' height='10' fill='#00f'/>"
                           "</svg>");
  for (const char* picture : {"pair.png", "pair.svg"})
    for (const Case& c : cases) {
      std::string main =
          folder.Write("main.svg", Doc(std::string("<image href='") + picture + "' " + c.image + "/>"));
      PXMP p;
      ASSERT_TRUE(Draw(p, main));
      for (const auto& [x, expected] : c.row) {
        Argb got = PixelAt(p, x, 10);
        if (expected == 'T')
          EXPECT_EQ(got.a, 0) << picture << " " << c.image << " at " << x;
        else
          EXPECT_TRUE(Is(got, expected == 'R' ? 255 : 0, 0, expected == 'B' ? 255 : 0))
              << picture << " " << c.image << " at " << x;
      }
    }
}

TEST(SvgPictures, AnSvgPictureFillsItsPlaceUnderSkewsAndUnevenScales) {
  // A square drawing of one green square, in a square place: under a
  // transform that stretches one axis more than the other the picture
  // still covers its whole place, to the corners.
  const std::string picture = "<image href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
                              "viewBox='0 0 10 10'%3E%3Crect width='10' height='10' fill='%23008000'/%3E%3C/svg%3E\" ";
  const Argb Green{255, 0, 128, 0}, None{0, 0, 0, 0};
  const ProbedCase cases[] = {
      {"twice as wide", "<g transform='scale(2 1)'>" + picture + "width='50' height='50'/></g>",
       {{5, 25, Green}, {95, 25, Green}, {50, 2, Green}, {50, 47, Green}, {50, 60, None}}},
      {"twice as high", "<g transform='scale(1 2)'>" + picture + "width='50' height='50'/></g>",
       {{25, 5, Green}, {25, 95, Green}, {2, 50, Green}, {47, 50, Green}, {60, 50, None}}},
      // x' = x + y over the place 0..40: its top and bottom rows.
      {"skewed", "<g transform='skewX(45)'>" + picture + "width='40' height='40'/></g>",
       {{22, 2, Green}, {46, 2, None}, {45, 38, Green}, {37, 38, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

}  // namespace
