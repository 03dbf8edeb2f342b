// Selection (class 62): the page's own selection, and ranges of the
// document. A range keeps its start node as the native pointer, its end
// node in the first data word and both offsets in a settings array of its
// own (the traced data word), so offsets are never cut to 16 bits.
#pragma once
#include "bindings/BindingConventions.h"
#include <cstdint>

#include "Objects.h"

enum : int {
  JS_SELECTION_KIND = 0xFFFF,  // the sub-kind of the selection; ranges have 0
  JS_RANGE_OFFSET_LIMIT = 65534,  // script offsets above it are stored as 0
};

// getSelection of Window and Document.
void JsGlobalGetSelection(sxMachine* the);
// createRange(startNode, startOffset, endNode, endOffset) of Document.
void JsGlobalMakeRange(sxMachine* the);

extern const sxClassRecord _JsSelectionClass;
