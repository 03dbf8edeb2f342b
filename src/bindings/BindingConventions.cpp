/*
 * Translates between machine slots and native values for the binding functions. Arguments and
 * `this` come from the current frame and pass through readers that accept a null cell and report a
 * miss instead of converting; results go into the frame's result slot. Nodes are tied to their
 * page by climbing to the root and comparing trees among the hosts that share the machine, one
 * keeper and its borrowers. The last two functions manage jump records, which must be unlinked on
 * each way out.
 */
#include "bindings/BindingConventions.h"

#include "host/ServiceKit.h"

#include <cmath>
#include <csetjmp>

#include "html/HtmlNode.h"
#include "html/HtmlTree.h"

sxSlot* JsArg(sxMachine* the, int32_t i) { return i >= 0 && i < fxArgCount(the) ? fxArg(the, i) : nullptr; }

sxSlot* JsObjectOf(const sxSlot* cell) {
  if (!cell) return nullptr;
  if (cell->kind == SX_INSTANCE_KIND) return const_cast<sxSlot*>(cell);
  if (cell->kind == SX_REFERENCE_KIND && cell->value.reference && cell->value.reference->kind == SX_INSTANCE_KIND)
    return cell->value.reference;
  return nullptr;
}

// A function is known by its first property slot, which must be internal and hold a callback or
// code.
bool JsIsCallable(const sxSlot* object) {
  const sxSlot* first = object ? object->next : nullptr;
  return first && (first->flag & SX_INTERNAL_FLAG) &&
         (first->kind == SX_CALLBACK_KIND || first->kind == SX_CODE_KIND || first->kind == SX_CODE_X_KIND);
}

// The class code is stored as the kind of the first slot after the instance; both slots must carry
// the custom flag.
sxSlot* JsHostCell(const sxSlot* object, int code) {
  if (!object || !(object->flag & SX_CUSTOM_FLAG) || (object->flag & SX_HOME_FLAG)) return nullptr;
  sxSlot* first = object->next;
  if (!first || !(first->flag & SX_CUSTOM_FLAG)) return nullptr;
  if (first->kind < SX_FIRST_CLASS_CODE || first->kind > SX_LAST_CLASS_CODE) return nullptr;
  if (code && first->kind != code) return nullptr;
  return first;
}

int32_t JsIntegerOf(const sxSlot* cell) {
  if (!cell) return JS_NO_INTEGER;
  if (cell->kind == SX_INTEGER_KIND) return cell->value.integer;
  if (cell->kind == SX_NUMBER_KIND) {
    double d = cell->value.number;
    // The range is tested before the cast, because casting a double that int32_t cannot hold is
    // undefined. What remains is cut toward zero: -3.9 gives -3.
    if (std::isnan(d) || d < -2147483648.0 || d > 2147483647.0) return JS_NO_INTEGER;
    return int32_t(std::trunc(d));
  }
  return JS_NO_INTEGER;
}

bool JsNumberOf(const sxSlot* cell, double& number) {
  if (cell && cell->kind == SX_NUMBER_KIND) {
    number = cell->value.number;
    return true;
  }
  if (cell && cell->kind == SX_INTEGER_KIND) {
    number = cell->value.integer;
    return true;
  }
  return false;
}

int JsBooleanOf(const sxSlot* cell) {
  if (!cell || cell->kind != SX_BOOLEAN_KIND) return -1;
  return cell->value.boolean ? 1 : 0;
}

void JsRefuseLongText(sxMachine* the, int64_t length, const char* what) {
  if (length > JS_TEXT_LIMIT)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "%s: a text of more than %d characters", what, int(JS_TEXT_LIMIT));
}

bool JsTextOf(const sxSlot* cell, const sxUnit*& units, int32_t& length) {
  if (!cell || (cell->kind != SX_STRING_KIND && cell->kind != SX_STRING_X_KIND)) return false;
  units = cell->value.string.data;
  length = cell->value.string.length;
  if (!units) {
    units = u"";
    length = 0;
  } else if (length < 0) {
    // A negative length means the text has not been measured; it is measured here and the cell
    // stays unchanged.
    length = fxstrlen(units);
  }
  return true;
}

sxSlot* JsThis(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind != SX_REFERENCE_KIND || !self->value.reference) return nullptr;
  return self->value.reference->kind == SX_INSTANCE_KIND ? self->value.reference : nullptr;
}

sxSlot* JsThisCell(sxMachine* the, int code) { return JsHostCell(JsThis(the), code); }

