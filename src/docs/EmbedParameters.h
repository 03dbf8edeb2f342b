// The name/value pairs an embedding element hands what it shows: its
// attribute slots that hold a value, its other attributes, then each PARAM
// child that has a NAME (its VALUE, or null without one), in that order.
#pragma once
#include <functional>

#include "core/Text.h"

class HTML_ELMT;

void ForEachEmbedParameter(HTML_ELMT* element,
                           const std::function<void(const TEXT<char16_t>& name, const TEXT<char16_t>* value)>& take);
