/*
 * Runs folder scans and the SYST file calls on real temporary folders and checks the results,
 * often through plain system calls such as stat and readlink. The scan tests cover patterns, type
 * flags, links and reuse of one FILE_SCAN. The others cover well-known folders, copies, links,
 * streams and facts about the machine. Steps within a test build on each other: files, environment
 * variables and the worker's state set earlier decide what later calls should return.
 */
#include <gtest/gtest.h>
#include <pwd.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <climits>
#include <map>
#include <set>

#include "SysTestSupport.h"
#include "TempDir.h"
#include "core/Spawner.h"
#include "sys/FileScan.h"
#include "sys/Opener.h"
#include "sys/System.h"

// Returns a marker for a folder that does not open, so that differs from a scan that finds
// nothing. It also checks each entry on the way.
static std::set<std::string> Names(const std::string& folder, const char16_t* pattern, unsigned flags) {
  FILE_SCAN scan;
  std::set<std::string> names;
  TEXT<char16_t> path = T(folder);
  if (!scan.Open(path.data, pattern, flags)) return {"<closed>"};
  FILE_DSCR entry;
  while (scan.FindNext(entry)) {
    names.insert(Narrow(TEXT<char16_t>(entry.LayName())));
    // nameIndex is where the name starts in the full path. For "/tmp/t" (6 characters) the added
    // slash is at 6 and the name at 7; for "/tmp/t/" the name is at 7 with nothing added.
    // Comparing with a byte count holds only for folder paths in ASCII.
    EXPECT_EQ(entry.nameIndex, long(folder.size()) + (folder.back() == '/' ? 0 : 1));
    EXPECT_EQ(entry.row, -1);
  }
  return names;
}

TEST(FileScan, PatternsTypesAndHiddenNames) {
  TempDir dir;
  WriteFile(dir.file("a.pem"), "1");
  WriteFile(dir.file("B.PEM"), "2");
  WriteFile(dir.file("c.txt"), "3");
  WriteFile(dir.file(".hidden.pem"), "4");
  mkdir(dir.file("d.pem").c_str(), 0755);
  using S = std::set<std::string>;
  // The match ignores case, and * also covers a leading dot, so hidden names are dropped only when
  // SkipHidden asks for it. The folder d.pem matches the pattern but is not a file.
  EXPECT_EQ(Names(dir.path(), u"*.pem", FILE_SCAN::Files), (S{"a.pem", "B.PEM", ".hidden.pem"}));
  EXPECT_EQ(Names(dir.path(), u"*.pem", FILE_SCAN::Files | FILE_SCAN::SkipHidden), (S{"a.pem", "B.PEM"}));
  EXPECT_EQ(Names(dir.path(), u"*", 0), (S{"a.pem", "B.PEM", "c.txt", ".hidden.pem", "d.pem"}));
  // An empty pattern and a null one both list everything, and a slash already at the end of the
  // folder changes nothing.
  EXPECT_EQ(Names(dir.path() + "/", u"", 0), Names(dir.path(), nullptr, 0));
  // With FoldersPass the pattern applies to files only: d.pem does not match *.txt yet is listed,
  // as a file browser needs to let users go into folders.
  EXPECT_EQ(Names(dir.path(), u"*.txt", FILE_SCAN::FoldersPass), (S{"c.txt", "d.pem"}));
  EXPECT_EQ(Names(dir.path(), u"?.pem", FILE_SCAN::Folders), (S{"d.pem"}));
  EXPECT_EQ(Names(dir.file("missing"), nullptr, 0), (S{"<closed>"}));
}

