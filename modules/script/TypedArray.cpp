// The typed arrays: the nine element types over buffers, their shared
// constructor in all its argument forms, from and of, the prototype's
// accessors and iterators, and the element access by index. Lengths are
// computed in 64 bits; an element is read or written only where the
// buffer's current bytes hold it.
#include <cstring>
#include <initializer_list>

#include "TypedArray.h"

namespace {

enum : uint16_t {
  kIDSymbolSpecies = 10,
  kIDBytesPerElement = 29,
  kIDTypedArray = 206,
  kIDBuffer = 314,
  kIDByteLength = 318,
  kIDByteOffset = 319,
  kIDEntries = 507,
  kIDFrom = 556,
  kIDKeys = 733,
  kIDNext = 805,
  kIDOf = 823,
  kIDToLocaleString = 1170,
  kIDValues = 1218,
};

// Which iterator a next function serves.
enum { kEntries, kKeys, kValues };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

// Only kind and value are copied. The result cell keeps its own next and flag, so it is not linked
// into the chain that value came from.
void SetResult(sxMachine* the, const sxSlot* value) {
  Result(the)->kind = value->kind;
  Result(the)->value = value->value;
}

// The integer conversion of a copy, so the caller's cell keeps its value.
int32_t IntegerOf(sxMachine* the, const sxSlot* slot) {
  sxSlot* copy = fxPush(the);
  copy->kind = slot->kind;
  copy->value = slot->value;
  int32_t result = fxToInteger(the, copy);
  fxPop(the);
  return result;
}

// Reads a property with getters called; false when there is none.
bool Read(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* out) {
  sxSlot* found = fxGetProperty(the, instance, ID, index, SX_ANY);
  // out is left untouched when the property is missing, so callers that reuse a cell set it to
  // undefined before the call.
  if (!found) return false;
  if (found->kind == SX_ACCESSOR_KIND) found = fxResolveAccessor(the, instance, found->value.accessor.getter, nullptr);
  out->kind = found->kind;
  out->value = found->value;
  return true;
}

// Constructs the current global ArrayBuffer with byteLength and leaves the
// new buffer on the stack top; it must hold at least byteLength bytes.
sxSlot* PushNewBuffer(sxMachine* the, int64_t byteLength) {
  // The check runs on the 64-bit length, before the narrowing to int32_t below, so an oversized
  // request throws instead of wrapping to a small number.
  if (byteLength < 0 || byteLength > SX_MAX_BUFFER_LENGTH)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
  // fxNew takes its operands from the stack in this order: the arguments, their count, then the
  // function. It leaves the constructed object in their place.
  fxInteger(the, fxPush(the), int32_t(byteLength));
  fxInteger(the, fxPush(the), 1);
  sxSlot* function = fxPush(the);
  // The constructor is looked up at each call, so a script that has replaced the global
  // ArrayBuffer gets its own constructor run here. That is why the function, the kind of the
  // result and its length are all checked.
  if (sxSlot* global = fxGetGlobalProperty(the, the->global, SX_ID_ARRAY_BUFFER)) {
    function->kind = global->kind;
    function->value = global->value;
  }
  if (function->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no constructor");
  fxNew(the);
  sxSlot* instance = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
  if (!fxIsKind(instance, SX_ARRAY_BUFFER_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no ArrayBuffer instance");
  // A longer buffer is accepted, since the view covers only the requested bytes. A shorter one
  // would leave elements of the new view without memory.
  if (int64_t(instance->next->value.buffer.length) < byteLength)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid ArrayBuffer instance");
  // The buffer is still on the stack top at this point; the caller pops it once it has linked the
  // buffer to something.
  return instance;
}

// Gives the typed array a new buffer of count elements, covered whole.
void Allocate(sxMachine* the, sxSlot* instance, int64_t count) {
  // The product is taken in 64 bits so that it reaches the range check unwrapped: 2147483647
  // elements of 8 bytes give 17179869176, which no int32_t could hold.
  int64_t byteLength = count * fxTypedArrayRow(instance)->size;
  // The buffer comes first because its constructor can throw or run script. The view is changed
  // only after that, so a failure leaves the instance as it was.
  sxSlot* buffer = PushNewBuffer(the, byteLength);
  sxSlot* view = instance->next->next;
  fxSetView(view, 0, int32_t(byteLength));
  fxReference(the, view->next, buffer);
  fxPop(the);
}

// A view over an ArrayBuffer: offset and length checked against the buffer
// as it is once the arguments are converted.
void ConstructOverBuffer(sxMachine* the, sxSlot* instance, sxSlot* buffer) {
  int32_t size = fxTypedArrayRow(instance)->size;
  int32_t count = fxArgCount(the);
  // Converting offset and length may run valueOf code that resizes the buffer. Its length is
  // therefore read only after both conversions, and moving that read up would check against a
  // stale size.
  int64_t offset = count > 1 ? fxToIndex(the, fxArg(the, 1)) : 0;
  int64_t length = -1;
  bool given = count > 2 && fxArg(the, 2)->kind != SX_UNDEFINED_KIND;
  if (given) {
    length = fxToIndex(the, fxArg(the, 2));
    // The limit is applied to the element count before it is multiplied by the element size, which
    // keeps the product within 64 bits. The byte length is then checked against the buffer below.
    if (length > SX_MAX_BUFFER_LENGTH) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
    length *= size;
  }
  int64_t bufferLength = buffer->next->value.buffer.length;
  // Without a length the view takes the rest of the buffer. With 16 bytes, offset 4 and 4-byte
  // elements, that is 12 bytes or 3 elements; with 10 bytes and offset 0, the remainder of 2 makes
  // the length check throw.
  if (!given) length = bufferLength - offset;
  if (offset % size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid byteOffset %ld", long(offset));
  // This comes before the length checks because an offset past the end also makes the derived
  // length negative: offset 24 in 16 bytes gives -8. The error then names the offset, which is the
  // real cause.
  if (offset < 0 || offset > bufferLength)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteOffset %ld", long(offset));
  if (length % size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid byteLength %ld", long(length));
  // Both terms are 64-bit, so the sum cannot wrap around and slip under bufferLength.
  if (length < 0 || offset + length > bufferLength)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteLength %ld", long(length));
  sxSlot* view = instance->next->next;
  fxSetView(view, int32_t(offset), int32_t(length));
  fxReference(the, view->next, buffer);
}

// A copy of another typed array, converting each element.
void ConstructFromTypedArray(sxMachine* the, sxSlot* instance, sxSlot* source) {
  Allocate(the, instance, fxTypedArrayLength(source));
  // Read the length again: the buffer's constructor ran script code.
  int32_t count = fxTypedArrayLength(source);
  int32_t room = fxTypedArrayLength(instance);
  sxSlot* value = fxPush(the);
  // The loop is bounded by both arrays. If the source buffer shrinks during the copy, the read
  // gives undefined for the lost elements, and the write converts that like any other value.
  for (int32_t i = 0; i < count && i < room; i++) {
    fxReadTypedArrayElement(the, source, i, value);
    fxWriteTypedArrayElement(the, instance, i, value);
  }
  fxPop(the);
}

// The whole slot is copied, flag included, so the link to the next slot must be cut afterwards.
void ReturnThis(sxMachine* the) {
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
}

}  // namespace

// ---- instances and element access ---------------------------------------------------

sxSlot* fxNewTypedArrayInstance(sxMachine* the, const sxTypeDispatch* row) {
  // Builds the fixed chain that the accessors walk by position: instance, then dispatch (the
  // element type), then view (offset and length), then the link to the buffer. The new object
  // replaces the prototype that the caller pushed on the stack top. Inserting a slot into this
  // chain would break each next->next in these files.
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* dispatch = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  dispatch->kind = SX_TYPED_ARRAY_KIND;
  dispatch->value.words = {const_cast<sxTypeDispatch*>(row), nullptr};
  sxSlot* view = fxNextSlot(the, dispatch, 0, SX_INTERNAL_DATA_FLAGS);
  view->kind = SX_VIEW_KIND;
  fxSetView(view, 0, 0);
  sxSlot* link = fxNextSlot(the, view, 0, SX_BUILT_IN_DATA_FLAGS);
  // The link stays null and the view empty until Allocate or ConstructOverBuffer fills them. Until
  // then element reads give undefined and writes store nothing.
  link->kind = SX_NULL_KIND;
  return instance;
}

// The methods that walk the slot chain go through this check first, because on another kind of
// object next->next may not exist or may mean something else.
sxSlot* fxCheckTypedArrayInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!instance || !fxIsTypedArray(the, instance))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a TypedArray instance");
  return instance;
}

bool fxReadTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* out) {
  uint8_t* at = fxTypedArrayElement(instance, index);
  if (!at) {
    // out is set even on failure, so callers that ignore the returned bool still get undefined
    // rather than the cell's previous content.
    out->kind = SX_UNDEFINED_KIND;
    return false;
  }
  fxTypedArrayRow(instance)->getter(the, at, out, SX_NATIVE_ENDIAN);
  return true;
}

void fxWriteTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* value) {
  // The conversion may run valueOf, which may shrink the buffer: the element
  // is located only once the value is a number.
  fxToNumber(the, value);
  if (uint8_t* at = fxTypedArrayElement(instance, index)) fxTypedArrayRow(instance)->setter(the, at, value, SX_NATIVE_ENDIAN);
}

sxSlot* fxGetTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  // The answer lives in one shared cell that the next element read through this function
  // overwrites. Callers must copy it before they run anything else that reads properties.
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  if (!fxReadTypedArrayElement(the, instance, index, result)) return nullptr;
  result->flag = 0;
  return result;
}

