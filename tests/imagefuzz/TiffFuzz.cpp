// Fuzzes the TIFF reader and its strip decoders.
#include <cstdint>
#include <vector>

#include "FuzzFile.h"
#include "imaging/Tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = FuzzFile(data, size);
  PXMP p;
  ReadTiffFile(path.c_str(), p, 0, nullptr, 0);
  std::vector<uint8_t> out(4096);
  // The strip decoders also get the raw input directly, with no TIFF structure around it, and a
  // limit of 4096 output bytes.
  DecodeTiffLzw(data, long(size), out.data(), long(out.size()));
  DecodeTiffPackBits(data, long(size), out.data(), long(out.size()));
  return 0;
}
