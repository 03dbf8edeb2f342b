// The renderer of the scene builder: the figure loop, fills through
// contours, solid and dashed strokes, gradients and patterns as span
// generators, composition operators, clip masks and per-figure shadows.
// Templates over the rasterizer, scan line and renderer base, so one body
// serves whole pictures, clipped figures, composed figures and tiles.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "agg_alpha_mask_u8.h"
#include "agg_renderer_base.h"  // before agg_blur.h, which uses it
#include "agg_blur.h"
#include "agg_conv_contour.h"
#include "agg_conv_curve.h"
#include "agg_conv_dash.h"
#include "agg_conv_stroke.h"
#include "agg_conv_transform.h"
#include "agg_path_length.h"
#include "agg_pixfmt_gray.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_scanline.h"
#include "agg_scanline_p.h"
#include "agg_scanline_u.h"
#include "agg_image_accessors.h"
#include "agg_span_allocator.h"
#include "agg_span_converter.h"
#include "agg_span_image_filter_rgba.h"
#include "agg_span_interpolator_linear.h"
#include "agg_svg_builder.h"
#include "agg_svg_composition.h"
#include "imaging/Merge.h"
#include "imaging/Tone.h"

namespace agg {
namespace svg {

// Division table of the plain blender: v[b] = ceil(2^32 / b) from b = 2.
struct reciprocal_table {
  uint32_t v[256];
  constexpr reciprocal_table() : v() {
    for (unsigned b = 2; b < 256; ++b) v[b] = uint32_t(((uint64_t(1) << 32) + b - 1) / b);
  }
};
inline constexpr reciprocal_table reciprocals{};

// The library's non-premultiplied blending of 8-bit colours, with the same
// results; its three divisions per pixel become multiplications (exact for
// every numerator below 2^16, which covers all of them).
struct blender_argb_plain : blender_rgba_plain<rgba8, order_argb> {
  typedef order_argb order;

  static AGG_INLINE int8u demultiply(unsigned v, unsigned a) {
    if (v * a == 0) return 0;
    if (v >= a) return 255;
    return int8u((uint64_t(v * 255 + (a >> 1)) * reciprocals.v[a]) >> 32);
  }
  static AGG_INLINE void blend_pix(int8u* p, unsigned cr, unsigned cg, unsigned cb, unsigned alpha,
                                   cover_type cover) {
    blend_pix(p, cr, cg, cb, rgba8::mult_cover(int8u(alpha), cover));
  }
  static AGG_INLINE void blend_pix(int8u* p, unsigned cr, unsigned cg, unsigned cb, unsigned alpha) {
    if (!alpha) return;
    int8u a = p[order::A];
    if (a == 255) {
      // Over an opaque pixel: the same values without the products by 255.
      p[order::R] = rgba8::lerp(p[order::R], int8u(cr), int8u(alpha));
      p[order::G] = rgba8::lerp(p[order::G], int8u(cg), int8u(alpha));
      p[order::B] = rgba8::lerp(p[order::B], int8u(cb), int8u(alpha));
      return;
    }
    int8u r = rgba8::multiply(p[order::R], a);
    int8u g = rgba8::multiply(p[order::G], a);
    int8u b = rgba8::multiply(p[order::B], a);
    r = rgba8::lerp(r, int8u(cr), int8u(alpha));
    g = rgba8::lerp(g, int8u(cg), int8u(alpha));
    b = rgba8::lerp(b, int8u(cb), int8u(alpha));
    a = rgba8::prelerp(a, int8u(alpha), int8u(alpha));
    p[order::A] = a;
    if (a == 255) {
      p[order::R] = r;
      p[order::G] = g;
      p[order::B] = b;
    } else {
      p[order::R] = demultiply(r, a);
      p[order::G] = demultiply(g, a);
      p[order::B] = demultiply(b, a);
    }
  }
};

// The library's composition operators work on premultiplied pixels: the
// plain pixel is premultiplied for the operator and divided again after.
struct comp_op_adaptor_argb_plain {
  typedef rgba8 color_type;
  typedef order_argb order_type;
  typedef rgba8::value_type value_type;
  typedef rgba8::calc_type calc_type;
  typedef rgba8::long_type long_type;

