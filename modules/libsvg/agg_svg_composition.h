// Composition operators: the stored operator numbers of figures and their
// names, mapped by name to the rasterizer library's operators (whose
// numbering lacks one entry from "multiply" on).
#pragma once

namespace agg {
namespace svg {

struct composition_mode {
  const char* name;
  unsigned number;  // stored value of frame_attributes::composition
  int op;           // agg::comp_op_e
};

enum { composition_mode_count = 22 };

// The 22 operators in their search order.
extern const composition_mode raster_composition_mode[composition_mode_count];

// The stored number of a name (exact match), or -1.
int find_composition(const char* name);
// The name of a stored number, or null.
const char* composition_name(unsigned number);
// The library operator of a stored number, or -1 for an unknown number.
int composition_operator(unsigned number);

}  // namespace svg
}  // namespace agg
