// The network-fetching headless page for tests: a script that never calls
// done() fails the test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "NetPage.h"

// The log of a script run to its done() (see NET_PAGE::RunUntilDone).
inline std::string RunToEnd(NET_PAGE& page, const std::string& script) {
  std::string log;
  EXPECT_TRUE(page.RunUntilDone(script, log)) << log;
  return log;
}
