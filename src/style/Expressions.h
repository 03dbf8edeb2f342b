// Evaluating stored formulas to pixels: the operands of a formula number are
// read from a declaration list in order, converted with the element's
// metrics and reduced with the usual precedence (min with plus and minus,
// max with times and divide).
#pragma once
#include <cstdint>

#include "style/Rule.h"

enum : int {
  CSS_FORMULA_FAILURE = -32768,   // read as none by the callers
  CSS_FORMULA_DEPTH_LIMIT = 32,   // formulas inside formulas
};

// The lengths a formula's relative operands refer to, in pixels; scale is
// 16.16 fixed point (0: none).
struct CSS_METRICS {
  int viewportWidth = 0;
  int viewportHeight = 0;
  int scale = 0;
  int rootFontSize = 16;
  int rootLineHeight = 19;
  int fontSize = 16;
  int xHeight = 8;
  int lineHeight = 19;
};

// Where a formula's operands live: a declaration list, and the resolver of
// var() references (the first piece of the custom property's value; false
// when it does not resolve).
struct CSS_FORMULA_SOURCE {
  const RULE::DCLR* entries = nullptr;
  int count = 0;
  bool (*resolve)(void* context, unsigned custom, RULE::DCLR& piece) = nullptr;
  void* context = nullptr;
};

// The value of formula number formula in pixels, rounded (half up, toward
// zero), or CSS_FORMULA_FAILURE. A formula that refers to itself, directly or
// through references, fails at once.
int EvaluateFormula(const CSS_FORMULA_SOURCE& source, unsigned formula, int base, const CSS_METRICS& metrics);
