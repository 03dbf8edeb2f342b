// The service pool: submitting, status words, timers on the test clock,
// cancelling and joining, shell commands.
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "core/Clock.h"
#include "core/Services.h"

namespace {

// Atomic because the callbacks run on worker threads while the test reads it.
std::atomic<int> Ticks{0};
// Returning nonzero keeps a timer going, returning 0 ends it.
int CountTick(VRNT*) { return ++Ticks, 1; }
// Leaves Ticks alone, so that a test can run this timer beside one that counts.
int BusyTick(VRNT*) { return 1; }
// Answers 1 on the first two calls and 0 on the third.
int ThirdEnds(VRNT*) { return ++Ticks < 3; }

// Wraps a callback as the value that service 22 expects as its first argument.
VRNT Tick(int (*f)(VRNT*)) { return VRNT(reinterpret_cast<void*>(f), VRNT::Tick, 0); }

// The status word is a plain int written by a worker thread, so it is loaded atomically; an
// ordinary read in a polling loop might never see the change.
int Status(const int& s) { return __atomic_load_n(&s, __ATOMIC_ACQUIRE); }

// Waits for what another thread does; the limit only guards against a hang.
template<class F> bool Eventually(F done) {
  // At most 6000 waits of 10 ms, about a minute of real time, whatever the test clock says.
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

struct ServicePool : ::testing::Test {
  void SetUp() override {
    // From here on timers see time pass only through AdvanceClock, so the tests can name the exact
    // moment of a call.
    UseTestClock();
    Ticks = 0;
  }
  void TearDown() override {
    // This runs when the locals of the test are already gone. A test that hands out a status word
    // therefore has to see its job end before it returns.
    for (SPWN& w : ServiceWorkers) w.Terminate(3000);
  }
};

}  // namespace

TEST_F(ServicePool, PendingStatusThenResultOfTimerCountOne) {
  int status = 0;
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 100, 1, 0, &status);
  ASSERT_NE(0u, id);
  EXPECT_EQ(ServicePending, Status(status));
  AdvanceClock(99);
  EXPECT_EQ(0, Ticks.load());
  EXPECT_EQ(ServicePending, Status(status));
  // The 100th millisecond. AdvanceClock comes back with the call made, so Ticks can be checked at
  // once, but the worker stores the status a little later, hence the polling below.
  AdvanceClock(1);
  EXPECT_EQ(1, Ticks.load());
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(1, Status(status));
  // Ten more periods pass without a call, because the count of one is used up.
  AdvanceClock(1000);
  EXPECT_EQ(1, Ticks.load());
}

TEST_F(ServicePool, PeriodicTimerTicksEveryPeriodUntilItsCallbackSaysStop) {
  int forever = 0, third = 0;
  unsigned a = SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 100, -1, 0, &forever);
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, SubmitService(22, nullptr, Tick(ThirdEnds), VRNT(), 70, -1, 0, &third));
  AdvanceClock(69);
  EXPECT_EQ(0, Ticks.load());
  AdvanceClock(1000);
  EXPECT_EQ(3, Ticks.load());  // at 70, 140 and 210
  ASSERT_TRUE(Eventually([&] { return Status(third) != ServicePending; }));
  // A timer ended by its callback reports 0; one that ran out its count reports 1.
  EXPECT_EQ(0, Status(third));
  EXPECT_EQ(ServicePending, Status(forever));
  // After the join the status is final and can be checked without polling.
  EXPECT_EQ(1, JoinService(22, a, -1));
  EXPECT_EQ(0, Status(forever));
}

TEST_F(ServicePool, CountedTimerTicksItsCountAndEndsWithOne) {
  int status = 0;
  ASSERT_NE(0u, SubmitService(22, nullptr, Tick(CountTick), VRNT(), 10, 4, 0, &status));
  // Covers the calls at 10, 20 and 30; the fourth comes at 40, and nothing follows up to 535.
  AdvanceClock(35);
  EXPECT_EQ(3, Ticks.load());
  AdvanceClock(500);
  EXPECT_EQ(4, Ticks.load());
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(1, Status(status));
}

