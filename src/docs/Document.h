// DCMT: a fetched document. Stand-in with the members the web engine's lower
// layers use; the documents issue gives it its content handlers and loading.
#pragma once
#include "core/Text.h"

class HTML_ELMT;
class ADDR;

class DCMT {
public:
  unsigned char picture = 0;   // set for image documents
  HTML_ELMT* owner = nullptr;  // the element that shows the document as its content image

  bool IsPicture() const { return picture != 0; }
  // The document's text; false while it has none.
  bool ReadSource(TEXT<char16_t>& text) const;
  // A counted address resolved against the document's base; null (invalid) here.
  ADDR ResolveAddress(const TEXT<char16_t>& address, TEXT<char>* out) const;
};
