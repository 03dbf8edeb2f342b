// The views an element hands out on its own attributes and style (`style`,
// `classList`, `relList`, `dataset`, `sheet`), made anew at each read, and
// the slot access they share: read an attribute slot's text, write a new
// text back as one attribute change through the script host.
#pragma once
#include <cstdint>

#include "Script.h"
#include "core/Text.h"

class HTML_ELMT;

// The text of an element's numbered attribute slot; empty when absent.
void JsReadSlot(const HTML_ELMT* element, unsigned key, TEXT<char16_t>& text);
// Writes the slot as one attribute change of that name; an empty text
// removes the attribute when emptyRemoves is set.
void JsWriteSlot(sxMachine* the, HTML_ELMT* element, unsigned key, const char16_t* name, const TEXT<char16_t>& text,
                 bool emptyRemoves);
// The element property of that ID when it is one of the views; false for
// any other name.
bool JsElementViewProperty(sxMachine* the, HTML_ELMT* element, uint16_t ID);
