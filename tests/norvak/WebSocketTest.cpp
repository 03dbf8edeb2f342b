// WebSocket framing: the frame sender and receiver on their own (headers,
// masks, pieces, cuts, refused frames, pings and the close handshake), then
// whole connections upgraded from HTTP against a scripted server on 127.0.0.1
// and against python3-websockets as an echo server, in the clear and over TLS.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/pem.h>

#include "HTAnchor.h"
#include "HTAtom.h"
#include "HTCipher.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTSSL.h"
#include "HTUtils.h"
#include "HTWebSocket.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "PythonPeer.h"
#include "RuntimeKit.h"
#include "StreamSupport.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace {
// Keeps each write apart.
struct WRITES {
  // Has to stay the first member: the callbacks get an HTStream pointer and cast it back to the
  // whole struct.
  HTStream base;
  std::vector<std::string> writes;
  std::vector<int> answers;  // of the next writes, then 0; a -901 keeps nothing
  WRITES() : base{&kClass} {}
  HTStream* stream() { return &base; }
  std::string All() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  // Takes the next scripted answer, or HT_OK once the list is used up. Bytes are kept for an HT_OK
  // alone, so a sender that repeats a blocked write leaves them in All() once.
  static int Write(HTStream* s, const char* bytes, int length) {
    WRITES* me = reinterpret_cast<WRITES*>(s);
    int answer = HT_OK;
    if (!me->answers.empty()) {
      answer = me->answers.front();
      me->answers.erase(me->answers.begin());
    }
    if (answer == HT_OK) me->writes.emplace_back(bytes, size_t(length));
    return answer;
  }
  static int Flush(HTStream*, int) { return HT_OK; }
  static int Close(HTStream*, int) { return HT_OK; }
  static constexpr HTStreamClass kClass = {"Writes", Write, Flush, Close};
};

// Keeps what is written until it is flushed, as the channel's buffer does.
struct HELD {
  HTStream base;
  // Bytes wait in held until a flush moves them to the end of out, so a test can tell what was
  // written from what has left.
  std::string held, out;
  HELD() : base{&kClass} {}
  HTStream* stream() { return &base; }
  static int Write(HTStream* s, const char* bytes, int length) {
    reinterpret_cast<HELD*>(s)->held.append(bytes, size_t(length));
    return HT_OK;
  }
  static int Flush(HTStream* s, int) {
    HELD* me = reinterpret_cast<HELD*>(s);
    me->out += me->held;
    me->held.clear();
    return HT_OK;
  }
  static int Close(HTStream*, int) { return HT_OK; }
  static constexpr HTStreamClass kClass = {"Held", Write, Flush, Close};
};

struct FRAME {
  int first = 0;  // FIN, reserved bits and opcode
  bool masked = false;
  // Counts the two fixed bytes, the longer length field if there is one, and the mask.
  int headerSize = 0;
  std::string payload;  // unmasked
};

// Reads one client or server frame from the front of the bytes; false when
// they do not hold a whole one.
bool ReadFrame(const std::string& bytes, size_t* at, FRAME* frame) {
  // The position moves on only when a whole frame was read. On false the caller can add bytes and
  // try again from the same place, but the frame may already be partly filled in.
  size_t p = *at;
  if (bytes.size() < p + 2) return false;
  // Read as unsigned, since a plain char above 0x7F could become negative and spoil the length.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  frame->first = b[p];
  frame->masked = b[p + 1] & 0x80;
  uint64_t length = b[p + 1] & 0x7F;
  size_t header = 2;
  // A length field of 126 means that two more bytes hold the length, high byte first: 00 7E gives
  // 126. With 127 eight bytes follow.
  if (length == 126) {
    if (bytes.size() < p + 4) return false;
    length = uint64_t(b[p + 2]) << 8 | b[p + 3];
    header = 4;
  } else if (length == 127) {
    if (bytes.size() < p + 10) return false;
    length = 0;
    for (int i = 0; i < 8; i++) length = length << 8 | b[p + 2 + i];
    header = 10;
  }
  // The mask stays zero for an unmasked frame, so the XOR below leaves its payload as it is.
  unsigned char mask[4] = {};
  if (frame->masked) {
    if (bytes.size() < p + header + 4) return false;
    memcpy(mask, b + p + header, 4);
    header += 4;
  }
  if (bytes.size() < p + header + length) return false;
  frame->headerSize = int(header);
  frame->payload.assign(bytes, p + header, length);
  // The four mask bytes repeat over the payload, counted from its first byte.
  for (size_t i = 0; i < frame->payload.size(); i++) frame->payload[i] = char(frame->payload[i] ^ mask[i & 3]);
  *at = p + header + length;
  return true;
}

