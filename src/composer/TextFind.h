// FIND_CARD: what find in page looks for and where it found it last. One
// card is shared by the find form, the page and the panel-wide search.
#pragma once
#include <cstdint>

#include "core/Text.h"
#include "core/Uri.h"
#include "sys/Paths.h"

struct FIND_CARD {
  TEXT<char16_t> term;
  uint8_t wholeWord = 0;
  uint8_t matchCase = 0;
  uint8_t regularExpression = 0;
  uint8_t panelWide = 0;
  uint8_t wrapAround = 0;
  uint8_t matched = 0;
  REXP pattern;
  uint32_t originLayer = 0;
  uint32_t matchLayer = 0;
  ADDR matchAddress;
  // What the pattern was compiled from: a changed term or option compiles
  // it again.
  TEXT<char16_t> compiledTerm;
  int8_t compiledCase = -1;
};

// The program's one find card. Pages search from their own threads while
// the find dialog edits it on the main thread: it is read and written under
// the global data's lock, and a search works on a copy.
FIND_CARD& ProgramFindCard();
// Copies the term, options and progress (the compiled pattern stays behind:
// each card compiles its own).
void CopyFindCard(FIND_CARD& to, const FIND_CARD& from);
// A copy of the program's card, taken under the global lock.
void ReadProgramFindCard(FIND_CARD& out);
// Stores a search's progress (hit seen, layers, address) back into the
// program's card under the global lock.
void KeepFindProgress(const FIND_CARD& searched);
