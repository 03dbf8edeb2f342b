// Fuzzes the JPEG reader from memory: whole, suspended in two pieces, and
// as a table stream.
#include <cstdint>

#include "imaging/Jpeg.h"

// Frame headers of more than 4 megapixels are left out: the library's
// buffers for them are large by design, not a fault.
static bool Oversized(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; i++)
    if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 && data[i + 1] != 0xC8 &&
        data[i + 1] != 0xCC) {
      unsigned long h = unsigned(data[i + 5]) << 8 | data[i + 6], w = unsigned(data[i + 7]) << 8 | data[i + 8];
      if (w * h > 4000000ul) return true;
    }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x100000 || Oversized(data, size)) return 0;
  {
    PXMP p;
    JPEG_READ r;
    r.pump.data = data;
    r.pump.length = long(size);
    ReadJpegFile(nullptr, p, &r, size & 1 ? 16 : 0, 0);
  }
  {
    PXMP p;
    JPEG_READ r;
    size_t half = size / 2;
    r.pump.suspend = 1;
    r.pump.data = data;
    r.pump.length = long(half ? half : size);
    ReadJpegFile(nullptr, p, &r, 0, JpegFastDecoding);
    size_t used = size_t(r.pump.data - data);
    if (used < size) {
      r.pump.suspend = 0;
      r.pump.data = data + used;
      r.pump.length = long(size - used);
      ReadJpegFile(nullptr, p, &r, 0, JpegFastDecoding);
    }
  }
  {
    PXMP p;
    JPEG_READ r;
    r.pump.data = data;
    r.pump.length = long(size);
    if (ReadJpegFile(nullptr, p, &r, 0, JpegTablesOnly)) {
      r.pump.data = data;
      r.pump.length = long(size);
      ReadJpegFile(nullptr, p, &r, 0, 0);
    }
  }
  return 0;
}
