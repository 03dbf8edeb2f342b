// Rows of the data file, the data and node free lists, and the tails of
// variable-length rows.
#include <cstring>
#include <sys/stat.h>
#include "qx.h"

namespace {
const int N = QXNODE;
// The 43 bytes left out are the 36-byte header, one 4-byte slot and the last 3 bytes of the node,
// so such a piece runs from byte 36 exactly up to slot 0 at N - 7.
const int Piece = QXNODE - 43;  // one full tail piece
// Bounds of the free-space classes: class c takes nodes with more than GroupSize[c] and up to
// GroupSize[c + 1] free bytes, so 100 free bytes give class 3. Class 0 also takes smaller amounts,
// and class 9 has no upper bound.
const int GroupSize[10] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
const int64_t Low54 = (int64_t(1) << 54) - 1;
// Shared by iqxdataread and iqxdatawrite, so its contents last until the next row is read or
// written. The spare bytes leave room for the 11-byte trailer of a variable-length row.
unsigned char RowImage[QXMAXREC + 16];

int Fail(int code) {
  iserrno = code;
  return -1;
}

int64_t RowOffset(RECFILE* f, int64_t row) {
  // Rows count from 1 and lie back to back. With minlen 20, row 3 starts at byte 42 in a
  // fixed-length file (21 per row) and at 62 in a variable-length one (31 per row).
  return int64_t(f->isvar ? f->minlen + 11 : f->minlen + 1) * (row - 1);
}

// A row the data file can address (a damaged count may name any number).
bool RowInRange(RECFILE* f, int64_t row) {
  return row >= 1 && row <= tqxdict(f, D_DATACOUNT) && row < (int64_t(1) << 46);
}

int ClassOf(int freebytes) {
  int i = 0;
  while (i < 10 && GroupSize[i] < freebytes) ++i;
  return i - 1 < 0 ? 0 : (i - 1 > 9 ? 9 : i - 1);
}

// used is the number of bytes taken: 10 for the count and the link, then 8 per entry, so 26 means
// entries at 10 and 18. The mark tells row lists (0xFF) from node lists (0xFE), so a block of one
// is refused on the other.
bool FreeListNodeOk(const unsigned char* b, unsigned char mark) {
  int used = int(ldint(b));
  return b[N - 3] == mark && b[N - 2] == 0x7F && used >= 10 && used <= N - 11 + 8 && (used - 10) % 8 == 0;
}

bool TailNodeOk(const unsigned char* b) {
  if (b[2] != 0x7E || b[3] != 0x26 || b[N - 3] != '|') return false;
  int slots = int(ldint(b + 33)), end = int(ldint(b + 22));
  // Pieces grow up from byte 36 and slots grow down from N - 3, and the two must not overlap. The
  // slots' own contents are not checked here, so whoever uses a slot must check them.
  return slots >= 1 && 36 + 4 * slots <= N - 3 && end >= 36 && end <= N - 3 - 4 * slots;
}

void SetTailHead(RECFILE* f, int cls, int64_t node) { vqxsetdict(f, D_TAILHEADS + 8 * cls, node); }
int64_t TailHead(RECFILE* f, int cls) { return tqxdict(f, D_TAILHEADS + 8 * cls); }

int64_t ValidNode(RECFILE* f, int64_t node) {
  return node >= 2 && node <= tqxdict(f, D_NODECOUNT) ? node : 0;
}

// Takes the node off its class list.
int Unlink(RECFILE* f, int64_t node, unsigned char* b) {
  int64_t next = inl_ldquad(b + 4), prev = inl_ldquad(b + 12);
  int cls = b[35];
  unsigned char o[QXNODE];
  // The neighbours are written here, but b is changed in memory only: the caller must write it or
  // free the node afterwards.
  if (prev) {
    if (!ValidNode(f, prev) || iqxblockread(f, prev, o) != 0 || !TailNodeOk(o)) return Fail(EBADFILE);
    inl_stquad(next, o + 4);
    if (iqxblockwrite(f, prev, o) != 0) return -1;
  }
  if (next) {
    if (!ValidNode(f, next) || iqxblockread(f, next, o) != 0 || !TailNodeOk(o)) return Fail(EBADFILE);
    inl_stquad(prev, o + 12);
    if (iqxblockwrite(f, next, o) != 0) return -1;
  }
  // A node filled by one full piece has 0 in byte 35 though it is on no list, so the head moves
  // only when it is this very node.
  if (cls < 10 && TailHead(f, cls) == node) SetTailHead(f, cls, next);
  inl_stquad(0, b + 4);
  inl_stquad(0, b + 12);
  b[35] = 0xFF;
  return 0;
}

// Pushes the node in front of the class list. The node must be on no list when this is called,
// since old neighbours are not touched, and the caller must write b afterwards, because the
// dictionary and the old head already point to it.
int LinkHead(RECFILE* f, int64_t node, unsigned char* b, int cls) {
  int64_t head = TailHead(f, cls);
  if (head) {
    unsigned char o[QXNODE];
    if (!ValidNode(f, head) || iqxblockread(f, head, o) != 0 || !TailNodeOk(o)) return Fail(EBADFILE);
    inl_stquad(node, o + 12);
    if (iqxblockwrite(f, head, o) != 0) return -1;
  }
  inl_stquad(head, b + 4);
  inl_stquad(0, b + 12);
  b[35] = (unsigned char)cls;
  SetTailHead(f, cls, node);
  return 0;
}
}  // namespace

