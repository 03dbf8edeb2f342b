// At-rules: media and supports blocks read when their condition holds,
// custom selectors, imports; font faces are read as their block is skipped;
// keyframe blocks fill the animation records; any other at-rule is skipped whole.
// Also the feature conditions of @supports.
#include <cstdlib>
#include <cstring>
#include <new>

#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The word must be given in lower case. Setting 0x20 folds letters and leaves "-" as it is, so
// "Font-Face" matches "font-face".
bool SameWord(const char16_t* s, long n, const char* word) {
  long k = long(strlen(word));
  if (n != k) return false;
  for (long i = 0; i < n; ++i)
    if (s[i] > 127 || (s[i] | 0x20) != word[i]) return false;
  return true;
}

// Counts how deep CheckFeatureSyntax is nested on this thread. Each check reads with a new
// manager, so a count kept in the manager would start from zero every time.
thread_local unsigned featureParses = 0;

// Narrows f to the overlap of both ranges: widths 300 to 800 within 500 to 1000 give 500 to 800.
// When nothing overlaps, the filter is set to admit nothing.
void Intersect(RULE::FLTR& f, const RULE::FLTR& outer) {
  if (outer.minimumWidth > f.minimumWidth) f.minimumWidth = outer.minimumWidth;
  if (outer.maximumWidth < f.maximumWidth) f.maximumWidth = outer.maximumWidth;
  if (outer.minimumRatio > f.minimumRatio) f.minimumRatio = outer.minimumRatio;
  if (outer.maximumRatio < f.maximumRatio) f.maximumRatio = outer.maximumRatio;
  if (f.minimumWidth > f.maximumWidth || f.minimumRatio > f.maximumRatio) f.Never();
}

}  // namespace

// Runs once the at-keyword is read: it clears what the previous directive left and pushes the
// block kind. DumpArgument and ApplyDirective then go by the top block, so the push must come
// before either of them.
void STYL_MNGR::DumpDirective(TEXT<char16_t>& keyword) {
  static const struct {
    const char* name;
    unsigned kind;
  } Kinds[] = {{"import", CSS_AT_IMPORT},       {"media", CSS_AT_MEDIA},
               {"supports", CSS_AT_SUPPORTS},   {"font-face", CSS_AT_FONT_FACE},
               {"keyframes", CSS_AT_KEYFRAMES}, {"custom-selector", CSS_AT_CUSTOM_SELECTOR}};
  // A name missing from the table keeps this kind, and ApplyDirective then has its block skipped.
  unsigned kind = CSS_AT_OTHER;
  for (const auto& k : Kinds)
    if (SameWord(keyword.data, keyword.count, k.name)) kind = k.kind;
  // Imports count only outside blocks and before every rule but imports and
  // at-rules the engine does not know (a charset rule among them); a known
  // at-rule closes them once its block opens (an "@media;" is dropped).
  if (TopBlock() || kind == CSS_AT_CUSTOM_SELECTOR) importsClosed = true;
  keyword.Clear();
  directiveCondition = directiveColon = directiveState = 0;
  directiveTerminator = 0;
  directiveArgument.Clear();
  // Tested before PushBlock, while the enclosing rule is still on top. The AscendDegree here is
  // paired with the DescendDegree in ApplyDirective when the block closes.
  if ((kind == CSS_AT_MEDIA || kind == CSS_AT_SUPPORTS) && TopBlock() == CSS_BLOCK_RULE) {
    // Inside a rule the block's contents nest in that rule.
    AscendDegree(0);
    combinator = CSS_COMBINATOR_DESCENDANT;
  }
  PushBlock(kind);
  if (kind == CSS_AT_MEDIA) {
    // Eight levels of filters can be saved. Deeper levels are still counted, so that each close in
    // ApplyDirective finds its own level.
    if (mediaDepth < 8) {
      mediaSaved[mediaDepth][0] = builder.screen;
      mediaSaved[mediaDepth][1] = builder.print;
    }
    ++mediaDepth;
  }
  if (kind == CSS_AT_MEDIA || kind == CSS_AT_SUPPORTS) {
    // The condition starts out true and an empty argument does not change it, so a media or
    // supports block without a condition is read.
    directiveCondition = 1;
    directiveTerminator = '{';
  } else if (kind == CSS_AT_CUSTOM_SELECTOR) {
    directiveTerminator = ';';
  }
}

