// The date text reader of Date.parse: one tolerant scan that collects a
// date, a time and a zone from tokens in any order (the engine's own text
// forms, ISO texts with their signed six-digit years, and many hand-written
// ones), then converts the fields through the C library. Any token out of
// place makes the result NaN.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "Date.h"

namespace {

// A word holds at most this many letters.
constexpr int kWordLetters = 15;
// Names of days and months match from this many letters on.
constexpr int kShortestName = 3;
constexpr int32_t kUnset = -1;
// A number of more digits than this is a year as written.
constexpr int kShortNumber = 2;
// A signed year before a time, as the date texts write it, has this many
// digits at least ("-0001").
constexpr int kSignedYearDigits = 4;

const char16_t* const gxDays[] = {u"monday", u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday"};
const char16_t* const gxMonths[] = {u"january", u"february", u"march",     u"april",   u"may",      u"june",
                                    u"july",    u"august",   u"september", u"october", u"november", u"december"};
const char16_t* const gxZones[] = {u"gmt", u"ut", u"utc", u"est", u"edt", u"cst", u"cdt", u"mst", u"mdt", u"pst", u"pdt"};
const int gxDeltas[] = {0, 0, 0, -5, -4, -6, -5, -7, -6, -8, -7};

struct SCAN {
  const sxUnit* text;
  int32_t length;
  int32_t at;      // the index of the current character
  int digits = 0;  // how many the last number had
  sxUnit Current() const { return at < length ? text[at] : 0; }
  void Advance() { at++; }
};

bool IsDigit(sxUnit c) { return c >= '0' && c <= '9'; }
bool IsLetter(sxUnit c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Digits into an int32, wrapping on overflow; the scan stops after them.
int32_t Number(SCAN* scan) {
  uint32_t n = 0;
  scan->digits = 0;
  while (IsDigit(scan->Current())) {
    n = n * 10 + uint32_t(scan->Current() - '0');
    scan->Advance();
    scan->digits++;
  }
  return int32_t(n);
}

// Fraction digits as milliseconds, rounded.
int32_t Fraction(SCAN* scan) {
  double sum = 0, weight = 100;
  while (IsDigit(scan->Current())) {
    sum += (scan->Current() - '0') * weight;
    weight /= 10;
    scan->Advance();
  }
  return int32_t(std::lround(sum));
}

// A year of one or two digits means 19xx; longer ones ("0005") stand as
// written.
int32_t FullYear(int32_t n, int digits) { return digits <= kShortNumber && n < 100 ? n + 1900 : n; }

bool Prefix(const char16_t* word, int length, const char16_t* name) {
  int size = int(std::char_traits<char16_t>::length(name));
  return length >= kShortestName && length <= size && std::char_traits<char16_t>::compare(word, name, size_t(length)) == 0;
}

struct STATE {
  bool hasYear = false;
  int32_t year = 0;  // the full year, when set
  int32_t month = kUnset, day = kUnset;
  int32_t hours = kUnset, minutes = kUnset, seconds = kUnset;
  int32_t ms = 0;
  int32_t offset = 0;  // minutes east of UTC, when zoned
  bool zoned = false;
  bool dayFirst = false;
  // The number of a day-first date's first place as written, for the swap
  // of the end rules, and the digits of its day.
  int32_t written = 0;
  int writtenDigits = 0, dayDigits = 0;
};

// The month and day after a year and its separator c ('/' or '-').
void ReadMonthAndDay(SCAN* scan, STATE* s, sxUnit c) {
  scan->Advance();
  s->month = IsDigit(scan->Current()) ? int32_t(int64_t(Number(scan)) - 1) : 0;
  if (scan->Current() == c) {
    scan->Advance();
    if (IsDigit(scan->Current())) {
      s->day = Number(scan);
      s->dayDigits = scan->digits;
      if (c == '/') s->dayFirst = true;
    } else {
      s->day = 1;
    }
  }
}

// A number and what follows it; false on a violation.
bool ReadNumber(SCAN* scan, STATE* s) {
  int32_t n = Number(scan);
  sxUnit c = scan->Current();
  if (c == ':') {
    if (s->hours != kUnset) return false;
    s->hours = n;
    scan->Advance();
    if (IsDigit(scan->Current())) s->minutes = Number(scan);
    if (scan->Current() == ':') {
      scan->Advance();
      s->seconds = IsDigit(scan->Current()) ? Number(scan) : 0;
    }
    if (scan->Current() == '.') {
      scan->Advance();
      s->ms = Fraction(scan);
    }
  } else if (c == '/' || c == '-') {
    if (s->hasYear) return false;
    s->hasYear = true;
    s->year = FullYear(n, scan->digits);
    s->written = n;
    s->writtenDigits = scan->digits;
    ReadMonthAndDay(scan, s, c);
  } else if (n >= 70 || scan->digits > kShortNumber) {
    if (s->hasYear) return false;
    s->hasYear = true;
    s->year = FullYear(n, scan->digits);
  } else {
    if (s->day != kUnset) return false;
    s->day = n;
  }
  return true;
}

bool ReadOffset(SCAN* scan, STATE* s) {
  if (s->zoned && s->offset != 0) return false;
  int sign = scan->Current() == '-' ? -1 : 1;
  scan->Advance();
  if (!IsDigit(scan->Current())) return false;
  int64_t n = Number(scan);
  int64_t minutes;
  if (scan->Current() == ':') {
    scan->Advance();
    minutes = n * 60 + (IsDigit(scan->Current()) ? Number(scan) : 0);
  } else if (scan->digits <= kShortNumber) {
    minutes = n * 60;
  } else {
    minutes = n / 100 * 60 + n % 100;
  }
  s->offset = int32_t(sign * minutes);
  s->zoned = true;
  return true;
}

// A sign starts a signed year: six digits and a '-' in the ISO form
// ("-000001-01-01", "+275760-09-13"; minus zero is no year), or, before any
// year and time and after the month, four digits or more as toString and
// toUTCString write a year before 0 ("Dec 31 -0001"). Else it starts a zone
// offset.
bool ReadSigned(SCAN* scan, STATE* s) {
  sxUnit sign = scan->Current();
  SCAN ahead = *scan;
  ahead.Advance();
  int32_t n = IsDigit(ahead.Current()) ? Number(&ahead) : 0;
  if (!s->hasYear && ahead.digits > 0) {
    if (ahead.Current() == '-') {
      if (sign == '-' && n == 0) return false;
      *scan = ahead;
      s->hasYear = true;
      s->year = sign == '-' ? int32_t(0u - uint32_t(n)) : n;
      ReadMonthAndDay(scan, s, '-');
      return true;
    }
    if (sign == '-' && n > 0 && ahead.digits >= kSignedYearDigits && s->month != kUnset && s->hours == kUnset &&
        ahead.Current() != ':') {
      *scan = ahead;
      s->hasYear = true;
      s->year = int32_t(0u - uint32_t(n));
      return true;
    }
  }
  return ReadOffset(scan, s);
}

bool ReadWord(SCAN* scan, STATE* s) {
  char16_t word[kWordLetters + 1];
  int length = 0;
  while (IsLetter(scan->Current())) {
    if (length == kWordLetters) return false;
    sxUnit c = scan->Current();
    word[length++] = char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    scan->Advance();
  }
  word[length] = 0;
  auto is = [&](const char16_t* text) { return std::char_traits<char16_t>::compare(word, text, size_t(length) + 1) == 0; };
  if (is(u"am") || is(u"pm")) {
    if (s->hours == kUnset || s->hours > 12) return false;
    if (is(u"am") && s->hours == 12) s->hours = 0;
    if (is(u"pm") && s->hours < 12) s->hours += 12;
    return true;
  }
  for (const char16_t* day : gxDays)
    if (Prefix(word, length, day)) return true;
  for (int i = 0; i < 12; i++) {
    if (!Prefix(word, length, gxMonths[i])) continue;
    if (s->month != kUnset) return false;
    s->month = i;
    return true;
  }
  for (size_t i = 0; i < std::size(gxZones); i++) {
    if (!is(gxZones[i])) continue;
    if (s->zoned) return false;
    s->offset = gxDeltas[i] * 60;
    s->zoned = true;
    return true;
  }
  if (is(u"t")) return s->hasYear;
  if (is(u"z")) {
    if (s->hours == kUnset) return false;
    s->offset = 0;
    s->zoned = true;
    return true;
  }
  return false;
}

// The local zone's offset east of UTC in seconds at time value t.
bool LocalOffset(double t, long* offset) {
  time_t seconds = time_t(std::floor(t / 1000));
  struct tm fields;
  if (!localtime_r(&seconds, &fields)) return false;
  *offset = fields.tm_gmtoff;
  return true;
}

double Finish(STATE* s) {
  if (!s->hasYear || s->month == kUnset) return NAN;
  if (s->day == kUnset) s->day = 1;
  if (s->dayFirst && s->writtenDigits <= kShortNumber && s->written < 32 && s->day >= 32) {
    int32_t day = s->written;
    s->year = FullYear(s->day, s->dayDigits);
    s->day = day;
  }
  struct tm fields;
  std::memset(&fields, 0, sizeof(fields));
  fields.tm_year = int(int64_t(s->year) - 1900);
  fields.tm_mon = s->month;
  fields.tm_mday = s->day;
  fields.tm_hour = s->hours == kUnset ? 0 : s->hours;
  fields.tm_min = s->minutes == kUnset ? 0 : s->minutes;
  fields.tm_sec = s->seconds == kUnset ? 0 : s->seconds;
  time_t seconds;
  // Zoned fields are that zone's time: read as UTC, less the offset.
  if (!(s->zoned ? fxUTCFieldsToSeconds(&fields, &seconds) : fxLocalFieldsToSeconds(&fields, &seconds))) return NAN;
  double t = double(seconds) * 1000;
  if (s->zoned) {
    t -= double(s->offset) * 60000;
    // toString writes the local offset in whole minutes: an offset that is
    // the local zone's own at that instant, less its seconds (a mean solar
    // time of old), reads as that offset whole.
    long local;
    if (LocalOffset(t, &local) && local % 60 != 0 && local / 60 == s->offset) t += double(s->offset) * 60000 - double(local) * 1000;
  }
  return t + s->ms;
}

}  // namespace

double fxParseDate(const sxUnit* text, int32_t length) {
  SCAN scan{text, length, 0};
  STATE state;
  int32_t depth = 0;
  for (;;) {
    sxUnit c = scan.Current();
    if (c == 0) break;
    if (c == '(') {
      depth++;
      scan.Advance();
      continue;
    }
    if (c == ')') {
      if (!depth) return NAN;
      depth--;
      scan.Advance();
      continue;
    }
    if (depth > 0 || c <= ' ' || c == ',') {
      scan.Advance();
      continue;
    }
    bool good;
    if (c == '+' || c == '-')
      good = ReadSigned(&scan, &state);
    else if (IsDigit(c))
      good = ReadNumber(&scan, &state);
    else if (IsLetter(c))
      good = ReadWord(&scan, &state);
    else
      good = false;
    if (!good) return NAN;
  }
  return Finish(&state);
}
