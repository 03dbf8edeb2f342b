// Numbers with units to scaled integers. The digits are kept as an integer n
// with d decimals; hostile input (long digit runs, huge exponents) saturates
// instead of looping or overflowing, and every magnitude is clamped before it
// is narrowed.
#include <charconv>
#include <cmath>

#include "html/StyleRegistry.h"
#include "style/StyleValue.h"

namespace {

// Significant digits kept; beyond, integer digits only shift the exponent.
constexpr uint64_t DigitCap = 100000000000000ull;  // 10^14
constexpr long ExponentCap = 100000;

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// n x 10^(target - d), halves away from zero, saturating at the limit + 1.
uint64_t Rescale(unsigned __int128 n, long d, long target) {
  constexpr uint64_t Over = uint64_t(CSS_QUANTITY_LIMIT) + 1;
  if (n == 0) return 0;
  long shift = d - target;
  if (shift > 40) return 0;
  for (; shift > 0; --shift) n = (n + 5) / 10;
  for (; shift < 0 && n <= Over; ++shift) n *= 10;
  return n > Over ? Over : uint64_t(n);
}

}  // namespace

int ParseQuantity(const char16_t* s, long count, bool numbers, unsigned pixelsPerInch,
                  CSS_QNTY& out) {
  long i = 0;
  bool negative = false;
  if (i < count && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= count || !(IsDigit(s[i]) || s[i] == '.')) return 0;

  uint64_t n = 0;
  long d = 0;
  for (; i < count && IsDigit(s[i]); ++i) {
    if (n < DigitCap)
      n = n * 10 + (s[i] - '0');
    else
      --d;  // the digit is dropped: one power of ten is owed
  }
  if (i < count && s[i] == '.') {
    ++i;
    long kept = 0;
    for (; i < count && IsDigit(s[i]); ++i) {
      if (kept < 4 && n < DigitCap) {
        n = n * 10 + (s[i] - '0');
        ++d;
        ++kept;
      }
    }
  }
  // An exponent only when the unit after the e is no letter: 2em is em.
  if (i < count && (s[i] | 0x20) == 'e' && (i + 1 >= count || s[i + 1] <= 63)) {
    ++i;
    bool down = false;
    if (i < count && (s[i] == '+' || s[i] == '-')) down = s[i++] == '-';
    long e = 0;
    for (; i < count && IsDigit(s[i]); ++i)
      if (e < ExponentCap) e = e * 10 + (s[i] - '0');
    d += down ? e : -e;
  }
  // A negative d means powers of ten still owed; settle them now, saturating.
  for (; d < 0; ++d) {
    if (n > DigitCap * 1000) break;
    n *= 10;
  }
  if (d < 0) d = 0;

  unsigned unit = 0;
  bool percent = false;
  if (i < count && IsLetter(s[i])) {
    // Copied out: the text need not end where the unit ends.
    char16_t name[8];
    long k = 0;
    for (; i < count && IsLetter(s[i]); ++i) {
      if (k == 7) return 0;
      name[k++] = s[i];
    }
    name[k] = 0;
    unit = STYL_RGST::FindMeasure(name);
    if (!unit) return 0;
  } else if (i < count && s[i] == '%') {
    percent = true;
    ++i;
  }
  while (i < count && s[i] == ' ') ++i;
  if (i < count) return 0;

  unsigned __int128 m = n;
  unsigned type;
  long target = 2;
  // Absolute units divide: done on hundredths, the pixels they give round to
  // the nearest however few decimals were written (1cm is 38 px, as 1.0cm).
  auto hundredths = [&] {
    for (; d < 2; ++d) m *= 10;
    return m;
  };
  if (percent) {
    type = CSS_TYPE_PERCENT;
  } else {
    switch (unit) {
      case 0:
        if (!numbers) {
          if (n) return 0;
          out = {CSS_TYPE_PIXELS, 0};
          return 1;
        }
        type = d ? CSS_TYPE_NUMBER : CSS_TYPE_INTEGER;
        target = d ? 2 : 0;
        break;
      case CSS_MEASURE_EM: type = CSS_TYPE_EM; break;
      case CSS_MEASURE_EX:
      case CSS_MEASURE_CH: type = CSS_TYPE_EX; break;
      case CSS_MEASURE_LH: type = CSS_TYPE_LH; break;
      case CSS_MEASURE_REM: type = CSS_TYPE_REM; break;
      case CSS_MEASURE_RLH: type = CSS_TYPE_RLH; break;
      case CSS_MEASURE_VW: type = CSS_TYPE_VW; break;
      case CSS_MEASURE_VH: type = CSS_TYPE_VH; break;
      case CSS_MEASURE_FR: type = CSS_TYPE_FR; break;
      case CSS_MEASURE_DEG: type = CSS_TYPE_ANGLE; break;
      case CSS_MEASURE_GRAD:
        type = CSS_TYPE_ANGLE;
        m = m * 360 / 400;
        break;
      case CSS_MEASURE_TURN:
        type = CSS_TYPE_ANGLE;
        m *= 360;
        break;
      case CSS_MEASURE_RAD: {
        type = CSS_TYPE_ANGLE;
        // Truncated at the written precision: 1rad is 57, 1.0000rad 57.2957.
        double degrees = double(n) * 180.0 / 3.1415926535898;
        m = degrees >= 1e30 ? (unsigned __int128)1e30 : (unsigned __int128)degrees;
        break;
      }
      case CSS_MEASURE_PX: type = CSS_TYPE_PIXELS; target = 0; break;
      case CSS_MEASURE_CM: type = CSS_TYPE_PIXELS; target = 0; m = hundredths() * pixelsPerInch * 1000 / 2540; break;
      case CSS_MEASURE_MM: type = CSS_TYPE_PIXELS; target = 0; m = hundredths() * pixelsPerInch * 100 / 2540; break;
      case CSS_MEASURE_IN: type = CSS_TYPE_PIXELS; target = 0; m = m * pixelsPerInch; break;
      case CSS_MEASURE_PT: type = CSS_TYPE_PIXELS; target = 0; m = hundredths() * pixelsPerInch / 72; break;
      case CSS_MEASURE_PC: type = CSS_TYPE_PIXELS; target = 0; m = hundredths() * pixelsPerInch / 6; break;
      case CSS_MEASURE_S: type = CSS_TYPE_TIME; target = 0; d -= 3; break;
      case CSS_MEASURE_MS: type = CSS_TYPE_TIME; target = 0; break;
      default: return 0;
    }
  }
  int32_t value = int32_t(Rescale(m, d, target));
  if (value > CSS_QUANTITY_LIMIT) value = CSS_QUANTITY_LIMIT;
  out = {type, negative ? -value : value};
  return 1;
}

int ReadDecimalNumber(const char16_t* s, long n, long& i, double& x) {
  char buffer[64];
  long k = 0;
  for (long j = i; j < n && k < 63; ++j) {
    char16_t c = s[j];
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) break;
    buffer[k++] = char(c);
  }
  const char* first = buffer;
  bool negative = false;
  if (k && (buffer[0] == '+' || buffer[0] == '-')) negative = buffer[0] == '-', ++first;
  if (first < buffer + k && (*first == '+' || *first == '-')) return 0;
  auto r = std::from_chars(first, buffer + k, x, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(x)) return 0;
  if (negative) x = -x;
  i += long(r.ptr - buffer);
  return 1;
}
