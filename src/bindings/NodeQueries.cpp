/*
 * Answers script queries over a node's tree with a single node, a collection or a boolean. The
 * entry points at the end read argument 0 and send plain texts such as "#main", ".note" or "div"
 * to direct walks, while other selectors are read into a rule by a style manager and tested
 * element by element. Downward walks begin at self->branch, so the receiver is not among their
 * results. Script objects made on the way are held with fxHoldLocally until the collection that
 * takes them exists. Selector failures travel back as false, and the entry point alone throws.
 */
#include "bindings/NodeQueries.h"

#include <memory>

#include "bindings/BindingConventions.h"
#include "bindings/Collections.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "style/StyleManager.h"

namespace {

// Both the size of the names array in FindByClass and the stop of its splitting loop, which is the
// only bound on names[count++].
constexpr int kClassNameLimit = 4;

bool IsGenerated(const HTML_NODE* node) {
  return node->IsElement() && (node->AsElement()->elementFlags & HTML_ELMT_GENERATED);
}

// Each walk here passes nodes through this test before it touches element slots, because
// AsElement() is meant for elements only.
bool IsPlainElement(const HTML_NODE* node) { return node->IsElement() && !IsGenerated(node); }

// Argument 0 converted to a string in place; false without one.
bool ArgumentText(sxMachine* the, TEXT<char16_t>& text) {
  sxSlot* argument = JsArg(the, 0);
  if (!argument) return false;
  // The conversion has to come before JsTextOf, so that a number such as 5 is looked up as the
  // text "5".
  fxToString(the, argument);
  const sxUnit* units;
  int32_t length;
  // A text over the limit is treated like a missing argument.
  if (!JsTextOf(argument, units, length) || length > JS_TEXT_LIMIT) return false;
  text.Load(units, length);
  return true;
}

// Gives the page's atom for a text, which lets ids be compared by pointer in FindById. Null
// without a host or page, and callers take that as no match.
ATOM* Intern(VOZU* host, const char16_t* units, long length) {
  return host && host->page ? host->page->Atomize(units ? units : u"", length) : nullptr;
}

void FindById(sxMachine* the, const char16_t* units, long length) {
  // The null result is set first, so each early return and a walk without a hit leave null behind.
  JsReturnNull(the);
  HTML_NODE* self = JsThisNode(the);
  // Serves both the id query and the "#id" fast path: "#main" and "main" both look up the atom of
  // "main".
  if (length > 0 && units[0] == '#') {
    units++;
    length--;
  }
  ATOM* atom = Intern(JsHostOf(the, self), units, length);
  if (!self || !atom) return;
  // When several elements share an id, the first one in walk order wins.
  for (HTML_NODE* n = self->branch; n; n = n->LayNextNodeWithin(self))
    if (IsPlainElement(n) && n->AsElement()->slots[HTML_KEY_ID] == atom) {
      JsReturnNode(the, n);
      return;
    }
}

// Maps a tag name to its number: "*" gives JS_TAG_ANY, a registered name its own tag, and an empty
// name 0. An unregistered "my-box" reaches the hyphen at index 2 and is granted a custom tag by
// the page, while an unregistered "mybox" ends at 0.
unsigned TagOf(VOZU* host, const TEXT<char16_t>& name) {
  if (name.count == 1 && name.data[0] == '*') return JS_TAG_ANY;
  if (!name.count) return 0;
  if (unsigned tag = HTML_RGST::FindTag(name.data)) return tag;
  // Custom element names hold a hyphen; other unknown names match nothing.
  for (long i = 0; i < name.count; i++)
    if (name.data[i] == '-' && host && host->page) return host->page->GrantCustomTag(name.data, name.count);
  return 0;
}

void FindByTag(sxMachine* the, const TEXT<char16_t>& name) {
  HTML_NODE* self = JsThisNode(the);
  if (!self) return;
  sxSlot* memo = JsMakeTagMemo(the);
  // Making the collection can allocate, so the memo is held until the collection refers to it.
  fxHoldLocally(the, memo);
  uintptr_t tag = TagOf(JsHostOf(the, self), name);
  // The tag number travels in the pointer argument that carries an atom for JS_COLLECT_BY_NAME;
  // the collection kind tells which of the two it is.
  JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_BY_TAG, self, reinterpret_cast<void*>(tag), memo));
  fxStopHolding(the, memo);
}

