#include "Shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Plotter.h"
#include "core/Nodes.h"
#include "imaging/Pixmap.h"

namespace {
int Clamp32(long long v) { return SaturateInt(v); }

// Adds 0.5 and truncates toward zero.
int RoundHalfUp(double v) { return SaturateInt(v + 0.5); }

template <class T>
STYLE_GROUP<T>* AppendGroup(STYLE_GROUP<T>*& head, int count) {
  auto* g = new STYLE_GROUP<T>;
  if (!g) return nullptr;
  if (count > 0) {
    g->styles = new T[size_t(count)];
    if (!g->styles) {
      delete g;
      return nullptr;
    }
  }
  g->count = count;
  STYLE_GROUP<T>** end = &head;
  while (*end) end = &(*end)->next;
  *end = g;
  return g;
}

template <class T>
void FreeGroups(STYLE_GROUP<T>*& head) {
  while (head) {
    STYLE_GROUP<T>* g = head;
    // The head moves on before the group is deleted, so the caller's pointer ends up null and a
    // second call does nothing.
    head = g->next;
    delete g;
  }
}

// One figure of the outline while Normalize analyses it.
struct FIGURE {
  FSHP::SGMT* first;
  FSHP::SGMT* end;  // the edge after the figure's last
  AREA box;
  uint32_t flags;
  FILL_DSCR* style;
  // Index into the same array of figures, or -1 for a figure that no other one holds.
  int parent;
  int depth;
  uint32_t run;  // 0x20 and 0x40 of this run
};
}  // namespace

STYLE_GROUP<FILL_DSCR>* FSHP::AddFillGroup(int count) { return AppendGroup(fillGroups, count); }

STYLE_GROUP<LINE_DSCR>* FSHP::AddLineGroup(int count) { return AppendGroup(lineGroups, count); }

void FSHP::StartFigure(int x, int y) {
  pen.point = PAIR(x, y);
  pen.newFigure = 1;
}

void FSHP::TraceLine(int x, int y, FILL_DSCR* fill0, FILL_DSCR* fill1, LINE_DSCR* line) {
  // An edge without length is dropped before the pen changes, so newFigure stays set and the next
  // real edge still starts the figure.
  if (x == pen.point.x && y == pen.point.y) return;
  if (SGMT* e = new SGMT) {
    e->x0 = pen.point.x;
    e->y0 = pen.point.y;
    e->x1 = x;
    e->y1 = y;
    // A duplicate style is replaced by the earlier one it equals. Normalize and Render compare
    // styles by pointer, and would otherwise take two equal fills for different ones.
    e->fill0 = fill0 && fill0->alias ? fill0->alias : fill0;
    e->fill1 = fill1 && fill1->alias ? fill1->alias : fill1;
    e->line = line;
    e->flags = pen.newFigure ? uint32_t(EdgeStartsFigure) : 0u;
    e->next = nullptr;
    if (lastEdge)
      lastEdge->next = e;
    else
      firstEdge = e;
    lastEdge = e;
    edgeCount++;
  }
  if (fill0) hasFill0 = 1;
  if (fill1) hasFill1 = 1;
  if (line) hasLines = 1;
  pen.point = PAIR(x, y);
  pen.newFigure = 0;
}

void FSHP::TraceCurve(int cx, int cy, int x, int y, FILL_DSCR* fill0, FILL_DSCR* fill1, LINE_DSCR* line) {
  pen.fill0 = fill0;
  pen.fill1 = fill1;
  pen.line = line;
  // Curves are divided in quarter twips, which keeps two bits of fraction through the repeated
  // halving. With a depth of 4 a curve becomes at most 16 lines.
  DivideBezier(pen.point.x * 4LL, pen.point.y * 4LL, cx * 4LL, cy * 4LL, x * 4LL, y * 4LL, CurveDepth);
}

