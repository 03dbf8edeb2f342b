// B-tree shape, duplicates, compressions, partial keys and key management.
#include <gtest/gtest.h>
#include <algorithm>
#include "RecordFixture.h"

namespace {
// Bytes per node of the index file. Nodes count from 1, so node 3, the root these tests look at,
// starts at byte 2 * N.
const size_t N = 4096;

// Reads the level byte of a node from the file on disk, not through the handle, so the caller has
// to flush first. For node 3 the byte is at 2 * 4096 + 4094 = 12286; level 0 is a leaf.
int Level(const std::string& path, int64_t node) {
  std::vector<unsigned char> idx = ReadFile(path + ".idx");
  return idx[size_t(node - 1) * N + N - 2];
}

TEST(RecordTree, RootSplitsInPlaceAndCollapsesWhenEmptied) {
  RecordTest t;
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  // No duplicate flag is passed, so the key is unique and the values written below must not
  // repeat.
  int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  unsigned char rec[8] = {};
  isreclen = 8;
  int i = 0;
  // A leaf holds 255 entries of 4 + 8 bytes... 340; insert until level 1.
  for (; i < 5000 && Level(t.Path(), 3) == 0; ++i) {
    stlong(i, rec);
    ASSERT_EQ(iswrite(h, rec), 0);
    // Level reads the file itself, so without a flush for each row the loop could miss the split.
    isflush(h);
  }
  // Tells a split from a loop that ran out of rows.
  ASSERT_LT(i, 5000);
  EXPECT_EQ(Level(t.Path(), 3), 1);
  KEY_DESC info;
  ASSERT_EQ(isindexinfo(h, &info, 0), 0);
  // The root keeps its node number although its level rose, so the split moved the entries to
  // other nodes.
  EXPECT_EQ(info.root, 3);
  // Goes on from i, which keeps the key unique and puts value j in row j + 1.
  for (int j = i; j < 3000; ++j) {
    stlong(j, rec);
    ASSERT_EQ(iswrite(h, rec), 0);
  }
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  // Deletes by row number: rows were added in order to an empty file, so j + 1 names the record
  // with value j.
  for (int j = 0; j < 3000; ++j) ASSERT_EQ(isdelrec(h, j + 1), 0) << j << " " << iserrno;
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  isflush(h);
  EXPECT_EQ(Level(t.Path(), 3), 0);
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  // The first two bytes of a node count its used bytes. 10 is the header alone, the count and the
  // 8-byte stamp, so the root is an empty leaf.
  EXPECT_EQ(Int16(idx, 2 * N), 10u);
  EXPECT_EQ(isread(h, rec, ISFIRST), -1);
  EXPECT_EQ(iserrno, EENDFILE);
}

TEST(RecordTree, DuplicatesKeepInsertionOrderAndFirstLastSeeNegatives) {
  RecordTest t;
  // Flag 1 permits duplicates. The key covers bytes 0 to 3 only; bytes 4 to 7 carry the insertion
  // number that tells equal keys apart.
  KEY_DESC k = MakeKey({Part(2, 0, 4)}, 1);
  int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  const int values[] = {5, -7, 5, 100, 5, -7};
  unsigned char rec[8];
  isreclen = 8;
  for (int i = 0; i < 6; ++i) {
    stlong(values[i], rec);
    stlong(i, rec + 4);
    ASSERT_EQ(iswrite(h, rec), 0);
  }
  ASSERT_EQ(isread(h, rec, ISFIRST), 0);
  EXPECT_EQ(ldlong(rec), -7);
  // -7 was written as numbers 1 and 5; the earlier one comes first.
  EXPECT_EQ(ldlong(rec + 4), 1);
  ASSERT_EQ(isread(h, rec, ISLAST), 0);
  EXPECT_EQ(ldlong(rec), 100);
  // Only the key bytes are set for the lookup. The rest of the buffer still holds the row of the
  // last read and plays no part in the match.
  stlong(5, rec);
  ASSERT_EQ(isread(h, rec, ISEQUAL), 0);
  int order[3];
  order[0] = ldlong(rec + 4);
  // ISNEXT goes on from the row that ISEQUAL found, so this walks the remaining fives, written as
  // numbers 2 and 4.
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(isread(h, rec, ISNEXT), 0);
    EXPECT_EQ(ldlong(rec), 5);
    order[i] = ldlong(rec + 4);
  }
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 4);
}

// The flags go to MakeKey unchanged, and the name becomes the suffix of the generated test's name.
struct CompressionCase {
  unsigned char flags;
  const char* name;
};

class RecordCompression : public ::testing::TestWithParam<CompressionCase> {};

