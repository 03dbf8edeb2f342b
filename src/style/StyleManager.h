// STYL_MNGR: reads style text into rules. This part holds the declaration
// state the value parsers work on, the custom names, the gradient records
// and the value parsers for quantities, keywords, colours and gradients.
#pragma once
#include <cstdint>

#include "core/Text.h"
#include "core/Uri.h"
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
};

// Parse flags the value parsers read.
enum : unsigned {
  CSS_PARSE_USER_SHEET = 2,  // "!important" marks user importance
};

// Limits that keep crafted values from exhausting the stack or memory.
enum : unsigned {
  CSS_NESTING_LIMIT = 32,     // value functions inside value functions
  CSS_REPEAT_LIMIT = 10000,   // tracks one repeat() may append
  CSS_SWITCHED = 200,         // last longhand after a "/" in background or font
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

  // Frees the custom names and gradient records.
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
  unsigned listIndex = 0;      // line position of a grid placement
  unsigned lastLonghand = 0;
  unsigned lastType = 0;       // type of the previous value
  RULE::DCLR single{};         // the single-value slot

  // Starts a declaration of property; numbers allows plain numbers.
  void BeginDeclaration(unsigned property, bool numbers);
  // Entries of the declaration being built, in order.
  const RULE::DCLR* LayEntries() const { return entries; }
  int LayEntryCount() const { return entryCount; }

  // Stores one value for the property being declared (each value at the
  // next position), or into the single slot when there is none. 1 when kept.
  int SetDeclarator(unsigned type, int32_t value);
  // Appends a phantom entry for a var() value at position.
  int AddPhantom(unsigned position, unsigned custom);

  // ---- custom names: equal texts share one number from 203 up; 0 when
  // the numbers are used up (they must fit 12 bits).
  unsigned MakeCustomCategory(const char16_t* text, long count);
  const TEXT<char16_t>* LayCustomName(unsigned number) const;

  // ---- gradient records, numbered from 1; equal records are shared.
  const GRAD* LayGradient(unsigned number) const;
  unsigned LayGradientCount() const { return gradientCount; }

  // The number of an existing custom name, or 0; registers nothing.
  unsigned FindCustomCategory(const char16_t* text, long count) const;

  // The pending code a value function name sets, or 0 for no function.
  static unsigned FunctionCodeOf(const char16_t* name);

  // ---- documents named by url(): resolved against the sheet's address and
  // granted by the owner (picture: the property shows it as a picture);
  // the number of the granted document, 0 when none is granted.
  TEXT<char> baseAddress;
  unsigned (*documentHook)(void* context, const WURI& address, bool picture) = nullptr;
  void* documentContext = nullptr;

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
  int AssignPriority(TEXT<char16_t>& text);
  int AssignKey(TEXT<char16_t>& text);
  int AssignCounter(TEXT<char16_t>& text);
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

private:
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

  unsigned nesting = 0;

  RULE::DCLR* entries = nullptr;
  int entryCount = 0;
  int entrySize = 0;
  TEXT<char16_t>** customNames = nullptr;
  unsigned customCount = 0;
  unsigned customSize = 0;
  GRAD** gradients = nullptr;
  unsigned gradientCount = 0;
  unsigned gradientSize = 0;
};
