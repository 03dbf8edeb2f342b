// The parser's readers of attribute values: character references, lengths,
// colours, coordinate lists, font faces and script macros.
#include "html/HtmlParser.h"
#include "html/StyleRegistry.h"

namespace {

constexpr unsigned Replacement = 0xFFFD;
constexpr unsigned long DigitCap = 0x110000;  // any larger value is out of range alike

bool IsAlnum(unsigned c) { return c < 128 && (IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')); }

// A character reference's code point made safe for zero-terminated UTF-16 text.
unsigned long SafeCode(unsigned long v) {
  if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return Replacement;
  return v;
}

}  // namespace

// Decodes in place with a read index r and a write index w. A reference is at least as long as the
// units it yields, so w never passes r.
int HTML_PRSR::Unescape(TEXT<char16_t>& text, long start) {
  if (start < 0 || start >= text.count) return 0;
  char16_t* d = text.data;
  long n = text.count, r = start;
  // Nothing moves before the first ampersand; most texts hold none.
  while (r < n && d[r] != '&') ++r;
  long w = r;
  int decoded = 0;
  while (r < n) {
    if (d[r] != '&') {
      d[w++] = d[r++];
      continue;
    }
    long p = r + 1;
    unsigned long code = 0;
    long end = -1;  // index after the reference, when there is one
    if (p < n && d[p] == '#') {
      ++p;
      bool hex = p < n && (d[p] == 'x' || d[p] == 'X');
      if (hex) ++p;
      long digits = p;
      while (p < n && (hex ? IsHexDigit(d[p]) : IsDigit(d[p]))) {
        code = code * (hex ? 16 : 10) + unsigned(HexToBin(d[p]));
        // Clamping at each digit keeps a long run from overflowing; SafeCode then turns the capped
        // value into U+FFFD.
        if (code > DigitCap) code = DigitCap;
        ++p;
      }
      if (p > digits) {
        if (p < n && d[p] == ';') ++p;
        end = p;
        code = SafeCode(code);
      }
    } else {
      while (p < n && IsAlnum(d[p])) ++p;
      // A name counts only before a semicolon, a blank or the end of the text, so "&copy=1" stays
      // as written.
      if (p > r + 1 && (p == n || d[p] == ';' || IsBlank(d[p]))) {
        TEXT<char16_t> name(d + r + 1, p - r - 1);
        code = HTML_RGST::DecodeSymbol(name.data);
        if (code) end = p < n && d[p] == ';' ? p + 1 : p;
      }
    }
    if (end < 0) {
      d[w++] = d[r++];
      continue;
    }
    // U+1F600 leaves 0xF600 after the subtraction and is written as 0xD83D, 0xDE00.
    if (code > 0xFFFF) {
      code -= 0x10000;
      d[w++] = char16_t(0xD800 + (code >> 10));
      d[w++] = char16_t(0xDC00 + (code & 0x3FF));
    } else {
      d[w++] = char16_t(code);
    }
    // Decoded output is not scanned again: "&#38;lt;" ends as "&lt;".
    r = end;
    decoded = 1;
  }
  text.Cut(w);
  return decoded;
}

// Packs the unit into the top byte and the value into the low 24 bits, negatives in two's
// complement: "-5" stores 0xFFFFFB. Percentages are kept in hundredths, so "50%" stores 5000.
// Other text after the number is ignored: "12px" reads as 12 pixels.
unsigned HTML_PRSR::Quantify(const char16_t* text) {
  if (!text) return 0;
  long i = 0;
  bool negative = text[i] == '-';
  if (negative) ++i;
  long digits = i;
  unsigned long value = 0;
  while (IsDigit(text[i])) {
    value = value * 10 + unsigned(text[i] - '0');
    if (value > 0xFFFFFF) value = 0xFFFFFF;
    ++i;
  }
  bool some = i > digits;
  unsigned unit = HTML_UNIT_PIXELS;
  if (text[i] == '%' && some) {
    value *= 100;
    unit = HTML_UNIT_PERCENT;
  } else if (text[i] == '*') {
    if (!some) value = 1;
    unit = HTML_UNIT_RELATIVE;
  } else if (!some) {
    return 0;
  }
  long v = negative ? -long(value) : long(value);
  return (unsigned(v) & 0xFFFFFF) | unit << 24;
}

// A leading sign makes the number relative to base; without one it replaces base. The sum is taken
// on the whole packed word, unit byte included.
unsigned HTML_PRSR::Leverage(const char16_t* text, unsigned base) {
  if (!text) return 0;
  if (text[0] == '+') return base + Quantify(text + 1);
  if (text[0] == '-') return base - Quantify(text + 1);
  return Quantify(text);
}

// Six hex digits win over a name, with or without '#': "#ff8000" gives 0xFFFF8000. The opaque bits
// keep black apart from 0, which means no colour.
unsigned HTML_PRSR::Colorize(const char16_t* text) {
  if (!text) return 0;
  const char16_t* p = text[0] == '#' ? text + 1 : text;
  int n = 0;
  while (n < 6 && IsHexDigit(p[n])) ++n;
  if (n == 6) return CSS_COLOR_OPAQUE | unsigned(HexToBin(p, 6));
  unsigned c = text[0];
  if (c < 128 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return STYL_RGST::FindColor(text);
  return 0;
}

// Runs of commas and spaces count as one separator, so "10,,20" adds two items. An item that is no
// number still adds a 0, which keeps later items in position.
void HTML_PRSR::Coordinate(const char16_t* text, LIST<int>& list, unsigned mark) {
  if (!text) return;
  TEXT<char16_t> item;
  for (long i = 0; text[i];) {
    while (text[i] == ' ' || text[i] == ',') ++i;
    if (!text[i]) break;
    long from = i;
    while (text[i] && text[i] != ',') ++i;
    item.Load(text + from, i - from);
    item.Trim();
    int word = int(Quantify(item.data));
    LIST<int>::ITER it = list.AppendItem(&word);
    it.SetRemarks(mark);
  }
}

int HTML_PRSR::PullFace(const char16_t* text, TEXT<char16_t>& out) {
  out.Clear();
  if (!text) return 0;
  long end = 0;
  while (text[end] && text[end] != ',') ++end;
  out.Load(text, end);
  out.FullTrim();
  return out.IsValid() ? 1 : 0;
}

// start and length cover the delimiters too, while out gets only the inside: "x&{y};z" gives "y",
// start 1, length 5. All three stay untouched when 0 is returned.
int HTML_PRSR::FindMacro(const TEXT<char16_t>& text, TEXT<char16_t>& out, long& start, long& length) {
  long open = text.Find(u"&{");
  if (open < 0) return 0;
  long close = text.Find(u"};", open + 2);
  if (close < 0) return 0;
  out.Load(text.data + open + 2, close - open - 2);
  start = open;
  length = close + 2 - open;
  return 1;
}
