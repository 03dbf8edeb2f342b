#include "HTWebSocket.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>

#include "HTAnchor.h"
#include "HTAtom.h"
#include "HTHost.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTStream.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
bool IsControl(int opcode) { return opcode & 0x08; }

bool KnownOpcode(int opcode) {
  return opcode == WS_CONTINUATION || opcode == WS_TEXT || opcode == WS_BINARY || opcode == WS_CLOSE ||
         opcode == WS_PING || opcode == WS_PONG;
}

// ---- sender ----

struct SENDER {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  unsigned char header[WS_HEADER_MAX];
  int headerSize;  // of the frame whose header is built and not yet out; 0 when none
  unsigned char mask[4];
  int position;  // next payload byte of the message under way; -1 between messages
  // A control frame waiting for the message under way, or for the channel.
  unsigned char control[WS_HEADER_MAX + WS_MAX_SMALL];
  int controlSize;
  bool controlStarted;  // its write was begun and must be repeated unchanged
  char buffer[WS_PIECE];
};

// Writes the waiting control frame: 0 when out (or none), else the target's status.
int SendControl(SENDER* me) {
  if (!me->controlSize) return HT_OK;
  me->controlStarted = true;
  int status = HTStream_write(me->target, reinterpret_cast<const char*>(me->control), me->controlSize);
  if (status == HT_WOULD_BLOCK) return status;
  me->controlSize = 0;
  me->controlStarted = false;
  return status == HT_OK ? HT_OK : HT_ERROR;
}

int BuildHeader(unsigned char* header, int opcode, int64_t length, unsigned char mask[4]) {
  int n = 0;
  header[n++] = static_cast<unsigned char>(WS_FIN | opcode);
  if (length <= WS_MAX_SMALL) {
    header[n++] = static_cast<unsigned char>(WS_MASK | length);
  } else if (length <= 0xFFFF) {
    header[n++] = WS_MASK | WS_LENGTH_16;
    header[n++] = static_cast<unsigned char>(length >> 8);
    header[n++] = static_cast<unsigned char>(length);
  } else {
    header[n++] = WS_MASK | WS_LENGTH_64;
    for (int shift = 56; shift >= 0; shift -= 8) header[n++] = static_cast<unsigned char>(length >> shift);
  }
  if (!HTWebSocket_random(mask, 4)) return -1;
  memcpy(header + n, mask, 4);
  return n + 4;
}

int FramedSender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (length < 0 || (length > 0 && !bytes)) return HT_ERROR;
  // A control frame begun on the channel goes out whole before anything else.
  if (me->controlStarted) {
    int status = SendControl(me);
    if (status != HT_OK) return status;
  }
  if (me->position < 0) {
    if (!me->headerSize) {
      HTAnchor* entity = HTRequest_entityAnchor(me->request);
      bool text = entity && HTAnchor_format(entity) == HTAtom_for("text/plain");
      me->headerSize = BuildHeader(me->header, text ? WS_TEXT : WS_BINARY, length, me->mask);
      if (me->headerSize < 0) {
        me->headerSize = 0;
        return HT_ERROR;
      }
    }
    // A would-block write is repeated later with the same header and mask,
    // so that the channel resumes inside the same bytes.
    int status = HTStream_write(me->target, reinterpret_cast<const char*>(me->header), me->headerSize);
    if (status == HT_WOULD_BLOCK) return status;
    me->headerSize = 0;
    if (status != HT_OK) return HT_ERROR;
    me->position = 0;
  }
  while (me->position < length) {
    int n = length - me->position;
    if (n > WS_PIECE) n = WS_PIECE;
    for (int i = 0; i < n; i++)
      me->buffer[i] = char(bytes[me->position + i] ^ me->mask[(me->position + i) & 3]);
    int status = HTStream_write(me->target, me->buffer, n);
    if (status == HT_WOULD_BLOCK) return status;
    if (status != HT_OK) {
      me->position = -1;
      return HT_ERROR;
    }
    me->position += n;
  }
  me->position = -1;
  int status = SendControl(me);
  return status == HT_WOULD_BLOCK ? HT_OK : status;
}

// Whole frames go on to the wire: a buffered channel (the TLS writer's)
// would otherwise keep them until it closes.
int FramedSender_flush(HTStream* stream, int flags) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (me->position >= 0 || me->headerSize) return HT_OK;
  int status = SendControl(me);
  if (status != HT_OK) return status;
  return HTStream_flush(me->target, flags);
}

int FramedSender_close(HTStream* stream, int flags) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if ((flags & HT_CLOSE_NORMAL) && FramedSender_flush(stream, 0) == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  if (me->target && HTStream_close(me->target, flags) == HT_WOULD_BLOCK && (flags & HT_CLOSE_NORMAL))
    return HT_WOULD_BLOCK;
  free(me);
  return HT_OK;
}

