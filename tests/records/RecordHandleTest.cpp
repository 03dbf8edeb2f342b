// Handles, paths, building over existing files, modes and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "RecordFixture.h"

namespace {
// Checks handle rules at their limits: how many can be open, how long a path may be, which modes
// and existing files are refused, and when a handle ends. The helper builds a file of 16-byte
// records with one 4-byte key and returns its handle. A refused call gives -1 and sets iserrno,
// which is global and so is read before the next library call. Handles that a test leaves open are
// closed by the destructor of RecordTest.
int Build(RecordTest& t, const std::string& path, int mode = ISINOUT | ISMANULOCK) {
  KEY_DESC k = MakeKey({Part(2, 0, 4)});
  return isbuild(path.c_str(), 16, 0, &k, mode);
}

TEST(RecordHandles, ThirtyFourthHandleFails) {
  RecordTest t;
  ASSERT_GE(Build(t, t.Path()), 0);
  // Build already holds one handle, so 32 more make 33, and the next open must fail.
  for (int i = 1; i < 33; ++i) ASSERT_GE(isopen(t.Path().c_str(), -1, ISINOUT), 0) << i;
  EXPECT_EQ(isopen(t.Path().c_str(), -1, ISINOUT), -1);
  EXPECT_EQ(iserrno, ETOOMANY);
}

TEST(RecordHandles, PathLengthLimit) {
  RecordTest t;
  std::string path = t.dir.path();
  while (path.size() < 1019 - 200) {
    path += "/" + std::string(100, 'd');
    mkdir(path.c_str(), 0700);
  }
  // From a short temporary folder the loop stops between 819 and 919 characters, which leaves a
  // last name of 99 to 199; with .dat or .idx added it stays below the usual limit of 255.
  path += "/" + std::string(1019 - path.size() - 1, 'f');
  ASSERT_EQ(path.size(), 1019u);
  EXPECT_GE(Build(t, path), 0) << iserrno;
  std::string longer = path + "g";
  EXPECT_EQ(Build(t, longer), -1);
  EXPECT_EQ(iserrno, EFNAME);
  EXPECT_EQ(isopen(longer.c_str(), -1, ISINOUT), -1);
  EXPECT_EQ(iserrno, EFNAME);
}

TEST(RecordHandles, BuildOverAnExistingFileFails) {
  RecordTest t;
  WriteFile(t.Path() + ".dat", {1, 2, 3});
  EXPECT_EQ(Build(t, t.Path()), -1);
  EXPECT_EQ(iserrno, 17);
  struct stat st;
  // The .dat file alone blocks the build, which must leave no .idx behind and keep the three
  // bytes.
  EXPECT_NE(stat((t.Path() + ".idx").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(t.Path() + ".dat").size(), 3u);
}

TEST(RecordHandles, FilesAreCreatedPrivate) {
  RecordTest t;
  ASSERT_GE(Build(t, t.Path()), 0);
  struct stat st;
  ASSERT_EQ(stat((t.Path() + ".dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((t.Path() + ".idx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RecordHandles, VariableFlagMustMatchTheFile) {
  RecordTest t;
  int h = Build(t, t.Path("fixed"));
  ASSERT_GE(h, 0);
  isclose(h);
  EXPECT_EQ(isopen(t.Path("fixed").c_str(), -1, ISINOUT | ISVARLEN), -1);
  EXPECT_EQ(iserrno, EVARLEN);
  h = Build(t, t.Path("var"), ISINOUT | ISVARLEN);
  ASSERT_GE(h, 0);
  isclose(h);
  EXPECT_EQ(isopen(t.Path("var").c_str(), -1, ISINOUT), -1);
  EXPECT_EQ(iserrno, EVARLEN);
}

TEST(RecordHandles, BadArgumentsAndMissingFiles) {
  RecordTest t;
  // The mode is refused before a missing file is reported: the file does not exist, yet the error
  // is EBADARG and not 2.
  EXPECT_EQ(isopen(t.Path().c_str(), -1, 3), -1);
  EXPECT_EQ(iserrno, EBADARG);
  EXPECT_EQ(isopen(t.Path().c_str(), -1, ISINOUT), -1);
  EXPECT_EQ(iserrno, 2);
  // 40 lies outside the range of handles, while 5 below is a possible handle that is not open,
  // hence the two different errors.
  EXPECT_EQ(isclose(40), -1);
  EXPECT_EQ(iserrno, EBADARG);
  EXPECT_EQ(isclose(5), -1);
  EXPECT_EQ(iserrno, ENOTOPEN);
  EXPECT_EQ(isdi_datlen(-1), -1);
  EXPECT_EQ(iserrno, EBADARG);
}

TEST(RecordHandles, TwoHandlesShareOneDescriptor) {
  RecordTest t;
  int a = Build(t, t.Path());
  ASSERT_GE(a, 0);
  int b = isopen(t.Path().c_str(), -1, ISINOUT | ISMANULOCK);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(isdi_idxfd(a), isdi_idxfd(b));
  EXPECT_EQ(isdi_datfd(a), isdi_datfd(b));
  unsigned char rec[16] = {0, 0, 0, 9};
  isreclen = 16;
  ASSERT_EQ(iswrite(a, rec), 0);
  // Closing one handle must not close the shared descriptors, or the read through b would fail.
  ASSERT_EQ(isclose(a), 0);
  unsigned char got[16];
  memset(got, 0, sizeof got);
  stlong(9, got);
  ASSERT_EQ(isread(b, got, ISEQUAL), 0) << iserrno;
  char* name = isdi_name(b);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(t.Path(), name);
  free(name);
  int sizes[5];
  ASSERT_EQ(isdi_sizes(b, sizes), 0);
  EXPECT_EQ(sizes[0], 16);
  EXPECT_EQ(sizes[1], 16);
  EXPECT_EQ(sizes[2], 4);
  EXPECT_EQ(sizes[3], 1);
  EXPECT_EQ(sizes[4], 0);
}

TEST(RecordHandles, CloseUnderATransactionKeepsTheHandle) {
  RecordTest t;
  int h = Build(t, t.Path());
  ASSERT_GE(h, 0);
  isclose(h);
  int slot = isbegin(t.Path("tx").c_str());
  ASSERT_GE(slot, 0);
  int a = isopen(t.Path().c_str(), slot, ISINOUT | ISMANULOCK);
  ASSERT_GE(a, 0);
  EXPECT_EQ(isclose(a), 0);
  int b = isopen(t.Path().c_str(), slot, ISINOUT | ISMANULOCK);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);  // a is still taken
  EXPECT_EQ(iscommit(slot), 0);
  EXPECT_EQ(isclose(b), -1);  // both ended with the transaction
  // Getting the number of a back shows that the commit released it.
  EXPECT_EQ(isopen(t.Path().c_str(), -1, ISINOUT), a);
}

TEST(RecordHandles, EraseAndRename) {
  RecordTest t;
  int h = Build(t, t.Path("a"));
  ASSERT_GE(h, 0);
  isclose(h);
  ASSERT_EQ(isrename(t.Path("a").c_str(), t.Path("b").c_str()), 0);
  // Opened by the new name and left open, so that iserase has a handle to close.
  h = isopen(t.Path("b").c_str(), -1, ISINOUT);
  ASSERT_GE(h, 0);
  EXPECT_EQ(iserase(t.Path("b").c_str()), 0);
  EXPECT_EQ(isclose(h), -1);  // erase closed it
  struct stat st;
  EXPECT_NE(stat((t.Path("b") + ".dat").c_str(), &st), 0);
  EXPECT_NE(stat((t.Path("b") + ".idx").c_str(), &st), 0);
}
}  // namespace
