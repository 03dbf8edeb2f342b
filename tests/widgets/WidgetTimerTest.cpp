// Widget timers never outlive their widget: after StopWidgetTimer no tick of
// that timer runs, even when the widget is destroyed right after the stop.
// Run under AddressSanitizer, a tick on a destroyed widget is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Clock.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "widgets/Widget.h"

namespace {

constexpr uint32_t ProbeTag = Tag4("PRBE");

// A widget whose ticks count themselves and check that they come before the stop.
struct PROBE : WDGT {
  std::atomic<int> stopped{0};
  std::atomic<int> ticks{0};
};

std::atomic<long> AllTicks{0};
std::atomic<long> LateTicks{0};

int ProbeTick(VRNT* v) {
  PROBE* p = static_cast<PROBE*>(TimerWidget(v, ProbeTag));
  if (!p) return 0;
  if (p->stopped.load()) ++LateTicks;
  ++p->ticks;
  ++AllTicks;
  return 1;
}

// Start, stop and destroy, many times; the stop falls at every point of a
// timer's life: queued, waiting, inside a tick.
void Cycle(int cycles) {
  AllTicks = LateTicks = 0;
  for (int i = 0; i < cycles; ++i) {
    PROBE* p = new PROBE;
    unsigned ticket = StartWidgetTimer(&ProbeTick, p, ProbeTag, 1);
    ASSERT_NE(0u, ticket) << i;
    for (int spin = 0; spin < (i % 16) * 200; ++spin) __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (i % 5 == 4) {
      while (p->ticks.load() == 0) std::this_thread::yield();  // stop during or after a tick
    }
    StopWidgetTimer(ticket);
    EXPECT_EQ(0u, ticket);
    p->stopped = 1;
    delete p;
  }
  EXPECT_EQ(0, LateTicks.load());
  EXPECT_GT(AllTicks.load(), 0);
}

}  // namespace

TEST(WidgetTimer, TenThousandStartStopCyclesOnTheRealClock) {
  if (TestClockRuns()) GTEST_SKIP() << "the test clock runs in this process";
  Cycle(10000);
}

TEST(WidgetTimer, TenThousandStartStopCyclesOnTheTestClock) {
  UseTestClock();
  std::atomic<int> done{0};
  std::thread advancer([&] {
    while (!done.load()) {
      AdvanceClock(1);
      std::this_thread::yield();
    }
  });
  Cycle(10000);
  done = 1;
  advancer.join();
}

// A stop from inside the tick only cancels: no deadlock, no further tick.
namespace {
std::atomic<int> SelfTicks{0};
unsigned SelfTicket = 0;
int StopsItself(VRNT* v) {
  if (!TimerWidget(v, ProbeTag)) return 0;
  ++SelfTicks;
  StopWidgetTimer(SelfTicket);
  return 1;
}
}  // namespace

TEST(WidgetTimer, StopFromItsOwnTickOnlyCancels) {
  UseTestClock();
  PROBE p;
  SelfTicket = StartWidgetTimer(&StopsItself, &p, ProbeTag, 10);
  ASSERT_NE(0u, SelfTicket);
  AdvanceClock(100);
  EXPECT_EQ(1, SelfTicks.load());
  EXPECT_EQ(0u, __atomic_load_n(&SelfTicket, __ATOMIC_ACQUIRE));
}