sxSlot* fxSetTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* value) {
  // fxWriteTypedArrayElement converts its operand in place. With the copy, storing the string "7"
  // writes a number while the caller's cell still holds the string.
  sxSlot* copy = fxPush(the);
  copy->kind = value->kind;
  copy->value = value->value;
  fxWriteTypedArrayElement(the, instance, index, copy);
  fxPop(the);
  // The scratch cell is set after the write, because a valueOf run by the conversion can itself
  // store elements and pass through this same cell. It is answered even when the index lay outside
  // and nothing was stored.
  the->scratch.flag = 0;
  the->scratch.kind = SX_UNDEFINED_KIND;
  return &the->scratch;
}

int fxDefineTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* descriptor, int mask) {
  // The index must lie inside the view and also inside what the buffer still holds. Zero means
  // refused, one means accepted.
  if (index < 0 || index >= fxTypedArrayLength(instance) || !fxTypedArrayElement(instance, index)) return 0;
  if (mask & (SX_DEFINE_GETTER | SX_DEFINE_SETTER)) return 0;
  // mask tells which attributes the descriptor gives, and its flags carry the negative sense. A
  // descriptor with writable false has SX_DEFINE_WRITABLE in mask and SX_DONT_SET_FLAG set, so it
  // is refused; an attribute left out is not tested.
  if ((mask & SX_DEFINE_CONFIGURABLE) && (descriptor->flag & SX_DONT_DELETE_FLAG)) return 0;
  if ((mask & SX_DEFINE_ENUMERABLE) && (descriptor->flag & SX_DONT_ENUM_FLAG)) return 0;
  if ((mask & SX_DEFINE_WRITABLE) && (descriptor->flag & SX_DONT_SET_FLAG)) return 0;
  // A descriptor without a value has SX_NONE_KIND. It is accepted if its attributes fit, and the
  // element keeps its content.
  if (descriptor->kind != SX_NONE_KIND) fxSetTypedArrayProperty(the, instance, index, descriptor);
  return 1;
}

