// Opening files with applications: the opener of the file's suffix (case
// ignored on the second pass), the text fallback, programs that start
// themselves, and .desktop applications whose Exec field codes place the
// files. A recording program writes the arguments it was given.
#include <dirent.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "FileManagerKit.h"
#include "sys/Opener.h"

namespace {

using fm::U16;

// Launches files through LaunchOpener of PATH_SLCT and checks which processes started and with
// which arguments. In place of a real application, most openers name a shell script that writes
// its argument vector to a file in the records folder. A test fills Global.openers or names an
// application, opens a window, calls Launch and then Recorded, which waits for the children before
// it reads. The window's session list is checked for the files that were opened.
class Openers : public fm::WINDOW_TEST {
protected:
  std::string records, recorder;

  void SetUp() override {
    fm::WINDOW_TEST::SetUp();
    records = root + "records/";
    mkdir(records.c_str(), 0755);
    recorder = root + "record";
    // $0 comes first, so a record starts with the program's own path, as an argument vector does.
    // The process id as file name keeps programs that run at the same time from overwriting each
    // other.
    Write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + records + "$$\"\n");
    chmod(recorder.c_str(), 0755);
    Global.openers.Erase();
  }
  void TearDown() override { Global.openers.Erase(); }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  void AddOpener(const char* type, const std::string& application) {
    OPNR o;
    o.type.Load(U16(type).c_str());
    o.name.Load(U16(type).c_str());
    o.application.Load(U16(application).c_str());
    Global.openers.AppendItem(&o);
  }
  // Every started process has ended: the argument vectors they recorded,
  // in no particular order.
  std::multiset<std::vector<std::string> > Recorded() {
    int status;
    // Blocks until no child is left and waitpid returns -1; a record read earlier could be missing
    // or half written.
    while (waitpid(-1, &status, 0) > 0) {
    }
    std::multiset<std::vector<std::string> > out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(records.c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(records + e->d_name);
      std::vector<std::string> argv;
      for (std::string line; std::getline(in, line);) argv.push_back(line);
      out.insert(argv);
    }
    return out;
  }
  bool Launch(PATH_SLCT& w, const char* application, const std::vector<std::string>& paths) {
    LIST<TEXT<char16_t> > list;
    for (const std::string& p : paths) {
      TEXT<char16_t> t(U16(p).c_str());
      list.AppendItem(&t);
    }
    std::u16string app = application ? U16(application) : u"";
    // A null application leaves the choice to LaunchOpener. The converted name sits in a local, so
    // the pointer stays valid throughout the call.
    return w.LaunchOpener(application ? app.c_str() : nullptr, nullptr, &list);
  }
};

TEST_F(Openers, SuffixCaseIgnoredOnTheSecondPass) {
  fm::MakeFile(root + "a/a.JPG");
  AddOpener("png", "/nonexistent/viewer");
  AddOpener("jpg", recorder);
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  ASSERT_TRUE(Launch(w, nullptr, {root + "a/a.JPG"}));
  EXPECT_EQ(Recorded(), (std::multiset<std::vector<std::string> >{{recorder, root + "a/a.JPG"}}));
  ASSERT_EQ(w.session.count, 1);
}

TEST_F(Openers, TextWithoutSuffixUsesTheTextOpener) {
  Write(root + "a/README", "These are the plain words of a read-me file.\n");
  AddOpener("txt", recorder);
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  ASSERT_TRUE(Launch(w, nullptr, {root + "a/README"}));
  EXPECT_EQ(Recorded().size(), 1u);
  // Content that is not text, not executable: nothing opens it.
  std::ofstream(root + "a/blob", std::ios::binary).write("\x00\x9F\xE7\x01", 4);
  // The txt opener is still in the list, so it is the content that rules it out for this file.
  EXPECT_FALSE(Launch(w, nullptr, {root + "a/blob"}));
}

