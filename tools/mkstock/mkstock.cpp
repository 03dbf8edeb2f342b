// mkstock: compiles the stock table from res/.
//  - patterns and cursors: pixel art in text form (res/stock/<entry>.txt), turned into
//    the bitmap records of the table (cursor rows bottom row first);
//  - icons and posters: PNG files (res/stock/<entry>.png), embedded as they are;
//  - interface texts (res/literals/<code>.txt, one literal per line as
//    "<number>\t<text>"): a 2-byte big-endian byte count, then a zlib stream of
//    little-endian UTF-16. Fails when a language has more or fewer than 747 literals,
//    exceeds 32,767 units, or carries other placeholders or tip marks than English.
//
// usage: mkstock <res folder> <entry list> <output .cpp>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLiteralCount = 747;
constexpr size_t kMaxUnits = 32767;

bool Fail(const std::string& what) {
  std::fprintf(stderr, "mkstock: %s\n", what.c_str());
  return false;
}

// Unescapes \n, \r, \t and \\.
bool Unescape(const std::string& in, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') { out += in[i]; continue; }
    if (++i == in.size()) { error = "trailing backslash"; return false; }
    switch (in[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: error = std::string("unknown escape \\") + in[i]; return false;
    }
  }
  return true;
}

bool Utf8ToUtf16(const std::string& s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    unsigned cp; int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return true;
}

// The placeholders ("%ls", "%d") in order, and the count of tip marks.
std::string Shape(const std::u16string& s) {
  std::string shape;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'%' && i + 2 < s.size() && s[i + 1] == u'l' && s[i + 2] == u's') { shape += "%ls "; i += 2; }
    else if (s[i] == u'%' && i + 1 < s.size() && s[i + 1] == u'd') { shape += "%d "; i += 1; }
    else if (s[i] == u'\u00A7') shape += "§ ";
  }
  return shape;
}

bool ReadLanguage(const std::string& path, std::vector<std::u16string>& literals) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  literals.clear();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') return Fail(path + ": carriage return in line " + std::to_string(number));
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return Fail(path + ": no tab in line " + std::to_string(number + 1));
    if (line.substr(0, tab) != std::to_string(number))
      return Fail(path + ": line " + std::to_string(number + 1) + " is not literal " + std::to_string(number));
    std::string text, error;
    if (!Unescape(line.substr(tab + 1), text, error)) return Fail(path + ": literal " + std::to_string(number) + ": " + error);
    std::u16string units;
    if (!Utf8ToUtf16(text, units)) return Fail(path + ": literal " + std::to_string(number) + " is not UTF-8");
    for (char16_t u : units)
      if (u == 0) return Fail(path + ": literal " + std::to_string(number) + " holds a zero unit");
    literals.push_back(units);
    ++number;
  }
  if (number != kLiteralCount)
    return Fail(path + ": " + std::to_string(number) + " literals, not " + std::to_string(kLiteralCount));
  return true;
}


bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  bytes = ss.str();
  return true;
}

// The entry names, in table order, from the enumeration in Stock.h.
bool ReadEntryNames(const std::string& header, std::vector<std::string>& names) {
  std::string text;
  if (!ReadFile(header, text)) return Fail("cannot read " + header);
  size_t at = text.find("enum STCK_INDX {");
  if (at == std::string::npos) return Fail(header + ": no STCK_INDX");
  std::istringstream in(text.substr(at));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos || line.compare(b, 6, "stock_") != 0) continue;
    size_t e = line.find_first_of(",= ", b);
    std::string name = line.substr(b, e - b);
    if (name == "stock_count") break;
    names.push_back(name);
  }
  if (names.size() != 129) return Fail(header + ": " + std::to_string(names.size()) + " entries, not 129");
  return true;
}

// Pixel art: a first line of numbers, then rows of characters, top row first.
bool ReadArt(const std::string& path, std::vector<std::string>& head, std::vector<std::string>& rows) {
  std::string text;
  if (!ReadFile(path, text)) return false;
  std::istringstream in(text);
  std::string line, word;
  std::getline(in, line);
  std::istringstream first(line);
  while (first >> word) head.push_back(word);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) rows.push_back(line);
  }
  return true;
}

// One row of pixel art as bits, most significant bit first.
void PackRow(const std::string& row, char set, std::string& out) {
  for (size_t x = 0; x < row.size(); x += 8) {
    unsigned char byte = 0;
    for (size_t k = 0; k < 8; ++k)
      if (x + k < row.size() && row[x + k] == set) byte |= 0x80 >> k;
    out += char(byte);
  }
}

bool CheckRows(const std::string& path, const std::vector<std::string>& rows, long w, long h, const char* allowed) {
  if (w <= 0 || h <= 0 || w % 8 || w > 255 || h > 255) return Fail(path + ": bad size");
  if (long(rows.size()) != h) return Fail(path + ": " + std::to_string(rows.size()) + " rows, not " + std::to_string(h));
  for (const std::string& r : rows) {
    if (long(r.size()) != w) return Fail(path + ": a row is not " + std::to_string(w) + " wide");
    if (r.find_first_not_of(allowed) != std::string::npos) return Fail(path + ": unexpected character");
  }
  return true;
}

