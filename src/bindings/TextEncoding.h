// TextEncoder and its alias TextDecoder (class 78): one kind of object that
// encodes strings as UTF-8 and decodes bytes through the core's character
// sets. The sub-kind is the charset id named at construction, 0 for none.
#pragma once
#include "Objects.h"
#include "Script.h"
#include "core/Text.h"

enum : int { JS_CLASS_TEXT_ENCODER = 78 };

extern const sxClassRecord _JsUnicodeClass;

// Decodes bytes the way decode() does: a charset id reads them without
// sniffing; 0 reads UTF-8 after sniffing byte-order marks and UTF-16
// patterns; UTF-8 that does not decode reads as Latin-1. False on failure.
bool JsDecodeBytes(unsigned charset, const unsigned char* bytes, long count, TEXT<char16_t>& text);
