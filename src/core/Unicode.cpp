// Character-set converter: the charset registry, the decoders and UTF-8 encoding.
#include "Unicode.h"

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Text.h"

const CHARSET_NAME CharsetRegistry[] = {
    {"iso-10646-ucs-2", 1}, {"iso-10646", 1}, {"unicode", 1}, {"ucs-2", 1},
    {"iso-10646-ucs-4", 2}, {"ucs-4", 2}, {"utf-32", 2},
    {"utf-8", 3}, {"utf8", 3}, {"unicode-1-1-utf-8", 3},
    {"utf-16", 4}, {"utf16", 4}, {"unicode-1-1-utf-16", 4},
    {"us-ascii", 5}, {"ansi-x3.4", 5}, {"ansi_x3.4", 5}, {"ascii", 5}, {"us", 5},
    {"iso-ir-6", 5}, {"iso_646.irv", 5}, {"iso646-us", 5}, {"ibm367", 5}, {"cp367", 5},
    {"iso-8859-1", 6}, {"latin1", 6}, {"l1", 6}, {"8859-1", 6}, {"iso8859-1", 6},
    {"iso_8859-1", 6}, {"iso-ir-100", 6}, {"ibm819", 6}, {"cp819", 6},
    {"iso-8859-2", 7}, {"latin2", 7}, {"l2", 7}, {"iso8859-2", 7}, {"iso_8859-2", 7},
    {"iso-ir-101", 7},
    {"iso-8859-3", 8}, {"latin3", 8}, {"l3", 8}, {"iso8859-3", 8}, {"iso_8859-3", 8},
    {"iso-ir-109", 8},
    {"iso-8859-4", 9}, {"latin4", 9}, {"l4", 9}, {"iso8859-4", 9}, {"iso_8859-4", 9},
    {"iso-ir-110", 9},
    {"iso-8859-5", 10}, {"cyrillic", 10}, {"iso8859-5", 10}, {"iso_8859-5", 10},
    {"iso-ir-144", 10},
    {"iso-8859-6", 11}, {"arabic", 11}, {"iso8859-6", 11}, {"iso_8859-6", 11},
    {"iso-ir-127", 11},
    {"iso-8859-7", 12}, {"greek", 12}, {"iso8859-7", 12}, {"iso_8859-7", 12},
    {"iso-ir-126", 12}, {"elot_928", 12}, {"ecma-118", 12}, {"greek8", 12},
    {"iso-8859-8", 13}, {"hebrew", 13}, {"iso8859-8", 13}, {"iso_8859-8", 13},
    {"iso-ir-138", 13},
    {"iso-8859-9", 14}, {"latin5", 14}, {"l5", 14}, {"iso8859-9", 14}, {"iso_8859-9", 14},
    {"iso-ir-148", 14},
    {"iso-8859-10", 15}, {"l6", 15}, {"iso_8859-10", 15}, {"iso-ir-157", 15},
    {"iso-8859-13", 16},
    {"iso-8859-14", 17}, {"latin8", 17}, {"iso-celtic", 17}, {"iso_8859-14", 17},
    {"iso-ir-199", 17},
    {"iso-8859-15", 18}, {"latin9", 18}, {"iso_8859-15", 18},
    {"iso-8859-16", 19}, {"latin10", 19}, {"iso_8859-16", 19}, {"iso-ir-226", 19},
    {"ibm037", 20}, {"cp037", 20}, {"ebcdic", 20},
    {"ibm038", 21}, {"cp038", 21}, {"ebcdic-int", 21},
    {"ibm437", 22}, {"cp437", 22}, {"437", 22},
    {"ibm850", 23}, {"cp850", 23}, {"850", 23},
    {"ibm852", 24}, {"cp852", 24}, {"852", 24},
    {"ibm855", 25}, {"cp855", 25}, {"855", 25},
    {"ibm857", 26}, {"cp857", 26}, {"857", 26},
    {"ibm862", 27}, {"cp862", 27}, {"862", 27},
    {"ibm864", 28}, {"cp864", 28}, {"864", 28},
    {"ibm866", 29}, {"cp866", 29}, {"866", 29},
    {"macintosh", 31}, {"mac", 31}, {"x-mac", 31},
    {"windows-1250", 32}, {"cp1250", 32}, {"1250", 32},
    {"windows-1251", 33}, {"cp1251", 33}, {"1251", 33},
    {"windows-1252", 34}, {"cp1252", 34}, {"1252", 34},
    {"windows-1253", 35}, {"cp1253", 35}, {"1253", 35},
    {"windows-1254", 36}, {"cp1254", 36}, {"1254", 36},
    {"windows-1255", 37}, {"cp1255", 37}, {"1255", 37},
    {"windows-1256", 38}, {"windows-1257", 39}, {"windows-1258", 40},
    {"iso-2022-jp", 41}, {"jis_encoding", 41},
    {"jis_c6220", 42}, {"katakana", 42}, {"iso-ir-13", 42},
    {"jis_c6226", 43}, {"jis_x0208", 43}, {"x0208", 43}, {"iso-ir-87", 43},
    {"jis_x0201", 44}, {"x0201", 44},
    {"jis_x0212", 45}, {"x0212", 45}, {"iso-ir-159", 45},
    {"shift_jis", 46}, {"x-sjis", 46}, {"ms_kanji", 46}, {"windows-31j", 46},
    {"shift-jis", 46}, {"sjis", 46}, {"csshiftjis", 46}, {"ms932", 46},
    {"euc-jp", 47}, {"Extended_UNIX_Code_Packed_Format_for_Japanese", 47}, {"x-euc-jp", 47},
    {"iso-2022-cn", 48},
    {"gb2312", 49}, {"cn-gb", 49}, {"cn-gb-isoir165", 49},
    {"x-gb2312-11", 50},
    {"gb_2312-80", 51}, {"chinese", 51}, {"iso-ir-58", 51},
    {"x-euc-tw", 52}, {"x-cns11643-1", 53}, {"x-cns11643-2", 54}, {"x-cns11643-1110", 55},
    {"big5", 56}, {"cn-big5", 56},
    {"x-x-big5", 57}, {"hz-gb-2312", 58}, {"iso-2022-kr", 59},
    {"euc-kr", 60}, {"ksc5601", 60}, {"ksc_5601", 60},
    {"x-ksc5601-11", 61},
    {"ks_c_5601-1987", 62}, {"korean", 62}, {"iso-ir-149", 62}, {"ks_c_5601-1989", 62},
    {"koi8-r", 63}, {"x-tis620", 64},
    {"t.61-8bit", 65}, {"t.61", 65}, {"iso-ir-103", 65},
    {"viscii", 66},
    {"user-defined", 67}, {"x-user-defined", 67},
    {nullptr, 0},
};

