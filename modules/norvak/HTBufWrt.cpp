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
  int threshold;
  int growth;
  char* buffer;
  int fill;
  int64_t deadline;
};

// Room for `rest` more bytes: whole thresholds plus a growing extra.
bool IncreaseBuffer(SENDER* me, int rest) {
  int64_t add = int64_t(rest) - rest % me->threshold + int64_t(me->growth) * me->threshold;
  if (int64_t(me->allocated) + add > INT32_MAX / 2) return false;
  char* buffer = static_cast<char*>(realloc(me->buffer, size_t(me->allocated + add)));
  if (!buffer) return false;
  me->buffer = buffer;
  me->allocated += int(add);
  me->growth *= 2;
  HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Increasing buffer to %d bytes\n", me->allocated);
  return true;
}

int WriteOut(SENDER* me) {
  int status = HTStream_write(me->target, me->buffer, me->fill);
  if (status == HT_OK) me->fill = 0;
  return status;
}

void Delay(SENDER* me) {
  me->deadline = HTLib_getClock() + HT_BUFFER_FLUSH_DELAY;
  HTHost_register(me->host, HTEvent_FLUSH);
}

int BufferSender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  while (length > 0) {
    int room = me->allocated - me->fill;
    if (length <= room) {
      memcpy(me->buffer + me->fill, bytes, size_t(length));
      me->fill += length;
      if (me->fill > me->threshold) {
        int status = WriteOut(me);
        if (status != HT_OK && status != HT_WOULD_BLOCK) return HT_ERROR;
      }
      return HT_OK;
    }
    memcpy(me->buffer + me->fill, bytes, size_t(room));
    me->fill += room;
    bytes += room;
    length -= room;
    int status = WriteOut(me);
    if (status == HT_WOULD_BLOCK) {
      if (!IncreaseBuffer(me, length)) return HT_ERROR;
      memcpy(me->buffer + me->fill, bytes, size_t(length));
      me->fill += length;
      return HT_OK;
    }
    if (status != HT_OK) return HT_ERROR;
  }
  return HT_OK;
}

int BufferSender_flush(HTStream* stream, int flags) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  int64_t now = HTLib_getClock();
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

int HTBufferSender_size(HTStream* sender) {
  return sender && sender->isa == &HTBufferClass ? reinterpret_cast<SENDER*>(sender)->allocated : -1;
}
