// The browsing window over the program's own link: the real subject, page
// layers fetching through the program's navigators, search panels running
// the web search over loopback fixture engines, and subject files. Dialogs
// and questions are answered quietly; the network is the search tests'
// loopback server reached through the proxy setting.
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

#include "../search/EngineServerKit.h"
#include "../search/PageKit.h"
#include "BrowserKit.h"
#include "search/Search.h"
#include "search/SearchKit.h"
#include "search/SearchPanels.h"
#include "composer/TextFind.h"
#include "docs/Page.h"
#include "net/Navigator.h"
#include "widgets/Globals.h"
#include "sys/Headless.h"
#include "workspace/EditorWindow.h"
#include "workspace/LayersBoard.h"
#include "workspace/Subject.h"
#include "workspace/PageLayer.h"
#include "workspace/WebPanel.h"

namespace {

using brw::BROWSER_TEST;

struct QUIET_LINK : MAIN_LINK {
  int RunForm(unsigned, const char16_t*, VRNT, VIEW*, unsigned, VIEW_CLNT*, unsigned, unsigned) override { return 0; }
  int LaunchForm(unsigned, const char16_t*, VRNT, VIEW*, unsigned, VIEW_CLNT*, unsigned, unsigned) override {
    return 0;
  }
  int Confirm(int, VIEW*) override { return 0; }
};

// Holds a page's input ring (where a message posted without options waits)
// from another thread, so that its loop cannot take what is queued there.
// Once armed, the hold ends when the exchange holds nothing for the page; a
// minute only breaks a page that never ends. Unlocking is its last touch of
// the page, whose end waits for it.
class RING_HOLD {
public:
  explicit RING_HOLD(PBLC* page) : page_(page), thread_([this] { Run(); }) {
    while (!held_.load()) std::this_thread::yield();
  }
  ~RING_HOLD() { Release(); }
  void Arm() { armed_ = true; }
  // Whether the hold ended because the page's entries went.
  bool Release() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return drained_;
  }

private:
  bool Drained() { return armed_ && Global.CountExchanges(page_) == 0; }
  void Run() {
    page_->input.lock.On();
    held_ = true;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !stop_ && !Drained() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drained_ = Drained();
    // The loop now serves the follow whose entry went: it finds nothing.
    page_->input.lock.Off();
  }
  PBLC* page_;
  std::atomic<bool> held_{false}, armed_{false}, stop_{false}, drained_{false};
  std::thread thread_;
};

