// The Document class: the page's document object (also the custom-element
// registry and the DOM implementation): writing generated source, making
// nodes, tree walkers and ranges, element lookup, and the document's
// properties (address, cookie, title, ready state, element shortcuts,
// collections, handler properties).
#pragma once
#include <ctime>

#include "Objects.h"
#include "Script.h"
#include "core/Text.h"

class VOZU_PAGE;
class HTML_NODE;
class HTML_ELMT;

// Modes of generated source.
enum : int {
  JS_SOURCE_WRITE = 0,
  JS_SOURCE_OPEN = 1,
  JS_SOURCE_CLOSE = 2,
};
// Sub-kinds of detached documents scripts make: HTML, XML, SVG.
enum : unsigned { JS_WORKING_HTML = 1, JS_WORKING_XML = 2, JS_WORKING_SVG = 3 };
// The format of HTML text handed to the page.
constexpr unsigned JS_FORMAT_HTML = 0x10002001;

// What the document record of a page tells.
struct JS_DOCUMENT_FACTS {
  TEXT<char> referrer;  // UTF-8, empty when none
  TEXT<char> charset;   // the character set's name
  time_t lastModified = 0;
  time_t expires = 0;
};

// What the page's owner does for the document object; the documents layer
// sets them, the headless page its own. A missing hook does nothing.
struct JS_DOCUMENT_HOOKS {
  // Parses markup into an element of the page's tree; false when refused.
  bool (*reform)(VOZU_PAGE* page, HTML_NODE* container, const TEXT<char16_t>& markup);
  // Generated source: JS_SOURCE_OPEN, JS_SOURCE_CLOSE or JS_SOURCE_WRITE
  // from the running script element (null in handlers and timers).
  void (*generate)(VOZU_PAGE* page, const TEXT<char16_t>& text, unsigned format, HTML_ELMT* script, int mode);
  // The cookies of the page's document as "name=value; ..." (UTF-8).
  void (*cookies)(VOZU_PAGE* page, TEXT<char>& text);
  // Registers one cookie text (UTF-8) for the page's address.
  void (*setCookie)(VOZU_PAGE* page, const TEXT<char>& text);
  // The page's title, when it keeps one apart from its tree; setting it.
  bool (*title)(VOZU_PAGE* page, TEXT<char16_t>& title);
  void (*setTitle)(VOZU_PAGE* page, const TEXT<char16_t>& title);
  void (*facts)(VOZU_PAGE* page, JS_DOCUMENT_FACTS& facts);
};
void RegisterDocumentHooks(const JS_DOCUMENT_HOOKS* hooks);
const JS_DOCUMENT_HOOKS& JsDocumentHooks();

extern const sxClassRecord _JsDocumentClass;
