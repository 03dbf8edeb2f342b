// A box's decorations: its background (colour and picture), its four
// borders with mitred corners, its outset shadow and its outline.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "composer/Composer.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "imaging/Blur.h"
#include "imaging/Lookup.h"
#include "imaging/Merge.h"
#include "imaging/Raster.h"
#include "libsvg.h"
#include "style/ElementLayer.h"
#include "style/Gradient.h"
#include "widgets/Painter.h"

namespace {

bool IsDocumentElement(const HTML_ELMT* e) { return !e->stem || e->stem->kind == HTML_KIND_ROOT; }

bool IsBody(const HTML_ELMT* e) { return e->tag == HTML_TAG_BODY || (e->elementFlags & HTML_ELMT_BODY); }

HTML_ELMT* BodyOf(const HTML_ELMT* root) {
  for (HTML_NODE* n = root->branch; n; n = n->peer)
    if (HTML_ELMT* c = n->AsElement())
      if (IsBody(c)) return c;
  return nullptr;
}

bool HasOwnBackground(const HTML_ELMT* e) {
  return e->format->background_color || e->format->backdrop->gradient || e->format->backdrop->poster;
}

// The body's background is painted by the root when the root has none.
bool IsPropagatedBody(const HTML_ELMT* e) {
  if (!IsBody(e)) return false;
  const HTML_ELMT* root = e->LayStemElement();
  return root && IsDocumentElement(root) && !HasOwnBackground(root) && BodyOf(root) == e;
}

// The element whose background the root paints, the body's when the root
// has none, and its colour: the canvas's when it has none.
HTML_ELMT* GroundSource(HTML_ELMT* root, uint32_t canvas, uint32_t& colour) {
  HTML_ELMT* source = root;
  if (!HasOwnBackground(root))
    if (HTML_ELMT* body = BodyOf(root)) source = body;
  colour = source->format->background_color;
  if (!colour) colour = canvas | 0xFF000000u;
  return source;
}

// A box that clips its content and so may scroll it.
bool IsScroller(const HTML_ELMT* e) {
  return e->format->overflow_x != FRMT_OVERFLOW_VISIBLE || e->format->overflow_y != FRMT_OVERFLOW_VISIBLE;
}

// The opacity a colour is drawn with: its alpha times the plot's opacity.
unsigned Opacity(uint32_t colour, unsigned opacity) { return ByteScale(colour >> 24, opacity); }

// The style manager's gradient record is the vector painter's record with
// a use count after it.
static_assert(offsetof(GRAD, lookup) == offsetof(VGRD, lookup) && offsetof(GRAD, number) == offsetof(VGRD, number) &&
                  offsetof(GRAD, colours) == offsetof(VGRD, colours) && sizeof(GRAD) >= sizeof(VGRD),
              "gradient records agree");
VGRD* PainterGradient(const GRAD* g) { return reinterpret_cast<VGRD*>(const_cast<GRAD*>(g)); }
void ReleaseTable(void* table) { delete_svg_gradient(static_cast<GLUT*>(table)); }

// One axis of a tiled background: the first tile start and where the run
// ends, for tiles of step starting at start + offset, repeated or not.
void TileRun(int start, int end, int step, int offset, bool repeat, int& first, int& last) {
  first = start + offset;
  if (repeat) {
    if (first > start) first -= (first - start + step - 1) / step * step;
    if (first + step <= start) first += (start - first) / step * step;
    last = end;
  } else {
    last = std::min(end, first + step);
  }
}

// Tiles above this many are drawn once and copied, not drawn one by one.
constexpr int GradientTilesDrawn = 16;
constexpr int PictureTilesDrawn = 16;

// Fills the area of to with the four-byte tile one repeated from the grid
// origin (x0, y0) of to: a row's first tile is copied, then what is made
// doubled; a tile's later rows copy the row a tile height above.
void RepeatTile(const PXMP& one, PXMP& to, AREA area, int x0, int y0) {
  const int w = one.width, h = one.height, sw = area.right - area.left, sh = area.bottom - area.top;
  const size_t left = size_t(area.left) * 4;
  for (int y = 0; y < sh; ++y) {
    uint8_t* row = to.Row(area.top + y) + left;
    if (y >= h) {
      std::memcpy(row, to.Row(area.top + y - h) + left, size_t(sw) * 4);
      continue;
    }
    const uint8_t* from = one.Row(((area.top + y - y0) % h + h) % h);
    const int tx = ((area.left - x0) % w + w) % w;
    int x = std::min(w - tx, sw);
    std::memcpy(row, from + size_t(tx) * 4, size_t(x) * 4);
    if (x >= sw) continue;
    const int start = x;
    int n = std::min(w, sw - x);
    std::memcpy(row + size_t(x) * 4, from, size_t(n) * 4);
    for (x += n; x < sw; x += n) {
      n = std::min(x - start, sw - x);
      std::memcpy(row + size_t(x) * 4, row + size_t(start) * 4, size_t(n) * 4);
    }
  }
}

// Whether a picture's tiles may be drawn as one copy of them all: each tile
// is a plain copy that writes every pixel it covers onto a FullTint target
// (an opaque picture drawn whole, unscaled or widened from below 8 bits).
bool TilesCopyWhole(const PXMP& picture, const GRPH& g, int w, int h, unsigned opacity) {
  return g.pixmap && g.pixmap->model == FullTint && opacity == 255 && !picture.HasAlpha() &&
         (picture.completion <= 0 || picture.completion >= picture.height) &&
         ((w == picture.width && h == picture.height) || picture.depth < 8);
}

}  // namespace

