// Requests end to end over TCP: a test event manager (a poll loop) drives the
// library, a loopback server on an ephemeral port answers, and a small line
// protocol registered for "http" carries the requests: it sends
// "GET <path>\n" and reads one line back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTDNS.h"
#include "LoopbackListener.h"
#include "HTEvent.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTTCP.h"
#include "HTTransport.h"
#include "HTUtils.h"
#include "PollLoop.h"
#include "StreamSupport.h"

namespace {
// ---- the loopback server ----

struct SERVER {
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  std::mutex m;
  // Request lines without their newline. The server thread appends here while a test reads, so
  // this list and the counter below are used under m.
  std::vector<std::string> received;
  int accepted = 0;
  int closeAfter = 0;   // answers per connection, then close (0: never)
  int batch = 1;        // requests gathered before their answers go out in one write
  size_t pieces = 0;    // write answers in pieces of this many bytes (0: whole)

  void Start() {
    listenFd = ListenOnLoopback(port);
    ASSERT_GE(listenFd, 0);
    thread = std::thread([this] { Run(); });
  }
  // Shutting the listening socket down makes the blocked accept fail, which ends Run. The
  // descriptor is closed after the join, so its number cannot be reused while the thread still
  // passes it to accept. The join also waits for a connection still in Serve, whose read returns
  // once the client closes its end.
  void Stop() {
    shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
  void Run() {
    for (;;) {
      int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;
      {
        // The lock covers the counter alone. Holding it through Serve would block Received() and
        // Accepted() for the life of the connection, while tests poll them to see how far a
        // request got.
        std::lock_guard<std::mutex> lock(m);
        accepted++;
      }
      Serve(fd);
      close(fd);
    }
  }
  void Send(int fd, const std::string& text) {
    size_t step = pieces ? pieces : text.size();
    for (size_t at = 0; at < text.size(); at += step) {
      if (write(fd, text.data() + at, std::min(step, text.size() - at)) < 0) return;
    }
  }
  // Bytes collect in `in` until a newline completes a request, so a request may span reads and a
  // read may hold several. Answers collect in `out` until a batch is full; with batch at 2 and a
  // single request the answer is held back for good, which the cancel and timeout tests use.
  void Serve(int fd) {
    std::string in, out;
    int answered = 0, gathered = 0;
    char buffer[1024];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      in.append(buffer, size_t(n));
      size_t nl;
      while ((nl = in.find('\n')) != std::string::npos) {
        std::string line = in.substr(0, nl);
        in.erase(0, nl + 1);
        {
          std::lock_guard<std::mutex> lock(m);
          received.push_back(line);
        }
        answered++;
        bool last = closeAfter && answered == closeAfter;
        // "GET /a" has its space at 3, so substr(4) gives "/a" and the answer is "RESP /a". A line
        // without a space is echoed whole, since npos + 1 wraps to 0.
        out += "RESP " + line.substr(line.find(' ') + 1) + (last ? " close" : "") + "\n";
        // The last answer goes out even if the batch is not full, because Serve returns right
        // after it and would drop what is still in out.
        if (++gathered >= batch || last) {
          Send(fd, out);
          out.clear();
          gathered = 0;
        }
        if (last) return;
      }
    }
  }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(m);
    return received;
  }
  int Accepted() {
    std::lock_guard<std::mutex> lock(m);
    return accepted;
  }
};

// ---- the line protocol ----

int protocolMode = HT_TP_SINGLE;

// The outcome of one request, attached to it as its context. Finish copies the line and the host,
// then Completion sets status and done. A request that fails before its protocol runs gets
// Completion's part only.
struct RESULT {
  int status = 0;
  std::string line;
  HTHost* host = nullptr;
  bool done = false;
};

// One request on the wire, allocated by LineLoad and deleted by Finish or by the reset branch of
// LineEvent. base has to stay the first member: the library holds a pointer to it as the read
// stream, and LineWrite casts that pointer back to the whole struct.
struct LINE_TX {
  HTStream base;
  HTRequest* request;
  HTNet* net;
  std::string line;
  enum { CONNECT, SEND, READ } state = CONNECT;
};