// ---- construction ---------------------------------------------------------------------

namespace {
// A subclass's construction gives an ordinary object inheriting from the
// subclass prototype: it becomes a typed array of the constructor's type.
void ProvideSubclassInstance(sxMachine* the) {
  sxSlot* self = fxGetInstance(the, This(the));
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  // The object is left alone for a plain call, when it is a typed array already, or when its first
  // slot is internal and so belongs to some other built-in kind.
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND || This(the)->kind != SX_REFERENCE_KIND || !self ||
      fxIsKind(self, SX_TYPED_ARRAY_KIND) || (self->next && (self->next->flag & SX_INTERNAL_FLAG)) || !function)
    return;
  // The element type comes from the running constructor's own prototype, which fxBuildTypedArray
  // makes as a typed array carrying its dispatch row. The abstract constructor has a plain
  // prototype, so nothing is provided for it and the instance check in fx_TypedArray throws.
  sxSlot* prototype = fxOwnProperty(function, SX_ID_PROTOTYPE);
  if (!prototype || prototype->kind != SX_REFERENCE_KIND || !fxIsKind(prototype->value.reference, SX_TYPED_ARRAY_KIND))
    return;
  const sxTypeDispatch* row = fxTypedArrayRow(prototype->value.reference);
  // The new instance inherits from the prototype the ordinary object already had, so methods of
  // the subclass stay reachable. The constructor's prototype serves only when that object has
  // none.
  fxReference(the, fxPush(the), self->value.instance.prototype ? self->value.instance.prototype : prototype->value.reference);
  fxNewTypedArrayInstance(the, row);
  *This(the) = *the->stack;
  This(the)->next = nullptr;
  fxPop(the);
}
}  // namespace

