// Thin Element and Attr classes: what the node bindings need of
// them (attribute access, the attributes and options
// collections, listeners), each falling back to the Node hooks. The element
// bindings replace them with their full classes.
#pragma once
#include "Objects.h"

extern const sxClassRecord _JsElementClass;
extern const sxClassRecord _JsAttributeClass;
