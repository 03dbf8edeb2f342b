// Worker threads, locks and conditions.
#include "core/Spawner.h"
#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "core/Clock.h"
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <vector>

// What a worker and its current thread share. The worker drops its reference
// when the thread leaves it (OnExit) or when Terminate gives up on the thread;
// the thread drops its own when it ends, whichever way it ends.
struct SPWN_CTRL {
  pthread_mutex_t mutex;     // guards exited and waiting
  std::atomic<int> refs;
  std::atomic<int> stopped;  // the worker gave up on this thread: leave at the next safe point
  int exited;                // the thread has ended (its descriptor may be gone)
  std::atomic<int> leaving;  // the thread has left its worker or been told to
  WAKE* waiting;             // the wake the thread waits on, or null
  SPWN* worker;
  SPWN::ROUTINE routine;
  pthread_t thread;
  int pooled;                // runs on a pooled thread
  int left;                  // the routine called OnExit (the thread's side only)
};

namespace {

thread_local SPWN_CTRL* Current = nullptr;  // the calling thread's bond, on worker threads
thread_local int LockDepth = 0;             // LOCK holds of the calling thread
thread_local int SavedCancelState = PTHREAD_CANCEL_ENABLE;

// The futex calls behind the wakes and the wait for a thread's end: a wait
// while the word holds `seen` (until the monotonic deadline, or without one),
// and a wake of every sleeper on the word. Neither reads the word's memory.
long FutexWait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* deadline) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, seen, deadline, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

pthread_key_t EndKey;
pthread_once_t EndKeyOnce = PTHREAD_ONCE_INIT;

void Release(SPWN_CTRL* c) {
  if (c && c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pthread_mutex_destroy(&c->mutex);
    delete c;
  }
}

// Worker threads are joinable, so that nothing goes on while a thread is
// still on its way out: Terminate waits for its thread's last step, and the
// process does not end before the threads that left their workers are gone
// (an exit check that stops every thread can wait forever on one ending).
// A thread counts as leaving from the moment it leaves its worker (or is
// told to) until its end runs; an ended thread waits here to be joined by
// the next launch, a terminate or the end of the process.
struct REAPER {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  int leaving = 0;  // threads that left their worker and have not ended
  int joining = 0;  // ended threads being joined right now
  // Counts thread ends: a Terminate waiting for one thread sleeps on it
  // alone, not on the mutex and condition the ending thread holds.
  std::atomic<uint32_t> ends{0};
  // Those waiting on ends: an end that finds none makes no wake call.
  std::atomic<int> endWaiters{0};
  std::vector<pthread_t> ended;
  REAPER() {
    pthread_mutex_init(&mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&changed, &attr);
    pthread_condattr_destroy(&attr);
  }
};

// Never destroyed: threads may end after the statics are gone.
REAPER& Reaper() {
  static REAPER* reaper = new REAPER;
  return *reaper;
}

void MarkLeaving(SPWN_CTRL* c) {
  if (!c || c->leaving.exchange(1)) return;
  REAPER& r = Reaper();
  pthread_mutex_lock(&r.mutex);
  ++r.leaving;
  pthread_mutex_unlock(&r.mutex);
}

// Joins every ended thread; each finishes its last step promptly.
void Reap() {
  REAPER& r = Reaper();
  pthread_mutex_lock(&r.mutex);
  std::vector<pthread_t> ended;
  ended.swap(r.ended);
  r.joining += int(ended.size());
  pthread_mutex_unlock(&r.mutex);
  if (ended.empty()) return;
  for (pthread_t t : ended) pthread_join(t, nullptr);
  pthread_mutex_lock(&r.mutex);
  r.joining -= int(ended.size());
  pthread_cond_broadcast(&r.changed);
  pthread_mutex_unlock(&r.mutex);
}

