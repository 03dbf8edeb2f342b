/*
 * Keeps name and value pairs in an HTList, copying the texts it is given. Lookups go through Find,
 * which returns the first match in list order; replacing and removing use its caseless prefix
 * form. The flags in a pair record which texts have their own allocation, so that FreePair and
 * replacement free exactly those.
 */
#include "HTAssoc.h"

#include <cstdlib>
#include <cstring>

#include "HTString.h"

namespace {
// A pair is made with its two texts in the same block, one allocation a
// pair; a replacement keeps the pair and gives it texts of their own.
enum : uint8_t { OWN_NAME = 1, OWN_VALUE = 2 };

void FreePair(HTAssoc* pair) {
  if (!pair) return;
  if (pair->own & OWN_NAME) free(pair->name);
  if (pair->own & OWN_VALUE) free(pair->value);
  free(pair);
}

// The texts sit right behind the pair: name "a" and value "bc" take 2 and 3 extra bytes. They
// vanish with the block and must not be freed singly, hence own is 0. A null value is kept as
// null.
HTAssoc* NewPair(const char* name, const char* value) {
  size_t nameSize = strlen(name) + 1;
  size_t valueSize = value ? strlen(value) + 1 : 0;
  HTAssoc* pair = static_cast<HTAssoc*>(malloc(sizeof(HTAssoc) + nameSize + valueSize));
  if (!pair) return nullptr;
  pair->own = 0;
  pair->name = reinterpret_cast<char*>(pair + 1);
  memcpy(pair->name, name, nameSize);
  pair->value = value ? static_cast<char*>(memcpy(pair->name + nameSize, value, valueSize)) : nullptr;
  return pair;
}

int Add(HTAssocList* list, const char* name, const char* value, bool append) {
  if (!list || !name) return 0;
  HTAssoc* pair = NewPair(name, value);
  if (!pair) return 0;
  if (append ? HTList_appendObject(list, pair) : HTList_addObject(list, pair)) return 1;
  // The list didn't take the pair, so it is still ours to free.
  FreePair(pair);
  return 0;
}

// The first pair matching the name: by prefix or whole name, with or without case.
HTAssoc* Find(HTAssocList* list, const char* name, bool fold, bool exact) {
  if (!list || !name) return nullptr;
  // In prefix mode the stored name may be longer than the one asked for: "real" finds "realm", but
  // "realms" doesn't. An empty name matches the first pair.
  size_t n = strlen(name);
  HTList* cur = list;
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
    bool match = exact ? (fold ? !strcasecomp(pair->name, name) : !strcmp(pair->name, name))
                       : (fold ? !strncasecomp(pair->name, name, int(n)) : !strncmp(pair->name, name, n));
    if (match) return pair;
  }
  return nullptr;
}
}  // namespace

HTAssocList* HTAssocList_new() { return HTList_new(); }

int HTAssocList_delete(HTAssocList* list) {
  if (!list) return 0;
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_removeLastObject(list))) FreePair(pair);
  HTList_delete(list);
  return 1;
}

int HTAssocList_addObject(HTAssocList* list, const char* name, const char* value) {
  return Add(list, name, value, false);
}

int HTAssocList_appendObject(HTAssocList* list, const char* name, const char* value) {
  return Add(list, name, value, true);
}

// Falls back to adding when no stored name starts with the given one. A prefix match also renames
// the pair to the new name.
int HTAssocList_replaceObject(HTAssocList* list, const char* name, const char* value) {
  if (!list || !name) return 0;
  HTAssoc* pair = Find(list, name, true, false);
  if (!pair) return Add(list, name, value, false);
  // Both copies are made before anything is freed, so a failed allocation leaves the pair as it
  // was, and a value taken from this same pair can still be read.
  char* newName = strdup(name);
  char* newValue = value ? strdup(value) : nullptr;
  if (!newName || (value && !newValue)) {
    free(newName);
    free(newValue);
    return 0;
  }
  if (pair->own & OWN_NAME) free(pair->name);
  pair->name = newName;
  pair->own |= OWN_NAME;
  // A null value changes only the name and keeps the old value.
  if (value) {
    if (pair->own & OWN_VALUE) free(pair->value);
    pair->value = newValue;
    pair->own |= OWN_VALUE;
  }
  return 1;
}

char* HTAssocList_findObject(HTAssocList* list, const char* name) {
  return HTAssoc_value(Find(list, name, true, false));
}
char* HTAssocList_findObjectExact(HTAssocList* list, const char* name) {
  return HTAssoc_value(Find(list, name, true, true));
}
char* HTAssocList_findObjectCaseSensitive(HTAssocList* list, const char* name) {
  return HTAssoc_value(Find(list, name, false, false));
}
char* HTAssocList_findObjectCaseSensitiveExact(HTAssocList* list, const char* name) {
  return HTAssoc_value(Find(list, name, false, true));
}

int HTAssocList_removeObject(HTAssocList* list, const char* name) {
  if (!list || !name) return 0;
  int removed = 0;
  // Repeats until nothing matches, so every pair whose name starts with the given text goes, not
  // just the first.
  while (HTAssoc* pair = Find(list, name, true, false)) {
    // The pair leaves the list before it is freed, or the next search would read released memory.
    HTList_removeObject(list, pair);
    FreePair(pair);
    removed = 1;
  }
  return removed;
}
