/*
 * Gives scripts the document object: methods that write generated source, make nodes and detached
 * documents and register custom elements, and a table of properties. DocOf gathers the node, tree,
 * host and page behind a call, and its kind tells the page's own document from a detached one,
 * which gets empty or fixed answers for much that belongs to a page. Property reads and writes try
 * Rows first, then the node class, then event handlers; reads end with attributes of the body and
 * html elements. Work for the page goes through registered hooks, each tested for null before its
 * call. An empty result slot means unanswered on a read and taken on a write.
 */
#include "bindings/DocumentClass.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/FontFaces.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/Collections.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "bindings/NodeEvents.h"
#include "bindings/NodeQueries.h"
#include "bindings/Ranges.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/TreeWalkers.h"
#include "bindings/WindowClass.h"
#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

// Held by pointer without a copy, so a registered table must outlive its use. Null selects
// NoHooks.
const JS_DOCUMENT_HOOKS* Hooks = nullptr;
// A page that registered no hooks of its own takes generated source itself.
static_assert(unsigned(JS_SOURCE_WRITE) == VOZU_WRITE_TEXT && unsigned(JS_SOURCE_OPEN) == VOZU_WRITE_OPEN &&
              unsigned(JS_SOURCE_CLOSE) == VOZU_WRITE_CLOSE);
// The mode passes through as a plain number, which holds only while the two sets of constants
// agree. Opening and closing send a text without data, hence the empty literal.
void PageGenerate(VOZU_PAGE* page, const TEXT<char16_t>& text, unsigned format, HTML_ELMT* script, int mode) {
  page->GenerateSource(text.data ? text.data : u"", long(text.count), format, script, unsigned(mode));
}
// The entries go by position, so a change in the order of the hook structure must be followed
// here. With the others null, callers take their fallback or do nothing.
const JS_DOCUMENT_HOOKS NoHooks = {nullptr, PageGenerate, nullptr, nullptr, nullptr, nullptr, nullptr};

// The tree and page of the document object the call is made on.
struct DOC {
  // The node behind the call, from which the next three fields are derived; it is also the search
  // root given to collections.
  HTML_NODE* root;
  HTML_TREE* tree;
  VOZU* host;
  VOZU_PAGE* page;
  uint16_t kind;  // 0 the page's own document
};

// Each field comes from the one before, so a missing node leaves tree, host and page null as well.
// The kind also stays 0 when the object is no document cell, so kind 0 alone does not prove that
// there is a page.
DOC DocOf(sxMachine* the) {
  DOC doc = {};
  doc.root = JsThisNode(the);
  doc.tree = JsTreeOf(doc.root);
  doc.host = doc.root ? JsHostOf(the, doc.root) : nullptr;
  doc.page = doc.host ? doc.host->page : nullptr;
  if (sxSlot* cell = JsThisCell(the, VOZU_CLASS_DOCUMENT)) doc.kind = cell->ID;
  return doc;
}

// A string argument, or any value converted when convert is set; false
// when absent or too long.
bool TextArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text, bool convert) {
  sxSlot* argument = JsArg(the, i);
  if (!argument) return false;
  // Converts the argument in its own slot, so reading it again finds a string and runs no script
  // conversion a second time.
  if (convert) fxToString(the, argument);
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(argument, units, length) || length > JS_TEXT_LIMIT) return false;
  text.Load(units, length);
  // The copy counts as good only when it came out at full length.
  return text.count == length;
}

// The script comes from the machine's running host, which need not be the host of the document
// being called.
HTML_ELMT* RunningScript(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  return host ? host->currentScript : nullptr;
}

// Every write, open and close ends here. Without a page or a generate hook the text is dropped
// silently.
void Generate(sxMachine* the, const TEXT<char16_t>& text, unsigned format, int mode) {
  DOC doc = DocOf(the);
  if (doc.page && JsDocumentHooks().generate)
    JsDocumentHooks().generate(doc.page, text, format, RunningScript(the), mode);
}

// ---- generated source ---------------------------------------------------------------------

void JsDocumentOpen(sxMachine* the) {
  // Stays HTML when the type is absent or is not a string, since the argument is read without
  // conversion.
  unsigned format = JS_FORMAT_HTML;
  TEXT<char16_t> type;
  // Only HTML is written by scripts: any other type gives no format.
  if (TextArgument(the, 0, type, false))
    format = type.count == 9 && RawCompare(type.data, u"text/html", 9) == 0 ? JS_FORMAT_HTML : 0;
  Generate(the, TEXT<char16_t>(), format, JS_SOURCE_OPEN);
  if (sxSlot* self = JsThis(the))
    JsReturnObject(the, self);
  else
    JsReturnNull(the);
}

void JsDocumentClose(sxMachine* the) { Generate(the, TEXT<char16_t>(), 0, JS_SOURCE_CLOSE); }

