// The interpreter: the run loop over byte code with its call blocks and
// frames, host calls, catch records, the run limits (a deadline that passes
// the script's catch records, clock checks on returns and on backward
// branches) and the stack checks; the instructions of frames, variables,
// closures, objects, properties and operators.
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "ByteCode.h"
#include "Objects.h"
#include "Opcodes.h"
#include "TypedArray.h"

namespace {

// The two limits guard different stacks. The depth counts entries into RunCode, each of which uses
// native stack; a script function that calls a script function stays inside one Interpret loop and
// adds nothing to it.
enum : int32_t {
  kMaxRunDepth = 1024,  // nested activations (host functions calling back)
  // CheckRoom keeps one SX_STACK_MARGIN beyond what it is asked for, so a call starts only with
  // three margins of cells free below its block: two from here and one from CheckRoom itself.
  kCallRoom = 2 * SX_STACK_MARGIN,  // cells a call needs beyond its block
};

// Run for a function whose code cell has no address, and for a resumed body without code. It is a
// begin_function with no flags followed by end, so such a call simply leaves through the ordinary
// exit with whatever its result cell holds.
const uint8_t gxEmptyCode[4] = {SX_CODE_BEGIN_FUNCTION, 0, SX_CODE_END, 0};

// A table of 256 jump targets: fallback everywhere but at the opcodes given.
std::array<const void*, 256> HotTable(const void* fallback,
                                      std::initializer_list<std::pair<int, const void*>> targets) {
  // One entry for each value a byte can take, so the run loop can jump through the table without a
  // range check. An opcode missing from the list lands on the fallback label, where the switch
  // deals with it.
  std::array<const void*, 256> table;
  table.fill(fallback);
  for (const auto& [opcode, target] : targets) table[size_t(opcode)] = target;
  return table;
}

inline int8_t Int8(const uint8_t* p) { return int8_t(p[0]); }
// Operands are little endian and may start at any byte, so they are put together byte by byte
// instead of being read through a wider pointer.
inline uint16_t Unsigned16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The cast back to a signed type gives negative offsets: the bytes FE FF make 0xFFFE, which is -2.
inline int16_t Int16(const uint8_t* p) { return int16_t(Unsigned16(p)); }
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
inline int32_t Int32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }

// A class's private name: such keys only come as the operand of property
// opcodes, since computed access refuses them.
inline bool IsPrivateName(sxMachine* the, uint16_t ID) { return fxIsPrivateID(the, ID); }

// A data property of a string primitive that String.prototype or its
// chain holds, found without making the wrapper object: any key but the
// wrapper's own (length, indexes, private names). Null when the wrapper is
// wanted: the key missing, an accessor (its this is the wrapper), or a
// proxy or other exotic object on the chain.
sxSlot* StringMethod(sxMachine* the, const sxSlot* slot, uint16_t ID) {
  // An ID of 0 goes with an index, which the wrapper object answers itself, so it leaves at once
  // like length and private names do.
  if ((slot->kind != SX_STRING_KIND && slot->kind != SX_STRING_X_KIND) || !ID || ID == SX_ID_LENGTH ||
      IsPrivateName(the, ID))
    return nullptr;
  sxSlot* prototype = fxCell(the, SX_STRING_PROTOTYPE_CELL);
  for (sxSlot* current = prototype->kind == SX_REFERENCE_KIND ? prototype->value.reference : nullptr;
       current && current->kind == SX_INSTANCE_KIND; current = current->value.instance.prototype) {
    // The first internal cell tells what sort of object this is. A string or integer cell there
    // still allows a plain walk over the property cells; any other internal cell may mean lookups
    // of its own, so the whole search is given up instead of skipping the object.
    const sxSlot* first = current->next;
    if (first && (first->flag & SX_INTERNAL_FLAG) && first->kind != SX_STRING_KIND &&
        first->kind != SX_STRING_X_KIND && first->kind != SX_INTEGER_KIND)
      return nullptr;
    // The nearest object that has the name settles the search. An accessor or an uninitialised
    // cell found there answers null even when an object further up holds a plain value, because
    // that value is shadowed.
    for (sxSlot* cell = fxSkipInternal(current); cell; cell = cell->next)
      if (cell->ID == ID)
        return cell->kind == SX_ACCESSOR_KIND || cell->kind == SX_NONE_KIND ? nullptr : cell;
  }
  return nullptr;
}

// Callability is read off the first internal cell: host callback, script code in either form, or
// proxy. A proxy passes whatever its target is, so code that needs to know about the target asks
// fxIsFunction, as TypeOf does.
inline bool IsCallableInstance(const sxSlot* instance) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return false;
  const sxSlot* first = instance->next;
  return first && (first->flag & SX_INTERNAL_FLAG) &&
         (first->kind == SX_CALLBACK_KIND || first->kind == SX_CODE_KIND || first->kind == SX_CODE_X_KIND ||
          first->kind == SX_PROXY_KIND);
}

// A global variable's cell straight from the global table; the whole
// lookup when the table lacks it.
inline sxSlot* GlobalCell(sxMachine* the, uint16_t ID) {
  // The table is indexed by the name's ID. The length test is needed because an ID can be larger
  // than the table, and an empty entry means only that the quick way failed, so both cases go on
  // to the full lookup.
  sxSlot* table = the->global->next;
  if (table && (table->flag & SX_INTERNAL_FLAG) && table->kind == SX_GLOBAL_KIND && ID < table->value.table.length)
    if (sxSlot* entry = table->value.table.address[ID]) return entry;
  return fxGetProperty(the, the->global, ID, -1, SX_OWN);
}

// Answers the function instance itself, or null for a primitive or an object that cannot be
// called, so one test covers both kinds of bad callee.
inline sxSlot* CallableOf(const sxSlot* slot) {
  return slot->kind == SX_REFERENCE_KIND && IsCallableInstance(slot->value.reference) ? slot->value.reference : nullptr;
}

inline void Copy(sxSlot* to, const sxSlot* from) { fxCopyValue(to, from); }

// A copy into a cell or element that may hold a reference already (a
// property, a closure's variable, an element): through the barrier.
inline void Store(sxMachine* the, sxSlot* to, const sxSlot* from) {
  // The barrier has to come before the copy: it looks at the value about to be overwritten. After
  // the copy that reference is gone from the cell, and a marking in progress could miss an object
  // that is still in use elsewhere.
  fxMarkBarrier(the, to);
  fxCopyValue(to, from);
}

// The whole cell: its link, name and flags with the value.
inline void CopyCell(sxSlot* to, const sxSlot* from) {
  to->next = from->next;
  to->ID = from->ID;
  to->flag = from->flag;
  fxCopyValue(to, from);
}

// Turns the frame's this into a binding of its own (a closure cell) that
// arrows and eval code made in the frame share.
void ShareThis(sxMachine* the, sxSlot* frame) {
  // A this that is already shared keeps its cell. A second arrow or eval made in the same frame
  // must get the same binding, or a later super() would initialise only one of them.
  if (frame[SX_FRAME_THIS].kind == SX_CLOSURE_KIND) return;
  // The kind travels with the value, so a this that is not yet made stays uninitialised inside the
  // new cell. Get_this and set_this look through the closure and test the binding, which keeps
  // their checks working after the move.
  sxSlot* binding = fxNewSlot(the);
  Copy(binding, frame + SX_FRAME_THIS);
  frame[SX_FRAME_THIS].kind = SX_CLOSURE_KIND;
  frame[SX_FRAME_THIS].value.closure = binding;
}

// An element read in place: of a typed array inside its buffer, or a data
// element of a dense array; false leaves the read to the property machinery.
[[gnu::always_inline]] inline bool ReadElement(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* out) {
  const sxSlot* first = instance->next;
  if (!first || !(first->flag & SX_INTERNAL_FLAG)) return false;
  // A typed array is answered by its own reader whatever the outcome; false from it sends the
  // caller to the general lookup just as a missing dense element does.
  if (first->kind == SX_TYPED_ARRAY_KIND) return fxTryReadTypedArrayElement(the, instance, index, out);
  if (sxSlot* element = fxDenseArrayElement(instance, index)) {
    // A hole may be filled by the prototype chain and an accessor needs a call, so neither can be
    // answered from the element alone.
    if (element->kind == SX_ACCESSOR_KIND || element->kind == SX_NONE_KIND) return false;
    // The out cell may be the very stack cell that refers to the array, as the at instruction
    // passes it. The element has been located before this line, so overwriting the reference here
    // is harmless to the read.
    Copy(out, element);
    return true;
  }
  return false;
}

// An element written in place: a writable data element of a dense array
// (any value), or a number into a typed array inside its buffer.
[[gnu::always_inline]] inline bool WriteElement(sxMachine* the, sxSlot* instance, int32_t index, const sxSlot* value) {
  const sxSlot* first = instance->next;
  if (!first || !(first->flag & SX_INTERNAL_FLAG)) return false;
  if (first->kind == SX_TYPED_ARRAY_KIND) return fxTryWriteTypedArrayElement(the, instance, index, value);
  if (sxSlot* element = fxDenseArrayElement(instance, index)) {
    // These cases need the slow path: an object with the custom flag, a setter to call, a hole for
    // which the chain must be asked, or a read-only element on which strict code has to throw.
    // False means nothing has been written.
    if ((instance->flag & SX_CUSTOM_FLAG) || element->kind == SX_ACCESSOR_KIND || element->kind == SX_NONE_KIND ||
        (element->flag & SX_DONT_SET_FLAG))
      return false;
    Store(the, element, value);
    return true;
  }
  return false;
}

// The host can supply the clock. Otherwise it is the system time in whole seconds, and since
// callers compare with greater than, a deadline of 100 still lets the script run while the clock
// shows 100 and ends it at 101.
time_t ReadClock(sxMachine* the) { return the->readClock ? the->readClock(the) : time(nullptr); }

// Only for records with flag 1, which the catch instruction or a resumption allocated; records of
// native code live in C frames and must not be freed. The caller makes sure that the innermost
// record is such a one. It is unlinked first, so firstJump does not point at freed memory.
void FreeCatch(sxMachine* the) {
  sxJump* record = the->firstJump;
  the->firstJump = record->previous;
  fxFree(record);
}

// A passed deadline ends the whole entry: the script's catch records are
// passed over, so a loop that catches everything cannot outlive it.
[[noreturn]] void DeadlineJump(sxMachine* the) {
  // The entries around it look at the clock at their next event.
  the->clockEvents = SX_CLOCK_EVENTS - 1;
  while (the->firstJump && the->firstJump->flag == 1) FreeCatch(the);
  // With the script's records gone, the innermost one left belongs to native code, and the jump
  // lands there. That code can pass the failure on with fxJumpOn, which finds the deadline still
  // exceeded and strips the next layer of script records too.
  fxJump(the);
}

}  // namespace

// For native code that caught a throw and wants to pass it on. A plain fxJump would let the
// surrounding script catch a deadline failure as an ordinary exception; the clock is therefore
// read again to choose between the two jumps.
void fxJumpOn(sxMachine* the) {
  if (ReadClock(the) > the->deadline) DeadlineJump(the);
  fxJump(the);
}

namespace {

void CheckClock(sxMachine* the) {
  // The count restarts before anything that can jump away. DeadlineJump then sets it to a value of
  // its own, which must not be overwritten afterwards.
  the->clockEvents = 0;
  time_t now = ReadClock(the);
  if (now > the->deadline) DeadlineJump(the);
  // The host's hook gets its turn only once interleaveTime has passed. It may run for long itself,
  // so the clock is read a second time after it instead of trusting the earlier reading.
  if (now > the->interleaveTime && the->interleaveEvents) {
    the->interleaveEvents(the);
    if (ReadClock(the) > the->deadline) DeadlineJump(the);
  }
}

// The clock is a system call: it is read once per so many backward branches
// and returns, which still ends loops and deep recursion.
inline void CountClockEvent(sxMachine* the) {
  // DeadlineJump leaves the count one below the limit, so the next event of an outer entry raises
  // it to SX_CLOCK_EVENTS and reads the clock at once. CheckClock may leave by a jump, so callers
  // count only after pc and the stack are up to date.
  if (++the->clockEvents >= SX_CLOCK_EVENTS) CheckClock(the);
}

// The stack grows down towards stackBottom. The request is 64 bits wide and may be negative: a
// call block that shrinks asks for less than nothing, and only the fixed margin is then required.
void CheckRoom(sxMachine* the, int64_t cells) {
  if (int64_t(the->stack - the->stackBottom) - cells < SX_STACK_MARGIN)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_GENERAL, "stack overflow");
}

bool IsTruthy(const sxSlot* slot) {
  switch (slot->kind) {
    case SX_UNDEFINED_KIND:
    case SX_NULL_KIND:
      return false;
    // Booleans are tested through the integer member, so whoever makes a boolean cell has to fill
    // that whole word. The quick path of get_local copies booleans the same way and depends on the
    // same rule.
    case SX_BOOLEAN_KIND:
    case SX_INTEGER_KIND:
      return slot->value.integer != 0;
    case SX_NUMBER_KIND:
      // Zero of either sign and NaN are false. NaN needs its own test because it compares unequal
      // to 0.
      return !(std::isnan(slot->value.number) || slot->value.number == 0);
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      return slot->value.string.length > 0;
    default:
      return true;
  }
}

bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }
bool IsNumeric(const sxSlot* slot) { return slot->kind == SX_INTEGER_KIND || slot->kind == SX_NUMBER_KIND; }
// The caller has checked IsNumeric; for any other kind this would read unrelated bits as a double.
double NumberOf(const sxSlot* slot) {
  return slot->kind == SX_INTEGER_KIND ? double(slot->value.integer) : slot->value.number;
}

// An integer cell keeps its integer kind, so later arithmetic on it still finds the integer paths.
void ToNumeric(sxMachine* the, sxSlot* slot) {
  if (!IsNumeric(slot)) fxNumber(the, slot, fxToNumber(the, slot));
}

// Both cells must hold strings. Lengths are compared first, which bounds the memcmp, and two cells
// that share one text are equal without looking at it. The comparison is by code unit, with no
// normalisation.
bool SameText(const sxSlot* a, const sxSlot* b) {
  return a->value.string.length == b->value.string.length &&
         (a->value.string.data == b->value.string.data ||
          !std::memcmp(a->value.string.data, b->value.string.data, size_t(a->value.string.length) * sizeof(sxUnit)));
}

bool StrictEqual(const sxSlot* a, const sxSlot* b) {
  if (a->kind == b->kind) {
    switch (a->kind) {
      case SX_UNDEFINED_KIND:
      case SX_NULL_KIND:
        return true;
      case SX_BOOLEAN_KIND:
      case SX_INTEGER_KIND:
        return a->value.integer == b->value.integer;
      case SX_NUMBER_KIND:
        // The C++ comparison gives the answers the language wants: NaN differs from itself, and 0
        // equals -0.
        return a->value.number == b->value.number;
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        return SameText(a, b);
      case SX_SYMBOL_KIND:
        return a->value.symbol.ID == b->value.symbol.ID;
      case SX_REFERENCE_KIND:
        return a->value.reference == b->value.reference;
      default:
        return false;
    }
  }
  // Numbers have two kinds and so do strings, so cells of different kinds can still be equal: the
  // integer 1 and the double 1.0 meet here. Any other mixed pair is unequal without conversion.
  if (IsNumeric(a) && IsNumeric(b)) return NumberOf(a) == NumberOf(b);
  if (IsString(a) && IsString(b)) return SameText(a, b);
  return false;
}

// Loose equality, converting the operands in place.
bool LooseEqual(sxMachine* the, sxSlot* a, sxSlot* b) {
  // Each turn converts one operand to a simpler kind in its own stack cell and looks again. For
  // true == "1" the boolean becomes 1 first, then the string becomes 1, and the third turn
  // compares two numbers and answers true.
  for (;;) {
    if (a->kind == b->kind || (IsNumeric(a) && IsNumeric(b)) || (IsString(a) && IsString(b))) return StrictEqual(a, b);
    bool aNil = a->kind == SX_UNDEFINED_KIND || a->kind == SX_NULL_KIND;
    bool bNil = b->kind == SX_UNDEFINED_KIND || b->kind == SX_NULL_KIND;
    // Undefined and null equal each other and nothing else. The test stands before the boolean
    // step, so null == false is false here instead of turning into a comparison of numbers.
    if (aNil || bNil) return aNil && bNil;
    if (IsString(a) && IsNumeric(b)) {
      fxNumber(the, a, fxToNumber(the, a));
      continue;
    }
    if (IsNumeric(a) && IsString(b)) {
      fxNumber(the, b, fxToNumber(the, b));
      continue;
    }
    // Booleans become numbers before objects become primitives. In [] == false the right side is
    // first 0, then the array becomes an empty string, then 0, and the answer is true.
    if (a->kind == SX_BOOLEAN_KIND) {
      fxInteger(the, a, a->value.boolean);
      continue;
    }
    if (b->kind == SX_BOOLEAN_KIND) {
      fxInteger(the, b, b->value.boolean);
      continue;
    }
    bool aPrimitive = IsNumeric(a) || IsString(a) || a->kind == SX_SYMBOL_KIND;
    bool bPrimitive = IsNumeric(b) || IsString(b) || b->kind == SX_SYMBOL_KIND;
    if (aPrimitive && b->kind == SX_REFERENCE_KIND) {
      // The conversion can run script and can throw. It works on the stack cell, so the result
      // stays reachable for the collector during the next turn.
      fxToPrimitive(the, b, SX_HINT_DEFAULT);
      continue;
    }
    if (bPrimitive && a->kind == SX_REFERENCE_KIND) {
      fxToPrimitive(the, a, SX_HINT_DEFAULT);
      continue;
    }
    // What is left are pairs with no common ground, such as a symbol and a string, which are
    // unequal and must not be converted.
    return false;
  }
}

// Less than, after the relational conversions; -1 for undefined (NaN).
// a < b; `leftFirst` false when b is the left operand (a > b asks b < a),
// which is then converted first.
int Less(sxMachine* the, sxSlot* a, sxSlot* b, bool leftFirst) {
  // The integer pair is settled before the operands are put into evaluation order, since
  // converting integers has no visible effect.
  if (a->kind == SX_INTEGER_KIND && b->kind == SX_INTEGER_KIND) return a->value.integer < b->value.integer;
  sxSlot* first = leftFirst ? a : b;
  sxSlot* second = leftFirst ? b : a;
  // A string comparison needs two strings, so when one side is already a double this part is
  // skipped and fxToNumber converts the other side directly. An integer operand does come in here,
  // passes through unchanged and falls out at the string test.
  if (a->kind != SX_NUMBER_KIND && b->kind != SX_NUMBER_KIND) {
    fxToPrimitive(the, first, SX_HINT_NUMBER);
    fxToPrimitive(the, second, SX_HINT_NUMBER);
    if (IsString(a) && IsString(b)) {
      // Units are compared up to the shorter length, and the first difference decides. If there is
      // none, the shorter text is less: "ab" is less than "abc" because 2 is less than 3.
      int32_t n = a->value.string.length < b->value.string.length ? a->value.string.length : b->value.string.length;
      for (int32_t i = 0; i < n; i++) {
        sxUnit x = a->value.string.data[i], y = b->value.string.data[i];
        if (x != y) return x < y;
      }
      return a->value.string.length < b->value.string.length;
    }
  }
  // The two initialisers run in the order written, so the left operand's conversion, which may
  // call script, comes first even when the comparison has been turned round. The next line puts
  // the numbers back in their places as a and b.
  double f = fxToNumber(the, first), s = fxToNumber(the, second);
  double x = leftFirst ? f : s, y = leftFirst ? s : f;
  // NaN makes the relation undefined. A plain false would be wrong for the callers that negate the
  // answer to get less-or-equal and more-or-equal.
  if (std::isnan(x) || std::isnan(y)) return -1;
  return x < y;
}

// The home object of the running function, for super.
sxSlot* HomeObject(sxMachine* the, const char* message, uint16_t ID) {
  // A function's first internal cell is its code and the second its home. The search accepts only
  // a home cell that holds an instance, and in every other case throws with the caller's message,
  // so callers use the answer without a null test.
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  sxSlot* home = function && function->next && function->next->next ? function->next->next : nullptr;
  sxSlot* object = home && home->kind == SX_HOME_KIND ? home->value.home.object : nullptr;
  if (!object || object->kind != SX_INSTANCE_KIND) fxThrowID(the, SX_ERROR_TYPE, message, ID);
  return object;
}

// The texts answered are literals with static storage, which lets SetConstant point a cell at them
// without making a copy. Kinds that no script value should have answer the empty text.
const sxUnit* TypeOf(const sxSlot* slot) {
  switch (slot->kind) {
    case SX_UNDEFINED_KIND:
      return u"undefined";
    case SX_NULL_KIND:
      return u"object";
    case SX_BOOLEAN_KIND:
      return u"boolean";
    case SX_INTEGER_KIND:
    case SX_NUMBER_KIND:
      return u"number";
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      return u"string";
    case SX_SYMBOL_KIND:
      return u"symbol";
    case SX_REFERENCE_KIND: {
      // The first internal cell tells functions from other objects. A proxy is not in this list
      // because its own kind does not say whether it can be called.
      const sxSlot* first = slot->value.reference->next;
      if (first && (first->flag & SX_INTERNAL_FLAG) &&
          (first->kind == SX_CALLBACK_KIND || first->kind == SX_CODE_KIND || first->kind == SX_CODE_X_KIND))
        return u"function";
      // A proxy is callable when its target is.
      if (first && first->kind == SX_PROXY_KIND && fxIsFunction(slot->value.reference)) return u"function";
      return u"object";
    }
    default:
      return u"";
  }
}

