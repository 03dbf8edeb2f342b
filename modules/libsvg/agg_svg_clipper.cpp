/*
 * Draws the clip paths and masks that a figure names into 8-bit coverage and joins them into one
 * mask for that figure. make_clip_mask goes through the figure's ids and has realize_clipper bring
 * each mask up to date, which redraws it only when the target size, box or transform calls for it.
 * Drawing can lead from draw_contents back to make_clip_mask for clips inside clips; m_nesting and
 * the drawing flag end that recursion. Masks stay cached in their clipper between figures, except
 * that drop_transient_masks erases the transient ones.
 */
#include "agg_svg_clipper.h"

#include "agg_svg_render.h"

namespace agg {
namespace svg {

clipper::clipper()
    : id(0), user_space(false), region_units(0), kind(0), color(0, 0, 0, 0), region_x(0), region_y(0),
      region_width(0), region_height(0), cached_x(0), cached_y(0), cached_width(0), cached_height(0),
      viewport_width(0), viewport_height(0), from(0), to(0), transient(false), drawing(false) {}

// The copy constructor runs through here too, so a new field must be added to this list or copies
// leave it unset. The cached values travel with the mask because they tell what it was drawn for.
clipper& clipper::operator=(const clipper& o) {
  if (this == &o) return *this;
  id = o.id;
  user_space = o.user_space;
  region_units = o.region_units;
  kind = o.kind;
  color = o.color;
  region_x = o.region_x;
  region_y = o.region_y;
  region_width = o.region_width;
  region_height = o.region_height;
  cached_x = o.cached_x;
  cached_y = o.cached_y;
  cached_width = o.cached_width;
  cached_height = o.cached_height;
  cached_transform = o.cached_transform;
  cached_region_transform = o.cached_region_transform;
  viewport_width = o.viewport_width;
  viewport_height = o.viewport_height;
  from = o.from;
  to = o.to;
  transient = o.transient;
  // The copy is not the object being drawn; a copied true would make make_clip_mask skip it for
  // good, as only draw_into_mask clears the flag.
  drawing = false;
  if (o.mask.IsValid()) mask.Replicate(o.mask);
  else mask.Erase();
  return *this;
}

// Luminance of a colour, (77 R + 150 G + 29 B) >> 8.
static unsigned luminance(const rgba8& c) { return (77u * c.r + 150u * c.g + 29u * c.b) >> 8; }

// A mask's content drawn with every paint it has, then taken as luminance
// (premultiplied by alpha) or alpha; a clip path's outlines cover fully.
void builder::draw_into_mask(clipper& c, double x, double y, double w, double h, const trans_affine& mtx,
                             const trans_affine& region_mtx) {
  // Starts from no coverage, so if draw_contents gives up early the mask hides everything.
  c.mask.Fill(0);
  trans_affine box;
  if (!c.user_space) {
    // Maps the unit square to the figure box, scale first: with x = 10 and w = 200, 0.5 becomes
    // 100 and then 110.
    box *= trans_affine_scaling(w, h);
    box *= trans_affine_translation(x, y);
  }
  int from = c.from < 0 ? 0 : c.from, last = c.to < int(m_figures.size()) ? c.to : int(m_figures.size());
  c.drawing = true;
  draw_contents(c, from, last, box, mtx);
  c.drawing = false;
  if (c.region_units) {
    double rx = c.region_x, ry = c.region_y, rw = c.region_width, rh = c.region_height;
    // Fractions of the box become user units: with x = 10 and w = 200, a region_x of -0.1 and a
    // width of 1.2 give -10 and 240.
    if (c.region_units == 1) {
      rx = x + c.region_x * w;
      ry = y + c.region_y * h;
      rw = c.region_width * w;
      rh = c.region_height * h;
    }
    clip_to_region(c.mask, rx, ry, rw, rh, region_mtx);
  }
}

void builder::draw_contents(clipper& c, int from, int last, const trans_affine& box, const trans_affine& mtx) {
  rendering_buffer rows;
  if (c.kind != clip_path) {
    // A mask whose content uses masks again stops at the nesting limit.
    PXMP content;
    if (m_nesting >= max_nesting ||
        !content.Configure(c.mask.LayWidth(), c.mask.LayHeight(), 32, -1, 0x80000000u))
      return;
    content.Clear();
    ++m_nesting;
    // An inverted range becomes an empty one here. The nesting count is raised around the call
    // because the content may use masks of its own.
    bool drawn = render_onto(content, unsigned(from), unsigned(last < from ? from : last), true, box, mtx, 255, false);
    --m_nesting;
    if (!drawn) return;
    // Byte 0 of a content pixel is its alpha, bytes 1 to 3 its colour. The luminance weights add
    // up to 256, so white keeps 255, and white at alpha 128 gives (255 * 128 + 127) / 255 = 128.
    for (int j = 0; j < c.mask.LayHeight(); ++j) {
      const uint8_t* q = content.Row(j);
      uint8_t* p = c.mask.Row(j);
      for (int k = 0; k < c.mask.LayWidth(); ++k, q += 4)
        p[k] = c.kind == clip_alpha ? q[0] : uint8_t((luminance(rgba8(q[1], q[2], q[3])) * q[0] + 127) / 255);
    }
  } else if (attach_pixmap(rows, c.mask, 8)) {
    pixfmt_gray8 pf(rows);
    renderer_base<pixfmt_gray8> base(pf);
    renderer_scanline_aa_solid<renderer_base<pixfmt_gray8> > solid(base);
    rasterizer_clipping ras;
    ras.clip_box(0, 0, c.mask.LayWidth(), c.mask.LayHeight());
    scanline_u8 sl;
    solid.color(gray8(255, 255));
    for (int i = from; i < last; ++i) {
      const frame_attributes& f = m_figures[unsigned(i)];
      if (f.unseen) continue;
      trans_affine m = box;
      m *= f.transform;
      m *= mtx;
      conv_transform<path_storage> tr(m_storage, m);
      conv_curve<conv_transform<path_storage> > curve(tr);
      double coarse = curve_scale(f, m);
      // A scale of zero skips the figure before it can reach the curve approximation.
      if (coarse == 0) continue;
      curve.approximation_scale(coarse);
      ras.reset();
      // Inside a clip path the figure's clip_even_odd decides the filling rule. The reset before
      // it keeps the previous figure's outline out of this one.
      ras.filling_rule(f.clip_even_odd ? fill_even_odd : fill_non_zero);
      ras.add_path(curve, f.first_vertex);
      // Only clip paths clip the outlines of a clip path; masks there do nothing.
      frame_attributes clipped_by = f;
      // Rebuilds the list in the copy, reading from f: a mask 7 followed by a clip path 9 becomes
      // the single entry 9.
      clipped_by.clip_count = 0;
      for (int k = 0; k < f.clip_count && k < int(max_clip_ids); ++k)
        if (const clipper* named = find_clipper(f.clip_ids[k]))
          if (named->kind == clip_path) clipped_by.clip_ids[clipped_by.clip_count++] = f.clip_ids[k];
      if (!clipped_by.clip_count) {
        render_scanlines(ras, sl, solid);
        continue;
      }
      // An outline clipped in turn (the clip path itself, or this child,
      // names clip paths): its own coverage, kept where its clips let it,
      // joins the rest.
      PXMP own, clips;
      rendering_buffer own_rows, clip_rows;
      // At the nesting limit, or without a buffer, the outline adds nothing to the mask rather
      // than being added unclipped.
      if (m_nesting >= max_nesting || !own.Configure(c.mask.LayWidth(), c.mask.LayHeight(), 8, 0, 5) ||
          !attach_pixmap(own_rows, own, 8))
        continue;
      own.Fill(0);
      pixfmt_gray8 own_pf(own_rows);
      renderer_base<pixfmt_gray8> own_base(own_pf);
      renderer_scanline_aa_solid<renderer_base<pixfmt_gray8> > own_solid(own_base);
      own_solid.color(gray8(255, 255));
      render_scanlines(ras, sl, own_solid);
      ++m_nesting;
      // The same target size is passed on, so the rows of the clips match those of own. A result
      // of 0 leaves the outline's coverage as it is.
      int clipped = make_clip_mask(clipped_by, mtx, c.mask.LayWidth(), c.mask.LayHeight(), clip_rows, clips);
      --m_nesting;
      for (int j = 0; j < c.mask.LayHeight(); ++j) {
        uint8_t* p = c.mask.Row(j);
        const uint8_t* q = own.Row(j);
        const uint8_t* k = clipped ? clip_rows.row_ptr(j) : nullptr;
        for (int i = 0; i < c.mask.LayWidth(); ++i) {
          unsigned v = k ? (q[i] * k[i] + 127) / 255 : q[i];
          // Union of two coverages, which cannot exceed 255: 128 joined with 128 gives 256 - 64 =
          // 192, and 255 stays 255.
          p[i] = uint8_t(p[i] + v - (p[i] * v + 127) / 255);
        }
      }
    }
  }
}

// The region is a rectangle of user space: the mask keeps what it covers
// through the transform, and nothing outside.
void builder::clip_to_region(PXMP& mask, double rx, double ry, double rw, double rh, const trans_affine& mtx) {
  PXMP cover;
  rendering_buffer rows;
  // Without a cover buffer the region cannot be applied, so the mask is emptied instead of showing
  // content outside it.
  if (!cover.Configure(mask.LayWidth(), mask.LayHeight(), 8, 0, 5) || !attach_pixmap(rows, cover, 8)) {
    mask.Fill(0);
    return;
  }
  cover.Fill(0);
  // A region without positive width and height leaves the cover at zero, and the product below
  // then empties the whole mask.
  if (rw > 0 && rh > 0) {
    pixfmt_gray8 pf(rows);
    renderer_base<pixfmt_gray8> base(pf);
    renderer_scanline_aa_solid<renderer_base<pixfmt_gray8> > solid(base);
    solid.color(gray8(255, 255));
    rasterizer_clipping ras;
    ras.clip_box(0, 0, cover.LayWidth(), cover.LayHeight());
    scanline_u8 sl;
    path_storage rect;
    rect.move_to(rx, ry);
    rect.line_to(rx + rw, ry);
    rect.line_to(rx + rw, ry + rh);
    rect.line_to(rx, ry + rh);
    rect.close_polygon();
    trans_affine place = mtx;
    conv_transform<path_storage> placed(rect, place);
    ras.add_path(placed);
    render_scanlines(ras, sl, solid);
  }
  for (int j = 0; j < mask.LayHeight(); ++j) {
    uint8_t* p = mask.Row(j);
    const uint8_t* q = cover.Row(j);
    for (int k = 0; k < mask.LayWidth(); ++k) p[k] = uint8_t((p[k] * q[k] + 127) / 255);
  }
}

// Returns the clipper with its mask ready for this box, transform and target size, or null for an
// unknown id, an empty target or a mask that cannot be configured. The clipper keeps the mask, so
// a repeated call with the same values draws nothing.
clipper* builder::realize_clipper(uint64_t id, double x, double y, double w, double h, const trans_affine& mtx,
                                  int target_width, int target_height, const trans_affine* region_mtx) {
  clipper* c = find_clipper(id);
  if (!c) return nullptr;
  bool fresh = false;
  // A mask belongs to one target size: another size draws it again.
  if (c->mask.IsValid() && (c->mask.LayWidth() != target_width || c->mask.LayHeight() != target_height))
    c->mask.Erase();
  if (!c->mask.IsValid()) {
    if (target_width <= 0 || target_height <= 0 || !c->mask.Configure(target_width, target_height, 8, 0, 5))
      return nullptr;
    fresh = true;
  }
  // A mask in user space without a region of the figure box is the same
  // for every figure.
  bool boxed = !c->user_space || c->region_units == 1;
  bool moved = c->cached_x != x || c->cached_y != y || c->cached_width != w || c->cached_height != h;
  const trans_affine& region = region_mtx ? *region_mtx : mtx;
  // The fresh test is needed because erasing a mask leaves the cached values behind: they could
  // still match while the new mask holds no drawing yet.
  if (fresh || (boxed && moved) || !same_transform(c->cached_transform, mtx) ||
      (c->region_units && !same_transform(c->cached_region_transform, region))) {
    draw_into_mask(*c, x, y, w, h, mtx, region);
    c->cached_region_transform = region;
    c->cached_x = x;
    c->cached_y = y;
    c->cached_width = w;
    c->cached_height = h;
    c->cached_transform = mtx;
  }
  return c;
}

// Erases only the pixels. The next realize_clipper finds the mask invalid, configures it again and
// redraws it.
void builder::drop_transient_masks(const frame_attributes& attr) {
  int count = attr.clip_count < max_clip_ids ? attr.clip_count : int(max_clip_ids);
  for (int i = 0; i < count; ++i)
    if (clipper* c = find_clipper(attr.clip_ids[i]))
      if (c->transient) c->mask.Erase();
}

// Returns 1 with rbuf attached to the resulting mask, else 0. With a single id that is the
// clipper's own mask, with several it is combined, so the one in use must stay unchanged while
// rbuf is read.
int builder::make_clip_mask(const frame_attributes& attr, const trans_affine& mtx, int target_width,
                            int target_height, rendering_buffer& rbuf, PXMP& combined) {
  combined.Erase();
  // Contents and region lie in the user space of the element that named
  // the clip.
  trans_affine placed = attr.clip_space;
  placed *= mtx;
  int count = attr.clip_count < max_clip_ids ? attr.clip_count : int(max_clip_ids);
  for (int i = 0; i < count; ++i) {
    // A clip path or mask met again while it is being drawn (it names
    // itself, directly or through others) is left out.
    if (clipper* busy = find_clipper(attr.clip_ids[i]))
      if (busy->drawing) continue;
    clipper* c = attr.clip_box_given
                     ? realize_clipper(attr.clip_ids[i], attr.clip_box_x, attr.clip_box_y, attr.clip_box_width,
                                       attr.clip_box_height, placed, target_width, target_height, &placed)
                     : realize_clipper(attr.clip_ids[i], attr.frame_x, attr.frame_y, attr.frame_width,
                                       attr.frame_height, placed, target_width, target_height, &placed);
    // A clip without a mask, such as an unknown id, is left out and does not hide the figure.
    if (!c) continue;
    if (count == 1) return attach_pixmap(rbuf, c->mask, 8) ? 1 : 0;
    if (!combined.IsValid()) {
      // Works on a copy, since the products below would otherwise spoil the first clipper's cached
      // mask for later figures.
      combined.Replicate(c->mask);
    } else if (combined.LayWidth() == c->mask.LayWidth() && combined.LayHeight() == c->mask.LayHeight()) {
      // Intersection by product: coverages 200 and 128 leave (200 * 128 + 127) / 255 = 100.
      for (int j = 0; j < combined.LayHeight(); ++j) {
        uint8_t* p = combined.Row(j);
        const uint8_t* q = c->mask.Row(j);
        for (int k = 0; k < combined.LayWidth(); ++k) p[k] = uint8_t((p[k] * q[k] + 127) / 255);
      }
    }
  }
  return attach_pixmap(rbuf, combined, 8) ? 1 : 0;
}

}  // namespace svg
}  // namespace agg