void HTML_CMPS::RenderBackground(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r, unsigned flags) {
  HTML_ELMT* source = e;
  uint32_t colour;
  AREA paint, place, clip = r.clip, lent;
  const bool column = e->layoutWord & (ROLE_COLUMN | ROLE_COLUMN_GROUP);
  if (IsDocumentElement(e)) {
    source = GroundSource(e, canvasColor, colour);
    paint = place = pageArea;
  } else {
    if (IsPropagatedBody(e)) return;
    colour = (plot->plotFlags & PLOT_LEGEND) ? (ELMT_LAYR(e).LayOverground() | 0xFF000000u) : e->format->background_color;
    // A column's colour and picture show only under its cells, which take
    // them: the column's own box, spacing included, stays clear.
    if (column) colour = 0;
    paint = r.box;
    if (e->format->impregnable == FRMT_CLIP_CONTENT)
      paint.Expand(-r.borders[0] - r.paddings[0], -r.borders[1] - r.paddings[1], -r.borders[2] - r.paddings[2],
                   -r.borders[3] - r.paddings[3]);
    // A collapsed border a neighbouring cell paints lies over this cell's
    // edge: the cell's background stops short of it, unless that border
    // draws nothing. Of a border it paints itself the outer part, past the
    // grid line, is the neighbour's ground.
    if (e->layoutWord & ROLE_CELL)
      for (int side = 0; side < 4; ++side) {
        int in[4] = {0, 0, 0, 0};
        if (r.borders[side] > 0 && !plot->borderStyles[side] && !(plot->clearSides & (1 << side)))
          in[side] = -r.borders[side];
        else if (plot->margins[side] < 0) in[side] = plot->margins[side];
        paint.Expand(in[0], in[1], in[2], in[3]);
      }
    // A picture is placed in the padding box, whatever box it paints.
    place = r.box;
    place.Expand(-r.borders[0], -r.borders[1], -r.borders[2], -r.borders[3]);
    // A picture lent by a column is placed in the column's box and shows
    // only where that box and the cell's meet.
    HTML_ELMT* owner = e->format->backdrop->poster_owner;
    if (owner && owner != e && e->format->backdrop->poster == owner->format->backdrop->poster) {
      PLOT* lender = FirstPlot(owner, shownSet);
      PLOT_RSLT o{};
      if (lender && lender->IsValid() && TransformPlot(lender, o, 4)) {
        source = owner;
        place = o.box;
        // With separate borders the lender's box holds the spacing round its
        // cells, which the cells' margins hold: its picture starts at their
        // border edges.
        if ((e->layoutWord & ROLE_CELL))
          place.Expand(-std::max(0, int(plot->margins[0])), -std::max(0, int(plot->margins[1])),
                       -std::max(0, int(plot->margins[2])), -std::max(0, int(plot->margins[3])));
        if (o.clip.IsEmpty()) clip = r.clip;
        else if (!r.clip.IsEmpty()) clip = o.clip, clip.Clip(r.clip);
        else clip = o.clip;
        lent = place;
        lent.Normalize();
      }
    }
    if (source->format->attach == FRMT_ATTACH_FIXED) place = pageArea;
    // A local picture is placed over the box's scrolled content: the whole
    // scrollable area, moved as the box scrolls.
    if (source == e && e->format->attach == FRMT_ATTACH_LOCAL && IsScroller(e))
      if (const ELMT_LYOT* lay = Peek(e)) {
        int wide = lay->extentX + r.paddings[0] + r.paddings[2], high = lay->extentY + r.paddings[1] + r.paddings[3];
        if (place.right - place.left < wide) place.right = place.left + wide;
        if (place.bottom - place.top < high) place.bottom = place.top + high;
        place.left -= lay->scrollX, place.right -= lay->scrollX;
        place.top -= lay->scrollY, place.bottom -= lay->scrollY;
      }
  }
  ELMT_FRMT& f = *source->format;
  if (!(f.format_flags & FRMT_DECORATION_RESOLVED)) ELMT_LAYR(source).ResolveDecoration(nullptr, paint, metrics);
  // A column's picture is placed by its cells, over the box they see.
  if ((f.backdrop->poster || f.backdrop->gradient) && !(f.format_flags & FRMT_POSTER_RESOLVED) &&
      !(column && f.backdrop->poster))
    ELMT_LAYR(source).ResolvePoster(f.backdrop->poster, place, metrics);
  r.color = e->format->color;
  r.ground = colour;
  r.groundX = f.backdrop->poster_x;
  r.groundY = f.backdrop->poster_y;
  if ((flags & PAINT_NO_BACKGROUNDS) || !r.opacity) return;
  // The canvas shows through a translucent page background.
  if (IsDocumentElement(e))
    if ((r.ground >> 24) < 255) PNTR::RenderGround(g, paint, int(canvasColor & 0xFFFFFF), r.opacity, PAIR(0, 0));
  // A picture placed elsewhere (a fixed one in the page) still shows only
  // over the box's own paint area.
  AREA normal = paint;
  normal.Normalize();
  if (clip.IsEmpty())
    clip = normal;
  else
    clip.Clip(normal);
  if (lent.IsValid()) clip.Clip(lent);
  PXMP* picture =
      f.backdrop->poster && page && normal.IsValid() && !column ? page->LayPicture(f.backdrop->poster) : nullptr;
  if (!picture && !r.ground && !f.backdrop->gradient) return;
  auto layers = [&](const AREA& cut) {
    bool pictureFirst = f.poster_layer != 0;
    if (picture && pictureFirst) RenderPoster(*picture, source, g, place, cut, r, flags);
    if (r.ground) {
      unsigned o = Opacity(r.ground, r.opacity);
      if (o) {
        if (f.format_flags & FRMT_ROUNDED)
          PNTR::RenderSquircle(g, paint, f.border_radius, 0, int(r.ground & 0xFFFFFF), 1, 0, nullptr, nullptr, o);
        else
          PNTR::RenderGround(g, paint, int(r.ground & 0xFFFFFF), o, PAIR(0, 0));
      }
    }
    if (f.backdrop->gradient) RenderGradient(source, g, place, paint, cut, r);
    if (picture && !pictureFirst) RenderPoster(*picture, source, g, place, cut, r, flags);
  };
  // With separate borders a row's or row group's layers show only under its
  // cells' border boxes: the spacing between them stays clear.
  const HTML_ELMT* table = e->layoutWord & (ROLE_ROW | ROLE_GROUPS) ? TableOf(e) : nullptr;
  if (!table || table->format->cell_type != 1) {
    layers(clip);
    return;
  }
  const AREA saved = g.clip;
  auto underCell = [&](HTML_ELMT* cell) {
    PLOT* cp = FirstPlot(cell, shownSet);
    PLOT_RSLT o{};
    if (!cp || !cp->IsValid() || (cp->plotFlags & PLOT_HIDDEN) || !TransformPlot(cp, o, 4)) return;
    AREA box = o.box;
    box.Expand(-std::max(0, int(cp->margins[0])), -std::max(0, int(cp->margins[1])),
               -std::max(0, int(cp->margins[2])), -std::max(0, int(cp->margins[3])));
    box.left -= r.shift.x, box.right -= r.shift.x, box.top -= r.shift.y, box.bottom -= r.shift.y;
    box.Normalize();
    AREA cut = clip;
    cut.Clip(box);
    if (!cut.IsValid()) return;
    g.Clip(cut);
    layers(cut);
  };
  for (HTML_NODE* n = e->LayFirstBranch(); n; n = n->peer) {
    HTML_ELMT* child = n->AsElement();
    if (!child) continue;
    if (child->layoutWord & ROLE_CELL) underCell(child);
    else if (child->layoutWord & ROLE_ROW)
      for (HTML_NODE* m = child->LayFirstBranch(); m; m = m->peer)
        if (HTML_ELMT* cell = m->AsElement(); cell && (cell->layoutWord & ROLE_CELL)) underCell(cell);
  }
  g.Clip(saved);
}