// A server frame (never masked).
std::string ServerFrame(int first, const std::string& payload) {
  // Builds the header with the shortest length form. A payload of 300 bytes with 0x82 gives 82 7E
  // 01 2C, as 300 is 0x012C. The caller chooses the first byte freely, so fragments such as 0x02
  // and forbidden frames can be built as well.
  std::string f(1, char(first));
  size_t n = payload.size();
  if (n <= 125) {
    f += char(n);
  } else if (n <= 0xFFFF) {
    f += char(126);
    f += char(n >> 8);
    f += char(n);
  } else {
    f += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) f += char(uint64_t(n) >> shift);
  }
  return f + payload;
}

// Bytes that can be worked out again from their index: 3, 10, 17 and so on, modulo 256. Since 7 is
// odd, all 256 values occur before the pattern repeats, so a lost byte or a shifted mask shows up.
std::string Message(size_t n) {
  std::string m(n, 0);
  for (size_t i = 0; i < n; i++) m[i] = char(i * 7 + 3);
  return m;
}

class FramingTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    request = HTRequest_new();
    // The receiver records the kind of a message as the format of the response, so the request
    // needs a response before any frame is read.
    HTRequest_setResponse(request, HTResponse_new());
  }
  void TearDown() override {
    HTRequest_delete(request);
    HTLibTerminate();
  }
  // Chooses the opcode of the messages sent next: the sender makes a text frame when the entity's
  // format is text/plain and a binary frame for "binary".
  void Text(bool text) {
    HTAnchor* entity = HTAnchor_new();
    HTAnchor_setFormat(entity, HTAtom_for(text ? "text/plain" : "binary"));
    HTRequest_setEntityAnchor(request, entity);
  }
  HTRequest* request = nullptr;
};
}  // namespace

// The header sizes include the four mask bytes: 2 + 4 up to 125 bytes of payload, 2 + 2 + 4 up to
// 65535, and 2 + 8 + 4 beyond. The lengths sit on both sides of each limit.
TEST_F(FramingTest, HeadersTakeTheShortestLengthFormAndAlwaysFinAndMask) {
  struct CASE {
    size_t length;
    int headerSize;
  } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}};
  for (bool text : {true, false}) {
    Text(text);
    for (const CASE& c : cases) {
      WRITES out;
      HTStream* s = HTFramedSender(request, out.stream());
      std::string m = Message(c.length);
      ASSERT_EQ(HTStream_write(s, m.data(), int(m.size())), HT_OK);
      ASSERT_FALSE(out.writes.empty());
      // The sender writes the header on its own before the payload, so the first write has exactly
      // the header's size.
      EXPECT_EQ(int(out.writes[0].size()), c.headerSize) << c.length;
      std::string all = out.All();
      size_t at = 0;
      FRAME f;
      ASSERT_TRUE(ReadFrame(all, &at, &f)) << c.length;
      EXPECT_EQ(at, all.size());
      EXPECT_EQ(f.first, 0x80 | (text ? WS_TEXT : WS_BINARY));
      EXPECT_TRUE(f.masked);
      // Comparing to a bool keeps a failure from printing the whole payload, here up to 65536
      // bytes.
      EXPECT_EQ(f.payload == m, true) << c.length;
      if (c.length == 126) {
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end.
        EXPECT_EQ(all.substr(2, 2), std::string("\x00\x7E", 2));
      }
      if (c.length == 65536) {
        // Of the eight length bytes the upper four are zero, as 65536 fits in the lower four.
        EXPECT_EQ(all.substr(2, 4), std::string(4, '\0'));
      }
      HTStream_close(s, HT_CLOSE_NORMAL);
    }
  }
}

