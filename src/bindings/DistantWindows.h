// Windows of pages across frames. Within one origin a frame's page shares
// its holder's machine and its window is the page's own global object. A
// frame page of another origin has a machine of its own; it is served on
// its holder's thread, so its window is reached directly through a distant
// window: an object of the asking machine that names the other page's host
// and gives only the members every origin may use (postMessage, location
// assignment, close, closed, focus, blur, frames, length, parent, top,
// opener, self, window, indexed frames). Any other member throws a
// SecurityError. A distant window forgets its host when that host goes.
#pragma once
#include "Objects.h"
#include "Script.h"

class VOZU;
class VOZU_PAGE;
class HTML_ELMT;

extern const sxClassRecord _JsDistantWindowClass;

// The host of the page holding this one in a frame, whatever its origin;
// null for a top page.
VOZU* JsParentHost(VOZU_PAGE* page);
// The host's window as scripts of this machine see it: its global object
// when it shares the machine, else one distant window per host and machine;
// null when the host has no window.
sxSlot* JsWindowFor(sxMachine* the, VOZU* host);
// The window of the page a frame element shows; null when it has none.
sxSlot* JsFrameWindow(sxMachine* the, HTML_ELMT* frame);
// The frame elements of a host's document in tree order: the one at index
// (null past the end) and their count.
HTML_ELMT* JsNthFrame(VOZU* host, int32_t index, int32_t& count);
// The host a distant window names, null once it has gone.
VOZU* JsDistantHost(const sxSlot* object);
