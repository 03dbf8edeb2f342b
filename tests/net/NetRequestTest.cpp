// Documents fetched through the running engine from an HTTP server written in
// the test: bodies, methods across redirections, refused redirections, the
// outcome states, cancels, and the cookies and credentials a redirection
// may carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "../norvak/HttpServer.h"
#include "../norvak/TlsChannel.h"
#include "EngineRig.h"
#include "HTAnchor.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {
// The navigator's side, recorded.
struct FAKE_NAVIGATOR : NVGT {
  std::mutex m;
  std::string body;
  int finals = 0;
  int allow = 1;
  std::vector<std::string> asked;  // targets of redirections

  void OnReception(HTRequest*, DCMT* document, const unsigned char* bytes, long length, int final) override {
    {
      std::lock_guard<std::mutex> hold(m);
      if (bytes) body.append(reinterpret_cast<const char*>(bytes), size_t(length));
      finals += final;
    }
    if (final) document->SignalCompletion();
  }
  int CanRedirect(DCMT*, const WURI&, const WURI& to, const TEXT<char>&, const TEXT<char>&) override {
    TEXT<char> full;
    to.LayFullAddress(full);
    std::lock_guard<std::mutex> hold(m);
    asked.emplace_back(full.data, size_t(full.count));
    return allow;
  }
  DCMT* FindCacheDocument(PAGE*, const WURI&) override { return nullptr; }
  int FindStorage(DCMT*) override { return 0; }
};

std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class NetRequestTest : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    ASSERT_EQ(1, StartEngine(&console));
    server.Start();
  }
  void TearDown() override {
    StopEngine();
    server.Stop();
  }
  std::string Url(const std::string& path, const char* host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(server.port) + path;
  }
  void Open(DCMT& d, const std::string& address, unsigned flags = 0, unsigned parse = 0) {
    WURI u;
    u.Configure(address.c_str(), nullptr, parse);
    d.Configure(u, 0, flags, nullptr, nullptr, nullptr, nullptr, 0, 0);
    d.navigator = &navigator;
  }
  void Reply(const std::string& text) { server.Add(ANSWER{text, {}, true}); }
  // Waits for the document's end; the limit is for a broken test.
  bool Finished(DCMT& d) { return d.done.InTime(20000) == 1; }
  bool Retired() {
    for (int i = 0; i < 2000 && engine.LayRequestCount(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return engine.LayRequestCount() == 0;
  }
  static std::string Line(const std::string& request) { return request.substr(0, request.find("\r\n")); }
  static std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
  static bool HasHeader(const std::string& request, const std::string& name) {
    std::string head = request.substr(0, request.find("\r\n\r\n"));
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos; at += 2)
      if (strncasecmp(head.c_str() + at + 2, (name + ":").c_str(), name.size() + 1) == 0) return true;
    return false;
  }

  HTTP_SERVER server;
  FAKE_NAVIGATOR navigator;
  CONSOLE_LINES console;
};

TEST_F(NetRequestTest, AGetDeliversItsBodyToTheNavigator) {
  Reply(Answer("200 OK", "Content-Type: text/plain\r\n", "hello world"));
  DCMT d;
  Open(d, Url("/a?x=1#frag"));
  {
    // The server answers after both calls: the first request is still running.
    std::lock_guard<std::mutex> holdAnswers(server.m);
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    EXPECT_EQ(0, engine.StartRequest(&d, 0, nullptr)) << "one running request a document";
  }
  ASSERT_TRUE(Finished(d));
  EXPECT_EQ("hello world", navigator.body);
  EXPECT_EQ(1, navigator.finals);
  EXPECT_EQ(DocumentComplete, d.state);
  EXPECT_EQ(200, d.status);
  EXPECT_EQ(nullptr, d.request);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("GET /a?x=1 HTTP/1.1", Line(server.Requests()[0]));
  EXPECT_TRUE(Retired());
  EXPECT_TRUE(console.Has(u"requesting document"));
  EXPECT_TRUE(console.Has(u"document loaded"));
}