void fx_TypedArray(sxMachine* the) {
  // This must precede the check below, which would refuse the ordinary object made for a subclass.
  ProvideSubclassInstance(the);
  sxSlot* instance = fxCheckTypedArrayInstance(the, This(the));
  sxSlot* argument = fxArgCount(the) > 0 ? fxArg(the, 0) : nullptr;
  sxSlot* object = argument && argument->kind == SX_REFERENCE_KIND ? argument->value.reference : nullptr;
  // Buffers and typed arrays are recognized before the general object case. Otherwise a buffer
  // would be read as an array-like and its bytes copied out or lost instead of being viewed.
  if (object && fxIsKind(object, SX_ARRAY_BUFFER_KIND)) {
    ConstructOverBuffer(the, instance, object);
  } else if (object && fxIsKind(object, SX_TYPED_ARRAY_KIND)) {
    ConstructFromTypedArray(the, instance, object);
  } else if (object) {
    // Host carriers are filled like any other object: their byteLength is
    // script-settable, so their memory is never viewed directly.
    fx_TypedArray_from_object(the, instance, nullptr, nullptr);
  } else {
    int64_t count = argument ? fxToIndex(the, argument) : 0;
    // Bounding count here keeps the multiplication in Allocate from overflowing; Allocate's own
    // check then limits the bytes.
    if (count > SX_MAX_BUFFER_LENGTH) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
    Allocate(the, instance, count);
  }
  ReturnThis(the);
}

