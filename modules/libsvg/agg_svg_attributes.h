// Paint attributes of one figure of the scene builder, the effects record of
// a whole picture, and the small arithmetic the renderer shares.
#pragma once
#include <cstdint>
#include <cstring>

#include "agg_color_rgba.h"
#include "agg_trans_affine.h"

class DCMT;

namespace agg {
namespace svg {

class linked_picture;

// Paint kinds of fill_kind and stroke_kind.
enum paint_kind_e : uint8_t {
  paint_none = 0,
  paint_default = 1,   // colour fill, nothing said
  paint_color = 2,     // colour set explicitly
  paint_server = 3,    // gradient of that identifier, else pattern
  paint_pattern = 4,   // pattern by identifier (canvas); drawn as 3
};

// Kinds of clip paths (clip_kind, clipper::kind).
enum clip_kind_e : uint8_t { clip_path = 0, clip_luminance = 1, clip_alpha = 2 };

enum { max_clip_ids = 6, max_dashes = 8 };

// Bits of unseen: a figure with either is not drawn, in a clip, mask or
// pattern either. Display none holds for the whole subtree; visibility is
// inherited, and a descendant may be visible again.
enum unseen_e : uint8_t { unseen_undisplayed = 1, unseen_invisible = 2, unseen_layer_mark = 4 };
// Marks around the figures of a group drawn as one picture (at its opacity).
enum layer_mark_e : uint8_t { layer_none = 0, layer_begin = 1, layer_end = 2 };

// Bits of current_paint: the paints that follow the current colour, and
// whether a colour was given for it.
// How a picture lies in its box along each axis (image_align): 0 at the
// start, 1 centred, 2 at the end; x in bits 0-1, y in bits 2-3.
enum image_align_e : uint8_t { image_align_y_shift = 2, image_align_middle = 1 | 1 << 2 };
enum current_paint_e : uint8_t { current_fill = 1, current_stroke = 2, current_given = 4 };
// Bits of fallback: the fill or stroke colour is what a paint server that
// cannot paint gives way to.
enum paint_fallback_e : uint8_t { fallback_fill = 1, fallback_stroke = 2 };

// Copied whole with memcpy: holds no owned resources.
struct frame_attributes {
  unsigned first_vertex;
  double frame_x, frame_y, frame_width, frame_height;
  rgba8 fill_color;
  rgba8 stroke_color;
  uint64_t fill_paint;
  uint64_t stroke_paint;
  uint8_t fill_kind;
  uint8_t stroke_kind;
  uint8_t inherited_opacity, opacity;
  uint8_t inherited_fill_opacity, fill_opacity;
  uint8_t inherited_stroke_opacity, stroke_opacity;
  uint64_t clip_ids[max_clip_ids];
  int clip_count;
  unsigned line_join;  // agg::line_join_e
  unsigned line_cap;   // agg::line_cap_e
  double miter_limit;
  double stroke_width;
  int dashes[max_dashes];
  unsigned dash_count;
  int dash_offset;
  unsigned font_face;
  unsigned font_weight, font_slant, font_stretch;
  int font_size;
  int word_spacing;
  int letter_spacing;
  DCMT* image;
  linked_picture* picture;  // a picture the reader read itself; the builder owns it
  int shadow_dx, shadow_dy;
  int shadow_blur;
  rgba8 shadow_color;
  // The element's filter functions, in user units: a Gaussian blur and a
  // drop shadow (drawn when its colour has alpha).
  float filter_blur;
  float filter_shadow_dx, filter_shadow_dy, filter_shadow_blur;
  rgba8 filter_shadow_color;
  rgba8 current_color;    // the color property, when current_given
  uint64_t markers[3];    // marker ids at the start, middle and end vertices (0 none)
  trans_affine transform;
  trans_affine clip_space;  // user space of the element that named the clip paths and masks
  // The box clip paths and masks in box units take, in clip_space, when
  // the element naming them is a group (the union of its figures' boxes);
  // else the figure's own box.
  double clip_box_x, clip_box_y, clip_box_width, clip_box_height;
  uint8_t clip_box_given;
  unsigned composition;  // stored operator number, 0 plain blending
  uint8_t clip_kind;
  uint8_t text_anchor;   // 0 start, 1 middle, 2 end
  uint8_t kerning;       // 0 none, 1 auto (above 8 px), 2 always
  uint8_t image_fit;     // 0 stretched, 1 meet, 2 slice
  uint8_t image_align;   // bits 0-1 x, bits 2-3 y: 0 min, 1 mid, 2 max
  uint8_t hidden;
  uint8_t current_paint;  // current_paint_e bits
  uint8_t fallback;       // paint_fallback_e bits
  uint8_t unseen;         // unseen_e bits
  uint8_t even_odd;
  uint8_t clip_even_odd;  // the outline's rule inside a clip path (clip-rule)
  uint8_t text_outline;
  uint8_t layer;          // layer_mark_e; a mark draws nothing itself

  frame_attributes() { reset(); }
  frame_attributes(const frame_attributes& o) { std::memcpy(static_cast<void*>(this), &o, sizeof o); }
  frame_attributes& operator=(const frame_attributes& o) {
    if (this != &o) std::memcpy(static_cast<void*>(this), &o, sizeof o);
    return *this;
  }

  void reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    fill_color = rgba8(0, 0, 0, 255);
    stroke_color = rgba8(0, 0, 0, 255);
    fill_kind = paint_default;
    inherited_opacity = opacity = 255;
    inherited_fill_opacity = fill_opacity = 255;
    inherited_stroke_opacity = stroke_opacity = 255;
    miter_limit = 4.0;
    stroke_width = 1.0;
    font_size = 16;
    transform = trans_affine();
    clip_space = trans_affine();
    kerning = 1;
    image_fit = 1;
    image_align = image_align_middle;
  }
};

// Filter effects applied to a finished picture.
struct post_effects {
  int32_t brightness;
  int32_t contrast;
  int32_t grayscale;
  int32_t blur;
  int32_t shadow_dx, shadow_dy;
  int32_t shadow_blur;
  rgba8 shadow_color;

  post_effects() { init(); }
  void init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  bool is_valid() const { return brightness || contrast || grayscale || blur || shadow_color.a; }
};
static_assert(sizeof(post_effects) == 32);

// Exactly the same matrix (the library's comparison needs a margin).
inline bool same_transform(const trans_affine& a, const trans_affine& b) {
  return a.sx == b.sx && a.shy == b.shy && a.shx == b.shx && a.sy == b.sy && a.tx == b.tx && a.ty == b.ty;
}

// Two 0..255 values combined: (a·b + 383) >> 8 (so 0 with 255 gives 1).
inline unsigned combine_opacity(unsigned a, unsigned b) { return (a * b + 383) >> 8; }

}  // namespace svg
}  // namespace agg
