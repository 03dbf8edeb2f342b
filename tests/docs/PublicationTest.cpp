// Publications: the two rings, coalescing, timed orders on the test clock,
// the hosting chain, sessions against a recording page layer, and the worker.
#include <gtest/gtest.h>

#include <pthread.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/Publication.h"
#include "widgets/Globals.h"

namespace {

struct SEEN {
  unsigned kind, code;
  long data1, data2;
  int x;
  pthread_t thread;
  long tid = syscall(SYS_gettid);  // the system's id of the thread that served it
};

// A page that records what its loop hands it.
class RecordingPage : public PAGE {
public:
  std::vector<SEEN> seen;
  int idles = 0;
  int messageResult = 1;
  WAKE served;  // signalled after each message
  int addOrderOn = 0;

  explicit RecordingPage(DCMT& d) : PAGE(d) {}
  using PBLC::RecordShownVisit;
  int OnMessage(MSSG_EVNT& m) override {
    long second;
    memcpy(&second, m.words, sizeof second);
    seen.push_back({m.kind, m.code, m.data1, second, 0, pthread_self()});
    // Orders are set from the publication's own thread.
    if (m.code == unsigned(addOrderOn)) AddOrder(unsigned(m.data1), long(second));
    served.Signal();
    return messageResult;
  }
  int OnButtonPress(CRSR_EVNT& e) override {
    if (e.x == stopInputAt) ClearFlags(PBLC::InputEnabled);
    return Note(e);
  }
  int stopInputAt = -1;
  int OnCursorMove(CRSR_EVNT& e) override { return Note(e); }
  int OnIdle(unsigned) override {
    ++idles;
    return 0;
  }
  int Note(CRSR_EVNT& e) {
    seen.push_back({e.kind, 0, 0, 0, e.x, pthread_self()});
    return 1;
  }
  std::vector<long> Codes() const {
    std::vector<long> out;
    for (const SEEN& s : seen) out.push_back(s.kind == EvntMessage ? long(s.code) * 1000 + s.data1 : s.x);
    return out;
  }
};

EVNT& Pointer(CRSR_EVNT& e, unsigned kind, int x) {
  memset(&e, 0, sizeof e);
  e.kind = uint16_t(kind);
  e.x = x;
  return reinterpret_cast<EVNT&>(e);
}

void Configure(DCMT& d, const char* address) {
  WURI u;
  u.Configure(address, nullptr, 0);
  d.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

class Publication : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    Configure(document, "http://example.org/");
  }
  DCMT document;
};

TEST_F(Publication, AFullRingRefusesTheNextEventAndKeepsTheFirstInOrder) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  CRSR_EVNT e;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(page.HandleEvent(Pointer(e, EvntPress, i)), 1) << i;
  EXPECT_EQ(page.HandleEvent(Pointer(e, EvntPress, 256)), 0);
  // The message ring is another ring: it still takes records.
  EXPECT_EQ(page.PostMessage(400, PBLC::ToMessageRing, 1, 0), 1);
  page.DispatchEvents(0);
  std::vector<long> expected;
  for (int i = 0; i < 256; ++i) expected.push_back(i);
  expected.push_back(400 * 1000 + 1);
  EXPECT_EQ(page.Codes(), expected);
  // Served records make room again.
  EXPECT_EQ(page.HandleEvent(Pointer(e, EvntPress, 7)), 1);
}

