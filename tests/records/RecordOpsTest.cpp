// Read modes, row order, rewrites and deletes with their failures.
#include <gtest/gtest.h>
#include "RecordFixture.h"

namespace {
// Exercises reading, writing, rewriting and deleting on small files within one process. Each test
// builds a Filled, whose constructor creates the file, sets the global isreclen to 8 and writes
// the rows in order, so that row i holds key i * 10 and value i: row 3 is 30:3. The tests then
// read through Key or call the library directly. Results also come back in the globals iserrno and
// isrecnum, which a later call can overwrite, so they are checked or saved before the next call.
struct Filled : RecordTest {
  int h = -1;
  unsigned char rec[8] = {};
  explicit Filled(int count, unsigned char flags = 0) {
    KEY_DESC k = MakeKey({Part(2, 0, 4)}, flags);
    h = isbuild(Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
    isreclen = 8;
    for (int i = 1; i <= count; ++i) {
      stlong(i * 10, rec);
      stlong(i, rec + 4);
      iswrite(h, rec);
    }
  }
  // Puts value in the key field of rec, reads, and returns the key found, or -1 on failure, so
  // test keys must not be -1. After a success rec holds the whole record, which lets a test check
  // the value at rec + 4.
  int Key(int mode, int value = 0) {
    stlong(value, rec);
    if (isread(h, rec, mode) != 0) return -1;
    return ldlong(rec);
  }
};

TEST(RecordOps, EmptyFileAndEnds) {
  Filled f(0);
  ASSERT_GE(f.h, 0);
  EXPECT_EQ(f.Key(ISFIRST), -1);
  EXPECT_EQ(iserrno, EENDFILE);
  EXPECT_EQ(f.Key(ISLAST), -1);
  EXPECT_EQ(iserrno, EENDFILE);
  Filled g(3);
  EXPECT_EQ(g.Key(ISLAST), 30);
  EXPECT_EQ(g.Key(ISNEXT), -1);
  EXPECT_EQ(iserrno, EENDFILE);
  EXPECT_EQ(g.Key(ISFIRST), 10);
  EXPECT_EQ(g.Key(ISPREV), -1);
  EXPECT_EQ(iserrno, EENDFILE);
}

TEST(RecordOps, KeyModes) {
  Filled f(5);
  // err is compared only where want is -1. With keys 10 to 50, ISGTEQ 31 moves up to 40, while
  // ISGREAT 50 runs off the end.
  struct {
    int mode, value, want, err;
  } cases[] = {
      {ISEQUAL, 30, 30, 0}, {ISEQUAL, 31, -1, ENOREC}, {ISGREAT, 30, 40, 0}, {ISGTEQ, 30, 30, 0},
      {ISGTEQ, 31, 40, 0},  {ISGREAT, 50, -1, EENDFILE}, {ISGTEQ, -5, 10, 0}, {9, 0, -1, EBADARG},
  };
  for (auto& c : cases) {
    // A number no row has, so that the check below shows a failed exact read setting isrecnum to
    // 0.
    isrecnum = 77;
    EXPECT_EQ(f.Key(c.mode, c.value), c.want) << c.mode << " " << c.value;
    if (c.want < 0) {
      EXPECT_EQ(iserrno, c.err) << c.mode << " " << c.value;
    }
    if (c.err == ENOREC) {
      EXPECT_EQ(isrecnum, 0);
    }
  }
}

TEST(RecordOps, StartThenReadNextAndPrevious) {
  Filled f(5);
  ASSERT_EQ(isstart(f.h, 0, 0, nullptr, 0, ISFIRST), 0);
  // The start only sets the position: the first ISNEXT returns the start record, 10, and the
  // second moves on.
  EXPECT_EQ(f.Key(ISNEXT), 10);
  EXPECT_EQ(f.Key(ISNEXT), 20);
  ASSERT_EQ(isstart(f.h, 0, 0, nullptr, 0, ISLAST), 0);
  EXPECT_EQ(f.Key(ISPREV), 50);  // the last record first
  EXPECT_EQ(f.Key(ISPREV), 40);
  stlong(30, f.rec);
  ASSERT_EQ(isstart(f.h, 0, 0, f.rec, 0, ISEQUAL), 0);
  EXPECT_EQ(f.Key(ISNEXT), 30);
  EXPECT_EQ(f.Key(ISCURR), 30);
  EXPECT_EQ(isstart(f.h, 0, 0, nullptr, 0, ISNEXT), -1);
  EXPECT_EQ(iserrno, EBADARG);
  EXPECT_EQ(isstart(f.h, 3, 0, nullptr, 0, ISFIRST), -1);
}

// A walk from a start reads the record the start found first, in either
// direction, in key order and in row order; a start at the last record
// does not repeat it for a forward read.
TEST(RecordOps, WalksFromAStartMissNoRecord) {
  Filled f(5);
  ASSERT_EQ(isdelrec(f.h, 5), 0);  // row order skips the hole at the end
  ASSERT_EQ(isdelrec(f.h, 2), 0);
  struct {
    // Key -1 asks for row order. Keys rise with row numbers here, so both orders give the same
    // lists.
    int key, start, step;
    std::vector<int> want;
  } cases[] = {
      {0, ISLAST, ISPREV, {40, 30, 10}},  {0, ISFIRST, ISNEXT, {10, 30, 40}},
      {-1, ISLAST, ISPREV, {40, 30, 10}}, {-1, ISFIRST, ISNEXT, {10, 30, 40}},
      {0, ISLAST, ISNEXT, {}},            {-1, ISLAST, ISNEXT, {}},
  };
  for (auto& c : cases) {
    ASSERT_EQ(isstart(f.h, c.key, 0, nullptr, 0, c.start), 0);
    // The cap of 10 in the loop below ends a walk that goes round in circles; the longest list
    // wanted has 3.
    std::vector<int> got;
    while (got.size() < 10 && isread(f.h, f.rec, c.step) == 0) got.push_back(ldlong(f.rec));
    EXPECT_EQ(got, c.want) << c.key << " " << c.start << " " << c.step;
  }
  // A read that went on after the start walks on normally.
  ASSERT_EQ(isstart(f.h, 0, 0, nullptr, 0, ISLAST), 0);
  EXPECT_EQ(f.Key(ISPREV), 40);
  EXPECT_EQ(f.Key(ISNEXT), -1);
  ASSERT_EQ(isstart(f.h, 0, 0, nullptr, 0, ISLAST), 0);
  // ISCURR uses up the start too, so ISPREV moves to 30 instead of returning 40 again.
  EXPECT_EQ(f.Key(ISCURR), 40);
  EXPECT_EQ(f.Key(ISPREV), 30);
}

TEST(RecordOps, RowOrderSkipsDeletedRows) {
  Filled f(6);
  ASSERT_EQ(isdelrec(f.h, 2), 0);
  ASSERT_EQ(isdelrec(f.h, 5), 0);
  ASSERT_EQ(isstart(f.h, -1, 0, nullptr, 0, ISFIRST), 0);
  std::vector<int> rows;
  while (isread(f.h, f.rec, ISNEXT) == 0) rows.push_back(int(isrecnum));
  EXPECT_EQ(rows, (std::vector<int>{1, 3, 4, 6}));
  // Row order ends in ENOREC, where a walk by key ends in EENDFILE.
  EXPECT_EQ(iserrno, ENOREC);
  // In row order ISEQUAL takes the row from isrecnum and ignores the key in the record.
  isrecnum = 3;
  EXPECT_EQ(isread(f.h, f.rec, ISEQUAL), 0);
  EXPECT_EQ(ldlong(f.rec + 4), 3);
  isrecnum = 5;
  EXPECT_EQ(isread(f.h, f.rec, ISEQUAL), -1);
  EXPECT_EQ(iserrno, ENOREC);
  EXPECT_EQ(isrecnum, 0);
}

TEST(RecordOps, WriteFailuresChangeNothing) {
  Filled f(3);
  isreclen = 7;
  stlong(99, f.rec);
  EXPECT_EQ(iswrite(f.h, f.rec), -1);
  EXPECT_EQ(iserrno, EBADARG);
  isreclen = 8;
  stlong(20, f.rec);
  EXPECT_EQ(iswrite(f.h, f.rec), -1);
  EXPECT_EQ(iserrno, EDUPL);
  stlong(30, f.rec);
  EXPECT_EQ(isrewrec(f.h, 1, f.rec), -1);  // 30 belongs to row 3
  EXPECT_EQ(iserrno, EDUPL);
  EXPECT_EQ(ischeck(f.h), 0) << iserrno;
  EXPECT_EQ(f.Key(ISFIRST), 10);
  EXPECT_EQ(f.Key(ISNEXT), 20);
  EXPECT_EQ(f.Key(ISNEXT), 30);
  EXPECT_EQ(f.Key(ISNEXT), -1);
}

TEST(RecordOps, RewritesAndDeletes) {
  Filled f(4);
  stlong(20, f.rec);
  stlong(222, f.rec + 4);
  // Finds its row by the key in the record, 20, so it can change only the value; isrewrec below
  // goes by row number and can turn key 20 into 25.
  ASSERT_EQ(isrewrite(f.h, f.rec), 0);
  EXPECT_EQ(isrecnum, 2);
  stlong(25, f.rec);
  ASSERT_EQ(isrewrec(f.h, 2, f.rec), 0);
  EXPECT_EQ(f.Key(ISEQUAL, 25), 25);
  EXPECT_EQ(ldlong(f.rec + 4), 222);
  EXPECT_EQ(f.Key(ISEQUAL, 20), -1);
  stlong(30, f.rec);
  ASSERT_EQ(isdelete(f.h, f.rec), 0);
  EXPECT_EQ(isdelete(f.h, f.rec), -1);
  EXPECT_EQ(iserrno, ENOREC);
  // This read makes 40 the current record, which isdelcurr then deletes.
  EXPECT_EQ(f.Key(ISEQUAL, 40), 40);
  ASSERT_EQ(isdelcurr(f.h), 0);
  EXPECT_EQ(isread(f.h, f.rec, ISCURR), -1);
  EXPECT_EQ(iserrno, ENOCURR);
  EXPECT_EQ(isdelrec(f.h, 0), -1);
  EXPECT_EQ(iserrno, ENOREC);
  EXPECT_EQ(isdelrec(f.h, 99), -1);
  EXPECT_EQ(iserrno, ENOREC);
  ASSERT_EQ(ischeck(f.h), 0) << iserrno;
  // rec still holds 20:2 from the constructor, a record that exists, so the key's flag causes both
  // refusals.
  Filled d(2, 1);
  EXPECT_EQ(isdelete(d.h, d.rec), -1);
  EXPECT_EQ(iserrno, EDUPKEYDEL);
  EXPECT_EQ(isrewrite(d.h, d.rec), -1);
  EXPECT_EQ(iserrno, ENOREC);
}

TEST(RecordOps, StepPastThenDeleteTheRecordSteppedPast) {
  Filled f(4);
  EXPECT_EQ(f.Key(ISEQUAL, 20), 20);
  int64_t expired = isrecnum;
  EXPECT_EQ(isread(f.h, f.rec, ISNEXT | ISREPEAT), 0);
  EXPECT_EQ(ldlong(f.rec), 30);
  ASSERT_EQ(isdelrec(f.h, expired), 0);
  // ISREPEAT makes the next ISNEXT return 30 once more, even though row 2 has gone meanwhile.
  EXPECT_EQ(f.Key(ISNEXT), 30);
  EXPECT_EQ(f.Key(ISNEXT), 40);
  // Deleting the current row leaves no current record.
  ASSERT_EQ(isdelrec(f.h, isrecnum), 0);
  EXPECT_EQ(f.Key(ISNEXT), -1);
  EXPECT_EQ(iserrno, ENOCURR);
}

TEST(RecordOps, UniqueIds) {
  Filled f(0);
  int64_t id = 0;
  ASSERT_EQ(isuniqueid(f.h, &id), 0);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(issetunique(f.h, 100), 0);
  // A lower number must not move the counter back: the next id is 100.
  ASSERT_EQ(issetunique(f.h, 50), 0);
  ASSERT_EQ(isuniqueid(f.h, &id), 0);
  EXPECT_EQ(id, 100);
  isclose(f.h);
  int h = isopen(f.Path().c_str(), -1, ISINOUT);
  ASSERT_EQ(isuniqueid(h, &id), 0);
  EXPECT_EQ(id, 101);
}
}  // namespace
