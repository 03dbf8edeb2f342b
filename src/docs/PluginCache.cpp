// The "plg.rgs" records, stamps, MIME descriptions and type lines: the
// registry's readers of outside data, apart from library loading.
#include <cstring>

#include "core/FormatCodes.h"
#include "docs/PluginRegistry.h"

namespace {

constexpr char16_t LineEnd = 0x000A;
constexpr char16_t RecordEnd = 0x000C;

// One record of the cache, as positions into the text.
struct CACHE_RECORD {
  // Each line runs from its start up to, but not including, its line feed. Index 0 is the file
  // name, 1 the stamp, 2 the plug-in's name, 3 its description and 4 the type line.
  long lineStart[5], lineEnd[5];
  long xembed;  // position of the XEmbed unit
  long next;    // after the form feed
};

// Reads the record at pos; false when it is not well formed.
bool ReadRecord(const TEXT<char16_t>& cache, long pos, CACHE_RECORD& r) {
  // The smallest record is a file name "a", 24 stamp digits, three empty lines, one digit and a
  // form feed. With pos 0 its stamp spans 2 to 26, the empty lines start at 27, 28 and 29, xembed
  // is 30 and next is 32.
  long at = pos;
  for (int i = 0; i < 5; ++i) {
    long end = at;
    while (end < cache.count && cache.data[end] != LineEnd && cache.data[end] != RecordEnd) ++end;
    // A form feed or the end of the text before the fifth line feed means a cut record, which is
    // refused rather than read short.
    if (end >= cache.count || cache.data[end] != LineEnd) return false;
    r.lineStart[i] = at;
    r.lineEnd[i] = end;
    at = end + 1;
  }
  if (at + 1 >= cache.count || cache.data[at + 1] != RecordEnd) return false;
  r.xembed = at;
  r.next = at + 2;
  // A name and a stamp of 24 hexadecimal digits.
  if (r.lineEnd[0] == r.lineStart[0]) return false;
  if (r.lineEnd[1] - r.lineStart[1] != PLGN_CARD::StampDigits) return false;
  for (long i = r.lineStart[1]; i < r.lineEnd[1]; ++i)
    if (!IsHexDigit(cache.data[i])) return false;
  unsigned x = cache.data[r.xembed];
  return x >= '0' && x <= '9';
}

bool LineEquals(const TEXT<char16_t>& cache, long start, long end, const TEXT<char16_t>& value) {
  // The lengths are compared first, so a prefix does not match; memcmp counts bytes, hence two for
  // each unit.
  return end - start == value.count && memcmp(cache.data + start, value.data, size_t(value.count) * 2) == 0;
}

}  // namespace

// The order of the fields must stay the one ReadRecord expects, or the next reading finds the
// cache damaged.
void AppendCacheRecord(TEXT<char16_t>& cache, const TEXT<char16_t>& fileName, const TEXT<char16_t>& stamp,
                  const PLGN_PROBE& probe) {
  cache.Append(fileName).Append(LineEnd).Append(stamp).Append(LineEnd);
  cache.Append(probe.name).Append(LineEnd).Append(probe.description).Append(LineEnd);
  // Each byte of the type line is one unit.
  for (long i = 0; i < probe.types.count; ++i) cache.Append(int((unsigned char)probe.types.data[i]));
  cache.Append(LineEnd).Append(int('0' + (probe.xembed ? 1 : 0))).Append(RecordEnd);
}

void MakePluginStamp(int64_t modified, uint32_t size, TEXT<char16_t>& out) {
  out.Clear();
  uint64_t m = uint64_t(modified);
  // Bytes go out lowest first, each with its high digit before its low one: a time of 0x1234
  // starts "3412" and goes on with zeros. Eight bytes of time and four of size make the 24 digits
  // ReadRecord demands.
  for (int i = 0; i < 8; ++i, m >>= 8) out.Append(BinToHex(int(m >> 4) & 15)).Append(BinToHex(int(m) & 15));
  for (int i = 0; i < 4; ++i, size >>= 8) out.Append(BinToHex(int(size >> 4) & 15)).Append(BinToHex(int(size) & 15));
}

// Keeps what stands before the first colon of each "type:extensions:description;" item.
// "a/b:x:Foo;c/d:y:Bar" gives "a/b|c/d|"; the last item needs no semicolon.
void ParseMimeDescription(const char* d, long length, TEXT<char>& line) {
  line.Clear();
  long pos = 0;
  while (pos < length) {
    const char* colon = static_cast<const char*>(memchr(d + pos, ':', size_t(length - pos)));
    if (!colon) return;
    long first = colon - d;
    // A malformed item ends the parse, but the types gathered before it stay in the line.
    if (first == 0 || first == length - 1) return;
    const char* second = static_cast<const char*>(memchr(d + first + 1, ':', size_t(length - first - 1)));
    if (!second) return;
    line.Append(d + pos, first - pos).Append('|');
    long after = second - d + 1;
    const char* semicolon = static_cast<const char*>(memchr(d + after, ';', size_t(length - after)));
    if (!semicolon) return;
    pos = semicolon - d + 1;
  }
}

// Returns 1 for a match, 0 for none and -1 when a record is malformed. With -1, out may already
// hold an earlier match, so the caller must not use it.
int FindCacheRecord(const TEXT<char16_t>& cache, const TEXT<char16_t>& fileName, const TEXT<char16_t>& stamp,
                    PLGN_PROBE& out) {
  int found = 0;
  for (long pos = 0; pos < cache.count;) {
    CACHE_RECORD r;
    if (!ReadRecord(cache, pos, r)) return -1;
    // The first applying record wins; later ones are still checked for form.
    if (!found && LineEquals(cache, r.lineStart[0], r.lineEnd[0], fileName) &&
        LineEquals(cache, r.lineStart[1], r.lineEnd[1], stamp)) {
      out.name.Load(cache.data + r.lineStart[2], r.lineEnd[2] - r.lineStart[2]);
      out.description.Load(cache.data + r.lineStart[3], r.lineEnd[3] - r.lineStart[3]);
      out.types.Clear();
      for (long i = r.lineStart[4]; i < r.lineEnd[4]; ++i) out.types.Append(int(cache.data[i] & 0xFF));
      out.xembed = int(cache.data[r.xembed]) - '0';
      found = 1;
    }
    pos = r.next;
  }
  return found;
}

// Blanks around an entry are trimmed and an entry with parameters is dropped: " a/b | c/d;x=1
// |e/f" adds "a/b" and "e/f".
void PLGN_CARD::AddTypes(const TEXT<char>& line) {
  long pos = 0;
  while (pos < line.count) {
    while (pos < line.count && (IsBlank(line.data[pos]) || line.data[pos] == '|')) ++pos;
    long end = pos;
    while (end < line.count && line.data[end] != '|') ++end;
    long cut = end;
    while (cut > pos && IsBlank(line.data[cut - 1])) --cut;
    if (cut > pos) {
      TEXT<char> type(line.data + pos, cut - pos);
      if (type.Find(';') < 0) {
        types.AppendItem(&type);
        // The card's format may still change while it is 0 or has a FormatProgram bit; the first
        // type giving another format settles it.
        if (format == 0 || (format & FormatProgram)) format = MimeToFormat(type.data);
      }
    }
    pos = end;
  }
}

