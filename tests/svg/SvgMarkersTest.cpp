// Markers on basic shapes (a circle's four quarter points, a rounded
// rectangle's corner ends), marker angles in each unit, marker sizes and
// reference points in percentages, and an ellipse whose missing or negative
// radius takes the other one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgKit.h"

namespace {

const Argb Blue{255, 0, 0, 255}, Green{255, 0, 128, 0}, None{0, 0, 0, 0};

using Case = ProbedCase;

void Check(const Case& c) { CheckProbedCase(c); }

// A 6 x 6 blue square centred on each vertex it marks.
const char* const Square = "<marker id='s' markerWidth='6' markerHeight='6' refX='3' refY='3' "
                           "markerUnits='userSpaceOnUse'><rect width='6' height='6' fill='blue'/></marker>";

// A bar 2 units wide from the vertex along the marker's x axis for 10
// units: where it points shows the marker's angle.
std::string Bar(const char* orient) {
  return std::string("<marker id='b' markerWidth='20' markerHeight='20' refX='0' refY='1' "
                     "markerUnits='userSpaceOnUse' overflow='visible' orient='") +
         orient + "'><rect width='10' height='2' fill='blue'/></marker>";
}

TEST(SvgMarkers, BasicShapesCarryMarkersAndAnglesTakeUnits) {
  const Case cases[] = {
      {"a circle is marked at its four quarter points",
       std::string(Square) + "<circle cx='50' cy='50' r='30' fill='none' marker-start='url(#s)' "
                             "marker-mid='url(#s)' marker-end='url(#s)'/>",
       {{80, 50, Blue}, {50, 80, Blue}, {20, 50, Blue}, {50, 20, Blue}, {71, 71, None}}},
      // Corners of radius 10: the ends of each corner's arc are marked,
      // the corner itself is not.
      {"a rounded rectangle is marked at the ends of its corners",
       std::string(Square) + "<rect x='20' y='20' width='60' height='60' rx='10' fill='none' "
                             "marker-start='url(#s)' marker-mid='url(#s)'/>",
       {{30, 20, Blue}, {70, 20, Blue}, {80, 30, Blue}, {80, 70, Blue}, {20, 30, Blue}, {21, 21, None}}},
      {"an angle in degrees without a unit", Bar("90") + "<path d='M50 50 h1' marker-start='url(#b)'/>",
       {{50, 57, Blue}, {57, 50, None}}},
      {"an angle in radians", Bar("3.14159rad") + "<path d='M50 50 h1' marker-start='url(#b)'/>",
       {{43, 50, Blue}, {57, 50, None}}},
      {"an angle in grads", Bar("100grad") + "<path d='M50 50 h1' marker-start='url(#b)'/>",
       {{50, 57, Blue}, {57, 50, None}}},
      {"an angle in turns", Bar("0.75turn") + "<path d='M50 50 h1' marker-start='url(#b)'/>",
       {{50, 43, Blue}, {50, 57, None}}},
      // Percentages of the 100 unit viewport: a 10 x 10 marker whose
      // reference point is its centre.
      {"marker size and reference point in percentages",
       "<marker id='p' markerWidth='10%' markerHeight='10%' refX='5%' refY='5%' markerUnits='userSpaceOnUse'>"
       "<rect width='10' height='10' fill='blue'/></marker><path d='M50 50 h1' marker-start='url(#p)'/>",
       {{46, 46, Blue}, {53, 53, Blue}, {57, 50, None}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(SvgMarkers, TheMarkerShorthandIsAPropertyNotAnAttribute) {
  const Case cases[] = {
      {"marker as an attribute marks nothing",
       std::string(Square) + "<path d='M20 50 H80' stroke='green' stroke-width='2' marker='url(#s)'/>",
       {{18, 48, None}, {82, 52, None}, {50, 50, Green}}},
      {"marker in a style attribute marks every vertex",
       std::string(Square) + "<path d='M20 50 H80' stroke='green' stroke-width='2' style='marker:url(#s)'/>",
       {{18, 48, Blue}, {82, 52, Blue}, {50, 50, Green}}},
      {"marker in a style sheet too",
       std::string(Square) + "<style>path{marker:url(#s)}</style><path d='M20 50 H80' stroke='green'/>",
       {{18, 48, Blue}, {82, 52, Blue}}},
      {"marker-start as an attribute still marks",
       std::string(Square) + "<path d='M20 50 H80' stroke='green' marker-start='url(#s)'/>",
       {{18, 48, Blue}, {82, 52, None}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(SvgMarkers, AnEllipseRadiusLeftOutIsTheOtherOne) {
  const Case cases[] = {
      {"ry left out", "<ellipse cx='50' cy='50' rx='30' fill='green'/>",
       {{50, 25, Green}, {50, 15, None}, {25, 50, Green}}},
      {"rx left out", "<ellipse cx='50' cy='50' ry='30' fill='green'/>",
       {{25, 50, Green}, {15, 50, None}, {50, 25, Green}}},
      {"ry negative", "<ellipse cx='50' cy='50' rx='30' ry='-10' fill='green'/>",
       {{50, 25, Green}, {50, 15, None}}},
      {"both negative", "<ellipse cx='50' cy='50' rx='-30' ry='-10' fill='green'/>", {{50, 50, None}}},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
