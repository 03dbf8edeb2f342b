// Decodes arbitrary bytes with every charset id and with none: decoding
// without a label never fails, and nothing reads outside the input.
#include <cstdint>
#include <cstdlib>

#include "bindings/ByteDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEXT<char16_t> text;
  if (!JsDecodeBytes(0, data, long(size), text)) abort();
  for (unsigned charset = 1; charset <= 67; charset++) JsDecodeBytes(charset, data, long(size), text);
  return 0;
}
