// Script values: the value stack, conversions between kinds, type names,
// and the memory budget of the movie's script.
#include "ActionValues.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Player.h"

// Converts script values between integer, number and text, names their types, looks up object
// members and keeps the script's memory account. A value is a kind plus a long payload that holds
// an integer, a double's bits or a pointer, so the kind must be checked before the payload is
// read. Operators go through the Operand methods, which log what a conversion ignores and then
// call Integrize, Numerize or Stringize. Once Charge passes the budget it sets stopped, and
// NewObject and NewFunction then return null.
int strfcmp(const char* a, const char* b, int length) {
  for (int i = 0; length < 0 || i < length; i++) {
    // tolower is undefined for negative values, so bytes above 0x7F must be widened as unsigned.
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
    if (!x) return 0;
  }
  return 0;
}

namespace {
// The lower case of a letter of the Latin, Greek and Cyrillic blocks that
// older movies' names match case-blind; other code points are themselves.
uint32_t FoldCase(uint32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // 0xD7 and 0x3A2 are no capitals; adding 32 would match them with the division sign and the
  // final sigma.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x178) return 0xFF;
  // Each letter has three forms in a row, and all fold to the third: 0x1C8 gives 0x1C8 - 1 + 2 =
  // 0x1C9.
  if (c >= 0x1C4 && c <= 0x1CC) return c - (c - 0x1C4) % 3 + 2;  // DŽ Dž dž, LJ Lj lj, NJ Nj nj
  if (c >= 0x1F1 && c <= 0x1F3) return 0x1F3;                     // DZ Dz dz
  // Capitals are even here and their small letters follow. 0x130 is left out because it would
  // become 0x131, the dotless i.
  bool evenUpper = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177) ||
                   (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F);
  if (evenUpper) return c | 1;
  bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  if (oddUpper) return c % 2 ? c + 1 : c;
  return c;
}

// The next code point of a UTF-8 text; a byte that starts no sequence is
// taken as it is.
uint32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
  uint32_t c = *p++;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // Only the lead byte has been consumed at this point, so a sequence cut off by the end still
  // advances by one byte.
  if (c < 0xC0 || p + more > end) return c;
  // Strips the length bits of the lead byte: C3 89 gives 3, then 3 << 6 | 9 = 0xC9.
  c &= 0x3F >> more;
  for (int i = 0; i < more; i++) {
    // p still stands just after the lead byte, so the bytes that follow are read again on their
    // own.
    if ((p[i] & 0xC0) != 0x80) return *(p - 1);
    c = c << 6 | (p[i] & 0x3F);
  }
  p += more;
  return c;
}
}  // namespace

bool SameCaseBlind(const char* a, long na, const char* b, long nb) {
  auto* p = reinterpret_cast<const unsigned char*>(a);
  auto* q = reinterpret_cast<const unsigned char*>(b);
  const unsigned char *pe = p + na, *qe = q + nb;
  while (p < pe && q < qe)
    if (FoldCase(NextCodePoint(p, pe)) != FoldCase(NextCodePoint(q, qe))) return false;
  // Both must end together, or "ab" would match "abc".
  return p == pe && q == qe;
}

void SOBJ::Import(const SOBJ& source) {
  // A copy first: importing an object into itself must not chase its tail.
  int n = source.members.count;
  LIST<SVRB>::NODE* node = source.members.first;
  for (int i = 0; i < n && node; i++, node = node->next) {
    SVRB copy = node->item;
    members.AppendItem(&copy);
  }
}

thread_local long SOBJ::walked = 0;

thread_local uint8_t SOBJ::caseless = 0;

// Atoms are unique per text, so the first pass compares pointers only. The case-blind pass runs
// after that fails, which lets an exact "foo" win over an earlier "Foo".
SVRB* SOBJ::FindOwn(ATOM name) {
  if (!name) return nullptr;
  long steps = 0;
  LIST<SVRB>::NODE* n = members.first;
  for (; n && n->item.name != name; n = n->next) steps++;
  if (!n && caseless) {
    const TEXT<char>& text = name->LayItem();
    for (n = members.first; n; n = n->next, steps++)
      if (ATOM other = n->item.name)
        if (SameCaseBlind(other->LayItem().data, other->LayItem().count, text.data, text.count)) break;
  }
  // Both passes count: a case-blind miss among 10 members adds 20 steps.
  walked += steps;
  return n ? &n->item : nullptr;
}

