// JSON for the tests that read a suite's data files, over 8- or 16-bit text:
// a string's escapes resolved (a \u escape is one UTF-16 unit, so a lone
// surrogate stays as written; in 8-bit text it is written as UTF-8),
// numbers as doubles, a record's members in their order.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

template <class CHAR>
struct JSON_VALUE {
  using STRING = std::basic_string<CHAR>;
  enum Kind { Null, Bool, Number, String, List, Record } kind = Null;
  bool flag = false;  // a Bool's value
  double number = 0;  // a Number's value
  STRING text;        // a String's value
  std::vector<JSON_VALUE> items;
  std::vector<std::pair<STRING, JSON_VALUE>> members;

  // The record's member of that name, or null.
  const JSON_VALUE* Get(const CHAR* name) const {
    for (const auto& [k, v] : members)
      if (k == name) return &v;
    return nullptr;
  }
};

template <class CHAR>
class JSON_READER {
public:
  explicit JSON_READER(const std::basic_string<CHAR>& text) : s(text) {}

  // The next value; false where the text is not JSON or nests too deep.
  bool Value(JSON_VALUE<CHAR>& v, int depth = 0) {
    Space();
    if (at >= s.size() || depth > 64) return false;
    CHAR c = s[at];
    if (c == '"') {
      v.kind = JSON_VALUE<CHAR>::String;
      return Text(v.text);
    }
    if (c == '[' || c == '{') return Container(v, depth);
    size_t start = at;
    while (at < s.size() && Word(s[at])) at++;
    std::string word(s.begin() + long(start), s.begin() + long(at));
    if (word == "null") {
      v.kind = JSON_VALUE<CHAR>::Null;
      return true;
    }
    if (word == "true" || word == "false") {
      v.kind = JSON_VALUE<CHAR>::Bool;
      v.flag = word == "true";
      return true;
    }
    char* end = nullptr;
    v.kind = JSON_VALUE<CHAR>::Number;
    v.number = std::strtod(word.c_str(), &end);
    return !word.empty() && *end == 0;
  }

private:
  static bool Word(CHAR c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
           c == '.';
  }
  void Space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) at++;
  }
  bool Text(std::basic_string<CHAR>& out) {
    if (at >= s.size() || s[at] != '"') return false;
    for (at++; at < s.size() && s[at] != '"'; at++) {
      if (s[at] != '\\' || at + 1 >= s.size()) {
        out += s[at];
        continue;
      }
      CHAR e = s[++at];
      switch (e) {
        case 'n': out += CHAR('\n'); break;
        case 't': out += CHAR('\t'); break;
        case 'r': out += CHAR('\r'); break;
        case 'b': out += CHAR('\b'); break;
        case 'f': out += CHAR('\f'); break;
        case 'u': {
          if (at + 4 >= s.size()) return false;
          std::string hex(s.begin() + long(at) + 1, s.begin() + long(at) + 5);
          Append(out, unsigned(std::strtoul(hex.c_str(), nullptr, 16)));
          at += 4;
          break;
        }
        default: out += e;
      }
    }
    if (at >= s.size()) return false;
    at++;
    return true;
  }
  static void Append(std::u16string& out, unsigned unit) { out += char16_t(unit); }
  static void Append(std::string& out, unsigned unit) {
    if (unit < 0x80) {
      out += char(unit);
    } else if (unit < 0x800) {
      out += char(0xC0 | unit >> 6), out += char(0x80 | (unit & 0x3F));
    } else {
      out += char(0xE0 | unit >> 12), out += char(0x80 | (unit >> 6 & 0x3F)), out += char(0x80 | (unit & 0x3F));
    }
  }
  bool Container(JSON_VALUE<CHAR>& v, int depth) {
    const bool list = s[at] == '[';
    v.kind = list ? JSON_VALUE<CHAR>::List : JSON_VALUE<CHAR>::Record;
    const CHAR end = list ? ']' : '}';
    at++;
    for (;;) {
      Space();
      if (at >= s.size()) return false;
      if (s[at] == end) return ++at, true;
      if (s[at] == ',') {
        at++;
        continue;
      }
      if (list) {
        v.items.emplace_back();
        if (!Value(v.items.back(), depth + 1)) return false;
        continue;
      }
      std::basic_string<CHAR> name;
      if (!Text(name)) return false;
      Space();
      if (at >= s.size() || s[at++] != ':') return false;
      v.members.emplace_back(std::move(name), JSON_VALUE<CHAR>());
      if (!Value(v.members.back().second, depth + 1)) return false;
    }
  }

  const std::basic_string<CHAR>& s;
  size_t at = 0;
};

// The value the whole text holds; false where it is not JSON.
template <class CHAR>
bool ReadJson(const std::basic_string<CHAR>& text, JSON_VALUE<CHAR>& out) {
  JSON_READER<CHAR> reader(text);
  return reader.Value(out);
}
