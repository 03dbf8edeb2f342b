// Clip paths and masks: figures of a builder drawn into an 8-bit coverage
// mask that the renderer applies as an alpha mask.
#pragma once
#include <cstdint>

#include "agg_color_rgba.h"
#include "agg_trans_affine.h"
#include "imaging/Pixmap.h"

namespace agg {
namespace svg {

class clipper {
public:
  uint64_t id;
  bool user_space;
  uint8_t region_units;  // 0 none, 1 fractions of the figure box, 2 user units
  uint8_t kind;          // clip_kind_e
  rgba8 color;           // the mask element's own fill
  double region_x, region_y, region_width, region_height;
  double cached_x, cached_y, cached_width, cached_height;
  trans_affine cached_transform;  // the mask is drawn for this transform
  trans_affine cached_region_transform;  // and its region placed by this one
  double viewport_width, viewport_height;
  int32_t from, to;
  PXMP mask;
  bool transient;  // its mask is dropped after each figure (one of many placed clips)
  bool drawing;    // its mask is being drawn: a figure inside it that names it is unclipped

  clipper();
  clipper(const clipper& o) { *this = o; }
  clipper& operator=(const clipper& o);
};

}  // namespace svg
}  // namespace agg
