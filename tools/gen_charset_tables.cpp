// Generates src/core/CharsetTables.cpp: the single-byte decoding tables of the
// charset converter and its Shift_JIS pair table, read from glibc iconv with
// this program's own differences.
//   g++ -std=c++20 -O1 -o /tmp/gen_charset_tables tools/gen_charset_tables.cpp
//   /tmp/gen_charset_tables > src/core/CharsetTables.cpp
#include <iconv.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kNone = 0xFFFD;

struct Override {
  int first, last;  // byte range
  unsigned value;   // kNone, a fixed unit, or kSelf
};
constexpr unsigned kSelf = 0x10000;  // each byte decodes to itself

struct Page {
  const char* symbol;
  const char* iconv_name;  // null: built from the overrides alone
  std::vector<Override> overrides;
};

// One byte through iconv; kNone when the code page leaves it undefined.
unsigned IconvByte(iconv_t cd, int b) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  unsigned char in[1] = {static_cast<unsigned char>(b)};
  unsigned out[4] = {};
  char* ip = reinterpret_cast<char*>(in);
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &op, &ol);  // stateful pages
  if (sizeof out - ol != 4) return kNone;
  return out[0] > 0xFFFF ? kNone : out[0];
}

std::vector<unsigned> BuildMap(const Page& page) {
  std::vector<unsigned> map(256, kNone);
  if (page.iconv_name) {
    iconv_t cd = iconv_open("UCS-4LE", page.iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      fprintf(stderr, "iconv has no %s\n", page.iconv_name);
      exit(1);
    }
    for (int b = 0; b < 256; ++b) map[b] = IconvByte(cd, b);
    iconv_close(cd);
  }
  for (const Override& o : page.overrides)
    for (int b = o.first; b <= o.last; ++b)
      map[b] = o.value == kSelf ? unsigned(b)
               : (o.last > o.first && o.value != kNone) ? o.value + (b - o.first)
                                                         : o.value;
  return map;
}

// Range form: linear runs of 8 bytes or more become kind-0 ranges; the other
// defined bytes go into kind-1 ranges over the lookup units (short undefined
// gaps are kept inside them as U+FFFD); long undefined stretches get no range.
std::vector<unsigned> Compress(const std::vector<unsigned>& map) {
  struct Range { unsigned first, last, value, kind; };
  std::vector<Range> ranges;
  std::vector<unsigned> lookup;
  auto linear = [&](int b) {
    int n = 0;
    while (b + n < 256 && map[b + n] != kNone && map[b + n] == map[b] + n) ++n;
    return n;
  };
  auto gap = [&](int b) {
    int n = 0;
    while (b + n < 256 && map[b + n] == kNone) ++n;
    return n;
  };
  int b = 0;
  while (b < 256) {
    if (map[b] == kNone) { b += gap(b); continue; }
    int run = linear(b);
    if (run >= 8) {
      ranges.push_back({unsigned(b), unsigned(b + run - 1), map[b], 0});
      b += run;
      continue;
    }
    int start = b;
    unsigned at = lookup.size();
    while (b < 256) {
      if (map[b] == kNone) {
        int g = gap(b);
        if (b + g >= 256 || g >= 4) break;
        for (int i = 0; i < g; ++i) lookup.push_back(kNone);
        b += g;
        continue;
      }
      if (linear(b) >= 8) break;
      lookup.push_back(map[b++]);
    }
    ranges.push_back({unsigned(start), unsigned(b - 1), at, 1});
  }
  std::vector<unsigned> table = {unsigned(ranges.size()), 0};
  for (const Range& r : ranges) table.insert(table.end(), {r.first, r.last, r.value, r.kind});
  table.insert(table.end(), lookup.begin(), lookup.end());
  return table;
}

// Self-check: the range form decodes exactly to the map.
bool Verify(const std::vector<unsigned>& table, const std::vector<unsigned>& map) {
  unsigned n = table[0];
  for (int b = 0; b < 256; ++b) {
    unsigned unit = kNone;
    for (unsigned r = 0; r < n; ++r) {
      const unsigned* g = &table[2 + 4 * r];
      if (unsigned(b) < g[0] || unsigned(b) > g[1]) continue;
      unit = g[3] == 0 ? g[2] + (b - g[0]) : table[2 + 4 * n + g[2] + (b - g[0])];
      break;
    }
    if (unit != map[b]) return false;
  }
  return true;
}

void Emit(const char* symbol, const std::vector<unsigned>& table) {
  printf("\nconst unsigned short %s[] = {\n", symbol);
  unsigned n = table[0];
  printf("  %u, 0,\n", n);
  for (unsigned r = 0; r < n; ++r)
    printf("  0x%02X, 0x%02X, 0x%04X, %u,\n", table[2 + 4 * r], table[3 + 4 * r],
           table[4 + 4 * r], table[5 + 4 * r]);
  size_t i = 2 + 4 * n;
  while (i < table.size()) {
    printf(" ");
    for (int k = 0; k < 8 && i < table.size(); ++k, ++i) printf(" 0x%04X,", table[i]);
    printf("\n");
  }
  printf("};\n");
}

