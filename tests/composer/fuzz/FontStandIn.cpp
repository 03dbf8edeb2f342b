// The composer fuzzer measures with a fixed-advance stand-in of the font
// engine: every character is 0.6 em wide, ascent 0.8 em, descent 0.2 em.
// Neither faces nor glyphs are made, so nothing outside the layout code is
// exercised, and widths are exact.
#include <new>

#include "composer/Composer.h"
#include "imaging/FreeType.h"

namespace {

FREE_FONT* Fonts[FRMT_FONT_SIZE_LIMIT + 1];

}  // namespace

FREE_FONT::FREE_FONT(FREE_FACE* owner)
    : face(owner), pixelSize(0), maxAdvance(0), lineHeight(0), ascent(0), descent(0), pixelsPerEm(0), xHeight(0),
      xHeightEstimate(0), size(nullptr), uses(0), advanceUnit(1), baseline(0), next(nullptr), glyphs(),
      glyphCount(0) {}
FREE_FONT::~FREE_FONT() {}

int FREE_FONT::Measure(const char16_t*, int length, int spacing) {
  return length <= 0 ? 0 : length * (maxAdvance + spacing);
}

long FREE_FONT::MeasureFine(const char16_t* text, int length, int spacing) {
  return long(Measure(text, length, spacing)) * 64;
}

// One face draws every character.
int FREE_FONT::DrawingMetrics(const char16_t*, int, int& ascentOut, int& descentOut) {
  ascentOut = ascent;
  descentOut = descent;
  return 0;
}

int FREE_FONT::Measure(unsigned, AREA& box) {
  box = AREA(0, 0, maxAdvance, ascent);
  return maxAdvance;
}

FREE_FONT* FREE_TYPE::GrantFont(const char16_t*, unsigned, unsigned, int size, TEXT<char16_t>**) {
  if (size < 1) size = 1;
  if (size > FRMT_FONT_SIZE_LIMIT) size = FRMT_FONT_SIZE_LIMIT;
  if (!Fonts[size]) {
    FREE_FONT* f = new (std::nothrow) FREE_FONT(nullptr);
    if (!f) return nullptr;
    f->pixelSize = f->pixelsPerEm = int16_t(size);
    f->maxAdvance = int16_t((size * 6 + 9) / 10);
    f->ascent = int16_t((size * 8 + 9) / 10);
    f->descent = int16_t(size - f->ascent);
    f->lineHeight = int16_t(size);
    f->xHeight = int16_t(size / 2);
    Fonts[size] = f;
  }
  return Fonts[size];
}

// No installed faces: every family name is missing.
FONT_NAME* FREE_TYPE::FindFontPath(FONT_NAME*, unsigned&) { return nullptr; }

void FREE_FACE::RetainFont(FREE_FONT&, int) {}
void FREE_FACE::ReleaseFont(FREE_FONT&, int) {}

// Layout alone: no scroll bar widgets.
void HTML_CMPS::ConfigureScrollBars(WDGT_HLDR*) {}
void HTML_CMPS::FreeScrollBars() {}
