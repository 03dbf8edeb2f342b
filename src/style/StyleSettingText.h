// Computed-style text: an element's current value of one style property
// written as style-sheet text, read from its format record, for the
// computed-style objects of scripts.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"

class DCMT;

// An element's laid-out box: its outer extent and its side widths (left,
// top, right, bottom), as the page composer placed it.
struct STYL_GEOMETRY {
  int width = 0, height = 0;
  int margin[4] = {0, 0, 0, 0};
  int border[4] = {0, 0, 0, 0};
  int padding[4] = {0, 0, 0, 0};
};

// What the layers above give computed-style text: the element's laid-out
// box for a page layer (0 when it has none yet) and a document's address.
struct STYL_SETTING_SOURCE {
  int (*geometry)(const HTML_ELMT* element, unsigned layer, STYL_GEOMETRY& box);
  int (*address)(const DCMT* document, TEXT<char16_t>& address);
};
// Set by the documents layer; null: geometry from the format record, and
// documents print nothing.
void RegisterStyleSettingSource(const STYL_SETTING_SOURCE* source);

// Appends the value of property (a property number) to text; layer names
// the page layer whose laid-out box gives geometry. 1, or 0 for a null
// element; a property without a printed form appends nothing.
int DeclareStyleSetting(const HTML_ELMT* element, unsigned property, unsigned layer, TEXT<char16_t>& text);
