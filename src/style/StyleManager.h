// STYL_MNGR: the style manager of one page. Its sheet parser reads style
// sheets, style attributes, selector queries and media lists into rules
// (hives of sheet owners, elements' specific rules, callers' rules); its
// declaration state, declarators and value parsers turn values into encoded
// longhand entries; it owns the custom names, faces, gradient records,
// named selectors and resize thresholds the rules refer to.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Uri.h"
#include "html/HtmlElement.h"
#include "style/ComputedStyle.h"
#include "style/Gradient.h"
#include "style/Rule.h"
#include "style/StyleValue.h"

// Pending function codes: a keyword naming a value function records its code;
// the next text handed over is that function's argument text.
enum : unsigned {
  CSS_FUNCTION_NONE = 0,
  CSS_FUNCTION_RGB = 6,
  CSS_FUNCTION_RGBA = 7,
  CSS_FUNCTION_HSL = 8,
  CSS_FUNCTION_HSLA = 9,
  CSS_FUNCTION_LINEAR_GRADIENT = 10,
  CSS_FUNCTION_RADIAL_GRADIENT = 11,
  CSS_FUNCTION_RECT = 12,
  CSS_FUNCTION_CUBIC_BEZIER = 13,
  CSS_FUNCTION_SPAN = 14,
  CSS_FUNCTION_STEPS = 15,
  CSS_FUNCTION_TRANSFORM = 16,
  CSS_FUNCTION_TRANSLATEZ = 17,
  CSS_FUNCTION_URL = 18,
  CSS_FUNCTION_ATTR = 19,
  CSS_FUNCTION_LABELS = 20,     // a bracketed list
  CSS_FUNCTION_SLASH = 21,
  CSS_FUNCTION_VAR = 22,
  CSS_FUNCTION_REPEAT = 23,
  CSS_FUNCTION_FIT_CONTENT = 24,
  CSS_FUNCTION_MINMAX = 25,
  CSS_FUNCTION_EXP = 26,
  CSS_FUNCTION_POW = 27,
  CSS_FUNCTION_MIN = 28,
  CSS_FUNCTION_MAX = 29,
  CSS_FUNCTION_ENV = 30,
  CSS_FUNCTION_CALC = 31,
  CSS_FUNCTION_IMPORTANT = 32,
  CSS_FUNCTION_COUNTER = 33,
  CSS_FUNCTION_COUNTERS = 34,
};

// Flags of Analyze.
enum : unsigned {
  CSS_PARSE_AUTHOR_SHEET = 0x1,
  CSS_PARSE_USER_SHEET = 0x2,     // "!important" marks user importance
  CSS_PARSE_STYLE_ATTRIBUTE = 0x4,  // a declaration list: the element's specific rule
  CSS_PARSE_OWNER = 0x8,          // the filed rule records the element as its owner
  CSS_PARSE_SELECTORS = 0x10,     // with a target: selectors only
  CSS_PARSE_DECLARATIONS = 0x20,  // with a target: declarations only
  CSS_PARSE_MEDIA = 0x40,         // a media query list only
  CSS_PARSE_APPEND = 0x100,       // keep the rules already in the element's hive
  CSS_PARSE_CLEAR = 0x200,        // clear the element's hive and parse nothing
  CSS_PARSE_CONTINUE = 0x10000,   // do not reset the parser
  CSS_PARSE_ANY = 0x80,           // feature syntax: yes without parsing
};

// Parser states; the at-rule handler answers with one of them.
enum : unsigned {
  CSS_STATE_IDLE = 0,
  CSS_STATE_PRELUDE = 1,
  CSS_STATE_COMPOUND = 2,
  CSS_STATE_TAG = 3,
  CSS_STATE_ID = 4,
  CSS_STATE_CLASS = 5,
  CSS_STATE_ATTRIBUTE = 6,
  CSS_STATE_ATTRIBUTE_NAME = 7,
  CSS_STATE_OPERATOR = 8,
  CSS_STATE_VALUE_OPEN = 9,
  CSS_STATE_VALUE = 10,
  CSS_STATE_CLOSER = 11,
  CSS_STATE_PSEUDO = 12,
  CSS_STATE_RANGE = 13,
  CSS_STATE_KEYFRAME = 14,
  CSS_STATE_BLOCK_OPEN = 15,
  CSS_STATE_DECLARATIONS = 16,
  CSS_STATE_PROPERTY = 17,
  CSS_STATE_SETTING = 18,
  CSS_STATE_TOKEN = 19,
  CSS_STATE_AT_KEYWORD = 20,
  CSS_STATE_AT_PRELUDE = 21,
  CSS_STATE_AT_ARGUMENT = 22,
  CSS_STATE_INVALID = 23,
  CSS_STATE_SKIP_DECLARATION = 24,
  CSS_STATE_SKIP_RULE = 25,
  CSS_STATE_SKIP_BLOCK = 26,
};

// Block stack levels (6 bits each) and at-rule kinds.
enum : unsigned {
  CSS_BLOCK_RULE = 63,
  CSS_AT_IMPORT = 1,
  CSS_AT_MEDIA = 2,
  CSS_AT_SUPPORTS = 3,
  CSS_AT_FONT_FACE = 4,
  CSS_AT_KEYFRAMES = 7,
  CSS_AT_CUSTOM_SELECTOR = 8,
  CSS_AT_OTHER = 9,
  CSS_DIRECTIVE_END = 0,    // ";"
  CSS_DIRECTIVE_OPEN = 1,   // "{" or the end of the text
  CSS_DIRECTIVE_CLOSE = 2,  // "}"
  CSS_NESTING_DEPTH_LIMIT = 255,
  CSS_SLOT_LIMIT = 12,
  CSS_CATEGORY_ALL = 201,   // all properties, as a transition's target
  CSS_TOKEN_LIMIT = 0xFFFFFF,
  CSS_IMPORT_REQUEST = 0x10008001,  // the page's request flags for an imported sheet
  CSS_IMPORT_DEPTH_LIMIT = 16,
};

