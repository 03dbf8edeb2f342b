/*
 * Runs a script on a thread of its own and trades messages with the page that created it. Post
 * fills an inbox from which Run takes one message or due timer at a time; SendMail fills an outbox
 * that TakeMail empties. One lock guards the queues, the timers and the state marks, while wake
 * rouses the worker and idle tells waiters that it has settled. Time is either the creator's
 * shared clock or a private one that follows the target given to SetClock. Stop, which the
 * destructor also calls, ends the script and joins the thread.
 */
#include "host/WorkerPages.h"

#include <algorithm>
#include <cstring>

#include "host/Channels.h"
#include "host/HostEntry.h"
#include "core/Unicode.h"

namespace {

// Added to a stopping worker's clock: the running entry is past its deadline
// at the engine's next check.
const long StopJumpMs = 1000L * 1000 * 1000 * 1000;

// Rounds of pending tasks run after each piece of work: promise reactions
// queue more.
const int TaskRounds = 16;

const char16_t EmptyDocument[] = u"<!DOCTYPE html><html><head></head><body></body></html>";

}  // namespace

VOZU_WORKER_PAGE::VOZU_WORKER_PAGE(VOZU_PAGE* creator, std::atomic<int>* mailFlag, const char* address,
                                   const char* origin, const TEXT<char16_t>& source)
    : creator(creator),
      mailFlag(mailFlag),
      sharedClock(creator && creator->ClockIsShared()),
      address(address ? address : ""),
      origin(origin ? origin : ""),
      source(source) {
  const char* from = creator ? creator->LayOrigin() : nullptr;
  if (from && *from &&
      !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(from), int(std::strlen(from)), creatorOrigin))
    creatorOrigin.Clear();
  if (creator) {
    // Clock and target start equal, so a private clock has nothing to catch up on until SetClock
    // raises the target.
    long now = creator->ClockMs();
    clock = now;
    target = now;
    startMs = now;
  }
}

// The thread uses this object's members, so it is joined before they go.
VOZU_WORKER_PAGE::~VOZU_WORKER_PAGE() { Stop(); }

bool VOZU_WORKER_PAGE::Start() {
  if (started) return true;
  auto entry = [](void* self) -> void* {
    static_cast<VOZU_WORKER_PAGE*>(self)->Run();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, entry, this) != 0) {
    // With no thread to set it, ended is set here: Post then refuses mail and WaitIdle returns at
    // once.
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
    return false;
  }
  started = true;
  return true;
}

// The count limit bounds many small messages, the unit limit a few large ones. False means the
// message was not queued.
bool VOZU_WORKER_PAGE::Post(const TEXT<char16_t>& data, unsigned flags) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (ended || stopping.load() || long(inbox.size()) >= VOZU_WORKER_QUEUE_LIMIT ||
        inboxUnits + data.count > VOZU_WORKER_QUEUE_UNITS)
      return false;
    VOZU_WORKER_MAIL mail;
    mail.data = data;
    mail.flags = flags;
    inbox.push_back(std::move(mail));
    inboxUnits += data.count;
  }
  wake.notify_all();
  return true;
}

// Drops mail not yet taken in, but leaves the outbox, so what the worker already sent can still be
// collected.
void VOZU_WORKER_PAGE::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    inbox.clear();
    inboxUnits = 0;
    // A script that runs meets its deadline at the engine's next check.
    if (liveMachine) __atomic_store_n(&liveMachine->deadline, time_t(0), __ATOMIC_RELAXED);
  }
  wake.notify_all();
  // The lock is free during the join because Run needs it to finish. A call from the worker's own
  // thread skips the join, as a thread cannot wait for its own end.
  if (started && !pthread_equal(thread, pthread_self())) {
    pthread_join(thread, nullptr);
    started = false;
  }
  std::lock_guard<std::mutex> hold(lock);
  ended = true;
  idle.notify_all();
}

int VOZU_WORKER_PAGE::TakeMail(std::deque<VOZU_WORKER_MAIL>& out) {
  std::lock_guard<std::mutex> hold(lock);
  int count = int(outbox.size());
  for (VOZU_WORKER_MAIL& mail : outbox) out.push_back(std::move(mail));
  outbox.clear();
  outboxUnits = 0;
  return count;
}

