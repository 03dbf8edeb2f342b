/*
 * Turns colour text into one packed 0xAARRGGBB number and looks up colour names. ParseColorText
 * picks a parser by kind; the rgb and hsl parsers walk the text with one index, which the small
 * reading helpers move forward by reference, and both end in ReadAlpha. A parser returns 1 after
 * writing argb, or 0 with argb untouched. No state is kept between calls.
 */
#include "style/ColorValue.h"

#include <cmath>

#include "imaging/Pixmap.h"
#include "style/StyleValue.h"

namespace {

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds capitals onto small letters: 'B' (0x42) becomes 'b' (0x62) and gives
  // 11.
  unsigned l = c | 0x20;
  return l >= 'a' && l <= 'f' ? int(l - 'a' + 10) : -1;
}

// A character that goes on a hash's name: letters, digits, '-', '_', an
// escape and everything past ASCII.
bool NameCharacter(char16_t c) {
  unsigned l = c | 0x20;
  return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '\\' || c >= 0x80;
}

// The hash's whole name must be the digits: "#fffg" is one name, no colour.
int ParseHex(const char16_t* s, long n, uint32_t& argb) {
  if (n < 1 || s[0] != '#') return 0;
  int digit[8];
  long k = 0, i = 1;
  for (; i < n; ++i) {
    int h = HexDigit(s[i]);
    if (h < 0) break;
    if (k == 8) return 0;  // nine or more digits
    digit[k++] = h;
  }
  // A space or other character outside names may follow the digits, and the text from there on is
  // ignored.
  if (i < n && NameCharacter(s[i])) return 0;
  unsigned a = 255, r, g, b;
  switch (k) {
    case 3:
    case 4:
      // Times 17 doubles a single digit: a is 10, and 10 * 17 = 170 = 0xAA.
      r = digit[0] * 17, g = digit[1] * 17, b = digit[2] * 17;
      if (k == 4) a = digit[3] * 17;
      break;
    case 6:
    case 8:
      r = digit[0] * 16 + digit[1], g = digit[2] * 16 + digit[3], b = digit[4] * 16 + digit[5];
      if (k == 8) a = digit[6] * 16 + digit[7];
      break;
    default: return 0;
  }
  argb = a << 24 | r << 16 | g << 8 | b;
  return 1;
}

void SkipSpaces(const char16_t* s, long n, long& i) {
  while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
}

// Spaces, then one optional comma, after a component.
void SkipSeparator(const char16_t* s, long n, long& i) {
  SkipSpaces(s, n, i);
  if (i < n && s[i] == ',') ++i;
}

// The alpha after the colour components; whole: nothing but spaces left.
int ReadAlpha(const char16_t* s, long n, long& i, bool slash, bool fourth, unsigned& alpha) {
  SkipSpaces(s, n, i);
  // The slash form belongs to rgb() and hsl(), whose callers pass slash as the opposite of fourth.
  if (slash && i < n && s[i] == '/') {
    ++i;
    SkipSpaces(s, n, i);
  }
  if (i >= n) {
    alpha = fourth ? 0 : 255;  // rgba() without its alpha is transparent
    return 1;
  }
  double x;
  if (!ReadDecimalNumber(s, n, i, x)) return 0;
  double a;
  // Small numbers are fractions of 1, so 0.5 gives 127.5, and the added half rounds it to 128; 50%
  // arrives at the same byte.
  if (x < 1.02)
    a = x * 255;
  else if (i < n && s[i] == '%')
    a = x * 255 / 100;
  else
    a = x;
  a += 0.5;
  alpha = a <= 0 ? 0 : a >= 255 ? 255 : unsigned(a);
  return 1;
}

