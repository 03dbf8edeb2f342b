// The font engine text drawing asks for font files.
#pragma once

class FREE_TYPE;

namespace agg {
namespace svg {

// The program's font engine (held by the global data); null draws no text
// unless another finder is set (set_font_finder in agg_svg_builder.h).
void set_font_engine(FREE_TYPE* fonts);

}  // namespace svg
}  // namespace agg
