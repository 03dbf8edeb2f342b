// Timers on the test page's clock, the load factor, queued tasks, promise
// jobs and promises settled by the page.
#include "HostKit.h"

namespace {

// Checks when and in what order timers, queued tasks and promise jobs run while the test itself
// moves the clock. A script started with Run registers work; the page records the delays in given
// and the outstanding orders in orders. Advance then moves time, ExecuteOrder runs one timer by
// id, and DispatchPendingTasks runs queued tasks. Scripts report through log, which Joined returns
// as one string. Each test loads a page of its own, so timer ids start again at 1.
const char16_t* kPage = u"<p id=a>x</p>";

// The cases show a lower bound for each kind: a timeout of 0 or -5 becomes 200 and one of 350
// stays, an interval of 10 becomes 50 and one of 70 stays.
TEST(HostTimers, DelaysGivenToThePage) {
  struct {
    const char* source;
    long delay;
  } cases[] = {
      {"setTimeout(function () {}, 0)", 200},
      {"setTimeout(function () {}, 350)", 350},
      {"setTimeout(function () {}, -5)", 200},
      {"setInterval(function () {}, 10)", 50},
      {"setInterval(function () {}, 70)", 70},
      {"requestAnimationFrame(function () {})", 50},
  };
  for (auto& c : cases) {
    // A fresh page for each case, so that the id is 1 and given holds one entry.
    TEST_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    EXPECT_EQ(page.Run(c.source), "1") << c.source;
    ASSERT_EQ(page.given.size(), 1u) << c.source;
    EXPECT_EQ(page.given[0].id, 1u);
    EXPECT_EQ(page.given[0].delay, c.delay) << c.source;
  }
}

TEST(HostTimers, TimeoutsRunOnceWithTheirArguments) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("setTimeout(function (a, b) { log(a, b.k, this === window) }, 0, 'x', { k: 2 })");
  // The garbage gives the collector reason to run while only the timer still holds the function
  // and its { k: 2 } argument.
  page.Run("for (var i = 0; i < 5000; i++) ({ a: [i] })");  // a collection in between
  // The requested 0 became 200, so nothing is due at 199 and one more millisecond runs it.
  EXPECT_EQ(page.Advance(199), 0);
  EXPECT_EQ(page.Advance(1), 1);
  EXPECT_EQ(page.Joined(), "x,2,true");
  EXPECT_EQ(page.host.timers.LayItemCount(), 0);
  // The order of a cancelled timer finds nothing.
  page.Run("var id = setTimeout(function () { log('never') }, 0); clearTimer(id)");
  EXPECT_EQ(page.host.ExecuteOrder(page.orders.back().id, 0), 0);
  EXPECT_EQ(page.Joined(), "x,2,true");
}

// The return value follows how the function ended: -1 when it returned false, 0 when it threw or
// the id is unknown, 1 for another result such as 3.
TEST(HostTimers, ResultsOfExecuteOrder) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("setInterval(function () { return false }, 100)");
  page.Run("setTimeout(function () { throw 1 }, 100)");
  page.Run("setTimeout(function () { return 3 }, 100)");
  EXPECT_EQ(page.host.ExecuteOrder(1, 0), -1);
  EXPECT_EQ(page.host.ExecuteOrder(2, 0), 0);
  EXPECT_EQ(page.host.ExecuteOrder(3, 0), 1);
  EXPECT_EQ(page.host.ExecuteOrder(99, 0), 0);
  // The interval was rescheduled; the timeouts are gone.
  EXPECT_EQ(page.host.timers.LayItemCount(), 1);
}

TEST(HostTimers, LiveTimerLimit) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var f = function () {}, last; for (var i = 0; i < 5000; i++) last = setTimeout(f, 10); last"),
            "5000");
  // With 5000 timers alive the next request gets id 0. Clearing one makes room again, and the new
  // id is 5001: ids are not reused, and the refused request did not use one up.
  EXPECT_EQ(page.Run("setTimeout(f, 10)"), "0");
  page.Run("clearTimer(17)");
  EXPECT_EQ(page.Run("setTimeout(f, 10)"), "5001");
}

TEST(HostTimers, IntervalsSlowDownAfter100RunsAndEndAt100000) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("var runs = 0; setInterval(function () { runs++ }, 60)");
  for (int i = 0; i < 99; i++) page.host.ExecuteOrder(1, 0);
  // Dropping the earlier delays leaves only the one from the 100th run: 60 plus a penalty of 1000
  // is 1060.
  page.given.clear();
  page.host.ExecuteOrder(1, 0);  // the 100th run
  ASSERT_EQ(page.given.size(), 1u);
  EXPECT_EQ(page.given[0].delay, 1060);
  // From 100 up to 99,998 is 99,899 runs, which with the first 100 makes 99,999, so the call after
  // the loop is the last one allowed.
  for (int i = 100; i < 99999; i++) page.host.ExecuteOrder(1, 0);
  page.given.clear();
  EXPECT_EQ(page.host.ExecuteOrder(1, 0), 1);  // the 100,000th run
  EXPECT_TRUE(page.given.empty());
  EXPECT_EQ(page.host.timers.LayItemCount(), 0);
  EXPECT_EQ(page.Run("runs"), "100000");
}

