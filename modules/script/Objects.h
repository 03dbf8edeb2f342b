// Objects of the script engine: the per-instance operations that route to
// the ordinary or the proxy implementation, property lookup, definition and
// deletion, the builders' chain functions, the walk over an object's own
// keys with descriptors and the for-in enumerator, the array store with the
// arguments objects, function naming, and the stack operations by which
// native code sets, defines and deletes properties.
#pragma once
#include "Script.h"

// Instance flags beyond those of Script.h.
enum : uint8_t {
  SX_FIELDS_FLAG = 0x02,         // a class prototype holding field initialisers, or an instance of one
  SX_CALL_SHORTCUT_FLAG = 0x04,  // the call function: called with a callable this, call that directly
  SX_SERIALISING_FLAG = 0x10,
};

// Flags of a function's code cell beyond the internal data flags.
enum : uint8_t {
  SX_CONSTRUCTOR_CODE_FLAG = 0x20,  // the function can be called with new
  SX_ASYNC_CODE_FLAG = 0x40,        // an async function (not a generator): a call returns a promise
};

// Whether new may call the function: constructors of host classes and
// built-ins, plain script functions and classes, bound functions and proxies
// over one.
bool fxIsConstructor(sxMachine* the, sxSlot* instance);
// TypeError "'name' is not a constructor" unless it is one.
void fxCheckConstructor(sxMachine* the, sxSlot* function);

// Options of fxGetProperty and fxSetProperty.
enum : int {
  SX_OWN = 0x01,
  SX_ANY = 0x02,
  SX_DECLARED = 0x04,       // set: no undeclared-name check
  SX_ANONYMOUS = 0x08,      // set: (0, negative) adds an anonymous cell after the internal run
  SX_NO_HOOK = 0x10,
};

// Definition masks.
enum : int {
  SX_DEFINE_INTERNAL = 0x01,
  SX_DEFINE_CONFIGURABLE = 0x02,
  SX_DEFINE_ENUMERABLE = 0x04,
  SX_DEFINE_WRITABLE = 0x08,
  SX_DEFINE_PRIVATE = 0x10,
  SX_DEFINE_GETTER = 0x20,
  SX_DEFINE_SETTER = 0x40,
  SX_DEFINE_DECLARED = 0x80,
  SX_DEFINE_ATTRIBUTES = 0x0E,
};

// Walk flags of fxEachInstanceProperty.
enum : uint8_t {
  SX_WALK_ENUMERABLE = 0x01,
  SX_WALK_STRINGS = 0x02,
  SX_WALK_SYMBOLS = 0x04,
  SX_WALK_DESCRIBE = 0x08,
  SX_WALK_VALUES = 0x10,
  SX_WALK_REDEFINE = 0x40,
};

// Flags of begin_function's operand.
enum : uint8_t {
  SX_FUNCTION_ASYNC = 0x01,
  SX_FUNCTION_STRICT = 0x02,
  SX_FUNCTION_BASE = 0x04,
  SX_FUNCTION_DERIVED = 0x08,
  SX_FUNCTION_METHOD = 0x10,
  SX_FUNCTION_ARROW = 0x20,
};

enum : int32_t {
  SX_MAX_ARRAY_LENGTH = 2147483647,
  SX_MAX_STORE_SPACE = 67108863,  // cells a chunk can hold
  SX_STACK_MARGIN = 64,  // cells kept free below any unbounded push
};

// IDs of built-in names the object code uses.
enum : uint16_t {
  SX_ID_SYMBOL_ASYNC_ITERATOR = 2,
  SX_ID_SYMBOL_HAS_INSTANCE = 3,
  SX_ID_ARRAY_BUFFER = 27,
  SX_ID_PROXY = 162,
  SX_ID_BOUND_FUNCTION = 306,
  SX_ID_CALLEE = 323,
  SX_ID_CALLER = 324,
  SX_ID_CONFIGURABLE = 384,
  SX_ID_DONE = 487,
  SX_ID_ENUMERABLE = 509,
  SX_ID_GET = 567,
  SX_ID_ITERABLE = 724,
  SX_ID_RESULT = 981,
  SX_ID_SET = 1026,
  SX_ID_VALUE = 1216,
  SX_ID_WRITABLE = 1236,
};

// A row of a builder table; a null callback ends the table.
struct sxBuilder {
  int32_t ID;
  int32_t length;
  sxCallback callback;
};