TEST_F(FramingTest, LongMessagesGoOutInPiecesThatContinueTheMask) {
  Text(false);
  WRITES out;
  HTStream* s = HTFramedSender(request, out.stream());
  std::string m = Message(10000);
  ASSERT_EQ(HTStream_write(s, m.data(), int(m.size())), HT_OK);
  // One write for the header and three for the payload: 4096, 4096 and 1808 bytes.
  ASSERT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.writes[1].size(), 4096u);
  EXPECT_EQ(out.writes[3].size(), 10000u - 2 * 4096u);
  size_t at = 0;
  FRAME f;
  ASSERT_TRUE(ReadFrame(out.All(), &at, &f));
  EXPECT_EQ(f.payload == m, true);
  // Each frame has a fresh mask.
  std::string first = out.writes[0].substr(4, 4);
  out.writes.clear();
  ASSERT_EQ(HTStream_write(s, m.data(), 10), HT_OK);
  EXPECT_NE(out.writes[0].substr(2, 4), first);
  HTStream_close(s, HT_CLOSE_NORMAL);
}

TEST_F(FramingTest, AWriteThatWouldBlockIsRepeatedWithTheSameBytes) {
  Text(false);
  WRITES out;
  HTStream* s = HTFramedSender(request, out.stream());
  std::string m = Message(9000);
  // The header and then the second piece find the channel full once each.
  out.answers = {HT_WOULD_BLOCK, HT_OK, HT_OK, HT_WOULD_BLOCK};
  // A blocked write is repeated with the same pointer and length. The sender remembers how far it
  // got, so the repeat goes on with the piece that was refused and does not begin a new frame.
  int calls = 0, status;
  while ((status = HTStream_write(s, m.data(), int(m.size()))) == HT_WOULD_BLOCK) calls++;
  EXPECT_EQ(status, HT_OK);
  // The first call stops at the header. The second writes the header and 4096 bytes and stops at
  // the next piece. The third writes that piece and the last 808 bytes.
  EXPECT_EQ(calls, 2);
  size_t at = 0;
  FRAME f;
  std::string all = out.All();
  ASSERT_TRUE(ReadFrame(all, &at, &f));
  EXPECT_EQ(at, all.size());
  EXPECT_EQ(f.payload == m, true);
  // An error from the stream below is handed to the caller unchanged.
  out.answers = {HT_ERROR};
  EXPECT_EQ(HTStream_write(s, m.data(), 5), HT_ERROR);
  HTStream_close(s, HT_CLOSE_NORMAL);
}

TEST_F(FramingTest, FramesAreReassembledWhateverTheCuts) {
  std::string big = Message(70000), mid = Message(300);
  // Covers an empty message, one in two fragments, and the 16-bit and 64-bit length forms.
  std::string bytes = ServerFrame(0x82, "") + ServerFrame(0x02, "par") + ServerFrame(0x80, "ts") +
                      ServerFrame(0x82, mid) + ServerFrame(0x82, big) + ServerFrame(0x81, "last");
  std::string expected = "parts" + mid + big + "last";
  // Small cuts split headers and length fields over several writes, so the receiver has to keep
  // its state between calls. The last cut hands over everything at once.
  for (size_t cut : {size_t(1), size_t(3), size_t(7), size_t(4096), bytes.size()}) {
    COLLECTOR in;
    HTStream* r = HTFramedReceiver(request, in.stream());
    for (size_t at = 0; at < bytes.size(); at += cut)
      ASSERT_EQ(HTStream_write(r, bytes.data() + at, int(std::min(cut, bytes.size() - at))), HT_OK) << cut;
    EXPECT_EQ(in.data == expected, true) << cut;
    // The response keeps the kind of the latest message, and the last frame is a text one.
    EXPECT_EQ(HTResponse_format(HTRequest_response(request)), HTAtom_for("text/plain"));
    HTStream_close(r, HT_CLOSE_NORMAL);
  }
}

namespace {
// Keeps each message handed on, with the response's format at that moment.
struct MESSAGES {
  HTStream base{&kClass};
  // To be set before the first write, which looks up the response through it.
  HTRequest* request = nullptr;
  std::vector<std::pair<std::string, std::string>> got;  // payload, format
  static int Write(HTStream* s, const char* bytes, int length) {
    MESSAGES* me = reinterpret_cast<MESSAGES*>(s);
    // The format is noted during the write, because the next message may change it.
    me->got.emplace_back(std::string(bytes, size_t(length)),
                         HTAtom_name(HTResponse_format(HTRequest_response(me->request))));
    return HT_OK;
  }
  static int Flush(HTStream*, int) { return HT_OK; }
  static int Close(HTStream*, int) { return HT_OK; }
  static constexpr HTStreamClass kClass = {"Messages", Write, Flush, Close};
};
}  // namespace

