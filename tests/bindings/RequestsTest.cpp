// XMLHttpRequest, fetch and their Headers, Request and Response objects,
// driven by scripts of a headless page whose requests go through the running
// network engine to an HTTP server written in the test. The page's traffic
// is handed to the script host on the test's thread, as a page's publication
// thread would.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "../norvak/HttpServer.h"
#include "../net/EngineRig.h"
#include "NetPageKit.h"
#include "HTAnchor.h"
#include "HTResponse.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "bindings/HeadlessPage.h"
#include "bindings/RequestClass.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {

std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class RequestsTest : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    ASSERT_EQ(1, StartEngine());
    server.Start();
    page.engine = &engine;
    page.origin = "http://127.0.0.1:" + std::to_string(server.port);
    page.address = page.origin + "/page.html";
    ASSERT_TRUE(page.Load("<p id=a>x</p>"));
    page.AddGlobalFunction(u"fetch", JsGlobalFetch, 2);
    page.AddGlobalFunction(u"done", [](sxMachine* the) { HEADLESS_PAGE::Of(the)->console += u"<done>\n"; }, 0);
  }
  void TearDown() override {
    StopEngine();
    page.engine = nullptr;
    server.Stop();
  }
  std::string Url(const std::string& path, const char* host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(server.port) + path;
  }
  void Reply(const std::string& text) { server.Add(ANSWER{text, {}, true}); }
  std::string RunToEnd(const std::string& script) { return ::RunToEnd(page, script); }
  static std::string Head(const std::string& request) { return request.substr(0, request.find("\r\n\r\n")); }
  static std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

  HTTP_SERVER server;
  NET_PAGE page;
};

TEST_F(RequestsTest, AnAsynchronousRequestReportsItsStatesHeadersAndText) {
  Reply(Answer("200 OK", "Content-Type: text/html\r\nX-Twice: first\r\nSet-Cookie: a=1\r\nX-Twice: second\r\n",
               "hello"));
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); var seen = [];"
      "x.onreadystatechange = function () { seen.push('rsc' + this.readyState); };"
      "x.onloadstart = function () { seen.push('start'); };"
      "x.onloadend = function () { seen.push('end'); };"
      "x.onerror = function () { seen.push('error'); done(); };"
      "x.onload = function () {"
      "  seen.push('load');"
      "  console.log(seen.join(','));"
      "  console.log(x.status, x.statusText, x.readyState, x.responseText);"
      "  console.log(x.getResponseHeader('x-twice'), x.getResponseHeader('set-cookie') === undefined);"
      "  console.log(JSON.stringify(x.getAllResponseHeaders()));"
      "  done();"
      "};"
      "x.open('GET', '/a?x=1');"
      "console.log(JSON.stringify(x.getAllResponseHeaders()), x.readyState);"
      "x.send();");
  std::string expected =
      "\"\" 1\n"
      "rsc1,rsc3,start,rsc4,end,load\n"
      "200 200 4 hello\n"
      "second true\n";
  ASSERT_EQ(0u, log.find(expected)) << log;
  std::string all = log.substr(expected.size());
  EXPECT_NE(std::string::npos, all.find("Content-Type:text/html\\n")) << all;
  EXPECT_EQ(std::string::npos, all.find("Set-Cookie")) << all;
  EXPECT_EQ(std::string::npos, all.find("Content-Type: text")) << "no space after the colon";
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ(0u, server.Requests()[0].find("GET /a?x=1 HTTP/1.1"));
}