AREA HTML_CMPS::GroundCover(unsigned flags) {
  if ((flags & PAINT_NO_BACKGROUNDS) || !pageArea.IsValid()) return AREA();
  if (!dirtyArea.Contains(pageArea) || !clipArea.Contains(pageArea)) return AREA();
  PLOT* plot = nullptr;
  for (LIST<PLOT>::NODE* n = plots[shownSet].first; n && !plot; n = n->next)
    if (n->item.IsValid()) plot = &n->item;
  if (!plot || plot->IsRun() || !plot->element || !IsDocumentElement(plot->element)) return AREA();
  if (plot->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE)) return AREA();
  // Placed as the walk places it: shown, drawn straight into the layer,
  // unclipped over the page.
  PLOT_RSLT r;
  bool whole = TransformPlot(plot, r, PLACE_PAINT) && !r.needsOverlay && r.opacity == 255 && !r.rotation &&
               (r.clip.IsEmpty() || r.clip.Contains(pageArea));
  r.ReleaseFont();
  if (!whole) return AREA();
  uint32_t colour;
  HTML_ELMT* source = GroundSource(plot->element, canvasColor, colour);
  ELMT_FRMT& f = *source->format;
  if (!(f.format_flags & FRMT_DECORATION_RESOLVED)) ELMT_LAYR(source).ResolveDecoration(nullptr, pageArea, metrics);
  // A translucent ground is laid over the canvas's colour, painted whole; an
  // opaque one with rounded corners leaves them.
  if ((colour >> 24) == 255 && (f.format_flags & FRMT_ROUNDED)) return AREA();
  return pageArea;
}

