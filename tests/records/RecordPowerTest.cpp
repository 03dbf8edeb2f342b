// Power cuts: the writer stops at a file-changing call and the writes that
// were not yet forced to disk are lost, those of every file or of all files
// but one (a disk may keep one file's writes and not another's). The next
// process finds exactly the committed transactions, and three more commits
// keep the file whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include "RecordTrace.h"

namespace {
using namespace records_workload;

// A write not yet forced: what it overwrote, so that a power cut can take
// it back.
struct UNFORCED {
  std::string path;
  int role;
  int64_t off;
  std::vector<unsigned char> old;
  int64_t oldsize;
};
std::vector<UNFORCED> Unforced;
int KeptRole = 0;  // the role whose writes survive the cut (0: none)
bool Spilling = false;  // transactions hold few pages: some calls reach the files before the commit

std::string PathOf(int fd) {
  char path[PATH_MAX + 1] = {};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), path, PATH_MAX);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

void Note(int kind, int fd, const char* name, int64_t off, int64_t len) {
  if (fd < 0) return;  // names: creating, linking and removing count as forced
  std::string path = PathOf(fd);
  if (kind == QXCALL_FDATASYNC || kind == QXCALL_FSYNC) {
    std::vector<UNFORCED> rest;
    for (auto& u : Unforced)
      if (u.path != path) rest.push_back(std::move(u));
    Unforced.swap(rest);
    return;
  }
  if (kind != QXCALL_PWRITE && kind != QXCALL_FTRUNCATE) return;
  struct stat st;
  if (fstat(fd, &st) != 0) _exit(8);
  UNFORCED u{path, FileRole(fd, name), off, {}, int64_t(st.st_size)};
  int64_t from = off, to = kind == QXCALL_PWRITE ? off + len : int64_t(st.st_size);
  if (to > st.st_size) to = st.st_size;
  if (to > from) {
    u.old.resize(size_t(to - from));
    if (pread(fd, u.old.data(), u.old.size(), off_t(from)) != ssize_t(u.old.size())) _exit(8);
  }
  Unforced.push_back(std::move(u));
}

// Takes back every unforced write of the lost files, newest first.
void PowerCut() {
  for (auto u = Unforced.rbegin(); u != Unforced.rend(); ++u) {
    if (u->role == KeptRole) continue;
    int fd = open(u->path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;  // removed since: that removal counts as forced
    if (!u->old.empty() && pwrite(fd, u->old.data(), u->old.size(), off_t(u->off)) != ssize_t(u->old.size())) _exit(8);
    if (ftruncate(fd, off_t(u->oldsize)) != 0) _exit(8);
    close(fd);
  }
}

// Child: transaction 1 committed, 2 rolled back, 3 committed, each reported
// before (1) and after (2) its end; the power fails before call `cut`.
[[noreturn]] void Writer(const FILE_SET& s, MODEL m, int64_t cut, int kept, int report) {
  vqxfaultsreset();
  sqxfaults.spillabove = Spilling ? 4 : 0;
  Unforced.clear();
  KeptRole = kept;
  sqxfaults.killat = cut;
  sqxfaults.onkill = PowerCut;
  sqxfaults.onstep = TraceFd >= 0 ? TraceStep : Note;
  for (int t = 1; t <= 3; ++t) {
    bool commit = t != 2;
    int msg[2] = {1, t};
    if (report >= 0 && commit && write(report, msg, sizeof msg) != sizeof msg) _exit(8);
    if (Run(s, t, m, commit) != 0) _exit(9);
    if (!commit) continue;
    m = After(t, m);
    msg[0] = 2;
    if (report >= 0 && write(report, msg, sizeof msg) != sizeof msg) _exit(8);
  }
  _exit(0);
}

// Fixed or variable-length rows; transactions held to their commit, or
// spilling some calls to the files ahead of it.
struct RecordPower : ::testing::TestWithParam<std::tuple<bool, bool>> {
  RecordTest t;
  void SetUp() override { Spilling = std::get<1>(GetParam()); }
  void TearDown() override { Spilling = false; }
};

TEST_P(RecordPower, CutsLoseNoCommittedWork) {
  FILE_SET base;
  base.path = t.Path("base/r");
  base.log = t.Path("base/tx");
  base.var = std::get<0>(GetParam());
  std::filesystem::create_directories(t.Path("base"));
  MODEL model = Build(base);
  iscleanup();
  FILE_SET dry = CopyTo(base, t.dir.file("dry"));
  std::vector<unsigned char> calls = Trace([&] { Writer(dry, model, 0, 0, -1); });
  ASSERT_GT(calls.size(), 20u);
  std::vector<int64_t> points = KillPoints(calls);
  // Each cut loses every file's unforced writes; where two files or more
  // hold some, it also keeps those of one of them and loses the others, in
  // turn for each such file.
  std::vector<std::pair<int64_t, int>> cuts;
  for (int64_t k : points) {
    std::set<int> held;  // roles with unforced writes before call k
    for (int64_t i = 0; i < k - 1 && i < int64_t(calls.size()); ++i) {
      int kind = calls[size_t(i)] / 8, role = calls[size_t(i)] % 8;
      if (kind == QXCALL_PWRITE || kind == QXCALL_FTRUNCATE) held.insert(role);
      if (kind == QXCALL_FDATASYNC || kind == QXCALL_FSYNC) held.erase(role);
    }
    cuts.push_back({k, 0});
    if (held.size() >= 2)
      for (int role : held) cuts.push_back({k, role});
  }
  for (auto [k, kept] : cuts) {
    std::string where = "power cut at call " + std::to_string(k) + ", kept " + std::to_string(kept);
    std::string dir = t.dir.file("p" + std::to_string(k) + "-" + std::to_string(kept));
    FILE_SET s = CopyTo(base, dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(s, model, k, kept, fds[1]);
    }
    close(fds[1]);
    MODEL m = model;
    int msg[2], pending = 0;
    while (read(fds[0], msg, sizeof msg) == sizeof msg) {
      if (msg[0] == 1) pending = msg[1];
      if (msg[0] == 2) {
        m = After(msg[1], m);
        pending = 0;
      }
    }
    close(fds[0]);
    ASSERT_EQ(Ended(pid), k <= int64_t(calls.size()) ? 'k' : 'e') << where;
    if (pending) {
      // Cut inside its commit: committed exactly when its commit point was reached.
      int h = isopen(s.path.c_str(), -1, s.Mode());
      ASSERT_GE(h, 0) << where << ": " << iserrno;
      unsigned char rec[40000];
      stlong(1000 * pending + 2, rec);
      if (isread(h, rec, ISEQUAL) == 0) m = After(pending, m);
      isclose(h);
    }
    ASSERT_NO_FATAL_FAILURE(RecoverAndGoOn(s, m, 4, where));
    iscleanup();
    std::filesystem::remove_all(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RecordPower,
                         ::testing::Values(std::make_tuple(false, false), std::make_tuple(true, false),
                                           std::make_tuple(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& p) {
                           return std::string(std::get<0>(p.param) ? "Variable" : "Fixed") +
                                  (std::get<1>(p.param) ? "Spilling" : "");
                         });
}  // namespace
