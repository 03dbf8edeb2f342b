// A headless platform with views that record what reaches them: the window
// layer driving the toolkit's views.
#pragma once
#include <string>
#include <vector>
#include "HeadlessWindows.h"
#include "widgets/View.h"

struct Recorder : VIEW {
  std::string log;
  std::vector<MSSG_EVNT> messages;
  int idles = 0;
  int accept = 1;  // answer to drag message 316
  std::vector<KYBD_EVNT> keys;
  std::vector<CRSR_EVNT> buttons;
  int OnWindowShow(SHOW_EVNT& e) override { log += "show "; return VIEW::OnWindowShow(e); }
  int OnWindowResize(SIZE_EVNT& e) override { log += "resize "; return VIEW::OnWindowResize(e); }
  int OnWindowExpose(EXPS_EVNT&) override { log += "expose "; return 1; }
  int OnKeyPress(KYBD_EVNT& k) override { keys.push_back(k); log += "press "; return 0; }
  int OnKeyRelease(KYBD_EVNT& k) override { keys.push_back(k); log += "release "; return 0; }
  int OnButtonPress(CRSR_EVNT& c) override { buttons.push_back(c); return 0; }
  int OnIdle(unsigned) override { ++idles; return 0; }
  int OnMessage(MSSG_EVNT& m) override {
    messages.push_back(m);
    return m.code == 316 ? accept : 0;
  }
  int Count(unsigned code) const {
    int n = 0;
    for (const MSSG_EVNT& m : messages) n += m.code == code;
    return n;
  }
};

struct WindowTest : HeadlessTest {
  // Opens a mapped, shown window for the view.
  void Open(Recorder& view, AREA area = AREA(100, 100, 300, 250), unsigned flags = 0) {
    view.openFlags = flags;
    view.window.window = System.CreateWindow(u"t", area, nullptr, flags, nullptr, nullptr);
    ASSERT_NE(view.window.window, nullptr);
    System.MakeWindowMapping(view.window.window, &view);
    System.DetectChromeOffset(&view);
  }
  void Close(Recorder& view) {
    System.DropWindowMapping(nullptr, &view);
    System.DeleteWindow(view.window.window);
    view.window.window = nullptr;
  }
  // Runs the view's loop until the queue is drained, then ends it with 257.
  static void Run(Recorder& view) {
    Headless::SetIdleHook([](void* v) {
      Headless::SetIdleHook(nullptr, nullptr);
      System.SendMessage((VIEW*)v, 257, 0, 0);
    }, &view);
    System.DispatchEvents(view);
  }
};