TEST_F(Openers, AProgramStartsItself) {
  // A copy of a real program (an ELF file) that the owner may execute.
  std::string program = root + "a/tool";
  {
    // The inner block closes the copy before the launch: Linux refuses to execute a file that is
    // still open for writing.
    std::ifstream in("/bin/true", std::ios::binary);
    std::ofstream out(program, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  // No opener is in the list, so running the file itself is the only way to open it.
  ASSERT_TRUE(Launch(w, nullptr, {program}));
  Recorded();  // waits for it
  ASSERT_EQ(w.session.count, 1);
  EXPECT_EQ(fm::Narrow(w.session.FirstItem()->data), program);
  // Without the execute bit it is not started as a program.
  ASSERT_EQ(chmod(program.c_str(), 0600), 0);
  EXPECT_FALSE(Launch(w, nullptr, {program}));
}

TEST_F(Openers, OnlyFilesOpenEachInItsProcess) {
  fm::MakeFile(root + "a/one.txt");
  fm::MakeFile(root + "a/two.txt");
  ASSERT_EQ(symlink((root + "a/two.txt").c_str(), (root + "a/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "a/dangling").c_str()), 0);
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  // The folder a/b and the dangling link are passed over. The link to two.txt is opened under its
  // target's path, which gives the second two.txt record below.
  ASSERT_TRUE(Launch(w, recorder.c_str(),
                     {root + "a/b", root + "a/one.txt", root + "a/dangling", root + "a/two.txt", root + "a/link"}));
  EXPECT_EQ(Recorded(), (std::multiset<std::vector<std::string> >{{recorder, root + "a/one.txt"},
                                                                  {recorder, root + "a/two.txt"},
                                                                  {recorder, root + "a/two.txt"}}));
  EXPECT_EQ(w.session.count, 3);
  // Nothing selected and nothing given.
  EXPECT_FALSE(w.LaunchOpener(nullptr, nullptr, nullptr));
}

TEST_F(Openers, DesktopApplicationsPlaceTheFilesByFieldCode) {
  fm::MakeFile(root + "a/one.txt");
  fm::MakeFile(root + "a/two words.txt");
  const std::string files[2] = {root + "a/one.txt", root + "a/two words.txt"};
  // %U and %F put all files into one process; %f and %u start one process per file. A quoted part
  // stays one argument, %% gives a percent sign, and text joined to a code, as in --open=%u, stays
  // joined to the path.
  const struct {
    const char* exec;
    std::multiset<std::vector<std::string> > expected;
  } cases[] = {
      {" %U", {{recorder, files[0], files[1]}}},
      {" --list %F --end", {{recorder, "--list", files[0], files[1], "--end"}}},
      {" %f", {{recorder, files[0]}, {recorder, files[1]}}},
      {" --open=%u %i %c", {{recorder, "--open=" + files[0]}, {recorder, "--open=" + files[1]}}},
      {" \"quoted arg\" %%x %U", {{recorder, "quoted arg", "%x", files[0], files[1]}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string desktop = root + "app" + std::to_string(n++) + ".desktop";
    Write(desktop, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder + c.exec + "\n");
    PATH_SLCT w;
    Open(w, root + "a/", 0x400002);
    ASSERT_TRUE(Launch(w, desktop.c_str(), {files[0], files[1]}));
    EXPECT_EQ(Recorded(), c.expected) << c.exec;
    // The session counts files, not processes: two for %U as well, which starts a single one.
    EXPECT_EQ(w.session.count, 2) << c.exec;
    for (const char* r : {"records"}) {
      // Recorded reads whatever the folder holds, so the records of this case must go before the
      // next one runs.
      std::string cmd = "rm -f " + root + r + "/*";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
  }
}

TEST_F(Openers, ADefaultOpenerRunsItsWholeExecLine) {
  // The system's defaults: text/plain opens with a .desktop application
  // whose Exec line carries an option besides the field code.
  for (const char* d : {"config", "data", "data/applications", "data/mime"}) mkdir((root + d).c_str(), 0755);
  setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "noconfig").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "nohome").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "data").c_str(), 1);
  // The suffix .txt leads to text/plain through globs2, from there to writer.desktop, and so to
  // the Exec line; LoadStandardOpeners makes the opener from this chain.
  Write(root + "config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n");
  Write(root + "data/applications/writer.desktop",
        "[Desktop Entry]\nType=Application\nName=Writer\nExec=" + recorder + " --writer %U\n");
  Write(root + "data/mime/globs2", "50:text/plain:*.txt\n");
  ASSERT_EQ(SYST::LoadStandardOpeners(Global.openers), 1);
  fm::MakeFile(root + "a/letter.txt");
  PATH_SLCT w;
  Open(w, root + "a/", 0x400002);
  ASSERT_TRUE(Launch(w, nullptr, {root + "a/letter.txt"}));
  // The --writer argument shows that the whole Exec line ran and not just the program it names.
  EXPECT_EQ(Recorded(),
            (std::multiset<std::vector<std::string> >{{recorder, "--writer", root + "a/letter.txt"}}));
  EXPECT_EQ(w.session.count, 1);
}

}  // namespace
