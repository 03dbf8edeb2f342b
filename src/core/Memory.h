// The program's allocation operators (Memory.cpp: every new and delete goes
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

// malloc and free through the same counting, for code that allocates plain
// memory in the paths the fault mode covers.
void* AllocateMemory(std::size_t n);
void FreeMemory(void* p);
