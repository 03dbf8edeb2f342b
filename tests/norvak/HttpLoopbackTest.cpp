// HTTP end to end over TCP: the poll loop drives the library's HTTP module
// against a scripted server on 127.0.0.1 that records the request bytes and
// sends canned answers, cut at chosen offsets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HTAnchor.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTProtocol.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTTCP.h"
#include "HTTP.h"
#include "HTTPReq.h"
#include "HTUtils.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "PostKit.h"
#include "StreamSupport.h"

namespace {
class HttpLoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    server.Start();
  }
  void TearDown() override {
    for (HTRequest* r : requests) {  // results and their streams belong to the test body
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    HTLibTerminate();
    for (HTRequest* r : requests) HTRequest_delete(r);
    server.Stop();
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTHost_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  HTRequest* Launch(const std::string& path, RESULT* result, int method = METHOD_GET) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setMethod(r, method);
    HTRequest_setInputStream(r, result->body.stream());
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + path;
    HTRequest_setNominalAddress(r, address.c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
    return r;
  }
  // One request answered with the text; its result.
  int Fetch(const std::string& answer, RESULT* result, std::vector<size_t> cuts = {}) {
    server.Add({answer, cuts, false});
    Launch("/x", result);
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; }));
    return result->status;
  }
  LOOP loop;
  HTTP_SERVER server;
  std::vector<HTRequest*> requests;
};
}  // namespace