  static AGG_INLINE void blend_pix(unsigned op, value_type* p, value_type r, value_type g, value_type b, value_type a,
                                   cover_type cover) {
    multiplier_rgba<rgba8, order_argb>::premultiply(p);
    comp_op_table_rgba<rgba8, order_argb>::g_comp_op_func[op](p, rgba8::multiply(r, a), rgba8::multiply(g, a),
                                                              rgba8::multiply(b, a), a, cover);
    int8u alpha = p[order_argb::A];
    if (alpha == 0) {
      p[order_argb::R] = p[order_argb::G] = p[order_argb::B] = 0;
    } else if (alpha != 255) {
      p[order_argb::R] = blender_argb_plain::demultiply(p[order_argb::R], alpha);
      p[order_argb::G] = blender_argb_plain::demultiply(p[order_argb::G], alpha);
      p[order_argb::B] = blender_argb_plain::demultiply(p[order_argb::B], alpha);
    }
  }
};

// Pixels of the program's 32-bit pixmaps: bytes A, R, G, B, not premultiplied.
typedef pixfmt_alpha_blend_rgba<blender_argb_plain, rendering_buffer> pixfmt_plain;
typedef pixfmt_custom_blend_rgba<comp_op_adaptor_argb_plain, rendering_buffer> pixfmt_composed;
typedef renderer_base<pixfmt_plain> renderer_plain;
typedef renderer_base<pixfmt_composed> renderer_composed;
typedef rasterizer_scanline_aa<rasterizer_sl_no_clip> rasterizer_whole;
typedef rasterizer_scanline_aa<rasterizer_sl_clip_dbl> rasterizer_clipping;
typedef alpha_mask_u8<1, 0> mask_type;
typedef scanline_u8_am<mask_type> scanline_masked;

// Most dash periods a stroke may hold; a finer pattern is drawn solid.
enum { max_dash_periods = 200000 };
// Device extent beyond which curves are flattened more coarsely.
constexpr double max_curve_extent = 1e5;
// Largest gradient coordinate the span interpolator holds (times 256).
constexpr double max_gradient_reach = 4e6;
// Device extent beyond which a figure is not drawn.
constexpr double max_figure_extent = 1e15;
// Device stroke width beyond which round joins and caps are drawn more
// coarsely, so each adds at most a few thousand points.
constexpr double max_stroke_reach = 1e5;
// Points all the round joins and caps of one dashed stroke may add.
constexpr double max_stroke_points = 4e6;

// The approximation scale of a stroke of width (user units) at device scale
// s: s, less for a stroke so wide (or so finely dashed) that its arcs would
// hold unbounded numbers of points (an arc of device radius r takes about
// pi sqrt(r) of them).
inline double stroke_scale(double width, double s, double periods) {
  double reach = std::fabs(width) * s;
  if (!(reach > 0)) return s;
  double most = max_stroke_reach;
  if (periods > 1) {
    double per_arc = max_stroke_points / (2 * periods * 3.14159265358979323846);
    if (per_arc * per_arc < most) most = per_arc * per_arc;
  }
  return reach > most ? s * most / reach : s;
}

// Attaches a row accessor to a pixmap's pixels; false for an unusable pixmap.
inline bool attach_pixmap(rendering_buffer& rbuf, PXMP& p, int depth) {
  if (!p.IsValid() || p.LayDepth() != depth || p.LayWidth() <= 0 || p.LayHeight() <= 0) return false;
  rbuf.attach(p.LayRaster(), unsigned(p.LayWidth()), unsigned(p.LayHeight()), p.LayRowStride());
  return true;
}

// The approximation scale of a figure's curves: 1, less for a figure far
// larger than any target (so its vertices stay bounded whatever the scale),
// 0 for one that cannot be drawn: a flat or non-finite transform, or a
// place beyond what the curve arithmetic resolves.
inline double curve_scale(const frame_attributes& attr, const trans_affine& mtx) {
  double det = mtx.determinant();
  if (!std::isfinite(det) || det == 0) return 0;
  double xs[4] = {attr.frame_x, attr.frame_x + attr.frame_width, attr.frame_x, attr.frame_x + attr.frame_width};
  double ys[4] = {attr.frame_y, attr.frame_y, attr.frame_y + attr.frame_height, attr.frame_y + attr.frame_height};
  double extent = 0;
  for (int i = 0; i < 4; ++i) {
    mtx.transform(&xs[i], &ys[i]);
    extent = std::fmax(extent, std::fmax(std::fabs(xs[i]), std::fabs(ys[i])));
    if (std::isnan(xs[i]) || std::isnan(ys[i])) return 0;
  }
  if (extent <= max_curve_extent) return 1;
  return extent <= max_figure_extent ? max_curve_extent / extent : 0;
}

// ---- span generators -----------------------------------------------------------

// Gradient colours with an alpha of their own applied to every table entry.
template<class Interpolator> class span_gradient {
public:
  span_gradient(Interpolator& inter, const gradient& g, unsigned alpha)
      : m_inter(&inter), m_gradient(&g), m_alpha(alpha) {}
  void prepare() {}
  void generate(rgba8* span, int x, int y, unsigned len) {
    m_inter->begin(x + 0.5, y + 0.5, len);
    const gradient::color_table& lut = m_gradient->colors;
    do {
      int gx, gy;
      m_inter->coordinates(&gx, &gy);
      int d = m_gradient->calculate(gx >> 4, gy >> 4) / 16;
      if (d < 0) d = 0;
      if (d > 255) d = 255;
      *span = lut[unsigned(d)];
      if (m_alpha != 255) span->a = int8u(unsigned(span->a) * m_alpha / 255);
      ++span;
      ++(*m_inter);
    } while (--len);
  }

private:
  Interpolator* m_inter;
  const gradient* m_gradient;
  unsigned m_alpha;
};

// Along a clipped axis a coordinate outside the image reads nothing.
struct wrap_mode_clip {
  explicit wrap_mode_clip(int size) : m_size(size) {}
  bool operator()(int& v) const { return v >= 0 && v < m_size; }
  int m_size;
};

struct wrap_mode_repeat {
  explicit wrap_mode_repeat(int size) : m_size(size) {}
  bool operator()(int& v) const {
    v %= m_size;
    if (v < 0) v += m_size;
    return true;
  }
  int m_size;
};

// Samples the image pixel (x + offset) for device pixel x, without scaling.
template<int Depth, class WrapX, class WrapY> class span_pattern {
public:
  span_pattern(PXMP& image, int ox, int oy, unsigned alpha)
      : m_raster(image.LayRaster()), m_stride(image.LayRowStride()), m_wx(image.LayWidth()),
        m_wy(image.LayHeight()), m_ox(ox), m_oy(oy), m_alpha(alpha) {}
  void prepare() {}
  void generate(rgba8* span, int x, int y, unsigned len) {
    int sy = y + m_oy;
    bool row = m_wy(sy);
    const int8u* line = row ? m_raster + long(sy) * m_stride : nullptr;
    for (int sx = x + m_ox; len; --len, ++sx, ++span) {
      int px = sx;
      const int8u* p = (row && m_wx(px)) ? line + long(px) * (Depth / 8) : zeros;
      if (Depth == 8) *span = rgba8(p[0], p[0], p[0], m_alpha);
      else if (Depth == 24) *span = rgba8(p[0], p[1], p[2], m_alpha);
      else *span = rgba8(p[1], p[2], p[3], unsigned(p[0]) * m_alpha / 255);
    }
  }

private:
  static constexpr int8u zeros[4] = {0, 0, 0, 0};
  const int8u* m_raster;
  long m_stride;
  WrapX m_wx;
  WrapY m_wy;
  int m_ox, m_oy;
  unsigned m_alpha;
};

// A repeated tile sampled through a transform from device pixels to tile
// pixels: the nearest pixel, or the four around the point mixed bilinearly
// (premultiplied, so that transparent pixels lend no colour).
template<class Interpolator> class span_tile {
public:
  span_tile(Interpolator& inter, PXMP& tile, bool filtered, unsigned alpha)
      : m_inter(&inter), m_raster(tile.LayRaster()), m_stride(tile.LayRowStride()), m_width(tile.LayWidth()),
        m_height(tile.LayHeight()), m_filtered(filtered), m_alpha(alpha) {}
  void prepare() {}
  void generate(rgba8* span, int x, int y, unsigned len) {
    m_inter->begin(x + 0.5, y + 0.5, len);
    do {
      int sx, sy;
      m_inter->coordinates(&sx, &sy);
      unsigned sum[4] = {0, 0, 0, 0};  // premultiplied R, G, B and A, times 65536
      if (!m_filtered) {
        add(sum, sx >> image_subpixel_shift, sy >> image_subpixel_shift, 65536);
      } else {
        sx -= image_subpixel_scale / 2;
        sy -= image_subpixel_scale / 2;
        int x0 = sx >> image_subpixel_shift, y0 = sy >> image_subpixel_shift;
        unsigned fx = unsigned(sx & image_subpixel_mask), fy = unsigned(sy & image_subpixel_mask);
        add(sum, x0, y0, (image_subpixel_scale - fx) * (image_subpixel_scale - fy));
        add(sum, x0 + 1, y0, fx * (image_subpixel_scale - fy));
        add(sum, x0, y0 + 1, (image_subpixel_scale - fx) * fy);
        add(sum, x0 + 1, y0 + 1, fx * fy);
      }
      unsigned a = (sum[3] + 32768) >> 16;
      if (a == 0) {
        *span = rgba8(0, 0, 0, 0);
      } else {
        unsigned c[3];
        for (int i = 0; i < 3; ++i) {
          unsigned v = (sum[i] + 32768) >> 16;
          c[i] = v >= a ? 255 : (v * 255 + a / 2) / a;
        }
        *span = rgba8(c[0], c[1], c[2], a * m_alpha / 255);
      }
      ++span;
      ++(*m_inter);
    } while (--len);
  }

private:
  static int wrap(int v, int size) {
    v %= size;
    return v < 0 ? v + size : v;
  }
  void add(unsigned* sum, int px, int py, unsigned weight) const {
    if (!weight) return;
    const int8u* p = m_raster + long(wrap(py, m_height)) * m_stride + long(wrap(px, m_width)) * 4;
    unsigned w = weight * p[0];
    sum[0] += unsigned((uint64_t(w) * p[1] + 127) / 255);
    sum[1] += unsigned((uint64_t(w) * p[2] + 127) / 255);
    sum[2] += unsigned((uint64_t(w) * p[3] + 127) / 255);
    sum[3] += w;
  }
  Interpolator* m_inter;
  const int8u* m_raster;
  long m_stride;
  int m_width, m_height;
  bool m_filtered;
  unsigned m_alpha;
};

// ---- gradients and patterns ------------------------------------------------------

template<class Rasterizer, class Scanline, class RendererBase>
void gradient::render(Rasterizer& ras, Scanline& sl, RendererBase& base, double x, double y, double w, double h,
                      const trans_affine& mtx, unsigned alpha) {
  realize(x, y, w, h);
  trans_affine m = matrix;
  m *= mtx;
  double det = m.determinant();
  bool reachable = std::isfinite(det) && std::fabs(det) >= 1e-12;
  if (reachable) {
    // The interpolator keeps gradient coordinates of the shape's pixels in
    // integers of 8 fractional bits: a gradient too small for that is
    // degenerate too.
    trans_affine inverse = m;
    inverse.invert();
    double xs[2] = {double(ras.min_x()), double(ras.max_x()) + 1};
    double ys[2] = {double(ras.min_y()), double(ras.max_y()) + 1};
    for (double cx : xs)
      for (double cy : ys) {
        inverse.transform(&cx, &cy);
        if (!(std::fabs(cx) < max_gradient_reach && std::fabs(cy) < max_gradient_reach)) reachable = false;
      }
  }
  if (!reachable) {
    // A degenerate gradient (a radius or extent of 0) paints its last colour.
    renderer_scanline_aa_solid<RendererBase> solid(base);
    rgba8 c = colors[255];
    if (alpha != 255) c.a = int8u(unsigned(c.a) * alpha / 255);
    solid.color(c);
    render_scanlines(ras, sl, solid);
    return;
  }
  m.invert();
  typedef span_interpolator_linear<trans_affine, 8> interpolator_type;
  interpolator_type inter(m);
  span_gradient<interpolator_type> gen(inter, *this, alpha);
  span_allocator<rgba8> alloc;
  render_scanlines_aa(ras, sl, base, alloc, gen);
}

template<class Rasterizer, class Scanline, class RendererBase>
void pattern::render(Rasterizer& ras, Scanline& sl, RendererBase& base, double x, double y, double w, double h,
                     const trans_affine& mtx, unsigned alpha) {
  PXMP* source = has_image ? image : realize(x, y, w, h, mtx);
  if (!source || !source->IsValid()) return;
  if (!has_image) {
    render_tile(ras, sl, base, alpha);
    return;
  }
  int depth = source->LayDepth();
  if (depth != 8 && depth != 24 && depth != 32) return;
  double ox = left - x, oy = top - y;
  if (global) {
    // A picture in user space starts at its place through the transform.
    double dx = left, dy = top;
    mtx.transform(&dx, &dy);
    ox = -std::floor(dx + 0.5);
    oy = -std::floor(dy + 0.5);
  }
  if (!(std::fabs(ox) < 1e9 && std::fabs(oy) < 1e9)) return;
  render_image(ras, sl, base, *source, int(ox), int(oy), alpha);
}

template<class Rasterizer, class Scanline, class RendererBase>
void pattern::render_tile(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned alpha) {
  if (!tile.IsValid() || tile.LayDepth() != 32) return;
  trans_affine inverse = tile_matrix;
  inverse.invert();
  // A tile whose pixels are the device's, only moved, is read pixel for
  // pixel; one turned, skewed or scaled is filtered.
  bool moved_only = std::fabs(tile_matrix.sx - 1) < 1e-9 && std::fabs(tile_matrix.sy - 1) < 1e-9 &&
                    std::fabs(tile_matrix.shx) < 1e-9 && std::fabs(tile_matrix.shy) < 1e-9;
  typedef span_interpolator_linear<trans_affine, 8> interpolator_type;
  interpolator_type inter(inverse);
  span_tile<interpolator_type> gen(inter, tile, !moved_only, alpha);
  span_allocator<rgba8> alloc;
  render_scanlines_aa(ras, sl, base, alloc, gen);
}

namespace detail {

// A cap of half width around (x, y) as a closed outline: a dot, or a square
// turned along the unit direction (ux, uy).
inline void cap_outline(double x, double y, double ux, double uy, double half, bool round, path_storage& out) {
  if (round) {
    const int steps = 32;
    for (int i = 0; i < steps; ++i) {
      double t = 2 * pi * i / steps;
      double px = x + half * std::cos(t), py = y + half * std::sin(t);
      if (i == 0) out.move_to(px, py);
      else out.line_to(px, py);
    }
  } else {
    double ax = ux * half, ay = uy * half, nx = -uy * half, ny = ux * half;
    out.move_to(x - ax - nx, y - ay - ny);
    out.line_to(x + ax - nx, y + ay - ny);
    out.line_to(x + ax + nx, y + ay + ny);
    out.line_to(x - ax + nx, y - ay + ny);
  }
  out.close_polygon();
}

// The caps of the subpaths from first on whose vertices all lie on one
// point (and that have more than one, or a close), as outlines around them.
inline void caps_of_points(path_storage& storage, unsigned first, double half, bool round, path_storage& out) {
  if (!(half > 0)) return;
  double px = 0, py = 0;
  unsigned count = 0;
  bool point = false;
  auto finish = [&]() {
    if (point && count > 1) cap_outline(px, py, 1, 0, half, round, out);
    count = 0;
    point = false;
  };
  for (unsigned i = first; i < storage.total_vertices(); ++i) {
    double x, y;
    unsigned cmd = storage.vertex(i, &x, &y);
    if (is_stop(cmd)) break;
    if (is_move_to(cmd)) {
      finish();
      px = x, py = y;
      count = 1;
      point = true;
    } else if (is_vertex(cmd)) {
      point = point && x == px && y == py;
      ++count;
    } else if (is_end_poly(cmd) && is_closed(cmd)) {
      ++count;  // a close back to the start is a segment too
    }
  }
  finish();
}
// The caps of dashes of no length, which the stroker drops: a square
// turned along the path, or a dot, at each place such a dash falls. The
// pattern (count entries, dash and gap alternating) starts again with each
// subpath, from the offset.
template<class VertexSource>
void caps_of_empty_dashes(VertexSource& path, unsigned first, const double* dashes, unsigned count, double offset,
                          double half, bool round, path_storage& out) {
  if (!(half > 0) || count < 2) return;
  auto cap = [&](double x, double y, double ux, double uy) { cap_outline(x, y, ux, uy, half, round, out); };
  unsigned index = 0;
  double left = 0;
  auto restart = [&]() {
    index = 0;
    left = dashes[0];
    double o = offset;
    while (o > 0) {
      if (o >= left) {
        o -= left;
        index = (index + 1) % count;
        left = dashes[index];
      } else {
        left -= o;
        o = 0;
      }
    }
  };
  // Walks one segment, leaving the pattern where the segment ends.
  auto walk = [&](double x1, double y1, double x2, double y2) {
    double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (!(length > 0)) return;
    double ux = (x2 - x1) / length, uy = (y2 - y1) / length, t = 0;
    for (;;) {
      if (!(index & 1) && left == 0) cap(x1 + ux * t, y1 + uy * t, ux, uy);
      if (left > length - t) {
        left -= length - t;
        return;
      }
      t += left;
      index = (index + 1) % count;
      left = dashes[index];
      if (t >= length && (index & 1 || left != 0)) return;
    }
  };
  double sx = 0, sy = 0, lx = 0, ly = 0, x, y;
  bool open = false;
  path.rewind(first);
  for (unsigned cmd; !is_stop(cmd = path.vertex(&x, &y));) {
    if (is_move_to(cmd)) {
      sx = lx = x, sy = ly = y;
      open = true;
      restart();
    } else if (is_vertex(cmd) && open) {
      walk(lx, ly, x, y);
      lx = x, ly = y;
    } else if (is_end_poly(cmd) && is_closed(cmd) && open) {
      walk(lx, ly, sx, sy);
      lx = sx, ly = sy;
    }
  }
}

template<int Depth, class WrapX, class WrapY, class Rasterizer, class Scanline, class RendererBase>
void render_pattern_span(Rasterizer& ras, Scanline& sl, RendererBase& base, PXMP& source, int ox, int oy,
                         unsigned alpha) {
  span_pattern<Depth, WrapX, WrapY> gen(source, ox, oy, alpha);
  span_allocator<rgba8> alloc;
  render_scanlines_aa(ras, sl, base, alloc, gen);
}

template<int Depth, class Rasterizer, class Scanline, class RendererBase>
void render_pattern_depth(Rasterizer& ras, Scanline& sl, RendererBase& base, PXMP& source, unsigned repeat,
                          int ox, int oy, unsigned alpha) {
  switch (repeat) {
  case 0:
    render_pattern_span<Depth, wrap_mode_clip, wrap_mode_clip>(ras, sl, base, source, ox, oy, alpha);
    break;
  case 1:
    render_pattern_span<Depth, wrap_mode_repeat, wrap_mode_clip>(ras, sl, base, source, ox, oy, alpha);
    break;
  case 2:
    render_pattern_span<Depth, wrap_mode_clip, wrap_mode_repeat>(ras, sl, base, source, ox, oy, alpha);
    break;
  default:
    render_pattern_span<Depth, wrap_mode_repeat, wrap_mode_repeat>(ras, sl, base, source, ox, oy, alpha);
    break;
  }
}

// A solid fill of a rectangle whose sides stay level and upright through the
// transform, painted row by row with the coverage the rasterizer's cells
// give it (24.8 fixed coordinates, each upright side's area within its
// pixel, non-zero rule, no gamma): the same pixels without building and
// sorting cells. False when the figure is not such a rectangle.
template<class RendererBase>
bool fill_level_rectangle(RendererBase& base, path_storage& s, unsigned first, const trans_affine& mtx,
                          const rgba8& color) {
  double xs[4], ys[4];
  unsigned total = s.total_vertices(), v = first;
  for (unsigned n = 0; n < 4; ++n, ++v) {
    if (v >= total) return false;
    unsigned cmd = s.vertex(v, &xs[n], &ys[n]);
    if (n == 0 ? !is_move_to(cmd) : !is_line_to(cmd)) return false;
    mtx.transform(&xs[n], &ys[n]);
    if (!std::isfinite(xs[n]) || !std::isfinite(ys[n])) return false;
  }
  // Only a close and lone moves may follow.
  for (; v < total; ++v) {
    double x, y;
    unsigned cmd = s.vertex(v, &x, &y);
    if (is_stop(cmd)) break;
    if (is_vertex(cmd) && !is_move_to(cmd)) return false;
  }
  // The two upright sides, each as drawn: x, then y from and to.
  double side[2][3];
  if (ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0]) {
    double a[2][3] = {{xs[1], ys[1], ys[2]}, {xs[3], ys[3], ys[0]}};
    std::memcpy(side, a, sizeof side);
  } else if (xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0]) {
    double a[2][3] = {{xs[0], ys[0], ys[1]}, {xs[2], ys[2], ys[3]}};
    std::memcpy(side, a, sizeof side);
  } else {
    return false;
  }
  if (!color.a) return true;
  int w = int(base.width()), h = int(base.height());
  // Beyond the target a side covers the same pixels wherever it lies: kept
  // within a pixel of it so that fixed coordinates cannot overflow.
  auto fixed = [](double v, double low, double high) {
    return iround((v < low ? low : v > high ? high : v) * double(poly_subpixel_scale));
  };
  int x[2], from[2], to[2];
  for (int k = 0; k < 2; ++k) {
    x[k] = fixed(side[k][0], -1, w + 1);
    from[k] = fixed(side[k][1], -1, h + 1);
    to[k] = fixed(side[k][2], -1, h + 1);
  }
  if (x[0] == x[1] || from[0] == to[0]) return true;
  int left = x[0] < x[1] ? 0 : 1, right = 1 - left;
  int sign = to[left] > from[left] ? 1 : -1;  // the left side's direction
  int top = std::min(from[0], to[0]), bottom = std::max(from[0], to[0]);
  int left_cell = x[left] >> poly_subpixel_shift, left_fraction = x[left] & poly_subpixel_mask;
  int right_cell = x[right] >> poly_subpixel_shift, right_fraction = x[right] & poly_subpixel_mask;
  auto alpha = [](int area) {
    int cover = area >> (poly_subpixel_shift * 2 + 1 - 8);
    if (cover < 0) cover = -cover;
    return cover > 255 ? 255 : cover;
  };
  int first_row = std::max(top >> poly_subpixel_shift, 0);
  int last_row = std::min((bottom - 1) >> poly_subpixel_shift, h - 1);
  for (int row = first_row; row <= last_row; ++row) {
    int row_top = row << poly_subpixel_shift;
    int extent = std::min(bottom, row_top + poly_subpixel_scale) - std::max(top, row_top);
    if (extent <= 0) continue;
    int cover = sign * extent;  // the left side's; the right side's is its opposite
    if (left_cell == right_cell) {
      if (int a = alpha(-2 * (left_fraction * cover - right_fraction * cover)))
        base.blend_pixel(left_cell, row, color, cover_type(a));
      continue;
    }
    if (int a = alpha(cover * 2 * poly_subpixel_scale - 2 * left_fraction * cover))
      base.blend_pixel(left_cell, row, color, cover_type(a));
    if (right_cell > left_cell + 1)
      if (int a = alpha(cover * 2 * poly_subpixel_scale))
        base.blend_hline(left_cell + 1, row, right_cell - 1, color, cover_type(a));
    if (int a = alpha(2 * right_fraction * cover))
      base.blend_pixel(right_cell, row, color, cover_type(a));
  }
  return true;
}
}  // namespace detail

