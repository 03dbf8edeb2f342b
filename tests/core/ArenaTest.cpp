#include "core/Arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes of the heap in use, as the allocator in force counts them.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

struct Piece {
  char* at;
  size_t size;
  unsigned char fill;
};

// Items of every size class, small and larger than a quarter block, stay
// aligned, apart from one another and intact until the arena is freed.
TEST(Arena, ItemsAreAlignedDisjointAndKept) {
  struct Case {
    size_t size, align;
  } const cases[] = {{1, 1}, {3, 2}, {7, 4}, {24, 8}, {40, 16}, {300, 8}, {1000, 16}, {5000, 8}, {40000, 16}, {9, 1}};
  ARENA arena(4096);
  std::vector<Piece> pieces;
  for (int round = 0; round < 40; ++round)
    for (const Case& c : cases) {
      char* p = static_cast<char*>(arena.Allocate(c.size, c.align));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u) << c.size;
      unsigned char fill = (unsigned char)(pieces.size() * 37 + 1);
      memset(p, fill, c.size);
      pieces.push_back({p, c.size, fill});
    }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& a = pieces[i];
    for (size_t k = 0; k < a.size; ++k) ASSERT_EQ((unsigned char)a.at[k], a.fill) << i;
  }
  std::vector<Piece> sorted = pieces;
  std::sort(sorted.begin(), sorted.end(), [](const Piece& x, const Piece& y) { return x.at < y.at; });
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].at + sorted[i - 1].size, sorted[i].at);
  EXPECT_GT(arena.LaySize(), 40000u * 40);
  arena.Free();
  EXPECT_EQ(arena.LaySize(), 0u);
  EXPECT_NE(arena.Allocate(16, 8), nullptr);  // usable again after Free
}

TEST(Arena, RefusesWhatItCannotHandOut) {
  ARENA arena;
  EXPECT_EQ(arena.Allocate(0, 8), nullptr);
  EXPECT_EQ(arena.Allocate(16, 32), nullptr);  // past the blocks' alignment
  EXPECT_EQ(arena.Allocate(16, 12), nullptr);  // not a power of two
  EXPECT_EQ(arena.Allocate(SIZE_MAX - 8, 8), nullptr);
  EXPECT_EQ(arena.LaySize(), 0u);
}

// An exhausted block allocation answers null and leaves what was handed out
// in place; the arena goes on once memory returns (ASan: nothing leaked).
TEST(Arena, AFailedBlockLeavesTheArenaWhole) {
  ARENA arena(1024);
  char* first = static_cast<char*>(arena.Allocate(100, 8));
  ASSERT_NE(first, nullptr);
  memset(first, 7, 100);
  size_t held = arena.LaySize();
  FailAllocationAfter(1);
  void* big = arena.Allocate(1000, 8);  // more than the block has left: a block of its own, which fails
  FailAllocationAfter(0);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(arena.LaySize(), held);
  EXPECT_NE(arena.Allocate(100, 8), nullptr);  // still room in the first block
  EXPECT_EQ(first[99], 7);
}

// Rewound, an arena of one block hands it out again from its start; one of
// more blocks (or none) gives them all back, as Free does.
TEST(Arena, RewindKeepsALoneBlockAndOtherwiseFrees) {
  struct Case {
    const char* name;
    size_t items, size;  // handed out before the rewind
    bool kept;
  } const cases[] = {
      {"nothing handed out", 0, 0, false},
      {"within the first block", 20, 200, true},
      {"an item of a block of its own", 1, 10000, true},
      {"into a second block", 200, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ARENA arena(16384, true);
    char* first = nullptr;
    for (size_t i = 0; i < c.items; ++i) {
      char* p = static_cast<char*>(arena.Allocate(c.size, 16));
      ASSERT_NE(p, nullptr);
      memset(p, 0x5a, c.size);
      if (!first) first = p;
    }
    const size_t held = arena.LaySize();
    EXPECT_EQ(arena.Rewind(), c.kept);
    EXPECT_EQ(arena.LaySize(), c.kept ? held : 0u);
    char* again = static_cast<char*>(arena.Allocate(100, 16));
    ASSERT_NE(again, nullptr);
    if (c.kept) {
      EXPECT_EQ(again, first) << "handed out from the kept block's start";
      EXPECT_EQ(arena.LaySize(), held);
      EXPECT_TRUE(arena.Holds(again));
    }
  }
}

// A growing arena hands items out in order through blocks four times larger
// each time, up to 2 MiB, which start on a 2 MiB boundary; emptied, it
// starts small again.
TEST(Arena, AGrowingArenaHandsOutInOrderThroughAlignedHugeBlocks) {
  constexpr size_t item = 288, huge = size_t(1) << 21;
  ARENA arena(16384, true);
  std::vector<size_t> blocks;  // bytes each block held, as the arena counts them
  std::vector<char*> starts;   // each block's first item
  char* last = nullptr;
  size_t held = 0;
  for (int i = 0; i < 40000; ++i) {
    char* p = static_cast<char*>(arena.Allocate(item, 16));
    ASSERT_NE(p, nullptr);
    p[0] = p[item - 1] = char(i);
    if (!last || p != last + item) {
      blocks.push_back(arena.LaySize() - held);
      starts.push_back(p);
    }
    held = arena.LaySize();
    last = p;
  }
  const std::vector<size_t> expected = {16384, 65536, 262144, 1048576, huge, huge, huge, huge, huge};
  ASSERT_GE(blocks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(blocks[i], expected[i]) << i;
  for (size_t i = 4; i < starts.size(); ++i) {
    // The header (two pointers and a size, 16-aligned) comes before the first item.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(starts[i]) % huge, 32u) << i;
  }
  EXPECT_EQ(blocks.size(), expected.size()) << "items fill the blocks before the next is taken";
  arena.Free();
  ASSERT_NE(arena.Allocate(item, 16), nullptr);
  EXPECT_EQ(arena.LaySize(), 16384u);
}

// The heap holds about what a growing arena counts, huge blocks included:
// aligning them costs no second block's worth of room each. The heap is set
// up as the program sets it up, serving such blocks itself.
TEST(Arena, AlignedHugeBlocksCostTheHeapTheirOwnSize) {
  constexpr size_t huge = size_t(1) << 21, item = 4096;
  KeepFreedMemory();
  const size_t before = HeapInUse();
  {
    ARENA arena(16384, true);
    while (arena.LaySize() < 8 * huge) ASSERT_NE(arena.Allocate(item, 16), nullptr);
    const size_t held = arena.LaySize(), grown = HeapInUse() - before;
    EXPECT_GE(grown, held);
    EXPECT_LT(grown, held + held / 8) << "held " << held;
  }
  EXPECT_LT(HeapInUse(), before + huge) << "freed with the arena";
}

}  // namespace
