// The declarators: each value a value parser reads is placed into the
// longhand slots of the property being declared. Together they are the
// expansion of the shorthands.
#include "style/Declarators.h"

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

struct DECLARATOR_ROW {
  const char16_t* property;
  DECLARATOR kind;
};

const DECLARATOR_ROW DeclaratorRows[] = {
    {u"accent-color", DECLARATOR_COLOR},
    {u"background-color", DECLARATOR_COLOR},
    {u"border-bottom-color", DECLARATOR_COLOR},
    {u"border-left-color", DECLARATOR_COLOR},
    {u"border-right-color", DECLARATOR_COLOR},
    {u"border-top-color", DECLARATOR_COLOR},
    {u"box-shadow-color", DECLARATOR_COLOR},
    {u"color", DECLARATOR_COLOR},
    {u"fill", DECLARATOR_COLOR},
    {u"outline-color", DECLARATOR_COLOR},
    {u"stroke", DECLARATOR_COLOR},
    {u"text-decoration-color", DECLARATOR_COLOR},
    {u"animation", DECLARATOR_ANIMATION},
    {u"aspect-ratio", DECLARATOR_ASPECT_RATIO},
    {u"background", DECLARATOR_BACKGROUND},
    {u"background-image", DECLARATOR_BACKGROUND_IMAGE},
    {u"background-position", DECLARATOR_BACKGROUND_POSITION},
    {u"background-size", DECLARATOR_BACKGROUND_SIZE},
    {u"border", DECLARATOR_BORDER},
    {u"border-bottom", DECLARATOR_BORDER_SIDE},
    {u"border-left", DECLARATOR_BORDER_SIDE},
    {u"border-right", DECLARATOR_BORDER_SIDE},
    {u"border-top", DECLARATOR_BORDER_SIDE},
    {u"outline", DECLARATOR_OUTLINE},
    {u"border-color", DECLARATOR_BORDER_COLOR},
    {u"border-style", DECLARATOR_FOUR_SIDES},
    {u"border-width", DECLARATOR_FOUR_SIDES},
    {u"margin", DECLARATOR_FOUR_SIDES},
    {u"padding", DECLARATOR_FOUR_SIDES},
    {u"border-radius", DECLARATOR_RADIUS},
    {u"border-spacing", DECLARATOR_PAIR},
    {u"gap", DECLARATOR_PAIR},
    {u"grid-gap", DECLARATOR_PAIR},
    {u"object-position", DECLARATOR_PAIR},
    {u"place-content", DECLARATOR_PAIR},
    {u"place-items", DECLARATOR_PAIR},
    {u"place-self", DECLARATOR_PAIR},
    {u"box-shadow", DECLARATOR_SHADOW},
    {u"clip", DECLARATOR_CLIP},
    {u"flex", DECLARATOR_FLEX},
    {u"flex-flow", DECLARATOR_FLEX_FLOW},
    {u"font", DECLARATOR_FONT},
    {u"font-family", DECLARATOR_FONT_FAMILY},
    {u"grid", DECLARATOR_GRID},
    {u"grid-template", DECLARATOR_GRID_TEMPLATE},
    {u"grid-template-areas", DECLARATOR_GRID_AREAS},
    {u"grid-template-columns", DECLARATOR_GRID_COLUMNS},
    {u"grid-template-rows", DECLARATOR_GRID_ROWS},
    {u"grid-area", DECLARATOR_GRID_PLACE},
    {u"grid-column", DECLARATOR_GRID_PLACE},
    {u"grid-row", DECLARATOR_GRID_PLACE},
    {u"grid-auto-columns", DECLARATOR_GRID_AUTO},
    {u"grid-auto-rows", DECLARATOR_GRID_AUTO},
    {u"list-style", DECLARATOR_LIST_STYLE},
    {u"text-decoration", DECLARATOR_TEXT_DECORATION},
    {u"text-decoration-line", DECLARATOR_TEXT_DECORATION_LINE},
    {u"transform", DECLARATOR_TRANSFORM},
    {u"transform-origin", DECLARATOR_TRANSFORM_ORIGIN},
    {u"transition", DECLARATOR_TRANSITION},
    {u"transition-property", DECLARATOR_TRANSITION_PROPERTY},
    {u"content", DECLARATOR_CONTENT},
};

