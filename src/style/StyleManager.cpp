#include "style/StyleManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "html/StyleRegistry.h"
#include "style/ColorValue.h"

namespace {

// Doubles a malloc'd array to hold one more item; false when out of memory.
template<class T> bool GrowFor(T*& items, unsigned count, unsigned& size) {
  if (count < size) return true;
  unsigned grown = size ? size * 2 : 8;
  T* p = static_cast<T*>(realloc(items, size_t(grown) * sizeof(T)));
  if (!p) return false;
  items = p;
  size = grown;
  return true;
}

bool HoldsVariable(const TEXT<char16_t>& text) {
  for (long i = 0; i + 4 <= text.count; ++i)
    if ((text.data[i] | 0x20) == 'v' && (text.data[i + 1] | 0x20) == 'a' &&
        (text.data[i + 2] | 0x20) == 'r' && text.data[i + 3] == '(')
      return true;
  return false;
}

struct FUNCTION_KEYWORD {
  const char* name;  // the registry's spelling
  unsigned code;
  unsigned transform;  // pair kind for transform functions
  bool second;         // fills the y of its pair
};

const FUNCTION_KEYWORD FunctionKeywords[] = {
    {"RGB", CSS_FUNCTION_RGB, 0, false},
    {"RGBA", CSS_FUNCTION_RGBA, 0, false},
    {"HSL", CSS_FUNCTION_HSL, 0, false},
    {"HSLA", CSS_FUNCTION_HSLA, 0, false},
    {"LINEAR_GRADIENT", CSS_FUNCTION_LINEAR_GRADIENT, 0, false},
    {"RADIAL_GRADIENT", CSS_FUNCTION_RADIAL_GRADIENT, 0, false},
    {"RECT", CSS_FUNCTION_RECT, 0, false},
    {"CUBIC_BEZIER", CSS_FUNCTION_CUBIC_BEZIER, 0, false},
    {"SPAN", CSS_FUNCTION_SPAN, 0, false},
    {"STEPS", CSS_FUNCTION_STEPS, 0, false},
    {"TRANSLATE", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_TRANSLATE, false},
    {"TRANSLATE3D", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_TRANSLATE, false},
    {"TRANSLATEX", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_TRANSLATE, false},
    {"TRANSLATEY", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_TRANSLATE, true},
    {"TRANSLATEZ", CSS_FUNCTION_TRANSLATEZ, CSS_TRANSFORM_TRANSLATE, false},
    {"SCALE", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_SCALE, false},
    {"SCALEX", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_SCALE, false},
    {"SCALEY", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_SCALE, true},
    {"ROTATE", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_ROTATE, false},
    {"ROTATEZ", CSS_FUNCTION_TRANSFORM, CSS_TRANSFORM_ROTATE, false},
    {"URL", CSS_FUNCTION_URL, 0, false},
    {"ATTR", CSS_FUNCTION_ATTR, 0, false},
    {"VAR", CSS_FUNCTION_VAR, 0, false},
    {"FIT_CONTENT", CSS_FUNCTION_FIT_CONTENT, 0, false},
    {"MINMAX", CSS_FUNCTION_MINMAX, 0, false},
    {"EXP", CSS_FUNCTION_EXP, 0, false},
    {"POW", CSS_FUNCTION_POW, 0, false},
    {"MIN", CSS_FUNCTION_MIN, 0, false},
    {"MAX", CSS_FUNCTION_MAX, 0, false},
    {"ENV", CSS_FUNCTION_ENV, 0, false},
    {"CALC", CSS_FUNCTION_CALC, 0, false},
    {"COUNTER", CSS_FUNCTION_COUNTER, 0, false},
    {"COUNTERS", CSS_FUNCTION_COUNTER, 0, false},
};

unsigned CategoryOf(const char16_t* name) { return STYL_RGST::FindCategory(name); }

// How a property takes a plain name.
enum NAME_USE : unsigned { NameRefused, NameColor, NameColorList, NameContent, NameAreas, NameAlign, NameCustom };

struct NAME_PROPERTY {
  const char16_t* name;
  NAME_USE use;
};

// Colour properties with one value fail on an unknown name; those with
// several values (the shorthand border-color) skip it.
const NAME_PROPERTY NameProperties[] = {
    {u"accent-color", NameColor},       {u"background-color", NameColor},
    {u"border-bottom-color", NameColor}, {u"border-color", NameColorList},
    {u"border-left-color", NameColor},  {u"border-right-color", NameColor},
    {u"border-top-color", NameColor},   {u"box-shadow-color", NameColor},
    {u"color", NameColor},              {u"fill", NameColor},
    {u"outline-color", NameColor},      {u"stroke", NameColor},
    {u"text-decoration-color", NameColor},
    {u"content", NameContent},          {u"grid", NameAreas},
    {u"grid-template", NameAreas},      {u"grid-template-areas", NameAreas},
    {u"text-align", NameAlign},         {u"counter-increment", NameCustom},
    {u"counter-reset", NameCustom},     {u"grid-area", NameCustom},
    {u"grid-column", NameCustom},       {u"grid-column-end", NameCustom},
    {u"grid-column-start", NameCustom}, {u"grid-row", NameCustom},
    {u"grid-row-end", NameCustom},      {u"grid-row-start", NameCustom},
};

NAME_USE NameUseOf(unsigned property) {
  if (property >= CSS_CATEGORY_CUSTOM_FIRST) return NameCustom;
  for (const NAME_PROPERTY& p : NameProperties)
    if (property && STYL_RGST::FindCategory(p.name) == property) return p.use;
  return NameRefused;
}

bool IsAreaUnit(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c > 160;
}

}  // namespace

