// TEXT: the program's string and growable array {data, count, capacity}.
// data is never null and always followed by a 0 element; an empty text points
// at its own capacity member (0) and allocates nothing. At most 0xFFFFFF
// elements. Allocation failure leaves a text empty; nothing throws.
#pragma once
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <type_traits>

struct VRNT;
class SRLZ;

// Permission bits allowed to what the program keeps for its user alone (the
// data folder, its sub-folders and files), and to any other file.
inline constexpr unsigned PrivateFolderMode = 0700;
inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned AnyFileMode = 07777;

// ---- small helpers ---------------------------------------------------------

long wstrlen(const char16_t* s);

inline bool IsBlank(unsigned c) { return c < 128 && isspace(int(c)); }
inline bool IsDigit(unsigned c) { return c < 128 && isdigit(int(c)); }
inline bool IsHexDigit(unsigned c) { return c < 128 && isxdigit(int(c)); }

inline void* ZeroFill(void* p, unsigned long n) { return memset(p, 0, n); }

template<class T> inline void Swap(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

inline bool IsRange(long i, long n) { return (unsigned long)i < (unsigned long)n; }

// An element as an unsigned code (a char 0xE9 reads as 233, not -23).
template<class U> inline unsigned TextUnit(U c) {
  if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
    return (unsigned)(std::make_unsigned_t<U>)c;
  else
    return (unsigned)c;
}

// ASCII case folding: a unit whose low seven bits spell 'A'..'Z' gets 0x20 set.
inline unsigned RawFold(unsigned c) {
  unsigned low = c & 0x7F;
  return (low >= 'A' && low <= 'Z') ? (c | 0x20) : c;
}

// Folded comparison of n elements (n < 0: up to the first 0 of either).
// Returns the difference of the first unequal folded pair, 0 when equal.
template<class A, class B> int RawCompare(const A* a, const B* b, long n = -1) {
  if (!a || !b) return a == (const void*)b ? 0 : (a ? 1 : -1);
  for (long i = 0; n < 0 || i < n; ++i) {
    unsigned x = RawFold(TextUnit(a[i])), y = RawFold(TextUnit(b[i]));
    if (x != y) return int(x) - int(y);
    if (n < 0 && x == 0) break;
  }
  return 0;
}

template<class A, class B> inline bool RawMatch(const A* a, const B* b, long n = -1) {
  return RawCompare(a, b, n) == 0;
}

// ---- conversions -----------------------------------------------------------

// Decimal form of value with a terminating 0; out holds 21 elements.
long Stringize(long value, char* out);
long Stringize(long value, char16_t* out);
// Local time of t (seconds since 1970) by strftime, at most 63 characters;
// t = 0 writes an empty string. out holds 64 elements.
int Stringize(long t, const char* pattern, char* out);
int Stringize(long t, const char* pattern, char16_t* out);

// Digit character of 0..15.
inline int BinToHex(int d) { return d < 10 ? '0' + d : 'A' + d - 10; }
// Upper-case hexadecimal digits of value (at least one) and a 0; out holds 17.
int BinToHex(unsigned long value, char* out);
int BinToHex(unsigned long value, char16_t* out);

// Value of one hexadecimal digit character, not validated.
inline int HexToBin(int c) { return (c & 15) + ((c & 0x40) ? 9 : 0); }
// Skips spaces, then reads at most n hexadecimal digits (n < 0: no limit).
unsigned long HexToBin(const char* p, long n);
unsigned long HexToBin(const char16_t* p, long n);

// Decimal number with an optional fraction and exponent; separator 0 accepts
// '.' or ','. *end receives the position after the number.
double Numerize(const char16_t* p, int separator, const char16_t** end = nullptr);

// The locale's decimal separator, read by the f directive of Format.
int LayDecimalSeparator();
void SetDecimalSeparator(int separator);

// ---- integer functions -----------------------------------------------------

template<class T> struct TextSame { using type = T; };

template<class T> inline T IntPwr(T a, int n) {
  T r = a;
  for (int i = 1; i < n; ++i) r *= a;
  return r;
}
inline long Round(double x) { return long(x + 0.5); }
template<class T> inline T Clamp(T v, typename TextSame<T>::type lo, typename TextSame<T>::type hi) {
  return v > hi ? hi : (v < lo ? lo : v);
}
template<class T> inline T PosVal(T a, typename TextSame<T>::type b) { return a > 0 ? a : b; }
template<class T> inline T MaxVal(T a, typename TextSame<T>::type b) { return a > b ? a : b; }
template<class T> inline T AtLeast(T a, typename TextSame<T>::type b) { return a > b ? a : b; }

// ---- TEXT ------------------------------------------------------------------

template<class T> class TEXT {
public:
  T* data;
  long count;
  long capacity;

  static constexpr long Limit = 0xFFFFFF;

  // Allocate flags
  enum : unsigned { Grow = 1, Keep = 2, Zero = 4 };

  TEXT() { Init(); }
  template<class U> explicit TEXT(const U* src, long len = -1) {
    Init();
    Load(src, len);
  }
  TEXT(const TEXT& o) {
    Init();
    Load(o.data, o.count);
  }
  TEXT(TEXT&& o) noexcept {
    Init();
    Take(o);
  }
  ~TEXT() { Free(); }

  TEXT& operator=(const TEXT& o) { return this == &o ? *this : Load(o.data, o.count); }
  TEXT& operator=(TEXT&& o) noexcept {
    if (this != &o) {
      Free();
      Take(o);
    }
    return *this;
  }
  TEXT& operator=(const T* s) { return Load(s, -1); }

  // ---- storage
  void Init() {
    capacity = 0;
    count = 0;
    data = reinterpret_cast<T*>(&capacity);
  }
  void Free() {
    if (capacity) free(data);
    Init();
  }
  // Room for n elements, count = n, data[n] = 0; null on failure (Keep: text unchanged).
  T* Allocate(long n, unsigned flags);
  TEXT& Clear() {
    count = 0;
    data[0] = 0;
    return *this;
  }
  // Moves o's buffer into this text (freeing what it held) and leaves o empty.
  void Take(TEXT& o) {
    if (this == &o) return;
    Free();
    if (o.capacity) {
      data = o.data;
      count = o.count;
      capacity = o.capacity;
    } else {
      Init();
    }
    o.Init();
  }

  // ---- access
  T* LayData() const { return data; }
  T* LayBuffer() const { return data; }
  long LayCount() const { return count; }
  long LaySize() const { return count; }
  operator const T*() const { return data; }
  T Char(long i) const { return IsRange(i, count) ? data[i] : T(0); }
  T FirstChar() const { return data[0]; }
  bool IsValid() const { return count > 0; }
  bool IsEmpty() const { return count == 0; }
  bool IsNumeric() const;
  // Whether p lies between data and data + capacity, ends included.
  bool IsInternal(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= reinterpret_cast<const char*>(data) &&
           c <= reinterpret_cast<const char*>(data + capacity);
  }

  // ---- replacing the content
  template<class U> TEXT& Load(const U* src, long len = -1);
  template<class U> TEXT& Load(const TEXT<U>& o) { return Load(o.data, o.count); }
  TEXT& Load(int unit) {
    T u = T(unit);
    return Load(&u, 1);
  }
  TEXT& Load(const VRNT& value);
  TEXT& Encode(const char16_t* units, int n = -1);
  TEXT& Decode(const char* bytes, int n = -1);
  TEXT& Interpret(const unsigned char* bytes, int n);
  TEXT& Format(const T* pattern, ...);

  // ---- extending and cutting
  template<class U> TEXT& Append(const U* src, long len = -1);
  template<class U> TEXT& Append(const TEXT<U>& o) { return Append(o.data, o.count); }
  TEXT& Append(int unit) {
    long n = count;
    if (n < capacity && n < Limit) {
      data[n] = T(unit);
      data[n + 1] = 0;
      count = n + 1;
    } else if (Allocate(n + 1, Grow | Keep)) {
      data[n] = T(unit);
    }
    return *this;
  }
  TEXT& Prepend(int unit) {
    T u = T(unit);
    return Prepend(&u, 1);
  }
  template<class U> TEXT& Prepend(const U* src, long len = -1);
  TEXT& Discard(long pos, long n);
  TEXT& Cut(long pos) {
    if (pos >= 0 && pos <= count) {
      count = pos;
      data[pos] = 0;
    }
    return *this;
  }
  TEXT& LeftTrim();
  TEXT& Trim();
  TEXT& FullTrim() {
    Trim();
    return LeftTrim();
  }
  TEXT& SetLower();
  TEXT& SetUpper();

  // ---- comparing
  bool operator==(const TEXT& o) const {
    return count == o.count && (count == 0 || memcmp(data, o.data, count * sizeof(T)) == 0);
  }
  bool operator!=(const TEXT& o) const { return !(*this == o); }
  bool operator==(const T* s) const { return Matches(s); }
  bool operator!=(const T* s) const { return !Matches(s); }
  bool Matches(const T* s) const;
  bool Matches(const T* s, long pos, long len) const;
  bool RawMatches(const char* s) const;
  bool RawMatches(const char* s, long pos, long len) const;

  // ---- searching (an index, or -1)
  long Find(int unit, long pos = 0) const;
  long FindLast(int unit, long pos = 0x80000000L) const;
  long Find(const T* s, long pos = 0) const;
  // Whole-word occurrence: key -1 bounds words by ASCII non-word characters,
  // any other key by that element.
  long Find(const T* s, long pos, int key) const;
  long RawFind(const char* s, long pos, int key) const;
  long FindSegment(long pos, long* len, int sep) const;

  // ---- files (UTF-16 paths)
  bool FromFile(const char16_t* path);
  bool ToFile(const char16_t* path, unsigned allowed = AnyFileMode) const;

  // ---- serialisation: stamp, 64-bit count, elements
  bool Serialize(SRLZ& s);

private:
  template<class U> static long Length(const U* s) {
    long n = 0;
    if (s)
      while (s[n]) ++n;
    return n;
  }
  template<class U> static void CopyIn(T* dst, const U* src, long n) {
    if constexpr (std::is_same_v<T, U>) {
      if (n > 0) memmove(dst, src, size_t(n) * sizeof(T));
    } else if constexpr (sizeof(U) == 1 && std::is_integral_v<U>)  // bytes widen as Latin-1
      for (long i = 0; i < n; ++i) dst[i] = T((unsigned char)src[i]);
    else
      for (long i = 0; i < n; ++i) dst[i] = T(src[i]);
  }
  bool IsWordBound(long i, int key) const;
};

// ---- member templates --------------------------------------------------------

template<class T> template<class U> TEXT<T>& TEXT<T>::Load(const U* src, long len) {
  if (len < 0) len = Length(src);
  if (!src || len == 0 || len > Limit) return Clear();
  if (capacity >= len) {  // the source may lie in this buffer: copy, then end it
    CopyIn(data, src, len);
    data[len] = 0;
    count = len;
    return *this;
  }
  if (!Allocate(len, 0)) return Clear();
  CopyIn(data, src, len);
  return *this;
}

template<class T> template<class U> TEXT<T>& TEXT<T>::Append(const U* src, long len) {
  if (!src) return *this;
  if (len < 0) len = Length(src);
  if (len == 0 || len > Limit) return *this;
  long old = count;
  bool inside = IsInternal(src);
  long offset = inside ? reinterpret_cast<const char*>(src) - reinterpret_cast<const char*>(data) : 0;
  if (!Allocate(old + len, Grow | Keep)) return *this;
  if (inside) src = reinterpret_cast<const U*>(reinterpret_cast<const char*>(data) + offset);
  CopyIn(data + old, src, len);
  return *this;
}

template<class T> template<class U> TEXT<T>& TEXT<T>::Prepend(const U* src, long len) {
  if (!src) return *this;
  if (len < 0) len = Length(src);
  if (len == 0 || len > Limit) return *this;
  long old = count;
  bool inside = IsInternal(src);
  long offset = inside ? reinterpret_cast<const char*>(src) - reinterpret_cast<const char*>(data) : 0;
  if (!Allocate(old + len, Grow | Keep)) return *this;
  memmove(data + len, data, old * sizeof(T));
  if (inside)
    src = reinterpret_cast<const U*>(reinterpret_cast<const char*>(data + len) + offset);
  CopyIn(data, src, len);
  return *this;
}

// ---- members defined elsewhere -------------------------------------------------

template<> TEXT<char>& TEXT<char>::Encode(const char16_t* units, int n);
template<> TEXT<char16_t>& TEXT<char16_t>::Decode(const char* bytes, int n);
template<> TEXT<char16_t>& TEXT<char16_t>::Interpret(const unsigned char* bytes, int n);
template<> TEXT<char16_t>& TEXT<char16_t>::Load(const VRNT& value);
template<> TEXT<char>& TEXT<char>::Load(const VRNT& value);
template<> TEXT<char>& TEXT<char>::Format(const char* pattern, ...);
template<> TEXT<char16_t>& TEXT<char16_t>::Format(const char16_t* pattern, ...);
template<> bool TEXT<char>::Serialize(SRLZ& s);
template<> bool TEXT<char16_t>::Serialize(SRLZ& s);

extern template class TEXT<char16_t>;
extern template class TEXT<char>;
extern template class TEXT<unsigned char>;
extern template class TEXT<short>;
extern template class TEXT<int>;
