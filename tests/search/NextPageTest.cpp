// The next results page found among the links back to the results address,
// on committed results pages, and its score taken apart on one candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "PageKit.h"
#include "search/Search.h"
#include "search/SearchKit.h"

using search_kit::FIXTURE_PAGE;
using search_kit::ReadFixture;

namespace {

const char kQuestion[] = "cheap flights";

// The "start" values of the paging candidates a page gives beside results
// on the given hosts.
std::vector<int64_t> PagingStarts(FIXTURE_PAGE& f, const std::vector<const char*>& hosts) {
  LIST<TEXT<char> > results;
  for (const char* r : hosts) {
    TEXT<char> t(r);
    results.AppendItem(&t);
  }
  TEXT<char> question(kQuestion);
  std::vector<SRCH_PAGING> got;
  SRCH::ScorePagingCandidates(f.page, 3, results, question, 1, 10, got);
  std::vector<int64_t> starts;
  for (const SRCH_PAGING& c : got)
    if (std::string(c.key.data, size_t(c.key.count)) == "start") starts.push_back(c.value);
  return starts;
}

struct FOUND {
  int found;
  std::string next;
};

FOUND Next(const std::string& fixture, const char* address, int pages, int results) {
  FIXTURE_PAGE f(address, ReadFixture(fixture));
  LIST<TEXT<char> > taken;
  SRCH::GetSearchResults(f.page, 3, taken);
  TEXT<char> question(kQuestion), next;
  int found = SRCH::GetSearchQuestion(f.page, 3, taken, question, pages, results, next);
  return {found, std::string(next.data ? next.data : "", size_t(next.count))};
}

TEST(NextPage, PagesOfCommittedResults) {
  struct CASE {
    const char* fixture;
    const char* address;
    int pages, results;
    int found;
    const char* next;
  } cases[] = {
      // A result offset: start=10/20/30 give the step 10; start=10 is page 1.
      {"nextpage-offset.html", "http://search.example.com/find?q=cheap+flights", 1, 10, 1,
       "http://search.example.com/find?q=cheap+flights&start=10"},
      // A page number: page=2 is page index 1.
      {"nextpage-number.html", "http://search.example.com/find?page=1&q=cheap+flights", 1, 10, 1,
       "http://search.example.com/find?page=2&q=cheap+flights"},
      // Three pages fetched: the best link leads back to page index 1.
      {"nextpage-back.html", "http://search.example.com/find?q=cheap+flights&page=3", 3, 30, 0, ""},
      // No link back to the results address.
      {"results-mixed.html", "http://search.example.com/find?q=cheap+flights", 1, 6, 0, ""},
  };
  for (const CASE& c : cases) {
    FOUND f = Next(c.fixture, c.address, c.pages, c.results);
    EXPECT_EQ(f.found, c.found) << c.fixture;
    EXPECT_EQ(f.next, c.next) << c.fixture;
  }
}

TEST(NextPage, TheScoreOfOneCandidateBitByBit) {
  FIXTURE_PAGE f("http://search.example.com/find?q=cheap+flights", ReadFixture("nextpage-offset.html"));
  LIST<TEXT<char> > taken;
  SRCH::GetSearchResults(f.page, 3, taken);
  TEXT<char> question(kQuestion);
  std::vector<SRCH_PAGING> candidates;
  ASSERT_EQ(SRCH::ScorePagingCandidates(f.page, 3, taken, question, 1, 10, candidates), 4);
  // The link asking another question is no candidate; "Help" leads elsewhere.
  const SRCH_PAGING& first = candidates[0];
  EXPECT_EQ(std::string(first.key.data, size_t(first.key.count)), "start");
  EXPECT_EQ(first.value, 10);
  EXPECT_EQ(first.questions, 1);
  // By hand: the question is carried (bit 31 clear); the other links give
  // differences 10 and 20 (the second start=10 differs by 0 and does not
  // count): step 10, two matches; N = 10, O = 10 / 1: c = 0; page index
  // 10 / 10 = 1 = W: d = 0; label "2" = W + 1: l = 0; 15 - 2 = 13; index 1.
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(first.score, (0u << 24) | (0u << 16) | (0u << 8) | (13u << 4) | 1u);
  const SRCH_PAGING& third = candidates[2];  // start=30, label "4"
  // Differences 20, 10 and 20 (both start=10 links count): step 10, three
  // matches; page index 3: d = 2; l = |4 - 2| = 2.
  EXPECT_EQ(third.score, (0u << 24) | (2u << 16) | (2u << 8) | (12u << 4) | 1u);
}

// The divisor rule as the scoring states it: a step of 0 becomes d; a
// multiple keeps the smaller; otherwise the largest s from half the smaller
// down to 2 that divides both, or 1. A large m is searched through its
// divisor pairs, which finds the same s without a walk of m / 2 steps.
int64_t StepRule(int64_t step, int64_t d) {
  if (step == 0) return d;
  if (d % step == 0) return step;
  if (step % d == 0) return d;
  int64_t m = std::min(step, d), other = std::max(step, d);
  if (m < 4) return 1;
  if (m < 100000) {
    for (int64_t s = m / 2; s >= 2; --s)
      if (step % s == 0 && d % s == 0) return s;
    return 1;
  }
  int64_t best = 1;
  for (int64_t i = 1; i * i <= m; ++i) {
    if (m % i) continue;
    for (int64_t s : {i, m / i})
      if (s >= 2 && s <= m / 2 && other % s == 0) best = std::max(best, s);
  }
  return best;
}

// Every candidate compared with every other one, as the scoring states it.
void ScorePairwise(std::vector<SRCH_PAGING>& candidates, int64_t W, int64_t T) {
  const int64_t O = W ? T / W : 0;
  for (size_t j = 0; j < candidates.size(); ++j) {
    SRCH_PAGING& J = candidates[j];
    int64_t step = 0, matches = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
      const SRCH_PAGING& C = candidates[k];
      if (k == j || C.value < 0 || C.host != J.host || C.variables != J.variables ||
          C.nonNumbers != J.nonNumbers || C.signature != J.signature || C.variable != J.variable || C.key != J.key)
        continue;
      int64_t d = std::llabs(J.value - C.value);
      if (d > 0) {
        step = StepRule(step, d);
        ++matches;
      }
    }
    int64_t c = 127, d = 255;
    J.page = -1;
    if (step > 0 && matches > 0) {
      int64_t N = (W == 2 && matches <= 4 && step >= 2 * O) ? step / 2 : step;
      if (N < 3) {
        J.page = std::max<int64_t>(J.value - 1, 0);
        c = O / 4;
      } else {
        J.page = J.value / N;
        c = std::llabs(N - O);
      }
      c = std::min<int64_t>(c, 127);
      d = std::min<int64_t>(std::llabs(J.page - W), 255);
    }
    int64_t l = std::min<int64_t>(std::llabs(J.label - (W + 1)), 255);
    J.score = (J.questions == 0 ? 0x80000000u : 0u) | uint32_t(c) << 24 | uint32_t(d) << 16 | uint32_t(l) << 8 |
              uint32_t(15 - std::min<int64_t>(matches, 15)) << 4 | uint32_t(J.index & 15);
  }
}

