// Workers of a page: each is a page of its own (VOZU_WORKER_PAGE) for a
// script of the page's origin, with its own machine and thread. The host
// keeps their records, posts to them, collects what they send at its
// dispatch of pending tasks, and ends and waits for them when it goes.
#include <cstring>

#include "core/Unicode.h"
#include "core/Uri.h"
#include "host/Channels.h"
#include "host/HostEntry.h"
#include "host/ServiceKit.h"
#include "host/WorkerPages.h"
#include "html/HtmlRegistry.h"

using namespace vozu;

namespace {

// WorkerClass tags the objects made here, and WorkspaceOf checks it before it casts. RecordLimit
// also counts records whose worker has ended, since TerminateWorkspace leaves them in the list.
enum : int { WorkerClass = 84, RecordLimit = 256, ListenerLimit = 64 };

// Null and empty text give an empty result, and so does a failed conversion: whatever was decoded
// up to the failure is dropped.
void Decode(const char* text, TEXT<char16_t>& out) {
  out.Clear();
  if (text && *text && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(text), int(strlen(text)), out))
    out.Clear();
}

}  // namespace

// Null when this host's page is not a worker's, so the result also tells on which side of the
// mailbox a script runs.
VOZU_WORKER_PAGE* VOZU::LayWorkerPage() { return dynamic_cast<VOZU_WORKER_PAGE*>(page); }

void VOZU::ListWorkerScripts(LIST<DCMT*>& out) {
  std::lock_guard<std::mutex> hold(workspaceLock);
  // A record's script goes (under the lock) before its worker ends.
  for (auto it = workspaces.Top(); it; ++it)
    if ((*it)->script) out.AppendItem(&(*it)->script);
}

// The record hangs in the slot behind the object's first one. Null comes back for foreign objects
// and also for a worker object whose record was freed, because the freeing code clears that
// pointer.
VOZU_WRKR* VOZU::WorkspaceOf(sxSlot* object) {
  sxSlot* data = object && (object->flag & SX_CUSTOM_FLAG) ? object->next : nullptr;
  return data && data->kind == WorkerClass ? static_cast<VOZU_WRKR*>(data->value.custom.data) : nullptr;
}

// Messages name their sender by serial and not by pointer, so a worker that ended in the meantime
// gives null here instead of a stale record. Serial 0 means no worker.
VOZU_WRKR* VOZU::FindWorkspace(uint64_t serial) {
  if (!serial) return nullptr;
  for (auto it = workspaces.Top(); it; ++it)
    if ((*it)->serial == serial && (*it)->page && (*it)->state >= VOZU_WORKER_LIVE) return *it;
  return nullptr;
}

sxSlot* VOZU::MakeWorkspace(uint32_t kind, const char16_t* address, sxSlot* options) {
  (void)options;
  if (!address || !page || !machine || !ready) return nullptr;
  int live = 0;
  for (auto it = workspaces.Top(); it; ++it)
    if ((*it)->page) live++;
  // Two separate limits: live counts the records that still have a page, the second test counts
  // ended ones too.
  if (live >= VOZU_WORKER_LIMIT || workspaces.LayItemCount() >= RecordLimit) return nullptr;
  long length = VozuLength(address);
  TEXT<char> utf8;
  if (length <= 0 || length > VOZU_TEXT_LIMIT || !UNCD::EncodeUtf8(address, int(length), utf8) || !utf8.count)
    return nullptr;
  WURI parsed;
  if (!parsed.Configure(utf8.data, page->LayAddress(), 0) || !parsed.IsValid()) return nullptr;
  // Same origin, byte for byte.
  TEXT<char> origin;
  parsed.LayOrigin(origin);
  const char* own = page->LayOrigin();
  // An address that yields no origin is refused whatever the page's own origin is.
  if (!own || !origin.count || long(strlen(own)) != origin.count || memcmp(own, origin.data, size_t(origin.count)))
    return nullptr;
  const char* full = parsed.entry.LayData();
  if (!full) return nullptr;
  TEXT<char16_t> source;
  DCMT* script = nullptr;
  if (!page->FetchWorkerText(full, source, script)) {
    // The worker runs without a script, as one whose script failed.
    TEXT<char16_t> line, wide;
    Decode(full, wide);
    line.Append(u"The worker's script could not be read: ").Append(wide);
    WriteConsole(page, line.data, line.count);
    source.Clear();
  }
  VOZU_WRKR* record = new (std::nothrow) VOZU_WRKR;
  if (!record) return nullptr;
  record->serial = NextSerial();
  record->script = script;
  sxSlot* object = nullptr;
  Enter(0, false, 0, [&]() -> int {
    object = fxMakeCustomObject(machine, WorkerClass, uint16_t(kind ? 1 : 0), rootNode, record, nullptr);
    // The extra hold keeps the object alive while the worker exists, even when no script refers to
    // it; FreeWorkspace gives it back.
    if (object) fxRetainObject(machine, object);
    return 1;
  });
  if (!object) {
    delete record;
    return nullptr;
  }
  record->worker = object;
  // The worker's thread raises workerMail directly, so this host must outlive the page. Stop waits
  // for that thread before the page is deleted.
  record->page = new (std::nothrow) VOZU_WORKER_PAGE(page, &workerMail, full, origin.data, source);
  if (!record->page || !record->page->Start()) {
    // The object stays (scripts may hold it) and refers to no record.
    object->next->value.custom.data = nullptr;
    fxReleaseObject(machine, object);
    delete record->page;
    delete record;
    return nullptr;
  }
  {
    // Listed only once the thread has started, so the failure paths above have nothing to take
    // off. The lock is for ListWorkerScripts; the other walks in this file take none and rely on
    // the list changing on their own thread.
    std::lock_guard<std::mutex> hold(workspaceLock);
    workspaces.AppendItem(&record);
  }
  return object;
}