struct KINDS {
  unsigned char of[CSS_CATEGORY_ROW_COUNT] = {};
  unsigned category[DECLARATOR_COUNT] = {};
  KINDS() {
    for (const DECLARATOR_ROW& r : DeclaratorRows) {
      unsigned p = STYL_RGST::FindCategory(r.property);
      of[p] = static_cast<unsigned char>(r.kind);
      if (!category[r.kind]) category[r.kind] = p;
    }
  }
};

const KINDS& Kinds() {
  static const KINDS kinds;
  return kinds;
}

bool IsQuantity(unsigned type) { return type >= CSS_TYPE_INTEGER && type <= CSS_TYPE_TIME; }
bool IsKeyword(unsigned type, int32_t value, unsigned keyword) {
  return type == CSS_TYPE_KEYWORD && value == int32_t(keyword);
}
bool IsAnyOf(unsigned type, int32_t value, std::initializer_list<unsigned> keywords) {
  if (type != CSS_TYPE_KEYWORD) return false;
  for (unsigned k : keywords)
    if (value == int32_t(k)) return true;
  return false;
}

// The decoration line a keyword names, or the lines already gathered in an
// integer; 0 for anything else.
unsigned LineBit(unsigned type, int32_t value) {
  if (type == CSS_TYPE_INTEGER) return unsigned(value) & (STYL_LINE_UNDER | STYL_LINE_THROUGH | STYL_LINE_OVER);
  if (type != CSS_TYPE_KEYWORD) return 0;
  switch (value) {
    case CSS_SETTING_UNDERLINE: return STYL_LINE_UNDER;
    case CSS_SETTING_LINE_THROUGH: return STYL_LINE_THROUGH;
    case CSS_SETTING_OVERLINE: return STYL_LINE_OVER;
    default: return 0;
  }
}

// A colour, or the colour a keyword stands for in a colour property: none
// is transparent, initial and unset no colour, inherit 3. Other keywords
// (and other values) are no colours.
bool ColorOfKeyword(unsigned type, int32_t& value) {
  if (type == CSS_TYPE_COLOR) return true;
  if (type == CSS_TYPE_INHERIT) return value = CSS_COLOR_INHERIT, true;
  if (type != CSS_TYPE_KEYWORD) return false;
  if (value == int32_t(CSS_SETTING_NONE)) return value = CSS_COLOR_TRANSPARENT, true;
  if (value == int32_t(CSS_SETTING_INITIAL) || value == int32_t(CSS_SETTING_UNSET))
    return value = CSS_COLOR_NONE, true;
  return false;
}

// Pseudo-states of the last longhand.
enum : unsigned {
  LastNone = 0,
  LastPosition = 1,
  LastWidth = 2,
  LastHeight = 3,
  LastHorizontal = 4,
  LastVertical = 5,
  LastFamily = 6,
};

// Declarator scratch bits.
enum : unsigned {
  StateSecondTime = 0x1,   // a first time was placed (animation, transition)
  StateQuantities = 0x2,   // box-shadow: quantities placed (count in the bits above)
  StateAutoRows = 0x100,     // grid: auto-flow before the "/", rows are auto rows
  StateAutoColumns = 0x200,  // grid: auto-flow after the "/", columns are auto columns
};

}  // namespace

unsigned DeclaratorOf(unsigned property) {
  return property < CSS_CATEGORY_ROW_COUNT ? Kinds().of[property] : unsigned(DECLARATOR_DEFAULT);
}

unsigned DeclaratorCategory(unsigned kind) {
  return kind < DECLARATOR_COUNT ? Kinds().category[kind] : 0;
}

bool IsTransitionTarget(unsigned p) {
  static const unsigned targets[] = {
      STYL_RGST::FindCategory(u"background-color"), STYL_RGST::FindCategory(u"background-position"),
      STYL_RGST::FindCategory(u"background-position-x"),
      STYL_RGST::FindCategory(u"background-position-y"), STYL_RGST::FindCategory(u"color"),
      STYL_RGST::FindCategory(u"height"), STYL_RGST::FindCategory(u"left"),
      STYL_RGST::FindCategory(u"margin"), STYL_RGST::FindCategory(u"margin-bottom"),
      STYL_RGST::FindCategory(u"margin-left"), STYL_RGST::FindCategory(u"margin-right"),
      STYL_RGST::FindCategory(u"margin-top"), STYL_RGST::FindCategory(u"opacity"), STYL_RGST::FindCategory(u"top"),
      STYL_RGST::FindCategory(u"transform"), STYL_RGST::FindCategory(u"width"),
      CSS_CATEGORY_ALL};
  for (unsigned t : targets)
    if (p == t) return true;
  return false;
}

