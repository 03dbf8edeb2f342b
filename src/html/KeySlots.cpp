/*
 * Edits a set of atoms packed in slot order. Set changes one slot and switches between the single
 * atom and the array as the count crosses two; Load rebuilds the whole set with at most one
 * allocation, and Assign goes through Load. Mask and union must change together, because the
 * mask's bit count tells which union member is live.
 */
#include "html/KeySlots.h"

#include <cstring>

#include "core/Memory.h"

int KEY_SLOTS::Set(unsigned n, ATOM* atom) {
  if (n >= HTML_KEY_SLOTS) return 0;
  const uint32_t bit = 1u << n;
  const unsigned count = LayCount();
  // The number of held slots below n: with slots 1, 4 and 9 held, n = 9 gives 2.
  const unsigned at = unsigned(__builtin_popcount(mask & (bit - 1)));
  if (mask & bit) {
    if (atom) {
      (count == 1 ? one : many[at]) = atom;
    } else if (count == 1) {
      one = nullptr;
      mask = 0;
    } else if (count == 2) {
      // The survivor is read before its array is freed.
      ATOM* other = many[1 - at];
      FreeMemory(many);
      one = other;
      mask &= ~bit;
    } else {
      memmove(many + at, many + at + 1, (count - at - 1) * sizeof(ATOM*));
      mask &= ~bit;
    }
    return 1;
  }
  if (!atom) return 1;
  if (count == 0) {
    one = atom;
    mask = bit;
    return 1;
  }
  ATOM** list = many;
  if (count == 1) {
    list = static_cast<ATOM**>(AllocateMemory(Room(2) * sizeof(ATOM*)));
    if (!list) return 0;
    list[0] = one;
  } else if (Room(count + 1) != Room(count)) {
    // Going from 2 to 3 atoms grows the room to 4; going from 3 to 4 needs no call.
    list = static_cast<ATOM**>(ReallocateMemory(many, Room(count + 1) * sizeof(ATOM*)));
    if (!list) return 0;
  }
  memmove(list + at + 1, list + at, (count - at) * sizeof(ATOM*));
  list[at] = atom;
  many = list;
  mask |= bit;
  return 1;
}

int KEY_SLOTS::Load(ATOM* const* values) {
  Clear();
  uint32_t given = 0;
  for (unsigned n = 0; n < HTML_KEY_SLOTS; ++n)
    if (values[n]) given |= 1u << n;
  const unsigned count = unsigned(__builtin_popcount(given));
  if (count <= 1) {
    mask = given;
    if (count) one = values[__builtin_ctz(given)];
    return 1;
  }
  ATOM** list = static_cast<ATOM**>(AllocateMemory(Room(count) * sizeof(ATOM*)));
  if (!list) {
    // Out of memory: the first attribute still lands.
    mask = given & -given;
    one = values[__builtin_ctz(given)];
    return 0;
  }
  unsigned k = 0;
  for (unsigned n = 0; n < HTML_KEY_SLOTS; ++n)
    if (values[n]) list[k++] = values[n];
  many = list;
  mask = given;
  return 1;
}

int KEY_SLOTS::Assign(const KEY_SLOTS& other) {
  if (&other == this) return 1;
  ATOM* values[HTML_KEY_SLOTS];
  for (unsigned n = 0; n < HTML_KEY_SLOTS; ++n) values[n] = other.Lay(n);
  return Load(values);
}

void KEY_SLOTS::Clear() {
  // Nonzero only with two or more bits set, when the union holds an allocated array.
  if (mask & (mask - 1)) FreeMemory(many);
  mask = 0;
  one = nullptr;
}