// HT_OK asks for more bytes; HT_LOADED says the line is complete and lets the READ state finish.
// Bytes after the newline belong to the next reader and are reported as a count: of the 18 bytes
// "RESP /p0\nRESP /p1\n", with the first newline at 8, that is 18 - 8 - 1 = 9.
int LineWrite(HTStream* s, const char* bytes, int length) {
  LINE_TX* tx = reinterpret_cast<LINE_TX*>(s);
  const char* nl = static_cast<const char*>(memchr(bytes, '\n', size_t(length)));
  if (!nl) {
    tx->line.append(bytes, size_t(length));
    return HT_OK;
  }
  tx->line.append(bytes, size_t(nl - bytes));
  HTHost_setRemainingRead(HTNet_host(tx->net), int(bytes + length - nl - 1));
  return HT_LOADED;
}
int LineFlush(HTStream*, int) { return HT_OK; }
int LineClose(HTStream*, int) { return HT_OK; }
const HTStreamClass kLineClass = {"Line", LineWrite, LineFlush, LineClose};

// The order matters. Line and host are copied while tx exists, the net is detached from handler
// and stream before tx is deleted, and the net is concluded last, since that runs Completion and
// lets the test see done. The net is kept in a local because tx is gone by then.
void Finish(LINE_TX* tx, int status) {
  RESULT* result = static_cast<RESULT*>(HTRequest_context(tx->request));
  HTNet* net = tx->net;
  if (result) {
    result->line = tx->line;
    result->host = HTNet_host(net);
  }
  // The suffix is 6 characters long, and the size test keeps the subtraction from wrapping on a
  // short line. The host is marked before the net is concluded, so the mark is in place when the
  // library handles the finished net.
  if (tx->line.size() > 6 && tx->line.compare(tx->line.size() - 6, 6, " close") == 0)
    HTHost_setTerminal(HTNet_host(net), 1);
  HTNet_setEventHandler(net, nullptr, nullptr);
  HTNet_setReadStream(net, nullptr);
  delete tx;
  HTNet_conclude(net, status);
}

// Takes one request through CONNECT, SEND and READ. It runs on as long as calls succeed and
// returns at HT_WOULD_BLOCK with the state kept, so the next event enters at the same step. Finish
// deletes tx, so each call to it is followed by a return. The result is HT_OK even on failure; the
// status travels through HTNet_conclude.
int LineEvent(int, void* context, int op) {
  LINE_TX* tx = static_cast<LINE_TX*>(context);
  HTNet* net = tx->net;
  HTHost* host = HTNet_host(net);
  // A reset drops the transaction without concluding the net, so Completion does not hear of it
  // from here.
  if (op == HTEvent_RESET) {
    HTNet_setEventHandler(net, nullptr, nullptr);
    delete tx;
    return HT_OK;
  }
  if (op == HTEvent_CLOSED || op == HTEvent_TIMEOUT || op == HTEvent_TERMINATE) {
    Finish(tx, HT_INTERRUPTED);
    return HT_OK;
  }
  for (;;) {
    switch (tx->state) {
      case LINE_TX::CONNECT: {
        int status = HTConnect(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status < 0) {
          Finish(tx, HT_ERROR);
          return HT_OK;
        }
        if (protocolMode != HT_TP_SINGLE) HTHost_setMode(host, protocolMode);
        tx->state = LINE_TX::SEND;
        break;
      }
      case LINE_TX::SEND: {
        char* path = HTParse(HTRequest_physicalAddress(tx->request), nullptr, PARSE_VIEW);
        std::string text = std::string("GET ") + path + "\n";
        free(path);
        HTStream* out = HTHost_channelOutput(host);
        int status = HTStream_write(out, text.data(), int(text.size()));
        if (status == HT_OK) status = HTStream_flush(out, 0);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status < 0) {
          Finish(tx, HT_ERROR);
          return HT_OK;
        }
        tx->state = LINE_TX::READ;
        break;
      }
      case LINE_TX::READ: {
        // The bytes reach LineWrite through the net's read stream. HT_LOADED, a whole line, is the
        // one success; another final status fails the request.
        int status = HTHost_read(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        Finish(tx, status == HT_LOADED ? HT_LOADED : HT_ERROR);
        return HT_OK;
      }
    }
  }
}

