// The Event class (class 86) and its alias constructors: objects the script
// host makes for a dispatch read their properties from the dispatch's
// record; objects scripts construct carry own properties, and a record only
// while dispatchEvent runs. The sub-kind is the hook number of the type.
#pragma once
#include "Objects.h"
#include "Script.h"
#include "core/Text.h"

// Sub-kinds beyond the hook numbers 1 to 55.
enum : uint16_t {
  JS_EVENT_UNTYPED = 0,
  JS_EVENT_CUSTOM = 56,
};

// Modifier and button bits of an event record.
enum : uint32_t {
  JS_EVENT_SHIFT = 0x2,
  JS_EVENT_CONTROL = 0x4,
  JS_EVENT_ALT = 0x8,
  JS_EVENT_META = 0x10,
  JS_EVENT_AUXILIARY_BUTTON = 0x200,
  JS_EVENT_SECONDARY_BUTTON = 0x400,
};

// Button values of the `button` property.
enum : int { JS_BUTTON_MAIN = 0, JS_BUTTON_AUXILIARY = 1, JS_BUTTON_SECONDARY = 2 };

extern const sxClassRecord _JsEventClass;

// The hook number of a type name: 1 to 55, JS_EVENT_CUSTOM for others.
uint16_t JsEventHookOf(const sxUnit* type, int32_t length);
// The type under which an Event object dispatches: its `name` when a
// string, else the lower-case name of its hook, else empty.
void JsEventTypeOf(sxMachine* the, sxSlot* event, TEXT<char16_t>& type);
