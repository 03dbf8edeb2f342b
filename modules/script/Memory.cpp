// The cell heap and the chunk heap of a machine, and their one non-moving
// mark-and-sweep collector. Marking runs on an explicit stack, so a long
// chain of objects needs no native recursion; weak tables are settled by
// repeating their pass until no new mark is made. Over a large heap, helper
// threads share the marking while the machine waits.
//
// Marks are kept beside the cells, a bit per cell in a map at the head of
// each heap block (blocks are aligned to their size, so a cell finds its map
// from its address). A collection ends after marking; the heap blocks and
// the chunk blocks are swept a piece at a time as the allocator needs cells
// and chunks, and a block not yet swept keeps the marks of the last marking,
// which nothing but the collector writes.
#include "Script.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>

// ---- allocation through one door, with a fault mode for tests ------------

namespace {
thread_local long tFailAfter = 0;
thread_local long tAllocations = 0;
thread_local bool tFailed = false;

bool FaultStrikes() {
  if (tFailAfter <= 0) return false;
  if (++tAllocations < tFailAfter) return false;
  tFailed = true;
  return true;
}

// Marking in steps is on for a machine with a step rate once its cells in
// use reach the floor; below it every collection stops the world.
bool StepsOn(const sxMachine* the) {
  return the->markStepCells > 0 && the->currentHeapCount >= the->markStepFloor;
}
}  // namespace

void fxFailAllocationAfter(long n) {
  tFailAfter = n;
  tAllocations = 0;
  tFailed = false;
}

bool fxAllocationFailed() { return tFailed; }

void* fxAllocate(size_t size) {
  if (FaultStrikes()) return nullptr;
  return std::malloc(size ? size : 1);
}

void* fxAllocateZeroed(size_t size) {
  if (FaultStrikes()) return nullptr;
  return std::calloc(1, size ? size : 1);
}

void* fxReallocate(void* data, size_t size) {
  if (FaultStrikes()) return nullptr;
  return std::realloc(data, size ? size : 1);
}

void fxFree(void* data) { std::free(data); }

namespace {

// Large heaps are laid on huge pages where the system offers them: a first
// touch then faults once per 2 MiB rather than once per page, which is most
// of what filling a fresh heap costs (and more so on a virtual machine).
constexpr size_t kHugePageBytes = size_t(1) << 21;

// bytes of memory aligned to align (a power of two, at least a page) apart
// from malloc, through the door's fault mode; null when it fails.
void* MapAligned(size_t bytes, size_t align, bool checked = true) {
  if (checked && FaultStrikes()) return nullptr;
  void* raw = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = uintptr_t(raw), aligned = (start + align - 1) & ~(align - 1), end = start + bytes + align;
  if (aligned > start) munmap(raw, aligned - start);
  if (end > aligned + bytes) munmap((void*)(aligned + bytes), end - aligned - bytes);
  return (void*)aligned;
}

void AdviseHugePages(void* memory, size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(memory, bytes, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)bytes;
#endif
}

// Fresh mapped memory the allocator will reach later is faulted in ahead of
// it by one thread of the process, a huge page at a time, so that the first
// touch (the system zeroing the page, slow on a virtual machine) is no part
// of the program's time. Faulting in changes no byte: the work is a hint,
// dropped whenever memory goes back to the system or to the kept blocks.
struct PREFAULTS {
  struct RANGE {
    uint8_t* from;
    uint8_t* to;
  };
  static constexpr int kMost = 64;
  std::mutex lock;
  std::condition_variable wake, idle;
  RANGE ranges[kMost];
  int count = 0;
  bool busy = false;     // the thread is faulting a piece in
  bool started = false;  // the thread serves the ranges
};

// Never destroyed: its thread outlives exit's destructors. A forked child,
// which has no thread of its parent's, starts on a fresh one (the parent's
// is held still while it forks, and stays reachable).
PREFAULTS* gPrefaults = nullptr;
PREFAULTS* gParentPrefaults = nullptr;

PREFAULTS& Prefaults() {
  static bool once = [] {
    gPrefaults = new PREFAULTS;
    pthread_atfork([] { gPrefaults->lock.lock(); }, [] { gPrefaults->lock.unlock(); },
                   [] {
                     gParentPrefaults = gPrefaults;
                     gPrefaults = new PREFAULTS;
                   });
    return true;
  }();
  (void)once;
  return *gPrefaults;
}

void ServePrefaults() {
  PREFAULTS& prefaults = Prefaults();
  std::unique_lock<std::mutex> hold(prefaults.lock);
  for (;;) {
    while (!prefaults.count) {
      prefaults.idle.notify_all();
      prefaults.wake.wait(hold);
    }
    PREFAULTS::RANGE& range = prefaults.ranges[0];
    uint8_t* from = range.from;
    uint8_t* to = std::min(range.to, from + kHugePageBytes);
    range.from = to;
    if (range.from >= range.to)
      std::memmove(prefaults.ranges, prefaults.ranges + 1, sizeof(PREFAULTS::RANGE) * size_t(--prefaults.count));
    prefaults.busy = true;
    hold.unlock();
#ifdef MADV_POPULATE_WRITE
    madvise(from, size_t(to - from), MADV_POPULATE_WRITE);
#endif
    hold.lock();
    prefaults.busy = false;
  }
}

// Asks for [from, to) (huge page aligned) to be faulted in; nothing when the
// thread cannot start or the queue is full.
void Prefault(uint8_t* from, uint8_t* to) {
#ifdef MADV_POPULATE_WRITE
  if (from >= to) return;
  PREFAULTS& prefaults = Prefaults();
  std::lock_guard<std::mutex> hold(prefaults.lock);
  if (!prefaults.started) {
    pthread_t thread;
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    bool started = pthread_create(&thread, nullptr, [](void*) -> void* {
      ServePrefaults();
      return nullptr;
    }, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (!started) return;
    pthread_detach(thread);
    prefaults.started = true;
  }
  if (prefaults.count == PREFAULTS::kMost) return;
  prefaults.ranges[prefaults.count++] = {from, to};
  prefaults.wake.notify_all();
#else
  (void)from;
  (void)to;
#endif
}

// Before memory goes back: the ranges asked for are dropped and a piece
// being faulted in is waited for. With all, every range is faulted in
// first instead (for tests).
void SettlePrefaults(bool all = false) {
  PREFAULTS& prefaults = Prefaults();
  std::unique_lock<std::mutex> hold(prefaults.lock);
  if (!prefaults.started) return;
  if (!all) prefaults.count = 0;
  while (prefaults.count || prefaults.busy) prefaults.idle.wait(hold);
}

}  // namespace

void fxSettlePrefaults() { SettlePrefaults(true); }

bool fxTortureCollects() {
#ifdef SX_GC_TORTURE
  return true;
#else
  return false;
#endif
}

// ---- chunks --------------------------------------------------------------

namespace {

constexpr int64_t kChunkHeader = sizeof(sxChunk);
// The largest chunk a 32-bit size word can describe.
constexpr int64_t kLargestChunk = 0xFFFFFFF0;

inline sxChunk* ChunkOf(const void* data) { return (sxChunk*)((uint8_t*)data - kChunkHeader); }
inline void* PayloadOf(sxChunk* chunk) { return (uint8_t*)chunk + kChunkHeader; }

// Sizes are multiples of 16: up to SX_EXACT_CHUNK_BYTES a class holds one
// size, so every chunk of a class at or above a size's own fits it.
int ChunkClass(uint64_t size) {
  constexpr int exact = SX_EXACT_CHUNK_BYTES / 16;
  if (size <= SX_EXACT_CHUNK_BYTES) return int(size / 16) - 1;
  if (size < 4112) return exact;
  if (size < 32784) return exact + 1;
  return exact + 2;
}

// Free chunks of a header alone stay unlisted until a sweep merges them.
void ListFreeChunk(sxMachine* the, sxChunk* chunk, uint32_t size, int forceClass = -1) {
  chunk->size = size;
  chunk->flags = SX_CHUNK_FREE;
  if (size <= kChunkHeader) {
    chunk->link = nullptr;
    return;
  }
  int c = forceClass >= 0 ? forceClass : ChunkClass(size);
  chunk->link = the->freeChunks[c];
  the->freeChunks[c] = chunk;
  the->listedChunkClasses[c >> 6] |= uint64_t(1) << (c & 63);
}

// The first class from c on whose list may hold chunks, or
// SX_CHUNK_CLASSES for none.
int NextListedClass(const sxMachine* the, int c) {
  for (; c < SX_CHUNK_CLASSES; c = (c | 63) + 1) {
    uint64_t bits = the->listedChunkClasses[c >> 6] >> (c & 63);
    if (bits) return std::min(c + __builtin_ctzll(bits), int(SX_CHUNK_CLASSES));
  }
  return SX_CHUNK_CLASSES;
}

// The total size of a chunk for n payload bytes, or -1 past the size word.
int64_t ChunkTotal(int64_t n) {
  int64_t t = ((n + 15) & ~int64_t(15)) + kChunkHeader;
  return t > kLargestChunk ? -1 : t;
}

void* TakeChunk(sxMachine* the, int64_t total) {
  for (int c = NextListedClass(the, ChunkClass(total)); c < SX_CHUNK_CLASSES; c = NextListedClass(the, c + 1)) {
    sxChunk** link = &the->freeChunks[c];
    if (!*link) the->listedChunkClasses[c >> 6] &= ~(uint64_t(1) << (c & 63));
    while (sxChunk* chunk = *link) {
      if (chunk->size >= total) {
        *link = chunk->link;
        // The next request of this size takes the chunk after it: fetched now.
        if (chunk->link) __builtin_prefetch(chunk->link, 1);
        uint32_t rest = chunk->size - uint32_t(total);
        chunk->size = uint32_t(total);
        // Made while a marking in steps is under way: kept by it.
        chunk->flags = the->marking ? uint32_t(SX_CHUNK_MARK) : 0u;
        chunk->link = nullptr;
        if (rest) ListFreeChunk(the, (sxChunk*)((uint8_t*)chunk + total), rest);
        return PayloadOf(chunk);
      }
      link = &chunk->link;
    }
  }
  return nullptr;
}

// The bytes the chunk blocks hold, free or not.
int64_t BlockBytes(const sxMachine* the) {
  int64_t bytes = 0;
  for (const sxBlock* block = the->firstBlock; block; block = block->next)
    bytes += (const uint8_t*)block->end - (const uint8_t*)(block + 1);
  return bytes;
}

// Past the increment, chunk blocks grow in proportion to what the blocks
// hold, so that a growing live set costs a bounded number of collections.
int64_t ChunkStep(const sxMachine* the, int64_t total) {
  int64_t bytes = BlockBytes(the);
  return std::max(total, std::min(bytes / 4, int64_t(kLargestChunk) / 2));
}

// Free chunk bytes below a quarter of what the blocks hold count as low.
bool ChunksLow(const sxMachine* the) {
  int64_t free = 0;
  for (const sxChunk* list : the->freeChunks)
    for (const sxChunk* chunk = list; chunk; chunk = chunk->link) free += chunk->size;
  return free < BlockBytes(the) / 4;
}

// ---- the chunk sweep --------------------------------------------------------
//
// A marking leaves the chunk blocks as they are: the sweep walks them after
// it, a piece at a time, as the allocator finds no listed chunk to fit or
// while the next marking draws near. Blocks added since the marking lie
// before the swept part of the list and are never walked. Until its block is
// swept a live chunk keeps its mark, dead chunks their headers, and no free
// chunk of the part not yet walked is listed. A marking begins only once the
// sweep is done.

// The whole pages inside a free run go back to the system when the run
// takes in a newly dead chunk of at least this size: the old element stores
// of a grown array would otherwise stay resident until small chunks reuse
// them. Such pages read as zero, not poisoned, until they are taken again.
// Runs of smaller dead chunks are kept however large, so that churning small
// chunks (texts made and dropped) does not fault the same pages anew after
// every marking.
constexpr uint64_t kReleasedRun = 1024 * 1024;

// The bytes of chunks a step of the sweep walks at the most (a chunk is
// never split, nor a dead run cut, between steps).
constexpr int64_t kChunkSweepPiece = 256 * 1024;

// How far ahead of the chunk it walks the sweep fetches memory.
constexpr ptrdiff_t kSweepFetchAhead = 1024;

void ReleasePages(uint8_t* from, uint8_t* to) {
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1), last = uintptr_t(to) & ~(page - 1);
  if (last > first) madvise((void*)first, last - first, MADV_DONTNEED);
}

// After a marking: every free list emptied, every block to be walked.
void BeginChunkSweep(sxMachine* the) {
  for (int c = 0; c < SX_CHUNK_CLASSES; c++) the->freeChunks[c] = nullptr;
  sxBlock* block = the->firstBlock;
  the->chunkSweep = {block, block ? (uint8_t*)(block + 1) : nullptr, nullptr, 0, BlockBytes(the), false};
}

// The run in progress listed as one free chunk; answers its size.
uint64_t ListSweptRun(sxMachine* the) {
  sxChunkSweep& sweep = the->chunkSweep;
  uint64_t listed = sweep.runSize;
  if (sweep.run) {
    if (sweep.runFresh)
      ReleasePages((uint8_t*)sweep.run + kChunkHeader, (uint8_t*)sweep.run + sweep.runSize);
    ListFreeChunk(the, sweep.run, uint32_t(sweep.runSize));
  }
  sweep.run = nullptr;
  sweep.runSize = 0;
  sweep.runFresh = false;
  return listed;
}

// Chunk blocks of a huge page or more are mapped apart, on huge pages; the
// smaller ones come from malloc. The size alone tells which.
bool MappedBlockBytes(int64_t bytes) { return bytes >= int64_t(kHugePageBytes); }

// A mapped block the sweep found wholly free goes back to the system, so
// that the heap limit counts only what the blocks still hold (the dead texts
// of a string doubled again and again would otherwise pass it). The sweep
// goes on with the next block.
bool ReleaseFreeBlock(sxMachine* the) {
  sxChunkSweep& sweep = the->chunkSweep;
  sxBlock* block = sweep.block;
  size_t bytes = size_t(block->end - (uint8_t*)block);
  if (!MappedBlockBytes(int64_t(bytes)) || sweep.run != (sxChunk*)(block + 1) ||
      sweep.runSize != uint64_t(block->end - (uint8_t*)(block + 1)))
    return false;
  sweep.run = nullptr;
  sweep.runSize = 0;
  sweep.runFresh = false;
  sxBlock** link = &the->firstBlock;
  while (*link != block) link = &(*link)->next;
  *link = block->next;
  sweep.block = block->next;
  sweep.at = sweep.block ? (uint8_t*)(sweep.block + 1) : nullptr;
  // No prefault may still be writing into it.
  SettlePrefaults();
  munmap(block, bytes);
  return true;
}

// Walks about budget bytes of chunks on from where the sweep stopped, or
// until it lists a run of at least want bytes: a marked chunk loses its
// mark and ends the run in progress; dead and free chunks join the run, the
// dead ones poisoned. Answers whether any is left.
bool SweepChunks(sxMachine* the, int64_t budget, uint64_t want = UINT64_MAX) {
  sxChunkSweep& sweep = the->chunkSweep;
  while (sweep.block) {
    uint8_t* end = sweep.block->end;
    uint8_t* at = sweep.at;
    uint8_t* const from = at;
    while (at < end && budget > 0) {
      sxChunk* chunk = (sxChunk*)at;
      // The headers ahead are fetched while this one is read: chunks lie one
      // after the other, most of them a few lines long.
      if (at + kSweepFetchAhead < end) __builtin_prefetch(at + kSweepFetchAhead, 1);
      uint32_t size = chunk->size;
      if (chunk->flags & SX_CHUNK_MARK) {
        chunk->flags = 0;
        if (ListSweptRun(the) >= want) budget = 0;
      } else {
        bool dead = !(chunk->flags & SX_CHUNK_FREE);
        if (sweep.run) {
          std::memset(chunk, 0xFD, kChunkHeader);
          sweep.runSize += size;
          // A merged run past the size word starts a new one.
          if (sweep.runSize > uint64_t(kLargestChunk)) {
            sweep.runSize -= size;
            ListSweptRun(the);
            sweep.run = chunk;
            sweep.runSize = size;
          }
        } else {
          sweep.run = chunk;
          sweep.runSize = size;
        }
        // Dead payloads are poisoned, but for those whose pages go back;
        // free ones were poisoned or released when freed.
        if (dead) {
          if (size >= kReleasedRun)
            sweep.runFresh = true;
          else
            std::memset(PayloadOf(chunk), 0xFD, size - kChunkHeader);
        }
      }
      at += size;
      budget -= size;
    }
    sweep.left -= at - from;
    if (at < end) {
      sweep.at = at;
      return true;
    }
    if (ReleaseFreeBlock(the)) continue;
    bool fits = ListSweptRun(the) >= want;
    sweep.block = sweep.block->next;
    sweep.at = sweep.block ? (uint8_t*)(sweep.block + 1) : nullptr;
    if (fits) return sweep.block != nullptr;
  }
  sweep.left = 0;
  return false;
}

void FinishChunkSweep(sxMachine* the) {
  if (the->chunkSweep.block) SweepChunks(the, INT64_MAX);
}

// Takes a listed chunk, sweeping on while none fits and blocks are left:
// each step ends once it lists a run that fits, so that the lists are
// searched again only then.
void* TakeSweptChunk(sxMachine* the, int64_t total) {
  for (;;) {
    if (void* data = TakeChunk(the, total)) return data;
    if (!the->chunkSweep.block) return nullptr;
    SweepChunks(the, INT64_MAX, uint64_t(total));
  }
}


void TooLarge(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "memory request too large"); }

