#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Spawner.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

template<class F> bool WaitFor(F pred, long ms = 60000) {
  auto start = Clock::now();
  while (!pred()) {
    if (MsSince(start) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::atomic<int> LiveRoutines{0};  // routine frames still on a thread

struct Probe {
  std::atomic<int> leftLoop{0};  // routines that left their loop by themselves
  std::atomic<int> entered{0};   // blocking jobs started
  std::atomic<bool> release{false};
  std::atomic<int> stateInJob{0};
  std::mutex m;
  std::vector<int> seen;  // the a of every code 1 job, in order
  std::u16string text;
  std::u16string value;

  std::vector<int> Seen() {
    std::lock_guard<std::mutex> g(m);
    return seen;
  }
};

// Probe first, so that it outlives the worker's own destructor.
struct TestWorker : Probe, SPWN {
  int State() {
    lock.On();
    int s = state;
    lock.Off();
    return s;
  }
  bool HasThread() {
    lock.On();
    bool t = thread != 0;
    lock.Off();
    return t;
  }
};

enum {
  Record = 1,         // records a, returns a
  Block = 2,          // waits on its wake until released, cancelled or terminated
  StubbornWait = 3,   // ignores every stop, waiting on a wake of its own
  StubbornSleep = 4,  // ignores every stop, sleeping
  StubbornPoll = 5,   // ignores what IsEnabled says
  SelfTerminate = 6,  // terminates its own worker
  Copy = 7,           // records the text and the first value's text
  StubbornLocked = 8, // holds SharedLock for a while, then ignores every stop
  SlowEnd = 9,        // leaves its thread a last step that takes a while
  LeaveSlowly = 10,   // the same, then terminates its own worker
  ThreadId = 11,      // records the system's id of the thread that runs it
};

std::atomic<int> SlowEnds{0};  // last steps finished

// A thread's own object whose destructor runs among the thread's last steps.
struct SLOW_END {
  bool armed = false;
  ~SLOW_END() {
    if (!armed) return;
    usleep(100000);
    ++SlowEnds;
    static const char said[] = "slow end done\n";
    ssize_t n = write(2, said, sizeof said - 1);
    (void)n;
  }
};
thread_local SLOW_END SlowEnding;

// Threads of this process, as the system lists them.
int TaskCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

LOCK SharedLock;

// Counts routine frames; its destructor also runs when a stopped thread ends.
struct Alive {
  Alive() { ++LiveRoutines; }
  ~Alive() { --LiveRoutines; }
};

int Run(TestWorker& w, const SPWN::RQST& job) {
  switch (job.code) {
    case Record: {
      std::lock_guard<std::mutex> g(w.m);
      w.seen.push_back(job.a);
      return job.a;
    }
    case Block:
      ++w.entered;
      for (;;) {
        if (w.release) return 7;
        int s = w.State();
        if (s < 0) return s;
        w.ownWake.InTime(20);
      }
    case StubbornWait: {
      ++w.entered;
      WAKE never;
      for (;;) never.InTime(10);
    }
    case StubbornSleep:
      ++w.entered;
      for (;;) usleep(2000);
    case StubbornPoll:
      ++w.entered;
      for (;;) w.IsEnabled();
    case SelfTerminate:
      w.Terminate(60000);
      w.stateInJob = w.State();
      return 5;
    case StubbornLocked:
      SharedLock.On();
      ++w.entered;
      for (int i = 0; i < 30; ++i) usleep(10000);
      SharedLock.Off();
      for (;;) usleep(2000);
    case SlowEnd:
      SlowEnding.armed = true;
      return 1;
    case LeaveSlowly:
      SlowEnding.armed = true;
      w.Terminate(60000);
      return 1;
    case ThreadId: {
      std::lock_guard<std::mutex> g(w.m);
      w.seen.push_back(int(syscall(SYS_gettid)));
      return 1;
    }
    case Copy: {
      std::lock_guard<std::mutex> g(w.m);
      w.text.assign(job.text.data, size_t(job.text.count));
      if (TEXT<char16_t>* t = job.first) w.value.assign(t->data, size_t(t->count));
      return 1;
    }
  }
  return -90;
}

void* Routine(void* p) {
  TestWorker& w = *static_cast<TestWorker*>(static_cast<SPWN*>(p));
  Alive guard;
  if (w.OnStart()) {
    for (;;) {
      SPWN::RQST job;
      unsigned id = w.TakeJob(job);
      int result = Run(w, job);
      if (!w.EndJob(id, job, result)) break;
    }
  }
  ++w.leftLoop;
  w.OnExit();
  return nullptr;
}

unsigned Submit(SPWN& w, unsigned code, int a, int* status) {
  return w.Submit(code, nullptr, VRNT(), VRNT(), a, 0, 0, status);
}

int ReadStatus(SPWN& w, const int& status) {
  w.lock.On();
  int s = status;
  w.lock.Off();
  return s;
}

// ---- LOCK ----------------------------------------------------------------

TEST(Lock, IsRecursive) {
  LOCK l;
  EXPECT_TRUE(l.IsMaster());
  ASSERT_EQ(l.On(), 1);
  ASSERT_EQ(l.On(), 1);
  EXPECT_EQ(l.Off(), 1);
  EXPECT_EQ(l.Off(), 1);
  // Nothing held any more: a further unlock fails.
  EXPECT_EQ(l.Off(), 0);
}

TEST(Lock, FollowerSharesTheMastersMutex) {
  LOCK master;
  LOCK follower(master);
  EXPECT_FALSE(follower.IsMaster());
  std::atomic<int> step{0};
  ASSERT_EQ(master.On(), 1);
  std::thread other([&] {
    step = 1;
    follower.On();  // waits for the master's holder
    step = 2;
    follower.Off();
  });
  ASSERT_TRUE(WaitFor([&] { return step == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(step, 1);
  master.Off();
  other.join();
  EXPECT_EQ(step, 2);
}

// Ending a LOCK releases nothing: a follower ended while its thread holds
// the master's mutex leaves it held, and ending one nobody holds leaves it
// free. Another thread's try tells which.
TEST(Lock, EndingALockReleasesNothing) {
  auto heldElsewhere = [](pthread_mutex_t* m) {
    bool busy = false;
    std::thread other([&] {
      busy = pthread_mutex_trylock(m) != 0;
      if (!busy) pthread_mutex_unlock(m);
    });
    other.join();
    return busy;
  };
  LOCK master;
  ASSERT_EQ(master.On(), 1);
  { LOCK follower(master); }
  EXPECT_TRUE(heldElsewhere(master.mutex)) << "the holder's lock was taken from it";
  EXPECT_EQ(master.Off(), 1);
  EXPECT_FALSE(heldElsewhere(master.mutex));
  { LOCK follower(master); }
  EXPECT_FALSE(heldElsewhere(master.mutex));
  EXPECT_EQ(master.On(), 1) << "still usable";
  EXPECT_EQ(master.Off(), 1);
}

TEST(Lock, FreedLockRefuses) {
  LOCK l;
  l.Free();
  EXPECT_EQ(l.On(), 0);
  EXPECT_EQ(l.Off(), 0);
}

// ---- WAKE and CNDT ---------------------------------------------------------

TEST(Wake, KeepsASignalGivenBeforeTheWait) {
  WAKE w;
  w.Signal();
  w.Signal();  // several signals before a wait count as one
  EXPECT_EQ(w.InTime(0), 1);
  EXPECT_EQ(w.InTime(0), 0);
  w.Signal();
  EXPECT_EQ(w.WhenEver(), 1);
  EXPECT_EQ(w.IsPending(), 0);
}

TEST(Wake, ClearForgetsAPendingSignal) {
  WAKE w;
  w.Signal();
  w.Clear();
  EXPECT_EQ(w.InTime(10), 0);
}

TEST(Wake, WakesAWaiterFromAnotherThread) {
  WAKE w;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    w.Signal();
  });
  EXPECT_EQ(w.InTime(60000), 1);
  t.join();
}

TEST(Wake, TimesOutWithoutASignal) {
  WAKE w;
  auto start = Clock::now();
  EXPECT_EQ(w.InTime(30), 0);
  EXPECT_GE(MsSince(start), 29);
  EXPECT_EQ(w.InTime(-5), 0);  // a negative time does not wait
}

// The waiter frees the wake as soon as it sees the signal, while the
// signaller may still be inside Signal: a touch of the freed wake would be
// caught by the address checker. The waiter either sleeps on the word or
// polls it without ever sleeping.
TEST(Wake, AWaiterMayFreeTheWakeAsSoonAsItSeesTheSignal) {
  for (long poll : {-1L, 0L}) {
    for (int round = 0; round < 2000; ++round) {
      auto* w = new WAKE;
      std::thread signaller([w] { w->Signal(); });
      if (poll < 0)
        ASSERT_EQ(w->InTime(60000), 1);
      else
        while (!w->InTime(poll)) {}
      delete w;
      signaller.join();
    }
  }
}

// Signals from several threads, each after a step of work, are never lost:
// the waiter sees every step; two wakes passed back and forth never stall.
TEST(Wake, ManySignalsAreNeverLost) {
  WAKE w;
  std::atomic<int> steps{0};
  constexpr int Threads = 4, Each = 5000;
  std::vector<std::thread> producers;
  for (int t = 0; t < Threads; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < Each; ++i) {
        steps.fetch_add(1);
        w.Signal();
      }
    });
  while (steps.load() < Threads * Each) ASSERT_EQ(w.InTime(60000), 1);
  for (auto& p : producers) p.join();
  EXPECT_EQ(w.word.load() & WAKE::WaiterMask, 0u);  // no waiter left registered

  WAKE ping, pong;
  constexpr int Rounds = 20000;
  std::atomic<int> answered{0};
  std::thread other([&] {
    for (int i = 0; i < Rounds; ++i) {
      if (ping.InTime(60000) != 1) return;
      answered.fetch_add(1);
      pong.Signal();
    }
  });
  for (int i = 0; i < Rounds; ++i) {
    ping.Signal();
    ASSERT_EQ(pong.InTime(60000), 1) << "round " << i;
  }
  other.join();
  EXPECT_EQ(answered.load(), Rounds);
}

// Signals that find one pending leave the wake call to the first: with
// several sleepers and bursts of signals, each burst still wakes a sleeper
// that takes it, and a later signal wakes each sleeper still waiting.
TEST(Wake, SignalsGivenWhilePendingStillWakeASleeper) {
  WAKE w, taken;
  std::atomic<int> takes{0}, left{0};
  std::atomic<bool> stop{false};
  constexpr int Sleepers = 3, Rounds = 3000;
  std::vector<std::thread> sleepers;
  for (int t = 0; t < Sleepers; ++t)
    sleepers.emplace_back([&] {
      while (!stop) {
        if (w.InTime(60000) != 1) break;
        takes.fetch_add(1);
        taken.Signal();
      }
      left.fetch_add(1);
      taken.Signal();
    });
  for (int round = 0; round < Rounds; ++round) {
    int before = takes.load();
    for (int burst = 0; burst < 3; ++burst) w.Signal();
    while (takes.load() == before) ASSERT_EQ(taken.InTime(60000), 1) << "round " << round;
  }
  stop = true;
  while (left.load() < Sleepers) {
    w.Signal();
    ASSERT_EQ(taken.InTime(60000), 1) << left.load() << " sleepers left";
  }
  for (auto& t : sleepers) t.join();
  EXPECT_GE(takes.load(), Rounds);
  EXPECT_EQ(w.word.load() & WAKE::WaiterMask, 0u);
}

TEST(Cndt, WithoutWakesReturnsAtOnce) {
  CNDT c;
  EXPECT_EQ(c.InTime(60000), 1);
}

TEST(Cndt, InTimeWaitsForEveryWake) {
  CNDT c;
  WAKE a, b;
  ASSERT_EQ(c.Endorse(a), 1);
  ASSERT_EQ(c.Endorse(b), 1);
  ASSERT_EQ(c.Endorse(a), 1);  // already endorsed: no second slot
  EXPECT_EQ(c.count, 2);
  std::thread t([&] {
    b.Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a.Signal();
  });
  EXPECT_EQ(c.InTime(60000), 1);
  t.join();
  // Signalled slots are emptied; the count stays.
  EXPECT_EQ(c.slots[0], nullptr);
  EXPECT_EQ(c.slots[1], nullptr);
  EXPECT_EQ(c.count, 2);
}

TEST(Cndt, TimesOutWhenOneWakeStaysSilent) {
  CNDT c;
  WAKE a, b;
  c.Endorse(a);
  c.Endorse(b);
  a.Signal();
  auto start = Clock::now();
  EXPECT_EQ(c.InTime(50), 0);
  EXPECT_GE(MsSince(start), 45);
  EXPECT_EQ(c.slots[0], nullptr);  // a was consumed
  EXPECT_EQ(c.slots[1], &b);       // b still endorsed
}

TEST(Cndt, EndorseForgetsEarlierSignalsAndRefusesWhenFull) {
  CNDT c;
  WAKE w[33];
  w[0].Signal();
  ASSERT_EQ(c.Endorse(w[0]), 1);
  EXPECT_EQ(w[0].IsPending(), 0);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(c.Endorse(w[i]), 1);
  EXPECT_EQ(c.Endorse(w[32]), 0);
  EXPECT_EQ(c.count, 32);
  EXPECT_EQ(c.Endorse(w[5]), 1);  // already in
}

// ---- SPWN ------------------------------------------------------------------

TEST(Spwn, StateTableThroughALifetime) {
  TestWorker w;
  EXPECT_EQ(w.State(), SPWN::Idle);
  ASSERT_EQ(w.Launch(Routine), 1);
  EXPECT_TRUE(pthread_equal(w.launcherId, pthread_self()));
  ASSERT_TRUE(WaitFor([&] { return w.State() == 2; }));

  int status = 0;
  unsigned id = Submit(w, Block, 0, &status);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  EXPECT_EQ(w.State(), 16);
  EXPECT_EQ(ReadStatus(w, status), 2049);
  EXPECT_EQ(w.IsEnabled(), 1);
  EXPECT_EQ(w.Refresh(), 1);
  EXPECT_EQ(w.State(), 17);
  EXPECT_EQ(w.Refresh(), 1);
  EXPECT_EQ(w.State(), 18);
  EXPECT_EQ(w.Cancel(), 1);
  EXPECT_EQ(w.request.code, 0u);
  // The job sees the cancel and ends; the worker is then done.
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) != 2049; }));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(w.State(), SPWN::Done);
  EXPECT_EQ(w.IsEnabled(), 1);

  // Terminating while a job runs: the job sees -2 (its result), then the
  // thread leaves and the worker is idle again.
  Submit(w, Block, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 2; }));
  std::thread stopper([&] { w.Terminate(60000); });
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) != 2049; }));
  EXPECT_EQ(status, -2);
  stopper.join();
  EXPECT_EQ(w.State(), SPWN::Idle);
  EXPECT_FALSE(w.HasThread());
  EXPECT_EQ(w.jobId, 0u);
  EXPECT_EQ(w.IsEnabled(), 0);
  EXPECT_EQ(w.leftLoop, 1);  // left by itself, not stopped
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
}

