// Media query lists: what the device decides is decided while parsing; the
// viewport's width and aspect ratio become filters tested at styling time,
// with thresholds telling the composer which resizes change an answer.
#include <cstdlib>
#include <cstring>

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Case-blind: does text (length n) begin with word?
bool Begins(const char16_t* text, long n, const char* word) {
  long k = long(strlen(word));
  // Checking the length first keeps the loop within n, so callers can pass a slice that has no
  // terminator.
  if (n < k) return false;
  for (long i = 0; i < k; ++i)
    if ((text[i] | 0x20) != (word[i] | 0x20) && !(word[i] == '-' && text[i] == '-')) return false;
  return true;
}

// Case-blind equality: the lengths must agree as well as the letters.
bool Same(const char16_t* text, long n, const char* word) {
  return long(strlen(word)) == n && Begins(text, n, word);
}

bool Ends(const char16_t* text, long n, const char* word) {
  long k = long(strlen(word));
  return n >= k && Begins(text + n - k, k, word);
}

// Returns the index of the first case-blind match at or after from, or -1 if there is none.
long Find(const char16_t* text, long n, const char* word, long from) {
  long k = long(strlen(word));
  for (long i = from; i + k <= n; ++i)
    if (Begins(text + i, n - i, word)) return i;
  return -1;
}

// Fits a value into a 16-bit filter field: -5 becomes 0 and 70000 becomes 65535. In a filter a
// minimum of 0 and a maximum of 0xFFFF mean that there is no limit.
uint16_t Clamp16(long v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// Limits turned round for "not": a minimum becomes a maximum, else a maximum
// a minimum.
void TurnRound(RULE::FLTR& f) {
  // For "(not (min-width: 600px))" the minimum of 600 moves to the maximum and the minimum returns
  // to 0. The ratio below is turned independently of the width.
  if (f.minimumWidth) {
    f.maximumWidth = f.minimumWidth;
    f.minimumWidth = 0;
  } else if (f.maximumWidth != 0xFFFF) {
    f.minimumWidth = f.maximumWidth;
    f.maximumWidth = 0xFFFF;
  }
  if (f.minimumRatio) {
    f.maximumRatio = f.minimumRatio;
    f.minimumRatio = 0;
  } else if (f.maximumRatio != 0xFFFF) {
    f.minimumRatio = f.maximumRatio;
    f.maximumRatio = 0xFFFF;
  }
}

// Skips to the ")" that closes the group the cursor is in.
void SkipGroup(const char16_t*& c) {
  // The count starts at 0 because the opening bracket is already behind the cursor. Inner pairs
  // cancel out, and the cursor is left on the closing bracket for the caller to step over, or on
  // the terminator if there is none.
  int depth = 0;
  for (; *c; ++c) {
    if (*c == '(') ++depth;
    if (*c == ')' && depth-- == 0) return;
  }
}

}  // namespace

// Stores a query's limits for the devices it names. A query without a media type, such as
// "(min-width: 600px)", has types 0 and applies to both screen and print.
void STYL_MNGR::SetDeviceFilter(unsigned types, const RULE::FLTR& filter) {
  if (!types || types & CSS_MEDIA_SCREEN) builder.screen = filter;
  if (!types || types & CSS_MEDIA_PRINT) builder.print = filter;
}

