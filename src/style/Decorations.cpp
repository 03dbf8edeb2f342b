// Painting values resolved against the box being painted: corner radii
// (adopting a rounded parent's where the box is flush with it), shadow and
// outline geometry, the size and place of a background picture, object
// positions, and the transform that moves, scales and turns the box.
#include <cmath>
#include <functional>

#include "html/HtmlElement.h"
#include "style/ElementLayer.h"
#include "style/LayerMath.h"
#include "style/StyleManager.h"

using namespace layer_math;

namespace {

// The edges are subtracted in 64 bits, so an area with its left and right swapped still gives a
// positive width, and a span too large for an int stops at INT32_MAX.
int AbsWidth(const AREA& a) { return int(Bound(std::llabs(int64_t(a.right) - a.left), 0, INT32_MAX)); }
int AbsHeight(const AREA& a) { return int(Bound(std::llabs(int64_t(a.bottom) - a.top), 0, INT32_MAX)); }

// A keyword of a position as a percentage (hundredths), or -1.
int KeywordPercent(uint32_t w) {
  if (!STYL::IsCode(w)) return -1;
  switch (STYL::LayCode(w)) {
    case CSS_SETTING_LEFT:
    case CSS_SETTING_TOP: return 0;
    case CSS_SETTING_CENTER: return 5000;
    case CSS_SETTING_RIGHT:
    case CSS_SETTING_BOTTOM: return 10000;
    default: return -1;
  }
}

// Together with IsHorizontal this tells PlacePair which axis a keyword belongs to. The word center
// is neither, so it fits on either axis.
bool IsVertical(uint32_t w) {
  return STYL::IsCode(w) && (STYL::LayCode(w) == CSS_SETTING_TOP || STYL::LayCode(w) == CSS_SETTING_BOTTOM);
}
bool IsHorizontal(uint32_t w) {
  return STYL::IsCode(w) && (STYL::LayCode(w) == CSS_SETTING_LEFT || STYL::LayCode(w) == CSS_SETTING_RIGHT);
}

// One axis of a position pair: a px length (scaled), or a percentage of the
// room: round(p x area / 10000) - round(p x image / 10000).
// A length in another unit (em, rem, vw, ...) comes as `other`, resolved by
// the caller when it can.
int64_t PlaceOnAxis(uint32_t w, int64_t area, int64_t image, int scale, const std::function<int64_t(uint32_t)>& other) {
  // A keyword and a percentage share one path: center is 5000, so a picture 50 wide in an area 200
  // wide lands at 100 - 25 = 75.
  int p = KeywordPercent(w);
  if (p < 0 && STYL::IsPercent(w)) p = STYL::LayQuantity(w);
  // The second test catches negative percentages, which p >= 0 alone would let fall through to the
  // length cases.
  if (p >= 0 || STYL::IsPercent(w)) return Divide(p * area, 10000) - Divide(p * image, 10000);
  if (STYL::IsSizePx(w)) return Scale(STYL::LayQuantity(w), scale);
  return other ? other(w) : 0;
}

void PlacePair(uint32_t first, uint32_t second, int width, int height, int scale, const AREA& area, PAIR& out,
               const std::function<int64_t(uint32_t)>& other = nullptr) {
  // A pair may be written vertical word first. For "top left" the words are swapped so that left
  // lands on x and top on y; "center left" is swapped because its second word is horizontal.
  if (IsVertical(first) || IsHorizontal(second)) {
    uint32_t t = first;
    first = second;
    second = t;
  }
  out.x = Narrow(PlaceOnAxis(first, int64_t(area.right) - area.left, width, scale, other));
  out.y = Narrow(PlaceOnAxis(second, int64_t(area.bottom) - area.top, height, scale, other));
}

// A ratio rw / rh in 16.16, 1.0 when rh is 0 or the terms are equal.
int64_t RatioOf(int64_t rw, int64_t rh) {
  if (!rh || rw == rh) return 0x10000;
  // Adding rh / 2 rounds to the nearest step: 3 over 2 gives 98304, which is 1.5 in 16.16.
  return (rw * 0x10000 + rh / 2) / rh;
}

// Follows one side from the other through a 16.16 ratio, rounding half up.
int64_t Follow(int64_t side, int64_t ratio) { return ratio ? (side * 0x10000 + ratio / 2) / ratio : side; }

}  // namespace

