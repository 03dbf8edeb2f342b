// Selectors read into steps: each compound is a run of steps joined by the
// same-element combinator, one tag or attribute test per step, pseudo
// classes as flags, groups (:not, :is, :where) as marks on their first and
// last steps.
#include <cstring>

#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

bool HasUpperCase(const TEXT<char16_t>& text) {
  for (long i = 0; i < text.count; ++i)
    if (text.data[i] >= 'A' && text.data[i] <= 'Z') return true;
  return false;
}

enum : unsigned { Colon = CSS_ROLE_COLON, Double = CSS_ROLE_DOUBLE_COLON, Either = 3 };

// One pseudo class or pseudo-element: the colon forms it accepts, the flags it puts on the step,
// and the tag a step without any test receives.
struct ROLE {
  const char* name;   // the registry's spelling
  unsigned forms;
  uint32_t flags;
  unsigned function;  // a "(" must follow
  unsigned impliedTag;
};

// Entries are found by spelling, so each name must equal the registry's; their order does not
// matter. FIRST_CHILD sets only CSS_STEP_NTH: the nth byte stays 0, which reads as a = 0, b = 1.
const ROLE Roles[] = {
    {"ACTIVE", Colon, CSS_STEP_ACTIVE, 0, 0},
    {"AFTER", Either, CSS_STEP_AFTER, 0, 0},
    {"BEFORE", Either, CSS_STEP_BEFORE, 0, 0},
    {"CHECKED", Colon, CSS_STEP_CHECKED, 0, HTML_TAG_INPUT},
    {"DEFINED", Colon, CSS_STEP_DEFINED, 0, 0},
    {"DISABLED", Colon, CSS_STEP_DISABLED, 0, 0},
    {"ENABLED", Colon, CSS_STEP_ENABLED, 0, 0},
    {"FIRST_CHILD", Colon, CSS_STEP_NTH, 0, 0},
    {"FIRST_LETTER", Either, CSS_STEP_FIRST_LETTER, 0, 0},
    {"FIRST_LINE", Either, CSS_STEP_FIRST_LINE, 0, 0},
    {"FIRST_OF_TYPE", Colon, CSS_STEP_NTH | CSS_STEP_OF_TYPE, 0, 0},
    {"FOCUS", Colon, CSS_STEP_FOCUS, 0, 0},
    {"FOCUS_VISIBLE", Colon, CSS_STEP_FOCUS_VISIBLE, 0, 0},
    {"HOVER", Colon, CSS_STEP_HOVER, 0, 0},
    {"IS", Colon, 0, CSS_ROLE_FUNCTION_IS, 0},
    {"LANG", Colon, 0, CSS_ROLE_FUNCTION_LANG, 0},
    {"LAST_CHILD", Colon, CSS_STEP_LAST, 0, 0},
    {"LAST_OF_TYPE", Colon, CSS_STEP_LAST | CSS_STEP_OF_TYPE, 0, 0},
    {"LINK", Colon, CSS_STEP_LINK, 0, HTML_TAG_A},
    {"NOT", Colon, 0, CSS_ROLE_FUNCTION_NOT, 0},
    {"NTH_CHILD", Colon, 0, CSS_ROLE_FUNCTION_NTH, 0},
    {"NTH_OF_TYPE", Colon, CSS_STEP_OF_TYPE, CSS_ROLE_FUNCTION_NTH, 0},
    {"ONLY_CHILD", Colon, CSS_STEP_ONLY, 0, 0},
    {"ONLY_OF_TYPE", Colon, CSS_STEP_ONLY | CSS_STEP_OF_TYPE, 0, 0},
    {"PLACEHOLDER", Double, CSS_STEP_PLACEHOLDER, 0, HTML_TAG_INPUT},
    {"ROOT", Colon, CSS_STEP_ROOT, 0, HTML_TAG_HTML},
    {"SCOPE", Colon, CSS_STEP_SCOPE, 0, 0},
    {"SCROLLBAR", Double, CSS_STEP_SCROLLBAR, 0, 0},
    {"TARGET", Colon, CSS_STEP_TARGET, 0, 0},
    {"VISITED", Colon, CSS_STEP_VISITED, 0, HTML_TAG_A},
    {"WHERE", Colon, 0, CSS_ROLE_FUNCTION_WHERE, 0},
};