// The X kind marks text that is not in a chunk of the heap. The text must therefore outlive any
// cell that refers to it, and nothing may write through the pointer although the cast drops const.
void SetConstant(sxSlot* slot, const sxUnit* text) {
  slot->kind = SX_STRING_X_KIND;
  slot->value.string.data = const_cast<sxUnit*>(text);
  slot->value.string.length = fxstrlen(text);
}

// instanceof: the constructor's Symbol.hasInstance decides (the Function
// prototype's ordinary one for functions); without it the answer is false.
bool InstanceOf(sxMachine* the, sxSlot* value, sxSlot* constructor) {
  // A right side that is a primitive answers false here instead of throwing.
  if (constructor->kind != SX_REFERENCE_KIND) return false;
  sxSlot* checker = fxGetProperty(the, constructor->value.reference, SX_ID_SYMBOL_HAS_INSTANCE, -1, SX_ANY);
  if (!checker) return false;
  // The method is copied out of the property cell because resolving a getter runs code, and that
  // code could change the property.
  sxSlot method = *checker;
  if (method.kind == SX_ACCESSOR_KIND)
    method = *fxResolveAccessor(the, constructor->value.reference, method.value.accessor.getter, nullptr);
  // The block of a call, from its bottom up: the value as the only argument, the count 1, the
  // constructor as this, the method, an undefined target that carries only a name, and the result.
  // RunCode checks that the method can be called and throws if it cannot.
  fxPushSlot(the, value);
  fxInteger(the, fxPush(the), 1);
  fxPushSlot(the, constructor);
  fxPushSlot(the, &method);
  fxPush(the)->ID = constructor->ID;
  fxPush(the);
  fxRunCode(the);
  // The call has collapsed its block into one cell. It is read and popped, which leaves the two
  // operands where the instanceof instruction expects them.
  bool result = fxToBoolean(the, the->stack);
  fxPop(the);
  return result;
}

// Makes the closures environment of a function and pushes it.
void MakeScope(sxMachine* the) {
  // The running function's environment becomes the parent. The cell just below the frame holds it,
  // or null when the function has none.
  sxSlot* parent = fxGetInstance(the, the->frame - 1);
  sxSlot* environment = fxNewInstance(the);
  // Environments are chained through the prototype link, from the inner to the outer one; the
  // lookups of eval and with names follow this link.
  environment->value.instance.prototype = parent && the->frame[-1].kind == SX_REFERENCE_KIND ? parent : nullptr;
  sxSlot* cell = fxNextSlot(the, environment, 0, SX_INTERNAL_FLAG);
  cell->kind = SX_ENVIRONMENT_KIND;
  cell->value.words = {nullptr, nullptr};
  // The new environment is now on top, so the function is one cell above it in memory. The
  // environment is left on the stack, where the store instructions that follow append the captured
  // variables to it. Only a function whose code lies in a chunk takes it.
  sxSlot* function = fxGetInstance(the, the->stack + 1);
  if (function && function->next && function->next->kind == SX_CODE_KIND) function->next->value.code.closures = environment;
}

// An environment for a with statement over the object S0.
void MakeWith(sxMachine* the) {
  // Undefined and null fail here, before any environment is made.
  fxToInstance(the, the->stack);
  sxSlot* parent = the->frame[-1].kind == SX_REFERENCE_KIND ? the->frame[-1].value.reference : nullptr;
  sxSlot* environment = fxNewInstance(the);
  environment->value.instance.prototype = parent;
  sxSlot* cell = fxNextSlot(the, environment, 0, SX_INTERNAL_FLAG);
  cell->kind = SX_ENVIRONMENT_KIND;
  // The first word holds the object of the with statement. MakeScope leaves it null, and that is
  // how name lookup tells the two sorts of environment apart.
  cell->value.words = {the->stack[1].value.reference, nullptr};
  // From here on names resolve through the new environment. Without takes it off again on a normal
  // exit; after a throw the landing restores the environment that the catch record noted.
  fxReference(the, the->frame - 1, environment);
  the->stack[1] = the->stack[0];
  fxPop(the);
}

void Template(sxMachine* the, sxSlot* array) {
  array->flag |= SX_NOT_EXTENSIBLE_FLAG;
  // The array's second internal cell is its length. Closing the array to new properties does not
  // protect that cell, so it is made read-only as well.
  if (array->next && array->next->next) array->next->next->flag |= SX_DONT_SET_FLAG;
}

}  // namespace

// The stand-in proxy call: the target is called (or constructed) with the
// frame's arguments.
void fxRunInstance(sxMachine* the, sxSlot* instance) {
  sxSlot* frame = the->frame;
  int32_t count = frame[SX_FRAME_COUNT].value.integer;
  // The prototype's cell is where the new array appears, so one pop at the end clears the stack.
  // While the trap runs, that cell also keeps the list reachable.
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* list = fxNewArrayInstance(the);
  fxSetArraySize(the, list->next, count);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* element = list->next->value.array.address + i;
    fxSetElementIndex(element, i);
    // Argument 0 lies farthest from the frame. With two arguments, argument 0 is 2 cells past the
    // count cell and argument 1 is 1 cell past it.
    Copy(element, frame + SX_FRAME_COUNT + count - i);
  }
  fxInteger(the, list->next->next, count);
  // An undefined target means a plain call; otherwise the proxy was reached through new, and the
  // target is handed on so that new.target stays right.
  if (frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND)
    fxCallProxy(the, instance, frame + SX_FRAME_THIS, the->stack);
  else
    fxConstructProxy(the, instance, the->stack, frame + SX_FRAME_TARGET);
  fxPop(the);
}

namespace {

// The flags of the begin_function that opens the byte code following a
// function instruction; 0 when it does not follow.
uint8_t BeginFlags(const uint8_t* pc) {
  // Looks ahead from a function instruction to the code that follows it. With a one-byte size the
  // size is at pc + 1, the body starts at pc + 2, and its flags are at pc + 3.
  int width = *pc == SX_CODE_BYTECODE ? 1 : *pc == SX_CODE_BYTECODE_2 ? 2 : *pc == SX_CODE_BYTECODE_4 ? 4 : 0;
  if (!width) return 0;
  const uint8_t* code = pc + 1 + width;
  return code[0] == SX_CODE_BEGIN_FUNCTION ? code[1] : 0;
}

// Null for a host function or no function. Instruction positions in saved generators are kept as
// distances from this address.
const uint8_t* CodeStart(sxSlot* function) {
  sxSlot* code = function ? function->next : nullptr;
  return code && (code->kind == SX_CODE_KIND || code->kind == SX_CODE_X_KIND) ? code->value.code.address : nullptr;
}

// Saves the suspended call's part of the stack, under a resume record, into
// the generator's chunk. With catches, the frame's catch records are saved
// and freed.
void Suspend(sxMachine* the, sxSlot* generator, const uint8_t* pc, bool catches) {
  // yield_result: a generator's next answers the result object yielded (the
  // frame's result) as it is.
  if (catches && pc[-1] == SX_CODE_YIELD_RESULT && !fxAsyncGeneratorState(generator) &&
      the->frame[SX_FRAME_RESULT].kind == SX_REFERENCE_KIND)
    generator->next->next->next->value.integer = SX_GENERATOR_YIELDED_RESULT;
  // The saved part runs from the current stack top up to the end of the call's block, just past
  // argument 0. Positions in it are written as distances from that end, because the cells come
  // back at another address when the body resumes.
  sxSlot* frame = the->frame;
  int32_t count = frame[SX_FRAME_COUNT].kind == SX_INTEGER_KIND ? frame[SX_FRAME_COUNT].value.integer : 0;
  sxSlot* end = frame + 6 + count;
  const uint8_t* start = CodeStart(fxGetInstance(the, frame + SX_FRAME_FUNCTION));
  // Instruction offset, scope distance and frame distance are pushed in this order, and RunCode
  // finds them reversed, with the frame distance on top. Any change here has to be mirrored there.
  fxInteger(the, fxPush(the), int32_t(pc - start));
  fxInteger(the, fxPush(the), int32_t(end - the->scope));
  fxInteger(the, fxPush(the), int32_t(end - frame));
  int32_t saved = 0;
  // Only records of this very frame are taken, innermost first. The outermost is therefore nearest
  // to the top when the body resumes, and relinking them in reading order rebuilds the same
  // nesting.
  while (catches && the->firstJump && the->firstJump->previous && the->firstJump->flag == 1 &&
         the->firstJump->frame == frame) {
    sxJump* record = the->firstJump;
    // Four cells for each record: code offset, then the scope, frame and stack distances. RunCode
    // reads them back as cells 3, 2, 1 and 0.
    fxInteger(the, fxPush(the), int32_t(record->code - start));
    fxInteger(the, fxPush(the), int32_t(end - record->scope));
    fxInteger(the, fxPush(the), int32_t(end - record->frame));
    fxInteger(the, fxPush(the), int32_t(end - record->stack));
    // The record's jump buffer belongs to the activation that is about to return, so it cannot be
    // kept. The resumption allocates a new record and sets a new landing.
    FreeCatch(the);
    saved++;
  }
  // The number of records and the function go on last. The function must be on top because the
  // resumption needs its code address before it can turn offsets into pointers.
  fxInteger(the, fxPush(the), saved);
  fxPushSlot(the, frame + SX_FRAME_FUNCTION);
  int64_t cells = end - the->stack;
  sxSlot* stack = generator->next;
  // The frames saved last time are overwritten; a marking in steps took the
  // stack only when it began, and these are what the body held then.
  if (stack->value.array.address) fxMarkBarrierRange(the, stack->value.array.address, stack->value.array.length);
  // The chunk grows when the body needs more cells than it saved last time; otherwise it is used
  // again. If growing in place fails, a new chunk is taken, and the old contents need not be
  // carried over because all of them are rewritten below.
  if (cells > int64_t(stack->value.array.length) || !stack->value.array.address) {
    sxSlot* chunk = stack->value.array.address
                        ? (sxSlot*)fxRenewChunk(the, stack->value.array.address, cells * int64_t(sizeof(sxSlot)))
                        : nullptr;
    if (!chunk) chunk = (sxSlot*)fxNewChunk(the, cells * int64_t(sizeof(sxSlot)));
    stack->value.array.address = chunk;
  }
  // The cells are copied raw, so the frame's links and return address in the copy still describe
  // this caller. RunCode replaces them when the body resumes. The live stack is untouched here;
  // the leaving call collapses it.
  std::memcpy((void*)stack->value.array.address, the->stack, size_t(cells) * sizeof(sxSlot));
  stack->value.array.length = uint32_t(cells);
  // The saved frame keeps the body's own place for its resumption; the
  // running one still holds the caller's, given back as the call leaves.
  stack->value.array.address[frame - the->stack].pad = fxCodePlace(the);
}

void RunCode(sxMachine* the, sxSlot* generator, sxSlot* value);

// Resume modes in the machine's status byte.
enum : uint8_t { kResumeNext = 0, kResumeThrow = 2 };

// An async function's call runs as an internal generator whose fourth cell
// holds the promise the call returned.
sxSlot* AsyncPromise(sxSlot* generator) {
  // The cells in order are the saved stack, the reused result object, the state and, for async
  // functions only, the promise. An ordinary generator ends before the fourth or has something
  // else there, so null also answers the question whether this is an async function's call.
  sxSlot* cell = generator->next ? generator->next->next : nullptr;
  cell = cell ? cell->next : nullptr;
  cell = cell ? cell->next : nullptr;
  if (!cell || !(cell->flag & SX_INTERNAL_FLAG) || cell->kind != SX_REFERENCE_KIND) return nullptr;
  return fxIsKind(cell->value.reference, SX_PROMISE_KIND) ? cell->value.reference : nullptr;
}

// Makes the generator of an async call with its pending promise; both stay
// on the stack (generator on top).
sxSlot* NewAsyncGenerator(sxMachine* the) {
  sxSlot* promise = fxNewPendingPromise(the);
  // The generator is built in the cell pushed here. Start pushes a prototype at this point; here
  // the cell is undefined.
  fxPush(the);
  sxSlot* generator = fxNewGeneratorInstance(the);
  sxSlot* state = generator->next->next->next;
  sxSlot* cell = fxNextSlot(the, state, 0, SX_INTERNAL_DATA_FLAGS);
  fxReference(the, cell, promise);
  return generator;
}

// The second cell refers to the result object, whose second property is done. RunCode sets it to
// true on each resumption, and yield and await set it back to false, so true after a run means the
// body reached its end.
bool IsDone(sxSlot* generator) { return generator->next->next->value.reference->next->next->value.boolean != 0; }

// Runs an async call's body from where it stopped until it awaits again or
// ends: its return value resolves the call's promise, a throw that leaves it
// rejects it. One cell is left on the stack.
void StepAsync(sxMachine* the, sxSlot* generator, sxSlot* value) {
  // Read before the landing is set and not changed afterwards, so its value still holds when a
  // throw comes back through the jump.
  sxSlot* promise = AsyncPromise(generator);
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    RunCode(the, generator, value);
    // When the body has only stopped at another await, the promise stays pending and the cell on
    // the stack is just the awaited value.
    if (IsDone(generator)) fxSetPromiseResult(the, promise, the->stack, 1);
    // The record is in this C frame, so it must be unlinked before the function returns.
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    // A throw that left the body becomes the promise's rejection and goes no further. The push
    // after it supplies the one cell that the normal path leaves, so callers can drop the same
    // number either way.
    fxSetPromiseResult(the, promise, fxCell(the, SX_EXCEPTION_CELL), 0);
    fxPush(the);
  }
}

// await: the body goes on in a job once the awaited value settles.
void Await(sxMachine* the, sxSlot* generator) {
  sxSlot* promise = fxPushAwaitedPromise(the, the->stack);
  // The generator is registered for both outcomes. Which one happened reaches the body through the
  // machine's status byte when the job resumes it.
  fxAddPromiseHandlers(the, promise, generator, generator);
  // Drops the cells pushed for the promise and its handlers. The stack must be back to the body's
  // own cells before Suspend copies it.
  the->stack += 2;
}

}  // namespace

// A value that is not a promise of the Promise constructor is resolved into
// a new one, so thenables are followed as resolve does; a promise's
// constructor is read with its getter, which may throw.
sxSlot* fxPushAwaitedPromise(sxMachine* the, sxSlot* value) {
  sxSlot* promise = nullptr;
  if (value->kind == SX_REFERENCE_KIND && fxIsKind(value->value.reference, SX_PROMISE_KIND)) {
    sxSlot* constructor = fxGetProperty(the, value->value.reference, SX_ID_CONSTRUCTOR, -1, SX_ANY);
    // Copied, since the getter resolved next may change the property. A promise without any
    // constructor property leaves this cell empty, and such a promise is wrapped like any other
    // value.
    sxSlot read = constructor ? *constructor : sxSlot{};
    if (read.kind == SX_ACCESSOR_KIND)
      read = *fxResolveAccessor(the, value->value.reference, read.value.accessor.getter, nullptr);
    // Only a promise whose constructor is the built-in one is used as it is. One from a derived
    // class, or with a changed constructor, is resolved into a new promise.
    if (read.kind == SX_REFERENCE_KIND && read.value.reference == fxGetInstance(the, fxCell(the, SX_PROMISE_CELL)))
      promise = value->value.reference;
  }
  // Both ways leave exactly one cell on the stack, holding the promise that is answered, so it
  // stays reachable while the caller adds handlers.
  if (promise) {
    fxPushSlot(the, value);
  } else {
    promise = fxNewPendingPromise(the);
    fxSetPromiseResult(the, promise, value, 1);
  }
  return promise;
}

// Starts a call whose block is complete on the stack: arguments, count, this, function, target and
// result. After it the block has become one cell with the answer.
void fxRunCode(sxMachine* the) { RunCode(the, nullptr, nullptr); }

// Picks the driver by the generator's kind: an async function's call settles its promise, an async
// generator has a stepper of its own, and a plain generator runs directly and lets its throws
// reach the caller.
void fxResumeCode(sxMachine* the, sxSlot* generator, sxSlot* value) {
  if (generator && AsyncPromise(generator))
    StepAsync(the, generator, value);
  else if (generator && fxAsyncGeneratorState(generator))
    fxStepAsyncGenerator(the, generator, value);
  else
    RunCode(the, generator, value);
}

// Enters the body without the choice made above. For an async generator, going through
// fxResumeCode would enter fxStepAsyncGenerator again.
void fxRunGeneratorCode(sxMachine* the, sxSlot* generator, sxSlot* value) { RunCode(the, generator, value); }