TEST_F(HttpLoopbackTest, GetSendsTheRequestAndDeliversTheBody) {
  RESULT result;
  EXPECT_EQ(Fetch("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "hello");
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << got[0];
  EXPECT_NE(got[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << got[0];
}

TEST_F(HttpLoopbackTest, StatusCodesMapToResults) {
  const std::string end = "Connection: close\r\nContent-Length: 0\r\n\r\n";
  struct CASE {
    std::string answer;
    int result;
  } cases[] = {
      {"HTTP/1.1 503 Busy\r\nRetry-After: 120\r\n" + end, -503},
      {"HTTP/1.1 503 Busy\r\n" + end, -500},
      {"HTTP/1.1 418 Teapot\r\n" + end, -418},
      {"HTTP/1.1 499 Odd\r\n" + end, -400},
      {"HTTP/1.1 404 Not Found\r\n" + end, -404},
      {"HTTP/1.1 306 Unused\r\n" + end, HT_LOADED},
      {"HTTP/1.1 204 No Content\r\n" + end, 204},
      {"HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\n" + end, 301},
      {"HTTP/1.1 200 OK\r\nRefresh: 1; URL=/next\r\n" + end, 301},
      {"HTTP/1.1 200 OK\r\nRefresh: 1\r\n" + end, HT_LOADED},
      {"HTTP/2.0 200 OK\r\n" + end, HT_INTERRUPTED},
      {"HTTP/1.1 500 Broken\r\n" + end, -500},
  };
  for (const CASE& c : cases) {
    RESULT result;
    EXPECT_EQ(Fetch(c.answer, &result), c.result) << c.answer;
  }
}

TEST_F(HttpLoopbackTest, StatusLinesSplitOrEndingInLineFeedAreOneStatus) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  struct CASE {
    std::string text;
    std::vector<size_t> cuts;
  } cases[] = {
      {answer, {1, 5, 9, 13, 16, 17}},  // inside the line and between its CR and LF
      {"HTTP/1.1 200 OK\nContent-Length: 2\n\nok", {}},
      {"\r\n\r\n" + answer, {2}},  // blank lines before the status line
      {"HTTP/1.1 100 Continue\r\nX-Step: 1\r\n\r\n" + answer, {}},
  };
  for (const CASE& c : cases) {
    RESULT result;
    EXPECT_EQ(Fetch(c.text, &result, c.cuts), HT_LOADED) << c.text;
    EXPECT_EQ(result.body.data, "ok") << c.text;
  }
}

// Answers with hundreds of headers, whole or cut inside and between the
// header lines, keep their body; past the bound the answer fails (it was
// once reported loaded, without its body).
TEST_F(HttpLoopbackTest, ManyHeadersKeepTheBody) {
  for (int count : {150, 500, 997, 1200}) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < count; i++) head += "X-Header-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    const std::string answer = head + "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody";
    const std::vector<std::vector<size_t>> cuts = {
        {},
        {head.size() / 3, head.size() / 2 + 7, head.size() - 1, head.size() + 30},
        {answer.size() - 6, answer.size() - 4, answer.size() - 2},  // the blank line and the body cut
        {1000, 2000, 4095, 4096, 4097, 8191, 8192, 8193, 16384, 16385}};
    for (const auto& cut : cuts) {
      std::vector<size_t> inside;
      for (size_t c : cut)
        if (c < answer.size()) inside.push_back(c);
      RESULT result;
      const int status = Fetch(answer, &result, inside);
      SCOPED_TRACE(std::to_string(count) + " headers, " + std::to_string(inside.size()) + " cuts");
      if (count <= 997) {
        EXPECT_EQ(status, HT_LOADED);
        EXPECT_EQ(result.body.data, "body");
      } else {
        EXPECT_EQ(status, HT_ERROR) << "refused, not loaded";
        EXPECT_EQ(result.body.data, "");
      }
    }
  }
}

TEST_F(HttpLoopbackTest, ChunkedAndVersionOneBodies) {
  RESULT chunked;
  EXPECT_EQ(Fetch("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", &chunked,
                  {30, 45}),
            HT_LOADED);
  EXPECT_EQ(chunked.body.data, "abcdefg");
  // An HTTP/1.0 answer without a length ends when the server closes.
  RESULT old;
  server.Add({"HTTP/1.0 200 OK\r\n\r\nuntil the end", {}, true});
  Launch("/old", &old);
  ASSERT_TRUE(loop.RunUntil([&] { return old.done; }));
  EXPECT_EQ(old.status, HT_LOADED);
  EXPECT_EQ(old.body.data, "until the end");
}

TEST_F(HttpLoopbackTest, TwoGetsArePipelinedOnOneConnection) {
  RESULT first;
  EXPECT_EQ(Fetch("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n0", &first), HT_LOADED);
  EXPECT_EQ(first.version, 3);
  EXPECT_EQ(first.mode, HT_TP_PIPELINE);
  server.batch = 2;
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1", {}, false});
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2", {}, false});
  RESULT results[2];
  Launch("/1", &results[0]);
  Launch("/2", &results[1]);
  ASSERT_TRUE(loop.RunUntil([&] { return results[0].done && results[1].done; }));
  EXPECT_EQ(results[0].body.data, "1");
  EXPECT_EQ(results[1].body.data, "2");
  EXPECT_EQ(results[1].status, HT_LOADED);
  EXPECT_EQ(server.Accepted(), 1);
}

// Bodies around the reader's buffer size arrive whole, alone and with a
// second pipelined answer sent in the same write, whose start then lies in
// the read that ends the first.
TEST_F(HttpLoopbackTest, BodiesAroundTheReadSizeArriveWhole) {
  std::mt19937 random(38);
  auto Body = [&](size_t n) {
    std::string b(n, ' ');
    for (char& c : b) c = char('a' + random() % 26);
    return b;
  };
  auto Answer = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const size_t read = HT_TCP_READ_BUFFER;
  for (size_t n : {read - 1, read, read + 1, 3 * read + 17}) {
    const std::string body = Body(n);
    RESULT result;
    EXPECT_EQ(Fetch(Answer(body), &result), HT_LOADED) << n;
    EXPECT_TRUE(result.body.data == body) << n << " bytes, " << result.body.data.size() << " arrived";
  }
  // The first answer ends just before, at and just after the end of a full
  // read (its head is as long for every six-digit length).
  const size_t head = Answer(std::string(100000, 'x')).size() - 100000;
  server.batch = 2;
  for (size_t end : {read - 1, read, read + 1}) {
    const std::string first = Body(end - head), second = Body(read / 2);
    server.Add({Answer(first), {}, false});
    server.Add({Answer(second), {}, false});
    RESULT results[2];
    Launch("/1", &results[0]);
    Launch("/2", &results[1]);
    ASSERT_TRUE(loop.RunUntil([&] { return results[0].done && results[1].done; }));
    EXPECT_TRUE(results[0].body.data == first) << results[0].body.data.size() << " of " << first.size();
    EXPECT_TRUE(results[1].body.data == second) << results[1].body.data.size() << " of " << second.size();
    EXPECT_EQ(results[1].status, HT_LOADED);
  }
}

// A cut answer fails: it is not asked for again from its start.
TEST_F(HttpLoopbackTest, AServerClosingShortOfTheLengthFailsTheRequestOnce) {
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123", {}, true});
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", {}, false});
  RESULT result;
  Launch("/short", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_CONNECTION_LOST);
  EXPECT_EQ(result.body.data, "0123");
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A kept connection the server closed unanswered (it ended it as idle while
// the request went out) sends the request again on a new one, once; a
// second such close fails the request.
TEST_F(HttpLoopbackTest, ARequestOnAKeptConnectionClosedUnansweredIsSentAgainOnce) {
  const ANSWER ok{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, false};
  const ANSWER unanswered{"", {}, true};
  struct Case {
    std::vector<ANSWER> answers;  // to the second request and its repeat
    int status;
  } cases[] = {
      {{unanswered, ok}, HT_LOADED},
      {{unanswered, unanswered}, HT_CONNECTION_LOST},
  };
  for (const Case& c : cases) {
    // The first request on a connection of its own (the one before, if
    // any, is reused here and kept open after).
    RESULT first;
    EXPECT_EQ(Fetch(ok.text, &first), HT_LOADED);
    const int accepted = server.Accepted();
    const size_t requests = server.Requests().size();
    for (const ANSWER& a : c.answers) server.Add(a);
    RESULT second;
    Launch("/again", &second);
    ASSERT_TRUE(loop.RunUntil([&] { return second.done; }));
    EXPECT_EQ(second.status, c.status);
    EXPECT_EQ(server.Accepted() - accepted, 1) << "the repeat's connection";
    EXPECT_EQ(server.Requests().size() - requests, 2u);
  }
}

TEST_F(HttpLoopbackTest, AVersionOneServerMakesTheHostVersionTwo) {
  RESULT result;
  EXPECT_EQ(Fetch("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", &result), HT_LOADED);
  EXPECT_EQ(result.version, 2);
  RESULT again;
  EXPECT_EQ(Fetch("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", &again), HT_LOADED);
  EXPECT_EQ(server.Requests().back().rfind("GET /x HTTP/1.0\r\n", 0), 0u);
}

// ---- authentication end to end ----

namespace {
struct ASKED {
  std::vector<int> codes;
  bool refuse = false;
};
ASKED asked;
int Answer(void*, HTRequest*, int code, char* buffer, int size) {
  asked.codes.push_back(code);
  if (code == HT_PROMPT_USER) snprintf(buffer, size_t(size), "Aladdin");
  if (code == HT_PROMPT_PASSWORD) snprintf(buffer, size_t(size), "open sesame");
  return asked.refuse ? 0 : 1;
}
}  // namespace

TEST_F(HttpLoopbackTest, ABasicChallengeIsAnsweredAndTheRequestRepeated) {
  asked = ASKED();
  HTSetPromptManager(&asked, nullptr, Answer);
  const std::string schemeless = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
  server.Add({"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Sesame\"\r\nContent-Length: 0\r\n\r\n",
              {}, false});
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, false});
  RESULT result;
  Launch("/secret/page", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_LOADED);
  EXPECT_EQ(result.body.data, "ok");
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].find("Authorization"), std::string::npos);
  EXPECT_NE(got[1].find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos) << got[1];
  EXPECT_EQ(asked.codes, (std::vector<int>{HT_PROMPT_USER, HT_PROMPT_PASSWORD}));
  // The next request to the space carries the credentials at once.
  RESULT next;
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {}, false});
  Launch("/secret/other", &next);
  ASSERT_TRUE(loop.RunUntil([&] { return next.done; }));
  EXPECT_NE(server.Requests().back().find("Authorization: Basic "), std::string::npos);
  EXPECT_EQ(asked.codes.size(), 2u);
}

