#include "Player.h"

ATOM FLSH::Atomize(const char* text, long length) {
  if (!text || !atoms.IsValid()) return nullptr;
  TEXT<char> t(text, length);
  return atoms.GrantItem(t);
}
