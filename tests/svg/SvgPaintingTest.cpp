// What a fill or stroke paints when its value is unusual: a url with a
// fallback colour after it (taken when the server is missing, has no stops
// or has no box to span), a radial gradient of radius 0, a gradient
// transform that flattens the plane, a stroke width in percent, miter
// limits below 1, caps of subpaths without length, lengths with trailing
// text, a picture sized zero, and the root's background colour.
// Checked by the colours at probed pixels, worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"

namespace {

const Argb Green{255, 0, 128, 0}, Blue{255, 0, 0, 255}, Red{255, 255, 0, 0}, None{0, 0, 0, 0};

const char* const RedToBlue =
    "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
    "</linearGradient>";

std::string Square(const std::string& fill, const std::string& more = "") {
  return "<rect x='10' y='10' width='80' height='80' fill='" + fill + "' " + more + "/>";
}

TEST(SvgPainting, ServersThatCannotPaintGiveWayToTheirFallback) {
  const ProbedCase cases[] = {
      {"a missing server and currentColor", Square("url(#nothing) currentColor", "color='green'"),
       {{50, 50, Green}}},
      {"a server without stops and a named colour", "<linearGradient id='e'/>" + Square("url(#e) green"),
       {{50, 50, Green}}},
      {"a missing server and none", Square("url(#nothing) none"), {{50, 50, None}}},
      {"a missing server without fallback", Square("url(#nothing)"), {{50, 50, None}}},
      {"an ICC colour after the fallback", Square("url(#nothing) #008000 icc-color(acme, 0.1, 0.2)"),
       {{50, 50, Green}}},
      {"a server that paints keeps its own colours", std::string(RedToBlue) + Square("url(#g) green"),
       {{11, 50, Red}, {89, 50, Blue}}},
      {"a gradient in box units on a line without height", std::string(RedToBlue) +
           "<line x1='10' y1='50' x2='90' y2='50' stroke='url(#g) green' stroke-width='10'/>",
       {{20, 50, Green}, {80, 50, Green}}},
      {"the same without a fallback draws nothing", std::string(RedToBlue) +
           "<line x1='10' y1='50' x2='90' y2='50' stroke='url(#g)' stroke-width='10'/>",
       {{20, 50, None}, {80, 50, None}}},
      {"a pattern without a size", "<pattern id='p'><rect width='5' height='5' fill='red'/></pattern>" +
           Square("url(#p) green"),
       {{50, 50, Green}}},
      {"a pattern without a size and no fallback",
       "<pattern id='p'><rect width='5' height='5' fill='red'/></pattern>" + Square("url(#p)"), {{50, 50, None}}},
      {"a pattern in box units on a line",
       "<pattern id='p' width='1' height='1'><rect width='5' height='5' fill='red'/></pattern>"
       "<line x1='10' y1='50' x2='90' y2='50' stroke='url(#p) green' stroke-width='10'/>",
       {{50, 50, Green}}},
      {"a gradient in user units on the same line",
       "<linearGradient id='u' gradientUnits='userSpaceOnUse' x1='10' x2='90'><stop offset='0' stop-color='red'/>"
       "<stop offset='1' stop-color='blue'/></linearGradient>"
       "<line x1='10' y1='50' x2='90' y2='50' stroke='url(#u) green' stroke-width='10'/>",
       {{11, 50, Red}, {89, 50, Blue}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, AMiterPastItsLimitIsABevel) {
  // A turn of about 11 degrees: its miter is ten times the half width, past
  // the default limit of 4, so the corner is cut at the vertex.
  const ProbedCase cases[] = {
      {"past the limit", "<path d='M10 40 L60 50 L10 60' fill='none' stroke='green' stroke-width='10'/>",
       {{55, 50, Green}, {66, 50, None}, {75, 50, None}}},
      {"within a raised limit the miter shows",
       "<path d='M10 40 L60 50 L10 60' fill='none' stroke='green' stroke-width='10' stroke-miterlimit='12'/>",
       {{66, 50, Green}, {75, 50, Green}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, OpacitiesAndOffsetsWithUnitsAreNotValid) {
  // A number or a percentage only: a value with a unit is left out (an
  // opacity keeps what it had, an offset is 0).
  const Argb Purple{255, 128, 0, 127};
  const ProbedCase cases[] = {
      {"opacity", Square("green", "opacity='0.1mm'"), {{50, 50, Green}}},
      {"fill-opacity", Square("green", "fill-opacity='0.5px'"), {{50, 50, Green}}},
      {"an opacity in percent", Square("green", "opacity='50%'"), {{50, 50, {129, 0, 128, 0}}}},
      {"a stop offset", "<linearGradient id='o'><stop offset='5mm' stop-color='red'/>"
                        "<stop offset='1' stop-color='blue'/></linearGradient>" + Square("url(#o)"),
       {{50, 50, Purple}}},
      {"a stop offset in percent", "<linearGradient id='o'><stop offset='0%' stop-color='red'/>"
                                   "<stop offset='100%' stop-color='blue'/></linearGradient>" + Square("url(#o)"),
       {{50, 50, Purple}}},
      {"stop-opacity", "<linearGradient id='o'><stop offset='0' stop-color='red' stop-opacity='0.5em'/>"
                       "<stop offset='1' stop-color='red'/></linearGradient>" + Square("url(#o)"),
       {{11, 50, Red}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, CurrentColorInAStandaloneFile) {
  // The colour property starts black and the color attribute sets it for
  // the element and what it holds.
  const ProbedCase cases[] = {
      {"black when nothing gives a colour", Square("currentColor"), {{50, 50, {255, 0, 0, 0}}}},
      {"from the element's own attribute", Square("currentColor", "color='green'"), {{50, 50, Green}}},
      {"from a group", "<g color='green'>" + Square("currentColor") + "</g>", {{50, 50, Green}}},
      {"a stroke too", "<g color='blue'>" + Square("none", "stroke='currentColor' stroke-width='4'") + "</g>",
       {{10, 50, Blue}, {50, 50, None}}},
      {"from a style property", "<g style='color:green'>" + Square("currentColor") + "</g>", {{50, 50, Green}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
  // From the root element, and a root's fill as icons give it.
  const std::pair<const char*, std::string> roots[] = {
      {"color='green'", Square("currentColor")},
      {"fill='currentColor' color='green'", "<rect x='10' y='10' width='80' height='80'/>"},
      {"fill='currentColor'", "<g color='green'><rect x='10' y='10' width='80' height='80'/></g>"},
  };
  for (const auto& [root, body] : roots) {
    PXMP p;
    ASSERT_TRUE(DrawDocument(
        p, std::string("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' ") + root + ">" + body + "</svg>",
        100, 100));
    ExpectProbes(p, {{50, 50, Green}}, root);
  }
}

TEST(SvgPainting, DegenerateGradients) {
  const ProbedCase cases[] = {
      {"a radial gradient of radius 0 paints its last stop",
       "<radialGradient id='r' r='0'><stop offset='0' stop-color='black'/>"
       "<stop offset='1' stop-color='green' stop-opacity='0.5'/></radialGradient>" +
           Square("url(#r)"),
       {{50, 50, {128, 0, 128, 0}}, {12, 12, {128, 0, 128, 0}}}},
      {"a flattening gradient transform is none",
       "<linearGradient id='f' gradientTransform='matrix(0 0 0 0 0 0)'><stop offset='0' stop-color='red'/>"
       "<stop offset='1' stop-color='blue'/></linearGradient>" +
           Square("url(#f)"),
       {{11, 50, Red}, {89, 50, Blue}}},
      {"so is a scale by zero on one axis",
       "<linearGradient id='f' gradientTransform='scale(1 0)'><stop offset='0' stop-color='red'/>"
       "<stop offset='1' stop-color='blue'/></linearGradient>" +
           Square("url(#f)"),
       {{11, 50, Red}, {89, 50, Blue}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, LengthsOfStrokesAndShapes) {
  // The 100 x 100 viewport's normalised diagonal is 100: 10% is 10 units.
  const ProbedCase cases[] = {
      {"a stroke width in percent of the diagonal",
       "<line x1='0' y1='50' x2='100' y2='50' stroke='green' stroke-width='10%'/>",
       {{50, 46, Green}, {50, 54, Green}, {50, 43, None}, {50, 57, None}}},
      {"a width with text after its unit is left out, so nothing is drawn",
       "<rect x='10' y='10' width='40mmx' height='80' fill='green'/>", {{20, 50, None}}},
      {"a height that is no number at all", "<rect x='10' y='10' width='80' height='x5' fill='green'/>",
       {{50, 50, None}}},
      {"spaces around a length are allowed", "<rect x=' 10 ' y='10' width='80px ' height='80' fill='green'/>",
       {{12, 50, Green}, {88, 50, Green}, {8, 50, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, SubpathsWithoutLengthShowTheirCaps) {
  const std::string dots = "d='M 30 50 L 30 50 M 70 50 Z M 50 20 L 60 20' fill='none' stroke='green' "
                           "stroke-width='20' ";
  const ProbedCase cases[] = {
      // A round cap is a disc of the stroke's width: in at 7 units from its
      // centre, out at 8 units along both axes (11.3 from it).
      {"round", "<path " + dots + "stroke-linecap='round'/>",
       {{30, 50, Green}, {37, 50, Green}, {38, 58, None}, {70, 50, Green}, {55, 20, Green}}},
      {"square", "<path " + dots + "stroke-linecap='square'/>",
       {{30, 50, Green}, {37, 57, Green}, {42, 50, None}, {70, 50, Green}}},
      {"butt shows nothing", "<path " + dots + "stroke-linecap='butt'/>",
       {{30, 50, None}, {70, 50, None}, {55, 20, Green}}},
      {"a lone move shows nothing", "<path d='M 30 50' stroke='green' stroke-width='20' stroke-linecap='round'/>",
       {{30, 50, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, DashesWithoutLengthShowTheirCaps) {
  // Dashes of 0 every 40 units along x from 10: caps at 10, 50 and 90; a
  // square cap is turned along the path (on the diagonal it is a diamond
  // reaching 7 units out along each axis, and not into the corners).
  auto line = [](const std::string& more) {
    return "<path d='M 10 50 L 90 50' fill='none' stroke='green' stroke-width='10' stroke-dasharray='0 40' " +
           more + "/>";
  };
  const ProbedCase cases[] = {
      {"square", line("stroke-linecap='square'"),
       {{10, 50, Green}, {50, 53, Green}, {90, 47, Green}, {30, 50, None}, {57, 50, None}}},
      {"round", line("stroke-linecap='round'"), {{50, 50, Green}, {52, 52, Green}, {30, 50, None}}},
      {"butt shows nothing", line("stroke-linecap='butt'"), {{10, 50, None}, {50, 50, None}}},
      {"turned along a diagonal",
       "<path d='M 20 20 L 80 80' fill='none' stroke='green' stroke-width='10' stroke-dasharray='0 100' "
       "stroke-linecap='square'/>",
       {{20, 25, Green}, {25, 20, Green}, {22, 22, Green}, {15, 15, None}}},
      {"and round a closed square",
       "<rect x='20' y='20' width='60' height='60' fill='none' stroke='green' stroke-width='10' "
       "stroke-dasharray='0 60' stroke-linecap='square'/>",
       {{20, 20, Green}, {80, 20, Green}, {80, 80, Green}, {20, 80, Green}, {50, 20, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgPainting, MiterLimitsBelowOneBevelAsOneDoes) {
  auto sharp = [](const std::string& limit) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><path d='M 10 30 L 60 50 L 10 70' "
           "fill='none' stroke='green' stroke-width='20' stroke-miterlimit='" +
           limit + "'/></svg>";
  };
  const std::string one = DrawnPixels(sharp("1"));
  for (const char* limit : {"-10", "0", "0.5", "20%"}) EXPECT_EQ(DrawnPixels(sharp(limit)), one) << limit;
  // And a limit high enough draws the miter that 1 bevels.
  EXPECT_NE(DrawnPixels(sharp("10")), one);
}

TEST(SvgPainting, PicturesSizedZeroOrLessDrawNothing) {
  for (const char* size : {"width='0' height='0'", "width='-50' height='-100'", "width='100' height='0'"}) {
    std::string text = std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + size +
                       "><rect x='20' y='20' width='60' height='60' fill='green'/></svg>";
    PXMP p;
    ASSERT_TRUE(DrawDocument(p, text, 100, 100)) << size;
    ExpectProbes(p, {{50, 50, None}}, size);
  }
  // A size left out still draws.
  PXMP p;
  ASSERT_TRUE(DrawDocument(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><rect x='20' y='20' "
                           "width='60' height='60' fill='green'/></svg>",
                           100, 100));
  ExpectProbes(p, {{50, 50, Green}}, "no size");
}

TEST(SvgPainting, TheRootsBackgroundColourFillsThePicture) {
  const Argb HalfBlue{128, 0, 0, 255};
  for (const char* root : {"style='background-color: #0000ff80'", "background-color='#0000ff80'"}) {
    PXMP p;
    ASSERT_TRUE(DrawDocument(p,
                             std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='-50 -50 100 100' ") + root +
                                 "><rect x='-20' y='-20' width='40' height='40' fill='green'/></svg>",
                             100, 100));
    ExpectProbes(p, {{1, 1, HalfBlue}, {98, 98, HalfBlue}, {50, 50, Green}}, root);
  }
  // On an element inside it says nothing.
  PXMP p;
  ASSERT_TRUE(DrawDocument(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><g "
                           "style='background-color: blue'><rect x='30' y='30' width='40' height='40' "
                           "fill='green'/></g></svg>",
                           100, 100));
  ExpectProbes(p, {{1, 1, None}, {50, 50, Green}}, "inner");
}

TEST(SvgPainting, AFillKeepsItsOutlineUnderATranslucentStroke) {
  // A green square 10..90 with a stroke 10 wide (5..15 at the left edge):
  // just outside the square only the stroke shows, at its own alpha; an
  // opaque stroke covers the edge whatever the fill does beneath it.
  const Argb HalfBlue{128, 0, 0, 255};
  const ProbedCase cases[] = {
      {"a stroke opacity of one half", Square("green", "stroke='blue' stroke-width='10' stroke-opacity='0.5'"),
       {{9, 50, HalfBlue}, {50, 9, HalfBlue}, {50, 50, Green}}},
      {"a stroke colour of half alpha", Square("green", "stroke='rgba(0,0,255,0.5)' stroke-width='10'"),
       {{9, 50, {127, 0, 0, 255}}, {50, 50, Green}}},
      {"a gradient stroke with a translucent stop",
       "<linearGradient id='t'><stop offset='0' stop-color='blue' stop-opacity='0.5'/>"
       "<stop offset='1' stop-color='blue' stop-opacity='0.5'/></linearGradient>" +
           Square("green", "stroke='url(#t)' stroke-width='10'"),
       {{9, 50, HalfBlue}, {50, 50, Green}}},
      {"an opaque stroke", Square("green", "stroke='blue' stroke-width='10'"), {{9, 50, Blue}, {11, 50, Blue}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

}  // namespace