// Waits, within the time given, until the thread of `c` has ended; a
// thread's end moves the reaper's count of ends. Non-zero when it has ended.
int WaitForEnd(SPWN_CTRL* c, long milliseconds) {
  REAPER& r = Reaper();
  timespec until = MonotonicDeadline(milliseconds < 0 ? 0 : milliseconds);
  auto exited = [c] {
    pthread_mutex_lock(&c->mutex);
    int e = c->exited;
    pthread_mutex_unlock(&c->mutex);
    return e;
  };
  // Registered before the count is read: an end either sees this waiter
  // and wakes it, or comes before the read below and is seen there.
  r.endWaiters.fetch_add(1, std::memory_order_seq_cst);
  int ended;
  for (;;) {
    // The count first: an end after the look below changes it, and the
    // sleep then does not begin.
    uint32_t seen = r.ends.load(std::memory_order_seq_cst);
    if ((ended = exited())) break;
    if (FutexWait(&r.ends, seen, &until) == -1 && errno == ETIMEDOUT) {
      ended = exited();
      break;
    }
  }
  r.endWaiters.fetch_sub(1, std::memory_order_relaxed);
  return ended;
}

// Waits as WaitForEnd, then joins what has ended.
void AwaitEnd(SPWN_CTRL* c, long milliseconds) {
  WaitForEnd(c, milliseconds);
  Reap();
}

// At the end of the process: wait (within bounds) for the threads on their
// way out, and join them.
void AwaitLeavingThreads() {
  REAPER& r = Reaper();
  timespec until = MonotonicDeadline(10000);
  pthread_mutex_lock(&r.mutex);
  while ((r.leaving > 0 || r.joining > 0) &&
         pthread_cond_timedwait(&r.changed, &r.mutex, &until) != ETIMEDOUT) {}
  pthread_mutex_unlock(&r.mutex);
  Reap();
}

// The end of a thread's bond with its worker: the thread no longer counts
// as leaving, its end is counted (a Terminate waiting for it wakes) and its
// reference goes. With `ended`, the thread itself ends and waits to be joined.
void EndBond(SPWN_CTRL* c, bool ended) {
  REAPER& r = Reaper();
  pthread_mutex_lock(&r.mutex);
  if (c->leaving.exchange(1)) --r.leaving;
  if (ended) r.ended.push_back(pthread_self());
  pthread_mutex_lock(&c->mutex);
  c->exited = 1;
  pthread_mutex_unlock(&c->mutex);
  pthread_cond_broadcast(&r.changed);
  pthread_mutex_unlock(&r.mutex);
  // The reaper is never destroyed: its count may be touched last.
  r.ends.fetch_add(1, std::memory_order_seq_cst);
  if (r.endWaiters.load(std::memory_order_seq_cst) > 0) FutexWakeAll(&r.ends);
  Release(c);
}

// Runs when a worker thread ends, however it ends.
void OnThreadEnd(void* p) { EndBond(static_cast<SPWN_CTRL*>(p), true); }

// ---- the pool of threads kept for launches with SPWN::Reuse ----

// A pooled thread's own record, in the thread's own storage: it goes with
// the thread however the thread ends.
struct POOLED {
  // Asleep: waiting in the kernel, so the one who assigns must wake it.
  enum : uint32_t { Waiting = 0, Assigned = 1, Quit = 2, Asleep = 3 };
  std::atomic<uint32_t> word{Waiting};  // what the idle thread sleeps on
  SPWN_CTRL* bond = nullptr;            // the launch it runs next
  pthread_t thread;
  POOLED* next = nullptr;               // in the idle list
};

// At most this many threads wait idle; one more that comes back ends.
constexpr int PoolLimit = 4;

struct THREAD_POOL {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  POOLED* idle = nullptr;
  int count = 0;
};

// Never destroyed: pooled threads may still wait after the statics are gone.
THREAD_POOL& Pool() {
  static THREAD_POOL* pool = new THREAD_POOL;
  return *pool;
}

