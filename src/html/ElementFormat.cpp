#include "html/ElementFormat.h"

#include <cstring>

#include "core/Memory.h"

namespace {

constexpr ELMT_MRPH Resting = {0, FRMT_TIMING_EASE, 0, 0, 0, 1, 0, 0};
const ELMT_MRPH RestingEntries[FRMT_MORPH_SLOTS] = {Resting, Resting, Resting, Resting};

bool Rests(const ELMT_MRPH& m) { return !memcmp(&m, &Resting, sizeof m); }

}  // namespace

ELMT_MRPH_BOX& ELMT_MRPH_BOX::operator=(const ELMT_MRPH_BOX& other) {
  if (&other != this) Set(other.entries);
  return *this;
}

ELMT_MRPH_BOX::~ELMT_MRPH_BOX() { FreeMemory(entries); }

const ELMT_MRPH* ELMT_MRPH_BOX::begin() const { return entries ? entries : RestingEntries; }

ELMT_MRPH* ELMT_MRPH_BOX::Grant() {
  if (!entries) {
    entries = static_cast<ELMT_MRPH*>(AllocateMemory(sizeof RestingEntries));
    if (entries) memcpy(entries, RestingEntries, sizeof RestingEntries);
  }
  return entries;
}

int ELMT_MRPH_BOX::Set(const ELMT_MRPH* given) {
  bool resting = true;
  for (int k = 0; given && k < int(FRMT_MORPH_SLOTS) && resting; ++k) resting = Rests(given[k]);
  if (resting) {
    FreeMemory(entries);
    entries = nullptr;
    return 1;
  }
  if (given == entries) return 1;
  if (!Grant()) return 0;
  memmove(entries, given, sizeof RestingEntries);
  return 1;
}