TEST_F(ServicePool, UnknownCodeAndMalformedTimerGiveMinus90) {
  int status = 0, status2 = 0;
  // Both submissions are accepted and get an id. That code 3 is unknown, or that the timer has no
  // callback, is only reported through the status word.
  ASSERT_NE(0u, SubmitService(3, nullptr, VRNT(), VRNT(), 0, 0, 0, &status));
  ASSERT_NE(0u, SubmitService(22, nullptr, VRNT(), VRNT(), 10, 1, 0, &status2));
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending && Status(status2) != ServicePending; }));
  EXPECT_EQ(ServiceMalformed, status);
  EXPECT_EQ(ServiceMalformed, status2);
}

TEST_F(ServicePool, CancelAllTimersStopsEveryOne) {
  int status[3] = {0, 0, 0};
  for (int& s : status) ASSERT_NE(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s));
  AdvanceClock(100);
  // Id 0 addresses every timer. Cancelling does not wait for them to end, so the status words are
  // polled.
  EXPECT_EQ(1, CancelService(22, 0));
  ASSERT_TRUE(Eventually([&] {
    for (int& s : status)
      if (Status(s) != 0) return false;
    return true;
  }));
}

TEST_F(ServicePool, CancelById) {
  int s1 = 0, s2 = 0;
  unsigned a = SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s1);
  unsigned b = SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s2);
  ASSERT_TRUE(a && b);
  AdvanceClock(50);
  // Joining one id leaves the other timer running; the join with id 0 further down ends what
  // remains.
  EXPECT_EQ(1, JoinService(22, b, -1));
  EXPECT_EQ(0, Status(s2));
  EXPECT_EQ(ServicePending, Status(s1));
  EXPECT_EQ(1, JoinService(22, 0, -1));
  EXPECT_EQ(0, Status(s1));
}

TEST_F(ServicePool, JoinedTimerNeverCallsBackAgain) {
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 1, -1, 0, nullptr);
  ASSERT_NE(0u, id);
  AdvanceClock(30);
  // One large step still gives one call for each period of 1 ms that it covers.
  EXPECT_EQ(30, Ticks.load());
  ASSERT_EQ(1, JoinService(22, id, -1));
  AdvanceClock(50);
  EXPECT_EQ(30, Ticks.load());
}

// Joined before a worker took it up: the timer never starts.
TEST_F(ServicePool, JoiningAQueuedTimerCancelsIt) {
  // Whether a worker has already taken the timer up when the join arrives is a matter of chance,
  // so many rounds are run. The 20 ms afterwards are four periods, in which a surviving timer
  // would show itself.
  for (int round = 0; round < 200; ++round) {
    int status = 0;
    unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 5, -1, 0, &status);
    ASSERT_NE(0u, id);
    ASSERT_EQ(1, JoinService(22, id, -1));
    AdvanceClock(20);
    ASSERT_EQ(0, Ticks.load()) << round;
  }
}

namespace {
std::atomic<int> Entered{0}, Release{0}, Left{0};
// Keeps its worker inside the callback until Release is set, sleeping in real time.
int HeldTick(VRNT*) {
  Entered = 1;
  while (!Release.load()) usleep(1000);
  Left = 1;
  return 1;
}
// The callback cannot know its own id, so the test leaves it here.
std::atomic<unsigned> OwnId{0};
std::atomic<int> OwnJoin{-1};
int StopsItself(VRNT*) {
  ++Ticks;
  OwnJoin = JoinService(22, OwnId.load(), -1);
  return 1;
}
}  // namespace