namespace {

// for_of with the sync mark: whether a synchronous iterator stands in for
// an async one replaces the object, a cell is pushed for the count. Kept
// out of the run loop, which it would only make longer.
[[gnu::noinline]] void PushSyncMark(sxMachine* the, bool sync) {
  // The mark overwrites the object, so the caller has copied the object out before. The mark then
  // stays below the call's block and is still there when the iterator method has returned.
  fxBoolean(the, the->stack, sync);
  fxPush(the);
}

// call_apply's block: S0 the function, S1 f, S2 the count 2, S3 the place
// of the list (the arguments object), S4 this for f. With the built-in apply
// and a function f, the block becomes f's own call with the frame's arguments.
bool PassFrameArguments(sxMachine* the) {
  sxSlot* apply = CallableOf(the->stack);
  sxSlot* target = CallableOf(the->stack + 1);
  // The shortcut applies only when the function found is the built-in apply itself; a script that
  // replaced it gets a real call with a real arguments object. The target must be truly callable,
  // which fxIsFunction also decides for proxies.
  if (!apply || !target || apply->next->kind != SX_CALLBACK_KIND ||
      apply->next->value.host.callback != fx_Function_prototype_apply || !fxIsFunction(target))
    return false;
  // The function and its this are taken out first, because the new block is written over the cells
  // that hold them.
  sxSlot function = the->stack[1];
  sxSlot self = the->stack[4];
  int32_t count = fxArgCount(the);
  // The new block is written in place, from the old one's bottom down.
  sxSlot* bottom = the->stack + 5;
  // The old block has 5 cells and the new one 3 plus the arguments, so the stack grows by count -
  // 2. With no arguments that is -2 and the block shrinks.
  CheckRoom(the, int64_t(count) - 2);
  const sxSlot* argument = the->frame + SX_FRAME_COUNT + count;  // argument 0
  sxSlot* cell = bottom;
  auto put = [&cell](const sxSlot* value) {
    --cell;
    cell->next = nullptr;
    cell->flag = 0;
    cell->kind = value->kind;
    cell->value = value->value;
  };
  // Argument 0 goes into the highest cell, the order in which a frame keeps them. With two
  // arguments the cells from the bottom down are argument 0, argument 1, count, this and function.
  // The sources lie above the running frame and are not overwritten.
  for (int32_t i = 0; i < count; i++) put(argument - i);
  sxSlot countCell{};
  countCell.kind = SX_INTEGER_KIND;
  countCell.value.integer = count;
  put(&countCell);
  put(&self);
  put(&function);
  // The stack top moves only now that the block is complete. It is the layout the call label
  // expects, so the caller goes straight there.
  the->stack = cell;
  return true;
}

// Otherwise the arguments object is made as at entry, kept in its variable
// for the later calls, and passed as the list.
[[gnu::noinline]] void CallApply(sxMachine* the, sxSlot* variable) {
  if (PassFrameArguments(the)) return;
  if (the->frame->flag & SX_STRICT_FRAME_FLAG) {
    fxPushSlot(the, fxCell(the, SX_STRICT_ARGUMENTS_PROTOTYPE_CELL));
    fxNewArgumentsStrictInstance(the);
  } else {
    fxPushSlot(the, fxCell(the, SX_SLOPPY_ARGUMENTS_PROTOTYPE_CELL));
    fxNewArgumentsSloppyInstance(the, 0);
  }
  // The variable is no longer uninitialised after this, so a later call_apply in the same function
  // passes this same object and does not try the shortcut again.
  Store(the, variable, the->stack);
  // The new object is one cell on top of the block, which puts the place of the list, S3, at
  // distance 4. After the pop the block is as it was with its list filled in.
  Copy(the->stack + 4, the->stack);
  fxPop(the);
}

// Where the run loop stops and goes on: the next instruction and the name
// being called.
struct RUN_POINT {
  // Interpret keeps both in locals for speed and writes them back only when it stops for a landing
  // to be set.
  const uint8_t* pc = nullptr;
  uint16_t currentID = 0;
};

// Enter finds a complete call block on the stack, next goes on at the saved instruction, and
// landed picks up after a jump with everything taken from the innermost catch record.
enum RUN_MODE : uint8_t { kRunEnter, kRunNext, kRunLanded };

// The run loop proper. It calls no setjmp, which would keep every variable
// live across it (the instruction pointer, the machine) in memory: a catch
// instruction pushes its record and answers true, and RunCode sets the
// record's landing and calls again. False: the entry has returned.
[[gnu::noinline]] bool Interpret(sxMachine* the, sxSlot* generator, sxSlot* const entryFrame, sxJump* const entryJump,
                                 const int32_t depth, const bool async, RUN_POINT* point, RUN_MODE mode) {
  const uint8_t* pc = point->pc;
  uint8_t opcode = 0;
  uint16_t currentID = point->currentID;
  sxSlot* function;
  sxSlot* slot;
  sxSlot* instance;
  sxSlot* property = nullptr;
  int32_t count = 0, index = 0;
  uint16_t ID = 0;
  bool verdict = false;  // a comparison's answer
  // Set by the call instructions and cleared once a frame has been made, so entries from getters
  // or new, which do not go through a tail call, cannot inherit it.
  bool tail = false;
  sxSlot* starting = nullptr;  // an async call to run once its block has collapsed
  if (mode == kRunLanded) goto landed;
  if (mode == kRunNext) goto next;
  goto enter;

call:
  // S0 the function, S1 this, S2 the count, the arguments below.
  function = CallableOf(the->stack);
  // A value that cannot be called is offered to the host's universal call, if there is one. The
  // block keeps its this, count and arguments; the universal function takes the callee's place and
  // the value goes into the target cell.
  if (!function) {
    sxSlot* universal = fxGetInstance(the, fxCell(the, SX_UNIVERSAL_CALL_CELL));
    // The name for messages is the one the value carries from its read; without one, the name that
    // was read last.
    uint16_t name = the->stack->ID ? the->stack->ID : currentID;
    if (!universal) fxThrowID(the, SX_ERROR_TYPE, "'%s' cannot be called as a function", name);
    sxSlot called = *the->stack;
    fxReference(the, the->stack, universal);
    fxPush(the);
    if (called.kind == SX_REFERENCE_KIND) Copy(the->stack, &called);
    // The host's universal call names the callee from the target's ID.
    the->stack->ID = name;
  } else {
    // The shortcut removes the built-in call from the chain, so no host frame is made for it. It
    // needs a callable this, since that is the function really meant.
    if ((function->flag & SX_CALL_SHORTCUT_FLAG) && CallableOf(the->stack + 1)) {
      // f.call(t, a, b) calls f with this t and the arguments a, b.
      int32_t n = the->stack[2].kind == SX_INTEGER_KIND ? the->stack[2].value.integer : 0;
      sxSlot callee = the->stack[1];
      if (n >= 1) {
        sxSlot first = the->stack[2 + n];
        // Traced for f.call(t, a, b): the cells from the top are call, f, 3, b, a, t. t is saved,
        // b and a move one cell up over it, and the top is raised by one. The count becomes 2,
        // this becomes t and f goes on top: f, t, 2, b, a.
        if (n > 1) std::memmove((void*)(the->stack + 4), the->stack + 3, size_t(n - 1) * sizeof(sxSlot));
        the->stack++;
        fxInteger(the, the->stack + 2, n - 1);
        Copy(the->stack + 1, &first);
        Copy(the->stack, &callee);
      } else {
        // With no arguments the function runs with an undefined this, and the count of 0 already
        // in the block is right.
        the->stack[1].kind = SX_UNDEFINED_KIND;
        Copy(the->stack, &callee);
      }
    }
    // The target stays undefined, which marks a call as against a construction. Its name field
    // carries the callee's name.
    fxPush(the);
    the->stack->ID = currentID;
  }
  fxPush(the);  // result

enter:
  // The block is complete: arguments, count, this, function, target, result.
  CheckRoom(the, kCallRoom);
  {
    // From the top the cells are result, target, function, this and count, with the arguments
    // beyond. Each way to this point has pushed them in that order and has checked that the
    // function can be called.
    sxSlot* countCell = the->stack + 4;
    count = countCell->kind == SX_INTEGER_KIND ? countCell->value.integer : 0;
    function = the->stack[2].value.reference;
    sxSlot* frame = fxPush(the);
    frame->kind = SX_FRAME_KIND;
    frame->flag = 0;
    // The name field has only 16 bits, so large counts are cut short in it. Code in this loop
    // takes the number of arguments from the count cell.
    frame->ID = uint16_t(count);
    frame->pad = fxCodePlace(the);  // the caller's place
    sxSlot* current = the->frame;
    // A tail call may replace the running frame only if nothing is left to do in it. The frame
    // that native code entered must survive to be returned from, a construction still has to
    // choose between result and this, and a catch record of the frame still refers to its cells.
    if (tail && current && current != entryFrame && current[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND &&
        !(the->firstJump && the->firstJump->flag == 1 && the->firstJump->frame == current)) {
      int32_t currentCount = current[SX_FRAME_COUNT].value.integer;
      frame->next = current->next;
      frame->pad = current->pad;  // the call returns where the replaced one would have
      frame->value.frame.code = current->value.frame.code;
      frame->value.frame.scope = current->value.frame.scope;
      // The new block is moved so that it ends where the old one ended. With 1 argument before and
      // 3 now, the old end is current + 7 and the new block has 9 cells, so it starts at current -
      // 2. The regions can overlap, hence memmove.
      sxSlot* destination = current + 6 + currentCount - (count + 6);
      std::memmove((void*)destination, frame, size_t(count + 6) * sizeof(sxSlot));
      frame = destination;
      the->stack = destination;
    } else {
      frame->next = current;
      // The return address has already been moved past the call instruction. On the first entry
      // from native code it is null, and leave takes that as a reason to stop.
      frame->value.frame.code = const_cast<uint8_t*>(pc);
      frame->value.frame.scope = the->scope;
    }
    tail = false;
    the->frame = frame;
    sxSlot* code = function->next;
    // A host function runs to its end inside this branch and leaves through the same exit as
    // script code. The scope cell below its frame starts with a count of 0. A callback that runs
    // script enters RunCode again with an activation of its own.
    if (code->kind == SX_CALLBACK_KIND || code->kind == SX_PROXY_KIND) {
      frame->flag |= SX_HOST_FRAME_FLAG;
      sxSlot* scope = fxPush(the);
      scope->kind = SX_HOST_SCOPE_KIND;
      scope->value.integer = 0;
      the->scope = scope;
      pc = nullptr;
      if (code->kind == SX_PROXY_KIND)
        fxRunInstance(the, function);
      else if (code->value.host.callback)
        code->value.host.callback(the);
      slot = the->frame + SX_FRAME_RESULT;
      goto leave;
    }
    sxSlot* scope = fxPush(the);
    // The cell right below the frame holds the function's environment or null. Variables start one
    // cell further down, which is why instructions address them as frame - 2 - index.
    if (code->value.code.closures)
      fxReference(the, scope, code->value.code.closures);
    else
      scope->kind = SX_NULL_KIND;
    the->scope = scope;
    pc = code->value.code.address ? code->value.code.address : gxEmptyCode;
  }

  // The most frequent instructions are reached through a table of their own,
  // each from its own jump; the others through the switch.
  static const std::array<const void*, 256> hot =
      HotTable(&&anyOpcode, {{SX_CODE_INTEGER_2, &&integer2}, {SX_CODE_NUMBER, &&number}, {SX_CODE_DUB, &&dub},
                             {SX_CODE_DUB_AT, &&dubAt},
                             {SX_CODE_POP, &&pop}, {SX_CODE_NEW_TEMPORARY, &&newTemporary}, {SX_CODE_UNWIND, &&unwind},
                             {SX_CODE_CALL, &&callCode}, {SX_CODE_GET_PROPERTY, &&getProperty},
                             {SX_CODE_SUBTRACT, &&subtract}, {SX_CODE_MULTIPLY, &&multiply},
                             {SX_CODE_DIVIDE, &&multiply}, {SX_CODE_INCREMENT, &&increment},
                             {SX_CODE_DECREMENT, &&increment}, {SX_CODE_BIT_AND, &&bitwise}, {SX_CODE_BIT_OR, &&bitwise},
                             {SX_CODE_BIT_XOR, &&bitwise}, {SX_CODE_LEFT_SHIFT, &&bitwise},
                             {SX_CODE_SIGNED_RIGHT_SHIFT, &&bitwise}, {SX_CODE_UNSIGNED_RIGHT_SHIFT, &&unsignedRightShift},
                             {SX_CODE_STRICT_EQUAL, &&equality}, {SX_CODE_STRICT_NOT_EQUAL, &&equality},
                             {SX_CODE_EQUAL, &&equality}, {SX_CODE_NOT_EQUAL, &&equality},
                             {SX_CODE_GET_LOCAL, &&getLocal}, {SX_CODE_GET_LOCAL_2, &&getVariable},
                             {SX_CODE_GET_CLOSURE, &&getVariable}, {SX_CODE_GET_CLOSURE_2, &&getVariable},
                             {SX_CODE_SET_LOCAL, &&setLocal}, {SX_CODE_SET_LOCAL_2, &&setVariable},
                             {SX_CODE_PULL_LOCAL, &&pullLocal}, {SX_CODE_PULL_LOCAL_2, &&setVariable},
                             {SX_CODE_INTEGER, &&integer}, {SX_CODE_BRANCH, &&branchAlways},
                             {SX_CODE_BRANCH_2, &&branch}, {SX_CODE_BRANCH_ELSE, &&branchElse},
                             {SX_CODE_BRANCH_ELSE_2, &&branch}, {SX_CODE_BRANCH_IF, &&branch},
                             {SX_CODE_BRANCH_IF_2, &&branch}, {SX_CODE_LESS, &&less}, {SX_CODE_LESS_EQUAL, &&lessEqual},
                             {SX_CODE_MORE, &&more}, {SX_CODE_MORE_EQUAL, &&moreEqual}, {SX_CODE_ADD, &&add},
                             {SX_CODE_AT, &&at}, {SX_CODE_GET_PROPERTY_AT, &&getPropertyAt},
                             {SX_CODE_SET_PROPERTY_AT, &&setPropertyAt}, {SX_CODE_SET_PROPERTY, &&setPropertyAt},
                             {SX_CODE_THIS, &&thisValue}, {SX_CODE_UNDEFINED, &&undefinedValue},
                             {SX_CODE_NULL, &&nullValue}, {SX_CODE_RESULT, &&setResult}, {SX_CODE_GET_GLOBAL, &&getGlobal},
                             {SX_CODE_LET_LOCAL, &&letLocal}, {SX_CODE_NEW_LOCAL, &&newLocal},
                             {SX_CODE_RESERVE, &&reserve}, {SX_CODE_RETRIEVE, &&retrieve}});
#define NEXT_OPCODE()        \
  do {                       \
    opcode = *pc;            \
    goto* hot[opcode];       \
  } while (0)

next:
  // Instructions that end in a break come back here for the next one, while those with NEXT_OPCODE
  // jump on directly. Both use the same table.
  for (;;) {
    opcode = *pc;
    goto* hot[opcode];
  anyOpcode:
    switch (opcode) {
      // ---- constants ----
      case SX_CODE_UNDEFINED:
      undefinedValue:
        // A fresh cell is undefined already, so the push does all the work. The result, target and
        // missing-argument cells elsewhere depend on this too.
        fxPush(the);
        pc++;
        break;
      case SX_CODE_NULL:
      nullValue:
        fxPush(the)->kind = SX_NULL_KIND;
        pc++;
        break;
      case SX_CODE_FALSE:
      case SX_CODE_TRUE:
        fxBoolean(the, fxPush(the), opcode == SX_CODE_TRUE);
        pc++;
        break;
      case SX_CODE_INTEGER:
      integer:
        fxInteger(the, fxPush(the), Int8(pc + 1));
        pc += 2;
        NEXT_OPCODE();
      case SX_CODE_INTEGER_2:
      integer2:
        fxInteger(the, fxPush(the), Int16(pc + 1));
        pc += 3;
        NEXT_OPCODE();
      case SX_CODE_INTEGER_4:
        fxInteger(the, fxPush(the), Int32(pc + 1));
        pc += 5;
        break;
      case SX_CODE_NUMBER:
      number: {
        double number;
        // The eight bytes follow the opcode at any alignment, so they are copied rather than read
        // through a double pointer.
        std::memcpy(&number, pc + 1, sizeof(number));
        fxNumber(the, fxPush(the), number);
        pc += 9;
        NEXT_OPCODE();
      }
      case SX_CODE_STRING:
      case SX_CODE_STRING_2:
      case SX_CODE_STRING_4: {
        // The opcode decides whether the length takes 1, 2 or 4 bytes. It counts code units, so a
        // text of 3 units occupies 6 bytes after it, and its chunk has 8 bytes with the
        // terminating zero.
        int width = opcode == SX_CODE_STRING ? 1 : opcode == SX_CODE_STRING_2 ? 2 : 4;
        int32_t length = width == 1 ? pc[1] : width == 2 ? Unsigned16(pc + 1) : Int32(pc + 1);
        const uint8_t* text = pc + 1 + width;
        slot = fxPush(the);
        sxUnit* units = (sxUnit*)fxNewChunk(the, (int64_t(length) + 1) * 2);
        if (length) std::memcpy(units, text, size_t(length) * 2);
        units[length] = 0;
        // The kind is set after the chunk is filled. Until then the cell is undefined, and a
        // collection started by the allocation does not see a string without text.
        slot->kind = SX_STRING_KIND;
        slot->value.string.data = units;
        slot->value.string.length = length;
        pc = text + int64_t(length) * 2;
        break;
      }
      case SX_CODE_SYMBOL:
        slot = fxPush(the);
        slot->kind = SX_SYMBOL_KIND;
        slot->value.words.w0 = nullptr;
        slot->value.symbol.ID = Unsigned16(pc + 1);
        pc += 3;
        break;

      // ---- stack ----
      case SX_CODE_DUB:
      dub:
        slot = fxPush(the);
        // After the push the former top is the next cell up.
        Copy(slot, slot + 1);
        pc++;
        NEXT_OPCODE();
      case SX_CODE_DUB_AT:
      dubAt:
        // Copies an object and its key for a compound assignment. Each push moves the distances by
        // one, so reading at distance 2 both times first takes the object and then the key, and
        // the copies end up in the same order.
        fxPush(the);
        Copy(the->stack, the->stack + 2);
        fxPush(the);
        Copy(the->stack, the->stack + 2);
        pc++;
        NEXT_OPCODE();
      case SX_CODE_POP:
      pop:
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      case SX_CODE_SWAP:
        the->scratch = the->stack[0];
        the->stack[0] = the->stack[1];
        the->stack[1] = the->scratch;
        pc++;
        break;

      // ---- frame cells ----
      case SX_CODE_CURRENT:
        fxPushSlot(the, the->frame + SX_FRAME_FUNCTION);
        pc++;
        break;
      case SX_CODE_TARGET:
        fxPushSlot(the, the->frame + SX_FRAME_TARGET);
        pc++;
        break;
      case SX_CODE_THIS:
      thisValue:
        fxPushSlot(the, the->frame + SX_FRAME_THIS);
        pc++;
        break;
      case SX_CODE_RESULT:
      setResult:
        Copy(the->frame + SX_FRAME_RESULT, the->stack);
        fxPop(the);
        pc++;
        break;
      case SX_CODE_LOAD_THIS:
        Copy(the->frame + SX_FRAME_THIS, the->frame - 2 - Unsigned16(pc + 1));
        pc += 3;
        break;
      case SX_CODE_GET_THIS:
      case SX_CODE_SET_THIS: {
        // This may have been moved into a shared binding. Reads and writes go through it, so that
        // an arrow which calls super() also initialises its constructor.
        sxSlot* binding = the->frame[SX_FRAME_THIS].kind == SX_CLOSURE_KIND ? the->frame[SX_FRAME_THIS].value.closure
                                                                            : the->frame + SX_FRAME_THIS;
        if (opcode == SX_CODE_GET_THIS) {
          if (binding->kind == SX_NONE_KIND)
            fxThrowMessage(the, nullptr, 0, SX_ERROR_REFERENCE, "this is not initialized yet");
          fxPushSlot(the, binding);
        } else {
          // A second super() in one construction is refused here, after the parent constructor has
          // already run.
          if (binding->kind != SX_NONE_KIND)
            fxThrowMessage(the, nullptr, 0, SX_ERROR_REFERENCE, "this is already initialized");
          Copy(binding, the->stack);
          // The derived class's own fields, once super() has made the instance.
          if (the->stack->kind == SX_REFERENCE_KIND)
            fxInitializeFields(the, fxHomeObjectOf(the, fxGetInstance(the, the->frame + SX_FRAME_FUNCTION)),
                               the->stack->value.reference);
        }
        pc++;
        break;
      }
      case SX_CODE_EXCEPTION:
        fxPushSlot(the, fxCell(the, SX_EXCEPTION_CELL));
        pc++;
        break;

      // ---- prologue ----
      case SX_CODE_BEGIN_FUNCTION: {
        uint8_t flags = pc[1];
        sxSlot* self = the->frame + SX_FRAME_THIS;
        // Strict code keeps this as the caller passed it. Sloppy code sees the global object for
        // undefined and null, and an object for any other primitive. A shared binding is left
        // alone, as it already belongs to another frame.
        if (flags & SX_FUNCTION_STRICT_FLAG) {
          the->frame->flag |= SX_STRICT_FRAME_FLAG;
        } else if (self->kind == SX_UNDEFINED_KIND || self->kind == SX_NULL_KIND) {
          if (the->global) fxReference(the, self, the->global);
        } else if (self->kind != SX_REFERENCE_KIND && self->kind != SX_CLOSURE_KIND) {
          fxToInstance(the, self);
        }
        // Arrows keep their constructor's bits but take its new.target later.
        if ((flags & (SX_FUNCTION_BASE_FLAG | SX_FUNCTION_DERIVED_FLAG)) && !(flags & SX_FUNCTION_ARROW_FLAG) &&
            the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "call: class constructor");
        pc += 2;
        // The flag in the code says the function is asynchronous, but only the mark on its code
        // cell makes the call run as a generator of its own. The function instruction sets that
        // mark.
        sxSlot* running = (flags & SX_FUNCTION_ASYNC_FLAG) ? fxGetInstance(the, the->frame + SX_FRAME_FUNCTION) : nullptr;
        if (running && (running->next->flag & SX_ASYNC_CODE_FLAG)) {
          // The body runs as a generator of its own once this call has
          // returned its promise to the caller.
          sxSlot* made = NewAsyncGenerator(the);
          // The result cell holds the generator while its two stack cells are dropped, so it stays
          // reachable during Suspend. They have to go first, or they would be saved as part of the
          // body's stack.
          fxReference(the, the->frame + SX_FRAME_RESULT, made);
          the->stack += 2;
          Suspend(the, made, pc, false);
          // The caller gets the promise. Starting the body is put off until leave has collapsed
          // the block, because it needs the stack below the caller's cells.
          fxReference(the, the->frame + SX_FRAME_RESULT, AsyncPromise(made));
          starting = made;
          slot = the->frame + SX_FRAME_RESULT;
          goto leave;
        }
        break;
      }
      case SX_CODE_RESERVE:
      case SX_CODE_RESERVE_2:
      reserve:
        count = opcode == SX_CODE_RESERVE ? pc[1] : Unsigned16(pc + 1);
        // The cells pushed here separate the frame from the operands. Declarations later move
        // scope down into them one by one, so a function must reserve as many as it will ever have
        // in use at once.
        CheckRoom(the, count);
        for (int32_t i = 0; i < count; i++) {
          slot = fxPush(the);
          slot->ID = 0;
        }
        pc += opcode == SX_CODE_RESERVE ? 2 : 3;
        break;
      case SX_CODE_ARGUMENT:
        index = pc[1];
        count = the->frame[SX_FRAME_COUNT].value.integer;
        slot = fxPush(the);
        // An index past the arguments given leaves the pushed cell undefined, which is what a
        // missing argument reads as.
        if (index < count) Copy(slot, the->frame + SX_FRAME_COUNT + count - index);
        pc += 2;
        break;
      case SX_CODE_ARGUMENTS: {
        index = pc[1];
        count = the->frame[SX_FRAME_COUNT].value.integer;
        fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
        instance = fxNewArrayInstance(the);
        // With 3 arguments and a rest parameter at index 1, two elements are made, the first from
        // argument 1. With fewer arguments than the index the array is empty.
        int32_t rest = count > index ? count - index : 0;
        fxSetArraySize(the, instance->next, rest);
        for (int32_t i = 0; i < rest; i++) {
          sxSlot* element = instance->next->value.array.address + i;
          fxSetElementIndex(element, i);
          Copy(element, the->frame + SX_FRAME_COUNT + count - (index + i));
        }
        // The cell after the array's own is its length property, which has to be kept in step with
        // the elements by hand here.
        fxInteger(the, instance->next->next, rest);
        pc += 2;
        break;
      }
      case SX_CODE_ARGUMENTS_SLOPPY:
        fxPushSlot(the, fxCell(the, SX_SLOPPY_ARGUMENTS_PROTOTYPE_CELL));
        fxNewArgumentsSloppyInstance(the, pc[1]);
        pc += 2;
        break;
      case SX_CODE_ARGUMENTS_STRICT:
        fxPushSlot(the, fxCell(the, SX_STRICT_ARGUMENTS_PROTOTYPE_CELL));
        fxNewArgumentsStrictInstance(the);
        pc += 2;
        break;
      case SX_CODE_RETRIEVE:
      case SX_CODE_RETRIEVE_2:
      retrieve: {
        count = opcode == SX_CODE_RETRIEVE ? pc[1] : Unsigned16(pc + 1);
        // Brings captured variables into the new frame in the order the store instructions
        // appended them. The environment's first cell is its internal one, so the variables begin
        // at the second.
        sxSlot* environment = fxGetInstance(the, the->frame - 1);
        if (environment && the->frame[-1].kind == SX_REFERENCE_KIND) {
          sxSlot* cell = environment->next ? environment->next->next : nullptr;
          for (; cell && count > 0; cell = cell->next, count--) {
            the->scope--;
            the->scope->ID = cell->ID;
            the->scope->flag = 0;
            // For a captured closure this copies the reference to its cell, so both functions go
            // on sharing one variable.
            Copy(the->scope, cell);
          }
          // Store_frame marks the environment of an arrow with this flag after adding two cells,
          // the target and then this. They are found right behind the variables, so the count in
          // the instruction must match the number stored.
          if ((environment->flag & SX_NOT_EXTENSIBLE_FLAG) && cell && cell->next) {
            Copy(the->frame + SX_FRAME_TARGET, cell);
            Copy(the->frame + SX_FRAME_THIS, cell->next);
          }
        }
        pc += opcode == SX_CODE_RETRIEVE ? 2 : 3;
        break;
      }

      // ---- declarations and closures ----
      case SX_CODE_NEW_CLOSURE: {
        ID = Unsigned16(pc + 1);
        // The variable lives in a cell of its own so that it can outlast the frame. The cell
        // starts uninitialised, and the frame only holds a reference to it. Scope is lowered after
        // the allocation.
        sxSlot* cell = fxNewSlot(the);
        cell->ID = ID;
        cell->kind = SX_NONE_KIND;
        the->scope--;
        the->scope->ID = ID;
        the->scope->flag = 0;
        the->scope->kind = SX_CLOSURE_KIND;
        the->scope->value.closure = cell;
        pc += 3;
        break;
      }
      case SX_CODE_NEW_LOCAL:
      newLocal:
        the->scope--;
        the->scope->ID = Unsigned16(pc + 1);
        the->scope->flag = 0;
        // The none kind marks a binding that exists but has no value yet; reads and assignments
        // test for it and throw until the declaration is reached.
        the->scope->kind = SX_NONE_KIND;
        pc += 3;
        break;
      case SX_CODE_NEW_TEMPORARY:
      newTemporary: {
        sxSlot* scope = the->scope - 1;
        scope->ID = 0;
        scope->flag = 0;
        // A temporary can be read at once and has no name. The first value assigned to it lends it
        // one for later messages.
        scope->kind = SX_UNDEFINED_KIND;
        the->scope = scope;
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_UNWIND:
      case SX_CODE_UNWIND_2:
      unwind: {
        count = opcode == SX_CODE_UNWIND ? pc[1] : Unsigned16(pc + 1);
        sxSlot* scope = the->scope;
        // Leaving a block clears its cells as well as raising scope. Otherwise old references in
        // the reserved area would keep objects alive, and old names could show up in messages.
        for (int32_t i = 0; i < count; i++, scope++) {
          scope->kind = SX_UNDEFINED_KIND;
          scope->ID = 0;
          scope->flag = 0;
        }
        the->scope = scope;
        pc += opcode == SX_CODE_UNWIND ? 2 : 3;
        NEXT_OPCODE();
      }
      case SX_CODE_REFRESH_CLOSURE:
      case SX_CODE_REFRESH_CLOSURE_2:
      case SX_CODE_RESET_CLOSURE:
      case SX_CODE_RESET_CLOSURE_2: {
        bool wide = opcode == SX_CODE_REFRESH_CLOSURE_2 || opcode == SX_CODE_RESET_CLOSURE_2;
        index = wide ? Unsigned16(pc + 1) : pc[1];
        sxSlot* variable = the->frame - 2 - index;
        sxSlot* cell = fxNewSlot(the);
        // Read after the allocation. Functions made so far keep the old cell; the loop's next
        // round gets the new one, with the value carried over for refresh and uninitialised for
        // reset.
        sxSlot* old = variable->value.closure;
        cell->ID = old->ID;
        if (opcode == SX_CODE_REFRESH_CLOSURE || opcode == SX_CODE_REFRESH_CLOSURE_2) {
          cell->flag = old->flag;
          Copy(cell, old);
        } else {
          cell->kind = SX_NONE_KIND;
        }
        variable->value.closure = cell;
        pc += wide ? 3 : 2;
        break;
      }
      case SX_CODE_REFRESH_LOCAL:
        // A local that no closure captured cannot be observed from the round before, so the same
        // cell serves again and only the operand is skipped.
        pc += 2;
        break;
      case SX_CODE_REFRESH_LOCAL_2:
        pc += 3;
        break;
      case SX_CODE_RESET_LOCAL:
      case SX_CODE_RESET_LOCAL_2:
        index = opcode == SX_CODE_RESET_LOCAL ? pc[1] : Unsigned16(pc + 1);
        (the->frame - 2 - index)->kind = SX_NONE_KIND;
        pc += opcode == SX_CODE_RESET_LOCAL ? 2 : 3;
        break;
      case SX_CODE_SCOPE:
        MakeScope(the);
        pc++;
        break;
      case SX_CODE_STORE:
      case SX_CODE_STORE_2:
      case SX_CODE_STORE_PARAM:
      case SX_CODE_STORE_LEXICAL: {
        // The environment is on top of the stack and stays there for the next store.
        index = opcode == SX_CODE_STORE ? pc[1] : Unsigned16(pc + 1);
        sxSlot* variable = the->frame - 2 - index;
        instance = the->stack->value.reference;
        uint8_t flag = opcode == SX_CODE_STORE_PARAM     ? SX_PARAMETER_BINDING_FLAG
                       : opcode == SX_CODE_STORE_LEXICAL ? SX_LEXICAL_FLAG
                                                         : 0;
        // Appending at the end keeps the order that retrieve relies on. The flags tell parameters
        // and lexical names from vars, which eval code needs to know when it declares a name that
        // is already there.
        sxSlot* cell = fxNextSlot(the, fxLastProperty(the, instance), variable->ID, flag);
        Copy(cell, variable);
        pc += opcode == SX_CODE_STORE ? 2 : 3;
        break;
      }
      case SX_CODE_STORE_FRAME: {
        instance = the->stack->value.reference;
        // The target must be added before this, and both after the last variable: retrieve takes
        // the two cells that follow the variables in just this order.
        sxSlot* cell = fxNextSlotProperty(the, fxLastProperty(the, instance), the->frame + SX_FRAME_TARGET, 0, 0);
        sxSlot* self = the->frame + SX_FRAME_THIS;
        // A this not yet made (a derived constructor before super()) becomes
        // a binding the arrow shares, so that super() in either binds both.
        if (self->kind == SX_NONE_KIND) ShareThis(the, the->frame);
        fxNextSlotProperty(the, cell, self, 0, 0);
        // Serves retrieve as the sign that the two extra cells are present.
        instance->flag |= SX_NOT_EXTENSIBLE_FLAG;
        pc++;
        break;
      }
      case SX_CODE_WITH:
        MakeWith(the);
        pc++;
        break;
      case SX_CODE_WITHOUT: {
        sxSlot* environment = fxGetInstance(the, the->frame - 1);
        // The innermost environment is dropped by going back to its parent; with none left the
        // cell becomes null.
        sxSlot* parent = environment ? environment->value.instance.prototype : nullptr;
        if (parent)
          fxReference(the, the->frame - 1, parent);
        else
          the->frame[-1].kind = SX_NULL_KIND;
        pc++;
        break;
      }

      // ---- variables ----
      case SX_CODE_GET_LOCAL:
      getLocal: {
        // The narrow local read, the most frequent instruction, often in a
        // row (operands, keys): the stack top and the frame are read once and
        // the top written once for the whole row.
        sxSlot* const frame = the->frame;
        // The top is kept in a local while the row runs, so it has to be written back before
        // anything that can throw or look at the stack.
        sxSlot* top = the->stack;
        do {
          const sxSlot* variable = frame - 2 - pc[1];
          int8_t kind = variable->kind;
          uint16_t name = variable->ID;
          if (kind == SX_NONE_KIND) {
            the->stack = top;
            fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", name);
          }
          // Remembered in case the value turns out not to be callable; the message of a failed
          // call then names this variable.
          currentID = name;
          top--;
          top->next = nullptr;
          // The name, the kind and a flag of 0 in one store.
          uint32_t head = uint32_t(name) | (uint32_t(uint8_t(kind)) << 16);
          static_assert(offsetof(sxSlot, kind) == offsetof(sxSlot, ID) + 2 &&
                        offsetof(sxSlot, flag) == offsetof(sxSlot, ID) + 3);
          // The name fills the low 16 bits, the kind the next 8, and the flag byte above them is
          // zero. The assertion before it pins the layout that makes one store of four bytes cover
          // all three fields.
          std::memcpy(&top->ID, &head, sizeof(head));
          // Only the bytes that the kind uses are copied: four for an integer or boolean, eight
          // for a double or reference, none for undefined and null. Longer values such as strings
          // take the whole member.
          if (kind == SX_INTEGER_KIND || kind == SX_BOOLEAN_KIND)
            top->value.integer = variable->value.integer;
          else if (kind == SX_NUMBER_KIND || kind == SX_REFERENCE_KIND)
            std::memcpy(&top->value, &variable->value, 8);
          else if (kind != SX_UNDEFINED_KIND && kind != SX_NULL_KIND)
            top->value = variable->value;
          pc += 2;
        } while (*pc == SX_CODE_GET_LOCAL);
        the->stack = top;
        NEXT_OPCODE();
      }
      case SX_CODE_GET_LOCAL_2:
      case SX_CODE_GET_CLOSURE:
      case SX_CODE_GET_CLOSURE_2:
      getVariable: {
        bool wide = opcode == SX_CODE_GET_LOCAL_2 || opcode == SX_CODE_GET_CLOSURE_2;
        index = wide ? Unsigned16(pc + 1) : pc[1];
        sxSlot* variable = the->frame - 2 - index;
        // The frame's cell refers to the shared one. The test for an uninitialised variable that
        // follows must look at the latter.
        if (opcode == SX_CODE_GET_CLOSURE || opcode == SX_CODE_GET_CLOSURE_2) variable = variable->value.closure;
        if (variable->kind == SX_NONE_KIND)
          fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", variable->ID);
        slot = fxPush(the);
        Copy(slot, variable);
        slot->ID = variable->ID;
        currentID = variable->ID;
        pc += wide ? 3 : 2;
        NEXT_OPCODE();
      }
      case SX_CODE_LET_LOCAL:
      case SX_CODE_LET_LOCAL_2:
      case SX_CODE_LET_CLOSURE:
      case SX_CODE_LET_CLOSURE_2:
      case SX_CODE_CONST_LOCAL:
      case SX_CODE_CONST_LOCAL_2:
      case SX_CODE_CONST_CLOSURE:
      case SX_CODE_CONST_CLOSURE_2:
      letLocal: {
        bool wide = opcode == SX_CODE_LET_LOCAL_2 || opcode == SX_CODE_LET_CLOSURE_2 ||
                    opcode == SX_CODE_CONST_LOCAL_2 || opcode == SX_CODE_CONST_CLOSURE_2;
        bool closure = opcode == SX_CODE_LET_CLOSURE || opcode == SX_CODE_LET_CLOSURE_2 ||
                       opcode == SX_CODE_CONST_CLOSURE || opcode == SX_CODE_CONST_CLOSURE_2;
        // Depends on the order of the opcodes: those for constants form one run, with the global
        // form in the middle of it taken out again.
        bool constant = opcode >= SX_CODE_CONST_CLOSURE && opcode <= SX_CODE_CONST_LOCAL_2 && opcode != SX_CODE_CONST_GLOBAL;
        index = wide ? Unsigned16(pc + 1) : pc[1];
        sxSlot* variable = the->frame - 2 - index;
        if (closure) variable = variable->value.closure;
        // A constant is initialised exactly once, and the flag then blocks later assignments. A
        // let may be stored again, as happens when its declaration runs in each round of a loop
        // without a reset.
        if (constant) {
          if (variable->kind != SX_NONE_KIND)
            fxThrowID(the, SX_ERROR_REFERENCE, "variable '%s' is already initialized", variable->ID);
          variable->flag |= SX_DONT_SET_FLAG;
        }
        Store(the, variable, the->stack);
        pc += wide ? 3 : 2;
        break;
      }
      case SX_CODE_PULL_LOCAL:
      pullLocal:
      case SX_CODE_SET_LOCAL:
      setLocal: {
        // The narrow local writes; an assignment whose value is dropped pops
        // it here.
        sxSlot* variable = the->frame - 2 - pc[1];
        sxSlot* top = the->stack;
        // The two tests come before the write, and the uninitialised state is reported first, so
        // assigning to a constant ahead of its declaration is a reference error.
        if (variable->kind == SX_NONE_KIND)
          fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", variable->ID);
        if (variable->flag & SX_DONT_SET_FLAG)
          fxThrowID(the, SX_ERROR_TYPE, "const variable '%s' cannot be set", variable->ID);
        bool pull = opcode == SX_CODE_PULL_LOCAL;
        Store(the, variable, top);
        if (!variable->ID) variable->ID = top->ID;
        pc += 2;
        // The pop is still in the code for a branch that lands on it; only control that falls
        // through from the assignment skips it here.
        if (!pull && *pc == SX_CODE_POP) {
          pull = true;
          pc++;
        }
        if (pull) the->stack = top + 1;
        NEXT_OPCODE();
      }
      case SX_CODE_PULL_LOCAL_2:
      case SX_CODE_PULL_CLOSURE:
      case SX_CODE_PULL_CLOSURE_2:
      case SX_CODE_SET_LOCAL_2:
      case SX_CODE_SET_CLOSURE:
      case SX_CODE_SET_CLOSURE_2:
      setVariable: {
        bool wide = opcode == SX_CODE_PULL_LOCAL_2 || opcode == SX_CODE_PULL_CLOSURE_2 ||
                    opcode == SX_CODE_SET_LOCAL_2 || opcode == SX_CODE_SET_CLOSURE_2;
        bool closure = opcode == SX_CODE_PULL_CLOSURE || opcode == SX_CODE_PULL_CLOSURE_2 ||
                       opcode == SX_CODE_SET_CLOSURE || opcode == SX_CODE_SET_CLOSURE_2;
        // The pull opcodes form one run, so the range tells whether the instruction itself drops
        // the value.
        bool pull = opcode >= SX_CODE_PULL_CLOSURE && opcode <= SX_CODE_PULL_LOCAL_2;
        index = wide ? Unsigned16(pc + 1) : pc[1];
        sxSlot* variable = the->frame - 2 - index;
        if (closure) {
          // The cell must hold a reference to a shared variable; following anything else would
          // read a pointer from an ordinary value.
          if (variable->kind != SX_CLOSURE_KIND)
            fxThrowID(the, SX_ERROR_REFERENCE, "set %s: not a closure", variable->ID);
          variable = variable->value.closure;
        }
        if (variable->kind == SX_NONE_KIND)
          fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", variable->ID);
        if (variable->flag & SX_DONT_SET_FLAG)
          fxThrowID(the, SX_ERROR_TYPE, "const variable '%s' cannot be set", variable->ID);
        Store(the, variable, the->stack);
        if (!closure && !variable->ID) variable->ID = the->stack->ID;
        pc += wide ? 3 : 2;
        // An assignment whose value is dropped pops it here.
        if (!pull && *pc == SX_CODE_POP) {
          pull = true;
          pc++;
        }
        if (pull) fxPop(the);
        NEXT_OPCODE();
      }
      case SX_CODE_DELETE_LOCAL:
      case SX_CODE_DELETE_CLOSURE:
        // Declared variables cannot be deleted, so delete answers false without looking at the
        // cell; only the width of the operand differs between the forms.
        fxBoolean(the, fxPush(the), 0);
        pc += 2;
        break;
      case SX_CODE_DELETE_LOCAL_2:
      case SX_CODE_DELETE_CLOSURE_2:
        fxBoolean(the, fxPush(the), 0);
        pc += 3;
        break;

      // ---- globals ----
      case SX_CODE_GET_GLOBAL:
      getGlobal:
        ID = Unsigned16(pc + 1);
        currentID = ID;
        pc += 3;
      globalGet:
        // The global object goes on the stack as the receiver. The common read code replaces it
        // with the value, or passes it as this when the property has a getter.
        fxReference(the, fxPush(the), the->global);
        property = GlobalCell(the, ID);
        if (!property) {
          // typeof of a name that does not exist is allowed. pc is already past the operand, so
          // the next instruction can be looked at here, and it then finds undefined on the stack.
          if (*pc == SX_CODE_TYPEOF) {
            the->stack->kind = SX_UNDEFINED_KIND;
            break;
          }
          fxThrowID(the, SX_ERROR_REFERENCE, "variable '%s' has not been defined", ID);
        }
        if (property->kind == SX_NONE_KIND)
          fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", ID);
        instance = the->global;
        goto read;
      case SX_CODE_SET_GLOBAL:
        ID = Unsigned16(pc + 1);
        currentID = ID;
        pc += 3;
      globalSet:
        // Nothing is written yet. The reference pushed here is the base for the set_property that
        // comes after the value has been computed.
        fxReference(the, fxPush(the), the->global);
        property = GlobalCell(the, ID);
        if (property && property->kind == SX_NONE_KIND)
          fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", ID);
        // Strict code asks for the name again at the write, which fails
        // when it is still missing: what runs in between (the value, an
        // iterator's step) runs first.
        if (the->frame->flag & SX_STRICT_FRAME_FLAG) the->stack->flag = SX_OBJECT_BINDING_FLAG;
        // A constant refuses assignment in sloppy code too.
        if (property && (property->flag & SX_LEXICAL_FLAG) && (property->flag & SX_DONT_SET_FLAG))
          fxThrowID(the, SX_ERROR_TYPE, "const variable '%s' cannot be set", ID);
        break;
      case SX_CODE_NEW_GLOBAL: {
        ID = Unsigned16(pc + 1);
        // Names made by let, const or class share this table with the vars, and a var or function
        // of the same name is refused.
        property = fxGetGlobalProperty(the, the->global, ID);
        if (property && (property->flag & SX_LEXICAL_FLAG))
          fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
        // A var comes with its undefined start value; a function takes over
        // a configurable property as a writable, enumerable one for good,
        // and refuses one it cannot.
        bool function = pc[3] != SX_CODE_UNDEFINED;
        if (function && property) {
          // A deletable property is made plain for the new function: enumerable, writable, and
          // with an old getter or setter dropped.
          if (!(property->flag & SX_DONT_DELETE_FLAG)) {
            property->flag &= ~(SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
            if (property->kind == SX_ACCESSOR_KIND) property->kind = SX_UNDEFINED_KIND;
          } else if (property->kind == SX_ACCESSOR_KIND || (property->flag & (SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG))) {
            fxThrowID(the, SX_ERROR_TYPE, "function %s: not definable", ID);
          }
        }
        property = fxSetGlobalProperty(the, the->global, ID);
        // Null means the property was missing and the global object takes no new ones.
        if (!property) fxThrowID(the, SX_ERROR_TYPE, "var %s: not extensible", ID);
        if (!(property->flag & SX_DONT_SET_FLAG)) property->flag |= SX_DONT_DELETE_FLAG;
        pc += 3;
        break;
      }
      case SX_CODE_PRIVATE_BRAND:
        // Each evaluation of a class body makes private names of its own.
        if (the->privateBrands == INT32_MAX) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "too many classes");
        // The number goes on the stack and is raised before use, so no two class evaluations in
        // one machine share a brand.
        fxInteger(the, fxPush(the), ++the->privateBrands);
        pc++;
        break;
      case SX_CODE_PRIVATE_KEY:
        ID = Unsigned16(pc + 1);
        if (the->stack->kind != SX_INTEGER_KIND) fxThrowID(the, SX_ERROR_TYPE, "member '%s' is undeclared", ID);
        index = the->stack->value.integer;
        the->stack->kind = SX_AT_KIND;
        the->stack->value.words.w0 = nullptr;
        // A private key pairs the name with the brand in the place of an index. Two classes that
        // both have a member #x get the same ID but different numbers, so neither can reach the
        // other's member.
        the->stack->value.at.ID = ID;
        the->stack->value.at.index = index;
        pc += 3;
        break;
      case SX_CODE_NEW_LEXICAL:
        // An uninitialised global binding; a name the global already holds
        // for good (a var, a function, a lexical name of an earlier script or
        // a non-deletable built-in) cannot be declared again.
        ID = Unsigned16(pc + 1);
        property = fxGetGlobalProperty(the, the->global, ID);
        if (property && (property->flag & (SX_LEXICAL_FLAG | SX_DONT_DELETE_FLAG)))
          fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
        {
          // A lexical name is made whether or not the global object is extensible.
          bool closed = (the->global->flag & SX_NOT_EXTENSIBLE_FLAG) != 0;
          // The flag is lifted just for this one insertion and put back right after it.
          the->global->flag &= ~SX_NOT_EXTENSIBLE_FLAG;
          property = fxSetGlobalProperty(the, the->global, ID);
          if (closed) the->global->flag |= SX_NOT_EXTENSIBLE_FLAG;
        }
        if (!property) fxThrowID(the, SX_ERROR_TYPE, "let %s: not extensible", ID);
        // The name exists from the start of the script but throws until its let or const is
        // reached. The read-only flag is not set yet, since it would also block that first store.
        property->kind = SX_NONE_KIND;
        property->flag = SX_LEXICAL_FLAG | SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG;
        pc += 3;
        break;
      case SX_CODE_LET_GLOBAL:
      case SX_CODE_CONST_GLOBAL:
        ID = Unsigned16(pc + 1);
        property = fxGetGlobalProperty(the, the->global, ID);
        // A read-only property is left as it is without an error.
        if (property && !(property->flag & SX_DONT_SET_FLAG)) {
          // A repeated var must not wipe a value: if x is 5 and a second script says var x, the
          // undefined brought along is dropped and x stays 5. A let without a value finds the
          // binding uninitialised instead, so its undefined is stored.
          bool keep = opcode == SX_CODE_LET_GLOBAL && the->stack->kind == SX_UNDEFINED_KIND &&
                      property->kind != SX_UNDEFINED_KIND && property->kind != SX_NONE_KIND;
          if (!keep) Store(the, property, the->stack);
          if (opcode == SX_CODE_CONST_GLOBAL) property->flag |= SX_DONT_SET_FLAG;
        }
        pc += 3;
        break;
      case SX_CODE_DELETE_GLOBAL: {
        ID = Unsigned16(pc + 1);
        pc += 3;
      globalDelete:
        // Also reached from delete_eval when no environment has the name, with ID set and pc
        // already moved on.
        int done = fxRemoveGlobalProperty(the, the->global, ID);
        if (!done && (the->frame->flag & SX_STRICT_FRAME_FLAG))
          fxThrowID(the, SX_ERROR_TYPE, "cannot delete '%s' in strict mode", ID);
        fxBoolean(the, fxPush(the), int8_t(done));
        break;
      }
      case SX_CODE_GET_EVAL:
      case SX_CODE_SET_EVAL:
      case SX_CODE_DELETE_EVAL:
      case SX_CODE_NEW_EVAL: {
        ID = Unsigned16(pc + 1);
        currentID = ID;
        pc += 3;
        // Names resolved through the environments of with statements and eval code.
        sxSlot* environment = the->frame[-1].kind == SX_REFERENCE_KIND ? the->frame[-1].value.reference : nullptr;
        bool done = false;
        // Environments are searched from the inside out. Inside one, the object of a with
        // statement is asked before the environment's own cells.
        for (; environment && !done; environment = environment->value.instance.prototype) {
          sxSlot* cell = environment->next;
          sxSlot* object = cell && cell->kind == SX_ENVIRONMENT_KIND ? (sxSlot*)cell->value.words.w0 : nullptr;
          if (object) {
            if (opcode == SX_CODE_NEW_EVAL) {
              if (fxGetProperty(the, object, ID, -1, SX_OWN)) {
                done = true;
                break;
              }
            } else {
              // The object is pushed before its traps or getters run, which keeps it reachable,
              // and it then serves as the base of the read or the write.
              fxReference(the, fxPush(the), object);
              // A proxy answers through its has trap; its get trap reads.
              bool proxy = fxIsKind(object, SX_PROXY_KIND);
              bool found = proxy ? fxHasProxyProperty(the, object, ID, -1) != 0
                                 : (property = fxGetProperty(the, object, ID, -1, SX_ANY)) != nullptr;
              // Being present is not enough: the object can exclude names from with through
              // Symbol.unscopables, and then the search goes on further out.
              if (found && fxIsScopableSlot(the, object, ID)) {
                if (opcode == SX_CODE_GET_EVAL) {
                  // The name is asked for again: the unscopables getter may
                  // have taken it away (strict code fails, sloppy reads undefined).
                  bool still = proxy ? fxHasProxyProperty(the, object, ID, -1) != 0
                                     : fxGetProperty(the, object, ID, -1, SX_ANY) != nullptr;
                  if (!still && (the->frame->flag & SX_STRICT_FRAME_FLAG))
                    fxThrowID(the, SX_ERROR_REFERENCE, "variable '%s' has not been defined", ID);
                  property = still ? fxGetProperty(the, object, ID, -1, SX_ANY) : nullptr;
                  // A call by name inside with runs with the object as this.
                  if (*pc == SX_CODE_CALL || *pc == SX_CODE_CALL_TAIL) Copy(the->stack + 1, the->stack);
                  instance = object;
                  goto read;
                }
                if (opcode == SX_CODE_SET_EVAL) the->stack->flag = SX_OBJECT_BINDING_FLAG;
                if (opcode == SX_CODE_DELETE_EVAL)
                  fxBoolean(the, the->stack, int8_t(fxDeleteProperty(the, object, ID, -1)));
                done = true;
                break;
              }
              // The object does not supply the name, so its cell is taken off again before the
              // environment's own cells are tried.
              fxPop(the);
            }
          }
          sxSlot* own = nullptr;
          for (sxSlot* p = cell ? cell->next : nullptr; p; p = p->next)
            if (p->ID == ID) {
              own = p;
              break;
            }
          if (opcode == SX_CODE_NEW_EVAL) {
            if (own && (own->flag & (SX_PARAMETER_BINDING_FLAG | SX_LEXICAL_FLAG)))
              fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
            if (!own && object) fxSetProperty(the, object, ID, -1, the->stack, SX_OWN);
            done = true;
            break;
          }
          if (own && own->kind == SX_CLOSURE_KIND && own->value.closure) {
            sxSlot* binding = own->value.closure;
            // Delete skips this test, as it does not look at the value and answers false for any
            // declared name.
            if (opcode != SX_CODE_DELETE_EVAL && binding->kind == SX_NONE_KIND)
              fxThrowID(the, SX_ERROR_REFERENCE, "cannot access '%s' before initialization", ID);
            if (opcode == SX_CODE_GET_EVAL) {
              slot = fxPush(the);
              Copy(slot, binding);
              slot->ID = ID;
            } else if (opcode == SX_CODE_SET_EVAL) {
              fxReference(the, fxPush(the), environment);
            } else {
              fxBoolean(the, fxPush(the), 0);
            }
            done = true;
            break;
          }
        }
        if (done) break;
        // No environment had the name. The global code takes over with ID and pc as they are, so
        // its checks and messages apply unchanged.
        if (opcode == SX_CODE_GET_EVAL) goto globalGet;
        if (opcode == SX_CODE_SET_EVAL) goto globalSet;
        if (opcode == SX_CODE_DELETE_EVAL) goto globalDelete;
        // A var of eval code outside any environment becomes a property of the global object,
        // under the same refusals as new_global, and one that is read-only is refused too.
        property = fxGetGlobalProperty(the, the->global, ID);
        if (property && (property->flag & SX_LEXICAL_FLAG))
          fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
        property = fxSetGlobalProperty(the, the->global, ID);
        if (!property) fxThrowID(the, SX_ERROR_TYPE, "var %s: not extensible", ID);
        if (property->flag & SX_DONT_SET_FLAG) fxThrowID(the, SX_ERROR_TYPE, "var %s: not writable", ID);
        property->flag |= SX_DONT_DELETE_FLAG;
        break;
      }

      // ---- objects and functions ----
      case SX_CODE_OBJECT:
      case SX_CODE_ARRAY:
        // The prototype is pushed and the new instance takes its cell, so the instruction adds one
        // cell in all.
        fxPushSlot(the, fxCell(the, opcode == SX_CODE_OBJECT ? SX_OBJECT_PROTOTYPE_CELL : SX_ARRAY_PROTOTYPE_CELL));
        fxNewInstanceOf(the);
        pc++;
        break;
      case SX_CODE_INSTANTIATE:
        fxNewInstanceOf(the);
        pc++;
        break;
      case SX_CODE_NUMBERS:
        fxNewNumberArray(the);
        pc++;
        break;
      case SX_CODE_DIMENSION: {
        instance = the->stack[1].value.reference;
        // The wanted length is on top with the array below it. Both are dropped afterwards, so the
        // code must have kept another copy of the array.
        fxSetArraySize(the, instance->next, the->stack->value.integer);
        fxIndexArray(the, instance->next);
        the->stack += 2;
        pc++;
        break;
      }
      case SX_CODE_TEMPLATE: {
        instance = the->stack->value.reference;
        // The array of strings and the one under raw are both closed, so a tag function cannot
        // change what later calls receive.
        Template(the, instance);
        sxSlot* raw = fxOwnProperty(instance, fxID(the, u"raw"));
        if (raw) {
          raw->flag |= SX_BUILT_IN_DATA_FLAGS;
          if (raw->kind == SX_REFERENCE_KIND) Template(the, raw->value.reference);
        }
        pc++;
        break;
      }
      case SX_CODE_FUNCTION:
      case SX_CODE_ARROW:
      case SX_CODE_METHOD:
      case SX_CODE_GENERATOR: {
        ID = Unsigned16(pc + 1);
        count = pc[3];
        // The function instruction does not say whether a generator is asynchronous. That is known
        // only from the flags of its body, which follows four bytes further on.
        if (opcode == SX_CODE_GENERATOR && (BeginFlags(pc + 4) & SX_FUNCTION_ASYNC_FLAG)) {
          fxPushSlot(the, fxCell(the, SX_ASYNC_GENERATOR_FUNCTION_PROTOTYPE_CELL));
          instance = fxNewAsyncGeneratorFunctionInstance(the, ID);
        } else if (opcode == SX_CODE_GENERATOR) {
          fxPushSlot(the, fxCell(the, SX_GENERATOR_FUNCTION_PROTOTYPE_CELL));
          instance = fxNewGeneratorFunctionInstance(the, ID);
        } else {
          fxPushSlot(the, fxCell(the, SX_FUNCTION_PROTOTYPE_CELL));
          instance = fxNewFunctionInstance(the, ID);
        }
        // The cells of a function are its code, its home and its length, in this order; the length
        // is the parameter count from the instruction.
        instance->next->next->next->value.integer = count;
        // An anonymous function owns the name "" until something names it.
        if (!ID) fxRenameFunction(the, instance, 0, 0, nullptr);
        if (opcode == SX_CODE_ARROW) {
          // An arrow has no home of its own. It takes over that of the function it is made in, so
          // super inside it means the same as outside.
          sxSlot* running = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
          if (running && running->next && running->next->next && running->next->next->kind == SX_HOME_KIND)
            instance->next->next->value.home.object = running->next->next->value.home.object;
        }
        uint8_t begin = BeginFlags(pc + 4);
        if (opcode != SX_CODE_ARROW && (begin & SX_FUNCTION_HOME_THIS_FLAG))
          instance->next->next->value.home.object = fxGetInstance(the, the->frame + SX_FRAME_THIS);
        // The flag is ignored for generators, which have their own asynchronous form and must not
        // be run as async functions.
        bool asynchronous = opcode != SX_CODE_GENERATOR && (begin & SX_FUNCTION_ASYNC_FLAG);
        if (asynchronous)
          instance->next->flag |= SX_ASYNC_CODE_FLAG;
        // Decides what new accepts: plain functions, and the constructors of classes, which the
        // flags of the body reveal. Async functions, arrows and methods get no mark, and of the
        // four instructions only a plain function also receives a prototype property.
        if ((opcode == SX_CODE_FUNCTION && !asynchronous) ||
            (begin & (SX_FUNCTION_BASE_FLAG | SX_FUNCTION_DERIVED_FLAG)))
          instance->next->flag |= SX_CONSTRUCTOR_CODE_FLAG;
        if (opcode == SX_CODE_FUNCTION && !asynchronous) fxDefaultFunctionPrototype(the);
        pc += 4;
        break;
      }
      case SX_CODE_BYTECODE:
      case SX_CODE_BYTECODE_2:
      case SX_CODE_BYTECODE_4: {
        int width = opcode == SX_CODE_BYTECODE ? 1 : opcode == SX_CODE_BYTECODE_2 ? 2 : 4;
        // The size is signed, so a damaged one shows up as negative and is refused before it can
        // move pc backwards.
        int32_t size = width == 1 ? Int8(pc + 1) : width == 2 ? Int16(pc + 1) : Int32(pc + 1);
        const uint8_t* start = pc + 1 + width;
        if (size < 0) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid byte code");
        instance = fxGetInstance(the, the->stack);
        // The body is copied into a chunk that belongs to the function, since the function may
        // outlive the buffer of the script that made it.
        if (instance && instance->next && instance->next->kind == SX_CODE_KIND && size > 0) {
          uint8_t* copy = (uint8_t*)fxNewChunk(the, size);
          std::memcpy(copy, start, size_t(size));
          instance->next->value.code.address = copy;
        }
        // Execution goes on behind the nested body; it runs only when the function is called.
        pc = start + size;
        break;
      }
      case SX_CODE_NAME:
        if (the->stack->kind == SX_REFERENCE_KIND)
          fxRenameFunction(the, the->stack->value.reference, Unsigned16(pc + 1), 0, nullptr);
        pc += 3;
        break;
      case SX_CODE_HOST: {
        index = Unsigned16(pc + 1);
        slot = fxPush(the);
        Copy(slot, the->frame + SX_FRAME_THIS);
        // The table is a property of this, placed there by fxRunScriptIn before the script runs.
        // The lookup does not go up the prototype chain, and a missing table, entry or callback
        // all end in the same error.
        sxSlot* table = fxGetInstance(the, slot) ? fxGetProperty(the, slot->value.reference, SX_ID_HOST_TABLE, -1, SX_OWN) : nullptr;
        sxSlot* entry = table && table->kind == SX_REFERENCE_KIND ? fxGetProperty(the, table->value.reference, 0, index, SX_OWN) : nullptr;
        sxSlot* host = entry ? fxGetInstance(the, entry) : nullptr;
        if (!host || !fxIsKind(host, SX_CALLBACK_KIND) || !host->next->value.host.callback)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "host %d: no function", index);
        Copy(slot, entry);
        pc += 3;
        break;
      }
      case SX_CODE_EXTEND: {
        slot = the->stack;
        // Extending null is allowed and gives a prototype object that inherits from nothing.
        if (slot->kind == SX_NULL_KIND) {
          fxNewInstance(the);
        } else {
          sxSlot* parent = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
          if (!parent || !fxIsConstructor(the, parent))
            fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "extends: no function");
          // The parent's prototype can be a getter, so it is resolved once, and the value obtained
          // is used for all the tests below.
          sxSlot* found = fxGetProperty(the, parent, SX_ID_PROTOTYPE, -1, SX_ANY);
          sxSlot prototype{};
          prototype.kind = SX_NONE_KIND;
          if (found) prototype = found->kind == SX_ACCESSOR_KIND
                                     ? *fxResolveAccessor(the, parent, found->value.accessor.getter, nullptr)
                                     : *found;
          if (prototype.kind == SX_NULL_KIND) {
            fxNewInstance(the);
          } else if (prototype.kind == SX_REFERENCE_KIND) {
            if (prototype.value.reference->value.instance.prototype == fxGetInstance(the, fxCell(the, SX_GENERATOR_PROTOTYPE_CELL)))
              fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "extends: generator");
            // The parent stays on the stack beneath the new prototype object, where the class
            // instruction looks for it.
            fxPushSlot(the, &prototype);
            fxNewInstanceOf(the);
          } else {
            fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "extends: no prototype");
          }
        }
        pc++;
        break;
      }
      case SX_CODE_CLASS: {
        // From the top down the stack holds the constructor, the prototype object and the parent.
        sxSlot* constructor = the->stack->value.reference;
        sxSlot* prototype = the->stack[1].kind == SX_REFERENCE_KIND ? the->stack[1].value.reference : nullptr;
        if (the->stack[2].kind == SX_REFERENCE_KIND) {
          // The constructor inherits from its parent, so static members are found through it.
          constructor->value.instance.prototype = the->stack[2].value.reference;
          the->propertyEpoch++;  // lookups through its old chain are forgotten
          the->stack[2].value.reference->flag |= SX_HOME_FLAG;
        }
        // An anonymous class is named "" until a computed key names it.
        if (!constructor->next->ID && !fxOwnProperty(constructor, SX_ID_NAME))
          fxRenameFunction(the, constructor, 0, 0, nullptr);
        if (prototype) {
          // The constructor's home is the prototype object: super inside it starts its search from
          // there.
          constructor->next->next->value.home.object = prototype;
          prototype->flag |= uint8_t(SX_HOME_FLAG | int(SX_FIELDS_FLAG));
          sxSlot descriptor = the->stack[1];
          descriptor.flag = SX_BUILT_IN_DATA_FLAGS;
          fxDefineProperty(the, constructor, SX_ID_PROTOTYPE, -1, &descriptor, SX_DEFINE_ATTRIBUTES);
          // The link back from the prototype to the class. It is hidden from enumeration after it
          // has been stored.
          sxSlot* back = fxSetProperty(the, prototype, SX_ID_CONSTRUCTOR, -1, the->stack, SX_OWN);
          if (back) {
            Store(the, back, the->stack);
            back->flag |= SX_DONT_ENUM_FLAG;
          }
        }
        the->stack += 3;
        pc++;
        break;
      }

      // ---- calls ----
      case SX_CODE_CALL:
      case SX_CODE_CALL_TAIL:
      callCode:
        // pc moves past the instruction before the frame is made, since the frame saves it as the
        // place to return to.
        tail = opcode == SX_CODE_CALL_TAIL;
        pc++;
        goto call;
      case SX_CODE_CALL_APPLY:
      case SX_CODE_CALL_APPLY_2:
      case SX_CODE_CALL_APPLY_TAIL:
      case SX_CODE_CALL_APPLY_TAIL_2: {
        bool wide = opcode == SX_CODE_CALL_APPLY_2 || opcode == SX_CODE_CALL_APPLY_TAIL_2;
        index = wide ? Unsigned16(pc + 1) : pc[1];
        sxSlot* variable = the->frame - 2 - index;
        // The variable stays uninitialised until the object is made.
        if (variable->kind == SX_NONE_KIND)
          CallApply(the, variable);
        else
          Copy(the->stack + 3, variable);
        // The tail forms come last among these opcodes, so one comparison recognises both widths.
        tail = opcode >= SX_CODE_CALL_APPLY_TAIL;
        pc += wide ? 3 : 2;
        goto call;
      }
      case SX_CODE_NEW: {
        function = CallableOf(the->stack);
        if (!function) {
          // A host object that stands for a constructor elsewhere: the
          // host's universal call constructs, with the object as this and
          // as a target without a name.
          sxSlot* universal = fxGetInstance(the, fxCell(the, SX_UNIVERSAL_CALL_CELL));
          sxSlot* value = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
          // Only an object that the host made, and that is not part of a class, may be constructed
          // through the universal call. Anything else that is not a function gets the usual error.
          if (universal && value && value->kind == SX_INSTANCE_KIND && (value->flag & SX_CUSTOM_FLAG) &&
              !(value->flag & SX_HOME_FLAG)) {
            sxSlot called = the->stack[0];
            called.ID = 0;
            called.next = nullptr;
            fxPushSlot(the, &called);  // this, below the function
            // The object was pushed once more just before; this overwrites the upper copy with the
            // function and leaves the lower one as this.
            fxReference(the, the->stack, universal);
            fxPushSlot(the, &called);  // the target
            the->stack->ID = 0;
            fxPush(the);  // the result
            pc++;
            goto enter;
          }
          fxThrowID(the, SX_ERROR_TYPE, "'%s' cannot be called as a function", the->stack->ID ? the->stack->ID : currentID);
        }
        fxCheckConstructor(the, function);
        // Pushes the instance for the constructor, with the function itself as target, so the
        // instance takes its prototype from there.
        fxProvideInstance(the, function, the->stack);
        sxSlot self = the->stack[0];
        sxSlot constructor = the->stack[1];
        // The constructor was on top and the instance came above it, but a block wants this below
        // the function, so the two change places.
        the->stack[1] = self;
        the->stack[0] = constructor;
        fxPushSlot(the, &constructor);
        the->stack->ID = function->next->ID ? function->next->ID : currentID;
        // The result starts as the instance too, so a constructor that sets no result of its own
        // still answers it.
        fxPushSlot(the, &self);
        pc++;
        goto enter;
      }
      case SX_CODE_SUPER: {
        sxSlot* home = HomeObject(the, "super %s: no home", 0);
        // The parent is found at the time of the call: from the home object to its constructor,
        // and from there one step up the prototype link.
        sxSlot* constructor = fxGetProperty(the, home, SX_ID_CONSTRUCTOR, -1, SX_ANY);
        sxSlot* parent = constructor && constructor->kind == SX_REFERENCE_KIND
                             ? constructor->value.reference->value.instance.prototype
                             : nullptr;
        if (!IsCallableInstance(parent)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "super: no function");
        fxCheckConstructor(the, parent);
        // The target is the one the derived constructor got. The instance is thereby made with the
        // prototype of the class named in new, even though the parent's code fills it.
        fxProvideInstance(the, parent, the->frame + SX_FRAME_TARGET);
        sxSlot self = the->stack[0];
        fxReference(the, fxPush(the), parent);
        fxPushSlot(the, the->frame + SX_FRAME_TARGET);
        fxPushSlot(the, &self);
        pc++;
        goto enter;
      }
      case SX_CODE_END:
        slot = the->frame + SX_FRAME_RESULT;
        // In a construction a result that is not an object gives way to the new instance; in a
        // plain call the result stands as it is.
        if (slot->kind != SX_REFERENCE_KIND && the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND)
          slot = the->frame + SX_FRAME_THIS;
        goto leave;
      case SX_CODE_END_ARROW:
        slot = the->frame + SX_FRAME_RESULT;
        goto leave;
      case SX_CODE_END_BASE:
        slot = the->frame + SX_FRAME_RESULT;
        // A class without a parent is only reached through new, so there is no need to look at the
        // target here.
        if (slot->kind != SX_REFERENCE_KIND) slot = the->frame + SX_FRAME_THIS;
        goto leave;
      case SX_CODE_END_DERIVED:
        slot = the->frame + SX_FRAME_RESULT;
        if (slot->kind != SX_REFERENCE_KIND) {
          // A derived constructor may return an object or nothing. Otherwise its this is used,
          // looked up through the shared binding if there is one, and it must have been made by
          // super() by now.
          if (slot->kind != SX_UNDEFINED_KIND && slot->kind != SX_CLOSURE_KIND)
            fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid result");
          slot = the->frame + SX_FRAME_THIS;
          if (slot->kind == SX_CLOSURE_KIND) slot = slot->value.closure;
          if (slot->kind == SX_NONE_KIND)
            fxThrowMessage(the, nullptr, 0, SX_ERROR_REFERENCE, "this is not initialized");
        }
        goto leave;
      case SX_CODE_RETURN:
        // This opcode also ends the whole activation: leave tests for it and returns to native
        // code even when the frame below is not the entry's.
        slot = the->frame + SX_FRAME_RESULT;
        goto leave;

      // ---- control ----
      case SX_CODE_BRANCH:
      branchAlways: {
        int32_t offset = Int8(pc + 1);
        // Offsets count from the end of the instruction, so for this two-byte form an offset of -2
        // would branch to itself.
        pc += 2 + offset;
        // Code can only repeat through a backward branch or a call, so counting these and the
        // returns is enough to notice a script that does not end.
        if (offset < 0) CountClockEvent(the);
        NEXT_OPCODE();
      }
      case SX_CODE_BRANCH_ELSE:
      branchElse: {
        int32_t offset = Int8(pc + 1);
        bool truthy = IsTruthy(the->stack);
        fxPop(the);
        pc += 2;
        if (!truthy) {
          pc += offset;
          if (offset < 0) CountClockEvent(the);
        }
        NEXT_OPCODE();
      }
      case SX_CODE_BRANCH_2:
      case SX_CODE_BRANCH_4:
      case SX_CODE_BRANCH_ELSE_2:
      case SX_CODE_BRANCH_ELSE_4:
      case SX_CODE_BRANCH_IF:
      case SX_CODE_BRANCH_IF_2:
      case SX_CODE_BRANCH_IF_4:
      branch: {
        // The nine branch opcodes are consecutive: three families with three widths each.
        // Branch_if_2 is 7 after branch, and 7 / 3 gives family 2, if, while 7 % 3 gives width 1,
        // a two-byte offset.
        int family = (opcode - SX_CODE_BRANCH) / 3;
        int width = (opcode - SX_CODE_BRANCH) % 3;
        int32_t offset = width == 0 ? Int8(pc + 1) : width == 1 ? Int16(pc + 1) : Int32(pc + 1);
        pc += width == 0 ? 2 : width == 1 ? 3 : 5;
        bool jump = true;
        if (family) {
          // Family 1 jumps on a false value and family 2 on a true one. The condition is dropped
          // whether or not the jump is taken.
          jump = IsTruthy(the->stack) == (family == 2);
          fxPop(the);
        }
        if (jump) {
          pc += offset;
          if (offset < 0) CountClockEvent(the);
        }
        NEXT_OPCODE();
      }
      case SX_CODE_BRANCH_STATUS:
      case SX_CODE_BRANCH_STATUS_2:
      case SX_CODE_BRANCH_STATUS_4: {
        int width = opcode - SX_CODE_BRANCH_STATUS;
        int32_t offset = width == 0 ? Int8(pc + 1) : width == 1 ? Int16(pc + 1) : Int32(pc + 1);
        pc += width == 0 ? 2 : width == 1 ? 3 : 5;
        // Follows a yield and looks at how the body was resumed. Bit 2 throws the value on top of
        // the stack at this place. With bit 1 the code right behind runs, and with neither the
        // branch skips it.
        if (the->status & 0x02) {
          Copy(fxCell(the, SX_EXCEPTION_CELL), the->stack);
          fxJump(the);
        }
        if (!(the->status & 0x01)) pc += offset;
        break;
      }
      case SX_CODE_CATCH:
      case SX_CODE_CATCH_2:
      case SX_CODE_CATCH_4: {
        int width = opcode - SX_CODE_CATCH;
        int32_t offset = width == 0 ? Int8(pc + 1) : width == 1 ? Int16(pc + 1) : Int32(pc + 1);
        pc += width == 0 ? 2 : width == 1 ? 3 : 5;
        // Allocated because it must outlive this call of Interpret, which returns to have the
        // landing set.
        sxJump* record = (sxJump*)fxAllocate(sizeof(sxJump));
        if (!record) fxAbort(the);
        record->previous = the->firstJump;
        // The record notes everything a landing has to put back: stack, scope, frame, environment,
        // nesting depth and code place. The address of the handler is computed here, from the end
        // of the instruction.
        record->stack = the->stack;
        record->scope = the->scope;
        record->frame = the->frame;
        record->environment = the->frame[-1].kind == SX_REFERENCE_KIND ? the->frame[-1].value.reference : nullptr;
        record->code = const_cast<uint8_t*>(pc) + offset;
        record->flag = 1;
        record->depth = depth;
        record->place = fxCodePlace(the);
        the->firstJump = record;
        // The record's landing is set where no register is live across it.
        point->pc = pc;
        point->currentID = currentID;
        return true;
      }
      case SX_CODE_UNCATCH:
        // Leaving a try block normally drops its record. The tests keep a native record from being
        // freed by mistake.
        if (the->firstJump && the->firstJump->previous && the->firstJump->flag == 1) FreeCatch(the);
        pc++;
        break;
      case SX_CODE_THROW:
        // The exception travels in a cell of the machine, not on the stack, which the landing cuts
        // back. Rethrow uses what is still in that cell.
        Copy(fxCell(the, SX_EXCEPTION_CELL), the->stack);
        fxJump(the);
      case SX_CODE_RETHROW:
        fxJump(the);
      case SX_CODE_FOR_IN: {
        sxSlot* enumerator = fxGetInstance(the, fxCell(the, SX_ENUMERATOR_CELL));
        if (!enumerator) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "for in: no enumerator");
        sxSlot object = *the->stack;
        // The enumerator function gets the object as this and no arguments, or one true argument
        // when only own keys are wanted. In both cases the object's cell becomes part of the
        // block, so the iterator ends up in its place.
        if (pc[1] & SX_ITERATE_OWN_FLAG) {
          fxBoolean(the, the->stack, 1);
          fxInteger(the, fxPush(the), 1);
        } else {
          fxInteger(the, the->stack, 0);
        }
        fxPushSlot(the, &object);
        fxReference(the, fxPush(the), enumerator);
        fxPush(the);
        fxPush(the);
        pc += 2;
        goto enter;
      }
      case SX_CODE_FOR_OF: {
        uint8_t flags = pc[1];
        fxToInstance(the, the->stack);
        instance = the->stack->value.reference;
        // A method that is absent, undefined or null is no method: the
        // asynchronous one gives way to the synchronous one.
        sxSlot method;
        // An async loop asks for the asynchronous iterator first and falls back once to the
        // ordinary one. ID keeps the symbol that was found, and the sync mark is computed from it
        // below.
        for (ID = (flags & 0x01) ? uint16_t(SX_ID_SYMBOL_ASYNC_ITERATOR) : uint16_t(SX_ID_SYMBOL_ITERATOR);;
             ID = SX_ID_SYMBOL_ITERATOR) {
          method.kind = SX_UNDEFINED_KIND;
          if ((property = fxGetProperty(the, instance, ID, -1, SX_ANY))) {
            method = *property;
            if (method.kind == SX_ACCESSOR_KIND)
              method = *fxResolveAccessor(the, instance, method.value.accessor.getter, nullptr);
          }
          if ((method.kind != SX_UNDEFINED_KIND && method.kind != SX_NULL_KIND) || ID == SX_ID_SYMBOL_ITERATOR) break;
        }
        if (method.kind == SX_UNDEFINED_KIND || method.kind == SX_NULL_KIND)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "object is not iterable");
        // The object is copied out because its cell is about to become the count of the call, or
        // the mark.
        sxSlot object = *the->stack;
        if (flags & SX_ITERATE_SYNC_MARK_FLAG)
          PushSyncMark(the, (flags & SX_ITERATE_ASYNC_FLAG) && ID == SX_ID_SYMBOL_ITERATOR);
        fxInteger(the, the->stack, 0);
        fxPushSlot(the, &object);
        fxPushSlot(the, &method);
        if (!CallableOf(the->stack) || fxIsKind(the->stack->value.reference, SX_PROXY_KIND))
          fxThrowID(the, SX_ERROR_TYPE, "'%s' cannot be called as a function", ID);
        currentID = ID;
        pc += 2;
        goto call;
      }
      case SX_CODE_START: {
        // A generator function cannot be constructed.
        if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "new constructor");
        sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
        sxSlot* prototype = function ? fxGetProperty(the, function, SX_ID_PROTOTYPE, -1, SX_ANY) : nullptr;
        const uint8_t* body = CodeStart(function);
        bool asyncBody = body && body[0] == SX_CODE_BEGIN_FUNCTION && (body[1] & SX_FUNCTION_ASYNC_FLAG);
        // A prototype that is not an object gives way to the built-in one.
        if (prototype && prototype->kind == SX_REFERENCE_KIND)
          fxPushSlot(the, prototype);
        else
          fxPushSlot(the, fxCell(the, asyncBody ? SX_ASYNC_GENERATOR_PROTOTYPE_CELL : SX_GENERATOR_PROTOTYPE_CELL));
        sxSlot* made = asyncBody ? fxNewAsyncGeneratorInstance(the) : fxNewGeneratorInstance(the);
        Copy(the->frame + SX_FRAME_RESULT, the->stack);
        // Saves the body as it stands just behind this instruction and returns the generator. The
        // top cell is saved with the rest, and the value given to the first resumption overwrites
        // it.
        Suspend(the, made, pc + 1, false);
        slot = the->frame + SX_FRAME_RESULT;
        goto leave;
      }
      case SX_CODE_YIELD:
      yield: {
        // The yielded value is answered to the resumer. Its cell stays on top of the saved stack,
        // where the value sent to the next resumption replaces it, and that becomes the value of
        // the yield expression.
        Copy(the->frame + SX_FRAME_RESULT, the->stack);
        // Only the frame that this activation resumed directly may suspend. A function called from
        // the body has its own frame in between, and saving from there would lose part of the
        // stack.
        if (!generator || !fxIsKind(generator, SX_STACK_KIND) || the->frame->next != entryFrame)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no generator");
        sxSlot* result = generator->next->next->value.reference;
        // RunCode set done to true in advance; stopping at a yield takes that back.
        fxBoolean(the, result->next->next, 0);
        Suspend(the, generator, pc + 1, true);
        slot = the->frame + SX_FRAME_RESULT;
        goto leave;
      }
      case SX_CODE_AWAIT:
        // Without a job hook nothing could resume the body: it goes on at once.
        if (!async || the->frame->next != entryFrame || !the->registerJob) {
          pc++;
          break;
        }
        Copy(the->frame + SX_FRAME_RESULT, the->stack);
        if (sxSlot* state = fxAsyncGeneratorState(generator)) state->value.integer = SX_ASYNC_GENERATOR_AWAITING;
        // Comes before Suspend: it needs the awaited value on the live stack, and its getter may
        // throw into the body's own catch records, which Suspend would have removed.
        Await(the, generator);
        fxBoolean(the, generator->next->next->value.reference->next->next, 0);
        Suspend(the, generator, pc + 1, true);
        slot = the->frame + SX_FRAME_RESULT;
        goto leave;
      case SX_CODE_EVAL:
        // Works on the block of arguments on the stack and leaves the value of the code, or what
        // eval was given if that was no string.
        fxRunEval(the);
        pc++;
        break;
      case SX_CODE_DEBUGGER:
        pc++;
        break;
      case SX_CODE_FILE:
        the->codePath = Unsigned16(pc + 1);
        pc += gxCodeInfos[opcode].size;
        break;
      case SX_CODE_LINE:
        the->codeLine = Unsigned16(pc + 1);
        pc += gxCodeInfos[opcode].size;
        break;

      // ---- properties ----
      case SX_CODE_AT:
      at: {
        slot = the->stack;
        if (slot[1].kind == SX_REFERENCE_KIND) {
          // An index, as fxAt makes it.
          if (slot->kind == SX_INTEGER_KIND && slot->value.integer >= 0) {
            // An element read with its key at once.
            if (pc[1] == SX_CODE_GET_PROPERTY_AT &&
                ReadElement(the, slot[1].value.reference, slot->value.integer, slot + 1)) {
              slot[1].ID = 0;
              currentID = 0;
              fxPop(the);
              pc += 2;
              NEXT_OPCODE();
            }
            fxSetAt(slot, 0, slot->value.integer);
            pc++;
            NEXT_OPCODE();
          }
          // A double with a whole value is an index as well: 3.0 becomes 3. NaN fails the range
          // test, which comes before the cast because casting a value out of range is undefined.
          if (slot->kind == SX_NUMBER_KIND && slot->value.number >= 0 && slot->value.number <= 2147483647.0 &&
              double(int32_t(slot->value.number)) == slot->value.number) {
            fxSetAt(slot, 0, int32_t(slot->value.number));
            pc++;
            break;
          }
        }
        if (pc[1] == SX_CODE_GET_SUPER_AT || (pc[1] == SX_CODE_DUB_AT && pc[2] == SX_CODE_GET_SUPER_AT)) {
          // super[key] read (and kept for a compound assignment): the super
          // object is taken before the key is made, which may change it.
          sxSlot* home = HomeObject(the, "get super %s: no home", 0);
          if (!home->value.instance.prototype) fxThrowID(the, SX_ERROR_TYPE, "get super %s: no prototype", 0);
          // Pushed so that the super object stays reachable while the key's conversion runs
          // script; the lookup further down uses it even if that script changes the chain.
          fxReference(the, fxPush(the), home->value.instance.prototype);
          fxToInstance(the, the->stack + 2);
          fxAt(the, the->stack[2].value.reference, the->stack + 1);
          sxSlot* base = the->stack->value.reference;
          fxPop(the);
          bool kept = pc[1] == SX_CODE_DUB_AT;
          if (kept) {
            // For a compound assignment the object and key remain on the stack for the later
            // write, and the read works on copies.
            fxPushSlot(the, the->stack + 1);
            fxPushSlot(the, the->stack + 1);
          }
          ID = the->stack->value.at.ID;
          index = the->stack->value.at.index;
          fxPop(the);
          pc += kept ? 3 : 2;
          currentID = ID;
          instance = the->stack->value.reference;
          property = fxGetProperty(the, base, ID, index, SX_ANY);
          goto read;
        }
        // The general case. The object is converted first, so undefined[key] fails before the
        // key's own conversion can have an effect.
        fxToInstance(the, the->stack + 1);
        instance = the->stack[1].value.reference;
        slot = the->stack;
        fxAt(the, instance, slot);
        pc++;
        break;
      }
      case SX_CODE_GET_PROPERTY:
      getProperty:
      case SX_CODE_GET_PROPERTY_AT:
      case SX_CODE_GET_SUPER:
      case SX_CODE_GET_SUPER_AT:
      getPropertyAt: {
        // Private members need extra checks, so this short way is open only while the machine has
        // no private keys at all.
        if (opcode == SX_CODE_GET_PROPERTY && the->stack->kind == SX_REFERENCE_KIND && !the->privateKeys) {
          // A name of an object, the usual case, straight to the lookup.
          ID = Unsigned16(pc + 1);
          index = -1;
          pc += 3;
          currentID = ID;
          instance = the->stack->value.reference;
          property = fxNearOwnCell(instance, ID);
          if (!property) property = fxGetProperty(the, instance, ID, -1, SX_ANY);
          goto read;
        }
        if (opcode == SX_CODE_GET_PROPERTY_AT) {
          // An element read in place.
          sxSlot* key = the->stack;
          sxSlot* object = key + 1;
          // A key with an ID of 0 is an index. The value replaces the object and the key is
          // popped, as the slow path would do.
          if (!key->value.at.ID && object->kind == SX_REFERENCE_KIND &&
              ReadElement(the, object->value.reference, key->value.at.index, object)) {
            object->ID = 0;
            currentID = 0;
            fxPop(the);
            pc++;
            NEXT_OPCODE();
          }
        }
        if (opcode == SX_CODE_GET_PROPERTY_AT || opcode == SX_CODE_GET_SUPER_AT) {
          ID = the->stack->value.at.ID;
          index = the->stack->value.at.index;
          fxPop(the);
          pc++;
        } else {
          ID = Unsigned16(pc + 1);
          index = -1;
          pc += 3;
        }
        currentID = ID;
        if (opcode == SX_CODE_GET_SUPER || opcode == SX_CODE_GET_SUPER_AT) {
          sxSlot* home = HomeObject(the, "get super %s: no home", ID);
          // A home without a prototype has no super object to read.
          if (!home->value.instance.prototype) fxThrowID(the, SX_ERROR_TYPE, "get super %s: no prototype", ID);
          // The search starts above the home object, but the receiver stays this, so a getter
          // found there runs on the actual instance.
          fxToInstance(the, the->stack);
          instance = the->stack->value.reference;
          property = fxGetProperty(the, home->value.instance.prototype, ID, index, SX_ANY);
        } else {
          // Calls like "abc".slice() find their method without a wrapper. The string itself stays
          // in the cell that becomes this.
          if ((property = StringMethod(the, the->stack, ID))) {
            Copy(the->stack, property);
            the->stack->ID = ID;
            break;
          }
          if (the->stack->kind != SX_REFERENCE_KIND) fxToInstance(the, the->stack);
          instance = the->stack->value.reference;
          property = fxGetProperty(the, instance, ID, index, SX_ANY);
          // A private name that is absent is an error, unlike an ordinary property, which reads as
          // undefined.
          if (ID && IsPrivateName(the, ID)) {
            if (!property) fxThrowID(the, SX_ERROR_TYPE, "member '%s' is undeclared", ID);
            if (property->kind == SX_ACCESSOR_KIND && !IsCallableInstance(property->value.accessor.getter))
              fxThrowID(the, SX_ERROR_TYPE, "property '%s' has no getter", ID);
          }
        }
      read:
        // An uninitialised global binding reads as a missing property.
        if (!property || property->kind == SX_NONE_KIND) {
          the->stack->kind = SX_UNDEFINED_KIND;
          // The missing value keeps the name it was read by, so that calling it produces a message
          // with that name.
          the->stack->ID = ID;
          break;
        }
        if (property->kind == SX_ACCESSOR_KIND) {
          sxSlot* getter = property->value.accessor.getter;
          if (!IsCallableInstance(getter) || getter->next->kind == SX_PROXY_KIND) {
            the->stack->kind = SX_UNDEFINED_KIND;
            break;
          }
          sxSlot self = *the->stack;
          // The getter's block is built over the object's cell, which becomes the count of 0. With
          // no arguments leave collapses the block into just that cell, so the answer appears
          // where the object was.
          fxInteger(the, the->stack, 0);
          fxPushSlot(the, &self);
          fxReference(the, fxPush(the), getter);
          fxPush(the);
          fxPush(the);
          goto enter;
        }
        Copy(the->stack, property);
        the->stack->ID = ID;
        break;
      }
      case SX_CODE_SET_PROPERTY:
      case SX_CODE_SET_PROPERTY_AT:
      case SX_CODE_SET_SUPER:
      case SX_CODE_SET_SUPER_AT:
      setPropertyAt: {
        if ((opcode == SX_CODE_SET_PROPERTY_AT || opcode == SX_CODE_SET_SUPER_AT) && the->stack[1].kind != SX_AT_KIND) {
          // The target's key is made once the value is known: the object
          // first (undefined and null fail here), then the key.
          sxSlot* key = the->stack + 1;
          sxSlot* object = key + 1;
          // A plain index on an object is turned into a key without any call. In the other cases
          // the object's conversion goes first, so an undefined target fails before the key runs
          // script.
          if (key->kind == SX_INTEGER_KIND && key->value.integer >= 0 && object->kind == SX_REFERENCE_KIND) {
            fxSetAt(key, 0, key->value.integer);
          } else {
            if (opcode == SX_CODE_SET_SUPER_AT) HomeObject(the, "set super %s: no home", 0);
            fxToInstance(the, object);
            fxAt(the, object->value.reference, key);
          }
        }
        if (opcode == SX_CODE_SET_PROPERTY_AT) {
          // An element written in place; the value is the assignment's
          // result.
          sxSlot* value = the->stack;
          sxSlot* key = value + 1;
          sxSlot* object = value + 2;
          if (!key->value.at.ID && object->kind == SX_REFERENCE_KIND &&
              WriteElement(the, object->value.reference, key->value.at.index, value)) {
            pc++;
            // When the assignment's value is not needed, all three cells go and the pop behind it
            // is skipped. Otherwise the value moves down to the object's place.
            if (*pc == SX_CODE_POP) {
              the->stack = object + 1;
              pc++;
            } else {
              Copy(object, value);
              the->stack = object;
            }
            NEXT_OPCODE();
          }
        }
        bool at = opcode == SX_CODE_SET_PROPERTY_AT || opcode == SX_CODE_SET_SUPER_AT;
        bool super = opcode == SX_CODE_SET_SUPER || opcode == SX_CODE_SET_SUPER_AT;
        if (at) {
          ID = the->stack[1].value.at.ID;
          index = the->stack[1].value.at.index;
          // The value slides over the key, which leaves value and object in the same positions as
          // in the form with a name. The name and flags come along with it.
          CopyCell(the->stack + 1, the->stack);
          fxPop(the);
          pc++;
        } else {
          ID = Unsigned16(pc + 1);
          index = -1;
          pc += 3;
          if (the->stack[1].flag & SX_OBJECT_BINDING_FLAG) {
            // A name of a with statement's object or of the global: asked
            // for again before the write; strict code refuses to make it anew.
            the->stack[1].flag = 0;
            sxSlot* object = the->stack[1].value.reference;
            bool still = fxIsKind(object, SX_PROXY_KIND) ? fxHasProxyProperty(the, object, ID, -1) != 0
                                                         : fxGetProperty(the, object, ID, -1, SX_ANY) != nullptr;
            if (!still && (the->frame->flag & SX_STRICT_FRAME_FLAG))
              fxThrowID(the, SX_ERROR_REFERENCE, "variable '%s' has not been defined", ID);
          }
          if (the->stack[1].kind != SX_REFERENCE_KIND) fxToInstance(the, the->stack + 1);
        }
        instance = the->stack[1].kind == SX_REFERENCE_KIND ? the->stack[1].value.reference : nullptr;
        property = nullptr;
        // An assignment to super looks above the home object only for an accessor. A plain value
        // is written as this instance's own property, so the parent's prototype is not changed.
        if (super) {
          sxSlot* home = HomeObject(the, "set super %s: no home", ID);
          if (!home->value.instance.prototype) fxThrowID(the, SX_ERROR_TYPE, "set super %s: no prototype", ID);
          sxSlot* found = fxGetProperty(the, home->value.instance.prototype, ID, index, SX_ANY);
          if (found && found->kind == SX_ACCESSOR_KIND)
            property = found;
          else
            property = fxSetProperty(the, instance, ID, index, the->stack, SX_OWN);
        } else {
          if (ID && IsPrivateName(the, ID)) {
            // A private member is never added by assignment, and its
            // method or getter alone refuses also outside strict code.
            property = instance ? fxGetProperty(the, instance, ID, index, SX_OWN) : nullptr;
            if (!property) fxThrowID(the, SX_ERROR_TYPE, "member '%s' is undeclared", ID);
            if (property->kind == SX_ACCESSOR_KIND && !IsCallableInstance(property->value.accessor.setter))
              fxThrowID(the, SX_ERROR_TYPE, "property '%s' has no setter", ID);
            if (property->kind != SX_ACCESSOR_KIND && (property->flag & SX_DONT_SET_FLAG))
              fxThrowID(the, SX_ERROR_TYPE, "property '%s' is not writable", ID);
          } else {
            // The quick look at near own cells is tried first for names; the full search may
            // instead answer an accessor from the chain or add a new property.
            property = instance && ID && !the->privateKeys ? fxNearOwnCell(instance, ID) : nullptr;
            if (!property) property = fxSetProperty(the, instance, ID, index, the->stack, SX_ANY);
          }
        }
        bool strict = the->frame->flag & SX_STRICT_FRAME_FLAG;
        if (!property) {
          if (!instance) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no object");
          if (strict) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "object is not extensible");
        } else if (property->kind == SX_ACCESSOR_KIND) {
          sxSlot* setter = property->value.accessor.setter;
          if (IsCallableInstance(setter) && setter->next->kind != SX_PROXY_KIND) {
            sxSlot value = *the->stack;
            // The setter's block from the bottom: the value as its argument in the object's cell,
            // the count 1, this, the setter and no target. The result cell starts as the value, so
            // a setter that sets no result leaves the assigned value behind.
            Copy(the->stack + 1, &value);
            fxInteger(the, the->stack, 1);
            fxReference(the, fxPush(the), instance);
            fxReference(the, fxPush(the), setter);
            fxPush(the);
            fxPushSlot(the, &value);
            goto enter;
          }
          if (strict && ID) fxThrowID(the, SX_ERROR_TYPE, "property '%s' has no setter", ID);
          if (strict) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "element [%d] has no setter", index);
        } else if (property->flag & SX_DONT_SET_FLAG) {
          // Sloppy code ignores the refused write, and the assignment still yields its value.
          if (strict && ID) fxThrowID(the, SX_ERROR_TYPE, "property '%s' is not writable", ID);
          if (strict) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "element [%d] is not writable", index);
        } else {
          Store(the, property, the->stack);
        }
        // The value replaces the object as the result of the assignment.
        Copy(the->stack + 1, the->stack);
        fxPop(the);
        break;
      }
      case SX_CODE_DELETE_PROPERTY:
      case SX_CODE_DELETE_SUPER:
        ID = Unsigned16(pc + 1);
        index = -1;
        pc += 3;
      propertyDelete : {
        // Shared by the forms with a name and with a key. By now the object is on top in both, and
        // its cell takes the answer.
        fxToInstance(the, the->stack);
        int done = fxDeleteProperty(the, the->stack->value.reference, ID, index);
        // Strict code throws where sloppy code answers false.
        if (!done && (the->frame->flag & SX_STRICT_FRAME_FLAG)) {
          if (ID) fxThrowID(the, SX_ERROR_TYPE, "cannot delete '%s'", ID);
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot delete [%d]", index);
        }
        fxBoolean(the, the->stack, int8_t(done));
        break;
      }
      case SX_CODE_DELETE_PROPERTY_AT:
      case SX_CODE_DELETE_SUPER_AT:
        ID = the->stack->value.at.ID;
        index = the->stack->value.at.index;
        fxPop(the);
        pc++;
        goto propertyDelete;
      case SX_CODE_NEW_PROPERTY: {
        uint8_t flags = pc[1];
        instance = the->stack[2].kind == SX_REFERENCE_KIND ? the->stack[2].value.reference : nullptr;
        // A cell that is not a key leaves the ID at 0 and the index at -1.
        if (the->stack[1].kind == SX_AT_KIND) {
          ID = the->stack[1].value.at.ID;
          index = the->stack[1].value.at.index;
        } else {
          ID = 0;
          index = -1;
        }
        sxSlot* value = the->stack;
        if (flags & (SX_PROPERTY_GETTER_FLAG | SX_PROPERTY_SETTER_FLAG)) {
          sxSlot* accessor = fxGetInstance(the, value);
          value->kind = SX_ACCESSOR_KIND;
          // A getter or setter comes alone: the other half is null, and the flags passed along
          // tell fxDefineProperty which of the two is meant.
          value->value.accessor.getter = (flags & SX_PROPERTY_GETTER_FLAG) ? accessor : nullptr;
          value->value.accessor.setter = (flags & SX_PROPERTY_GETTER_FLAG) ? nullptr : accessor;
        }
        // The attributes travel in the value's flag field for the definition only; the field is
        // cleared again afterwards.
        value->flag = flags & SX_BUILT_IN_DATA_FLAGS;
        int done = fxDefineProperty(the, instance, ID, index, value, flags | SX_DEFINE_ATTRIBUTES);
        value->flag = 0;
        if (!done) fxThrowID(the, SX_ERROR_TYPE, "cannot add property '%s' to target object", ID);
        the->stack += 3;
        pc += 2;
        break;
      }
      case SX_CODE_CHECK_INSTANCE:
        if (the->stack->kind != SX_REFERENCE_KIND)
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "result is not an instance");
        pc++;
        break;
      case SX_CODE_TO_INSTANCE:
        fxToInstance(the, the->stack);
        pc++;
        break;

      // ---- operators ----
      case SX_CODE_ADD:
      add: {
        sxSlot* a = the->stack + 1;
        sxSlot* b = the->stack;
        if (a->kind == SX_INTEGER_KIND && b->kind == SX_INTEGER_KIND) {
          int32_t sum;
          // Integers stay integers while the sum fits. 2147483647 + 1 does not, so it is computed
          // again in doubles and stored as 2147483648.
          if (__builtin_add_overflow(a->value.integer, b->value.integer, &sum))
            fxNumber(the, a, double(a->value.integer) + double(b->value.integer));
          else
            a->value.integer = sum;
        } else if (IsNumeric(a) && IsNumeric(b)) {
          fxNumber(the, a, NumberOf(a) + NumberOf(b));
        } else {
          // Both sides become primitives, the left first, before it is decided whether this is a
          // sum or a concatenation: an object may turn into a string.
          fxToPrimitive(the, a, SX_HINT_DEFAULT);
          fxToPrimitive(the, b, SX_HINT_DEFAULT);
          if (IsString(a) || IsString(b)) {
            if (!IsString(a)) fxToString(the, a);
            if (!IsString(b)) fxToString(the, b);
            // The text is joined into the left cell while the right one is still on the stack and
            // so stays reachable.
            fxConcatString(the, a, b);
          } else {
            double x = fxToNumber(the, a), y = fxToNumber(the, b);
            fxNumber(the, a, x + y);
          }
        }
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_SUBTRACT:
      subtract: {
        sxSlot* a = the->stack + 1;
        sxSlot* b = the->stack;
        int32_t difference;
        // When the difference overflows, the test fails with both operands intact and the next
        // branch computes it in doubles.
        if (a->kind == SX_INTEGER_KIND && b->kind == SX_INTEGER_KIND &&
            !__builtin_sub_overflow(a->value.integer, b->value.integer, &difference)) {
          a->value.integer = difference;
        } else if (IsNumeric(a) && IsNumeric(b)) {
          fxNumber(the, a, NumberOf(a) - NumberOf(b));
        } else {
          double x = fxToNumber(the, a), y = fxToNumber(the, b);
          fxNumber(the, a, x - y);
        }
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_MULTIPLY:
      case SX_CODE_DIVIDE:
      case SX_CODE_EXPONENTIATION:
      multiply: {
        sxSlot* a = the->stack + 1;
        if (opcode == SX_CODE_MULTIPLY && a->kind == SX_INTEGER_KIND && the->stack->kind == SX_INTEGER_KIND) {
          // A zero product of a negative factor is -0, a number.
          int32_t product;
          if (!__builtin_mul_overflow(a->value.integer, the->stack->value.integer, &product) &&
              (product || (a->value.integer >= 0 && the->stack->value.integer >= 0))) {
            a->value.integer = product;
            fxPop(the);
            pc++;
            NEXT_OPCODE();
          }
        }
        double x = IsNumeric(a) ? NumberOf(a) : fxToNumber(the, a);
        double y = IsNumeric(the->stack) ? NumberOf(the->stack) : fxToNumber(the, the->stack);
        // C's pow answers 1 for a base of 1 with a NaN or infinite exponent and for -1 with an
        // infinite one, where the language wants NaN, so these cases are taken out first.
        double r = opcode == SX_CODE_MULTIPLY ? x * y
                   : opcode == SX_CODE_DIVIDE ? x / y
                   : std::isnan(y)            ? NAN
                   : ((x == 1 || x == -1) && std::isinf(y)) ? NAN
                                                            : std::pow(x, y);
        fxNumber(the, a, r);
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_MODULO: {
        sxSlot* a = the->stack + 1;
        sxSlot* b = the->stack;
        if (a->kind == SX_INTEGER_KIND && b->kind == SX_INTEGER_KIND && b->value.integer != 0) {
          int32_t x = a->value.integer, y = b->value.integer;
          // INT32_MIN % -1 overflows in C++, while the remainder of division by -1 is 0 for any
          // integer.
          int32_t r = y == -1 ? 0 : x % y;
          // The result takes the sign of the dividend: -4 % 2 is -0, which an integer cell cannot
          // hold.
          if (r == 0 && x < 0)
            fxNumber(the, a, -0.0);
          else
            a->value.integer = r;
        } else {
          double x = fxToNumber(the, a), y = fxToNumber(the, b);
          // Integral operands below 2^53 take the exact integer remainder,
          // far cheaper than fmod; its sign is the dividend's, as fmod's.
          constexpr double kExact = 9007199254740992.0;
          // The range tests come first because casting NaN, an infinity or a huge double to an
          // integer is undefined. A divisor of 0 goes to fmod, which answers NaN.
          if (std::fabs(x) < kExact && std::fabs(y) < kExact && y != 0 && double(int64_t(x)) == x &&
              double(int64_t(y)) == y) {
            int64_t r = int64_t(x) % int64_t(y);
            fxNumber(the, a, r == 0 && std::signbit(x) ? -0.0 : double(r));
          } else {
            fxNumber(the, a, std::fmod(x, y));
          }
        }
        fxPop(the);
        pc++;
        break;
      }
      case SX_CODE_PLUS:
        ToNumeric(the, the->stack);
        pc++;
        break;
      case SX_CODE_MINUS:
        slot = the->stack;
        // Two integers cannot be negated in place: 0, whose negative is the double -0, and
        // INT32_MIN, whose positive counterpart does not fit.
        if (slot->kind == SX_INTEGER_KIND && slot->value.integer != 0 && slot->value.integer != INT32_MIN) {
          slot->value.integer = -slot->value.integer;
        } else {
          double x = slot->kind == SX_INTEGER_KIND ? double(slot->value.integer) : fxToNumber(the, slot);
          fxNumber(the, slot, -x);
        }
        pc++;
        break;
      case SX_CODE_INCREMENT:
      case SX_CODE_DECREMENT:
      increment:
        slot = the->stack;
        // At the limits of the integer range the cell turns into a double instead of wrapping:
        // 2147483647 becomes 2147483648.
        if (slot->kind == SX_INTEGER_KIND && opcode == SX_CODE_INCREMENT && slot->value.integer < INT32_MAX)
          slot->value.integer++;
        else if (slot->kind == SX_INTEGER_KIND && opcode == SX_CODE_DECREMENT && slot->value.integer > INT32_MIN)
          slot->value.integer--;
        else
          fxNumber(the, slot, fxToNumber(the, slot) + (opcode == SX_CODE_INCREMENT ? 1.0 : -1.0));
        pc++;
        NEXT_OPCODE();
      case SX_CODE_BIT_AND:
      case SX_CODE_BIT_OR:
      case SX_CODE_BIT_XOR:
      case SX_CODE_LEFT_SHIFT:
      case SX_CODE_SIGNED_RIGHT_SHIFT:
      bitwise: {
        sxSlot* a = the->stack + 1;
        int32_t x = a->kind == SX_INTEGER_KIND ? a->value.integer : fxToInteger(the, a);
        int32_t y = the->stack->kind == SX_INTEGER_KIND ? the->stack->value.integer : fxToInteger(the, the->stack);
        // Shift counts use their low five bits, so 1 << 33 is 1 << 1, or 2. The left shift is done
        // unsigned because shifting into the sign bit of a signed value is not portable.
        int32_t r = opcode == SX_CODE_BIT_AND   ? (x & y)
                    : opcode == SX_CODE_BIT_OR  ? (x | y)
                    : opcode == SX_CODE_BIT_XOR ? (x ^ y)
                    : opcode == SX_CODE_LEFT_SHIFT ? int32_t(uint32_t(x) << (y & 31))
                                                   : (x >> (y & 31));
        fxInteger(the, the->stack + 1, r);
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_UNSIGNED_RIGHT_SHIFT:
      unsignedRightShift: {
        sxSlot* a = the->stack + 1;
        uint32_t x = a->kind == SX_INTEGER_KIND ? uint32_t(a->value.integer) : fxToUnsigned(the, a);
        uint32_t y = the->stack->kind == SX_INTEGER_KIND ? uint32_t(the->stack->value.integer)
                                                         : fxToUnsigned(the, the->stack);
        // The result can be as large as 4294967295, for -1 >>> 0, which no longer fits an integer
        // cell; hence the separate store for unsigned values.
        fxUnsigned(the, the->stack + 1, x >> (y & 31));
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_BIT_NOT:
        fxInteger(the, the->stack, ~fxToInteger(the, the->stack));
        pc++;
        break;
      case SX_CODE_NOT:
        fxBoolean(the, the->stack, !fxToBoolean(the, the->stack));
        pc++;
        break;
      case SX_CODE_EQUAL:
      case SX_CODE_NOT_EQUAL:
      case SX_CODE_STRICT_EQUAL:
      case SX_CODE_STRICT_NOT_EQUAL:
      equality: {
        // Two integers are equal in every sense at once.
        sxSlot* a = the->stack + 1;
        bool equal = a->kind == SX_INTEGER_KIND && the->stack->kind == SX_INTEGER_KIND
                         ? a->value.integer == the->stack->value.integer
                     : (opcode == SX_CODE_EQUAL || opcode == SX_CODE_NOT_EQUAL) ? LooseEqual(the, a, the->stack)
                                                                                : StrictEqual(a, the->stack);
        bool negate = opcode == SX_CODE_NOT_EQUAL || opcode == SX_CODE_STRICT_NOT_EQUAL;
        // The negated forms flip the answer: the verdict is true exactly when the two differ.
        verdict = equal != negate;
        goto compared;
      }
      // Two integers compare at once, each relation from its own jump.
#define INTEGER_RELATION(LABEL, OPERATOR)                                                   \
  LABEL : if (the->stack->kind == SX_INTEGER_KIND && the->stack[1].kind == SX_INTEGER_KIND) { \
    verdict = the->stack[1].value.integer OPERATOR the->stack->value.integer;               \
    goto compared;                                                                          \
  }                                                                                         \
  goto relation;
        // These labels are reached from the hot table and pass operands that are not two integers
        // on to relation, with opcode still telling which comparison was asked for.
        INTEGER_RELATION(less, <)
        INTEGER_RELATION(lessEqual, <=)
        INTEGER_RELATION(more, >)
        INTEGER_RELATION(moreEqual, >=)
#undef INTEGER_RELATION
      case SX_CODE_LESS:
      case SX_CODE_LESS_EQUAL:
      case SX_CODE_MORE:
      case SX_CODE_MORE_EQUAL:
      relation: {
        sxSlot* a = the->stack + 1;
        sxSlot* b = the->stack;
        int r;
        if (IsNumeric(a) && IsNumeric(b)) {
          // Numbers compare at once; NaN answers false to all four.
          double x = NumberOf(a), y = NumberOf(b);
          verdict = opcode == SX_CODE_LESS         ? x < y
                    : opcode == SX_CODE_LESS_EQUAL ? x <= y
                    : opcode == SX_CODE_MORE       ? x > y
                                                   : x >= y;
          goto compared;
        }
        if (opcode == SX_CODE_LESS) {
          r = Less(the, a, b, true);
        } else if (opcode == SX_CODE_MORE) {
          r = Less(the, b, a, false);
        } else if (opcode == SX_CODE_LESS_EQUAL) {
          // a <= b is asked as not b < a. The arguments are swapped, and false tells Less that the
          // second one is the left operand and is converted first. For 3 <= "5" it finds 5 < 3
          // false, and the next line makes that 1.
          r = Less(the, b, a, false);
          // An undefined answer must not be negated: with NaN both the relation and its opposite
          // are false.
          r = r < 0 ? -1 : !r;
        } else {
          r = Less(the, a, b, true);
          r = r < 0 ? -1 : !r;
        }
        verdict = r == 1;
        goto compared;
      }
      compared: {
        // A conditional branch after a comparison takes its answer at once.
        uint8_t next = pc[1];
        // pc is still at the comparison, so the branch's offset is at pc + 2 and the pair is 3
        // bytes long. Both operands are dropped and no boolean is made for them.
        if (next == SX_CODE_BRANCH_ELSE) {
          int32_t offset = Int8(pc + 2);
          pc += 3;
          the->stack += 2;
          if (!verdict) {
            pc += offset;
            if (offset < 0) CountClockEvent(the);
          }
          NEXT_OPCODE();
        }
        // The remaining conditional forms lie in one run of opcodes and are decoded as in the
        // branch instruction, with one more byte for the comparison in front.
        if (next >= SX_CODE_BRANCH_ELSE && next <= SX_CODE_BRANCH_IF_4) {
          int family = (next - SX_CODE_BRANCH) / 3;
          int width = (next - SX_CODE_BRANCH) % 3;
          int32_t offset = width == 0 ? Int8(pc + 2) : width == 1 ? Int16(pc + 2) : Int32(pc + 2);
          pc += width == 0 ? 3 : width == 1 ? 4 : 6;
          the->stack += 2;
          if (verdict == (family == 2)) {
            pc += offset;
            if (offset < 0) CountClockEvent(the);
          }
          NEXT_OPCODE();
        }
        // No branch follows, so the answer is wanted as a value and replaces the left operand.
        fxBoolean(the, the->stack + 1, verdict);
        fxPop(the);
        pc++;
        NEXT_OPCODE();
      }
      case SX_CODE_IN: {
        if (the->stack->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "in: no reference");
        instance = the->stack->value.reference;
        // The key lies below the object and is converted in place. A private key passes through
        // this too and asks only whether the object has the member, without an error when it has
        // not.
        fxAt(the, instance, the->stack + 1);
        ID = the->stack[1].value.at.ID;
        index = the->stack[1].value.at.index;
        int found = ID && IsPrivateName(the, ID) ? fxGetProperty(the, instance, ID, index, SX_ANY) != nullptr
                                                 : fxHasInstanceProperty(the, instance, ID, index);
        fxBoolean(the, the->stack + 1, int8_t(found));
        fxPop(the);
        pc++;
        break;
      }
      case SX_CODE_INSTANCEOF: {
        // The method called may run script; it works above the two operands, which are still in
        // place when it returns.
        bool result = InstanceOf(the, the->stack + 1, the->stack);
        fxBoolean(the, the->stack + 1, result);
        fxPop(the);
        pc++;
        break;
      }
      case SX_CODE_TYPEOF:
        // TypeOf has read the cell before SetConstant overwrites it.
        SetConstant(the->stack, TypeOf(the->stack));
        pc++;
        break;
      case SX_CODE_VOID:
        the->stack->kind = SX_UNDEFINED_KIND;
        pc++;
        break;
      case SX_CODE_TO_STRING:
        if (the->stack->kind != SX_STRING_KIND && the->stack->kind != SX_STRING_X_KIND) fxToString(the, the->stack);
        pc++;
        break;

      // ---- modules ----
      case SX_CODE_TRANSFER:
      case SX_CODE_MODULE: {
        // A call of the loader's constructor with the result cell pre-filled:
        // a new Transfer object, or the running function's module.
        bool transfer = opcode == SX_CODE_TRANSFER;
        sxSlot self;
        self.kind = SX_UNDEFINED_KIND;
        if (transfer) {
          fxPushSlot(the, fxCell(the, SX_TRANSFER_PROTOTYPE_CELL));
          fxNewObjectInstance(the);
          // The new object is copied out and its cell dropped, because it has to be pushed in
          // block order. Nothing is allocated until it is back on the stack.
          self = *the->stack;
          fxPop(the);
        } else {
          sxSlot* running = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
          sxSlot* home = running && running->next ? running->next->next : nullptr;
          if (home && home->kind == SX_HOME_KIND && home->value.home.module) {
            self.kind = SX_REFERENCE_KIND;
            self.value.reference = home->value.home.module;
          }
        }
        sxSlot* constructor = fxCell(the, transfer ? SX_TRANSFER_FUNCTION_CELL : SX_MODULE_FUNCTION_CELL);
        // The count and the arguments are already there; this adds this, the function, the target
        // and the result. The target makes it a construction, and both this and the result start
        // as the prepared object.
        fxPushSlot(the, &self);
        fxPushSlot(the, constructor);
        fxPushSlot(the, constructor);
        fxPushSlot(the, &self);
        pc++;
        goto enter;
      }

      default:
        // A byte without an instruction behind it is skipped as if it were one byte long.
        if (opcode == SX_CODE_NONE || opcode >= SX_CODE_COUNT) {
          pc++;
          break;
        }
        // A yield whose result object is passed on as it is: rare enough to
        // stay out of the switch.
        if (opcode == SX_CODE_YIELD_RESULT) goto yield;
        // Generators, eval, environments of eval code and modules come with their own parts.
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s: not supported", gxCodeNames[opcode]);
    }
  }

landed : {
  // A jump reached a catch record of this activation: it is the innermost one.
  sxJump* record = the->firstJump;
  // The cells above the recorded top belong to expressions or calls that the throw cut off;
  // putting back these pointers drops them all.
  the->stack = record->stack;
  the->scope = record->scope;
  the->frame = record->frame;
  if (record->environment)
    fxReference(the, the->frame - 1, record->environment);
  else
    the->frame[-1].kind = SX_NULL_KIND;
  pc = record->code;
  // Nested activations that the jump passed over did not lower the depth themselves.
  the->runDepth = depth;
  // A callee that threw left its own place.
  fxSetCodePlace(the, record->place);
  // Only after the last field has been read.
  FreeCatch(the);
  goto next;
}

leave : {
  // slot is the result cell; the block collapses into one cell.
  sxSlot* frame = the->frame;
  count = frame[SX_FRAME_COUNT].kind == SX_INTEGER_KIND ? frame[SX_FRAME_COUNT].value.integer : 0;
  // The cell of argument 0, or the count cell when there are no arguments. It is the highest one
  // of the block, so collapsing into it removes the whole call.
  sxSlot* base = frame + SX_FRAME_COUNT + count;
  // Copied first, because the cell that slot points to is part of the block being given up.
  sxSlot result = *slot;
  while (the->firstJump && the->firstJump->flag == 1 && the->firstJump->frame == frame) FreeCatch(the);
  base->next = nullptr;
  base->flag = 0;
  base->ID = 0;
  Copy(base, &result);
  the->stack = base;
  // Puts back what enter saved: the return address, the caller's scope and its frame.
  pc = frame->value.frame.code;
  the->scope = frame->value.frame.scope;
  the->frame = frame->next;
  fxSetCodePlace(the, frame->pad);
  if (starting) {
    // Now the async body can run up to its first await. Its generator is pushed to stay reachable,
    // and StepAsync adds one cell, so two are dropped and the promise is on top again for the
    // caller.
    fxReference(the, fxPush(the), starting);
    starting = nullptr;
    the->status = kResumeNext;
    StepAsync(the, the->stack->value.reference, nullptr);
    the->stack += 2;
  }
  // The activation ends when it is back at the frame it started from, or when there is no code to
  // return to. Catch records pushed since the entry are freed; the one that was innermost then
  // stays.
  if (!the->frame || the->frame == entryFrame || opcode == SX_CODE_RETURN || !pc) {
    while (the->firstJump != entryJump && the->firstJump && the->firstJump->flag == 1) FreeCatch(the);
    // Lowered before the clock is read, as that may leave by a jump.
    the->runDepth = depth - 1;
    // Native loops that call scripts (an iterator walked by a constructor,
    // a host firing listeners that spin) meet the deadline here.
    CheckClock(the);
    return false;
  }
  CountClockEvent(the);
  NEXT_OPCODE();
}
#undef NEXT_OPCODE
}

void RunCode(sxMachine* the, sxSlot* generator, sxSlot* value) {
  // These two mark where this activation began. Interpret compares against them to know when to
  // stop and which catch records are its own.
  sxSlot* const entryFrame = the->frame;
  sxJump* const entryJump = the->firstJump;
  const int32_t depth = the->runDepth + 1;
  // Thrown before the counter is changed, so a refused entry leaves nothing to undo.
  if (depth > kMaxRunDepth) fxThrowMessage(the, nullptr, 0, SX_ERROR_GENERAL, "stack overflow");
  the->runDepth = depth;
  const bool async = generator && (AsyncPromise(generator) || fxAsyncGeneratorState(generator));
  RUN_POINT point;
  RUN_MODE mode = kRunEnter;

  if (generator) {
    // Resume: the saved part of the stack comes back under the current top.
    sxSlot* saved = generator->next;
    int32_t cells = int32_t(saved->value.array.length);
    // No saved stack means the body is not suspended. Fewer than 7 cells cannot hold even a call
    // block with what Suspend puts on top of it.
    if (!saved->value.array.address || cells < 7) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no generator");
    sxSlot* end = the->stack;
    CheckRoom(the, cells);
    // The saved cells are laid directly below the present top, and end takes the part that it had
    // in Suspend: all distances are subtracted from it.
    the->stack -= cells;
    std::memcpy((void*)the->stack, saved->value.array.address, size_t(cells) * sizeof(sxSlot));
    // The function was pushed last and so comes off first; its code address is needed to rebuild
    // the handlers.
    sxSlot* resumed = fxGetInstance(the, the->stack);
    const uint8_t* start = CodeStart(resumed);
    fxPop(the);
    int32_t records = the->stack->value.integer;
    fxPop(the);
    // The body's place where it was suspended, in its frame's spare word
    // (the frame's distance lies under the catch records).
    const uint32_t place = (end - the->stack[4 * records].value.integer)->pad;
    // The loop sets jumps: its counter is kept out of registers.
    for (volatile int32_t i = 0; i < records;) {
      // Reads the four cells in the reverse of the order Suspend pushed them. The outermost record
      // comes first, so each one linked after it lies further inside.
      int32_t stackDistance = the->stack[0].value.integer;
      int32_t frameDistance = the->stack[1].value.integer;
      int32_t scopeDistance = the->stack[2].value.integer;
      int32_t offset = the->stack[3].value.integer;
      the->stack += 4;
      sxJump* record = (sxJump*)fxAllocate(sizeof(sxJump));
      if (!record) fxAbort(the);
      record->previous = the->firstJump;
      // With two arguments, for instance, the frame lay 8 cells below the end; it is now 8 cells
      // below the new one.
      record->stack = end - stackDistance;
      record->frame = end - frameDistance;
      record->scope = end - scopeDistance;
      record->environment =
          record->frame[-1].kind == SX_REFERENCE_KIND ? record->frame[-1].value.reference : nullptr;
      record->code = const_cast<uint8_t*>(start) + offset;
      record->flag = 1;
      record->depth = depth;
      record->place = place;
      the->firstJump = record;
      // Each record gets its own landing in this C frame, which stays alive as long as the body
      // runs. A throw that reaches it comes back here with a nonzero answer and goes on in the
      // landed mode.
      if (_setjmp(record->buffer)) {
        mode = kRunLanded;
        goto run;
      }
      i = i + 1;
    }
    // What Suspend pushed first is left: frame distance on top, then scope distance, then the
    // instruction offset.
    sxSlot* frame = end - the->stack->value.integer;
    sxSlot* scope = end - the->stack[1].value.integer;
    int32_t offset = the->stack[2].value.integer;
    the->stack += 3;
    frame->next = entryFrame;
    // Only the strict flag still describes the body; any other flag is dropped.
    frame->flag &= SX_STRICT_FRAME_FLAG;
    frame->pad = fxCodePlace(the);  // the resumer's, for the body's leaving
    fxSetCodePlace(the, place);
    // The null return address makes leave end the activation when the body returns or suspends
    // again.
    frame->value.frame.code = nullptr;
    frame->value.frame.scope = the->scope;
    frame->ID = frame[SX_FRAME_COUNT].kind == SX_INTEGER_KIND ? uint16_t(frame[SX_FRAME_COUNT].value.integer) : 0;
    the->scope = scope;
    // The top cell is what the body left when it stopped, so the value sent in becomes the result
    // of its yield or await.
    if (value) Copy(the->stack, value);
    sxSlot* result = generator->next->next->value.reference;
    // Assumes that the body will finish. A yield or an await on the way sets it back, so the
    // normal end needs no extra step.
    fxBoolean(the, result->next->next, 1);
    frame[SX_FRAME_RESULT].kind = SX_UNDEFINED_KIND;
    the->frame = frame;
    // A rejected await throws its reason where the body awaited.
    if (async && the->status == kResumeThrow) {
      // Thrown only now that the frame, the scope and the catch records are in place, so a try
      // around the await can catch it.
      Copy(fxCell(the, SX_EXCEPTION_CELL), the->stack);
      fxJump(the);
    }
    point.pc = start ? start + offset : gxEmptyCode;
    mode = kRunNext;
    goto run;
  }
  // The function is the third cell from the top, below target and result. Checking it here lets
  // enter use it without a test.
  if (!CallableOf(the->stack + 2)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "entry point: no function");
run:
  // Interpret answers true after a catch instruction has pushed its record. The landing is set
  // here, and the loop is entered again: with kRunNext right after setting it, and with kRunLanded
  // each time a throw arrives. This function must not return while such records exist, and leave
  // frees them.
  while (Interpret(the, generator, entryFrame, entryJump, depth, async, &point, mode))
    mode = _setjmp(the->firstJump->buffer) ? kRunLanded : kRunNext;
}

}  // namespace

namespace {

// The global names a script or eval code declares come first in its code:
// each is checked before any is made, so that a refused one leaves none
// behind. The instructions that make them check again.
void CheckGlobalDeclarations(sxMachine* the, const sxScript* script) {
  const uint8_t* pc = script->codeBuffer;
  const uint8_t* end = pc + script->codeSize;
  if (!pc || end - pc < 2 || *pc != SX_CODE_BEGIN_FUNCTION) return;
  // Declarations follow the opening instruction and, if there is one, the reserve for the
  // variables.
  pc += gxCodeInfos[SX_CODE_BEGIN_FUNCTION].size;
  if (pc < end && (*pc == SX_CODE_RESERVE || *pc == SX_CODE_RESERVE_2)) pc += gxCodeInfos[*pc].size;
  sxSlot* global = the->global;
  const bool closed = (global->flag & SX_NOT_EXTENSIBLE_FLAG) != 0;
  // A declaration takes 3 bytes, the opcode and the name, so fewer left over cannot be one.
  while (end - pc >= 3) {
    const uint8_t opcode = *pc;
    const uint16_t ID = Unsigned16(pc + 1);
    // Eval code's lexical names are its own.
    if (opcode == SX_CODE_NEW_LOCAL || opcode == SX_CODE_NEW_CLOSURE) {
      pc += 3;
      continue;
    }
    // The first instruction of another sort ends the declarations and with them the check.
    if (opcode != SX_CODE_NEW_LEXICAL && opcode != SX_CODE_NEW_GLOBAL && opcode != SX_CODE_NEW_EVAL) break;
    pc += 3;
    sxSlot* property = fxGetGlobalProperty(the, global, ID);
    if (opcode == SX_CODE_NEW_LEXICAL) {
      if (property && (property->flag & (SX_LEXICAL_FLAG | SX_DONT_DELETE_FLAG)))
        fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
      continue;
    }
    if (property && (property->flag & SX_LEXICAL_FLAG)) fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
    // A new name cannot be added to a closed global object. Lexical names are not tested for this,
    // since new_lexical makes them all the same.
    if (!property && closed) fxThrowID(the, SX_ERROR_TYPE, "var %s: not extensible", ID);
    if (opcode == SX_CODE_NEW_EVAL) {
      if (property && (property->flag & SX_DONT_SET_FLAG)) fxThrowID(the, SX_ERROR_TYPE, "var %s: not writable", ID);
      continue;
    }
    // A var comes with its start value; a function refuses what it cannot take over.
    if (end - pc >= 5 && pc[0] == SX_CODE_UNDEFINED && pc[1] == SX_CODE_LET_GLOBAL && pc[4] == SX_CODE_POP) {
      // Steps over the 5 bytes that give a var its start value: undefined, let_global with its
      // name, and pop. This brings the loop to the next declaration.
      pc += 5;
    } else if (property && (property->flag & SX_DONT_DELETE_FLAG) &&
               (property->kind == SX_ACCESSOR_KIND || (property->flag & (SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG)))) {
      fxThrowID(the, SX_ERROR_TYPE, "function %s: not definable", ID);
    }
  }
}

// The vars that eval code in a function declares come first in its code too:
// a name the function holds as a let, const or class (or a parameter, for
// eval code of the parameter list) refuses them all before any is made.
void CheckEvalDeclarations(sxMachine* the, const sxScript* script, const sxSlot* environment) {
  const uint8_t* pc = script->codeBuffer;
  const uint8_t* end = pc + script->codeSize;
  const sxSlot* cell = environment->next;
  // Without an environment cell there are no names to compare with.
  if (!pc || end - pc < 2 || *pc != SX_CODE_BEGIN_FUNCTION || !cell || cell->kind != SX_ENVIRONMENT_KIND) return;
  pc += gxCodeInfos[SX_CODE_BEGIN_FUNCTION].size;
  if (pc < end && (*pc == SX_CODE_RESERVE || *pc == SX_CODE_RESERVE_2)) pc += gxCodeInfos[*pc].size;
  while (end - pc >= 3) {
    const uint8_t opcode = *pc;
    const uint16_t ID = Unsigned16(pc + 1);
    if (opcode != SX_CODE_NEW_LOCAL && opcode != SX_CODE_NEW_CLOSURE && opcode != SX_CODE_NEW_EVAL) break;
    pc += 3;
    // Lexical names of the eval code live in its own frame and cannot clash with the function's.
    if (opcode != SX_CODE_NEW_EVAL) continue;
    // Only the innermost environment is searched, and the first cell of the name settles it: a
    // plain var may be declared again, a lexical name or marked parameter may not.
    for (const sxSlot* own = cell->next; own; own = own->next)
      if (own->ID == ID) {
        if (own->flag & (SX_PARAMETER_BINDING_FLAG | SX_LEXICAL_FLAG))
          fxThrowID(the, SX_ERROR_SYNTAX, "duplicate variable '%s'", ID);
        break;
      }
  }
}

}  // namespace

void fxRunScriptIn(sxMachine* the, sxScript* script, sxSlot* self, sxSlot* environment, sxSlot* home,
                   sxSlot* module, const sxSlot* caller) {
  if (!script) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid script");
  // The check depends on where the vars will go: into the global object, or into the environment
  // of the calling function. A module's names are its own and are not checked.
  if (!environment && !module) CheckGlobalDeclarations(the, script);
  if (environment && !module) CheckEvalDeclarations(the, script, environment);
  sxSlot* global = the->global;
  // The host table "@" while the script runs.
  if (script->callback) {
    // A call without arguments of the script's own host callback, with the global as this. What it
    // answers is left on the stack and becomes the host table.
    fxInteger(the, fxPush(the), 0);
    fxReference(the, fxPush(the), global);
    fxPushSlot(the, fxCell(the, SX_FUNCTION_PROTOTYPE_CELL));
    sxSlot* function = fxNewFunctionInstance(the, environment ? uint16_t(513) : uint16_t(0));
    function->next->kind = SX_CALLBACK_KIND;
    function->next->value.host.callback = script->callback;
    function->next->value.host.unused = nullptr;
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
  } else {
    fxPush(the);
  }
  // A module keeps its host table until its body has run.
  if (sxSlot* table = module ? fxSetProperty(the, module, SX_ID_HOST_TABLE, -1, nullptr, SX_OWN)
                             : fxSetGlobalProperty(the, global, SX_ID_HOST_TABLE))
    Store(the, table, the->stack);
  // The table is held by the property now; without a callback the cell was undefined.
  fxPop(the);
  fxInteger(the, fxPush(the), 0);
  // Direct eval runs with the caller's this, and further down with its target, so that both read
  // the same inside the code. Other scripts get self, or undefined without one.
  if (caller)
    fxPushSlot(the, caller + SX_FRAME_THIS);
  else if (self)
    fxReference(the, fxPush(the), self);
  else
    fxPush(the);
  fxPushSlot(the, fxCell(the, SX_FUNCTION_PROTOTYPE_CELL));
  sxSlot* function = fxNewFunctionInstance(the, 0);
  // The code stays in the script's buffer, which the X kind marks, so the script must not be
  // deleted before it has run. Functions it makes copy their bodies and do not depend on the
  // buffer.
  function->next->kind = SX_CODE_X_KIND;
  function->next->value.code.address = script->codeBuffer;
  function->next->value.code.closures = environment;
  function->next->next->value.home.object = home;
  function->next->next->value.home.module = module;
  if (caller)
    fxPushSlot(the, caller + SX_FRAME_TARGET);
  else
    fxPush(the);
  fxPush(the);
  sxJump jump;
  // The landing is there only for cleaning up: the global's host table has to go whether the
  // script ends normally or throws.
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxRunCode(the);
    the->firstJump = jump.previous;
    if (!module) fxRemoveGlobalProperty(the, global, SX_ID_HOST_TABLE);
  } else {
    fxLandJump(the, &jump);
    if (!module) fxRemoveGlobalProperty(the, global, SX_ID_HOST_TABLE);
    // The exception is still in the machine's cell and goes on to the next record out.
    fxJump(the);
  }
}