TEST(NextPage, ScoresAgreeWithEveryPairCompared) {
  // Links back to the results address in several sibling groups (keys,
  // variable positions, variable counts, words before the number), with
  // offsets, page numbers, repeats, zeros, words and very large numbers.
  std::mt19937 random(63);
  const char* keys[] = {"start", "first", "page"};
  const char* words[] = {"", "sort=date&", "sort=rank&", "lang=en&"};
  const int64_t bases[] = {1, 10, 12, 15, 25, 7};
  std::string html;
  for (int i = 0; i < 240; ++i) {
    std::string key = keys[random() % 3], word = words[random() % 4];
    int64_t base = bases[random() % 6];
    std::string value;
    switch (random() % 8) {
    case 0: value = "abc"; break;
    case 1: value = "99999999999"; break;
    case 2: value = std::to_string(random() % 50); break;
    default: value = std::to_string(base * int64_t(random() % 9));
    }
    std::string query = random() % 2 ? word + "q=cheap+flights&" + key + "=" + value
                                     : "q=cheap+flights&" + key + "=" + value + "&" + word + "n=" + value;
    std::string label = random() % 3 ? std::to_string(random() % 12) : "Next";
    html += "<a href=\"/find?" + query + "\">" + label + "</a>\n";
  }
  FIXTURE_PAGE f("http://search.example.com/find?q=cheap+flights", html);
  LIST<TEXT<char> > none;
  TEXT<char> question(kQuestion);
  struct STATE {
    int pages, results;
  } states[] = {{1, 10}, {2, 20}, {2, 100}, {3, 25}, {4, 48}, {0, 0}};
  for (const STATE& state : states) {
    std::vector<SRCH_PAGING> got;
    ASSERT_GT(SRCH::ScorePagingCandidates(f.page, 3, none, question, state.pages, state.results, got), 240);
    std::vector<SRCH_PAGING> expected = got;
    ScorePairwise(expected, state.pages, state.results);
    int grouped = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].score, expected[i].score) << i << " W " << state.pages;
      EXPECT_EQ(got[i].page, expected[i].page) << i << " W " << state.pages;
      grouped += (got[i].score >> 4 & 15) < 11;  // more than four siblings
    }
    EXPECT_GT(grouped, 100);
  }
}

