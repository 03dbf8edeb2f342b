// HTML_RGST: the fixed HTML vocabulary. Tag ids are rows of the tag table,
// attribute numbers index an element's 24 slots (1-7 global, 8 up the tag's
// own), hook ids number the event-handler attributes, setting ids the
// keywords of attribute values; named character references decode here.
// Static lookups over constant tables: allocation-free, any thread.
#pragma once

// Tag ids.
enum : unsigned {
  HTML_TAG_NONE = 0,
  HTML_TAG_A = 1,
  HTML_TAG_ABBR = 2,
  HTML_TAG_ACRONYM = 3,
  HTML_TAG_ADDRESS = 4,
  HTML_TAG_AREA = 5,
  HTML_TAG_ARTICLE = 6,
  HTML_TAG_ASIDE = 7,
  HTML_TAG_AUDIO = 8,
  HTML_TAG_B = 9,
  HTML_TAG_BASE = 10,
  HTML_TAG_BASEFONT = 11,
  HTML_TAG_BDI = 12,
  HTML_TAG_BDO = 13,
  HTML_TAG_BIG = 14,
  HTML_TAG_BLOCKQUOTE = 15,
  HTML_TAG_BODY = 16,
  HTML_TAG_BR = 17,
  HTML_TAG_BUTTON = 18,
  HTML_TAG_CANVAS = 19,
  HTML_TAG_CAPTION = 20,
  HTML_TAG_CENTER = 21,
  HTML_TAG_CIRCLE = 22,
  HTML_TAG_CITE = 23,
  HTML_TAG_CLIPPATH = 24,
  HTML_TAG_CODE = 25,
  HTML_TAG_COL = 26,
  HTML_TAG_COLGROUP = 27,
  HTML_TAG_DATA = 28,
  HTML_TAG_DATALIST = 29,
  HTML_TAG_DD = 30,
  HTML_TAG_DEFS = 31,
  HTML_TAG_DEL = 32,
  HTML_TAG_DETAILS = 33,
  HTML_TAG_DFN = 34,
  HTML_TAG_DIALOG = 35,
  HTML_TAG_DIR = 36,
  HTML_TAG_DIV = 37,
  HTML_TAG_DL = 38,
  HTML_TAG_DT = 39,
  HTML_TAG_ELLIPSE = 40,
  HTML_TAG_EM = 41,
  HTML_TAG_EMBED = 42,
  HTML_TAG_FIELDSET = 43,
  HTML_TAG_FIGCAPTION = 44,
  HTML_TAG_FIGURE = 45,
  HTML_TAG_FONT = 46,
  HTML_TAG_FOOTER = 47,
  HTML_TAG_FORM = 48,
  HTML_TAG_FRAME = 49,
  HTML_TAG_FRAMESET = 50,
  HTML_TAG_G = 51,
  HTML_TAG_H1 = 52,
  HTML_TAG_H2 = 53,
  HTML_TAG_H3 = 54,
  HTML_TAG_H4 = 55,
  HTML_TAG_H5 = 56,
  HTML_TAG_H6 = 57,
  HTML_TAG_HEAD = 58,
  HTML_TAG_HEADER = 59,
  HTML_TAG_HGROUP = 60,
  HTML_TAG_HR = 61,
  HTML_TAG_HTML = 62,
  HTML_TAG_I = 63,
  HTML_TAG_IFRAME = 64,
  HTML_TAG_IMAGE = 65,
  HTML_TAG_IMG = 66,
  HTML_TAG_INPUT = 67,
  HTML_TAG_INS = 68,
  HTML_TAG_ISINDEX = 69,
  HTML_TAG_KBD = 70,
  HTML_TAG_KEYGEN = 71,
  HTML_TAG_LABEL = 72,
  HTML_TAG_LEGEND = 73,
  HTML_TAG_LI = 74,
  HTML_TAG_LINE = 75,
  HTML_TAG_LINEARGRADIENT = 76,
  HTML_TAG_LINK = 77,
  HTML_TAG_MAIN = 78,
  HTML_TAG_MAP = 79,
  HTML_TAG_MARK = 80,
  HTML_TAG_MASK = 81,
  HTML_TAG_MENU = 82,
  HTML_TAG_MENUITEM = 83,
  HTML_TAG_META = 84,
  HTML_TAG_METER = 85,
  HTML_TAG_NAV = 86,
  HTML_TAG_NOBR = 87,
  HTML_TAG_NOEMBED = 88,
  HTML_TAG_NOFRAMES = 89,
  HTML_TAG_NOSCRIPT = 90,
  HTML_TAG_OBJECT = 91,
  HTML_TAG_OL = 92,
  HTML_TAG_OPTGROUP = 93,
  HTML_TAG_OPTION = 94,
  HTML_TAG_OUTPUT = 95,
  HTML_TAG_P = 96,
  HTML_TAG_PARAM = 97,
  HTML_TAG_PATH = 98,
  HTML_TAG_PATTERN = 99,
  HTML_TAG_PICTURE = 100,
  HTML_TAG_POLYGON = 101,
  HTML_TAG_POLYLINE = 102,
  HTML_TAG_PRE = 103,
  HTML_TAG_PROGRESS = 104,
  HTML_TAG_Q = 105,
  HTML_TAG_RADIALGRADIENT = 106,
  HTML_TAG_RECT = 107,
  HTML_TAG_S = 108,
  HTML_TAG_SAMP = 109,
  HTML_TAG_SCRIPT = 110,
  HTML_TAG_SECTION = 111,
  HTML_TAG_SELECT = 112,
  HTML_TAG_SMALL = 113,
  HTML_TAG_SOURCE = 114,
  HTML_TAG_SPAN = 115,
  HTML_TAG_STOP = 116,
  HTML_TAG_STRIKE = 117,
  HTML_TAG_STRONG = 118,
  HTML_TAG_STYLE = 119,
  HTML_TAG_SUB = 120,
  HTML_TAG_SUMMARY = 121,
  HTML_TAG_SUP = 122,
  HTML_TAG_SVG = 123,
  HTML_TAG_TABLE = 124,
  HTML_TAG_TBODY = 125,
  HTML_TAG_TD = 126,
  HTML_TAG_TEMPLATE = 127,
  HTML_TAG_TEXT = 128,
  HTML_TAG_TEXTAREA = 129,
  HTML_TAG_TFOOT = 130,
  HTML_TAG_TH = 131,
  HTML_TAG_THEAD = 132,
  HTML_TAG_TIME = 133,
  HTML_TAG_TITLE = 134,
  HTML_TAG_TR = 135,
  HTML_TAG_TRACK = 136,
  HTML_TAG_TSPAN = 137,
  HTML_TAG_TT = 138,
  HTML_TAG_U = 139,
  HTML_TAG_UL = 140,
  HTML_TAG_USE = 141,
  HTML_TAG_VAR = 142,
  HTML_TAG_VIDEO = 143,
  HTML_TAG_WBR = 144,
  HTML_TAG_LAST = 144,
  HTML_TAG_ROOT = 145,  // a tree's root; the parse's base and a fragment's bound
  HTML_TAG_FIRST_LINE = 146,
  HTML_TAG_FIRST_LETTER = 147,
  HTML_TAG_BEFORE = 148,
  HTML_TAG_AFTER = 149,
  HTML_TAG_PLACEHOLDER = 150,
  HTML_TAG_SCROLLBAR = 151,
  HTML_TAG_ANONYMOUS = 152,    // a box the layout makes around loose text of a container
  HTML_TAG_CUSTOM_BASE = 155,  // custom tag n has id 155 + n
  HTML_TAG_CUSTOM_LAST = 255,  // a node keeps its tag in one byte
};

