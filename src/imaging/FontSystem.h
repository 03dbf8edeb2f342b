// The system layer's font services as the font engine reaches them. They are
// declared weak: a program linked without the system layer (a tool, a test)
// has none, and the engine then knows only the shipped fonts beside the
// running executable.
#pragma once
#include "core/Text.h"

// The system's font file for a family and style: 1 when the family's own
// file was found; 0 with the system's standard font (or an empty path).
int LaySystemFontPath(const char16_t* family, unsigned style, TEXT<char16_t>& path) __attribute__((weak));
// The folder of the executable as the system layer recorded it, ending in '/'.
int LayProgramFolder(TEXT<char16_t>& folder) __attribute__((weak));