class EndToEnd : public BROWSER_TEST {
protected:
  void SetUp() override {
    BROWSER_TEST::SetUp();
    windowLink = &quiet;
    network.Start();
    RegisterPageLayers();
    RegisterNavigatorForPages();
    RegisterWebSearch();
  }
  void TearDown() override {
    BROWSER_TEST::TearDown();
    RegisterSearchLink(nullptr);
    RegisterSearchRecords(nullptr);
    network.Stop();
  }
  // Turns the loop until the condition holds; false after 60 s.
  template<class F> bool PumpUntil(F done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      Pump();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::string WritePage(const std::string& name, const std::string& title) {
    std::string path = files.file(name);
    std::ofstream(path) << "<!DOCTYPE html><html><head><title>" << title << "</title></head><body><p id=top>"
                        << title << "</p></body></html>";
    return path;
  }
  static std::string Shown(ZLYR* layer) {
    TEXT<char> full;
    static_cast<PAGE_LAYER*>(layer)->address.LayFullAddress(full);
    return std::string(full.data ? full.data : "", size_t(full.count));
  }
  std::vector<std::string> PageAddresses(XPNL* panel) {
    std::vector<std::string> out;
    for (ZLYR* l = panel ? panel->firstLayer : nullptr; l; l = l->next)
      if (l->kind == LayerPage) out.push_back(Shown(l));
    return out;
  }
  // The steps of the navigator's trace that show the document.
  static int StepsOf(NVGT& navigator, DCMT* document) {
    int n = 0;
    for (int at = -navigator.LayTraceCount(); at <= navigator.LayTraceCount(); ++at)
      n += navigator.LayTraceDocument(at) == document;
    return n;
  }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  // Pages are not composed here: a render would wait for a page's paint on
  // the test clock, so the canvas stays hidden.
  void OpenQuietly() {
    Open();
    w->canvas->SetVisible(0, 0);
  }
  // Opens the window quietly and shows a page in its active panel (web):
  // the page's layer once it is published and its load completed, else
  // null with the failure added.
  PAGE_LAYER* OpenShownPage(XPNL*& web) {
    OpenQuietly();
    web = w->activePanel;
    if (!web) {
      ADD_FAILURE() << "no active panel";
      return nullptr;
    }
    TypeAddress(Wide("file://" + WritePage("shown.html", "Shown")));
    auto* layer = static_cast<PAGE_LAYER*>(web->firstLayer);
    if (!layer) {
      ADD_FAILURE() << "no page layer";
      return nullptr;
    }
    if (!PumpUntil([&] { return layer->publication && layer->navigator.completed.load() >= 1; })) {
      ADD_FAILURE() << "the page was not shown";
      return nullptr;
    }
    return layer;
  }

  QUIET_LINK quiet;
  search_kit::ENGINE_NETWORK network{true};
  TempDir files;
};

TEST_F(EndToEnd, ATypedFileAddressShowsInAPageLayerOfTheAttachedPanel) {
  Global.settings.openInNewPage = 0;
  OpenQuietly();
  XPNL* web = w->activePanel;
  ASSERT_NE(web, nullptr);
  ASSERT_EQ(web->kind, uint32_t(PanelWeb));
  // A file whose name holds '#' opens from its encoded address.
  std::string first = WritePage("a#1.html", "First");
  TEXT<char> address = FileAddress(TEXT<char16_t>(Wide(first).c_str()));
  TypeAddress(Wide(std::string(address.data, size_t(address.count))));
  ASSERT_EQ(PageAddresses(web).size(), 1u);
  ZLYR* layer = web->firstLayer;
  EXPECT_EQ(web->activeLayer, layer);
  auto* page = static_cast<PAGE_LAYER*>(layer);
  TEXT<char> path;
  page->address.LayFilePath(path);
  EXPECT_EQ(std::string(path.data, size_t(path.count)), first);
  // The layer's navigator reads the file to the end (a wrong name would fail).
  ASSERT_TRUE(PumpUntil([&] { return page->navigator.completed.load() >= 1; }));
  LAYER_FACTS facts;
  quiet.LayLayer(layer, facts);
  EXPECT_TRUE(facts.page);
  EXPECT_EQ(facts.navigator, &page->navigator);

  // A second address goes to the same layer.
  std::string second = WritePage("b.html", "Second");
  TypeAddress(Wide("file://" + second));
  EXPECT_EQ(PageAddresses(web), std::vector<std::string>{"file://localhost" + second});
  ASSERT_TRUE(PumpUntil([&] { return page->navigator.completed.load() >= 2; }));
  // Ticked on: a new page opens in a layer of its own.
  Global.settings.openInNewPage = 1;
  TypeAddress(Wide("file://" + first.substr(0, first.rfind('/') + 1) + "a%231.html"));
  Global.settings.openInNewPage = 0;
  ASSERT_EQ(PageAddresses(web).size(), 2u);
  EXPECT_EQ(web->activeLayer, web->firstLayer->next);
}

TEST_F(EndToEnd, AQuestionOpensASearchPanelAndTheSubjectBringsItBack) {
  Global.settings.openInNewPage = 0;
  OpenQuietly();
  XPNL* web = w->activePanel;
  web->name.Load(u"Flights");
  TypeAddress(u"? cheap flights");
  XPNL* found = w->activePanel;
  ASSERT_NE(found, web);
  ASSERT_EQ(found->kind, uint32_t(PanelSearch));
  EXPECT_EQ(brw::Narrow(found->name), "? <cheap flights>");
  auto* panel = static_cast<SPNL*>(found);
  ASSERT_NE(panel->search, nullptr);
  EXPECT_EQ(panel->resultPanel, web);
  // The window's search page model shows one result at a time.
  ASSERT_TRUE(PumpUntil([&] { return PageAddresses(found).size() == 1; }));
  {
    SRCH& search = *static_cast<SRCH*>(panel->search);
    SRCH_HOLD hold(search.mutex);  // the job has ended once the page is shown
    EXPECT_EQ(search_kit::Texts(search.results).front(), "http://a1.example.org/");
  }
  std::vector<std::string> shown = PageAddresses(found);
  EXPECT_EQ(shown.front(), "http://a1.example.org/");

  // Saved, closed and opened again: the stored panels and the kept search return.
  w->subject->SetName(u"Trip");
  ASSERT_EQ(w->subject->SetBaseFolder(Wide(files.file("trip/")).c_str()), 1);
  std::u16string path = Wide(files.file("trip.prj"));
  ASSERT_EQ(w->subject->Write(path.c_str(), 0), 1);
  ASSERT_EQ(w->OpenProject(path.c_str(), 0), 1);
  MAIN_SUBJECT* back = w->subject;
  // The web panel comes back (its thumbnail would wait for a composed page,
  // so it holds none here); the search panel is not a stored one, its
  // search is kept by the subject.
  ASSERT_EQ(back->panelCount, 1);
  EXPECT_EQ(back->firstPanel->kind, uint32_t(PanelWeb));
  EXPECT_EQ(brw::Narrow(back->firstPanel->name), "Flights");
  EXPECT_EQ(back->searchCount, 1);
  std::unique_ptr<SRCH_SUBJECT> kept = MakeSubjectSearches(back);
  ASSERT_NE(kept->LaySearchAt(0), nullptr);
  EXPECT_TRUE(kept->LaySearchAt(0)->question == u"cheap flights");
}

}  // namespace

