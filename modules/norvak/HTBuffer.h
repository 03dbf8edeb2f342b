// A content buffer: holds a body in memory up to a limit, and then either
// pauses its writer or passes the bytes straight through; it can count the
// body's length, or hold everything until it is flushed.
#pragma once
#include "HTStream.h"

struct HTRequest;

enum HTBufferMode {
  HT_BM_PLAIN = 0,
  HT_BM_DELAY = 1,  // pause the writer when full
  HT_BM_COUNT = 2,  // set the response length at close
  HT_BM_PIPE = 4,   // hold everything until flushed
};

enum {
  HT_BUFFER_MAX_DEFAULT = 65536,
  HT_BUFFER_BLOCK_FIRST = 256,
  HT_BUFFER_BLOCK_MAX = 8192,
};

HTStream* HTBuffer_new(HTStream* target, HTRequest* request, int mode, int maxSize);
