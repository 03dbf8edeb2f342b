// A real page's script requests: XMLHttpRequest and fetch go through the
// page document's navigator and the network engine to an HTTP server written
// in the test; their data come back through the page's traffic queue, which
// the test serves on its own thread as the page's publication thread would.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../net/EngineRig.h"
#include "../norvak/HttpServer.h"
#include "../norvak/PythonPeer.h"
#include "LivePageKit.h"
#include "NetworkedPageKit.h"
#include "WebSocketServer.h"
#include "bindings/PageScriptHost.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "net/Navigator.h"

namespace {

using live_page::DRIVEN_PAGE;

std::string Answer(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A page of its own document, whose navigator is the test's; its log is the
// text of the element "log", which scripts append to with log().
struct REQUEST_PAGE : DRIVEN_PAGE {
  std::unique_ptr<PAGE> owned;
  NVGT& navigator;
  // markup: more of the body, after the log.
  REQUEST_PAGE(const std::string& address, NVGT& navigator, const std::string& markup = "")
      : DRIVEN_PAGE(address.c_str()), navigator(navigator) {
    document->navigator = &navigator;
    owned.reset(new PAGE(*document));
    page = owned.get();
    document->handler = page;
    EXPECT_EQ(page->OpenSession(), 1);
    Feed("<body><p id=log></p>" + markup + "<script>"
         "function log(s) { document.getElementById('log').appendChild(document.createTextNode(s + ';')) }"
         "function done() { log('done') }"
         "</script></body>");
    page->DispatchEvents(0);
  }
  // The page's requests made its document the root of a leaf of the
  // navigator's cache, which then owns it.
  ~REQUEST_PAGE() {
    if (!document) return;  // handed over
    document->handler = nullptr;
    owned.reset();
    if (!navigator.LayLeaf(document.get()).empty())
      (void)document.release();
    else
      document.reset();
  }
  // As in the program: the page belongs to its document, and the document
  // to the navigator's cache leaf its requests made.
  void HandOver() {
    ASSERT_FALSE(navigator.LayLeaf(document.get()).empty());
    (void)owned.release();
    (void)document.release();
  }
  // Runs the script, then serves the page's messages until it logged
  // "done"; the log without it. The limit is for a broken test only.
  std::string RunToDone(const std::string& script) {
    Run(script);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while ((text = Text(u"log")).find("done;") == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "no done(): " << text;
        return text;
      }
      if (!page->DispatchEvents(0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return text.substr(0, text.find("done;"));
  }
};

class PageRequests : public NETWORKED_PAGES {
protected:
  void SetUp() override {
    NETWORKED_PAGES::SetUp();
    // Scripts' requests with data are the user's choice; on here, off in
    // its own test.
    navigator.settings.scriptsMaySubmit = true;
  }
  std::string Url(const std::string& path, const char* host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(server.port) + path;
  }
  void Reply(const std::string& headers, const std::string& body) {
    server.Add(ANSWER{Answer(headers, body), {}, true});
  }
  std::string LastRequest() {
    auto requests = server.Requests();
    return requests.empty() ? "(no request)" : requests.back();
  }
};

// Each request reaches the server as the script made it, and its answer
// reaches the script: the asynchronous and the synchronous XMLHttpRequest,
// a POST's body, fetch's promise, and a refused answer of another origin.
TEST_F(PageRequests, RequestsOfARealPageReachTheServerAndTheirAnswersTheScript) {
  REQUEST_PAGE page(Url("/page.html"), navigator);
  const struct {
    const char* name;
    std::string reply, script, log, sent;  // sent: text the request holds
  } cases[] = {
      {"asynchronous GET", Answer("Content-Type: text/plain\r\nX-Back: yes\r\n", "hello"),
       "var x = new XMLHttpRequest(); var seen = [];"
       "x.onloadstart = function () { seen.push('start') };"
       "x.onloadend = function () { seen.push('end') };"
       "x.onload = function () { seen.push('load'); log(seen.join(',')); log(x.status + ' ' + x.responseText);"
       "  log(x.getResponseHeader('x-back')); done() };"
       "x.onerror = function () { log('error'); done() };"
       "x.open('GET', '/a?q=1'); x.setRequestHeader('X-Asked', 'v1'); x.send();",
       "start,end,load;200 hello;yes;", "GET /a?q=1 HTTP/1.1"},
      {"POST of a text", Answer("Content-Type: text/plain\r\n", "taken"),
       "var x = new XMLHttpRequest(); x.open('POST', '/b');"
       "x.onload = function () { log(x.responseText); done() };"
       "x.onerror = function () { log('error'); done() };"
       "x.send('body');",
       "taken;", "text/plain;charset=UTF-8"},
      {"fetch", Answer("Content-Type: text/plain\r\n", "fetched"),
       "fetch('/c').then(function (r) { log(r.status + ' ' + r.ok); return r.text() })"
       ".then(function (t) { log(t); done() }, function (e) { log('rejected'); done() });",
       "200 true;fetched;", "GET /c HTTP/1.1"},
      {"synchronous GET", Answer("Content-Type: text/plain\r\n", "at once"),
       "var x = new XMLHttpRequest(); x.open('GET', '/d', false); x.send();"
       "log(x.readyState + ' ' + x.status + ' ' + x.responseText); done();",
       "4 200 at once;", "GET /d HTTP/1.1"},
  };
  for (const auto& c : cases) {
    server.Add(ANSWER{c.reply, {}, true});
    page.Run("document.getElementById('log').textContent = ''");
    EXPECT_EQ(page.RunToDone(c.script), c.log) << c.name;
    EXPECT_NE(LastRequest().find(c.sent), std::string::npos) << c.name << "\n" << LastRequest();
  }
  EXPECT_NE(server.Requests().front().find("X-Asked: v1"), std::string::npos) << server.Requests().front();
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].substr(requests[1].find("\r\n\r\n") + 4), "body");
}

// A FormData made from a form holds the fields the form would submit, and
// fetch sends them as a multipart body: for a form of the parsed page, and
// for one a script just made.
TEST_F(PageRequests, AFormReadByFormDataArrivesWithItsFields) {
  const std::string fields =
      "<input name=a value=1><input type=hidden name=b value='two words'>"
      "<input type=checkbox name=c value=on1 checked><input type=checkbox name=d value=off>"
      "<select name=s><option>x<option selected>y</select><textarea name=t>long\ntext</textarea>"
      "<input name=x value=no disabled><input value=unnamed>";
  REQUEST_PAGE page(Url("/page.html"), navigator, "<form id=parsed>" + fields + "</form>");
  std::string quoted = fields;  // inside a script's string
  quoted.replace(quoted.find('\n'), 1, "\\n");
  const struct {
    const char* name;
    std::string make;  // an expression giving the form
  } cases[] = {
      {"parsed form", "document.getElementById('parsed')"},
      {"form made by a script",
       "(function () { var d = document.createElement('div'); document.body.appendChild(d);"
       " d.innerHTML = \"<form id=made>" + quoted + "</form>\"; return document.getElementById('made') })()"},
  };
  for (const auto& c : cases) {
    Reply("Content-Type: text/plain\r\n", "ok");
    page.Run("document.getElementById('log').textContent = ''");
    EXPECT_EQ(page.RunToDone("var f = new FormData(" + c.make + ");"
                             "log([f.get('a'), f.get('b'), f.get('c'), f.has('d'), f.get('s'), f.has('x'),"
                             "     f.has('')].join());"
                             "fetch('/form', {method: 'POST', body: f}).then(function (r) { return r.text() })"
                             ".then(function (t) { log(t); done() }, function () { log('rejected'); done() });"),
              "1,two words,on1,false,y,false,false;ok;")
        << c.name;
    std::string request = LastRequest();
    size_t at = request.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << c.name;
    std::string head = request.substr(0, at), body = request.substr(at + 4);
    EXPECT_EQ(head.find("POST /form HTTP/1.1"), 0u) << head;
    EXPECT_NE(head.find("multipart/form-data"), std::string::npos) << head;
    for (const char* part : {"name=\"a\"\r\n\r\n1\r\n", "name=\"b\"\r\n\r\ntwo words\r\n",
                             "name=\"c\"\r\n\r\non1\r\n", "name=\"s\"\r\n\r\ny\r\n",
                             "name=\"t\"\r\n\r\nlong\ntext\r\n"})
      EXPECT_NE(body.find(part), std::string::npos) << c.name << ": " << part << "\n" << body;
    for (const char* absent : {"name=\"d\"", "name=\"x\"", "unnamed"})
      EXPECT_EQ(body.find(absent), std::string::npos) << c.name << ": " << absent << "\n" << body;
  }
}

// Another origin's answer without Access-Control-Allow-Origin is a network
// error whose body the script never reads; with it the body is read.
TEST_F(PageRequests, AnotherOriginsAnswerIsReadOnlyWhenItAllowsThePage) {
  REQUEST_PAGE page(Url("/page.html"), navigator);
  const struct {
    const char* headers;
    const char* log;
  } cases[] = {
      {"Content-Type: text/plain\r\n", "error 0 null;"},
      {"Content-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n", "load 200 secret;"},
  };
  for (const auto& c : cases) {
    Reply(c.headers, "secret");
    page.Run("document.getElementById('log').textContent = ''");
    std::string log = page.RunToDone(
        "var x = new XMLHttpRequest(); x.open('GET', '" + Url("/far", "localhost") + "');"
        "x.onload = function () { log('load ' + x.status + ' ' + x.responseText); done() };"
        "x.onerror = function () { log('error ' + x.status + ' ' + x.responseText); done() };"
        "x.send();");
    EXPECT_EQ(log, c.log) << c.headers;
    EXPECT_NE(LastRequest().find("Origin: " + Url("", "127.0.0.1")), std::string::npos) << LastRequest();
  }
}

// With the user's setting that lets scripts send data off, a request that
// carries data (a POST's body, a query) is refused by the navigator and ends
// as an error, reaching no server; a plain GET still goes.
TEST_F(PageRequests, RequestsWithDataFollowTheUsersSettingForScripts) {
  navigator.settings.scriptsMaySubmit = false;
  navigator.settings.warnOnSubmit = false;
  REQUEST_PAGE page(Url("/page.html"), navigator);
  const struct {
    const char* method;
    const char* path;
    const char* body;
    const char* log;
  } cases[] = {
      {"POST", "/p", "'data'", "error;"},
      {"GET", "/g?q=1", "null", "error;"},
      {"GET", "/g", "null", "load plain;"},
  };
  for (const auto& c : cases) {
    Reply("Content-Type: text/plain\r\n", "plain");
    page.Run("document.getElementById('log').textContent = ''");
    std::string log = page.RunToDone(std::string("var x = new XMLHttpRequest(); x.open('") + c.method + "', '" +
                                     c.path + "');"
                                     "x.onload = function () { log('load ' + x.responseText); done() };"
                                     "x.onerror = function () { log('error'); done() };"
                                     "try { x.send(" + c.body + ") } catch (e) { log('error'); done() }");
    EXPECT_EQ(log, c.log) << c.method << " " << c.path;
  }
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /g HTTP/1.1", 0), 0u);
}

// A real page's WebSocket: its handshake, messages and close go through the
// page document's navigator and engine, and each message reaches the script
// as the kind it was sent as.
TEST_F(PageRequests, ARealPagesWebSocketEchoesTextAndBytesAndCloses) {
  PYTHON_PEER sockets;
  ASSERT_TRUE(sockets.Start(kPageSocketServer)) << sockets.error;
  REQUEST_PAGE page(Url("/page.html"), navigator);
  std::string log = page.RunToDone(
      "var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(sockets.port) + "/echo'); var got = [];"
      "ws.onopen = function () { got.push('open'); ws.send('h\\u00e9'); ws.send(new Uint8Array([7, 8]).buffer) };"
      "ws.onerror = function () { got.push('error') };"
      "ws.onmessage = function (e) {"
      "  got.push(typeof e.data === 'string' ? 'text:' + e.data : 'blob:' + e.data.size);"
      "  if (got.length === 3) ws.close(); };"
      "ws.onclose = function (e) { got.push('close ' + e.code); log(got.join(' ')); done() };");
  EXPECT_EQ(log, "open text:h\xC3\xA9 blob:2 close 1005;");
  sockets.Stop();
}

// A page that polls keeps the navigator's cache as it was: each answer's
// document is freed once the script took it (synchronous, asynchronous and
// fetch requests alike), and a request whose document went still tells its
// status and headers.
TEST_F(PageRequests, APollingPageLeavesNoAnswersInTheCache) {
  REQUEST_PAGE page(Url("/page.html"), navigator);
  const int polls = 12;
  std::string expected;
  for (int i = 1; i <= polls; i++) {
    Reply("Content-Type: text/plain\r\nX-N: " + std::to_string(i) + "\r\n", "r" + std::to_string(i));
    expected += (i > 1 ? "," : "") + std::string("r") + std::to_string(i);
  }
  // n % 3: 1 synchronous, 2 asynchronous, 0 fetch.
  std::string log = page.RunToDone(
      "var n = 0, got = [], previous = null;"
      "function next() {"
      "  if (n == " + std::to_string(polls) + ") {"
      "    log(got.join(',')); log(previous.status + ' ' + previous.getResponseHeader('x-n')); done(); return }"
      "  n++;"
      "  if (n % 3 == 0) {"
      "    fetch('/f' + n).then(function (r) { return r.text() })"
      "      .then(function (t) { got.push(t); next() }, function () { got.push('rejected'); next() });"
      "    return }"
      "  var x = new XMLHttpRequest(); x.open('GET', '/x' + n, n % 3 == 2);"
      "  if (n % 3 == 1) { x.send(); got.push(x.responseText); previous = x; next(); return }"
      "  x.onload = function () { got.push(x.responseText); previous = x; next() };"
      "  x.onerror = function () { got.push('error'); next() };"
      "  x.send() }"
      "next();");
  EXPECT_EQ(log, expected + ";200 11;");
  // What is still queued for the page (a synchronous answer's pieces) is
  // taken, and its document then goes too.
  for (int i = 0; i < 1000 && page.page->traffic.first; i++) page.page->DispatchEvents(0);
  EXPECT_EQ(page.page->traffic.first, nullptr);
  EXPECT_EQ(navigator.LayLeaf(page.document.get()).size(), 1u) << "only the page's own document";
  EXPECT_EQ(server.Requests().size(), size_t(polls));
}

// A synchronous request's answer is read as it ends, while its pieces are
// still queued for the page: its document stays until they are taken.
TEST_F(PageRequests, ASynchronousAnswerStaysWhileItsPiecesAreQueued) {
  REQUEST_PAGE page(Url("/page.html"), navigator);
  Reply("Content-Type: text/plain\r\n", "at once");
  page.Run("var x = new XMLHttpRequest(); x.open('GET', '/s', false); x.send(); log(x.responseText);");
  EXPECT_EQ(page.Text(u"log"), "at once;");
  ASSERT_NE(page.page->traffic.first, nullptr);
  EXPECT_EQ(navigator.LayLeaf(page.document.get()).size(), 2u);
  for (int i = 0; i < 1000 && page.page->traffic.first; i++) page.page->DispatchEvents(0);
  EXPECT_EQ(page.page->traffic.first, nullptr);
  EXPECT_EQ(navigator.LayLeaf(page.document.get()).size(), 1u);
}

// Requests a script aborts, and a socket it closes, stop their transfers;
// their documents go once the engine retired those transfers, the next idle
// turn of the page.
TEST_F(PageRequests, StoppedRequestsLeaveNothingInTheCache) {
  PYTHON_PEER sockets;
  ASSERT_TRUE(sockets.Start(kPageSocketServer)) << sockets.error;
  REQUEST_PAGE page(Url("/page.html"), navigator);
  for (int i = 0; i < 4; i++) Reply("Content-Type: text/plain\r\n", "late");
  std::string log = page.RunToDone(
      "for (var i = 0; i < 4; i++) {"
      "  var x = new XMLHttpRequest(); x.open('GET', '/a' + i); x.onabort = function () { log('abort') };"
      "  x.send(); x.abort() }"
      "fetch('/f').then(function () { log('fetched') }, function () { log('rejected') });"
      "var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(sockets.port) + "/echo');"
      "ws.onopen = function () { ws.close() };"
      "ws.onclose = function (e) { log('closed ' + e.code); done() };");
  EXPECT_EQ(log.substr(0, 24), "abort;abort;abort;abort;");
  EXPECT_NE(log.find("closed 1005;"), std::string::npos) << log;
  ASSERT_TRUE(live_page::Await([&] { return engine.LayRequestCount() == 0; }));
  for (int i = 0; i < 1000 && page.page->traffic.first; i++) page.page->DispatchEvents(0);
  page.page->OnIdle(0);
  EXPECT_EQ(navigator.LayLeaf(page.document.get()).size(), 1u) << "only the page's own document";
  sockets.Stop();
}

// Answers that arrived but that the page has not taken yet: erasing the
// page for another use purges them and frees their documents; the page
// going with them leaves them to its leaf, touching none after.
TEST_F(PageRequests, AnswersStillQueuedGoWithThePage) {
  const struct {
    const char* name;
    bool erase;  // else the page goes with its leaf
  } cases[] = {{"erased", true}, {"gone", false}};
  for (const auto& c : cases) {
    auto page = std::make_unique<REQUEST_PAGE>(Url("/page.html"), navigator);
    for (int i = 0; i < 3; i++) Reply("Content-Type: text/plain\r\n", "queued");
    page->Run("for (var i = 0; i < 3; i++) {"
              "  var x = new XMLHttpRequest(); x.open('GET', '/q' + i); x.onload = function () { log('load') };"
              "  x.send() }");
    // Every answer's last piece waits in the page's queue.
    auto lastPieces = [&] {
      PAGE* p = page->page;
      int last = 0;
      p->document->dataLock.On();
      for (auto* n = p->traffic.first; n; n = n->next) last += (n->item.last & PAGE_TRAFFIC_LAST) ? 1 : 0;
      p->document->dataLock.Off();
      return last;
    };
    ASSERT_TRUE(live_page::Await([&] { return lastPieces() == 3; })) << c.name;
    EXPECT_EQ(navigator.LayLeaf(page->document.get()).size(), 4u) << c.name;
    if (c.erase) {
      page->page->Erase();
      EXPECT_EQ(page->page->traffic.first, nullptr) << c.name;
      EXPECT_EQ(navigator.LayLeaf(page->document.get()).size(), 1u) << c.name;
    } else {
      page->HandOver();
      page.reset();
      navigator.DeleteCache();
      EXPECT_EQ(navigator.LayLeafCount(), 0) << c.name;
    }
  }
}

// The navigator's cache deletes a leaf's script documents before the page's
// own document, whose page goes last: a page going with its socket still
// open touches none of the documents gone before it.
TEST_F(PageRequests, APageGoingAfterItsScriptDocumentsLeavesThemBe) {
  PYTHON_PEER sockets;
  ASSERT_TRUE(sockets.Start(kPageSocketServer)) << sockets.error;
  {
    REQUEST_PAGE page(Url("/page.html"), navigator);
    EXPECT_EQ(page.RunToDone("var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(sockets.port) + "/echo');"
                             "ws.onopen = function () { log('open'); done() };"
                             "ws.onclose = function () { log('closed'); done() };"),
              "open;");
    page.HandOver();
  }
  navigator.DeleteCache();
  EXPECT_EQ(navigator.LayLeafCount(), 0);
  sockets.Stop();
}

}  // namespace
