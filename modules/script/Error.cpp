// The Error constructor and its six kinds with their prototypes, the
// initialisation of error objects (message, name, stack text), the Error
// prototype's toString, and the Boolean constructor and prototype.
#include "Objects.h"

namespace {

// These are the name IDs under which the build functions at the end install the global
// constructors. Error itself goes in under SX_ID_ERROR, so it has no entry here.
enum : uint16_t {
  kIDBoolean = 31,
  kIDEvalError = 69,
  kIDRangeError = 164,
  kIDReferenceError = 166,
  kIDSyntaxError = 198,
  kIDTypeError = 205,
  kIDURIError = 209,
};

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// A copy of a property's value through the chain, a getter called; the
// none kind when absent.
sxSlot Read(sxMachine* the, sxSlot* instance, uint16_t ID) {
  // The value-initialised cell starts with a null next, and the none kind tells callers that the
  // property is absent, as distinct from one that holds undefined. Both uses in fx_Error_toString
  // fall back to a default in either case.
  sxSlot value{};
  value.kind = SX_NONE_KIND;
  sxSlot* property = instance ? fxGetProperty(the, instance, ID, -1, SX_ANY) : nullptr;
  if (!property) return value;
  // The getter runs with the instance as its this. Its answer lies in a result cell that the next
  // accessor call overwrites, so it is copied out here. The copy takes the cell's next along,
  // which is why callers clear that link.
  if (property->kind == SX_ACCESSOR_KIND) return *fxResolveAccessor(the, instance, property->value.accessor.getter, nullptr);
  value.kind = property->kind;
  value.value = property->value;
  return value;
}

void Construct(sxMachine* the, int cell) {
  // An undefined target means the constructor was called without new. A fresh object with the
  // prototype from the given cell then goes into the result slot. With a target, the result slot
  // is used as it stands, so both ways end in the same initialisation.
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND) {
    fxPushSlot(the, fxCell(the, cell));
    fxNewObjectInstance(the);
    *Result(the) = *the->stack;
    // The stack slot was copied whole, link included, and the result slot must not point into
    // another chain.
    Result(the)->next = nullptr;
    fxPop(the);
  }
  fx_Error_aux(the);
}

}  // namespace

void fx_Error_aux(sxMachine* the) {
  fxToInstance(the, Result(the));
  sxSlot* instance = Result(the)->value.reference;
  // Each step appends after the last cell and moves last on, so whatever the object already holds
  // stays in front and the new properties keep this order.
  sxSlot* last = fxLastProperty(the, instance);
  last = fxNextSlot(the, last, 0, SX_INTERNAL_DATA_FLAGS);
  // The internal cell without an ID marks the object as an error. It is added whether or not there
  // are arguments.
  last->kind = SX_ERROR_KIND;
  // A missing or undefined argument creates no own message, so a read goes on to the empty message
  // that fxBuildError puts on the prototypes.
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND)
    last = fxNextSlotProperty(the, last, fxArg(the, 0), SX_ID_MESSAGE, SX_DONT_ENUM_FLAG);
  if (fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND)
    last = fxNextSlotProperty(the, last, fxArg(the, 1), SX_ID_NAME, SX_DONT_ENUM_FLAG);
  sxUnit buffer[SX_TEXT_BUFFER_UNITS];
  buffer[0] = 0;
  // Frames are walked from the innermost outwards, giving text such as "at [f]\nat [(host)]\n". An
  // entry that does not fit is taken back whole and ends the walk, so the text is never cut inside
  // a name.
  for (sxSlot* frame = the->frame; frame; frame = frame->next)
    if (!fxBufferFrameName(the, buffer, SX_TEXT_BUFFER_UNITS, frame, u"at [", u"]\n")) break;
  last = fxNextUndefinedProperty(the, last, SX_ID_STACK, SX_DONT_ENUM_FLAG);
  fxCopyString(the, last, buffer, fxstrlen(buffer));
}

