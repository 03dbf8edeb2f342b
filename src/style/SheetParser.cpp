// The sheet parser: one pass over UTF-16 style text, unit by unit, through a
// state machine that builds selector steps, hands property names and value
// tokens to the declaration builder and at-rules to their handler, and files
// each finished rule.
#include <algorithm>
#include <cctype>

#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char16_t c) { return c < 128 && isalpha(c); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsHex(char16_t c) { return c < 128 && isxdigit(c); }
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }
bool IsNameUnit(char16_t c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '_'; }
bool IsValueNameUnit(char16_t c) { return IsNameUnit(c) || c > 160; }
bool IsByteOrderMark(char16_t c) { return c == 0xFEFF || c == 0xFFFE; }

// Whether an identifier starts at s[i]: a letter, "_", a unit above 127 or
// an escape, after at most one "-" (or "--").
bool StartsIdentifier(const char16_t* s, long i, long n) {
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  char16_t c = s[i];
  if (c == '-') return true;
  if (c == '\\') return i + 1 < n && s[i + 1] != '\n' && s[i + 1] != '\r' && s[i + 1] != '\f';
  return IsLetter(c) || c == '_' || c > 127;
}

// Skips blanks, comments and the "<!--" and "-->" marks from i; a "/" or
// "<" that starts none of them is left in place.
long SkipBlanks(const char16_t* s, long i, long n) {
  while (i < n) {
    char16_t c = s[i];
    if (IsBlank(c) || IsByteOrderMark(c)) {
      ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      long j = i + 2;
      while (j + 1 < n && !(s[j] == '*' && s[j + 1] == '/')) ++j;
      i = j + 1 < n ? j + 2 : n;
    } else if (c == '<' && i + 3 < n && s[i + 1] == '!' && s[i + 2] == '-' && s[i + 3] == '-') {
      i += 4;
    } else if (c == '-' && i + 2 < n && s[i + 1] == '-' && s[i + 2] == '>') {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

// An escape at s[i] == '\\' appended to out; the index after it.
long ReadEscape(const char16_t* s, long i, long n, TEXT<char16_t>& out) {
  ++i;
  if (i >= n) {
    out.Append(0xFFFD);  // an escape cut off by the end
    return i;
  }
  if (IsHex(s[i])) {
    unsigned v = 0;
    int k = 0;
    for (; k < 6 && i < n && IsHex(s[i]); ++k, ++i)
      v = v * 16 + unsigned(IsDigit(s[i]) ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
    v &= 0xFFFF;
    out.Append(v ? int(v) : 0xFFFD);  // a NUL would end the name
    if (i < n && IsBlank(s[i])) ++i;
    return i;
  }
  if (s[i] == '\n') return i + 1;  // line continuation
  if (s[i] == '\r') return i + 1;
  out.Append(s[i]);
  return i + 1;
}

// Collects name units (and escapes) from i into out; the index after them.
long CollectName(const char16_t* s, long i, long n, TEXT<char16_t>& out, bool values) {
  while (i < n) {
    char16_t c = s[i];
    if (c == '\\') i = ReadEscape(s, i, n, out);
    else if (values ? IsValueNameUnit(c) : IsNameUnit(c)) out.Append(c), ++i;
    else break;
  }
  return i;
}

bool IsLineEnd(char16_t c) { return c == '\n' || c == '\r' || c == '\f'; }

// The end of a grouped token opened by s[i] (a quote, "(" or "["): the index
// of its terminator, or n when it is not closed. A string ends at its quote
// or, broken, at a line end: a broken string of the group sets broken, and a
// group that is itself a broken string ends at that line end.
long GroupEnd(const char16_t* s, long i, long n, bool& broken) {
  char16_t open = s[i];
  char16_t close = open == '(' ? ')' : open == '[' ? ']' : open;
  if (close == open) {
    for (long j = i + 1; j < n; ++j) {
      if (s[j] == '\\') {
        ++j;
      } else if (s[j] == close) {
        return j;
      } else if (IsLineEnd(s[j])) {
        broken = true;
        return j;
      }
    }
    return n;
  }
  int depth = 1;
  char16_t quote = 0;
  for (long j = i + 1; j < n; ++j) {
    char16_t c = s[j];
    if (quote) {
      if (c == '\\') {
        ++j;
      } else if (c == quote) {
        quote = 0;
      } else if (IsLineEnd(c)) {
        quote = 0;
        broken = true;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return j;
    }
  }
  return n;
}

// The first index from i, outside strings, escapes and parentheses or
// brackets, at which until(unit, depth) holds, with depth the count of "{"
// open before it; n when there is none. A string ends at its quote or at a
// line end; a closer that does not match the innermost opener is ignored.
template<class UNTIL> long ScanBraces(const char16_t* s, long i, long n, UNTIL until) {
  char16_t quote = 0;
  int depth = 0;
  char16_t open[64];  // the closers expected, innermost last
  int opened = 0, deeper = 0;
  for (long j = i; j < n; ++j) {
    char16_t u = s[j];
    if (quote) {
      if (u == '\\') ++j;
      else if (u == quote || u == '\n') quote = 0;
      continue;
    }
    if (u == '\\') {
      ++j;
      continue;
    }
    if (u == '"' || u == '\'') {
      quote = u;
      continue;
    }
    bool inGroup = deeper || (opened && open[opened - 1] != '}');
    if (!inGroup && until(u, depth)) return j;
    if (u == '{' || u == '(' || u == '[') {
      char16_t closer = u == '{' ? '}' : u == '(' ? ')' : ']';
      if (opened < 64) open[opened++] = closer;
      else ++deeper;
      if (u == '{') ++depth;
    } else if (deeper && (u == '}' || u == ')' || u == ']')) {
      --deeper;  // past the stack the kinds are not told apart
    } else if (opened && u == open[opened - 1]) {
      --opened;
      if (u == '}') --depth;
    } else if (!opened && u == '}') {
      --depth;
    }
  }
  return n;
}

// Trims a token as the value parsers expect it: blanks off both ends, runs
// of a leading quote off both ends; an empty quoted string becomes 0xFFFF.
void TrimToken(TEXT<char16_t>& t, bool quoted) {
  long a = 0, b = t.count;
  while (a < b && IsBlank(t.data[a])) ++a;
  while (b > a && IsBlank(t.data[b - 1])) --b;
  if (a < b && (t.data[a] == '"' || t.data[a] == '\'')) {
    char16_t q = t.data[a];
    while (a < b && t.data[a] == q) ++a;
    while (b > a && t.data[b - 1] == q) --b;
    quoted = true;
  }
  if (a > 0 || b < t.count) {
    TEXT<char16_t> cut(t.data + a, b - a);
    t.Take(cut);
  }
  if (quoted && !t.count) t.Load(0xFFFF);
}

// A grouped token at s[i] (a string, "(...)" or "[...]") into token,
// trimmed; escapes are read in strings. A string of a declaration's value
// keeps its blanks: they are its text (generated content, quotes). The
// index after it; the end of the text closes a group left open. broken is
// set when a string in it ran into a line end: the token is not valid, and
// the index is that of the line end when the token is that string.
long ReadGroup(const char16_t* s, long i, long n, TEXT<char16_t>& token, bool& broken, bool valueString = false) {
  char16_t open = s[i];
  bool quoted = open == '"' || open == '\'';
  long j = GroupEnd(s, i, n, broken);
  token.Clear();
  if (quoted) {
    for (long k = i + 1; k < j;) {
      if (s[k] == '\\') k = ReadEscape(s, k, j, token);
      else token.Append(s[k++]);
    }
  } else {
    token.Load(s + i + 1, (j < n ? j : n) - i - 1);
  }
  if (quoted && valueString) {
    if (!token.count) token.Load(0xFFFF);
  } else {
    TrimToken(token, quoted);
  }
  if (j >= n) return n;
  return quoted && broken ? j : j + 1;
}

// A bare token from i up to a control unit or one of stops, escapes read
// and NUL units read as U+FFFD; the index after it.
long ReadBare(const char16_t* s, long i, long n, TEXT<char16_t>& token, const char16_t* stops) {
  token.Clear();
  while (i < n) {
    char16_t u = s[i];
    if (IsControl(u) && u) break;
    bool stop = false;
    for (const char16_t* p = stops; *p && !stop; ++p) stop = u == *p;
    if (stop) break;
    if (u == '\\') i = ReadEscape(s, i, n, token);
    else token.Append(u ? u : 0xFFFD), ++i;
  }
  TrimToken(token, false);
  return i;
}

// The end of an at-rule prelude read as one argument: the terminator, ";",
// "{" or "}" outside strings and parentheses; n when none comes.
long PreludeEnd(const char16_t* s, long i, long n, char16_t terminator) {
  char16_t quote = 0;
  int depth = 0;
  for (long j = i; j < n; ++j) {
    char16_t u = s[j];
    if (quote) {
      if (u == '\\') ++j;
      else if (u == quote) quote = 0;
    } else if (u == '"' || u == '\'') {
      quote = u;
    } else if (u == '(') {
      ++depth;
    } else if (u == ')') {
      if (depth) --depth;
    } else if (!depth && (u == terminator || u == ';' || u == '{' || u == '}')) {
      return j;
    }
  }
  return n;
}

// An address unit of an unquoted "url(": printable ASCII but blanks,
// quotes and parentheses, any unit above 127, or an escape.
bool IsAddressUnit(char16_t c) {
  return (c > ' ' && c < 0x7F && c != '"' && c != '\'' && c != '(' && c != ')') || c > 127;
}

// A "url(" whose "(" is at s[i]: whether it holds one address, unquoted
// or a string, between blanks, and its ")" (the end of the text closes it).
// When it does not, end is where the bad part ends: after the address
// units or the string (at the line end that broke it); at the "(" itself
// when nothing was taken, so that it still waits for its ")".
bool IsAddressGroup(const char16_t* s, long i, long n, long& end) {
  long j = i + 1;
  while (j < n && IsBlank(s[j])) ++j;
  if (j < n && (s[j] == '"' || s[j] == '\'')) {
    bool broken = false;
    long close = GroupEnd(s, j, n, broken);
    if (broken) {
      end = close;
      return false;
    }
    j = close < n ? close + 1 : n;
  } else {
    long first = j;
    while (j < n && (IsAddressUnit(s[j]) || s[j] == '\\')) j += s[j] == '\\' ? 2 : 1;
    if (j > n) j = n;
    if (j == first) {
      end = i;
      return j >= n || s[j] == ')';
    }
  }
  end = j;
  while (j < n && IsBlank(s[j])) ++j;
  return j >= n || s[j] == ')';
}

// The end of an unknown at-rule's prelude: the first ";" or "{" outside
// strings, escapes and groups, or, inside a block, a "}" that closes it. A
// closer without its opener is a token of the prelude like any other.
long UnknownPreludeEnd(const char16_t* s, long i, long n, bool nested) {
  char16_t closers[64];  // the closers expected, innermost last
  int open = 0, deeper = 0;
  char16_t quote = 0;
  for (long j = i; j < n; ++j) {
    char16_t u = s[j];
    if (quote) {
      if (u == '\\') ++j;
      else if (u == quote || IsLineEnd(u)) quote = 0;
      continue;
    }
    if (u == '\\') {
      ++j;
    } else if (u == '"' || u == '\'') {
      quote = u;
    } else if (!open && !deeper && (u == ';' || u == '{' || (u == '}' && nested))) {
      return j;
    } else if (u == '(' || u == '[' || u == '{') {
      char16_t closer = u == '(' ? ')' : u == '[' ? ']' : '}';
      if (open < 64) closers[open++] = closer;
      else ++deeper;
    } else if (deeper && (u == ')' || u == ']' || u == '}')) {
      --deeper;  // past the stack the kinds are not told apart
    } else if (open && u == closers[open - 1]) {
      --open;
    }
  }
  return n;
}

// Whether an unquoted family name is made of identifiers: no word starts
// with a digit or with "-" and a digit.
bool IsFamilyWords(const char16_t* s, long n) {
  for (long k = 0; k < n; ++k) {
    char16_t c = s[k];
    // Escaped, any unit is part of the name; bare, a mark such as '@' or
    // '.' is not an identifier's.
    if (c == '\\') {
      ++k;
      continue;
    }
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c < 0x80 && !IsBlank(c) && !alnum && c != '-' && c != '_') return false;
    if (IsBlank(c) || (k && !IsBlank(s[k - 1]))) continue;
    long d = c == '-' ? k + 1 : k;
    if (d < n && s[d] >= '0' && s[d] <= '9') return false;
  }
  return true;
}

}  // namespace

int STYL_MNGR::Configure(HASH<TEXT<char16_t>>* table) {
  if (atoms) Erase();
  atoms = table;
  if (builder.steps.size != 96) builder.steps.Allocate(96);
  if (builder.declarations.size != 64) builder.declarations.Allocate(64);
  builder.Clear();
  return table != nullptr;
}

void STYL_MNGR::InitializeParsing(HTML_ELMT* owner, int position, RULE* into, unsigned flags) {
  state = returnState = CSS_STATE_IDLE;
  blockStack = 0;
  mediaDepth = 0;
  nestingDepth = 0;
  nestedFromBlock = false;
  refused = false;
  importsClosed = false;
  inKeyframes = false;
  currentMorph = nullptr;
  ClearDeclaration();
  commaCount = 0;
  step = {};
  combinator = CSS_COMBINATOR_LIST;
  roleFunction = CSS_ROLE_FUNCTION_NONE;
  groupDepth = 0;
  builder.Clear();
  target = into;
  hive = nullptr;
  insertPosition = position;
  if (flags & CSS_PARSE_MEDIA) {
    PushBlock(CSS_AT_MEDIA);
    state = CSS_STATE_SKIP_BLOCK;
    return;  // Analyze hands the whole text to the at-rule handler
  }
  if (flags & CSS_PARSE_STYLE_ATTRIBUTE) {
    state = CSS_STATE_DECLARATIONS;
    return;
  }
  if (into) {
    state = flags & CSS_PARSE_DECLARATIONS ? CSS_STATE_DECLARATIONS : CSS_STATE_PRELUDE;
    return;
  }
  STYL_HIVE* h = owner ? GrantHiveFor(owner) : flags & CSS_PARSE_USER_SHEET ? GrantUserHive() : nullptr;
  if (!h) return;
  if (!(flags & CSS_PARSE_APPEND)) {
    for (int i = 0; i < h->count; ++i) delete h->rules[i];
    h->count = 0;
    h->cursor = -1;
    h->screen.Reset();
    h->print.Reset();
  }
  if (FILED_RULE* media = owner ? FindSpecificRule(owner->specificRule) : nullptr) {
    h->screen = media->rule.screen;
    h->print = media->rule.print;
  }
  hive = h;
  if (!(flags & CSS_PARSE_CLEAR)) state = CSS_STATE_PRELUDE;
}

int STYL_MNGR::LoadPreferences(const TEXT<char>& sheet) {
  TEXT<char16_t> text;
  if (sheet.count) text.Decode(sheet.data, int(sheet.count));
  return Analyze(text, nullptr, nullptr, 0, nullptr, CSS_PARSE_USER_SHEET);
}

int STYL_MNGR::Analyze(const TEXT<char16_t>& text, DCMT* doc, HTML_ELMT* owner, int position,
                       RULE* into, unsigned flags) {
  if (!atoms) return 0;
  DCMT* savedDocument = document;
  HTML_ELMT* savedElement = element;
  unsigned savedFlags = parseFlags;
  document = doc;
  element = owner;
  parseFlags = flags;
  filed = 0;
  TEXT<char> savedBase;
  if (baseHook) {
    savedBase = baseAddress;
    baseHook(documentContext, doc, baseAddress);
  }
  if (!(flags & CSS_PARSE_CONTINUE)) InitializeParsing(owner, position, into, flags);
  if (flags & CSS_PARSE_MEDIA) {
    TEXT<char16_t> list(text.data, text.count);
    DumpArgument(list);
  } else {
    Run(text.data, text.count);
  }
  int result = filed;
  if (flags & CSS_PARSE_STYLE_ATTRIBUTE || target) result |= RegisterRule(1);
  token.Free();
  if (baseHook) baseAddress = savedBase;
  document = savedDocument;
  element = savedElement;
  parseFlags = savedFlags;
  return result;
}

void STYL_MNGR::OpenNested(unsigned kind) {
  AscendDegree(0);
  nestedFromBlock = true;
  combinator = kind;
  step = {};
  returnState = CSS_STATE_PRELUDE;
}

void STYL_MNGR::CloseRuleBlock() {
  RegisterRule(0);
  if (TopBlock() != CSS_BLOCK_RULE) {
    // The block of an at-rule standing in a declaration block.
    state = ApplyDirective(CSS_DIRECTIVE_CLOSE);
    return;
  }
  PopBlock();
  if (nestingDepth) DescendDegree();
  if (TopBlock() == CSS_BLOCK_RULE) {
    state = CSS_STATE_DECLARATIONS;
  } else if (TopBlock() && EnclosingBlock() == CSS_BLOCK_RULE) {
    // The next rule of an at-rule block nests in the rule around it.
    AscendDegree(0);
    combinator = CSS_COMBINATOR_DESCENDANT;
    state = CSS_STATE_PRELUDE;
  } else {
    state = CSS_STATE_PRELUDE;
  }
  returnState = CSS_STATE_PRELUDE;
}

// A refused argument of :is() or :where() becomes a step that never
// matches, and the other arguments of the group still count.
bool STYL_MNGR::RecoverInGroup(const char16_t* s, long& i, long n) {
  int depth = 0;
  char16_t q = 0;
  long j = i;
  for (; j < n; ++j) {
    char16_t u = s[j];
    if (q) {
      if (u == '\\') ++j;
      else if (u == q) q = 0;
    } else if (u == '"' || u == '\'') {
      q = u;
    } else if (u == '(' || u == '[') {
      ++depth;
    } else if (u == ')' || u == ']') {
      if (!depth) break;
      --depth;
    } else if (u == ',' && !depth) {
      break;
    } else if (u == '{' || u == '}' || u == ';') {
      return false;  // the group is never closed
    }
  }
  if (j >= n || s[j] == ']') return false;
  roleFunction = CSS_ROLE_FUNCTION_NONE;
  step.word = (step.word & ~uint32_t(CSS_STEP_TAG_MASK)) | CSS_STEP_NEVER;
  i = j + 1;
  if (s[j] == ',') {
    if (!InsertSelector(0)) return false;
    combinator = CSS_COMBINATOR_LIST;
    state = returnState = CSS_STATE_PRELUDE;
    return true;
  }
  if (!CloseStackLevel()) return false;
  state = CSS_STATE_COMPOUND;
  return true;
}

void STYL_MNGR::Run(const char16_t* s, long n) {
  long i = 0;
  unsigned form = CSS_ROLE_COLON;
  char16_t closer = 0;
  char16_t quote = 0;
  uint32_t pendingOperator = 0;
  while (i <= n && state != CSS_STATE_IDLE) {
    bool end = i >= n;
    char16_t c = end ? 0 : s[i];
    switch (state) {
      case CSS_STATE_PRELUDE: {
        if (end) return;
        if (IsBlank(c) || IsByteOrderMark(c) || c == '/' || c == '<' || c == '-') {
          long j = SkipBlanks(s, i, n);
          if (j > i) {
            i = j;
            returnState = CSS_STATE_PRELUDE;
            break;
          }
        }
        if (c == '+' || c == '~' || c == '>') {
          if (combinator != CSS_COMBINATOR_DESCENDANT) {
            state = CSS_STATE_INVALID;
            break;
          }
          combinator = c == '+' ? CSS_COMBINATOR_NEXT : c == '~' ? CSS_COMBINATOR_SIBLING : CSS_COMBINATOR_CHILD;
          returnState = CSS_STATE_PRELUDE;
          ++i;
        } else if (c == ',') {
          if (combinator != CSS_COMBINATOR_DESCENDANT && combinator != CSS_COMBINATOR_SAME) {
            state = CSS_STATE_INVALID;
            break;
          }
          combinator = CSS_COMBINATOR_LIST;
          returnState = CSS_STATE_PRELUDE;
          ++i;
        } else if (c == '@') {
          if (builder.steps.count && !nestingDepth) {
            state = CSS_STATE_INVALID;
            break;
          }
          ++i;
          token.Clear();
          state = CSS_STATE_AT_KEYWORD;
        } else if (c == '{') {
          if (groupDepth || roleFunction || combinator == CSS_COMBINATOR_LIST ||
              combinator == CSS_COMBINATOR_SIBLING || combinator == CSS_COMBINATOR_CHILD ||
              combinator == CSS_COMBINATOR_NEXT) {
            state = CSS_STATE_INVALID;
            break;
          }
          state = CSS_STATE_BLOCK_OPEN;
        } else if (c == '}') {
          ++i;
          builder.steps.Clear();
          step = {};
          combinator = CSS_COMBINATOR_LIST;
          returnState = CSS_STATE_PRELUDE;
          // A "}" with no block open begins a selector that cannot be: the
          // rule it starts is skipped up to the end of its block.
          if (blockStack) state = ApplyDirective(CSS_DIRECTIVE_CLOSE);
          else state = CSS_STATE_INVALID;
        } else if (inKeyframes) {
          token.Clear();
          state = CSS_STATE_KEYFRAME;
        } else if (returnState == CSS_STATE_COMPOUND) {
          state = CSS_STATE_INVALID;
        } else {
          state = CSS_STATE_COMPOUND;
        }
        break;
      }

      case CSS_STATE_COMPOUND:
        if (roleFunction && c != '(') {
          state = CSS_STATE_INVALID;
        } else if (!end && (IsLetter(c) || c == '\\')) {
          token.Clear();
          state = CSS_STATE_TAG;
        } else if (c == '#' || c == '.') {
          ++i;
          token.Clear();
          if (!StartsIdentifier(s, i, n) || !DumpKeyName(token, c == '#' ? HTML_KEY_ID : HTML_KEY_CLASS)) {
            state = CSS_STATE_INVALID;
            break;
          }
          quote = 0;
          closer = 0;
          state = CSS_STATE_VALUE;
        } else if (c == '[') {
          ++i;
          state = CSS_STATE_ATTRIBUTE;
        } else if (c == ':') {
          ++i;
          form = CSS_ROLE_COLON;
          if (i < n && s[i] == ':') form = CSS_ROLE_DOUBLE_COLON, ++i;
          token.Clear();
          state = CSS_STATE_PSEUDO;
        } else if (c == '*') {
          ++i;
          TEXT<char16_t> star(u"*");
          if (!DumpSelectorTag(star, 0)) state = CSS_STATE_INVALID;
        } else if (c == '(' && !roleFunction) {
          state = CSS_STATE_INVALID;  // the skip reads the group from its "("
        } else if (c == '(') {
          ++i;
          unsigned function = roleFunction;
          roleFunction = CSS_ROLE_FUNCTION_NONE;
          int ok = 1;
          if (function == CSS_ROLE_FUNCTION_NOT) ok = OpenNegation();
          else if (function == CSS_ROLE_FUNCTION_IS) ok = OpenAlternation(0);
          else if (function == CSS_ROLE_FUNCTION_WHERE) ok = OpenAlternation(1);
          else if (function == CSS_ROLE_FUNCTION_NTH) {
            token.Clear();
            state = CSS_STATE_RANGE;
            break;
          } else if (function == CSS_ROLE_FUNCTION_LANG) {
            TEXT<char16_t> none;
            ok = DumpKeyName(none, HTML_KEY_LANG);
            SetKeyOperator(CSS_OPERATOR_LANGUAGE);
            closer = ')';
            state = CSS_STATE_VALUE_OPEN;
            if (!ok) state = CSS_STATE_INVALID;
            break;
          } else {
            ok = 0;
          }
          if (!ok) {
            state = CSS_STATE_INVALID;
            break;
          }
          state = CSS_STATE_PRELUDE;
          returnState = CSS_STATE_PRELUDE;
        } else if (c == ')') {
          ++i;
          if (!CloseStackLevel()) state = CSS_STATE_INVALID;
        } else {
          // Anything else ends the compound.
          if (!InsertSelector(1)) {
            state = CSS_STATE_INVALID;
            break;
          }
          state = CSS_STATE_PRELUDE;
          returnState = CSS_STATE_COMPOUND;
          if (end) return;
        }
        break;

      case CSS_STATE_TAG:
        i = CollectName(s, i, n, token, false);
        state = DumpSelectorTag(token, 0) ? CSS_STATE_COMPOUND : CSS_STATE_INVALID;
        break;

      case CSS_STATE_ATTRIBUTE:
        if (!end && (IsBlank(c) || c == '/' || c == '<')) {
          long j = SkipBlanks(s, i, n);
          if (j > i) {
            i = j;
            break;
          }
        }
        if (!end && (IsLetter(c) || c == '\\' || c == '-' || c == '_')) {
          token.Clear();
          i = CollectName(s, i, n, token, false);
          if (!DumpKeyName(token, 0)) {
            state = CSS_STATE_INVALID;
            break;
          }
          pendingOperator = 0;
          state = CSS_STATE_OPERATOR;
        } else {
          state = CSS_STATE_INVALID;
        }
        break;

      case CSS_STATE_OPERATOR:
        if (!end && IsBlank(c) && !pendingOperator) {
          i = SkipBlanks(s, i, n);
        } else if (!pendingOperator && (c == '$' || c == '*' || c == '^' || c == '|' || c == '~')) {
          pendingOperator = c == '$'   ? CSS_OPERATOR_ENDS
                            : c == '*' ? CSS_OPERATOR_CONTAINS
                            : c == '^' ? CSS_OPERATOR_STARTS
                            : c == '|' ? CSS_OPERATOR_DASH
                                       : CSS_OPERATOR_WORD;
          ++i;
        } else if (c == '=') {
          ++i;
          SetKeyOperator(pendingOperator);
          closer = ']';
          state = CSS_STATE_VALUE_OPEN;
        } else if (c == ']' && !pendingOperator) {
          ++i;
          state = CSS_STATE_COMPOUND;
        } else {
          state = CSS_STATE_INVALID;
        }
        break;

      case CSS_STATE_VALUE_OPEN:
        if (!end && IsBlank(c)) {
          ++i;
          break;
        }
        token.Clear();
        quote = c == '"' || c == '\'' ? c : 0;
        if (quote) ++i;
        state = CSS_STATE_VALUE;
        break;

      case CSS_STATE_VALUE: {
        if (quote) {
          while (i < n && s[i] != quote) {
            if (s[i] == '\\') i = ReadEscape(s, i, n, token);
            else if (s[i] == '\n') break;  // a string does not run over a line end
            else token.Append(s[i++]);
          }
          if (i >= n || s[i] != quote) {
            state = CSS_STATE_INVALID;
            break;
          }
          ++i;
          if (!token.count) token.Load(0xFFFF);
        } else {
          i = CollectName(s, i, n, token, true);
          if (!token.count) {
            state = CSS_STATE_INVALID;
            break;
          }
        }
        if (!DumpKeyValue(token)) {
          state = CSS_STATE_INVALID;
          break;
        }
        state = closer ? CSS_STATE_CLOSER : CSS_STATE_COMPOUND;
        break;
      }

      case CSS_STATE_CLOSER:
        if (!end && IsBlank(c)) {
          ++i;
        } else if (c == closer && !end) {
          ++i;
          closer = 0;
          state = CSS_STATE_COMPOUND;
        } else {
          state = CSS_STATE_INVALID;
        }
        break;

      case CSS_STATE_PSEUDO: {
        i = CollectName(s, i, n, token, false);
        int ok;
        if (token.count && token.data[0] == '-') ok = DumpSelectorBundle(token, form);
        else ok = DumpSelectorRole(token, form);
        state = ok ? CSS_STATE_COMPOUND : CSS_STATE_INVALID;
        break;
      }

      case CSS_STATE_RANGE: {
        long j = i;
        while (j < n && s[j] != ')') ++j;
        if (j >= n) {
          i = j;
          state = CSS_STATE_INVALID;
          break;
        }
        token.Load(s + i, j - i);
        i = j + 1;
        state = DumpSelectorRange(token) ? CSS_STATE_COMPOUND : CSS_STATE_INVALID;
        break;
      }

      case CSS_STATE_KEYFRAME: {
        long j = i;
        while (j < n && s[j] != '{' && s[j] != '}') ++j;
        if (j >= n) return;
        if (s[j] != '{') {
          i = j;
          state = CSS_STATE_INVALID;
          break;
        }
        // A list of offsets: each one a step of the list.
        long a = i;
        bool ok = true;
        for (long k = i; k <= j && ok; ++k) {
          if (k == j || s[k] == ',') {
            token.Load(s + a, k - a);
            combinator = CSS_COMBINATOR_LIST;
            ok = DumpMorphOffset(token) != 0;
            a = k + 1;
          }
        }
        i = j;
        state = ok ? CSS_STATE_BLOCK_OPEN : CSS_STATE_INVALID;
        break;
      }

      case CSS_STATE_BLOCK_OPEN:
        if (!HasBlockRoom()) {
          state = CSS_STATE_INVALID;
          break;
        }
        PushBlock(CSS_BLOCK_RULE);
        importsClosed = true;
        ++i;
        state = CSS_STATE_DECLARATIONS;
        break;

      case CSS_STATE_DECLARATIONS:
        if (end) {
          // The end of a sheet closes the blocks left open; their rules count.
          const unsigned lists = CSS_PARSE_DECLARATIONS | CSS_PARSE_STYLE_ATTRIBUTE | CSS_PARSE_CONTINUE;
          if (!blockStack || target || parseFlags & lists) return;
          CloseRuleBlock();
          break;
        }
        if (IsBlank(c) || IsByteOrderMark(c) || c == '/' || c == '<') {
          long j = SkipBlanks(s, i, n);
          if (j > i) {
            i = j;
            break;
          }
        }
        if (IsLetter(c) || c == '-' || c == '\\' || c == '_') {
          token.Clear();
          state = CSS_STATE_PROPERTY;
        } else if (c == ';') {
          ++i;
        } else if (c == '{') {
          state = CSS_STATE_SKIP_DECLARATION;  // a block without a selector
        } else if (c == ':') {
          ++i;
          state = CSS_STATE_SETTING;
        } else if (c == '@') {
          ++i;
          token.Clear();
          state = CSS_STATE_AT_KEYWORD;
        } else if (c == '}') {
          ++i;
          if (blockStack) CloseRuleBlock();
        } else if (parseFlags & CSS_PARSE_DECLARATIONS || parseFlags & CSS_PARSE_STYLE_ATTRIBUTE) {
          state = CSS_STATE_SKIP_DECLARATION;
        } else if (c == '&') {
          ++i;
          // "&" glued to a compound is the same element; before a blank or
          // a combinator the nested selector goes on from the parent.
          bool apart = i >= n || IsBlank(s[i]) || IsControl(s[i]) || s[i] == '>' || s[i] == '+' || s[i] == '~';
          OpenNested(apart ? CSS_COMBINATOR_DESCENDANT : CSS_COMBINATOR_SAME);
          state = CSS_STATE_PRELUDE;
        } else {
          OpenNested(CSS_COMBINATOR_DESCENDANT);
          state = CSS_STATE_PRELUDE;
        }
        break;

      case CSS_STATE_PROPERTY: {
        i = CollectName(s, i, n, token, true);
        if (DumpCategory(token, 0, 0)) {
          state = CSS_STATE_DECLARATIONS;
        } else if (pendingTag && !(parseFlags & (CSS_PARSE_DECLARATIONS | CSS_PARSE_STYLE_ATTRIBUTE))) {
          unsigned tag = pendingTag;
          OpenNested(CSS_COMBINATOR_DESCENDANT);
          TEXT<char16_t> none;
          DumpSelectorTag(none, tag);
          state = CSS_STATE_COMPOUND;
        } else {
          state = CSS_STATE_SKIP_DECLARATION;
        }
        break;
      }

      case CSS_STATE_SETTING: {
        if (end || c == ';' || c == '}') {
          if (!(parseFlags & CSS_PARSE_CONTINUE)) InsertDeclaration();
          ClearDeclaration();
          if (c == ';') ++i;
          state = CSS_STATE_DECLARATIONS;
          break;
        }
        if (IsBlank(c) || c == '/') {
          long j = SkipBlanks(s, i, n);
          if (j > i) {
            i = j;
            break;
          }
        }
        int ok = 1;
        if (c == '!') {
          ++i;
          pendingCode = CSS_FUNCTION_IMPORTANT;
        } else if (c == '/') {
          ++i;
          pendingCode = CSS_FUNCTION_SLASH;
          TEXT<char16_t> slash(u"/");
          ok = DumpSetting(slash);
        } else if (c == ',') {
          ++i;
          if (!DumpComma()) state = CSS_STATE_SKIP_DECLARATION;
        } else if (c == '{' && property < CSS_CATEGORY_CUSTOM_FIRST) {
          ok = 0;  // a block holds no property's value; the skip takes it whole
        } else if (c == '"' || c == '\'' || c == '(' || c == '[') {
          bool broken = false;
          i = ReadGroup(s, i, n, token, broken, true);
          if (broken) {
            ok = 0;
          } else {
            if (c == '[') pendingCode = CSS_FUNCTION_LABELS;
            ok = c == '"' || c == '\'' ? AssignString(token) : DumpSetting(token);
          }
        } else {
          static const unsigned family = STYL_RGST::FindCategory(u"font-family");
          bool keepBlanks = property == family;
          long start = i;
          // A quote starts a string token of its own, even glued to a word.
          // A "[" opens a block of its own, even glued to a word.
          i = ReadBare(s, i, n, token, keepBlanks ? u"(,/;{}!\"'" : u" \t\n\r\f(,/;{}!\"'[");
          if (i == start) {
            ++i;  // a control unit: no value holds one
            ok = 0;
          } else if (keepBlanks && (!IsFamilyWords(s + start, i - start) ||
                                    (i < n && s[i] == '(' && !FunctionCodeOf(token.data)) ||
                                    (i < n && (s[i] == '"' || s[i] == '\''))) ) {
            // A family name is identifiers or one string: a function other
            // than the value's own (var), or a string glued to a word, makes
            // the declaration invalid; the skip reads it again from its
            // start, so that a bracket in it opens a block to close.
            i = start;
            ok = 0;
          } else if (long bad = 0; i < n && s[i] == '(' && token.count == 3 && RawMatch(token.data, u"url", 3) &&
                                   !IsAddressGroup(s, i, n, bad)) {
            // A bad address drops the declaration; the skip goes on after
            // what it took, matching the brackets there.
            i = bad;
            ok = 0;
          } else {
            ok = token.count ? DumpSetting(token) : 1;
          }
        }
        if (!ok) {
          property = 0;
          state = CSS_STATE_SKIP_DECLARATION;
        }
        break;
      }

      case CSS_STATE_AT_KEYWORD:
        i = CollectName(s, i, n, token, false);
        if (!HasBlockRoom()) {
          // Blocks nested deeper than the stack holds are skipped whole.
          token.Clear();
          state = TopBlock() == CSS_BLOCK_RULE ? CSS_STATE_SKIP_DECLARATION : CSS_STATE_SKIP_RULE;
          break;
        }
        DumpDirective(token);
        state = CSS_STATE_AT_PRELUDE;
        break;

      case CSS_STATE_AT_PRELUDE: {
        if (end) {
          state = ApplyDirective(CSS_DIRECTIVE_OPEN);
          return;
        }
        if (IsBlank(c) || c == '/' || c == '<') {
          long j = SkipBlanks(s, i, n);
          if (j > i) {
            i = j;
            break;
          }
        }
        if (TopBlock() == CSS_AT_OTHER) {
          i = UnknownPreludeEnd(s, i, n, EnclosingBlock() != 0);
          if (i >= n) break;  // the end of the text ends it
          // A "}" closing the enclosing block is read again there.
          char16_t stop = s[i];
          if (stop != '}') ++i;
          state = ApplyDirective(stop == '{' ? CSS_DIRECTIVE_OPEN : CSS_DIRECTIVE_END);
          break;
        }
        if (c == '{' || c == ';' || c == '}') {
          ++i;
          state = ApplyDirective(c == '{' ? CSS_DIRECTIVE_OPEN : c == ';' ? CSS_DIRECTIVE_END : CSS_DIRECTIVE_CLOSE);
          break;
        }
        if (directiveTerminator) {
          // Everything up to the terminator is one argument.
          long j = PreludeEnd(s, i, n, directiveTerminator);
          token.Load(s + i, j - i);
          TrimToken(token, false);
          i = j;
          DumpArgument(token);
          break;
        }
        if (c == ':') {
          ++i;
          directiveColon = 1;
        } else if (c == '"' || c == '\'' || c == '(') {
          bool broken = false;
          i = ReadGroup(s, i, n, token, broken);
          if (broken) token.Clear();
          DumpArgument(token);
        } else if (IsValueNameUnit(c) || c == '\\') {
          i = ReadBare(s, i, n, token, u" \t\n\r\f(,/;{}!:");
          DumpArgument(token);
        } else {
          ++i;
        }
        break;
      }

      case CSS_STATE_INVALID:
        if (groupDepth && groupKinds[groupDepth - 1] != CSS_ROLE_FUNCTION_NOT && RecoverInGroup(s, i, n))
          break;
        groupDepth = 0;
        roleFunction = CSS_ROLE_FUNCTION_NONE;
        if (nestedFromBlock && TopBlock() == CSS_BLOCK_RULE) {
          // A nested selector that fails is skipped like a bad declaration.
          DescendDegree();
          combinator = CSS_COMBINATOR_LIST;
          state = CSS_STATE_SKIP_DECLARATION;
        } else {
          state = CSS_STATE_SKIP_RULE;
        }
        break;

      case CSS_STATE_SKIP_DECLARATION: {
        // To ";" or "}"; a block in a declaration (a failed nested rule) is skipped whole.
        bool block = false;
        long j = ScanBraces(s, i, n, [&](char16_t u, int depth) {
          if (u == '{' && !depth) block = true;
          return (!depth && (u == ';' || u == '}')) || (block && u == '}' && depth == 1);
        });
        i = j < n && (s[j] == ';' || block) ? j + 1 : j;
        ClearDeclaration();
        state = CSS_STATE_DECLARATIONS;
        returnState = CSS_STATE_PRELUDE;
        break;
      }

      case CSS_STATE_SKIP_RULE: {
        bool opened = false;
        long j = ScanBraces(s, i, n, [&](char16_t u, int depth) {
          if (u == '{') opened = true;
          return u == '}' && depth <= 1;
        });
        // A "{" passed inside a group: the "}" found closes its block.
        const bool groupedBlock = !opened && std::find(s + i, s + j, u'{') != s + j;
        i = j;
        refused = true;
        step = {};
        if (j >= n) return;
        if (opened) {
          PushBlock(CSS_BLOCK_RULE);
          state = CSS_STATE_DECLARATIONS;
        } else {
          // The "}" closes an at-rule block around the broken selector, or
          // the block of the broken rule whose "{" was in a group.
          builder.steps.Clear();
          refused = false;
          state = CSS_STATE_PRELUDE;
          combinator = CSS_COMBINATOR_LIST;
          if (groupedBlock && !blockStack) ++i;
        }
        returnState = CSS_STATE_PRELUDE;
        break;
      }

      case CSS_STATE_SKIP_BLOCK: {
        long j = ScanBraces(s, i, n, [](char16_t u, int depth) { return u == '}' && !depth; });
        if (j >= n) return;
        if (TopBlock() == CSS_AT_FONT_FACE) ReadFontFace(s + i, j - i);
        i = j + 1;
        state = ApplyDirective(CSS_DIRECTIVE_CLOSE);
        returnState = CSS_STATE_PRELUDE;
        break;
      }

      default:
        return;
    }
  }
}
