// Giving back a granted font together with the fall-back fonts linked behind it.
#pragma once
#include "imaging/FreeType.h"

// One use of the font and of each font of its fall-back chain; font ends null.
inline void ReleaseFontChain(FREE_FONT*& font) {
  FREE_FONT* f = font;
  for (int guard = 0; f && guard < 64; ++guard) {
    FREE_FONT* next = f->next;
    if (f->face) f->face->ReleaseFont(*f, 1);
    f = next;
  }
  font = nullptr;
}