// The bytes counted against the heap limit: cells put in use and chunk blocks.
int64_t HeldBytes(const sxMachine* the) {
  return int64_t(the->maximumHeapCount) * int64_t(sizeof(sxSlot)) + BlockBytes(the);
}

// The bytes the heap limit still allows, or INT64_MAX without a limit.
int64_t LimitRoom(const sxMachine* the) {
  if (the->heapLimit <= 0) return INT64_MAX;
  int64_t allowed = the->heapLimit + (the->heapLimitReached ? int64_t(SX_HEAP_LIMIT_SLACK) : 0);
  return std::max<int64_t>(0, allowed - HeldBytes(the));
}

bool WithinLimit(const sxMachine* the, int64_t more) { return more <= LimitRoom(the); }

// Growth that cannot wait failed the limit: the error is made within the
// slack, then thrown on. Past the slack too, the error itself has no room:
// the throw carries the exception already made.
[[noreturn]] void LimitReached(sxMachine* the) {
  if (the->heapLimitReached) fxAbort(the);
  the->heapLimitReached = true;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of memory: the heap limit of %lld bytes is reached",
                   (long long)the->heapLimit);
  fxLandJump(the, &jump);
  the->heapLimitReached = false;
  fxJump(the);
}

// Chunk blocks on huge pages that deleted machines let go, kept for the next
// machines of the process (each page makes one, its first block of one
// size): their pages are mostly in already, and the bytes their machine
// wrote are zeroed (the free run that ends a block holds poison at most), so
// a kept block holds nothing of the machine before.
constexpr int kKeptChunkBlocks = 4;
// Larger blocks (a script's large texts and arrays) go back to the system.
constexpr size_t kKeptChunkBlockBytes = size_t(16) << 20;
struct KEPT_CHUNK_BLOCKS {
  std::mutex lock;
  sxBlock* blocks[kKeptChunkBlocks];
  int count = 0;
};
KEPT_CHUNK_BLOCKS& KeptChunkBlocks() {
  static KEPT_CHUNK_BLOCKS kept;
  return kept;
}

// Where the bytes its machine wrote end: before the payload of the free
// chunk that ends the block, chunks being laid from the front. Mid-sweep,
// merged headers are gone, and so the whole block counts.
uint8_t* WrittenEnd(const sxMachine* the, sxBlock* block) {
  if (the->chunkSweep.block) return block->end;
  uint8_t* at = (uint8_t*)(block + 1);
  sxChunk* last = nullptr;
  while (at < block->end) {
    sxChunk* chunk = (sxChunk*)at;
    if (chunk->size < kChunkHeader || chunk->size % 16 || chunk->size > uint64_t(block->end - at)) return block->end;
    last = chunk;
    at += chunk->size;
  }
  return last && (last->flags & SX_CHUNK_FREE) ? (uint8_t*)PayloadOf(last) : block->end;
}

size_t KeptBytes(const sxBlock* block) { return size_t(block->end - (const uint8_t*)block); }

// The store full, its oldest block goes: blocks of a size no machine asks
// for again do not hold the room.
void KeepChunkBlock(const sxMachine* the, sxBlock* block) {
  if (KeptBytes(block) > kKeptChunkBlockBytes) {
    munmap(block, KeptBytes(block));
    return;
  }
  uint8_t* end = block->end;
  std::memset((void*)block, 0, size_t(WrittenEnd(the, block) - (uint8_t*)block));
  block->end = end;
  sxBlock* oldest = nullptr;
  {
    KEPT_CHUNK_BLOCKS& kept = KeptChunkBlocks();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.count == kKeptChunkBlocks) {
      oldest = kept.blocks[0];
      std::memmove(kept.blocks, kept.blocks + 1, sizeof(sxBlock*) * size_t(kKeptChunkBlocks - 1));
      kept.count--;
    }
    kept.blocks[kept.count++] = block;
  }
  if (oldest) munmap(oldest, KeptBytes(oldest));
}

