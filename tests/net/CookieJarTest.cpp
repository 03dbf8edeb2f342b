// The cookie jar over its record file: cookies kept across openings, updated
// in place, expired and removed, session cookies kept in memory only, and
// the header each request gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/CookieJar.h"

namespace {
constexpr int64_t kNow = 1700000000;

class CookieJarTest : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/cookiejarXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    std::string file = folder + "/" + CKS_FILE;
    path = std::u16string(file.begin(), file.end());
    ASSERT_TRUE(jar.Open(path.c_str()));
  }
  void TearDown() override {
    jar.Close();
    EXPECT_EQ(system(("rm -rf " + folder).c_str()), 0);
  }
  static COOKIE_SITE Site(const char* host, bool secure = true, const char* folder = "/") {
    COOKIE_SITE s;
    s.host = host;
    s.secure = secure;
    s.folder = folder;
    return s;
  }
  int Set(const char* header, const COOKIE_SITE& site, int64_t now = kNow) {
    return jar.Register(site, header, now, settings);
  }
  std::string Sent(const COOKIE_SITE& site, int64_t now = kNow, unsigned flags = COOK_WITH_HTTPONLY) {
    TEXT<char> header;
    jar.Find(site, flags, now, header);
    return std::string(header.data, size_t(header.count));
  }
  void Reopen() {
    jar.Close();
    ASSERT_TRUE(jar.Open(path.c_str()));
  }
  std::string folder;
  std::u16string path;
  COOKIE_SETTINGS settings;
  COOKIE_JAR jar;
};
}  // namespace

TEST_F(CookieJarTest, CookiesAreKeptAcrossOpeningsAndSentWhereTheyBelong) {
  EXPECT_EQ(Set("id=\"abc\"; Path=/docs; secure; max-age=3600", Site("www.shop.example")), 1);
  EXPECT_EQ(Set("a=1; Domain=shop.example; max-age=3600", Site("www.shop.example")), 1);
  EXPECT_EQ(Set("b=2; max-age=3600", Site("www.shop.example")), 1);
  EXPECT_EQ(Set("x=9; max-age=3600", Site("evilshop.example")), 1);
  Reopen();
  EXPECT_EQ(Sent(Site("www.shop.example", true, "/docs/")), "id=abc; a=1; b=2");
  EXPECT_EQ(Sent(Site("www.shop.example", false, "/docs/")), "a=1; b=2");  // secure only over https
  EXPECT_EQ(Sent(Site("www.shop.example", true, "/docsecret/")), "a=1; b=2");
  EXPECT_EQ(Sent(Site("img.shop.example")), "a=1");                         // the Domain cookie only
  EXPECT_EQ(Sent(Site("evilshop.example")), "x=9");
  TEXT<char> header;
  EXPECT_EQ(jar.Find(Site("www.shop.example", true, "/docs/"), COOK_WITH_ATTRIBUTES | COOK_WITH_HTTPONLY, kNow, header),
            3);
  EXPECT_EQ(std::string(header.data, size_t(header.count)),
            "id=abc;$Path=/docs; a=1;$Domain=shop.example; b=2");
}

TEST_F(CookieJarTest, UpdatesKeepWhatTheyShouldAndDeadCookiesGo) {
  COOKIE_SITE site = Site("h.example");
  EXPECT_EQ(Set("a=1; max-age=100", site), 1);
  // The same value with a later expiry changes nothing.
  EXPECT_EQ(Set("a=1; max-age=1000", site), 0);
  EXPECT_EQ(Sent(site, kNow + 500), "");
  // Another value replaces it in place; max-age 0 kills it.
  EXPECT_EQ(Set("b=1; max-age=100", site), 1);
  EXPECT_EQ(Set("b=2; max-age=0", site), 0);
  EXPECT_EQ(Sent(site), "a=1");
  // Its record went with that lookup: the name is new again.
  EXPECT_EQ(Set("b=3; max-age=100", site), 1);
  EXPECT_EQ(Sent(site), "a=1; b=3");
  // One name on two paths: both, in file order.
  EXPECT_EQ(Set("p=1; Path=/; max-age=100", site), 1);
  EXPECT_EQ(Set("p=2; Path=/docs; max-age=100", site), 1);
  EXPECT_EQ(Sent(Site("h.example", true, "/docs/")), "a=1; b=3; p=1; p=2");
  // A plain page cannot overwrite a secure cookie.
  EXPECT_EQ(Set("s=1; secure; max-age=100", site), 1);
  EXPECT_EQ(Set("s=2; max-age=100", Site("h.example", false)), 0);
  EXPECT_EQ(Sent(site), "a=1; b=3; p=1; s=1");
  // Refused cookies are not stored.
  EXPECT_EQ(Set("e=", site), 0);
  EXPECT_EQ(Set("d=1; Domain=example", site), 0);
}