typedef void (*sxStep)(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property);

// ---- Instances and prototypes ---------------------------------------------

sxSlot* fxNewInstanceOf(sxMachine* the);
// Throws "stack overflow" unless count cells and a margin fit on the stack.
void fxCheckStackRoom(sxMachine* the, int64_t count);
void fxProvideInstance(sxMachine* the, sxSlot* function, sxSlot* target);
void fxInitializeFields(sxMachine* the, sxSlot* home, sxSlot* instance);
sxSlot* fxHomeObjectOf(sxMachine* the, sxSlot* function);
void fxCallInstance(sxMachine* the, sxSlot* function, sxSlot* thisSlot, sxSlot* arguments);
void fxConstructInstance(sxMachine* the, sxSlot* function, sxSlot* arguments, sxSlot* target);
void fxCallObject(sxMachine* the, sxSlot* function, sxSlot* thisSlot, sxSlot* arguments);
void fxConstructObject(sxMachine* the, sxSlot* function, sxSlot* arguments, sxSlot* target);

int fxDefineInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor,
                             int mask);
int fxDeleteInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);
int fxGetInstanceOwnProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor);
int fxGetInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* receiver,
                          sxSlot* result);
int fxHasInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);
int fxSetInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value,
                          sxSlot* receiver);
void fxEachInstanceProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context,
                            sxSlot* instance);
void fxStepInstanceProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, uint16_t ID,
                            int32_t index, sxSlot* property);
void fxEnumerateInstance(sxMachine* the, sxSlot* instance);
int fxIsInstanceExtensible(sxMachine* the, sxSlot* instance);
int fxPreventInstanceExtensions(sxMachine* the, sxSlot* instance);
int fxGetInstancePrototype(sxMachine* the, sxSlot* instance, sxSlot* out);
int fxSetInstancePrototype(sxMachine* the, sxSlot* instance, sxSlot* value);

int fxIsObjectExtensible(sxMachine* the, sxSlot* instance);
int fxPreventObjectExtensions(sxMachine* the, sxSlot* instance);
int fxGetObjectPrototype(sxMachine* the, sxSlot* instance, sxSlot* out);
int fxSetObjectPrototype(sxMachine* the, sxSlot* instance, sxSlot* value);

// Whether the instance's first cell is internal and of that kind.
inline bool fxIsKind(const sxSlot* instance, int8_t kind) {
  return instance && instance->next && (instance->next->flag & SX_INTERNAL_FLAG) && instance->next->kind == kind;
}
// The first cell after the run of internal cells.
inline sxSlot* fxSkipInternal(sxSlot* instance) {
  sxSlot* cell = instance->next;
  while (cell && (cell->flag & SX_INTERNAL_FLAG)) cell = cell->next;
  return cell;
}

// The cell of a named key among the first SX_PROPERTY_CACHE_HOPS cells of a
// plain object's list (no internal run, no hooks, extensible), or null when
// it lies further or the object is another kind: the lookup that needs no
// cache. Private names are the caller's to rule out.
[[gnu::always_inline]] inline sxSlot* fxNearOwnCell(const sxSlot* instance, uint16_t ID) {
  if (instance->kind != SX_INSTANCE_KIND || (instance->flag & (SX_CUSTOM_FLAG | SX_NOT_EXTENSIBLE_FLAG))) return nullptr;
  sxSlot* cell = instance->next;
  if (cell && (cell->flag & SX_INTERNAL_FLAG)) return nullptr;
  for (int32_t hops = 0; cell && hops < SX_PROPERTY_CACHE_HOPS; cell = cell->next, hops++)
    if (cell->ID == ID) return cell;
  return nullptr;
}

// Proxies until the built-ins land: every operation is the ordinary one on
// the target; a proxy without a target refuses.
int fxDefineProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor, int mask);
int fxDeleteProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index);
int fxGetProxyOwnProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor);
int fxGetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* receiver, sxSlot* result);
int fxHasProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index);
int fxSetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* value, sxSlot* receiver);
void fxEachProxyProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, sxSlot* proxy);
void fxStepProxyProperty(sxMachine* the, sxSlot* proxy, uint8_t flags, sxStep step, void* context, uint16_t ID,
                         int32_t index, sxSlot* property);
