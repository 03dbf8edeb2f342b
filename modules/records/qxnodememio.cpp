// Decoded tree nodes: the per-handle cache and the node image with its
// compressions.
#include <cstring>
#include "qx.h"

namespace {
// Nodes evicted or dropped during a call stay alive until the call exits,
// since the tree code may still hold them.
TNODE* Graveyard = nullptr;

// The node must leave its cache slot or the displaced list in the same step, since both of those
// and this list free what they hold. The list is shared by all handles.
void Bury(TNODE* n) {
  n->next = Graveyard;
  Graveyard = n;
}

// Counts from the end, so a key of only blanks gives keylen and is stored without any key bytes.
int TrailingBlanks(const unsigned char* key, int keylen) {
  int t = 0;
  while (t < keylen && key[keylen - 1 - t] == 0x20) ++t;
  return t;
}
}  // namespace

TNODE* psqxtreeallocate(int keylen, int cap) {
  if (cap < 4) cap = 4;
  TNODE* n = (TNODE*)pvqxmalloc(sizeof(TNODE));
  if (!n) return nullptr;
  // A key length of 0 still gets one byte per entry; iqxnodegrow must size and copy with the same
  // rule.
  n->keys = (unsigned char*)pvqxmalloc(size_t(cap) * (keylen ? keylen : 1));
  n->dups = (int64_t*)pvqxmalloc(sizeof(int64_t) * cap);
  n->ptrs = (int64_t*)pvqxmalloc(sizeof(int64_t) * (cap + 1));
  // pvqxmalloc zeroes the node and vqxfree skips null, so a half-built node can go through the
  // ordinary free.
  if (!n->keys || !n->dups || !n->ptrs) {
    vqxtreefree(n);
    return nullptr;
  }
  n->cap = cap;
  n->keylen = keylen;
  // No block has this number, so the node matches no lookup until its owner gives it a real one.
  n->num = -1;
  return n;
}

void vqxtreefree(TNODE* n) {
  if (!n) return;
  vqxfree(n->keys);
  vqxfree(n->dups);
  vqxfree(n->ptrs);
  vqxfree(n);
}

// Frees what the finished call left behind.
void vqxgraveyardfree() {
  while (Graveyard) {
    TNODE* n = Graveyard;
    Graveyard = n->next;
    vqxtreefree(n);
  }
}

// Makes room for at least need entries, with 8 to spare: a cap of 10 asked for 11 becomes 19. All
// three arrays are allocated before any is replaced, so a failure leaves the node as it was. After
// growth, pointers into the former arrays are dead.
int iqxnodegrow(TNODE* n, int need) {
  if (need <= n->cap) return 0;
  int cap = need + 8;
  int kl = n->keylen ? n->keylen : 1;
  unsigned char* keys = (unsigned char*)pvqxmalloc(size_t(cap) * kl);
  int64_t* dups = (int64_t*)pvqxmalloc(sizeof(int64_t) * cap);
  int64_t* ptrs = (int64_t*)pvqxmalloc(sizeof(int64_t) * (cap + 1));
  if (!keys || !dups || !ptrs) {
    vqxfree(keys);
    vqxfree(dups);
    vqxfree(ptrs);
    iserrno = ENOMEM_;
    return -1;
  }
  memcpy(keys, n->keys, size_t(n->count) * kl);
  memcpy(dups, n->dups, sizeof(int64_t) * n->count);
  memcpy(ptrs, n->ptrs, sizeof(int64_t) * n->count);
  vqxfree(n->keys);
  vqxfree(n->dups);
  vqxfree(n->ptrs);
  n->keys = keys;
  n->dups = dups;
  n->ptrs = ptrs;
  n->cap = cap;
  return 0;
}

namespace {
int FindDisplaced(RECFILE* f, const TNODE* n) {
  for (int i = 0; i < f->ndisplaced; ++i)
    if (f->displaced[i] == n) return i;
  return -1;
}

// The last entry fills the gap, so order is not kept: removing index 1 of 5 moves entry 4 there
// and leaves 4.
void Undisplace(RECFILE* f, int i) { f->displaced[i] = f->displaced[--f->ndisplaced]; }
}  // namespace

