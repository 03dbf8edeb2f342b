// Blob and its aliases File and FileReader (class 79): bytes held in a
// Uint8Array in the host cell's data word, handed out as text, as the
// blob's own ArrayBuffer or through a one-shot reader that is the blob
// itself; used as a FileReader, a blob reads another into its `result`.
// XMLSerializer (class 80) writes an element's subtree as markup.
#pragma once
#include "Objects.h"
#include "Script.h"

enum : int { JS_CLASS_XML_SERIALIZER = 80 };

// State bits of a blob's sub-kind; used as a reader, the sub-kind is its
// readyState.
enum : uint16_t {
  JS_BLOB_LOCKED = 0x1,
  JS_BLOB_READ = 0x2,
  JS_READER_DONE = 2,
};

extern const sxClassRecord _JsBlobClass;
extern const sxClassRecord _JsSerializerClass;