// The ring alone, from a position just short of where the 32-bit counters
// wrap: order, refusal when full, and the loop's mark, which only the first
// record after it reports.
TEST(PublicationRing, KeepsOrderAcrossTheWrapAndReportsASleepingLoopOnce) {
  auto ring = std::make_unique<PBLC::RING>();
  const uint32_t start = 0xFFFFFF80u;
  ring->write = start;
  ring->read = start;
  ring->free = start + PBLC::RingSize;
  auto record = [](int64_t n) {
    PBLC::RCRD r;
    memset(&r, 0, sizeof r);
    r.head.data[0] = n;
    return r;
  };
  int64_t next = 0, expected = 0;
  PBLC::RCRD out[PBLC::BatchSize];
  // armed: the loop marks the empty ring as it goes to sleep.
  const struct { unsigned put, take; bool armed; } steps[] = {
      {256, 0, false},  // fills the ring: the 257th is refused
      {0, 256, false}, {100, 100, true}, {40, 40, true}, {256, 256, false},
  };
  for (const auto& s : steps) {
    if (s.armed) {
      EXPECT_FALSE(ring->Arm()) << "an empty ring";
    }
    for (unsigned i = 0; i < s.put; ++i)
      ASSERT_EQ(ring->Push(record(next++)), s.armed && i == 0 ? PBLC::RING::QueuedToSleeper : PBLC::RING::Queued)
          << next;
    if (s.put == PBLC::RingSize) {
      EXPECT_EQ(ring->Push(record(-1)), PBLC::RING::Refused);
    }
    EXPECT_EQ(ring->LayCount(), unsigned(next - expected));
    for (unsigned left = s.take; left;) {
      unsigned n = ring->Take(out, left < PBLC::BatchSize ? left : unsigned(PBLC::BatchSize));
      ASSERT_GT(n, 0u);
      for (unsigned i = 0; i < n; ++i) ASSERT_EQ(out[i].head.data[0], expected++);
      left -= n;
    }
    if (s.armed) ring->Disarm();
  }
  EXPECT_TRUE(ring->IsEmpty());
  EXPECT_LT(ring->read.load(), start) << "the positions went round";
  EXPECT_TRUE(ring->Arm() == false && ring->Push(record(7)) == PBLC::RING::QueuedToSleeper);
  EXPECT_TRUE(ring->Arm()) << "a queued record keeps the loop awake";
}

