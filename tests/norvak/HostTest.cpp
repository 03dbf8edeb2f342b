// The name cache, hosts and their channels, without a network: lookups go
// to a test event manager, clocks are the test's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HTDNS.h"
#include "HTEvent.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTTCP.h"
#include "HTUser.h"
#include "HTUtils.h"

namespace {
int64_t now = 1000000;
int64_t TestClock() { return now; }

std::vector<HTHost*> resolving;
int Resolve(void*, HTHost* host, HTRequest*) {
  resolving.push_back(host);
  return 1;
}
int manager;

struct in_addr Address(const char* dotted) {
  struct in_addr a;
  inet_aton(dotted, &a);
  return a;
}

class HostFixture : public ::testing::Test {
protected:
  void SetUp() override {
    now = 1000000;
    HTDNS_setClock(TestClock);
    HTHost_setClock(TestClock);
    HTHost_enableLaunch();
    resolving.clear();
    HTSetEventManager(&manager, Resolve, BaseRegister, BaseUnregister);
  }
  void TearDown() override {
    HTHost_deleteAll();
    HTDNS_deleteAll();
    HTHost_enableLaunch();
    HTHost_setActiveSockets(0);
    HTDNS_setClock(nullptr);
    HTHost_setClock(nullptr);
    HTSetEventManager(&manager, BaseResolve, BaseRegister, BaseUnregister);
  }
};
}  // namespace

using HTDNSTest = HostFixture;

TEST_F(HTDNSTest, WeightsPickTheFastestAddress) {
  HTHost* host = HTHost_new("three.example", 80);
  struct in_addr addrs[3] = {Address("10.0.0.1"), Address("10.0.0.2"), Address("10.0.0.3")};
  char name[] = "three.example";
  EXPECT_EQ(HTGetHostByName(host, name, nullptr), 0);  // a miss goes to the manager
  ASSERT_EQ(resolving.size(), 1u);
  HTdns* entry = HTDNS_new("three.example", addrs, 3);
  ASSERT_TRUE(HTDNS_add(host, entry));
  EXPECT_STREQ(HTInetString(HTHost_getSockAddr(host)), "10.0.0.1");
  EXPECT_EQ(HTGetHostByName(host, name, nullptr), 3);
  EXPECT_EQ(HTHost_home(host), 0);
  HTDNS_updateWeigths(entry, 0, 200);
  EXPECT_NEAR(entry->weight[0], 0.283468689426 * 200, 1e-9);
  EXPECT_EQ(entry->weight[1], 0);
  EXPECT_EQ(HTGetHostByName(host, name, nullptr), 3);
  EXPECT_EQ(HTHost_home(host), 1);
  EXPECT_STREQ(HTInetString(HTHost_getSockAddr(host)), "10.0.0.2");
  double before = entry->weight[0];
  HTDNS_updateWeigths(entry, 1, 1000);
  EXPECT_NEAR(entry->weight[0], before * 0.9, 1e-9);
  EXPECT_NEAR(entry->weight[1], 0.283468689426 * 1000, 1e-9);
  EXPECT_EQ(HTDNS_updateWeigths(nullptr, 0, 1), 0);
}

TEST_F(HTDNSTest, OldEntriesAreLookedUpAgainAndDeletingClearsTheHost) {
  HTHost* host = HTHost_new("old.example", 80);
  char name[] = "old.example";
  HTGetHostByName(host, name, nullptr);
  struct in_addr a = Address("10.1.1.1");
  HTDNS_add(host, HTDNS_new("old.example", &a, 1));
  now += 1800;
  EXPECT_EQ(HTGetHostByName(host, name, nullptr), 1);
  now += 1;
  resolving.clear();
  EXPECT_EQ(HTGetHostByName(host, name, nullptr), 0);  // 1801 seconds: asked again
  EXPECT_EQ(resolving.size(), 1u);
  EXPECT_EQ(HTHost_DNS(host), nullptr);  // the host does not keep the freed entry
  HTDNS_add(host, HTDNS_new("old.example", &a, 1));
  EXPECT_NE(HTHost_DNS(host), nullptr);
  EXPECT_EQ(HTDNS_delete(host, "old.example"), 1);
  EXPECT_EQ(HTHost_DNS(host), nullptr);
  EXPECT_EQ(HTDNS_delete(host, "old.example"), 0);
}

