// The cookie rules: Set-Cookie values read and checked against the site and
// the settings, expiry dates, and which stored cookies a request carries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/Cookie.h"

namespace {
// The fixed clock handed to both parsing and checking, so expiry expectations come out as exact
// sums rather than depending on when the test runs.
constexpr int64_t kNow = 1700000000;

std::string Str(const TEXT<char>& t) { return std::string(t.data, size_t(t.count)); }

COOKIE_SITE Site(const char* host, bool secure = true, const char* folder = "/") {
  COOKIE_SITE s;
  s.host = host;
  s.secure = secure;
  s.folder = folder;
  return s;
}

// The cookie a header gives on a site; accepted or not.
COOK Receive(const char* header, const COOKIE_SITE& site, int* accepted = nullptr,
             const COOKIE_SETTINGS& settings = COOKIE_SETTINGS()) {
  // Parsing sees the header and the clock but no site. Whatever depends on the site, such as the
  // host taken as domain when the header names none, is therefore settled by VerifyCookie, which
  // has to run second on the same cookie.
  COOK c;
  ParseCookie(header, kNow, c, nullptr);
  int ok = VerifyCookie(site, c, kNow, settings);
  if (accepted) *accepted = ok;
  // A refused cookie is returned as well, so that tests can look at the domain and status it was
  // left with.
  return c;
}
}  // namespace

TEST(CookieTest, AHeaderIsReadIntoACookie) {
  int accepted = 0;
  // Blanks around the name, the quoted value and the semicolons have to go, and so do the quotes
  // themselves.
  COOK c = Receive(" id = \"abc\" ; Path=/docs; secure", Site("www.shop.example"), &accepted);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(Str(c.name), "id");
  EXPECT_EQ(Str(c.value), "abc");
  EXPECT_EQ(Str(c.domain), "www.shop.example");
  EXPECT_EQ(Str(c.path), "/docs");
  EXPECT_EQ(c.secure, 1);
  EXPECT_EQ(c.httponly, 0);
  // Compared as a whole rather than bit by bit: a refusal or a Domain attribute would add its own
  // bit and fail here.
  EXPECT_EQ(c.status, COOK_PATH_GIVEN);
  EXPECT_EQ(c.expires, kNow + COOK_DEFAULT_LIFE);
  // A cookie without an expiry still gets a date, the default life, so the session flag is what
  // tells it from one that was given a lifetime.
  EXPECT_TRUE(c.session);
  EXPECT_EQ(c.domainKey, CodifyDomain("shop.example"));
  // Attributes are known by their beginnings; later expiries override.
  c = Receive("a=1; pathx=/a; secure=no; HttpOnly; expires=Wed, 09 Jun 2100 10:18:14 GMT; max-age=60",
              Site("h.example"));
  EXPECT_EQ(Str(c.path), "/a");
  // The attribute's presence counts, not its value: "secure=no" still makes the cookie secure.
  EXPECT_EQ(c.secure, 1);
  EXPECT_EQ(c.httponly, 1);
  // The max-age stands after the 2100 date and replaces it, giving 1700000060.
  EXPECT_EQ(c.expires, kNow + 60);
  EXPECT_FALSE(c.session);
  c = Receive("a=1; max-age=0", Site("h.example"));
  // A zero age is not stored as kNow + 0 but as the special value for a dead cookie.
  EXPECT_EQ(c.expires, COOK_DEAD);
  c = Receive("a=1; max-age=9223372036854775807", Site("h.example"));
  // Adding kNow to the largest 64-bit number would overflow, so the sum has to stop at INT64_MAX.
  EXPECT_EQ(c.expires, INT64_MAX);
}

TEST(CookieTest, CookiesAreRefusedWhereTheyDoNotBelong) {
  struct CASE {
    const char* header;
    const char* host;
    bool secure;
    int accepted;
    const char* domain;  // the domain kept
  } cases[] = {
      {"a=", "h.example", true, 0, "h.example"},                       // an empty value deletes nothing
      {"=1", "h.example", true, 0, "h.example"},
      {"a=1", "localhost", true, 0, "localhost"},                      // a domain without a dot
      {"a=1; Domain=example.com", "www.example.com", true, 1, "example.com"},
      {"a=1; Domain=.Example.COM", "www.example.com", true, 1, "example.com"},
      {"a=1; Domain=example.com", "evilexample.com", true, 0, "example.com"},   // no dot boundary
      {"a=1; Domain=other.com", "www.example.com", true, 0, "other.com"},
      {"a=1; Domain=co.uk", "a.co.uk", true, 0, "co.uk"},                        // a public suffix
      {"a=1; Domain=www.example.com", "example.com", true, 0, "www.example.com"}, // below the host
      {"a=1; secure", "h.example", false, 0, "h.example"},                       // secure only from https
      {"a=1", "h.example", false, 1, "h.example"},
  };
  for (const CASE& c : cases) {
    // Starts at a value that is neither answer, so a result that was not written cannot pass for a
    // refusal.
    int accepted = -1;
    COOK k = Receive(c.header, Site(c.host, c.secure), &accepted);
    EXPECT_EQ(accepted, c.accepted) << c.header << " from " << c.host;
    // The refusal is reported twice, by the return value and by a status bit kept in the cookie,
    // and the two must agree.
    EXPECT_EQ(!(k.status & COOK_REFUSED), c.accepted == 1) << c.header;
    // The domain is checked for refused cookies too. ".Example.COM" shows its normal form: no
    // leading dot, lower case.
    EXPECT_EQ(Str(k.domain), c.domain) << c.header;
  }
}

