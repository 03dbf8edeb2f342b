// Encoded style values: every parsed style value is a type code and a 32-bit
// number. The codes, flags, scales and the packing of the 32-bit value word
// that the whole web engine decodes are named here.
#pragma once
#include <cstdint>

// Type codes. 2-17 are quantities (a declarator takes any of them as a
// number or length).
enum : unsigned {
  CSS_TYPE_NONE = 0,
  CSS_TYPE_INTEGER = 2,
  CSS_TYPE_NUMBER = 3,      // hundredths
  CSS_TYPE_PIXELS = 4,      // whole pixels
  CSS_TYPE_EM = 5,          // hundredths from here to CSS_TYPE_FR
  CSS_TYPE_EX = 6,          // ex and ch
  CSS_TYPE_LH = 7,
  CSS_TYPE_REM = 8,
  CSS_TYPE_RLH = 9,
  CSS_TYPE_VW = 10,
  CSS_TYPE_VH = 11,
  CSS_TYPE_PERCENT = 12,
  CSS_TYPE_FR = 13,
  CSS_TYPE_FORMULA = 14,    // custom name of the formula text
  CSS_TYPE_ANGLE = 15,      // hundredths of a degree
  CSS_TYPE_TIME = 16,       // milliseconds
  CSS_TYPE_SPAN = 17,
  CSS_TYPE_COLOR = 19,      // packed 0xAARRGGBB
  CSS_TYPE_DEFERRED_RGB = 20,
  CSS_TYPE_DEFERRED_RGBA = 21,
  CSS_TYPE_DEFERRED_HSL = 22,
  CSS_TYPE_DEFERRED_HSLA = 23,
  CSS_TYPE_GRADIENT = 24,   // gradient record number
  CSS_TYPE_DEFERRED_LINEAR = 25,
  CSS_TYPE_DEFERRED_RADIAL = 26,
  CSS_TYPE_NAME = 27,
  CSS_TYPE_ROW_NAME = 28,
  CSS_TYPE_LABEL = 29,
  CSS_TYPE_CHARACTER = 30,
  CSS_TYPE_ATTRIBUTE = 32,
  CSS_TYPE_FONT_FACE = 33,
  CSS_TYPE_DOCUMENT = 34,
  CSS_TYPE_KEYWORD = 35,
  CSS_TYPE_PROPERTY = 36,
  CSS_TYPE_PHANTOM = 37,
  CSS_TYPE_KEYFRAMES = 38,
  CSS_TYPE_COUNTER = 39,
  CSS_TYPE_INHERIT = 40,
};

// Flags of a declaration entry.
enum : unsigned {
  CSS_FLAG_IMPORTANT = 0x01,
  CSS_FLAG_USER_IMPORTANT = 0x02,
  CSS_FLAG_MINIMUM = 0x04,
  CSS_FLAG_MAXIMUM = 0x08,   // also: auto given beside an aspect ratio
  CSS_FLAG_AUTO_REPEAT = 0x10,  // always set on phantom entries
  CSS_FLAG_SLASH = 0x20,
  CSS_FLAG_DEFERRED = 0x40,  // a custom name holding a colour or gradient text with var()
};

// Reserved colours; any colour whose four bytes are zero is stored as
// CSS_COLOR_TRANSPARENT, so a parsed colour is never CSS_COLOR_NONE.
enum : unsigned {
  CSS_COLOR_NONE = 0,
  CSS_COLOR_TRANSPARENT = 1,
  CSS_COLOR_CURRENT = 2,
  CSS_COLOR_INHERIT = 3,
};

// Keyword numbers code names.
enum : unsigned {
  CSS_SETTING_INHERIT = 89,
  CSS_SETTING_INITIAL = 90,
  CSS_SETTING_UNSET = 226,
};

