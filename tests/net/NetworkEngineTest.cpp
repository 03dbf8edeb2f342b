// The network engine's machinery: the command ring, the host channels and
// their deadlines on a clock the test sets, readiness of real sockets, the
// connectivity probe, and a restart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HTAnchor.h"
#include "HTLib.h"
#include "HTRequest.h"
#include "LoopbackListener.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "docs/DocumentRecord.h"
#include "net/NetworkEngine.h"

struct NTWK_ACCESS {
  static void SetRunning(NTWK& n, bool on) { n.running_ = on; }
  static void SetWakePipe(NTWK& n, int reader, int writer) { n.pipe_[0] = reader, n.pipe_[1] = writer; }
  static void SetEventSet(NTWK& n, int set) { n.events_ = set; }
  static std::recursive_mutex& DocumentLock(NTWK& n, const DCMT* d) { return n.DocumentLock(d); }
  static bool TakeDrive(NTWK& n) { return n.TakeDrive(); }
  static bool ReleaseDrive(NTWK& n) { return n.ReleaseDrive(); }
  static void PostResult(NTWK& n, uint64_t command) { n.PostResult(command); }
  static void ApplyFedBody(NTWK& n, HTRequest* request) { n.ApplyFedBody(request, nullptr, false); }
  // The dispatch worker said it sleeps; whether a post signalled it since.
  static void SetDispatchAsleep(NTWK& n) {
    n.dispatchSleeping_ = true;
    n.dispatchWake_.Clear();
  }
  static void Execute(NTWK& n, uint64_t command) { n.Execute(command); }
  static void Retire(NTWK& n, DCMT& d) {
    HTRequest* request = static_cast<HTRequest*>(d.request);
    d.request = nullptr;
    HTRequest_setContext(request, nullptr);
    n.RetireRequest(request);
  }
  static void SetListenerAwake(NTWK& n, bool on) { n.listenerAwake_ = on; }
  static int StayAwake(NTWK& n, epoll_event* events) { return n.StayAwake(events); }
  static bool DispatchSignalled(NTWK& n) {
    return n.dispatchWake_.IsPending() != 0;
  }
};

namespace {
long testMs = 100000;
long TestMs() { return testMs; }

class NetworkEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    testMs = 100000;
    engine.clock = TestMs;
  }
  uint32_t Opcode(uint64_t c) { return uint32_t(c); }
  uint32_t Operand(uint64_t c) { return uint32_t(c >> 32); }
  std::vector<uint64_t> Drain() {
    std::vector<uint64_t> all;
    uint64_t c;
    while (engine.TakeCommand(c)) all.push_back(c);
    return all;
  }
  // The ring filled with commands of no request.
  void FillRing() {
    for (int i = 0; i < NTWK_RING_SIZE; i++) ASSERT_EQ(1, engine.PostCommand(NetCommand(NTWK_CANCEL, 5000)));
  }
  static void Address(DCMT& d, const std::string& address) {
    WURI u;
    u.Configure(address.c_str(), nullptr, 0);
    d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  }
  NTWK engine;
};

TEST(ProgramClock, CountsMillisecondsOfTheStartSecond) {
  EXPECT_EQ(976, ProgramClock(50, 999999, 50));
  EXPECT_EQ(2000, ProgramClock(52, 0, 50));
  EXPECT_EQ(1000 + 1, ProgramClock(51, 1024, 50));
}

TEST_F(NetworkEngineTest, TheRingHoldsTwoHundredFiftySixCommands) {
  for (int i = 0; i < NTWK_RING_SIZE; i++) ASSERT_EQ(1, engine.PostCommand(NetCommand(NTWK_LAUNCH, uint32_t(i))));
  EXPECT_EQ(0, engine.PostCommand(NetCommand(NTWK_LAUNCH, 999))) << "the 257th is refused";
  EXPECT_EQ(NTWK_RING_SIZE, engine.PendingCommands());
  uint64_t c;
  ASSERT_TRUE(engine.TakeCommand(c));
  EXPECT_EQ(0u, Operand(c));
  EXPECT_EQ(1, engine.PostCommand(NetCommand(NTWK_CANCEL, 1000)));
  EXPECT_EQ(0, engine.PostCommand(NetCommand(NTWK_CANCEL, 1001)));
  std::vector<uint64_t> all = Drain();
  ASSERT_EQ(size_t(NTWK_RING_SIZE), all.size());
  for (int i = 0; i < NTWK_RING_SIZE - 1; i++) EXPECT_EQ(uint32_t(i + 1), Operand(all[size_t(i)]));
  EXPECT_EQ(NetCommand(NTWK_CANCEL, 1000), all.back()) << "order kept across the wrap";
  EXPECT_FALSE(engine.TakeCommand(c));
}

