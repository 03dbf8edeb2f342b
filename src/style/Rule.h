// A style rule's records: selector steps and declaration entries. A
// declaration entry is the shape every value parser and declarator produces
// and the cascade reads.
#pragma once
#include <cstdint>

#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Text.h"

using ATOM = HASH<TEXT<char16_t>>::NODE;
class HTML_ELMT;

// Step word: bits 0-8 tag, 9-14 attribute key, 15-19 operator, 20-23
// combinator to the previous step, 24-31 the nth test (a x 16 + b - 1).
enum : uint32_t {
  CSS_STEP_TAG_MASK = 0x1FF,
  CSS_STEP_UNIVERSAL = 153,      // while building; stored as 0
  CSS_STEP_NEVER = 154,          // a step that never matches
  CSS_STEP_CUSTOM_TAG_FIRST = 156,
  CSS_STEP_KEY_SHIFT = 9,
  CSS_STEP_KEY_MASK = 0x3F << 9,
  CSS_KEY_OFFSET = 24,           // a keyframe offset step
  CSS_KEY_FOREIGN = 25,          // an attribute named by the name atom
  CSS_OPERATOR_MASK = 0xF8000,
  CSS_OPERATOR_CONTAINS = 0x8000,    // *=
  CSS_OPERATOR_STARTS = 0x10000,     // ^=
  CSS_OPERATOR_ENDS = 0x20000,       // $=
  CSS_OPERATOR_WORD = 0x40000,       // ~= and classes
  CSS_OPERATOR_DASH = 0x80000,       // |=
  CSS_OPERATOR_LANGUAGE = 0xC0000,   // :lang(), against the language the element inherits
  CSS_STEP_COMBINATOR_SHIFT = 20,
  CSS_STEP_COMBINATOR_MASK = 0xF << 20,
  CSS_STEP_NTH_SHIFT = 24,
};

// Combinators to the previous step.
enum : unsigned {
  CSS_COMBINATOR_LIST = 0,        // first step of a selector of the list
  CSS_COMBINATOR_DESCENDANT = 1,
  CSS_COMBINATOR_SIBLING = 2,     // ~
  CSS_COMBINATOR_CHILD = 5,       // >
  CSS_COMBINATOR_NEXT = 6,        // +
  CSS_COMBINATOR_SAME = 8,        // another test of the same element
};

// Step flags.
enum : uint32_t {
  CSS_STEP_COMPOUND_END = 0x1,
  CSS_STEP_PARENT_END = 0x2,
  CSS_STEP_WHERE = 0x4,
  CSS_STEP_NOT_OPEN = 0x8,
  CSS_STEP_NOT_CLOSE = 0x10,
  CSS_STEP_IS_OPEN = 0x20,
  CSS_STEP_IS_CLOSE = 0x40,
  CSS_STEP_ROOT = 0x80,
  CSS_STEP_SCOPE = 0x100,
  CSS_STEP_TARGET = 0x200,
  CSS_STEP_NTH = 0x400,
  CSS_STEP_NTH_UP_TO = 0x800,
  CSS_STEP_NTH_FROM = 0x1000,
  CSS_STEP_LAST = 0x2000,
  CSS_STEP_ONLY = 0x4000,
  CSS_STEP_OF_TYPE = 0x8000,
  CSS_STEP_LINK = 0x10000,
  CSS_STEP_VISITED = 0x20000,
  CSS_STEP_ENABLED = 0x40000,
  CSS_STEP_DISABLED = 0x80000,
  CSS_STEP_CHECKED = 0x100000,
  CSS_STEP_DEFINED = 0x200000,
  CSS_STEP_FIRST_LINE = 0x400000,
  CSS_STEP_FIRST_LETTER = 0x800000,
  CSS_STEP_BEFORE = 0x1000000,
  CSS_STEP_AFTER = 0x2000000,
  CSS_STEP_PLACEHOLDER = 0x4000000,
  CSS_STEP_SCROLLBAR = 0x8000000,
  CSS_STEP_FOCUS = 0x10000000,
  CSS_STEP_HOVER = 0x20000000,
  CSS_STEP_ACTIVE = 0x40000000,
  CSS_STEP_FOCUS_VISIBLE = 0x80000000,
  CSS_STEP_PSEUDO_ELEMENTS = 0x0FC00000,
};

struct RULE {
  struct DCLR {
    uint16_t target;  // bits 0-11 property, 12-15 position
    uint8_t flags;
    uint8_t type;
    int32_t value;
  };
  struct SLCT {
    uint32_t word;
    uint32_t flags;
    ATOM* name;   // attribute name (key 25) or null
    ATOM* value;  // attribute value or null
  };
  // The viewport a rule applies to, bounds inclusive; ratios are width / height x 256.
  struct FLTR {
    uint16_t minimumWidth = 0;
    uint16_t maximumWidth = 0xFFFF;
    uint16_t minimumRatio = 0;
    uint16_t maximumRatio = 0xFFFF;
    void Reset() { *this = FLTR(); }
    // All four zero: a medium the query excluded.
    void Never() { minimumWidth = maximumWidth = minimumRatio = maximumRatio = 0; }
    bool HasLimit() const {
      return minimumWidth || maximumWidth != 0xFFFF || minimumRatio || maximumRatio != 0xFFFF;
    }
  };
  VCTR<SLCT> steps;
  VCTR<DCLR> declarations;
  FLTR screen;
  FLTR print;
  HTML_ELMT* owner = nullptr;
  uint64_t traits[4] = {};     // fast-reject words, one per selector of the list
  uint32_t spare = 0xFFFFFFFFu;
  uint32_t flags = 0;

  void ResetFilters() {
    screen.Reset();
    print.Reset();
  }
  // No steps, no declarations, both filters without limit.
  void Clear() {
    steps.Clear();
    declarations.Clear();
    ResetFilters();
    owner = nullptr;
    traits[0] = traits[1] = traits[2] = traits[3] = 0;
    spare = 0xFFFFFFFFu;
    flags = 0;
  }
};

// Rule flags beside the low 16 parse flags.
enum : uint32_t {
  CSS_RULE_CONTENT = 0x1000,   // declares the content property
};

// A rule kept in one of the manager's lists, numbered from 1.
struct FILED_RULE {
  RULE rule;
  unsigned number = 0;
};
static_assert(sizeof(RULE::DCLR) == 8, "declaration entries are packed");

// Appends item, growing the storage to at least 4 and doubling; 0 when out of memory.
template<class T> int AppendItem(VCTR<T>& v, const T& item) {
  if (v.count >= v.size) {
    int grown = v.size < 4 ? 4 : v.size * 2;
    T* p = new (std::nothrow) T[size_t(grown)];
    if (!p) return 0;
    for (int i = 0; i < v.count; ++i) p[i] = v.items[i];
    delete[] v.items;
    v.items = p;
    v.size = grown;
  }
  v.items[v.count++] = item;
  return 1;
}
