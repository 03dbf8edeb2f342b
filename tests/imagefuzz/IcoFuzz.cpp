// Fuzzes the ICO reader with the first image and a wanted size.
#include <cstdint>

#include "FuzzFile.h"
#include "imaging/Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = FuzzFile(data, size);
  PXMP p, q;
  ReadIcoFile(path.c_str(), p, AREA(), nullptr, 0);
  ReadIcoFile(path.c_str(), q, AREA(0, 0, 8, 8), nullptr, 0);
  return 0;
}