// Stream and handler are set before the first step, because that step may already finish and
// delete tx; nothing here uses tx afterwards. HTEvent_WRITE serves as a plain start: it matches
// none of the ending branches, so the state machine begins at CONNECT.
int LineLoad(HTRequest* request, HTNet* net, int) {
  LINE_TX* tx = new LINE_TX{{&kLineClass}, request, net, {}};
  HTNet_setReadStream(net, &tx->base);
  HTNet_setEventHandler(net, LineEvent, tx);
  return LineEvent(HTHost_channelSocket(HTNet_host(net)), tx, HTEvent_WRITE);
}

// Runs while the net is being concluded, so a test can check done directly after a call that ends
// a request. The context is null once TearDown has detached it, and for a request made without a
// result.
int Completion(HTRequest* request, HTResponse*, void*, int status) {
  RESULT* result = static_cast<RESULT*>(HTRequest_context(request));
  if (result) {
    result->status = status;
    result->done = true;
  }
  return 0;
}

class LoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTProtocol_setLoad("http", LineLoad);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    protocolMode = HT_TP_SINGLE;
    server.Start();
  }
  void TearDown() override {
    for (HTRequest* r : requests) HTRequest_setContext(r, nullptr);  // results of a failed test are gone
    HTLibTerminate();  // ends the transactions before their requests go
    for (HTRequest* r : requests) HTRequest_delete(r);
    // Stop joins the server thread, which may sit in a read on an open channel. It has to come
    // after the library has ended and let go of its channels, or the join could wait forever.
    server.Stop();
    HTProtocol_deleteAllLoads();
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  // A request for the address whose result goes to `result`.
  HTRequest* Make(const std::string& address, RESULT* result) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setNominalAddress(r, address.c_str());
    return r;
  }
  std::string Address(const std::string& host, const std::string& path) {
    return "http://" + host + ":" + std::to_string(server.port) + path;
  }
  HTRequest* Launch(const std::string& host, const std::string& path, RESULT* result) {
    HTRequest* r = Make(Address(host, path), result);
    EXPECT_EQ(HTLaunch(r, 0), 1) << HTRequest_nominalAddress(r);
    return r;
  }
  LOOP loop;
  SERVER server;
  std::vector<HTRequest*> requests;
};
}  // namespace

TEST_F(LoopbackTest, OneRequestEndToEnd) {
  RESULT result;
  Launch("127.0.0.1", "/a", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_LOADED);
  EXPECT_EQ(result.line, "RESP /a");
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"GET /a"}));
  EXPECT_EQ(loop.resolves, 0);  // a dotted name is not looked up
}

TEST_F(LoopbackTest, NamesAreResolvedThroughTheManager) {
  RESULT result;
  Launch("localhost", "/named", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_LOADED);
  EXPECT_EQ(result.line, "RESP /named");
  EXPECT_EQ(loop.resolves, 1);
  RESULT again;
  Launch("localhost", "/cached", &again);
  ASSERT_TRUE(loop.RunUntil([&] { return again.done; }));
  EXPECT_EQ(loop.resolves, 1);  // from the cache
}

TEST_F(LoopbackTest, PersistentChannelServesTheNextRequest) {
  protocolMode = HT_TP_PERSISTENT;
  RESULT first, second;
  Launch("127.0.0.1", "/1", &first);
  ASSERT_TRUE(loop.RunUntil([&] { return first.done; }));
  // Launched after the first is done, so it is the reuse of an idle channel, not pipelining, that
  // keeps the count at one connection.
  Launch("127.0.0.1", "/2", &second);
  ASSERT_TRUE(loop.RunUntil([&] { return second.done; }));
  EXPECT_EQ(second.line, "RESP /2");
  EXPECT_EQ(server.Accepted(), 1);
}

