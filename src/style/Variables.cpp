// Custom properties and formulas resolved per element: references are
// looked up in the record being built and then in the ancestors' stored
// records; a reference cycle makes every property in it resolve to nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/ComputedStyle.h"
#include "style/Expressions.h"
#include "style/StyleManager.h"

namespace {

// Lookups one outer resolution may make: a chain of references each used
// twice would otherwise take 2^50 steps even without a cycle.
constexpr int StepLimit = 4096;

// One outer resolution shares this state: Resolve and Substitute call each other with the same
// object, so cycle detection and the step count span both kinds of reference. The active array has
// one slot more than the depth limit because Resolve still pushes when depth equals that limit.
struct RESOLVING {
  STYL_MNGR* manager;
  struct {
    const STYL* record;
    unsigned property;
  } active[STYL_VARIABLE_DEPTH_LIMIT + 1];
  int depth = 0;
  // Counts Resolve calls and is not lowered on return, so it bounds the total work, while depth
  // bounds only the nesting.
  int steps = 0;
};

// The index of the newest position-0 entry of property in record, or -1.
int FindRun(const STYL* record, unsigned property) {
  // Scanning from the end lets a later declaration override an earlier one. A value of several
  // pieces is a position-0 entry followed by entries with other positions, so position 0 marks its
  // start.
  for (uint32_t i = record->entryCount; i-- > 0;) {
    const RULE::DCLR& d = record->entries[i];
    if ((d.target & CSS_TARGET_PROPERTY_MASK) == property && !(d.target >> CSS_TARGET_POSITION_SHIFT)) return int(i);
  }
  return -1;
}

int Substitute(RESOLVING& r, const STYL* record, const RULE::DCLR& piece, HTML_ELMT* element, RULE::DCLR* out,
               int index);

// The next free index, or -1 when the reference is part of a cycle (or the
// lookups ran out), which invalidates every reference above it.
int Resolve(RESOLVING& r, const STYL* record, HTML_ELMT* element, unsigned property, RULE::DCLR* out, int index) {
  if (++r.steps > StepLimit) return -1;
  // Too deep a chain adds nothing but leaves the callers' pieces valid, unlike the -1 for a cycle.
  if (r.depth > int(STYL_VARIABLE_DEPTH_LIMIT)) return index;
  int at = record ? FindRun(record, property) : -1;
  if (at < 0) {
    for (HTML_ELMT* a = element ? element->LayStemElement() : nullptr; a; a = a->LayStemElement()) {
      if (!a->style || !a->style->entryCount) continue;
      at = FindRun(a->style, property);
      if (at >= 0) {
        // References inside the found value are looked up from the ancestor that declared it, not
        // from the element that asked, so record and element move together.
        record = a->style;
        element = a;
        break;
      }
    }
    if (at < 0) return index;
  }
  // The pair is compared, not the property alone. If a child's a refers to b, found in the parent,
  // and that b refers to a, the parent's own a is a different pair and still resolves.
  for (int k = 0; k < r.depth; ++k)
    if (r.active[k].record == record && r.active[k].property == property) return -1;
  r.active[r.depth++] = {record, property};
  for (uint32_t i = uint32_t(at); i < record->entryCount && index < int(STYL_PIECE_LIMIT); ++i) {
    const RULE::DCLR& piece = record->entries[i];
    if ((piece.target & CSS_TARGET_PROPERTY_MASK) != property) break;
    if (i > uint32_t(at) && !(piece.target >> CSS_TARGET_POSITION_SHIFT)) break;  // an older run follows
    if (piece.flags & CSS_FLAG_DEFERRED) {
      index = Substitute(r, record, piece, element, out, index);
      // Leaving by break rather than return keeps the pop after the loop on this path, so the
      // active stack stays balanced.
      if (index < 0) break;
    } else if (piece.type == CSS_TYPE_PHANTOM) {
      // A phantom piece stands for a whole value: it holds the number of another property, whose
      // pieces are spliced in at index.
      index = Resolve(r, record, element, unsigned(piece.value) & CSS_TARGET_PROPERTY_MASK, out, index);
      if (index < 0) break;
    } else {
      out[index++] = piece;
    }
  }
  --r.depth;
  return index;
}

// Writes a resolved piece as text into a deferred colour or gradient text.
void AppendPiece(std::u16string& text, const RULE::DCLR& piece, bool alpha, bool gradient) {
  char buffer[64];
  // Piece types not handled below leave the buffer empty, and then neither text nor a space is
  // added.
  buffer[0] = 0;
  if (piece.type == CSS_TYPE_COLOR) {
    // Alpha sits in the top byte, then red, green and blue. 0x80FF0000 becomes "rgba(255 0 0 128)"
    // for a gradient, "255 0 0 128" with alpha and "255 0 0" without.
    uint32_t c = uint32_t(piece.value);
    if (gradient)
      snprintf(buffer, sizeof buffer, "rgba(%u %u %u %u)", c >> 16 & 255, c >> 8 & 255, c & 255, c >> 24);
    else if (alpha)
      snprintf(buffer, sizeof buffer, "%u %u %u %u", c >> 16 & 255, c >> 8 & 255, c & 255, c >> 24);
    else
      snprintf(buffer, sizeof buffer, "%u %u %u", c >> 16 & 255, c >> 8 & 255, c & 255);
  } else if (piece.type == CSS_TYPE_INTEGER) {
    snprintf(buffer, sizeof buffer, "%d", piece.value);
  } else if (piece.type == CSS_TYPE_NUMBER) {
    // Widened first, so that negating the smallest 32-bit value cannot overflow.
    long long v = piece.value;
    unsigned long long m = static_cast<unsigned long long>(v < 0 ? -v : v);
    // Hundredths: the fraction as five digits, trailing zeros cut to one.
    char fraction[8];
    // -150 gives "50000", cut to "5", and is written "-1.5"; 5 gives "05000", cut to "05", and is
    // written "0.05"; 100 keeps one zero and becomes "1.0".
    snprintf(fraction, sizeof fraction, "%05llu", (m % 100) * 1000);
    size_t n = strlen(fraction);
    while (n > 1 && fraction[n - 1] == '0') fraction[--n] = 0;
    snprintf(buffer, sizeof buffer, "%s%llu.%s", v < 0 ? "-" : "", m / 100, fraction);
  }
  for (const char* p = buffer; *p; ++p) text += char16_t(*p);
  if (buffer[0]) text += u' ';
}

// Substitutes the references inside a deferred colour or gradient text and
// writes the piece with the new text; -1 when a reference is in a cycle.
int Substitute(RESOLVING& r, const STYL* record, const RULE::DCLR& piece, HTML_ELMT* element, RULE::DCLR* out,
               int index) {
  STYL_MNGR* manager = r.manager;
  // ResolveOperand resolves without a manager; deferred texts then add no piece, since their text
  // cannot be looked up.
  if (!manager) return index;
  const TEXT<char16_t>* source = manager->FindCustomName(unsigned(piece.value));
  if (!source) return index;
  bool gradient = piece.type == CSS_TYPE_DEFERRED_LINEAR || piece.type == CSS_TYPE_DEFERRED_RADIAL;
  bool alpha = gradient || piece.type == CSS_TYPE_DEFERRED_RGBA || piece.type == CSS_TYPE_DEFERRED_HSLA;
  std::u16string text;
  const char16_t* s = source->data;
  long n = source->count, i = 0;
  while (i < n) {
    if (n - i >= 4 && s[i] == 'v' && s[i + 1] == 'a' && s[i + 2] == 'r' && s[i + 3] == '(') {
      long j = i + 4;
      while (j < n && s[j] <= ' ') ++j;
      long start = j;
      while (j < n && s[j] > ' ' && s[j] != ')') ++j;
      unsigned custom = manager->FindCustomCategory(s + start, j - start);
      while (j < n && s[j] != ')') ++j;  // a fallback is not substituted
      i = j < n ? j + 1 : n;
      RULE::DCLR pieces[STYL_PIECE_LIMIT];
      // An unknown or unset name yields no pieces and drops out of the text, while a cycle gives
      // up the whole piece.
      int count = custom ? Resolve(r, record, element, custom, pieces, 0) : 0;
      if (count < 0) return -1;
      for (int k = 0; k < count; ++k) AppendPiece(text, pieces[k], alpha, gradient);
      continue;
    }
    text += s[i++];
  }
  unsigned number = manager->MakeCustomCategory(text.data(), long(text.size()));
  if (!number) return index;
  out[index] = piece;
  out[index].value = int32_t(number);
  // With the flag cleared the text counts as complete. The deferred type stays, because
  // ResolvePhantom uses it to choose between the colour and the gradient reader.
  out[index].flags = uint8_t(piece.flags & ~CSS_FLAG_DEFERRED);
  return index + 1;
}

}  // namespace