TEST_F(NetworkEngineTest, SixtyFourChannelsAtMost) {
  HTRequest* request = HTRequest_new();
  int document = 0;
  HTRequest_setContext(request, &document);
  for (int i = 0; i < 32; i++) ASSERT_EQ(1, NTWK::RegisterSocket(&engine, nullptr, 1000 + i, HTEvent_READ));
  for (int i = 0; i < 32; i++) ASSERT_EQ(1, NTWK::ResolveHost(&engine, nullptr, request));
  EXPECT_EQ(0, NTWK::RegisterSocket(&engine, nullptr, 2000, HTEvent_READ)) << "the 65th socket";
  EXPECT_EQ(0, NTWK::ResolveHost(&engine, nullptr, request)) << "the 65th lookup";
  EXPECT_EQ(1, NTWK::RegisterSocket(&engine, nullptr, 1005, HTEvent_WRITE)) << "a socket with a channel reuses it";
  EXPECT_EQ(uint32_t(CHANNEL_USED | CHANNEL_READ | CHANNEL_WRITE), engine.LayChannel(5).flags);
  EXPECT_EQ(NTWK_CHANNELS, engine.LayChannelCount());
  HTRequest_setContext(request, nullptr);
  EXPECT_EQ(0, NTWK::ResolveHost(&engine, nullptr, request)) << "no document: refused";
  HTRequest_delete(request);
}

TEST_F(NetworkEngineTest, FreeingTheLastChannelsLowersTheCount) {
  for (int i = 0; i < 5; i++) NTWK::RegisterSocket(&engine, nullptr, 101 + i, HTEvent_READ);
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, 104, HTEvent_CLOSE));
  EXPECT_EQ(5, engine.LayChannelCount());
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, 105, HTEvent_CLOSE));
  EXPECT_EQ(3, engine.LayChannelCount()) << "past every free channel at the end";
  EXPECT_EQ(0, NTWK::UnregisterSocket(&engine, 105, HTEvent_CLOSE));
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, 101, HTEvent_READ));
  EXPECT_EQ(uint32_t(CHANNEL_USED), engine.LayChannel(0).flags) << "only the read watch ends";
  EXPECT_EQ(1, NTWK::RegisterSocket(&engine, nullptr, 106, HTEvent_READ));
  EXPECT_EQ(106, engine.LayChannel(3).socket) << "the first free channel is taken";
}

TEST_F(NetworkEngineTest, TheListenerWaitsForTheNearestDeadline) {
  std::vector<pollfd> fds;
  EXPECT_EQ(NTWK_LISTEN_WAIT, engine.PrepareListen(testMs, fds)) << "nothing registered: a minute";
  struct Case {
    HTOperation operation;
    long wait;
    uint32_t opcode;
  } cases[] = {
      {HTEvent_FLUSH, NTWK_FLUSH_WAIT, NTWK_FLUSH_TIMER}, {HTEvent_SEND, NTWK_BODY_WAIT, NTWK_BODY_TIMER},
      {HTEvent_WRITE, NTWK_WRITE_WAIT, NTWK_TIMEOUT},     {HTEvent_READ, NTWK_READ_WAIT, NTWK_TIMEOUT},
      {HTEvent_IDLE, NTWK_IDLE_WAIT, NTWK_IDLE_TIMER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    NTWK::RegisterSocket(&engine, nullptr, 300, c.operation);
    // With a channel, a pass at least every step.
    EXPECT_EQ(std::min(c.wait, long(NTWK_LISTEN_STEP)), engine.PrepareListen(testMs, fds));
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(std::min(c.wait - 1, long(NTWK_LISTEN_STEP)), engine.PrepareListen(testMs + 1, fds));
    EXPECT_TRUE(Drain().empty());
    if (c.wait > NTWK_LISTEN_STEP) {
      engine.PrepareListen(testMs + c.wait - 1, fds);
      EXPECT_TRUE(Drain().empty()) << "a pass before the deadline does not end it";
    }
    engine.PrepareListen(testMs + c.wait, fds);
    std::vector<uint64_t> posted = Drain();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(NetCommand(c.opcode, 0), posted[0]);
    NTWK::UnregisterSocket(&engine, 300, HTEvent_CLOSE);
  }
}

TEST_F(NetworkEngineTest, AnIdleChannelHasNoReadDeadline) {
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_READ);
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_IDLE);
  std::vector<pollfd> fds;
  testMs += NTWK_READ_WAIT;
  EXPECT_EQ(std::min(NTWK_IDLE_WAIT - NTWK_READ_WAIT, long(NTWK_LISTEN_STEP)), engine.PrepareListen(testMs, fds));
  EXPECT_TRUE(Drain().empty()) << "no time-out while idle";
  ASSERT_EQ(2u, fds.size());
  EXPECT_EQ(POLLIN, fds[1].events);
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_WRITE);
  EXPECT_FALSE(engine.LayChannel(0).flags & CHANNEL_IDLE) << "a transaction ends the idle state";
}