// Joins the arguments and hands them over in one call, so write("<b", ">") reaches the parser as
// "<b>" and not as two pieces.
void WriteArguments(sxMachine* the, bool line) {
  // Every argument is converted before any text is held.
  for (int32_t i = 0; i < fxArgCount(the); i++) fxToString(the, JsArg(the, i));
  // Converting may run script that itself writes; doing it all beforehand keeps such a write from
  // landing while this text is half built.
  TEXT<char16_t> text;
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    TEXT<char16_t> part;
    // An argument that is too long is left out and the rest go on, whereas a joined text about to
    // pass the limit stops the loop and keeps what came before.
    if (!TextArgument(the, i, part, true)) continue;
    if (text.count + part.count > JS_TEXT_LIMIT) break;
    text.Append(part);
  }
  if (line) text.Append(int(u'\n'));
  // A write of nothing is not passed on, while writeln without arguments still sends its line
  // feed.
  if (text.count) Generate(the, text, JS_FORMAT_HTML, JS_SOURCE_WRITE);
}

void JsDocumentWrite(sxMachine* the) { WriteArguments(the, false); }
void JsDocumentWriteLine(sxMachine* the) { WriteArguments(the, true); }

// ---- making nodes -------------------------------------------------------------------------

ATOM* Intern(VOZU* host, const TEXT<char16_t>& text) {
  // Atoms are made by the page, so without one there is no atom and callers must test for null.
  return host && host->page ? host->page->Atomize(text.data, text.count) : nullptr;
}

// Parses the markup into a temporary div and takes the first child, if it is an element. From
// "<p>a</p><p>b</p>" the first paragraph is returned and the second goes with the div. The caller
// must have checked tree and page.
HTML_ELMT* ElementFromMarkup(const DOC& doc, const TEXT<char16_t>& markup) {
  if (!JsDocumentHooks().reform) return nullptr;
  HTML_ELMT* container = doc.tree->InsertElement(nullptr, HTML_ATTACH_HOLDER);
  if (!container) return nullptr;
  container->SetTag(HTML_TAG_DIV);
  HTML_ELMT* element = nullptr;
  if (JsDocumentHooks().reform(doc.page, container, markup)) {
    HTML_NODE* first = container->LayFirstBranch();
    if (first && first->IsElement()) {
      // The element has to leave the container before that is removed, or it would be removed with
      // it. It is then attached to no partner, as a newly inserted element is.
      doc.tree->Detach(first);
      doc.tree->Attach(first, nullptr, HTML_ATTACH_HOLDER);
      element = first->AsElement();
    }
  }
  doc.tree->Detach(container);
  doc.tree->RemoveNode(container);
  return element;
}

// An element of the name (or made from markup "<...>") in the namespace
// (empty: none), or null.
void MakeElement(sxMachine* the, const TEXT<char16_t>& name, const TEXT<char16_t>& space) {
  DOC doc = DocOf(the);
  // Leaves the result unset, unlike an empty name or a failed making, which answer null.
  if (!doc.tree || !doc.page) return;
  if (!name.count) {
    JsReturnNull(the);
    return;
  }
  HTML_ELMT* element = nullptr;
  // A name starting with "<" is taken as markup, so that attributes and content can come with the
  // element.
  if (name.data[0] == u'<') {
    element = ElementFromMarkup(doc, name);
  } else {
    unsigned tag = HTML_RGST::FindTag(name.data);
    // A name the registry does not know gets a tag id from the page. An id of zero or above the
    // last custom one makes no element.
    if (!tag) tag = doc.page->GrantCustomTag(name.data, name.count);
    // The element is inserted after the tag has passed, so a refused name leaves no stray node in
    // the tree.
    if (tag && tag <= HTML_TAG_CUSTOM_LAST && (element = doc.tree->InsertElement(nullptr, HTML_ATTACH_HOLDER)))
      element->SetTag(tag);
  }
  if (element && space.count) {
    // The namespace is kept as a property of the element, and only when both key and value could
    // be made into atoms.
    ATOM* key = Intern(doc.host, TEXT<char16_t>(HTML_ELMT::NamespaceProperty));
    ATOM* value = Intern(doc.host, space);
    if (key && value) element->SetProperty(key, value);
  }
  if (element)
    JsReturnNode(the, element);
  else
    JsReturnNull(the);
}

// Takes strings only and converts nothing. With two strings, a first one that starts with the
// seven units tested below is taken as the namespace and the second as the name; otherwise the
// second argument is ignored.
void JsDocumentMakeElement(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, 0), units, length) || length > JS_TEXT_LIMIT) return;
  TEXT<char16_t> name(units, length), space;
  const sxUnit* second;
  int32_t secondLength;
  if (fxArgCount(the) >= 2 && JsTextOf(JsArg(the, 1), second, secondLength) && secondLength <= JS_TEXT_LIMIT &&
      length >= 7 && RawCompare(units, u"http://", 7) == 0) {
    // The first string must be saved as the namespace before the name is loaded over it.
    space = name;
    name.Load(second, secondLength);
  }
  MakeElement(the, name, space);
}

// createElementNS(namespace, name): a null or empty namespace gives an
// element of no namespace.
void JsDocumentMakeElementNS(sxMachine* the) {
  TEXT<char16_t> name, space;
  // The name is converted before the namespace, an order that scripts can notice when both
  // arguments have conversions of their own.
  if (fxArgCount(the) < 2 || !TextArgument(the, 1, name, true)) return;
  sxSlot* first = JsArg(the, 0);
  if (first->kind != SX_NULL_KIND && first->kind != SX_UNDEFINED_KIND && !TextArgument(the, 0, space, true)) return;
  MakeElement(the, name, space);
}

