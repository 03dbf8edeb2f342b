// Positioning and reading: isstart and isread, in key order and row order.
#include <cstring>
#include "qx.h"

namespace {
// Positions a handle and reads records in the order of the current key, or in row order when there
// is no usable key. isstart leaves its result in startrow, repeat and the key's position, and the
// next isread takes it up, finds the row, locks it if asked and copies it out. A successful read
// then sets currow, from which later reads go on. Once the file is entered, all paths leave
// through Exit or Fail.
int Exit(int handle, int result) {
  RECFILE* f = psqxfile[handle];
  if (f) f->callflags |= CF_READONLY;
  iqxexit(handle);
  return result;
}

int Fail(int handle, int code) {
  iserrno = code;
  return Exit(handle, -1);
}

bool KeyOrder(RECFILE* f) { return f->curkey >= 0 && f->keys[f->curkey].nparts > 0; }

// Row-number order; with `record` null it only positions.
int StartRowNumber(int handle, unsigned char* record, int mode, int lockit, int wait) {
  RECFILE* f = psqxfile[handle];
  int64_t count = tqxrowlimit(handle), row = 0;
  int dir = 1;
  // dir says what happens at a deleted row: step on by 1 or -1, or fail when it is 0 because
  // exactly that row was wanted. With row 3 of 5 deleted, ISNEXT from row 2 tries 3 and returns 4.
  switch (mode) {
    case ISFIRST: row = 1; dir = 1; if (!record) f->repeat = QX_REPEAT_NEXT; break;
    case ISLAST: row = count; dir = -1; if (!record) f->repeat = QX_REPEAT_PREV; break;
    case ISNEXT:
      if (f->repeat & QX_REPEAT_NEXT) { row = f->currow; dir = 0; }
      else { row = f->currow + 1; dir = 1; }
      break;
    case ISPREV:
      if (f->repeat & QX_REPEAT_PREV) { row = f->currow; dir = 0; }
      else { row = f->currow - 1; dir = -1; }
      break;
    case ISCURR: row = f->currow; dir = 0; break;
    case ISEQUAL: row = isrecnum; dir = 0; break;
    case ISGREAT: row = isrecnum + 1; dir = 1; break;
    default: row = isrecnum; dir = 1; break;
  }
  for (;;) {
    if (row < 1 || row > count) {
      isrecnum = 0;
      // Positioning at either end of a file with no rows in use is a success, with isrecnum 0; a
      // read in the same place gives ENOREC.
      if (!record && (mode == ISFIRST || mode == ISLAST)) return 0;
      iserrno = ENOREC;
      return -1;
    }
    // The lock comes before the read, so the bytes returned are those the lock covers.
    if (lockit && iqxdatalock(handle, wait ? 4 : 3, row) != 0) {
      iserrno = EBADFILE;
      return -1;
    }
    int notinuse = 0;
    if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) {
      iserrno = EBADFILE;
      return -1;
    }
    if (!notinuse) break;
    if (dir == 0) {
      isrecnum = 0;
      iserrno = ENOREC;
      return -1;
    }
    row += dir;
  }
  f->currow = row;
  isrecnum = row;
  // A read uses up the repeat flag. When only positioning, the flag must survive for the isread
  // that follows.
  if (record) {
    memcpy(record, f->rowbuf, size_t(isreclen));
    f->repeat = 0;
  }
  return 0;
}

// Makes sure the key's current entry stands on `row`, reading the row's record
// into the row buffer when the entry has to be searched.
int Locate(int handle, int64_t row) {
  RECFILE* f = psqxfile[handle];
  TPOS* pos = &f->pos[f->curkey];
  if (!(pos->valid && !pos->atend && pos->row == row && PathCurrent(f, f->curkey, pos))) {
    int notinuse = 0;
    if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) return -1;
    if (notinuse) {
      iserrno = ENOREC;
      return -1;
    }
  }
  return iqxkeylocaterow(f, f->curkey, row);
}
}  // namespace