// The listener's wake-up pipe, given to the engine for one test: whether a
// wake-up was written since the last look.
struct WAKE_PIPE {
  NTWK& engine;
  int ends[2] = {-1, -1};
  bool made;
  explicit WAKE_PIPE(NTWK& e) : engine(e), made(pipe2(ends, O_NONBLOCK) == 0) {
    if (made) NTWK_ACCESS::SetWakePipe(engine, ends[0], ends[1]);
  }
  ~WAKE_PIPE() {
    if (!made) return;
    NTWK_ACCESS::SetWakePipe(engine, 0, 0);
    close(ends[0]);
    close(ends[1]);
  }
  bool Drained() {
    char bytes[64];
    int n = 0;
    for (ssize_t got; (got = read(ends[0], bytes, sizeof bytes)) > 0;) n += int(got);
    return n > 0;
  }
};

// The listener is woken when it must watch something new or time something
// sooner, not when a watch it keeps only moves its deadline later.
TEST_F(NetworkEngineTest, TheListenerIsWokenOnlyForNewWatchesAndSoonerDeadlines) {
  WAKE_PIPE wake(engine);
  ASSERT_TRUE(wake.made);
  struct Step {
    HTOperation operation;
    bool wakes;
    const char* why;
  } steps[] = {
      {HTEvent_READ, true, "a new read watch"},
      {HTEvent_READ, false, "the same watch, a later deadline"},
      {HTEvent_WRITE, true, "a new write watch"},
      {HTEvent_WRITE, false, "the same watch, a later deadline"},
      {HTEvent_FLUSH, true, "a flush is due within 30 ms"},
      {HTEvent_IDLE, false, "already read-watched; the idle deadline is later"},
      {HTEvent_READ, true, "an idle watch had no read deadline"},
      {HTEvent_IDLE, false, "idle again"},
      {HTEvent_WRITE, true, "a write out of the idle state times sooner"},
  };
  for (const Step& step : steps) {
    testMs += 10;
    NTWK::RegisterSocket(&engine, nullptr, 300, step.operation);
    EXPECT_EQ(step.wakes, wake.Drained()) << step.why;
  }
}

// Dropping a watch leaves the listener asleep (an event it still sees finds
// the flag cleared); closing wakes it, as the descriptor may come back at once.
TEST_F(NetworkEngineTest, TheListenerIsWokenWhenASocketClosesNotWhenAWatchIsDropped) {
  WAKE_PIPE wake(engine);
  ASSERT_TRUE(wake.made);
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_READ);
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_WRITE);
  wake.Drained();
  struct Step {
    HTOperation operation;
    bool wakes;
    uint32_t flagsLeft;
  } steps[] = {
      {HTEvent_WRITE, false, CHANNEL_USED | CHANNEL_READ},
      {HTEvent_READ, false, CHANNEL_USED},
      {HTEvent_CLOSE, true, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, 300, step.operation)) << step.operation;
    EXPECT_EQ(step.wakes, wake.Drained()) << step.operation;
    EXPECT_EQ(step.flagsLeft, engine.LayChannel(0).flags) << step.operation;
  }
  EXPECT_EQ(0, engine.LayChannelCount());
  std::vector<pollfd> fds;
  engine.PrepareListen(testMs, fds);
  EXPECT_EQ(1u, fds.size()) << "only the wake-up pipe is watched";
}

TEST_F(NetworkEngineTest, APeerClosingAnIdleChannelIsSeenAsReadable) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // A descriptor number past an fd_set's 1024 works as well.
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  int high = pair[0];
  if (limit.rlim_max > 1600) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (dup2(pair[0], 1500) == 1500) {
      close(pair[0]);
      high = 1500;
    }
  }
  NTWK::RegisterSocket(&engine, nullptr, high, HTEvent_IDLE);
  close(pair[1]);
  std::vector<pollfd> fds;
  engine.PrepareListen(testMs, fds);
  fds[0].fd = -1;  // no wake-up pipe without workers
  ASSERT_EQ(1, poll(fds.data(), nfds_t(fds.size()), 0));
  engine.TakeReady(fds);
  std::vector<uint64_t> posted = Drain();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(NetCommand(NTWK_READABLE, 0), posted[0]);
  EXPECT_FALSE(engine.LayChannel(0).flags & CHANNEL_READ) << "the watch is cleared until registered again";
  close(high);
}