// A kept ring lent again goes on from where it stood, whatever lap it left
// off in: under several producers and one taker each record arrives once,
// in its producer's order, and the loop's mark wakes only once.
TEST(PublicationRing, ARingLentAgainLosesAndRepeatsNoRecordUnderSeveralProducers) {
  constexpr int Producers = 4;
  constexpr int64_t Each = 5000;
  auto record = [](int64_t from, int64_t n) {
    PBLC::RCRD r;
    memset(&r, 0, sizeof r);
    r.head.data[0] = from;
    r.head.data[1] = n;
    return r;
  };
  PBLC::RCRD out[PBLC::BatchSize];
  // Records pushed and taken before the ring is kept: none, part of a lap,
  // past one lap, whole laps.
  for (unsigned before : {0u, 77u, PBLC::RingSize + 77u, 5u * PBLC::RingSize}) {
    PBLC::RING* ring = PBLC::RING::Lend();
    for (unsigned i = 0; i < before; ++i) {
      ASSERT_NE(ring->Push(record(-1, i)), PBLC::RING::Refused);
      ASSERT_EQ(ring->Take(out, 1), 1u);
    }
    EXPECT_FALSE(ring->Arm()) << before;  // kept with the loop's mark on
    PBLC::RING::Keep(ring);
    ASSERT_EQ(PBLC::RING::Lend(), ring) << "the last kept ring is lent first";
    EXPECT_TRUE(ring->IsEmpty());
    EXPECT_EQ(ring->Take(out, PBLC::BatchSize), 0u) << "no old record reads as new after " << before;
    EXPECT_FALSE(ring->Arm());
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    std::atomic<int> sleeperWakes{0};
    for (int t = 0; t < Producers; ++t)
      producers.emplace_back([&, t] {
        for (int64_t i = 0; i < Each; ++i) {
          int put;
          while ((put = ring->Push(record(t, i))) == PBLC::RING::Refused) sched_yield();
          if (put == PBLC::RING::QueuedToSleeper) ++sleeperWakes;
        }
        ++finished;
      });
    int64_t next[Producers] = {}, taken = 0, faults = 0;
    // Only a record claimed and never published stalls the taker for long.
    for (long idle = 0; taken < Producers * Each && idle < 10000000;) {
      unsigned n = ring->Take(out, PBLC::BatchSize);
      idle = n ? 0 : finished == Producers ? idle + 1 : 0;
      for (unsigned i = 0; i < n; ++i, ++taken) {
        int64_t from = out[i].head.data[0];
        if (from < 0 || from >= Producers || out[i].head.data[1] != next[from]) {
          ++faults;
          continue;
        }
        ++next[from];
      }
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(taken, Producers * Each) << before;
    EXPECT_EQ(faults, 0) << before;
    EXPECT_EQ(sleeperWakes, 1) << before;
    EXPECT_TRUE(ring->IsEmpty());
    PBLC::RING::Keep(ring);
  }
  // A ring kept with a record in it is not lent again with that record.
  PBLC::RING* ring = PBLC::RING::Lend();
  ASSERT_EQ(ring->Push(record(0, 0)), PBLC::RING::Queued);
  PBLC::RING::Keep(ring);
  ring = PBLC::RING::Lend();
  EXPECT_TRUE(ring->IsEmpty());
  EXPECT_EQ(ring->Take(out, PBLC::BatchSize), 0u);
  PBLC::RING::Keep(ring);
}

// Moves back to back collapse into the last; the move before a press stays,
// as the press's meaning depends on where the pointer came to rest.
TEST_F(Publication, QueuedMovesAndSupersededMessagesCollapseIntoTheLast) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  CRSR_EVNT e;
  page.HandleEvent(Pointer(e, EvntMove, 1));
  page.HandleEvent(Pointer(e, EvntMove, 2));
  page.HandleEvent(Pointer(e, EvntPress, 50));
  page.HandleEvent(Pointer(e, EvntMove, 3));
  page.HandleEvent(Pointer(e, EvntMove, 4));
  const struct { uint16_t options; long data; } messages[] = {
      {PBLC::Superseded, 1}, {PBLC::Superseded, 2},                               // input ring: the second
      {PBLC::ToMessageRing | PBLC::Superseded, 3}, {PBLC::ToMessageRing | PBLC::Superseded, 4},  // ring 2
      {0, 5}, {0, 6},                                                              // not superseded: both
  };
  for (const auto& m : messages) page.PostMessage(m.options & PBLC::ToMessageRing ? 401 : 400, m.options, m.data, 0);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{2, 50, 4, 400002, 400005, 400006, 401004}));
}

TEST_F(Publication, RecordsTakenOutStayQueuedWhenAHandlerStopsInput) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.stopInputAt = 5;
  CRSR_EVNT e;
  for (int i = 0; i < 10; ++i) page.HandleEvent(Pointer(e, EvntPress, i));
  // More moves than one take holds: still only the last is served.
  for (int i = 100; i < 150; ++i) page.HandleEvent(Pointer(e, EvntMove, i));
  page.PostMessage(408, PBLC::ToMessageRing, 0, 0);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{0, 1, 2, 3, 4, 5, 408000}));
  page.stopInputAt = -1;
  page.SetFlags(PBLC::InputEnabled);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{0, 1, 2, 3, 4, 5, 408000, 6, 7, 8, 9, 149}));
}

TEST_F(Publication, OrdersFireByDueTimeAndArrivalWithinTheBudget) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.AddOrder(1, 10);
  page.AddOrder(2, 10);
  page.AddOrder(3, -5);
  page.AddOrder(4, 5);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{304003}));
  AdvanceClock(10);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{304003, 304004, 304001, 304002}));

  page.seen.clear();
  for (int i = 1; i <= 12; ++i) page.AddOrder(unsigned(i), 0);
  page.DispatchEvents(0);
  EXPECT_EQ(page.seen.size(), 9u) << "nine orders between two looks at the rings";
  page.DispatchEvents(0);
  ASSERT_EQ(page.seen.size(), 12u);
  EXPECT_EQ(page.seen.back().data1, 12);
}

