// The Node class (class 56): the tree edits, comparisons, clones and the
// child and sibling properties every node object shares. Its get and set
// hooks are the fallback of the Document, Element, Attr and CharacterData
// hooks. Nodes hidden from scripts (generated content, anonymous boxes,
// closed shadow roots) are passed over by every navigation.
#pragma once
#include "Objects.h"
#include "Script.h"
#include "html/HtmlNode.h"

// Node-type constants scripts read.
enum : int {
  JS_ELEMENT_NODE = 1,
  JS_ATTRIBUTE_NODE = 2,
  JS_TEXT_NODE = 3,
  JS_CDATA_SECTION_NODE = 4,
  JS_PROCESSING_INSTRUCTION_NODE = 7,
  JS_COMMENT_NODE = 8,
  JS_DOCUMENT_NODE = 9,
  JS_DOCUMENT_TYPE_NODE = 10,
  JS_DOCUMENT_FRAGMENT_NODE = 11,
  JS_NOTATION_NODE = 12,
};

// Bits of compareDocumentPosition.
enum : int {
  JS_POSITION_SAME = 0,
  JS_POSITION_DISCONNECTED = 1,
  JS_POSITION_PRECEDING = 2,
  JS_POSITION_FOLLOWING = 4,
  JS_POSITION_CONTAINS = 8,
  JS_POSITION_CONTAINED_BY = 16,
  JS_POSITION_IMPLEMENTATION = 32,
};

// Node flags scripts care about beyond the tree's own.
enum : unsigned char {
  JS_NODE_SHADOW_ROOT = 0x10,
  JS_NODE_HIDDEN = HTML_NODE_GENERATED,
};

extern const sxClassRecord _JsNodeClass;

void JsNodeGetProperty(sxMachine* the);
void JsNodeSetProperty(sxMachine* the);
void JsDomImplementation(sxMachine* the);

// Navigation that passes over hidden nodes.
bool JsIsHidden(const HTML_NODE* node);
HTML_NODE* JsFirstChild(const HTML_NODE* node);
HTML_NODE* JsLastChild(const HTML_NODE* node);
HTML_NODE* JsNextSibling(const HTML_NODE* node);
HTML_NODE* JsPreviousSibling(const HTML_NODE* node);

// Announces a child-list change of target.
void JsAnnounceChild(sxMachine* the, HTML_NODE* target, HTML_NODE* child, HTML_NODE* next, unsigned how);
// Whether a node may be moved under another: a document's root belongs to
// its own tree alone and is never linked into another.
bool JsMovable(const HTML_NODE* node);
// Throws RangeError unless every node among the first count arguments (a
// fragment's children for a fragment) fits under parent within the depth
// the tree takes: nothing is moved then.
void JsRefuseDeepArguments(sxMachine* the, const HTML_NODE* parent, int32_t count);
// Moves a node (already checked not to hold parent) under parent, before
// reference or, without one, last; adopts a node of another tree first. A
// node that cannot be placed ends under the target tree's holder.
bool JsPlaceNode(sxMachine* the, HTML_NODE* node, HTML_NODE* parent, HTML_NODE* reference);
// Re-interns the names and values of a subtree taken from another page in
// the running page, so that it no longer depends on the other page.
void JsAdoptSubtree(sxMachine* the, HTML_NODE* node, HTML_NODE* into);
