// Locale (class 77) and the Intl constructors made onto it (Collator,
// DateTimeFormat, ListFormat, NumberFormat, PluralRules,
// RelativeTimeFormat): a C library locale with an options object; every
// object collates, formats numbers and dates and names its tag.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsLocaleClass;

// Names below this ID (the empty name, the at sign, the well-known symbols
// and the star) are never answered by a catch-all get hook.
enum : uint16_t { JS_FIRST_PLAIN_ID = 16 };

// Whether a catch-all get hook must leave the name alone: a symbol, or a
// name the object's prototypes hold (the engine may ask the hook first, and
// a conversion must still find valueOf and toString).
bool JsHookLeavesName(sxMachine* the, sxSlot* object, uint16_t ID);
