// PBLC: a content handler shown in a page layer that runs on a worker of its
// own (the base of pages and PDF books). Other threads hand it input events
// and messages through two fixed rings of 40-byte records and wake its loop;
// the loop serves the rings, fires timed orders, lets hosted frame pages run,
// calls OnIdle after bursts of activity and otherwise sleeps. A holder may
// run the loop on its own thread instead (TakeLoop, ServeHere).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "docs/ContentHandlers.h"
#include "widgets/ViewClient.h"

class GRPH;
class VIEW;
class WDGT;
class PBLC;
class HLYR;

// The page layer that shows a publication, as the publication sees it; the
// workspace's page layer implements it.
class PBLC_HOLDER {
public:
  virtual PBLC* LayPublication() = 0;          // the publication the layer shows, or null
  virtual VIEW* LayView() = 0;                 // the cached view, else the panel's (then cached)
  virtual int IsHidden() = 0;
  virtual void SetDocument(PBLC* publication) = 0;
  virtual void SetVisible(int on) = 0;
  virtual void PostMessage(unsigned code, long data1, long data2) = 0;
  // Posts a message that carries a text through the global exchange (data1:
  // high << 32 | the entry's ticket). The entry names its receiver, whose end
  // drops it; here the holder, whose end drops what it did not take. 0 when
  // nothing was put.
  virtual int PostExchange(unsigned code, const char16_t* text, long length, unsigned value, uint32_t high = 0);
  virtual VIEW* LayWidgetView(WDGT* widget) = 0;
  // Without flag 1 the layer's context; with flag 1 the port of the
  // widget's pop-up, in the view's window; null when there is none.
  virtual GRPH* LayWidgetPort(WDGT* widget, PAIR& origin, AREA& area, unsigned flags) = 0;
  virtual int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other,
                             unsigned flags) = 0;
  // The layer's pixmap and the lock its painter takes while it reads it;
  // null when the layer keeps none.
  virtual PXMP* LayPixmap() { return nullptr; }
  virtual LOCK* LayPixmapLock() { return nullptr; }
  // Null: the document's own title or address.
  virtual void SetCaption(const char16_t*) {}
  virtual int LayNumber() { return 0; }
  // The layer's side the page composer paints into; null when it keeps no
  // raster.
  virtual HLYR* LayPainting() { return nullptr; }
  // On the page's thread, when the top page it shows has become complete
  // (its load handlers run, then what they changed painted): a wait for that
  // ends here, not at its next look. painted: the page had nothing left to
  // lay out or paint.
  virtual void OnPageComplete(bool painted) { (void)painted; }
  // The page's area in the layer's raster, read under the layer's lock
  // (which then forgets that it changed); 0 when the layer has none yet.
  virtual int TakePageArea(AREA& area) {
    area = AREA();
    return 0;
  }
  // A point of the window that shows the layer (content pixels) turned into
  // page pixels; 0 when it does not lie over the page's content.
  virtual int MapWindowPoint(PAIR& point) {
    (void)point;
    return 0;
  }
  // Registers the shown document with the web panel's acquired documents
  // (positive), releases it (0) or, negative, registers it while its
  // handler is active; the panel's answer, or mode outside a web panel.
  virtual int RegisterDocument(int mode) { return mode; }
  // Where a plug-in's window goes when the layer's panel has an editor with
  // a view: the rectangle in that view's window, the window's native handle
  // and whether the plug-in shows (the layer focused, the area wholly
  // viewable); 0 when the page's own area stands.
  virtual int LayPluginPlace(AREA area, PAIR offset, AREA& rectangle, uint64_t& window, int& shown) {
    (void)area;
    (void)offset;
    (void)rectangle;
    (void)window;
    (void)shown;
    return 0;
  }
  // Makes a picture file the ground pattern of the layer's panel; 1 when set.
  virtual int SetPanelPattern(const char16_t* path) {
    (void)path;
    return 0;
  }
  // Shows a text in the layer's help tip near a page point after the tip's
  // delay; null cancels a tip scheduled or shown for the page. 1 when scheduled.
  virtual int Advertise(const char16_t* text, PAIR point) {
    (void)text;
    (void)point;
    return 0;
  }
  // The layer's area (which 0) or its panel's (which 1) in the panel's
  // coordinates; 0 when there is none.
  virtual int LayShownArea(int which, AREA& area) {
    (void)which;
    area = AREA();
    return 0;
  }
  // Moves the layer to a point of its panel; 1 when moved.
  virtual int MoveLayer(PAIR point) {
    (void)point;
    return 0;
  }
  // Tells the pages the layer's panel shows that an address was visited, so
  // that their links to it restyle (message 303).
  virtual void TellVisited(const ADDR& address) = 0;
  // The text of the layer's title bar; 0 when it keeps none.
  virtual int LayCaption(TEXT<char16_t>& text) {
    text.Clear();
    return 0;
  }
  // Runs a dialog form over the layer's view for a page's thread and waits
  // until it closes: its result reaches the client under the code. 1 when
  // the form ran, 0 when none could be shown.
  virtual int RunDialog(unsigned form, const char16_t* text, unsigned placement, VIEW_CLNT* client,
                        unsigned code) {
    (void)form, (void)text, (void)placement, (void)client, (void)code;
    return 0;
  }
  // A holder whose own thread runs its top publication's loop (an
  // off-screen render) takes the publication here, from whichever thread
  // activates it, and returns 1: no worker is launched, and the holder's
  // thread serves it (PBLC::ServeHere).
  virtual int TakeLoop(PBLC* publication) {
    (void)publication;
    return 0;
  }

