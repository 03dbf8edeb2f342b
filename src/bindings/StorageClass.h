// The Storage class (class 81): localStorage and sessionStorage. An object
// holds nothing but its kind; every read and write goes to the page's web
// storage file through the script host.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsStorageClass;

// A new Storage object of a kind (VOZU_LOCAL_STORAGE or
// VOZU_SESSION_STORAGE), as the window's localStorage and sessionStorage
// give one on every read; null when it cannot be made.
sxSlot* JsMakeStorage(sxMachine* the, unsigned kind);
