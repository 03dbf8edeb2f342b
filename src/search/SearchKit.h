// Small helpers the search's parts share.
#pragma once
#include "core/Spawner.h"
#include "core/Hash.h"
#include "core/Text.h"

// Holds a lock for a scope.
class SRCH_HOLD {
public:
  explicit SRCH_HOLD(LOCK& lock) : lock_(lock) { lock_.On(); }
  ~SRCH_HOLD() { lock_.Off(); }
  SRCH_HOLD(const SRCH_HOLD&) = delete;
  SRCH_HOLD& operator=(const SRCH_HOLD&) = delete;

private:
  LOCK& lock_;
};

// The global data's lock, which guards the settings and the engine list.
class GLOBAL_HOLD : public SRCH_HOLD {
public:
  GLOBAL_HOLD();
};

class HTML_ELMT;
using ATOM_NODE = HASH<TEXT<char16_t> >::NODE;
// The HREF of a link.
ATOM_NODE* LinkAddress(const HTML_ELMT* a);

// Each unit reduced to its low byte.
void NarrowText(const TEXT<char16_t>& text, TEXT<char>& out);
// The text as 8-bit bytes of a template kind: UTF-8 for kind 3, else the low bytes.
void KindBytes(const TEXT<char16_t>& text, unsigned kind, TEXT<char>& out);
// Whether the bytes occur in the text (none when n is not above 0).
bool HoldsBytes(const TEXT<char>& text, const char* part, long n);
// Whether the ASCII word occurs in the text, ASCII letters compared without case.
bool HoldsWord(const TEXT<char16_t>& text, const char* word);
