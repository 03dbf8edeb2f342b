/*
 * Compares, searches and builds C strings, folding only A to Z when case is ignored, so the locale
 * has no effect. Searches and matches return pointers into the caller's text, which must not be
 * freed; the copying and appending functions replace a heap text through its pointer, which must
 * be null or come from malloc.
 */
#include "HTString.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

int strcasecomp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (; *p && *q; p++, q++) {
    int diff = HT_lower(*p) - HT_lower(*q);
    if (diff) return diff;
  }
  // When one text is a prefix of the other, the longer sorts after: "ab" against "abc" gives -1.
  if (*p) return 1;
  if (*q) return -1;
  return 0;
}

int strncasecomp(const char* a, const char* b, int n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (; n > 0; p++, q++, n--) {
    // Both texts ending together gives 0, so a count beyond their length never reads past a
    // terminator.
    if (!*p || !*q) return *p - *q;
    int diff = HT_lower(*p) - HT_lower(*q);
    if (diff) return diff;
  }
  return 0;
}

char* HTStrCaseStr(char* text, const char* part) {
  if (!part || !*part) return text;
  if (!text) return nullptr;
  size_t n = strlen(part);
  for (char* p = text; *p; p++)
    if (!strncasecomp(p, part, int(n))) return p;
  return nullptr;
}

namespace {
// The last strlen(a) characters of b, or all of b when it is not longer.
const char* Tail(const char* a, const char* b) {
  // With a = "html" and b = "index.html" the lengths are 4 and 10, so the comparison starts at b +
  // 6.
  size_t la = strlen(a), lb = strlen(b);
  return lb > la ? b + (lb - la) : b;
}

template <bool Fold>
char* Match(const char* tmpl, const char* name) {
  if (!tmpl || !name) return nullptr;
  auto same = [](unsigned char x, unsigned char y) { return Fold ? HT_lower(x) == HT_lower(y) : x == y; };
  while (*tmpl && *name && same(*tmpl, *name)) tmpl++, name++;
  if (*tmpl == '*' || (!*tmpl && !*name)) return const_cast<char*>(name);
  return nullptr;
}

char* Concat(char** dest, bool append, va_list args) {
  size_t total = 0;
  va_list count;
  // The list is walked twice, to measure and then to copy, and a va_list cannot be rewound.
  va_copy(count, args);
  while (const char* t = va_arg(count, const char*)) total += strlen(t);
  va_end(count);
  if (!total) {
    if (!append) HT_FREE(*dest);
    return *dest;
  }
  size_t old = append && *dest ? strlen(*dest) : 0;
  char* text = static_cast<char*>(malloc(old + total + 1));
  if (!text) {
    if (!append) HT_FREE(*dest);
    return *dest;
  }
  if (old) memcpy(text, *dest, old);
  size_t at = old;
  while (const char* t = va_arg(args, const char*)) {
    size_t n = strlen(t);
    memcpy(text + at, t, n);
    at += n;
  }
  text[at] = '\0';
  // The old text goes only after the copying, so the arguments may point into it.
  free(*dest);
  *dest = text;
  return text;
}
}  // namespace

int tailcomp(const char* a, const char* b) { return strcmp(a, Tail(a, b)); }
int tailcasecomp(const char* a, const char* b) { return strcasecomp(a, Tail(a, b)); }

char* HTStrMatch(const char* tmpl, const char* name) { return Match<false>(tmpl, name); }
char* HTStrCaseMatch(const char* tmpl, const char* name) { return Match<true>(tmpl, name); }

// Trailing space is cut in place but leading space is only skipped, so the caller must keep the
// original pointer for freeing.
char* HTStrip(char* text) {
  if (!text) return nullptr;
  char* end = text + strlen(text);
  while (end > text && HT_isSpace(end[-1])) *--end = '\0';
  while (HT_isSpace(*text)) text++;
  return text;
}

// The source may be the destination's own text: it is copied before the
// old text goes.
char* HTSACopy(char** dest, const char* source) {
  if (!dest) return nullptr;
  char* copy = source ? strdup(source) : nullptr;
  HT_FREE(*dest);
  *dest = copy;
  return *dest;
}

char* HTSACat(char** dest, const char* source) {
  if (!dest) return nullptr;
  if (!source || !*source) return *dest;
  if (!*dest) return HTSACopy(dest, source);
  size_t old = strlen(*dest), n = strlen(source);
  // A source inside the destination moves with it.
  size_t inside = source >= *dest && source <= *dest + old ? size_t(source - *dest) + 1 : 0;
  char* text = static_cast<char*>(realloc(*dest, old + n + 1));
  if (!text) return *dest;
  // With "abc" and a source at offset 1, "bc" and its terminator go to index 3, giving "abcbc".
  // The ranges overlap at the old terminator, hence memmove.
  memmove(text + old, inside ? text + inside - 1 : source, n + 1);
  *dest = text;
  return text;
}

char* StrAllocMCopy(char** dest, ...) {
  if (!dest) return nullptr;
  va_list args;
  va_start(args, dest);
  char* result = Concat(dest, false, args);
  va_end(args);
  return result;
}

char* StrAllocMCat(char** dest, ...) {
  if (!dest) return nullptr;
  va_list args;
  va_start(args, dest);
  char* result = Concat(dest, true, args);
  va_end(args);
  return result;
}

void HT_FREE(char*& text) {
  free(text);
  text = nullptr;
}
