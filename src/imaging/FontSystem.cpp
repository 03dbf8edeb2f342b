// The system layer's font lookup and program folder, for the font engine.
#include "imaging/FontSystem.h"

#include "sys/System.h"

int LaySystemFontPath(const char16_t* family, unsigned style, TEXT<char16_t>& path) {
  return SYST::FindFont(family, 0, style, 0, path);
}

int LayProgramFolder(TEXT<char16_t>& folder) {
  folder = System.executableFolder;
  return folder.IsValid();
}
