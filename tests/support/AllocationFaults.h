// Runs of an operation with the n-th allocation of the test's thread failing,
// n = 1, 2, ..., until a run makes fewer than n allocations: each run must
// end cleanly (LeakSanitizer checks at exit that nothing leaked).
#pragma once
#include <gtest/gtest.h>

#include "core/Memory.h"

// op() returns whether it succeeded and must not allocate through the test
// framework; check(n, ok) runs after the fault is cleared, for each run in
// which it struck. The number of runs, or -1 when the limit was reached.
template<class OP, class CHECK> long RunWithEachAllocationFailing(OP op, CHECK check, long limit = 20000) {
  for (long n = 1; n <= limit; ++n) {
    FailAllocationAfter(n);
    bool ok = op();
    bool struck = AllocationFailed();
    FailAllocationAfter(0);
    if (!struck) return n;
    check(n, ok);
  }
  ADD_FAILURE() << "still failing after " << limit << " allocations";
  return -1;
}