// Parses a whole list at depth 0 and calls itself for each bracketed group. Limits gather in
// scratch, while the return value says whether the rest holds on this device. A nested call stops
// on its closing bracket, and the caller steps over it.
int STYL_MNGR::ParseEquipment(const char16_t*& c, unsigned depth, RULE::FLTR& scratch) {
  if (depth == 0) {
    // Both devices start out excluded, so a list in which no query holds applies to neither.
    builder.screen.Never();
    builder.print.Never();
    scratch.Reset();
  }
  // A group nested too deeply counts as false, but its text is still skipped so that parsing
  // resumes at the right bracket.
  if (depth > CSS_NESTING_LIMIT) {
    SkipGroup(c);
    return 0;
  }
  unsigned types = 0;
  int result = 0, listHolds = 0;
  bool first = true, expectType = depth == 0, hadGroups = false;
  const char16_t* start = c;
  const char16_t* segment = c;  // text since the query began or the last group closed
  // Detects words left over after the last group or type: in "screen and" the dangling "and" makes
  // the query fail.
  auto segmentIsBlank = [&]() {
    for (const char16_t* p = segment; p < c; ++p)
      if (!IsBlank(*p)) return false;
    return true;
  };
  for (;;) {
    while (IsBlank(*c)) ++c;
    char16_t ch = *c;
    if (!ch || (ch == ')' && depth > 0)) break;
    // A comma ends one query. Its filter is stored if it holds, and then scratch and the flags are
    // reset so that nothing carries over into the next one.
    if (ch == ',' && depth == 0) {
      if (result && segmentIsBlank()) SetDeviceFilter(types, scratch), listHolds = 1;
      scratch.Reset();
      types = 0, result = 0, first = true, expectType = true;
      segment = ++c;
      continue;
    }
    if (ch == '(') {
      // The trimmed text between the last item and this bracket is the operator. In "screen and
      // (min-width: 600px)" it is "and"; a word other than and, or and not makes the result 0.
      const char16_t* word = segment;
      long n = long(c - segment);
      while (n && IsBlank(word[0])) ++word, --n;
      while (n && IsBlank(word[n - 1])) --n;
      ++c;
      int group = ParseEquipment(c, depth + 1, scratch);
      if (*c == ')') ++c;
      if (!n) {
        // A group without an operator is valid only as the first item of a query, so two groups
        // side by side fail.
        result = first ? group : 0;
      } else if (Same(word, n, "and")) {
        result = result && group;
      } else if (Same(word, n, "or")) {
        result = result || group;
      } else if (Same(word, n, "not")) {
        // Must be read before the limits are turned. A group with limits is decided at styling
        // time, so it holds for now with its limits reversed; one without limits is simply
        // negated.
        bool limited = scratch.HasLimit();
        TurnRound(scratch);
        result = limited ? 1 : !group;
      } else {
        result = 0;
      }
      first = false, hadGroups = true, expectType = false;
      segment = c;
      continue;
    }
    if (expectType) {
      // The first word of a query is its media type, compared exactly.
      const char16_t* word = c;
      while (*c > 47 && *c != '(') ++c;
      long n = long(c - word);
      auto is = [&](const char* name) {
        long k = long(strlen(name));
        if (k != n) return false;
        for (long i = 0; i < n; ++i)
          if (word[i] != char16_t(name[i])) return false;
        return true;
      };
      // An empty word means the cursor is on punctuation. It must be stepped over here, or the
      // loop would never advance.
      if (!n) {
        ++c;  // punctuation where a type belongs
        // The word "only" is skipped with expectType still set, so the next word is read as the
        // media type.
        types = CSS_MEDIA_UNKNOWN, result = 0, expectType = false, first = false;
      } else if (!is("only")) {
        if (is("all")) types = CSS_MEDIA_SCREEN | CSS_MEDIA_PRINT | CSS_MEDIA_OTHER_OF_ALL, result = 1;
        else if (is("print")) types = CSS_MEDIA_PRINT, result = 1;
        else if (is("screen")) types = CSS_MEDIA_SCREEN, result = 1;
        else types = CSS_MEDIA_UNKNOWN, result = 0;
        expectType = false, first = false;
      }
      segment = c;
      continue;
    }
    ++c;
  }
  if (depth > 0) {
    if (!*c) return 0;  // the group never closed
    // A group with no inner brackets is a single feature, such as "min-width: 600px".
    if (!hadGroups) {
      TEXT<char16_t> feature(start, long(c - start));
      return ParseMediaCondition(feature, scratch);
    }
    return segmentIsBlank() ? result : 0;
  }
  // The last query has no comma after it, so it is stored here.
  if (result && segmentIsBlank()) SetDeviceFilter(types, scratch), listHolds = 1;
  // A list holds when any of its queries holds.
  return listHolds;
}

