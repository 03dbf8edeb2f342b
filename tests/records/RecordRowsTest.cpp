// Rows, free lists and the tails of variable-length rows.
#include <gtest/gtest.h>
#include "RecordFixture.h"

namespace {
// Checks the bytes that row changes leave in the .dat and .idx files. The tests write or delete
// through the library, read the files back and compare fields at fixed offsets, so a change of
// layout breaks them even if reads still work. N is the size of an index node; nodes count from 1,
// so node n starts at byte (n - 1) * N. Most checks of the index come after isflush, which brings
// the files up to date first.
const size_t N = 4096;

int BuildVar(RecordTest& t, int minlen = 64) {
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  return isbuild(t.Path().c_str(), minlen, 0, &k, ISINOUT | ISMANULOCK | ISVARLEN);
}

TEST(RecordRows, TenThousandByteTailIsTwoFullPiecesAndOneShared) {
  RecordTest t;
  int h = BuildVar(t);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> rec(64 + 10000);
  // The pattern repeats every 256 bytes and a full piece has 4053, so pieces stored in the wrong
  // order would not compare equal.
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = (unsigned char)(i * 7 + 3);
  stlong(1, rec.data());
  isreclen = int(rec.size());
  ASSERT_EQ(iswrite(h, rec.data()), 0) << iserrno;
  isflush(h);
  std::vector<unsigned char> dat = ReadFile(t.Path() + ".dat");
  // 64 fixed bytes, a mark, a 2-byte tail length and an 8-byte pointer to the first piece: 64 + 1
  // + 2 + 8 = 75.
  ASSERT_EQ(dat.size(), 75u);
  EXPECT_EQ(dat[64], 0x0A);
  EXPECT_EQ(Int16(dat, 65), 10000u);
  EXPECT_EQ(Quad(dat, 67), 4);  // first full node, slot 0
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  ASSERT_EQ(idx.size(), 6 * N);
  // A full piece fills a node from byte 36 up to the 7 bytes at its end: 4096 - 36 - 7 = 4053.
  for (int64_t node : {4, 5}) {
    size_t b = size_t(node - 1) * N;
    EXPECT_EQ(idx[b + 2], 0x7E);
    EXPECT_EQ(idx[b + 3], 0x26);
    EXPECT_EQ(Int16(idx, b + 20), 0u);
    EXPECT_EQ(Int16(idx, b + 22), N - 7);
    EXPECT_EQ(idx[b + 32], 1);
    EXPECT_EQ(Int16(idx, b + N - 7), 4053u);
    EXPECT_EQ(Int16(idx, b + N - 5), 36u);
    EXPECT_EQ(Quad(idx, b + 24), node + 1);  // the next piece, slot 0
    EXPECT_EQ(idx[b + N - 3], '|');
    EXPECT_EQ(memcmp(idx.data() + b + 36, rec.data() + 64 + (node - 4) * 4053, 4053), 0);
  }
  // The rest, 10000 - 2 * 4053 = 1894 bytes, goes to node 6, whose remaining 4096 - 43 - 1894 =
  // 2159 bytes stay open to other tails.
  size_t s = 5 * N;
  EXPECT_EQ(Int16(idx, s + N - 7), 1894u);
  EXPECT_EQ(Int16(idx, s + 20), N - 43 - 1894);
  EXPECT_EQ(Int16(idx, s + 22), 36u + 1894);
  EXPECT_EQ(Quad(idx, s + 24), 0);
  EXPECT_EQ(idx[s + 35], 8);          // 2159 free bytes: above 2048
  EXPECT_EQ(Quad(idx, 97 + 8 * 8), 6);  // head of that class
  std::vector<unsigned char> got(0x8000);
  stlong(1, got.data());
  ASSERT_EQ(isread(h, got.data(), ISEQUAL), 0);
  EXPECT_EQ(isreclen, int(rec.size()));
  EXPECT_EQ(memcmp(got.data(), rec.data(), rec.size()), 0);
  // A shorter rewrite gives the pieces back.
  isreclen = 64;
  // Works on the current record, which the read above set.
  ASSERT_EQ(isrewcurr(h, rec.data()), 0);
  isflush(h);
  idx = ReadFile(t.Path() + ".idx");
  EXPECT_NE(Quad(idx, 37), 0);  // node free list
  EXPECT_EQ(Quad(idx, 97 + 8 * 8), 0);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
}

TEST(RecordRows, TailLengthsAroundTheFixedPart) {
  RecordTest t;
  int h = BuildVar(t, 16);
  ASSERT_GE(h, 0);
  unsigned char rec[64], got[0x8000];
  for (int extra : {0, 1, 2, 40}) {
    memset(rec, 'a' + extra, sizeof rec);
    stlong(extra, rec);
    isreclen = 16 + extra;
    ASSERT_EQ(iswrite(h, rec), 0);
    std::vector<unsigned char> dat = ReadFile(t.Path() + ".dat");
    // A row takes 16 + 11 = 27 bytes with its tail length at 17, so row 2 has it at 27 + 17 = 44.
    EXPECT_EQ(Int16(dat, size_t(isrecnum - 1) * 27 + 17), unsigned(extra));
  }
  for (int extra : {0, 1, 2, 40}) {
    stlong(extra, got);
    ASSERT_EQ(isread(h, got, ISEQUAL), 0);
    EXPECT_EQ(isreclen, 16 + extra);
    EXPECT_EQ(got[4], 'a' + extra);
    if (extra) {
      EXPECT_EQ(got[16 + extra - 1], 'a' + extra);
    }
  }
  // One byte less than the fixed part, which each row must fill.
  isreclen = 15;
  EXPECT_EQ(iswrite(h, rec), -1);
  EXPECT_EQ(iserrno, EBADARG);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
}

TEST(RecordRows, FreedRowsFillAHeadOf510ThenStartAnother) {
  RecordTest t;
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  unsigned char rec[8] = {};
  isreclen = 8;
  for (int i = 0; i < 600; ++i) {
    stlong(i, rec);
    ASSERT_EQ(iswrite(h, rec), 0);
  }
  // Rows 511 to 600 remain, so no delete here hits the last row, which would shrink the row count
  // instead.
  for (int row = 1; row <= 510; ++row) ASSERT_EQ(isdelrec(h, row), 0);
  isflush(h);
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  int64_t head = Quad(idx, 29);
  ASSERT_NE(head, 0);
  size_t b = size_t(head - 1) * N;
  // A 2-byte length, an 8-byte link and 510 row numbers make 4090 bytes; one more number would run
  // into the end marks at N - 3.
  EXPECT_EQ(Int16(idx, b), 10u + 8 * 510);
  EXPECT_EQ(idx[b + N - 3], 0xFF);
  EXPECT_EQ(idx[b + N - 2], 0x7F);
  ASSERT_EQ(isdelrec(h, 511), 0);
  isflush(h);
  idx = ReadFile(t.Path() + ".idx");
  int64_t second = Quad(idx, 29);
  ASSERT_NE(second, head);
  // The new node becomes the head, links to the full one and holds row 511 alone: 10 + 8 = 18
  // bytes.
  b = size_t(second - 1) * N;
  EXPECT_EQ(Int16(idx, b), 18u);
  EXPECT_EQ(Quad(idx, b + 2), head);
  EXPECT_EQ(Quad(idx, b + 10), 511);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  // Row numbers come back last in, first out.
  stlong(1000, rec);
  ASSERT_EQ(iswrite(h, rec), 0);
  EXPECT_EQ(isrecnum, 511);
  // The refused write must not use up a free row: the next good one still gets 510.
  ASSERT_EQ(iswrite(h, rec + 0), -1);  // key 0 is unique
  stlong(1001, rec);
  ASSERT_EQ(iswrite(h, rec), 0);
  EXPECT_EQ(isrecnum, 510);
}

TEST(RecordRows, DeletingTheLastRowShrinksTheCount) {
  RecordTest t;
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  unsigned char rec[8] = {};
  isreclen = 8;
  for (int i = 0; i < 3; ++i) {
    stlong(i, rec);
    ASSERT_EQ(iswrite(h, rec), 0);
  }
  ASSERT_EQ(isdelrec(h, 3), 0);
  isflush(h);
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  // The count drops from 3 to 2 and the free list stays empty, so the next write gets row 3 by
  // extending the file.
  EXPECT_EQ(Quad(idx, 45), 2);
  EXPECT_EQ(Quad(idx, 29), 0);
  stlong(9, rec);
  ASSERT_EQ(iswrite(h, rec), 0);
  EXPECT_EQ(isrecnum, 3);
}
}  // namespace
