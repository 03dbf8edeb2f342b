// The painter primitives.
#include "widgets/Painter.h"

#include "imaging/Alpha.h"
#include "imaging/Fills.h"
#include "imaging/Lookup.h"
#include "imaging/Merge.h"
#include "imaging/PictureForms.h"
#include "imaging/Raster.h"
#include "imaging/Scale.h"
#include "imaging/Transform.h"
#include "libsvg.h"
#include "sys/Graphics.h"
#include "widgets/Globals.h"

namespace {

struct EDGE_INK {
  int outside, inside;
};

// The shades of the frame styles.
constexpr int Shade = 0x7A7A7A, Shadow = 0x666666, Light = 0xF2F2F2, Lit = 0xDFDFDF;

// Colours of styles 1 to 7: [style][0 left and top, 1 right and bottom].
const EDGE_INK EdgeInks[8][2] = {
    {{0, 0}, {0, 0}},
    {{Shade, Shadow}, {Light, Lit}},
    {{Shadow, Shade}, {Shade, Shadow}},
    {{Light, Lit}, {Shadow, Shade}},
    {{Shade, Shadow}, {Shadow, Shade}},
    {{Light, Shade}, {Shade, Light}},
    {{Shade, Light}, {Light, Shade}},
    {{Shade, Shadow}, {Lit, Shade}},
};

// Fills (opacity above 254) or blends an area of the target, clipped.
void Paint(GRPH& g, AREA band, int colour, unsigned opacity) {
  if (!g.clip.IsEmpty()) band.Clip(g.clip);
  if (!band.IsValid()) return;
  if (opacity > 254)
    FillColor(*g.pixmap, colour, 255, band, 0);
  else
    RepaintImage(*g.pixmap, colour, opacity, band);
}

// FORM_KEY steps of RenderImage's kept forms: the way that made the form,
// the turn-over bits, and how it is finished.
enum : unsigned {
  FormScaledPart = 0x1,  // scaled as the shown part is (ScaleImagePart)
  FormReplicated = 0x2,  // copied, turned over and scaled whole (ScaleImage)
  FormMirrorShift = 2,   // the turn-over bits, from bit 2
  FormMerged = 0x10,     // left as made, for a merge
  FormFullTint = 0x20,   // its copy's conversion to a FullTint target done
  FormScaledRaster = 0x40,  // the shown part scaled into the target's model (ScaleRaster)
};

// Whether ScaleRaster writes every pixel of its rectangle for this picture
// and target (other pairs leave some or all of the target as it was, which
// a form made apart would not).
bool ScalesWhole(const PXMP& image, const PXMP& target) {
  const int dm = target.model;
  if (dm != FullTint && dm != RgbColor) return false;
  switch (image.model) {
    case RgbColor: return !(image.palette && image.colours);
    case Grayscale: return dm == FullTint && !(image.palette && image.colours);
    case Indexed8: return image.palette && image.colours;
    default: return false;
  }
}

// How a form is finished: left for a merge, or readied for a copy.
unsigned FormFinish(bool merge, bool fullTint) {
  if (merge) return FormMerged;
  return fullTint ? unsigned(FormFullTint) : 0u;
}

// The form kept for the picture and key; else, when one may be kept, one
// make(made, keepable) builds into made and kept when make says so. Given
// needed, the form is made there even when it may not be kept, and one not
// kept stays there for the caller to draw.
template <class MAKE>
FORM_HOLD FindOrMakeForm(const PXMP& image, FORM_KEY key, MAKE&& make, PXMP* needed = nullptr) {
  FORM_LOOKUP look(image, key);
  FORM_HOLD form = look.Find();
  const bool keepable = look.IsUsable();
  if (form || !(keepable || needed)) return form;
  PXMP own;
  PXMP& made = needed ? *needed : own;
  if (make(made, keepable)) form = look.Keep(made);
  return form;
}

// Readies a picture made for a copy as the copy would take it: its alpha
// flattened onto its matte, and for a FullTint target its pixels converted,
// so that the copy is a plain one. A copy converts every pixel it writes,
// so the converted form copies to the same pixels.
bool ReadyToCopy(PXMP& made, bool fullTint) {
  if (made.HasAlpha()) SaturateAlpha(made, int(made.matte), 0);
  if (!fullTint || made.model == FullTint) return true;
  PXMP wide;
  if (!wide.Configure(made.width, made.height, 32, -1, PXMP::KeepFlags) || !wide.raster) return false;
  wide.model = FullTint;
  wide.matte = made.matte;
  if (!CopyRaster(made, 0, 0, wide, 0, 0, made.width, made.height, 0)) return false;
  return made.Adopt(wide);
}

// The part of dest (and of the source at its top-left) that the clip and the
// target leave; false when nothing is left.
bool ClipCopy(AREA& dest, PAIR& from, AREA clip, const PXMP& target) {
  AREA visible = dest;
  if (!clip.IsEmpty()) visible.Clip(clip);
  visible.Clip(AREA(target.width, target.height));
  if (!visible.IsValid()) return false;
  from.x += visible.left - dest.left;
  from.y += visible.top - dest.top;
  dest = visible;
  return true;
}

}  // namespace

