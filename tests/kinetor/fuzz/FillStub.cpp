// The fuzzer links the scaling code for bitmaps but not the fill library it
// also holds for pattern fields, which the player never reaches.
#include "imaging/Fills.h"

int FILL_CORE::Paint(PXMP&, AREA) { return 0; }
