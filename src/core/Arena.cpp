#include "core/Arena.h"

#include <cstdint>

#include "core/Memory.h"

void* ARENA::AllocateSlow(size_t n, size_t align) {
  if (!n || align > HeaderAlign || (align & (align - 1))) return nullptr;
  if (n > SIZE_MAX / 2 - sizeof(BLOCK)) return nullptr;
  // An item larger than a quarter block gets a block of its own, behind the
  // current one, so the room left in the current block is not lost.
  const bool alone = n > blockSize_ / 4;
  const size_t size = sizeof(BLOCK) + (alone ? (n + HeaderAlign - 1) & ~(HeaderAlign - 1) : blockSize_);
  BLOCK* b = static_cast<BLOCK*>(AllocateMemory(size));
  if (!b) return nullptr;
  b->size = size;
  held_ += size;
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
    FreeMemory(b);
  }
  lastFound_ = nullptr;
  at_ = end_ = nullptr;
  held_ = 0;
}