TEST_F(FramingTest, EachMessageIsHandedOnWholeInOneWriteWithItsKind) {
  std::string big = Message(9000);
  // A text message in three frames with a ping between, a binary one, an
  // empty one (nothing to hand on) and a text one.
  std::string bytes = ServerFrame(0x01, "one ") + ServerFrame(0x89, "p") + ServerFrame(0x00, big) +
                      ServerFrame(0x80, " end") + ServerFrame(0x82, "\x01\x02") + ServerFrame(0x81, "") +
                      ServerFrame(0x81, "two");
  for (size_t cut : {size_t(1), size_t(5), size_t(4096), bytes.size()}) {
    MESSAGES in;
    in.request = request;
    HTStream* r = HTFramedReceiver(request, &in.base);
    for (size_t at = 0; at < bytes.size(); at += cut)
      ASSERT_EQ(HTStream_write(r, bytes.data() + at, int(std::min(cut, bytes.size() - at))), HT_OK) << cut;
    // Three writes for four messages, since the empty one hands nothing on. The first message
    // arrives in one write although its 9000 middle bytes came in many cuts.
    ASSERT_EQ(in.got.size(), 3u) << cut;
    EXPECT_EQ(in.got[0].first == "one " + big + " end", true) << cut;
    EXPECT_EQ(in.got[0].second, "text/plain");
    EXPECT_EQ(in.got[1].first, std::string("\x01\x02", 2));
    EXPECT_EQ(in.got[1].second, "binary");
    EXPECT_EQ(in.got[2].first, "two");
    EXPECT_EQ(in.got[2].second, "text/plain");
    HTStream_close(r, HT_CLOSE_NORMAL);
  }
}

// Each case breaks one framing rule. The sizes are given because most texts hold zero bytes, and a
// literal is split before "a" and "b" since those letters would otherwise be read as part of the
// hex escape. The last case announces 0x01000001 or 16777217 bytes and is refused on its header,
// before any payload has come.
TEST_F(FramingTest, RefusedFramesFailTheConnection) {
  struct CASE {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"masked", std::string("\x81\x82\x01\x02\x03\x04xy", 8)},
      {"64-bit length, high word", std::string("\x82\x7F\x00\x00\x00\x01\x00\x00\x00\x05", 10)},
      {"64-bit length, bit 63", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x05", 10)},
      {"64-bit length, bit 31", std::string("\x82\x7F\x00\x00\x00\x00\x80\x00\x00\x00", 10)},
      {"reserved bit", std::string("\xC1\x01x", 3)},
      {"unknown opcode", std::string("\x83\x01x", 3)},
      {"long control frame", std::string("\x89\x7E\x00\x80", 4) + std::string(128, 'p')},
      {"fragmented control frame", std::string("\x09\x01p", 3)},
      {"continuation without a message", std::string("\x80\x01x", 3)},
      {"new message inside a message", std::string("\x01\x01" "a" "\x81\x01" "b", 6)},
      {"message past the limit", std::string("\x82\x7F\x00\x00\x00\x00\x01\x00\x00\x01", 10)},
  };
  for (const CASE& c : cases) {
    // Byte by byte and all at once. The loop stops at the first status that is not HT_OK, since a
    // failed receiver is not written to again.
    for (size_t cut : {size_t(1), c.bytes.size()}) {
      COLLECTOR in;
      HTStream* r = HTFramedReceiver(request, in.stream());
      int status = HT_OK;
      for (size_t at = 0; at < c.bytes.size() && status == HT_OK; at += cut)
        status = HTStream_write(r, c.bytes.data() + at, int(std::min(cut, c.bytes.size() - at)));
      EXPECT_EQ(status, HT_ERROR) << c.what;
      // Nothing of a broken message is handed on, not even the "a" that came before the second
      // message began.
      EXPECT_EQ(in.data, "") << c.what;
      HTStream_close(r, HT_CLOSE_ABORT);
    }
  }
}

