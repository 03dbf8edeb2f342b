// Uploading entries: addresses that keep the password beside them and escape
// user and names, folders packed into private archives that are gone after
// their upload, a stall measured on the test clock, and the window's prompt
// answer. The uploader is a recording fake.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "SystemLibraries.h"
#include "ZipArchives.h"
#include "core/Clock.h"
#include "core/Services.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "files/Upload.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

using namespace fm;

// One record for each call of the uploader. The texts are copies, and archive has to be read while
// the upload runs, because the zip is gone once it is over.
struct SENT {
  std::string address, user, password, source;
  std::map<std::string, std::string> archive;  // a zip source's entries, read during the upload
};

// The fake uploader's script and record.
struct FAKE {
  std::vector<SENT> sent;
  long stallMs = 0;     // waits this long without progress, then gives up if told to stop
  long progressMs = 0;  // moves for this long, a step a second
  bool answer = true;
};
// The uploader is registered as a plain function, so it reaches its script and record through this
// pointer. FakeUpload uses it unchecked: it must point at the fixture's member, as SetUp arranges,
// whenever an upload can run.
FAKE* Fake = nullptr;

int FakeUpload(const char* address, const char* user, const char* password, const char16_t* source,
               UPLOAD_WATCH& watch) {
  SENT s{address, user, password, Narrow(source), {}};
  // The length test keeps substr from starting before the text. Whatever ends in .zip is read as
  // an archive, so a plain file uploaded under such a name would be opened here too.
  if (s.source.size() > 4 && s.source.substr(s.source.size() - 4) == ".zip") s.archive = ReadArchive(s.source);
  Fake->sent.push_back(s);
  // Each step moves the clock and reports progress before asking Alive, so the longest silence is
  // one second however long the transfer is: 40000 makes forty steps.
  for (long t = 0; t < Fake->progressMs; t += 1000) {
    AdvanceClock(1000);
    watch.Progress();
    if (!watch.Alive()) return 0;
  }
  // The clock jumps in one go without a call of Progress, so Alive sees the whole of stallMs as
  // silence.
  if (Fake->stallMs) {
    AdvanceClock(Fake->stallMs);
    if (!watch.Alive()) return 0;
  }
  return Fake->answer ? 1 : 0;
}

class Upload : public WINDOW_TEST {
protected:
  WINDOW_REPORTS rec;
  FAKE fake;
  std::string runtime;
  bool zip = false;