protected:
  ~PBLC_HOLDER();
};

// Entering a closed publication's visit in the browsing history (set by the
// browsing store); null: nothing is entered.
extern void (*PublicationHistory)(PBLC* publication);
// Marking an address visited for a layer (set by the browsing store); null:
// the address is marked and the layer's pages are told here.
extern void (*PublicationVisited)(const ADDR& address, PBLC_HOLDER* layer);
// Marks an address visited and tells the pages of the layer (may be null).
void MarkVisited(const ADDR& address, PBLC_HOLDER* layer);

class PBLC : public FGRT, public EVNT_LSTN, public VIEW_CLNT {
public:
  enum : unsigned { RingSize = 256, RecordSize = 40, BatchSize = 32 };

  // Publication flags (shared with the page, which owns the other bits).
  enum : unsigned {
    SessionOpen = 0x2,
    KeptPublication = 0x4,
    InputEnabled = 0x80,
    TransitionsRunning = 0x8000,
    RelocationDeferred = 0x40000,
    NestedDispatch = 0x10000000,
    OrderGate = InputEnabled | TransitionsRunning | RelocationDeferred,
  };
  // Options of a message record.
  enum : uint16_t { ToMessageRing = 0x4, Superseded = 0x8, NoStateCheck = 0x10 };
  // Modes of DispatchEvents.
  enum : unsigned {
    SkipMessages = 0x1, NestedCall = 0x2, HostPass = 0x4, GuestPass = 0x8,
    ServiceLoop = HostPass | GuestPass,
    OnePass = 0x10,  // with ServiceLoop: returns where the loop would sleep
  };
  // Messages the publication makes.
  enum : unsigned { MsgBuild = 297, MsgOrder = 304, RepaintAll = 0x10000008 };
  enum : int { OrderBudget = 9, BusySleepMs = 1000, EraseGraceMs = 3000, TerminateGraceMs = 10000 };

  // One event record: kind, options, code and four data words.
  union RCRD {
    struct {
      uint16_t kind;
      uint16_t options;
      uint32_t code;
      int64_t data[4];
    } head;
    unsigned char bytes[RecordSize];
  };
  static_assert(sizeof(RCRD) == RecordSize, "event records are 40 bytes");