// ---- rows ------------------------------------------------------------------------

void vqxprefetchrow(RECFILE* f, int64_t row) {
  OSFILE& o = sqxfile[f->datfile];
  if (!(f->mode & ISEXCLLOCK) || !o.map || o.pages.n || row < 1) return;
  int64_t off = RowOffset(f, row);
  if (off < 0 || off + f->minlen + 1 > o.maplen) return;
  __builtin_prefetch(o.map + off);
  __builtin_prefetch(o.map + off + f->minlen);
}

// Returns 0 both for a row in use and for a free one, told apart by notinuse. The buffer needs
// room for maxlen bytes, because a tail goes right behind the first minlen. isreclen receives the
// full length.
int iqxdataread(int handle, unsigned char* buffer, int* notinuse, int64_t row) {
  RECFILE* f = psqxfile[handle];
  if (!f) return Fail(ENOTOPEN);
  if (row < 1) return Fail(EBADARG);
  if (!RowInRange(f, row)) return Fail(EBADFILE);
  int L = f->minlen;
  *notinuse = 0;
  f->taillen = 0;
  f->tailnode = 0;
  f->tailslot = 0;
  int64_t (*reader)(int, void*, int64_t, int64_t) = (f->mode & ISEXCLLOCK) ? tqxmappedread : tqxread;
  if (!f->isvar) {
    if (reader(f->datfile, RowImage, L + 1, RowOffset(f, row)) != L + 1) return Fail(EBADFILE);
    if (RowImage[L] != 0x0A && RowImage[L] != 0) return Fail(EBADFILE);
    memcpy(buffer, RowImage, size_t(L));
    *notinuse = RowImage[L] == 0;
    isreclen = L;
    return 0;
  }
  int64_t got = reader(f->datfile, RowImage, L + 11, RowOffset(f, row));
  if (got < 0) return Fail(EBADFILE);
  // A variable-length row at or past the end of the file is filled up with zeros. When nothing was
  // read the marker is 0 and the row counts as free, whereas a short fixed-length row is an error.
  memset(RowImage + got, 0, size_t(L + 11 - got));
  unsigned char marker = RowImage[L];
  if (marker != 0x0A && marker != 0) return Fail(EBADFILE);
  memcpy(buffer, RowImage, size_t(L));
  isreclen = L;
  if (marker == 0) {
    *notinuse = 1;
    return 0;
  }
  int tail = int(ldint(RowImage + L + 1));
  int64_t ptr = inl_ldquad(RowImage + L + 3);
  if (L + tail > f->maxlen || L + tail > QXMAXREC) return Fail(EBADFILE);
  f->taillen = tail;
  f->tailnode = ptr & Low54;
  // The node number has the low 54 bits and the slot the 10 above: slot 3 of node 500 is 3 * 2^54
  // + 500. The unsigned shift keeps a set top bit from making the slot negative.
  f->tailslot = int(uint64_t(ptr) >> 54);
  if (tail > 0 && iqxvarlenread(handle, buffer + L, f->tailnode, f->tailslot, tail) != 0) return -1;
  isreclen = L + tail;
  return 0;
}

