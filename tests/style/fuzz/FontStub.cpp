// The style fuzzer reads sheets and never realises fonts; the font engine
// the element layer calls is left out of its build.
#include "imaging/FreeType.h"

FREE_FONT* FREE_TYPE::GrantFont(const char16_t*, unsigned, unsigned, int, TEXT<char16_t>**) { return nullptr; }
FONT_NAME* FREE_TYPE::FindFontPath(FONT_NAME*, unsigned&) { return nullptr; }
void FREE_FACE::RetainFont(FREE_FONT&, int) {}
void FREE_FACE::ReleaseFont(FREE_FONT&, int) {}