TEST_F(Publication, WithoutInputEnabledOnlyTheMessageRingIsServed) {
  RecordingPage page(document);
  CRSR_EVNT e;
  page.HandleEvent(Pointer(e, EvntPress, 9));
  page.PostMessage(402, PBLC::ToMessageRing, 1, 0);
  page.AddOrder(5, 0);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{402001}));
  page.SetFlags(PBLC::InputEnabled | PBLC::TransitionsRunning);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{402001, 9})) << "orders wait while transitions run";
  page.ClearFlags(PBLC::TransitionsRunning);
  page.DispatchEvents(0);
  EXPECT_EQ(page.Codes(), (std::vector<long>{402001, 9, 304005}));
}

TEST_F(Publication, IdleFollowsABurstOfActivityOnce) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.DispatchEvents(0);
  EXPECT_EQ(page.idles, 0) << "nothing happened";
  page.PostMessage(403, 0, 0, 0);
  page.PostMessage(403, 0, 1, 0);
  page.DispatchEvents(0);
  EXPECT_EQ(page.idles, 0) << "the pass was busy";
  page.DispatchEvents(0);
  EXPECT_EQ(page.idles, 1) << "the first quiet pass after it";
  page.DispatchEvents(0);
  EXPECT_EQ(page.idles, 1) << "not again until there is activity";
}

TEST_F(Publication, AFramePagesEventsAndOrdersWakeTheTopLoop) {
  RecordingPage top(document);
  DCMT frameDocument;
  WURI u;
  u.Configure("http://example.org/frame.html", nullptr, 0);
  frameDocument.Configure(u, FormatHtml, 0, &document, &top, nullptr, nullptr, 0, 0);
  RecordingPage frame(frameDocument);
  frame.depth = 1;
  top.SetFlags(PBLC::InputEnabled);
  frame.SetFlags(PBLC::InputEnabled);
  // Both loops asleep: a record wakes only the loop that serves it.
  top.sleeping = frame.sleeping = 1;
  top.wake.Clear();
  frame.AddOrder(6, 0);
  EXPECT_EQ(top.wake.IsPending(), 1);
  EXPECT_EQ(frame.wake.IsPending(), 0);
  top.wake.Clear();
  frame.PostMessage(404, PBLC::ToMessageRing, 2, 0);
  EXPECT_EQ(top.wake.IsPending(), 1);
  EXPECT_EQ(frame.wake.IsPending(), 0);
  // The top page's guest pass serves the frame.
  PAGE* guest = &frame;
  top.guests.Load(&guest, 1);
  top.DispatchEvents(PBLC::GuestPass);
  EXPECT_EQ(frame.Codes(), (std::vector<long>{404002, 304006}));
  EXPECT_TRUE(top.seen.empty());
}

// ---- sessions --------------------------------------------------------------------------

class RecordingLayer : public PBLC_HOLDER {
public:
  PBLC* shown = nullptr;
  int hidden = 1;
  std::vector<std::pair<unsigned, long>> posted;
  PBLC* LayPublication() override { return shown; }
  VIEW* LayView() override { return nullptr; }
  int IsHidden() override { return hidden; }
  void SetDocument(PBLC* p) override { shown = p; }
  void SetVisible(int on) override { hidden = !on; }
  void TellVisited(const ADDR&) override {}
  void PostMessage(unsigned code, long, long data2) override { posted.push_back({code, data2}); }
  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return nullptr; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
};

