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
#include <vector>

#include "bindings/HeadlessPage.h"
#include "docs/PortMessages.h"
#include "host/Channels.h"
#include "host/ServiceKit.h"
#include "sys/Darevura.h"

using vozu::InstanceOf;

namespace {

class PEER : public HEADLESS_PAGE {
public:
  std::mutex lock;
  std::condition_variable wake;
  std::deque<int> sockets;
  bool stop = false;
  std::atomic<bool> deaf{false};  // hears requests and never answers
  bool serving = false;            // inside a receive, which drains every frame queued
  std::thread server;

  void Serve() {
    server = std::thread([this] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        wake.wait(hold, [this] { return stop || !sockets.empty(); });
        if (stop) return;
        int socket = sockets.front();
        sockets.pop_front();
        serving = true;
        hold.unlock();
        if (!deaf) DarevuraReceiveRequest(socket, nullptr, 0);
        hold.lock();
        serving = false;
        wake.notify_all();
      }
    });
  }
  // Waits until the server is out of its receive, which would otherwise
  // answer a request arriving while it drains the socket, deaf or not.
  void WaitIdle() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [this] { return stop || (!serving && sockets.empty()); });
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
            "function Point(x) { this.x = x; ran = true } Point.prototype.kind = 'point'; var ran = false;"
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

TEST_F(RemoteObjects, ProxiesEnumerateAndConstruct) {
  // The peer's own names, taken into this machine's names (some it never saw).
  EXPECT_EQ(near.Run("console.log(JSON.stringify(Object.keys(remote.o)))"), "[\"a\",\"s\",\"nested\",\"f\"]");
  EXPECT_EQ(near.Run("var seen = []; for (var k in remote.o.nested) seen.push(k + '=' + remote.o.nested[k]);"
                     "console.log(seen.join())"),
            "x=5");
  // A new instance of the peer's constructor, whose body does not run.
  EXPECT_EQ(near.Run("var p = new remote.Point(3); console.log(typeof p, p.kind, typeof p.x, remote.ran)"),
            "object point undefined false");
  // Nothing to walk once the channel closed; a new on a closed proxy gives nothing.
  near.Run("var o = remote.o, P = remote.Point;");
  near.host.CloseChannel(client, 0);
  EXPECT_EQ(near.Run("console.log(Object.keys(o).length, typeof new P(1))"), "0 undefined");
  // Other host objects are still no constructors.
  EXPECT_EQ(near.Run("try { new document(); console.log('made') } catch (e) { console.log(e.name) }"), "TypeError");
}

TEST_F(RemoteObjects, WritesDefineSetAndDelete) {
  near.Run("var o = remote.o; o.a = 10; o.fresh = 7; o.s = undefined;");
  EXPECT_EQ(far.Run("console.log(o.a, o.fresh, 's' in o)"), "10 7 false");
  // A name the remote object did not have reads back from the local copy.
  far.Run("o.fresh = 8; o.a = 11;");
  EXPECT_EQ(near.Run("console.log(o.fresh, o.a)"), "7 10");
  EXPECT_EQ(near.Run("console.log(remote.o.nested.x)"), "5");
}

// A remote array's elements read and write through its proxy as its named
// properties do: by index, through the text of an index, in a loop up to
// its length; past the end, undefined. A written element reads back from
// the local copy, as a written name does.
TEST_F(RemoteObjects, ElementsReadAndWriteThroughTheProxy) {
  far.Run("var list = [10, 'b', {x: 3}, , 5.5]; var text = new String('hey');");
  EXPECT_EQ(near.Run("var l = remote.list; console.log(l.length, l[0], l[1], l[2].x, l['1'], l[4], typeof l[3], "
                     "typeof l[9])"),
            "5 10 b 3 b 5.5 undefined undefined");
  EXPECT_EQ(near.Run("var seen = []; for (var i = 0; i < l.length; i++) seen.push(typeof l[i]); console.log(seen.join())"),
            "number,string,object,undefined,number");
  // An index past 2^31 - 1 or a numeric text is an ordinary name on both sides.
  far.Run("list[4294967296] = 'far'; list['-1'] = 'minus';");
  EXPECT_EQ(near.Run("console.log(l[4294967296], l[-1], l['01'])"), "far minus undefined");
  near.Run("l[0] = 11; l[6] = 'new'; l[1] = undefined;");
  EXPECT_EQ(far.Run("console.log(list[0], list[6], list.length, 1 in list)"), "11 new 7 false");
  EXPECT_EQ(near.Run("console.log(l[0], l[6], remote.text[1], remote.text.length)"), "11 new e 3");
}

