/*
 * Keeps a fixed table of schemes in which this code changes only the load functions, set by name
 * and cleared together.
 */
#include "HTProtocol.h"

#include <cstring>

namespace {
HTProtocol ProtocolTable[] = {
    {"http", 1, HT_TP_BUFFERED_TCP, 80, 0, nullptr},
    {"https", 2, HT_TP_TLS, 443, 0, nullptr},
    // WebSocket channels stay open for messages: never blocking reads.
    {"ws", 3, HT_TP_TCP, 80, 0, nullptr},
    {"wss", 4, HT_TP_TLS, 443, 0, nullptr},
    {"cache", 5, HT_TP_LOCAL, 1, 0, nullptr},
    {"file", 6, HT_TP_LOCAL, 2, 0, nullptr},
    {"ftp", 7, HT_TP_TCP, 21, 0, nullptr},
    {"gopher", 8, HT_TP_TCP, 70, 0, nullptr},
    {"nntp", 9, HT_TP_TCP, 119, 0, nullptr},
    {"news", 10, HT_TP_TCP, 119, 0, nullptr},
};
}  // namespace

// The comparison is case-sensitive, so "HTTP" finds nothing. The result points into the table and
// is not to be freed.
HTProtocol* HTProtocol_find(HTRequest*, const char* name) {
  if (!name) return nullptr;
  for (HTProtocol& p : ProtocolTable)
    if (!strcmp(p.name, name)) return &p;
  return nullptr;
}

int HTProtocol_setLoad(const char* name, HTLoadCallback* load) {
  HTProtocol* p = HTProtocol_find(nullptr, name);
  if (!p) return 0;
  p->load = load;
  return 1;
}

void HTProtocol_deleteAllLoads() {
  // The entries stay, so a scheme is still found but has no load function.
  for (HTProtocol& p : ProtocolTable) p.load = nullptr;
}