// Positions of hive rules (Analyze's position argument).
enum : int {
  CSS_INSERT_BEFORE_CURSOR = -3,
  CSS_INSERT_AFTER_CURSOR = -4,
};

// The rule list of one sheet owner (a style element, a link, an import holder).
struct STYL_HIVE {
  FILED_RULE** rules = nullptr;
  int count = 0;
  int size = 0;
  int cursor = -1;            // index of the rule filed last
  unsigned counter = 0;       // numbers of the rules
  RULE::FLTR screen;
  RULE::FLTR print;
  HTML_ELMT* owner = nullptr;
  int order = 0;              // the owner's sheet order key
  unsigned char disabled = 0;
  unsigned number = 0;
};

// A named selector (":--name"), stored as steps.
struct STYL_BUNDLE {
  TEXT<char16_t> name;
  VCTR<RULE::SLCT> steps;
  unsigned number = 0;
};

class DCMT;
class HTML_TREE;

// Face descriptors: weight class, slant, one stretch bit and script coverage.
enum : unsigned {
  STYL_FACE_WEIGHT_MASK = 0xF,
  STYL_FACE_SLANT_MASK = 0xF0,
  STYL_FACE_NORMAL = 0x10,
  STYL_FACE_ITALIC = 0x20,
  STYL_FACE_OBLIQUE = 0x60,
  STYL_FACE_STRETCH_MASK = 0xFFF00,
  STYL_FACE_STRETCH_NORMAL = 0x1000,
  STYL_FACE_LATIN = 0x1000000,
  STYL_FACE_GREEK = 0x2000000,
  STYL_FACE_CYRILLIC = 0x4000000,
  STYL_FACE_PLAIN = 0x1014,          // normal stretch and slant, weight 4
  STYL_FACE_SYSTEM = 2,              // kinds: known to the system's lookup, or downloaded
  STYL_FACE_FILE = 1,                // an installed file no other family uses
  STYL_FONT_FORMAT_EOT = 0x20100003,
  STYL_FONT_FORMAT_TRUETYPE = 0x20100004,
  STYL_FONT_FORMAT_WOFF = 0x20100005,
  STYL_FONT_FORMAT_WOFF2 = 0x20100006,
  STYL_FONT_INSTANCES = 8,
};

struct STYL_FACE {
  TEXT<char16_t> name;
  unsigned family = 0;
  unsigned descriptor = 0;
  unsigned format = 0;
  TEXT<char> address;      // empty for a local face
  DCMT* document = nullptr;
  void* object = nullptr;  // the script's FontFace, never read here
  TEXT<char16_t> file;     // the downloaded file, once ready
  unsigned kind = 0;
  bool ready = false;
  bool requested = false;  // a script asked for the face to be loaded
  unsigned number = 0;
};
struct STYL_FACE_READER;

// Element state bits selector matching reads beside the element's own state
// word bits (0x10-0x40 there already mean replaced, transparent and hidden).
enum : unsigned {
  STYL_ELEMENT_FOCUSED = 0x1000000,
  STYL_ELEMENT_HOVERED = 0x2000000,
  STYL_ELEMENT_ACTIVE = 0x4000000,
  STYL_ELEMENT_FOCUS_VISIBLE = 0x8000000,
  STYL_ELEMENT_DEFINED = 0x10000000,   // a custom element whose definition is known
  STYL_ELEMENT_VISITED = 0x10000,      // a visited link
  STYL_LAYOUT_DEPENDENCIES = 0x70000000,  // focus, hover and active in the layout word
};
static_assert(!((STYL_ELEMENT_FOCUSED | STYL_ELEMENT_HOVERED | STYL_ELEMENT_ACTIVE | STYL_ELEMENT_FOCUS_VISIBLE |
                 STYL_ELEMENT_DEFINED) &
                (HTML_STATE_CONFIGURED | HTML_STATE_PARSED | HTML_STATE_SCRIPT_INSERTED | HTML_STATE_CONTENT_REPLACED |
                 HTML_STATE_TRANSPARENT | HTML_STATE_HIDDEN | HTML_STATE_EMBEDDING | HTML_STATE_COUNTER_TEXT |
                 HTML_STATE_IN_FORM | HTML_STATE_VISITED | HTML_STATE_DOCUMENT_BITS)),
              "the page's interaction states must not be the element's own state bits");
static_assert(unsigned(STYL_ELEMENT_VISITED) == unsigned(HTML_STATE_VISITED), "selectors read the element's visited mark");