namespace {

constexpr long kTextLimit = 0xFFFFFF;     // elements a text holds
constexpr long kUcsLimit = 33554432;      // UCS-2/UCS-4 input bytes refused from here
constexpr long kEncodeLimit = 5592405;    // UTF-16 units EncodeUtf8 accepts
constexpr long kCodePointLimit = 8388608; // code points EncodeUtf16 refuses from here

// Where a decoder writes: out itself, or a scratch text when the input lies in
// out's own buffer (so that resizing out cannot pull the input away).
template<class T> class SINK {
public:
  SINK(TEXT<T>& out, const void* input)
      : out_(out), dst_(out.capacity && out.IsInternal(input) ? scratch_ : out) {}

  // Room for n elements; null when memory ran out (the output is then empty).
  T* Begin(long n) {
    T* p = dst_.Allocate(n, 0);
    if (!p) Fail();
    return p;
  }
  // The first n elements are the result.
  bool Finish(long n) {
    dst_.Cut(n);
    if (&dst_ != &out_) out_ = static_cast<TEXT<T>&&>(scratch_);
    return n > 0;
  }
  bool Fail() {
    dst_.Clear();
    out_.Clear();
    return false;
  }

private:
  TEXT<T>& out_;
  TEXT<T> scratch_;
  TEXT<T>& dst_;
};

enum UTF8_RESULT { kUtf8Failed, kUtf8Empty, kUtf8Filled, kUtf8Refused };

inline bool IsHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// Writes a supplementary code point as its surrogate pair.
inline char16_t* PutPair(char16_t* o, uint32_t v) {
  o[0] = char16_t(0xD800 | ((v - 0x10000) >> 10));
  o[1] = char16_t(0xDC00 | (v & 0x3FF));
  return o + 2;
}

// Where the UTF-8 decoder writes its values. A high surrogate waits for the
// value after it: a low surrogate completes the pair (the six-byte form of
// older files), anything else leaves it alone, and a surrogate alone is U+FFFD.
struct UTF16_SINK {
  char16_t* o;
  uint32_t high;  // a high surrogate waiting for its low half, or 0

