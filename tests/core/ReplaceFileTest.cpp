// Writing a file anew through RPLC: the old file stays byte
// for byte until the new one is whole and on disk, whatever fails on the way,
// and no new file is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Replace.h"

namespace {

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Writes bytes in pieces (several writes reach the file) and commits.
bool Replace(const std::string& path, const std::string& bytes) {
  RPLC a;
  if (!a.OpenReplacing(Wide(path).c_str())) return false;
  for (size_t at = 0; at < bytes.size(); at += 5000)
    if (!a.Write(bytes.data() + at, (unsigned long)std::min<size_t>(5000, bytes.size() - at))) return false;
  return a.Commit();
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + size_t(seed) * 7) ^ (i >> 8));
  return s;
}

}  // namespace

TEST(ReplaceFile, EachFailingCallLeavesTheOldFileAndNoNewOne) {
  TempDir dir;
  std::string file = dir.file("data.bin");
  const std::string old = Pattern(3000, 1), fresh = Pattern(40000, 2);
  for (int kind : {FileFaultIo, FileFaultDiskFull}) {
    SCOPED_TRACE(kind == FileFaultIo ? "I/O error" : "disk full");
    WriteAll(file, old);
    long n = 1;
    for (; n < 1000; ++n) {
      FailFileCallAfter(n, kind);
      bool ok = Replace(file, fresh);
      bool struck = FileCallFailed();
      FailFileCallAfter(0, 0);
      if (!struck) {
        EXPECT_TRUE(ok);
        break;
      }
      EXPECT_FALSE(ok) << "call " << n;
      EXPECT_EQ(old, ReadAll(file)) << "call " << n;
      EXPECT_EQ(std::vector<std::string>{"data.bin"}, Names(dir.path())) << "call " << n;
    }
    // The create, the writes, the sync and the rename each failed once.
    EXPECT_GT(n, 5);
    EXPECT_EQ(fresh, ReadAll(file));
    EXPECT_EQ(std::vector<std::string>{"data.bin"}, Names(dir.path()));
  }
}

TEST(ReplaceFile, AStreamClosedWithoutCommitLeavesTheOldFile) {
  TempDir dir;
  std::string file = dir.file("a.txt");
  WriteAll(file, "old bytes");
  {
    RPLC a;
    ASSERT_TRUE(a.OpenReplacing(Wide(file).c_str()));
    ASSERT_TRUE(a.Write("new", 3));
    fflush(a.file);
    EXPECT_EQ(2u, Names(dir.path()).size());  // the new file lies beside the old one
  }
  EXPECT_EQ("old bytes", ReadAll(file));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names(dir.path()));
}

TEST(ReplaceFile, KeepsTheModeOfTheOldFileOrGivesTheDefault) {
  TempDir dir;
  std::string file = dir.file("m");
  WriteAll(file, "x");
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  ASSERT_TRUE(Replace(file, "y"));
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  // A new file gets what an ordinary creation gives under the umask.
  mode_t mask = umask(022);
  std::string made = dir.file("new");
  ASSERT_TRUE(Replace(made, "z"));
  umask(mask);
  ASSERT_EQ(0, stat(made.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST(ReplaceFile, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::string target = dir.file("real/picture");
  WriteAll(target, "old");
  std::string link = dir.file("link");
  ASSERT_EQ(0, symlink("real/picture", link.c_str()));
  std::string chained = dir.file("chained");
  ASSERT_EQ(0, symlink(link.c_str(), chained.c_str()));
  ASSERT_TRUE(Replace(chained, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chained));
  EXPECT_EQ("new", ReadAll(target));
  EXPECT_EQ(std::vector<std::string>{"picture"}, Names(dir.file("real")));
  // A link to a file not yet there makes that file.
  std::string dangling = dir.file("dangling");
  ASSERT_EQ(0, symlink("real/later", dangling.c_str()));
  ASSERT_TRUE(Replace(dangling, "later"));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ("later", ReadAll(dir.file("real/later")));
}

TEST(ReplaceFile, TargetsThatAreNoRegularFile) {
  TempDir dir;
  // A folder is never replaced.
  std::filesystem::create_directory(dir.file("folder"));
  RPLC a;
  errno = 0;
  EXPECT_FALSE(a.OpenReplacing(Wide(dir.file("folder")).c_str()));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  // A device is written in place and stays a device; a full one fails.
  EXPECT_TRUE(Replace("/dev/null", "nothing"));
  struct stat st;
  ASSERT_EQ(0, stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(Replace("/dev/full", std::string(10000, 'x')));
  }
  // A missing folder fails.
  EXPECT_FALSE(Replace(dir.file("none/file"), "x"));
}

TEST(ReplaceFile, TheLongestNameStillGetsANewFileBeside) {
  TempDir dir;
  std::string file = dir.file(std::string(255, 'n'));
  WriteAll(file, "old");
  ASSERT_TRUE(Replace(file, "new"));
  EXPECT_EQ("new", ReadAll(file));
  EXPECT_EQ(1u, Names(dir.path()).size());
}