TEST_F(LoopbackTest, PipelinedAnswersInOneWriteAreSplitBetweenReaders) {
  protocolMode = HT_TP_PIPELINE;
  // The server holds the first answer until a second request arrives, so the test can finish only
  // if /p1 is sent while /p0 is still unanswered.
  server.batch = 2;
  RESULT results[3];
  // The second request joins the first one's channel (fewer than two in its
  // pipeline) and goes out once the first starts to read; the server answers
  // both in one write, which the reader splits between them.
  Launch("127.0.0.1", "/p0", &results[0]);
  Launch("127.0.0.1", "/p1", &results[1]);
  ASSERT_TRUE(loop.RunUntil([&] { return results[0].done && results[1].done; }));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(results[i].status, HT_LOADED);
    EXPECT_EQ(results[i].line, "RESP /p" + std::to_string(i));
  }
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"GET /p0", "GET /p1"}));
}

TEST_F(LoopbackTest, AnswersCutIntoSingleBytes) {
  // The 21 bytes of the answer go out in 21 writes, so LineWrite may get the line in many parts
  // and has to join them.
  server.pieces = 1;
  RESULT result;
  Launch("127.0.0.1", "/bytes/by/bytes", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.line, "RESP /bytes/by/bytes");
}

TEST_F(LoopbackTest, AServerClosingAfterThreeAnswersSetsTheLimit) {
  protocolMode = HT_TP_PERSISTENT;
  server.closeAfter = 3;
  RESULT results[3];
  // The requests take turns on one channel: /c0 and /c1 are answered plainly, and the third answer
  // carries the " close" that makes Finish mark the host.
  for (int i = 0; i < 3; i++) {
    Launch("127.0.0.1", "/c" + std::to_string(i), &results[i]);
    ASSERT_TRUE(loop.RunUntil([&] { return results[i].done; }));
  }
  EXPECT_EQ(results[2].line, "RESP /c2 close");
  EXPECT_EQ(results[0].host, results[2].host);
  EXPECT_EQ(HTHost_reqsPerConnection(results[2].host), 3);
  EXPECT_FALSE(HTHost_isOpen(results[2].host));
}

TEST_F(LoopbackTest, AConnectRefusedFailsTheRequest) {
  // Kept for use after Stop: with the listener closed nobody is behind this port and the connect
  // is refused. The server starts again at the end, because TearDown stops it once more and needs
  // an open listener for that.
  int port = server.port;
  server.Stop();
  RESULT result;
  HTLaunch(Make("http://127.0.0.1:" + std::to_string(port) + "/x", &result), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_ERROR);
  server.Start();
}

