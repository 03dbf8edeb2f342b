/*
 * Interns names in a static hash table and matches media types against templates with wildcards. A
 * lookup hashes the text, walks one bucket's chain and, on a miss, puts a new atom at the chain's
 * head. The pointers handed out, also those in a match list, stay valid until HTAtom_deleteAll
 * empties the table.
 */
#include "HTAtom.h"

#include <cstdlib>
#include <cstring>

#include "HTString.h"

namespace {
HTAtom* table[HT_ATOM_BUCKETS];

// Names differing only in letter case share a bucket.
unsigned Bucket(const char* text) {
  unsigned h = 0;
  // For "ab" h goes 97, then 97 * 3 + 98 = 389. Taking the remainder at each step keeps h a valid
  // index.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    h = (h * 3 + HT_lower(*p)) % HT_ATOM_BUCKETS;
  return h;
}

HTAtom* Make(const char* text, unsigned bucket) {
  size_t n = strlen(text);
  HTAtom* atom = static_cast<HTAtom*>(malloc(sizeof(HTAtom) + n + 1));
  if (!atom) return nullptr;
  atom->name = reinterpret_cast<char*>(atom + 1);
  memcpy(atom->name, text, n + 1);
  atom->next = table[bucket];
  table[bucket] = atom;
  return atom;
}

// The type or subtype of a media type: the text before or after its "/".
bool SamePart(const char* a, size_t an, const char* b, size_t bn) { return an == bn && !memcmp(a, b, an); }
}  // namespace

HTAtom* HTAtom_for(const char* text) {
  if (!text) return nullptr;
  unsigned b = Bucket(text);
  for (HTAtom* a = table[b]; a; a = a->next)
    if (!strcmp(a->name, text)) return a;
  return Make(text, b);
}

HTAtom* HTAtom_caseFor(const char* text) {
  if (!text) return nullptr;
  unsigned b = Bucket(text);
  for (HTAtom* a = table[b]; a; a = a->next)
    if (!strcasecomp(a->name, text)) return a;
  return Make(text, b);
}

// Skips the lookup, so a second atom with the same text can arise; being at the head, it is the
// one later lookups find.
HTAtom* HTAtom_new(const char* text) { return text ? Make(text, Bucket(text)) : nullptr; }

void HTAtom_deleteAll() {
  for (HTAtom*& head : table) {
    while (head) {
      HTAtom* next = head->next;
      free(head);
      head = next;
    }
  }
}

int mime_match(const char* name, const char* tmpl) {
  if (!name || !tmpl) return 0;
  const char* ns = strchr(name, '/');
  const char* ts = strchr(tmpl, '/');
  if (!ns || !ts) return 0;
  bool typeOk = SamePart(tmpl, size_t(ts - tmpl), "*", 1) || SamePart(tmpl, size_t(ts - tmpl), name, size_t(ns - name));
  bool subOk = !strcmp(ts + 1, "*") || !strcmp(ts + 1, ns + 1);
  return typeOk && subOk;
}

HTList* HTAtom_templateMatches(const char* tmpl) {
  HTList* list = HTList_new();
  if (!list || !tmpl) return list;
  for (HTAtom* head : table)
    for (HTAtom* a = head; a; a = a->next)
      if (mime_match(a->name, tmpl)) HTList_addObject(list, a);
  return list;
}
