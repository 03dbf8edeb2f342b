// Selector matching: whether a rule applies to an element and with which
// specificity. Steps are walked right to left; a failed compound under a
// descendant or sibling combinator is searched for further along the axis,
// with one retry point for the child and next-sibling combinators between.
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

namespace {

unsigned StepTag(const RULE::SLCT& s) { return s.word & CSS_STEP_TAG_MASK; }
unsigned StepKey(const RULE::SLCT& s) { return (s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT; }
unsigned StepCombinator(const RULE::SLCT& s) {
  return (s.word & CSS_STEP_COMBINATOR_MASK) >> CSS_STEP_COMBINATOR_SHIFT;
}

constexpr uint32_t Opens = CSS_STEP_NOT_OPEN | CSS_STEP_IS_OPEN;
constexpr uint32_t Closes = CSS_STEP_NOT_CLOSE | CSS_STEP_IS_CLOSE;
constexpr unsigned FirstGeneratedTag = 146, LastGeneratedTag = 151;

bool IsGenerated(const HTML_NODE* n) {
  return n->IsElement() && (n->flags & HTML_NODE_GENERATED);
}
bool IsPseudoNode(const HTML_NODE* n) {
  return IsGenerated(n) && n->tag >= FirstGeneratedTag && n->tag <= LastGeneratedTag;
}
// Elements that count as siblings: real elements, optionally of one tag.
bool Counts(const HTML_NODE* n, unsigned tag) {
  return n->IsElement() && !IsGenerated(n) && (!tag || n->tag == tag);
}

HTML_ELMT* PreviousElement(const HTML_NODE* n) {
  HTML_ELMT* found = nullptr;
  if (!n->stem) return nullptr;
  for (HTML_NODE* c = n->stem->branch; c && c != n; c = c->peer)
    if (Counts(c, 0)) found = c->AsElement();
  return found;
}

HTML_ELMT* NextOnAxis(HTML_ELMT* e, bool siblings) {
  if (!e) return nullptr;
  return siblings ? PreviousElement(e) : e->LayStemElement();
}

// The pseudo-element flag a generated node of this kind needs.
uint32_t PseudoFlagsFor(unsigned kind) {
  switch (kind) {
    case 146: return CSS_STEP_FIRST_LINE;
    case 147: return CSS_STEP_FIRST_LETTER | CSS_STEP_FIRST_LINE;
    case 148: return CSS_STEP_BEFORE;
    case 149: return CSS_STEP_AFTER;
    case 150: return CSS_STEP_PLACEHOLDER;
    case 151: return CSS_STEP_SCROLLBAR;
  }
  return 0;
}

bool SameUnits(const char16_t* a, const char16_t* b, long n) {
  for (long i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The operator tests on 16-bit units, case-sensitive.
bool CompareValue(const TEXT<char16_t>& have, const TEXT<char16_t>& want, uint32_t op) {
  long n = have.count, k = want.count;
  if (!k || k > n) return false;
  const char16_t* h = have.data;
  const char16_t* w = want.data;
  switch (op) {
    case CSS_OPERATOR_CONTAINS:
      for (long i = 0; i + k <= n; ++i)
        if (SameUnits(h + i, w, k)) return true;
      return false;
    case CSS_OPERATOR_STARTS: return SameUnits(h, w, k);
    case CSS_OPERATOR_ENDS: return SameUnits(h + n - k, w, k);
    case CSS_OPERATOR_WORD: {
      // A word holds no blank; the attribute's words are split at any blank.
      auto blank = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
      for (long i = 0; i < k; ++i)
        if (blank(w[i])) return false;
      for (long i = 0; i + k <= n; ++i)
        if ((i == 0 || blank(h[i - 1])) && (i + k == n || blank(h[i + k])) && SameUnits(h + i, w, k))
          return true;
      return false;
    }
    case CSS_OPERATOR_DASH: return SameUnits(h, w, k) && (n == k || h[k] == '-');
  }
  return false;
}

bool SameFoldedUnits(const char16_t* a, const char16_t* b, long n) {
  auto fold = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c | 0x20) : c; };
  for (long i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The language an element is in: its own xml:lang or lang, else the
// nearest ancestor's; null when none says.
ATOM* LanguageOf(HTML_ELMT* e) {
  for (; e; e = e->LayStemElement()) {
    if (ATOM* xml = e->FindProperty(u"xml:lang")) return xml;
    if (ATOM* lang = e->slots[HTML_KEY_LANG]) return lang;
  }
  return nullptr;
}

// :lang(want): the language is want, or begins with want and "-"; ASCII
// letters compared without case, other units as they are.
bool MatchesLanguage(HTML_ELMT* e, const TEXT<char16_t>& want) {
  ATOM* have = LanguageOf(e);
  long n = have ? have->item.count : 0, k = want.count;
  if (!k || k > n) return false;
  const char16_t* h = have->item.data;
  return SameFoldedUnits(h, want.data, k) && (n == k || h[k] == '-');
}

// A step's group marks, without those of the group being evaluated (its
// own open and close steps).
struct SPAN {
  const RULE::SLCT* s;
  int ownOpen, ownClose;
  uint32_t Flags(int k) const {
    uint32_t f = s[k].flags;
    if (k == ownOpen) f &= ~Opens;
    if (k == ownClose) f &= ~Closes;
    return f;
  }
  // The opening step of the group closing at close, scanning left.
  int FindOpen(int low, int close) const {
    int depth = 0;
    for (int k = close; k >= low; --k) {
      uint32_t f = Flags(k);
      if (f & Closes) ++depth;
      if (f & Opens) --depth;
      if (depth <= 0) return k;
    }
    return low;  // unbalanced marks: the group reaches the alternative's start
  }
  // Calls each(start, end) for the alternatives of [low, high].
  template<class F> void Alternatives(int low, int high, F each) const {
    int start = low, level = 0;
    for (int k = low; k <= high; ++k) {
      uint32_t f = Flags(k);
      if (f & Opens) ++level;
      if (f & Closes && level > 0) --level;
      if (k < high && !(level == 0 && StepCombinator(s[k + 1]) == CSS_COMBINATOR_LIST)) continue;
      if (!each(start, k)) return;
      start = k + 1;
    }
  }
};

uint32_t AlternativeWeight(const SPAN& span, int low, int high, unsigned depth);

// The highest weight among a group's alternatives, matched or not; 0 for :where.
uint32_t GroupWeight(const RULE::SLCT* s, int open, int close, unsigned depth) {
  if (s[open].flags & CSS_STEP_WHERE || depth >= CSS_MATCH_GROUP_LIMIT) return 0;
  SPAN inner{s, open, close};
  uint32_t best = 0;
  inner.Alternatives(open, close, [&](int a, int b) {
    uint32_t w = AlternativeWeight(inner, a, b, depth + 1);
    if (w > best) best = w;
    return true;
  });
  return best;
}

uint32_t AlternativeWeight(const SPAN& span, int low, int high, unsigned depth) {
  uint32_t sum = 0;
  for (int i = high; i >= low;) {
    if (span.Flags(i) & Closes) {
      int open = span.FindOpen(low, i);
      sum = STYL_MNGR::AddSpecificity(sum, GroupWeight(span.s, open, i, depth));
      i = open - 1;
    } else {
      sum = STYL_MNGR::AddSpecificity(sum, STYL_MNGR::StepSpecificity(span.s[i]));
      --i;
    }
  }
  return sum;
}

}  // namespace

uint32_t STYL_MNGR::AddSpecificity(uint32_t a, uint32_t b) {
  // Fields: ids at 24, classes 6 bits at 18, tags 4 bits at 14. Ids stop
  // below the style attribute's weight, so no selector outranks it.
  struct FIELD {
    unsigned shift, mask, limit;
  };
  static const FIELD fields[] = {{24, 0xFF, CSS_WEIGHT_ID_LIMIT}, {18, 0x3F, 0x3F}, {14, 0xF, 0xF}};
  uint32_t out = 0;
  for (const FIELD& f : fields) {
    unsigned sum = (a >> f.shift & f.mask) + (b >> f.shift & f.mask);
    out |= uint32_t(sum > f.limit ? f.limit : sum) << f.shift;
  }
  return out;
}

uint32_t STYL_MNGR::StepSpecificity(const RULE::SLCT& s) {
  uint32_t w = 0;
  unsigned key = StepKey(s);
  if (key == HTML_KEY_ID) w += CSS_WEIGHT_ID;
  if (key) w += CSS_WEIGHT_CLASS;
  if (s.flags & CSS_WEIGHT_STRUCTURAL) w += CSS_WEIGHT_CLASS;
  if (s.flags & CSS_WEIGHT_LINK) w += CSS_WEIGHT_CLASS;
  if (s.flags & CSS_WEIGHT_STATE) w += CSS_WEIGHT_CLASS;
  if (s.flags & CSS_WEIGHT_DYNAMIC) w += CSS_WEIGHT_CLASS;
  if (StepTag(s)) w += CSS_WEIGHT_TAG;
  if (s.flags & CSS_STEP_PSEUDO_ELEMENTS) w += CSS_WEIGHT_TAG;
  return w;
}

uint64_t STYL_MNGR::CodifyAttribute(const char16_t* text, long length) {
  if (length <= 0 || !text) return 0;
  int64_t h = 0;
  for (long i = 0; i < length; ++i) {
    uint64_t shifted = uint64_t(h) << 4 | uint64_t(h >> 60);
    h = int64_t(shifted ^ uint64_t(text[i]));
  }
  return uint64_t(h) * 0x9E3779B9ull;
}

int STYL_MNGR::SelectorMatches(RULE::SLCT* step, HTML_ELMT* e, RULE& rule) {
  if (!step || !e) return 0;
  const RULE::SLCT& s = *step;
  if (IsPseudoNode(e)) return (s.flags & PseudoFlagsFor(e->tag)) != 0;
  if (IsGenerated(e)) return 0;
  if (unsigned tag = StepTag(s))
    if (tag != e->tag) return 0;
  if ((s.word & CSS_OPERATOR_MASK) == CSS_OPERATOR_LANGUAGE) {
    if (!s.value || !MatchesLanguage(e, s.value->item)) return 0;
  } else if (unsigned key = StepKey(s)) {
    ATOM* have = nullptr;
    if (key < CSS_KEY_OFFSET) {
      have = e->slots[key];
    } else if (key == CSS_KEY_FOREIGN && s.name) {
      unsigned slot = HTML_RGST::FindKey(e->tag, s.name->item.data);
      have = slot && slot < CSS_KEY_OFFSET ? e->slots[slot] : e->FindProperty(s.name);
    } else {
      return 0;
    }
    if (!have) return 0;
    // Atoms are shared, so one value is one atom; but only "=" matches an
    // empty value by equality, and "~=" no value holding a blank.
    uint32_t op = s.word & CSS_OPERATOR_MASK;
    bool same = have == s.value && (!op || (op != CSS_OPERATOR_WORD && s.value->item.count));
    if (s.value && !same && !CompareValue(have->item, s.value->item, op)) return 0;
  }
  uint32_t f = s.flags;
  if (!(f & CSS_STEP_TESTED_FLAGS)) return 1;
  if (f & CSS_STEP_ROOT && e->tag != HTML_TAG_HTML) return 0;
  if (f & CSS_STEP_SCOPE) {
    bool scoped = rule.flags & CSS_PARSE_OWNER && rule.owner;
    if (scoped ? e != rule.owner : e->tag != HTML_TAG_HTML) return 0;
  }
  if (f & CSS_STEP_TARGET && targetElement && *targetElement != e) return 0;
  unsigned ofType = f & CSS_STEP_OF_TYPE ? e->tag : 0;
  if (f & (CSS_STEP_NTH | CSS_STEP_LAST | CSS_STEP_ONLY)) {
    // Positions are among a parent's children: the root element has none.
    const HTML_ELMT* parent = e->LayStemElement();
    if (!parent || parent->tag == HTML_TAG_ROOT) return 0;
  }
  if (f & CSS_STEP_NTH) {
    long i = 0;
    if (e->stem)
      for (HTML_NODE* c = e->stem->branch; c && c != e; c = c->peer)
        if (Counts(c, ofType)) ++i;
    unsigned nth = s.word >> CSS_STEP_NTH_SHIFT;
    long a = nth >> 4, b = nth & 15;
    if (a >= 2) i %= a;
    if (f & CSS_STEP_NTH_UP_TO ? i > b : f & CSS_STEP_NTH_FROM ? i < b : i != b) return 0;
  }
  if (f & (CSS_STEP_LAST | CSS_STEP_ONLY)) {
    for (HTML_NODE* c = e->peer; c; c = c->peer)
      if (Counts(c, ofType)) return 0;
    if (f & CSS_STEP_ONLY && e->stem)
      for (HTML_NODE* c = e->stem->branch; c && c != e; c = c->peer)
        if (Counts(c, ofType)) return 0;
  }
  if (f & (CSS_STEP_LINK | CSS_STEP_VISITED)) {
    if (!(e->elementFlags & HTML_ELMT_LINK)) return 0;
    bool visited = (e->state & STYL_ELEMENT_VISITED) != 0;
    if (visited != ((f & CSS_STEP_VISITED) != 0)) return 0;
  }
  if (f & (CSS_STEP_ENABLED | CSS_STEP_DISABLED | CSS_STEP_CHECKED)) {
    if (!e->widget) return 0;
    uint32_t ws = e->widget->state;
    if (f & CSS_STEP_ENABLED && !(ws & WsEnabled)) return 0;
    if (f & CSS_STEP_DISABLED && (ws & WsEnabled)) return 0;
    if (f & CSS_STEP_CHECKED && !(ws & WsSignaled)) return 0;
  }
  if (f & CSS_STEP_DEFINED && e->tag >= CSS_STEP_CUSTOM_TAG_FIRST && !(e->state & STYL_ELEMENT_DEFINED))
    return 0;
  // A change of these states restyles the element, matched or not.
  e->layoutWord |= f & STYL_LAYOUT_DEPENDENCIES;
  if (f & CSS_STEP_FOCUS && !(e->state & STYL_ELEMENT_FOCUSED)) return 0;
  if (f & CSS_STEP_HOVER && !(e->state & STYL_ELEMENT_HOVERED)) return 0;
  if (f & CSS_STEP_ACTIVE && !(e->state & STYL_ELEMENT_ACTIVE)) return 0;
  if (f & CSS_STEP_FOCUS_VISIBLE && !(e->state & STYL_ELEMENT_FOCUS_VISIBLE)) return 0;
  return 1;
}

int STYL_MNGR::MatchGroup(RULE& rule, int open, int close, HTML_ELMT* e, unsigned depth) {
  const RULE::SLCT* s = rule.steps.items;
  bool any = false;
  if (depth < CSS_MATCH_GROUP_LIMIT) {
    SPAN inner{s, open, close};
    inner.Alternatives(open, close, [&](int a, int b) {
      any = MatchAlternative(rule, a, b, open, close, e, depth + 1);
      return !any;
    });
  }
  return (s[open].flags & CSS_STEP_NOT_OPEN) ? !any : any;
}

int STYL_MNGR::MatchAlternative(RULE& rule, int low, int high, int ownOpen, int ownClose,
                                HTML_ELMT* subject, unsigned depth) {
  RULE::SLCT* s = rule.steps.items;
  SPAN span{s, ownOpen, ownClose};
  bool inGroup = depth > 0;
  HTML_ELMT* candidate = subject;
  uint32_t pseudo = 0;
  int subjectEnd = high;  // leftmost step of the subject's compound
  while (subjectEnd > low && StepCombinator(s[subjectEnd]) == CSS_COMBINATOR_SAME) --subjectEnd;
  for (int i = subjectEnd; i <= high; ++i) pseudo |= s[i].flags & CSS_STEP_PSEUDO_ELEMENTS;
  if (IsGenerated(subject)) {
    // A generated node matches through its kind; the rest of the selector
    // is tested on the element it belongs to.
    if (inGroup || !IsPseudoNode(subject) || !(pseudo & PseudoFlagsFor(subject->tag))) return 0;
    candidate = subject->LayStemElement();
    pseudo = 0;
  }
  bool search = false, siblings = false;
  HTML_ELMT* anchor = nullptr;  // the retry point
  int retry = -1, restart = high;
  for (int i = high; i >= low;) {
    if (i == high || StepCombinator(s[i + 1]) != CSS_COMBINATOR_SAME) restart = i;
    int first = i;
    int ok;
    if (!candidate) {
      ok = 0;
    } else if (span.Flags(i) & Closes) {
      first = span.FindOpen(low, i);
      ok = MatchGroup(rule, first, i, candidate, depth);
    } else {
      ok = SelectorMatches(&s[i], candidate, rule);
    }
    if (!ok) {
      if (!search || !candidate) return 0;
      if (anchor) {
        anchor = NextOnAxis(anchor, siblings);
        candidate = anchor;
        i = retry;
      } else {
        candidate = NextOnAxis(candidate, siblings);
        i = restart;
      }
      if (!candidate) return 0;
      continue;
    }
    unsigned combinator = first == low ? unsigned(CSS_COMBINATOR_LIST) : StepCombinator(s[first]);
    if (combinator == CSS_COMBINATOR_CHILD || combinator == CSS_COMBINATOR_NEXT) {
      if (!anchor) {
        anchor = candidate;
        retry = restart;
      }
    } else if (combinator == CSS_COMBINATOR_DESCENDANT || combinator == CSS_COMBINATOR_SIBLING) {
      search = true;
      siblings = combinator == CSS_COMBINATOR_SIBLING;
      anchor = nullptr;
      retry = -1;
    }
    if (combinator == CSS_COMBINATOR_SIBLING || combinator == CSS_COMBINATOR_NEXT)
      candidate = PreviousElement(candidate);
    else if (combinator == CSS_COMBINATOR_DESCENDANT || combinator == CSS_COMBINATOR_CHILD)
      candidate = candidate->LayStemElement();
    i = first - 1;
  }
  if (pseudo && !inGroup) {
    // p::before applies to the ::before node, not to p: mark p for its box.
    subject->layoutWord |= ArtificialsToFeatures(pseudo, rule.flags);
    return 0;
  }
  return 1;
}

int STYL_MNGR::IsApplicable(RULE& rule, HTML_ELMT* element, unsigned& specificity,
                            RULE::SLCT** resume, unsigned mode) {
  (void)mode;  // searching is done by the caller's walk
  specificity = 0;
  if (!element || !rule.steps.count) return 0;
  RULE::SLCT* s = rule.steps.items;
  int n = rule.steps.count;
  if (resume && *resume) {
    int close = int(*resume - s);
    if (close < 0 || close >= n) return 0;
    int open = SPAN{s, -1, -1}.FindOpen(0, close);
    specificity = GroupWeight(s, open, close, 0);
    *resume = &s[open];
    return MatchGroup(rule, open, close, element, 0);
  }
  bool any = false;
  SPAN all{s, -1, -1};
  all.Alternatives(0, n - 1, [&](int a, int b) {
    if (MatchAlternative(rule, a, b, -1, -1, element, 0)) {
      any = true;
      uint32_t w = AlternativeWeight(all, a, b, 0);
      if (w > specificity) specificity = w;
    }
    return true;
  });
  return any;
}