unsigned TagOf(const RULE::SLCT& s) { return s.word & CSS_STEP_TAG_MASK; }
unsigned KeyOf(const RULE::SLCT& s) { return (s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT; }
// The universal placeholder counts as a test because its tag number is not zero. Without it a bare
// ":hover" would look like an empty step.
bool HasTest(const RULE::SLCT& s) { return TagOf(s) || KeyOf(s); }

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Clears the selector and its declarations but not the builder's media filters.
void STYL_MNGR::ResetSelector() {
  builder.steps.Clear();
  builder.declarations.Clear();
  builder.flags = 0;
  step = {};
  combinator = CSS_COMBINATOR_LIST;
  roleFunction = CSS_ROLE_FUNCTION_NONE;
  groupDepth = 0;
}

// InsertSelector skips a step without a test, and its flags with it, so callers that set flags or
// marks make the step universal first.
void STYL_MNGR::MakeUniversal() {
  if (!HasTest(step)) step.word |= CSS_STEP_UNIVERSAL;
}

// Files the pending step and prepares the next. In "p.a.b c" the first step holds p and .a, the
// second .b with the same-element combinator; the boundary marks that second step as compound end,
// and c starts as a descendant.
int STYL_MNGR::InsertSelector(int boundary) {
  bool appended = false;
  if (HasTest(step)) {
    // A pseudo-element ends the selector: nothing is joined to it.
    if (combinator != CSS_COMBINATOR_LIST && builder.steps.count &&
        builder.steps.items[builder.steps.count - 1].flags & CSS_STEP_PSEUDO_ELEMENTS)
      return 0;
    // The placeholder has done its work once the step is accepted; from here on, tag 0 means any
    // element.
    if (TagOf(step) == CSS_STEP_UNIVERSAL) step.word &= ~uint32_t(CSS_STEP_TAG_MASK);
    step.word = (step.word & ~uint32_t(CSS_STEP_COMBINATOR_MASK)) | combinator << CSS_STEP_COMBINATOR_SHIFT;
    if (!AppendItem(builder.steps, step)) return 0;
    appended = true;
  }
  if (boundary) {
    if ((appended || builder.steps.count) && builder.steps.count)
      builder.steps.items[builder.steps.count - 1].flags |= CSS_STEP_COMPOUND_END;
    combinator = CSS_COMBINATOR_DESCENDANT;
  } else {
    combinator = CSS_COMBINATOR_SAME;
  }
  step = {};
  return 1;
}

int STYL_MNGR::DumpSelectorTag(TEXT<char16_t>& text, unsigned tag) {
  // A step holds one tag, so a second is refused instead of being mixed into the same bits.
  if (TagOf(step)) {
    text.Clear();
    return 0;
  }
  if (!tag && text.count == 1 && text.data[0] == '*') tag = CSS_STEP_UNIVERSAL;
  if (!tag) {
    tag = HTML_RGST::FindTag(text.data);
    // With case-sensitive tags a known name in capitals still makes a step, but one that matches
    // nothing.
    if (tag && caseSensitiveTags && HasUpperCase(text)) tag = CSS_STEP_NEVER;
  }
  if (!tag && text.count) {
    unsigned custom = customTagHook ? customTagHook(customTagContext, text) : 0;
    // A name the hook does not map into 156 to 511 also becomes a step that never matches, so the
    // selector stays readable.
    tag = custom >= CSS_STEP_CUSTOM_TAG_FIRST && custom <= CSS_STEP_TAG_MASK ? custom : unsigned(CSS_STEP_NEVER);
  }
  text.Clear();
  if (!tag) return 0;
  step.word |= tag;
  return 1;
}

int STYL_MNGR::DumpKeyName(TEXT<char16_t>& text, unsigned key) {
  // A step has room for one key. For ".a.b" the step with .a is filed here and .b starts a new one
  // on the same element; nothing can be added after a pseudo-element.
  if (step.flags & CSS_STEP_PSEUDO_ELEMENTS || (KeyOf(step) && !InsertSelector(0))) {
    text.Clear();
    return 0;
  }
  ATOM* name = nullptr;
  bool explicitKey = key != 0;
  // Only real tags narrow the lookup; universal, never-matching and custom tags search with 0.
  if (!key) key = HTML_RGST::FindKey(TagOf(step) < CSS_STEP_UNIVERSAL ? TagOf(step) : 0, text.data);
  // "[id=x]" is an attribute test and weighs as one; only "#x" is an id.
  if (!key || key >= CSS_KEY_OFFSET || (key == HTML_KEY_ID && !explicitKey)) {
    if (!atoms || text.IsEmpty()) {
      text.Clear();
      return 0;
    }
    name = atoms->GrantItem(text);
    if (!name) return 0;
    // Key numbers from 24 on would collide with the two special keys, so such names are kept as an
    // atom and share this one key.
    key = CSS_KEY_FOREIGN;
  }
  text.Clear();
  step.word = (step.word & ~uint32_t(CSS_STEP_KEY_MASK | CSS_OPERATOR_MASK)) | key << CSS_STEP_KEY_SHIFT;
  // A class is one word of the attribute, so ".a" also matches class="b a". "[class=a]" comes
  // without an explicit key and keeps its own operator.
  if (explicitKey && key == HTML_KEY_CLASS) step.word |= CSS_OPERATOR_WORD;
  step.name = name;
  step.value = nullptr;
  return 1;
}

int STYL_MNGR::DumpKeyValue(TEXT<char16_t>& text) {
  if (!atoms) return 0;
  // The one unit 0xFFFF stands for an empty value.
  if (text.count == 1 && text.data[0] == 0xFFFF) text.Clear();
  ATOM* value = atoms->GrantItem(text);
  text.Clear();
  if (!value) return 0;
  // A value atom tells a comparison from a bare "[name]", where the value stays null.
  step.value = value;
  return 1;
}

int STYL_MNGR::DumpSelectorRole(TEXT<char16_t>& text, unsigned form) {
  unsigned number = STYL_RGST::FindSelector(text.data);
  text.Clear();
  roleFunction = CSS_ROLE_FUNCTION_NONE;
  const char* spelling = number ? CssSelectorTable[number] : nullptr;
  const ROLE* role = nullptr;
  for (const ROLE& r : Roles)
    if (spelling && !strcmp(spelling, r.name)) role = &r;
  if (!role || !(role->forms & form)) return 0;
  // Nothing may follow a pseudo-element, and groups hold none.
  if (step.flags & CSS_STEP_PSEUDO_ELEMENTS) return 0;
  if (role->flags & CSS_STEP_PSEUDO_ELEMENTS && groupDepth) return 0;
  // Set before the argument is read: the OF_TYPE flag of NTH_OF_TYPE must still be on the step
  // when DumpSelectorRange adds the range.
  step.flags |= role->flags;
  roleFunction = role->function;
  if (role->function == CSS_ROLE_FUNCTION_NOT || role->function == CSS_ROLE_FUNCTION_IS ||
      role->function == CSS_ROLE_FUNCTION_WHERE)
    return 1;  // the group step is made when "(" opens it
  // A lone ":checked" thus tests for input and a lone ":root" for html, while "p:root" keeps its
  // p.
  if (!HasTest(step)) step.word |= role->impliedTag ? role->impliedTag : unsigned(CSS_STEP_UNIVERSAL);
  return 1;
}

// Reads the argument of an nth test into a byte of a x 16 + g, where g is the position b less one:
// "odd" gives 32 and "even" 33. Blanks are dropped first, and more than 31 characters are refused.
int STYL_MNGR::DumpSelectorRange(TEXT<char16_t>& text) {
  char16_t t[32];
  long n = 0;
  for (long i = 0; i < text.count; ++i)
    if (!IsBlank(text.data[i])) {
      if (n == 31) return 0;
      t[n++] = text.data[i];
    }
  t[n] = 0;
  text.Clear();
  auto same = [&](const char* word) {
    long k = long(strlen(word));
    if (k != n) return false;
    for (long i = 0; i < n; ++i)
      if ((t[i] | 0x20) != word[i]) return false;
    return true;
  };
  long a, g;
  uint32_t flags = CSS_STEP_NTH;
  if (same("odd") || same("even")) {
    a = 2;
    g = same("odd") ? 0 : 1;
  } else {
    long i = 0;
    bool negative = false;
    if (i < n && t[i] == '-') negative = true, ++i;
    else if (i < n && t[i] == '+') ++i;
    a = 0;
    bool digits = false;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      // The cap keeps a long run of digits from overflowing; the digits are still consumed.
      if (a < 1000) a = a * 10 + (t[i] - '0');
      digits = true;
    }
    if (i < n && (t[i] | 0x20) == 'n') {
      ++i;
      if (digits && a == 1) a = 0;  // 1n is n: every position from b on
      // The offset b after n, with either sign.
      long b = 0;
      if (i < n && (t[i] == '+' || t[i] == '-')) {
        bool down = t[i++] == '-';
        if (i >= n || t[i] < '0' || t[i] > '9') return 0;
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
          if (b < 1000) b = b * 10 + (t[i] - '0');
        if (down) b = -b;
      }
      if (i < n) return 0;
      if (a == 0) {
        // Without a step width the offset is a bound: "n+3" gives g = 2 with the from flag, "-n+3"
        // gives g = 2 with the up-to flag.
        g = b - 1;
        if (!negative && g < 0) g = 0;  // n, n-2: every position
        flags |= negative ? CSS_STEP_NTH_UP_TO : CSS_STEP_NTH_FROM;
      } else {
        // Brings the offset into 0 to a - 1, also when it is negative: "3n-1" gives (-2 % 3 + 3) %
        // 3 = 1, so positions 2, 5, 8.
        g = ((b - 1) % a + a) % a;
        if (a >= 16) flags |= negative ? CSS_STEP_NTH_UP_TO : CSS_STEP_NTH_FROM;
      }
      if (a == 0 && g >= 16) a = 16;  // out of range: kept as a = 0, g = 15
    } else {
      if (!digits || i < n) return 0;
      // A plain number is stored with a = 1, apart from the n forms: "5" becomes 1 x 16 + 4 = 20.
      g = negative ? -a - 1 : a - 1;
      a = 1;
    }
  }
  // Positions start at 1, so "0", "-3" and "-n-2" are refused.
  if (a < 16 && g < 0) return 0;
  uint32_t nth = a < 16 && g >= 0 && g < 16 ? uint32_t(a * 16 + g) : 15u;
  step.word = (step.word & 0x00FFFFFFu) | nth << CSS_STEP_NTH_SHIFT;
  step.flags |= flags;
  MakeUniversal();
  return 1;
}