void HTML_CMPS::RenderPoster(PXMP& picture, HTML_ELMT* e, GRPH& g, AREA area, AREA clip, PLOT_RSLT& r, unsigned) {
  if (!picture.IsValid()) return;
  ELMT_FRMT& f = *e->format;
  // A size resolved to nothing on either axis draws nothing (the painting
  // of the background resolves it first).
  if (!f.backdrop->poster_width || !f.backdrop->poster_height) return;
  int w = f.backdrop->poster_width > 0 ? f.backdrop->poster_width : picture.width;
  int h = f.backdrop->poster_height > 0 ? f.backdrop->poster_height : picture.height;
  if (w <= 0 || h <= 0) return;
  // Tiles cover the area they are clipped to (the box's paint area), not
  // only the area they are placed in.
  AREA cut = clip.IsEmpty() ? area : clip;
  cut.Normalize();
  if (!cut.IsValid()) return;
  AREA saved = g.clip;
  g.Clip(cut);
  int x0, x1, y0, y1;
  TileRun(cut.left, cut.right, w, area.left + r.groundX - cut.left, f.repeat & FRMT_REPEAT_X, x0, x1);
  TileRun(cut.top, cut.bottom, h, area.top + r.groundY - cut.top, f.repeat & FRMT_REPEAT_Y, y0, y1);
  // Many small tiles: one is drawn, repeated over what shows and copied at
  // once, so the cost follows the pixels shown, not the tiles.
  const int64_t across = x1 > x0 ? (int64_t(x1) - x0 + w - 1) / w : 0, down = y1 > y0 ? (int64_t(y1) - y0 + h - 1) / h : 0;
  if (across * down > PictureTilesDrawn && TilesCopyWhole(picture, g, w, h, r.opacity)) {
    PXMP& target = *g.pixmap;
    AREA shown = cut;
    shown.Clip(AREA(target.width, target.height));
    AREA covered(x0, y0, int(std::min<int64_t>(x0 + across * w, INT_MAX)), int(std::min<int64_t>(y0 + down * h, INT_MAX)));
    covered.Clip(shown);
    PXMP one;
    GRPH tile;
    if (covered.IsValid() && int64_t(w) * h <= OVERLAY_PIXEL_LIMIT && one.Configure(w, h, 32, -1, PXMP::KeepFlags) &&
        one.raster && one.model == FullTint && tile.Configure(one)) {
      PNTR::RenderImage(picture, tile, AREA(0, 0, w, h), AREA(), 0, 255, 0, 0x10);
      // Straight into the target: the tiles are a plain copy of their pixels.
      RepeatTile(one, target, covered, x0, y0);
      target.state |= StateCopied;
      NoteWritten(target, covered, !one.opaque);
      g.Clip(saved);
      return;
    }
  }
  // Row by row, bounded by the tiles the cut area can hold.
  for (int y = y0; y < y1; y += h)
    for (int x = x0; x < x1; x += w)
      PNTR::RenderImage(picture, g, AREA(x, y, x + w, y + h), cut, 0, r.opacity, 0, 0x10);
  g.Clip(saved);
}