int JsNodeClassOf(const sxSlot* cell) {
  sxSlot* object = JsObjectOf(cell);
  sxSlot* host = JsHostCell(object);
  if (!host || host->kind < VOZU_CLASS_DOCUMENT || host->kind > VOZU_CLASS_NODE || host->kind == VOZU_CLASS_ATTR)
    return 0;
  // An object whose native pointer is null does not count as a node, so JsNodeOf gives null for it
  // without a check of its own.
  return object->value.instance.data ? host->kind : 0;
}

HTML_NODE* JsNodeOf(const sxSlot* cell) {
  if (!JsNodeClassOf(cell)) return nullptr;
  return static_cast<HTML_NODE*>(JsObjectOf(cell)->value.instance.data);
}

VOZU* JsWindowHost(sxMachine* the, const sxSlot* object) {
  VOZU* running = VOZU::Of(the);
  if (!object || !running) return nullptr;
  if (running->window == object) return running;
  // A host without an owner is the keeper itself. Borrowers are searched on the keeper, so one
  // borrower finds its siblings through it.
  VOZU* keeper = running->owner ? running->owner : running;
  if (keeper->window == object) return keeper;
  for (auto it = keeper->borrowers.Top(); it; ++it)
    if ((*it)->window == object) return *it;
  return nullptr;
}

HTML_NODE* JsThisNode(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (HTML_NODE* node = JsNodeOf(self)) return node;
  // The window of a page sharing this machine (a frame's, read from its holder).
  if (VOZU* shown = JsWindowHost(the, JsThis(the))) return static_cast<HTML_NODE*>(shown->window->value.instance.data);
  // Not a node: the page's document, the native pointer of the window.
  VOZU* host = VOZU::Of(the);
  sxSlot* window = host ? host->window : nullptr;
  return window ? static_cast<HTML_NODE*>(window->value.instance.data) : nullptr;
}

HTML_TREE* JsTreeOf(const HTML_NODE* node) {
  while (node && node->kind != HTML_KIND_ROOT) node = node->stem;
  // The loop stops at a root or at null, so the cast is only made on a root; a detached branch
  // without one has no tree.
  return node ? static_cast<const HTML_ROOT*>(node)->tree : nullptr;
}

void JsReturnNull(sxMachine* the) { fxNull(the, JsResult(the)); }
void JsReturnBoolean(sxMachine* the, bool value) { fxBoolean(the, JsResult(the), value ? 1 : 0); }
void JsReturnInteger(sxMachine* the, int32_t value) { fxInteger(the, JsResult(the), value); }
void JsReturnNumber(sxMachine* the, double value) { fxNumber(the, JsResult(the), value); }

void JsReturnText(sxMachine* the, const sxUnit* units, int32_t length) {
  if (!units || length <= 0 || length > JS_TEXT_LIMIT) {
    JsReturnEmptyText(the);
    return;
  }
  fxCopyString(the, JsResult(the), units, length);
}

void JsReturnEmptyText(sxMachine* the) {
  sxSlot* empty = fxCell(the, SX_EMPTY_STRING_CELL);
  sxSlot* result = JsResult(the);
  // Only kind and value are taken over, so the result slot keeps its own link and flags.
  result->kind = empty->kind;
  result->value = empty->value;
}

void JsReturnConstant(sxMachine* the, const sxUnit* text) {
  sxSlot* result = JsResult(the);
  result->kind = SX_STRING_X_KIND;
  // The slot points at the caller's units without a copy, so they must outlast every script value
  // made from them, as a literal does.
  result->value.string.data = const_cast<sxUnit*>(text);
  result->value.string.length = fxstrlen(text);
}

void JsReturnObject(sxMachine* the, sxSlot* instance) {
  if (instance)
    fxReference(the, JsResult(the), instance);
  else
    JsReturnNull(the);
}

bool JsCopyText(const sxSlot* cell, TEXT<char16_t>& text) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(cell, units, length) || length > JS_TEXT_LIMIT) return false;
  text.Load(units, length);
  return text.count == length;
}

void JsReturnRefusal(sxMachine* the) {
  sxSlot* promise = fxNewPendingPromise(the);
  sxSlot reason = {};
  fxBoolean(the, &reason, 0);
  fxSetPromiseResult(the, promise, &reason, 0);
  // The result refers to the promise before the stack slot is popped, so the promise stays
  // reachable throughout.
  JsReturnObject(the, promise);
  fxPop(the);
}

void JsReturnIterator(sxMachine* the, int code, sxCallback next) {
  sxSlot* self = JsThis(the);
  if (!JsHostCell(self, code)) return;
  sxSlot cell = {};
  fxReference(the, &cell, self);
  JsReturnObject(the, fxMakeIteratorFor(the, &cell, next));
}

void JsReturnNode(sxMachine* the, HTML_NODE* node) {
  VOZU* host = JsHostOf(the, node);
  JsReturnObject(the, node && host ? host->GrantReflection(node) : nullptr);
}

