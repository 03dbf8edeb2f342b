// Fuzzes the SVG reader and renderer: bytes read as a document, measured,
// and drawn at 64 x 64 turned by 30 degrees.
#include <cstdint>

#include "agg_svg_builder.h"
#include "svg/SvgEntryPoints.h"
#include "svg/SvgReader.h"

namespace {

// Text is drawn with one face whatever the family.
int FuzzFontFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  style = 0x1014;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  agg::svg::set_font_finder(FuzzFontFinder);
  AREA extents;
  find_svg_extents(nullptr, data, long(size), nullptr, nullptr, extents);
  PXMP p;
  if (p.Configure(64, 64, 32, -1, 0x80000000u)) {
    p.Clear();
    render_svg_image(nullptr, data, long(size), nullptr, 64, 64, 30, 0, nullptr, p);
  }
  return 0;
}
