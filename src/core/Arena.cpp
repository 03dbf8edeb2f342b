#include "core/Arena.h"

#include <cstdint>
#include <cstdlib>

#include "core/Memory.h"

namespace {

// n bytes on an alignment boundary from the C library, which gives the room
// it skips to reach the boundary back to the heap (taking n plus the
// alignment and aligning inside it would hold twice a huge block's bytes).
// The allocation fault mode reaches it as it reaches AllocateMemory.
void* AllocateAligned(size_t alignment, size_t n) {
  if (AllocationFaultStrikes()) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

}  // namespace

void* ARENA::AllocateSlow(size_t n, size_t align) {
  if (!n || align > HeaderAlign || (align & (align - 1))) return nullptr;
  if (n > SIZE_MAX / 2 - sizeof(BLOCK)) return nullptr;
  // An item larger than a quarter block gets a block of its own, behind the
  // current one, so the room left in the current block is not lost.
  const bool alone = n > blockSize_ / 4;
  // A growing arena's blocks hold their header, so a 2 MiB block is one page.
  const size_t size = alone   ? sizeof(BLOCK) + ((n + HeaderAlign - 1) & ~(HeaderAlign - 1))
                      : grow_ ? blockSize_
                              : sizeof(BLOCK) + blockSize_;
  // A growing arena's 2 MiB blocks start on a 2 MiB boundary.
  const bool huge = grow_ && !alone && blockSize_ >= HugeBlock;
  void* base = huge ? AllocateAligned(HugeBlock, size) : AllocateMemory(size);
  if (!base) return nullptr;
  uintptr_t at = reinterpret_cast<uintptr_t>(base);
  if (huge) AdviseHugePages(base, size);
  BLOCK* b = reinterpret_cast<BLOCK*>(at);
  b->base = base;
  b->size = size;
  held_ += size;
  if (grow_ && !alone && blockSize_ < HugeBlock) blockSize_ = blockSize_ * 4 < HugeBlock ? blockSize_ * 4 : HugeBlock;
  char* start = reinterpret_cast<char*>(b + 1);
  if (alone && blocks_) {
    b->next = blocks_->next;
    blocks_->next = b;
    return start;
  }
  b->next = blocks_;
  blocks_ = b;
  at_ = start + n;
  end_ = reinterpret_cast<char*>(b) + size;
  return start;
}

bool ARENA::Holds(const void* p) const {
  auto within = [p](const BLOCK* b) {
    const char* c = static_cast<const char*>(p);
    return c >= reinterpret_cast<const char*>(b + 1) && c < reinterpret_cast<const char*>(b) + b->size;
  };
  if (lastFound_ && within(lastFound_)) return true;
  for (const BLOCK* b = blocks_; b; b = b->next) {
    if (within(b)) {
      lastFound_ = b;
      return true;
    }
  }
  return false;
}

void ARENA::Free() {
  while (BLOCK* b = blocks_) {
    blocks_ = b->next;
    FreeMemory(b->base);
  }
  lastFound_ = nullptr;
  blockSize_ = firstBlock_;
  at_ = end_ = nullptr;
  held_ = 0;
}

bool ARENA::Rewind() {
  if (!blocks_ || blocks_->next) {
    Free();
    return false;
  }
  at_ = reinterpret_cast<char*>(blocks_ + 1);
  end_ = reinterpret_cast<char*>(blocks_) + blocks_->size;
  lastFound_ = nullptr;
  return true;
}