void fxEnumerateProxy(sxMachine* the, sxSlot* proxy);
int fxIsProxyExtensible(sxMachine* the, sxSlot* proxy);
int fxPreventProxyExtensions(sxMachine* the, sxSlot* proxy);
int fxGetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* out);
int fxSetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* value);
void fxCallProxy(sxMachine* the, sxSlot* proxy, sxSlot* thisSlot, sxSlot* arguments);
void fxConstructProxy(sxMachine* the, sxSlot* proxy, sxSlot* arguments, sxSlot* target);
sxSlot* fxAccessProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index);
// Throws RangeError "stack overflow" when little of the thread's stack or
// of the machine's cell stack is left: proxy operations recurse natively.
void fxCheckNativeStack(sxMachine* the);
// Calls or constructs the proxy of the running host frame.
void fxRunInstance(sxMachine* the, sxSlot* instance);
// The getter and setter of the proxies' shared accessor.
void fxProxyGetter(sxMachine* the);
void fxProxySetter(sxMachine* the);

// ---- Properties -----------------------------------------------------------

sxSlot* fxNextUndefinedProperty(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag);
sxSlot* fxNextNullProperty(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag);
sxSlot* fxNextBooleanProperty(sxMachine* the, sxSlot* property, int32_t value, uint16_t ID, uint8_t flag);
sxSlot* fxNextIntegerProperty(sxMachine* the, sxSlot* property, int32_t value, uint16_t ID, uint8_t flag);
sxSlot* fxNextNumberProperty(sxMachine* the, sxSlot* property, double value, uint16_t ID, uint8_t flag);
sxSlot* fxNextStringProperty(sxMachine* the, sxSlot* property, const sxUnit* text, int32_t length, uint16_t ID,
                             uint8_t flag);
sxSlot* fxNextStringXProperty(sxMachine* the, sxSlot* property, const sxUnit* text, uint16_t ID, uint8_t flag);
sxSlot* fxNextSymbolProperty(sxMachine* the, sxSlot* property, uint16_t symbol, uint16_t ID, uint8_t flag);
sxSlot* fxNextSlotProperty(sxMachine* the, sxSlot* property, const sxSlot* source, uint16_t ID, uint8_t flag);
sxSlot* fxNextHostFunctionProperty(sxMachine* the, sxSlot* property, sxCallback callback, int32_t length,
                                   uint16_t ID, uint8_t flag);
sxSlot* fxNextHostAccessorProperty(sxMachine* the, sxSlot* property, sxCallback getter, sxCallback setter,
                                   uint16_t ID, uint8_t flag);

sxSlot* fxGetProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, int options);
sxSlot* fxSetProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value, int options);
// Whether the instance's prototype chain may hold an element, which a new
// element's assignment must then ask (a setter or a read-only element up the
// chain decides it): false at once for the usual chains holding none.
bool fxMayInheritElements(sxMachine* the, sxSlot* instance);
sxSlot* fxGetGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID);
sxSlot* fxSetGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID);
int fxRemoveGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID);
sxSlot* fxGetStarProperty(sxMachine* the, sxSlot* space, uint16_t ID);
sxSlot* fxSetStarProperty(sxMachine* the, sxSlot* space, uint16_t ID);
int fxRemoveStarProperty(sxMachine* the, sxSlot* space, uint16_t ID);
sxSlot* fxSetWithProperty(sxMachine* the, sxSlot* environment, uint16_t ID);

int fxDefineProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor, int mask);
int fxDefineObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor,
                           int mask);
int fxDeleteProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);
int fxDeleteObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);
int fxGetObjectOwnProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor);
int fxGetObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* receiver,
                        sxSlot* result);
int fxHasObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);
int fxSetObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value,
                        sxSlot* receiver);

// ---- Enumeration and descriptors -----------------------------------------

void fxEachObjectProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context,
                          sxSlot* instance);
void fxStepObjectProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, uint16_t ID,
                          int32_t index, sxSlot* property);
void fxEnumerateObject(sxMachine* the, sxSlot* instance);
// A key of an enumerator made by fxEnumerateOwnKeys: visited only while an
// own enumerable property.
enum : uint8_t { SX_ENUMERATE_OWN_FLAG = 0x20 };
void fxEnumerateOwnKeys(sxMachine* the, sxSlot* instance);
void fxEnumerateProperty(sxMachine* the, void* list, uint16_t ID, int32_t index, sxSlot* property);
void fxWalkProperties(sxMachine* the, sxSlot* instance, sxStep step, uint8_t flags);
void fxWalkPropertyName(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property);
void fxWalkPropertyValue(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property);
void fxWalkPropertyFull(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property);
void fxDescribeProperty(sxMachine* the, sxSlot* property, int mask);
int fxDescriptorToSlot(sxMachine* the, sxSlot* descriptor);
int fxIsPropertyCompatible(sxMachine* the, sxSlot* property, sxSlot* descriptor, int mask);

