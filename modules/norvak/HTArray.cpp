/*
 * Grows pointer storage in fixed steps and keeps a null slot at the end. The array owns its
 * storage but not the objects, which clearing and deleting leave alone.
 */
#include "HTArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kDefaultGrow = 8;
}

HTArray* HTArray_new(int grow) {
  HTArray* array = static_cast<HTArray*>(calloc(1, sizeof(HTArray)));
  if (array) array->growby = grow > 0 ? grow : kDefaultGrow;
  return array;
}

int HTArray_addObject(HTArray* array, void* object) {
  if (!array) return 0;
  // One slot is held back for the null. With a step of 8, seven objects fit and the eighth
  // addition grows the storage to 16.
  if (array->size >= array->allocated - 1) {
    void** data = nullptr;
    if (array->allocated <= INT_MAX - array->growby) {
      int slots = array->allocated + array->growby;
      data = static_cast<void**>(realloc(array->data, sizeof(void*) * size_t(slots)));
      if (data) {
        memset(data + array->allocated, 0, sizeof(void*) * size_t(array->growby));
        array->data = data;
        array->allocated = slots;
      }
    }
    // A failed growth empties the array.
    if (!data) {
      free(array->data);
      array->data = nullptr;
      array->size = array->allocated = 0;
      return 0;
    }
  }
  array->data[array->size++] = object;
  return 1;
}

int HTArray_clear(HTArray* array) {
  if (!array) return 0;
  free(array->data);
  array->data = nullptr;
  array->size = array->allocated = 0;
  return 1;
}

int HTArray_delete(HTArray* array) {
  if (!array) return 0;
  free(array->data);
  free(array);
  return 1;
}

int HTArray_sort(HTArray* array, HTArrayComparer* compare) {
  if (!array || !compare) return 0;
  // The comparer receives pointers to slots, so it must dereference once to reach an object.
  if (array->size > 1) qsort(array->data, size_t(array->size), sizeof(void*), compare);
  return 1;
}
