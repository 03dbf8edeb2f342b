// Failures as non-local jumps: the throw functions build an Error object,
// make it the pending exception, report it, and jump to the innermost jump
// record. The host entry points own such records and answer 0 or null
// instead of letting a jump escape. Frame names for stack texts live here.
//
// No object with a destructor may be live across a jump, and every local
// written after a _setjmp is volatile.
#include "Script.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- frame names -----------------------------------------------------------

namespace {

// Appends to a terminated buffer of size units; a text that does not fit
// leaves the buffer as it was before the text began.
struct APPENDER {
  sxUnit* buffer;
  // Capacity in units, with the terminator counted in.
  int32_t size;
  int32_t length;
  // The length found on construction, to which Finish goes back when something did not fit.
  int32_t start;
  // Once set it stays set, so a short suffix cannot slip in after a name that was too long.
  bool overflow = false;

  // The members are initialised in the order of their declaration, so length is ready when start
  // copies it. A buffer without room is not read at all.
  APPENDER(sxUnit* b, int32_t s) : buffer(b), size(s), length(s > 0 ? fxstrlen(b) : 0), start(length) {}

  void Add(const sxUnit* text, int32_t n = -1) {
    if (!text || overflow) return;
    if (n < 0) n = fxstrlen(text);
    // The sum is taken in 64 bits so that it cannot overflow, and the 1 reserves the terminator.
    // With size 8 and length 3, four units fit exactly (3 + 4 + 1 = 8), while five make 9 and are
    // refused.
    if (int64_t(length) + n + 1 > size) {
      overflow = true;
      return;
    }
    // No terminator is written here, so the buffer is a proper string again only after Finish.
    std::memcpy(buffer + length, text, size_t(n) * sizeof(sxUnit));
    length += n;
  }

  int Finish() {
    if (size <= 0) return 0;
    // Writing the terminator at the old end is enough to undo the additions, since units before
    // start are never touched. The answer is 1 when everything fitted and 0 otherwise.
    if (overflow) length = start;
    buffer[length] = 0;
    return !overflow;
  }
};

const sxUnit* FunctionName(sxMachine* the, sxSlot* function) {
  // A function's name is the ID of the first cell after its instance. A null function, a missing
  // ID and an empty name all give "?".
  sxSlot* code = function ? function->next : nullptr;
  const sxUnit* name = code && code->ID ? fxName(the, code->ID) : nullptr;
  return name && *name ? name : u"?";
}

const sxUnit* ObjectName(sxMachine* the, sxSlot* object) {
  sxSlot* tag = object ? fxFindProperty(object, SX_ID_SYMBOL_TO_STRING_TAG) : nullptr;
  // Only a tag stored as a string counts; an accessor is not called, so naming a frame runs no
  // script code. The pointer leads into the string itself and is meant to be used at once.
  if (tag && (tag->kind == SX_STRING_KIND || tag->kind == SX_STRING_X_KIND)) return tag->value.string.data;
  return u"?";
}

void AddFrameName(sxMachine* the, APPENDER& out, sxSlot* frame) {
  sxSlot* function = frame + SX_FRAME_FUNCTION;
  if (function->kind != SX_REFERENCE_KIND) {
    // A frame whose function slot holds no reference, such as one opened by fxBeginHost, gets this
    // fixed name.
    out.Add(u"(host)");
    return;
  }
  sxSlot* instance = function->value.reference;
  // Proxies and non-functions add nothing, which leaves just the prefix and suffix, as in "[] ".
  if (!fxIsFunction(instance) || instance->next->kind == SX_PROXY_KIND) return;
  sxSlot* home = instance->next->next;
  // An owner is put before the name only for plain calls of functions with a home object. A
  // constructor call shows the function's name alone.
  if (frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND && home && home->kind == SX_HOME_KIND &&
      home->value.home.object) {
    sxSlot* object = home->value.home.object;
    sxSlot* constructor = fxFindProperty(object, SX_ID_CONSTRUCTOR);
    // A home that is a function means a static method, as in "Point.make". Otherwise the home's
    // constructor names the owner, as in "Point.move", and an object without one is named by the
    // tag of the frame's this.
    if (fxIsFunction(object)) {
      out.Add(FunctionName(the, object));
      out.Add(u".");
    } else if (constructor && constructor->kind == SX_REFERENCE_KIND && fxIsFunction(constructor->value.reference)) {
      out.Add(FunctionName(the, constructor->value.reference));
      out.Add(u".");
    } else if (!constructor && frame[SX_FRAME_THIS].kind == SX_REFERENCE_KIND) {
      out.Add(ObjectName(the, frame[SX_FRAME_THIS].value.reference));
      out.Add(u".");
    }
  }
  out.Add(FunctionName(the, instance));
}

}  // namespace