// ---- Functions ------------------------------------------------------------

// Replaces the prototype on the stack top by a new script function without
// byte code, named after ID when not 0.
sxSlot* fxNewFunctionInstance(sxMachine* the, uint16_t ID);
void fxRenameFunction(sxMachine* the, sxSlot* instance, uint16_t ID, uint16_t formerID, const sxUnit* prefix);
int fxFunctionInstanceFlags(sxMachine* the, sxSlot* instance);
int fxIsBaseFunctionInstance(sxMachine* the, sxSlot* instance);
// The callable instance the cell refers to, or "not a function instance".
sxSlot* fxCheckFunctionInstance(sxMachine* the, sxSlot* slot);
// Gives the function on the stack top its default prototype object.
void fxDefaultFunctionPrototype(sxMachine* the);
void fx_Function(sxMachine* the);
// The Function constructors' work: compiles head, the parameters joined by
// ", ", "){", the body and "})", then makes the result the new function.
void fxMakeFunctionFromText(sxMachine* the, const sxUnit* head);
void fx_Function_prototype_apply(sxMachine* the);
void fx_Function_prototype_bind(sxMachine* the);
void fx_Function_prototype_bound(sxMachine* the);
void fx_Function_prototype_call(sxMachine* the);
void fx_Function_prototype_toString(sxMachine* the);
void fx_Function_prototype_hasInstance(sxMachine* the);
void fx_Function_prototype_arguments(sxMachine* the);
void fx_Function_prototype_caller(sxMachine* the);
extern const sxBuilder gx_Function_prototype_builders[];

// ---- The array store and arguments objects -------------------------------

// The index an element cell keeps in the low half of its next word.
inline int32_t fxElementIndex(const sxSlot* element) { return int32_t(uint32_t(uintptr_t(element->next))); }
inline void fxSetElementIndex(sxSlot* element, int32_t index) {
  element->next = (sxSlot*)uintptr_t(uint32_t(index));
}

// An array literal's values: the count on top, the values below it (the
// last first) replaced by a new array of them, a store of numbers when every
// one is a number.
void fxNewNumberArray(sxMachine* the);

// The run loop's shortcut to an element of an array whose store is dense:
// the cell the property machinery would answer for index, or null.
[[gnu::always_inline]] inline sxSlot* fxDenseArrayElement(sxSlot* instance, int32_t index) {
  sxSlot* store = instance->kind == SX_INSTANCE_KIND ? instance->next : nullptr;
  if (!store || !(store->flag & SX_INTERNAL_FLAG) || store->kind != SX_ARRAY_KIND || store->pad) return nullptr;
  sxSlot* items = store->value.array.address;
  int32_t size = int32_t(store->value.array.length);
  if (!items || index < 0 || index >= size || fxElementIndex(items + size - 1) != size - 1) return nullptr;
  return items + index;
}

