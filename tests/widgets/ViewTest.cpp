// Views and view clients over the headless window system.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Clock.h"
#include "sys/Headless.h"
#include "sys/System.h"
#include "widgets/Container.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {

// A view that records what is done to it. Close writes the name before handing on to VIEW::Close,
// so the log shows the order in which closes begin, not the order in which they finish.
struct Logged : VIEW {
  std::string* log = nullptr;
  const char* name = "";
  int distributes = 0;
  int Close() override {
    if (log) *log += std::string(name) + " ";
    return VIEW::Close();
  }
  // Counts the call and does not hand it on to VIEW, so a test can compare counts around a resize.
  void Distribute() override { ++distributes; }
};

// Each test gets a new fixture and so its own temporary directory, but the platform and the System
// and Global objects outlive the test. A test must therefore take down the windows it opens.
struct Views : ::testing::Test {
  TempDir tmp;
  void SetUp() override {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    setenv("VELUNOR_HEADLESS_MAXWAIT_MS", "20", 1);
    setenv("VELUNOR_FIXED_TMP", tmp.path().c_str(), 1);
    UseTestClock();
    // Runs only while no platform exists, so later tests in the same process keep the first one.
    // The screen size and chrome below are set again for each test.
    if (!Platform) System.SYST_GRPH::Configure(0);
    ASSERT_NE(Headless::Instance(), nullptr);
    Headless::SetScreen(1440, 900);
    Headless::SetChrome(0, 22);
    // The same size as given to Headless above; the placement tests count on 1440 by 900.
    System.screenWidth = 1440;
    System.screenHeight = 900;
  }
};

// A null title becomes an empty string, because building a std::string from null is undefined.
std::string Narrow(const char* s) { return s ? s : ""; }

}  // namespace

