// Input records for tests, filled as the window layer fills them.
#pragma once
#include <cstdint>

#include "sys/Events.h"

// A pointer record of that kind (0: none given) at a point, with the button
// and the modifier bits.
inline CRSR_EVNT PointerEvent(uint16_t kind, int x, int y, unsigned button = 0, unsigned modifiers = 0) {
  CRSR_EVNT e{};
  e.kind = kind, e.button = button;
  e.x = x, e.y = y;
  e.modifiers = modifiers;
  return e;
}
