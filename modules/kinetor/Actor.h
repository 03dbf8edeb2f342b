// Characters and their placed instances. A character (ACTR) is what a movie
// defines once and may show many times: a shape, a sprite, a level...; a
// ROLE is one placement of it on a display list.
#pragma once
#include <cstdint>

#include "Matrix.h"
#include "core/Hash.h"
#include "core/Text.h"

class PLTT;
struct PLGN;
template <class T> class LIST;
struct ROLE;
struct SCNR;
struct TALE;
struct SOBJ;
struct SFLT;
struct SHND;

// An interned name: a node of the player's atom table, compared by pointer.
using ATOM = const HASH<TEXT<char>>::NODE*;

// Marks of an atom. A text the script made at run time (a concatenation, a
// conversion, a part of a text) is MADE: the evaluator frees it once no value
// holds it (ActionTexts.cpp). Interning the same text as a name, or keeping
// it outside the script's values, clears the mark for good.
enum : unsigned char { ATOM_MADE = 1, ATOM_REACHED = 2 };

inline ATOM KeepAtom(ATOM atom) {
  if (atom && (atom->marks & ATOM_MADE))
    __atomic_and_fetch(&const_cast<HASH<TEXT<char>>::NODE*>(atom)->marks, (unsigned char)~ATOM_MADE,
                       __ATOMIC_ACQ_REL);
  return atom;
}

// A holder outside the script's values that keeps an atom for a while (a
// text field's shown value) takes a use of its node and gives it back when
// it lets go; a count that reached its bound stays there, and the node with it.
inline void HoldAtom(ATOM atom) {
  if (atom) const_cast<HASH<TEXT<char>>::NODE*>(atom)->Attach();
}
inline void LetAtomGo(ATOM atom) {
  if (atom && atom->LayUses() > 0 && atom->LayUses() < 32767) const_cast<HASH<TEXT<char>>::NODE*>(atom)->Detach();
}
// Stores `atom` in `slot`, holding the new one and letting the old one go.
inline void HoldAtomIn(ATOM& slot, ATOM atom) {
  if (slot == atom) return;
  HoldAtom(atom);
  LetAtomGo(slot);
  slot = atom;
}

enum ACTR_KIND : uint32_t {
  ACTR_ANY = 0,
  ACTR_SHAPE = 1,
  ACTR_MORPH = 2,
  ACTR_BITMAP = 3,
  ACTR_FONT = 4,
  ACTR_TEXT = 5,
  ACTR_SOUND = 6,
  ACTR_VIDEO = 7,
  ACTR_BUTTON = 8,
  ACTR_SPRITE = 9,
  ACTR_LEVEL = 10,
};

enum : uint32_t { ActorGlobal = 1 };  // owned by the player's export list

class ACTR {
public:
  ACTR_KIND kind;
  ATOM name = nullptr;
  uint32_t flags = 0;

  explicit ACTR(ACTR_KIND k) : kind(k) {}
  ACTR(const ACTR&) = delete;
  ACTR& operator=(const ACTR&) = delete;
  virtual ~ACTR() = default;

  // Bounds in the character's own twips; 0 when there are none.
  virtual int LayArea(AREA& area, unsigned selector) { return 0; }
  // Appends one outline per filled figure, in device pixels; the count.
  virtual int Polygonize(LIST<PLGN>& outlines, MTRX& matrix) { return 0; }
  // Draws through the plotter; `matrix` maps twips to 1/32 pixel.
  virtual void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) {}

  int LayKind() const { return int(kind); }
  int IsSprite() const { return kind == ACTR_SPRITE; }
  int IsButton() const { return kind == ACTR_BUTTON; }
  int IsLevel() const { return kind == ACTR_LEVEL; }
  int IsText() const { return kind == ACTR_TEXT; }
  int IsSound() const { return kind == ACTR_SOUND; }
  // A shape or morph has no script object: by its name the script reaches the clip that holds it.
  int IsDrawn() const { return kind == ACTR_SHAPE || kind == ACTR_MORPH; }
  int IsGlobal() const { return flags & ActorGlobal; }
  void SetGlobal(int global) { flags = global ? flags | ActorGlobal : flags & ~ActorGlobal; }
  void SetName(ATOM atom) { name = atom; }
};

enum : uint8_t { STATE_UP = 1, STATE_OVER = 2, STATE_DOWN = 4, STATE_HIT = 8 };
enum : uint8_t { ROLE_HIDDEN = 1, ROLE_DISABLED = 2 };

struct ROLE {
  ACTR* character = nullptr;
  ATOM name = nullptr;
  MTRX* matrix = nullptr;     // borrowed from the frame control; null = identity
  TNLZ* transform = nullptr;  // borrowed; null = identity
  int16_t depth = 0;
  uint16_t clipDepth = 0;
  uint16_t ratio = 0;
  uint8_t blendMode = 0;
  uint8_t state = 0;
  uint16_t placementFlags = 0;
  uint8_t clipLayer = 0;
  uint8_t flags = 0;
  LIST<SFLT>* filters = nullptr;
  TALE* timeline = nullptr;
  SOBJ* object = nullptr;
  LIST<PLGN>* coverage = nullptr;
  SCNR* list = nullptr;
  ROLE* previous = nullptr;
  ROLE* next = nullptr;

  int IsVisible() const { return !(flags & ROLE_HIDDEN); }
  void SetVisible(int visible) { flags = uint8_t(visible ? flags & ~ROLE_HIDDEN : flags | ROLE_HIDDEN); }
  int IsEnabled() const { return !(flags & ROLE_DISABLED); }
  void SetEnabled(int enabled) { flags = uint8_t(enabled ? flags & ~ROLE_DISABLED : flags | ROLE_DISABLED); }
};
