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

void ARENA::Free() {
  while (BLOCK* b = blocks_) {
    blocks_ = b->next;
    FreeMemory(b);
  }
  at_ = end_ = nullptr;
  held_ = 0;
}
