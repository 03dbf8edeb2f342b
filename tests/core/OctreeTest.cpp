/*
 * Exercises the colour octree that reduces many colours to a small palette: values go in along a
 * path of octants, nodes are folded until the leaves fit the limit, and the leaves are averaged
 * into palette entries. Color supplies both the value and its path, and Reduce runs the full
 * sequence. Walk recounts the tree by hand so that ExpectConsistent can compare the result with
 * the counters the tree keeps. That check must come before SynthesizeLeaves, which uses t.leaves
 * for its own count.
 */
#include "core/Octree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Tree = TREE<8, 8, 3>;
using Node = Tree::NODE;

struct Color {
  unsigned char v[3];
  unsigned char path[8];
  Color(int r, int g, int b) : v{(unsigned char)r, (unsigned char)g, (unsigned char)b} {
    // Each depth takes one bit of every channel, highest first, with red as 4, green as 2 and blue
    // as 1. For (200, 100, 50) the top bits 1, 0, 0 give octant 4, the next ones 1, 1, 0 give 6,
    // then 0, 1, 1 give 3.
    for (int d = 0; d < 8; d++) {
      int bit = 7 - d;
      path[d] = (unsigned char)((((r >> bit) & 1) << 2) | (((g >> bit) & 1) << 1) | ((b >> bit) & 1));
    }
  }
};

void Insert(Tree& t, const Color& c) { EXPECT_EQ(t.InsertItem(c.v, c.path), 1); }

// Counts nodes and leaves by walking, to check the members against.
void Walk(const Node* n, int& nodes, int& leaves) {
  // An empty tree has a null root and counts as zero nodes and leaves.
  if (!n) return;
  nodes++;
  if (n->leaf) leaves++;
  int children = 0;
  unsigned below = 0;
  for (const Node* c : n->child) {
    if (!c) continue;
    children++;
    below += c->count;
    EXPECT_EQ(c->depth, n->depth + 1);
    Walk(c, nodes, leaves);
  }
  EXPECT_EQ(children, n->children);
  if (children) {
    // Only the upper bound is checked: children may not hold more values between them than their
    // parent has counted.
    EXPECT_LE(below, n->count);
  }
}

void ExpectConsistent(const Tree& t) {
  int nodes = 0, leaves = 0;
  Walk(t.root, nodes, leaves);
  EXPECT_EQ(nodes, t.nodes);
  EXPECT_EQ(leaves, t.leaves);
}

// The owner's sequence: limit, insert, purge, synthesise.
std::vector<Color> Reduce(const std::vector<Color>& pixels, int wanted) {
  Tree t;
  t.limit = wanted;
  for (const Color& c : pixels) Insert(t, c);
  if (t.leaves > t.limit) t.PurgeTree(2);
  ExpectConsistent(t);
  std::vector<unsigned char> palette(4 * 256, 0);
  // From here t.leaves is the number of palette entries written, so it starts at 0 and no longer
  // has to match the tree. The entries are 4 bytes apart, of which the first three are read back
  // below.
  t.leaves = 0;
  t.SynthesizeLeaves(t.root, palette.data(), 4);
  std::vector<Color> out;
  for (int i = 0; i < t.leaves; i++) out.emplace_back(palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]);
  return out;
}

// The root plus one node for each of the 8 path steps gives 9 nodes. Each of them counts the value
// and adds up its channels, not just the leaf, which is what lets a node be folded later without
// visiting the values again.
TEST(OctreeTest, OneValueMakesNineNodes) {
  Tree t;
  EXPECT_EQ(t.limit, 16777216);
  Insert(t, Color(200, 100, 50));
  EXPECT_EQ(t.nodes, 9);
  EXPECT_EQ(t.leaves, 1);
  int depth = 0;
  for (const Node* n = t.root; n; depth++) {
    EXPECT_EQ(n->depth, depth);
    EXPECT_EQ(n->count, 1u);
    EXPECT_EQ(n->sums[0], 200u);
    const Node* next = nullptr;
    for (const Node* c : n->child) if (c) next = c;
    if (!next) {
      EXPECT_TRUE(n->leaf);
    }
    n = next;
  }
  EXPECT_EQ(depth, 9);
  // A chain in which no node has two children offers nothing to fold, so the lists stay empty.
  for (auto& list : t.reducible) EXPECT_FALSE(list.IsValid());
}

