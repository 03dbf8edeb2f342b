/*
 * Holds the operator table and searches it from the front, by name or by stored number. Numbers
 * are not row positions, so a lookup has to compare rows instead of indexing.
 */
#include "agg_svg_composition.h"

#include <cstring>

#include "agg_pixfmt_rgba.h"

namespace agg {
namespace svg {

// Stored numbers 0, 2 and 13 have no row. The rows must fill composition_mode_count: a missing one
// would be zero-filled, and find_composition would pass its null name to strcmp.
const composition_mode raster_composition_mode[composition_mode_count] = {
    {"source-over", 3, comp_op_src_over},      {"source-in", 5, comp_op_src_in},
    {"source-out", 7, comp_op_src_out},        {"source-atop", 9, comp_op_src_atop},
    {"destination-over", 4, comp_op_dst_over}, {"destination-in", 6, comp_op_dst_in},
    {"destination-out", 8, comp_op_dst_out},   {"destination-atop", 10, comp_op_dst_atop},
    {"lighter", 12, comp_op_plus},             {"copy", 1, comp_op_src},
    {"xor", 11, comp_op_xor},                  {"multiply", 14, comp_op_multiply},
    {"screen", 15, comp_op_screen},            {"overlay", 16, comp_op_overlay},
    {"darken", 17, comp_op_darken},            {"lighten", 18, comp_op_lighten},
    {"color-dodge", 19, comp_op_color_dodge},  {"color-burn", 20, comp_op_color_burn},
    {"hard-light", 21, comp_op_hard_light},    {"soft-light", 22, comp_op_soft_light},
    {"difference", 23, comp_op_difference},    {"exclusion", 24, comp_op_exclusion},
};

int find_composition(const char* name) {
  if (!name) return -1;
  for (const composition_mode& m : raster_composition_mode)
    if (!std::strcmp(m.name, name)) return int(m.number);
  return -1;
}

// The result points to a string literal of the table, so callers must not free it.
const char* composition_name(unsigned number) {
  for (const composition_mode& m : raster_composition_mode)
    if (m.number == number) return m.name;
  return nullptr;
}

int composition_operator(unsigned number) {
  for (const composition_mode& m : raster_composition_mode)
    if (m.number == number) return m.op;
  // Zero could not mark failure, as it is itself an operator value in the library.
  return -1;
}

}  // namespace svg
}  // namespace agg