// Writes keys that share prefixes and end in blanks, then reads them back through a new handle and
// compares them with a sorted list kept in memory.
TEST_P(RecordCompression, RoundTripsAcrossReopen) {
  RecordTest t;
  unsigned char flags = GetParam().flags;
  KEY_DESC k = MakeKey({Part(0, 0, 12)}, flags);
  int h = isbuild(t.Path().c_str(), 16, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    char buf[16];
    // The width cycles from 1 to 5, so the keys mix short and zero-padded numbers: 5 gives "pre5"
    // and 7 gives "pre007". With duplicates on, 407 gives "pre007" again, since 407 % 400 is 7 and
    // the width is 3 both times.
    snprintf(buf, sizeof buf, "pre%0*d", 1 + i % 5, (flags & 1) ? i % 400 : i);
    std::string s(buf);
    // The longest text has 8 characters, so each key ends in at least four blanks for trailing
    // compression to drop.
    s.resize(12, ' ');
    if (!(flags & 1) && std::find(keys.begin(), keys.end(), s) != keys.end()) continue;
    keys.push_back(s);
    unsigned char rec[16];
    memcpy(rec, s.data(), 12);
    stlong(i, rec + 12);
    isreclen = 16;
    ASSERT_EQ(iswrite(h, rec), 0) << iserrno;
  }
  ASSERT_EQ(isclose(h), 0);
  h = isopen(t.Path().c_str(), -1, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  // std::string compares its characters as unsigned bytes, the order expected of the character
  // key.
  std::stable_sort(keys.begin(), keys.end());
  ASSERT_EQ(isstart(h, 0, 0, nullptr, 0, ISFIRST), 0);
  for (const std::string& s : keys) {
    unsigned char rec[16];
    ASSERT_EQ(isread(h, rec, ISNEXT), 0);
    ASSERT_EQ(std::string((char*)rec, 12), s);
  }
}

// 1 | 2 turns on duplicates and their compression, 4 leading and 8 trailing compression. The last
// case combines all of them, because an entry's layout depends on which are set.
INSTANTIATE_TEST_SUITE_P(Flags, RecordCompression,
                         ::testing::Values(CompressionCase{1 | 2, "Duplicate"}, CompressionCase{4, "Leading"},
                                           CompressionCase{8, "Trailing"}, CompressionCase{1 | 2 | 4 | 8, "All"}),
                         [](const ::testing::TestParamInfo<CompressionCase>& i) { return std::string(i.param.name); });

TEST(RecordTree, CompressedEntriesAreLaidOutAsStored) {
  {
    RecordTest t;
    KEY_DESC k = MakeKey({Part(0, 0, 8)}, 4 | 8);
    int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT);
    ASSERT_GE(h, 0);
    isreclen = 8;
    ASSERT_EQ(iswrite(h, "AAAB    "), 0);
    ASSERT_EQ(iswrite(h, "AAAC    "), 0);
    isflush(h);
    std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
    const unsigned char* node = idx.data() + 2 * N;
    // Each entry is a 2-byte count of leading bytes shared with the key before, a 2-byte count of
    // trailing blanks, the remaining key bytes and an 8-byte row number. "AAAC" shares 3 bytes and
    // stores only 'C', so the sizes are 16 and 13, and 10 + 16 + 13 = 39 bytes are used.
    const unsigned char want[] = {0, 39, 0, 0, 0, 0, 0, 0, 0, 3,              // used, stamp
                                  0, 0, 0, 4, 'A', 'A', 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 1,
                                  0, 3, 0, 4, 'C', 0, 0, 0, 0, 0, 0, 0, 2};
    // Compared in two pieces to leave out the stamp in bytes 2 to 9.
    EXPECT_EQ(memcmp(node, want, 2), 0);
    EXPECT_EQ(memcmp(node + 10, want + 10, sizeof want - 10), 0);
  }
  {
    RecordTest t;
    KEY_DESC k = MakeKey({Part(2, 0, 4)}, 1 | 2);
    int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT);
    ASSERT_GE(h, 0);
    isreclen = 8;
    unsigned char rec[8] = {0, 0, 0, 7, 0, 0, 0, 0};
    ASSERT_EQ(iswrite(h, rec), 0);
    ASSERT_EQ(iswrite(h, rec), 0);
    isflush(h);
    std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
    const unsigned char* node = idx.data() + 2 * N;
    // The first entry takes 4 key bytes, 8 for the duplicate number and 8 for the row, 20 in all.
    // The second leaves out the repeated key and takes 16, so 46 bytes are used.
    EXPECT_EQ(ldint(node), 10u + 20 + 16);
    // The mark is the top bit of the first entry's row number, so a reader has to mask it off
    // before using the row.
    EXPECT_EQ(node[10 + 4 + 8], 0x80);             // the next entry repeats this key
    EXPECT_EQ(inl_ldquad(node + 10 + 20), 1);      // its duplicate number
    EXPECT_EQ(inl_ldquad(node + 10 + 28), 2);      // its row
    ASSERT_EQ(isread(h, rec, ISLAST), 0);
    EXPECT_EQ(isrecnum, 2);
  }
}

