// The folder model's jobs: the end of a failed job, the exploration of
// folder sizes, the paste job, the entry operations with their metadata
// files, the trash and the deleted-items folder, and the path clipboard.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "FileTrees.h"
#include "FolderJobsKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "sys/FileCopy.h"
#include "sys/Paths.h"
#include "widgets/Globals.h"

namespace {

using namespace fm;

// Runs the folder model's jobs on real files in a temporary folder, with the metadata and data
// folders moved to two more temporary ones. The model reports to rec, so a test reads the notices,
// questions and posted messages there. A test that points d.reports at a recorder local to a loop
// must set it back to rec afterwards, because the local one is gone once its pass ends.
class FolderJobs : public ::testing::Test {
protected:
  TempDir tmp, meta, data;
  std::string root;
  RECORDER rec;
  // Declared last so that it is destroyed first: members go in reverse order, and the model holds
  // a pointer to rec.
  DRCT d;

  // Has to run before any path is built. The root ends in a slash, so tests append names to it
  // directly. HOME and XDG_DATA_HOME point into the data folder, which is why the trash test looks
  // under data/share/Trash.
  void SetUp() override {
    Literals.Configure(2);
    root = tmp.path() + "/";
    Global.metaFolder.Load((U16(meta.path()) + u"/").c_str());
    Global.dataFolder.Load((U16(data.path()) + u"/").c_str());
    // Global outlives a single test, so this is reset together with the folders that have just
    // changed under it.
    Global.temporaryReady = 0;
    setenv("HOME", data.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (data.path() + "/share").c_str(), 1);
    d.reports = &rec;
  }
  // The folder is given relative to the root; an empty string scans the root itself.
  bool Scan(const std::string& folder) { return d.Scan(U16(root + folder).c_str(), nullptr, 0, 0x20001, 0); }
  // Finds the row by its name and reads the size cell as the list would show it. A missing row
  // gives "?", which keeps it apart from the empty text of a folder that has not been explored
  // yet.
  std::string SizeText(const std::string& name) {
    for (int r = 0; r < d.LayRowCount(); ++r) {
      FILE_DSCR* e = d.FindItemAt(r);
      if (e && Narrow(e->LayName()) == name) {
        CELL c;
        d.LayCellValue(r, ColumnSize, c);
        return Narrow(c.text.data);
      }
    }
    return "?";
  }
  // Writes a metadata file for a path with a comment.
  void Tag(const std::string& path, const char16_t* comment) {
    FILE_DSCR e;
    e.path.Load(U16(path).c_str());
    TEXT<char16_t> c(comment);
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(DRCT::WriteMetadata(e, -1, 3, nullptr, &c));
  }
  // The path is absolute and brings its own slash, so /meta and /t/a.txt give /meta/t/a.txt.md.
  std::string MetadataOf(const std::string& path) { return meta.path() + path + ".md"; }
  // Runs the job on the calling thread with a worker whose job number is 7, the number the end
  // message then carries. The job edits the list it is given, so callers that want the new names
  // and remarks pass out, which receives the list after the job.
  int Paste(std::vector<std::string> paths, unsigned op, const std::string& dest, LIST<TEXT<char16_t> >* out = nullptr) {
    LIST<TEXT<char16_t> > list = Paths(paths);
    TEXT<char16_t> where = Text16(dest);
    TEST_WORKER w;
    int r = d.PasteItems(list, op, where, w.w);
    if (out) *out = list;
    return r;
  }
};

// ---- the end of a job -----------------------------------------------------------------

TEST_F(FolderJobs, DismissShowsTheCodesNoticeAndAlwaysPosts) {
  // Four codes have a notice; -40, -23 and the positive 5 end without one. In all rows the code
  // comes back unchanged and exactly one message 321 is posted, so whoever waits for the end is
  // woken even when the user is told nothing.
  struct ROW {
    int code;
    int literal;  // 0: none
  } rows[] = {{-42, 714}, {-90, 713}, {-41, 711}, {-22, 719}, {-40, 0}, {-23, 0}, {5, 0}};
  for (const ROW& r : rows) {
    RECORDER one;
    // A fresh recorder for each row keeps the counts from adding up across rows.
    d.reports = &one;
    EXPECT_EQ(d.DismissService(7, r.code), r.code);
    ASSERT_EQ(one.posts.size(), 1u) << r.code;
    EXPECT_EQ(one.posts[0].code, 321u);
    EXPECT_EQ(one.posts[0].data1, 7);
    EXPECT_EQ(one.posts[0].data2, 0x10000000u);
    if (r.literal) EXPECT_EQ(one.notices, std::vector<int>{r.literal}) << r.code;
    else EXPECT_TRUE(one.notices.empty()) << r.code;
  }
  d.reports = &rec;
}

// ---- exploration -------------------------------------------------------------------

TEST_F(FolderJobs, ExplorationCountsWhatTheModelWouldShow) {
  mkdir((root + "empty").c_str(), 0755);
  mkdir((root + "three").c_str(), 0755);
  for (const char* f : {"three/a", "three/b", "three/c"}) MakeFile(root + f);
  mkdir((root + "three/d").c_str(), 0755);
  ASSERT_EQ(symlink((root + "three").c_str(), (root + "link").c_str()), 0);
  MakeFile(root + "file");
  ASSERT_TRUE(Scan(""));
  // Empty text means not explored yet, while "(0)" below means explored and found empty.
  EXPECT_EQ(SizeText("three"), "");
  TEST_WORKER w;
  EXPECT_TRUE(d.ExploreFolders(w.w));
  EXPECT_EQ(SizeText("empty"), "(0)");
  // The size of a folder is its number of entries: a, b and c plus the subfolder d make 4.
  EXPECT_EQ(SizeText("three"), "(4)");
  EXPECT_EQ(rec.Count(297), 2);  // the link to a folder is not explored
  EXPECT_EQ(rec.posts[0].data1, 0x10000000);
  EXPECT_EQ(rec.posts[0].data2, 0x10000008u);
  // A second exploration finds every folder marked.
  EXPECT_TRUE(d.ExploreFolders(w.w));
  // Still two posts: folders that already have their count are neither counted nor announced
  // again.
  EXPECT_EQ(rec.Count(297), 2);
}

TEST_F(FolderJobs, ExplorationOfAFailedScanPostsNothing) {
  EXPECT_FALSE(d.Scan(U16(root + "missing/").c_str(), nullptr, 0, 0, 0));
  TEST_WORKER w;
  // Unlike a refused paste, which still posts its end message, an exploration without a scanned
  // folder returns false and stays silent.
  EXPECT_FALSE(d.ExploreFolders(w.w));
  EXPECT_TRUE(rec.posts.empty());
}

TEST_F(FolderJobs, CancelledExplorationLeavesLaterFoldersForTheNextOne) {
  for (const char* f : {"f1", "f2", "f3"}) mkdir((root + f).c_str(), 0755);
  MakeFile(root + "f2/x");
  ASSERT_TRUE(Scan(""));
  TEST_WORKER w;
  // The recorder calls this inside the job, right after the first folder is announced and its own
  // mutex is released. The worker is therefore already cancelled when the job comes to f2: f1
  // shows "(0)", f2 and f3 stay empty, and the call still returns true.
  rec.onPost = [&](unsigned) { w.Stop(); };
  EXPECT_TRUE(d.ExploreFolders(w.w));
  EXPECT_EQ(SizeText("f1"), "(0)");
  EXPECT_EQ(SizeText("f2"), "");
  EXPECT_EQ(SizeText("f3"), "");
  rec.onPost = nullptr;
  // The first worker stays cancelled, so continuing needs a new one. The folders without a count
  // are then picked up: f2 with its one file, f3 with none.
  TEST_WORKER again;
  EXPECT_TRUE(d.ExploreFolders(again.w));
  EXPECT_EQ(SizeText("f2"), "(1)");
  EXPECT_EQ(SizeText("f3"), "(0)");
}

TEST_F(FolderJobs, ExplorationRunsAsService4) {
  RegisterFolderServices();
  mkdir((root + "sub").c_str(), 0755);
  MakeFile(root + "sub/one");
  ASSERT_TRUE(Scan(""));
  WAKE explored;
  // Called on the service's thread. It captures a local, so it must be removed before the test
  // ends, and only after the job has been joined.
  rec.onPost = [&](unsigned code) {
    if (code == 297) explored.Signal();
  };
  int status = 0;
  unsigned id = SubmitService(ServiceExploreFolders, nullptr, VRNT(&d, Tag4("DRCT"), VRNT::Record), VRNT(), 0, 0,
                              0, &status);
  ASSERT_NE(id, 0u);
  explored.WhenEver();
  // The signal came from within the job, which may still be running. Joining it first makes it
  // sound to clear the callback and read the cell.
  ASSERT_EQ(JoinService(ServiceExploreFolders, id, -1), 1);
  rec.onPost = nullptr;
  EXPECT_EQ(SizeText("sub"), "(1)");
}

// ---- paste -------------------------------------------------------------------------

TEST_F(FolderJobs, PasteRefusalsPostTheEndMessage) {
  // One row for each refusal: no paths, no destination, and a destination that does not exist. The
  // codes and literals pair up as in the dismiss test, -90 with 713, -42 with 714 and -22 with
  // 719, and each refusal still posts one end message for job 7.
  struct ROW {
    std::vector<std::string> paths;
    std::string dest;
    int result;
    int literal;
  } rows[] = {
      {{}, root, -90, 713},
      {{root + "a"}, "", -42, 714},
      {{root + "a"}, root + "missing/", -22, 719},
  };
  MakeFile(root + "a");
  for (const ROW& r : rows) {
    RECORDER one;
    d.reports = &one;
    EXPECT_EQ(Paste(r.paths, OperationCopy, r.dest), r.result);
    EXPECT_EQ(one.notices, std::vector<int>{r.literal});
    ASSERT_EQ(one.Count(321), 1);
    EXPECT_EQ(one.posts.back().data1, 7);
  }
  d.reports = &rec;
  // Permission bits do not stop root, so a read-only destination can be tried only as another
  // user.
  if (geteuid() != 0) {
    mkdir((root + "ro").c_str(), 0555);
    EXPECT_EQ(Paste({root + "a"}, OperationCopy, root + "ro"), -22);
  }
}

TEST_F(FolderJobs, PasteIntoTheOwnFolder) {
  WriteFile(root + "report.txt", "R");
  LIST<TEXT<char16_t> > out;
  EXPECT_EQ(Paste({root + "report.txt"}, OperationCopy, root, &out), 1);
  // A copy beside its source gets a numbered name, with the number placed before the extension,
  // and no overwrite question is asked.
  EXPECT_EQ(ReadFile(root + "report[#2].txt"), "R");
  ASSERT_TRUE(out.first);
  // The job has replaced the full source path in the list by the new name alone and remarked the
  // item as pasted.
  EXPECT_EQ(Narrow(out.first->item.data), "report[#2].txt");
  EXPECT_EQ(out.first->remarks, unsigned(ClipPasted));
  // A cut into its own folder leaves everything as it is.
  EXPECT_EQ(Paste({root + "report.txt"}, OperationMove, root, &out), 1);
  EXPECT_TRUE(Exists(root + "report.txt"));
  // As [#2] exists by now, a copy made by mistake would have been named [#3]. The remark of 0
  // below shows that the item does not count as pasted either.
  EXPECT_FALSE(Exists(root + "report[#3].txt"));
  EXPECT_EQ(out.first->remarks, 0u);
  EXPECT_EQ(rec.Count(321), 2);
  EXPECT_TRUE(rec.questions.empty());
}

TEST_F(FolderJobs, AFolderIsNotPastedIntoItself) {
  mkdir((root + "top").c_str(), 0755);
  mkdir((root + "top/sub").c_str(), 0755);
  MakeFile(root + "top/f");
  for (unsigned op : {OperationCopy, OperationMove}) {
    RECORDER one;
    d.reports = &one;
    // The source has a trailing slash and the destination has none, so the test for "inside
    // itself" must hold across both spellings. The result is still 1: the item is skipped with
    // notice 720 and the job itself ends normally.
    EXPECT_EQ(Paste({root + "top/"}, op, root + "top/sub"), 1);
    EXPECT_EQ(one.notices, std::vector<int>{720});
    EXPECT_FALSE(Exists(root + "top/sub/top"));
    EXPECT_TRUE(Exists(root + "top/f"));
  }
  d.reports = &rec;
}

TEST_F(FolderJobs, OverwriteAnswers) {
  mkdir((root + "src").c_str(), 0755);
  mkdir((root + "dst").c_str(), 0755);
  for (const char* n : {"a", "b", "c"}) {
    WriteFile(root + "src/" + n, "new");
    WriteFile(root + "dst/" + n, "old");
  }
  std::vector<std::string> all = {root + "src/a", root + "src/b", root + "src/c"};
  // No to the first, Yes to the second, then Yes to All covers the rest.
  rec.answers = {AnswerNo, AnswerYes, AnswerYesToAll};
  WriteFile(root + "src/d", "new");
  WriteFile(root + "dst/d", "old");
  all.push_back(root + "src/d");
  EXPECT_EQ(Paste(all, OperationCopy, root + "dst"), 1);
  EXPECT_EQ(rec.questions, (std::vector<int>{715, 715, 715}));
  EXPECT_EQ(ReadFile(root + "dst/a"), "old");
  EXPECT_EQ(ReadFile(root + "dst/b"), "new");
  EXPECT_EQ(ReadFile(root + "dst/c"), "new");
  EXPECT_EQ(ReadFile(root + "dst/d"), "new");  // not asked
}

TEST_F(FolderJobs, MoveAndLinkCarryTheMetadataFile) {
  mkdir((root + "dst").c_str(), 0755);
  WriteFile(root + "m.txt", "M");
  Tag(root + "m.txt", u"moved");
  WriteFile(root + "l.txt", "L");
  Tag(root + "l.txt", u"linked");
  EXPECT_EQ(Paste({root + "m.txt"}, OperationMove, root + "dst"), 1);
  EXPECT_FALSE(Exists(root + "m.txt"));
  EXPECT_EQ(ReadFile(root + "dst/m.txt"), "M");
  // A move takes the metadata file along, so none is left at the old path. A link, further down,
  // leaves the source's metadata in place and gives the link one of its own.
  EXPECT_FALSE(Exists(MetadataOf(root + "m.txt")));
  FILE_DSCR e;
  e.path = Text16(root + "dst/m.txt");
  ASSERT_TRUE(DRCT::ReadMetadata(e));
  EXPECT_EQ(Narrow(Comment(e).data), "moved");

  EXPECT_EQ(Paste({root + "l.txt"}, OperationLink, root + "dst"), 1);
  // readlink writes no terminating zero. The zeroed buffer and the size reduced by one make sure
  // there is one.
  char target[4096] = {};
  ASSERT_GT(readlink((root + "dst/l.txt").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), root + "l.txt");
  EXPECT_TRUE(Exists(MetadataOf(root + "l.txt")));
  EXPECT_TRUE(Exists(MetadataOf(root + "dst/l.txt")));
}

// A folder on another device than the test folder: a tmpfs where there is one.
std::string OtherDevice(const std::string& here) {
  struct stat a;
  if (stat(here.c_str(), &a) != 0) return "";
  for (const char* c : {"/dev/shm", "/run/shm", "/tmp", "/var/tmp"}) {
    struct stat b;
    // Only a different device number will do: on the same device the cut could be a plain rename,
    // and the copy followed by removal would not be exercised.
    if (stat(c, &b) == 0 && b.st_dev != a.st_dev && access(c, W_OK) == 0) {
      std::string pattern = std::string(c) + "/vlnxdevXXXXXX";
      // mkdtemp writes the final name into the string's own buffer, so the pattern is itself the
      // path of the new folder.
      if (mkdtemp(pattern.data())) return pattern;
    }
  }
  return "";
}

TEST_F(FolderJobs, ACutAcrossFileSystemsMovesTheFileAndItsMetadata) {
  std::string other = OtherDevice(tmp.path());
  if (other.empty()) GTEST_SKIP() << "no second file system";
  WriteFile(root + "far.txt", "far");
  // Set explicitly because the mode of a newly written file depends on the umask; the check below
  // needs a known value to find again on the copy.
  chmod((root + "far.txt").c_str(), 0640);
  Tag(root + "far.txt", u"travels");
  mkdir((root + "tree").c_str(), 0755);
  WriteFile(root + "tree/in", "inside");
  EXPECT_EQ(Paste({root + "far.txt", root + "tree"}, OperationMove, other), 1);
  EXPECT_TRUE(rec.questions.empty());
  EXPECT_FALSE(Exists(root + "far.txt"));
  EXPECT_FALSE(Exists(root + "tree"));
  EXPECT_EQ(ReadFile(other + "/far.txt"), "far");
  EXPECT_EQ(ReadFile(other + "/tree/in"), "inside");
  struct stat st;
  ASSERT_EQ(stat((other + "/far.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(Exists(MetadataOf(other + "/far.txt")));
  EXPECT_FALSE(Exists(MetadataOf(root + "far.txt")));
  // This folder lies outside the fixture's temporary folders, so the test removes it itself.
  std::system(("rm -rf '" + other + "'").c_str());
}

TEST_F(FolderJobs, AStoppedPasteSaysSoAndStillPosts) {
  mkdir((root + "dst").c_str(), 0755);
  MakeFile(root + "a");
  LIST<TEXT<char16_t> > list = Paths({root + "a"});
  TEXT<char16_t> where = Text16(root + "dst");
  TEST_WORKER w;
  // Stopped before the job starts, so the job must notice it before its first copy. The Paste
  // helper is no use here, as it makes its own running worker.
  w.Stop();
  EXPECT_EQ(d.PasteItems(list, OperationCopy, where, w.w), JobStopped);
  EXPECT_FALSE(Exists(root + "dst/a"));
  EXPECT_EQ(rec.Count(321), 1);
}

TEST_F(FolderJobs, PasteRunsAsService10) {
  RegisterFolderServices();
  mkdir((root + "dst").c_str(), 0755);
  WriteFile(root + "x", "X");
  LIST<TEXT<char16_t> > list = Paths({root + "x"});
  int status = 0;
  TEXT<char16_t> where = Text16(root + "dst");
  // The list is handed over by address and the status is filled in later, so both must stay alive
  // until the join below.
  unsigned id = SubmitService(ServicePasteItems, where.data, VRNT(&d, Tag4("DRCT"), VRNT::Record),
                              VRNT(&list, Tag4("LIST"), VRNT::Record), int(OperationCopy), 0, 0, &status);
  ASSERT_NE(id, 0u);
  rec.ended.WhenEver();
  ASSERT_EQ(JoinService(ServicePasteItems, id, -1), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(root + "dst/x"), "X");
  // Run through the pool, the end message carries the submitted id instead of the test worker's 7.
  EXPECT_EQ(rec.posts.back().data1, long(id));
}

// ---- the paste's copies cut short -------------------------------------------------------

// Stops the running paste through the service pool once the bytes copied
// reach a point, or makes a source unreadable; records the byte totals.
class PASTE_CUTTER : public COPY_PROBE {
public:
  // Running total at which the paste is cancelled; -1 turns the cut off.
  int64_t at = -1;
  // The paste's job, or 0 (every paste) until the submission has returned:
  // the job may reach its point before its id is known.
  std::atomic<unsigned> job{0};
  std::string unreadable;
  std::vector<int64_t> totals;
  // Called by the copying code with the bytes copied so far. Reaching the point cancels the paste
  // once, then the point is cleared so that later blocks do not cancel again. The totals are kept
  // in every run, with or without a cut.
  void Copied(int64_t bytes) override {
    totals.push_back(bytes);
    if (at >= 0 && bytes >= at) {
      CancelService(ServicePasteItems, job);
      at = -1;
    }
  }
  // Returns the error a read of this path is to fail with, or 0 to let it go on. The folder is
  // matched with and without a trailing slash. This also makes it unreadable for root, whom
  // permission bits would not stop.
  int ReadFault(const char* path) override {
    std::string p = path;
    return !unreadable.empty() && (p == unreadable || p == unreadable + "/") ? EACCES : 0;
  }
};

class PasteCopies : public FolderJobs {
protected:
  PASTE_CUTTER probe;
  void SetUp() override {
    FolderJobs::SetUp();
    RegisterFolderServices();
    SetCopyProbe(&probe);
  }
  // The copying code holds a plain pointer to the probe, so it is taken out before the fixture,
  // and the probe with it, is destroyed.
  void TearDown() override { SetCopyProbe(nullptr); }
  // Runs a copy paste through service 10 and waits until it has returned.
  int Run(LIST<TEXT<char16_t> >& list, const std::string& dest) {
    int status = 0;
    TEXT<char16_t> where = Text16(dest);
    // A signal left over from an earlier run would end the wait below before this job is done.
    rec.ended.Clear();
    // If it still held the previous run's id, a cut reached before the submission returns would be
    // aimed at a job that has already ended.
    probe.job = 0;
    unsigned id = SubmitService(ServicePasteItems, where.data, VRNT(&d, Tag4("DRCT"), VRNT::Record),
                                VRNT(&list, Tag4("LIST"), VRNT::Record), int(OperationCopy), 0, 0, &status);
    probe.job = id;
    EXPECT_NE(id, 0u);
    rec.ended.WhenEver();
    EXPECT_EQ(JoinService(ServicePasteItems, id, -1), 1);
    return status;
  }
};

TEST_F(PasteCopies, AStoppedPasteLeavesNoPrefixAtTwentyPoints) {
  std::string src = root + "tree";
  mkdir(src.c_str(), 0755);
  mkdir((src + "/inner").c_str(), 0700);
  // The 99 extra bytes leave a short last block, and the three whole ones before it give cuts that
  // fall in the middle of a file.
  WriteFile(src + "/large", std::string(size_t(3 * CopyBlockBytes + 99), 'L'));
  // Each file has its own length and letter, so swapped or mixed contents would be noticed.
  for (int i = 0; i < 18; ++i) WriteFile(src + "/inner/f" + std::to_string(i), std::string(size_t(500 + i), char('a' + i)));
  WriteFile(root + "single", std::string(size_t(2 * CopyBlockBytes), 'S'));
  std::map<std::string, std::string> sources = TreeFiles(src);
  // A whole paste, recording where its blocks end.
  mkdir((root + "whole").c_str(), 0755);
  LIST<TEXT<char16_t> > list = Paths({src, root + "single"});
  ASSERT_EQ(Run(list, root + "whole"), 1);
  EXPECT_EQ(TreeFiles(root + "whole/tree"), sources);
  // Copied, because the probe goes on adding to its own list during the cut runs.
  std::vector<int64_t> totals = probe.totals;
  ASSERT_GE(totals.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    // Spreads twenty points from the first total to the last but one. With 24 totals, i = 0 takes
    // index 0, i = 10 takes 10 * 22 / 19 = 11 and i = 19 takes 22. The final total is left out,
    // since by then every byte has been copied and there is nothing to cut short.
    int64_t at = totals[size_t(i) * (totals.size() - 2) / 19];
    std::string dst = root + "cut" + std::to_string(i);
    mkdir(dst.c_str(), 0755);
    WriteFile(dst + "/single", "old");
    probe.at = at;
    // The recorder picks its answer by the number of questions asked so far. Without this, the
    // single answer would serve the first pass only and later ones would get the default No.
    rec.questions.clear();
    rec.answers.assign(1, AnswerYes);  // replace "single"
    LIST<TEXT<char16_t> > paths = Paths({src, root + "single"});
    EXPECT_EQ(Run(paths, dst), JobStopped) << at;
    for (const auto& [path, bytes] : TreeFiles(dst + "/tree")) {
      ASSERT_TRUE(sources.count(path)) << at << ": stray " << path;
      // A file may be absent after a cut, but one that is there must be complete. Comparing inside
      // EXPECT_TRUE keeps several blocks of content out of the failure message.
      EXPECT_TRUE(bytes == sources[path]) << at << ": " << path << " holds " << bytes.size() << " bytes";
    }
    std::string single = ReadFile(dst + "/single");
    EXPECT_TRUE(single == "old" || single == ReadFile(root + "single")) << at;
    // Outside the tree there may be just one file, "single"; a partial or temporary file left
    // beside it would raise the count.
    EXPECT_EQ(TreeFiles(dst).size(), TreeFiles(dst + "/tree").size() + 1) << at;
  }
}

TEST_F(PasteCopies, AnUnreadableFolderIsNamedAndSkippedOnRequest) {
  std::string src = root + "tree";
  mkdir(src.c_str(), 0755);
  mkdir((src + "/locked").c_str(), 0755);
  mkdir((src + "/open").c_str(), 0751);
  WriteFile(src + "/locked/x", "x");
  WriteFile(src + "/open/y", "y");
  WriteFile(src + "/z", "z");
  WriteFile(root + "after", "after");
  probe.unreadable = src + "/locked";
  bool real = geteuid() != 0;
  // For an ordinary user the folder is really locked as well; for root the probe alone supplies
  // the failure.
  if (real) chmod((src + "/locked").c_str(), 0);
  for (int answer : {AnswerYes, AnswerNo}) {
    std::string dst = root + (answer == AnswerYes ? "skip" : "end");
    mkdir(dst.c_str(), 0755);
    rec.questions.clear();
    rec.questionArguments.clear();
    rec.answers.assign(1, answer);
    LIST<TEXT<char16_t> > list = Paths({src, root + "after"});
    // Both answers give 1: ending the paste at the question is the user's choice and not a failed
    // job.
    EXPECT_EQ(Run(list, dst), 1);
    ASSERT_EQ(rec.questions, std::vector<int>{LiteralNotRead});
    // The source folder is named, with the system's reason.
    EXPECT_EQ(rec.questionArguments[0].rfind(src + "/locked/ \n\n\r", 0), 0u) << rec.questionArguments[0];
    // The first letter is left out so that its case does not matter.
    EXPECT_NE(rec.questionArguments[0].find("ermission"), std::string::npos) << rec.questionArguments[0];
    EXPECT_FALSE(Exists(dst + "/tree/locked"));
    if (answer == AnswerYes) {
      EXPECT_EQ(ReadFile(dst + "/tree/open/y"), "y");
      EXPECT_EQ(ReadFile(dst + "/tree/z"), "z");
      EXPECT_EQ(ReadFile(dst + "/after"), "after");
      struct stat st;
      ASSERT_EQ(stat((dst + "/tree/open").c_str(), &st), 0);
      // The mode of a folder copied beside the skipped one must still arrive, here 0751, whatever
      // the umask is.
      EXPECT_EQ(st.st_mode & 07777, 0751u);
    } else {
      EXPECT_FALSE(Exists(dst + "/after"));  // the paste ended there
    }
  }
  // Without its permission bits the folder could not be listed or emptied afterwards.
  if (real) chmod((src + "/locked").c_str(), 0755);
}

TEST_F(PasteCopies, AFailedWriteNamesTheDestinationAndItsReason) {
  WriteFile(root + "a", "A");
  mkdir((root + "dst").c_str(), 0755);
  // A folder where the file should go: the rename into place fails.
  mkdir((root + "dst/a").c_str(), 0755);
  WriteFile(root + "dst/a/keep", "K");
  // Yes agrees to the overwrite, then No answers the question about the failed write and ends the
  // paste.
  rec.answers = {AnswerYes, AnswerNo};
  LIST<TEXT<char16_t> > list = Paths({root + "a"});
  EXPECT_EQ(Run(list, root + "dst"), 1);
  ASSERT_EQ(rec.questions, (std::vector<int>{LiteralExistsOverwrite, LiteralNotWritten}));
  EXPECT_EQ(rec.questionArguments[1].rfind(root + "dst/a \n\n\r", 0), 0u) << rec.questionArguments[1];
  // Agreeing to replace "a" does not empty the folder of that name: the rename fails and its
  // content stays.
  EXPECT_EQ(ReadFile(root + "dst/a/keep"), "K");
}

// ---- rename ----------------------------------------------------------------------

FILE_DSCR* Entry(DRCT& d, const std::string& name) {
  for (int r = 0; r < d.LayRowCount(); ++r)
    if (FILE_DSCR* e = d.FindItemAt(r))
      if (Narrow(e->LayName()) == name) return e;
  return nullptr;
}

TEST_F(FolderJobs, RenameCases) {
  WriteFile(root + "a.txt", "A");
  WriteFile(root + "b.txt", "B");
  Tag(root + "a.txt", u"from a");
  Tag(root + "b.txt", u"from b");
  ASSERT_TRUE(Scan(""));
  FILE_DSCR* a = Entry(d, "a.txt");
  ASSERT_TRUE(a);
  TEXT<char16_t> same = Text16("a.txt"), onto = Text16("b.txt"), fresh = Text16("c.txt");
  // A rename to the name it already has does nothing and asks nothing. In this test 0 stands for
  // nothing to do, 1 for renamed, and -1 for not renamed after a question.
  EXPECT_EQ(d.RenameItem(a, same), 0);
  // Onto an existing file: asked first, No keeps both.
  rec.answers = {AnswerNo, AnswerYes};
  EXPECT_EQ(d.RenameItem(a, onto), -1);
  EXPECT_EQ(ReadFile(root + "b.txt"), "B");
  // Yes replaces it, and the metadata of the renamed entry replaces the other's.
  EXPECT_EQ(d.RenameItem(a, onto), 1);
  EXPECT_EQ(rec.questions, (std::vector<int>{715, 715}));
  EXPECT_EQ(ReadFile(root + "b.txt"), "A");
  // The entry is updated in place, so the same pointer serves the calls that follow.
  EXPECT_EQ(Narrow(a->path.data), root + "b.txt");
  EXPECT_EQ(Narrow(a->LayName()), "b.txt");
  FILE_DSCR check;
  check.path = Text16(root + "b.txt");
  ASSERT_TRUE(DRCT::ReadMetadata(check));
  EXPECT_EQ(Narrow(Comment(check).data), "from a");
  EXPECT_FALSE(Exists(MetadataOf(root + "a.txt")));
  // A name that is not one segment fails and offers another try.
  TEXT<char16_t> nested = Text16("x/y");
  // Both lists are emptied so that the next question takes the default, now Yes; with old
  // questions left, the comparison below would also see those.
  rec.answers.clear();
  rec.questions.clear();
  rec.otherwise = AnswerYes;
  EXPECT_EQ(d.RenameItem(a, nested), -1);
  EXPECT_EQ(rec.questions, std::vector<int>{724});
  // The entry of a pending cut keeps its name.
  AddMarks(*a, MarkTransition);
  EXPECT_EQ(d.RenameItem(a, fresh), 0);
  EXPECT_TRUE(Exists(root + "b.txt"));
}

// ---- discarding and restoring -------------------------------------------------------

TEST_F(FolderJobs, DeleteStoresUnderTheDataFolderAndRestores) {
  mkdir((root + "someone").c_str(), 0755);
  WriteFile(root + "someone/a:b.txt", "ab");
  WriteFile(root + "someone/c.txt", "c");
  Tag(root + "someone/a:b.txt", u"kept");
  LIST<TEXT<char16_t> > paths = Paths({root + "someone/a:b.txt", root + "someone/c.txt"});
  ASSERT_TRUE(d.DiscardItems(DiscardToDeleted, paths));
  // The stored path is the data folder's tmp followed by the full original path, with the colon
  // turned into an underscore: a:b.txt is kept as a_b.txt.
  std::string stored = data.path() + "/tmp" + root + "someone/a_b.txt";
  EXPECT_EQ(ReadFile(stored), "ab");
  EXPECT_FALSE(Exists(root + "someone/a:b.txt"));
  TEXT<char16_t> made;
  // The stored place can be worked out from the original path alone, which is what a restore is
  // given.
  ASSERT_TRUE(DRCT::MakeStoredPath(Text16(root + "someone/a:b.txt"), made));
  EXPECT_EQ(Narrow(made.data), stored);
  // The former place of c.txt is taken again: that one stays stored.
  WriteFile(root + "someone/c.txt", "new c");
  EXPECT_EQ(d.RestoreItems(paths), 1);
  EXPECT_EQ(ReadFile(root + "someone/a:b.txt"), "ab");
  // A restore does not overwrite: the newer c.txt is kept, and no notice is shown for it.
  EXPECT_EQ(ReadFile(root + "someone/c.txt"), "new c");
  FILE_DSCR e;
  e.path = Text16(root + "someone/a:b.txt");
  ASSERT_TRUE(DRCT::ReadMetadata(e));
  EXPECT_EQ(Narrow(Comment(e).data), "kept");
  EXPECT_TRUE(rec.notices.empty());
}

TEST_F(FolderJobs, TwoRemovesOfOneNameKeepBothInTheTrash) {
  mkdir((root + "one").c_str(), 0755);
  mkdir((root + "two").c_str(), 0755);
  WriteFile(root + "one/same.txt", "first");
  WriteFile(root + "two/same.txt", "second");
  WriteFile(root + "one/odd name%.txt", "odd");
  LIST<TEXT<char16_t> > first = Paths({root + "one/same.txt", root + "one/odd name%.txt"});
  LIST<TEXT<char16_t> > second = Paths({root + "two/same.txt"});
  ASSERT_TRUE(d.DiscardItems(DiscardToTrash, first));
  ASSERT_TRUE(d.DiscardItems(DiscardToTrash, second));
  std::string trash = data.path() + "/share/Trash/";
  EXPECT_EQ(ReadFile(trash + "files/same.txt"), "first");
  // The second file of one name gets a number before its extension, and its info file follows the
  // new name. The Path inside still holds the original location.
  EXPECT_EQ(ReadFile(trash + "files/same.2.txt"), "second");
  std::string info = ReadFile(trash + "info/same.2.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root + "two/same.txt\nDeletionDate=", 0), 0u) << info;
  // After the start of the date key come its 13 characters, 19 for the time and one newline, so
  // nothing may follow the date.
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1);  // YYYY-MM-DDThh:mm:ss
  // In the info file the path is percent-encoded, a space as %20 and a percent sign as %25, with
  // slashes kept. The names of the stored file and of the info file stay as they were.
  EXPECT_NE(ReadFile(trash + "info/odd name%.txt.trashinfo").find("one/odd%20name%25.txt\n"), std::string::npos);
  EXPECT_FALSE(Exists(root + "one/same.txt"));
  EXPECT_FALSE(Exists(root + "two/same.txt"));
}

TEST_F(FolderJobs, UnknownDiscardKindTouchesNothing) {
  MakeFile(root + "keep");
  LIST<TEXT<char16_t> > paths = Paths({root + "keep"});
  EXPECT_FALSE(d.DiscardItems(1062, paths));
  EXPECT_TRUE(Exists(root + "keep"));
  EXPECT_TRUE(rec.notices.empty());
}

TEST_F(FolderJobs, APendingCutIsNotDiscardedAndAFailureIsReported) {
  MakeFile(root + "cut");
  MakeFile(root + "other");
  ASSERT_TRUE(Scan(""));
  // Must come before the paths are added, as setting a new operation empties the clipboard.
  d.SetOperation(OperationMove);
  LIST<TEXT<char16_t> > held = Paths({root + "cut"});
  d.AddToClipboard(held);
  LIST<TEXT<char16_t> > paths = Paths({root + "cut", root + "missing", root + "other"});
  // The result is true although only "other" was removed. The pending cut is passed over without a
  // notice, the missing path gives notice 706 with its name, and the job goes on to the rest.
  EXPECT_TRUE(d.DiscardItems(DiscardToDeleted, paths));
  EXPECT_TRUE(Exists(root + "cut"));
  EXPECT_FALSE(Exists(root + "other"));
  EXPECT_EQ(rec.notices, std::vector<int>{706});
  EXPECT_EQ(rec.noticeArguments, std::vector<std::string>{root + "missing"});
}

// ---- the path clipboard ----------------------------------------------------------

TEST_F(FolderJobs, ClipboardKeepsEachPathOnceAndMarksOnlyShownEntries) {
  mkdir((root + "sub").c_str(), 0755);
  MakeFile(root + "a");
  MakeFile(root + "sub/b");
  ASSERT_TRUE(Scan(""));
  d.SetOperation(OperationMove);
  LIST<TEXT<char16_t> > paths = Paths({root + "a", root + "sub/b", root + "a"});
  EXPECT_TRUE(d.AddToClipboard(paths));
  EXPECT_EQ(d.clipboard.count, 2);
  EXPECT_TRUE(LayMarks(*Entry(d, "a")) & MarkTransition);
  // The path sub/b is on the clipboard but its folder is not, so the shown row "sub" gets no mark
  // on its behalf.
  EXPECT_FALSE(LayMarks(*Entry(d, "sub")) & MarkTransition);
  EXPECT_TRUE(d.in_transition);
  TEXT<char16_t> text;
  EXPECT_TRUE(d.ImplodeClipboard(text));
  // One path per line in the order they were added, the repeated one left out, with a newline
  // after the last as well.
  EXPECT_EQ(Narrow(text.data), root + "a\n" + root + "sub/b\n");
  TEXT<char16_t> a = Text16(root + "a");
  EXPECT_TRUE(d.IsTransient(a));
  // A new operation empties it and clears the marks.
  d.SetOperation(OperationCopy);
  EXPECT_EQ(d.clipboard.count, 0);
  EXPECT_FALSE(LayMarks(*Entry(d, "a")) & MarkTransition);
  EXPECT_FALSE(d.IsTransient(a));
}

TEST_F(FolderJobs, PurgeDropsWhatNoLongerExists) {
  MakeFile(root + "a");
  MakeFile(root + "b");
  d.SetOperation(OperationCopy);
  LIST<TEXT<char16_t> > paths = Paths({root + "a", root + "b"});
  d.AddToClipboard(paths);
  // Returns whether anything was dropped. The operation survives as long as one path is left and
  // falls back to none with the last.
  EXPECT_FALSE(d.PurgeClipboard());
  EXPECT_EQ(d.operation, unsigned(OperationCopy));
  unlink((root + "a").c_str());
  EXPECT_TRUE(d.PurgeClipboard());
  EXPECT_EQ(d.clipboard.count, 1);
  EXPECT_EQ(d.operation, unsigned(OperationCopy));
  unlink((root + "b").c_str());
  EXPECT_TRUE(d.PurgeClipboard());
  EXPECT_EQ(d.clipboard.count, 0);
  EXPECT_EQ(d.operation, unsigned(OperationNone));
}

// ---- replacing text in files -------------------------------------------------------

class ReplaceJobs : public FolderJobs {
protected:
  std::string out;
  void SetUp() override {
    FolderJobs::SetUp();
    // Only named here and not created, so a test can tell from its absence that a job wrote
    // nothing.
    out = root + "out";
  }
  int Upgrade(std::vector<std::string> paths, const std::u16string& expression, const std::u16string& replacement) {
    LIST<TEXT<char16_t> > list = Paths(paths);
    // The job takes one text of three parts parted by form feeds: expression, replacement and
    // output folder. Tests of malformed requests build this text themselves.
    std::u16string request = expression + u'\f' + replacement + u'\f' + U16(out);
    TEXT<char16_t> text(request.c_str());
    TEST_WORKER w;
    return d.UpgradeItems(list, text, w.w);
  }
};

TEST_F(ReplaceJobs, Replacements) {
  // In the first row the expression matches "ab" with groups a and b, so \2\1-\0 becomes "ba-ab"
  // and the untouched x stays in front: "xba-ab". A null expectation means a result of 0 and no
  // file in the output folder, which differs from an expected empty text, where an empty file is
  // written.
  struct ROW {
    const char* text;
    std::u16string expression, replacement;
    const char* expected;  // null: not written
  } rows[] = {
      {"xab", u"(a)(b)", u"\\2\\1-\\0", "xba-ab"},
      {"q\\0 q\\0", u"q\\\\0", u"\\0", "q\\0 q\\0"},  // inserted markers stay as they are
      {"b", u"(a)|(b)", u"[\\1]", "[]"},             // a group that took no part gives nothing
      {"aaa", u"^a", u"b", "baa"},
      {"a.b", u"\\.", u"\\x", "a\\xb"},             // other backslashes stay
      {"abc", u"x*", u"-", nullptr},                // an empty match at the start
      {"abc", u"z", u"-", nullptr},
      {"one two", u"(\\w+) (\\w+)", u"", ""},
  };
  int k = 0;
  for (const ROW& r : rows) {
    std::string name = "f" + std::to_string(k++) + ".txt";
    WriteFile(root + name, r.text);
    EXPECT_EQ(Upgrade({root + name}, r.expression, r.replacement), r.expected ? 1 : 0) << r.text;
    if (r.expected) EXPECT_EQ(ReadFile(out + "/" + name), r.expected) << r.text;
    else EXPECT_FALSE(Exists(out + "/" + name)) << r.text;
    // Results go to the output folder; the source keeps its text in every case.
    EXPECT_EQ(ReadFile(root + name), r.text);
  }
  EXPECT_TRUE(rec.notices.empty());
}

TEST_F(ReplaceJobs, BadRequestsEndBeforeAnyFile) {
  WriteFile(root + "a.txt", "a");
  // In order: an empty request, three with parts missing, an empty output folder, an expression
  // with an unclosed group, and an empty expression. All end with -41 and notice 711 before the
  // output folder is made.
  std::u16string bad[] = {u"", u"a", u"a\f", u"a\fb", u"a\fb\f", u"(\fb\f" + U16(out), u"\fb\f" + U16(out)};
  for (const std::u16string& request : bad) {
    RECORDER one;
    d.reports = &one;
    LIST<TEXT<char16_t> > list = Paths({root + "a.txt"});
    TEXT<char16_t> text(request.c_str());
    TEST_WORKER w;
    EXPECT_EQ(d.UpgradeItems(list, text, w.w), -41);
    EXPECT_EQ(one.notices, std::vector<int>{711});
    EXPECT_EQ(one.Count(321), 1);
  }
  d.reports = &rec;
  EXPECT_FALSE(Exists(out));
}

TEST_F(ReplaceJobs, CopiesKeepTheSourcesEncodingAndMark) {
  // Strings holding zero bytes are given with their length, or they would end at the first zero.
  // Some literals are split after the mark because a following "a" or "b" would be read as one
  // more digit of the hex escape.
  struct ROW {
    std::string bytes, expected;
  } rows[] = {
      {std::string("\xFE\xFF\0a\0b", 6), std::string("\xFE\xFF\0c\0b", 6)},
      {std::string("\xFF\xFE" "a\0b\0", 6), std::string("\xFF\xFE" "c\0b\0", 6)},
      {std::string("\0\0\xFE\xFF\0\0\0a\0\0\0b", 12), std::string("\0\0\xFE\xFF\0\0\0c\0\0\0b", 12)},
      {"\xEF\xBB\xBF" "ab\xC3\xA9", "\xEF\xBB\xBF" "cb\xC3\xA9"},
      {"ab\xC3\xA9", "cb\xC3\xA9"},
  };
  int k = 0;
  for (const ROW& r : rows) {
    std::string name = "e" + std::to_string(k++) + ".txt";
    WriteFile(root + name, r.bytes);
    EXPECT_EQ(Upgrade({root + name}, u"a", u"c"), 1) << k;
    EXPECT_EQ(ReadFile(out + "/" + name), r.expected) << k;
  }
}

TEST_F(ReplaceJobs, FoldersAreMirroredWhereFilesChange) {
  for (const char* f : {"Docs", "Docs/Sub", "Docs/Other"}) mkdir((root + f).c_str(), 0755);
  WriteFile(root + "Docs/Sub/a.txt", "hello");
  WriteFile(root + "Docs/Other/b.txt", "nothing");
  WriteFile(root + "Docs/top.txt", "hello top");
  // The result counts the files written, here two. The trailing slash does not drop the folder's
  // own name: the copies lie under out/Docs.
  EXPECT_EQ(Upgrade({root + "Docs/"}, u"hello", u"bye"), 2);
  EXPECT_EQ(ReadFile(out + "/Docs/Sub/a.txt"), "bye");
  EXPECT_EQ(ReadFile(out + "/Docs/top.txt"), "bye top");
  // Nothing changed in Other, so not even an empty folder is made for it.
  EXPECT_FALSE(Exists(out + "/Docs/Other"));
}

TEST_F(ReplaceJobs, AStoppedJobSaysSo) {
  WriteFile(root + "a.txt", "a");
  LIST<TEXT<char16_t> > list = Paths({root + "a.txt"});
  std::u16string request = u"a\fb\f" + U16(out);
  TEXT<char16_t> text(request.c_str());
  TEST_WORKER w;
  // Stopped before it starts, the job creates no output folder but still posts its end message
  // once.
  w.Stop();
  EXPECT_EQ(d.UpgradeItems(list, text, w.w), JobStopped);
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(rec.Count(321), 1);
}

}  // namespace