void FSHP::DivideBezier(long long x0, long long y0, long long cx, long long cy, long long x1, long long y1,
                        int depth) {
  long long minX = std::min({x0, cx, x1}), maxX = std::max({x0, cx, x1});
  long long minY = std::min({y0, cy, y1}), maxY = std::max({y0, cy, y1});
  // Splitting stops once width plus height of the box around the three points is at most 256
  // quarter twips, that is 64 twips. The curve (0,0), (100,0), (100,100) measures 400 + 400 at
  // first, its halves 400 and its quarters 200, so it ends as four lines.
  if (depth > 0 && (maxX - minX) + (maxY - minY) > CurveTolerance) {
    long long m0x = (x0 + cx) >> 1, m0y = (y0 + cy) >> 1;
    long long m1x = (cx + x1) >> 1, m1y = (cy + y1) >> 1;
    long long qx = (m0x + m1x) >> 1, qy = (m0y + m1y) >> 1;
    // The half nearer the start must be traced first, because TraceLine draws from wherever the
    // pen stands.
    DivideBezier(x0, y0, m0x, m0y, qx, qy, depth - 1);
    DivideBezier(qx, qy, m1x, m1y, x1, y1, depth - 1);
    return;
  }
  // Adding 2 before the shift rounds quarter twips to the nearest twip: 175 gives 177 >> 2 = 44.
  // The start point is not passed on, as the pen is already there.
  TraceLine(Clamp32((x1 + 2) >> 2), Clamp32((y1 + 2) >> 2), pen.fill0, pen.fill1, pen.line);
}

// Marks each style that equals an earlier one as its alias. The search runs from the oldest group
// and stops at the style itself, so an alias points backwards and the first of several equal
// styles stays a real one.
void FSHP::CheckStyles(FILL_DSCR* styles, int count) {
  for (int i = 0; i < count; i++) {
    FILL_DSCR* style = &styles[i];
    FILL_DSCR* match = nullptr;
    for (STYLE_GROUP<FILL_DSCR>* g = fillGroups; g && !match; g = g->next) {
      for (int k = 0; k < g->count; k++) {
        FILL_DSCR* other = &g->styles[k];
        if (other == style) break;
        if (other->Equals(*style)) {
          match = other;
          break;
        }
      }
      if (g->styles == styles) break;
    }
    if (match) {
      style->alias = match;
      style->kind = FillAlias;
    }
  }
}