// A kept block of exactly these bytes, header included; null when none.
uint8_t* TakeKeptChunkBlock(size_t bytes) {
  KEPT_CHUNK_BLOCKS& kept = KeptChunkBlocks();
  std::lock_guard<std::mutex> hold(kept.lock);
  for (int i = kept.count - 1; i >= 0; i--) {
    sxBlock* block = kept.blocks[i];
    if (KeptBytes(block) != bytes) continue;
    std::memmove(kept.blocks + i, kept.blocks + i + 1, sizeof(sxBlock*) * size_t(kept.count - i - 1));
    kept.count--;
    return (uint8_t*)block;
  }
  return nullptr;
}

}  // namespace

void fxFreeChunkBlocks(sxMachine* the) {
  SettlePrefaults();
  while (sxBlock* block = the->firstBlock) {
    the->firstBlock = block->next;
    size_t bytes = size_t(block->end - (uint8_t*)block);
    if (MappedBlockBytes(int64_t(bytes)))
      KeepChunkBlock(the, block);
    else
      fxFree(block);
  }
  for (sxChunk*& list : the->freeChunks) list = nullptr;
  the->chunkSweep = {};
}

uint32_t fxChunkPayloadSize(const void* data) { return ChunkOf(data)->size - uint32_t(kChunkHeader); }