TEST(FileScan, LinksFoldersAndRewinding) {
  TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  symlink(dir.file("sub").c_str(), dir.file("link").c_str());
  symlink(dir.file("gone").c_str(), dir.file("dangling").c_str());
  WriteFile(dir.file("f"), "hello");
  FILE_SCAN scan;
  TEXT<char16_t> folder = T(dir.path());
  // A link to a folder counts as a folder, so sub and link pass; the file and the dangling link do
  // not.
  ASSERT_EQ(scan.Open(folder.data, nullptr, FILE_SCAN::Folders), 1);
  FILE_DSCR entry;
  std::map<std::string, FILE_DSCR> seen;
  while (scan.FindNext(entry)) seen[Narrow(TEXT<char16_t>(entry.LayName()))] = entry;
  ASSERT_EQ(seen.size(), 2u);
  // type describes the entry itself, here a symbolic link (0xA000), and targetType what it leads
  // to, a directory (0x4000). Code that must not follow links has to look at type.
  EXPECT_EQ(seen["link"].type, 0xA000);
  EXPECT_EQ(seen["link"].targetType, 0x4000);
  EXPECT_EQ(seen["sub"].size, -1);
  EXPECT_EQ(seen["sub"].targetSize, -1);
  EXPECT_EQ(Narrow(seen["sub"].path), dir.path() + "/sub");
  // Opening the same folder again reads it from its start.
  ASSERT_EQ(scan.Open(folder.data, nullptr, 0), 1);
  void* handle = scan.handle;
  int count = 0;
  while (scan.FindNext(entry)) ++count;
  EXPECT_EQ(count, 4);
  ASSERT_EQ(scan.Open(folder.data, u"f", 0), 1);
  // The open directory handle is kept and rewound for the same folder, while the pattern is
  // replaced by the new one.
  EXPECT_EQ(scan.handle, handle);
  ASSERT_EQ(scan.FindNext(entry), 1);
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(entry.targetType, 0x8000);
  EXPECT_GT(scan.LayDescriptor(), 0);
  TEXT<char16_t> missing = T(dir.file("none"));
  // A failed Open also ends the earlier scan: FindNext finds nothing and no descriptor remains
  // from the previous folder.
  EXPECT_EQ(scan.Open(missing.data, nullptr, 0), 0);
  EXPECT_EQ(scan.FindNext(entry), 0);
  EXPECT_EQ(scan.descriptor, 0);
}

TEST(SystemFiles, WellKnownFolders) {
  TempDir dir;
  TEXT<char16_t> folder;
  setenv("TMP", "", 1);
  EXPECT_EQ(SYST::LayTemporaryFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), "/");
  // With TMP unset the value of TEMP is used, and with both unset /tmp. The result ends in a
  // slash, so a file name can be appended directly.
  unsetenv("TMP");
  setenv("TEMP", dir.path().c_str(), 1);
  EXPECT_EQ(SYST::LayTemporaryFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), dir.path() + "/");
  unsetenv("TEMP");
  EXPECT_EQ(SYST::LayTemporaryFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), "/tmp/");

  std::string home = dir.file("home");
  mkdir(home.c_str(), 0755);
  setenv("HOME", home.c_str(), 1);
  // The config folder does not exist yet, so the first desktop lookup finds no user-dirs.dirs and
  // falls back to Desktop under the home folder, even though that folder has not been created.
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(SYST::LayUserFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), home + "/");
  EXPECT_EQ(SYST::LayUserDesktopFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), home + "/Desktop/");
  mkdir(dir.file("config").c_str(), 0755);
  WriteFile(dir.file("config/user-dirs.dirs"),
            "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n");
  // The entry in user-dirs.dirs now replaces the default. $HOME in it is expanded, while the
  // absolute download path is taken as it stands.
  EXPECT_EQ(SYST::LayUserDesktopFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), home + "/Bureau/");
  EXPECT_EQ(SYST::LayUserDownloadFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), "/data/dl/");
  // The home folder was new and empty, so the call itself must have created both files and info.
  EXPECT_EQ(SYST::LayTrashFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), home + "/.local/share/Trash/files/");  // where the trashed items are
  EXPECT_TRUE(Exists(home + "/.local/share/Trash/files"));
  EXPECT_TRUE(Exists(home + "/.local/share/Trash/info"));
  setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  EXPECT_EQ(SYST::LayTrashFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), dir.file("data") + "/Trash/files/");
  EXPECT_TRUE(Exists(dir.file("data") + "/Trash/info"));
  unsetenv("XDG_DATA_HOME");
  // Filled beforehand to show that a lookup returning 0 leaves the caller's text alone.
  folder = T("unchanged");
  EXPECT_EQ(SYST::LayStartMenuFolder(folder), 0);
  EXPECT_EQ(Narrow(folder), "unchanged");
  // Without HOME, the user's entry in the password database.
  unsetenv("HOME");
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  std::string passwordHome = entry->pw_dir;
  // The folder calls return a trailing slash, but the database usually has none: /home/u must
  // become /home/u/, while / stays as it is.
  if (passwordHome.back() != '/') passwordHome += '/';
  folder = T("replaced");
  SYST::LayUserFolder(folder);
  EXPECT_EQ(Narrow(folder), passwordHome);
}

