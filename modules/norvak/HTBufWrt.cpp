/*
 * Collects writes in a buffer in front of a socket writer and passes them on when the buffer runs
 * over, on a flush or after a delay. While the target answers that it would block, the buffer
 * grows up to a limit, and only then is the caller held back. Lazy flushes set a deadline and
 * register a flush event with the host; the timed flush that follows does the writing.
 */
#include "HTBufWrt.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "HTHost.h"
#include "HTLib.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
struct SENDER {
  HTStream base;
  HTStream* target;
  HTHost* host;
  int allocated;
  // The size at creation; it stays fixed while `allocated` grows, and a fill above it is written
  // out.
  int threshold;
  // Thresholds added on top of the need; it doubles with each enlargement.
  int growth;
  char* buffer;
  int fill;
  int resume;  // bytes of a stopped write already taken: its repeat goes on from there
  // Zero while no delayed flush is waiting.
  int64_t deadline;
};

enum GROWN { GROWN_NOT = 0, GROWN_MORE = 1, GROWN_NO_MEMORY = -1 };

// Room for up to `rest` more bytes: whole thresholds plus a growing extra,
// within the growth a full socket is allowed.
GROWN IncreaseBuffer(SENDER* me, int rest) {
  // With a threshold of 1024, growth 1 and 1500 bytes left, this is 1500 - 476 + 1024 = 2048. The
  // extra makes the sum larger than `rest` unless the limit cuts it.
  int64_t add = int64_t(rest) - rest % me->threshold + int64_t(me->growth) * me->threshold;
  int64_t limit = int64_t(me->threshold) + HT_BUFFER_GROWTH_MAX;
  if (int64_t(me->allocated) + add > limit) add = limit - me->allocated;
  if (add <= 0) return GROWN_NOT;
  char* buffer = static_cast<char*>(realloc(me->buffer, size_t(me->allocated + add)));
  if (!buffer) return GROWN_NO_MEMORY;
  me->buffer = buffer;
  me->allocated += int(add);
  me->growth *= 2;
  HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Increasing buffer to %d bytes\n", me->allocated);
  return GROWN_MORE;
}

int WriteOut(SENDER* me) {
  int status = HTStream_write(me->target, me->buffer, me->fill);
  // On any other status the fill stays, so the next attempt offers the same bytes again.
  if (status == HT_OK) me->fill = 0;
  return status;
}

void Delay(SENDER* me) {
  me->deadline = HTLib_getClock() + HT_BUFFER_FLUSH_DELAY;
  HTHost_register(me->host, HTEvent_FLUSH);
}

int BufferSender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  // If a write of 5000 bytes stopped at 3000, its repeat goes on at 3000. A shorter write cannot
  // be that repeat and is taken from its start.
  int at = me->resume <= length ? me->resume : 0;
  me->resume = 0;
  bool full = false;  // the socket took nothing more in this call
  while (at < length) {
    int room = me->allocated - me->fill;
    int n = length - at <= room ? length - at : room;
    memcpy(me->buffer + me->fill, bytes + at, size_t(n));
    me->fill += n;
    at += n;
    if (at == length) {
      // The bytes are already in the buffer here, so a blocked socket is no failure: the write
      // counts as done and a later write or flush sends them.
      if (!full && me->fill > me->threshold) {
        int status = WriteOut(me);
        if (status != HT_OK && status != HT_WOULD_BLOCK) return HT_ERROR;
      }
      return HT_OK;
    }
    int status = WriteOut(me);
    if (status == HT_WOULD_BLOCK) {
      full = true;
      GROWN grown = IncreaseBuffer(me, length - at);
      if (grown == GROWN_NO_MEMORY) return HT_ERROR;
      if (grown == GROWN_NOT) {
        // The buffer holds all it may: the rest waits for the socket, which
        // the writer below has asked to be told of.
        me->resume = at;
        return HT_WOULD_BLOCK;
      }
      continue;
    }
    if (status != HT_OK) return HT_ERROR;
  }
  return HT_OK;
}

int BufferSender_flush(HTStream* stream, int flags) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  int64_t now = HTLib_getClock();
  // The first lazy flush only sets the deadline; further ones before it do nothing, and one after
  // it falls through and writes.
  if (flags & HT_FLUSH_LAZY) {
    if (me->deadline && now < me->deadline) {
      HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Waiting for timeout on %p\n", static_cast<void*>(me));
      return HT_OK;
    }
    if (!me->deadline && me->fill) {
      HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Setting delay on %p\n", static_cast<void*>(me));
      Delay(me);
      return HT_OK;
    }
  } else if (flags & HT_FLUSH_TIMED) {
    if (!me->deadline || now < me->deadline) return HT_OK;
  }
  me->deadline = 0;
  if (!me->fill) return HT_OK;
  HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Flushing %p\n", static_cast<void*>(me));
  int status = WriteOut(me);
  // The deadline was cleared above, so without a new delay no timed flush would try these bytes
  // again.
  if (status == HT_WOULD_BLOCK && (flags & HT_FLUSH_TIMED)) {
    HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Setting new delay on %p\n", static_cast<void*>(me));
    Delay(me);
    return HT_OK;
  }
  return status;
}

int BufferSender_close(HTStream* stream, int flags) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (flags & HT_CLOSE_NORMAL) BufferSender_flush(stream, 0);
  if (me->target) HTStream_close(me->target, flags);
  // Without the release flag the sender itself stays allocated and says so with HT_IGNORE.
  if (!(flags & HT_CLOSE_RELEASE)) return HT_IGNORE;
  free(me->buffer);
  free(me);
  return HT_OK;
}

const HTStreamClass HTBufferClass = {"BufferSender", BufferSender_write, BufferSender_flush, BufferSender_close};
}  // namespace

HTStream* HTBufferSender(HTHost* host, int socket, void*) {
  if (!host) return nullptr;
  SENDER* me = static_cast<SENDER*>(calloc(1, sizeof(SENDER)));
  if (!me) return nullptr;
  int size = HT_BUFFER_DEFAULT;
  // Taking the socket's own send buffer size as the threshold lets one write fill it; -1 means
  // there is no socket to ask.
  if (socket != -1) {
    int sndbuf = 0;
    socklen_t n = sizeof sndbuf;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sndbuf, &n) == 0 && sndbuf > 0) size = sndbuf;
  }
  if (!(me->buffer = static_cast<char*>(malloc(size_t(size))))) {
    free(me);
    return nullptr;
  }
  me->base.isa = &HTBufferClass;
  me->host = host;
  me->allocated = me->threshold = size;
  me->growth = 1;
  me->target = &HTErrorStream;
  HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Created stream %p\n", static_cast<void*>(me));
  return &me->base;
}

void HTBufferSender_setTarget(HTStream* sender, HTStream* target) {
  if (sender && sender->isa == &HTBufferClass) reinterpret_cast<SENDER*>(sender)->target = target;
}

int HTBufferSender_pending(HTStream* sender) {
  return sender && sender->isa == &HTBufferClass ? reinterpret_cast<SENDER*>(sender)->fill : 0;
}

int HTBufferSender_size(HTStream* sender) {
  return sender && sender->isa == &HTBufferClass ? reinterpret_cast<SENDER*>(sender)->allocated : -1;
}