// Shift_JIS (as Windows code page 932 has it): the unit of each lead and
// trail byte pair, leads 0x81-0x9F and 0xE0-0xFC, trails 0x40-0x7E and
// 0x80-0xFC, in that order; U+FFFD where the pair means nothing.
bool EmitShiftJis() {
  iconv_t cd = iconv_open("UCS-4LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    fprintf(stderr, "iconv has no CP932\n");
    return false;
  }
  std::vector<unsigned> units;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      unsigned out[4] = {};
      char* ip = reinterpret_cast<char*>(in);
      char* op = reinterpret_cast<char*>(out);
      size_t il = 2, ol = sizeof out;
      size_t r = iconv(cd, &ip, &il, &op, &ol);
      bool one = r != static_cast<size_t>(-1) && il == 0 && sizeof out - ol == 4;
      units.push_back(one && out[0] <= 0xFFFF ? out[0] : kNone);
    }
  }
  iconv_close(cd);
  printf("\nconst unsigned short ShiftJisTable[%zu] = {\n", units.size());
  for (size_t i = 0; i < units.size(); i += 8) {
    printf(" ");
    for (size_t k = i; k < i + 8 && k < units.size(); ++k) printf(" 0x%04X,", units[k]);
    printf("\n");
  }
  printf("};\n");
  return true;
}

}  // namespace

