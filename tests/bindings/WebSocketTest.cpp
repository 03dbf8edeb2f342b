// WebSocket objects of a headless page's scripts, through the running
// network engine to a WebSocket server written in Python's standard library
// (its handshake and framing are independent of ours): the handshake and
// its refusals, text and binary messages both ways, the close from either
// side and the protocol the server chose.
#include <gtest/gtest.h>

#include <string>

#include "../norvak/PythonPeer.h"
#include "../net/EngineRig.h"
#include "NetPageKit.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "net/BrowsingStore.h"

namespace {

// Serves each connection by its path: /echo echoes every data frame with its
// opcode (and says "unmasked" for a frame the client did not mask); /headers
// also names the protocol "chat" and first sends the request's header block;
// /bye sends "bye" and a close frame; /keepalive answers "Connection:
// keep-alive, Upgrade", /badaccept a wrong accept value, /missing a 404.
const char* const kServer = R"PY(
import base64, hashlib, socket, struct, threading
GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
def exact(c, n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d: raise EOFError
        b += d
    return b
def frame(op, payload):
    n = len(payload)
    if n < 126: h = bytes([0x80 | op, n])
    elif n < 65536: h = bytes([0x80 | op, 126]) + struct.pack('>H', n)
    else: h = bytes([0x80 | op, 127]) + struct.pack('>Q', n)
    return h + payload
def read_frame(c):
    b0, b1 = exact(c, 2)
    n = b1 & 127
    if n == 126: n = struct.unpack('>H', exact(c, 2))[0]
    elif n == 127: n = struct.unpack('>Q', exact(c, 8))[0]
    mask = exact(c, 4) if b1 & 128 else b'\0\0\0\0'
    data = bytearray(exact(c, n))
    for i in range(n): data[i] ^= mask[i % 4]
    return b0 & 15, bytes(data), bool(b1 & 128)
def serve(c):
    try:
        head = b''
        while b'\r\n\r\n' not in head:
            d = c.recv(4096)
            if not d: return
            head += d
        text = head.split(b'\r\n\r\n')[0].decode('utf-8')
        lines = text.split('\r\n')
        path = lines[0].split(' ')[1]
        fields = {}
        for line in lines[1:]:
            k, _, v = line.partition(':')
            fields[k.strip().lower()] = v.strip()
        key = fields.get('sec-websocket-key', '')
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        connection, extra = 'Upgrade', ''
        if path == '/missing':
            c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone')
            return
        if path == '/keepalive': connection = 'keep-alive, Upgrade'
        if path == '/badaccept': accept = base64.b64encode(b'x' * 20).decode()
        if path == '/headers': extra = 'Sec-WebSocket-Protocol: chat\r\n'
        c.sendall(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: %s\r\n'
                   'Sec-WebSocket-Accept: %s\r\n%s\r\n' % (connection, accept, extra)).encode())
        if path == '/headers': c.sendall(frame(1, text.encode('utf-8')))
        if path == '/bye':
            c.sendall(frame(1, b'bye') + frame(8, struct.pack('>H', 1000)))
        while True:
            op, data, masked = read_frame(c)
            if not masked: c.sendall(frame(1, b'unmasked'))
            if op == 8:
                c.sendall(frame(8, data[:2]))
                return
            if op in (1, 2): c.sendall(frame(op, data))
    except (EOFError, OSError):
        pass
    finally:
        c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

class WebSocketTest : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    ASSERT_EQ(1, StartEngine());
    ASSERT_TRUE(server.Start(kServer)) << "python3 is missing";
    page.engine = &engine;
    page.origin = "http://127.0.0.1:" + std::to_string(server.port);
    page.address = page.origin + "/page.html";
    ASSERT_TRUE(page.Load("<p id=a>x</p>"));
    page.AddGlobalFunction(u"done", [](sxMachine* the) { HEADLESS_PAGE::Of(the)->console += u"<done>\n"; }, 0);
    base = "ws://127.0.0.1:" + std::to_string(server.port);
  }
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
