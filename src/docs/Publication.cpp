#include "docs/Publication.h"

#include <sched.h>

#include <cstring>
#include <mutex>

#include "core/Clock.h"
#include "core/Services.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "widgets/Globals.h"

void (*PublicationHistory)(PBLC*) = nullptr;
void (*PublicationVisited)(const ADDR&, PBLC_HOLDER*) = nullptr;

void MarkVisited(const ADDR& address, PBLC_HOLDER* layer) {
  if (!address.IsValid()) return;
  if (PublicationVisited) {
    PublicationVisited(address, layer);
    return;
  }
  address.MarkVisited();
  if (layer) layer->TellVisited(address);
}

PBLC_HOLDER::~PBLC_HOLDER() { Global.DropExchanges(this); }

int PBLC_HOLDER::PostExchange(unsigned code, const char16_t* text, long length, unsigned value, uint32_t high) {
  unsigned ticket = Global.PutExchange(text ? text : u"", length, value, this);
  if (ticket) PostMessage(code, long(uint64_t(high) << 32 | ticket), 0);
  return ticket ? 1 : 0;
}

namespace {

constexpr uint32_t PublicationTag = Tag4("PBLC");
// Hosting chains are short; the bound only keeps a damaged chain from looping.
constexpr int ChainLimit = 64;

// The bytes a record of this kind carries.
unsigned long RecordBytes(unsigned kind) {
  switch (kind) {
    case EvntMessage: return sizeof(MSSG_EVNT);
    case EvntPress: case EvntRelease: case EvntMove: case EvntEnter: case EvntLeave: return sizeof(CRSR_EVNT);
    case EvntKeyPress: case EvntKeyRelease: return sizeof(KYBD_EVNT);
    case EvntFocusIn: case EvntFocusOut: return sizeof(FCLZ_EVNT);
    default: return sizeof(EVNT);
  }
}
static_assert(sizeof(MSSG_EVNT) <= PBLC::RecordSize && sizeof(CRSR_EVNT) <= PBLC::RecordSize &&
                  sizeof(KYBD_EVNT) <= PBLC::RecordSize && sizeof(FCLZ_EVNT) <= PBLC::RecordSize,
              "every event kind fits a ring record");

int ServePublication(SPWN& worker, SPWN::RQST& job) {
  PBLC* publication = static_cast<PBLC*>(ServiceObject(job.first, PublicationTag));
  return publication ? publication->DispatchDocument(worker) : ServiceMalformed;
}

// The publication that hosts p (its document's requesting page), or null.
PBLC* HostOf(PBLC* p) {
  PAGE* host = p->document ? p->document->page : nullptr;
  return host ? static_cast<PBLC*>(host) : nullptr;
}

uint32_t KeyOf(const PBLC::RCRD& r) {
  uint32_t key;
  memcpy(&key, r.bytes + offsetof(KYBD_EVNT, keyCode), sizeof key);
  return key;
}

bool IsRepeat(const PBLC::RCRD& r) { return r.bytes[offsetof(KYBD_EVNT, repeat)] != 0; }

// Whether a record of the same kind, options and code waits, among the taken
// records after the current one or in the ring.
bool HoldsLike(PBLC::RING& ring, const PBLC::RCRD& r) {
  auto like = [&](const PBLC::RCRD& q) {
    return q.head.kind == r.head.kind && q.head.options == r.head.options && q.head.code == r.head.code;
  };
  for (unsigned i = ring.takenAt; i < ring.takenCount; ++i)
    if (like(ring.taken[i])) return true;
  for (unsigned i = 0; i < PBLC::RingSize; ++i) {
    const PBLC::RCRD* q = ring.Peek(i);
    if (!q) break;
    if (like(*q)) return true;
  }
  return false;
}

// The record after the current one, when there is one.
bool NextQueued(PBLC::RING& ring, PBLC::RCRD& next) {
  if (ring.takenAt < ring.takenCount) {
    next = ring.taken[ring.takenAt];
    return true;
  }
  const PBLC::RCRD* q = ring.Peek(0);
  if (q) next = *q;
  return q != nullptr;
}

}  // namespace

bool PBLC::EntersHistory() const {
  return !(flags & KeptPublication) && !(document->fetchFlags & (FetchNotLaidOut | FetchNoHistory)) &&
         !(document->address.flags & WURI::OpaqueMask) && (depth == 0 || (document->fetchFlags & FetchForDisplay));
}