// Proxies the script dropped go with their records at a collection; a kept
// proxy stays the one of its object and still reaches it.
TEST_F(RemoteObjects, ProxiesTheScriptDroppedAreFreed) {
  far.Run("var bag = {}; for (var i = 0; i < 300; i++) bag['k' + i] = {i: i};");
  EXPECT_EQ(near.Run("var kept = remote.o, sum = 0, b = remote.bag;"
                     "for (var i = 0; i < 300; i++) sum += b['k' + i].i; b = null; console.log(sum)"),
            "44850");
  EXPECT_GE(near.host.strangers.count, 3);
  near.host.FreeUnreachable(true);
  // The window's, the kept one's, and the one the result cell may hold.
  EXPECT_LE(near.host.strangers.count, 3);
  EXPECT_EQ(near.Run("console.log(kept === remote.o, kept.a, kept.f(1), remote.bag.k7.i)"), "true 1 2 7");
}

// The peer lets go of the objects whose proxies this side freed: a release
// goes out as each proxy's record goes, and the peer's next answer comes
// after it read them. What is still named keeps its handle.
TEST_F(RemoteObjects, ThePeerLetsGoOfObjectsWhoseProxiesWereFreed) {
  far.Run("var bag = {}; for (var i = 0; i < 300; i++) bag['k' + i] = {i: i};");
  VOZU_CNCT* farSide = far.host.channels.first->item;
  EXPECT_EQ(near.Run("var kept = remote.o, again = remote.o, sum = 0, b = remote.bag;"
                     "for (var i = 0; i < 300; i++) sum += b['k' + i].i; b = null; console.log(sum, kept === again)"),
            "44850 true");
  far.WaitIdle();
  EXPECT_GE(farSide->granted.LayCount(), 302);
  near.Run("again = null;");
  near.host.FreeUnreachable(true);
  EXPECT_EQ(near.Run("console.log(kept.a)"), "1");
  // The window, o (kept), and at most one the result cell held.
  EXPECT_LE(farSide->granted.LayCount(), 3);
  EXPECT_EQ(near.Run("console.log(kept === remote.o, kept.f(1), remote.bag.k7.i)"), "true 2 7");
}

// Grants of one handle are counted: a release of fewer than were made keeps
// it; the last lets it go, and the object's next grant is a new handle. A
// full table refuses new objects.
TEST_F(RemoteObjects, HandlesGoOnlyWhenEveryGrantIsReleased) {
  sxMachine* the = far.host.machine;
  VOZU_HANDLES table;
  sxSlot* window = far.host.window;
  sxSlot* document = far.host.document;
  uint64_t handle = table.Grant(the, window);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(table.Grant(the, window), handle);
  EXPECT_EQ(table.Grant(the, document, 1), 0u) << "past the limit";
  table.Release(the, handle, 1);
  EXPECT_EQ(table.Find(handle), window);
  table.Release(the, handle ^ (uint64_t(1) << 32), 1);  // another generation: nothing
  EXPECT_EQ(table.Find(handle), window);
  table.Release(the, handle, 5);
  EXPECT_EQ(table.Find(handle), nullptr);
  EXPECT_EQ(table.LayCount(), 0);
  uint64_t next = table.Grant(the, window);
  EXPECT_NE(next, handle);
  EXPECT_EQ(table.Find(next), window);
  table.Clear(the);
}

// A second opening to the same page hands back the channel it has: no
// invitation goes out, neither side gains a channel, and the one there
// goes on answering.
TEST_F(RemoteObjects, ASecondOpeningToThePageSendsNothing) {
  static int invitations;
  invitations = 0;
  ChannelInvitePage = [](PAGE*, int) { invitations++; };
  const long nearChannels = near.host.channels.count, farChannels = far.host.channels.count;
  EXPECT_EQ(near.host.OpenChannel(&far, -1), client);
  EXPECT_EQ(invitations, 0);
  EXPECT_EQ(near.host.channels.count, nearChannels);
  EXPECT_EQ(far.host.channels.count, farChannels);
  EXPECT_EQ(near.Run("console.log(remote.o.a)"), "1");
}

TEST_F(RemoteObjects, AClosedChannelAnswersNothing) {
  near.Run("var o = remote.o;");
  near.host.CloseChannel(client, 0);
  EXPECT_EQ(near.Run("console.log(typeof o.a, typeof remote.o, typeof o.f)"), "undefined undefined undefined");
  EXPECT_EQ(near.host.channels.first, nullptr);
}