  void SetUp() override {
    WINDOW_TEST::SetUp();
    UseTestClock();
    Fake = &fake;
    RegisterUploader(FakeUpload);
    runtime = root + "run/";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    mkdir((root + "exe").c_str(), 0755);
    zip = LinkSystemLibrary(root + "exe", "libzip", "libzip.so.");
    System.executableFolder.Load(U16(root + "exe/").c_str());
    RegisterFolderServices();
    // Global outlives a test, so answers remembered by an earlier one are cleared; the window test
    // relies on starting without a host.
    Global.ftpHost.Clear();
    Global.ftpUser.Clear();
    Global.ftpPassword.Clear();
  }
  void TearDown() override {
    RegisterUploader(nullptr);
    Fake = nullptr;
  }
  void Show(PATH_SLCT& w, const std::string& start) {
    w.drct.reports = &rec;
    rec.window = &w;
    Open(w, start, PsManager | 2);
    Present(w);
  }
  // Runs the job on the test thread for the named rows.
  int Run(PATH_SLCT& w, const std::vector<std::string>& names, const char16_t* request) {
    // The request holds the target folder, the user and the password, parted by form feeds. Rows
    // keep the order of names, which the tests expect again in fake.sent. A name without a row is
    // reported but does not end the run.
    std::vector<int> numbers;
    for (const std::string& n : names) {
      numbers.push_back(RowOf(w, n));
      EXPECT_GE(numbers.back(), 0) << n;
    }
    POOL<int> rows;
    if (!numbers.empty()) rows.Load(numbers.data(), long(numbers.size()));
    TEXT<char16_t> text(request);
    TEST_WORKER worker;
    return w.drct.UploadItems(rows, text, worker.w);
  }
  // Files left in the private folder.
  int PrivateFiles() {
    // Names starting with a dot are left out, and with them the entries for the folder itself and
    // its parent. A folder that cannot be opened also gives 0, so a test must check separately
    // that it exists.
    int n = 0;
    if (DIR* d = opendir((runtime + "velunor").c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
};

// Escaping keeps a user from moving the host: in x@evil/ the @ becomes %40 and the slash %2F, so
// the address still ends in @host/. A host with a path, an @ or a question mark is refused rather
// than escaped, and so is an empty host or user.
TEST(UploadAddress, FolderAddresses) {
  const struct {
    const char16_t *host, *user;
    const char* folder;  // null: refused
  } rows[] = {
      {u"host", u"user", "ftp://user@host/"},
      {u"FTP://h", u"user", "FTP://user@h/"},
      {u"host/", u"u", "ftp://u@host/"},
      {u"host", u"x@evil/", "ftp://x%40evil%2F@host/"},
      {u"host", u"j\u00fcrgen", "ftp://j%C3%BCrgen@host/"},
      {u"evil/x", u"u", nullptr},
      {u"a@b", u"u", nullptr},
      {u"h?x", u"u", nullptr},
      {u"ftp://", u"u", nullptr},
      {u"", u"u", nullptr},
      {u"host", u"", nullptr},
  };
  for (const auto& r : rows) {
    TEXT<char16_t> folder;
    bool made = MakeUploadFolder(TEXT<char16_t>(r.host), TEXT<char16_t>(r.user), folder);
    EXPECT_EQ(made, r.folder != nullptr) << Narrow(r.host) << " " << Narrow(r.user);
    if (r.folder) {
      EXPECT_EQ(Narrow(folder.data), r.folder);
    }
  }
}

// The characters #, %, ; and ? have a meaning in an address and are escaped, while the ;type=i
// added behind the name stays as it is. The password contains @ and a slash to show that it
// arrives unescaped in its own argument.
TEST_F(Upload, EachFileGoesToItsEscapedAddressWithThePasswordBeside) {
  WriteFile(root + "a/report.pdf", "%PDF");
  WriteFile(root + "a/a#b.txt", "x");
  WriteFile(root + "a/50%;x?.txt", "y");
  PATH_SLCT w;
  Show(w, root + "a/");
  EXPECT_EQ(Run(w, {"report.pdf", "a#b.txt", "50%;x?.txt"}, u"ftp://user@host/\fuser\fx@evil/"), 1);
  ASSERT_EQ(fake.sent.size(), 3u);
  EXPECT_EQ(fake.sent[0].address, "ftp://user@host/report.pdf;type=i");
  EXPECT_EQ(fake.sent[1].address, "ftp://user@host/a%23b.txt;type=i");
  EXPECT_EQ(fake.sent[2].address, "ftp://user@host/50%25%3Bx%3F.txt;type=i");
  for (const SENT& s : fake.sent) {
    EXPECT_EQ(s.user, "user");
    EXPECT_EQ(s.password, "x@evil/");
    EXPECT_EQ(s.address.find("evil"), std::string::npos);
  }
  EXPECT_EQ(fake.sent[0].source, root + "a/report.pdf");
  EXPECT_EQ(rec.notices, std::vector<int>{LiteralUploaded});
  EXPECT_EQ(rec.Count(MsgJobEnded), 1);
}

TEST_F(Upload, FoldersGoAsTheirOwnArchivesAndNoneIsLeft) {
  if (!zip) GTEST_SKIP() << "no libzip";
  mkdir((root + "a/one").c_str(), 0755);
  mkdir((root + "a/two").c_str(), 0755);
  WriteFile(root + "a/one/x", "1");
  WriteFile(root + "a/two/y", "2");
  PATH_SLCT w;
  Show(w, root + "a/");
  EXPECT_EQ(Run(w, {"one", "two"}, u"ftp://u@h/\fu\fpw"), 1);
  ASSERT_EQ(fake.sent.size(), 2u);
  EXPECT_EQ(fake.sent[0].address, "ftp://u@h/one.zip;type=i");
  EXPECT_EQ(fake.sent[0].archive, (std::map<std::string, std::string>{{"one/", "/"}, {"one/x", "1"}}));
  EXPECT_EQ(fake.sent[1].archive, (std::map<std::string, std::string>{{"two/", "/"}, {"two/y", "2"}}));
  EXPECT_EQ(fake.sent[0].source.rfind(runtime + "velunor/", 0), 0u) << fake.sent[0].source;
  struct stat st;
  ASSERT_EQ(stat((runtime + "velunor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);  // private
  EXPECT_EQ(PrivateFiles(), 0);
}

// The limit is on silence, not on the total time: forty seconds with progress every second
// succeed, 31 seconds without any fail, and 29 pass.
TEST_F(Upload, OnlyAStallFailsAnUpload) {
  WriteFile(root + "a/f", "x");
  PATH_SLCT w;
  Show(w, root + "a/");
  fake.progressMs = 40000;  // slow but moving: completes
  EXPECT_EQ(Run(w, {"f"}, u"ftp://u@h/\fu\f"), 1);
  fake.progressMs = 0;
  fake.stallMs = 31000;  // no progress for 31 s: failed
  EXPECT_EQ(Run(w, {"f"}, u"ftp://u@h/\fu\f"), JobNotAllUploaded);
  fake.stallMs = 29000;
  EXPECT_EQ(Run(w, {"f"}, u"ftp://u@h/\fu\f"), 1);
  EXPECT_EQ(rec.notices, (std::vector<int>{LiteralUploaded, LiteralNotAllUploaded, LiteralUploaded}));
}

TEST_F(Upload, EmptyUnreadableStoppedAndNoUploader) {
  WriteFile(root + "a/f", "x");
  PATH_SLCT w;
  Show(w, root + "a/");
  EXPECT_EQ(Run(w, {}, u"ftp://u@h/\fu\f"), 1);  // nothing to send: all sent
  EXPECT_EQ(rec.notices.back(), LiteralUploaded);
  // An unreadable entry asks whether to go on; No ends the job.
  if (geteuid() != 0) {
    // Root may read a file of mode 0, so this part needs another user. The folder is loaded again
    // below because the window listed it before secret existed. With secret first, No ends the job
    // before f, and nothing is sent.
    WriteFile(root + "a/secret", "s");
    chmod((root + "a/secret").c_str(), 0);
    w.LoadDirectory();
    rec.otherwise = AnswerNo;
    EXPECT_EQ(Run(w, {"secret", "f"}, u"ftp://u@h/\fu\f"), JobNotAllUploaded);
    EXPECT_EQ(rec.questions.back(), LiteralNotWritten);
    EXPECT_EQ(fake.sent.size(), 0u);
  }
  // A stopped job says so.
  POOL<int> rows;
  int r = RowOf(w, "f");
  rows.Load(&r, 1L);
  TEXT<char16_t> text(u"ftp://u@h/\fu\f");
  // Run would make a fresh worker, so the rows are built by hand here and the job gets one that
  // was stopped before it began.
  TEST_WORKER stopped;
  stopped.Stop();
  EXPECT_EQ(w.drct.UploadItems(rows, text, stopped.w), JobStopped);
  EXPECT_EQ(rec.notices.back(), LiteralNotAllUploaded);
  // Without an uploader every upload fails.
  RegisterUploader(nullptr);
  EXPECT_EQ(Run(w, {"f"}, u"ftp://u@h/\fu\f"), JobNotAllUploaded);
}

TEST_F(Upload, TheWindowBuildsTheAddressAndRemembersTheAnswer) {
  WriteFile(root + "a/report.pdf", "%PDF");
  PATH_SLCT w;
  Show(w, root + "a/");
  // Nothing selected: nothing runs, nothing is remembered.
  EXPECT_EQ(w.UploadFiles(TEXT<char16_t>(u"host\fuser\fpw")), 0);
  EXPECT_TRUE(Global.ftpHost.IsEmpty());
  w.leaf_grid.SetCurrent(RowOf(w, "report.pdf"), 0, 0);
  // A host that would carry the credentials elsewhere is refused.
  EXPECT_EQ(w.UploadFiles(TEXT<char16_t>(u"evil.example/x\fuser\fpw")), 0);
  EXPECT_EQ(rec.notices.back(), LiteralBadAccess);
  EXPECT_EQ(w.UploadFiles(TEXT<char16_t>(u"host\f\fpw")), 0);
  EXPECT_EQ(rec.notices.back(), LiteralBadAccess);
  EXPECT_TRUE(Global.ftpHost.IsEmpty());
  EXPECT_EQ(w.UploadFiles(TEXT<char16_t>(u"host\fuser\fpw")), 1);
  EXPECT_EQ(rec.waits, 1);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].address, "ftp://user@host/report.pdf;type=i");
  EXPECT_EQ(fake.sent[0].password, "pw");
  EXPECT_EQ(Narrow(Global.ftpHost.data), "host");
  EXPECT_EQ(Narrow(Global.ftpUser.data), "user");
  EXPECT_EQ(Narrow(Global.ftpPassword.data), "pw");
  EXPECT_EQ(w.upload_job, 0);
}

}  // namespace