// Nodes pushed out of their slot stay reachable until the call ends: the call
// may have changed them and not written them yet.
void vqxcacherelease(RECFILE* f) {
  for (int i = 0; i < f->ndisplaced; ++i) vqxtreefree(f->displaced[i]);
  f->ndisplaced = 0;
  vqxgraveyardfree();
}

// Frees nodes at once rather than burying them, so no caller may still hold a TNODE of this
// handle.
void vqxcacheflush(RECFILE* f) {
  for (int i = 0; i < QXCACHE; ++i) {
    if (f->cache[i]) vqxtreefree(f->cache[i]);
    f->cache[i] = nullptr;
  }
  vqxcacherelease(f);
  vqxfree(f->displaced);
  f->displaced = nullptr;
  f->capdisplaced = 0;
  ++f->gen;
}

void vqxcachedrop(RECFILE* f, int64_t num) {
  TNODE*& slot = f->cache[uint64_t(num) % QXCACHE];
  if (slot && slot->num == num) {
    Bury(slot);
    slot = nullptr;
  }
  for (int i = 0; i < f->ndisplaced; ++i)
    if (f->displaced[i]->num == num) {
      Bury(f->displaced[i]);
      Undisplace(f, i);
      break;
    }
}

// Block numbers with the same remainder modulo QXCACHE compete for one slot; the loser is found in
// the displaced list and stays there on a hit.
static TNODE* CacheFind(RECFILE* f, int64_t num) {
  TNODE* n = f->cache[uint64_t(num) % QXCACHE];
  if (n && n->num == num) return n;
  for (int i = 0; i < f->ndisplaced; ++i)
    if (f->displaced[i]->num == num) return f->displaced[i];
  return nullptr;
}

static int CachePut(RECFILE* f, TNODE* n) {
  TNODE*& slot = f->cache[uint64_t(n->num) % QXCACHE];
  if (slot == n) return 0;
  int at = FindDisplaced(f, n);
  // Removing n first keeps it from being owned twice. It also leaves a free entry for the node
  // being pushed out, so the allocation below can fail only for a node that was not displaced,
  // which then still belongs to the caller.
  if (at >= 0) Undisplace(f, at);
  if (slot) {
    if (f->ndisplaced == f->capdisplaced) {
      int cap = f->capdisplaced ? 2 * f->capdisplaced : 32;
      TNODE** d = (TNODE**)pvqxmalloc(sizeof(TNODE*) * cap);
      if (!d) {
        iserrno = ENOMEM_;
        return -1;
      }
      for (int i = 0; i < f->ndisplaced; ++i) d[i] = f->displaced[i];
      vqxfree(f->displaced);
      f->displaced = d;
      f->capdisplaced = cap;
    }
    f->displaced[f->ndisplaced++] = slot;
  }
  slot = n;
  return 0;
}