TEST_F(Publication, ANewerDocumentTakesTheLayerAndAnOlderOneIsRefused) {
  const struct { int16_t shownSerial, newSerial; bool kept; int opened; } cases[] = {
      {10, 11, false, 1}, {11, 10, false, 0}, {32767, -32768, false, 1}, {-32768, 32767, false, 0},
      {11, 10, true, 1},  // a kept publication takes the layer whatever its serial
  };
  for (const auto& c : cases) {
    DCMT older, newer;
    Configure(older, "http://example.org/1");
    Configure(newer, "http://example.org/2");
    older.serial = c.shownSerial;
    newer.serial = c.newSerial;
    RecordingPage shownPage(older), newPage(newer);
    RecordingLayer layer;
    shownPage.layer = newPage.layer = &layer;
    ASSERT_EQ(shownPage.OpenSession(), 1);
    EXPECT_EQ(layer.posted, (std::vector<std::pair<unsigned, long>>{{279u, 0x10000008L}})) << "shown and repainted";
    if (c.kept) newPage.SetFlags(PBLC::KeptPublication);
    EXPECT_EQ(newPage.OpenSession(), c.opened) << c.shownSerial << " " << c.newSerial;
    EXPECT_EQ(layer.shown, c.opened ? static_cast<PBLC*>(&newPage) : &shownPage);
    EXPECT_EQ(older.IsInactive(), c.opened);
    EXPECT_EQ((newPage.flags & PBLC::SessionOpen) != 0, c.opened != 0);
  }
}

std::vector<PBLC*> Visits;

// Only ordinary visits enter the history: not those fetched without history
// or not laid out, not blank pages, not nested ones unless fetched for
// display, and not kept publications.
struct VisitCase {
  const char* address;
  unsigned fetch;
  unsigned depth;
  uint32_t flags;
  bool entered;
};
const VisitCase kVisitCases[] = {
    {"http://example.org/", 0, 0, 0, true},
    {"http://example.org/", FetchNoHistory, 0, 0, false},
    {"http://example.org/", FetchNotLaidOut, 0, 0, false},
    {"about:blank", 0, 0, 0, false},
    {"http://example.org/", 0, 1, 0, false},
    {"http://example.org/", FetchForDisplay, 1, 0, true},
    {"http://example.org/", 0, 0, PBLC::KeptPublication, false},
};

// Makes a page for each case, runs `step` on it with the history recorded,
// and checks that the page's visit was entered exactly when the case says.
template <class Step>
void CheckVisitsEntered(Step step) {
  PublicationHistory = [](PBLC* p) { Visits.push_back(p); };
  for (const auto& c : kVisitCases) {
    Visits.clear();
    DCMT d;
    WURI u;
    u.Configure(c.address, nullptr, 0);
    d.Configure(u, FormatHtml, c.fetch, nullptr, nullptr, nullptr, nullptr, 0, 0);
    RecordingPage page(d);
    page.depth = c.depth;
    page.SetFlags(c.flags);
    step(page);
    EXPECT_EQ(Visits.size(), c.entered ? 1u : 0u) << c.address << " " << c.fetch << " " << c.depth;
    if (c.entered && !Visits.empty()) {
      EXPECT_EQ(Visits[0], static_cast<PBLC*>(&page));
    }
  }
  PublicationHistory = nullptr;
}

TEST_F(Publication, ClosingASessionEntersOnlyOrdinaryVisits) {
  CheckVisitsEntered([](RecordingPage& page) {
    ASSERT_EQ(page.OpenSession(), 1);
    page.CloseSession();
    EXPECT_EQ(page.flags & PBLC::SessionOpen, 0u);
  });
}

// A page shown (its ready step records the visit) enters the history at
// once, by the same rule as a closed one: a page kept open until the program
// ends is in it too.
TEST_F(Publication, ShowingAPageEntersItsVisitAsClosingDoes) {
  CheckVisitsEntered([](RecordingPage& page) { page.RecordShownVisit(); });
}

// ---- the worker ---------------------------------------------------------------------------

