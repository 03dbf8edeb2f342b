// Fuzzes the BMP reader.
#include <cstdint>

#include "FuzzFile.h"
#include "imaging/Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = FuzzFile(data, size);
  PXMP p;
  ReadBmpFile(path.c_str(), p, 0);
  // Runs whatever the read returned, on the same scratch file that FuzzFile wrote.
  IsBmpFile(path.c_str());
  return 0;
}
