// Formula evaluation: the stored terms become a token stream of operands,
// operators and parentheses, reduced by a small precedence parser.
#include "style/Expressions.h"

#include <cmath>
#include <new>

#include "style/StyleManager.h"
#include "style/StyleValue.h"

namespace {

enum : unsigned char {
  TOKEN_VALUE,
  TOKEN_OPEN,
  TOKEN_CLOSE,
  TOKEN_PLUS,
  TOKEN_MINUS,
  TOKEN_MIN,
  TOKEN_TIMES,
  TOKEN_DIVIDE,
  TOKEN_MAX,
};

// The value counts only for TOKEN_VALUE; the other kinds carry 0, which the parser never reads.
struct TOKEN {
  unsigned char kind;
  double value;
};

// One instance is passed by reference through all nested evaluations, so base and metrics stay the
// same at every level. The first depth slots of active form a stack of the formulas now open.
struct EVALUATION {
  const CSS_FORMULA_SOURCE& source;
  const CSS_METRICS& metrics;
  int base;
  unsigned active[CSS_FORMULA_DEPTH_LIMIT];  // formulas being evaluated
  int depth = 0;
};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double Rounded(double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); }

// Drops any fraction of px, then multiplies in 16.16 and rounds by adding half a unit: 3 at
// 0x18000 is 4.5 and gives 5.
double Scaled(double px, int scale) {
  if (!scale) return px;
  int64_t v = int64_t(px);
  return double((v * scale + 0x8000) >> 16);
}

int Evaluate(EVALUATION& e, unsigned formula);

// One operand in pixels (or a plain number); false fails the formula.
bool Operand(EVALUATION& e, unsigned type, int32_t value, double& out) {
  const CSS_METRICS& m = e.metrics;
  if (type == CSS_TYPE_FORMULA) {
    int v = Evaluate(e, unsigned(value));
    if (v == CSS_FORMULA_FAILURE) return false;
    out = Scaled(v, m.scale);
    return true;
  }
  if (type == CSS_TYPE_PHANTOM) {
    RULE::DCLR piece{};
    // An unresolved reference fails the formula rather than passing its
    // custom-name number off as a length.
    if (!e.source.resolve || !e.source.resolve(e.source.context, unsigned(value), piece)) return false;
    // A reference is followed one step only. A piece that is a formula goes back through Evaluate
    // and so meets its cycle and depth checks.
    if (piece.type == CSS_TYPE_PHANTOM) return false;
    return Operand(e, piece.type, piece.value, out);
  }
  if (value == CSS_FORMULA_FAILURE) return false;
  switch (type) {
    case CSS_TYPE_PIXELS: out = Scaled(value, m.scale); return true;
    // Font-relative values are stored in hundredths and rounded to whole pixels before any
    // arithmetic: 150 at a font size of 16 gives 24.
    case CSS_TYPE_EM: out = Rounded(double(value) * m.fontSize / 100); return true;
    case CSS_TYPE_EX: out = Rounded(double(value) * m.xHeight / 100); return true;
    case CSS_TYPE_LH: out = Rounded(double(value) * m.lineHeight / 100); return true;
    case CSS_TYPE_REM: out = Rounded(double(value) * m.rootFontSize / 100); return true;
    case CSS_TYPE_RLH: out = Rounded(double(value) * m.rootLineHeight / 100); return true;
    case CSS_TYPE_VW:
    case CSS_TYPE_VH:
    case CSS_TYPE_PERCENT: {
      int whole = type == CSS_TYPE_VW ? m.viewportWidth : type == CSS_TYPE_VH ? m.viewportHeight : e.base;
      // A negative whole means there is no size to refer to and fails the formula, while 0 is
      // valid and gives 0. Percentages are in hundredths: 5000 of 300 is 150.
      if (whole < 0) return false;
      out = Rounded(double(value) * whole / 10000);
      return true;
    }
    // Plain numbers stay unrounded, so 150 multiplies as 1.5.
    case CSS_TYPE_NUMBER: out = double(value) / 100; return true;
    default: out = value; return true;
  }
}

// expression := term (("+" | "-" | min) term)*; term := factor (("*" | "/" |
// max) factor)*; factor := value | "(" expression [")"]. The depth is that of
// the stored groups, bounded by the formula's own entries.
struct PARSER {
  const TOKEN* t;
  int n;
  int at = 0;
  bool ok = true;

