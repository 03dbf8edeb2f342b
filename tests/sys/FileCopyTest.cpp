// Copies of files and trees cut at chosen byte counts (stopped, failing to
// read, or the process ending there): no destination file ever holds a part
// of its source under the source's name, and a file being replaced stays as it
// was. Holes stay holes, folders keep their modes, and each failure names the
// step and the path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FileTrees.h"
#include "SysTestSupport.h"
#include "TempDir.h"
#include "core/Spawner.h"
#include "sys/FileCopy.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
  return s;
}

// A tree of small and large files: many blocks, so many cut points.
void MakeTree(const std::string& src) {
  mkdir(src.c_str(), 0755);
  mkdir((src + "/sub").c_str(), 0750);
  mkdir((src + "/sub/deeper").c_str(), 0700);
  WriteFile(src + "/big.bin", Pattern(size_t(2 * CopyBlockBytes + 12345), 1));
  WriteFile(src + "/sub/middle.bin", Pattern(size_t(CopyBlockBytes + 7), 2));
  for (int i = 0; i < 14; ++i) WriteFile(src + "/sub/deeper/small" + std::to_string(i), Pattern(1000 + 333 * i, 3 + i));
  WriteFile(src + "/replaced.txt", Pattern(size_t(CopyBlockBytes + 1), 9));
}

// Cuts the copy when the byte total reaches a point: stops the worker, or
// fails every later read, or ends the process.
class CUTTER : public COPY_PROBE {
public:
  enum Kind { Record, Stop, ReadFails, ProcessEnds };
  Kind kind = Record;
  int64_t at = 0;
  SPWN* worker = nullptr;
  bool cut = false;
  std::vector<int64_t> totals;

  void Copied(int64_t bytes) override {
    if (kind == Record) totals.push_back(bytes);
    if (kind == Record || bytes < at || cut) return;
    cut = true;
    if (kind == ProcessEnds) _exit(0);
    if (kind == Stop) {
      worker->lock.On();
      worker->state = SPWN::Cancelled;
      worker->lock.Off();
    }
  }
  int ReadFault(const char*) override { return kind == ReadFails && cut ? EIO : 0; }
};

struct PROBE_SET {
  explicit PROBE_SET(COPY_PROBE* p) { SetCopyProbe(p); }
  ~PROBE_SET() { SetCopyProbe(nullptr); }
};

// Every file under dst holds what its source holds; the file that was being
// replaced holds the old or the new bytes, nothing in between.
void ExpectNoPrefix(const std::string& src, const std::string& dst, const std::string& old, const char* what,
                    int64_t at) {
  std::map<std::string, std::string> sources = TreeFiles(src), copies = TreeFiles(dst);
  for (const auto& [path, bytes] : copies) {
    ASSERT_TRUE(sources.count(path)) << what << " at " << at << ": stray " << path;
    if (path == "replaced.txt" && bytes == old) continue;
    EXPECT_EQ(bytes.size(), sources[path].size()) << what << " at " << at << ": " << path;
    EXPECT_TRUE(bytes == sources[path]) << what << " at " << at << ": " << path;
  }
}

class FileCopy : public ::testing::Test {
protected:
  TempDir dir;
  std::string src = dir.file("src");
  const std::string old = "the old contents";

  // A small tree for the tests that need no cut points.
  void MakeSmallTree() {
    mkdir(src.c_str(), 0755);
    mkdir((src + "/sub").c_str(), 0750);
    WriteFile(src + "/big.bin", Pattern(3000, 1));
    WriteFile(src + "/replaced.txt", "new");
    WriteFile(src + "/sub/middle.bin", Pattern(2000, 2));
  }
};

