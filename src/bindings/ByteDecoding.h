// The decoding rule of TextDecoder, over the core's converter alone (the
// fuzz target reads it without the script engine).
#pragma once
#include "core/Text.h"

// The core's id of UTF-8.
enum : unsigned { JS_CHARSET_UTF8 = 3 };

// Decodes bytes the way decode() does: a charset id reads them without
// sniffing; 0 reads UTF-8 after sniffing byte-order marks and UTF-16
// patterns; UTF-8 that does not decode, or ends inside a sequence, reads as
// Latin-1. False on failure.
bool JsDecodeBytes(unsigned charset, const unsigned char* bytes, long count, TEXT<char16_t>& text);

// The bytes of a UTF-8 stream's chunk that end on a sequence boundary: the
// rest (at most 3 bytes) starts a sequence the next chunk may complete.
long JsCompleteUtf8(const unsigned char* bytes, long count);