TEST_F(RemoteObjects, APeerThatNeverAnswersReleasesThePage) {
  near.Run("var o = remote.o;");
  far.WaitIdle();
  far.deaf = true;
  EXPECT_EQ(near.Run("console.log(typeof o.a)"), "undefined");
}

// A plug-in host's side of a channel, as far as scripts reach it: its root
// is a plug-in object (handle 1) with a property "volume"; "play" is a
// method it runs; it names properties by the page machine's IDs.
class PLUGIN_HOST : public SNPS_CLNT {
public:
  uint16_t volumeID = 0, playID = 0;
  int volume = 7;
  std::vector<std::string> heard;  // "stamp code object id argc"
  std::atomic<int> attention{0};
  void PayAttention(int) override { ++attention; }
  int OnStaticReading(int) override { return 0; }
  void HandleRequest(unsigned code, POOL<unsigned char>& body, SNPS_VRNT* answer) override {
    if (code == VOZU_CODE_ROOT) {
      answer->kind = SNPS_VRNT::ReceiverObject;
      answer->value.handle = 1;
      return;
    }
    SNPS_PSCR request;
    request.stamp = VOZU_STAMP_PSCR;
    if (!VozuReadMessage(body.data, body.count, request)) {
      heard.push_back("unread");
      return;
    }
    heard.push_back(std::to_string(request.code) + " " + std::to_string(request.object) + " " +
                    (request.identifier == volumeID ? "volume" : request.identifier == playID ? "play" : "?") + " " +
                    std::to_string(request.values.count));
    if (request.code == VOZU_OP_GET && request.identifier == volumeID) {
      answer->kind = SNPS_VRNT::Integer;
      answer->value.integer = volume;
    } else if (request.code == VOZU_OP_SET && request.identifier == volumeID && request.values.first) {
      volume = request.values.first->item.value.integer;
    } else if (request.code == VOZU_OP_INVOKE && request.identifier == playID) {
      int sum = 0;
      for (auto it = request.values.Top(); it; ++it) sum += it->value.integer;
      answer->kind = SNPS_VRNT::Integer;
      answer->value.integer = sum;
    }
  }
};

std::thread PluginJoin;

void InviteThePage(PAGE*, int number) {
  PluginJoin = std::thread([number] { Joiner->host.OpenChannel(nullptr, number); });
}

}  // namespace

// A page whose channel leads to a plug-in host: requests on the plug-in's
// objects go out as "PSCR" with the property's ID of the page's machine.
TEST(PluginObjects, RequestsNameThePropertyByItsID) {
  char pattern[] = "/tmp/plugin-objects-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  ChannelReceiveTimeout = 2;
  {
    PEER page;
    ASSERT_TRUE(page.Load("<p>page</p>"));
    PLUGIN_HOST plugin;
    plugin.volumeID = fxID(page.host.machine, u"volume");
    plugin.playID = fxID(page.host.machine, u"play");
    std::atomic<bool> stop{false};
    std::thread serving([&] {
      int seen = 0;
      while (!stop) {
        if (plugin.attention > seen) {
          seen = plugin.attention;
          DarevuraReceiveRequest(DarevuraFindSocket(&plugin), nullptr, 0);
        }
        std::this_thread::yield();
      }
    });
    Joiner = &page;
    ChannelInvitePage = InviteThePage;
    ASSERT_EQ(DarevuraOpenChannel(&plugin, reinterpret_cast<PAGE*>(&plugin), 0), 1);
    PluginJoin.join();
    ChannelInvitePage = nullptr;
    // The page joined and took the plug-in's object as its root.
    ASSERT_TRUE(page.host.rootStranger);
    sxSlot cell = {};
    fxReference(page.host.machine, &cell, page.host.rootStranger);
    page.host.SetProperty(page.host.window, fxID(page.host.machine, u"embed"), &cell);
    // An element has no ID to name it by: nothing is asked.
    EXPECT_EQ(page.Run("console.log(embed.volume, embed.play(2, 3, 4)); embed.volume = 9; "
                       "console.log(typeof embed.missing, typeof embed[0])"),
              "7 9\nundefined undefined");
    EXPECT_EQ(plugin.volume, 9);
    stop = true;
    serving.join();
    EXPECT_EQ(plugin.heard,
              (std::vector<std::string>{"109 1 volume 0", "109 1 play 0", "114 1 play 3", "109 1 volume 0",
                                        "110 1 volume 1", "109 1 ? 0"}));
    DarevuraCloseChannel(&plugin);
  }
  ChannelReceiveTimeout = 15;
  rmdir(pattern);
}