// Four outcomes in order: a zero word means nothing was given and returns otherwise; a type
// outside the range from CSS_TYPE_PIXELS to CSS_TYPE_INHERIT returns 0; inherit returns the number
// the caller took from the element above; the rest is resolved against base. The range test relies
// on the order of the type constants.
int ELMT_LAYR::PaintLength(uint32_t w, const FRMT_MTRC& m, int64_t base, int inherited, int otherwise) const {
  if (!w) return otherwise;
  unsigned t = STYL::LayType(w);
  if (t < CSS_TYPE_PIXELS || t > CSS_TYPE_INHERIT) return 0;
  if (t == CSS_TYPE_INHERIT) return inherited;
  return Narrow(Resolve(w, m, base, 0));
}

// Every corner is measured against base_width, so m.base_width must hold the width of the painted
// box before the call. The mask keeps the corner index within 0 to 3.
int ELMT_LAYR::LayBorderRadius(const FRMT_MTRC& m, int corner) const {
  corner &= 3;
  return PaintLength(style ? style->border_radius[corner] : 0, m, m.base_width, above ? above->border_radius[corner] : 0,
                     0);
}

// An axis of 0 picks x and anything else y, yet both are measured against base_width. An inherited
// offset is the pixel value already stored in the halo of the element above, not its style word.
int ELMT_LAYR::LayShadowOffset(const FRMT_MTRC& m, int axis) const {
  uint32_t w = style ? (axis ? style->shadow_offset_y : style->shadow_offset_x) : 0;
  int inherited = above ? (axis ? above->halo->shadow_offset_y : above->halo->shadow_offset_x) : 0;
  return int(Bound(PaintLength(w, m, m.base_width, inherited, 0), -FRMT_SHADOW_LIMIT, FRMT_SHADOW_LIMIT));
}

int ELMT_LAYR::LayShadowExpand(const FRMT_MTRC& m) const {
  return int(Bound(PaintLength(style ? style->shadow_spread : 0, m, m.base_width, above ? above->halo->shadow_spread : 0, 0),
                   -FRMT_SHADOW_LIMIT, FRMT_SHADOW_LIMIT));
}

// Unlike the offsets and the spread, the blur has 0 as its lower bound, so a negative length
// counts as no blur.
int ELMT_LAYR::LayShadowDiffusion(const FRMT_MTRC& m) const {
  return int(Bound(PaintLength(style ? style->shadow_blur : 0, m, m.base_width, above ? above->halo->shadow_blur : 0, 0), 0,
                   FRMT_BLUR_LIMIT));
}

int ELMT_LAYR::LayOutlineWidth(const FRMT_MTRC& m) const {
  uint32_t w = style ? style->outline_width : 0;
  // Keywords are turned into pixels here and scaled by the zoom, because PaintLength has no
  // meaning for them. A keyword other than thick, medium or thin gives 0.
  if (STYL::IsCode(w)) {
    unsigned k = STYL::LayCode(w);
    int v = k == CSS_SETTING_THICK ? 5 : k == CSS_SETTING_MEDIUM ? 3 : k == CSS_SETTING_THIN ? 1 : 0;
    return Narrow(Scale(v, m.zoom));
  }
  // The two values of 1 cover an inherit with no element above and a width that was not given.
  return int(Bound(PaintLength(w, m, m.base_width, above ? above->halo->outline_width : 1, 1), -FRMT_SHADOW_LIMIT,
                   FRMT_SHADOW_LIMIT));
}

int ELMT_LAYR::LayOutlineOffset(const FRMT_MTRC& m) const {
  return int(Bound(PaintLength(style ? style->outline_offset : 0, m, m.base_width, above ? above->halo->outline_offset : 0, 0),
                   -FRMT_SHADOW_LIMIT, FRMT_SHADOW_LIMIT));
}