// The progress handlers get an event whose loaded and total are the bytes
// received so far: growing, the whole body at the end; kept past its call
// the event has no record and reads nothing.
TEST_F(RequestsTest, ProgressEventsCountTheBytesReceived) {
  const std::string body(6000, 'x');
  server.Add(ANSWER{Answer("200 OK", "Content-Type: text/plain\r\n", body), {200, 2000, 4000}, true});
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(), seen = [], fault = [], last = 0, kept;"
      "function note(e, name) {"
      "  if (e.loaded !== e.total) fault.push(name + ' total');"
      "  if (e.loaded < last) fault.push(name + ' shrank');"
      "  if (e.target !== x || e.type !== name || !(e instanceof Event)) fault.push(name + ' event');"
      "  last = e.loaded; kept = e; }"
      "x.onloadstart = function (e) { note(e, 'loadstart'); seen.push('start:' + (e.loaded > 0 && e.loaded <= 6000)) };"
      "x.onprogress = function (e) { note(e, 'progress') };"
      "x.onloadend = function (e) { note(e, 'loadend'); seen.push('end:' + e.loaded) };"
      "x.onload = function (e) { note(e, 'load'); seen.push('load:' + e.total);"
      "  console.log(seen.join(), fault.join() || 'ok'); done() };"
      "x.open('GET', '/big'); x.send();");
  EXPECT_EQ(log, "start:true,end:6000,load:6000 ok\n");
  EXPECT_EQ(page.Run("console.log(String(kept.loaded), String(kept.total), kept.type)"), "undefined undefined load");
}

TEST_F(RequestsTest, ASynchronousRequestFinishesInsideSendAndParsesJson) {
  Reply(Answer("200 OK", "Content-Type: application/json\r\n", "{\"a\":[1,2]}"));
  Reply(Answer("404 Not Found", "", "gone"));
  Reply(Answer("200 OK", "", "{not json"));
  std::string log = page.Run(
      "var x = new XMLHttpRequest(); x.responseType = 'JSON';"
      "var events = []; x.onloadend = function () { events.push('end'); };"
      "x.onload = function () { events.push('load'); };"
      "x.open('GET', '/j', false); x.send();"
      "console.log(x.responseType, x.readyState, x.status, JSON.stringify(x.response), events.join(), x.responseText);"
      "var y = new XMLHttpRequest(); y.onerror = function () { console.log('error', y.status, y.statusText); };"
      "y.open('GET', '/missing', false); y.send();"
      "var z = new XMLHttpRequest(); z.responseType = 'json'; z.open('GET', '/bad', false); z.send();"
      "console.log(z.status, z.response);");
  EXPECT_EQ("json 4 200 {\"a\":[1,2]} end,load \nerror 404 404\n200 undefined", log);
}

TEST_F(RequestsTest, ResponsesConvertToEachType) {
  Reply(Answer("200 OK", "", "abc"));
  Reply(Answer("200 OK", "", "a=1&b=2&a=3"));
  Reply(Answer("200 OK", "Content-Type: text/plain; charset=iso-8859-1\r\n", "caf\xe9"));
  Reply(Answer("200 OK", "", "<p id=p>xyz<script>console.log('ran')</script></p>"));
  std::string log = page.Run(
      "function get(type, path) { var x = new XMLHttpRequest(); x.responseType = type;"
      "  x.open('GET', path, false); x.send(); return x; }"
      "var b = get('arraybuffer', '/1').response;"
      "console.log(b instanceof ArrayBuffer, b.byteLength, new Uint8Array(b)[2]);"
      "var f = get('formData', '/2').response; console.log(f.get('a'), f.get('b'), f.toString());"
      "var t = get('text', '/3'); console.log(t.responseText, t.responseText.length);"
      // A detached document: its script never runs.
      "var d = get('document', '/4'); console.log(d.response.getElementById('p').firstChild.data, d.readyState,"
      " d.response.nodeType, d.response === document, d.response === d.response);");
  EXPECT_EQ("true 3 99\n3 2 a=3&b=2\ncaf\u00e9 4\nxyz 4 9 false true", log);
}

