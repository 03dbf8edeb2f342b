// The MessageChannel class (class 85) and its second name MessagePort: a
// channel of two ports, each posting to the page in which the other port was
// made, through the script host's message sender.
#pragma once
#include "Objects.h"
#include "Script.h"

// Sub-kinds of the class.
enum : uint16_t { JS_CHANNEL = 0, JS_CHANNEL_PORT1 = 1, JS_CHANNEL_PORT2 = 2 };

extern const sxClassRecord _JsMessengerClass;
