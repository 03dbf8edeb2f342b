// The output end of a TCP or TLS channel: gathers small writes into one send
// buffer and flushes it when full, on request, or after a short delay.
#pragma once
#include "HTStream.h"

struct HTHost;

enum {
  HT_BUFFER_DEFAULT = 1024,
  HT_BUFFER_FLUSH_DELAY = 30,  // milliseconds a lazy flush waits for more writes
  HT_BUFFER_GROWTH_MAX = 1 << 20,  // bytes a full socket may add to the buffer
};

// Flags of the buffered sender's flush.
enum {
  HT_FLUSH_LAZY = 1,   // flush after a short delay
  HT_FLUSH_TIMED = 2,  // the host's flush event: the delay may have passed
};

// A write the full socket stops once the buffer has grown by
// HT_BUFFER_GROWTH_MAX answers HT_WOULD_BLOCK; the caller repeats it with
// the same bytes, and it goes on after those it already took.
HTStream* HTBufferSender(HTHost* host, int socket, void* param);
// The socket writer below a buffered sender.
void HTBufferSender_setTarget(HTStream* sender, HTStream* target);
// The size of its buffer, which grows when the socket is full.
int HTBufferSender_size(HTStream* sender);
// Bytes it holds that the socket has not taken yet (0 for any other stream).
int HTBufferSender_pending(HTStream* sender);
