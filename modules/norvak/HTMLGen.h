// The HTML generator: a structured stream that writes the pages the library
// makes itself (listings, wrapped plain text) as HTML text, escaping text and
// breaking lines of at most 79 characters at the best place on offer.
#pragma once

#include "HTStream.h"

struct HTAtom;
struct HTRequest;

// Tag numbers of the library's dictionary (92 tags in alphabetical order).
enum HTMLElement {
  HTML_A = 0,
  HTML_B = 6,
  HTML_BASE = 7,
  HTML_BODY = 12,
  HTML_BR = 13,
  HTML_DD = 21,
  HTML_DIV = 25,
  HTML_DL = 26,
  HTML_DT = 27,
  HTML_H1 = 34,
  HTML_HEAD = 40,
  HTML_HR = 41,
  HTML_HTML = 42,
  HTML_IMG = 45,
  HTML_ISINDEX = 48,
  HTML_LI = 52,
  HTML_PRE = 66,
  HTML_STYLE = 76,
  HTML_TABLE = 79,
  HTML_TD = 81,
  HTML_TH = 84,
  HTML_TITLE = 86,
  HTML_TR = 87,
  HTML_UL = 90,
  HTML_ELEMENTS = 92,
};

// Attribute positions of the rows the library fills.
enum HTMLAttribute {
  HTML_A_HREF = 5,
  HTML_A_NAME = 8,
  HTML_A_ATTRIBUTES = 17,
  HTML_BASE_HREF = 0,
  HTML_BASE_ATTRIBUTES = 2,
  HTML_IMG_ALIGN = 0,
  HTML_IMG_ALT = 1,
  HTML_IMG_SRC = 11,
  HTML_IMG_ATTRIBUTES = 17,
  HTML_MAX_ATTRIBUTES = 17,
};

enum {
  HTML_ENTITIES = 100,   // ISO 8859-1 160-255 and amp, lt, gt, quot, in ASCII order
  HTML_LINE_LENGTH = 79,
};

struct HTMLTag {
  const char* name;
  const char* const* attributes;
  int attributeCount;
  int contentKind;  // 0: no break offered after the start tag; 4: one is
};
struct HTMLDictionary {
  const HTMLTag* tags;
  int tagCount;
  const char* const* entities;
  int entityCount;
};
const HTMLDictionary* HTMLDictionary_get();
int HTMLEntity_index(const char* name);  // -1 when unknown

// The generator writes to the stack from "text/html" to the output format and
// stream; HTVoidUpmarker when that cannot be made.
HTStructured* HTMLGenerator(HTRequest* request, void* parameter, HTAtom* inputFormat, HTAtom* outputFormat,
                            HTStream* output);
// A generator writing to `output` as it is.
HTStructured* HTMLGenerator_new(HTStream* output);

void HTStartAnchor(HTStructured* target, const char* name, const char* address);
void HTMLPutBase(HTStructured* target, const char* address);
void HTMLPutImg(HTStructured* target, const char* source, const char* alternative, const char* alignment);

// Plain text inside PRE; escaped through the generator when `parameter` is
// given, otherwise passed on unchanged.
HTStream* HTPlainToHTML(HTRequest* request, void* parameter, HTAtom* inputFormat, HTAtom* outputFormat,
                        HTStream* output);

// Convenience calls through a structured stream's table.
inline int HTStructured_putString(HTStructured* s, const char* text) { return s->isa->put_string(s, text); }
inline int HTStructured_putBlock(HTStructured* s, const char* bytes, int n) { return s->isa->put_block(s, bytes, n); }
inline void HTStructured_start(HTStructured* s, int element, const bool* present, const char** values) {
  s->isa->start_element(s, element, present, values);
}
inline void HTStructured_end(HTStructured* s, int element) { s->isa->end_element(s, element); }
inline int HTStructured_flush(HTStructured* s, int flags) { return s->isa->flush(s, flags); }
inline int HTStructured_close(HTStructured* s, int flags) { return s->isa->close(s, flags); }