int isstart(int handle, int key, int64_t row, const void* record, int length, int mode) {
  QXGUARD g;
  if (iqxenter(handle, 0) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  if (key < -1 || key >= f->nkeys) return Fail(handle, EBADKEY);
  f->curkey = key;
  // The row is only remembered, not checked. The next ISNEXT, ISPREV or ISCURR read in key order
  // starts from it and reports an error if it does not exist.
  if (row != 0) {
    f->startrow = row;
    return Exit(handle, 0);
  }
  int m = mode & 0xFF;
  // ISNEXT, ISPREV and ISCURR depend on an earlier position, so they cannot start one.
  if (m > 7 || (m >= 2 && m <= 4)) return Fail(handle, EBADARG);
  if (!KeyOrder(f)) {
    if (StartRowNumber(handle, nullptr, m, 0, 0) != 0) return Exit(handle, -1);
    f->startrow = 0;
    iserrno = 0;
    return Exit(handle, 0);
  }
  const KEY_DESC* k = &f->keys[key];
  // A length of 0, or one beyond the key, means the whole key.
  if (length < 1 || length > k->keylen) length = k->keylen;
  if (!(mode & ISKEEPLOCK) && f->slot < 0) vqxreleaserows(handle);
  if (m >= ISEQUAL && !record) return Fail(handle, EBADARG);
  TPOS* pos = &f->pos[key];
  unsigned char v[QXKEYLEN];
  int r = 0, ok = 0;
  switch (m) {
    case ISFIRST:
      f->repeat = QX_REPEAT_NEXT;
      r = iqxkeysearch(f, key, 0, nullptr, 0, 0);
      ok = r >= 0;
      if (r == 2) {
        f->startrow = 0;
        iserrno = 0;
        return Exit(handle, 0);
      }
      break;
    case ISLAST:
      f->repeat = QX_REPEAT_PREV;  // a backward walk reads the last record first
      r = iqxkeysearch(f, key, 1, nullptr, 0, 0);
      // Past the end and yet at index 0 of a one-level tree means the tree is empty, which is no
      // error for a start.
      if (r == 2 && pos->depth == 1 && pos->idx[0] == 0) {
        f->startrow = 0;
        iserrno = 0;
        return Exit(handle, 0);
      }
      ok = r >= 0 && iqxkeyload(f, key, 3) == 0;
      break;
    case ISEQUAL:
      f->repeat = QX_REPEAT_NEXT;
      vqxmakekey(k, (const unsigned char*)record, v);
      // Zeros after the given part lead to the first key that begins with it. For length 2 of a
      // four-byte key "AB", the search value is "AB" and two zero bytes, and the comparison of two
      // bytes below decides the match.
      memset(v + length, 0, size_t(QXKEYLEN - length));
      r = iqxkeysearch(f, key, length < k->keylen ? 7 : 5, v, length, length < k->keylen ? -1 : 0);
      if (r < 0) {
        iserrno = EBADFILE;
      } else if (r == 2 || iqxkeycompare(k, length, pos->key, v) != 0) {
        iserrno = ENOREC;
      } else {
        ok = 1;
      }
      break;
    default: {
      f->repeat = QX_REPEAT_NEXT;
      vqxmakekey(k, (const unsigned char*)record, v);
      int partial = length < k->keylen;
      // For a partial key, ISGREAT fills the rest with 0xFF to pass the keys that begin with the
      // given part, while ISGTEQ fills with zeros to reach the first of them.
      memset(v + length, (partial && m == ISGREAT) ? 0xFF : 0x00, size_t(k->keylen - length));
      // INT64_MAX as duplicate number puts the search behind the duplicates of this value, and -1
      // puts it ahead of duplicate 0.
      r = iqxkeysearch(f, key, m, v, 0, m == ISGREAT ? INT64_MAX : -1);
      if (r == 2) iserrno = pos->depth == 1 && pos->idx[0] == 0 ? ENOREC : EENDFILE;
      ok = r == 0 || r == 1;
      if (ok && m == ISGREAT && iqxkeycompare(k, 0, pos->key, v) == 0) ok = iqxkeyload(f, key, 2) == 0;
      break;
    }
  }
  if (!ok) {
    // A failed start drops an older start row too, so a later relative read falls back to currow.
    f->startrow = 0;
    return Exit(handle, -1);
  }
  iserrno = 0;
  isrecnum = pos->row;
  f->startrow = pos->row;
  return Exit(handle, 0);
}

int isread(int handle, void* record, int mode) {
  QXGUARD g;
  if (iqxenter(handle, 0) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  if (f->mode & ISAUTOLOCK) vqxreleaserows(handle);
  int m = mode & 0xFF;
  if (m > 7 || !record) return Fail(handle, EBADARG);
  int lockit = (mode & ISLOCK) || (f->mode & ISAUTOLOCK);
  int wait = (mode & ISWAIT) != 0;
  if (!KeyOrder(f)) {
    int r = StartRowNumber(handle, (unsigned char*)record, m, lockit, wait);
    return Exit(handle, r);
  }
  int key = f->curkey;
  const KEY_DESC* k = &f->keys[key];
  TPOS* pos = &f->pos[key];
  unsigned char v[QXKEYLEN];
  int r;
  // The handle already stands on the record wanted, so this one step becomes ISCURR: after a start
  // at key 50, ISNEXT returns 50 and not its successor.
  if ((m == ISNEXT && (f->repeat & QX_REPEAT_NEXT)) || (m == ISPREV && (f->repeat & QX_REPEAT_PREV))) m = ISCURR;
  switch (m) {
    case ISFIRST:
    case ISLAST:
      r = iqxkeysearch(f, key, m, nullptr, 0, 0);
      if (r < 0) return Exit(handle, -1);
      if (m == ISFIRST && r == 2) return Fail(handle, EENDFILE);
      // The search for the last record ends behind the final entry, so one step back is needed; if
      // there is none, the tree is empty.
      if (m == ISLAST && iqxkeyload(f, key, 3) != 0) return Fail(handle, EENDFILE);
      break;
    case ISNEXT:
    case ISPREV:
    case ISCURR: {
      // A position set by isstart takes precedence over the record last read.
      int64_t row = f->startrow ? f->startrow : f->currow;
      if (!row) return Fail(handle, ENOCURR);
      if (Locate(handle, row) != 0) {
        // A damaged file is reported as such. Otherwise the row itself is gone, which ends a
        // forward walk and leaves the other modes without a current record.
        if (iserrno == EBADFILE) return Exit(handle, -1);
        return Fail(handle, m == ISNEXT ? EENDFILE : ENOCURR);
      }
      if (m != ISCURR && iqxkeyload(f, key, m) != 0) {
        if (iserrno == EBADFILE) return Exit(handle, -1);
        return Fail(handle, EENDFILE);
      }
      break;
    }
    case ISEQUAL:
      vqxmakekey(k, (const unsigned char*)record, v);
      // Searching for greater or equal with duplicate number 0 finds the first of several equal
      // keys; the comparison then refuses a greater key.
      r = iqxkeysearch(f, key, 7, v, 0, 0);
      if (r < 0) return Exit(handle, -1);
      if (r == 2 || iqxkeycompare(k, 0, pos->key, v) != 0) {
        isrecnum = 0;
        return Fail(handle, ENOREC);
      }
      break;
    default:
      vqxmakekey(k, (const unsigned char*)record, v);
      r = iqxkeysearch(f, key, m, v, 0, m == ISGREAT ? INT64_MAX : -1);
      if (r < 0) return Exit(handle, -1);
      if (r == 2) return Fail(handle, EENDFILE);
      break;
  }
  int64_t row = pos->row;
  f->startrow = 0;
  if (lockit && iqxdatalock(handle, wait ? 4 : 3, row) != 0) return Fail(handle, ELOCKED);
  int notinuse = 0;
  if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) return Exit(handle, -1);
  // An index entry that leads to a deleted row means index and data disagree.
  if (notinuse) return Fail(handle, EBADFILE);
  // isreclen bytes are copied, so the caller's buffer must have room for the longest row.
  memcpy(record, f->rowbuf, size_t(isreclen));
  isrecnum = row;
  f->currow = row;
  // With ISREPEAT the next ISNEXT returns this same record once more.
  f->repeat = (mode & ISREPEAT) ? QX_REPEAT_NEXT : 0;
  return Exit(handle, 0);
}