void JsDocumentMakeAttribute(sxMachine* the) {
  TEXT<char16_t> name;
  if (!TextArgument(the, 0, name, false)) return;
  DOC doc = DocOf(the);
  ATOM* atom = Intern(doc.host, name);
  if (!atom) return;
  // Made with sub-kind 0 and not JS_ATTR_LISTED, as it does not come from a collection. The name
  // travels as an atom in the second data word.
  JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_ATTR, 0, nullptr, atom, nullptr));
}

// Text and comment nodes are the same kind of record and differ only in the type set at the end. A
// call without arguments gives no result.
void MakeRecord(sxMachine* the, unsigned type) {
  if (fxArgCount(the) < 1) return;
  DOC doc = DocOf(the);
  if (!doc.tree) return;
  TEXT<char16_t> text;
  sxSlot* argument = JsArg(the, 0);
  // Null and undefined give an empty record, not the words "null" or "undefined". The return value
  // is not needed: a text over the limit also leaves it empty.
  if (argument->kind != SX_UNDEFINED_KIND && argument->kind != SX_NULL_KIND) TextArgument(the, 0, text, true);
  HTML_TEXT* record = doc.tree->InsertRecord(nullptr, HTML_ATTACH_HOLDER);
  if (!record) {
    JsReturnNull(the);
    return;
  }
  record->text = text;
  JsSetRecordType(record, type);
  JsReturnNode(the, record);
}

void JsDocumentMakeRecord(sxMachine* the) { MakeRecord(the, JS_RECORD_TEXT); }
void JsDocumentMakeComment(sxMachine* the) { MakeRecord(the, JS_RECORD_COMMENT); }

// A fragment is a bare node, made by neither the element nor the record call of the tree.
void JsDocumentMakeFragment(sxMachine* the) {
  DOC doc = DocOf(the);
  HTML_NODE* node = doc.tree ? doc.tree->InsertNode(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (node)
    JsReturnNode(the, node);
  else
    JsReturnNull(the);
}

static_assert(JS_WORKING_HTML == VOZU::WorkingHtml, "an HTML working tree is of one kind for host and bindings");

namespace {

// A new detached document of the running page's host; null when it cannot
// be made.
void ReturnWorkingTree(sxMachine* the, unsigned kind, const TEXT<char16_t>& markup, const char16_t* title) {
  VOZU* host = VOZU::Of(the);
  sxSlot* made = host ? host->MakeWorkingTree(kind, markup, title) : nullptr;
  if (made)
    JsReturnObject(the, made);
  else
    JsReturnNull(the);
}

// Only the text is folded, so the name must be given in lower case ASCII. 'A' is 65 and 65 + 32 is
// 97, 'a', so "Image/SVG+XML" matches "image/svg+xml"; letters outside A to Z are compared as they
// are.
bool SameFolded(const TEXT<char16_t>& text, const char* name) {
  long n = long(strlen(name));
  if (text.count != n) return false;
  for (long i = 0; i < n; i++) {
    char16_t c = text.data[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != char16_t(name[i])) return false;
  }
  return true;
}

}  // namespace

// Serves createDocument and the constructor alike; arguments are not read, and the document starts
// from empty markup.
void JsDocumentMakeTree(sxMachine* the) { ReturnWorkingTree(the, JS_WORKING_HTML, TEXT<char16_t>(), nullptr); }

// Document, DOMParser and HTMLDocument construct a detached document.
void JsDocumentConstruct(sxMachine* the) { JsDocumentMakeTree(the); }

void JsDocumentMakeNamedTree(sxMachine* the) {
  TEXT<char16_t> title;
  bool named = TextArgument(the, 0, title, false);
  // A missing or non-string title is passed as null. The text behind the pointer lives until the
  // call returns.
  ReturnWorkingTree(the, JS_WORKING_HTML, TEXT<char16_t>(), named ? title.data : nullptr);
}

void JsDocumentMakeTreeFromSource(sxMachine* the) {
  TEXT<char16_t> markup, type;
  TextArgument(the, 0, markup, false);
  // A type that is missing or matches neither name below keeps the HTML kind. Markup that is not a
  // string is parsed as empty.
  unsigned kind = JS_WORKING_HTML;
  if (TextArgument(the, 1, type, false)) {
    if (SameFolded(type, "image/svg+xml")) kind = JS_WORKING_SVG;
    else if (SameFolded(type, "application/xml")) kind = JS_WORKING_XML;
  }
  ReturnWorkingTree(the, kind, markup, nullptr);
}

// The argument is not read: the event starts with all its data words null.
void JsDocumentMakeEvent(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_EVENT, 0, nullptr, nullptr, nullptr));
}

void JsDocumentImportNode(sxMachine* the) {
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  DOC doc = DocOf(the);
  if (!node || !doc.tree) return;
  // The copy is deep only when the second argument reads as true; a missing one or a false one
  // copies the node alone.
  HTML_NODE* copy = doc.tree->Clone(node, JsBooleanOf(JsArg(the, 1)) == 1 ? 1 : 0);
  if (!copy) return;
  // A node of this same tree needs no adopting, so only a copy of a foreign node is handed over.
  if (JsTreeOf(node) != doc.tree) JsAdoptSubtree(the, copy, doc.root);
  JsReturnNode(the, copy);
}

// ---- the custom-element registry ----------------------------------------------------------

