// The kit that runs Python servers for the tests: a server that fails, never
// names its port or ignores SIGTERM ends in a clear failure, never a hang,
// and its child is always reaped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "PythonPeer.h"

namespace {
// Whether the process is gone and reaped (no such child left).
bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && kill(pid, 0) < 0; }
}  // namespace

TEST(PythonPeerTest, AServerThatCannotStartFailsWithItsStderr) {
  struct CASE {
    const char* script;
    const char* error;  // a part of the failure
  } cases[] = {
      {"import sys\nsys.stderr.write('no module here')\nsys.exit(3)\n", "no module here"},
      {"print('not a port', flush=True)\nimport time\ntime.sleep(600)\n", "no port in \"not a port\""},
      {"print(70000, flush=True)\nimport time\ntime.sleep(600)\n", "no port in \"70000\""},
      {"import sys, time\nsys.stderr.write('slow')\nsys.stderr.flush()\ntime.sleep(600)\n",
       "no port from python3 within the time; its stderr: slow"},
  };
  for (const CASE& c : cases) {
    PYTHON_PEER peer;
    peer.startSeconds = 2;  // the silent server sleeps far longer
    EXPECT_FALSE(peer.Start(c.script)) << c.script;
    EXPECT_NE(peer.error.find(c.error), std::string::npos) << peer.error;
    EXPECT_EQ(peer.port, 0);
    EXPECT_EQ(peer.pid, -1);
  }
}

TEST(PythonPeerTest, AServerIgnoringTermIsKilledAndReaped) {
  PYTHON_PEER peer;
  peer.stopSeconds = 1;
  ASSERT_TRUE(peer.Start("import signal, socket, time\n"
                         "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                         "s = socket.socket()\n"
                         "s.bind(('127.0.0.1', 0))\n"
                         "print(s.getsockname()[1], flush=True)\n"
                         "time.sleep(600)\n"))
      << peer.error;
  EXPECT_GT(peer.port, 0);
  pid_t pid = peer.pid;
  peer.Stop();
  EXPECT_EQ(peer.pid, -1);
  EXPECT_TRUE(Reaped(pid));
}

// A large stderr before the port cannot block the server.
TEST(PythonPeerTest, AChattyServerStillNamesItsPort) {
  PYTHON_PEER peer;
  ASSERT_TRUE(peer.Start("import sys, time\n"
                         "sys.stderr.write('x' * 1000000)\n"
                         "sys.stderr.flush()\n"
                         "print(sys.argv[1], flush=True)\n"
                         "time.sleep(600)\n",
                         {"4321"}))
      << peer.error;
  EXPECT_EQ(peer.port, 4321);
  pid_t pid = peer.pid;
  peer.Stop();
  EXPECT_TRUE(Reaped(pid));
}