void FSHP::Normalize() {
  // Sides are worked out just for shapes that use one side throughout. Where both sides occur, the
  // edges already tell what lies left and right of them, and they are left alone.
  if (hasFill0 != hasFill1 && firstEdge) {
    static thread_local FIGURE figures[MaxFigures];
    int count = 0;
    // A. Figures, their extreme turn, closure, sides used and boxes.
    for (SGMT* e = firstEdge; e && count < MaxFigures;) {
      FIGURE& f = figures[count++];
      f.first = e;
      f.box = AREA();
      uint32_t used = 0;
      SGMT* q = e;
      SGMT* last = e;
      SGMT* s = e;
      do {
        // Looks for the edge that ends at the topmost point, the leftmost one on a tie. The
        // outline cannot bend inwards at such an extreme point, so the turn there gives the
        // direction of the whole figure.
        if (s->y1 < q->y1 || (s->y1 == q->y1 && s->x1 <= q->x1)) q = s;
        if (s->fill0) used |= EdgeHasFill0;
        if (s->fill1) used |= EdgeHasFill1;
        f.box.Include(s->x0, s->y0);
        f.box.Include(s->x1, s->y1);
        last = s;
        s = s->next;
      } while (s && !(s->flags & EdgeStartsFigure));
      f.end = s;
      // An open figure is turned as it is filled: closed by a straight edge
      // from its last point back to its first, walked last.
      const bool closed = e->x0 == last->x1 && e->y0 == last->y1;
      const SGMT closing = {last->x1, last->y1, e->x0, e->y0, nullptr, nullptr, nullptr, 0, nullptr};
      const SGMT* qe = q;
      if (!closed && (closing.y1 < q->y1 || (closing.y1 == q->y1 && closing.x1 <= q->x1))) qe = &closing;
      // The edge that leaves the extreme point: the next in the list, or at the figure's end the
      // first edge if the figure is closed, else the closing edge.
      const SGMT* r = qe == &closing ? e : q->next != s ? q->next : closed ? e : &closing;
      // Cross product of the two edges at the extreme point. For the square (0,0), (10,0),
      // (10,10), (0,10) the edges are (0,10)-(0,0) and (0,0)-(10,0), giving lhs = 10 * 10 = 100
      // and rhs = 0, hence clockwise with y pointing down.
      long long lhs = (long long)(r->x1 - (long long)r->x0) * ((long long)qe->y0 - qe->y1);
      long long rhs = ((long long)qe->x0 - qe->x1) * ((long long)r->y1 - r->y0);
      e->flags |= used;
      if (lhs > rhs) e->flags |= EdgeClockwise;
      if (closed) e->flags |= EdgeClosed;
      f.flags = e->flags;
      f.style = e->fill0 ? e->fill0 : e->fill1;
      f.parent = -1;
      f.run = 0;
      e = s;
    }
    // B. Parents: the smallest other box that holds the figure's widened box.
    for (int i = 0; i < count; i++) {
      // Widening by one keeps two figures with the same box from becoming each other's parent.
      AREA widened = figures[i].box;
      widened.Expand(1);
      AREA candidate;
      candidate.Maximize();
      for (int k = 0; k < count; k++) {
        // A box that contains the present candidate is no tighter than it, so it is passed over
        // and the innermost holder remains.
        if (k == i || !figures[k].box.Contains(widened) || figures[k].box.Contains(candidate)) continue;
        bool loops = false;
        // Follows the chain up from the would-be parent; if it leads back to this figure, the link
        // would close a ring and the depths below would mean nothing.
        for (int p = k, steps = 0; p >= 0 && steps <= count; p = figures[p].parent, steps++)
          if (p == i) {
            loops = true;
            break;
          }
        if (loops) continue;
        figures[i].parent = k;
        candidate = figures[k].box;
      }
    }
    for (int i = 0; i < count; i++) {
      int d = 0;
      for (int p = figures[i].parent; p >= 0 && d < count; p = figures[p].parent) d++;
      figures[i].depth = d;
    }
    // C. Sides, parents before children.
    for (int d = 0; d < count; d++) {
      for (int i = 0; i < count; i++) {
        FIGURE& f = figures[i];
        if (f.depth != d) continue;
        // Decides on which side the fill belongs. A figure without a parent is filled inside. One
        // within a filled parent of the same style is a hole, so the test is reversed; a figure
        // within that hole is filled again. For example, a clockwise outer figure with just fill0
        // has its sides swapped, while a clockwise figure of the same style directly inside it
        // keeps fill0 and cuts a hole.
        bool o = f.flags & EdgeClockwise;
        if (f.parent >= 0 && (figures[f.parent].run & 0x20) && figures[f.parent].style == f.style) o = !o;
        bool only0 = (f.flags & 0x18) == EdgeHasFill0, only1 = (f.flags & 0x18) == EdgeHasFill1;
        if ((o && only0) || (!o && only1)) {
          f.run |= 0x40;
          std::swap(only0, only1);
        }
        bool clockwise = f.flags & EdgeClockwise;
        // 0x20 records that the fill lies inside the figure once any swap is counted, which is
        // what its children ask about.
        if ((clockwise && only1) || (!clockwise && only0)) f.run |= 0x20;
      }
    }
    // D. Turn the figures whose fill lies on the wrong side.
    for (int i = 0; i < count; i++) {
      if (!(figures[i].run & 0x40)) continue;
      for (SGMT* e = figures[i].first; e != figures[i].end; e = e->next) std::swap(e->fill0, e->fill1);
    }
  }
  // E. A line between two equal solid fills of its own colour is not stroked.
  if (hasLines && (hasFill0 || hasFill1)) {
    for (SGMT* e = firstEdge; e; e = e->next) {
      if (!e->line) continue;
      FILL_DSCR* f = e->fill0 ? e->fill0 : e->fill1;
      FILL_DSCR* other = e->fill0 ? e->fill1 : e->fill0;
      // An edge with a single fill has no other side to match, so it keeps its line.
      if (f && f == other && f->kind == FillSolid && f->colour.LayValue() == e->line->colour.LayValue())
        e->line = nullptr;
    }
  }
  // F. Room for the lines around the bounds.
  if (hasLines && bounds.IsValid()) {
    int widest = 0;
    for (STYLE_GROUP<LINE_DSCR>* g = lineGroups; g; g = g->next)
      for (int i = 0; i < g->count; i++)
        if (g->styles[i].width > widest) widest = g->styles[i].width;
    // Half the widest line, rounded up and at least 5: a width of 21 gives 11, a width of 4 gives
    // 5. LayArea widens the bounds by this much.
    int half = (widest + 1) / 2;
    halfLineWidth = int16_t(half > 5 ? half : 5);
  }
}

void FSHP::TransformStyles(const MTRX& matrix, const TNLZ& transform) {
  // The results are stored in the styles themselves, so they hold for the latest matrix and colour
  // transform and have to be renewed before each drawing.
  for (STYLE_GROUP<FILL_DSCR>* g = fillGroups; g; g = g->next)
    for (int i = 0; i < g->count; i++) g->styles[i].Prepare(matrix, transform);
  for (STYLE_GROUP<LINE_DSCR>* g = lineGroups; g; g = g->next)
    for (int i = 0; i < g->count; i++) g->styles[i].transformed = transform.LayTransform(g->styles[i].colour);
}

