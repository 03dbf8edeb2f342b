// The system's font services as the font engine reaches them. The system
// layer, which sits above imaging, sets them when it configures; until then
// (a tool, a test without it) the engine knows only the shipped fonts beside
// the running executable.
#pragma once
#include "core/Text.h"

struct FONT_SYSTEM {
  // The system's font file for a family and style: 1 when the family's own
  // file was found; 0 with the system's standard font (or an empty path).
  int (*laySystemFontPath)(const char16_t* family, unsigned style, TEXT<char16_t>& path);
  // The folder of the executable as the system layer recorded it, ending in '/'.
  int (*layProgramFolder)(TEXT<char16_t>& folder);
  // The folders the system keeps fonts in, for the PDF library.
  TEXT<char16_t>& (*layFontFolders)(TEXT<char16_t>& folders);
};

// Sets the services (null: none); any member may be null.
void RegisterFontSystem(const FONT_SYSTEM* system);

// The registered services; each answers 0 (or leaves the text empty) when
// none is set.
int LaySystemFontPath(const char16_t* family, unsigned style, TEXT<char16_t>& path);
int LayProgramFolder(TEXT<char16_t>& folder);
void LaySystemFontFolders(TEXT<char16_t>& folders);