TEST_F(HttpLoopbackTest, RepeatedChallengesEndAtTheEleventh) {
  asked = ASKED();
  HTSetPromptManager(&asked, nullptr, Answer);
  // Without a scheme the challenge is Basic for an unknown realm.
  for (int i = 0; i < 12; i++) server.Add({"HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n", {}, false});
  RESULT result;
  HTRequest* r = Launch("/locked", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, -401);
  EXPECT_STREQ(HTRequest_realm(r), "NORVAK-UNKNOWN");
  EXPECT_EQ(server.Requests().size(), 11u);
  int confirms = 0;
  for (int code : asked.codes) confirms += code == HT_PROMPT_CREDENTIALS;
  EXPECT_EQ(confirms, 9);  // the second to the tenth; the eleventh fails without asking
}

TEST_F(HttpLoopbackTest, UseProxyServesThatRequestOnlyAndStopsAtTheNinth) {
  asked = ASKED();
  HTSetPromptManager(&asked, nullptr, Answer);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  server.Add({"HTTP/1.1 305 Use Proxy\r\nLocation: " + proxy + "\r\nContent-Length: 0\r\n\r\n", {}, false});
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, false});
  RESULT result;
  Launch("/via", &result);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_LOADED);
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].rfind("GET http://127.0.0.1:" + std::to_string(server.port) + "/via HTTP/1.1\r\n", 0), 0u) << got[1];
  EXPECT_EQ(asked.codes, std::vector<int>{HT_PROMPT_PROXY});
  char* global = HTProxy_find("http://127.0.0.1/else");
  EXPECT_EQ(global, nullptr);  // not everyone's proxy
  free(global);

  for (int i = 0; i < 10; i++)
    server.Add({"HTTP/1.1 305 Use Proxy\r\nLocation: " + proxy + "\r\nContent-Length: 0\r\n\r\n", {}, false});
  size_t before = server.Requests().size();
  RESULT looping;
  Launch("/loop", &looping);
  ASSERT_TRUE(loop.RunUntil([&] { return looping.done; }));
  EXPECT_EQ(looping.status, 305);
  EXPECT_EQ(server.Requests().size() - before, 9u);
}