// Specificity fields: ids in bits 24-31, attribute tests and pseudo-classes
// in 18-23, tags and pseudo-elements in 14-17. Sums saturate per field, ids
// below the style attribute's weight.
enum : uint32_t {
  CSS_WEIGHT_ID = 0x1000000,
  CSS_WEIGHT_ID_LIMIT = 0x27,         // ids counted; the style attribute weighs 0x28000000
  CSS_WEIGHT_STYLE_ATTRIBUTE = 0x28000000,
  CSS_WEIGHT_CLASS = 0x40000,
  CSS_WEIGHT_TAG = 0x4000,
  CSS_WEIGHT_STRUCTURAL = 0x6780,     // step flags weighing as one class
  CSS_WEIGHT_LINK = 0x30000,
  CSS_WEIGHT_STATE = 0xBC0000,
  CSS_WEIGHT_DYNAMIC = 0xF0000000,
  CSS_STEP_TESTED_FLAGS = 0xF03F6780,  // flags that need more than tag and attribute
};

// Classes of style changes for the element's redraw word.
enum : unsigned {
  STYL_CHANGE_FONT = 0x10002E0,
  STYL_CHANGE_SPACING = 0x10002A0,
  STYL_CHANGE_LINES = 0x1000280,
  STYL_CHANGE_VISIBILITY = 0x1000120,
  STYL_CHANGE_EMPTY_CELLS = 0x1000100,
  STYL_CHANGE_TEXT_PAINT = 0x1007000,
  STYL_CHANGE_STRUCTURE = 0x4A0,
  STYL_CHANGE_FLEX = 0x2A0,
  STYL_CHANGE_BLOCK = 0x280,
  STYL_CHANGE_PLACE = 0x180,
  STYL_CHANGE_COMPOSITE = 0x100,
  STYL_CHANGE_REPAINT = 0x7000,
  STYL_CHANGE_WHOLE = 0x7E0,        // a first style
  STYL_CHANGE_RESTYLED = 0x8000C0,  // fonts, dimensions and format stale
  STYL_CHANGE_FORMAT = 0x800000,    // format stale
};

// Pseudo-element presence bits of the layout word, the element flag words
// of pseudo-element nodes, and the classes their changes set on the
// originating element.
enum : unsigned {
  STYL_PRESENT_FIRST_LINE = 0x10000,
  STYL_PRESENT_FIRST_LETTER = 0x20000,
  STYL_PRESENT_BEFORE = 0x40000,
  STYL_PRESENT_AFTER = 0x80000,
  STYL_PRESENT_PLACEHOLDER = 0x100000,
  STYL_PRESENT_SCROLLBAR = 0x200000,
  STYL_NODE_GENERATED = 0x20000000,  // the element flag of every generated node
  STYL_NODE_INJECTED = 0x40000000,   // children generated from the content property
  STYL_NODE_LINE_PART = 0x80000000,  // ::first-line and ::first-letter
  STYL_NODE_CONTENT = STYL_NODE_INJECTED | STYL_NODE_GENERATED,
  STYL_NODE_LINE = STYL_NODE_LINE_PART | STYL_NODE_GENERATED,
  STYL_REDRAW_LAYOUT = 0x700,
  STYL_REDRAW_PAINT = 0x7000,
};

// Transition triggers: animated properties whose value changed.
enum : unsigned {
  STYL_TRIGGER_LEFT = 0x2,
  STYL_TRIGGER_TOP = 0x4,
  STYL_TRIGGER_WIDTH = 0x8,
  STYL_TRIGGER_HEIGHT = 0x10,
  STYL_TRIGGER_MARGIN = 0x20,
  STYL_TRIGGER_COLOR = 0x40,
  STYL_TRIGGER_BACKGROUND_COLOR = 0x80,
  STYL_TRIGGER_BACKGROUND_POSITION = 0x100,
  STYL_TRIGGER_OPACITY = 0x200,
  STYL_TRIGGER_TRANSFORM = 0x400,
};

// Search modes of IsApplicable.
enum : unsigned {
  CSS_MATCH_SEARCH = 1,
  CSS_MATCH_SIBLINGS = 2,
  CSS_MATCH_GROUP_LIMIT = 16,  // groups inside groups
};

// Limits that keep crafted values from exhausting the stack or memory.
enum : unsigned {
  CSS_NESTING_LIMIT = 32,     // value functions inside value functions
  CSS_REPEAT_LIMIT = 10000,   // tracks one repeat() may append
  CSS_SWITCHED = 200,         // last longhand after a "/" in background or font
};

// Flags of a formula's entries: the operator joining it to the next entry,
// min() or max() on a boundary's first entry, and the group marks.
enum : unsigned {
  CSS_FORMULA_PLUS = 0x04,
  CSS_FORMULA_MINUS = 0x08,
  CSS_FORMULA_TIMES = 0x10,
  CSS_FORMULA_DIVIDE = 0x20,
  CSS_FORMULA_MIN = 0x0C,
  CSS_FORMULA_MAX = 0x30,
  CSS_FORMULA_OPEN = 0x40,    // a "(" or a function call
  CSS_FORMULA_CLOSE = 0x80,   // receives the group's value
};

// Kinds of transform function pairs, two bits per pair.
enum : unsigned {
  CSS_TRANSFORM_TRANSLATE = 1,
  CSS_TRANSFORM_SCALE = 2,
  CSS_TRANSFORM_ROTATE = 3,
};

// Forms of a pseudo name and the functions a pseudo name opens.
enum : unsigned {
  CSS_ROLE_COLON = 1,         // ":name"
  CSS_ROLE_DOUBLE_COLON = 2,  // "::name"
  CSS_ROLE_FUNCTION_NONE = 0,
  CSS_ROLE_FUNCTION_NOT,
  CSS_ROLE_FUNCTION_IS,
  CSS_ROLE_FUNCTION_WHERE,
  CSS_ROLE_FUNCTION_NTH,
  CSS_ROLE_FUNCTION_LANG,
  CSS_GROUP_LIMIT = 8,        // selector groups open at once
};

