// Nested loops, posts from worker threads, idle calls and modifier keys.
#include <pthread.h>
#include <unistd.h>
#include <chrono>
#include "WindowFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Loops : WindowTest {
  Recorder outer, inner;
  void SetUp() override {
    WindowTest::SetUp();
    Open(outer);
    Open(inner, AREA(400, 100, 500, 200));
    Posted();
  }
};

// The inner view runs a nested loop on its first message 1000; a 257 posted
// to the outer view does not end it, one to the inner view does.
struct Nesting : Recorder {
  Recorder* inner;
  std::string order;
  int OnMessage(MSSG_EVNT& m) override {
    Recorder::OnMessage(m);
    if (m.code == 1000) {
      System.SendMessage(this, 257, 0, 0);  // outer's own 257, queued first
      System.SendMessage(inner, 257, 0, 0);
      System.DispatchEvents(*inner);
      order += "inner-ended ";
    }
    if (m.code == 257) order += "outer-257 ";
    return 0;
  }
};

TEST_F(Loops, OnlyOwn257EndsANestedLoop) {
  Nesting view;
  view.inner = &inner;
  Open(view, AREA(10, 10, 60, 60));
  System.SendMessage(&view, 1000, 0, 0);
  Run(view);
  // Inside the nested loop the outer view's 257 is delivered to it but ends
  // nothing; the inner 257 ends the nested loop, and the outer loop, having
  // seen its 257 already, goes on until the fixture's own (second) 257.
  EXPECT_EQ(inner.Count(257), 1);
  EXPECT_EQ(view.order, "outer-257 inner-ended outer-257 ");
  EXPECT_EQ(System.loopView, nullptr);
  Close(view);
}

TEST_F(Loops, OneIdlePerDrain) {
  outer.window.Show(0);
  Posted();
  for (int i = 0; i < 3; ++i) Headless::PushMove(outer.window.window, 5 + i, 5);
  Run(outer);
  EXPECT_EQ(outer.idles, 1);
}

TEST_F(Loops, ControlAloneIsAKeyShiftAloneNothing) {
  outer.window.Show(0);
  outer.window.TakeFocus();
  Headless::PushFlags(FlagShift, outer.window.window);
  Headless::PushFlags(0, outer.window.window);
  Headless::PushFlags(FlagControl, outer.window.window);
  Headless::PushFlags(0, outer.window.window);
  Run(outer);
  ASSERT_EQ(outer.keys.size(), 2u);
  EXPECT_EQ(outer.keys[0].kind, EvntKeyPress);
  EXPECT_EQ(outer.keys[0].keyValue, 0x803Bu);
  EXPECT_EQ(outer.keys[1].kind, EvntKeyRelease);
  EXPECT_EQ(outer.keys[1].keyValue, 0x803Bu);
}

TEST_F(Loops, ClosingTheLoopViewsWindowEndsTheLoop) {
  struct Closer : Recorder {
    int OnIdle(unsigned) override {
      Headless::UserClose(window.window);
      return 0;
    }
  } view;
  Open(view, AREA(10, 10, 60, 60));
  view.window.Show(0);
  Headless::PushMove(view.window.window, 5, 5);
  System.DispatchEvents(view);  // returns only because the window closed
  EXPECT_TRUE(view.state & VIEW::Closing);
  System.DropWindowMapping(nullptr, &view);
}

TEST_F(Loops, WorkerCannotRunALoopAndWindowlessViewsGetNoMessages) {
  pthread_t t;
  static Recorder* target = &outer;
  ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* {
              System.DispatchEvents(*target);
              return nullptr;
            }, nullptr), 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(outer.state & VIEW::LoopRuns, 0u);
  Recorder windowless;
  EXPECT_EQ(System.SendMessage(&windowless, 260, 0, 0), 0);
  EXPECT_EQ(System.SendMessage(nullptr, 260, 0, 0), 0);
}

TEST_F(Loops, WorkerPostWakesALongWait) {
  SetHeadlessMaxWait(-1);  // the loop waits the full 15 s when idle
  static Recorder* target = &outer;
  pthread_t t;
  Clock::time_point start = Clock::now();
  ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* {
              usleep(300000);
              System.SendMessage(target, 257, 0, 0);
              return nullptr;
            }, nullptr), 0);
  System.DispatchEvents(outer);
  long elapsed = MsSince(start);
  pthread_join(t, nullptr);
  EXPECT_EQ(outer.Count(257), 1);
  EXPECT_LT(elapsed, 14000);  // woken by the post, not by the 15 s limit
}

// A view opened on a worker: the worker makes a pending mapping, posts 256
// with its serial to the loop's view and waits for the window;
// the loop view's handler realises the view on the main thread.
struct Realiser : Recorder {
  int OnMessage(MSSG_EVNT& m) override {
    Recorder::OnMessage(m);
    if (m.code == 256) {
      WNDW_LSTN* v = System.FindMappedView(unsigned(m.data1));
      if (v) {
        v->window.window = System.CreateWindow(u"w", AREA(0, 0, 50, 50), nullptr, 0, nullptr, nullptr);
        System.MakeWindowMapping(v->window.window, v);
        v->window.Show(0);
      }
      System.SendMessage(this, 257, 0, 0);
    }
    return 0;
  }
};

struct Opening {
  Recorder view;
  VIEW* loop;
  unsigned serial = 0, serialAfter = 0;
  long waited = -1;
};

TEST_F(Loops, ViewOpenedFromWorkerIsRealisedThrough256) {
  Realiser main;
  Open(main, AREA(10, 10, 60, 60));
  static Opening opening;
  opening.loop = &main;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, [](void*) -> void* {
              Opening& o = opening;
              o.serial = System.MakeWindowMapping(nullptr, &o.view);
              Clock::time_point start = Clock::now();
              System.SendMessage(o.loop, 256, long(o.serial), 0);
              while (!System.FindWindowView(o.view.window.window) && MsSince(start) < 60000) usleep(5000);
              if (System.FindWindowView(o.view.window.window)) o.waited = MsSince(start);
              return nullptr;
            }, nullptr), 0);
  System.DispatchEvents(main);
  pthread_join(t, nullptr);
  ASSERT_GE(opening.waited, 0);  // realised by the loop
  EXPECT_EQ(System.FindMappedView(opening.serial), &opening.view);  // the serial is kept
  System.DropWindowMapping(nullptr, &opening.view);
  System.DeleteWindow(opening.view.window.window);
  Close(main);
}

}  // namespace