// Pattern: "<width> <height> <RRGGBB colour 1> <RRGGBB colour 2>", rows of '#' (colour 1) and '.'.
bool MakePattern(const std::string& path, std::string& out) {
  std::vector<std::string> head, rows;
  if (!ReadArt(path, head, rows) || head.size() != 4) return Fail(path + ": unreadable pattern");
  long w = std::stol(head[0]), h = std::stol(head[1]);
  if (!CheckRows(path, rows, w, h, "#.")) return false;
  out += char(w);
  out += char(h);
  for (int c = 2; c < 4; ++c) {
    unsigned long rgb = std::stoul(head[c], nullptr, 16);
    out += char(rgb >> 16); out += char(rgb >> 8); out += char(rgb);
  }
  for (const std::string& r : rows) PackRow(r, '#', out);
  return true;
}

// Cursor: "<width> <height> <hot x> <hot y>", rows of '.' (transparent), '#' (black), 'o' (white);
// stored bottom row first: image bit set = white, mask bit set = transparent.
bool MakeCursor(const std::string& path, std::string& out) {
  std::vector<std::string> head, rows;
  if (!ReadArt(path, head, rows) || head.size() != 4) return Fail(path + ": unreadable cursor");
  long w = std::stol(head[0]), h = std::stol(head[1]), hx = std::stol(head[2]), hy = std::stol(head[3]);
  if (!CheckRows(path, rows, w, h, ".#o")) return false;
  if (hx < 0 || hy < 0 || hx >= w || hy >= h) return Fail(path + ": hot spot outside the cursor");
  out += char(w); out += char(h); out += char(hx); out += char(hy);
  for (long y = h - 1; y >= 0; --y) PackRow(rows[y], 'o', out);
  for (long y = h - 1; y >= 0; --y) PackRow(rows[y], '.', out);
  return true;
}

bool MakeLiterals(const std::string& folder, const std::string& code, const std::vector<std::u16string>& english,
                  std::string& out) {
  std::vector<std::u16string> literals;
  if (!ReadLanguage(folder + "/" + code + ".txt", literals)) return false;
  bool ok = true;
  std::u16string table;
  for (int n = 0; n < kLiteralCount; ++n) {
    if (Shape(literals[n]) != Shape(english[n])) {
      Fail(code + ".txt: literal " + std::to_string(n) + " has placeholders or tip marks \"" + Shape(literals[n]) +
           "\" where English has \"" + Shape(english[n]) + "\"");
      ok = false;
    }
    table += literals[n];
    table += char16_t(0);
  }
  if (table.size() > kMaxUnits) return Fail(code + ".txt: " + std::to_string(table.size()) + " units, more than 32767");
  if (!ok) return false;
  std::string bytes;
  for (char16_t u : table) { bytes += char(u & 0xFF); bytes += char(u >> 8); }
  uLongf packedSize = compressBound(bytes.size());
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9) != Z_OK)
    return Fail("compression failed");
  out += char((bytes.size() >> 8) & 0xFF);
  out += char(bytes.size() & 0xFF);
  out.append(reinterpret_cast<const char*>(packed.data()), packedSize);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkstock <res folder> <Stock.h> <output.cpp>\n");
    return 2;
  }
  const std::string res = argv[1];
  std::vector<std::string> names;
  if (!ReadEntryNames(argv[2], names)) return 1;
  std::vector<std::u16string> english;
  if (!ReadLanguage(res + "/literals/en.txt", english)) return 1;

  std::ostringstream out;
  out << "// Generated by tools/mkstock from res/; do not edit.\n#include \"core/Stock.h\"\n\nnamespace {\n";
  std::ostringstream table;
  table << "}  // namespace\n\nconst STCK_ENTR StockTable[stock_count] = {\n";
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    std::string data;
    bool made;
    const std::string path = res + "/stock/" + name + (name.rfind("stock_icon_", 0) == 0 || name.rfind("stock_poster_", 0) == 0 ? ".png" : ".txt");
    if (name.rfind("stock_pattern_", 0) == 0) {
      made = MakePattern(path, data);
    } else if (name.rfind("stock_cursor_", 0) == 0) {
      made = MakeCursor(path, data);
    } else if (name.rfind("stock_literals_", 0) == 0) {
      made = MakeLiterals(res + "/literals", name.substr(15), english, data);
    } else if (!ReadFile(path, data)) {
      made = Fail("cannot read " + path);
    } else {
      made = data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 || Fail(path + ": not a PNG file");
    }
    if (!made) { ok = false; continue; }
    if (data.empty()) {
      Fail(name + ": no data");
      ok = false;
      continue;
    }
    out << "const unsigned char d" << i << "[] = {";
    for (size_t k = 0; k < data.size(); ++k) out << (k % 24 == 0 ? "\n  " : " ") << int(uint8_t(data[k])) << ",";
    out << "\n};\n";
    table << "  {d" << i << ", " << data.size() << "},  // " << name << "\n";
  }
  if (!ok) return 1;
  table << "};\n";
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str() << table.str();
  return file ? 0 : 1;
}
