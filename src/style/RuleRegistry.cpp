// Filing rules: into the hive of the element that owns the sheet (in order,
// with fast-reject traits), as an element's specific rule, or into a
// caller's rule; nesting of rules; named (custom) selectors.
#include <climits>
#include <cstdlib>
#include <new>

#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

// Makes room for one more pointer: 8 slots at first, then twice as many. When realloc fails the
// old block stays valid and the caller's list is unchanged. The arrays therefore belong to free,
// while the records they point to belong to delete.
template<class T> bool GrowList(T**& items, int count, int& size) {
  if (count < size) return true;
  int grown = size ? size * 2 : 8;
  auto* p = static_cast<T**>(realloc(items, size_t(grown) * sizeof(T*)));
  if (!p) return false;
  items = p;
  size = grown;
  return true;
}

unsigned TagOf(const RULE::SLCT& s) { return s.word & CSS_STEP_TAG_MASK; }
unsigned KeyOf(const RULE::SLCT& s) { return (s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT; }
unsigned CombinatorOf(const RULE::SLCT& s) {
  return (s.word & CSS_STEP_COMBINATOR_MASK) >> CSS_STEP_COMBINATOR_SHIFT;
}

// Nested selector builds of named selectors and feature tests stop here.
thread_local unsigned nestedParses = 0;

}  // namespace

void STYL_MNGR::EraseRules() {
  for (int h = 0; h < hiveCount; ++h) {
    for (int i = 0; i < hives[h]->count; ++i) delete hives[h]->rules[i];
    free(hives[h]->rules);
    delete hives[h];
  }
  free(hives);
  hives = nullptr;
  hiveCount = hiveSize = 0;
  // Hive numbers start from 1 again after this, as do the numbers of specific rules below.
  hiveCounter = 0;
  siblingRules = 0;
  for (int i = 0; i < specificCount; ++i) delete specifics[i];
  free(specifics);
  specifics = nullptr;
  specificCount = specificSize = 0;
  specificCounter = 0;
  for (int i = 0; i < bundleCount; ++i) delete bundles[i];
  free(bundles);
  bundles = nullptr;
  bundleCount = bundleSize = 0;
}

// Returns the owner's hive or makes one. The hives stay sorted by the owner's ordinal: with orders
// 2, 5 and 9, a new owner of ordinal 7 goes in at index 2.
STYL_HIVE* STYL_MNGR::GrantHiveFor(HTML_ELMT* owner) {
  if (!owner) return nullptr;
  int at = 0;
  while (at < hiveCount && hives[at]->order < owner->ordinal) ++at;
  // Several owners can share an ordinal, so the whole run of equal orders is searched by pointer
  // before a new hive is made.
  for (int k = at; k < hiveCount && hives[k]->order == owner->ordinal; ++k)
    if (hives[k]->owner == owner) return hives[k];
  // Room is made before the hive is allocated, so a failure of either step leaves the list as it
  // was.
  if (!GrowList(hives, hiveCount, hiveSize)) return nullptr;
  auto* h = new (std::nothrow) STYL_HIVE;
  if (!h) return nullptr;
  h->owner = owner;
  h->order = owner->ordinal;
  h->number = ++hiveCounter;
  // An imported sheet's holder carries its media list's filters.
  if (const FILED_RULE* filter = FindSpecificRule(owner->specificRule)) {
    h->screen = filter->rule.screen;
    h->print = filter->rule.print;
  }
  for (int k = hiveCount; k > at; --k) hives[k] = hives[k - 1];
  hives[at] = h;
  ++hiveCount;
  return h;
}

STYL_HIVE* STYL_MNGR::FindHiveOf(const HTML_ELMT* owner) const {
  if (!owner) return nullptr;
  for (int k = 0; k < hiveCount; ++k)
    if (hives[k]->owner == owner) return hives[k];
  return nullptr;
}

// Deletes one rule and closes the gap. The cursor then rests on the rule that followed, or on the
// new last one: dropping index 2 of three gives 1, and dropping the only rule gives -1, which
// FileInHive accepts.
int STYL_MNGR::DropHiveRule(STYL_HIVE* hive, int index) {
  if (!hive || index < 0 || index >= hive->count) return 0;
  delete hive->rules[index];
  for (int k = index + 1; k < hive->count; ++k) hive->rules[k - 1] = hive->rules[k];
  --hive->count;
  hive->cursor = index < hive->count ? index : index - 1;
  return 1;
}

