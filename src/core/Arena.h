// ARENA: memory handed out by bumping a pointer through blocks and given back
// all at once, for a structure built and dropped whole (a parsed page the
// program only reads): no allocation per item and no free per item. The
// allocation fault mode reaches every block allocation; an
// exhausted arena answers null and keeps what it handed out. A growing arena
// makes each block four times the one before up to 2 MiB; those start on a
// 2 MiB boundary and are advised as huge pages, so a walk over what was
// handed out in order translates few pages.
#pragma once
#include <cstddef>

class ARENA {
public:
  static constexpr size_t HugeBlock = size_t(1) << 21;

  explicit ARENA(size_t blockSize = 32768, bool grow = false)
      : blockSize_(blockSize < 1024 ? 1024 : blockSize > HugeBlock && grow ? HugeBlock : blockSize),
        firstBlock_(blockSize_), grow_(grow) {}
  ~ARENA() { Free(); }
  ARENA(const ARENA&) = delete;
  ARENA& operator=(const ARENA&) = delete;

  // n bytes aligned to align (a power of two up to the block header's own
  // alignment, 16); null when out of memory or n is 0.
  void* Allocate(size_t n, size_t align) {
    if (n && align <= HeaderAlign && !(align & (align - 1))) {
      char* p = reinterpret_cast<char*>((reinterpret_cast<size_t>(at_) + align - 1) & ~(align - 1));
      if (at_ && p <= end_ && n <= size_t(end_ - p)) {
        at_ = p + n;
        return p;
      }
    }
    return AllocateSlow(n, align);
  }
  // Returns every block; what was handed out is gone.
  void Free();
  // What was handed out is gone, as with Free, but an arena of one block
  // keeps it and hands out from its start again, sparing the heap a block's
  // return and retaking; whether the block was kept.
  bool Rewind();
  // Bytes of the blocks held.
  size_t LaySize() const { return held_; }
  // Whether p lies in one of the blocks; the block last found is tried first,
  // so asking in the order items were handed out stays cheap.
  bool Holds(const void* p) const;

private:
  static constexpr size_t HeaderAlign = 16;
  struct alignas(HeaderAlign) BLOCK {
    BLOCK* next;
    size_t size;  // from the header's start
    void* base;   // what the allocation returned
  };
  void* AllocateSlow(size_t n, size_t align);

  size_t blockSize_;
  size_t firstBlock_;
  bool grow_;
  BLOCK* blocks_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t held_ = 0;
  mutable const BLOCK* lastFound_ = nullptr;
};
