/*
 * Splits header text into tokens and converts dates, byte counts, media types and file addresses
 * between text and program form. The field-like tokenizers share one scanner and differ in their
 * separators and in how they treat white space and quotes; a caller repeats a call with the same
 * cursor until it gets null. Tokens point into the caller's own text, which must be writable and
 * outlive them. Date parsing picks a layout from a few telling characters, reads the fields
 * leniently and leaves the range check to one final conversion.
 */
#include "HTWWWStr.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "HTDNS.h"
#include "HTEscape.h"
#include "HTHost.h"
#include "HTParse.h"
#include "HTUser.h"
#include "HTString.h"
#include "HTTrace.h"

namespace {
// Indexed by tm_mon, both when a month name is parsed and when a date is printed.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The test of c matters: strchr also finds the terminating NUL, so the end of the text would
// otherwise count as a separator.
bool In(char c, const char* set) { return c && strchr(set, c); }

// Steps over a quoted, bracketed or parenthesised run starting after its
// opening character; a backslash steps over the next character. Returns the
// closing character's place, or the end of the text.
char* SkipTo(char* p, char close) {
  while (*p && *p != close) {
    // A backslash that is the last character is not skipped as a pair, which would carry p past
    // the NUL. Backslashes stay in the token.
    if (*p == '\\' && p[1]) p++;
    p++;
  }
  return p;
}

// The body of the field-like tokenizers: skip the separators and comments,
// return a quoted or bracketed content, else a run up to a separator.
// `spaced`: white space separates and is skipped too.
char* NextToken(char** cursor, const char* separators, bool spaced, bool quotesInside) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  // Loops because a comment may be followed by more separators or by another comment.
  for (;;) {
    while (In(*p, separators) || (spaced && HT_isSpace(static_cast<unsigned char>(*p)))) p++;
    if (*p != '(') break;
    p = SkipTo(p + 1, ')');
    if (*p) p++;
  }
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* start;
  if (*p == '"' || *p == '<') {
    start = p + 1;
    // The argument still reads the opening character, since p is assigned after the call. An empty
    // quoted value gives an empty token, not null.
    p = SkipTo(start, *p == '"' ? '"' : '>');
  } else {
    start = p;
    while (*p && !In(*p, separators) && !(spaced && HT_isSpace(static_cast<unsigned char>(*p)))) {
      // Inside a pair, a quoted value keeps its separators.
      if (quotesInside && *p == '"') {
        p = SkipTo(p + 1, '"');
        // An unclosed quote has run to the NUL; the step below would leave the text.
        if (!*p) break;
      }
      p++;
    }
  }
  // The separator or closing quote is overwritten, so the caller cannot tell which one ended the
  // token.
  if (*p) *p++ = '\0';
  *cursor = p;
  return start;
}
}  // namespace

// The text a=b; c="x, y" gives a, b, c and then x, y without its quotes.
char* HTNextField(char** cursor) { return NextToken(cursor, ",;=", true, false); }
char* HTNextSegment(char** cursor) { return NextToken(cursor, ",;=/", true, false); }
// The text a=1,b="x,y" gives a=1 and then b="x,y", quotes kept. White space does not separate here
// and stays in the token.
char* HTNextPair(char** cursor) { return NextToken(cursor, ",;", false, true); }
char* HTNextParam(char** cursor) { return NextToken(cursor, ";", false, true); }

char* HTNextLWSToken(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (HT_isSpace(static_cast<unsigned char>(*p))) p++;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  while (*p && !HT_isSpace(static_cast<unsigned char>(*p))) p++;
  if (*p) *p++ = '\0';
  *cursor = p;
  return start;
}

// Cuts at commas outside parentheses: a (b, c), d gives a (b, c) and then d. Repeated commas give
// no empty elements, and an unclosed parenthesis runs to the end of the text.
char* HTNextElement(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (*p == ',' || HT_isSpace(static_cast<unsigned char>(*p))) p++;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  int depth = 0;
  for (; *p && (depth > 0 || *p != ','); p++) {
    if (*p == '\\' && p[1])
      p++;
    else if (*p == '(')
      depth++;
    else if (*p == ')' && depth > 0)
      depth--;
  }
  if (*p) *p++ = '\0';
  *cursor = p;
  return start;
}

