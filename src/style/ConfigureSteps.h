// Steps shared by the branches of element configuration: attribute values
// as numbers, keywords, yes/no texts, formats of types and addresses.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "style/ElementConfigure.h"

namespace ConfigureSteps {

inline ATOM* Attr(const HTML_ELMT* e, const char16_t* name) { return ElementAttribute(e, name); }
inline bool Has(const HTML_ELMT* e, const char16_t* name) { return ElementAttribute(e, name) != nullptr; }
// The attribute's value word (HTML_PRSR::Quantify), 0 when absent.
inline int Number(const HTML_ELMT* e, const char16_t* name) {
  ATOM* a = Attr(e, name);
  return a ? int(HTML_PRSR::Quantify(a->item.data)) : 0;
}
// A value word's pixels as a signed number, or none when it is not in pixels.
inline bool Pixels(int word, int& out) {
  if ((unsigned(word) >> 24) != HTML_UNIT_PIXELS) return false;
  out = (word & 0x800000) ? (word & 0xFFFFFF) - 0x1000000 : (word & 0xFFFFFF);
  return true;
}
unsigned Keyword(const HTML_ELMT* e, const char16_t* name);
bool IsYesText(const ATOM* a);
bool IsNoText(const ATOM* a);
// One character: that character | 0x80; longer: its keyword.
unsigned ListType(const ATOM* a);
void HorizontalAlignment(HTML_ELMT* e);
void ReferrerPolicy(HTML_ELMT* e, ELMT_HOST* host);
unsigned CharsetOf(const HTML_ELMT* e);
// Format of a MIME type text (case-blind); 0 when unknown or empty.
unsigned MimeFormat(const TEXT<char16_t>& type);
// Format of an address's suffix; 0 when it has none.
unsigned SuffixFormat(const TEXT<char16_t>& address);
void Utf8(const TEXT<char16_t>& text, TEXT<char>& out);
bool EqualsFolded(const TEXT<char16_t>& text, const char* word);
long FindFolded(const TEXT<char16_t>& text, const char* word, long from = 0);
// The first-character value of a char attribute (0 when empty or absent).
unsigned FirstCharacter(const HTML_ELMT* e, const char16_t* name);
// Resolves an address attribute against the document into the element's address.
bool ResolveInto(HTML_ELMT* e, const ATOM* href, ELMT_HOST* host);

// The branches of the linked-resource elements and the form controls.
void ConfigureLink(HTML_ELMT* e, ELMT_HOST* host, DCMT* old);
void ConfigureMeta(HTML_ELMT* e, ELMT_HOST* host);
void ConfigureScript(HTML_ELMT* e, ELMT_HOST* host, DCMT* old);
void ConfigureStyle(HTML_ELMT* e, ELMT_HOST* host);
void ConfigureImage(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond, DCMT* oldMap);
void ConfigureUsemap(HTML_ELMT* e, ELMT_HOST* host, DCMT* oldMap);
void ConfigureFrame(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond);
void ConfigureInlineFrame(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldSecond);
void ConfigureObject(HTML_ELMT* e, ELMT_HOST* host, DCMT* old, DCMT* oldMap);
void ConfigureParam(HTML_ELMT* e, ELMT_HOST* host);
void ConfigureInput(HTML_ELMT* e, ELMT_HOST* host, DCMT* old);
void ConfigureSelect(HTML_ELMT* e, ELMT_HOST* host);
void ConfigureTextArea(HTML_ELMT* e, ELMT_HOST* host);

}  // namespace ConfigureSteps