namespace {
int PostBody(HTRequest*, HTStream* target) {
  int status = HTStream_write(target, "hello", 5);
  if (status == HT_OK) status = HTStream_flush(target, 0);
  return status == HT_WOULD_BLOCK ? HT_OK : HT_LOADED;  // 0 asks to be called again
}
}  // namespace

TEST_F(HttpLoopbackTest, PostSendsItsBodyAfterTheHeaders) {
  server.Add({"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", {}, false});
  RESULT result;
  std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/form";
  HTRequest* r = NewPost(address, &result, result.body.stream(), 5, PostBody);
  requests.push_back(r);
  ASSERT_EQ(HTLaunch(r, 0), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, 201);
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("POST /form HTTP/1.1\r\n", 0), 0u) << got[0];
  EXPECT_NE(got[0].find("\r\nContent-Length: 5\r\n"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].substr(got[0].size() - 9), "\r\n\r\nhello") << got[0];
}

// The server closes each connection after its answer, without saying so: a
// POST that meets the closed channel is retried on a new one, its body sent
// again whole, and every body arrives once.
TEST_F(HttpLoopbackTest, APostRetriedOnANewConnectionSendsItsBodyWhole) {
  const std::string body = PatternedBody(300000);
  for (int i = 0; i < 4; i++) {
    server.Add({"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", {}, true});
    BODY_SOURCE source;
    source.body = body;
    BODY_SOURCE::current = &source;
    RESULT result;
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/again";
    HTRequest* r = NewPost(address, &result, result.body.stream(), int64_t(body.size()), BODY_SOURCE::Post);
    requests.push_back(r);
    ASSERT_EQ(HTLaunch(r, 0), 1) << i;
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << i;
    BODY_SOURCE::current = nullptr;
    EXPECT_EQ(result.status, 201) << i;
    std::vector<std::string> got = server.Requests();
    ASSERT_EQ(got.size(), size_t(i + 1));
    size_t at = got.back().find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_TRUE(got.back().compare(at + 4, std::string::npos, body) == 0) << i;
  }
}

namespace {
// A server connection read a little at a time through a small receive
// buffer, so the client's socket fills.
struct SLOW_CHANNEL : CHANNEL {
  ssize_t Read(void* buffer, size_t size) override { return read(fd, buffer, std::min<size_t>(size, 1024)); }
};

// The chunked body as sent, decoded: the data of its chunks in order.
std::string Unchunk(const std::string& text, bool* whole) {
  std::string out;
  size_t at = 0;
  *whole = false;
  for (;;) {
    size_t eol = text.find("\r\n", at);
    if (eol == std::string::npos) return out;
    size_t size = strtoul(text.substr(at, eol - at).c_str(), nullptr, 16);
    at = eol + 2;
    if (!size) {
      *whole = text.compare(at, std::string::npos, "\r\n") == 0;
      return out;
    }
    if (at + size + 2 > text.size()) return out;
    out.append(text, at, size);
    at += size + 2;
  }
}
}  // namespace

