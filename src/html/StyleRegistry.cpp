#include "html/StyleRegistry.h"

#include <cstdint>

#include "core/Text.h"
#include "html/RegistryCollation.h"

namespace {

const char* NameOf(const char* const& row) { return row; }
const char* NameOfColor(const CSS_COLOR_ROW& row) { return row.name; }

// A hash index over a name table, built once without allocating: a name is
// found in a step or two where the binary search takes eight or more
// comparisons. Only rows the binary search finds by their own folded name
// are indexed, and a hit is confirmed by the same comparison, so both give
// the same row for every input; a table the index cannot hold (a name too
// long or holding a space) is searched as before.
class NAME_INDEX {
public:
  NAME_INDEX(const char* const* table, unsigned rows) : table_(table), rows_(rows) {
    if (rows > Slots / 2) return;
    char16_t probe[Longest + 1];
    for (unsigned i = 1; i < rows; ++i) {
      const char* name = table[i];
      unsigned n = 0;
      for (; name[n]; ++n) {
        if (n == Longest || name[n] == ' ') return;
        probe[n] = name[n] == '_' ? u'-' : char16_t((unsigned char)name[n] | 0x20);
      }
      probe[n] = 0;
      if (!n || RegistryCollation::Search(table, 1, int(rows), probe, NameOf) != int(i)) continue;
      unsigned s = Hash(probe) & (Slots - 1);
      while (slots_[s]) s = (s + 1) & (Slots - 1);
      slots_[s] = uint16_t(i);
    }
    complete_ = true;
  }

  unsigned Find(const char16_t* input) const {
    if (!complete_) {
      int i = RegistryCollation::Search(table_, 1, int(rows_), input, NameOf);
      return i < 0 ? 0 : unsigned(i);
    }
    if (!input || !input[0]) return 0;
    for (unsigned s = Hash(input) & (Slots - 1); slots_[s]; s = (s + 1) & (Slots - 1))
      if (RegistryCollation::Compare(input, table_[slots_[s]]) == 0) return slots_[s];
    return 0;
  }

private:
  static constexpr unsigned Slots = 512, Longest = 63;

  // Over the units as the comparison folds them, up to the name's end (a
  // NUL or a space).
  static unsigned Hash(const char16_t* s) {
    uint32_t h = 2166136261u;
    for (; *s && *s != u' '; ++s) h = (h ^ uint32_t(*s | 0x20)) * 16777619u;
    return h ^ (h >> 15);
  }

  const char* const* table_;
  unsigned rows_;
  bool complete_ = false;
  uint16_t slots_[Slots] = {};
};

}  // namespace

unsigned STYL_RGST::FindSelector(const char16_t* name) {
  static const NAME_INDEX index(CssSelectorTable, CSS_SELECTOR_ROW_COUNT);
  return index.Find(name);
}

unsigned STYL_RGST::FindCategory(const char16_t* name) {
  static const NAME_INDEX index(CssCategoryTable, CSS_CATEGORY_ROW_COUNT);
  return index.Find(name);
}

unsigned STYL_RGST::FindSetting(const char16_t* name) {
  static const NAME_INDEX index(CssSettingTable, CSS_SETTING_ROW_COUNT);
  return index.Find(name);
}

unsigned STYL_RGST::FindMeasure(const char16_t* name) {
  static const NAME_INDEX index(CssMeasureTable, CSS_MEASURE_ROW_COUNT);
  return index.Find(name);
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
