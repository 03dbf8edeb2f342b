// KEY_SLOTS: an element's numbered attributes (slot n holds the atom of the
// attribute the registry numbers n for the element's tag). Most elements
// carry none or one, so the set keeps a presence mask and either the one
// atom itself or a growable array of the atoms in slot order: 16 bytes in
// the element instead of a pointer per possible slot.
//
// slots[n] reads as an ATOM* (null when empty); on a non-const set it is a
// reference that takes an assignment, so callers read and write it as the
// array it replaces. A write that needs memory and finds none is dropped.
#pragma once
#include <cstdint>

#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"

static_assert(HTML_KEY_SLOTS <= 32, "a slot set keeps its presence in 32 bits");

class KEY_SLOTS {
public:
  class REF {
  public:
    REF(KEY_SLOTS& set, unsigned n) : set(set), n(n) {}
    operator ATOM*() const { return set.Lay(n); }
    ATOM* operator->() const { return set.Lay(n); }
    REF& operator=(ATOM* atom) {
      set.Set(n, atom);
      return *this;
    }
    REF& operator=(const REF& other) { return *this = static_cast<ATOM*>(other); }

  private:
    KEY_SLOTS& set;
    unsigned n;
  };

  KEY_SLOTS() = default;
  KEY_SLOTS(const KEY_SLOTS&) = delete;
  KEY_SLOTS& operator=(const KEY_SLOTS&) = delete;
  ~KEY_SLOTS() { Clear(); }

  ATOM* Lay(unsigned n) const {
    if (n >= HTML_KEY_SLOTS || !(mask >> n & 1)) return nullptr;
    if (!(mask & (mask - 1))) return one;
    return many[__builtin_popcount(mask & ((1u << n) - 1))];
  }
  ATOM* operator[](unsigned n) const { return Lay(n); }
  REF operator[](unsigned n) { return REF(*this, n); }

  // Puts atom into slot n (null empties it); 0 when out of memory or n is
  // no slot number, and the set is left as it was.
  int Set(unsigned n, ATOM* atom);
  // Every slot from a registry-sized array (null entries stay empty); 0
  // when out of memory, with the slots that fitted kept.
  int Load(ATOM* const* values);
  // The same atoms in the same slots as other; 0 when out of memory.
  int Assign(const KEY_SLOTS& other);
  void Clear();
  unsigned LayCount() const { return unsigned(__builtin_popcount(mask)); }
  bool IsEmpty() const { return mask == 0; }

private:
  uint32_t mask = 0;  // bit n: slot n holds an atom
  union {
    ATOM* one = nullptr;  // the atom of the only slot held
    ATOM** many;          // two or more: the atoms in slot order, LayCount() of them
  };
  // many's capacity is LayCount() rounded up to an even count.
  static unsigned Room(unsigned count) { return (count + 1) & ~1u; }
};