STYL_MNGR::STYL_MNGR() = default;

STYL_MNGR::~STYL_MNGR() { Erase(); }

void STYL_MNGR::Erase() {
  for (unsigned i = 0; i < customCount; ++i) delete customNames[i];
  free(customNames);
  customNames = nullptr;
  customCount = customSize = 0;
  for (unsigned i = 0; i < gradientCount; ++i) {
    free(gradients[i]->lookup);
    free(gradients[i]);
  }
  free(gradients);
  gradients = nullptr;
  gradientCount = gradientSize = 0;
  free(thresholds);
  thresholds = nullptr;
  thresholdCount = thresholdSize = 0;
  free(entries);
  entries = nullptr;
  entryCount = entrySize = 0;
}

void STYL_MNGR::BeginDeclaration(unsigned declared, bool plainNumbers) {
  property = declared;
  numbers = plainNumbers;
  valueCount = 0;
  declarationFlags = 0;
  pendingCode = CSS_FUNCTION_NONE;
  transformKinds = 0;
  listIndex = 0;
  lastLonghand = 0;
  lastType = 0;
  single = {};
  entryCount = 0;
}

int STYL_MNGR::AppendEntry(unsigned target, unsigned flags, unsigned type, int32_t value) {
  unsigned size = unsigned(entrySize);
  if (!GrowFor(entries, unsigned(entryCount), size)) return 0;
  entrySize = int(size);
  entries[entryCount++] = {uint16_t(target), uint8_t(flags), uint8_t(type), value};
  return 1;
}

int STYL_MNGR::SetDeclarator(unsigned type, int32_t value) {
  // After span the next integer is a span count.
  if (pendingCode == CSS_FUNCTION_SPAN && type == CSS_TYPE_INTEGER) {
    type = CSS_TYPE_SPAN;
    pendingCode = CSS_FUNCTION_NONE;
  }
  lastType = type;
  if (!property) {
    single = {0, uint8_t(declarationFlags), uint8_t(type), value};
    return 1;
  }
  unsigned position = valueCount < 16 ? valueCount : 15;
  if (!AppendEntry(property | position << CSS_TARGET_POSITION_SHIFT, declarationFlags, type, value))
    return 0;
  ++valueCount;
  return 1;
}