TEST_F(CookieJarTest, SessionCookiesStayInMemoryUnlessKept) {
  COOKIE_SITE site = Site("h.example");
  EXPECT_EQ(Set("s=1", site), 1);
  EXPECT_EQ(Sent(site), "s=1");
  EXPECT_EQ(Set("s=2", site), 0);  // updated in place
  EXPECT_EQ(Sent(site), "s=2");
  EXPECT_EQ(Sent(site, kNow + COOK_DEFAULT_LIFE), "");
  Reopen();
  EXPECT_EQ(Sent(site), "");
  settings.keepAfterSession = true;
  EXPECT_EQ(Set("k=1", site), 1);
  Reopen();
  EXPECT_EQ(Sent(site), "k=1");
  // Scripts never see httponly cookies.
  EXPECT_EQ(Set("h=1; HttpOnly; max-age=100", site), 1);
  EXPECT_EQ(Sent(site, kNow, 0), "k=1");
}

TEST_F(CookieJarTest, AnUnreadableFileIsBuiltAnew) {
  jar.Close();
  for (const char* ext : {".dat", ".idx"}) {
    FILE* f = fopen((folder + "/" + CKS_FILE + ext).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a record file at all", f);
    fclose(f);
  }
  ASSERT_TRUE(jar.Open(path.c_str()));
  EXPECT_EQ(Sent(Site("h.example")), "");
  EXPECT_EQ(Set("a=1; max-age=100", Site("h.example")), 1);
  EXPECT_EQ(Sent(Site("h.example")), "a=1");
}

// What a script's document.cookie may do, against what a response may: no
// HttpOnly cookie, no change to one, the same rules otherwise; a cookie
// ends by its own name with any value (an empty one too), in the file or in
// memory; control characters and oversized cookies are never kept.
TEST_F(CookieJarTest, ScriptsSetCookiesByTheResponsesRulesButNeverHttpOnlyOnes) {
  COOKIE_SITE response = Site("h.example");
  COOKIE_SITE script = response;
  script.script = true;
  COOKIE_SITE plainScript = Site("h.example", false);
  plainScript.script = true;
  const std::string big(COOK_TEXT_MAX, 'v');
  const std::string justFits = "n=" + std::string(COOK_TEXT_MAX - 1, 'v');
  const struct {
    const char* label;
    std::string text;
    const COOKIE_SITE* site;
    int added;
    const char* sent;  // the header afterwards, HttpOnly ones included
  } steps[] = {
      {"response sets httponly", "h=1; HttpOnly; max-age=100", &response, 1, "h=1"},
      {"script sets httponly", "j=1; HttpOnly; max-age=100", &script, 0, "h=1"},
      {"script overwrites httponly", "h=2; max-age=100", &script, 0, "h=1"},
      {"script ends httponly", "h=1; max-age=0", &script, 0, "h=1"},
      {"script sets", "s=1; max-age=100", &script, 1, "h=1; s=1"},
      {"script sets session", "t=1", &script, 1, "h=1; s=1; t=1"},
      {"plain script sets secure", "u=1; secure", &plainScript, 0, "h=1; s=1; t=1"},
      {"control character", "c=a\x01" "b; max-age=100", &script, 0, "h=1; s=1; t=1"},
      {"delete character", "c=a\x7f; max-age=100", &script, 0, "h=1; s=1; t=1"},
      {"too big", "b=" + big, &script, 0, "h=1; s=1; t=1"},
      {"just fits", justFits, &script, 1, nullptr},
      {"same value ends", "s=1; max-age=0", &script, 0, nullptr},
      {"empty value ends a session one", "t=; max-age=0", &script, 0, nullptr},
      {"past date ends", "n=; expires=Sat, 01 Jan 2000 00:00:00 GMT", &script, 0, "h=1"},
      {"empty value alone is refused", "e=", &script, 0, "h=1"},
      {"an ended unknown cookie is not kept", "z=1; max-age=0", &script, 0, "h=1"},
      {"response ends httponly", "h=; max-age=0", &response, 0, ""},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Set(s.text.c_str(), *s.site), s.added) << s.label;
    if (s.sent) {
      EXPECT_EQ(Sent(response), s.sent) << s.label;
    }
  }
  // Ended cookies are gone from the file too.
  Reopen();
  EXPECT_EQ(Sent(response), "");
}