// A shown page is in the history from then on, whether or not its session
// closes before the program ends (a page kept for Back stays open).
void PBLC::RecordShownVisit() {
  const unsigned fetched = document->fetchFlags;
  if (!(flags & KeptPublication) && !(fetched & FetchNotLaidOut) && (depth == 0 || (fetched & FetchForDisplay)) &&
      HandlerNavigation.recordVisit)
    HandlerNavigation.recordVisit(document->navigator, document, (fetched & FetchForDisplay) ? 0 : 1);
  if (EntersHistory() && PublicationHistory) PublicationHistory(this);
}

PBLC::PBLC(DCMT& shown)
    : FGRT(shown), input(*RING::Lend()), messages(*RING::Lend()), layer(nullptr), view(nullptr), depth(0), flags(0),
      sleeping(0), heldLoop(false), popups{}, popupHolds(0), idleArmed(0), passWait(-1) {
  RegisterService(ServicePublication, ServePublication);
}

PBLC::~PBLC() {
  StopWorker(EraseGraceMs);
  ClockJobEnded(&wake);
  Global.DropExchanges(this);
  // Whoever still holds a ring lets go before the rings go.
  EmptyRings();
  if (consultants.IsValid()) CloseConsultants();
  RING::Keep(&input);
  RING::Keep(&messages);
}

void PBLC::StopWorker(long grace) {
  worker.lock.On();
  bool running = worker.thread != 0;
  worker.lock.Off();
  if (!running) return;
  // The loop ends at its next look at the cancel bit or the worker's state.
  document->SetStateFlags(StateInactive);
  worker.Terminate(grace);
}

// ---- the rings --------------------------------------------------------------------------