int STYL_MNGR::AddPhantom(unsigned position, unsigned custom) {
  if (!property) return 0;
  return AppendEntry(property | (position & 15) << CSS_TARGET_POSITION_SHIFT, CSS_FLAG_AUTO_REPEAT,
                     CSS_TYPE_PHANTOM, int32_t(custom));
}

unsigned STYL_MNGR::MakeCustomCategory(const char16_t* text, long count) {
  if (unsigned known = FindCustomCategory(text, count)) return known;
  // A number beyond 12 bits would alias a property in a declaration target.
  if (CSS_CATEGORY_CUSTOM_FIRST + customCount > CSS_CUSTOM_LAST) return 0;
  if (!GrowFor(customNames, customCount, customSize)) return 0;
  auto* name = new (std::nothrow) TEXT<char16_t>(text, count);
  if (!name || name->count != count) {
    delete name;
    return 0;
  }
  customNames[customCount] = name;
  return CSS_CATEGORY_CUSTOM_FIRST + customCount++;
}

unsigned STYL_MNGR::FindCustomCategory(const char16_t* text, long count) const {
  for (unsigned i = 0; i < customCount; ++i) {
    const TEXT<char16_t>& name = *customNames[i];
    if (name.count == count && !memcmp(name.data, text, size_t(count) * sizeof(char16_t)))
      return CSS_CATEGORY_CUSTOM_FIRST + i;
  }
  return 0;
}

const TEXT<char16_t>* STYL_MNGR::LayCustomName(unsigned number) const {
  unsigned i = number - CSS_CATEGORY_CUSTOM_FIRST;
  return number >= CSS_CATEGORY_CUSTOM_FIRST && i < customCount ? customNames[i] : nullptr;
}

const GRAD* STYL_MNGR::LayGradient(unsigned number) const {
  return number >= 1 && number <= gradientCount ? gradients[number - 1] : nullptr;
}

int STYL_MNGR::AssignQuantity(TEXT<char16_t>& text) {
  CSS_QNTY q;
  if (!ParseQuantity(text.data, text.count, numbers, pixelsPerInch, q)) return 0;
  return SetDeclarator(q.type, q.value);
}

unsigned STYL_MNGR::FunctionCodeOf(const char16_t* name) {
  unsigned k = STYL_RGST::FindSetting(name);
  const char* spelling = k ? STYL_RGST::LaySettingName(k) : nullptr;
  if (spelling)
    for (const FUNCTION_KEYWORD& f : FunctionKeywords)
      if (!strcmp(spelling, f.name)) return f.code;
  return CSS_FUNCTION_NONE;
}

void STYL_MNGR::NoteTransform(unsigned code, unsigned kind, bool second) {
  (void)code;
  // First functions start a pair at an even count; y functions fill the odd
  // slot of their pair.
  unsigned c = second ? (valueCount | 1) : (valueCount + 1) & ~1u;
  valueCount = c;
  unsigned pair = second ? (c - 1) / 2 : c / 2;
  if (pair < 4) transformKinds = (transformKinds & ~(3u << 2 * pair)) | kind << 2 * pair;
}

int STYL_MNGR::AssignCode(TEXT<char16_t>& text) {
  if (!text.count) return 0;
  static const unsigned transition = CategoryOf(u"transition");
  static const unsigned transitionProperty = CategoryOf(u"transition-property");
  if (property == transition || property == transitionProperty) {
    if (unsigned p = STYL_RGST::FindCategory(text.data)) return SetDeclarator(CSS_TYPE_PROPERTY, int32_t(p));
  }
  unsigned k = STYL_RGST::FindSetting(text.data);
  if (!k) return 0;
  long word = 0;
  while (word < text.count && text.data[word] != ' ') ++word;
  uint32_t color;
  if (FindColorKeyword(text.data, word, color)) return SetDeclarator(CSS_TYPE_COLOR, int32_t(color));
  if (k == CSS_SETTING_INHERIT) return SetDeclarator(CSS_TYPE_INHERIT, int32_t(k));
  const char* name = STYL_RGST::LaySettingName(k);
  for (const FUNCTION_KEYWORD& f : FunctionKeywords) {
    if (strcmp(name, f.name)) continue;
    pendingCode = f.code;
    if (f.transform) NoteTransform(f.code, f.transform, f.second);
    return 1;
  }
  return SetDeclarator(CSS_TYPE_KEYWORD, int32_t(k));
}

