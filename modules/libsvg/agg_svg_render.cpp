// Rendering all figures of a builder onto a 32-bit pixmap.
#include "agg_svg_render.h"

namespace agg {
namespace svg {

void builder::render(PXMP& target, const trans_affine& mtx, unsigned opacity) {
  rendering_buffer rows;
  if (!attach_pixmap(rows, target, 32)) return;
  pixfmt_plain pf(rows);
  renderer_plain base(pf);
  // The clipping rasterizer keeps coordinates far outside the target from
  // overflowing its integer cells.
  rasterizer_clipping ras;
  ras.clip_box(0, 0, target.LayWidth(), target.LayHeight());
  scanline_u8 sl;
  render(ras, sl, base, mtx, opacity, target);
}

}  // namespace svg
}  // namespace agg