int64_t tqxrowlimit(int handle) {
  RECFILE* f = psqxfile[handle];
  int64_t count = tqxdict(f, D_DATACOUNT);
  int64_t bytes = tqxsize(f->datfile);
  if (bytes < 0) return count;
  int64_t size = f->isvar ? f->minlen + 11 : f->minlen + 1;
  // Rounded up so that a partly written last row counts: 43 bytes at 21 per row give 3 rows.
  // Taking the smaller value keeps a count that is too high from sending a walk far past the end
  // of the file.
  int64_t rows = (bytes + size - 1) / size;
  return count < rows ? count : rows;
}

// Reads a row in use into f->rowbuf before a change, locking it first inside
// a transaction: 0, else -1 (ENOREC when the row is out of range or free).
int iqxreadforchange(int handle, int64_t row) {
  RECFILE* f = psqxfile[handle];
  if (row < 1 || row > tqxdict(f, D_DATACOUNT)) return Fail(ENOREC);
  // Locked before it is read, so rowbuf holds the row as it stands under the lock.
  if (f->slot >= 0 && iqxdatalock(handle, 3, row) != 0) return -1;
  int notinuse = 0;
  if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) return -1;
  return notinuse ? Fail(ENOREC) : 0;
}

int iqxrowinuse(int handle, int64_t row, int* inuse) {
  RECFILE* f = psqxfile[handle];
  unsigned char m = 0;
  *inuse = 0;
  if (!RowInRange(f, row)) return 0;
  // m stays 0 when there is nothing to read, so a row past the end of the file is reported as
  // free.
  if (tqxread(f->datfile, &m, 1, RowOffset(f, row) + f->minlen) < 0) return Fail(EBADFILE);
  *inuse = m == 0x0A;
  return 0;
}

// For a variable-length file the caller must set isreclen to the full record length first. record
// may be RowImage itself, which is why the copies are guarded.
int iqxdatawrite(int handle, const unsigned char* record, int notinuse, int64_t row) {
  RECFILE* f = psqxfile[handle];
  if (!f) return Fail(ENOTOPEN);
  if (row < 1) return Fail(EBADARG);
  if (!RowInRange(f, row)) return Fail(EBADFILE);
  int L = f->minlen;
  int64_t off = RowOffset(f, row);
  if (!f->isvar) {
    if (record != RowImage) memcpy(RowImage, record, size_t(L));
    RowImage[L] = notinuse ? 0 : 0x0A;
    return iqxdatawriteraw(f, RowImage, L + 1, off);
  }
  // The tail the row holds now goes first.
  unsigned char trailer[11];
  int64_t got = tqxread(f->datfile, trailer, 11, off + L);
  // A newly numbered row can lie past the end of the file and read short, and a free row has
  // marker 0; neither has a tail to remove.
  if (got == 11 && trailer[0] == 0x0A) {
    int tail = int(ldint(trailer + 1));
    int64_t ptr = inl_ldquad(trailer + 3);
    if (tail > 0 && iqxvarlendelete(handle, ptr & Low54, int(uint64_t(ptr) >> 54), tail) != 0) return Fail(ETAILREM);
  }
  f->taillen = 0;
  f->tailnode = 0;
  f->tailslot = 0;
  // A free row gets no tail, whatever isreclen says. With minlen 20 and isreclen 50, 30 bytes go
  // to the tail.
  int length = notinuse ? L : isreclen;
  if (length < L || length > f->maxlen) return Fail(EBADARG);
  if (length > L && iqxvarlenwrite(handle, record + L, length - L) != 0) return -1;
  if (record != RowImage) memcpy(RowImage, record, size_t(L));
  RowImage[L] = notinuse ? 0 : 0x0A;
  stint(f->taillen, RowImage + L + 1);
  inl_stquad((int64_t(f->tailslot) << 54) | f->tailnode, RowImage + L + 3);
  return iqxdatawriteraw(f, RowImage, L + 11, off);
}

// ---- row numbers ------------------------------------------------------------------

int64_t tqxdatacountgetnext(int handle) {
  RECFILE* f = psqxfile[handle];
  int64_t n = tqxdict(f, D_DATACOUNT) + 1;
  vqxsetdict(f, D_DATACOUNT, n);
  return n;
}