// Media types and threshold kinds.
enum : unsigned {
  CSS_MEDIA_SCREEN = 1,
  CSS_MEDIA_PRINT = 2,
  CSS_MEDIA_OTHER_OF_ALL = 4,
  CSS_MEDIA_UNKNOWN = 128,
  CSS_THRESHOLD_WIDTH = 1,
  CSS_THRESHOLD_RATIO = 2,
  CSS_RATIO_ONE = 256,         // a ratio of 1 in filters
  CSS_RATIO_SLACK = 4,         // aspect-ratio: matches within this
};

// Facts of the device the queries decide at parse time (injected by the owner).
struct CSS_DEVICE {
  unsigned screenWidth = 1920;
  unsigned screenHeight = 1080;
  unsigned colorDepth = 24;
  bool dark = false;           // the dark appearance is selected
  bool motionOff = false;      // transitions and animations switched off
};

class STYL_MNGR {
public:
  STYL_MNGR();
  ~STYL_MNGR();
  STYL_MNGR(const STYL_MNGR&) = delete;
  STYL_MNGR& operator=(const STYL_MNGR&) = delete;

  // Frees the rules, hives, custom names and gradient records and unbinds.
  void Erase();

  // A font weight of 100-900 as a weight class, rounded half up.
  static unsigned BoldnessToWeight(unsigned boldness) { return (boldness * 9 + 450) / 900; }

  // ---- display resolution for absolute lengths (injected by the owner)
  unsigned pixelsPerInch = 96;

  // ---- declaration state
  unsigned property = 0;       // being declared; 0 leaves values in the single slot
  unsigned valueCount = 0;
  unsigned declarationFlags = 0;
  bool numbers = false;        // plain numbers accepted
  unsigned pendingCode = CSS_FUNCTION_NONE;
  unsigned transformKinds = 0;
  unsigned parseFlags = 0;
  unsigned listIndex = 0;      // line position of a grid placement, family position of a font
  unsigned lastLonghand = 0;
  unsigned lastType = 0;       // type of the previous value
  unsigned pendingTag = 0;     // a property-position word that is a tag name
  int commaCount = 0;          // commas of the value: a background's layer, a transition's entry
  unsigned gridPart = 0;       // 0 before the first track, 1 columns, 2 rows
  unsigned declaratorState = 0;  // per-property scratch of the declarators
  RULE::DCLR slots[CSS_SLOT_LIMIT] = {};
  unsigned slotCount = 0;
  RULE::DCLR single{};         // the single-value slot

  // Starts a declaration: resolves the name (or takes property when not 0)
  // and prepares its longhand slots; part is the comma count. False when
  // the name is refused (pendingTag then holds a tag of that name, if any).
  int DumpCategory(TEXT<char16_t>& name, unsigned property, unsigned part);
  // Starts a declaration of a property number; numbers allows plain numbers.
  void BeginDeclaration(unsigned property, bool numbers);
  // Appends the declaration to the builder; false when there was none.
  int InsertDeclaration();
  // A "," in the value: 1 to read on, 0 to skip the rest of the declaration.
  int DumpComma();
  // The entries the declaration would append, in order (slots, transform
  // kinds, then phantoms and list entries); empty when nothing was assigned.
  const RULE::DCLR* LayEntries();
  int LayEntryCount();

  // Places one value for the property being declared (the property's
  // shorthand rules), or into the single slot when there is none. 1 when
  // kept or ignored, 0 when refused, CSS_FUNCTION_REPEAT when a grid
  // template's "repeat" opens a repetition.
  int SetDeclarator(unsigned type, int32_t value);
  // Appends a phantom entry for a var() value at position.
  int AddPhantom(unsigned position, unsigned custom);

  // ---- custom names: equal texts share one number from 203 up; 0 when
  // the numbers are used up (they must fit 12 bits).
  unsigned MakeCustomCategory(const char16_t* text, long count);
  const TEXT<char16_t>* FindCustomName(unsigned number) const;

  // ---- gradient records, numbered from 1; equal records are shared.
  const GRAD* LayGradient(unsigned number) const;
  unsigned LayGradientCount() const { return gradientCount; }

