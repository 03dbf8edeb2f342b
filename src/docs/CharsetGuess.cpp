// Guessing a source's character set from its first bytes: an XML declaration
// with a double-quoted encoding, else the first META element whose text names
// a charset (UTF-16 named there reads as UTF-8). Only the first 1024 bytes,
// and never past the data, are read.
#include <cstring>
#include <string>

#include "docs/Page.h"

namespace {

bool IsWordUnit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c > 127;
}

char Lower(unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of word (in lower case) in text from start, letters compared
// without case; with whole, only where neither neighbour is a word unit. -1
// when absent. Candidates are found by the first letter in either case with
// memchr: every page's head is searched, mostly without a match.
long FindWord(const std::string& text, const char* word, long start, bool whole) {
  const long n = long(std::char_traits<char>::length(word));
  const long size = long(text.size());
  if (n == 0 || start < 0) return -1;
  const char* s = text.data();
  const char lower = word[0], upper = lower >= 'a' && lower <= 'z' ? char(lower - 32) : lower;
  auto next = [&](char c, long from) {
    const void* p = from < size ? memchr(s + from, c, size_t(size - from)) : nullptr;
    return p ? long(static_cast<const char*>(p) - s) : size;
  };
  long lo = next(lower, start), up = upper == lower ? size : next(upper, start);
  for (;;) {
    const long i = lo < up ? lo : up;
    if (i + n > size) return -1;
    long k = 1;
    while (k < n && Lower((unsigned char)s[i + k]) == word[k]) ++k;
    if (k == n && !(whole && ((i > 0 && IsWordUnit((unsigned char)s[i - 1])) ||
                              (i + n < size && IsWordUnit((unsigned char)s[i + n])))))
      return i;
    if (i == lo) lo = next(lower, i + 1);
    else up = next(upper, i + 1);
  }
}

// Whether text opens with word, letters compared without case.
bool OpensWith(const std::string& text, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  if (text.size() < n) return false;
  for (size_t k = 0; k < n; ++k)
    if (Lower((unsigned char)text[k]) != word[k]) return false;
  return true;
}

unsigned FromDeclaration(const std::string& head) {
  if (!OpensWith(head, "<?xml")) return 0;
  size_t end = head.find('>', 5);
  if (end == std::string::npos) return 0;
  long at = FindWord(head, "encoding", 5, false);
  if (at < 0 || size_t(at) >= end) return 0;
  size_t open = head.find('"', size_t(at) + 8);
  if (open == std::string::npos || open >= end) return 0;
  size_t close = head.find('"', open + 1);
  if (close == std::string::npos || close >= end) return 0;
  return UNCD::FindCharset(head.substr(open + 1, close - open - 1).c_str());
}

void Trim(std::string& s, char unit, bool space) {
  auto drop = [&](char c) { return space ? IsSpace((unsigned char)c) : c == unit; };
  size_t a = 0, b = s.size();
  while (a < b && drop(s[a])) ++a;
  while (b > a && drop(s[b - 1])) --b;
  s = s.substr(a, b - a);
}

unsigned FromMeta(const std::string& head) {
  long from = 0;
  for (;;) {
    long at = FindWord(head, "meta", from, true);
    if (at < 0) return 0;
    size_t close = head.find('>', size_t(at));
    if (close == std::string::npos) return 0;
    // The tag's text, white space runs as one space, in lower case.
    std::string tag;
    for (size_t i = size_t(at); i < close; ++i) {
      unsigned char c = (unsigned char)head[i];
      if (IsSpace(c)) {
        if (tag.empty() || tag.back() != ' ') tag += ' ';
      } else {
        tag += Lower(c);
      }
    }
    from = long(close) + 1;
    long name = FindWord(tag, "charset", 0, true);
    if (name < 0) continue;
    size_t equals = tag.find('=', size_t(name) + 7);
    if (equals == std::string::npos) continue;
    size_t stop = tag.find_first_of(std::string(" /\0", 3), equals + 1);
    std::string value = tag.substr(equals + 1, stop == std::string::npos ? std::string::npos : stop - equals - 1);
    if (value.empty()) continue;
    Trim(value, 0, true);
    Trim(value, '"', false);
    Trim(value, '\'', false);
    if (value.empty()) continue;
    // A META read as ASCII bytes cannot stand in UTF-16 text: such a
    // document is read as UTF-8.
    if (value.rfind("utf-16", 0) == 0) return UNCD::FindCharset("utf-8");
    if (unsigned id = UNCD::FindCharset(value.c_str())) return id;
  }
}

}  // namespace

unsigned PAGE::PredetectCharset(const unsigned char* bytes, int length) {
  if (!bytes) return 0;
  long n = 0;
  if (length < 0) {
    while (n < CharsetWindow && bytes[n]) ++n;
  } else {
    n = length < long(CharsetWindow) ? long(length) : long(CharsetWindow);
  }
  std::string head(reinterpret_cast<const char*>(bytes), size_t(n));
  if (unsigned id = FromDeclaration(head)) return id;
  return FromMeta(head);
}