TEST(HostTimers, ChainedTimeoutsArePenalisedFromThe102nd) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // One timeout is set outside and 109 inside step, 110 in all. The first 101 wait 200 and the
  // other nine 1200, together 31,000, well within the 200,000 advanced below.
  page.Run("var n = 0; function step() { n++; if (n < 110) setTimeout(step, 0) } setTimeout(step, 0)");
  page.Advance(200000);
  EXPECT_EQ(page.Run("n"), "110");
  ASSERT_EQ(page.given.size(), 110u);
  for (size_t i = 0; i < page.given.size(); i++)
    EXPECT_EQ(page.given[i].delay, i + 1 >= 102 ? 1200 : 200) << "timeout " << i + 1;
}

TEST(HostTimers, ClearingAnIntervalInsideItsFunctionStopsIt) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("var id = setInterval(function () { log('tick'); clearTimer(id) }, 50)");
  page.Advance(1000);
  EXPECT_EQ(page.Joined(), "tick");
  // An empty order list shows that the interval was not scheduled again after its function cleared
  // it.
  EXPECT_TRUE(page.orders.empty());
}

TEST(HostTimers, LoadFactorStretchesNewDelays) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // 16,000 ms window of which the timer function takes 2,000 ms.
  page.host.loadWindowStart = page.now;
  page.Run("setTimeout(function () { spend(2000) }, 0)");
  // These 14,000 ms and the 2,000 spent in the function add up to the full window, so the factor
  // is worked out on return. A delay of 200 then becomes 400.
  page.now += 14000;
  page.host.ExecuteOrder(1, 0);
  EXPECT_EQ(page.host.loadFactor, 0x20000);
  page.given.clear();
  page.Run("setTimeout(function () {}, 200)");
  ASSERT_EQ(page.given.size(), 1u);
  EXPECT_EQ(page.given[0].delay, 400);
  // A quiet window ends the stretching.
  page.now += 20000;
  page.host.ExecuteOrder(2, 0);
  EXPECT_EQ(page.host.loadFactor, 0);
}

TEST(HostTimers, ACancelledPageRefusesTimers) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.cancelled = 1;
  EXPECT_EQ(page.Run("setTimeout(function () {}, 0)"), "0");
}

TEST(HostTasks, RunFirstInFirstOut) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("queueTask(function () { log(1); queueTask(function () { log('later') }) });"
           "queueTask(function () { throw 2 });"
           "queueTask(function () { log(3) })");
  EXPECT_EQ(page.host.tasksPending, 1);
  // The task queued while tasks run waits for the next dispatch.
  EXPECT_EQ(page.host.DispatchPendingTasks(), 1);
  EXPECT_EQ(page.Joined(), "1 3");
  EXPECT_EQ(page.host.DispatchPendingTasks(), 0);
  EXPECT_EQ(page.Joined(), "1 3 later");
}

TEST(HostTasks, PromiseJobsRunInRegistrationOrderAfterTheScript) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("Promise.resolve(1).then(function (v) { log('a' + v) });"
           "Promise.resolve(2).then(function (v) { log('b' + v) }).then(function () { log('c') });"
           "log('script')");
  // Jobs of promises that are already resolved still wait for a dispatch, so only the script's own
  // line is logged so far.
  EXPECT_EQ(page.Joined(), "script");
  while (page.host.DispatchPendingTasks()) {
  }
  EXPECT_EQ(page.Joined(), "script a1 b2 c");
}

TEST(HostTasks, ResolvePromisePassesOnlyObjects) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("var resolve, p = new Promise(function (r) { resolve = r }); p.then(function (v) { log(v === null ? 'null' : typeof v) })");
  sxSlot* promise = page.host.GetProperty(page.host.window, fxID(page.host.machine, u"p"));
  ASSERT_TRUE(promise && promise->kind == SX_REFERENCE_KIND);
  sxSlot number = {};
  fxNumber(page.host.machine, &number, 4);
  // The number 4 is not an object, so the promise is settled with null in its place.
  page.host.ResolvePromise(promise->value.reference, &number, 1);
  while (page.host.DispatchPendingTasks()) {
  }
  EXPECT_EQ(page.Joined(), "null");
}

TEST(HostTasks, AnEndlessTaskEndsAndTheNextDispatchGoesOn) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("queueTask(function () { while (1) {} }); queueTask(function () { log('after') })");
  // The first task never ends by itself, so the dispatch can return only if the host stops it by
  // the clock. The step goes back to 0 afterwards, so that the next task is not stopped as well.
  page.clockStep = 61000;
  page.host.DispatchPendingTasks();
  page.clockStep = 0;
  page.Run("queueTask(function () { log('next') })");
  page.host.DispatchPendingTasks();
  // Only 'next' is required; the test leaves open whether 'after' ran, and prints the log on
  // failure.
  EXPECT_EQ(page.Joined().find("next") != std::string::npos, true) << page.Joined();
}

}  // namespace