// However many cookies a site sets, its domain keeps its newest ones, in the
// file and in memory alike, and memory keeps the newest session cookies of
// all sites.
TEST_F(CookieJarTest, ADomainKeepsItsNewestCookiesOnly) {
  auto count = [](const std::string& header) {
    return header.empty() ? 0 : 1 + int(std::count(header.begin(), header.end(), ';'));
  };
  const struct {
    const char* label;
    const char* attributes;
  } kinds[] = {{"kept in the file", "; max-age=1000"}, {"session", ""}};
  for (const auto& kind : kinds) {
    COOKIE_SITE site = Site("www.full.example"), neighbour = Site("other.example");
    ASSERT_EQ(Set((std::string("n=1") + kind.attributes).c_str(), neighbour), 1) << kind.label;
    for (int i = 0; i <= COOK_DOMAIN_MAX; i++)
      ASSERT_EQ(Set(("c" + std::to_string(i) + "=1" + kind.attributes).c_str(), site, kNow + i), 1)
          << kind.label << " " << i;
    std::string sent = Sent(site, kNow + COOK_DOMAIN_MAX);
    EXPECT_EQ(count(sent), COOK_DOMAIN_MAX) << kind.label;
    EXPECT_EQ(sent.find("c0="), std::string::npos) << kind.label << ": the oldest went";
    EXPECT_NE(sent.find("c1="), std::string::npos) << kind.label;
    EXPECT_NE(sent.find("c" + std::to_string(COOK_DOMAIN_MAX) + "="), std::string::npos) << kind.label;
    EXPECT_EQ(Sent(neighbour, kNow + COOK_DOMAIN_MAX), "n=1") << kind.label;
    Reopen();  // session cookies go; the file is emptied below
    for (int i = 0; i <= COOK_DOMAIN_MAX; i++) Set(("c" + std::to_string(i) + "=; max-age=0").c_str(), site);
    Set("n=; max-age=0", neighbour);
    ASSERT_EQ(Sent(site), "") << kind.label;  // the lookups take the ended records away
    ASSERT_EQ(Sent(neighbour), "") << kind.label;
  }
  // Session cookies of many sites: the oldest of all go first.
  const int perSite = 150, sites = COOK_SESSION_MAX / perSite + 1;
  for (int s = 0; s < sites; s++)
    for (int i = 0; i < perSite; i++)
      ASSERT_EQ(Set(("c" + std::to_string(i) + "=1").c_str(), Site(("s" + std::to_string(s) + ".example").c_str())), 1);
  EXPECT_EQ(Sent(Site("s0.example")), "") << "the first site's went";
  EXPECT_EQ(count(Sent(Site("s1.example"))), perSite);
  EXPECT_EQ(count(Sent(Site(("s" + std::to_string(sites - 1) + ".example").c_str()))), perSite);
}

namespace {
// Clocks the test moves on: one far ahead of the file's times (a file still
// for long) and the system's (a file changed a moment ago).
int64_t moved = 0;
int64_t StillFileClock() { return int64_t(4000000000) * 1000000000 + moved; }
int64_t SystemClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + moved;
}
}  // namespace

// The jar answers lookups from memory once it has read a domain's records
// and asks the file whether another writer (another run of the program)
// changed it once per COOK_CHECK_NS at most: such a change is seen at the
// first lookup after that, whether the file was still for long or changed
// a moment ago (its times may then not have moved).
TEST_F(CookieJarTest, AnotherWritersChangesAreSeenAtTheNextLookup) {
  const struct {
    const char* label;
    int64_t (*clock)();
    bool fixed;  // moves only when the test moves it
  } clocks[] = {{"still file", StillFileClock, true}, {"changed a moment ago", SystemClock, false}};
  for (const auto& c : clocks) {
    jar.clock = c.clock;
    COOKIE_SITE site = Site("www.kept.example");
    ASSERT_EQ(Set("a=1; max-age=3600", site), 1) << c.label;
    EXPECT_EQ(Sent(site), "a=1") << c.label;
    COOKIE_JAR other;
    other.clock = c.clock;
    ASSERT_TRUE(other.Open(path.c_str())) << c.label;
    const struct {
      const char* header;
      const char* sent;
    } steps[] = {
        {"b=2; max-age=3600", "a=1; b=2"},
        {"a=longer; max-age=3600", "a=longer; b=2"},
        {"a=x; max-age=0", "b=2"},
        {"b=3; max-age=3600", "b=3"},
    };
    std::string before = "a=1";
    for (const auto& s : steps) {
      other.Register(site, s.header, kNow, settings);
      if (c.fixed) {
        EXPECT_EQ(Sent(site), before) << c.label << ": " << s.header << ", from memory until the next look";
      }
      moved += COOK_CHECK_NS;
      EXPECT_EQ(Sent(site), s.sent) << c.label << ": " << s.header;
      EXPECT_EQ(Sent(site), s.sent) << c.label << ": " << s.header << ", read again";
      before = s.sent;
    }
    // This jar's own change reaches the other one too, and its own writes
    // are seen at once.
    ASSERT_EQ(Set("c=1; max-age=3600", site), 1) << c.label;
    EXPECT_EQ(Sent(site), "b=3; c=1") << c.label;
    moved += COOK_CHECK_NS;
    TEXT<char> header;
    other.Find(site, COOK_WITH_HTTPONLY, kNow, header);
    EXPECT_EQ(std::string(header.data, size_t(header.count)), "b=3; c=1") << c.label;
    other.Close();
    Set("b=; max-age=0", site);
    Set("c=; max-age=0", site);
    Set("b=0; max-age=0", site);
    Set("c=0; max-age=0", site);
    EXPECT_EQ(Sent(site), "") << c.label;
  }
}