TEST_F(FileCopy, CutsAtTwentyPointsLeaveNoPrefixUnderAFinalName) {
  MakeTree(src);
  SPWN worker;
  worker.state = SPWN::Running;
  CUTTER probe;
  PROBE_SET set(&probe);
  ASSERT_EQ(SYST::CopyFolder(U(src).c_str(), U(dir.file("whole")).c_str(), worker), 1);
  ExpectNoPrefix(src, dir.file("whole"), old, "whole", 0);
  EXPECT_EQ(TreeFiles(src), TreeFiles(dir.file("whole")));
  ASSERT_GE(probe.totals.size(), 20u);
  // Twenty cut points spread over the blocks, the first and the last among them.
  std::vector<int64_t> cuts;
  for (int i = 0; i < 20; ++i) cuts.push_back(probe.totals[size_t(i) * (probe.totals.size() - 1) / 19]);
  const int64_t last = probe.totals.back();
  int n = 0;
  for (CUTTER::Kind kind : {CUTTER::Stop, CUTTER::ReadFails, CUTTER::ProcessEnds}) {
    for (int64_t at : cuts) {
      const char* what = kind == CUTTER::Stop ? "stop" : kind == CUTTER::ReadFails ? "read failure" : "process end";
      std::string dst = dir.file("dst" + std::to_string(n++));
      probe = CUTTER();
      probe.kind = kind;
      probe.at = at;
      probe.worker = &worker;
      worker.state = SPWN::Running;
      // Replacing a file: the old one stays whole until the new one is.
      std::string file = dst + ".replaced";
      WriteFile(file, old);
      if (kind == CUTTER::ProcessEnds) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          SYST::CopyFolder(U(src).c_str(), U(dst).c_str(), worker);
          CopyFileNode(U(src + "/replaced.txt").c_str(), U(file).c_str(), worker);
          _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << at;
      } else {
        int copied = SYST::CopyFolder(U(src).c_str(), U(dst).c_str(), worker);
        // Cut after the last block, the copy has nothing left to lose.
        if (at < last) {
          EXPECT_EQ(copied, 0) << what << " at " << at;
        }
        probe.cut = false;
        probe.at = 0;  // cut the next copy at once
        worker.state = SPWN::Running;
        EXPECT_EQ(CopyFileNode(U(src + "/replaced.txt").c_str(), U(file).c_str(), worker), 0) << what;
      }
      ExpectNoPrefix(src, dst, old, what, at);
      EXPECT_EQ(ReadFile(file), old) << what << " at " << at;
      // Nothing else beside the replaced file.
      for (const std::string& name : FolderNames(dir.path()))
        EXPECT_TRUE(name == "src" || name == "whole" || name.rfind("dst", 0) == 0) << what << " at " << at << ": stray " << name;
      std::error_code ignored;
      std::filesystem::remove_all(dst, ignored);
    }
  }
  worker.state = SPWN::Idle;
}

