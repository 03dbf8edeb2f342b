// Puts the bindings' class records in place of the script host's
// placeholders. Called once at start, before any page starts its scripts.
#pragma once
#include "Script.h"

void RegisterBindings();
// Defines the alias constructors of the classes here on the running
// host's window (the window's get hook makes them on first read).
void JsBuildAliases(sxMachine* the);
