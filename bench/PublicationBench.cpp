// The publication's message path: 1,000,000 message records posted from one
// thread and served by the publication's own worker, against a plain queue of
// records of the same size under a std::mutex and std::condition_variable
// served by a thread of its own, unbounded (0) and bounded like the ring
// (256). All count real time: the work is on two threads.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "PeerRatio.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"

namespace {

constexpr long kEvents = 1000000;

// A page that counts the messages it serves and tells when all have come.
class CountingPage : public PAGE {
public:
  explicit CountingPage(DCMT& d) : PAGE(d) {}
  int OnMessage(MSSG_EVNT& m) override {
    if (++served == target) {
      std::lock_guard<std::mutex> hold(mutex);
      done = true;
      condition.notify_one();
    }
    return 1;
  }
  long served = 0, target = 0;
  bool done = false;
  std::mutex mutex;
  std::condition_variable condition;
};

void BM_PublicationMessages(benchmark::State& state) {
  DCMT document;
  WURI u;
  u.Configure("http://example.org/", nullptr, 0);
  document.Configure(u, FormatHtml, FetchNotLaidOut, nullptr, nullptr, nullptr, nullptr, 0, 0);
  CountingPage page(document);
  page.SetFlags(PBLC::InputEnabled);
  page.Activate(0);
  union {
    MSSG_EVNT m;
    EVNT e;
  } record;
  MSSG_EVNT& m = record.m;
  memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.code = 500;
  for (auto _ : state) {
    page.served = 0;
    page.target = kEvents;
    page.done = false;
    for (long i = 0; i < kEvents; ++i) {
      m.data1 = i;
      // A full ring refuses the record: the producer waits for room, a short
      // while on the processor (the loop frees a record in nanoseconds), then
      // giving the processor up (the loop's thread may be waiting for it).
      for (int tries = 0; !page.HandleEvent(record.e); ++tries)
        if (tries < 64)
          __builtin_ia32_pause();
        else
          sched_yield();
    }
    std::unique_lock<std::mutex> hold(page.mutex);
    page.condition.wait(hold, [&] { return page.done; });
  }
  page.Terminate();
  state.SetItemsProcessed(state.iterations() * kEvents);
}

struct RECORD {
  unsigned char bytes[40];
};

// The peer queue; with a bound (the ring's 256 records) the producer waits
// for room as ours does when the ring refuses a record.
void BM_MutexQueue(benchmark::State& state) {
  const size_t bound = size_t(state.range(0));
  std::mutex mutex;
  std::condition_variable wake, finished, room;
  std::deque<RECORD> queue;
  long served = 0, target = -1;
  bool stop = false;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      wake.wait(hold, [&] { return stop || !queue.empty(); });
      if (stop) return;
      while (!queue.empty()) {
        RECORD r = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(r);
        if (bound && queue.size() + 1 == bound) room.notify_one();
        if (++served == target) finished.notify_one();
      }
    }
  });
  RECORD r;
  memset(&r, 0, sizeof r);
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      served = 0;
      target = kEvents;
    }
    for (long i = 0; i < kEvents; ++i) {
      memcpy(r.bytes + 8, &i, sizeof i);
      {
        std::unique_lock<std::mutex> hold(mutex);
        if (bound) room.wait(hold, [&] { return queue.size() < bound; });
        queue.push_back(r);
      }
      wake.notify_one();
    }
    std::unique_lock<std::mutex> hold(mutex);
    finished.wait(hold, [&] { return served == target; });
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    stop = true;
  }
  wake.notify_one();
  consumer.join();
  state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(BM_PublicationMessages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutexQueue)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_PublicationMessages/real_time", "BM_MutexQueue/0/real_time", true},
                          {"BM_PublicationMessages/real_time", "BM_MutexQueue/256/real_time", true}});
}