void ELMT_LAYR::ResolveDecoration(FRMT_PLOT* box, const AREA& area, FRMT_MTRC& m) {
  ELMT_FRMT& f = *element->format;
  // The base sizes go in first because each of the Lay calls below reads them from m. The caller's
  // m keeps them afterwards.
  m.base_width = AbsWidth(area);
  m.base_height = AbsHeight(area);
  for (int i = 0; i < 4; ++i) f.border_radius[i] = Short(LayBorderRadius(m, i));
  const FRMT_PLOT* up = box ? box->parent : nullptr;
  // The parent's radii are read as they stand, so a parent has to be resolved before its children
  // for them to adopt its corners.
  if (up && up->element && up->element->format->format_flags & FRMT_ROUNDED) {
    // A box flush with a corner of its rounded parent, where the parent has
    // no border or padding on either side of it, takes the parent's radius.
    const int16_t* r = up->element->format->border_radius;
    // Sides are numbered left 0, top 1, right 2, bottom 3, in margin, border and padding alike.
    auto bare = [&](int side) { return !up->border[side] && !up->padding[side]; };
    // Width and height shrink to the parent's content box, because the child's area is compared
    // with it from an origin of 0. A parent 200 wide with a margin of 10 on each side leaves 180,
    // so a child is flush right when its right edge is 180.
    int64_t width = int64_t(up->area.right) - up->area.left;
    int64_t height = int64_t(up->area.bottom) - up->area.top;
    for (int s = 0; s < 4; s += 2) width -= up->margin[s] + up->border[s] + up->padding[s];
    for (int s = 1; s < 4; s += 2) height -= up->margin[s] + up->border[s] + up->padding[s];
    const AREA& a = box->area;
    bool left = a.left == 0, top = a.top == 0, right = a.right == width, bottom = a.bottom == height;
    // Corners run clockwise from the top left, the same order as border_radius. Each needs both
    // sides that meet there to be bare and the box to touch both.
    const bool flush[4] = {bare(0) && bare(1) && left && top, bare(2) && bare(1) && right && top,
                           bare(2) && bare(3) && right && bottom, bare(0) && bare(3) && left && bottom};
    // The larger radius wins, so a child with a rounder corner of its own keeps it.
    for (int c = 0; c < 4; ++c)
      if (flush[c] && r[c] > f.border_radius[c]) f.border_radius[c] = r[c];
  }
  // A radius below 2 does not count as rounded. The flag is worked out after the adoption above,
  // so a box that took its parent's corners can hand them on to its own children, and it is
  // cleared when no corner qualifies any more.
  bool rounded = false;
  for (int16_t r : f.border_radius) rounded = rounded || r >= 2;
  f.format_flags = uint16_t(rounded ? f.format_flags | FRMT_ROUNDED : f.format_flags & ~unsigned(FRMT_ROUNDED));
  // The halo is copied out, changed and put back whole. Without a shadow type or an outline style
  // the matching members keep their earlier values.
  FRMT_HALO halo = *f.halo;
  if (f.shadow_type) {
    halo.shadow_offset_x = Short(LayShadowOffset(m, 0));
    halo.shadow_offset_y = Short(LayShadowOffset(m, 1));
    halo.shadow_spread = Short(LayShadowExpand(m));
    halo.shadow_blur = Short(LayShadowDiffusion(m));
  }
  if (f.outline_style) {
    halo.outline_width = Short(LayOutlineWidth(m));
    halo.outline_offset = Short(LayOutlineOffset(m));
  }
  f.halo.Set(halo);
  f.format_flags |= FRMT_DECORATION_RESOLVED;
}

// Gives either pixels or one of the FRMT_SIZE markers, which ResolvePoster tells apart. An
// inherited size is the pixel size worked out for the element above, so contain or cover is not
// fitted again to this box.
int ELMT_LAYR::LayPosterSize(const FRMT_MTRC& m, int axis) const {
  uint32_t w = style ? style->background_size[axis & 1] : 0;
  if (STYL::IsLength(w) || STYL::IsPercent(w))
    return Narrow(Resolve(w, m, axis ? m.base_height : m.base_width, FRMT_SIZE_AUTO));
  switch (STYL::LayType(w)) {
    case CSS_TYPE_KEYWORD:
      if (STYL::LayCode(w) == CSS_SETTING_CONTAIN) return FRMT_SIZE_CONTAIN;
      if (STYL::LayCode(w) == CSS_SETTING_COVER) return FRMT_SIZE_COVER;
      return FRMT_SIZE_AUTO;
    case CSS_TYPE_INHERIT: return above ? (axis ? above->backdrop->poster_height : above->backdrop->poster_width) : int(FRMT_SIZE_AUTO);
    default: return FRMT_SIZE_AUTO;
  }
}

