// The decoder of the "gzip" and "deflate" codings, over zlib. Raw deflate
// data (no zlib header) is read too. The decoded size of one body is capped,
// so a small compressed body cannot fill memory.
#pragma once
#include <cstdint>

#include "HTAtom.h"
#include "HTStream.h"

struct HTRequest;

constexpr int64_t HT_ZIP_MAX_DECODED_DEFAULT = int64_t(1) << 30;
// Past this many decoded bytes, a ratio above HT_ZIP_MAX_RATIO fails the body.
constexpr int64_t HT_ZIP_RATIO_FREE = int64_t(1) << 20;
constexpr int64_t HT_ZIP_MAX_RATIO = 1000;
constexpr int HT_ZIP_OUTPUT_SIZE = 32768;

void HTZip_setMaxDecoded(int64_t bytes);
int64_t HTZip_maxDecoded();

HTStream* HTZipInflate(HTRequest* request, void* param, HTAtom* coding, HTStream* target);
