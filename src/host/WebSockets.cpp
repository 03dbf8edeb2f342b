// The WebSocket opening handshake (RFC 6455 section 4): the key is drawn
// from the kernel's randomness, and the answer must carry exactly
// "Connection: Upgrade", "Upgrade: websocket" and the key's accept value.
#include "host/WebSockets.h"

#include <sys/random.h>

#include <cstring>

#include "HTCipher.h"
#include "core/Signature.h"
#include "core/Unicode.h"

namespace {

// RFC 6455 fixes this text: both ends append it to the key before hashing, so one changed
// character makes every answer fail the check.
const char AcceptSuffix[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int DigestBytes = 20;

// Folds only ASCII capitals, on both sides, so no locale plays a part. Equal lengths are required
// first, which keeps the index inside both texts.
bool SameWord(const TEXT<char>& text, const char* word) {
  long n = long(strlen(word));
  if (text.count != n) return false;
  for (long i = 0; i < n; i++) {
    char a = text.data[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = char(a | 0x20);
    if (b >= 'A' && b <= 'Z') b = char(b | 0x20);
    if (a != b) return false;
  }
  return true;
}

// A negative length means value ends with a zero and is measured here; a null value leaves the
// header's value empty.
void Append(LIST<BTKV>& headers, const char* name, const char* value, long length = -1) {
  BTKV header;
  header.key.Load(name);
  if (value) header.value.Load(value, length < 0 ? long(strlen(value)) : length);
  headers.AppendItem(&header);
}

}  // namespace

bool VozuSessionKey(TEXT<char>& key) {
  unsigned char random[VOZU_SESSION_KEY_BYTES];
  // A short read counts as failure, so no unfilled bytes end up in the key.
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
  // Base64 writes 4 characters for each 3 bytes begun: 16 bytes make 6 groups, so 24 characters.
  return EncodeBase64(random, sizeof random, key) == 24;
}

bool VozuSessionAccept(const TEXT<char>& key, TEXT<char>& accept) {
  if (!CipherFunctions.SHA1 || !key.count) return false;
  TEXT<char> text(key);
  text.Append(AcceptSuffix);
  unsigned char digest[DigestBytes];
  // The digest covers the key's Base64 text, not the 16 bytes behind it: 24 characters and the
  // suffix's 36 make 60 bytes.
  if (!CipherFunctions.SHA1(reinterpret_cast<const unsigned char*>(text.data), size_t(text.count), digest))
    return false;
  return EncodeBase64(digest, DigestBytes, accept) > 0;
}

void VozuSessionHeaders(LIST<BTKV>& headers, const char* origin, const TEXT<char>& key,
                        const TEXT<char>& protocols) {
  Append(headers, "Connection", "Upgrade");
  Append(headers, "Upgrade", "websocket");
  if (origin) Append(headers, "Origin", origin);
  Append(headers, "Sec-WebSocket-Key", key.data, key.count);
  Append(headers, "Sec-WebSocket-Version", "13");
  // An empty protocol list is no header: servers refuse an empty one.
  if (protocols.count) Append(headers, "Sec-WebSocket-Protocol", protocols.data, protocols.count);
}

bool VozuValidateSession(int status, LIST<BTKV>& headers, const TEXT<char>& key, TEXT<char16_t>& protocol) {
  TEXT<char> accept;
  // The expected value is worked out from the request's own key before a header is read.
  if (status != VOZU_SESSION_STATUS || !VozuSessionAccept(key, accept)) return false;
  bool connection = false, upgrade = false, accepted = false;
  for (auto it = headers.Top(); it; ++it) {
    if (SameWord(it->key, "Connection")) {
      // A match is kept when the header comes again with another value.
      connection = connection || SameWord(it->value, "Upgrade");
    } else if (SameWord(it->key, "Upgrade")) {
      upgrade = upgrade || SameWord(it->value, "websocket");
    } else if (SameWord(it->key, "Sec-WebSocket-Accept")) {
      // Base64 is case-sensitive, so this compares bytes and not words; the count test keeps
      // memcmp inside both texts.
      accepted = accepted || (it->value.count == accept.count &&
                              memcmp(it->value.data, accept.data, size_t(accept.count)) == 0);
    } else if (SameWord(it->key, "Sec-WebSocket-Protocol")) {
      // An empty or undecodable protocol is cleared without failing the handshake. Since protocol
      // can be written even when the result is false, it counts only with a true one.
      if (!it->value.count ||
          !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(it->value.data), int(it->value.count), protocol))
        protocol.Clear();
    }
  }
  return connection && upgrade && accepted;
}