sxSlot* fxNewArrayInstance(sxMachine* the);
int32_t fxGetArraySize(sxMachine* the, sxSlot* store);
void fxSetArraySize(sxMachine* the, sxSlot* store, int32_t size);
int32_t fxGetArraySpace(sxMachine* the, sxSlot* store);
sxSlot* fxSetArraySpace(sxMachine* the, sxSlot* store, int32_t space);
int32_t fxGetArrayLength(sxMachine* the, sxSlot* instance, sxSlot* first);
sxSlot* fxSetArrayLength(sxMachine* the, sxSlot* store, int32_t length, int truncate);
// A length a script sets, truncating. From 2^31 on it is kept as a number:
// the store's indexes end below it, and the indexes past them are named
// properties of the array, deleted too when the length drops below them.
sxSlot* fxAssignArrayLength(sxMachine* the, sxSlot* instance, double length);
sxSlot* fxGetArrayProperty(sxMachine* the, sxSlot* store, int32_t index);
sxSlot* fxSetArrayProperty(sxMachine* the, sxSlot* instance, sxSlot* store, int32_t index);
int fxDeleteArrayProperty(sxMachine* the, sxSlot* store, int32_t index);
void fxIndexArray(sxMachine* the, sxSlot* store);
void fxCacheArray(sxMachine* the, sxSlot* instance);
int32_t fxCheckArrayLength(sxMachine* the, sxSlot* slot);
// The length a value sets on an array: an integer from 0 to 2^32 - 1
// (converted once), else a range error.
double fxToArrayLength(sxMachine* the, sxSlot* slot);
// An array given a named index past the store's (the ID's key) grows its
// length to hold it; answers 0 when its length is read-only and too short.
int fxGrowArrayLength(sxMachine* the, sxSlot* instance, uint16_t ID);
void fxConstructArrayEntry(sxMachine* the, sxSlot* key, sxSlot* value, sxSlot* result);
int fxFindArrayReference(sxMachine* the, sxSlot* store, sxSlot* value);
int fxIsArray(sxMachine* the, sxSlot* instance);
// The result object of an array method over instance, made by its species
// constructor with length, left in F[1]; *plain tells whether that was Array.
sxSlot* fxCreateArraySpecies(sxMachine* the, sxSlot* instance, int64_t length, int* plain);
sxSlot* fxGetRegularArray(sxMachine* the, sxSlot* instance);
sxSlot* fxNewArgumentsSloppyInstance(sxMachine* the, int32_t count);
sxSlot* fxNewArgumentsStrictInstance(sxMachine* the);
sxSlot* fxGetArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index);
sxSlot* fxSetArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index);
int fxRemoveArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index);
sxSlot* fxUnmapArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index);

// ---- Stack operations for native code -------------------------------------

void fxSetAll(sxMachine* the, uint16_t ID, int32_t index);
void fxSetAt(sxMachine* the);
void fxSetID(sxMachine* the, uint16_t ID);
void fxSetIndex(sxMachine* the, int32_t index);
void fxDefineAll(sxMachine* the, uint16_t ID, int32_t index, uint8_t attributes, int mask);
void fxDefineAt(sxMachine* the, uint8_t attributes, int mask);
void fxDefineID(sxMachine* the, uint16_t ID, uint8_t attributes, int mask);
void fxDefineIndex(sxMachine* the, int32_t index, uint8_t attributes, int mask);
int fxPutAt(sxMachine* the, uint8_t attributes, int mask);
int fxPutID(sxMachine* the, uint16_t ID, uint8_t attributes, int mask);
int fxDeleteAt(sxMachine* the);
void fxDeleteID(sxMachine* the, uint16_t ID);
void fxDeleteIndex(sxMachine* the, int32_t index);

// ---- Built-in tables and the global object --------------------------------

// Appends a method per row, not enumerable unless flag says otherwise, each
// with the instance as its home; answers the last property.
sxSlot* fxAppendBuilders(sxMachine* the, sxSlot* instance, const sxBuilder* rows, uint8_t flag);
// Calls function with this and count arguments read from consecutive
// cells; the result is left as the one cell on the stack top.
void fxCallSlots(sxMachine* the, sxSlot* function, const sxSlot* thisSlot, int32_t count, const sxSlot* arguments);
// The number cell of a number (an integer cell becomes a number cell in
// place) or of a Number object; null otherwise.
sxSlot* fxCheckNumber(sxMachine* the, sxSlot* slot);
// The symbol cell of a symbol or of a Symbol object other than
// Symbol.prototype; null otherwise.
sxSlot* fxCheckSymbol(sxMachine* the, sxSlot* slot);
// Reflect, made by the Proxy builder.
void fxBuildReflect(sxMachine* the);
// The missing-property hook of a non-extensible host object: the shared
// accessor whose getter calls the object's peek method with the key.
sxSlot* fxGetHostProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index);

sxSlot* fxNewHostFunctionGlobal(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID, uint8_t flags);
// The prototype on the stack top becomes the constructor's prototype and is
// replaced there by the constructor.
sxSlot* fxNewHostConstructor(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID);
sxSlot* fxNewHostConstructorGlobal(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID, uint8_t flags);
sxSlot* fxNewHostAccessorGlobal(sxMachine* the, sxCallback getter, sxCallback setter, uint16_t ID, uint8_t flags);
sxSlot* fxNewGlobalInstance(sxMachine* the);
sxSlot* fxNewIteratorInstance(sxMachine* the, sxSlot* iterable);
sxSlot* fxCheckIteratorInstance(sxMachine* the, sxSlot* slot);
void fxCloseIterator(sxMachine* the, sxSlot* slot);
void fx_species_get(sxMachine* the);
void fx_Iterator_iterator(sxMachine* the);
void fx_Enumerator(sxMachine* the);
void fx_Enumerator_next(sxMachine* the);
int fxDecodeURIEscape(sxMachine* the, const sxUnit* units);

