// Per-file metadata files: paths, the unit layout, reading odd files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "TempDir.h"
#include "core/Replace.h"
#include "files/Directory.h"
#include "widgets/Globals.h"

namespace {

using fm::U16;

// Checks where DRCT places the metadata of a path, which 16-bit units it writes, how it reads
// malformed files, and that a failed rewrite leaves the old file whole. SetUp points
// Global.metaFolder at a temporary folder, and paths such as /a/b/c.txt are mirrored below it, so
// they need not exist themselves. ReadUnits and WriteUnits work on the raw file without DRCT, so
// writing and reading are each held against literal units and not just against each other.
class MetadataTest : public ::testing::Test {
protected:
  TempDir meta;
  std::string root;
  void SetUp() override {
    root = meta.path() + "/";
    Global.metaFolder.Load(U16(root).c_str());
  }
  std::vector<char16_t> ReadUnits(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<char16_t> units(bytes.size() / 2);
    memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
  }
  void WriteUnits(const std::string& path, const std::vector<char16_t>& units) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(units.data()), std::streamsize(units.size() * 2));
  }
};

TEST_F(MetadataTest, Paths) {
  TEXT<char16_t> out;
  TEXT<char16_t> file(u"/Users/someone/notes.txt"), folder(u"/home/someone/Work/"), top(u"/");
  ASSERT_TRUE(DRCT::MakeMetadataPath(file, out, 0));
  EXPECT_EQ(std::u16string(out.data), U16(root) + u"Users/someone/notes.txt.md");
  // A folder loses its closing slash first, so Work/ becomes Work.md beside its siblings; with
  // MetadataFolder the result is the bare Work, the folder that holds the metadata of its
  // children.
  ASSERT_TRUE(DRCT::MakeMetadataPath(folder, out, 0));
  EXPECT_EQ(std::u16string(out.data), U16(root) + u"home/someone/Work.md");
  ASSERT_TRUE(DRCT::MakeMetadataPath(folder, out, MetadataFolder));
  EXPECT_EQ(std::u16string(out.data), U16(root) + u"home/someone/Work");
  ASSERT_TRUE(DRCT::MakeMetadataPath(top, out, 0));
  EXPECT_EQ(std::u16string(out.data), U16(root) + u".md");
  EXPECT_FALSE(DRCT::MakeMetadataPath(file, out, MetadataExists));
}