void PNTR::RenderPoint(PXMP& p, int x, int y, int colour, unsigned opacity) {
  if (p.depth != 24 && p.depth != 32) return;
  unsigned v = opacity & 0xFF;
  uint8_t* q = p.Row(y) + long(x) * (p.depth >> 3) + (p.depth == 32 ? 1 : 0);
  const unsigned ink[3] = {unsigned(colour) >> 16 & 0xFF, unsigned(colour) >> 8 & 0xFF, unsigned(colour) & 0xFF};
  for (int i = 0; i < 3; ++i) q[i] = uint8_t(ByteScale(q[i], 255 - v) + ByteScale(ink[i], v));
}

void PNTR::RenderLine(GRPH& g, int x1, int y1, int x2, int y2, int side, int width, int colour, unsigned opacity,
                      unsigned ends) {
  if (!g.pixmap) {
    g.Line(x1, y1, x2, y2, width, colour);
    return;
  }
  if (side & 1) {
    y1 -= width / 2;
    y2 += (width + 1) / 2;
  } else {
    x1 -= width / 2;
    x2 += (width + 1) / 2;
  }
  Paint(g, AREA(x1, y1, x2, y2), colour, opacity);
  if (!(ends & 0xF) || g.clip.IsEmpty()) return;
  const PAIR soft[4] = {PAIR(x1 - 1, y1), PAIR(x1, y1 - 1), PAIR(x2, y1), PAIR(x1, y2)};
  AREA inside = g.clip;
  inside.Clip(AREA(g.pixmap->width, g.pixmap->height));
  for (int i = 0; i < 4; ++i)
    if ((ends >> i & 1) && inside.Contains(soft[i].x, soft[i].y))
      RenderPoint(*g.pixmap, soft[i].x, soft[i].y, colour, opacity >> 1);
}

bool PNTR::DashPattern(unsigned style, int width, int& dash, int& gap) {
  if (style != 8 && style != 9) return false;
  int w = width > 1 ? width : 1;
  dash = style == 8 ? w : (w <= 8 ? 3 * w : 2 * w);
  gap = w > 2 ? w : 2;
  return true;
}

void PNTR::RenderEdge(GRPH& g, int x1, int y1, int x2, int y2, int side, int width, unsigned style, int colour,
                      unsigned opacity, unsigned corners, unsigned phase) {
  bool horizontal = side & 1;
  if (horizontal ? x1 == x2 : y1 == y2) return;
  if (style == 0 || style == 12) return;
  int left = x1, right = x2, top = y1, bottom = y2;
  if (x2 < x1) left = x2 + 1, right = x1 + 1;
  if (y2 < y1) top = y2 + 1, bottom = y1 + 1;
  if (style >= 1 && style <= 7) {
    const EDGE_INK& ink = EdgeInks[style][side >= 2 ? 1 : 0];
    if (width < 2) {
      RenderLine(g, left, top, right, bottom, side, 1, ink.outside, opacity, phase);
      return;
    }
    int e = width / 2;
    int out = side >= 2 ? e - 1 : e;   // moves outward
    int in = side >= 2 ? -e : e;       // the inside line's step back
    if (horizontal) {
      int y = side == 1 ? top - out : top + out;
      RenderLine(g, left, y, right, y, side, e, ink.outside, opacity, phase);
      y += in;
      int l = left + ((corners & 1) ? e : 0), r = right - ((corners & 4) ? e : 0);
      if (l < r) RenderLine(g, l, y, r, y, side, e, ink.inside, opacity, phase);
    } else {
      int x = side == 0 ? left - out : left + out;
      RenderLine(g, x, top, x, bottom, side, e, ink.outside, opacity, phase);
      x += in;
      int t = top + ((corners & 2) ? e : 0), b = bottom - ((corners & 8) ? e : 0);
      if (t < b) RenderLine(g, x, t, x, b, side, e, ink.inside, opacity, phase);
    }
    return;
  }
  int d, gap;
  if (DashPattern(style, width, d, gap)) {
    if (side > 3) return;
    int w = width > 1 ? width : 1;
    int p = d + gap;
    int start = horizontal ? left : top;
    int length = horizontal ? right - left : bottom - top;
    unsigned origin = phase >> 8 & 0xFF;
    int m;
    if (origin) {
      m = int(uint32_t(start - int(origin)) % uint32_t(p));
    } else if (side == 1 || side == 2) {
      m = 0;
    } else {
      int r = length % p;
      m = d - r;
      if (d < r) m += p;
    }
    int at = m < d ? 0 : p - m;
    int first = m < d ? d - m : d;
    for (int dash = first; at < length; at += dash + gap, dash = d) {
      int end = at + dash < length ? at + dash : length;
      if (horizontal)
        RenderLine(g, left + at, top, left + end, top, side, w, colour, opacity, phase);
      else
        RenderLine(g, left, top + at, left, top + end, side, w, colour, opacity, phase);
    }
    return;
  }
  RenderLine(g, left, top, right, bottom, side, width, colour, opacity, phase);
}