const HTStreamClass FramedSenderClass = {"FramedSender", FramedSender_write, FramedSender_flush, FramedSender_close};

// ---- receiver ----

struct RECEIVER {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  HTStream* sender;
  unsigned char header[WS_HEADER_MAX];
  int headerLength;
  bool inPayload;
  int64_t remaining;
  int opcode;
  bool closed;  // the server's close came
  bool final;   // the frame under way ends its message
  unsigned char control[WS_MAX_SMALL];
  int controlLength;
  // The data message under way, handed on whole at its last frame.
  int messageOpcode;  // WS_TEXT or WS_BINARY; 0 between messages
  char* message;
  int64_t messageLength, messageCapacity;
};

// The header size once its first two bytes are known.
int HeaderSize(const unsigned char* header) {
  int length = header[1] & WS_LENGTH;
  return length == WS_LENGTH_16 ? 4 : length == WS_LENGTH_64 ? 10 : 2;
}

// Reads a complete header: HT_OK, or -1 for a frame the client refuses.
int StartFrame(RECEIVER* me) {
  const unsigned char* h = me->header;
  int opcode = h[0] & WS_OPCODE;
  if ((h[0] & WS_RESERVED) || !KnownOpcode(opcode)) return HT_ERROR;
  // Servers do not mask.
  if (h[1] & WS_MASK) return HT_ERROR;
  int64_t length = h[1] & WS_LENGTH;
  if (length == WS_LENGTH_16) {
    length = int64_t(h[2]) << 8 | h[3];
  } else if (length == WS_LENGTH_64) {
    // Lengths of 2^31 bytes or more are refused, never wrapped.
    if (h[2] | h[3] | h[4] | h[5] || (h[6] & 0x80)) return HT_ERROR;
    length = int64_t(h[6]) << 24 | int64_t(h[7]) << 16 | int64_t(h[8]) << 8 | h[9];
  }
  if (IsControl(opcode) && (!(h[0] & WS_FIN) || length > WS_MAX_SMALL)) return HT_ERROR;
  if (!IsControl(opcode)) {
    // A continuation needs a message under way, a new message none.
    if ((opcode == WS_CONTINUATION) != (me->messageOpcode != 0)) return HT_ERROR;
    if (opcode != WS_CONTINUATION) me->messageOpcode = opcode;
    if (me->messageLength + length > WS_MAX_MESSAGE) return HT_ERROR;
  }
  me->final = h[0] & WS_FIN;
  me->opcode = opcode;
  me->remaining = length;
  me->inPayload = true;
  me->headerLength = 0;
  me->controlLength = 0;
  return HT_OK;
}

// A frame's payload is all in: control frames are answered.
int EndFrame(RECEIVER* me) {
  me->inPayload = false;
  if (me->opcode == WS_PING) {
    if (me->sender) HTFramedSender_control(me->sender, WS_PONG, reinterpret_cast<char*>(me->control), me->controlLength);
  } else if (me->opcode == WS_CLOSE) {
    me->closed = true;
    // The reply carries the server's status code back, or none.
    if (me->sender) HTFramedSender_control(me->sender, WS_CLOSE, reinterpret_cast<char*>(me->control),
                                           me->controlLength >= 2 ? 2 : 0);
    return HT_LOADED;
  }
  if (IsControl(me->opcode) || !me->final) return HT_OK;
  // The message is whole: its kind is the response's format while it is handed on.
  HTResponse_setFormat(HTRequest_response(me->request),
                       HTAtom_for(me->messageOpcode == WS_TEXT ? "text/plain" : "binary"));
  int length = int(me->messageLength);
  me->messageOpcode = 0;
  me->messageLength = 0;
  if (!length || !me->target) return HT_OK;
  int status = HTStream_write(me->target, me->message, length);
  return status == HT_OK ? HT_OK : HT_ERROR;
}

// Keeps a piece of the message under way.
bool KeepPayload(RECEIVER* me, const char* bytes, int n) {
  if (me->messageLength + n > me->messageCapacity) {
    int64_t capacity = me->messageCapacity ? me->messageCapacity : 4096;
    while (capacity < me->messageLength + n) capacity *= 2;
    if (capacity > WS_MAX_MESSAGE) capacity = WS_MAX_MESSAGE;
    char* grown = static_cast<char*>(realloc(me->message, size_t(capacity)));
    if (!grown) return false;
    me->message = grown;
    me->messageCapacity = capacity;
  }
  memcpy(me->message + me->messageLength, bytes, size_t(n));
  me->messageLength += n;
  return true;
}

