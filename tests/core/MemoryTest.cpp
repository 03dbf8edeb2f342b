#include <gtest/gtest.h>
#include <new>

TEST(Memory, NothrowNewOfHugeSizeReturnsNull) {
  void* p = ::operator new(~std::size_t(0) >> 1, std::nothrow);
  EXPECT_EQ(p, nullptr);
}