// The server reads nothing until the client has met a full socket, then
// reads slowly: the body arrives once, in order, whatever piece size the
// caller writes and whether its length is known.
TEST_F(HttpLoopbackTest, ABodyStoppedByAFullSocketArrivesOnceAndInOrder) {
  int small = 4096;
  ASSERT_EQ(setsockopt(server.listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  GATE gate;
  server.open = [&gate](int fd) -> std::unique_ptr<CHANNEL> {
    gate.Pass();
    auto channel = std::make_unique<SLOW_CHANNEL>();
    channel->fd = fd;
    return channel;
  };
  struct CASE {
    const char* what;
    size_t piece;
    bool chunked;
  } cases[] = {
      {"the whole body in one write", 0, false},
      {"pieces of 64 KB", 65536, false},
      {"pieces of 1000 bytes", 1000, false},
      {"pieces of 100 KB, chunked", 100000, true},
  };
  const std::string body = PatternedBody(6u << 20);
  for (const CASE& c : cases) {
    gate.Arm();
    server.Add({"HTTP/1.1 201 Created\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", {}, true});
    BODY_SOURCE source;
    source.body = body;
    source.piece = c.piece ? c.piece : body.size();
    BODY_SOURCE::current = &source;
    RESULT result;
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/upload";
    HTRequest* r = NewPost(address, &result, result.body.stream(), c.chunked ? -1 : int64_t(body.size()),
                           BODY_SOURCE::Post);
    requests.push_back(r);
    ASSERT_EQ(HTLaunch(r, 0), 1) << c.what;
    ASSERT_TRUE(loop.RunUntil([&] {
      if (source.blocked) gate.Open();
      return result.done;
    })) << c.what;
    gate.Open();
    BODY_SOURCE::current = nullptr;
    EXPECT_EQ(result.status, 201) << c.what;
    EXPECT_GT(source.blocked, 0) << c.what;  // the full socket was met
    std::vector<std::string> got = server.Requests();
    ASSERT_FALSE(got.empty()) << c.what;
    size_t at = got.back().find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << c.what;
    std::string sent = got.back().substr(at + 4);
    if (c.chunked) {
      bool whole = false;
      sent = Unchunk(sent, &whole);
      EXPECT_TRUE(whole) << c.what;
    }
    EXPECT_EQ(sent.size(), body.size()) << c.what;
    EXPECT_TRUE(sent == body) << c.what << ": first difference at " << FirstDifference(sent, body);
  }
}

// ---- traffic logs ----

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "TempDir.h"

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) n++;
  return n;
}
}  // namespace

