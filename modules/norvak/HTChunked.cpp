#include "HTChunked.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HTFormat.h"
#include "HTHost.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
// Where the decoder stands relative to the line ends.
enum LINE_STATE {
  EOL_BEGIN = 0,       // start of a line
  EOL_FCR = 1,         // after the CR of a size line
  EOL_FLF = 2,         // after the LF of a size line
  EOL_DOT = 3,         // inside chunk data
  EOL_SCR = 4,         // after a CR following chunk data
  EOL_SLF = 5,         // after the LF following chunk data
};

struct DECODER {
  HTStream base;
  HTStream* target;
  HTAtom* coding;
  HTRequest* request;
  int lineLength;
  char line[HT_CHUNK_LINE_MAX];
  int64_t left;
  int64_t total;
  LINE_STATE state;
  int lastChunk;
  int trailer;
  int trailerStack;
};

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The chunk size at the start of the line; extensions after it are ignored.
// More significant digits than a signed 64-bit length can hold fail.
bool ParseSize(DECODER* me) {
  int64_t value = 0;
  int digits = 0, significant = 0;
  for (; digits < me->lineLength; digits++) {
    int d = HexDigit(static_cast<unsigned char>(me->line[digits]));
    if (d < 0) break;
    if (value || d) significant++;
    if (significant > HT_CHUNK_SIZE_DIGITS_MAX) return false;
    value = value * 16 + d;
  }
  if (!digits) return false;
  me->left = value;
  me->total += value;
  if (!value) me->lastChunk = 1;
  me->lineLength = 0;
  return true;
}

int HTChunkDecoder_write(HTStream* stream, const char* bytes, int length) {
  DECODER* me = reinterpret_cast<DECODER*>(stream);
  HTNet* net = HTRequest_net(me->request);
  while (length > 0) {
    if (me->left <= 0 && !me->trailer) {
      int taken = 0;
      while (length > 0) {
        char c = *bytes;
        if (me->state == EOL_FLF) {
          if (!ParseSize(me)) {
            HTTRACE(SHOW_STREAM_TRACE, "Chunked..... bad size line\n");
            return HT_ERROR;
          }
          if (me->lastChunk && c != '\r' && c != '\n') me->trailer = 1;
          me->state = EOL_DOT;
          break;
        }
        if (me->state == EOL_SLF) {
          if (me->lastChunk) break;
          // The next size line begins; its first byte is read as any other,
          // so a body decodes the same wherever it is cut.
          me->lineLength = 0;
          me->state = EOL_BEGIN;
          continue;
        }
        if (c == '\r') {
          me->state = me->state == EOL_DOT ? EOL_SCR : EOL_FCR;
        } else if (c == '\n') {
          // A bare LF ends the line after chunk data as it ends a size line.
          me->state = me->state == EOL_SCR || me->state == EOL_DOT ? EOL_SLF : EOL_FLF;
        } else if (me->lineLength < HT_CHUNK_LINE_MAX) {
          me->line[me->lineLength++] = c;
        }
        bytes++;
        length--;
        taken++;
      }
      HTNet_addBodyBytesRead(net, taken);
    }
    if (me->trailer) {
      HTTRACE(SHOW_STREAM_TRACE, "Chunked..... Going to read trailers\n");
      if (!me->trailerStack) {
        me->target = HTStreamStack(HTAtom_for("message/x-rfc822-foot"), HTAtom_for("*/*"), me->target,
                                   me->request, 0);
        me->trailerStack = 1;
      }
      me->left = length;
    } else if (me->state == EOL_SLF) {
      if (me->lastChunk) {
        HTHost_setRemainingRead(HTNet_host(net), length);
        return HT_LOADED;
      }
      me->lineLength = 0;
      me->state = EOL_BEGIN;
    }
    if (length > 0 && me->left > 0) {
      int n = me->left < length ? int(me->left) : length;
      int status = HTStream_write(me->target, bytes, n);
      // The bytes were handed over whatever the target answered.
      if (!me->trailer) HTNet_addBodyBytesRead(net, n);
      me->left -= n;
      bytes += n;
      length -= n;
      if (status != HT_OK) return status;
    }
  }
  return HT_OK;
}

int HTChunkDecoder_flush(HTStream* stream, int flags) {
  DECODER* me = reinterpret_cast<DECODER*>(stream);
  return HTStream_flush(me->target, flags);
}