// Writes the entries from byte 10 on and returns the bytes used, or -1 when outsize is too small.
// Bit 1 of flags stores duplicate numbers, 2 shortens repeated keys, 4 drops the start shared with
// the previous key and 8 drops trailing blanks.
int iqxnodeencode(RECFILE* f, const KEY_DESC* k, const TNODE* n, unsigned char* out, int outsize,
                  int* offsets) {
  int keylen = k->keylen, flags = k->flags;
  int dupcomp = (flags & 1) && (flags & 2);
  int inner = n->level > 0;
  unsigned char high[QXKEYLEN];
  vqxkeyvalueset(k, 1, high);
  int pos = 10, prevptr = -1, prevtrail = 0;
  const unsigned char* prevkey = nullptr;
  for (int i = 0; i < n->count; ++i) {
    if (pos + keylen + 24 > outsize) return -1;
    if (offsets) offsets[i] = pos;
    int ishigh = inner && i == n->count - 1;
    const unsigned char* key = ishigh ? high : n->keys + size_t(i) * keylen;
    // A repeated key is stored as 16 bytes, duplicate number and pointer. The last entry of an
    // inner node goes the same way whatever its key, because decoding replaces that key.
    if (dupcomp && i > 0 && (ishigh || memcmp(key, prevkey, size_t(keylen)) == 0)) {
      // The top bit of the previous pointer's first byte announces that the next entry has no key.
      out[prevptr] |= 0x80;
      inl_stquad(n->dups[i], out + pos);
      inl_stquad(n->ptrs[i], out + pos + 8);
      prevptr = pos + 8;
      pos += 16;
      continue;
    }
    int lead = 0, trail = (flags & 8) ? TrailingBlanks(key, keylen) : 0;
    if (flags & 4) {
      if (ishigh) {
        lead = keylen;
        trail = 0;
      } else if (prevkey) {
        // Stopping before the blanks of either key keeps lead + trail within keylen. With 8-byte
        // keys, "SMYTH   " after "SMITH   " has limit 5, lead 2 and trail 3, so only "YTH" is
        // written.
        int limit = keylen - (trail > prevtrail ? trail : prevtrail);
        while (lead < limit && key[lead] == prevkey[lead]) ++lead;
      }
      stint(lead, out + pos);
      pos += 2;
    }
    if (flags & 8) {
      stint(trail, out + pos);
      pos += 2;
    }
    int bytes = keylen - lead - trail;
    if (bytes > 0) memcpy(out + pos, key + lead, size_t(bytes));
    pos += bytes;
    if (flags & 1) {
      inl_stquad(n->dups[i], out + pos);
      pos += 8;
    }
    inl_stquad(n->ptrs[i], out + pos);
    prevptr = pos;
    pos += 8;
    prevkey = n->keys + size_t(i) * keylen;
    prevtrail = (flags & 8) ? TrailingBlanks(prevkey, keylen) : 0;
  }
  stint(pos, out);
  inl_stquad(n->stamp, out + 2);
  return pos;
}

// Rebuilds full keys from a block image, checking each length against used before reading. On -1
// the node may be partly filled and must be discarded. The caller supplies keylen and cap.
int iqxnodedecode(RECFILE* f, const KEY_DESC* k, const unsigned char* img, TNODE* n) {
  int keylen = k->keylen, flags = k->flags, N = QXNODE;
  int used = int(ldint(img));
  if (used < 10 || used > N - 3 || img[N - 1] != 0) return -1;
  n->stamp = inl_ldquad(img + 2);
  n->level = img[N - 2];
  n->count = 0;
  unsigned char prev[QXKEYLEN];
  memset(prev, 0, sizeof prev);
  int pos = 10, duponly = 0;
  while (pos < used) {
    if (n->count >= n->cap || n->count >= QXNODEENTRIES) return -1;
    unsigned char* key = n->keys + size_t(n->count) * keylen;
    if (duponly) {
      if (pos + 16 > used) return -1;
      memcpy(key, prev, size_t(keylen));
      n->dups[n->count] = inl_ldquad(img + pos);
      pos += 8;
    } else {
      int lead = 0, trail = 0;
      if (flags & 4) {
        if (pos + 2 > used) return -1;
        lead = int(ldint(img + pos));
        pos += 2;
      }
      if (flags & 8) {
        if (pos + 2 > used) return -1;
        trail = int(ldint(img + pos));
        pos += 2;
      }
      if (lead > keylen || trail > keylen - lead) return -1;
      int bytes = keylen - lead - trail;
      if (pos + bytes + ((flags & 1) ? 16 : 8) > used) return -1;
      memcpy(key, prev, size_t(lead));
      memcpy(key + lead, img + pos, size_t(bytes));
      memset(key + lead + bytes, 0x20, size_t(trail));
      pos += bytes;
      if (flags & 1) {
        n->dups[n->count] = inl_ldquad(img + pos);
        pos += 8;
      } else {
        n->dups[n->count] = 0;
      }
    }
    // This bit describes the following entry, so it is read now and acted on in the next round.
    duponly = (img[pos] & 0x80) != 0;
    if (duponly && !((flags & 1) && (flags & 2))) return -1;
    unsigned char p[8];
    memcpy(p, img + pos, 8);
    p[0] &= 0x7F;
    n->ptrs[n->count] = inl_ldquad(p);
    pos += 8;
    if (n->dups[n->count] < 0 || n->ptrs[n->count] < 1) return -1;
    memcpy(prev, key, size_t(keylen));
    ++n->count;
  }
  // A mark left over here promises an entry that never came.
  if (pos != used || duponly) return -1;
  if (n->level > 0) {
    if (n->count == 0) return -1;
    vqxkeyvalueset(k, 1, n->keys + size_t(n->count - 1) * keylen);
  }
  return 0;
}

