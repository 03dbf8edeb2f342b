// Real pages and the window that shows them: a page's scripts reach the
// layer that shows it (dialogs over its view with the answer coming back,
// status text, caption, place and areas, closing and attention), and open
// other pages, whose windows they reach through a channel as the opened
// page reaches its opener.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LivePageKit.h"
#include "bindings/PageScriptHost.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "host/Channels.h"
#include "html/HtmlElement.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {

using live_page::Await;
using live_page::Utf8;
using live_page::NoNavigation;

// The layer that shows a page, as the page sees it: what reached it is
// recorded; dialogs are answered with the bits set beforehand.
class LAYER : public PBLC_HOLDER {
public:
  VIEW view;
  int number = 41;
  PBLC* LayPublication() override { return nullptr; }
  VIEW* LayView() override { return &view; }
  int IsHidden() override { return 0; }
  void SetDocument(PBLC*) override {}
  void SetVisible(int) override {}
  void TellVisited(const ADDR&) override {}
  void PostMessage(unsigned code, long data1, long) override { posted.push_back({code, data1}); }
  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return nullptr; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
  int LayNumber() override { return number; }
  void SetCaption(const char16_t* text) override { caption = text ? text : u"<document>"; }
  int LayCaption(TEXT<char16_t>& text) override {
    text.Load(caption.data(), long(caption.size()));
    return 1;
  }
  int LayShownArea(int which, AREA& area) override {
    area = which == 0 ? AREA(30, 40, 330, 240) : AREA(0, 0, 1000, 700);
    return 1;
  }
  int MoveLayer(PAIR point) override {
    moves.push_back(point);
    return 1;
  }
  int RunDialog(unsigned form, const char16_t* text, unsigned placement, VIEW_CLNT* client,
                unsigned code) override {
    dialogs.push_back({form, text ? text : u"", placement, code});
    client->OnFormResult(code, VRNT(), answer);
    return 1;
  }
  struct DIALOG {
    unsigned form;
    std::u16string text;
    unsigned placement, code;
  };
  std::vector<std::pair<unsigned, long>> posted;
  std::vector<DIALOG> dialogs;
  std::vector<PAIR> moves;
  std::u16string caption = u"Layer";
  unsigned answer = 0x80000001;
};

// A page of its own document shown in a layer; the document owns the page.
struct SHOWN_PAGE : live_page::DRIVEN_PAGE {
  LAYER layer;
  explicit SHOWN_PAGE(const char* address) : DRIVEN_PAGE(address) {
    page = new PAGE(*document);
    document->handler = page;
    page->layer = &layer;
  }
  ~SHOWN_PAGE() {
    // The page's thread stops before its layer goes.
    document.reset();
  }
};

const char* const Markup =
    "<head><title>The  page</title></head><body><p id=log></p><script>"
    "function log(s) { document.getElementById('log').appendChild(document.createTextNode(s + ';')) }"
    "var o = {name: 'NAME'};"
    "</script></body>";

std::string WithName(const char* name) {
  std::string markup = Markup;
  markup.replace(markup.find("NAME"), 4, name);
  return markup;
}

// Pages opened by scripts: made by the test's navigation, shown in a layer
// of their own and run on their own threads.
std::map<std::string, std::string> Served;
std::vector<std::unique_ptr<SHOWN_PAGE>> Opened;
struct FOLLOWED {
  std::string address;
  unsigned flags;
  std::u16string target;
};
std::vector<FOLLOWED> Followed;

DCMT* OpenPage(NVGT*, WURI& address, unsigned, unsigned fetchFlags, DCMT*, PAGE*, HTML_ELMT*,
               const char16_t* target, unsigned, unsigned) {
  std::string name = address.entry.LayData();
  Followed.push_back({name, fetchFlags, target ? target : u""});
  auto found = Served.find(name);
  if (found == Served.end()) return nullptr;
  Opened.emplace_back(new SHOWN_PAGE(name.c_str()));
  SHOWN_PAGE& shown = *Opened.back();
  shown.layer.number = 42;
  shown.page->SetFlags(PBLC::InputEnabled);
  shown.page->Activate(0);
  shown.Feed(found->second);
  return shown.document.get();
}

