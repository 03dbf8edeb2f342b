// Uploading from the file manager over the FTP client to a real server
// (python3-pyftpdlib) serving a temporary folder: a file and a packed folder
// arrive byte for byte, a refused login fails clearly, and the password shows
// in no trace, notice or address.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../norvak/PythonPeer.h"
#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "HTTrace.h"
#include "SystemLibraries.h"
#include "ZipArchives.h"
#include "core/Clock.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "files/Upload.h"
#include "net/FtpUploader.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

using namespace fm;

const char* const ServerScript =
    "import sys, logging\n"
    "from pyftpdlib.authorizers import DummyAuthorizer\n"
    "from pyftpdlib.handlers import FTPHandler\n"
    "from pyftpdlib.handlers import DTPHandler\n"
    "from pyftpdlib.servers import FTPServer\n"
    "logging.disable(logging.CRITICAL)\n"
    // Small reads keep the server behind the uploader, whose socket then
    // takes a piece only in part.
    "DTPHandler.ac_in_buffer_size = 1024\n"
    "a = DummyAuthorizer()\n"
    "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmw')\n"
    "FTPHandler.authorizer = a\n"
    "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
    "print(s.socket.getsockname()[1], flush=True)\n"
    "s.serve_forever()\n";

const char* const Password = "s3cr:t@pw/#";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class FtpUpload : public WINDOW_TEST {
protected:
  WINDOW_REPORTS rec;
  PYTHON_PEER server;
  std::string served, runtime;
  bool zip = false;

  void SetUp() override {
    WINDOW_TEST::SetUp();
    UseTestClock();
    RegisterFtpUploader();
    runtime = root + "run/";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    mkdir((root + "exe").c_str(), 0755);
    zip = LinkSystemLibrary(root + "exe", "libzip", "libzip.so.");
    System.executableFolder.Load(U16(root + "exe/").c_str());
    RegisterFolderServices();
    served = root + "served";
    mkdir(served.c_str(), 0755);
    ASSERT_TRUE(server.Start(ServerScript, {served, "user", Password}))
        << server.error << " (python3-pyftpdlib: tools/install-deps.sh)";
  }
  void TearDown() override {
    server.Stop();
    RegisterUploader(nullptr);
  }
  void Show(PATH_SLCT& w, const std::string& start) {
    w.drct.reports = &rec;
    rec.window = &w;
    Open(w, start, PsManager | 2);
    Present(w);
  }
  // The upload job on the test thread, with the traces of the FTP client on
  // and its standard error kept.
  int Run(PATH_SLCT& w, const std::vector<std::string>& names, const std::string& password, std::string* log) {
    std::vector<int> numbers;
    for (const std::string& n : names) numbers.push_back(RowOf(w, n));
    POOL<int> rows;
    rows.Load(numbers.data(), long(numbers.size()));
    std::string request = "ftp://user@127.0.0.1:" + std::to_string(server.port) + "/\fuser\f" + password;
    TEXT<char16_t> text(U16(request).c_str());
    TEST_WORKER worker;
    uint32_t traces = WWW_TraceFlag;
    WWW_TraceFlag = SHOW_ALL_TRACE;
    testing::internal::CaptureStderr();
    int result = w.drct.UploadItems(rows, text, worker.w);
    *log = testing::internal::GetCapturedStderr();
    WWW_TraceFlag = traces;
    return result;
  }
};

TEST_F(FtpUpload, AFileAndAPackedFolderArriveByteForByte) {
  if (!zip) GTEST_SKIP() << "no libzip";
  // Several megabytes, so the data channel fills and the file goes in pieces.
  std::string big(6 * 1024 * 1024 + 123, '\0');
  std::mt19937 random(11);
  for (char& c : big) c = char(random());
  WriteFile(root + "a/big #1.bin", big);
  mkdir((root + "a/docs").c_str(), 0755);
  WriteFile(root + "a/docs/one.txt", "first");
  WriteFile(root + "a/docs/two.txt", "second");
  PATH_SLCT w;
  Show(w, root + "a/");
  std::string log;
  EXPECT_EQ(Run(w, {"big #1.bin", "docs"}, Password, &log), 1);
  EXPECT_EQ(ReadAll(served + "/big #1.bin") == big, true);
  EXPECT_EQ(ReadAll(served + "/big #1.bin").size(), big.size());
  EXPECT_EQ(ReadArchive(served + "/docs.zip"),
            (std::map<std::string, std::string>{{"docs/", "/"}, {"docs/one.txt", "first"}, {"docs/two.txt", "second"}}));
  EXPECT_EQ(rec.notices, std::vector<int>{LiteralUploaded});
  EXPECT_EQ(log.find(Password), std::string::npos);
  // The private archive is gone.
  int left = 0;
  if (DIR* d = opendir((runtime + "velunor").c_str())) {
    while (dirent* e = readdir(d)) left += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(left, 0);
}

TEST_F(FtpUpload, ARefusedLoginFailsAndShowsNoPassword) {
  WriteFile(root + "a/note.txt", "hello");
  PATH_SLCT w;
  Show(w, root + "a/");
  const std::string wrong = "wr0ng-pa55";
  std::string log;
  EXPECT_EQ(Run(w, {"note.txt"}, wrong, &log), JobNotAllUploaded);
  EXPECT_EQ(rec.notices, std::vector<int>{LiteralNotAllUploaded});
  struct stat st;
  EXPECT_NE(stat((served + "/note.txt").c_str(), &st), 0);
  EXPECT_EQ(log.find(wrong), std::string::npos);
  for (const std::string& argument : rec.noticeArguments) EXPECT_EQ(argument.find(wrong), std::string::npos);
  // The right one afterwards still goes through: nothing was left behind.
  EXPECT_EQ(Run(w, {"note.txt"}, Password, &log), 1);
  EXPECT_EQ(ReadAll(served + "/note.txt"), "hello");
}

TEST_F(FtpUpload, AMissingFolderOnTheServerFails) {
  WriteFile(root + "a/f", "x");
  PATH_SLCT w;
  Show(w, root + "a/");
  std::vector<int> numbers{RowOf(w, "f")};
  POOL<int> rows;
  rows.Load(numbers.data(), 1L);
  std::string request = "ftp://user@127.0.0.1:" + std::to_string(server.port) + "/absent/\fuser\f" + Password;
  TEXT<char16_t> text(U16(request).c_str());
  TEST_WORKER worker;
  EXPECT_EQ(w.drct.UploadItems(rows, text, worker.w), JobNotAllUploaded);
  EXPECT_EQ(rec.notices, std::vector<int>{LiteralNotAllUploaded});
}

}  // namespace
