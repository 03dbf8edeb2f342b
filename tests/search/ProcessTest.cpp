// The search process against fixture engines behind a recording panel: the
// engine queries, gathering and de-duplication, results a page at a time,
// page turns, limits, the record kept in subject files and service 20.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageKit.h"
#include "core/Serial.h"
#include "core/Services.h"
#include "search/Search.h"
#include "widgets/Globals.h"

using search_kit::FIXTURE_FETCH;
using search_kit::Texts;

namespace {

// The search panel, recorded.
struct RECORDING_PANEL : SRCH_PANEL {
  int limit = 3;
  int clears = 1;
  bool mayOpen = true;
  FIXTURE_FETCH fetch;
  std::vector<std::string> opened;
  int shown = 0;
  int LayLayerLimit() override { return limit; }
  int ClearLayers() override {
    opened.clear();
    return clears;
  }
  bool MayOpen() override { return mayOpen; }
  void OpenResult(WURI& address) override {
    TEXT<char> full;
    address.LayFullAddress(full);
    opened.emplace_back(full.data, size_t(full.count));
  }
  SRCH_FETCH* LayFetcher() override { return &fetch; }
  void ShowState(SRCH*) override { ++shown; }
};

std::string ResultsPage(const std::vector<std::string>& results, const std::vector<std::string>& pages) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body><ol>\n";
  for (const std::string& r : results) html += "<li><a href=\"" + r + "\">" + r + "</a></li>\n";
  html += "</ol><p>";
  for (size_t i = 0; i < pages.size(); i += 2) html += "<a href=\"" + pages[i] + "\">" + pages[i + 1] + "</a> ";
  return html + "</p></body></html>\n";
}

const char kA1[] = "http://search.example.com/find?q=cheap+flights";
const char kA2[] = "http://search.example.com/find?q=cheap+flights&start=4";
const char kB1[] = "http://www.example.net/s?query=cheap+flights";
const char kB2[] = "http://www.example.net/s?query=cheap+flights&page=2";

class Process : public ::testing::Test {
protected:
  void SetUp() override {
    Global.lock.On();
    savedEngines.Replicate(Global.engines);
    savedSettings = Global.settings;
    Global.engines.Erase();
    AddEngine(u"Alpha", "search.example.com", "http://search.example.com/find?q=(...)", CRWL_ACTIVE);
    AddEngine(u"Beta", "www.example.net", "http://www.example.net/s?query=(...)", CRWL_ACTIVE | 0x100);
    AddEngine(u"Gamma", "www.example.info", "http://www.example.info/?q=(...)", 0);
    Global.settings.resultsPerEngine = 100;
    Global.settings.resultsPerSearch = 100;
    Global.lock.Off();
    // Alpha: four results, then four more; Beta: a duplicate first (dropped),
    // one late (kept: it is outside the window), then a last page.
    panel.fetch.Serve(kA1, ResultsPage({"http://a1.example.org/", "http://a2.example.org/", "http://a3.example.org/",
                                        "http://a4.example.org/"},
                                       {"/find?q=cheap+flights&start=4", "2", "/find?q=cheap+flights&start=8", "3"}));
    panel.fetch.Serve(kA2, ResultsPage({"http://a5.example.org/", "http://a6.example.org/", "http://a7.example.org/",
                                        "http://a8.example.org/"},
                                       {"/find?q=cheap+flights&start=0", "1", "/find?q=cheap+flights&start=8", "3",
                                        "/find?q=cheap+flights&start=12", "4"}));
    panel.fetch.Serve(kB1, ResultsPage({"http://a4.example.org/", "http://b1.example.edu/", "http://b2.example.edu/",
                                        "http://b3.example.edu/", "http://a2.example.org/"},
                                       {"/s?query=cheap+flights&page=2", "2", "/s?query=cheap+flights&page=3", "3"}));
    panel.fetch.Serve(kB2, ResultsPage({"http://b4.example.edu/", "http://b5.example.edu/"}, {}));
  }
  void TearDown() override {
    Global.lock.On();
    Global.engines.Replicate(savedEngines);
    Global.settings = savedSettings;
    Global.lock.Off();
  }
  static void AddEngine(const char16_t* name, const char* address, const char* query, uint32_t flags) {
    CRWL e;
    e.name = name;
    e.address = address;
    e.query = query;
    e.kind = 3;
    e.flags = flags;
    Global.engines.AppendItem(&e);
  }
  void Start(SRCH& search) {
    ASSERT_EQ(search.Configure(u"cheap flights", nullptr), 1);
    search.panel = &panel;
  }
  LIST<CRWL> savedEngines;
  GLBL_BLCK savedSettings;
  RECORDING_PANEL panel;
};

