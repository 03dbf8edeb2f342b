// The file manager and another program's clipboard, on a virtual X server of
// its own (label x11): files copied as a text/uri-list with xclip are taken
// with the copy operation and pasted. Skipped when Xvfb is not installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "FolderJobsKit.h"
#include "TempDir.h"
#include "WindowingKit.h"
#include "core/Literals.h"
#include "widgets/Globals.h"
#include "FilesWindowX11.h"

// Starts xclip as a separate process to offer two file URIs on the clipboard, then has a PATH_SLCT
// opened on dst/ take them and paste. The order matters: the change of owner must be seen before
// the window is configured and reads the clipboard, and xclip must live until the paste is over,
// because an X11 selection is served by the program that owns it.
extern char** environ;

namespace {

using namespace fm;

struct VIEW_HOLDER : WDGT_HLDR {
  VIEW* view = nullptr;
  VIEW* LayWidgetView(WDGT*) override { return view; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return nullptr; }
  void OnWidgetNotify(WDGT*, unsigned, VRNT const&, void*, unsigned) override {}
};

struct PasteX11 : FilesWindowX11<VIEW> {
  // Returns 0 when the program cannot be started, which the test turns into a skip. The argument
  // array must end with a null pointer.
  pid_t Spawn(const char* const* argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, (char* const*)argv, environ) != 0) pid = 0;
    return pid;
  }
};

TEST_F(PasteX11, FilesCopiedByAnotherProgramArePastedAsACopy) {
  std::string root = tmp.path() + "/";
  mkdir((root + "src").c_str(), 0755);
  mkdir((root + "dst").c_str(), 0755);
  WriteFile(root + "src/one file.txt", "one");
  WriteFile(root + "src/two.txt", "two");
  std::string list = tmp.file("list.txt");
  // The temporary stream is destroyed at the end of this statement, so the list is complete on
  // disk before xclip reads it. The %20 must come back as a space to reach "one file.txt".
  std::ofstream(list) << "file://" << root << "src/one%20file.txt\r\nfile://" << root << "src/two.txt\r\n";
  const char* copy[] = {"xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i", list.c_str(), nullptr};
  pid_t writer = Spawn(copy);
  if (!writer) GTEST_SKIP() << "xclip is not available";
  EXPECT_TRUE(WaitFor("the clipboard taken by xclip", [&] { return System.HasClipboardChange(&view) == 1; }, [] {
    PEVT e;
    Platform->NextEvent(e, 20, 1);
  }));

  WINDOW_REPORTS rec;
  VIEW_HOLDER holder;
  holder.view = &view;
  PATH_SLCT w;
  w.drct.reports = &rec;
  rec.window = &w;
  VRNT start;
  TEXT<char16_t> folder(U16(root + "dst/").c_str());
  start.Assign(folder);
  ASSERT_EQ(w.Configure(0, u"Velunor", start, &holder, PsManager | 2), 1);
  EXPECT_EQ(w.CheckSystemClipboard(0x100000), 1);
  EXPECT_EQ(w.drct.operation, unsigned(OperationCopy));
  EXPECT_EQ(w.drct.clipboard.count, 2);
  w.PasteClipboard(nullptr, 0, nullptr);
  EXPECT_EQ(ReadFile(root + "dst/one file.txt"), "one");
  EXPECT_EQ(ReadFile(root + "dst/two.txt"), "two");
  EXPECT_TRUE(Exists(root + "src/two.txt"));
  // With -quiet xclip stays in the foreground, so this pid is the selection's owner itself;
  // waitpid then reaps it.
  kill(writer, SIGTERM);
  waitpid(writer, nullptr, 0);
}

}  // namespace