// With the listener's event set, a registration arms its socket there and
// wakes the listener only for a sooner deadline; one event is taken once,
// and the socket waits again only for what is still watched.
TEST_F(NetworkEngineTest, AnEventSetIsArmedByRegistrationsWithoutWakingTheListener) {
  WAKE_PIPE wake(engine);
  ASSERT_TRUE(wake.made);
  int set = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(set, 0);
  NTWK_ACCESS::SetEventSet(engine, set);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  std::vector<pollfd> fds;
  epoll_event events[4];
  auto ready = [&] { return epoll_wait(set, events, 4, 0); };

  engine.PrepareListen(testMs, fds);  // asleep for a minute
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  EXPECT_TRUE(wake.Drained()) << "the read deadline comes sooner than the minute";
  engine.PrepareListen(testMs, fds);  // asleep until that deadline
  ASSERT_EQ(1, write(pair[1], "x", 1));
  ASSERT_EQ(1, ready()) << "armed by the registration";
  engine.TakeEvents(events, 1);
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_READABLE, 0)}, Drain());
  EXPECT_EQ(0, ready()) << "one event only, though the byte is still unread";

  testMs += 10;
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  EXPECT_FALSE(wake.Drained()) << "a new watch with a later deadline";
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_WRITE);
  EXPECT_FALSE(wake.Drained()) << "the listener passes again before the write deadline";
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_FLUSH);
  EXPECT_TRUE(wake.Drained()) << "the flush timer comes sooner";
  ASSERT_EQ(1, ready());
  engine.TakeEvents(events, 1);
  EXPECT_EQ((std::vector<uint64_t>{NetCommand(NTWK_READABLE, 0), NetCommand(NTWK_WRITABLE, 0)}), Drain());

  // A socket still watched for reading after its write event waits again.
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  char byte;
  ASSERT_EQ(1, read(pair[0], &byte, 1));
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_WRITE);
  ASSERT_EQ(1, ready());
  EXPECT_EQ(uint32_t(EPOLLOUT), events[0].events);
  engine.TakeEvents(events, 1);
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_WRITABLE, 0)}, Drain());
  ASSERT_EQ(1, write(pair[1], "y", 1));
  ASSERT_EQ(1, ready()) << "watched again for reading";
  engine.TakeEvents(events, 1);
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_READABLE, 0)}, Drain());

  // Closing takes the socket out of the set; the listener need not wake.
  wake.Drained();
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, pair[0], HTEvent_CLOSE));
  EXPECT_FALSE(wake.Drained());
  epoll_event probe = {};
  EXPECT_NE(0, epoll_ctl(set, EPOLL_CTL_MOD, pair[0], &probe)) << "no longer in the set";

  // A file, which the set does not take, is left to the listener's poll:
  // its registration wakes the listener whatever the deadline.
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  engine.PrepareListen(testMs, fds);
  NTWK::RegisterSocket(&engine, nullptr, fileno(file), HTEvent_READ);
  EXPECT_FALSE(engine.LayChannel(0).armed);
  EXPECT_TRUE(wake.Drained());
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, fileno(file), HTEvent_CLOSE));
  EXPECT_TRUE(wake.Drained()) << "the polled descriptor goes from the listener's list";
  fclose(file);
  NTWK_ACCESS::SetEventSet(engine, -1);
  close(set);
  close(pair[0]);
  close(pair[1]);
}

// An idle channel already waits for reading: the read of its next answer
// keeps that watch, and after the event it is armed again.
TEST_F(NetworkEngineTest, AnIdleChannelsNextReadKeepsItsWatch) {
  int set = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(set, 0);
  NTWK_ACCESS::SetEventSet(engine, set);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  epoll_event events[4];
  auto ready = [&] { return epoll_wait(set, events, 4, 0); };

  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_IDLE);
  uint32_t idle = engine.LayChannel(0).waiting;
  EXPECT_TRUE(idle & EPOLLIN);
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  EXPECT_EQ(idle, engine.LayChannel(0).waiting) << "the same watch";
  ASSERT_EQ(1, write(pair[1], "x", 1));
  ASSERT_EQ(1, ready());
  engine.TakeEvents(events, 1);
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_READABLE, 0)}, Drain());
  EXPECT_EQ(0u, engine.LayChannel(0).waiting) << "taken once";
  EXPECT_EQ(0, ready());
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  EXPECT_EQ(1, ready()) << "armed again; the byte is still unread";

  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, pair[0], HTEvent_CLOSE));
  NTWK_ACCESS::SetEventSet(engine, -1);
  close(set);
  close(pair[0]);
  close(pair[1]);
}

// A command the engine runs without touching the library: a timer of a
// channel that is not in use.
uint64_t Harmless() { return NetCommand(NTWK_IDLE_TIMER, NTWK_CHANNELS - 1); }

// One worker drives the library at a time. What is posted meanwhile signals
// nobody and is run by that worker before it lets go; with nobody driving, a
// post signals the sleeping dispatch worker.
TEST_F(NetworkEngineTest, ACommandPostedWhileAWorkerDrivesIsRunBeforeItLetsGo) {
  NTWK_ACCESS::SetDispatchAsleep(engine);
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  EXPECT_FALSE(NTWK_ACCESS::TakeDrive(engine)) << "a second worker may not drive";
  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  EXPECT_FALSE(NTWK_ACCESS::DispatchSignalled(engine));
  EXPECT_EQ(2, engine.PendingCommands());
  NTWK_ACCESS::ReleaseDrive(engine);
  EXPECT_EQ(0, engine.PendingCommands()) << "run before the drive was let go";

  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  EXPECT_TRUE(NTWK_ACCESS::DispatchSignalled(engine)) << "nobody drives";
  EXPECT_TRUE(NTWK_ACCESS::TakeDrive(engine)) << "free again";
  NTWK_ACCESS::ReleaseDrive(engine);
  EXPECT_EQ(0, engine.PendingCommands());
}

