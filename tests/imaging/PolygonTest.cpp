/*
 * Builds polygons point by point and checks how the points are cut into edges, how Normalize
 * reorders them, what Contains answers and what RenderPolygon draws. Build feeds in the points,
 * and Vertices flattens an edge's linked list so that it compares as a vector. The square test for
 * Contains calls Normalize after the last point and before its queries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/Polygon.h"
#include "imaging/Primitives.h"

namespace {

std::vector<PAIR> Vertices(const EDGE& e) {
  std::vector<PAIR> v;
  for (auto* n = e.vertices.first; n; n = n->next) v.push_back(n->item);
  return v;
}

void Build(PLGN& p, std::initializer_list<PAIR> pts) {
  for (PAIR q : pts) ASSERT_NE(p.AppendVertex(q), nullptr);
}

TEST(Polygon, SquareChainsAndNormalize) {
  PLGN p;
  Build(p, {PAIR(0, 0), PAIR(10, 0), PAIR(10, 10), PAIR(0, 10), PAIR(0, 0)});
  // A new edge starts where y turns from growing to shrinking. The turning point (10, 10) ends the
  // first edge and also begins the second.
  ASSERT_EQ(p.edges.count, 2);
  EDGE& a = p.edges.first->item;
  EDGE& b = p.edges.first->next->item;
  EXPECT_EQ(a.direction, 1);
  EXPECT_EQ(b.direction, -1);
  EXPECT_EQ(Vertices(a), (std::vector<PAIR>{PAIR(0, 0), PAIR(10, 0), PAIR(10, 10)}));
  EXPECT_EQ(Vertices(b), (std::vector<PAIR>{PAIR(10, 10), PAIR(0, 10), PAIR(0, 0)}));
  // Right and bottom are exclusive, so a largest coordinate of 10 gives 11.
  EXPECT_EQ(a.area, AREA(0, 0, 11, 11));

  p.Normalize();
  EDGE& first = p.edges.first->item;
  EXPECT_EQ(first.direction, -1);
  EXPECT_EQ(first.normalized, 1);
  EXPECT_EQ(Vertices(first), (std::vector<PAIR>{PAIR(0, 0), PAIR(0, 10), PAIR(10, 10)}));
  // Node ids stay with the nodes.
  EXPECT_EQ(first.vertices.first->uid, 1u);
  EXPECT_EQ(p.edges.first->next->item.normalized, 0);
  EXPECT_EQ(p.area, AREA(0, 0, 11, 11));
}

TEST(Polygon, SquareContainsTable) {
  PLGN p;
  Build(p, {PAIR(0, 0), PAIR(10, 0), PAIR(10, 10), PAIR(0, 10), PAIR(0, 0)});
  p.Normalize();
  struct {
    // Of the border, only the bottom row between the corners counts as inside: (5, 10) is in,
    // while (5, 0), (0, 5) and (10, 5) are out.
    int x, y, in;
  } cases[] = {{5, 5, 1}, {1, 5, 1}, {9, 5, 1}, {5, 10, 1}, {5, 0, 0}, {0, 5, 0}, {10, 5, 0}, {5, 11, 0}, {1, 1, 1},
               {9, 10, 1}, {10, 10, 0}, {-1, 5, 0}};
  for (auto c : cases) EXPECT_EQ(p.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST(Polygon, DegenerateInputs) {
  PLGN one;
  Build(one, {PAIR(3, 3)});
  EXPECT_EQ(one.edges.count, 0);
  EXPECT_EQ(one.first, PAIR(3, 3));
  one.Normalize();
  EXPECT_EQ(one.Contains(3, 3), 0);

  PLGN twice;
  Build(twice, {PAIR(3, 3), PAIR(3, 3)});
  ASSERT_EQ(twice.edges.count, 1);
  EXPECT_EQ(twice.edges.first->item.direction, -1);
  EXPECT_EQ(twice.edges.first->item.vertices.count, 2);

  PLGN none;
  EXPECT_EQ(none.Contains(0, 0), 0);
  EXPECT_EQ(none.first.x, int(0x80000000u));
}

TEST(Polygon, ChainsFromOneVertexSortBySlope) {
  // A V shape opening downwards from (10, 0), drawn right leg first.
  PLGN p;
  Build(p, {PAIR(20, 10), PAIR(10, 0), PAIR(0, 10)});
  p.Normalize();
  ASSERT_EQ(p.edges.count, 2);
  // Both legs start at (10, 0) once normalized; the left one sorts first although it was drawn
  // last.
  EXPECT_EQ(Vertices(p.edges.first->item)[1], PAIR(0, 10));
  EXPECT_LT(PLGN::CompareEdges(p.edges.first->item, p.edges.first->next->item, 0), 0);
  EXPECT_GT(PLGN::CompareEdges(p.edges.first->next->item, p.edges.first->item, 0), 0);
}

TEST(Polygon, RenderDrawsOpenPolyline) {
  PLGN p;
  Build(p, {PAIR(0, 0), PAIR(5, 0), PAIR(5, 5)});
  PXMP mask, brush;
  ASSERT_EQ(mask.Configure(8, 8, 32, 0, 0), 1);
  std::memset(mask.raster, 0, size_t(mask.rasterSize));
  AREA dirty;
  RenderPolygon(p, 0, 0, brush, mask, dirty);
  int set = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      bool on = (y == 0 && x <= 5) || (x == 5 && y <= 5);
      EXPECT_EQ(mask.Row(y)[4 * x], on ? 255 : 0) << x << "," << y;
      set += on;
    }
  // Six pixels across and six down share the corner (5, 0).
  EXPECT_EQ(set, 11);
  EXPECT_EQ(mask.Row(5)[0], 0);  // no closing segment
  // One pixel of margin around 0 to 5, with exclusive ends and no clipping to the mask.
  EXPECT_EQ(dirty, AREA(-1, -1, 7, 7));
}

}  // namespace
