// HTML_ELMT: the element node. It keeps its attributes as atoms of the page's
// atom table (numbered slots and a list of the others), the values that
// configuration derives from them, the documents it loads, and the flag
// words through which configuration, styling and layout talk to each other.
// An element never owns its atoms or its documents.
#pragma once
#include "core/Nodes.h"
#include "core/Uri.h"
#include "html/ElementFormat.h"
#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"
#include "html/KeySlots.h"

class DCMT;
struct STYL;
class WDGT;

// Element flag word.
enum : unsigned {
  HTML_ELMT_LINK = 0x1,
  HTML_ELMT_LIST = 0x2,
  HTML_ELMT_LIST_ITEM = 0x4,
  HTML_ELMT_TABLE = 0x8,
  HTML_ELMT_CAPTION = 0x10,
  HTML_ELMT_COLUMN = 0x20,
  HTML_ELMT_COLUMN_GROUP = 0x40,
  HTML_ELMT_ROW = 0x80,
  HTML_ELMT_HEAD_GROUP = 0x100,
  HTML_ELMT_BODY_GROUP = 0x200,
  HTML_ELMT_FOOT_GROUP = 0x400,
  HTML_ELMT_CELL = 0x800,
  HTML_ELMT_HEADING = 0x1000,
  HTML_ELMT_PARAGRAPH = 0x2000,
  HTML_ELMT_FLEX = 0x4000,  // layout class bits: flex container
  HTML_ELMT_GRID = 0x8000,  // grid container
  HTML_ELMT_CONTROL = 0x10000,
  HTML_ELMT_REPLACED = 0x20000,
  HTML_ELMT_FRAMED = 0x40000,
  HTML_ELMT_BODY = 0x80000,
  HTML_ELMT_SHEET = 0x100000,  // carries a style sheet
  HTML_ELMT_NOT_RENDERED = 0x200000,
  HTML_ELMT_WIDGET_CONTENT = 0x400000,
  HTML_ELMT_PRE = 0x800000,
  HTML_ELMT_SUMMARY = 0x1000000,
  HTML_ELMT_HYPERLINK = 0x2000000,
  HTML_ELMT_BLOCK = 0x4000000,
  HTML_ELMT_SUBMIT = 0x8000000,
  HTML_ELMT_FOCUSABLE = 0x10000000,
  HTML_ELMT_GENERATED = 0x20000000,
};

// State word.
enum : unsigned {
  HTML_STATE_CONFIGURED = 0x1,
  HTML_STATE_PARSED = 0x2,
  HTML_STATE_SCRIPT_INSERTED = 0x8,
  HTML_STATE_CONTENT_REPLACED = 0x10,  // its children are hidden
  HTML_STATE_TRANSPARENT = 0x20,
  HTML_STATE_HIDDEN = 0x40,
  HTML_STATE_EMBEDDING = 0x100,     // an object showing a document of its own
  HTML_STATE_IN_FORM = 0x800,       // its form field points at the owning form
  HTML_STATE_VISITED = 0x10000,     // a link whose address was visited
  HTML_STATE_DOCUMENT_BITS = 0x1C0000,  // cleared when the document changes
};

// Redraw word.
enum : unsigned {
  HTML_REDRAW_CONFIGURE = 0x2,
  HTML_REDRAW_STYLE_ATTRIBUTE = 0x4,
  HTML_REDRAW_RESTYLE = 0x8,
  HTML_REDRAW_DOCUMENT = 0x700,          // the element's document changed
  HTML_REDRAW_CONTENT = 0x700,           // its text or children changed: laid out again
  HTML_REDRAW_CLEARED = 0x77FE,          // cleared for elements that are not shown
  HTML_REDRAW_FIRST = 0x8007E8,          // everything after the first configuration
  HTML_REDRAW_VIEWPORT = 0x200000,       // depends on the viewport (images, option lists)
};

// Attribute flags: which presentational values configuration stored.
enum : unsigned {
  HTML_ATTR_LOADS = 0x1,         // loads a document of its own (link, script, embed...)
  HTML_ATTR_USEMAP = 0x2,
  HTML_ATTR_BORDER_HINTS = 0x4,  // mode holds a border width, extra its style
  HTML_ATTR_FONT_HINTS = 0x8,    // width and height hold font data
  HTML_ATTR_ALIGN_HINT = 0x10,   // align holds a float or alignment hint
  HTML_ATTR_REFERRER = 0x20,     // word holds a referrer-policy code
  HTML_ATTR_TITLE = 0x40,
  HTML_ATTR_EDITABLE = 0x80,
  HTML_ATTR_INHERITED = 0xC0,    // title and editable pass to the children
};

// Flag of Configure: the parser has just opened the element.
enum : unsigned {
  HTML_CONFIGURE_OPENED = 0x10000000,
};

// Layout word bits the page composer keeps beside the element flags' copy.
enum : unsigned {
  HTML_LAYOUT_LIST = 0x2,
  HTML_LAYOUT_LIST_ITEM = 0x4,
  HTML_LAYOUT_TABLE_PARTS = 0xFF0,
  HTML_LAYOUT_GROUPS = 0x700,
  HTML_LAYOUT_COLUMN_GROUP = 0x40,
  HTML_LAYOUT_CELL = 0x800,
  HTML_LAYOUT_TRANSFORMED = 0x400000,
  HTML_LAYOUT_MORPH_BITS = 0x7C00000,  // bits 22-26: transformed and the transition classes
};

