// VOZU_WORKER_PAGE: the page of a worker. It has a document of its own (an
// empty page), a script host with a machine of its own, and a thread that
// runs the worker's script, its timers and the messages its creator posts.
// The creator and the worker meet only in the page's mailbox, under its
// lock: the creator posts into the inbox and collects the outbox on its own
// thread; the worker's thread fills the outbox and wakes the creator's page.
// Stop ends the running script at its next check, drops what is queued and
// waits for the thread; the page's destructor stops it. Cancel holds its
// work while the creator's page is not shown; Activate lets it run again.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <pthread.h>

#include "host/ScriptHost.h"
#include "host/TreePage.h"

// What crosses the mailbox: a message's data and flags, or (error set) the
// text of an uncaught error of the worker's scripts.
struct VOZU_WORKER_MAIL {
  TEXT<char16_t> data;
  unsigned flags = 0;
  bool error = false;
};

class VOZU_WORKER_PAGE : public VOZU_TREE_PAGE {
public:
  // The creator's page, the worker script's full address and origin (UTF-8)
  // and its text. The creator's mail flag is raised when mail waits.
  VOZU_WORKER_PAGE(VOZU_PAGE* creator, std::atomic<int>* mailFlag, const char* address, const char* origin,
                   const TEXT<char16_t>& source);
  ~VOZU_WORKER_PAGE() override;
  VOZU_WORKER_PAGE(const VOZU_WORKER_PAGE&) = delete;
  VOZU_WORKER_PAGE& operator=(const VOZU_WORKER_PAGE&) = delete;

  // ---- the creator's side (its page's thread)
  // Starts the thread; false when it cannot run.
  bool Start();
  // Queues a message for the worker's window; false when the worker ended
  // or its queue is full.
  bool Post(const TEXT<char16_t>& data, unsigned flags);
  void Stop();
  // Holds the worker's timers and messages (a script that runs ends its
  // entry first), until Activate lets them run in their order. Messages are
  // still taken while held.
  void Cancel();
  void Activate();
  bool IsHeld();
  // Moves the waiting mail to out; the number moved.
  int TakeMail(std::deque<VOZU_WORKER_MAIL>& out);
  // The time on a creator's clock that is not shared.
  void SetClock(long now);
  // Waits until the worker has nothing to do or has ended.
  void WaitIdle();
  bool HasEnded();

  // ---- the worker's side (its own thread)
  // Queues mail for the creator; false when its queue is full or stopping.
  bool SendMail(const TEXT<char16_t>& data, unsigned flags, bool error);
  // An entry of the worker's scripts ended by an uncaught value.
  void ReportUncaught(const TEXT<char16_t>& text);

  int IsCancelled() override { return stopping.load() ? 1 : 0; }
  VOZU* LayRequestingHost() override { return nullptr; }
  HTML_NODE* LayFrameElement() override { return nullptr; }
  const char* LayOrigin() override { return origin.c_str(); }
  const char* LayAddress() override { return address.c_str(); }
  void AddOrder(unsigned id, long delay) override;
  void CancelOrders() override;
  long ClockMs() override;
  long StartMs() override { return startMs; }
  void OnScriptError(const char16_t* text, long length) override;

  VOZU host;

private:
  struct ORDER {
    unsigned id;
    long due;
  };
  VOZU_PAGE* creator;
  std::atomic<int>* mailFlag;
  bool sharedClock;
  std::string address, origin;
  TEXT<char16_t> source;
  TEXT<char16_t> creatorOrigin;
  long startMs = 0;
  // The engine's last diagnostic, and the uncaught errors mailed so far.
  TEXT<char16_t> lastDiagnostic;
  int uncaught = 0;

  std::mutex lock;
  std::condition_variable wake;  // the worker's thread waits on it
  std::condition_variable idle;  // the creator's WaitIdle waits on it
  std::deque<VOZU_WORKER_MAIL> inbox, outbox;
  long inboxUnits = 0, outboxUnits = 0;
  std::deque<ORDER> orders;  // the worker's timers, by due time
  std::atomic<long> clock{0};  // the worker's time: its timers' as they run
  long target = 0;              // under the lock: the time the creator gave
  bool busy = true;  // until the script ran
  bool held = false;
  bool ended = false;
  std::atomic<bool> stopping{false};
  sxMachine* liveMachine = nullptr;  // under the lock: the machine while it exists
  pthread_t thread = {};
  bool started = false;

  void Run();
  bool Prepare();
  long Now();
  long Horizon();
  bool HasWorkLocked(long now) const;
};
