// The FormData class (class 73), also URLSearchParams: named entries kept in
// a catalog array by the script host, filled by hand, from a query text, an
// object or a form, and written out as query text.
#pragma once
#include "Objects.h"
#include "Script.h"

// Sub-kinds of the iterators over a catalog.
enum : uint16_t { JS_CATALOG_KEYS = 1, JS_CATALOG_VALUES = 2, JS_CATALOG_ENTRIES = 3 };

extern const sxClassRecord _JsCatalogClass;