TEST(Spwn, RefreshAndCancelActOnRunningJobsOnly) {
  TestWorker w;
  // Idle, without a thread.
  w.request.code = 9;
  EXPECT_EQ(w.Refresh(), 0);
  EXPECT_EQ(w.Cancel(), 0);
  EXPECT_EQ(w.request.code, 0u);  // Cancel still clears the code
  EXPECT_EQ(w.State(), 0);
  ASSERT_EQ(w.Launch(Routine), 1);
  ASSERT_TRUE(WaitFor([&] { return w.State() == SPWN::Claimed; }));
  EXPECT_EQ(w.Refresh(), 0);
  EXPECT_EQ(w.Cancel(), 0);
  EXPECT_EQ(w.State(), SPWN::Claimed);
  int status = 0;
  Submit(w, Record, 3, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 3; }));
  EXPECT_EQ(w.State(), SPWN::Done);
  EXPECT_EQ(w.Refresh(), 0);
  EXPECT_EQ(w.Cancel(), 0);
  EXPECT_EQ(w.State(), SPWN::Done);
  w.Terminate(60000);
}

TEST(Spwn, SubmitWithoutAThreadFails) {
  SPWN w;
  int status = 123;
  EXPECT_EQ(w.Submit(1, u"x", VRNT(), VRNT(), 0, 0, 0, &status), 0u);
  EXPECT_EQ(status, 123);
  EXPECT_EQ(w.Launch(nullptr), 0);
  EXPECT_EQ(w.SetPriority(0), 0);
}

