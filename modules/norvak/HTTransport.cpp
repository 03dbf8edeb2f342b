#include "HTTransport.h"

#include "HTProtocol.h"
#include "HTTCP.h"

namespace {
// The TLS row gets its streams from the TLS module when it is built.
HTTransport TransportTable[] = {
    {HT_TP_TCP, HTTCPReceiver, HTTCPSender},
    {HT_TP_BUFFERED_TCP, HTTCPReceiver, HTTCPBufferSender},
    {HT_TP_TLS, nullptr, nullptr},
    {HT_TP_LOCAL, HTTCPReceiver, HTTCPSender},
};
}  // namespace

HTTransport* HTTransport_find(int id) {
  for (HTTransport& t : TransportTable)
    if (t.id == id) return &t;
  return nullptr;
}