TEST_F(LoopbackTest, TheTestBuildConnectsToLoopbackOnly) {
  if (!HTLoopbackOnly()) GTEST_SKIP() << "this build connects to any address";
  // The two allowed addresses sit near the ends of the loopback block and the last one lies just
  // past it, so a mask of the wrong width would show.
  struct {
    const char* address;
    bool allowed;
  } addresses[] = {{"127.0.0.1", true}, {"127.255.255.254", true}, {"10.0.0.1", false},
                   {"192.0.2.1", false}, {"0.0.0.0", false},       {"128.0.0.1", false}};
  for (const auto& a : addresses) {
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, a.address, &in.sin_addr), 1);
    EXPECT_EQ(HTAddressAllowed(&in), a.allowed) << a.address;
  }
  // The match ignores case and a trailing dot and wants localhost as the last label. A name that
  // merely ends in the same letters, or has the label further left, is refused, and so is the
  // empty name.
  struct {
    const char* name;
    bool allowed;
  } names[] = {{"localhost", true},         {"LocalHost.", true},      {"a.b.localhost", true},
               {"127.0.0.1", true},         {"10.0.0.1", false},
               {"notlocalhost", false},     {"localhost.example.com", false}, {"example.com", false},
               {"", false}};
  for (const auto& n : names) EXPECT_EQ(HTLookupAllowed(n.name), n.allowed) << n.name;

  // A far address fails before any connect; a far name is never looked up
  // by the system (the test's manager resolves here: the system lookup is
  // refused instead).
  EXPECT_EQ(HTDNS_lookup("far.example.com"), nullptr);
  RESULT far, named;
  HTLaunch(Make("http://192.0.2.1:" + std::to_string(server.port) + "/far", &far), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return far.done; }));
  EXPECT_EQ(far.status, HT_ERROR);
  HTLaunch(Make("http://far.example.com:" + std::to_string(server.port) + "/named", &named), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return named.done; }));
  EXPECT_EQ(named.status, HT_ERROR);
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(LoopbackTest, OfflineStopsNetworkRequestsBeforeAHostIsMade) {
  HTLib_setOnlineMode(HT_OFFLINE);
  RESULT result;
  HTRequest* r = Make(Address("127.0.0.1", "/x"), &result);
  // An equal count after the launch shows that no host was made for the refused request.
  // Completion runs although HTLaunch returns 0, so the caller still learns of the failure.
  int nodes = HTHost_nodeCount();
  EXPECT_EQ(HTLaunch(r, 0), 0);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.status, HT_ERROR);
  EXPECT_EQ(HTHost_nodeCount(), nodes);
  // A local address is not stopped by the offline mode.
  HTProtocol_setLoad("file", [](HTRequest* request, HTNet* net, int) {
    HTNet_conclude(net, HT_LOADED);
    return 0;
  });
  RESULT local;
  EXPECT_EQ(HTLaunch(Make("file://localhost/tmp/x", &local), 0), 1);
  EXPECT_TRUE(local.done);
  EXPECT_EQ(local.status, HT_LOADED);
  HTLib_setOnlineMode(HT_ONLINE);
}

// A regular local file is read whole at its launch, short or longer than
// one read: no watch waits for it to become readable.
TEST_F(LoopbackTest, ARegularFileIsReadWholeAtItsLaunch) {
  char folder[] = "/tmp/velunor-file-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (size_t size : {size_t(5), size_t(300000)}) {
    const std::string file = std::string(folder) + "/page" + std::to_string(size);
    std::string text(size, 'r');
    // The letter changes along the file, for example 'a' at 0 and 'j' at 61 (61 % 26 = 9), so a
    // piece lost or out of place makes the comparison fail.
    for (size_t i = 0; i < size; i += 61) text[i] = char('a' + i % 26);
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(text.size(), fwrite(text.data(), 1, text.size(), f));
    ASSERT_EQ(0, fclose(f));
    RESULT result;
    COLLECTOR collected;
    HTRequest* r = Make("file://" + file, &result);
    HTRequest_setInputStream(r, collected.stream());
    EXPECT_EQ(HTLaunch(r, 0), 1) << size;
    EXPECT_TRUE(result.done) << size;
    EXPECT_EQ(result.status, HT_LOADED) << size;
    EXPECT_TRUE(collected.data == text) << size << ": " << collected.data.size() << " bytes";
    // A request that is unexpectedly still running is finished here, while result and collected
    // exist. The request itself lives until TearDown, so its stream is detached before the
    // collector goes out of scope.
    if (!result.done) loop.RunUntil([&] { return result.done; });
    HTRequest_setInputStream(r, nullptr);
    unlink(file.c_str());
  }
  rmdir(folder);
}

TEST_F(LoopbackTest, NoModuleForTheSchemeFailsCleanly) {
  RESULT result;
  HTProtocol_setLoad("ftp", nullptr);  // a known scheme whose module is not there
  // The launch is refused, yet Completion runs with HT_ERROR. The request without an address
  // further down differs: its launch also returns 0, but the filter is not called.
  EXPECT_EQ(HTLaunch(Make("ftp://127.0.0.1/x", &result), 0), 0);
  EXPECT_EQ(result.status, HT_ERROR);
  RESULT none;
  HTRequest* empty = Make("", &none);
  HTRequest_setNominalAddress(empty, nullptr);
  EXPECT_EQ(HTLaunch(empty, 0), 0);  // no address: nothing runs
  EXPECT_FALSE(none.done);
}