// Returns the index after the last piece written, which is the piece count when index is 0. Bad
// arguments, an unset property and a cycle all give 0. The array must have room for
// STYL_PIECE_LIMIT pieces.
int STYL::ResolveVariable(unsigned property, HTML_ELMT* element, STYL_MNGR* manager, int depth, RULE::DCLR* out,
                          int index) const {
  if (!element || !out || depth > int(STYL_VARIABLE_DEPTH_LIMIT) || index < 0) return 0;
  RESOLVING r{manager, {}};
  r.depth = 0;
  int next = Resolve(r, this, element, property & CSS_TARGET_PROPERTY_MASK, out, index);
  return next <= index ? 0 : next;
}

// Resolves one deferred piece already in hand, so it starts at Substitute instead of looking up a
// property. On failure index comes back unchanged, which tells the caller that nothing was
// written.
int STYL::ClearInnerVariables(const RULE::DCLR& piece, HTML_ELMT* element, STYL_MNGR* manager, RULE::DCLR* out,
                              int index) const {
  if (!out || index < 0) return index;
  RESOLVING r{manager, {}};
  int next = Substitute(r, this, piece, element, out, index);
  return next < 0 ? index : next;
}

// Returns 0 when the reference yields nothing, and 1 once it resolved, even if a heavier
// declaration kept the value from being applied.
int STYL::AcquireVariable(const RULE::DCLR& d, uint64_t weight, STYL_WEIGHTS* weights, HTML_ELMT* element,
                          STYL_MNGR* manager) {
  RULE::DCLR pieces[STYL_PIECE_LIMIT];
  int count = ResolveVariable(unsigned(d.value), element, manager, 0, pieces, 0);
  if (count <= 0) return 0;
  unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
  // Equal weight wins, so of two equally weighted declarations the one applied later stays.
  // Properties beyond the weight slots are not tracked and win each time.
  auto wins = [&](unsigned p) { return !weights || p >= STYL_WEIGHT_SLOTS || weight >= weights->At(p); };
  auto record = [&](unsigned p) {
    if (weights && p < STYL_WEIGHT_SLOTS) weights->Set(p, weight);
  };
  // The pieces are read again as a value of the declared property, which may expand into several
  // declarations, each weighed on its own. If that yields nothing, the first piece is applied
  // directly below.
  if (d.flags & CSS_FLAG_AUTO_REPEAT && manager) {
    RULE expanded;
    unsigned position = d.target >> CSS_TARGET_POSITION_SHIFT;
    if (manager->ResolvePhantom(property, position, pieces, count, d.flags, expanded)) {
      for (int i = 0; i < expanded.declarations.count; ++i) {
        const RULE::DCLR& e = expanded.declarations.items[i];
        if (e.type == CSS_TYPE_KEYWORD && e.value == int32_t(CSS_SETTING_INITIAL)) continue;
        unsigned p = e.target & CSS_TARGET_PROPERTY_MASK;
        if (wins(p) && Apply(e, element)) record(p);
        if (e.type == CSS_TYPE_FORMULA) BringFormula(unsigned(e.value), element, 0);
      }
      return 1;
    }
  }
  if (wins(property)) {
    // The piece still carries the custom property's target, so it takes the target and importance
    // of the declaration that made the reference.
    RULE::DCLR first = pieces[0];
    first.target = d.target;
    first.flags = uint8_t(pieces[0].flags | (d.flags & (CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT)));
    if (Apply(first, element)) record(property);
    if (first.type == CSS_TYPE_FORMULA) BringFormula(unsigned(first.value), element, 0);
  }
  return 1;
}

