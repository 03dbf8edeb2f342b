// SVG as an image format: the entry points the image readers reach through
// their hook, each with a reader, a builder and (without a program page) an
// environment of its own.
#include "svg/SvgEntryPoints.h"

#include <cmath>
#include <climits>

#include "agg_gamma_functions.h"
#include "agg_svg_render.h"
#include "imaging/CodecBytes.h"
#include "imaging/ImageFile.h"
#include "svg/SvgPictures.h"
#include "svg/SvgReader.h"

namespace {

// Both main calls run the same parser over a picture: one in measuring mode to fill an extent
// record, the other in full to fill a builder that is then drawn. Both pick the source the same
// way and take page services from a READING, declared before the parser that is given its page
// pointer. Drawing settles on a box in picture units, fits it to the requested size, and hands the
// builder one matrix for the whole way to the pixmap.
constexpr double Pi = 3.14159265358979323846;

// Halves round away from zero: -2.5 gives -3. The low clamp stops at INT_MIN + 1 because INT_MIN
// itself is SVG_NO_VALUE. Callers must keep NaN out, since it passes both clamps.
int SignedRound(double v) {
  double r = v > 0 ? v + 0.5 : v - 0.5;
  if (r >= double(INT_MAX)) return INT_MAX;
  if (r <= double(INT_MIN) + 1) return INT_MIN + 1;
  return int(r);
}

// The page's services, or the environment's.
struct READING {
  SVG_ENVR own;
  SVG_PAGE lent;
  SVG_PAGE* page;
  // Page is declared last because its initializer uses the other two members. It may point into
  // this object, so a copy would still point at the original.
  explicit READING(PAGE* p) : page(LendSvgPage(p, lent) ? &lent : own.LayPage()) {}
};

}  // namespace

bool parse_svg_source(agg::svg::parser& reader, const char16_t* path, const unsigned char* data, long size,
                      HTML_ELMT* element, unsigned flags) {
  if (element) return reader.parse(element, flags);
  if (data && size > 0) return reader.parse(data, size, flags);
  return reader.parse(path, flags);
}

bool find_svg_extents(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, PAGE* page,
                      AREA& extents) {
  extents = 0;
  READING reading(page);
  agg::svg::builder b;
  agg::svg::parser reader(b, reading.page);
  if (!parse_svg_source(reader, path, data, size, element, agg::svg::parse_measure)) return false;
  double w = reader.image_width(), h = reader.image_height();
  // These references write straight into the record, so clearing the extents clears them too.
  int& width = extents.left;
  int& height = extents.top;
  width = std::isnan(w) ? SVG_NO_VALUE : SignedRound(w);
  height = std::isnan(h) ? SVG_NO_VALUE : SignedRound(h);
  if (width >= 0 && height >= 0) {
    extents.right = width;
    extents.bottom = height;
    return true;
  }
  const double* box = reader.view_box();
  if (!(box[2] > 0 && box[3] > 0)) {
    // A length without a ratio still sizes its side.
    if (width >= 0 || height >= 0) return true;
    extents = 0;
    return false;
  }
  // The factor keeps two decimals of the box: 0.5 by 0.25 becomes 50 by 25. A side under 0.005
  // rounds to zero and is refused below, before it can become a divisor.
  extents.right = SignedRound(100 * box[2]);
  extents.bottom = SignedRound(100 * box[3]);
  if (extents.right <= 0 || extents.bottom <= 0) {
    extents = 0;
    return false;
  }
  // Only an absent side is derived; a percentage stays negative. With height 50 and a 200 by 100
  // box, width is 50 * 20000 / 10000 = 100. The product needs 64 bits.
  if (width == SVG_NO_VALUE && height > 0)
    width = int(int64_t(height) * extents.right / extents.bottom);
  else if (height == SVG_NO_VALUE && width > 0)
    height = int(int64_t(width) * extents.bottom / extents.right);
  return true;
}

bool render_svg_image(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, int width,
                      int height, double rotation, double gamma, PAGE* page, PXMP& target, SPWN* worker) {
  // Pictures inside pictures: bounded, and never a document inside itself.
  SVG_NESTING nesting(element || (data && size > 0) ? nullptr : path);
  if (!nesting.ok) return false;
  READING reading(page);
  agg::svg::builder b;
  agg::svg::parser reader(b, reading.page);
  reader.set_viewport(width, height);
  if (!parse_svg_source(reader, path, data, size, element, 0)) {
    if (reader.error()) SetImageReadFailure(reader.error());
    return false;
  }

  // A percentage size is of the box drawn into; a size given as zero or
  // less draws nothing (a size left out is NaN).
  double iw = reader.image_width(), ih = reader.image_height();
  // Percentages arrive negated: -50 against a width of 400 gives 200.
  if (reader.relative_size() & 1) iw = width * -iw / 100;
  if (reader.relative_size() & 2) ih = height * -ih / 100;
  if (iw <= 0 || ih <= 0) return true;
  const double* box = reader.view_box();
  double x = 0, y = 0, w = 0, h = 0;
  double x1, y1, x2, y2;
  if (box[2] > 0 && box[3] > 0) {
    x = box[0], y = box[1], w = box[2], h = box[3];
  } else if (iw > 0 && ih > 0) {
    w = iw, h = ih;
  } else if (b.bounding_rect(x1, y1, x2, y2)) {
    x = x1, y = y1, w = x2 - x1 + 1, h = y2 - y1 + 1;
  } else {
    w = width, h = height;
  }
  double s = 1, slack_x = 0, slack_y = 0;
  if (w > 0 && h > 0 && (w != width || h != height)) {
    double sx = width / w, sy = height / h;
    // The smaller scale wins so the whole box fits. A 200 by 100 box in 300 by 300 scales by 1.5
    // and leaves 150 of height, split evenly to centre it.
    if (sy <= sx) {
      s = sy;
      slack_x = width - w * sy;
    } else {
      s = sx;
      slack_y = height - h * sx;
    }
  }
  agg::trans_affine m;
  if (x != 0 || y != 0) m *= agg::trans_affine_translation(-x, -y);
  if (s != 1) m *= agg::trans_affine_scaling(s);
  if (slack_x > 0.5 || slack_y > 0.5) m *= agg::trans_affine_translation(slack_x / 2, slack_y / 2);
  if (rotation != 0) {
    // The centre of the requested size must sit at the origin before turning; it then lands on the
    // pixmap's centre, which may differ.
    m *= agg::trans_affine_translation(-width / 2.0, -height / 2.0);
    m *= agg::trans_affine_rotation(rotation * Pi / 180);
    m *= agg::trans_affine_translation(target.LayWidth() / 2.0, target.LayHeight() / 2.0);
  }

  agg::rendering_buffer rows;
  if (!agg::svg::attach_pixmap(rows, target, 32)) return true;
  agg::svg::pixfmt_plain pf(rows);
  agg::svg::renderer_plain base(pf);
  agg::svg::rasterizer_clipping ras;
  ras.clip_box(0, 0, target.LayWidth(), target.LayHeight());
  ras.gamma(agg::gamma_power(gamma > 0 ? gamma : 1.0));
  agg::scanline_u8 sl;
  // The worker travels as a plain pointer, so it must live until render returns.
  if (worker) b.set_stop([](void* w) { return IsWorkerCancelled(static_cast<SPWN*>(w)) != 0; }, worker);
  b.render(ras, sl, base, m, 255, target);
  return !b.stopped();
}