TEST_F(EndToEnd, TheGraphicEditorCommandOpensAnEmptyEditorBesideTheWindow) {
  OpenQuietly();
  Command(CmdGraphicEditor);
  Pump();
  auto* editor = dynamic_cast<ITEM_VIEW*>(w->FindConsultant(KeyEditor));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->kind, EditorDrawingPanel);
  EXPECT_EQ(editor->VIEW::size, PAIR(EditorEmptyWidth, EditorEmptyHeight));
  EXPECT_EQ(editor->parent, static_cast<VIEW*>(w));
  // A second command opens a second editor: each holds a drawing of its own.
  Command(CmdGraphicEditor);
  Pump();
  int editors = 0;
  for (auto n = w->consultants.Top(); n; ++n) editors += dynamic_cast<ITEM_VIEW*>(*n) != nullptr;
  EXPECT_EQ(editors, 2);
}

TEST_F(EndToEnd, TheSupportPageMovesIntoAnEditorWindowOfANewSubject) {
  OpenQuietly();
  std::string file = WritePage("support.html", "Support");
  ASSERT_EQ(OpenSupportPage(Wide("file://" + file).c_str(), w, PAIR(100, 50)), 1);
  Pump();
  auto* editor = dynamic_cast<ITEM_VIEW*>(w->FindConsultant(EditorSupportKey));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->kind, EditorNewSubject);
  EXPECT_EQ(editor->VIEW::size, PAIR(800, 600));
  EXPECT_EQ(editor->editor.area, AREA(6, 6, 794, 594));
  ASSERT_NE(editor->subject, nullptr);
  XPNL* web = editor->subject->LayActivePanel();
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->kind, uint32_t(PanelWeb));
  EXPECT_EQ(editor->editor.panel, web);
  ASSERT_NE(web->activeLayer, nullptr);
  ASSERT_EQ(web->activeLayer->kind, LayerPage);
  auto* layer = static_cast<PAGE_LAYER*>(web->activeLayer);
  EXPECT_EQ(layer->navigator.repository, &editor->subject->repository);
  // The page binds to the layer when its session opens, and its document
  // now belongs to the layer's navigator (the fetching one is gone).
  ASSERT_TRUE(PumpUntil([&] { return layer->publication != nullptr; }));
  auto* page = static_cast<PAGE*>(*layer->publication);
  EXPECT_EQ(page->document->navigator, &layer->navigator);
  ASSERT_TRUE(PumpUntil([&] { return (page->flags & PAGE::Complete) != 0; }));
  // The caption follows the shown address.
  std::string want = "file://localhost" + file, shown;
  EXPECT_TRUE(PumpUntil([&] {
    const char* title = Headless::Title(editor->window.window);
    shown = title ? title : "";
    return shown == want;
  })) << shown;
  // No address, no window.
  EXPECT_EQ(OpenSupportPage(u"", w, PAIR()), 0);
  EXPECT_EQ(OpenSupportPage(u"::", w, PAIR()), 0);
}