char* HTNextSExp(char** cursor, char** parameters) {
  if (!cursor || !*cursor || !parameters) return nullptr;
  char* p = *cursor;
  while (HT_isSpace(static_cast<unsigned char>(*p))) p++;
  if (*p != '{') return nullptr;
  char* rest = p + 1;
  char* name = HTNextField(&rest);
  while (HT_isSpace(static_cast<unsigned char>(*rest))) rest++;
  *parameters = rest;
  // Counts braces so that nested expressions stay inside the parameters: {a {b c} d} gives the
  // name a and the parameters {b c} d.
  int depth = 1;
  for (char* q = rest; *q; q++) {
    if (*q == '{') depth++;
    if (*q == '}' && --depth == 0) {
      *q = '\0';
      rest = q + 1;
      break;
    }
    rest = q + 1;
  }
  if (!*rest) *cursor = rest;
  return name;
}

// ---- dates ----

namespace {
// A cursor over a date text that never steps past its end.
struct DATE_READER {
  const char* p;
  void Skip() {
    if (*p) p++;
  }
  // strtol skips leading white space and accepts a sign, so a "-" between fields must be stepped
  // over first or the next number reads as negative. Without digits the result is 0 and p stays
  // put.
  long Number() {
    char* end;
    long v = strtol(p, &end, 10);
    p = end;
    // Out-of-range values stay out of range once narrowed to int.
    return v < -1 ? -1 : v > 100000 ? 100000 : v;
  }
  // The three letters of a month name from the first letter found; unknown
  // names count as January.
  int Month() {
    while (*p && !HT_isAlpha(static_cast<unsigned char>(*p))) p++;
    int month = 0;
    for (int m = 0; m < 12; m++)
      if (!strncasecomp(p, kMonths[m], 3)) month = m;
    for (int i = 0; i < 3 && *p; i++) p++;
    return month;
  }
  void Clock(struct tm* tm) {
    tm->tm_hour = int(Number());
    Skip();
    tm->tm_min = int(Number());
    Skip();
    tm->tm_sec = int(Number());
  }
};

const char* SkipSpaces(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }

// Returns 0 for any field out of range. Years start at 1971, so an accepted date cannot itself
// come out as 0.
int64_t Convert(const struct tm& tm) {
  if (!InRange(tm.tm_sec, 0, 59) || !InRange(tm.tm_min, 0, 59) || !InRange(tm.tm_hour, 0, 23) ||
      !InRange(tm.tm_mday, 1, 31) || !InRange(tm.tm_mon, 0, 11) || !InRange(tm.tm_year, 1971 - 1900, 2900 - 1900))
    return 0;
  // timegm normalises the structure it is given, hence the copy. It reads the fields as UTC,
  // whatever the local time zone.
  struct tm copy = tm;
  return int64_t(timegm(&copy));
}

// A two-digit year of the 1900s or (below 70) the 2000s; a longer year is
// taken as written and so falls out of range.
int TwoDigitYear(long year) {
  if (year < 0 || year > 99) return int(year > INT_MAX - 1900 ? INT_MAX - 1900 : year);
  // So 94 becomes 94 (1994) and 12 becomes 112 (2012), counted from 1900 as tm_year is.
  return year < 70 ? int(year + 100) : int(year);
}
}  // namespace

