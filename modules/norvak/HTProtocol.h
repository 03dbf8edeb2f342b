// The access schemes the library serves: transport, default port and the
// load function of the module that serves each. A scheme whose module has
// not registered its load function is not served.
#pragma once
#include "HTNet.h"

struct HTRequest;

// Transport ids of the transport table.
enum HTTransportId {
  HT_TP_TCP = 1,
  HT_TP_BUFFERED_TCP = 2,
  HT_TP_TLS = 3,
  HT_TP_LOCAL = 5,  // local files and the cache: the online mode does not apply
};

struct HTProtocol {
  const char* name;
  int id;
  int transport;
  int port;
  int preemptive;
  HTLoadCallback* load;
};

HTProtocol* HTProtocol_find(HTRequest* request, const char* name);
// A protocol module serves its scheme from now on; 0 for an unknown scheme.
int HTProtocol_setLoad(const char* name, HTLoadCallback* load);
void HTProtocol_deleteAllLoads();

inline const char* HTProtocol_name(const HTProtocol* p) { return p ? p->name : nullptr; }
inline int HTProtocol_id(const HTProtocol* p) { return p ? p->id : 0; }
inline int HTProtocol_transport(const HTProtocol* p) { return p ? p->transport : 0; }
inline int HTProtocol_port(const HTProtocol* p) { return p ? p->port : 0; }
inline int HTProtocol_preemptive(const HTProtocol* p) { return p ? p->preemptive : 0; }
inline HTLoadCallback* HTProtocol_load(const HTProtocol* p) { return p ? p->load : nullptr; }