// Appends to what the buffer already holds, so the buffer must be terminated before the first
// call. An answer of 0 means the entry did not fit and the text is unchanged, which the callers
// that build stack texts take as the sign to stop.
int fxBufferFrameName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* frame, const sxUnit* prefix,
                      const sxUnit* suffix) {
  APPENDER out(buffer, size);
  out.Add(prefix);
  if (frame && frame->kind == SX_FRAME_KIND) AddFrameName(the, out, frame);
  out.Add(suffix);
  return out.Finish();
}

int fxBufferFunctionName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* function, const sxUnit* suffix) {
  APPENDER out(buffer, size);
  out.Add(FunctionName(the, function));
  out.Add(suffix);
  return out.Finish();
}

int fxBufferObjectName(sxMachine* the, sxUnit* buffer, int32_t size, sxSlot* object, const sxUnit* suffix) {
  APPENDER out(buffer, size);
  out.Add(ObjectName(the, object));
  out.Add(suffix);
  return out.Finish();
}

// ---- throwing --------------------------------------------------------------

void fxJump(sxMachine* the) {
  // The record is not unlinked here; the code it lands in does that through fxLandJump. The value
  // 1 makes _setjmp return non-zero there and so selects the failure branch.
  if (sxJump* jump = the->firstJump) {
    the->runDepth = jump->depth;  // the activations above the record are abandoned
    _longjmp(jump->buffer, 1);
  }
  // Without a record there is nowhere to continue, so the process ends.
  std::fputs("script: a failure with no jump record to land in\n", stderr);
  std::abort();
}

// Takes the same way out as a throw but makes no Error object and leaves the exception cell as it
// is.
void fxAbort(sxMachine* the) { fxJump(the); }

void fxDebugger(sxMachine* the, const char* path, int line) {}

namespace {

int PrototypeCellOf(int32_t code) {
  switch (code) {
    case SX_ERROR_SYNTAX: return SX_SYNTAX_ERROR_PROTOTYPE_CELL;
    case SX_ERROR_REFERENCE: return SX_REFERENCE_ERROR_PROTOTYPE_CELL;
    case SX_ERROR_TYPE: return SX_TYPE_ERROR_PROTOTYPE_CELL;
    case SX_ERROR_RANGE: return SX_RANGE_ERROR_PROTOTYPE_CELL;
    case SX_ERROR_URI: return SX_URI_ERROR_PROTOTYPE_CELL;
    // Codes without a prototype of their own make a plain Error.
    default: return SX_ERROR_PROTOTYPE_CELL;
  }
}

[[noreturn]] void ThrowFormatted(sxMachine* the, int32_t code, const char* format, va_list arguments) {
  sxUnit stack[SX_STACK_TEXT_UNITS];
  stack[0] = 0;
  // The innermost frame comes first, as in "[f] [(host)] ", and the walk stops at the first entry
  // that does not fit.
  for (sxSlot* frame = the->frame; frame; frame = frame->next)
    if (!fxBufferFrameName(the, stack, SX_STACK_TEXT_UNITS, frame, u"[", u"] ")) break;

  char text[SX_DIAGNOSTIC_BYTES];
  int32_t n = 0;
  // The diagnostic is a byte string, so only the low byte of each unit is kept. The stack property
  // further down is copied from the full units instead.
  for (; n < SX_DIAGNOSTIC_BYTES - 1 && stack[n]; n++) text[n] = char(stack[n] & 0xFF);
  text[n] = 0;
  if (code < 1 || code > 9) code = SX_ERROR_OTHER;
  int written = std::snprintf(text + n, size_t(SX_DIAGNOSTIC_BYTES - n), " Error %d: ", code);
  // The message proper begins at this offset: after 20 bytes of stack text, " Error 2: " adds 10,
  // so it starts at 30. The report shows the whole buffer, while the Error object gets only the
  // part from here on.
  int32_t message = n + (written > 0 ? written : 0);
  // snprintf answers the length it would have needed, which can exceed the room. The clamp then
  // points at the terminator, so the message is empty rather than read from beyond the buffer.
  if (message > SX_DIAGNOSTIC_BYTES - 1) message = SX_DIAGNOSTIC_BYTES - 1;
  if (message < SX_DIAGNOSTIC_BYTES - 1)
    std::vsnprintf(text + message, size_t(SX_DIAGNOSTIC_BYTES - message), format, arguments);

  fxPushSlot(the, fxCell(the, PrototypeCellOf(code)));
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
  // The object is reachable through the exception cell before the strings are allocated, and
  // through the stack as well until the pop.
  exception->kind = SX_REFERENCE_KIND;
  exception->value.reference = instance;
  sxSlot* property = fxNextSlot(the, instance, SX_ID_MESSAGE, SX_DONT_ENUM_FLAG);
  // The texts are local arrays that vanish with the jump, so both properties need copies.
  fxCopyStringFromBytes(the, property, text + message);
  property = fxNextSlot(the, property, SX_ID_STACK, SX_DONT_ENUM_FLAG);
  fxCopyString(the, property, stack, fxstrlen(stack));
  fxPop(the);

  if (the->showDiagnostics) {
    // A failure counts as nested when another record lies outside the innermost one. With one
    // record or none it is reported as uncaught.
    int32_t level = the->firstJump && the->firstJump->previous ? SX_DIAGNOSTIC_NESTED : SX_DIAGNOSTIC_UNCAUGHT;
    the->showDiagnostics(the, level, text);
  }
  fxJump(the);
}

}  // namespace