void PNTR::RenderFrame(GRPH& g, AREA a, int width, unsigned style, int colour, unsigned opacity, unsigned sides,
                       unsigned phase) {
  int w = width < 0 ? -width : width;
  if (sides & 1) RenderEdge(g, a.left + w / 2, a.top, a.left + w / 2, a.bottom, 0, w, style, colour, opacity, sides, phase);
  if (sides & 2) RenderEdge(g, a.left, a.top + w / 2, a.right, a.top + w / 2, 1, w, style, colour, opacity, sides, phase);
  int x = a.right - (w + 1) / 2, y = a.bottom - (w + 1) / 2;
  if (sides & 4) RenderEdge(g, x, a.top, x, a.bottom, 2, w, style, colour, opacity, sides, phase);
  if (sides & 8) RenderEdge(g, a.left, y, a.right, y, 3, w, style, colour, opacity, sides, phase);
}

void PNTR::RenderGround(GRPH& g, AREA area, int colour, unsigned opacity, PAIR origin) {
  area.Normalize();
  if (opacity == 0 || !area.IsValid()) return;
  if (g.pixmap) {
    if (!g.clip.IsEmpty()) area.Clip(g.clip);
    if (!area.IsValid()) return;
    if (colour >= 0)
      Paint(g, area, colour, opacity);
    else if (colour == CheckPattern)
      FillTexture(*g.pixmap, CheckLight, CheckDark, uint8_t(opacity > 255 ? 255 : opacity), area, origin);
    return;
  }
  if (colour >= 0) {
    g.background = colour;
    g.Clear(area);
  } else if (colour == CheckPattern) {
    g.Fill(&area, 1, Global.bitmaps[g.depth == 32 ? 2 : 1]);
  }
}

void PNTR::RenderMargins(GRPH& g, AREA outer, AREA inner, int colour, unsigned opacity) {
  AREA strip = outer;
  for (int guard = 0; guard < 4 && strip.IsValid(); ++guard) {
    AREA rest;
    strip.Extract(inner, rest);
    if (strip.IsValid()) RenderGround(g, strip, colour, opacity, PAIR(0, 0));
    strip = rest;
  }
}

void PNTR::Stroke(GRPH& g, int x1, int y1, int x2, int y2) {
  int w = g.lineWidth ? g.lineWidth : 1;
  if (!g.pixmap) {
    g.Line(x1, y1, x2, y2, w, g.foreground);
    return;
  }
  if (x1 == x2)
    RenderLine(g, x1, y1, x2, y2, 0, w, g.foreground, 255, 0);
  else
    RenderLine(g, x1, y1, x2, y2, 1, w, g.foreground, 255, 0);
}

void PNTR::RenderArrow(GRPH& g, int x, int y, int n, unsigned direction) {
  for (int k = 0; n - 2 * k > 0; ++k) {
    switch (direction) {
      case 0: Stroke(g, x + n / 2 - k, y + k, x + n / 2 - k, y + n - k); break;
      case 1: Stroke(g, x + k, y + k, x + k, y + n - k); break;
      case 2: Stroke(g, x + k, y + n / 2 - k, x + n - k, y + n / 2 - k); break;
      case 3: Stroke(g, x + k, y + k, x + n - k, y + k); break;
      default: return;
    }
  }
}

void PNTR::RenderHack(GRPH& g, int x, int y, int n) {
  for (int i = 0; i < n; ++i) Stroke(g, x + i, y + 3 + i, x + i, y + 3 + i + n);
  if (n < -2) return;
  for (int j = 0; j <= n + 2; ++j) Stroke(g, x + n + j, y + 2 + n - j, x + n + j, y + 3 + 2 * n - j);
}