void fxAllocateChunks(sxMachine* the, int64_t size) {
  size = (size + 15) & ~int64_t(15);
  // The increment only where the limit leaves room for it.
  if (!(the->collectFlag & SX_COLLECT_WANTED) && size < the->minimumChunksSize &&
      WithinLimit(the, the->minimumChunksSize + int64_t(sizeof(sxBlock))))
    size = the->minimumChunksSize;
  if (size > kLargestChunk) TooLarge(the);
  if (!WithinLimit(the, size + int64_t(sizeof(sxBlock)))) LimitReached(the);
  uint8_t* memory;
  if (MappedBlockBytes(size + int64_t(sizeof(sxBlock)))) {
    // Whole huge pages, where the limit leaves room for the rounding.
    int64_t whole = int64_t((size_t(size) + sizeof(sxBlock) + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
    if (WithinLimit(the, whole)) size = whole - int64_t(sizeof(sxBlock));
    if (FaultStrikes()) fxAbort(the);
    memory = TakeKeptChunkBlock(size_t(size) + sizeof(sxBlock));
    if (memory) {
      // Pages of its dead runs went back, or its machine went before they
      // were all in.
      Prefault(memory, memory + size + sizeof(sxBlock));
    } else {
      memory = (uint8_t*)MapAligned(size_t(size) + sizeof(sxBlock), kHugePageBytes, false);
      if (memory) {
        AdviseHugePages(memory, size_t(size) + sizeof(sxBlock));
        // The first huge page is taken at once; the others ahead of use.
        Prefault(memory + kHugePageBytes, memory + size + sizeof(sxBlock));
      }
    }
  } else {
    memory = (uint8_t*)fxAllocate(size_t(size) + sizeof(sxBlock));
  }
  if (!memory) fxAbort(the);
  sxBlock* block = (sxBlock*)memory;
  block->next = the->firstBlock;
  block->end = memory + sizeof(sxBlock) + size;
  the->firstBlock = block;
  ListFreeChunk(the, (sxChunk*)(memory + sizeof(sxBlock)), uint32_t(size), SX_CHUNK_CLASSES - 1);
}

namespace {

void MadeWhileMarking(sxMachine* the, int64_t bytes);
void ChunksRanShort(sxMachine* the);
bool PaceSweep(sxMachine* the, int64_t cells);

// A piece of growth between collections marking in steps: a sixteenth of
// what the blocks hold (a large piece lies on huge pages), at least the
// increment and what is asked.
int64_t ChunkPiece(const sxMachine* the, int64_t total) {
  return std::max({total, int64_t(the->minimumChunksSize), BlockBytes(the) / 16});
}

void* TakeOrGrowChunk(sxMachine* the, int64_t total) {
  if (void* data = TakeSweptChunk(the, total)) return data;
  // Marking in steps, chunks that run out outside a marking grow the blocks
  // by what is asked rather than stop the world for a collection of
  // everything; the next marking frees what died. Between two collections
  // that is the first request whatever its size (a collection seldom frees
  // a run as large as a large one), then a quarter of what the blocks hold,
  // in pieces of a sixteenth of it (a large piece lies on huge pages).
  if (StepsOn(the) && !the->marking && (the->collectFlag & SX_COLLECT_ENABLED)) {
    int64_t size = ChunkPiece(the, total);
    if ((the->chunkGrowth == 0 || the->chunkGrowth + size <= BlockBytes(the) / 4) && WithinLimit(the, size * 2)) {
      the->chunkGrowth += size;
      fxAllocateChunks(the, size);
      return TakeChunk(the, total);
    }
    // The allowance is spent: rather than stop the world, a marking in
    // steps begins, and the blocks grow while it runs.
    fxBeginMarking(the);
    ChunksRanShort(the);
  }
  // A marking in steps under way frees no chunk before it ends: the blocks
  // grow instead of ending it early, by the same pieces, so that they end
  // near what the marking's last stretch needs rather than a quarter past it.
  // Near the heap limit, a collection comes first.
  if (the->marking && the->markStepCells > 0 && WithinLimit(the, ChunkPiece(the, total) * 2)) {
    ChunksRanShort(the);
    fxAllocateChunks(the, ChunkPiece(the, total));
    return TakeChunk(the, total);
  }
  fxCollect(the);
  // As with the heap: a collection that leaves the blocks nearly full grows
  // them now, or a large live text would cost a collection per small gain.
  // What it freed is known once the blocks are swept.
  FinishChunkSweep(the);
  if ((the->collectFlag & SX_COLLECT_ENABLED) && ChunksLow(the) && WithinLimit(the, ChunkStep(the, total) * 2))
    fxAllocateChunks(the, ChunkStep(the, total));
  if (void* data = TakeChunk(the, total)) return data;
  // Past the limit's room, no more than asked.
  fxAllocateChunks(the, WithinLimit(the, ChunkStep(the, total) * 2) ? ChunkStep(the, total) : total);
  return TakeChunk(the, total);
}

}  // namespace

void* fxNewChunk(sxMachine* the, int64_t size) {
  if (size <= 0) return nullptr;
  int64_t total = ChunkTotal(size);
  if (total < 0) TooLarge(the);
#ifdef SX_GC_TORTURE
  fxCollect(the);
#endif
  void* data = TakeOrGrowChunk(the, total);
  if (the->marking)
    MadeWhileMarking(the, total);
  else if (the->sweepEvery > 0)
    PaceSweep(the, total / int64_t(sizeof(sxSlot)));
  return data;
}

void* fxRenewChunk(sxMachine* the, void* data, int64_t size) {
  if (size <= 0 || !data) return nullptr;
  int64_t total = ChunkTotal(size);
  if (total < 0) return nullptr;
  sxChunk* chunk = ChunkOf(data);
  if (total == chunk->size) return data;
  if (total < chunk->size) {
    // A marking in steps may still walk the old length: the chunk keeps it.
    if (the->marking) return data;
    uint32_t rest = chunk->size - uint32_t(total);
    chunk->size = uint32_t(total);
    sxChunk* tail = (sxChunk*)((uint8_t*)chunk + total);
    // Still marked, the chunk lies where the sweep has yet to walk: the
    // tail is left to it, unlisted, to merge with what follows.
    if (chunk->flags & SX_CHUNK_MARK) {
      tail->size = rest;
      tail->flags = SX_CHUNK_FREE;
      tail->link = nullptr;
    } else {
      ListFreeChunk(the, tail, rest);
    }
    return data;
  }
  uint32_t delta = uint32_t(total - chunk->size);
  uint8_t* end = (uint8_t*)chunk + chunk->size;
  for (int c = ChunkClass(delta); c < SX_CHUNK_CLASSES; c++) {
    sxChunk* next = the->freeChunks[c];
    if ((uint8_t*)next == end && next->size >= delta) {
      the->freeChunks[c] = next->link;
      uint32_t rest = next->size - delta;
      chunk->size = uint32_t(total);
      if (rest) ListFreeChunk(the, (sxChunk*)((uint8_t*)chunk + total), rest);
      return data;
    }
  }
  return nullptr;
}

// ---- cells ---------------------------------------------------------------

sxSlot* fxAllocateSlots(sxMachine* the, int64_t count) {
  if (count <= 0 || count > INT32_MAX / int64_t(sizeof(sxSlot))) TooLarge(the);
  sxSlot* slots = (sxSlot*)fxAllocate(size_t(count) * sizeof(sxSlot));
  if (!slots) fxAbort(the);
  return slots;
}

// A heap block: its header cell (next block, and in w0 the limit of the
// cells put in use), then its mark map, a bit per cell of the block from the
// header on, then its cells. Each block is taken at its full size and
// aligned to it, so that a cell finds its map from its address; its cells are
// put in use from the first on, as the heap grows, and pages not yet reached
// are never touched.
namespace {

constexpr uintptr_t kHeapBlockBytes = uintptr_t(SX_HEAP_BLOCK_BYTES);
constexpr int32_t kHeapBlockCells = int32_t(kHeapBlockBytes / sizeof(sxSlot));
constexpr int32_t kMapBitsPerCell = int32_t(sizeof(sxSlot) * 8);
constexpr int32_t kMapCells = (kHeapBlockCells + kMapBitsPerCell - 1) / kMapBitsPerCell;
constexpr int32_t kBlockCells = kHeapBlockCells - 1 - kMapCells;
constexpr uint16_t kHeapBlockID = 0x4842;  // on every block's header cell
static_assert((kHeapBlockBytes & (kHeapBlockBytes - 1)) == 0 && kHeapBlockBytes % sizeof(sxSlot) == 0);

inline sxSlot* BlockOf(const sxSlot* slot) { return (sxSlot*)(uintptr_t(slot) & ~(kHeapBlockBytes - 1)); }
inline uint64_t* MapOf(sxSlot* heap) { return (uint64_t*)(heap + 1); }
inline sxSlot* FirstCell(sxSlot* heap) { return heap + 1 + kMapCells; }
inline sxSlot* CellLimit(sxSlot* heap) { return (sxSlot*)heap->value.words.w0; }

// The word of the mark map that holds the cell's bit, and the bit. Only
// heap cells have one: checked in test builds.
inline uint64_t* MarkWord(const sxSlot* slot, uint64_t& bit) {
  sxSlot* heap = BlockOf(slot);
  assert(heap->ID == kHeapBlockID && slot >= FirstCell(heap) && slot < CellLimit(heap));
  size_t index = size_t(slot - heap);
  bit = uint64_t(1) << (index & 63);
  return MapOf(heap) + (index >> 6);
}

inline bool IsMarked(const sxSlot* slot) {
  uint64_t bit;
  return __atomic_load_n(MarkWord(slot, bit), __ATOMIC_RELAXED) & bit;
}

bool SweepNextBlock(sxMachine* the);
bool MarkingDue(const sxMachine* the);
bool SweepDue(const sxMachine* the);
void MadeWhileMarking(sxMachine* the, sxSlot* slot);
void DropMarking(sxMachine* the);

// Heap blocks are mapped apart from malloc, which would put a header of its
// own on the page before each one: aligned to their size, through the door's
// fault mode.
// A heap that already fills a huge page's worth of blocks takes its next
// blocks from arenas of a huge page each; a small one keeps to blocks of
// ordinary pages, so that a small machine holds little memory.
constexpr int32_t kArenaBlocks = int32_t(kHugePageBytes / kHeapBlockBytes);
static_assert(kHugePageBytes % kHeapBlockBytes == 0);

// Blocks that deleted machines let go, kept for the next machines of the
// process (each page makes one, of some ten blocks): their pages are already
// in, and the part that was in use is zeroed, so a kept block reads as a
// fresh one.
constexpr int kKeptBlocks = 64;
struct KEPT_BLOCKS {
  std::mutex lock;
  void* blocks[kKeptBlocks];
  int count = 0;
};
KEPT_BLOCKS& KeptBlocks() {
  static KEPT_BLOCKS kept;
  return kept;
}

// False when the store is full: the caller unmaps the block. A block never
// put in use (the rest of an arena) is zero already.
bool KeepHeapBlock(sxSlot* heap, bool used = true) {
  KEPT_BLOCKS& kept = KeptBlocks();
  {
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.count == kKeptBlocks) return false;
  }
  // Zeroed before it is listed: another thread may take it at once.
  if (used) std::memset((void*)heap, 0, size_t((uint8_t*)CellLimit(heap) - (uint8_t*)heap));
  std::lock_guard<std::mutex> hold(kept.lock);
  if (kept.count == kKeptBlocks) return false;
  kept.blocks[kept.count++] = heap;
  return true;
}

void* TakeKeptBlock() {
  KEPT_BLOCKS& kept = KeptBlocks();
  std::lock_guard<std::mutex> hold(kept.lock);
  return kept.count ? kept.blocks[--kept.count] : nullptr;
}

void* MapHeapBlock(sxMachine* the) {
  int32_t blocks = 0;
  for (sxSlot* heap = the->firstHeap; heap && blocks < kArenaBlocks; heap = heap->next) blocks++;
  if (blocks < kArenaBlocks) {
    if (FaultStrikes()) return nullptr;
    if (void* kept = TakeKeptBlock()) return kept;
    return MapAligned(kHeapBlockBytes, kHeapBlockBytes, false);
  }
  // A kept block spares a fresh huge page, which the system zeroes whole.
  if (void* kept = TakeKeptBlock()) return kept;
  if (!the->heapArenaLeft) {
    // Two huge pages: the second is faulted in while the first is used.
    uint8_t* arena = (uint8_t*)MapAligned(2 * kHugePageBytes, kHugePageBytes);
    if (!arena) return nullptr;
    AdviseHugePages(arena, 2 * kHugePageBytes);
    Prefault(arena + kHugePageBytes, arena + 2 * kHugePageBytes);
    the->heapArena = arena;
    the->heapArenaLeft = 2 * kArenaBlocks;
  }
  void* block = the->heapArena;
  the->heapArena += kHeapBlockBytes;
  the->heapArenaLeft--;
  return block;
}

// A new block at the head of the heap list, no cell in use yet.
sxSlot* AddHeapBlock(sxMachine* the) {
  sxSlot* heap = (sxSlot*)MapHeapBlock(the);
  if (!heap) fxAbort(the);
  heap->next = the->firstHeap;
  heap->ID = kHeapBlockID;
  heap->kind = SX_UNDEFINED_KIND;
  heap->flag = 0;
  heap->value.words.w0 = FirstCell(heap);
  heap->value.words.w1 = nullptr;
  std::memset((void*)MapOf(heap), 0, size_t(kMapCells) * sizeof(sxSlot));
  the->firstHeap = heap;
  return heap;
}

// n more cells of the head block put in use, and listed free.
void ExtendHeapBlock(sxMachine* the, sxSlot* heap, int32_t n) {
  sxSlot* first = CellLimit(heap);
  for (int32_t i = 0; i < n; i++) {
    sxSlot* slot = first + i;
    slot->next = i + 1 < n ? slot + 1 : the->freeHeap;
    slot->ID = 0;
    slot->kind = SX_UNDEFINED_KIND;
    slot->flag = 0;
  }
  heap->value.words.w0 = first + n;
  the->freeHeap = first;
  the->maximumHeapCount += n;
}

}  // namespace

void fxFreeHeaps(sxMachine* the) {
  SettlePrefaults();
  DropMarking(the);
  while (sxSlot* heap = the->firstHeap) {
    the->firstHeap = heap->next;
    if (!KeepHeapBlock(heap)) munmap(heap, kHeapBlockBytes);
  }
  for (; the->heapArenaLeft > 0; the->heapArenaLeft--, the->heapArena += kHeapBlockBytes)
    if (!KeepHeapBlock((sxSlot*)the->heapArena, false)) break;
  if (the->heapArenaLeft) munmap(the->heapArena, size_t(the->heapArenaLeft) * kHeapBlockBytes);
  the->heapArena = nullptr;
  the->heapArenaLeft = 0;
  the->freeHeap = the->sweepHeap = nullptr;
  the->heapDue = 0;
}

namespace {

// count more cells in use, in new blocks once the head block is full.
void PutCellsInUse(sxMachine* the, int32_t count) {
  if (int64_t(the->maximumHeapCount) + count > INT32_MAX) TooLarge(the);
  while (count > 0) {
    sxSlot* heap = the->firstHeap;
    int32_t room = heap ? int32_t(heap + kHeapBlockCells - CellLimit(heap)) : 0;
    if (!room) {
      heap = AddHeapBlock(the);
      room = kBlockCells;
    } else if (the->sweepHeap == heap) {
      // Its cells are listed by its sweep first: new ones are not marked.
      SweepNextBlock(the);
    }
    int32_t n = std::min(count, room);
    ExtendHeapBlock(the, heap, n);
    count -= n;
  }
}

}  // namespace

void fxGrowHeap(sxMachine* the, int32_t count) {
  PutCellsInUse(the, count < 1 ? 1 : count);
  the->collectFlag &= ~SX_COLLECT_HEAP_LOW;
}

namespace {

// Past the increment, the heap grows, and counts as low, in proportion to its
// size, so that a large live set costs a bounded number of collections per
// cell allocated rather than one per increment. Marking in steps, the room a
// marking needs is already kept apart, and the live cells, not the heap, set
// the growth: a heap grown for room would otherwise grow again by a share of
// that room at every marking.
int32_t GrowthShare(const sxMachine* the) { return the->heapGrowthShare > 0 ? the->heapGrowthShare : SX_HEAP_GROWTH_SHARE; }
int32_t GrowthBase(const sxMachine* the) { return StepsOn(the) ? the->currentHeapCount : the->maximumHeapCount; }
int32_t HeapStep(const sxMachine* the) { return std::max(the->minimumHeapCount, GrowthBase(the) / GrowthShare(the)); }
int32_t HeapReserve(const sxMachine* the) {
  return std::max(the->minimumHeapCount, GrowthBase(the) / (2 * GrowthShare(the)));
}

// Marking in steps, the heap's growth is only decided by a collection and
// its cells are put in use as the allocator runs out, a piece at a time:
// the first touch of fresh pages is then no part of the collection's pause.
constexpr int32_t kDuePiece = 4096;

bool GrowsLater(const sxMachine* the) { return StepsOn(the) && (the->collectFlag & SX_COLLECT_ENABLED); }

void PutDueCellsInUse(sxMachine* the) {
  int32_t n = std::min(the->heapDue, kDuePiece);
  the->heapDue -= n;
  PutCellsInUse(the, n);
}

// A collection that finds the heap low after one that did too grows it.
void CollectGrowingWhenLow(sxMachine* the, int32_t growth) {
  bool wasLow = the->collectFlag & SX_COLLECT_HEAP_LOW;
  int32_t due = the->heapDue;
  fxCollect(the);
  if (!wasLow || !(the->collectFlag & SX_COLLECT_HEAP_LOW)) return;
  if (GrowsLater(the)) {
    // The growth asked before the collection is bounded by the share of
    // what it found live; the room it left for the next marking is part of
    // that growth, not added to it.
    growth = std::min(growth, HeapStep(the));
    int64_t more = std::max<int64_t>(0, int64_t(growth) - std::max<int64_t>(0, int64_t(the->heapDue) - due));
    the->heapDue = int32_t(std::min<int64_t>(int64_t(the->heapDue) + more, INT32_MAX / 2));
    the->collectFlag &= ~SX_COLLECT_HEAP_LOW;
  } else if (WithinLimit(the, int64_t(growth) * int64_t(sizeof(sxSlot)))) {
    fxGrowHeap(the, growth);
  }
}

// The cells the heap may still hand out before it must grow or collect.
int64_t CellsLeft(const sxMachine* the) {
  return int64_t(the->maximumHeapCount) + the->heapDue - the->currentHeapCount;
}

void SweepStep(sxMachine* the) {
  SweepNextBlock(the);
  if (the->chunkSweep.block) SweepChunks(the, kChunkSweepPiece);
}

// The paced sweep told of cells made (chunk bytes as cells): answers whether
// it took a step.
bool PaceSweep(sxMachine* the, int64_t cells) {
  if (the->sweepEvery <= 0) return false;
  if (!the->sweepHeap && !the->chunkSweep.block) {
    the->sweepEvery = 0;
    return false;
  }
  the->sweepCountdown = int32_t(std::max<int64_t>(0, the->sweepCountdown - cells));
  if (the->sweepCountdown > 0) return false;
  the->sweepCountdown = the->sweepEvery;
  SweepStep(the);
  return true;
}

// Marking in steps: the sweep left from the last marking goes at its pace;
// should it lag, it is finished a heap block and a piece of the chunk blocks
// per cell made while the next marking draws near (it may begin only once
// every block is swept, as the maps and chunk marks are the sweep's till
// then), so that its beginning has no sweep left to do at once; then it
// begins.
void PrepareMarking(sxMachine* the) {
  if (MarkingDue(the)) {
    if (the->freeHeap) fxBeginMarking(the);
    return;
  }
  if (!PaceSweep(the, 1) && (the->sweepHeap || the->chunkSweep.block) && SweepDue(the)) SweepStep(the);
}

// The pace of the sweep a collection leaves: its steps (a heap block and a
// chunk piece each) spread over the first half of the way to the next
// marking, counted in cells made and chunk bytes as cells. The way ends
// where the cells left call for the marking, or sooner where the chunk
// blocks' allowance to grow would be spent with no dead chunk reused.
void PlanSweep(sxMachine* the) {
  int64_t blocks = 0;
  for (sxSlot* heap = the->sweepHeap; heap; heap = heap->next) blocks++;
  int64_t pieces = (the->chunkSweep.left + kChunkSweepPiece - 1) / kChunkSweepPiece;
  int64_t steps = std::max(blocks, pieces) + 1;
  int64_t cells = CellsLeft(the) - int64_t(the->currentHeapCount) * 5 / 4 / the->markStepCells;
  int64_t chunks = (BlockBytes(the) / 4 + the->minimumChunksSize) / int64_t(sizeof(sxSlot));
  int64_t way = std::min(cells, chunks);
  the->sweepEvery = int32_t(std::clamp<int64_t>(way / (2 * steps), 1, INT32_MAX / 2));
  the->sweepCountdown = the->sweepEvery;
}

}  // namespace

sxSlot* fxNewSlot(sxMachine* the) {
#ifdef SX_GC_TORTURE
  fxCollect(the);
#endif
  if (the->markStepCells > 0 && !the->marking) PrepareMarking(the);
  for (bool collected = false;;) {
    if (sxSlot* slot = the->freeHeap) {
      the->freeHeap = slot->next;
      slot->next = nullptr;
      // ID, kind (undefined), flag and pad in one store: an array store
      // made of the cell holds element cells unless told otherwise.
      static_assert(SX_UNDEFINED_KIND == 0 && offsetof(sxSlot, pad) == 12);
      std::memset((uint8_t*)slot + offsetof(sxSlot, ID), 0, 8);
      the->currentHeapCount++;
      if (the->marking) MadeWhileMarking(the, slot);
      return slot;
    }
    if (SweepNextBlock(the)) continue;
    if (the->heapDue > 0) {
      if (WithinLimit(the, int64_t(std::min(the->heapDue, kDuePiece)) * int64_t(sizeof(sxSlot)))) {
        PutDueCellsInUse(the);
        continue;
      }
      the->heapDue = 0;  // the limit stops the growth planned: a collection instead
    }
    int32_t growth = (the->collectFlag & SX_COLLECT_WANTED) ? 64 : HeapStep(the);
    if (!collected) {
      collected = true;
      CollectGrowingWhenLow(the, growth);
    } else {
      // No more than the limit allows, and nothing past it.
      int64_t room = LimitRoom(the) / int64_t(sizeof(sxSlot));
      if (room < 1) LimitReached(the);
      fxGrowHeap(the, int32_t(std::min<int64_t>(growth, room)));
    }
  }
}

// ---- marking -------------------------------------------------------------

namespace {

// What the mark stack holds: a cell walked with its chain (through cells
// already marked), a cell walked alone, or the elements [from, to) of an
// element store, taken a batch at a time so that a long array never puts all
// its elements on the stack at once (from 0 also marks the store's chunk).
enum WORK_MODE : uint32_t { kChainWork, kAloneWork, kElementsWork };

struct WORK {
  sxSlot* slot;
  uint32_t mode;
  uint32_t from;
  uint32_t to;
};

constexpr uint32_t kElementBatch = 256;
constexpr uint32_t kFetchAhead = 32;
constexpr uint32_t kStoreFetch = 16;

constexpr int kMostHelpers = 16;      // threads a collection may use, its own included
constexpr uint32_t kShareEvery = 64;  // items a shared marker does between looks at the others

struct MARKER;

// What the markers of a shared marking hand each other: a pool of items under
// a lock. A marker out of work waits on it; while one waits, the others give
// it part of their stacks. The marking ends when every marker waits at once
// and the pool is empty: then no work is left anywhere.
struct SHARE {
  std::mutex lock;
  std::condition_variable wake;
  WORK* pool = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  int markers = 1;
  int waiting = 0;
  bool done = false;
  std::atomic<bool> hungry{false};
  std::mutex weakLock;  // the lists of weak tables

  ~SHARE() { std::free(pool); }

  // Without room the giver keeps its items.
  bool Put(const WORK* given, size_t n) {
    if (!n) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (count + n > capacity) {
      size_t bigger = std::max(capacity * 2, count + n + 256);
      WORK* grown = (WORK*)std::realloc(pool, bigger * sizeof(WORK));
      if (!grown) return false;
      pool = grown;
      capacity = bigger;
    }
    std::memcpy((void*)(pool + count), given, n * sizeof(WORK));
    count += n;
    wake.notify_all();
    return true;
  }

  // Fills an empty marker from the pool; false once the marking is over.
  bool Take(MARKER& marker);

  // A marker that never started leaves the count.
  void Leave() {
    std::lock_guard<std::mutex> hold(lock);
    markers--;
    if (waiting == markers) {
      done = true;
      wake.notify_all();
    }
  }
};

// The explicit mark stack. When it cannot grow, the cell is marked without
// being walked and an overflow noted; a rescan of the heaps then walks every
// marked cell again, until a pass marks nothing new.
//
// A large live set lies scattered over the heaps, and marking waits on
// memory far more than it works. So the cells an element batch refers to are
// fetched a few elements ahead, and each item popped waits in a short queue,
// its chain's next cell or its store's chunk header being fetched, while the
// items before it are done.
//
// Shared, several markers run at once, one per thread. Marks are read and
// set as atomic words and chunk flags; nothing else in the heaps is written
// while they run.
struct MARKER {
  sxMachine* the;
  SHARE* share = nullptr;
  WORK* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  bool overflow = false;
  uint32_t sinceShare = 0;
  size_t claimed = 0;  // marks this marker set

  // In steps, weak tables are only noted while the program runs (it may
  // replace their buckets, which would hold the list's links) and listed at
  // the end; a table that cannot be noted makes the end rescan the heaps.
  bool deferWeak = false;
  bool weakLost = false;
  sxSlot** weakSeen = nullptr;
  size_t weakCount = 0;
  size_t weakCapacity = 0;

  static constexpr uint32_t kAhead = 32;
  WORK ahead[kAhead] = {};
  uint32_t aheadFirst = 0;
  uint32_t aheadCount = 0;

  // Chunks to mark wait here, their headers fetched, while later cells are
  // walked: a text's header lies apart from the cell that names it.
  static constexpr uint32_t kChunksAhead = 16;
  uint32_t* chunkFlags[kChunksAhead] = {};
  uint32_t chunkFirst = 0;
  uint32_t chunkCount = 0;

  ~MARKER() {
    fxFree(items);
    fxFree(weakSeen);
  }

  bool Room() {
    if (count < capacity) return true;
    size_t bigger = capacity ? capacity * 2 : 1024;
    WORK* grown = (WORK*)fxReallocate(items, bigger * sizeof(WORK));
    if (!grown) return false;
    items = grown;
    capacity = bigger;
    return true;
  }

  // Sets the mark; answers whether this marker set it. Shared, markers set
  // bits of the same map words, so the bit is set by an atomic or, once the
  // plain read has found it clear.
  bool Claim(sxSlot* slot) {
    uint64_t bit;
    uint64_t* word = MarkWord(slot, bit);
    if (__atomic_load_n(word, __ATOMIC_RELAXED) & bit) return false;
    if (share) return !(__atomic_fetch_or(word, bit, __ATOMIC_RELAXED) & bit);
    *word |= bit;
    claimed++;
    return true;
  }

  void Push(sxSlot* slot, uint32_t mode) {
    if (!Room()) {
      if (Claim(slot)) overflow = true;
      return;
    }
    items[count++] = {slot, mode, 0, 0};
  }

  static void SetChunkMark(uint32_t* flags) {
    uint32_t flag = __atomic_load_n(flags, __ATOMIC_RELAXED);
    if (!(flag & SX_CHUNK_MARK)) __atomic_store_n(flags, flag | SX_CHUNK_MARK, __ATOMIC_RELAXED);
  }

  static void MarkChunk(void* data) {
    if (data) SetChunkMark(&ChunkOf(data)->flags);
  }

  // Marks the chunk a few chunks later, its header fetched meanwhile.
  void MarkChunkLater(void* data) {
    if (!data) return;
    uint32_t* flags = &ChunkOf(data)->flags;
    __builtin_prefetch(flags, 1);
    if (chunkCount == kChunksAhead) {
      SetChunkMark(chunkFlags[chunkFirst]);
      chunkFlags[chunkFirst] = flags;
      chunkFirst = (chunkFirst + 1) % kChunksAhead;
      return;
    }
    chunkFlags[(chunkFirst + chunkCount++) % kChunksAhead] = flags;
  }

  void MarkWaitingChunks() {
    for (; chunkCount; chunkCount--, chunkFirst = (chunkFirst + 1) % kChunksAhead) SetChunkMark(chunkFlags[chunkFirst]);
  }

  // Elements past the first batch wait on the stack as one item; without
  // room they are acted on at once.
  void Elements(sxSlot* store, uint32_t from, uint32_t to) {
    if (to - from > kElementBatch && Room()) {
      items[count++] = {store, kElementsWork, from + kElementBatch, to};
      to = from + kElementBatch;
    }
    for (uint32_t i = from; i < to; i++) {
      if (i + kFetchAhead < to) {
        const sxSlot* later = store + i + kFetchAhead;
        if (later->kind == SX_REFERENCE_KIND) __builtin_prefetch(later->value.words.w0, 1);
      }
      Value(store + i);
    }
  }

  // A store waits on the stack like a cell.
  void Store(sxSlot* store, uint32_t length) {
    if (!Room()) {
      MarkChunk(store);
      Elements(store, 0, length);
      return;
    }
    items[count++] = {store, kElementsWork, 0, length};
  }

  void Step(const WORK& work) {
    switch (work.mode) {
      case kElementsWork:
        if (work.from == 0) MarkChunk(work.slot);
        Elements(work.slot, work.from, work.to);
        return;
      case kAloneWork:
        Walk(work.slot, false);
        return;
      default:
        Walk(work.slot, true);
        return;
    }
  }

  // Walking a word: a cell not yet marked is walked with its chain.
  void Word(void* word) {
    sxSlot* slot = (sxSlot*)word;
    if (slot && !IsMarked(slot)) Push(slot, kChainWork);
  }

  void WeakTable(sxSlot* slot, sxSlot** head) {
    sxSlot** buckets = slot->value.table.address;
    if (!buckets) return;
    MarkChunk(buckets);
    if (deferWeak) {
      NoteWeakTable(slot);
      return;
    }
    std::unique_lock<std::mutex> hold;
    if (share) hold = std::unique_lock<std::mutex>(share->weakLock);
    // A rescan meets tables again: each is listed once.
    for (sxSlot* table = *head; table; table = table->value.table.address[table->value.table.length])
      if (table == slot) return;
    buckets[slot->value.table.length] = *head;
    *head = slot;
  }

  void NoteWeakTable(sxSlot* slot) {
    if (weakCount == weakCapacity) {
      size_t bigger = weakCapacity ? weakCapacity * 2 : 64;
      sxSlot** grown = (sxSlot**)fxReallocate(weakSeen, bigger * sizeof(sxSlot*));
      if (!grown) {
        weakLost = true;
        return;
      }
      weakSeen = grown;
      weakCapacity = bigger;
    }
    weakSeen[weakCount++] = slot;
  }

  // The noted weak tables listed, once the program no longer runs between.
  void ListNotedWeakTables() {
    deferWeak = false;
    for (size_t i = 0; i < weakCount; i++) {
      sxSlot* table = weakSeen[i];
      if (table->kind == SX_WEAK_MAP_KIND)
        WeakTable(table, &the->firstWeakMapTable);
      else if (table->kind == SX_WEAK_SET_KIND)
        WeakTable(table, &the->firstWeakSetTable);
    }
    weakCount = 0;
    if (weakLost) overflow = true;
    weakLost = false;
  }

  // Acts on a cell's kind; cells outside the heap (stack, element storage)
  // come here without a mark of their own.
  void Value(sxSlot* slot) {
    switch (slot->kind) {
      case SX_STRING_KIND:
        MarkChunkLater(slot->value.string.data);
        break;
      case SX_KEY_KIND:
        MarkChunk(slot->value.key.string);
        break;
      case SX_ARRAY_BUFFER_KIND:
        MarkChunk(slot->value.buffer.address);
        break;
      case SX_REFERENCE_KIND:
      case SX_INSTANCE_KIND:
      case SX_ENVIRONMENT_KIND:
      case SX_EXPORT_KIND:
        Word(slot->value.words.w0);
        break;
      case SX_CLOSURE_KIND:
        if (sxSlot* shared = slot->value.closure; shared && !IsMarked(shared)) Push(shared, kAloneWork);
        break;
      case SX_ARRAY_KIND:
        if (slot->pad != SX_CELL_STORE) {
          MarkChunkLater(slot->value.array.address);
          break;
        }
        [[fallthrough]];
      case SX_ARGUMENTS_SLOPPY_KIND:
      case SX_ARGUMENTS_STRICT_KIND:
      case SX_STACK_KIND:
        if (sxSlot* items = slot->value.array.address) Store(items, slot->value.array.length);
        break;
      case SX_CODE_KIND:
        MarkChunk(slot->value.code.address);
        Word(slot->value.code.closures);
        break;
      case SX_CODE_X_KIND:
        Word(slot->value.code.closures);
        break;
      case SX_GLOBAL_KIND:
        MarkChunk(slot->value.table.address);
        break;
      case SX_MAP_KIND:
      case SX_SET_KIND:
        if (sxSlot** buckets = slot->value.table.address) {
          MarkChunk(buckets);
          for (uint32_t i = 0; i < slot->value.table.length; i++) Word(buckets[i]);
        }
        break;
      case SX_MODULE_KIND:
      case SX_PROXY_KIND:
      case SX_ACCESSOR_KIND:
      case SX_HOME_KIND:
        Word(slot->value.words.w0);
        Word(slot->value.words.w1);
        break;
      case SX_REGEXP_KIND:
        MarkChunk(slot->value.words.w0);
        MarkChunk(slot->value.words.w1);
        break;
      case SX_WEAK_MAP_KIND:
        WeakTable(slot, &the->firstWeakMapTable);
        break;
      case SX_WEAK_SET_KIND:
        WeakTable(slot, &the->firstWeakSetTable);
        break;
      case SX_LIST_KIND:
        if (slot->value.list.first) Push(slot->value.list.first, kChainWork);
        break;
      default:
        if (slot->kind >= SX_FIRST_CLASS_CODE && (__atomic_load_n(&slot->flag, __ATOMIC_RELAXED) & SX_CUSTOM_FLAG))
          Word(slot->value.custom.chain);
        break;
    }
  }

  // A heap cell: marked, then acted on, then (with chain) its successors;
  // a chain goes on through cells already marked.
  void Walk(sxSlot* slot, bool chain) {
    for (; slot; slot = chain ? slot->next : nullptr)
      if (Claim(slot)) Value(slot);
  }

  void StepAhead() {
    WORK work = ahead[aheadFirst];
    aheadFirst = (aheadFirst + 1) % kAhead;
    aheadCount--;
    Step(work);
  }

  // Until the stack and the queue are empty, or until claimed reaches limit;
  // shared, now and then half the stack goes to a marker that waits for work.
  void Pump(size_t limit = SIZE_MAX) {
    for (;;) {
      if (claimed >= limit) {
        MarkWaitingChunks();
        return;
      }
      if (share && ++sinceShare >= kShareEvery) {
        sinceShare = 0;
        if (share->hungry.load(std::memory_order_relaxed)) Give();
      }
      if (count) {
        WORK work = items[--count];
        // The item's cell (or store header) is fetched now; halfway through
        // the queue, with the cell in, the next cell of its chain.
        if (work.mode == kElementsWork) {
          // A short store whole (a line holds two cells), else its start.
          __builtin_prefetch(ChunkOf(work.slot), 1);
          for (uint32_t i = work.from, end = std::min(work.to, work.from + kStoreFetch); i < end; i += 2)
            __builtin_prefetch(work.slot + i);
        } else {
          __builtin_prefetch(work.slot, 1);
        }
        if (aheadCount == kAhead) StepAhead();
        ahead[(aheadFirst + aheadCount) % kAhead] = work;
        aheadCount++;
        if (aheadCount > kAhead / 2) {
          const WORK& half = ahead[(aheadFirst + aheadCount - 1 - kAhead / 2) % kAhead];
          if (half.mode == kChainWork) __builtin_prefetch(half.slot->next, 1);
        }
      } else if (aheadCount) {
        StepAhead();
      } else {
        MarkWaitingChunks();
        return;
      }
    }
  }

  // A long element range at the bottom of the stack is cut into a part for
  // every marker; else the oldest half of the stack goes, which holds the
  // largest parts left.
  void Give() {
    if (!count) return;
    WORK& bottom = items[0];
    if (bottom.mode == kElementsWork && bottom.to - bottom.from > 4 * kElementBatch) {
      WORK parts[kMostHelpers];
      uint32_t n = uint32_t(std::clamp(share->markers, 2, kMostHelpers));
      uint32_t span = (bottom.to - bottom.from) / n;
      for (uint32_t i = 1; i < n; i++)
        parts[i - 1] = {bottom.slot, kElementsWork, bottom.from + span * i, i + 1 < n ? bottom.from + span * (i + 1) : bottom.to};
      if (share->Put(parts, n - 1)) bottom.to = bottom.from + span;
    } else if (size_t half = count / 2) {
      if (share->Put(items, half)) {
        std::memmove((void*)items, (void*)(items + half), (count - half) * sizeof(WORK));
        count -= half;
      }
    }
  }

  // One thread's share of a shared marking: until every marker waits.
  void Run() {
    do Pump();
    while (share->Take(*this));
  }

  void Drain() {
    for (;;) {
      Pump();
      if (!overflow) return;
      Rescan();
    }
  }

  // After an overflow: every marked heap cell is acted on again and its
  // successor taken, so that nothing marked but not walked is left; a cell
  // marked alone may keep its successor too, which only keeps more.
  void Rescan() {
    do {
      overflow = false;
      for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) {
        sxSlot* limit = CellLimit(heap);
        for (sxSlot* slot = FirstCell(heap); slot < limit; slot++) {
          if (!IsMarked(slot)) continue;
          Value(slot);
          if (slot->next && !IsMarked(slot->next)) Push(slot->next, kChainWork);
        }
      }
      Pump();
    } while (overflow);
  }
};

bool SHARE::Take(MARKER& marker) {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    if (count) {
      // The oldest items first: they hold the largest parts.
      size_t n = std::max<size_t>(1, count / size_t(markers)), taken = 0;
      while (taken < n && marker.Room()) marker.items[marker.count++] = pool[taken++];
      if (!taken) {  // no room at all: one item is done at once
        WORK work = pool[0];
        std::memmove((void*)pool, (void*)(pool + 1), (--count) * sizeof(WORK));
        hold.unlock();
        marker.Step(work);
        return true;
      }
      count -= taken;
      std::memmove((void*)pool, (void*)(pool + taken), count * sizeof(WORK));
      return true;
    }
    if (done) return false;
    if (++waiting == markers) {
      done = true;
      wake.notify_all();
      return false;
    }
    hungry.store(true, std::memory_order_relaxed);
    wake.wait(hold);
    waiting--;
    hungry.store(waiting > 0, std::memory_order_relaxed);
  }
}