// Takes one piece of the prelude and may be called several times for one directive. What it leaves
// in the directive fields and the builder's filters is used by ApplyDirective at the opening, the
// ";" or the close.
void STYL_MNGR::DumpArgument(TEXT<char16_t>& argument) {
  switch (TopBlock()) {
    case CSS_AT_IMPORT:
      // The word "url" comes as a piece of its own and only sets the state; the next piece is then
      // taken as the address. A quoted address comes without it and is taken directly.
      if (SameWord(argument.data, argument.count, "url")) {
        directiveState = 1;
      } else if (!directiveArgument.count && !directiveState) {
        directiveArgument = argument;
        directiveCondition = argument.count > 0;
        directiveTerminator = ';';
      } else if (directiveState == 1 && !directiveArgument.count) {
        directiveArgument = argument;
        directiveCondition = argument.count > 0;
        directiveTerminator = ';';
      } else if (argument.count) {
        // Whatever follows the address is the media list. Its limits land in the builder's
        // filters, where RequestImport picks them up, and one failed piece keeps the condition
        // false for good.
        RULE::FLTR scratch;
        const char16_t* cursor = argument.data;
        directiveCondition = directiveCondition && ParseEquipment(cursor, 0, scratch);
      }
      break;
    case CSS_AT_MEDIA:
      if (argument.count) {
        // The enclosing limits are copied first because ParseEquipment replaces the builder's
        // filters. An outer minimum of 500 and an inner maximum of 800 end up as 500 to 800.
        RULE::FLTR scratch, screen = builder.screen, print = builder.print;
        const char16_t* cursor = argument.data;
        directiveCondition = ParseEquipment(cursor, 0, scratch) != 0;
        // A block inside another media block applies where both hold.
        Intersect(builder.screen, screen);
        Intersect(builder.print, print);
      }
      break;
    case CSS_AT_SUPPORTS:
      if (argument.count) {
        const char16_t* cursor = argument.data;
        directiveCondition = ParseFeature(cursor, CSS_PARSE_DECLARATIONS) != 0;
      }
      break;
    case CSS_AT_KEYFRAMES:
    case CSS_AT_CUSTOM_SELECTOR:
      directiveArgument = argument;
      break;
    default:
      break;
  }
  argument.Clear();
}

