// The service pool and the services of the core library (codes 12 and 22).
#include "core/Services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

#include "core/Clock.h"
#include "core/Unicode.h"

extern char** environ;

SPWN ServiceWorkers[8];

namespace {

SERVICE Routines[ServiceCount];  // by code; null: nobody serves it

// Broadcast whenever a pooled job ends, for JoinService.
pthread_mutex_t EndedMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t EndedCondition = PTHREAD_COND_INITIALIZER;

int RunShellCommand(SPWN&, SPWN::RQST& job);
int RunTimer(SPWN& worker, SPWN::RQST& job);

void Sleep(long milliseconds) {
  timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

int StateOf(SPWN& w) {
  w.lock.On();
  int s = w.state;
  w.lock.Off();
  return s;
}

// Whether the worker's current request is the job (code and id; id 0: any).
bool Matches(SPWN& w, unsigned code, unsigned jobId) {
  return w.request.code == code && (jobId == 0 || w.jobId == jobId);
}

// Code 12: the command runs through the shell in a child process; the child
// alone changes to the folder, so the program's own folder never changes.
int RunShellCommand(SPWN&, SPWN::RQST& job) {
  if (job.text.IsEmpty()) return ServiceMalformed;
  // The command and the folder go to the system as bytes: names in them keep
  // their exact bytes.
  TEXT<char> command;
  if (!UNCD::EncodeFileName(job.text.data, job.text.count, command)) return ServiceMalformed;
  TEXT<char> folder;
  TEXT<char16_t>* where = job.first;
  if (where && where->IsValid()) UNCD::EncodeFileName(where->data, where->count, folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A folder that cannot be entered: the command runs in the current one.
  if (folder.IsValid() && access(folder.data, X_OK) == 0)
    posix_spawn_file_actions_addchdir_np(&actions, folder.data);
  char sh[] = "/bin/sh", dashc[] = "-c";
  char* argv[] = {sh, dashc, command.data, nullptr};
  pid_t child = 0;
  int rc = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

// Code 22: calls the callback every a milliseconds, b times (negative: until
// stopped); a refresh during a wait skips that call, and one during the last
// call starts the timer again.
int RunTimer(SPWN& worker, SPWN::RQST& job) {
  if (job.first.tag != VRNT::Tick || !job.first.pointer) return ServiceMalformed;
  SERVICE_TICK tick = reinterpret_cast<SERVICE_TICK>(job.first.pointer);
  if (job.b == 0) return 1;
  long period = job.a > 0 ? job.a : 0;
  int count = job.b;
  for (;;) {
    int noted = StateOf(worker);
    if (noted < 0) return 0;
    worker.ownWake.OnClock(period);
    worker.lock.On();
    int now = worker.state;
    if (now == noted) {
      // The callback runs with the state settled: a cancel arriving from now
      // on finds the job running, and JoinService waits for its end.
      worker.lock.Off();
      const int go = tick(&job.second);
      const bool last = !go || count == 1;
      // A refresh that came during the call is taken in here: the next call
      // comes a whole period later, and after the last call it starts the
      // timer again. Without one the timer ends with its last call, and a
      // refresh from then on finds it ended, so that its caller starts
      // another.
      worker.lock.On();
      now = worker.state;
      if (now == noted && last) worker.state = SPWN::Done;
      else if (now != noted && now >= SPWN::Running) worker.ownWake.Clear();
      worker.lock.Off();
      if (now < 0) return 0;
      if (now == noted && last) return go ? 1 : 0;
      if (last) count = job.b;
      else if (count > 0) --count;
      continue;
    }
    worker.lock.Off();
    if (now < 0) return 0;
  }
}

int RunJob(SPWN& worker, SPWN::RQST& job) {
  switch (job.code) {
    case ServiceShellCommand: return RunShellCommand(worker, job);
    case ServiceTimer: return RunTimer(worker, job);
    default: break;
  }
  SERVICE routine = job.code < ServiceCount ? __atomic_load_n(&Routines[job.code], __ATOMIC_ACQUIRE) : nullptr;
  return routine ? routine(worker, job) : ServiceMalformed;
}

}  // namespace

int RegisterService(unsigned code, SERVICE routine) {
  if (code == 0 || code >= ServiceCount || code == ServiceShellCommand || code == ServiceTimer) return 0;
  __atomic_store_n(&Routines[code], routine, __ATOMIC_RELEASE);
  return 1;
}

void* ServiceObject(const VRNT& value, unsigned tag) {
  return value.tag == tag && !(value.flags & VRNT::Owned) ? value.pointer : nullptr;
}

unsigned SubmitService(unsigned code, const char16_t* text, const VRNT& first, const VRNT& second,
                       int a, int b, int c, int* status) {
  int from = code == ServiceTimer ? 1 : 0;
  for (int scan = 0; scan < 21; ++scan) {
    if (scan) Sleep(150);
    for (int i = from; i < 8; ++i) {
      SPWN& w = ServiceWorkers[i];
      w.lock.On();
      bool taken = w.state == SPWN::Idle || w.state == SPWN::Done;
      if (taken) w.state = SPWN::Claimed;
      w.lock.Off();
      if (!taken) continue;
      if (!w.Launch(DispatchService)) return 0;
      // Known to the test clock before the worker can take it up.
      if (code == ServiceTimer) ClockTimerQueued(&w.ownWake);
      unsigned id = w.Submit(code, text, first, second, a, b, c, status);
      if (!id) ClockJobEnded(&w.ownWake);
      return id;
    }
  }
  return 0;
}

void* DispatchService(void* argument) {
  SPWN& w = *static_cast<SPWN*>(argument);
  if (w.OnStart()) {
    for (;;) {
      SPWN::RQST job;
      unsigned id = w.TakeJob(job);
      int result = job.code ? RunJob(w, job) : ServiceMalformed;
      // The test clock learns of the end before a new job can be submitted.
      w.lock.On();
      int go = w.EndJob(id, job, result);
      ClockJobEnded(&w.ownWake);
      w.lock.Off();
      pthread_mutex_lock(&EndedMutex);
      pthread_cond_broadcast(&EndedCondition);
      pthread_mutex_unlock(&EndedMutex);
      if (!go) break;
      // A publication's worker ends with the publication.
      if (job.code == ServicePublication) break;
    }
  }
  w.OnExit();
  return nullptr;
}

SPWN* LocateService(unsigned jobId) {
  for (SPWN& w : ServiceWorkers) {
    w.lock.On();
    bool hit = w.jobId == jobId;
    w.lock.Off();
    if (hit) return &w;
  }
  return nullptr;
}

int RefreshService(unsigned code, unsigned jobId) {
  for (SPWN& w : ServiceWorkers) {
    w.lock.On();
    bool hit = Matches(w, code, jobId) && jobId != 0;
    w.lock.Off();
    if (hit) return w.Refresh();
  }
  return 0;
}

int CancelService(unsigned code, unsigned jobId) {
  int any = 0;
  for (SPWN& w : ServiceWorkers) {
    w.lock.On();
    if (Matches(w, code, jobId) && w.Cancel()) any = 1;
    w.lock.Off();
  }
  return any;
}

int TerminateService(unsigned code, unsigned jobId) {
  int any = 0;
  for (SPWN& w : ServiceWorkers) {
    w.lock.On();
    bool hit = Matches(w, code, jobId);
    w.lock.Off();
    if (!hit) continue;
    any = 1;
    w.Terminate(3000);
  }
  return any;
}

int ServiceJobStopped() {
  pthread_t self = pthread_self();
  for (SPWN& w : ServiceWorkers) {
    w.lock.On();
    bool mine = w.thread && pthread_equal(w.workerId, self);
    int stopped = mine && w.state < 0;
    w.lock.Off();
    if (mine) return stopped;
  }
  return 0;
}

namespace {

// Under the worker's lock: whether the job is the worker's and may still
// run code (taken, not yet ended).
bool StillRunning(SPWN& w, unsigned jobId) {
  if (w.jobId != jobId || w.served != jobId || !w.thread) return false;
  return w.state >= SPWN::Running || w.state == SPWN::Cancelled || w.state == SPWN::Terminating;
}

}  // namespace

int JoinService(unsigned code, unsigned jobId, long milliseconds) {
  // The ids of the running jobs to wait for. A job still queued is cancelled
  // by clearing its request's code: the worker then takes up an empty request.
  unsigned ids[8];
  pthread_t self = pthread_self();
  for (int i = 0; i < 8; ++i) {
    SPWN& w = ServiceWorkers[i];
    ids[i] = 0;
    w.lock.On();
    bool match = jobId ? w.jobId == jobId && (w.request.code == code || w.request.code == 0)
                       : w.request.code == code && w.jobId != 0;
    if (match) {
      unsigned id = w.jobId;
      w.Cancel();
      // From the job's own thread the wait would never end.
      if (StillRunning(w, id) && !pthread_equal(w.workerId, self)) ids[i] = id;
    }
    w.lock.Off();
  }
  timespec limit;
  clock_gettime(CLOCK_MONOTONIC, &limit);
  long endMs = long(limit.tv_sec) * 1000 + limit.tv_nsec / 1000000 + (milliseconds > 0 ? milliseconds : 0);
  pthread_mutex_lock(&EndedMutex);
  for (;;) {
    int running = 0;
    for (int i = 0; i < 8; ++i) {
      if (!ids[i]) continue;
      SPWN& w = ServiceWorkers[i];
      w.lock.On();
      if (StillRunning(w, ids[i])) running = 1;
      else ids[i] = 0;
      w.lock.Off();
    }
    if (!running) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long nowMs = long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (milliseconds >= 0 && nowMs >= endMs) {
      pthread_mutex_unlock(&EndedMutex);
      return 0;
    }
    // A slice, in case a worker ends without passing through DispatchService
    // (a terminated thread).
    long wait = milliseconds >= 0 && endMs - nowMs < 50 ? endMs - nowMs : 50;
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += wait * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    pthread_cond_timedwait(&EndedCondition, &EndedMutex, &until);
  }
  pthread_mutex_unlock(&EndedMutex);
  return 1;
}
