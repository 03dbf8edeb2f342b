// Key values: building, comparing, extremes and checking key descriptions.
#include <cfloat>
#include <cstring>
#include "qx.h"

namespace {
// Key values are the key's parts packed one after another, and this code builds, orders and bounds
// them and checks the descriptions behind them. The low seven bits of a part's type pick the
// element width from this table, and 0x80 marks a descending part. iqxcheckkey refuses types and
// lengths that do not fit the table and fills in keylen, which iqxkeycompare uses as its upper
// limit.
const int ElementSize[6] = {1, 2, 4, 8, 4, 8};

int CompareElement(int type, const unsigned char* a, const unsigned char* b, int n) {
  int size = ElementSize[type];
  // An element cut short by the compare length cannot be decoded, so its remaining bytes are
  // compared raw, as type 0 is.
  if (n < size || type == 0) {
    int c = memcmp(a, b, size_t(n));
    return c < 0 ? -1 : c > 0;
  }
  switch (type) {
    case 1: {
      int x = int16_t(ldint(a)), y = int16_t(ldint(b));
      return x < y ? -1 : x > y;
    }
    case 2: {
      int32_t x = ldlong(a), y = ldlong(b);
      return x < y ? -1 : x > y;
    }
    case 5: {
      int64_t x = inl_ldquad(a), y = inl_ldquad(b);
      return x < y ? -1 : x > y;
    }
    case 3: {
      double x = lddbl(a), y = lddbl(b);
      return x < y ? -1 : x > y;
    }
    default: {
      double x = ldfloat(a), y = ldfloat(b);
      return x < y ? -1 : x > y;
    }
  }
}
}  // namespace

void vqxmakekey(const KEY_DESC* k, const unsigned char* record, unsigned char* out) {
  int at = 0;
  for (int p = 0; p < k->nparts; ++p) {
    memcpy(out + at, record + k->parts[p].start, size_t(k->parts[p].length));
    at += k->parts[p].length;
  }
}

int iqxkeycompare(const KEY_DESC* k, int length, const unsigned char* a, const unsigned char* b) {
  // A length of zero, below zero or past the key means the whole key.
  if (length <= 0 || length > k->keylen) length = k->keylen;
  // A descending part has 0x80 set, so its type is not 0 and it takes the loop below.
  if (k->nparts == 1 && k->parts[0].type == 0) {
    int c = memcmp(a, b, size_t(length));
    return c < 0 ? -1 : c > 0;
  }
  int at = 0;
  for (int p = 0; p < k->nparts && at < length; ++p) {
    int type = k->parts[p].type & 0x7F, plen = k->parts[p].length;
    // With parts of 4 and 10 bytes and length 6, the second part compares only 2 bytes.
    int n = plen < length - at ? plen : length - at;
    int size = ElementSize[type > 5 ? 0 : type];
    int c = 0;
    for (int e = 0; e < n && c == 0; e += size) {
      int m = n - e < size ? n - e : size;
      c = CompareElement(type > 5 ? 0 : type, a + at + e, b + at + e, m);
    }
    // The first part that differs decides; later parts are not looked at.
    if (c) return (k->parts[p].type & 0x80) ? -c : c;
    at += plen;
  }
  return 0;
}

void vqxkeyvalueset(const KEY_DESC* k, int high, unsigned char* out) {
  int at = 0;
  for (int p = 0; p < k->nparts; ++p) {
    int type = k->parts[p].type & 0x7F, len = k->parts[p].length;
    // A descending part's lowest value is the highest of its type.
    int h = (k->parts[p].type & 0x80) ? !high : high;
    int size = ElementSize[type > 5 ? 0 : type];
    for (int e = 0; e + size <= len; e += size) {
      unsigned char* q = out + at + e;
      switch (type) {
        case 1: stint(h ? 32767 : -32768, q); break;
        case 2: stlong(h ? INT32_MAX : INT32_MIN, q); break;
        case 5: inl_stquad(h ? INT64_MAX : INT64_MIN, q); break;
        // DBL_MIN is the smallest positive normal value, so the low end has to be -DBL_MAX.
        case 3: stdbl(h ? DBL_MAX : -DBL_MAX, q); break;
        case 4: stfloat(h ? FLT_MAX : -FLT_MAX, q); break;
        default: *q = h ? 0xFF : 0x00; break;
      }
    }
    at += len;
  }
}

int iqxcheckkey(int handle, KEY_DESC* k, int use, int reclen, int allowempty) {
  if (!k || k->nparts < 0 || k->nparts > QXPARTS || (k->nparts == 0 && !allowempty)) {
    iserrno = EBADKEY;
    return -1;
  }
  // Use 2 looks up an existing key, so the parts are only matched below and keylen comes from the
  // key found.
  if (use != 2) {
    int keylen = 0;
    for (int p = 0; p < k->nparts; ++p) {
      const KEY_PART& part = k->parts[p];
      int type = part.type & 0x7F;
      if (type > 5 || part.length <= 0 || part.length % ElementSize[type] != 0 || part.start < 0 ||
          part.start + part.length > reclen) {
        iserrno = EBADKEY;
        return -1;
      }
      keylen += part.length;
      // Checked after each part, so the sum stays small and is stored only once it is within
      // QXKEYLEN.
      if (keylen > QXKEYLEN) {
        iserrno = EBADKEY;
        return -1;
      }
    }
    k->keylen = short(keylen);
  }
  if (use == 0) return 0;
  RECFILE* f = psqxfile[handle];
  int found = -1;
  for (int i = 0; i < f->nkeys && found < 0; ++i) {
    const KEY_DESC& o = f->keys[i];
    // Parts must agree in number, order, start, length and type, the descending bit included.
    if (o.nparts != k->nparts) continue;
    int same = 1;
    for (int p = 0; p < k->nparts && same; ++p)
      same = o.parts[p].start == k->parts[p].start && o.parts[p].length == k->parts[p].length &&
             o.parts[p].type == k->parts[p].type;
    if (same) found = i;
  }
  if (use == 1 && found >= 0) {
    iserrno = EBADKEY;
    return -1;
  }
  if (use == 2) {
    if (found < 0) {
      iserrno = EBADKEY;
      return -1;
    }
    k->keylen = f->keys[found].keylen;
    return found;
  }
  return 0;
}
