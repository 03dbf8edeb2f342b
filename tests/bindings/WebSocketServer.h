// A WebSocket server written in Python's standard library, for the tests of
// page scripts' sockets (its handshake and framing are independent of ours).
#pragma once

// Serves each connection by its path: /echo echoes every data frame with its
// opcode (and says "unmasked" for a frame the client did not mask); /headers
// also names the protocol "chat" and first sends the request's header block;
// /bye sends "bye" and a close frame; /keepalive answers "Connection:
// keep-alive, Upgrade", /badaccept a wrong accept value, /missing a 404.
// Given a certificate file and a key file, it speaks TLS on every connection.
constexpr char kPageSocketServer[] = R"PY(
import base64, hashlib, socket, ssl, struct, sys, threading
CTX = None
if len(sys.argv) > 2:
    CTX = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    CTX.load_cert_chain(sys.argv[1], sys.argv[2])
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
        if CTX: c = CTX.wrap_socket(c, server_side=True)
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