// Whether every name occurs as a whole word of the class text.
bool HasClasses(const TEXT<char16_t>& text, const TEXT<char16_t>* names, int count) {
  for (int i = 0; i < count; i++) {
    const TEXT<char16_t>& name = names[i];
    bool found = false;
    // A name counts only with a space or a text end on both sides. In "btn big" the name "big" is
    // found at 4, after a space and ending at the count of 7; in "bigger" the unit after it is
    // "g", so position 0 is skipped.
    for (long at = 0; !found && at + name.count <= text.count; at++) {
      if ((at > 0 && text.data[at - 1] != ' ') ||
          (at + name.count < text.count && text.data[at + name.count] != ' '))
        continue;
      found = std::char_traits<char16_t>::compare(text.data + at, name.data, size_t(name.count)) == 0;
    }
    if (!found) return false;
  }
  return true;
}

void FindByClass(sxMachine* the, const sxUnit* units, int32_t length) {
  HTML_NODE* self = JsThisNode(the);
  VOZU* host = VOZU::Of(the);
  if (!self || !host) return;
  if (length > 0 && units[0] == '.') {
    units++;
    length--;
  }
  // At most four names, split at spaces alone.
  TEXT<char16_t> names[kClassNameLimit];
  int count = 0;
  // For "a  b" the first round loads "a" from 0 to 1, and the second skips to 3 and loads "b".
  // Trailing spaces leave i equal to start and add no name.
  for (int32_t i = 0; i < length && count < kClassNameLimit;) {
    while (i < length && units[i] == ' ') i++;
    int32_t start = i;
    while (i < length && units[i] != ' ') i++;
    if (i > start) names[count++].Load(units + start, i - start);
  }
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) return;
  // Reflections are created inside the walk, and the array has no other owner until the collection
  // takes it.
  fxHoldLocally(the, array);
  for (HTML_NODE* n = self->branch; n; n = n->LayNextNodeWithin(self)) {
    if (!IsPlainElement(n)) continue;
    ATOM* classes = n->AsElement()->slots[HTML_KEY_CLASS];
    if (!classes || !HasClasses(classes->LayItem(), names, count)) continue;
    sxSlot item = {};
    fxReference(the, &item, host->GrantReflection(n));
    // A node whose reflection could not be made is left out of the result.
    if (item.value.reference) host->AppendArrayItem(array, &item);
  }
  JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_BY_CLASS, self, nullptr, array));
  fxStopHolding(the, array);
}

// A selector read for the page; matched by the same reader.
struct SELECTOR {
  // Declared before the rule so that it is destroyed after it: members go in reverse order, and
  // matching needs the reader that read the rule.
  std::unique_ptr<STYL_MNGR> reader;
  RULE rule;
};

// Reads argument 0 as a selector; false when it is none.
bool ReadSelector(sxMachine* the, HTML_NODE* scope, SELECTOR& selector) {
  const sxUnit* units;
  int32_t length;
  VOZU* host = JsHostOf(the, scope);
  // The reader must share the page's atom table, or names in the rule would not be the same atoms
  // as those in the elements' slots.
  HASH<TEXT<char16_t>>* atoms = host && host->page ? host->page->LayAtoms() : nullptr;
  if (!JsTextOf(JsArg(the, 0), units, length) || length <= 0 || length > JS_TEXT_LIMIT || !atoms) return false;
  selector.reader.reset(new (std::nothrow) STYL_MNGR);
  if (!selector.reader || !selector.reader->Configure(atoms)) return false;
  TEXT<char16_t> source(units, length);
  selector.reader->Analyze(source, nullptr, scope && scope->IsElement() ? scope->AsElement() : nullptr, 0,
                           &selector.rule, CSS_PARSE_SELECTORS);
  // A text that yields no steps is how a failed read shows itself.
  return selector.rule.steps.count > 0;
}

// A text that is no selector ends the call with a SyntaxError the script
// can catch. Called with no native object alive on the way out.
void RefuseSelector(sxMachine* the) {
  // Throws only with at least two records on the jump chain; otherwise the call just returns null.
  if (!the->firstJump || !the->firstJump->previous) {
    JsReturnNull(the);
    return;
  }
  fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid selector");
}

bool Matches(SELECTOR& selector, HTML_NODE* node) {
  if (!IsPlainElement(node)) return false;
  // IsApplicable reports a specificity through this reference; queries have no use for it.
  unsigned specificity = 0;
  return selector.reader->IsApplicable(selector.rule, node->AsElement(), specificity, nullptr, 0) != 0;
}

// ASCII only. Other units, escapes included, send the text to the full selector reader.
bool IsNameUnit(sxUnit c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The kind of fast path a selector text allows: its first unit, or 0.
sxUnit FastPath(const sxUnit* units, int32_t length) {
  if (length <= 0) return 0;
  // Starts at 1, leaving the first unit for the caller to judge: "#main" gives '#', "div" gives
  // 'd', and "div.x" or ".a.b" gives 0.
  for (int32_t i = 1; i < length; i++)
    if (!IsNameUnit(units[i])) return 0;
  return units[0];
}

}  // namespace