int64_t tqxdataallocate(int handle) {
  RECFILE* f = psqxfile[handle];
  unsigned char b[QXNODE];
  // A pass that does not return takes one block off the list, so more passes than there are nodes
  // means the list is damaged.
  for (int64_t guard = 0; guard <= tqxdict(f, D_NODECOUNT); ++guard) {
    int64_t head = tqxdict(f, D_DATAFREE);
    if (!head) return tqxdatacountgetnext(handle);
    if (!ValidNode(f, head) || iqxblockread(f, head, b) != 0 || !FreeListNodeOk(b, 0xFF)) return Fail(EBADFILE);
    int used = int(ldint(b));
    int64_t next = inl_ldquad(b + 2);
    if (used > 10) {
      int64_t row = inl_ldquad(b + used - 8);
      if (row < 1 || row > tqxdict(f, D_DATACOUNT)) return Fail(EBADFILE);
      memset(b + used - 8, 0, 8);
      used -= 8;
      stint(used, b);
      if (used == 10) {
        // The dictionary moves on before the node is freed, because iqxnodefree overwrites the
        // emptied block.
        vqxsetdict(f, D_DATAFREE, next);
        if (iqxnodefree(handle, head) != 0) return -1;
      } else if (iqxblockwrite(f, head, b) != 0) {
        return -1;
      }
      return row;
    }
    vqxsetdict(f, D_DATAFREE, next);
    if (iqxnodefree(handle, head) != 0) return -1;
  }
  return Fail(EBADFILE);
}

int iqxdatafree(int handle, int64_t row) {
  RECFILE* f = psqxfile[handle];
  int64_t count = tqxdict(f, D_DATACOUNT);
  if (row < 1 || row > count) return Fail(EBADFILE);
  // The last row lowers the count instead of going on the list: freeing row 9 of 9 leaves a count
  // of 8.
  if (row == count) {
    vqxsetdict(f, D_DATACOUNT, count - 1);
    return 0;
  }
  unsigned char b[QXNODE];
  int64_t head = tqxdict(f, D_DATAFREE);
  if (head) {
    if (!ValidNode(f, head) || iqxblockread(f, head, b) != 0 || !FreeListNodeOk(b, 0xFF)) return Fail(EBADFILE);
    int used = int(ldint(b));
    if (used < N - 11) {
      inl_stquad(row, b + used);
      stint(used + 8, b);
      return iqxblockwrite(f, head, b);
    }
  }
  int64_t node = tqxnodeallocate(handle);
  if (node < 0) return -1;
  memset(b, 0, sizeof b);
  stint(18, b);
  inl_stquad(head, b + 2);
  inl_stquad(row, b + 10);
  b[N - 3] = 0xFF;
  b[N - 2] = 0x7F;
  if (iqxblockwrite(f, node, b) != 0) return -1;
  vqxsetdict(f, D_DATAFREE, node);
  return 0;
}

int iqxrowfreelisted(int handle, int64_t row, int* listed) {
  RECFILE* f = psqxfile[handle];
  *listed = 0;
  unsigned char b[QXNODE];
  int64_t node = tqxdict(f, D_DATAFREE);
  for (int64_t guard = 0; node && guard <= tqxdict(f, D_NODECOUNT); ++guard) {
    if (!ValidNode(f, node) || iqxblockread(f, node, b) != 0 || !FreeListNodeOk(b, 0xFF)) return Fail(EBADFILE);
    int used = int(ldint(b));
    for (int at = 10; at < used; at += 8)
      if (inl_ldquad(b + at) == row) {
        *listed = 1;
        return 0;
      }
    node = inl_ldquad(b + 2);
  }
  return node ? Fail(EBADFILE) : 0;
}

