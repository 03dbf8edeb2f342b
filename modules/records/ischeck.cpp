// The full consistency walk of an open record file.
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include "qx.h"

namespace {
// Walks an open record file and tests that its trees, rows, free lists and tail lists agree with
// each other. Visited nodes are marked in one shared byte map and a second claim fails, so no two
// structures can share a node and no chain can loop. The rows in use are counted first, because
// each key's tree must then yield that number of leaf entries. The free lists and tails are
// followed last. CHECK carries the map, the counters and the gathered free rows from one walk to
// the next.
struct CHECK {
  RECFILE* f;
  int handle;
  unsigned char* seen;  // one byte per node
  int64_t nodes;
  int64_t* freerows;  // the rows of the data free list
  int64_t nfree, capfree;
  int64_t entries;
};

int Bad() {
  iserrno = EBADFILE;
  return -1;
}

// Node numbers run from 1 to nodes and index seen directly. Because a repeated node fails here, a
// chain that loops ends after at most nodes steps.
int Mark(CHECK& c, int64_t node) {
  if (node < 1 || node > c.nodes || c.seen[node]) return Bad();
  c.seen[node] = 1;
  return 0;
}

// Key value decides first, and the duplicate number only breaks a tie: equal values with numbers 3
// and 4 give -1.
int Compare(const KEY_DESC* k, const unsigned char* a, int64_t adup, const unsigned char* b, int64_t bdup) {
  int r = iqxkeycompare(k, 0, a, b);
  if (r) return r;
  return adup < bdup ? -1 : adup > bdup;
}

// Entries of the subtree must lie above (lo, lodup) when lo is given and at
// or below (hi, hidup) when hi is given.
int Visit(CHECK& c, int key, int64_t num, int level, const unsigned char* lo, int64_t lodup,
          const unsigned char* hi, int64_t hidup, int depth) {
  // Depth is tested before the node is claimed, so recursion stops at QXDEPTH levels whatever the
  // child pointers say.
  if (depth >= QXDEPTH || Mark(c, num) != 0) return Bad();
  const KEY_DESC* k = &c.f->keys[key];
  // The root call passes level -1 and takes the real level from the loaded node; each child is
  // then requested at one level below its parent.
  TNODE* n = psqxnodeload(c.f, key, num, level);
  if (!n) return -1;
  int count = n->count, lv = n->level, kl = k->keylen;
  if (count > QXNODEENTRIES) return Bad();
  // Copy out: visiting children may evict this node from the cache.
  unsigned char* keys = (unsigned char*)pvqxmalloc(size_t(count + 1) * kl);
  // The spare element keeps the request above zero bytes for an empty node, so a null result can
  // be treated as out of memory.
  int64_t* dups = (int64_t*)pvqxmalloc(sizeof(int64_t) * (count + 1));
  int64_t* ptrs = (int64_t*)pvqxmalloc(sizeof(int64_t) * (count + 1));
  int r = 0;
  if (!keys || !dups || !ptrs) {
    iserrno = ENOMEM_;
    r = -1;
  } else {
    memcpy(keys, n->keys, size_t(count) * kl);
    memcpy(dups, n->dups, sizeof(int64_t) * count);
    memcpy(ptrs, n->ptrs, sizeof(int64_t) * count);
  }
  vqxcacherelease(c.f);  // nothing is changed here; keep the walk's memory flat
  int real = lv > 0 ? count - 1 : count;  // the high entry carries no key of its own
  for (int i = 0; r == 0 && i < real; ++i) {
    const unsigned char* key_i = keys + size_t(i) * kl;
    // Equality fails too: a key value may repeat within a node only with a rising duplicate
    // number.
    if (i > 0 && Compare(k, keys + size_t(i - 1) * kl, dups[i - 1], key_i, dups[i]) >= 0) r = Bad();
    if (lo && Compare(k, key_i, dups[i], lo, lodup) <= 0) r = Bad();
    if (hi && Compare(k, key_i, dups[i], hi, hidup) > 0) r = Bad();
  }
  if (r == 0 && lv == 0) {
    unsigned char v[QXKEYLEN];
    for (int i = 0; r == 0 && i < count; ++i) {
      int notinuse = 0;
      int64_t row = ptrs[i];
      if (row < 1 || row > tqxdict(c.f, D_DATACOUNT) || iqxdataread(c.handle, c.f->rowbuf, &notinuse, row) != 0 ||
          notinuse) {
        r = Bad();
        break;
      }
      // Rebuilding the key from the row shows that the entry belongs to it. A row whose key fields
      // changed without its index gives different bytes here.
      vqxmakekey(k, c.f->rowbuf, v);
      if (memcmp(v, keys + size_t(i) * kl, size_t(kl)) != 0) r = Bad();
      ++c.entries;
    }
  }
  for (int i = 0; r == 0 && lv > 0 && i < count; ++i) {
    // Each child gets the range between its neighbouring keys. With keys 10 and 20 and a high
    // entry, the three children must hold entries up to 10, above 10 up to 20, and above 20; the
    // outermost limits are the ones this node was given.
    const unsigned char* clo = i > 0 ? keys + size_t(i - 1) * kl : lo;
    int64_t clodup = i > 0 ? dups[i - 1] : lodup;
    const unsigned char* chi = i < count - 1 ? keys + size_t(i) * kl : hi;
    int64_t chidup = i < count - 1 ? dups[i] : hidup;
    r = Visit(c, key, ptrs[i], lv - 1, clo, clodup, chi, chidup, depth + 1);
  }
  // The loops above stop on r instead of returning, so a failure deep in the tree still frees the
  // copies of every level.
  vqxfree(keys);
  vqxfree(dups);
  vqxfree(ptrs);
  return r;
}

// Follows one free list; head 0 is an empty list. A list node keeps its used byte count at 0, the
// next node at 2 and eight-byte numbers from 10 on, so a count of 26 means two numbers. With mark
// 0xFE the numbers are free nodes, which are claimed as well; otherwise they are deleted rows,
// gathered in freerows for the duplicate test.
int FreeList(CHECK& c, int64_t head, unsigned char mark) {
  unsigned char b[QXNODE];
  for (int64_t node = head; node;) {
    if (Mark(c, node) != 0 || iqxblockread(c.f, node, b) != 0) return Bad();
    int used = int(ldint(b));
    // These limits keep the loop below on whole numbers and clear of the mark bytes at the node's
    // end. A count of 10 is a valid node with no numbers.
    if (b[QXNODE - 3] != mark || b[QXNODE - 2] != 0x7F || used < 10 || used > QXNODE - 3 || (used - 10) % 8)
      return Bad();
    for (int at = 10; at < used; at += 8) {
      int64_t v = inl_ldquad(b + at);
      if (mark == 0xFE) {
        unsigned char e[QXNODE];
        // A free node has a used count of 2, which covers just the count itself, and carries the
        // same mark as the list node.
        if (Mark(c, v) != 0 || iqxblockread(c.f, v, e) != 0 || ldint(e) != 2 || e[QXNODE - 3] != 0xFE) return Bad();
      } else {
        int notinuse = 0;
        if (v < 1 || v > tqxdict(c.f, D_DATACOUNT) || iqxdataread(c.handle, c.f->rowbuf, &notinuse, v) != 0 ||
            !notinuse)
          return Bad();
        if (c.nfree == c.capfree) {
          // Room starts at 1024 rows and doubles, so 5000 free rows need four allocations, ending
          // at 8192. If one fails, the old array is still in c.freerows and ischeck frees it.
          int64_t cap = c.capfree ? 2 * c.capfree : 1024;
          int64_t* m = (int64_t*)pvqxmalloc(sizeof(int64_t) * size_t(cap));
          if (!m) {
            iserrno = ENOMEM_;
            return -1;
          }
          if (c.nfree) memcpy(m, c.freerows, sizeof(int64_t) * size_t(c.nfree));
          vqxfree(c.freerows);
          c.freerows = m;
          c.capfree = cap;
        }
        c.freerows[c.nfree++] = v;
      }
    }
    node = inl_ldquad(b + 2);
  }
  return 0;
}

// Each of the ten classes has a doubly linked list. A node must name its class at byte 35 and its
// predecessor at byte 12, with 0 for the first node, so a link broken in either direction is
// found.
int TailLists(CHECK& c) {
  unsigned char b[QXNODE];
  for (int cls = 0; cls < 10; ++cls) {
    int64_t prev = 0;
    for (int64_t node = tqxdict(c.f, D_TAILHEADS + 8 * cls); node;) {
      if (Mark(c, node) != 0 || iqxblockread(c.f, node, b) != 0) return Bad();
      if (b[2] != 0x7E || b[3] != 0x26 || b[35] != cls || inl_ldquad(b + 12) != prev) return Bad();
      prev = node;
      node = inl_ldquad(b + 4);
    }
  }
  return 0;
}
}  // namespace