TEST(OctreeTest, PathsPartingAtDepthThree) {
  // Equal in the two top bits, different in the third.
  Color a(0x00, 0x00, 0x00), b(0x20, 0x00, 0x00);
  Tree t;
  Insert(t, a);
  Insert(t, b);
  // 0x20 has its first set bit at path step 2, so depths 0 to 2 are shared, 3 nodes, and each
  // colour has its own 6 nodes at depths 3 to 8: 3 + 6 + 6 = 15.
  EXPECT_EQ(t.nodes, 15);
  EXPECT_EQ(t.leaves, 2);
  ASSERT_TRUE(t.reducible[2].IsValid());
  EXPECT_EQ(t.reducible[2].LayItemCount(), 1);
  const Node* listed = *t.reducible[2].Top();
  EXPECT_EQ(listed->depth, 2);
  EXPECT_EQ(listed->children, 2);
  // A listed node carries a non-zero uid; once folded and off the list it is back to 0, as checked
  // further down.
  EXPECT_NE(listed->uid, 0);
  for (int d : {0, 1, 3, 4, 5, 6, 7}) EXPECT_FALSE(t.reducible[d].IsValid()) << d;
  ExpectConsistent(t);

  // With the limit 1 the second insertion folds the depth-2 node.
  Tree small;
  small.limit = 1;
  Insert(small, a);
  Insert(small, b);
  // Folding drops the 12 nodes under depth 2 and leaves the root, depth 1 and the new leaf. The
  // leaf keeps the totals of both colours: count 2 and red sum 0 + 0x20.
  EXPECT_EQ(small.nodes, 3);
  EXPECT_EQ(small.leaves, 1);
  const Node* leaf = small.root->child[0]->child[0];
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->leaf);
  EXPECT_EQ(leaf->count, 2u);
  EXPECT_EQ(leaf->sums[0], 0x20u);
  EXPECT_EQ(leaf->uid, 0);
  EXPECT_FALSE(small.reducible[2].IsValid());
  ExpectConsistent(small);
}

TEST(OctreeTest, FoldsTheLeastPopulatedNodeFirst) {
  // Two reducible nodes at depth 7: the first listed holds 3 values, the
  // second 2. The smaller one folds first.
  Color a0(0x10, 0x10, 0x10), a1(0x10, 0x10, 0x11), b0(0xF0, 0xF0, 0xF0), b1(0xF0, 0xF0, 0xF1);
  Tree t;
  Insert(t, a0);
  Insert(t, a0);
  Insert(t, a1);
  Insert(t, b0);
  Insert(t, b1);
  EXPECT_EQ(t.leaves, 4);
  ASSERT_EQ(t.reducible[7].LayItemCount(), 2);
  auto nodeAt7 = [&](const Color& c) {
    const Node* n = t.root;
    // Seven steps from the root, path[0] to path[6], end at depth 7. A missing child ends the walk
    // with null.
    for (int d = 0; d < 7 && n; d++) n = n->child[c.path[d]];
    return n;
  };
  EXPECT_EQ(nodeAt7(a0)->count, 3u);
  t.limit = 3;
  // One fold is enough: the node of b0 and b1 turns two leaves into one, so 4 leaves become 3 and
  // the limit is met before a0's node is touched.
  EXPECT_EQ(t.PurgeTree(0), 1);
  EXPECT_EQ(t.leaves, 3);
  ExpectConsistent(t);
  const Node* b = nodeAt7(b0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->leaf);
  EXPECT_EQ(b->count, 2u);
  EXPECT_EQ(b->sums[2], 0xF0u + 0xF1u);
  EXPECT_FALSE(nodeAt7(a0)->leaf);
  EXPECT_EQ(t.reducible[7].LayItemCount(), 1);
  // Without flag 2 a tree that cannot fold far enough reports failure.
  t.limit = 0;
  EXPECT_EQ(t.PurgeTree(0), 0);
  // The remaining depth-7 node has been folded as well, which leaves one leaf under each of two
  // root octants. The root is not folded although it has two children, so the limit 0 stays out of
  // reach.
  EXPECT_EQ(t.leaves, 2);
  EXPECT_FALSE(t.reducible[7].IsValid());
  ExpectConsistent(t);
}