TEST(NextPage, LinksHoldingAResultHostAnywhereAreNoCandidates) {
  // Result hosts of three lengths; the page's own variable holds one of
  // them, which then no longer counts. An escape inside the query is not
  // decoded, so an escaped host there is not seen.
  FIXTURE_PAGE f("http://search.example.com/find?q=cheap+flights&in=ab.example.org",
                 "<a href=\"/find?q=cheap+flights&amp;start=10&amp;u=m.example.de\">2</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=20#site-long-name.example.net\">3</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=30\">4</a>"
                 "<a href=\"/find?q=cheap+flights&amp;in=ab.example.org&amp;start=40\">5</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=50&amp;u=m%2Eexample%2Ede\">6</a>"
                 "<a href=\"/m.example.de/find?q=cheap+flights&amp;start=60\">7</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=70&amp;u=xm.example.dex\">8</a>");
  EXPECT_EQ(PagingStarts(f, {"http://ab.example.org/x", "http://site-long-name.example.net/y", "http://m.example.de/z"}),
            (std::vector<int64_t>{30, 40, 50}));
}

TEST(NextPage, OneByteHostsAndHostsEndingALink) {
  // A one-byte host matches that byte anywhere; a host may end the link's
  // text, and a link as short as a host is scanned whole.
  struct CASE {
    std::vector<const char*> results;
    std::vector<int64_t> starts;
  } cases[] = {
      {{"http://7/x"}, {10, 20, 30}},
      {{"http://7/x", "http://ab.example.org/y"}, {10, 20}},
      {{"http://ab.example.org/y"}, {10, 20, 70}},
      {{"http://30/x", "http://b/y"}, {10, 20, 70}},
      {{"http://ab.example.org/find?q=cheap+flights&start=70"}, {10, 20, 70}},
      {{"http://d/x"}, {}},
      {{"http://e/x"}, {10, 20, 30, 70}},  // the page's question holds "e"
  };
  FIXTURE_PAGE f("http://search.example.com/find?q=cheap+flights",
                 "<a href=\"/find?q=cheap+flights&amp;start=10\">2</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=20\">3</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=30&amp;u=ab.example.org\">4</a>"
                 "<a href=\"/find?q=cheap+flights&amp;start=70\">8</a>");
  for (const CASE& c : cases) {
    EXPECT_EQ(PagingStarts(f, c.results), c.starts) << c.results[0];
  }
}

// The host read off a plainly written address is the one the address's own
// parse gives; anything else is left to that parse.
TEST(NextPage, PlainlyWrittenHostsAreThoseTheParseGives) {
  struct CASE {
    const char* address;
    const char* host;  // null: not read off
  } cases[] = {
      {"http://a.example.org/x?y#z", "a.example.org"}, {"https://A.Example.ORG?q=1", "A.Example.ORG"},
      {"http://site-1_b.example.net#top", "site-1_b.example.net"}, {"http://x.org", "x.org"},
      {"http://q", "q"},                     {"http://user@x.org/", nullptr},
      {"http://x.org:8080/", nullptr},       {"HTTP://x.org/", nullptr},
      {"http://.x.org/", nullptr},           {"http://x%41.org/", nullptr},
      {"http:///x", nullptr},                {"http://", nullptr},
      {"ftp://x.org/", nullptr},             {" http://x.org/", nullptr},
      {"http://x.org /", nullptr},           {"http://x.org;p", nullptr},
      {"http://x.org,p", nullptr},           {"http:x.org/", nullptr},
  };
  for (const CASE& c : cases) {
    std::string_view host;
    bool plain = PlainNetworkHost(c.address, long(strlen(c.address)), host);
    EXPECT_EQ(plain, c.host != nullptr) << c.address;
    if (plain) {
      EXPECT_EQ(host, c.host) << c.address;
    }
  }
  // Generated addresses: whenever a host is read off, the parse agrees.
  std::mt19937 rng(63);
  const char alphabet[] = "ab.-_9/?#:@%A ;,";
  int plain = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = rng() % 2 ? "http://" : "https://";
    for (int n = int(rng() % 12); n > 0; --n) text += alphabet[rng() % (sizeof alphabet - 1)];
    std::string_view host;
    if (!PlainNetworkHost(text.data(), long(text.size()), host)) continue;
    ++plain;
    WURI parsed;
    ASSERT_TRUE(parsed.Configure(text.c_str(), nullptr, WURI::Transient)) << text;
    EXPECT_EQ(host, std::string_view(parsed.host.data, size_t(parsed.host.count))) << text;
  }
  EXPECT_GT(plain, 1000);
}

