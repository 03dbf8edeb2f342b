/*
 * Passes the library's requests to resolve names and watch sockets on to callbacks of the
 * embedding program, together with its context. Until a manager is installed, the Base functions
 * answer 0 and do nothing.
 */
#include "HTEvent.h"

#include "HTTrace.h"

namespace {
void* EventManager = nullptr;
HTResolveCallback* ResolveHost = BaseResolve;
HTRegisterCallback* RegisterSocket = BaseRegister;
HTUnregisterCallback* UnregisterSocket = BaseUnregister;
}  // namespace

int BaseResolve(void*, HTHost*, HTRequest*) { return 0; }
int BaseRegister(void*, HTHost*, int, HTOperation) { return 0; }
int BaseUnregister(void*, int, HTOperation) { return 0; }

// A null callback leaves the present one in place, so a manager may replace just some of them. A
// null context makes the whole call do nothing.
void HTSetEventManager(void* context, HTResolveCallback* resolve, HTRegisterCallback* reg,
                       HTUnregisterCallback* unreg) {
  if (!context) return;
  EventManager = context;
  if (resolve) ResolveHost = resolve;
  if (reg) RegisterSocket = reg;
  if (unreg) UnregisterSocket = unreg;
}

int HTResolveHost(HTHost* host, HTRequest* request) { return ResolveHost(EventManager, host, request); }

int HTRegisterSocket(HTHost* host, int socket, HTOperation operation) {
  HTTRACE(SHOW_CORE_TRACE, "Event....... register socket %d for %d\n", socket, int(operation));
  return RegisterSocket(EventManager, host, socket, operation);
}

int HTUnregisterSocket(int socket, HTOperation operation) {
  HTTRACE(SHOW_CORE_TRACE, "Event....... unregister socket %d for %d\n", socket, int(operation));
  return UnregisterSocket(EventManager, socket, operation);
}