  void Flush() {
    if (high) *o++ = ReplacementUnit, high = 0;
  }
  void Put(uint32_t v) {
    if (IsHighSurrogate(v)) {
      Flush();
      high = v;
    } else if (IsLowSurrogate(v)) {
      if (high) *o++ = char16_t(high), *o++ = char16_t(v), high = 0;
      else *o++ = ReplacementUnit;
    } else {
      Flush();
      if (v < 0xFFFF) *o++ = char16_t(v);
      else if (v >= 0x10000 && v <= 0x10FFFF) o = PutPair(o, v);
      else *o++ = ReplacementUnit;
    }
  }
};

// Widens bytes below 0x80 from s[i] on; returns the index of the first other byte.
// o may run up to 16 units ahead of what is kept, within the room of n units.
inline long CopyAscii(const unsigned char* s, long i, long n, char16_t*& o) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = unsigned(_mm_movemask_epi8(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
    if (mask) {
      unsigned k = unsigned(__builtin_ctz(mask));
      o += k;
      return i + k;
    }
    o += 16;
    i += 16;
  }
#endif
  while (i < n && s[i] < 0x80) *o++ = s[i++];
  return i;
}

// UTF-8 to UTF-16 with the converter's pending state. Every byte gives at most
// one unit (a four-byte sequence two). With last clear, a high surrogate that
// ends the chunk waits in the state for the next one.
UTF8_RESULT Utf8(UNCD& st, const unsigned char* s, long n, TEXT<char16_t>& out, bool last) {
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    s += 2;
    n -= 2;
  }
  if (n > kTextLimit) return kUtf8Refused;
  if (st.pending < 0 || st.pending > 5) st.pending = 0, st.partial = 0;
  int pending = st.pending;
  uint32_t partial = st.partial;
  UTF16_SINK put{nullptr, IsHighSurrogate(st.high) ? st.high : 0u};
  // A waiting high half, and a pair completing a sequence begun earlier, each
  // give one unit more than their bytes here.
  long room = n + (put.high ? 1 : 0) + (pending > 0 ? 1 : 0);
  if (room > kTextLimit) return kUtf8Refused;

  SINK<char16_t> sink(out, s);
  char16_t* d = sink.Begin(room);
  if (!d) return kUtf8Failed;
  put.o = d;
  long i = 0;