// Takes an idle thread, or null when none waits.
POOLED* TakeIdle() {
  THREAD_POOL& pool = Pool();
  pthread_mutex_lock(&pool.mutex);
  POOLED* p = pool.idle;
  if (p) {
    pool.idle = p->next;
    --pool.count;
  }
  pthread_mutex_unlock(&pool.mutex);
  return p;
}

void Assign(POOLED* p, SPWN_CTRL* c, uint32_t what) {
  p->bond = c;
  if (p->word.exchange(what, std::memory_order_acq_rel) == POOLED::Asleep) FutexWakeAll(&p->word);
}

// An idle thread's wait for its next launch (Assigned) or its end (Quit).
uint32_t AwaitAssignment(POOLED* self) {
  for (;;) {
    // A failed exchange leaves the word in w: still asleep, or assigned.
    uint32_t w = POOLED::Waiting;
    if (self->word.compare_exchange_strong(w, POOLED::Asleep, std::memory_order_acq_rel)) w = POOLED::Asleep;
    if (w != POOLED::Asleep) return w;
    FutexWait(&self->word, POOLED::Asleep, nullptr);
  }
}

// At the end of the process, and in a forked child (where the pooled
// threads do not exist): the idle threads are let go.
void EndIdleThreads(bool join) {
  THREAD_POOL& pool = Pool();
  pthread_mutex_lock(&pool.mutex);
  POOLED* p = pool.idle;
  pool.idle = nullptr;
  pool.count = 0;
  pthread_mutex_unlock(&pool.mutex);
  while (p) {
    POOLED* next = p->next;
    if (join) {
      pthread_t t = p->thread;
      Assign(p, nullptr, POOLED::Quit);
      pthread_join(t, nullptr);
    }
    p = next;
  }
}

void EndIdleThreadsAtExit() {
  EndIdleThreads(true);
  AwaitLeavingThreads();
}

void ForgetIdleThreads() { EndIdleThreads(false); }

void MakeEndKey() {
  pthread_key_create(&EndKey, OnThreadEnd);
  Reaper();
  Pool();
  pthread_atfork(nullptr, nullptr, ForgetIdleThreads);
  atexit(EndIdleThreadsAtExit);
}

bool IsStopped() {
  SPWN_CTRL* c = Current;
  return c && c->stopped.load(std::memory_order_acquire);
}

// Ends the calling thread; only called while it holds no LOCK and no wake mutex.
[[noreturn]] void Leave() {
  MarkLeaving(Current);
  Current = nullptr;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  pthread_exit(nullptr);
}

// A stopped thread leaves when it holds no LOCK; otherwise its waits fail.
int Stopped() {
  if (LockDepth == 0) Leave();
  return 0;
}

timespec Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

void Pause(long milliseconds) {
  timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {}
}

// Puts a thread whose routine returned among the idle ones; false when the
// pool is full.
bool ParkIdle(POOLED* self) {
  THREAD_POOL& pool = Pool();
  self->word.store(POOLED::Waiting, std::memory_order_relaxed);
  self->bond = nullptr;
  pthread_mutex_lock(&pool.mutex);
  bool kept = pool.count < PoolLimit;
  if (kept) {
    self->next = pool.idle;
    pool.idle = self;
    ++pool.count;
  }
  pthread_mutex_unlock(&pool.mutex);
  return kept;
}

// Runs the routine of a launch on the calling thread (a pooled one names its
// record); whether the thread may run another one: its routine returned, it
// was not stopped and the pool kept it. The key's end (OnThreadEnd) stays
// armed until then: a thread that ends in the routine ends its bond there.
bool RunBond(SPWN_CTRL* c, POOLED* self) {
  Current = c;
  pthread_setspecific(EndKey, c);
  c->routine(c->worker);
  // Nothing cancels the thread past its routine.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  if (!c->left && !c->stopped.load(std::memory_order_acquire)) c->worker->OnExit();
  // The look at the stop and the mark of the end are made under the bond's
  // mutex, which Terminate takes before it cancels a thread not yet ended:
  // a thread marked ended here is never cancelled for this bond. It is idle
  // before it counts as ended, so a launch right after the end finds it.
  bool reuse = false;
  if (self) {
    pthread_mutex_lock(&c->mutex);
    reuse = !c->stopped.load(std::memory_order_acquire) && ParkIdle(self);
    if (reuse) c->exited = 1;
    pthread_mutex_unlock(&c->mutex);
  }
  Current = nullptr;
  if (!reuse) {
    MarkLeaving(c);
    return false;
  }
  pthread_setspecific(EndKey, nullptr);
  EndBond(c, false);
  return true;
}

