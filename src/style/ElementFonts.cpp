// An element's fonts: the main font and the small-capitals font at three
// quarters of its size, each one counted use of a font of the font engine,
// taken over from the parent when nothing differs.
#include <cstring>

#include "imaging/FreeType.h"
#include "style/ElementLayer.h"
#include "style/Expressions.h"
#include "style/LayerMath.h"
#include "style/StyleManager.h"

using namespace layer_math;

namespace {

enum : unsigned {
  KindSerif = 1,
  KindSans = 2,
  KindMonospace = 3,
};

// Keyword sizes in pixels before the zoom.
struct KEYWORD_SIZE {
  unsigned keyword;
  int pixels;
};
const KEYWORD_SIZE KeywordSizes[] = {
    {CSS_SETTING_XX_SMALL, 9}, {CSS_SETTING_X_SMALL, 11}, {CSS_SETTING_SMALL, 13},  {CSS_SETTING_MEDIUM, 16},
    {CSS_SETTING_LARGE, 19},   {CSS_SETTING_X_LARGE, 24}, {CSS_SETTING_XX_LARGE, 32},
};

void Release(ELMT_FONT& f) {
  if (f.font && f.font->face) f.font->face->ReleaseFont(*f.font, 1);
  f.font = nullptr;
}

void Retain(FREE_FONT* font) {
  if (font && font->face) font->face->RetainFont(*font, 1);
}

void ReleaseCaps(ELMT_FRMT& format) {
  ELMT_FONT caps = *format.caps_font;
  Release(caps);
  format.caps_font.Rest();
}

void ReleaseBoth(ELMT_FRMT& format) {
  Release(format.font);
  ReleaseCaps(format);
  format.font_state = FRMT_FONT_NONE;
}

// Puts f, one counted use, in place of the main font (which 0) or the
// small-capitals font, releasing the one it replaces. 0 when out of memory:
// f is released and the element is left without small capitals.
int Place(ELMT_FRMT& format, int which, ELMT_FONT f) {
  if (!which) {
    Release(format.font);
    format.font = f;
    return 1;
  }
  ReleaseCaps(format);
  if (format.caps_font.Set(f)) return 1;
  Release(f);
  return 0;
}

int Store(ELMT_FRMT& format, int which, FREE_FONT* font, unsigned face, unsigned style, int size) {
  ELMT_FONT f = {};
  f.font = font;
  f.face = face;
  f.style = uint16_t(style);
  f.size = int16_t(size);
  f.em = font ? font->pixelsPerEm : int16_t(0);
  f.x_height = font ? font->xHeight : int16_t(0);
  return Place(format, which, f);
}

bool Matches(const ELMT_FONT& f, unsigned face, unsigned style, int size) {
  return f.font && f.face == face && f.style == style && f.size == size;
}

bool IsMonospaceTag(unsigned tag) {
  return tag == HTML_TAG_CODE || tag == HTML_TAG_ISINDEX || tag == HTML_TAG_KBD || tag == HTML_TAG_PRE ||
         tag == HTML_TAG_TT;
}

// The family name to ask the font engine for: the user's standard
// families for the four generic faces, else the web-font family's.
const char16_t* FamilyName(const FRMT_MTRC& metrics, unsigned face, unsigned style,
                           const TEXT<char16_t>* files[STYL_FONT_INSTANCES]) {
  for (unsigned k = 0; k < STYL_FONT_INSTANCES; ++k) files[k] = nullptr;
  switch (face) {
    case FRMT_FACE_DEFAULT: return ELMT_LAYR::standardFamilies[0];
    case FRMT_FACE_SERIF: return ELMT_LAYR::standardFamilies[1];
    case FRMT_FACE_SANS: return ELMT_LAYR::standardFamilies[2];
    case FRMT_FACE_MONOSPACE: return ELMT_LAYR::standardFamilies[3];
    default: break;
  }
  const TEXT<char16_t>* name = metrics.manager->ChooseFontInstance(face, style, files);
  if (!name) name = metrics.manager->LayFontFace(face);  // a local family the engine finds by name
  return name && name->count ? name->data : nullptr;
}

FREE_FONT* Grant(const FRMT_MTRC& metrics, unsigned face, unsigned kind, unsigned style, int size) {
  if (!metrics.fonts) return nullptr;
  const TEXT<char16_t>* files[STYL_FONT_INSTANCES];
  const char16_t* family = FamilyName(metrics, face, style, files);
  TEXT<char16_t>* paths[STYL_FONT_INSTANCES];
  for (unsigned k = 0; k < STYL_FONT_INSTANCES; ++k) paths[k] = const_cast<TEXT<char16_t>*>(files[k]);
  return metrics.fonts->GrantFont(family, kind, style, size, files[0] ? paths : nullptr);
}

}  // namespace

