// Interned names (media types, codings, methods): atoms with the same text
// found by HTAtom_for are one object, so they compare by pointer. Atoms are
// freed only all together.
#pragma once
#include "HTList.h"

struct HTAtom {
  HTAtom* next;  // in its bucket
  char* name;    // the text, kept in the same block
};

enum { HT_ATOM_BUCKETS = 599 };

HTAtom* HTAtom_for(const char* text);
HTAtom* HTAtom_caseFor(const char* text);
HTAtom* HTAtom_new(const char* text);
void HTAtom_deleteAll();
HTList* HTAtom_templateMatches(const char* tmpl);
int mime_match(const char* name, const char* tmpl);

inline const char* HTAtom_name(const HTAtom* atom) { return atom ? atom->name : nullptr; }