void HTML_CMPS::RenderGradient(HTML_ELMT* e, GRPH& g, AREA place, AREA paint, AREA clip, PLOT_RSLT& r) {
  const ELMT_FRMT& f = *e->format;
  if (!g.pixmap || !r.opacity) return;
  VGRD* gradient = PainterGradient(f.backdrop->gradient);
  // The table the painter makes in the record goes with the record.
  RegisterGradientRelease(ReleaseTable);
  place.Normalize();
  int w = f.backdrop->poster_width > 0 ? f.backdrop->poster_width : place.right - place.left;
  int h = f.backdrop->poster_height > 0 ? f.backdrop->poster_height : place.bottom - place.top;
  int dx = r.groundX, dy = r.groundY;
  // Beside a picture, a tile of the picture's own size is the picture's: a
  // gradient of no set size has none of its own and fills the positioning area.
  ELMT_LAYR layer(e);
  if (f.backdrop->poster && layer.LayPosterSize(metrics, 0) == FRMT_SIZE_AUTO && layer.LayPosterSize(metrics, 1) == FRMT_SIZE_AUTO)
    w = place.right - place.left, h = place.bottom - place.top, dx = dy = 0;
  if (w <= 0 || h <= 0) return;
  AREA tile(place.left + dx, place.top + dy, place.left + dx + w, place.top + dy + h);
  // Drawn inside the paint area and the plot's clip only.
  AREA cut = paint;
  cut.Normalize();
  if (!clip.IsEmpty()) cut.Clip(clip);
  if (!g.clip.IsEmpty()) cut.Clip(g.clip);
  if (!cut.IsValid()) return;
  int x0, x1, y0, y1;
  TileRun(cut.left, cut.right, w, tile.left - cut.left, f.repeat & FRMT_REPEAT_X, x0, x1);
  TileRun(cut.top, cut.bottom, h, tile.top - cut.top, f.repeat & FRMT_REPEAT_Y, y0, y1);
  if (x0 >= x1 || y0 >= y1) return;
  AREA saved = g.clip;
  g.Clip(cut);
  int64_t across = (int64_t(x1) - x0 + w - 1) / w, down = (int64_t(y1) - y0 + h - 1) / h;
  bool rounded = f.format_flags & FRMT_ROUNDED;
  short* radii = rounded ? const_cast<short*>(f.border_radius) : nullptr;
  if (across * down <= GradientTilesDrawn) {
    for (int y = y0; y < y1; y += h)
      for (int x = x0; x < x1; x += w)
        PNTR::RenderSquircle(g, AREA(x, y, x + w, y + h), radii, 0, 0, 1, 0, gradient, nullptr, r.opacity);
    g.Clip(saved);
    return;
  }
  // Many small tiles: one is drawn, copied over the cut area row by row and
  // merged at once, so the cost follows the pixels shown, not the tiles.
  PXMP one, all;
  AREA shown = cut;
  shown.Clip(AREA(g.pixmap->width, g.pixmap->height));
  int sw = shown.right - shown.left, sh = shown.bottom - shown.top;
  if (sw > 0 && sh > 0 && int64_t(w) * h <= OVERLAY_PIXEL_LIMIT && one.Configure(w, h, 32, -1, PXMP::KeepFlags) &&
      one.raster && all.Configure(sw, sh, 32, -1, PXMP::KeepFlags) && all.raster) {
    one.model = all.model = FullTint;
    one.Clear();
    draw_svg_squircle(0, 0, w, h, 0, 0, 0, 0, 0, 1, 0, 0, gradient, nullptr, 255, AREA(), one);
    RepeatTile(one, all, AREA(0, 0, sw, sh), x0 - shown.left, y0 - shown.top);
    // Tiles stop where the runs end.
    AREA covered(x0, y0, x1, y1);
    covered.Clip(shown);
    if (covered.IsValid())
      PNTR::RenderImage(all, g, AREA(shown.left, shown.top, shown.right, shown.bottom), covered, 0, r.opacity, 0, 0);
  }
  g.Clip(saved);
}

