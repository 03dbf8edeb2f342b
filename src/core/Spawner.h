// Worker threads and the synchronisation classes: LOCK (recursive mutex,
// possibly standing for another LOCK's mutex), WAKE (a one-word futex with a
// pending flag), CNDT (several wakes within one time budget) and SPWN (a worker thread
// with one request slot).
//
// Stopping a worker is cooperative: a worker that outlives the grace time of
// SPWN::Terminate is marked stopped and leaves at its next safe point (a WAKE
// or CNDT wait, a LOCK::On while it holds no LOCK, or a cancellation point of
// the C library while it holds no LOCK). A thread never ends while it holds a
// LOCK.
//
// A worker launched with SPWN::Reuse runs on a pooled thread: when its
// routine returns, the thread waits for the next such launch instead of
// ending. Only a thread whose routine returned by itself goes back to the
// pool; one that was stopped (left at a safe point, or cancelled) ends, so
// no thread that was unwound by a stop ever runs another routine.
#pragma once
#include <pthread.h>
#include <atomic>
#include <cstdint>
#include "core/Clock.h"
#include "core/Text.h"
#include "core/Variant.h"

// The monotonic clock's time the given milliseconds from now: the deadline
// of a timed wait on a condition set to that clock.
timespec MonotonicDeadline(long milliseconds);

struct LOCK {
  pthread_mutex_t storage;  // own recursive mutex
  pthread_mutex_t* mutex;   // the mutex On and Off act on: own storage or a master's

  LOCK() { Init(); }
  explicit LOCK(LOCK& master) : mutex(master.mutex) {}  // shares the master's mutex
  ~LOCK() { Free(); }
  LOCK(const LOCK&) = delete;
  LOCK& operator=(const LOCK&) = delete;

  void Init();
  int On();
  int Off();
  int IsMaster() const { return mutex == &storage; }
  void Free();
};

// A wake is one word the waiter sleeps on (a futex): no mutex is taken on
// either side. The signaller sets the pending bit and, when the word says a
// waiter is registered, wakes the word's sleepers; after its one atomic step
// it only names the word's address to the kernel, which reads nothing there,
// so a waiter that sees the signal may return and free the wake at once (a
// wake that finds the memory reused wakes a sleeper there for nothing, and
// every sleeper on a word looks at it again).
struct WAKE {
  // The word: the pending bit, the count of registered waiters, and a count
  // of rousings (which change the word so that a waiter about to sleep looks
  // again at what it waits for).
  enum : uint32_t {
    Pending = 1u,
    WaiterUnit = 2u,
    WaiterMask = 0xffeu,
    RouseUnit = 0x1000u,
  };
  std::atomic<uint32_t> word;

  WAKE() { Init(); }
  ~WAKE() { Destroy(); }
  WAKE(const WAKE&) = delete;
  WAKE& operator=(const WAKE&) = delete;

  void Init() { word.store(0, std::memory_order_relaxed); }
  void Destroy() {}

  // Sets pending and wakes a waiter; a signal given before the wait is kept.
  // A signal while one is pending wakes no one: no waiter sleeps on a word
  // that holds the pending bit, and whoever set it woke those asleep then.
  void Signal() {
    // A timer parked on the test clock is busy again from this moment.
    if (TestClockRuns()) ClockUnpark(this);
    uint32_t was = word.fetch_or(Pending, std::memory_order_acq_rel);
    if (!(was & Pending) && (was & WaiterMask)) WakeSleepers(&word);
  }
  // Wakes the waiters without a signal: each looks again at whatever else
  // ends its wait (its worker stopped, the test clock's due time).
  void Rouse() {
    if (word.fetch_add(RouseUnit, std::memory_order_acq_rel) & WaiterMask) WakeSleepers(&word);
  }
  // Forgets a signal that no wait has consumed.
  void Clear() { word.fetch_and(~uint32_t(Pending), std::memory_order_acq_rel); }
  int IsPending() const { return (word.load(std::memory_order_acquire) & Pending) != 0; }
  int InTime(long milliseconds);
  int WhenEver();
  // As InTime, but the time runs on the program clock (Clock.h): under the
  // test clock the wait ends when the test has advanced it by milliseconds.
  int OnClock(long milliseconds);
  // The wait behind them: milliseconds < 0 waits without a limit; testDue >= 0
  // also ends it once the test clock reaches that time.
  int Wait(long milliseconds, long testDue = -1);

private:
  // Takes the pending bit when it is set; 1 when taken.
  int TakePending();
  static void WakeSleepers(std::atomic<uint32_t>* at);
};

