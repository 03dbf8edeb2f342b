// Pictures pasted into a drawing and the filter effects of a whole picture.
#include <cmath>

#include "agg_svg_render.h"
#include "imaging/Scale.h"
#include "imaging/Transform.h"

namespace agg {
namespace svg {

namespace {
const picture_source* pictures = nullptr;

// Largest side and area of a pasted picture, checked before scaling.
constexpr double max_paste_side = PXMP::MaxSide;
constexpr double max_paste_area = 64.0 * 1024 * 1024;
}  // namespace

void set_picture_source(const picture_source* source) { pictures = source; }

void builder::paste_image(DCMT* document, const frame_attributes& attr, unsigned opacity, PXMP& target) {
  if (!document || !pictures || !pictures->planify || !pictures->lay_image) return;
  int nw = 0, nh = 0;
  if (!pictures->planify(document, nw, nh)) return;
  auto pixels = [](void* source, int w, int h) -> PXMP* {
    DCMT* d = static_cast<DCMT*>(source);
    if (pictures->set_placement) pictures->set_placement(d, w, h);
    return pictures->lay_image(d);
  };
  place_picture(pixels, document, nw, nh, attr, opacity, target);
}

void builder::paste_image(linked_picture* picture, const frame_attributes& attr, unsigned opacity, PXMP& target) {
  int nw = 0, nh = 0;
  if (!picture || !picture->natural_size(nw, nh) || nw <= 0 || nh <= 0) return;
  auto pixels = [](void* source, int w, int h) { return static_cast<linked_picture*>(source)->image(w, h); };
  place_picture(pixels, picture, nw, nh, attr, opacity, target);
}

void builder::place_picture(PXMP* (*pixels)(void*, int, int), void* source, int nw, int nh,
                            const frame_attributes& attr, unsigned opacity, PXMP& target) {
  double sx = 1, sy = 1;
  m_render_transform.scaling_abs(&sx, &sy);
  double w = std::floor(attr.frame_width * sx + 0.5), h = std::floor(attr.frame_height * sy + 0.5);
  if (!(w > 0)) w = nw;
  if (!(h > 0)) h = nh;
  if (!(w >= 1 && h >= 1 && w <= max_paste_side && h <= max_paste_side && w * h <= max_paste_area)) return;
  int iw = int(w), ih = int(h);
  if (attr.image_fit) {
    int ratio = (nh == 0 || nw == nh) ? 65536 : int(std::floor(double(nw) * 65536 / nh + 0.5));
    AREA box(0, 0, iw, ih);
    box.Proportionate(ratio, attr.image_fit == 2 ? 2 : 0);
    iw = box.right - box.left;
    ih = box.bottom - box.top;
    if (iw < 1 || ih < 1 || iw > PXMP::MaxSide || ih > PXMP::MaxSide || double(iw) * ih > max_paste_area)
      return;
  }
  PXMP* image = pixels(source, iw, ih);
  if (!image || !image->IsValid()) return;
  PXMP copy;
  if (!copy.Replicate(*image)) return;
  if ((copy.LayWidth() != iw || copy.LayHeight() != ih) && !ScaleImage(copy, iw, ih, ScaleAsGiven)) return;
  double angle = m_render_transform.rotation();
  if (angle != 0 && !RotateSmooth(copy, 180 * angle / 3.1415926535898, nullptr, 0)) return;
  double px = attr.frame_x, py = attr.frame_y;
  m_render_transform.transform(&px, &py);
  if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9)) return;
  MergeRaster(copy, 0, 0, target, int(px), int(py), int(0x80000000u), int(0x80000000u), 0, opacity, 0);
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
