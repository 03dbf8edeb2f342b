// Linear and radial gradients: the record, its realisation for a figure box
// (a transform from user space to gradient space and a 256-entry colour
// table), and the shape function the span generator calls.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "agg_color_rgba.h"
#include "agg_gradient_lut.h"
#include "agg_trans_affine.h"

namespace agg {
namespace svg {

class gradient {
public:
  enum { max_stops = 1024 };
  typedef gradient_lut<color_interpolator<rgba8>, 256> color_table;

  uint64_t id;
  uint64_t xlink;
  bool global;
  bool lut_ready;
  uint8_t shape;     // 0 linear, other radial
  uint8_t coverage;  // radial without radius: 0 farthest corner, 1 closest side, 2 farthest side
  double x1, y1, x2, y2;
  double cx, cy, r;
  uint32_t x_mask, y_mask;
  double angle;  // extra rotation of a linear gradient, radians
  // An oblique vector (SVG, canvas) is followed exactly: the value is the
  // projection onto it, not the mean of the two coordinates.
  bool projected;
  // A radial gradient of radius 0 has only its end: the last stop's colour.
  bool end_only;
  double last_offset;
  trans_affine matrix;              // gradient space to user space
  trans_affine gradient_transform;  // the gradient's own transform
  color_table colors;
  // The stops as given, offsets clamped to 0..1 and made non-decreasing.
  struct stop {
    double offset;
    rgba8 color;
  };
  std::vector<stop> stops;
  // What the table is built from: the number of stops, whether two of them
  // differ in offset, and the colour of the first stop.
  unsigned stop_count;
  bool distinct;
  double first_offset;
  rgba8 single_color;

  gradient();
  gradient(const gradient& o) = default;
  gradient& operator=(const gradient& o) = default;
  virtual ~gradient() {}

  void set_id(uint64_t v) { id = v; }
  void set_xlink(uint64_t v) { xlink = v; }
  void set_global(bool v) { global = v; }
  void set_shape(unsigned v) { shape = uint8_t(v); }
  void set_coverage(unsigned v) { coverage = uint8_t(v); }
  void set_transform(const trans_affine& m) { gradient_transform = m; }
  void set_projected(bool v) { projected = v; }

  void set_dimensions(double x1, double y1, double x2, double y2, double angle, double cx, double cy,
                      double r, double width, double height);
  void add_step(double offset, const rgba8& color);
  // Builds the matrix for the figure box and, when needed, the colour table.
  void realize(double x, double y, double w, double h);
  void build_table();

  // Shape function over gradient space with 4 fractional bits.
  int calculate(int x, int y, int = 0) const {
    if (shape) {
      double d = double(x) * double(x) + double(y) * double(y);
      double s = std::sqrt(d);
      return s > 1e9 ? 1000000000 : int(s);
    }
    long v = long(x & int32_t(x_mask)) + long(y & int32_t(y_mask));
    if (x_mask && y_mask) v >>= 1;
    return v > 1000000000 ? 1000000000 : (v < -1000000000 ? -1000000000 : int(v));
  }

  // Paints the rasterised outline with the gradient for the figure box;
  // defined in agg_svg_render.h.
  template<class Rasterizer, class Scanline, class RendererBase>
  void render(Rasterizer& ras, Scanline& sl, RendererBase& base, double x, double y, double w, double h,
              const trans_affine& mtx, unsigned alpha);
};

// Angle code of a gradient vector: 135 oblique, 180 vertical, 90 horizontal.
inline double gradient_angle_code(double x1, double y1, double x2, double y2) {
  if (x1 != x2 && y1 != y2) return 135;
  return x1 == x2 ? 180 : 90;
}

}  // namespace svg
}  // namespace agg