int PBLC::RING::Push(const RCRD& r) {
  uint64_t w = write.load(std::memory_order_relaxed);
  uint32_t at;
  for (;;) {
    at = uint32_t(w);
    if (int32_t(free.load(std::memory_order_acquire) - at) <= 0) {
      // Slots before read + RingSize have been taken out (the loop moves read
      // after it has copied them).
      uint32_t limit = read.load(std::memory_order_acquire) + RingSize;
      if (int32_t(limit - at) <= 0) {
        uint64_t now = write.load(std::memory_order_relaxed);
        if (now == w) return Refused;
        w = now;
        continue;
      }
      free.store(limit, std::memory_order_release);
    }
    // Claiming takes the loop's mark down.
    if (write.compare_exchange_weak(w, uint64_t(at + 1), std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  SLOT& slot = slots[at % RingSize];
  slot.record = r;
  slot.turn.store(at + 1, std::memory_order_release);
  return (w & Asleep) ? QueuedToSleeper : Queued;
}

unsigned PBLC::RING::Take(RCRD* out, unsigned most) {
  uint32_t at = read.load(std::memory_order_relaxed);
  unsigned n = 0;
  // A slot's old turn (position - RingSize + 1) never reads as published.
  for (; n < most && slots[at % RingSize].turn.load(std::memory_order_acquire) == at + 1; ++n, ++at)
    out[n] = slots[at % RingSize].record;
  read.store(at, std::memory_order_release);
  return n;
}

const PBLC::RCRD* PBLC::RING::Peek(unsigned i) const {
  if (i >= RingSize) return nullptr;
  uint32_t at = read.load(std::memory_order_relaxed) + i;
  const SLOT& slot = slots[at % RingSize];
  return slot.turn.load(std::memory_order_acquire) == at + 1 ? &slot.record : nullptr;
}

void PBLC::RING::Reset() {
  RCRD dropped[BatchSize];
  while (Take(dropped, BatchSize)) {}
  takenAt = takenCount = 0;
}

namespace {

// Drained rings kept for the next publications, the last kept on top.
std::mutex KeptRingsLock;
PBLC::RING* KeptRings[8];
unsigned KeptRingCount = 0;

}  // namespace

PBLC::RING* PBLC::RING::Lend() {
  {
    std::lock_guard<std::mutex> hold(KeptRingsLock);
    if (KeptRingCount) return KeptRings[--KeptRingCount];
  }
  return new RING;
}

void PBLC::RING::Keep(RING* ring) {
  uint32_t at = ring->read.load(std::memory_order_relaxed);
  // A claim not yet published would land in the next owner's ring.
  if (uint32_t(ring->write.load(std::memory_order_relaxed)) == at && ring->takenAt == ring->takenCount) {
    ring->write.store(at, std::memory_order_relaxed);  // without the loop's mark
    ring->takenAt = ring->takenCount = 0;
    std::lock_guard<std::mutex> hold(KeptRingsLock);
    if (KeptRingCount < sizeof KeptRings / sizeof *KeptRings) {
      KeptRings[KeptRingCount++] = ring;
      return;
    }
  }
  delete ring;
}

void PBLC::EmptyRings() {
  for (RING* ring : {&input, &messages}) {
    ring->lock.On();
    ring->Reset();
    ring->lock.Off();
  }
}

// ---- the producer's side ----------------------------------------------------------

void PBLC::Activate(unsigned) {
  document->ClearStateFlags(StateInactive);
  EmptyRings();
  // After the reset: an entry put before it has lost its record.
  Global.DropExchanges(this);
  if (depth == 0 && layer && layer->TakeLoop(this)) {
    heldLoop = true;
    return;
  }
  // A page's thread goes back to the pool when its session ends, for the
  // next page. A new one is handed the session with its start.
  SPWN::RQST session;
  session.code = ServicePublication;
  session.first = VRNT(this, PublicationTag, 0);
  session.second.SetInt4(0);
  int launched = worker.Launch(DispatchService, SPWN::Reuse, &session);
  if (!launched || launched == SPWN::Handed) return;
  worker.lock.On();
  bool idle = worker.state < SPWN::Running;
  worker.lock.Off();
  if (idle) worker.Submit(session.code, nullptr, session.first, session.second, 0, 0, 0, nullptr);
}

void PBLC::Cancel() {
  // The loop serves no record after this: the entries its records carry go
  // (under the global lock, so a PutExchange either sees the flag or is
  // dropped here).
  document->SetStateFlags(StateInactive);
  Global.DropExchanges(this);
  if (consultants.IsValid()) CloseConsultants();
  worker.Cancel();
  // A loop between passes sees the bit when it wakes.
  wake.Signal();
}

void PBLC::Terminate() {
  Cancel();
  document->SignalCompletion();
  StopWorker(TerminateGraceMs);
}

int PBLC::Build(unsigned buildFlags) { return PostMessage(MsgBuild, Superseded, long(buildFlags), 0); }

int PBLC::PostMessage(unsigned code, uint16_t options, long data1, long data2) {
  union {
    MSSG_EVNT m;
    EVNT e;
  } record;
  MSSG_EVNT& m = record.m;
  memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.aux = options;
  m.code = code;
  m.data1 = data1;
  memcpy(m.words, &data2, sizeof data2);
  return HandleEvent(record.e);
}

unsigned PBLC::PutExchange(const char16_t* text, long length, unsigned value) {
  Global.lock.On();
  unsigned ticket = document->IsInactive() ? 0 : Global.PutExchange(text, length, value, this);
  Global.lock.Off();
  return ticket;
}

int PBLC::HandleEvent(EVNT& event) {
  RCRD r;
  memset(&r, 0, sizeof r);
  memcpy(r.bytes, &event, RecordBytes(event.kind));
  bool toMessages = r.head.kind == EvntMessage && (r.head.options & ToMessageRing);
  RING& ring = toMessages ? messages : input;
  int put = ring.Push(r);
  if (put == RING::Refused) return 0;
  // A top publication's ring says whether its loop sleeps; loops up the
  // hosting chain serve guests.
  if (depth == 0) WakeLoop(put == RING::QueuedToSleeper);
  if (PBLC* host = HostOf(this)) WakeLoops(host, false);
  return 1;
}

void PBLC::AddOrder(unsigned code, long delay) {
  ORDR order = {code, ClockMs() + delay};
  // Before the first later order: equal due times keep their order of arrival.
  orders.cursor = nullptr;
  for (auto* n = orders.first; n; n = n->next)
    if (n->item.due > order.due) {
      orders.cursor = n;
      break;
    }
  orders.InsertItem(&order, -3);
  WakeLoops(this, true);
}

void PBLC::WakeLoop(bool signal) {
  // A timed wait on the test clock must settle before the clock moves on.
  if (TestClockRuns()) {
    worker.lock.On();
    bool running = worker.thread != 0 || heldLoop;
    worker.lock.Off();
    if (running) ClockTimerQueued(&wake);
  }
  if (signal) wake.Signal();
}

// Wakes the loop of every top publication from `from` up the hosting chain;
// unless always, only a loop that sleeps or is about to (a loop that is busy
// finds the record by itself), once per sleep: the first producer to see the
// flag takes it down.
void PBLC::WakeLoops(PBLC* from, bool always) {
  // Pairs with the fence in Sleep: either the loop sees the record or this
  // thread sees the loop's flag.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  PBLC* p = from;
  for (int i = 0; p && i < ChainLimit; ++i, p = HostOf(p))
    if (p->depth == 0)
      p->WakeLoop(always || (p->sleeping.load(std::memory_order_relaxed) && p->sleeping.exchange(0)));
}

// ---- orders ---------------------------------------------------------------------------

uint32_t PBLC::FindPendingOrder(long& wait) {
  auto* first = orders.first;
  if (!first) {
    wait = -1;
    return 0;
  }
  long now = ClockMs();
  if (first->item.due > now) {
    wait = first->item.due - now;
    return 0;
  }
  uint32_t code = first->item.code;
  if (orders.cursor == first) orders.cursor = first->next;
  orders.RemoveNode(first);
  if (!orders.first) {
    wait = -1;
  } else {
    long next = orders.first->item.due - now;
    wait = next > 0 ? next : 0;
  }
  return code;
}

// ---- the loop -------------------------------------------------------------------------

int PBLC::TakeRecord(RING& ring, RCRD& r, bool fromInput) {
  for (;;) {
    if (ring.takenAt == ring.takenCount) {
      if (!ring.HasNext()) return 0;
      ring.lock.On();
      unsigned n = ring.Take(ring.taken, BatchSize);
      ring.lock.Off();
      ring.takenAt = 0;
      ring.takenCount = n;
      if (!n) return 0;
    }
    r = ring.taken[ring.takenAt++];
    bool drop = false;
    if (r.head.kind == EvntMove && fromInput) {
      // Only a move that another move follows at once gives way: the move
      // before a press says where the press lands (over text, a link).
      RCRD next;
      drop = NextQueued(ring, next) && next.head.kind == EvntMove;
    } else if (r.head.kind == EvntMessage && (r.head.options & Superseded)) {
      drop = HoldsLike(ring, r);
    } else if (r.head.kind == EvntKeyPress && fromInput && IsRepeat(r)) {
      RCRD next;
      drop = NextQueued(ring, next) && next.head.kind == r.head.kind && next.head.options == r.head.options &&
             KeyOf(next) == KeyOf(r);
    }
    if (!drop) return 1;
  }
}

int PBLC::Dispatch(RCRD& r) {
  void* e = r.bytes;
  switch (r.head.kind) {
    case EvntPress: return OnButtonPress(*static_cast<CRSR_EVNT*>(e));
    case EvntRelease: return OnButtonRelease(*static_cast<CRSR_EVNT*>(e));
    case EvntMove: return OnCursorMove(*static_cast<CRSR_EVNT*>(e));
    case EvntEnter: return OnCursorEnter(*static_cast<CRSR_EVNT*>(e));
    case EvntLeave: return OnCursorLeave(*static_cast<CRSR_EVNT*>(e));
    case EvntKeyPress: return OnKeyPress(*static_cast<KYBD_EVNT*>(e));
    case EvntKeyRelease: return OnKeyRelease(*static_cast<KYBD_EVNT*>(e));
    case EvntMessage: return OnMessage(*static_cast<MSSG_EVNT*>(e));
    case EvntFocusIn: return OnFocusIn(*static_cast<FCLZ_EVNT*>(e));
    case EvntFocusOut: return OnFocusOut(*static_cast<FCLZ_EVNT*>(e));
    default: return 0;
  }
}

int PBLC::WorkerStopping() {
  worker.lock.On();
  int stopping = worker.thread != 0 && pthread_equal(worker.thread, pthread_self()) && worker.state < 0;
  worker.lock.Off();
  return stopping;
}

bool PBLC::ArmRings() {
  bool queued = false;
  for (RING* ring : {&input, &messages}) {
    bool claimed = ring->Arm();
    // Input waits while it is not enabled.
    if (ring == &input && !(flags & InputEnabled)) continue;
    queued = queued || claimed || ring->takenAt < ring->takenCount;
  }
  return queued;
}

bool PBLC::MessageWaits(unsigned code) {
  RCRD like;
  std::memset(&like, 0, sizeof like);
  like.head.kind = EvntMessage;
  like.head.code = code;
  for (RING* ring : {&input, &messages}) {
    for (uint16_t options : {uint16_t(0), uint16_t(ToMessageRing)}) {
      like.head.options = options;
      if (HoldsLike(*ring, like)) return true;
    }
  }
  return false;
}

bool PBLC::HoldsRecords() {
  bool queued = false;
  for (RING* ring : {&input, &messages}) {
    // Input waits while it is not enabled.
    if (ring == &input && !(flags & InputEnabled)) continue;
    queued = queued || ring->HasNext() || ring->takenAt < ring->takenCount;
  }
  return queued;
}

void PBLC::Sleep(long timeout) {
  if (timeout == 0) {
    wake.Clear();
    return;
  }
  // Producers look at the flag (and the rings' marks) after they queue:
  // either they see it and signal, or the look at the rings finds their record.
  sleeping.store(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!ArmRings())
    Wait(timeout);
  else if (!HoldsRecords())
    sched_yield();  // a producer between its claim and its copy
  sleeping.store(0, std::memory_order_relaxed);
  input.Disarm();
  messages.Disarm();
}

void PBLC::Wait(long timeout) {
  if (!TestClockRuns()) {
    if (timeout < 0)
      wake.WhenEver();
    else
      wake.InTime(timeout);
    return;
  }
  if (timeout < 0) {
    // An endless wait is no timer the test clock should wait for.
    ClockJobEnded(&wake);
    wake.WhenEver();
  } else {
    wake.OnClock(timeout);
  }
}

int PBLC::DispatchEvents(unsigned mode) {
  if (document->IsInactive()) return 0;
  const bool nested = (mode & (SkipMessages | NestedCall)) != 0;
  if (nested) SetFlags(NestedDispatch);
  int activity = 0, checks = 0;
  long wait = -1;
  for (;;) {
    ReleasePopupPorts();
    RCRD r;
    if ((flags & InputEnabled) && TakeRecord(input, r, true)) {
      if (Dispatch(r)) activity = 1;
      if (document->IsInactive()) break;
      continue;
    }
    if (!(mode & SkipMessages) && TakeRecord(messages, r, false)) {
      if (OnMessage(*reinterpret_cast<MSSG_EVNT*>(r.bytes))) activity = 1;
      if (document->IsInactive()) break;
      continue;
    }
    bool budgetOut = false;
    if (!nested && (flags & OrderGate) == InputEnabled) {
      if (checks < OrderBudget) {
        ++checks;
        uint32_t code = FindPendingOrder(wait);
        if (code) {
          MSSG_EVNT order;
          memset(&order, 0, sizeof order);
          order.kind = EvntMessage;
          order.code = MsgOrder;
          order.data1 = long(code);
          if (OnMessage(order)) activity = 1;
          if (document->IsInactive()) break;
          continue;
        }
      } else {
        // Orders still due wait for the next pass, after a look at the rings.
        long now = ClockMs();
        budgetOut = orders.first && orders.first->item.due <= now;
        wait = !orders.first ? -1 : budgetOut ? 0 : orders.first->item.due - now;
      }
    } else {
      wait = -1;
    }
    if (budgetOut) activity = 1;
    if (mode & HostPass) {
      PBLC* host = HostOf(this);
      if (host) host->DispatchEvents(mode & ~GuestPass);
    }
    if (mode & GuestPass) {
      PAGE* page = *this;
      if (page) page->DispatchGuests(mode & ~HostPass);
    }
    if (document->IsInactive()) break;
    if (activity) {
      idleArmed = 1;
    } else if (idleArmed) {
      idleArmed = 0;
      if (OnIdle(0)) activity = 1;
      if (document->IsInactive()) break;
      continue;
    }
    if ((mode & ~OnePass) != ServiceLoop) break;
    long timeout = wait;
    if (activity && (timeout < 0 || timeout > BusySleepMs)) timeout = BusySleepMs;
    if (mode & OnePass) {
      // A holder's thread passes again at once after activity: its idle
      // work is not held back for the records a thread of its own might get.
      passWait = activity ? 0 : timeout;
      break;
    }
    ReleasePopupPorts();
    Sleep(timeout);
    if (WorkerStopping()) break;
    checks = 0;
    activity = 0;
  }
  ReleasePopupPorts();
  ClearFlags(NestedDispatch);
  return 1;
}

// ---- sessions ---------------------------------------------------------------------------

int PBLC::DispatchDocument(SPWN& runner) {
  runner.lock.On();
  if (runner.state > 0) runner.externalWake = &wake;
  runner.lock.Off();
  if (!OpenSession()) {
    ClockJobEnded(&wake);
    return 0;
  }
  while (!document->IsInactive() && !WorkerStopping()) DispatchEvents(ServiceLoop);
  CloseSession();
  ClockJobEnded(&wake);
  return 1;
}

int PBLC::ServeHere(long& wait) {
  wait = -1;
  if (document->IsInactive()) return 0;
  if (!(flags & SessionOpen) && !OpenSession()) {
    ClockJobEnded(&wake);
    return 0;
  }
  passWait = -1;
  DispatchEvents(ServiceLoop | OnePass);
  wait = passWait;
  return document->IsInactive() ? 0 : 1;
}

void PBLC::CloseHere() {
  if (flags & SessionOpen) CloseSession();
  heldLoop = false;
  ClockJobEnded(&wake);
}

int PBLC::OpenSession() {
  if (document->IsInactive()) return 0;
  if (layer && !(document->fetchFlags & FetchNotLaidOut)) {
    view = layer->LayView();
    if (depth == 0) {
      PBLC* shown = layer->LayPublication();
      if (shown && shown != this) {
        if (!(flags & KeptPublication) && !IsNewerSerial(document->serial, shown->document->serial)) return 0;
        shown->Cancel();
      }
      layer->SetDocument(this);
      if (layer->IsHidden()) {
        layer->SetVisible(1);
        layer->PostMessage(MsgRepaint, 0, RepaintAll);
      }
    }
  }
  SetFlags(SessionOpen);
  return 1;
}

void PBLC::CloseSession() {
  if (consultants.IsValid()) CloseConsultants();
  if (EntersHistory() && PublicationHistory) PublicationHistory(this);
  ClearFlags(SessionOpen);
  view = nullptr;
}

// ---- holder forwarding ----------------------------------------------------------------

VIEW* PBLC::LayWidgetView(WDGT* widget) { return layer ? layer->LayWidgetView(widget) : nullptr; }

bool PBLC::OnOwnThread() {
  worker.lock.On();
  bool own = worker.thread == 0 || pthread_equal(worker.thread, pthread_self());
  worker.lock.Off();
  return own;
}

bool PBLC::HasPopupPort(WDGT* widget) {
  popupLock.On();
  bool open = false;
  for (WDGT* w : popups) open = open || (w && w == widget);
  popupLock.Off();
  return open;
}

GRPH* PBLC::LayWidgetPort(WDGT* widget, PAIR& origin, AREA& area, unsigned portFlags) {
  if (!(portFlags & 1)) return layer ? layer->LayWidgetPort(widget, origin, area, portFlags) : nullptr;
  // A timer's worker draws nothing in a pop-up: the lock would stay with it.
  if (!widget || !OnOwnThread()) return nullptr;
  popupLock.On();
  GRPH* port = layer && HasPopupPort(widget) ? layer->LayWidgetPort(widget, origin, area, portFlags) : nullptr;
  if (port) ++popupHolds;
  else popupLock.Off();
  return port;
}

void PBLC::ReleasePopupPorts() {
  if (!popupHolds || !OnOwnThread()) return;
  for (; popupHolds > 0; --popupHolds) popupLock.Off();
}

int PBLC::OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT*, unsigned deployFlags) {
  // The view's thread may be waiting for the lock while this one waits for
  // it to open the pop-up.
  ReleasePopupPorts();
  if ((deployFlags & 2) && !(deployFlags & 1)) LoseWidgetPort(widget);
  const int done = layer ? layer->OnWidgetDeploy(widget, area, bounds, origin, nullptr, deployFlags) : 0;
  if ((deployFlags & 1) && done && widget) {
    popupLock.On();
    // Past the limit the pop-up opens undrawn.
    for (WDGT*& w : popups)
      if (!w || w == widget) {
        w = widget;
        break;
      }
    popupLock.Off();
  }
  return done;
}

void PBLC::LoseWidgetPort(WDGT* widget) {
  popupLock.On();
  for (WDGT*& w : popups)
    if (w == widget) w = nullptr;
  popupLock.Off();
}

void PBLC::SetTitle(const char16_t* text) {
  if (text && text[0])
    title.Load(text);
  else
    title.Clear();
}

// ---- reset ------------------------------------------------------------------------------

void PBLC::Erase() {
  popupLock.On();
  for (WDGT*& w : popups) w = nullptr;
  popupLock.Off();
  layer = nullptr;
  view = nullptr;
  depth = 0;
  flags = 0;
  heldLoop = false;
  StopWorker(EraseGraceMs);
  ClockJobEnded(&wake);
  EmptyRings();
  Global.DropExchanges(this);
  orders.Erase();
  ErasePredecessor();
}