int64_t HTParseTimeAt(const char* text, int64_t now) {
  if (!text) return 0;
  struct tm tm = {};
  if (const char* comma = strchr(text, ',')) {
    DATE_READER r{SkipSpaces(comma + 1)};
    // A dash after the comma means the form 06-Nov-94 08:49:37, at least 18 characters; otherwise
    // it is 06 Nov 1994 08:49:37, at least 20.
    if (strchr(r.p, '-')) {
      if (strlen(r.p) < 18) return 0;
      tm.tm_mday = int(r.Number());
      tm.tm_mon = r.Month();
      r.Skip();
      tm.tm_year = TwoDigitYear(r.Number());
    } else {
      if (strlen(r.p) < 20) return 0;
      tm.tm_mday = int(r.Number());
      tm.tm_mon = r.Month();
      long year = r.Number();
      tm.tm_year = int(InRange(year, 0, 9999) ? year - 1900 : -1);
    }
    r.Clock(&tm);
    return Convert(tm);
  }
  const char* s = SkipSpaces(text);
  // Without a comma, a leading letter means the asctime form, such as Sun Nov 6 08:49:37 1994 with
  // the day padded to two places. The weekday is skipped and the year comes last.
  if (!HT_isDigit(static_cast<unsigned char>(*s))) {
    if (strlen(s) < 24) return 0;
    DATE_READER r{s};
    while (*r.p && !HT_isSpace(static_cast<unsigned char>(*r.p))) r.p++;
    tm.tm_mon = r.Month();
    tm.tm_mday = int(r.Number());
    r.Clock(&tm);
    long year = r.Number();
    tm.tm_year = int(InRange(year, 0, 9999) ? year - 1900 : -1);
    return Convert(tm);
  }
  if (!strchr(s, 'T')) {
    char* end;
    long long delta = strtoll(s, &end, 10);
    // Compares before adding, since the sum could overflow; strtoll has already capped a huge
    // number. The delta cannot be negative, as the text starts with a digit.
    if (delta > INT64_MAX - now) return INT64_MAX;
    return now + delta;
  }
  if (strlen(s) < 21) return 0;
  DATE_READER r{s};
  long year = r.Number();
  tm.tm_year = int(InRange(year, 0, 9999) ? year - 1900 : -1);
  r.Skip();
  // tm_mon counts from 0, so 11 becomes 10; a written month of 0 becomes -1 and is refused by
  // Convert.
  tm.tm_mon = int(r.Number()) - 1;
  r.Skip();
  tm.tm_mday = int(r.Number());
  r.Skip();
  r.Clock(&tm);
  return Convert(tm);
}

int64_t HTParseTime(const char* text) { return HTParseTimeAt(text, int64_t(time(nullptr))); }

