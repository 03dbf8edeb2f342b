// The header stream: reads one RFC 822 style header block, hands every
// header to the response and the parser set, then builds the stack that
// decodes the body and counts the body against the announced length.
#pragma once
#include "HTFormat.h"

// What the stream reads.
enum {
  HT_MIME_ALL = 0,        // a whole message
  HT_MIME_HEADER = 1,     // a header block only
  HT_MIME_FOOTER = 2,
  HT_MIME_PARTIAL = 4,
  HT_MIME_CONT = 8,       // the block of an interim 100 answer
  HT_MIME_UPGRADE = 16,   // the block of a 101 answer
};

// Bounds of one header block; beyond them the answer fails with
// HT_MIME_TOO_LARGE instead of growing without end.
enum {
  HT_MIME_LINE_MAX = 65536,
  HT_MIME_HEADERS_MAX = 1000,
  HT_MIME_TOO_LARGE = -400,
};

// While a multipart stream makes and feeds its parts, the header streams made
// read parts: each has a response of its own and counts no body bytes.
struct HTMIMEPartScope {
  HTMIMEPartScope();
  ~HTMIMEPartScope();
};

HTStream* HTMIMEConvert(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTMIMEHeader(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTMIMEFooter(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTMIMEContinue(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTMIMEUpgrade(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
// The block of a 206 answer completing a partial cache entry: the body that
// goes on is the stored head joined with the part.
HTStream* HTMIMEPartial(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);

// The converter used when no body stack can be built (the black hole unless set).
void HTMIME_setSaveStream(HTConverter* converter);
HTConverter* HTMIME_saveStream();

// Registers the header stream converters in a conversion list.
void HTMIME_addConverters(HTList* conversions);