// The keys sort as abb99999, abc00001, abc00002, abd00000. Each start compares 3 bytes only, so
// the underscores in the search keys don't count; over all 8 bytes the ISEQUAL start on "abc"
// would find nothing.
TEST(RecordTree, PartialKeyStartPassesThePrefix) {
  RecordTest t;
  KEY_DESC k = MakeKey({Part(0, 0, 8)});
  int h = isbuild(t.Path().c_str(), 8, 0, &k, ISINOUT | ISMANULOCK);
  ASSERT_GE(h, 0);
  isreclen = 8;
  for (const char* s : {"abc00001", "abc00002", "abd00000", "abb99999"}) ASSERT_EQ(iswrite(h, s), 0);
  unsigned char rec[8];
  const char* abc = "abc_____";
  const char* abz = "abz_____";
  const char* abx = "abx_____";
  ASSERT_EQ(isstart(h, 0, 0, abc, 3, ISGREAT), 0);
  ASSERT_EQ(isread(h, rec, ISNEXT), 0);
  EXPECT_EQ(std::string((char*)rec, 8), "abd00000");
  ASSERT_EQ(isstart(h, 0, 0, abc, 3, ISEQUAL), 0);
  ASSERT_EQ(isread(h, rec, ISNEXT), 0);
  EXPECT_EQ(std::string((char*)rec, 8), "abc00001");
  // The error depends on the mode: a range start with nothing at or above the prefix reports the
  // end of the file, while an exact start reports a missing record.
  ASSERT_EQ(isstart(h, 0, 0, abz, 3, ISGTEQ), -1);
  EXPECT_EQ(iserrno, EENDFILE);
  EXPECT_EQ(isstart(h, 0, 0, abx, 3, ISEQUAL), -1);
  EXPECT_EQ(iserrno, ENOREC);
}

TEST(RecordTree, AddingAndRemovingKeys) {
  RecordTest t;
  KEY_DESC k0 = MakeKey({Part(2, 0, 4)});
  // The exclusive lock is what allows isaddindex and isdelindex here; the reopened handle at the
  // end lacks it and is refused.
  int h = isbuild(t.Path().c_str(), 12, 0, &k0, ISINOUT | ISEXCLLOCK);
  ASSERT_GE(h, 0);
  unsigned char rec[12];
  isreclen = 12;
  for (int i = 0; i < 500; ++i) {
    stlong(i, rec);
    stlong(i % 7, rec + 4);
    stlong(-i, rec + 8);
    ASSERT_EQ(iswrite(h, rec), 0);
  }
  // The column holds i % 7, so the eighth record already repeats a value and a unique key can't be
  // built. The same column is accepted below once duplicates are permitted, so the failed attempt
  // left no key behind.
  KEY_DESC unique = MakeKey({Part(2, 4, 4)});
  EXPECT_EQ(isaddindex(h, &unique), -1);
  EXPECT_EQ(iserrno, EDUPL);
  KEY_DESC dups = MakeKey({Part(2, 4, 4)}, 1);
  memcpy(dups.name, "bucket", 6);
  ASSERT_EQ(isaddindex(h, &dups), 0) << iserrno;
  // 0x82 is type 2 with the descending bit 0x80 added.
  KEY_DESC desc = MakeKey({Part(0x82, 8, 4)});
  ASSERT_EQ(isaddindex(h, &desc), 0) << iserrno;
  EXPECT_EQ(isaddindex(h, &desc), -1);
  EXPECT_EQ(iserrno, EKEXISTS);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  // The descending key reads -i in descending order: 0, -1, -2, ...
  ASSERT_EQ(isstart(h, 2, 0, nullptr, 0, ISFIRST), 0);
  ASSERT_EQ(isread(h, rec, ISNEXT), 0);
  EXPECT_EQ(ldlong(rec + 8), 0);
  ASSERT_EQ(isread(h, rec, ISNEXT), 0);
  EXPECT_EQ(ldlong(rec + 8), -1);
  EXPECT_EQ(isdelindex(h, &k0), -1);
  EXPECT_EQ(iserrno, EPRIMKEY);
  KEY_DESC absent = MakeKey({Part(0, 2, 2)});
  EXPECT_EQ(isdelindex(h, &absent), -1);
  EXPECT_EQ(iserrno, EKEXISTS);
  ASSERT_EQ(isdelindex(h, &dups), 0) << iserrno;
  ASSERT_EQ(ischeck(h), 0) << iserrno;
  KEY_DESC info;
  // Removing key 1 moves the descending key from index 2 down to 1, so key numbers held across
  // isdelindex go stale and index 2 is now out of range.
  ASSERT_EQ(isindexinfo(h, &info, 1), 0);
  EXPECT_EQ(info.parts[0].type, 0x82);
  EXPECT_EQ(isindexinfo(h, &info, 2), -1);
  EXPECT_EQ(iserrno, EBADKEY);
  isclose(h);
  h = isopen(t.Path().c_str(), -1, ISINOUT);
  ASSERT_GE(h, 0);
  EXPECT_EQ(isaddindex(h, &dups), -1);
  EXPECT_EQ(iserrno, ENOTEXCL);
  ASSERT_EQ(ischeck(h), 0);
}
}  // namespace