  // ---- font faces (web fonts): faces numbered from 1 by registration; a
  // family is the set of faces of one name, known by its first face's number.
  // A face without an address is a local one the font lookup finds; one
  // with an address is fetched through the linked-resource hook.
  unsigned RegisterFont(const TEXT<char16_t>& family);
  unsigned RegisterFont(const TEXT<char16_t>& family, unsigned descriptor, unsigned format, const TEXT<char>* address,
                        DCMT* document, void* object);
  const TEXT<char16_t>* LayFontFace(unsigned number) const;
  const STYL_FACE* LayFace(unsigned number) const;
  STYL_FACE* LayFace(unsigned number);
  unsigned LayFaceCount() const { return faceCount; }
  // One token of an @font-face block: a descriptor name, ":", or a value.
  void ParseFontDescriptor(const TEXT<char16_t>& token);
  // An @font-face block's text: its descriptors, then the face registered.
  void ReadFontFace(const char16_t* text, long count);
  static unsigned StretchingToWideness(const char16_t* keyword);
  // The family to use of four (0 ends the list), or 0 when the first is 0.
  unsigned ChooseFontFace(const unsigned* families) const;
  // Whether a ready face of the family was found or downloaded (of kind, or
  // of either kind when kind is 0).
  bool HasFontFamily(unsigned family, unsigned kind = 0) const;
  // Up to eight file names of the ready faces of family nearest to the
  // wanted descriptor; the family name, or null when none is ready.
  const TEXT<char16_t>* ChooseFontInstance(unsigned family, unsigned descriptor,
                                           const TEXT<char16_t>** files) const;
  // Appends the document of every downloaded face that is ready; 1 when the
  // list holds any afterwards.
  int ListImportedFonts(LIST<DCMT*>& list) const;
  // The page reports a downloaded face complete with its local file.
  void MarkFontReady(unsigned number, const TEXT<char16_t>& file);
  // Installed fonts: the kind of face the lookup found for a family name
  // (STYL_FACE_SYSTEM, STYL_FACE_FILE, or 0 when none), injected by the owner.
  unsigned (*localFontHook)(void* context, const TEXT<char16_t>& family) = nullptr;
  void* localFontContext = nullptr;
  // Downloads: the page's linked resource for a font address, or null.
  DCMT* (*linkedFontHook)(void* context, const TEXT<char>& address, unsigned format) = nullptr;
  void* linkedFontContext = nullptr;

  // The number of an existing custom name, or 0; registers nothing.
  unsigned FindCustomCategory(const char16_t* text, long count) const;

  // The pending code a value function name sets, or 0 for no function.
  static unsigned FunctionCodeOf(const char16_t* name);

  // ---- documents named by url(): resolved against the sheet's address and
  // granted by the owner (picture: the property shows it as a picture);
  // the number of the granted document, 0 when none is granted.
  TEXT<char> baseAddress;
  // The base address (UTF-8) of a sheet's document, or of the page's own
  // document when null; each parse reads it into baseAddress.
  void (*baseHook)(void* context, const DCMT* document, TEXT<char>& base) = nullptr;
  unsigned (*documentHook)(void* context, const WURI& address, bool picture) = nullptr;
  void* documentContext = nullptr;
  // The document of a granted number, or null.
  DCMT* (*findDocumentHook)(void* context, unsigned number) = nullptr;
  // 1 when the document is a picture, with its intrinsic size {width,
  // height, ratio width, ratio height} (zeros until it has a content
  // handler); 0 for any other document.
  int (*pictureHook)(void* context, const DCMT* document, int size[4]) = nullptr;
  // The text of a document that is not a picture; 0 when it has none yet.
  int (*sourceHook)(void* context, const DCMT* document, TEXT<char16_t>& text) = nullptr;
  DCMT* FindDocument(unsigned number) const {
    return number && findDocumentHook ? findDocumentHook(documentContext, number) : nullptr;
  }
  int InspectPicture(const DCMT* document, int size[4]) const {
    size[0] = size[1] = size[2] = size[3] = 0;
    return document && pictureHook ? pictureHook(documentContext, document, size) : 0;
  }

  // ---- value dispatch
  // One value token (or a function's argument text) to the parser the
  // pending function code names; 1 when accepted.
  int DumpSetting(TEXT<char16_t>& token);
  // A whole value text cut into tokens and functions, each dispatched; the
  // fallbacks of var(), env() and the tracks of repeat() are read this way.
  int AnalyzeValue(const char16_t* text, long count);

  // ---- value parsers: 1 when the text was accepted and stored
  int AssignQuantity(TEXT<char16_t>& text);
  int AssignTuple(TEXT<char16_t>& text, unsigned kind);  // kind 1: four items, 2: up to two
  int AssignUri(TEXT<char16_t>& text);
  int AssignLabel(TEXT<char16_t>& text);
  int AssignSwitching(TEXT<char16_t>& text);
  int AssignVariable(TEXT<char16_t>& text);
  int AssignRepetition(TEXT<char16_t>& text);
  int AssignFraming(TEXT<char16_t>& text, unsigned kind);  // 1 fit-content, 2 minmax
  int AssignPower(TEXT<char16_t>& text, unsigned kind);    // 2 pow(), else exp()
  int AssignPreference(TEXT<char16_t>& text);
  // calc(): the property receives the formula's custom name and the terms
  // are appended to the rule being built under that name.
  int AssignFormula(TEXT<char16_t>& text);
  // min() (kind 1) or max() (kind 2) of two quantities.
  int AssignBoundary(TEXT<char16_t>& text, unsigned kind);
  int AssignPriority(TEXT<char16_t>& text);
  int AssignKey(TEXT<char16_t>& text);
  int AssignCounter(TEXT<char16_t>& text, bool nested);
  // A quoted string's text (the quotes and escapes read).
  int AssignString(TEXT<char16_t>& text);
  int AssignCode(TEXT<char16_t>& text);
  int AssignName(TEXT<char16_t>& text);
  int AssignColor(TEXT<char16_t>& text, unsigned kind);
  int AssignGradient(TEXT<char16_t>& text, unsigned kind);

  // ---- selector building: the parser calls these as it reads a selector
  HASH<TEXT<char16_t>>* atoms = nullptr;  // the page's atom table
  // Custom tag numbers come from the page's parser; without one an unknown
  // tag never matches.
  unsigned (*customTagHook)(void* context, const TEXT<char16_t>& name) = nullptr;
  void* customTagContext = nullptr;
  // A document in XML syntax: its element names are in lower case, and a
  // selector's tag name matches only when written so.
  bool caseSensitiveTags = false;
  RULE builder;
  RULE::SLCT step{};          // the step being built
  unsigned combinator = CSS_COMBINATOR_LIST;
  unsigned roleFunction = CSS_ROLE_FUNCTION_NONE;  // set by a functional pseudo name