void fx_decodeURI(sxMachine* the);
void fx_decodeURIComponent(sxMachine* the);
void fx_encodeURI(sxMachine* the);
void fx_encodeURIComponent(sxMachine* the);
void fx_escape(sxMachine* the);
void fx_eval(sxMachine* the);
void fx_isFinite(sxMachine* the);
void fx_isNaN(sxMachine* the);
void fx_parseFloat(sxMachine* the);
void fx_parseInt(sxMachine* the);
void fx_trace(sxMachine* the);
void fx_unescape(sxMachine* the);
extern const sxBuilder gx_global_builders[];

// ---- Errors and booleans ----------------------------------------------------

void fx_Error_aux(sxMachine* the);
void fx_Error(sxMachine* the);
void fx_EvalError(sxMachine* the);
void fx_RangeError(sxMachine* the);
void fx_ReferenceError(sxMachine* the);
void fx_SyntaxError(sxMachine* the);
void fx_TypeError(sxMachine* the);
void fx_URIError(sxMachine* the);
void fx_Error_toString(sxMachine* the);
// The boolean cell behind a boolean or a Boolean object, or null.
sxSlot* fxCheckBoolean(sxMachine* the, sxSlot* slot);
void fx_Boolean(sxMachine* the);
void fx_Boolean_prototype_toString(sxMachine* the);
void fx_Boolean_prototype_valueOf(sxMachine* the);
extern const sxBuilder gx_Boolean_prototype_builders[];

// ---- Host functions, custom classes and host-made objects -------------------

// The static record of a host class; every pointer may be null. Lists of
// pairs end with an ID of 0, rows with a null callback.
struct sxClassRecord {
  uint16_t code;  // 50 to 99
  uint16_t nameID;
  const uint16_t* properties;  // {ID, 0} pairs
  const sxBuilder* methods;
  const uint16_t* symbols;  // {ID, value} pairs: integer constants
  const sxBuilder* actions;  // constructor statics; a negative length makes a getter
  sxCallback getProperty;
  sxCallback setProperty;
  sxCallback enumerate;
  sxCallback resolveSpecies;
  sxCallback construct;
  int32_t constructorLength;
};

// The first (which 0) or second (which 1) hooks cell reached from a custom
// instance, or null.
sxSlot* fxCustomHooks(sxMachine* the, sxSlot* instance, int which);
int fxCallCustomHook(sxMachine* the, sxSlot* instance, sxCallback hook, uint16_t ID, int32_t index, sxSlot* value,
                     sxSlot* out);
sxSlot* fxMakeCustomPrototype(sxMachine* the, const sxClassRecord* record, sxSlot* parent);
sxSlot* fxBuildCustomClass(sxMachine* the, const sxClassRecord* record, sxSlot* parent);
sxSlot* fxBuildCustomAlias(sxMachine* the, const sxClassRecord* record, uint16_t ID);
sxSlot* fxCustomizeGlobal(sxMachine* the, const sxClassRecord* record);
sxSlot* fxAddCustomGlobal(sxMachine* the, int code, void* data);
sxSlot* fxMakeObject(sxMachine* the);
sxSlot* fxMakeStringObject(sxMachine* the, const sxUnit* text);
sxSlot* fxMakeArrayObject(sxMachine* the);
sxSlot* fxMakeErrorObject(sxMachine* the, int32_t code, const sxUnit* message);
sxSlot* fxMakeCustomObject(sxMachine* the, int code, uint16_t subKind, void* data, void* word0, sxSlot* word1);
sxSlot* fxMakeSpecificObject(sxMachine* the, sxSlot* constructor, void* data);
sxSlot* fxMakeIteratorFor(sxMachine* the, sxSlot* iterable, sxCallback next);
// Constructs: the stack holds the constructor, the count and the arguments;
// the result replaces them.
void fxNew(sxMachine* the);
sxSlot* fxNewHostObject(sxMachine* the, void* data);
sxSlot* fxNewHostInstance(sxMachine* the);
// The native pointer of a host object; a TypeError when it has none.
void* fxGetHostData(sxMachine* the, sxSlot* slot);

