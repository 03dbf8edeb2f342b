// The event queue of the platform layer, over the headless backend.
#include <gtest/gtest.h>
#include <cstdlib>
#include "sys/Headless.h"
#include "sys/System.h"

namespace {

struct EventQueue : ::testing::Test {
  void SetUp() override {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    if (!Platform) System.SYST_GRPH::Configure(0);
    ASSERT_NE(Headless::Instance(), nullptr);
  }
};

// Counts the close requests and keeps the window.
struct CLOSE_RECORDER : PCBK {
  int asked = 0;
  int OnCloseRequest(PWND*) override { return ++asked; }
};

}  // namespace

// A window manager's close request is taken up after the keys that came
// before it (Save pressed just before closing is done first), and a request
// for a window already gone asks nothing.
TEST_F(EventQueue, ACloseRequestWaitsForTheInputBeforeIt) {
  CLOSE_RECORDER recorder;
  PCBK* own = Platform->callbacks;
  Platform->callbacks = &recorder;
  PWND* w = Platform->CreateWindow(PRCT{100, 100, 200, 100}, StyleTitled | StyleClosable, 0, nullptr, nullptr, 0);
  ASSERT_NE(w, nullptr);
  PEVT e;
  while (Platform->NextEvent(e, 0, 1)) {
  }
  Headless::PushKey(1, u"s", 0, 1, 0, w);
  Headless::UserCloseAfterInput(w);
  ASSERT_EQ(Platform->NextEvent(e, 0, 1), 1);
  EXPECT_EQ(e.kind, EvKeyDown);
  EXPECT_EQ(recorder.asked, 0);
  EXPECT_EQ(Platform->NextEvent(e, 0, 1), 0);
  EXPECT_EQ(recorder.asked, 1);

  Headless::UserCloseAfterInput(w);
  Platform->callbacks = own;
  Platform->Close(w);
  EXPECT_EQ(Platform->NextEvent(e, 0, 1), 0);
  EXPECT_EQ(recorder.asked, 1);
}
