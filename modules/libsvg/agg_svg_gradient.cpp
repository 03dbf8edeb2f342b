#include "agg_svg_gradient.h"

#include <algorithm>
#include <cmath>

#include "agg_basics.h"

namespace agg {
namespace svg {

gradient::gradient()
    : id(0), xlink(0), global(false), lut_ready(false), shape(0), coverage(0), x1(0), y1(0), x2(0), y2(0),
      cx(0), cy(0), r(0), x_mask(0), y_mask(0), angle(0), projected(false), end_only(false), last_offset(0), stop_count(0), distinct(false),
      first_offset(0), single_color(0, 0, 0, 0) {}

void gradient::set_dimensions(double ax1, double ay1, double ax2, double ay2, double code, double acx,
                              double acy, double ar, double width, double height) {
  if (shape) {
    cx = acx;
    cy = acy;
    r = ar;
    if (r == 0 && global) {
      cx = width / 2;
      cy = height / 2;
      r = cx > cy ? cx : cy;
    }
    return;
  }
  if (ax1 == 0 && ay1 == 0 && ax2 == 0 && ay2 == 0) {
    code = 90;
    ax2 = global ? width : 1;
  }
  x1 = ax1;
  y1 = ay1;
  x2 = ax2;
  y2 = ay2;
  x_mask = y_mask = 0;
  angle = 0;
  int a = (int(code) + 2) / 5 * 5;
  double m = (x2 - x1) / 2, o = (y2 - y1) / 2;
  const uint32_t all = 0xFFFFFFFFu;
  double k;
  switch (a) {
  case 0: y_mask = all; std::swap(y1, y2); return;
  case 45: x_mask = y_mask = all; std::swap(y1, y2); return;
  case 90: x_mask = all; return;
  case 135:
    x_mask = all;
    if (!projected) y_mask = all;
    return;
  case 180: y_mask = all; return;
  case 225: x_mask = y_mask = all; std::swap(x1, x2); return;
  case 270: x_mask = all; std::swap(x1, x2); return;
  case 315: x_mask = y_mask = all; std::swap(x1, x2); std::swap(y1, y2); return;
  default: break;
  }
  if (a < 45 || a >= 320) {
    y_mask = all;
    angle = deg2rad(a);
    k = m * std::fabs(std::sin(angle));
    double ny1 = y2 + k, ny2 = y1 - k;
    y1 = ny1;
    y2 = ny2;
  } else if (a <= 130) {
    x_mask = all;
    angle = deg2rad(a - 90);
    k = o * std::fabs(std::sin(angle));
    x1 -= k;
    x2 += k;
  } else if (a <= 220) {
    y_mask = all;
    angle = deg2rad(a - 180);
    k = m * std::fabs(std::sin(angle));
    y1 -= k;
    y2 += k;
  } else {
    x_mask = all;
    angle = deg2rad(a - 270);
    k = o * std::fabs(std::sin(angle));
    double nx1 = x2 + k, nx2 = x1 - k;
    x1 = nx1;
    x2 = nx2;
  }
}

void gradient::add_step(double offset, const rgba8& color) {
  if (!(offset >= 0)) offset = 0;  // NaN too
  if (offset > 1) offset = 1;
  last_offset = offset;
  if (stops.size() < max_stops) stops.push_back({offset, color});
  if (stop_count == 0) {
    first_offset = offset;
    single_color = color;
  } else if (offset != first_offset) {
    distinct = true;
  }
  ++stop_count;
  lut_ready = false;
}

void gradient::build_table() {
  colors.remove_all();
  // Stops are taken in offset order, those of one offset in the order given.
  std::stable_sort(stops.begin(), stops.end(), [](const stop& a, const stop& b) { return a.offset < b.offset; });
  // Of stops at one offset the first ends the ramp before it and the last
  // starts the one after it; those between are not seen. The two are set a
  // hair apart, so that the table keeps both; at either end a whole entry
  // apart, so that what lies beyond the ends (the table's first and last
  // entries) takes the outer one.
  const double hair = 1e-6, entry = 1.0 / color_table::size();
  for (size_t i = 0; i < stops.size();) {
    size_t last = i;
    while (last + 1 < stops.size() && stops[last + 1].offset == stops[i].offset) ++last;
    double at = stops[i].offset;
    if (last == i) {
      colors.add_color(at, stops[i].color);
    } else {
      double place = at + hair > 1 ? 1 - entry : at;
      colors.add_color(place, stops[i].color);
      colors.add_color(place + (at == 0 ? entry : hair), stops[last].color);
    }
    i = last + 1;
  }
  const rgba8 &front = stops.empty() ? single_color : stops.front().color,
              &back = stops.empty() ? single_color : stops.back().color;
  bool two_colours = front.r != back.r || front.g != back.g || front.b != back.b || front.a != back.a;
  if (stops.size() >= 2 && (distinct || two_colours)) {
    colors.build_lut();
  } else {
    // Fewer than two stops: the single stop's colour everywhere
    // (transparent without stops), never the table's old content.
    rgba8 c = stop_count ? single_color : rgba8(0, 0, 0, 0);
    for (unsigned i = 0; i < color_table::size(); ++i) const_cast<rgba8&>(colors[i]) = c;
  }
  lut_ready = true;
}

void gradient::realize(double x, double y, double w, double h) {
  // A gradient in the box's units takes its own transform in those units,
  // before the box places it: a rotation turns about the box's corner.
  const trans_affine box(w, 0, 0, h, x, y);
  if (shape) {
    if (!global && r > 0) {
      // The box stretches the circle.
      matrix = trans_affine(r / 256, 0, 0, r / 256, cx, cy);
      matrix *= gradient_transform;
      matrix *= box;
    } else {
      double px = global ? cx : x + cx * w;
      double py = global ? cy : y + cy * h;
      double radius;
      if (global) radius = r;
      else if (coverage == 1) radius = (w < h ? w : h) / 2;
      else if (coverage == 2) radius = (w > h ? w : h) / 2;
      else radius = std::sqrt(w * w / 4 + h * h / 4);
      matrix = trans_affine(radius / 256, 0, 0, radius / 256, px, py);
      matrix *= gradient_transform;
    }
  } else if (projected && x_mask && !y_mask && angle == 0) {
    // Gradient x runs along the vector, y across it, in user space or in
    // the box's units before the box is applied.
    double dx = x2 - x1, dy = y2 - y1;
    matrix = trans_affine(dx / 256, dy / 256, -dy / 256, dx / 256, x1, y1);
    matrix *= gradient_transform;
    if (!global) matrix *= box;
  } else {
    double bx1 = global ? x1 : x + x1 * w, by1 = global ? y1 : y + y1 * h;
    double bx2 = global ? x2 : x + x2 * w, by2 = global ? y2 : y + y2 * h;
    double sx = (bx2 - bx1) / 256, sy = (by2 - by1) / 256;
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    matrix = trans_affine(sx, 0, 0, sy, bx1, by1);
    if (angle != 0) {
      // About the centre of the box the gradient is realised for.
      double mx = x + w / 2, my = y + h / 2;
      matrix *= trans_affine_translation(-mx, -my);
      matrix *= trans_affine_rotation(angle);
      matrix *= trans_affine_translation(mx, my);
    }
    matrix *= gradient_transform;
  }
  if (!lut_ready) build_table();
}

}  // namespace svg
}  // namespace agg