// ---- Arrays -----------------------------------------------------------------

void fx_Array_prototype_concat(sxMachine* the);
void fx_Array_prototype_entries(sxMachine* the);
void fx_Array_prototype_every(sxMachine* the);
void fx_Array_prototype_fill(sxMachine* the);
void fx_Array_prototype_filter(sxMachine* the);
void fx_Array_prototype_find(sxMachine* the);
void fx_Array_prototype_findIndex(sxMachine* the);
void fx_Array_prototype_forEach(sxMachine* the);
void fx_Array_prototype_includes(sxMachine* the);
void fx_Array_prototype_indexOf(sxMachine* the);
void fx_Array_prototype_join(sxMachine* the);
void fx_Array_prototype_toString(sxMachine* the);
void fx_Object_prototype_toString(sxMachine* the);
void fx_Array_prototype_keys(sxMachine* the);
void fx_Array_prototype_lastIndexOf(sxMachine* the);
void fx_Array_prototype_map(sxMachine* the);
void fx_Array_prototype_pop(sxMachine* the);
void fx_Array_prototype_push(sxMachine* the);
void fx_Array_prototype_reduce(sxMachine* the);
void fx_Array_prototype_reduceRight(sxMachine* the);
void fx_Array_prototype_reverse(sxMachine* the);
void fx_Array_prototype_shift(sxMachine* the);
void fx_Array_prototype_slice(sxMachine* the);
void fx_Array_prototype_some(sxMachine* the);
void fx_Array_prototype_sort(sxMachine* the);
void fx_Array_prototype_splice(sxMachine* the);
void fx_Array_prototype_unshift(sxMachine* the);
void fx_Array_prototype_values(sxMachine* the);
void fx_ArrayIterator_prototype_next(sxMachine* the);
void fx_Array(sxMachine* the);
void fx_Array_from(sxMachine* the);
void fx_Array_isArray(sxMachine* the);
void fx_Array_of(sxMachine* the);
extern const sxBuilder gx_Array_prototype_builders[];
extern const sxBuilder gx_Array_builders[];

// ---- Generators ---------------------------------------------------------------

// The states of a generator (its fourth cell). A body stopped by
// yield_result has yielded a result object that next answers as it is.
enum : int32_t {
  SX_GENERATOR_NOT_STARTED = -1,
  SX_GENERATOR_SUSPENDED = 0,
  SX_GENERATOR_RUNNING = 1,
  SX_GENERATOR_YIELDED_RESULT = 2,
};

// Resumes a generator's body with value (or none) as the value of its yield;
// the next yielded or returned value is left on the stack top.
void fxResumeCode(sxMachine* the, sxSlot* generator, sxSlot* value);
sxSlot* fxNewGeneratorInstance(sxMachine* the);
sxSlot* fxNewGeneratorFunctionInstance(sxMachine* the, uint16_t ID);
sxSlot* fxCheckGeneratorInstance(sxMachine* the, sxSlot* slot);
void fx_Generator_prototype_aux(sxMachine* the, uint8_t mode);
void fx_Generator_prototype_next(sxMachine* the);
void fx_Generator_prototype_return(sxMachine* the);
void fx_Generator_prototype_throw(sxMachine* the);
void fx_Generator(sxMachine* the);
void fx_GeneratorFunction(sxMachine* the);
void fx_AsyncGeneratorFunction(sxMachine* the);
extern const sxBuilder gx_Generator_prototype_builders[];
// Runs a generator's body from where it stopped until it yields, awaits or
// ends; one cell is left on the stack.
void fxRunGeneratorCode(sxMachine* the, sxSlot* generator, sxSlot* value);