TEST(CookieTest, SettingsDecideWhatIsAccepted) {
  // Each object departs from the defaults in the one respect it is named for, so a changed outcome
  // can be traced to that setting.
  COOKIE_SETTINGS off, none, all, host, selected, unsolicited, redirected;
  off.enabled = false;
  none.filter = COOKIE_ACCEPT_NONE;
  all.filter = COOKIE_ACCEPT_ALL;
  host.filter = COOKIE_SAME_HOST;
  selected.filter = COOKIE_SELECTED_HOSTS;
  selected.selectedHosts = "bank.example\nwww.shop";
  unsolicited.unsolicited = true;
  redirected.redirected = true;
  COOKIE_SITE embedded = Site("www.shop.example");
  // The two site flags are governed by separate settings: allowing unsolicited cookies admits the
  // embedded site but not the redirected one, and allowing redirected cookies does the reverse.
  // Accepting from all hosts lifts neither restriction.
  embedded.embedded = true;
  COOKIE_SITE elsewhere = Site("www.shop.example");
  elsewhere.redirectConfirmed = true;
  struct CASE {
    const COOKIE_SETTINGS* settings;
    const char* header;
    COOKIE_SITE site;
    int accepted;
  } cases[] = {
      {&off, "a=1", Site("www.shop.example"), 0},
      {&none, "a=1", Site("www.shop.example"), 0},
      {&all, "a=1", Site("www.shop.example"), 1},
      {&all, "a=1; Domain=other.example", Site("www.shop.example"), 0},  // the domain is still checked
      {&host, "a=1; Domain=shop.example", Site("www.shop.example"), 0},
      {&host, "a=1", Site("www.shop.example"), 1},
      {&selected, "a=1", Site("www.shop.example"), 1},
      {&selected, "a=1", Site("www.other.example"), 0},
      {&all, "a=1", embedded, 0},
      {&unsolicited, "a=1", embedded, 1},
      {&all, "a=1", elsewhere, 0},
      {&unsolicited, "a=1", elsewhere, 0},
      {&redirected, "a=1", elsewhere, 1},
      {&redirected, "a=1", embedded, 0},
  };
  for (const CASE& c : cases) {
    int accepted = -1;
    Receive(c.header, c.site, &accepted, *c.settings);
    EXPECT_EQ(accepted, c.accepted) << c.header << " from " << c.site.host;
  }
}

// The texts have their blanks already taken out, so the year runs straight into the hour:
// "202110:18:14" is 2021 followed by 10:18:14. Unreadable dates give 0, the same result as the
// epoch itself.
TEST(CookieTest, ExpiryDatesAreReadWithinTheText) {
  struct CASE {
    const char* text;  // after the weekday
    int64_t seconds;
  } cases[] = {
      {"01Jan197000:00:00GMT", 0},
      {"09Jun202110:18:14GMT", 1623233894},
      {"9-Jun-202110:18:14GMT", 1623233894},
      {"09Jun2021", 0},  // no time
      {"09Jun202110:18:1", 1623233881},
      {"09Ju", 0},
      {"0", 0},
      {"", 0},
      {"99Jun202110:18:14GMT", 0},
      {"09Jun20x110:18:14GMT", 0},
  };
  for (const CASE& c : cases) {
    // Each text alone in its own block: a read past its end is caught.
    std::vector<char> exact(c.text, c.text + strlen(c.text) + 1);
    EXPECT_EQ(GetCookieExpiration(exact.data()), c.seconds) << c.text;
  }
  // Without GMT the time is local.
  setenv("TZ", "EST5", 1);
  // The C library picks up the changed TZ here; without this call the conversion could still use
  // the previous zone.
  tzset();
  // EST5 lies five hours behind UTC, so 10:18:14 there is 15:18:14 UTC, 18000 seconds later than
  // the same text with GMT.
  EXPECT_EQ(GetCookieExpiration("09Jun202110:18:14"), 1623233894 + 5 * 3600);
  // The zone belongs to the whole process and would otherwise carry over into later tests.
  unsetenv("TZ");
  tzset();
  // The epoch is no date: the cookie gets the default life.
  COOK c = Receive("a=1; expires=Thu, 01 Jan 1970 00:00:00 GMT", Site("h.example"));
  EXPECT_EQ(c.expires, kNow + COOK_DEFAULT_LIFE);
}

