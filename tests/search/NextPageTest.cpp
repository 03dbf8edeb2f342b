// The next results page found among the links back to the results address,
// on committed results pages, and its score taken apart on one candidate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageKit.h"
#include "search/Search.h"

using search_kit::FIXTURE_PAGE;
using search_kit::ReadFixture;

namespace {

const char kQuestion[] = "cheap flights";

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

}  // namespace
