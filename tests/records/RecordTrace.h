// Traced runs of the record files' file-changing calls, and kill points
// chosen from them, for the kill and power-cut tests.
#pragma once
#include <climits>
#include <set>
#include "RecordWorkload.h"
#include "qxfault.h"

namespace records_workload {
// The role of a file the record files change: 1 journal, 2 index, 3 data,
// 4 log, 5 anything else.
inline int FileRole(int fd, const char* name) {
  char path[PATH_MAX + 1] = {};
  if (fd >= 0) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), path, PATH_MAX);
    if (n > 0) path[n] = 0;
    name = path;
  }
  std::string s = name ? name : "";
  auto ends = [&](const char* e) { return s.size() >= strlen(e) && s.compare(s.size() - strlen(e), strlen(e), e) == 0; };
  return ends(".jnl") ? 1 : ends(".idx") ? 2 : ends(".dat") ? 3 : ends(".log") ? 4 : 5;
}

// Where a traced child sends one byte per file-changing call: its kind and
// which of the files it changes.
inline int TraceFd = -1;

inline void TraceStep(int kind, int fd, const char* name, int64_t, int64_t) {
  int file = FileRole(fd, name);
  unsigned char b = (unsigned char)(kind * 8 + file);
  if (write(TraceFd, &b, 1) != 1) _exit(8);
}

// Switches the trace on in a child whose counting starts now.
inline void TraceFromHere() {
  if (TraceFd >= 0) sqxfaults.onstep = TraceStep;
}

// The calls a child makes when nothing stops it, one byte each.
template <class CHILD>
std::vector<unsigned char> Trace(CHILD child) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TraceFd = fds[1];
    child();
    _exit(0);
  }
  close(fds[1]);
  std::vector<unsigned char> calls;
  unsigned char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) calls.insert(calls.end(), buf, buf + n);
  close(fds[0]);
  EXPECT_EQ(Ended(pid), 'e');
  return calls;
}

// Kill points (before call k, k = 1 .. n + 1, where n + 1 lets the run end)
// chosen so that every shape of the run is hit: the first and last calls, and
// each kill point whose neighbourhood (the two calls before it and the two
// after) has not come up before. The many repeats of one shape add nothing;
// a rollback that undoes a change twice is still caught at several points.
inline std::vector<int64_t> KillPoints(const std::vector<unsigned char>& calls) {
  int64_t n = int64_t(calls.size());
  std::set<std::vector<unsigned char>> seen;
  std::vector<int64_t> points;
  for (int64_t k = 1; k <= n + 1; ++k) {
    std::vector<unsigned char> around;
    for (int64_t i = k - 3; i <= k; ++i) around.push_back(i >= 0 && i < n ? calls[size_t(i)] : 0);
    if (k <= 3 || k > n - 2 || seen.insert(around).second) points.push_back(k);
  }
  return points;
}

}  // namespace records_workload