uint16_t JsPrefixedID(sxMachine* the, const char16_t* prefix, const sxUnit* units, int32_t length) {
  int32_t size = fxstrlen(prefix);
  // Comparing with the limit minus size keeps the joined length within the limit. A length outside
  // the range drops the text, so the prefix "on" then gives the ID of "on".
  if (length < 0 || length > JS_TEXT_LIMIT - size) length = 0;
  TEXT<char16_t> name(prefix);
  if (length) name.Append(units, length);
  // An allocation that failed leaves the prefix alone.
  if (name.count < size) return fxID(the, prefix, size);
  return fxID(the, name.data, int32_t(name.count));
}

sxSlot* JsOwnValue(sxMachine* the, sxSlot* object, uint16_t ID) {
  if (!object || !ID) return nullptr;
  return fxGetProperty(the, object, ID, -1, SX_OWN | SX_NO_HOOK);
}

bool JsSetOwnValue(sxMachine* the, sxSlot* object, uint16_t ID, const sxSlot* value) {
  return vozu::SetOwnValue(the, object, ID, value);
}

uint16_t JsCalleeNameID(sxMachine* the) {
  sxSlot* function = JsObjectOf(the->frame + SX_FRAME_FUNCTION);
  sxSlot* name = function ? fxOwnProperty(function, SX_ID_NAME) : nullptr;
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(name, units, length)) return 0;
  return fxID(the, units, length);
}

VOZU* JsHostOf(sxMachine* the, const HTML_NODE* node) {
  VOZU* running = VOZU::Of(the);
  HTML_TREE* tree = JsTreeOf(node);
  if (!running || !tree) return running;
  // tree is not null by now, so a host without a root node cannot match by accident.
  auto holds = [tree](VOZU* host) { return host && host->machine && JsTreeOf(host->rootNode) == tree; };
  if (holds(running)) return running;
  VOZU* keeper = running->owner ? running->owner : running;
  if (holds(keeper)) return keeper;
  for (auto it = keeper->borrowers.Top(); it; ++it)
    if (holds(*it)) return *it;
  return running;
}

ATOM* JsAtomFor(sxMachine* the, const HTML_NODE* node, const sxUnit* units, long length) {
  VOZU* host = JsHostOf(the, node);
  if (!host || !host->page || length < 0 || length > JS_TEXT_LIMIT) return nullptr;
  return host->page->Atomize(units ? units : u"", length);
}

bool JsWithinHost(VOZU* host, void (*work)(sxMachine*, void*), void* context) {
  if (!host || !host->machine || !work) return false;
  sxMachine* the = host->machine;
  sxSlot* savedGlobal = the->global;
  void* savedHost = the->owner;
  // Global and owner are switched as a pair, so that work sees the host's window and not the
  // caller's, and are put back after both outcomes.
  the->global = host->window;
  the->owner = host;
  sxJump jump;
  fxPushJump(the, &jump);
  // volatile because done changes between _setjmp and a possible jump back, after which an
  // ordinary local would have no reliable value.
  volatile bool done = false;
  if (_setjmp(jump.buffer) == 0) {
    work(the, context);
    done = true;
    // Only the record is unlinked here, so work must leave stack, scope and frame as it found
    // them; the other branch restores them from the record.
    the->firstJump = jump.previous;
  } else {
    the->stack = jump.stack;
    the->scope = jump.scope;
    the->frame = jump.frame;
    the->firstJump = jump.previous;
  }
  the->global = savedGlobal;
  the->owner = savedHost;
  return done;
}

void JsThrowNamed(sxMachine* the, int32_t code, const char* name, const char* message) {
  sxJump jump;
  fxPushJump(the, &jump);
  // The throw is caught right here so that the engine builds the error object first and a name can
  // then be added to it. The "%s" keeps percent signs in message literal.
  if (_setjmp(jump.buffer) == 0) fxThrowMessage(the, nullptr, 0, code, "%s", message);
  the->stack = jump.stack;
  the->scope = jump.scope;
  the->frame = jump.frame;
  // With this record unlinked, the final fxJump goes on to the caller's record; otherwise it would
  // come back here.
  the->firstJump = jump.previous;
  sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
  if (exception->kind == SX_REFERENCE_KIND) {
    // The own name goes after the last property and hides an inherited one. An exception that is
    // not an object is thrown on without it.
    sxSlot* property = fxNextSlot(the, fxLastProperty(the, exception->value.reference), SX_ID_NAME,
                                  SX_DONT_ENUM_FLAG);
    fxCopyStringFromBytes(the, property, name);
  }
  fxJump(the);
}
