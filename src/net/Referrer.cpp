/*
 * Turns policy text into a code and decides from such a code what a request tells its target about
 * the page it came from. For the text, each comma-separated token is sent by its first letter to a
 * small keyword table, and the first match ends the search. For the request, the referrer's
 * address and origin are laid out once and the policy picks one of them or neither. Nothing is
 * kept between calls.
 */
#include "net/Referrer.h"

#include <cstring>

#include "core/Uri.h"

namespace {
struct KEYWORD {
  const char* text;
  int code;
};

// Keywords by first letter, in the order they are tried.
const KEYWORD kN[] = {{"no-referrer", REFERRER_NO_REFERRER},
                      {"no-referrer-when-downgrade", REFERRER_NO_REFERRER_WHEN_DOWNGRADE}};
// Shorter keywords stand first because tokens match as beginnings: "origin" begins both entries
// and must give the plain one.
const KEYWORD kO[] = {{"origin", REFERRER_ORIGIN}, {"origin-when-cross-origin", REFERRER_ORIGIN_WHEN_CROSS_ORIGIN}};
// "strict-origin-w" is longer than "strict-origin", so it falls through to the third entry, while
// a bare "s" gives same-origin.
const KEYWORD kS[] = {{"same-origin", REFERRER_SAME_ORIGIN},
                      {"strict-origin", REFERRER_STRICT_ORIGIN},
                      {"strict-origin-when-cross-origin", REFERRER_STRICT_ORIGIN_WHEN_CROSS_ORIGIN}};
const KEYWORD kU[] = {{"unsafe-url", REFERRER_UNSAFE_URL}};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

// Whether the token is the keyword or a beginning of it, ignoring case.
bool Names(const char* token, size_t length, const char* keyword) {
  // This check also keeps the loop from reading past the keyword's end.
  if (length > strlen(keyword)) return false;
  for (size_t i = 0; i < length; i++)
    if (Lower(token[i]) != keyword[i]) return false;
  return true;
}

template <size_t N>
int Try(const KEYWORD (&keywords)[N], const char* token, size_t length) {
  for (const KEYWORD& k : keywords)
    if (Names(token, length, k.text)) return k.code;
  return 0;
}

int TokenPolicy(const char* token, size_t length) {
  // An empty token would count as a beginning of any keyword, so it is refused here.
  if (!length) return 0;
  switch (token[0] | 0x20) {
    case 'n': return Try(kN, token, length);
    case 'o': return Try(kO, token, length);
    case 's': return Try(kS, token, length);
    case 'u': return Try(kU, token, length);
    default: return 0;
  }
}

bool IsSecure(const WURI& address) { return (address.LaySchemeBits() & WURI::Https) != 0; }

bool SameText(const TEXT<char>& a, const TEXT<char>& b) {
  return a.count == b.count && (a.count == 0 || !memcmp(a.data, b.data, size_t(a.count)));
}
}  // namespace

int GetReferrerPolicy(const char* text) {
  if (!text) return 0;
  const char* at = text;
  for (;;) {
    const char* comma = strchr(at, ',');
    size_t length = comma ? size_t(comma - at) : strlen(at);
    // With "foo, origin" the first token gives 0, the search moves past the comma and the blank,
    // and the second gives 5.
    if (int code = TokenPolicy(at, length)) return code;
    if (!comma) return 0;
    at = comma + 1;
    while (*at == ' ' || *at == '\t') at++;
  }
}

int ChooseReferrer(const WURI* referrer, const WURI& target, int policy, TEXT<char>& out) {
  out = "";
  if (!referrer) return 0;
  TEXT<char> address, origin, targetOrigin;
  referrer->LayFullAddress(address);
  // The fragment is the page's own business: never sent.
  for (long i = 0; i < address.count; i++)
    if (address.data[i] == '#') {
      address = TEXT<char>(address.data, i);
      break;
    }
  referrer->LayOrigin(origin);
  target.LayOrigin(targetOrigin);
  bool sameOrigin = SameText(origin, targetOrigin);
  // Only leaving https for something else is a downgrade; from plain http nothing is.
  bool downgrade = IsSecure(*referrer) && !IsSecure(target);
  switch (policy) {
    case REFERRER_UNSAFE_URL: out = address; break;
    case REFERRER_NO_REFERRER: break;
    case REFERRER_SAME_ORIGIN:
      if (sameOrigin) out = address;
      break;
    case REFERRER_NO_REFERRER_WHEN_DOWNGRADE:
      if (!downgrade) out = address;
      break;
    case REFERRER_ORIGIN: out = origin; break;
    case REFERRER_STRICT_ORIGIN:
      if (!downgrade) out = origin;
      break;
    case REFERRER_ORIGIN_WHEN_CROSS_ORIGIN: out = sameOrigin ? address : origin; break;
    // Also serves code 0 and unknown codes: the full address within the origin, the bare origin
    // across origins, and nothing across origins on a downgrade.
    default:
      if (sameOrigin && address.count)
        out = address;
      else if (!downgrade)
        out = origin;
      break;
  }
  return out.count > 0;
}
