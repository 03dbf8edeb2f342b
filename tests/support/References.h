// One switch for every test that compares with a committed reference file:
// VELUNOR_UPDATE_REFERENCES=1, exactly, writes the references anew from what
// the code makes. Unset, or with any other value, the tests only read them
// and no file in the tree is written.
#pragma once
#include <cstdlib>
#include <cstring>

inline bool UpdatingReferences() {
  const char* value = std::getenv("VELUNOR_UPDATE_REFERENCES");
  return value && std::strcmp(value, "1") == 0;
}
