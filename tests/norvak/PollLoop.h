// The event manager of the loopback tests: the library's poll loop on a
// clock the test owns, which skips a buffered writer's flush delay.
#pragma once
#include <chrono>
#include <cstdint>

#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTEvent.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTPollLoop.h"

namespace {
struct LOOP : HTPollLoop {
  static inline int64_t clock = 0;
  static int64_t Clock() { return clock; }
  LOOP() {
    skip = [](int64_t ms) { clock += ms; };
  }

  // Dispatches events until the fact holds; the limit is for a broken test,
  // not a timing assumption.
  template <typename FACT>
  bool RunUntil(FACT fact) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fact()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (!Step(100)) return fact();
    }
    return true;
  }
};

}  // namespace
