// Fuzzes the GIF reader from memory, without and with an animation host.
#include <cstdint>

#include "imaging/Gif.h"

class ANMT {
public:
  AGIF player;
  bool configured = false;
};
int ConfigureAnimation(ANMT* host, unsigned) {
  host->configured = true;
  return 1;
}
AGIF* LayGifPlayer(ANMT* host) { return host->configured ? &host->player : nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  PXMP p, q;
  ReadGifFile(nullptr, p, nullptr, data, int(size), 0);
  ANMT host;
  ReadGifFile(nullptr, q, &host, data, int(size), 0);
  return 0;
}