void* Trampoline(void* p) {
  RunBond(static_cast<SPWN_CTRL*>(p), nullptr);
  return nullptr;
}

// The start of a pooled thread. Its frame holds nothing of its own: a thread
// stopped in its routine is unwound through it and ends.
void* PooledStart(void* p) {
  static thread_local POOLED own;
  POOLED* self = &own;
  self->thread = pthread_self();
  self->bond = static_cast<SPWN_CTRL*>(p);
  for (;;) {
    // Stopped, or not kept by a full pool: the thread ends (its bond's end
    // runs then) and waits to be joined.
    if (!RunBond(self->bond, self)) break;
    if (AwaitAssignment(self) == POOLED::Quit) break;
  }
  return nullptr;
}

}  // namespace

timespec MonotonicDeadline(long milliseconds) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += milliseconds / 1000;
  t.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// ---- LOCK -------------------------------------------------------------------

void LOCK::Init() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&storage, &attr);
  pthread_mutexattr_destroy(&attr);
  mutex = &storage;
}

// While a thread holds any LOCK it cannot be cancelled, so a stopped worker
// never ends with a LOCK held.
int LOCK::On() {
  if (LockDepth == 0 && IsStopped()) Leave();
  if (!mutex) return 0;
  int old = PTHREAD_CANCEL_ENABLE;
  if (LockDepth == 0) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  if (pthread_mutex_lock(mutex) != 0) {
    if (LockDepth == 0) pthread_setcancelstate(old, nullptr);
    return 0;
  }
  if (LockDepth++ == 0) {
    SavedCancelState = old;
    if (IsStopped()) {
      pthread_mutex_unlock(mutex);
      LockDepth = 0;
      Leave();
    }
  }
  return 1;
}

int LOCK::Off() {
  if (!mutex || pthread_mutex_unlock(mutex) != 0) return 0;
  if (LockDepth > 0 && --LockDepth == 0) pthread_setcancelstate(SavedCancelState, nullptr);
  return 1;
}

// Unlocks nothing: the thread that ends a LOCK may not hold it, and a
// follower's mutex is its master's, which this thread may hold through
// another LOCK.
void LOCK::Free() {
  if (!mutex) return;
  if (IsMaster()) pthread_mutex_destroy(&storage);
  mutex = nullptr;
}

// ---- WAKE -------------------------------------------------------------------

void WAKE::WakeSleepers(std::atomic<uint32_t>* at) { FutexWakeAll(at); }

int WAKE::TakePending() {
  uint32_t w = word.load(std::memory_order_acquire);
  while (w & Pending)
    if (word.compare_exchange_weak(w, w & ~uint32_t(Pending), std::memory_order_acq_rel,
                                   std::memory_order_acquire))
      return 1;
  return 0;
}

int WAKE::InTime(long milliseconds) { return Wait(milliseconds < 0 ? 0 : milliseconds); }

int WAKE::WhenEver() { return Wait(-1); }

int WAKE::OnClock(long milliseconds) {
  if (!TestClockRuns()) return InTime(milliseconds);
  long due = ClockPark(this, milliseconds);
  if (due < 0) return InTime(milliseconds);
  int got = Wait(-1, due);
  ClockUnpark(this);
  return got;
}