TEST_F(FramingTest, PingsAreAnsweredAndACloseEndsReading) {
  COLLECTOR in;
  WRITES out;
  HTStream* sender = HTFramedSender(request, out.stream());
  HTStream* r = HTFramedReceiver(request, in.stream());
  // Links the two directions: the receiver uses this sender for its pongs and its answer to a
  // close.
  HTFramedReceiver_setSender(r, sender);
  std::string bytes = ServerFrame(0x81, "a") + ServerFrame(0x89, "are you there") + ServerFrame(0x81, "b") +
                      ServerFrame(0x88, std::string("\x03\xE8", 2) + "bye") + ServerFrame(0x81, "after");
  // HT_LOADED reports the close frame, and the "after" behind it in the same write is dropped.
  EXPECT_EQ(HTStream_write(r, bytes.data(), int(bytes.size())), HT_LOADED);
  EXPECT_EQ(in.data, "ab");
  std::string all = out.All();
  size_t at = 0;
  FRAME pong, close;
  ASSERT_TRUE(ReadFrame(all, &at, &pong));
  EXPECT_EQ(pong.first, 0x80 | WS_PONG);
  EXPECT_TRUE(pong.masked);
  EXPECT_EQ(pong.payload, "are you there");
  ASSERT_TRUE(ReadFrame(all, &at, &close));
  EXPECT_EQ(close.first, 0x80 | WS_CLOSE);
  // The answer repeats the status code, 0x03E8 or 1000, and leaves out the reason "bye".
  EXPECT_EQ(close.payload, std::string("\x03\xE8", 2));
  // Nothing follows the two answers, so neither was sent twice.
  EXPECT_EQ(at, all.size());
  // The receiver goes first because it refers to the sender.
  HTStream_close(r, HT_CLOSE_NORMAL);
  HTStream_close(sender, HT_CLOSE_NORMAL);
}

// The client has announced 5000 payload bytes when the channel blocks, so a close frame written
// now would be taken for part of that payload.
TEST_F(FramingTest, AControlFrameWaitsForTheMessageUnderWay) {
  Text(true);
  WRITES out;
  HTStream* s = HTFramedSender(request, out.stream());
  std::string m = Message(5000);
  out.answers = {HT_OK, HT_WOULD_BLOCK};  // the message stops after its header
  ASSERT_EQ(HTStream_write(s, m.data(), int(m.size())), HT_WOULD_BLOCK);
  // HT_OK here means that the close was accepted, not that it was written. It leaves once the
  // repeated write below has finished the message.
  EXPECT_EQ(HTFramedSender_sendClose(s, WS_CLOSE_NORMAL), HT_OK);
  ASSERT_EQ(HTStream_write(s, m.data(), int(m.size())), HT_OK);
  std::string all = out.All();
  size_t at = 0;
  FRAME message, close;
  ASSERT_TRUE(ReadFrame(all, &at, &message));
  EXPECT_EQ(message.payload == m, true);
  ASSERT_TRUE(ReadFrame(all, &at, &close));
  EXPECT_EQ(close.first, 0x80 | WS_CLOSE);
  EXPECT_EQ(close.payload, std::string("\x03\xE8", 2));
  HTStream_close(s, HT_CLOSE_NORMAL);
}

// Over a buffered channel whole frames leave when the sender is flushed, and
// the answers to the server's pings and close leave at once.
TEST_F(FramingTest, WholeFramesLeaveABufferedChannel) {
  Text(true);
  HELD out;
  HTStream* sender = HTFramedSender(request, out.stream());
  ASSERT_EQ(HTStream_write(sender, "one", 3), HT_OK);
  // A finished frame stays in the channel until the program flushes.
  EXPECT_EQ(out.out, "");
  ASSERT_EQ(HTStream_flush(sender, 0), HT_OK);
  EXPECT_EQ(out.held, "");
  size_t at = 0;
  FRAME frame;
  ASSERT_TRUE(ReadFrame(out.out, &at, &frame));
  EXPECT_EQ(frame.first, 0x80 | WS_TEXT);
  EXPECT_EQ(frame.payload, "one");
  EXPECT_EQ(at, out.out.size());

  struct CASE {
    int opcode;
    std::string payload;
    int answer;
    std::string answered;
  } cases[] = {
      {0x89, "are you there", WS_PONG, "are you there"},
      {0x88, std::string("\x03\xE9", 2) + "bye", WS_CLOSE, std::string("\x03\xE9", 2)},
  };
  for (const CASE& c : cases) {
    out.out.clear();
    COLLECTOR in;
    HTStream* receiver = HTFramedReceiver(request, in.stream());
    HTFramedReceiver_setSender(receiver, sender);
    std::string bytes = ServerFrame(c.opcode, c.payload);
    // The status is left unchecked because it differs between the cases: a ping lets reading go
    // on, a close ends it.
    HTStream_write(receiver, bytes.data(), int(bytes.size()));
    at = 0;
    ASSERT_TRUE(ReadFrame(out.out, &at, &frame)) << c.answer;
    EXPECT_EQ(frame.first, 0x80 | c.answer);
    EXPECT_EQ(frame.payload, c.answered);
    // The test makes no flush in this loop, so an empty buffer shows that the receiver's answer
    // was flushed along the way.
    EXPECT_EQ(out.held, "");
    HTStream_close(receiver, HT_CLOSE_ABORT);
  }
  HTStream_close(sender, HT_CLOSE_ABORT);
}

