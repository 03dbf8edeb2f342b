// Colour octree of palette reduction: TREE<fan-out, depth, channels>.
// Each value walks one octant per level; every node on the way counts it and
// sums its channels, so a node folded into a leaf already holds the totals
// of everything below it.
#pragma once
#include "core/Nodes.h"

template<int F, int D, int C> class TREE {
public:
  struct NODE {
    int depth;                  // 0 for the root, D for the deepest level
    unsigned leaf;              // non-zero for a leaf
    unsigned count;             // values that passed through the node
    unsigned long sums[C];      // channel sums of those values (64-bit: no wrap on large images)
    int uid;                    // entry in the reducible list of its depth; 0 when not listed
    int children;               // number of children
    NODE* child[F];             // by octant
  };

  NODE* root;
  int limit;    // most leaves the tree may keep
  int leaves;   // leaf nodes; the palette counter of SynthesizeLeaves
  int nodes;
  LIST<NODE*> reducible[D];  // list d: nodes of depth d with two or more children

  TREE() : root(nullptr), limit(16777216), leaves(0), nodes(0) {}
  ~TREE() { Free(); }
  TREE(const TREE&) = delete;
  TREE& operator=(const TREE&) = delete;

  // Adds one value: C channel bytes at values, D octant bytes at path.
  int InsertItem(const unsigned char* values, const unsigned char* path);
  // Folds branches until the leaves are within the limit; flag 2 allows
  // merging the root's leaf children. Non-zero when within the limit.
  int PurgeTree(unsigned flags);
  void ConvertToLeaf(NODE* node);
  // Removes the node and its subtree; the parent's pointer is the caller's.
  void RemoveNode(NODE* node);
  // Writes the average of each leaf under node at palette + leaves * stride
  // while the counter is below the limit.
  void SynthesizeLeaves(NODE* node, unsigned char* palette, int stride);
  // Removes all nodes and empties the lists; the limit stays.
  void Free();
};

template<int F, int D, int C>
int TREE<F, D, C>::InsertItem(const unsigned char* values, const unsigned char* path) {
  if (!values || !path) return 1;
  NODE** slot = &root;
  NODE* parent = nullptr;
  int depth = 0;
  for (;;) {
    NODE* node = *slot;
    if (!node) {
      node = new NODE();
      if (!node) break;  // out of memory: the value stops where it got
      node->depth = depth;
      if (depth == D) {
        node->leaf = 1;
        leaves++;
      }
      nodes++;
      *slot = node;
      if (parent) {
        if (parent->children++ >= 1 && parent != root && !parent->uid) {
          NODE* entry = parent;
          auto it = reducible[parent->depth].AppendItem(&entry);
          if (it) parent->uid = int(it.Uid());
        }
      }
    }
    node->count++;
    for (int i = 0; i < C; i++) node->sums[i] += values[i];
    if (depth == D || node->leaf) break;
    unsigned octant = path[depth];
    if (octant >= unsigned(F)) break;
    parent = node;
    slot = &node->child[octant];
    depth++;
  }
  if (leaves > limit) PurgeTree(0);
  return 1;
}

template<int F, int D, int C> int TREE<F, D, C>::PurgeTree(unsigned flags) {
  for (int d = D - 1; d >= 1; d--) {
    LIST<NODE*>& list = reducible[d];
    while (list.IsValid()) {
      auto least = list.Top();
      for (auto it = list.Top(); it; ++it)
        if ((*it)->count < (*least)->count) least = it;
      NODE* node = *least;
      ConvertToLeaf(node);
      node->uid = 0;
      list.RemoveItem(least, 0);
      if (leaves <= limit) return 1;
    }
  }
  if (leaves <= limit) return 1;
  if (!(flags & 2)) return 0;
  while (leaves > limit) {
    if (!root) return 0;
    int c = -1;
    for (int i = 0; i < F; i++) {
      NODE* n = root->child[i];
      if (n && n->leaf && (c < 0 || n->count < root->child[c]->count)) c = i;
    }
    if (c < 0) return 0;
    int e = -1;
    for (int i = c - 1; i >= 0 && e < 0; i--)
      if (root->child[i] && root->child[i]->leaf) e = i;
    for (int i = c + 1; i < F && e < 0; i++)
      if (root->child[i] && root->child[i]->leaf) e = i;
    if (e < 0) return 0;
    NODE* from = root->child[c];
    NODE* into = root->child[e];
    into->count += from->count;
    for (int i = 0; i < C; i++) into->sums[i] += from->sums[i];
    RemoveNode(from);
    root->child[c] = nullptr;
    root->children--;
  }
  return 1;
}

template<int F, int D, int C> void TREE<F, D, C>::ConvertToLeaf(NODE* node) {
  if (!node) return;
  for (int i = 0; i < F; i++) {
    if (node->child[i]) {
      RemoveNode(node->child[i]);
      node->child[i] = nullptr;
    }
  }
  node->children = 0;
  if (!node->leaf) {
    node->leaf = 1;
    leaves++;
  }
}

template<int F, int D, int C> void TREE<F, D, C>::RemoveNode(NODE* node) {
  if (!node) return;
  for (int i = 0; i < F; i++)
    if (node->child[i]) RemoveNode(node->child[i]);
  if (node->uid && node->depth >= 0 && node->depth < D) {
    LIST<NODE*>& list = reducible[node->depth];
    auto it = list.FindItem(unsigned(node->uid));
    if (it) list.RemoveItem(it, 0);
  }
  if (node->leaf) leaves--;
  nodes--;
  delete node;
}

template<int F, int D, int C>
void TREE<F, D, C>::SynthesizeLeaves(NODE* node, unsigned char* palette, int stride) {
  if (!node || !palette) return;
  if (node->leaf) {
    if (leaves < limit && node->count) {
      unsigned char* entry = palette + long(leaves) * stride;
      for (int i = 0; i < C; i++) {
        unsigned long mean = node->sums[i] / node->count;
        entry[i] = (unsigned char)(mean > 255 ? 255 : mean);
      }
      leaves++;
    }
    return;
  }
  for (int i = 0; i < F; i++)
    if (node->child[i]) SynthesizeLeaves(node->child[i], palette, stride);
}

template<int F, int D, int C> void TREE<F, D, C>::Free() {
  if (root) RemoveNode(root);
  root = nullptr;
  for (int d = 0; d < D; d++) reducible[d].Erase();
  leaves = 0;
  nodes = 0;
}
