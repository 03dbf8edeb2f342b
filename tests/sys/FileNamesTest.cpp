// File names crossing into and out of the system: characters beyond U+FFFF
// and names that are not UTF-8 at all keep their exact bytes through the
// folder scan, streams, renames, copies, program arguments and file lists.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>

#include "SysTestSupport.h"
#include "TempDir.h"
#include "core/Spawner.h"
#include "sys/FileScan.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

// The names in a folder exactly as the system gives them.
std::set<std::string> ReadNames(const std::string& folder) {
  // A folder that cannot be opened gives the same empty set as an empty folder, so the tests
  // compare against an exact set of names and would notice either.
  std::set<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
  closedir(d);
  return names;
}

// The bytes the program sends to the system for a path.
std::string Bytes(const char16_t* path) {
  // Goes through EncodePath, so a test can compare the program's form of a path with raw bytes.
  // The length comes from out.count, not from a search for the terminator.
  TEXT<char> out;
  EncodePath(path, out);
  return std::string(out.data, out.count);
}

// Reads in pieces of up to 64 bytes until a read returns 0 or less. A failed open returns a marker
// text instead of an empty string, so it cannot be mistaken for an empty file.
std::string ReadStream(const char16_t* path) {
  int s = SYST::OpenStream(path, 1);
  if (s < 0) return "<not opened>";
  std::string content;
  char buffer[64];
  long n;
  while ((n = SYST::ReadStream(s, buffer, sizeof buffer)) > 0) content.append(buffer, size_t(n));
  SYST::CloseStream(s, 0);
  return content;
}

// The entries of a folder scan by name.
std::map<std::u16string, FILE_DSCR> Scan(const std::u16string& folder, const char16_t* pattern = nullptr) {
  // The one entry is refilled by each FindNext, so it is copied into the map under its name. A
  // folder that does not open gives an empty map, which the callers catch by checking size or
  // count first.
  std::map<std::u16string, FILE_DSCR> entries;
  FILE_SCAN scan;
  if (!scan.Open(folder.c_str(), pattern, 0)) return entries;
  FILE_DSCR entry;
  while (scan.FindNext(entry)) entries[entry.LayName()] = entry;
  return entries;
}

// Names that are not UTF-8, as bytes and as the program holds them.
struct NAME {
  // A byte that is not part of valid UTF-8 is held as the single unit 0xDC00 plus the byte: 0xE9
  // becomes 0xDCE9. Valid parts are decoded as usual, so the two fields differ only at the stray
  // bytes.
  std::string bytes;
  std::u16string units;
};
// The six-byte case is the surrogate pair D83D DE00 with each half encoded on its own in three
// bytes. UTF-8 forbids that, so it must stay six stray units and not turn into U+1F600. The last
// case is a three-byte sequence that stops after two bytes. The newline name is valid and maps to
// itself.
const NAME StrayNames[] = {
    {"bad\xFF\xFE", u"bad\xDCFF\xDCFE"},
    {"caf\xE9.txt", u"caf\xDCE9.txt"},
    {"new\nline", u"new\nline"},
    {"\xED\xA0\xBD\xED\xB8\x80 six", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80 six"},
    {"cut \xE2\x82", u"cut \xDCE2\xDC82"},
};

}  // namespace

// U+1F600 is two UTF-16 units in the program but the four bytes F0 9F 98 80 on disk. Encoding each
// unit separately would give six bytes, and the comparison with ReadNames would fail.
TEST(FileNames, CharacterBeyondTheBasicPlaneIsCreatedListedOpenedAndRenamed) {
  TempDir dir;
  std::u16string folder = U(dir.path()) + u"/";
  std::u16string path = folder + u"x\U0001F600.txt";
  int s = SYST::OpenStream(path.c_str(), 2);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SYST::WriteStream(s, "smile", 5), 5);
  SYST::CloseStream(s, 1);
  EXPECT_EQ(ReadNames(dir.path()), std::set<std::string>{"x\xF0\x9F\x98\x80.txt"});

  auto entries = Scan(folder);
  ASSERT_EQ(entries.size(), 1u);
  // Must be an assertion before the lookup below: operator[] on a missing key would insert a blank
  // entry and the later checks would examine that.
  ASSERT_EQ(entries.count(u"x\U0001F600.txt"), 1u);
  const FILE_DSCR& e = entries[u"x\U0001F600.txt"];
  EXPECT_EQ(std::u16string(e.path.data), path);
  EXPECT_EQ(e.targetSize, 5);
  EXPECT_EQ(ReadStream(e.path.data), "smile");

  std::u16string renamed = folder + u"\U0001F601 y.txt";
  EXPECT_EQ(SYST::RenameFile(e.path.data, renamed.c_str()), 1);
  // Comparing the whole set also proves that the old name is gone.
  EXPECT_EQ(ReadNames(dir.path()), std::set<std::string>{"\xF0\x9F\x98\x81 y.txt"});
  EXPECT_EQ(ReadStream(renamed.c_str()), "smile");
  EXPECT_EQ(Scan(folder, u"*.txt").count(u"\U0001F601 y.txt"), 1u);
}

