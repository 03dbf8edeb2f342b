// A small JSON reader for the outside suites' case files (UTF-16 strings).
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Parses JSON text by recursive descent into a tree of SUITE_JSON nodes, where the kind tells
// which of the other fields holds the value. Loading a file puts its bytes in a reader, whose
// cursor i moves forward as Value reads one value and calls itself for each element or member. A
// false return ends the parse and can leave the output partly filled.
struct SUITE_JSON {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool flag = false;
  double number = 0;
  std::u16string text;
  std::vector<SUITE_JSON> items;
  std::vector<std::pair<std::u16string, SUITE_JSON>> members;
  // The object's member of that name, or null.
  const SUITE_JSON* Get(const char16_t* name) const {
    // The first match wins, so of two members with the same name the later one is kept in members
    // but not found here.
    for (const auto& [k, v] : members)
      if (k == name) return &v;
    return nullptr;
  }
};

class SUITE_JSON_READER {
public:
  explicit SUITE_JSON_READER(std::string source) : s(std::move(source)) {}

  // Reads the whole file; false on a syntax error.
  static bool Load(const std::string& path, SUITE_JSON& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    SUITE_JSON_READER r(buffer.str());
    if (!r.Value(out)) return false;
    r.Space();
    // Anything but white space after the one top-level value makes the load fail.
    return r.i == r.s.size();
  }

private:
  std::string s;
  size_t i = 0;

  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s.compare(i, n, word)) return false;
    i += n;
    return true;
  }
  static void PutUtf16(std::u16string& out, unsigned c) {
    if (c >= 0x10000) {
      // For U+1F600 the remainder is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower
      // ten, 0x200, give 0xDE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  bool Hex4(unsigned& v) {
    if (i + 4 > s.size()) return false;
    v = unsigned(strtoul(s.substr(i, 4).c_str(), nullptr, 16));
    i += 4;
    return true;
  }
  bool Text(std::u16string& out) {
    ++i;  // the opening quote
    while (i < s.size() && s[i] != '"') {
      unsigned char c = (unsigned char)s[i];
      if (c == '\\') {
        if (++i >= s.size()) return false;
        char e = s[i++];
        switch (e) {
          case 'n': out += u'\n'; break;
          case 't': out += u'\t'; break;
          case 'r': out += u'\r'; break;
          case 'f': out += u'\f'; break;
          case 'b': out += u'\b'; break;
          case 'u': {
            unsigned v;
            if (!Hex4(v)) return false;
            out += char16_t(v);  // surrogates arrive as two escapes
            break;
          }
          default: out += char16_t(e);
        }
        continue;
      }
      // UTF-8 to a code point.
      unsigned cp = c, extra = 0;
      // The lead byte's size tells how many continuation bytes follow, each adding six bits: E2 82
      // AC starts as 2, becomes 0x82 and ends as 0x20AC.
      if (c >= 0xF0) cp = c & 7, extra = 3;
      else if (c >= 0xE0) cp = c & 15, extra = 2;
      else if (c >= 0xC0) cp = c & 31, extra = 1;
      ++i;
      for (; extra && i < s.size(); --extra) cp = cp << 6 | ((unsigned char)s[i++] & 63);
      PutUtf16(out, cp);
    }
    if (i >= s.size()) return false;
    ++i;
    return true;
  }

public:
  bool Value(SUITE_JSON& v) {
    Space();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '"') {
      v.kind = SUITE_JSON::String;
      return Text(v.text);
    }
    if (c == '[' || c == '{') {
      bool object = c == '{';
      v.kind = object ? SUITE_JSON::Object : SUITE_JSON::Array;
      ++i;
      Space();
      // An empty container must end here, because the loop demands an element first; for the same
      // reason a comma before the closing bracket fails.
      if (i < s.size() && s[i] == (object ? '}' : ']')) return ++i, true;
      for (;;) {
        if (object) {
          Space();
          std::u16string key;
          if (i >= s.size() || s[i] != '"' || !Text(key)) return false;
          Space();
          if (i >= s.size() || s[i++] != ':') return false;
          v.members.emplace_back(key, SUITE_JSON());
          // The nested call grows the new member's own vectors, not this one, so the reference to
          // the last member stays valid.
          if (!Value(v.members.back().second)) return false;
        } else {
          v.items.emplace_back();
          if (!Value(v.items.back())) return false;
        }
        Space();
        if (i >= s.size()) return false;
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i] == (object ? '}' : ']')) return ++i, true;
        return false;
      }
    }
    if (Literal("null")) return v.kind = SUITE_JSON::Null, true;
    if (Literal("true")) return v.kind = SUITE_JSON::Bool, v.flag = true, true;
    if (Literal("false")) return v.kind = SUITE_JSON::Bool, v.flag = false, true;
    char* end;
    v.number = strtod(s.c_str() + i, &end);
    // No characters consumed means that the text is no number either, hence no JSON value.
    if (end == s.c_str() + i) return false;
    i = size_t(end - s.c_str());
    v.kind = SUITE_JSON::Number;
    return true;
  }
};
