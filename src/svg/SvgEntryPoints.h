// SVG as an image format: reading a document from an element tree, bytes or
// a file, its intrinsic size, and drawing it into a pixmap at a size and
// rotation. Each call has a reader and builder of its own; nothing is
// cached and no process-wide state (the locale included) is touched.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

class HTML_ELMT;
class PAGE;
struct SPWN;

namespace agg {
namespace svg {
class parser;
}
}  // namespace agg

// The "no value" of an extent record position.
constexpr int SVG_NO_VALUE = -2147483647 - 1;

// Parses from the element, else the bytes (data and size given), else the
// file; the reader's result.
bool parse_svg_source(agg::svg::parser& reader, const char16_t* path, const unsigned char* data, long size,
                      HTML_ELMT* element, unsigned flags);
// Width, height (SVG_NO_VALUE when absent, minus the percentage for a
// percentage), and the ratio pair (view box size x 100, or the size again;
// zeros when only one side has a length and there is no view box). False
// with four zeros when the document cannot be read or gives no size.
bool find_svg_extents(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, PAGE* page,
                      AREA& extents);
// Draws the picture fitted into width x height, turned by rotation degrees
// about its centre onto the pixmap (32 bits, alpha red green blue, plain);
// gamma 0 means 1. False, the pixmap untouched, when it cannot be read; a
// document refused for the work it would take also tells why
// (LayImageReadFailure). A cancelled worker stops the drawing between
// figures: false, the pixmap left as far as it got.
bool render_svg_image(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, int width,
                      int height, double rotation, double gamma, PAGE* page, PXMP& target, SPWN* worker = nullptr);
// Gives the image readers their SVG entry points.
void RegisterSvgImages();
