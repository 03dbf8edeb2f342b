/*
 * Packs a small file tree with AZIP, then reads the archive back and compares entry names and
 * contents with a map. The fixture builds the tree and points the global System.executableFolder
 * at a folder holding a link to libzip, because AZIP looks for its library from there. Tests that
 * need the library are skipped when the link could not be made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>
#include <map>

#include "SysTestSupport.h"
#include "TempDir.h"
#include "ZipArchives.h"
#include "sys/System.h"
#include "sys/Zip.h"

namespace {

class Zip : public ::testing::Test {
protected:
  TempDir dir;
  bool library = false;
  void SetUp() override {
    mkdir(dir.file("exe").c_str(), 0755);
    library = LinkSystemLibrary(dir.file("exe"), "libzip", "libzip.so.");
    // Set again before each test, so a test may point it elsewhere without affecting the next one
    // in this fixture.
    System.executableFolder = T(dir.file("exe") + "/");
    for (const char* f : {"a", "a/b", "a/b/sub", "a/b/empty"}) mkdir(dir.file(f).c_str(), 0755);
    WriteFile(dir.file("a/b/x"), "ex");
    WriteFile(dir.file("a/b/y"), "why");
    WriteFile(dir.file("a/b/sub/z"), "zed");
    WriteFile(dir.file("a/c"), "sea");
    // The link's target lies outside a/b, so packing a/b alone reaches that content only by
    // following the link.
    symlink(dir.file("a/c").c_str(), dir.file("a/b/link").c_str());
  }
  LIST<TEXT<char16_t> > Items(std::initializer_list<const char*> names) {
    LIST<TEXT<char16_t> > list;
    for (const char* n : names) {
      TEXT<char16_t> t = T(dir.file(n));
      list.AppendItem(&t);
    }
    return list;
  }
};

}  // namespace

TEST_F(Zip, FilesAndFoldersReadBack) {
  if (!library) GTEST_SKIP() << "no libzip";
  AZIP azip;
  TEXT<char16_t> archive = T(dir.file("out.zip"));
  WriteFile(dir.file("out.zip"), "not a zip");  // replaced
  LIST<TEXT<char16_t> > items = Items({"a/b", "a/c"});
  ASSERT_EQ(azip.MakeArchive(archive, items), 1);
  // Entry names start below the folder the items share: a/b and a/c share a, which gives b/x and
  // c. Folders get entries of their own, shown here as "/", so the empty one is kept too. The link
  // is stored as the content of its target.
  std::map<std::string, std::string> want = {
      {"b/", "/"},   {"b/x", "ex"},   {"b/y", "why"}, {"b/sub/", "/"}, {"b/sub/z", "zed"},
      {"b/empty/", "/"}, {"b/link", "sea"}, {"c", "sea"}};
  EXPECT_EQ(ReadArchive(dir.file("out.zip")), want);
  void* loaded = azip.library;
  // Both items now share a/b, so the names shrink to x and y. The entries of the first archive
  // must be gone.
  LIST<TEXT<char16_t> > two = Items({"a/b/x", "a/b/y"});
  ASSERT_EQ(azip.MakeArchive(archive, two), 1);
  EXPECT_EQ(azip.library, loaded);  // bound once
  EXPECT_EQ(ReadArchive(dir.file("out.zip")), (std::map<std::string, std::string>{{"x", "ex"}, {"y", "why"}}));
}

TEST_F(Zip, AMissingItemFailsButTheRestIsWritten) {
  if (!library) GTEST_SKIP() << "no libzip";
  AZIP azip;
  TEXT<char16_t> archive = T(dir.file("part.zip"));
  // The missing item still counts towards the shared folder a, which is why the entry is b/x and
  // not x.
  LIST<TEXT<char16_t> > items = Items({"a/b/x", "a/gone"});
  EXPECT_EQ(azip.MakeArchive(archive, items), 0);
  EXPECT_EQ(ReadArchive(dir.file("part.zip")), (std::map<std::string, std::string>{{"b/x", "ex"}}));
}

TEST_F(Zip, WithoutTheLibraryNothingIsWritten) {
  // This folder holds no library link, so attaching fails and MakeArchive must return 0 without
  // creating the file.
  System.executableFolder = T(dir.file("a") + "/");
  AZIP azip;
  TEXT<char16_t> archive = T(dir.file("none.zip"));
  LIST<TEXT<char16_t> > items = Items({"a/c"});
  EXPECT_EQ(azip.AttachModule(), 0);
  EXPECT_EQ(azip.MakeArchive(archive, items), 0);
  EXPECT_FALSE(Exists(dir.file("none.zip")));
}

// Entries are deflated, and Debian's unzip finds the archive sound.
TEST_F(Zip, EntriesAreDeflatedAndUnzipTestsTheArchive) {
  if (!library) GTEST_SKIP() << "no libzip";
  std::string text;
  // The numbers repeat after 977 lines, so the text packs well below the quarter of its size
  // demanded later.
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i % 977) + " of the report\n";
  WriteFile(dir.file("a/b/big.txt"), text);
  AZIP azip;
  TEXT<char16_t> archive = T(dir.file("deflated.zip"));
  LIST<TEXT<char16_t> > items = Items({"a/b"});
  ASSERT_EQ(azip.MakeArchive(archive, items), 1);
  // Comparing to a bool keeps some 200,000 characters out of a failure message.
  EXPECT_EQ(ReadArchive(dir.file("deflated.zip"))["b/big.txt"] == text, true);
  int error = 0;
  zip_t* z = zip_open(dir.file("deflated.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(z, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "b/big.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(st.comp_size, st.size / 4);
  // Closes the archive without writing anything back.
  zip_discard(z);
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  std::string command = "unzip -tq '" + dir.file("deflated.zip") + "' >/dev/null 2>&1";
  EXPECT_EQ(system(command.c_str()), 0);
  // At the usual level ("Defl:N"), not the slow highest ("Defl:X").
  command = "unzip -v '" + dir.file("deflated.zip") + "' | grep -q 'Defl:N.*b/big.txt'";
  // A pipeline returns the status of its last command, so 0 means that grep found the line.
  EXPECT_EQ(system(command.c_str()), 0);
}
