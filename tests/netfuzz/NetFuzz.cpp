// Feeds arbitrary text to the cookie reader and checks what it accepts, to
// the expiry-date reader and to the referrer-policy reader. The first byte
// picks the site's host and whether it is secure; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/Cookie.h"
#include "net/Referrer.h"

namespace {
const char* const kHosts[] = {"example.com", "www.example.com", "a.co.uk", "co.uk", "localhost", "x.y.z.example.org"};

bool EndsAtDot(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && !host.compare(host.size() - domain.size(), domain.size(), domain) &&
         host[host.size() - domain.size() - 1] == '.';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();
  COOKIE_SITE site;
  site.host = kHosts[(data[0] >> 1) % (sizeof kHosts / sizeof kHosts[0])];
  site.secure = data[0] & 1;
  site.folder = "/docs/";
  COOKIE_SETTINGS settings;
  settings.filter = (data[0] >> 4) % 4 == 3 ? COOKIE_ACCEPT_ALL : COOKIE_SAME_DOMAIN;
  COOK cookie;
  TEXT<char> squeezed;
  ParseCookie(text.c_str(), 1700000000, cookie, &squeezed);
  if (VerifyCookie(site, cookie, 1700000000, settings)) {
    std::string domain(cookie.domain.data, size_t(cookie.domain.count));
    // An accepted cookie belongs to the site that set it, whatever it says.
    if (!EndsAtDot(site.host, domain) || domain.empty() || domain[0] == '.') abort();
    if (cookie.secure && !site.secure) abort();
    if ((cookie.status & COOK_DOMAIN_GIVEN) && IsPublicSuffix(domain.c_str())) abort();
    if (!cookie.name.count || !cookie.value.count) abort();
    TEXT<char> header;
    AppendCookie(header, cookie, COOK_WITH_ATTRIBUTES);
  }
  GetCookieExpiration(text.c_str());
  GetReferrerPolicy(text.c_str());
  return 0;
}