void ELMT_LAYR::ResolvePoster(DCMT* picture, const AREA& area, FRMT_MTRC& m) {
  ELMT_FRMT& f = *element->format;
  int64_t aw = AbsWidth(area), ah = AbsHeight(area);
  // LayPosterSize resolves percentages against these, so they are set before it is called.
  m.base_width = int(aw);
  m.base_height = int(ah);
  int sw = LayPosterSize(m, 0), sh = LayPosterSize(m, 1);
  int size[4] = {0, 0, 0, 0};
  // Until the picture can tell its own size, the area stands in for both its width and its
  // proportions.
  int64_t iw = aw, rw = aw, rh = ah;
  bool sized = !picture;
  if (picture && m.manager && m.manager->InspectPicture(picture, size) && (size[0] || size[1] || size[2] || size[3])) {
    iw = size[0], rw = size[2], rh = size[3];
    sized = true;
  }
  int64_t width, height;
  // The width word alone decides here, and sh is not looked at. Contain and cover differ only in
  // the mode given to Proportionate.
  if (sw == FRMT_SIZE_CONTAIN || sw == FRMT_SIZE_COVER) {
    AREA fit = area;
    fit.Normalize();
    fit.Proportionate(int(RatioOf(rw, rh)), sw == FRMT_SIZE_COVER ? 2u : 0u);
    width = AbsWidth(fit);
    height = AbsHeight(fit);
  } else if (sw == FRMT_SIZE_AUTO && sh < 0) {
    // With both sizes auto the picture keeps its own width, scaled by the zoom, and the height
    // follows. A width of 200 at a ratio of 2 to 1 gives 100.
    width = iw >= 1 ? Scale(iw, m.zoom) : aw;
    height = Follow(width, RatioOf(rw, rh));
  } else if (sw == FRMT_SIZE_AUTO) {
    height = sh;
    // The ratio is turned round because the width now follows the height: 100 high at 2 to 1 gives
    // 200 wide.
    width = Follow(height, RatioOf(rh, rw));
  } else {
    width = sw;
    height = sh >= 0 ? sh : Follow(width, RatioOf(rw, rh));
  }
  FRMT_POSTER backdrop = *f.backdrop;
  backdrop.poster_width = Short(width);
  backdrop.poster_height = Short(height);
  PAIR place;
  // For an area whose edges are swapped the size is passed as negative, so that room and picture
  // carry the same sign. Centring 50 in -200 gives -100 + 25 = -75, the mirror of the usual 75.
  LayPosterPlace(Narrow(area.right < area.left ? -width : width), Narrow(area.bottom < area.top ? -height : height),
                 m.zoom, area, place, &m);
  backdrop.poster_x = Short(place.x);
  backdrop.poster_y = Short(place.y);
  f.backdrop.Set(backdrop);
  // A picture whose size is not known yet is placed over the area for now
  // and placed again at the next paint, which may find it come: a paint
  // between its coming and the page hearing of it would otherwise stretch
  // it over the whole area.
  if (sized) f.format_flags |= FRMT_POSTER_RESOLVED;
}

void ELMT_LAYR::LayPosterPlace(int width, int height, int scale, const AREA& area, PAIR& out,
                               const FRMT_MTRC* m) const {
  // inherit restarts the pair from the nearest ancestor that gives one.
  const HTML_ELMT* e = element;
  const STYL* s = style;
  // The x word alone is tested for inherit, and both words are then read from the style where the
  // walk stops, so a pair is never mixed from two elements.
  while (s && STYL::LayType(s->background_position_x) == CSS_TYPE_INHERIT) {
    e = e->LayStemElement();
    s = e ? e->style : nullptr;
  }
  // The place is set to the top left corner first, which is the answer when no element in the
  // chain gives a position.
  out.Set(0, 0);
  if (!s || !s->background_position_x) return;
  // Font and viewport lengths are those of the element that set the pair.
  std::function<int64_t(uint32_t)> other;
  // Without metrics no resolver is made, and PlaceOnAxis then takes such lengths as 0.
  if (m && e)
    other = [&](uint32_t w) {
      unsigned t = STYL::LayType(w);
      bool length = t == CSS_TYPE_EM || t == CSS_TYPE_EX || t == CSS_TYPE_LH || t == CSS_TYPE_REM ||
                    t == CSS_TYPE_RLH || t == CSS_TYPE_VW || t == CSS_TYPE_VH;
      if (!length) return int64_t(0);
      // The layer is built for e, not for this element, so an em measures the font of the element
      // that wrote the position. A length that cannot be resolved counts as 0.
      int64_t v = ELMT_LAYR(const_cast<HTML_ELMT*>(e)).Resolve(w, *m, 0, 0);
      return v == FRMT_NONE ? int64_t(0) : v;
    };
  PlacePair(s->background_position_x, s->background_position_y, width, height, scale, area, out, other);
}

