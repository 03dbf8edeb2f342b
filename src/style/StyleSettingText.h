// Computed-style text: an element's current value of one style property
// written as style-sheet text, read from its format record, for the
// computed-style objects of scripts.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"

// Appends the value of property (a property number) to text; layer names
// the page layer whose laid-out box gives geometry. 1, or 0 for a null
// element; a property without a printed form appends nothing.
int DeclareStyleSetting(const HTML_ELMT* element, unsigned property, unsigned layer, TEXT<char16_t>& text);