TEST(Spwn, JobIdsFollowTheProgramWideCounter) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  unsigned before = SPWN::LastJobUid;
  int s1 = 0, s2 = 0;
  unsigned a = Submit(w, Record, 1, &s1);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, s1) == 1; }));
  unsigned b = Submit(w, Record, 2, &s2);
  EXPECT_EQ(a, before + 1);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(w.jobId, b);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, s2) == 2; }));
  w.Terminate(60000);
}

TEST(Spwn, ARequestSlotIsServedOnce) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  Submit(w, Record, 5, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 5; }));
  // Stray signals of the own wake do not run the request again, nor write
  // through its (possibly stale) status pointer.
  status = 77;
  w.ownWake.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  w.ownWake.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(w.Seen(), std::vector<int>{5});
  EXPECT_EQ(ReadStatus(w, status), 77);
  EXPECT_EQ(w.State(), SPWN::Done);
  // Terminating an idle worker writes nothing through the old status either.
  w.Terminate(60000);
  EXPECT_EQ(status, 77);
  EXPECT_EQ(w.leftLoop, 1);
}

TEST(Spwn, ALaterRequestReplacesOneNotYetTaken) {
  TestWorker w;
  int s1 = 0, s2 = 0;
  w.lock.On();  // the worker cannot take anything while this is held
  ASSERT_EQ(w.Launch(Routine), 1);
  unsigned first = Submit(w, Record, 1, &s1);
  unsigned second = Submit(w, Record, 2, &s2);
  w.lock.Off();
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, s2) == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(w.Seen(), std::vector<int>{2});
  EXPECT_EQ(ReadStatus(w, s1), 2049);
  w.Terminate(60000);
}