void HTML_CMPS::RenderBorders(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r) {
  const ELMT_FRMT& f = *e->format;
  AREA b = r.box;
  bool drawn[4];
  unsigned opacity[4];
  int w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = r.borders[i];
    opacity[i] = Opacity(f.border_color[i], r.opacity);
    drawn[i] = plot->borderStyles[i] && w[i] > 0 && f.border_color[i] && opacity[i];
  }
  if ((f.format_flags & FRMT_ROUNDED) && drawn[0]) {
    // Dotted and dashed borders keep their dashes round the corners.
    int dash = 0, gap = 0;
    PNTR::DashPattern(plot->borderStyles[0], w[0], dash, gap);
    PNTR::RenderSquircle(g, b, const_cast<short*>(f.border_radius), w[0], int(f.border_color[0] & 0xFFFFFF), 0, 0,
                         nullptr, nullptr, opacity[0], dash, gap);
    return;
  }
  // Whether a side stops short of the corner it shares with side k. A side
  // with a width and no style is a collapsed table border a neighbour
  // paints: the corner is the neighbour's.
  auto mitred = [&](int i, int k) {
    if (w[k] > 0 && !plot->borderStyles[k]) return true;
    return w[k] > 0 && plot->borderStyles[i] >= FRMT_BORDER_DOTTED && f.border_color[i] != f.border_color[k];
  };
  for (int i = 0; i < 4; ++i) {
    if (!drawn[i]) continue;
    int colour = int(f.border_color[i] & 0xFFFFFF);
    unsigned style = plot->borderStyles[i];
    bool vertical = !(i & 1);
    int before = vertical ? 1 : 0, after = vertical ? 3 : 2;  // the sides at its start and end
    int from = vertical ? b.top : b.left, to = vertical ? b.bottom : b.right;
    bool cutStart = mitred(i, before), cutEnd = mitred(i, after);
    if (cutStart) from += w[before];
    if (cutEnd) to -= w[after];
    int at = i == 0 ? b.left + w[0] / 2 : i == 1 ? b.top + w[1] / 2 : i == 2 ? b.right - (w[2] + 1) / 2 : b.bottom - (w[3] + 1) / 2;
    if (style == FRMT_BORDER_DOUBLE && w[i] >= 3) {
      // Two lines of a third each, at the outer and the inner edge.
      int t = w[i] / 3, outer = i < 2 ? at - w[i] / 2 : at + (w[i] + 1) / 2 - t;
      int inner = i < 2 ? outer + w[i] - t : outer - w[i] + t;
      for (int line : {outer, inner}) {
        int c = line + t / 2;
        if (vertical) PNTR::RenderEdge(g, c, from, c, to, i, t, FRMT_BORDER_SOLID, colour, opacity[i], 0, 0);
        else PNTR::RenderEdge(g, from, c, to, c, i, t, FRMT_BORDER_SOLID, colour, opacity[i], 0, 0);
      }
    } else if (vertical) {
      PNTR::RenderEdge(g, at, from, at, to, i, w[i], style, colour, opacity[i], 0, 0);
    } else {
      PNTR::RenderEdge(g, from, at, to, at, i, w[i], style, colour, opacity[i], 0, 0);
    }
    // This side's half of each cut corner square, split on the diagonal.
    for (int end = 0; end < 2; ++end) {
      int k = end ? after : before;
      if (!(end ? cutEnd : cutStart) || !plot->borderStyles[k]) continue;
      int n = w[k];
      for (int j = 0; j < n; ++j) {
        // j counts from the box edge the corner lies on.
        int along = end ? (vertical ? b.bottom - 1 - j : b.right - 1 - j) : (vertical ? b.top + j : b.left + j);
        int reach = w[i] * (j + 1) / n;  // across this side's width, on the diagonal
        if (reach <= 0) continue;
        if (vertical) {
          int x0 = i == 0 ? b.left : b.right - reach, x1 = i == 0 ? b.left + reach : b.right;
          PNTR::RenderLine(g, x0, along, x1, along, 1, 1, colour, opacity[i], 0);
        } else {
          int y0 = i == 1 ? b.top : b.bottom - reach, y1 = i == 1 ? b.top + reach : b.bottom;
          PNTR::RenderLine(g, along, y0, along, y1, 0, 1, colour, opacity[i], 0);
        }
      }
    }
  }
}