// After a busy round the listener stays awake a moment: a post meanwhile
// signals nobody and is run by the listener, unless another worker drives;
// an event of its set is taken without a sleep. Once it sleeps, posts signal
// the dispatch worker again.
TEST_F(NetworkEngineTest, TheListenerStayingAwakeTakesPostsAndEventsItself) {
  int set = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(set, 0);
  NTWK_ACCESS::SetEventSet(engine, set);
  epoll_event events[NTWK_CHANNELS + 1];
  NTWK_ACCESS::SetDispatchAsleep(engine);

  NTWK_ACCESS::SetListenerAwake(engine, true);
  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  EXPECT_FALSE(NTWK_ACCESS::DispatchSignalled(engine)) << "the listener is awake";
  EXPECT_EQ(-1, NTWK_ACCESS::StayAwake(engine, events));
  EXPECT_EQ(0, engine.PendingCommands()) << "run by the listener";
  EXPECT_FALSE(NTWK_ACCESS::DispatchSignalled(engine));

  // Another worker drives: the post is that worker's, and the listener
  // goes to sleep rather than wait awake for the drive.
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  EXPECT_EQ(0, NTWK_ACCESS::StayAwake(engine, events));
  EXPECT_EQ(1, engine.PendingCommands());
  NTWK_ACCESS::ReleaseDrive(engine);
  EXPECT_EQ(0, engine.PendingCommands());

  // Nothing came: asleep again, so a post signals the dispatch worker.
  EXPECT_EQ(0, NTWK_ACCESS::StayAwake(engine, events));
  ASSERT_EQ(1, engine.PostCommand(Harmless()));
  EXPECT_TRUE(NTWK_ACCESS::DispatchSignalled(engine));
  Drain();

  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  ASSERT_EQ(1, write(pair[1], "x", 1));
  ASSERT_EQ(1, NTWK_ACCESS::StayAwake(engine, events));
  engine.TakeEvents(events, 1);
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_READABLE, 0)}, Drain());
  EXPECT_EQ(1, NTWK::UnregisterSocket(&engine, pair[0], HTEvent_CLOSE));
  NTWK_ACCESS::SetEventSet(engine, -1);
  close(set);
  close(pair[0]);
  close(pair[1]);
}

// A worker that drives and finds the ring full runs the oldest command to
// make room for its result: nobody else would take one.
TEST_F(NetworkEngineTest, TheWorkerThatDrivesMakesRoomForItsOwnResult) {
  for (int i = 0; i < NTWK_RING_SIZE; i++) ASSERT_EQ(1, engine.PostCommand(Harmless()));
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  NTWK_ACCESS::PostResult(engine, NetCommand(NTWK_READABLE, 7));
  std::vector<uint64_t> all = Drain();
  ASSERT_EQ(size_t(NTWK_RING_SIZE), all.size());
  EXPECT_EQ(NetCommand(NTWK_READABLE, 7), all.back());
  NTWK_ACCESS::ReleaseDrive(engine);
}

// Registrations made while a worker other than the listener drives wake the
// listener once, when the drive is let go.
TEST_F(NetworkEngineTest, RegistrationsWhileDrivingWakeTheListenerOnceAtTheEnd) {
  WAKE_PIPE wake(engine);
  ASSERT_TRUE(wake.made);
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_READ);
  NTWK::RegisterSocket(&engine, nullptr, 301, HTEvent_WRITE);
  EXPECT_FALSE(wake.Drained()) << "not while driving";
  EXPECT_FALSE(NTWK_ACCESS::ReleaseDrive(engine)) << "the listener did not drive: nothing for it to look at";
  EXPECT_TRUE(wake.Drained());
  NTWK::RegisterSocket(&engine, nullptr, 302, HTEvent_READ);
  EXPECT_TRUE(wake.Drained()) << "nobody drives: at once";
}

// A delivery to one document's navigator holds that document only: a caller
// cancelling or feeding another document's request goes on meanwhile.
TEST_F(NetworkEngineTest, ADeliveryToOneDocumentHoldsNoOther) {
  DCMT delivered;
  std::vector<std::unique_ptr<DCMT>> others;
  std::recursive_mutex& held = NTWK_ACCESS::DocumentLock(engine, &delivered);
  do others.push_back(std::make_unique<DCMT>());
  while (&NTWK_ACCESS::DocumentLock(engine, others.back().get()) == &held && others.size() < 64);
  DCMT* other = others.back().get();
  ASSERT_NE(&held, &NTWK_ACCESS::DocumentLock(engine, other));
  std::unique_lock<std::recursive_mutex> delivering(held);
  auto caller = std::async(std::launch::async, [&] {
    const unsigned char byte = 'x';
    return engine.CancelRequest(other) + engine.FeedRequest(other, &byte, 1, 0);
  });
  bool went = caller.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  delivering.unlock();
  EXPECT_TRUE(went) << "the caller waited for the other document's delivery";
  EXPECT_EQ(0, caller.get()) << "no request to cancel or feed";
}