TEST(Spwn, ARequestSubmittedDuringAJobRunsAfterIt) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int s1 = 0, s2 = 0;
  Submit(w, Block, 0, &s1);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  Submit(w, Record, 9, &s2);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the job keeps waiting on its wake
  EXPECT_EQ(ReadStatus(w, s2), 2049);
  EXPECT_TRUE(w.Seen().empty());
  w.release = true;
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, s2) == 9; }));
  EXPECT_EQ(ReadStatus(w, s1), 7);
  EXPECT_EQ(w.Seen(), std::vector<int>{9});
  EXPECT_EQ(w.State(), SPWN::Done);
  w.Terminate(60000);
}

TEST(Spwn, RequestCarriesCopiesOfTextAndOwnedValues) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  {
    TEXT<char16_t> text(u"path/name");
    TEXT<char16_t> owned(u"value");
    VRNT first;
    first = owned;  // owned copy
    w.lock.On();    // keep the worker from taking it while the sources die
    w.Submit(Copy, text, first, VRNT(), 0, 0, 0, &status);
    owned.Load(u"changed", -1);
  }
  w.lock.Off();
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 1; }));
  std::lock_guard<std::mutex> g(w.m);
  EXPECT_EQ(w.text, u"path/name");
  EXPECT_EQ(w.value, u"value");
}

