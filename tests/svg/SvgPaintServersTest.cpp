// Gradients and patterns of SVG documents that build on others through
// href: which attributes, stops and contents they take, along chains, and
// that loops and references to other elements end. Checked by the colours
// drawn, worked out by hand for each case.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "svg/SvgEntryPoints.h"

namespace {

constexpr int Width = 100, Height = 20;

std::string Doc(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
         "height='20'>" +
         body + "</svg>";
}

bool Draw(PXMP& p, const std::string& text) {
  return MakeCanvas(p, Width, Height) &&
         render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), nullptr,
                          Width, Height, 0, 1, nullptr, p);
}

// Expected colour at a point, each channel within 5 (the colour table has
// 256 steps, its last a step short of the last stop).
struct Probe {
  int x;
  Argb colour;
};

void Check(const std::string& body, const std::vector<Probe>& probes) {
  PXMP p;
  ASSERT_TRUE(Draw(p, Doc(body))) << body;
  for (const Probe& probe : probes) {
    Argb got = PixelAt(p, probe.x, 10);
    const Argb& want = probe.colour;
    EXPECT_TRUE(std::abs(got.a - want.a) <= 5 && (want.a == 0 || (std::abs(got.r - want.r) <= 5 &&
                                                                  std::abs(got.g - want.g) <= 5 &&
                                                                  std::abs(got.b - want.b) <= 5)))
        << body << "\nat x " << probe.x << ": " << got.a << " " << got.r << " " << got.g << " " << got.b;
  }
}

const Argb Red{255, 255, 0, 0}, Blue{255, 0, 0, 255}, Green{255, 0, 128, 0}, None{0, 0, 0, 0};

// A rect over the whole picture filled with the server named.
std::string Filled(const std::string& id) {
  return "<rect width='100' height='20' fill='url(#" + id + ")'/>";
}

const char* const RedToBlue = "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>";

TEST(SvgPaintServers, GradientsTakeWhatTheyLackThroughHref) {
  struct Case {
    std::string body;
    std::vector<Probe> probes;
  } cases[] = {
      // Stops from the gradient linked to; the geometry is the gradient's own
      // (the left half: pad beyond 50).
      {"<linearGradient id='a'>" + std::string(RedToBlue) +
           "</linearGradient><linearGradient id='b' href='#a' gradientUnits='userSpaceOnUse' x2='50'/>" +
           Filled("b"),
       {{0, Red}, {25, {255, 126, 0, 129}}, {75, Blue}}},
      // Units and coordinates from the one linked to, stops of its own.
      {"<linearGradient id='a' gradientUnits='userSpaceOnUse' x1='50' x2='90'><stop stop-color='green'/>"
       "</linearGradient><linearGradient id='b' xlink:href='#a'>" +
           std::string(RedToBlue) + "</linearGradient>" + Filled("b"),
       {{25, Red}, {70, {255, 125, 0, 130}}, {95, Blue}}},
      // Along a chain, in any document order: the stops of the last.
      {Filled("c") + "<linearGradient id='c' href='#b'/><linearGradient id='b' href='#a' x1='0.9' x2='0.1'/>" +
           "<linearGradient id='a' x2='0.5'>" + RedToBlue + "</linearGradient>",
       {{5, Blue}, {95, Red}}},
      // A radial gradient takes stops and units from a linear one, not its geometry.
      {"<linearGradient id='a' x1='0.9' x2='1'><stop offset='0.5' stop-color='red'/><stop offset='1' "
       "stop-color='blue'/></linearGradient><radialGradient id='b' href='#a' r='0.4'/>" +
           Filled("b"),
       {{50, Red}, {5, Blue}, {95, Blue}}},
      // href wins over xlink:href in either order.
      {"<linearGradient id='r'><stop stop-color='red'/></linearGradient><linearGradient id='g'><stop "
       "stop-color='green'/></linearGradient><linearGradient id='a' href='#g' xlink:href='#r'/>" +
           Filled("a"),
       {{50, Green}}},
      {"<linearGradient id='r'><stop stop-color='red'/></linearGradient><linearGradient id='g'><stop "
       "stop-color='green'/></linearGradient><linearGradient id='a' xlink:href='#r' href='#g'/>" +
           Filled("a"),
       {{50, Green}}},
      // A loop ends: each gradient keeps its own stops; without any, nothing is painted.
      {"<linearGradient id='a' href='#b'>" + std::string(RedToBlue) +
           "</linearGradient><linearGradient id='b' href='#a'/>" + Filled("b"),
       {{0, Red}, {99, Blue}}},
      {"<linearGradient id='a' href='#b'/><linearGradient id='b' href='#c'/><linearGradient id='c' href='#a'/>" +
           Filled("b"),
       {{50, None}}},
      {"<linearGradient id='a' href='#a'>" + std::string(RedToBlue) + "</linearGradient>" + Filled("a"),
       {{0, Red}, {99, Blue}}},
      // A link to another kind of element, or to none, is not followed.
      {"<rect id='r' width='1' height='1' fill='green'/><linearGradient id='a' href='#r'>" + std::string(RedToBlue) +
           "</linearGradient>" + Filled("a"),
       {{0, Red}, {99, Blue}}},
      {"<linearGradient id='a' href='#missing'>" + std::string(RedToBlue) + "</linearGradient>" + Filled("a"),
       {{0, Red}, {99, Blue}}},
  };
  for (const Case& c : cases) Check(c.body, c.probes);
}