// Called at a directive's opening brace, its ";" and its close; returns the state in which parsing
// goes on. The block stays pushed while it is open and is popped at the end, so the stack always
// names the directive in hand.
unsigned STYL_MNGR::ApplyDirective(unsigned how) {
  unsigned kind = TopBlock();
  if (how == CSS_DIRECTIVE_OPEN && kind != CSS_AT_IMPORT && kind != CSS_AT_OTHER) importsClosed = true;
  // The pop comes first so that TopBlock shows the enclosing block. Inside a rule, the nesting
  // level taken in DumpDirective is given back and the rule's declarations continue.
  auto closeNested = [&]() -> unsigned {
    PopBlock();
    if (TopBlock() == CSS_BLOCK_RULE) {
      DescendDegree();
      return CSS_STATE_DECLARATIONS;
    }
    return CSS_STATE_PRELUDE;
  };
  switch (kind) {
    case CSS_AT_IMPORT:
      // An import has no block, so only its ";" completes it.
      if (how != CSS_DIRECTIVE_END) return CSS_STATE_AT_PRELUDE;
      if (directiveCondition && directiveArgument.count && !importsClosed) RequestImport();
      // Done after RequestImport has used the filters; otherwise the import's media limits would
      // also hold for the rules that follow.
      builder.ResetFilters();
      PopBlock();
      return CSS_STATE_PRELUDE;
    case CSS_AT_MEDIA:
    case CSS_AT_SUPPORTS:
      if (how == CSS_DIRECTIVE_OPEN) {
        // The skip passes over the whole block, and the false condition is still there at the
        // close, so no thresholds are added for it.
        if (!directiveCondition) return CSS_STATE_SKIP_BLOCK;
        return EnclosingBlock() == CSS_BLOCK_RULE ? CSS_STATE_DECLARATIONS : CSS_STATE_PRELUDE;
      }
      // Ended by ";" the rule has no block: it is dropped as if closed at
      // once, and its condition offers nothing.
      if (how == CSS_DIRECTIVE_END) directiveCondition = 0;
      if (kind == CSS_AT_MEDIA) {
        // Only conditions that held add thresholds. This must come before ResetFilters, which
        // drops the limits, and the values are already narrowed by the enclosing media blocks.
        if (directiveCondition && builder.screen.HasLimit()) {
          AddThreshold(builder.screen.minimumWidth, CSS_THRESHOLD_WIDTH);
          AddThreshold(builder.screen.maximumWidth, CSS_THRESHOLD_WIDTH);
          AddThreshold(builder.screen.minimumRatio, CSS_THRESHOLD_RATIO);
          AddThreshold(builder.screen.maximumRatio, CSS_THRESHOLD_RATIO);
        }
        builder.ResetFilters();
        // Undoes the count from DumpDirective: closing the outermost block takes the depth from 1
        // to 0 and restores slot 0. A ninth level goes from 9 to 8 and has no slot to restore.
        if (mediaDepth && --mediaDepth < 8) {
          builder.screen = mediaSaved[mediaDepth][0];
          builder.print = mediaSaved[mediaDepth][1];
        }
      }
      directiveCondition = 1;  // an enclosing block was read, so it held
      return closeNested();
    case CSS_AT_KEYFRAMES:
      if (how == CSS_DIRECTIVE_OPEN) {
        // A block redefining a name replaces the record's keyframes.
        currentMorph = directiveArgument.count ? GrantMorph(directiveArgument) : nullptr;
        if (currentMorph) currentMorph->Clear();
        // A block without a name, or one whose record could not be made, is still read, but not as
        // keyframes.
        inKeyframes = currentMorph != nullptr;
        return CSS_STATE_PRELUDE;
      }
      if (how == CSS_DIRECTIVE_END) return CSS_STATE_AT_PRELUDE;
      inKeyframes = false;
      currentMorph = nullptr;
      PopBlock();
      return TopBlock() == CSS_BLOCK_RULE ? CSS_STATE_DECLARATIONS : CSS_STATE_PRELUDE;
    case CSS_AT_CUSTOM_SELECTOR: {
      if (how != CSS_DIRECTIVE_END) return CSS_STATE_AT_PRELUDE;
      const TEXT<char16_t>& a = directiveArgument;
      long blank = 0;
      while (blank < a.count && !IsBlank(a.data[blank])) ++blank;
      // Needs a name starting with "--", a blank and something after it. For "--head h1, h2" the
      // blank is at 6, so the name is "--head" and the selector "h1, h2".
      if (a.count >= 2 && a.data[0] == '-' && a.data[1] == '-' && blank < a.count) {
        TEXT<char16_t> name(a.data, blank), selector(a.data + blank + 1, a.count - blank - 1);
        MakeSelectorBundle(name, selector);
      }
      PopBlock();
      return TopBlock() == CSS_BLOCK_RULE ? CSS_STATE_DECLARATIONS : CSS_STATE_PRELUDE;
    }
    case 0:
    case CSS_BLOCK_RULE:
      return CSS_STATE_PRELUDE;
    default:
      // A font face's block is read by the skip; unknown at-rules are skipped whole.
      if (how == CSS_DIRECTIVE_OPEN) return CSS_STATE_SKIP_BLOCK;
      PopBlock();
      return TopBlock() == CSS_BLOCK_RULE ? CSS_STATE_DECLARATIONS : CSS_STATE_PRELUDE;
  }
}

const STYL_MNGR::STYL_IMPORT* STYL_MNGR::FindImport(const HTML_ELMT* holder) const {
  // A null holder finds nothing, so callers can pass the current element without a test.
  for (unsigned i = 0; holder && i < importCount; ++i)
    if (imports[i]->holder == holder) return imports[i];
  return nullptr;
}

