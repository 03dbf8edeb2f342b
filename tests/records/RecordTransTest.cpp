// Transactions: rollback, the log's record kinds, row locks between
// processes, slots and the release of deleted rows at commit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "RecordFixture.h"
#include "qx.h"

namespace {
// Runs transactions against a small file and checks what remains after commit or rollback, and
// what other processes may see or do meanwhile. TransFile writes 10:1, 20:2 and 30:3 and closes
// the file; a test then calls isbegin for a slot, opens the file with that slot and changes rows
// through the handle, while slot -1 opens it outside a transaction. Content turns the file into a
// string for comparison. Tests with a second process use a fork of their own or OTHER, which
// answers questions over pipes.
std::vector<std::string> Tags;
// A tag is two characters without a closing zero, so the length is given.
void Observe(const char tag[2]) { Tags.emplace_back(tag, 2); }

struct TransFile : RecordTest {
  int mode = ISINOUT | ISMANULOCK;
  TransFile() {
    KEY_DESC k = MakeKey({Part(2, 0, 4)});
    int h = isbuild(Path().c_str(), 8, 0, &k, mode);
    unsigned char rec[8];
    isreclen = 8;
    for (int i = 1; i <= 3; ++i) {
      stlong(i * 10, rec);
      stlong(i, rec + 4);
      iswrite(h, rec);
    }
    isclose(h);
  }
  // Every record in key order, as "key:value" pairs.
  std::string Content() {
    // Opens a handle of its own outside any transaction. Within this process it still sees
    // uncommitted changes, which lets a test compare contents before the rollback.
    int h = isopen(Path().c_str(), -1, mode);
    std::string out;
    unsigned char rec[8];
    if (h < 0) return "open failed";
    // The prefix makes any comparison with a good content fail, even if the rows still read
    // correctly.
    if (ischeck(h) != 0) out = "damaged ";
    isstart(h, 0, 0, nullptr, 0, ISFIRST);
    while (isread(h, rec, ISNEXT) == 0)
      out += std::to_string(ldlong(rec)) + ":" + std::to_string(ldlong(rec + 4)) + " ";
    isclose(h);
    return out;
  }
};

TEST(RecordTrans, RollbackUndoesInsertRewriteDeleteAndLogsEachKind) {
  TransFile t;
  std::string before = t.Content();
  Tags.clear();
  pfqxlogobserver = Observe;
  int slot = isbegin(t.Path("tx").c_str());
  ASSERT_GE(slot, 0);
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  unsigned char rec[8];
  isreclen = 8;
  stlong(40, rec);
  stlong(4, rec + 4);
  ASSERT_EQ(iswrite(h, rec), 0);
  // Saved because isrecnum is global and the calls below need the same row.
  int64_t row = isrecnum;
  stlong(44, rec + 4);
  ASSERT_EQ(isrewrec(h, row, rec), 0);
  ASSERT_EQ(isdelrec(h, row), 0);
  char log[1024];
  // The name joins the path given to isbegin, the process id in hex and the slot: process 4660
  // with slot 0 gives tx.p1234t00.log.
  snprintf(log, sizeof log, "%s.p%04xt%02d.log", t.Path("tx").c_str(), unsigned(getpid()), slot);
  struct stat st;
  EXPECT_EQ(stat(log, &st), 0);
  // The handle is closed before the rollback, which must still undo the three changes.
  ASSERT_EQ(isclose(h), 0);
  ASSERT_EQ(isrollback(slot), 0) << iserrno;
  pfqxlogobserver = nullptr;
  // One tag for each step in order; IN, UP and DE stand for the write, the rewrite and the delete
  // above.
  EXPECT_EQ(Tags, (std::vector<std::string>{"BW", "FO", "IN", "UP", "DE", "FC", "RW"}));
  EXPECT_NE(stat(log, &st), 0);
  EXPECT_EQ(t.Content(), before);
}

TEST(RecordTrans, RollbackRestoresChangedAndDeletedRows) {
  TransFile t;
  std::string before = t.Content();
  int slot = isbegin(t.Path("tx").c_str());
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  unsigned char rec[8];
  isreclen = 8;
  stlong(25, rec);
  stlong(9, rec + 4);
  ASSERT_EQ(isrewrec(h, 2, rec), 0);
  ASSERT_EQ(isdelrec(h, 1), 0);
  // The value stays 9 from the rewrite, so a row left behind would show as 10:9 instead of 10:1.
  // The key is unique, so the new 10 must go before the old one can return.
  stlong(10, rec);
  ASSERT_EQ(iswrite(h, rec), 0);  // the deleted key again, in another row
  EXPECT_NE(t.Content(), before);
  ASSERT_EQ(isrollback(slot), 0) << iserrno;
  EXPECT_EQ(t.Content(), before);
}

TEST(RecordTrans, CommitKeepsChangesAndReleasesDeletedRows) {
  TransFile t;
  int slot = isbegin(t.Path("tx").c_str());
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  ASSERT_EQ(isdelrec(h, 1), 0);
  ASSERT_EQ(isdelrec(h, 2), 0);
  ASSERT_EQ(iscommit(slot), 0) << iserrno;
  EXPECT_EQ(t.Content(), "30:3 ");
  h = isopen(t.Path().c_str(), -1, t.mode);
  unsigned char rec[8] = {};
  isreclen = 8;
  std::vector<int64_t> rows;
  for (int i = 0; i < 3; ++i) {
    stlong(100 + i, rec);
    ASSERT_EQ(iswrite(h, rec), 0);
    rows.push_back(isrecnum);
  }
  std::sort(rows.begin(), rows.end());
  // Three writes take the two rows freed at commit and then row 4, past the surviving row 3.
  // Sorting leaves open which freed row is used first.
  EXPECT_EQ(rows, (std::vector<int64_t>{1, 2, 4}));
}

TEST(RecordTrans, ReadOnlyTransactionLeavesNoLog) {
  TransFile t;
  int slot = isbegin(t.Path("tx").c_str());
  ASSERT_GE(slot, 0);
  char log[1024];
  snprintf(log, sizeof log, "%s.p%04xt%02d.log", t.Path("tx").c_str(), unsigned(getpid()), slot);
  // Beginning alone puts nothing in the log.
  EXPECT_EQ(ReadFile(log).size(), 0u);
  ASSERT_EQ(iscommit(slot), 0);
  struct stat st;
  EXPECT_NE(stat(log, &st), 0);
  // The commit ended the transaction, so its slot no longer names one.
  EXPECT_EQ(iscommit(slot), -1);
  EXPECT_EQ(iserrno, ENOTRANS);
}

TEST(RecordTrans, SixtyFifthTransactionFails) {
  TransFile t;
  std::vector<int> slots;
  for (int i = 0; i < 64; ++i) {
    slots.push_back(isbegin(t.Path("tx").c_str()));
    ASSERT_EQ(slots.back(), i);
  }
  EXPECT_EQ(isbegin(t.Path("tx").c_str()), -1);
  EXPECT_EQ(iserrno, ETOOMANY);
  // The slots belong to the process, so they are given back for the tests that follow.
  for (int s : slots) EXPECT_EQ(isrollback(s), 0);
}

TEST(RecordTrans, AnotherProcessFindsTheChangedRowLocked) {
  TransFile t;
  int slot = isbegin(t.Path("tx").c_str());
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  unsigned char rec[8];
  isreclen = 8;
  stlong(10, rec);
  stlong(77, rec + 4);
  ASSERT_EQ(isrewrec(h, 1, rec), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int c = isopen(t.Path().c_str(), -1, t.mode);
    // The key is stored high byte first, so these bytes are key 10, the row the parent has
    // changed.
    unsigned char r[8] = {0, 0, 0, 10};
    int locked = isread(c, r, ISEQUAL | ISLOCK) == -1 && iserrno == ELOCKED;
    int other = isread(c, r, ISGREAT | ISLOCK) == 0 && ldlong(r) == 20;  // row 2 is free to take
    // The child now tries to write in a transaction of its own. The answer is EFLOCKED, for the
    // whole file, where the locked read above got ELOCKED for one row.
    int s = isbegin(t.Path("child").c_str());
    int d = isopen(t.Path().c_str(), s, t.mode);
    isreclen = 8;
    // The file is kept from other writers until the transaction ends.
    int rewrite = isrewrec(d, 1, r) == -1 && iserrno == EFLOCKED;
    isrollback(s);
    if (!(locked && other && rewrite)) fprintf(stderr, "child: locked %d other %d rewrite %d\n", locked, other, rewrite);
    // Leaves without running destructors or the rest of the tests, which belong to the parent; the
    // exit status carries the result.
    _exit(locked && other && rewrite ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(iscommit(slot), 0);
  EXPECT_EQ(t.Content(), "10:77 20:2 30:3 ");
}

// Another process, forked before this one opens anything, so that it
// shares none of its tables: reads every row ('r') or writes row 50:5
// ('w') when asked, and answers with what it saw.
struct OTHER {
  int to[2] = {-1, -1}, from[2] = {-1, -1};
  pid_t pid = -1;
  // Only the parent returns from here. The child stays in the loop below, answering one question
  // per byte, until the pipe closes, and then exits.
  OTHER(const std::string& path, int mode) {
    if (pipe(to) != 0 || pipe(from) != 0) return;
    pid = fork();
    if (pid != 0) {
      close(to[0]);
      close(from[1]);
      // Marks the closed ends so that the destructor does not close them again.
      to[0] = from[1] = -1;
      return;
    }
    // While the child held this end open itself, its read would never report the end of the
    // questions.
    close(to[1]);
    close(from[0]);
    char c;
    while (read(to[0], &c, 1) == 1) {
      std::string answer;
      // Opened afresh for each question and closed after it, so no handle or lock is carried from
      // one answer to the next.
      int h = isopen(path.c_str(), -1, mode);
      unsigned char r[8];
      if (h < 0) {
        answer = "open " + std::to_string(iserrno);
      } else if (c == 'r') {
        isstart(h, 0, 0, nullptr, 0, ISFIRST);
        while (isread(h, r, ISNEXT) == 0) answer += std::to_string(ldlong(r)) + ":" + std::to_string(ldlong(r + 4)) + " ";
        if (ischeck(h) != 0) answer += "damaged";
      } else {
        stlong(50, r);
        stlong(5, r + 4);
        isreclen = 8;
        answer = iswrite(h, r) == 0 ? "written" : "refused " + std::to_string(iserrno);
      }
      isclose(h);
      // Answers have a fixed size of 256 bytes, padded with zeros, so that Ask knows how much to
      // read; a longer text is cut.
      char buf[256] = {};
      snprintf(buf, sizeof buf, "%s", answer.c_str());
      if (write(from[1], buf, sizeof buf) != sizeof buf) _exit(1);
    }
    _exit(0);
  }
  std::string Ask(char c) {
    char buf[256] = {};
    if (write(to[1], &c, 1) != 1 || read(from[0], buf, sizeof buf) != sizeof buf) return "no answer";
    return std::string(buf);
  }
  // Closing the pipe ends the child's loop, so it must come before the wait, which would otherwise
  // not return.
  ~OTHER() {
    for (int fd : {to[0], to[1], from[0], from[1]})
      if (fd >= 0) close(fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

TEST(RecordTrans, OtherProcessesReadTheCommittedRowsAndWriteOnceItEnds) {
  TransFile t;
  // Must come before isbegin and isopen, so that the child inherits no open file or transaction.
  OTHER other(t.Path(), t.mode);
  ASSERT_GT(other.pid, 0);
  int slot = isbegin(t.Path("tx").c_str());
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  unsigned char rec[8];
  isreclen = 8;
  stlong(40, rec);
  stlong(4, rec + 4);
  ASSERT_EQ(iswrite(h, rec), 0);
  stlong(20, rec);
  stlong(22, rec + 4);
  ASSERT_EQ(isrewrite(h, rec), 0);
  // Inside the transaction: the rows as last committed, and no writing.
  EXPECT_EQ(other.Ask('r'), "10:1 20:2 30:3 ");
  EXPECT_EQ(other.Ask('w'), "refused " + std::to_string(EFLOCKED));
  // This process's handles see the changes.
  int o = isopen(t.Path().c_str(), -1, t.mode);
  // A handle without the slot reads 40:4 before the commit, while the other process still gets the
  // old rows.
  ASSERT_GE(o, 0);
  stlong(40, rec);
  ASSERT_EQ(isread(o, rec, ISEQUAL), 0);
  EXPECT_EQ(ldlong(rec + 4), 4);
  ASSERT_EQ(iscommit(slot), 0);
  EXPECT_EQ(other.Ask('r'), "10:1 20:22 30:3 40:4 ");
  EXPECT_EQ(other.Ask('w'), "written");
  EXPECT_EQ(t.Content(), "10:1 20:22 30:3 40:4 50:5 ");
}

TEST(RecordTrans, ARolledBackTransactionLetsOtherProcessesWrite) {
  TransFile t;
  OTHER other(t.Path(), t.mode);
  ASSERT_GT(other.pid, 0);
  int slot = isbegin(t.Path("tx").c_str());
  int h = isopen(t.Path().c_str(), slot, t.mode);
  ASSERT_GE(h, 0);
  unsigned char rec[8];
  isreclen = 8;
  stlong(40, rec);
  stlong(4, rec + 4);
  ASSERT_EQ(iswrite(h, rec), 0);
  ASSERT_EQ(isrollback(slot), 0);
  // The rollback must also lift the hold on the file. The content below has 50:5 but no 40:4.
  EXPECT_EQ(other.Ask('w'), "written");
  EXPECT_EQ(t.Content(), "10:1 20:2 30:3 50:5 ");
}
}  // namespace

namespace {
// Two transactions of this process change one file; their held pages mix.
// Rolling one back keeps the other's changes for its commit.
TEST(RecordTrans, RollingBackOneOfTwoTransactionsKeepsTheOther) {
  TransFile t;
  // Each transaction has its own slot, log and handle on the same file.
  int a = isbegin(t.Path("ta").c_str()), b = isbegin(t.Path("tb").c_str());
  int ha = isopen(t.Path().c_str(), a, t.mode), hb = isopen(t.Path().c_str(), b, t.mode);
  ASSERT_GE(ha, 0);
  ASSERT_GE(hb, 0);
  unsigned char rec[8];
  isreclen = 8;
  // The writes alternate, so rows of both transactions lie side by side and undoing whole pages
  // would take b's rows as well.
  for (int i = 0; i < 40; ++i) {
    stlong(100 + i, rec);
    stlong(1, rec + 4);
    ASSERT_EQ(iswrite(ha, rec), 0);
    stlong(200 + i, rec);
    stlong(2, rec + 4);
    ASSERT_EQ(iswrite(hb, rec), 0);
  }
  // Key 20, a committed row that only a deletes; the rollback must bring it back among b's
  // changes.
  unsigned char old[8] = {0, 0, 0, 20};
  ASSERT_EQ(isdelete(ha, old), 0);
  ASSERT_EQ(isrollback(a), 0);
  ASSERT_EQ(iscommit(b), 0);
  std::string want = "10:1 20:2 30:3 ";
  // b's keys 200 to 239 survive with value 2, and none of a's 100 to 139.
  for (int i = 0; i < 40; ++i) want += std::to_string(200 + i) + ":2 ";
  EXPECT_EQ(t.Content(), want);
}
}  // namespace
