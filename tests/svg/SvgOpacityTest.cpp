// Opacity in SVG documents: a translucent group is drawn whole and laid on
// at its opacity, as is a translucent figure both filled and stroked;
// fill and stroke opacities are inherited, not multiplied. Read back from
// the pixels of overlapping shapes, with the colours worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "svg/SvgEntryPoints.h"

namespace {

bool Draw(PXMP& p, const std::string& body) {
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>" + body + "</svg>";
  return MakeCanvas(p, 40, 20) && render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                                                   long(text.size()), nullptr, 40, 20, 0, 1, nullptr, p);
}

// Groups of one opacity nested depth deep around the inner text.
std::string Nested(int depth, const std::string& opacity, const std::string& inner) {
  std::string text = inner;
  for (int i = 0; i < depth; ++i) text = "<g opacity='" + opacity + "'>" + text + "</g>";
  return text;
}

struct Probe {
  int x, y;
  Argb colour;
};

TEST(SvgOpacity, TranslucentGroupsAndFiguresAreLaidOnWhole) {
  // Red over 0..20, blue over 10..30 (the overlap 10..20), on a clear picture.
  const std::string pair = "<rect width='20' height='20' fill='red'/><rect x='10' width='20' height='20' fill='blue'/>";
  struct Case {
    std::string body;
    std::vector<Probe> probes;
  } cases[] = {
      // The overlap shows blue alone at half opacity, not blue over half red.
      {"<g opacity='0.5'>" + pair + "</g>", {{5, 10, {128, 255, 0, 0}}, {15, 10, {128, 0, 0, 255}}, {35, 10, {0, 0, 0, 0}}}},
      // Nested groups multiply: a quarter.
      {"<g opacity='0.5'><g opacity='0.5'>" + pair + "</g></g>", {{15, 10, {64, 0, 0, 255}}}},
      // A group of opacity 1 inside a translucent one changes nothing.
      {"<g opacity='0.5'><g>" + pair + "</g></g>", {{15, 10, {128, 0, 0, 255}}}},
      // A figure's own opacity on top of its group's.
      {"<g opacity='0.5'><rect width='20' height='20' fill='red' opacity='0.5'/></g>", {{5, 10, {64, 255, 0, 0}}}},
      // The stroke covers the fill's edge whole: blue there, not blue over red.
      {"<rect x='5' y='5' width='20' height='10' fill='red' stroke='blue' stroke-width='4' opacity='0.5'/>",
       {{6, 10, {128, 0, 0, 255}}, {15, 10, {128, 255, 0, 0}}}},
      // Without a stroke the fill alone takes the opacity.
      {"<rect width='20' height='20' fill='red' opacity='0.5'/>", {{5, 10, {128, 255, 0, 0}}}},
      // Fill opacity is inherited, not multiplied: a half, not a quarter.
      {"<g fill-opacity='0.5'><rect width='20' height='20' fill='red' fill-opacity='0.5'/></g>",
       {{5, 10, {128, 255, 0, 0}}}},
      {"<g fill-opacity='0.5'><rect width='20' height='20' fill='red'/></g>", {{5, 10, {128, 255, 0, 0}}}},
      // Deeper than layers go, groups still multiply: 0.9 to the 12th is 0.282.
      {Nested(12, "0.9", "<rect width='20' height='20' fill='red'/>"), {{5, 10, {72, 255, 0, 0}}}},
      // Pattern tiles keep the group's opacity in each figure.
      {"<pattern id='p' patternUnits='userSpaceOnUse' width='40' height='20'><g opacity='0.5'>" + pair +
           "</g></pattern><rect width='40' height='20' fill='url(#p)'/>",
       {{5, 10, {128, 255, 0, 0}}, {25, 10, {128, 0, 0, 255}}}},
  };
  for (const Case& c : cases) {
    PXMP p;
    ASSERT_TRUE(Draw(p, c.body)) << c.body;
    for (const Probe& probe : c.probes) {
      Argb got = PixelAt(p, probe.x, probe.y);
      const Argb& want = probe.colour;
      EXPECT_TRUE(std::abs(got.a - want.a) <= 2 && (want.a == 0 || (std::abs(got.r - want.r) <= 2 &&
                                                                    std::abs(got.g - want.g) <= 2 &&
                                                                    std::abs(got.b - want.b) <= 2)))
          << c.body << "\nat " << probe.x << ", " << probe.y << ": " << got.a << " " << got.r << " " << got.g << " "
          << got.b;
    }
  }
}

}  // namespace
