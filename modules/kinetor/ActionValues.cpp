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

int strfcmp(const char* a, const char* b, int length) {
  for (int i = 0; length < 0 || i < length; i++) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
    if (!x) return 0;
  }
  return 0;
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

SVRB* SOBJ::FindOwn(ATOM name) {
  if (!name) return nullptr;
  long steps = 0;
  LIST<SVRB>::NODE* n = members.first;
  for (; n && n->item.name != name; n = n->next) steps++;
  if (!n && caseless) {
    const TEXT<char>& text = name->LayItem();
    for (n = members.first; n; n = n->next, steps++)
      if (ATOM other = n->item.name)
        if (other->LayItem().count == text.count && !strncasecmp(other->LayItem().data, text.data, size_t(text.count)))
          break;
  }
  walked += steps;
  return n ? &n->item : nullptr;
}

int EVLT::PopCount() {
  long p;
  unsigned k = PopValue(p);
  long n = 0;
  if (k == KIND_INTEGER)
    n = int32_t(p);
  else if (k == KIND_NUMBER) {
    double d = BitsNumber(p);
    n = std::isfinite(d) && std::fabs(d) < 2147483648.0 ? long(d) : 0;
  }
  if (n < 0) n = 0;
  return int(n > top ? top : n);
}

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
      double d = BitsNumber(payload) + 0.5;
      if (std::isnan(d) || std::fabs(d) >= 9223372036854775808.0) return 0;
      return int(uint32_t(uint64_t(int64_t(d))));
    }
    default: return 0;
  }
}

double EVLT::Numerize(unsigned kind, long payload) {
  switch (kind) {
    case KIND_STRING: {
      ATOM a = AtomOf(kind, payload);
      return a ? std::atof(TextOf(a)) : 0.0;
    }
    case KIND_BOOLEAN: return payload ? 1.0 : 0.0;
    case KIND_INTEGER: return double(int32_t(payload));
    case KIND_NUMBER: return BitsNumber(payload);
    default: return 0.0;
  }
}

ATOM EVLT::Stringize(unsigned kind, long payload) {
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
      return MakeText(scratch);
    case KIND_OBJECT: {
      SOBJ* o = ObjectOf(kind, payload);
      if (o && o->kind == SOBJ_CLIP && o->data) return RoleOf(o)->name;
      return MakeText("");
    }
    case KIND_FUNCTION: {
      SFNC* f = FunctionOf(kind, payload);
      return f && f->name ? f->name : MakeText("");
    }
    default: return nullptr;
  }
}

ATOM EVLT::TypeName(unsigned kind, long payload) {
  switch (kind) {
    case KIND_INTEGER:
    case KIND_NUMBER: return Intern("number");
    case KIND_STRING: return Intern("string");
    case KIND_BOOLEAN: return Intern("boolean");
    case KIND_OBJECT: {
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

ROLE* EVLT::RoleOf(SOBJ* object) {
  return object && object->kind == SOBJ_CLIP ? reinterpret_cast<ROLE*>(object->data) : nullptr;
}

TALE* EVLT::TimelineOf(SOBJ* object) {
  ROLE* role = RoleOf(object);
  return role ? role->timeline : nullptr;
}

SOBJ* EVLT::Global() const { return player ? &player->global : nullptr; }

ATOM EVLT::Predefined(int index) const {
  return player && index >= 0 && index < PredefinedAtomCount ? player->predefined[index] : nullptr;
}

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
  if (!player || !Charge(long(sizeof(LIST<SFNC>::NODE)))) return nullptr;
  SFNC fresh;
  return player->functions.AppendItem(&fresh);
}

void EVLT::Log(const char* format, ...) {
  if (!log) return;
  char line[1024];
  va_list args;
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