void STYL_MNGR::Put(unsigned slot, unsigned type, int32_t value) {
  if (slot >= slotCount) return;
  slots[slot].type = uint8_t(type);
  slots[slot].value = value;
  slots[slot].flags = uint8_t(declarationFlags & ~(CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT));
}

// A second decoration line joins the first: slot 0 then holds the line
// bits as an integer.
void STYL_MNGR::PutLine(unsigned type, int32_t value) {
  unsigned had = valueCount ? LineBit(slots[0].type, slots[0].value) : 0;
  if (!had) return Put(0, type, value);
  Put(0, CSS_TYPE_INTEGER, int32_t(had | LineBit(type, value)));
}

int STYL_MNGR::PlaceFour(unsigned type, int32_t value, bool corners) {
  // margin order left, top, right, bottom; corners top-left, top-right,
  // bottom-right, bottom-left.
  switch (valueCount) {
    case 0:
      for (unsigned i = 0; i < 4; ++i) Put(i, type, value);
      break;
    case 1:
      Put(corners ? 1 : 0, type, value);
      Put(corners ? 3 : 2, type, value);
      break;
    case 2: Put(corners ? 2 : 3, type, value); break;
    case 3: Put(corners ? 3 : 0, type, value); break;
    default: break;
  }
  ++valueCount;
  return 1;
}

void STYL_MNGR::FlushGridSlots() {
  for (unsigned i = 0; i < slotCount; ++i)
    AppendEntry(slots[i].target, slots[i].flags, slots[i].type, slots[i].value);
  slotCount = 0;
}

void STYL_MNGR::OpenGridTemplate() {
  unsigned kind = DeclaratorOf(property);
  if (gridPart || kind < DECLARATOR_GRID || kind > DECLARATOR_GRID_ROWS) return;
  FlushGridSlots();
  gridPart = kind == DECLARATOR_GRID_COLUMNS ? 1 : 2;
}

int STYL_MNGR::AppendGridEntry(unsigned longhand, unsigned type, int32_t value) {
  // Position 1 starts a new track or row; 0 continues the one before.
  unsigned position = 1;
  if (type == CSS_TYPE_NAME) position = 0;
  else if (type == CSS_TYPE_ROW_NAME) position = 1;
  else if (declaratorState & 0x10 || declarationFlags & CSS_FLAG_MAXIMUM) position = 0;
  declaratorState = (declaratorState & ~0x10u) | (type == CSS_TYPE_LABEL ? 0x10u : 0u);
  return AppendEntry(longhand | position << CSS_TARGET_POSITION_SHIFT,
                     declarationFlags & ~(CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT), type, value);
}

int STYL_MNGR::SetGridTemplate(unsigned type, int32_t value) {
  static const unsigned columns = STYL_RGST::FindCategory(u"grid-template-columns"),
                        rows = STYL_RGST::FindCategory(u"grid-template-rows"),
                        areas = STYL_RGST::FindCategory(u"grid-template-areas"),
                        autoColumns = STYL_RGST::FindCategory(u"grid-auto-columns"),
                        autoRows = STYL_RGST::FindCategory(u"grid-auto-rows"),
                        autoFlow = STYL_RGST::FindCategory(u"grid-auto-flow");
  unsigned kind = DeclaratorOf(property);
  if (IsKeyword(type, value, CSS_SETTING_REPEAT)) return CSS_FUNCTION_REPEAT;
  OpenGridTemplate();
  if (IsKeyword(type, value, CSS_SETTING_NONE) || IsKeyword(type, value, CSS_SETTING_INITIAL)) return 1;
  bool afterSlash = lastLonghand == CSS_SWITCHED;
  if (kind == DECLARATOR_GRID && IsKeyword(type, value, CSS_SETTING_AUTO_FLOW)) {
    declaratorState |= afterSlash ? StateAutoColumns : StateAutoRows;
    return AppendEntry(autoFlow, 0, CSS_TYPE_KEYWORD,
                       int32_t(afterSlash ? CSS_SETTING_COLUMN : CSS_SETTING_ROW));
  }
  unsigned longhand;
  if (type == CSS_TYPE_NAME || (type == CSS_TYPE_ROW_NAME && kind == DECLARATOR_GRID_AREAS))
    longhand = areas;
  else if (kind == DECLARATOR_GRID_AREAS) return 0;
  else if (kind == DECLARATOR_GRID_COLUMNS) longhand = columns;
  else if (kind == DECLARATOR_GRID_ROWS) longhand = rows;
  else if (afterSlash) longhand = declaratorState & StateAutoColumns ? autoColumns : columns;
  else longhand = declaratorState & StateAutoRows ? autoRows : rows;
  if (type == CSS_TYPE_ROW_NAME && longhand != areas) {
    // The first area name of a row string marks the row; the names
    // themselves belong to the areas.
    if (!AppendGridEntry(areas, type, value)) return 0;
    return 1;
  }
  return AppendGridEntry(longhand, type, value);
}

