// Result links told from an engine's own links on committed results pages,
// and the address rules underneath: top-level domains, network addresses
// inside links, machine-encoded addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageKit.h"
#include "search/Search.h"
#include "widgets/Globals.h"

using search_kit::FIXTURE_PAGE;
using search_kit::ReadFixture;
using search_kit::Texts;

namespace {

class Extraction : public ::testing::Test {
protected:
  void SetUp() override {
    Global.lock.On();
    saved.Replicate(Global.engines);
    Global.engines.Erase();
    Global.lock.Off();
  }
  void TearDown() override {
    Global.lock.On();
    Global.engines.Replicate(saved);
    Global.lock.Off();
  }
  std::vector<std::string> Extract(const std::string& fixture, const char* address, unsigned kind = 3) {
    FIXTURE_PAGE f(address, ReadFixture(fixture));
    LIST<TEXT<char> > results;
    SRCH::GetSearchResults(f.page, kind, results);
    return Texts(results);
  }
  LIST<CRWL> saved;
};

TEST_F(Extraction, TheRulesOnOneResultsPage) {
  std::vector<std::string> got = Extract("results-rules.html", "http://search.example.com/find?q=cheap+flights");
  // Rejected: the engine's own domain (web.example.com, relative links), the
  // parents of a taken link, four variables, a port, the echoed question and
  // the link carrying the page's own variable; a mail address has no scheme
  // before its host, so it parses as no address.
  std::vector<std::string> expected = {
      "http://example.org/page",
      "http://example.net/docs/intro",
      "http://example.net/docs/intro/more",
      "http://example.net/documents",
      "http://three.example.info/t?a=1&b=2&c=3",
      "http://redirect.example.org/x&sig=1",
      "http://shop.example.az/item",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(Extraction, EncodedLinksGoOnlyWhenPlainOnesOutnumberAQuarter) {
  std::vector<std::string> mixed = Extract("results-mixed.html", "http://search.example.com/find?q=x");
  ASSERT_EQ(mixed.size(), 6u);
  for (const std::string& m : mixed) EXPECT_NE(m.find("plain"), std::string::npos) << m;
  std::vector<std::string> encoded = Extract("results-encoded.html", "http://search.example.com/find?q=x");
  EXPECT_EQ(encoded.size(), 4u);
}

TEST_F(Extraction, LinksToAKnownEngineAreNotResults) {
  CRWL engine;
  engine.name = u"Other";
  engine.address = "www.example.info";
  Global.lock.On();
  Global.engines.AppendItem(&engine);
  Global.lock.Off();
  std::vector<std::string> got = Extract("results-rules.html", "http://search.example.com/find?q=cheap+flights");
  for (const std::string& g : got) EXPECT_EQ(g.find("example.info"), std::string::npos) << g;
  EXPECT_FALSE(got.empty());
}

TEST_F(Extraction, ParentsOfTakenLinksAmongNeighbouringNames) {
  // Names that sort between a name and the same name followed by "/"
  // ("docs-old", "docs.v2") are taken before "docs/intro"; the parents of
  // each are still found, and their neighbours are not taken for parents.
  struct CASE {
    const char* href;
    bool taken;
  } cases[] = {
      {"http://example.net/docs-old/a", true},
      {"http://example.net/docs.v2/b", true},
      {"http://example.net/docs/intro", true},
      {"http://example.net/docs", false},           // parent of docs/intro
      {"http://example.net/docs-old/", false},      // parent of docs-old/a
      {"http://example.net/docs.v", true},
      {"http://example.net/doc", true},
      {"http://example.net/docs/intro/more", true},
      {"http://example.net/docs/intro&x", false},   // a taken name before "&"
      {"http://example.net/docs-old/a/&y", false},  // ... less the "/" before it
      {"http://example.net/docs.v2/b+c", false},    // a taken name before "+"
      {"http://example.net/docs.v2/bc", true},
      {"http://example.net/a&b/docs", true},         // "example.net/a" was never taken
  };
  std::string html;
  std::vector<std::string> expected;
  for (const CASE& c : cases) {
    html += std::string("<a href=\"") + c.href + "\">x</a>\n";
    if (c.taken) expected.push_back(c.href);
  }
  FIXTURE_PAGE f("http://search.example.com/find?q=x", html);
  LIST<TEXT<char> > results;
  SRCH::GetSearchResults(f.page, 3, results);
  EXPECT_EQ(Texts(results), expected);
}

TEST_F(Extraction, APageWithoutLinksGivesNothing) {
  FIXTURE_PAGE f("http://search.example.com/find?q=x", "<p>No results for <b>x</b>.</p>");
  LIST<TEXT<char> > results;
  EXPECT_EQ(SRCH::GetSearchResults(f.page, 3, results), 0);
  EXPECT_EQ(results.count, 0);
  EXPECT_EQ(SRCH::GetSearchResults(nullptr, 3, results), 0);
}

TEST(TopLevelDomains, TheTableAndWhatMayFollowAName) {
  struct CASE {
    const char* text;
    int position;  // 0: not a top-level domain
  } cases[] = {
      {"ac", 1},          {"az/x", 20},     {"AZ", 20},          {"zw", 266},       {"com?q=1", 0},
      {"org:8080/", 0},   {"orgs", 0},      {"com2", 0},         {"co.uk", 0},      {"museum", 0},
      {"org%2Fx", 0},     {"org%252Fx", 0}, {"org%", 0},         {"org%2", 0},      {"net&a", 0},
      {"net*", 0},        {"net x", 0},     {"", 0},             {"arpa/", 0},      {"ar/", 0},
  };
  // Positions counted from the table itself, so the expectations name it.
  auto position = [](const char* name) {
    for (int i = 0; i < SRCH::TopLevelDomainCount; ++i)
      if (!strcmp(SRCH::TopLevelDomain[i], name)) return i + 1;
    return 0;
  };
  cases[4].position = position("com");
  cases[9].position = position("museum");
  cases[10].position = position("org");
  cases[11].position = position("org");
  cases[14].position = position("net");
  cases[15].position = position("net");
  cases[16].position = position("net");
  cases[18].position = position("arpa");
  cases[19].position = position("ar");
  for (const CASE& c : cases) EXPECT_EQ(SRCH::IsTopLevelDomain(c.text), c.position) << c.text;
  for (int i = 1; i < SRCH::TopLevelDomainCount; ++i)
    EXPECT_LT(strcmp(SRCH::TopLevelDomain[i - 1], SRCH::TopLevelDomain[i]), 0) << i;
}

TEST(NetworkAddresses, StartAndSkipInsideLinks) {
  struct CASE {
    const char* text;
    const char* start;  // null: none
    int skip;
  } cases[] = {
      {"http://www.example.org/x", "http://www.example.org/x", 0},
      {"/r?u=http://example.org/x&sig=1", "http://example.org/x&sig=1", 0},
      {"/r?u=http%3A%2F%2Fexample.org%2Fx", "http%3A%2F%2Fexample.org%2Fx", 0},
      {"/r?u=%3Dexample.org", "example.org", 0},
      {"http://example.org:8080/x", nullptr, 0},
      {"no address here", nullptr, 0},
      {"a\xC3\xA9" "b.example.net", "b.example.net", 0},
      {"x%4", nullptr, 0},
  };
  for (const CASE& c : cases) {
    int skip = -1;
    const char* start = SRCH::FindNetworkAddress(c.text, &skip);
    if (!c.start) {
      EXPECT_EQ(start, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(start, nullptr) << c.text;
    EXPECT_STREQ(start, c.start) << c.text;
    const char* dot = strchr(start, '.');
    while (dot && !SRCH::IsTopLevelDomain(dot + 1)) dot = strchr(dot + 1, '.');
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(skip, int(dot + 2 - start)) << c.text;
  }
  // The search for a further address goes on after the skip.
  const char* text = "http://a.example.org/?to=http://b.example.net/";
  int skip = 0;
  const char* first = SRCH::FindNetworkAddress(text, &skip);
  const char* second = SRCH::FindNetworkAddress(first + skip, &skip);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "http://b.example.net/");
}

TEST(CodifiedAddresses, LengthVarietyChangesAndVariables) {
  // Classified beforehand with Python: length, distinct characters, digit
  // and case changes, "&" and "=".
  struct CASE {
    const char* address;
    int codified;
  } cases[] = {
      {"k=A1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvWxYzaBcDeFgHiJkLmNoPqRs&z=1", 1},  // 61 bytes
      {"k=A1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvWxYzaBcDeFgHiJkLmNoPqR&z=1", 0},   // 60 bytes: never
      {"k=A1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvWxYzaBcDeFgHiJkLmNoPqRsxz=1", 0},  // no "&"
      {"k=aBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaBaB&z=1", 0},  // 6 distinct
      {"k=g4mZaouqKLiMcVbpT4r5yHUig43kiJfahqSIjOugM1yTMAd7V3DnI8l&z=1", 1},  // 41 distinct
      {"", 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(SRCH::IsCodifiedAddress(c.address), c.codified) << c.address;
  EXPECT_EQ(SRCH::IsCodifiedAddress(nullptr), 0);
}

}  // namespace
