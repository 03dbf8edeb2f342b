// The headless window system, configured once per test program, with a fresh
// folder for the fixed-name temporary files in each test.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include "TempDir.h"
#include "sys/Headless.h"
#include "sys/System.h"

struct HeadlessTest : ::testing::Test {
  TempDir tmp;
  void SetUp() override {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    setenv("VELUNOR_HEADLESS_MAXWAIT_MS", "20", 1);
    setenv("VELUNOR_FIXED_TMP", tmp.path().c_str(), 1);
    if (!Platform) System.SYST_GRPH::Configure(0);
    ASSERT_NE(Headless::Instance(), nullptr);
    Headless::SetChrome(0, 22);  // the platform's own, whatever an earlier test set
  }
  // The messages waiting in the queue, taken out: {window number, code, data1}.
  static std::vector<std::vector<long>> Posted() {
    std::vector<std::vector<long>> out;
    PEVT e;
    while (Platform->NextEvent(e, 0, 1))
      if (e.kind == EvApplication) out.push_back({e.number, e.subtype, e.data1});
    return out;
  }
};
