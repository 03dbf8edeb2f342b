// Reference scenes: each SVG file of tests/fixtures/svg drawn at its own size
// matches its committed PNG within 1 per channel (read back by libpng). The
// references were checked against rsvg-convert's pictures of the same files
// when they were made; VELUNOR_UPDATE_REFERENCES=1 writes them anew.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "svg/SvgEntryPoints.h"

namespace {

const char* const Scenes[] = {"shapes", "gradients", "patterns", "clips", "masks", "text", "use", "transforms"};

std::string Fixture(const std::string& name) { return std::string(SVG_FIXTURES) + "/" + name; }

// The picture as straight RGBA rows.
std::vector<uint8_t> Rgba(const PXMP& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.LayHeight(); ++y)
    for (int x = 0; x < p.LayWidth(); ++x) {
      Argb c = PixelAt(p, x, y);
      out.insert(out.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)});
    }
  return out;
}

TEST(SvgScenes, MatchTheReferences) {
  agg::svg::set_font_finder(TestFontFinder);
  bool update = std::getenv("VELUNOR_UPDATE_REFERENCES") != nullptr;
  for (const char* scene : Scenes) {
    std::u16string svg = Wide(Fixture(std::string(scene) + ".svg"));
    AREA e;
    ASSERT_TRUE(find_svg_extents(svg.c_str(), nullptr, 0, nullptr, nullptr, e)) << scene;
    ASSERT_GT(e.left, 0);
    ASSERT_GT(e.top, 0);
    PXMP p;
    ASSERT_TRUE(MakeCanvas(p, e.left, e.top));
    ASSERT_TRUE(render_svg_image(svg.c_str(), nullptr, 0, nullptr, e.left, e.top, 0, 1, nullptr, p)) << scene;
    std::vector<uint8_t> got = Rgba(p);
    std::string png = Fixture(std::string(scene) + ".png");
    if (update) {
      png_image image = {};
      image.version = PNG_IMAGE_VERSION;
      image.width = png_uint_32(e.left);
      image.height = png_uint_32(e.top);
      image.format = PNG_FORMAT_RGBA;
      ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, got.data(), 0, nullptr)) << png;
      continue;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << png;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> want(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, want.data(), 0, nullptr)) << png;
    ASSERT_EQ(int(image.width), e.left) << scene;
    ASSERT_EQ(int(image.height), e.top) << scene;
    int off = 0;
    for (size_t i = 0; i < want.size(); ++i) off += std::abs(int(want[i]) - int(got[i])) > 1;
    EXPECT_EQ(off, 0) << scene << ": channels off by more than 1";
    // A scene that draws nothing would match an empty reference.
    size_t opaque = 0;
    for (size_t i = 3; i < got.size(); i += 4) opaque += got[i] == 255;
    EXPECT_GT(opaque, got.size() / 4 / 100) << scene;
  }
  agg::svg::set_font_finder(nullptr);
}

}  // namespace
