// The program's allocation operators (GlobalNew.cpp: every new and delete goes
// through them) and their fault mode for tests: the n-th allocation of the
// calling thread fails and returns null, to show that each caller copes with
// an exhausted allocation (a clean failure, nothing leaked).
#pragma once
#include <cstddef>

// Arms the fault on the calling thread: counting from here, its n-th
// allocation returns null; n <= 0 disarms. Allocations of other threads are
// neither counted nor failed. Off, the operators pay one relaxed atomic load.
void FailAllocationAfter(long n);
// Allocations of this thread since FailAllocationAfter armed the fault.
long AllocationCount();
// Whether the armed fault struck (its n-th allocation was made and failed).
int AllocationFailed();
// Counts one allocation that an allocator of its own makes (a library's
// memory pools) and tells whether the armed fault fails it; the caller then
// fails that allocation the library's way. 0 when no fault is armed.
int AllocationFaultStrikes();

// Allocations of this thread that returned null, exhausted or failed by the
// fault mode: a running count. An operation that compares it before and
// after learns whether any allocation inside it failed, where a part lost
// for want of memory would otherwise pass as whole.
unsigned long AllocationFailures();

// Bytes this thread has asked for since CountAllocatedBytes(1): every
// request added, frees not taken off, so a test can bound what an
// operation allocates. CountAllocatedBytes(0) stops the count.
void CountAllocatedBytes(int on);
unsigned long long AllocatedBytes();

// malloc, calloc, realloc and free through the same counting, for code that
// allocates plain memory in the paths the fault mode covers. Memory from
// them is freed with FreeMemory or free.
void* AllocateMemory(std::size_t n);
void* AllocateZeroedMemory(std::size_t count, std::size_t size);
void* ReallocateMemory(void* p, std::size_t n);
void FreeMemory(void* p);

// Asks for huge pages on the 2 MB-aligned part of a block: its first touch
// then costs one fault per 2 MB instead of one per 4 KB, and a walk over it
// one translation entry. Only advice; nothing changes when refused.
void AdviseHugePages(void* memory, std::size_t bytes);

// The program's heap keeps up to 64 MB of freed memory for its next
// allocations and serves blocks up to 32 MB from the heap instead of fresh
// mappings: memory the system hands out anew costs a page fault per 4 KB
// page at its first write (20 to 35 us each on a virtual machine), which a
// picture read after others were freed then no longer pays. Called once
// at program start.
void KeepFreedMemory();
