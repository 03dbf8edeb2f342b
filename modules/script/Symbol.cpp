// The Symbol function with its registry (one symbol per description),
// Symbol.for and Symbol.keyFor, the Symbol wrapper object, the methods of
// Symbol.prototype and the well-known symbols as properties of Symbol.
#include "Objects.h"

namespace {

// Key IDs of the property names installed by fxBuildSymbol. kIDSymbol names the global
// constructor, kIDFor and kIDKeyFor its two functions, and the rest the well-known symbols.
enum : uint16_t {
  kIDSymbol = 197,
  kIDAsyncIterator = 273,
  kIDFor = 545,
  kIDHasInstance = 647,
  kIDIsConcatSpreadable = 702,
  kIDIterator = 725,
  kIDKeyFor = 731,
  kIDMatch = 769,
  kIDObservable = 821,
  kIDReplace = 959,
  kIDSearch = 1013,
  kIDSpecies = 1090,
  kIDSplit = 1093,
  kIDToPrimitive = 1175,
  kIDToStringTag = 1178,
  kIDUnscopables = 1205,
};

// The well-known symbols hold consecutive IDs from this one on; fxBuildSymbol counts up from it.
enum : uint16_t { kFirstWellKnownSymbol = 2 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// The symbol of a description, made on first use.
void MakeSymbol(sxMachine* the, sxSlot* description) {
  const sxUnit* text = u"";
  int32_t length = 0;
  // A null description leaves the empty text, so every call without one reaches the same atom.
  if (description) {
    // The conversion happens in the cell itself, so the length can be read from it only
    // afterwards.
    text = fxToString(the, description);
    length = description->value.string.length;
  }
  // The symbol's identity is the ID of this atom. Equal texts find the same atom in the symbol
  // table and so give equal symbols.
  sxSlot* key = fxMakeAtom(the, text, length, SX_ATOM_COPY, SX_SYMBOL_TABLE);
  sxSlot* result = Result(the);
  result->kind = SX_SYMBOL_KIND;
  // Clear the whole word first: written after the ID, this would wipe it.
  result->value.words.w0 = nullptr;
  result->value.symbol.ID = key->ID;
}

// Accepts a symbol or its wrapper as this. The callers use the cell untested, relying on the throw
// not to return.
sxSlot* ThisSymbol(sxMachine* the) {
  sxSlot* cell = fxCheckSymbol(the, the->frame + SX_FRAME_THIS);
  if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a symbol");
  return cell;
}

void SetSymbol(sxMachine* the, uint16_t ID) {
  sxSlot* result = Result(the);
  result->kind = SX_SYMBOL_KIND;
  result->value.words.w0 = nullptr;
  result->value.symbol.ID = ID;
}

}  // namespace

// Answers the cell that holds the symbol's ID: the slot itself for a primitive, the slot after the
// instance for a wrapper, null for anything else. Symbol.prototype is built as a wrapper too but
// is refused here, as its ID 0 is only a filler.
sxSlot* fxCheckSymbol(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_SYMBOL_KIND) return slot;
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!instance || instance == fxGetInstance(the, fxCell(the, SX_SYMBOL_PROTOTYPE_CELL))) return nullptr;
  return fxIsKind(instance, SX_SYMBOL_KIND) ? instance->next : nullptr;
}

// The internal slot must come directly after the instance, where fxCheckSymbol looks for it. ID 0
// stands until a caller stores a real one.
sxSlot* fxNewSymbolInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* internal = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  internal->kind = SX_SYMBOL_KIND;
  internal->value.words.w0 = nullptr;
  internal->value.symbol.ID = 0;
  return instance;
}

void fx_Symbol(sxMachine* the) {
  // A target other than undefined means the call came through new, which symbols do not allow.
  if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "new Symbol");
  // Only a missing argument takes this path; an explicit undefined is converted to text below like
  // other values.
  if (fxArgCount(the) < 1) return MakeSymbol(the, nullptr);
  // Work on a stack copy, because MakeSymbol converts its cell in place and the caller's argument
  // must stay as it was.
  sxSlot* description = fxPush(the);
  *description = *fxArg(the, 0);
  description->next = nullptr;
  MakeSymbol(the, description);
  fxPop(the);
}

