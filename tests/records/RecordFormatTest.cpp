// The stored layout: dictionary, key descriptions, empty root, byte order.
#include <gtest/gtest.h>
#include "RecordFixture.h"

namespace {
// Builds small files, closes them and reads the .idx, .dat and .jnl files back as plain bytes, so
// the layout is checked apart from any handle. Expected 4096-byte nodes start as zeros and are
// compared whole, so a stray byte fails too. The damage test goes the other way: it changes one
// stored byte and expects isopen to refuse the file. The journal test walks the records that a
// single delete left behind, and the last test checks the number and text routines alone.
const size_t N = 4096;

TEST(RecordFormat, BuildWritesTheDictionaryKeyNodeAndRoot) {
  RecordTest t;
  KEY_DESC k = MakeKey({Part(2, 0, 4)}, 1);
  memcpy(k.name, "ignored", 7);
  int h = isbuild(t.Path().c_str(), 64, 120, &k, ISINOUT | ISMANULOCK | ISVARLEN);
  ASSERT_GE(h, 0) << iserrno;
  ASSERT_EQ(isclose(h), 0);
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  // This must stop the test when it fails, because the compares below read three whole nodes and
  // would run past the end of a shorter buffer.
  ASSERT_EQ(idx.size(), 3 * N);
  EXPECT_EQ(ReadFile(t.Path() + ".dat").size(), 0u);
  std::vector<unsigned char> dict(N, 0);
  const unsigned char head[] = {'Q', 'X', 2, 2, 8, 4, 0x0F, 0xFF, 0, 1, 0x07, 0x04, 0, 0, 64};
  memcpy(dict.data(), head, sizeof head);
  dict[22] = 2;      // first key-description node
  dict[60] = 3;      // node count
  dict[68] = 1;      // change counter
  dict[76] = 1;      // unique-id counter
  dict[86] = 8;
  dict[88] = 124;    // key area + 4
  dict[95] = 0x80;   // variable length: 0x8000
  EXPECT_TRUE(std::equal(dict.begin(), dict.end(), idx.begin()));

  std::vector<unsigned char> keys(N, 0);
  // The used length: a 10-byte node head and one 46-byte key description, which is 26 bytes and
  // one 20-byte part.
  keys[1] = 10 + 46;
  keys[10 + 1] = 46;
  keys[10 + 9] = 3;  // root
  keys[10 + 10] = 1; // flags; the name given at creation is not stored
  keys[10 + 26] = 2; // part type
  keys[10 + 26 + 19] = 4;
  keys[N - 3] = 0xFF;
  keys[N - 2] = 0x7E;
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), idx.begin() + N));

  std::vector<unsigned char> root(N, 0);
  root[1] = 10;
  root[9] = 1;
  EXPECT_TRUE(std::equal(root.begin(), root.end(), idx.begin() + 2 * N));
}

TEST(RecordFormat, KeyWithoutPartsHasNoTree) {
  RecordTest t;
  KEY_DESC k = MakeKey({});
  int h = isbuild(t.Path().c_str(), 16, 0, &k, ISINOUT);
  ASSERT_GE(h, 0) << iserrno;
  isclose(h);
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  ASSERT_EQ(idx.size(), 2 * N);
  EXPECT_EQ(Quad(idx, 53), 2);
  // The root number takes 8 bytes from offset 2 of the description, so N + 10 + 2; its last byte
  // is the one at 10 + 9 that holds 3 in the test above.
  EXPECT_EQ(Quad(idx, N + 12), 0);  // root of key 0
}

// The bytes hit are the key node's two end markers, the first magic byte, the node's used length
// (200 for 56) and the description's length (47 for 46).
TEST(RecordFormat, DamagedMarkersOrMagicFailWith105) {
  struct Damage {
    size_t at;
    unsigned char value;
  } cases[] = {{N + N - 3, 0}, {N + N - 2, 0x7F}, {0, 'q'}, {N + 1, 200}, {N + 10 + 1, 47}};
  for (const Damage& d : cases) {
    RecordTest t;
    KEY_DESC k = MakeKey({Part(0, 0, 8)});
    int h = isbuild(t.Path().c_str(), 16, 0, &k, ISINOUT);
    ASSERT_GE(h, 0);
    isclose(h);
    std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
    idx[d.at] = d.value;
    WriteFile(t.Path() + ".idx", idx);
    EXPECT_EQ(isopen(t.Path().c_str(), -1, ISINOUT), -1) << d.at;
    EXPECT_EQ(iserrno, EBADFILE) << d.at;
  }
}

