// Small documents drawn by our entry point and by rsvg-convert (run as a
// program in the test) at the same size: both pictures over white agree
// within 8 per channel on nearly every pixel. Each row isolates one feature
// whose drawing once differed (path commands, strokes, paint servers, clips).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "imaging/ImageFile.h"
#include "svg/SvgEntryPoints.h"

namespace {

// Draws each small picture twice, once in a child process and once with render_svg_image, and
// measures how many pixels agree. Compare writes the document to a temporary folder, runs the
// other program, draws ours on an equal canvas and returns the share of close pixels; Expect turns
// that into a skip, a pass or a failure. Every test is a table of named rows held to 99 percent.
// These dimensions serve the wrapper, the command line, the drawing call and the percentage, while
// whole documents repeat 160 by 120 in their own text.
constexpr int W = 160, H = 120;

// Starts as not compared with share 0, so an early return means a skip before compared is set and
// a sure failure after it.
struct Agreement {
  bool compared = false;
  double share = 0;  // percent of pixels within 8 per channel
};

// Blends a channel that is not premultiplied over white, and adds 127 to round to the nearest
// value. Alpha 0 gives 255 whatever the channel holds; channel 100 at alpha 128 gives (12800 +
// 32385 + 127) / 255 = 177.
int OnWhite(int channel, int alpha) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; }

// body is the svg element's contents, or a whole document when whole.
Agreement Compare(const std::string& body, const std::string& name, bool whole = false) {
  Agreement out;
  TempFolder folder;
  // The name becomes a file name and, on the command line, part of a word in single quotes, so a
  // row's name must hold neither a slash nor a single quote.
  std::string svg = folder.Write(name + ".svg", whole ? body
                                                      : "<svg xmlns='http://www.w3.org/2000/svg' width='" +
                                                            std::to_string(W) + "' height='" + std::to_string(H) +
                                                            "'>" + body + "</svg>\n");
  std::string png = folder.path + "/" + name + ".png";
  std::string command = "rsvg-convert -w " + std::to_string(W) + " -h " + std::to_string(H) + " -o '" + png + "' '" +
                        svg + "' 2>/dev/null";
  // The shell also returns a nonzero status when the program is not installed, so a missing
  // program and a failed run both end as not compared.
  if (std::system(command.c_str()) != 0) return out;
  PXMP theirs, ours;
  std::u16string wide = Wide(png), source = Wide(svg);
  // A picture of another size is turned away here because the loop below reads both pictures at
  // the same W by H coordinates.
  if (!ReadPngFile(wide.c_str(), theirs, nullptr, 0, 0) || theirs.width != W || theirs.height != H) return out;
  // From here on a failure of ours is a difference, not a missing peer.
  out.compared = true;
  // Leaves share at 0 with compared set, so the row fails instead of being skipped.
  if (!MakeCanvas(ours, W, H)) return out;
  if (!render_svg_image(source.c_str(), nullptr, 0, nullptr, W, H, 0, 1, nullptr, ours)) return out;
  // Set this variable to an existing folder to keep the source and both pictures of each row for
  // looking at a difference; cp does not create the folder. It has no effect on the result.
  if (const char* keep = std::getenv("SVG_AGREEMENT_KEEP")) {
    std::system(("cp '" + png + "' '" + keep + "/" + name + "-rsvg.png'").c_str());
    std::system(("cp '" + svg + "' '" + keep + "/" + name + ".svg'").c_str());
    std::u16string mine = Wide(std::string(keep) + "/" + name + "-ours.png");
    WritePngFile(ours, mine.c_str(), 0, 0);
  }
  long close = 0;
  // Bytes per pixel: a depth of 32 gives 4 and a depth of 24 gives 3.
  int step = theirs.depth >> 3;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Argb a = PixelAt(ours, x, y);
      const uint8_t* b = theirs.Row(y) + step * x;
      // Four-byte pixels hold alpha first and then red, green and blue. Three-byte pixels have no
      // alpha and count as opaque.
      int alpha = step == 4 ? b[0] : 255;
      const uint8_t* rgb = step == 4 ? b + 1 : b;
      int mine[3] = {a.r, a.g, a.b};
      bool near = true;
      // Both sides are blended before they are compared, so colours under full transparency cannot
      // differ. One channel more than 8 apart is enough to reject the pixel, and the loop then
      // stops.
      for (int c = 0; c < 3 && near; ++c) near = std::abs(OnWhite(mine[c], a.a) - OnWhite(rgb[c], alpha)) <= 8;
      close += near;
    }
  // With 160 * 120 = 19200 pixels, a floor of 99 percent lets 192 of them differ, which leaves
  // room for edge pixels smoothed in another way.
  out.share = 100.0 * double(close) / double(W * H);
  return out;
}