TEST_F(MetadataTest, WriteCreatesFoldersAndUnits) {
  FILE_DSCR e;
  e.path.Load(u"/a/b/c.txt");
  TEXT<char16_t> cats(u"x,y"), note(u"hi");
  ASSERT_TRUE(DRCT::WriteMetadata(e, 0x12345678, 21, &cats, &note));
  struct stat st;
  // The mask can only be read by setting it, so it is set to 0 and put back at once; the modes
  // below then hold under whatever mask the test runs with.
  mode_t mask = umask(0);
  umask(mask);
  // The user's tags and comments are the user's alone.
  ASSERT_EQ(stat((root + "a/b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u & ~mask);
  std::string file = root + "a/b/c.txt.md";
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~mask);
  // Two fixed units, the value with its high half first, the label, a zero, then categories and
  // comment with 0x000C between them. Label 21 is stored as 5, its low four bits (21 - 16).
  std::vector<char16_t> expected = {0xFB6F, 1, 0x1234, 0x5678, 5, 0, 'x', ',', 'y', 0x000C, 'h', 'i'};
  EXPECT_EQ(ReadUnits(file), expected);

  FILE_DSCR back;
  back.path.Load(u"/a/b/c.txt");
  ASSERT_TRUE(DRCT::ReadMetadata(back));
  EXPECT_EQ(back.label, 5);
  EXPECT_EQ(back.value, 0x12345678u);
  EXPECT_EQ(std::u16string(Categories(back).data), u"x,y");
  EXPECT_EQ(std::u16string(Comment(back).data), u"hi");
  EXPECT_EQ(LayMarks(back) & MarkMetadataRead, unsigned(MarkMetadataRead));

  // Negative or null arguments keep the fields; empty texts still write a file.
  ASSERT_TRUE(DRCT::WriteMetadata(back, -1, 2, nullptr, nullptr));
  // Only the label unit differs: -1 kept the value, and the null texts kept what ReadMetadata had
  // put into the record.
  expected[4] = 2;
  EXPECT_EQ(ReadUnits(file), expected);
}

TEST_F(MetadataTest, ReadingOddFiles) {
  mkdir((root + "d").c_str(), 0777);
  // Without a 0x000C the whole text is the comment; with one, the part before it is the
  // categories. Label 16 reads as 0. The last three are refused: one is five units long, one short
  // of the six before the text, the others have a wrong first or second unit.
  const struct {
    std::vector<char16_t> units;
    bool ok;
    int tag;
    const char16_t* categories;
    const char16_t* comment;
  } cases[] = {
      {{0xFB6F, 1, 0, 7, 3, 0}, true, 3, u"", u""},
      {{0xFB6F, 1, 0, 0, 2, 0, 'a', 'b'}, true, 2, u"", u"ab"},
      {{0xFB6F, 1, 0, 0, 1, 0, 'c', 0x000C}, true, 1, u"c", u""},
      {{0xFB6F, 1, 0, 0, 16, 0, 'k', 0x000C, 'm'}, true, 0, u"k", u"m"},
      {{0xFB6F, 1, 0, 0, 1}, false, 0, u"", u""},
      {{0xFB6E, 1, 0, 0, 1, 0}, false, 0, u"", u""},
      {{0xFB6F, 2, 0, 0, 1, 0}, false, 0, u"", u""},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "f" + std::to_string(i++);
    WriteUnits(root + "d/" + name + ".md", c.units);
    FILE_DSCR e;
    e.path.Load((u"/d/" + U16(name)).c_str());
    // Old text must not survive the call: the expected comment is empty even for the refused
    // files, which get the read mark too.
    Comment(e).Load(u"stale");
    EXPECT_EQ(DRCT::ReadMetadata(e), c.ok) << name;
    EXPECT_EQ(e.label, c.tag) << name;
    EXPECT_EQ(std::u16string(Categories(e).data), c.categories) << name;
    EXPECT_EQ(std::u16string(Comment(e).data), c.comment) << name;
    EXPECT_NE(LayMarks(e) & MarkMetadataRead, 0u);
  }
  FILE_DSCR missing;
  missing.path.Load(u"/d/none");
  EXPECT_FALSE(DRCT::ReadMetadata(missing));
}

// The n-th file call of a rewrite fails (an I/O error, a full disk) for
// n = 1, 2, ...: each time the old metadata stays whole and readable and no
// new file is left beside it; the first run without a fault writes the new.
TEST_F(MetadataTest, AFailedRewriteKeepsTheOldMetadata) {
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root + "w")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (int kind : {FileFaultIo, FileFaultDiskFull}) {
    SCOPED_TRACE(kind == FileFaultIo ? "I/O error" : "disk full");
    FILE_DSCR e;
    e.path.Load(u"/w/report.txt");
    TEXT<char16_t> cats(u"work"), note(u"first draft");
    // Written anew for each kind of fault, because the round before ended with the new metadata in
    // this file.
    ASSERT_TRUE(DRCT::WriteMetadata(e, 7, 3, &cats, &note));
    std::string file = root + "w/report.txt.md";
    const std::vector<char16_t> old = ReadUnits(file);
    TEXT<char16_t> cats2(u"work,sent"), note2(std::u16string(3000, u'z').c_str());
    long n = 1;
    for (; n < 100; ++n) {
      FailFileCallAfter(n, kind);
      bool ok = DRCT::WriteMetadata(e, 9, 5, &cats2, &note2);
      // Asked before the fault is disarmed, and disarmed before the checks, so that their own file
      // calls cannot be struck.
      bool struck = FileCallFailed();
      FailFileCallAfter(0, 0);
      ASSERT_EQ(std::vector<std::string>{"report.txt.md"}, names()) << "call " << n;
      // Once n is past the number of file calls in a rewrite, nothing is struck and the loop ends:
      // with five calls, at n = 6.
      if (!struck) {
        EXPECT_TRUE(ok);
        break;
      }
      EXPECT_FALSE(ok) << "call " << n;
      ASSERT_EQ(old, ReadUnits(file)) << "call " << n;
      FILE_DSCR back;
      back.path.Load(u"/w/report.txt");
      ASSERT_TRUE(DRCT::ReadMetadata(back));
      EXPECT_EQ(std::u16string(Comment(back).data), u"first draft");
    }
    EXPECT_GE(n, 5);  // the create, a write, the sync and the rename failed
    FILE_DSCR back;
    back.path.Load(u"/w/report.txt");
    ASSERT_TRUE(DRCT::ReadMetadata(back));
    EXPECT_EQ(back.label, 5);
    EXPECT_EQ(back.value, 9u);
    EXPECT_EQ(std::u16string(Categories(back).data), u"work,sent");
    EXPECT_EQ(std::u16string(Comment(back).data), std::u16string(3000, u'z'));
  }
}

}  // namespace