// Helper threads, started and joined within one collection: they point only
// to the machine and to the collection's own frame.
int HelpersFor(const sxMachine* the) {
  if (the->markHelpers < 0) return 0;
  int32_t floor = the->markShareFloor > 0 ? the->markShareFloor : SX_MARK_SHARE_FLOOR;
  if (the->currentHeapCount < floor) return 0;
  if (the->markHelpers > 0) return std::min(int(the->markHelpers), kMostHelpers - 1);
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return int(std::clamp(cores - 1, 0L, long(SX_MARK_HELPERS)));
}

// Runs `helper` on up to `helpers` threads while `here` runs on this one,
// and joins them; each thread that cannot start is told to `missing` first.
// Helpers block every signal, so the host's handlers run where they did.
template <typename HELPER, typename HERE, typename MISSING>
void WithHelpers(int helpers, HELPER& helper, const HERE& here, const MISSING& missing) {
  pthread_t threads[kMostHelpers];
  int started = 0;
  auto entry = [](void* job) -> void* {
    (*(HELPER*)job)();
    return nullptr;
  };
  sigset_t all, kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  for (int i = 0; i < helpers && i < kMostHelpers; i++) {
    if (pthread_create(&threads[started], nullptr, entry, &helper) == 0)
      started++;
    else
      missing();
  }
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  here();
  for (int i = 0; i < started; i++) pthread_join(threads[i], nullptr);
}

