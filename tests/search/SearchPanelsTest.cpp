// The search over the workspace: a question asked in a search panel of a
// subject runs on the panel's worker over the loopback fixture engines, its
// results open as page layers of the panel, the subject keeps the search in
// its file, and form 28's view of the subject lets go of a deleted search.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EngineServerKit.h"
#include "PageKit.h"
#include "core/Services.h"
#include "search/SearchPanels.h"
#include "workspace/PageLayer.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

namespace {

// Waits for a job's status word to leave ServicePending; false after 60 s.
bool JobEnded(int& status) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    if (__atomic_load_n(&status, __ATOMIC_ACQUIRE) != ServicePending) return true;
    std::this_thread::yield();
  }
  return false;
}

std::vector<std::string> LayerAddresses(XPNL* panel) {
  std::vector<std::string> out;
  for (ZLYR* l = panel->firstLayer; l; l = l->next) {
    if (l->kind != LayerPage) continue;
    TEXT<char> full;
    static_cast<PAGE_LAYER*>(l)->address.LayFullAddress(full);
    out.emplace_back(full.data ? full.data : "", size_t(full.count));
  }
  return out;
}

class SearchPanels : public ::testing::Test {
protected:
  void SetUp() override {
    network.Start();
    RegisterPageLayers();
    RegisterWebSearch();
  }
  void TearDown() override {
    RegisterSearchLink(nullptr);
    RegisterSearchRecords(nullptr);
    network.Stop();
  }
  search_kit::ENGINE_NETWORK network{true};
};

TEST_F(SearchPanels, AQuestionFillsThePanelAndComesBackWithTheSubjectFile) {
  TempDir files;
  std::u16string path = files.file16("trip.prj");
  {
    PRJC subject;
    subject.SetName(u"Trip");
    ASSERT_EQ(subject.SetBaseFolder(files.file16("base/").c_str()), 1);
    auto* panel = static_cast<SPNL*>(subject.AddPanel(PanelSearch));
    ASSERT_NE(panel, nullptr);
    SRCH* search = MakeSubjectSearch(&subject, u"cheap flights", nullptr);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(subject.searches.LayItemCount(), 1);
    panel->Attach(search);
    ASSERT_NE(search->panel, nullptr);

    int status = 0;
    ASSERT_EQ(SubmitPanelSearch(panel, SRCH_SHOW_PAGE, &status), 1);
    ASSERT_TRUE(JobEnded(status));
    // An unsized panel shows four results, merged from both engines.
    EXPECT_EQ(LayerAddresses(panel), (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/",
                                                                 "http://a3.example.org/", "http://b1.example.edu/"}));
    ASSERT_EQ(SubmitPanelSearch(panel, SRCH_NEXT_PAGE, &status), 1);
    ASSERT_TRUE(JobEnded(status));
    EXPECT_EQ(LayerAddresses(panel), (std::vector<std::string>{"http://a1.example.org/", "http://a4.example.org/",
                                                                 "http://a5.example.org/", "http://b2.example.edu/"}));
    ASSERT_EQ(subject.Write(path.c_str(), 0), 1);

    // Removing the panel unbinds the search: nothing points at the gone panel.
    ASSERT_EQ(subject.RemovePanel(panel), 1);
    EXPECT_EQ(search->panel, nullptr);
  }
  PRJC back;
  ASSERT_EQ(back.Read(path.c_str(), 0), 1);
  std::unique_ptr<SRCH_SUBJECT> kept = MakeSubjectSearches(&back);
  SRCH* read = kept->LaySearchAt(0);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(kept->LaySearchAt(1), nullptr);
  EXPECT_TRUE(read->question == u"cheap flights");
  // Duplicates are dropped only within one engine page's window.
  EXPECT_EQ(search_kit::Texts(read->results),
            (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/", "http://a3.example.org/",
                                      "http://b1.example.edu/", "http://a1.example.org/", "http://a4.example.org/",
                                      "http://a5.example.org/", "http://b2.example.edu/"}));
  EXPECT_EQ(read->panel, nullptr);
}

TEST_F(SearchPanels, DeletingAKeptSearchUnbindsThePanelShowingIt) {
  PRJC subject;
  auto* panel = static_cast<SPNL*>(subject.AddPanel(PanelSearch));
  ASSERT_NE(panel, nullptr);
  SRCH* first = MakeSubjectSearch(&subject, u"cheap flights", nullptr);
  SRCH* second = MakeSubjectSearch(&subject, u"cheap flights", nullptr);
  ASSERT_TRUE(first && second);
  panel->Attach(second);
  std::unique_ptr<SRCH_SUBJECT> kept = MakeSubjectSearches(&subject);
  ASSERT_EQ(kept->LaySearchAt(1), second);
  kept->DropSearch(second);
  EXPECT_EQ(panel->search, nullptr);
  EXPECT_EQ(kept->LaySearchAt(0), first);
  EXPECT_EQ(kept->LaySearchAt(1), nullptr);
  EXPECT_NE(subject.changes & SubjectChangeModified, 0u);
  // A question without engines to send it to makes no search.
  Global.lock.On();
  Global.engines.Erase();
  Global.lock.Off();
  EXPECT_EQ(MakeSubjectSearch(&subject, u"anything", nullptr), nullptr);
  EXPECT_EQ(MakeSubjectSearch(&subject, u"", nullptr), nullptr);
  EXPECT_EQ(subject.searches.LayItemCount(), 1);
}

}  // namespace