void fx_Symbol_for(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no key parameter");
  sxSlot* description = fxPush(the);
  *description = *fxArg(the, 0);
  // The copied link belongs to the argument's cell, not to this one.
  description->next = nullptr;
  MakeSymbol(the, description);
  fxPop(the);
}

void fx_Symbol_keyFor(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no sym parameter");
  sxSlot* cell = fxCheckSymbol(the, fxArg(the, 0));
  if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a symbol");
  sxSlot* key = fxReadAtom(the, cell->value.symbol.ID);
  // For an unknown ID, a key flagged as not enumerable or a key without text, the result cell is
  // left untouched.
  if (!key || (key->flag & SX_DONT_ENUM_FLAG) || !key->value.key.string) return;
  sxSlot* result = Result(the);
  // The result points at the key's own text; nothing is copied.
  result->kind = SX_STRING_X_KIND;
  result->value.string.data = key->value.key.string;
  result->value.string.length = fxstrlen(key->value.key.string);
}

void fx_Symbol_prototype_toString(sxMachine* the) {
  sxSlot* cell = ThisSymbol(the);
  // The symbol goes into the result first, since fxSymbolToString then replaces it there with its
  // text.
  SetSymbol(the, cell->value.symbol.ID);
  fxSymbolToString(the, Result(the));
}

void fx_Symbol_prototype_valueOf(sxMachine* the) { SetSymbol(the, ThisSymbol(the)->value.symbol.ID); }

void fx_Symbol_prototype_toPrimitive(sxMachine* the) { SetSymbol(the, ThisSymbol(the)->value.symbol.ID); }

// A row with a null function ends the table. The toPrimitive method is added separately in
// fxBuildSymbol because it takes a symbol as key and is also read-only.
const sxBuilder gx_Symbol_prototype_builders[] = {
    {SX_ID_TO_STRING, 0, fx_Symbol_prototype_toString},
    {SX_ID_VALUE_OF, 0, fx_Symbol_prototype_valueOf},
    {0, 0, nullptr},
};

const sxBuilder gx_Symbol_builders[] = {
    {kIDFor, 1, fx_Symbol_for},
    {kIDKeyFor, 1, fx_Symbol_keyFor},
    {0, 0, nullptr},
};

// Builds the prototype on the stack, then the constructor. In both, last is the tail of the
// property chain, and each call appends after it and returns the new tail.
void fxBuildSymbol(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewSymbolInstance(the);
  sxSlot* last = fxAppendBuilders(the, prototype, gx_Symbol_prototype_builders, SX_DONT_ENUM_FLAG);
  last = fxNextHostFunctionProperty(the, last, fx_Symbol_prototype_toPrimitive, 1, SX_ID_SYMBOL_TO_PRIMITIVE,
                                    SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  fxNextStringXProperty(the, last, u"Symbol", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_SYMBOL_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_SYMBOL_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* function = fxNewHostConstructorGlobal(the, fx_Symbol, 0, kIDSymbol, SX_DONT_ENUM_FLAG);
  last = fxAppendBuilders(the, function, gx_Symbol_builders, SX_DONT_ENUM_FLAG);
  // The order fixes the IDs, counted from 2: asyncIterator gets 2, hasInstance 3, iterator 5 and
  // unscopables 14. Inserting a name in the middle renumbers those after it.
  static const uint16_t names[] = {kIDAsyncIterator, kIDHasInstance, kIDIsConcatSpreadable, kIDIterator, kIDMatch,
                                   kIDObservable,    kIDReplace,     kIDSearch,             kIDSpecies,  kIDSplit,
                                   kIDToPrimitive,   kIDToStringTag, kIDUnscopables};
  uint16_t symbol = kFirstWellKnownSymbol;
  for (uint16_t name : names) last = fxNextSymbolProperty(the, last, symbol++, name, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
}