void HTML_CMPS::RenderShadow(PLOT*, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r) {
  const ELMT_FRMT& f = *e->format;
  if (f.shadow_type != FRMT_SHADOW_OUTSET || !g.pixmap) return;
  if (!(f.format_flags & FRMT_DECORATION_RESOLVED)) ELMT_LAYR(e).ResolveDecoration(nullptr, r.box, metrics);
  int s = std::clamp<int>(f.halo->shadow_spread, 0, 100);
  int blur = std::clamp<int>(f.halo->shadow_blur, 3, 300);
  int m = std::max(blur, 10), grow = s + m;
  int dx = f.halo->shadow_offset_x, dy = f.halo->shadow_offset_y;
  unsigned opacity = Opacity(f.shadow_color, r.opacity);
  if (!opacity) return;
  AREA box = r.box;
  box.Normalize();
  AREA S(box.left - grow + dx, box.top - grow + dy, box.right + grow + dx, box.bottom + grow + dy);
  if (!r.clip.IsEmpty()) r.clip.Include(S);
  r.visible.Include(S);
  if (!dirtyArea.IsEmpty()) {
    if (!r.clip.IsEmpty()) r.clip.Clip(dirtyArea);
    r.visible.Clip(dirtyArea);
  }
  AREA shown = S;
  AREA limit = r.clip.IsEmpty() ? AREA(g.pixmap->width, g.pixmap->height) : r.clip;
  limit.Clip(AREA(g.pixmap->width, g.pixmap->height));
  shown.Clip(limit);
  if (!shown.IsValid()) return;
  // The coverage is made over what is shown plus a blur's reach around it,
  // so a box thousands of pixels long costs only what the view shows.
  AREA work = S;
  AREA reach = shown;
  reach.Expand(2 * m);
  work.Clip(reach);
  int W = work.right - work.left, H = work.bottom - work.top;
  if (int64_t(W) * H > OVERLAY_PIXEL_LIMIT) return;
  PXMP raster;
  if (!raster.Configure(W, H, 8, 0, 1) || !raster.raster) return;
  raster.matte = f.shadow_color & 0xFFFFFF;
  raster.Clear();
  AREA shape(box.left - s + dx, box.top - s + dy, box.right + s + dx, box.bottom + s + dy);
  const int16_t* radii = f.border_radius;
  bool rounded = f.format_flags & FRMT_ROUNDED;
  for (int y = std::max(shape.top, work.top); y < std::min(shape.bottom, work.bottom); ++y) {
    uint8_t* row = raster.Row(y - work.top);
    for (int x = std::max(shape.left, work.left); x < std::min(shape.right, work.right); ++x) {
      uint8_t v = 255;
      if (rounded) {
        // Corners: outside the arc of radius r + s about the corner's centre.
        const int corner = (x < shape.left + (shape.right - shape.left) / 2 ? 0 : 1) |
                           (y < shape.top + (shape.bottom - shape.top) / 2 ? 0 : 2);
        static const int index[4] = {0, 1, 3, 2};
        int rad = radii[index[corner]];
        if (rad > 0) {
          int R = rad + s;
          int cx = corner & 1 ? shape.right - R : shape.left + R;
          int cy = corner & 2 ? shape.bottom - R : shape.top + R;
          int ex = corner & 1 ? x - cx : cx - x, ey = corner & 2 ? y - cy : cy - y;
          if (ex > 0 && ey > 0 && int(std::lround(std::sqrt(double(ex) * ex + double(ey) * ey))) >= R) v = 0;
        }
      }
      row[x - work.left] = v;
    }
  }
  GaussianBlur(raster, blur, blur, 0, AREA());
  // Only the pixels outside the border box are painted.
  AREA parts[4] = {AREA(work.left, work.top, work.right, box.top), AREA(work.left, box.bottom, work.right, work.bottom),
                   AREA(work.left, std::max(box.top, work.top), box.left, std::min(box.bottom, work.bottom)),
                   AREA(box.right, std::max(box.top, work.top), work.right, std::min(box.bottom, work.bottom))};
  for (AREA part : parts) {
    part.Clip(limit);
    if (!part.IsValid()) continue;
    MergeRaster(raster, part.left - work.left, part.top - work.top, *g.pixmap, part.left, part.top,
                part.right - part.left, part.bottom - part.top, 0, opacity, 0);
  }
}

