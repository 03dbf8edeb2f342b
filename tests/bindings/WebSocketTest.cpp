// WebSocket objects of a headless page's scripts, through the running
// network engine to a WebSocket server written in Python's standard library
// (its handshake and framing are independent of ours): the handshake and
// its refusals, text and binary messages both ways, the close from either
// side, the protocol the server chose, and wss: through the cipher module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../net/EngineRig.h"
#include "../norvak/PythonPeer.h"
#include "HTSSL.h"
#include "NetPageKit.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "WebSocketServer.h"
#include "core/Literals.h"
#include "net/BrowsingStore.h"

namespace {

class WebSocketTest : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    ASSERT_EQ(1, StartEngine());
    ASSERT_TRUE(server.Start(kPageSocketServer, ServerArguments())) << server.error;
    page.engine = &engine;
    page.origin = "http://127.0.0.1:" + std::to_string(server.port);
    page.address = page.origin + "/page.html";
    ASSERT_TRUE(page.Load("<p id=a>x</p>"));
    page.AddGlobalFunction(u"done", [](sxMachine* the) { HEADLESS_PAGE::Of(the)->console += u"<done>\n"; }, 0);
    base = "ws://127.0.0.1:" + std::to_string(server.port);
  }
  // What the server is started with (after the script).
  virtual std::vector<std::string> ServerArguments() { return {}; }
  void TearDown() override {
    page.host.Free();
    StopEngine();
    page.engine = nullptr;
    server.Stop();
  }
  // Runs the script with BASE set to the server's address, then pumps until
  // it called done(); the log without the marker.
  std::string RunToEnd(const std::string& script) { return ::RunToEnd(page, "var BASE = '" + base + "';" + script); }

  PYTHON_PEER server;
  NET_PAGE page;
  std::string base;
};

}  // namespace

TEST_F(WebSocketTest, TextAndBinaryMessagesGoBothWaysAndCloseReportsItsCode) {
  std::string log = RunToEnd(
      "var ws = new WebSocket(BASE + '/echo'); var got = [];"
      "console.log('made', ws.readyState);"
      "ws.send('too early');"
      "ws.onopen = function () {"
      "  console.log('open', this === ws, ws.readyState);"
      "  ws.send('');"
      "  ws.send('h\\u00e9llo \\u2603');"
      "  ws.send(new Blob([new Uint8Array([1, 2, 3])]));"
      "  ws.send(new Uint8Array([0, 255]).buffer);"
      "  ws.send('x'.repeat(70000));"
      "};"
      "ws.onmessage = function (e) {"
      "  var d = e.data;"
      "  got.push(typeof d === 'string' ? 'text:' + (d.length > 20 ? d.length : d) : 'blob:' + d.size);"
      "  if (got.length === 4) { console.log(got.join(' ')); ws.close(); ws.close(); }"
      "};"
      "ws.onclose = function (e) { console.log('close', e.code, ws.readyState); done(); };");
  EXPECT_EQ(log,
            "made 1\n"
            "open true 1\n"
            "text:h\xC3\xA9llo \xE2\x98\x83 blob:3 blob:2 text:70000\n"
            "close 1005 3\n");
}

// A socket the script no longer names stays open, hears its messages and
// closes as asked, through collections meanwhile; its record goes after.
TEST_F(WebSocketTest, ASocketTheScriptDroppedRunsUntilItCloses) {
  page.Run("var BASE = '" + base + "';"
           "(function () { var ws = new WebSocket(BASE + '/echo');"
           "  ws.onopen = function () { this.send('ping'); };"
           "  ws.onmessage = function (e) { console.log('got', e.data); this.close(); };"
           "  ws.onclose = function (e) { console.log('close', e.code); done(); }; })();");
  page.host.FreeUnreachable(true);
  EXPECT_GE(page.host.requests.count, 1);
  ASSERT_TRUE(page.Pump(u"<done>\n"));
  EXPECT_EQ(HeadlessUtf8(page.console.data(), long(page.console.size())), "got ping\nclose 1005\n<done>\n");
  page.host.FreeUnreachable(true);
  page.host.FreeUnreachable(true);
  EXPECT_LE(page.host.requests.count, 1);
}

