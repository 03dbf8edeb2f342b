// Declarations: a property name prepares a row of longhand slots, the value
// parsers fill them through the declarators, and the end of the declaration
// appends the row (and the phantom and list entries) to the rule builder.
#include <cstdlib>
#include <cstring>
#include <new>

#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/Declarators.h"
#include "style/StyleManager.h"

namespace {

// Slot rows of the properties that do not simply declare themselves. A
// longhand "name#n" carries position n; numbers name the internal
// properties. Marks: N plain numbers, E the entry index on every slot.
struct SLOT_ROW {
  const char16_t* property;
  const char* marks;
  const char16_t* longhands;
};

const SLOT_ROW SlotRows[] = {
    {u"animation", "N",
     u"animation-name animation-timing-function animation-duration animation-delay "
     u"animation-iteration-count animation-fill-mode animation-play-state"},
    {u"aspect-ratio", "N", u"aspect-ratio"},
    {u"fill-opacity", "N", u"fill-opacity"},
    {u"flex-grow", "N", u"flex-grow"},
    {u"flex-shrink", "N", u"flex-shrink"},
    {u"font-weight", "N", u"font-weight"},
    {u"line-height", "N", u"line-height"},
    {u"opacity", "N", u"opacity"},
    {u"order", "N", u"order"},
    {u"stroke-opacity", "N", u"stroke-opacity"},
    {u"z-index", "N", u"z-index"},
    {u"background", "",
     u"background-color 198 199 background-position-x background-position-y#1 background-size "
     u"background-size#1 background-repeat background-attachment"},
    {u"background-image", "", u"198 199"},
    {u"background-position", "", u"background-position-x background-position-y#1"},
    {u"background-size", "", u"background-size background-size#1"},
    {u"border", "",
     u"border-left-width border-left-style border-left-color border-top-width border-top-style "
     u"border-top-color border-right-width border-right-style border-right-color "
     u"border-bottom-width border-bottom-style border-bottom-color"},
    {u"border-bottom", "", u"border-bottom-width border-bottom-style border-bottom-color"},
    {u"border-left", "", u"border-left-width border-left-style border-left-color"},
    {u"border-right", "", u"border-right-width border-right-style border-right-color"},
    {u"border-top", "", u"border-top-width border-top-style border-top-color"},
    {u"border-color", "",
     u"border-left-color border-top-color border-right-color border-bottom-color"},
    {u"border-style", "",
     u"border-left-style border-top-style border-right-style border-bottom-style"},
    {u"border-width", "",
     u"border-left-width border-top-width border-right-width border-bottom-width"},
    {u"border-radius", "",
     u"border-top-left-radius border-top-right-radius border-bottom-right-radius "
     u"border-bottom-left-radius"},
    {u"border-spacing", "", u"border-spacing border-spacing#1"},
    {u"object-position", "", u"object-position object-position#1"},
    {u"grid-auto-columns", "", u"grid-auto-columns grid-auto-columns#1"},
    {u"grid-auto-rows", "", u"grid-auto-rows grid-auto-rows#1"},
    {u"box-shadow", "",
     u"box-shadow-type box-shadow-color box-shadow-offset-x box-shadow-offset-y box-shadow-blur "
     u"box-shadow-spread"},
    {u"clip", "", u"clip clip#1 clip#2 clip#3"},
    {u"counter-increment", "",
     u"counter-increment counter-increment#1 counter-increment#2 counter-increment#3"},
    {u"counter-reset", "", u"counter-reset counter-reset#1 counter-reset#2 counter-reset#3"},
    {u"flex", "N", u"flex-grow flex-shrink flex-basis"},
    {u"flex-flow", "", u"flex-direction flex-wrap"},
    {u"font", "N",
     u"font-family font-family#1 font-family#2 font-family#3 font-genre font-style font-variant "
     u"font-weight font-size line-height"},
    {u"font-family", "", u"font-family font-family#1 font-family#2 font-family#3 font-genre"},
    {u"gap", "", u"row-gap column-gap"},
    {u"grid-gap", "", u"row-gap column-gap"},
    {u"grid", "",
     u"grid-template-columns grid-template-rows grid-template-areas grid-auto-columns "
     u"grid-auto-rows grid-auto-flow"},
    {u"grid-area", "N",
     u"grid-row-start grid-column-start grid-row-end#1 grid-column-end#1"},
    {u"grid-column-start", "N", u"grid-column-start"},
    {u"grid-column-end", "N", u"grid-column-end"},
    {u"grid-row-start", "N", u"grid-row-start"},
    {u"grid-row-end", "N", u"grid-row-end"},
    {u"grid-column", "N", u"grid-column-start grid-column-end#1"},
    {u"grid-row", "N", u"grid-row-start grid-row-end#1"},
    {u"grid-template", "", u"grid-template-columns grid-template-rows grid-template-areas"},
    {u"list-style", "", u"list-style-type list-style-image list-style-position"},
    {u"margin", "", u"margin-left margin-top margin-right margin-bottom"},
    {u"padding", "", u"padding-left padding-top padding-right padding-bottom"},
    {u"outline", "", u"outline-width outline-style outline-color"},
    {u"place-content", "", u"align-content justify-content"},
    {u"place-items", "", u"align-items justify-items"},
    {u"place-self", "", u"align-self justify-self"},
    {u"text-decoration", "",
     u"text-decoration-line text-decoration-thickness text-decoration-style "
     u"text-decoration-color"},
    {u"transform", "N",
     u"transform transform#1 transform#2 transform#3 transform#4 transform#5 transform#6 "
     u"transform#7"},
    {u"transform-origin", "", u"transform-origin transform-origin#1"},
    {u"transition", "NE",
     u"transition-property transition-timing-function transition-duration transition-delay"},
    {u"transition-property", "E", u"transition-property"},
};

// A prepared row: up to 12 targets (property | position << 12).
struct ROW {
  uint16_t targets[CSS_SLOT_LIMIT];
  unsigned char count;
  bool numbers;
  bool entryIndex;
};

struct ROWS {
  ROW rows[CSS_CATEGORY_ROW_COUNT] = {};
  bool prepared[CSS_CATEGORY_ROW_COUNT] = {};
  ROWS() {
    for (const SLOT_ROW& r : SlotRows) {
      unsigned p = STYL_RGST::FindCategory(r.property);
      if (!p) continue;
      ROW& row = rows[p];
      row.numbers = strchr(r.marks, 'N') != nullptr;
      row.entryIndex = strchr(r.marks, 'E') != nullptr;
      const char16_t* s = r.longhands;
      while (*s && row.count < CSS_SLOT_LIMIT) {
        char16_t name[40];
        int n = 0;
        while (*s && *s != ' ' && *s != '#' && n < 39) name[n++] = *s++;
        name[n] = 0;
        unsigned position = 0;
        if (*s == '#') position = unsigned(*++s - '0'), ++s;
        while (*s == ' ') ++s;
        unsigned longhand = name[0] >= '0' && name[0] <= '9'
                                ? unsigned(strtoul(TEXT<char>().Encode(name).data, nullptr, 10))
                                : STYL_RGST::FindCategory(name);
        row.targets[row.count++] = uint16_t(longhand | position << CSS_TARGET_POSITION_SHIFT);
      }
      prepared[p] = true;
    }
  }
};

const ROWS& Rows() {
  static const ROWS rows;
  return rows;
}

}  // namespace