struct Case {
  const char* name;
  const char* body;
};

// The name also labels the failure, next to the body, so a failing row can be drawn again by hand.
void Expect(const Case& c, double least, bool whole = false) {
  Agreement a = Compare(c.body, c.name, whole);
  // The skip returns from this function only, so the caller's loop goes on to its next row.
  if (!a.compared) GTEST_SKIP() << "rsvg-convert missing or failed";
  EXPECT_GE(a.share, least) << c.name << ": " << c.body;
}

}  // namespace

TEST(SvgAgreement, PathCommands) {
  // After z the current point is the start of the subpath: in the first row l-10 40 leads from
  // (20, 20) to (10, 60), not from (60, 50). In the second, m10 10 starts from (60, 20), and the
  // pairs after it are relative lines through (110, 30), (110, 70) and (70, 70). The two even-odd
  // rectangles run the same way round, so only the fill rule opens the hole, while the star keeps
  // its middle filled under the default rule.
  const Case cases[] = {
      {"relative-after-close",
       "<path d='M20 20 l40 0 l0 30 z l-10 40 l30 0 z' fill='#c03060'/>"},
      {"implicit-repeats",
       "<path d='M10 10 20 60 60 20 m10 10 40 0 0 40 -40 0 z' fill='none' stroke='#203080' stroke-width='3'/>"},
      {"arc-flags",
       "<path d='M30 60 A40 30 30 0 1 120 70 A30 30 0 1 0 60 100' fill='#30a050' fill-opacity='0.7'/>"},
      // Radii far too small for the ends grow until they join them.
      {"arc-radii-grown",
       "<g transform='scale(0.15625)'><path d='M100 100 A40 30 20 0 1 900 600 a4 3 0 1 1 -300 100 z' fill='#30a050' "
       "fill-opacity='0.7' stroke='#202020' stroke-width='12'/></g>"},
      {"curves",
       "<path d='M10 100 Q40 10 80 60 T150 60 C120 110 60 110 40 80 S10 20 10 100 Z' fill='#e0a020'/>"},
      {"even-odd",
       "<path d='M20 20 h120 v80 h-120 z M50 40 h60 v40 h-60 z' fill='#5050c0' fill-rule='evenodd'/>"},
      {"nonzero-crossed",
       "<path d='M20 100 L80 10 L140 100 L10 40 L150 40 Z' fill='#903090'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, Strokes) {
  // The second row names no join and so gets the default miter with a limit of 4. Its top corner
  // has a miter ratio of about 2.2, so the point must stay sharp. In the closed row the Z must
  // make a join at the first corner, not two line ends.
  const Case cases[] = {
      {"round-join",
       "<path d='M20 100 L60 20 L100 100 L140 30' fill='none' stroke='#a03030' stroke-width='9' stroke-linejoin='round'/>"},
      {"miter-join",
       "<path d='M20 100 L60 20 L100 100 L140 30' fill='none' stroke='#3030a0' stroke-width='9'/>"},
      {"closed-stroke",
       "<path d='M30 30 L130 30 L80 100 Z' fill='#ffe080' stroke='#306030' stroke-width='6'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, Gradients) {
  // Percentages are taken of the figure's box: the placed centre is (10 + 0.3 * 140, 10 + 0.6 *
  // 100) = (52, 70), with radii 56 and 40. In user space the circle stays round and ends at x =
  // 110, and the last colour fills the rest of the rectangle up to 150. The diagonal row also runs
  // the opacity from 1 to 0.6, so the white below shows through.
  const Case cases[] = {
      // Without centre and radius a radial gradient fills the middle of the
      // box, stretched with it into an ellipse.
      {"radial-defaults",
       "<defs><radialGradient id='g'><stop offset='0' stop-color='#00ff00'/><stop offset='1' stop-color='#ff00ff'/>"
       "</radialGradient></defs><rect x='10' y='10' width='140' height='100' fill='url(#g)'/>"},
      {"radial-placed",
       "<defs><radialGradient id='g' cx='30%' cy='60%' r='40%'><stop offset='0' stop-color='#ffff00'/>"
       "<stop offset='1' stop-color='#0000ff'/></radialGradient></defs><rect x='10' y='10' width='140' height='100' fill='url(#g)'/>"},
      {"radial-user-space",
       "<defs><radialGradient id='g' gradientUnits='userSpaceOnUse' cx='60' cy='50' r='50'><stop offset='0' "
       "stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/></radialGradient></defs>"
       "<rect x='10' y='10' width='140' height='100' fill='url(#g)'/>"},
      {"linear-diagonal",
       "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='#ff0000'/>"
       "<stop offset='1' stop-color='#0000ff' stop-opacity='0.6'/></linearGradient></defs>"
       "<rect x='10' y='10' width='140' height='100' fill='url(#g)'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, Patterns) {
  // In the first row tiles begin at multiples of 20, so the figure at x = 13 starts in the gap
  // after a 10 wide square and the next square begins at 20. In the second they begin at 5, 21, 37
  // across and 3, 15, 27 down, whatever the figure's own corner is.
  const Case cases[] = {
      // Tiles line up with the user space's origin, not the figure's box.
      {"pattern-user-space",
       "<defs><pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse'><rect width='10' height='10' "
       "fill='#075a2a'/><rect x='12' y='12' width='6' height='6' fill='#c01020'/></pattern></defs>"
       "<rect x='13' y='7' width='90' height='70' fill='url(#p)'/><rect x='100' y='60' width='50' height='50' "
       "fill='url(#p)'/>"},
      {"pattern-placed",
       "<defs><pattern id='p' x='5' y='3' width='16' height='12' patternUnits='userSpaceOnUse'><rect width='8' "
       "height='6' fill='#2040c0'/></pattern></defs><rect x='10' y='10' width='140' height='100' fill='url(#p)'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, Colours) {
  // Short hex digits are doubled, alpha included: #c038 is cc, 00, 33 with alpha 88, about 0.53.
  // Names are matched without regard to case, as LightGrey shows.
  const Case cases[] = {
      {"grey-names",
       "<rect width='50' height='120' fill='grey'/><rect x='50' width='50' height='120' fill='darkslategrey'/>"
       "<rect x='100' width='60' height='120' fill='LightGrey'/>"},
      {"hex-with-alpha",
       "<rect width='80' height='120' fill='#c038'/><rect x='80' width='80' height='120' fill='#2060c0a0'/>"},
      // A colour no rule accepts is ignored: the inherited fill stays.
      {"unreadable-colours",
       "<g fill='#2060c0' stroke='#c03060' stroke-width='6'><rect x='10' y='10' width='60' height='40' fill='#12345'/>"
       "<rect x='90' y='10' width='60' height='40' fill='greyish'/><rect x='10' y='70' width='60' height='40' "
       "stroke='#1234567'/></g>"},
      // currentColor follows the color property of the element and its
      // ancestors, wherever it is given.
      {"current-color",
       "<g color='#c03060'><rect x='10' y='10' width='60' height='40' fill='currentColor'/>"
       "<rect x='90' y='10' width='60' height='40' fill='currentColor' color='#30a050'/>"
       "<g fill='currentColor' color='#2060c0'><rect x='10' y='70' width='60' height='40' stroke='currentColor' "
       "stroke-width='6' color='#e0a020'/></g></g><rect x='90' y='70' width='60' height='40' style='color: #6020a0' "
       "fill='currentColor'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, DisplayAndVisibility) {
  // The two properties differ for children: display='none' on a group removes a child that asks
  // for inline, while a child of a hidden group can show itself again. Of the three uses in the
  // last row only the first is drawn.
  const Case cases[] = {
      {"display-none",
       "<rect x='10' y='10' width='60' height='40' fill='#c03060' display='none'/>"
       "<g display='none'><rect x='90' y='10' width='60' height='40' fill='#30a050' display='inline'/></g>"
       "<rect x='10' y='70' width='60' height='40' fill='#2060c0' style='display: none'/>"
       "<rect x='90' y='70' width='60' height='40' fill='#e0a020'/>"},
      // A hidden group's child may be visible again.
      {"visibility",
       "<g visibility='hidden'><rect x='10' y='10' width='60' height='40' fill='#c03060'/>"
       "<rect x='90' y='10' width='60' height='40' fill='#30a050' visibility='visible'/></g>"
       "<rect x='10' y='70' width='60' height='40' fill='#2060c0' style='visibility: hidden'/>"
       "<rect x='90' y='70' width='60' height='40' fill='#e0a020' stroke='#000' visibility='collapse'/>"},
      // A definition inside an undisplayed group still serves its references;
      // an undisplayed child of a clip path clips nothing.
      {"undisplayed-definitions",
       "<g display='none'><linearGradient id='g'><stop offset='0' stop-color='#ff0000'/><stop offset='1' "
       "stop-color='#0000ff'/></linearGradient><clipPath id='c'><rect x='10' y='10' width='70' height='100'/>"
       "<rect x='80' y='10' width='70' height='100' display='none'/></clipPath></g>"
       "<rect x='0' y='0' width='160' height='120' fill='url(#g)' clip-path='url(#c)'/>"},
      {"undisplayed-use",
       "<defs><rect id='r' width='60' height='40' fill='#c03060'/></defs><use href='#r' x='10' y='10'/>"
       "<use href='#r' x='90' y='10' display='none'/><use href='#r' x='10' y='70' visibility='hidden'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

// Whole documents: namespace prefixes and declared encodings.
TEST(SvgAgreement, PrefixesAndEncodings) {
  // Elements count by their namespace and not by their prefix. The rectangles in urn:elsewhere
  // name no fill, so drawing one by mistake would show in black or an inherited colour over 60 *
  // 40 = 2400 pixels, 12.5 percent of the picture and far past the allowed 1 percent.
  const Case cases[] = {
      {"svg-prefix",
       "<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='160' height='120'><svg:g fill='#2060c0'>"
       "<svg:rect x='10' y='10' width='60' height='40'/><svg:circle cx='110' cy='80' r='30' fill='#c03060'/>"
       "</svg:g><x:rect xmlns:x='urn:elsewhere' x='90' y='10' width='60' height='40'/></svg:svg>"},
      {"prefix-inside-plain",
       "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='120'><g xmlns:s='http://www.w3.org/2000/svg'>"
       "<s:rect x='10' y='10' width='60' height='40' fill='#30a050'/></g><g xmlns:s='urn:elsewhere'><s:rect "
       "x='90' y='70' width='60' height='40'/></g></svg>"},
      // Windows-1251: the Cyrillic id must read the same in both places.
      {"windows-1251",
       "<?xml version='1.0' encoding='windows-1251'?><svg xmlns='http://www.w3.org/2000/svg' "
       "xmlns:xlink='http://www.w3.org/1999/xlink' width='160' height='120'><title>\xcf\xf0\xe8\xe2\xe5\xf2"
       "</title><defs><rect id='\xea\xe2' width='60' height='40' fill='#e0a020'/></defs>"
       "<use xlink:href='#\xea\xe2' x='10' y='10'/><use xlink:href='#\xea\xe2' x='90' y='70'/></svg>"},
  };
  // These rows bring their own root element, and an XML declaration must be the first thing in the
  // file, so they are written without the wrapper.
  for (const Case& c : cases) Expect(c, 99, true);
}

// Marker contents are drawn at the vertices that name them, never where
// the marker element stands.
TEST(SvgAgreement, Markers) {
  // Without markerUnits the size is multiplied by the stroke width: the oriented marker is 5 * 3 =
  // 15 units wide, and its view box of 10 makes one content unit 1.5. The group row relies on the
  // line inheriting the marker properties. In the row with the clipped view box the circle needs
  // 16 units of height where the box has 10, so it is cut above and below.
  const Case cases[] = {
      {"marker-vertices",
       "<defs><marker id='m' markerWidth='8' markerHeight='8' refX='4' refY='4' markerUnits='userSpaceOnUse'>"
       "<rect width='8' height='8' fill='#c03060'/></marker></defs>"
       "<polyline points='20,20 80,100 140,30' fill='none' stroke='#203080' stroke-width='2' "
       "marker-start='url(#m)' marker-mid='url(#m)' marker-end='url(#m)'/>"},
      // Turned along the path, scaled by the stroke width, a view box fitted in.
      {"marker-oriented",
       "<marker id='a' viewBox='0 0 10 10' markerWidth='5' markerHeight='5' refX='5' refY='5' orient='auto'>"
       "<path d='M0 0 L10 5 L0 10 z' fill='#30a050'/></marker>"
       "<path d='M20 100 L70 20 C100 20 120 60 140 100' fill='none' stroke='#202020' stroke-width='3' "
       "style='marker-end: url(#a); marker-start: url(#a)'/>"},
      {"marker-on-line-and-group",
       "<marker id='d' refX='2' refY='2' markerWidth='4' markerHeight='4' orient='45'>"
       "<rect width='4' height='4' fill='#e0a020'/></marker>"
       "<g marker-start='url(#d)' marker-end='url(#d)' stroke='#000' stroke-width='4'><line x1='20' y1='60' x2='140' "
       "y2='60'/></g>"},
      // Contents past the viewport are cut at it, turned with the marker;
      // overflow='visible' lets them out.
      {"marker-clipped",
       "<marker id='c' refX='5' refY='5' markerWidth='10' markerHeight='10' markerUnits='userSpaceOnUse' "
       "orient='auto'><rect x='-20' y='-20' width='50' height='50' fill='#2040c0'/></marker>"
       "<path d='M20 20 L80 50 L140 20' fill='none' stroke='#000' marker-start='url(#c)' marker-mid='url(#c)' "
       "marker-end='url(#c)'/>"},
      {"marker-clipped-view-box",
       "<marker id='c' refX='0' refY='0' markerWidth='12' markerHeight='6' viewBox='-5 -5 10 10'>"
       "<circle r='8' fill='#c02060'/></marker>"
       "<path d='M30 60 L130 60' stroke='#000' stroke-width='2' marker-end='url(#c)' marker-start='url(#c)'/>"},
      {"marker-overflowing",
       "<marker id='c' refX='5' refY='5' markerWidth='10' markerHeight='10' markerUnits='userSpaceOnUse' "
       "overflow='visible'><rect x='-10' y='-10' width='30' height='30' fill='#20a040'/></marker>"
       "<path d='M40 40 L120 80' stroke='#000' marker-start='url(#c)' marker-end='url(#c)'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}

TEST(SvgAgreement, Masks) {
  // By luminance the black rectangle of the alpha row would hide everything; by alpha it lets half
  // through, and the red circle over it lets all through. The scaled region of 30 to 130 by 20 to
  // 80 lands on 24 to 104 by 16 to 64. In box units, x = 0.25 and width 0.5 of a box 120 wide at
  // 20 keep the columns from 50 to 110.
  const Case cases[] = {
      // The content's luminance from a gradient and a stroke, not its fill colour alone.
      {"mask-gradient",
       "<defs><linearGradient id='g'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
       "</linearGradient><mask id='m'><rect width='160' height='120' fill='url(#g)'/>"
       "<circle cx='80' cy='60' r='30' fill='none' stroke='#808080' stroke-width='10'/></mask></defs>"
       "<rect width='160' height='120' fill='#2040c0' mask='url(#m)'/>"},
      {"mask-alpha",
       "<defs><mask id='m' style='mask-type:alpha'><rect x='20' y='20' width='120' height='80' fill='black' "
       "fill-opacity='0.5'/><circle cx='80' cy='60' r='20' fill='#ff0000'/></mask></defs>"
       "<rect width='160' height='120' fill='#c02020' mask='url(#m)'/>"},
      // A region in user space follows the picture's scale and the masked figure's box.
      {"mask-region",
       "<g transform='scale(0.8)'><defs><mask id='m' maskUnits='userSpaceOnUse' x='30' y='20' width='100' height='60'>"
       "<rect width='200' height='150' fill='white'/></mask></defs>"
       "<rect width='200' height='150' fill='#20a040' mask='url(#m)'/></g>"},
      {"mask-bbox-region",
       "<defs><mask id='m' x='0.25' y='0' width='0.5' height='1'><rect width='160' height='120' fill='white'/></mask>"
       "</defs><rect x='20' y='10' width='120' height='100' fill='#a040a0' mask='url(#m)'/>"},
  };
  for (const Case& c : cases) Expect(c, 99);
}