// Stopping a worker cancels the request still queued behind the running job
// and returns once that job has ended.
TEST(Spwn, TerminateCancelsAQueuedRequestAndWaitsForTheRunningJob) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int running = 0, queued = 0;
  Submit(w, Block, 0, &running);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  Submit(w, Record, 4, &queued);
  w.Terminate(600000);
  EXPECT_EQ(running, SPWN::Terminating);
  EXPECT_EQ(queued, SPWN::Cancelled);
  EXPECT_TRUE(w.Seen().empty());
  EXPECT_FALSE(w.HasThread());
  EXPECT_EQ(w.leftLoop, 1);
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
}

TEST(Spwn, TerminateWithoutAThreadReturnsAtOnce) {
  SPWN w;
  auto start = Clock::now();
  w.Terminate(600000);
  EXPECT_LT(MsSince(start), 30000);
  EXPECT_EQ(w.state, 0);
}

TEST(Spwn, TerminateReturnsWhenACooperativeThreadLeaves) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  Submit(w, Record, 1, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 1; }));
  auto start = Clock::now();
  w.Terminate(600000);
  EXPECT_LT(MsSince(start), 30000);
  EXPECT_EQ(w.leftLoop, 1);  // left through its own loop, not stopped
  EXPECT_FALSE(w.HasThread());
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
}

// Terminate returns only once the thread has taken its last step and is gone.
TEST(Spwn, TerminateWaitsForTheThreadsLastStep) {
  int before = TaskCount();
  int ends = SlowEnds;
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  Submit(w, SlowEnd, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 1; }));
  w.Terminate(600000);
  EXPECT_EQ(SlowEnds, ends + 1);
  EXPECT_EQ(TaskCount(), before);
}

// The process does not end while a thread that left its worker is still on
// its way out.
TEST(SpwnDeathTest, ExitWaitsForAThreadOnItsWayOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* w = new TestWorker;  // left alive: the exit must not wait on its destructor
        if (w->Launch(Routine) != 1) _exit(3);
        int status = 0;
        Submit(*w, LeaveSlowly, 0, &status);
        while (w->leftLoop == 0) usleep(1000);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "slow end done");
}

