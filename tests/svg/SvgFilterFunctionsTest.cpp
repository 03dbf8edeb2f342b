// The blur() and drop-shadow() functions of an element's filter: the
// element alone is blurred (as light is: its edges keep their colour), its
// shadow lies under it at the offset given, in the colour given before or
// after the lengths (black without one), and a function written otherwise
// than it may be leaves the element unfiltered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"

namespace {

const Argb Green{255, 0, 128, 0}, Blue{255, 0, 0, 255}, Black{255, 0, 0, 0}, None{0, 0, 0, 0};

std::string Shadowed(const std::string& filter) {
  return "<rect x='10' y='10' width='40' height='40' fill='green' filter='" + filter + "'/>";
}

TEST(SvgFilterFunctions, DropShadowsLieUnderTheElement) {
  const ProbedCase cases[] = {
      {"colour last", Shadowed("drop-shadow(10 10 0 blue)"),
       {{30, 30, Green}, {55, 55, Blue}, {55, 15, None}, {5, 5, None}}},
      {"colour first", Shadowed("drop-shadow(blue 10 10)"), {{30, 30, Green}, {55, 55, Blue}, {15, 55, None}}},
      {"no colour is black", Shadowed("drop-shadow(10 10)"), {{30, 30, Green}, {55, 55, Black}}},
      {"offsets up and left", Shadowed("drop-shadow(-8px -8px 0 blue)"), {{5, 5, Blue}, {30, 30, Green}}},
      {"arguments parted by commas leave it unfiltered", Shadowed("drop-shadow(blue, 10, 10)"),
       {{30, 30, Green}, {55, 55, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
  // 5 units of a view box drawn twice its size are 10 pixels.
  PXMP p;
  ASSERT_TRUE(DrawDocument(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 50 50'><rect x='5' y='5' width='20' "
                           "height='20' fill='green' filter='drop-shadow(5 5 0 blue)'/></svg>",
                           100, 100));
  ExpectProbes(p, {{30, 30, Green}, {55, 55, Blue}, {62, 62, None}, {55, 15, None}}, "scaled");
}

TEST(SvgFilterFunctions, BlurSoftensTheElementAlone) {
  PXMP p;
  ASSERT_TRUE(DrawDocument(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                           "<rect x='20' y='20' width='60' height='30' fill='green' filter='blur(4)'/>"
                           "<rect x='20' y='60' width='60' height='30' fill='green'/></svg>",
                           100, 100));
  ExpectProbes(p, {{50, 35, Green}, {50, 75, Green}, {19, 75, None}, {20, 75, Green}}, "blur");
  // The blurred edge is half covered, and still green (not darkened by the
  // clear pixels around it); further out it fades to nothing.
  Argb edge = PixelAt(p, 20, 35), out = PixelAt(p, 14, 35), far = PixelAt(p, 2, 35);
  EXPECT_GT(edge.a, 90);
  EXPECT_LT(edge.a, 170);
  EXPECT_TRUE(Near(edge, {edge.a, 0, 128, 0})) << edge.r << " " << edge.g << " " << edge.b;
  EXPECT_GT(out.a, 0);
  EXPECT_LT(out.a, edge.a);
  EXPECT_EQ(far.a, 0);
}

std::string Pixels(const std::string& filter) {
  return DrawnPixels("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect x='20' y='20' "
                     "width='60' height='60' fill='green' filter='" +
                     filter + "'/></svg>");
}

TEST(SvgFilterFunctions, LengthsAndWrongForms) {
  const std::string plain = Pixels("none");
  // One millimetre is 96 / 25.4 units.
  EXPECT_EQ(Pixels("blur(1mm)"), Pixels("blur(3.7795)"));
  EXPECT_EQ(Pixels("blur(4px)"), Pixels("blur(4)"));
  EXPECT_NE(Pixels("blur(4)"), plain);
  for (const char* wrong : {"blur(4 2)", "blur()", "blur(-3)", "url(#missing)", "drop-shadow(4)"})
    EXPECT_EQ(Pixels(wrong), plain) << wrong;
}

}  // namespace
