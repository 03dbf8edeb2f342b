// The output end of a TCP or TLS channel: gathers small writes into one send
// buffer and flushes it when full, on request, or after a short delay.
#pragma once
#include "HTStream.h"

struct HTHost;

enum {
  HT_BUFFER_DEFAULT = 1024,
  HT_BUFFER_FLUSH_DELAY = 30,  // milliseconds a lazy flush waits for more writes
};

// Flags of the buffered sender's flush.
enum {
  HT_FLUSH_LAZY = 1,   // flush after a short delay
  HT_FLUSH_TIMED = 2,  // the host's flush event: the delay may have passed
};

HTStream* HTBufferSender(HTHost* host, int socket, void* param);
// The socket writer below a buffered sender.
void HTBufferSender_setTarget(HTStream* sender, HTStream* target);
// The size of its buffer, which grows when the socket is full.
int HTBufferSender_size(HTStream* sender);