// The next call overwrites the buffer. Names come from the fixed tables because strftime would
// follow the locale. A time gmtime_r cannot represent gives an empty string.
const char* HTDateTimeStr(int64_t seconds) {
  static char buffer[40];
  time_t t = time_t(seconds);
  struct tm tm;
  if (!gmtime_r(&t, &tm)) {
    buffer[0] = '\0';
    return buffer;
  }
  snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
           kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

int HTDateDirStr(int64_t seconds, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  time_t t = time_t(seconds);
  struct tm tm;
  // Local time, unlike the HTTP date. The text takes 14 characters and a NUL; strftime returns 0
  // when it does not fit and leaves the contents undefined, so the buffer is emptied.
  if (!localtime_r(&t, &tm) || !strftime(buffer, size_t(size), "%d-%m-%y %H:%M", &tm)) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

int HTNumToStr(uint64_t bytes, char* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  buffer[0] = '\0';
  // Six bytes hold the longest megabyte text, 1000M, with its NUL. Longer gigabyte texts are
  // caught by the check after formatting.
  if (length < 6) return 0;
  size_t n = size_t(length);
  int written;
  if (bytes < 1000) {
    // Anything from 1 to 999 bytes shows as 1K, so that only an empty size reads 0K.
    written = snprintf(buffer, n, "%s", bytes ? "1K" : "0K");
  } else {
    double k = double(bytes) / 1024.0;
    double m = double(bytes) / 1048576.0;
    double g = m / 1024.0;
    // Kilobytes are rounded to the nearest: 1536 bytes is 1.5, plus 0.5 gives 2K. The bound keeps
    // the number to three digits.
    if (k + 0.999 < 1000)
      written = snprintf(buffer, n, "%dK", int(k + 0.5));
    else if (m < 9.9)
      written = snprintf(buffer, n, "%.1fM", m + 0.05);
    else if (m < 1000)
      written = snprintf(buffer, n, "%dM", int(m + 0.5));
    else if (g < 9.9)
      written = snprintf(buffer, n, "%.1fG", g + 0.05);
    else
      written = snprintf(buffer, n, "%lluG", (unsigned long long)(g + 0.5));
  }
  if (written < 0 || written >= length) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

// ---- message identifiers ----

const char* HTMessageIdStr(HTUserProfile* profile, HTHost* host) {
  static char buffer[80];
  const char* name = HTUserProfile_fqdn(profile);
  // Without a configured name, the local address of the host's open socket stands in; if that
  // fails too, a fixed placeholder is used.
  if (!name && host) {
    struct sockaddr_in local;
    socklen_t n = sizeof local;
    if (getsockname(HTHost_channelSocket(host), reinterpret_cast<struct sockaddr*>(&local), &n) == 0)
      name = HTInetString(&local);
  }
  if (!name) name = "@@@";
  int written = snprintf(buffer, sizeof buffer, "<%lxZ%ld@%s>", static_cast<unsigned long>(time(nullptr)),
                         static_cast<long>(getpid()), name);
  if (written < 0 || size_t(written) >= sizeof buffer) return nullptr;
  return buffer;
}

// ---- media types ----

int HTMIMEMatch(HTAtom* tmpl, HTAtom* type) {
  const char* t = HTAtom_name(tmpl);
  const char* f = HTAtom_name(type);
  if (!t || !f) return 0;
  if (!strcmp(t, "*")) return 1;
  if (!strchr(t, '*')) return 0;
  const char* ts = strchr(t, '/');
  const char* fs = strchr(f, '/');
  if (!ts || !fs) return 0;
  bool subStar = ts[1] == '*';
  bool typeStar = ts > t && ts[-1] == '*';
  // Comparing the lengths first keeps a type that merely begins with the template's letters from
  // matching.
  bool sameType = ts - t == fs - f && !strncasecomp(t, f, int(ts - t));
  if (typeStar && (subStar || !strcasecomp(ts + 1, fs + 1))) return 1;
  return subStar && sameType;
}

// ---- local files ----

char* HTWWWToLocal(const char* address, const char* base, HTUserProfile* profile) {
  if (!address) return nullptr;
  char* scheme = HTParse(address, base, PARSE_ACCESS);
  char* host = HTParse(address, base, PARSE_HOST);
  char* path = HTParse(address, base, PARSE_VIEW);
  char* result = nullptr;
  const char* fqdn = HTUserProfile_fqdn(profile);
  // Another host's name is never local, whether or not this host's is known.
  bool local = !(scheme && *scheme && strcmp(scheme, "file") && strcmp(scheme, "cache")) &&
               !(host && *host && strcasecomp(host, "localhost") && !(fqdn && !strcasecomp(host, fqdn)));
  if (local && path) {
    HTUnEscape(path);
    char* cut = strchr(path, ';');
    if (!cut) cut = strchr(path, '?');
    if (cut) *cut = '\0';
    result = path;
    // Ownership passes to the result, which the caller frees; the free below then gets null.
    path = nullptr;
  }
  free(scheme);
  free(host);
  free(path);
  return result;
}

char* HTLocalToWWW(const char* path, const char* scheme) {
  if (!path || !*path) return nullptr;
  if (!scheme || !*scheme) scheme = "file:";
  char* escaped = HTEscape(path, HT_ESCAPE_PATH);
  if (!escaped) return nullptr;
  char* address = nullptr;
  StrAllocMCopy(&address, scheme, "//localhost", *path == '/' ? "" : "/", escaped, (const char*)nullptr);
  free(escaped);
  return address;
}