// Claims a row number chosen by the caller. Above the count the file grows to it and the numbers
// between are freed: with count 5 and row 9, the count becomes 9 and rows 6, 7 and 8 go on the
// free list. Otherwise the number is taken out of that list.
int iqxforcedataallocate(int handle, int64_t row) {
  RECFILE* f = psqxfile[handle];
  int64_t count = tqxdict(f, D_DATACOUNT);
  if (row < 1) return Fail(EBADARG);
  if (row > count) {
    // Raised first, because iqxdatafree refuses rows above the count. With r below the new count
    // it also lists them instead of lowering the count again.
    vqxsetdict(f, D_DATACOUNT, row);
    for (int64_t r = count + 1; r < row; ++r)
      if (iqxdatafree(handle, r) != 0) return -1;
    return 0;
  }
  unsigned char b[QXNODE];
  int64_t prev = 0, node = tqxdict(f, D_DATAFREE);
  for (int64_t guard = 0; node && guard <= tqxdict(f, D_NODECOUNT); ++guard) {
    if (!ValidNode(f, node) || iqxblockread(f, node, b) != 0 || !FreeListNodeOk(b, 0xFF)) return Fail(EBADFILE);
    int used = int(ldint(b));
    int64_t next = inl_ldquad(b + 2);
    for (int at = 10; at < used; at += 8) {
      if (inl_ldquad(b + at) != row) continue;
      memmove(b + at, b + at + 8, size_t(used - at - 8));
      memset(b + used - 8, 0, 8);
      used -= 8;
      stint(used, b);
      if (used > 10) return iqxblockwrite(f, node, b);
      if (prev) {
        unsigned char p[QXNODE];
        if (iqxblockread(f, prev, p) != 0) return -1;
        inl_stquad(next, p + 2);
        if (iqxblockwrite(f, prev, p) != 0) return -1;
      } else {
        vqxsetdict(f, D_DATAFREE, next);
      }
      return iqxnodefree(handle, node);
    }
    prev = node;
    node = next;
  }
  // A number up to the count that is not on the list is taken to be in use and cannot be claimed.
  return Fail(EBADFILE);
}

// ---- node numbers ------------------------------------------------------------------

int64_t tqxnodecountgetnext(int handle) {
  RECFILE* f = psqxfile[handle];
  int64_t n = tqxdict(f, D_NODECOUNT) + 1;
  vqxsetdict(f, D_NODECOUNT, n);
  return n;
}

// Takes the first entry of the first free-list block. When that block has no entries left, its own
// node is handed out. The old contents stay in the node, so the caller must fill it.
int64_t tqxnodeallocate(int handle) {
  RECFILE* f = psqxfile[handle];
  int64_t head = tqxdict(f, D_NODEFREE);
  if (!head) return tqxnodecountgetnext(handle);
  unsigned char b[QXNODE];
  if (!ValidNode(f, head) || iqxblockread(f, head, b) != 0 || !FreeListNodeOk(b, 0xFE)) return Fail(EBADFILE);
  int used = int(ldint(b));
  int64_t next = inl_ldquad(b + 2);
  if (next && !ValidNode(f, next)) return Fail(EBADFILE);
  if (used <= 10) {
    vqxsetdict(f, D_NODEFREE, next);
    vqxcachedrop(f, head);
    return head;
  }
  int64_t node = inl_ldquad(b + 10);
  if (!ValidNode(f, node) || node == head) return Fail(EBADFILE);
  memmove(b + 10, b + 18, size_t(used - 18));
  memset(b + used - 8, 0, 8);
  stint(used - 8, b);
  if (iqxblockwrite(f, head, b) != 0) return -1;
  vqxcachedrop(f, node);
  return node;
}

// The freed node becomes an entry in the first list block or, when that is full or missing, the
// new first block itself, so freeing needs no further node.
int iqxnodefree(int handle, int64_t node) {
  RECFILE* f = psqxfile[handle];
  if (!ValidNode(f, node)) return Fail(EBADFILE);
  vqxcachedrop(f, node);
  unsigned char b[QXNODE], h[QXNODE];
  memset(b, 0, sizeof b);
  b[N - 3] = 0xFE;
  b[N - 2] = 0x7F;
  int64_t head = tqxdict(f, D_NODEFREE);
  if (head) {
    if (!ValidNode(f, head) || iqxblockread(f, head, h) != 0 || !FreeListNodeOk(h, 0xFE)) return Fail(EBADFILE);
    int used = int(ldint(h));
    if (used < N - 11) {
      // 2 is below the 10 that FreeListNodeOk asks for, so a listed node is refused if a link ever
      // leads to it as a block.
      stint(2, b);
      if (iqxblockwrite(f, node, b) != 0) return -1;
      inl_stquad(node, h + used);
      stint(used + 8, h);
      return iqxblockwrite(f, head, h);
    }
  }
  stint(10, b);
  inl_stquad(head, b + 2);
  if (iqxblockwrite(f, node, b) != 0) return -1;
  vqxsetdict(f, D_NODEFREE, node);
  return 0;
}