void fxThrowMessage(sxMachine* the, const char* path, int line, int32_t code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // This does not return, so code after a throwing check may rely on the checked condition.
  ThrowFormatted(the, code, format, arguments);
}

void fxThrowID(sxMachine* the, int32_t code, const char* format, uint16_t ID) {
  // The name goes in as UTF-8 bytes; it lives in a chunk the collector may
  // take once the message is made, which copies it first.
  const sxUnit* name = fxName(the, ID);
  // The name is the only argument handed on, so the format may hold one %s and no other
  // conversion. ID 0 or an unknown name prints as nothing.
  const char* bytes = "";
  if (ID && name) bytes = fxEncodeUtf8(the, name, fxstrlen(name));
  fxThrowMessage(the, nullptr, 0, code, format, bytes);
}

// Code 0 lies outside 1 to 9 and is therefore turned into SX_ERROR_OTHER.
void fxThrow(sxMachine* the, const char* path, int line) { fxThrowMessage(the, path, line, 0, "fxThrow"); }

// ---- host frames and entry points --------------------------------------------

sxMachine* fxBeginHost(sxMachine* the) {
  // The cells are pushed in the order of a real call: argument count, this, three blank cells,
  // then the frame. Code that looks at the current frame can thus treat a host frame like any
  // other.
  fxInteger(the, fxPush(the), 0);
  fxReference(the, fxPush(the), the->global);
  if (!the->global) the->stack->kind = SX_UNDEFINED_KIND;
  fxPush(the);
  fxPush(the);
  fxPush(the);
  sxSlot* frame = fxPush(the);
  frame->kind = SX_FRAME_KIND;
  frame->flag = SX_HOST_FRAME_FLAG;
  frame->ID = 0;
  // The frame keeps the previous frame and scope, and fxEndHost restores both from it. Each must
  // be saved before the machine's field is replaced.
  frame->next = the->frame;
  frame->value.frame.code = nullptr;
  frame->value.frame.scope = the->scope;
  the->frame = frame;
  sxSlot* scope = fxPush(the);
  scope->kind = SX_HOST_SCOPE_KIND;
  scope->value.integer = 0;
  the->scope = scope;
  return the;
}

void fxEndHost(sxMachine* the) {
  sxSlot* frame = the->frame;
  if (!frame) return;
  // The stack is cut just above the argument count, the deepest cell fxBeginHost pushed. Anything
  // left inside the frame goes with it, so callers need not balance the stack after a failure.
  the->stack = frame + SX_FRAME_COUNT + 1;
  the->scope = frame->value.frame.scope;
  the->frame = frame->next;
}

