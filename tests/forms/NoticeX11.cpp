// A notice in a real window on a virtual X server (label x11): it takes
// Return from the server and closes with acceptance. Skipped without Xvfb.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "FormKit.h"
#include "Xvfb.h"

namespace {

struct NoticeX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    formkit::Prepare(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
  }
};

struct PRESSER {
  formkit::CLIENT* client;
  std::atomic<int> sent{0};
};

TEST_F(NoticeX11, ReturnClosesTheNotice) {
  formkit::CLIENT client;
  PRESSER presser{&client};
  pthread_t t;
  pthread_create(&t, nullptr, [](void* d) -> void* {
    PRESSER& p = *static_cast<PRESSER*>(d);
    Display* peer = XOpenDisplay(nullptr);
    VIEW* form = nullptr;
    WaitFor("the notice's window", [&] {
      form = p.client->FindConsultant(9);
      return form && form->window.window;
    });
    if (peer && form && form->window.window) {
      Window w = Window(Platform->NativeHandle(form->window.window));
      if (WaitUntilShown(peer, w, true)) {  // a notice takes the keyboard
        SendKey(peer, w, XK_Return);
        p.sent = 1;
      }
    }
    if (peer) XCloseDisplay(peer);
    // Without an answer the form is closed so that the test ends.
    if (!WaitFor("the notice's answer", [&] { return !p.client->results.empty(); }))
      if (VIEW* left = p.client->FindConsultant(9)) System.SendMessage(left, 257, 0, 0);
    return nullptr;
  }, &presser);
  int ran = RunForm(1, u"Notice\u000BPress Return", VRNT(), nullptr, 0, &client, 9, nullptr, 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(presser.sent, 1);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000001u);
  EXPECT_EQ(client.FindConsultant(9), nullptr);
}

}  // namespace