TEST_F(RequestsTest, PropertyAssignmentsFollowTheirRules) {
  std::string log = page.Run(
      "var x = new XMLHttpRequest();"
      "x.responseType = 'JSON'; var a = x.responseType; x.responseType = 'nonsense';"
      "console.log(a, x.responseType);"
      "x.timeout = 'x'; var t = x.timeout; x.timeout = 2.9; console.log(t, x.timeout);"
      "x.readyState = 3; x.status = 7; console.log(x.readyState, x.status, Object.keys(x).length);"
      "function f() {} function g() {}"
      "x.addEventListener('load', f); x.addEventListener('load', g); console.log(x.onload === g);"
      "x.removeEventListener('load', f); console.log(x.onload);"
      "x.withCredentials = true; var w = x.withCredentials; x.withCredentials = 1;"
      "console.log(w, x.withCredentials, XMLHttpRequest.DONE, x.LOADING, x.responseText, x.response);");
  EXPECT_EQ("json json\n-2147483648 2\n0 0 0\ntrue\nnull\ntrue false 4 3  undefined", log);
}

TEST_F(RequestsTest, OnlyBooleanFalseMakesARequestSynchronousAndASecondSendLaunchesNothing) {
  Reply(Answer("200 OK", "", "one"));
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('POST', '/p', 0);"
      "x.onload = function () { console.log('loaded', this.responseText); done(); };"
      "x.send('a=1'); console.log('after send', x.readyState); x.send('&b=2');");
  EXPECT_EQ("after send 1\nloaded one\n", log);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ(0u, server.Requests()[0].find("POST /p HTTP/1.1"));
  EXPECT_EQ("a=1", Body(server.Requests()[0]));
  EXPECT_NE(std::string::npos, Head(server.Requests()[0]).find("text/plain;charset=UTF-8"));
  ASSERT_EQ(1u, page.fetchFlags.size());
  EXPECT_EQ(0x40400800u | 0x40u, page.fetchFlags[0]);
}

// What a body makes of a request: it goes to the navigator as the
// address's query, a text as UTF-8 text with its type added, a FormData as
// multipart with the navigator's own type; a GET sends none.
TEST_F(RequestsTest, TheBodyDecidesTheFlagsTheTypeAndWhatIsSent) {
  struct ROW {
    const char* method;
    const char* body;
    unsigned flags;
    const char* type;  // the Content-Type sent, "" for none
    const char* sent;  // the body on the wire
    const char* query;  // the query of the navigator's address
  } rows[] = {
      {"POST", "'b'", 0x40400800u | 0x40u, "text/plain;charset=UTF-8", "b", "b"},
      {"POST", "(function () { var f = new FormData(); f.append('f', 'v'); return f; })()", 0x40400A00u | 0x40u,
       "multipart/form-data", "name=\"f\"",
       "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"f\"\r\n\r\nv\r\n--AaB03xU9yyeH67F9--\r\n"},
      {"GET", "'ignored'", 0x400800u | 0x20u, "", "", ""},
  };
  for (const ROW& row : rows) {
    page.console.clear();
    page.fetchFlags.clear();
    const size_t before = server.Requests().size();
    Reply(Answer("200 OK", "", "ok"));
    std::string log = RunToEnd(std::string("var x = new XMLHttpRequest(); x.open('") + row.method + "', '/r');"
                               "x.onload = function () { console.log(x.responseText); done(); };"
                               "x.send(" + row.body + ");");
    EXPECT_EQ(log, "ok\n") << row.body;
    ASSERT_EQ(page.fetchFlags.size(), 1u) << row.body;
    EXPECT_EQ(page.fetchFlags[0], row.flags) << row.body;
    ASSERT_EQ(server.Requests().size(), before + 1) << row.body;
    const std::string request = server.Requests().back(), head = Head(request), body = Body(request);
    size_t type = head.find("Content-Type: ");
    if (*row.type)
      EXPECT_EQ(head.compare(type == std::string::npos ? 0 : type + 14, strlen(row.type), row.type), 0) << head;
    else
      EXPECT_EQ(type, std::string::npos) << head;
    if (*row.sent)
      EXPECT_NE(body.find(row.sent), std::string::npos) << body;
    else
      EXPECT_EQ(body, "") << row.body;
    const WURI& address = page.documents.back()->address;
    EXPECT_EQ(std::string(address.query.data ? address.query.data : "", size_t(address.query.count)), row.query)
        << row.body;
  }
}