// EvaluateExpression hands over only this record's entries, so a formula declared on an ancestor
// must be copied here, along with the formulas it refers to.
void STYL::BringFormula(unsigned formula, HTML_ELMT* element, unsigned depth) {
  formula &= CSS_TARGET_PROPERTY_MASK;
  // Entries are appended before the recursion below, so formulas that refer to each other stop
  // here once each is held.
  if (depth >= unsigned(CSS_FORMULA_DEPTH_LIMIT) || !element || HoldsEntries(formula)) return;
  for (HTML_ELMT* a = element->LayStemElement(); a; a = a->LayStemElement()) {
    if (!a->style || !a->style->HoldsEntries(formula)) continue;
    const STYL* from = a->style;
    for (uint32_t i = 0; i < from->entryCount; ++i)
      if ((from->entries[i].target & CSS_TARGET_PROPERTY_MASK) == formula) AppendEntry(from->entries[i]);
    for (uint32_t i = 0; i < from->entryCount; ++i) {
      const RULE::DCLR& t = from->entries[i];
      if ((t.target & CSS_TARGET_PROPERTY_MASK) == formula && t.type == CSS_TYPE_FORMULA)
        BringFormula(unsigned(t.value), element, depth + 1);
    }
    return;
  }
}

namespace {

struct FORMULA_CONTEXT {
  const STYL* record;
  HTML_ELMT* element;
};

// Operand callback for EvaluateFormula, which hands back the context pointer. Only the first piece
// of the value is used; on false, piece is left untouched.
bool ResolveOperand(void* context, unsigned custom, RULE::DCLR& piece) {
  auto* c = static_cast<FORMULA_CONTEXT*>(context);
  RULE::DCLR pieces[STYL_PIECE_LIMIT];
  if (c->record->ResolveVariable(custom, c->element, nullptr, 0, pieces, 0) <= 0) return false;
  piece = pieces[0];
  return true;
}

}  // namespace