void fx_Error(sxMachine* the) { Construct(the, SX_ERROR_PROTOTYPE_CELL); }
void fx_EvalError(sxMachine* the) { Construct(the, SX_EVAL_ERROR_PROTOTYPE_CELL); }
void fx_RangeError(sxMachine* the) { Construct(the, SX_RANGE_ERROR_PROTOTYPE_CELL); }
void fx_ReferenceError(sxMachine* the) { Construct(the, SX_REFERENCE_ERROR_PROTOTYPE_CELL); }
void fx_SyntaxError(sxMachine* the) { Construct(the, SX_SYNTAX_ERROR_PROTOTYPE_CELL); }
void fx_TypeError(sxMachine* the) { Construct(the, SX_TYPE_ERROR_PROTOTYPE_CELL); }
void fx_URIError(sxMachine* the) { Construct(the, SX_URI_ERROR_PROTOTYPE_CELL); }

void fx_Error_toString(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is no object");
  sxSlot* instance = self->value.reference;
  // Both texts are kept on the stack, since reading or converting either may run script code and
  // allocate. The two cells are dropped together at the end.
  sxSlot* name = fxPush(the);
  *name = Read(the, instance, SX_ID_NAME);
  name->next = nullptr;
  if (name->kind == SX_NONE_KIND || name->kind == SX_UNDEFINED_KIND) {
    name->kind = SX_STRING_X_KIND;
    // The text is the constant itself and is not copied, which is why the cell gets the
    // SX_STRING_X_KIND kind. The length of 5 leaves out the terminator.
    name->value.string.data = const_cast<sxUnit*>(u"Error");
    name->value.string.length = 5;
  } else {
    fxToString(the, name);
  }
  sxSlot* message = fxPush(the);
  *message = Read(the, instance, SX_ID_MESSAGE);
  message->next = nullptr;
  if (message->kind == SX_NONE_KIND || message->kind == SX_UNDEFINED_KIND) {
    *message = *fxCell(the, SX_EMPTY_STRING_CELL);
    message->next = nullptr;
  } else {
    fxToString(the, message);
  }
  sxSlot* result = Result(the);
  // The separator appears only between two non-empty texts: "TypeError" and "bad" give "TypeError:
  // bad", while an empty name gives "bad" and an empty message gives "TypeError". If both are
  // empty, the first branch answers the empty message.
  if (!name->value.string.length) {
    *result = *message;
  } else if (!message->value.string.length) {
    *result = *name;
  } else {
    *result = *name;
    fxConcatStringC(the, result, u": ");
    fxConcatString(the, result, message);
  }
  result->next = nullptr;
  the->stack += 2;
}

// Answers the cell that holds the boolean, not a copy: the slot itself for a primitive, or the
// first cell of a wrapper object. Writing through it therefore changes the wrapper. Anything else
// gives null, which callers must test.
sxSlot* fxCheckBoolean(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_BOOLEAN_KIND) return slot;
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (instance && fxIsKind(instance, SX_BOOLEAN_KIND)) return instance->next;
  return nullptr;
}

void fx_Boolean(sxMachine* the) {
  // Without an argument the value is false.
  int value = fxArgCount(the) > 0 ? fxToBoolean(the, fxArg(the, 0)) : 0;
  // Only a construction writes into the object behind this; a call answers.
  if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND) {
    if (sxSlot* cell = fxCheckBoolean(the, the->frame + SX_FRAME_THIS)) {
      cell->value.boolean = value;
      return;
    }
  }
  // Reached by a plain call, and also by a construction whose this holds no boolean cell.
  fxBoolean(the, Result(the), int8_t(value));
}

void fx_Boolean_prototype_valueOf(sxMachine* the) {
  sxSlot* cell = fxCheckBoolean(the, the->frame + SX_FRAME_THIS);
  // The throw does not return, so the cell is non-null below.
  if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is no boolean");
  fxBoolean(the, Result(the), int8_t(cell->value.boolean));
}

void fx_Boolean_prototype_toString(sxMachine* the) {
  sxSlot* cell = fxCheckBoolean(the, the->frame + SX_FRAME_THIS);
  if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is no boolean");
  fxBoolean(the, Result(the), int8_t(cell->value.boolean));
  // The primitive is converted in place, so the result slot ends up holding the string.
  fxToString(the, Result(the));
}

