/*
 * Carries out the writes to an element's lazily made format and animation entries. Both
 * assignments end in the record already held or in one that Grant makes, so a copy never shares
 * its source's record.
 */
#include "html/ElementFormat.h"

#include <cstring>
#include <new>

int ELMT_MRPH_BOX::Set(const ELMT_MRPH* entries) {
  if (!entries) {
    side.Rest();
    return 1;
  }
  FRMT_MORPHS m;
  memcpy(m.entries, entries, sizeof m.entries);  // entries may be the box's own
  return side.Set(m);
}

const ELMT_FRMT ELMT_FRMT_BOX::Resting = {};

ELMT_FRMT* ELMT_FRMT_BOX::Grant() {
  if (held) return held;
  held = new (std::nothrow) ELMT_FRMT{};
  if (held) return held;
  static thread_local ELMT_FRMT spare;
  // Failed grants on one thread share this object, so a second one wipes what was written through
  // the first.
  spare = Resting;
  return &spare;
}

void ELMT_FRMT_BOX::Rest() {
  delete held;
  held = nullptr;
}

ELMT_FRMT_BOX& ELMT_FRMT_BOX::operator=(const ELMT_FRMT_BOX& other) {
  if (&other == this) return *this;
  if (!other.held) {  // a format once made stays where it is: callers hold references
    if (held) *held = Resting;
    return *this;
  }
  return *this = *other.held;
}

ELMT_FRMT_BOX& ELMT_FRMT_BOX::operator=(const ELMT_FRMT& given) {
  if (&given != held) *Grant() = given;
  return *this;
}