int main() {
  const Override kC1{0x7F, 0x9F, kNone};
  // T.61 bytes 0xA0-0xFF (0xC0-0xCF are the non-spacing prefixes: none).
  static const unsigned kT61[6][16] = {
      {0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x0024, 0x00A5, kNone, 0x00A7, kNone, 0x2018, 0x201C,
       0x00AB, 0x2190, 0x2191, 0x2192, 0x2193},
      {0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7, 0x00F7, 0x2019, 0x201D,
       0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF},
      {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
       kNone, kNone, kNone},
      {0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6, kNone, kNone, kNone,
       kNone, 0x215B, 0x215C, 0x215D, 0x215E},
      {0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, kNone, 0x0132, 0x013F, 0x0141, 0x00D8, 0x0152,
       0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149},
      {0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140, 0x0142, 0x00F8, 0x0153,
       0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD},
  };
  std::vector<Override> t61 = {{0x00, 0x7F, kSelf}};
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 16; ++col)
      t61.push_back({0xA0 + 16 * row + col, 0xA0 + 16 * row + col, kT61[row][col]});

  const std::vector<Page> pages = {
      {"Iso8859_2Table", "ISO-8859-2", {kC1}},
      {"Iso8859_3Table", "ISO-8859-3", {kC1}},
      {"Iso8859_4Table", "ISO-8859-4", {kC1}},
      {"Iso8859_5Table", "ISO-8859-5", {kC1}},
      {"Iso8859_6Table", "ISO-8859-6", {kC1}},
      {"Iso8859_7Table", "ISO-8859-7",
       {kC1, {0xA4, 0xA5, kNone}, {0xAA, 0xAA, kNone}, {0xA1, 0xA1, 0x02BD}, {0xA2, 0xA2, 0x02BC}}},
      {"Iso8859_8Table", "ISO-8859-8", {kC1, {0xFD, 0xFE, kNone}, {0xAF, 0xAF, 0x203E}}},
      {"Iso8859_9Table", "ISO-8859-9", {kC1}},
      {"Iso8859_10Table", "ISO-8859-10", {{0xBD, 0xBD, 0x2014}}},
      {"Iso8859_13Table", "ISO-8859-13", {kC1}},
      {"Iso8859_14Table", "ISO-8859-14", {kC1}},
      {"Iso8859_15Table", "ISO-8859-15", {kC1}},
      {"Iso8859_16Table", "ISO-8859-16", {}},
      {"Cp850Table", "CP850", {}},
      {"Cp852Table", "CP852", {}},
      {"Cp855Table", "CP855", {}},
      {"Cp857Table", "CP857", {{0xD5, 0xD5, 0xF8BB}, {0xE7, 0xE7, 0xF8BC}, {0xF2, 0xF2, 0xF8BD}}},
      {"Cp862Table", "CP862",
       {{0xA0, 0xA0, 0x00A0}, {0xA1, 0xA1, 0x200F}, {0xA2, 0xA2, 0x202A}, {0xA3, 0xA3, 0x202B},
        {0xA4, 0xA4, 0x202D}, {0xA5, 0xA5, 0x202E}, {0xA6, 0xA6, 0x202C}, {0xFF, 0xFF, 0x200E}}},
      {"Cp864Table", "CP864",
       {{0x9B, 0x9B, 0x200E}, {0x9C, 0x9C, 0x200F}, {0x9F, 0x9F, 0x200A}, {0xA6, 0xA6, 0x200C},
        {0xA7, 0xA7, 0x200D}, {0xC6, 0xC6, 0xFE8A}, {0xD7, 0xD7, 0xFEC3}, {0xD8, 0xD8, 0xFEC7},
        {0xF1, 0xF1, 0xFE7C}, {0xFF, 0xFF, 0xF8C0}}},
      {"Cp866Table", "CP866", {}},
      {"Cp874Table", "CP874", {}},
      // 0xF0: the published Apple logo U+F8FF (glibc has a private U+E01E).
      {"MacRomanTable", "MACINTOSH",
       {{0x7F, 0x7F, kNone}, {0xBD, 0xBD, 0x2126}, {0xF0, 0xF0, 0xF8FF}}},
      {"Windows1250Table", "CP1250", {}},
      {"Windows1251Table", "CP1251", {}},
      {"Windows1252Table", "CP1252",
       {{0x81, 0x81, kSelf}, {0x8D, 0x8D, kSelf}, {0x8F, 0x8F, kSelf}, {0x90, 0x90, kSelf},
        {0x9D, 0x9D, kSelf}}},
      {"Windows1253Table", "CP1253", {}},
      {"Windows1254Table", "CP1254", {}},
      {"Windows1255Table", "CP1255", {}},
      {"Windows1256Table", "CP1256",
       {{0x8A, 0x8A, kNone}, {0x8F, 0x8F, kNone}, {0x98, 0x98, kNone}, {0x9A, 0x9A, kNone},
        {0x9F, 0x9F, kNone}, {0xAA, 0xAA, kNone}, {0xC0, 0xC0, kNone}, {0xFF, 0xFF, kNone}}},
      {"Windows1257Table", "CP1257", {}},
      {"Windows1258Table", "CP1258", {{0xCC, 0xCC, 0x0340}, {0xEC, 0xEC, 0x0341}}},
      {"T61Table", nullptr, t61},
      {"VisciiTable", "VISCII", {}},
      {"UserDefinedTable", nullptr, {{0x00, 0x7F, kSelf}, {0x80, 0xFF, 0xF780}}},
  };

  printf("// Decoding tables of the charset converter: single bytes, and Shift_JIS pairs.\n");
  printf("// Generated by tools/gen_charset_tables.cpp from glibc iconv; do not edit.\n");
  printf("#include \"core/Unicode.h\"\n");
  for (const Page& page : pages) {
    std::vector<unsigned> map = BuildMap(page);
    std::vector<unsigned> table = Compress(map);
    if (!Verify(table, map)) {
      fprintf(stderr, "%s: range form does not decode back\n", page.symbol);
      return 1;
    }
    Emit(page.symbol, table);
  }

  // EBCDIC: IBM037 with this program's own placement of some controls and signs.
  static const unsigned kEbcdicChanges[][2] = {
      {0x04, 0x85}, {0x08, 0x87}, {0x14, 0x8F}, {0x15, 0x0A}, {0x17, 0x97}, {0x1A, 0x9C},
      {0x1B, 0x9D}, {0x25, 0x92}, {0x4A, 0x60}, {0x5F, 0x9F}, {0x6A, 0x5E}, {0x79, 0xA8},
      {0xA1, 0xAF}, {0xB0, 0xA2}, {0xBA, 0xAC}, {0xBB, 0x5B}, {0xBC, 0x5C}, {0xBD, 0x5D},
      {0xC0, 0xF9}, {0xD0, 0xA6}, {0xDD, 0xDB}, {0xE0, 0xD9}, {0xFB, 0x7B}, {0xFD, 0x7D},
      {0xFF, 0x7E}};
  std::vector<Override> ebcdic_overrides;
  for (const auto& c : kEbcdicChanges) ebcdic_overrides.push_back({int(c[0]), int(c[0]), c[1]});
  std::vector<unsigned> ebcdic = BuildMap({"EbcdicTable", "IBM037", ebcdic_overrides});
  printf("\nconst unsigned char EbcdicTable[256] = {\n");
  for (int b = 0; b < 256; ++b) {
    if (ebcdic[b] > 0xFF) {
      fprintf(stderr, "EBCDIC byte %02X beyond Latin-1\n", b);
      return 1;
    }
    printf("%s0x%02X,%s", b % 16 ? " " : "  ", ebcdic[b], b % 16 == 15 ? "\n" : "");
  }
  printf("};\n");
  return EmitShiftJis() ? 0 : 1;
}