// A sheet that no import brought in has depth 0; each import adds one.
unsigned STYL_MNGR::LayImportDepth(const HTML_ELMT* holder) const {
  const STYL_IMPORT* record = FindImport(holder);
  return record ? record->depth : 0;
}

// Unwraps the address, resolves it against the base address, refuses loops and excessive depth,
// then asks the hook for an element to hold the sheet. The new record links that holder to the
// importing element. Any failure simply means no import.
void STYL_MNGR::RequestImport() {
  if (!importHook) return;
  const char16_t* s = directiveArgument.data;
  // Peels from the outside in: blanks, parentheses, blanks, then one pair of matching quotes. The
  // text ( "a.css" ) becomes a.css.
  long n = directiveArgument.count;
  while (n && IsBlank(*s)) ++s, --n;
  while (n && IsBlank(s[n - 1])) --n;
  if (n && *s == '(' && s[n - 1] == ')') ++s, n -= 2;  // the group after "url"
  while (n && IsBlank(*s)) ++s, --n;
  while (n && IsBlank(s[n - 1])) --n;
  if (n >= 2 && (*s == '"' || *s == '\'') && s[n - 1] == *s) ++s, n -= 2;
  if (n <= 0) return;
  TEXT<char> text;
  text.Encode(s, int(n));
  WURI uri;
  if (!text.count || !uri.Configure(text.data, baseAddress.count ? baseAddress.data : nullptr, 0)) return;
  TEXT<char> address;
  uri.LayFullAddress(address);
  // Refused: too deep, or a sheet already on the chain that leads here.
  const STYL_IMPORT* at = FindImport(element);
  unsigned depth = at ? at->depth : 0;
  if (depth >= CSS_IMPORT_DEPTH_LIMIT || address == baseAddress) return;
  // Follows the from links up to a sheet that has no import record; the guard bounds the walk by
  // the depth limit.
  for (unsigned guard = 0; at && guard <= CSS_IMPORT_DEPTH_LIMIT; at = FindImport(at->from), ++guard)
    if (at->address == address) return;
  HTML_ELMT* holder = importHook(importContext, uri, CSS_IMPORT_REQUEST, document, element);
  // One element stands for one import, so a holder that already has a record gets no second one.
  if (!holder || FindImport(holder)) return;
  if (importCount >= importSize) {
    unsigned grown = importSize < 4 ? 4 : importSize * 2;
    auto* p = static_cast<STYL_IMPORT**>(realloc(imports, grown * sizeof(STYL_IMPORT*)));
    if (!p) return;
    imports = p;
    importSize = grown;
  }
  auto* record = new (std::nothrow) STYL_IMPORT{holder, address, element, depth + 1};
  if (!record) return;
  imports[importCount++] = record;
  // The media list's filters go with the holder; its hive copies them.
  if (!holder->specificRule && (builder.screen.HasLimit() || builder.print.HasLimit()))
    if (FILED_RULE* filter = GrantSpecificRule(holder)) {
      // The builder still has this import's own limits here, because ApplyDirective resets them
      // only after this call returns.
      filter->rule.screen = builder.screen;
      filter->rule.print = builder.print;
    }
}