// ---- upgraded connections ----

namespace {
// Fixed so that the scripted server can answer with a constant. Under RFC 6455 the
// Sec-WebSocket-Accept value is computed from this key, so the two have to change together.
const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

// Answers the upgrade, sends its canned frames, then echoes each client
// frame back unmasked until the close handshake.
struct WS_SERVER {
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  // Guards request and frames, which the server thread fills in. After Stop has joined the thread
  // they can be read without it.
  std::mutex m;
  std::string greeting;        // frames sent right after the 101 answer
  // Ascending offsets into the answer and the greeting taken as one text.
  std::vector<size_t> cuts;    // where the 101 answer and greeting are cut
  std::string request;
  std::vector<FRAME> frames;   // the client's frames

  // The socket is listening and the port is known before the thread starts, so a client may
  // connect as soon as this returns. The thread serves one connection and then ends.
  void Start() {
    listenFd = ListenOnLoopback(port);
    thread = std::thread([this] {
      int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;
      std::string in;
      char buffer[65536];
      ssize_t n;
      while (in.find("\r\n\r\n") == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0)
        in.append(buffer, size_t(n));
      size_t end = in.find("\r\n\r\n");
      {
        std::lock_guard<std::mutex> lock(m);
        request = in.substr(0, end + 4);
      }
      // Bytes behind the header block already belong to the first frames, so they stay in the
      // buffer.
      in.erase(0, end + 4);
      std::string answer =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n" + greeting;
      size_t at = 0;
      std::vector<size_t> all = cuts;
      // The end of the text is the last cut, so whatever follows the given cuts is sent too.
      all.push_back(answer.size());
      for (size_t cut : all) {
        if (cut > at) FTPWrite(fd, answer.substr(at, cut - at));
        at = cut;
        usleep(1000);  // separate reads are likelier; the result does not depend on it
      }
      for (;;) {
        size_t pos = 0;
        FRAME f;
        // One read may bring several frames or part of one. Whole frames are taken from the front,
        // and a partial one waits for the next read.
        while (ReadFrame(in, &pos, &f)) {
          {
            std::lock_guard<std::mutex> lock(m);
            frames.push_back(f);
          }
          // The echo keeps the opcode, sets FIN and carries no mask. A close frame is echoed as
          // well, which completes the handshake before the socket is closed.
          FTPWrite(fd, ServerFrame(0x80 | (f.first & 0x0F), f.payload));
          in.erase(0, pos);
          pos = 0;
          if ((f.first & 0x0F) == WS_CLOSE) {
            close(fd);
            return;
          }
        }
        n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        in.append(buffer, size_t(n));
      }
      close(fd);
    });
  }
  // Repeats until all bytes are out, as one write may take fewer than it was given. It gives up
  // quietly when the client has gone.
  static void FTPWrite(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n <= 0) return;
      at += size_t(n);
    }
  }
  // Shutting down the listener wakes a thread that is still waiting in accept. A connection under
  // way has to end by itself, so tests finish the close handshake first. The descriptor is closed
  // after the join, when the thread no longer uses it.
  void Stop() {
    shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
};

class UpgradeTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    // Completion runs after every request, whatever its status, and is how a test learns that the
    // request has ended.
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  }
  void TearDown() override {
    if (r) {
      // Takes the fixture's result and body away from the request first, so that connections ended
      // by HTLibTerminate do not report to them.
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    HTLibTerminate();
    // Deleted after the library has shut down, because an open connection may still refer to its
    // request until then.
    if (r) HTRequest_delete(r);
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  // Opens the connection and waits for the switch to frames.
  void Open(int port, const std::string& origin = "ws://127.0.0.1") {
    r = HTRequest_new();
    HTRequest_setContext(r, &result);
    HTRequest_setInputStream(r, result.body.stream());
    std::string address = origin + ":" + std::to_string(port) + "/echo";
    HTRequest_setNominalAddress(r, address.c_str());
    HTRequest_addConnection(r, "Upgrade", "");
    HTRequest_addExtraHeader(r, "Upgrade", "websocket");
    HTRequest_addExtraHeader(r, "Sec-WebSocket-Key", kKey);
    HTRequest_addExtraHeader(r, "Sec-WebSocket-Version", "13");
    ASSERT_EQ(HTLaunch(r, 0), 1);
    // The switch shows when the request's output stream has become a framed sender. If the request
    // is done before that, the upgrade failed and the status is printed.
    ASSERT_TRUE(loop.RunUntil([&] { return result.done || HTFramedSender_is(HTRequest_outputStream(r)); }));
    ASSERT_FALSE(result.done) << result.status;
  }
  // Sends one message as the program does: one write, repeated while the
  // channel is full, then a flush that puts it on the wire.
  void Send(const std::string& message, bool text) {
    // The opcode comes from the entity's format, so the format is set before the write.
    HTAnchor* entity = HTAnchor_new();
    HTAnchor_setFormat(entity, HTAtom_for(text ? "text/plain" : "binary"));
    HTRequest_setEntityAnchor(r, entity);
    ASSERT_TRUE(loop.RunUntil([&] {
      // The condition itself makes the write, so each turn of the loop repeats it with the same
      // bytes until the channel takes the whole message.
      return HTStream_write(HTRequest_outputStream(r), message.data(), int(message.size())) != HT_WOULD_BLOCK;
    }));
    ASSERT_TRUE(loop.RunUntil([&] { return HTStream_flush(HTRequest_outputStream(r), 0) != HT_WOULD_BLOCK; }));
  }
  void Close() {
    HTFramedSender_sendClose(HTRequest_outputStream(r), WS_CLOSE_NORMAL);
    // The request ends when the server has answered the close. By then the scripted server is
    // leaving its loop too, and Stop can join it.
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  }
  LOOP loop;
  RESULT result;
  HTRequest* r = nullptr;
};
}  // namespace

