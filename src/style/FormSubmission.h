// Form submission: the fields of a form collected in document order and
// written as an application/x-www-form-urlencoded or multipart/form-data
// body, or handed to a script's form-data catalog.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"

enum : unsigned {
  FORM_ENCODE_URL = 1,
  FORM_ENCODE_MULTIPART = 2,
  FORM_ENCODE_CATALOG = 3,
};

enum : unsigned {
  FORM_CHARSET_UTF8 = 3,  // the program's code of UTF-8
};

// The boundary of multipart bodies; a body whose values hold it gets it
// with a random suffix instead.
inline constexpr char FormBoundary[] = "AaB03xU9yyeH67F9";

// A script's form-data catalog (the script host's).
class FORM_CATALOG {
public:
  virtual ~FORM_CATALOG() {}
  // file: value is the path of a file the user picked (empty: no file).
  virtual void AddCatalogItem(const TEXT<char16_t>& name, const TEXT<char16_t>& value, bool file) = 0;
};

// 1 on success; 0 for a null form, an unknown mode, or mode 3 without a
// catalog (nothing written). Modes 1 and 2 append to body.
int EncodeFormData(HTML_ELMT* form, HTML_ELMT* submitter, unsigned mode, unsigned charset, TEXT<char>* body,
                   FORM_CATALOG* catalog);