TEST_F(EndToEnd, APageEditedWithATextLayerComesBackFromItsSubjectFile) {
  OpenQuietly();
  std::string file = WritePage("kept.html", "Kept");
  ASSERT_EQ(OpenSupportPage(Wide("file://" + file).c_str(), w, PAIR(100, 50)), 1);
  Pump();
  auto* editor = dynamic_cast<ITEM_VIEW*>(w->FindConsultant(EditorSupportKey));
  ASSERT_NE(editor, nullptr);
  XPNL* web = editor->subject->LayActivePanel();
  auto* layer = static_cast<PAGE_LAYER*>(web->activeLayer);
  ASSERT_TRUE(PumpUntil([&] { return layer->publication != nullptr; }));
  // A text layer from the layers board, moved to a place of its own.
  editor->OnWidgetNotify(&editor->layersButton, EditorLayersButton, VRNT(), nullptr, WnClick);
  Pump();
  auto* board = static_cast<XPNL_DOCK*>(editor->FindConsultant(LayersBoardKey));
  ASSERT_NE(board, nullptr);
  board->OnWidgetNotify(nullptr, TextLayerCommand, VRNT(), nullptr, WnClick);
  board->table.CloseEdition(0);
  Pump();
  ASSERT_EQ(web->LayLayerCount(0), 2);
  ZLYR* text = web->FindLayerAt(board->table.current);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->kind, LayerText);
  ASSERT_EQ(web->SetLayerPosition(text, PAIR(40, 30)), 1);
  SIZE_CASE textPlace = text->metrics;
  // Saved under a name and folder of the test's own, then the window closes.
  std::string folder = files.file("subject/");
  editor->subject->SetName(u"Kept");
  ASSERT_EQ(editor->subject->SetBaseFolder(Wide(folder).c_str()), 1);
  std::u16string path = Wide(files.file("kept.prj"));
  ASSERT_EQ(editor->subject->Write(path.c_str(), 0), 1);
  editor->VIEW::Close();
  Pump();
  EXPECT_EQ(w->FindConsultant(EditorSupportKey), nullptr);

  PRJC again;
  ASSERT_EQ(again.Read(path.c_str(), 0), 1);
  XPNL* back = again.LayActivePanel();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->LayLayerCount(0), 2);
  std::vector<int> kinds;
  for (ZLYR* l = back->firstLayer; l; l = l->next) kinds.push_back(l->kind);
  EXPECT_EQ(kinds, (std::vector<int>{LayerPage, LayerText}));
  EXPECT_EQ(Shown(back->firstLayer), "file://localhost" + file);
  ZLYR* textBack = back->firstLayer->next;
  EXPECT_EQ(textBack->metrics.frameX, textPlace.frameX);
  EXPECT_EQ(textBack->metrics.frameY, textPlace.frameY);
  EXPECT_EQ(textBack->metrics.frameWidth, textPlace.frameWidth);
  EXPECT_EQ(std::u16string(textBack->name.data), u"Text Layer");
}