TEST(Spwn, TerminateFromTheWorkersOwnJob) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  Submit(w, SelfTerminate, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.leftLoop == 1 && LiveRoutines == 0; }));
  EXPECT_EQ(w.stateInJob, -2);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(w.leftLoop, 1);
  EXPECT_EQ(w.State(), 0);
  EXPECT_FALSE(w.HasThread());
}

class StubbornJob : public ::testing::TestWithParam<std::tuple<int, long, unsigned>> {};

// A job that ignores cancel and terminate is stopped after the grace time;
// the worker is reset and can be launched again. A stopped pooled thread
// ends: the next launch runs on another thread.
TEST_P(StubbornJob, IsStoppedAfterTheGraceTimeAndTheWorkerRelaunches) {
  int code = std::get<0>(GetParam());
  long grace = std::get<1>(GetParam());
  unsigned how = std::get<2>(GetParam());
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine, how), 1);
  int status = 0;
  Submit(w, ThreadId, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 1; }));
  const int stubbornThread = w.Seen().at(0);
  Submit(w, code, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  EXPECT_EQ(w.Cancel(), 1);
  auto start = Clock::now();
  w.Terminate(grace);
  EXPECT_GE(MsSince(start), grace > 0 ? grace - 10 : 0);
  EXPECT_EQ(w.State(), 0);
  EXPECT_FALSE(w.HasThread());
  EXPECT_EQ(w.jobId, 0u);
  EXPECT_EQ(w.externalWake, nullptr);
  // The old thread is gone, and it did not leave through its loop.
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
  EXPECT_EQ(w.leftLoop, 0);
  // The worker's lock is free.
  EXPECT_EQ(w.lock.On(), 1);
  w.lock.Off();

  ASSERT_EQ(w.Launch(Routine, how), 1);
  int again = 0;
  Submit(w, Record, 42, &again);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, again) == 42; }));
  EXPECT_EQ(w.State(), SPWN::Done);
  Submit(w, ThreadId, 0, &again);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, again) == 1; }));
  EXPECT_NE(w.Seen().back(), stubbornThread);
  w.Terminate(60000);
  EXPECT_EQ(w.leftLoop, 1);
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Spwn, StubbornJob,
    ::testing::Combine(::testing::Values(int(StubbornWait), int(StubbornSleep), int(StubbornPoll)),
                       ::testing::Values(200L, 0L), ::testing::Values(unsigned(SPWN::OwnThread), unsigned(SPWN::Reuse))));

// A stopped thread never ends while it holds a LOCK: it leaves only after
// releasing it.
TEST(Spwn, StoppedWorkerLeavesNoLockHeld) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  int status = 0;
  Submit(w, StubbornLocked, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  w.Terminate(50);
  EXPECT_EQ(w.State(), 0);
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
  ASSERT_EQ(pthread_mutex_trylock(SharedLock.mutex), 0);
  pthread_mutex_unlock(SharedLock.mutex);
  EXPECT_EQ(w.leftLoop, 0);
}

TEST(Spwn, DestructorStopsTheThread) {
  auto* w = new TestWorker;
  ASSERT_EQ(w->Launch(Routine), 1);
  int status = 0;
  Submit(*w, Record, 1, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(*w, status) == 1; }));
  delete w;
  EXPECT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
  SPWN plain;  // a worker never launched is destroyed without waiting
}

TEST(Spwn, SetPriorityActsOnAThread) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine), 1);
  EXPECT_EQ(w.SetPriority(0), 1);
  w.Terminate(60000);
  EXPECT_EQ(w.SetPriority(0), 0);
}

// ---- pooled threads ---------------------------------------------------------

// The thread that ran one job of a launch.
int ThreadOfAJob(TestWorker& w, unsigned how) {
  if (w.Launch(Routine, how) != 1) return -1;
  int status = 0;
  Submit(w, ThreadId, 0, &status);
  if (!WaitFor([&] { return ReadStatus(w, status) == 1; })) return -2;
  w.Terminate(600000);
  if (w.HasThread()) return -3;
  return w.Seen().back();
}

