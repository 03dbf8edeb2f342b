// Strings and regular expressions against duk and jsc --useJIT=false on the
// same programs (bench/scripts: concatenation, split and join, indexOf scans,
// a regular-expression scan of a generated 10 MB log, an object-heavy
// workload with 10^5 promise reactions), each printing checksums the three
// engines must agree on; ratios per program and their geometric mean.
#include <cstdint>

#include "ScriptPeers.h"

namespace {

// About 10 MB of log lines as the script variable LOG, the same every run:
// literals of 200 lines each joined, since a literal has a length limit.
std::string Log() {
  static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "ERROR", "DEBUG"};
  static const char* const paths[] = {"/", "/index.html", "/api/items", "/api/items/42", "/static/app.js",
                                      "/login", "/search?q=river", "/images/logo.png"};
  std::string out = "var LOG = [\n\"";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  char line[256];
  for (int i = 0; out.size() < 10 * 1000 * 1000; i++) {
    uint32_t r = next(), s = next();
    int n = std::snprintf(line, sizeof(line),
                          "%s2026-%02u-%02u %02u:%02u:%02u.%03u %s [worker-%u] request %u served %s in %u ms from "
                          "10.%u.%u.%u",
                          i == 0 ? "" : i % 200 == 0 ? "\",\n\"" : "\\n", 1 + r % 12, 1 + r % 28, (i / 3600) % 24,
                          (i / 60) % 60, i % 60, s % 1000, levels[r % 8], s % 32, 10000 + i, paths[s % 8], r % 997,
                          s % 256, r % 256, (r >> 8) % 256);
    out.append(line, size_t(n));
  }
  return out + "\"].join(\"\\n\");\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<ScriptPeers::PROGRAM> programs;
  for (const char* name : {"concat", "splitjoin", "indexof", "logscan", "objects"}) {
    std::string text = ScriptPeers::ReadSource(std::string("bench/scripts/") + name + ".js");
    programs.push_back({name, std::string(name) == "logscan" ? Log() + text : text});
  }
  return ScriptPeers::Main(argc, argv, ScriptPeers::Register(programs));
}
