// The collection class (class 57, also NodeList, NamedNodeMap and
// StyleSheetList): an object naming a search root and what it lists. Every
// access searches the tree afresh, except the two snapshot kinds, which keep
// an Array in the second data word.
#pragma once
#include <cstdint>

#include "Objects.h"
#include "Script.h"
#include "html/HtmlNode.h"

class VOZU;

// What a collection lists (its sub-kind).
enum : uint16_t {
  JS_COLLECT_ELEMENTS = 1,
  JS_COLLECT_ANCHORS = 2,
  JS_COLLECT_EMBEDS = 3,
  JS_COLLECT_NOTHING = 4,
  JS_COLLECT_FORMS = 5,
  JS_COLLECT_FRAMES = 6,
  JS_COLLECT_IMAGES = 7,
  JS_COLLECT_LINKS = 8,
  JS_COLLECT_SCRIPTS = 9,
  JS_COLLECT_STYLE_SHEETS = 10,
  JS_COLLECT_BY_NAME = 11,
  JS_COLLECT_BY_TAG = 12,
  JS_COLLECT_BY_CLASS = 13,
  JS_COLLECT_SELECTED = 14,
  JS_COLLECT_CHILD_NODES = 15,
  JS_COLLECT_CHILDREN = 16,
  JS_COLLECT_FORM_CONTROLS = 17,
  JS_COLLECT_OPTIONS = 18,
  JS_COLLECT_FILES = 19,
  JS_COLLECT_ATTRIBUTES = 20,
  JS_COLLECT_MIME_TYPES = 21,
  JS_COLLECT_PLUGINS = 22,
};

// The tag id of getElementsByTagName('*').
constexpr unsigned JS_TAG_ANY = 153;
// Sub-kind of an Attr object made for a collection.
constexpr uint16_t JS_ATTR_LISTED = 1;

extern const sxClassRecord _JsCollectionClass;

// A new collection object; word0 and word1 as the sub-kind wants.
sxSlot* JsMakeCollection(sxMachine* the, uint16_t kind, HTML_NODE* root, void* word0 = nullptr,
                         sxSlot* word1 = nullptr);
// The memo a tag collection keeps, so that an index loop stays linear.
sxSlot* JsMakeTagMemo(sxMachine* the);
// The one search behind every collection: by name atom, or by index (-1
// counts). count receives the members passed; the result is the item or null.
sxSlot* JsSearchCollection(sxMachine* the, VOZU* host, sxSlot* collection, HTML_NODE* root, ATOM* name,
                           int32_t index, int32_t& count);
