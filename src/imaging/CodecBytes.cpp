// Whole-file loading for the image-file codecs.
#include "imaging/CodecBytes.h"

#include "core/Memory.h"

#include <cstdio>
#include <cstdlib>

FILE_BYTES::~FILE_BYTES() { std::free(data); }

int FILE_BYTES::Load(const char16_t* path, long least) {
  // The old contents go first, so a holder can be loaded again, and a failed load leaves it empty.
  std::free(data);
  data = nullptr;
  size = 0;
  ARCH file;
  if (!path || !file.Open(path, 1)) return 0;
  if (fseek(file.file, 0, SEEK_END) != 0) return 0;
  long length = ftell(file.file);
  // This also catches ftell's -1, and refuses an empty file even when least is 0.
  if (length < least || length < 1 || fseek(file.file, 0, SEEK_SET) != 0) return 0;
  data = static_cast<uint8_t*>(AllocateMemory(size_t(length)));
  if (!data) return 0;
  if (!file.Read(data, (unsigned long)length)) {
    std::free(data);
    data = nullptr;
    return 0;
  }
  size = length;
  return 1;
}