TEST_F(RequestsTest, ForbiddenAndMalformedRequestHeadersAreRefused) {
  Reply(Answer("200 OK", "", "ok"));
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('GET', '/h');"
      "['Sec-Fetch', 'PROXY-Authorization', 'Cookie2', 'cookie', 'ORIGIN', 'Host'].forEach(function (n) {"
      "  x.setRequestHeader(n, 'bad'); });"
      "x.setRequestHeader('X-Bad', 'a\\r\\nInjected: 1'); x.setRequestHeader('X-Zero', 'a\\u0000b');"
      "x.setRequestHeader('X-Insecure', 'fine'); x.setRequestHeader('x-insecure', 'more');"
      "x.set('X-Set', 'one'); x.set('x-set', 'two');"
      "x.onload = function () { x.setRequestHeader('X-Late', '1'); done(); }; x.send();");
  EXPECT_EQ("", log);
  ASSERT_EQ(1u, server.Requests().size());
  std::string head = Head(server.Requests()[0]);
  for (const char* absent : {"bad", "Injected", "X-Zero", "X-Late"}) EXPECT_EQ(std::string::npos, head.find(absent)) << absent;
  EXPECT_NE(std::string::npos, head.find("X-Insecure: fine, more")) << head;
  EXPECT_NE(std::string::npos, head.find("X-Set: two")) << head;
}

TEST_F(RequestsTest, RedirectionsAreFollowed) {
  Reply(Answer("302 Found", "Location: " + Url("/b") + "\r\n", ""));
  Reply(Answer("200 OK", "", "landed"));
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('GET', '/a');"
      "x.onload = function () { console.log(x.status, x.responseText); done(); }; x.send();");
  EXPECT_EQ("200 landed\n", log);
  EXPECT_EQ(2u, server.Requests().size());
}

TEST_F(RequestsTest, AnotherOriginsAnswerIsHiddenWithoutItsPermission) {
  Reply(Answer("200 OK", "X-Secret: 1\r\n", "secret"));
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('GET', '" + Url("/s", "localhost") + "');"
      "x.onerror = function () {"
      "  console.log('error', x.status, x.responseText, JSON.stringify(x.getAllResponseHeaders()),"
      "              x.getResponseHeader('x-secret'));"
      "  done(); };"
      "x.onload = function () { console.log('load', x.responseText); done(); }; x.send();");
  EXPECT_EQ("error 0 null \"\" undefined\n", log);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_NE(std::string::npos, Head(server.Requests()[0]).find("Origin: " + page.origin));
}

TEST_F(RequestsTest, AnotherOriginsAnswerIsReadableWithItsPermission) {
  Reply(Answer("200 OK", "Access-Control-Allow-Origin: " + page.origin + "\r\n", "shared"));
  Reply(Answer("200 OK", "Access-Control-Allow-Origin: *\r\n", "public"));
  std::string log = RunToEnd(
      "fetch('" + Url("/s", "localhost") + "', {mode: 'cors'}).then(function (r) {"
      "  console.log(r.status, r.type, r.ok); return r.text(); }).then(function (t) {"
      "  console.log(t);"
      "  return fetch('" + Url("/t", "localhost") + "', {mode: 'cors', credentials: 'include'});"
      "}).then(function (r) { console.log('resolved', r.status); done(); },"
      "        function (r) { console.log('rejected', r.status, r.type); done(); });");
  EXPECT_EQ("200 cors true\nshared\nrejected 0 error\n", log) << "a wildcard never admits a request with credentials";
}

TEST_F(RequestsTest, CrossOriginFetchesEndByTheirMode) {
  Reply(Answer("200 OK", "", "body"));
  std::string log = RunToEnd(
      "var p = fetch('" + Url("/x", "localhost") + "', {mode: 'same-origin'});"
      "console.log(p);"
      "fetch('" + Url("/y", "localhost") + "', {mode: 'no-cors'}).then(function (r) {"
      "  console.log(r.type, r.status, r.headers.get('content-length'), r.ok);"
      "  return r.text(); }).then(null, function () { console.log('no body'); done(); });");
  EXPECT_EQ("null\nopaque 0 undefined false\nno body\n", log);
  ASSERT_EQ(1u, server.Requests().size()) << "a same-origin request never leaves for another origin";
  EXPECT_EQ(0u, server.Requests()[0].find("GET /y "));
}