void fx_TypedArray_from_object(sxMachine* the, sxSlot* target, sxSlot* map, sxSlot* thisArg) {
  // The values go into an array on the stack before anything is stored.
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  // Works in two passes: it first collects the values in this private array, then allocates the
  // target once their number is known and maps and stores them. An iterator does not tell its
  // length in advance, and script cannot reach the array between the passes.
  sxSlot* list = fxNewArrayInstance(the);
  int32_t count = 0;
  auto append = [&](sxSlot* value) {
    // count is both the index of the next value and the number collected so far. It grows only
    // after the cell is filled, so a throw leaves no counted but empty entry.
    sxSlot* cell = fxSetArrayProperty(the, list, list->next, count);
    if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
    cell->kind = value->kind;
    cell->value = value->value;
    count++;
  };
  // The source is taken from the running frame rather than passed in, so the constructor and from
  // share this code. An argument that is not an object gives no values and the target ends up with
  // length 0.
  sxSlot* source = fxArgCount(the) > 0 && fxArg(the, 0)->kind == SX_REFERENCE_KIND ? fxArg(the, 0) : nullptr;
  if (source) {
    sxSlot* object = source->value.reference;
    sxSlot* method = fxPush(the);
    if (Read(the, object, SX_ID_SYMBOL_ITERATOR, 0, method) && method->kind != SX_UNDEFINED_KIND &&
        method->kind != SX_NULL_KIND) {
      sxSlot* function = fxGetInstance(the, method);
      if (!function || !fxIsFunction(function))
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "iterator is not a function");
      // The cell is reserved before the call because fxCallSlots leaves its result on the stack
      // top. The result is copied down into the cell and then popped, which keeps the stack depth
      // constant.
      sxSlot* iterator = fxPush(the);
      fxCallSlots(the, function, source, 0, nullptr);
      *iterator = *the->stack;
      iterator->next = nullptr;
      fxPop(the);
      sxSlot* next = fxPush(the);
      sxSlot* step = fxPush(the);
      sxSlot* item = fxPush(the);
      if (iterator->kind == SX_REFERENCE_KIND && Read(the, iterator->value.reference, kIDNext, 0, next) &&
          fxGetInstance(the, next) && fxIsFunction(next->value.reference)) {
        sxJump jump;
        fxPushJump(the, &jump);
        // A throw anywhere in the loop below lands here, including one from append. The iterator
        // is closed so that it can release what it holds, then the same exception goes on to the
        // outer handler.
        if (_setjmp(jump.buffer) != 0) {
          fxLandJump(the, &jump);
          // The exception is kept on the stack because closing the iterator can run script that
          // replaces the exception cell; it is put back before the jump.
          sxSlot* exception = fxPush(the);
          *exception = *fxCell(the, SX_EXCEPTION_CELL);
          exception->next = nullptr;
          fxCloseIterator(the, iterator);
          *fxCell(the, SX_EXCEPTION_CELL) = *exception;
          fxCell(the, SX_EXCEPTION_CELL)->next = nullptr;
          fxJump(the);
        }
        for (;;) {
          fxCallSlots(the, next->value.reference, iterator, 0, nullptr);
          *step = *the->stack;
          step->next = nullptr;
          fxPop(the);
          if (step->kind != SX_REFERENCE_KIND)
            fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "iterator result is not an object");
          // The cell still holds the previous round's value, and Read does not touch it when the
          // property is absent. Without this reset a result lacking done would be judged by the
          // last item.
          item->kind = SX_UNDEFINED_KIND;
          if (Read(the, step->value.reference, SX_ID_DONE, 0, item) && fxToBoolean(the, item)) break;
          item->kind = SX_UNDEFINED_KIND;
          Read(the, step->value.reference, SX_ID_VALUE, 0, item);
          append(item);
        }
        // On normal exit the handler is unlinked by hand. Left in place, a later throw would jump
        // into a part of this function that has finished.
        the->firstJump = jump.previous;
      }
      // Drops iterator, next, step and item together; the stack grows downward, so adding pops.
      // The method cell below them is popped after the branches.
      the->stack += 4;
    } else {
      // An array-like: its length read without a getter and without
      // changing the object.
      sxSlot* found = fxGetProperty(the, object, SX_ID_LENGTH, 0, SX_ANY);
      if (found && found->kind == SX_ACCESSOR_KIND)
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to integer");
      // The length is converted through a copy, since found may be the object's own property slot
      // and an in-place conversion would change it.
      int32_t length = found ? IntegerOf(the, found) : 0;
      // A constructor that made no typed array has no element size to check against.
      if (!fxIsTypedArray(the, target)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a TypedArray instance");
      // The byte size is tested before the loop, so an object claiming a huge length fails at once
      // instead of having each index read first.
      if (int64_t(length) * fxTypedArrayRow(target)->size > SX_MAX_BUFFER_LENGTH || length < 0)
        fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
      sxSlot* item = fxPush(the);
      for (int32_t i = 0; i < length; i++) {
        item->kind = SX_UNDEFINED_KIND;
        // A missing index leaves item undefined, so holes in an array-like become values of their
        // own and later ones keep their position.
        Read(the, object, 0, i, item);
        append(item);
      }
      fxPop(the);
    }
    fxPop(the);
  }
  // The iterator branch and the case without a source arrive here with target still untested, and
  // Allocate reads the element size from its dispatch slot.
  if (!fxIsTypedArray(the, target)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a TypedArray instance");
  Allocate(the, target, count);
  sxSlot* value = fxPush(the);
  for (int32_t j = 0; j < count; j++) {
    sxSlot* element = fxGetArrayProperty(the, list->next, j);
    if (element) {
      value->kind = element->kind;
      value->value = element->value;
    } else {
      value->kind = SX_UNDEFINED_KIND;
    }
    // Mapping and storing alternate: the callback for index j runs when the elements before j are
    // already in the target. It gets the value and the index, and its result replaces the value.
    if (map) {
      sxSlot arguments[2];
      arguments[0] = *value;
      arguments[1] = {};
      fxInteger(the, &arguments[1], j);
      sxSlot undefined{};
      fxCallSlots(the, map, thisArg ? thisArg : &undefined, 2, arguments);
      value->kind = the->stack->kind;
      value->value = the->stack->value;
      fxPop(the);
    }
    // The conversion and the callback can both run script, so the write locates the element again
    // each time and skips it if the buffer no longer holds it.
    fxWriteTypedArrayElement(the, target, j, value);
  }
  // Drops value and the collecting array.
  the->stack += 2;
}

