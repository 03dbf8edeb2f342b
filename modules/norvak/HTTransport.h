// The transports a channel can be opened on: for each id, the makers of the
// channel's reader and writer streams.
#pragma once
#include "HTStream.h"

struct HTHost;
struct HTTransport;

typedef HTStream* HTInput_new(HTHost* host, int socket, void* file, HTTransport* transport);
typedef HTStream* HTOutput_new(HTHost* host, int socket, void* file);

struct HTTransport {
  int id;
  HTInput_new* input;
  HTOutput_new* output;
};

HTTransport* HTTransport_find(int id);
