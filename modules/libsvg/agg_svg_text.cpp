// Text of the scene builder: font choice, positions, glyph outlines through
// the rasterizer library's FreeType engine, measuring, alignment and
// shrinking to a maximum width.

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "agg_svg_builder.h"
#include "agg_svg_text.h"
#include "core/Unicode.h"
#include "imaging/FreeType.h"

namespace agg {
namespace svg {

namespace {

FREE_TYPE* engine = nullptr;

// The program's font engine: the file of the font it grants for the family.
int engine_font_finder(const char16_t* family, unsigned style, TEXT<char>& path, unsigned& face_style) {
  if (!engine) return 0;
  FREE_FONT* font = engine->GrantFont(family, 0, style, 16, nullptr);
  if (!font) return 0;
  const char16_t* file = font->LayPath();
  TEXT<char16_t> name(font->LayName() ? font->LayName() : u"");
  if (!file || !*file || !UNCD::EncodeFileName(file, wstrlen(file), path)) path.Clear();
  font->Detach();
  face_style = FREE_TYPE::NormalizeFontName(name);
  return path.IsValid() ? 1 : 0;
}

font_finder finder = engine_font_finder;

typedef font_engine_freetype_int32 font_engine;
typedef font_cache_manager<font_engine> font_cache;

// Fonts (a face at a size and transform) the glyph cache keeps.
constexpr unsigned max_cached_fonts = 32;

// The faces and glyph outlines of this thread's text, kept between calls:
// opening a face and hinting its glyphs cost far more than drawing them.
// FreeType maps a face's file: a file whose identity, size or times changed
// since it was opened (rewritten in place, it would fault on the next glyph),
// or more files than the engine keeps open, start a fresh engine.
struct text_fonts {
  struct file {
    TEXT<char> path;
    unsigned long long node;
    long long size, time, change;
    bool operator!=(const file& o) const {
      return node != o.node || size != o.size || time != o.time || change != o.change;
    }
  };
  font_engine engine{32};
  font_cache cache{engine, max_cached_fonts};
  std::vector<file> files;
  std::vector<std::string> signatures;  // the fonts the cache holds
};

constexpr size_t max_text_files = 16;

thread_local std::unique_ptr<text_fonts> held_fonts;

// This thread's engine with the file loaded, or null when it cannot be read.
text_fonts* fonts_for(const TEXT<char>& path) {
  struct stat info;
  if (!path.IsValid() || stat(path.LayData(), &info) != 0) return nullptr;
  text_fonts::file now = {path, (unsigned long long)info.st_ino, (long long)info.st_size,
                          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
  text_fonts::file* known = nullptr;
  if (held_fonts)
    for (text_fonts::file& f : held_fonts->files)
      if (f.path == path) known = &f;
  if (!held_fonts || (known && *known != now) ||
      (!known && held_fonts->files.size() >= max_text_files)) {
    held_fonts.reset(new (std::nothrow) text_fonts);
    known = nullptr;
  }
  text_fonts* held = held_fonts.get();
  if (!held || !held->engine.load_font(path.LayData(), 0, glyph_ren_outline)) {
    held_fonts.reset();
    return nullptr;
  }
  if (!known) held->files.push_back(now);
  held->engine.hinting(true);
  held->engine.flip_y(true);
  return held;
}

// The glyph cache drops its oldest font for a new one when full, moving its
// list with an overlapping copy: the cache starts afresh before that.
void make_room(text_fonts& held) {
  const char* signature = held.engine.font_signature();
  if (!signature) return;
  for (const std::string& s : held.signatures)
    if (s == signature) return;
  if (held.signatures.size() >= max_cached_fonts) {
    held.cache.~font_cache();
    new (&held.cache) font_cache(held.engine, max_cached_fonts);
    held.signatures.clear();
  }
  held.signatures.emplace_back(signature);
}

}  // namespace

void set_font_engine(FREE_TYPE* fonts) { engine = fonts; }
void set_font_finder(font_finder f) { finder = f ? f : engine_font_finder; }

// With a chooser each name of the list is registered with the page's style
// manager, which chooses the family; without one the builder keeps each
// family list itself and the font engine chooses among its names.
void builder::set_font_face(const char16_t* families, font_chooser* fonts) {
  if (!families || !*families) return;
  if (fonts) {
    unsigned numbers[max_families] = {0, 0, 0, 0};
    int count = 0;
    for (const char16_t* p = families; *p && count < max_families;) {
      const char16_t* q = p;
      while (*q && *q != ',') ++q;
      TEXT<char16_t> name(p, q - p);
      FREE_TYPE::NormalizeFontName(name);
      if (name.IsValid())
        if (unsigned n = fonts->register_family(name)) numbers[count++] = n;
      p = *q ? q + 1 : q;
    }
    if (count) m_attributes.font_face = fonts->choose_face(numbers);
    return;
  }
  TEXT<char16_t> list;
  int names = 0;
  for (const char16_t* p = families; *p && names < max_families; ++names) {
    const char16_t* q = p;
    while (*q && *q != ',') ++q;
    TEXT<char16_t> name(p, q - p);
    if (name.IsValid()) {
      if (list.IsValid()) list.Append(',');
      list.Append(name);
    }
    p = *q ? q + 1 : q;
  }
  unsigned face = 0, index = 0;
  for (LIST<TEXT<char16_t> >::ITER it = m_families.Top(); it; ++it) {
    ++index;
    if (*it == list) face = index;
  }
  if (!face) {
    if (!m_families.AppendItem(&list)) return;
    face = unsigned(m_families.LayItemCount());
  }
  m_attributes.font_face = face;
}

const char16_t* builder::family_of(unsigned face, font_chooser* fonts) const {
  if (!face) return nullptr;
  if (fonts) {
    const frame_attributes& a = m_attributes;
    const char16_t* name = fonts->choose_instance(face, a.font_weight | a.font_slant | a.font_stretch, nullptr);
    return name ? name : fonts->face_name(face);
  }
  LIST<TEXT<char16_t> >::ITER it = m_families.Top();
  for (unsigned i = 1; it && i < face; ++i) ++it;
  return it ? it->LayData() : nullptr;
}

void builder::prepare_text(const double* xs, const double* ys, int x_count, int y_count, bool x_relative,
                           bool y_relative) {
  if (x_count > max_text_positions) x_count = max_text_positions;
  if (y_count > max_text_positions) y_count = max_text_positions;
  double sum = m_text_x;
  for (int i = 0; xs && i < x_count; ++i) {
    sum += xs[i];
    m_text_xs[i] = x_relative ? sum : xs[i];
  }
  sum = m_text_y;
  for (int i = 0; ys && i < y_count; ++i) {
    sum += ys[i];
    m_text_ys[i] = y_relative ? sum : ys[i];
  }
  m_attributes.even_odd = m_attributes.clip_even_odd = 1;
  // The mean scale of a plain matrix comes out a hair below 1.
  if (m_attributes.stroke_kind == paint_none && m_attributes.font_size * m_attributes.transform.scale() < 16 - 1e-6)
    m_attributes.text_outline = 1;
}

// Horizontal scale of a synthetic stretch: 0.15 per doubling or halving.
static double stretch_scale(unsigned stretch) {
  double scale = 1;
  if (stretch > 4096) {
    for (double v = 4096; v < stretch; v *= 2) scale += 0.15;
  } else if (stretch && stretch < 4096) {
    for (double v = 4096; v > stretch; v /= 2) scale -= 0.15;
  }
  return scale;
}

int builder::draw_text(const char16_t* text, font_chooser* chooser, double max_width, SVGT_MTRC* metrics) {
  const frame_attributes& attr = m_attributes;
  unsigned style = attr.font_weight | attr.font_slant | attr.font_stretch;

  if (!text) return 0;
  // The first name of the family list the font engine has a file for.
  TEXT<char> path;
  unsigned face_style = 0;
  bool found = false;
  const char16_t* list = nullptr;
  if (chooser && attr.font_face) {
    // The page's choice: a downloaded file of the family, else its name.
    const TEXT<char16_t>* files[8] = {};
    list = chooser->choose_instance(attr.font_face, style, files);
    if (files[0] && files[0]->IsValid() && UNCD::EncodeFileName(files[0]->LayData(), files[0]->count, path)) {
      found = true;
      face_style = style;
    }
    if (!list) list = chooser->face_name(attr.font_face);
  } else {
    list = family_of(attr.font_face, nullptr);
  }
  if (list && !found) {
    for (const char16_t* p = list; *p && !found;) {
      const char16_t* q = p;
      while (*q && *q != ',') ++q;
      TEXT<char16_t> name(p, q - p);
      FREE_TYPE::NormalizeFontName(name);
      found = name.IsValid() && finder(name.LayData(), style, path, face_style) != 0;
      p = *q ? q + 1 : q;
    }
  }
  if (!found && !finder(u"", style, path, face_style)) return 0;
  text_fonts* held = fonts_for(path);
  if (!held) return 0;
  font_engine& fonts = held->engine;
  font_cache& cache = held->cache;

  double hscale = 1;
  if (attr.font_stretch && attr.font_stretch != 4096 && (face_style & 0xFFF00u) == 0x1000u)
    hscale = stretch_scale(attr.font_stretch);

  double size = attr.font_size, word = attr.word_spacing, letter = attr.letter_spacing;
  double pen_x = m_text_xs[0], pen_y = m_text_ys[0];
  while (size > 4) {
    fonts.height(size);
    fonts.transform(trans_affine_scaling(hscale, 1));
    make_room(*held);
    bool kern = attr.kerning == 2 || (attr.kerning == 1 && size > 8);
    double start_x = m_text_xs[0], start_y = m_text_ys[0], offset = 0;
    bool measure = !(attr.text_anchor == 0 && max_width == 0 && !metrics);
    bool again = false;
    for (int pass = measure ? 0 : 1; pass < 2; ++pass) {
      pen_x = start_x + offset;
      pen_y = start_y;
      double least = 0, greatest = 0;
      cache.reset_last_glyph();
      for (const char16_t* u = text; *u; ++u) {
        const glyph_cache* glyph = cache.glyph(*u);
        if (!glyph) continue;
        if (kern) cache.add_kerning(&pen_x, &pen_y);
        if (pass == 1) {
          cache.init_embedded_adaptors(glyph, pen_x, pen_y);
          m_storage.concat_path(cache.path_adaptor());
        }
        pen_x += glyph->advance_x + (*u == 32 ? word : letter);
        pen_y += glyph->advance_y;
        if (glyph->bounds.y1 < least) least = glyph->bounds.y1;
        if (glyph->bounds.y2 > greatest) greatest = glyph->bounds.y2;
      }
      if (pass == 1) break;
      double width = pen_x - start_x;
      if (max_width > 0 && width > max_width) {
        if (word > 0) word -= 1;
        if (letter >= 0) letter -= 1;
        if (hscale > 0.6 + 1e-9) hscale -= 0.1;
        else size -= 1;
        again = true;
        break;
      }
      if (attr.text_anchor == 1) offset = -width / 2;
      else if (attr.text_anchor == 2) offset = -width;
      if (metrics) {
        metrics->width = int32_t(std::lround(width));
        metrics->left = int32_t(std::lround(-offset));
        metrics->right = int32_t(std::lround(width + offset));
        metrics->ascent = int32_t(std::lround(-least));
        metrics->descent = int32_t(std::lround(greatest));
        return 1;
      }
    }
    if (!again) break;
  }
  m_text_x = pen_x;
  m_text_y = pen_y;
  return 1;
}

}  // namespace svg
}  // namespace agg