// Kinds other than integer and number give a count of 0.
int EVLT::PopCount() {
  long p;
  unsigned k = PopValue(p);
  long n = 0;
  if (k == KIND_INTEGER)
    n = int32_t(p);
  else if (k == KIND_NUMBER) {
    double d = BitsNumber(p);
    // Tested before the cast, which is undefined for NaN, infinities and values too large for a
    // long.
    bool held = std::isfinite(d) && std::fabs(d) < 2147483648.0;
    n = held ? long(d) : 0;
    if (!held) Log("Count out of range: %g", d);
  }
  if (n < 0) n = 0;
  // The count itself is already popped, so top is what remains: a count of 5 over 3 values gives
  // 3.
  return int(n > top ? top : n);
}

// Keeps the exact bits rather than converting the value; this relies on long being as wide as
// double.
long EVLT::NumberBits(double d) {
  long bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double EVLT::BitsNumber(long bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

int EVLT::Integrize(unsigned kind, long payload) {
  switch (kind) {
    case KIND_STRING: {
      ATOM a = AtomOf(kind, payload);
      if (!a) return 0;
      if (!strcasecmp(TextOf(a), "true")) return 1;
      return std::atoi(TextOf(a));
    }
    case KIND_BOOLEAN:
    case KIND_INTEGER: return int(uint32_t(payload));
    case KIND_NUMBER: {
      // Adding a half before the cast drops the fraction turns 2.5 into 3 and 2.4 into 2.
      double d = BitsNumber(payload) + 0.5;
      if (std::isnan(d) || std::fabs(d) >= 9223372036854775808.0) return 0;
      // Going through 64 bits keeps the low 32 instead of overflowing: 4294967297 gives 1.
      return int(uint32_t(uint64_t(int64_t(d))));
    }
    default: return 0;
  }
}

double EVLT::Numerize(unsigned kind, long payload) {
  switch (kind) {
    case KIND_STRING: {
      ATOM a = AtomOf(kind, payload);
      // atof reads the leading number, so "12px" gives 12 and a text without one gives 0.
      return a ? std::atof(TextOf(a)) : 0.0;
    }
    case KIND_BOOLEAN: return payload ? 1.0 : 0.0;
    case KIND_INTEGER: return double(int32_t(payload));
    case KIND_NUMBER: return BitsNumber(payload);
    default: return 0.0;
  }
}

ATOM EVLT::Stringize(unsigned kind, long payload) {
  // The longest "%f" text, a double near 1.8e308, has 309 digits before the point and still fits.
  char scratch[400];
  switch (kind) {
    case KIND_STRING: return AtomOf(kind, payload);
    case KIND_BOOLEAN: return MakeText(payload ? "true" : "false");
    case KIND_INTEGER:
      std::snprintf(scratch, sizeof scratch, "%d", int(int32_t(payload)));
      return MakeText(scratch);
    case KIND_NUMBER:
      // The C locale holds for the numbers of the script: snprintf is only
      // ever given "%f" here and the program never sets LC_NUMERIC.
      std::snprintf(scratch, sizeof scratch, "%f", BitsNumber(payload));
      // Six decimals are always written: 0.5 gives "0.500000".
      return MakeText(scratch);
    case KIND_OBJECT: {
      SOBJ* o = ObjectOf(kind, payload);
      // The name is returned as it is, so a clip without one gives null, not the empty text.
      if (o && o->kind == SOBJ_CLIP && o->data) return RoleOf(o)->name;
      if (o && o->kind == SOBJ_ARRAY && o->members.first) Log("Array: written as the empty text");
      return MakeText("");
    }
    case KIND_FUNCTION: {
      SFNC* f = FunctionOf(kind, payload);
      return f && f->name ? f->name : MakeText("");
    }
    // Undefined has no text; callers must tell this null from an empty text.
    default: return nullptr;
  }
}

namespace {
// Whether the text is a decimal number and nothing else (leading blanks allowed).
bool WhollyNumber(const char* t) {
  while (*t == ' ' || (*t >= '\t' && *t <= '\r')) t++;
  if (*t == '+' || *t == '-') t++;
  bool digits = false;
  while (*t >= '0' && *t <= '9') t++, digits = true;
  if (*t == '.') {
    t++;
    while (*t >= '0' && *t <= '9') t++, digits = true;
  }
  // A digit on either side of the point is enough: "5." and ".5" pass, "-" and "." do not.
  if (!digits) return false;
  if (*t == 'e' || *t == 'E') {
    t++;
    if (*t == '+' || *t == '-') t++;
    if (*t < '0' || *t > '9') return false;
    while (*t >= '0' && *t <= '9') t++;
  }
  // Trailing blanks fail, unlike leading ones.
  return *t == 0;
}
}  // namespace

// Affects no result, but with a log set its FindOwn calls still add to the walked steps.
void EVLT::NoteOperand(unsigned kind, long payload, int method) {
  if (!log) return;
  if (SOBJ* o = ObjectOf(kind, payload)) {
    // Tries the conversion's own method first, then the other one, and logs at most one line.
    for (int m : {method, method == int(ATOM_VALUE_OF) ? int(ATOM_TO_STRING) : int(ATOM_VALUE_OF)}) {
      ATOM name = Predefined(m);
      if (SVRB* member = name ? o->FindOwn(name) : nullptr; member && FunctionOf(member->kind, member->payload)) {
        Log("Converts an object without its %s", TextOf(name));
        return;
      }
    }
  } else if (kind == KIND_STRING && method == ATOM_VALUE_OF) {
    ATOM a = AtomOf(kind, payload);
    if (LengthOf(a) > 0 && !WhollyNumber(TextOf(a))) Log("Reads a number from the text: %.40s", TextOf(a));
  }
}

int EVLT::OperandInteger(unsigned kind, long payload) {
  NoteOperand(kind, payload, ATOM_VALUE_OF);
  return Integrize(kind, payload);
}

double EVLT::OperandNumber(unsigned kind, long payload) {
  NoteOperand(kind, payload, ATOM_VALUE_OF);
  return Numerize(kind, payload);
}

ATOM EVLT::OperandText(unsigned kind, long payload) {
  NoteOperand(kind, payload, ATOM_TO_STRING);
  return Stringize(kind, payload);
}

// The names are interned, so repeated calls return the same atom and only the first can charge the
// budget.
ATOM EVLT::TypeName(unsigned kind, long payload) {
  switch (kind) {
    case KIND_INTEGER:
    case KIND_NUMBER: return Intern("number");
    case KIND_STRING: return Intern("string");
    case KIND_BOOLEAN: return Intern("boolean");
    case KIND_OBJECT: {
      // Script null is an object value with a zero payload, so it is settled before the pointer is
      // used.
      if (!payload) return Intern("null");
      // A clip (a placed sprite or a level) is a kind of its own.
      ROLE* role = RoleOf(ObjectOf(kind, payload));
      if (role && role->character && (role->character->IsSprite() || role->character->IsLevel()))
        return Intern("movieclip");
      return Intern("object");
    }
    case KIND_FUNCTION: return Intern("function");
    default: return Intern("undefined");
  }
}

// The kind test guards the cast, since data holds other things in other kinds of object.
ROLE* EVLT::RoleOf(SOBJ* object) {
  return object && object->kind == SOBJ_CLIP ? reinterpret_cast<ROLE*>(object->data) : nullptr;
}

TALE* EVLT::TimelineOf(SOBJ* object) {
  ROLE* role = RoleOf(object);
  return role ? role->timeline : nullptr;
}

// Points into the player itself, so the object is not to be freed by callers.
SOBJ* EVLT::Global() const { return player ? &player->global : nullptr; }

ATOM EVLT::Predefined(int index) const {
  return player && index >= 0 && index < PredefinedAtomCount ? player->predefined[index] : nullptr;
}

// Bytes are added even when the charge fails. With a budget of 100, going from 90 to 110 logs 10
// bytes past. Later refunds lower used but leave stopped set.
int EVLT::Charge(long bytes) {
  used += bytes;
  if (used > budget && !stopped) {
    stopped = 1;
    Log("Script stopped: %ld bytes past the budget", used - budget);
  }
  return !stopped;
}

SOBJ* EVLT::NewObject(unsigned kind, long data) {
  if (!player || stopped) return nullptr;
  return player->MakeObject(kind, data);
}

SFNC* EVLT::NewFunction() {
  // Charged before the function is made, so a stopped script adds none.
  if (!player || !Charge(long(sizeof(LIST<SFNC>::NODE)))) return nullptr;
  SFNC fresh;
  // Collect walks this list, which keeps the texts held by the function's name, pool and members
  // alive.
  return player->functions.AppendItem(&fresh);
}

void EVLT::Log(const char* format, ...) {
  if (!log) return;
  char line[1024];
  va_list args;
  // Lines longer than 1023 characters are cut by vsnprintf.
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log(logContext, line);
}

long long EVLT::Now() const {
  if (clock) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
