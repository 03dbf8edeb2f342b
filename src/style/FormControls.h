// Form-control widgets of elements: an element's widget of a requested kind
// from the widget toolkit, configured with the page's widget holder, radios
// of one group chained, and a select's option list. The element owns its
// widget; every widget made here knows its element.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"

class ELMT_HOST;
class LIST_WDGT;

// Widget ids forms give a meaning to.
enum : unsigned {
  FORM_ID_SUBMIT = 1071,
  FORM_ID_RESET = 1072,
  FORM_ID_ISINDEX = 1052,
};

// Widget flags configuration passes (they become the widget's holder flags).
enum : unsigned {
  FORM_FLAG_DISABLED = 0x2,
  FORM_FLAG_CHECKED = 0x4,
  FORM_FLAG_HIDDEN = 0x20,
  FORM_FLAG_HIDDEN_INPUT = 0x24,
  FORM_FLAG_SELECT = 0x80,
  FORM_FLAG_READ_ONLY = 0x1000,
  FORM_FLAG_MASKED = 0x8000,
  FORM_FLAG_MULTILINE = 0x10000,   // a textarea; for a select: multiple
  FORM_FLAG_DROP_DOWN = 0x20000,   // a select showing fewer than two rows
};

// Option flags of a select's list.
enum : unsigned {
  FORM_OPTION_ALWAYS = 0x10,
  FORM_OPTION_GROUP = 0x20,
  FORM_OPTION_IN_GROUP = 0x80,
  FORM_OPTION_DISABLED = 0x1000000,
  FORM_OPTION_SELECTED = 0x4000000,
};

enum : unsigned {
  FORM_STATE_READY = 0x180000,     // set on a widget once configured
  FORM_MAX_TEXT_LENGTH = 0xFFFF,
};

// Makes or reuses the element's widget of kind; with a host, configures it
// and records on the element what layout and forms need. Null for a kind
// that has no widget (the element is then left without one).
WDGT* GrantWidget(HTML_ELMT* element, unsigned kind, unsigned id, unsigned flags, ATOM* name, ATOM* label,
                  ATOM* value, int count, ELMT_HOST* host);
// Fills a select element's list widget with its options and groups.
void BuildOptionList(HTML_ELMT* select, LIST_WDGT* list, ELMT_HOST* host);
// Gives a text area's widget its initial text: the text without leading and
// trailing white space, as its value and as what a reset brings back.
void SeedTextArea(HTML_ELMT* element, const TEXT<char16_t>& text);

// The element a widget made by GrantWidget belongs to, or null.
HTML_ELMT* ElementOfWidget(const WDGT* widget);
// The path of a file input that the user picked in the widget's own file
// dialog and still shows; empty when the path came from anywhere else.
bool PickedFilePath(const WDGT* widget, TEXT<char16_t>& path);