TEST_F(HTDNSTest, DottedNamesNeverReachTheManager) {
  HTHost* host = HTHost_new("127.0.0.1", 80);
  char name[] = "127.0.0.1:8080";
  EXPECT_EQ(HTParseInet(host, name, nullptr), 1);
  EXPECT_TRUE(resolving.empty());
  EXPECT_STREQ(HTInetString(HTHost_getSockAddr(host)), "127.0.0.1");
  HTSetEventManager(&manager, BaseResolve, nullptr, nullptr);
  char other[] = "name.example:80";
  EXPECT_EQ(HTParseInet(host, other, nullptr), -1);  // the default manager refuses
}

TEST_F(HTDNSTest, PurgeOnlyAboveFiveHundredEntries) {
  struct in_addr a = Address("10.2.2.2");
  std::vector<std::string> names;
  for (int i = 0; i < 501; i++) names.push_back("h" + std::to_string(i) + ".example");
  for (int i = 0; i < 500; i++) {
    HTHost* host = HTHost_new(names[size_t(i)].c_str(), 80);
    std::string n = names[size_t(i)];
    HTGetHostByName(host, n.data(), nullptr);
    HTDNS_add(host, HTDNS_new(n.c_str(), &a, 1));
  }
  now += 3600;
  EXPECT_EQ(HTDNS_count(), 500);
  EXPECT_EQ(HTDNS_purge(), 0);
  HTHost* last = HTHost_new(names[500].c_str(), 80);
  HTGetHostByName(last, names[500].data(), nullptr);
  HTDNS_add(last, HTDNS_new(names[500].c_str(), &a, 1));
  EXPECT_EQ(HTDNS_purge(), 1);
  EXPECT_EQ(HTDNS_count(), 500);
  EXPECT_EQ(HTDNS_purge(), 0);
}