int fxCallFunction(sxMachine* the, sxSlot* function, sxSlot* thisInstance, int32_t count, sxSlot* arguments,
                   sxSlot* out) {
  volatile int result = 0;
  fxBeginHost(the);
  sxJump jump;
  // The record is set up inside the host frame, so success and failure both reach the same
  // fxEndHost.
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    // Arguments go first, then count, this, function and two blank cells, the layout fxRunCode
    // expects. The run leaves one value on top. Out is written only on success.
    for (int32_t i = 0; i < count; i++) fxPushSlot(the, arguments + i);
    fxInteger(the, fxPush(the), count);
    fxReference(the, fxPush(the), thisInstance);
    if (!thisInstance) the->stack->kind = SX_UNDEFINED_KIND;
    fxReference(the, fxPush(the), function);
    if (!function) the->stack->kind = SX_UNDEFINED_KIND;
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    if (out) *out = *the->stack;
    fxPop(the);
    // The record lives in this function's own stack frame, so it must be unlinked before the
    // return, or a later throw would jump into a dead one.
    the->firstJump = jump.previous;
    result = 1;
  } else {
    fxLandJump(the, &jump);
  }
  fxEndHost(the);
  return result;
}

namespace {

// Compiles and runs a script under a jump record of its own; on success the
// completion value is left on the stack top and 1 returned.
int RunScriptText(sxMachine* the, const sxUnit* text, int32_t length, uint32_t flags, const sxUnit* path = nullptr) {
  volatile int result = 0;
  sxScript* volatile script = nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    // A null script is a failure without a jump: the result stays 0 and nothing is left on the
    // stack for the caller to pop.
    script = fxParseScript(the, 0, text, length, flags, nullptr, path);
    if (script) {
      fxRunScript(the, script);
      result = 1;
    }
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
  }
  // Both paths meet here, so the script is also released when its run throws. The pointer is still
  // null if parsing itself failed.
  fxDeleteScript(script);
  return result;
}

// Inserts the host's inline module; a body that throws leaves the exception
// in its cell, and false is returned.
bool InsertMainModule(sxMachine* the, const sxUnit* text, int32_t length, const sxUnit* path) {
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxInsertModule(the, 0, text, length, path);
    // Unlinked before the early return, for the same reason as in fxCallFunction.
    the->firstJump = jump.previous;
    return true;
  }
  fxLandJump(the, &jump);
  return false;
}

}  // namespace

int fxExecuteScript(sxMachine* the, const sxUnit* text, int32_t length, uint32_t flags, sxSlot* out,
                    const sxUnit* path) {
  int result = 0;
  fxBeginHost(the);
  // A module leaves no completion value, so this path answers 0 and does not touch out, whether or
  // not the body throws. fxExecuteModule reports that difference.
  if (flags & SX_SCRIPT_MODULE)
    InsertMainModule(the, text, length, path);
  else if (RunScriptText(the, text, length, flags, path)) {
    if (out) *out = *the->stack;
    fxPop(the);
    result = 1;
  }
  fxEndHost(the);
  return result;
}

bool fxExecuteModule(sxMachine* the, const sxUnit* text, int32_t length, const sxUnit* path) {
  fxBeginHost(the);
  bool ran = InsertMainModule(the, text, length, path);
  fxEndHost(the);
  return ran;
}

sxSlot* fxCompileFunction(sxMachine* the, const sxUnit* text, int32_t length) {
  sxSlot* instance = nullptr;
  fxBeginHost(the);
  if (RunScriptText(the, text, length, 0)) {
    // A completion value that is not an object gives null, just as a failed run does. The value is
    // also put in the result cell, because the stack slot that held it is about to go; the next
    // accessor call overwrites that cell.
    if (the->stack->kind == SX_REFERENCE_KIND) instance = the->stack->value.reference;
    *fxCell(the, SX_RESULT_CELL) = *the->stack;
    fxPop(the);
  }
  fxEndHost(the);
  return instance;
}

// ---- accessors -------------------------------------------------------------

sxSlot* fxResolveAccessor(sxMachine* the, sxSlot* thisInstance, sxSlot* function, sxSlot* value) {
  // The answer is this one shared cell, valid only until the next call, so a caller that needs the
  // value longer must copy it.
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  result->kind = SX_UNDEFINED_KIND;
  // A missing getter or setter is no error here: nothing runs and the answer is undefined.
  if (!fxIsFunction(function)) return result;
  // A null value makes this a getter call without arguments; otherwise the value is the setter's
  // single argument.
  int32_t count = value ? 1 : 0;
  if (value) fxPushSlot(the, value);
  fxInteger(the, fxPush(the), count);
  fxReference(the, fxPush(the), thisInstance);
  if (!thisInstance) the->stack->kind = SX_UNDEFINED_KIND;
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  // No record is set up here, so a throw in the accessor goes straight to the caller's innermost
  // one.
  fxRunCode(the);
  // Written only after the run, since accessors called during it use the same cell.
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  fxPop(the);
  return result;
}