  for (;;) {
    // Continue a sequence whose bytes straddle a chunk boundary.
    while (pending > 0 && i < n) {
      unsigned c = s[i++];
      if ((c & 0xC0) != 0x80) goto failed;
      partial |= uint32_t(c & 0x3F) << (6 * (pending - 1));
      if (--pending == 0) {
        put.Put(partial);
        partial = 0;
      }
    }
    if (i >= n) break;

    // Whole sequences; leaves the loop at the end or at a sequence the chunk cuts.
    while (i < n) {
      unsigned c = s[i];
      if (c < 0x80) {
        put.Flush();
        i = CopyAscii(s, i, n, put.o);
        continue;
      }
      if (c - 0xC0 < 0x20 && i + 1 < n) {
        unsigned c1 = s[i + 1];
        if ((c1 & 0xC0) != 0x80) goto failed;
        put.Flush();
        *put.o++ = char16_t(((c & 0x1F) << 6) | (c1 & 0x3F));
        i += 2;
        continue;
      }
      if (c - 0xE0 < 0x10 && i + 2 < n) {
        unsigned c1 = s[i + 1], c2 = s[i + 2];
        if (((c1 & 0xC0) != 0x80) | ((c2 & 0xC0) != 0x80)) goto failed;
        put.Put(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
        i += 3;
        continue;
      }
      // Sequences of 4 to 6 bytes, sequences cut by the chunk's end, bad bytes.
      int more;
      uint32_t bits;
      if (c < 0xC0) goto failed;  // a continuation byte with no lead byte
      if (c < 0xE0) more = 1, bits = c & 0x1F;
      else if (c < 0xF0) more = 2, bits = c & 0x0F;
      else if (c < 0xF8) more = 3, bits = c & 0x07;
      else if (c < 0xFC) more = 4, bits = c & 0x03;
      else if (c < 0xFE) more = 5, bits = c & 0x01;
      else goto failed;  // 0xFE, 0xFF
      partial = bits << (6 * more);
      pending = more;
      ++i;
      if (n - i < more) break;  // finished by the next chunk
      for (; pending > 0; --pending) {
        unsigned c1 = s[i++];
        if ((c1 & 0xC0) != 0x80) goto failed;
        partial |= uint32_t(c1 & 0x3F) << (6 * (pending - 1));
      }
      put.Put(partial);
      partial = 0;
    }
  }
  if (last) put.Flush();
  st.pending = pending;
  st.partial = partial;
  st.high = char16_t(put.high);
  return sink.Finish(put.o - d) ? kUtf8Filled : kUtf8Empty;

failed:
  st.pending = 0;
  st.partial = 0;
  st.high = 0;
  sink.Fail();
  return kUtf8Failed;
}

// The length of the well-formed UTF-8 sequence at s (n bytes left), or 0 when
// the bytes there are not one: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
inline int WellFormedLength(const unsigned char* s, long n) {
  unsigned c = s[0];
  if (c < 0x80) return 1;
  auto tail = [&](int from, int to) {
    for (int k = from; k < to; ++k)
      if ((s[k] & 0xC0) != 0x80) return false;
    return true;
  };
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && tail(1, 2) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !tail(1, 3)) return 0;
    if (c == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && s[1] >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !tail(1, 4)) return 0;
    if (c == 0xF0 && s[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && s[1] >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// UTF-16 to UTF-8; with escapes, a byte escape unit is written as its byte.
bool EncodeUnits(const char16_t* units, long n, TEXT<char>& out, bool escapes) {
  SINK<char> sink(out, units);
  char* d = sink.Begin(3L * n);
  if (!d) return false;
  unsigned char* o = reinterpret_cast<unsigned char*>(d);
  for (long i = 0; i < n; ++i) {
    unsigned c = units[i];
    if (c < 0x80) {
      *o++ = (unsigned char)c;
    } else if (c < 0x800) {
      o[0] = (unsigned char)(0xC0 | (c >> 6));
      o[1] = (unsigned char)(0x80 | (c & 0x3F));
      o += 2;
    } else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      uint32_t v = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
      o[0] = (unsigned char)(0xF0 | (v >> 18));
      o[1] = (unsigned char)(0x80 | ((v >> 12) & 0x3F));
      o[2] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
      o[3] = (unsigned char)(0x80 | (v & 0x3F));
      o += 4;
    } else if (escapes && IsByteEscape(char16_t(c))) {
      *o++ = (unsigned char)(c - ByteEscapeBase);
    } else {
      if (IsSurrogate(c)) c = ReplacementUnit;
      o[0] = (unsigned char)(0xE0 | (c >> 12));
      o[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      o[2] = (unsigned char)(0x80 | (c & 0x3F));
      o += 3;
    }
  }
  return sink.Finish(reinterpret_cast<char*>(o) - d);
}

// The fixed-width readings: UCS-2 copies 16-bit units as they are; UTF-16
// keeps surrogate pairs and replaces a surrogate alone by U+FFFD; UCS-4 writes
// values beyond U+FFFF as pairs.
enum UCS_KIND { kUcs2, kUtf16, kUcs4 };

// Held-back bytes first, then whole units; an incomplete trailing unit is held
// back, and so is a high surrogate ending a UTF-16 chunk (its pair may follow).
// Returns -1 when refused.
int Ucs(UNCD& st, const unsigned char* s, long n, TEXT<char16_t>& out, UCS_KIND kind) {
  const int size = kind == kUcs4 ? 4 : 2;
  const int most = kind == kUtf16 ? 3 : size - 1;  // bytes a call holds back
  long held = (st.pending > 0 && st.pending <= most) ? st.pending : 0;
  if (held + n >= kUcsLimit) return -1;
  long all = held + n;
  long units = all / size;
  unsigned char head[4] = {};
  for (long k = 0; k < held; ++k) head[k] = (unsigned char)(st.partial >> (8 * k));

  SINK<char16_t> sink(out, s);
  char16_t* d = sink.Begin(kind == kUcs4 ? 2 * units : units);
  if (!d) {
    st.pending = 0;
    st.partial = 0;
    return 0;
  }
  auto byte = [&](long k) { return k < held ? unsigned(head[k]) : unsigned(s[k - held]); };
  const bool little = st.little != 0;
  auto value = [&](const unsigned char* p) -> uint32_t {
    if (size == 2) return little ? uint32_t(p[0] | (p[1] << 8)) : uint32_t((p[0] << 8) | p[1]);
    return little ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                  : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
  };
  char16_t* o = d;
  uint32_t high = 0;  // UTF-16: a high surrogate waiting for its low half
  long u = 0;
  for (long k = 0; u < units; ++u, k += size) {
    unsigned char gathered[4];
    const unsigned char* p = s + (k - held);
    if (k < held) {
      for (int b = 0; b < size; ++b) gathered[b] = (unsigned char)byte(k + b);
      p = gathered;
    }
    uint32_t v = value(p);
    if (kind == kUcs2) {
      *o++ = char16_t(v);
    } else if (kind == kUcs4) {
      if (v >= 0x10000 && v <= 0x10FFFF) o = PutPair(o, v);
      else *o++ = (v >= 0xFFFF || IsSurrogate(v)) ? ReplacementUnit : char16_t(v);
    } else if (IsLowSurrogate(v) && high) {
      *o++ = char16_t(high);
      *o++ = char16_t(v);
      high = 0;
    } else {
      if (high) *o++ = ReplacementUnit;
      high = IsHighSurrogate(v) ? v : 0;
      if (!high) *o++ = IsLowSurrogate(v) ? ReplacementUnit : char16_t(v);
    }
  }
  // Hold back the bytes of an incomplete last unit, and of a last high surrogate.
  long keep = all - units * size + (high ? 2 : 0);
  uint32_t partial = 0;
  for (long b = 0; b < keep; ++b) partial |= uint32_t(byte(all - keep + b)) << (8 * b);
  st.pending = int(keep);
  st.partial = partial;
  return sink.Finish(o - d) ? 1 : 0;
}

// Decodes with a 256-unit map.
template<class UNIT>
bool DecodeByMap(const unsigned char* s, long n, TEXT<char16_t>& out, const UNIT* map) {
  SINK<char16_t> sink(out, s);
  char16_t* d = sink.Begin(n);
  if (!d) return false;
  for (long i = 0; i < n; ++i) d[i] = char16_t(map[s[i]]);
  return sink.Finish(n);
}

// One byte through a range table.
inline char16_t MapByte(const unsigned short* table, unsigned b) {
  unsigned ranges = table[0];
  const unsigned short* r = table + 2;
  for (unsigned k = 0; k < ranges; ++k, r += 4) {
    if (b < r[0] || b > r[1]) continue;
    unsigned at = r[2] + (b - r[0]);
    return r[3] == 0 ? char16_t(at) : char16_t(table[2 + 4 * ranges + at]);
  }
  return char16_t(0xFFFD);
}

// Controls for guessing: C0 bytes other than tab, line feed, form feed and
// carriage return, and C1 bytes.
inline bool IsControl(unsigned c) {
  return (c >= 0x01 && c <= 0x1F && c != 9 && c != 10 && c != 12 && c != 13) ||
         (c >= 0x80 && c <= 0x9F);
}

// Decodes bytes of unknown encoding into out (empty on entry).
void GuessEncoding(const unsigned char* bytes, long n, TEXT<char16_t>& out) {
  // Byte-order marks: UTF-32, then UTF-16.
  bool big32 = n >= 5 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF;
  bool little32 = n >= 5 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0;
  if (big32 || little32) {
    long values = n / 4 - 1;
    char16_t* d = out.Allocate(2 * values, 0);
    if (!d) return;
    char16_t* o = d;
    const unsigned char* p = bytes + 4;
    for (long i = 0; i < values; ++i, p += 4) {
      uint32_t v = big32 ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                         : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
      if (v >= 0x10000 && v <= 0x10FFFF) o = PutPair(o, v);
      else *o++ = (v > 0xFFFF || IsSurrogate(v)) ? ReplacementUnit : char16_t(v);
    }
    out.Cut(o - d);
    return;
  }
  bool big16 = n >= 3 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  bool little16 = n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (big16 || little16) {
    long units = n / 2 - 1;
    char16_t* d = out.Allocate(units, 0);
    if (!d) return;
    const unsigned char* p = bytes + 2;
    for (long i = 0; i < units; ++i, p += 2)
      d[i] = big16 ? char16_t((p[0] << 8) | p[1]) : char16_t(p[0] | (p[1] << 8));
    return;
  }

  // 8-bit text: Latin-1 when controls are rare, else UTF-8.
  long controls = 0;
  bool zero = false;
  for (long i = 0; i < n; ++i) {
    unsigned c = bytes[i];
    if (!c) {
      zero = true;
      break;
    }
    controls += IsControl(c);
  }
  if (!zero) {
    if (controls <= n / 16) {
      char16_t* d = out.Allocate(n, 0);
      if (!d) return;
      for (long i = 0; i < n; ++i) d[i] = bytes[i];
      return;
    }
    if (n <= INT_MAX && UNCD::DecodeUtf8(bytes, int(n), out)) return;
  }

  // UTF-16 in the machine's order, unless the units don't look like text (a
  // surrogate pair is text, a surrogate alone is not).
  long units = n / 2;
  controls = 0;
  for (long i = 0; i < units; ++i) {
    char16_t u, next = 0;
    memcpy(&u, bytes + 2 * i, 2);
    if (i + 1 < units) memcpy(&next, bytes + 2 * i + 2, 2);
    if (IsHighSurrogate(u) && IsLowSurrogate(next)) {
      ++i;
      continue;
    }
    if (u == 0 || IsSurrogate(u) || u >= 0xFFFD) return out.Clear(), void();
    controls += IsControl(u);
  }
  if (controls > n / 16) return out.Clear(), void();
  if (char16_t* d = out.Allocate(units, 0)) memcpy(d, bytes, units * sizeof(char16_t));
}

}  // namespace

// ---- converter ------------------------------------------------------------------

bool UNCD::Configure(unsigned flags) {
  total = 0;
  pending = 0;
  partial = 0;
  high = 0;
  little = (flags & 2) ? 0 : 1;
  return true;
}

bool UNCD::Convert(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0) return false;
  int skip = 0;
  if (total == 0 && n > 3 && !(given & 1)) {
    unsigned b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    if (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) charset = 2, little = 0, skip = 4;
    else if (b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) charset = 2, little = 1, skip = 4;
    else if (b0 == 0xFE && b1 == 0xFF) charset = 1, little = 0, skip = 2;
    else if (b0 == 0xFF && b1 == 0xFE) charset = 1, little = 1, skip = 2;
    else if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) charset = 3, skip = 3;
    else if (b0 && !b1 && b2 && !b3) charset = 1, little = 1;
    else if (!b0 && b1 && !b2 && b3) charset = 1, little = 0;
  }
  total = n > INT_MAX - total ? INT_MAX : total + n;
  bytes += skip;
  n -= skip;

