// The built-in names as every machine has them, answered without a machine:
// worked out once per process and only read after, from any thread.
#pragma once
#include "Script.h"

// The ID of a built-in name (not a symbol's description); 0 when the text
// names none.
uint16_t fxBuiltInID(const sxUnit* text);
// The length of a built-in name (not a symbol's description); -1 for any
// other ID.
int32_t fxBuiltInNameLength(uint16_t ID);
