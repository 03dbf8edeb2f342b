// Adding records and the file's unique-id counter.
#include <cstring>
#include "qx.h"

// Adds a record at a row the caller has already allocated: iswrite for new records, rollback for
// deleted ones. The log record is written before any index entry or data, and for variable-length
// files the length comes in through isreclen.
int iqxwriterow(int handle, const unsigned char* record, int64_t row) {
  RECFILE* f = psqxfile[handle];
  isrecnum = row;
  if (f->slot >= 0 && iqxdatalock(handle, 3, row) != 0) return -1;
  int length = f->isvar ? isreclen : f->minlen;
  // Duplicates are refused before anything changes.
  int64_t dups[QXKEYS];
  unsigned char v[QXKEYLEN];
  for (int k = 0; k < f->nkeys; ++k) {
    if (f->keys[k].nparts == 0) continue;
    vqxmakekey(&f->keys[k], record, v);
    // The numbers found here are kept for the insert loop, so a refusal on the last key leaves the
    // earlier keys untouched.
    if (iqxkeydupnumber(f, k, v, &dups[k]) != 0) return -1;
  }
  if (iqxtransinsert(handle, row, length, record) != 0) return -1;
  for (int k = 0; k < f->nkeys; ++k) {
    if (f->keys[k].nparts == 0) continue;
    vqxmakekey(&f->keys[k], record, v);
    if (iqxkeyinsert(f, k, v, row, dups[k]) != 0) return -1;
  }
  isreclen = length;
  if (iqxdatawrite(handle, record, 0, row) != 0) {
    // Saved because releasing the row lock may overwrite the error.
    int e = iserrno;
    if (f->slot >= 0) iqxdatalock(handle, 0, row);
    iserrno = e;
    return -1;
  }
  isrecnum = row;
  return 0;
}

int iswrite(int handle, const void* record) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  int length = f->isvar ? isreclen : f->minlen;
  if (!record || isreclen < f->minlen || isreclen > f->maxlen) {
    iserrno = EBADARG;
    iqxexit(handle);
    return -1;
  }
  int r = -1;
  int64_t row = tqxdataallocate(handle);
  if (row > 0) {
    isreclen = length;
    if (iqxwriterow(handle, (const unsigned char*)record, row) == 0) {
      // Set only on success, so isrewcurr can then rewrite the record just added.
      f->currow = row;
      r = 0;
    } else {
      int e = iserrno;
      iserrno = e;
    }
  }
  // On failure this also takes back the row allocation.
  if (iqxexit(handle, r != 0) != 0) r = -1;
  return r;
}

int isuniqueid(int handle, int64_t* out) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  int64_t v = tqxdict(f, D_UNIQUE);
  // The caller gets the value before the increment: with 7 stored, it receives 7 and 8 is kept.
  if (out) *out = v;
  vqxsetdict(f, D_UNIQUE, v + 1);
  return iqxexit(handle);
}

int issetunique(int handle, int64_t value) {
  QXGUARD g;
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  // The counter only moves up: with 10 stored, 12 replaces it and 5 leaves it at 10.
  if (tqxdict(f, D_UNIQUE) < value) vqxsetdict(f, D_UNIQUE, value);
  else vqxdictchanged(f);
  return iqxexit(handle);
}
