// The Worker class (class 84) and its second name SharedWorker: a script of
// the page's origin running in a page of its own, on its own thread, that
// the page's scripts post messages to and hear from through "message"
// listeners.
#pragma once
#include "Objects.h"
#include "Script.h"

// Sub-kinds of the class.
enum : uint16_t { JS_WORKER = 0, JS_SHARED_WORKER = 1 };

extern const sxClassRecord _JsWorkspaceClass;
