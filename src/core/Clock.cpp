// The program clock and the test clock.
#include "core/Clock.h"

#include <pthread.h>
#include <time.h>
#include <atomic>
#include <climits>
#include <cstdio>

#include "core/Spawner.h"

namespace {

long RealMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A timer known to the test clock, by its worker's own wake: busy (queued,
// running its callback) or parked until due.
struct TIMER {
  WAKE* wake;
  long due;
  int parked;
};

enum { TimerSlots = 64 };
// How long AdvanceClock waits for woken timers to settle before it gives up
// on them (a callback that waits for the advancing thread would never settle).
constexpr long SettleGuardMs = 30000;

std::atomic<int> TestOn{0};
std::atomic<long> TestNow{0};
pthread_mutex_t Mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Settled;
pthread_once_t SettledOnce = PTHREAD_ONCE_INIT;
TIMER Timers[TimerSlots];

void MakeSettled() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&Settled, &attr);
  pthread_condattr_destroy(&attr);
}

// Under the mutex.
TIMER* Find(WAKE* wake) {
  for (TIMER& t : Timers)
    if (t.wake == wake) return &t;
  return nullptr;
}

TIMER* FindOrAdd(WAKE* wake) {
  if (TIMER* t = Find(wake)) return t;
  for (TIMER& t : Timers)
    if (!t.wake) {
      t.wake = wake;
      t.due = 0;
      t.parked = 0;
      return &t;
    }
  return nullptr;
}

bool AnyBusy() {
  for (const TIMER& t : Timers)
    if (t.wake && !t.parked) return true;
  return false;
}

// Under the mutex: waits until every known timer is parked; false when the
// guard time ran out first.
bool AwaitSettled() {
  timespec limit;
  clock_gettime(CLOCK_MONOTONIC, &limit);
  limit.tv_sec += SettleGuardMs / 1000;
  while (AnyBusy())
    if (pthread_cond_timedwait(&Settled, &Mutex, &limit) != 0 && AnyBusy()) return false;
  return true;
}

}  // namespace

long ClockMs() { return TestOn.load(std::memory_order_acquire) ? TestNow.load(std::memory_order_acquire) : RealMs(); }

void UseTestClock() {
  pthread_once(&SettledOnce, MakeSettled);
  pthread_mutex_lock(&Mutex);
  if (!TestOn.load()) {
    TestNow.store(RealMs());
    TestOn.store(1, std::memory_order_release);
  }
  pthread_mutex_unlock(&Mutex);
}

int TestClockRuns() { return TestOn.load(std::memory_order_acquire); }

void AdvanceClock(long ms) {
  if (!TestClockRuns()) return;
  pthread_mutex_lock(&Mutex);
  long target = TestNow.load() + (ms > 0 ? ms : 0);
  for (;;) {
    if (!AwaitSettled()) {
      fprintf(stderr, "AdvanceClock: a timer did not settle within %ld ms\n", SettleGuardMs);
      TestNow.store(target);
      break;
    }
    long next = LONG_MAX;
    for (const TIMER& t : Timers)
      if (t.wake && t.parked && t.due < next) next = t.due;
    if (next > target) {
      TestNow.store(target);
      break;
    }
    if (next > TestNow.load()) TestNow.store(next, std::memory_order_release);
    // Marked busy before they are woken, so that the next round waits for them.
    for (TIMER& t : Timers)
      if (t.wake && t.parked && t.due <= next) {
        t.parked = 0;
        t.wake->Rouse();
      }
  }
  pthread_mutex_unlock(&Mutex);
}

void ClockTimerQueued(WAKE* wake) {
  if (!TestClockRuns()) return;
  pthread_mutex_lock(&Mutex);
  if (TIMER* t = FindOrAdd(wake)) t->parked = 0;
  pthread_mutex_unlock(&Mutex);
}

void ClockJobEnded(WAKE* wake) {
  if (!TestClockRuns()) return;
  pthread_mutex_lock(&Mutex);
  if (TIMER* t = Find(wake)) t->wake = nullptr;
  pthread_cond_broadcast(&Settled);
  pthread_mutex_unlock(&Mutex);
}

long ClockPark(WAKE* wake, long ms) {
  pthread_mutex_lock(&Mutex);
  long due = -1;
  if (TIMER* t = FindOrAdd(wake)) {
    // At least a millisecond: a period of 0 would otherwise fall due again
    // and again without the clock moving.
    due = TestNow.load() + (ms > 1 ? ms : 1);
    t->due = due;
    t->parked = 1;
    pthread_cond_broadcast(&Settled);
  }
  pthread_mutex_unlock(&Mutex);
  return due;
}

void ClockUnpark(WAKE* wake) {
  pthread_mutex_lock(&Mutex);
  if (TIMER* t = Find(wake)) t->parked = 0;
  pthread_mutex_unlock(&Mutex);
}