// Keyword numbers the declarators place (rows of the keyword table).
enum : unsigned {
  CSS_SETTING_ALL = 3,
  CSS_SETTING_AUTO = 8,
  CSS_SETTING_AUTO_FLOW = 11,
  CSS_SETTING_BACKWARDS = 12,
  CSS_SETTING_BOLD = 19,
  CSS_SETTING_BOLDER = 20,
  CSS_SETTING_BOTH = 22,
  CSS_SETTING_BOTTOM = 23,
  CSS_SETTING_CENTER = 28,
  CSS_SETTING_COLUMN = 33,
  CSS_SETTING_CONTAIN = 37,
  CSS_SETTING_COVER = 41,
  CSS_SETTING_CURSIVE = 44,
  CSS_SETTING_DASHED = 46,
  CSS_SETTING_DOTTED = 52,
  CSS_SETTING_DOUBLE = 53,
  CSS_SETTING_EASE = 54,
  CSS_SETTING_EASE_IN = 55,
  CSS_SETTING_EASE_IN_OUT = 56,
  CSS_SETTING_EASE_OUT = 57,
  CSS_SETTING_FANTASY = 67,
  CSS_SETTING_FIXED = 71,
  CSS_SETTING_FORWARDS = 75,
  CSS_SETTING_FROM_FONT = 76,
  CSS_SETTING_INFINITE = 88,
  CSS_SETTING_INSET = 96,
  CSS_SETTING_INSIDE = 97,
  CSS_SETTING_ITALIC = 98,
  CSS_SETTING_LARGE = 100,
  CSS_SETTING_LARGER = 101,
  CSS_SETTING_LEFT = 102,
  CSS_SETTING_LIGHTER = 104,
  CSS_SETTING_LOCAL = 111,
  CSS_SETTING_MEDIUM = 118,
  CSS_SETTING_MONOSPACE = 125,
  CSS_SETTING_NORMAL = 132,
  CSS_SETTING_NOWRAP = 134,
  CSS_SETTING_OBLIQUE = 135,
  CSS_SETTING_OUTSET = 138,
  CSS_SETTING_OUTSIDE = 139,
  CSS_SETTING_OVERLINE = 140,
  CSS_SETTING_PRE = 144,
  CSS_SETTING_PRE_WRAP = 146,
  CSS_SETTING_PAUSED = 141,
  CSS_SETTING_REPEAT = 152,
  CSS_SETTING_REPEAT_X = 153,
  CSS_SETTING_REPEAT_Y = 154,
  CSS_SETTING_RIGHT = 159,
  CSS_SETTING_ROW = 163,
  CSS_SETTING_RUNNING = 166,
  CSS_SETTING_SANS = 167,
  CSS_SETTING_SANS_SERIF = 168,
  CSS_SETTING_SCROLL = 173,
  CSS_SETTING_SERIF = 179,
  CSS_SETTING_SMALL = 183,
  CSS_SETTING_SMALL_CAPS = 184,
  CSS_SETTING_SMALLER = 185,
  CSS_SETTING_SOLID = 186,
  CSS_SETTING_STEP_END = 194,
  CSS_SETTING_STEP_START = 195,
  CSS_SETTING_THICK = 214,
  CSS_SETTING_THIN = 215,
  CSS_SETTING_TOP = 216,
  CSS_SETTING_UNDERLINE = 225,
  CSS_SETTING_WRAP = 237,
  CSS_SETTING_X_LARGE = 238,
  CSS_SETTING_X_SMALL = 239,
  CSS_SETTING_XX_LARGE = 240,
  CSS_SETTING_XX_SMALL = 241,
};

// Declaration targets: bits 0-11 the property, 12-15 the position.
enum : unsigned {
  CSS_TARGET_PROPERTY_MASK = 0xFFF,
  CSS_TARGET_POSITION_SHIFT = 12,
  CSS_CATEGORY_TRANSFORM_KINDS = 197,
  CSS_CATEGORY_GRADIENT_LAYER = 198,
  CSS_CATEGORY_PICTURE_LAYER = 199,
  CSS_CUSTOM_LAST = 0xFFF,  // custom names must fit the target's 12 bits
};

// Unit numbers of the registry's unit table.
enum : unsigned {
  CSS_MEASURE_CH = 1, CSS_MEASURE_CM, CSS_MEASURE_DEG, CSS_MEASURE_EM, CSS_MEASURE_EX,
  CSS_MEASURE_FR, CSS_MEASURE_GRAD, CSS_MEASURE_IN, CSS_MEASURE_LH, CSS_MEASURE_MM,
  CSS_MEASURE_MS, CSS_MEASURE_PC, CSS_MEASURE_PT, CSS_MEASURE_PX, CSS_MEASURE_RAD,
  CSS_MEASURE_REM, CSS_MEASURE_RLH, CSS_MEASURE_S, CSS_MEASURE_TURN, CSS_MEASURE_VH,
  CSS_MEASURE_VW,
};

// Largest magnitude of a stored quantity: the value word keeps 24 signed bits.
constexpr int32_t CSS_QUANTITY_LIMIT = 8388607;

// A parsed quantity: a type code 2-16 and its scaled value.
struct CSS_QNTY {
  unsigned type;
  int32_t value;
};

// Reads a number with an optional unit or "%" (the whole of text[0, count),
// trailing spaces allowed). Without a unit the result is type 2 or 3 when
// numbers is true, else only a zero is accepted (type 4, 0). Absolute lengths
// become pixels at pixelsPerInch. 1 on success.
int ParseQuantity(const char16_t* text, long count, bool numbers, unsigned pixelsPerInch,
                  CSS_QNTY& out);

// A decimal number at text[i] (sign, fraction, exponent) without any
// locale; i moves past it. 0 when there is none or it is not finite.
int ReadDecimalNumber(const char16_t* text, long count, long& i, double& x);