void HTML_CMPS::RenderOutline(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r) {
  ELMT_FRMT& f = *e->format;
  if (!f.outline_style || !f.outline_color) return;
  // A column only lends its cells a background: it has no box to outline.
  if (e->layoutWord & (ROLE_COLUMN | ROLE_COLUMN_GROUP)) return;
  if (!(f.format_flags & FRMT_DECORATION_RESOLVED)) ELMT_LAYR(e).ResolveDecoration(nullptr, r.box, metrics);
  unsigned style = f.outline_style;
  int width = f.halo->outline_width, offset = f.halo->outline_offset;
  if (style == FRMT_OUTLINE_AUTO) style = FRMT_BORDER_DOTTED, width = 2, offset = 1;
  if (width <= 0) return;
  unsigned sides = 15;
  if (plot->Layout() & LAYOUT_INLINE) {
    // A box cut by lines: its first piece opens it, its last closes it.
    PLOT* first = FirstPlot(plot->node, shownSet);
    bool isFirst = first == plot, isLast = !(plot->NextPlot() && plot->NextPlot()->IsValid());
    sides = 2 | 8 | (isFirst ? 1 : 0) | (isLast ? 4 : 0);
  }
  int grow = width + offset;
  AREA ring = r.box;
  ring.Expand(grow);
  if (!r.clip.IsEmpty()) r.clip.Expand(grow);
  r.visible.Expand(grow);
  if (!dirtyArea.IsEmpty()) {
    if (!r.clip.IsEmpty()) r.clip.Clip(dirtyArea);
    r.visible.Clip(dirtyArea);
  }
  g.Clip(r.clip);
  unsigned o = Opacity(f.outline_color, r.opacity);
  if (o) PNTR::RenderFrame(g, ring, width, style, int(f.outline_color & 0xFFFFFF), o, sides, 0);
}

void HTML_CMPS::AddDecorationArea(PLOT* plot, PLOT_RSLT& r, AREA& area) {
  if (!plot || !plot->element) return;
  HTML_ELMT* e = plot->element;
  ELMT_FRMT& f = *e->format;
  if (!(f.format_flags & FRMT_DECORATION_RESOLVED)) ELMT_LAYR(e).ResolveDecoration(nullptr, area, metrics);
  int grow[4];
  for (int i = 0; i < 4; ++i) grow[i] = r.margins[i] + 5;
  if (f.shadow_type == FRMT_SHADOW_OUTSET) {
    int reach = f.halo->shadow_blur + f.halo->shadow_spread + 5;
    grow[0] = std::max(grow[0], reach - f.halo->shadow_offset_x);
    grow[1] = std::max(grow[1], reach - f.halo->shadow_offset_y);
    grow[2] = std::max(grow[2], reach + f.halo->shadow_offset_x);
    grow[3] = std::max(grow[3], reach + f.halo->shadow_offset_y);
  }
  if (f.outline_style) {
    int o = f.outline_style == FRMT_OUTLINE_AUTO ? 8 : f.halo->outline_width + f.halo->outline_offset + 5;
    for (int& k : grow) k = std::max(k, o);
  }
  area.left -= grow[0], area.top -= grow[1], area.right += grow[2], area.bottom += grow[3];
}