// A pooled launch runs on the thread that the last pooled routine to return
// left waiting; an own-thread launch always gets a new thread. Launched
// again or another worker, the same.
TEST(SpwnPool, ALaunchReusesTheThreadAReturnedRoutineLeft) {
  struct CASE {
    unsigned how;
    bool sameThread;
  } cases[] = {{SPWN::Reuse, true}, {SPWN::OwnThread, false}};
  for (const CASE& c : cases) {
    TestWorker first, second;
    int a = ThreadOfAJob(first, c.how);
    ASSERT_GT(a, 0);
    int b = ThreadOfAJob(first, c.how);
    int d = ThreadOfAJob(second, c.how);
    ASSERT_GT(b, 0);
    ASSERT_GT(d, 0);
    EXPECT_EQ(a == b, c.sameThread) << "how " << c.how;
    EXPECT_EQ(b == d, c.sameThread) << "how " << c.how;
    EXPECT_EQ(first.leftLoop, 2);
    EXPECT_EQ(second.leftLoop, 1);
  }
  EXPECT_GE(SpawnPoolIdle(), 1);
}

// Stopping a pooled worker cancels what is queued and waits for what runs;
// its routine returns by itself, so the thread goes back to the pool.
TEST(SpwnPool, StoppingARunningJobWaitsForItAndKeepsTheThread) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine, SPWN::Reuse), 1);
  int tid = 0, running = 0, queued = 0;
  Submit(w, ThreadId, 0, &tid);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, tid) == 1; }));
  Submit(w, Block, 0, &running);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  Submit(w, Record, 4, &queued);
  int tasks = TaskCount();
  w.Terminate(600000);
  EXPECT_EQ(running, SPWN::Terminating);
  EXPECT_EQ(queued, SPWN::Cancelled);
  EXPECT_EQ(w.Seen().size(), 1u) << "the queued job ran";
  EXPECT_FALSE(w.HasThread());
  EXPECT_EQ(w.leftLoop, 1);
  EXPECT_EQ(LiveRoutines, 0) << "Terminate returned before the routine";
  EXPECT_EQ(TaskCount(), tasks) << "the thread ended";
  TestWorker next;
  EXPECT_EQ(ThreadOfAJob(next, SPWN::Reuse), w.Seen().at(0));
}

// Stopping a worker whose job is queued but not yet taken: the job never
// runs, its submitter learns so, and the thread is kept.
TEST(SpwnPool, StoppingAQueuedJobCancelsIt) {
  TestWorker w;
  int status = 0;
  w.lock.On();  // nothing is taken while this is held
  ASSERT_EQ(w.Launch(Routine, SPWN::Reuse), 1);
  Submit(w, Record, 8, &status);
  w.lock.Off();
  w.Terminate(600000);
  // Taken before the stop, it ran (8); else it was cancelled.
  EXPECT_TRUE(status == 8 || status == SPWN::Cancelled) << status;
  EXPECT_EQ(w.Seen().empty(), status == SPWN::Cancelled);
  EXPECT_FALSE(w.HasThread());
  EXPECT_EQ(LiveRoutines, 0);
}

// Many launches, one after another and several at once, run every job and
// leave at most the pool's few threads behind.
TEST(SpwnPool, ManyLaunchesLeaveAFewThreads) {
  int before = TaskCount();
  int idleBefore = SpawnPoolIdle();
  std::vector<int> threads;
  for (int i = 0; i < 200; ++i) {
    TestWorker w;
    int t = ThreadOfAJob(w, SPWN::Reuse);
    ASSERT_GT(t, 0) << "launch " << i;
    threads.push_back(t);
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  EXPECT_LE(int(threads.size()), 1) << "one after another: one thread";
  constexpr int Together = 10;
  for (int round = 0; round < 20; ++round) {
    TestWorker workers[Together];
    int statuses[Together] = {};
    for (int i = 0; i < Together; ++i) {
      ASSERT_EQ(workers[i].Launch(Routine, SPWN::Reuse), 1);
      Submit(workers[i], Record, i + 1, &statuses[i]);
    }
    for (int i = 0; i < Together; ++i) {
      ASSERT_TRUE(WaitFor([&] { return ReadStatus(workers[i], statuses[i]) == i + 1; }));
      workers[i].Terminate(600000);
    }
  }
  EXPECT_LE(SpawnPoolIdle(), 4);
  EXPECT_GE(SpawnPoolIdle(), 1);
  // Threads past the pool's limit end and are joined by a later launch.
  TestWorker last;
  ASSERT_GT(ThreadOfAJob(last, SPWN::Reuse), 0);
  EXPECT_LE(TaskCount(), before + 4 - idleBefore);
  EXPECT_EQ(LiveRoutines, 0);
}

// A pooled routine that never returns by itself is stopped after the grace
// time, while it holds a lock, and its thread ends instead of going back.
TEST(SpwnPool, AStoppedRoutineHoldingALockEndsItsThread) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine, SPWN::Reuse), 1);
  int status = 0;
  Submit(w, ThreadId, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return ReadStatus(w, status) == 1; }));
  int stopped = w.Seen().at(0);
  Submit(w, StubbornLocked, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.entered == 1; }));
  w.Terminate(50);
  ASSERT_TRUE(WaitFor([&] { return LiveRoutines == 0; }));
  ASSERT_EQ(pthread_mutex_trylock(SharedLock.mutex), 0);
  pthread_mutex_unlock(SharedLock.mutex);
  EXPECT_EQ(w.leftLoop, 0);
  TestWorker next;
  int t = ThreadOfAJob(next, SPWN::Reuse);
  ASSERT_GT(t, 0);
  EXPECT_NE(t, stopped);
}