// The items the roots gave go to the pool, and every marker takes from it.
void ShareMarking(MARKER& marker, int helpers) {
  SHARE share;
  share.markers = helpers + 1;
  if (!share.Put(marker.items, marker.count)) return;
  marker.count = 0;
  marker.share = &share;
  std::atomic<bool> overflow{false};
  auto helper = [&] {
    MARKER other{marker.the};
    other.share = &share;
    other.Run();
    if (other.overflow) overflow.store(true, std::memory_order_relaxed);
  };
  WithHelpers(helpers, helper, [&] { marker.Run(); }, [&] { share.Leave(); });
  marker.share = nullptr;
  if (overflow.load(std::memory_order_relaxed)) marker.overflow = true;
}

// One pass over the weak tables: entries whose key is now marked survive,
// and a weak map's surviving value is walked. Answers whether it marked.
bool WeakPass(MARKER& marker, sxSlot* first, bool map) {
  bool marked = false;
  for (sxSlot* table = first; table; table = table->value.table.address[table->value.table.length]) {
    sxSlot** buckets = table->value.table.address;
    for (uint32_t i = 0; i < table->value.table.length; i++) {
      for (sxSlot* entry = buckets[i]; entry && entry->kind == SX_ENTRY_KIND; entry = entry->next) {
        if (IsMarked(entry)) continue;
        sxSlot* key = entry->value.entry.slot;
        if (!key || key->kind != SX_REFERENCE_KIND || !key->value.reference || !IsMarked(key->value.reference))
          continue;
        marker.Claim(entry);
        marker.Claim(key);
        if (map && key->next) marker.Push(key->next, kAloneWork);
        marked = true;
      }
    }
    marker.Drain();
  }
  return marked;
}