TEST_F(ServicePool, JoinWaitsForTheTickInProgress) {
  Entered = Release = Left = 0;
  unsigned id = SubmitService(22, nullptr, Tick(HeldTick), VRNT(), 10, -1, 0, nullptr);
  ASSERT_NE(0u, id);
  // On a thread of its own, because AdvanceClock waits for the calls it causes and this one does
  // not return until Release is set.
  std::thread advancer([] { AdvanceClock(10); });
  ASSERT_TRUE(Eventually([] { return Entered.load() == 1; }));
  std::atomic<int> joined{0};
  // Stores the result plus one: 0 means that the join has not returned yet, 2 that it returned 1.
  std::thread joiner([&] { joined = JoinService(22, id, -1) + 1; });
  usleep(50000);
  EXPECT_EQ(0, joined.load());  // the tick still runs
  Release = 1;
  joiner.join();
  advancer.join();
  EXPECT_EQ(2, joined.load());
  EXPECT_EQ(1, Left.load());
}

TEST_F(ServicePool, JoinFromTheTimersOwnThreadOnlyCancels) {
  OwnJoin = -1;
  unsigned id = SubmitService(22, nullptr, Tick(StopsItself), VRNT(), 10, -1, 0, nullptr);
  ASSERT_NE(0u, id);
  // In time for the callback, since the test clock has not moved since the submission.
  OwnId = id;
  AdvanceClock(100);
  // Ten periods have passed but the callback ran once. Its join answered 1 instead of waiting for
  // its own thread, which would never end.
  EXPECT_EQ(1, Ticks.load());
  EXPECT_EQ(1, OwnJoin.load());
}

TEST_F(ServicePool, CancelDuringTheWaitEndsWithoutACall) {
  int status = 0;
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 100, -1, 0, &status);
  ASSERT_NE(0u, id);
  AdvanceClock(50);
  EXPECT_EQ(1, CancelService(22, id));
  // The clock stands still here, so it is the cancel itself that ends the wait, not the end of the
  // period.
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(0, Status(status));
  AdvanceClock(500);
  EXPECT_EQ(0, Ticks.load());
}

TEST_F(ServicePool, TimersUseSevenWorkersAndWorkerZeroStaysFree) {
  for (int i = 0; i < 7; ++i) ASSERT_NE(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 50, -1, 0, nullptr));
  // Real time, because a submission that finds no free worker waits about three seconds before it
  // gives up with 0; the limit of 2900 ms leaves some slack.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 50, -1, 0, nullptr));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  int status = 0;
  // With seven timers running a shell command still finds a worker. An exit code of 0 gives status
  // 1.
  EXPECT_NE(0u, SubmitService(12, u"exit 0", VRNT(), VRNT(), 0, 0, 0, &status));  // code 12
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(1, status);
  EXPECT_EQ(1, CancelService(22, 0));
}

TEST_F(ServicePool, ShellCommandRunsInItsFolderWithoutMovingTheProgram) {
  TempDir dir;
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  TEXT<char16_t> folder(dir.path().c_str());
  VRNT where;
  where = folder;
  int status = 0;
  // The file name is relative, so it lands in the temporary folder only if the command started
  // there. The && makes the whole command fail when either half does.
  ASSERT_NE(0u, SubmitService(12, u"touch made && test \"$(pwd)\" = \"$(cd . && pwd -P)\"", where, VRNT(), 0, 0, 0, &status));
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(1, status);
  EXPECT_EQ(0, access(dir.file("made").c_str(), F_OK));
  char after[4096];
  ASSERT_TRUE(getcwd(after, sizeof after));
  // The working directory belongs to the whole process, so changing it for a command would move
  // every other thread as well.
  EXPECT_STREQ(before, after);
  int failed = 0, empty = 0;
  SubmitService(12, u"exit 3", VRNT(), VRNT(), 0, 0, 0, &failed);
  SubmitService(12, nullptr, VRNT(), VRNT(), 0, 0, 0, &empty);
  ASSERT_TRUE(Eventually([&] { return Status(failed) != ServicePending && Status(empty) != ServicePending; }));
  // A nonzero exit code gives 0, which differs from the answer for a missing command.
  EXPECT_EQ(0, failed);
  EXPECT_EQ(ServiceMalformed, empty);
}