void fxRunScript(sxMachine* the, sxScript* script) { fxRunScriptIn(the, script, the->global, nullptr, nullptr); }

bool fxEnvironmentHolds(sxMachine*, sxSlot* environment, uint16_t ID) {
  // Walks the chain by the prototype links and passes over anything that is not an environment.
  // Only names bound to shared cells count; the object of a with statement is not asked.
  for (; environment; environment = environment->value.instance.prototype) {
    sxSlot* cell = environment->next;
    if (!cell || cell->kind != SX_ENVIRONMENT_KIND) continue;
    for (sxSlot* p = cell->next; p; p = p->next)
      if (p->ID == ID && p->kind == SX_CLOSURE_KIND) return true;
  }
  return false;
}

// The compile flags of direct eval code called from frame. Kept out of
// fxRunEval so that none of its locals lives across that function's jump.
static __attribute__((noinline)) uint32_t EvalFlags(sxMachine* the, sxSlot* frame, sxSlot* function, sxSlot* home) {
  uint32_t flags = ((frame->flag & SX_STRICT_FRAME_FLAG) ? 20 : 4) | SX_EVAL_PRIVATE_NAMES;
  // Only for a script function whose code is in a chunk; code run from a script's buffer gets just
  // the first flags.
  if (function && function->next && function->next->kind == SX_CODE_KIND) {
    int begin = fxFunctionInstanceFlags(the, function);
    // An arrow has no new.target of its own, so it counts as inside a function only when its flags
    // say that it has one from outside.
    if (!(begin & SX_FUNCTION_ARROW_FLAG) || (begin & SX_FUNCTION_TARGET_FLAG)) flags |= SX_EVAL_IN_FUNCTION;
    if (begin & SX_FUNCTION_FIELD_FLAG) flags |= SX_EVAL_IN_FIELD;
    if (home) flags |= SX_EVAL_IN_METHOD;
    if (begin & SX_FUNCTION_DERIVED_FLAG) {
      flags |= SX_EVAL_IN_DERIVED;
      // Before super() has run, the eval code and the constructor must share one this, so that a
      // super() called in either initialises both. This has to happen before the frame's this is
      // copied for the eval code.
      if (frame[SX_FRAME_THIS].kind == SX_NONE_KIND) ShareThis(the, frame);
    }
  }
  return flags;
}

