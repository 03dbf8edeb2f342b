// Formulas: calc(), min() and max() are stored, not computed. The property
// receives {formula, K} (K the custom name of the argument text) and the
// terms follow in the rule's declarations under K, to be evaluated per
// element once lengths and variables are known.
#include <string>

#include "style/StyleManager.h"

namespace {

bool IsFormulaDelimiter(char16_t c) {
  return c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/';
}

bool IsBlankUnit(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void Strip(const char16_t*& s, long& n) {
  while (n > 0 && IsBlankUnit(*s)) ++s, --n;
  while (n > 0 && IsBlankUnit(s[n - 1])) --n;
}

// Saves the single slot, the property and the plain-number switch.
struct DECLARING {
  STYL_MNGR& m;
  RULE::DCLR single;
  unsigned property;
  bool numbers;
  explicit DECLARING(STYL_MNGR& manager)
      : m(manager), single(manager.single), property(manager.property), numbers(manager.numbers) {}
  ~DECLARING() {
    m.single = single;
    m.property = property;
    m.numbers = numbers;
  }
};

}  // namespace

bool STYL_MNGR::HoldsTerms(unsigned formula) const {
  for (int i = 0; i < builder.declarations.count; ++i)
    if ((builder.declarations.items[i].target & CSS_TARGET_PROPERTY_MASK) == formula) return true;
  return false;
}

int STYL_MNGR::AppendTerm(unsigned formula, unsigned index, unsigned flags) {
  RULE::DCLR entry{uint16_t((formula & CSS_TARGET_PROPERTY_MASK) | (index & 15) << CSS_TARGET_POSITION_SHIFT),
                   uint8_t(flags), single.type, single.value};
  return AppendItem(builder.declarations, entry);
}

int STYL_MNGR::AssignFormula(TEXT<char16_t>& text) {
  if (nesting >= CSS_NESTING_LIMIT) return 0;
  unsigned k = MakeCustomCategory(text.data, text.count);
  if (!k || !SetDeclarator(CSS_TYPE_FORMULA, int32_t(k))) return 0;
  // Equal texts share K: the terms are stored once per rule.
  bool stored = HoldsTerms(k);
  int mark = builder.declarations.count;
  DECLARING saved(*this);
  property = 0;
  numbers = true;
  ++nesting;

  std::u16string t;
  for (long i = 0; i < text.count; ++i)
    if (!IsBlankUnit(text.data[i])) t += text.data[i];
  long n = long(t.size());
  const char16_t* s = t.data();

  unsigned index = 0, flags = 0;
  bool closeArmed = false, valid = true;
  long start = 0, sign = -1;  // sign: position of a pending "+" or "-"
  int appended = 0;
  auto preset = [&]() { single = {0, uint8_t(flags), CSS_TYPE_KEYWORD, int32_t(CSS_SETTING_INITIAL)}; };
  auto append = [&]() {
    if (!AppendTerm(k, index, flags)) return false;
    ++appended;
    if (flags & CSS_FORMULA_CLOSE) closeArmed = false;
    return true;
  };
  for (long i = 0; i <= n && valid; ++i) {
    char16_t c = i < n ? s[i] : 0;
    if (i < n && !IsFormulaDelimiter(c)) continue;
    long length = i - start;
    switch (c) {
      case '+': flags |= CSS_FORMULA_PLUS; break;
      case '-': flags |= CSS_FORMULA_MINUS; break;
      case '*': flags |= CSS_FORMULA_TIMES; break;
      case '/': flags |= CSS_FORMULA_DIVIDE; break;
      case '(': flags |= CSS_FORMULA_OPEN; break;
    }
    if (closeArmed) flags |= CSS_FORMULA_CLOSE;
    unsigned code = CSS_FUNCTION_NONE;
    if (c == '(' && length >= 3 && sign < 0) {
      std::u16string name(s + start, size_t(length));
      code = FunctionCodeOf(name.c_str());
      if (code != CSS_FUNCTION_CALC && code != CSS_FUNCTION_ENV && code != CSS_FUNCTION_EXP &&
          code != CSS_FUNCTION_MAX && code != CSS_FUNCTION_MIN && code != CSS_FUNCTION_POW &&
          code != CSS_FUNCTION_VAR)
        code = CSS_FUNCTION_NONE;
    }
    if (code) {
      // The argument runs to the first ")": parentheses inside are not paired.
      long close = i + 1;
      while (close < n && s[close] != ')') ++close;
      TEXT<char16_t> argument(s + i + 1, close - i - 1);
      preset();
      int ok;
      switch (code) {
        case CSS_FUNCTION_CALC: ok = AssignFormula(argument); break;
        case CSS_FUNCTION_MIN: ok = AssignBoundary(argument, 1); break;
        case CSS_FUNCTION_MAX: ok = AssignBoundary(argument, 2); break;
        case CSS_FUNCTION_VAR: ok = AssignVariable(argument); break;
        case CSS_FUNCTION_EXP: ok = AssignPower(argument, 1); break;
        case CSS_FUNCTION_POW: ok = AssignPower(argument, 2); break;
        default:
          // env(): the fallback is checked; no property takes it.
          ok = AssignPreference(argument);
          single.type = CSS_TYPE_KEYWORD;
          single.value = CSS_SETTING_INITIAL;
          break;
      }
      if (!ok || !append()) {
        valid = false;
        break;
      }
      ++index;
      closeArmed = true;
      i = close;  // the loop steps past the ")"
      start = i + 1;
      flags = CSS_FORMULA_CLOSE;
      continue;
    }
    if (length > 0) {
      long from = start;
      if (sign >= 0) {
        if (sign != start - 1) {
          valid = false;
          break;
        }
        from = sign;
        sign = -1;
      }
      TEXT<char16_t> operand(s + from, i - from);
      preset();
      if (!AssignQuantity(operand) || !append()) valid = false;
      ++index;
    } else if (flags & (CSS_FORMULA_OPEN | CSS_FORMULA_CLOSE)) {
      if (sign >= 0) {
        valid = false;  // a sign before a group is not kept
        break;
      }
      single = {0, 0, 0, 0};
      if (!append()) valid = false;
      ++index;
    } else if (flags & (CSS_FORMULA_PLUS | CSS_FORMULA_MINUS) && sign < 0) {
      sign = i;
    } else {
      valid = false;  // "*" or "/" with nothing before it, or an empty end
    }
    if (c == ')') closeArmed = true;
    flags = closeArmed ? unsigned(CSS_FORMULA_CLOSE) : 0u;
    start = i + 1;
  }
  --nesting;
  // Terms of a refused formula are unreachable; equal ones are kept once.
  if (!valid || !appended || stored) builder.declarations.count = mark;
  return valid && appended > 0;
}

int STYL_MNGR::AssignBoundary(TEXT<char16_t>& text, unsigned kind) {
  long comma = -1;
  for (long i = 0; i < text.count && comma < 0; ++i)
    if (text.data[i] == ',') comma = i;
  if (comma <= 0) return 0;
  // min() and max() of one text are different formulas: the name carries
  // the kind, behind a unit no formula text starts with.
  std::u16string key(1, char16_t(kind == 1 ? 1 : 2));
  key.append(text.data, size_t(text.count));
  unsigned k = MakeCustomCategory(key.data(), long(key.size()));
  if (!k || !SetDeclarator(CSS_TYPE_FORMULA, int32_t(k))) return 0;
  bool stored = HoldsTerms(k);
  int mark = builder.declarations.count;
  DECLARING saved(*this);
  property = 0;
  const char16_t* first = text.data;
  long firstLength = comma;
  const char16_t* second = text.data + comma + 1;
  long secondLength = text.count - comma - 1;
  Strip(first, firstLength);
  Strip(second, secondLength);
  unsigned flags = kind == 1 ? CSS_FORMULA_MIN : CSS_FORMULA_MAX;
  int read = 0;
  TEXT<char16_t> a(first, firstLength), b(second, secondLength);
  single = {0, 0, CSS_TYPE_KEYWORD, int32_t(CSS_SETTING_INITIAL)};
  if (firstLength && AssignQuantity(a) && AppendTerm(k, 0, flags)) ++read;
  single = {0, 0, CSS_TYPE_KEYWORD, int32_t(CSS_SETTING_INITIAL)};
  if (secondLength && AssignQuantity(b) && AppendTerm(k, 1, 0)) ++read;
  // Terms of a refused formula are unreachable; equal ones are kept once.
  if (read != 2 || stored) builder.declarations.count = mark;
  return read == 2;
}