TEST(SvgPaintServers, CloseLastStopsKeepTheRampOpaque) {
  // Stops at 0, 0.9 and 1: the last tenth runs grey to white, opaque to
  // the last pixel.
  PXMP p;
  ASSERT_TRUE(DrawDocument(p,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='10'>"
                           "<linearGradient id='l'><stop offset='0' stop-color='black'/>"
                           "<stop offset='0.9' stop-color='gray'/><stop offset='1' stop-color='white'/>"
                           "</linearGradient><rect width='100' height='10' fill='url(#l)'/></svg>",
                           100, 10));
  for (int x : {0, 50, 89, 90, 95, 99}) EXPECT_EQ(PixelAt(p, x, 5).a, 255) << x;
  Argb last = PixelAt(p, 99, 5);
  EXPECT_GE(last.r, 235);
  Argb gray = PixelAt(p, 89, 5);
  EXPECT_NEAR(gray.r, 128, 8);
}

TEST(SvgPaintServers, StopOffsetsNeverGoBack) {
  struct Case {
    std::string stops;
    std::vector<Probe> probes;
  } cases[] = {
      // A smaller offset stands at the last one: a hard edge at 0.5.
      {"<stop offset='0' stop-color='red'/><stop offset='0.5' stop-color='red'/>"
       "<stop offset='0.1' stop-color='blue'/>",
       {{25, Red}, {48, Red}, {52, Blue}, {99, Blue}}},
      // A missing offset is 0, so at the last one too.
      {"<stop offset='0.5' stop-color='red'/><stop stop-color='blue'/><stop offset='1' stop-color='green'/>",
       {{25, Red}, {48, Red}, {50, Blue}}},
      // Of several at one offset, the first ends the ramp before and the last
      // starts the one after.
      {"<stop offset='0' stop-color='blue'/><stop offset='0.5' stop-color='blue'/><stop offset='0.5' "
       "stop-color='green'/><stop offset='0.5' stop-color='red'/><stop offset='1' stop-color='red'/>",
       {{48, Blue}, {52, Red}}},
  };
  for (const Case& c : cases)
    Check("<linearGradient id='a'>" + c.stops + "</linearGradient>" + Filled("a"), c.probes);
}

TEST(SvgPaintServers, StopColourInheritComesFromTheGradientItself) {
  const char* cases[][2] = {
      {"<linearGradient id='a' stop-color='blue'><stop stop-color='inherit'/></linearGradient>", "blue"},
      // Not through the gradient linked to: black, the initial colour.
      {"<linearGradient id='b' stop-color='blue'/><linearGradient id='a' href='#b'><stop "
       "stop-color='inherit'/></linearGradient>",
       "black"},
  };
  for (const auto& c : cases) {
    Argb want = std::string(c[1]) == "blue" ? Blue : Argb{255, 0, 0, 0};
    Check(std::string(c[0]) + Filled("a"), {{50, want}});
  }
}