TEST(CookieTest, RequestsCarryOnlyTheCookiesThatBelongToThem) {
  COOK hostOnly = Receive("h=1", Site("example.com"));
  COOK domain = Receive("d=2; Domain=example.com", Site("example.com"));
  COOK docs = Receive("p=3; Path=/docs", Site("example.com"));
  COOK secure = Receive("s=4; secure", Site("example.com"));
  COOK script = Receive("j=5; HttpOnly", Site("example.com"));
  struct CASE {
    const COOK* cookie;
    COOKIE_SITE site;
    unsigned flags;
    bool sent;
  } cases[] = {
      {&hostOnly, Site("example.com"), 0, true},
      {&hostOnly, Site("www.example.com"), 0, false},  // no Domain attribute: its own host only
      {&domain, Site("www.example.com"), 0, true},
      {&domain, Site("wwwexample.com"), 0, false},
      {&docs, Site("example.com", true, "/docs/"), 0, true},
      {&docs, Site("example.com", true, "/docs/a/"), 0, true},
      {&docs, Site("example.com", true, "/docsecret/"), 0, false},
      {&docs, Site("example.com", true, "/"), 0, false},
      {&secure, Site("example.com", false), COOK_WITH_HTTPONLY, false},
      {&secure, Site("example.com", true), 0, true},
      {&script, Site("example.com"), 0, false},  // never to scripts
      {&script, Site("example.com"), COOK_WITH_HTTPONLY, true},
  };
  // A path matches whole segments: "/docs" covers "/docs/" and "/docs/a/", but not "/docsecret/",
  // which merely starts with the same letters.
  for (const CASE& c : cases)
    EXPECT_EQ(CookieMatches(*c.cookie, c.site, c.flags), c.sent) << Str(c.cookie->name) << " to " << c.site.host
                                                                  << c.site.folder;
  // A public suffix naming itself keeps the cookie to its own host.
  COOK suffix = Receive("x=1; Domain=co.uk", Site("co.uk"));
  // The cookie is not refused, but its Domain attribute is forgotten. Otherwise a cookie set by
  // co.uk would go to every host below it.
  EXPECT_FALSE(suffix.status & (COOK_REFUSED | COOK_DOMAIN_GIVEN));
  EXPECT_FALSE(CookieMatches(suffix, Site("a.co.uk"), 0));
  TEXT<char> header;
  AppendCookie(header, hostOnly, 0);
  // The second call finds text in the header and puts "; " in front of its own pair, so callers
  // add no separators.
  AppendCookie(header, domain, 0);
  EXPECT_EQ(Str(header), "h=1; d=2");
  TEXT<char> withAttributes;
  // An attribute is written back when the cookie was given it: the first cookie has a domain and
  // no path, the second a path and no domain.
  AppendCookie(withAttributes, domain, COOK_WITH_ATTRIBUTES);
  AppendCookie(withAttributes, docs, COOK_WITH_ATTRIBUTES);
  EXPECT_EQ(Str(withAttributes), "d=2;$Domain=example.com; p=3;$Path=/docs");
}

TEST(CookieTest, PublicSuffixesComeFromTheList) {
  // A writable array, because mkstemp puts the generated name in place of the X characters.
  char path[] = "/tmp/suffixXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char list[] = "// a comment\ncom\nco.uk\n*.ck\n!www.ck\n";
  // The string's terminating zero is left out of the file.
  ASSERT_EQ(write(fd, list, sizeof list - 1), ssize_t(sizeof list - 1));
  close(fd);
  SetPublicSuffixFile(path);
  struct CASE {
    const char* domain;
    bool suffix;
  } cases[] = {{"com", true},   {"example.com", false}, {"co.uk", true},  {"CO.UK", true},
               {"a.co.uk", false}, {"x.ck", true},       {"www.ck", false}, {"org", true}};
  for (const CASE& c : cases) EXPECT_EQ(IsPublicSuffix(c.domain), c.suffix) << c.domain;
  unlink(path);
  SetPublicSuffixFile("/nonexistent/list");
  EXPECT_TRUE(IsPublicSuffix("com"));
  EXPECT_FALSE(IsPublicSuffix("co.uk"));  // without the list only single labels
  // Null returns to the default list, which also leaves later tests without the bad path set just
  // above.
  SetPublicSuffixFile(nullptr);
  EXPECT_TRUE(IsPublicSuffix("co.uk"));  // Debian's list
}

TEST(CookieTest, DomainKeysGroupTheLastTwoLabels) {
  // Labels before the last two do not affect the key, so cookies of a site and its subdomains
  // share one.
  EXPECT_EQ(CodifyDomain("a.b.example.com"), CodifyDomain("example.com"));
  EXPECT_NE(CodifyDomain("example.com"), CodifyDomain("example.org"));
  // h = rotl(h, 4) ^ byte over "ab".
  EXPECT_EQ(CodifyDomain("ab"), ((uint32_t('a') << 4) ^ uint32_t('b')));
}
