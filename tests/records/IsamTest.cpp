// The typed record store over the record files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "Isam.h"
#include "RecordFixture.h"

namespace {
using STORE = ISAM<TEXT<char16_t>>;

// The count is in UTF-16 units, not bytes, and is passed on its own, so no terminator is relied
// on.
TEXT<char16_t> U(const std::u16string& s) { return TEXT<char16_t>(s.data(), long(s.size())); }
// Widens each char to one unit, which is right for the ASCII text these tests use.
TEXT<char16_t> U(const char* s) {
  std::string a(s);
  return U(std::u16string(a.begin(), a.end()));
}
std::u16string S(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

TEST(Isam, OpenBuildsAMissingFile) {
  RecordTest t;
  STORE s;
  TEXT<char16_t> path = U(t.Path().c_str());
  // The two modes differ only in bit 0x40: without it a missing file makes Open fail, with it the
  // file is built.
  EXPECT_FALSE(s.Open(path, 256, 120, -1, 0x13));
  ASSERT_TRUE(s.Open(path, 256, 120, -1, 0x53));
  EXPECT_EQ(s.keyCount, 1);
  EXPECT_EQ(s.keyPath, 0);
  // The value starts after the four-byte record number and the 120-byte key area: 4 + 120 = 124.
  EXPECT_EQ(s.dataOffset, 124);
  EXPECT_EQ(s.minimum, 256);
  KEY_DESC k;
  ASSERT_EQ(isindexinfo(s.handle, &k, 0), 0);
  // Flag 1 lets key 0 hold duplicates, which is what allows number 7 to be written twice in the
  // next test.
  EXPECT_EQ(k.flags, 1);
  EXPECT_EQ(k.parts[0].type, 2);
  EXPECT_EQ(k.parts[0].length, 4);
}

TEST(Isam, ReadByNumberStopsAtTheNextNumber) {
  RecordTest t;
  STORE s;
  TEXT<char16_t> path = U(t.Path().c_str());
  ASSERT_TRUE(s.Open(path, 64, 0, -1, 0x53));
  TEXT<char16_t> v;
  EXPECT_EQ(s.Read(7, nullptr, v, ISEQUAL), 0);
  // The second 7 is written after the 8, so ISNEXT has to follow key order, not the order of
  // writing, to reach it.
  for (auto [n, text] : {std::pair{7u, "first"}, {8u, "other"}, {7u, "second"}}) {
    TEXT<char16_t> value = U(text);
    ASSERT_EQ(s.Write(n, nullptr, value, 1), 1);
  }
  ASSERT_EQ(s.Read(7, nullptr, v, ISEQUAL), 1);
  EXPECT_EQ(S(v), u"first");
  ASSERT_EQ(s.Read(7, nullptr, v, ISNEXT), 1);
  EXPECT_EQ(S(v), u"second");
  // The next record in key order is number 8, so the read reports nothing instead of running on
  // into it.
  EXPECT_EQ(s.Read(7, nullptr, v, ISNEXT), 0);
  // Rewriting the record just read.
  ASSERT_EQ(s.Read(8, nullptr, v, ISEQUAL), 1);
  TEXT<char16_t> changed = U("changed");
  // A last argument of 0 replaces the record the read above stands on, where 1 adds a new one.
  ASSERT_EQ(s.Write(8, nullptr, changed, 0), 1);
  ASSERT_TRUE(s.Open(path, 64, 0, -1, 0x53));
  ASSERT_EQ(s.Read(8, nullptr, v, ISEQUAL), 1);
  EXPECT_EQ(S(v), u"changed");
}

TEST(Isam, WriteRefusesValuesPastTheRecordLimit) {
  RecordTest t;
  STORE s;
  TEXT<char16_t> path = U(t.Path().c_str());
  ASSERT_TRUE(s.Open(path, 256, 120, -1, 0x53));
  // As two-byte units this is 32376 bytes, 32500 with the 124 ahead of the value; one unit more is
  // refused.
  std::u16string big(16188, u'x');
  TEXT<char16_t> fits = U(big), over = U(big + u"y");
  EXPECT_EQ(s.Write(1, nullptr, over, 1), 0);
  ASSERT_EQ(s.Write(2, nullptr, fits, 1), 1);
  TEXT<char16_t> v;
  EXPECT_EQ(s.Read(1, nullptr, v, ISEQUAL), 0);
  ASSERT_EQ(s.Read(2, nullptr, v, ISEQUAL), 1);
  EXPECT_EQ(S(v), big);
}

TEST(Isam, IndexesTakeTheNextPlaceInTheKeyArea) {
  RecordTest t;
  STORE s;
  TEXT<char16_t> path = U(t.Path().c_str());
  ASSERT_TRUE(s.Open(path, 256, 120, -1, 0x53));
  const char* names[] = {"byName", "byMail", "byCity", "byDate", "aFifteenCharsX1"};
  for (int i = 0; i < 5; ++i) {
    TEXT<char16_t> name = U(names[i]), keypath = U("path.to.value");
    // Each index takes 24 bytes of the key area, at offsets 4, 28, 52, 76 and 100, so five fill
    // its 120 bytes. Numbering starts at 1 because 0 is the record number's key.
    ASSERT_EQ(s.MakeIndex(name, keypath, 24, 0, 0x10 | 1), i + 1) << i;
    KEY_DESC k;
    ASSERT_EQ(isindexinfo(s.handle, &k, i + 1), 0);
    EXPECT_EQ(k.parts[0].start, 4 + 24 * i);
    EXPECT_EQ(k.flags, 0x11);
  }
  EXPECT_EQ(s.keyPath, 1);
  TEXT<char16_t> sixth = U("sixth"), keypath = U("p");
  // A sixth index would start at 124, where the value begins.
  EXPECT_EQ(s.MakeIndex(sixth, keypath, 24, 0, 0), -1);
  TEXT<char16_t> again = U("byMail");
  // A name already present gives back its number, even with the area full and another path asked
  // for.
  EXPECT_EQ(s.MakeIndex(again, keypath, 24, 0, 0), 2);
  TEXT<char16_t> fifteen = U("aFifteenCharsX1"), longer = U("aFifteenCharsX12");
  EXPECT_EQ(s.FindIndex(fifteen), 5);
  EXPECT_EQ(s.FindIndex(longer), -1);
  EXPECT_TRUE(s.DropIndex(2));
  // Key 0 and five indexes made six; one is dropped.
  EXPECT_EQ(s.keyCount, 5);
  EXPECT_EQ(s.FindIndex(again), -1);
  EXPECT_FALSE(s.DropIndex(9));
  EXPECT_EQ(ischeck(s.handle), 0);
}

TEST(Isam, SpanReadsASecondaryKeyRange) {
  RecordTest t;
  STORE s;
  TEXT<char16_t> path = U(t.Path().c_str());
  ASSERT_TRUE(s.Open(path, 64, 20, -1, 0x53));
  TEXT<char16_t> name = U("k"), keypath = U("k");
  ASSERT_EQ(s.MakeIndex(name, keypath, 8, 0, 1), 1);
  for (int i = 0; i < 6; ++i) {
    TEXT<char> area;
    // The area is laid out like the record's head: four bytes for the number, then the 20-byte key
    // area, so the key text goes in at offset 4.
    area.Allocate(24, TEXT<char>::Zero);
    // Keys run against the values: value 0 gets key00005 and value 5 gets key00000. The size 9 is
    // eight characters and the terminator.
    snprintf(area.data + 4, 9, "key%05d", 5 - i);
    TEXT<char16_t> value = U(std::to_string(i).c_str());
    ASSERT_EQ(s.Write(unsigned(i + 1), &area, value, 1), 1);
  }
  STORE::SPAN span;
  span.key = 1;
  span.value.Load("key00001", 8);
  span.end.Load("key00003", 8);
  std::vector<std::string> got;
  TEXT<char16_t> v;
  if (s.Read(0, &span, v, ISGTEQ)) {
    do {
      std::u16string u = S(v);
      got.push_back(std::string(u.begin(), u.end()));
    } while (s.Read(0, &span, v, ISNEXT));
  }
  // Both ends of the span are included, and key00001 to key00003 belong to values 4, 3 and 2.
  EXPECT_EQ(got, (std::vector<std::string>{"4", "3", "2"}));
}

TEST(Isam, OnlyAMissingOrDamagedFileIsBuiltAnew) {
  RecordTest t;
  TEXT<char16_t> path = U(t.Path().c_str());
  {
    STORE s;
    ASSERT_TRUE(s.Open(path, 64, 0, -1, 0x53));
    TEXT<char16_t> keep = U("keep");
    ASSERT_EQ(s.Write(1, nullptr, keep, 1), 1);
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The lock must belong to another process, and the byte sent through the pipe tells the parent
    // that it is held before the parent tries to open.
    int h = isopen(t.Path().c_str(), -1, ISINOUT | ISEXCLLOCK | ISVARLEN);
    char c = h >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps the process, and with it the lock, alive until it is killed.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    STORE s;
    EXPECT_FALSE(s.Open(path, 64, 0, -1, 0x53));  // locked by the other process
    EXPECT_EQ(iserrno, EFLOCKED);
  }
  kill(pid, SIGKILL);
  // Waits until the process is gone, so its lock cannot meet the next Open.
  waitpid(pid, nullptr, 0);
  STORE s;
  ASSERT_TRUE(s.Open(path, 64, 0, -1, 0x53));
  TEXT<char16_t> v;
  // The record is still there, so the refused Open did not build over the locked file.
  ASSERT_EQ(s.Read(1, nullptr, v, ISEQUAL), 1);
  EXPECT_EQ(S(v), u"keep");
  s.Close();
  std::vector<unsigned char> idx = ReadFile(t.Path() + ".idx");
  // Spoils the index file's first byte; Open then succeeds by building anew, and the old record is
  // gone.
  idx[0] = 'Z';
  WriteFile(t.Path() + ".idx", idx);
  ASSERT_TRUE(s.Open(path, 64, 0, -1, 0x53));
  EXPECT_EQ(s.Read(1, nullptr, v, ISEQUAL), 0);
}
}  // namespace