TEST_F(RequestsTest, LocalFilesAreNotReachableFromAPageOfAnotherOrigin) {
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('GET', 'file:///etc/passwd');"
      "x.onerror = function () { console.log('error', x.status, x.responseText); };"
      "x.send(); console.log(x.readyState); done();");
  EXPECT_EQ("error 0 null\n4\n", log);
}

TEST_F(RequestsTest, FetchResolvesWithAResponseWhoseHeadersAndBodyScriptsRead) {
  Reply(Answer("200 OK",
               "Content-Type: application/json\r\nSet-Cookie: s=1\r\nX-A: 1\r\nX-A: 2\r\n",
               "{\"n\":5}"));
  Reply(Answer("200 OK", "", ""));
  std::string log = RunToEnd(
      "fetch('/f', {method: 'post', body: 'q=1', headers: {'X-Mine': 'm'}}).then(function (r) {"
      "  console.log(r.status, r.ok, r.type, r.get('x-a'), r.headers.has('set-cookie'), r.get('set-cookie'));"
      "  var names = []; for (var it = r.keys(), s = it.next(); !s.done; s = it.next()) names.push(s.value);"
      "  console.log(names.join(','));"
      "  var e = r.entries().next().value; console.log(e[0] + '=' + e[1]);"
      "  return r.json(); }).then(function (v) { console.log(v.n);"
      "  return fetch('/empty'); }).then(null, function (r) { console.log('empty rejects', r.status); done(); });");
  EXPECT_EQ("200 true basic 2 false undefined\nContent-Type,X-A,X-A,Content-Length,Connection\n"
            "Content-Type=application/json\n5\nempty rejects 200\n",
            log);
  ASSERT_EQ(2u, server.Requests().size());
  EXPECT_EQ(0u, server.Requests()[0].find("POST /f "));
  EXPECT_NE(std::string::npos, Head(server.Requests()[0]).find("X-Mine: m"));
  EXPECT_EQ("q=1", Body(server.Requests()[0]));
}

TEST_F(RequestsTest, ConstructedResponsesStreamsAndHeaders) {
  std::string log = RunToEnd(
      "var h = new Headers({a: '1'}); h.append('b', '2');"
      "console.log(h.get('a'), h.has('b'), h.keys());"
      "var r = new Response('x'); console.log(r.url, r.readyState);"
      "var pulls = 0; new ReadableStream({start: function () {}, pull: function () { pulls++; }});"
      "console.log('pulls', pulls);"
      "var s = new ReadableStream({start: function (c) { c.enqueue('ab'); c.enqueue('cd'); }});"
      "var reader = s.getReader();"
      "r.text().then(null, function () { console.log('no bytes');"
      "  return new Response(new Uint8Array([104, 105])).text(); }).then(function (t) { console.log('bytes', t.value, t.done);"
      "  return reader.read(); }).then(function (v) { console.log(v.done, new Uint8Array(v.value).length);"
      "  return reader.read(); }).then(function (v) { console.log(v.done);"
      "  return (async function () { var n = 0; for await (var c of new Response('y')) n++; return n; })();"
      "}).then(function (n) { console.log('loops', n); done(); }, function (e) { console.log(String(e)); done(); });");
  EXPECT_EQ("undefined false undefined\nx 1\npulls 1\nno bytes\nbytes hi false\nfalse 4\nfalse\nloops 0\n", log);
}

TEST_F(RequestsTest, AbortCancelsARunningRequest) {
  // The server keeps the connection without answering.
  std::string log = RunToEnd(
      "var x = new XMLHttpRequest(); x.open('GET', '/slow');"
      "x.onabort = function () { console.log('aborted', x.readyState); done(); };"
      "x.onload = function () { console.log('loaded'); };"
      "x.send(); x.abort();");
  EXPECT_EQ("aborted 3\n", log);
}