int WAKE::Wait(long milliseconds, long testDue) {
  SPWN_CTRL* self = Current;
  if (self && self->stopped.load(std::memory_order_acquire)) return Stopped();
  // A signal already given needs no registration.
  if (TakePending()) return 1;
  if (self) {
    pthread_mutex_lock(&self->mutex);
    self->waiting = this;
    pthread_mutex_unlock(&self->mutex);
  }
  timespec deadline = {0, 0};
  if (milliseconds >= 0) deadline = MonotonicDeadline(milliseconds);
  word.fetch_add(WaiterUnit, std::memory_order_acq_rel);
  int got = 0;
  for (;;) {
    // What ends the wait besides a signal is looked at after the word is
    // read: a stop or a clock step made later rouses the word, which then
    // no longer holds the value the sleep is for.
    uint32_t w = word.load(std::memory_order_acquire);
    if (self && self->stopped.load(std::memory_order_acquire)) break;
    if (w & Pending) {
      if (word.compare_exchange_weak(w, w & ~uint32_t(Pending), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        got = 1;
        break;
      }
      continue;
    }
    if (testDue >= 0 && ClockMs() >= testDue) break;
    // An absolute wait on the monotonic clock; the futex call is no
    // cancellation point, so a stopped thread is roused, not cancelled here.
    if (FutexWait(&word, w, milliseconds < 0 ? nullptr : &deadline) == -1 && errno == ETIMEDOUT) {
      if (!(self && self->stopped.load(std::memory_order_acquire))) got = TakePending();
      break;
    }
  }
  word.fetch_sub(WaiterUnit, std::memory_order_acq_rel);
  if (self) {
    pthread_mutex_lock(&self->mutex);
    self->waiting = nullptr;
    pthread_mutex_unlock(&self->mutex);
    if (self->stopped.load(std::memory_order_acquire)) return Stopped();
  }
  return got;
}

// ---- CNDT -------------------------------------------------------------------

int CNDT::Endorse(WAKE& wake) {
  if (!lock.On()) return 0;
  wake.Clear();
  int result = 1;
  int found = 0;
  for (int i = 0; i < count; ++i)
    if (slots[i] == &wake) found = 1;
  if (!found) {
    if (count >= Slots)
      result = 0;
    else
      slots[count++] = &wake;
  }
  lock.Off();
  return result;
}

int CNDT::InTime(long milliseconds) {
  timespec start = Now();
  for (int i = 0;; ++i) {
    if (!lock.On()) return 0;
    WAKE* wake = i < count ? slots[i] : nullptr;
    int end = i >= count;
    lock.Off();
    if (end) break;
    if (!wake) continue;
    // Elapsed time: whole seconds x 1000 plus microseconds / 1024.
    timespec now = Now();
    long elapsed = long(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec / 1000 - start.tv_nsec / 1000) / 1024;
    long remain = milliseconds - elapsed;
    if (!wake->InTime(remain < 0 ? 0 : remain)) return 0;
    if (lock.On()) {
      if (slots[i] == wake) slots[i] = nullptr;
      lock.Off();
    }
  }
  return 1;
}

// ---- SPWN -------------------------------------------------------------------

std::atomic<unsigned> SPWN::LastJobUid{0};

SPWN::RQST& SPWN::RQST::operator=(const RQST& o) {
  if (this == &o) return *this;
  code = o.code;
  text = o.text;
  first = o.first;
  second = o.second;
  a = o.a;
  b = o.b;
  c = o.c;
  status = o.status;
  return *this;
}

void SPWN::RQST::Clear() {
  code = 0;
  text.Free();
  first = VRNT();
  second = VRNT();
  a = b = c = 0;
  status = nullptr;
}

SPWN::SPWN()
    : thread(0), workerId(0), launcherId(0), jobId(0), state(Idle), externalWake(nullptr), served(0),
      control(nullptr) {}

SPWN::~SPWN() {
  lock.On();
  int running = thread != 0;
  lock.Off();
  if (running) Terminate(3000);
}

void SPWN::Reset() {
  thread = 0;
  workerId = 0;
  launcherId = 0;
  request.Clear();
  jobId = 0;
  served = 0;
  state = Idle;
  externalWake = nullptr;
  Release(control);
  control = nullptr;
}

int SPWN::Launch(ROUTINE routine, unsigned how, const RQST* first) {
  if (!lock.On()) return 0;
  if (!routine || thread) {
    int has = thread != 0;
    lock.Off();
    return has;
  }
  pthread_once(&EndKeyOnce, MakeEndKey);
  Reap();
  SPWN_CTRL* c = new SPWN_CTRL;
  if (!c) {
    lock.Off();
    return 0;
  }
  pthread_mutex_init(&c->mutex, nullptr);
  c->refs.store(2);  // the worker's and the thread's
  c->stopped.store(0);
  c->exited = 0;
  c->leaving.store(0);
  c->waiting = nullptr;
  c->worker = this;
  c->routine = routine;
  c->thread = 0;
  c->pooled = how == Reuse;
  c->left = 0;
  launcherId = pthread_self();
  // The thread waits for this lock in OnStart, so it sees the handle stored;
  // an idle one is woken once all is stored and the lock let go, so that it
  // does not wake only to wait for the lock.
  pthread_t t;
  POOLED* idle = c->pooled ? TakeIdle() : nullptr;
  if (idle) {
    t = idle->thread;
  } else {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    int rc = pthread_create(&t, &attr, c->pooled ? PooledStart : Trampoline, c);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      pthread_mutex_destroy(&c->mutex);
      delete c;
      lock.Off();
      return 0;
    }
  }
  c->thread = t;
  thread = t;
  control = c;
  // Stored before the lock goes, so that OnStart and TakeJob find it; the
  // wake's pending bit is set while no one waits on it, so it costs no call.
  if (first) {
    Queue(*first);
    ownWake.Signal();
  }
  lock.Off();
  if (idle) Assign(idle, c, POOLED::Assigned);
  return first ? Handed : 1;
}

