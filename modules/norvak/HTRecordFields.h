// Accessors of a request's or a response's fields, for Record (HTRequest or
// HTResponse). Seldom-set fields live in a second record that More(r) makes
// on first use; until then they read as their initial value.
#pragma once

#include "HTString.h"

// A field of the record itself: getter answering Null for a null record, and
// setter.
#define HT_RECORD_VALUE(Record, Type, Getter, Name, Field, Null)       \
  Type Record##_##Getter(Record* r) { return r ? r->Field : Null; } \
  void Record##_set##Name(Record* r, Type v) {                      \
    if (r) r->Field = v;                                            \
  }
// A seldom-set field: Initial until set; setting it to that value makes no
// second record.
#define HT_RECORD_MORE(Record, Type, Getter, Name, Field, Null, Initial)                          \
  Type Record##_##Getter(Record* r) { return r ? (r->more ? r->more->Field : Initial) : Null; } \
  void Record##_set##Name(Record* r, Type v) {                                                \
    if (!r || (!r->more && v == Initial)) return;                                             \
    if (auto* m = More(r)) m->Field = v;                                                      \
  }
// A seldom-set owned text: getter and copying setter.
#define HT_RECORD_MORE_TEXT(Record, Name, Setter, Field)                                          \
  const char* Record##_##Name(Record* r) { return r && r->more ? r->more->Field : nullptr; } \
  void Record##_##Setter(Record* r, const char* v) {                                         \
    if (!r || (!r->more && !v)) return;                                                      \
    if (auto* m = More(r)) HTSACopy(&m->Field, v);                                           \
  }