namespace {

// One level of a feature condition, from just after its "(" (or the start)
// to its ")" (or the end); the cursor ends after the ")".
struct FEATURE_READER {
  STYL_MNGR& manager;
  // Combines groups strictly from left to right, each by the word in front of it, with no
  // precedence between "and" and "or". Text without an inner group is the condition itself and
  // goes to CheckFeatureSyntax. So "(color: red) and (top: 0)" makes two inner calls and joins
  // their results.
  int Level(const char16_t*& c, unsigned flags, unsigned depth, bool top) {
    const char16_t* start = c;
    const char16_t* wordStart = c;
    const char16_t* afterGroup = nullptr;
    int result = 0;
    bool groups = false;
    while (*c && !(*c == ')' && !top)) {
      if (*c != '(') {
        ++c;
        continue;
      }
      // The word is what stands between the previous group, or the start, and this "(", with
      // blanks trimmed.
      const char16_t* a = wordStart;
      const char16_t* b = c;
      while (a < b && IsBlank(*a)) ++a;
      while (b > a && IsBlank(b[-1])) --b;
      ++c;
      // The flags tell the inner level how to read its text: selector( switches to selectors, and
      // font-format( accepts whatever it contains.
      unsigned inner = flags;
      enum { And, Or, Not, Selector, Format, None, Other } word;
      long n = long(b - a);
      if (!n) word = None;
      else if (SameWord(a, n, "and")) word = And;
      else if (SameWord(a, n, "or")) word = Or;
      else if (SameWord(a, n, "not")) word = Not;
      else if (SameWord(a, n, "selector")) word = Selector, inner = CSS_PARSE_SELECTORS;
      else if (SameWord(a, n, "font-format")) word = Format, inner = CSS_PARSE_ANY;
      else word = Other;
      // Past the nesting limit the group counts as false, but Skip still moves the cursor behind
      // its ")", so the outer levels stay in step.
      int g = depth < CSS_NESTING_LIMIT ? Level(c, inner, depth + 1, false) : (Skip(c), 0);
      switch (word) {
        case And: result = result && g; break;
        case Or: result = result || g; break;
        case Not: result = !g; break;
        case Selector:
        case Format: result = g; break;
        // Only the first group may come without a word; "(a) (b)" is false as a whole.
        case None: result = groups ? 0 : g; break;
        default: result = 0; break;
      }
      groups = true;
      // The flags passed in reach only the first group; later groups are read as declarations
      // unless their own word says otherwise.
      flags = CSS_PARSE_DECLARATIONS;
      wordStart = c;
      afterGroup = c;
    }
    const char16_t* end = c;
    if (*c == ')') ++c;
    if (groups) {
      // Anything but blanks after the last group makes the condition false, as the dangling word
      // in "(a) and" does.
      for (const char16_t* p = afterGroup; p < end; ++p)
        if (!IsBlank(*p)) return 0;
      return result;
    }
    TEXT<char16_t> text(start, long(end - start));
    return manager.CheckFeatureSyntax(text, flags);
  }
  // Past the ")" closing the current level.
  static void Skip(const char16_t*& c) {
    // Counts inner pairs. In "b(c))" the first ")" finds 1 and brings it to 0; the second finds 0
    // and ends the skip.
    int depth = 0;
    for (; *c; ++c) {
      if (*c == '(') ++depth;
      else if (*c == ')' && depth-- == 0) {
        ++c;
        return;
      }
    }
  }
};

}  // namespace

int STYL_MNGR::ParseFeature(const char16_t*& cursor, unsigned flags) {
  FEATURE_READER reader{*this};
  return reader.Level(cursor, flags, 0, true);
}

// A text counts as supported when parsing it leaves at least one selector step or one declaration.
// The parser itself is the test, so there is no separate list of features to maintain.
int STYL_MNGR::CheckFeatureSyntax(const TEXT<char16_t>& text, unsigned flags) {
  if (flags & CSS_PARSE_ANY) return 1;
  // The text is read by a full parse, which can come back here; past the limit the answer is no.
  if (featureParses >= CSS_NESTING_LIMIT) return 0;
  RULE parsed;
  {
    // A manager of its own reads the text, so this one's parse state stays.
    STYL_MNGR reader;
    // The reader gets the same atoms, resolution, device and tag hook, so it judges the text as
    // this manager would, and bundleSource points back here.
    reader.Configure(atoms);
    reader.pixelsPerInch = pixelsPerInch;
    reader.device = device;
    reader.customTagHook = customTagHook;
    reader.customTagContext = customTagContext;
    reader.bundleSource = this;
    // Raised only around the parse, so that checks started from within it count as nested and
    // later ones begin at the old level.
    ++featureParses;
    reader.Analyze(text, document, nullptr, 0, &parsed, flags & CSS_PARSE_SELECTORS ? CSS_PARSE_SELECTORS : CSS_PARSE_DECLARATIONS);
    --featureParses;
  }
  return flags & CSS_PARSE_SELECTORS ? parsed.steps.count > 0 : parsed.declarations.count > 0;
}
