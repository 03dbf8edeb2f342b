// The decoding rule of TextDecoder, over the core's converter alone (the
// fuzz target reads it without the script engine).
#pragma once
#include "core/Text.h"

// The core's ids of UCS-2, UTF-8 and UTF-16.
enum : unsigned { JS_CHARSET_UCS2 = 1, JS_CHARSET_UTF8 = 3, JS_CHARSET_UTF16 = 4 };
// Added to a charset id of 16-bit units: the units are little-endian (a
// decoder labelled utf-16le). The core's registry names no byte order.
constexpr unsigned JS_CHARSET_LITTLE_ENDIAN = 0x100, JS_CHARSET_ID_MASK = 0xFF;

// The charset id (with its byte order) of a decoder's label: the core's
// registry, and the two UTF-16 labels that name their byte order; 0 for none.
unsigned JsFindDecoderCharset(const char16_t* label);

// Decodes bytes the way decode() does: a charset id (with its byte order)
// reads them without sniffing; 0 reads UTF-8 after sniffing byte-order marks and UTF-16
// patterns; UTF-8 that does not decode, or ends inside a sequence, reads as
// Latin-1. False on failure.
bool JsDecodeBytes(unsigned charset, const unsigned char* bytes, long count, TEXT<char16_t>& text);

// The bytes of a UTF-8 stream's chunk that end on a sequence boundary: the
// rest (at most 3 bytes) starts a sequence the next chunk may complete.
long JsCompleteUtf8(const unsigned char* bytes, long count);

// The same for a stream of 16-bit units in the decoder's byte order (big-
// endian unless little is set: a declared charset is not sniffed): whole
// units, less a high surrogate at the end when pairs count (UTF-16); the
// rest is at most 3 bytes.
long JsCompleteUnits(const unsigned char* bytes, long count, bool pairs, bool little = false);
