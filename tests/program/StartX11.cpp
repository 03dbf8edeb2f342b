// The program started as a user starts it, many times against one
// long-running X server: every start shows its window and ends when the
// window is closed, or fails at once with a message; none runs invisible.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "sys/SmokeRun.h"
#include "CloseRequest.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Only a hang is caught with these; a slow machine stays far inside them.
constexpr auto HangLimit = std::chrono::seconds(180);
constexpr int Starts = 200;
// Starts run side by side in waves against the one server, so the run's
// length is that of a few starts per wave, not of two hundred in a row.
constexpr int AtOnce = 4;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Child {
  pid_t pid = 0;
  int status = 0;
  bool ended = false;
  bool Poll() {
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  }
  void Kill() {
    if (ended || pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ended = true;
  }
};

struct ProgramStart : ::testing::Test {
  static inline pid_t server = 0;
  static inline int number = -1;
  static void SetUpTestSuite() {
    if (!server) StartVirtualDisplay(number, server, 1024, 768);
  }
  static void TearDownTestSuite() {
    StopVirtualDisplay(server);
    server = 0;
  }

  TempDir tmp;
  Display* peer = nullptr;
  std::string display;

  void SetUp() override {
    if (!server) GTEST_SKIP() << "Xvfb is not available";
    display = ":" + std::to_string(number);
    peer = XOpenDisplay(display.c_str());
    ASSERT_NE(peer, nullptr);
    // A closing program's window can go between listing and reading it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_EQ(0, mkdir(tmp.file("home").c_str(), 0755));
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
  }

  // The environment of a user's start: this display, a home of its own and
  // none of the test switches.
  std::vector<std::string> Environment(const char* displayName) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("HOME=", 0) == 0 || v.rfind("VELUNOR_", 0) == 0) continue;
      env.push_back(v);
    }
    if (displayName) env.push_back(std::string("DISPLAY=") + displayName);
    env.push_back("HOME=" + tmp.file("home"));
    return env;
  }

  Child Start(const std::vector<std::string>& env, const std::string& err) {
    std::vector<char*> envp;
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&a, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {VELUNOR_PROGRAM, nullptr};
    Child c;
    if (posix_spawn(&c.pid, VELUNOR_PROGRAM, &a, nullptr, const_cast<char* const*>(argv), envp.data()) != 0) c.pid = 0;
    posix_spawn_file_actions_destroy(&a);
    return c;
  }

  struct SHOWN {
    Window id;
    pid_t pid;  // the process the window names (_NET_WM_PID), 0 when none
  };

  // The program's top-level windows that the server shows.
  std::vector<SHOWN> ShownWindows() {
    std::vector<SHOWN> found;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &count)) return found;
    Atom pidAtom = XInternAtom(peer, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      XWindowAttributes a;
      if (!XGetClassHint(peer, children[i], &hint)) continue;
      bool ours = hint.res_class && !strcmp(hint.res_class, "Velunor");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (!ours || !XGetWindowAttributes(peer, children[i], &a) || a.map_state != IsViewable) continue;
      SHOWN w{children[i], 0};
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(peer, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success && data) {
        if (format == 32 && items == 1) w.pid = pid_t(*reinterpret_cast<long*>(data));
        XFree(data);
      }
      found.push_back(w);
    }
    if (children) XFree(children);
    return found;
  }

  void AskToClose(Window w) { SendCloseRequest(peer, w); }

};

TEST_F(ProgramStart, EveryStartShowsItsWindowAndEndsWhenItCloses) {
  std::vector<std::string> env = Environment(display.c_str());
  for (int first = 1; first <= Starts; first += AtOnce) {
    // The windows of the wave before are gone before the next starts.
    auto start = Clock::now();
    while (!ShownWindows().empty()) {
      ASSERT_LT(Clock::now() - start, HangLimit) << "run " << first << ": an earlier window stays";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int count = std::min(AtOnce, Starts - first + 1);
    std::vector<Child> children;
    std::vector<std::string> errs;
    for (int k = 0; k < count; ++k) {
      errs.push_back(tmp.file("stderr" + std::to_string(k) + ".txt"));
      children.push_back(Start(env, errs.back()));
      ASSERT_GT(children.back().pid, 0);
    }
    auto KillAll = [&] {
      for (Child& c : children) c.Kill();
    };
    // Each start shows its own window (or ends, which fails below); each
    // shown window is asked to close as soon as it shows.
    std::vector<bool> closed(size_t(count), false);
    start = Clock::now();
    for (;;) {
      bool waiting = false;
      std::vector<SHOWN> shown = ShownWindows();
      for (int k = 0; k < count; ++k) {
        Child& c = children[size_t(k)];
        if (closed[size_t(k)]) continue;
        for (const SHOWN& w : shown)
          if (w.pid == c.pid) {
            AskToClose(w.id);
            closed[size_t(k)] = true;
            break;
          }
        if (closed[size_t(k)]) continue;
        if (c.Poll()) {
          std::string said = Slurp(errs[size_t(k)]);
          KillAll();
          FAIL() << "run " << first + k << ": ended without a window; stderr:\n" << said;
        }
        waiting = true;
      }
      if (!waiting) break;
      if (Clock::now() - start >= HangLimit) {
        KillAll();
        FAIL() << "run " << first << ": a start shows no window and does not end";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    start = Clock::now();
    for (int k = 0; k < count; ++k) {
      Child& c = children[size_t(k)];
      while (!c.Poll() && Clock::now() - start < HangLimit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!c.ended) {
        KillAll();
        FAIL() << "run " << first + k << ": still running after its window was closed";
      }
      ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0)
          << "run " << first + k << ": status " << c.status << "; stderr:\n" << Slurp(errs[size_t(k)]);
    }
  }
}

// A display that does not answer: a message naming it and a failing status,
// never a quiet run elsewhere.
TEST_F(ProgramStart, AnUnreachableDisplayFailsLoudly) {
  std::string err = tmp.file("stderr.txt");
  struct CASE {
    const char* display;
    const char* platform;
    const char* named;
  } cases[] = {
      {":4093", nullptr, ":4093"},  // no server there
      {":4093", "x11", ":4093"},
      {"no-such-host.invalid:0", nullptr, "no-such-host.invalid:0"},
      {display.c_str(), "carrier-pigeon", "carrier-pigeon"},  // no such backend
  };
  for (const CASE& c : cases) {
    std::vector<std::string> env = Environment(c.display);
    if (c.platform) env.push_back(std::string("VELUNOR_PLATFORM=") + c.platform);
    Child child = Start(env, err);
    ASSERT_GT(child.pid, 0);
    auto start = Clock::now();
    while (!child.Poll() && Clock::now() - start < HangLimit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!child.ended) {
      child.Kill();
      ADD_FAILURE() << c.named << ": still running";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) != 0) << c.named << ": status " << child.status;
    std::string said = Slurp(err);
    EXPECT_NE(said.find(c.named), std::string::npos) << c.named << ": stderr:\n" << said;
    EXPECT_TRUE(ShownWindows().empty()) << c.named;
  }
}

}  // namespace
