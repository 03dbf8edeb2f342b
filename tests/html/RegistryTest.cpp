// The HTML and style registries: lookups by name and number, the collation of
// every table, the reference and colour rows checked against outside lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/Memory.h"
#include "core/Text.h"
#include "html/HtmlRegistry.h"
#include "html/RegistryCollation.h"
#include "html/StyleRegistry.h"
#include "Suites.h"

namespace {

// Checks fixed name tables against the lookup functions that search them, in both directions: a
// name must give its row number, and a number must give its row name. Row 0 is kept out of the
// searched range in the main tables, so 0 can mean "not found" throughout. Sorting is tested first
// because a search by halving depends on it; later tests feed each row's own name back, then near
// misses and out-of-range numbers. Table names may hold underscores where callers write hyphens,
// so several tests convert a name before asking for it.
std::u16string U(const char* s) { return std::u16string(s, s + strlen(s)); }

// Collation of two table names (as the lookup compares an input with a row).
int Collate(const char* a, const char* b) {
  // Only the left name is rewritten, since it plays the caller's input; the right one goes in as
  // the table spells it. Comparing two raw rows would test an order that the lookup does not use.
  std::u16string in;
  for (const char* p = a; *p; ++p) in += char16_t(*p == '_' ? '-' : *p);
  return RegistryCollation::Compare(in.c_str(), b);
}

// Compares each row with the one before it, so a range of one row or none passes. The order must
// be strict: two equal names fail as well, because a search could reach only one of them. nameOf
// lets the same loop serve tables of structs and tables of bare strings.
template<class Row, class NameOf> void ExpectSorted(const char* what, const Row* rows, int first, int end,
                                                   NameOf nameOf) {
  for (int i = first + 1; i < end; ++i)
    EXPECT_LT(Collate(nameOf(rows[i - 1]), nameOf(rows[i])), 0)
        << what << " rows " << i - 1 << " " << nameOf(rows[i - 1]) << " and " << i << " " << nameOf(rows[i]);
}

const char* Plain(const char* const& s) { return s; }

TEST(HtmlRegistry, EveryTableIsSortedInTheCollation) {
  ExpectSorted("tags", HtmlTagTable, 1, HTML_TAG_ROW_COUNT, [](const HTML_TAG_ROW& r) { return r.name; });
  for (unsigned t = 1; t <= HTML_TAG_LAST; ++t) {
    // The lower bound comes first because 8 is subtracted from this unsigned count below. Key
    // numbers under 8 are not in a tag's own list, so a count of 11 means three own keys, numbered
    // 8 to 10.
    ASSERT_GE(HtmlTagTable[t].count, 8u);
    ASSERT_LE(HtmlTagTable[t].count, 24u);
    ExpectSorted(HtmlTagTable[t].name, HtmlTagTable[t].keys, 0, int(HtmlTagTable[t].count - 8), Plain);
  }
  ExpectSorted("hooks", HtmlHookTable, 1, HTML_HOOK_COUNT, Plain);
  ExpectSorted("settings", HtmlSettingTable, 1, HTML_SETTING_ROW_COUNT, Plain);
  ExpectSorted("selectors", CssSelectorTable, 1, CSS_SELECTOR_ROW_COUNT, Plain);
  ExpectSorted("categories", CssCategoryTable, 1, CSS_CATEGORY_ROW_COUNT, Plain);
  ExpectSorted("keywords", CssSettingTable, 1, CSS_SETTING_ROW_COUNT, Plain);
  ExpectSorted("colours", CssColorTable, 1, CSS_COLOR_ROW_COUNT, [](const CSS_COLOR_ROW& r) { return r.name; });
  ExpectSorted("units", CssMeasureTable, 1, CSS_MEASURE_ROW_COUNT, Plain);
  // Symbol names are case-sensitive ("Aacute" and "aacute" are different characters), so this
  // table is ordered by plain strcmp and not by the shared collation. Starting at 2 keeps row 0
  // out of the comparison.
  for (unsigned i = 2; i < HTML_SYMBOL_ROW_COUNT; ++i)
    EXPECT_LT(strcmp(HtmlSymbolTable[i - 1].name, HtmlSymbolTable[i].name), 0) << HtmlSymbolTable[i].name;
}

TEST(HtmlRegistry, EveryRowIsFoundByItsOwnName) {
  for (unsigned t = 1; t <= HTML_TAG_LAST; ++t) {
    EXPECT_EQ(HTML_RGST::FindTag(U(HtmlTagTable[t].name).c_str()), t);
    // A key's number is its position in the tag's own list plus 8, hence the k - 8 when reading
    // the name back.
    for (unsigned k = 8; k < HtmlTagTable[t].count; ++k) {
      std::u16string name = U(HtmlTagTable[t].keys[k - 8]);
      // An underscore in the input does not match an underscore in a row, so the name must be
      // written with hyphens to be found.
      for (auto& c : name) c = c == '_' ? u'-' : c;
      EXPECT_EQ(HTML_RGST::FindKey(t, name.c_str()), k) << HtmlTagTable[t].name;
    }
  }
  for (unsigned h = 1; h < HTML_HOOK_COUNT; ++h) EXPECT_EQ(HTML_RGST::FindHook(U(HtmlHookTable[h]).c_str()), h);
  for (unsigned s = 1; s < HTML_SETTING_ROW_COUNT; ++s)
    EXPECT_EQ(HTML_RGST::FindSetting(U(HtmlSettingTable[s]).c_str()), s);
  for (unsigned i = 1; i < HTML_SYMBOL_ROW_COUNT; ++i)
    EXPECT_EQ(HTML_RGST::DecodeSymbol(U(HtmlSymbolTable[i].name).c_str()), HtmlSymbolTable[i].code);
}

// Ties each named constant to the text in its row. Adding or moving a row shifts the numbers after
// it, and the constants must follow.
TEST(HtmlRegistry, NamedSettingsAreTheirRows) {
  const struct {
    unsigned number;
    const char* name;
  } rows[] = {{HTML_SETTING_BORDER, "BORDER"},     {HTML_SETTING_BUTTON, "BUTTON"}, {HTML_SETTING_CENTER, "CENTER"},
              {HTML_SETTING_CHAR, "CHAR"},         {HTML_SETTING_CHECKBOX, "CHECKBOX"},
              {HTML_SETTING_CIRCLE, "CIRCLE"},     {HTML_SETTING_DISC, "DISC"},     {HTML_SETTING_FILE, "FILE"},
              {HTML_SETTING_HIDDEN, "HIDDEN"},     {HTML_SETTING_IMAGE, "IMAGE"},   {HTML_SETTING_LEFT, "LEFT"},
              {HTML_SETTING_PASSWORD, "PASSWORD"}, {HTML_SETTING_RADIO, "RADIO"},   {HTML_SETTING_RESET, "RESET"},
              {HTML_SETTING_RIGHT, "RIGHT"},       {HTML_SETTING_SQUARE, "SQUARE"}, {HTML_SETTING_SUBMIT, "SUBMIT"},
              {HTML_SETTING_VOID, "VOID"}};
  for (const auto& r : rows) EXPECT_STREQ(HtmlSettingTable[r.number], r.name);
}

// A name and the number its lookup must return; 0 stands for a name that is not found.
struct NameCase {
  const char* name;
  unsigned expected;
};

TEST(HtmlRegistry, TagLookups) {
  // Case is ignored and a space ends the name, so "div x" still finds 37. Neither a longer name
  // ("divx") nor a shorter one ("di") may match.
  const NameCase cases[] = {{"div", 37}, {"DIV", 37}, {"Div", 37}, {"div x", 37}, {"h1", 52},
                            {"xyz", 0},  {"", 0},     {"a", 1},    {"wbr", 144}, {"divx", 0},
                            {"di", 0},   {"linearGradient", 76}};
  for (const NameCase& c : cases) EXPECT_EQ(HTML_RGST::FindTag(U(c.name).c_str()), c.expected) << c.name;
  // A null pointer gives the same answer as an unknown name.
  EXPECT_EQ(HTML_RGST::FindTag(nullptr), 0u);
  EXPECT_STREQ(HTML_RGST::LayTagName(37), "DIV");
  EXPECT_EQ(HTML_RGST::LayTagName(0), nullptr);
  EXPECT_EQ(HTML_RGST::LayTagName(145), nullptr);
  EXPECT_EQ(HTML_RGST::LayTagModel(HTML_TAG_IMG), HTML_MODEL_VOID);
  EXPECT_EQ(HTML_RGST::LayTagModel(HTML_TAG_BDO), HTML_MODEL_VOID);
  EXPECT_EQ(HTML_RGST::LayTagModel(HTML_TAG_BDI), HTML_MODEL_PHRASING);
  EXPECT_EQ(HTML_RGST::LayTagModel(HTML_TAG_TABLE), 0x4291u);
  EXPECT_EQ(HTML_RGST::LayTagModel(200), 0u);
}

TEST(HtmlRegistry, AttributeLookups) {
  struct Case {
    unsigned tag;
    const char* name;
    unsigned expected;
  } cases[] = {
      {48, "accept-charset", 9}, {48, "accept_charset", 0}, {48, "ID", 1},      {81, "maskContentUnits", 9},
      {81, "MASKUNITS", 10},     {156, "class", 2},          {156, "href", 0},   {66, "src", 19},
      {67, "src", 20},           {110, "src", 15},          {48, "name", 14},   {67, "name", 16},
      {112, "name", 11},         {37, "hidden x", 7},       {37, "idx", 0},     {0, "title", 6},
      {84, "http-equiv", 11},    {37, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HTML_RGST::FindKey(c.tag, U(c.name).c_str()), c.expected) << c.name;
  // Shared key names can be read for any tag number here, even 0 or 200, although the key count of
  // tag 0 is 0. Own keys need a real tag: 37 has count 11, so 10 is its last key and 11 gives
  // null.
  EXPECT_STREQ(HTML_RGST::LayKeyName(0, 1), "id");
  EXPECT_STREQ(HTML_RGST::LayKeyName(200, 1), "id");
  EXPECT_EQ(HTML_RGST::LayKeyName(200, 8), nullptr);
  EXPECT_EQ(HTML_RGST::LayKeyName(37, 11), nullptr);
  EXPECT_EQ(HTML_RGST::LayKeyName(37, 0), nullptr);
  EXPECT_STREQ(HTML_RGST::LayKeyName(37, 10), "ROLE");
  EXPECT_EQ(HTML_RGST::LayKeyCount(37), 11u);
  EXPECT_EQ(HTML_RGST::LayKeyCount(0), 0u);
  EXPECT_EQ(HTML_RGST::LayKeyCount(150), 0u);
}

// Lookups are remembered per thread: asked again, in another order, after
// the same name under other tags, with a space after it, or on another
// thread, each name still gives what the tables give.
TEST(HtmlRegistry, RepeatedLookupsGiveTheTablesAnswer) {
  // The order matters: "src" is asked under three tags that have it and then under 37, which does
  // not, so an answer remembered by name alone would show up as a wrong number.
  // "maskContentUnitsX" follows its own prefix for the same reason.
  struct Case {
    unsigned tag;
    const char* name;
    unsigned expected;
  } cases[] = {
      {66, "src", 19},  {67, "src", 20},       {110, "src", 15},           {48, "name", 14},
      {67, "name", 16}, {112, "name", 11},     {37, "src", 0},             {37, "src x", 0},
      {66, "src x", 19}, {81, "maskContentUnits", 9}, {81, "maskContentUnitsX", 0}, {81, "maskcontentunits", 9},
      {37, "ID", 1},    {37, "id", 1},         {0, "title", 6},            {37, "", 0},
  };
  const NameCase tags[] = {{"div", 37}, {"DIV", 37}, {"div x", 37}, {"divx", 0}, {"a", 1}, {"linearGradient", 76}};
  // One pass over the 16 key cases with a tag lookup after each. The tag index wraps, so the six
  // tag names come round again within a single pass.
  auto all = [&](bool backwards) {
    int n = int(sizeof cases / sizeof cases[0]), m = int(sizeof tags / sizeof tags[0]);
    for (int i = 0; i < n; ++i) {
      const Case& c = cases[backwards ? n - 1 - i : i];
      EXPECT_EQ(HTML_RGST::FindKey(c.tag, U(c.name).c_str()), c.expected) << c.tag << " " << c.name;
      const NameCase& t = tags[(backwards ? n - 1 - i : i) % m];
      EXPECT_EQ(HTML_RGST::FindTag(U(t.name).c_str()), t.expected) << t.name;
    }
  };
  // Forward, backward, forward: the middle pass changes which name was asked just before each
  // lookup.
  for (int round = 0; round < 3; ++round) all(round == 1);
  // The new thread starts without the answers gathered on this one. It uses the local arrays by
  // reference, so it must be joined before they go out of scope.
  std::thread other([&] { all(true); });
  other.join();
  // Every row asked twice, tags and keys interleaved.
  for (int round = 0; round < 2; ++round)
    for (unsigned t = 1; t <= HTML_TAG_LAST; ++t) {
      ASSERT_EQ(HTML_RGST::FindTag(U(HtmlTagTable[t].name).c_str()), t);
      // By the second round each name has been followed by lookups of every other tag and key, so
      // an answer that was overwritten in between must be found afresh.
      for (unsigned k = 8; k < HtmlTagTable[t].count; ++k) {
        std::u16string name = U(HtmlTagTable[t].keys[k - 8]);
        for (auto& c : name) c = c == '_' ? u'-' : c;
        ASSERT_EQ(HTML_RGST::FindKey(t, name.c_str()), k) << HtmlTagTable[t].name;
      }
    }
}

TEST(HtmlRegistry, HookSettingAndSymbolLookups) {
  // The "on" prefix is part of the name, so "click" alone is unknown.
  EXPECT_EQ(HTML_RGST::FindHook(u"onclick"), 4u);
  EXPECT_EQ(HTML_RGST::FindHook(u"click"), 0u);
  EXPECT_EQ(HTML_RGST::FindHook(u"OnVisibilityChange"), 55u);
  EXPECT_EQ(HTML_RGST::LayHookName(56), nullptr);
  EXPECT_STREQ(HTML_RGST::LayHookName(4), "ONCLICK");
  // The count includes row 0, so 56 means that 55 is the last valid number and 56 itself gives
  // null.
  EXPECT_EQ(HTML_RGST::LayHookCount(), 56u);
  EXPECT_EQ(HTML_RGST::FindSetting(u"checkbox"), 16u);
  EXPECT_EQ(HTML_RGST::FindSetting(u"yes"), 65u);
  // Unlike the other lookups, this one respects case: "amp" is found and "AMP" is not. The result
  // is the character code and not a row number.
  const NameCase symbols[] = {{"amp", 0x26},     {"AMP", 0},         {"euro", 0x20AC}, {"Aacute", 0xC1},
                              {"aacute", 0xE1},  {"apos", 0},        {"lang", 0x2329}, {"rang", 0x232A},
                              {"nearr", 0x2197}, {"swarr", 0x2199},  {"AElig", 0xC6},  {"zwnj", 0x200C},
                              {"ampx", 0},       {"am", 0},          {"", 0}};
  for (const NameCase& c : symbols) EXPECT_EQ(HTML_RGST::DecodeSymbol(U(c.name).c_str()), c.expected) << c.name;
  // Capitals come before small letters in strcmp order, which puts "AElig" in the first row.
  EXPECT_STREQ(HtmlSymbolTable[1].name, "AElig");
  EXPECT_STREQ(HtmlSymbolTable[256].name, "zwnj");
}

TEST(HtmlRegistry, NormalizeWritesTheHtmlSpelling) {
  // Normalize turns a table spelling into the one used in markup: small letters, with hyphens for
  // underscores.
  TEXT<char16_t> t(u"HTTP_EQUIV");
  EXPECT_TRUE(HTML_RGST::Normalize(t) == u"http-equiv");
  TEXT<char16_t> s(u"BOX_SHADOW_OFFSET_X");
  EXPECT_TRUE(STYL_RGST::Normalize(s) == u"box-shadow-offset-x");
}

TEST(StyleRegistry, Lookups) {
  const NameCase selectors[] = {{"First-Child", 9}, {"first-child", 9}, {"FIRST-CHILD", 9}, {"first_child", 0},
                                {"hover x", 15},    {"hovering", 0},     {"", 0},            {"where", 42}};
  for (const NameCase& c : selectors) EXPECT_EQ(STYL_RGST::FindSelector(U(c.name).c_str()), c.expected) << c.name;
  // Neighbouring rows show that a hyphen sorts before letters: "no-repeat" is 130 and "none" 131,
  // "min-content" is 122 and "minmax" 123.
  const NameCase keywords[] = {{"line-through", 106}, {"linear", 107}, {"no-repeat", 130}, {"none", 131},
                               {"red", 150},          {"yellow", 242}, {"min-content", 122}, {"minmax", 123},
                               {"", 0}};
  for (const NameCase& c : keywords) EXPECT_EQ(STYL_RGST::FindSetting(U(c.name).c_str()), c.expected) << c.name;
  const NameCase units[] = {{"px", 14}, {"PX", 14}, {"rem", 16}, {"s", 18}, {"turn", 19},
                            {"%", 0},   {"vmin", 0}, {"dpi", 0},  {"", 0}};
  for (const NameCase& c : units) EXPECT_EQ(STYL_RGST::FindMeasure(U(c.name).c_str()), c.expected) << c.name;
  EXPECT_EQ(STYL_RGST::FindCategory(u"z-index"), 195u);
  EXPECT_EQ(STYL_RGST::FindCategory(u"accent-color"), 1u);
  EXPECT_EQ(STYL_RGST::FindCategory(u""), 0u);
  EXPECT_EQ(STYL_RGST::LayCategoryName(0), nullptr);
  // One past the last row gives null, just as row 0 does.
  EXPECT_EQ(STYL_RGST::LayCategoryName(196), nullptr);
  EXPECT_STREQ(STYL_RGST::LayCategoryName(195), "Z_INDEX");
  EXPECT_EQ(STYL_RGST::LaySettingName(243), nullptr);
  EXPECT_STREQ(STYL_RGST::LaySettingName(242), "YELLOW");
}

// The style lookups give what the binary search over the table gives, for
// every row's name written in several ways and for near misses.
TEST(StyleRegistry, LookupsAgreeWithTheTableSearch) {
  // A table, its row count with row 0 included, and the lookup that must agree with a search of
  // it.
  struct TABLE {
    const char* const* rows;
    unsigned count;
    unsigned (*find)(const char16_t*);
  } tables[] = {{CssSelectorTable, CSS_SELECTOR_ROW_COUNT, STYL_RGST::FindSelector},
                {CssCategoryTable, CSS_CATEGORY_ROW_COUNT, STYL_RGST::FindCategory},
                {CssSettingTable, CSS_SETTING_ROW_COUNT, STYL_RGST::FindSetting},
                {CssMeasureTable, CSS_MEASURE_ROW_COUNT, STYL_RGST::FindMeasure}};
  long found = 0;
  for (const TABLE& t : tables)
    for (unsigned i = 1; i < t.count; ++i) {
      std::u16string plain = U(t.rows[i]), lower;
      // The underscore is handled first because setting bit 0x20 on it would give 0x7F. Digits and
      // hyphens already have that bit and stay as they are.
      for (char16_t c : plain) lower += c == '_' ? u'-' : char16_t(c | 0x20);
      std::u16string upper = lower;
      // Only a to z are shifted, so that hyphens and digits survive.
      for (auto& c : upper) c = c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
      // The variants cover both cases, the raw table spelling, a following word, an extra letter,
      // a missing first or last letter, a leading space and a trailing carriage return. Some may
      // be the name of another row, so the expected number is searched for and not assumed.
      const std::u16string spellings[] = {lower, upper, plain, lower + u" rest", lower + u"x", lower.substr(1),
                                          lower.substr(0, lower.size() - 1), u" " + lower, lower + u'\r'};
      for (const std::u16string& s : spellings) {
        int searched = RegistryCollation::Search(t.rows, 1, int(t.count), s.c_str(),
                                                 [](const char* const& r) { return r; });
        // The search reports a miss as a negative number, the lookup as 0.
        unsigned expected = searched < 0 ? 0 : unsigned(searched);
        ASSERT_EQ(t.find(s.c_str()), expected) << t.rows[i];
        found += expected == i;
      }
    }
  // Both sides would also agree if neither found anything, so a minimum number of hits on the
  // rows' own names is required.
  EXPECT_GT(found, 2 * (CSS_CATEGORY_ROW_COUNT + CSS_SETTING_ROW_COUNT));
}

TEST(StyleRegistry, NamedColours) {
  // A found colour carries 0xFF in its top byte, which keeps black (0xFF000000) apart from 0 for
  // "not found". The grey spellings are uneven: "lightgrey" and "gray" exist, "lightgray" and
  // "grey" do not.
  const NameCase colours[] = {{"LightGrey", 0xFFD3D3D3}, {"lightgray", 0},        {"grey", 0},
                              {"rebeccapurple", 0},      {"darkgrey", 0},         {"red", 0xFFFF0000},
                              {"aliceblue", 0xFFF0F8FF}, {"yellowgreen", 0xFF9ACD32}, {"gray", 0xFF808080},
                              {"", 0}};
  for (const NameCase& c : colours) EXPECT_EQ(STYL_RGST::FindColor(U(c.name).c_str()), c.expected) << c.name;
  const struct {
    unsigned row;
    const char* name;
    // The table holds the colour without the top byte, so black is plain 0 here.
    unsigned color;
  } rows[] = {{1, "ALICEBLUE", 0xF0F8FF}, {8, "BLACK", 0},        {10, "BLUE", 0xFF},       {51, "GRAY", 0x808080},
              {69, "LIGHTGREY", 0xD3D3D3}, {114, "RED", 0xFF0000}, {137, "WHITE", 0xFFFFFF}, {140, "YELLOWGREEN", 0x9ACD32}};
  for (const auto& r : rows) {
    EXPECT_STREQ(CssColorTable[r.row].name, r.name);
    EXPECT_EQ(CssColorTable[r.row].color, r.color) << r.name;
  }
}

// Every colour row against the CSS keyword list of the outside css-parsing suite.
TEST(StyleRegistry, ColoursMatchTheOutsideKeywordList) {
  std::ifstream in(SuitePath("css-parsing-tests/color3_keywords.json"));
  // The outside list is optional: without it the test is skipped and does not fail.
  if (!in) GTEST_SKIP() << "css-parsing-tests suite not found at " << SuitePath("css-parsing-tests");
  std::map<std::string, unsigned> outside;
  std::string line;
  while (std::getline(in, line)) {  // rows like "aliceblue", [240, 248, 255, 1],
    char name[64];
    int r, g, b, a;
    // All five fields must be read and alpha must be 1, which leaves out "transparent" and lines
    // of another shape. The width 63 leaves room for the closing zero in name. For aliceblue, 240,
    // 248, 255 packs to 0xF0F8FF.
    if (sscanf(line.c_str(), "\"%63[a-z]\", [%d, %d, %d, %d]", name, &r, &g, &b, &a) == 5 && a == 1)
      outside[name] = unsigned(r << 16 | g << 8 | b);
  }
  // Stops here if the list was read in a form that the pattern does not match, before the rows are
  // compared with a nearly empty map.
  ASSERT_GT(outside.size(), 140u);
  for (unsigned i = 1; i < CSS_COLOR_ROW_COUNT; ++i) {
    std::string name = CssColorTable[i].name;
    for (auto& c : name) c = char(c | 0x20);
    // Presence is tested before indexing, since operator[] would insert 0 for a missing name and
    // black would then seem to match. The check runs one way: outside names that the table lacks
    // are accepted.
    ASSERT_TRUE(outside.count(name)) << name;
    EXPECT_EQ(outside[name], CssColorTable[i].color) << name;
  }
}

TEST(Registries, LookupsNeverAllocate) {
  FailAllocationAfter(1);
  // The names are u"" literals because the U helper builds a string, which may itself allocate.
  // Adding the results up gives one value to check after the measured stretch.
  unsigned sum = HTML_RGST::FindTag(u"blockquote") + HTML_RGST::FindKey(66, u"srcset") +
                 HTML_RGST::FindHook(u"onload") + HTML_RGST::FindSetting(u"justify") +
                 HTML_RGST::DecodeSymbol(u"hearts") + STYL_RGST::FindSelector(u"nth-child") +
                 STYL_RGST::FindCategory(u"transform") + STYL_RGST::FindSetting(u"wavy") +
                 STYL_RGST::FindColor(u"teal") + STYL_RGST::FindMeasure(u"vw");
  // The count is read before the limit is reset and before any EXPECT runs, so that the test's own
  // work cannot add to it.
  long made = AllocationCount();
  FailAllocationAfter(0);
  EXPECT_NE(sum, 0u);
  EXPECT_EQ(made, 0);
}

}  // namespace
