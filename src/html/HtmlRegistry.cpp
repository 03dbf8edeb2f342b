/*
 * Turns HTML names into ids and ids back into names over constant tables. Tag and attribute
 * lookups go through a small per-thread cache and search the tables only on a miss. Event names
 * and setting keywords go straight to the shared collation search, while character references are
 * bisected here by exact code unit. A name that is not found gives 0, the number of each table's
 * empty first row.
 */
#include "html/HtmlRegistry.h"

#include <cstring>

#include "core/Text.h"
#include "html/RegistryCollation.h"

namespace {

const char* NameOfTag(const HTML_TAG_ROW& row) { return row.name; }
const char* NameOf(const char* const& row) { return row; }

// A global attribute name is compared whole, ASCII case ignored, ending at a
// NUL or a space.
bool IsGlobalKey(const char16_t* name, const char* key) {
  long i = 0;
  // Setting bit 0x20 folds only the page's side, so the table's spelling must be lower case. A
  // name shorter than the key fails here, its NUL turned into 0x20, before anything past its end
  // is read.
  for (; key[i]; ++i)
    if ((unsigned(name[i]) | 0x20) != unsigned(key[i])) return false;
  return name[i] == 0 || name[i] == ' ';
}

// The last names looked up on this thread, each under its scope (a tag for
// its attributes, TagScope for tag names), with what the lookup gave: a
// name ends at its NUL or space, and one of more than 15 units is not kept.
// The tables never change, so an entry stays true.
class NAME_CACHE {
public:
  // Stored plus 1 this is still not 0, the mark of an unfilled entry, and no tag id can equal it.
  enum : unsigned { TagScope = ~0u - 1 };

  template<class LOOKUP> unsigned Find(unsigned scope, const char16_t* name, LOOKUP lookup) {
    if (!name) return lookup();
    unsigned n = 0, h = 2166136261u ^ scope;
    for (; n < Longest && name[n] && name[n] != u' '; ++n) h = (h ^ name[n]) * 16777619u;
    if (n == Longest && name[n] && name[n] != u' ') return lookup();
    // The top 6 bits of the hash choose one of 64 entries; a different name landing there replaces
    // the old one.
    ENTRY& e = entries_[h >> (32 - Bits)];
    if (e.scope == scope + 1 && e.length == n && !memcmp(e.name, name, n * sizeof(char16_t))) return e.value;
    // An unknown name's 0 is kept too, so repeating it costs no second search.
    unsigned value = lookup();
    e.scope = scope + 1;
    e.length = n;
    memcpy(e.name, name, n * sizeof(char16_t));
    e.value = value;
    return value;
  }

private:
  enum : unsigned { Bits = 6, Longest = 15 };
  struct ENTRY {
    unsigned scope;  // the scope plus 1; 0 for an entry never filled
    unsigned value;
    unsigned length;
    char16_t name[Longest];
  };
  ENTRY entries_[1u << Bits];
};

thread_local NAME_CACHE RecentNames;

unsigned LookUpTag(const char16_t* name) {
  int i = RegistryCollation::Search(HtmlTagTable, 1, HTML_TAG_ROW_COUNT, name, NameOfTag);
  return i < 0 ? 0 : unsigned(i);
}

unsigned LookUpKey(unsigned tag, const char16_t* name) {
  if (!name || !name[0]) return 0;
  // Global names come first, so they keep numbers 1-7 under every tag, custom ones included.
  for (unsigned k = HTML_KEY_ID; k < HTML_GLOBAL_KEY_COUNT; ++k)
    if (IsGlobalKey(name, HtmlGlobalKeyTable[k])) return k;
  if (tag == 0 || tag > HTML_TAG_LAST) return 0;
  const HTML_TAG_ROW& row = HtmlTagTable[tag];
  // The row's count includes the 8 shared numbers: a count of 11 means 3 own names, and a match at
  // index 2 is attribute 10.
  int i = RegistryCollation::Search(row.keys, 0, int(row.count - HTML_KEY_OWN_FIRST), name, NameOf);
  return i < 0 ? 0 : HTML_KEY_OWN_FIRST + unsigned(i);
}

}  // namespace

unsigned HTML_RGST::FindTag(const char16_t* name) {
  return RecentNames.Find(NAME_CACHE::TagScope, name, [name] { return LookUpTag(name); });
}

const char* HTML_RGST::LayTagName(unsigned tag) {
  return tag >= 1 && tag <= HTML_TAG_LAST ? HtmlTagTable[tag].name : nullptr;
}

unsigned HTML_RGST::LayTagModel(unsigned tag) {
  return tag >= 1 && tag <= HTML_TAG_LAST ? HtmlTagTable[tag].model : 0;
}

bool HTML_RGST::HoldsRawText(unsigned tag) {
  return LayTagModel(tag) == HTML_MODEL_RAW_TEXT || tag == HTML_TAG_NOEMBED || tag == HTML_TAG_NOFRAMES;
}

unsigned HTML_RGST::FindKey(unsigned tag, const char16_t* name) {
  if (tag > HTML_TAG_LAST) return LookUpKey(tag, name);
  return RecentNames.Find(tag, name, [tag, name] { return LookUpKey(tag, name); });
}

const char* HTML_RGST::LayKeyName(unsigned tag, unsigned key) {
  // Shared numbers need no valid tag; own ones must lie below the tag's count.
  if (key < HTML_KEY_OWN_FIRST) return HtmlGlobalKeyTable[key];
  if (tag == 0 || tag > HTML_TAG_LAST || key >= HtmlTagTable[tag].count) return nullptr;
  return HtmlTagTable[tag].keys[key - HTML_KEY_OWN_FIRST];
}

unsigned HTML_RGST::LayKeyCount(unsigned tag) {
  return tag >= 1 && tag <= HTML_TAG_LAST ? HtmlTagTable[tag].count : 0;
}

unsigned HTML_RGST::FindHook(const char16_t* name) {
  int i = RegistryCollation::Search(HtmlHookTable, 1, HTML_HOOK_COUNT, name, NameOf);
  return i < 0 ? 0 : unsigned(i);
}

const char* HTML_RGST::LayHookName(unsigned hook) {
  return hook >= 1 && hook < HTML_HOOK_COUNT ? HtmlHookTable[hook] : nullptr;
}

unsigned HTML_RGST::FindSetting(const char16_t* name) {
  int i = RegistryCollation::Search(HtmlSettingTable, 1, HTML_SETTING_ROW_COUNT, name, NameOf);
  return i < 0 ? 0 : unsigned(i);
}

unsigned HTML_RGST::DecodeSymbol(const char16_t* name) {
  if (!name || !name[0]) return 0;
  // Bisects rows 1 to 256, hi being exclusive, so the table must stay sorted by code unit, upper
  // case before lower.
  unsigned lo = 1, hi = HTML_SYMBOL_ROW_COUNT;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    const char* row = HtmlSymbolTable[mid].name;
    int d = 0;
    for (long i = 0;; ++i) {
      // At the end of a name that is a prefix of the row's, the NUL compares lower and the search
      // goes left.
      d = int(name[i]) - int((unsigned char)row[i]);
      if (d != 0 || name[i] == 0) break;
    }
    if (d == 0) return HtmlSymbolTable[mid].code;
    if (d < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return 0;
}

TEXT<char16_t>& HTML_RGST::Normalize(TEXT<char16_t>& text) {
  RegistryCollation::Normalize(text.data, text.count);
  return text;
}