// Async generators: a generator whose fourth cell holds its queue, an
// instance of two cells, the state and the first request. A request holds
// its mode, value, promise and the next request.
enum : int32_t {
  SX_ASYNC_GENERATOR_START = 0,
  SX_ASYNC_GENERATOR_SUSPENDED = 1,
  SX_ASYNC_GENERATOR_RUNNING = 2,
  SX_ASYNC_GENERATOR_AWAITING = 3,
  SX_ASYNC_GENERATOR_DONE = 4,
};
// With the prototype on the stack top, replaced by the new generator.
sxSlot* fxNewAsyncGeneratorInstance(sxMachine* the);
sxSlot* fxNewAsyncGeneratorFunctionInstance(sxMachine* the, uint16_t ID);
// The state cell of an async generator; null for any other generator.
sxSlot* fxAsyncGeneratorState(sxSlot* generator);
// Goes on after an await: runs the body until it awaits, yields or ends,
// settles the request it served, then serves the queued ones. One cell is
// left on the stack.
void fxStepAsyncGenerator(sxMachine* the, sxSlot* generator, sxSlot* value);
// Pushes the promise that awaiting value waits on: value itself when it is a
// promise whose constructor is Promise, else a new promise resolved with it.
sxSlot* fxPushAwaitedPromise(sxMachine* the, sxSlot* value);

// ---- Eval -----------------------------------------------------------------------

// Runs a compiled script with that this (null for undefined), closures
// environment, home object and module; the completion value is left on the
// top. A module receives the host table "@" in place of the global. Given a
// caller's frame, the script shares its this binding and new.target.
void fxRunScriptIn(sxMachine* the, sxScript* script, sxSlot* self, sxSlot* environment, sxSlot* home,
                   sxSlot* module = nullptr, const sxSlot* caller = nullptr);
// Direct eval over the arguments and count on the stack top.
void fxRunEval(sxMachine* the);
// Passes a failure on from a native jump record; past the deadline it passes
// the script's catch records as the deadline jump does.
[[noreturn]] void fxJumpOn(sxMachine* the);

// ---- Promises -------------------------------------------------------------------

// States of a promise, kept in its first cell.
enum : int32_t { SX_PROMISE_NEW = 0, SX_PROMISE_PENDING = 1, SX_PROMISE_FULFILLED = 2, SX_PROMISE_REJECTED = 3 };

int32_t fxPromiseState(sxSlot* promise);
// The cell holding the value or the reason once settled.
sxSlot* fxPromiseValue(sxSlot* promise);
// Resolves (flag not 0) or rejects the promise from native code.
void fxSetPromiseResult(sxMachine* the, sxSlot* promise, sxSlot* value, int flag);
// A new pending promise of the Promise prototype, left on the stack top.
sxSlot* fxNewPendingPromise(sxMachine* the);
// Adds a reaction record {resolve, reject, onFulfilled, onRejected} to the
// promise as then does: kept while pending, its job registered once settled.
void fxAddPromiseReaction(sxMachine* the, sxSlot* promise, sxSlot* record);
// Adds a reaction with no capability, its handlers the two instances given;
// the record is left on the stack.
void fxAddPromiseHandlers(sxMachine* the, sxSlot* promise, sxSlot* onFulfilled, sxSlot* onRejected);
// Pushes the species constructor of this, or the fallback.
void fxPushSpeciesConstructor(sxMachine* the, sxSlot* fallback);
void fxCheckPromiseCapability(sxMachine* the, sxSlot* executor, sxSlot* resolve, sxSlot* reject);
// Pushes the closure of a new already-resolved flag and returns the flag.
sxSlot* fxNewPromiseAlready(sxMachine* the);
// Resolving functions, left on the stack top.
sxSlot* fxNewPromiseFunction(sxMachine* the, sxSlot* flag, sxSlot* promise, sxSlot* function);
sxSlot* fxNewPromiseFunctionAll(sxMachine* the, sxSlot* flag, sxSlot* values, int32_t index, sxSlot* counter,
                                sxSlot* promise, sxSlot* resolve);
void fxBuildPromiseCapability(sxMachine* the);
void fxCallPromise(sxMachine* the);
void fxCallPromiseAll(sxMachine* the);
void fxResolvePromise(sxMachine* the);
void fxRejectPromise(sxMachine* the);
// The thenable job: then(resolve, reject) on this; an error rejects.
void fxRunThenable(sxMachine* the);
void fxOnResolvedPromise(sxMachine* the);
void fxOnRejectedPromise(sxMachine* the);
void fx_Promise(sxMachine* the);
void fx_Promise_prototype_catch(sxMachine* the);
void fx_Promise_prototype_then(sxMachine* the);
void fx_Promise_all(sxMachine* the);
void fx_Promise_race(sxMachine* the);
void fx_Promise_reject(sxMachine* the);
void fx_Promise_resolve(sxMachine* the);
extern const sxBuilder gx_Promise_prototype_builders[];
extern const sxBuilder gx_Promise_builders[];