bool ValidCustomName(const sxUnit* units, int32_t length) {
  if (length < 2 || units[0] < u'a' || units[0] > u'z') return false;
  for (int32_t i = 1; i < length; i++)
    if (units[i] == u'-') return true;
  return false;
}

// Shared gate of define, get and whenDefined: a name that is not a string, is too long or is not
// valid is turned away before the host sees it.
bool CustomName(sxMachine* the, TEXT<char16_t>& name) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, 0), units, length) || length > JS_TEXT_LIMIT || !ValidCustomName(units, length))
    return false;
  name.Load(units, length);
  return name.count == length;
}

void JsDefineCustomElement(sxMachine* the) {
  TEXT<char16_t> name;
  sxSlot* constructor = JsObjectOf(JsArg(the, 1));
  VOZU* host = VOZU::Of(the);
  // A failed test ends the call quietly; no exception reaches the script.
  if (fxArgCount(the) < 2 || !host || !constructor || !JsIsCallable(constructor) || !CustomName(the, name)) return;
  host->AddHandicraft(name.data, constructor);
}

void JsGetCustomElement(sxMachine* the) {
  // Set first, so that each early return below answers null rather than nothing.
  JsReturnNull(the);
  TEXT<char16_t> name;
  VOZU* host = VOZU::Of(the);
  if (!host || !CustomName(the, name)) return;
  VOZU_DEFN* definition = host->FindHandicraft(name.data);
  if (definition && definition->constructor) JsReturnObject(the, definition->constructor);
}

void JsUpgradeCustomElement(sxMachine* the) {
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  // The host is that of the node and not the running one, since the definitions to apply are
  // looked for there.
  if (node)
    if (VOZU* host = JsHostOf(the, node)) host->BuildHandicrafts(node);
}

void JsNotifyCustomElement(sxMachine* the) {
  // Null stands as the answer until the host gives a promise to replace it.
  JsReturnNull(the);
  TEXT<char16_t> name;
  VOZU* host = VOZU::Of(the);
  if (!host || !CustomName(the, name)) return;
  if (sxSlot* promise = host->NotifyHandicraft(name.data)) JsReturnObject(the, promise);
}

// ---- focus and storage access -------------------------------------------------------------

void JsDocumentHasFocus(sxMachine* the) {
  DOC doc = DocOf(the);
  JsReturnBoolean(the, JsPageState(doc.page) & JS_PAGE_FOCUSED);
}

// Gives a promise that is settled already: fulfilled with true or rejected with false. So
// hasStorageAccess fulfils and requestStorageAccess rejects, whatever the page.
void SettledPromise(sxMachine* the, bool resolved) {
  sxSlot* promise = fxNewPendingPromise(the);
  sxSlot value = {};
  fxBoolean(the, &value, resolved ? 1 : 0);
  fxSetPromiseResult(the, promise, &value, resolved ? 1 : 0);
  JsReturnObject(the, promise);
  // Drops the promise left on the machine's stack. The result slot already refers to it by now, so
  // it stays reachable.
  fxPop(the);
}

void JsDocumentHasCookieAccess(sxMachine* the) { SettledPromise(the, true); }
void JsDocumentGetCookieAccess(sxMachine* the) { SettledPromise(the, false); }

// One table serves the document, its implementation object, the parser and the custom-element
// registry, which is why their methods stand side by side. The row of zeros ends it and must stay
// last.
const sxBuilder* DocumentMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("open"), 1, JsDocumentOpen},
      {JS_ID("close"), 0, JsDocumentClose},
      {JS_ID("write"), 1, JsDocumentWrite},
      {JS_ID("writeln"), 1, JsDocumentWriteLine},
      {JS_ID("createElement"), 1, JsDocumentMakeElement},
      {JS_ID("createElementNS"), 2, JsDocumentMakeElementNS},
      {JS_ID("createAttribute"), 1, JsDocumentMakeAttribute},
      {JS_ID("createTextNode"), 1, JsDocumentMakeRecord},
      {JS_ID("createComment"), 1, JsDocumentMakeComment},
      {JS_ID("createDocumentFragment"), 0, JsDocumentMakeFragment},
      {JS_ID("createDocument"), 2, JsDocumentMakeTree},
      {JS_ID("createHTMLDocument"), 1, JsDocumentMakeNamedTree},
      {JS_ID("parseFromString"), 2, JsDocumentMakeTreeFromSource},
      {JS_ID("createNodeIterator"), 3, JsDocumentMakeWalker},
      {JS_ID("createTreeWalker"), 3, JsDocumentMakeWalker},
      {JS_ID("createEvent"), 1, JsDocumentMakeEvent},
      {JS_ID("importNode"), 2, JsDocumentImportNode},
      {JS_ID("getElementById"), 1, JsNodeFindById},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {JS_ID("getSelection"), 0, JsGlobalGetSelection},
      {JS_ID("createRange"), 4, JsGlobalMakeRange},
      {JS_ID("define"), 2, JsDefineCustomElement},
      {JS_ID("get"), 1, JsGetCustomElement},
      {JS_ID("upgrade"), 1, JsUpgradeCustomElement},
      {JS_ID("whenDefined"), 1, JsNotifyCustomElement},
      {JS_ID("hasFocus"), 0, JsDocumentHasFocus},
      {JS_ID("hasStorageAccess"), 0, JsDocumentHasCookieAccess},
      {JS_ID("requestStorageAccess"), 1, JsDocumentGetCookieAccess},
      {JS_ID("hasFeature"), 2, JsDomImplementation},
      {0, 0, nullptr},
  };
  return rows;
}