TEST_F(RequestsTest, CookiesCrossOriginsOnlyWithCredentials) {
  // The page is of another host than the server's address.
  page.origin = "http://localhost:" + std::to_string(server.port);
  page.address = page.origin + "/page.html";
  std::string allow = "Access-Control-Allow-Origin: " + page.origin + "\r\n";
  Reply(Answer("302 Found", "Set-Cookie: k=v\r\nLocation: " + Url("/landed") + "\r\n", ""));
  Reply(Answer("200 OK", allow, "one"));
  Reply(Answer("302 Found", "Set-Cookie: j=w\r\nLocation: " + Url("/next") + "\r\n", ""));
  Reply(Answer("200 OK", allow, "two"));
  Reply(Answer("200 OK", allow, "three"));
  std::string log = RunToEnd(
      "fetch('" + Url("/set") + "', {mode: 'cors', credentials: 'include'}).then(function (r) {"
      "  return fetch('" + Url("/plain") + "', {mode: 'cors'}); }).then(function (r) {"
      "  return fetch('" + Url("/check") + "', {mode: 'cors', credentials: 'include'}); })"
      ".then(function (r) { return r.text(); }).then(function (t) { console.log(t); done(); });");
  EXPECT_EQ("three\n", log);
  auto requests = server.Requests();
  ASSERT_EQ(5u, requests.size());
  EXPECT_NE(std::string::npos, Head(requests[1]).find("cookie: k=v")) << requests[1];
  for (size_t i : {2u, 3u}) EXPECT_EQ(std::string::npos, Head(requests[i]).find("cookie")) << requests[i];
  EXPECT_NE(std::string::npos, Head(requests[4]).find("cookie: k=v")) << requests[4];
  EXPECT_EQ(std::string::npos, Head(requests[4]).find("j=w")) << "a cookie from a request without credentials is not kept";
}

TEST_F(RequestsTest, AnAbortControllerCancelsTheFetchItSignals) {
  std::string log = RunToEnd(
      "var c = new AbortController(); var settled = false;"
      "var p = fetch('/never', {signal: c}); p.then(function () { settled = true; }, function () { settled = true; });"
      "c.abort(); Promise.resolve().then(function () { console.log(typeof p, settled); done(); });");
  EXPECT_EQ("object false\n", log) << "a cancelled fetch stays unsettled";
}

TEST_F(RequestsTest, ARequestLendsItsAddressMethodHeadersAndBody) {
  Reply(Answer("200 OK", "", "ok"));
  Reply(Answer("200 OK", "", "ok"));
  std::string log = RunToEnd(
      "var q = new Request('/lent', {method: 'PUT', headers: {'X-Lent': 'yes'}, body: 'payload'});"
      "console.log(q.url, q.readyState);"
      "fetch(q).then(function (r) { return r.text(); }).then(function () {"
      "  var x = new XMLHttpRequest(); x.open('GET', '/who', true, 'user', '');"
      "  x.onload = function () { done(); }; x.send(); });");
  EXPECT_EQ("/lent 1\n", log);
  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[0].find("PUT /lent HTTP/1.1")) << requests[0];
  EXPECT_NE(std::string::npos, Head(requests[0]).find("X-Lent: yes"));
  EXPECT_EQ("payload", Body(requests[0]));
  // "user:" in Base64.
  EXPECT_NE(std::string::npos, Head(requests[1]).find("Authorization: Basic dXNlcjo=")) << requests[1];
}

// The iterator keeps its position in a full word; the protocol library bounds
// how many headers one answer may bring.
TEST_F(RequestsTest, ManyResponseHeadersIterateOnce) {
  std::string headers;
  for (int i = 0; i < 100; i++) headers += "X" + std::to_string(i) + ": v\r\n";
  Reply(Answer("200 OK", headers, "z"));
  std::string log = RunToEnd(
      "fetch('/many').then(function (r) { var n = 0;"
      "  for (var it = r.values(), s = it.next(); !s.done && n < 20000; s = it.next()) n++;"
      "  console.log(n); done(); }, function (r) { console.log('rejected', r.status); done(); });");
  EXPECT_EQ("102\n", log);
}

