// The chunked transfer coding: a decoder that turns a chunked body back into
// plain bytes, hands over any trailer and tells the host where the next
// response begins, and an encoder that writes a request body in chunks.
#pragma once
#include "HTAtom.h"
#include "HTStream.h"

struct HTRequest;

enum {
  HT_CHUNK_LINE_MAX = 64,       // bytes of a size line kept
  HT_CHUNK_SIZE_DIGITS_MAX = 15,  // significant hexadecimal digits of a size
};

HTStream* HTChunkDecoder(HTRequest* request, void* param, HTAtom* coding, HTStream* target);
HTStream* HTChunkEncoder(HTRequest* request, void* param, HTAtom* coding, HTStream* target);