TEST_F(WebSocketTest, TheServersProtocolAndTheHandshakeHeaders) {
  std::string log = RunToEnd(
      "var ws = new WebSocket(BASE + '/headers', ['chat', 'superchat']);"
      "console.log(JSON.stringify(ws.protocol));"
      "ws.onmessage = function (e) {"
      "  var lines = e.data.split('\\r\\n').filter(function (l) { return /^(origin|sec-websocket-(protocol|version)|upgrade|connection):/i.test(l); });"
      "  console.log(lines.join('|'));"
      "  console.log(ws.protocol);"
      "  ws.close(7.9);"
      "};"
      "ws.onclose = function (e) { console.log('close', e.code); done(); };");
  std::string origin = "Origin: http://127.0.0.1:" + std::to_string(server.port);
  EXPECT_EQ(log,
            "undefined\n"
            "Connection: Upgrade|Upgrade: websocket|" + origin +
                "|Sec-WebSocket-Version: 13|Sec-WebSocket-Protocol:  chat,superchat\n"
                "chat\n"
                "close 7\n");
}

TEST_F(WebSocketTest, ARefusedHandshakeNeverOpensAndEndsInErrorAndClose) {
  struct CASE {
    const char* path;
  } cases[] = {{"/keepalive"}, {"/badaccept"}, {"/missing"}};
  for (const CASE& c : cases) {
    page.console.clear();
    std::string log = RunToEnd(
        "var ws = new WebSocket(BASE + '" + std::string(c.path) + "'); var seen = [];"
        "ws.onopen = function () { seen.push('open'); };"
        "ws.onmessage = function () { seen.push('message'); };"
        "ws.onerror = function () { seen.push('error'); };"
        "ws.onclose = function (e) { seen.push('close ' + e.code); console.log(seen.join(','), ws.readyState);"
        "  ws.send('x'); ws.close(); done(); };");
    EXPECT_EQ(log, "error,close 1006 3\n") << c.path;
  }
}

TEST_F(WebSocketTest, TheServersCloseEndsTheSessionAfterItsMessages) {
  std::string log = RunToEnd(
      "var ws = new WebSocket(BASE + '/bye');"
      "ws.onmessage = function (e) { console.log('message', e.data); };"
      "ws.onclose = function (e) { console.log('close', e.code, ws.readyState, ws.send('late')); done(); };");
  EXPECT_EQ(log, "message bye\nclose 1005 3 undefined\n");
}

TEST_F(WebSocketTest, CloseCodesAndAddressesThatMakeNoSocket) {
  std::string log = RunToEnd(
      "var early = new WebSocket(BASE + '/echo'); early.onclose = function () { console.log('early closed'); };"
      "early.close();"
      "console.log(new WebSocket('') === null, new WebSocket('http://127.0.0.1:1/') === null,"
      "  new WebSocket('file:///etc/passwd') === null);"
      "var ws = new WebSocket(BASE + '/echo');"
      "ws.onopen = function () { ws.close('x'); };"
      "ws.onclose = function (e) { console.log('close', e.code); done(); };");
  EXPECT_EQ(log, "true true true\nclose -2147483648\n");
}

// wss: through the engine's cipher module to the same server speaking TLS
// with a certificate for "localhost" from a test CA made here. Until the
// test trusts its CA (in the engine's trusted certificates, which go with
// the engine) no socket opens; then messages go both ways as over ws:.
class SecureWebSocketTest : public WebSocketTest {
protected:
  std::vector<std::string> ServerArguments() override {
    return certificates.WriteServerFiles(dir.file("chain.pem"), dir.file("key.pem"));
  }
  void SetUp() override {
    WebSocketTest::SetUp();
    base = "wss://localhost:" + std::to_string(server.port);
  }
  void TrustTestCA() {
    std::string der = certificates.Der(certificates.ca);
    ASSERT_EQ(HTSSL_addCertificate(reinterpret_cast<const unsigned char*>(der.data()), int(der.size())), 1);
  }
  test_certificates::CERTIFICATES certificates;
};

const char* const kSecureEcho =
    "var ws = new WebSocket(BASE + '/echo'); var got = [];"
    "ws.onopen = function () { got.push('open'); ws.send('h\\u00e9'); ws.send(new Uint8Array([7]).buffer) };"
    "ws.onerror = function () { got.push('error') };"
    "ws.onmessage = function (e) {"
    "  got.push(typeof e.data === 'string' ? 'text:' + e.data : 'blob:' + e.data.size);"
    "  if (got.length === 3) ws.close(); };"
    "ws.onclose = function (e) { got.push('close ' + e.code); console.log(got.join(' ')); done() };";

TEST_F(SecureWebSocketTest, AServerOfAnUntrustedChainNeverOpens) {
  EXPECT_EQ(RunToEnd(kSecureEcho), "error close 1006\n");
}

TEST_F(SecureWebSocketTest, ATrustedServerEchoesTextAndBytes) {
  TrustTestCA();
  EXPECT_EQ(RunToEnd(kSecureEcho), "open text:h\xC3\xA9 blob:1 close 1005\n");
}
