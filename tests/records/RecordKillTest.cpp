// Writers killed at the file-changing calls of a rollback and of recovery
// itself, and at seeded random calls of a run of transactions: a new process
// then finds exactly the committed transactions, and three more commits keep
// the file whole.
#include <gtest/gtest.h>
#include <random>
#include "RecordTrace.h"

namespace {
using namespace records_workload;

struct RecordKill : ::testing::TestWithParam<bool> {
  RecordTest t;
  FILE_SET base;
  MODEL model;
  void SetUp() override {
    base.path = t.Path("base/r");
    base.log = t.Path("base/tx");
    base.var = GetParam();
    std::filesystem::create_directories(t.Path("base"));
    model = Build(base);
    iscleanup();
  }
  void TearDown() override { iscleanup(); }
};

// Child: transaction 1 undone by an explicit rollback, killed before the
// `killat`-th file-changing call of the rollback (0: never). Its changes
// reach the files call by call, so that the rollback has them to undo.
[[noreturn]] void RollbackChild(const FILE_SET& s, const MODEL& m, int64_t killat) {
  vqxfaultsreset();
  sqxfaults.holdnothing = 1;
  int slot = isbegin(s.log.c_str());
  int h = isopen(s.path.c_str(), slot, s.Mode());
  if (slot < 0 || h < 0 || !Apply(s, h, 1, m)) _exit(3);
  sqxfaults.calls = 0;
  sqxfaults.killat = killat;
  TraceFromHere();
  int r = isrollback(slot);
  _exit(r == 0 ? 0 : 4);
}

TEST_P(RecordKill, AtEachCallOfAnExplicitRollback) {
  FILE_SET dry = CopyTo(base, t.dir.file("dry"));
  std::vector<unsigned char> calls = Trace([&] { RollbackChild(dry, model, 0); });
  ASSERT_GT(calls.size(), 20u);  // the rollback makes many calls
  std::vector<int64_t> points = KillPoints(calls);
  for (int64_t k : points) {
    FILE_SET s = CopyTo(base, t.dir.file("k" + std::to_string(k)));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RollbackChild(s, model, k);
    char end = Ended(pid);
    ASSERT_EQ(end, k <= int64_t(calls.size()) ? 'k' : 'e') << "call " << k;
    ASSERT_NO_FATAL_FAILURE(RecoverAndGoOn(s, model, 2, "rollback killed at call " + std::to_string(k)));
    iscleanup();
    std::filesystem::remove_all(t.dir.file("k" + std::to_string(k)));
  }
}

// Every file of folder `from` copied into folder `to`, emptied first.
void CopyFolder(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  for (auto& e : std::filesystem::directory_iterator(from))
    std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
}

TEST_P(RecordKill, AtEachCallOfRecovery) {
  // The writer dies before its rollback or inside it, once; what it leaves
  // (files, journal, log naming the files) is put back in the same folder
  // before each run, and the first recovery is killed at every call of its own.
  for (int64_t first : {0, 30}) {
    std::string dir = t.dir.file("w" + std::to_string(first)), saved = dir + "-saved";
    FILE_SET s = CopyTo(base, dir);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      if (first == 0) {
        vqxfaultsreset();
        sqxfaults.holdnothing = 1;  // the files show the changes recovery undoes
        int slot = isbegin(s.log.c_str());
        int h = isopen(s.path.c_str(), slot, s.Mode());
        if (slot < 0 || h < 0 || !Apply(s, h, 1, model)) _exit(3);
        raise(SIGKILL);
      }
      RollbackChild(s, model, first);
    }
    ASSERT_EQ(Ended(writer), 'k');
    CopyFolder(dir, saved);
    auto recover = [&](int64_t killat) {
      vqxfaultsreset();
      sqxfaults.killat = killat;
      TraceFromHere();
      int h = isopen(s.path.c_str(), -1, s.Mode());
      _exit(h >= 0 ? 0 : 5);
    };
    CopyFolder(saved, dir);
    std::vector<unsigned char> calls = Trace([&] { recover(0); });
    EXPECT_GT(calls.size(), 3u) << "writer stopped at " << first;
    for (int64_t k : KillPoints(calls)) {
      CopyFolder(saved, dir);
      pid_t recoverer = fork();
      ASSERT_GE(recoverer, 0);
      if (recoverer == 0) recover(k);
      char end = Ended(recoverer);
      ASSERT_EQ(end, k <= int64_t(calls.size()) ? 'k' : 'e') << "call " << k;
      std::string where = "writer stopped at " + std::to_string(first) + ", recovery killed at call " + std::to_string(k);
      ASSERT_NO_FATAL_FAILURE(RecoverAndGoOn(s, model, 2, where));
      iscleanup();
    }
  }
}

// Child: transactions from t on, every third rolled back, each reported to
// the parent before and after its commit; killed at call `killat`.
[[noreturn]] void Writer(const FILE_SET& s, MODEL m, int t, int64_t killat, int report) {
  vqxfaultsreset();
  sqxfaults.killat = killat;
  for (;; ++t) {
    bool commit = t % 3 != 0;
    int msg[2] = {1, t};
    if (commit && write(report, msg, sizeof msg) != sizeof msg) _exit(8);
    if (Run(s, t, m, commit) != 0) _exit(9);
    if (!commit) continue;
    m = After(t, m);
    msg[0] = 2;
    if (write(report, msg, sizeof msg) != sizeof msg) _exit(8);
  }
}

TEST_P(RecordKill, AtRandomCallsOfTransactions) {
  std::mt19937 rng(GetParam() ? 2718 : 3141);
  FILE_SET s = CopyTo(base, t.Path("random"));
  int t0 = 1;
  int commits = 0;
  for (int round = 0; round < 25; ++round) {
    int64_t killat = 1 + int64_t(rng() % 1500);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(s, model, t0, killat, fds[1]);
    }
    close(fds[1]);
    int msg[2], pending = 0, last = t0 - 1;
    std::vector<int> done;
    while (read(fds[0], msg, sizeof msg) == sizeof msg) {
      if (msg[0] == 1) pending = msg[1];
      if (msg[0] == 2) {
        done.push_back(msg[1]);
        pending = 0;
      }
      last = msg[1];
    }
    close(fds[0]);
    std::string where = "round " + std::to_string(round) + ", kill at call " + std::to_string(killat);
    ASSERT_EQ(Ended(pid), 'k') << where;
    for (int c : done) model = After(c, model);
    commits += int(done.size());
    if (pending) {
      // Killed inside its commit: committed exactly when its commit point was reached.
      int h = isopen(s.path.c_str(), -1, s.Mode());
      ASSERT_GE(h, 0) << where;
      unsigned char rec[40000];
      stlong(1000 * pending + 2, rec);
      if (isread(h, rec, ISEQUAL) == 0) {
        model = After(pending, model);
        ++commits;
      }
      isclose(h);
    }
    ASSERT_NO_FATAL_FAILURE(RecoverAndGoOn(s, model, last + 1, where));
    for (int i = 0; i < 3; ++i) model = After(last + 1 + i, model);
    t0 = last + 4;
    iscleanup();
  }
  EXPECT_GT(commits, 10);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Variable" : "Fixed"; });
}  // namespace
