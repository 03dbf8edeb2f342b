// Where a pattern's tile lies and how its contents fill it: the tile's
// place and size in either units, its transform (a turn included), a view
// box with each aspect rule, contents in box units, and a tile whose pixel
// origin falls between device pixels. Each case is a tile of a red half and
// a blue half; the expected colours are worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgKit.h"

namespace {

const Argb Red{255, 255, 0, 0}, Blue{255, 0, 0, 255};

struct Case {
  const char* what;
  std::string pattern;  // the pattern element, id p, with its contents
  int size;             // pixels of the square picture; the document is 100 units wide
  std::vector<PixelProbe> probes;
};

// Red left half, blue right half of a tile w units wide and h high.
std::string Halves(double w, double h) {
  std::string half = std::to_string(w / 2), height = std::to_string(h);
  return "<rect width='" + half + "' height='" + height + "' fill='red'/><rect x='" + half + "' width='" + half +
         "' height='" + height + "' fill='blue'/>";
}

void Check(const Case& c) {
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>" + c.pattern +
                     "<rect x='0' y='0' width='100' height='100' fill='url(#p)'/></svg>";
  PXMP p;
  ASSERT_TRUE(DrawDocument(p, text, c.size, c.size)) << c.what;
  ExpectProbes(p, c.probes, c.what);
}

TEST(SvgPatternGeometry, TilesLieWhereTheirAttributesPutThem) {
  const Case cases[] = {
      {"a tile placed by x in user units", "<pattern id='p' patternUnits='userSpaceOnUse' x='5' width='20' "
                                           "height='20'>" + Halves(20, 20) + "</pattern>",
       100, {{4, 5, Blue}, {5, 5, Red}, {14, 5, Red}, {15, 5, Blue}, {24, 5, Blue}, {25, 5, Red}}},
      // At 1.5 pixels a unit the tile starts at pixel 7.5: the pixel whose
      // centre lies on the edge shows the tile's first pixels.
      {"a tile starting between pixels", "<pattern id='p' patternUnits='userSpaceOnUse' x='5' width='20' "
                                         "height='20'>" + Halves(20, 20) + "</pattern>",
       150, {{6, 5, Blue}, {7, 5, Red}, {21, 5, Red}, {22, 5, Blue}, {36, 5, Blue}, {37, 5, Red}}},
      {"a tile in fractions of the box, placed by percentages",
       "<pattern id='p' x='10%' width='20%' height='20%'>" + Halves(20, 20) + "</pattern>",
       100, {{9, 5, Blue}, {10, 5, Red}, {19, 5, Red}, {20, 5, Blue}, {30, 5, Red}}},
      {"contents in fractions of the box",
       "<pattern id='p' patternContentUnits='objectBoundingBox' width='0.2' height='0.2'>" + Halves(0.2, 0.2) +
           "</pattern>",
       100, {{5, 5, Red}, {15, 5, Blue}, {25, 5, Red}, {35, 5, Blue}}},
      {"a tile scaled by its transform", "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10' "
                                         "patternTransform='scale(2)'>" + Halves(10, 10) + "</pattern>",
       100, {{1, 5, Red}, {9, 5, Red}, {11, 5, Blue}, {19, 5, Blue}, {21, 5, Red}}},
      // Turned a quarter: the tile's x axis points down, so the halves
      // become rows (red above, blue below).
      {"a tile turned by its transform", "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20' "
                                         "patternTransform='rotate(90)'>" + Halves(20, 20) + "</pattern>",
       100, {{3, 5, Red}, {50, 5, Red}, {97, 5, Red}, {3, 15, Blue}, {50, 15, Blue}, {50, 25, Red}}},
      // Mirrored: the tile's red half lies left of each tile origin.
      {"a tile mirrored by its transform", "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20' "
                                           "patternTransform='scale(-1 1)'>" + Halves(20, 20) + "</pattern>",
       100, {{5, 5, Blue}, {15, 5, Red}, {25, 5, Blue}, {35, 5, Red}}},
      {"a view box scaling the contents down",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20' viewBox='0 0 40 40'>" + Halves(40, 40) +
           "</pattern>",
       100, {{5, 5, Red}, {15, 5, Blue}, {25, 5, Red}}},
      {"a view box fitted whole into a tall tile, centred",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='40' viewBox='0 0 40 40'>" + Halves(40, 40) +
           "</pattern>",
       100, {{5, 15, Red}, {15, 15, Blue}, {5, 5, {0, 0, 0, 0}}, {5, 35, {0, 0, 0, 0}}}},
      {"a view box stretched into a tall tile",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='40' viewBox='0 0 40 40' "
       "preserveAspectRatio='none'>" + Halves(40, 40) + "</pattern>",
       100, {{5, 5, Red}, {5, 35, Red}, {15, 5, Blue}, {15, 35, Blue}}},
      {"a view box taken through href",
       "<pattern id='v' viewBox='0 0 40 40' preserveAspectRatio='xMinYMin meet'/>"
       "<pattern id='p' href='#v' patternUnits='userSpaceOnUse' width='20' height='40'>" + Halves(40, 40) +
           "</pattern>",
       100, {{5, 5, Red}, {15, 5, Blue}, {5, 25, {0, 0, 0, 0}}}},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
