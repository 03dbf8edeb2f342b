// Numbers of Path2D texts: written with '.' as the separator whatever the
// locale (the path reader takes only '.', and ',' separates numbers), at
// most five fraction digits, no trailing zeros; NaN and infinities as 0.
#pragma once
#include "core/Text.h"

void JsAppendPathNumber(TEXT<char16_t>& text, double value);