class PageWindows : public ::testing::Test {
protected:
  std::string folder;
  void SetUp() override {
    char pattern[] = "/tmp/page-windows-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    PageSettings = PAGE_SETTINGS();
    JsScriptSettings() = JS_SCRIPT_SETTINGS();
    RegisterPageNavigation(&NoNavigation);
    RegisterPageScripts();
    ChannelInvitePage = VozuInvitePage;
    saved = HandlerNavigation.follow;
    HandlerNavigation.follow = OpenPage;
  }
  void TearDown() override {
    Opened.clear();
    Served.clear();
    Followed.clear();
    HandlerNavigation.follow = saved;
    JsOpenFollowedHook = nullptr;
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
    ChannelInvitePage = nullptr;
    rmdir(folder.c_str());
  }
  // A page shown and loaded, driven on this thread.
  void Show(SHOWN_PAGE& shown, const std::string& markup) {
    ASSERT_EQ(shown.page->OpenSession(), 1);
    shown.page->permissions |= PAGE::MayOpenPages;
    shown.Feed(markup);
    shown.page->DispatchEvents(0);
    ASSERT_TRUE(shown.Has(PAGE::Loaded));
  }
  decltype(HandlerNavigation.follow) saved = nullptr;
};

TEST_F(PageWindows, DialogsRunOverTheLayersViewAndAnswerTheScript) {
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, Markup);
  near.layer.answer = 0x80000001;  // the affirmative button
  near.Run("alert('hello'); log(confirm('sure?'))");
  near.layer.answer = 0x80000002;  // the other one
  near.Run("log(confirm(5))");
  ASSERT_EQ(near.layer.dialogs.size(), 3u);
  const struct {
    unsigned form, placement, code;
    const char16_t* text;
  } expected[] = {
      {1, 0x10, 1806, u"The page\vhello"},
      {2, 0x18, 1807, u"The page\vsure?"},
      {2, 0x18, 1807, u"The page\v5"},
  };
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(near.layer.dialogs[i].form, expected[i].form) << i;
    EXPECT_EQ(near.layer.dialogs[i].placement, expected[i].placement) << i;
    EXPECT_EQ(near.layer.dialogs[i].code, expected[i].code) << i;
    EXPECT_EQ(near.layer.dialogs[i].text, expected[i].text) << i;
  }
  EXPECT_EQ(near.Text(u"log"), "true;false;");
}

TEST_F(PageWindows, ScriptsReachTheLayersCaptionStatusPlaceAndAreas) {
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, Markup);
  near.page->SetFlags(PAGE::FocusedWindow);
  near.Run("log(name); log(screenX + ',' + screenY + ',' + availWidth + ',' + availHeight);"
           "name = 'renamed'; log(name); status = 'busy'; moveTo(7, 9); focus(); close()");
  EXPECT_EQ(near.Text(u"log"), "Layer;30,40,1000,700;renamed;");
  EXPECT_EQ(near.layer.caption, u"renamed");
  ASSERT_EQ(near.layer.moves.size(), 1u);
  EXPECT_EQ(near.layer.moves[0], PAIR(7, 9));
  ASSERT_EQ(near.layer.posted.size(), 3u);
  EXPECT_EQ(near.layer.posted[0].first, 268u);
  TEXT<char16_t> status;
  Global.PopExchange(unsigned(near.layer.posted[0].second), status);
  EXPECT_EQ(Utf8(status), "busy");
  EXPECT_EQ(near.layer.posted[1], (std::pair<unsigned, long>(273, 41)));
  EXPECT_EQ(near.layer.posted[2], (std::pair<unsigned, long>(274, 41)));
}

TEST_F(PageWindows, APageNotShownInAViewShowsNoDialog) {
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, Markup);
  near.page->layer = nullptr;
  near.Run("alert('x'); log(confirm('y'))");
  EXPECT_TRUE(near.layer.dialogs.empty());
  EXPECT_EQ(near.Text(u"log"), "false;");
}

