// B-tree operations: searching, stepping, inserting, deleting, splitting.
#include <cstring>
#include "qx.h"

namespace {
const int ReadAhead = 8;  // rows asked for ahead of a forward walk

unsigned char* KeyAt(TNODE* n, int i) { return n->keys + size_t(i) * n->keylen; }

// Entry i against (value over length, dup): -1, 0, 1.
int EntryCompare(const KEY_DESC* k, TNODE* n, int i, const unsigned char* value, int length, int64_t dup) {
  int c = iqxkeycompare(k, length, KeyAt(n, i), value);
  if (c) return c;
  return n->dups[i] < dup ? -1 : n->dups[i] > dup;
}

// First entry not below the value; count when none.
int FindIn(const KEY_DESC* k, TNODE* n, const unsigned char* value, int length, int64_t dup) {
  // Equal keys are ordered by dup: among A/0, A/1, B/0 a search for (A, 1) gives 1 and one for (A,
  // 5) gives 2.
  int lo = 0, hi = n->count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (EntryCompare(k, n, mid, value, length, dup) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void TakeEntry(RECFILE* f, int key, TPOS* pos, TNODE* leaf, int i) {
  // The key and dup are copied out so that FreshPath can look the entry up again after the tree
  // has changed. The generation numbers record which state of the tree the path belongs to.
  pos->atend = 0;
  pos->valid = 1;
  pos->gen = f->gen;
  pos->kgen = f->kgen[key];
  memcpy(pos->key, KeyAt(leaf, i), size_t(leaf->keylen));
  pos->dup = leaf->dups[i];
  pos->row = leaf->ptrs[i];
}

// Descends to the leaf where (value, dup) belongs, without moving past it.
int Descend(RECFILE* f, int key, const unsigned char* value, int length, int64_t dup, TPOS* pos) {
  const KEY_DESC* k = &f->keys[key];
  int64_t num = k->root;
  int level = -1;
  pos->valid = 0;
  for (int d = 0;; ++d) {
    if (d >= QXDEPTH) {
      iserrno = EBADFILE;
      return -1;
    }
    TNODE* n = psqxnodeload(f, key, num, level);
    if (!n) return -1;
    int i = FindIn(k, n, value, length, dup);
    pos->nodes[d] = num;
    if (n->level > 0) {
      // An inner entry carries an upper bound for its child's keys, and a value above the last
      // bound still belongs to the last child. In a leaf, i may equal count.
      if (i == n->count) i = n->count - 1;
      pos->idx[d] = i;
      level = n->level - 1;
      num = n->ptrs[i];
      continue;
    }
    pos->idx[d] = i;
    pos->depth = d + 1;
    pos->gen = f->gen;
    pos->kgen = f->kgen[key];
    return 0;
  }
}

// Moves the path to the first (dir 2) or last (dir 3) entry of the next or
// previous leaf; 110 when there is none.
int NeighbourLeaf(RECFILE* f, int key, TPOS* pos, int dir) {
  // Climbs to the nearest level that has a further sibling, steps there and goes down its near
  // edge. With indexes 1, 4, 7, a leaf parent of 5 entries and dir 2, the path becomes 2, 0, 0.
  // When there is no sibling, iserrno is EENDFILE, by which callers tell this from a fault.
  int d = pos->depth - 2;
  for (; d >= 0; --d) {
    TNODE* n = psqxnodeload(f, key, pos->nodes[d], -1);
    if (!n) return -1;
    if (dir == 2 ? pos->idx[d] + 1 < n->count : pos->idx[d] > 0) break;
  }
  if (d < 0) {
    iserrno = EENDFILE;
    return -1;
  }
  TNODE* n = psqxnodeload(f, key, pos->nodes[d], -1);
  if (!n) return -1;
  pos->idx[d] += dir == 2 ? 1 : -1;
  for (; d + 1 < pos->depth; ++d) {
    int64_t child = n->ptrs[pos->idx[d]];
    n = psqxnodeload(f, key, child, n->level - 1);
    if (!n) return -1;
    if (n->count == 0) {
      iserrno = EBADFILE;
      return -1;
    }
    pos->nodes[d + 1] = child;
    pos->idx[d + 1] = dir == 2 ? 0 : n->count - 1;
  }
  if (n->level != 0) {
    iserrno = EBADFILE;
    return -1;
  }
  return 0;
}

// Brings the current entry's path up to date; 1 when the entry is still
// there, 0 when the path now stands on the entry after it.
int FreshPath(RECFILE* f, int key, TPOS* pos) {
  if (PathCurrent(f, key, pos)) return 1;
  TPOS p = *pos;
  int r = iqxkeysearch(f, key, 7, p.key, 0, p.dup);
  if (r < 0 && iserrno != EENDFILE) return -1;
  // The row is compared as well, since the same key and dup may by now belong to another row.
  if (r == 1 && pos->valid && pos->row == p.row) return 1;
  return 0;
}

int RemoveAt(TNODE* n, int i) {
  int kl = n->keylen;
  memmove(KeyAt(n, i), KeyAt(n, i + 1), size_t(n->count - i - 1) * kl);
  memmove(n->dups + i, n->dups + i + 1, sizeof(int64_t) * (n->count - i - 1));
  memmove(n->ptrs + i, n->ptrs + i + 1, sizeof(int64_t) * (n->count - i - 1));
  --n->count;
  return 0;
}

int InsertAt(TNODE* n, int i, const unsigned char* key, int64_t dup, int64_t ptr) {
  // Grown before anything moves, so a failure leaves the node as it was.
  if (iqxnodegrow(n, n->count + 1) != 0) return -1;
  int kl = n->keylen;
  memmove(KeyAt(n, i + 1), KeyAt(n, i), size_t(n->count - i) * kl);
  memmove(n->dups + i + 1, n->dups + i, sizeof(int64_t) * (n->count - i));
  memmove(n->ptrs + i + 1, n->ptrs + i, sizeof(int64_t) * (n->count - i));
  memcpy(KeyAt(n, i), key, size_t(kl));
  n->dups[i] = dup;
  n->ptrs[i] = ptr;
  ++n->count;
  return 0;
}

// A fresh node holding entries [from, to) of n.
TNODE* PartOf(RECFILE* f, int key, TNODE* n, int from, int to, int64_t num) {
  TNODE* m = psqxtreeallocate(n->keylen, n->cap);
  if (!m) {
    iserrno = ENOMEM_;
    return nullptr;
  }
  int c = to - from;
  memcpy(m->keys, KeyAt(n, from), size_t(c) * n->keylen);
  memcpy(m->dups, n->dups + from, sizeof(int64_t) * c);
  memcpy(m->ptrs, n->ptrs + from, sizeof(int64_t) * c);
  m->count = c;
  m->level = n->level;
  m->num = num;
  // The last entry of an inner node gets the high key value, so that no search value lies beyond
  // its children. The true separator goes into the parent.
  if (m->level > 0) vqxkeyvalueset(&f->keys[key], 1, KeyAt(m, c - 1));
  return m;
}

int SplitPoint(RECFILE* f, int key, TNODE* n, int inserted) {
  static int offsets[QXNODEENTRIES + 8];
  static unsigned char scratch[(QXNODEENTRIES + 8) * (QXKEYLEN + 24) + 64];
  if (n->count > QXNODEENTRIES + 4) return -1;
  iqxnodeencode(f, &f->keys[key], n, scratch, sizeof scratch, offsets);
  // The result is the last entry of the left part, normally the one before the first whose encoded
  // offset reaches half a node. The limits at the end leave at least one entry on both sides: two
  // entries give sp = 0.
  int sp = n->count - 2;
  for (int i = 1; i < n->count; ++i)
    if (offsets[i] >= QXNODE / 2) {
      sp = i - 1;
      break;
    }
  if (inserted == n->count - 1) sp -= 1;
  else if (n->level > 0 && inserted == n->count - 2) sp -= 2;
  if (sp > n->count - 2) sp = n->count - 2;
  if (sp < 0) sp = 0;
  return sp;
}

// Saves node pos->nodes[d], splitting it (and its parents) while it overflows.
int SaveWithSplits(RECFILE* f, int key, TPOS* pos, int d, int inserted) {
  const KEY_DESC* k = &f->keys[key];
  for (;;) {
    TNODE* n = psqxnodeload(f, key, pos->nodes[d], -1);
    if (!n) return -1;
    int r = iqxnodesave(f, key, n);
    if (r <= 0) return r;
    int sp = SplitPoint(f, key, n, inserted);
    if (sp < 0 || n->count < 2) {
      iserrno = EBADFILE;
      return -1;
    }
    unsigned char sep[QXKEYLEN];
    memcpy(sep, KeyAt(n, sp), size_t(n->keylen));
    int64_t sepdup = n->dups[sp];
    // The root keeps its node number, which k->root names: its entries move to two new nodes and
    // it becomes their parent, one level up. With 10 entries and sp 5, the left node gets 6 and
    // the right 4.
    if (d == 0) {
      int64_t left = tqxnodeallocate(f->handle);
      if (left < 0) return -1;
      int64_t right = tqxnodeallocate(f->handle);
      if (right < 0) return -1;
      vqxcachedrop(f, left);
      vqxcachedrop(f, right);
      TNODE* a = PartOf(f, key, n, 0, sp + 1, left);
      TNODE* b = a ? PartOf(f, key, n, sp + 1, n->count, right) : nullptr;
      if (!b) {
        vqxtreefree(a);
        return -1;
      }
      int64_t highdup = n->dups[n->count - 1];
      if (iqxnodesave(f, key, b) != 0 || iqxnodesave(f, key, a) != 0) return -1;
      n->count = 0;
      n->level += 1;
      unsigned char high[QXKEYLEN];
      vqxkeyvalueset(k, 1, high);
      if (InsertAt(n, 0, sep, sepdup, left) != 0 || InsertAt(n, 1, high, highdup, right) != 0) return -1;
      return iqxnodesave(f, key, n) == 0 ? 0 : -1;
    }
    // Below the root the left part gets the new node and n keeps the rest under its old number.
    // The parent's entry for n thus stays right, and one entry for the left part goes in before
    // it. The parent may overflow in turn, so the loop goes on there.
    int64_t left = tqxnodeallocate(f->handle);
    if (left < 0) return -1;
    vqxcachedrop(f, left);
    TNODE* a = PartOf(f, key, n, 0, sp + 1, left);
    if (!a) return -1;
    for (int i = 0; i <= sp; ++i) RemoveAt(n, 0);
    if (iqxnodesave(f, key, a) != 0 || iqxnodesave(f, key, n) != 0) return -1;
    TNODE* p = psqxnodeload(f, key, pos->nodes[d - 1], -1);
    if (!p) return -1;
    int pi = pos->idx[d - 1];
    if (pi >= p->count || p->ptrs[pi] != n->num) {
      iserrno = EBADFILE;
      return -1;
    }
    if (InsertAt(p, pi, sep, sepdup, left) != 0) return -1;
    inserted = pi;
    --d;
  }
}

}  // namespace

// Finds the row whose key-0 value is the record's, leaving pos[0] on it: 0,
// else the error to report (EBADFILE for a fault, ENOREC for none).
int iqxprimarysearch(RECFILE* f, const void* record) {
  unsigned char v[QXKEYLEN];
  vqxmakekey(&f->keys[0], (const unsigned char*)record, v);
  int r = iqxkeysearch(f, 0, 5, v, 0, 0);
  if (r < 0) return EBADFILE;
  return r == 1 ? 0 : ENOREC;
}

// Returns 1 on a match, 0 when standing on the next entry above, 2 past the last entry and -1 on a
// fault. Modes 0 and 1 aim at the two ends of the key; other modes use the given value and dup.
int iqxkeysearch(RECFILE* f, int key, int mode, const unsigned char* value, int length, int64_t dup) {
  const KEY_DESC* k = &f->keys[key];
  TPOS* pos = &f->pos[key];
  unsigned char v[QXKEYLEN];
  if (mode == 0 || mode == 1) {
    vqxkeyvalueset(k, mode == 1, v);
    value = v;
    length = 0;
    dup = mode == 1 ? INT64_MAX : -1;
  }
  if (length <= 0 || length > k->keylen) length = k->keylen;
  if (Descend(f, key, value, length, dup, pos) != 0) return -1;
  TNODE* leaf = psqxnodeload(f, key, pos->nodes[pos->depth - 1], 0);
  if (!leaf) return -1;
  int i = pos->idx[pos->depth - 1];
  // A leaf can end below the value although its separator is higher, because deleting a leaf's
  // highest entry leaves the separator as it was. The wanted entry is then the first of the next
  // leaf.
  if (i == leaf->count) {
    if (leaf->count == 0 && pos->depth == 1) {
      pos->atend = 1;
      pos->valid = 0;
      iserrno = EENDFILE;
      return 2;
    }
    // Kept so that at the end the path stays one past the last entry, from where iqxkeyload with
    // dir 3 steps back onto that entry.
    TPOS save = *pos;
    if (NeighbourLeaf(f, key, pos, 2) != 0) {
      if (iserrno != EENDFILE) return -1;
      *pos = save;
      pos->atend = 1;
      pos->valid = 0;
      iserrno = EENDFILE;
      return 2;
    }
    leaf = psqxnodeload(f, key, pos->nodes[pos->depth - 1], 0);
    if (!leaf) return -1;
    i = pos->idx[pos->depth - 1];
  }
  TakeEntry(f, key, pos, leaf, i);
  // dup counts too: looking for (A, 0) when the only A is A/3 leaves pos on A/3 and returns 0.
  return EntryCompare(k, leaf, i, value, length, dup) == 0 ? 1 : 0;
}

int iqxkeyload(RECFILE* f, int key, int dir) {
  TPOS* pos = &f->pos[key];
  if (!pos->valid && !pos->atend) {
    iserrno = ENOCURR;
    return -1;
  }
  if (pos->atend) {
    if (dir == 2) {
      iserrno = EENDFILE;
      return -1;
    }
    if (!PathCurrent(f, key, pos)) return iqxkeysearch(f, key, 1, nullptr, 0, 0) < 0 ? -1 : iqxkeyload(f, key, 3);
  } else {
    int fresh = FreshPath(f, key, pos);
    if (fresh < 0) return -1;
    // The current entry is gone and the path already stands on its successor, so a further step
    // would skip one. When B of A, B, C was deleted, going forward from B gives C.
    if (fresh == 0 && dir == 2) {
      if (pos->atend) {
        iserrno = EENDFILE;
        return -1;
      }
      return 0;
    }
    if (pos->atend && dir == 2) {
      iserrno = EENDFILE;
      return -1;
    }
  }
  TNODE* leaf = psqxnodeload(f, key, pos->nodes[pos->depth - 1], 0);
  if (!leaf) return -1;
  int& i = pos->idx[pos->depth - 1];
  if (dir == 2 ? i + 1 < leaf->count : i > 0) {
    i += dir == 2 ? 1 : -1;
  } else {
    TPOS save = *pos;
    if (NeighbourLeaf(f, key, pos, dir) != 0) {
      if (iserrno == EENDFILE) *pos = save;
      return -1;
    }
    leaf = psqxnodeload(f, key, pos->nodes[pos->depth - 1], 0);
    if (!leaf) return -1;
  }
  TakeEntry(f, key, pos, leaf, pos->idx[pos->depth - 1]);
  // Rows lie in the data file in the order they were written, not in key
  // order: ask for those of the entries ahead now, so that they arrive
  // while this one is read.
  if (dir == 2) {
    int at = pos->idx[pos->depth - 1];
    // Entry 0 asks for the rows of entries 1 to 8, with the test below; after that a step adds
    // one, so entry 1 asks for 9.
    if (at == 0)
      for (int j = 1; j < ReadAhead && j < leaf->count; ++j) vqxprefetchrow(f, leaf->ptrs[j]);
    if (at + ReadAhead < leaf->count) vqxprefetchrow(f, leaf->ptrs[at + ReadAhead]);
  }
  return 0;
}

int iqxkeylocaterow(RECFILE* f, int key, int64_t row) {
  const KEY_DESC* k = &f->keys[key];
  TPOS* pos = &f->pos[key];
  if (pos->valid && !pos->atend && pos->row == row && PathCurrent(f, key, pos)) return 0;
  unsigned char v[QXKEYLEN];
  // rowbuf must already hold the row's record, as the key is made from it. Dup 0 then leads to the
  // first of the equal entries.
  vqxmakekey(k, f->rowbuf, v);
  int r = iqxkeysearch(f, key, 7, v, 0, 0);
  if (r < 0 || r == 2) {
    if (r == 2 || iserrno == EENDFILE) iserrno = ENOREC;
    return -1;
  }
  // Along the equal entries leaf by leaf, without a step per entry.
  for (;;) {
    TNODE* leaf = psqxnodeload(f, key, pos->nodes[pos->depth - 1], 0);
    if (!leaf) return -1;
    int i = pos->idx[pos->depth - 1];
    for (; i < leaf->count; ++i) {
      if (iqxkeycompare(k, 0, KeyAt(leaf, i), v) != 0) {
        iserrno = ENOREC;
        return -1;
      }
      if (leaf->ptrs[i] == row) {
        pos->idx[pos->depth - 1] = i;
        TakeEntry(f, key, pos, leaf, i);
        return 0;
      }
    }
    if (leaf->count == 0) break;
    // Standing on the leaf's last entry makes the next iqxkeyload step straight into the following
    // leaf.
    pos->idx[pos->depth - 1] = leaf->count - 1;
    TakeEntry(f, key, pos, leaf, leaf->count - 1);
    if (iqxkeyload(f, key, 2) != 0) break;
  }
  iserrno = ENOREC;
  return -1;
}

int iqxkeydupnumber(RECFILE* f, int key, const unsigned char* value, int64_t* dup) {
  const KEY_DESC* k = &f->keys[key];
  *dup = 0;
  // Aims behind the last entry with this value, then steps back onto it. Existing dups 0, 1 and 4
  // give 5, and no equal entry gives 0. An equal entry is an error when bit 0 of the key's flags
  // is clear.
  int r = iqxkeysearch(f, key, 6, value, 0, INT64_MAX);
  if (r < 0) return -1;
  if (iqxkeyload(f, key, 3) != 0) {
    if (iserrno == EENDFILE || iserrno == ENOCURR) return 0;
    return -1;
  }
  TPOS* pos = &f->pos[key];
  if (iqxkeycompare(k, 0, pos->key, value) != 0) return 0;
  if (!(k->flags & 1)) {
    iserrno = EDUPL;
    return -1;
  }
  *dup = pos->dup + 1;
  return 0;
}

int iqxkeyinsert(RECFILE* f, int key, const unsigned char* value, int64_t row, int64_t dup) {
  TPOS* pos = &f->pos[key];
  if (Descend(f, key, value, 0, dup, pos) != 0) return -1;
  int d = pos->depth - 1;
  TNODE* leaf = psqxnodeload(f, key, pos->nodes[d], 0);
  if (!leaf) return -1;
  int i = pos->idx[d];
  if (InsertAt(leaf, i, value, dup, row) != 0) return -1;
  // Raised on both sides of the change, so that the number stamped in an earlier path no longer
  // matches.
  ++f->kgen[key];
  int r = SaveWithSplits(f, key, pos, d, i);
  ++f->kgen[key];
  if (r != 0) {
    f->lastchange = -1;
    return -1;
  }
  // A split may have moved the entry, so its path is looked up again; not finding it means the
  // tree is damaged.
  return iqxkeysearch(f, key, 7, value, 0, dup) == 1 ? 0 : (iserrno = EBADFILE, -1);
}

int iqxkeydelete(RECFILE* f, int key) {
  const KEY_DESC* k = &f->keys[key];
  TPOS* pos = &f->pos[key];
  if (!pos->valid || pos->atend) {
    iserrno = ENOCURR;
    return -1;
  }
  int fresh = FreshPath(f, key, pos);
  if (fresh <= 0) {
    if (fresh == 0) iserrno = EBADFILE;
    return -1;
  }
  unsigned char was[QXKEYLEN];
  memcpy(was, pos->key, size_t(k->keylen));
  int64_t wasdup = pos->dup;
  ++f->kgen[key];
  int d = pos->depth - 1;
  TNODE* n = psqxnodeload(f, key, pos->nodes[d], 0);
  if (!n) return -1;
  RemoveAt(n, pos->idx[d]);
  for (;;) {
    if (d == 0) {
      // A root with a single child takes over the child's entries and frees it. The tree gets
      // lower while k->root stays valid.
      while (n->level > 0 && n->count == 1) {
        TNODE* c = psqxnodeload(f, key, n->ptrs[0], n->level - 1);
        if (!c) return -1;
        int64_t cnum = c->num;
        if (iqxnodegrow(n, c->count) != 0) return -1;
        memcpy(n->keys, c->keys, size_t(c->count) * n->keylen);
        memcpy(n->dups, c->dups, sizeof(int64_t) * c->count);
        memcpy(n->ptrs, c->ptrs, sizeof(int64_t) * c->count);
        n->count = c->count;
        n->level = c->level;
        vqxcachedrop(f, cnum);
        if (iqxnodefree(f->handle, cnum) != 0) return -1;
      }
      if (n->level > 0 && n->count == 0) n->level = 0;
      if (iqxnodesave(f, key, n) != 0) return -1;
      break;
    }
    if (n->count > 0) {
      if (iqxnodesave(f, key, n) != 0) return -1;
      break;
    }
    vqxcachedrop(f, n->num);
    if (iqxnodefree(f->handle, n->num) != 0) return -1;
    --d;
    n = psqxnodeload(f, key, pos->nodes[d], -1);
    if (!n) return -1;
    int i = pos->idx[d];
    // The last entry must keep its high key, so the previous child moves under it. When C is
    // emptied in k1:A, k2:B, high:C, what remains is k1:A, high:B.
    if (i == n->count - 1 && n->count >= 2) {
      n->ptrs[i] = n->ptrs[i - 1];
      n->dups[i] = n->dups[i - 1];
      RemoveAt(n, i - 1);
    } else {
      RemoveAt(n, i);
    }
  }
  ++f->kgen[key];
  int r = iqxkeysearch(f, key, 7, was, 0, wasdup);
  // pos ends on the entry after the deleted one, or on the last entry when none follows; in an
  // empty tree it is not valid.
  if (r == 2 && iqxkeyload(f, key, 3) != 0) pos->valid = 0;
  return r < 0 && iserrno != EENDFILE ? -1 : 0;
}

int idelnodes(RECFILE* f, int key, int64_t node, int level) {
  TNODE* n = psqxnodeload(f, key, node, level);
  if (!n) return -1;
  if (n->level > 0) {
    int count = n->count;
    // The child numbers are copied so that the walk does not depend on n while the recursion loads
    // and drops other nodes. Children are freed before their parent.
    int64_t* kids = (int64_t*)pvqxmalloc(sizeof(int64_t) * count);
    if (!kids) {
      iserrno = ENOMEM_;
      return -1;
    }
    memcpy(kids, n->ptrs, sizeof(int64_t) * count);
    int lv = n->level - 1;
    for (int i = 0; i < count; ++i)
      if (idelnodes(f, key, kids[i], lv) != 0) {
        vqxfree(kids);
        return -1;
      }
    vqxfree(kids);
  }
  vqxcachedrop(f, node);
  return iqxnodefree(f->handle, node);
}