  int InsertSelector(int boundary);
  void SetCombinator(unsigned kind) { combinator = kind; }
  int DumpSelectorTag(TEXT<char16_t>& text, unsigned tag);
  int DumpKeyName(TEXT<char16_t>& text, unsigned key);
  void SetKeyOperator(uint32_t op) { step.word = (step.word & ~uint32_t(CSS_OPERATOR_MASK)) | op; }
  int DumpKeyValue(TEXT<char16_t>& text);
  int DumpSelectorRole(TEXT<char16_t>& text, unsigned form);
  int DumpSelectorRange(TEXT<char16_t>& text);
  int OpenNegation();
  int OpenAlternation(unsigned where);
  int CloseStackLevel();
  int DumpMorphOffset(TEXT<char16_t>& text);
  // Empties the builder and the selector state.
  void ResetSelector();

  // ---- media queries
  CSS_DEVICE device;
  // A media query list (depth 0) or a group of it; at depth 0 the filters of
  // the queries that hold go into the builder. Non-zero when any query holds.
  int ParseEquipment(const char16_t*& cursor, unsigned depth, RULE::FLTR& scratch);
  int ParseMediaCondition(TEXT<char16_t>& feature, RULE::FLTR& filter);
  unsigned ParseMediaLimit(const char16_t* text);
  static unsigned ParseMediaRatio(const char16_t* text);
  void SetDeviceFilter(unsigned types, const RULE::FLTR& filter);
  void AddThreshold(unsigned value, unsigned kind);
  int CheckThresholds(unsigned lowWidth, unsigned highWidth, unsigned lowRatio, unsigned highRatio) const;
  unsigned LayThresholdCount() const { return thresholdCount; }
  // A feature condition (@supports); non-zero when it holds.
  int ParseFeature(const char16_t*& cursor, unsigned flags);
  // Whether text parses as declarations (flags 32) or a selector (16).
  int CheckFeatureSyntax(const TEXT<char16_t>& text, unsigned flags);

  // ---- the sheet parser
  // Binds the manager to a page's atom table; Analyze refuses to run unbound.
  int Configure(HASH<TEXT<char16_t>>* atoms);
  // Parses style text: a sheet into the element's hive, a style attribute
  // into its specific rule, or selectors, declarations or a media list into
  // target. Non-zero when a rule with declarations was filed.
  int Analyze(const TEXT<char16_t>& text, DCMT* document, HTML_ELMT* element, int position,
              RULE* target, unsigned flags);
  void InitializeParsing(HTML_ELMT* element, int position, RULE* target, unsigned flags);
  // The user's style sheet (UTF-8), filed as user rules in a hive of its
  // own before every page sheet; non-zero when a rule was filed.
  int LoadPreferences(const TEXT<char>& sheet);

  // ---- rules
  // Files the builder (hive, specific rule, target); non-zero when a rule
  // with declarations was filed.
  int RegisterRule(int final);
  STYL_HIVE* GrantHiveFor(HTML_ELMT* element);
  // The hive an element owns, or null; none is made.
  STYL_HIVE* FindHiveOf(const HTML_ELMT* element) const;
  // Removes and frees the rule at index; the cursor moves to the rule that
  // followed it, or to the one before when it was the last. 0 when there is
  // no such rule.
  static int DropHiveRule(STYL_HIVE* hive, int index);
  // The hive of the user's sheet: owner null, before every other hive.
  STYL_HIVE* GrantUserHive();
  static void BuildRuleTraits(RULE& rule);
  static void WrapAlternation(RULE& rule, int stop);
  int AscendDegree(unsigned flags);
  int DescendDegree();
  static unsigned ArtificialsToFeatures(unsigned stepFlags, unsigned ruleFlags);
  int MakeSelectorBundle(const TEXT<char16_t>& name, const TEXT<char16_t>& selector);
  int DumpSelectorBundle(TEXT<char16_t>& name, unsigned form);
  const STYL_BUNDLE* FindBundle(const TEXT<char16_t>& name) const;
  // The hives in order of their owners' sheet order.
  STYL_HIVE* const* LayHives() const { return hives; }
  int LayHiveCount() const { return hiveCount; }
  // Non-zero once a rule was filed whose match depends on the element's
  // siblings (a "+" or "~" step, a position among siblings); stays set until
  // the rules are erased.
  bool SiblingsMatter() const { return siblingRules != 0; }
  static bool DependsOnSiblings(const RULE& rule);
  // The specific record of a number (an element's style attribute), or null.
  FILED_RULE* FindSpecificRule(unsigned number) const;
  int LaySpecificCount() const { return specificCount; }

  // ---- selector matching
  // Non-zero when the rule applies to element; specificity receives the
  // highest among the matching alternatives. Outside callers pass no resume
  // position and mode 0; with a resume position (a group's last step) the
  // group alone is evaluated and resume receives its first step.
  int IsApplicable(RULE& rule, HTML_ELMT* element, unsigned& specificity, RULE::SLCT** resume,
                   unsigned mode);
  // Non-zero when one step matches the element.
  int SelectorMatches(RULE::SLCT* step, HTML_ELMT* element, RULE& rule);
  static uint64_t CodifyAttribute(const char16_t* text, long length);
  // The weight of one step (a group's open step counts only its own tests).
  static uint32_t StepSpecificity(const RULE::SLCT& step);
  // a + b with each field saturated.
  static uint32_t AddSpecificity(uint32_t a, uint32_t b);
  // The page's target element, when the manager serves a page; without one
  // :target always passes.
  HTML_ELMT* const* targetElement = nullptr;