struct CNDT {
  enum { Slots = 32 };
  WAKE* slots[Slots];
  int count;
  LOCK lock;

  CNDT() : count(0) {
    for (int i = 0; i < Slots; ++i) slots[i] = nullptr;
  }
  int Endorse(WAKE& wake);
  int InTime(long milliseconds);
};

struct SPWN_CTRL;  // the bond between a worker and its current thread

struct SPWN {
  typedef void* (*ROUTINE)(void*);

  struct RQST {
    unsigned code;
    TEXT<char16_t> text;
    VRNT first;
    VRNT second;
    int a, b, c;
    int* status;

    RQST() : code(0), a(0), b(0), c(0), status(nullptr) {}
    RQST(const RQST& o) : RQST() { *this = o; }
    RQST& operator=(const RQST& o);
    // Empties the text and releases both values.
    void Clear();
  };

  // State values.
  enum {
    Idle = 0,
    Done = 1,
    Claimed = 2,
    Running = 16,
    Cancelled = -1,
    Terminating = -2,
  };

  pthread_t thread;      // 0 while no thread runs
  pthread_t workerId;    // recorded by the thread itself
  pthread_t launcherId;  // the thread that called Launch
  RQST request;
  unsigned jobId;
  int state;
  WAKE* externalWake;
  WAKE ownWake;
  LOCK lock;
  unsigned served;       // job id of the last request a routine took
  SPWN_CTRL* control;

  static std::atomic<unsigned> LastJobUid;

  SPWN();
  ~SPWN();
  SPWN(const SPWN&) = delete;
  SPWN& operator=(const SPWN&) = delete;

  // How Launch finds a thread: a new one that ends with the routine, or a
  // pooled one that waits for the next launch once the routine returns.
  enum : unsigned { OwnThread = 0, Reuse = 1 };
  // With `first`, a thread started here finds that request waiting as if
  // submitted before it ran, so a pooled thread is woken once, with its
  // work, and never sleeps again for the submission. 0 when no thread could
  // be started, Handed when the new thread takes `first`, else 1 (a thread
  // ran already: `first` is not used).
  enum { Handed = 2 };
  int Launch(ROUTINE routine, unsigned how = OwnThread, const RQST* first = nullptr);
  int OnStart();
  unsigned Submit(unsigned code, const char16_t* text, const VRNT& first, const VRNT& second,
                  int a, int b, int c, int* status);
  int Refresh();
  int Cancel();
  void Terminate(long milliseconds);
  // The routine's last call before it returns: the worker lets the thread
  // go (unless it was stopped) and may be launched again at once.
  void OnExit();
  int IsEnabled();
  int SetPriority(int priority);

  // The two halves of a worker routine's loop:
  //   if (w->OnStart()) for (;;) { id = w->TakeJob(job); result = run(job);
  //                                 if (!w->EndJob(id, job, result)) break; }
  //   w->OnExit(); return nullptr;
  // TakeJob waits on the own wake until a request not yet taken arrives (or
  // the worker is terminating), copies it into `job` under the lock, sets the
  // state to 16 unless it is -2 and makes the own wake the external wake; it
  // returns the request's job id (a terminating worker with nothing new gets
  // an empty request with code 0 and no status).
  unsigned TakeJob(RQST& job);
  // EndJob writes the result through the job's status pointer, clears the
  // external wake, wakes the worker again when a newer request arrived, and
  // returns 0 when the worker is terminating (leave the loop), else sets the
  // state to 1 and returns 1.
  int EndJob(unsigned noted, const RQST& job, int result);

private:
  void Reset();
  // Makes `job` the request not yet taken, under the lock; its job id.
  unsigned Queue(const RQST& job);
};

// Pooled threads waiting for a launch with SPWN::Reuse.
int SpawnPoolIdle();
