// Formatting of numbers, strings and times into texts, and number conversion.
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>

#include "Text.h"
#include "Unicode.h"

namespace {

// The f directive of Format writes this unit between whole part and fraction. Numerize does not
// read it: its separator comes as an argument, so changing this one alters output only.
int DecimalSeparator = '.';

// Digits come out lowest first, so they are gathered in a buffer and copied backwards. out needs
// room for 21 units: a 64-bit long has at most 19 digits, plus the sign and the closing zero. The
// length returned leaves the zero out.
template<class C> long StringizeInto(long value, C* out) {
  char digits[21];
  // The magnitude is taken in unsigned arithmetic because the smallest long has no positive
  // counterpart and negating it as a long would overflow.
  unsigned long m = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  int n = 0;
  do {
    digits[n++] = char('0' + m % 10);
    m /= 10;
  } while (m);
  long k = 0;
  if (value < 0) out[k++] = C('-');
  while (n) out[k++] = C(digits[--n]);
  out[k] = 0;
  return k;
}

// out must hold 17 units, 16 digits and the closing zero. There are no leading zeros, and a value
// of 0 still gives one digit because the loop tests at its end.
template<class C> int HexInto(unsigned long value, C* out) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = char(BinToHex(int(value & 15)));
    value >>= 4;
  } while (value);
  int k = 0;
  while (n) out[k++] = C(digits[--n]);
  out[k] = 0;
  return k;
}

// A negative n reads up to the first unit that is not a hex digit; otherwise at most n digits are
// taken. Leading spaces are skipped without counting towards n. "1F" gives 1, then 1 * 16 + 15 =
// 31; past 16 digits the earliest ones are shifted out.
template<class C> unsigned long HexValue(const C* p, long n) {
  unsigned long v = 0;
  if (!p) return 0;
  while (*p == C(' ')) ++p;
  for (long i = 0; (n < 0 || i < n) && IsHexDigit(TextUnit(p[i])); ++i)
    v = (v << 4) | unsigned(HexToBin(int(TextUnit(p[i]))));
  return v;
}

}  // namespace

int LayDecimalSeparator() { return DecimalSeparator; }
void SetDecimalSeparator(int separator) { DecimalSeparator = separator; }

long Stringize(long value, char* out) { return StringizeInto(value, out); }
long Stringize(long value, char16_t* out) { return StringizeInto(value, out); }

// The pattern with the locale's date form in place of %x, its two-digit
// year (the C locale's "%m/%d/%y") made whole.
static void WholeYearPattern(const char* pattern, TEXT<char>& out) {
  const char* date = nl_langinfo(D_FMT);
  bool shortYear = date && strstr(date, "%y");
  for (const char* p = pattern; *p; ++p) {
    // A percent sign that ends the pattern has no letter to pair with, so it is copied like
    // ordinary text.
    if (p[0] != '%' || !p[1]) {
      out.Append(int(*p));
      continue;
    }
    if (p[1] == 'x' && shortYear) {
      for (const char* d = date; *d; ++d) {
        if (d[0] == '%' && d[1] == 'y') {
          out.Append("%Y");
          ++d;
        } else {
          out.Append(int(*d));
        }
      }
    } else {
      // Directives are copied as whole pairs. In "%%x" the two percent signs go together, so the x
      // behind them stays plain text and is not taken for the date.
      out.Append(p, 2);
    }
    ++p;
  }
}

// out must have room for 64 bytes, the size handed to strftime. A time of 0 counts as no time and
// gives an empty text, as do a null pattern and a time that cannot be converted.
int Stringize(long t, const char* pattern, char* out) {
  out[0] = 0;
  if (t == 0 || !pattern) return 0;
  time_t when = time_t(t);
  struct tm local;
  if (!localtime_r(&when, &local)) return 0;
  TEXT<char> whole;
  WholeYearPattern(pattern, whole);
  size_t n = whole.count ? strftime(out, 64, whole.data, &local) : 0;
  // strftime returns 0 when the result does not fit and leaves the buffer's contents undefined, so
  // the zero is set here to make that case an empty text.
  out[n] = 0;
  return int(n);
}