template<class Rasterizer, class Scanline, class RendererBase>
void pattern::render_image(Rasterizer& ras, Scanline& sl, RendererBase& base, PXMP& source, int ox, int oy,
                           unsigned alpha) {
  if (!source.IsValid() || source.LayWidth() <= 0 || source.LayHeight() <= 0) return;
  switch (source.LayDepth()) {
  case 8: detail::render_pattern_depth<8>(ras, sl, base, source, repeat, ox, oy, alpha); break;
  case 24: detail::render_pattern_depth<24>(ras, sl, base, source, repeat, ox, oy, alpha); break;
  case 32: detail::render_pattern_depth<32>(ras, sl, base, source, repeat, ox, oy, alpha); break;
  default: break;
  }
}

// ---- figures -----------------------------------------------------------------------

template<class Rasterizer, class Scanline, class RendererBase>
void builder::render(Rasterizer& ras, Scanline& sl, RendererBase& base, const trans_affine& mtx,
                     unsigned opacity, PXMP& target) {
  if (m_background.a) {
    TINT t;
    t.SetColor(m_background.r, m_background.g, m_background.b);
    t.SetAlpha(m_background.a);
    target.Fill(t);
  }
  m_layer_work = 0;
  render_figures(ras, sl, base, 0, m_figures.size(), false, trans_affine(), mtx, opacity, target);
  if (m_effects.is_valid()) apply_effects(m_effects, target);
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::render_figures(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned from, unsigned to,
                             bool definitions, const trans_affine& box, const trans_affine& mtx, unsigned opacity,
                             PXMP& target) {
  if (to > m_figures.size()) to = m_figures.size();
  for (unsigned i = from; i < to && !stopped(); ++i) {
    frame_attributes f = m_figures[i];
    if (f.hidden && !definitions) continue;
    if (f.layer) {
      if (f.layer != layer_begin) continue;  // an end without its beginning
      unsigned end = i + 1;
      for (unsigned depth = 1; end < to; ++end) {
        const frame_attributes& g = m_figures[end];
        if (g.layer == layer_begin) ++depth;
        else if (g.layer == layer_end && --depth == 0) break;
      }
      render_layer(ras, sl, base, i + 1, end, false, definitions, box, mtx, combine_opacity(opacity, f.opacity),
                   target);
      i = end;
      continue;
    }
    trans_affine m = box;
    m *= f.transform;
    m *= mtx;
    unsigned op = combine_opacity(opacity, f.opacity);
    // A translucent figure both filled and stroked is drawn whole, then
    // laid on at its opacity: its stroke does not show its fill through.
    if (op < 255 && f.fill_kind != paint_none && f.stroke_kind != paint_none)
      render_layer(ras, sl, base, i, i + 1, true, definitions, box, mtx, op, target);
    else
      render_clipped(ras, sl, base, f, m, mtx, op, target);
  }
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::render_clipped(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& f,
                             const trans_affine& m, const trans_affine& mtx, unsigned opacity, PXMP& target) {
  rendering_buffer mask_rows;
  PXMP combined;
  if (f.clip_count > 0 && make_clip_mask(f, mtx, target.LayWidth(), target.LayHeight(), mask_rows, combined)) {
    mask_type mask(mask_rows);
    scanline_masked msl(mask);
    render_figure(ras, msl, base, f, m, opacity, target);
    drop_transient_masks(f);
  } else {
    render_figure(ras, sl, base, f, m, opacity, target);
  }
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::render_layer(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned from, unsigned to,
                           bool single, bool definitions, const trans_affine& box, const trans_affine& mtx,
                           unsigned opacity, PXMP& target) {
  int w = target.LayWidth(), h = target.LayHeight();
  double area = double(w) * h;
  PXMP layer;
  rendering_buffer rows;
  bool own = opacity < 255 && m_layer_depth < max_layers && m_layer_pixels + area <= max_layer_pixels &&
             m_layer_work + area <= max_layer_work && layer.Configure(w, h, 32, -1, 0x80000000u) &&
             attach_pixmap(rows, layer, 32);
  if (own) layer.Clear();
  PXMP& onto = own ? layer : target;
  unsigned inner = own ? 255 : opacity;
  auto draw = [&](auto& renderer) {
    if (single) {
      const frame_attributes& f = m_figures[from];
      trans_affine m = box;
      m *= f.transform;
      m *= mtx;
      render_clipped(ras, sl, renderer, f, m, mtx, own ? 255 : opacity, onto);
    } else {
      render_figures(ras, sl, renderer, from, to, definitions, box, mtx, inner, onto);
    }
  };
  if (!own) {
    draw(base);
    return;
  }
  pixfmt_plain pf(rows);
  renderer_plain layer_base(pf);
  ++m_layer_depth;
  m_layer_pixels += area;
  m_layer_work += area;
  draw(layer_base);
  m_layer_pixels -= area;
  --m_layer_depth;
  MergeRaster(layer, 0, 0, target, 0, 0, w, h, 0, opacity, 0);
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::paint(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr, unsigned kind,
                    uint64_t paint_id, const rgba8& color, bool fallback, const trans_affine& mtx,
                    unsigned alpha) {
  if (kind >= paint_server) {
    // A server in units of the figure's box has nothing to span on a
    // figure without area (a straight line); a gradient without stops or a
    // pattern without a tile paints nothing. Each gives way to the
    // fallback colour when there is one.
    bool flat = !(attr.frame_width > 0 && attr.frame_height > 0);
    if (gradient* g = find_gradient(paint_id)) {
      if (g->end_only && !g->stops.empty()) {
        rgba8 c = g->stops.back().color;
        paint(ras, sl, base, attr, paint_color, 0, c, false, mtx, alpha);
        return;
      }
      if (g->stop_count && (g->global || !flat)) {
        g->render(ras, sl, base, attr.frame_x, attr.frame_y, attr.frame_width, attr.frame_height, mtx, alpha);
        return;
      }
    } else if (pattern* p = find_pattern(paint_id)) {
      // A tile drawn from figures needs a size; in box units, a box too.
      bool tiled = p->has_image || (p->tile_units != 0 && p->width > 0 && p->height > 0);
      if (tiled && (p->tile_units != 1 || !flat)) {
        if (m_nesting >= max_nesting) return;  // a pattern drawn inside its own tile
        ++m_nesting;
        p->render(ras, sl, base, attr.frame_x, attr.frame_y, attr.frame_width, attr.frame_height, mtx, alpha);
        --m_nesting;
        return;
      }
    }
    if (!fallback) return;
  }
  renderer_scanline_aa_solid<RendererBase> solid(base);
  rgba8 c = color;
  c.a = int8u(combine_opacity(c.a, alpha));
  solid.color(c);
  if (std::is_same<Scanline, scanline_u8>::value) {
    // Runs of one coverage come as one span, filled without a coverage per
    // pixel: the same pixels, far faster inside large shapes.
    static thread_local scanline_p8 packed;
    render_scanlines(ras, packed, solid);
  } else {
    render_scanlines(ras, sl, solid);
  }
}

// The stack blur radius whose kernel has the spread of a Gaussian of that
// standard deviation: its variance is r (r + 2) / 6.
inline unsigned blur_radius(double deviation) {
  if (!(deviation > 0)) return 0;
  double r = std::sqrt(1 + 6 * deviation * deviation) - 1;
  return unsigned(std::lround(r < 254 ? r : 254));
}

// A 32-bit pixmap (alpha first, not premultiplied) blurred as light is:
// premultiplied, so that clear pixels do not darken the edges.
inline void blur_pixels(PXMP& p, unsigned radius) {
  rendering_buffer rows;
  if (!radius || !attach_pixmap(rows, p, 32)) return;
  for (int y = 0; y < p.LayHeight(); ++y)
    for (uint8_t *q = p.Row(y), *end = q + 4 * p.LayWidth(); q < end; q += 4)
      for (int c = 1; c < 4; ++c) q[c] = uint8_t((q[c] * q[0] + 127) / 255);
  pixfmt_plain pf(rows);
  stack_blur_rgba32(pf, radius, radius);
  for (int y = 0; y < p.LayHeight(); ++y)
    for (uint8_t *q = p.Row(y), *end = q + 4 * p.LayWidth(); q < end; q += 4)
      for (int c = 1; c < 4; ++c) q[c] = q[0] ? uint8_t(std::min(255, (q[c] * 255 + q[0] / 2) / q[0])) : 0;
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::filter_figure(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr,
                            const trans_affine& mtx, unsigned opacity, PXMP& target) {
  (void)base;
  PXMP drawn;
  rendering_buffer rows;
  if (!drawn.Configure(target.LayWidth(), target.LayHeight(), 32, -1, 0x80000000u) ||
      !attach_pixmap(rows, drawn, 32))
    return;
  drawn.Clear();
  frame_attributes plain = attr;
  plain.filter_blur = 0;
  plain.filter_shadow_color.a = 0;
  {
    pixfmt_plain pf(rows);
    renderer_plain rb(pf);
    render_figure(ras, sl, rb, plain, mtx, opacity, drawn);
  }
  double scale = mtx.scale();
  blur_pixels(drawn, blur_radius(attr.filter_blur * scale));
  const rgba8& shade = attr.filter_shadow_color;
  if (shade.a) {
    PXMP shadow;
    if (shadow.Replicate(drawn)) {
      MonotoneImage(shadow, int(shade.r) << 16 | int(shade.g) << 8 | shade.b, shade.a);
      blur_pixels(shadow, blur_radius(attr.filter_shadow_blur * scale));
      double dx = attr.filter_shadow_dx, dy = attr.filter_shadow_dy;
      mtx.transform_2x2(&dx, &dy);
      MergeRaster(shadow, 0, 0, target, int(std::lround(dx)), int(std::lround(dy)), shadow.LayWidth(),
                  shadow.LayHeight(), 0, 255, 0);
    }
  }
  MergeRaster(drawn, 0, 0, target, 0, 0, drawn.LayWidth(), drawn.LayHeight(), 0, 255, 0);
}

template<class Rasterizer, class Scanline, class RendererBase>
void builder::render_figure(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr,
                            const trans_affine& mtx, unsigned opacity, PXMP& target) {
  if (attr.unseen) return;
  if (attr.composition) {
    int op = composition_operator(attr.composition);
    frame_attributes plain = attr;
    plain.composition = 0;
    if (op >= 0) {
      rendering_buffer rows;
      if (!attach_pixmap(rows, target, 32)) return;
      pixfmt_composed pf(rows);
      pf.comp_op(unsigned(op));
      renderer_composed rb(pf);
      render_figure(ras, sl, rb, plain, mtx, opacity, target);
    } else {
      render_figure(ras, sl, base, plain, mtx, opacity, target);
    }
    return;
  }

  if (attr.filter_blur > 0 || attr.filter_shadow_color.a) {
    filter_figure(ras, sl, base, attr, mtx, opacity, target);
    return;
  }

  if (attr.shadow_color.a && (attr.shadow_dx || attr.shadow_dy || attr.shadow_blur)) {
    PXMP shadow;
    rendering_buffer rows;
    if (shadow.Configure(target.LayWidth(), target.LayHeight(), 32, -1, 0x80000000u)) {
      shadow.Clear();
      if (attach_pixmap(rows, shadow, 32)) {
        frame_attributes plain = attr;
        plain.shadow_color.a = 0;
        plain.composition = 0;
        plain.image = nullptr;
        plain.picture = nullptr;
        pixfmt_plain pf(rows);
        renderer_plain rb(pf);
        render_figure(ras, sl, rb, plain, mtx, opacity, shadow);
        MonotoneImage(shadow, int(attr.shadow_color.r) << 16 | int(attr.shadow_color.g) << 8 | attr.shadow_color.b,
                      attr.shadow_color.a);
        if (attr.shadow_blur > 0 && attach_pixmap(rows, shadow, 32)) {
          pixfmt_plain blur(rows);
          stack_blur_rgba32(blur, unsigned(attr.shadow_blur), unsigned(attr.shadow_blur));
        }
        MergeRaster(shadow, 0, 0, target, attr.shadow_dx, attr.shadow_dy, shadow.LayWidth(), shadow.LayHeight(),
                    0, 255, 0);
      }
    }
  }

  double coarse = curve_scale(attr, mtx);
  if (coarse == 0) return;  // not a finite place

  bool level = false;  // filled without the rasterizer
  if (attr.fill_kind != paint_none) {
    m_render_transform = mtx;
    unsigned a = combine_opacity(opacity, attr.fill_opacity);
    if (std::is_same<Scanline, scanline_u8>::value && std::is_same<RendererBase, renderer_plain>::value &&
        attr.fill_kind < paint_server && !attr.even_odd &&
        attr.stroke_kind == paint_none && !attr.text_outline) {
      rgba8 c = attr.fill_color;
      c.a = int8u(combine_opacity(c.a, a));
      level = detail::fill_level_rectangle(base, m_storage, attr.first_vertex, mtx, c);
    }
  }
  if (attr.fill_kind != paint_none && !level) {
    unsigned a = combine_opacity(opacity, attr.fill_opacity);
    ras.reset();
    ras.filling_rule(attr.even_odd ? fill_even_odd : fill_non_zero);
    typedef conv_transform<path_storage> transformed;
    typedef conv_curve<transformed> flattened;
    transformed tr(m_storage, m_render_transform);
    flattened curve(tr);
    curve.approximation_scale(coarse);
    if (attr.text_outline || (attr.stroke_kind != paint_none && stroke_hides_seam(attr))) {
      conv_contour<flattened> contour(curve);
      contour.width(attr.text_outline ? 0.5 : 1.0);
      contour.miter_limit(attr.miter_limit);
      contour.auto_detect_orientation(false);
      ras.add_path(contour, attr.first_vertex);
    } else {
      ras.add_path(curve, attr.first_vertex);
    }
    paint(ras, sl, base, attr, attr.fill_kind, attr.fill_paint, attr.fill_color, attr.fallback & fallback_fill, mtx, a);
  }

  if (attr.stroke_kind != paint_none) {
    m_render_transform = mtx;
    unsigned a = combine_opacity(opacity, attr.stroke_opacity);
    double s = mtx.scale();
    typedef conv_curve<path_storage> flattened;
    flattened curve(m_storage);
    curve.angle_tolerance(attr.stroke_width * s > 1 && coarse == 1 ? 0.2 : 0);
    curve.approximation_scale(coarse);
    ras.reset();
    ras.filling_rule(fill_non_zero);
    line_join_e join = attr.line_join <= miter_join_round ? line_join_e(attr.line_join) : miter_join;
    // Past the miter limit a miter join is a bevel, not a miter cut at the
    // limit (the stroker's plain miter).
    if (join == miter_join) join = miter_join_revert;
    line_cap_e cap = attr.line_cap <= round_cap ? line_cap_e(attr.line_cap) : butt_cap;

    // The dash list: an odd list repeats; a negative entry, a sum of 0 or
    // a pattern too fine for the path's length draws the line solid.
    double dashes[2 * max_dashes];
    unsigned count = attr.dash_count < unsigned(max_dashes) ? attr.dash_count : unsigned(max_dashes);
    double total = 0;
    bool dashed = count > 0;
    for (unsigned i = 0; i < count; ++i) {
      if (attr.dashes[i] < 0) dashed = false;
      dashes[i] = dashes[i + count] = attr.dashes[i];
      total += attr.dashes[i];
    }
    if (count & 1) {
      count *= 2;
      total *= 2;
    }
    if (total <= 0) dashed = false;
    double periods = 0;
    if (dashed) {
      double length = path_length(curve, attr.first_vertex);
      periods = length / total;
      if (!(periods < double(max_dash_periods))) dashed = false;
    }
    double arcs = stroke_scale(attr.stroke_width, s * coarse, dashed ? periods : 0);

    if (dashed) {
      typedef conv_dash<flattened> dash_type;
      typedef conv_stroke<dash_type> stroke_type;
      dash_type dash(curve);
      dash.remove_all_dashes();
      for (unsigned pos = 0; pos + 1 < count; pos += 2) dash.add_dash(dashes[pos], dashes[pos + 1]);
      double offset = std::fmod(double(attr.dash_offset), total);
      if (offset < 0) offset += total;
      dash.dash_start(offset);
      stroke_type stroke(dash);
      stroke.width(attr.stroke_width);
      stroke.line_join(join);
      stroke.line_cap(cap);
      stroke.miter_limit(attr.miter_limit);
      stroke.inner_join(inner_round);
      stroke.approximation_scale(arcs);
      conv_transform<stroke_type> tr(stroke, m_render_transform);
      ras.add_path(tr, attr.first_vertex);
      bool empty = false;
      for (unsigned pos = 0; pos < count; pos += 2) empty = empty || dashes[pos] == 0;
      if (cap != butt_cap && empty) {
        path_storage dots;
        detail::caps_of_empty_dashes(curve, attr.first_vertex, dashes, count, offset, attr.stroke_width / 2,
                                     cap == round_cap, dots);
        if (dots.total_vertices()) {
          conv_transform<path_storage> placed(dots, m_render_transform);
          ras.add_path(placed);
        }
      }
    } else {
      typedef conv_stroke<flattened> stroke_type;
      stroke_type stroke(curve);
      stroke.width(attr.stroke_width);
      stroke.line_join(join);
      stroke.line_cap(cap);
      stroke.miter_limit(attr.miter_limit);
      stroke.inner_join(inner_round);
      stroke.approximation_scale(arcs);
      conv_transform<stroke_type> tr(stroke, m_render_transform);
      ras.add_path(tr, attr.first_vertex);
      // The stroker drops a subpath of no length; its round or square cap
      // still shows, as a dot.
      if (cap != butt_cap) {
        path_storage dots;
        detail::caps_of_points(m_storage, attr.first_vertex, attr.stroke_width / 2, cap == round_cap, dots);
        if (dots.total_vertices()) {
          conv_transform<path_storage> placed(dots, m_render_transform);
          ras.add_path(placed);
        }
      }
    }
    paint(ras, sl, base, attr, attr.stroke_kind, attr.stroke_paint, attr.stroke_color,
          attr.fallback & fallback_stroke, mtx, a);
  }

  if (attr.image || attr.picture) {
    m_render_transform = mtx;
    picture_placement place;
    if (attr.image ? place_image(attr.image, attr, place) : place_image(attr.picture, attr, place))
      draw_picture(ras, sl, base, place, mtx, opacity);
  }
}

namespace detail {

// Premultiplied picture colours back to plain ones, at an opacity.
class span_unpremultiply {
public:
  explicit span_unpremultiply(unsigned opacity) : m_opacity(opacity) {}
  void prepare() {}
  void generate(rgba8* span, int, int, unsigned len) const {
    for (; len; --len, ++span) {
      unsigned a = span->a;
      if (a == 0) continue;
      if (a != 255) {
        span->r = blender_argb_plain::demultiply(span->r, a);
        span->g = blender_argb_plain::demultiply(span->g, a);
        span->b = blender_argb_plain::demultiply(span->b, a);
      }
      span->a = int8u(combine_opacity(a, m_opacity));
    }
  }

private:
  unsigned m_opacity;
};

}  // namespace detail

template<class Rasterizer, class Scanline, class RendererBase>
void builder::draw_picture(Rasterizer& ras, Scanline& sl, RendererBase& base, const picture_placement& place,
                           const trans_affine& mtx, unsigned opacity) {
  trans_affine to_device = place.image_to_user;
  to_device *= mtx;
  double det = to_device.determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  // The shown part of user space, through the figure's transform (a skew
  // or a rotation included), filled with the picture filtered bilinearly.
  double xs[4] = {place.x1, place.x2, place.x2, place.x1}, ys[4] = {place.y1, place.y1, place.y2, place.y2};
  ras.reset();
  ras.filling_rule(fill_non_zero);
  for (int i = 0; i < 4; ++i) {
    mtx.transform(&xs[i], &ys[i]);
    if (!(std::fabs(xs[i]) < 1e9 && std::fabs(ys[i]) < 1e9)) return;
    if (i == 0) ras.move_to_d(xs[i], ys[i]);
    else ras.line_to_d(xs[i], ys[i]);
  }
  ras.close_polygon();
  rendering_buffer rows;
  PXMP& pixels = const_cast<PXMP&>(place.pixels);
  if (!attach_pixmap(rows, pixels, 32)) return;
  typedef pixfmt_alpha_blend_rgba<blender_rgba_pre<rgba8, order_argb>, rendering_buffer> source_format;
  typedef image_accessor_clone<source_format> source_type;
  typedef span_interpolator_linear<trans_affine> interpolator_type;
  typedef span_image_filter_rgba_bilinear<source_type, interpolator_type> filter_type;
  source_format pf(rows);
  source_type source(pf);
  trans_affine inverse = to_device;
  inverse.invert();
  interpolator_type interpolator(inverse);
  filter_type filter(source, interpolator);
  detail::span_unpremultiply plain(opacity);
  span_converter<filter_type, detail::span_unpremultiply> spans(filter, plain);
  span_allocator<rgba8> allocator;
  render_scanlines_aa(ras, sl, base, allocator, spans);
}

}  // namespace svg
}  // namespace agg