namespace {

TEST_F(EndToEnd, APanelwideFindAsksEveryPageInTurnAndEndsWithTheNotice) {
  Global.settings.openInNewPage = 1;
  OpenQuietly();
  XPNL* web = w->activePanel;
  ASSERT_NE(web, nullptr);
  std::string one = WritePage("one.html", "One"), two = WritePage("two.html", "Two");
  TypeAddress(Wide("file://" + one));
  TypeAddress(Wide("file://" + two));
  Global.settings.openInNewPage = 0;
  ASSERT_EQ(PageAddresses(web).size(), 2u);
  for (ZLYR* l = web->firstLayer; l; l = l->next) {
    auto* layer = static_cast<PAGE_LAYER*>(l);
    ASSERT_TRUE(PumpUntil([&] { return layer->publication != nullptr; }));
  }
  // The find dialog's first Find, panel-wide: the pages (not composed here,
  // so they never match) are asked one after the other, then the notice.
  FIND_CARD& card = ProgramFindCard();
  Global.lock.On();
  card.term = u"zebra";
  card.panelWide = 1;
  card.wrapAround = 0;
  Global.lock.Off();
  w->OnFormResult(KeyFind, VRNT(), 0x4000000);
  EXPECT_TRUE(quiet.FindHasStart());
  auto notice = [&] { return std::u16string(w->status.notice.label.data ? w->status.notice.label.data : u"",
                                            size_t(std::max(0, int(w->status.notice.labelLength)))); };
  ASSERT_TRUE(PumpUntil([&] { return notice().find(u"was not found") != std::u16string::npos; })) << brw::Narrow(notice().c_str());
  EXPECT_NE(notice().find(u"\u00ABzebra\u00BB"), std::u16string::npos);
  EXPECT_FALSE(quiet.FindHasStart()) << "the find is over";
  Global.lock.On();
  card.term.Clear();
  card.panelWide = 0;
  Global.lock.Off();
}

TEST_F(EndToEnd, AFragmentTypedForAShownPageReachesThePageThroughTheExchange) {
  Global.settings.openInNewPage = 0;
  OpenQuietly();
  XPNL* web = w->activePanel;
  std::string page = WritePage("frag.html", "Fragment");
  TypeAddress(Wide("file://" + page));
  ASSERT_NE(web->firstLayer, nullptr);
  auto* layer = static_cast<PAGE_LAYER*>(web->firstLayer);
  ASSERT_TRUE(PumpUntil([&] { return layer->publication != nullptr; }));
  PAGE* shown = static_cast<PAGE*>(*layer->publication);
  ASSERT_NE(shown, nullptr);
  NVGT& navigator = layer->navigator;
  const int steps = navigator.LayTraceCount();
  // The page takes the address out of the exchange on its own thread, under
  // the global lock: held here, the entry stays until it is counted. The
  // layer's lock, which the post takes, goes first: the global lock is the
  // innermost one.
  TEXT<char16_t> text(u"#top");
  layer->lock.On();
  Global.lock.On();
  const long before = Global.exchange.count;
  const int posted = quiet.PostPageEvent(layer, PAGE::MsgFollow, text);
  const long waiting = Global.exchange.count;
  bool held = false;
  for (auto it = Global.exchange.Top(); it; ++it) held = held || it->text == text;
  Global.lock.Off();
  layer->lock.Off();
  ASSERT_EQ(posted, 1);
  EXPECT_EQ(waiting, before + 1);
  EXPECT_TRUE(held);
  // The page took the entry out, then followed the fragment within its
  // document: the trace's last two steps are both this document.
  ASSERT_TRUE(PumpUntil([&] {
    return navigator.LayTraceDocument(0) == shown->document && navigator.LayTraceDocument(-1) == shown->document;
  }));
  EXPECT_GT(navigator.LayTraceCount(), steps);
  Global.lock.On();
  const long after = Global.exchange.count;
  Global.lock.Off();
  EXPECT_EQ(after, before);
  // A layer without a page takes nothing and leaves nothing behind.
  EXPECT_EQ(quiet.PostPageEvent(nullptr, PAGE::MsgFollow, text), 0);
  EXPECT_EQ(quiet.ForwardCommand(nullptr, 1308), 0);
}

TEST_F(EndToEnd, ALinkOpenedInANewPanelIsFetchedThereThroughTheWindow) {
  Global.settings.openInNewPage = 0;
  OpenQuietly();
  XPNL* web = w->activePanel;
  ASSERT_NE(web, nullptr);
  std::string first = WritePage("from.html", "From");
  std::string second = WritePage("to.html", "To");
  TypeAddress(Wide("file://" + first));
  ASSERT_NE(web->firstLayer, nullptr);
  auto* layer = static_cast<PAGE_LAYER*>(web->firstLayer);
  ASSERT_TRUE(PumpUntil([&] { return layer->publication != nullptr; }));
  PAGE* page = static_cast<PAGE*>(*layer->publication);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(PageStoreFetch, nullptr) << "the window lets pages fetch through it";
  const std::string target = "file://localhost" + second;
  // As the page's thread would: the address travels through the exchange.
  ASSERT_EQ(PageStoreFetch(page, target.c_str(), 0, PAGE::FollowNewPanel | PAGE::FollowByUser), 1);
  ASSERT_TRUE(PumpUntil([&] { return w->activePanel != web; }));
  XPNL* made = w->activePanel;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind, uint32_t(PanelWeb));
  EXPECT_EQ(made->subject, web->subject);
  EXPECT_EQ(PageAddresses(made), std::vector<std::string>{target});
  EXPECT_EQ(PageAddresses(web), std::vector<std::string>{"file://localhost" + first}) << "the page's panel keeps its page";
  auto* shown = static_cast<PAGE_LAYER*>(made->firstLayer);
  ASSERT_TRUE(PumpUntil([&] { return shown->navigator.completed.load() >= 1; }));
  // Nothing is left in the exchange.
  Global.lock.On();
  long waiting = Global.exchange.count;
  Global.lock.Off();
  EXPECT_EQ(waiting, 0);
}