TEST_F(HttpLoopbackTest, TrafficLogsHoldHeadersOnlyWithSecretsRedacted) {
  TempDir dir;
  HTHost_setLogFolder(dir.path().c_str());
  const std::string answer = "HTTP/1.1 200 OK\r\nSet-Cookie: id=secret-answer\r\nContent-Length: 9\r\n\r\nbody-text";
  RESULT results[2];
  for (RESULT& result : results) {
    server.Add({answer, {}, false});
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, &result);
    HTRequest_setInputStream(r, result.body.stream());
    HTRequest_addExtraHeader(r, "Cookie", "token=secret-request");
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/logged";
    HTRequest_setNominalAddress(r, address.c_str());
    ASSERT_EQ(HTLaunch(r, 0), 1);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
    EXPECT_EQ(result.status, HT_LOADED);
    EXPECT_EQ(result.body.data, "body-text");  // the log takes nothing from the reader
  }
  std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/logged";
  std::string responses = ReadAll(dir.file("http.log.127.0.0.1"));
  std::string sent = ReadAll(dir.file("http.logout"));
  EXPECT_EQ(Count(responses, "HTTP Response: " + address + " \n"), 2u) << responses;
  EXPECT_EQ(Count(responses, "HTTP/1.1 200 OK\r\n"), 2u) << responses;
  EXPECT_EQ(Count(responses, "Set-Cookie: [redacted]\r\n"), 2u) << responses;
  EXPECT_EQ(Count(sent, "HTTP Request: " + address + " \n"), 2u) << sent;
  EXPECT_EQ(Count(sent, "GET /logged HTTP/1.1\r\n"), 2u) << sent;
  EXPECT_EQ(Count(sent, "Cookie: [redacted]\r\n"), 2u) << sent;
  for (const std::string& text : {responses, sent}) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("body-text"), std::string::npos) << text;
  }
  for (const char* name : {"http.log.127.0.0.1", "http.logout"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  HTHost_setLogFolder(nullptr);
}

// ---- header blocks at the limit ----

// A 3 MB header block is refused before any byte goes and the channel
// serves on; two pipelined GETs with blocks near the limit arrive whole,
// once and in order.
TEST_F(HttpLoopbackTest, HeaderBlocksNearTheLimitArriveWholeAndPastItAreRefused) {
  RESULT first;
  ASSERT_EQ(Fetch("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n0", &first), HT_LOADED);
  ASSERT_EQ(first.mode, HT_TP_PIPELINE);
  auto launch = [&](const char* path, const std::string& value, RESULT* result) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setInputStream(r, result->body.stream());
    HTRequest_addExtraHeader(r, "X-Fill", value.c_str());
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + path;
    HTRequest_setNominalAddress(r, address.c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
  };

  RESULT refused;
  launch("/refused", PatternedValue(3u << 20), &refused);
  ASSERT_TRUE(loop.RunUntil([&] { return refused.done; }));
  EXPECT_EQ(refused.status, HT_HEADERS_TOO_LARGE);

  const std::string values[2] = {PatternedValue(HT_HEADER_BLOCK_MAX - 4096),
                                 PatternedValue(HT_HEADER_BLOCK_MAX - 2048).substr(2048)};
  server.batch = 2;
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na", {}, false});
  server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb", {}, false});
  RESULT results[2];
  launch("/a", values[0], &results[0]);
  launch("/b", values[1], &results[1]);
  ASSERT_TRUE(loop.RunUntil([&] { return results[0].done && results[1].done; }));
  EXPECT_EQ(results[0].body.data, "a");
  EXPECT_EQ(results[1].body.data, "b");
  EXPECT_EQ(server.Accepted(), 1);
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 3u);  // the refused request sent nothing
  const char* lines[2] = {"GET /a HTTP/1.1\r\n", "GET /b HTTP/1.1\r\n"};
  for (int i = 0; i < 2; i++) {
    const std::string& text = got[size_t(i) + 1];
    EXPECT_EQ(text.rfind(lines[i], 0), 0u) << i;
    std::string header = "\r\nX-Fill: " + values[i] + "\r\n";
    size_t at = text.find("\r\nX-Fill: ");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_TRUE(text.compare(at, header.size(), header) == 0)
        << i << ": first difference at " << FirstDifference(text.substr(at), header);
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << i;
    EXPECT_EQ(text.find("X-Fill", at + header.size()), std::string::npos) << i;  // sent once
  }
}

namespace {
// A server connection that reads nothing until its gate opens, then reads
// a little at a time.
struct HELD_CHANNEL : CHANNEL {
  GATE* gate = nullptr;
  ssize_t Read(void* buffer, size_t size) override {
    gate->Pass();
    return read(fd, buffer, std::min<size_t>(size, 1024));
  }
};
}  // namespace