void ELMT_LAYR::LayEmplacement(int width, int height, int scale, const AREA& area, PAIR& out) const {
  // With no position given the content is centred. Content larger than its area gets a negative
  // offset: 300 in 100 starts at -100, cut equally at both ends.
  if (!style || !style->object_position[0]) {
    out.Set(int((int64_t(area.right) - area.left - width) / 2), int((int64_t(area.bottom) - area.top - height) / 2));
    return;
  }
  PlacePair(style->object_position[0], style->object_position[1], width, height, scale, area, out);
}

// Returns the pivot as a distance from the reference box's own corner, so ResolveTransform must
// have put that box's size into m first. Inherit climbs to the first ancestor with another word; a
// missing style ends the climb with 0, which means the centre.
int ELMT_LAYR::LayPivot(const FRMT_MTRC& m, int axis) const {
  axis &= 1;
  int64_t dimension = axis ? m.base_height : m.base_width;
  const HTML_ELMT* e = element;
  uint32_t w = style ? style->transform_origin[axis] : 0;
  while (STYL::LayType(w) == CSS_TYPE_INHERIT) {
    e = e->LayStemElement();
    w = e && e->style ? e->style->transform_origin[axis] : 0;
  }
  if (!w) return Narrow(dimension / 2);
  if (STYL::IsCode(w)) {
    switch (STYL::LayCode(w)) {
      case CSS_SETTING_LEFT:
      case CSS_SETTING_TOP: return 0;
      case CSS_SETTING_RIGHT: return m.base_width;
      case CSS_SETTING_BOTTOM: return m.base_height;
      default: return Narrow(dimension / 2);
    }
  }
  return Narrow(Resolve(w, m, dimension, dimension / 2));
}

// Returns one argument in the unit its step uses: hundredths for a scale or an angle, pixels for a
// move. A value whose type does not fit the step's code gives 0.
int ELMT_LAYR::LayTransform(const FRMT_MTRC& m, unsigned code, int index) const {
  if (!style || index < 0 || index >= int(STYL_TRANSFORM_SLOTS)) return 0;
  uint32_t w = style->transform[index];
  unsigned t = STYL::LayType(w);
  int64_t v = STYL::LayQuantity(w);
  if (t < CSS_TYPE_INTEGER || t > CSS_TYPE_INHERIT) return 0;
  switch (t) {
    // A whole number is brought to hundredths, so 2 becomes 200; a decimal number is already
    // stored that way, 1.5 as 150.
    case CSS_TYPE_INTEGER: return code == CSS_TRANSFORM_SCALE ? Narrow(v * 100) : 0;
    case CSS_TYPE_NUMBER: return code == CSS_TRANSFORM_SCALE ? int(v) : 0;
    case CSS_TYPE_PIXELS:
    case CSS_TYPE_EM:
    case CSS_TYPE_VW:
    case CSS_TYPE_VH:
    case CSS_TYPE_PERCENT:
      if (code != CSS_TRANSFORM_TRANSLATE) return 0;
      // Even slots are x and odd ones y, hence the height for an odd index.
      return Narrow(Resolve(w, m, index & 1 ? m.base_height : m.base_width, 0));
    case CSS_TYPE_ANGLE: return code == CSS_TRANSFORM_ROTATE ? int(v) : 0;
    case CSS_TYPE_INHERIT: return above ? above->transform->transform_args[index] : 0;
    default: return 0;
  }
}

