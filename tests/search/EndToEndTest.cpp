// A whole search over the network: two fixture engines served by a server in
// the test on 127.0.0.1, reached through the program's HTTP proxy setting
// (every host arrives as an absolute-form request; no name is looked up).
// The engines' templates are learned from their home pages, "cheap flights"
// is asked, the merged first page is shown, Next fetches both engines'
// second pages, and the search record comes back from a subject file. An
// engine served over TLS is learned and asked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineServerKit.h"
#include "PageKit.h"
#include "core/Serial.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "search/EngineLearning.h"
#include "search/Search.h"

using search_kit::NETWORK_FETCH;
using search_kit::Texts;

namespace {

struct PANEL : SRCH_PANEL {
  NETWORK_FETCH fetch;
  std::vector<std::string> opened;
  int LayLayerLimit() override { return 4; }
  int ClearLayers() override {
    opened.clear();
    return 1;
  }
  bool MayOpen() override { return true; }
  void OpenResult(WURI& address) override {
    TEXT<char> full;
    address.LayFullAddress(full);
    opened.emplace_back(full.data, size_t(full.count));
  }
  SRCH_FETCH* LayFetcher() override { return &fetch; }
};

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override { network.Start(); }
  void TearDown() override { network.Stop(); }
  search_kit::ENGINE_NETWORK network;
};

TEST_F(EndToEnd, AQuestionOnTwoEnginesPageByPageAndBackFromTheSubjectFile) {
  SRCH search;
  ASSERT_EQ(search.Configure(u"cheap flights", nullptr), 1);
  // Both templates were learned and written back to the settings' list.
  Global.lock.On();
  std::vector<std::string> templates;
  for (LIST<CRWL>::ITER it = Global.engines; it; ++it) templates.emplace_back(it->query.data, size_t(it->query.count));
  Global.lock.Off();
  EXPECT_EQ(templates, (std::vector<std::string>{"http://search.example.com/find?q=(...)",
                                                 "http://www.example.net/s?lang=en&query=(...)"}));
  PANEL panel;
  search.panel = &panel;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/",
                                                    "http://a3.example.org/", "http://b1.example.edu/"}));
  search.Dispatch(SRCH_NEXT_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://a1.example.org/", "http://a4.example.org/",
                                                    "http://a5.example.org/", "http://b2.example.edu/"}));
  std::vector<std::string> asked = network.server.Asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://search.example.com/find?q=cheap+flights&start=3"),
            asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://www.example.net/s?lang=en&query=cheap+flights&page=2"),
            asked.end());

  // Saved with the subject and read back: the same search, not bound.
  std::vector<unsigned char> buffer(1 << 16);
  SRLZ out(buffer.data(), buffer.size(), SRLZ::Writing);
  ASSERT_EQ(search.Serialize(out), 1);
  SRCH back;
  SRLZ in(buffer.data(), size_t(out.cursor - out.start), SRLZ::Reading);
  ASSERT_EQ(back.Serialize(in), 1);
  EXPECT_EQ(Texts(back.results), Texts(search.results));
  EXPECT_EQ(back.offset, 4);
  EXPECT_EQ(back.panel, nullptr);
  search.panel = nullptr;
}

// The download forms, recorded: learning must open none.
struct RECORDED_FORMS : SURF_FORMS {
  int opened = 0;
  void RunDownloadDialog(DCMT*) override { opened++; }
  void ChoosePath(const TEXT<char16_t>&) override { opened++; }
  void ShowDiscarded(const TEXT<char>&) override { opened++; }
};

// An engine on the loopback address itself, as a user points one at a local
// page: learning fetches its page and one submission (not the page's
// picture), offers nothing for download, and the question lists the
// results page's links to other hosts.
TEST_F(EndToEnd, ALocalEngineIsLearnedWithoutADownloadAndListsItsResults) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(network.server.port);
  // Asked through the proxy setting or directly: looked up the same way.
  network.server.origin = origin;
  network.server.pages[origin + "/"] =
      "<!DOCTYPE html><html><head><meta charset=utf-8></head><body><img src=\"/logo.png\">"
      "<form action=\"/results\"><input name=q><input type=submit value=Search></form></body></html>";
  network.server.pages[origin + "/results?q=(...)"] = search_kit::Results({}, "");
  network.server.pages[origin + "/results?q=cheap+flights"] =
      search_kit::Results({"http://d1.example.org/", "http://d2.example.org/"}, "");
  RECORDED_FORMS forms;
  network.store.forms = &forms;
  search_kit::UseOnlyEngine(u"Local", origin + "/");

  TEXT<char> learned;
  unsigned kind = 0;
  ASSERT_EQ(CRWL_LEARNER::BuildQuery((origin + "/").c_str(), learned, kind), 1);
  EXPECT_EQ(std::string(learned.data, size_t(learned.count)), origin + "/results?q=(...)");
  EXPECT_EQ(network.server.Asked(), (std::vector<std::string>{origin + "/", origin + "/results?q=(...)"}));

  SRCH search;
  ASSERT_EQ(search.Configure(u"cheap flights", nullptr), 1);
  PANEL panel;
  search.panel = &panel;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://d1.example.org/", "http://d2.example.org/"}));
  search.panel = nullptr;
  network.store.SettleDownloads();
  EXPECT_EQ(forms.opened, 0) << "learning offered a download";
  network.store.forms = nullptr;
}

class SecureEndToEnd : public ::testing::Test {
protected:
  void SetUp() override { network.Start(); }
  void TearDown() override { network.Stop(); }
  search_kit::ENGINE_NETWORK network{false, true};
};

TEST_F(SecureEndToEnd, AnEngineServedOverTlsIsLearnedAndAskedThroughTheTrustFolder) {
  const std::string origin = network.SecureOrigin();
  search_kit::UseOnlyEngine(u"Gamma", origin + "/");

  SRCH search;
  ASSERT_EQ(search.Configure(u"cheap flights", nullptr), 1);
  Global.lock.On();
  std::string learned(Global.engines.first->item.query.data, size_t(Global.engines.first->item.query.count));
  Global.lock.Off();
  EXPECT_EQ(learned, origin + "/go?text=(...)");
  PANEL panel;
  search.panel = &panel;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://c1.example.org/", "http://c2.example.org/"}));
  std::vector<std::string> asked = network.secureServer.Asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), origin + "/go?text=cheap+flights"), asked.end());
  // Nothing of the secure engine went through the plain proxy.
  for (const std::string& a : network.server.Asked()) EXPECT_EQ(a.find("localhost"), std::string::npos) << a;
  search.panel = nullptr;
}

}  // namespace