void STYL_MNGR::ClearDeclaration() {
  property = 0;
  pendingTag = 0;
  valueCount = 0;
  slotCount = 0;
  pendingCode = CSS_FUNCTION_NONE;
  numbers = false;
  declarationFlags = 0;
  transformKinds = 0;
  listIndex = 0;
  lastLonghand = 0;
  lastType = 0;
  gridPart = 0;
  declaratorState = 0;
  single = {};
  entryCount = 0;
}

void STYL_MNGR::PrepareSlots(unsigned part) {
  commaCount = int(part);
  const ROWS& rows = Rows();
  RULE::DCLR initial = {0, 0, uint8_t(CSS_TYPE_KEYWORD), int32_t(CSS_SETTING_INITIAL)};
  if (property < CSS_CATEGORY_ROW_COUNT && rows.prepared[property]) {
    const ROW& row = rows.rows[property];
    slotCount = row.count;
    numbers = row.numbers;
    for (unsigned i = 0; i < slotCount; ++i) {
      slots[i] = initial;
      slots[i].target = row.targets[i];
      if (row.entryIndex)
        slots[i].target = uint16_t((row.targets[i] & CSS_TARGET_PROPERTY_MASK) |
                                   (part & 15) << CSS_TARGET_POSITION_SHIFT);
    }
  } else {
    slotCount = 1;
    slots[0] = initial;
    slots[0].target = uint16_t(property);
    numbers = property >= CSS_CATEGORY_CUSTOM_FIRST;
  }
  // font-family keeps a sixth slot for a weight a family name carries.
  if (property == DeclaratorCategory(DECLARATOR_FONT_FAMILY)) {
    slots[5] = initial;
    slots[5].target = uint16_t(STYL_RGST::FindCategory(u"font-weight"));
  }
}

