// A style rule's records. The declaration entry is the shape every value
// parser and declarator produces and the cascade reads.
#pragma once
#include <cstdint>

struct RULE {
  struct DCLR {
    uint16_t target;  // bits 0-11 property, 12-15 position
    uint8_t flags;
    uint8_t type;
    int32_t value;
  };
};
static_assert(sizeof(RULE::DCLR) == 8, "declaration entries are packed");