// Only raises the target; Run moves the clock there once the timers due on the way have run. An
// earlier or equal time changes nothing.
void VOZU_WORKER_PAGE::SetClock(long now) {
  if (sharedClock) return;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (now <= target) return;
    target = now;
  }
  wake.notify_all();
}

void VOZU_WORKER_PAGE::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock);
  idle.wait(hold, [this] {
    // The clock test matters right after SetClock: with no timer due, the worker would look idle
    // before its clock had reached the new target.
    return ended || (!busy && (held || (!HasWorkLocked(Horizon()) && (sharedClock || clock.load() >= target))));
  });
}

// A piece of work already running finishes; Run sees the hold before it takes the next one.
void VOZU_WORKER_PAGE::Cancel() {
  std::lock_guard<std::mutex> hold(lock);
  held = true;
}

void VOZU_WORKER_PAGE::Activate() {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!held) return;
    held = false;
  }
  wake.notify_all();
}

bool VOZU_WORKER_PAGE::IsHeld() {
  std::lock_guard<std::mutex> hold(lock);
  return held;
}

bool VOZU_WORKER_PAGE::HasEnded() {
  std::lock_guard<std::mutex> hold(lock);
  return ended;
}

bool VOZU_WORKER_PAGE::SendMail(const TEXT<char16_t>& data, unsigned flags, bool error) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (stopping.load() || long(outbox.size()) >= VOZU_WORKER_QUEUE_LIMIT ||
        outboxUnits + data.count > VOZU_WORKER_QUEUE_UNITS)
      return false;
    VOZU_WORKER_MAIL mail;
    mail.data = data;
    mail.flags = flags;
    mail.error = error;
    outbox.push_back(std::move(mail));
    outboxUnits += data.count;
  }
  // Set after the mail is queued, so a creator that sees the flag finds the message in TakeMail.
  if (mailFlag) mailFlag->store(1);
  if (creator) creator->WakeForWorkers();
  return true;
}

void VOZU_WORKER_PAGE::OnScriptError(const char16_t* text, long length) {
  lastDiagnostic.Load(text ? text : u"", text ? length : 0);
}

// The count also tells Run that a failed script was already reported, so its error is not sent
// twice.
void VOZU_WORKER_PAGE::ReportUncaught(const TEXT<char16_t>& text) {
  uncaught++;
  // A value without a message: the engine's diagnostic tells what failed.
  if (text.count)
    SendMail(text, 0, true);
  else
    SendMail(lastDiagnostic.count ? lastDiagnostic : TEXT<char16_t>(u"Uncaught exception"), 0, true);
  lastDiagnostic.Clear();
}

void VOZU_WORKER_PAGE::AddOrder(unsigned id, long delay) {
  std::lock_guard<std::mutex> hold(lock);
  ORDER order = {id, Now() + (delay > 0 ? delay : 0)};
  // Keeps the list sorted by due time, which lets HasWorkLocked and Run look only at the front.
  // Equal times keep the order they were set in: a new 20 goes after the 20s in 10, 20, 20.
  auto at = std::upper_bound(orders.begin(), orders.end(), order,
                             [](const ORDER& a, const ORDER& b) { return a.due < b.due; });
  orders.insert(at, order);
}

void VOZU_WORKER_PAGE::CancelOrders() {
  std::lock_guard<std::mutex> hold(lock);
  orders.clear();
}


long VOZU_WORKER_PAGE::Now() { return sharedClock && creator ? creator->ClockMs() : clock.load(); }

// Only the engine's clock takes the jump; AddOrder reckons from Now, without it.
long VOZU_WORKER_PAGE::ClockMs() { return Now() + (stopping.load() ? StopJumpMs : 0); }

// The time up to which timers may run. Callers hold the lock, which guards target.
long VOZU_WORKER_PAGE::Horizon() { return sharedClock && creator ? creator->ClockMs() : target; }

bool VOZU_WORKER_PAGE::HasWorkLocked(long now) const {
  return !inbox.empty() || (!orders.empty() && orders.front().due <= now);
}