void STYL_MNGR::BeginDeclaration(unsigned declared, bool plainNumbers) {
  ClearDeclaration();
  property = declared;
  PrepareSlots(0);
  numbers = plainNumbers;
}

int STYL_MNGR::DumpCategory(TEXT<char16_t>& name, unsigned given, unsigned part) {
  ClearDeclaration();
  unsigned number = given;
  bool custom = false;
  if (!number && name.count && name.data[0] == '-') {
    // Only "--name" is a custom property; "-vendor-x" is unknown.
    if (name.count < 3 || name.data[1] != '-') {
      name.Clear();
      return 0;
    }
    number = MakeCustomCategory(name.data, name.count);
    custom = true;
  } else if (!number) {
    number = STYL_RGST::FindCategory(name.data);
    if (!number) pendingTag = name.count ? HTML_RGST::FindTag(name.data) : 0;
  }
  name.Clear();
  if (!number) return 0;
  property = number;
  PrepareSlots(part);
  if (custom) numbers = true;
  return 1;
}

int STYL_MNGR::AppendEntry(unsigned target, unsigned flags, unsigned type, int32_t value) {
  if (entryCount >= entrySize) {
    int grown = entrySize ? entrySize * 2 : 4;
    auto* p = static_cast<RULE::DCLR*>(realloc(entries, size_t(grown) * sizeof(RULE::DCLR)));
    if (!p) return 0;
    entries = p;
    entrySize = grown;
  }
  entries[entryCount++] = {uint16_t(target), uint8_t(flags), uint8_t(type), value};
  return 1;
}

int STYL_MNGR::AddPhantom(unsigned position, unsigned custom) {
  if (!property) return 0;
  return AppendEntry((property & CSS_TARGET_PROPERTY_MASK) | (position & 15) << CSS_TARGET_POSITION_SHIFT,
                     CSS_FLAG_AUTO_REPEAT, CSS_TYPE_PHANTOM, int32_t(custom));
}

int STYL_MNGR::LayEntryCount() {
  LayEntries();
  return assembledCount;
}

