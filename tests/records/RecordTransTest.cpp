// Transactions: rollback, the log's record kinds, row locks between
// processes, slots and the release of deleted rows at commit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "RecordFixture.h"
#include "qx.h"

namespace {
std::vector<std::string> Tags;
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
    int h = isopen(Path().c_str(), -1, mode);
    std::string out;
    unsigned char rec[8];
    if (h < 0) return "open failed";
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
  int64_t row = isrecnum;
  stlong(44, rec + 4);
  ASSERT_EQ(isrewrec(h, row, rec), 0);
  ASSERT_EQ(isdelrec(h, row), 0);
  char log[1024];
  snprintf(log, sizeof log, "%s.p%04xt%02d.log", t.Path("tx").c_str(), unsigned(getpid()), slot);
  struct stat st;
  EXPECT_EQ(stat(log, &st), 0);
  ASSERT_EQ(isclose(h), 0);
  ASSERT_EQ(isrollback(slot), 0) << iserrno;
  pfqxlogobserver = nullptr;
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
  EXPECT_EQ(rows, (std::vector<int64_t>{1, 2, 4}));
}

TEST(RecordTrans, ReadOnlyTransactionLeavesNoLog) {
  TransFile t;
  int slot = isbegin(t.Path("tx").c_str());
  ASSERT_GE(slot, 0);
  char log[1024];
  snprintf(log, sizeof log, "%s.p%04xt%02d.log", t.Path("tx").c_str(), unsigned(getpid()), slot);
  EXPECT_EQ(ReadFile(log).size(), 0u);
  ASSERT_EQ(iscommit(slot), 0);
  struct stat st;
  EXPECT_NE(stat(log, &st), 0);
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
    unsigned char r[8] = {0, 0, 0, 10};
    int locked = isread(c, r, ISEQUAL | ISLOCK) == -1 && iserrno == ELOCKED;
    int other = isread(c, r, ISGREAT | ISLOCK) == 0 && ldlong(r) == 20;  // row 2 is free to take
    int s = isbegin(t.Path("child").c_str());
    int d = isopen(t.Path().c_str(), s, t.mode);
    isreclen = 8;
    int rewrite = isrewrec(d, 1, r) == -1 && iserrno == ELOCKED;
    isrollback(s);
    if (!(locked && other && rewrite)) fprintf(stderr, "child: locked %d other %d rewrite %d\n", locked, other, rewrite);
    _exit(locked && other && rewrite ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(iscommit(slot), 0);
  EXPECT_EQ(t.Content(), "10:77 20:2 30:3 ");
}
}  // namespace
