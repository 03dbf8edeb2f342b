// Every dialog of this folder in a real window on a virtual X server (label
// x11): each maps, takes a typed key and closes with Escape. Skipped
// without Xvfb.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>

// Before Xlib, whose macros name some of their members.
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

#include "../forms/DialogTypist.h"
#include "../forms/FormKit.h"
#include "StoreKit.h"
#include "composer/TextFind.h"
#include "core/Tag.h"
#include "core/Uri.h"
#include "dialogs/DialogIds.h"
#include "dialogs/Preferences.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "Xvfb.h"

namespace {

struct DialogsX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    formkit::Prepare(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    RegisterBrowsingDialogs();
  }
};


TEST_F(DialogsX11, EachDialogMapsTakesAKeyAndClosesWithEscape) {
  dlg::STORE_SCOPE scope;
  DCMT document;
  WURI u;
  u.Configure("http://example.org/file.zip", nullptr, 0);
  document.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  PAGE page(document);
  TEXT<char> text("http://example.org/");
  ADDR address = WURI::GrantAddress(text);
  FIND_CARD card;
  PRJC subject;
  subject.AddPanel(PanelPlain);
  WPNL web;
  const struct {
    unsigned id;
    VRNT value;
  } forms[] = {
      {FormAbout, VRNT()},
      {FormSupport, VRNT()},
      {FormOpenDocument, VRNT()},
      {FormHistory, VRNT()},
      {FormAnchors, VRNT()},
      {FormAnchor, VRNT(&address, VRNT::Addr, VRNT::Record)},
      {FormDownload, VRNT(&document, Tag4("DCMT"), VRNT::Record)},
      {FormCertificate, VRNT()},
      {FormHeaders, VRNT(&page, Tag4("PAGE"), VRNT::Record)},
      {FormCookies, VRNT(&page, Tag4("PAGE"), VRNT::Record)},
      {FormFindInPage, VRNT(&card, Tag4("FIND"), VRNT::Record)},
      {FormSubject, VRNT()},
      {FormPanel, VRNT()},
      {FormElementBubble, VRNT(&document, Tag4("DCMT"), VRNT::Record)},
      {FormPageProperties, VRNT(&page, Tag4("PAGE"), VRNT::Record)},
      {FormPanelList, VRNT(&subject, Tag4("PRJC"), VRNT::Record)},
      {FormPanelDocuments, VRNT(&web, Tag4("WPNL"), VRNT::Record)},
  };
  unsigned code = 40;
  for (const auto& f : forms) formkit::RunTyped(f.id, f.value, ++code);
}

struct PAGE_WALKER {
  formkit::CLIENT* client;
  unsigned code;
  std::atomic<int> shown{0};
  std::atomic<int> slots[PreferencePages];
};

// Steps down the page list of the preferences, one page a key, then
// cancels with Escape.
void* WalkThePages(void* data) {
  PAGE_WALKER& t = *static_cast<PAGE_WALKER*>(data);
  Display* peer = XOpenDisplay(nullptr);
  FORM* form = nullptr;
  WaitFor("the preferences window", [&] {
    form = static_cast<FORM*>(t.client->FindConsultant(t.code));
    return form && form->window.window;
  });
  if (peer && form && form->window.window) {
    Window w = Window(Platform->NativeHandle(form->window.window));
    auto* prefs = dynamic_cast<PRFR_FORM*>(form->content);
    if (prefs && WaitUntilShown(peer, w, true)) {
      t.slots[0] = prefs->current;
      for (int slot = 1; slot < PreferencePages; ++slot) {
        // A lone modifier between two presses of one key: the second is no
        // repeat of the first.
        if (slot > 1) SendKey(peer, w, XK_Shift_L);
        SendKey(peer, w, XK_Down);
        WaitFor("the next page", [&] { return prefs->current == slot; });
        t.slots[slot] = prefs->current;
      }
      t.shown = 1;
      // The first Escape clears the list's choice, the second cancels.
      SendKey(peer, w, XK_Escape);
      SendKey(peer, w, XK_Shift_L);
      SendKey(peer, w, XK_Escape);
    }
  }
  if (peer) XCloseDisplay(peer);
  if (!WaitFor("the dialog's answer", [&] { return !t.client->results.empty(); }))
    if (VIEW* left = t.client->FindConsultant(t.code)) System.SendMessage(left, 257, 0, 0);
  return nullptr;
}

TEST_F(DialogsX11, PreferencesShowEachPageInTurnAndCancel) {
  const int zoom = Global.settings.zoom;
  formkit::CLIENT client;
  PAGE_WALKER walker{&client, 90, {}, {}};
  for (auto& s : walker.slots) s = -1;
  pthread_t t;
  pthread_create(&t, nullptr, WalkThePages, &walker);
  VRNT first;
  int ran = RunForm(FormPreferences, nullptr, first.SetQuad(PageInterface), nullptr, 0, &client, 90, nullptr, 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(walker.shown, 1);
  for (int slot = 0; slot < PreferencePages; ++slot) EXPECT_EQ(walker.slots[slot], slot) << slot;
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits & 3u, 2u);
  EXPECT_EQ(Global.settings.zoom, zoom);
}

}  // namespace
