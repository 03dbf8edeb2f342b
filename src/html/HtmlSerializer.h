// StringizeElement: writes an element and its subtree back as HTML, for
// innerHTML and outerHTML, the XML serialiser, document blobs and the page's
// structure dump. Text and attribute values are escaped so that what is
// written parses back to the same tree (script and style content excepted).
#pragma once
#include "core/Text.h"

class HTML_ELMT;
class HTML_PRSR;

enum : unsigned {
  HTML_WRITE_PRETTY = 0x80000000u,  // indentation, line breaks, text cut into lines
  HTML_WRITE_DEBUG = 0x40000000u,   // layout annotations; generated elements with their tags
  HTML_WRITE_INNER = 0x20000000u,   // the given element's own tags left out
  HTML_WRITE_XML = 0x10000000u,     // every element gets an end tag, void ones no slash
};

enum : int {
  HTML_WRITE_INDENT = 3,   // spaces per level in the pretty form
  HTML_WRITE_PIECE = 100,  // characters of text per piece (a line in the pretty form)
};

// Appends the element to text; the parser gives custom tags their names (may
// be null). boxList (0 or 1) chooses the layout boxes the debugging form reads.
// 1 when the whole was written; 0 for no element, or when the text cannot
// hold it all (past its limit): the text is then left as it was, never cut.
int StringizeElement(const HTML_ELMT* element, const HTML_PRSR* parser, int boxList, TEXT<char16_t>& text,
                     unsigned flags);
