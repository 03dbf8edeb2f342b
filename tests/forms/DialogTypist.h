// A typist for dialogs in real windows (x11 tests): from its own thread it
// waits for the client's consultant under a code, types a letter and Escape
// into its window (Escape again when a field took the letter), and ends the
// dialog's loop should no answer come.
#pragma once
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FormKit.h"
#include "Xvfb.h"

namespace formkit {

struct TYPIST {
  formkit::CLIENT* client;
  unsigned code;
  std::atomic<int> typed{0};
};

inline void* TypeThenEscape(void* data) {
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

// Runs a form in a real window under a code while a typist answers it, and
// checks that it ran, took the letter and ended cancelled.
inline void RunTyped(unsigned id, VRNT value, unsigned code) {
  CLIENT client;
  TYPIST typist{&client, code};
  pthread_t t;
  pthread_create(&t, nullptr, TypeThenEscape, &typist);
  int ran = RunForm(id, nullptr, value, nullptr, 0, &client, code, nullptr, 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(ran, 1) << id;
  EXPECT_EQ(typist.typed, 1) << id;
  ASSERT_EQ(client.results.size(), 1u) << id;
  EXPECT_EQ(client.results[0].bits & 3u, 2u) << id;
}

}  // namespace formkit