// ---- properties ---------------------------------------------------------------------------

enum FIELD : uint8_t {
  // Names with the same answer share a value, as documentElement and scrollingElement do with
  // D_HTML.
  D_TAG, D_URL, D_REFERRER, D_DOMAIN, D_COOKIE, D_TITLE, D_CHARSET, D_COMPAT, D_CONTENT_TYPE, D_LAST_MODIFIED,
  D_EXPIRES, D_READY, D_HIDDEN, D_VISIBILITY, D_FULLSCREEN, D_NULL, D_NODE_NAME, D_NODE_TYPE, D_SELF, D_VIEW,
  D_LOCATION, D_CURRENT_SCRIPT, D_ACTIVE, D_HTML, D_HEAD, D_BODY, D_BG_COLOR, D_FONTS, D_COLLECTION,
};
// What an assignment does. IGNORED swallows the value, ORDINARY leaves it in the slot as not dealt
// with, and the others act on it and then swallow it.
enum WRITE : uint8_t { IGNORED, ORDINARY, COOKIE, TITLE, BG_COLOR, NAVIGATE };

// One row drives both directions: reads switch on field, writes on write.
struct ROW {
  const char16_t* name;
  FIELD field;
  WRITE write;
  uint16_t kind;  // the collection kind
};

const ROW Rows[] = {
    {u"URL", D_URL, IGNORED, 0},
    {u"documentURI", D_URL, IGNORED, 0},
    {u"referrer", D_REFERRER, IGNORED, 0},
    {u"domain", D_DOMAIN, IGNORED, 0},
    {u"cookie", D_COOKIE, COOKIE, 0},
    {u"title", D_TITLE, TITLE, 0},
    {u"characterSet", D_CHARSET, IGNORED, 0},
    {u"compatMode", D_COMPAT, IGNORED, 0},
    {u"contentType", D_CONTENT_TYPE, ORDINARY, 0},
    {u"lastModified", D_LAST_MODIFIED, IGNORED, 0},
    {u"expires", D_EXPIRES, IGNORED, 0},
    {u"readyState", D_READY, IGNORED, 0},
    {u"hidden", D_HIDDEN, IGNORED, 0},
    {u"visibilityState", D_VISIBILITY, IGNORED, 0},
    {u"fullscreen", D_FULLSCREEN, IGNORED, 0},
    {u"fullscreenEnabled", D_FULLSCREEN, ORDINARY, 0},
    {u"docType", D_NULL, IGNORED, 0},
    {u"ownerDocument", D_NULL, IGNORED, 0},
    {u"nodeName", D_NODE_NAME, IGNORED, 0},
    {u"nodeType", D_NODE_TYPE, IGNORED, 0},
    {u"implementation", D_SELF, IGNORED, 0},
    {u"defaultView", D_VIEW, IGNORED, 0},
    {u"location", D_LOCATION, NAVIGATE, 0},
    {u"currentScript", D_CURRENT_SCRIPT, IGNORED, 0},
    {u"activeElement", D_ACTIVE, IGNORED, 0},
    {u"documentElement", D_HTML, IGNORED, 0},
    {u"scrollingElement", D_HTML, IGNORED, 0},
    {u"head", D_HEAD, IGNORED, 0},
    {u"body", D_BODY, IGNORED, 0},
    {u"bgColor", D_BG_COLOR, BG_COLOR, 0},
    {u"fonts", D_FONTS, ORDINARY, 0},
    {u"elements", D_COLLECTION, IGNORED, JS_COLLECT_ELEMENTS},
    {u"anchors", D_COLLECTION, IGNORED, JS_COLLECT_ANCHORS},
    {u"embeds", D_COLLECTION, IGNORED, JS_COLLECT_EMBEDS},
    {u"forms", D_COLLECTION, IGNORED, JS_COLLECT_FORMS},
    {u"frames", D_COLLECTION, IGNORED, JS_COLLECT_FRAMES},
    {u"images", D_COLLECTION, IGNORED, JS_COLLECT_IMAGES},
    {u"links", D_COLLECTION, IGNORED, JS_COLLECT_LINKS},
    {u"scripts", D_COLLECTION, ORDINARY, JS_COLLECT_SCRIPTS},
    {u"styleSheets", D_COLLECTION, IGNORED, JS_COLLECT_STYLE_SHEETS},
};

// The map is built once, on the first call, and points into the constant table. A name whose id is
// zero is left out, because zero marks an indexed access.
const ROW* RowOf(uint16_t ID) {
  static const std::unordered_map<uint16_t, const ROW*> rows = [] {
    std::unordered_map<uint16_t, const ROW*> map;
    for (const ROW& row : Rows)
      if (uint16_t id = VozuNameID(row.name)) map[id] = &row;
    return map;
  }();
  auto found = rows.find(ID);
  return found == rows.end() ? nullptr : found->second;
}

// Missing, empty or undecodable bytes all give empty text, so a fact the hooks left blank needs no
// test by the caller.
void ReturnUtf8(sxMachine* the, const char* bytes, long length) {
  TEXT<char16_t> text;
  if (length <= 0 || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(length), text)) {
    JsReturnEmptyText(the);
    return;
  }
  JsReturnText(the, text.data, int32_t(text.count));
}