// State word bit: a generated node whose text shows a counter.
enum : unsigned {
  HTML_STATE_COUNTER_TEXT = 0x400,
};

// Layout state word bit read below the composer, which owns the word: the
// element lies inside a table.
enum : unsigned {
  HTML_LSTATE_IN_TABLE = 0x200,
};

// Flex direction in the layout word, read by the debugging form of the serialiser.
enum : unsigned {
  HTML_LAYOUT_FLEX_ROW = 0,
  HTML_LAYOUT_GENERATED_BITS = 0x3F0000,  // generated-content presence in the layout word
};

enum : int {
  HTML_STYLE_ORDER_FIRST = 25000,   // the first sheet of a document
  HTML_STYLE_ORDER_SPAN = 100000,   // room after the last sheet
};

class HTML_ELMT : public HTML_NODE {
public:
  // What every layout pass reads comes first, beside the node's links, so
  // that a walk over many elements touches few cache lines of each.
  STYL* style = nullptr;
  WDGT* widget = nullptr;
  unsigned elementFlags = 0;
  unsigned layoutWord = 0;
  unsigned state = 0;
  unsigned layoutState = 0;  // the composer's own bits, apart from the state word
  unsigned transitionTriggers = 0;  // animated properties whose computed value changed
  unsigned flexDirection = HTML_LAYOUT_FLEX_ROW;
  int ordinal = 0;
  ELMT_FRMT_BOX format;  // filled by the style layer, made when first written
  KEY_SLOTS slots;  // the numbered attributes
  ADDR address;
  DCMT* document = nullptr;
  DCMT* second = nullptr;
  DCMT* map = nullptr;
  unsigned color = 0;
  unsigned ground = 0;
  int width = 0;
  int height = 0;
  short across = -1;
  short down = -1;
  short tabOrder = 0;
  unsigned char align = 0;
  unsigned char valign = 0;
  unsigned char mode = 0;
  unsigned char extra = 0;
  unsigned char naming = 0;  // slot number of the tag's name attribute
  unsigned char attributeFlags = 0;
  unsigned char customState = 0;  // 1 once its custom-element definition upgraded it
  unsigned specificRule = 0;
  // Counters the style names: a counter name number and the property
  // (counter-increment or counter-reset) that set it, and the number given
  // after the name (bit k of counterGiven set); without one an increment
  // adds 1 and a reset sets 0. counterLast: the slot the last name took.
  unsigned short counterNames[4] = {};
  unsigned char counterProperties[4] = {};
  int counterValues[4] = {};
  unsigned char counterGiven = 0;
  signed char counterLast = -1;
  HTML_ELMT* form = nullptr;
  LIST<int>* coordinates = nullptr;
  LIST<HTKV>* properties = nullptr;

  HTML_ELMT() : HTML_NODE(HTML_KIND_ELEMENT) { redraw = HTML_REDRAW_CONFIGURE; }
  ~HTML_ELMT() override;

  // Value of the first attribute-list entry whose name matches, ASCII case
  // folded; the slots are not searched.
  // The listed attribute that keeps the namespace a script made the element
  // in; the serialiser leaves it out.
  static constexpr const char16_t* NamespaceProperty = u"_namespace_";
  ATOM* FindProperty(const char16_t* name) const;
  ATOM* FindProperty(const ATOM* name) const;
  // Sets, replaces (value) or removes (null) the entry of name; the previous value.
  ATOM* SetProperty(ATOM* name, ATOM* value);
  LIST<HTKV>* GrantProperties();
  LIST<HTKV>* LayProperties() const { return properties; }
  const char16_t* LayNomination() const;
  int IsKnownAs(const ATOM* atom) const;
  int ComputeStyleRange() const;
  // Computes the element's style through the style layer (medium 2: print;
  // ratio: viewport width x 256 / height). 0 when the element is not styled
  // (not rendered, hidden or transparent), else 1.
  int Stylize(unsigned medium, int width, int ratio, PAGE* page, unsigned unused);
  // Derives the element's values, documents and widget from its attributes
  // through the configuration layer; 1 when configured, 0 when skipped or
  // hidden. flags: HTML_CONFIGURE_OPENED on the parser's first call.
  int Configure(PAGE* page, unsigned flags);
  // The widget of this element or of its nearest ancestor element that has one.
  WDGT* FindWidget() const;
};

// The configuration layer (above this one) configures elements through this
// hook; the page sets it. Without it Configure answers 0 and changes nothing.
void RegisterConfigure(int (*configure)(HTML_ELMT* element, PAGE* page, unsigned flags));

// The style layer, which sits above the element's layer, styles elements
// through this hook; the page sets it. Without it an element keeps its style.
void RegisterStylize(int (*stylize)(HTML_ELMT* element, unsigned medium, int width, int ratio, PAGE* page));

// The form-control layer frees an element's widget through this hook; without
// one set, an element with a widget leaves it to its owner.
void RegisterWidgetRelease(void (*release)(WDGT*));