bool VOZU::SendWorkerMessage(VOZU_WRKR* record, const TEXT<char16_t>& data, unsigned flags) {
  if (!record || !record->page || record->state < VOZU_WORKER_LIVE) return false;
  return record->page->Post(data, flags);
}

// Ends the thread and frees the page, but keeps the record and its script object. A second call
// finds no page and only sets the state again.
void VOZU::TerminateWorkspace(VOZU_WRKR* record) {
  if (!record) return;
  {
    std::lock_guard<std::mutex> hold(workspaceLock);
    record->script = nullptr;
  }
  if (VOZU_WORKER_PAGE* worker = record->page) {
    // Cleared before Stop, so that a lookup made while the thread winds down already finds no
    // worker.
    record->page = nullptr;
    worker->Stop();
    // Its messages not yet delivered go with it.
    for (auto it = remoteMessages.Top(); it;) {
      // The step to the next item comes first because RemoveItem takes the current one out of the
      // list.
      auto next = it;
      ++next;
      if ((it->flags & VOZU_MESSAGE_FROM_WORKER) && it->sender == record->serial) {
        if (it->reference && machine) fxReleaseObject(machine, it->reference);
        remoteMessages.RemoveItem(it);
      }
      it = next;
    }
    delete worker;
  }
  record->state = VOZU_WORKER_TERMINATED;
}

// The worker ends first, then its listeners go. The object loses its link to the record before it
// is released, since scripts may hold it longer than the record lives.
void VOZU::FreeWorkspace(VOZU_WRKR* record) {
  TerminateWorkspace(record);
  for (auto l = record->listeners.Top(); l; ++l) FreeListener(*l);
  record->listeners.Erase();
  if (record->worker) {
    if (sxSlot* data = record->worker->next) data->value.custom.data = nullptr;
    if (machine) fxReleaseObject(machine, record->worker);
  }
  delete record;
}

void VOZU::EndWorkspaces() {
  // Off the list first: nothing a stopping worker does can reach it.
  LIST<VOZU_WRKR*> ending;
  {
    std::lock_guard<std::mutex> hold(workspaceLock);
    for (auto it = workspaces.Top(); it; ++it) ending.AppendItem(&*it);
    workspaces.Erase();
  }
  for (auto it = ending.Top(); it; ++it) FreeWorkspace(*it);
  ending.Erase();
  // Reset after the last worker has stopped, as any of them could raise it until then.
  workerMail = 0;
}

int VOZU::CollectWorkerMail() {
  // The flag is cleared before the mailboxes are read. Mail that arrives during the walk raises it
  // again and is found by the next call; clearing it afterwards could leave that mail lying. The
  // worst case is a pass that finds nothing.
  if (!workerMail.exchange(0)) return 0;
  int taken = 0;
  for (auto it = workspaces.Top(); it; ++it) {
    VOZU_WRKR* record = *it;
    if (!record->page || record->state < VOZU_WORKER_LIVE) continue;
    std::deque<VOZU_WORKER_MAIL> mail;
    record->page->TakeMail(mail);
    TEXT<char16_t> origin;
    Decode(record->page->LayOrigin(), origin);
    for (VOZU_WORKER_MAIL& item : mail) {
      taken++;
      // Of a worker's own flags only the JSON bit passes; an error carries the error flag alone.
      unsigned flags = item.error ? VOZU_MESSAGE_ERROR : item.flags & VOZU_MESSAGE_JSON;
      QueueRemoteMessage(item.data, origin, record->serial, nullptr, flags | VOZU_MESSAGE_FROM_WORKER);
    }
  }
  return taken;
}

// Blocks the caller until each live worker is idle or has ended. The time is read once, so all of
// them run their timers up to the same moment.
bool VOZU::SettleWorkers() {
  long now = page ? page->ClockMs() : 0;
  for (auto it = workspaces.Top(); it; ++it) {
    VOZU_WRKR* record = *it;
    if (!record->page || record->state < VOZU_WORKER_LIVE) continue;
    record->page->SetClock(now);
    record->page->WaitIdle();
  }
  return CollectWorkerMail() > 0;
}

// Holds workers whose state is exactly VOZU_WORKER_LIVE, where the other walks accept higher
// states too. Resume uses the same test and has to stay in step with it.
void VOZU::Suspend() {
  for (auto it = workspaces.Top(); it; ++it)
    if ((*it)->page && (*it)->state == VOZU_WORKER_LIVE) (*it)->page->Cancel();
}

void VOZU::Resume() {
  for (auto it = workspaces.Top(); it; ++it)
    if ((*it)->page && (*it)->state == VOZU_WORKER_LIVE) (*it)->page->Activate();
}
