/*
 * Turns a "Set-Cookie" value into a cookie, decides whether a site may store it, and later builds
 * the request header from stored ones. ParseCookie fills the fields the text names; VerifyCookie
 * must run next, since it supplies the missing domain, path and expiry and computes the grouping
 * key. On the way back, CookieMatches tests a stored cookie against a site and AppendCookie writes
 * it out. The shared state is the public suffix list, loaded at the first question and guarded by
 * its own mutex; the other functions work on their arguments.
 */
#include "net/Cookie.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

std::string LowerText(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = Lower(c);
  return out;
}

std::string Str(const TEXT<char>& t) { return std::string(t.data, size_t(t.count)); }
// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// below 0x20.
bool HasControl(const TEXT<char>& t) {
  for (long i = 0; i < t.count; i++)
    if ((unsigned char)t.data[i] < 0x20 || t.data[i] == 0x7F) return true;
  return false;
}
void Set(TEXT<char>& t, const std::string& s) { t = TEXT<char>(s.data(), long(s.size())); }

// Strips whole runs of quotes at both ends, paired or not; a text of nothing but quotes becomes
// empty.
std::string Unquoted(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == '"') a++;
  while (b > a && text[b - 1] == '"') b--;
  return text.substr(a, b - a);
}

// The keyword must be given in lower case, since only the token's letters are lowered.
bool StartsWithKeyword(const std::string& token, const char* keyword) {
  size_t n = strlen(keyword);
  if (token.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (Lower(token[i]) != keyword[i]) return false;
  return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && !text.compare(text.size() - tail.size(), tail.size(), tail);
}

// A host is within a domain when it is the domain or ends with "." and it.
bool DomainMatches(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() && EndsWith(host, domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

// ---- the public suffix list ----

struct SUFFIXES {
  // Guards the fields below; Load expects its caller to hold it.
  std::mutex m;
  bool loaded = false;
  bool present = false;
  std::string file = "/usr/share/publicsuffix/public_suffix_list.dat";
  std::unordered_set<std::string> rules, wildcards, exceptions;

  void Load() {
    // Set before the file is opened, so a missing list is not looked for again at each question.
    loaded = true;
    rules.clear();
    wildcards.clear();
    exceptions.clear();
    FILE* f = fopen(file.c_str(), "r");
    present = f != nullptr;
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
      char* p = line;
      while (IsBlank(*p)) p++;
      if (!*p || (p[0] == '/' && p[1] == '/')) continue;
      char* end = p;
      while (*end && !IsBlank(*end)) end++;
      std::string rule = LowerText(std::string(p, size_t(end - p)));
      if (rule[0] == '!')
        exceptions.insert(rule.substr(1));
      else if (rule.size() > 2 && rule[0] == '*' && rule[1] == '.')
        wildcards.insert(rule.substr(2));
      else
        rules.insert(rule);
    }
    fclose(f);
  }
};
SUFFIXES suffixes;
}  // namespace

// An empty or null domain counts as a suffix, which makes callers treat it as one nobody may
// claim. The lock is held through the load, so threads asking at the same time read the file once.
bool IsPublicSuffix(const char* domain) {
  if (!domain || !*domain) return true;
  std::string d = LowerText(domain);
  std::lock_guard<std::mutex> lock(suffixes.m);
  if (!suffixes.loaded) suffixes.Load();
  size_t dot = d.find('.');
  // Every top-level label is a suffix, listed or not.
  if (dot == std::string::npos) return true;
  if (!suffixes.present) return false;
  if (suffixes.exceptions.count(d)) return false;
  if (suffixes.rules.count(d)) return true;
  return suffixes.wildcards.count(d.substr(dot + 1)) > 0;
}

// Only marks the list as unread; the next IsPublicSuffix clears the old rules and reads the new
// file.
void SetPublicSuffixFile(const char* path) {
  std::lock_guard<std::mutex> lock(suffixes.m);
  suffixes.file = path ? path : "/usr/share/publicsuffix/public_suffix_list.dat";
  suffixes.loaded = false;
}

uint32_t CodifyDomain(const char* domain) {
  if (!domain) return 0;
  const char* from = domain;
  const char* last = strrchr(domain, '.');
  if (last) {
    const char* second = nullptr;
    for (const char* p = domain; p < last; p++)
      if (*p == '.') second = p;
    if (second) from = second + 1;
  }
  uint32_t h = 0;
  // Rotates left by four bits, then mixes in the byte: "ab" gives 0x61, then 0x610 ^ 0x62 = 0x672.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(from); *p; p++) h = ((h << 4) | (h >> 28)) ^ *p;
  return h;
}

// Walks the text once, with separators optional. "09-Jun-202110:18:14GMT" gives day 9, June, year
// 2021, then 10, 18 and 14, and returns 1623233894.
int64_t GetCookieExpiration(const char* text) {
  if (!text) return 0;
  size_t n = strlen(text), at = 0;
  // Reads at most count digits and returns how many it took, leaving the position at the first
  // character not read.
  auto digits = [&](size_t count, int& value) {
    value = 0;
    size_t taken = 0;
    while (taken < count && at < n && IsDigit(text[at])) value = value * 10 + (text[at++] - '0'), taken++;
    return taken;
  };
  struct tm t = {};
  int day = 0;
  if (at < n && IsDigit(text[at])) {
    digits(2, day);
    if (at < n && !IsLetter(text[at])) at++;
  } else if (at < n && !IsLetter(text[at])) {
    at++;
  }
  // The month: three letters, or its first letter.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (at + 3 > n) return 0;
  int month = -1;
  for (int m = 0; m < 12; m++)
    if (!strncmp(text + at, kMonths[m], 3)) month = m;
  if (month < 0) {
    switch (text[at]) {
      case 'J': month = 0; break;
      case 'F': month = 1; break;
      case 'M': month = 2; break;
      case 'A': month = 3; break;
      case 'S': month = 8; break;
      case 'O': month = 9; break;
      case 'N': month = 10; break;
      default: month = 11; break;
    }
  }
  at += 3;
  if (at < n && !IsDigit(text[at])) at++;
  int year = 0;
  // Exactly four digits are taken because, with the blanks gone, the hour follows directly:
  // "202110" must split into 2021 and 10.
  if (digits(4, year) != 4) return 0;
  int hms[3] = {0, 0, 0};
  for (int& part : hms) {
    if (at < n && !IsDigit(text[at])) at++;
    // This also turns away two-digit years: "09-Jun-2110:18:14GMT" reads as year 2110, then 18 and
    // 14, and finds no digits for the seconds.
    if (!digits(2, part)) return 0;
  }
  // Second 60 is let through for leap seconds; timegm and mktime carry it into the next minute.
  if (day < 1 || day > 31 || hms[0] > 23 || hms[1] > 59 || hms[2] > 60) return 0;
  t.tm_mday = day;
  t.tm_mon = month;
  t.tm_year = year - 1900;
  t.tm_hour = hms[0];
  t.tm_min = hms[1];
  t.tm_sec = hms[2];
  t.tm_isdst = 0;
  // Without a "GMT" right after the time, the date is taken as local time of this machine.
  bool gmt = at + 3 <= n && !strncmp(text + at, "GMT", 3);
  time_t result = gmt ? timegm(&t) : mktime(&t);
  return result == time_t(-1) ? 0 : int64_t(result);
}

// Fields the text does not name keep what the caller's cookie held, so pass a fresh one. At now =
// 1000, "id="a b"; Path=/docs; Max-Age=60" is squeezed to "id="ab";Path=/docs;Max-Age=60" and
// gives name "id", value "ab", path "/docs" and expiry 1060.
void ParseCookie(const char* header, int64_t now, COOK& cookie, TEXT<char>* squeezed) {
  std::string text;
  for (const char* p = header ? header : ""; *p; p++)
    if (!IsBlank(*p)) text += *p;
  if (squeezed) Set(*squeezed, text);
  bool first = true;
  size_t at = 0;
  // The last token moves the position to size + 1, which ends the loop; an empty text takes one
  // pass and sets nothing.
  while (at <= text.size()) {
    size_t semi = text.find(';', at);
    if (semi == std::string::npos) semi = text.size();
    std::string token = text.substr(at, semi - at);
    at = semi + 1;
    if (token.empty()) continue;
    size_t eq = token.find('=');
    std::string after = eq == std::string::npos ? "" : token.substr(eq + 1);
    if (first) {
      first = false;
      // Without "=" the position is npos, so the whole token becomes the name and the value stays
      // empty.
      Set(cookie.name, token.substr(0, eq));
      Set(cookie.value, Unquoted(after));
      continue;
    }
    if (StartsWithKeyword(token, "domain")) {
      if (eq != std::string::npos) Set(cookie.domain, Unquoted(after));
    } else if (StartsWithKeyword(token, "path")) {
      if (eq != std::string::npos) Set(cookie.path, Unquoted(after));
    } else if (StartsWithKeyword(token, "max-age")) {
      if (eq != std::string::npos) {
        // Text that is no number reads as 0 and so ends the cookie; strtoll clamps huge numbers,
        // which the overflow test then catches.
        long long seconds = strtoll(after.c_str(), nullptr, 10);
        // A lifetime past the clock's range lasts as long as it can.
        cookie.expires = seconds < 1 ? COOK_DEAD : seconds > INT64_MAX - now ? INT64_MAX : now + int64_t(seconds);
      }
    } else if (StartsWithKeyword(token, "expires")) {
      // The weekday and its comma are passed over.
      if (eq != std::string::npos && after.size() >= 5) cookie.expires = GetCookieExpiration(after.c_str() + 4);
    } else if (StartsWithKeyword(token, "secure")) {
      cookie.secure = 1;
    } else if (StartsWithKeyword(token, "httponly")) {
      cookie.httponly = 1;
    }
  }
}

int VerifyCookie(const COOKIE_SITE& site, COOK& cookie, int64_t now, const COOKIE_SETTINGS& settings) {
  std::string host = LowerText(site.host ? site.host : "");
  // A refusal sets a bit and the checks go on, so a refused cookie is still completed;
  // COOKIE_JAR::Register puts such cookies in its list too.
  auto refuse = [&] { cookie.status |= COOK_REFUSED; };
  if (!settings.enabled || settings.filter == COOKIE_ACCEPT_NONE) refuse();
  if (site.embedded && !settings.unsolicited) refuse();
  if (site.redirectConfirmed && !settings.redirected) refuse();
  std::string domain = Str(cookie.domain);
  if (domain.empty()) {
    domain = host;
  } else {
    domain = LowerText(domain);
    cookie.status |= COOK_DOMAIN_GIVEN;
  }
  // Drops one leading dot, so ".example.com" is kept as "example.com"; a second dot is caught by
  // the check below.
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  Set(cookie.domain, domain);
  // An empty value only ends a cookie of that name.
  const bool ending = cookie.expires == COOK_DEAD || (cookie.expires > 0 && cookie.expires <= now);
  // The dot test also refuses single-label hosts such as "localhost".
  if (!cookie.name.count || (!cookie.value.count && !ending) || domain.empty() ||
      domain.find('.') == std::string::npos || domain[0] == '.')
    refuse();
  // Control characters would travel in a request's header; a name and
  // value past the size every agent keeps are not kept either.
  if (HasControl(cookie.name) || HasControl(cookie.value) || cookie.name.count + cookie.value.count > COOK_TEXT_MAX)
    refuse();
  if (site.script && cookie.httponly) refuse();
  // A Domain attribute must contain the host, at a dot, and not be a
  // public suffix: no site sets or reads another's cookies.
  if ((cookie.status & COOK_DOMAIN_GIVEN) && IsPublicSuffix(domain.c_str())) {
    if (host != domain)
      refuse();
    else
      cookie.status &= uint8_t(~COOK_DOMAIN_GIVEN);  // a suffix's own host keeps it to itself
  }
  if ((cookie.status & COOK_DOMAIN_GIVEN) && !DomainMatches(host, domain)) refuse();
  // Secure cookies come only from secure pages.
  if (cookie.secure && !site.secure) refuse();
  switch (settings.filter) {
    case COOKIE_ACCEPT_ALL: break;
    case COOKIE_SAME_DOMAIN:
      if (!DomainMatches(host, domain)) refuse();
      break;
    case COOKIE_SAME_HOST:
      if (host != domain) refuse();
      break;
    case COOKIE_SELECTED_HOSTS: {
      bool listed = false;
      const std::string& hosts = settings.selectedHosts;
      size_t from = 0;
      while (from <= hosts.size() && !listed) {
        size_t nl = hosts.find('\n', from);
        if (nl == std::string::npos) nl = hosts.size();
        std::string line = hosts.substr(from, nl - from);
        listed = !line.empty() && host.compare(0, line.size(), line) == 0;
        from = nl + 1;
      }
      if (!listed) refuse();
      break;
    }
    // COOKIE_ACCEPT_NONE and unknown filter values end up here, so a bad setting refuses rather
    // than accepts.
    default: refuse(); break;
  }
  if (!cookie.path.count)
    Set(cookie.path, site.folder ? site.folder : "/");
  else
    cookie.status |= COOK_PATH_GIVEN;
  // No expiry was given: the cookie gets 8640000 seconds, 100 days, and the session mark by which
  // the jar keeps it in memory unless the user's settings say otherwise.
  if (cookie.expires == 0) {
    cookie.expires = now + COOK_DEFAULT_LIFE;
    cookie.session = true;
  }
  // Computed from the final domain, lower case and without its leading dot, so that the jar files
  // the cookie under the key a lookup by host will use.
  cookie.domainKey = CodifyDomain(domain.c_str());
  return (cookie.status & COOK_REFUSED) ? 0 : 1;
}

bool CookieMatches(const COOK& cookie, const COOKIE_SITE& site, unsigned flags) {
  std::string host = LowerText(site.host ? site.host : "");
  std::string domain = Str(cookie.domain);
  // Without a Domain attribute a cookie goes only to the host that set it.
  if (host != domain && !((cookie.status & COOK_DOMAIN_GIVEN) && DomainMatches(host, domain))) return false;
  std::string path = Str(cookie.path), folder = site.folder ? site.folder : "/";
  if (!path.empty()) {
    if (folder.compare(0, path.size(), path) != 0) return false;
    // "/docs" covers "/docs/..." but not "/docsecret/".
    if (folder.size() > path.size() && path.back() != '/' && folder[path.size()] != '/') return false;
  }
  if (cookie.secure && !site.secure) return false;
  if (cookie.httponly && !(flags & COOK_WITH_HTTPONLY)) return false;
  return true;
}

// Adding "b=2" with both attributes to "a=1" gives "a=1; b=2;$Domain=example.com;$Path=/docs". The
// attributes appear only when the cookie's own header gave them, not when VerifyCookie filled them
// in.
void AppendCookie(TEXT<char>& header, const COOK& cookie, unsigned flags) {
  std::string out = Str(header);
  if (!out.empty()) out += "; ";
  out += Str(cookie.name) + "=" + Str(cookie.value);
  if (flags & COOK_WITH_ATTRIBUTES) {
    if (cookie.status & COOK_DOMAIN_GIVEN) out += ";$Domain=" + Str(cookie.domain);
    if (cookie.status & COOK_PATH_GIVEN) out += ";$Path=" + Str(cookie.path);
  }
  Set(header, out);
}