TEST(OctreeTest, MergesRootLeavesIntoNearestNeighbour) {
  Tree t;
  const unsigned counts[8] = {5, 1, 4, 3, 9, 2, 7, 6};
  // 200 has its top bit set and 10 has not, so colour o lands in root octant o.
  for (int o = 0; o < 8; o++)
    for (unsigned k = 0; k < counts[o]; k++) Insert(t, Color(o & 4 ? 200 : 10, o & 2 ? 200 : 10, o & 1 ? 200 : 10));
  // Each octant becomes a single leaf directly under the root: 8 leaves and 9 nodes, with no node
  // left between them to fold.
  for (int o = 0; o < 8; o++) t.ConvertToLeaf(t.root->child[o]);
  EXPECT_EQ(t.leaves, 8);
  EXPECT_EQ(t.nodes, 9);
  t.limit = 2;
  EXPECT_EQ(t.PurgeTree(0), 0);  // nothing is reducible below the root
  EXPECT_EQ(t.PurgeTree(2), 1);
  EXPECT_EQ(t.leaves, 2);
  EXPECT_EQ(t.root->children, 2);
  ASSERT_NE(t.root->child[2], nullptr);
  ASSERT_NE(t.root->child[6], nullptr);
  // Merging loses no values: 5 + 1 + 4 + 3 + 9 + 2 + 7 + 6 = 37, and 24 + 13 = 37.
  EXPECT_EQ(t.root->child[2]->count, 24u);
  EXPECT_EQ(t.root->child[6]->count, 13u);
  ExpectConsistent(t);
  t.limit = 0;
  EXPECT_EQ(t.PurgeTree(2), 0);  // the last leaf has no partner
  EXPECT_EQ(t.leaves, 1);
  ExpectConsistent(t);
}

TEST(OctreeTest, SynthesizeAveragesAndHonoursTheLimit) {
  Tree t;
  Insert(t, Color(1, 2, 3));
  Node* leaf = t.root;
  while (!leaf->leaf)
    for (Node* c : leaf->child) if (c) { leaf = c; break; }
  // The totals are set by hand so that the averages are known: 30 / 3 = 10, 60 / 3 = 20, and 900 /
  // 3 = 300, which doesn't fit a byte.
  leaf->count = 3;
  leaf->sums[0] = 30;
  leaf->sums[1] = 60;
  leaf->sums[2] = 900;  // an average above 255 is capped
  unsigned char palette[8] = {0};
  t.leaves = 0;
  t.SynthesizeLeaves(t.root, palette, 4);
  EXPECT_EQ(t.leaves, 1);
  EXPECT_EQ(palette[0], 10);
  EXPECT_EQ(palette[1], 20);
  EXPECT_EQ(palette[2], 255);
  EXPECT_EQ(palette[4], 0);

  Tree six;
  for (int o = 0; o < 6; o++) Insert(six, Color(o * 40, 0, 0));
  EXPECT_EQ(six.leaves, 6);
  six.limit = 4;  // set after inserting, so nothing was folded
  unsigned char out[6 * 3] = {0};
  six.leaves = 0;
  six.SynthesizeLeaves(six.root, out, 3);
  EXPECT_EQ(six.leaves, 4);
  const unsigned char want[4] = {0, 40, 80, 120};  // octant order is colour order here
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[3 * i], want[i]) << i;
  // With a stride of 3, byte 12 starts the fifth entry, which must stay untouched once the limit
  // of 4 is reached.
  EXPECT_EQ(out[12], 0);
}