// What a plug-in asks of this machine's objects, by name ID.
TEST(PluginObjects, OperationsOnThisMachinesObjects) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<p>page</p>"));
  page.Run("var o = {a: 1, f: function (x) { return this.a + x }};"
           "function Point() { this.made = true } Point.prototype.kind = 'point';"
           "function twice(x) { return 2 * x }");
  VOZU& host = page.host;
  sxMachine* the = host.machine;
  // A global's object, as its own data property of the window.
  auto global = [&](const char16_t* name) -> sxSlot* {
    sxSlot* cell = fxOwnProperty(host.window, fxID(the, name));
    return cell ? InstanceOf(cell) : nullptr;
  };
  sxSlot* o = global(u"o");
  ASSERT_TRUE(o);
  uint16_t a = fxID(the, u"a"), f = fxID(the, u"f");
  // Cells the collector sees: two arguments and the result.
  fxPush(the);
  fxPush(the);
  fxPush(the);
  sxSlot* arguments = the->stack;
  sxSlot& result = the->stack[2];
  auto text = [&](sxSlot* value) {
    sxSlot* cell = fxPush(the);
    *cell = *value;
    cell->next = nullptr;
    const sxUnit* units = fxToString(the, cell);
    std::string out = HeadlessUtf8(units, long(fxstrlen(units)));
    fxPop(the);
    return out;
  };
  // 205: IDs of names, 0 for names this machine never saw.
  fxCopyString(the, arguments, u"a", 1);
  fxCopyString(the, arguments + 1, u"never-seen-name", 15);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_IDS, o, 0, 2, arguments, &result), 1);
  EXPECT_EQ(text(&result), std::to_string(a) + ",0");
  // 206 to 209.
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_NAME, o, f, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), "f");
  EXPECT_EQ(host.ExecuteRequest(VOZU_PLUGIN_NAME, o, 0, 0, nullptr, &result), 0);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_HAS_METHOD, o, f, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), "true");
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_HAS_METHOD, o, a, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), "false");
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_HAS_PROPERTY, o, a, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), "true");
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_GET, o, a, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), "1");
  EXPECT_EQ(host.ExecuteRequest(VOZU_PLUGIN_GET, o, fxID(the, u"absent"), 0, nullptr, &result), 0);
  // 210, 215 and 211: set, invoke by ID, remove.
  fxInteger(the, arguments, 10);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_SET, o, a, 1, arguments, nullptr), 1);
  fxInteger(the, arguments, 5);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_INVOKE, o, f, 1, arguments, &result), 1);
  EXPECT_EQ(text(&result), "15");
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_REMOVE, o, a, 0, nullptr, nullptr), 1);
  EXPECT_EQ(page.Run("console.log('a' in o)"), "false");
  // 212: own property IDs.
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_ENUMERATE, o, 0, 0, nullptr, &result), 1);
  EXPECT_EQ(text(&result), std::to_string(f));
  // 213: an instance whose constructor body does not run; 214: the object called.
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_CONSTRUCT, global(u"Point"), 0, 0, nullptr, &result), 1);
  host.SetProperty(host.window, fxID(the, u"made"), &result);
  EXPECT_EQ(page.Run("console.log(made.kind, made.made)"), "point undefined");
  fxInteger(the, arguments, 21);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_CALL, global(u"twice"), 0, 1, arguments, &result), 1);
  EXPECT_EQ(text(&result), "42");
  EXPECT_EQ(host.ExecuteRequest(VOZU_PLUGIN_CALL, o, 0, 1, arguments, &result), 0);
  // 216: a script runs, its value is not the answer; anything but one string fails.
  result.kind = SX_UNDEFINED_KIND;
  fxCopyString(the, arguments, u"var ran = 6 * 7", 15);
  ASSERT_EQ(host.ExecuteRequest(VOZU_PLUGIN_EVALUATE, o, 0, 1, arguments, &result), 1);
  EXPECT_EQ(result.kind, SX_UNDEFINED_KIND);
  EXPECT_EQ(page.Run("console.log(ran)"), "42");
  EXPECT_EQ(host.ExecuteRequest(VOZU_PLUGIN_EVALUATE, o, 0, 2, arguments, &result), 0);
  EXPECT_EQ(host.ExecuteRequest(VOZU_OP_GET, o, a, 0, nullptr, &result), 0);  // not a plug-in operation
  the->stack += 3;
}
