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
