// TextEncoder and its alias TextDecoder (class 78): one kind of object that
// encodes strings as UTF-8 and decodes bytes through the core's character
// sets. The sub-kind is the charset id named at construction, 0 for none.
#pragma once
#include "bindings/BindingConventions.h"
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsUnicodeClass;
