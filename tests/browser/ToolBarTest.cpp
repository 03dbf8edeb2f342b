// The navigation tool bar and the address field: what the bar shows for the
// current layer, what its members and keys send the window, the typed
// addresses of the browsing store, the slider, and what a typed address
// does (fetched, followed inside the page, or a web search).
#include "BrowserKit.h"
#include "dialogs/DialogIds.h"

namespace {

using brw::BROWSER_TEST;

class ToolBar : public BROWSER_TEST {};

TEST_F(ToolBar, TheHistoryButtonsFollowTheLayer) {
  Open();
  struct {
    bool page, back, forward;
    bool expected[4];  // 1479, 1481, 1480, 1482
  } cases[] = {
      {true, true, false, {true, true, false, false}},
      {true, false, true, {false, false, true, true}},
      {false, true, true, {false, false, false, false}},  // a picture layer
  };
  for (const auto& c : cases) {
    LAYER_FACTS f;
    f.canBack = c.back;
    f.canForward = c.forward;
    ZLYR* layer = AddPage(f);
    link.layers[layer].page = c.page;
    w->tool.SetValue(LayerValue(layer), 0);
    w->tool.LoadFields(0);
    unsigned ids[] = {ToolBack, ToolBackList, ToolForward, ToolForwardList};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w->tool.Button(ids[k])->IsEnabled() != 0, c.expected[k]) << ids[k];
  }
  w->tool.SetValue(VRNT(), 0);
  w->tool.LoadFields(0);
  EXPECT_FALSE(w->tool.Button(ToolAddAnchor)->IsEnabled());
}

TEST_F(ToolBar, TheAddressShownNeverCarriesAPassword) {
  Open();
  LAYER_FACTS f;
  f.address.Load("https://ann:secret@example.org/a?b");
  ZLYR* layer = AddPage(f);
  w->tool.SetValue(LayerValue(layer), 0);
  w->tool.LoadFields(0);
  EXPECT_EQ(brw::Narrow(w->tool.address.text.text), "https://ann@example.org/a?b");
}

TEST_F(ToolBar, TheOpacityToggleShowsOnAWideBar) {
  Open();
  for (int width : {600, 601, 400, 900}) {
    Headless::UserResize(w->window.window, width, 300);
    Pump();
    w->tool.LoadFields(0);
    EXPECT_EQ(w->tool.Button(ToolOpacity)->IsVisible() != 0, width > 600) << width;
  }
}

TEST_F(ToolBar, ARightPressOnAListButtonIsAClick) {
  Open();
  LAYER_FACTS f;
  f.canBack = f.canForward = true;
  f.navigator = reinterpret_cast<NVGT*>(0x10);
  ZLYR* layer = AddPage(f);
  link.trace = {"http://a/1", "http://a/2", "http://a/3"};
  link.current = 2;
  w->activePanel->SetActiveLayer(layer, 0);
  w->tool.SetValue(LayerValue(layer), 0);
  w->tool.LoadFields(0);
  // A right press on the back button is no click: nothing happens.
  w->tool.Button(ToolBack)->Notify(WnRightPress);
  EXPECT_TRUE(link.log.empty());
  EXPECT_FALSE(w->popup.IsOpen());
  // On the back-list button it opens the list as a click would.
  w->tool.Button(ToolBackList)->Notify(WnRightPress);
  ASSERT_TRUE(w->popup.IsOpen());
  EXPECT_EQ(w->popup.count, 2);
  // A left click on back steps one entry back.
  w->popup.Deploy(0, 0, 0, 0);
  w->tool.Button(ToolBack)->Notify(WnClick);
  EXPECT_TRUE(link.Logged("reach -1"));
}