// The row with a null callback ends the table; the loop in fxBuildBoolean tests nothing else.
const sxBuilder gx_Boolean_prototype_builders[] = {
    {SX_ID_TO_STRING, 0, fx_Boolean_prototype_toString},
    {SX_ID_VALUE_OF, 0, fx_Boolean_prototype_valueOf},
    {0, 0, nullptr},
};

void fxBuildBoolean(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype is itself a boolean wrapper, so valueOf and toString also work when called on it
  // directly.
  sxSlot* prototype = fxNewBooleanInstance(the);
  // Methods go after the cells already there, because fxCheckBoolean expects the boolean cell to
  // come first in the object.
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Boolean_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  *fxCell(the, SX_BOOLEAN_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_BOOLEAN_PROTOTYPE_CELL)->next = nullptr;
  // The prototype is still on top of the stack while its constructor is made, and is popped only
  // afterwards.
  fxNewHostConstructorGlobal(the, fx_Boolean, 1, kIDBoolean, SX_DONT_ENUM_FLAG);
  fxPop(the);
}

void fxBuildError(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  // The Error prototype has to be complete and stored in its cell before the loop below, which
  // uses that cell as the parent of the other six prototypes.
  sxSlot* last = fxNextHostFunctionProperty(the, prototype, fx_Error_toString, 0, SX_ID_TO_STRING, SX_DONT_ENUM_FLAG);
  last = fxNextStringXProperty(the, last, u"Error", SX_ID_NAME, SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"", SX_ID_MESSAGE, SX_DONT_ENUM_FLAG);
  *fxCell(the, SX_ERROR_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_ERROR_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* error = fxNewHostConstructorGlobal(the, fx_Error, 1, SX_ID_ERROR, SX_DONT_ENUM_FLAG);
  struct KIND {
    int cell;
    sxCallback callback;
    uint16_t ID;
    const sxUnit* name;
  } kinds[] = {
      {SX_EVAL_ERROR_PROTOTYPE_CELL, fx_EvalError, kIDEvalError, u"EvalError"},
      {SX_RANGE_ERROR_PROTOTYPE_CELL, fx_RangeError, kIDRangeError, u"RangeError"},
      {SX_REFERENCE_ERROR_PROTOTYPE_CELL, fx_ReferenceError, kIDReferenceError, u"ReferenceError"},
      {SX_SYNTAX_ERROR_PROTOTYPE_CELL, fx_SyntaxError, kIDSyntaxError, u"SyntaxError"},
      {SX_TYPE_ERROR_PROTOTYPE_CELL, fx_TypeError, kIDTypeError, u"TypeError"},
      {SX_URI_ERROR_PROTOTYPE_CELL, fx_URIError, kIDURIError, u"URIError"},
  };
  // Each kind gets a prototype that inherits from Error's and carries its own name and an empty
  // message. toString is not repeated, since it is found through the chain.
  for (const KIND& kind : kinds) {
    fxPushSlot(the, fxCell(the, SX_ERROR_PROTOTYPE_CELL));
    sxSlot* object = fxNewObjectInstance(the);
    last = fxNextStringXProperty(the, object, kind.name, SX_ID_NAME, SX_DONT_ENUM_FLAG);
    fxNextStringXProperty(the, last, u"", SX_ID_MESSAGE, SX_DONT_ENUM_FLAG);
    *fxCell(the, kind.cell) = *the->stack;
    fxCell(the, kind.cell)->next = nullptr;
    sxSlot* constructor = fxNewHostConstructorGlobal(the, kind.callback, 1, kind.ID, SX_DONT_ENUM_FLAG);
    // The constructors form a chain of their own beside the prototypes: TypeError, for example,
    // inherits from the Error function.
    constructor->value.instance.prototype = error;
    the->propertyEpoch++;  // lookups through its old chain are forgotten
    fxPop(the);
  }
  fxPop(the);
}