TEST_F(Publication, TheWorkerServesMessagesAndTimedOrdersOnTheTestClock) {
  RecordingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.addOrderOn = 405;
  page.Activate(0);
  // The order is set from the page's own thread; it falls due 500 ms later.
  page.PostMessage(405, 0, 77, 500);
  AdvanceClock(499);
  ASSERT_EQ(page.seen.size(), 1u);
  EXPECT_FALSE(pthread_equal(page.seen[0].thread, pthread_self())) << "served on the page's worker";
  AdvanceClock(1);
  ASSERT_EQ(page.seen.size(), 2u);
  EXPECT_EQ(page.seen[1].code, unsigned(PBLC::MsgOrder));
  EXPECT_EQ(page.seen[1].data1, 77);

  document.done.Clear();
  page.Terminate();
  EXPECT_EQ(page.worker.thread, pthread_t(0)) << "the worker ended";
  EXPECT_EQ(document.done.IsPending(), 1) << "a waiting fetcher is woken";
  EXPECT_TRUE(document.IsInactive());
  EXPECT_EQ(page.flags & PBLC::SessionOpen, 0u);
}

// Several threads post at once to a running worker, waiting for room when the
// ring is full: each record is served once, in its thread's order, and no
// sleeping loop misses its wake (the wait below would end unmet).
TEST_F(Publication, RecordsFromSeveralThreadsReachTheWorkerOnceEachInTheirOrder) {
  constexpr int Threads = 4, Each = 20000;
  class CountingPage : public PAGE {
  public:
    explicit CountingPage(DCMT& d) : PAGE(d) {}
    int OnMessage(MSSG_EVNT& m) override {
      int from = int(m.code - 500);
      if (from < 0 || from >= Threads || m.data1 != last[from] + 1) ++faults;
      if (from >= 0 && from < Threads) last[from] = m.data1;
      if (served.fetch_add(1) + 1 == long(Threads) * Each) done.Signal();
      return 1;
    }
    long last[Threads] = {-1, -1, -1, -1};
    std::atomic<long> served{0};
    long faults = 0;
    WAKE done;
  } page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.Activate(0);
  std::vector<std::thread> producers;
  std::atomic<bool> giveUp{false};
  for (int t = 0; t < Threads; ++t)
    producers.emplace_back([&, t] {
      for (long i = 0; i < Each; ++i)
        while (!page.PostMessage(500 + unsigned(t), 0, i, 0)) {
          if (giveUp) return;
          sched_yield();
        }
    });
  // Generous: only a lost wake leaves the count short for this long.
  for (int i = 0; i < 600 && page.served < long(Threads) * Each; ++i) page.done.InTime(100);
  giveUp = true;
  for (auto& p : producers) p.join();
  page.Terminate();
  EXPECT_EQ(page.served, long(Threads) * Each);
  EXPECT_EQ(page.faults, 0);
  for (long last : page.last) EXPECT_EQ(last, Each - 1);
}

// A page's thread goes back to the pool when its session ends: the next
// page, and the same page activated again, run on it, each seeing only its
// own records.
TEST_F(Publication, PagesOneAfterAnotherRunOnOneThread) {
  std::vector<long> threads;
  auto serve = [&](RecordingPage& page, long round) {
    page.SetFlags(PBLC::InputEnabled);
    page.Activate(0);
    page.PostMessage(407, 0, round, 0);
    AdvanceClock(0);
    ASSERT_EQ(page.seen.size(), 1u) << "round " << round;
    EXPECT_EQ(page.seen[0].data1, round);
    EXPECT_NE(page.seen[0].tid, syscall(SYS_gettid));
    threads.push_back(page.seen[0].tid);
    page.seen.clear();
    page.Terminate();
    EXPECT_EQ(page.worker.thread, pthread_t(0)) << "round " << round;
  };
  for (long round = 0; round < 3; ++round) {
    RecordingPage page(document);
    serve(page, round);
    if (round == 2) serve(page, 3);
  }
  ASSERT_EQ(threads.size(), 4u);
  for (long t : threads) EXPECT_EQ(t, threads[0]);
}

TEST_F(Publication, DestroyingARunningPageStopsItsWorkerFirst) {
  auto* page = new RecordingPage(document);
  page->SetFlags(PBLC::InputEnabled);
  page->Activate(0);
  page->PostMessage(406, 0, 1, 0);
  AdvanceClock(0);  // the worker has settled: the message was served
  ASSERT_EQ(page->seen.size(), 1u);
  delete page;  // ASan reports any use of a freed member by the worker
  EXPECT_EQ(document.handler, nullptr);
}