  // A ring of records that any thread may fill without a lock and one loop
  // empties. A producer claims a position by moving `write` on and publishes
  // its record by setting the slot's turn to position + 1. Before the loop
  // sleeps it marks `write` (Asleep); the producer whose claim finds the mark
  // takes it down and wakes the loop, so a sleeping loop is woken once, by
  // the first record. The loop takes records out in batches of up to 32
  // under its lock (which Reset also takes); taken records count as queued
  // until dispatched.
  struct RING {
    static constexpr uint64_t Asleep = uint64_t(1) << 32;
    enum : int { Refused = 0, Queued = 1, QueuedToSleeper = 2 };

    // A line each, so the loop reading one does not hold up the next write.
    struct alignas(64) SLOT {
      std::atomic<uint32_t> turn;
      RCRD record;
    };
    SLOT slots[RingSize];
    // On lines apart: producers move `write` and `free`, the loop `read`.
    alignas(64) std::atomic<uint64_t> write;  // low half: the next position to claim; Asleep
    std::atomic<uint32_t> free;               // positions before it are known to be free
    alignas(64) std::atomic<uint32_t> read;   // the next position the loop takes; only the loop moves it
    LOCK lock;                                // the loop's side
    RCRD taken[BatchSize];                    // the loop's side only
    unsigned takenAt, takenCount;

    RING() : write(0), free(RingSize), read(0), takenAt(0), takenCount(0) {
      for (unsigned i = 0; i < RingSize; ++i) slots[i].turn.store(i, std::memory_order_relaxed);
    }
    // Copies the record in: Refused when the ring is full, QueuedToSleeper
    // when the loop sleeps on the ring and the caller is to wake it.
    int Push(const RCRD& r);
    // Whether the record at the read position has been published.
    bool HasNext() const {
      uint32_t at = read.load(std::memory_order_relaxed);
      return slots[at % RingSize].turn.load(std::memory_order_acquire) == at + 1;
    }
    // Moves up to `most` published records from the ring to `out`; the loop
    // only, under the lock. The number moved.
    unsigned Take(RCRD* out, unsigned most);
    // The published record `i` places after the read position, or null.
    const RCRD* Peek(unsigned i) const;
    // The loop, before it sleeps: marks the ring; whether records are
    // claimed in it (published or not yet).
    bool Arm() {
      uint64_t w = write.fetch_or(Asleep, std::memory_order_acq_rel);
      return uint32_t(w) != read.load(std::memory_order_relaxed);
    }
    void Disarm() { write.fetch_and(~Asleep, std::memory_order_relaxed); }
    int IsEmpty() const { return LayCount() == 0; }
    // Records claimed and not yet taken out (taken batches excluded).
    unsigned LayCount() const {
      // read first: it never passes write.
      uint32_t from = read.load(std::memory_order_acquire);
      uint32_t n = uint32_t(write.load(std::memory_order_acquire)) - from;
      return n > RingSize ? RingSize : n;
    }
    // Drops every published record; under the lock.
    void Reset();

    // A kept drained ring, else a new one. A drained ring is good from where
    // it stands: each slot holds the turn of its last record, never that of
    // the record its next claim publishes, so no slot needs rewriting.
    static RING* Lend();
    // Keeps a ring for the next publication when it is drained and the keep
    // has room, else deletes it. No producer may use it any more.
    static void Keep(RING* ring);
  };

  struct ORDR {
    uint32_t code;
    long due;  // on the program clock (ClockMs)
    bool operator==(const ORDR& o) const { return code == o.code && due == o.due; }
  };

  SPWN worker;
  // Lent from the kept rings: a fresh ring costs a store to each of its lines.
  RING& input;
  WAKE wake;  // what the loop sleeps on
  RING& messages;
  LIST<ORDR> orders;  // sorted by due time
  TEXT<char16_t> title;
  TEXT<char16_t> icon;
  PBLC_HOLDER* layer;
  VIEW* view;
  uint32_t depth;
  std::atomic<uint32_t> flags;
  // Set while the loop sleeps or is about to: producers signal only then.
  std::atomic<int> sleeping;
  // Set while the holder's thread runs the loop (TakeLoop).
  std::atomic<bool> heldLoop;

  explicit PBLC(DCMT& shown);
  ~PBLC() override;

