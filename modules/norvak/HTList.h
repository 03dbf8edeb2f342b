// A singly linked list of object pointers: a header element carrying no
// object, then the elements. Adding puts objects at the front, so a list is a
// stack unless appended to. The list owns its elements, never the objects;
// a null object ends every walk.
#pragma once

struct HTList {
  void* object;
  HTList* next;
};

typedef int HTComparer(const void* a, const void* b);

HTList* HTList_new();
int HTList_delete(HTList* list);
int HTList_addObject(HTList* list, void* object);
int HTList_appendObject(HTList* list, void* object);
int HTList_removeObject(HTList* list, void* object);
int HTList_removeObjectAll(HTList* list, void* object);
int HTList_quickRemoveElement(HTList* element, HTList* previous);
void* HTList_removeLastObject(HTList* list);
void* HTList_removeFirstObject(HTList* list);
void* HTList_firstObject(HTList* list);
int HTList_count(HTList* list);
int HTList_indexOf(HTList* list, void* object);
int HTList_indexOfElement(HTList* list, HTList* element);
HTList* HTList_elementOf(HTList* list, void* object, HTList** previous);
void* HTList_objectAt(HTList* list, int position);
void* HTList_removeObjectAt(HTList* list, int position);
int HTList_insertionSort(HTList* list, HTComparer* compare);

inline bool HTList_isEmpty(const HTList* list) { return !list || !list->next; }
// Steps a cursor (starting at the list) to the next element; its object, or
// null at the end.
inline void* HTList_nextObject(HTList*& cursor) {
  if (!cursor || !(cursor = cursor->next)) return nullptr;
  return cursor->object;
}
