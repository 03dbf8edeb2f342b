// Writers killed at random points inside transactions: after reopening, every
// committed transaction is there, nothing else is, and the file is whole. The
// kills are placed by the writer's progress (a number of its reported steps),
// and the test runs until enough commits have landed, however long that takes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <random>
#include <set>
#include "RecordFixture.h"

namespace {
// Records: id (key 0, unique), transaction (key 1, duplicates), value.
const int Len = 12;
const int Mode = ISINOUT | ISMANULOCK;

void Put(unsigned char* rec, int id, int txn, int value) {
  stlong(id, rec);
  stlong(txn, rec + 4);
  stlong(value, rec + 8);
}

void Step(int report, int kind, int t) {
  int msg[2] = {kind, t};
  if (write(report, msg, sizeof msg) != sizeof msg) _exit(8);
}

// Transaction t inserts ids 10t .. 10t+4, sets the counter (id 0) to t and
// deletes id 10(t-1)+4 when it is there. Every fourth one rolls back. Each
// change is reported as a step (0), each commit before (1) and after (2).
[[noreturn]] void Writer(const std::string& path, const std::string& base, int first, int report) {
  unsigned char rec[Len];
  for (int t = first; t < first + 1000; ++t) {
    int slot = isbegin(base.c_str());
    int h = isopen(path.c_str(), slot, Mode);
    if (slot < 0 || h < 0) _exit(3);
    isreclen = Len;
    for (int i = 0; i < 5; ++i) {
      Put(rec, 10 * t + i, t, t * i);
      if (iswrite(h, rec) != 0) _exit(4);
      Step(report, 0, t);
    }
    Put(rec, 0, 0, t);
    if (isrewrite(h, rec) != 0) _exit(5);
    Put(rec, 10 * (t - 1) + 4, 0, 0);
    if (isdelete(h, rec) != 0 && iserrno != ENOREC) _exit(6);
    if (t % 4 == 3) {
      if (isrollback(slot) != 0) _exit(7);
      Step(report, 0, t);
      continue;
    }
    Step(report, 1, t);
    if (iscommit(slot) != 0) _exit(9);
    Step(report, 2, t);
  }
  _exit(0);
}

TEST(RecordCrash, KilledWritersLoseNoCommittedWork) {
  RecordTest t;
  KEY_DESC k0 = MakeKey({Part(2, 0, 4)});
  int h = isbuild(t.Path().c_str(), Len, 0, &k0, Mode | ISEXCLLOCK);
  ASSERT_GE(h, 0);
  KEY_DESC k1 = MakeKey({Part(2, 4, 4)}, 1 | 2);
  ASSERT_EQ(isaddindex(h, &k1), 0);
  unsigned char rec[Len];
  Put(rec, 0, 0, 0);
  isreclen = Len;
  ASSERT_EQ(iswrite(h, rec), 0);
  ASSERT_EQ(isclose(h), 0);

  std::set<int> committed;
  int next = 1;
  std::mt19937 rng(7);
  // Until 60 commits have landed; the bound on rounds only stops a writer
  // that never commits from running forever.
  for (int round = 0; committed.size() < 60; ++round) {
    ASSERT_LT(round, 2000) << "writers stopped making progress";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(t.Path(), t.Path("tx"), next, fds[1]);
    }
    close(fds[1]);
    // The writer is killed once it has reported a random number of steps;
    // where exactly it then is depends on the machine, but never whether it
    // got anywhere.
    int steps = 1 + int(rng() % 40), seen = 0;
    int msg[2], pending = 0, last = next - 1;
    auto take = [&]() {
      if (msg[0] == 1) pending = msg[1];
      if (msg[0] == 2) {
        committed.insert(msg[1]);
        pending = 0;
      }
      last = msg[1];
    };
    while (seen < steps && read(fds[0], msg, sizeof msg) == sizeof msg) {
      take();
      ++seen;
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped with " << WEXITSTATUS(status);
    while (read(fds[0], msg, sizeof msg) == sizeof msg) take();
    close(fds[0]);

    h = isopen(t.Path().c_str(), -1, Mode);  // rolls back what the writer left
    ASSERT_GE(h, 0) << iserrno;
    ASSERT_EQ(ischeck(h), 0) << "round " << round;
    Put(rec, 0, 0, 0);
    ASSERT_EQ(isread(h, rec, ISEQUAL), 0);
    int counter = ldlong(rec + 8);
    if (pending && counter == pending) committed.insert(pending);  // died after its commit point
    int newest = committed.empty() ? 0 : *committed.rbegin();
    ASSERT_EQ(counter, newest) << "round " << round;
    // Every record belongs to a committed transaction, and every committed
    // transaction's records are there.
    std::map<int, int> present;
    ASSERT_EQ(isstart(h, 0, 0, nullptr, 0, ISFIRST), 0);
    while (isread(h, rec, ISNEXT) == 0)
      if (ldlong(rec) != 0) present[ldlong(rec)] = ldlong(rec + 4);
    for (auto& [id, txn] : present) ASSERT_TRUE(committed.count(txn)) << "round " << round << " id " << id;
    for (int c : committed)
      for (int i = 0; i < 5; ++i) {
        bool gone = i == 4 && committed.count(c + 1);
        ASSERT_EQ(present.count(10 * c + i), gone ? 0u : 1u) << "round " << round << " id " << 10 * c + i;
      }
    ASSERT_EQ(isclose(h), 0);
    next = std::max(last, newest) + 1;
  }
}
}  // namespace
