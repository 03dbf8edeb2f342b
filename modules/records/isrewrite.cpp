// Rewriting records by key 0, by the current position and by row number.
#include <cstring>
#include "qx.h"

namespace {
// Ends the call that iqxenter began. A nonzero r is passed on as a failure, so the call is put
// back whole; if the exit itself fails, a successful call still returns -1.
int Done(int handle, int r) {
  if (iqxexit(handle, r != 0) != 0) r = -1;
  return r;
}
int Fail(int handle, int code) {
  iserrno = code;
  return Done(handle, -1);
}
// Fixed-length files ignore isreclen. With minlen 20 and maxlen 100, a variable-length file takes
// 20 to 100 inclusive.
bool LengthOk(RECFILE* f) { return !f->isvar || (isreclen >= f->minlen && isreclen <= f->maxlen); }
}  // namespace

// Runs between iqxenter and iqxexit. A -1 may come after some keys have changed, so the caller
// must exit with failure to put them back.
int iqxrewriterow(int handle, int64_t row, const unsigned char* record) {
  RECFILE* f = psqxfile[handle];
  // Taken before the read below, which replaces isreclen with the stored row's length.
  int newlen = f->isvar ? isreclen : f->minlen;
  if (iqxreadforchange(handle, row) != 0) return -1;
  int oldlen = isreclen;
  unsigned char oldv[QXKEYLEN], newv[QXKEYLEN];
  // A value of a key without duplicates that another row holds is refused first.
  for (int k = 0; k < f->nkeys; ++k) {
    const KEY_DESC* d = &f->keys[k];
    if (d->nparts == 0 || (d->flags & 1)) continue;
    vqxmakekey(d, record, newv);
    int r = iqxkeysearch(f, k, 7, newv, 0, 0);
    if (r < 0) return -1;
    // A hit on this same row is the record's own unchanged value.
    if (r == 1 && f->pos[k].row != row) {
      iserrno = EDUPL;
      return -1;
    }
  }
  // Logged while rowbuf still holds the old record, which the log copies for rollback.
  if (iqxtransupdate(handle, row, oldlen, newlen, record) != 0) return -1;
  for (int k = 0; k < f->nkeys; ++k) {
    const KEY_DESC* d = &f->keys[k];
    if (d->nparts == 0) continue;
    vqxmakekey(d, f->rowbuf, oldv);
    vqxmakekey(d, record, newv);
    // An unchanged value keeps its entry and its duplicate number.
    if (memcmp(oldv, newv, size_t(d->keylen)) == 0) continue;
    if (iqxkeylocaterow(f, k, row) != 0 || iqxkeydelete(f, k) != 0) {
      // The row exists, so a missing index entry means a damaged file.
      if (iserrno == ENOREC) iserrno = EBADFILE;
      return -1;
    }
    int64_t dup = 0;
    if (iqxkeydupnumber(f, k, newv, &dup) != 0) return -1;
    if (iqxkeyinsert(f, k, newv, row, dup) != 0) return -1;
  }
  isrecnum = row;
  isreclen = newlen;
  return iqxdatawrite(handle, record, 0, row);
}

int isrewrite(int handle, const void* record) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  const KEY_DESC* k = &f->keys[0];
  // Key 0 can pick out a single row only if it exists and refuses duplicates.
  if ((k->flags & 1) || k->nparts == 0) return Fail(handle, ENOREC);
  if (!record || !LengthOk(f)) return Fail(handle, EBADARG);
  if (int code = iqxprimarysearch(f, record)) return Fail(handle, code);
  return Done(handle, iqxrewriterow(handle, f->pos[0].row, (const unsigned char*)record));
}

int isrewcurr(int handle, const void* record) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  if (f->currow <= 0) return Fail(handle, ENOREC);
  if (!record || !LengthOk(f)) return Fail(handle, EBADARG);
  return Done(handle, iqxrewriterow(handle, f->currow, (const unsigned char*)record));
}

int isrewrec(int handle, int64_t row, const void* record) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  if (row < 1) return Fail(handle, ENOREC);
  if (!record || !LengthOk(f)) return Fail(handle, EBADARG);
  return Done(handle, iqxrewriterow(handle, row, (const unsigned char*)record));
}