TEST_F(NetworkEngineTest, AResultWaitsForRoomInsteadOfBeingLost) {
  NTWK_ACCESS::SetRunning(engine, true);
  for (int i = 0; i < NTWK_RING_SIZE; i++) engine.PostCommand(NetCommand(NTWK_LAUNCH, uint32_t(i)));
  NTWK::RegisterSocket(&engine, nullptr, 300, HTEvent_FLUSH);
  std::thread listener([&] {
    std::vector<pollfd> fds;
    engine.PrepareListen(testMs + NTWK_FLUSH_WAIT, fds);
  });
  uint64_t c;
  ASSERT_TRUE(engine.TakeCommand(c));
  listener.join();
  std::vector<uint64_t> all = Drain();
  ASSERT_EQ(size_t(NTWK_RING_SIZE), all.size());
  EXPECT_EQ(NetCommand(NTWK_FLUSH_TIMER, 0), all.back());
  NTWK_ACCESS::SetRunning(engine, false);
}

TEST_F(NetworkEngineTest, BrokenSocketsAreTimedOut) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  NTWK::RegisterSocket(&engine, nullptr, pair[0], HTEvent_READ);
  NTWK::RegisterSocket(&engine, nullptr, 9999, HTEvent_READ);  // no such descriptor
  engine.ResetChannels();
  EXPECT_EQ((std::vector<uint64_t>{NetCommand(NTWK_TIMEOUT, 1)}), Drain());
  EXPECT_FALSE(engine.LayChannel(1).flags & CHANNEL_READ);
  EXPECT_TRUE(engine.LayChannel(0).flags & CHANNEL_READ);
  close(pair[0]);
  close(pair[1]);
}

// ---- running workers ---------------------------------------------------------------

std::mutex probeMutex;
std::condition_variable probeDone;
std::vector<int> probes;
int64_t wallSeconds = 1000;
int64_t WallClock() { return wallSeconds; }
void OnProbe(int up) {
  std::lock_guard<std::mutex> hold(probeMutex);
  probes.push_back(up);
  probeDone.notify_all();
}

TEST(NetworkEngineRun, ProbesAtMostOnceInThreeSeconds) {
  NTWK engine;
  engine.cipherFolder = RuntimeFolder().c_str();
  engine.wallClock = WallClock;
  engine.onConnectivity = OnProbe;
  engine.probeHost = "localhost";
  EXPECT_EQ(0, engine.CheckConnection()) << "not running";
  ASSERT_EQ(1, engine.Configure());
  EXPECT_EQ(1, engine.CheckConnection());
  wallSeconds += 3;
  EXPECT_EQ(0, engine.CheckConnection());
  {
    std::unique_lock<std::mutex> hold(probeMutex);
    ASSERT_TRUE(probeDone.wait_for(hold, std::chrono::seconds(30), [] { return probes.size() == 1; }));
  }
  EXPECT_EQ(std::vector<int>{1}, probes);
  wallSeconds += 1;
  engine.probeHost = "name.invalid";
  EXPECT_EQ(1, engine.CheckConnection());
  {
    std::unique_lock<std::mutex> hold(probeMutex);
    ASSERT_TRUE(probeDone.wait_for(hold, std::chrono::seconds(30), [] { return probes.size() == 2; }));
  }
  EXPECT_EQ(0, probes[1]);
  engine.Terminate();
  EXPECT_FALSE(engine.IsConfigured());
}

// Ids of requests, seen through their cancels: each run of the engine
// counts from 1 again.
TEST(NetworkEngineRun, RequestIdsStartAgainAtOneAfterARestart) {
  NTWK engine;
  engine.cipherFolder = RuntimeFolder().c_str();
  std::vector<std::unique_ptr<DCMT>> documents;  // outlive the engine's runs
  // A server that takes the connections and never answers: each request
  // still runs when it is cancelled.
  int port = 0;
  int silent = ListenOnLoopback(port);
  ASSERT_GE(silent, 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto ids = [&] {
    std::vector<unsigned> seen;
    for (int i = 0; i < 3; i++) {
      documents.push_back(std::make_unique<DCMT>());
      DCMT& d = *documents.back();
      WURI u;
      u.Configure(address.c_str(), nullptr, 0);
      d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
      EXPECT_EQ(1, engine.StartRequest(&d, 0, nullptr));
      EXPECT_EQ(1, engine.CancelRequest(&d));
      seen.push_back(d.stoppedRequest);
    }
    return seen;
  };
  ASSERT_EQ(1, engine.Configure());
  EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), ids());
  engine.Terminate();
  ASSERT_EQ(1, engine.Configure());
  EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), ids());
  engine.Terminate();
  close(silent);
}

