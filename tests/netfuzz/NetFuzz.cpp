// Feeds arbitrary text to the cookie reader and checks what it accepts, to
// the expiry-date reader and to the referrer-policy reader; or arbitrary
// bytes to the readers of "nvg.hst" and of stored documents' descriptors.
// A first byte below 0xC0 picks the site's host and whether it is secure and
// the rest is cookie text; 0xC0-0xDF read the rest as "nvg.hst", 0xE0-0xFF as
// a descriptor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docs/DocumentDescriptor.h"
#include "net/Cookie.h"
#include "net/Referrer.h"
#include "net/StoredFiles.h"

namespace {
const char* const kHosts[] = {"example.com", "www.example.com", "a.co.uk", "co.uk", "localhost", "x.y.z.example.org"};

bool EndsAtDot(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && !host.compare(host.size() - domain.size(), domain.size(), domain) &&
         host[host.size() - domain.size() - 1] == '.';
}
constexpr uint8_t kBrowsingFileMode = 0xC0, kDescriptorMode = 0xE0;

// Reads the bytes as one of the files; what reads is written out, read back
// and written again: both writings must be the same bytes, and no reading
// may pass the end of what it was given.
template <class READ>
void RoundTrip(const uint8_t* data, size_t size, READ transfer) {
  std::vector<uint8_t> input(data, data + size);
  SRLZ in(input.data(), input.size(), SRLZ::Reading);
  if (!transfer(in)) return;
  if (in.cursor > in.end) abort();
  std::vector<uint8_t> first(size * 4 + 64), second(size * 4 + 64);
  SRLZ out(first.data(), first.size(), SRLZ::Writing);
  if (!transfer(out)) abort();
  first.resize(size_t(out.cursor - out.start));
  SRLZ again(first.data(), first.size(), SRLZ::Reading);
  if (!transfer(again) || again.cursor != again.end) abort();
  SRLZ out2(second.data(), second.size(), SRLZ::Writing);
  if (!transfer(out2)) abort();
  second.resize(size_t(out2.cursor - out2.start));
  if (first != second) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] >= kDescriptorMode) {
    RoundTrip(data + 1, size - 1, [](SRLZ& s) {
      static DCMT_DSCR* kept = nullptr;  // written as it was read
      if (!s.IsWriting()) {
        delete kept;
        kept = new DCMT_DSCR();
      }
      return TransferDescriptorFile(s, *kept) != 0;
    });
    return 0;
  }
  if (data[0] >= kBrowsingFileMode) {
    struct FILE_LISTS {
      LIST<DMND> typed;
      LIST<EPSD> visits;
      LIST<ANCH> marks;
    };
    RoundTrip(data + 1, size - 1, [](SRLZ& s) {
      static FILE_LISTS* kept = nullptr;
      if (!s.IsWriting()) {
        delete kept;
        kept = new FILE_LISTS();
      }
      return TransferBrowsingFile(s, kept->typed, kept->visits, kept->marks) != 0;
    });
    return 0;
  }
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
    // An empty value only comes to end a cookie of its name.
    const bool ending = cookie.expires == COOK_DEAD || (cookie.expires > 0 && cookie.expires <= 1700000000);
    if (!cookie.name.count || (!cookie.value.count && !ending)) abort();
    // Nothing that could break a request's header, nothing oversized.
    if (cookie.name.count + cookie.value.count > COOK_TEXT_MAX) abort();
    for (const TEXT<char>* part : {&cookie.name, &cookie.value})
      for (long i = 0; i < part->count; i++)
        if ((unsigned char)part->data[i] < 0x20 || part->data[i] == 0x7F) abort();
    TEXT<char> header;
    AppendCookie(header, cookie, COOK_WITH_ATTRIBUTES);
  }
  GetCookieExpiration(text.c_str());
  GetReferrerPolicy(text.c_str());
  return 0;
}