void ReturnTime(sxMachine* the, time_t when) {
  // A zero time stands for no time known and gives empty text, not a date in 1970.
  if (!when) {
    JsReturnEmptyText(the);
    return;
  }
  char text[128];
  struct tm local;
  localtime_r(&when, &local);
  // "%x" is the date in the form of the current locale, without the time of day.
  size_t n = strftime(text, sizeof text, "%x", &local);
  ReturnUtf8(the, text, long(n));
}

void ReturnElement(sxMachine* the, HTML_ELMT* element) {
  if (element)
    JsReturnNode(the, element);
  else
    JsReturnNull(the);
}

void ReturnTitle(sxMachine* the, const DOC& doc) {
  TEXT<char16_t> title;
  // The page's title hook is asked first; when it is missing or declines, the title is worked out
  // from the tree.
  if (!doc.page || !JsDocumentHooks().title || !JsDocumentHooks().title(doc.page, title))
    JsDocumentTitle(doc.root, title);
  JsReturnText(the, title.data, int32_t(title.count));
}

// The domain: the host without its first label when it has two or more dots.
void ReturnDomain(sxMachine* the, const DOC& doc) {
  TEXT<char16_t> address, host;
  const char* bytes = doc.page ? doc.page->LayAddress() : nullptr;
  // The host needs no test of its own: DocOf takes the page from the host, so a page implies one.
  if (!bytes || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(strlen(bytes)), address) ||
      !doc.host->ExplodeAddress(address.data, VozuNameID(u"hostname"), host)) {
    JsReturnEmptyText(the);
    return;
  }
  // For "a.b.c" there are two dots and the first is at 1, so the text starts at 2 with 5 - 1 - 1 =
  // 3 units, "b.c". "b.c" has one dot and is returned whole.
  long dots = 0, first = -1;
  for (long i = 0; i < host.count; i++)
    if (host.data[i] == u'.') {
      if (first < 0) first = i;
      dots++;
    }
  if (dots >= 2)
    JsReturnText(the, host.data + first + 1, int32_t(host.count - first - 1));
  else
    JsReturnText(the, host.data, int32_t(host.count));
}

// A name read as an attribute of the body, then of the html element.
void ReturnRootAttribute(sxMachine* the, const DOC& doc, const sxUnit* name, int32_t length) {
  // Names longer than 64 units are not looked up and leave the result unset.
  if (!doc.tree || length > 64) return;
  TEXT<char16_t> html(name, length);
  // Turns the script's spelling of the name into the attribute's, in place, before either element
  // is searched.
  VOZU::DomToHtml(html);
  for (unsigned tag : {unsigned(HTML_TAG_BODY), unsigned(HTML_TAG_HTML)}) {
    HTML_ELMT* element = doc.tree->LayBasicNode(tag);
    if (!element) continue;
    TEXT<char16_t> spelled;
    int32_t index;
    if (const char16_t* value = JsFindAttributeValue(element, html.data, int32_t(html.count), spelled, index)) {
      JsReturnText(the, value, fxstrlen(value));
      return;
    }
    // An attribute the element could have but does not carry reads as empty text. This ends the
    // search, so a name known for the body is not looked for on the html element.
    if (HTML_RGST::FindKey(element->tag, html.data)) {
      JsReturnEmptyText(the);
      return;
    }
  }
}

void JsDocumentGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  // Indexed access is not handled here; a named one carries a negative integer.
  if (!ID || target->value.integer >= 0) return;
  DOC doc = DocOf(the);
  // A detached document can still reach its host's page through DocOf, so facts of that page need
  // this test as well as the one for a page.
  bool own = doc.kind == 0;
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG) {
    TEXT<char16_t> tag(u"HTMLDocument ");
    const char* address = doc.page ? doc.page->LayAddress() : "";
    TEXT<char16_t> decoded;
    if (UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(address), int(strlen(address)), decoded))
      tag.Append(decoded);
    JsReturnText(the, tag.data, int32_t(tag.count));
    return;
  }
  if (const ROW* row = RowOf(ID)) {
    unsigned state = JsPageState(doc.page);
    // Both bits are needed to count as visible; a page that is viewed but not focused reads as
    // hidden.
    const unsigned shown = JS_PAGE_FOCUSED | JS_PAGE_VIEWED;
    switch (row->field) {
      case D_TAG: return;
      case D_URL:
        if (own && doc.page)
          ReturnUtf8(the, doc.page->LayAddress(), long(strlen(doc.page->LayAddress())));
        else
          JsReturnEmptyText(the);
        return;
      case D_REFERRER: {
        JS_DOCUMENT_FACTS facts;
        if (doc.page && JsDocumentHooks().facts) JsDocumentHooks().facts(doc.page, facts);
        // A detached document names the address of the page it belongs to as its referrer.
        if (!own && doc.page)
          ReturnUtf8(the, doc.page->LayAddress(), long(strlen(doc.page->LayAddress())));
        else
          ReturnUtf8(the, facts.referrer.data, facts.referrer.count);
        return;
      }
      case D_DOMAIN:
        if (own && doc.page)
          ReturnDomain(the, doc);
        else
          JsReturnEmptyText(the);
        return;
      case D_COOKIE: {
        TEXT<char> cookies;
        // Without the hook, or for a detached document, the text stays empty and reads as "".
        if (own && doc.page && JsDocumentHooks().cookies) JsDocumentHooks().cookies(doc.page, cookies);
        ReturnUtf8(the, cookies.data, cookies.count);
        return;
      }
      case D_TITLE:
        if (own)
          ReturnTitle(the, doc);
        else
          JsReturnEmptyText(the);
        return;
      case D_CHARSET: {
        JS_DOCUMENT_FACTS facts;
        if (!own) {
          // A detached document has no loaded source to report on, so it gives a fixed name
          // without asking the hook.
          JsReturnConstant(the, u"iso-10646-ucs-2");
          return;
        }
        if (doc.page && JsDocumentHooks().facts) JsDocumentHooks().facts(doc.page, facts);
        ReturnUtf8(the, facts.charset.data, facts.charset.count);
        return;
      }
      case D_COMPAT: JsReturnConstant(the, u"CSS1Compat"); return;
      case D_CONTENT_TYPE: JsReturnConstant(the, u"text/html"); return;
      case D_LAST_MODIFIED:
      case D_EXPIRES: {
        JS_DOCUMENT_FACTS facts;
        if (own && doc.page && JsDocumentHooks().facts) JsDocumentHooks().facts(doc.page, facts);
        ReturnTime(the, row->field == D_EXPIRES ? facts.expires : facts.lastModified);
        return;
      }
      // Complete is tested before interactive, so it wins when both bits are set.
      case D_READY:
        if (!own)
          JsReturnEmptyText(the);
        else if (state & JS_PAGE_COMPLETE)
          JsReturnConstant(the, u"complete");
        else if (state & JS_PAGE_INTERACTIVE)
          JsReturnConstant(the, u"interactive");
        else
          JsReturnConstant(the, u"loading");
        return;
      // A detached document always reads as hidden, although its visibilityState is empty text.
      case D_HIDDEN: JsReturnBoolean(the, !own || (state & shown) != shown); return;
      case D_VISIBILITY:
        if (!own)
          JsReturnEmptyText(the);
        else
          JsReturnConstant(the, (state & shown) == shown ? u"visible" : u"hidden");
        return;
      case D_FULLSCREEN: JsReturnBoolean(the, false); return;
      case D_NULL: JsReturnNull(the); return;
      case D_NODE_NAME: JsReturnConstant(the, u"#document"); return;
      case D_NODE_TYPE: JsReturnInteger(the, JS_DOCUMENT_NODE); return;
      // The implementation property is the document itself, which works because its methods, such
      // as createHTMLDocument, are in DocumentMethods.
      case D_SELF:
        if (sxSlot* self = JsThis(the)) JsReturnObject(the, self);
        return;
      case D_VIEW:
        if (own && doc.host) JsReturnObject(the, doc.host->window);
        return;
      case D_LOCATION:
        if (own && doc.host) JsReturnObject(the, doc.host->location);
        return;
      case D_CURRENT_SCRIPT: {
        HTML_ELMT* script = own ? RunningScript(the) : nullptr;
        // When the host's current element is not a script element, the result stays unset.
        if (script && script->tag == HTML_TAG_SCRIPT) JsReturnNode(the, script);
        return;
      }
      case D_ACTIVE: {
        HTML_ELMT* focus = doc.page ? doc.page->LayFocus() : nullptr;
        // A focused element is the answer at once. A detached document stops here too, with null
        // when nothing has focus.
        if (focus || !own || !doc.tree) {
          ReturnElement(the, focus);
          return;
        }
        // Nothing is focused in this page. If it sits in a frame and the page holding it has a
        // focused element, the answer is null; otherwise it is the html element.
        VOZU* parent = doc.page->LayFrameElement() ? doc.page->LayRequestingHost() : nullptr;
        if (parent && parent->page && parent->page->LayFocus())
          JsReturnNull(the);
        else
          ReturnElement(the, doc.tree->LayBasicNode(HTML_TAG_HTML));
        return;
      }
      case D_HTML: ReturnElement(the, doc.tree ? doc.tree->LayBasicNode(HTML_TAG_HTML) : nullptr); return;
      case D_HEAD: ReturnElement(the, doc.tree ? doc.tree->LayBasicNode(HTML_TAG_HEAD) : nullptr); return;
      case D_BODY: ReturnElement(the, doc.tree ? doc.tree->LayBasicNode(HTML_TAG_BODY) : nullptr); return;
      case D_BG_COLOR: {
        HTML_ELMT* body = doc.tree ? doc.tree->LayBasicNode(HTML_TAG_BODY) : nullptr;
        TEXT<char16_t> spelled;
        int32_t index;
        const char16_t* color = body ? JsFindAttributeValue(body, u"bgcolor", 7, spelled, index) : nullptr;
        if (color)
          JsReturnText(the, color, fxstrlen(color));
        else
          JsReturnEmptyText(the);
        return;
      }
      case D_FONTS: {
        // Made on first read and kept as the document's own property.
        sxSlot* self = JsThis(the);
        // Looks at the document's own stored value, so the set made by an earlier read is returned
        // and scripts see the same object each time.
        sxSlot* kept = self ? JsOwnValue(the, self, JS_ID("fonts")) : nullptr;
        if (kept && JsObjectOf(kept)) {
          JsReturnObject(the, JsObjectOf(kept));
          return;
        }
        sxSlot* set = self ? JsMakeDocumentFontSet(the, doc.root) : nullptr;
        if (!set) return;
        sxSlot cell = {};
        // The own-value call takes a slot, so the object is first wrapped in a reference.
        fxReference(the, &cell, set);
        JsSetOwnValue(the, self, JS_ID("fonts"), &cell);
        JsReturnObject(the, set);
        return;
      }
      case D_COLLECTION:
        // Each read makes a new collection, so two reads of document.forms are different objects
        // even though they list the same elements.
        if (doc.root) JsReturnObject(the, JsMakeCollection(the, row->kind, doc.root));
        return;
    }
  }
  // Reached only by names without a row, as every case above returns. An empty slot afterwards
  // means the node class had no answer either.
  JsNodeGetProperty(the);
  if (JsResult(the)->kind != SX_NONE_KIND) return;
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  int32_t length = fxstrlen(name);
  // Handler names are tried before body attributes, so a name that is both gives the handler.
  if (unsigned hook = JsHookOfName(name, length)) {
    JsGetHandlerProperty(the, doc.host, doc.root, hook);
    return;
  }
  ReturnRootAttribute(the, doc, name, length);
}

void JsDocumentSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  if (!ID || target->value.integer >= 0) return;
  // The value to assign arrives in the result slot. Emptying that slot reports it as taken, and
  // leaving it filled reports it as not dealt with.
  sxSlot* value = JsResult(the);
  DOC doc = DocOf(the);
  bool own = doc.kind == 0;
  if (const ROW* row = RowOf(ID)) {
    const sxUnit* units;
    int32_t length;
    switch (row->write) {
      // Returns past the line that empties the slot, so the value is still there for the caller.
      case ORDINARY: return;
      case IGNORED: break;
      case COOKIE:
        // Only a string sets a cookie; other values are swallowed without conversion.
        if (own && doc.page && JsTextOf(value, units, length) && length <= JS_TEXT_LIMIT &&
            JsDocumentHooks().setCookie) {
          TEXT<char> bytes;
          // An empty string skips the encoder and is passed on as empty bytes, while a text that
          // cannot be encoded sets nothing.
          if (!length || UNCD::EncodeUtf8(units, int(length), bytes)) JsDocumentHooks().setCookie(doc.page, bytes);
        }
        break;
      case TITLE: {
        // Converts a copy, so the caller's slot keeps its own value while the conversion runs.
        sxSlot copy = *value;
        fxToString(the, &copy);
        TEXT<char16_t> title;
        // A title over the limit is not loaded and so reaches the hook as empty text.
        if (JsTextOf(&copy, units, length) && length <= JS_TEXT_LIMIT) title.Load(units, length);
        if (own && doc.page && JsDocumentHooks().setTitle) JsDocumentHooks().setTitle(doc.page, title);
        break;
      }
      case BG_COLOR: {
        sxSlot copy = *value;
        fxToString(the, &copy);
        HTML_ELMT* body = doc.tree ? doc.tree->LayBasicNode(HTML_TAG_BODY) : nullptr;
        // Without a body element the colour is dropped, yet the assignment still counts as taken.
        if (body && JsTextOf(&copy, units, length) && length <= JS_TEXT_LIMIT)
          JsSetAttributeValue(the, body, u"bgcolor", 7, units, length, 1);
        break;
      }
      case NAVIGATE:
        // Needs a string and the page's own document; assigning location on a detached one does
        // not navigate.
        if (own && doc.page && JsTextOf(value, units, length) && length <= JS_TEXT_LIMIT) {
          VOZU* running = VOZU::Of(the);
          // The request is made in the name of the running script's host, with the document's own
          // host as the fallback.
          JsFetchDocument(running ? running : doc.host, doc.page, TEXT<char16_t>(units, length), nullptr, nullptr, 0);
        }
        break;
    }
    // All kinds of write but ORDINARY come here, including those whose conditions failed, so no
    // plain property is left behind to hide the built-in one.
    value->kind = SX_NONE_KIND;
    return;
  }
  JsNodeSetProperty(the);
  // An emptied slot means the node class took the value, and a handler must not be set as well.
  if (value->kind == SX_NONE_KIND) return;
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  // A name that is no handler keeps its value in the slot. Writes have no counterpart to
  // ReturnRootAttribute, so they do not change body attributes.
  if (unsigned hook = JsHookOfName(name, fxstrlen(name))) JsSetHandlerProperty(the, doc.host, doc.root, hook, name);
}

}  // namespace

// Passing null goes back to NoHooks.
void RegisterDocumentHooks(const JS_DOCUMENT_HOOKS* hooks) { Hooks = hooks; }

// Gives a table in every case, so callers test the single hook they need and not the table.
const JS_DOCUMENT_HOOKS& JsDocumentHooks() { return Hooks ? *Hooks : NoHooks; }

// The method table comes from a function with a local static, so it is ready whenever this record
// is initialised.
const sxClassRecord _JsDocumentClass = {
    VOZU_CLASS_DOCUMENT, VozuNameID(u"Document"), nullptr, DocumentMethods(), nullptr, nullptr,
    JsDocumentGetProperty, JsDocumentSetProperty, nullptr, nullptr, JsDocumentConstruct, 0,
};
