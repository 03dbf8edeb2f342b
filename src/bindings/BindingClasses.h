// Puts the bindings' class records in place of the script host's
// placeholders. Called once at start, before any page starts its scripts.
#pragma once
#include "Script.h"

void RegisterBindings();
// Completes the classes on the running host's window: constants read on
// objects too, and the window's own accessors. Alias constructors are not
// made here: the window's get hook makes each on its first read.
void JsCompleteClasses(sxMachine* the);
