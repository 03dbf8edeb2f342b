#include "HTHost.h"

#include <cstdlib>
#include <cstring>

struct HTHost {
  char* name;
  uint16_t port;
  int remainingRead;
};

HTHost* HTHost_newChannel(const char* name, uint16_t port) {
  if (!name || !*name) return nullptr;
  HTHost* host = static_cast<HTHost*>(calloc(1, sizeof(HTHost)));
  if (!host) return nullptr;
  if (!(host->name = strdup(name))) {
    free(host);
    return nullptr;
  }
  host->port = port;
  return host;
}

void HTHost_delete(HTHost* host) {
  if (!host) return;
  free(host->name);
  free(host);
}

const char* HTHost_name(HTHost* host) { return host ? host->name : nullptr; }
int HTHost_port(HTHost* host) { return host ? host->port : -1; }
int HTHost_remainingRead(HTHost* host) { return host ? host->remainingRead : -1; }
void HTHost_setRemainingRead(HTHost* host, int remaining) {
  if (host) host->remainingRead = remaining;
}