int STYL::EvaluateExpression(unsigned formula, int base, const CSS_METRICS& metrics, HTML_ELMT* element) const {
  if (!entryCount) return CSS_FORMULA_FAILURE;
  FORMULA_CONTEXT context{this, element};
  CSS_FORMULA_SOURCE source{entries, int(entryCount), ResolveOperand, &context};
  return EvaluateFormula(source, formula & 0xFFFFFF, base, metrics);
}

// Replays resolved pieces through the style parser as if they had been written in the sheet:
// select the property, feed each piece as a token, insert, then move the result to out. The parser
// flags are restored on both paths that change them.
int STYL_MNGR::ResolvePhantom(unsigned declared, unsigned position, const RULE::DCLR* pieces, int count,
                              unsigned flags, RULE& out) {
  if (count <= 0 || !declared || declared >= CSS_CATEGORY_CUSTOM_FIRST) return 0;
  TEXT<char16_t> none;
  unsigned saved = parseFlags;
  parseFlags = CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_DECLARATIONS;
  bool listed = declared == CSS_CATEGORY_BACKGROUND || declared == CSS_CATEGORY_BACKGROUND_IMAGE ||
                declared == CSS_CATEGORY_FONT || declared == CSS_CATEGORY_FONT_FAMILY;
  bool transition = declared == CSS_CATEGORY_TRANSITION;
  if (!DumpCategory(none, declared, transition ? position : 0)) {
    parseFlags = saved;
    return 0;
  }
  // Restores the place the reference had in its declaration: the layer of a comma list, or the
  // index of the value.
  if (listed) commaCount = int(position);
  else if (!transition) valueCount = position;
  declarationFlags = flags & (CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT);
  for (int i = 0; i < count; ++i) {
    const RULE::DCLR& p = pieces[i];
    const TEXT<char16_t>* text = nullptr;
    bool deferred = (p.type >= CSS_TYPE_DEFERRED_RGB && p.type <= CSS_TYPE_DEFERRED_HSLA) ||
                    p.type == CSS_TYPE_DEFERRED_LINEAR || p.type == CSS_TYPE_DEFERRED_RADIAL;
    if (deferred || p.type == CSS_TYPE_NAME) text = FindCustomName(unsigned(p.value));
    if (text && deferred) {
      TEXT<char16_t> copy(text->data, text->count);
      if (p.type <= CSS_TYPE_DEFERRED_HSLA) AssignColor(copy, p.type);
      else AssignGradient(copy, p.type);
    } else if (text) {
      TEXT<char16_t> copy(text->data, text->count);
      AssignName(copy);
    } else {
      SetDeclarator(p.type, p.value);
    }
  }
  // The builder may already hold declarations, so only those added after the mark are moved out,
  // and the count is then cut back.
  int mark = builder.declarations.count;
  InsertDeclaration();
  for (int i = mark; i < builder.declarations.count; ++i) AppendItem(out.declarations, builder.declarations.items[i]);
  builder.declarations.count = mark;
  parseFlags = saved;
  return out.declarations.count > 0;
}