void fx_TypedArray_from(sxMachine* the) {
  sxSlot* map = nullptr;
  if (fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND) {
    // The map argument is checked before the target exists, so a bad one throws without any object
    // made or iterator started.
    map = fxGetInstance(the, fxArg(the, 1));
    if (fxArg(the, 1)->kind != SX_REFERENCE_KIND || !fxIsFunction(map))
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "map is not a function");
  }
  sxSlot* thisArg = fxArgCount(the) > 2 ? fxArg(the, 2) : nullptr;
  sxSlot* prototype = fxPush(the);
  if (sxSlot* self = fxGetInstance(the, This(the))) Read(the, self, SX_ID_PROTOTYPE, -1, prototype);
  sxSlot* target = fxNewInstanceOf(the);
  SetResult(the, the->stack);
  fx_TypedArray_from_object(the, target, map, thisArg);
  fxPop(the);
}

void fx_TypedArray_of(sxMachine* the) {
  int32_t count = fxArgCount(the);
  // The constructor is whatever this refers to, called with the argument count as its single
  // argument. The operands are pushed in the order fxNew expects, as in PushNewBuffer.
  fxInteger(the, fxPush(the), count);
  fxInteger(the, fxPush(the), 1);
  fxPushSlot(the, This(the));
  fxNew(the);
  SetResult(the, the->stack);
  // A script constructor may return any object, hence the check. It may also return a typed array
  // shorter than count; the writes past its end then store nothing.
  sxSlot* target = fxCheckTypedArrayInstance(the, the->stack);
  sxSlot* value = fxPush(the);
  for (int32_t i = 0; i < count; i++) {
    // Each argument is copied to a stack cell first, because the write converts its operand in
    // place.
    value->kind = fxArg(the, i)->kind;
    value->value = fxArg(the, i)->value;
    fxWriteTypedArrayElement(the, target, i, value);
  }
  the->stack += 2;
}

// ---- accessors and iterators -------------------------------------------------------------

void fx_TypedArray_prototype_buffer_get(sxMachine* the) {
  // The third slot of the chain is the link to the buffer, so this answers the same buffer object
  // that the view was given.
  SetResult(the, fxCheckTypedArrayInstance(the, This(the))->next->next->next);
}

void fx_TypedArray_prototype_byteLength_get(sxMachine* the) {
  fxInteger(the, Result(the), fxViewLength(fxCheckTypedArrayInstance(the, This(the))->next->next));
}

void fx_TypedArray_prototype_byteOffset_get(sxMachine* the) {
  fxInteger(the, Result(the), fxViewOffset(fxCheckTypedArrayInstance(the, This(the))->next->next));
}

void fx_TypedArray_prototype_length_get(sxMachine* the) {
  // The count comes from the view's byte length shifted by the element size: 12 bytes of 4-byte
  // elements give 12 >> 2 = 3.
  fxInteger(the, Result(the), fxTypedArrayLength(fxCheckTypedArrayInstance(the, This(the))));
}

