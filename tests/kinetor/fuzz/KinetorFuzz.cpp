// Feeds arbitrary bytes to the movie player's reader in pieces whose size the
// first byte gives (0: all at once), then builds and paints a few frames into
// a 64 x 64 canvas.
#include <cstddef>
#include <cstdint>

#include "Player.h"
#include "Timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] ? data[0] : size;
  data++;
  size--;
  ANMT host;
  FLSH player;
  if (!player.Configure(&host) || !player.SetDimensions(PAIR(64, 64))) return 0;
  TALE* main = player.mainTimeline;
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    main->ParseSource(const_cast<uint8_t*>(data + at), int(n));
  }
  main->Restart();
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  return 0;
}