int ParseRgb(const char16_t* s, long n, bool fourth, uint32_t& argb) {
  unsigned channel[3];
  long i = 0;
  for (unsigned& c : channel) {
    SkipSpaces(s, n, i);
    // A signed number is clamped: below 0 gives 0.
    bool negative = i < n && s[i] == '-';
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || s[i] < '0' || s[i] > '9') return 0;
    // Digits stop counting once v reaches 100000, so v stays below 1000000 and v * 255 still fits
    // in 32 bits.
    unsigned v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (v < 100000) v = v * 10 + (s[i] - '0');
    if (i < n && s[i] == '%') {
      v = v * 255 / 100;
      ++i;
    }
    c = negative ? 0 : v > 255 ? 255 : v;
    SkipSeparator(s, n, i);
  }
  unsigned alpha;
  if (!ReadAlpha(s, n, i, !fourth, fourth, alpha)) return 0;
  argb = alpha << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
  return 1;
}

// One hsl() component: sign, digits, fraction; "%" makes it a fraction of 1.
double ReadHslComponent(const char16_t* s, long n, long& i) {
  // A missing component is no error here: with no digits the result is 0.
  SkipSpaces(s, n, i);
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  double v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < 1e9) v = v * 10 + (s[i] - '0');
  if (i < n && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  if (i < n && s[i] == '%') {
    v /= 100;
    ++i;
  }
  SkipSeparator(s, n, i);
  return negative ? -v : v;
}

double Unit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

int ParseHsl(const char16_t* s, long n, bool fourth, uint32_t& argb) {
  long i = 0;
  double hue = ReadHslComponent(s, n, i);
  double saturation = ReadHslComponent(s, n, i);
  double lightness = ReadHslComponent(s, n, i);
  // fmod keeps the sign, so -30 stays -30 and becomes 330 below.
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360;
  TINT tint;
  // FromHls takes lightness before saturation, the reverse of the order in the text. Unit limits
  // both to 0 to 1, so a bare 50 without "%" counts as 1.
  tint.FromHls(hue, Unit(lightness), Unit(saturation));
  unsigned alpha;
  if (!ReadAlpha(s, n, i, !fourth, fourth, alpha)) return 0;
  argb = alpha << 24 | unsigned(tint.red) << 16 | unsigned(tint.green) << 8 | tint.blue;
  return 1;
}

struct COLOR_KEYWORD {
  const char* name;
  uint32_t color;
};

// Names must be in small letters, since the lookup folds the word's case but not the table's.
const COLOR_KEYWORD ColorKeywords[] = {
    {"aqua", 0xFF00FFFF},   {"black", 0xFF000000},   {"blue", 0xFF0000FF},
    {"fuchsia", 0xFFFF00FF}, {"gray", 0xFF808080},   {"green", 0xFF008000},
    {"lime", 0xFF00FF00},   {"maroon", 0xFF800000},  {"navy", 0xFF000080},
    {"olive", 0xFF808000},  {"purple", 0xFF800080},  {"red", 0xFFFF0000},
    {"silver", 0xFFC0C0C0}, {"teal", 0xFF008080},    {"white", 0xFFFFFFFF},
    {"yellow", 0xFFFFFF00}, {"transparent", CSS_COLOR_TRANSPARENT},
    {"currentcolor", CSS_COLOR_CURRENT},
};

}  // namespace

int ParseColorText(const char16_t* text, long count, unsigned kind, uint32_t& argb) {
  switch (kind) {
    case CSS_COLOR_KIND_HEX: return ParseHex(text, count, argb);
    case CSS_COLOR_KIND_RGB: return ParseRgb(text, count, false, argb);
    case CSS_COLOR_KIND_RGBA: return ParseRgb(text, count, true, argb);
    case CSS_COLOR_KIND_HSL: return ParseHsl(text, count, false, argb);
    case CSS_COLOR_KIND_HSLA: return ParseHsl(text, count, true, argb);
    default: return 0;
  }
}

int FindColorKeyword(const char16_t* word, long count, uint32_t& color) {
  for (const COLOR_KEYWORD& k : ColorKeywords) {
    long i = 0;
    for (; i < count && k.name[i] && (word[i] | 0x20) == k.name[i]; ++i) {
    }
    // Both must end together: neither "re" nor "redd" matches "red", and an empty word matches
    // nothing.
    if (i == count && !k.name[i]) {
      color = k.color;
      return 1;
    }
  }
  return 0;
}
