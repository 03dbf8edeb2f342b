// TreeWalker (class 63), which also serves as the node iterator: a root, a
// mask of node kinds to show, an optional filter and a current node, moved
// through the live tree below the root.
#pragma once
#include "bindings/BindingConventions.h"
#include <cstdint>

#include "Objects.h"

class VOZU;

// What a walker shows.
enum : uint16_t {
  JS_SHOW_ELEMENT = 1,
  JS_SHOW_ATTRIBUTE = 2,
  JS_SHOW_TEXT = 4,
  JS_SHOW_CDATA_SECTION = 8,
  JS_SHOW_ENTITY = 32,
  JS_SHOW_PROCESSING_INSTRUCTION = 64,
  JS_SHOW_COMMENT = 128,
  JS_SHOW_DOCUMENT = 256,
  JS_SHOW_DOCUMENT_TYPE = 512,
  JS_SHOW_DOCUMENT_FRAGMENT = 1024,
  JS_SHOW_NOTATION = 2048,
  JS_SHOW_ALL = 4095,
};

// A filter's verdicts.
enum : int { JS_FILTER_ACCEPT = 1, JS_FILTER_REJECT = 2, JS_FILTER_SKIP = 3 };

// The verdict on one candidate: its show bit, then the filter's acceptNode.
int JsWalkerFiltering(sxMachine* the, VOZU* manager, sxSlot* node, uint16_t whatToShow, sxSlot* filter);
// createTreeWalker and createNodeIterator of Document.
void JsDocumentMakeWalker(sxMachine* the);

extern const sxClassRecord _JsWalkerClass;
