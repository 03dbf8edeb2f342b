// Where the outside conformance suites lie: ../shared/suites from the project root.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline std::string SuitePath(const std::string& relative) {
  return std::string(VELUNOR_SOURCE_ROOT) + "/../shared/suites/" + relative;
}

// A suite file's bytes; empty when it cannot be read.
inline std::string ReadSuiteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
