// Measuring and painting 100,000 characters of mixed text at 13 pixels
// through FREE_FONT (glyph cache) against plain FreeType calls that load and
// render every glyph and blend its coverage the same way.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

#include "imaging/FreeType.h"
#include "imaging/Lookup.h"

namespace {

const char16_t* const FontFile = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int Line = 100, Lines = 1000, Size = 13;

// The 82-character sample is repeated and cut at 100,000. As 82 does not divide 100, the lines
// start at different places in it: the second begins 18 characters in.
std::u16string MixedText() {
  std::u16string sample = u"The quick brown fox jumps over 13 lazy dogs; café, naïve, Ærøskøbing — 42% (x+y)² ";
  std::u16string text;
  while (text.size() < size_t(Line) * Lines) text += sample;
  text.resize(size_t(Line) * Lines);
  return text;
}

// The canvas is only 40 pixels high: the 1,000 lines are painted over each other at the same spot.
PXMP Canvas() {
  PXMP p;
  p.Configure(1400, 40, 32, 0, 0);
  std::memset(p.raster, 0, size_t(p.rasterSize));
  return p;
}

void FontEngine(benchmark::State& state) {
  FREE_TYPE engine;
  engine.shippedFolder = u"/nonexistent/";
  engine.Configure();
  TEXT<char16_t> file(FontFile);
  TEXT<char16_t>* paths[8] = {&file};
  // The font is taken once and kept through all rounds, so glyphs cached in the first can serve
  // the later ones.
  FREE_FONT* font = engine.GrantFont(u"dejavu sans", 2, 0x1014, Size, paths);
  if (!font) {
    state.SkipWithError("no font");
    return;
  }
  std::u16string text = MixedText();
  PXMP canvas = Canvas();
  for (auto _ : state) {
    long width = 0;
    for (int i = 0; i < Lines; i++) {
      const char16_t* line = text.data() + size_t(i) * Line;
      width += font->Measure(line, Line, 0);
      font->Render(line, Line, canvas, 0, 10, 0x202020, 255, 0, AREA());
    }
    benchmark::DoNotOptimize(width);
  }
  font->Detach();
  state.SetItemsProcessed(int64_t(state.iterations()) * Line * Lines);
}

void PlainFreeType(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  // FreeType returns nonzero on failure, and the || keeps FT_New_Face from running without a
  // library.
  if (FT_Init_FreeType(&library) || FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
    state.SkipWithError("no font");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, Size);
  std::u16string text = MixedText();
  PXMP canvas = Canvas();
  // Metrics are in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel: 800 gives
  // 832 >> 6 = 13.
  int base = 10 + int((face->size->metrics.ascender + 32) >> 6);
  for (auto _ : state) {
    long width = 0;
    for (int i = 0; i < Lines; i++) {
      const char16_t* line = text.data() + size_t(i) * Line;
      long pen = 0;
      for (int k = 0; k < Line; k++) {  // measuring
        // Nothing is kept between loads, so each character is loaded once here to measure and once
        // more below to paint.
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, line[k]), FT_LOAD_DEFAULT)) continue;
        pen += face->glyph->advance.x;
      }
      width += (pen + 32) >> 6;
      pen = 0;
      for (int k = 0; k < Line; k++) {  // painting
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, line[k]), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) continue;
        FT_GlyphSlot g = face->glyph;
        // bitmap_top counts upwards from the baseline while canvas rows grow downwards, so it is
        // subtracted.
        int gx = int((pen + 32) >> 6) + g->bitmap_left, gy = base - g->bitmap_top;
        for (unsigned y = 0; y < g->bitmap.rows; y++) {
          if (gy + int(y) < 0 || gy + int(y) >= canvas.height) continue;
          for (unsigned x = 0; x < g->bitmap.width; x++) {
            int px = gx + int(x);
            if (px < 0 || px >= canvas.width) continue;
            unsigned m = g->bitmap.buffer[y * unsigned(g->bitmap.pitch) + x];
            if (!m) continue;
            uint8_t* q = canvas.Row(gy + int(y)) + 4 * px;
            // Byte 0 takes the coverage m as if its colour were 255; the other three take the gray
            // 0x20 that FontEngine paints with. What was there before is weighted by 255 - m.
            q[0] = uint8_t(m + ByteScale(q[0], 255 - m));
            for (int c = 1; c < 4; c++) q[c] = uint8_t(ByteScale(q[c], 255 - m) + ByteScale(0x20, m));
          }
        }
        pen += g->advance.x;
      }
    }
    benchmark::DoNotOptimize(width);
  }
  // The face goes first: FT_Done_FreeType would free it along with the library.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(int64_t(state.iterations()) * Line * Lines);
}

}  // namespace

BENCHMARK(FontEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFreeType)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