TEST_F(HTDNSTest, SystemLookupFillsAnEntry) {
  HTdns* entry = HTDNS_lookup("127.0.0.1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->homes, 1);
  EXPECT_EQ(memcmp(entry->addrs[0], "\x7f\x00\x00\x01", 4), 0);
  HTDNS_free(entry);
  EXPECT_EQ(HTDNS_lookup("no-such-host.invalid"), nullptr);
}

// ---- hosts ----

namespace {
int loads = 0;
int CountLoad(HTRequest*, HTNet* net, int) {
  loads++;
  HTNet_setEventHandler(net, [](int, void*, int) { return 0; }, nullptr);
  return 0;
}

class HTHostTest : public HostFixture {
protected:
  HTNet* Net(HTHost* host) {
    HTRequest* r = HTRequest_new();
    HTRequest_setNominalAddress(r, "http://h/");
    requests.push_back(r);
    HTNet* net = HTNet_new();
    net->request = r;
    net->host = host;
    net->load = CountLoad;
    HTRequest_setNet(r, net);
    return net;
  }
  void TearDown() override {
    HostFixture::TearDown();
    for (HTRequest* r : requests) {
      HTNet* net = HTRequest_net(r);
      HTRequest_delete(r);
      if (net) HTNet_delete(net);
    }
    loads = 0;
  }
  std::vector<HTRequest*> requests;
};

// A channel that is open without a socket of the system.
void Open(HTHost* host) {
  FILE* f = tmpfile();
  HTHost_openChannel(host, -1, f, nullptr, 0);
}
}  // namespace

TEST_F(HTHostTest, HostForReadsPortAndUser) {
  HTRequest* r = HTRequest_new();
  requests.push_back(r);
  struct CASE {
    const char* address;
    const char* name;
    int port;
  } cases[] = {
      {"http://user@h.example:8080/x", "h.example", 8080},
      {"http://h.example:/x", "h.example", 80},
      {"http://h.example:x/", "h.example", 80},
      {"http://h.example/", "h.example", 80},
  };
  for (const CASE& c : cases) {
    HTHost* host = HTHost_for(r, c.address, 80);
    ASSERT_NE(host, nullptr) << c.address;
    EXPECT_STREQ(HTHost_name(host), c.name);
    EXPECT_EQ(HTHost_port(host), c.port) << c.address;
    EXPECT_EQ(ntohs(HTHost_getSockAddr(host)->sin_port), c.port);
  }
  HTRequest_setProxy(r, "http://proxy.example:3128/");
  EXPECT_STREQ(HTHost_name(HTHost_for(r, "http://h.example/", 80)), "proxy.example");
  HTRequest_setProxy(r, nullptr);
  HTUserProfile* profile = HTUserProfile_new("p", nullptr);
  HTUserProfile_setNews(profile, "news.example");
  HTRequest_setUserProfile(r, profile);
  EXPECT_STREQ(HTHost_name(HTHost_for(r, "news:comp.lang", 119)), "news.example");
  HTUserProfile_delete(profile);
  HTRequest_setUserProfile(r, nullptr);
}

// A request joining a channel that has its socket (connecting or connected)
// keeps the channel's address; one without a socket starts from none.
TEST_F(HTHostTest, AJoinedChannelWithASocketKeepsItsAddress) {
  HTRequest* r = HTRequest_new();
  requests.push_back(r);
  HTHost* host = HTHost_for(r, "http://j.example:8081/", 80);
  ASSERT_NE(host, nullptr);
  inet_aton("127.0.0.2", &HTHost_getSockAddr(host)->sin_addr);
  EXPECT_EQ(HTHost_for(r, "http://j.example:8081/a", 80), host);
  EXPECT_EQ(HTHost_getSockAddr(host)->sin_addr.s_addr, 0u) << "no socket: the address is looked up again";

  inet_aton("127.0.0.2", &HTHost_getSockAddr(host)->sin_addr);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(HTHost_openChannel(host, s, nullptr, nullptr, 0));
  EXPECT_EQ(HTHost_for(r, "http://j.example:8081/b", 80), host);
  EXPECT_STREQ(inet_ntoa(HTHost_getSockAddr(host)->sin_addr), "127.0.0.2");
  EXPECT_EQ(ntohs(HTHost_getSockAddr(host)->sin_port), 8081);
  EXPECT_TRUE(HTAddressAllowed(HTHost_getSockAddr(host)));
  HTHost_closeChannel(host);
}

TEST_F(HTHostTest, ChannelsAreReusedThenAddedThenShared) {
  HTHost* first = HTHost_new("c.example", 80);
  Open(first);
  HTHost_addNet(first, Net(first));
  EXPECT_EQ(HTHost_new("c.example", 80), first);  // fewer than 2 in its pipeline
  HTHost_addNet(first, Net(first));
  HTHost* second = HTHost_new("c.example", 80);
  EXPECT_NE(second, first);
  EXPECT_NE(HTHost_new("c.example", 81), first);  // another port, another node

  // Six open channels, each busy: the one with the fewest, lowest slot on a tie.
  std::vector<HTHost*> six = {first, second};
  Open(second);
  HTHost_addNet(second, Net(second));
  HTHost_addNet(second, Net(second));
  for (int i = 2; i < 6; i++) {
    HTHost* h = HTHost_new("c.example", 80);
    six.push_back(h);
    Open(h);
    for (int n = 0; n < 3; n++) HTHost_addNet(h, Net(h));
  }
  EXPECT_EQ(HTHost_new("c.example", 80), first);
  HTHost_addNet(first, Net(first));
  EXPECT_EQ(HTHost_new("c.example", 80), second);
}

TEST_F(HTHostTest, NoFreeSocketQueuesTheHostOnce) {
  HTHost_setActiveSockets(HT_MAX_SOCKETS);
  HTHost* host = HTHost_new("busy.example", 80);
  EXPECT_EQ(HTHost_addNet(host, Net(host)), HT_PENDING);
  EXPECT_EQ(HTHost_addNet(host, Net(host)), HT_PENDING);
  EXPECT_EQ(HTHost_pendingCount(), 1);
  EXPECT_EQ(loads, 0);
  HTHost_setActiveSockets(0);
  HTHost* other = HTHost_new("free.example", 80);
  EXPECT_EQ(HTHost_addNet(other, Net(other)), HT_OK);
  EXPECT_EQ(HTHost_launchPending(other), 0);  // drains the waiting host too
  EXPECT_EQ(HTHost_pendingCount(), 0);
  EXPECT_EQ(loads, 2);
}

namespace {
// A channel on a socket of the system that is never connected.
void OpenSocket(HTHost* host) { HTHost_openChannel(host, socket(AF_INET, SOCK_STREAM, 0), nullptr, nullptr, 0); }
}  // namespace

TEST_F(HTHostTest, ModesLimitWhatRuns) {
  HTHost* single = HTHost_new("m.example", 80);
  OpenSocket(single);
  HTHost_addNet(single, Net(single));
  EXPECT_EQ(HTHost_runningCount(single), 1);
  EXPECT_EQ(HTHost_addNet(single, Net(single)), HT_PENDING);  // mode 0: one at a time
  EXPECT_EQ(loads, 1);

  loads = 0;
  HTHost* piped = HTHost_new("p.example", 80);
  OpenSocket(piped);
  ASSERT_EQ(HTHost_setMode(piped, HT_TP_PIPELINE), 1);
  for (int i = 0; i < 40; i++) HTHost_addNet(piped, Net(piped));
  // Each writer that starts reading lets the next request go out.
  for (int i = 0; i < 40 && HTHost_writer(piped); i++) HTHost_read(piped, HTHost_writer(piped));
  EXPECT_EQ(loads, HT_MAX_PIPELINE);
  EXPECT_EQ(HTHost_runningCount(piped), HT_MAX_PIPELINE);
}

TEST_F(HTHostTest, PipelineTrialsEndInPersistentMode) {
  HTHost* host = HTHost_new("t.example", 80);
  OpenSocket(host);
  for (int i = 0; i < HT_MAX_PIPE_TRIALS; i++) {
    EXPECT_EQ(HTHost_setMode(host, HT_TP_PIPELINE), 1);
    HTHost_setMode(host, HT_TP_PERSISTENT);
  }
  EXPECT_EQ(HTHost_setMode(host, HT_TP_PIPELINE), 1);
  EXPECT_EQ(HTHost_mode(host), HT_TP_PERSISTENT);
}

TEST_F(HTHostTest, AServerThatClosesTeachesItsLimit) {
  HTHost* host = HTHost_new("l.example", 80);
  OpenSocket(host);
  ASSERT_EQ(HTHost_setMode(host, HT_TP_PERSISTENT), 1);
  for (int i = 0; i < 3; i++) {
    HTNet* net = Net(host);
    ASSERT_EQ(HTHost_addNet(host, net), HT_OK);
    if (i == 2) HTHost_setTerminal(host, 1);
    HTHost_removeNet(host, net, 200);
  }
  EXPECT_EQ(HTHost_reqsPerConnection(host), 3);
  EXPECT_FALSE(HTHost_isOpen(host));
}

TEST_F(HTHostTest, DispatchIgnoresOtherOperations) {
  HTHost* host = HTHost_new("d.example", 80);
  OpenSocket(host);
  for (int op : {0, 6, 7}) EXPECT_EQ(HTHostDispatch(host, HTHost_channelSocket(host), op), 0);
  EXPECT_TRUE(HTHost_isOpen(host));
  EXPECT_EQ(HTHostDispatch(nullptr, 3, HTEvent_READ), 0);
}

TEST_F(HTHostTest, PurgeOnlyAboveFiveHundredNodes) {
  for (int i = 0; i < 500; i++) HTHost_new(("n" + std::to_string(i)).c_str(), 80);
  now += HOST_MAX_AGE + 1;
  EXPECT_EQ(HTHost_purge(), 0);
  HTHost_new("n500", 80);  // a fresh node: not old enough to go
  EXPECT_EQ(HTHost_purge(), 1);
  EXPECT_EQ(HTHost_nodeCount(), 500);
  EXPECT_EQ(HTHost_purge(), 0);
}

TEST_F(HTHostTest, DeleteAllStopsLaunchingAndSetUpStartsItAgain) {
  HTHost_setActiveSockets(HT_MAX_SOCKETS);
  HTHost* host = HTHost_new("w.example", 80);
  HTHost_addNet(host, Net(host));
  EXPECT_EQ(HTHost_pendingCount(), 1);
  HTHost_deleteAll();
  EXPECT_EQ(HTHost_pendingCount(), 0);
  EXPECT_EQ(HTHost_launchEnabled(), 0);
  HTHost_setActiveSockets(0);
  HTLibInit(0);
  EXPECT_EQ(HTHost_launchEnabled(), 1);
  HTLibTerminate();
}
