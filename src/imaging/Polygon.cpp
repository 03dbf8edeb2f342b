/*
 * Builds polygons as chains of vertices that run steadily down or up, and answers which pixels lie
 * inside them. Appending extends the last chain or starts a new one when the vertical direction
 * turns. Normalize then makes the chains run downward and sorts them by their upper end, which
 * both the point test and the row walk rely on. Both count the chains at or left of a pixel, an
 * odd count meaning inside. Outline drawing follows the stored order instead, so it belongs before
 * Normalize.
 */
#include "imaging/Polygon.h"

#include <climits>

#include "imaging/Primitives.h"

namespace {

constexpr int None = int(0x80000000u);

inline bool IsNone(PAIR p) { return p.x == None || p.y == None; }

// u.x + ceil(b / a) for a > 0, kept in int range.
int CeilingOver(int ux, int64_t b, int64_t a) {
  // Integer division truncates toward zero, so each sign needs its own form: 7 over 2 gives 8 / 2
  // = 4, and -7 over 2 gives -3.
  int64_t q = b >= 0 ? (b + a - 1) / a : -((-b) / a);
  int64_t t = ux + q;
  return int(t < INT_MIN ? INT_MIN : t > INT_MAX ? INT_MAX : t);
}

}  // namespace

LIST<PAIR>::NODE* EDGE::AppendVertex(PAIR p) {
  auto* node = vertices.MakeNode(&p, -2);
  if (!node) return nullptr;
  area.Include(p.x, p.y);
  normalized = 0;
  return node;
}

// Swaps items from both ends inward, for upward chains only. The flag stops a second call from
// turning the chain back; AppendVertex clears it.
void EDGE::Normalize() {
  if (direction != -1 || normalized) return;
  auto* a = vertices.first;
  auto* b = vertices.GetLastNode();
  for (int i = 0, n = vertices.count / 2; a && b && i < n; i++, a = a->next, b = b->previous) {
    PAIR t = a->item;
    a->item = b->item;
    b->item = t;
  }
  normalized = 1;
}

PAIR* PLGN::AppendVertex(PAIR p) {
  if (IsNone(first)) {
    first = last = p;
    return &first;
  }
  // Down, or rightward on the same row, is 1; all else, a repeated point included, is -1.
  int d = (p.y > last.y || (p.y == last.y && p.x > last.x)) ? 1 : -1;
  LIST<EDGE>::NODE* made = nullptr;
  EDGE* chain = edges.LastItem();
  if (!chain || chain->direction != d) {
    made = edges.MakeNode(nullptr, -2);
    if (!made) return nullptr;
    chain = &made->item;
    chain->area = AREA();
    chain->direction = d;
    chain->normalized = 0;
    // A new chain begins with the previous vertex, so neighbouring chains share their turning
    // point.
    if (!chain->AppendVertex(last)) {
      edges.RemoveNode(made);
      return nullptr;
    }
  }
  auto* node = chain->AppendVertex(p);
  if (!node) {
    // Removing the new chain and leaving last alone keeps the polygon as it was before the failed
    // append.
    if (made) edges.RemoveNode(made);
    return nullptr;
  }
  last = p;
  return &node->item;
}

void PLGN::Normalize() {
  for (auto* e = edges.first; e; e = e->next) {
    e->item.Normalize();
    area.Include(e->item.area);
  }
  edges.SortLinked(&PLGN::CompareEdges);
}

int PLGN::CompareEdges(const EDGE& a, const EDGE& b, unsigned) {
  auto* fa = a.vertices.first;
  auto* fb = b.vertices.first;
  if (!fa || !fb) return 0;
  PAIR pa = fa->item, pb = fb->item;
  if (pa.y != pb.y) return pa.y < pb.y ? -1 : 1;
  if (pa.x != pb.x) return pa.x < pb.x ? -1 : 1;
  if (!fa->next || !fb->next) return 0;
  int64_t ax = int64_t(fa->next->item.x) - pa.x, ay = int64_t(fa->next->item.y) - pa.y;
  int64_t bx = int64_t(fb->next->item.x) - pb.x, by = int64_t(fb->next->item.y) - pb.y;
  // Chains from the same point are ordered by slope, leftmost first: steps a = (5, 10) and b =
  // (-5, 10) give 50 + 50 = 100, so a sorts after b.
  int64_t v = by * ax - bx * ay;
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

int PLGN::Contains(int x, int y) {
  int8_t sum = 0;
  for (EDGE* e = edges.FirstItem(); e; e = edges.NextItem()) {
    const AREA& a = e->area;
    if (a.top >= y) break;
    if (y > a.bottom - 1 || a.left >= x) continue;
    bool counts = x >= a.right;
    if (!counts) {
      const LIST<PAIR>::NODE* v = e->vertices.first;
      while (v && v->item.y < y) v = v->next;
      if (v && v->previous) {
        PAIR u = v->previous->item, w = v->item;
        // Compares by cross-multiplying, without division: on the segment (0,0) to (10,4) at y =
        // 2, 4x >= 20 holds from x = 5 on.
        counts = int64_t(w.y - u.y) * (int64_t(x) - u.x) >= int64_t(w.x - u.x) * (int64_t(y) - u.y);
      }
    }
    if (counts) sum = int8_t(sum + e->direction);
  }
  return sum & 1;
}

namespace PolygonWalk {

int CrossingOf(CHAIN& chain, int y) {
  const auto* v = chain.node;
  while (v && v->item.y < y) v = v->next;
  // The chain remembers its segment and never steps back, so rows must be asked for in increasing
  // order.
  if (v) chain.node = v;
  // These bounds repeat the area tests in Contains, which ignores columns up to left and always
  // counts from right on.
  int from = chain.area.left + 1, t = chain.area.right;
  if (v && v->previous) {
    PAIR u = v->previous->item, w = v->item;
    int s = CeilingOver(u.x, int64_t(w.x - u.x) * (int64_t(y) - u.y), int64_t(w.y) - u.y);
    if (s < t) t = s;
  }
  return t > from ? t : from;
}

// next, active and activeCount carry over from row to row. Finished chains are squeezed out of
// active in place, and xs is kept sorted by insertion.
int RowCrossings(CHAIN* chains, int count, int& next, int* active, int& activeCount, int* xs, int y) {
  while (next < count && chains[next].area.top < y) active[activeCount++] = next++;
  int k = 0, kept = 0;
  for (int i = 0; i < activeCount; i++) {
    CHAIN& c = chains[active[i]];
    if (y > c.area.bottom - 1) continue;  // done for good
    active[kept++] = active[i];
    int x = CrossingOf(c, y);
    int j = k++;
    while (j > 0 && xs[j - 1] > x) xs[j] = xs[j - 1], j--;
    xs[j] = x;
  }
  activeCount = kept;
  return k;
}

}  // namespace PolygonWalk

void RenderPolygon(PLGN& polygon, int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty) {
  if (IsNone(polygon.first)) return;
  PAIR current = polygon.first;
  for (auto* e = polygon.edges.first; e; e = e->next)
    for (auto* v = e->item.vertices.first; v; v = v->next)
      if (v->item != current) {
        PRMT::RenderLine(current, v->item, mode, dash, brush, mask, dirty, nullptr);
        current = v->item;
      }
}

void PLGN::Render(int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty) {
  RenderPolygon(*this, mode, dash, brush, mask, dirty);
}
