// Where the outside conformance suites lie: ../shared/suites from the project
// root, or the folder VELUNOR_SUITES names (a worktree elsewhere).
#pragma once
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// A list's lines cut at their first `fields - 1` tabs, the last field the
// rest of the line; blank lines, "#" comments and lines of fewer fields are
// left out.
inline std::vector<std::vector<std::string>> ReadTabbedLines(const std::string& path, size_t fields) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() + 1 < fields) {
      size_t tab = line.find('\t', at);
      if (tab == std::string::npos) break;
      parts.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    if (parts.size() + 1 < fields) continue;
    parts.push_back(line.substr(at));
    out.push_back(std::move(parts));
  }
  return out;
}

// Writes a list as ReadTabbedLines reads it: the header (its own "#"
// lines), then each row's fields joined by tabs.
inline void WriteTabbedLines(const std::string& path, const std::string& header,
                             const std::vector<std::vector<std::string>>& rows) {
  std::ofstream out(path);
  out << header;
  for (const std::vector<std::string>& fields : rows) {
    for (size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << fields[i];
    out << "\n";
  }
}

// Each group's count printed, then their sum as "all" (a count sums and
// prints itself).
template <class COUNT>
void PrintCounts(const std::map<std::string, COUNT>& counts) {
  COUNT sum;
  for (const auto& [group, count] : counts) {
    count.Print(group);
    sum += count;
  }
  sum.Print("all");
}

// "<suite> listed: <count> <reason>" for each reason the listed entries give.
template <class LISTED_BY_NAME>
void PrintListedReasons(const char* suite, const LISTED_BY_NAME& listed) {
  std::map<std::string, int> reasons;
  for (const auto& entry : listed) reasons[entry.second.reason]++;
  for (const auto& [reason, n] : reasons) std::cout << suite << " listed: " << n << " " << reason << "\n";
}