// Converts a length to whole pixels, rounded to nearest. Text without a number or with an unknown
// unit gives 0.
unsigned STYL_MNGR::ParseMediaLimit(const char16_t* text) {
  long n = 0;
  while (text[n]) ++n;
  long i = 0;
  double x;
  if (!ReadDecimalNumber(text, n, i, x)) return 0;
  char16_t unit[8];
  long k = 0;
  // At most seven letters are copied, leaving room for the terminator in unit.
  for (; i < n && k < 7 && ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z'); ++i) unit[k++] = text[i];
  unit[k] = 0;
  double dpi = pixelsPerInch;
  switch (k ? STYL_RGST::FindMeasure(unit) : 0) {
    case CSS_MEASURE_PX: break;
    case CSS_MEASURE_EM:
    // An em is a fixed 16 pixels here, whatever font size the page sets, so 40em gives 640.
    case CSS_MEASURE_REM: x *= 16; break;
    case CSS_MEASURE_EX: x *= 8; break;
    case CSS_MEASURE_IN: x *= dpi; break;
    case CSS_MEASURE_CM: x = x * dpi * 1000 / 2540; break;
    case CSS_MEASURE_MM: x = x * dpi * 100 / 2540; break;
    case CSS_MEASURE_PC: x = x * dpi / 6; break;
    case CSS_MEASURE_PT: x = x * dpi / 72; break;
    default: return 0;
  }
  x += 0.5;
  // The range is checked before the cast, because converting an out-of-range double to unsigned is
  // undefined.
  return x <= 0 ? 0 : x >= 0xFFFF ? 0xFFFF : unsigned(x);
}

// Returns a ratio as a fixed-point number in which CSS_RATIO_ONE stands for 1:1. "16/9" gives 16 *
// CSS_RATIO_ONE / 9. Without a denominator of at least 1 the first number is itself the ratio, so
// "1.5" works too.
unsigned STYL_MNGR::ParseMediaRatio(const char16_t* text) {
  long n = 0;
  while (text[n]) ++n;
  long i = 0;
  double x;
  if (!ReadDecimalNumber(text, n, i, x)) return 0;
  while (i < n && IsBlank(text[i])) ++i;
  long d = 0;
  if (i < n && text[i] == '/') {
    for (++i; i < n && IsBlank(text[i]);) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits beyond this bound are read but ignored, which keeps d below ten million and free of
    // overflow.
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
      if (d < 1000000) d = d * 10 + (text[i] - '0');
    if (negative) d = -d;
  }
  if (x < 0) x = 0;
  if (x > 1e6) x = 1e6;
  double r = d >= 1 ? double(long(x + 0.5) * CSS_RATIO_ONE / d) : x * double(CSS_RATIO_ONE) + 0.5;
  return r >= 0xFFFF ? 0xFFFF : unsigned(r);
}

// Evaluates one feature. Width and aspect ratio limits are written to f and reported as holding,
// since they are tested later; device features are answered at once and leave f alone.
int STYL_MNGR::ParseMediaCondition(TEXT<char16_t>& feature, RULE::FLTR& f) {
  char16_t t[128];
  long n = 0;
  for (long i = 0; i < feature.count; ++i) {
    // Removing blanks lets "min-width : 600px" match the fixed spellings below. More than 127
    // other characters make the feature fail, which reserves the last place for the terminator.
    if (IsBlank(feature.data[i])) continue;
    if (n == 127) return 0;
    t[n++] = feature.data[i];
  }
  t[n] = 0;
  if (!n || t[0] == '-') return 0;
  auto after = [&](const char* name) { return t + strlen(name); };
  // Orientation is expressed as a ratio limit: landscape is at least 1:1, portrait at most 1:1.
  if (Same(t, n, "orientation:landscape")) return f.minimumRatio = CSS_RATIO_ONE, 1;
  if (Same(t, n, "orientation:portrait")) return f.maximumRatio = CSS_RATIO_ONE, 1;
  long range = Find(t, n, "<=width<=", 1);
  if (range > 0) {
    // Cuts the text in two. In "400px<=width<=700px" the operator is at index 5, so the first
    // limit is "400px" and the second starts nine characters on, at index 14.
    t[range] = 0;
    f.minimumWidth = Clamp16(ParseMediaLimit(t));
    f.maximumWidth = Clamp16(ParseMediaLimit(t + range + 9));
    return 1;
  }
  if (Begins(t, n, "width>=")) return f.minimumWidth = Clamp16(ParseMediaLimit(after("width>="))), 1;
  if (Begins(t, n, "min-width:")) return f.minimumWidth = Clamp16(ParseMediaLimit(after("min-width:"))), 1;
  if (Begins(t, n, "width<=")) return f.maximumWidth = Clamp16(ParseMediaLimit(after("width<="))), 1;
  if (Begins(t, n, "max-width:")) return f.maximumWidth = Clamp16(ParseMediaLimit(after("max-width:"))), 1;
  if (Begins(t, n, "aspect-ratio:")) {
    long r = long(ParseMediaRatio(after("aspect-ratio:")));
    // An exact ratio becomes a narrow band, so that rounding in the fixed-point value does not
    // prevent a match.
    f.minimumRatio = Clamp16(r - CSS_RATIO_SLACK);
    f.maximumRatio = Clamp16(r + CSS_RATIO_SLACK);
    return 1;
  }
  if (Begins(t, n, "min-aspect-ratio:")) return f.minimumRatio = Clamp16(ParseMediaRatio(after("min-aspect-ratio:"))), 1;
  if (Begins(t, n, "max-aspect-ratio:")) return f.maximumRatio = Clamp16(ParseMediaRatio(after("max-aspect-ratio:"))), 1;
  if (Begins(t, n, "min-device-width:")) return device.screenWidth >= ParseMediaLimit(after("min-device-width:"));
  if (Begins(t, n, "max-device-width:")) return device.screenWidth <= ParseMediaLimit(after("max-device-width:"));
  if (Begins(t, n, "min-device-height:")) return device.screenHeight >= ParseMediaLimit(after("min-device-height:"));
  if (Begins(t, n, "max-device-height:")) return device.screenHeight <= ParseMediaLimit(after("max-device-height:"));
  if (Begins(t, n, "color:")) return device.colorDepth > 0;
  if (Begins(t, n, "min-color:")) return device.colorDepth >= ParseMediaLimit(after("min-color:"));
  if (Begins(t, n, "max-color:")) return device.colorDepth <= ParseMediaLimit(after("max-color:"));
  if (Begins(t, n, "prefers-color-scheme:")) {
    // Any value other than "dark" is treated as asking for a light scheme.
    bool dark = Same(after("prefers-color-scheme:"), n - long(strlen("prefers-color-scheme:")), "dark");
    return dark == device.dark;
  }
  if (Begins(t, n, "prefers-reduced-motion:")) return device.motionOff;
  if (Begins(t, n, "scan:") || Begins(t, n, "resolution:")) return 1;
  if (Same(t, n, "update:fast") || Same(t, n, "pointer:fine") || Same(t, n, "hover:hover") ||
      Same(t, n, "any-pointer:fine") || Same(t, n, "any-hover:hover"))
    return 1;
  if (Begins(t, n, "prefers") && Ends(t, n, "no-preference")) return 1;
  // An unknown feature does not hold.
  return 0;
}

// Records a width or ratio at which an answer changes, with the kind in the high 16 bits and the
// value in the low 16. Values of 0 and 0xFFFF or more are skipped, as they stand for no limit.
void STYL_MNGR::AddThreshold(unsigned value, unsigned kind) {
  if (value == 0 || value >= 0xFFFF) return;
  for (unsigned i = 0; i < thresholdCount; ++i) {
    if (thresholds[i] >> 16 != kind || (thresholds[i] & 0xFFFF) + 1 < value) continue;
    unsigned v = thresholds[i] & 0xFFFF;
    // A stored value one higher is merged by lowering it: with 601 stored, adding 600 leaves a
    // single entry of 600.
    if (v == value || v == value + 1) {
      thresholds[i] = kind << 16 | value;
      return;
    }
    break;
  }
  if (thresholdCount == thresholdSize) {
    unsigned grown = thresholdSize ? thresholdSize * 2 : 8;
    auto* p = static_cast<uint32_t*>(realloc(thresholds, grown * sizeof(uint32_t)));
    // On failure the old array remains valid and in use, and the new threshold is not recorded.
    if (!p) return;
    thresholds = p;
    thresholdSize = grown;
  }
  thresholds[thresholdCount++] = kind << 16 | value;
}

// Tells whether a resize crosses a recorded threshold. The low end is excluded and the high end
// included: for a threshold of 600, going from 599 to 600 counts, while going from 600 to 700 does
// not. Callers must pass the smaller value as the low one, whichever way the size changed.
int STYL_MNGR::CheckThresholds(unsigned lowWidth, unsigned highWidth, unsigned lowRatio,
                               unsigned highRatio) const {
  for (unsigned i = 0; i < thresholdCount; ++i) {
    unsigned kind = thresholds[i] >> 16, t = thresholds[i] & 0xFFFF;
    if (kind == CSS_THRESHOLD_WIDTH && lowWidth < t && t <= highWidth) return 1;
    if (kind == CSS_THRESHOLD_RATIO && lowRatio < t && t <= highRatio) return 1;
  }
  return 0;
}
