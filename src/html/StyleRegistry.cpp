#include "html/StyleRegistry.h"

#include "core/Text.h"
#include "html/RegistryCollation.h"

namespace {

const char* NameOf(const char* const& row) { return row; }
const char* NameOfColor(const CSS_COLOR_ROW& row) { return row.name; }

unsigned Find(const char* const* table, unsigned rows, const char16_t* name) {
  int i = RegistryCollation::Search(table, 1, int(rows), name, NameOf);
  return i < 0 ? 0 : unsigned(i);
}

}  // namespace

unsigned STYL_RGST::FindSelector(const char16_t* name) {
  return Find(CssSelectorTable, CSS_SELECTOR_ROW_COUNT, name);
}

unsigned STYL_RGST::FindCategory(const char16_t* name) {
  return Find(CssCategoryTable, CSS_CATEGORY_ROW_COUNT, name);
}

unsigned STYL_RGST::FindSetting(const char16_t* name) {
  return Find(CssSettingTable, CSS_SETTING_ROW_COUNT, name);
}

unsigned STYL_RGST::FindMeasure(const char16_t* name) {
  return Find(CssMeasureTable, CSS_MEASURE_ROW_COUNT, name);
}

unsigned STYL_RGST::FindColor(const char16_t* name) {
  int i = RegistryCollation::Search(CssColorTable, 1, int(CSS_COLOR_ROW_COUNT), name, NameOfColor);
  return i < 0 ? 0 : CSS_COLOR_OPAQUE | CssColorTable[i].color;
}

const char* STYL_RGST::LayCategoryName(unsigned category) {
  return category >= 1 && category < CSS_CATEGORY_ROW_COUNT ? CssCategoryTable[category] : nullptr;
}

const char* STYL_RGST::LaySettingName(unsigned setting) {
  return setting >= 1 && setting < CSS_SETTING_ROW_COUNT ? CssSettingTable[setting] : nullptr;
}

TEXT<char16_t>& STYL_RGST::Normalize(TEXT<char16_t>& text) {
  RegistryCollation::Normalize(text.data, text.count);
  return text;
}
