// Test kit for the drawing tool windows: the headless window layer on the
// test clock with the fonts and English texts, drawing settings over the
// shipped built-in resources, a client that keeps every result, and a view
// that turns the event loop until nothing is pending.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../forms/FormKit.h"
#include "RuntimeKit.h"
#include "core/Clock.h"
#include "TempDir.h"
#include "editor/DrawDesk.h"
#include "sys/Headless.h"
#include "widgets/View.h"

namespace toolkit {

inline TEXT<char16_t> T16(const std::string& s) { return TEXT<char16_t>(s.c_str()); }

inline VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

inline VRNT Quad(unsigned v) {
  VRNT value;
  value.SetQuad(v);
  return value;
}

// A result as a tool window gave it to its client.
struct NOTE {
  unsigned code;
  unsigned bits;
  uint32_t tag;
  unsigned quad;
  void* pointer;
};

struct CLIENT : VIEW_CLNT {
  std::vector<NOTE> notes;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override {
    VIEW_CLNT::OnFormResult(code, value, bits);
    notes.push_back(NOTE{code, bits, value.tag, unsigned(value), value.pointer});
  }
};

// A view that only turns the loop: a hidden window whose 257 ends it.
struct PUMP : VIEW {
  int OnMessage(MSSG_EVNT&) override { return 0; }
};

class TOOL_WINDOW_TEST : public ::testing::Test {
protected:
  PUMP pump;
  CLIENT client;
  DRAW_DESK desk;
  TempDir folder;   // where saved resources go

  void SetUp() override {
    formkit::Prepare();
    desk.Configure(T16(RuntimeFolder()));
    // Saved resources go to a folder of the test's own.
    desk.SetGradientFolder(T16(folder.path()));
    desk.folderChanged = 0;
    pump.window.window = System.CreateWindow(u"pump", AREA(0, 0, 10, 10), nullptr, 0x4000000, nullptr, nullptr);
    ASSERT_NE(pump.window.window, nullptr);
    System.MakeWindowMapping(pump.window.window, &pump);
  }
  void TearDown() override {
    Pump();
    System.DropWindowMapping(nullptr, &pump);
    System.DeleteWindow(pump.window.window);
  }
  // Turns the loop until nothing is pending.
  void Pump() {
    Headless::SetIdleHook(
        [](void* p) {
          Headless::SetIdleHook(nullptr, nullptr);
          System.SendMessage(static_cast<PUMP*>(p), MsgEndLoop, 0, 0);
        },
        &pump);
    System.DispatchEvents(pump);
  }
  // A left (1) or right (3) press and its release at a point of the window.
  void Press(VIEW* v, int x, int y, int button = 1, unsigned flags = 0) {
    Headless::PushButton(v->window.window, button, 1, x, y, flags);
    Pump();
  }
  void Release(VIEW* v, int x, int y, int button = 1) {
    Headless::PushButton(v->window.window, button, 0, x, y);
    Pump();
  }
  // A click that is never taken for the second of a double click.
  void Click(VIEW* v, int x, int y, int button = 1) {
    AdvanceClock(2000);
    Press(v, x, y, button);
    Release(v, x, y, button);
  }
  void Key(VIEW* v, int code, const char16_t* chars, unsigned flags = 0) {
    Headless::PushKey(code, chars, flags, 1, 0, v->window.window);
    Headless::PushKey(code, chars, flags, 0, 0, v->window.window);
    Pump();
  }
  static unsigned Pixel(VIEW* v, int x, int y) { return Headless::ReadPixel(v->window.window, x, y); }
  static unsigned Pixel(PWND* w, int x, int y) { return Headless::ReadPixel(w, x, y); }
  const NOTE* Last() const { return client.notes.empty() ? nullptr : &client.notes.back(); }
};

}  // namespace toolkit
