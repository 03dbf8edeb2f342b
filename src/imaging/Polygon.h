// Polygon operations beyond the PLGN and EDGE members of Pixmap.h: drawing
// the outline, and the scanline walk that the polygon fills use.
#pragma once
#include "imaging/Pixmap.h"

// Draws the polyline through the vertices in append order with
// PRMT::RenderLine, the dash word restarting on every segment; not closed.
void RenderPolygon(PLGN& polygon, int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty);

// Calls span(y, x0, x1) for every run of pixels [x0, x1) of row y inside the
// normalised polygon (even-odd, the same pixels as PLGN::Contains), for the
// rows and columns of the area. 0 when its scratch memory could not be had
// (nothing visited).
template <class SPAN>
int WalkPolygon(PLGN& polygon, AREA area, SPAN span);

// ---- internals of WalkPolygon ----
namespace PolygonWalk {

struct CHAIN {
  const LIST<PAIR>::NODE* node;  // the segment's lower vertex
  AREA area;
};

// The first column from which a chain counts on row y, or INT_MAX when never.
int CrossingOf(CHAIN& chain, int y);

// Active chain crossings of one row, sorted; returns their count.
int RowCrossings(CHAIN* chains, int count, int& next, int* active, int& activeCount, int* xs, int y);

}  // namespace PolygonWalk

template <class SPAN>
int WalkPolygon(PLGN& polygon, AREA area, SPAN span) {
  using namespace PolygonWalk;
  int n = polygon.edges.count;
  if (n <= 0 || !area.IsValid()) return 1;
  void* mem = ::operator new(sizeof(CHAIN) * size_t(n) + sizeof(int) * 2 * size_t(n), std::nothrow);
  if (!mem) return 0;
  CHAIN* chains = static_cast<CHAIN*>(mem);
  int* active = reinterpret_cast<int*>(chains + n);
  int* xs = active + n;
  int count = 0;
  for (auto* e = polygon.edges.first; e && count < n; e = e->next)
    if (e->item.vertices.first) chains[count++] = CHAIN{e->item.vertices.first, e->item.area};
  int next = 0, activeCount = 0;
  for (int y = area.top; y < area.bottom; y++) {
    int k = RowCrossings(chains, count, next, active, activeCount, xs, y);
    for (int i = 0; i + 1 < k; i += 2) {
      int x0 = xs[i] < area.left ? area.left : xs[i];
      int x1 = xs[i + 1] > area.right ? area.right : xs[i + 1];
      if (x0 < x1) span(y, x0, x1);
    }
    if (k & 1) {
      int x0 = xs[k - 1] < area.left ? area.left : xs[k - 1];
      if (x0 < area.right) span(y, x0, area.right);
    }
  }
  ::operator delete(mem);
  return 1;
}