TEST_F(Process, TheFirstPagesGatheredFromBothEnginesAndTurned) {
  SRCH search;
  Start(search);
  ASSERT_EQ(search.engines.count, 2);  // Gamma is not active
  EXPECT_EQ(search.engines.first->item.query, TEXT<char>(kA1));

  EXPECT_EQ(search.Dispatch(SRCH_SHOW_PAGE), 1);
  EXPECT_EQ(panel.fetch.fetched, (std::vector<std::string>{kA1, kB1}));
  EXPECT_EQ(Texts(search.results),
            (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/", "http://a3.example.org/",
                                      "http://a4.example.org/", "http://b1.example.edu/", "http://b2.example.edu/",
                                      "http://b3.example.edu/", "http://a2.example.org/"}));
  EXPECT_EQ(search.size, 3);
  EXPECT_EQ(panel.opened,
            (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/", "http://a3.example.org/"}));
  EXPECT_EQ(search.nextPage, 1);
  EXPECT_EQ(search.previousPage, 0);
  for (unsigned f : panel.fetch.flags) EXPECT_EQ(f, unsigned(SRCH_FETCH_RESULTS));

  search.Dispatch(SRCH_NEXT_PAGE);
  EXPECT_EQ(panel.opened,
            (std::vector<std::string>{"http://a4.example.org/", "http://b1.example.edu/", "http://b2.example.edu/"}));
  EXPECT_EQ(panel.fetch.fetched.size(), 2u);  // the page was filled without fetching

  // The third page needs more: both engines' second pages are fetched.
  search.Dispatch(SRCH_NEXT_PAGE);
  EXPECT_EQ(panel.fetch.fetched, (std::vector<std::string>{kA1, kB1, kA2, kB2}));
  EXPECT_EQ(panel.opened,
            (std::vector<std::string>{"http://b3.example.edu/", "http://a2.example.org/", "http://a5.example.org/"}));
  EXPECT_EQ(search.offset, 6);
  EXPECT_EQ(search.previousPage, 1);
  // Alpha found its third page; Beta has none left.
  ENGN& alpha = search.engines.first->item;
  ENGN& beta = search.engines.first->next->item;
  EXPECT_EQ(alpha.query, TEXT<char>("http://search.example.com/find?q=cheap+flights&start=8"));
  EXPECT_EQ(alpha.address, TEXT<char>(kA2));
  EXPECT_EQ(alpha.pages, 2u);
  EXPECT_EQ(alpha.found, 8u);
  EXPECT_EQ(beta.query.count, 0);
  EXPECT_EQ(beta.pages, 2u);
  EXPECT_EQ(beta.found, 7u);
  EXPECT_GE(panel.fetch.cleared, 2);

  search.Dispatch(SRCH_PREVIOUS_PAGE);
  EXPECT_EQ(search.offset, 3);
  search.Dispatch(SRCH_FIRST_PAGE);
  EXPECT_EQ(search.offset, 0);
  EXPECT_EQ(panel.opened.front(), "http://a1.example.org/");
}

TEST_F(Process, PageTurnsFollowTheirFlags) {
  SRCH search;
  search.size = 10;
  search.offset = 5;
  search.previousPage = 1;
  // No panel: nothing is gathered or shown, the offset still moves.
  EXPECT_EQ(search.Dispatch(SRCH_PREVIOUS_PAGE), 1);
  EXPECT_EQ(search.offset, 0);
  search.offset = 20;
  search.nextPage = 0;
  EXPECT_EQ(search.Dispatch(SRCH_NEXT_PAGE), 1);
  EXPECT_EQ(search.offset, 20);
  search.previousPage = 0;
  EXPECT_EQ(search.Dispatch(SRCH_PREVIOUS_PAGE), 1);
  EXPECT_EQ(search.offset, 20);
  EXPECT_EQ(search.Dispatch(99), 1);
  EXPECT_EQ(search.offset, 20);
}

TEST_F(Process, TheSearchLimitStopsGatheringAndNothingGatheredShowsTheState) {
  Global.lock.On();
  Global.settings.resultsPerSearch = 4;
  Global.lock.Off();
  SRCH search;
  Start(search);
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(panel.fetch.fetched, std::vector<std::string>{kA1});
  EXPECT_EQ(search.results.count, 4);

  RECORDING_PANEL empty;
  SRCH nothing;
  ASSERT_EQ(nothing.Configure(u"cheap flights", nullptr), 1);
  nothing.panel = &empty;
  nothing.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(empty.shown, 1);
  EXPECT_TRUE(empty.opened.empty());
  // A failed fetch keeps the engine's query for the next gathering.
  EXPECT_EQ(nothing.engines.first->item.query, TEXT<char>(kA1));
  EXPECT_EQ(nothing.enginesPending, 1);
}

TEST_F(Process, QueriesCarryTheQuestionEscapedForTheirKind) {
  struct CASE {
    const char* pattern;
    uint32_t kind;
    const char16_t* question;
    const char* query;
  } cases[] = {
      {"http://e.example.com/?q=(...)&x=1", 3, u"a b&c", "http://e.example.com/?q=a+b%26c&x=1"},
      {"http://e.example.com/?q=(...)", 0, u"na\u00EFve", "http://e.example.com/?q=na%EFve"},
      {"http://e.example.com/?q=(...)", 3, u"na\u00EFve", "http://e.example.com/?q=na%C3%AFve"},
      {"http://e.example.com/?q=(...)", 0, u"\u0100x", "http://e.example.com/?q=%00x"},
      {"http://e.example.com/fixed", 3, u"anything", "http://e.example.com/fixed"},
      {"http://e.example.com/?a=(...)&b=(...)", 3, u"x", "http://e.example.com/?a=x&b=(...)"},
      {"http://e.example.com/?q=(...)", 3, u"100%25", "http://e.example.com/?q=100%25"},
  };
  for (const CASE& c : cases) {
    TEXT<char16_t> question(c.question);
    TEXT<char> utf8, out;
    UNCD::EncodeUtf8(question.data, int(question.count), utf8);
    SRCH::ComposeQuery(TEXT<char>(c.pattern), c.kind, question, utf8, out);
    EXPECT_EQ(std::string(out.data, size_t(out.count)), c.query) << c.pattern;
  }
  SRCH empty;
  EXPECT_EQ(empty.Configure(u"", nullptr), 0);
  EXPECT_EQ(empty.Configure(nullptr, nullptr), 0);
  EXPECT_EQ(empty.engines.count, 0);
}

TEST_F(Process, TheRecordRoundTripsByteForByte) {
  SRCH search;
  Start(search);
  search.Dispatch(SRCH_SHOW_PAGE);
  KEPT kept;
  kept.title = u"A kept page \u00E9";
  kept.address = "http://a1.example.org/";
  search.kept.AppendItem(&kept);
  search.fourthFlag = 1;

  std::vector<unsigned char> buffer(1 << 16);
  SRLZ out(buffer.data(), buffer.size(), SRLZ::Writing);
  ASSERT_EQ(search.Serialize(out), 1);
  size_t written = size_t(out.cursor - out.start);

  SRCH back;
  SRLZ in(buffer.data(), written, SRLZ::Reading);
  ASSERT_EQ(back.Serialize(in), 1);
  EXPECT_EQ(in.cursor - in.start, long(written));
  EXPECT_EQ(back.size, 0);
  EXPECT_EQ(back.panel, nullptr);
  EXPECT_TRUE(back.question == search.question);
  EXPECT_EQ(Texts(back.results), Texts(search.results));
  EXPECT_EQ(back.engines.count, 2);
  EXPECT_TRUE(back.engines.first->item == search.engines.first->item);
  EXPECT_EQ(back.kept.count, 1);
  EXPECT_TRUE(back.kept.first->item == kept);
  EXPECT_EQ(back.offset, search.offset);
  EXPECT_EQ(back.startTime, search.startTime);
  EXPECT_EQ(back.fourthFlag, 1);
  EXPECT_EQ(back.nextPage, search.nextPage);

  std::vector<unsigned char> again(1 << 16);
  SRLZ out2(again.data(), again.size(), SRLZ::Writing);
  ASSERT_EQ(back.Serialize(out2), 1);
  ASSERT_EQ(size_t(out2.cursor - out2.start), written);
  EXPECT_EQ(memcmp(buffer.data(), again.data(), written), 0);

  // A read search without a panel gathers nothing.
  EXPECT_EQ(back.FeedResults(), 0);
  // Every cut of the record fails to read, and never reads past its end.
  for (size_t cut = 0; cut < written; cut += 7) {
    SRCH partial;
    SRLZ short_(buffer.data(), cut, SRLZ::Reading);
    EXPECT_EQ(partial.Serialize(short_), 0) << cut;
  }
  buffer[0] ^= 0xFF;
  SRCH stamped;
  SRLZ bad(buffer.data(), written, SRLZ::Reading);
  EXPECT_EQ(stamped.Serialize(bad), 0);
}

TEST_F(Process, ServiceTwentyRunsTheSearchItCarries) {
  SRCH search;
  Start(search);
  SPWN worker;
  SPWN::RQST job;
  job.code = ServiceWebSearch;
  job.first = VRNT(&search, SRCH::Tag, VRNT::Record);
  job.a = SRCH_SHOW_PAGE;
  EXPECT_EQ(RunSearchService(worker, job), 1);
  EXPECT_EQ(panel.opened.size(), 3u);
  SPWN::RQST bad;
  bad.first = VRNT(nullptr, SRCH::Tag, VRNT::Record);
  EXPECT_EQ(RunSearchService(worker, bad), int(ServiceMalformed));
  bad.first = VRNT(&search, Tag4("PRJC"), VRNT::Record);
  EXPECT_EQ(RunSearchService(worker, bad), int(ServiceMalformed));
}

TEST_F(Process, ResultsAreOpenedOnlyWhileThePanelMayShowThem) {
  SRCH search;
  Start(search);
  panel.mayOpen = false;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_TRUE(panel.opened.empty());
  EXPECT_EQ(search.nextPage, 1);
  panel.mayOpen = true;
  panel.clears = 0;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_TRUE(panel.opened.empty());
}

}  // namespace