int ELMT_LAYR::LayFontSize(const FRMT_MTRC& metrics) const {
  uint32_t w = style ? style->font_size : 0;
  if (!w) return metrics.root_font;
  int64_t s = STYL::LayQuantity(w);
  int64_t c = Combine(metrics.zoom, metrics.text_zoom);
  unsigned type = STYL::LayType(w);
  if (type == CSS_TYPE_PIXELS) return Narrow(Scale(s, c));
  int64_t f = above ? above->font.size : metrics.root_font;
  int64_t x = above ? above->font.x_height : f / 2;
  int64_t l = above ? above->line_height : metrics.root_line;
  switch (type) {
    case CSS_TYPE_EM: return Narrow(Divide(f * s, 100));
    case CSS_TYPE_EX: return Narrow(Divide(x * s, 100));
    case CSS_TYPE_LH: return Narrow(Divide(l * s, 100));
    case CSS_TYPE_REM: return Narrow(Divide(metrics.root_font * s, 100));
    case CSS_TYPE_RLH: return Narrow(Divide(metrics.root_line * s, 100));
    case CSS_TYPE_VW:
      return metrics.view_width < 0 ? FRMT_NONE : Narrow(Divide(int64_t(metrics.view_width) * s, 10000));
    case CSS_TYPE_VH:
      return metrics.view_height < 0 ? FRMT_NONE : Narrow(Divide(int64_t(metrics.view_height) * s, 10000));
    case CSS_TYPE_PERCENT: return f < 0 ? FRMT_NONE : Narrow(Divide(f * s, 10000));
    case CSS_TYPE_FORMULA: {
      CSS_METRICS m;
      m.viewportWidth = metrics.view_width;
      m.viewportHeight = metrics.view_height;
      m.scale = metrics.zoom;
      m.rootFontSize = metrics.root_font;
      m.rootLineHeight = metrics.root_line;
      m.fontSize = int(f);
      m.xHeight = int(x);
      m.lineHeight = int(l);
      return style->EvaluateExpression(STYL::LayValue(w), int(f), m, element);
    }
    case CSS_TYPE_INHERIT: return int(f);
    case CSS_TYPE_KEYWORD: {
      unsigned k = STYL::LayCode(w);
      if (k == CSS_SETTING_LARGER) return int(f + f / 8);
      if (k == CSS_SETTING_SMALLER) return int(f - f / 8);
      for (const KEYWORD_SIZE& z : KeywordSizes)
        if (z.keyword == k) return Narrow(Scale(z.pixels, c));
      return metrics.root_font;
    }
    default: return metrics.root_font;
  }
}