// Unlinks the entries that did not survive, and clears the list links.
void PurgeWeakTables(sxSlot* first) {
  while (sxSlot* table = first) {
    sxSlot** buckets = table->value.table.address;
    uint32_t length = table->value.table.length;
    for (uint32_t i = 0; i < length; i++) {
      sxSlot** link = &buckets[i];
      while (sxSlot* entry = *link) {
        if (entry->kind != SX_ENTRY_KIND) break;
        if (IsMarked(entry))
          link = &entry->next;
        else
          *link = entry->next;
      }
    }
    first = buckets[length];
    buckets[length] = nullptr;
  }
}

// Weak tables settled once everything else is marked: a table or key may
// first become reachable through a value walked here, so passes repeat until
// one marks nothing new; then dead entries go and the lists are cleared.
void SettleWeakTables(MARKER& marker) {
  sxMachine* the = marker.the;
  for (;;) {
    bool marked = WeakPass(marker, the->firstWeakMapTable, true);
    marked |= WeakPass(marker, the->firstWeakSetTable, false);
    if (!marked) break;
  }
  PurgeWeakTables(the->firstWeakMapTable);
  PurgeWeakTables(the->firstWeakSetTable);
  the->firstWeakMapTable = nullptr;
  the->firstWeakSetTable = nullptr;
}

void Mark(sxMachine* the, int helpers) {
  MARKER marker{the};
  for (int32_t id = 0; id < the->keyIndex; id++)
    if (sxSlot* key = the->keyArray[id]) marker.Walk(key, false);
  for (sxSlot* slot = the->stack; slot < the->stackTop; slot++) marker.Value(slot);
  // Shared, every root's item goes to the pool first; the walks below then
  // meet cells already marked.
  if (helpers) {
    for (int index : {SX_GLOBAL_CELL, SX_KEPT_CELL, SX_RETAINED_CELL})
      if (sxSlot* next = the->cells[index].next) marker.Push(next, kChainWork);
    ShareMarking(marker, helpers);
  }
  marker.Drain();
  for (int index : {SX_GLOBAL_CELL, SX_KEPT_CELL, SX_RETAINED_CELL})
    if (sxSlot* next = the->cells[index].next) marker.Walk(next, true);
  marker.Drain();
  SettleWeakTables(marker);
}

// Every map cleared before a marking. The blocks not yet swept since the
// last one are simply swept after this one: a cell that was dead then is
// dead now.
void ClearMarks(sxMachine* the) {
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next)
    std::memset((void*)MapOf(heap), 0, size_t((uint8_t*)FirstCell(heap) - (uint8_t*)MapOf(heap)));
}

// The cells marked: the header and map bits are never set.
int32_t CountMarks(const sxMachine* the) {
  int64_t count = 0;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next)
    for (const uint64_t *word = MapOf(heap), *end = (const uint64_t*)FirstCell(heap); word < end; word++)
      count += __builtin_popcountll(*word);
  return int32_t(count);
}

// One heap block's cells: the unmarked ones poisoned and listed, the list
// running from the block's last such cell to its first. Cells free before the
// marking are unmarked too, and listed again.
struct SWEPT {
  sxSlot* first = nullptr;
  sxSlot* last = nullptr;
};

SWEPT SweepBlock(sxSlot* heap) {
  SWEPT swept;
  const uint64_t* map = MapOf(heap);
  size_t first = size_t(FirstCell(heap) - heap), limit = size_t(CellLimit(heap) - heap);
  // A map word at a time, its clear bits taken lowest first; the bits of
  // the header and map cells, and those past the limit, name no cell.
  for (size_t base = first & ~size_t(63); base < limit; base += 64) {
    uint64_t dead = ~map[base >> 6];
    if (base < first) dead &= ~uint64_t(0) << (first - base);
    if (limit - base < 64) dead &= (uint64_t(1) << (limit - base)) - 1;
    for (; dead; dead &= dead - 1) {
      sxSlot* slot = heap + base + size_t(__builtin_ctzll(dead));
      std::memset((void*)slot, 0xFF, sizeof(sxSlot));
      slot->kind = SX_UNDEFINED_KIND;
      slot->flag = 0;
      slot->next = swept.first;
      if (!swept.first) swept.last = slot;
      swept.first = slot;
    }
  }
  return swept;
}

void ListSwept(sxMachine* the, const SWEPT& swept) {
  if (!swept.first) return;
  swept.last->next = the->freeHeap;
  the->freeHeap = swept.first;
}

// The allocator's step: the next block not yet swept since the marking.
// Blocks added since are not in that part of the list (they go to its head).
bool SweepNextBlock(sxMachine* the) {
  sxSlot* heap = the->sweepHeap;
  if (!heap) return false;
  the->sweepHeap = heap->next;
  ListSwept(the, SweepBlock(heap));
  return true;
}

// Every block not yet swept, shared with helpers when there are several;
// the free list takes them from the last block's last free cell back to the
// first block's first, whether helpers swept some blocks or not.
void SweepRest(sxMachine* the, int helpers) {
  size_t blocks = 0;
  for (sxSlot* heap = the->sweepHeap; heap; heap = heap->next) blocks++;
  sxSlot** heaps = helpers && blocks > 1 ? (sxSlot**)std::malloc(blocks * sizeof(sxSlot*)) : nullptr;
  SWEPT* results = heaps ? (SWEPT*)std::malloc(blocks * sizeof(SWEPT)) : nullptr;
  if (results) {
    size_t at = 0;
    for (sxSlot* heap = the->sweepHeap; heap; heap = heap->next) heaps[at++] = heap;
    std::atomic<size_t> next{0};
    auto sweep = [&] {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) results[i] = SweepBlock(heaps[i]);
    };
    WithHelpers(int(std::min<size_t>(size_t(helpers), blocks - 1)), sweep, sweep, [] {});
    for (size_t i = 0; i < blocks; i++) ListSwept(the, results[i]);
    the->sweepHeap = nullptr;
  } else {
    while (SweepNextBlock(the)) {
    }
  }
  std::free(results);
  std::free(heaps);
}

}  // namespace

// A marking in steps: the roots as they were when it began are on its
// stack, and the barrier adds what the program overwrites since, so that
// everything reachable then is marked (cells and chunks made meanwhile are
// marked as they are made). The allocator steps it every kStepEvery cells.
struct sxMarking {
  MARKER marker;
  int64_t estimate;  // cells in use when it began: the most it can mark
  int32_t countdown;
  bool chunksShort;  // the chunks ran out since it began, or began it
};

namespace {

constexpr int32_t kStepEvery = 64;

void DropMarking(sxMachine* the) {
  delete the->marking;
  the->marking = nullptr;
}

// Should the allocator begin a marking in steps: when the cells left would
// run out at the step rate before the cells in use are marked, a quarter
// to spare.
bool MarkingDue(const sxMachine* the) {
  if (!StepsOn(the)) return false;
  return CellsLeft(the) * the->markStepCells <= int64_t(the->currentHeapCount) * 5 / 4;
}

// Should the allocator sweep a block before the marking: three cells ahead
// of it per block, as each cell made also brings it nearer by 5/4 over the
// rate, so that every block is swept in time.
bool SweepDue(const sxMachine* the) {
  if (!StepsOn(the)) return false;
  int64_t pieces = (the->chunkSweep.left + kChunkSweepPiece - 1) / kChunkSweepPiece;
  int64_t ahead = 3 * (int64_t(the->maximumHeapCount) / kBlockCells + pieces + 1);
  return (CellsLeft(the) - ahead) * the->markStepCells <= int64_t(the->currentHeapCount) * 5 / 4;
}

// The allocator's share: at least markStepCells cells per cell handed out,
// more when the cells left would otherwise run out first.
void MarkingSlice(sxMachine* the) {
  sxMarking* marking = the->marking;
  marking->countdown = kStepEvery;
  int64_t left = std::max<int64_t>(1, CellsLeft(the));
  int64_t unmarked = std::max<int64_t>(0, marking->estimate - int64_t(marking->marker.claimed));
  int64_t rate = std::max<int64_t>(the->markStepCells, (unmarked + left - 1) / left);
  if (!fxMarkingStep(the, int32_t(std::min<int64_t>(rate * kStepEvery, INT32_MAX)))) CollectGrowingWhenLow(the, HeapStep(the));
}

// A cell made while a marking in steps is under way is kept by it; the
// allocator steps the marking.
void MadeWhileMarking(sxMachine* the, sxSlot* slot) {
  uint64_t bit;
  *MarkWord(slot, bit) |= bit;
  if (the->markStepCells > 0 && --the->marking->countdown <= 0) MarkingSlice(the);
}

// Once the chunks run short, a chunk made while a marking in steps is under
// way steps it as the cells its bytes would make, so that a program making
// mostly text or element stores ends the marking as soon as one making
// cells. Before, only cells step it: the marking began because the cells
// ran low, the free chunks last as long, and its work is spread over all
// the cells left rather than crowded into the first few (a program whose
// chunks outweigh its cells would otherwise see each marking as a pause of
// many milliseconds).
void MadeWhileMarking(sxMachine* the, int64_t bytes) {
  if (the->markStepCells <= 0 || !the->marking->chunksShort) return;
  int64_t cells = std::max<int64_t>(1, bytes / int64_t(sizeof(sxSlot)));
  the->marking->countdown = int32_t(std::max<int64_t>(0, the->marking->countdown - cells));
  if (the->marking->countdown <= 0) MarkingSlice(the);
}

void ChunksRanShort(sxMachine* the) {
  if (the->marking) the->marking->chunksShort = true;
}

// Ends the marking in steps: the weak tables it noted are listed, its stack
// drained, the weak tables settled.
void EndMarking(sxMachine* the) {
  MARKER& marker = the->marking->marker;
  marker.ListNotedWeakTables();
  marker.Drain();
  SettleWeakTables(marker);
  DropMarking(the);
}

// For tests: marks again from the roots over the marks of a marking in steps
// and counts the cells only this finds; the sweep keeps both.
void CheckMarking(sxMachine* the) {
  size_t blocks = 0;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) blocks++;
  constexpr size_t words = size_t(kMapCells) * sizeof(sxSlot) / sizeof(uint64_t);
  uint64_t* saved = (uint64_t*)std::malloc(blocks * words * sizeof(uint64_t) + 1);
  if (!saved) return;
  size_t at = 0;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next, at += words)
    std::memcpy(saved + at, MapOf(heap), words * sizeof(uint64_t));
  ClearMarks(the);
  Mark(the, 0);
  int64_t misses = 0;
  at = 0;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next, at += words) {
    uint64_t* map = MapOf(heap);
    for (size_t i = 0; i < words; i++) {
      misses += __builtin_popcountll(map[i] & ~saved[at + i]);
      map[i] |= saved[at + i];
    }
  }
  std::free(saved);
  the->markMisses += int32_t(std::min<int64_t>(misses, INT32_MAX));
}

