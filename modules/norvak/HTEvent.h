// The event manager the embedding program installs: it resolves host names
// and watches sockets for the library, and reports back through
// HTHostDispatch and HTHost_setDNS on the thread that makes all library calls.
#pragma once

struct HTHost;
struct HTRequest;

enum HTOperation {
  HTEvent_CLOSE = 0,    // unregister only: the socket is being closed
  HTEvent_READ = 1,
  HTEvent_WRITE = 2,
  HTEvent_SEND = 3,     // more request body bytes may be sent
  HTEvent_FLUSH = 4,    // push buffered output out after a short delay
  HTEvent_IDLE = 5,     // a persistent channel without transactions
  HTEvent_TIMEOUT = 8,  // report only
};

typedef int HTResolveCallback(void* context, HTHost* host, HTRequest* request);
typedef int HTRegisterCallback(void* context, HTHost* host, int socket, HTOperation operation);
typedef int HTUnregisterCallback(void* context, int socket, HTOperation operation);

void HTSetEventManager(void* context, HTResolveCallback* resolve, HTRegisterCallback* reg,
                       HTUnregisterCallback* unreg);
int HTResolveHost(HTHost* host, HTRequest* request);
int HTRegisterSocket(HTHost* host, int socket, HTOperation operation);
int HTUnregisterSocket(int socket, HTOperation operation);

int BaseResolve(void* context, HTHost* host, HTRequest* request);
int BaseRegister(void* context, HTHost* host, int socket, HTOperation operation);
int BaseUnregister(void* context, int socket, HTOperation operation);