TEST_F(FileCopy, HolesStayHoles) {
  std::string from = dir.file("sparse.img"), to = dir.file("copy.img");
  int fd = open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
  ASSERT_GE(fd, 0);
  const off_t size = 64L << 20;
  std::string chunk = Pattern(size_t(CopyBlockBytes) + 100, 5);
  ASSERT_EQ(pwrite(fd, chunk.data(), chunk.size(), 0), ssize_t(chunk.size()));
  ASSERT_EQ(pwrite(fd, chunk.data(), chunk.size(), 40L << 20), ssize_t(chunk.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  struct stat a, b;
  ASSERT_EQ(stat(from.c_str(), &a), 0);
  if (int64_t(a.st_blocks) * 512 >= size) GTEST_SKIP() << "the temporary folder keeps no holes";
  ASSERT_EQ(SYST::CopyFile(U(from).c_str(), U(to).c_str()), 1);
  ASSERT_EQ(stat(to.c_str(), &b), 0);
  EXPECT_EQ(b.st_size, size);
  EXPECT_LE(b.st_blocks, a.st_blocks + 16) << "source blocks " << a.st_blocks;
  EXPECT_EQ(system(("cmp -s '" + from + "' '" + to + "'").c_str()), 0);
  // A file that is one hole.
  std::string empty = dir.file("hole.img");
  ASSERT_EQ(truncate((WriteFile(empty, ""), empty).c_str(), 8L << 20), 0);
  ASSERT_EQ(SYST::CopyFile(U(empty).c_str(), U(to).c_str()), 1);
  ASSERT_EQ(stat(to.c_str(), &b), 0);
  EXPECT_EQ(b.st_size, 8L << 20);
  EXPECT_LE(b.st_blocks, 16);
  EXPECT_EQ(system(("cmp -s '" + empty + "' '" + to + "'").c_str()), 0);
}

// A file that tells no size (a kernel file) is read to its end.
TEST_F(FileCopy, FilesWithoutASizeAreReadToTheirEnd) {
  struct stat st;
  ASSERT_EQ(stat("/proc/version", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  std::string to = dir.file("version");
  ASSERT_EQ(SYST::CopyFile(u"/proc/version", U(to).c_str()), 1);
  std::string copied = FileContents(to);
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(copied, FileContents("/proc/version"));
}

TEST_F(FileCopy, FoldersKeepTheirModesAndTimes) {
  struct CASE {
    const char* name;
    mode_t mode;
  } cases[] = {{"open", 0755}, {"group", 0750}, {"private", 0700}, {"readonly", 0555}, {"sticky", 01777},
               {"setgid", 02770}, {"through", 0711}};
  std::string tree = dir.file("modes");
  mkdir(tree.c_str(), 0755);
  for (const CASE& c : cases) {
    std::string folder = tree + "/" + c.name;
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/inside", c.name);
    chmod(folder.c_str(), c.mode);
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, folder.c_str(), times, 0);
  }
  SPWN worker;
  worker.state = SPWN::Running;
  std::string copy = dir.file("modes.copy");
  ASSERT_EQ(SYST::CopyFolder(U(tree).c_str(), U(copy).c_str(), worker), 1);
  worker.state = SPWN::Idle;
  for (const CASE& c : cases) {
    struct stat st;
    ASSERT_EQ(stat((copy + "/" + c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(st.st_mtime, 1100000000) << c.name;
    EXPECT_EQ(ReadFile(copy + "/" + c.name + "/inside"), c.name);
  }
  for (const CASE& c : cases) chmod((copy + "/" + c.name).c_str(), 0700);
  for (const CASE& c : cases) chmod((tree + "/" + c.name).c_str(), 0700);
}

// Makes chosen sources unreadable: by the probe, which also works for root,
// and by their permissions where the test is not root.
class UNREADABLE : public COPY_PROBE {
public:
  std::string path;
  int ReadFault(const char* p) override {
    std::string s = p;
    return s == path || s == path + "/" ? EACCES : 0;
  }
};

class ANSWERS : public COPY_CONTEXT {
public:
  int answer = CopySkip;
  std::vector<std::string> asked;
  int Decide(int failedStep, const char16_t* path, int failedErrno) override {
    asked.push_back(std::to_string(failedStep) + " " + Narrow(TEXT<char16_t>(path)) + " " + std::to_string(failedErrno));
    return answer;
  }
};

TEST_F(FileCopy, AnUnreadableFolderIsNamedAndSkippedOnRequest) {
  MakeSmallTree();
  std::string secret = src + "/sub/secret";
  mkdir(secret.c_str(), 0755);
  WriteFile(secret + "/hidden", "h");
  UNREADABLE probe;
  probe.path = secret;
  PROBE_SET set(&probe);
  bool real = geteuid() != 0;
  if (real) chmod(secret.c_str(), 0);
  SPWN worker;
  worker.state = SPWN::Running;
  for (int answer : {CopySkip, CopyStop}) {
    ANSWERS context;
    context.answer = answer;
    std::string dst = dir.file(answer == CopySkip ? "skipped" : "stopped");
    int done = SYST::CopyFolder(U(src).c_str(), U(dst).c_str(), worker, &context);
    ASSERT_EQ(context.asked.size(), 1u);
    EXPECT_EQ(context.asked[0], std::to_string(CopyStepRead) + " " + secret + "/ " + std::to_string(EACCES));
    EXPECT_EQ(context.step, CopyStepRead);
    EXPECT_EQ(Narrow(context.failed), secret + "/");
    EXPECT_FALSE(Exists(dst + "/sub/secret"));
    if (answer == CopySkip) {
      EXPECT_EQ(done, 1);
      std::map<std::string, std::string> a = TreeFiles(src), b = TreeFiles(dst);
      if (real) {
        EXPECT_EQ(a, b);
      }
      a.erase("sub/secret/hidden");
      EXPECT_EQ(a, b);
    } else {
      EXPECT_EQ(done, 0);
    }
  }
  worker.state = SPWN::Idle;
  if (real) chmod(secret.c_str(), 0755);
}

TEST_F(FileCopy, FailuresNameTheStepAndThePath) {
  MakeSmallTree();
  std::string file = dir.file("plain");
  WriteFile(file, "not a folder");
  UNREADABLE probe;
  probe.path = src + "/big.bin";
  PROBE_SET set(&probe);
  struct CASE {
    std::string from, to;
    int step;
    std::string failed;
    int error;
  } cases[] = {
      {src + "/big.bin", dir.file("big.copy"), CopyStepRead, src + "/big.bin", EACCES},
      {src + "/replaced.txt", file + "/inside", CopyStepWrite, file + "/inside", ENOTDIR},
      {src + "/sub", file + "/sub", CopyStepFolder, file + "/sub/", ENOTDIR},
  };
  SPWN worker;
  worker.state = SPWN::Running;
  for (const CASE& c : cases) {
    ANSWERS context;
    context.answer = CopyStop;
    EXPECT_EQ(CopyFileNode(U(c.from).c_str(), U(c.to).c_str(), worker, &context), 0) << c.from;
    EXPECT_EQ(context.step, c.step) << c.from;
    EXPECT_EQ(context.error, c.error) << c.from;
    EXPECT_EQ(Narrow(context.failed), c.failed) << c.from;
    EXPECT_EQ(context.asked.size(), 1u) << c.from;
  }
  EXPECT_FALSE(Exists(dir.file("big.copy")));
  worker.state = SPWN::Idle;
}

}  // namespace
