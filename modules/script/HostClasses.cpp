// The host's interface for its own classes and objects: custom class
// prototypes built from static class records (hooks, properties, methods,
// constants, constructor actions), aliases, the customised global object and
// extra globals, the class hook calls, and the makers of host-made objects
// (left in the result cell, valid until the next maker).
#include "Objects.h"

namespace {

// A code outside the class range falls back to the first class's cell, so the answer is a
// prototype cell for any input. SX_FIRST_CLASS_CODE + 2 gives SX_FIRST_CLASS_PROTOTYPE_CELL + 2.
int ClassCell(int code) {
  if (code < SX_FIRST_CLASS_CODE || code > SX_LAST_CLASS_CODE) code = SX_FIRST_CLASS_CODE;
  return SX_FIRST_CLASS_PROTOTYPE_CELL + code - SX_FIRST_CLASS_CODE;
}

// Only kind and value move, so the result cell keeps its own link, ID and flag. It is filled
// before the pop, so the new object stays rooted throughout.
void PullResult(sxMachine* the) {
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  fxPop(the);
}

// Symbols and actions of a record appended to a constructor.
void AppendStatics(sxMachine* the, sxSlot* constructor, const sxClassRecord* record) {
  sxSlot* last = fxLastProperty(the, constructor);
  // Pairs of ID and value, ended by a zero ID. The value is read as signed 16 bits, so 0xFFFF
  // becomes -1.
  if (record->symbols)
    for (const uint16_t* pair = record->symbols; pair[0]; pair += 2)
      last = fxNextIntegerProperty(the, last, int16_t(pair[1]), pair[0], SX_BUILT_IN_DATA_FLAGS);
  if (record->actions)
    for (const sxBuilder* row = record->actions; row->callback; row++) {
      // A negative length marks the row as an accessor, made with the row's callback and no second
      // function; otherwise it is the length of a plain function.
      if (row->length < 0)
        last = fxNextHostAccessorProperty(the, last, row->callback, nullptr, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
      else
        last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    }
}

}  // namespace

sxSlot* fxCustomHooks(sxMachine* the, sxSlot* instance, int which) {
  // The hooks are read from the object itself when it is a class prototype, otherwise from its
  // direct prototype and no further up. They count only as the first cell there, which is why
  // fxMakeCustomPrototype adds them before anything else.
  if (!instance || !(instance->flag & SX_CUSTOM_FLAG)) return nullptr;
  sxSlot* holder = (instance->flag & SX_HOME_FLAG) ? instance : instance->value.instance.prototype;
  sxSlot* first = holder ? holder->next : nullptr;
  if (!first || first->kind != SX_CUSTOM_HOOKS_KIND) return nullptr;
  // Zero asks for the get and set pair, any other number for the enumerate and species pair, whose
  // cell exists only when the record had one of the two.
  if (which == 0) return first;
  return first->next && first->next->kind == SX_CUSTOM_HOOKS_KIND ? first->next : nullptr;
}

int fxCallCustomHook(sxMachine* the, sxSlot* instance, sxCallback hook, uint16_t ID, int32_t index, sxSlot* value,
                     sxSlot* out) {
  if (!instance) return 0;
  sxSlot* base = the->stack;
  // The cells follow the frame layout from the bottom up: a count of 0, this, an empty function,
  // target and result. The target cell is borrowed to tell the hook which property is meant, by
  // its ID and its integer index.
  fxInteger(the, fxPush(the), 0);
  fxReference(the, fxPush(the), instance);
  fxPush(the);
  sxSlot* target = fxPush(the);
  fxInteger(the, target, index);
  target->ID = ID;
  sxSlot* result = fxPush(the);
  if (value) {
    result->kind = value->kind;
    result->value = value->value;
  } else {
    // The result cell brings the value in and takes the answer out; the none kind lets a hook tell
    // no value from undefined.
    result->kind = SX_NONE_KIND;
  }
  sxSlot* frame = fxPush(the);
  frame->kind = SX_FRAME_KIND;
  frame->ID = 0;
  frame->flag = SX_HOST_FRAME_FLAG;
  frame->value.frame.code = nullptr;
  frame->value.frame.scope = the->scope;
  frame->next = the->frame;
  the->frame = frame;
  if (hook) hook(the);
  // The whole cell is copied, so whatever out was linked to before is lost. Without a hook the
  // value passed in comes back unchanged.
  if (out) *out = frame[SX_FRAME_RESULT];
  the->scope = frame->value.frame.scope;
  the->frame = frame->next;
  the->stack = base;
  return 1;
}

sxSlot* fxMakeCustomPrototype(sxMachine* the, const sxClassRecord* record, sxSlot* parent) {
  sxSlot* prototype = fxNewInstance(the);
  prototype->flag = SX_HOME_FLAG | SX_CUSTOM_FLAG;
  prototype->value.instance.prototype = parent;
  // Only the low byte of the code picks the cell, so 0x0141 counts as 0x41, and a later record
  // with the same byte replaces this prototype there. The cell now keeps the prototype alive,
  // which allows the pop at the end.
  fxReference(the, fxCell(the, ClassCell(record->code & 0xFF)), prototype);
  sxSlot* hooks = fxNextSlot(the, prototype, 0, SX_INTERNAL_DATA_FLAGS);
  hooks->kind = SX_CUSTOM_HOOKS_KIND;
  hooks->value.words = {(void*)record->getProperty, (void*)record->setProperty};
  if (record->enumerate || record->resolveSpecies) {
    sxSlot* more = fxNextSlot(the, hooks, 0, SX_INTERNAL_DATA_FLAGS);
    more->kind = SX_CUSTOM_HOOKS_KIND;
    more->value.words = {(void*)record->enumerate, (void*)record->resolveSpecies};
  }
  fxPop(the);
  return prototype;
}

sxSlot* fxBuildCustomClass(sxMachine* the, const sxClassRecord* record, sxSlot* parent) {
  if (!parent) parent = fxGetInstance(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxMakeCustomPrototype(the, record, parent);
  // The constructor maker takes the prototype from the stack top, so nothing may be left above
  // this cell when it is called; the single pop below evens the stack.
  fxReference(the, fxPush(the), prototype);
  sxSlot* last = fxLastProperty(the, prototype);
  // Only the first number of each pair is used, as the ID. The property starts undefined, with no
  // flags.
  if (record->properties)
    for (const uint16_t* pair = record->properties; pair[0]; pair += 2) last = fxNextUndefinedProperty(the, last, pair[0], 0);
  if (record->methods)
    for (const sxBuilder* row = record->methods; row->callback; row++)
      last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  sxSlot* constructor = fxNewHostConstructorGlobal(the, record->construct, record->constructorLength, record->nameID,
                                                   SX_BUILT_IN_DATA_FLAGS);
  AppendStatics(the, constructor, record);
  fxPop(the);
  return prototype;
}

sxSlot* fxBuildCustomAlias(sxMachine* the, const sxClassRecord* record, uint16_t ID) {
  // The alias shares the prototype of the class with the same code, so that class has to be built
  // first; with no object in the cell nothing is made.
  sxSlot* prototype = fxGetInstance(the, fxCell(the, ClassCell(record->code & 0xFF)));
  if (!prototype) return nullptr;
  fxReference(the, fxPush(the), prototype);
  sxSlot* constructor = fxNewHostConstructorGlobal(the, record->construct, record->constructorLength, ID,
                                                   SX_BUILT_IN_DATA_FLAGS);
  AppendStatics(the, constructor, record);
  fxPop(the);
  return constructor;
}

sxSlot* fxCustomizeGlobal(sxMachine* the, const sxClassRecord* record) {
  sxSlot* global = fxGetInstance(the, fxCell(the, SX_GLOBAL_CELL));
  global->flag |= SX_CUSTOM_FLAG;
  // The new prototype goes between the global object and its former prototype, so what was
  // inherited before is still found behind it.
  sxSlot* prototype = fxMakeCustomPrototype(the, record, global->value.instance.prototype);
  global->value.instance.prototype = prototype;
  the->global = global;
  // Here the methods become global functions, not prototype methods, and each one made leaves a
  // cell to pop. The record's properties, symbols and actions are not read.
  if (record->methods)
    for (const sxBuilder* row = record->methods; row->callback; row++) {
      fxNewHostFunctionGlobal(the, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
      fxPop(the);
    }
  fxReference(the, fxPush(the), prototype);
  fxNewHostConstructorGlobal(the, record->construct, record->constructorLength, record->nameID, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
  if (the->universalCall) {
    fxNewHostFunction(the, the->universalCall, 16, 0);
    PullResult(the);
    *fxCell(the, SX_UNIVERSAL_CALL_CELL) = *fxCell(the, SX_RESULT_CELL);
    fxCell(the, SX_UNIVERSAL_CALL_CELL)->next = nullptr;
  }
  return global;
}

sxSlot* fxAddCustomGlobal(sxMachine* the, int code, void* data) {
  sxSlot* main = fxGetInstance(the, fxCell(the, SX_GLOBAL_CELL));
  sxSlot* global = fxNewGlobalInstance(the);
  // Kept alive at the end of the global cell's chain.
  sxSlot* keep = fxCell(the, SX_GLOBAL_CELL);
  while (keep->next) keep = keep->next;
  // The new global is still on the stack while this cell is taken; once linked, the chain roots it
  // and it can be popped.
  sxSlot* link = fxNewSlot(the);
  fxReference(the, link, global);
  keep->next = link;
  fxPop(the);
  global->flag |= SX_CUSTOM_FLAG;
  if (sxSlot* prototype = fxGetInstance(the, fxCell(the, ClassCell(code)))) global->value.instance.prototype = prototype;
  global->value.instance.data = data;
  // Starts past the main global's first cell, which must exist, and skips unnamed cells. Kind and
  // value are copied but not the flags; references are copied as such, so both globals refer to
  // the same objects.
  for (sxSlot* cell = main->next->next; cell; cell = cell->next) {
    if (!cell->ID) continue;
    sxSlot copy = *cell;
    if (sxSlot* to = fxSetGlobalProperty(the, global, cell->ID)) {
      to->kind = copy.kind;
      to->value = copy.value;
    }
  }
  return global;
}

// ---- host-made objects -------------------------------------------------------------

sxSlot* fxMakeObject(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  PullResult(the);
  return instance;
}

sxSlot* fxMakeStringObject(sxMachine* the, const sxUnit* text) {
  fxPushSlot(the, fxCell(the, SX_STRING_PROTOTYPE_CELL));
  sxSlot* instance = fxNewStringInstance(the);
  // A string object's cells are text, index holder and length, hence the three steps to the
  // length: "abc" sets it to 3. Null text leaves the empty string.
  if (text) {
    fxCopyStringC(the, instance->next, text);
    fxInteger(the, instance->next->next->next, instance->next->value.string.length);
  }
  PullResult(the);
  return instance;
}

sxSlot* fxMakeArrayObject(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* instance = fxNewArrayInstance(the);
  PullResult(the);
  return instance;
}

// Unlike the makers around it, this one leaves the object in the exception cell, not the result
// cell. A code without a case gets the plain error prototype, and a null message becomes empty
// text.
sxSlot* fxMakeErrorObject(sxMachine* the, int32_t code, const sxUnit* message) {
  int cell;
  switch (code) {
    case SX_ERROR_SYNTAX: cell = SX_SYNTAX_ERROR_PROTOTYPE_CELL; break;
    case SX_ERROR_REFERENCE: cell = SX_REFERENCE_ERROR_PROTOTYPE_CELL; break;
    case SX_ERROR_TYPE: cell = SX_TYPE_ERROR_PROTOTYPE_CELL; break;
    case SX_ERROR_RANGE: cell = SX_RANGE_ERROR_PROTOTYPE_CELL; break;
    case SX_ERROR_URI: cell = SX_URI_ERROR_PROTOTYPE_CELL; break;
    default: cell = SX_ERROR_PROTOTYPE_CELL; break;
  }
  fxPushSlot(the, fxCell(the, cell));
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* text = fxNextUndefinedProperty(the, instance, SX_ID_MESSAGE, SX_DONT_ENUM_FLAG);
  fxCopyStringC(the, text, message ? message : u"");
  sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
  exception->kind = SX_REFERENCE_KIND;
  exception->value.reference = instance;
  fxPop(the);
  return instance;
}

sxSlot* fxMakeCustomObject(sxMachine* the, int code, uint16_t subKind, void* data, void* word0, sxSlot* word1) {
  sxSlot* prototype = fxGetInstance(the, fxCell(the, ClassCell(code)));
  if (prototype)
    fxReference(the, fxPush(the), prototype);
  else
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  instance->flag |= SX_CUSTOM_FLAG;
  instance->value.instance.data = data;
  sxSlot* cell = fxNextSlot(the, instance, subKind, SX_INTERNAL_DATA_FLAGS | SX_CUSTOM_FLAG);
  cell->value.custom.data = word0;
  cell->value.custom.chain = word1;
  // The cell's kind is the class code itself, with the same fallback as in ClassCell, so that cell
  // and prototype agree.
  cell->kind = int8_t(code < SX_FIRST_CLASS_CODE || code > SX_LAST_CLASS_CODE ? SX_FIRST_CLASS_CODE : code);
  PullResult(the);
  return instance;
}

void fxNew(sxMachine* the) {
  sxSlot* constructor = fxGetInstance(the, the->stack);
  sxSlot* first = constructor && the->stack->kind == SX_REFERENCE_KIND ? constructor->next : nullptr;
  if (!first || !(first->flag & SX_INTERNAL_FLAG) ||
      (first->kind != SX_CALLBACK_KIND && first->kind != SX_CODE_KIND && first->kind != SX_CODE_X_KIND &&
       first->kind != SX_PROXY_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "constructor is not a function");
  fxCheckConstructor(the, constructor);
  // The new this lands above the function, while a frame wants it below, hence the swap. Then the
  // function is pushed again as target and this again as the starting result, giving count, this,
  // function, target, result.
  fxProvideInstance(the, constructor, the->stack);
  the->scratch = the->stack[0];
  the->stack[0] = the->stack[1];
  the->stack[1] = the->scratch;
  fxPushSlot(the, the->stack);
  fxPushSlot(the, the->stack + 2);
  fxRunCode(the);
}

sxSlot* fxMakeSpecificObject(sxMachine* the, sxSlot* constructor, void* data) {
  fxInteger(the, fxPush(the), 0);
  fxReference(the, fxPush(the), constructor);
  fxNew(the);
  sxSlot* instance = fxGetInstance(the, the->stack);
  // When the constructor's answer is not an object, the data is not stored and null is returned.
  if (instance) instance->value.instance.data = data;
  PullResult(the);
  return instance;
}

sxSlot* fxMakeIteratorFor(sxMachine* the, sxSlot* iterable, sxCallback next) {
  sxSlot copy = *iterable;
  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  fxNextHostFunctionProperty(the, prototype, next, 0, 805, SX_DONT_ENUM_FLAG);
  fxPushSlot(the, &copy);  // the iterable stays rooted while the iterator is made
  sxSlot* held = the->stack;
  // The prototype lies one cell below the iterable; the copy pushed here is the one
  // fxNewIteratorInstance turns into the iterator.
  fxPushSlot(the, the->stack + 1);
  sxSlot* iterator = fxNewIteratorInstance(the, held);
  PullResult(the);
  the->stack += 2;
  return iterator;
}

sxSlot* fxNewHostObject(sxMachine* the, void* data) {
  // Unlike the fxMake functions, this leaves the object on the stack top for the caller to pop.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* cell = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  cell->kind = SX_HOST_KIND;
  cell->value.words = {nullptr, data};
  // When the running function's home has a module, the object gets an unnamed reference to it
  // after the host cell, which keeps the module reachable while the object lives.
  sxSlot* running = the->frame ? fxGetInstance(the, the->frame + SX_FRAME_FUNCTION) : nullptr;
  sxSlot* home = running && running->next ? running->next->next : nullptr;
  if (home && home->kind == SX_HOME_KIND && home->value.home.module) {
    sxSlot* link = fxNextSlot(the, cell, 0, SX_BUILT_IN_DATA_FLAGS);
    fxReference(the, link, home->value.home.module);
  }
  return instance;
}

sxSlot* fxNewHostInstance(sxMachine* the) {
  sxSlot* prototype = fxGetInstance(the, the->stack);
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* from = prototype ? prototype->next : nullptr;
  sxSlot* cell = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  cell->kind = SX_HOST_KIND;
  // The flags come from the prototype's first cell, except the collector's mark, which belongs to
  // that cell alone. The data pointer is shared with the prototype, or null when it has no cell.
  cell->flag = uint8_t(((from ? from->flag : 0) & ~SX_MARK_FLAG) | SX_INTERNAL_FLAG);
  cell->value.words = {nullptr, from ? from->value.words.w1 : nullptr};
  return instance;
}

void* fxGetHostData(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = fxGetInstance(the, slot);
  sxSlot* cell = instance ? instance->next : nullptr;
  // A host object made for a prototype has no data until its host gives it one.
  if (!cell || cell->kind != SX_HOST_KIND || !cell->value.words.w1)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no host data");
  return cell->value.words.w1;
}
