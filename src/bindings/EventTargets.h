// The host functions several classes share: the empty construct hook, and
// the event-target functions that give script objects which are not document
// nodes their listeners. Such an object keeps its listeners for a type in an
// ordinary property "_upon" + type, an Array that lives and dies with it.
#pragma once
#include "Script.h"

void JsEmptyConstructor(sxMachine* the);
void JsAddEventHandler(sxMachine* the);
void JsRemoveEventHandler(sxMachine* the);
// Also called directly on a caller's frame: argument 0 is the Event object;
// the result cell holds the outcome afterwards.
void JsDispatchEvent(sxMachine* the);
