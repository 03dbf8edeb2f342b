// Pictures pasted into a drawing and the filter effects of a whole picture.
#include <cmath>

#include "agg_svg_render.h"

namespace agg {
namespace svg {

namespace {
const picture_source* pictures = nullptr;

// Largest side and area of a pasted picture, checked before scaling.
constexpr double max_paste_side = PXMP::MaxSide;
constexpr double max_paste_area = 64.0 * 1024 * 1024;
}  // namespace

void set_picture_source(const picture_source* source) { pictures = source; }

bool builder::place_image(DCMT* document, const frame_attributes& attr, picture_placement& place) {
  if (!document || !pictures || !pictures->planify || !pictures->lay_image) return false;
  int nw = 0, nh = 0;
  if (!pictures->planify(document, nw, nh)) return false;
  auto pixels = [](void* source, int w, int h) -> PXMP* {
    DCMT* d = static_cast<DCMT*>(source);
    if (pictures->set_placement) pictures->set_placement(d, w, h);
    return pictures->lay_image(d);
  };
  return place_picture(pixels, document, nw, nh, attr, place);
}

bool builder::place_image(linked_picture* picture, const frame_attributes& attr, picture_placement& place) {
  int nw = 0, nh = 0;
  if (!picture || !picture->natural_size(nw, nh) || nw <= 0 || nh <= 0) return false;
  auto pixels = [](void* source, int w, int h) { return static_cast<linked_picture*>(source)->image(w, h); };
  return place_picture(pixels, picture, nw, nh, attr, place);
}

bool builder::place_picture(PXMP* (*pixels)(void*, int, int), void* source, int nw, int nh,
                            const frame_attributes& attr, picture_placement& place) {
  if (nw <= 0 || nh <= 0) return false;
  // The box: a missing side follows the picture's proportions, both
  // missing give its natural size.
  double bx = attr.frame_x, by = attr.frame_y, bw = attr.frame_width, bh = attr.frame_height;
  if (!(bw > 0) && !(bh > 0)) bw = nw, bh = nh;
  else if (!(bh > 0)) bh = bw * nh / nw;
  else if (!(bw > 0)) bw = bh * nw / nh;
  if (!(std::isfinite(bx) && std::isfinite(by) && std::isfinite(bw) && std::isfinite(bh))) return false;
  // The picture's place in the box: stretched, or scaled whole (meet) or
  // to cover the box (slice) and aligned.
  double pw = bw, ph = bh;
  if (attr.image_fit) {
    double sx = bw / nw, sy = bh / nh;
    double s = attr.image_fit == 2 ? std::fmax(sx, sy) : std::fmin(sx, sy);
    pw = nw * s;
    ph = nh * s;
  }
  unsigned ax = attr.image_align & 3, ay = attr.image_align >> image_align_y_shift & 3;
  double px = bx + (bw - pw) * (ax > 2 ? 1 : ax) / 2, py = by + (bh - ph) * (ay > 2 ? 1 : ay) / 2;
  place.x1 = std::fmax(bx, px);
  place.y1 = std::fmax(by, py);
  place.x2 = std::fmin(bx + bw, px + pw);
  place.y2 = std::fmin(by + bh, py + ph);
  if (!(place.x2 > place.x1 && place.y2 > place.y1)) return false;
  // Pixels at about the size shown (a vector picture is drawn at it), in
  // the proportions of the place: a vector picture drawn into pixels of
  // other proportions would fit itself into them, and the transform (a
  // skew, a scale of one axis) then squeeze it.
  double scale_x = 1, scale_y = 1;
  m_render_transform.scaling_abs(&scale_x, &scale_y);
  double scale = std::fmax(scale_x, scale_y);
  double dw = std::floor(pw * scale + 0.5), dh = std::floor(ph * scale + 0.5);
  // Stretched: the picture is drawn in its own proportions, at least as
  // large as shown on either axis, and the placement stretches it (a vector
  // picture drawn into the place's proportions would fit itself in whole).
  if (!attr.image_fit) {
    double k = std::fmax(pw / nw, ph / nh) * scale;
    // Within the bounds of a paste, a coarser picture rather than none.
    k = std::fmin(k, std::fmin(max_paste_side / nw, max_paste_side / nh));
    k = std::fmin(k, std::sqrt(max_paste_area / (double(nw) * nh)));
    dw = std::floor(nw * k + 0.5);
    dh = std::floor(nh * k + 0.5);
  }
  if (!(dw >= 1)) dw = 1;
  if (!(dh >= 1)) dh = 1;
  if (!(dw <= max_paste_side && dh <= max_paste_side && dw * dh <= max_paste_area)) return false;
  PXMP* image = pixels(source, int(dw), int(dh));
  if (!image || !image->IsValid()) return false;
  if (!place.pixels.Replicate(*image) || !place.pixels.ConvertModel(FullTint) || place.pixels.LayDepth() != 32)
    return false;
  // Premultiplied for the filter, so that transparent pixels lend no colour.
  for (int y = 0; y < place.pixels.LayHeight(); ++y) {
    uint8_t* p = place.pixels.Row(y);
    for (int x = 0; x < place.pixels.LayWidth(); ++x, p += 4)
      if (p[0] != 255)
        for (int c = 1; c < 4; ++c) p[c] = rgba8::multiply(p[c], p[0]);
  }
  place.image_to_user = trans_affine_scaling(pw / place.pixels.LayWidth(), ph / place.pixels.LayHeight());
  place.image_to_user *= trans_affine_translation(px, py);
  return true;
}

void builder::apply_effects(const post_effects& effects, PXMP& target) {
  if (!target.IsValid() || target.LayDepth() != 32) return;
  int b = effects.brightness;
  if (b) BrightImage(target, 0, b, b, b);
  if (effects.contrast) ContrastImage(target, effects.contrast);
  if (effects.grayscale > 0) {
    // Greyed in place; an amount below 100 mixes the grey with the colour.
    PXMP grey;
    if (grey.Replicate(target) && GrayImage(grey, GrayInPlace)) {
      unsigned g = effects.grayscale >= 100 ? 256 : unsigned(effects.grayscale) * 256 / 100;
      for (int y = 0; y < target.LayHeight(); ++y) {
        uint8_t* p = target.Row(y);
        const uint8_t* q = grey.Row(y);
        for (int x = 0; x < target.LayWidth() * 4; ++x)
          if (x & 3) p[x] = uint8_t((p[x] * (256 - g) + q[x] * g) >> 8);
      }
    }
  }
  rendering_buffer rows;
  if (effects.blur > 0 && attach_pixmap(rows, target, 32)) {
    pixfmt_plain pf(rows);
    stack_blur_rgba32(pf, unsigned(effects.blur), unsigned(effects.blur));
  }
  const rgba8& sc = effects.shadow_color;
  if (sc.a && (effects.shadow_dx || effects.shadow_dy || effects.shadow_blur)) {
    PXMP shadow;
    if (!shadow.Replicate(target)) return;
    if (!MonotoneImage(shadow, int(sc.r) << 16 | int(sc.g) << 8 | sc.b, sc.a)) return;
    if (effects.shadow_blur > 0 && attach_pixmap(rows, shadow, 32)) {
      pixfmt_plain pf(rows);
      stack_blur_rgba32(pf, unsigned(effects.shadow_blur), unsigned(effects.shadow_blur));
    }
    MergeRaster(shadow, 0, 0, target, effects.shadow_dx, effects.shadow_dy, int(0x80000000u), int(0x80000000u), 1,
                255, 0);
  }
}

}  // namespace svg
}  // namespace agg
