// Remote objects: a page reaches the objects of a page with a machine of its
// own over a channel of the system layer. Each page here serves its channel
// on a thread of its own when the listener says data wait, as a page's
// thread would; the asking page blocks until the answer comes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "bindings/HeadlessPage.h"
#include "host/Channels.h"
#include "sys/Darevura.h"

namespace {

class PEER : public HEADLESS_PAGE {
public:
  std::mutex lock;
  std::condition_variable wake;
  std::deque<int> sockets;
  bool stop = false;
  std::atomic<bool> deaf{false};  // hears requests and never answers
  std::thread server;

  void Serve() {
    server = std::thread([this] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        wake.wait(hold, [this] { return stop || !sockets.empty(); });
        if (stop) return;
        int socket = sockets.front();
        sockets.pop_front();
        hold.unlock();
        if (!deaf) DarevuraReceiveRequest(socket, nullptr, 0);
        hold.lock();
      }
    });
  }
  // A page serves its channels on the thread that also waits for its own
  // answers; the asking page here never serves once set up, so that no
  // server thread reads the answer it waits for.
  void StopServing() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    wake.notify_all();
    if (server.joinable()) server.join();
  }
  void OnChannelData(SNPS_CLNT*, int socket) override {
    std::lock_guard<std::mutex> hold(lock);
    sockets.push_back(socket);
    wake.notify_all();
  }
  ~PEER() override {
    StopServing();
    host.Free();
  }
};

PEER* Joiner = nullptr;
std::thread JoinThread;

void InviteByJoining(PAGE*, int number) {
  JoinThread = std::thread([number] { Joiner->host.OpenChannel(nullptr, number); });
}

class RemoteObjects : public ::testing::Test {
protected:
  std::string folder;
  PEER near, far;
  VOZU_CNCT* client = nullptr;
  void SetUp() override {
    char pattern[] = "/tmp/remote-objects-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ChannelReceiveTimeout = 1;
    ChannelInvitePage = InviteByJoining;
    ASSERT_TRUE(near.Load("<p>near</p>"));
    ASSERT_TRUE(far.Load("<p>far</p>"));
    far.Run("var o = {a: 1, s: 'two', nested: {x: 5}, f: function (p) { return this.a + p }};"
            "function count() { return arguments.length }"
            // Names reach only what this machine has seen.
            "function named() { return o.fresh }");
    near.Serve();
    far.Serve();
    Joiner = &far;
    client = near.host.OpenChannel(&far, -1);
    if (JoinThread.joinable()) JoinThread.join();
    ASSERT_TRUE(client);
    ASSERT_TRUE(far.host.channels.first);
    // The joined side learns its peer's origin from the page that invited it.
    far.host.channels.first->item->peerOrigin.Load("http://a.test");
    near.StopServing();
    sxSlot* remote = near.host.GrantStranger(client, 0, 0);
    ASSERT_TRUE(remote);
    sxSlot cell = {};
    fxReference(near.host.machine, &cell, remote);
    near.host.SetProperty(near.host.window, fxID(near.host.machine, u"remote"), &cell);
  }
  void TearDown() override {
    ChannelInvitePage = nullptr;
    ChannelReceiveTimeout = 15;
    rmdir(folder.c_str());
  }
};

TEST_F(RemoteObjects, ReadsAndCallsReachThePeer) {
  EXPECT_EQ(near.Run("console.log(remote.o.a, remote.o.s, remote.o.nested.x, typeof remote.missing)"),
            "1 two 5 undefined");
  EXPECT_EQ(near.Run("console.log(remote.o.f(2), remote.o === remote.o)"), "3 true");
  // At most 32 arguments cross.
  std::string forty;
  for (int i = 0; i < 40; i++) forty += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(near.Run("console.log(remote.count(" + forty + "), remote.count(1, 'b'))"), "32 2");
}

TEST_F(RemoteObjects, WritesDefineSetAndDelete) {
  near.Run("var o = remote.o; o.a = 10; o.fresh = 7; o.s = undefined;");
  EXPECT_EQ(far.Run("console.log(o.a, o.fresh, 's' in o)"), "10 7 false");
  // A name the remote object did not have reads back from the local copy.
  far.Run("o.fresh = 8; o.a = 11;");
  EXPECT_EQ(near.Run("console.log(o.fresh, o.a)"), "7 10");
  EXPECT_EQ(near.Run("console.log(remote.o.nested.x)"), "5");
}

TEST_F(RemoteObjects, AClosedChannelAnswersNothing) {
  near.Run("var o = remote.o;");
  near.host.CloseChannel(client, 0);
  EXPECT_EQ(near.Run("console.log(typeof o.a, typeof remote.o, typeof o.f)"), "undefined undefined undefined");
  EXPECT_EQ(near.host.channels.first, nullptr);
}

TEST_F(RemoteObjects, APeerThatNeverAnswersReleasesThePage) {
  near.Run("var o = remote.o;");
  far.deaf = true;
  EXPECT_EQ(near.Run("console.log(typeof o.a)"), "undefined");
}

}  // namespace
