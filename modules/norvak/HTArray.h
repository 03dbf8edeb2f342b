// A growable array of object pointers whose storage always ends with at least
// one null slot, so it reads as a null-terminated array.
#pragma once

struct HTArray {
  int size;       // elements in use
  int growby;     // slots added at a time
  int allocated;  // slots of storage
  void** data;
};

typedef int HTArrayComparer(const void* a, const void* b);

HTArray* HTArray_new(int grow);
int HTArray_addObject(HTArray* array, void* object);
int HTArray_clear(HTArray* array);
int HTArray_delete(HTArray* array);
int HTArray_sort(HTArray* array, HTArrayComparer* compare);

inline int HTArray_size(const HTArray* array) { return array ? array->size : -1; }
inline void** HTArray_data(const HTArray* array) { return array ? array->data : nullptr; }
