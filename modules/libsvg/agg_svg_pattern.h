// Patterns: a picture, or a tile drawn from figures of a builder, repeated
// over the figures that use it.
#pragma once
#include <cstdint>

#include "agg_trans_affine.h"
#include "imaging/Pixmap.h"

namespace agg {
namespace svg {

class builder;

class pattern {
public:
  uint64_t id, xlink;  // xlink: the pattern whose figures this one draws when it has none
  PXMP* image;  // not owned; null: the tile is drawn from figures
  bool has_image;
  bool global;
  uint8_t repeat;      // 0 none, 1 horizontally, 2 vertically, 3+ both ways
  uint8_t tile_units;  // 0 no tile, 1 fractions of the figure box, 2 user units
  double left, top, width, height;
  double cached_x, cached_y, cached_width, cached_height;
  trans_affine cached_transform;
  double view_x, view_y, view_width, view_height;  // the contents' view box (width 0: none)
  uint8_t view_fit, view_align;  // as a picture's image_fit and image_align
  trans_affine tile_matrix;  // the drawn tile's pixels to device space
  double viewport_width, viewport_height;
  trans_affine transform;
  builder* owner;
  int32_t from, to;
  PXMP tile;
  bool drawing;  // the tile is being drawn: a figure inside it may not redraw it


  // Largest tile side and area; larger tiles are refused before allocation.
  static constexpr double max_tile_side = 8192;
  static constexpr double max_tile_area = 16.0 * 1024 * 1024;

  pattern();
  pattern(const pattern& o) { *this = o; }
  pattern& operator=(const pattern& o);

  void set_id(uint64_t v) { id = v; }
  void set_xlink(uint64_t v) { xlink = v; }
  void set_global(bool v) { global = v; }
  void set_repeat(unsigned v) { repeat = uint8_t(v); }
  void set_frame(unsigned v) { tile_units = uint8_t(v); }
  void set_left(double v) { left = v; }
  void set_top(double v) { top = v; }
  void set_width(double v) { width = v; }
  void set_height(double v) { height = v; }
  void set_transform(const trans_affine& m) { transform = m; }
  void set_viewport(double w, double h) {
    viewport_width = w;
    viewport_height = h;
  }
  void set_view_box(const double* box, unsigned fit, unsigned align) {
    view_x = box[0];
    view_y = box[1];
    view_width = box[2];
    view_height = box[3];
    view_fit = uint8_t(fit);
    view_align = uint8_t(align);
  }
  // The view box fitted into a tile of that size, or null without one.
  bool view_matrix(double tile_width, double tile_height, trans_affine& out) const;
  void set_builder(builder* b) { owner = b; }
  void set_from(int v) { from = v; }
  void set_to(int v) { to = v; }
  void set_image(PXMP* p) {
    image = p;
    has_image = p != nullptr;
  }

  // Draws the tile for the figure box and the figure's full transform.
  PXMP* realize(double x, double y, double w, double h, const trans_affine& mtx);
  // Whether a paint of a figure in the tile names a pattern whose tile is
  // being drawn.
  bool leads_back(unsigned kind, uint64_t paint) const;

  // Defined in agg_svg_render.h.
  template<class Rasterizer, class Scanline, class RendererBase>
  void render(Rasterizer& ras, Scanline& sl, RendererBase& base, double x, double y, double w, double h,
              const trans_affine& mtx, unsigned alpha);
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_tile(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned alpha);
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_image(Rasterizer& ras, Scanline& sl, RendererBase& base, PXMP& source, int offset_x,
                    int offset_y, unsigned alpha);
};

}  // namespace svg
}  // namespace agg
