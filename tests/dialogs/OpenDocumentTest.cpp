// The open document dialog over the browsing store's typed addresses.
#include "DialogKit.h"
#include "StoreKit.h"
#include "dialogs/OpenDocument.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

struct OpenDocument : DIALOG_TEST {
  STORE_SCOPE scope;
  GLBL_BLCK saved;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    saved = Global.settings;
    Global.settings.openInNewPage = 1;
    Global.settings.renewFromOrigin = 0;
  }
  void TearDown() override {
    DIALOG_TEST::TearDown();
    Global.settings = saved;
  }
  static std::vector<std::u16string> Options(FTCH_FORM& f) {
    std::vector<std::u16string> out;
    for (int i = 0; i < f.address.list.optionCount; ++i) out.push_back(Str(f.address.list.LayOptionLabel(i)));
    return out;
  }
  static void Type(FTCH_FORM& f, const char16_t* text) {
    f.address.SetValue(Wide(text), 0);
    f.address.text.state |= WsAnnounced;
  }
};

TEST_F(OpenDocument, OkGivesTheAddressAndTheDefaultChoices) {
  FTCH_FORM* f = Open<FTCH_FORM>(FormOpenDocument);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Open Document");
  EXPECT_EQ(f->ok_button.area, AREA(336, 138, 456, 168));
  // Empty: OK does nothing.
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  EXPECT_TRUE(client.results.empty());
  Type(*f, u"https://example.org/a");
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 0x0FFFFFFFu, FetchNewPageBit | 1u);
  EXPECT_EQ(LastText(), u"https://example.org/a");
}

TEST_F(OpenDocument, ChoicesFollowTheSettingsAndTheBoxes) {
  Global.settings.openInNewPage = 0;
  Global.settings.renewFromOrigin = 1;
  FTCH_FORM* f = Open<FTCH_FORM>(FormOpenDocument);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->new_page.state & WsSignaled, 0u);
  EXPECT_NE(f->renew.state & WsSignaled, 0u);
  f->new_page.SetSignaled(1, 0);
  Type(*f, u"a");
  EXPECT_EQ(f->DumpFields(0), FetchNewPageBit | FetchRenewBit);
  Press(KeyEscape);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbCancelled));
}

TEST_F(OpenDocument, TheDropDownListsTypedAddressesNewestFirst) {
  scope.Type(u"http://one/");
  scope.Type(u"http://two/");
  FTCH_FORM* f = Open<FTCH_FORM>(FormOpenDocument);
  ASSERT_NE(f, nullptr);
  f->OnWidgetUpdate(&f->address, VRNT(), DeskOpening);
  EXPECT_EQ(Options(*f), (std::vector<std::u16string>{u"http://two/", u"http://one/"}));
  EXPECT_EQ(f->address.list.options.Top()->icon, &Global.icons[DefaultSiteIcon]);
  // Unchanged count: the list stays as it is.
  f->OnWidgetUpdate(&f->address, VRNT(), DeskOpening);
  EXPECT_EQ(f->address.list.optionCount, 2);
}

TEST_F(OpenDocument, CommitsGrantOnceAndEmptyCommitsRemove) {
  scope.Type(u"http://old/");
  FTCH_FORM* f = Open<FTCH_FORM>(FormOpenDocument);
  ASSERT_NE(f, nullptr);
  f->OnWidgetUpdate(&f->address, VRNT(), DeskOpening);
  TEXT<char16_t> typed(u"http://new/");
  f->address.IntegrateValue(typed);
  f->address.IntegrateValue(typed);
  EXPECT_EQ(scope.store.demands.count, 2);
  EXPECT_EQ(scope.Demand(0), u"http://new/");
  EXPECT_EQ(Options(*f), (std::vector<std::u16string>{u"http://new/", u"http://old/"}));
  // Choose the old address, empty the field, commit: it leaves both lists.
  f->address.list.SetCurrent(1, 0);
  TEXT<char16_t> empty;
  f->address.IntegrateValue(empty);
  EXPECT_EQ(scope.store.demands.count, 1);
  EXPECT_EQ(scope.Demand(0), u"http://new/");
  EXPECT_EQ(Options(*f), (std::vector<std::u16string>{u"http://new/"}));
}

TEST_F(OpenDocument, TheFirstOpeningReadsTheStoreFile) {
  scope.Type(u"http://kept/");
  ASSERT_EQ(scope.store.Serialize(SURF_WRITE), 1);
  scope.store.mutex.On();
  scope.store.demands.Erase();
  scope.store.read = false;
  scope.store.mutex.Off();
  FTCH_FORM* f = Open<FTCH_FORM>(FormOpenDocument);
  ASSERT_NE(f, nullptr);
  f->OnWidgetUpdate(&f->address, VRNT(), DeskOpening);
  EXPECT_TRUE(scope.store.read);
  EXPECT_EQ(Options(*f), (std::vector<std::u16string>{u"http://kept/"}));
}

}  // namespace