  // The level grows with each open parenthesis, and its limit bounds the recursion on the call
  // stack.
  double Factor(int level) {
    if (at >= n || level > 256) return ok = false, 0;
    if (t[at].kind == TOKEN_VALUE) return t[at++].value;
    if (t[at].kind != TOKEN_OPEN) return ok = false, 0;
    ++at;
    double v = Expression(level + 1);
    // A group still open when the tokens run out is accepted, but any token other than a close in
    // this place fails.
    if (at < n && t[at].kind == TOKEN_CLOSE) ++at;
    else if (at < n) ok = false;
    return v;
  }
  // Operators of this rank apply left to right. Since max binds like times, 1 + 2 max 5 gives 6.
  double Term(int level) {
    double v = Factor(level);
    while (ok && at < n && (t[at].kind == TOKEN_TIMES || t[at].kind == TOKEN_DIVIDE || t[at].kind == TOKEN_MAX)) {
      unsigned char op = t[at++].kind;
      double r = Factor(level);
      if (op == TOKEN_TIMES) v *= r;
      else if (op == TOKEN_DIVIDE) v = r == 0 ? 0 : v / r;
      else v = v > r ? v : r;
    }
    return v;
  }
  // Min has the rank of plus, so 8 + 4 min 10 compares 12 with 10 and gives 10.
  double Expression(int level) {
    double v = Term(level);
    while (ok && at < n && (t[at].kind == TOKEN_PLUS || t[at].kind == TOKEN_MINUS || t[at].kind == TOKEN_MIN)) {
      unsigned char op = t[at++].kind;
      double r = Term(level);
      if (op == TOKEN_PLUS) v += r;
      else if (op == TOKEN_MINUS) v -= r;
      else v = v < r ? v : r;
    }
    return v;
  }
};

int Evaluate(EVALUATION& e, unsigned formula) {
  // The same mask is applied to the entries' targets, so the comparisons here and in active agree.
  formula &= CSS_TARGET_PROPERTY_MASK;
  if (e.depth >= CSS_FORMULA_DEPTH_LIMIT) return CSS_FORMULA_FAILURE;
  for (int i = 0; i < e.depth; ++i)
    if (e.active[i] == formula) return CSS_FORMULA_FAILURE;  // a cycle
  int terms = 0;
  for (int i = 0; i < e.source.count; ++i)
    if ((e.source.entries[i].target & CSS_TARGET_PROPERTY_MASK) == formula) ++terms;
  // A number without entries is a failure, not zero.
  if (!terms) return CSS_FORMULA_FAILURE;
  // Each entry gives at most an open, a value, a close and an operator.
  TOKEN* tokens = new (std::nothrow) TOKEN[size_t(terms) * 3];
  if (!tokens) return CSS_FORMULA_FAILURE;
  // Must precede the operands, whose nested calls search this stack. Nothing returns before the
  // matching decrement, even on failure.
  e.active[e.depth++] = formula;
  int n = 0;
  bool ok = true;
  for (int i = 0; i < e.source.count && ok; ++i) {
    const RULE::DCLR& d = e.source.entries[i];
    if ((d.target & CSS_TARGET_PROPERTY_MASK) != formula) continue;
    bool marker = d.type == CSS_TYPE_NONE;
    // An entry opens or closes, never both, so it adds at most three tokens and fits the array.
    if (d.flags & CSS_FORMULA_OPEN) {
      tokens[n++] = {TOKEN_OPEN, 0};
      if (!marker) {
        double v = 0;
        ok = Operand(e, d.type, d.value, v);
        tokens[n++] = {TOKEN_VALUE, v};
      }
    } else if (d.flags & CSS_FORMULA_CLOSE) {
      if (!marker) ok = false;  // an operand in a closing marker's place
      tokens[n++] = {TOKEN_CLOSE, 0};
    } else if (marker) {
      ok = false;
    } else {
      double v = 0;
      ok = Operand(e, d.type, d.value, v);
      tokens[n++] = {TOKEN_VALUE, v};
    }
    // The operator follows its own entry's operand or close. One left on the last entry fails in
    // Factor, which finds no operand.
    switch (d.flags & 0x3C) {
      case 0: break;
      case CSS_FORMULA_PLUS: tokens[n++] = {TOKEN_PLUS, 0}; break;
      case CSS_FORMULA_MINUS: tokens[n++] = {TOKEN_MINUS, 0}; break;
      case CSS_FORMULA_MIN: tokens[n++] = {TOKEN_MIN, 0}; break;
      case CSS_FORMULA_TIMES: tokens[n++] = {TOKEN_TIMES, 0}; break;
      case CSS_FORMULA_DIVIDE: tokens[n++] = {TOKEN_DIVIDE, 0}; break;
      case CSS_FORMULA_MAX: tokens[n++] = {TOKEN_MAX, 0}; break;
      default: ok = false;
    }
  }
  --e.depth;
  double v = 0;
  if (ok) {
    PARSER p{tokens, n};
    v = p.Expression(0);
    // Leftover tokens, such as a surplus close, fail the formula.
    ok = p.ok && p.at == n;
  }
  delete[] tokens;
  if (!ok || !std::isfinite(v)) return CSS_FORMULA_FAILURE;
  v = std::trunc(v + 0.5);
  // Results at or below the failure code are refused, so a returned value can't be mistaken for
  // it.
  if (v <= double(CSS_FORMULA_FAILURE) || v > 2147483647.0) return CSS_FORMULA_FAILURE;
  return int(v);
}

}  // namespace

int EvaluateFormula(const CSS_FORMULA_SOURCE& source, unsigned formula, int base, const CSS_METRICS& metrics) {
  EVALUATION e{source, metrics, base, {}};
  return Evaluate(e, formula);
}