int FSHP::LayArea(AREA& area, unsigned) {
  area = bounds;
  area.Expand(halfLineWidth);
  return area.IsValid();
}

int FSHP::Polygonize(LIST<PLGN>& outlines, MTRX& m) {
  PLGN* open = nullptr;
  int count = 0;
  // Ends the current outline: the first vertex is repeated if the last one differs, and the
  // polygon is normalized when complete. It must run before a new outline is appended and once
  // more after the loop.
  auto close = [&] {
    if (!open) return;
    if (open->last.x != open->first.x || open->last.y != open->first.y) open->AppendVertex(open->first);
    open->Normalize();
    open = nullptr;
  };
  for (SGMT* e = firstEdge; e; e = e->next) {
    if (e->flags & EdgeStartsFigure) {
      close();
      PLGN fresh;
      open = outlines.AppendItem(&fresh);
      // When the list cannot grow, the outlines finished so far are still counted and returned.
      if (!open) return count;
      count++;
      open->AppendVertex(PAIR(m.LayX(e->x0, e->y0) >> 5, m.LayY(e->x0, e->y0) >> 5));
    }
    if (open) open->AppendVertex(PAIR(m.LayX(e->x1, e->y1) >> 5, m.LayY(e->x1, e->y1) >> 5));
  }
  close();
  return count;
}

void FSHP::Render(PLTT& plotter, MTRX& m, TNLZ& transform, ROLE*) {
  TransformStyles(m, transform);
  // A reflection exchanges the left and right of an edge, so the two fills change places as well.
  // With a negative scaleX, a positive scaleY and no skew, the first product is negative and the
  // others are zero, which counts as mirrored.
  bool mirrored = m.scaleX * m.scaleY < 0 && m.scaleX * m.skewX >= 0 && m.skewY * m.scaleY >= 0;
  plotter.InitPolygon();
  auto add = [&](int x0, int y0, int x1, int y1, FILL_DSCR* fill0, FILL_DSCR* fill1) {
    plotter.AddSegment(m.LayX(x0, y0), m.LayY(x0, y0), m.LayX(x1, y1), m.LayY(x1, y1), mirrored ? fill1 : fill0,
                       mirrored ? fill0 : fill1);
  };
  // A figure's fill that does not come back to its start is closed by a
  // straight edge with the fills of its last filled edge.
  const SGMT* start = firstEdge;
  const SGMT* filled = nullptr;
  const SGMT* last = nullptr;
  auto close = [&] {
    // A figure without filled edges needs no closing. The gap is measured from its last edge,
    // filled or not, since that is where the outline ends.
    if (filled && (last->x1 != start->x0 || last->y1 != start->y0))
      add(last->x1, last->y1, start->x0, start->y0, filled->fill0, filled->fill1);
  };
  // Outlines of one fill style that overlap fill by the even-odd rule unless
  // the shape asks for the non-zero one. Shapes of several styles are planar
  // maps, where both rules agree; glyphs, morphs and drawings keep nesting.
  const FILL_DSCR* only = nullptr;
  bool single = true;
  for (const SGMT* e = firstEdge; e && single; e = e->next)
    for (const FILL_DSCR* f : {e->fill0, e->fill1}) {
      if (!f || f == only) continue;
      // The first style found is remembered and leaves this true; a second, different one makes it
      // false and ends both loops' search.
      single = !only;
      only = f;
    }
  const int evenOdd = version >= 1 && !nonZero && single;
  for (SGMT* e = firstEdge; e; e = e->next) {
    if ((e->flags & EdgeStartsFigure) && e != start) {
      close();
      start = e;
      filled = nullptr;
    }
    last = e;
    if (!e->fill0 && !e->fill1) continue;
    filled = e;
    add(e->x0, e->y0, e->x1, e->y1, e->fill0, e->fill1);
  }
  close();
  plotter.FillPolygon(evenOdd);
  // Lines are stroked after the whole fill, so they lie on top of it, each as a polygon of its
  // own.
  for (SGMT* e = firstEdge; e; e = e->next) {
    if (!e->line || !e->line->width) continue;
    long long X0 = m.LayX(e->x0, e->y0), Y0 = m.LayY(e->x0, e->y0);
    long long X1 = m.LayX(e->x1, e->y1), Y1 = m.LayY(e->x1, e->y1);
    long long L = (long long)std::llround(std::hypot(double(Y0 - Y1), double(X1 - X0)));
    if (L <= 0) continue;
    long long h = RoundHalfUp(e->line->width * (std::fabs(double(m.scaleX) + m.scaleY) / 2) / 2);
    // Very thin lines are kept at 8 units to either side so that they do not vanish when scaled
    // down.
    if (h < 8) h = 8;
    // The vector (nx, ny) is perpendicular to the edge and h long. It gives the width, and turned
    // by a right angle it also lengthens the line by h at both ends, which covers the joints. For
    // (0,0)-(100,0) with h = 8 it is (0,8), and the corners are (-8,-8), (108,-8), (-8,8) and
    // (108,8).
    long long nx = h * (Y0 - Y1) / L, ny = h * (X1 - X0) / L;
    // This style belongs to the plotter and is overwritten for each line, so the polygon has to be
    // filled before the next line begins.
    FILL_DSCR* style = plotter.LayFillStyle();
    style->kind = FillSolid;
    style->table[0] = e->line->transformed.LayValue();
    plotter.InitPolygon();
    auto add = [&](long long ax, long long ay, long long bx, long long by) {
      plotter.AddSegment(Clamp32(ax), Clamp32(ay), Clamp32(bx), Clamp32(by), style, style);
    };
    add(X0 - nx - ny, Y0 + nx - ny, X1 - nx + ny, Y1 - ny - nx);
    add(X0 + nx - ny, Y0 + ny + nx, X1 + nx + ny, Y1 + ny - nx);
    add(X0 + nx - ny, Y0 + ny + nx, X0 - nx - ny, Y0 + nx - ny);
    add(X1 + nx + ny, Y1 + ny - nx, X1 - nx + ny, Y1 - ny - nx);
    plotter.FillPolygon();
  }
}

