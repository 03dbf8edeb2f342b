// PLOT_OVRL: an overlay raster, into which a subtree with a rotation, an
// opacity below one or a blend mode is painted apart.
#pragma once
#include "composer/Painting.h"
#include "sys/Gadgets.h"
#include "sys/Graphics.h"

// One overlay raster: a subtree painted apart and composited into its
// target when the walk leaves the subtree. Overlays chain innermost first.
class PLOT_OVRL : public SIMG {
public:
  AREA area;    // where composited, relative to the enclosing overlay's origin
  AREA box;
  AREA clip;
  PAIR origin;  // absolute layer position of pixel (0,0)
  int32_t rotation;
  uint8_t opacity;
  uint8_t blend;
  PLOT* plot;
  GRPH* target;
  GRPH graphics;
  PLOT_OVRL* enclosing;
  int held;
};