// GETs with header blocks near the limit pipelined on channels whose socket
// fills while the server holds its reads, then drains slowly: every request
// arrives once and whole, and each ends with its own answer. A request whose
// writer had gone on to read its answer once stayed in the channel's buffer
// for good when the answer before it ended (the write event found no writer).
TEST_F(HttpLoopbackTest, LargePipelinedRequestsToAHeldServerAllEnd) {
  int small = 4096;
  ASSERT_EQ(setsockopt(server.listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  GATE gate;
  server.concurrent = true;
  server.reply = [](const std::string& request) {  // the answer names the request
    std::string path = request.substr(4, request.find(' ', 4) - 4);
    return ANSWER{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path, {}, false};
  };
  server.open = [&gate](int fd) -> std::unique_ptr<CHANNEL> {
    auto channel = std::make_unique<HELD_CHANNEL>();
    channel->fd = fd;
    channel->gate = &gate;
    return channel;
  };
  // The client's sockets are made small, so that a few requests fill them
  // (the system would otherwise take megabytes).
  auto shrink = [](HTRequest* r) {
    int size = 8192;
    setsockopt(HTHost_channelSocket(HTNet_host(HTRequest_net(r))), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  };
  RESULT first;
  shrink(Launch("/first", &first));
  ASSERT_TRUE(loop.RunUntil([&] { return first.done; }));
  ASSERT_EQ(first.mode, HT_TP_PIPELINE);

  struct CASE {
    const char* what;
    int count;
  } cases[] = {
      {"two on the pipelined channel", 2},
      {"three on each of six channels", 3 * HOST_CHANNELS},
  };
  int sent = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    gate.Arm();
    std::vector<RESULT> results(size_t(c.count));
    std::vector<std::string> paths, values;
    std::vector<HTHost*> hosts;
    for (int i = 0; i < c.count; i++) {
      paths.push_back("/" + std::to_string(sent++));
      values.push_back(PatternedValue(HT_HEADER_BLOCK_MAX - 4096 - size_t(i) * 16));
      HTRequest* r = HTRequest_new();
      requests.push_back(r);
      HTRequest_setContext(r, &results[size_t(i)]);
      HTRequest_setInputStream(r, results[size_t(i)].body.stream());
      HTRequest_addExtraHeader(r, "X-Fill", values.back().c_str());
      std::string address = "http://127.0.0.1:" + std::to_string(server.port) + paths.back();
      HTRequest_setNominalAddress(r, address.c_str());
      ASSERT_EQ(HTLaunch(r, 0), 1);
      shrink(r);
      hosts.push_back(HTNet_host(HTRequest_net(r)));
    }
    // The buffered sender meets the full socket and grows.
    ASSERT_TRUE(loop.RunUntil([&] {
      for (HTHost* h : hosts)
        if (HTBufferSender_size(HTHost_channelOutput(h)) > HT_BUFFER_GROWTH_MAX / 2) return true;
      return false;
    }));
    gate.Open();
    ASSERT_TRUE(loop.RunUntil([&] {
      return std::all_of(results.begin(), results.end(), [](const RESULT& r) { return r.done; });
    })) << std::count_if(results.begin(), results.end(), [](const RESULT& r) { return !r.done; })
        << " requests never ended";
    std::vector<std::string> got = server.Requests();
    for (int i = 0; i < c.count; i++) {
      const RESULT& result = results[size_t(i)];
      EXPECT_EQ(result.status, HT_LOADED) << paths[size_t(i)];
      EXPECT_EQ(result.body.data, paths[size_t(i)]);
      const std::string line = "GET " + paths[size_t(i)] + " HTTP/1.1\r\n";
      auto mine = [&](const std::string& text) { return text.rfind(line, 0) == 0; };
      ASSERT_EQ(std::count_if(got.begin(), got.end(), mine), 1) << paths[size_t(i)];
      const std::string& text = *std::find_if(got.begin(), got.end(), mine);
      const std::string header = "\r\nX-Fill: " + values[size_t(i)] + "\r\n";
      size_t at = text.find("\r\nX-Fill: ");
      ASSERT_NE(at, std::string::npos) << paths[size_t(i)];
      EXPECT_TRUE(text.compare(at, header.size(), header) == 0)
          << paths[size_t(i)] << ": first difference at " << FirstDifference(text.substr(at), header);
      EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << paths[size_t(i)];
    }
  }
  EXPECT_EQ(server.Requests().size(), size_t(sent) + 1);
}

namespace {
int64_t hostSeconds = 0;
int64_t HostClock() { return hostSeconds; }
}  // namespace

// A kept connection ages from its own opening, and only while idle: a
// request on a channel record older than the age limit once closed the
// connection it was about to use (and reset the requests running on it),
// so every later request opened a connection of its own.
TEST_F(HttpLoopbackTest, AKeptConnectionAgesFromItsOpeningAndOnlyWhenIdle) {
  hostSeconds = 1000;
  HTHost_setClock(HostClock);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  RESULT first;
  ASSERT_EQ(Fetch(ok, &first), HT_LOADED);
  EXPECT_EQ(server.Accepted(), 1);
  // Past the age limit the idle connection is replaced, and the new one serves on.
  hostSeconds += HOST_MAX_AGE + 1;
  RESULT aged, next;
  ASSERT_EQ(Fetch(ok, &aged), HT_LOADED);
  EXPECT_EQ(server.Accepted(), 2);
  hostSeconds += 1;
  ASSERT_EQ(Fetch(ok, &next), HT_LOADED);
  EXPECT_EQ(server.Accepted(), 2);
  // A request waiting for its answer past the limit keeps its connection:
  // the next one joins it and neither is sent twice.
  server.batch = 2;
  server.Add({ok, {}, false});
  server.Add({ok, {}, false});
  RESULT running, joining;
  Launch("/running", &running);
  ASSERT_TRUE(loop.RunUntil([&] { return server.Requests().size() == 4; }));
  hostSeconds += HOST_MAX_AGE + 1;
  Launch("/joining", &joining);
  ASSERT_TRUE(loop.RunUntil([&] { return running.done && joining.done; }));
  EXPECT_EQ(running.status, HT_LOADED);
  EXPECT_EQ(joining.status, HT_LOADED);
  EXPECT_EQ(server.Accepted(), 2);
  EXPECT_EQ(server.Requests().size(), 5u);
}

// A connection that cannot be made ends its request with the reason: a
// refused port with -1, a name without an address with "host not found".
TEST_F(HttpLoopbackTest, AConnectionThatCannotBeMadeEndsTheRequest) {
  int closedPort = 0;
  int fd = ListenOnLoopback(closedPort);
  ASSERT_GE(fd, 0);
  close(fd);
  struct CASE {
    std::string address;
    int status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", HT_ERROR},
      {"http://far.example.com/x", HT_NO_HOST},
  };
  for (const CASE& c : cases) {
    RESULT result;
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, &result);
    HTRequest_setInputStream(r, result.body.stream());
    HTRequest_setNominalAddress(r, c.address.c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << c.address;
    EXPECT_EQ(result.status, c.status) << c.address;
  }
}

// A status line without a three-digit code is a protocol error: the body
// reaches nobody and the request fails.
TEST_F(HttpLoopbackTest, MalformedStatusLinesFailTheRequest) {
  const std::string rest = "\r\nContent-Length: 4\r\n\r\nbody";
  const char* lines[] = {"HTTP/1.1 abc OK", "HTTP/1.1 -200 Neg", "HTTP/1.1", "HTTP/1.1 ",
                         "HTTP/1.1 99999999999 Big", "HTTP/1.1 20 Short", "HTTP/1.1 2000 Long",
                         "HTTP/1.0 2x0 Mixed"};
  for (const char* line : lines) {
    RESULT result;
    EXPECT_EQ(Fetch(line + rest, &result), HT_INTERRUPTED) << line;
    EXPECT_EQ(result.body.data, "") << line;
  }
  RESULT plain;
  EXPECT_EQ(Fetch("HTTP/1.1 200" + rest, &plain), HT_LOADED) << "the reason phrase may be missing";
  EXPECT_EQ(plain.body.data, "body");
}

// A chunked body ends at its last chunk only: a server closing before it
// leaves the transfer incomplete, wherever it cuts, and the bytes already
// delivered are not asked for again.
TEST_F(HttpLoopbackTest, AChunkedBodyCutShortIsIncomplete) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const char* cuts[] = {"5\r\nabcde\r\n10\r\nonly a part", "5\r\nabcde\r\n", "5\r\nabcde\r\n1", "5\r\nab"};
  int n = 0;
  for (const char* c : cuts) {
    server.Add({head + c, {}, true});
    RESULT result;
    Launch("/cut", &result);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << c;
    EXPECT_EQ(result.status, HT_CONNECTION_LOST) << c;
    EXPECT_EQ(server.Accepted(), ++n) << c;
  }
  // Whole, the same body is loaded.
  RESULT whole;
  EXPECT_EQ(Fetch(head + "5\r\nabcde\r\n0\r\n\r\n", &whole), HT_LOADED);
  EXPECT_EQ(whole.body.data, "abcde");
}

// A read turn on a kept channel between answers closes it only for what
// the peer did: with nothing sent the channel stays, a close ends it.
TEST_F(HttpLoopbackTest, AnIdleKeptChannelClosesOnlyWhenThePeerDoes) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  RESULT first;
  ASSERT_EQ(Fetch(ok, &first), HT_LOADED);
  HTHost* host = HTHost_new("127.0.0.1", uint16_t(server.port));
  ASSERT_TRUE(HTHost_isOpen(host));
  int socket = HTHost_channelSocket(host);
  HTHostDispatch(host, socket, HTEvent_READ);
  EXPECT_TRUE(HTHost_isOpen(host)) << "a wake-up with nothing to read";
  RESULT second;
  server.Add({ok, {}, true});  // then the server closes
  Launch("/second", &second);
  ASSERT_TRUE(loop.RunUntil([&] { return second.done; }));
  EXPECT_EQ(second.status, HT_LOADED);
  EXPECT_EQ(server.Accepted(), 1);
  if (HTHost_isOpen(host)) {
    pollfd p = {HTHost_channelSocket(host), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the server's close";
    HTHostDispatch(host, HTHost_channelSocket(host), HTEvent_READ);
  }
  EXPECT_FALSE(HTHost_isOpen(host));
}
