// The syntax check of a regular-expression literal's pattern, run when the
// literal is read so that a bad pattern fails the compilation: unbalanced
// groups, quantifiers with nothing to repeat, bounds out of order, class
// ranges out of order, and with the unicode flag the stricter rules (no
// quantified lookaround, no class escape as a range end, no lone brace or
// bracket, code points up to U+10FFFF). Without the unicode flag the legacy
// rules hold: a brace that begins no quantifier and a lone "]" stand for
// themselves, lookaheads may be quantified.
#include "Parser.h"

namespace {

// What the last term was, for the quantifier that may follow it.
enum class Term { none, atom, assertion, quantified };

// A class atom: its value, or -1 when unknown (then no order is checked);
// whether it is a class escape such as \d, which ends no range.
struct ClassAtom {
  int32_t value;
  bool set;
};

constexpr int32_t kMaxCodePoint = 0x10FFFF;
constexpr int kTrackedDepth = 256;

bool IsHex(sxUnit c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int32_t HexValue(sxUnit c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsDigit(sxUnit c) { return c >= '0' && c <= '9'; }
bool IsHigh(int32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(int32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class PatternCheck {
public:
  PatternCheck(const sxUnit* text, int32_t length, bool unicode) : text(text), length(length), unicode(unicode) {}

  bool Run() {
    Term term = Term::none;
    int depth = 0;
    bool lookahead[kTrackedDepth] = {};
    bool lookbehind[kTrackedDepth] = {};
    while (at < length) {
      sxUnit c = text[at];
      switch (c) {
        case '\\':
          if (!Escape(&term)) return false;
          break;
        case '(': {
          at++;
          bool ahead = false, behind = false;
          if (at < length && text[at] == '?') {
            at++;
            if (at >= length) return false;
            if (text[at] == ':') {
              at++;
            } else if (text[at] == '=' || text[at] == '!') {
              ahead = true, at++;
            } else if (text[at] == '<' && at + 1 < length && (text[at + 1] == '=' || text[at + 1] == '!')) {
              behind = true, at += 2;
            } else if (text[at] == '<') {
              at++;
              int32_t start = at;
              while (at < length && text[at] != '>' && text[at] != ')') at++;
              if (at >= length || text[at] != '>' || at == start) return false;
              at++;
            } else if (!Modifiers()) {
              return false;
            }
          }
          if (depth < kTrackedDepth) lookahead[depth] = ahead, lookbehind[depth] = behind;
          depth++;
          term = Term::none;
          break;
        }
        case ')':
          if (depth == 0) return false;
          depth--;
          at++;
          term = Term::atom;
          if (depth < kTrackedDepth) {
            if (lookbehind[depth] || (unicode && lookahead[depth])) term = Term::assertion;
          }
          break;
        case '|':
          at++;
          term = Term::none;
          break;
        case '^':
        case '$':
          at++;
          term = Term::assertion;
          break;
        case '*':
        case '+':
        case '?':
          at++;
          if (!Quantify(&term)) return false;
          break;
        case '{': {
          int32_t low = 0, high = 0;
          if (BracedQuantifier(&low, &high)) {
            if (!Quantify(&term) || (high >= 0 && low > high)) return false;
          } else {
            if (unicode) return false;
            at++;
            term = Term::atom;
          }
          break;
        }
        case '}':
        case ']':
          if (unicode) return false;
          at++;
          term = Term::atom;
          break;
        case '[':
          if (!Class()) return false;
          term = Term::atom;
          break;
        default:
          at++;
          if (unicode && IsHigh(c) && at < length && IsLow(text[at])) at++;
          term = Term::atom;
          break;
      }
    }
    return depth == 0;
  }

private:
  const sxUnit* text;
  int32_t length;
  bool unicode;
  int32_t at = 0;

  // "(?ims-ims:" after its "(?": flags switched for the group.
  bool Modifiers() {
    int32_t i = at;
    while (i < length && (text[i] == 'i' || text[i] == 'm' || text[i] == 's')) i++;
    if (i < length && text[i] == '-') {
      i++;
      while (i < length && (text[i] == 'i' || text[i] == 'm' || text[i] == 's')) i++;
    }
    if (i == at || i >= length || text[i] != ':') return false;
    at = i + 1;
    return true;
  }

  // After "*", "+", "?" or a braced quantifier: an optional "?" makes it lazy.
  bool Quantify(Term* term) {
    if (*term != Term::atom) return false;
    if (at < length && text[at] == '?') at++;
    *term = Term::quantified;
    return true;
  }

  // A run of decimal digits, its value held at INT32_MAX once above it.
  int64_t Digits(int32_t* i) {
    int64_t value = 0;
    for (; *i < length && IsDigit(text[*i]); (*i)++) {
      value = value * 10 + (text[*i] - '0');
      if (value > INT32_MAX) value = INT32_MAX;
    }
    return value;
  }

  // Reads "{n}", "{n,}" or "{n,m}" at the current "{"; high is -1 when open.
  // Leaves the position alone when the text is no such quantifier.
  bool BracedQuantifier(int32_t* low, int32_t* high) {
    int32_t i = at + 1;
    if (i >= length || !IsDigit(text[i])) return false;
    int64_t n = Digits(&i);
    int64_t m = n;
    if (i < length && text[i] == ',') {
      i++;
      if (i < length && IsDigit(text[i])) {
        m = Digits(&i);
      } else {
        m = -1;
      }
    }
    if (i >= length || text[i] != '}') return false;
    at = i + 1;
    *low = int32_t(n);
    *high = int32_t(m);
    return true;
  }

  // "\u" followed by four digits or, with the unicode flag, by braced digits;
  // the position is after the "u". Returns the value, or -1 when the form is
  // not one of these.
  int32_t UnicodeEscape() {
    if (unicode && at < length && text[at] == '{') {
      int32_t i = at + 1;
      int64_t value = 0;
      int digits = 0;
      while (i < length && IsHex(text[i])) {
        value = value * 16 + HexValue(text[i++]);
        if (value > kMaxCodePoint) return -1;
        digits++;
      }
      if (!digits || i >= length || text[i] != '}') return -1;
      at = i + 1;
      return int32_t(value);
    }
    if (at + 4 > length) return -1;
    int32_t value = 0;
    for (int k = 0; k < 4; k++) {
      if (!IsHex(text[at + k])) return -1;
      value = value * 16 + HexValue(text[at + k]);
    }
    at += 4;
    // With the unicode flag an escaped pair is one code point.
    if (unicode && IsHigh(value) && at + 6 <= length && text[at] == '\\' && text[at + 1] == 'u') {
      int32_t low = 0;
      bool hex = true;
      for (int k = 0; k < 4 && hex; k++) {
        hex = IsHex(text[at + 2 + k]);
        if (hex) low = low * 16 + HexValue(text[at + 2 + k]);
      }
      if (hex && IsLow(low)) {
        at += 6;
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    return value;
  }

  // An escape outside a class, at its backslash.
  bool Escape(Term* term) {
    at++;
    if (at >= length) return false;
    sxUnit e = text[at++];
    if (e == 'b' || e == 'B') {
      *term = Term::assertion;
      return true;
    }
    if (e == 'u') {
      int32_t value = UnicodeEscape();
      if (value < 0 && unicode) return false;
    }
    *term = Term::atom;
    return true;
  }

  // One class atom at the current position; false when it is malformed.
  bool ReadClassAtom(ClassAtom* atom) {
    sxUnit c = text[at++];
    atom->set = false;
    if (c != '\\') {
      atom->value = c;
      if (unicode && IsHigh(c) && at < length && IsLow(text[at]))
        atom->value = 0x10000 + ((c - 0xD800) << 10) + (text[at++] - 0xDC00);
      return true;
    }
    if (at >= length) return false;
    sxUnit e = text[at++];
    atom->value = -1;
    switch (e) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        atom->set = true;
        return true;
      case 'p': case 'P':
        if (!unicode) return atom->value = e, true;
        atom->set = true;
        if (at < length && text[at] == '{') {
          while (at < length && text[at] != '}') at++;
          if (at >= length) return false;
          at++;
          return true;
        }
        return false;
      case 'u': {
        int32_t value = UnicodeEscape();
        if (value < 0 && unicode) return false;
        atom->value = value < 0 ? 'u' : value;
        return true;
      }
      case 'x':
        if (at + 2 <= length && IsHex(text[at]) && IsHex(text[at + 1])) {
          atom->value = HexValue(text[at]) * 16 + HexValue(text[at + 1]);
          at += 2;
        } else {
          atom->value = unicode ? -1 : 'x';
        }
        return true;
      case 'b': atom->value = 8; return true;
      case 't': atom->value = 9; return true;
      case 'n': atom->value = 10; return true;
      case 'v': atom->value = 11; return true;
      case 'f': atom->value = 12; return true;
      case 'r': atom->value = 13; return true;
      case 'c':
        if (at < length && ((text[at] | 0x20) >= 'a' && (text[at] | 0x20) <= 'z')) atom->value = text[at++] % 32;
        return true;
      default:
        // Digits are octal escapes without the unicode flag; leave them unordered.
        if (!IsDigit(e)) atom->value = e;
        return true;
    }
  }

  // A class at its "[", up to and with its "]".
  bool Class() {
    at++;
    if (at < length && text[at] == '^') at++;
    while (at < length && text[at] != ']') {
      ClassAtom from{};
      if (!ReadClassAtom(&from)) return false;
      if (at + 1 < length && text[at] == '-' && text[at + 1] != ']') {
        at++;
        ClassAtom to{};
        if (!ReadClassAtom(&to)) return false;
        if (from.set || to.set) {
          if (unicode) return false;
          continue;
        }
        if (from.value >= 0 && to.value >= 0 && from.value > to.value) return false;
      }
    }
    if (at >= length) return false;
    at++;
    return true;
  }
};

}  // namespace

bool fxCheckRegExpPattern(const sxUnit* pattern, int32_t length, bool unicode) {
  return PatternCheck(pattern, length, unicode).Run();
}