  // ---- computed style
  // Runs the cascade for one element into out, which the caller zeroed:
  // inherited values, presentational hints, the style attribute, the rules
  // of every hive whose filters admit the viewport (medium 2: print; ratio:
  // width x 256 / height), then the declarations that refer to variables.
  // 1, or 0 for no element.
  int Profile(HTML_ELMT* element, unsigned medium, int width, int ratio, STYL& out);
  // The trait mask of the element and its element ancestors: tag, id and
  // class bits the rules' trait words are checked against.
  static uint64_t MakeElementTraits(const HTML_ELMT* element);
  // A stored record equal to style, shared (its use count raised) when one
  // exists, else a new stored copy; null when out of memory.
  STYL* StoreStyle(const STYL& style);
  // One user of a stored record goes; the record is freed with its last user.
  void ReleaseStyle(STYL* style);
  unsigned LayStyleCount() const;
  // Compares an element's old and new records: ORs the layout and paint
  // classes into its redraw word and the triggers of the animated
  // properties that changed into its trigger word; the classes.
  static unsigned TakeStyleChanges(HTML_ELMT* element, const STYL& before, const STYL& after);
  // The element's style attribute was parsed into rule number (0: none):
  // its stored record is updated in place of a full restyle when it can be.
  void SetSpecificRule(HTML_ELMT* element, unsigned number, const RULE* before, const RULE* after);
  // Styles one element on demand: profiles it, keeps its pseudo-element
  // children in step, fills generated text, records the changes and stores
  // or shares the record. 0 when the element is not styled (not rendered,
  // hidden or transparent), else 1.
  int Stylize(HTML_ELMT* element, unsigned medium, int width, int ratio, HTML_TREE* tree);
  // The text children of a ::before or ::after node from the content items.
  void PerformInjections(HTML_ELMT* node, const STYL& style, HTML_TREE& tree);
  // Re-expands a shorthand that held a reference from its resolved pieces
  // into longhand declarations of out; non-zero when out received some.
  int ResolvePhantom(unsigned property, unsigned position, const RULE::DCLR* pieces, int count, unsigned flags,
                     RULE& out);

  // ---- keyframe animations: one record per @keyframes name, numbered from
  // 1 in order of creation; animation-name values hold the number.
  struct MRPH {
    TEXT<char16_t> name;
    unsigned number = 0;
    RULE** keyframes = nullptr;  // in source order; each step holds an offset
    int count = 0;
    int size = 0;
    int cursor = -1;             // the keyframe used last
    MRPH() = default;
    MRPH(const MRPH&) = delete;
    MRPH& operator=(const MRPH&) = delete;
    ~MRPH() { Clear(); }
    void Clear();
    int Append(const RULE& keyframe);
  };
  // The record of a name (ASCII letters folded), made when absent; null
  // when out of memory.
  MRPH* GrantMorph(const TEXT<char16_t>& name);
  MRPH* FindMorph(unsigned number) const;
  unsigned LayMorphCount() const { return morphCount; }
  // Applies keyframe index to the element's stored style: the last
  // keyframe's declarations, then the indexed one's animatable ones. The
  // keyframe count for index 0, the keyframe's offset for a later one; 0
  // when anything is missing.
  int ApplyMorphGrade(MRPH* animation, int index, HTML_ELMT* element);
  // Applies keyframe index to a working copy of a style the same way,
  // storing nothing: the number of settings taken.
  int ComposeMorphGrade(MRPH* animation, int index, HTML_ELMT* element, STYL& working);
  // Keeps the last keyframe's declarations in the element's specific rule;
  // a later end replaces them rather than adding more.
  void SetMorphResident(MRPH* animation, HTML_ELMT* element);
  // The element's specific rule, made (with no declarations) when absent.
  FILED_RULE* GrantSpecificRule(HTML_ELMT* element);

  // ---- imported sheets: the page fetches the sheet of an @import and
  // answers the element that will hold it (its hive receives the sheet,
  // analyzed with that element), or null. Imports nest at most
  // CSS_IMPORT_DEPTH_LIMIT deep and never import a sheet of their own chain.
  HTML_ELMT* (*importHook)(void* context, const WURI& address, unsigned flags, DCMT* document,
                           HTML_ELMT* element) = nullptr;
  void* importContext = nullptr;
  // The import depth of a sheet holder: 0 for a sheet of the page.
  unsigned LayImportDepth(const HTML_ELMT* holder) const;

  // ---- at-rules
  void DumpDirective(TEXT<char16_t>& keyword);
  void DumpArgument(TEXT<char16_t>& token);
  unsigned ApplyDirective(unsigned how);

private:
  // Parser state
  unsigned state = CSS_STATE_IDLE;
  unsigned returnState = CSS_STATE_IDLE;
  uint64_t blockStack = 0;
  unsigned nestingDepth = 0;
  bool nestedFromBlock = false;   // the nested rule was opened in a declaration block
  bool refused = false;           // the rule being read is refused
  bool importsClosed = false;     // a rule other than an import came first: imports are ignored
  unsigned directiveCondition = 0;
  unsigned directiveColon = 0;
  unsigned directiveState = 0;
  char16_t directiveTerminator = 0;
  TEXT<char16_t> directiveArgument;
  TEXT<char16_t> token;
  HTML_ELMT* element = nullptr;
  DCMT* document = nullptr;
  RULE* target = nullptr;
  STYL_HIVE* hive = nullptr;
  int insertPosition = -1;
  bool inKeyframes = false;
  int filed = 0;                  // a rule with declarations was filed by this call
  RULE::FLTR mediaSaved[8][2];    // filters of the enclosing media blocks
  unsigned mediaDepth = 0;
  const STYL_MNGR* bundleSource = nullptr;  // custom selectors of the manager a nested parse serves

