// WebSocket framing for an upgraded HTTP transaction, client side: the
// receiver strips frame headers from what arrives and passes each message on
// whole in one write, the response's format telling text from binary,
// answering pings and the server's close; the sender wraps each write in one
// masked frame.
#pragma once
#include <cstdint>

struct HTRequest;
struct HTStream;

// Frame opcodes and header bits.
enum HTWebSocketOpcode {
  WS_CONTINUATION = 0,
  WS_TEXT = 1,
  WS_BINARY = 2,
  WS_CLOSE = 8,
  WS_PING = 9,
  WS_PONG = 10,
};
enum {
  WS_FIN = 0x80,
  WS_RESERVED = 0x70,
  WS_OPCODE = 0x0F,
  WS_MASK = 0x80,
  WS_LENGTH = 0x7F,
  WS_LENGTH_16 = 126,
  WS_LENGTH_64 = 127,
  WS_MAX_SMALL = 125,        // longest payload of the one-byte length form, and of a control frame
  WS_HEADER_MAX = 14,
  WS_PIECE = 4096,           // payload bytes masked and written at a time
  WS_CLOSE_NORMAL = 1000,
  WS_CLOSE_PROTOCOL = 1002,
};
// Messages are at most this long either way.
constexpr int64_t WS_MAX_PAYLOAD = 0x7FFFFFFF;
// A received message is kept until its last frame: longer ones fail the connection.
constexpr int64_t WS_MAX_MESSAGE = 16 * 1024 * 1024;

HTStream* HTFramedReceiver(HTRequest* request, HTStream* target);
HTStream* HTFramedSender(HTRequest* request, HTStream* target);

// The receiver answers pings and a close through this sender.
void HTFramedReceiver_setSender(HTStream* receiver, HTStream* sender);
// Whether the stream is a frame sender.
bool HTFramedSender_is(HTStream* stream);
// Sends a control frame (ping, pong or close) with at most 125 payload bytes,
// after the message under way if there is one. 0, or -1 when refused.
int HTFramedSender_control(HTStream* sender, int opcode, const char* payload, int length);
// Starts the close handshake with a status code: 0, or -1.
int HTFramedSender_sendClose(HTStream* sender, int code);

// Fills the buffer from the system's strong random source; false when it fails.
bool HTWebSocket_random(unsigned char* buffer, int length);
