// A list of (name, value) text pairs. Lookups match name prefixes: a given
// name matches every pair name that begins with it.
#pragma once
#include <cstdint>

#include "HTList.h"

typedef HTList HTAssocList;

struct HTAssoc {
  char* name;
  char* value;
  uint8_t own;  // which texts have blocks of their own (made by the list)
};

HTAssocList* HTAssocList_new();
int HTAssocList_delete(HTAssocList* list);
int HTAssocList_addObject(HTAssocList* list, const char* name, const char* value);
int HTAssocList_appendObject(HTAssocList* list, const char* name, const char* value);
int HTAssocList_replaceObject(HTAssocList* list, const char* name, const char* value);
char* HTAssocList_findObject(HTAssocList* list, const char* name);
char* HTAssocList_findObjectExact(HTAssocList* list, const char* name);
char* HTAssocList_findObjectCaseSensitive(HTAssocList* list, const char* name);
char* HTAssocList_findObjectCaseSensitiveExact(HTAssocList* list, const char* name);
int HTAssocList_removeObject(HTAssocList* list, const char* name);

inline char* HTAssoc_name(const HTAssoc* pair) { return pair ? pair->name : nullptr; }
inline char* HTAssoc_value(const HTAssoc* pair) { return pair ? pair->value : nullptr; }
