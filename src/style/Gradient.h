// Gradient records: the arguments of linear-gradient() and radial-gradient()
// read into a direction or shape and two to eight completed colour stops.
#pragma once
#include <cstdint>

enum : unsigned {
  CSS_GRADIENT_KIND_LINEAR = 25,  // text kinds (the deferred type codes)
  CSS_GRADIENT_KIND_RADIAL = 26,
  CSS_GRADIENT_LINEAR = 1,        // record kinds
  CSS_GRADIENT_RADIAL = 2,
  CSS_EXTENT_NONE = 0,
  CSS_EXTENT_CLOSEST_SIDE = 1,
  CSS_EXTENT_FARTHEST_SIDE = 2,
  CSS_GRADIENT_STOP_LIMIT = 8,
  CSS_GRADIENT_DEFAULT_ANGLE = 180,
};

struct GRAD {
  uint8_t kind;
  uint8_t extent;      // radial only
  int16_t stopCount;   // 2-8
  int32_t angle;       // linear only: whole degrees 0-359
  uint32_t centreX;    // radial only: value words, 0 when not given
  uint32_t centreY;
  uint8_t positions[CSS_GRADIENT_STOP_LIMIT];   // percent of the gradient line
  uint8_t colours[CSS_GRADIENT_STOP_LIMIT][4];  // alpha, red, green, blue
  void* lookup;        // colour table built when first painted
  uint32_t number;     // serial number in its style manager, from 1
  uint32_t uses;       // declarations sharing this record

  // Same direction, shape and stops (number, table and uses aside).
  bool SameAs(const GRAD& o) const;
};

// Reads the argument text of a gradient function of that kind into record
// (all but lookup, number and uses). 1 on success.
int ParseGradientText(const char16_t* text, long count, unsigned kind, unsigned pixelsPerInch,
                      GRAD& record);

// The painter that builds a record's colour table when it first paints it
// says how the table is freed; without it a table is left to its maker.
void RegisterGradientRelease(void (*release)(void* table));