  switch (charset) {
    case 1: return DecodeUcs2(bytes, n, out);
    case 2: return DecodeUcs4(bytes, n, out);
    case 3:
      // Invalid UTF-8 is read as Latin-1; a chunk that only opens a sequence
      // yields nothing until the next chunk completes it.
      switch (Utf8(*this, bytes, n, out, false)) {
        case kUtf8Filled: return true;
        case kUtf8Failed: return DecodeLatin1(bytes, n, out);
        default: return false;
      }
    case 4: return DecodeUtf16(bytes, n, out);
    case CharsetShiftJis: return DecodeShiftJis(bytes, n, out);
    case 20:
    case 21: return DecodeEbcdic(bytes, n, out);
    default: break;
  }
  if (const unsigned short* table = LayCharsetTable(charset))
    return DecodeMapped(bytes, n, out, table);

  // No decoder of its own: Latin-1, else UTF-8. A UTF-8 sequence left open by
  // the previous chunk is completed first.
  if (pending > 0 || high) {
    UTF8_RESULT r = Utf8(*this, bytes, n, out, false);
    if (r == kUtf8Filled) return true;
    if (r != kUtf8Failed) return false;
    return DecodeLatin1(bytes, n, out);
  }
  if (DecodeLatin1(bytes, n, out)) return true;
  return Utf8(*this, bytes, n, out, false) == kUtf8Filled;
}