// ---- the channel streams on their own ----

TEST(HTTCPTest, AWriterStoppedByAFullSocketWritesOnlyTheRest) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  HTHost* host = HTHost_new("pair", 1);
  HTStream* writer = HTTCPSender(host, pair[0], nullptr);
  // Fill the socket, then give the writer 100 bytes until it stops part way.
  std::string filler(4096, 'f');
  size_t filled = 0;
  while (send(pair[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0) filled += filler.size();
  std::string payload;
  // The payload is capitals and the filler is 'f' throughout, so the first 'A' drained marks where
  // the payload starts. Bytes sent twice would put an 'A' more than 100 bytes before the end.
  for (int i = 0; i < 100; i++) payload += char('A' + i % 26);
  int status = HTStream_write(writer, payload.data(), int(payload.size()));
  ASSERT_EQ(status, HT_WOULD_BLOCK);
  // Drain the other end and repeat the whole buffer: only its rest goes out.
  std::string got;
  char buffer[65536];
  auto drain = [&] {
    for (;;) {
      ssize_t n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
  };
  // The same 100 bytes are passed on each try, since the writer keeps count of what it has already
  // sent. The bound turns a writer that makes no progress into a failure rather than a hang.
  for (int tries = 0; tries < 1000 && status == HT_WOULD_BLOCK; tries++) {
    drain();
    status = HTStream_write(writer, payload.data(), int(payload.size()));
  }
  ASSERT_EQ(status, HT_OK);
  drain();
  ASSERT_GE(got.size(), payload.size());
  EXPECT_EQ(got.size() - payload.size() >= filled, true);
  EXPECT_EQ(got.substr(got.size() - payload.size()), payload);
  EXPECT_EQ(got.find('A'), got.size() - payload.size());  // the payload went out once
  EXPECT_EQ(HTStream_close(writer, HT_CLOSE_NORMAL), HT_IGNORE);  // the writer stays
  EXPECT_EQ(HTStream_close(writer, HT_CLOSE_RELEASE), HT_OK);
  close(pair[0]);
  close(pair[1]);
  HTHost_deleteAll();
  HTHost_enableLaunch();
}

TEST_F(LoopbackTest, CancellingARunningRequestInterruptsIt) {
  server.batch = 2;  // the one request is never answered
  RESULT result;
  HTRequest* r = Launch("127.0.0.1", "/slow", &result);
  // Once the server has the line, the request is running with its answer outstanding. HTCancel
  // then ends it within the call, so done is true without another turn of the loop.
  ASSERT_TRUE(loop.RunUntil([&] { return server.Received().size() == 1; }));
  EXPECT_FALSE(result.done);
  EXPECT_EQ(HTCancel(r), 1);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.status, HT_INTERRUPTED);
  EXPECT_EQ(HTCancel(r), 0);  // nothing runs any more
}

// A server that does not answer in time fails the request: it is not sent
// again (a slow server would get it over and over).
TEST_F(LoopbackTest, ATimeoutOnAPersistentChannelFailsItsRequest) {
  protocolMode = HT_TP_PERSISTENT;
  server.batch = 2;  // the first connection never answers its one request
  RESULT result;
  HTRequest* r = Launch("127.0.0.1", "/retry", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return server.Received().size() == 1; }));
  HTHost* host = HTNet_host(HTRequest_net(r));
  server.batch = 1;  // a next connection would answer at once
  // The timeout is handed to the host directly instead of being waited for. A retry would show as
  // a second connection or a second received line.
  HTHostDispatch(host, HTHost_channelSocket(host), HTEvent_TIMEOUT);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_INTERRUPTED);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"GET /retry"}));
}

