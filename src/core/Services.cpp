// The service pool and the services of the core library (codes 12 and 22).
#include "core/Services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

#include "core/Unicode.h"

extern char** environ;

SPWN ServiceWorkers[8];

namespace {

SERVICE Routines[ServiceCount];  // by code; null: nobody serves it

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
// stopped); a refresh during a wait skips that call.
int RunTimer(SPWN& worker, SPWN::RQST& job) {
  if (job.first.tag != VRNT::Tick || !job.first.pointer) return ServiceMalformed;
  SERVICE_TICK tick = reinterpret_cast<SERVICE_TICK>(job.first.pointer);
  if (job.b == 0) return 1;
  long period = job.a > 0 ? job.a : 0;
  int count = job.b;
  for (;;) {
    int noted = StateOf(worker);
    if (noted < 0) return 0;
    worker.ownWake.InTime(period);
    worker.lock.On();
    int now = worker.state;
    if (now == noted) {
      // The callback runs with the state settled: a cancel arriving now
      // waits for JoinService, which sees the job still running.
      worker.lock.Off();
      if (!tick(&job.second)) return 0;
      if (count == 1) return 1;
      if (count > 0) --count;
      continue;
    }
    worker.lock.Off();
    if (now < 0) return 0;
  }
}

int RunJob(SPWN& worker, SPWN::RQST& job) {
  switch (job.code) {
    case 12: return RunShellCommand(worker, job);
    case 22: return RunTimer(worker, job);
    default: break;
  }
  SERVICE routine = job.code < ServiceCount ? __atomic_load_n(&Routines[job.code], __ATOMIC_ACQUIRE) : nullptr;
  return routine ? routine(worker, job) : ServiceMalformed;
}

}  // namespace

int RegisterService(unsigned code, SERVICE routine) {
  if (code == 0 || code >= ServiceCount || code == 12 || code == 22) return 0;
  __atomic_store_n(&Routines[code], routine, __ATOMIC_RELEASE);
  return 1;
}

void* ServiceObject(const VRNT& value, unsigned tag) {
  return value.tag == tag && !(value.flags & VRNT::Owned) ? value.pointer : nullptr;
}

unsigned SubmitService(unsigned code, const char16_t* text, const VRNT& first, const VRNT& second,
                       int a, int b, int c, int* status) {
  int from = code == 22 ? 1 : 0;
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
      return w.Submit(code, text, first, second, a, b, c, status);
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
      if (!w.EndJob(id, job, result)) break;
      // A publication's worker ends with the publication.
      if (job.code == 16) break;
    }
  }
  w.OnExit();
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

int JoinService(unsigned code, unsigned jobId, long milliseconds) {
  // The ids of the jobs to wait for; the request slot's code is cleared by
  // the cancel, so the workers are told apart by job id.
  unsigned ids[8];
  for (int i = 0; i < 8; ++i) {
    SPWN& w = ServiceWorkers[i];
    w.lock.On();
    ids[i] = Matches(w, code, jobId) && w.state >= SPWN::Running ? w.jobId : 0;
    if (ids[i]) w.Cancel();
    w.lock.Off();
  }
  for (;;) {
    int running = 0;
    for (int i = 0; i < 8; ++i) {
      if (!ids[i]) continue;
      SPWN& w = ServiceWorkers[i];
      w.lock.On();
      if (w.jobId == ids[i] && (w.state >= SPWN::Running || w.state == SPWN::Cancelled)) running = 1;
      else ids[i] = 0;
      w.lock.Off();
    }
    if (!running) return 1;
    if (milliseconds <= 0) return 0;
    Sleep(10);
    milliseconds -= 10;
  }
}
