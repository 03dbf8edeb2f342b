// DOMStringMap (class 58): an element's `dataset`, mapping script names to
// its "data-" attributes, read and written through the attribute access.
#pragma once
#include "bindings/BindingConventions.h"
#include "Objects.h"
#include "core/Text.h"

extern const sxClassRecord _JsCustomDataClass;

// The data attribute's name of a script name: "data-" and its CSS form.
void JsDataAttributeName(const sxUnit* units, int32_t length, TEXT<char16_t>& name);