bool UNCD::DecodeUtf8(const unsigned char* bytes, int n, TEXT<char16_t>& out, UNCD* state) {
  if (!bytes || n < 0) return false;
  UNCD fresh;
  switch (Utf8(state ? *state : fresh, bytes, n, out, !state)) {
    case kUtf8Filled: return true;
    case kUtf8Refused: return out.count > 0;
    default: return false;
  }
}

bool UNCD::DecodeUcs2(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0) return false;
  return Ucs(*this, bytes, n, out, kUcs2) > 0;
}

bool UNCD::DecodeUcs4(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0) return false;
  return Ucs(*this, bytes, n, out, kUcs4) > 0;
}

bool UNCD::DecodeUtf16(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0) return false;
  return Ucs(*this, bytes, n, out, kUtf16) > 0;
}

bool UNCD::DecodeShiftJis(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0 || n >= kTextLimit) return false;
  auto isLead = [](unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
  SINK<char16_t> sink(out, bytes);
  // One unit a byte at most, and one for a lead byte held from the last chunk.
  char16_t* d = sink.Begin(long(n) + 1);
  if (!d) return false;
  char16_t* o = d;
  unsigned lead = pending ? partial : 0;
  pending = 0, partial = 0;
  for (long i = 0; i < n; ++i) {
    const unsigned b = bytes[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
        const unsigned row = l <= 0x9F ? l - 0x81 : l - 0xE0 + 31;
        const unsigned cell = b < 0x7F ? b - 0x40 : b - 0x41;
        const char16_t unit = char16_t(ShiftJisTable[row * ShiftJisTrails + cell]);
        *o++ = unit;
        // A pair that means nothing gives its ASCII trail back.
        if (unit != ReplacementUnit || b >= 0x80) continue;
      } else {
        *o++ = ReplacementUnit;
      }
    }
    if (b < 0x80) *o++ = char16_t(b);
    else if (b == 0x80) *o++ = char16_t(0x80);
    else if (b >= 0xA1 && b <= 0xDF) *o++ = char16_t(0xFF61 + (b - 0xA1));
    else if (isLead(b)) lead = b;
    else *o++ = ReplacementUnit;
  }
  if (lead) pending = 1, partial = lead;
  return sink.Finish(o - d);
}

