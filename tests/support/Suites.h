// Where the outside conformance suites lie: ../shared/suites from the project root.
#pragma once
#include <string>

inline std::string SuitePath(const std::string& relative) {
  return std::string(VELUNOR_SOURCE_ROOT) + "/../shared/suites/" + relative;
}
