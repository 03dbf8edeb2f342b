// Pictures an SVG drawing reads itself (image elements naming a local file
// or a data address): raster pictures decoded once, SVG pictures drawn at
// the size they are shown at. Readings nest (a picture inside a picture),
// so each thread keeps how deep it is and what it is drawing: a document
// never shows itself, nesting stops at SVG_PICTURE_DEPTH and one outermost
// drawing reads at most SVG_PICTURE_BUDGET pictures.
#pragma once
#include "agg_svg_builder.h"
#include "core/Text.h"

enum : int {
  SVG_PICTURE_DEPTH = 4,
  SVG_PICTURE_BUDGET = 64,
  SVG_PICTURE_PIXELS = 4096 * 4096,  // an SVG picture is drawn at most this large, then scaled
  SVG_PICTURE_INFLATED = 16000000,   // bytes a compressed SVG picture (svgz) may inflate to (within a TEXT)
};

// A picture of a local file, or of bytes (a data address); null without memory.
agg::svg::linked_picture* make_svg_picture(const TEXT<char16_t>& path);
agg::svg::linked_picture* make_svg_picture(TEXT<unsigned char>& bytes);

// The bytes a data address holds (base64 or percent-escaped); false when the
// text is no data address or cannot be decoded.
bool decode_data_address(const char16_t* text, TEXT<unsigned char>& bytes);

// One drawing of an SVG document on this thread, for the time it lives; ok
// is false when the drawing is nested too deep or the document is already
// being drawn further out (path may be null: bytes).
class SVG_NESTING {
public:
  explicit SVG_NESTING(const char16_t* path);
  ~SVG_NESTING();
  SVG_NESTING(const SVG_NESTING&) = delete;
  SVG_NESTING& operator=(const SVG_NESTING&) = delete;
  bool ok;

private:
  bool pushed;
};