// Launches the full ring cannot take wait after it, in their order, behind
// the workers' results; past the waiting limit a start is refused and
// fails its document as a full ring did.
TEST_F(NetworkEngineTest, LaunchesPastAFullRingWaitInOrderUpToTheLimit) {
  HTLibInit(0);
  engine.waitingLimit = 3;
  ASSERT_NO_FATAL_FAILURE(FillRing());
  DCMT d[4];
  for (int i = 0; i < 4; i++) Address(d[i], "http://example.org/" + std::to_string(i));
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(1, engine.StartRequest(&d[i], 0, nullptr)) << i;
    EXPECT_EQ(DocumentRequested, d[i].state) << i;
  }
  EXPECT_EQ(3, engine.WaitingLaunches());
  EXPECT_EQ(0, engine.StartRequest(&d[3], 0, nullptr)) << "past the limit";
  EXPECT_EQ(DocumentFailed, d[3].state);
  EXPECT_EQ(1, d[3].done.InTime(0)) << "its waiter is woken";
  EXPECT_EQ(nullptr, d[3].request);
  EXPECT_EQ(3, engine.LayRequestCount());
  // Room in the ring goes to a result first; the launches follow the ring.
  uint64_t c;
  ASSERT_TRUE(engine.TakeCommand(c));
  ASSERT_EQ(1, engine.PostCommand(NetCommand(NTWK_READABLE, 7)));
  EXPECT_EQ(0, engine.PostCommand(NetCommand(NTWK_READABLE, 8))) << "the ring itself is full again";
  std::vector<uint64_t> all = Drain();
  ASSERT_EQ(size_t(NTWK_RING_SIZE + 3), all.size());
  EXPECT_EQ(NetCommand(NTWK_READABLE, 7), all[NTWK_RING_SIZE - 1]);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(NetCommand(NTWK_LAUNCH, uint32_t(HTRequest_uid(static_cast<HTRequest*>(d[i].request)))),
              all[size_t(NTWK_RING_SIZE + i)])
        << i;
  EXPECT_EQ(0, engine.WaitingLaunches());
  EXPECT_EQ(0, engine.PendingCommands());
  // Empty again: a launch goes straight into the ring.
  ASSERT_EQ(1, engine.StartRequest(&d[3], 0, nullptr));
  EXPECT_EQ(0, engine.WaitingLaunches());
  EXPECT_EQ(1, engine.PendingCommands());
  Drain();
  for (DCMT& x : d) {
    HTRequest* request = static_cast<HTRequest*>(x.request);
    engine.CancelRequest(&x);
    NTWK::OnRequestDone(request, nullptr, &engine, 0);
  }
  EXPECT_EQ(0, engine.LayRequestCount());
  HTLibTerminate();
}

// A request stopped while its launch waits gets no cancel ahead of its
// launch: the launch finds it let go and retires it, sending nothing.
TEST_F(NetworkEngineTest, AWaitingLaunchStoppedBeforeItRunsRetiresAtItsTurn) {
  HTLibInit(0);
  ASSERT_NO_FATAL_FAILURE(FillRing());
  DCMT d;
  Address(d, "http://example.org/page");
  ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  uint32_t id = uint32_t(HTRequest_uid(static_cast<HTRequest*>(d.request)));
  EXPECT_EQ(1, engine.CancelRequest(&d));
  EXPECT_EQ(0, engine.IsRequestConcluded(&d)) << "the request is still the engine's";
  std::vector<uint64_t> all = Drain();
  ASSERT_EQ(size_t(NTWK_RING_SIZE + 1), all.size()) << "no cancel was posted";
  EXPECT_EQ(NetCommand(NTWK_LAUNCH, id), all.back());
  NTWK_ACCESS::Execute(engine, all.back());
  EXPECT_EQ(0, engine.LayRequestCount());
  EXPECT_EQ(1, engine.IsRequestConcluded(&d));
  HTLibTerminate();
}

// A launch the full ring refuses leaves nothing hanging: the document lets
// go of its request, fails and wakes its waiter, and the request retires.
TEST_F(NetworkEngineTest, ALaunchRefusedForAFullRingFailsItsDocument) {
  HTLibInit(0);
  engine.waitingLimit = 0;  // no launch may wait for room
  ASSERT_NO_FATAL_FAILURE(FillRing());
  DCMT d;
  Address(d, "http://example.org/page");
  EXPECT_EQ(0, engine.StartRequest(&d, 0, nullptr));
  EXPECT_EQ(nullptr, d.request);
  EXPECT_EQ(DocumentFailed, d.state);
  EXPECT_EQ(1, d.done.InTime(0)) << "the waiter is woken";
  EXPECT_EQ(0, engine.LayRequestCount());
  EXPECT_EQ(size_t(NTWK_RING_SIZE), Drain().size()) << "nothing else was posted";
  // With room again, the document starts.
  EXPECT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  EXPECT_EQ(1, engine.LayRequestCount());
  HTRequest* request = static_cast<HTRequest*>(d.request);
  EXPECT_EQ(1, engine.CancelRequest(&d));
  NTWK::OnRequestDone(request, nullptr, &engine, 0);  // as the library ends it
  EXPECT_EQ(0, engine.LayRequestCount());
  HTLibTerminate();
}