int ischeck(int handle) {
  QXGUARD g;
  if (iqxenter(handle, 0) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  CHECK c;
  c.f = f;
  c.handle = handle;
  c.nodes = tqxdict(f, D_NODECOUNT);
  c.entries = 0;
  int64_t size = tqxsize(f->idxfile);
  // A node count larger than the index file can hold is refused before it is used to size the seen
  // map.
  if (size < 0 || c.nodes < 2 || c.nodes > size / QXNODE) {
    f->callflags |= CF_READONLY;
    iqxexit(handle);
    return Bad();
  }
  c.seen = (unsigned char*)pvqxmalloc(size_t(c.nodes) + 2);
  c.freerows = nullptr;
  c.nfree = c.capfree = 0;
  int r = c.seen ? 0 : (iserrno = ENOMEM_, -1);
  // Node 1 is claimed up front, so any tree or chain that points to it fails.
  if (r == 0) r = Mark(c, 1);
  unsigned char b[QXNODE];
  for (int64_t node = tqxdict(f, D_KEYNODE); r == 0 && node;) {
    if (Mark(c, node) != 0 || iqxblockread(f, node, b) != 0) r = Bad();
    else node = inl_ldquad(b + 2);
  }
  int64_t inuse = 0;
  int64_t rows = tqxrowlimit(handle);
  for (int64_t row = 1; r == 0 && row <= rows; ++row) {
    int notinuse = 0;
    if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) r = -1;
    else if (!notinuse) ++inuse;
  }
  for (int k = 0; r == 0 && k < f->nkeys; ++k) {
    if (f->keys[k].nparts == 0) continue;
    c.entries = 0;
    r = Visit(c, k, f->keys[k].root, -1, nullptr, 0, nullptr, 0, 0);
    // This catches a row missing from one index, where no leaf entry exists to fail by itself: 100
    // rows in use with 99 entries is an error.
    if (r == 0 && c.entries != inuse) r = Bad();
  }
  if (r == 0) r = FreeList(c, tqxdict(f, D_DATAFREE), 0xFF);
  if (r == 0) {
    // A row listed twice would be handed out twice.
    std::sort(c.freerows, c.freerows + c.nfree);
    for (int64_t i = 1; r == 0 && i < c.nfree; ++i)
      if (c.freerows[i] == c.freerows[i - 1]) r = Bad();
  }
  if (r == 0) r = FreeList(c, tqxdict(f, D_NODEFREE), 0xFE);
  if (r == 0) r = TailLists(c);
  vqxfree(c.seen);
  vqxfree(c.freerows);
  // The reason is kept across iqxexit and put back afterwards; a successful walk leaves 0.
  int e = iserrno;
  f->callflags |= CF_READONLY;
  iqxexit(handle);
  iserrno = r ? e : 0;
  return r;
}
