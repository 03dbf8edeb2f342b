/*
 * Records drawing calls as a scene that can be rendered later. begin_figure saves the attributes
 * and starts a path, the path commands append vertices to one shared storage, and end_figure
 * stores a copy of the attributes as the figure and restores the saved ones. Patterns and clip
 * paths own no figures: they hold half-open index ranges into the common figure list, set by the
 * list's size at their begin and end calls. Code that renumbers figures or vertices therefore has
 * to remap those ranges and the first-vertex indices.
 */
#include "agg_svg_builder.h"

#include <cmath>

#include "agg_arc.h"
#include "agg_arc_rot.h"
#include "agg_bounding_rect.h"
#include "agg_ellipse.h"
#include "agg_rounded_rect.h"

namespace agg {
namespace svg {

builder::builder()
    : m_current_gradient(nullptr), m_current_pattern(nullptr), m_current_clipper(nullptr),
      m_background(0, 0, 0, 0), m_subpath_count(0), m_subpath_start_x(0), m_subpath_start_y(0), m_text_x(0),
      m_text_y(0), m_nesting(0) {
  for (int i = 0; i < max_text_positions; ++i) m_text_xs[i] = m_text_ys[i] = 0;
}

// The list stores bare pointers, so clearing it would not free the pictures; they are deleted
// here.
builder::~builder() {
  for (LIST<linked_picture*>::NODE* n = m_pictures.first; n; n = n->next) delete n->item;
}

// Takes ownership even when it fails: if the list cannot grow, the picture is deleted and null
// returned. Callers must go on with the returned pointer, not the one they passed.
linked_picture* builder::adopt_picture(linked_picture* picture) {
  if (!picture) return nullptr;
  if (!m_pictures.AppendItem(&picture).node) {
    delete picture;
    return nullptr;
  }
  return picture;
}

// ---- attribute stack --------------------------------------------------------

void builder::push_attr() { push_attr(m_attributes); }

void builder::push_attr(const frame_attributes& attr) {
  frame_attributes copy = attr;  // attr may be the current attributes
  m_attribute_stack.add(m_attributes);
  m_attributes = copy;
  // The opacities the level starts with are recorded apart, so they can still be read after the
  // level sets its own.
  m_attributes.inherited_opacity = m_attributes.opacity;
  m_attributes.inherited_fill_opacity = m_attributes.fill_opacity;
  m_attributes.inherited_stroke_opacity = m_attributes.stroke_opacity;
}

// A pop without a matching push leaves the current attributes as they are.
void builder::pop_attr() {
  if (m_attribute_stack.size() == 0) return;
  m_attributes = m_attribute_stack[m_attribute_stack.size() - 1];
  m_attribute_stack.remove_last();
}

// At the outermost level this is the current set itself, so a write through the reference changes
// what is in force now; deeper down it changes what the next pop_attr restores.
frame_attributes& builder::prev_attr() {
  unsigned n = m_attribute_stack.size();
  return n ? m_attribute_stack[n - 1] : m_attributes;
}

// Takes effect only at the outermost level; inside a pushed level, an open figure included, the
// call is ignored.
void builder::set_background(const rgba8& c) {
  if (m_attribute_stack.size() == 0) m_background = c;
}

// ---- figures ----------------------------------------------------------------

void builder::begin_figure() {
  push_attr();
  // The push comes first, so the vertex index and settings made during the figure vanish with
  // end_figure's pop. Starting a path also puts a stop command after earlier vertices, which marks
  // where the previous figure ends.
  m_attributes.first_vertex = m_storage.start_new_path();
  m_subpath_count = 0;
}

void builder::end_figure(double x, double y, double w, double h) {
  // Counts stored commands, closing commands and moves included. A figure that added none is not
  // recorded, but its attribute level is still popped.
  long n = long(m_storage.total_vertices()) - long(m_attributes.first_vertex);
  if (n > 0) {
    // Fewer than three entries enclose no area, so the fill is dropped. For a default fill the
    // average per subpath counts too, in whole numbers: 8 entries over 3 subpaths give 2 and no
    // fill, 9 give 3 and keep it.
    if (n < 3 || (m_attributes.fill_kind == paint_default && m_subpath_count > 1 && n / m_subpath_count < 3))
      m_attributes.fill_kind = paint_none;
    // Zero width and height mean the caller gave no box, so it is measured from the path. If
    // nothing can be measured, the given position stays with a size of zero.
    if (w == 0 && h == 0) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      if (bounding_rect_single(m_storage, m_attributes.first_vertex, &x1, &y1, &x2, &y2)) {
        x = x1;
        y = y1;
        w = x2 - x1;
        h = y2 - y1;
      }
    }
    m_attributes.frame_x = x;
    m_attributes.frame_y = y;
    m_attributes.frame_width = w;
    m_attributes.frame_height = h;
    m_figures.add(m_attributes);
  }
  pop_attr();
}

// Layer limits travel in the figure list as figures without paint, clips or pictures, so they keep
// their place in the drawing order. The other settings are copied from the current attributes,
// which stay unchanged.
void builder::mark_layer(unsigned mark, unsigned opacity) {
  frame_attributes f = m_attributes;
  f.layer = uint8_t(mark);
  f.opacity = uint8_t(opacity > 255 ? 255 : opacity);
  f.unseen = unseen_layer_mark;
  f.fill_kind = f.stroke_kind = paint_none;
  f.clip_count = 0;
  f.image = nullptr;
  f.picture = nullptr;
  f.shadow_color.a = 0;
  f.first_vertex = m_storage.start_new_path();
  f.frame_x = f.frame_y = f.frame_width = f.frame_height = 0;
  m_figures.add(f);
}

// Moves the block of count figures at from so that it starts at to, counted after the move. Ranges
// held by patterns and clip paths are not adjusted.
void builder::shift_figures(unsigned from, unsigned to, unsigned count) {
  unsigned n = m_figures.size();
  // The tests of from and to against n come before the subtractions, which are unsigned and would
  // wrap otherwise.
  if (count == 0 || from == to || from > n || to > n || count > n - from || count > n - to) return;
  // Rotate the range spanning both places by reversing its parts.
  auto reverse = [this](unsigned a, unsigned b) {  // [a, b)
    while (a + 1 < b) {
      frame_attributes t = m_figures[a];
      m_figures[a] = m_figures[b - 1];
      m_figures[b - 1] = t;
      ++a;
      --b;
    }
  };
  // With A B C D E, from 3, to 1 and count 2, the three reversals give A C B D E, then A C B E D,
  // then A D E B C.
  if (to < from) {  // [to, from) moves down behind the block
    reverse(to, from);
    reverse(from, from + count);
    reverse(to, from + count);
  } else {  // [from + count, to + count) moves up in front of the block
    // With A B C D E, from 0, to 2 and count 2, the steps give B A C D E, then B A D C E, then C D
    // A B E.
    reverse(from, from + count);
    reverse(from + count, to + count);
    reverse(from, to + count);
  }
}

void builder::drop_figures(unsigned count, const uint64_t* keep, unsigned keep_count) {
  unsigned n = m_figures.size();
  if (count > n) count = n;
  // Also covers an empty list, since count was cut down to n.
  if (count == 0) return;
  // Which figures stay: those past the cut and the contents of kept clips.
  pod_array<int8u> stays;
  stays.resize(n);
  for (unsigned i = 0; i < n; ++i) stays[i] = i >= count;
  for (LIST<clipper>::ITER it = m_clippers.Top(); it;) {
    // A clip path that starts at or past the cut is kept without being named; an earlier one needs
    // its identifier in keep.
    bool kept = it->from >= int(count);
    for (unsigned k = 0; k < keep_count && !kept; ++k) kept = keep[k] == it->id;
    if (!kept) {
      it = m_clippers.RemoveItem(it);
      continue;
    }
    for (int i = it->from < 0 ? 0 : it->from; i < it->to && i < int(n); ++i) stays[unsigned(i)] = 1;
    ++it;
  }
  // New positions of the figures that stay, then their vertices copied.
  pod_array<int> place;
  // place[i] is the number of kept figures before i; the extra entry maps a range end equal to n.
  // With 5 figures, count 3 and a kept clip [1, 2), figures 1, 3 and 4 stay, place is 0 0 1 1 2 3,
  // and the clip becomes [0, 1).
  place.resize(n + 1);
  int next = 0;
  for (unsigned i = 0; i < n; ++i) {
    place[i] = next;
    if (stays[i]) ++next;
  }
  place[n] = next;
  path_storage kept_vertices;
  attributes_array kept_figures;
  for (unsigned i = 0; i < n; ++i) {
    if (!stays[i]) continue;
    frame_attributes f = m_figures[i];
    unsigned first = kept_vertices.start_new_path();
    for (unsigned v = f.first_vertex; v < m_storage.total_vertices(); ++v) {
      double x, y;
      unsigned cmd = m_storage.vertex(v, &x, &y);
      // The stop is not copied: start_new_path adds one when the next kept figure begins.
      if (is_stop(cmd)) break;
      kept_vertices.vertices().add_vertex(x, y, cmd);
    }
    f.first_vertex = first;
    kept_figures.add(f);
  }
  for (LIST<clipper>::ITER it = m_clippers.Top(); it; ++it) {
    int from = it->from < 0 ? 0 : it->from > int(n) ? int(n) : it->from;
    int to = it->to < from ? from : it->to > int(n) ? int(n) : it->to;
    it->from = place[unsigned(from)];
    it->to = place[unsigned(to)];
  }
  // Patterns are not removed here. One whose figures were all dropped ends with from equal to to,
  // which find_pattern reads as having no figures of its own.
  for (LIST<pattern>::ITER it = m_patterns.Top(); it; ++it) {
    int from = it->from < 0 ? 0 : it->from > int(n) ? int(n) : it->from;
    int to = it->to < from ? from : it->to > int(n) ? int(n) : it->to;
    it->from = place[unsigned(from)];
    it->to = place[unsigned(to)];
  }
  // The storage is emptied first and refilled command by command, stops included, so vertices get
  // the same indices as in kept_vertices and the new first_vertex values hold.
  m_storage.free_all();
  for (unsigned v = 0; v < kept_vertices.total_vertices(); ++v) {
    double x, y;
    unsigned cmd = kept_vertices.vertex(v, &x, &y);
    m_storage.vertices().add_vertex(x, y, cmd);
  }
  m_figures.remove_all();
  for (unsigned i = 0; i < kept_figures.size(); ++i) m_figures.add(kept_figures[i]);
}

bool builder::bounding_rect(double& x1, double& y1, double& x2, double& y2) {
  bool first = true;
  for (unsigned i = 0; i < m_storage.total_vertices(); ++i) {
    double x, y;
    // Stops and closing commands carry no point of the drawing and would pull the box towards
    // their coordinates.
    if (!is_vertex(m_storage.vertex(i, &x, &y))) continue;
    m_render_transform.transform(&x, &y);
    if (first) {
      x1 = x2 = x;
      y1 = y2 = y;
      first = false;
    } else {
      if (x < x1) x1 = x;
      if (y < y1) y1 = y;
      if (x > x2) x2 = x;
      if (y > y2) y2 = y;
    }
  }
  // Without any vertex the four outputs are left unset, so callers must test the result.
  return !first;
}

// Copies from the start of the given path up to its first stop; later paths in it are left out.
void builder::add_to_storage(path_storage& path) { m_storage.concat_path(path, 0); }

// ---- path commands ------------------------------------------------------------

void builder::move_to(double x, double y, bool rel) {
  // The offset is taken from the last vertex. At the start of a figure the last command is a stop,
  // so a relative move counts as absolute there.
  if (rel) m_storage.rel_to_abs(&x, &y);
  m_storage.move_to(x, y);
  // The start is kept for close_subpath, and the count feeds the fill test in end_figure. Shapes
  // that write to the storage directly change neither.
  m_subpath_start_x = x;
  m_subpath_start_y = y;
  ++m_subpath_count;
}

void builder::line_to(double x, double y, bool rel) {
  if (rel) m_storage.rel_to_abs(&x, &y);
  m_storage.line_to(x, y);
}

void builder::hline_to(double x, bool rel) {
  // With no earlier vertex there is no y to keep, so the command is dropped; vline_to does the
  // same for x.
  if (m_storage.total_vertices() == 0) return;
  double lx, ly;
  m_storage.last_vertex(&lx, &ly);
  if (rel) x += lx;
  m_storage.line_to(x, ly);
}

void builder::vline_to(double y, bool rel) {
  if (m_storage.total_vertices() == 0) return;
  double lx, ly;
  m_storage.last_vertex(&lx, &ly);
  if (rel) y += ly;
  m_storage.line_to(lx, y);
}

void builder::curve3(double x1, double y1, double x, double y, bool rel) {
  // Both points are converted before the curve is stored, so both are relative to the same current
  // point. From (10, 10), a control of (5, 0) and an end of (10, 0) become (15, 10) and (20, 10).
  if (rel) {
    m_storage.rel_to_abs(&x1, &y1);
    m_storage.rel_to_abs(&x, &y);
  }
  m_storage.curve3(x1, y1, x, y);
}

// The library finds the missing control point by mirroring that of a preceding curve about the
// current point; without such a curve it uses the current point.
void builder::curve3(double x, double y, bool rel) {
  if (rel) m_storage.rel_to_abs(&x, &y);
  m_storage.curve3(x, y);
}

void builder::curve4(double x1, double y1, double x2, double y2, double x, double y, bool rel) {
  if (rel) {
    m_storage.rel_to_abs(&x1, &y1);
    m_storage.rel_to_abs(&x2, &y2);
    m_storage.rel_to_abs(&x, &y);
  }
  m_storage.curve4(x1, y1, x2, y2, x, y);
}

// Only the second control point is given; the first is mirrored from a preceding curve, as in the
// short curve3.
void builder::curve4(double x2, double y2, double x, double y, bool rel) {
  if (rel) {
    m_storage.rel_to_abs(&x2, &y2);
    m_storage.rel_to_abs(&x, &y);
  }
  m_storage.curve4(x2, y2, x, y);
}

void builder::arc_to(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y,
                     bool rel) {
  if (rel) m_storage.rel_to_abs(&x, &y);
  // Radii too small to join the ends grow in proportion until they do; the
  // library does so only up to a factor of sqrt(10) and draws a line beyond.
  double x0 = 0, y0 = 0;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (m_storage.total_vertices() && rx > 0 && ry > 0 && is_vertex(m_storage.last_vertex(&x0, &y0))) {
    // Half the chord between the ends is turned into the ellipse's own axes. lambda is then the
    // square of the factor the radii lack: with both radii 5 and ends 20 apart it is 100 / 25 = 4,
    // so the radii double to 10, just half the chord.
    double a = deg2rad(angle), c = std::cos(a), s = std::sin(a);
    double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    double px = c * dx + s * dy, py = -s * dx + c * dy;
    double lambda = (px * px) / (rx * rx) + (py * py) / (ry * ry);
    // Very small radii can overflow lambda to infinity; the radii then go to the library as they
    // are.
    if (lambda > 1 && std::isfinite(lambda)) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
  }
  m_storage.arc_to(rx, ry, deg2rad(angle), large_arc, sweep, x, y);
}

void builder::close_subpath() {
  m_storage.end_poly(path_flags_close);
  // The closing command is not a vertex, so a relative command right after it would have no point
  // to start from. The move restores the subpath's start as the current point.
  m_storage.move_to(m_subpath_start_x, m_subpath_start_y);
}

void builder::rectangle(double x1, double y1, double x2, double y2) {
  m_storage.move_to(x1, y1);
  m_storage.line_to(x2, y1);
  m_storage.line_to(x2, y2);
  m_storage.line_to(x1, y2);
  m_storage.end_poly(path_flags_close);
  // Leaves a current point after the closing command, as close_subpath does.
  m_storage.move_to(x1, y1);
}

namespace {

// Radii beyond this make arcs of more vertices than any target needs; at
// radii where r + 1/8 rounds to r the library's arc step is 0 and its loop
// never ends.
constexpr double max_radius = 1e7;

// Limits the radius in place and keeps its sign: 3e8 becomes 1e7, -3e8 becomes -1e7. Infinite or
// undefined values are refused, and the callers then add no vertices.
bool usable_radius(double& r) {
  if (!std::isfinite(r)) return false;
  if (r > max_radius) r = max_radius;
  else if (r < -max_radius) r = -max_radius;
  return true;
}

}  // namespace

void builder::squircle(double x1, double y1, double x2, double y2, double rx, double ry) {
  if (!usable_radius(rx) || !usable_radius(ry)) return;
  rounded_rect rr;
  rr.rect(x1, y1, x2, y2);
  rr.radius(rx, ry);
  // Shrinks radii that do not fit the sides, all by one factor: on a 10 x 10 box a radius of 8
  // needs 16 per side, so it is scaled by 10 / 16 to 5.
  rr.normalize_radius();
  m_storage.concat_path(rr);
}

void builder::ellipse(double cx, double cy, double rx, double ry) {
  if (!usable_radius(rx) || !usable_radius(ry)) return;
  // The qualified name is needed because inside the class ellipse means this method.
  agg::ellipse e(cx, cy, rx, ry);
  m_storage.concat_path(e);
}

void builder::ellipsoid(double cx, double cy, double rx, double ry, double rotation, double a1, double a2,
                        bool anticlockwise) {
  if (!std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(rotation)) return;
  if (!usable_radius(rx) || !usable_radius(ry)) return;
  // Bring the angles near each other so the arc's own normalisation
  // (whole turns added one at a time) ends at once.
  double d = a2 - a1;
  // A sweep of a whole turn or more draws one full turn in its direction. The difference is taken
  // before a1 is reduced, so the sweep is kept: angles 100 and 101 become about 5.75 and 6.75.
  if (d >= 2 * pi) d = 2 * pi;
  else if (d <= -2 * pi) d = -2 * pi;
  a1 = std::fmod(a1, 2 * pi);
  a2 = a1 + d;
  if (rotation == 0) {
    // The library's flag stands for growing angles, which look clockwise where y points down,
    // hence the negation.
    arc a(cx, cy, rx, ry, a1, a2, !anticlockwise);
    m_storage.concat_path(a);
  } else {
    arc_rot a(cx, cy, rx, ry, rotation, a1, a2, !anticlockwise);
    m_storage.concat_path(a);
  }
}

// ---- gradients and patterns ------------------------------------------------------

gradient* builder::begin_gradient(uint64_t id, uint64_t xlink, bool global, unsigned shape, double x1,
                                  double y1, double x2, double y2, double cx, double cy, double r,
                                  const trans_affine& mtx, double viewport_width, double viewport_height) {
  gradient* g = m_gradients.AppendItem(nullptr);
  if (!g) return nullptr;
  g->set_id(id);
  g->set_xlink(xlink);
  g->set_global(global);
  g->set_shape(shape);
  g->set_projected(true);
  g->set_dimensions(x1, y1, x2, y2, gradient_angle_code(x1, y1, x2, y2), cx, cy, r, viewport_width,
                    viewport_height);
  g->set_transform(mtx);
  // Stays current until end_gradient, so the caller can reach it through current_gradient in
  // between. When the append fails, the previous current gradient is left in place.
  m_current_gradient = g;
  return g;
}

namespace {

// Identifiers need not be unique; the earliest entry in the list wins.
template<class T> T* first_with_id(LIST<T>& servers, uint64_t id) {
  for (typename LIST<T>::ITER it = servers.Top(); it; ++it)
    if (it->id == id) return it;
  return nullptr;
}

// Finds the paint server of an id, following its links a bounded number of
// times: a loop of links finds nothing.
template<class T> T* follow_links(LIST<T>& servers, uint64_t id, int max_hops) {
  for (int hop = 0; hop <= max_hops; ++hop) {
    T* found = first_with_id(servers, id);
    // Returns the last server of the chain, not the one asked for: a linking to b linking to c
    // gives c. A link to itself ends the chain, and a link to an unknown identifier gives null
    // even though the first server exists.
    if (!found || found->xlink == 0 || found->xlink == found->id) return found;
    id = found->xlink;
  }
  return nullptr;
}

}  // namespace

gradient* builder::find_gradient(uint64_t id) { return follow_links(m_gradients, id, max_links); }

pattern* builder::begin_pattern(uint64_t id, uint64_t xlink, bool global, unsigned repeat, unsigned tile_units,
                                double left, double top, double width, double height, const trans_affine& mtx,
                                double viewport_width, double viewport_height) {
  pattern* p = m_patterns.AppendItem(nullptr);
  if (!p) return nullptr;
  p->set_id(id);
  p->set_xlink(xlink);
  p->set_global(global);
  p->set_repeat(repeat);
  p->set_frame(tile_units);
  p->set_left(left);
  p->set_top(top);
  p->set_width(width);
  p->set_height(height);
  p->set_transform(mtx);
  p->set_viewport(viewport_width, viewport_height);
  p->set_builder(this);
  // The range starts empty at the end of the list; figures recorded until end_pattern fall into
  // it.
  p->set_from(int(m_figures.size()));
  p->set_to(int(m_figures.size()));
  m_current_pattern = p;
  return p;
}

void builder::end_pattern() {
  if (m_current_pattern) m_current_pattern->set_to(int(m_figures.size()));
  m_current_pattern = nullptr;
}

bool builder::stroke_hides_seam(const frame_attributes& attr) {
  if (attr.stroke_opacity != 255) return false;
  if (attr.stroke_kind < paint_server) return attr.stroke_color.a == 255;
  const gradient* g = find_gradient(attr.stroke_paint);
  // An identifier that names no gradient, such as a pattern's, counts as covering the seam, and so
  // does a gradient without stops.
  if (!g) return true;
  for (const gradient::stop& s : g->stops)
    if (s.color.a != 255) return false;
  return true;
}

pattern* builder::find_pattern(uint64_t id) {
  pattern* p = first_with_id(m_patterns, id);
  if (!p || p->from != p->to || !p->xlink || p->xlink == p->id) return p;
  // A pattern without figures of its own draws those of the one it links to.
  if (pattern* source = first_with_id(m_patterns, p->xlink))
    if (source->owner == p->owner) {
      p->from = source->from;
      p->to = source->to;
    }
  return p;
}

unsigned builder::paint_server_count() const {
  return unsigned(m_gradients.LayItemCount() + m_patterns.LayItemCount());
}

void builder::keep_paint_servers(bool (*keep)(void* data, uint64_t id), void* data) {
  for (LIST<gradient>::ITER it = m_gradients.Top(); it;) {
    if (keep(data, it->id)) {
      ++it;
      continue;
    }
    // The current pointer is cleared before the removal so that it cannot outlive the entry.
    // RemoveItem gives the following entry, so this branch does not advance.
    if (m_current_gradient == static_cast<gradient*>(it)) m_current_gradient = nullptr;
    it = m_gradients.RemoveItem(it);
  }
  for (LIST<pattern>::ITER it = m_patterns.Top(); it;) {
    if (keep(data, it->id)) {
      ++it;
      continue;
    }
    if (m_current_pattern == static_cast<pattern*>(it)) m_current_pattern = nullptr;
    it = m_patterns.RemoveItem(it);
  }
}

void builder::rename_paint_servers(uint64_t from, uint64_t to) {
  for (LIST<gradient>::ITER it = m_gradients.Top(); it; ++it)
    if (it->id == from) it->id = to;
  for (LIST<pattern>::ITER it = m_patterns.Top(); it; ++it)
    if (it->id == from) it->id = to;
  // The paint identifier is compared only where the kind says that a paint server is used. Saved
  // levels are renamed as well, or a later pop_attr would bring the old identifier back.
  auto rename = [&](frame_attributes& a) {
    if (a.fill_kind >= paint_server && a.fill_paint == from) a.fill_paint = to;
    if (a.stroke_kind >= paint_server && a.stroke_paint == from) a.stroke_paint = to;
  };
  for (unsigned i = 0; i < m_figures.size(); ++i) rename(m_figures[i]);
  for (unsigned i = 0; i < m_attribute_stack.size(); ++i) rename(m_attribute_stack[i]);
  rename(m_attributes);
}

// ---- clip paths -----------------------------------------------------------------

clipper* builder::begin_clipper(uint64_t id, bool user_space, unsigned region_units, double region_x,
                                double region_y, double region_width, double region_height,
                                double viewport_width, double viewport_height) {
  clipper* c = m_clippers.AppendItem(nullptr);
  if (!c) return nullptr;
  c->id = id;
  c->user_space = user_space;
  c->region_units = uint8_t(region_units);
  // Kind and colour come from the attributes in force now, so they must be set before this call.
  c->kind = m_attributes.clip_kind;
  c->color = m_attributes.fill_color;
  c->region_x = region_x;
  c->region_y = region_y;
  c->region_width = region_width;
  c->region_height = region_height;
  c->viewport_width = viewport_width;
  c->viewport_height = viewport_height;
  // The range is empty until end_clipper extends it over the figures recorded in between.
  c->from = c->to = int(m_figures.size());
  m_current_clipper = c;
  return c;
}

void builder::end_clipper() {
  if (!m_current_clipper) return;
  m_current_clipper->to = int(m_figures.size());
  m_current_clipper = nullptr;
}

// Takes the first clip path with the identifier; unlike gradients and patterns, no links are
// followed.
clipper* builder::find_clipper(uint64_t id) {
  for (LIST<clipper>::ITER it = m_clippers.Top(); it; ++it)
    if (it->id == id) return it;
  return nullptr;
}

}  // namespace svg
}  // namespace agg
