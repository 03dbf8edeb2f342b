// The value dispatcher and the value parsers: quantities, keywords and
// names, tuples, labels, "/", var(), repeat(), minmax() and fit-content(),
// pow() and exp(), env(), "!important", attr() and counter(). Each stores
// through SetDeclarator.
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>

#include "html/StyleRegistry.h"
#include "imaging/FreeType.h"
#include "style/ColorValue.h"
#include "style/StyleManager.h"

namespace {

// Tests for the five blanks of style sheets directly, so the answer does not depend on a locale
// and units above 127 need no special case.
bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Narrows the caller's pointer and length in place and leaves the characters alone. Text made up
// of blanks ends with n at 0, which callers test before they read s[0].
void Trim(const char16_t*& s, long& n) {
  while (n && IsSpace(s[0])) ++s, --n;
  while (n && IsSpace(s[n - 1])) --n;
}

// A quoted string's characters after a '"' mark (so an empty string is
// still a name): an escape gives the character after the backslash or the
// one its hex digits number. False when the string is not closed.
bool UnquoteString(const char16_t* s, long n, TEXT<char16_t>& out) {
  // A lone quote mark is no string, hence the minimum of two units: the opening mark and the same
  // mark at the end.
  if (n < 2 || s[n - 1] != s[0]) return false;
  out.Clear().Append(int(u'"'));
  for (long i = 1; i < n - 1; ++i) {
    if (s[i] != '\\') {
      out.Append(int(s[i]));
      continue;
    }
    // Here the backslash stands right before the last mark, so that mark is escaped and the string
    // is not closed.
    if (++i >= n - 1) return false;
    unsigned code = 0;
    int digits = 0;
    // At most six hex digits count. Units from 128 up are passed as 0 because isxdigit is defined
    // only for unsigned char values and EOF. For "\41 b" the loop reads 4 and 1, giving 0x41, "A".
    for (; digits < 6 && i < n - 1 && isxdigit(s[i] < 128 ? int(s[i]) : 0); ++digits, ++i)
      code = code * 16 + unsigned(s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
    if (!digits) {
      out.Append(int(s[i]));
      continue;
    }
    if (i < n - 1 && IsSpace(s[i])) ++i;  // the space that ends the digits
    // The digit loop stopped one past the escape and the outer loop adds one again. Without this
    // step the character after the escape would be lost.
    --i;
    // One unit is appended per escape, so a code of 0 or one above 0xFFFF becomes the replacement
    // character U+FFFD.
    out.Append(int(code && code <= 0xFFFF ? code : 0xFFFD));
  }
  return true;
}

// The index counts from the s passed in, so a caller that starts inside its text must add its own
// offset. The result is -1 when the unit is not there.
long FindUnit(const char16_t* s, long n, char16_t unit) {
  for (long i = 0; i < n; ++i)
    if (s[i] == unit) return i;
  return -1;
}

// Index of the ")" closing the "(" before from; n when there is none.
long ClosingParenthesis(const char16_t* s, long n, long from) {
  // Starts at 1 for the parenthesis the caller has already passed. In "(a(b)c)" with from 1, depth
  // goes to 2 at the inner "(", back to 1 at index 4 and to 0 at index 6, which is returned.
  int depth = 1;
  char16_t quote = 0;
  for (long i = from; i < n; ++i) {
    char16_t c = s[i];
    if (quote) {
      // Steps over the escaped unit, so an escaped quote mark does not end the string. Parentheses
      // inside quotes do not change the depth.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return i;
  }
  return n;
}

// Folds only the text, by setting bit 0x20, so word must be given in lower case. "-" and "("
// already have that bit and compare unchanged.
bool SameAscii(const char16_t* s, long n, const char* word) {
  long k = long(strlen(word));
  if (n != k) return false;
  for (long i = 0; i < n; ++i)
    if ((s[i] | 0x20) != word[i]) return false;
  return true;
}

// Unlike SameAscii this respects case; AssignRepetition uses it for auto-fill and auto-fit.
bool SameExact(const char16_t* s, long n, const char* word) {
  long k = long(strlen(word));
  if (n != k) return false;
  for (long i = 0; i < n; ++i)
    if (s[i] != char16_t(word[i])) return false;
  return true;
}

unsigned Category(const char16_t* name) { return STYL_RGST::FindCategory(name); }

// The list ends at its null pointer. Property 0 matches nothing, so a name the registry answers
// with 0 cannot be taken for a missing property.
bool IsOneOf(unsigned property, const char16_t* const* names) {
  for (; *names; ++names)
    if (property && Category(*names) == property) return true;
  return false;
}

// The properties whose values may hold line labels in brackets; AssignLabel refuses the others.
const char16_t* const GridTemplates[] = {u"grid", u"grid-template", u"grid-template-columns",
                                         u"grid-template-rows", nullptr};
// The properties in which AnalyzeValue accepts repeat( as a function: the templates and also the
// automatic track sizes.
const char16_t* const GridTracks[] = {u"grid", u"grid-template", u"grid-template-columns",
                                      u"grid-template-rows", u"grid-auto-columns",
                                      u"grid-auto-rows", nullptr};

// Clamped before the conversion: exp() and pow() may give inf or NaN.
int32_t Hundredths(double x) {
  // Rounds halves away from zero: 1.236 gives 124.1 and is cut to 124, -1.236 gives -124. The
  // range tests are made on the double, since converting a value that int32_t cannot hold is
  // undefined.
  if (std::isnan(x)) return 0;
  double v = x * 100 + (x < 0 ? -0.5 : 0.5);
  if (v >= CSS_QUANTITY_LIMIT) return CSS_QUANTITY_LIMIT;
  if (v <= -CSS_QUANTITY_LIMIT) return -CSS_QUANTITY_LIMIT;
  return int32_t(v);
}

// A decimal number without any locale; false when there is none.
bool ReadNumber(const char16_t* s, long n, double& x) {
  // Borrows ParseQuantity with bare numbers allowed and rejects types that carry a unit, so the 96
  // has no effect on an accepted result. A fraction comes back in hundredths: 2.5 is read as 250
  // and divided again. On failure x keeps the caller's value.
  Trim(s, n);
  CSS_QNTY q;
  if (!ParseQuantity(s, n, true, 96, q)) return false;
  if (q.type == CSS_TYPE_INTEGER) x = q.value;
  else if (q.type == CSS_TYPE_NUMBER) x = q.value / 100.0;
  else return false;
  return true;
}

// One keyword that opens a function. AssignCode puts code into pendingCode, and DumpSetting then
// picks the parser for the arguments by it.
struct FUNCTION_KEYWORD {
  const char* name;  // the registry's spelling
  unsigned code;
  unsigned transform;  // pair kind for transform functions
  bool second;         // fills the y of its pair
};

// Names are compared exactly with the registry's keyword names, so a row spelled otherwise is not
// found. A transform kind of 0 means the function is not part of a transform pair, and AssignCode
// then leaves the pair bookkeeping alone.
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
    {"COUNTERS", CSS_FUNCTION_COUNTERS, 0, false},
};

// The function a keyword opens, or null: every keyword a sheet holds asks,
// so the rows are found by keyword number, matched by name once.
const FUNCTION_KEYWORD* FunctionKeywordOf(unsigned setting) {
  // Built on the first call and shared afterwards. This trades one pass over keywords and rows for
  // a single array read per lookup.
  static const struct INDEX {
    uint8_t row[CSS_SETTING_ROW_COUNT] = {};  // the row's index + 1, 0 for none
    INDEX() {
      // A row is stored as index + 1 in one byte, with 0 kept for keywords that open no function,
      // so the table must stay below 255 rows.
      static_assert(std::size(FunctionKeywords) < 255);
      for (unsigned k = 1; k < CSS_SETTING_ROW_COUNT; ++k) {
        const char* name = STYL_RGST::LaySettingName(k);
        for (size_t i = 0; name && i < std::size(FunctionKeywords); ++i)
          if (!strcmp(name, FunctionKeywords[i].name)) {
            row[k] = uint8_t(i + 1);
            break;
          }
      }
    }
  } index;
  // The bound is tested before the array is read, and 1 is taken off again to get the row: a
  // stored 1 means FunctionKeywords[0].
  return setting < CSS_SETTING_ROW_COUNT && index.row[setting] ? &FunctionKeywords[index.row[setting] - 1] : nullptr;
}


// How a property takes a plain name.
enum NAME_USE : unsigned {
  // NameRefused must stay first: its value 0 is what the zero-filled table in NAME_USES gives
  // properties that have no row.
  NameRefused, NameColor, NameColorList, NameShorthandColor, NameContent, NameAreas, NameAlign, NameCustom, NameCounter,
  NameFont, NameFontFamily, NameKeyframes
};

struct NAME_PROPERTY {
  const char16_t* name;
  NAME_USE use;
};

// Colour properties with one value fail on an unknown name; those with
// several values (the shorthand border-color) skip it. Shorthands that hold
// a colour among other values read a named colour there and fail on an
// unknown name.
const NAME_PROPERTY NameProperties[] = {
    {u"accent-color", NameColor},       {u"background-color", NameColor},
    {u"border-bottom-color", NameColor}, {u"border-color", NameColorList},
    {u"border-left-color", NameColor},  {u"border-right-color", NameColor},
    {u"border-top-color", NameColor},   {u"box-shadow-color", NameColor},
    {u"color", NameColor},              {u"fill", NameColor},
    {u"outline-color", NameColor},      {u"stroke", NameColor},
    {u"text-decoration-color", NameColor},
    {u"background", NameShorthandColor},  {u"border", NameShorthandColor},
    {u"border-top", NameShorthandColor},  {u"border-right", NameShorthandColor},
    {u"border-bottom", NameShorthandColor}, {u"border-left", NameShorthandColor},
    {u"outline", NameShorthandColor},     {u"box-shadow", NameShorthandColor},
    {u"text-shadow", NameShorthandColor}, {u"text-decoration", NameShorthandColor},
    {u"content", NameContent},          {u"grid", NameAreas},
    {u"grid-template", NameAreas},      {u"grid-template-areas", NameAreas},
    {u"text-align", NameAlign},         {u"counter-increment", NameCounter},
    {u"counter-reset", NameCounter},     {u"grid-area", NameCustom},
    {u"grid-column", NameCustom},       {u"grid-column-end", NameCustom},
    {u"grid-column-start", NameCustom}, {u"grid-row", NameCustom},
    {u"grid-row-end", NameCustom},      {u"grid-row-start", NameCustom},
    {u"font", NameFont},                {u"font-family", NameFontFamily},
    {u"animation", NameKeyframes},      {u"animation-name", NameKeyframes},
};

// The use of every property's names, looked up once: a declaration's value
// asks it for each word it reads.
struct NAME_USES {
  // Covers the built-in property numbers; NameUseOf answers for the custom ones before it reads
  // this array.
  NAME_USE use[CSS_CATEGORY_CUSTOM_FIRST] = {};
  NAME_USES() {
    // The first row naming a property decides, as a search in order would.
    for (auto p = std::rbegin(NameProperties); p != std::rend(NameProperties); ++p)
      if (unsigned property = STYL_RGST::FindCategory(p->name); property && property < CSS_CATEGORY_CUSTOM_FIRST)
        use[property] = p->use;
  }
};

// A custom property has no grammar of its own, so a plain name in it is kept as custom text.
NAME_USE NameUseOf(unsigned property) {
  if (property >= CSS_CATEGORY_CUSTOM_FIRST) return NameCustom;
  static const NAME_USES uses;
  return uses.use[property];
}

// Units above 160, the no-break space, pass without a closer test, so area names may use letters
// outside ASCII.
bool IsAreaUnit(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c > 160;
}

}  // namespace

// Reads an argument that is itself a full value: the fallback of var() or env(), or the tracks of
// repeat().
int STYL_MNGR::AnalyzeNested(const char16_t* text, long count) {
  // Each nested function costs a level; crafted input cannot exhaust the stack.
  if (nesting >= CSS_NESTING_LIMIT) return 0;
  // The same counter is raised in AnalyzeValue around a function's arguments, so such a function
  // costs two levels. Starting from 0, var(--a, var(--b, 1px)) reads its 1px at level 4.
  ++nesting;
  int ok = AnalyzeValue(text, count);
  --nesting;
  return ok;
}

// Walks the value once from left to right, cuts it into tokens and hands them on at once. The
// first refusal ends the walk with 0, and declarators stored before it are not taken back here. An
// empty value succeeds and stores nothing.
int STYL_MNGR::AnalyzeValue(const char16_t* s, long n) {
  long i = 0;
  while (i < n) {
    char16_t c = s[i];
    // Commas separate tokens just as blanks do at this level. Commas within a function's
    // parentheses stay in its argument text, where the function's parser splits them.
    if (IsSpace(c) || c == ',') {
      ++i;
      continue;
    }
    if (c == '/') {
      ++i;
      TEXT<char16_t> slash(u"/");
      if (!AssignSwitching(slash)) return 0;
      continue;
    }
    if (c == '!') {
      // Blanks between "!" and its word are allowed, so "! important" reads like "!important".
      for (++i; i < n && IsSpace(s[i]);) ++i;
      long start = i;
      while (i < n && !IsSpace(s[i]) && s[i] != ',') ++i;
      TEXT<char16_t> word(s + start, i - start);
      if (!AssignPriority(word)) return 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A backslash takes the next unit with it, so an escaped quote mark does not end the string.
      // That step of two can carry i past n, hence the bound in the length below. A string without
      // its closing mark runs to the end of the value.
      long start = ++i;
      while (i < n && s[i] != c) i += s[i] == '\\' ? 2 : 1;
      TEXT<char16_t> name(s + start, (i < n ? i : n) - start);
      ++i;
      // Goes straight to AssignName, so a quoted word is not tried as a number, colour or keyword
      // first.
      if (!AssignName(name)) return 0;
      continue;
    }
    if (c == '[') {
      // The index counts from the "[" itself. For "[a b]" it is 4: the labels are the three units
      // after the bracket, and i moves on by 5.
      long close = FindUnit(s + i, n - i, ']');
      if (close < 0) return 0;
      TEXT<char16_t> labels(s + i + 1, close - 1);
      i += close + 1;
      if (!AssignLabel(labels)) return 0;
      continue;
    }
    // A bare token also ends at "/", "(" and "!", so "16px/1.5" gives 16px, the slash and 1.5
    // without needing blanks.
    long start = i;
    while (i < n && !IsSpace(s[i]) && s[i] != ',' && s[i] != '/' && s[i] != '(' && s[i] != '!') ++i;
    if (i < n && s[i] == '(') {
      TEXT<char16_t> name(s + start, i - start);
      long close = ClosingParenthesis(s, n, i + 1);
      // An unclosed parenthesis refuses the value instead of reading to its end.
      if (close >= n) return 0;
      TEXT<char16_t> arguments(s + i + 1, close - i - 1);
      i = close + 1;
      if (FunctionCodeOf(name.data)) {
        // Called for its effect: it sets pendingCode, and for a transform function it also places
        // the pair, before the arguments are read below.
        if (!AssignCode(name)) return 0;
      } else if (SameAscii(name.data, name.count, "repeat") && IsOneOf(property, GridTracks)) {
        // FunctionKeywords has no row for repeat, so it is known by its spelling and opens a
        // function only for track lists. Elsewhere "repeat(" refuses the value.
        pendingCode = CSS_FUNCTION_REPEAT;
      } else {
        return 0;
      }
      ++nesting;
      // The level is raised before the test and lowered after it whatever the result, so the
      // counter stays balanced when the limit or a parser refuses.
      int ok = nesting <= CSS_NESTING_LIMIT && DumpSetting(arguments);
      --nesting;
      if (!ok) return 0;
      continue;
    }
    TEXT<char16_t> token(s + start, i - start);
    if (!DumpSetting(token)) return 0;
  }
  return 1;
}

// Reads one token, or the whole argument text of a function, by the code an earlier AssignCode or
// AnalyzeValue left in pendingCode.
int STYL_MNGR::DumpSetting(TEXT<char16_t>& token) {
  unsigned code = pendingCode;
  // Cleared before the parser runs, because parsers such as those of var() and repeat() come back
  // here for their inner tokens, which must not be read as arguments of the outer function. The
  // span code stays pending while its number or name is read by the ordinary parsers.
  if (code != CSS_FUNCTION_SPAN) pendingCode = CSS_FUNCTION_NONE;
  switch (code) {
    case CSS_FUNCTION_NONE:
    case CSS_FUNCTION_SPAN:
      // The order decides what a word means: hex colour, quantity, keyword, then name. A parser
      // answers 0 for text it does not take, so a word the property refuses as a keyword may still
      // be read as a name.
      return AssignColor(token, CSS_COLOR_KIND_HEX) || AssignQuantity(token) || AssignCode(token) ||
             AssignName(token);
    case CSS_FUNCTION_RGB:
    case CSS_FUNCTION_RGBA:
    case CSS_FUNCTION_HSL:
    case CSS_FUNCTION_HSLA:
      // The colour kind is found by offset, so the four kinds must stand in the same order as the
      // four function codes: the code one above RGB gives the kind one above CSS_COLOR_KIND_RGB.
      return AssignColor(token, CSS_COLOR_KIND_RGB + code - CSS_FUNCTION_RGB);
    case CSS_FUNCTION_LINEAR_GRADIENT: return AssignGradient(token, CSS_TYPE_DEFERRED_LINEAR);
    case CSS_FUNCTION_RADIAL_GRADIENT: return AssignGradient(token, CSS_TYPE_DEFERRED_RADIAL);
    case CSS_FUNCTION_RECT:
    case CSS_FUNCTION_CUBIC_BEZIER: return AssignTuple(token, 1);
    case CSS_FUNCTION_STEPS:
    case CSS_FUNCTION_TRANSFORM: return AssignTuple(token, 2);
    case CSS_FUNCTION_TRANSLATEZ: {
      // Depth is not kept: a translate-z part is a zero length.
      TEXT<char16_t> zero(u"0px");
      return AssignQuantity(zero);
    }
    case CSS_FUNCTION_URL: return AssignUri(token);
    case CSS_FUNCTION_ATTR: return AssignKey(token);
    case CSS_FUNCTION_LABELS: return AssignLabel(token);
    case CSS_FUNCTION_SLASH: return AssignSwitching(token);
    case CSS_FUNCTION_VAR: return AssignVariable(token);
    case CSS_FUNCTION_REPEAT: return AssignRepetition(token);
    case CSS_FUNCTION_FIT_CONTENT: return AssignFraming(token, 1);
    case CSS_FUNCTION_MINMAX: return AssignFraming(token, 2);
    case CSS_FUNCTION_EXP: return AssignPower(token, 1);
    case CSS_FUNCTION_POW: return AssignPower(token, 2);
    case CSS_FUNCTION_ENV: return AssignPreference(token);
    case CSS_FUNCTION_IMPORTANT: return AssignPriority(token);
    case CSS_FUNCTION_COUNTER: return AssignCounter(token, false);
    case CSS_FUNCTION_COUNTERS: return AssignCounter(token, true);
    case CSS_FUNCTION_CALC: return AssignFormula(token);
    case CSS_FUNCTION_MIN: return AssignBoundary(token, 1);
    case CSS_FUNCTION_MAX: return AssignBoundary(token, 2);
    default: return 0;
  }
}

// Free names are not tried here, so an unknown word in a tuple or a track bound fails. Blank text
// fails as well.
int STYL_MNGR::AssignQuantityOrCode(const char16_t* text, long count) {
  Trim(text, count);
  TEXT<char16_t> item(text, count);
  return count && (AssignQuantity(item) || AssignCode(item));
}

// Kind 1 needs four items, kind 2 takes one or two. Reading stops at the limit: translate3d(1px,
// 2px, 3px) stores 1px and 2px and leaves the third unread.
int STYL_MNGR::AssignTuple(TEXT<char16_t>& text, unsigned kind) {
  int limit = kind == 1 ? 4 : 2, items = 0;
  const char16_t* s = text.data;
  long n = text.count, i = 0;
  while (items < limit) {
    while (i < n && (IsSpace(s[i]) || s[i] == ',')) ++i;
    if (i >= n) break;
    long start = i;
    // var() is cut out by its parentheses, since a fallback may hold the blanks and commas that
    // end other items. For "var(--a)" the closing index is 7, so the inner text is the 3 units
    // from index 4.
    if (n - i > 4 && SameAscii(s + i, 4, "var(")) {
      long close = ClosingParenthesis(s, n, i + 4);
      TEXT<char16_t> inner(s + i + 4, close - i - 4);
      i = close < n ? close + 1 : n;
      if (!AssignVariable(inner)) return 0;
    } else {
      while (i < n && !IsSpace(s[i]) && s[i] != ',') ++i;
      if (!AssignQuantityOrCode(s + start, i - start)) return 0;
    }
    ++items;
  }
  // Too few items are noticed only here, after the ones present were stored; the 0 makes the
  // caller refuse the value.
  return kind == 1 ? items == 4 : items > 0;
}

int STYL_MNGR::AssignUri(TEXT<char16_t>& text) {
  static const char16_t* const Pictures[] = {u"background", u"background-image", u"mask-image", nullptr};
  // Document numbers come from the hook, so without one no address can be stored.
  if (!documentHook) return 0;
  const char16_t* s = text.data;
  long n = text.count;
  Trim(s, n);
  // Quotes are removed only as a matching pair, and the length test keeps a single mark from
  // counting as both ends.
  if (n >= 2 && (s[0] == '"' || s[0] == '\'') && s[n - 1] == s[0]) ++s, n -= 2;
  if (n <= 0) return 0;
  TEXT<char> address;
  address.Encode(s, int(n));
  if (!address.count) return 0;
  // An address that does not resolve names nothing that loads; the value
  // still holds, as for an address that is not found.
  WURI uri;
  if (!uri.Configure(address.data, baseAddress.count ? baseAddress.data : nullptr, 0))
    return SetDeclarator(CSS_TYPE_DOCUMENT, 0);
  // Tells the hook whether a picture is wanted. A custom property counts as one, because nothing
  // here shows which property will use its value.
  bool picture = property >= CSS_CATEGORY_CUSTOM_FIRST || IsOneOf(property, Pictures);
  unsigned document = documentHook(documentContext, uri, picture);
  // A 0 from the hook refuses the value, whereas an address that does not resolve was stored above
  // as document 0.
  return document ? SetDeclarator(CSS_TYPE_DOCUMENT, int32_t(document)) : 0;
}

// Stores one label entry per blank-separated word, so "[a b]" gives two. Empty brackets store
// nothing and still succeed.
int STYL_MNGR::AssignLabel(TEXT<char16_t>& text) {
  if (!IsOneOf(property, GridTemplates)) return 0;
  const char16_t* s = text.data;
  long n = text.count, i = 0;
  while (i < n) {
    while (i < n && IsSpace(s[i])) ++i;
    long start = i;
    while (i < n && !IsSpace(s[i])) ++i;
    if (i > start && !StoreCustom(CSS_TYPE_LABEL, s + start, i - start)) return 0;
  }
  return 1;
}

int STYL_MNGR::AssignSwitching(TEXT<char16_t>&) {
  // Looked up on the first call and kept, since this runs for each slash in a value.
  static const unsigned aspect = Category(u"aspect-ratio"), background = Category(u"background"),
                        font = Category(u"font"), grid = Category(u"grid"),
                        gridTemplate = Category(u"grid-template"), gridArea = Category(u"grid-area"),
                        gridColumn = Category(u"grid-column"), gridRow = Category(u"grid-row");
  // Without this test, property 0 would match a name above that the registry answers with 0.
  if (!property) return 0;
  if (property == aspect) {
    // Once, after the first number: the next number divides it.
    if (declarationFlags & CSS_FLAG_SLASH || (lastType != CSS_TYPE_INTEGER && lastType != CSS_TYPE_NUMBER))
      return 0;
    declarationFlags |= CSS_FLAG_SLASH;
    return 1;
  }
  if (property == background || property == font) {
    // After a position (background) or the size (font): a quantity or a keyword.
    if (lastType < CSS_TYPE_INTEGER || (lastType > CSS_TYPE_TIME && lastType != CSS_TYPE_KEYWORD))
      return 0;
    // Records the slash for the values that follow; the slash itself stores no declarator.
    lastLonghand = CSS_SWITCHED;
    return 1;
  }
  if (property == grid || property == gridTemplate) {
    lastLonghand = CSS_SWITCHED;
    return 1;
  }
  // The slash moves on to the next grid line: in "1 / 2 / 3 / 4" listIndex goes up three times,
  // once between each two lines.
  if (property == gridArea || property == gridColumn || property == gridRow) return listIndex += 1, 1;
  return 0;
}

int STYL_MNGR::AssignVariable(TEXT<char16_t>& text) {
  const char16_t* s = text.data;
  long n = text.count;
  // The argument must begin with "--"; the dashes stay part of the stored name.
  if (n < 2 || s[0] != '-' || s[1] != '-') return 0;
  long comma = FindUnit(s, n, ',');
  if (comma >= 0) {
    // The fallback is stored first and the variable's own entry after it. For "--gap , 4px" the
    // comma is at 6: 4px is read, then the name is cut back to the 5 units of "--gap". A fallback
    // that cannot be read refuses the whole var(), while an empty one is accepted.
    if (!AnalyzeNested(s + comma + 1, n - comma - 1)) return 0;
    n = comma;
    while (n > 2 && IsSpace(s[n - 1])) --n;
  }
  return StoreCustom(CSS_TYPE_PHANTOM, s, n);
}

int STYL_MNGR::AssignRepetition(TEXT<char16_t>& text) {
  const char16_t* s = text.data;
  long comma = FindUnit(s, text.count, ',');
  if (comma < 0) return 0;
  const char16_t* count = s;
  long countLength = comma;
  Trim(count, countLength);
  if (!countLength) return 0;
  const char16_t* tracks = s + comma + 1;
  long tracksLength = text.count - comma - 1;
  Trim(tracks, tracksLength);
  if (SameExact(count, countLength, "auto-fill") || SameExact(count, countLength, "auto-fit")) {
    unsigned saved = declarationFlags;
    // The number of repetitions depends on the space available, so the tracks are read once and
    // marked. The saved flags are put back so that later tracks do not carry the mark.
    declarationFlags |= CSS_FLAG_AUTO_REPEAT;
    int ok = AnalyzeNested(tracks, tracksLength);
    declarationFlags = saved;
    return ok;
  }
  long k = 0;
  bool negative = false;
  if (k < countLength && (count[k] == '+' || count[k] == '-')) negative = count[k++] == '-';
  long times = 0;
  // Digits stop adding once times has passed CSS_REPEAT_LIMIT, so it ends at 10 * CSS_REPEAT_LIMIT
  // + 9 at most and cannot overflow however many digits are given.
  for (; k < countLength && count[k] >= '0' && count[k] <= '9'; ++k)
    if (times <= CSS_REPEAT_LIMIT) times = times * 10 + (count[k] - '0');
  if (negative) return 1;
  // Bounded in tracks, not only in repetitions: a long list repeats fewer times.
  // Grid templates append entries instead of counting values; the initial
  // slots they write first are no tracks.
  if (times <= 0) return 1;
  OpenGridTemplate();
  // Both counters are summed because tracks may land in either one; the difference from first is
  // what this repeat() has added.
  long first = long(valueCount) + entryCount;
  // The limit is tested before a round, not inside it, so a round once begun is finished and the
  // total may pass the limit by part of one track list.
  for (long t = 0; t < times && long(valueCount) + entryCount - first < CSS_REPEAT_LIMIT; ++t)
    if (!AnalyzeNested(tracks, tracksLength)) return 0;
  return 1;
}

// Stores two entries, the lower bound flagged as minimum and the upper as maximum. minmax(100px,
// 1fr) gives 100px and 1fr; fit-content(200px) has no lower bound of its own and gives auto and
// 200px.
int STYL_MNGR::AssignFraming(TEXT<char16_t>& text, unsigned kind) {
  const char16_t* s = text.data;
  long comma = kind == 2 ? FindUnit(s, text.count, ',') : -1;
  const char16_t *low = u"auto", *high = s;
  long lowLength = 4, highLength = text.count;
  if (comma >= 0) {
    low = s, lowLength = comma;
    high = s + comma + 1, highLength = text.count - comma - 1;
  }
  unsigned saved = declarationFlags;
  declarationFlags = saved | CSS_FLAG_MINIMUM;
  AssignQuantityOrCode(low, lowLength);
  declarationFlags = saved | CSS_FLAG_MAXIMUM;
  int ok = AssignQuantityOrCode(high, highLength);
  // The bound flags belong to this pair alone, so the flags from before the call return for the
  // next track.
  declarationFlags = saved;
  return ok;
}

int STYL_MNGR::AssignPower(TEXT<char16_t>& text, unsigned kind) {
  const char16_t* s = text.data;
  long comma = FindUnit(s, text.count, ',');
  double result;
  if (kind == 2 && comma >= 0) {
    // An operand that ReadNumber cannot read stays 0. pow(2, 3) gives 8 and is stored as 800
    // hundredths.
    double base = 0, exponent = 0;
    ReadNumber(s, comma, base);
    ReadNumber(s + comma + 1, text.count - comma - 1, exponent);
    result = std::pow(base, exponent);
  } else {
    double x = 0;
    ReadNumber(s, text.count, x);
    // exp(1) is about 2.71828 and is stored as 272.
    result = std::exp(x);
  }
  return SetDeclarator(CSS_TYPE_NUMBER, Hundredths(result));
}

// The environment name must be present but is not looked up: the value is what the fallback gives,
// so env(x, 20px) stores 20px. Without a comma there is nothing to store and the value is refused.
int STYL_MNGR::AssignPreference(TEXT<char16_t>& text) {
  long comma = FindUnit(text.data, text.count, ',');
  if (comma <= 0) return 0;
  const char16_t* name = text.data;
  long nameLength = comma;
  Trim(name, nameLength);
  if (!nameLength) return 0;
  return AnalyzeNested(text.data + comma + 1, text.count - comma - 1);
}

int STYL_MNGR::AssignPriority(TEXT<char16_t>& text) {
  const char16_t* s = text.data;
  long n = text.count;
  Trim(s, n);
  if (!SameAscii(s, n, "important")) return 0;
  // Importance from a user sheet gets a flag of its own, so it can be told apart from that of
  // other sheets.
  declarationFlags |= parseFlags & CSS_PARSE_USER_SHEET ? CSS_FLAG_USER_IMPORTANT : CSS_FLAG_IMPORTANT;
  return 1;
}

int STYL_MNGR::AssignKey(TEXT<char16_t>& text) {
  static const unsigned content = Category(u"content");
  // attr() is taken in content and in custom properties; elsewhere it refuses the value.
  if (property != content && property < CSS_CATEGORY_CUSTOM_FIRST) return 0;
  const char16_t* s = text.data;
  long n = text.count;
  Trim(s, n);
  return n ? StoreCustom(CSS_TYPE_ATTRIBUTE, s, n) : 0;
}

int STYL_MNGR::AssignCounter(TEXT<char16_t>& text, bool nested) {
  // A counter no rule declares is still a counter (its value is 0): the
  // name is registered here; a list style after a comma goes with its
  // number (above the name's bits). counter() takes the name and a style;
  // counters() the name, a separator string and a style. The separator is
  // kept as a custom name after a quote mark (so an empty one has a number
  // too), its number in the record after the counter's.
  const char16_t* s = text.data;
  long n = text.count;
  long start[4], length[4];
  int count = 0;
  char16_t quote = 0;
  // Runs one step past the text so that the last item is closed in the same way as one before a
  // comma. Quoted commas do not split: (a, ", ", decimal) gives three items.
  for (long i = 0, a = 0; i <= n; ++i) {
    if (i < n && quote) {
      if (s[i] == '\\') ++i;
      else if (s[i] == quote) quote = 0;
    } else if (i < n && (s[i] == '"' || s[i] == '\'')) {
      quote = s[i];
    } else if (i == n || s[i] == ',') {
      // Refuses a fourth item before it is written, which keeps the writes inside the two arrays.
      if (count == 3) return 0;
      const char16_t* p = s + a;
      long k = (i < n ? i : n) - a;
      Trim(p, k);
      start[count] = p - s, length[count++] = k;
      a = i + 1;
    }
  }
  // counter() takes one or two items; counters() takes two or three, as its separator is required.
  if (!count || count > (nested ? 3 : 2) || (nested && count < 2)) return 0;
  unsigned shape = 0;
  unsigned separator = 0;
  for (int j = 1; j < count; ++j) {
    bool quoted = length[j] && (s[start[j]] == '"' || s[start[j]] == '\'');
    if (quoted != (nested && j == 1)) return 0;  // the text comes first, in counters() only
    if (quoted) {
      TEXT<char16_t> unquoted;
      if (!UnquoteString(s + start[j], length[j], unquoted)) return 0;
      separator = MakeCustomCategory(unquoted.data, unquoted.count);
      // The name mask bounds the separator's number too, and 0 means that no name could be made.
      if (!separator || separator > STYL_COUNTER_NAME_MASK) return 0;
    } else {
      TEXT<char16_t> style(s + start[j], length[j]);
      unsigned keyword = style.count ? STYL_RGST::FindSetting(style.data) : 0;
      if (!keyword) return 0;
      shape = CounterShape(keyword);
    }
  }
  n = length[0];
  // The offsets count from the original s, so it may move only after the loop above has read the
  // other items.
  s += start[0];
  Trim(s, n);
  unsigned number = n ? MakeCustomCategory(s, n) : 0;
  if (!number || number > STYL_COUNTER_NAME_MASK) return 0;
  // Packs one word: the name's number in the low bits, the style's shape shifted above it, and the
  // nested flag for counters(). That is why a number larger than the mask was refused.
  if (!SetDeclarator(CSS_TYPE_COUNTER, int32_t(number | shape << STYL_COUNTER_SHAPE_SHIFT |
                                                 (nested ? unsigned(STYL_COUNTER_NESTED) : 0u))))
    return 0;
  // Must follow the counter's entry directly, as the separator is found by its place after it.
  return nested ? SetDeclarator(CSS_TYPE_NAME, int32_t(separator)) : 1;
}

int STYL_MNGR::AssignString(TEXT<char16_t>& text) {
  // Generated content keeps a quoted string as text, even "." or "none".
  if (pendingCode == CSS_FUNCTION_NONE && NameUseOf(property) == NameContent) return AssignName(text);
  // When a function is pending the string is its argument, so it takes this path even in content.
  return DumpSetting(text);
}

// The member numbers decides whether a bare number other than zero is accepted, and absolute
// lengths are turned into pixels at pixelsPerInch. A 0 lets DumpSetting try the text as a keyword
// next.
int STYL_MNGR::AssignQuantity(TEXT<char16_t>& text) {
  CSS_QNTY q;
  if (!ParseQuantity(text.data, text.count, numbers, pixelsPerInch, q)) return 0;
  return SetDeclarator(q.type, q.value);
}

// Callers use the result as a truth value, so an unknown word and a keyword that opens no function
// both answer CSS_FUNCTION_NONE.
unsigned STYL_MNGR::FunctionCodeOf(const char16_t* name) {
  const FUNCTION_KEYWORD* f = FunctionKeywordOf(STYL_RGST::FindSetting(name));
  return f ? f->code : unsigned(CSS_FUNCTION_NONE);
}

void STYL_MNGR::NoteTransform(unsigned code, unsigned kind, bool second) {
  (void)code;
  // First functions start a pair at an even count; y functions fill the odd
  // slot of their pair.
  unsigned c = second ? (valueCount | 1) : (valueCount + 1) & ~1u;
  // Moves the count to the slot the function's first value takes. From 1, scale goes to 2, the
  // start of pair 1; from 0, translateY goes to 1, the y of pair 0.
  valueCount = c;
  unsigned pair = second ? (c - 1) / 2 : c / 2;
  // Two bits per pair, cleared before the new kind is set: pair 1 uses bits 2 and 3. Four pairs
  // have room, and a later one leaves the kinds as they are.
  if (pair < 4) transformKinds = (transformKinds & ~(3u << 2 * pair)) | kind << 2 * pair;
}

int STYL_MNGR::AssignCode(TEXT<char16_t>& text) {
  if (!text.count) return 0;
  static const unsigned transition = Category(u"transition");
  static const unsigned transitionProperty = Category(u"transition-property");
  // Tried before the keywords, so in a transition a word that is both a property and a keyword is
  // stored as the property.
  if (property == transition || property == transitionProperty) {
    if (unsigned p = STYL_RGST::FindCategory(text.data)) return SetDeclarator(CSS_TYPE_PROPERTY, int32_t(p));
  }
  unsigned k = STYL_RGST::FindSetting(text.data);
  if (!k) return 0;
  // Colour keywords are matched by the first word alone, so its length is measured up to the first
  // space.
  long word = 0;
  while (word < text.count && text.data[word] != ' ') ++word;
  uint32_t color;
  if (FindColorKeyword(text.data, word, color)) return SetDeclarator(CSS_TYPE_COLOR, int32_t(color));
  // Inheritance has a type code of its own and is not stored as an ordinary keyword.
  if (k == CSS_SETTING_INHERIT) return SetDeclarator(CSS_TYPE_INHERIT, int32_t(k));
  // A counter may take a keyword's spelling as its name (list-item).
  if (NameUseOf(property) == NameCounter && k != CSS_SETTING_NONE && word == text.count)
    return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
  // A function's name stores no declarator: it sets up the state with which the next DumpSetting
  // reads the arguments.
  if (const FUNCTION_KEYWORD* f = FunctionKeywordOf(k)) {
    pendingCode = f->code;
    if (f->transform) NoteTransform(f->code, f->transform, f->second);
    return 1;
  }
  int placed = SetDeclarator(CSS_TYPE_KEYWORD, int32_t(k));
  // SetDeclarator may answer with this code as a signal instead of plain success, so it is tested
  // before the result is passed on.
  if (placed == int(CSS_FUNCTION_REPEAT)) {
    // A grid template's repeat opens a repetition of the tracks that follow.
    pendingCode = CSS_FUNCTION_REPEAT;
    return 1;
  }
  return placed;
}

// The text is registered and its number becomes the value. Number 0 means it could not be
// registered, which refuses the value.
int STYL_MNGR::StoreCustom(unsigned type, const char16_t* text, long count) {
  unsigned n = MakeCustomCategory(text, count);
  return n ? SetDeclarator(type, int32_t(n)) : 0;
}

// A string of area names: "." words are empty names; the first word of the
// string marks the start of a row.
int STYL_MNGR::AssignAreaNames(const TEXT<char16_t>& text) {
  // For "a b ." this stores a row name a, a name b and an empty name. A blank string stores
  // nothing and succeeds.
  long i = 0;
  while (i < text.count) {
    while (i < text.count && text.data[i] == ' ') ++i;
    if (i >= text.count) break;
    long start = i;
    while (i < text.count && text.data[i] != ' ') ++i;
    unsigned type = start == 0 ? CSS_TYPE_ROW_NAME : CSS_TYPE_NAME;
    // The first unit decides, so a run of dots such as "..." is one empty cell, like a single dot.
    if (text.data[start] == '.') {
      if (!StoreCustom(type, u"", 0)) return 0;
      continue;
    }
    // The whole word is checked before it is stored, so a bad character leaves no entry for that
    // word.
    for (long k = start; k < i; ++k)
      if (!IsAreaUnit(text.data[k])) return 0;
    if (!StoreCustom(type, text.data + start, i - start)) return 0;
  }
  return 1;
}

int STYL_MNGR::AssignName(TEXT<char16_t>& text) {
  // The last parser tried for a bare word and the first for a quoted one; the property's name use
  // decides what the text becomes.
  switch (NameUseOf(property)) {
    case NameColor:
    case NameShorthandColor:
    case NameColorList: {
      // Names that begin with "-" are not looked up and count as unknown colours.
      unsigned color = text.count && text.data[0] != '-' ? STYL_RGST::FindColor(text.data) : 0;
      if (color) return SetDeclarator(CSS_TYPE_COLOR, int32_t(color));
      return NameUseOf(property) == NameColorList ? 1 : 0;
    }
    case NameContent:
      // Longer text is registered and stored by number, while a single unit fits into the value
      // word itself. An empty string is stored as character 0, so it still counts as a value.
      if (text.count > 1) return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
      return SetDeclarator(CSS_TYPE_CHARACTER, text.count ? text.data[0] : 0);
    case NameAlign:
      return text.count ? SetDeclarator(CSS_TYPE_CHARACTER, text.data[0]) : 0;
    case NameAreas: return AssignAreaNames(text);
    case NameCustom: return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
    case NameCounter: {
      // The number after a counter's name is its start or step, not
      // another counter.
      bool negative = text.count && text.data[0] == '-';
      // Skips one sign. A sign with nothing after it leaves number false, so it is kept as a name.
      long i = text.count && (negative || text.data[0] == '+') ? 1 : 0;
      bool number = i < text.count;
      long long value = 0;
      for (; i < text.count && number; ++i) {
        number = text.data[i] >= '0' && text.data[i] <= '9';
        // Growth stops once the value reaches the 32-bit maximum, so the 64-bit sum cannot
        // overflow; the clamp below then brings it into range. "-2" is stored as -2, while "a1"
        // fails at its first unit and is a name.
        if (number && value < 0x7FFFFFFF) value = value * 10 + (text.data[i] - '0');
      }
      if (!number) return StoreCustom(CSS_TYPE_NAME, text.data, text.count);
      if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
      return SetDeclarator(CSS_TYPE_INTEGER, int32_t(negative ? -value : value));
    }
    case NameKeyframes: {
      // The animation record of the name, made before its @keyframes block is read.
      TEXT<char16_t> name(text.data, text.count);
      // The declarator holds the record's number. An empty name gets no record and is refused.
      MRPH* morph = name.count ? GrantMorph(name) : nullptr;
      return morph ? SetDeclarator(CSS_TYPE_KEYFRAMES, int32_t(morph->number)) : 0;
    }
    case NameFont:
    case NameFontFamily: {
      // One-unit names and vendor names are accepted and ignored.
      if (text.count <= 1 || text.data[0] == '-' || (text.count == 1 && text.data[0] == 0xFFFF)) return 1;
      TEXT<char16_t> family(text.data, text.count);
      // The low four bits of the result are used below as a weight in hundreds. The family is
      // registered after this call, with the text it leaves.
      unsigned style = FREE_TYPE::NormalizeFontName(family);
      unsigned face = RegisterFont(family);
      if (!face || !SetDeclarator(CSS_TYPE_FONT_FACE, int32_t(face))) return 0;
      unsigned weight = style & 15;
      // A weight found in the family name is stored as a second value: 7 gives 700. 0 means none
      // was found and 4 is the normal 400, so neither adds anything. The font shorthand is left
      // out, as it states its weight itself.
      if (NameUseOf(property) == NameFontFamily && weight && weight != 4)
        return SetDeclarator(CSS_TYPE_INTEGER, int32_t(weight * 100));
      return 1;
    }
    default: return 0;
  }
}