int Stringize(long t, const char* pattern, char16_t* out) {
  char bytes[64];
  int n = Stringize(t, pattern, bytes);
  // Month and day names of the locale arrive as UTF-8; other bytes are taken one by one.
  TEXT<char16_t> decoded;
  // The decoded text is used only if it has no more units than there were bytes, which keeps it
  // within the 64 units a caller must provide, just as the byte form does.
  if (n > 0 && UNCD::DecodeUtf8(reinterpret_cast<unsigned char*>(bytes), n, decoded) && decoded.count <= n) {
    for (long i = 0; i < decoded.count; ++i) out[i] = decoded.data[i];
    out[decoded.count] = 0;
    return int(decoded.count);
  }
  for (int i = 0; i <= n; ++i) out[i] = char16_t((unsigned char)bytes[i]);
  return n;
}

int BinToHex(unsigned long value, char* out) { return HexInto(value, out); }
int BinToHex(unsigned long value, char16_t* out) { return HexInto(value, out); }

unsigned long HexToBin(const char* p, long n) { return HexValue(p, n); }
unsigned long HexToBin(const char16_t* p, long n) { return HexValue(p, n); }

// Reads spaces, a sign, whole digits, a fraction and an exponent in turn, and points end behind
// the last unit used. In "-12.5e2x" the whole part is 12, the fraction 5 / 10 and the power 100,
// so the result is -1250 and end is at the x.
double Numerize(const char16_t* p, int separator, const char16_t** end) {
  if (!p) {
    if (end) *end = p;
    return 0;
  }
  while (*p == u' ') ++p;
  bool negative = false;
  if (*p == u'+')
    ++p;
  else if (*p == u'-') {
    negative = true;
    ++p;
  }
  const char16_t* begin = p;
  bool digits = false;
  // Integer digits in 64 bits; beyond 19 digits the rest goes on in a double.
  unsigned long whole = 0;
  double big = 0;
  bool inBig = false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    digits = true;
    unsigned d = unsigned(*p - u'0');
    // The test asks whether whole * 10 + d still fits before computing it. Once a digit has gone
    // to the double, inBig keeps all later ones there: whole no longer changes, and a smaller
    // digit could pass the test again.
    if (!inBig && whole <= (~0UL - d) / 10) {
      whole = whole * 10 + d;
    } else {
      if (!inBig) big = double(whole), inBig = true;
      big = big * 10 + d;
    }
  }
  double value = inBig ? big : double(whole);
  // With a separator of 0 either a point or a comma starts the fraction; otherwise just the given
  // one does.
  bool fraction = separator ? *p == char16_t(separator) : (*p == u'.' || *p == u',');
  if (fraction) {
    ++p;
    unsigned long part = 0, scale = 1;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
      digits = true;
      // Scale stops at 10^18, so part stays within 64 bits. The loop still walks over the
      // remaining digits so that end lands behind them.
      if (scale < 1000000000000000000UL) {  // further digits are below precision
        part = part * 10 + unsigned(*p - u'0');
        scale *= 10;
      }
    }
    value += double(part) / double(scale);
  }
  // A lone separator has already been stepped over here, so end goes back to where the digits
  // should have begun. Digits on one side are enough: ".5" and "5." are both numbers.
  if (!digits) {
    if (end) *end = begin;
    return 0;
  }
  if (*p == u'e' || *p == u'E') {
    const char16_t* e = p + 1;
    bool down = false;
    if (*e == u'+' || *e == u'-') down = *e++ == u'-';
    // An e with neither sign nor digit behind it belongs to whatever follows the number: "2em"
    // gives 2 and leaves end at the e.
    if (e != p + 1 || (*e >= u'0' && *e <= u'9')) {
      // The exponent stops growing once it reaches 1000, so a long row of digits cannot overflow
      // it, though all of them are consumed.
      long n = 0;
      for (; *e >= u'0' && *e <= u'9'; ++e)
        if (n < 1000) n = n * 10 + (*e - u'0');
      if (n <= 18) {
        unsigned long power = 1;
        for (long i = 0; i < n; ++i) power *= 10;
        value = down ? value / double(power) : value * double(power);
      } else if (value != 0) {  // beyond 64-bit powers of ten
        // Past 10^308 pow gives infinity, which turns the result into infinity or 0. A value of 0
        // is kept out because 0 times infinity is not a number.
        double power = pow(10.0, double(n));
        value = down ? value / power : value * power;
      }
      p = e;
    }
  }
  if (end) *end = p;
  return negative ? -value : value;
}