// The expected numbers fit a margin of 15 and a caption of 22: a window asked for at 0,0 lands at
// 15 across and 22 + 15 = 37 down, with its 400 by 300 kept. The one 1500 wide cannot fit, so its
// right edge stops at 1440 - 15 = 1425 while its height stays 300.
TEST_F(Views, PlacementKeepsWindowsOnTheScreen) {
  Logged v;
  v.titleHeight = 22;
  ASSERT_EQ(1, v.Open(u"A", AREA(0, 0, 400, 300), nullptr, VIEW::DontShow, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(AREA(15, 37, 415, 337), v.area);
  // Opening a view that is already open is refused with 0.
  EXPECT_EQ(0, v.Open(u"A", AREA(0, 0, 400, 300), nullptr, 0, nullptr, 0, nullptr, nullptr));
  Logged big;
  big.titleHeight = 22;
  ASSERT_EQ(1, big.Open(u"B", AREA(100, 100, 1600, 400), nullptr, VIEW::DontShow, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(1425, big.area.right);
  EXPECT_EQ(300, big.area.LayHeight());
  v.Erase();
  big.Erase();
}

// Entries put in the exchange for a view go with its window, whichever way it
// ends; the entries of others stay.
TEST_F(Views, AViewsEndDropsTheExchangeEntriesThatNameIt) {
  struct END {
    const char* name;
    // Takes the pointer by reference so that the row that deletes the view can also clear the
    // caller's pointer.
    void (*end)(Logged*& view);
  };
  const END ends[] = {
      {"closed", [](Logged*& v) { EXPECT_EQ(v->Close(), 1); }},  // no loop runs: erased at once
      {"erased", [](Logged*& v) { v->Erase(); }},
      {"deleted",
       [](Logged*& v) {
         delete v;
         // Without this the delete at the end of the loop would free the view a second time;
         // deleting null does nothing.
         v = nullptr;
       }},
  };
  for (const END& end : ends) {
    SCOPED_TRACE(end.name);
    auto* view = new Logged;
    // Never opened: only its address is needed, to name an entry that must survive.
    Logged other;
    ASSERT_EQ(1, view->Open(u"A", AREA(20, 40, 220, 240), nullptr, VIEW::DontShow, nullptr, 0, nullptr, nullptr));
    // Kept apart from the view pointer, which one row sets to null. After the end it serves only
    // as a key to count by and is not followed.
    const void* owner = view;
    const int windows = Platform->windowCount;
    const unsigned first = Global.PutExchange(u"one", -1, 1, owner);
    const unsigned second = Global.PutExchange(u"", 0, 2, owner);
    const unsigned kept = Global.PutExchange(u"kept", -1, 3, &other);
    const unsigned loose = Global.PutExchange(u"loose", -1, 4);
    EXPECT_EQ(Global.CountExchanges(owner), 2);

    end.end(view);
    EXPECT_EQ(Global.CountExchanges(owner), 0);
    EXPECT_EQ(Platform->windowCount, windows - 1);
    TEXT<char16_t> text;
    // Starts at a value no entry has, so the check for 0 proves that a failed take writes to it.
    unsigned value = 9;
    EXPECT_FALSE(Global.TakeExchange(first, text, value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(Global.TakeExchange(second, text, value));
    EXPECT_TRUE(Global.TakeExchange(kept, text, value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(text == u"kept");
    EXPECT_TRUE(Global.TakeExchange(loose, text, value));
    EXPECT_EQ(value, 4u);
    delete view;
  }
}

// The close box asks the view. One that keeps its work keeps its window and
// its entries; one that closes ends through its own end (its loop ends, its
// entries go), and a thread sending to it meanwhile finds the live window or
// none, never a freed one.
TEST_F(Views, TheCloseBoxGoesThroughTheViewsOwnClose) {
  // Close refuses by returning 0 without reaching VIEW::Close. Erase counts and then does the real
  // work, so a test can tell being asked from being ended.
  struct KEEPER : VIEW {
    int keep = 0, asked = 0, erased = 0;
    int Close() override {
      ++asked;
      return keep ? 0 : VIEW::Close();
    }
    void Erase() override {
      ++erased;
      VIEW::Erase();
    }
  };
  // A sender on another thread: 500 sends, then 400 racing the close, then
  // 100 once it is over.
  struct SENDER {
    // Only the three atomics are shared while both threads run. The plain counters belong to the
    // sending thread and are read by the test after the join.
    KEEPER* view;
    std::atomic<int> sent{0};
    std::atomic<bool> closing{false}, closed{false};
    int accepted = 0, firstRefused = -1, acceptedLate = 0, refusedEarly = 0;
    // Remembers the index of the first refused send. Any send accepted after it counts as late,
    // and each send below 500 from that refusal on counts as early; both must end at 0.
    void Send(int i) {
      if (System.SendMessage(view, MsgIdle, i, 0)) {
        ++accepted;
        if (firstRefused >= 0) ++acceptedLate;
      } else if (firstRefused < 0) {
        firstRefused = i;
      }
      if (i < 500 && firstRefused >= 0) ++refusedEarly;
      // Stored after the send has returned, so when the test reads 500, sends 0 to 499 are
      // complete.
      sent.store(i + 1);
    }
  };
  enum HOW { Plain, InItsLoop, Refused, Racing };
  struct ROW {
    const char* name;
    HOW how;
    bool ends;
  };
  const ROW rows[] = {{"accepted", Plain, true},
                      {"accepted while its loop runs", InItsLoop, true},
                      {"refused: the work is kept", Refused, false},
                      {"accepted while another thread sends", Racing, true}};
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    KEEPER view;
    ASSERT_EQ(1, view.Open(u"K", AREA(40, 60, 240, 260), nullptr, 0, nullptr, 0, nullptr, nullptr));
    view.keep = row.how == Refused;
    // The window and its number are taken before the close, since a view that ends has a null
    // window afterwards.
    PWND* w = view.window.window;
    const int number = Platform->Number(w);
    const int windows = Platform->windowCount;
    Global.PutExchange(u"status", -1, 1, &view);

    SENDER sender;
    sender.view = &view;
    pthread_t thread{};
    if (row.how == Racing) {
      ASSERT_EQ(0, pthread_create(&thread, nullptr, [](void* data) -> void* {
        SENDER& s = *static_cast<SENDER*>(data);
        for (int i = 0; i < 1000; ++i) {
          // The two waits cut the run into phases: 0 to 499 before the close may start, 500 to 899
          // alongside it, and 900 to 999 after it has returned.
          if (i == 500) while (!s.closing.load()) sched_yield();
          if (i == 900) while (!s.closed.load()) sched_yield();
          s.Send(i);
        }
        return nullptr;
      }, &sender));
      while (sender.sent.load() < 500) sched_yield();
      sender.closing.store(true);
      Headless::UserClose(w);
      // Set only once UserClose has returned, so every send from 900 on meets a view that has
      // ended.
      sender.closed.store(true);
      pthread_join(thread, nullptr);
    } else if (row.how == InItsLoop) {
      // The first idle turn clicks the close box; a second one means the
      // loop was left waiting: it is ended so the test fails, not hangs.
      static int turns;
      // Static because the hook is a plain function pointer and its lambda can capture nothing;
      // the view reaches it through the data argument.
      turns = 0;
      Headless::SetIdleHook([](void* v) {
        if (++turns == 1) {
          Headless::UserClose(static_cast<VIEW*>(v)->window.window);
        } else {
          Headless::SetIdleHook(nullptr, nullptr);
          System.loopView = nullptr;
        }
      }, &view);
      System.DispatchEvents(view);
      // The hook holds the address of a view that is local to this pass, so it must be gone before
      // the next one.
      Headless::SetIdleHook(nullptr, nullptr);
      EXPECT_EQ(turns, 1);
    } else {
      Headless::UserClose(w);
    }

    EXPECT_EQ(view.asked, 1);
    EXPECT_EQ(Global.CountExchanges(&view), row.ends ? 0 : 1);
    if (row.ends) {
      EXPECT_EQ(view.erased, 1);
      EXPECT_EQ(view.window.window, nullptr);
      EXPECT_EQ(Platform->WindowWithNumber(number), nullptr);
      EXPECT_EQ(Platform->windowCount, windows - 1);
      // A send to an ended view reports 0 instead of failing in some other way.
      EXPECT_EQ(System.SendMessage(&view, MsgIdle, 0, 0), 0);
    } else {
      EXPECT_EQ(view.erased, 0);
      EXPECT_EQ(view.window.window, w);
      EXPECT_EQ(Platform->WindowWithNumber(number), w);
      // A refused close must leave no Closing bit behind, or the view would look half ended while
      // its window lives on.
      EXPECT_EQ(view.state & VIEW::Closing, 0u);
      EXPECT_EQ(System.SendMessage(&view, MsgIdle, 0, 0), 1);
      view.keep = 0;
      EXPECT_EQ(view.Close(), 1);  // a later close the user accepts ends it
      EXPECT_EQ(view.erased, 1);
    }
    if (row.how == Racing) {
      // The first refusal can fall anywhere in the race. If all 400 racing sends get in, send 900
      // is the first refused, which is why the upper bound includes 900.
      EXPECT_EQ(sender.refusedEarly, 0);
      EXPECT_GE(sender.accepted, 500);
      EXPECT_EQ(sender.acceptedLate, 0);  // once refused, always refused
      EXPECT_GE(sender.firstRefused, 500);
      EXPECT_LE(sender.firstRefused, 900);
    }
    // By now the view has ended in every row, so whatever is still queued must name no window.
    PEVT e;
    while (Platform->NextEvent(e, 0, 1)) EXPECT_EQ(e.window, nullptr) << "a message of the ended window";
  }
}

// The first case would reach 1600 on a screen 1440 wide, so it goes to the left of its anchor:
// 1290 - 300 = 990. The second would reach 950 of 900, so it goes above: 830 - 100 = 730. The
// third has an empty anchor and is moved in to 5 from the left edge. The last one fits and is left
// alone.
TEST_F(Views, PopUpsFlipAtTheScreenEdge) {
  struct CASE {
    AREA area, anchor, expect;
  } cases[] = {
      {AREA(1300, 100, 1600, 200), AREA(1290, 100, 1320, 200), AREA(990, 100, 1290, 200)},
      {AREA(100, 850, 200, 950), AREA(100, 830, 200, 850), AREA(100, 730, 200, 830)},
      {AREA(-20, 100, 80, 200), AREA(), AREA(5, 100, 105, 200)},
      {AREA(100, 100, 200, 200), AREA(), AREA(100, 100, 200, 200)},
  };
  for (const CASE& c : cases) {
    // UbicateDeploy changes the rectangle in place, and the case is const.
    AREA a = c.area;
    VIEW::UbicateDeploy(a, c.anchor, 1440, 900);
    EXPECT_EQ(c.expect, a);
  }
}

TEST_F(Views, OpenFromAWorkerIsRealizedThroughTheLoop) {
  // Static because a thread's start routine cannot capture locals.
  static VIEW loop;
  static Logged late;
  // Starts at -1, which tells a worker that never stored a result from an open that gave up with
  // 0.
  static int result = -1;
  ASSERT_EQ(1, loop.Open(u"loop", AREA(50, 50, 250, 250), nullptr, 0, nullptr, 0, nullptr, nullptr));
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, [](void*) -> void* {
    // Opened once the loop runs: before it, the open gives up (the next test).
    while (!__atomic_load_n(&System.loopView, __ATOMIC_ACQUIRE)) sched_yield();
    result = late.Open(u"late", AREA(300, 300, 500, 500), nullptr, 0, nullptr, 0, nullptr, nullptr);
    // Sent after the result is stored; the test counts on it to bring DispatchEvents back.
    System.SendMessage(&loop, 257, 0, 0);
    return nullptr;
  }, nullptr));
  System.DispatchEvents(loop);
  pthread_join(t, nullptr);
  EXPECT_EQ(1, result);  // realized, not given up after the opener's wait
  EXPECT_NE(nullptr, late.window.window);
  EXPECT_EQ(1, late.opened);
  late.Erase();
  loop.Erase();
}

// The main thread only waits in the join, so nothing can realize the window. The open has to
// return 0 by itself; if it waited forever, the join would hang.
TEST_F(Views, OpenFromAWorkerGivesUpWithoutALoop) {
  static Logged late;
  static int result = -1;
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, [](void*) -> void* {
    result = late.Open(u"late", AREA(300, 300, 500, 500), nullptr, 0, nullptr, 0, nullptr, nullptr);
    return nullptr;
  }, nullptr));
  pthread_join(t, nullptr);
  EXPECT_EQ(0, result);
  late.Erase();
}

// A view shown from another thread (a timer's) is shown by the loop: the
// thread only asks, and a modal view shown so takes the keyboard its parent
// has.
TEST_F(Views, AViewShownFromAWorkerIsShownByTheLoop) {
  static VIEW loop, parent;
  static Logged shown;
  static int visibleOnTheWorker = -1;
  ASSERT_EQ(1, loop.Open(u"loop", AREA(500, 50, 600, 150), nullptr, 0, nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(1, parent.Open(u"parent", AREA(50, 50, 450, 450), nullptr, 0, nullptr, 0, nullptr, nullptr));
  // The parent must hold the keyboard first, since the check at the end is that the modal view
  // takes it over.
  ASSERT_TRUE(parent.window.TakeFocus());
  ASSERT_EQ(1, shown.Open(u"later", AREA(100, 100, 300, 300), &parent, VIEW::Modal | VIEW::DontShow, nullptr, 0,
                          nullptr, nullptr));
  ASSERT_FALSE(shown.window.IsVisible());
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, [](void*) -> void* {
    while (!__atomic_load_n(&System.loopView, __ATOMIC_ACQUIRE)) sched_yield();
    shown.Show(0);
    visibleOnTheWorker = shown.window.IsVisible();
    System.SendMessage(&loop, 257, 0, 0);  // after the show: the loop takes it first
    return nullptr;
  }, nullptr));
  System.DispatchEvents(loop);
  pthread_join(t, nullptr);
  EXPECT_EQ(0, visibleOnTheWorker);
  EXPECT_TRUE(shown.window.IsVisible());
  EXPECT_TRUE(shown.window.HasFocus());
  shown.Erase();
  parent.Erase();
  loop.Erase();
}

// A view that yields to a modal view of its client stays hidden while one is
// open, also when asked to show meanwhile, and comes back when the last one
// closes; one never shown stays hidden.
TEST_F(Views, AYieldingViewComesBackWhenTheModalViewCloses) {
  // The flags say whether the view is visible before the first modal view opens, whether Show is
  // called while one is open, and whether it must be visible after the last has closed.
  struct CASE {
    const char* name;
    bool shownBefore, askedMeanwhile, back;
  } cases[] = {{"shown before", true, false, true},
               {"asked to show meanwhile", false, true, true},
               {"never shown", false, false, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so nothing is remembered between them. Declared before the views, it is
    // destroyed after them.
    VIEW_CLNT client;
    Logged yielding, first, second;
    // DontShow is added only when the case starts hidden. The cast gives both arms of the
    // conditional the same unsigned type.
    ASSERT_EQ(1, yielding.Open(u"Y", AREA(60, 60, 200, 200), nullptr,
                               VIEW::Modal | VIEW::YieldsToModal | (c.shownBefore ? 0u : unsigned(VIEW::DontShow)),
                               &client, 1, nullptr, nullptr));
    ASSERT_EQ(c.shownBefore, bool(yielding.window.IsVisible()));
    ASSERT_EQ(1, first.Open(u"Q1", AREA(70, 70, 150, 150), nullptr, VIEW::Modal, &client, 2, nullptr, nullptr));
    EXPECT_FALSE(yielding.window.IsVisible());
    // Show must not make the view visible here; the request is kept and takes effect when the
    // second modal view closes.
    if (c.askedMeanwhile) yielding.Show(0);
    EXPECT_FALSE(yielding.window.IsVisible());
    ASSERT_EQ(1, second.Open(u"Q2", AREA(80, 80, 150, 150), nullptr, VIEW::Modal, &client, 3, nullptr, nullptr));
    first.Close();
    EXPECT_FALSE(yielding.window.IsVisible());  // another modal view is still open
    second.Close();
    EXPECT_EQ(c.back, bool(yielding.window.IsVisible()));
    client.CloseConsultants();
  }
}

TEST_F(Views, CloseClosesConsultantsFirstAndForgetsFocus) {
  std::string log;
  Logged parent, child, grandchild;
  parent.log = child.log = grandchild.log = &log;
  parent.name = "parent";
  child.name = "child";
  grandchild.name = "grandchild";
  ASSERT_EQ(1, parent.Open(u"P", AREA(50, 50, 250, 250), nullptr, 0, nullptr, 1, nullptr, nullptr));
  ASSERT_EQ(1, child.Open(u"C", AREA(60, 60, 200, 200), &parent, 0, nullptr, 7, nullptr, nullptr));
  ASSERT_EQ(1, grandchild.Open(u"G", AREA(70, 70, 150, 150), &child, 0, nullptr, 8, nullptr, nullptr));
  EXPECT_EQ(&child, parent.FindConsultant(7));
  // Set by hand, so the null found after the close shows that closing the view cleared it.
  Global.focusedView = &parent;
  EXPECT_EQ(1, parent.Close());
  // The parent stands first because its name is logged before VIEW::Close goes on to its
  // consultants; the grandchild is reached through the child in the same way.
  EXPECT_EQ("parent child grandchild ", log);
  EXPECT_EQ(nullptr, Global.focusedView);
  EXPECT_EQ(nullptr, parent.FindConsultant(7));
  EXPECT_EQ(0u, parent.state);  // erased at once without a loop
}

TEST_F(Views, NoticeInTheCaptionStrip) {
  Logged v;
  ASSERT_EQ(1, v.Open(u"A", AREA(50, 50, 250, 250), nullptr, 0, nullptr, 0, nullptr, nullptr));
  v.SetNotice(u"x", 0);
  EXPECT_EQ("A - x", Narrow(Headless::Title(v.window.window)));
  // An empty notice replaces the old one, but the separator after the title stays.
  v.SetNotice(u"", 0);
  EXPECT_EQ("A - ", Narrow(Headless::Title(v.window.window)));
  v.Erase();
}

TEST_F(Views, KeyChainsAndOptionClicks) {
  Logged v;
  KYBD_EVNT k{};
  k.keyCode = 12;
  v.OnKeyPress(k);
  // Moves the test clock, so the gaps are exact and nothing sleeps. Gaps of 200 and 250 extend the
  // chain to 2 and 3, and one of 251 starts again at 1.
  AdvanceClock(200);
  v.OnKeyPress(k);
  EXPECT_EQ(2, v.KeyChain());
  EXPECT_EQ(0, k.repeat);  // a second quick press is no auto-repeat
  AdvanceClock(250);       // not more than 250 apart: still a chain
  k.repeat = 1;            // the platform's repeat flag passes unchanged
  v.OnKeyPress(k);
  EXPECT_EQ(3, v.KeyChain());
  EXPECT_EQ(1, k.repeat);
  AdvanceClock(251);
  k.repeat = 0;
  v.OnKeyPress(k);
  EXPECT_EQ(1, v.KeyChain());
  EXPECT_EQ(0, k.repeat);
  // The clock has not moved since the last press, so only the different key can have restarted the
  // chain.
  k.keyCode = 13;
  v.OnKeyPress(k);
  EXPECT_EQ(1, v.KeyChain());
  CRSR_EVNT c{};
  c.button = 1;
  // The press with Option held is rewritten in place: button 1 becomes 3 in the event that the
  // caller passed.
  c.modifiers = ModOption | ModLeft;
  EXPECT_EQ(0, v.OnButtonPress(c));
  EXPECT_EQ(3u, c.button);
}

TEST_F(Views, ResizeKeepingTheSizeDistributesNothing) {
  Logged v;
  ASSERT_EQ(1, v.Open(u"R", AREA(50, 50, 250, 250), nullptr, 0, nullptr, 0, nullptr, nullptr));
  SIZE_EVNT z{EvntSize, 0, v.window.window, 50, 50, 120, 80, 0};
  v.OnWindowResize(z);
  // The count is taken after the first resize, which may itself distribute. The same size again
  // must add nothing, and a width of 130 exactly one.
  int n = v.distributes;
  v.OnWindowResize(z);
  EXPECT_EQ(n, v.distributes);
  z.width = 130;
  v.OnWindowResize(z);
  EXPECT_EQ(n + 1, v.distributes);
  v.Erase();
}

TEST_F(Views, ClientRulesBetweenConsultants) {
  VIEW_CLNT client;
  Logged modal, yielding, second;
  ASSERT_EQ(1, modal.Open(u"M", AREA(50, 50, 250, 250), nullptr, VIEW::Modal, &client, 1, nullptr, nullptr));
  EXPECT_EQ(1, client.modalOpen);
  ASSERT_EQ(1, yielding.Open(u"Y", AREA(60, 60, 200, 200), nullptr, VIEW::YieldsToModal, &client, 2, nullptr, nullptr));
  EXPECT_TRUE(yielding.state & VIEW::HiddenByClient);
  EXPECT_EQ(&yielding, client.FindConsultant(2));
  // The same open consultant gives 1 without flags and 0 with FocusIfOpen, so the answer depends
  // on the flag as well as on the id.
  EXPECT_EQ(1, client.NeedConsultant(2, 0));
  EXPECT_EQ(0, client.NeedConsultant(2, VIEW::FocusIfOpen));
  ASSERT_EQ(1, second.Open(u"S", AREA(70, 70, 150, 150), nullptr, VIEW::Modal, &client, 3, nullptr, nullptr));
  // Differs from the rectangle it was opened with, so what the client keeps must come from the
  // position and size at closing: 70 + 80 = 150 across and 90 + 60 = 150 down.
  second.position.Set(70, 90);
  second.size.Set(80, 60);
  second.Close();
  EXPECT_EQ(0, client.modalOpen);
  AREA kept;
  ASSERT_EQ(1, client.TrackConsultant(3, kept));
  EXPECT_EQ(AREA(70, 90, 150, 150), kept);
  Logged again;
  // ReuseRectangle makes the open ignore the 10 by 10 given here and take what the client kept
  // under id 3.
  ASSERT_EQ(1, again.Open(u"S", AREA(0, 0, 10, 10), nullptr, VIEW::ReuseRectangle | VIEW::DontShow, &client, 3,
                          nullptr, nullptr));
  EXPECT_EQ(kept, again.area);
  client.CloseConsultants();
}

namespace {
// Serves as the pop-up and also as the owner widget, whose received message codes the test
// compares.
struct Popup : WDGT {
  std::vector<unsigned> heard;
  int focus = 0;
  int OnMessage(MSSG_EVNT& m) override {
    heard.push_back(m.code);
    return 1;
  }
  int OnFocusIn(FCLZ_EVNT&) override { return ++focus; }
};
}  // namespace

// A pop-up's widgets are told before its window and port go, whichever way
// it closes, while the port is still lent to them: a widget drawing there on
// a timer stops in time.
TEST_F(Views, APopupsWidgetsLoseTheirPortBeforeItGoes) {
  struct Member : WDGT {
    VIEW* view = nullptr;
    WDGT* popup = nullptr;
    std::vector<bool> toldWithPort;
    // Asks the view for the pop-up's port at the moment of the notice. True means that the view
    // did not fall back to its own port, so the pop-up's port was still lent.
    void LosePort() override {
      PAIR offset(0, 0);
      AREA clip;
      toldWithPort.push_back(view->LayWidgetPort(popup, offset, clip, 1) != &view->port);
    }
  };
  struct Box : WDGT_MNGR {};
  Logged v;
  ASSERT_EQ(1, v.Open(u"S", AREA(100, 100, 500, 400), nullptr, 0, nullptr, 0, nullptr, nullptr));
  Box box;
  Member field;
  field.view = &v;
  field.popup = &box;
  box.members[0].widget = &field;
  box.memberCount = 1;
  AREA a(10, 20, 110, 120);
  ASSERT_EQ(1, v.OnWidgetDeploy(&box, a, AREA(), PAIR(0, 0), nullptr, 1));
  // The same call with 1 as the last argument opens the pop-up and with 2 closes it.
  EXPECT_EQ(1, v.OnWidgetDeploy(&box, a, AREA(), PAIR(0, 0), nullptr, 2));  // closed by its widget
  ASSERT_EQ(1, v.OnWidgetDeploy(&box, a, AREA(), PAIR(0, 0), nullptr, 1));
  EXPECT_EQ(1, v.CloseExpansion());  // closed by the window (moved, resized)
  // One notice for each of the two closings, each with the port still lent.
  EXPECT_EQ(std::vector<bool>({true, true}), field.toldWithPort);
  // The field is declared after the box and so destroyed before it; emptying the box first keeps
  // it from reaching a member that is gone.
  box.memberCount = 0;
  v.Erase();
}

TEST_F(Views, SatellitesOpenLendTheirPortAndClose) {
  Logged v;
  ASSERT_EQ(1, v.Open(u"S", AREA(100, 100, 500, 400), nullptr, 0, nullptr, 0, nullptr, nullptr));
  Popup list, owner;
  AREA a(10, 20, 110, 120);
  ASSERT_EQ(1, v.OnWidgetDeploy(&list, a, AREA(), PAIR(0, 0), &owner, 1));
  EXPECT_EQ(1, v.satellitesOpen);
  PAIR offset(0, 0);
  // Starts non-empty, so finding it empty afterwards proves that LayWidgetPort wrote to it.
  AREA clip(1, 1, 2, 2);
  GRPH* port = v.LayWidgetPort(&list, offset, clip, 1);
  ASSERT_NE(nullptr, port);
  EXPECT_NE(&v.port, port);
  EXPECT_TRUE(clip.IsEmpty());
  // With 0 as the last argument the view's own port comes back, even while the pop-up is open.
  EXPECT_EQ(&v.port, v.LayWidgetPort(&list, offset, clip, 0));
  // Deployed again while still open. One CloseExpansion must still bring satellitesOpen to 0, and
  // the owner hears code 265 exactly twice over the whole sequence.
  ASSERT_EQ(1, v.OnWidgetDeploy(&list, a, AREA(), PAIR(0, 0), &owner, 1));
  EXPECT_EQ(1, v.CloseExpansion());
  EXPECT_EQ(0, v.satellitesOpen);
  EXPECT_EQ(std::vector<unsigned>({265, 265}), owner.heard);
  ASSERT_EQ(1, v.OnWidgetDeploy(&list, a, AREA(), PAIR(0, 0), nullptr, 1));
  EXPECT_EQ(1, v.OnWidgetDeploy(&list, a, AREA(), PAIR(0, 0), nullptr, 2));
  EXPECT_EQ(0, v.satellitesOpen);
  // Closing a satellite that is no longer open changes nothing and reports 0.
  EXPECT_EQ(0, v.CloseSatellite(&list));
  v.Erase();
}
