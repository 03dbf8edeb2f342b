// A thin Attr class: the name and value of attribute nodes, falling back
// to the Node hooks, until the full Attr class replaces it.
#pragma once
#include "Objects.h"

extern const sxClassRecord _JsAttributeClass;