void fxRunEval(sxMachine* the) {
  sxSlot* countCell = the->stack;
  // eval() without arguments is undefined, written into the count cell, which is then the single
  // result.
  if (countCell->kind != SX_INTEGER_KIND || countCell->value.integer <= 0) {
    countCell->kind = SX_UNDEFINED_KIND;
    return;
  }
  // With two arguments the count is on top, then argument 1, then argument 0; raising the top by 2
  // drops the first two. Arguments after the first are ignored.
  the->stack += countCell->value.integer;  // argument 0 on top
  sxSlot* argument = the->stack;
  // Anything that is not a string is returned unchanged, and it is already in the result's place.
  if (argument->kind != SX_STRING_KIND && argument->kind != SX_STRING_X_KIND) return;
  sxSlot* frame = the->frame;
  sxSlot* environment = frame[-1].kind == SX_REFERENCE_KIND ? frame[-1].value.reference : nullptr;
  sxSlot* function = fxGetInstance(the, frame + SX_FRAME_FUNCTION);
  sxSlot* home = function && function->next && function->next->next && function->next->next->kind == SX_HOME_KIND
                     ? function->next->next->value.home.object
                     : nullptr;
  // Inside a script function (an arrow only inside one) the eval code reads
  // new.target and super as the function does; in a derived constructor (or
  // an arrow in one) it may call super(), binding the constructor's this;
  // in a field initializer it has no arguments.
  const uint32_t parseFlags = EvalFlags(the, frame, function, home);
  // The eval code's failures reach the caller: a text that does not compile
  // throws its SyntaxError, a throw its value.
  sxScript* volatile script = nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  // The argument pointer is set before this and not changed, while the script pointer is assigned
  // after it and is volatile, so that the failure branch sees its current value.
  if (_setjmp(jump.buffer) == 0) {
    script = fxParseScript(the, 0, argument->value.string.data, argument->value.string.length, parseFlags, environment);
    fxRunScriptIn(the, script, nullptr, environment, home, nullptr, frame);
    // The result replaces the source text, which leaves one cell as in the early exits.
    Copy(argument, the->stack);
    fxPop(the);
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    // A text that did not compile leaves no script here, while one that threw as it ran still has
    // to be freed before the jump goes on.
    fxDeleteScript(script);
    fxJumpOn(the);
  }
  // The buffer can go now, because functions made by the code have their own copies of their
  // bodies.
  fxDeleteScript(script);
}
