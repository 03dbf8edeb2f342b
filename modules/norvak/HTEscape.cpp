/*
 * Escapes and unescapes address parts: HTEscape looks each byte up in a table of classes built at
 * compile time, and HTUnEscape turns "%" sequences back in place.
 */
#include "HTEscape.h"

#include <cstdlib>
#include <cstring>

#include "HTTrace.h"

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// The classes of every byte; bytes below 32 and from 128 up have none.
struct CLASSES {
  // One bit per HTURIEncoding class: 15 passes under any of the four, 14 needs more than strict,
  // 12 (8 + 4) passes for path or colon, 8 for colon alone.
  unsigned char of[256] = {};
  constexpr CLASSES() {
    for (int c = '0'; c <= '9'; c++) of[c] = 15;
    for (int c = 'A'; c <= 'Z'; c++) of[c] = of[c + 32] = 15;
    for (const char* c = "*-.@_"; *c; c++) of[(unsigned char)*c] = 15;
    of[unsigned('+')] = 14;
    of[unsigned('/')] = 12;
    of[unsigned(':')] = 8;
  }
};
constexpr CLASSES kClasses;
}  // namespace

// Counts first, then fills: an escaped byte grows from one to three. "a b" needs 3 + 2 + 1 = 6
// bytes for "a%20b". The caller frees the result.
char* HTEscape(const char* text, int mask) {
  if (!text) return nullptr;
  size_t n = 0, escaped = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, n++)
    if (!(kClasses.of[*p] & mask)) escaped++;
  char* result = static_cast<char*>(malloc(n + 2 * escaped + 1));
  if (!result) return nullptr;
  char* q = result;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (kClasses.of[*p] & mask) {
      *q++ = char(*p);
    } else {
      *q++ = '%';
      *q++ = kHex[*p >> 4];
      *q++ = kHex[*p & 15];
    }
  }
  *q = '\0';
  return result;
}

char HTAsciiHexToChar(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= '0' && b <= '9') return char(b - '0');
  if (b >= 'A' && b <= 'F') return char(b - 'A' + 10);
  return char((b - 87) & 0xFF);
}

// A "%" at the very end is kept as it stands; a "%" with one character after
// it decodes that character alone as the high digit.
char* HTUnEscape(char* text) {
  if (!text) {
    HTTRACE(SHOW_URI_TRACE, "HTUnEscape.. nothing to unescape\n");
    return nullptr;
  }
  // Decoding never lengthens the text, so q cannot overtake p.
  char* p = text;
  char* q = text;
  while (*p) {
    if (*p == '%' && p[1]) {
      unsigned value = static_cast<unsigned char>(HTAsciiHexToChar(p[1])) * 16u;
      if (p[2]) {
        value += static_cast<unsigned char>(HTAsciiHexToChar(p[2]));
        p += 3;
      } else {
        p += 2;
      }
      *q++ = char(value & 0xFF);
    } else {
      *q++ = *p++;
    }
  }
  *q = '\0';
  return text;
}