bool VOZU_WORKER_PAGE::Prepare() {
  if (!PrepareTree(1024, nullptr)) return false;
  parser.Analyze(EmptyDocument, long(sizeof EmptyDocument / sizeof EmptyDocument[0]) - 1, 1);
  parser.Conclude();
  if (!host.Configure(this) || !host.StartReflection(tree.root)) return false;
  // A Stop that came before this found no machine to interrupt, so its deadline is set here; a
  // later one finds liveMachine.
  std::lock_guard<std::mutex> hold(lock);
  liveMachine = host.machine;
  if (stopping.load() && liveMachine) liveMachine->deadline = 0;
  return true;
}

void VOZU_WORKER_PAGE::Run() {
  if (Prepare()) {
    {
      // Held before its script ran: the script waits too.
      std::unique_lock<std::mutex> hold(lock);
      if (held && !stopping.load()) {
        // Not busy while held, so WaitIdle can return although the script has not begun.
        busy = false;
        idle.notify_all();
        wake.wait(hold, [this] { return !held || stopping.load(); });
        busy = true;
      }
    }
    TEXT<char16_t> text(source);
    // A script that does not compile ends without a jump: its diagnostic
    // is the error.
    if (!stopping.load() && !host.Evaluate(text, nullptr, 0) && !uncaught)
      SendMail(lastDiagnostic.count ? lastDiagnostic : TEXT<char16_t>(u"The script failed"), 0, true);
    for (int round = 0; round < TaskRounds && host.tasksPending && !stopping.load(); round++)
      host.DispatchPendingTasks();
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      busy = false;
      long horizon = Horizon();
      // The lock is held from this test until the wait releases it, so a Post, Activate or Stop in
      // between cannot go unnoticed.
      if (!stopping.load() && (held || !HasWorkLocked(horizon))) {
        // Every timer up to the given time ran: the clock reaches it.
        if (!held && !sharedClock && clock.load() < target) clock = target;
        idle.notify_all();
        // On a shared clock the sleep ends when the first timer is due: due 130 at horizon 100
        // waits 30 ms, and never less than 1. A private clock moves only after SetClock, which
        // wakes this wait.
        if (held)
          wake.wait(hold);
        else if (sharedClock && !orders.empty())
          wake.wait_for(hold, std::chrono::milliseconds(std::max(1L, orders.front().due - horizon)));
        else
          wake.wait(hold);
        continue;
      }
      if (stopping.load()) break;
      busy = true;
      if (!inbox.empty()) {
        // One message at a time: a hold keeps the ones after it queued.
        VOZU_WORKER_MAIL mail = std::move(inbox.front());
        inbox.pop_front();
        inboxUnits -= mail.data.count;
        // Released while script runs, since AddOrder and SendMail take the same lock and would
        // block on it.
        hold.unlock();
        host.TakeRemoteMessage(mail.data.data ? mail.data.data : u"", creatorOrigin.data ? creatorOrigin.data : u"",
                               0, nullptr, mail.flags);
      } else {
        // One timer at a time, at its own time: one that sets another counts
        // from there.
        ORDER order = orders.front();
        orders.pop_front();
        // Steps to the timer's own time, not to the target: with target 100, a timer due at 60
        // that sets another 20 ms on gives 80, which still runs before the clock reaches 100.
        if (!sharedClock && order.due > clock.load()) clock = order.due;
        hold.unlock();
        host.ExecuteOrder(order.id, 0);
      }
      // The round limit lets messages and timers have their turn even when reactions keep queueing
      // more.
      for (int round = 0; round < TaskRounds && host.tasksPending && !stopping.load(); round++)
        host.DispatchPendingTasks();
      hold.lock();
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    // Cleared under the lock before the machine is freed, so Stop cannot write a deadline into
    // freed memory.
    liveMachine = nullptr;
    orders.clear();
  }
  // The machine belongs to this thread: it goes here.
  host.Free();
  // Reached also when Prepare fails, so waiters are let go; ended is set here only after the
  // machine is gone.
  std::lock_guard<std::mutex> hold(lock);
  ended = true;
  busy = false;
  idle.notify_all();
}
