// STYL_RGST: the style engine's fixed vocabulary (pseudo-classes, properties,
// keywords, named colours, units). A name's number is its row in its sorted
// table; the whole web engine compares against these numbers. It lives beside
// the HTML registry because the HTML parser reads colour names through it.
// Static lookups over constant tables: allocation-free, any thread.
#pragma once

enum : unsigned {
  CSS_SELECTOR_ROW_COUNT = 43,   // numbers 1-42
  CSS_CATEGORY_ROW_COUNT = 196,  // 1-195; 196-202 internal, 203 up custom
  CSS_SETTING_ROW_COUNT = 243,   // 1-242
  CSS_COLOR_ROW_COUNT = 141,     // 1-140
  CSS_MEASURE_ROW_COUNT = 22,    // 1-21
  CSS_CATEGORY_CUSTOM_FIRST = 203,
  CSS_COLOR_OPAQUE = 0xFF000000u,
};

// A few numbers other code names.
enum : unsigned {
  CSS_SELECTOR_FIRST_CHILD = 9,
  CSS_SELECTOR_HOVER = 15,
  CSS_SETTING_LINE_THROUGH = 106,
  CSS_SETTING_LINEAR = 107,
  CSS_SETTING_NO_REPEAT = 130,
  CSS_SETTING_NONE = 131,
  CSS_SETTING_RED = 150,
  CSS_CATEGORY_Z_INDEX = 195,
};

struct CSS_COLOR_ROW {
  const char* name;
  unsigned color;  // 0x00RRGGBB
};

extern const char* const CssSelectorTable[CSS_SELECTOR_ROW_COUNT];
extern const char* const CssCategoryTable[CSS_CATEGORY_ROW_COUNT];
extern const char* const CssSettingTable[CSS_SETTING_ROW_COUNT];
extern const CSS_COLOR_ROW CssColorTable[CSS_COLOR_ROW_COUNT];
extern const char* const CssMeasureTable[CSS_MEASURE_ROW_COUNT];

template<class T> class TEXT;

class STYL_RGST {
public:
  STYL_RGST() = delete;
  static unsigned FindSelector(const char16_t* name);
  static unsigned FindCategory(const char16_t* name);
  static unsigned FindSetting(const char16_t* name);
  static unsigned FindMeasure(const char16_t* name);
  // 0xFF000000 | 0xRRGGBB, or 0 for no colour name.
  static unsigned FindColor(const char16_t* name);
  static const char* LayCategoryName(unsigned category);
  static const char* LaySettingName(unsigned setting);
  static TEXT<char16_t>& Normalize(TEXT<char16_t>& text);
};