int ELMT_LAYR::RealizeFonts(const FRMT_MTRC& metrics) {
  if (!element || !metrics.manager) return 0;
  RegisterFontRelease(ReleaseBoth);
  ELMT_FRMT& f = *element->format;
  unsigned face, kind;
  // A family list the element only inherited is its parent's choice: the
  // parent's face, and for code and the like the monospace face, as a rule
  // of their own would have it.
  const HTML_ELMT* parent = element->LayStemElement();
  bool inherited = style && parent && parent->style && above && above->font.face &&
                   !std::memcmp(style->font_family, parent->style->font_family, sizeof style->font_family);
  if (style && style->font_family[0]) {
    if (style->font_family[0] == STYL_FAMILY_INHERIT)
      face = above && above->font.face ? above->font.face : unsigned(FRMT_FACE_DEFAULT);
    else if (inherited)
      face = IsMonospaceTag(element->tag) ? unsigned(FRMT_FACE_MONOSPACE) : above->font.face;
    else
      face = metrics.manager->ChooseFontFace(style->font_family);
    kind = face == FRMT_FACE_MONOSPACE ? unsigned(KindMonospace) : style->font_genre;
    // None of the named families is to be had: the generic family that
    // ends the list stands in for them.
    // A family that only found the system's standard file is not to be had either.
    if (style->font_family[0] != STYL_FAMILY_INHERIT && !inherited &&
        !metrics.manager->HasFontFamily(face, STYL_FACE_SYSTEM)) {
      if (kind == STYL_GENRE_SERIF) face = FRMT_FACE_SERIF;
      else if (kind == STYL_GENRE_SANS) face = FRMT_FACE_SANS;
      else if (kind == STYL_GENRE_FIXED) face = FRMT_FACE_MONOSPACE;
    }
  } else if (IsMonospaceTag(element->tag)) {
    face = FRMT_FACE_MONOSPACE, kind = KindMonospace;
  } else if (style && style->font_genre == STYL_GENRE_SERIF) {
    face = FRMT_FACE_SERIF, kind = KindSerif;
  } else if (style && style->font_genre == STYL_GENRE_SANS) {
    face = FRMT_FACE_SANS, kind = KindSans;
  } else {
    face = FRMT_FACE_DEFAULT, kind = KindSans;
  }
  if (metrics.flags & FRMT_METRICS_MONOSPACE && !(element->elementFlags & HTML_ELMT_GENERATED))
    face = FRMT_FACE_MONOSPACE, kind = KindMonospace;
  unsigned bits = unsigned(LayFontWeight()) | unsigned(LayFontSlant()) | STYL_FACE_STRETCH_NORMAL;
  int size = int(Bound(LayFontSize(metrics), 0, FRMT_FONT_SIZE_LIMIT));

  int main = 1;
  if (!Matches(f.font, face, bits, size)) {
    if (above && Matches(above->font, face, bits, size)) {
      AssignOldFont(above->font, 0);
    } else if (size > 0) {
      FREE_FONT* font = Grant(metrics, face, kind, bits, size);
      if (font) Store(f, 0, font, face, bits, size);
      else main = 0;
    } else {
      Release(f.font);
      main = 0;
    }
  }

  unsigned small = unsigned(LayFontVariant());
  f.small_caps = uint8_t(small);
  if (small && main) {
    int capsSize = size * 3 / 4;
    bool have = Matches(*f.caps_font, face, bits, capsSize);
    if (!have && capsSize > 0)
      if (FREE_FONT* font = Grant(metrics, face, kind, bits, capsSize)) have = Store(f, 1, font, face, bits, capsSize);
    if (have) {
      f.font_state = FRMT_FONT_CAPS;
      return 1;
    }
  }
  ReleaseCaps(f);
  f.font_state = uint8_t(main && f.font.font ? FRMT_FONT_MAIN : FRMT_FONT_NONE);
  return f.font_state ? 1 : 0;
}

int ELMT_LAYR::AssignOldFont(const ELMT_FONT& source, int which) {
  RegisterFontRelease(ReleaseBoth);
  ELMT_FRMT& format = *element->format;
  if (&source == (which ? &*format.caps_font : &format.font)) return 1;
  Retain(source.font);  // before the release, in case both name one font
  return Place(format, which, source);
}

int ELMT_LAYR::AssignNewFont(FREE_FONT* font, unsigned face, unsigned style, int size, int which) {
  RegisterFontRelease(ReleaseBoth);
  return Store(*element->format, which, font, face, style, size);
}

unsigned ELMT_LAYR::InstalledFaceKind(void* engine, const TEXT<char16_t>& family) {
  FREE_TYPE* fonts = static_cast<FREE_TYPE*>(engine);
  FONT_NAME* node = fonts && family.count ? fonts->names.GrantItem(family) : nullptr;
  unsigned style = FontStyleDefault;
  if (!node || !fonts->FindFontPath(node, style)) return 0;
  if (style & FontFoundOwn) return STYL_FACE_SYSTEM;
  return style & FontFoundSubstitute ? unsigned(STYL_FACE_FILE) : 0u;
}

void ELMT_LAYR::ClearFonts() { ReleaseBoth(*element->format); }