void JsNodeFindById(sxMachine* the) {
  TEXT<char16_t> text;
  if (!ArgumentText(the, text)) {
    JsReturnNull(the);
    return;
  }
  FindById(the, text.data, text.count);
}

void JsNodeFindByName(sxMachine* the) {
  TEXT<char16_t> text;
  HTML_NODE* self = JsThisNode(the);
  if (!self || !ArgumentText(the, text)) return;
  ATOM* atom = Intern(JsHostOf(the, self), text.data, text.count);
  // Without an atom nothing is set as the result.
  if (atom) JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_BY_NAME, self, atom));
}

void JsNodeFindByTag(sxMachine* the) {
  TEXT<char16_t> text;
  if (ArgumentText(the, text)) FindByTag(the, text);
}

void JsNodeFindByClass(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(JsArg(the, 0), units, length) && length <= JS_TEXT_LIMIT) FindByClass(the, units, length);
}

namespace {

// Selects which nodes are tested and the form of the answer: the first match below, all matches
// below, the receiver and then its ancestors, or a boolean for the receiver alone.
enum QUERY { QUERY_FIRST, QUERY_ALL, QUERY_UP, QUERY_SELF };

// Runs a selector query; false when argument 0 is no selector.
bool SelectorQuery(sxMachine* the, HTML_NODE* self, QUERY mode) {
  // Lives only inside this function, so it is destroyed before an entry point throws; a throw
  // through the jump chain would not run its destructor.
  SELECTOR selector;
  if (!ReadSelector(the, self, selector)) return false;
  if (mode == QUERY_SELF) {
    JsReturnBoolean(the, Matches(selector, self));
    return true;
  }
  if (mode == QUERY_UP) {
    // Begins at the receiver itself, so an element that matches is its own nearest match.
    for (HTML_NODE* n = self; n; n = n->stem)
      if (Matches(selector, n)) {
        JsReturnNode(the, n);
        break;
      }
    return true;
  }
  if (mode == QUERY_FIRST) {
    for (HTML_NODE* n = self->branch; n; n = n->LayNextNodeWithin(self))
      if (Matches(selector, n)) {
        JsReturnNode(the, n);
        break;
      }
    return true;
  }
  VOZU* host = VOZU::Of(the);
  sxSlot* array = host ? fxMakeArrayObject(the) : nullptr;
  // Still true, because the selector was readable; false would make the caller raise a
  // SyntaxError.
  if (!array) return true;
  fxHoldLocally(the, array);
  for (HTML_NODE* n = self->branch; n; n = n->LayNextNodeWithin(self)) {
    if (!Matches(selector, n)) continue;
    sxSlot item = {};
    fxReference(the, &item, host->GrantReflection(n));
    if (item.value.reference) host->AppendArrayItem(array, &item);
  }
  JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_SELECTED, self, nullptr, array));
  fxStopHolding(the, array);
  return true;
}

bool IsLetter(sxUnit c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void JsNodeFindBySelectorFirst(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  // A lone "#" is too short for the fast path and goes to the selector reader.
  if (JsTextOf(JsArg(the, 0), units, length) && length > 1 && FastPath(units, length) == '#') {
    FindById(the, units, length);
    return;
  }
  HTML_NODE* self = JsThisNode(the);
  if (self && !SelectorQuery(the, self, QUERY_FIRST)) RefuseSelector(the);
}

void JsNodeFindBySelector(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  if (!self) return;
  sxSlot* argument = JsArg(the, 0);
  // Covers an undefined or null that was passed explicitly and gives a collection without an
  // array. A call with no argument has a null slot and goes on below.
  if (argument && (argument->kind == SX_UNDEFINED_KIND || argument->kind == SX_NULL_KIND)) {
    JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_SELECTED, self));
    return;
  }
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(argument, units, length)) {
    // Only classes and tag names take a shortcut here. "#id" goes through the reader, since
    // FindById would return one node instead of a collection.
    sxUnit first = FastPath(units, length);
    if (first == '.' && length > 1) {
      FindByClass(the, units, length);
      return;
    }
    if (IsLetter(first)) {
      FindByTag(the, TEXT<char16_t>(units, length));
      return;
    }
  }
  if (!SelectorQuery(the, self, QUERY_ALL)) RefuseSelector(the);
}

void JsNodeFindBySelectorUp(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  if (self && !SelectorQuery(the, self, QUERY_UP)) RefuseSelector(the);
}

void JsNodeMatches(sxMachine* the) {
  // Preset result, replaced by QUERY_SELF once the selector has been read.
  JsReturnBoolean(the, false);
  HTML_NODE* self = JsThisNode(the);
  if (!self || !self->IsElement() || !SelectorQuery(the, self, QUERY_SELF)) RefuseSelector(the);
}
