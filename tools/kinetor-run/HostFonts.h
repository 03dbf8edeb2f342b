// The host's system fonts for movie texts, over the font engine with the
// shipped DejaVu faces: the player's device names arrive as "dejavu serif",
// "dejavu sans" and "dejavu mono"; any other family falls back to DejaVu Sans.
#pragma once
#include <cstring>
#include <mutex>
#include <string>

#include "imaging/FreeType.h"
#include "imaging/Pixmap.h"

class HOST_FONTS {
public:
  // The shipped "fnt/" folder; empty: the engine's own (beside the executable).
  explicit HOST_FONTS(const char16_t* folder = nullptr) : folder(folder ? folder : u"") {}

  // The player's style bits: 7 bold, 0x20 italic; size in pixels.
  FREE_FONT* Grant(const char16_t* family, unsigned typeface, unsigned style, int size) {
    if (size < 1 || !Ready()) return nullptr;
    static const char16_t* const known[] = {u"dejavu serif", u"dejavu sans", u"dejavu mono"};
    const char16_t* face = u"dejavu sans";
    unsigned kind = 2;
    for (int i = 0; i < 3; i++)
      if (family && !Compare(family, known[i])) face = known[i], kind = unsigned(i + 1);
    if (face == known[1] && (typeface == 1 || typeface == 3)) kind = typeface;
    unsigned word = ((style & 7) == 7 ? FontBold : FontRegular) | (style & 0x20 ? FontItalic : FontRoman) |
                    FontNormalWidth;
    return engine.GrantFont(face, kind, word, size, nullptr);
  }

  // Draws the text with its baseline at y; the advance in pixels.
  int Render(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) {
    if (!font || !text.count) return 0;
    unsigned opacity = unsigned(colour >> 24) & 255;
    font->Render(text.data, int(text.count), target, x, y - font->baseline, colour & 0xFFFFFF, opacity, 0, AREA());
    return font->Measure(text.data, int(text.count), 0);
  }

  void Release(FREE_FONT* font) {
    if (font) font->face->ReleaseFont(*font, 1);
  }

private:
  static int Compare(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) a++, b++;
    return *a != *b;
  }
  bool Ready() {
    std::lock_guard<std::mutex> g(m);
    if (!configured) {
      if (!folder.empty()) engine.shippedFolder = folder.c_str();
      configured = engine.Configure() ? 1 : -1;
    }
    return configured > 0;
  }

  std::u16string folder;
  FREE_TYPE engine;
  std::mutex m;
  int configured = 0;
};
