// Byte-order routines and the accessors of an open file.
#include <cstdlib>
#include <cstring>
#include "qx.h"

// Converts numbers and text between record bytes and memory, and answers questions about an open
// file. Integers are put together byte by byte, while floating values go through memcpy, so record
// fields need no alignment. The accessors take the lock, then have the handle checked, which has
// already set iserrno when they return null or -1.
unsigned ldint(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }
// Only the low 16 bits are kept: -1 is stored as FF FF, which ldint reads back as 65535.
void stint(int v, unsigned char* p) {
  p[0] = (unsigned char)(v >> 8);
  p[1] = (unsigned char)v;
}
int32_t ldlong(const unsigned char* p) {
  return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}
void stlong(int32_t v, unsigned char* p) {
  uint32_t u = uint32_t(v);
  p[0] = (unsigned char)(u >> 24);
  p[1] = (unsigned char)(u >> 16);
  p[2] = (unsigned char)(u >> 8);
  p[3] = (unsigned char)u;
}
double ldfloat(const unsigned char* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}
void stfloat(double v, unsigned char* p) {
  float f = float(v);
  memcpy(p, &f, 4);
}
double lddbl(const unsigned char* p) {
  double d;
  memcpy(&d, p, 8);
  return d;
}
void stdbl(double v, unsigned char* p) { memcpy(p, &v, 8); }
// The record holds no null mark. stfltnull stores a null as 0.0, which comes back here as the
// value 0.0 with the flag clear.
double ldfltnull(const unsigned char* p, short* null) {
  *null = 0;
  return ldfloat(p);
}
void stfltnull(double v, unsigned char* p, short null) { stfloat(null ? 0.0 : v, p); }
double lddblnull(const unsigned char* p, short* null) {
  *null = 0;
  return lddbl(p);
}
void stdblnull(double v, unsigned char* p, short null) { stdbl(null ? 0.0 : v, p); }

// Trailing blanks are dropped, so "AB  " with n 4 gives "AB" and an all-blank field gives an empty
// string.
void ldchar(const unsigned char* from, int n, char* to) {
  while (n > 0 && from[n - 1] == ' ') --n;
  memcpy(to, from, n);
  to[n] = 0;
}
// Text of n or more bytes is cut at n; shorter text is padded with blanks. No terminator is
// written.
void stchar(const char* from, unsigned char* to, int n) {
  int i = 0;
  for (; i < n && from[i]; ++i) to[i] = (unsigned char)from[i];
  for (; i < n; ++i) to[i] = ' ';
}

// A non-zero state counts as not open: isclose sets it on a file that must wait for its
// transaction, and callers may no longer use that handle.
RECFILE* psqxfilecheck(int handle) {
  if (handle < 0 || handle >= QXHANDLES) {
    iserrno = EBADARG;
    return nullptr;
  }
  RECFILE* f = psqxfile[handle];
  if (!f || f->state != 0) {
    iserrno = ENOTOPEN;
    return nullptr;
  }
  return f;
}

char* isdi_name(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return nullptr;
  size_t n = strlen(f->path);
  char* s = (char*)pvqxmalloc(n + 1);
  if (!s) {
    iserrno = ENOMEM_;
    return nullptr;
  }
  memcpy(s, f->path, n + 1);
  return s;
}

int isdi_datfd(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  return f ? f->datfile : -1;
}
int isdi_idxfd(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  return f ? f->idxfile : -1;
}
int isdi_datlen(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  return f ? f->maxlen : -1;
}
int isdi_curidx(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  return f ? f->curkey : -1;
}
int isdi_sizes(int handle, int out[5]) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  out[0] = f->minlen;
  out[1] = f->maxlen;
  out[2] = f->dataoff;
  out[3] = f->nkeys;
  out[4] = (f->nkeys >= 2 && (f->keys[1].flags & 0x10)) ? 1 : 0;
  return 0;
}

int issetcollate(int handle, const unsigned char* table) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  // The pointer is kept, not the bytes, so the caller's table must stay valid while this file uses
  // it.
  f->collate = table;
  return 0;
}

int isindexinfo(int handle, KEY_DESC* out, int n) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  if (n < 0 || n >= f->nkeys || !out) {
    iserrno = EBADKEY;
    return -1;
  }
  *out = f->keys[n];
  return 0;
}