int STYL_MNGR::OpenNegation() {
  if (groupDepth >= CSS_GROUP_LIMIT) return 0;
  // Only the innermost open group is looked at: a :not directly inside a :not is refused.
  if (groupDepth && groupKinds[groupDepth - 1] == CSS_ROLE_FUNCTION_NOT) return 0;
  MakeUniversal();
  if (!InsertSelector(0)) return 0;
  // The mark goes on the fresh step after the insert, so it lands on the first step of the group.
  // ":not(.a)" becomes a universal step followed by .a with both the opening and the closing mark.
  step.flags |= CSS_STEP_NOT_OPEN;
  groupKinds[groupDepth++] = CSS_ROLE_FUNCTION_NOT;
  return 1;
}

int STYL_MNGR::OpenAlternation(unsigned where) {
  if (groupDepth >= CSS_GROUP_LIMIT) return 0;
  MakeUniversal();
  if (!InsertSelector(0)) return 0;
  // :where differs from :is only by the extra flag on the opening step; both close with the same
  // mark.
  step.flags |= where ? CSS_STEP_IS_OPEN | CSS_STEP_WHERE : CSS_STEP_IS_OPEN;
  groupKinds[groupDepth++] = where ? CSS_ROLE_FUNCTION_WHERE : CSS_ROLE_FUNCTION_IS;
  return 1;
}

