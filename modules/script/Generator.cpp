// Generators: generator objects with their saved stack, the generator
// prototype with next, return and throw, generator functions and their
// prototypes, and the GeneratorFunction constructor.
#include "Objects.h"

namespace {

enum : uint16_t { kIDGeneratorFunction = 84, kIDNext = 805, kIDReturn = 982, kIDThrow = 1149 };
enum : int32_t { kNotStarted = -1, kSuspended = 0, kRunning = 1 };
enum : uint8_t { kNext = 0, kReturn = 1, kThrow = 2 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

}  // namespace

sxSlot* fxNewGeneratorInstance(sxMachine* the) {
  sxSlot* prototype = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
  sxSlot* generator = fxNewSlot(the);
  generator->kind = SX_INSTANCE_KIND;
  generator->value.instance = {prototype, nullptr};
  fxReference(the, the->stack, generator);
  sxSlot* stack = fxNextSlot(the, generator, 0, SX_INTERNAL_DATA_FLAGS);
  stack->kind = SX_STACK_KIND;
  stack->value.array.address = nullptr;
  stack->value.array.length = 0;
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* result = fxNewObjectInstance(the);
  sxSlot* cell = fxNextUndefinedProperty(the, result, SX_ID_VALUE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  fxNextBooleanProperty(the, cell, 0, SX_ID_DONE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  cell = fxNextSlotProperty(the, stack, the->stack, 0, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
  fxNextIntegerProperty(the, cell, kNotStarted, 0, SX_BUILT_IN_DATA_FLAGS);
  return generator;
}

sxSlot* fxNewGeneratorFunctionInstance(sxMachine* the, uint16_t ID) {
  sxSlot* function = fxNewFunctionInstance(the, ID);
  fxPushSlot(the, fxCell(the, SX_GENERATOR_PROTOTYPE_CELL));
  fxNewInstanceOf(the);
  sxSlot* link = fxNextSlot(the, fxLastProperty(the, function), SX_ID_PROTOTYPE, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  link->kind = the->stack->kind;
  link->value = the->stack->value;
  fxPop(the);
  return function;
}

sxSlot* fxCheckGeneratorInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!instance || !fxIsKind(instance, SX_STACK_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not a Generator instance");
  return instance;
}

void fx_Generator_prototype_aux(sxMachine* the, uint8_t mode) {
  sxSlot* generator = fxCheckGeneratorInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* resultObject = generator->next->next->value.reference;
  sxSlot* value = resultObject->next;
  sxSlot* done = value->next;
  sxSlot* state = generator->next->next->next;
  fxReference(the, Result(the), resultObject);
  if (mode != kNext && state->value.integer == kNotStarted) {
    fxBoolean(the, done, 1);
    state->value.integer = kSuspended;
  }
  if (state->value.integer == kRunning) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "generator is running");
  sxSlot* argument = fxArgCount(the) > 0 ? fxArg(the, 0) : nullptr;
  if (done->value.boolean) {
    if (mode == kThrow) {
      sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
      exception->kind = argument ? argument->kind : int8_t(SX_UNDEFINED_KIND);
      if (argument) exception->value = argument->value;
      fxJump(the);
    }
    value->kind = mode == kReturn && argument ? argument->kind : int8_t(SX_UNDEFINED_KIND);
    if (mode == kReturn && argument) value->value = argument->value;
    return;
  }
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    the->status = mode;
    state->value.integer = kRunning;
    fxResumeCode(the, generator, argument);
    state->value.integer = kSuspended;
    the->firstJump = jump.previous;
    value->kind = the->stack->kind;
    value->value = the->stack->value;
    fxPop(the);
  } else {
    the->stack = jump.stack;
    the->scope = jump.scope;
    the->frame = jump.frame;
    the->firstJump = jump.previous;
    state->value.integer = kSuspended;
    fxJump(the);
  }
}

void fx_Generator_prototype_next(sxMachine* the) { fx_Generator_prototype_aux(the, kNext); }
void fx_Generator_prototype_return(sxMachine* the) { fx_Generator_prototype_aux(the, kReturn); }
void fx_Generator_prototype_throw(sxMachine* the) { fx_Generator_prototype_aux(the, kThrow); }

void fx_Generator(sxMachine* the) {
  if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "new Generator");
}

// Generator functions from text need the compiler; until then the result
// stays as it is, as after a text that does not compile.
void fx_GeneratorFunction(sxMachine* the) {}

const sxBuilder gx_Generator_prototype_builders[] = {
    {kIDNext, 1, fx_Generator_prototype_next},
    {kIDReturn, 1, fx_Generator_prototype_return},
    {kIDThrow, 1, fx_Generator_prototype_throw},
    {0, 0, nullptr},
};

void fxBuildGenerator(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Generator_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"Generator", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_GENERATOR_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_GENERATOR_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* generatorFunction = fxNewHostConstructor(the, fx_Generator, 1, 0);
  fxNextStringXProperty(the, fxLastProperty(the, generatorFunction), u"GeneratorFunction", SX_ID_SYMBOL_TO_STRING_TAG,
                        SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_GENERATOR_FUNCTION_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_GENERATOR_FUNCTION_PROTOTYPE_CELL)->next = nullptr;
  fxNewHostConstructor(the, fx_GeneratorFunction, 1, kIDGeneratorFunction);
  fxPop(the);
  if (sxSlot* constructor = fxOwnProperty(prototype, SX_ID_CONSTRUCTOR)) constructor->flag |= SX_DONT_SET_FLAG;
}
