// The SVG fuzzer draws text through its own font finder; the font engine
// the scene builder would ask otherwise is left out of its build.
#include "imaging/FreeType.h"

FREE_FONT* FREE_TYPE::GrantFont(const char16_t*, unsigned, unsigned, int, TEXT<char16_t>**) { return nullptr; }
void FREE_FACE::RetainFont(FREE_FONT&, int) {}
void FREE_FACE::ReleaseFont(FREE_FONT&, int) {}