// A call's journal holds the bytes it changes, not whole pages: deleting a
// fixed-length row journals the data file's one in-use byte.
TEST(RecordFormat, JournalHoldsOnlyTheChangedBytes) {
  RecordTest t;
  const int L = 64;
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  int h = isbuild(t.Path().c_str(), L, 0, &k, ISINOUT | ISMANULOCK | ISEXCLLOCK);
  ASSERT_GE(h, 0) << iserrno;
  unsigned char rec[L];
  for (int i = 0; i < 300; ++i) {
    memset(rec, 'a' + i % 26, L);
    stlong(i, rec);
    isreclen = L;
    ASSERT_EQ(iswrite(h, rec), 0) << iserrno;
  }
  stlong(150, rec);
  ASSERT_EQ(isdelete(h, rec), 0) << iserrno;
  const int64_t row = isrecnum;
  ASSERT_EQ(isclose(h), 0);
  std::vector<unsigned char> jnl = ReadFile(t.Path() + ".jnl");
  int64_t dataBytes = 0, indexBytes = 0;
  int dataRecords = 0;
  bool ended = false;
  // A record is a 32-byte head, len bytes and 8 more, so a one-byte range moves the position by
  // 41. Requiring 40 bytes keeps the reads of the head within the buffer.
  for (size_t at = 32; at + 40 <= jnl.size() && memcmp(jnl.data() + at, "QXJR", 4) == 0;) {
    int kind = ldlong(jnl.data() + at + 4);
    int64_t off = Quad(jnl, at + 16), len = Quad(jnl, at + 24);
    if (kind == 3) {
      ended = true;
      break;
    }
    ASSERT_GT(len, 0);
    EXPECT_EQ(off / int64_t(N), (off + len - 1) / int64_t(N)) << "a range within one page";
    if (kind == 1) {
      ++dataRecords;
      dataBytes += len;
      // Rows count from 1 and take L + 1 bytes with the marker last, so the marker of row 2 is at
      // 65 + 64 = 129.
      EXPECT_EQ(off, (row - 1) * (L + 1) + L);
      EXPECT_EQ(jnl[at + 32], 0x0A);  // the marker as it was: in use
    } else {
      indexBytes += len;
    }
    at += size_t(32 + len + 8);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(dataRecords, 1);
  EXPECT_EQ(dataBytes, 1);
  // The dictionary's counters and the leaf from the deleted entry on.
  EXPECT_GT(indexBytes, 0);
  EXPECT_LT(indexBytes, int64_t(N));
}

TEST(RecordFormat, ByteOrderRoutines) {
  unsigned char b[8];
  stint(0xABCD, b);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(ldint(b), 0xABCDu);
  stlong(-2, b);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[3], 0xFE);
  EXPECT_EQ(ldlong(b), -2);
  inl_stquad(0x0102030405060708LL, b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(inl_ldquad(b), 0x0102030405060708LL);
  stdbl(2.5, b);
  EXPECT_EQ(lddbl(b), 2.5);
  stfltnull(3.0, b, 1);
  short null = 7;
  EXPECT_EQ(ldfltnull(b, &null), 0.0);
  EXPECT_EQ(null, 0);

  unsigned char c[4];
  stchar("abcdef", c, 4);
  EXPECT_EQ(memcmp(c, "abcd", 4), 0);
  stchar("a", c, 4);
  EXPECT_EQ(memcmp(c, "a   ", 4), 0);
  // One byte more than the field, for the terminator that ldchar adds after dropping trailing
  // blanks.
  char out[5];
  ldchar((const unsigned char*)"    ", 4, out);
  EXPECT_STREQ(out, "");
  ldchar((const unsigned char*)"ab  ", 4, out);
  EXPECT_STREQ(out, "ab");
}
}  // namespace