bool UNCD::DecodeLatin1(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0 || n > kTextLimit) return false;
  SINK<char16_t> sink(out, bytes);
  char16_t* d = sink.Begin(n);
  if (!d) return false;
  for (long i = 0; i < n; ++i) {
    unsigned c = bytes[i];
    if (c - 0x80 < 0x20) return sink.Fail();
    d[i] = char16_t(c);
  }
  return sink.Finish(n);
}

bool UNCD::DecodeEbcdic(const unsigned char* bytes, int n, TEXT<char16_t>& out) {
  if (!bytes || n < 0 || n > kTextLimit) return false;
  return DecodeByMap(bytes, n, out, EbcdicTable);
}

bool UNCD::DecodeMapped(const unsigned char* bytes, int n, TEXT<char16_t>& out,
                        const unsigned short* table) {
  if (!bytes || !table || n < 0 || n > kTextLimit) return false;
  if (n >= 64) {
    // Long inputs: expand the ranges into a map once.
    char16_t map[256];
    for (unsigned b = 0; b < 256; ++b) map[b] = MapByte(table, b);
    return DecodeByMap(bytes, n, out, map);
  }
  SINK<char16_t> sink(out, bytes);
  char16_t* d = sink.Begin(n);
  if (!d) return false;
  for (long i = 0; i < n; ++i) d[i] = MapByte(table, bytes[i]);
  return sink.Finish(n);
}

// ---- encoders ------------------------------------------------------------------

bool UNCD::EncodeUtf8(const char16_t* units, int n, TEXT<char>& out) {
  if (!units || n < 0) return false;
  if (n > kEncodeLimit) return out.count > 0;
  return EncodeUnits(units, n, out, false);
}

bool UNCD::EncodeFileName(const char16_t* units, long n, TEXT<char>& out) {
  if (!units || n < 0) return false;
  if (n > kEncodeLimit) return out.Clear(), false;
  return EncodeUnits(units, n, out, true);
}