// Requests the script made and dropped are freed once done: the host's
// count of records stays small however many were made, whether the host
// swept on its own (while making more) or after a collection.
TEST_F(RequestsTest, FinishedRequestsTheScriptDroppedAreFreed) {
  for (int i = 0; i < 20; i++) Reply(Answer("200 OK", "", "ok"));
  std::string log = RunToEnd(
      "var n = 0;"
      "function next() {"
      "  if (n++ === 20) { done(); return; }"
      "  if (n % 2) { var x = new XMLHttpRequest(); x.onload = next; x.open('GET', '/r' + n); x.send(); }"
      "  else fetch('/r' + n).then(function (r) { return r.text(); }).then(next);"
      "}"
      "next();");
  EXPECT_EQ("", log);
  EXPECT_EQ(20u, server.Requests().size());
  page.Run("for (var i = 0; i < 1000; i++) { new XMLHttpRequest(); new Headers({a: '1'}); new Response('x'); }");
  EXPECT_LT(page.host.requests.count, 200) << "records are swept while more are made";
  page.host.FreeUnreachable(true);
  // The engine's result cell may still hold the last object made.
  EXPECT_LE(page.host.requests.count, 1);
}

// A request the script no longer names runs to its end: its object is kept
// while it waits (a collection meanwhile takes nothing it needs), and its
// record goes after.
TEST_F(RequestsTest, ARequestInFlightOutlivesItsDroppedObject) {
  Reply(Answer("200 OK", "", "first"));
  Reply(Answer("200 OK", "", "second"));
  page.Run(
      "(function () { var x = new XMLHttpRequest(); x.open('GET', '/a');"
      "  x.onload = function () { console.log('xhr', this.responseText, this.status); }; x.send();"
      "  fetch('/b').then(function (r) { return r.text(); }).then(function (t) { console.log('fetch', t); done(); });"
      "})();");
  page.host.FreeUnreachable(true);
  page.Run("for (var i = 0; i < 2000; i++) new Headers({b: String(i)});");
  page.host.FreeUnreachable(true);
  EXPECT_GE(page.host.requests.count, 2) << "both requests are in flight";
  ASSERT_TRUE(page.Pump(u"<done>\n"));
  std::string log = HeadlessUtf8(page.console.data(), long(page.console.size()));
  EXPECT_NE(std::string::npos, log.find("xhr first 200\n")) << log;
  EXPECT_NE(std::string::npos, log.find("fetch second\n")) << log;
  page.host.FreeUnreachable(true);
  EXPECT_LE(page.host.requests.count, 1);
}

// A Response kept alone keeps the record it reads (the fetch's own object
// gone); an AbortController outlives the request it signalled.
TEST_F(RequestsTest, AKeptResponseKeepsItsRecordAndAControllerOutlivesItsRequest) {
  Reply(Answer("200 OK", "X-Kept: yes\r\n", "body"));
  std::string log = RunToEnd(
      "var c = new AbortController(), keep;"
      "fetch('/k', {signal: c}).then(function (r) { keep = r; done(); });");
  EXPECT_EQ("", log);
  page.host.FreeUnreachable(true);
  page.host.FreeUnreachable(true);
  page.console.clear();
  log = RunToEnd("console.log(keep.status, keep.get('x-kept'));"
                 "keep.text().then(function (t) { console.log(t); done(); });");
  EXPECT_EQ("200 yes\nbody\n", log);
  // An iterator of the headers keeps the record after the Response goes.
  page.Run("var it = keep.keys(); keep = null;");
  page.host.FreeUnreachable(true);
  page.host.FreeUnreachable(true);
  EXPECT_EQ(page.Run("var s = it.next(); console.log(typeof s.value, s.done)"), "string false");
  page.Run("it = null;");
  page.host.FreeUnreachable(true);
  page.host.FreeUnreachable(true);
  EXPECT_LE(page.host.requests.count, 2) << "the controller's record, and the result cell's";
  EXPECT_EQ(page.Run("c.abort(); console.log('aborted')"), "aborted");
}

}  // namespace