TEST_F(ToolBar, TheBackListShowsAtMost24OlderEntries) {
  Open();
  LAYER_FACTS f;
  f.canBack = true;
  f.navigator = reinterpret_cast<NVGT*>(0x10);
  AddPage(f);
  for (int i = 0; i < 31; ++i) link.trace.push_back("http://u:pw@h/" + std::to_string(i));
  link.current = 30;
  ASSERT_TRUE(w->ChooseTrace(f.navigator, -1, 10, 30));
  ASSERT_EQ(w->popup.count, 24);
  EXPECT_EQ(brw::TagName(w->popup.value.tag), "NVGT");
  EXPECT_EQ(brw::Narrow(*w->popup.items[0].label), "http://u@h/29");  // the current entry is not listed
  EXPECT_EQ(w->popup.items[0].id, 1484u);
  EXPECT_EQ(w->popup.items[23].id, 1507u);
  // Option 1485 steps two entries back.
  w->popup.Trigger(1485);
  Pump();
  EXPECT_TRUE(link.Logged("reach -2"));
  // Forward entries: ids from 1585.
  link.current = 0;
  link.log.clear();
  ASSERT_TRUE(w->ChooseTrace(f.navigator, 1, 10, 30));
  EXPECT_EQ(w->popup.items[0].id, 1585u);
  w->popup.Trigger(1586);
  Pump();
  EXPECT_TRUE(link.Logged("reach 2"));
  EXPECT_EQ(w->ChooseTrace(nullptr, -1, 0, 0), 0);
}

TEST_F(ToolBar, KeysThePageDidNotUseBecomeButtons) {
  Open();
  // '?' starts a question in the address field.
  Post(MsgPageKey, '?');
  EXPECT_EQ(brw::Narrow(w->tool.address.text.text), "? ");
  EXPECT_TRUE(w->tool.address.IsFocused() || w->tool.focused == &w->tool.address);
  // Page Down pages a search's results only while its buttons show.
  Post(MsgPageKey, 0x8079);
  EXPECT_TRUE(link.log.empty());
  XPNL* search = w->subject->AddPanel(PanelSearch);
  PANEL_FACTS pf;
  pf.search = reinterpret_cast<void*>(0x20);
  pf.searchHasNext = true;
  link.panels[search] = pf;
  w->OpenPanel(search, 0);
  ZLYR* layer = search->AddLayer(LayerImage);
  w->tool.SetValue(LayerValue(layer), 0);
  w->tool.LoadFields(0);
  EXPECT_TRUE(w->tool.Button(ToolNextResults)->IsVisible());
  EXPECT_FALSE(w->tool.Button(ToolPreviousResults)->IsEnabled());
  Post(MsgPageKey, 0x8079);
  EXPECT_EQ(link.log, std::vector<std::string>{"submit 2"});
  Post(MsgPageKey, 0x8074);  // no previous page: nothing
  EXPECT_EQ(link.log.size(), 1u);
}

TEST_F(ToolBar, TheTypedAddressListFollowsTheStore) {
  Open();
  for (const char16_t* a : {u"http://c/", u"http://b/", u"http://a/"}) link.store.GrantDemand(a);
  w->tool.OnWidgetUpdate(&w->tool.address, VRNT(), 1);
  LIST_WDGT& list = w->tool.address.list;
  ASSERT_EQ(list.optionCount, 3);
  EXPECT_EQ(brw::Narrow(list.LayOptionLabel(0)), "http://a/");  // newest first, as the store keeps them
  EXPECT_EQ(brw::Narrow(list.LayOptionLabel(2)), "http://c/");
  EXPECT_EQ(list.LayOptionIcon(0), &Global.icons[DefaultSiteIcon]);
  // A new typed address goes to the store; one more than the list holds rebuilds it.
  VRNT typed;
  typed.SetUnits(u"http://d/");
  w->tool.OnWidgetNotify(&w->tool.address, ToolAddress, typed, nullptr, DnInserted);
  EXPECT_EQ(link.store.demands.LayItemCount(), 4);
  w->tool.OnWidgetUpdate(&w->tool.address, VRNT(), 1);
  ASSERT_EQ(list.optionCount, 4);
  EXPECT_EQ(brw::Narrow(list.LayOptionLabel(0)), "http://d/");
  // A removed entry leaves the store too.
  VRNT index;
  index.SetInt4(2);
  w->tool.OnWidgetNotify(&w->tool.address, ToolAddress, index, nullptr, DnRemoved);
  EXPECT_EQ(link.store.demands.LayItemCount(), 3);
  for (DMND* d = link.store.demands.FirstItem(); d; d = link.store.demands.NextItem())
    EXPECT_NE(brw::Narrow(d->address), "http://b/");
}