// A local file is read through the engine as a page's address is: at its
// launch, by the worker that launches it.
TEST_F(NetRequestTest, ALocalFileArrivesWhole) {
  TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 200000; i++) content += "line " + std::to_string(i) + "\n";
  FILE* f = fopen(dir.file("page.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(content.size(), fwrite(content.data(), 1, content.size(), f));
  ASSERT_EQ(0, fclose(f));
  for (int round = 0; round < 3; round++) {
    navigator.body.clear();
    DCMT d;
    Open(d, "file://" + dir.file("page.txt"));
    ASSERT_EQ(1, engine.StartRequest(&d, FetchForDisplay, nullptr)) << round;
    ASSERT_TRUE(Finished(d)) << round;
    EXPECT_EQ(DocumentComplete, d.state) << round;
    EXPECT_TRUE(navigator.body == content) << round << ": " << navigator.body.size() << " bytes";
    ASSERT_TRUE(Retired()) << round;
  }
}
// A preemptive request for a regular local file (read by its caller when no
// worker drives the library) arrives whole, empty, short or longer than one
// read.
TEST_F(NetRequestTest, APreemptiveLocalFileArrivesWhole) {
  TempDir dir;
  for (size_t size : {size_t(0), size_t(1500), size_t(300000)}) {
    std::string content(size, 'x');
    for (size_t i = 0; i < size; i += 97) content[i] = char('a' + i % 26);
    std::string name = "page" + std::to_string(size) + ".txt";
    FILE* f = fopen(dir.file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(content.size(), fwrite(content.data(), 1, content.size(), f));
    ASSERT_EQ(0, fclose(f));
    navigator.body.clear();
    DCMT d;
    Open(d, "file://" + dir.file(name));
    ASSERT_EQ(1, engine.StartRequest(&d, FetchPreemptive, nullptr)) << size;
    ASSERT_TRUE(Finished(d)) << size;
    EXPECT_EQ(size ? DocumentComplete : DocumentEmpty, d.state) << size;
    EXPECT_TRUE(navigator.body == content) << size << ": " << navigator.body.size() << " bytes";
    ASSERT_TRUE(Retired()) << size;
  }
}

// Every byte of an answer reaches the navigator however it arrives: pieces
// that come while the library reads, more than one read takes, a body that
// ends with the server's close right behind it. A lost readiness event would
// leave the document waiting for its 30-second deadline.
TEST_F(NetRequestTest, EveryPieceOfAnAnswerArrives) {
  auto Pattern = [](size_t size) {
    std::string body(size, ' ');
    for (size_t i = 0; i < size; i++) body[i] = char('a' + (i * 7 + i / 4096) % 26);
    return body;
  };
  auto Kept = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  auto UntilClose = [](const std::string& body) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body; };
  const std::string small = Pattern(40), large = Pattern(3 << 20);
  struct Case {
    const char* name;
    std::string body;
    std::string text;
    std::vector<size_t> cuts;
    bool close;
  } cases[] = {
      {"in six pieces", small, Kept(small), {5, 17, 30, 41, 60}, false},
      {"3 MB in one write", large, Kept(large), {}, false},
      {"3 MB in pieces", large, Kept(large), {100, 200000, 200001, 2000000}, false},
      {"the head alone, then the body", small, Kept(small), {Kept(small).size() - small.size()}, false},
      {"read until the server closes", small, UntilClose(small), {}, true},
      {"3 MB read until the server closes", large, UntilClose(large), {}, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Add(ANSWER{c.text, c.cuts, c.close});
    navigator.body.clear();
    navigator.finals = 0;
    DCMT d;
    Open(d, Url("/piece"));
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    ASSERT_TRUE(Finished(d));
    EXPECT_EQ(DocumentComplete, d.state);
    EXPECT_TRUE(navigator.body == c.body) << navigator.body.size() << " bytes of " << c.body.size();
    EXPECT_EQ(1, navigator.finals);
    ASSERT_TRUE(Retired());
  }
  EXPECT_EQ(std::size(cases), server.Requests().size()) << "each request sent once";
}

// Many requests one after the other on a kept connection, the answers whole
// or in two pieces, each arrive whole; and a connection the server closes
// while it is idle is seen closed and the next request is sent on a new one.
TEST_F(NetRequestTest, ManyRequestsOnOneConnectionEachArrive) {
  enum { COUNT = 150 };
  for (int i = 0; i < COUNT; i++) {
    std::string body = "answer " + std::to_string(i);
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<size_t> cuts;
    if (i % 3 == 1) cuts = {text.size() - 3};
    server.Add(ANSWER{text, cuts, i == COUNT - 1});
  }
  for (int i = 0; i < COUNT; i++) {
    navigator.body.clear();
    DCMT d;
    Open(d, Url("/n" + std::to_string(i)));
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr)) << i;
    ASSERT_TRUE(Finished(d)) << i;
    ASSERT_EQ(DocumentComplete, d.state) << i;
    ASSERT_EQ("answer " + std::to_string(i), navigator.body) << i;
  }
  ASSERT_TRUE(Retired());
  int accepted = server.Accepted();
  EXPECT_EQ(1, accepted) << "a kept connection serves them all";
  // The server closed after the last answer, while the channel was idle:
  // the channel goes, and the next request opens a connection of its own.
  for (int i = 0; i < 20000 && engine.LayChannelCount(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(0, engine.LayChannelCount()) << "the server's close was seen";
  server.Add(ANSWER{Answer("200 OK", "", "after"), {}, true});
  navigator.body.clear();
  DCMT d;
  Open(d, Url("/after"));
  ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  ASSERT_TRUE(Finished(d));
  EXPECT_EQ(DocumentComplete, d.state);
  EXPECT_EQ("after", navigator.body);
  EXPECT_EQ(accepted + 1, server.Accepted());
  EXPECT_EQ(COUNT + 1, int(server.Requests().size())) << "each request sent once";
}

TEST_F(NetRequestTest, PostsFollowRedirectionsByTheirStatus) {
  struct Case {
    int status;
    const char* method;
    const char* body;
  } cases[] = {{302, "GET", ""}, {303, "GET", ""}, {307, "POST", "a=1&b=2"}, {308, "POST", "a=1&b=2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    size_t before = server.Requests().size();
    Reply(Answer(std::to_string(c.status) + " Moved", "Location: " + Url("/b") + "\r\n", ""));
    Reply(Answer("200 OK", "", "done"));
    DCMT d;
    Open(d, Url("/form?a=1&b=2"), FetchPostQuery | FetchUrlEncoded, WURI::RequestBody);
    navigator.body.clear();
    ASSERT_EQ(1, engine.StartRequest(&d, FetchPostQuery | FetchUrlEncoded, nullptr));
    ASSERT_TRUE(Finished(d));
    EXPECT_EQ(DocumentComplete, d.state);
    EXPECT_EQ("done", navigator.body);
    auto requests = server.Requests();
    ASSERT_EQ(before + 2, requests.size());
    EXPECT_EQ("POST /form HTTP/1.1", Line(requests[before]));
    EXPECT_EQ("a=1&b=2", Body(requests[before]));
    EXPECT_EQ(std::string(c.method) + " /b HTTP/1.1", Line(requests[before + 1]));
    EXPECT_EQ(c.body, Body(requests[before + 1]));
    EXPECT_TRUE(d.first.IsValid());
    EXPECT_TRUE(Retired());
  }
}

TEST_F(NetRequestTest, ARefusedRedirectionEndsTheDocument) {
  navigator.allow = 0;
  struct Case {
    int status;
    short state;
    const char16_t* text;
  } cases[] = {{301, DocumentRedirected, u"too many redirections"}, {302, DocumentRedirected, u"too many redirections"},
               {303, DocumentRedirected, u"too many redirections"}, {307, DocumentRedirected, u"too many redirections"},
               {305, DocumentFailed, u"document not loaded"},       {308, DocumentFailed, u"document not loaded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    console.Clear();
    Reply(Answer(std::to_string(c.status) + " Moved", "Location: " + Url("/elsewhere") + "\r\n", ""));
    DCMT d;
    Open(d, Url("/r"));
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    ASSERT_TRUE(Finished(d));
    EXPECT_EQ(c.state, d.state);
    EXPECT_TRUE(console.Has(c.text));
    EXPECT_TRUE(Retired());
  }
  EXPECT_EQ(6u, server.Requests().size()) << "nothing followed";
}

TEST_F(NetRequestTest, EmptyAnswersGiveStatesByMethod) {
  struct Case {
    const char* status;
    unsigned flags;
    short state;
    int finals;
  } cases[] = {
      {"200 OK", 0, DocumentEmpty, 1},
      {"200 OK", FetchPostQuery, DocumentComplete, 1},
      {"204 No Content", FetchPostQuery, NTWK_POSTED_NO_CONTENT, 0},
      {"204 No Content", 0, DocumentEmpty, 1},
      {"404 Not Found", 0, DocumentFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.flags));
    navigator.finals = 0;
    Reply(Answer(c.status, "", ""));
    DCMT d;
    Open(d, Url("/e?q=1"), c.flags, WURI::RequestBody);
    ASSERT_EQ(1, engine.StartRequest(&d, c.flags, nullptr));
    ASSERT_TRUE(Finished(d)) << "the waiter wakes in every case";
    EXPECT_EQ(c.state, d.state);
    EXPECT_EQ(c.finals, navigator.finals) << "a 204 to a post does not reach the navigator";
    EXPECT_TRUE(Retired());
  }
}

// An error answer's body is the server's own page: a fetch to be shown
// receives it (and still fails with the server's status); other fetches
// take none of it.
TEST_F(NetRequestTest, AnErrorAnswersPageReachesAShownFetchOnly) {
  struct Case {
    const char* status;
    unsigned flags;
    const char* body;
  } cases[] = {
      {"404 Not Found", FetchForDisplay, "<p>not here"},
      {"500 Internal Server Error", FetchForDisplay, "<p>broken"},
      {"404 Not Found", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.flags));
    navigator.body.clear();
    navigator.finals = 0;
    Reply(Answer(c.status, "", *c.body ? c.body : "<p>not here"));
    DCMT d;
    Open(d, Url("/missing"), c.flags);
    ASSERT_EQ(1, engine.StartRequest(&d, c.flags, nullptr));
    ASSERT_TRUE(Finished(d));
    EXPECT_EQ(DocumentFailed, d.state);
    EXPECT_EQ(atoi(c.status), d.status);
    EXPECT_EQ(c.body, navigator.body);
    EXPECT_EQ(1, navigator.finals);
    EXPECT_TRUE(Retired());
  }
}

TEST_F(NetRequestTest, ACancelledRequestReachesTheDocumentNoMore) {
  Reply(Answer("200 OK", "", "not for you"));
  DCMT d;
  Open(d, Url("/c"));
  {
    // No answer before the cancel: it finds the request running.
    std::lock_guard<std::mutex> holdAnswers(server.m);
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    ASSERT_EQ(1, engine.CancelRequest(&d));
    EXPECT_EQ(0, engine.CancelRequest(&d));
  }
  EXPECT_EQ(nullptr, d.request);
  EXPECT_TRUE(Retired());
  EXPECT_EQ("", navigator.body);
  EXPECT_EQ(0, navigator.finals);
  EXPECT_EQ(DocumentRequested, d.state);
}

TEST_F(NetRequestTest, CookiesAndCredentialsStayWithTheirHost) {
  DCMT seed;
  Open(seed, Url("/"));
  ASSERT_EQ(1, store.RegisterCookie(&seed, "pre=1"));
  // Same origin first: the cookie header is made anew, with the new cookie.
  Reply(Answer("302 Found", "Location: " + Url("/same") + "\r\nSet-Cookie: s=2\r\n", ""));
  Reply(Answer("200 OK", "", "x"));
  LIST<BTKV> extra;
  BTKV auth;
  auth.key = "authorization";
  auth.value = "Basic c2VjcmV0";
  extra.AppendItem(&auth);
  DCMT d;
  Open(d, Url("/a"));
  ASSERT_EQ(1, engine.StartRequest(&d, 0, &extra));
  ASSERT_TRUE(Finished(d));
  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].find("\r\ncookie: pre=1\r\n"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\ncookie: pre=1; s=2\r\n"));
  EXPECT_EQ(requests[1].find("cookie:"), requests[1].rfind("cookie:")) << "one cookie header";
  EXPECT_TRUE(HasHeader(requests[1], "authorization")) << "same origin keeps the credentials";
  EXPECT_TRUE(Retired());

  // Another host: neither the cookies nor the credentials go along.
  Reply(Answer("302 Found", "Location: " + Url("/b", "localhost") + "\r\n", ""));
  Reply(Answer("200 OK", "", "y"));
  DCMT e;
  Open(e, Url("/a"));
  ASSERT_EQ(1, engine.StartRequest(&e, 0, &extra));
  ASSERT_TRUE(Finished(e));
  requests = server.Requests();
  ASSERT_EQ(4u, requests.size());
  EXPECT_TRUE(HasHeader(requests[2], "cookie"));
  EXPECT_EQ("GET /b HTTP/1.1", Line(requests[3]));
  EXPECT_FALSE(HasHeader(requests[3], "cookie"));
  EXPECT_FALSE(HasHeader(requests[3], "authorization"));
  EXPECT_EQ(DocumentComplete, e.state);

  // Back from the other host: the target gets its own cookies, made for its
  // own address, and a proxy's credentials stay behind too.
  BTKV proxyAuth;
  proxyAuth.key = "proxy-authorization";
  proxyAuth.value = "Basic cHJveHk=";
  extra.AppendItem(&proxyAuth);
  Reply(Answer("307 Moved", "Location: " + Url("/c") + "\r\n", ""));
  Reply(Answer("200 OK", "", "z"));
  DCMT f;
  Open(f, Url("/a", "localhost"));
  ASSERT_EQ(1, engine.StartRequest(&f, 0, &extra));
  ASSERT_TRUE(Finished(f));
  requests = server.Requests();
  ASSERT_EQ(6u, requests.size());
  EXPECT_FALSE(HasHeader(requests[4], "cookie"));
  EXPECT_TRUE(HasHeader(requests[4], "proxy-authorization"));
  EXPECT_EQ("GET /c HTTP/1.1", Line(requests[5]));
  EXPECT_NE(std::string::npos, requests[5].find("\r\ncookie: pre=1; s=2\r\n"));
  EXPECT_FALSE(HasHeader(requests[5], "authorization"));
  EXPECT_FALSE(HasHeader(requests[5], "proxy-authorization"));
  EXPECT_EQ(DocumentComplete, f.state);
  EXPECT_TRUE(Retired());
}

// The traffic console names documents by address only: no name or
// password of the address, no cookie nor credential header value, even
// across a redirection.
TEST_F(NetRequestTest, TheTrafficConsoleShowsNoCredentialsNorCookies) {
  DCMT seed;
  Open(seed, Url("/"));
  ASSERT_EQ(1, store.RegisterCookie(&seed, "sid=c00k1e"));
  Reply(Answer("302 Found", "Location: http://who:pa55@127.0.0.1:" + std::to_string(server.port) + "/b\r\n", ""));
  Reply(Answer("200 OK", "", "x"));
  LIST<BTKV> extra;
  BTKV auth;
  auth.key = "authorization";
  auth.value = "Basic czNjcjN0";
  extra.AppendItem(&auth);
  DCMT d;
  Open(d, "http://me:s3cr3t@127.0.0.1:" + std::to_string(server.port) + "/a");
  ASSERT_EQ(1, engine.StartRequest(&d, 0, &extra));
  ASSERT_TRUE(Finished(d));
  ASSERT_EQ(2u, server.Requests().size());
  EXPECT_NE(std::string::npos, server.Requests()[0].find("sid=c00k1e")) << "the cookie did go";
  EXPECT_TRUE(Retired());
  std::lock_guard<std::mutex> hold(console.m);
  ASSERT_GE(console.lines.size(), 3u);
  std::string port = std::to_string(server.port);
  EXPECT_EQ(std::u16string(u"http://127.0.0.1:") + std::u16string(port.begin(), port.end()) + u"/a: requesting document\n",
            console.lines[0]);
  for (const std::u16string& line : console.lines)
    for (const char16_t* secret : {u"s3cr3t", u"me:", u"pa55", u"who", u"c00k1e", u"czNjcjN0", u"@"})
      EXPECT_EQ(std::u16string::npos, line.find(secret)) << std::string(line.begin(), line.end());
}

// A kept-alive connection the server dropped: the next request is sent
// again on a new connection, and its document gets the one answer. The
// server closes either right after its first answer (the engine may or may
// not see it before it sends again) or on reading the next request. A POST
// sent again carries its body again, whole.
TEST_F(NetRequestTest, ARequestOnAConnectionTheServerDroppedIsSentAgain) {
  const std::string kept = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
  struct Case {
    const char* name;
    std::vector<ANSWER> answers;
    bool post;
  } cases[] = {
      {"closed after one answer", {ANSWER{kept, {}, true}, ANSWER{Answer("200 OK", "", "two"), {}, true}}, false},
      {"closed on the next request",
       {ANSWER{kept, {}, false}, ANSWER{"", {}, true}, ANSWER{Answer("200 OK", "", "two"), {}, true}}, false},
      {"a POST, closed after one answer",
       {ANSWER{kept, {}, true}, ANSWER{Answer("200 OK", "", "two"), {}, true}}, true},
      {"a POST, closed on the next request",
       {ANSWER{kept, {}, false}, ANSWER{"", {}, true}, ANSWER{Answer("200 OK", "", "two"), {}, true}}, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ANSWER& a : c.answers) server.Add(a);
    int acceptedBefore = server.Accepted();
    size_t requestsBefore = server.Requests().size();
    DCMT first, second;
    Open(first, Url("/1"));
    ASSERT_EQ(1, engine.StartRequest(&first, 0, nullptr));
    ASSERT_TRUE(Finished(first));
    EXPECT_EQ(DocumentComplete, first.state);
    navigator.body.clear();
    navigator.finals = 0;
    const unsigned flags = c.post ? unsigned(FetchPostQuery | FetchUrlEncoded) : 0u;
    Open(second, Url(c.post ? "/2?a=1&b=2" : "/2"), flags, c.post ? WURI::RequestBody : 0u);
    ASSERT_EQ(1, engine.StartRequest(&second, flags, nullptr));
    ASSERT_TRUE(Finished(second));
    EXPECT_EQ(DocumentComplete, second.state);
    EXPECT_EQ(200, second.status);
    EXPECT_EQ("two", navigator.body) << "the answer once";
    EXPECT_EQ(1, navigator.finals);
    EXPECT_EQ(acceptedBefore + 2, server.Accepted()) << "a new connection for the second request";
    auto requests = server.Requests();
    ASSERT_GE(requests.size(), requestsBefore + 2);
    EXPECT_EQ(c.post ? "POST /2 HTTP/1.1" : "GET /2 HTTP/1.1", Line(requests.back()));
    if (c.post) {
      EXPECT_EQ("a=1&b=2", Body(requests.back()));
    }
    EXPECT_TRUE(Retired());
  }
}

// Callers on several threads post forms (their bodies are made with the
// library's shared anchor and atom tables) while another fetches pages: each
// body reaches the server once, whole, under its own content type.
TEST_F(NetRequestTest, PostsFromSeveralThreadsWhileGetsRun) {
  enum { POSTERS = 4, EACH = 20 };
  const int total = POSTERS * EACH + EACH;
  // Each answer brings a media type the library has not seen, which it
  // adds to its table of names while the callers start requests; the names
  // share the table's bucket of "*/*", which every new request looks up
  // (checked with a ThreadSanitizer build).
  auto bucket = [](const std::string& name) {
    unsigned h = 0;
    for (unsigned char c : name) h = (h * 3 + unsigned(tolower(c))) % 599;
    return h;
  };
  for (int i = 0, n = 0; i < total; n++) {
    std::string type = "application/x-" + std::to_string(n);
    if (bucket(type) == bucket("*/*")) Reply(Answer("200 OK", "Content-Type: " + type + "\r\n", "ok")), i++;
  }
  std::vector<std::unique_ptr<DCMT>> documents(total);
  for (auto& d : documents) d = std::make_unique<DCMT>();
  auto post = [&](int thread) {
    for (int i = 0; i < EACH; i++) {
      DCMT& d = *documents[size_t(thread * EACH + i)];
      unsigned flags = FetchPostQuery | (i % 2 ? FetchMultipart : FetchUrlEncoded);
      Open(d, Url("/form?t=" + std::to_string(thread) + "&i=" + std::to_string(i) + "&pad=" + std::string(size_t(i * 37), 'x')),
           flags, WURI::RequestBody);
      EXPECT_EQ(1, engine.StartRequest(&d, flags, nullptr));
    }
  };
  auto get = [&] {
    for (int i = 0; i < EACH; i++) {
      DCMT& d = *documents[size_t(POSTERS * EACH + i)];
      Open(d, Url("/page" + std::to_string(i)));
      EXPECT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    }
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < POSTERS; t++) callers.emplace_back(post, t);
  callers.emplace_back(get);
  for (std::thread& t : callers) t.join();
  for (int i = 0; i < total; i++) {
    ASSERT_TRUE(Finished(*documents[size_t(i)])) << i;
    EXPECT_EQ(DocumentComplete, documents[size_t(i)]->state) << i;
  }
  EXPECT_EQ(total, navigator.finals);
  EXPECT_TRUE(Retired());

  // The server's record, read independently of the engine: one request per
  // document, each body once with the type its form asked for.
  std::map<std::string, std::string> bodies;  // body -> content type
  int gets = 0;
  for (const std::string& r : server.Requests()) {
    if (Line(r).rfind("GET /page", 0) == 0) {
      gets++;
      continue;
    }
    ASSERT_EQ("POST /form HTTP/1.1", Line(r));
    size_t at = r.find("\r\nContent-Type: ");
    ASSERT_NE(std::string::npos, at) << r;
    std::string type = r.substr(at + 16, r.find("\r\n", at + 2) - at - 16);
    EXPECT_TRUE(bodies.emplace(Body(r), type).second) << "sent twice: " << Body(r);
  }
  EXPECT_EQ(EACH, gets);
  ASSERT_EQ(size_t(POSTERS * EACH), bodies.size());
  for (int t = 0; t < POSTERS; t++)
    for (int i = 0; i < EACH; i++) {
      std::string body = "t=" + std::to_string(t) + "&i=" + std::to_string(i) + "&pad=" + std::string(size_t(i * 37), 'x');
      auto found = bodies.find(body);
      ASSERT_NE(bodies.end(), found) << body;
      EXPECT_EQ(0u, found->second.find(i % 2 ? "multipart/form-data" : "application/x-www-form-urlencoded")) << found->second;
    }
}

// The count of running transfers any thread may read follows the library's:
// one while the server holds the request, none once it was stopped.
TEST_F(NetRequestTest, TheTransferCountFollowsARequestFromAnyThread) {
  EXPECT_EQ(0, engine.TransferCount());
  server.batch = 2;  // the answer waits for a second request that never comes
  server.Add(ANSWER{Answer("200 OK", "", "late"), {}, false});
  DCMT d;
  Open(d, Url("/held"));
  ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  auto reaches = [&](int count) {
    for (int i = 0; i < 2000 && engine.TransferCount() != count; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return engine.TransferCount() == count;
  };
  EXPECT_TRUE(reaches(1));
  for (int i = 0; i < 2000 && server.Requests().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("GET /held HTTP/1.1", Line(server.Requests()[0]));
  EXPECT_EQ(1, engine.TransferCount()) << "the answer is held";
  ASSERT_EQ(1, engine.CancelRequest(&d));
  EXPECT_TRUE(Retired());
  EXPECT_TRUE(reaches(0));
  EXPECT_TRUE(navigator.body.empty());
}

// The cache stops a document's request from the caller's thread while the
// worker may be ending it: a running one is cancelled and delivers nothing
// more, an ended one is left alone. The caller syncs with the worker in no
// other way here, so a ThreadSanitizer build sees any unlocked read of the
// document's request.
TEST_F(NetRequestTest, TheCacheStopsADocumentsRequestWhateverItsWorkerDoes) {
  server.batch = 2;  // the first answer is held: its request runs on
  server.Add(ANSWER{Answer("200 OK", "", "held"), {}, false});
  DCMT running, ended;
  Open(running, Url("/held"));
  ASSERT_EQ(1, engine.StartRequest(&running, 0, nullptr));
  for (int i = 0; i < 2000 && server.Requests().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  NVGT::CancelCacheDocument(&running, &engine);
  EXPECT_EQ(nullptr, running.request);
  EXPECT_TRUE(Retired());
  EXPECT_EQ(1, engine.IsRequestConcluded(&running));

  Reply(Answer("200 OK", "", "whole"));  // sent at once: it closes
  Open(ended, Url("/ended"));
  ASSERT_EQ(1, engine.StartRequest(&ended, 0, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // most often ended by now; either way is right
  NVGT::CancelCacheDocument(&ended, &engine);
  EXPECT_TRUE(Retired());
  EXPECT_EQ(1, engine.IsRequestConcluded(&ended));
  std::lock_guard<std::mutex> hold(navigator.m);
  EXPECT_TRUE(navigator.body.empty() || navigator.body == "whole") << navigator.body;
  EXPECT_EQ(std::string::npos, navigator.body.find("held"));
}

TEST(NetRequestFeed, ABodyFedWithNegativeLengthEndsAtItsZero) {
  NTWK engine;
  DCMT d;
  WURI u;
  u.Configure("http://example.org/up", nullptr, 0);
  d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, engine.FeedRequest(&d, reinterpret_cast<const unsigned char*>("x"), 1, 0)) << "no running request";
  HTRequest* request = HTRequest_new();
  HTRequest_setUid(request, 7);
  d.request = request;
  const unsigned char bytes[] = {'a', 'b', 'c', 0, 'd', 'e'};
  ASSERT_EQ(1, engine.FeedRequest(&d, bytes, -1, 0));
  EXPECT_EQ(std::string("abc"), std::string(d.address.query.data, size_t(d.address.query.count)));
  EXPECT_TRUE(d.address.flags & WURI::RequestBody);
  HTAnchor* body = HTRequest_entityAnchor(request);
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(3, HTAnchor_length(body));
  EXPECT_EQ(std::string("abc"), HTAnchor_document(body));
  uint64_t command;
  ASSERT_TRUE(engine.TakeCommand(command));
  EXPECT_EQ(NetCommand(NTWK_SEND_BODY, 7), command);
  std::string big(16777216, 'z');
  ASSERT_EQ(1, engine.FeedRequest(&d, reinterpret_cast<const unsigned char*>(big.data()), long(big.size()), 0));
  EXPECT_EQ(0, d.address.query.count) << "past the limit nothing is sent";
  d.request = nullptr;
  HTRequest_delete(request);
}
}  // namespace

namespace {
// A fetch that cannot connect or whose body is cut short ends failed, with
// the reason in the console, and retires its request.
TEST_F(NetRequestTest, ConnectFailuresAndCutBodiesEndTheDocument) {
  int closedPort = 0;
  int fd = ListenOnLoopback(closedPort);
  ASSERT_GE(fd, 0);
  close(fd);
  HTTP_SERVER cutting;
  cutting.concurrent = true;
  cutting.reply = [](const std::string&) {
    return ANSWER{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1f\r\nthirty-one bytes of a long body\r\n8\r\nno end", {}, true};
  };
  cutting.Start();
  struct Case {
    std::string address;
    int status;
    const char16_t* text;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 1, u"document not loaded"},
      {"http://far.example.com/", 906, u"host not found"},
      {"http://127.0.0.1:" + std::to_string(cutting.port) + "/cut", 907, u"document not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    console.Clear();
    DCMT d;
    Open(d, c.address);
    ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
    ASSERT_TRUE(Finished(d));
    EXPECT_EQ(DocumentFailed, d.state);
    EXPECT_EQ(c.status, d.status);
    EXPECT_TRUE(console.Has(c.text));
    EXPECT_TRUE(Retired());
  }
  cutting.Stop();
}
}  // namespace

namespace {
// A refused handshake fails the document with its reason, in the console
// and on the document: a self-signed certificate made for another host.
TEST_F(NetRequestTest, ARefusedHandshakeSaysWhy) {
  test_certificates::CERTIFICATES certificates;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate(context, certificates.selfSigned), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey(context, certificates.key), 1);
  HTTP_SERVER tls;
  tls.open = [context](int fd) { return AcceptTls(context, fd); };
  tls.Start();
  DCMT d;
  Open(d, "https://127.0.0.1:" + std::to_string(tls.port) + "/");
  ASSERT_EQ(1, engine.StartRequest(&d, 0, nullptr));
  ASSERT_TRUE(Finished(d));
  EXPECT_EQ(DocumentFailed, d.state);
  std::string failure(d.failure.data ? d.failure.data : "", size_t(d.failure.count));
  EXPECT_NE(std::string::npos, failure.find("another host")) << failure;
  EXPECT_TRUE(console.Has(u"another host"));
  EXPECT_TRUE(tls.Requests().empty());
  EXPECT_TRUE(Retired());
  tls.Stop();
  SSL_CTX_free(context);
}
}  // namespace
