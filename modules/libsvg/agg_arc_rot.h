// A rotated elliptic arc: agg::arc about the origin, each vertex turned by
// the rotation and moved to the centre.
#pragma once
#include <cmath>

#include "agg_arc.h"
#include "agg_basics.h"

namespace agg {

class arc_rot {
public:
  arc_rot() : m_cx(0), m_cy(0), m_cos(1), m_sin(0) {}
  arc_rot(double cx, double cy, double rx, double ry, double rotation, double a1, double a2, bool ccw) {
    init(cx, cy, rx, ry, rotation, a1, a2, ccw);
  }

  void init(double cx, double cy, double rx, double ry, double rotation, double a1, double a2, bool ccw) {
    m_cx = cx;
    m_cy = cy;
    m_cos = std::cos(rotation);
    m_sin = std::sin(rotation);
    m_arc.init(0, 0, rx, ry, a1, a2, ccw);
  }
  void approximation_scale(double s) { m_arc.approximation_scale(s); }
  void rewind(unsigned id) { m_arc.rewind(id); }
  unsigned vertex(double* x, double* y) {
    unsigned cmd = m_arc.vertex(x, y);
    if (is_vertex(cmd)) {
      double px = *x, py = *y;
      *x = m_cx + px * m_cos - py * m_sin;
      *y = m_cy + px * m_sin + py * m_cos;
    }
    return cmd;
  }

private:
  arc m_arc;
  double m_cx, m_cy, m_cos, m_sin;
};

}  // namespace agg
