// Allocation with counting and armed faults; the global operators that use
// it are in GlobalNew.cpp.
#include "core/Memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Threads with an armed fault; zero keeps the operators at one load.
std::atomic<int> ArmedThreads{0};

struct FAULT {
  long target = 0;  // the allocation that fails; 0: not armed
  long count = 0;
  int struck = 0;
};
thread_local FAULT Fault;
thread_local unsigned long Failures = 0;
thread_local bool Counting = false;
thread_local unsigned long long Bytes = 0;

void* Count(void* p) {
  if (!p) ++Failures;
  return p;
}

// Whether this allocation is the one to fail; counts its bytes too.
bool Strike(std::size_t n) {
  if (Counting) Bytes += n;
  FAULT& f = Fault;
  if (!f.target) return false;
  if (++f.count != f.target) return false;
  f.struck = 1;
  ++Failures;
  return true;
}

}  // namespace

void FailAllocationAfter(long n) {
  FAULT& f = Fault;
  if (f.target) ArmedThreads.fetch_sub(1, std::memory_order_relaxed);
  f.target = n > 0 ? n : 0;
  f.count = 0;
  f.struck = 0;
  if (f.target) ArmedThreads.fetch_add(1, std::memory_order_relaxed);
}

void CountAllocatedBytes(int on) {
  if (bool(on) == Counting) {
    Bytes = 0;
    return;
  }
  Counting = on;
  Bytes = 0;
  ArmedThreads.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
}

unsigned long long AllocatedBytes() { return Bytes; }

long AllocationCount() { return Fault.count; }

int AllocationFailed() { return Fault.struck; }

int AllocationFaultStrikes() { return ArmedThreads.load(std::memory_order_relaxed) && Strike(0); }

unsigned long AllocationFailures() { return Failures; }

void* AllocateMemory(std::size_t n) {
  if (ArmedThreads.load(std::memory_order_relaxed) && Strike(n)) return nullptr;
  return Count(std::malloc(n ? n : 1));
}

void* AllocateZeroedMemory(std::size_t count, std::size_t size) {
  if (ArmedThreads.load(std::memory_order_relaxed) && Strike(count * size)) return nullptr;
  return Count(std::calloc(count ? count : 1, size ? size : 1));
}

// A failed reallocation leaves the old block as it was, as realloc does.
void* ReallocateMemory(void* p, std::size_t n) {
  if (ArmedThreads.load(std::memory_order_relaxed) && Strike(n)) return nullptr;
  return Count(std::realloc(p, n ? n : 1));
}

void FreeMemory(void* p) { std::free(p); }

void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void AdviseHugePages(void* memory, std::size_t bytes) {
  constexpr uintptr_t huge = uintptr_t(1) << 21;
  uintptr_t from = (reinterpret_cast<uintptr_t>(memory) + huge - 1) & ~(huge - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