TEST(NetworkEngineRun, WithoutTheTlsLibrariesNothingStarts) {
  NTWK engine;
  engine.cipherFolder = "/nonexistent/";
  // The binding is process-wide: once bound, it stays.
  int bound = engine.Configure();
  if (bound) GTEST_SKIP() << "TLS already bound in this process";
  EXPECT_FALSE(engine.IsConfigured());
  EXPECT_EQ(0, engine.CheckConnection());
}
// A request cancelled while its launch still waits in the ring never goes
// out: its launch retires it, and the cancel after it finds nothing.
TEST_F(NetworkEngineTest, ACancelBeforeTheLaunchRunsSendsNothing) {
  HTLibInit(0);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, listen(listener, 4));
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length));
  DCMT d;
  WURI u;
  u.Configure(("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x").c_str(), nullptr, 0);
  d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  ASSERT_EQ(1, engine.CancelRequest(&d));
  std::vector<uint64_t> commands = Drain();
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ(NTWK_LAUNCH, Opcode(commands[0]));
  EXPECT_EQ(NTWK_CANCEL, Opcode(commands[1]));
  for (uint64_t c : commands) NTWK_ACCESS::Execute(engine, c);
  EXPECT_EQ(0, engine.LayRequestCount()) << "retired at its launch";
  EXPECT_EQ(nullptr, d.request);
  EXPECT_EQ(DocumentRequested, d.state) << "the document was let go of, not ended";
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 0)) << "no connection was made";
  close(listener);
  HTLibTerminate();
}

// A request for a local file (preemptive or not) is launched by its caller
// when no worker drives the library: no command is left for the dispatch
// worker and it is not woken. While another worker drives, the launch waits
// in the ring for that worker.
TEST_F(NetworkEngineTest, ALocalRequestIsLaunchedByItsCallerWhenTheLibraryIsFree) {
  HTLibInit(0);
  TempDir dir;  // empty: the bare library's launch fails at once, leaving nothing
  const struct {
    unsigned flags;
    bool elsewhere;  // another worker drives
  } cases[] = {{FetchPreemptive, false}, {FetchPreemptive, true}, {0, false}, {0, true}};
  for (const auto& c : cases) {
    const bool elsewhere = c.elsewhere;
    NTWK_ACCESS::SetDispatchAsleep(engine);
    if (elsewhere) std::thread([&] { ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine)); }).join();
    DCMT d;
    Address(d, "file://" + dir.file("page.txt"));
    ASSERT_EQ(1, engine.StartRequest(&d, c.flags, nullptr)) << elsewhere;
    EXPECT_FALSE(NTWK_ACCESS::DispatchSignalled(engine)) << elsewhere;
    std::vector<uint64_t> left = Drain();
    if (elsewhere) {
      ASSERT_EQ(1u, left.size());
      EXPECT_EQ(NTWK_LAUNCH, Opcode(left[0])) << "left to the worker that drives";
      // Let go of before it runs: the launch retires it.
      ASSERT_EQ(1, engine.CancelRequest(&d));
      for (uint64_t c : Drain()) left.push_back(c);
      for (uint64_t c : left) NTWK_ACCESS::Execute(engine, c);
      NTWK_ACCESS::ReleaseDrive(engine);
    } else {
      EXPECT_TRUE(left.empty()) << "launched by the caller";
      // The bare library has no filters to end it: retired here.
      NTWK_ACCESS::Retire(engine, d);
    }
    EXPECT_EQ(0, engine.LayRequestCount()) << elsewhere;
  }
  HTLibTerminate();
}

// A body fed while another worker drives the library is made into the
// entity by that worker: until then the library reads the previous body,
// whole and unchanged, though the document's text was replaced.
TEST_F(NetworkEngineTest, ABodyFedWhileTheLibraryIsDrivenLeavesTheSentBodyAlone) {
  DCMT d;
  WURI u;
  u.Configure("http://example.org/up", nullptr, 0);
  d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  HTRequest* request = HTRequest_new();
  HTRequest_setUid(request, 7);
  HTRequest_setContext(request, &d);
  d.request = request;
  auto sent = [&] {
    HTAnchor* body = HTRequest_entityAnchor(request);
    return body && HTAnchor_document(body) ? std::string(HTAnchor_document(body), size_t(HTAnchor_length(body)))
                                           : std::string("(none)");
  };
  auto feed = [&](const std::string& text) {
    return engine.FeedRequest(&d, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), 0);
  };
  const std::string first = "first";
  const std::string second = "a second body, longer than the first, which moves the document's text";
  ASSERT_EQ(1, feed(first));
  EXPECT_EQ(first, sent()) << "made at once: nobody drove";
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_SEND_BODY, 7)}, Drain());

  std::thread([&] { ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine)); }).join();
  ASSERT_EQ(1, feed(second));
  EXPECT_EQ(second, std::string(d.address.query.data, size_t(d.address.query.count)));
  EXPECT_EQ(first, sent()) << "the library's body changed under the worker that drives";
  EXPECT_EQ(std::vector<uint64_t>{NetCommand(NTWK_FEED_BINARY, 7)}, Drain());
  ASSERT_EQ(1, feed(first + first));  // replaced once more before the worker came to it
  EXPECT_EQ(first, sent());
  Drain();

  // The worker that drives applies the feed: the latest text goes.
  NTWK_ACCESS::ReleaseDrive(engine);
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  NTWK_ACCESS::ApplyFedBody(engine, request);
  NTWK_ACCESS::ReleaseDrive(engine);
  EXPECT_EQ(first + first, sent());
  d.request = nullptr;
  HTRequest_delete(request);
}
}  // namespace