// A pooled job that terminates its own worker returns, and its thread is kept.
TEST(SpwnPool, AJobThatTerminatesItsOwnWorker) {
  TestWorker w;
  ASSERT_EQ(w.Launch(Routine, SPWN::Reuse), 1);
  int status = 0;
  Submit(w, SelfTerminate, 0, &status);
  ASSERT_TRUE(WaitFor([&] { return w.leftLoop == 1 && LiveRoutines == 0 && !w.HasThread(); }));
  EXPECT_EQ(status, 5);
  EXPECT_EQ(w.stateInJob, -2);
  TestWorker next;
  EXPECT_GT(ThreadOfAJob(next, SPWN::Reuse), 0);
}

SPWN::RQST Request(unsigned code, int a, int* status) {
  SPWN::RQST r;
  r.code = code;
  r.a = a;
  r.status = status;
  return r;
}

// A request handed over with the launch runs once, on the launched thread,
// without a submission, while several threads launch workers of their own
// at once; on a worker whose thread runs, the launch hands nothing over.
TEST(SpwnPool, ARequestHandedWithTheLaunchRunsOnceUnderManyLaunchers) {
  for (unsigned how : {unsigned(SPWN::Reuse), unsigned(SPWN::OwnThread)}) {
    constexpr int Launchers = 6, Rounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> launchers;
    for (int l = 0; l < Launchers; ++l)
      launchers.emplace_back([&, l] {
        for (int round = 0; round < Rounds; ++round) {
          TestWorker w;
          int status = 0, again = 0;
          const int a = l * Rounds + round + 1;
          SPWN::RQST first = Request(Record, a, &status);
          if (w.Launch(Routine, how, &first) != SPWN::Handed) ++failures;
          SPWN::RQST second = Request(Record, -a, &again);
          if (w.Launch(Routine, how, &second) != 1) ++failures;
          if (!WaitFor([&] { return ReadStatus(w, status) == a; })) ++failures;
          w.Terminate(600000);
          if (w.Seen() != std::vector<int>{a} || again != 0 || w.leftLoop != 1) ++failures;
        }
      });
    for (auto& t : launchers) t.join();
    EXPECT_EQ(failures, 0) << "how " << how;
  }
  EXPECT_EQ(LiveRoutines, 0);
  EXPECT_LE(SpawnPoolIdle(), 4);
}

// Stopped right after a launch that handed its request over: a request not
// yet taken never runs and its submitter learns so; one taken runs to its
// end (a blocking one is told to stop). Either way the routine has returned
// and the worker has no thread when the stop returns, and it launches again.
TEST(SpwnPool, AStopRightAfterAHandedLaunch) {
  struct CASE {
    unsigned code;
    std::vector<int> outcomes;
  } cases[] = {
      {Record, {SPWN::Cancelled, 3}},
      {Block, {SPWN::Cancelled, SPWN::Terminating}},
  };
  for (const CASE& c : cases)
    for (unsigned how : {unsigned(SPWN::Reuse), unsigned(SPWN::OwnThread)})
      for (int round = 0; round < 20; ++round) {
        TestWorker w;
        int status = 0;
        SPWN::RQST first = Request(c.code, 3, &status);
        ASSERT_EQ(w.Launch(Routine, how, &first), SPWN::Handed);
        w.Terminate(600000);
        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), status), c.outcomes.end())
            << "code " << c.code << ", how " << how << ": " << status;
        EXPECT_EQ(w.Seen().empty(), status != 3) << "code " << c.code << ", how " << how;
        EXPECT_FALSE(w.HasThread());
        EXPECT_EQ(LiveRoutines, 0) << "the stop returned before the routine";
        ASSERT_GT(ThreadOfAJob(w, how), 0) << "launched again";
      }
}

}  // namespace