void fx_TypedArray_prototype_toStringTag_get(sxMachine* the) {
  sxSlot* instance = fxGetInstance(the, This(the));
  // Unlike the other accessors this one does not throw on a foreign this or a type prototype; it
  // returns and leaves the result cell as it was.
  if (This(the)->kind != SX_REFERENCE_KIND || !instance || !fxIsTypedArray(the, instance)) return;
  Result(the)->kind = SX_STRING_X_KIND;
  // The string is not copied: the cell points into the static ID table, at the name of the
  // constructor for this element type.
  Result(the)->value.string.data = const_cast<sxUnit*>(gxIDStrings[fxTypedArrayRow(instance)->constructorID]);
  Result(the)->value.string.length = fxstrlen(Result(the)->value.string.data);
}

namespace {

void MakeIterator(sxMachine* the, int cell) {
  sxSlot* instance = fxCheckTypedArrayInstance(the, This(the));
  sxSlot iterable{};
  fxReference(the, &iterable, instance);
  // The iterator's prototype is pushed for fxNewIteratorInstance, and the cell chosen decides
  // which next function, and so which kind of result, the iterator gets.
  fxPushSlot(the, fxCell(the, cell));
  fxNewIteratorInstance(the, &iterable);
  SetResult(the, the->stack);
  fxPop(the);
}

void Step(sxMachine* the, int which) {
  sxSlot* iterator = fxCheckIteratorInstance(the, This(the));
  // The iterator's state is read by position: the cell of the result object, the iterable, then
  // the index. Within the result object value comes first and done second.
  sxSlot* resultCell = iterator->next;
  sxSlot* result = resultCell->value.reference;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* index = iterable->next;
  sxSlot* target = fxGetInstance(the, iterable);
  // Once done is set it stays set, so an exhausted iterator does not start again. The bound is the
  // view's length, not the buffer's: if 4 elements of 4 bytes lose all but 8 bytes of buffer,
  // indexes 2 and 3 are still visited and give undefined.
  if (!done->value.boolean && target && fxIsKind(target, SX_TYPED_ARRAY_KIND) &&
      index->value.integer < fxTypedArrayLength(target)) {
    int32_t i = index->value.integer;
    if (which == kKeys) {
      fxInteger(the, value, i);
    } else {
      sxSlot* element = fxPush(the);
      fxReadTypedArrayElement(the, target, i, element);
      if (which == kEntries) {
        sxSlot key{};
        fxInteger(the, &key, i);
        fxConstructArrayEntry(the, &key, element, value);
      } else {
        value->kind = element->kind;
        value->value = element->value;
      }
      fxPop(the);
    }
    index->value.integer = i + 1;
  } else {
    value->kind = SX_UNDEFINED_KIND;
    fxBoolean(the, done, 1);
  }
  fxReference(the, Result(the), result);
}

}  // namespace

void fx_TypedArray_prototype_entries(sxMachine* the) { MakeIterator(the, SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL); }
// The iterator cells are consecutive in the order of kEntries, kKeys and kValues, so keys is one
// past entries. fxBuildTypedArray fills them by the same offsets.
void fx_TypedArray_prototype_keys(sxMachine* the) { MakeIterator(the, SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL + 1); }
void fx_TypedArray_prototype_values(sxMachine* the) { MakeIterator(the, SX_TYPED_ARRAY_VALUES_ITERATOR_CELL); }
void fx_TypedArray_prototype_entries_next(sxMachine* the) { Step(the, kEntries); }
void fx_TypedArray_prototype_keys_next(sxMachine* the) { Step(the, kKeys); }
void fx_TypedArray_prototype_values_next(sxMachine* the) { Step(the, kValues); }

// ---- building ----------------------------------------------------------------------------

