// Injected faults: the n-th file-changing call fails (an I/O error, or a full
// disk from then on) or the n-th allocation fails, for n = 1, 2, ... until
// the operation gets through. Each failure is reported, the file stays whole
// and holds every acknowledged change and nothing else.
#include <gtest/gtest.h>
#include <cerrno>
#include "RecordWorkload.h"
#include "qxfault.h"

namespace {
using namespace records_workload;

// Runs each operation on a new copy of one base file set, moving the injected fault one call or
// allocation further each round until a round ends without reaching it. The operation returns the
// rows that its successful calls vouch for. With faults switched off, open transactions rolled
// back and handles closed, the file is opened again and compared with those rows. The build test
// keeps the same loop but starts with no file, so it accepts an absent file or a whole one.
enum KIND { IoError, DiskFull, NoMemory };

struct FAULT_CASE {
  const char* name;
  // Runs the operation on `s` whose rows are `m`; returns the rows that the
  // calls acknowledged as done.
  MODEL (*run)(const FILE_SET& s, const MODEL& m);
};

MODEL Commit(const FILE_SET& s, const MODEL& m) {
  int slot = isbegin(s.log.c_str());
  if (slot < 0) return m;
  int h = isopen(s.path.c_str(), slot, s.Mode());
  bool ok = h >= 0 && Apply(s, h, 1, m);
  int r = ok ? iscommit(slot) : -1;
  if (r != 0) {
    EXPECT_NE(iserrno, 0);
  }
  // Only a transaction that never got to iscommit is undone here; after a failed iscommit the
  // isrollback loop in the test body ends what may be left.
  if (!ok) isrollback(slot);
  return r == 0 ? After(1, m) : m;
}

MODEL Rollback(const FILE_SET& s, const MODEL& m) {
  int slot = isbegin(s.log.c_str());
  if (slot < 0) return m;
  int h = isopen(s.path.c_str(), slot, s.Mode());
  if (h >= 0) Apply(s, h, 1, m);
  if (isrollback(slot) != 0) {
    EXPECT_NE(iserrno, 0);
  }
  return m;
}

// Single calls outside transactions: each one acknowledged is kept.
MODEL Calls(const FILE_SET& s, const MODEL& m) {
  MODEL out = m;
  int h = isopen(s.path.c_str(), -1, s.Mode());
  if (h < 0) return out;
  // Each row enters the model only after its own call succeeded, so a fault in the middle leaves
  // the earlier rows expected and the failed one absent. Row 500 goes in as {2, 500}.
  for (int id = 500; id < 506; ++id)
    if (Insert(s, h, id, ROW{id % 3, id})) out[id] = ROW{id % 3, id};
  if (Rewrite(s, h, 500, ROW{4, 9})) out[500] = ROW{4, 9};
  if (Rewrite(s, h, 2, ROW{5, 7000})) out[2] = ROW{5, 7000};
  if (Delete(h, 501)) out.erase(501);
  if (Delete(h, 4)) out.erase(4);
  isclose(h);
  return out;
}

MODEL AddIndex(const FILE_SET& s, const MODEL& m) {
  int h = isopen(s.path.c_str(), -1, s.Mode() | ISEXCLLOCK);
  if (h < 0) return m;
  KEY_DESC k = MakeKey({Part(2, 8, 4)}, 1);
  if (isaddindex(h, &k) != 0) {
    EXPECT_NE(iserrno, 0);
  }
  isclose(h);
  // An index adds no rows, so the model is the same whether isaddindex succeeded or not.
  return m;
}

struct RecordFault : ::testing::TestWithParam<std::tuple<bool, KIND, int>> {
  void SetUp() override {
    t = std::make_unique<RecordTest>();
  }
  void TearDown() override {
    // Faults are cleared first: a failed ASSERT can leave the test with them still set, and they
    // could then hit the closing of the handles.
    vqxfaultsreset();
    iscleanup();
    t.reset();
  }
  std::unique_ptr<RecordTest> t;
};

const FAULT_CASE Cases[] = {
    {"commit", Commit}, {"rollback", Rollback}, {"calls", Calls}, {"addindex", AddIndex}};

TEST_P(RecordFault, EveryFailureLeavesTheFileWhole) {
  auto [var, kind, which] = GetParam();
  const FAULT_CASE& c = Cases[which];
  FILE_SET base;
  base.var = var;
  base.path = t->Path("base");
  base.log = t->Path("tx");
  MODEL m = Build(base);
  iscleanup();
  int64_t n = 1;
  for (; n < 20000; ++n) {
    std::string where = std::string(c.name) + ", fault at " + std::to_string(n);
    FILE_SET s = CopyTo(base, t->dir.file("n" + std::to_string(n)));
    vqxfaultsreset();
    if (kind == NoMemory) {
      sqxfaults.allocfailat = n;
    } else {
      sqxfaults.failat = n;
      sqxfaults.failerrno = kind == DiskFull ? ENOSPC : EIO;
      // With DiskFull the undo work after call n fails as well, while after a single IoError it
      // finds a working disk.
      sqxfaults.sticky = kind == DiskFull;
    }
    MODEL want = c.run(s, m);
    // Read before the reset. If an operation makes 40 counted calls, n = 40 is still reached but n
    // = 41 is not: that round runs without a fault, is checked like the others and ends the loop.
    bool reached = kind == NoMemory ? sqxfaults.allocs >= n : sqxfaults.calls >= n;
    vqxfaultsreset();
    // A transaction the faults left open is ended now.
    for (int slot = 0; slot < 64; ++slot) isrollback(slot);
    iscleanup();
    int h = isopen(s.path.c_str(), -1, s.Mode());
    ASSERT_GE(h, 0) << where << ": " << iserrno;
    ASSERT_NO_FATAL_FAILURE(Check(s, h, want, where));
    iscleanup();
    std::filesystem::remove_all(t->dir.file("n" + std::to_string(n)));
    if (!reached) break;
  }
  // A fault hook that counted nothing would end the loop at n = 1 and prove nothing.
  EXPECT_GT(n, 3);
}

struct RecordBuildFault : RecordFault {};

TEST_P(RecordBuildFault, BuildFailsCleanly) {
  auto [var, kind, which] = GetParam();
  (void)which;
  int64_t n = 1;
  for (; n < 2000; ++n) {
    FILE_SET s;
    s.var = var;
    s.path = t->dir.file("b" + std::to_string(n));
    vqxfaultsreset();
    if (kind == NoMemory) {
      sqxfaults.allocfailat = n;
    } else {
      sqxfaults.failat = n;
      sqxfaults.failerrno = kind == DiskFull ? ENOSPC : EIO;
      sqxfaults.sticky = kind == DiskFull;
    }
    KEY_DESC k0 = MakeKey({Part(2, 0, 4)});
    int h = isbuild(s.path.c_str(), L, 0, &k0, s.Mode() | ISEXCLLOCK);
    KEY_DESC k1 = MakeKey({Part(2, 4, 4)}, 1 | 2);
    bool added = h >= 0 && isaddindex(h, &k1) == 0;
    if (!added) {
      EXPECT_NE(iserrno, 0) << n;
    }
    bool reached = kind == NoMemory ? sqxfaults.allocs >= n : sqxfaults.calls >= n;
    vqxfaultsreset();
    iscleanup();
    // The file is absent, or whole with one key or both.
    h = isopen(s.path.c_str(), -1, s.Mode());
    if (h >= 0) {
      EXPECT_EQ(ischeck(h), 0) << "fault at " << n << ": " << iserrno;
      int sizes[5];
      ASSERT_EQ(isdi_sizes(h, sizes), 0);
      // sizes[3] is the number of keys. It is checked only when both calls succeeded, because
      // after a reported failure either count is accepted.
      if (added) {
        EXPECT_EQ(sizes[3], 2);
      }
    } else {
      EXPECT_FALSE(added);
      // Nothing is left behind that stops building it again.
      EXPECT_GE(isbuild(s.path.c_str(), L, 0, &k0, s.Mode()), 0) << "fault at " << n << ": " << iserrno;
    }
    iscleanup();
    if (!reached) {
      EXPECT_TRUE(added);
      break;
    }
  }
  EXPECT_GT(n, 3);
}

// KIND values index the kinds array, so its order must follow the enum; (true, DiskFull, 0) gives
// VariableDiskFullcommit.
std::string Name(const ::testing::TestParamInfo<std::tuple<bool, KIND, int>>& p) {
  static const char* kinds[] = {"IoError", "DiskFull", "NoMemory"};
  return std::string(std::get<0>(p.param) ? "Variable" : "Fixed") + kinds[std::get<1>(p.param)] +
         Cases[std::get<2>(p.param)].name;
}

std::string BuildName(const ::testing::TestParamInfo<std::tuple<bool, KIND, int>>& p) {
  static const char* kinds[] = {"IoError", "DiskFull", "NoMemory"};
  return std::string(std::get<0>(p.param) ? "Variable" : "Fixed") + kinds[std::get<1>(p.param)];
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordBuildFault,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(IoError, DiskFull, NoMemory),
                                            ::testing::Values(0)),
                         BuildName);
// Range(0, 4) must match the four entries of Cases; with two record forms and three fault kinds
// this makes 24 tests.
INSTANTIATE_TEST_SUITE_P(Faults, RecordFault,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(IoError, DiskFull, NoMemory),
                                            ::testing::Range(0, 4)),
                         Name);
}  // namespace
