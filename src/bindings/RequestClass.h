// The request class (class 83): XMLHttpRequest and its alias constructors
// Headers, Request, Response, ReadableStream, AbortController and
// WebSocket, the iterators over a response's headers, and fetch. Every
// object points at a request record of the page's script host, which owns
// it; the functions here read arguments and call the host's operations.
#pragma once
#include "Objects.h"
#include "Script.h"

// Sub-kinds of the header iterators (beyond the request kinds 0 to 4).
enum : uint16_t { JS_AJAX_KEYS = 11, JS_AJAX_VALUES = 12, JS_AJAX_ENTRIES = 13 };

extern const sxClassRecord _JsAjaxClass;

// fetch(resource, options) of the window: a Promise, or null when the
// request could not start.
void JsGlobalFetch(sxMachine* the);