// Returns a node owned by the cache, which the caller must not free. A negative level skips the
// level check.
TNODE* psqxnodeload(RECFILE* f, int key, int64_t num, int level) {
  const KEY_DESC* k = &f->keys[key];
  int64_t nodecount = tqxdict(f, D_NODECOUNT);
  if (num < 2 || num > nodecount) {
    iserrno = EBADFILE;
    return nullptr;
  }
  TNODE* n = CacheFind(f, num);
  if (n && n->keylen == k->keylen) {
    if (level >= 0 && n->level != level) {
      iserrno = EBADFILE;
      return nullptr;
    }
    return n;
  }
  unsigned char img[QXNODE];
  if (iqxblockread(f, num, img) != 0) return nullptr;
  int fl = k->flags;
  // The smallest possible entry bounds how many a block can hold. With flags 3 and a 20-byte key a
  // full entry takes 36 bytes, but a repeated one takes 16, so 16 counts.
  int least = 8 + ((fl & 1) ? 8 : 0) + ((fl & 4) ? 2 : 0) + ((fl & 8) ? 2 : 0) + ((fl & 12) ? 0 : k->keylen);
  if ((fl & 1) && (fl & 2) && least > 16) least = 16;
  int cap = (QXNODE - 10) / least + 4;
  if (cap > QXNODEENTRIES + 2) cap = QXNODEENTRIES + 2;
  n = psqxtreeallocate(k->keylen, cap);
  if (!n) {
    iserrno = ENOMEM_;
    return nullptr;
  }
  if (iqxnodedecode(f, k, img, n) != 0 || (level >= 0 && n->level != level) || n->level >= QXDEPTH ||
      (n->count == 0 && num != k->root)) {
    vqxtreefree(n);
    iserrno = EBADFILE;
    return nullptr;
  }
  // CachePut picks the slot from num, so it must be set first.
  n->num = num;
  if (CachePut(f, n) != 0) {
    vqxtreefree(n);
    return nullptr;
  }
  return n;
}

// Writes the node; 1 when it no longer fits and must be split.
int iqxnodesave(RECFILE* f, int key, TNODE* n) {
  // Large enough to encode an overfull node whole before measuring it; every call shares this
  // buffer.
  static unsigned char scratch[(QXNODEENTRIES + 4) * (QXKEYLEN + 24) + 64];
  const KEY_DESC* k = &f->keys[key];
  n->stamp = tqxdict(f, D_CHANGES) + 1;
  if (n->count > QXNODEENTRIES - 1) return 1;
  int used = iqxnodeencode(f, k, n, scratch, sizeof scratch, nullptr);
  if (used < 0 || used > QXNODE - 4) return 1;
  // Clears the final byte too, which decoding requires to be 0; the level goes in afterwards or it
  // would be wiped.
  memset(scratch + used, 0, size_t(QXNODE - used));
  scratch[QXNODE - 2] = (unsigned char)n->level;
  // Caching comes before writing, so a failure here leaves the block untouched.
  if (CachePut(f, n) != 0) {
    f->lastchange = -1;
    return -1;
  }
  if (iqxblockwrite(f, n->num, scratch) != 0) {
    f->lastchange = -1;
    return -1;
  }
  return 0;
}
