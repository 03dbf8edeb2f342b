// TEXT members, small text helpers and the text record.
#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Memory.h"
#include "Replace.h"
#include "Serial.h"
#include "Unicode.h"

// Counts 16-bit units, so a surrogate pair counts as 2; null counts as 0.
long wstrlen(const char16_t* s) {
  long n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// ---- storage -------------------------------------------------------------------

template<class T> T* TEXT<T>::Allocate(long n, unsigned flags) {
  // An n out of range is refused with the text unchanged. Otherwise the text ends up with count n
  // and a terminating zero, and its old elements survive a reallocation only with Keep.
  if (n < 0 || n > Limit) return nullptr;
  if (capacity < n) {
    // One element more than n holds the terminator, and capacity leaves it out. With Grow, going
    // from capacity 127 to n = 128 gives size 129, doubled to 254, rounded up to 256, so capacity
    // becomes 255.
    long size = n + 1;
    if (flags & Grow) {
      if (size < 2 * capacity) size = 2 * capacity;
      size = (size + 31) & ~31L;
    }
    T* fresh;
    if ((flags & Keep) && capacity) {
      // A failed growth of a text that keeps its elements leaves it as it was.
      fresh = static_cast<T*>(ReallocateMemory(data, size * sizeof(T)));
      if (!fresh) return nullptr;
    } else {
      fresh = static_cast<T*>(AllocateMemory(size * sizeof(T)));
      if (!fresh) {
        Free();
        return nullptr;
      }
      // Blocks made here have a capacity of at least 1, so capacity 0 means that data is no block
      // to free or reallocate.
      if (capacity) free(data);
    }
    data = fresh;
    capacity = size - 1;
  }
  // Clears all n elements, including those that Keep carried over.
  if (flags & Zero) ZeroFill(data, n * sizeof(T));
  data[n] = 0;
  count = n;
  return data;
}

template<class T> bool TEXT<T>::IsNumeric() const {
  if (count == 0) return false;
  for (long i = 0; i < count; ++i)
    if (!IsDigit(TextUnit(data[i]))) return false;
  return true;
}

// ---- cutting ---------------------------------------------------------------------

template<class T> TEXT<T>& TEXT<T>::Discard(long pos, long n) {
  if (!IsRange(pos, count)) return *this;
  // A negative or too large n removes everything from pos on. Discard(2, 3) on "abcdef" moves the
  // one element after the gap and leaves "abf".
  if (n < 0 || n > count - pos) n = count - pos;
  memmove(data + pos, data + pos + n, (count - pos - n) * sizeof(T));
  count -= n;
  data[count] = 0;
  return *this;
}

template<class T> TEXT<T>& TEXT<T>::LeftTrim() {
  long i = 0;
  while (i < count && IsBlank(TextUnit(data[i]))) ++i;
  if (i) Discard(0, i);
  return *this;
}

// Cuts blanks at the right end only; LeftTrim does the other side.
template<class T> TEXT<T>& TEXT<T>::Trim() {
  long n = count;
  while (n > 0 && IsBlank(TextUnit(data[n - 1]))) --n;
  return Cut(n);
}

template<class T> TEXT<T>& TEXT<T>::SetLower() {
  for (long i = 0; i < count; ++i) {
    unsigned c = TextUnit(data[i]);
    // tolower is defined only for unsigned char values and EOF, so larger units stay as they are;
    // the result for 128 to 255 depends on the C locale.
    if (c < 256) data[i] = T(tolower(int(c)));
  }
  return *this;
}

template<class T> TEXT<T>& TEXT<T>::SetUpper() {
  for (long i = 0; i < count; ++i) {
    unsigned c = TextUnit(data[i]);
    if (c < 256) data[i] = T(toupper(int(c)));
  }
  return *this;
}

// ---- comparing ---------------------------------------------------------------------

template<class T> bool TEXT<T>::Matches(const T* s) const {
  long n = Length(s);
  return n == count && (n == 0 || memcmp(data, s, n * sizeof(T)) == 0);
}

template<class T> bool TEXT<T>::Matches(const T* s, long pos, long len) const {
  // A negative len takes all of s; a given len must not exceed what s holds. Unlike the whole-text
  // comparison, an empty s never matches here.
  if (len < 0) len = Length(s);
  if (!s || len == 0 || pos < 0 || pos > count || len > count - pos) return false;
  return memcmp(data + pos, s, len * sizeof(T)) == 0;
}

template<class T> bool TEXT<T>::RawMatches(const char* s) const {
  long n = Length(s);
  return n == count && RawMatch(data, s, n);
}

template<class T> bool TEXT<T>::RawMatches(const char* s, long pos, long len) const {
  if (!s || !IsRange(pos, count)) return false;
  if (len < 0) len = Length(s);
  if (len > count - pos) return false;
  return RawMatch(data + pos, s, len);
}

// ---- searching ---------------------------------------------------------------------

template<class T> long TEXT<T>::Find(int unit, long pos) const {
  if (pos < 0 || pos > count) return -1;
  // Narrowed to the element type first, so that 0xE9 also finds a signed char holding -23.
  T u = T(unit);
  for (long i = pos; i < count; ++i)
    if (data[i] == u) return i;
  return -1;
}

template<class T> long TEXT<T>::FindLast(int unit, long pos) const {
  // The lowest 32-bit int stands for "from the end", as does a pos past it; other negative
  // positions find nothing. An empty text gives pos -1 here and so returns -1.
  if (pos == long(int(0x80000000)) || pos >= count) pos = count - 1;
  if (pos < 0) return -1;
  T u = T(unit);
  for (long i = pos; i >= 0; --i)
    if (data[i] == u) return i;
  return -1;
}

template<class T> long TEXT<T>::Find(const T* s, long pos) const {
  long n = Length(s);
  if (n == 0 || pos < 0) return -1;
  for (long i = pos; i + n <= count; ++i)
    if (data[i] == s[0] && memcmp(data + i, s, n * sizeof(T)) == 0) return i;
  return -1;
}

// With key -1, a bound is an ASCII unit other than a letter, digit or underscore, and units above
// 127 belong to words. With another key, only that unit is a bound.
template<class T> bool TEXT<T>::IsWordBound(long i, int key) const {
  unsigned c = TextUnit(data[i]);
  if (key != -1) return data[i] == T(key);
  if (c > 127) return false;
  return !(isalnum(int(c)) || c == '_');
}

// Finds s only as a whole word; the text's two ends count as bounds. In "concat cat" with key -1,
// "cat" at 3 is rejected for the n before it and 7 is returned; with a comma as key the space at 6
// is no bound, so the result is -1.
template<class T> long TEXT<T>::Find(const T* s, long pos, int key) const {
  long n = Length(s);
  if (n == 0 || pos < 0) return -1;
  for (long i = pos; i + n <= count; ++i) {
    if (data[i] != s[0] || memcmp(data + i, s, n * sizeof(T)) != 0) continue;
    if (i > 0 && !IsWordBound(i - 1, key)) continue;
    if (i + n < count && !IsWordBound(i + n, key)) continue;
    return i;
  }
  return -1;
}

template<class T> long TEXT<T>::RawFind(const char* s, long pos, int key) const {
  long n = Length(s);
  if (n == 0 || pos < 0) return -1;
  // Both sides are folded, so this cheap first-unit test can't drop a place that differs only by
  // the fold.
  unsigned first = RawFold(TextUnit(s[0]));
  for (long i = pos; i + n <= count; ++i) {
    if (RawFold(TextUnit(data[i])) != first || !RawMatch(data + i, s, n)) continue;
    if (i > 0 && !IsWordBound(i - 1, key)) continue;
    if (i + n < count && !IsWordBound(i + n, key)) continue;
    return i;
  }
  return -1;
}

// Leading separators and spaces are skipped, so an empty segment is never returned. For " a b ,,
// c" with a comma, pos 0 returns 1 with length 3 ("a b"); going on from 4 returns 8 with length 1.
// When nothing is left, the result is -1 and the length 0.
template<class T> long TEXT<T>::FindSegment(long pos, long* len, int sep) const {
  if (pos < 0 || pos > count) pos = count;
  T s = T(sep);
  while (pos < count && (data[pos] == s || data[pos] == T(' '))) ++pos;
  if (pos >= count) {
    if (len) *len = 0;
    return -1;
  }
  if (len) {
    long stop = pos;
    while (stop < count && data[stop] != s) ++stop;
    while (stop > pos && data[stop - 1] == T(' ')) --stop;
    *len = stop - pos;
  }
  return pos;
}

// ---- files -------------------------------------------------------------------------

namespace {

// UTF-16 path to the bytes the system takes; false when it can't be converted.
bool SystemPath(const char16_t* path, TEXT<char>& out) {
  if (!path || !path[0]) return false;
  return UNCD::EncodeFileName(path, wstrlen(path), out);
}

}  // namespace

template<class T> bool TEXT<T>::FromFile(const char16_t* path) {
  Clear();
  TEXT<char> name;
  if (!SystemPath(path, name)) return false;
  int fd = open(name.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The size comes from seeking, so a pipe, which can't seek, is refused.
  off_t size = lseek(fd, 0, SEEK_END);
  // The byte limit: Limit elements and a trailing partial element.
  if (size < 0 || size > off_t(Limit * long(sizeof(T)) + long(sizeof(T)) - 1) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return false;
  }
  // A trailing partial element is dropped: 7 bytes load as 3 units of char16_t.
  long units = long(size) / long(sizeof(T));
  if (!Allocate(units, 0)) {
    close(fd);
    return false;
  }
  long want = units * long(sizeof(T)), got = 0;
  char* p = reinterpret_cast<char*>(data);
  while (got < want) {
    ssize_t r = read(fd, p + got, size_t(want - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  // The file ended early or a read failed: the whole elements that arrived are kept, but the
  // result is false.
  if (got < want) {
    Cut(got / long(sizeof(T)));
    return false;
  }
  return true;
}

// Written beside the file and renamed over it, so a failed write keeps the old one.
template<class T> bool TEXT<T>::ToFile(const char16_t* path, unsigned allowed) const {
  RPLC out;
  return out.OpenReplacing(path, allowed) && out.Write(data, static_cast<unsigned long>(count) * sizeof(T)) && out.Commit();
}

// ---- UTF-8 ---------------------------------------------------------------------------

template<> TEXT<char>& TEXT<char>::Encode(const char16_t* units, int n) {
  // Null or n = 0 empties the text; a negative n means that units is zero-terminated.
  if (!units || n == 0) return Clear();
  if (n < 0) {
    long len = wstrlen(units);
    if (len == 0) return Clear();
    // Longer than the converter takes: it leaves the text as it was.
    n = len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len);
  }
  UNCD::EncodeUtf8(units, n, *this);
  return *this;
}

template<> TEXT<char16_t>& TEXT<char16_t>::Decode(const char* bytes, int n) {
  if (!bytes || n == 0) return Clear();
  if (n < 0) {
    size_t len = strlen(bytes);
    if (len == 0) return Clear();
    // Capped so that the conversion to int can't turn a huge length negative.
    n = len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len);
  }
  UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), n, *this);
  return *this;
}

// ---- the text record ---------------------------------------------------------------------

namespace {

// The record is the stamp, the count as a raw long, then the elements without a terminator. Count
// and elements are stored as they lie in memory, so the reader needs the same long size and byte
// order.
template<class T> bool SerializeText(TEXT<T>& text, SRLZ& s, unsigned stamp) {
  if (!s.TransferStamp(stamp)) return false;
  if (s.IsWriting()) {
    long n = text.count;
    return s.Write(&n, sizeof n) && s.Write(text.data, n * sizeof(T));
  }
  long n = 0;
  if (!s.Read(&n, sizeof n)) return false;
  if (n < 0 || n > TEXT<T>::Limit) return false;
  long room = s.LayRoom();  // a memory record can't hold more than its buffer
  // Checked before allocating: a count of 1000 char16_t needs 2000 bytes and is refused when only
  // 1500 are left. A negative room sets no bound.
  if (room >= 0 && n * long(sizeof(T)) > room) return false;
  if (!text.Allocate(n, 0)) {
    text.Free();
    return false;
  }
  if (!s.Read(text.data, n * sizeof(T))) {
    // The count is already n at this point, so a failed read must not leave partly filled elements
    // behind.
    text.Clear();
    return false;
  }
  return true;
}

}  // namespace

template<> bool TEXT<char>::Serialize(SRLZ& s) { return SerializeText(*this, s, 0x425954C5u); }
template<> bool TEXT<char16_t>::Serialize(SRLZ& s) { return SerializeText(*this, s, 0x445541CCu); }

// The member templates are defined in this source file, so other sources can link only against the
// element types instantiated here; a new type needs its own line.
template class TEXT<char16_t>;
template class TEXT<char>;
template class TEXT<unsigned char>;
template class TEXT<short>;
template class TEXT<int>;
