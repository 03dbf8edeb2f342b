/*
 * Exercises the system layer against the running process: locale names, library paths,
 * configuration, signal handlers, the slot rack and the private folder. The configuration tests
 * compile a locale into a temporary folder, point the environment at it and then configure a local
 * SYST without a window system; they are skipped if no locale can be made. Environment variables
 * are process-wide, so scoped objects hold the ones these tests change. Signal handlers are
 * process-wide too, and the tests leave them installed.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <cerrno>
#include <atomic>

#include "SysTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "core/Unicode.h"
#include "sys/System.h"

TEST(System, LocaleNamesGiveLanguageAndCharset) {
  // Languages are indexes into IsoLanguageCode, and 0 means unknown. A missing or empty charset
  // falls back to 3, the value for UTF-8, while an unknown charset name gives 0. "Ca" shows that C
  // is matched as a whole name and not as a prefix.
  struct { const char* name; short language; short charset; } cases[] = {
      {"en_US.UTF-8", 31, 3},
      {"de_DE.ISO8859-1", 28, short(UNCD::FindCharset("ISO8859-1"))},
      {"C", 31, 3},  // the C and POSIX locales are English
      {"POSIX", 31, 3},
      {"C.UTF-8", 31, 3},
      {"Ca", 0, 3},
      {"UTF-8", 0, 3},
      {"fr_FR.UTF-8@euro", 40, 3},
      {"fr_FR.@euro", 40, 3},
      {"zh_TW.nosuchset", 159, 0},
  };
  // An unknown charset also gives 0, so without this check the ISO8859-1 row could pass by
  // comparing 0 with 0.
  EXPECT_NE(cases[1].charset, 0);
  for (auto& c : cases) {
    // 99 is expected by no row, so an output left unwritten makes the test fail.
    short language = 99, charset = 99;
    SYST::ParseLocaleName(c.name, language, charset);
    EXPECT_EQ(language, c.language) << c.name;
    EXPECT_EQ(charset, c.charset) << c.name;
  }
  short language = 0, charset = 0;
  // A null name gives language -1, which keeps it apart from the 0 of an unknown language.
  SYST::ParseLocaleName(nullptr, language, charset);
  EXPECT_EQ(language, -1);
  EXPECT_EQ(charset, 3);
  EXPECT_STREQ(IsoLanguageCode[31], "en");
  EXPECT_EQ(IsoLanguageCode[0], nullptr);
  EXPECT_EQ(IsoLanguageCode[160], nullptr);
}

TEST(System, LibraryPathAppendsTheLibFolder) {
  TEXT<char> out;
  SYST::MakeLibraryPath(nullptr, u"/opt/v/", out);
  EXPECT_STREQ(out.data, "/opt/v/lib/");
  // An empty old value is treated like null. A leading colon would add an empty entry, which the
  // dynamic linker takes as the current folder.
  SYST::MakeLibraryPath("", u"/opt/v/", out);
  EXPECT_STREQ(out.data, "/opt/v/lib/");
  SYST::MakeLibraryPath("/usr/x", u"/opt/v/", out);
  EXPECT_STREQ(out.data, "/usr/x:/opt/v/lib/");
}

// The variables the locale tests change, put back when the test ends.
struct LocaleVariables {
  ScopedEnv path{"LOCPATH"}, all{"LC_ALL"}, ctype{"LC_CTYPE"}, numeric{"LC_NUMERIC"}, lang{"LANG"},
      libraries{"LD_LIBRARY_PATH"};
};

// Compiles a locale into a private folder; false when the machine lacks the
// locale sources.
static bool MakeLocale(const TempDir& dir, const char* source, const char* name) {
  std::string command = std::string("localedef -i ") + source + " -f UTF-8 " + dir.file(name) +
                        " >/dev/null 2>&1";
  // localedef can return a nonzero status for mere warnings and still write the locale, so the
  // result counts as missing only if its folder is absent too.
  if (system(command.c_str()) != 0 && !Exists(dir.file(name))) return false;
  setenv("LOCPATH", dir.path().c_str(), 1);
  // These three take precedence over LANG and would hide the locale set below.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("LC_NUMERIC");
  setenv("LANG", name, 1);
  return true;
}

TEST(System, ConfigureUnderAnEnglishUtf8Locale) {
  TempDir dir;
  // Declared before MakeLocale changes the environment, so the old values come back even when the
  // test is skipped.
  LocaleVariables variables;
  if (!MakeLocale(dir, "en_US", "en_US.UTF-8")) GTEST_SKIP() << "no locale sources";
  setenv("LD_LIBRARY_PATH", "/somewhere", 1);
  SYST system;
  ASSERT_EQ(system.Configure(nullptr, SYST::NoWindowSystem), 1);
  EXPECT_EQ(system.language, 31);
  EXPECT_EQ(system.charset, 3);
  EXPECT_EQ(system.decimalSeparator, '.');
  EXPECT_EQ(LayDecimalSeparator(), '.');
  EXPECT_EQ(std::u16string(system.systemName), u"Linux");
  EXPECT_TRUE(system.systemRelease.IsValid());
  EXPECT_TRUE(system.machine.IsValid());
  ASSERT_TRUE(system.executableFolder.IsValid());
  EXPECT_EQ(system.executableFolder.data[system.executableFolder.count - 1], u'/');
  char exe[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string folder(exe, size_t(n));
  folder = folder.substr(0, folder.rfind('/') + 1);
  EXPECT_EQ(Narrow(system.executableFolder), folder);
  EXPECT_EQ(std::string(getenv("LD_LIBRARY_PATH")), "/somewhere:" + folder + "lib/");
  EXPECT_TRUE(pthread_equal(system.mainThread, pthread_self()));
  EXPECT_NE(system.programHandle, nullptr);
  EXPECT_GT(system.startTime, 0);
  EXPECT_EQ(system.rack.TakeFreeSlot(), 1);  // slot 0 is never handed out
}

TEST(System, ConfigureHandsAGermanSeparatorToTheFormatter) {
  TempDir dir;
  LocaleVariables variables;
  if (!MakeLocale(dir, "de_DE", "de_DE.UTF-8")) GTEST_SKIP() << "no locale sources";
  SYST system;
  system.Configure(nullptr, SYST::NoWindowSystem);
  EXPECT_EQ(system.language, 28);
  EXPECT_EQ(system.decimalSeparator, ',');
  EXPECT_EQ(LayDecimalSeparator(), ',');
  TEXT<char> text;
  text.Format("%.2f", 1.5);
  EXPECT_STREQ(text.data, "1,50");
}

TEST(System, SignalHandlersInstallOnce) {
  EXPECT_EQ(SYST::SetSignalHandler(SIGUSR1, SYST::CatchAndContinue), 1);
  // Repeating the call for the same signal and handler reports success as well.
  EXPECT_EQ(SYST::SetSignalHandler(SIGUSR1, SYST::CatchAndContinue), 1);
  SYST::InstallSignalHandlers();
  // A write to a closed pipe fails instead of ending the process.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed, the write raises SIGPIPE, whose default action would end the test
  // program before errno could be checked.
  close(fds[0]);
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

// Written by the worker and read by the test thread, hence atomic. 1 means the signal is about to
// be raised, 2 that the handler returned.
static std::atomic<int> CrashStage{0};

static void* CrashingWorker(void*) {
  CrashStage = 1;
  // The signal is sent to this thread rather than caused by a bad access. A handler that returned
  // would therefore let the next line run and not repeat a fault.
  pthread_kill(pthread_self(), SIGSEGV);
  CrashStage = 2;  // never reached: the thread stays parked
  return nullptr;
}

TEST(System, ACrashSignalParksOnlyItsThread) {
  SYST::InstallSignalHandlers();
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, CrashingWorker, nullptr), 0);
  // The parked thread does not end, so joining it would hang the test.
  pthread_detach(t);
  // Waits up to about 30 seconds for the worker to start, so that a slow machine does not fail the
  // test.
  for (int i = 0; i < 30000 && CrashStage == 0; ++i) usleep(1000);
  usleep(50000);  // a thread that went on would have moved the stage by now
  EXPECT_EQ(CrashStage.load(), 1);
}

TEST(System, RackHandsOutEachSlotOnce) {
  RACK rack;
  ASSERT_EQ(rack.Configure(2), 1);
  // Configure(2) gives 64 slots. Marking slot 0 as taken leaves 1 to 63, handed out in rising
  // order, and then -1.
  rack.MarkSlot(0);
  for (int s = 1; s < 64; ++s) EXPECT_EQ(rack.TakeFreeSlot(), s);
  EXPECT_EQ(rack.TakeFreeSlot(), -1);
  rack.FreeSlot(17);
  EXPECT_EQ(rack.TakeFreeSlot(), 17);
}

TEST(System, PrivateFolderIsOwnedAndClosed) {
  TempDir dir;
  std::string runtime = dir.file("run");
  mkdir(runtime.c_str(), 0755);
  ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime);
  mkdir((runtime + "/velunor").c_str(), 0777);
  // The umask may have narrowed the mode given to mkdir. chmod makes the folder really open to
  // all, so the 0700 found later must come from LayPrivateFolder.
  chmod((runtime + "/velunor").c_str(), 0777);
  TEXT<char16_t> folder;
  ASSERT_EQ(SYST::LayPrivateFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), runtime + "/velunor/");
  struct stat st;
  ASSERT_EQ(stat((runtime + "/velunor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TEXT<char16_t> path;
  ASSERT_EQ(SYST::LayPrivatePath("printpreview", path), 1);
  EXPECT_EQ(Narrow(path), runtime + "/velunor/printpreview");
}

TEST(System, PrivateFolderRefusesAPlantedLink) {
  TempDir dir;
  std::string runtime = dir.file("run"), elsewhere = dir.file("elsewhere"), tmp = dir.file("tmp");
  mkdir(runtime.c_str(), 0755);
  mkdir(elsewhere.c_str(), 0755);
  mkdir(tmp.c_str(), 0755);
  symlink(elsewhere.c_str(), (runtime + "/velunor").c_str());
  ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime), tmpVariable("TMP", tmp);
  TEXT<char16_t> folder;
  // The link under the runtime folder is passed over and the call still succeeds, with a folder
  // below TMP. Its name carries the effective user id, which keeps users of a shared folder apart.
  ASSERT_EQ(SYST::LayPrivateFolder(folder), 1);
  EXPECT_EQ(Narrow(folder), tmp + "/velunor-" + std::to_string(geteuid()) + "/");
  // A link planted at the fallback name is refused too.
  runtimeVariable.Unset();
  std::string other = dir.file("tmp2");
  mkdir(other.c_str(), 0755);
  symlink(elsewhere.c_str(), (other + "/velunor-" + std::to_string(geteuid())).c_str());
  // The runtime folder is now unset and the TMP name is a link, so no candidate is left and the
  // call returns 0.
  tmpVariable.Set(other);
  EXPECT_EQ(SYST::LayPrivateFolder(folder), 0);
}