TEST_F(ToolBar, TheSliderOpensBelowTheBarForZoomOrOpacity) {
  Open();
  NVGT_TOOL& t = w->tool;
  ASSERT_EQ(t.StartSliding(SlideZoom, 50), unsigned(SlideZoom));
  EXPECT_EQ(t.slider.minimum, 10);
  EXPECT_EQ(t.slider.maximum, 100);
  EXPECT_EQ(t.slider.Level(), 50);
  EXPECT_TRUE(t.Button(ToolZoom)->state & WsSignaled);
  EXPECT_FALSE(t.Button(ToolOpacity)->state & WsSignaled);
  EXPECT_TRUE(t.slider.IsDeployed());
  t.StopSliding();
  EXPECT_FALSE(t.slider.IsDeployed());
  EXPECT_FALSE(t.Button(ToolZoom)->state & WsSignaled);
  ASSERT_EQ(t.StartSliding(SlideOpacity, 30), unsigned(SlideOpacity));
  EXPECT_EQ(t.slider.minimum, 0);
  EXPECT_TRUE(t.Button(ToolOpacity)->state & WsSignaled);
  t.StopSliding();
}

TEST_F(ToolBar, ATypedAddressIsFetchedIntoTheActivePanel) {
  Open();
  const struct {
    uint8_t newPage;
    std::u16string typed;
    std::string logged;
  } cases[] = {
      {1, u"file:///tmp/x.html", "fetch file:///tmp/x.html 8192 8030000 1"},
      {0, u"http://example.org/\u00e9", "fetch http://example.org/\xc3\xa9 8192 30000 1"},
  };
  for (const auto& c : cases) {
    Global.settings.openInNewPage = c.newPage;
    link.log.clear();
    TypeAddress(c.typed);
    EXPECT_EQ(link.log, std::vector<std::string>{c.logged});
  }
}

TEST_F(ToolBar, AnAnchorIsFollowedInsideAWebPageOnly) {
  Open();
  LAYER_FACTS f;
  f.publication = f.webPage = true;
  ZLYR* layer = AddPage(f);
  w->activePanel->SetActiveLayer(layer, 0);
  TypeAddress(u"#top");
  EXPECT_EQ(link.log, std::vector<std::string>{"event " + std::to_string(layer->number) + " 302 #top"});
  link.layers[layer].page = false;  // a picture layer
  link.log.clear();
  TypeAddress(u"#top");
  EXPECT_TRUE(link.log.empty());
}

TEST_F(ToolBar, AQuestionStartsASearchInAPanelOfItsOwn) {
  Open();
  XPNL* web = w->activePanel;
  TypeAddress(u"?   cheap flights  ");
  ASSERT_EQ(link.questionsAsked, std::vector<std::u16string>{u"cheap flights"});
  XPNL* search = w->activePanel;
  ASSERT_NE(search, web);
  EXPECT_EQ(search->kind, uint32_t(PanelSearch));
  EXPECT_EQ(brw::Narrow(search->name), "? <cheap flights>");
  EXPECT_EQ(link.log, (std::vector<std::string>{"attach " + std::to_string(web->number), "submit 1"}));
  EXPECT_EQ(w->subject->searchCounter, 1u);
  // A second search from the search panel opens its results in the same web panel.
  link.log.clear();
  TypeAddress(u"?");
  EXPECT_EQ(link.questionsAsked.back(), u"");
  EXPECT_EQ(link.log.front(), "attach " + std::to_string(web->number));
  // A refused start leaves the active panel as it was.
  XPNL* before = w->activePanel;
  link.submitAnswer = 0;
  TypeAddress(u"?again");
  EXPECT_EQ(w->activePanel, before);
}

}  // namespace

namespace {
// A real pointer click reaches the field through the window, the content and the bar.
TEST_F(ToolBar, AClickOnTheAddressFieldFocusesIt) {
  Open();
  AREA a = w->tool.address.area;
  int x = w->tool.area.left + a.left + 20, y = w->tool.area.top + (a.top + a.bottom) / 2;
  Headless::PushMove(w->window.window, x, y);
  Headless::PushButton(w->window.window, 1, 1, x, y);
  Headless::PushButton(w->window.window, 1, 0, x, y);
  Pump();
  EXPECT_EQ(w->content.focused, &w->tool);
  EXPECT_EQ(w->tool.focused, &w->tool.address);
  Key(0, u"a");
  EXPECT_EQ(brw::Narrow(w->tool.address.text.text), "a");
}
}  // namespace