TEST(SvgPaintServers, PatternsTakeWhatTheyLackThroughHref) {
  // Tiles of 20 with a red square of 10 in the corner: red at x 5, clear at x 15.
  const std::string square = "<rect width='10' height='20' fill='red'/>";
  struct Case {
    std::string defs;
    std::vector<Probe> probes;
  } cases[] = {
      // Contents from the pattern linked to, the tile its own.
      {"<pattern id='a' patternUnits='userSpaceOnUse' width='50' height='20'>" + square +
           "</pattern><pattern id='p' href='#a' width='20'/>",
       {{5, Red}, {15, None}, {25, Red}, {45, Red}}},
      // The tile from the pattern linked to, contents its own.
      {"<pattern id='a' patternUnits='userSpaceOnUse' width='20' height='20'/><pattern id='p' xlink:href='#a'>" +
           square + "</pattern>",
       {{5, Red}, {15, None}, {25, Red}}},
      // Along a chain and past a loop.
      {"<pattern id='p' href='#b'/><pattern id='b' href='#a'/><pattern id='a' href='#p' patternUnits='userSpaceOnUse' "
       "width='20' height='20'>" +
           square + "</pattern>",
       {{5, Red}, {15, None}, {65, Red}}},
  };
  for (const Case& c : cases) Check("<defs>" + c.defs + "</defs>" + Filled("p"), c.probes);
}

TEST(SvgPaintServers, PatternsPaintingEachOtherLoseThePaintThatClosesTheCycle) {
  // Tiles of 20: a holds a red stripe at 0..5 over a fill of b; b a blue
  // stripe at 10..15 over a fill of a. The server drawn first keeps the
  // other's tile inside its own; in the other the paint that leads back is
  // dropped, there and ever after.
  const std::string a = "<pattern id='a' patternUnits='userSpaceOnUse' width='20' height='20'>"
                        "<rect width='20' height='20' fill='url(#b)'/><rect width='5' height='20' fill='red'/>"
                        "</pattern>";
  const std::string b = "<pattern id='b' patternUnits='userSpaceOnUse' width='20' height='20'>"
                        "<rect width='20' height='20' fill='url(#a)'/>"
                        "<rect x='10' width='5' height='20' fill='blue'/></pattern>";
  auto half = [](int x, const char* id) {
    return "<rect x='" + std::to_string(x) + "' width='40' height='20' fill='url(#" + id + ")'/>";
  };
  struct Case {
    std::string body;
    std::vector<Probe> probes;
  } cases[] = {
      {a + b + half(0, "a") + half(60, "b"),
       {{2, Red}, {12, Blue}, {17, None}, {22, Red}, {62, None}, {72, Blue}, {77, None}}},
      {a + b + half(0, "b") + half(60, "a"),
       {{2, Red}, {12, Blue}, {17, None}, {62, Red}, {72, None}, {77, None}}},
      // A figure filled with its own pattern is drawn without that fill.
      {"<pattern id='s' patternUnits='userSpaceOnUse' width='20' height='20'>"
       "<rect width='20' height='20' fill='url(#s)' stroke='none'/><rect width='5' height='20' fill='red'/>"
       "</pattern>" + Filled("s"),
       {{2, Red}, {12, None}, {22, Red}}},
  };
  for (const Case& c : cases) Check(c.body, c.probes);
}

TEST(SvgPaintServers, GradientTransformsOfBoxUnitsWorkInTheBoxsUnits) {
  // On the right half of the picture (x 50..100), a red-to-blue gradient
  // in the box's units: its transform moves and scales in fractions of the
  // box, about the box's corner.
  const std::string right = "<rect x='50' width='50' height='20' fill='url(#g)'/>";
  struct Case {
    std::string gradient;
    std::vector<Probe> probes;
  } cases[] = {
      // Half the box wide: red to blue over 50..75, blue beyond.
      {"<linearGradient id='g' gradientTransform='scale(0.5 1)'>" + std::string(RedToBlue) + "</linearGradient>",
       {{50, {255, 250, 0, 5}}, {60, {255, 153, 0, 102}}, {80, Blue}, {99, Blue}}},
      // A circle whose centre moves half a box to the left: red at the box's
      // left edge, blue from half a box away.
      {"<radialGradient id='g' gradientTransform='translate(-0.5 0)'>" + std::string(RedToBlue) +
           "</radialGradient>",
       {{50, {255, 242, 0, 13}}, {62, {255, 132, 0, 123}}, {77, Blue}}},
  };
  for (const Case& c : cases) Check(c.gradient + right, c.probes);
}

}  // namespace