TEST_F(ServicePool, RefreshPostponesTheCall) {
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 300, 1, 0, nullptr);
  ASSERT_NE(0u, id);
  AdvanceClock(0);  // started and waiting
  // 600 ms pass in all, twice the period, but never more than 150 between two refreshes.
  for (int i = 0; i < 4; ++i) {
    AdvanceClock(150);
    EXPECT_EQ(1, RefreshService(22, id));
    AdvanceClock(0);  // the refresh is taken in: the wait starts again
  }
  EXPECT_EQ(0, Ticks.load());
  // 299 + 1 makes one full period counted from the last refresh.
  AdvanceClock(299);
  EXPECT_EQ(0, Ticks.load());
  AdvanceClock(1);
  EXPECT_EQ(1, Ticks.load());
}

namespace {
// A call that holds until the test lets it go.
std::atomic<bool> CallHeld{false}, CallGoes{false};
int HeldLastTick(VRNT*) {
  ++Ticks;
  CallHeld = true;
  while (!CallGoes) usleep(1000);
  // Both flags are reset by the call itself, so that the second call holds again and the test does
  // not mistake the first call's flag for it.
  CallHeld = false;
  CallGoes = false;
  return 0;
}
}  // namespace

// A timer's last call may be under way when its owner asks for another (a
// caller that refreshes rather than submits): the refresh brings one more
// call a period later, and once the timer has ended a refresh says so, so
// that the caller starts a new one. Both for a count of one and for a
// callback that stops.
TEST_F(ServicePool, ARefreshDuringTheLastCallIsNotLost) {
  for (int stopsItself : {0, 1}) {
    Ticks = 0;
    // Either a count of one, which ends by itself, or no limit, where the 0 from the callback ends
    // the timer.
    unsigned id = SubmitService(22, nullptr, Tick(HeldLastTick), VRNT(), 100, stopsItself ? -1 : 1, 0, nullptr);
    ASSERT_NE(0u, id);
    AdvanceClock(0);
    std::thread clock([] { AdvanceClock(100); });
    ASSERT_TRUE(Eventually([] { return CallHeld.load(); }));
    EXPECT_EQ(1, RefreshService(22, id)) << stopsItself;
    CallGoes = true;
    clock.join();
    // The first call came at 100, so the one owed to the refresh is due at 200 and not before.
    AdvanceClock(99);
    EXPECT_EQ(1, Ticks.load()) << stopsItself;
    std::thread again([] { AdvanceClock(1); });
    ASSERT_TRUE(Eventually([] { return CallHeld.load(); }));
    EXPECT_EQ(2, Ticks.load()) << stopsItself;
    CallGoes = true;
    again.join();
    // The worker needs a moment to finish after its last call, so the 0 that reports an ended
    // timer is polled for.
    ASSERT_TRUE(Eventually([&] { return RefreshService(22, id) == 0; })) << stopsItself;
    AdvanceClock(1000);
    EXPECT_EQ(2, Ticks.load()) << stopsItself;
  }
}

namespace {
// The return value becomes the job's status: 41 goes in and 42 comes out, which also shows that
// the argument arrived.
int Publication(SPWN&, SPWN::RQST& job) { return job.a + 1; }
}  // namespace

TEST_F(ServicePool, PublicationWorkerEndsWithItsJob) {
  ASSERT_EQ(1, RegisterService(16, Publication));
  // The code of the timers cannot be given to another function.
  EXPECT_EQ(0, RegisterService(22, Publication));
  int status = 0;
  ASSERT_NE(0u, SubmitService(16, nullptr, VRNT(), VRNT(), 41, 0, 0, &status));
  ASSERT_TRUE(Eventually([&] { return Status(status) != ServicePending; }));
  EXPECT_EQ(42, status);
  EXPECT_TRUE(Eventually([] {
    // The thread goes away some time after the status is stored, and the field is changed by the
    // worker, so it is polled under the worker's lock.
    ServiceWorkers[0].lock.On();
    bool gone = ServiceWorkers[0].thread == 0;
    ServiceWorkers[0].lock.Off();
    return gone;
  }));
  // The registration outlives the test, so it is taken back for the tests that follow.
  RegisterService(16, nullptr);
}
