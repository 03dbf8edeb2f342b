// CSSStyleDeclaration (class 60): an element's inline style, read from and
// written to its `style` attribute through the text kernels, or its
// computed style through the style engine. The five inline-style functions
// are what every style-writing binding goes through.
#pragma once
#include "bindings/BindingConventions.h"
#include "Objects.h"
#include "core/Text.h"

class HTML_ELMT;
class VOZU;
class VOZU_PAGE;

enum : int {
  JS_STYLE_INLINE = 1,    // the element's style attribute
  JS_STYLE_COMPUTED = 2,  // its computed style
  JS_STYLE_PROPERTY_COUNT = 195,
};

// Properties whose computed value depends on layout: the four border
// widths, bottom, the box-shadow offsets and spread, clip, height, left,
// the margins, the max and min sizes, the outline offset and width, the
// paddings, right, top and width.
extern const unsigned JsLayoutProperties[];
extern const int JsLayoutPropertyCount;
bool JsIsLayoutProperty(unsigned number);

// Sets (value non-empty) or removes (null or empty) an inline declaration,
// recorded as one change of the style attribute; nothing when unchanged.
void JsSetInlineStyle(VOZU* manager, HTML_ELMT* element, const TEXT<char16_t>& name, const char16_t* value,
                      unsigned unused);
// Non-zero when out holds the inline value: the declaration's, or empty for
// a property the registry knows that is not set inline.
int JsGetInlineStyle(VOZU* manager, HTML_ELMT* element, const TEXT<char16_t>& name, TEXT<char16_t>& out);
// Non-zero when out holds the computed value of the named property.
int JsGetComputedStyle(VOZU* manager, HTML_ELMT* element, VOZU_PAGE* page, const TEXT<char16_t>& name,
                       TEXT<char16_t>& out);
// Non-zero when out holds the non-empty name of the index-th declaration.
int JsFindInlineStyle(VOZU* manager, HTML_ELMT* element, int index, TEXT<char16_t>& out);
int JsCountInlineStyle(VOZU* manager, HTML_ELMT* element);

// A new declaration object on the element.
sxSlot* JsMakeStyleDeclaration(sxMachine* the, HTML_ELMT* element, uint16_t kind);
// getComputedStyle(element, pseudo) of Window.
void JsGlobalElementStyle(sxMachine* the);

extern const sxClassRecord _JsStyleClass;