// A follow queued for a shown page when the page meets its end: the end takes
// the page's exchange entry out, and the loop that serves the follow after it
// finds nothing and follows nothing (ASan reports any use of the page).
TEST_F(EndToEnd, AFollowQueuedForAPageThatEndsLeavesNothingInTheExchange) {
  struct END {
    const char* name;
    std::function<void(XPNL*)> end;
    bool pageLayerStays;
  };
  const END ends[] = {
      {"the page is closed",
       [this](XPNL* web) {
         Command(CmdPageClose);
         LayerReleases.Wait();
         EXPECT_EQ(web->firstLayer, nullptr);
       },
       false},
      {"the window is closed",
       [this](XPNL*) {
         Shut();
         LayerReleases.Wait();
       },
       false},
      {"another page replaces it",
       [this](XPNL*) { TypeAddress(Wide("file://" + WritePage("next.html", "Next"))); },
       true},
      {"the next load fails",
       [this](XPNL*) { TypeAddress(Wide("file://" + files.file("missing.html"))); },
       true},
  };
  Global.settings.openInNewPage = 0;
  for (const END& end : ends) {
    SCOPED_TRACE(end.name);
    XPNL* web = nullptr;
    PAGE_LAYER* layer = OpenShownPage(web);
    ASSERT_NE(layer, nullptr);
    PBLC* shown = layer->publication;
    DCMT* document = shown->document;
    Global.lock.On();
    const long before = Global.exchange.count;
    Global.lock.Off();

    RING_HOLD hold(shown);
    ASSERT_EQ(quiet.PostPageEvent(layer, PAGE::MsgFollow, TEXT<char16_t>(u"#top")), 1);
    EXPECT_EQ(Global.CountExchanges(shown), 1);
    hold.Arm();
    end.end(web);
    if (end.pageLayerStays) {
      EXPECT_TRUE(PumpUntil([&] { return layer->publication && layer->publication != shown; }));
    }
    EXPECT_TRUE(hold.Release()) << "the end took the page's entry out";
    EXPECT_EQ(Global.CountExchanges(shown), 0);
    Global.lock.On();
    const long after = Global.exchange.count;
    Global.lock.Off();
    EXPECT_EQ(after, before);
    if (end.pageLayerStays) {
      // The late follow went nowhere: a fragment followed would have entered
      // the old document in the trace twice (the page it leaves and the
      // fragment), where leaving it enters it once.
      Pump();
      EXPECT_LE(StepsOf(layer->navigator, document), 1);
    }
    Shut();
    LayerReleases.Wait();
  }
}

