// Where the outside conformance suites lie: ../shared/suites from the project
// root, or the folder VELUNOR_SUITES names (a worktree elsewhere).
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string SuitePath(const std::string& relative) {
  const char* other = std::getenv("VELUNOR_SUITES");
  std::string root = other && *other ? std::string(other) : std::string(VELUNOR_SOURCE_ROOT) + "/../shared/suites";
  return root + "/" + relative;
}

// A suite file's bytes; empty when it cannot be read.
inline std::string ReadSuiteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
