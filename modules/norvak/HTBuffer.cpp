/*
 * Holds a body in a chain of memory blocks in front of a target stream. Writes fill the current
 * block, full blocks join the chain, and a flush sends the chain in order. When the limit is
 * reached the stream either pauses its writer or sends what it holds and then becomes transparent,
 * handing later bytes straight to the target.
 */
#include "HTBuffer.h"

#include <cstdlib>
#include <cstring>

#include "HTRequest.h"
#include "HTResponse.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
enum BUFFER_STATE { BUFFERING = 0, PAUSED = 1, TRANSPARENT = 2 };

struct BLOCK {
  BLOCK* next;
  int size;
  // The first byte of the data; the block is allocated with its capacity added behind it.
  char data[1];
};

struct BUFFER {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  BLOCK* block;  // being filled; its size is its fill
  // The capacity of `block`, whose own size field tells only how much is filled.
  int blockSize;
  BLOCK* head;
  BLOCK* tail;
  int maxSize;
  int nextBlockSize;
  int64_t length;
  int mode;
  BUFFER_STATE state;
};

void append_buf(BUFFER* me) {
  if (!me->block) return;
  me->block->next = nullptr;
  if (me->tail)
    me->tail->next = me->block;
  else
    me->head = me->block;
  me->tail = me->block;
  me->block = nullptr;
}

void free_buf_all(BUFFER* me) {
  while (BLOCK* b = me->head) {
    me->head = b->next;
    free(b);
  }
  me->tail = nullptr;
  free(me->block);
  me->block = nullptr;
}

int buf_flush(HTStream* stream, int flags) {
  BUFFER* me = reinterpret_cast<BUFFER*>(stream);
  if (me->state != TRANSPARENT) {
    // The partly filled block must join the chain first, as it holds the newest bytes.
    append_buf(me);
    while (BLOCK* b = me->head) {
      int status = HTStream_write(me->target, b->data, b->size);
      // The refused block stays at the head, so a repeated flush starts with it and loses nothing.
      if (status != HT_OK) return status;
      me->head = b->next;
      if (!me->head) me->tail = nullptr;
      free(b);
    }
    if (me->mode & HT_BM_PIPE) me->state = TRANSPARENT;
  }
  return HTStream_flush(me->target, flags);
}

int buf_write(HTStream* stream, const char* bytes, int length) {
  BUFFER* me = reinterpret_cast<BUFFER*>(stream);
  if (me->state == PAUSED) return HT_PAUSE;
  me->length += length;
  if (me->state == TRANSPARENT) return HTStream_write(me->target, bytes, length);
  // With a capacity of 256 and 200 bytes filled, 56 more fit, while 57 start a new block.
  if (me->block && me->blockSize - me->block->size >= length) {
    memcpy(me->block->data + me->block->size, bytes, size_t(length));
    me->block->size += length;
    return HT_OK;
  }
  append_buf(me);
  if (me->nextBlockSize < HT_BUFFER_BLOCK_MAX) {
    // A first write of 600 bytes takes the size from 256 over 512 to 1024. Doubling stops at
    // HT_BUFFER_BLOCK_MAX, and a longer write gets a block of exactly its own length.
    int size = me->nextBlockSize ? me->nextBlockSize : HT_BUFFER_BLOCK_FIRST;
    while (size < length && size < HT_BUFFER_BLOCK_MAX) size *= 2;
    me->nextBlockSize = size;
  }
  int size = me->nextBlockSize > length ? me->nextBlockSize : length;
  // The length already includes this write, so with a limit of 65536 a write that brings the total
  // to just 65536 is no longer given a block.
  if (me->length < me->maxSize) {
    if (BLOCK* b = static_cast<BLOCK*>(malloc(sizeof(BLOCK) + size_t(size)))) {
      b->next = nullptr;
      b->size = length;
      memcpy(b->data, bytes, size_t(length));
      me->block = b;
      me->blockSize = size;
      HTTRACE(SHOW_STREAM_TRACE, "Buffer...... created with len %d\n", size);
      return HT_OK;
    }
  } else {
    HTTRACE(SHOW_STREAM_TRACE, "Buffer...... size %d reached, going transparent\n", me->maxSize);
  }
  if (me->mode & HT_BM_DELAY) {
    me->length -= length;  // not taken: the writer repeats it
    me->state = PAUSED;
    HTTRACE(SHOW_STREAM_TRACE, "Buffer....... Paused\n");
    return HT_PAUSE;
  }
  // What is held must go out before the new bytes, or the body would be out of order.
  int status = buf_flush(stream, 0);
  if (status != HT_OK) return status;
  me->state = TRANSPARENT;
  return HTStream_write(me->target, bytes, length);
}

int buf_close(HTStream* stream, int flags) {
  BUFFER* me = reinterpret_cast<BUFFER*>(stream);
  if (flags & HT_CLOSE_NORMAL) {
    // Nothing is freed here: the stream and its bytes remain until a flush has made it transparent
    // and it is closed again.
    if ((me->mode & HT_BM_PIPE) && me->state != TRANSPARENT) {
      HTTRACE(SHOW_STREAM_TRACE, "PipeBuffer Waiting to be flushed\n");
      return HT_OK;
    }
    if ((me->mode & HT_BM_COUNT) && me->request)
      HTResponse_setLength(HTRequest_response(me->request), me->length);
    int status = buf_flush(stream, 0);
    // The stream stays whole on failure, so the close can be repeated with the blocks still held.
    if (status != HT_OK) return status;
  }
  int status = HTStream_close(me->target, flags);
  // A target owned elsewhere (a channel's writer) answers that it stays.
  if ((flags & HT_CLOSE_NORMAL) && status != HT_OK && status != HT_IGNORE) return status;
  free_buf_all(me);
  free(me);
  return HT_OK;
}

const HTStreamClass HTBufferClass = {"Buffer", buf_write, buf_flush, buf_close};
}  // namespace

HTStream* HTBuffer_new(HTStream* target, HTRequest* request, int mode, int maxSize) {
  BUFFER* me = static_cast<BUFFER*>(calloc(1, sizeof(BUFFER)));
  if (!me) return &HTErrorStream;
  me->base.isa = &HTBufferClass;
  me->target = target ? target : &HTErrorStream;
  me->request = request;
  me->mode = mode;
  me->maxSize = maxSize > 0 ? maxSize : HT_BUFFER_MAX_DEFAULT;
  HTTRACE(SHOW_STREAM_TRACE, "Buffer...... Created with size %d\n", me->maxSize);
  return &me->base;
}
