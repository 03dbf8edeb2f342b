/*
 * Starts real programs and checks how they are launched, ended and read, and how the desktop's
 * settings are turned into openers. Small scripts placed first in PATH stand in for xdg-open and
 * the terminal and write what they received to a file, which the test then waits for. The Openers
 * fixture builds a whole set of XDG folders, so the answers do not depend on the applications
 * installed on the machine. The environment is changed through ScopedEnv objects, one per
 * variable.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>
#include <map>

#include "SysTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "sys/Opener.h"
#include "sys/System.h"

// The limit only guards a hang: a started program may be slow to write on a busy machine.
static bool WaitForFile(const std::string& path, int ms = 30000) {
  for (int i = 0; i < ms / 10; ++i) {
    // A shell creates the file of a redirection before anything is written to it, so existence
    // alone is not enough. The default of 30000 ms gives 3000 rounds of 10 ms.
    if (Exists(path) && !ReadFile(path).empty()) return true;
    usleep(10000);
  }
  return false;
}

TEST(Process, LaunchReportsExecFailureAndRunsInTheFolder) {
  TempDir dir;
  // A program that can't be executed is reported by the launch itself as 0, for a full path and
  // for a name looked up in PATH alike.
  EXPECT_EQ(SYST::LaunchProcess(U(dir.file("no-such-program")).c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(SYST::LaunchProcess(u"velunor-no-such-program", nullptr, nullptr), 0);
  std::u16string script = u"pwd > where; echo \"$#:$1:$2\" > args";
  // The list leaves out the program's own name and ends with a null pointer. After the script, the
  // empty string becomes $0 and "two" becomes $1, so $# is 1 and $2 is empty.
  const char16_t* args[] = {u"-c", script.c_str(), u"", u"two", nullptr};
  std::u16string folder = U(dir.path());
  int pid = SYST::LaunchProcess(u"sh", args, folder.c_str());
  ASSERT_GT(pid, 0);
  // With time allowed, the call waits for the child to end by itself and returns its pid; after
  // that the two files are complete.
  EXPECT_EQ(SYST::TerminateProcess(pid, 3000), pid);
  EXPECT_EQ(ReadFile(dir.file("where")), dir.path() + "\n");
  EXPECT_EQ(ReadFile(dir.file("args")), "1:two:\n");  // the empty argument stays ($0)
}

TEST(Process, TerminateSendsTermAndChildrenAreReaped) {
  const char16_t* args[] = {u"-c", u"sleep 30", nullptr};
  int pid = SYST::LaunchProcess(u"sh", args, nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(SYST::TerminateProcess(pid, 0), 0);  // no wait: SIGTERM at once
  // Waits until the child has ended, leaving it unreaped for the launch below.
  siginfo_t ended = {};
  ASSERT_EQ(waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(ended.si_code, CLD_KILLED);
  // The next launch reaps the ended child: no zombie is left behind.
  const char16_t* quick[] = {u"-c", u"exit 0", nullptr};
  int other = SYST::LaunchProcess(u"sh", quick, nullptr);
  ASSERT_GT(other, 0);
  errno = 0;
  // A zombie would return its pid here and a running child 0. Only a child that has already been
  // collected gives -1 with ECHILD.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(SYST::TerminateProcess(other, 2000), other);
}

TEST(Process, TargetsNeverReachAShell) {
  TempDir dir;
  mkdir(dir.file("bin").c_str(), 0755);
  // The script writes the number of arguments and then each one closed by a bar, so a split or
  // expanded target would change the text.
  WriteScript(dir.file("bin/xdg-open"), "printf '%s|' \"$#\" \"$@\" > \"" + dir.file("opened") + "\"");
  ScopedEnv path("PATH");
  PrependPath(dir.file("bin"));
  // An expanded target would run touch in the working folder, so that folder is made the one where
  // X is looked for.
  ScopedWorkingFolder folder(dir.path());
  ASSERT_TRUE(folder.changed());
  std::u16string target = u"$(touch X)";
  EXPECT_EQ(SYST::OpenStandardTarget(target.c_str()), 1);
  ASSERT_TRUE(WaitForFile(dir.file("opened")));
  EXPECT_EQ(ReadFile(dir.file("opened")), "1|$(touch X)|");
  EXPECT_FALSE(Exists(dir.file("X")));
  // The old result has to go, or the next wait would return at once with the text of the first
  // call.
  unlink(dir.file("opened").c_str());
  EXPECT_EQ(SYST::OpenStandardTarget(u"-rf"), 1);
  ASSERT_TRUE(WaitForFile(dir.file("opened")));
  // A target that begins with a dash is given a "./" in front, so the opener can't take it for an
  // option.
  EXPECT_EQ(ReadFile(dir.file("opened")), "1|./-rf|");
}

TEST(Process, TerminalStartsInTheFolder) {
  TempDir dir;
  mkdir(dir.file("bin").c_str(), 0755);
  // The apostrophe and the space would break a folder name pasted unquoted into a shell command.
  mkdir(dir.file("it's here").c_str(), 0755);
  WriteScript(dir.file("bin/x-terminal-emulator"), "pwd > \"" + dir.file("pwd") + "\"");
  ScopedEnv path("PATH");
  PrependPath(dir.file("bin"));
  EXPECT_EQ(SYST::OpenTerminal(U(dir.file("it's here")).c_str()), 1);
  ASSERT_TRUE(WaitForFile(dir.file("pwd")));
  EXPECT_EQ(ReadFile(dir.file("pwd")), dir.file("it's here") + "\n");
  // This folder is never made, so PATH leads to no terminal at all.
  path.Set(dir.file("empty"));
  EXPECT_EQ(SYST::OpenTerminal(U(dir.path()).c_str()), 0);
}

class Openers : public ::testing::Test {
protected:
  TempDir dir;
  ScopedEnv path{"PATH"}, configHome{"XDG_CONFIG_HOME"}, configDirs{"XDG_CONFIG_DIRS"}, dataHome{"XDG_DATA_HOME"},
      dataDirs{"XDG_DATA_DIRS"};
  void SetUp() override {
    for (const char* f : {"bin", "config", "home", "home/applications", "share", "share/applications",
                          "share/mime"})
      mkdir(dir.file(f).c_str(), 0755);
    // An entry counts only if its program can be found, so both scripts must exist before the
    // openers are loaded; broken.desktop names one that does not.
    WriteScript(dir.file("bin/viewer"), "exit 0");
    WriteScript(dir.file("bin/editor"), "exit 0");
    PrependPath(dir.file("bin"));
    configHome.Set(dir.file("config"));
    // This folder is never made, which keeps the machine's own settings out.
    configDirs.Set(dir.file("noconfig"));
    dataHome.Set(dir.file("home"));
    dataDirs.Set(dir.file("share"));
    WriteFile(dir.file("config/mimeapps.list"),
              "[Added Associations]\ntext/plain=viewer.desktop;\n"
              "[Default Applications]\nimage/png=missing.desktop;viewer.desktop;\n"
              "text/plain=editor.desktop\n");
    // This file ranks below the one in the config folder: its editor for image/png must lose to
    // the viewer chosen there.
    WriteFile(dir.file("share/applications/mimeapps.list"),
              "[Default Applications]\nimage/png=editor.desktop\ntext/x-foo=editor.desktop\n");
    // The second section repeats Name and Exec. Reading on past [Desktop Entry] would turn the
    // viewer into "Other".
    WriteFile(dir.file("home/applications/viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Picture Viewer\nExec=viewer %f\nIcon=viewer\n"
              "[Desktop Action New]\nName=Other\nExec=editor\n");
    WriteFile(dir.file("share/applications/editor.desktop"),
              "[Desktop Entry]\nName=Editor\nExec=\"" + dir.file("bin/editor") + "\" %U\n");
    WriteFile(dir.file("share/applications/hidden.desktop"),
              "[Desktop Entry]\nName=Hidden\nExec=editor\nNoDisplay=true\n");
    WriteFile(dir.file("share/applications/broken.desktop"), "[Desktop Entry]\nName=Broken\nExec=nothing-here\n");
    WriteFile(dir.file("share/mime/globs2"),
              "# comment\n50:image/png:*.png\n50:text/plain:*.txt\n50:text/plain:*.text-file\n"
              "50:text/x-foo:*.[ch]\n50:text/x-foo:*.verylongsuffix\n");
  }
};

TEST_F(Openers, DefaultApplicationsPerSuffix) {
  LIST<OPNR> openers;
  ASSERT_EQ(SYST::LoadStandardOpeners(openers), 1);
  std::map<std::string, std::pair<std::string, std::string> > got;
  for (auto it = openers.Top(); it; ++it)
    got[Narrow(it->type)] = {Narrow(it->name), Narrow(it->application)};
  // Of the five patterns in globs2 only *.png and *.txt lead to an opener; the other three give no
  // entry.
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got["png"].first, "Picture Viewer");  // the user's file wins, the first installed entry
  // The .desktop file, not only its program, so the Exec line's options stay.
  EXPECT_EQ(got["png"].second, dir.file("home/applications/viewer.desktop"));
  EXPECT_EQ(got["txt"].first, "Editor");
  EXPECT_EQ(got["txt"].second, dir.file("share/applications/editor.desktop"));
  // Appended, not emptied.
  EXPECT_EQ(SYST::LoadStandardOpeners(openers), 1);
  // Two entries from each call: the second does not look for those already in the list.
  EXPECT_EQ(openers.LayItemCount(), 4);
}

TEST_F(Openers, InstalledApplicationsServeTypesWithoutADefault) {
  // The cache names applications for png too: the chosen default still wins.
  WriteFile(dir.file("share/applications/mimeinfo.cache"),
            "[MIME Cache]\nimage/gif=missing.desktop;viewer.desktop;\nimage/png=editor.desktop;\n"
            "image/bmp=broken.desktop;\n");
  WriteFile(dir.file("share/mime/globs2"),
            "50:image/png:*.png\n50:image/gif:*.gif\n50:image/bmp:*.bmp\n50:text/plain:*.txt\n");
  LIST<OPNR> openers;
  ASSERT_EQ(SYST::LoadStandardOpeners(openers), 1);
  std::map<std::string, std::string> got;
  for (auto it = openers.Top(); it; ++it) got[Narrow(it->type)] = Narrow(it->name);
  // gif skips the entry that is not installed and takes the next one. bmp has only broken.desktop,
  // whose program is missing, so it gets no opener at all.
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"gif", "Picture Viewer"}, {"png", "Picture Viewer"}, {"txt", "Editor"}}));
}

TEST_F(Openers, PublicApplicationsAndWrappers) {
  LIST<WTKV> apps;
  ASSERT_EQ(SYST::LoadPublicApplications(apps), 1);
  std::map<std::string, std::string> got;
  for (auto it = apps.Top(); it; ++it) got[Narrow(it->key)] = Narrow(it->value);
  // Four .desktop files exist; the one with NoDisplay and the one without a program are left out.
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got["Picture Viewer"], dir.file("home/applications/viewer.desktop"));
  EXPECT_EQ(got["Editor"], dir.file("share/applications/editor.desktop"));
  // The answer comes from the path alone, as these files need not exist. The suffix must be in
  // lower case, with a name before it and no slash behind it.
  EXPECT_EQ(SYST::IsExecutableWrapper(u"/usr/share/applications/x.desktop"), 1);
  EXPECT_EQ(SYST::IsExecutableWrapper(u"/a/x.DESKTOP"), 0);
  EXPECT_EQ(SYST::IsExecutableWrapper(u"/a/.desktop"), 0);
  EXPECT_EQ(SYST::IsExecutableWrapper(u"/a/x.desktop/"), 0);
  TEXT<char16_t> name = T("n"), exe = T("e");
  // A failed read leaves both output texts as they were.
  EXPECT_EQ(SYST::ReadExecutableWrapper(U(dir.file("share/applications/broken.desktop")).c_str(), name, exe), 0);
  EXPECT_EQ(Narrow(name), "n");
  EXPECT_EQ(Narrow(exe), "e");
}

TEST(Process, EnvironmentOpenersAndMimeSuffixes) {
  ScopedEnv editor("EDITOR", "vi"), viewer("VIEWER", "feh"), packer("PACKER");
  packer.Unset();
  TEXT<char16_t> program;
  EXPECT_EQ(SYST::DetectStandardOpener(u"txt", program), 1);
  EXPECT_EQ(Narrow(program), "vi");
  // The suffix is matched without regard to case.
  EXPECT_EQ(SYST::DetectStandardOpener(u"PNG", program), 1);
  EXPECT_EQ(Narrow(program), "feh");
  program = T("kept");
  // With PACKER unset there is no program for zip; like an unknown suffix it gives 0 and leaves
  // the argument alone.
  EXPECT_EQ(SYST::DetectStandardOpener(u"zip", program), 0);
  EXPECT_EQ(SYST::DetectStandardOpener(u"unknown", program), 0);
  EXPECT_EQ(Narrow(program), "kept");
  EXPECT_EQ(SYST::DetectStandardMailer(program), 0);
  TEXT<char16_t> suffix;
  EXPECT_EQ(SYST::DetectMimeSuffix(u"Image/JPEG", suffix), 1);
  EXPECT_EQ(Narrow(suffix), "jpeg");
  // Here a failure empties the output, unlike DetectStandardOpener, which keeps it.
  EXPECT_EQ(SYST::DetectMimeSuffix(u"image/x-unknown", suffix), 0);
  EXPECT_TRUE(suffix.IsEmpty());
  EXPECT_EQ(SYST::DetectMimeSuffix(u"", suffix), 0);
}

TEST(Process, ReadsProgramOutput) {
  const char* argv[] = {"sh", "-c", "printf 'OPENSSLDIR: \"/x y\"'; exit 3", nullptr};
  TEXT<char> out;
  // The result is the exit status, and the output is kept even when that is not 0.
  EXPECT_EQ(SYST::ReadProcessOutput(argv, out, 100), 3);
  EXPECT_STREQ(out.data, "OPENSSLDIR: \"/x y\"");
  // The limit cuts the text to 5 bytes, but the program still ends normally and its status comes
  // through.
  EXPECT_EQ(SYST::ReadProcessOutput(argv, out, 5), 3);
  EXPECT_STREQ(out.data, "OPENS");
  const char* missing[] = {"velunor-no-such-tool", nullptr};
  // -1 lies outside the exit statuses 0 to 255, so a program that never started can be told from
  // one that failed.
  EXPECT_EQ(SYST::ReadProcessOutput(missing, out, 100), -1);
}