void PNTR::RenderDiamond(GRPH& g, int x, int y, int size, unsigned) {
  int d = (size - 1) | 1;
  Stroke(g, x, y + d / 2, x + d, y + d / 2);
  if (d < 3) return;
  for (int k = 0; k < d / 2; ++k) {
    Stroke(g, x + 1 + k, y + d / 2 - 1 - k, x + d - 1 - k, y + d / 2 - 1 - k);
    Stroke(g, x + 1 + k, y + d / 2 + 1 + k, x + d - 1 - k, y + d / 2 + 1 + k);
  }
}

void PNTR::RenderSquircle(GRPH& g, AREA a, short* radii, int width, int colour, unsigned fill, int repeat,
                          VGRD* gradient, PXMP* picture, unsigned flags, int dash, int gap) {
  if (!g.pixmap) return;
  short r[4] = {0, 0, 0, 0};
  if (radii)
    for (int i = 0; i < 4; ++i) r[i] = radii[i];
  // A reversed side is shifted by one; the radii follow their corners.
  if (a.right < a.left) {
    int l = a.right + 1;
    a.right = a.left + 1;
    a.left = l;
    Swap(r[0], r[1]);
    Swap(r[2], r[3]);
  }
  if (a.bottom < a.top) {
    int t = a.bottom + 1;
    a.bottom = a.top + 1;
    a.top = t;
    Swap(r[0], r[3]);
    Swap(r[1], r[2]);
  }
  draw_svg_squircle(a.left, a.top, a.right, a.bottom, r[0], r[1], r[2], r[3], width < 0 ? -width : width,
                    int(fill), repeat, colour, gradient, picture, flags, g.clip, *g.pixmap, dash, gap);
}

