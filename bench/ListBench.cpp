// LIST::Sort of a million random integers against std::sort of the same integers.
#include "core/Nodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1000000;

const std::vector<int>& Input() {
  static const std::vector<int> values = [] {
    std::mt19937 rng(20240601);
    std::vector<int> v(kCount);
    for (int& x : v) x = int(rng());
    return v;
  }();
  return values;
}

int ByValue(const int& a, const int& b, unsigned) { return (a > b) - (a < b); }

// One list of kCount nodes, made once. Before each run its nodes are linked
// again in one of two orders, the items reset to the input:
//  - made: the order the nodes were made in (a list just filled by AppendItem);
//  - scattered: a random order, so that walking the chain jumps through memory
//    (a list that has been reordered or built from reused memory).
struct Fixture {
  LIST<int> list;
  std::vector<LIST<int>::NODE*> made;
  std::vector<LIST<int>::NODE*> scattered;

  Fixture() {
    for (int v : Input()) made.push_back(list.AppendItem(&v).node);
    scattered = made;
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937(7));
  }
  void Reset(bool scatter) {
    const std::vector<LIST<int>::NODE*>& order = scatter ? scattered : made;
    list.first = nullptr;
    LIST<int>::NODE* tail = nullptr;
    for (size_t i = 0; i < order.size(); ++i) {
      order[i]->item = Input()[i];
      list.Chain(tail, order[i]);
      tail = order[i];
    }
    tail->next = nullptr;
    list.cursor = tail;
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

template<int Way, bool Scatter> void BM_ListSort(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    f.Reset(Scatter);
    state.ResumeTiming();
    int r = Way == 0 ? f.list.Sort(LIST<int>::SortInt4, 0)
            : Way == 1 ? f.list.Sort(ByValue, 0)
                       : f.list.SortLinked(ByValue, 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListWalk(benchmark::State& state) {
  Fixture& f = Shared();
  f.Reset(state.range(0) != 0);
  for (auto _ : state) {
    long sum = 0;
    for (LIST<int>::NODE* p = f.list.first; p; p = p->next) sum += p->item;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_StdSort(benchmark::State& state) {
  std::vector<int> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = Input();
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);
// The list's own integer comparator.
BENCHMARK(BM_ListSort<0, false>)->Name("BM_ListSort_SortInt4_made")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSort<0, true>)->Name("BM_ListSort_SortInt4_scattered")->Unit(benchmark::kMillisecond);
// A caller's comparison function.
BENCHMARK(BM_ListSort<1, false>)->Name("BM_ListSort_CallerFunction_made")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSort<1, true>)->Name("BM_ListSort_CallerFunction_scattered")->Unit(benchmark::kMillisecond);
// Without scratch storage (the fallback when none can be had).
BENCHMARK(BM_ListSort<2, false>)->Name("BM_ListSort_InPlace_made")->Unit(benchmark::kMillisecond);
// One walk along the chain, the floor for any sort of the list.
BENCHMARK(BM_ListWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