int FramedReceiver_write(HTStream* stream, const char* bytes, int length) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  while (length > 0) {
    if (me->closed) break;
    if (!me->inPayload) {
      int need = me->headerLength >= 2 ? HeaderSize(me->header) : 2;
      int take = need - me->headerLength;
      if (take > length) take = length;
      memcpy(me->header + me->headerLength, bytes, size_t(take));
      me->headerLength += take;
      bytes += take;
      length -= take;
      if (me->headerLength >= 2) {
        // A masked frame is refused as soon as its second byte is in.
        if (me->header[1] & WS_MASK) return HT_ERROR;
        need = HeaderSize(me->header);
      }
      if (me->headerLength < need) continue;
      if (StartFrame(me) != HT_OK) return HT_ERROR;
      if (me->remaining == 0) {
        int status = EndFrame(me);
        if (status == HT_ERROR) return status;
        if (status != HT_OK) break;
      }
      continue;
    }
    int n = me->remaining < length ? int(me->remaining) : length;
    if (IsControl(me->opcode)) {
      memcpy(me->control + me->controlLength, bytes, size_t(n));
      me->controlLength += n;
    } else if (!KeepPayload(me, bytes, n)) {
      return HT_ERROR;
    }
    me->remaining -= n;
    bytes += n;
    length -= n;
    if (me->remaining == 0) {
      int status = EndFrame(me);
      if (status == HT_ERROR) return status;
      if (status != HT_OK) break;
    }
  }
  if (!me->closed) return HT_OK;
  // Nothing after the close is read.
  if (HTNet* net = HTRequest_net(me->request)) HTHost_setRemainingRead(HTNet_host(net), 0);
  return HT_LOADED;
}

int FramedReceiver_flush(HTStream* stream, int flags) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  return me->target ? HTStream_flush(me->target, flags) : HT_OK;
}

int FramedReceiver_close(HTStream* stream, int flags) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  if (me->target) {
    if (flags & HT_CLOSE_NORMAL) HTStream_flush(me->target, flags);
    if (HTStream_close(me->target, flags) == HT_WOULD_BLOCK && (flags & HT_CLOSE_NORMAL)) return HT_WOULD_BLOCK;
  }
  free(me->message);
  free(me);
  return HT_OK;
}

const HTStreamClass FramedReceiverClass = {"FramedReceiver", FramedReceiver_write, FramedReceiver_flush,
                                           FramedReceiver_close};
}  // namespace

HTStream* HTFramedReceiver(HTRequest* request, HTStream* target) {
  if (!request) return nullptr;
  RECEIVER* me = static_cast<RECEIVER*>(calloc(1, sizeof(RECEIVER)));
  if (!me) return nullptr;
  me->base.isa = &FramedReceiverClass;
  me->target = target;
  me->request = request;
  HTTRACE(SHOW_STREAM_TRACE, "HTFramedReceiver...... Created stream %p\n", static_cast<void*>(me));
  return &me->base;
}

HTStream* HTFramedSender(HTRequest* request, HTStream* target) {
  if (!request) return nullptr;
  SENDER* me = static_cast<SENDER*>(calloc(1, sizeof(SENDER)));
  if (!me) return nullptr;
  me->base.isa = &FramedSenderClass;
  me->target = target;
  me->request = request;
  me->position = -1;
  HTTRACE(SHOW_STREAM_TRACE, "HTFramedSender...... Created stream %p\n", static_cast<void*>(me));
  return &me->base;
}

void HTFramedReceiver_setSender(HTStream* receiver, HTStream* sender) {
  if (receiver && receiver->isa == &FramedReceiverClass) reinterpret_cast<RECEIVER*>(receiver)->sender = sender;
}

bool HTFramedSender_is(HTStream* stream) { return stream && stream->isa == &FramedSenderClass; }

int HTFramedSender_control(HTStream* stream, int opcode, const char* payload, int length) {
  if (!HTFramedSender_is(stream) || !IsControl(opcode) || length < 0 || length > WS_MAX_SMALL) return HT_ERROR;
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (me->controlStarted) return HT_ERROR;
  unsigned char mask[4];
  int size = BuildHeader(me->control, opcode, length, mask);
  if (size < 0) return HT_ERROR;
  for (int i = 0; i < length; i++) me->control[size + i] = static_cast<unsigned char>(payload[i] ^ mask[i & 3]);
  me->controlSize = size + length;
  if (me->position >= 0 || me->headerSize) return HT_OK;  // after the message under way
  // A pong or a close goes out now, not when the channel next writes.
  int status = FramedSender_flush(stream, 0);
  return status == HT_WOULD_BLOCK ? HT_OK : status;
}

int HTFramedSender_sendClose(HTStream* sender, int code) {
  char payload[2] = {char(code >> 8), char(code)};
  return HTFramedSender_control(sender, WS_CLOSE, payload, 2);
}

bool HTWebSocket_random(unsigned char* buffer, int length) {
  int at = 0;
  while (at < length) {
    ssize_t n = getrandom(buffer + at, size_t(length - at), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += int(n);
  }
  return true;
}
