// The Location class: the address of the page's document and its parts,
// and loading another document or reloading this one.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsLocationClass;

// Reload flags: the user-initiated flag moves up to this bit, so that a
// reload the user started records a history entry first.
constexpr int JS_RELOAD_USER_SHIFT = 16;
