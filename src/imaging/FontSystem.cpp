// The font services the system layer registers for the font engine.
#include "imaging/FontSystem.h"

#include <atomic>

namespace {
// Set once at start, read from any thread.
std::atomic<const FONT_SYSTEM*> Services{nullptr};
}  // namespace

void RegisterFontSystem(const FONT_SYSTEM* system) { Services.store(system, std::memory_order_release); }

int LaySystemFontPath(const char16_t* family, unsigned style, TEXT<char16_t>& path) {
  const FONT_SYSTEM* s = Services.load(std::memory_order_acquire);
  return s && s->laySystemFontPath ? s->laySystemFontPath(family, style, path) : 0;
}

int LayProgramFolder(TEXT<char16_t>& folder) {
  const FONT_SYSTEM* s = Services.load(std::memory_order_acquire);
  return s && s->layProgramFolder ? s->layProgramFolder(folder) : 0;
}

void LaySystemFontFolders(TEXT<char16_t>& folders) {
  const FONT_SYSTEM* s = Services.load(std::memory_order_acquire);
  if (s && s->layFontFolders) s->layFontFolders(folders);
}