namespace {

TEST_F(Process, WithoutActiveEnginesNothingIsAsked) {
  Global.lock.On();
  for (LIST<CRWL>::ITER it = Global.engines; it; ++it) it->flags &= ~uint32_t(CRWL_ACTIVE);
  Global.lock.Off();
  SRCH search;
  // No view to ask the user in: the search stays without engines.
  EXPECT_EQ(search.Configure(u"cheap flights", nullptr), 0);
  EXPECT_EQ(search.engines.count, 0);
  EXPECT_TRUE(search.question == u"cheap flights");
  EXPECT_EQ(search.nextPage, 1);
}

}  // namespace

namespace {

TEST_F(Process, NoPasswordIsKeptInTheRecord) {
  Global.lock.On();
  Global.engines.Erase();
  AddEngine(u"Private", "http://user:secret@search.example.com/", "http://user:secret@search.example.com/?q=(...)",
            CRWL_ACTIVE);
  Global.lock.Off();
  SRCH search;
  ASSERT_EQ(search.Configure(u"x", nullptr), 1);
  std::vector<unsigned char> buffer(4096);
  SRLZ out(buffer.data(), buffer.size(), SRLZ::Writing);
  ASSERT_EQ(search.Serialize(out), 1);
  std::string bytes(reinterpret_cast<char*>(buffer.data()), size_t(out.cursor - out.start));
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  EXPECT_NE(bytes.find("search.example.com"), std::string::npos);
}

}  // namespace