// Content-model words: kind (bits 12-15), level (8-11), rank (4-7), flavour (0-3).
enum : unsigned {
  HTML_MODEL_VOID = 0x1091,
  HTML_MODEL_RAW_TEXT = 0x1092,
  HTML_MODEL_ESCAPABLE_RAW_TEXT = 0x1093,
  HTML_MODEL_PHRASING = 0x1294,  // and every custom tag; the least word that holds content
  HTML_MODEL_TBODY = 0x2280,
  HTML_MODEL_TR = 0x2270,
  HTML_MODEL_DIV = 0x4210,
  HTML_MODEL_HEAD = 0x43F0,
  HTML_MODEL_BODY = 0x44F0,
  HTML_MODEL_HTML = 0x45F0,
  HTML_KIND_INLINE = 1,
  HTML_KIND_STRUCTURE = 2,
  HTML_KIND_BLOCK = 4,
};
inline unsigned HtmlModelKind(unsigned model) { return (model >> 12) & 15; }
inline unsigned HtmlModelLevel(unsigned model) { return (model >> 8) & 15; }
inline unsigned HtmlModelRank(unsigned model) { return (model >> 4) & 15; }
inline unsigned HtmlModelFlavour(unsigned model) { return model & 15; }

// Attribute numbers shared by every tag; a tag's own start at 8.
enum : unsigned {
  HTML_KEY_NONE = 0,
  HTML_KEY_ID = 1,
  HTML_KEY_CLASS = 2,
  HTML_KEY_STYLE = 3,
  HTML_KEY_LANG = 4,
  HTML_KEY_TABINDEX = 5,
  HTML_KEY_TITLE = 6,
  HTML_KEY_HIDDEN = 7,
  HTML_KEY_OWN_FIRST = 8,
  HTML_KEY_SLOTS = 24,  // numbers 0-23
  HTML_GLOBAL_KEY_COUNT = 8,
};