TEST(OctreeTest, OctantAboveSevenStopsTheValue) {
  Tree t;
  Color c(255, 255, 255);
  // Octants run from 0 to 7, so the fourth step can't be taken. InsertItem still returns 1, but
  // the value ends at depth 3 in a node that is no leaf.
  c.path[3] = 8;
  Insert(t, c);
  EXPECT_EQ(t.nodes, 4);  // root and depths 1 to 3
  EXPECT_EQ(t.leaves, 0);
  ExpectConsistent(t);
  t.limit = 7;
  t.Free();
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(t.nodes, 0);
  // Free empties the tree but keeps its limit, and the next insertion builds a new root.
  EXPECT_EQ(t.limit, 7);
  Insert(t, Color(1, 1, 1));
  EXPECT_EQ(t.nodes, 9);
}

TEST(OctreeTest, ReducesAnImageToASensiblePalette) {
  // Four clusters of colours, 50 pixels each, with small variations.
  const int centres[4][3] = {{230, 20, 20}, {20, 200, 30}, {25, 30, 220}, {240, 240, 235}};
  std::vector<Color> pixels;
  srand(7);
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 50; i++)
      pixels.emplace_back(centres[k][0] + rand() % 9 - 4, centres[k][1] + rand() % 9 - 4,
                          centres[k][2] + rand() % 9 - 4);
  // The clusters part at the root, in octants 4, 2, 1 and 7, so four entries can give each its
  // own. A channel strays by at most 4, which bounds the summed distance of an average at 3 * 4 =
  // 12.
  std::vector<Color> palette = Reduce(pixels, 4);
  ASSERT_EQ(palette.size(), 4u);
  for (auto& centre : centres) {
    int best = 1 << 30;
    for (const Color& p : palette) {
      int d = 0;
      for (int i = 0; i < 3; i++) d += abs(p.v[i] - centre[i]);
      if (d < best) best = d;
    }
    EXPECT_LE(best, 12) << centre[0] << "," << centre[1] << "," << centre[2];
  }

  // Many colours into 16: never more entries than asked, all within the
  // range of the inserted values.
  std::vector<Color> noisy;
  for (int i = 0; i < 3000; i++) noisy.emplace_back(rand() % 256, 64 + rand() % 64, rand() % 256);
  for (int wanted : {1, 2, 16, 64}) {
    std::vector<Color> p = Reduce(noisy, wanted);
    EXPECT_GE(p.size(), 1u);
    EXPECT_LE(p.size(), size_t(wanted));
    for (const Color& c : p) {
      // An average can't leave the range of its values, so green stays within 64 to 127 however
      // strongly the colours are merged.
      EXPECT_GE(c.v[1], 64);
      EXPECT_LT(c.v[1], 128);
    }
  }

  // Fewer colours than the limit come back exactly.
  std::vector<Color> three = {Color(1, 2, 3), Color(1, 2, 3), Color(100, 0, 0), Color(0, 0, 250)};
  std::vector<Color> p = Reduce(three, 8);
  ASSERT_EQ(p.size(), 3u);
  // Entries come in octant order, not in order of insertion. (1, 2, 3) and (100, 0, 0) share root
  // octant 0 and part one step later into 0 and 4, while (0, 0, 250) is in root octant 1. Each
  // leaf holds equal values, so its average is exact.
  EXPECT_EQ(p[0].v[2], 3);
  EXPECT_EQ(p[1].v[0], 100);
  EXPECT_EQ(p[2].v[2], 250);
}

}  // namespace