int SPWN::OnStart() {
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // Deferred cancellation only: a thread is never cut off in the middle of
  // an allocation or while it holds a lock.
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  if (!lock.On()) return 0;
  workerId = pthread_self();
  int go = state != Terminating;
  if (go) state = Claimed;
  lock.Off();
  return go;
}

unsigned SPWN::Submit(unsigned code, const char16_t* text, const VRNT& first, const VRNT& second, int a,
                      int b, int c, int* status) {
  if (!lock.On()) return 0;
  if (!thread) {
    lock.Off();
    return 0;
  }
  request.code = code;
  request.text.Load(text, -1);
  request.first = first;
  request.second = second;
  request.a = a;
  request.b = b;
  request.c = c;
  request.status = status;
  unsigned id = Queue(request);
  lock.Off();
  ownWake.Signal();
  return id;
}

unsigned SPWN::Queue(const RQST& job) {
  if (&job != &request) request = job;
  if (request.status) *request.status = 2049;
  unsigned id = LastJobUid.fetch_add(1, std::memory_order_relaxed) + 1;
  jobId = id;
  return id;
}

int SPWN::Refresh() {
  if (!lock.On()) return 0;
  int did = state >= Running;
  if (did) {
    ++state;
    if (externalWake)
      externalWake->Signal();
    else
      ownWake.Signal();
  }
  lock.Off();
  return did;
}

int SPWN::Cancel() {
  if (!lock.On()) return 0;
  request.code = 0;
  int did = state >= Running;
  if (did) {
    state = Cancelled;
    if (externalWake)
      externalWake->Signal();
    else
      ownWake.Signal();
  }
  lock.Off();
  return did;
}

