// An opener (the application that opens a type of file) and a pair of UTF-16
// texts, the records the system layer hands to the global data and the file
// manager.
#pragma once
#include "core/Text.h"

class SRLZ;
class ICON;

struct WTKV {
  TEXT<char16_t> key;
  TEXT<char16_t> value;

  bool operator==(const WTKV& o) const { return key == o.key && value == o.value; }
  // Key, then value, each a text record.
  int Serialize(SRLZ& stream) { return key.Serialize(stream) && value.Serialize(stream) ? 1 : 0; }
};

struct OPNR {
  TEXT<char16_t> type;         // suffix without '.', or a type name
  TEXT<char16_t> name;         // display name
  TEXT<char16_t> application;  // path of the program
  ICON* icon;                  // made by the toolkit from the application; not owned here

  OPNR() : icon(nullptr) {}
  OPNR(const OPNR& o) : type(o.type), name(o.name), application(o.application), icon(nullptr) {}
  OPNR& operator=(const OPNR& o) {
    type = o.type;
    name = o.name;
    application = o.application;
    icon = nullptr;
    return *this;
  }
  bool operator==(const OPNR& o) const {
    return type == o.type && name == o.name && application == o.application;
  }
  int Serialize(SRLZ& stream) {
    return type.Serialize(stream) && name.Serialize(stream) && application.Serialize(stream) ? 1 : 0;
  }
};
