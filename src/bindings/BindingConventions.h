// What every host function of the script bindings shares: reading
// arguments, `this` and the native object behind a script object from the
// machine's current frame by the value rules, writing results, and making
// host objects. Host functions never throw for unusable arguments: they
// return and leave the result as it was.
#pragma once
#include <cstdint>

#include "Objects.h"
#include "Script.h"
#include "host/ScriptHost.h"

class HTML_NODE;
class HTML_TREE;

// The integer rule's value for "no integer".
constexpr int32_t JS_NO_INTEGER = INT32_MIN;
// Texts the bindings copy are limited to this many code units.
constexpr int32_t JS_TEXT_LIMIT = VOZU_TEXT_LIMIT;

// Classes of the bindings beyond the host's own codes.
enum : int {
  JS_CLASS_COLLECTION = 57,
  JS_CLASS_STRING_MAP = 58,
  JS_CLASS_TOKEN_LIST = 59,
  JS_CLASS_STYLE_DECLARATION = 60,
  JS_CLASS_STYLE_SHEET = 61,
  JS_CLASS_SELECTION = 62,
  JS_CLASS_TREE_WALKER = 63,
  JS_CLASS_CANVAS_CONTEXT = 65,
  JS_CLASS_PATH = 66,
  JS_CLASS_FORM_DATA = 73,
  JS_CLASS_MEDIA_QUERY_LIST = 74,
  JS_CLASS_MEDIA_STREAM = 76,
  JS_CLASS_LOCALE = 77,
  JS_CLASS_TEXT_ENCODER = 78,
  JS_CLASS_BLOB = 79,
  JS_CLASS_STORAGE = 81,
  JS_CLASS_IDB_FACTORY = 82,
  JS_CLASS_REQUEST = 83,
  JS_CLASS_WORKER = 84,
  JS_CLASS_MESSAGE_CHANNEL = 85,
};

// Argument i of the call, or null when the call passed fewer.
sxSlot* JsArg(sxMachine* the, int32_t i);
inline sxSlot* JsResult(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
inline sxSlot* JsTarget(sxMachine* the) { return the->frame + SX_FRAME_TARGET; }

// Object rule: the instance of an instance or non-null reference cell.
sxSlot* JsObjectOf(const sxSlot* cell);
// Function rule.
bool JsIsCallable(const sxSlot* object);
// Host-object rule: the host cell of a custom host object (any class when
// code is 0), else null.
sxSlot* JsHostCell(const sxSlot* object, int code = 0);
// Integer rule: JS_NO_INTEGER when the cell gives no integer.
int32_t JsIntegerOf(const sxSlot* cell);
// Number rule: false when missing.
bool JsNumberOf(const sxSlot* cell, double& number);
// Boolean rule: 0 or 1, -1 when absent.
int JsBooleanOf(const sxSlot* cell);
// Text rule: the string's units and length; false when not a string.
bool JsTextOf(const sxSlot* cell, const sxUnit*& units, int32_t& length);
// Throws RangeError when a text of length units would not fit a node's
// text (JS_TEXT_LIMIT): such a text is refused whole, never cut.
void JsRefuseLongText(sxMachine* the, int64_t length, const char* what);
// A zero-terminated copy of a string cell's units (the cell's own storage may
// move while more values are made); false for other values and past the limit.
bool JsCopyText(const sxSlot* cell, TEXT<char16_t>& text);

// The `this` rule: the instance of a reference `this`, else null.
sxSlot* JsThis(sxMachine* the);
// The host cell of `this` when it is a host object of that class.
sxSlot* JsThisCell(sxMachine* the, int code);
// The host whose window the object is, among the pages sharing this machine.
VOZU* JsWindowHost(sxMachine* the, const sxSlot* object);
// The node behind `this`: a node's, a window's document node, else the
// running page's document node.
HTML_NODE* JsThisNode(sxMachine* the);
// The node of a node object (classes 52 to 56), else null.
HTML_NODE* JsNodeOf(const sxSlot* cell);
// The class code of a node object, 0 for anything else.
int JsNodeClassOf(const sxSlot* cell);
// The tree of a node, found at its first ancestor of kind root; null when none.
HTML_TREE* JsTreeOf(const HTML_NODE* node);

// Results.
void JsReturnNull(sxMachine* the);
void JsReturnBoolean(sxMachine* the, bool value);
void JsReturnInteger(sxMachine* the, int32_t value);
void JsReturnNumber(sxMachine* the, double value);
void JsReturnText(sxMachine* the, const sxUnit* units, int32_t length);
void JsReturnEmptyText(sxMachine* the);
void JsReturnConstant(sxMachine* the, const sxUnit* text);
// A reference to the object, null when it is missing.
void JsReturnObject(sxMachine* the, sxSlot* instance);
// A promise already rejected with false (a request the program always refuses).
void JsReturnRefusal(sxMachine* the);
// An iterator over this object, when it is a host object of the class, whose
// steps call next; nothing otherwise.
void JsReturnIterator(sxMachine* the, int code, sxCallback next);
// The node's script object (made on first use), null for no node.
void JsReturnNode(sxMachine* the, HTML_NODE* node);

// The ID of a built-in name, looked up once per call site.
#define JS_ID(name)                                  \
  ([]() -> uint16_t {                                \
    static const uint16_t id = VozuNameID(u##name);  \
    return id;                                       \
  }())

// The ID of a name built from a prefix and a text, made when new; 0 when
// no name can be made (then the prefix alone).
uint16_t JsPrefixedID(sxMachine* the, const char16_t* prefix, const sxUnit* units, int32_t length);

// An own property read past the class hooks, null when absent.
sxSlot* JsOwnValue(sxMachine* the, sxSlot* object, uint16_t ID);
// An own property written past the class hooks; false when it cannot be.
bool JsSetOwnValue(sxMachine* the, sxSlot* object, uint16_t ID, const sxSlot* value);

// The name ID of the running function (an alias constructor tells its
// class which name it was called by); 0 when it has no name.
uint16_t JsCalleeNameID(sxMachine* the);

// The script host of the page whose tree holds the node: the running one,
// or a page sharing its machine (a same-origin frame or its parent); the
// running host when none is found. Names and values of a node are atoms of
// that page.
VOZU* JsHostOf(sxMachine* the, const HTML_NODE* node);
// The atom of a text in the page of the node; null when none can be made.
ATOM* JsAtomFor(sxMachine* the, const HTML_NODE* node, const sxUnit* units, long length);

// Runs work in the host's machine outside any entry (while a page sets up
// its scripts): with the host's window as global and the host as link,
// under a jump record of its own. False when the work jumped out.
bool JsWithinHost(VOZU* host, void (*work)(sxMachine* the, void* context), void* context);
// Throws an error of the kind code whose name is the given one (an error
// the engine has no kind for: "SecurityError", "QuotaExceededError").
[[noreturn]] void JsThrowNamed(sxMachine* the, int32_t code, const char* name, const char* message);