  void Run(const char16_t* text, long count);
  void PushBlock(unsigned kind) { blockStack = blockStack << 6 | kind; }
  // Ten levels of 6 bits fit the block stack.
  bool HasBlockRoom() const { return !(blockStack >> 54); }
  void PopBlock() { blockStack >>= 6; }
  unsigned TopBlock() const { return unsigned(blockStack & 63); }
  unsigned EnclosingBlock() const { return unsigned(blockStack >> 6 & 63); }
  void OpenNested(unsigned combinator);
  void CloseRuleBlock();
  bool RecoverInGroup(const char16_t* s, long& i, long n);
  void ClearDeclaration();
  void PrepareSlots(unsigned part);
  int PlaceFour(unsigned type, int32_t value, bool corners);
  void Put(unsigned slot, unsigned type, int32_t value);
  void PutLine(unsigned type, int32_t value);
  void FlushGridSlots();
  void OpenGridTemplate();
  int AppendGridEntry(unsigned longhand, unsigned type, int32_t value);
  int SetGridTemplate(unsigned type, int32_t value);
  void FileInHive(const RULE& rule);
  void EraseRules();
  int FileSpecific();

  STYL_HIVE** hives = nullptr;
  int hiveCount = 0;
  int hiveSize = 0;
  unsigned hiveCounter = 0;
  unsigned siblingRules = 0;
  FILED_RULE** specifics = nullptr;
  int specificCount = 0;
  int specificSize = 0;
  unsigned specificCounter = 0;
  STYL_BUNDLE** bundles = nullptr;
  int bundleCount = 0;
  int bundleSize = 0;
  RULE::DCLR* assembled = nullptr;
  int assembledSize = 0;
  int assembledCount = 0;

  uint32_t* thresholds = nullptr;
  unsigned thresholdCount = 0;
  unsigned thresholdSize = 0;
  void MakeUniversal();
  unsigned groupKinds[CSS_GROUP_LIMIT] = {};
  unsigned groupDepth = 0;

  int AppendEntry(unsigned target, unsigned flags, unsigned type, int32_t value);
  // Stores a colour or gradient text holding var() for the cascade.
  int Defer(TEXT<char16_t>& text, unsigned kind);
  void NoteTransform(unsigned code, unsigned kind, bool second);
  int AssignAreaNames(const TEXT<char16_t>& text);
  int StoreCustom(unsigned type, const char16_t* text, long count);
  int AssignQuantityOrCode(const char16_t* text, long count);
  int AnalyzeNested(const char16_t* text, long count);
  // A formula's operand or function into an entry of formula number K.
  int AppendTerm(unsigned formula, unsigned index, unsigned flags);
  bool HoldsTerms(unsigned formula) const;

  unsigned nesting = 0;

  // Sheets requested by @import: the holder, its address, the holder of the
  // sheet that imported it, and its depth.
  struct STYL_IMPORT {
    HTML_ELMT* holder;
    TEXT<char> address;
    HTML_ELMT* from;
    unsigned depth;
  };
  STYL_IMPORT** imports = nullptr;
  unsigned importCount = 0;
  unsigned importSize = 0;
  void RequestImport();
  const STYL_IMPORT* FindImport(const HTML_ELMT* holder) const;

  MRPH** morphs = nullptr;
  unsigned morphCount = 0;
  unsigned morphSize = 0;
  MRPH* currentMorph = nullptr;          // the @keyframes block being read
  void EraseMorphs();

  struct STYL_STORE* store = nullptr;   // stored computed records
  int lastSpecific = 0;                  // index of the specific rule found last
  STYL_WEIGHTS* cascadeWeights = nullptr; // the cascade's table, kept between elements
  void EraseStyles();

  // One alternative, steps low to high, against subject; the group marks
  // of steps ownOpen and ownClose (the group being evaluated) are ignored.
  int MatchAlternative(RULE& rule, int low, int high, int ownOpen, int ownClose, HTML_ELMT* subject,
                       unsigned depth);
  int MatchGroup(RULE& rule, int open, int close, HTML_ELMT* element, unsigned depth);

  RULE::DCLR* entries = nullptr;
  int entryCount = 0;
  int entrySize = 0;
  STYL_FACE** faces = nullptr;
  STYL_FACE_READER* faceReader = nullptr;
  void EraseFaces();
  unsigned faceCount = 0;
  unsigned faceSize = 0;
  TEXT<char16_t>** customNames = nullptr;
  unsigned customCount = 0;
  unsigned customSize = 0;
  GRAD** gradients = nullptr;
  unsigned gradientCount = 0;
  unsigned gradientSize = 0;
};

// The list marker code a counter written in the list style keyword shows
// (decimal for a keyword that is no list style, STYL_COUNTER_SHAPE_NONE
// for none).
unsigned CounterShape(unsigned keyword);