int HTChunkDecoder_close(HTStream* stream, int flags) {
  DECODER* me = reinterpret_cast<DECODER*>(stream);
  if (flags & HT_CLOSE_NORMAL) HTResponse_setLength(HTRequest_response(me->request), me->total);
  int answer = HTStream_close(me->target, flags);
  if ((flags & HT_CLOSE_NORMAL) && answer == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  HTTRACE(SHOW_STREAM_TRACE, "Chunked..... FREEING....\n");
  free(me);
  return HT_OK;
}

const HTStreamClass ChunkDecoderHooks = {"ChunkDecoder", HTChunkDecoder_write, HTChunkDecoder_flush,
                                         HTChunkDecoder_close};

struct ENCODER {
  HTStream base;
  HTStream* target;
  HTAtom* coding;
  HTRequest* request;
  char* param;
  int64_t total;
  int lastChunk;
  int sized;  // the size line of a chunk whose data was stopped went out
};

// The size line of a chunk: the CR LF ending the previous chunk's data goes
// in front of it, so nothing follows a chunk's data until the next write.
// The last chunk's line carries the empty line that ends the body.
int WriteSizeLine(ENCODER* me, int length) {
  char line[HT_CHUNK_LINE_MAX + 48];
  const char* before = me->total ? "\r\n" : "";
  const char* after = length ? "\r\n" : "\r\n\r\n";
  int n = me->param ? snprintf(line, sizeof line, "%s%x;%s%s", before, unsigned(length), me->param, after)
                    : snprintf(line, sizeof line, "%s%x%s", before, unsigned(length), after);
  HTTRACE(SHOW_STREAM_TRACE, "Chunked..... chunk size 0x%X\n", unsigned(length));
  return HTStream_write(me->target, line, n);
}

// A write stopped by "would block" is repeated with the same bytes: a size
// line goes out once, and the data's repeat goes on where it stopped below.
int HTChunkEncoder_write(HTStream* stream, const char* bytes, int length) {
  ENCODER* me = reinterpret_cast<ENCODER*>(stream);
  if (me->lastChunk) return HT_LOADED;
  if (length < 0) length = 0;
  if (!me->sized) {
    int status = WriteSizeLine(me, length);
    if (status != HT_OK) return status;
    me->total += length;
    if (length == 0) {
      me->lastChunk = 1;
      HTStream_flush(me->target, 1);
      return HT_LOADED;
    }
    me->sized = 1;
  }
  int status = HTStream_write(me->target, bytes, length);
  if (status != HT_WOULD_BLOCK) me->sized = 0;
  return status;
}

int HTChunkEncoder_flush(HTStream* stream, int flags) {
  ENCODER* me = reinterpret_cast<ENCODER*>(stream);
  return HTStream_flush(me->target, flags);
}

int HTChunkEncoder_close(HTStream* stream, int flags) {
  ENCODER* me = reinterpret_cast<ENCODER*>(stream);
  if (flags & HT_CLOSE_NORMAL) {
    if (HTChunkEncoder_write(stream, "", 0) == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
    if (HTStream_close(me->target, flags) == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  } else {
    HTStream_close(me->target, flags);
  }
  free(me->param);
  free(me);
  return HT_OK;
}

const HTStreamClass ChunkEncoderHooks = {"ChunkEncoder", HTChunkEncoder_write, HTChunkEncoder_flush,
                                         HTChunkEncoder_close};

// A chunk extension short enough for the size line; longer ones are left out.
constexpr size_t kParamMax = 44;
}  // namespace

HTStream* HTChunkDecoder(HTRequest* request, void*, HTAtom* coding, HTStream* target) {
  DECODER* me = static_cast<DECODER*>(calloc(1, sizeof(DECODER)));
  if (!me) return &HTErrorStream;
  me->base.isa = &ChunkDecoderHooks;
  me->target = target ? target : &HTErrorStream;
  me->coding = coding;
  me->request = request;
  me->state = EOL_BEGIN;
  HTResponse_setLength(HTRequest_response(request), HT_LENGTH_CHUNKED);
  HTTRACE(SHOW_STREAM_TRACE, "Chunked..... Decoder stream created\n");
  return &me->base;
}

HTStream* HTChunkEncoder(HTRequest* request, void* param, HTAtom* coding, HTStream* target) {
  ENCODER* me = static_cast<ENCODER*>(calloc(1, sizeof(ENCODER)));
  if (!me) return &HTErrorStream;
  me->base.isa = &ChunkEncoderHooks;
  me->target = target ? target : &HTErrorStream;
  me->coding = coding;
  me->request = request;
  const char* text = static_cast<const char*>(param);
  if (text && strlen(text) < kParamMax && !(me->param = strdup(text))) {
    free(me);
    return &HTErrorStream;
  }
  HTTRACE(SHOW_STREAM_TRACE, "Chunked..... Encoder stream created\n");
  return &me->base;
}
