// The referrer policy: header values read into codes, and the "Referer"
// value each policy gives between pages of the same and other origins.
#include <gtest/gtest.h>

#include <string>

#include "core/Uri.h"
#include "net/Referrer.h"

TEST(ReferrerPolicyTest, ValuesNameTheFirstPolicyTheyCanRead) {
  struct CASE {
    const char* text;
    int code;
  } cases[] = {
      {"no-referrer", REFERRER_NO_REFERRER},
      {"NO-REFERRER-WHEN-DOWNGRADE", REFERRER_NO_REFERRER_WHEN_DOWNGRADE},
      {"unsafe-url", REFERRER_UNSAFE_URL},
      {"same-origin", REFERRER_SAME_ORIGIN},
      {"strict-origin-when-cross-origin", REFERRER_STRICT_ORIGIN_WHEN_CROSS_ORIGIN},
      {"x, origin", REFERRER_ORIGIN},            // the blanks after a comma are passed over
      {"x,   unsafe-url", REFERRER_UNSAFE_URL},
      {"origin-when-cross", REFERRER_ORIGIN_WHEN_CROSS_ORIGIN},  // a beginning of its keyword
      {"no", REFERRER_NO_REFERRER},
      {"strict", REFERRER_STRICT_ORIGIN},
      {"origin-x", 0},
      {" origin", 0},  // a blank before the token stays in it
      {"origin ,same-origin", REFERRER_SAME_ORIGIN},
      {"", 0},
      {nullptr, 0},
      {",,,", 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(GetReferrerPolicy(c.text), c.code) << (c.text ? c.text : "(null)");
}

TEST(ReferrerPolicyTest, EachPolicySendsTheAddressTheOriginOrNothing) {
  const char* page = "https://a.example/docs/page.html?q=1#part";
  const char* full = "https://a.example/docs/page.html?q=1";
  const char* origin = "https://a.example";
  struct CASE {
    int policy;
    const char* target;
    const char* sent;  // empty: nothing
  } cases[] = {
      // No policy: same origin the address, another secure origin the origin, a plain one nothing.
      {REFERRER_NONE_GIVEN, "https://a.example/other", full},
      {REFERRER_NONE_GIVEN, "https://b.example/", origin},
      {REFERRER_NONE_GIVEN, "http://b.example/", ""},
      {REFERRER_NONE_GIVEN, "http://a.example/", ""},  // another scheme is another origin
      {REFERRER_STRICT_ORIGIN_WHEN_CROSS_ORIGIN, "https://b.example/", origin},
      {REFERRER_UNSAFE_URL, "http://b.example/", full},
      {REFERRER_NO_REFERRER, "https://a.example/", ""},
      {REFERRER_SAME_ORIGIN, "https://a.example/x", full},
      {REFERRER_SAME_ORIGIN, "https://b.example/x", ""},
      {REFERRER_NO_REFERRER_WHEN_DOWNGRADE, "https://b.example/", full},
      {REFERRER_NO_REFERRER_WHEN_DOWNGRADE, "http://b.example/", ""},
      {REFERRER_ORIGIN, "http://b.example/", origin},
      {REFERRER_STRICT_ORIGIN, "http://b.example/", ""},
      {REFERRER_STRICT_ORIGIN, "https://b.example/", origin},
      {REFERRER_ORIGIN_WHEN_CROSS_ORIGIN, "https://a.example/y", full},
      {REFERRER_ORIGIN_WHEN_CROSS_ORIGIN, "http://b.example/", origin},
      {99, "https://a.example/y", full},
  };
  WURI from;
  ASSERT_EQ(from.Configure(page, nullptr, 0), 1);
  for (const CASE& c : cases) {
    WURI to;
    ASSERT_EQ(to.Configure(c.target, nullptr, 0), 1);
    TEXT<char> out;
    int sent = ChooseReferrer(&from, to, c.policy, out);
    std::string text(out.data, size_t(out.count));
    EXPECT_EQ(text, c.sent) << c.policy << " " << c.target;
    EXPECT_EQ(sent, *c.sent ? 1 : 0) << c.policy << " " << c.target;
  }
  // Plain pages are never downgraded; without a referrer nothing is sent.
  WURI plain, to;
  plain.Configure("http://p.example:8080/a", nullptr, 0);
  to.Configure("http://q.example/", nullptr, 0);
  TEXT<char> out;
  EXPECT_EQ(ChooseReferrer(&plain, to, REFERRER_NONE_GIVEN, out), 1);
  EXPECT_EQ(std::string(out.data, size_t(out.count)), "http://p.example:8080");
  EXPECT_EQ(ChooseReferrer(nullptr, to, REFERRER_UNSAFE_URL, out), 0);
  EXPECT_EQ(out.count, 0);
}