TEST(FileNames, NamesThatAreNotUtf8ListOpenCopyAndRenameUnderTheirBytes) {
  TempDir dir, copies;
  std::set<std::string> written;
  for (const NAME& n : StrayNames) {
    WriteFile(dir.file(n.bytes), "content of " + n.bytes);
    written.insert(n.bytes);
  }
  // Confirms that the file system itself kept the bytes, so a later mismatch comes from the calls
  // under test.
  ASSERT_EQ(ReadNames(dir.path()), written);

  std::u16string folder = U(dir.path()) + u"/";
  std::u16string target = U(copies.path()) + u"/";
  auto entries = Scan(folder);
  ASSERT_EQ(entries.size(), std::size(StrayNames));
  for (const NAME& n : StrayNames) {
    SCOPED_TRACE(n.bytes);
    ASSERT_EQ(entries.count(n.units), 1u);
    const FILE_DSCR& e = entries[n.units];
    EXPECT_EQ(Bytes(e.path.data), dir.file(n.bytes));
    EXPECT_EQ(ReadStream(e.path.data), "content of " + n.bytes);
    std::u16string copy = target + e.LayName();
    EXPECT_EQ(SYST::CopyFile(e.path.data, copy.c_str()), 1);
    // Reads the copy by its byte name, without SYST, so a wrong encoding cannot cancel itself out
    // between writing and reading.
    EXPECT_EQ(ReadFile(copies.file(n.bytes)), "content of " + n.bytes);
  }
  EXPECT_EQ(ReadNames(copies.path()), written);

  // Renamed with a suffix typed after the name: the stray bytes stay.
  for (const NAME& n : StrayNames) {
    // The typed é must become C3 A9 as ordinary text while the stray units before it turn back
    // into their single bytes, all within one name.
    std::u16string from = folder + n.units, to = from + u" \u00E9";
    EXPECT_EQ(SYST::RenameFile(from.c_str(), to.c_str()), 1) << n.bytes;
    EXPECT_TRUE(Exists(dir.file(n.bytes + " \xC3\xA9"))) << n.bytes;
  }
  // A pattern matches the readable part of such a name.
  EXPECT_EQ(Scan(folder, u"caf*.txt \u00E9").count(u"caf\xDCE9.txt \u00E9"), 1u);
}

TEST(FileNames, FoldersOfStrayBytesAreEnteredCopiedAndDeleted) {
  TempDir dir;
  std::string inner = dir.file("d\xFF");
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  WriteFile(inner + "/f\xFE", "deep");
  std::u16string from = U(dir.path()) + u"/d\xDCFF", to = U(dir.path()) + u"/e\xDCFF";
  auto entries = Scan(from);
  ASSERT_EQ(entries.count(u"f\xDCFE"), 1u);
  EXPECT_EQ(ReadStream(entries[u"f\xDCFE"].path.data), "deep");

  SPWN worker;
  // CopyFolder looks at the worker's state: with Cancelled it reports failure, so a direct call
  // needs Running.
  worker.state = SPWN::Running;
  EXPECT_EQ(SYST::CopyFolder(from.c_str(), to.c_str(), worker), 1);
  EXPECT_EQ(ReadFile(dir.file("e\xFF/f\xFE")), "deep");
  EXPECT_EQ(SYST::DeleteFolder(from.c_str()), 1);
  EXPECT_EQ(ReadNames(dir.path()), std::set<std::string>{"e\xFF"});
}

TEST(FileNames, ProgramsGetNamesAndFoldersAsTheirBytes) {
  TempDir dir;
  std::string folder = dir.file("w\xE9");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::u16string where = U(dir.path()) + u"/w\xDCE9";
  // The shell takes the word after the script as $0 and the next as $1, so "sh" only fills a place
  // and the odd name becomes the output file. The unit DCFF stands before the high surrogate of
  // U+1F600, so the two must not be joined as a pair. The null ends the list.
  const char16_t* args[] = {u"-c", u"pwd > \"$1\"", u"sh", u"out \xDCFF\U0001F600", nullptr};
  int pid = SYST::LaunchProcess(u"sh", args, where.c_str());
  ASSERT_GT(pid, 0);
  int status = 0;
  // The shell must have ended before its output file is read, or the file could still be missing
  // or empty.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ReadFile(folder + "/out \xFF\xF0\x9F\x98\x80"), folder + "\n");
}

TEST(FileNames, FileListsCarryEveryByte) {
  TEXT<char16_t> paths(u"/tmp/bad\xDCFF\n/tmp/x\U0001F600\n/tmp/a b");
  TEXT<char> list;
  EncodeWebPathList(paths, list);
  // Stray and multi-byte characters are escaped byte by byte, and CR LF follows every path, the
  // last one too. Decoding ends each path with a newline, so the result has one more than the
  // input.
  EXPECT_STREQ(list.data, "file:///tmp/bad%FF\r\nfile:///tmp/x%F0%9F%98%80\r\nfile:///tmp/a%20b\r\n");
  TEXT<char16_t> back;
  DecodeWebPathList(list, back);
  EXPECT_EQ(std::u16string(back.data), u"/tmp/bad\xDCFF\n/tmp/x\U0001F600\n/tmp/a b\n");
}

TEST(FileNames, PathsComeBackFromTheSystemUnchanged) {
  TempDir dir;
  std::string odd = dir.file("h\xFFme");
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  std::string link = dir.file("l");
  ASSERT_EQ(symlink(odd.c_str(), link.c_str()), 0);
  TEXT<char16_t> target;
  EXPECT_EQ(SYST::ReadFileLink(U(link).c_str(), target), 1);
  EXPECT_EQ(Bytes(target.data), odd);

  const char* home = getenv("HOME");
  // Copied because the pointer from getenv may stop being valid once setenv changes the variable.
  std::string saved = home ? home : "";
  setenv("HOME", odd.c_str(), 1);
  TEXT<char16_t> user;
  // These checks are expectations, not assertions, so a failure still reaches the lines that put
  // HOME back for the rest of the process.
  EXPECT_EQ(SYST::LayUserFolder(user), 1);
  EXPECT_EQ(Bytes(user.data), odd + "/");
  if (home) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}