int STYL_MNGR::CloseStackLevel() {
  if (!groupDepth) return 0;
  unsigned kind = groupKinds[--groupDepth];
  // After a nested group has closed, the pending step is empty. In ":is(.a:not(.b))" an added
  // universal step carries the closing mark of the :is.
  MakeUniversal();
  step.flags |= kind == CSS_ROLE_FUNCTION_NOT ? CSS_STEP_NOT_CLOSE : CSS_STEP_IS_CLOSE;
  return InsertSelector(0);
}

int STYL_MNGR::DumpMorphOffset(TEXT<char16_t>& text) {
  const char16_t* s = text.data;
  long n = text.count, i = 0;
  while (i < n && IsBlank(s[i])) ++i;
  while (n > i && IsBlank(s[n - 1])) --n;
  auto same = [&](const char* word) {
    long k = long(strlen(word));
    if (n - i != k) return false;
    for (long j = 0; j < k; ++j)
      if ((s[i + j] | 0x20) != word[j]) return false;
    return true;
  };
  long offset;
  if (same("from")) {
    offset = 0;
  } else if (same("to")) {
    offset = 100;
  } else {
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long whole = 0, start = i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (whole < 1000) whole = whole * 10 + (s[i] - '0');
    if (i == start) {
      text.Clear();
      return 0;
    }
    // Decimals round to the nearest whole percent, halves away from zero.
    if (i < n && s[i] == '.' && i + 1 < n && s[i + 1] >= '5' && s[i + 1] <= '9') ++whole;
    offset = negative ? -whole : whole;
  }
  text.Clear();
  if (offset < 0 || offset > 100) return 0;
  step = {};
  // The percentage takes the place of the tag number. The key marks the step as an offset and also
  // makes it count as a test, so "from" with its 0 is still filed.
  step.word = uint32_t(offset) | CSS_KEY_OFFSET << CSS_STEP_KEY_SHIFT;
  return InsertSelector(0);
}
