// The CharacterData class (class 55) and its second names Text, Comment,
// CDATASection, ProcessingInstruction and DocumentType: text records of the
// tree told apart by a record type. Every change of a record's text goes to
// the script host whole, as one character-data record.
#pragma once
#include "Objects.h"
#include "html/HtmlNode.h"

// Record types of a text record, as scripts see them.
enum : unsigned {
  JS_RECORD_PARSED = 0,
  JS_RECORD_TEXT = 3,
  JS_RECORD_CDATA = 4,
  JS_RECORD_INSTRUCTION = 7,
  JS_RECORD_COMMENT = 8,
  JS_RECORD_DOCTYPE = 10,
};

// A text record keeps its record type in its node word (elements keep
// their referrer-policy code there; text records leave it unused).
inline unsigned JsRecordTypeOf(const HTML_TEXT* record) { return record->word; }
inline void JsSetRecordType(HTML_TEXT* record, unsigned type) { record->word = type; }

extern const sxClassRecord _JsRecordClass;
