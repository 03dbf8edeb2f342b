// The service pool: submitting, status words, timers, cancelling, shell commands.
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "core/Services.h"

namespace {

std::atomic<int> Ticks{0};
int CountTick(VRNT*) { return ++Ticks, 1; }
int BusyTick(VRNT*) { return 1; }

VRNT Tick(int (*f)(VRNT*)) { return VRNT(reinterpret_cast<void*>(f), VRNT::Tick, 0); }

struct ServicePool : ::testing::Test {
  void TearDown() override {
    for (SPWN& w : ServiceWorkers) w.Terminate(3000);
  }
};

}  // namespace

TEST_F(ServicePool, PendingStatusThenResultOfTimerCountOne) {
  Ticks = 0;
  int status = 0;
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 100, 1, 0, &status);
  ASSERT_NE(0u, id);
  EXPECT_EQ(ServicePending, __atomic_load_n(&status, __ATOMIC_ACQUIRE));
  for (int i = 0; i < 200 && __atomic_load_n(&status, __ATOMIC_ACQUIRE) == ServicePending; ++i) usleep(10000);
  EXPECT_EQ(1, status);
  EXPECT_EQ(1, Ticks.load());
  usleep(250000);
  EXPECT_EQ(1, Ticks.load());
}

TEST_F(ServicePool, UnknownCodeAndMalformedTimerGiveMinus90) {
  int status = 0, status2 = 0;
  ASSERT_NE(0u, SubmitService(3, nullptr, VRNT(), VRNT(), 0, 0, 0, &status));
  ASSERT_NE(0u, SubmitService(22, nullptr, VRNT(), VRNT(), 10, 1, 0, &status2));
  for (int i = 0; i < 200 && (status == ServicePending || status2 == ServicePending); ++i) usleep(10000);
  EXPECT_EQ(ServiceMalformed, status);
  EXPECT_EQ(ServiceMalformed, status2);
}

TEST_F(ServicePool, CancelAllTimersStopsEveryOne) {
  int status[3] = {0, 0, 0};
  for (int& s : status) ASSERT_NE(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s));
  usleep(100000);
  EXPECT_EQ(1, CancelService(22, 0));
  for (int i = 0; i < 100; ++i) {
    bool all = true;
    for (int& s : status) all = all && __atomic_load_n(&s, __ATOMIC_ACQUIRE) == 0;
    if (all) break;
    usleep(10000);
  }
  for (int& s : status) EXPECT_EQ(0, s);
}

TEST_F(ServicePool, CancelById) {
  int s1 = 0, s2 = 0;
  unsigned a = SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s1);
  unsigned b = SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 20, -1, 0, &s2);
  ASSERT_TRUE(a && b);
  usleep(50000);
  EXPECT_EQ(1, JoinService(22, b, 2000));
  EXPECT_EQ(0, s2);
  EXPECT_EQ(ServicePending, s1);
  EXPECT_EQ(1, JoinService(22, 0, 2000));
}

TEST_F(ServicePool, JoinedTimerNeverCallsBackAgain) {
  Ticks = 0;
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 1, -1, 0, nullptr);
  ASSERT_NE(0u, id);
  usleep(30000);
  ASSERT_EQ(1, JoinService(22, id, 2000));
  int seen = Ticks.load();
  usleep(50000);
  EXPECT_EQ(seen, Ticks.load());
}

TEST_F(ServicePool, TimersUseSevenWorkersAndWorkerZeroStaysFree) {
  for (int i = 0; i < 7; ++i) ASSERT_NE(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 50, -1, 0, nullptr));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, SubmitService(22, nullptr, Tick(BusyTick), VRNT(), 50, -1, 0, nullptr));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  int status = 0;
  EXPECT_NE(0u, SubmitService(12, u"exit 0", VRNT(), VRNT(), 0, 0, 0, &status));  // code 12
  for (int i = 0; i < 300 && status == ServicePending; ++i) usleep(10000);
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
  ASSERT_NE(0u, SubmitService(12, u"touch made && test \"$(pwd)\" = \"$(cd . && pwd -P)\"", where, VRNT(), 0, 0, 0, &status));
  for (int i = 0; i < 300 && status == ServicePending; ++i) usleep(10000);
  EXPECT_EQ(1, status);
  EXPECT_EQ(0, access(dir.file("made").c_str(), F_OK));
  char after[4096];
  ASSERT_TRUE(getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
  int failed = 0, empty = 0;
  SubmitService(12, u"exit 3", VRNT(), VRNT(), 0, 0, 0, &failed);
  SubmitService(12, nullptr, VRNT(), VRNT(), 0, 0, 0, &empty);
  for (int i = 0; i < 300 && (failed == ServicePending || empty == ServicePending); ++i) usleep(10000);
  EXPECT_EQ(0, failed);
  EXPECT_EQ(ServiceMalformed, empty);
}

TEST_F(ServicePool, RefreshPostponesTheCall) {
  Ticks = 0;
  unsigned id = SubmitService(22, nullptr, Tick(CountTick), VRNT(), 300, 1, 0, nullptr);
  ASSERT_NE(0u, id);
  for (int i = 0; i < 4; ++i) {
    usleep(150000);
    EXPECT_EQ(1, RefreshService(22, id));
  }
  EXPECT_EQ(0, Ticks.load());
  for (int i = 0; i < 100 && Ticks.load() == 0; ++i) usleep(10000);
  EXPECT_EQ(1, Ticks.load());
}

namespace {
int Publication(SPWN&, SPWN::RQST& job) { return job.a + 1; }
}  // namespace

TEST_F(ServicePool, PublicationWorkerEndsWithItsJob) {
  ASSERT_EQ(1, RegisterService(16, Publication));
  EXPECT_EQ(0, RegisterService(22, Publication));
  int status = 0;
  ASSERT_NE(0u, SubmitService(16, nullptr, VRNT(), VRNT(), 41, 0, 0, &status));
  for (int i = 0; i < 300 && __atomic_load_n(&status, __ATOMIC_ACQUIRE) == ServicePending; ++i) usleep(10000);
  EXPECT_EQ(42, status);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    ServiceWorkers[0].lock.On();
    gone = ServiceWorkers[0].thread == 0;
    ServiceWorkers[0].lock.Off();
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
  RegisterService(16, nullptr);
}