// Setting ids configuration stores in an element's align, valign, mode and
// extra values (rows of the setting table).
enum : unsigned {
  HTML_SETTING_ABOVE = 1,
  HTML_SETTING_ABSMIDDLE = 2,
  HTML_SETTING_ALL = 3,
  HTML_SETTING_BELOW = 7,
  HTML_SETTING_BORDER = 10,
  HTML_SETTING_BOTTOM = 11,
  HTML_SETTING_BOX = 12,
  HTML_SETTING_BUTTON = 13,
  HTML_SETTING_CENTER = 14,
  HTML_SETTING_CHAR = 15,
  HTML_SETTING_CHECKBOX = 16,
  HTML_SETTING_CIRCLE = 17,
  HTML_SETTING_COLS = 20,
  HTML_SETTING_DISC = 22,
  HTML_SETTING_FILE = 24,
  HTML_SETTING_GROUPS = 28,
  HTML_SETTING_HIDDEN = 29,
  HTML_SETTING_HSIDES = 30,
  HTML_SETTING_IMAGE = 31,
  HTML_SETTING_LEFT = 33,
  HTML_SETTING_LHS = 34,
  HTML_SETTING_MIDDLE = 37,
  HTML_SETTING_NONE = 40,
  HTML_SETTING_PASSWORD = 42,
  HTML_SETTING_RADIO = 45,
  HTML_SETTING_RESET = 48,
  HTML_SETTING_RHS = 49,
  HTML_SETTING_RIGHT = 50,
  HTML_SETTING_ROWS = 53,
  HTML_SETTING_SQUARE = 55,
  HTML_SETTING_SUBMIT = 56,
  HTML_SETTING_TOP = 59,
  HTML_SETTING_VOID = 61,
  HTML_SETTING_VSIDES = 62,
};

// Table sizes (row 0 of each is empty).
enum : unsigned {
  HTML_TAG_ROW_COUNT = 145,
  HTML_HOOK_COUNT = 56,  // ids 0-55; 56 stands for any other event name
  HTML_HOOK_OTHER = 56,
  HTML_SETTING_ROW_COUNT = 66,
  HTML_SYMBOL_ROW_COUNT = 257,
};

struct HTML_TAG_ROW {
  const char* name;          // upper case, '_' for '-'
  const char* const* keys;   // own attribute names in collation order
  unsigned count;            // 8 + own attributes, at most 24
  unsigned model;            // content-model word
};

struct HTML_SYMBOL_ROW {
  const char* name;
  unsigned code;
};

extern const HTML_TAG_ROW HtmlTagTable[HTML_TAG_ROW_COUNT];
extern const char* const HtmlGlobalKeyTable[HTML_GLOBAL_KEY_COUNT];
extern const char* const HtmlHookTable[HTML_HOOK_COUNT];
extern const char* const HtmlSettingTable[HTML_SETTING_ROW_COUNT];
extern const HTML_SYMBOL_ROW HtmlSymbolTable[HTML_SYMBOL_ROW_COUNT];

template<class T> class TEXT;

class HTML_RGST {
public:
  static unsigned FindTag(const char16_t* name);
  static const char* LayTagName(unsigned tag);
  static unsigned LayTagModel(unsigned tag);
  // Whether the tag's content is raw text written back as it stands: the
  // raw-text models (script, style, iframe), and noembed and noframes, whose
  // content browsers read as raw text though it takes a block's place.
  static bool HoldsRawText(unsigned tag);
  static unsigned FindKey(unsigned tag, const char16_t* name);
  static const char* LayKeyName(unsigned tag, unsigned key);
  static unsigned LayKeyCount(unsigned tag);
  static unsigned FindHook(const char16_t* name);
  static const char* LayHookName(unsigned hook);
  static unsigned LayHookCount() { return HTML_HOOK_COUNT; }
  static unsigned FindSetting(const char16_t* name);
  // Code point of a reference name (exact, case-sensitive, whole name); 0 when unknown.
  static unsigned DecodeSymbol(const char16_t* name);
  // Registry spelling to HTML spelling in place: '_' to '-', ASCII lower case.
  static TEXT<char16_t>& Normalize(TEXT<char16_t>& text);
};
