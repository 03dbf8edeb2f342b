#include "agg_svg_pattern.h"

#include <cmath>

#include "agg_svg_render.h"

namespace agg {
namespace svg {

pattern::pattern()
    : id(0), xlink(0), image(nullptr), has_image(false), global(false), repeat(0), tile_units(0), left(0),
      top(0), width(0), height(0), cached_x(0), cached_y(0), cached_width(0), cached_height(0), origin_x(0),
      origin_y(0), viewport_width(0), viewport_height(0), owner(nullptr), from(0), to(0), drawing(false) {}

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
  origin_x = o.origin_x;
  origin_y = o.origin_y;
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
  // The tile's size is checked before anything is allocated: a negative or
  // non-finite scale, or a tile beyond the limits, draws nothing.
  double pw = std::floor(tw * place.sx + 0.5), ph = std::floor(th * place.sy + 0.5);
  if (!(pw >= 1 && ph >= 1 && pw <= max_tile_side && ph <= max_tile_side && pw * ph <= max_tile_area))
    return nullptr;
  double ox = tx, oy = ty;
  place.transform(&ox, &oy);
  if (!(std::fabs(ox) < 1e9 && std::fabs(oy) < 1e9)) return nullptr;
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
  // Contents are laid out from the tile's origin, which lands on the
  // tile's first pixel.
  origin_x = std::floor(ox + 0.5);
  origin_y = std::floor(oy + 0.5);
  int last = to < int(owner->figure_count()) ? to : int(owner->figure_count());
  for (int i = from < 0 ? 0 : from; i < last; ++i) {
    frame_attributes f = owner->figure_at(unsigned(i));
    trans_affine m;
    if (!global) m *= trans_affine_scaling(w, h);
    m *= f.transform;
    m *= trans_affine_translation(tx, ty);
    m *= place;
    m *= trans_affine_translation(-origin_x, -origin_y);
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
