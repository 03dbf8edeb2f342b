// The spool of a transfer: bytes kept in a private file as they come, named
// only when whole (never over a file it must not replace, never leaving a
// partial file under the name), a second name a copy of its own, the
// temporary name gone with the spool, and a write the disk refuses breaking
// it for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileTrees.h"
#include "TempDir.h"
#include "core/SpoolFile.h"

namespace {
void Write(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

TEXT<char> Text(const std::string& s) { return TEXT<char>(s.c_str()); }

bool Fill(SPOOL& spool, const std::string& body) {
  // In pieces, as a transfer's reads come.
  for (size_t at = 0; at < body.size(); at += 7)
    if (!spool.Write(reinterpret_cast<const unsigned char*>(body.data() + at), long(std::min<size_t>(7, body.size() - at))))
      return false;
  return true;
}

class SpoolFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    mkdir(dir.file("spool").c_str(), 0700);
    mkdir(dir.file("out").c_str(), 0700);
  }
  TempDir dir;
};

TEST_F(SpoolFileTest, AWholeSpoolIsNamedAndAnExistingFileKeptUnlessReplaced) {
  const std::string body = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Case {
    bool exists;
    bool exclusive;
    bool published;
    const char* after;  // the target's bytes afterwards
  } cases[] = {
      {false, true, true, nullptr},
      {false, false, true, nullptr},
      {true, true, false, "old"},
      {true, false, true, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::string target = dir.file("out/file" + std::to_string(n++));
    if (c.exists) Write(target, "old");
    SPOOL spool;
    ASSERT_TRUE(spool.Open(Text(dir.file("spool"))));
    ASSERT_TRUE(Fill(spool, body));
    EXPECT_EQ(int64_t(body.size()), spool.Size());
    EXPECT_FALSE(spool.Publish(Text(target), c.exclusive, 0644)) << "not before it is whole";
    EXPECT_EQ(c.exists ? "old" : "", FileContents(target));
    ASSERT_TRUE(spool.Finish());
    EXPECT_EQ(c.published, spool.Publish(Text(target), c.exclusive, 0644));
    EXPECT_EQ(c.after ? c.after : body, FileContents(target));
    EXPECT_EQ(1u, FolderNames(dir.file("spool")).size());
    spool.Drop();
    EXPECT_TRUE(FolderNames(dir.file("spool")).empty()) << "the temporary name goes with the spool";
    EXPECT_EQ(c.after ? c.after : body, FileContents(target)) << "the name stays";
  }
  // Nothing but the targets in their folder: no temporary file left beside them.
  EXPECT_EQ(4u, FolderNames(dir.file("out")).size());
}

TEST_F(SpoolFileTest, ASecondNameIsACopyOfItsOwnWithTheModeAsked) {
  SPOOL spool;
  ASSERT_TRUE(spool.Open(Text(dir.file("spool"))));
  ASSERT_TRUE(Fill(spool, "shared?"));
  ASSERT_TRUE(spool.Finish());
  mode_t mask = umask(022);
  ASSERT_TRUE(spool.Publish(Text(dir.file("out/a")), true, 0666));
  ASSERT_TRUE(spool.Publish(Text(dir.file("out/b")), true, 0600));
  umask(mask);
  Write(dir.file("out/a"), "changed");
  EXPECT_EQ("shared?", FileContents(dir.file("out/b")));
  struct stat a, b;
  ASSERT_EQ(0, stat(dir.file("out/a").c_str(), &a));
  ASSERT_EQ(0, stat(dir.file("out/b").c_str(), &b));
  EXPECT_NE(a.st_ino, b.st_ino);
  EXPECT_EQ(0600u, b.st_mode & 0777u);
  // Across file systems (a memory file system, when there is one) the name
  // is a copy made beside the target.
  if (access("/dev/shm", W_OK) == 0) {
    SPOOL far;
    ASSERT_TRUE(far.Open(Text("/dev/shm")));
    ASSERT_TRUE(Fill(far, "far away"));
    ASSERT_TRUE(far.Finish());
    EXPECT_TRUE(far.Publish(Text(dir.file("out/c")), true, 0644));
    EXPECT_EQ("far away", FileContents(dir.file("out/c")));
  }
}

// The n-th write refused by the disk (a file size limit stands for a full
// disk): the spool is broken for good and names nothing.
TEST_F(SpoolFileTest, AWriteTheDiskRefusesBreaksTheSpool) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  for (rlim_t limit : {rlim_t(1), rlim_t(20), rlim_t(35)}) {
    SCOPED_TRACE(limit);
    SPOOL spool;
    ASSERT_TRUE(spool.Open(Text(dir.file("spool"))));
    rlimit small = before;
    small.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool filled = Fill(spool, "0123456789abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &before));
    EXPECT_FALSE(filled);
    EXPECT_TRUE(spool.IsBroken());
    EXPECT_FALSE(spool.Write(reinterpret_cast<const unsigned char*>("x"), 1)) << "no hole: nothing more is taken";
    EXPECT_FALSE(spool.Finish());
    EXPECT_FALSE(spool.Publish(Text(dir.file("out/broken")), false, 0644));
    EXPECT_NE(0, access(dir.file("out/broken").c_str(), F_OK));
  }
  EXPECT_TRUE(FolderNames(dir.file("out")).empty());
  signal(SIGXFSZ, SIG_DFL);
}
}  // namespace