  void Activate(unsigned) override;
  void Cancel() override;
  void Terminate() override;
  int Build(unsigned flags) override;
  int HandleEvent(EVNT& event) override;
  void Erase() override;
  operator PBLC*() override { return this; }

  virtual int OpenSession();
  virtual void CloseSession();
  virtual PAIR LaySourceSizes() = 0;
  virtual PAIR LayViewport() = 0;
  VIEW* LayWidgetView(WDGT* widget);
  // The publication's pop-ups (a menu, a drop-down's panel) draw on its
  // thread into ports of the view's windows, which the view's thread takes
  // away. A pop-up port is lent with flag 1 only for a widget whose pop-up
  // this publication opened and the view has not taken away, only to the
  // publication's thread, and under the pop-up lock, which that thread
  // keeps until its loop goes on to the next record (ReleasePopupPorts).
  // The view's thread takes the lock before the window goes
  // (LoseWidgetPort), so it waits for a drawing there to end.
  GRPH* LayWidgetPort(WDGT* widget, PAIR& origin, AREA& area, unsigned flags);
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT*, unsigned flags);
  void LoseWidgetPort(WDGT* widget);
  void ReleasePopupPorts();
  // Whether the widget's pop-up is open and still has its port.
  bool HasPopupPort(WDGT* widget);

  // Queues a message record (kind 15).
  int PostMessage(unsigned code, uint16_t options, long data1, long data2);
  // Puts a text in the global exchange for a message to this publication's
  // loop; the entry names the publication, whose end (cancel, erase, a new
  // activation, deletion) drops it with the queued records. 0 once cancelled.
  unsigned PutExchange(const char16_t* text, long length, unsigned value);
  int DispatchDocument(SPWN& runner);
  int DispatchEvents(unsigned mode);
  // The loop on the thread of a holder that took it (TakeLoop), pass by
  // pass: the first pass opens the session; a pass serves what is queued and
  // due without sleeping, and `wait` gets how long the loop may then sleep
  // (-1: until a record arrives). 0 once the publication is inactive or its
  // session did not open.
  int ServeHere(long& wait);
  // Sleeps between passes as the loop does, at most timeout ms (program clock).
  void SleepHere(long timeout) { Sleep(timeout); }
  // Ends the loop the holder's thread ran: closes the session it opened.
  void CloseHere();
  uint32_t FindPendingOrder(long& wait);
  void AddOrder(unsigned code, long delay);
  void SetTitle(const char16_t* text);

  void SetFlags(uint32_t bits) { flags.fetch_or(bits); }
  void ClearFlags(uint32_t bits) { flags.fetch_and(~bits); }

protected:
  // Stops a worker that still runs; every destructor of a publication kind
  // calls it first, before any member goes.
  void StopWorker(long grace);
  // Sleeps until a record arrives or the timeout (ms, on the program clock) ends.
  void Sleep(long timeout);
  // Enters the shown document in the back and forward trace when it is a
  // top one, or fetched for display (a new step then); never a kept
  // publication's, nor one not laid out. It enters the history too.
  void RecordShownVisit();
  // Whether the document's visit belongs in the browsing history.
  bool EntersHistory() const;
  // Whether a message of this code waits in either ring, on the loop's thread.
  bool MessageWaits(unsigned code);

private:
  enum { PopupLimit = 8 };
  // Drops the records queued in both rings, each under its lock.
  void EmptyRings();
  LOCK popupLock;
  WDGT* popups[PopupLimit];  // under popupLock
  long popupHolds;           // lends kept by the publication's thread
  bool OnOwnThread();
  int idleArmed;
  long passWait;  // where a pass of ServeHere ended: the sleep the loop would take
  int TakeRecord(RING& ring, RCRD& record, bool input);
  int Dispatch(RCRD& record);
  // Notes a queued record for the test clock and, with signal, wakes the loop.
  void WakeLoop(bool signal);
  void WakeLoops(PBLC* from, bool always);
  // Marks the rings before a sleep; whether records are claimed in them.
  bool ArmRings();
  bool HoldsRecords();
  void Wait(long timeout);
  int WorkerStopping();
};