TEST(SystemFiles, CopyFileKeepsDataModeTimesAndAttributes) {
  TempDir dir;
  std::string from = dir.file("from"), to = dir.file("to");
  // The different ending after the long run of equal bytes shows a copy that loses or repeats its
  // tail.
  WriteFile(from, std::string(200000, 'q') + "end", 0751);
  // The first time is the last access, the second the last modification. They differ, so a copy
  // that swaps them fails the check on st_mtime.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  utimensat(AT_FDCWD, from.c_str(), times, 0);
  // Not every file system takes user attributes, so the copied one is checked only if it could be
  // set here.
  bool xattrs = setxattr(from.c_str(), "user.velunor", "v1", 2, 0) == 0;
  EXPECT_EQ(SYST::CopyFile(U(from).c_str(), U(to).c_str()), 1);
  EXPECT_EQ(ReadFile(to), ReadFile(from));
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtime, 1200000000);
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(getxattr(to.c_str(), "user.velunor", value, sizeof value), 2);
    EXPECT_STREQ(value, "v1");
  }
  EXPECT_EQ(SYST::CopyFile(U(dir.file("missing")).c_str(), U(to).c_str()), 0);
  // The copy does not create missing parent folders; it fails.
  EXPECT_EQ(SYST::CopyFile(U(from).c_str(), U(dir.file("no/such/folder")).c_str()), 0);
}

TEST(SystemFiles, CopyFolderCopiesTreesAndReportsFailures) {
  TempDir dir;
  std::string src = dir.file("src");
  mkdir(src.c_str(), 0755);
  mkdir((src + "/inner").c_str(), 0755);
  WriteFile(src + "/inner/f", "data");
  std::string longTarget = "/" + std::string(300, 'L');  // past 255 bytes
  symlink(longTarget.c_str(), (src + "/link").c_str());
  SPWN worker;
  worker.state = SPWN::Running;
  std::string dst = dir.file("dst");
  EXPECT_EQ(SYST::CopyFolder(U(src).c_str(), U(dst).c_str(), worker), 1);
  EXPECT_EQ(ReadFile(dst + "/inner/f"), "data");
  char target[1024];
  // readlink adds no terminator and returns -1 on failure, so the string is built from the count,
  // with a failure turned into an empty text that cannot match.
  ssize_t n = readlink((dst + "/link").c_str(), target, sizeof target);
  EXPECT_EQ(std::string(target, size_t(n > 0 ? n : 0)), longTarget);
  // An existing destination fails at once.
  EXPECT_EQ(SYST::CopyFolder(U(src).c_str(), U(dst).c_str(), worker), 0);
  // A cancelled copy reports failure.
  worker.state = SPWN::Cancelled;
  EXPECT_EQ(SYST::CopyFolder(U(src).c_str(), U(dir.file("cancelled")).c_str(), worker), 0);
  worker.state = SPWN::Running;
  // A source that cannot be read is a failure, not an empty copy.
  EXPECT_EQ(SYST::CopyFolder(U(dir.file("nothing")).c_str(), U(dir.file("copy2")).c_str(), worker), 0);
  // Never into itself.
  EXPECT_EQ(SYST::CopyFolder(U(src).c_str(), U(src + "/inner/again").c_str(), worker), 0);
  EXPECT_FALSE(Exists(src + "/inner/again"));
  worker.state = SPWN::Idle;
  EXPECT_EQ(SYST::DeleteFolder(U(dst).c_str()), 1);
  EXPECT_FALSE(Exists(dst));
  EXPECT_EQ(SYST::DeleteFolder(U(dst).c_str()), 0);
}