int FSHP::Print(FILE* out, const unsigned* flags, const int* parents, const AREA* boxes, int count) const {
  if (!out) return 0;
  auto rgb = [](TINT t) { return unsigned(t.red) << 16 | unsigned(t.green) << 8 | t.blue; };
  // Each branch writes 20 columns, blank ones for a fill it cannot describe, so that the line
  // colours stand under each other.
  auto style = [&](const char* side, const FILL_DSCR* f) {
    if (f && f->alias) f = f->alias;
    if (f && f->kind == FillSolid)
      std::fprintf(out, "%s: #%06X         ", side, rgb(f->colour));
    else if (f && (f->kind & 0x10) && f->stopCount)
      std::fprintf(out, "%s: #%06X-%06X  ", side, rgb(f->stops[0]), rgb(f->stops[f->stopCount - 1]));
    else if (f && (f->kind & 0x40) && f->bitmap)
      std::fprintf(out, "%s: %3dx%3dpx       ", side, f->bitmap->width, f->bitmap->height);
    else
      std::fprintf(out, "%20s", "");
  };
  int figure = 0;
  for (const SGMT* e = firstEdge; e; e = e->next) {
    if ((e->flags & EdgeStartsFigure) && figure < count) {
      const AREA& b = boxes[figure];
      std::fprintf(out, "Figure: %d  Mdl: %02X  Scp: %d  Ubc: %d %d %d %d\n", figure, flags[figure], parents[figure],
                   b.left, b.top, b.right, b.bottom);
      figure++;
    }
    std::fprintf(out, "(%5d,%5d) - (%5d,%5d)   ", e->x0, e->y0, e->x1, e->y1);
    style("f0", e->fill0);
    style("f1", e->fill1);
    if (e->line) std::fprintf(out, "l0: #%06X", rgb(e->line->colour));
    std::fputc('\n', out);
  }
  // The stream's error mark is tested once at the end; it also reports an error that was set
  // before this call.
  return std::ferror(out) ? 0 : 1;
}

// Removes the outline but keeps the styles, the bounds and the pen. The shape itself is returned
// so that calls can be chained.
FSHP* FSHP::ClearEdges() {
  while (firstEdge) {
    SGMT* e = firstEdge;
    firstEdge = e->next;
    delete e;
  }
  lastEdge = nullptr;
  edgeCount = 0;
  halfLineWidth = 0;
  return this;
}

void FSHP::Erase() {
  ClearEdges();
  FreeGroups(fillGroups);
  FreeGroups(lineGroups);
}
