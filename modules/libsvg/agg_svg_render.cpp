// Rendering all figures of a builder onto a 32-bit pixmap.
#include "agg_svg_render.h"

namespace agg {
namespace svg {

void builder::render(PXMP& target, const trans_affine& mtx, unsigned opacity) {
  render_onto(target, 0, m_figures.size(), false, trans_affine(), mtx, opacity, true);
}

bool builder::render_onto(PXMP& target, unsigned from, unsigned to, bool definitions, const trans_affine& box,
                          const trans_affine& mtx, unsigned opacity, bool whole) {
  rendering_buffer rows;
  if (!attach_pixmap(rows, target, 32)) return false;
  pixfmt_plain pf(rows);
  renderer_plain base(pf);
  // The clipping rasterizer keeps coordinates far outside the target from
  // overflowing its integer cells.
  rasterizer_clipping ras;
  ras.clip_box(0, 0, target.LayWidth(), target.LayHeight());
  scanline_u8 sl;
  if (whole)
    render(ras, sl, base, mtx, opacity, target);
  else
    render_figures(ras, sl, base, from, to, definitions, box, mtx, opacity, target);
  return true;
}

}  // namespace svg
}  // namespace agg
