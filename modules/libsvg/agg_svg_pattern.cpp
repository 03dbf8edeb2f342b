#include "agg_svg_pattern.h"

#include <algorithm>
#include <cmath>

#include "agg_svg_render.h"

namespace agg {
namespace svg {

pattern::pattern()
    : id(0), xlink(0), image(nullptr), has_image(false), global(false), repeat(0), tile_units(0), left(0),
      top(0), width(0), height(0), cached_x(0), cached_y(0), cached_width(0), cached_height(0),
      view_x(0), view_y(0), view_width(0), view_height(0), view_fit(1), view_align(image_align_middle),
      viewport_width(0), viewport_height(0), owner(nullptr), from(0), to(0), drawing(false) {}

pattern& pattern::operator=(const pattern& o) {
  if (this == &o) return *this;
  id = o.id;
  xlink = o.xlink;
  image = o.image;
  has_image = o.has_image;
  global = o.global;
  repeat = o.repeat;
  tile_units = o.tile_units;
  left = o.left;
  top = o.top;
  width = o.width;
  height = o.height;
  cached_x = o.cached_x;
  cached_y = o.cached_y;
  cached_width = o.cached_width;
  cached_height = o.cached_height;
  cached_transform = o.cached_transform;
  view_x = o.view_x;
  view_y = o.view_y;
  view_width = o.view_width;
  view_height = o.view_height;
  view_fit = o.view_fit;
  view_align = o.view_align;
  tile_matrix = o.tile_matrix;
  viewport_width = o.viewport_width;
  viewport_height = o.viewport_height;
  transform = o.transform;
  owner = o.owner;
  from = o.from;
  to = o.to;
  drawing = false;
  if (o.tile.IsValid()) tile.Replicate(o.tile);
  else tile.Erase();
  return *this;
}

bool pattern::view_matrix(double tile_width, double tile_height, trans_affine& out) const {
  if (!(view_width > 0 && view_height > 0)) return false;
  double sx = tile_width / view_width, sy = tile_height / view_height;
  double dx = 0, dy = 0;
  if (view_fit != 0) {
    sx = sy = view_fit == 2 ? std::max(sx, sy) : std::min(sx, sy);
    // The slack split by the alignment: none, half or all before the box.
    dx = (tile_width - view_width * sx) * (view_align & 3) / 2;
    dy = (tile_height - view_height * sy) * (view_align >> image_align_y_shift & 3) / 2;
  }
  out = trans_affine_translation(-view_x, -view_y);
  out *= trans_affine_scaling(sx, sy);
  out *= trans_affine_translation(dx, dy);
  return true;
}

bool pattern::leads_back(unsigned kind, uint64_t paint) const {
  if (kind < paint_server || owner->find_gradient(paint)) return false;
  const pattern* p = owner->find_pattern(paint);
  return p && p->drawing;
}

PXMP* pattern::realize(double x, double y, double w, double h, const trans_affine& mtx) {
  if (tile.IsValid() && cached_x == x && cached_y == y && cached_width == w && cached_height == h &&
      same_transform(cached_transform, mtx))
    return &tile;
  if (!owner || tile_units == 0 || drawing) return nullptr;
  // The tile in user space: its origin and size, in user units or as
  // fractions of the figure box.
  double tx = left, ty = top, tw = width, th = height;
  if (tile_units == 1) {
    tx = x + left * w;
    ty = y + top * h;
    tw *= w;
    th *= h;
  }
  trans_affine place = transform;
  place *= mtx;
  // The tile is drawn at the device scale of its two sides (a rotation or
  // skew is left to the sampling), so that it is as sharp as the figure.
  double scale_x = std::sqrt(place.sx * place.sx + place.shy * place.shy);
  double scale_y = std::sqrt(place.shx * place.shx + place.sy * place.sy);
  // The tile's size is checked before anything is allocated: a non-finite
  // scale, or a tile beyond the limits, draws nothing.
  double pw = std::floor(tw * scale_x + 0.5), ph = std::floor(th * scale_y + 0.5);
  if (!(pw >= 1 && ph >= 1 && pw <= max_tile_side && ph <= max_tile_side && pw * ph <= max_tile_area))
    return nullptr;
  // The tile keeps whole pixels: its repeat is its rounded pixel size.
  trans_affine to_device = trans_affine_scaling(1 / scale_x, 1 / scale_y);
  to_device *= trans_affine_translation(tx, ty);
  to_device *= place;
  double det = to_device.determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !(std::fabs(to_device.tx) < 1e9) ||
      !(std::fabs(to_device.ty) < 1e9))
    return nullptr;
  if (!tile.Configure(int(pw), int(ph), 32, -1, 0x80000000u)) return nullptr;
  drawing = true;
  tile.Clear();
  rendering_buffer rows;
  if (!attach_pixmap(rows, tile, 32)) {
    drawing = false;
    return nullptr;
  }
  pixfmt_plain pf(rows);
  renderer_plain base(pf);
  rasterizer_clipping ras;
  ras.clip_box(0, 0, pw, ph);
  scanline_u8 sl;
  tile_matrix = to_device;
  // Contents are laid out from the tile's origin, its first pixel's corner.
  // A view box places the contents in the tile, whatever their units.
  trans_affine view;
  bool viewed = view_matrix(tw, th, view);
  int last = to < int(owner->figure_count()) ? to : int(owner->figure_count());
  for (int i = from < 0 ? 0 : from; i < last; ++i) {
    frame_attributes& stored = owner->figure_at(unsigned(i));
    // A paint that leads back to a tile being drawn closes a cycle: the
    // figure loses that paint for good, so the tile of every pattern in
    // the cycle is drawn once the way it first was.
    if (leads_back(stored.fill_kind, stored.fill_paint)) stored.fill_kind = 0;
    if (leads_back(stored.stroke_kind, stored.stroke_paint)) stored.stroke_kind = 0;
    frame_attributes f = stored;
    trans_affine m;
    if (!global && !viewed) m *= trans_affine_scaling(w, h);
    m *= f.transform;
    if (viewed) m *= view;
    m *= trans_affine_scaling(scale_x, scale_y);
    owner->render_figure(ras, sl, base, f, m, f.opacity, tile);
  }
  drawing = false;
  cached_x = x;
  cached_y = y;
  cached_width = w;
  cached_height = h;
  cached_transform = mtx;
  return &tile;
}

}  // namespace svg
}  // namespace agg
