// One channel to a server (host name and port) and the transactions that use
// it. So far the record and its accessors; channel opening, pipelining and
// event dispatch join later.
#pragma once
#include <cstdint>

struct HTHost;

HTHost* HTHost_newChannel(const char* name, uint16_t port);
void HTHost_delete(HTHost* host);
const char* HTHost_name(HTHost* host);
int HTHost_port(HTHost* host);
// Bytes of the last read that belong to the next response on the channel.
int HTHost_remainingRead(HTHost* host);
void HTHost_setRemainingRead(HTHost* host, int remaining);