TEST_F(PageWindows, AnOpenedPageIsReachedThroughItsWindowAndReachesItsOpener) {
  Served["http://a.test/far.html"] =
      WithName("far") + "<script>function whoOpened() { return opener.o.name }</script>";
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, WithName("near"));
  near.Run("var w = open('far.html', 'side', 'width=300,height=200'); log(typeof w)");
  ASSERT_EQ(Opened.size(), 1u);
  SHOWN_PAGE& far = *Opened[0];
  // The opened page loads on its own thread meanwhile; it is of the same
  // origin from the start.
  ASSERT_TRUE(Await([&] { return far.Has(PAGE::Complete); }));
  near.Run("log(w.o.name); log(w.whoOpened()); w.log('written from near'); w.close()");
  EXPECT_EQ(near.Text(u"log"), "object;far;near;");
  EXPECT_EQ(far.Text(u"log"), "written from near;");
  ASSERT_EQ(Followed.size(), 1u);
  EXPECT_EQ(Followed[0].address, "http://a.test/far.html");
  EXPECT_EQ(Followed[0].target, u"side");
  EXPECT_TRUE(Followed[0].flags & FetchNewLayer);
  // close() ran on the opened page: its own layer is asked to go.
  ASSERT_FALSE(far.layer.posted.empty());
  EXPECT_EQ(far.layer.posted.back(), (std::pair<unsigned, long>(274, 42)));
}

TEST_F(PageWindows, AnOpenedPageClosedBeforeItsWindowIsReachedLeavesOpenAnsweringNull) {
  Served["http://a.test/far.html"] = WithName("far");
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, WithName("near"));
  // The user closes the new layer on another thread right after the
  // navigation returned: its document and page are freed.
  JsOpenFollowedHook = [] {
    std::thread closer([] { Opened.clear(); });
    closer.join();
  };
  near.Run("var w = open('far.html', 'side'); log(w === null)");
  EXPECT_EQ(Followed.size(), 1u);
  EXPECT_TRUE(Opened.empty());
  // A page that stays open is reached as before.
  JsOpenFollowedHook = nullptr;
  near.Run("w = open('far.html', 'other'); log(typeof w)");
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(near.Text(u"log"), "true;object;");
}

TEST_F(PageWindows, OpenAnswersNothingForWhatIsNotAPageAndRefusesWithoutPermission) {
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, Markup);
  near.Run("log(typeof open('missing.html'))");
  near.page->permissions &= ~PAGE::MayOpenPages;
  near.Run("log(typeof open('far.html'))");
  EXPECT_EQ(near.Text(u"log"), "undefined;undefined;");
  EXPECT_EQ(Followed.size(), 1u) << "the second window was refused before any fetch";
  EXPECT_TRUE(Opened.empty());
}

TEST_F(PageWindows, TheDocumentTakesMarkupAndATitle) {
  SHOWN_PAGE near("http://a.test/near.html");
  Show(near, Markup + std::string("<div id=box></div>"));
  near.Run("var box = document.getElementById('box');"
           "box.innerHTML = '<i id=made>made</i><script>log(\"ran\")</scr' + 'ipt>';"
           "box.insertAdjacentHTML('beforeend', '<b>more</b>');"
           "log(box.children.length + ' ' + document.getElementById('made').tagName);"
           "log(document.title); document.title = 'Renamed'; log(document.title)");
  EXPECT_EQ(near.Text(u"log"), "3 i;The page;Renamed;") << "a script in markup does not run";
  EXPECT_EQ(Utf8(near.page->title), "Renamed");
}

TEST_F(PageWindows, LocationChangesFollowThroughThePage) {
  SHOWN_PAGE near("http://a.test/dir/near.html");
  Show(near, Markup);
  near.Run("location = 'next.html'; location.assign('/top.html#x')");
  ASSERT_EQ(Followed.size(), 2u);
  EXPECT_EQ(Followed[0].address, "http://a.test/dir/next.html");
  EXPECT_EQ(Followed[1].address, "http://a.test/top.html#x");
  for (auto& f : Followed) {
    EXPECT_FALSE(f.flags & FetchNewLayer) << f.address;
    EXPECT_TRUE(f.target.empty()) << f.address;
  }
  // With redirection off nothing is followed.
  JsScriptSettings().allowRedirect = 0;
  near.Run("location = 'again.html'");
  EXPECT_EQ(Followed.size(), 2u);
}

}  // namespace