void ELMT_LAYR::ResolveTransform(FRMT_PLOT* box, FRMT_MTRC& m) {
  if (!box) return;
  ELMT_FRMT& f = *element->format;
  // Up to four steps are packed here, two bits each, with step k using argument slots 2k and 2k +
  // 1. A code of 0 is an empty step.
  unsigned codes = unsigned(LayAffine());
  // The reference box starts as the full area, margins included. Any choice but FRMT_BOX_FILL
  // strips the margins, and FRMT_BOX_CONTENT strips border and padding as well.
  AREA reference = box->area;
  if (f.transform_box != FRMT_BOX_FILL)
    reference.Expand(-box->margin[0], -box->margin[1], -box->margin[2], -box->margin[3]);
  if (f.transform_box == FRMT_BOX_CONTENT)
    reference.Expand(-box->border[0] - box->padding[0], -box->border[1] - box->padding[1],
                     -box->border[2] - box->padding[2], -box->border[3] - box->padding[3]);
  // Both the pivot and percentage moves are measured on the reference box, so its size must be in
  // m before LayPivot and LayTransform run.
  m.base_width = AbsWidth(reference);
  m.base_height = AbsHeight(reference);
  FRMT_TRANSFORM t = *f.transform;
  t.pivot_x = Short(LayPivot(m, 0));
  t.pivot_y = Short(LayPivot(m, 1));

  // The box widened by its negative margins, in 1/2048 pixel about the pivot.
  auto sub = [](int64_t v) { return Narrow(v * FRMT_SUBPIXELS); };
  AREA widened = box->area;
  widened.Expand(box->margin[0] < 0 ? -box->margin[0] : 0, box->margin[1] < 0 ? -box->margin[1] : 0,
                 box->margin[2] < 0 ? -box->margin[2] : 0, box->margin[3] < 0 ? -box->margin[3] : 0);
  // The pivot is stored relative to the reference box and is moved here into the coordinates of
  // box->area.
  int64_t pivotX = int64_t(reference.left) + t.pivot_x, pivotY = int64_t(reference.top) + t.pivot_y;
  AREA moving;
  moving.left = sub(widened.left - pivotX);
  moving.top = sub(widened.top - pivotY);
  moving.right = sub(widened.right - pivotX);
  moving.bottom = sub(widened.bottom - pivotY);
  int scaleX = 0x10000, scaleY = 0x10000, rotation = 0;
  // Steps run from last to first, as CSS transform lists require: with a move followed by a turn
  // in the list, the box is turned about the pivot first and then moved, so the move itself is not
  // turned.
  for (int k = 3; k >= 0; --k) {
    unsigned c = codes >> (2 * k) & 3;
    if (!c) continue;
    int h = LayTransform(m, c, 2 * k), g = LayTransform(m, c, 2 * k + 1);
    if (c == CSS_TRANSFORM_ROTATE) {
      if (h) {
        moving.Rotate(h / 100.0, PAIR(0, 0));
        rotation += h;
      }
    } else if (c == CSS_TRANSFORM_SCALE) {
      // Hundredths become 16.16: 150 gives 0x18000, which is 1.5. The factors of several scale
      // steps are multiplied together below.
      int sx = Narrow(Divide(int64_t(h) * 0x10000, 100)), sy = Narrow(Divide(int64_t(g) * 0x10000, 100));
      moving.Multiply(sx, sy);
      scaleX = FixMul(scaleX, sx);
      scaleY = FixMul(scaleY, sy);
    } else {
      moving.left = Narrow(int64_t(moving.left) + int64_t(h) * FRMT_SUBPIXELS);
      moving.right = Narrow(int64_t(moving.right) + int64_t(h) * FRMT_SUBPIXELS);
      moving.top = Narrow(int64_t(moving.top) + int64_t(g) * FRMT_SUBPIXELS);
      moving.bottom = Narrow(int64_t(moving.bottom) + int64_t(g) * FRMT_SUBPIXELS);
    }
    // The arguments are kept so that a child whose transform is inherit can read them in
    // LayTransform.
    t.transform_args[2 * k] = Short(h);
    t.transform_args[2 * k + 1] = Short(g);
  }
  // Back from the pivot; the centres compared in 1/2048 pixel.
  int64_t movedX = (int64_t(moving.left) + moving.right) / 2 + pivotX * FRMT_SUBPIXELS;
  int64_t movedY = (int64_t(moving.top) + moving.bottom) / 2 + pivotY * FRMT_SUBPIXELS;
  // The displacement is how far the centre travels. A lone move of 10 pixels gives 20480, while a
  // turn about the box's own centre gives about 0.
  int64_t centreX = (int64_t(widened.left) + widened.right) * FRMT_SUBPIXELS / 2;
  int64_t centreY = (int64_t(widened.top) + widened.bottom) * FRMT_SUBPIXELS / 2;
  box->displace_x = Narrow(movedX - centreX);
  box->displace_y = Narrow(movedY - centreY);
  box->scale_x = scaleX;
  box->scale_y = scaleY;
  box->rotation = rotation;
  box->transformed = true;
  f.transform.Set(t);
  f.format_flags |= FRMT_TRANSFORM_RESOLVED;
}
