// Deleting records by key 0, by the current position and by row number.
#include "qx.h"

namespace {
// Deletes a record from all its indexes and then from the data file. The three calls find the row
// by unique key 0, by the current position or by the number given, and hand it to one shared
// routine. The file must be entered first, and each later path has to end in Done or Fail, which
// leave it again and report failure to iqxexit.
int Done(int handle, int r) {
  if (r == 0) vqxdictchanged(psqxfile[handle]);
  if (iqxexit(handle, r != 0) != 0) r = -1;
  return r;
}
int Fail(int handle, int code) {
  iserrno = code;
  return Done(handle, -1);
}
}  // namespace

int iprocessdelete(int handle, int64_t row) {
  RECFILE* f = psqxfile[handle];
  if (iqxreadforchange(handle, row) != 0) return -1;
  int length = isreclen;
  // Every key is located before any is changed, so a row missing from one index fails while all
  // indexes are still whole.
  for (int k = 0; k < f->nkeys; ++k)
    if (f->keys[k].nparts > 0 && iqxkeylocaterow(f, k, row) != 0) {
      iserrno = EBADFILE;
      return -1;
    }
  if (iqxtransdelete(handle, row, length) != 0) return -1;
  for (int k = 0; k < f->nkeys; ++k) {
    if (f->keys[k].nparts == 0) continue;
    if (iqxkeylocaterow(f, k, row) != 0 || iqxkeydelete(f, k) != 0) {
      iserrno = EBADFILE;
      return -1;
    }
  }
  if (iqxdatawrite(handle, f->rowbuf, 1, row) != 0) return -1;
  // Within a transaction in a state below 3 the row is marked deleted but not put on the free list
  // here.
  if (f->slot < 0 || iqxtransstate(f->slot) >= 3)
    if (iqxdatafree(handle, row) != 0) return -1;
  isrecnum = row;
  isreclen = length;
  // With the position cleared, a second isdelcurr fails with ENOREC.
  if (f->currow == row) f->currow = 0;
  return 0;
}

int isdelete(int handle, const void* record) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  const KEY_DESC* k = &f->keys[0];
  // With duplicates allowed, a key 0 value may stand for several rows, so it cannot name the one
  // to delete.
  if (k->flags & 1) return Fail(handle, EDUPKEYDEL);
  if (k->nparts == 0 || !record) return Fail(handle, ENOREC);
  if (int code = iqxprimarysearch(f, record)) return Fail(handle, code);
  return Done(handle, iprocessdelete(handle, f->pos[0].row));
}

int isdelcurr(int handle) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  if (f->currow <= 0) return Fail(handle, ENOREC);
  return Done(handle, iprocessdelete(handle, f->currow));
}

int isdelrec(int handle, int64_t row) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  if (row < 1) return Fail(handle, ENOREC);
  return Done(handle, iprocessdelete(handle, row));
}
