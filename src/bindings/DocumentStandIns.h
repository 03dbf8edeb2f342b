// Thin Document, Element and Attr classes: what the node bindings need of
// them (node creation, attribute access, the attributes and options
// collections, listeners), each falling back to the Node hooks. The window
// and document bindings replace them with their full classes.
#pragma once
#include "Objects.h"

extern const sxClassRecord _JsDocumentClass;
extern const sxClassRecord _JsElementClass;
extern const sxClassRecord _JsAttributeClass;
