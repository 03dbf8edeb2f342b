// The browsing window of the real program under X, as its tests start and
// end it: `Velunor -b` on a display with room for the file manager beside
// it, the address typed into the tool bar, the window closed with Yes to
// its question.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CloseRequest.h"
#include "ProgramUnderX.h"

namespace browsing_window {

// The window's place of things, in window coordinates: the address field and
// the first page's area (below the tool bar, the page's frame and its
// caption; the default page model places it 500 pixels wide).
constexpr int AddressX = 430, AddressY = 15;
constexpr int PageLeft = 2, PageTop = 52, PageRight = 502;

// The display, with room for the file manager right of the browsing window
// (which opens at (20, 20)-(920, 620)).
constexpr int DisplayWidth = 1800, DisplayHeight = 800, AsideX = 960;

// Whether two colours' channels lie within `channel` of each other.
inline bool Near(uint32_t a, uint32_t b, int channel = 8) {
  for (int shift : {16, 8, 0}) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > channel || d < -channel) return false;
  }
  return true;
}

struct BROWSING_WINDOW_TEST : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window bw = 0, fm = 0;

  void SetUp() override {
    PROGRAM_UNDER_X::OPTIONS o;
    o.args = {"-b"};
    o.width = DisplayWidth;
    o.height = DisplayHeight;
    ASSERT_TRUE(p.Start(o));
    // The file manager comes too: it is moved off the browsing window (a
    // covered part reads as black), which is the one titled with the
    // product's name alone.
    fm = p.WaitForWindow("Velunor  : :  /");
    ASSERT_NE(fm, 0u);
    ASSERT_TRUE(p.WaitFor("the browsing window", [&] {
      for (Window w : p.Windows())
        if (p.Title(w) == "Velunor") return (bw = w) != 0;
      return false;
    }));
    XMoveWindow(p.peer, fm, AsideX, 0);
    ASSERT_TRUE(p.WaitFor("the file manager aside", [&] {
      p.Sync();
      return p.Frame(fm).x >= AsideX;
    }));
    p.Focus(bw);
  }
  // The browsing window asks "Do you want to exit ?" (its default setting)
  // and closes on Yes, the question's default button; the file manager then
  // ends the program.
  void TearDown() override { End(); }
  void End() {
    if (!bw) return;
    SendCloseRequest(p.peer, bw);
    Window question = p.WaitForWindow("Please Confirm");
    if (question) {
      p.Focus(question);
      p.Key("Return");
      EXPECT_TRUE(p.WaitFor("the browsing window to close", [&] {
        for (Window w : p.Windows())
          if (w == bw) return false;
        return true;
      }));
    }
    bw = 0;
    p.Stop();
  }

  // Types the address into the tool bar's field and Return.
  void Go(const std::string& address) {
    p.Click(bw, AddressX, AddressY);
    p.Key("ctrl+a");
    p.Type(address);
    p.Key("Return");
  }
};

}  // namespace browsing_window