TEST(SystemFiles, LinksRenamesAndStreams) {
  TempDir dir;
  std::string link = dir.file("l");
  // The target comes first and is stored as text: it is relative and nothing exists there, yet the
  // link is made.
  EXPECT_EQ(SYST::WriteFileLink(u"target/x", U(link).c_str()), 1);
  TEXT<char16_t> target = T("untouched");
  EXPECT_EQ(SYST::ReadFileLink(U(link).c_str(), target), 1);
  EXPECT_EQ(Narrow(target), "target/x");
  target = T("untouched");
  // A folder is not a link, so the call returns 0 and must not touch the text passed in.
  EXPECT_EQ(SYST::ReadFileLink(U(dir.path()).c_str(), target), 0);
  EXPECT_EQ(Narrow(target), "untouched");
  EXPECT_EQ(SYST::RenameFile(U(link).c_str(), U(dir.file("m")).c_str()), 1);
  EXPECT_TRUE(Exists(dir.file("m")));

  std::u16string file = U(dir.file("s"));
  // Mode 2 creates the file and allows writing. Mode 1, used below, only reads and does not
  // create: a write on it gives -1, and so does opening a missing file.
  int s = SYST::OpenStream(file.c_str(), 2);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SYST::WriteStream(s, "abcdef", 6), 6);
  EXPECT_EQ(SYST::CloseStream(s, 1), 1);
  s = SYST::OpenStream(file.c_str(), 1);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SYST::SeekStream(s, 2, SEEK_SET), 2);
  char buffer[8] = {};
  // Six bytes less the two skipped leave four, so asking for eight gives a short count, not an
  // error. The zeroed buffer supplies the terminator for the comparison.
  EXPECT_EQ(SYST::ReadStream(s, buffer, 8), 4);
  EXPECT_STREQ(buffer, "cdef");
  EXPECT_EQ(SYST::WriteStream(s, "x", 1), -1);
  EXPECT_EQ(SYST::CloseStream(s, 0), 1);
  EXPECT_EQ(SYST::OpenStream(U(dir.file("none")).c_str(), 1), -1);
}

TEST(SystemFiles, MachineFacts) {
  TempDir dir;
  // The literal is split because E is a hex digit and would otherwise join the \x7F escape. The
  // three bytes stop one short of the ELF signature, so the check must cope with a file shorter
  // than that.
  WriteFile(dir.file("short"), "\x7F" "EL");
  EXPECT_EQ(SYST::IsBinaryCommand(U(dir.file("short")).c_str()), 0);
  EXPECT_EQ(SYST::IsBinaryCommand(u"/proc/self/exe"), 1);
  EXPECT_EQ(SYST::IsBinaryCommand(U(dir.file("none")).c_str()), 0);
  TEXT<char16_t> path;
  ASSERT_EQ(SYST::GetExecutableFileName(path), 1);
  EXPECT_EQ(path.data[0], u'/');
  int limit = SYST::GetSharedSegmentLimit();
  EXPECT_GE(limit, 0);
  EXPECT_LE(limit, INT_MAX);
  TEXT<char16_t> model;
  SYST::FindProcessorModel(model);  // empty on machines that do not name it
  LIST<WTKV> volumes;
  int any = SYST::LayFileSystemEntries(volumes);
  // The return value says whether the list holds anything, so a machine that reports no file
  // systems still passes.
  EXPECT_EQ(any, volumes.IsValid());
  // Reading at count - 1 relies on every value having at least one character.
  for (auto it = volumes.Top(); it; ++it) EXPECT_EQ(it->value.data[it->value.count - 1], u'/');
}