const RULE::DCLR* STYL_MNGR::LayEntries() {
  assembledCount = 0;
  if (!property || (!valueCount && !entryCount)) return assembled;
  int need = int(slotCount) + 1 + entryCount;
  if (need > assembledSize) {
    auto* p = static_cast<RULE::DCLR*>(realloc(assembled, size_t(need) * sizeof(RULE::DCLR)));
    if (!p) return assembled;
    assembled = p;
    assembledSize = need;
  }
  unsigned importance = declarationFlags & (CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT);
  for (unsigned i = 0; i < slotCount; ++i) {
    assembled[assembledCount] = slots[i];
    assembled[assembledCount++].flags |= uint8_t(importance);
  }
  if (transformKinds && property == DeclaratorCategory(DECLARATOR_TRANSFORM))
    assembled[assembledCount++] = {uint16_t(CSS_CATEGORY_TRANSFORM_KINDS), uint8_t(importance),
                                   uint8_t(CSS_TYPE_KEYWORD), int32_t(transformKinds)};
  for (int i = 0; i < entryCount; ++i) {
    assembled[assembledCount] = entries[i];
    assembled[assembledCount++].flags |= uint8_t(importance);
  }
  return assembled;
}

int STYL_MNGR::InsertDeclaration() {
  bool ok = property && (valueCount || entryCount);
  if (ok) {
    unsigned kind = DeclaratorOf(property);
    static const unsigned transitionProperty = STYL_RGST::FindCategory(u"transition-property");
    if (kind == DECLARATOR_BACKGROUND || kind == DECLARATOR_BACKGROUND_IMAGE) {
      // A picture layer given after a gradient layer is marked.
      unsigned gradient = kind == DECLARATOR_BACKGROUND ? 1 : 0;
      if (slots[gradient + 1].target >> CSS_TARGET_POSITION_SHIFT >
          slots[gradient].target >> CSS_TARGET_POSITION_SHIFT)
        slots[gradient + 1].flags |= CSS_FLAG_MAXIMUM;
    } else if (kind == DECLARATOR_FONT) {
      // A family given without a size does not make a font.
      auto unset = [this](unsigned i) {
        return slots[i].type == CSS_TYPE_KEYWORD && slots[i].value == int32_t(CSS_SETTING_INITIAL);
      };
      bool family = !unset(0) || !unset(4);
      if (family && unset(8)) ok = false;
    } else if (kind == DECLARATOR_SHADOW) {
      if (slots[0].type == CSS_TYPE_KEYWORD && slots[0].value == int32_t(CSS_SETTING_INSET)) ok = false;
    } else if (kind == DECLARATOR_TRANSITION || property == transitionProperty) {
      RULE::DCLR& first = slots[0];
      if (first.type == CSS_TYPE_KEYWORD && first.value == int32_t(CSS_SETTING_INITIAL))
        first = {first.target, first.flags, uint8_t(CSS_TYPE_PROPERTY), int32_t(CSS_CATEGORY_ALL)};
      if (first.type != CSS_TYPE_PROPERTY || !IsTransitionTarget(unsigned(first.value))) ok = false;
    }
    if (ok && property == DeclaratorCategory(DECLARATOR_CONTENT)) builder.flags |= CSS_RULE_CONTENT;
  }
  if (ok) {
    int n = LayEntryCount();
    for (int i = 0; i < n; ++i)
      if (!AppendItem(builder.declarations, assembled[i])) break;
  }
  ClearDeclaration();
  return ok;
}

int STYL_MNGR::DumpComma() {
  unsigned kind = DeclaratorOf(property);
  unsigned declared = property;
  static const unsigned transitionProperty = STYL_RGST::FindCategory(u"transition-property");
  switch (kind) {
    case DECLARATOR_ANIMATION:
      InsertDeclaration();  // only the first animation counts
      return 0;
    case DECLARATOR_BACKGROUND:
    case DECLARATOR_BACKGROUND_IMAGE:
      ++commaCount;
      return 1;
    case DECLARATOR_SHADOW: {
      if (InsertDeclaration()) return 0;  // the first shadow that is not inset counts
      TEXT<char16_t> none;
      DumpCategory(none, declared, 0);
      return 1;
    }
    default:
      if (kind == DECLARATOR_TRANSITION || (declared && declared == transitionProperty)) {
        unsigned next = unsigned(commaCount) + 1;
        InsertDeclaration();
        TEXT<char16_t> none;
        DumpCategory(none, declared, next);
        return 1;
      }
      return 1;
  }
}
