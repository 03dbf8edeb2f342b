// Feeds arbitrary text to the sheet parser (as a sheet, a style attribute,
// a selector query and a media list), the style value parsers, the selector
// argument readers, the colour and gradient readers and the media query reader.
#include <cstdint>
#include <string>

#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

const char16_t* const Properties[] = {u"color", u"width", u"transform", u"grid-template-columns",
                                      u"background", u"content", u"aspect-ratio", u"font",
                                      u"transition", u"grid-area"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the property; the rest is text, two bytes a unit
  // when the pick is odd so that any code unit can appear.
  unsigned pick = data[0];
  std::u16string text;
  if (pick & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
  } else {
    for (size_t i = 1; i < size; ++i) text += char16_t(data[i]);
  }
  long n = long(text.size());
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(6, 0);
  STYL_MNGR m;
  m.atoms = &atoms;
  const char16_t* property = Properties[(pick >> 1) % (sizeof Properties / sizeof *Properties)];
  m.BeginDeclaration(STYL_RGST::FindCategory(property), pick & 2);
  m.AnalyzeValue(text.data(), n);
  m.BeginDeclaration(m.MakeCustomCategory(u"--x", 3), true);
  m.AnalyzeValue(text.data(), n);
  m.BeginDeclaration(STYL_RGST::FindCategory(u"background-image"), false);
  for (unsigned kind : {0u, 20u, 21u, 22u, 23u}) {
    TEXT<char16_t> t(text.data(), n);
    m.AssignColor(t, kind);
  }
  for (unsigned kind : {25u, 26u}) {
    TEXT<char16_t> t(text.data(), n);
    m.AssignGradient(t, kind);
  }
  TEXT<char16_t> range(text.data(), n), offset(text.data(), n), role(text.data(), n), tag(text.data(), n),
      key(text.data(), n);
  m.DumpSelectorRange(range);
  m.DumpMorphOffset(offset);
  m.DumpSelectorRole(role, 1 + (pick >> 7));
  m.DumpSelectorTag(tag, 0);
  m.DumpKeyName(key, 0);
  m.InsertSelector(1);
  // Media query lists read up to a NUL, as the sheet hands them over.
  std::u16string query(text.c_str());
  const char16_t* cursor = query.c_str();
  RULE::FLTR scratch;
  m.ParseEquipment(cursor, 0, scratch);
  TEXT<char16_t> feature(query.c_str());
  m.ParseMediaCondition(feature, scratch);
  m.ParseMediaLimit(query.c_str());
  STYL_MNGR::ParseMediaRatio(query.c_str());

  STYL_MNGR sheet;
  sheet.Configure(&atoms);
  HTML_ELMT owner;
  owner.ordinal = 1;
  TEXT<char16_t> whole(text.data(), n);
  sheet.Analyze(whole, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  sheet.Analyze(whole, nullptr, &owner, 0, nullptr,
                CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE | CSS_PARSE_DECLARATIONS);
  RULE selectors, media;
  sheet.Analyze(whole, nullptr, &owner, 0, &selectors, CSS_PARSE_SELECTORS | CSS_PARSE_OWNER);
  sheet.Analyze(whole, nullptr, nullptr, 0, &media, CSS_PARSE_MEDIA);
  return 0;
}
