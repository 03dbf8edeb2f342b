// The animated-GIF player's frame list and palette.
#include "imaging/GifAnimation.h"

#include "core/Memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Keeps a doubly linked list of frame records, which the list owns and Free deletes, beside a
// private copy of the palette. The frame counter runs on through Free, so frames appended
// afterwards do not start again at 1.
AGIF_FRAME* AGIF::AppendFrame() {
  AGIF_FRAME* f = new AGIF_FRAME;
  if (!f) return nullptr;
  f->number = ++counter;
  f->word = 0;
  f->previous = last;
  f->next = nullptr;
  if (last)
    last->next = f;
  else
    first = f;
  last = f;
  count++;
  return f;
}

int AGIF::SetPalette(const TINT* entries, int n) {
  if (n <= 0) {
    std::free(palette);
    palette = nullptr;
    colours = 0;
    return 1;
  }
  if (!palette || colours != n) {
    // The old palette is released only once the new block exists, so a failed allocation leaves it
    // usable.
    TINT* fresh = static_cast<TINT*>(AllocateMemory(sizeof(TINT) * size_t(n)));
    if (!fresh) return 0;
    std::free(palette);
    palette = fresh;
    colours = n;
  }
  std::memcpy(palette, entries, sizeof(TINT) * size_t(n));
  return 1;
}

void AGIF::Free() {
  while (first) {
    AGIF_FRAME* f = first;
    first = f->next;
    delete f;
  }
  last = nullptr;
  count = 0;
  std::free(palette);
  palette = nullptr;
  colours = 0;
}
