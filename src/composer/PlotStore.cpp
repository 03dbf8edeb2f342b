// Plot node storage in growing blocks; blocks of 2 MiB are aligned to and
// advised as huge pages.
#include "composer/PlotStore.h"

#include <cstdint>
#include <new>

#include "core/Memory.h"

namespace {

constexpr size_t FirstBlock = 16384;
constexpr size_t HugeBlock = size_t(1) << 21;
constexpr size_t Align = alignof(LIST<PLOT>::NODE) < 16 ? 16 : alignof(LIST<PLOT>::NODE);

size_t Rounded(size_t n) { return (n + Align - 1) & ~(Align - 1); }

}  // namespace

PLOT_STORE::NODE* PLOT_STORE::MakeNode(LIST<PLOT>& list, const PLOT* item) {
  constexpr size_t size = (sizeof(NODE) + Align - 1) & ~(Align - 1);
  if (!at || size_t(end - at) < size) {
    size_t bytes = nextBytes ? nextBytes : FirstBlock;
    bool huge = bytes >= HugeBlock;
    // A huge block is taken with room to start it on a 2 MiB boundary.
    void* base = AllocateMemory(huge ? bytes + HugeBlock : bytes);
    if (!base) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (huge) {
      start = (start + HugeBlock - 1) & ~(HugeBlock - 1);
      AdviseHugePages(reinterpret_cast<void*>(start), bytes);
    }
    BLOCK* b = reinterpret_cast<BLOCK*>(start);
    b->next = blocks;
    b->base = base;
    blocks = b;
    at = reinterpret_cast<char*>(start) + Rounded(sizeof(BLOCK));
    end = reinterpret_cast<char*>(start) + bytes;
    nextBytes = bytes * 4 < HugeBlock ? bytes * 4 : HugeBlock;
  }
  NODE* n = new (at) NODE();
  at += size;
  n->uid = unsigned(++list.counter);
  n->remarks = 0;
  if (item) n->item = *item;
  n->previous = n->next = nullptr;
  ++list.count;
  return n;
}

void PLOT_STORE::Free() {
  while (BLOCK* b = blocks) {
    blocks = b->next;
    FreeMemory(b->base);
  }
  at = end = nullptr;
  nextBytes = 0;
}
