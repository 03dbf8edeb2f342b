// The configuration fuzzer runs without the widget toolkit and the system
// layer: form controls get no widget, as for a kind that has none.
#include "style/FormControls.h"

WDGT* GrantWidget(HTML_ELMT*, unsigned, unsigned, unsigned, ATOM*, ATOM*, ATOM*, int, ELMT_HOST*) { return nullptr; }
void BuildOptionList(HTML_ELMT*, LIST_WDGT*, ELMT_HOST*) {}
HTML_ELMT* ElementOfWidget(const WDGT*) { return nullptr; }
void SeedTextArea(HTML_ELMT*, const TEXT<char16_t>&) {}
bool PickedFilePath(const WDGT*, TEXT<char16_t>& path) {
  path.Clear();
  return false;
}

// The language table of the system layer: the fuzzer's host asks for no
// language, so only the entry a test page would follow is filled.
extern const char* const IsoLanguageCode[161];
const char* const IsoLanguageCode[161] = {nullptr, "en"};