// ---- tails ----------------------------------------------------------------------------

int64_t ttailnode(int handle, const unsigned char* piece, int n, int* slot) {
  RECFILE* f = psqxfile[handle];
  unsigned char b[QXNODE];
  int64_t found = 0;
  int64_t limit = tqxdict(f, D_NODECOUNT);
  // The 4 allows for a new slot. A 96-byte piece starts at class 3, whose nodes have 65 to 128
  // bytes free, so a node there can still be too small and its free count is tested.
  for (int cls = ClassOf(n + 4); cls < 10 && !found; ++cls) {
    int64_t node = TailHead(f, cls);
    for (int64_t guard = 0; node && !found; ++guard) {
      if (guard > limit || !ValidNode(f, node) || iqxblockread(f, node, b) != 0 || !TailNodeOk(b))
        return Fail(EBADFILE);
      int64_t next = inl_ldquad(b + 4);
      if (next == node) return Fail(EBADFILE);
      // The search stops with b still holding the found node, which the code below relies on.
      if (int(ldint(b + 20)) >= n + 4) found = node;
      else node = next;
    }
  }
  int s;
  if (found) {
    int slots = int(ldint(b + 33));
    // A slot of length 0 is reused, otherwise one is added at the cost of 4 free bytes. Slots in
    // use keep their numbers, since row trailers and continuation pointers name them.
    for (s = 0; s < slots && ldint(b + N - 7 - 4 * s) != 0; ++s) {
    }
    if (s == slots) {
      stint(slots + 1, b + 33);
      stint(int(ldint(b + 20)) - 4, b + 20);
    }
  } else {
    int64_t node = tqxnodecountgetnext(handle);
    memset(b, 0, sizeof b);
    b[2] = 0x7E;
    b[3] = 0x26;
    stint(N - 43, b + 20);
    stint(36, b + 22);
    stint(1, b + 33);
    // 0xFF means on no class list, so the node is linked below without an Unlink.
    b[35] = 0xFF;
    b[N - 3] = '|';
    found = node;
    s = 0;
  }
  int end = int(ldint(b + 22)), freeb = int(ldint(b + 20));
  if (n > freeb || end + n > N - 3 - 4 * int(ldint(b + 33))) return Fail(EBADFILE);
  memcpy(b + end, piece, size_t(n));
  stint(n, b + N - 7 - 4 * s);
  stint(end, b + N - 5 - 4 * s);
  stint(freeb - n, b + 20);
  stint(end + n, b + 22);
  // Going from 300 to 200 free bytes moves a node from class 5 to class 4. The node is written
  // after this, because both list calls change its links in b.
  int cls = ClassOf(freeb - n);
  if (b[35] != cls) {
    if (b[35] != 0xFF && Unlink(f, found, b) != 0) return -1;
    if (LinkHead(f, found, b, cls) != 0) return -1;
  }
  if (iqxblockwrite(f, found, b) != 0) return -1;
  *slot = s;
  return found;
}

int iqxvarlenwrite(int handle, const unsigned char* tail, int length) {
  RECFILE* f = psqxfile[handle];
  unsigned char prev[QXNODE];
  int64_t prevnode = 0, firstnode = 0;
  int firstslot = 0, remaining = length;
  // For a length above 0 the rest is 1 to Piece bytes and not empty, as length 0 marks an unused
  // slot. A tail of 2 * Piece + 5 bytes takes two full nodes and leaves 5 for ttailnode.
  while (remaining > Piece) {
    int64_t node = tqxnodecountgetnext(handle);
    unsigned char b[QXNODE];
    memset(b, 0, sizeof b);
    b[2] = 0x7E;
    b[3] = 0x26;
    stint(N - 7, b + 22);
    b[32] = 1;
    stint(1, b + 33);
    memcpy(b + 36, tail, size_t(Piece));
    stint(Piece, b + N - 7);
    stint(36, b + N - 5);
    b[N - 3] = '|';
    if (iqxblockwrite(f, node, b) != 0) return -1;
    // A full node is written before its successor is known, then again with the pointer at byte
    // 24. The node has one such field, so a node shared by several pieces cannot carry a
    // continuation.
    if (prevnode) {
      inl_stquad(node, prev + 24);
      if (iqxblockwrite(f, prevnode, prev) != 0) return -1;
    } else {
      firstnode = node;
    }
    memcpy(prev, b, sizeof b);
    prevnode = node;
    tail += Piece;
    remaining -= Piece;
  }
  int slot = 0;
  int64_t node = ttailnode(handle, tail, remaining, &slot);
  if (node < 0) return -1;
  if (prevnode) {
    inl_stquad((int64_t(slot) << 54) | node, prev + 24);
    if (iqxblockwrite(f, prevnode, prev) != 0) return -1;
  } else {
    firstnode = node;
    firstslot = slot;
  }
  f->tailnode = firstnode;
  f->tailslot = firstslot;
  f->taillen = length;
  return 0;
}

