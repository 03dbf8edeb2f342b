// The referrer policy of the browsing store: the policy a "Referrer-Policy"
// header or a referrer meta element names, and the "Referer" value a request
// carries for the page that led to it.
#pragma once
#include <cstdint>

#include "core/Text.h"

class WURI;

// Policy codes, as documents and elements keep them.
enum REFERRER_POLICY : uint16_t {
  REFERRER_NONE_GIVEN = 0,
  REFERRER_UNSAFE_URL = 1,
  REFERRER_NO_REFERRER = 2,
  REFERRER_SAME_ORIGIN = 3,
  REFERRER_NO_REFERRER_WHEN_DOWNGRADE = 4,
  REFERRER_ORIGIN = 5,
  REFERRER_STRICT_ORIGIN = 6,
  REFERRER_ORIGIN_WHEN_CROSS_ORIGIN = 7,
  REFERRER_STRICT_ORIGIN_WHEN_CROSS_ORIGIN = 8,
};

// The code of the first comma-separated token that names a policy (a token
// may be a beginning of its keyword); 0 when none does.
int GetReferrerPolicy(const char* text);

// The "Referer" value of a request for `target` on behalf of the page at
// `referrer` under `policy`; 1 when `out` is not empty. A null referrer
// sends nothing. The document-level call (`EmitReferrerFor`) picks the
// parent document and the policy in force and comes here.
int ChooseReferrer(const WURI* referrer, const WURI& target, int policy, TEXT<char>& out);
