// The opening handshake of a script's WebSocket: the key, the request's
// headers and the check of the server's answer. The digest comes from the
// cipher module the network engine binds: without it no socket opens.
#pragma once
#include "core/Nodes.h"
#include "core/Uri.h"

enum : int {
  VOZU_SESSION_KEY_BYTES = 16,
  VOZU_SESSION_STATUS = 101,   // Switching Protocols
  VOZU_SESSION_HEADERS = 6,
};

// The Base64 text of 16 random bytes; false when no randomness is at hand.
bool VozuSessionKey(TEXT<char>& key);
// The Sec-WebSocket-Accept value for a key; false without the digest.
bool VozuSessionAccept(const TEXT<char>& key, TEXT<char>& accept);
// Appends the handshake headers (Origin only with an origin, the protocol
// list only when it is not empty).
void VozuSessionHeaders(LIST<BTKV>& headers, const char* origin, const TEXT<char>& key, const TEXT<char>& protocols);
// Whether the server's answer opens the socket; the server's protocol, when
// it names one, is written to protocol.
bool VozuValidateSession(int status, LIST<BTKV>& headers, const TEXT<char>& key, TEXT<char16_t>& protocol);