int STYL_MNGR::StoreCustom(unsigned type, const char16_t* text, long count) {
  unsigned n = MakeCustomCategory(text, count);
  return n ? SetDeclarator(type, int32_t(n)) : 0;
}

// A string of area names: "." words are empty names; the first word of the
// string marks the start of a row.
int STYL_MNGR::AssignAreaNames(const TEXT<char16_t>& text) {
  long i = 0;
  while (i < text.count) {
    while (i < text.count && text.data[i] == ' ') ++i;
    if (i >= text.count) break;
    long start = i;
    while (i < text.count && text.data[i] != ' ') ++i;
    unsigned type = start == 0 ? CSS_TYPE_ROW_NAME : CSS_TYPE_NAME;
    if (text.data[start] == '.') {
      if (!StoreCustom(type, u"", 0)) return 0;
      continue;
    }
    for (long k = start; k < i; ++k)
      if (!IsAreaUnit(text.data[k])) return 0;
    if (!StoreCustom(type, text.data + start, i - start)) return 0;
  }
  return 1;
}

int STYL_MNGR::AssignName(TEXT<char16_t>& text) {
  switch (NameUseOf(property)) {
    case NameColor:
    case NameColorList: {
      unsigned color = text.count && text.data[0] != '-' ? STYL_RGST::FindColor(text.data) : 0;
      if (color) return SetDeclarator(CSS_TYPE_COLOR, int32_t(color));
      return NameUseOf(property) == NameColorList ? 1 : 0;
    }
    case NameContent:
      if (text.count > 1) return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
      return SetDeclarator(CSS_TYPE_CHARACTER, text.count ? text.data[0] : 0);
    case NameAlign:
      return text.count ? SetDeclarator(CSS_TYPE_CHARACTER, text.data[0]) : 0;
    case NameAreas: return AssignAreaNames(text);
    case NameCustom: return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
    default: return 0;
  }
}

int STYL_MNGR::Defer(TEXT<char16_t>& text, unsigned kind) {
  if (!property) return 0;
  unsigned n = MakeCustomCategory(text.data, text.count);
  if (!n) return 0;
  if (!AppendEntry(n, CSS_FLAG_DEFERRED, kind, int32_t(n)) || !AddPhantom(0, n)) return 0;
  ++valueCount;
  return 1;
}

int STYL_MNGR::AssignColor(TEXT<char16_t>& text, unsigned kind) {
  if (kind != CSS_COLOR_KIND_HEX && HoldsVariable(text)) return Defer(text, kind);
  uint32_t argb;
  if (!ParseColorText(text.data, text.count, kind, argb)) return 0;
  return SetDeclarator(CSS_TYPE_COLOR, int32_t(StoredColor(argb)));
}

int STYL_MNGR::AssignGradient(TEXT<char16_t>& text, unsigned kind) {
  if (HoldsVariable(text)) return Defer(text, kind);
  GRAD record;
  if (!ParseGradientText(text.data, text.count, kind, pixelsPerInch, record)) return 0;
  // Equal gradients share one record, so reparsing a page adds nothing.
  for (unsigned i = 0; i < gradientCount; ++i) {
    if (gradients[i]->SameAs(record)) {
      ++gradients[i]->uses;
      return SetDeclarator(CSS_TYPE_GRADIENT, int32_t(gradients[i]->number));
    }
  }
  if (!GrowFor(gradients, gradientCount, gradientSize)) return 0;
  GRAD* kept = static_cast<GRAD*>(malloc(sizeof(GRAD)));
  if (!kept) return 0;
  *kept = record;
  kept->lookup = nullptr;
  kept->number = gradientCount + 1;
  kept->uses = 1;
  gradients[gradientCount++] = kept;
  return SetDeclarator(CSS_TYPE_GRADIENT, int32_t(kept->number));
}