// Marks and sweeps the chunks; answers the helpers it used, or -1 when
// collection is off. A marking in steps under way is ended.
int Collect(sxMachine* the) {
  if (!(the->collectFlag & SX_COLLECT_ENABLED)) {
    the->collectFlag |= SX_COLLECT_WANTED;
    return -1;
  }
  int helpers = HelpersFor(the);
  // The chunk marks of the last marking are the sweep's until it is done.
  FinishChunkSweep(the);
  if (the->marking) {
    EndMarking(the);
    if (the->markVerify) CheckMarking(the);
  } else {
    ClearMarks(the);
    Mark(the, helpers);
  }
  BeginChunkSweep(the);
  the->chunkGrowth = 0;
  // Every cell not marked is listed again as its block is swept.
  the->freeHeap = nullptr;
  the->sweepHeap = the->firstHeap;
  the->currentHeapCount = CountMarks(the);
  fxForgetPropertyCells(the);
  fxClearPropertyIndex(the);
  // Marking in steps, the next marking needs room to end in: the cells it
  // must mark at the least rate, twice over, so that it begins after the
  // first half has been made.
  if (StepsOn(the)) {
    int64_t room = int64_t(the->currentHeapCount) * 5 / 2 / the->markStepCells;
    int64_t left = CellsLeft(the);
    if (left < room) the->heapDue = int32_t(std::min<int64_t>(the->heapDue + room - left, INT32_MAX / 2));
  }
  if (StepsOn(the))
    PlanSweep(the);
  else
    the->sweepEvery = 0;
  if (CellsLeft(the) >= HeapReserve(the))
    the->collectFlag &= ~SX_COLLECT_HEAP_LOW;
  else
    the->collectFlag |= SX_COLLECT_HEAP_LOW;
  return helpers;
}

}  // namespace

void fxCollect(sxMachine* the) {
  int helpers = Collect(the);
  // Collecting at every allocation, every dead cell is poisoned at once.
#ifdef SX_GC_TORTURE
  if (helpers >= 0) {
    FinishChunkSweep(the);
    SweepRest(the, helpers);
  }
#else
  (void)helpers;
#endif
}

void fxCollectGarbage(sxMachine* the) {
  int helpers = Collect(the);
  if (helpers < 0) return;
  FinishChunkSweep(the);
  SweepRest(the, helpers);
}

void fxFinishSweep(sxMachine* the) {
  FinishChunkSweep(the);
  SweepRest(the, 0);
}

void fxBeginMarking(sxMachine* the) {
  if (the->marking || !(the->collectFlag & SX_COLLECT_ENABLED)) return;
  // The maps and chunk marks are the sweep's until every block is swept.
  FinishChunkSweep(the);
  SweepRest(the, 0);
  sxMarking* marking = new (std::nothrow) sxMarking{{the}, the->currentHeapCount, kStepEvery, false};
  if (!marking) return;
  ClearMarks(the);
  MARKER& marker = marking->marker;
  marker.deferWeak = true;
  for (int32_t id = 0; id < the->keyIndex; id++)
    if (sxSlot* key = the->keyArray[id]) marker.Walk(key, false);
  for (sxSlot* slot = the->stack; slot < the->stackTop; slot++) marker.Value(slot);
  for (int index : {SX_GLOBAL_CELL, SX_KEPT_CELL, SX_RETAINED_CELL})
    if (sxSlot* next = the->cells[index].next) marker.Push(next, kChainWork);
  the->marking = marking;
}

bool fxMarkingStep(sxMachine* the, int32_t cells) {
  sxMarking* marking = the->marking;
  if (!marking) return false;
  MARKER& marker = marking->marker;
  marker.Pump(marker.claimed + size_t(std::max(cells, 1)));
  return marker.count || marker.aheadCount;
}

void fxMarkOldLink(sxMachine* the, sxSlot* cell) { the->marking->marker.Word(cell); }

void fxMarkOldValues(sxMachine* the, sxSlot* first, int64_t count) {
  MARKER& marker = the->marking->marker;
  for (int64_t i = 0; i < count; i++) marker.Value(first + i);
}

void fxMarkOldValue(sxMachine* the, sxSlot* slot, uint32_t parts) {
  MARKER& marker = the->marking->marker;
  if (parts & SX_BARRIER_VALUE) marker.Value(slot);
  if (parts & SX_BARRIER_NEXT) marker.Word(slot->next);
}

void fxEnableGarbageCollection(sxMachine* the, int flag) {
  if (flag)
    the->collectFlag |= SX_COLLECT_ENABLED;
  else
    the->collectFlag &= ~SX_COLLECT_ENABLED;
}

// ---- key table and global table growth ----------------------------------

namespace {

// Entries a global table grows by past the keys already made.
constexpr int64_t kGlobalTableSlack = 512;

}  // namespace

void fxIncrementKeys(sxMachine* the, int32_t step) {
  int64_t count = int64_t(the->keyCount) + (step > 0 ? step : 1);
  if (count > SX_MAX_KEYS) count = SX_MAX_KEYS;
  sxSlot** keys = (sxSlot**)fxAllocate(size_t(count) * sizeof(sxSlot*));
  if (!keys) fxAbort(the);
  std::memcpy(keys, the->keyArray, size_t(the->keyIndex) * sizeof(sxSlot*));
  fxFree(the->keyArray);
  the->keyArray = keys;
  the->keyCount = int32_t(count);
}

void fxExtendGlobalTable(sxMachine* the, sxSlot* table) {
  uint32_t length = table->value.table.length;
  if (int64_t(length) >= the->keyCount) return;
  // Room for the keys made so far and some to come, doubling after: a page's
  // machine has room for thousands of keys but its scripts use a few.
  int64_t wanted = std::max<int64_t>(int64_t(the->keyIndex) + kGlobalTableSlack, 2 * int64_t(length));
  int32_t grownLength = int32_t(std::min<int64_t>(wanted, the->keyCount));
  sxSlot** grown = (sxSlot**)fxNewChunk(the, int64_t(grownLength) * int64_t(sizeof(sxSlot*)));
  if (length) std::memcpy(grown, table->value.table.address, length * sizeof(sxSlot*));
  std::memset((void*)(grown + length), 0, size_t(grownLength - int32_t(length)) * sizeof(sxSlot*));
  table->value.table.address = grown;
  table->value.table.length = uint32_t(grownLength);
}

// ---- rooting by native code ---------------------------------------------

namespace {

sxSlot* LinkRoot(sxMachine* the, int cell, sxSlot* instance) {
  if (!instance) return nullptr;
  sxSlot* root = fxCell(the, cell);
  fxReference(the, root, instance);  // roots the instance while the list cell is taken
  sxSlot* link = fxNewSlot(the);
  link->kind = SX_REFERENCE_KIND;
  link->value.reference = instance;
  link->next = root->next;
  root->next = link;
  return instance;
}

// The retained cell names the head of its list, or nothing when it is empty.
void RefreshRetained(sxMachine* the) {
  sxSlot* root = fxCell(the, SX_RETAINED_CELL);
  if (root->next) {
    root->kind = root->next->kind;
    root->value = root->next->value;
  } else {
    root->kind = SX_UNDEFINED_KIND;
  }
}

}  // namespace

sxSlot* fxKeepObject(sxMachine* the, sxSlot* instance) { return LinkRoot(the, SX_KEPT_CELL, instance); }

sxSlot* fxRetainObject(sxMachine* the, sxSlot* instance) { return LinkRoot(the, SX_RETAINED_CELL, instance); }

void fxReleaseObject(sxMachine* the, sxSlot* instance) {
  if (!instance) return;
  for (sxSlot** link = &fxCell(the, SX_RETAINED_CELL)->next; *link; link = &(*link)->next) {
    if ((*link)->kind == SX_REFERENCE_KIND && (*link)->value.reference == instance) {
      fxMarkBarrier(the, *link);
      *link = (*link)->next;
      RefreshRetained(the);
      return;
    }
  }
}

void fxRetainString(sxMachine* the, sxUnit* text) {
  if (!text) return;
  sxSlot* root = fxCell(the, SX_RETAINED_CELL);
  root->kind = SX_STRING_KIND;
  root->value.string.data = text;
  root->value.string.length = fxstrlen(text);
  sxSlot* link = fxNewSlot(the);
  link->kind = SX_STRING_KIND;
  link->value.string.data = text;
  link->value.string.length = root->value.string.length;
  link->next = root->next;
  root->next = link;
}

void fxReleaseString(sxMachine* the, sxUnit* text) {
  if (!text) return;
  for (sxSlot** link = &fxCell(the, SX_RETAINED_CELL)->next; *link; link = &(*link)->next) {
    if ((*link)->kind == SX_STRING_KIND && (*link)->value.string.data == text) {
      fxMarkBarrier(the, *link);
      *link = (*link)->next;
      RefreshRetained(the);
      return;
    }
  }
}

void fxHoldLocally(sxMachine* the, sxSlot* instance) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return;
  sxSlot* top = fxPush(the);
  top->kind = SX_REFERENCE_KIND;
  top->value.reference = instance;
}

void fxStopHolding(sxMachine* the, sxSlot* instance) {
  sxSlot* top = the->stack;
  if (top < the->cells && top->kind == SX_REFERENCE_KIND && top->value.reference == instance) fxPop(the);
}

// ---- walks for the host's own collections ------------------------------------

void fxDropRoots(sxMachine* the, int cell, bool (*drop)(void* context, sxSlot* instance), void* context) {
  if (cell != SX_KEPT_CELL && cell != SX_RETAINED_CELL) return;
  sxSlot* root = fxCell(the, cell);
  for (sxSlot** link = &root->next; *link;) {
    if ((*link)->kind == SX_REFERENCE_KIND && drop(context, (*link)->value.reference)) {
      fxMarkBarrier(the, *link);
      *link = (*link)->next;
    } else {
      link = &(*link)->next;
    }
  }
  // The cell itself names the head of its list, or nothing.
  if (root->next) {
    root->kind = root->next->kind;
    root->value = root->next->value;
  } else {
    root->kind = SX_UNDEFINED_KIND;
  }
}

void fxVisitCustomInstances(sxMachine* the, void (*visit)(void* context, sxSlot* instance, void* data, void* word0),
                            void* context) {
  fxCollectGarbage(the);
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) {
    sxSlot* limit = CellLimit(heap);
    for (sxSlot* slot = FirstCell(heap); slot < limit; slot++) {
      if (slot->kind != SX_INSTANCE_KIND || !(slot->flag & SX_CUSTOM_FLAG)) continue;
      sxSlot* cell = slot->next;
      void* word0 = cell && (cell->flag & SX_CUSTOM_FLAG) && cell->kind >= SX_FIRST_CLASS_CODE ? cell->value.custom.data
                                                                                              : nullptr;
      visit(context, slot, slot->value.instance.data, word0);
    }
  }
}