TEST(NextPage, LabelNumbers) {
  struct CASE {
    const char16_t* label;
    int number;
  } cases[] = {
      {u"12", 12},       {u"3 pages", 3},        {u"Next", 7},        {u"Page suivante", 7},
      {u"MORE results", 7}, {u"Previous", 0},    {u"", 0},            {u"99999999999", 2147483647},
      {u" 2", 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(SRCH::NumerizeLabel(TEXT<char16_t>(c.label), 7), c.number);
}

// The search process gathers a page's links once for both passes: the
// results, the candidates and the next page are those of passes that each
// walk the page themselves.
TEST(NextPage, OneLinkWalkSharedByBothPassesChangesNothing) {
  struct CASE {
    const char* fixture;
    const char* address;
    int pages;
  } cases[] = {
      {"nextpage-offset.html", "http://search.example.com/find?q=cheap+flights", 1},
      {"nextpage-number.html", "http://search.example.com/find?page=1&q=cheap+flights", 1},
      {"nextpage-back.html", "http://search.example.com/find?q=cheap+flights&page=3", 3},
      {"results-mixed.html", "http://search.example.com/find?q=cheap+flights", 1},
      {"results-rules.html", "http://search.example.com/find?q=cheap+flights", 1},
      {"results-encoded.html", "http://search.example.com/find?q=cheap+flights", 1},
  };
  auto texts = [](const std::vector<SRCH_PAGING>& candidates) {
    std::vector<std::string> out;
    for (const SRCH_PAGING& c : candidates)
      out.push_back(std::string(c.address.data, size_t(c.address.count)) + " " + std::to_string(c.score) + " " +
                    std::to_string(c.page));
    return out;
  };
  TEXT<char> question(kQuestion);
  for (const CASE& c : cases) {
    FIXTURE_PAGE f(c.address, ReadFixture(c.fixture));
    SRCH_RESULTS_PAGE alone = SRCH::ResultsPageOf(f.page);
    SRCH_LINKS links;
    SRCH_RESULTS_PAGE shared = alone;
    shared.links = &links;
    LIST<TEXT<char> > takenAlone, takenShared;
    int resultsAlone = SRCH::GetSearchResults(alone, 3, takenAlone, nullptr);
    EXPECT_EQ(SRCH::GetSearchResults(shared, 3, takenShared, nullptr), resultsAlone) << c.fixture;
    EXPECT_EQ(search_kit::Texts(takenShared), search_kit::Texts(takenAlone)) << c.fixture;
    EXPECT_FALSE(links.Links().empty()) << c.fixture;
    std::vector<SRCH_PAGING> candidatesAlone, candidatesShared;
    SRCH::ScorePagingCandidates(alone, 3, takenAlone, question, c.pages, c.pages * 10, candidatesAlone);
    SRCH::ScorePagingCandidates(shared, 3, takenShared, question, c.pages, c.pages * 10, candidatesShared);
    EXPECT_EQ(texts(candidatesShared), texts(candidatesAlone)) << c.fixture;
    TEXT<char> nextAlone, nextShared;
    EXPECT_EQ(SRCH::GetSearchQuestion(shared, 3, takenShared, question, c.pages, c.pages * 10, nextShared),
              SRCH::GetSearchQuestion(alone, 3, takenAlone, question, c.pages, c.pages * 10, nextAlone))
        << c.fixture;
    EXPECT_TRUE(nextShared == nextAlone) << c.fixture;
  }
}

}  // namespace