// ---- Format ----------------------------------------------------------------------------

namespace {

// Output of one Format call: a fresh text so arguments that point into the
// target stay readable; a failed allocation spoils the whole result.
template<class T> struct FormatOut {
  TEXT<T> text;
  bool failed = false;

  // Room for n more elements; returns where they go.
  T* Reserve(long n) {
    if (failed) return nullptr;
    long old = text.count;
    if (n > TEXT<T>::Limit || !text.Allocate(old + n, TEXT<T>::Grow | TEXT<T>::Keep)) {
      failed = true;
      return nullptr;
    }
    // The count goes back to what has been written so far; each caller adds its own units after
    // filling them in.
    text.count = old;
    text.data[old] = 0;
    return text.data + old;
  }
  void Put(unsigned c) {
    if (T* p = Reserve(1)) {
      p[0] = T(c);
      p[1] = 0;
      ++text.count;
    }
  }
  // Writes the digits (with sign) right-aligned to width.
  void PutPadded(const char* s, long n, long width, bool zero) {
    // The width is a minimum: a longer number is written whole, with no padding.
    long pad = width > n ? width - n : 0;
    T* p = Reserve(pad + n);
    if (!p) return;
    for (long i = 0; i < pad; ++i) p[i] = T(zero ? '0' : ' ');
    for (long i = 0; i < n; ++i) p[pad + i] = T((unsigned char)s[i]);
    text.count += pad + n;
    p[pad + n] = 0;
  }
  // A null string writes nothing. The limit is tested before the unit is read, so a string with a
  // limit need not end in a zero.
  template<class C> void PutString(const C* s, long limit) {
    if (!s) return;
    long n = 0;
    while ((limit < 0 || n < limit) && s[n]) ++n;
    T* p = Reserve(n);
    if (!p) return;
    for (long i = 0; i < n; ++i) p[i] = T(s[i]);
    text.count += n;
    p[n] = 0;
  }
};

// The f directive: integer part padded to width, then separator and fraction.
template<class T> void PutFixed(FormatOut<T>& out, double x, long width, bool zero, bool dot,
                                long precision) {
  // Without a dot, five places are computed and trailing zeros dropped; with one, the places asked
  // for are all kept. So 2.5 becomes "2.5" with %f and "2.50" with %.2f.
  if (precision < 1) precision = dot ? 0 : 5;
  if (precision > 18) precision = 18;
  char buf[400];
  long n = 0;
  if (x < 0) {
    buf[n++] = '-';
    x = -x;
  }
  double ip = 0;
  if (std::isnan(x) || std::isinf(x)) {
    n += snprintf(buf + n, sizeof buf - n, "%s", std::isnan(x) ? "nan" : "inf");
    // Leaves the function before the fraction arithmetic, which has no meaning for these values.
    precision = 0;
  } else if (x < 9.2e18) {
    // Below 9.2e18 the whole part fits a signed long, which is what Stringize takes.
    unsigned long whole = (unsigned long)x;
    ip = double(whole);
    n += Stringize(long(whole), buf + n);
  } else {
    ip = x - fmod(x, 1.0);  // up to 309 digits
    n += snprintf(buf + n, sizeof buf - n, "%.0f", ip);
  }
  out.PutPadded(buf, n, width, zero);
  if (precision == 0) return;
  unsigned long scale = 1;
  for (long i = 0; i < precision; ++i) scale *= 10;
  // Adding 0.5 rounds to the nearest last place: 0.125 with two places gives 12.5 + 0.5 = 13. The
  // whole part is already written, so the fraction is held at scale - 1 and cannot carry into it.
  double f = (x - ip) * double(scale) + 0.5;
  unsigned long fraction = f >= double(scale) ? scale - 1 : (unsigned long)f;
  if (fraction > scale - 1) fraction = scale - 1;
  char frac[20];
  // Filling from the back keeps the fraction's leading zeros: 5 with two places becomes "05".
  for (long i = precision - 1; i >= 0; --i) {
    frac[i] = char('0' + fraction % 10);
    fraction /= 10;
  }
  long keep = precision;
  if (!dot)
    while (keep > 0 && frac[keep - 1] == '0') --keep;
  // When every place was a dropped zero the separator is left out too, so 3.0 with %f gives "3".
  if (keep == 0) return;
  out.Put(unsigned(LayDecimalSeparator()));
  out.PutPadded(frac, keep, 0, false);
}

template<class T> void FormatInto(TEXT<T>& target, const T* pattern, va_list ap) {
  FormatOut<T> out;
  if (pattern) {
    for (const T* p = pattern; *p && !out.failed; ++p) {
      if (*p != T('%')) {
        out.Put(TextUnit(*p));
        continue;
      }
      long width = 0, precision = 0;
      bool zero = false, dot = false, wide = false;
      for (++p;; ++p) {
        unsigned c = TextUnit(*p);
        // A 0 is the padding flag only before any width digit or dot: "%010d" means zero padding
        // and width 10, while the 0 in "%10d" belongs to the width.
        if (c == '0' && width == 0 && !dot) {
          zero = true;
        } else if (c >= '0' && c <= '9') {
          long& v = dot ? precision : width;
          // Growth stops at this bound, so a long row of digits in the pattern cannot overflow the
          // number.
          if (v < 0x1000000) v = v * 10 + long(c - '0');
        } else if (c == '.') {
          dot = true;
        } else if (c == 'l') {
          wide = true;
        } else {
          break;
        }
      }
      unsigned letter = TextUnit(*p);
      if (letter == 'd') {
        char d[21];
        // The l has to match what the caller passed, since va_arg reads the argument by the type
        // named here.
        long v = wide ? va_arg(ap, long) : long(va_arg(ap, int));
        out.PutPadded(d, Stringize(v, d), width, zero);
      } else if (letter == 'x') {
        char d[17];
        // Without l the argument is read as unsigned int, so an int of -1 prints eight digits, not
        // sixteen.
        unsigned long v = wide ? va_arg(ap, unsigned long) : (unsigned long)va_arg(ap, unsigned);
        out.PutPadded(d, BinToHex(v, d), width, zero);
      } else if (letter == 'f') {
        PutFixed(out, va_arg(ap, double), width, zero, dot, precision);
      } else if (letter == 's') {
        long limit = dot ? precision : -1;
        if (wide)
          out.PutString(va_arg(ap, const char16_t*), limit);
        else
          out.PutString(reinterpret_cast<const unsigned char*>(va_arg(ap, const char*)), limit);
      } else if (letter == 't') {
        long when = va_arg(ap, long);
        char how[256];
        long n = 0;
        // The time's own pattern stands in brackets, as in "%t[%H:%M]". Without brackets nothing
        // is written, but the argument has been taken, so the ones after it stay in step.
        if (p[1] == T('[')) {
          p += 2;
          while (*p && *p != T(']')) {
            // Text beyond 255 units is dropped but still walked over, so that the closing bracket
            // is found.
            if (n < long(sizeof how) - 1) how[n++] = char(TextUnit(*p));
            ++p;
          }
          // Stepping back lets the outer loop's ++p land on the closing zero and not beyond it.
          if (!*p) --p;  // pattern ended inside the brackets
        }
        how[n] = 0;
        char stamp[64];
        Stringize(when, how, stamp);
        out.PutString(reinterpret_cast<const unsigned char*>(stamp), -1);
      } else if (letter == '%') {
        out.Put('%');
      } else {
        // A pattern ending right after its percent sign, or within its flags, also leaves here,
        // before ++p could pass the closing zero.
        break;  // unknown directive: the rest of the pattern is dropped
      }
    }
  }
  if (out.failed) {
    target.Free();
    return;
  }
  target.Free();
  target.Take(out.text);
}

}  // namespace

template<> TEXT<char>& TEXT<char>::Format(const char* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  FormatInto(*this, pattern, ap);
  va_end(ap);
  return *this;
}

// A plain %s takes a byte string here too, widened byte by byte; a char16_t string needs %ls.
template<> TEXT<char16_t>& TEXT<char16_t>::Format(const char16_t* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  FormatInto(*this, pattern, ap);
  va_end(ap);
  return *this;
}
