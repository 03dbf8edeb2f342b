// Listeners and dispatch on document nodes: addEventListener,
// removeEventListener and dispatchEvent of every node object, through the
// script host's listener records and its capture, target and bubble walk.
#pragma once
#include "Script.h"

void JsGlobalAddListener(sxMachine* the);
void JsGlobalRemoveListener(sxMachine* the);
void JsGlobalDispatchEvent(sxMachine* the);
