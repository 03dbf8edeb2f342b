// The allocation operators and their fault mode.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/Memory.h"

TEST(Memory, NothrowNewOfHugeSizeReturnsNull) {
  void* p = ::operator new(~std::size_t(0) >> 1, std::nothrow);
  EXPECT_EQ(p, nullptr);
}

// The fault mode: exactly the n-th allocation of the arming thread fails,
// others and other threads go on, and disarming ends it.
TEST(Memory, TheNthAllocationOfThisThreadFails) {
  for (long n : {1L, 2L, 5L}) {
    std::atomic<int> step{0}, otherFailed{-1};
    std::thread other([&] {  // allocates while this thread's fault is armed
      while (step.load() == 0) std::this_thread::yield();
      void* p = std::malloc(1);
      void* q = AllocateMemory(16);
      void* r = ::operator new(16, std::nothrow);
      otherFailed = q == nullptr || r == nullptr;
      std::free(p);
      FreeMemory(q);
      ::operator delete(r);
      step = 2;
    });
    FailAllocationAfter(n);
    void* got[8];
    for (int i = 0; i < 4; ++i) got[i] = ::operator new(16, std::nothrow);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    for (int i = 4; i < 8; ++i) got[i] = ::operator new(16, std::nothrow);
    long count = AllocationCount();
    int struck = AllocationFailed();
    FailAllocationAfter(0);
    other.join();
    for (long i = 0; i < 8; ++i) EXPECT_EQ(got[i] == nullptr, i == n - 1) << n << " " << i;
    EXPECT_EQ(0, otherFailed.load());
    EXPECT_EQ(8, count);
    EXPECT_EQ(1, struck);
    for (void* p : got) ::operator delete(p);
  }
  void* p = AllocateMemory(4);
  EXPECT_NE(nullptr, p);
  EXPECT_EQ(0, AllocationFailed());
  FreeMemory(p);
}

TEST(Memory, FailedReallocationKeepsTheBlock) {
  char* p = static_cast<char*>(AllocateMemory(4));
  ASSERT_NE(nullptr, p);
  memcpy(p, "abc", 4);
  FailAllocationAfter(1);
  void* q = ReallocateMemory(p, 1 << 20);
  FailAllocationAfter(0);
  EXPECT_EQ(nullptr, q);
  EXPECT_STREQ("abc", p);
  void* z = AllocateZeroedMemory(3, 5);
  ASSERT_NE(nullptr, z);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(0, static_cast<unsigned char*>(z)[i]);
  FreeMemory(z);
  FreeMemory(p);
}

// The byte count: the sizes this thread asks for while it is on, with or
// without an armed fault, and nothing of another thread's.
TEST(Memory, CountsTheBytesThisThreadAsksFor) {
  CountAllocatedBytes(1);
  void* a = AllocateMemory(1000);
  void* b = AllocateZeroedMemory(10, 30);
  b = ReallocateMemory(b, 500);
  std::thread([] { FreeMemory(AllocateMemory(1 << 20)); }).join();
  const unsigned long long counted = AllocatedBytes();
  FailAllocationAfter(1);
  EXPECT_EQ(AllocateMemory(64), nullptr);
  FailAllocationAfter(0);
  EXPECT_EQ(AllocatedBytes(), counted + 64);
  CountAllocatedBytes(0);
  FreeMemory(a);
  FreeMemory(b);
  EXPECT_GE(counted, 1000u + 300u + 500u);
  EXPECT_LT(counted, 1000u + 300u + 500u + 4096u);  // the thread object at most
  void* c = AllocateMemory(1 << 16);
  EXPECT_EQ(AllocatedBytes(), 0u);
  FreeMemory(c);
}