bool UNCD::DecodeFileName(const unsigned char* bytes, long n, TEXT<char16_t>& out) {
  if (!bytes || n < 0) return false;
  if (n > kTextLimit) return out.Clear(), false;
  SINK<char16_t> sink(out, bytes);
  char16_t* d = sink.Begin(n);
  if (!d) return false;
  char16_t* o = d;
  for (long i = 0; i < n;) {
    unsigned c = bytes[i];
    if (c < 0x80) {
      i = CopyAscii(bytes, i, n, o);
      continue;
    }
    int length = WellFormedLength(bytes + i, n - i);
    if (!length) {
      *o++ = char16_t(ByteEscapeBase + c);
      ++i;
      continue;
    }
    uint32_t v = c & (0x7F >> length);
    for (int k = 1; k < length; ++k) v = (v << 6) | (bytes[i + k] & 0x3F);
    if (v >= 0x10000) o = PutPair(o, v);
    else *o++ = char16_t(v);
    i += length;
  }
  return sink.Finish(o - d);
}

bool UNCD::EncodeUtf16(const unsigned int* code_points, int n, TEXT<char16_t>& out) {
  if (!code_points || n < 0 || n >= kCodePointLimit) return false;
  SINK<char16_t> sink(out, code_points);
  char16_t* d = sink.Begin(2L * n);
  if (!d) return false;
  char16_t* o = d;
  for (long i = 0; i < n; ++i) {
    unsigned c = code_points[i];
    if (IsSurrogate(c) || c > 0x10FFFF) *o++ = ReplacementUnit;
    else if (c < 0x10000) *o++ = char16_t(c);
    else o = PutPair(o, c);
  }
  return sink.Finish(o - d);
}

// ---- registry ------------------------------------------------------------------

unsigned UNCD::FindCharset(const char* name) {
  if (!name) return 0;
  for (const CHARSET_NAME* row = CharsetRegistry; row->name; ++row)
    if (RawMatch(name, row->name)) return row->id;
  return 0;
}

unsigned UNCD::FindCharset(const char16_t* name) {
  if (!name) return 0;
  long first = 0, end = wstrlen(name);
  while (first < end && IsBlank(name[first] & 0xFF)) ++first;
  while (end > first && IsBlank(name[end - 1] & 0xFF)) --end;
  char narrow[64];
  if (end - first >= long(sizeof narrow)) return 0;  // longer than any registry name
  for (long i = first; i < end; ++i) {
    narrow[i - first] = char(name[i] & 0xFF);
    if (!narrow[i - first]) return 0;
  }
  narrow[end - first] = 0;
  return FindCharset(narrow);
}

const char* UNCD::LayCharsetName(unsigned id) {
  if (!id) return nullptr;
  for (const CHARSET_NAME* row = CharsetRegistry; row->name; ++row)
    if (row->id == id) return row->name;
  return nullptr;
}

const unsigned short* UNCD::LayCharsetTable(unsigned id) {
  static const unsigned short* const kIso8859[] = {
      Iso8859_2Table, Iso8859_3Table,  Iso8859_4Table,  Iso8859_5Table,  Iso8859_6Table,
      Iso8859_7Table, Iso8859_8Table,  Iso8859_9Table,  Iso8859_10Table, Iso8859_13Table,
      Iso8859_14Table, Iso8859_15Table, Iso8859_16Table};
  static const unsigned short* const kWindows[] = {
      Windows1250Table, Windows1251Table, Windows1252Table, Windows1253Table, Windows1254Table,
      Windows1255Table, Windows1256Table, Windows1257Table, Windows1258Table};
  if (id >= 7 && id <= 19) return kIso8859[id - 7];
  if (id >= 32 && id <= 40) return kWindows[id - 32];
  switch (id) {
    case 22:
    case 23: return Cp850Table;  // code page 437 is read as 850
    case 24: return Cp852Table;
    case 25: return Cp855Table;
    case 26: return Cp857Table;
    case 27: return Cp862Table;
    case 28: return Cp864Table;
    case 29: return Cp866Table;
    case 30: return Cp874Table;
    case 31: return MacRomanTable;
    case 65: return T61Table;
    case 66: return VisciiTable;
    case 67: return UserDefinedTable;
    default: return nullptr;
  }
}

// ---- guessing the encoding ---------------------------------------------------------

template<> TEXT<char16_t>& TEXT<char16_t>::Interpret(const unsigned char* bytes, int n) {
  // Decoded into a text of its own: the bytes may lie in this text's buffer.
  TEXT<char16_t> result;
  if (bytes && n > 0) GuessEncoding(bytes, n, result);
  *this = static_cast<TEXT<char16_t>&&>(result);
  return *this;
}