int PNTR::RenderImage(PXMP& image, GRPH& g, AREA dest, AREA clip, double angle, unsigned opacity, unsigned mode,
                      unsigned flags) {
  if (!image.valid || !image.raster) return 0;
  unsigned f = flags;
  if (opacity < 255 || image.HasAlpha()) f |= 0x20000000;
  if (dest.right < dest.left) f |= 1;
  if (dest.bottom < dest.top) f |= 2;
  dest.Normalize();
  int rows = image.completion > 0 && image.completion < image.height ? image.completion : image.height;
  if (rows <= 0 || !dest.IsValid()) return 0;
  int w = image.width;
  bool blend = f & 0x20000000, mirror = f & 3, rotate = f & 8;
  bool scale = (f & 0x10) && (dest.LayWidth() != w || dest.LayHeight() != rows);
  if (!scale && !rotate) dest.SetSizes(dest.left, dest.top, w, rows);
  if (g.pixmap) {
    PXMP& target = *g.pixmap;
    bool fullTint = target.model == FullTint;
    if (!blend && !mirror && !rotate && !scale) {
      PAIR from(0, 0);
      if (!ClipCopy(dest, from, clip, target)) return 0;
      return CopyRaster(image, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(), 0);
    }
    if (blend && !mirror && !rotate && !scale && fullTint) {
      PAIR from(0, 0);
      if (!ClipCopy(dest, from, clip, target)) return 0;
      return MergeRaster(image, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(), mode,
                         opacity, 0);
    }
    if ((blend || image.depth < 8) && scale && !mirror && !rotate &&
        ((blend && fullTint) || int(image.matte) != CheckPattern)) {
      // Only the part the clip shows is scaled: a picture stretched far past
      // its box costs what is shown, not its whole stretched size.
      int w = dest.LayWidth(), h = dest.LayHeight();
      if (!AdjustScaling(image.width, image.height, w, h, 0)) return 0;
      dest.SetSizes(dest.left, dest.top, w, h);
      PAIR from(0, 0);
      if (!ClipCopy(dest, from, clip, target)) return 0;
      const bool merge = blend && fullTint;
      // A picture drawn again at this size is copied or merged from its
      // kept form; one too large to keep is scaled where it shows.
      FORM_HOLD form = FindOrMakeForm(image, FORM_KEY{w, h, FormScaledPart | FormFinish(merge, fullTint)},
                                      [&](PXMP& made, bool) {
                                        return ScaleImagePart(image, w, h, 0, AREA(w, h), made) &&
                                               (merge || ReadyToCopy(made, fullTint));
                                      });
      if (form && merge)
        return MergeRaster(*form, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(),
                           mode, opacity, 0);
      if (form)
        return CopyRaster(*form, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(), 0);
      PXMP part;
      AREA shown(from.x, from.y, from.x + dest.LayWidth(), from.y + dest.LayHeight());
      if (!ScaleImagePart(image, w, h, 0, shown, part)) return 0;
      if (merge)
        return MergeRaster(part, 0, 0, target, dest.left, dest.top, part.width, part.height, mode, opacity, 0);
      if (part.HasAlpha()) SaturateAlpha(part, int(part.matte), 0);
      return CopyRaster(part, 0, 0, target, dest.left, dest.top, part.width, part.height, 0);
    }
    if (blend || mirror || rotate || image.depth < 8) {
      const bool merge = (blend || rotate) && fullTint;
      // Turned pictures are not kept: their forms follow the angle.
      const FORM_KEY key{rotate ? 0 : dest.LayWidth(), dest.LayHeight(),
                         FormReplicated | (f & 3) << FormMirrorShift | FormFinish(merge, fullTint)};
      PXMP made;
      bool replicated = true;
      FORM_HOLD form = FindOrMakeForm(
          image, key,
          [&](PXMP& m, bool keepable) {
            if (!m.Replicate(image)) return replicated = false;
            if (mirror) ReflectImage(m, f & 3);
            if (scale) ScaleImage(m, dest.LayWidth(), dest.LayHeight(), 0);
            // A form to merge below 8 bits is not shared: some mix modes
            // widen their source in place.
            return keepable && (merge ? m.depth >= 8 : ReadyToCopy(m, fullTint));
          },
          &made);
      if (!replicated) return 0;
      PXMP& copy = form ? *form : made;
      if (rotate) {
        int cx = dest.LayCenterX(), cy = dest.LayCenterY();
        RotateSmooth(copy, angle, nullptr, 0);
        dest.SetSizes(cx - copy.width / 2, cy - copy.height / 2, copy.width, copy.height);
      } else {
        dest.SetSizes(dest.left, dest.top, copy.width, copy.height);
      }
      PAIR from(0, 0);
      if (!ClipCopy(dest, from, clip, target)) return 0;
      if (merge)
        return MergeRaster(copy, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(), mode,
                           opacity, 0);
      if (!form && copy.HasAlpha()) SaturateAlpha(copy, int(copy.matte), 0);
      return CopyRaster(copy, from.x, from.y, target, dest.left, dest.top, dest.LayWidth(), dest.LayHeight(), 0);
    }
  }
  // Scaling only (or a target that is not FullTint, or none): the visible
  // part of the destination, mapped back to source pixels.
  AREA visible = dest;
  if (!clip.IsEmpty()) visible.Clip(clip);
  if (g.pixmap) visible.Clip(AREA(g.pixmap->width, g.pixmap->height));
  if (!visible.IsValid()) return 0;
  long dw = dest.LayWidth(), dh = dest.LayHeight();
  int sx = int((visible.left - dest.left) * w / dw), sy = int((visible.top - dest.top) * rows / dh);
  int sr = int(((visible.right - dest.left) * w + dw - 1) / dw), sb = int(((visible.bottom - dest.top) * rows + dh - 1) / dh);
  if (g.pixmap && ScalesWhole(image, *g.pixmap)) {
    // The shown part scaled is kept too: a picture stretched over its box
    // on each paint is copied from it.
    PXMP& target = *g.pixmap;
    const AREA part(visible.left - dest.left, visible.top - dest.top, visible.right - dest.left,
                    visible.bottom - dest.top);
    FORM_HOLD form = FindOrMakeForm(
        image, FORM_KEY{int(dw), int(dh), FormScaledRaster | unsigned(target.model) << 8, part},
        [&](PXMP& made, bool) {
          if (!made.Configure(visible.LayWidth(), visible.LayHeight(), target.depth, -1, PXMP::KeepFlags) ||
              !made.raster)
            return false;
          made.model = target.model;
          return ScaleRaster(image, sx, sy, sr - sx, sb - sy, made, 0, 0, made.width, made.height, 0) != 0;
        });
    if (form) return CopyRaster(*form, 0, 0, target, visible.left, visible.top, form->width, form->height, 0);
  }
  if (g.pixmap)
    return ScaleRaster(image, sx, sy, sr - sx, sb - sy, *g.pixmap, visible.left, visible.top, visible.LayWidth(),
                       visible.LayHeight(), 0);
  return g.Depict(image, sx, sy, sr - sx, sb - sy, visible.left, visible.top, visible.LayWidth(), visible.LayHeight(),
                  int(image.matte), f);
}
