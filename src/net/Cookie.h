// The rules of the cookie jar: a "Set-Cookie" value read into a cookie, the
// checks a cookie must pass before it is kept, the date form of its expiry,
// and the match that decides which cookies a request carries. Cookies go
// back only where they belong: to hosts that domain-match with a dot
// boundary, under paths that match with a "/" boundary, secure ones only
// over https.
#pragma once
#include <cstdint>
#include <string>

#include "core/Text.h"

// Status bits of a cookie.
enum : uint8_t {
  COOK_DOMAIN_GIVEN = 0x01,  // the domain came from a Domain attribute
  COOK_PATH_GIVEN = 0x02,    // the path came from a Path attribute
  COOK_REFUSED = 0x80,
};

// Flags of a lookup.
enum : unsigned {
  COOK_WITH_ATTRIBUTES = 1,  // add $Domain and $Path
  COOK_WITH_HTTPONLY = 2,    // the network's own header, not a script's read
};

constexpr int64_t COOK_DEFAULT_LIFE = 8640000;   // seconds a cookie without expiry lives
constexpr int64_t COOK_PURGE_AFTER = 10368000;   // seconds past its expiry a cookie stays in the file
constexpr int64_t COOK_DEAD = -1;                // max-age 0 or less
constexpr long COOK_TEXT_MAX = 4096;             // bytes of a cookie's name and value together

struct COOK {
  TEXT<char> name;
  TEXT<char> value;
  TEXT<char> domain;  // lower case, no leading dot
  TEXT<char> path;
  int64_t created = 0;
  int64_t expires = 0;  // 0 none given; COOK_DEAD dead
  uint32_t domainKey = 0;
  uint8_t secure = 0;
  uint8_t httponly = 0;
  uint8_t reserved = 0;
  uint8_t status = 0;
  bool session = false;  // no Max-Age or Expires: kept after the session only when asked
};

// Cookie settings of the preferences.
enum COOKIE_FILTER {
  COOKIE_ACCEPT_ALL = 0,
  COOKIE_SAME_DOMAIN = 1,
  COOKIE_SAME_HOST = 2,
  COOKIE_SELECTED_HOSTS = 3,
  COOKIE_ACCEPT_NONE = 4,
};
struct COOKIE_SETTINGS {
  bool enabled = true;             // 625
  bool unsolicited = false;        // 626: cookies of embedded documents (images, scripts, frames)
  bool redirected = false;         // 627: cookies of documents redirected to another domain
  bool keepAfterSession = false;   // 628
  int filter = COOKIE_SAME_DOMAIN; // 629
  std::string selectedHosts;       // 635: lower-case host names, one a line
};

// What the jar knows of the document a cookie comes from or goes to.
struct COOKIE_SITE {
  const char* host = "";
  const char* folder = "/";       // the address's path through its last "/"
  bool secure = false;            // an https address
  bool embedded = false;          // fetched for an embedding element
  bool redirectConfirmed = false; // redirected to another domain on the user's word
  bool script = false;            // a script's document.cookie, not a response
};

// The key that groups cookies by the last two labels of their domain.
uint32_t CodifyDomain(const char* domain);

// A date of a cookie's Expires attribute (whitespace already removed), in
// seconds since the epoch; 0 for anything that is not such a date.
int64_t GetCookieExpiration(const char* text);

// Reads a "Set-Cookie" value at `now`; `squeezed` gets the value without
// whitespace, as the console shows it.
void ParseCookie(const char* header, int64_t now, COOK& cookie, TEXT<char>* squeezed);

// Completes the cookie for the site and sets COOK_REFUSED on each failed
// check; 1 when accepted. A script may not set an HttpOnly cookie.
int VerifyCookie(const COOKIE_SITE& site, COOK& cookie, int64_t now, const COOKIE_SETTINGS& settings);

// Whether a stored cookie goes with a request of the site (expiry aside).
bool CookieMatches(const COOK& cookie, const COOKIE_SITE& site, unsigned flags);
// Adds the cookie to a "cookie" header value.
void AppendCookie(TEXT<char>& header, const COOK& cookie, unsigned flags);

// Whether the domain is a public suffix ("com", "co.uk"), by Debian's list
// read once; without the list, a domain of one label.
bool IsPublicSuffix(const char* domain);
// Reads the list from another file (tests); null goes back to Debian's.
void SetPublicSuffixFile(const char* path);
