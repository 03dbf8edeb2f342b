#include <gtest/gtest.h>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include "SysTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "core/Tag.h"
#include "sys/Darevura.h"
#include "sys/System.h"

namespace {

class CLIENT : public SNPS_CLNT {
public:
  std::atomic<int> attention{0};
  std::vector<int> reading;
  std::vector<unsigned> codes;
  std::vector<long> sizes;
  std::atomic<bool> holdAnswer{false};  // the answer waits while this is set
  void PayAttention(int) override { ++attention; }
  int OnStaticReading(int value) override {
    reading.push_back(value);
    return 77;
  }
  void HandleRequest(unsigned code, POOL<unsigned char>& message, SNPS_VRNT* answer) override {
    codes.push_back(code);
    sizes.push_back(message.count);
    // Held at most 30 s, so that an asker that never gives up fails the test instead of hanging it.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (holdAnswer && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    answer->kind = SNPS_VRNT::Integer;
    answer->value.integer = int(codes.size());
  }
};

// Serves a client's channel on its own thread whenever the listener calls.
class SERVER {
public:
  CLIENT& client;
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::thread thread;
  explicit SERVER(CLIENT& c) : client(c) {
    thread = std::thread([this] {
      int seen = 0;
      while (!stop) {
        if (client.attention > seen) {
          seen = client.attention;
          served += DarevuraReceiveRequest(DarevuraFindSocket(&client), nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~SERVER() {
    stop = true;
    thread.join();
  }
};

CLIENT* Joiner = nullptr;
std::thread JoinThread;
std::atomic<int> Joined{-1};

void InviteByJoining(PAGE*, int number) {
  JoinThread = std::thread([number] { Joined = DarevuraJoinChannel(Joiner, number); });
}

class Channels : public ::testing::Test {
protected:
  TempDir dir;
  ScopedEnv runtime{"XDG_RUNTIME_DIR"};
  void SetUp() override {
    mkdir(dir.file("run").c_str(), 0700);
    runtime.Set(dir.file("run"));
    System.executableFolder = T(VELUNOR_HOST_DIR);
    ChannelInvitePage = InviteByJoining;
    // A sanitized host program may take longer than the program's wait to
    // start on a loaded machine.
    ChannelPeerWait = 120000;
  }
  void TearDown() override {
    if (JoinThread.joinable()) JoinThread.join();
    ChannelPeerWait = ChannelPeerWaitMs;
  }
  // Opens a page channel between two clients of this process.
  bool Pair(CLIENT& opener, CLIENT& joiner) {
    Joiner = &joiner;
    Joined = -1;
    int opened = DarevuraOpenChannel(&opener, reinterpret_cast<PAGE*>(&opener), 0);
    if (JoinThread.joinable()) JoinThread.join();
    return opened == 1 && Joined == 1;
  }
};

// Host programs that this process started and that still run.
int RunningHosts() {
  int found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    FILE* f = fopen((e.path().string() + "/stat").c_str(), "r");
    if (!f) continue;
    char line[512] = {};
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    std::string stat(line, n);
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(ooo1)") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() &&
        state != 'Z')
      ++found;
  }
  return found;
}

}  // namespace

TEST_F(Channels, HostAnswersActivation) {
  CLIENT client;
  ASSERT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 1);
  int socket = DarevuraFindSocket(&client);
  EXPECT_GT(socket, 0);
  EXPECT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 1);  // already open
  EXPECT_EQ(DarevuraFindSocket(&client), socket);
  SNPS_ACTV activate;
  activate.mime.Load("application/x-test");
  activate.library.Load(u"/plg/libnpx.so");
  SNPS_VRNT answer;
  ASSERT_EQ(DarevuraSendRequest(&client, activate, &answer), 1);
  EXPECT_EQ(answer.kind, SNPS_VRNT::Boolean);
  EXPECT_EQ(answer.value.boolean, 1);
  EXPECT_EQ(client.reading, (std::vector<int>{socket, 77}));
  SNPS_RQST wake(Tag4("RQST"), 103, SNPS_RQST::WantsAnswer);
  ASSERT_EQ(DarevuraSendRequest(&client, wake, &answer), 1);
  EXPECT_EQ(answer.kind, SNPS_VRNT::Integer);
  EXPECT_EQ(answer.value.integer, 103);
  SNPS_RQST sleep(Tag4("RQST"), 104, 0);
  EXPECT_EQ(DarevuraSendRequest(&client, sleep, &answer), 1);
  EXPECT_EQ(RunningHosts(), 1);
  DarevuraCloseChannel(&client);
  EXPECT_EQ(RunningHosts(), 0);  // told to quit and ended with its last channel
  EXPECT_EQ(DarevuraFindSocket(&client), 0);
  EXPECT_EQ(DarevuraSendRequest(&client, sleep, &answer), 0);
}

TEST_F(Channels, MissingHostOpensNothing) {
  System.executableFolder = T(dir.path() + "/");
  CLIENT client;
  EXPECT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 0);
  EXPECT_EQ(DarevuraOpenChannel(&client, nullptr, 1), 0);
  EXPECT_EQ(DarevuraFindSocket(&client), 0);
}

TEST_F(Channels, TheThirtyThirdChannelIsRefused) {
  std::vector<CLIENT> clients(33);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(DarevuraOpenChannel(&clients[size_t(i)], nullptr, 0), 1) << i;
  EXPECT_EQ(DarevuraOpenChannel(&clients[32], nullptr, 0), 0);
  SNPS_RQST ask(Tag4("RQST"), 42, SNPS_RQST::WantsAnswer);
  SNPS_VRNT answer;
  ASSERT_EQ(DarevuraSendRequest(&clients[31], ask, &answer), 1);
  EXPECT_EQ(answer.value.integer, 42);
  for (auto& c : clients) DarevuraCloseChannel(&c);
}

TEST_F(Channels, PagesTalkBothWays) {
  CLIENT opener, joiner;
  ASSERT_TRUE(Pair(opener, joiner));
  int a = DarevuraFindSocket(&opener), b = DarevuraFindSocket(&joiner);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  {
    SERVER server(opener);
    SNPS_RQST ask(Tag4("MSSG"), 7, SNPS_RQST::WantsAnswer);
    SNPS_VRNT answer;
    ASSERT_EQ(DarevuraSendRequest(&joiner, ask, &answer), 1);
    EXPECT_EQ(answer.kind, SNPS_VRNT::Integer);
    EXPECT_EQ(answer.value.integer, 1);
    SNPS_RQST tell(Tag4("MSSG"), 8, 0);
    ASSERT_EQ(DarevuraSendRequest(&joiner, tell, nullptr), 1);
    for (int i = 0; i < 15000 && opener.codes.size() < 2; ++i) usleep(2000);
  }
  EXPECT_EQ(opener.codes, (std::vector<unsigned>{7, 8}));
  EXPECT_EQ(opener.sizes, (std::vector<long>{8, 8}));
  // Closing tells the joiner, which forgets its side.
  DarevuraCloseChannel(&opener);
  for (int i = 0; i < 15000 && joiner.attention == 0; ++i) usleep(2000);
  EXPECT_GT(joiner.attention.load(), 0);
  EXPECT_EQ(DarevuraReceiveRequest(b, nullptr, 0), 1);
  EXPECT_EQ(joiner.codes, (std::vector<unsigned>{2}));  // the "CNCL" request
  DarevuraDeleteChannel(&joiner, 1);
  EXPECT_EQ(DarevuraFindSocket(&joiner), 0);
}

TEST_F(Channels, ALateResponseIsNotTheNextAnswer) {
  ChannelReceiveTimeout = 1;
  CLIENT opener, joiner;
  ASSERT_TRUE(Pair(opener, joiner));
  {
    SERVER server(opener);
    opener.holdAnswer = true;  // the first answer comes once the asker gave up
    SNPS_RQST first(Tag4("MSSG"), 1, SNPS_RQST::WantsAnswer);
    SNPS_VRNT answer;
    answer.kind = 99;
    ASSERT_EQ(DarevuraSendRequest(&joiner, first, &answer), 1);
    EXPECT_EQ(answer.kind, 99);
    opener.holdAnswer = false;
    // The second answer may wait for the first to be served: no short limit.
    struct timeval patient = {60, 0};
    setsockopt(DarevuraFindSocket(&joiner), SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
    SNPS_RQST second(Tag4("MSSG"), 2, SNPS_RQST::WantsAnswer);
    ASSERT_EQ(DarevuraSendRequest(&joiner, second, &answer), 1);
    EXPECT_EQ(answer.kind, SNPS_VRNT::Integer);
    EXPECT_EQ(answer.value.integer, 2);  // the second request's answer, not the first's
  }
  DarevuraCloseChannel(&opener);
  DarevuraCloseChannel(&joiner);
}

// The page's own reader of a channel calls whenever the listener says data
// wait, while another thread of the page waits for an answer on it: the
// answer still reaches the waiting thread, every time.
TEST_F(Channels, AnAnswerReachesTheThreadWaitingForIt) {
  ChannelReceiveTimeout = 1;
  CLIENT opener, joiner;
  ASSERT_TRUE(Pair(opener, joiner));
  {
    SERVER answering(opener);
    std::atomic<bool> stop{false};
    std::thread eager([&] {
      int seen = 0;
      while (!stop) {
        if (joiner.attention > seen) {
          seen = joiner.attention;
          DarevuraReceiveRequest(DarevuraFindSocket(&joiner), nullptr, 0);
        }
        std::this_thread::yield();
      }
    });
    for (int i = 1; i <= 300; ++i) {
      SNPS_RQST ask(Tag4("MSSG"), 7, SNPS_RQST::WantsAnswer);
      SNPS_VRNT answer;
      ASSERT_EQ(DarevuraSendRequest(&joiner, ask, &answer), 1);
      ASSERT_EQ(answer.kind, SNPS_VRNT::Integer) << "request " << i;
      ASSERT_EQ(answer.value.integer, i);
    }
    stop = true;
    eager.join();
  }
  EXPECT_TRUE(joiner.codes.empty());  // no answer was taken for a request
  DarevuraCloseChannel(&opener);
  DarevuraCloseChannel(&joiner);
  ChannelReceiveTimeout = 15;
}

TEST_F(Channels, BrokenFramesCloseTheChannel) {
  struct { std::string bytes; } cases[] = {
      {std::string("\0\0\0\x01\0\0\0\0", 8)},                   // longer than the limit
      {std::string("\0\0\0\0\0\0\0\0", 8)},                     // empty
      {std::string("\x64\0\0\0\0\0\0\0", 8) + "0123456789"},    // 100 announced, 10 sent
      {std::string("\x05\0\0", 3)},                             // a cut length
  };
  for (auto& c : cases) {
    CLIENT opener, joiner;
    ASSERT_TRUE(Pair(opener, joiner));
    int a = DarevuraFindSocket(&opener), b = DarevuraFindSocket(&joiner);
    ASSERT_EQ(send(b, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
    shutdown(b, SHUT_WR);
    // The reader refuses the frame and closes its side: an orderly end, or a
    // reset when it closed with bytes still unread. The listener may hold the
    // socket for a moment, so the read is tried again until the close shows.
    bool closed = false;
    for (int tries = 0; tries < 1500 && !closed; ++tries) {
      EXPECT_EQ(DarevuraReceiveRequest(a, nullptr, 0), 0);
      char byte;
      const ssize_t got = recv(b, &byte, 1, MSG_DONTWAIT);
      closed = got == 0 || (got < 0 && errno == ECONNRESET);
      if (!closed) usleep(20000);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(opener.codes.empty());
    DarevuraCloseChannel(&opener);
    DarevuraCloseChannel(&joiner);
  }
}

TEST_F(Channels, AFrameIsReadToItsLengthOnly) {
  CLIENT opener, joiner;
  ASSERT_TRUE(Pair(opener, joiner));
  int a = DarevuraFindSocket(&opener), b = DarevuraFindSocket(&joiner);
  // An "ACTV" body whose address claims a million bytes, then a second frame.
  SNPS_ACTV activate;
  std::vector<unsigned char> body(size_t(activate.Planify()));
  SRLZ s(body.data(), body.size(), SRLZ::Writing);
  ASSERT_EQ(activate.Serialize(s), 1);
  long huge = 1000000;
  memcpy(body.data() + 24, &huge, 8);
  uint64_t length = body.size();
  std::string frames(reinterpret_cast<char*>(&length), 8);
  frames.append(reinterpret_cast<char*>(body.data()), body.size());
  std::string bare("\x08\0\0\0\0\0\0\0" "RQST\x67\0\0\0", 16);
  memcpy(&bare[8], "TSQR", 4);  // the stamp in machine order
  frames += bare;
  ASSERT_EQ(send(b, frames.data(), frames.size(), MSG_NOSIGNAL), ssize_t(frames.size()));
  pollfd arrived{a, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 30000), 1);
  EXPECT_EQ(DarevuraReceiveRequest(a, nullptr, 0), 1);
  EXPECT_EQ(opener.codes, (std::vector<unsigned>{100, 103}));
  EXPECT_EQ(opener.sizes, (std::vector<long>{long(body.size()), 8}));
  DarevuraCloseChannel(&opener);
  DarevuraCloseChannel(&joiner);
}

// With no channel open, the socket folder is laid again: a removed folder is
// made afresh and a changed runtime folder is followed.
TEST_F(Channels, TheSocketFolderIsLaidAgainWhenUnused) {
  SNPS_RQST ask(Tag4("RQST"), 5, SNPS_RQST::WantsAnswer);
  SNPS_VRNT answer;
  for (const char* run : {"run", "run", "other"}) {
    mkdir(dir.file(run).c_str(), 0700);
    runtime.Set(dir.file(run));
    CLIENT client;
    ASSERT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 1) << run;
    EXPECT_TRUE(Exists(dir.file(run) + "/velunor")) << run;
    ASSERT_EQ(DarevuraSendRequest(&client, ask, &answer), 1) << run;
    EXPECT_EQ(answer.value.integer, 5);
    DarevuraCloseChannel(&client);
    std::filesystem::remove_all(dir.file(run) + "/velunor");
  }
}

TEST_F(Channels, AStaleSocketFileIsReplaced) {
  TEXT<char16_t> folder;
  ASSERT_EQ(SYST::LayPrivateFolder(folder), 1);
  WriteFile(Narrow(folder) + "ipcsck1", "left from an earlier run");
  CLIENT client;
  ASSERT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 1);
  SNPS_RQST ask(Tag4("RQST"), 9, SNPS_RQST::WantsAnswer);
  SNPS_VRNT answer;
  ASSERT_EQ(DarevuraSendRequest(&client, ask, &answer), 1);
  EXPECT_EQ(answer.value.integer, 9);
  DarevuraCloseChannel(&client);
}

static void InviteNobody(PAGE*, int) {}

TEST_F(Channels, APeerThatNeverComesFailsTheOpen) {
  ChannelPeerWait = ChannelPeerWaitMs;  // the program's own wait
  ChannelInvitePage = InviteNobody;
  CLIENT client;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DarevuraOpenChannel(&client, reinterpret_cast<PAGE*>(&client), 0), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(DarevuraFindSocket(&client), 0);
  ChannelInvitePage = nullptr;
  EXPECT_EQ(DarevuraOpenChannel(&client, reinterpret_cast<PAGE*>(&client), 0), 0);
}

TEST_F(Channels, PeersOfAnotherUserAreDropped) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(DarevuraPeerAllowed(pair[0]), 1);
  ChannelPeerUser = geteuid() + 1;
  EXPECT_EQ(DarevuraPeerAllowed(pair[0]), 0);
  close(pair[0]);
  close(pair[1]);
  CLIENT opener, joiner;
  EXPECT_FALSE(Pair(opener, joiner));
  EXPECT_EQ(DarevuraFindSocket(&opener), 0);
  EXPECT_EQ(DarevuraFindSocket(&joiner), 0);
  ChannelPeerUser = geteuid();
  CLIENT host;
  EXPECT_EQ(DarevuraOpenChannel(&host, nullptr, 0), 1);
  DarevuraCloseChannel(&host);
}

TEST_F(Channels, ChannelsLeftOpenDoNotHoldUpTheExit) {
  // The process ends with this channel open: the listener stops by itself
  // and the host sees its command pipe close.
  static CLIENT client;
  ASSERT_EQ(DarevuraOpenChannel(&client, nullptr, 0), 1);
}