int STYL_MNGR::SetDeclarator(unsigned type, int32_t value) {
  // After span the next integer is a span count.
  if (pendingCode == CSS_FUNCTION_SPAN && type == CSS_TYPE_INTEGER) {
    type = CSS_TYPE_SPAN;
    pendingCode = CSS_FUNCTION_NONE;
  }
  lastType = type;
  if (!property) {
    single = {0, uint8_t(declarationFlags), uint8_t(type), value};
    return 1;
  }
  // Grid placement always fills holes: dense is taken beside row or column.
  static const unsigned dense = STYL_RGST::FindSetting(u"dense"),
                        autoFlow = STYL_RGST::FindCategory(u"grid-auto-flow");
  if (dense && IsKeyword(type, value, dense) &&
      (property == autoFlow || DeclaratorOf(property) == DECLARATOR_GRID))
    return 1;
  bool first = valueCount == 0;
  bool phantom = type == CSS_TYPE_PHANTOM;
  bool inherit = type == CSS_TYPE_INHERIT;
  unsigned kind = DeclaratorOf(property);
  switch (kind) {
    case DECLARATOR_COLOR:
      if (!first) return ++valueCount, 1;
      if (phantom) return ++valueCount, AddPhantom(listIndex, unsigned(value));
      if (!ColorOfKeyword(type, value)) return 0;  // a colour property takes colours only
      Put(0, CSS_TYPE_COLOR, value);
      ++valueCount;
      return 1;

    case DECLARATOR_ANIMATION:
      if (phantom) {
        AddPhantom(valueCount++, unsigned(value));
        return 1;
      }
      ++valueCount;
      if (type == CSS_TYPE_INTEGER) Put(4, type, value < 0 ? 1 : value >= 253 ? 254 : value + 1);
      else if (IsKeyword(type, value, CSS_SETTING_INFINITE)) Put(4, CSS_TYPE_INTEGER, 255);
      else if (type == CSS_TYPE_TIME) {
        Put(declaratorState & StateSecondTime ? 3 : 2, type, value);
        declaratorState |= StateSecondTime;
      } else if (IsAnyOf(type, value, {CSS_SETTING_BACKWARDS, CSS_SETTING_BOTH, CSS_SETTING_FORWARDS}))
        Put(5, type, value);
      else if (IsAnyOf(type, value, {CSS_SETTING_EASE, CSS_SETTING_EASE_IN, CSS_SETTING_EASE_IN_OUT,
                                     CSS_SETTING_EASE_OUT, CSS_SETTING_LINEAR, CSS_SETTING_STEP_START,
                                     CSS_SETTING_STEP_END}))
        Put(1, type, value);
      else if (IsAnyOf(type, value, {CSS_SETTING_PAUSED, CSS_SETTING_RUNNING})) Put(6, type, value);
      else if (type == CSS_TYPE_KEYFRAMES) Put(0, type, value);
      return 1;

    case DECLARATOR_ASPECT_RATIO: {
      if (IsKeyword(type, value, CSS_SETTING_AUTO)) {
        declarationFlags |= CSS_FLAG_MAXIMUM;
        if (first) Put(0, type, value);
        ++valueCount;
        return 1;
      }
      if (phantom) {
        if (first) AddPhantom(0, unsigned(value));
        ++valueCount;
        return 1;
      }
      if (type == CSS_TYPE_INTEGER) {
        type = CSS_TYPE_NUMBER;
        value = value > CSS_QUANTITY_LIMIT / 100 ? CSS_QUANTITY_LIMIT : value * 100;
      }
      if (value < 0) value = -value;
      if (type == CSS_TYPE_NUMBER && declarationFlags & CSS_FLAG_SLASH && slots[0].type == CSS_TYPE_NUMBER) {
        int64_t ratio = value < 100 ? 0 : int64_t(slots[0].value) * 100 / value;
        Put(0, type, int32_t(ratio));
      } else if (type == CSS_TYPE_NUMBER || first) {
        Put(0, type, value);
      }
      ++valueCount;
      return 1;
    }

    case DECLARATOR_BACKGROUND: {
      const int32_t layer = commaCount;
      if (phantom) return ++valueCount, AddPhantom(unsigned(layer), unsigned(value));
      if (first && (IsKeyword(type, value, CSS_SETTING_NONE) || IsKeyword(type, value, CSS_SETTING_INITIAL))) {
        Put(0, CSS_TYPE_COLOR, CSS_COLOR_TRANSPARENT);
        Put(1, type, value);
        Put(2, type, value);
      } else if (first && inherit) {
        for (unsigned i = 0; i < slotCount; ++i) Put(i, type, value);
      } else if (type == CSS_TYPE_COLOR) {
        Put(0, type, value);
      } else if (type == CSS_TYPE_GRADIENT || type == CSS_TYPE_DOCUMENT) {
        unsigned slot = type == CSS_TYPE_GRADIENT ? 1 : 2;
        Put(slot, type, value);
        slots[slot].target = uint16_t((slots[slot].target & CSS_TARGET_PROPERTY_MASK) |
                                      (unsigned(layer) & 15) << CSS_TARGET_POSITION_SHIFT);
      } else if (IsAnyOf(type, value, {CSS_SETTING_CONTAIN, CSS_SETTING_COVER}) ||
                 (IsQuantity(type) && (lastLonghand == CSS_SWITCHED || lastLonghand == LastWidth ||
                                       lastLonghand == LastHeight))) {
        if (lastLonghand == LastWidth) {
          Put(6, type, value);
          lastLonghand = LastHeight;
        } else if (lastLonghand != LastHeight) {
          Put(5, type, value);
          Put(6, CSS_TYPE_KEYWORD, CSS_SETTING_INITIAL);
          lastLonghand = LastWidth;
        }
      } else if (IsQuantity(type) ||
                 IsAnyOf(type, value, {CSS_SETTING_BOTTOM, CSS_SETTING_CENTER, CSS_SETTING_LEFT,
                                       CSS_SETTING_RIGHT, CSS_SETTING_TOP})) {
        if (lastLonghand == LastPosition) {
          Put(4, type, value);
          lastLonghand = LastPosition + 100;  // both given
        } else if (lastLonghand != LastPosition + 100) {
          Put(3, type, value);
          Put(4, CSS_TYPE_PERCENT, 5000);
          lastLonghand = LastPosition;
        }
      } else if (IsAnyOf(type, value, {CSS_SETTING_FIXED, CSS_SETTING_LOCAL, CSS_SETTING_SCROLL})) {
        Put(8, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_NO_REPEAT, CSS_SETTING_REPEAT, CSS_SETTING_REPEAT_X,
                                       CSS_SETTING_REPEAT_Y})) {
        Put(7, type, value);
      }
      ++valueCount;
      return 1;
    }

    case DECLARATOR_BACKGROUND_IMAGE: {
      unsigned layer = unsigned(commaCount) & 15;
      ++valueCount;
      if (phantom) return AddPhantom(layer, unsigned(value));
      if (type == CSS_TYPE_GRADIENT || type == CSS_TYPE_DOCUMENT) {
        unsigned slot = type == CSS_TYPE_GRADIENT ? 0 : 1;
        Put(slot, type, value);
        slots[slot].target = uint16_t((slots[slot].target & CSS_TARGET_PROPERTY_MASK) |
                                      layer << CSS_TARGET_POSITION_SHIFT);
        return 1;
      }
      if (IsKeyword(type, value, CSS_SETTING_NONE) || IsKeyword(type, value, CSS_SETTING_INITIAL) || inherit) {
        Put(0, type, value);
        Put(1, type, value);
        return 1;
      }
      return 0;
    }

    case DECLARATOR_BACKGROUND_POSITION:
    case DECLARATOR_BACKGROUND_SIZE:
      if (phantom) {
        if (first) AddPhantom(0, unsigned(value));
      } else if (first) {
        Put(0, type, value);
        if (kind == DECLARATOR_BACKGROUND_POSITION) Put(1, CSS_TYPE_PERCENT, 5000);
        else Put(1, type, value);
      } else if (valueCount == 1) {
        Put(1, type, value);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_BORDER:
    case DECLARATOR_BORDER_SIDE:
    case DECLARATOR_OUTLINE: {
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      unsigned sides = kind == DECLARATOR_BORDER ? 4 : 1;
      unsigned part;
      // inherit alone stands for every width, style and colour it sets.
      if (first && inherit) {
        for (unsigned s = 0; s < sides; ++s) {
          Put(s * 3, type, value);
          Put(s * 3 + 1, type, value);
          Put(s * 3 + 2, CSS_TYPE_COLOR, CSS_COLOR_INHERIT);
        }
        ++valueCount;
        return 1;
      }
      if (IsQuantity(type) || IsAnyOf(type, value, {CSS_SETTING_THIN, CSS_SETTING_MEDIUM, CSS_SETTING_THICK}))
        part = 0;
      else if (type == CSS_TYPE_COLOR) part = 2;
      else if (type == CSS_TYPE_KEYWORD || inherit) part = 1;
      else return 0;
      for (unsigned s = 0; s < sides; ++s) Put(s * 3 + part, type, value);
      ++valueCount;
      return 1;
    }

    case DECLARATOR_BORDER_COLOR:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (!ColorOfKeyword(type, value)) return 0;
      return PlaceFour(CSS_TYPE_COLOR, value, false);

    case DECLARATOR_FOUR_SIDES:
    case DECLARATOR_RADIUS:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      return PlaceFour(type, value, kind == DECLARATOR_RADIUS);

    case DECLARATOR_PAIR:
      if (phantom) {
        if (first) AddPhantom(0, unsigned(value));
      } else if (first) {
        Put(0, type, value);
        Put(1, type, value);
      } else {
        Put(1, type, value);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_SHADOW: {
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (first && inherit) {
        for (unsigned i = 0; i < slotCount; ++i) Put(i, type, value);
      } else if (type == CSS_TYPE_COLOR) {
        Put(1, type, value);
      } else if (type == CSS_TYPE_KEYWORD) {
        Put(0, type, value);
      } else if (IsQuantity(type)) {
        unsigned placed = declaratorState >> 4;
        if (!placed && IsKeyword(slots[0].type, slots[0].value, CSS_SETTING_INITIAL))
          Put(0, CSS_TYPE_KEYWORD, CSS_SETTING_OUTSET);
        if (placed < 4) Put(2 + placed, type, value);
        declaratorState = (placed + 1) << 4;
        valueCount = 2 + placed + 1;
        return 1;
      } else {
        return 0;
      }
      if (valueCount < 2) ++valueCount;
      return 1;
    }

    case DECLARATOR_CLIP:
      if (phantom) AddPhantom(valueCount, unsigned(value));
      else if (first && inherit) for (unsigned i = 0; i < 4; ++i) Put(i, type, value);
      else if (valueCount < 4) Put(valueCount, type, value);
      ++valueCount;
      return 1;

    case DECLARATOR_FLEX:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (first && inherit) {
        for (unsigned i = 0; i < 3; ++i) Put(i, type, value);
      } else if (type == CSS_TYPE_INTEGER) {
        if (first) {
          Put(0, type, value);
          Put(1, type, value);
        } else if (valueCount == 1) {
          Put(1, type, value);
        }
      } else if (type == CSS_TYPE_KEYWORD) {
        // none is 0 0 auto; initial 0 1 auto; other keywords 1 1 auto.
        bool none = value == int32_t(CSS_SETTING_NONE);
        if (first) Put(0, CSS_TYPE_INTEGER, value == int32_t(CSS_SETTING_INITIAL) || none ? 0 : 1);
        if (valueCount < 2) Put(1, CSS_TYPE_INTEGER, none ? 0 : 1);
        Put(2, CSS_TYPE_KEYWORD, CSS_SETTING_AUTO);
      } else if (valueCount < 3) {
        Put(2, type, value);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_FLEX_FLOW:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      Put(IsAnyOf(type, value, {CSS_SETTING_WRAP, CSS_SETTING_NOWRAP}) ? 1 : 0, type, value);
      ++valueCount;
      return 1;

    case DECLARATOR_FONT:
      if (phantom) return AddPhantom(listIndex, unsigned(value));
      ++valueCount;
      if (valueCount == 1 && inherit) {
        for (unsigned i = 0; i < slotCount; ++i) Put(i, type, value);
      } else if (type == CSS_TYPE_FONT_FACE) {
        if (listIndex < 4) Put(listIndex++, type, value);
      } else if (lastLonghand == CSS_SWITCHED) {
        Put(9, type, value);
        lastLonghand = LastNone;
      } else if (type == CSS_TYPE_INTEGER) {
        Put(7, type, value);
      } else if (IsQuantity(type)) {
        Put(8, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_AUTO, CSS_SETTING_LARGE, CSS_SETTING_LARGER, CSS_SETTING_MEDIUM,
                                       CSS_SETTING_SMALL, CSS_SETTING_SMALLER, CSS_SETTING_X_LARGE,
                                       CSS_SETTING_X_SMALL, CSS_SETTING_XX_LARGE, CSS_SETTING_XX_SMALL})) {
        Put(8, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_BOLD, CSS_SETTING_BOLDER, CSS_SETTING_LIGHTER})) {
        Put(7, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_CURSIVE, CSS_SETTING_FANTASY, CSS_SETTING_FIXED,
                                       CSS_SETTING_MONOSPACE, CSS_SETTING_SANS, CSS_SETTING_SANS_SERIF,
                                       CSS_SETTING_SERIF})) {
        Put(4, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_ITALIC, CSS_SETTING_OBLIQUE})) {
        Put(5, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_NORMAL, CSS_SETTING_SMALL_CAPS})) {
        Put(6, type, value);
      }
      return 1;

    case DECLARATOR_FONT_FAMILY:
      if (phantom) return AddPhantom(listIndex, unsigned(value));
      ++valueCount;
      if (type == CSS_TYPE_FONT_FACE) {
        if (listIndex < 4) Put(listIndex++, type, value);
      } else if (type == CSS_TYPE_KEYWORD) {
        Put(4, type, value);
      } else if (type == CSS_TYPE_INTEGER) {
        slotCount = 6;
        Put(5, type, value);
      } else if (inherit) {
        Put(0, type, value);
      }
      return 1;

    case DECLARATOR_GRID:
    case DECLARATOR_GRID_TEMPLATE:
    case DECLARATOR_GRID_AREAS:
    case DECLARATOR_GRID_COLUMNS:
    case DECLARATOR_GRID_ROWS:
      return SetGridTemplate(type, value);

    case DECLARATOR_GRID_PLACE:
      if (pendingCode == CSS_FUNCTION_SPAN && type != CSS_TYPE_SPAN) return 1;
      if (listIndex < slotCount) {
        // An omitted end takes a named start, an omitted column start a
        // named row start; any other value leaves them auto.
        Put(listIndex, type, value);
        bool name = type == CSS_TYPE_NAME;
        for (unsigned i = listIndex + 1; i < slotCount; ++i) {
          if (name && ((i - listIndex) % 2 == 0 || listIndex == 0)) Put(i, type, value);
          else if (!name && (i - listIndex) % 2 == 0) Put(i, CSS_TYPE_KEYWORD, int32_t(CSS_SETTING_INITIAL));
        }
      }
      ++valueCount;
      return 1;

    case DECLARATOR_GRID_AUTO:
      if (phantom) {
        if (first) AddPhantom(0, unsigned(value));
      } else if (first) {
        Put(0, type, value);
        Put(1, CSS_TYPE_NONE, 0);
      } else if (valueCount == 1 && declarationFlags & CSS_FLAG_MAXIMUM) {
        Put(1, type, value);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_LIST_STYLE: {
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      // A none beside a type keyword is the image's.
      auto unset = [this](unsigned i) { return IsKeyword(slots[i].type, slots[i].value, CSS_SETTING_INITIAL); };
      bool none = !inherit && IsKeyword(type, value, CSS_SETTING_NONE);
      if (IsAnyOf(type, value, {CSS_SETTING_INSIDE, CSS_SETTING_OUTSIDE})) {
        Put(2, type, value);
      } else if (none && !unset(0)) {
        if (!unset(1)) return 0;  // a none with no place left
        Put(1, type, value);
      } else if (type == CSS_TYPE_KEYWORD || inherit) {
        if (!none && !inherit && !unset(0)) {
          // A type after a none moves the none to the image; a second type is wrong.
          if (!IsKeyword(slots[0].type, slots[0].value, CSS_SETTING_NONE) || !unset(1)) return 0;
          Put(1, slots[0].type, slots[0].value);
        }
        Put(0, type, value);
      } else if (type == CSS_TYPE_DOCUMENT) {
        if (!unset(1)) return 0;
        Put(1, type, value);
      }
      ++valueCount;
      return 1;
    }

    case DECLARATOR_TEXT_DECORATION:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (first && inherit) {
        for (unsigned i = 0; i < 3; ++i) Put(i, type, value);
        Put(3, CSS_TYPE_COLOR, CSS_COLOR_INHERIT);
      } else if (IsQuantity(type) || IsKeyword(type, value, CSS_SETTING_FROM_FONT)) {
        Put(1, type, value);
      } else if (type == CSS_TYPE_COLOR) {
        Put(3, type, value);
      } else if (IsAnyOf(type, value, {CSS_SETTING_DASHED, CSS_SETTING_DOTTED, CSS_SETTING_DOUBLE,
                                       CSS_SETTING_SOLID})) {
        Put(2, type, value);
      } else if (LineBit(type, value)) {
        PutLine(type, value);
      } else if (type == CSS_TYPE_KEYWORD) {
        for (unsigned i = 0; i < 3; ++i) Put(i, type, value);
        Put(3, CSS_TYPE_COLOR, CSS_COLOR_TRANSPARENT);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_TEXT_DECORATION_LINE:
      // Several lines may be named; any other value stands alone.
      if (valueCount && !(LineBit(type, value) && LineBit(slots[0].type, slots[0].value))) return 0;
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (LineBit(type, value)) PutLine(type, value);
      else Put(0, type, value);
      ++valueCount;
      return 1;

    case DECLARATOR_TRANSFORM: {
      if (first && inherit) {
        for (unsigned i = 0; i < 8; ++i) Put(i, type, value);
        transformKinds = 0x80;
        ++valueCount;
        return 1;
      }
      unsigned n = valueCount++;
      if (n >= 8) return 1;
      if (phantom) return AddPhantom(n, unsigned(value));
      Put(n, type, value);
      if (!(n & 1) && n + 1 < 8) {
        bool scale = (transformKinds >> n & 3) == CSS_TRANSFORM_SCALE;
        Put(n + 1, type, scale ? value : 0);
      }
      return 1;
    }

    case DECLARATOR_TRANSFORM_ORIGIN:
      if (phantom) return AddPhantom(valueCount++, unsigned(value));
      if (IsAnyOf(type, value, {CSS_SETTING_BOTTOM, CSS_SETTING_TOP})) {
        Put(1, type, value);
        lastLonghand = LastVertical;
      } else if (IsAnyOf(type, value, {CSS_SETTING_LEFT, CSS_SETTING_RIGHT})) {
        Put(0, type, value);
        lastLonghand = LastHorizontal;
      } else if (IsKeyword(type, value, CSS_SETTING_CENTER)) {
        if (first) {
          Put(0, type, value);
          Put(1, type, value);
        } else {
          Put(lastLonghand == LastVertical ? 0 : 1, type, value);
        }
      } else {
        Put(first ? 0 : 1, type, value);
      }
      ++valueCount;
      return 1;

    case DECLARATOR_TRANSITION:
      if (phantom) return AddPhantom(listIndex, unsigned(value)), ++valueCount, 1;
      ++valueCount;
      if (type == CSS_TYPE_TIME) {
        Put(declaratorState & StateSecondTime ? 3 : 2, type, value);
        declaratorState |= StateSecondTime;
      } else if (IsKeyword(type, value, CSS_SETTING_ALL)) {
        Put(0, CSS_TYPE_PROPERTY, CSS_CATEGORY_ALL);
      } else if (type == CSS_TYPE_KEYWORD) {
        Put(1, type, value);
      } else if (type == CSS_TYPE_PROPERTY) {
        Put(0, type, value);
      }
      return 1;

    case DECLARATOR_TRANSITION_PROPERTY:
      ++valueCount;
      if (IsKeyword(type, value, CSS_SETTING_ALL)) Put(0, CSS_TYPE_PROPERTY, CSS_CATEGORY_ALL);
      else if (type == CSS_TYPE_PROPERTY) Put(0, type, value);
      else return 0;
      return 1;

    default: {
      unsigned n = valueCount;
      if (n < slotCount) {
        Put(n, type, value);
      } else if (n < CSS_SLOT_LIMIT &&
                 (kind == DECLARATOR_CONTENT || property >= CSS_CATEGORY_CUSTOM_FIRST || phantom)) {
        slots[n] = {uint16_t(property | n << CSS_TARGET_POSITION_SHIFT), 0, 0, 0};
        slotCount = n + 1;
        Put(n, type, value);
      } else {
        return 0;
      }
      ++valueCount;
      return 1;
    }
  }
}