// The texts pages and panels send their window through the exchange name the
// window's view: each kind of entry, queued when its receiver ends, is gone
// afterwards. A closed or deleted window's late message is never served (ASan
// reports any use of the freed view); a closed panel's view takes what was
// queued, and the closed panel's pages and find then put nothing.
TEST_F(EndToEnd, WhatAPageOrPanelSendsItsWindowGoesWithTheWindowOrThePanel) {
  struct KIND {
    const char* name;
    // Sends one entry; 1 when it was put and posted.
    std::function<int(PAGE_LAYER*, PAGE*, XPNL*)> send;
  };
  const std::string target = "file://" + WritePage("target.html", "Target");
  const KIND kinds[] = {
      {"a page's status",
       [](PAGE_LAYER*, PAGE* page, XPNL*) {
         const long before = Global.CountExchanges(page->layer->LayView());
         page->SendStatus(nullptr, TEXT<char16_t>(u"status of the page"), 2);
         return int(Global.CountExchanges(page->layer->LayView()) - before);
       }},
      {"a script's status",
       [](PAGE_LAYER* layer, PAGE*, XPNL*) {
         return static_cast<PBLC_HOLDER*>(layer)->PostExchange(PAGE::ViewNotice, u"status of a script", -1, 0);
       }},
      {"a fetch asked by the page",
       [&target](PAGE_LAYER*, PAGE* page, XPNL*) { return PageStoreFetch(page, target.c_str(), 0, 0); }},
      {"the panel's find notice",
       [](PAGE_LAYER* layer, PAGE*, XPNL* web) {
         const long before = Global.CountExchanges(web->editor ? web->editor->view : nullptr);
         FIND_CARD card;
         card.matchLayer = uint32_t(layer->number);
         static_cast<WPNL*>(web)->KeepFinding(card, 1);
         return web->editor ? int(Global.CountExchanges(web->editor->view) - before) : 0;
       }},
  };
  enum END { WindowClosed, ViewDeleted, PanelClosed };
  const std::pair<END, const char*> ends[] = {
      {WindowClosed, "the window is closed"}, {ViewDeleted, "the view is deleted"}, {PanelClosed, "the panel is closed"}};
  auto waiting = [] {
    Global.lock.On();
    const long n = Global.exchange.count;
    Global.lock.Off();
    return n;
  };
  Global.settings.openInNewPage = 0;
  for (const KIND& kind : kinds)
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string(kind.name) + ", " + end.second);
      XPNL* web = nullptr;
      PAGE_LAYER* layer = OpenShownPage(web);
      ASSERT_NE(layer, nullptr);
      Pump();
      PAGE* page = static_cast<PAGE*>(*layer->publication);
      const long before = waiting();
      const void* receiver = w;
      EXPECT_EQ(Global.CountExchanges(receiver), 0);

      // Queued, not yet served: the loop does not turn until the end.
      ASSERT_EQ(kind.send(layer, page, web), 1);
      EXPECT_EQ(Global.CountExchanges(receiver), 1);
      EXPECT_EQ(waiting(), before + 1);
      switch (end.first) {
        case WindowClosed:
          ASSERT_EQ(w->Close(), 1);
          Pump();  // the window is erased; the view stays
          EXPECT_EQ(w->window.window, nullptr);
          EXPECT_EQ(Global.CountExchanges(receiver), 0);
          // Sent to the view without a window: nothing is put.
          EXPECT_EQ(SendViewExchange(w, MsgNotice, u"late", -1, 0), 0);
          break;
        case ViewDeleted:
          delete w;
          w = nullptr;
          EXPECT_EQ(Global.CountExchanges(receiver), 0);
          Pump();
          LayerReleases.Wait();
          break;
        case PanelClosed: {
          w->ClosePanel(CloseShowNext);
          EXPECT_NE(w->activePanel, web);
          EXPECT_EQ(web->editor, nullptr);
          // The view still takes what was queued for it.
          Pump();
          EXPECT_EQ(Global.CountExchanges(receiver), 0);
          // The closed panel's pages and find have no view to tell.
          EXPECT_EQ(kind.send(layer, page, web), 0);
          EXPECT_EQ(Global.CountExchanges(receiver), 0);
          break;
        }
      }
      EXPECT_EQ(waiting(), before);
      Shut();
      LayerReleases.Wait();
    }
}

}  // namespace
