// MediaQueryList (class 74): one object per distinct query text of the
// page, answering `matches` against the viewport and calling one change
// listener; its statics are the CSS functions (`CSS` answers this class).
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsMediaQueryClass;

// matchMedia(query) of the window: the page's object for the query text.
void JsMatchMedia(sxMachine* the);
