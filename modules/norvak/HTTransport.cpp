/*
 * Finds the stream makers for a transport id in a fixed table; the answer points into that table
 * and must not be freed.
 */
#include "HTTransport.h"

#include "HTProtocol.h"
#include "HTSSL.h"
#include "HTTCP.h"

namespace {
HTTransport TransportTable[] = {
    {HT_TP_TCP, HTTCPReceiver, HTTCPSender},
    {HT_TP_BUFFERED_TCP, HTTCPReceiver, HTTCPBufferSender},
    {HT_TP_TLS, HTSSLReceiver, HTSSLSender},
    {HT_TP_LOCAL, HTTCPReceiver, HTTCPSender},
};
}  // namespace

HTTransport* HTTransport_find(int id) {
  for (HTTransport& t : TransportTable)
    if (t.id == id) return &t;
  return nullptr;
}
