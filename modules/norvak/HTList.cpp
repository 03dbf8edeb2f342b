/*
 * Implements the list on bare nodes, with the caller's pointer naming the header. Adding works at
 * the front, so "last object" means the newest, right after the header, and "first object" the
 * oldest, at the tail. Removal relinks through the preceding element, which is why the walks keep
 * a prev pointer that starts at the header. Positions count from 0 at the newest.
 */
#include "HTList.h"

#include <cstdlib>

#include "HTTrace.h"

// Zeroed memory is already an empty list: a header with no object and no next.
HTList* HTList_new() { return static_cast<HTList*>(calloc(1, sizeof(HTList))); }

int HTList_delete(HTList* list) {
  if (!list) return 0;
  while (list) {
    HTList* next = list->next;
    free(list);
    list = next;
  }
  return 1;
}

int HTList_addObject(HTList* list, void* object) {
  if (!list) return 0;
  HTList* e = static_cast<HTList*>(malloc(sizeof(HTList)));
  if (!e) return 0;
  e->object = object;
  e->next = list->next;
  list->next = e;
  return 1;
}

int HTList_appendObject(HTList* list, void* object) {
  if (!list) return 0;
  while (list->next) list = list->next;
  // The tail element stands in for the header, so the new one is linked right after it.
  return HTList_addObject(list, object);
}

int HTList_quickRemoveElement(HTList* element, HTList* previous) {
  // The caller must pass the element directly before; that is not checked, and a wrong one would
  // cut out other elements.
  if (!element || !previous) return 0;
  previous->next = element->next;
  free(element);
  return 1;
}

int HTList_removeObject(HTList* list, void* object) {
  if (!list) return 0;
  // Takes out just the match nearest the front, the newest if objects were only added.
  for (HTList* prev = list; prev->next; prev = prev->next)
    if (prev->next->object == object) return HTList_quickRemoveElement(prev->next, prev);
  return 0;
}

int HTList_removeObjectAll(HTList* list, void* object) {
  if (!list) return 0;
  int found = 0;
  HTList* prev = list;
  while (prev->next) {
    if (prev->next->object == object) {
      // prev stays put, as its new next has not been tested yet; this also catches adjacent
      // duplicates.
      HTList_quickRemoveElement(prev->next, prev);
      found = 1;
    } else {
      prev = prev->next;
    }
  }
  return found;
}

void* HTList_removeLastObject(HTList* list) {
  if (!list || !list->next) return nullptr;
  HTList* e = list->next;
  void* object = e->object;
  HTList_quickRemoveElement(e, list);
  return object;
}

void* HTList_removeFirstObject(HTList* list) {
  if (!list || !list->next) return nullptr;
  HTList* prev = list;
  while (prev->next->next) prev = prev->next;
  void* object = prev->next->object;
  HTList_quickRemoveElement(prev->next, prev);
  return object;
}

void* HTList_firstObject(HTList* list) {
  if (!list || !list->next) return nullptr;
  while (list->next) list = list->next;
  return list->object;
}

int HTList_count(HTList* list) {
  int n = 0;
  for (HTList* e = list ? list->next : nullptr; e; e = e->next) n++;
  return n;
}

int HTList_indexOf(HTList* list, void* object) {
  if (!list) return -1;
  int i = 0;
  for (HTList* e = list->next; e; e = e->next, i++)
    if (e->object == object) return i;
  return -1;
}

int HTList_indexOfElement(HTList* list, HTList* element) {
  if (!list) return -2;
  // Starts at the header, which counts as -1, so "not found" has to be -2.
  int i = -1;
  for (HTList* e = list; e; e = e->next, i++)
    if (e == element) return i;
  return -2;
}

HTList* HTList_elementOf(HTList* list, void* object, HTList** previous) {
  HTList* prev = list;
  for (HTList* e = list ? list->next : nullptr; e; prev = e, e = e->next) {
    if (e->object == object) {
      if (previous) *previous = prev;
      return e;
    }
  }
  // On a miss, previous gets the tail, or the header of an empty list.
  if (previous) *previous = prev;
  return nullptr;
}

void* HTList_objectAt(HTList* list, int position) {
  if (!list || position < 0) return nullptr;
  for (HTList* e = list->next; e; e = e->next)
    if (position-- == 0) return e->object;
  return nullptr;
}

void* HTList_removeObjectAt(HTList* list, int position) {
  if (!list || position < 0) return nullptr;
  for (HTList* prev = list; prev->next; prev = prev->next) {
    if (position-- == 0) {
      void* object = prev->next->object;
      HTList_quickRemoveElement(prev->next, prev);
      return object;
    }
  }
  return nullptr;
}

// compare(a, b) >= 0 places a before b. Each element after the sorted part
// goes to the front, or before the first sorted element (from the second on)
// it may precede, or stays as the new tail.
int HTList_insertionSort(HTList* list, HTComparer* compare) {
  if (!list || !list->next || !compare) {
    HTTRACE(SHOW_CORE_TRACE, "List........ nothing to sort\n");
    return 0;
  }
  // tail is the end of the sorted part. With compare as a - b, 3, 1, 2 goes: 1 stays as the tail,
  // then 2 lands before 1, giving 3, 2, 1.
  HTList* tail = list->next;
  while (tail->next) {
    HTList* x = tail->next;
    // Equal objects count as preceding, so those that compare equal do not keep their order.
    if (compare(x->object, list->next->object) >= 0) {
      tail->next = x->next;
      x->next = list->next;
      list->next = x;
      continue;
    }
    HTList* prev = list->next;
    HTList* c = prev->next;
    // Stopping at x keeps the search within the sorted part.
    while (c != x && compare(x->object, c->object) < 0) {
      prev = c;
      c = c->next;
    }
    if (c == x) {
      tail = x;
    } else {
      // Unlink x before linking it in again. tail does not move, since its next is now the
      // following unsorted element.
      tail->next = x->next;
      x->next = c;
      prev->next = x;
    }
  }
  return 1;
}