void fxBuildTypedArray(sxMachine* the) {
  const uint8_t accessorFlags = SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG;
  const uint8_t constantFlags = SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG;
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  // last is the tail of the property chain; each helper appends after it and returns the new tail,
  // so the result must be carried on.
  sxSlot* last = prototype;
  last = fxNextHostAccessorProperty(the, last, fx_TypedArray_prototype_buffer_get, nullptr, kIDBuffer, accessorFlags);
  last = fxNextHostAccessorProperty(the, last, fx_TypedArray_prototype_byteLength_get, nullptr, kIDByteLength,
                                    accessorFlags);
  last = fxNextHostAccessorProperty(the, last, fx_TypedArray_prototype_byteOffset_get, nullptr, kIDByteOffset,
                                    accessorFlags);
  last = fxNextHostAccessorProperty(the, last, fx_TypedArray_prototype_length_get, nullptr, SX_ID_LENGTH,
                                    SX_DONT_ENUM_FLAG);
  last = fxNextHostAccessorProperty(the, last, fx_TypedArray_prototype_toStringTag_get, nullptr,
                                    SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG);
  sxSlot* values = nullptr;
  // The table ends with a row whose callback is null. The slot of values is remembered on the way,
  // so that the Symbol.iterator property below holds the same function and not a second one.
  for (const sxBuilder* row = gx_TypedArray_prototype_builders; row->callback; row++) {
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    if (row->ID == kIDValues) values = last;
  }
  last = fxNextSlotProperty(the, last, values, SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  // toString and toLocaleString are the Array prototype's own functions.
  sxSlot* arrays = fxCell(the, SX_ARRAY_PROTOTYPE_CELL)->value.reference;
  for (uint16_t ID : {uint16_t(SX_ID_TO_STRING), uint16_t(kIDToLocaleString)})
    if (sxSlot* function = fxOwnProperty(arrays, ID)) last = fxNextSlotProperty(the, last, function, ID, SX_DONT_ENUM_FLAG);
  *fxCell(the, SX_TYPED_ARRAY_PROTOTYPE_CELL) = *the->stack;
  // This cell must be filled before the loop over the element types. They inherit from it, and
  // fxIsTypedArray compares against it to tell a type prototype from a real typed array.
  fxCell(the, SX_TYPED_ARRAY_PROTOTYPE_CELL)->next = nullptr;

  sxSlot* abstract = fxNewHostConstructor(the, fx_TypedArray, 3, kIDTypedArray);
  last = fxLastProperty(the, abstract);
  last = fxNextHostFunctionProperty(the, last, fx_TypedArray_from, 1, kIDFrom, SX_DONT_ENUM_FLAG);
  last = fxNextHostFunctionProperty(the, last, fx_TypedArray_of, 0, kIDOf, SX_DONT_ENUM_FLAG);
  fxNextHostAccessorProperty(the, last, fx_species_get, nullptr, kIDSymbolSpecies, SX_DONT_ENUM_FLAG);

  for (const sxTypeDispatch& row : gxTypedArrayDispatch) {
    fxPushSlot(the, fxCell(the, SX_TYPED_ARRAY_PROTOTYPE_CELL));
    // Each type prototype is itself a typed array with no buffer, which is how
    // ProvideSubclassInstance finds the element type of a constructor.
    sxSlot* typePrototype = fxNewTypedArrayInstance(the, &row);
    // Appending after the last property keeps the three internal slots at the head of the chain,
    // where the accessors expect them.
    fxNextIntegerProperty(the, fxLastProperty(the, typePrototype), row.size, kIDBytesPerElement, constantFlags);
    sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_TypedArray, 3, row.constructorID, SX_DONT_ENUM_FLAG);
    // Inheriting from the abstract constructor is what makes from, of and the species accessor
    // reachable on each concrete constructor.
    constructor->value.instance.prototype = abstract;
    the->propertyEpoch++;  // lookups through its old chain are forgotten
    fxNextIntegerProperty(the, fxLastProperty(the, constructor), row.size, kIDBytesPerElement, constantFlags);
    fxPop(the);
  }
  fxPop(the);

  static const sxCallback nexts[] = {fx_TypedArray_prototype_entries_next, fx_TypedArray_prototype_keys_next,
                                     fx_TypedArray_prototype_values_next};
  // which serves as index into nexts and as offset from the first iterator cell, so the enum, the
  // array and the cells must keep the same order.
  for (int which = kEntries; which <= kValues; which++) {
    fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
    sxSlot* iterator = fxNewObjectInstance(the);
    fxNextHostFunctionProperty(the, iterator, nexts[which], 0, kIDNext, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
    *fxCell(the, SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL + which) = *the->stack;
    fxCell(the, SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL + which)->next = nullptr;
    fxPop(the);
  }
}