TEST_F(UpgradeTest, FramesFlowBothWaysAfterTheSwitch) {
  WS_SERVER server;
  std::string big = Message(70000);
  server.greeting = ServerFrame(0x81, "hello") + ServerFrame(0x82, Message(300)) + ServerFrame(0x82, big);
  // Cut inside the header block, at its end and inside the frame headers.
  server.cuts = {40, 150, 151, 160, 163};
  server.Start();
  Open(server.port);
  std::string expected = "hello" + Message(300) + big;
  ASSERT_TRUE(loop.RunUntil([&] { return result.body.data.size() >= expected.size(); }));
  EXPECT_EQ(result.body.data == expected, true);
  EXPECT_NE(server.request.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << server.request;
  // Emptied so that the echoes below are compared from their first byte.
  result.body.data.clear();
  // Lengths around the change to the 16-bit form, one that needs 64 bits, and an empty message.
  // The empty one adds nothing to the echoed text, so the frames kept by the server are what
  // proves it was sent.
  std::vector<std::string> messages = {"one", Message(125), Message(126), Message(65536), ""};
  std::string echoed;
  for (const std::string& m : messages) {
    Send(m, true);
    echoed += m;
  }
  ASSERT_TRUE(loop.RunUntil([&] { return result.body.data.size() >= echoed.size(); }));
  EXPECT_EQ(result.body.data == echoed, true);
  Close();
  // Joins the server thread before its frames are read.
  server.Stop();
  // Five messages and the close frame make six.
  ASSERT_EQ(server.frames.size(), messages.size() + 1);
  for (size_t i = 0; i < messages.size(); i++) {
    EXPECT_EQ(server.frames[i].first, 0x80 | WS_TEXT);
    EXPECT_TRUE(server.frames[i].masked);
    EXPECT_EQ(server.frames[i].payload == messages[i], true) << i;
  }
  EXPECT_EQ(server.frames.back().first, 0x80 | WS_CLOSE);
}

TEST_F(UpgradeTest, AThousandMessagesComeBackFromAnEchoServer) {
  PYTHON_PEER peer;
  ASSERT_TRUE(peer.Start(kWebSocketEchoServer)) << peer.error << " (python3-websockets: tools/install-deps.sh)";
  Open(peer.port);
  std::string sent;
  for (int i = 0; i < 1000; i++) {
    // The number shows a lost or swapped message, and the filler of 0 to 299 letters moves the
    // frames across the 125-byte limit. Message 27, for example, ends in 27 times "b".
    std::string m = "message " + std::to_string(i) + " " + std::string(size_t(i % 300), char('a' + i % 26));
    Send(m, true);
    sent += m;
  }
  // The echoes are not awaited one by one. They may arrive while later messages are being sent,
  // and the joined text proves their order.
  ASSERT_TRUE(loop.RunUntil([&] { return result.body.data.size() >= sent.size(); }));
  EXPECT_EQ(result.body.data == sent, true);
  Close();
}

namespace {
// python3-websockets echoing over TLS with the chain and key it is given.
constexpr char kSecureEchoServer[] =
    "import asyncio, ssl, sys, websockets\n"
    "async def echo(ws, path=None):\n"
    "    async for m in ws:\n"
    "        await ws.send(m)\n"
    "async def main():\n"
    "    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
    "    context.load_cert_chain(sys.argv[1], sys.argv[2])\n"
    "    async with websockets.serve(echo, '127.0.0.1', 0, ssl=context, max_size=None) as s:\n"
    "        print(s.sockets[0].getsockname()[1], flush=True)\n"
    "        await asyncio.Future()\n"
    "asyncio.run(main())\n";

// wss: through the cipher module, to a server whose certificate for
// "localhost" comes from a test CA made here and trusted by the library.
class SecureUpgradeTest : public UpgradeTest {
protected:
  void SetUp() override {
    // The cipher module has to be attached before the base SetUp starts the library, and the check
    // after it confirms that TLS came up.
    ASSERT_EQ(HTCipher_attach(RuntimeFolder().c_str()), 1);
    UpgradeTest::SetUp();
    ASSERT_TRUE(HTSSL_isInitialized());
    // Kept in a variable because the call below takes a pointer into it.
    std::string der = certificates.Der(certificates.ca);
    ASSERT_EQ(HTSSL_addCertificate(reinterpret_cast<const unsigned char*>(der.data()), int(der.size())), 1);
  }
  // The server's chain and key files.
  std::vector<std::string> ServerFiles() {
    // Chain first and key second, the order in which the Python server reads its arguments.
    return certificates.WriteServerFiles(dir.file("chain.pem"), dir.file("key.pem"));
  }
  TempDir dir;
  test_certificates::CERTIFICATES certificates;
};
}  // namespace

TEST_F(SecureUpgradeTest, MessagesOfEverySizeComeBackOverTLS) {
  PYTHON_PEER peer;
  std::vector<std::string> files = ServerFiles();
  // Both files must have been written before the server is started with them.
  ASSERT_EQ(files.size(), 2u);
  ASSERT_TRUE(peer.Start(kSecureEchoServer, files)) << peer.error << " (python3-websockets: tools/install-deps.sh)";
  Open(peer.port, "wss://localhost");
  // Each message goes alone and comes back before the next: none may wait
  // in the channel for a later write.
  std::vector<std::pair<std::string, bool>> messages = {
      {"h\xC3\xA9", true}, {std::string(1, '\x07'), false}, {Message(125), false}, {Message(70000), false}};
  for (const auto& m : messages) {
    // Emptied before each message, so the wait below counts the bytes of this echo alone.
    result.body.data.clear();
    Send(m.first, m.second);
    ASSERT_TRUE(loop.RunUntil([&] { return result.body.data.size() >= m.first.size(); })) << m.first.size();
    EXPECT_EQ(result.body.data == m.first, true) << m.first.size();
  }
  Close();
}