void SPWN::Terminate(long milliseconds) {
  if (!lock.On()) return;
  if (!thread) {
    lock.Off();
    return;
  }
  request.code = 0;
  // A request not yet taken never runs: its submitter learns so now.
  if (jobId != served && request.status) *request.status = Cancelled;
  request.status = nullptr;
  state = Terminating;
  if (externalWake) externalWake->Signal();
  ownWake.Signal();
  SPWN_CTRL* c = control;
  if (c) c->refs.fetch_add(1, std::memory_order_relaxed);
  lock.Off();
  // On the worker's own thread (or without a bond) the worker leaves by
  // itself; told to, its thread counts as on its way out from now.
  if (!c || Current == c) {
    if (c) MarkLeaving(c);
    Release(c);
    return;
  }
  // A thread that leaves its worker ends right after; a thread ended
  // without leaving it (or one still running at the end of the grace time)
  // is given up on below.
  int ended = WaitForEnd(c, milliseconds);
  lock.On();
  int gone = control != c;
  lock.Off();
  if (gone) {
    if (ended)
      Reap();
    else
      AwaitEnd(c, 5000);
    Release(c);
    return;
  }
  // Grace time over: the thread leaves at its next safe point, and the worker
  // is made fresh so that it can be launched again.
  c->stopped.store(1, std::memory_order_release);
  MarkLeaving(c);
  pthread_mutex_lock(&c->mutex);
  if (!c->exited) pthread_cancel(c->thread);
  if (WAKE* w = c->waiting) w->Rouse();
  pthread_mutex_unlock(&c->mutex);
  lock.On();
  if (control == c) Reset();
  lock.Off();
  // A thread woken from the own wake leaves it at once; wait for that, so
  // that the wake may be reused or destroyed.
  for (int i = 0; i < 1000; ++i) {
    pthread_mutex_lock(&c->mutex);
    int inside = !c->exited && c->waiting == &ownWake;
    pthread_mutex_unlock(&c->mutex);
    if (!inside) break;
    Pause(1);
  }
  ownWake.Clear();
  Release(c);
}

void SPWN::OnExit() {
  SPWN_CTRL* c = Current;
  if (!c || c->worker != this || c->left) return;
  if (!c->stopped.load(std::memory_order_acquire)) {
    lock.On();
    if (control == c) Reset();
    lock.Off();
  }
  c->left = 1;
  // A thread that ends counts as on its way out from here; a pooled one goes
  // back to its pool unless it was stopped, which its start decides.
  if (!c->pooled) MarkLeaving(c);
}

int SpawnPoolIdle() {
  THREAD_POOL& pool = Pool();
  pthread_mutex_lock(&pool.mutex);
  int n = pool.count;
  pthread_mutex_unlock(&pool.mutex);
  return n;
}

int SPWN::IsEnabled() {
  if (!lock.On()) return 0;
  int enabled = state > 0;
  lock.Off();
  return enabled;
}

int SPWN::SetPriority(int priority) {
  if (!lock.On()) return 0;
  int done = 0;
  if (thread && control) {
    pthread_mutex_lock(&control->mutex);
    if (!control->exited) done = pthread_setschedprio(control->thread, priority) == 0;
    pthread_mutex_unlock(&control->mutex);
  }
  lock.Off();
  return done;
}

unsigned SPWN::TakeJob(RQST& job) {
  for (;;) {
    ownWake.WhenEver();
    lock.On();
    if (jobId != served || state == Terminating) break;
    lock.Off();
  }
  unsigned id = served;
  if (jobId != served) {
    job = request;
    served = id = jobId;
  } else {
    job.Clear();  // terminating with nothing new: an empty request
  }
  if (state != Terminating) state = Running;
  externalWake = &ownWake;
  lock.Off();
  return id;
}

int SPWN::EndJob(unsigned noted, const RQST& job, int result) {
  lock.On();
  if (job.status) *job.status = result;
  if (externalWake) {
    externalWake->Clear();
    externalWake = nullptr;
  }
  if (jobId != noted) ownWake.Signal();
  int go = state != Terminating;
  if (go) state = Done;
  lock.Off();
  return go;
}
