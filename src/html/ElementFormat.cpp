#include "html/ElementFormat.h"

#include <cstring>

int ELMT_MRPH_BOX::Set(const ELMT_MRPH* entries) {
  if (!entries) {
    side.Rest();
    return 1;
  }
  FRMT_MORPHS m;
  memcpy(m.entries, entries, sizeof m.entries);  // entries may be the box's own
  return side.Set(m);
}
