// The system's font lookup and program folder, registered for the font engine.
#include "sys/FontServices.h"

#include "imaging/FontSystem.h"
#include "sys/System.h"

namespace {

int LayFontPath(const char16_t* family, unsigned style, TEXT<char16_t>& path) {
  return SYST::FindFont(family, 0, style, 0, path);
}

int LayExecutableFolder(TEXT<char16_t>& folder) {
  folder = System.executableFolder;
  return folder.IsValid();
}

const FONT_SYSTEM Services = {LayFontPath, LayExecutableFolder, SYST::LayFontLocation};

}  // namespace

void ConnectFontServices() { RegisterFontSystem(&Services); }
