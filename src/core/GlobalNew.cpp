// The program's global allocation operators: plain malloc and free through
// AllocateMemory. An exhausted allocation returns null; callers test for it.
// With the layers built as shared libraries, every executable compiles this
// file in too, so its operators come before any library's (the sanitizer's
// would end the program on an exhausted allocation).
#include "Memory.h"

#include <cstdlib>
#include <new>

void* operator new(std::size_t n) { return AllocateMemory(n); }
void* operator new[](std::size_t n) { return AllocateMemory(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateMemory(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateMemory(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
