// The search dialogs in real windows on a virtual X server (label x11):
// forms 27, 28 and 29 each map, take a typed key and close with Escape.
// Skipped without Xvfb.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>

#include "../forms/FormKit.h"
#include "Xvfb.h"
#include "core/Tag.h"
#include "search/SearchForms.h"

namespace {

struct SearchX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    formkit::Prepare(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    RegisterWebSearch();
  }
};

struct SUBJECT : SRCH_SUBJECT {
  LOCK lock;
  LIST<SRCH> searches;
  LOCK& LaySubjectLock() override { return lock; }
  LIST<SRCH>& LaySearches() override { return searches; }
};

struct TYPIST {
  formkit::CLIENT* client;
  unsigned code;
  std::atomic<int> typed{0};
};

void* TypeThenEscape(void* data) {
  TYPIST& t = *static_cast<TYPIST*>(data);
  Display* peer = XOpenDisplay(nullptr);
  VIEW* form = nullptr;
  WaitFor("the dialog's window", [&] {
    form = t.client->FindConsultant(t.code);
    return form && form->window.window;
  });
  if (peer && form && form->window.window) {
    Window w = Window(Platform->NativeHandle(form->window.window));
    if (WaitUntilShown(peer, w, true)) {
      SendKey(peer, w, XK_a);
      SendKey(peer, w, XK_Escape);
      t.typed = 1;
      // A field that took the letter reverts it on the first Escape; the
      // second closes the dialog.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (t.client->results.empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (t.client->results.empty() && t.client->FindConsultant(t.code)) SendKey(peer, w, XK_Escape);
    }
  }
  if (peer) XCloseDisplay(peer);
  if (!WaitFor("the dialog's answer", [&] { return !t.client->results.empty(); }))
    if (VIEW* left = t.client->FindConsultant(t.code)) System.SendMessage(left, 257, 0, 0);
  return nullptr;
}

TEST_F(SearchX11, TheSearchDialogsMapTakeAKeyAndCloseWithEscape) {
  RegisterSearchSubjects([](void* s) -> SRCH_SUBJECT* { return static_cast<SUBJECT*>(s); });
  CRWL engine;
  engine.name = u"Example";
  engine.address = "search.example.com";
  SUBJECT subject;
  SRCH& search = *subject.searches.AppendItem(nullptr);
  search.question = u"cheap flights";
  ENGN e;
  e.name = u"Example";
  search.engines.AppendItem(&e);
  KEPT k;
  k.title = u"Kept";
  k.address = "http://a.example.org/";
  search.kept.AppendItem(&k);
  const struct {
    unsigned id;
    VRNT value;
  } forms[] = {
      {FormSearchEngine, VRNT(&engine, Tag4("CRWL"), VRNT::Record)},
      {FormSearchNodes, VRNT(&subject, Tag4("PRJC"), VRNT::Record)},
      {FormSearchProcess, VRNT(&search, SRCH::Tag, VRNT::Record)},
  };
  unsigned code = 40;
  for (const auto& f : forms) {
    formkit::CLIENT client;
    TYPIST typist{&client, ++code};
    pthread_t t;
    pthread_create(&t, nullptr, TypeThenEscape, &typist);
    int ran = RunForm(f.id, nullptr, f.value, nullptr, 0, &client, code, nullptr, 0);
    pthread_join(t, nullptr);
    EXPECT_EQ(ran, 1) << f.id;
    EXPECT_EQ(typist.typed, 1) << f.id;
    ASSERT_EQ(client.results.size(), 1u) << f.id;
    EXPECT_EQ(client.results[0].bits & 3u, 2u) << f.id;
  }
  EXPECT_TRUE(engine.name == u"Example");
  EXPECT_EQ(subject.searches.count, 1);
  RegisterSearchSubjects(nullptr);
}

}  // namespace
