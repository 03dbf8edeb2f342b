// Calls of script functions, from byte code and from native code, and
// variables documents loaded into timelines.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "ActionValues.h"
#include "Player.h"
#include "Timeline.h"

// Moves values between the operand stack, a function's parameter list and Execute, and turns
// form-encoded text into variables. InvokeFunction expects the argument count on top of the stack
// with the first argument under it, fills parameters and registers, runs the code and pushes one
// result. CallFunction serves native callers: it lays out the stack that way from a list, then
// drops the result and returns only the run's flags. LoadVariables stands apart and sets members
// on a timeline's object, or on the global object without one.
int EVLT::InvokeFunction(SFNC* function, SOBJ* self) {
  if (!function) {
    PushValue(KIND_UNDEFINED, 0);
    return 0;
  }
  SRGS locals[RegisterCount];
  SVRB result;
  int count = PopCount();
  // The values go into the function's own parameter list, which the next call overwrites.
  // Parameters without an argument are set to undefined, since they would otherwise keep the value
  // of the call before: f(1) with two parameters gives 1 and undefined.
  for (LIST<SVRB>::NODE* n = function->parameters.members.first; n; n = n->next) {
    SVRB& parameter = n->item;
    if (count > 0) {
      long p;
      unsigned k = PopValue(p);
      parameter.Set(k, p);
      count--;
    } else {
      parameter.Set(KIND_UNDEFINED, 0);
    }
    if (unsigned reg = parameter.extra & RegisterMask) {
      locals[reg].kind = parameter.kind;
      locals[reg].payload = parameter.payload;
    }
  }
  for (long p; count > 0; count--) PopValue(p);

  unsigned preload = function->word >> 16;
  int next = 1;
  // A flagged value uses up a register number even when it is not available, because the byte code
  // counts on the numbering. With this, super and root flagged and no super, this is in register
  // 1, register 2 is left alone and root is in 3.
  auto take = [&](unsigned flag, unsigned kind, long payload, bool available) {
    if (!(preload & flag)) return;
    if (available && next < RegisterCount) {
      locals[next].kind = kind;
      locals[next].payload = payload;
    }
    next++;
  };
  // _root and _parent are those of the clip the function acts on: the clip
  // it was defined in (older movies: this when it is a clip).
  TALE* timeline = TimelineOf(self);
  bool closing = function->version == 0 || function->version >= FirstClosureVersion;
  if (TALE* defined = TimelineOf(function->base); defined && (closing || !timeline)) timeline = defined;
  // The order of these calls fixes the register numbers, so it must stay this, arguments, super,
  // root, parent, global.
  take(PRELOAD_THIS, KIND_OBJECT, Word(self), true);
  take(PRELOAD_ARGUMENTS, KIND_OBJECT, Word(&function->parameters), true);
  SVRB* super = self ? self->FindOwn(Predefined(ATOM_PROTO)) : nullptr;
  take(PRELOAD_SUPER, super ? super->kind : 0, super ? super->payload : 0, super != nullptr);
  TALE* root = timeline && timeline->owner ? timeline->owner : timeline;
  take(PRELOAD_ROOT, KIND_OBJECT, Word(root ? root->object : nullptr), root != nullptr);
  TALE* parent = timeline ? timeline->parent : nullptr;
  take(PRELOAD_PARENT, KIND_OBJECT, Word(parent ? parent->object : nullptr), parent != nullptr);
  take(PRELOAD_GLOBAL, KIND_OBJECT, Word(Global()), true);

  int flags = Execute(function->code.data, int(function->code.count), self, &function->parameters, locals,
                      &function->pool, &result, function, nullptr);
  // Execute returns 0 when it refused to run, for example at the nesting limit or on empty code; a
  // run that took place has at least RUN_DONE set.
  if (!flags) result.Set(KIND_UNDEFINED, 0);
  PushValue(result.kind, result.payload);
  return flags;
}

int EVLT::CallFunction(SFNC* function, SOBJ* self, SOBJ* arguments) {
  if (!function) return 0;
  int count = 0;
  if (arguments) {
    // Last member first, so that the first ends on top.
    LIST<SVRB>::NODE* last = arguments->members.GetLastNode();
    for (LIST<SVRB>::NODE* n = last; n; n = n->previous)
      if (PushValue(n->item.kind, n->item.payload)) count++;
  }
  PushValue(KIND_INTEGER, count);
  int flags = InvokeFunction(function, self);
  long discarded;
  PopValue(discarded);
  return flags;
}

int EVLT::LoadVariables(TALE* timeline, const unsigned char* data, long size) {
  return LoadVariables(data, size > 0x7fffffff ? 0x7fffffff : int(size), timeline);
}

// A name or value of a form-encoded document: '+' is a space and %XX a byte;
// a '%' without two hexadecimal digits stays as it is.
static std::string FormDecoded(const unsigned char* data, int n) {
  auto hex = [](unsigned char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; i++) {
    unsigned char c = data[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < n && hex(data[i + 1]) >= 0 && hex(data[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A; the index then skips the two digits.
      out += char(hex(data[i + 1]) * 16 + hex(data[i + 2]));
      i += 2;
    } else {
      out += char(c);
    }
  }
  return out;
}

int EVLT::LoadVariables(const unsigned char* data, int length, TALE* timeline) {
  if (!data || length <= 0) return 0;
  SOBJ* target = timeline && timeline->object ? timeline->object : Global();
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  int count = 0;
  int at = 0;
  while (at < length) {
    const unsigned char* equals = static_cast<const unsigned char*>(std::memchr(data + at, '=', size_t(length - at)));
    if (!equals) break;
    int nameStart = at, nameEnd = int(equals - data);
    const unsigned char* amp =
        static_cast<const unsigned char*>(std::memchr(equals + 1, '&', size_t(length - (nameEnd + 1))));
    int valueStart = nameEnd + 1, valueEnd = amp ? int(amp - data) : length;
    while (nameStart < nameEnd && space(data[nameStart])) nameStart++;
    while (nameEnd > nameStart && space(data[nameEnd - 1])) nameEnd--;
    while (valueStart < valueEnd && space(data[valueStart])) valueStart++;
    while (valueEnd > valueStart && space(data[valueEnd - 1])) valueEnd--;
    // Spaces are trimmed before decoding, so a space written as '+' or %20 at either end of a
    // value is kept.
    std::string decoded = FormDecoded(data + valueStart, valueEnd - valueStart);
    const char* value = decoded.data();
    int n = int(decoded.size());
    std::string nameText = FormDecoded(data + nameStart, nameEnd - nameStart);
    ATOM name = Intern(nameText.data(), int(nameText.size()));
    // Only a value made of digits alone becomes an integer: "007" is stored as 7, while "-5" and
    // "1.5" stay texts.
    bool digits = n > 0;
    for (int i = 0; i < n && digits; i++) digits = std::isdigit(static_cast<unsigned char>(value[i]));
    if (digits) {
      SetMember(target, name, -1, KIND_INTEGER, long(std::atoi(value)));
    } else if (n == 4 && !strncasecmp(value, "true", 4)) {
      SetMember(target, name, -1, KIND_BOOLEAN, 1);
    } else if (n == 5 && !strncasecmp(value, "false", 5)) {
      SetMember(target, name, -1, KIND_BOOLEAN, 0);
    } else {
      SetMember(target, name, -1, KIND_STRING, Word(MakeText(value, n)));
    }
    count++;
    at = amp ? int(amp - data) + 1 : length;
  }
  return count;
}