TEST_F(LoopbackTest, ConnectInProgressCompletesOnTheWriteEvent) {
  // Host, net and request are put together by hand, without HTLaunch, so that HTConnect can be
  // called and the TCP state checked step by step.
  HTHost* host = HTHost_new("127.0.0.1", uint16_t(server.port));
  HTNet* net = HTNet_new();
  HTRequest* r = HTRequest_new();
  requests.push_back(r);
  HTNet_setRequest(net, r);
  HTNet_setHost(net, host);
  HTNet_setTransport(net, HTTransport_find(HT_TP_TCP));
  HTHost_getSockAddr(host)->sin_port = htons(uint16_t(server.port));
  int status = HTConnect(host, net);
  if (status == HT_WOULD_BLOCK) {
    EXPECT_EQ(HTHost_tcpState(host), TCP_NEED_CONNECT);
    bool writable = false;
    ASSERT_TRUE(loop.RunUntil([&] {
      auto it = loop.sockets.find(HTHost_channelSocket(host));
      writable = it != loop.sockets.end() && !it->second.write;
      return writable;
    }));
    status = HTConnect(host, net);
  }
  EXPECT_EQ(status, HT_OK);
  EXPECT_EQ(HTHost_tcpState(host), TCP_IN_USE);
  EXPECT_EQ(HTConnect(host, net), HT_OK);  // connected: at once
  // The server thread may not have taken the connection up yet, so 0 and 1 are both fine; 2 would
  // mean that a repeated HTConnect opened another one.
  EXPECT_EQ(server.Accepted() <= 1, true);
  HTHost_closeChannel(host);
  HTNet_delete(net);
}

TEST(HTTCPTest, ListenAndAccept) {
  HTHost* host = HTHost_new("127.0.0.1", 0);
  sockaddr_in* a = HTHost_getSockAddr(host);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname reads back for the client.
  a->sin_port = 0;
  ASSERT_EQ(HTListen(host, 4), HT_OK);
  EXPECT_EQ(HTListen(host, 4), HT_ERROR);  // already listening
  sockaddr_in bound;
  socklen_t n = sizeof bound;
  getsockname(HTHost_channelSocket(host), reinterpret_cast<sockaddr*>(&bound), &n);
  HTNet* net = HTNet_new();
  HTNet_setTransport(net, HTTransport_find(HT_TP_TCP));
  EXPECT_EQ(HTAccept(host, net), HT_WOULD_BLOCK);  // nobody yet
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  pollfd p = {HTHost_channelSocket(host), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  EXPECT_EQ(HTAccept(host, net), HT_OK);
  ASSERT_NE(HTHost_channelOutput(host), nullptr);
  EXPECT_EQ(HTStream_write(HTHost_channelOutput(host), "hi", 2), HT_OK);
  char buffer[4] = {};
  EXPECT_EQ(read(client, buffer, 2), 2);
  EXPECT_STREQ(buffer, "hi");
  close(client);
  HTNet_delete(net);
  HTHost_deleteAll();
  HTHost_enableLaunch();
}

TEST_F(LoopbackTest, CancellingOneOfAPipelineEndsThemAll) {
  protocolMode = HT_TP_PIPELINE;
  // With a batch of three both answers are held back, so both requests are in the pipeline when
  // the first is cancelled. They share a channel, and the second is interrupted along with the
  // first.
  server.batch = 3;  // never answers two
  RESULT results[2];
  HTRequest* first = Launch("127.0.0.1", "/q0", &results[0]);
  Launch("127.0.0.1", "/q1", &results[1]);
  ASSERT_TRUE(loop.RunUntil([&] { return server.Received().size() == 2; }));
  EXPECT_EQ(HTCancel(first), 1);
  EXPECT_TRUE(results[0].done && results[1].done);
  EXPECT_EQ(results[0].status, HT_INTERRUPTED);
  EXPECT_EQ(results[1].status, HT_INTERRUPTED);
}