TEST_F(Publication, EraseEmptiesRingsAndOrdersAndKeepsTheTitle) {
  RecordingPage page(document);
  page.SetTitle(u"Title");
  CRSR_EVNT e;
  page.HandleEvent(Pointer(e, EvntPress, 1));
  page.PostMessage(407, PBLC::ToMessageRing, 0, 0);
  page.AddOrder(8, 0);
  page.depth = 2;
  page.SetFlags(PBLC::InputEnabled);
  page.PBLC::Erase();
  EXPECT_TRUE(page.input.IsEmpty());
  EXPECT_TRUE(page.messages.IsEmpty());
  EXPECT_EQ(page.orders.count, 0);
  EXPECT_EQ(page.depth, 0u);
  EXPECT_EQ(page.flags.load(), 0u);
  EXPECT_TRUE(page.title == u"Title");
  page.SetTitle(nullptr);
  EXPECT_TRUE(page.title.IsEmpty());
}

// ---- exchange entries --------------------------------------------------------------------

// A text put in the exchange for a page's loop names the page: every end the
// page can meet with the message still queued takes its entries out, and
// leaves the entries of others alone. The ticket then finds nothing, so a
// loop that serves it late does nothing with it.
TEST_F(Publication, APagesEndDropsTheExchangeEntriesItsQueuedMessagesCarry) {
  struct END {
    const char* name;
    void (*end)(RecordingPage*& page);
    bool refusesAfter;  // a later put is refused: the page's loop serves nothing more
  };
  const END ends[] = {
      {"cancelled", [](RecordingPage*& p) { p->Cancel(); }, true},
      {"terminated", [](RecordingPage*& p) { p->Terminate(); }, true},
      {"erased", [](RecordingPage*& p) { p->Erase(); }, false},
      // A kept page shown again starts from empty rings.
      {"activated again", [](RecordingPage*& p) { p->Activate(0); }, false},
      {"deleted",
       [](RecordingPage*& p) {
         delete p;
         p = nullptr;
       },
       false},
  };
  for (const END& end : ends) {
    SCOPED_TRACE(end.name);
    DCMT shown;
    Configure(shown, "http://example.org/page");
    auto* page = new RecordingPage(shown);
    const void* owner = page;
    const unsigned other = Global.PutExchange(u"kept", -1, 5, &document);
    const unsigned loose = Global.PutExchange(u"loose", -1, 6);
    const unsigned ticket = page->PutExchange(u"#top", 4, 7);
    ASSERT_NE(ticket, 0u);
    ASSERT_EQ(page->PostMessage(PAGE::MsgFollow, 0, long(ticket), 0), 1);
    const unsigned second = page->PutExchange(u"#end", 4, 8);
    ASSERT_EQ(page->PostMessage(PAGE::MsgFollow, 0, long(second), 0), 1);
    EXPECT_EQ(Global.CountExchanges(owner), 2);

    end.end(page);
    EXPECT_EQ(Global.CountExchanges(owner), 0);
    TEXT<char16_t> text(u"stale");
    EXPECT_EQ(Global.PopExchange(ticket, text), 0u);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(Global.PopExchange(second, text), 0u);
    if (page) {
      const unsigned late = page->PutExchange(u"#late", 5, 9);
      EXPECT_EQ(late != 0, !end.refusesAfter);
      Global.DropExchanges(owner);
      page->Terminate();
      delete page;
    }
    // Entries of others stay as they were.
    EXPECT_EQ(Global.PopExchange(other, text), 5u);
    EXPECT_TRUE(text == u"kept");
    EXPECT_EQ(Global.PopExchange(loose, text), 6u);
    EXPECT_TRUE(text == u"loose");
  }
  EXPECT_EQ(Global.CountExchanges(nullptr), 0);
}

}  // namespace