// The hive without an owner sits at index 0, so that is the one place to look. Its order INT_MIN
// makes GrantHiveFor insert element hives behind it.
STYL_HIVE* STYL_MNGR::GrantUserHive() {
  if (hiveCount && !hives[0]->owner) return hives[0];
  if (!GrowList(hives, hiveCount, hiveSize)) return nullptr;
  auto* h = new (std::nothrow) STYL_HIVE;
  if (!h) return nullptr;
  h->order = INT_MIN;
  h->number = ++hiveCounter;
  for (int k = hiveCount; k > 0; --k) hives[k] = hives[k - 1];
  hives[0] = h;
  ++hiveCount;
  return h;
}

// Looks up by number and not by position, because FileSpecific closes gaps when it removes a
// record. Number 0 means that the element has no rule.
FILED_RULE* STYL_MNGR::FindSpecificRule(unsigned number) const {
  if (!number) return nullptr;
  for (int i = 0; i < specificCount; ++i)
    if (specifics[i]->number == number) return specifics[i];
  return nullptr;
}

// Builds one word of required tags, ids and classes per selector. Bits 0-15 hold the tag modulo
// 16, bits 16-31 the id hash and bits 32-63 the class hash: tag 35 sets bit 3, an id hash of 70
// bit 22, a class hash of 70 bit 38. Unused words stay all ones.
void STYL_MNGR::BuildRuleTraits(RULE& rule) {
  uint64_t words[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  int selectors = 0;
  for (int i = 0; i < rule.steps.count; ++i)
    if (CombinatorOf(rule.steps.items[i]) == CSS_COMBINATOR_LIST) ++selectors;
  if (selectors > 4) {
    // There is room for four selectors. With more, one word without any bit stands for the whole
    // list and rejects nothing.
    words[0] = 0;
  } else {
    uint64_t word = 0;
    int k = 0, inGroup = 0;
    bool sideways = false;  // left of a "~" or "+": not an ancestor
    // Steps are read right to left, from the subject towards its ancestors, so words[0] belongs to
    // the last selector of the list.
    for (int i = rule.steps.count - 1; i >= 0; --i) {
      const RULE::SLCT& s = rule.steps.items[i];
      // Reading backwards, a closing mark enters a group and an opening mark leaves it. The count
      // rises before the test and falls after it, so both marked steps are left out too: what a
      // :not or one branch of an :is names is not required of the element.
      if (s.flags & (CSS_STEP_NOT_CLOSE | CSS_STEP_IS_CLOSE)) ++inGroup;
      if (!inGroup && !sideways) {
        // Universal steps reject nothing.
        if (unsigned tag = TagOf(s)) word |= 1ull << (tag % 16);
        uint64_t h = s.value && s.value->item.count ? uint64_t(s.value->code) : 0;
        if (KeyOf(s) == HTML_KEY_CLASS && (s.word & CSS_OPERATOR_MASK) == CSS_OPERATOR_WORD)
          word |= 1ull << (32 + h % 32);
        else if (KeyOf(s) == HTML_KEY_ID && !(s.word & CSS_OPERATOR_MASK) && s.value)
          word |= 1ull << (16 + h % 16);
      }
      if (s.flags & (CSS_STEP_NOT_OPEN | CSS_STEP_IS_OPEN) && inGroup) --inGroup;
      unsigned comb = CombinatorOf(s);
      // A step's combinator describes its link to the step on its left, so it takes effect from
      // the next turn of the loop. In "a > b ~ c", c and a are counted and b is skipped. The
      // same-element combinator changes nothing, which keeps a compound together.
      if (comb == CSS_COMBINATOR_SIBLING || comb == CSS_COMBINATOR_NEXT) sideways = true;
      else if (comb == CSS_COMBINATOR_DESCENDANT || comb == CSS_COMBINATOR_CHILD) sideways = false;
      if (comb == CSS_COMBINATOR_LIST) {
        if (k < 4) words[k++] = word;
        word = 0;
        sideways = false;
        inGroup = 0;
      }
    }
  }
  for (int i = 0; i < 4; ++i) rule.traits[i] = words[i];
}

// Marks a comma list of parents as an :is group, so that nested steps apply to each alternative.
// For "a, b { c }" the steps are a, b and c with the parent end on b; a gets the opening mark and
// b the closing one, which reads as ":is(a, b) c". A stop of -1 matches no index.
void STYL_MNGR::WrapAlternation(RULE& rule, int stop) {
  int first = 0;
  bool separator = false;
  for (int i = 1; i < rule.steps.count; ++i) {
    RULE::SLCT& s = rule.steps.items[i];
    if (CombinatorOf(s) == CSS_COMBINATOR_LIST) separator = true;
    if (i == stop || s.flags & CSS_STEP_PARENT_END) {
      if (separator && i >= first) {
        rule.steps.items[first].flags |= CSS_STEP_IS_OPEN;
        s.flags |= CSS_STEP_IS_CLOSE;
      }
      first = i + 1;
      separator = false;
    }
  }
}

unsigned STYL_MNGR::ArtificialsToFeatures(unsigned stepFlags, unsigned ruleFlags) {
  // A ::before or ::after box exists only when content is declared, so without it the rule yields
  // no feature.
  if (stepFlags & CSS_STEP_BEFORE) return ruleFlags & CSS_RULE_CONTENT ? 0x40000 : 0;
  if (stepFlags & CSS_STEP_AFTER) return ruleFlags & CSS_RULE_CONTENT ? 0x80000 : 0;
  if (stepFlags & CSS_STEP_FIRST_LINE) return 0x10000;
  if (stepFlags & CSS_STEP_FIRST_LETTER) return 0x20000;
  if (stepFlags & CSS_STEP_PLACEHOLDER) return 0x100000;
  if (stepFlags & CSS_STEP_SCROLLBAR) return 0x200000;
  return 0;
}

int STYL_MNGR::AscendDegree(unsigned flags) {
  if (nestingDepth >= CSS_NESTING_DEPTH_LIMIT) return 0;
  // The depth rises before the rule is filed: RegisterRule keeps the builder's steps only when the
  // depth is not zero, and the nested rules need them as their prefix.
  ++nestingDepth;
  // Declarations written ahead of the nested block become a rule of their own here; otherwise they
  // would mix with those of the nested rule.
  if (builder.declarations.count) RegisterRule(0);
  // DescendDegree looks for this mark to know where the parent selector ends.
  if (builder.steps.count) builder.steps.items[builder.steps.count - 1].flags |= CSS_STEP_PARENT_END;
  parseFlags |= flags;
  return 1;
}

int STYL_MNGR::DescendDegree() {
  if (!nestingDepth) return 0;
  --nestingDepth;
  int keep = 0;
  for (int i = builder.steps.count - 1; i >= 0; --i)
    if (builder.steps.items[i].flags & CSS_STEP_PARENT_END) {
      builder.steps.items[i].flags &= ~uint32_t(CSS_STEP_PARENT_END);
      keep = i + 1;
      break;
    }
  // Cuts the steps behind the innermost parent end: with a marked and b after it, only a remains.
  // Without a mark all steps go.
  builder.steps.count = keep;
  step = {};
  nestedFromBlock = false;
  return 1;
}

bool STYL_MNGR::DependsOnSiblings(const RULE& rule) {
  // CSS_STEP_OF_TYPE needs no entry here: it comes together with one of these flags, either from
  // the role table or when DumpSelectorRange adds CSS_STEP_NTH.
  constexpr uint32_t positional = CSS_STEP_NTH | CSS_STEP_NTH_UP_TO | CSS_STEP_NTH_FROM | CSS_STEP_LAST | CSS_STEP_ONLY;
  for (int i = 0; i < rule.steps.count; ++i) {
    const RULE::SLCT& s = rule.steps.items[i];
    unsigned comb = CombinatorOf(s);
    if (comb == CSS_COMBINATOR_SIBLING || comb == CSS_COMBINATOR_NEXT || (s.flags & positional)) return true;
  }
  return false;
}

void STYL_MNGR::FileInHive(const RULE& rule) {
  STYL_HIVE* h = hive;
  if (!GrowList(h->rules, h->count, h->size)) return;
  auto* kept = new (std::nothrow) FILED_RULE;
  if (!kept) return;
  if (DependsOnSiblings(rule)) ++siblingRules;
  kept->rule = rule;
  // The number comes from a counter and not from the position, so it stays the same when rules are
  // inserted or dropped around it.
  kept->number = ++h->counter;
  int at;
  // An index of 0 or more is cut to the end of the list; two special values are relative to the
  // cursor, and any other negative value appends. With three rules and position 1, the new rule
  // takes index 1, the old 1 and 2 move up, and the next rule goes to 2.
  if (insertPosition >= 0) at = insertPosition < h->count ? insertPosition : h->count;
  else if (insertPosition == CSS_INSERT_AFTER_CURSOR) at = h->cursor + 1;
  else if (insertPosition == CSS_INSERT_BEFORE_CURSOR) at = h->cursor < 0 ? 0 : h->cursor;
  else at = h->count;
  if (at > h->count) at = h->count;
  for (int k = h->count; k > at; --k) h->rules[k] = h->rules[k - 1];
  h->rules[at] = kept;
  ++h->count;
  // The cursor follows the new rule, so successive inserts after the cursor keep their order.
  h->cursor = at;
  if (insertPosition >= 0) ++insertPosition;  // the rules of one text keep their order
}

// An existing record comes back with its contents untouched. A new one is empty and linked both
// ways: it knows its owner, and the owner holds its number.
FILED_RULE* STYL_MNGR::GrantSpecificRule(HTML_ELMT* owner) {
  if (!owner) return nullptr;
  if (FILED_RULE* record = FindSpecificRule(owner->specificRule)) return record;
  if (!GrowList(specifics, specificCount, specificSize)) return nullptr;
  auto* record = new (std::nothrow) FILED_RULE;
  if (!record) return nullptr;
  record->number = ++specificCounter;
  record->rule.owner = owner;
  specifics[specificCount++] = record;
  owner->specificRule = record->number;
  return record;
}

// Stores the builder as the element's specific rule, or removes the old one when nothing usable
// was parsed. A media text counts as usable without declarations, since GrantHiveFor takes its
// filters from the record.
int STYL_MNGR::FileSpecific() {
  FILED_RULE* record = FindSpecificRule(element ? element->specificRule : 0);
  bool keep = (builder.declarations.count || parseFlags & CSS_PARSE_MEDIA) && !refused && element;
  if (!keep) {
    // Only a record that names this element as its owner is deleted.
    if (record && record->rule.owner == element) {
      int k = 0;
      while (specifics[k] != record) ++k;
      for (; k + 1 < specificCount; ++k) specifics[k] = specifics[k + 1];
      --specificCount;
      delete record;
      element->specificRule = 0;
    }
    if (element && !(parseFlags & CSS_PARSE_MEDIA)) SetSpecificRule(element, 0, nullptr, nullptr);
    return 0;
  }
  RULE before;
  bool had = record != nullptr;
  if (!record) {
    if (!GrowList(specifics, specificCount, specificSize)) return 0;
    record = new (std::nothrow) FILED_RULE;
    if (!record) return 0;
    record->number = ++specificCounter;
    specifics[specificCount++] = record;
  } else if (!(parseFlags & CSS_PARSE_MEDIA)) {
    // The old rule is copied before it is overwritten, so that SetSpecificRule below receives both
    // the previous and the new state.
    before = record->rule;
  }
  element->specificRule = record->number;
  record->rule = builder;
  record->rule.owner = element;
  record->rule.flags |= parseFlags & 0xFFFF;
  if (parseFlags & CSS_PARSE_MEDIA) {
    // Hives that already exist get the new filters here; a hive made later copies them from the
    // record.
    for (int h = 0; h < hiveCount; ++h)
      if (hives[h]->owner == element) {
        hives[h]->screen = builder.screen;
        hives[h]->print = builder.print;
      }
  } else {
    SetSpecificRule(element, record->number, had ? &before : nullptr, &record->rule);
  }
  return builder.declarations.count ? 1 : 0;
}

// Hands the builder to one destination, tried in this order: the caller's rule, the current
// keyframes, the style attribute, the hive. With none of them the builder is emptied. The parse
// state is then reset for the next rule in every case.
int STYL_MNGR::RegisterRule(int final) {
  int result = 0;
  if (target) {
    // Before the final call nothing is copied and the builder keeps its contents, so the caller's
    // rule receives everything at once.
    if (final) {
      bool copy;
      // What counts as a result depends on what was asked for: steps, declarations, or a media
      // list, which may be empty. A full rule needs both steps and declarations.
      if (parseFlags & CSS_PARSE_SELECTORS) copy = builder.steps.count > 0;
      else if (parseFlags & CSS_PARSE_DECLARATIONS) copy = builder.declarations.count > 0;
      else if (parseFlags & CSS_PARSE_MEDIA) copy = true;
      else copy = builder.steps.count > 0 && builder.declarations.count > 0;
      if (copy && !refused) {
        *target = builder;
        target->traits[0] = target->traits[1] = target->traits[2] = target->traits[3] = 0;
        target->owner = parseFlags & CSS_PARSE_OWNER ? element : nullptr;
        target->flags |= parseFlags & 0xFFFF;
        result = 1;
      }
      target = nullptr;
    }
  } else if (currentMorph && inKeyframes) {
    if (builder.declarations.count && builder.steps.count && !refused) result = currentMorph->Append(builder);
    builder.steps.Clear();
    builder.declarations.Clear();
    builder.flags = 0;
  } else if (parseFlags & CSS_PARSE_STYLE_ATTRIBUTE) {
    if (final) result = FileSpecific();
  } else if (hive) {
    if (builder.declarations.count && builder.steps.count && !refused) {
      // The traits are computed on the unwrapped steps, and the nested copy takes them along.
      BuildRuleTraits(builder);
      builder.flags |= parseFlags & 0xFFFF;
      if (nestingDepth) {
        // The group marks go on a copy, because the builder's steps are reused by the following
        // nested rules.
        RULE copy = builder;
        WrapAlternation(copy, -1);
        FileInHive(copy);
      } else {
        FileInHive(builder);
      }
      result = 1;
    }
    // A nested rule keeps its steps for the rules nested in it; the filters
    // of an enclosing media block stay for every rule inside it.
    if (!nestingDepth) builder.steps.Clear();
    builder.declarations.Clear();
    builder.flags = 0;
  } else {
    builder.Clear();
  }
  step = {};
  combinator = CSS_COMBINATOR_LIST;
  groupDepth = 0;
  roleFunction = CSS_ROLE_FUNCTION_NONE;
  // A refusal holds for one rule only; the next starts without it.
  refused = false;
  ClearDeclaration();
  if (result) filed = 1;
  return result;
}

// A manager's own bundles come first, then those of its source. This lets the reader in
// MakeSelectorBundle resolve names already known to the manager that made it.
const STYL_BUNDLE* STYL_MNGR::FindBundle(const TEXT<char16_t>& name) const {
  for (int i = 0; i < bundleCount; ++i)
    if (bundles[i]->name == name) return bundles[i];
  return bundleSource ? bundleSource->FindBundle(name) : nullptr;
}

// Parses a named selector and stores its steps ready to be joined to a compound. A parse without
// steps returns 0 and leaves an existing bundle of that name alone.
int STYL_MNGR::MakeSelectorBundle(const TEXT<char16_t>& name, const TEXT<char16_t>& selector) {
  if (name.count < 2 || name.data[0] != '-' || name.data[1] != '-' || nestedParses >= CSS_NESTING_LIMIT)
    return 0;
  RULE parsed;
  {
    // A manager of its own reads the selector, so this one's parse state stays.
    STYL_MNGR reader;
    reader.Configure(atoms);
    reader.customTagHook = customTagHook;
    reader.customTagContext = customTagContext;
    reader.bundleSource = this;
    ++nestedParses;
    reader.Analyze(selector, document, nullptr, 0, &parsed, CSS_PARSE_SELECTORS);
    --nestedParses;
  }
  if (!parsed.steps.count) return 0;
  RULE::SLCT* s = parsed.steps.items;
  int n = parsed.steps.count;
  bool list = false;
  for (int i = 1; i < n; ++i)
    if (CombinatorOf(s[i]) == CSS_COMBINATOR_LIST) list = true;
  // The first step loses its list combinator and becomes another test of the same element, since
  // DumpSelectorBundle puts the steps behind one that is already there.
  s[0].word = (s[0].word & ~uint32_t(CSS_STEP_COMBINATOR_MASK)) | CSS_COMBINATOR_SAME << CSS_STEP_COMBINATOR_SHIFT;
  // A list is enclosed in an :is group, so its commas do not split the selector that uses it: "h1,
  // h2" opens on h1 and closes on h2.
  if (list) {
    s[0].flags |= CSS_STEP_IS_OPEN;
    s[n - 1].flags |= CSS_STEP_IS_CLOSE;
  }
  for (int i = 0; i < bundleCount; ++i)
    if (bundles[i]->name == name) {
      // Redefinition keeps the bundle's number and replaces its steps.
      bundles[i]->steps = parsed.steps;
      return 1;
    }
  if (!GrowList(bundles, bundleCount, bundleSize)) return 0;
  auto* b = new (std::nothrow) STYL_BUNDLE;
  if (!b) return 0;
  b->name = name;
  b->steps = parsed.steps;
  b->number = unsigned(bundleCount + 1);
  bundles[bundleCount++] = b;
  return 1;
}

int STYL_MNGR::DumpSelectorBundle(TEXT<char16_t>& name, unsigned form) {
  const STYL_BUNDLE* b = form == CSS_ROLE_COLON && name.count >= 2 && name.data[0] == '-' &&
                                 name.data[1] == '-'
                             ? FindBundle(name)
                             : nullptr;
  name.Clear();
  if (!b) return 0;
  // The pending step is filed first, as a universal one if it has no test yet. It carries the
  // combinator to the previous compound: in "ul > :--x" the universal step holds the child
  // combinator and the bundle's steps test that same element.
  MakeUniversal();
  if (!InsertSelector(0)) return 0;
  for (int i = 0; i < b->steps.count; ++i)
    if (!AppendItem(builder.steps, b->steps.items[i])) return 0;
  combinator = CSS_COMBINATOR_SAME;
  return 1;
}