int iqxvarlenread(int handle, unsigned char* out, int64_t node, int slot, int length) {
  RECFILE* f = psqxfile[handle];
  unsigned char b[QXNODE];
  int remaining = length;
  for (;;) {
    if (!ValidNode(f, node) || iqxblockread(f, node, b) != 0 || !TailNodeOk(b)) return Fail(EBADFILE);
    int slots = int(ldint(b + 33));
    if (slot < 0 || slot >= slots) return Fail(EBADFILE);
    int len = int(ldint(b + N - 7 - 4 * slot)), off = int(ldint(b + N - 5 - 4 * slot));
    if (len <= 0 || off < 36 || off + len > int(ldint(b + 22))) return Fail(EBADFILE);
    int64_t cont = inl_ldquad(b + 24);
    // A piece shorter than what is still wanted must have a continuation. remaining drops by at
    // least 1 each turn, so pointers that form a loop cannot keep the walk going.
    if (len < remaining) {
      memcpy(out, b + off, size_t(len));
      out += len;
      remaining -= len;
      if (!cont) return Fail(EBADFILE);
      node = cont & Low54;
      slot = int(uint64_t(cont) >> 54);
      continue;
    }
    if (len != remaining || cont != 0) return Fail(EBADFILE);
    memcpy(out, b + off, size_t(len));
    return 0;
  }
}

int iqxvarlendelete(int handle, int64_t node, int slot, int length) {
  RECFILE* f = psqxfile[handle];
  unsigned char b[QXNODE];
  int remaining = length;
  while (remaining > 0) {
    if (!ValidNode(f, node) || iqxblockread(f, node, b) != 0 || !TailNodeOk(b)) return Fail(EBADFILE);
    int slots = int(ldint(b + 33));
    if (slot < 0 || slot >= slots) return Fail(EBADFILE);
    int len = int(ldint(b + N - 7 - 4 * slot)), off = int(ldint(b + N - 5 - 4 * slot));
    int end = int(ldint(b + 22));
    if (len <= 0 || off < 36 || off + len > end) return Fail(EBADFILE);
    int64_t cont = inl_ldquad(b + 24);
    stint(0, b + N - 7 - 4 * slot);
    stint(0, b + N - 5 - 4 * slot);
    int others = 0;
    for (int s = 0; s < slots; ++s) others |= ldint(b + N - 7 - 4 * s) != 0;
    if (others) {
      // Closes the gap. With pieces of 10, 20 and 5 bytes at 36, 46 and 66, removing the second
      // moves the third to 46, and the end goes from 71 to 51.
      memmove(b + off, b + off + len, size_t(end - off - len));
      for (int s = 0; s < slots; ++s) {
        int o = int(ldint(b + N - 5 - 4 * s));
        if (ldint(b + N - 7 - 4 * s) != 0 && o > off) stint(o - len, b + N - 5 - 4 * s);
      }
      // The slot's 4 bytes are not given back, as it stays for reuse. The node also stays on its
      // class list; ttailnode works out the class again when it next adds a piece.
      stint(int(ldint(b + 20)) + len, b + 20);
      stint(end - len, b + 22);
      memset(b + end - len, 0, size_t(len));
      if (iqxblockwrite(f, node, b) != 0) return -1;
    } else {
      // Comes before the freeing, which overwrites the list links.
      if (Unlink(f, node, b) != 0) return -1;
      if (iqxnodefree(handle, node) != 0) return -1;
    }
    remaining -= len;
    if (remaining <= 0) break;
    if (!cont) return Fail(EBADFILE);
    node = cont & Low54;
    slot = int(uint64_t(cont) >> 54);
  }
  f->tailnode = 0;
  return 0;
}
