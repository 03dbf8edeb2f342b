// The canvas painter: a retained drawing of figures over the scene builder,
// its settings by number, and its rendering into a pixmap. Figures are
// dropped under a full, opaque fill of the canvas and flattened into a base
// picture past a bound, so an animating script keeps a bounded drawing.
#include "svg/CanvasPainter.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

#include "agg_arc.h"
#include "agg_arc_rot.h"
#include "agg_rounded_rect.h"
#include "agg_svg_render.h"
#include "imaging/Merge.h"
#include "imaging/Scale.h"

using namespace agg;
using namespace agg::svg;

namespace {

// Shared by the painters of the process and null until RegisterSvgPainterOwner is called. Readers
// load it once into a local and test both the table and the callback they want, so a painter
// without an owner table still works on fallback values.
std::atomic<const SVGP_OWNER*> Owner{nullptr};

constexpr double Pi = 3.14159265358979323846;
// Coordinates and radii beyond this reach no pixel the renderer handles.
constexpr double MaxCoordinate = 1e7;
constexpr double MaxRadius = 1e6;
// Spacing and shadow numbers are kept within these.
constexpr double MaxSpacing = 1000;
constexpr double MaxShadow = 1e6;
constexpr double MaxShadowBlur = 1000;

// NaN fails both comparisons and comes back unchanged, so callers test with Finite, or replace
// NaN, before they clamp. An infinity becomes the bound itself.
double Limit(double v, double bound) { return v < -bound ? -bound : v > bound ? bound : v; }
bool Finite(double v) { return std::isfinite(v); }

// Exact, case-sensitive comparison with an ASCII name. Both texts must end together: "even"
// against "evenodd" stops at the first terminator and yields false.
bool Equal(const char16_t* a, const char* b) {
  while (*a && *b && *a == char16_t((unsigned char)*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

// The text a setting is written with: an owned or lent text, or units.
const char16_t* TextOf(const VRNT& value) {
  // The returned pointer leads into storage that value refers to, so it must not be used after
  // that value changes. Null means the value is no text, which callers tell apart from an empty
  // text.
  if (value.tag == VRNT::Wstr) return value.units;
  if ((value.tag == VRNT::DualText || value.tag == VRNT::LentDualText) && (value.flags & VRNT::Record))
    return static_cast<TEXT<char16_t>*>(value.pointer)->LayData();
  return nullptr;
}

// A number written as a double, a 64-bit or 32-bit integer.
bool NumberOf(const VRNT& value, double& number) {
  // For NaN or an infinity the number is already assigned when false is returned, so callers must
  // go by the result and not by the number.
  if (value.tag == VRNT::Flt8) number = value.number;
  else if (value.tag == VRNT::Word) number = double(value.value);
  else if (value.tag == VRNT::Int4) number = double(int(value));
  else return false;
  return Finite(number);
}

// Both the tag and the Record flag are required before the pointer is cast. The pool belongs to
// the caller; readers fill it in place and writers take their numbers from it.
POOL<double>* ArrayOf(const VRNT& value) {
  return value.tag == VRNT::NumberPool && (value.flags & VRNT::Record) ? static_cast<POOL<double>*>(value.pointer)
                                                                       : nullptr;
}

void SetText(VRNT& value, const char* text) {
  TEXT<char16_t> t;
  t.Load(text);
  value = t;
}

// The painter's page: the owner's page lent, else its own environment.
SVG_PAGE* PageOf(SVGP& p) {
  // This runs inside the constructor's initialiser list, so owner, lent_page and own_page must be
  // declared before page in the class, or it would work on members not yet built. The result may
  // point into p itself.
  const SVGP_OWNER* o = Owner.load();
  PAGE* page = p.owner && o && o->lay_scope ? o->lay_scope(p.owner) : nullptr;
  if (page && LendSvgPage(page, p.lent_page)) return &p.lent_page;
  return p.own_page.LayPage();
}

bool HasVertices(const path_storage& path) { return path.total_vertices() > 0; }

// Called before anything is appended, so a refused call leaves the path as it was. The argument
// counts stored commands, not corners: a rectangle needs 6, for one move, three lines, the close
// and the move back.
bool Room(const SVGP& p, unsigned more) { return p.path.total_vertices() + more <= SVGP_MAX_PATH_VERTICES; }

// Path text reaches any number: its vertices from first on are brought into
// the range the renderer handles, as the path functions' are (curves with
// enormous control points never finished subdividing).
void ParsePathText(SVGP& p, const char16_t* text) {
  // The builder's storage also holds the vertices of figures recorded earlier. Remembering its
  // size before parsing limits the correction below to what this text adds.
  path_storage& s = p.builder.storage();
  unsigned first = s.total_vertices();
  p.parser.parse_path_points(text);
  for (unsigned v = first; v < s.total_vertices(); ++v) {
    double x, y;
    // Commands such as a polygon end carry no position, so their stored numbers are left alone.
    if (!is_vertex(s.vertex(v, &x, &y))) continue;
    // The self-comparison is false for NaN alone, which becomes 0 here because Limit would let it
    // through.
    x = x == x ? Limit(x, MaxCoordinate) : 0;
    y = y == y ? Limit(y, MaxCoordinate) : 0;
    s.modify_vertex(v, x, y);
  }
}

}  // namespace

// The pointer is stored, not the table, so the table must stay alive as long as painters may use
// it. Passing null sends painters back to their own page and fallback sizes.
void RegisterSvgPainterOwner(const SVGP_OWNER* owner) { Owner.store(owner); }

SVGP::SVGP(PCTR* o) : owner(o), page(PageOf(*this)), parser(builder, page) {
  // A stroking figure turns the fill off and leaves stroke_kind as it stands, so the state needs a
  // stroke that paints even before a script sets a stroke style.
  builder.cur_attr().stroke_kind = paint_default;
}

SVGP::~SVGP() {}

void SVGP::CanvasSize(int& width, int& height) const {
  // Sizes are tried in turn: the owner's answer, the size noted by the last render_svg_drawing,
  // then the defaults. An owner's answer that is zero or negative counts as no answer, and both
  // outputs are then assigned again.
  const SVGP_OWNER* o = Owner.load();
  if (owner && o && o->canvas_size && o->canvas_size(owner, width, height) && width > 0 && height > 0) return;
  if (last_width > 0 && last_height > 0) {
    width = last_width;
    height = last_height;
    return;
  }
  width = SVGP_DEFAULT_WIDTH;
  height = SVGP_DEFAULT_HEIGHT;
}

namespace {

// The clip paths a figure recorded from now on can still name: those of the
// current and of the saved state.
unsigned ClipsInForce(SVGP& p, uint64_t* ids) {
  // Writes up to 2 * max_clip_ids entries, so the caller's array must have that room. An
  // identifier present in both states is listed twice. Without this list a later figure could name
  // a clip path that was dropped along with the old figures.
  unsigned n = 0;
  const frame_attributes* states[2] = {&p.builder.cur_attr(), &p.saved};
  for (const frame_attributes* a : states)
    for (int i = 0; i < a->clip_count && i < int(max_clip_ids); ++i) ids[n++] = a->clip_ids[i];
  return n;
}

// Whether the last figure paints every pixel of the canvas opaquely, so no
// earlier figure can show.
bool CoversCanvas(SVGP& p) {
  unsigned n = p.builder.figure_count();
  if (!n) return false;
  const frame_attributes& f = p.builder.figure_at(n - 1);
  // These refusals are cheap and one-sided: a wrong "no" merely keeps figures longer, while a
  // wrong "yes" would erase visible drawing. Hidden, clipped, stroked, image and shadowed figures
  // therefore all count as not covering.
  if (f.hidden || f.clip_count || f.stroke_kind != paint_none || f.image) return false;
  if (f.shadow_color.a) return false;
  // A copying figure replaces what lies under it even where it is translucent, so its alpha is not
  // examined. For the other accepted operations the fill must be a plain colour with colour alpha,
  // opacity and fill opacity all at 255.
  bool replacing = f.composition == 1;  // copy
  if (!replacing) {
    if (f.composition != 0 && f.composition != 3) return false;
    if (f.fill_kind != paint_default && f.fill_kind != paint_color) return false;
    if (f.fill_color.a != 255 || f.opacity != 255 || f.fill_opacity != 255) return false;
  } else if (f.fill_kind == paint_none) {
    return false;
  }
  // The figure must be one axis-aligned rectangle through the transform.
  const trans_affine& m = f.transform;
  // Any shear or rotation term is refused. That includes a quarter turn, whose sides would still
  // be axis-aligned; such a figure is just not used for dropping.
  if (m.shx != 0 || m.shy != 0) return false;
  path_storage& s = p.builder.storage();
  double xs[5], ys[5];
  unsigned count = 0;
  // A rectangle arrives as four vertices, a close, and perhaps a move back, which ends the scan. A
  // fifth vertex of another kind still fits the arrays and makes the count wrong, so the figure is
  // refused below.
  for (unsigned v = f.first_vertex; v < s.total_vertices(); ++v) {
    double x, y;
    unsigned cmd = s.vertex(v, &x, &y);
    if (is_stop(cmd)) break;
    if (!is_vertex(cmd)) continue;
    if (count == 4 && is_move_to(cmd)) break;  // the move back after a close
    if (count == 5) return false;
    m.transform(&x, &y);
    xs[count] = x;
    ys[count] = y;
    ++count;
  }
  if (count != 4) return false;
  // The first alternative takes a path whose first side is horizontal, the second one whose first
  // side is vertical. For a 300 by 150 fill from the origin the points are (0,0), (300,0),
  // (300,150), (0,150), which match the first.
  bool sides = (ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0]) ||
               (xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0]);
  if (!sides) return false;
  // Negative widths or a mirroring transform can put the far corner first. Taking the smaller and
  // larger value of opposite corners gives the same bounds either way.
  double x1 = std::fmin(xs[0], xs[2]), x2 = std::fmax(xs[0], xs[2]);
  double y1 = std::fmin(ys[0], ys[2]), y2 = std::fmax(ys[0], ys[2]);
  int w, h;
  p.CanvasSize(w, h);
  return x1 <= 0 && y1 <= 0 && x2 >= w && y2 >= h;
}

// Paints figures onto a 32-bit pixmap at a base transform, without the
// picture-wide effects.
void PaintFigures(SVGP& p, PXMP& target, const trans_affine& mtx) {
  // Effects apply to the picture as a whole when render_svg_drawing runs. Applied here they would
  // become part of the base and then be applied to it again, so they are switched off for this
  // call and put back.
  post_effects effects = p.builder.effects();
  p.builder.effects().init();
  p.builder.render(target, mtx, 255);
  p.builder.effects() = effects;
}

}  // namespace

// Runs after a figure is closed. A covering fill removes everything under it; otherwise, once the
// count passes SVGP_MAX_FIGURES, the figures are painted into base and dropped. Giving up for lack
// of a pixmap leaves the figures recorded, so the next figure tries again.
void SVGP::Settle(bool fill) {
  uint64_t keep[2 * max_clip_ids];
  unsigned n = builder.figure_count();
  if (fill && n > 1 && CoversCanvas(*this)) {
    // The covering figure itself stays, hence n - 1. ClipsInForce fills keep while the arguments
    // are evaluated, so the array is ready when drop_figures starts.
    builder.drop_figures(n - 1, keep, ClipsInForce(*this, keep));
    // Dropping figures shifts the indices that keep_svg_paints counts by. With 50 scanned, a drop
    // to 1 and 60 new figures, its own check would see 61 and skip the first 50, so the scan has
    // to be reset here.
    figure_paints.clear();
    figures_scanned = 0;
    base.Erase();
    return;
  }
  if (n <= SVGP_MAX_FIGURES) return;
  int w, h;
  CanvasSize(w, h);
  // The base is kept in canvas pixels, so a changed canvas size needs a new one. The old picture
  // is merged into its top left corner without scaling.
  if (!base.IsValid() || base.LayWidth() != w || base.LayHeight() != h) {
    PXMP fresh;
    if (!fresh.Configure(w, h, 32, -1, 0x80000000u)) return;
    fresh.Clear();
    if (base.IsValid()) MergeRaster(base, 0, 0, fresh, 0, 0, base.LayWidth(), base.LayHeight(), 0, 255, 0);
    base.Replicate(fresh);
    if (!base.IsValid()) return;
  }
  // No scaling is used because render_svg_drawing scales the base later. The painting must come
  // before the drop, which discards the figures it reads.
  PaintFigures(*this, base, trans_affine());
  builder.drop_figures(n, keep, ClipsInForce(*this, keep));
  figure_paints.clear();
  figures_scanned = 0;
}

// ---- lifecycle

SVGP* create_svg_painter(PCTR* owner) { return new (std::nothrow) SVGP(owner); }

void delete_svg_painter(SVGP* painter) { delete painter; }

// ---- settings

namespace {

// The tables are indexed by the value stored in the attributes. Index 1 has no name of its own
// here, and read_svg_setting answers "miter" for it and for values past the end.
const char* const JoinNames[4] = {"miter", nullptr, "round", "bevel"};
const char* const CapNames[3] = {"butt", "square", "round"};
// The order serves both directions: reading looks a name up by the stored number, and writing
// stores the index of the name that matched. Reordering would change what stored values mean.
const char* const KerningNames[3] = {"none", "auto", "normal"};
const char* const AlignNames[3] = {"left", "center", "right"};

// Kinds from paint_server upwards refer to a gradient or pattern, and the caller gets its
// identifier as a number rather than a text. Other kinds are read back as a colour text, with
// "transparent" standing for no paint.
void ReadPaint(SVGP& p, VRNT& value, uint8_t kind, const rgba8& color, uint64_t paint) {
  if (kind == paint_none) {
    SetText(value, "transparent");
  } else if (kind >= paint_server) {
    value = long(paint);
  } else {
    TEXT<char16_t> t;
    parser::stringize_color(color, t);
    value = t;
  }
}

void WritePaint(SVGP& p, const VRNT& value, unsigned flags, bool fill) {
  frame_attributes& a = p.builder.cur_attr();
  // Text goes through the parser's attribute path as a style. An empty text leaves the paint as it
  // was.
  if (const char16_t* text = TextOf(value)) {
    if (*text) p.parser.parse_attribute(fill ? u"fill" : u"stroke", text, origin_style);
    return;
  }
  // A gradient or pattern is accepted as a non-zero identifier in a Word value, together with the
  // flag that tells which of the two it is. Anything else leaves the paint unchanged.
  if ((flags != SVGP_WRITE_GRADIENT && flags != SVGP_WRITE_PATTERN) || value.tag != VRNT::Word || !value.value)
    return;
  uint8_t kind = flags == SVGP_WRITE_GRADIENT ? paint_server : paint_pattern;
  (fill ? a.fill_paint : a.stroke_paint) = uint64_t(value.value);
  (fill ? a.fill_kind : a.stroke_kind) = kind;
}

// Writes count values into the lent array; false when it cannot be made.
bool ReadArray(VRNT& value, const double* values, unsigned count) {
  // The caller must have placed a number pool in value beforehand; it is resized to count and
  // filled in place, not replaced.
  POOL<double>* pool = ArrayOf(value);
  if (!pool || !pool->Allocate(long(count), -1)) return false;
  for (unsigned i = 0; i < count; ++i) pool->data[i] = values[i];
  return true;
}

}  // namespace

// Returns 0 for a null painter or unknown number. Array settings return how many entries were
// written, so an empty dash list gives 0, and the remaining settings return 1.
int read_svg_setting(SVGP* painter, unsigned id, VRNT& value) {
  if (!painter || id > SVGP_LAST_SETTING) return 0;
  SVGP& p = *painter;
  const frame_attributes& a = p.builder.cur_attr();
  switch (id) {
    case SVGP_FILL_STYLE: ReadPaint(p, value, a.fill_kind, a.fill_color, a.fill_paint); break;
    case SVGP_STROKE_STYLE: ReadPaint(p, value, a.stroke_kind, a.stroke_color, a.stroke_paint); break;
    case SVGP_LINE_WIDTH: value = a.stroke_width; break;
    case SVGP_LINE_JOIN: SetText(value, a.line_join < 4 && JoinNames[a.line_join] ? JoinNames[a.line_join] : "miter"); break;
    case SVGP_LINE_CAP: SetText(value, a.line_cap < 3 ? CapNames[a.line_cap] : "butt"); break;
    case SVGP_MITER_LIMIT: value = a.miter_limit; break;
    case SVGP_LINE_DASH: {
      double v[max_dashes];
      unsigned n = a.dash_count < unsigned(max_dashes) ? a.dash_count : unsigned(max_dashes);
      for (unsigned i = 0; i < n; ++i) v[i] = a.dashes[i];
      if (!ReadArray(value, v, n)) return 0;
      return int(n);
    }
    case SVGP_LINE_DASH_OFFSET: value = double(a.dash_offset); break;
    case SVGP_FONT:
    case SVGP_FONT_STRETCH: {
      TEXT<char16_t> t;
      p.parser.stringize_font(t, id == SVGP_FONT ? 0 : 1);
      value = t;
      break;
    }
    case SVGP_FONT_KERNING: SetText(value, KerningNames[a.kerning < 3 ? a.kerning : 1]); break;
    case SVGP_TEXT_ALIGN: SetText(value, AlignNames[a.text_anchor < 3 ? a.text_anchor : 0]); break;
    case SVGP_WORD_SPACING: value = double(a.word_spacing); break;
    case SVGP_LETTER_SPACING: value = double(a.letter_spacing); break;
    case SVGP_SHADOW_OFFSET_X: value = double(a.shadow_dx); break;
    case SVGP_SHADOW_OFFSET_Y: value = double(a.shadow_dy); break;
    case SVGP_SHADOW_BLUR: value = double(a.shadow_blur); break;
    case SVGP_SHADOW_COLOR: {
      TEXT<char16_t> t;
      parser::stringize_color(a.shadow_color, t);
      value = t;
      break;
    }
    case SVGP_TRANSFORM: {
      const trans_affine& m = a.transform;
      // The order is the one write_svg_setting passes to the trans_affine constructor, so a matrix
      // read here can be written back as it is. A plain shift by (10, 20) reads as 1, 0, 0, 1, 10,
      // 20.
      double v[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
      return ReadArray(value, v, 6) ? 6 : 0;
    }
    case SVGP_GLOBAL_ALPHA: value = a.opacity / 255.0; break;
    case SVGP_COMPOSITE_OPERATION: {
      TEXT<char16_t> t;
      t.Load("");
      p.parser.stringize_composition(t);
      value = t;
      break;
    }
    case SVGP_FILTER: {
      TEXT<char16_t> t;
      t.Load("");
      p.parser.stringize_effects(t);
      value = t;
      break;
    }
  }
  return 1;
}

// The result tells whether the setting number is known, not whether the value was taken: an
// unusable value leaves the setting as it was and still returns 1.
int write_svg_setting(SVGP* painter, unsigned id, const VRNT& value, unsigned flags) {
  if (!painter || id > SVGP_LAST_SETTING) return 0;
  SVGP& p = *painter;
  frame_attributes& a = p.builder.cur_attr();
  const char16_t* text = TextOf(value);
  double n = 0;
  bool number = NumberOf(value, n);
  switch (id) {
    case SVGP_FILL_STYLE: WritePaint(p, value, flags, true); break;
    case SVGP_STROKE_STYLE: WritePaint(p, value, flags, false); break;
    case SVGP_LINE_WIDTH:
      if (number && n >= 0) a.stroke_width = Limit(n, MaxCoordinate);
      break;
    case SVGP_LINE_JOIN:
      if (text) p.parser.parse_attribute(u"stroke-linejoin", text, origin_style);
      break;
    case SVGP_LINE_CAP:
      if (text) p.parser.parse_attribute(u"stroke-linecap", text, origin_style);
      break;
    case SVGP_MITER_LIMIT:
      if (number && n >= 0) a.miter_limit = Limit(n, MaxCoordinate);
      break;
    case SVGP_LINE_DASH: {
      POOL<double>* pool = ArrayOf(value);
      if (!pool || pool->count < 0) break;
      // Entries past max_dashes are ignored, which keeps the local array and the attribute array
      // within bounds.
      unsigned count = pool->count < long(max_dashes) ? unsigned(pool->count) : unsigned(max_dashes);
      int dashes[max_dashes];
      bool usable = true;
      for (unsigned i = 0; i < count; ++i) {
        double v = pool->data[i];
        // One entry that is NaN or infinite rejects the whole list. The numbers are gathered in a
        // local array first, so the dashes in force are not half overwritten. Fractions are
        // rounded, 2.5 becoming 3.
        if (!Finite(v)) usable = false;
        else dashes[i] = int(std::floor(Limit(v, 1e6) + 0.5));
      }
      if (!usable) break;
      // Dashes and gaps alternate, so a list of one or three entries is written twice to pair them
      // up: 5 becomes 5, 5 and 1, 2, 3 becomes 1, 2, 3, 1, 2, 3.
      if (count % 2 && count < 4) {
        for (unsigned i = 0; i < count; ++i) dashes[count + i] = dashes[i];
        count *= 2;
      }
      for (unsigned i = 0; i < count; ++i) a.dashes[i] = dashes[i];
      a.dash_count = count;
      break;
    }
    case SVGP_LINE_DASH_OFFSET:
      if (number && n >= 0) a.dash_offset = int(Limit(n, 1e6));
      break;
    case SVGP_FONT:
      if (text && *text) {
        TEXT<char16_t> t(text);
        p.parser.parse_font(t);
      }
      break;
    case SVGP_FONT_KERNING:
      // A name that matches none of the three leaves the kerning as it was.
      if (text)
        for (unsigned k = 0; k < 3; ++k)
          if (Equal(text, KerningNames[k])) a.kerning = uint8_t(k);
      break;
    case SVGP_FONT_STRETCH:
      if (text && *text) a.font_stretch = STYL_MNGR::StretchingToWideness(text);
      break;
    case SVGP_TEXT_ALIGN:
      if (text) p.parser.parse_attribute(u"text-anchor", text, origin_style);
      break;
    case SVGP_WORD_SPACING:
      // The cast drops the fraction towards zero, so 2.7 is stored as 2 and -2.7 as -2. Clamping
      // first keeps the value within what an int can hold.
      if (number) a.word_spacing = int(Limit(n, MaxSpacing));
      break;
    case SVGP_LETTER_SPACING:
      if (number) a.letter_spacing = int(Limit(n, MaxSpacing));
      break;
    case SVGP_SHADOW_OFFSET_X:
      if (number) a.shadow_dx = int(Limit(n, MaxShadow));
      break;
    case SVGP_SHADOW_OFFSET_Y:
      if (number) a.shadow_dy = int(Limit(n, MaxShadow));
      break;
    case SVGP_SHADOW_BLUR:
      if (number) a.shadow_blur = int(n < 0 ? 0 : Limit(n, MaxShadowBlur));
      break;
    case SVGP_SHADOW_COLOR:
      if (text && *text) a.shadow_color = p.parser.parse_color(text);
      break;
    case SVGP_TRANSFORM: {
      POOL<double>* pool = ArrayOf(value);
      if (!pool || pool->count < 6) break;
      const double* v = pool->data;
      bool finite = true;
      // All six numbers are tested before the matrix is built, since one NaN in the transform
      // would spoil every later figure's coordinates.
      for (int i = 0; i < 6; ++i) finite = finite && Finite(v[i]);
      if (!finite) break;
      trans_affine m(v[0], v[1], v[2], v[3], v[4], v[5]);
      // Composing applies m to the coordinates first and the transform in force after it; without
      // the flag, m replaces that transform.
      if (flags == SVGP_WRITE_COMPOSE) a.transform.premultiply(m);
      else a.transform = m;
      break;
    }
    case SVGP_GLOBAL_ALPHA:
      // Opacity is held in 255 steps, so a value may read back slightly changed: 0.5 is stored as
      // 128 and read as about 0.502. Values outside 0 to 1 are ignored, not clamped.
      if (number && n >= 0 && n <= 1) a.opacity = uint8_t(std::lround(255 * n));
      break;
    case SVGP_COMPOSITE_OPERATION:
      if (text) {
        TEXT<char16_t> t(text);
        p.parser.parse_composition(t);
      }
      break;
    case SVGP_FILTER:
      if (text) {
        TEXT<char16_t> t(text);
        p.parser.parse_effects(t);
      }
      break;
  }
  return 1;
}

// ---- current path

int begin_svg_path(SVGP* painter) {
  // The result says whether there was anything to clear; an already empty path gives 0.
  if (!painter || !HasVertices(painter->path)) return 0;
  painter->path.remove_all();
  return 1;
}

int move_svg_position(SVGP* painter, double x, double y) {
  if (!painter || !Finite(x) || !Finite(y) || !Room(*painter, 1)) return 0;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  // close_svg_path moves back to this point, so it is remembered in its clamped form, exactly as
  // the path holds it.
  painter->current_x = x;
  painter->current_y = y;
  painter->path.move_to(x, y);
  return 1;
}

int trace_svg_line(SVGP* painter, double x, double y) {
  // A line needs a point to start from, so it is refused while the path is empty.
  if (!painter || !HasVertices(painter->path) || !Finite(x) || !Finite(y) || !Room(*painter, 1)) return 0;
  painter->path.line_to(Limit(x, MaxCoordinate), Limit(y, MaxCoordinate));
  return 1;
}

int close_svg_path(SVGP* painter) {
  // Two entries are reserved, the close and the move back. The move gives a following line the
  // start of the closed outline as its starting point.
  if (!painter || !HasVertices(painter->path) || !Room(*painter, 2)) return 0;
  painter->path.end_poly(path_flags_close);
  painter->path.move_to(painter->current_x, painter->current_y);
  return 1;
}

int trace_svg_rectangle(SVGP* painter, double x, double y, double w, double h) {
  if (!painter || !Finite(x) || !Finite(y) || !Finite(w) || !Finite(h) || !Room(*painter, 6)) return 0;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  // The far corner is clamped after adding, so an enormous width cannot carry it out of range.
  // Negative sizes are allowed and put the corner on the other side.
  double x2 = Limit(x + w, MaxCoordinate), y2 = Limit(y + h, MaxCoordinate);
  path_storage& s = painter->path;
  s.move_to(x, y);
  s.line_to(x2, y);
  s.line_to(x2, y2);
  s.line_to(x, y2);
  s.end_poly(path_flags_close);
  s.move_to(x, y);
  return 1;
}

int trace_svg_squircle(SVGP* painter, double x, double y, double w, double h, double r1, double r2, double r3,
                       double r4) {
  if (!painter) return 0;
  double v[8] = {x, y, w, h, r1, r2, r3, r4};
  for (double d : v)
    if (!Finite(d)) return 0;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  double x2 = Limit(x + w, MaxCoordinate), y2 = Limit(y + h, MaxCoordinate);
  auto radius = [](double r) { return r < 0 ? 0 : Limit(r, MaxRadius); };
  rounded_rect rr;
  rr.rect(x, y, x2, y2);
  // Corners in the order top-left, top-right, bottom-right, bottom-left
  // whatever the sign of the width and height.
  double rx1 = radius(r1), rx2 = radius(r2), rx3 = radius(r3), rx4 = radius(r4);
  // The first radius belongs to the corner at (x, y), but rounded_rect puts its sides in ascending
  // order. With radii 1, 2, 3, 4 and both sizes negative, the swaps give 2, 1, 4, 3 and then 3, 4,
  // 1, 2, so radius 1 ends at the bottom right, where (x, y) lies.
  if (x2 < x) std::swap(rx1, rx2), std::swap(rx3, rx4);
  if (y2 < y) std::swap(rx1, rx4), std::swap(rx2, rx3);
  rr.radius(rx1, rx1, rx2, rx2, rx3, rx3, rx4, rx4);
  // Scales the radii down where neighbouring corners would need more than the length of a side. It
  // must follow the assignment of both the rectangle and the radii.
  rr.normalize_radius();
  // The corner vertices are generated while concat_path reads the shape, so their number is not
  // known yet and a fixed reserve is asked for instead.
  if (!Room(*painter, 1024)) return 0;
  painter->path.concat_path(rr);
  return 1;
}

namespace {

// An arc from a1 to a2 (at most one turn, direction kept) appended with a
// move-to of its own.
template<class Arc> int AppendArc(SVGP& p, Arc& arc) {
  // The arc is turned into vertices in a separate storage so that they can be counted first. If
  // they do not fit, the current path has not been touched.
  path_storage piece;
  piece.concat_path(arc);
  if (!Room(p, piece.total_vertices())) return 0;
  p.path.concat_path(piece);
  return 1;
}

bool Angles(double& a1, double& a2, bool anticlockwise) {
  if (!Finite(a1) || !Finite(a2)) return false;
  // The span is brought to the sign of the drawing direction. From 0 to -Pi/2 it stays -Pi/2
  // anticlockwise, but becomes 3 * Pi/2 clockwise, the long way round. From 0 to 7 clockwise
  // exceeds a turn and is cut to 2 * Pi.
  double d = a2 - a1;
  // A span of a turn or more (in the drawing direction) draws the circle.
  if (!anticlockwise && d >= 2 * Pi) d = 2 * Pi;
  else if (anticlockwise && d <= -2 * Pi) d = -2 * Pi;
  else {
    d = std::fmod(d, 2 * Pi);
    if (!anticlockwise && d < 0) d += 2 * Pi;
    if (anticlockwise && d > 0) d -= 2 * Pi;
  }
  // Reducing the start angle keeps precision when a script passes a very large one. The end is
  // derived from the reduced start, so the span just computed is kept, and it may lie outside one
  // turn.
  a1 = std::fmod(a1, 2 * Pi);
  a2 = a1 + d;
  return true;
}

}  // namespace

int trace_svg_arc(SVGP* painter, double x, double y, double r, double a1, double a2, bool anticlockwise) {
  if (!painter || !Finite(x) || !Finite(y) || !Finite(r) || r < 0) return 0;
  if (!Angles(a1, a2, anticlockwise)) return 0;
  r = Limit(r, MaxRadius);
  // Angles has already ordered a1 and a2 to suit the direction, and the last argument must agree
  // with it: increasing angles for clockwise, which is how they run with y pointing down.
  arc a(Limit(x, MaxCoordinate), Limit(y, MaxCoordinate), r, r, a1, a2, !anticlockwise);
  return AppendArc(*painter, a);
}

int trace_svg_ellipsoid(SVGP* painter, double x, double y, double rx, double ry, double rotation, double a1,
                        double a2, bool anticlockwise) {
  if (!painter || !Finite(x) || !Finite(y) || !Finite(rx) || !Finite(ry) || rx < 0 || ry < 0) return 0;
  if (!Finite(rotation) || !Angles(a1, a2, anticlockwise)) return 0;
  arc_rot a(Limit(x, MaxCoordinate), Limit(y, MaxCoordinate), Limit(rx, MaxRadius), Limit(ry, MaxRadius),
            std::fmod(rotation, 2 * Pi), a1, a2, !anticlockwise);
  return AppendArc(*painter, a);
}

int trace_svg_curve(SVGP* painter, double cx, double cy, double x, double y) {
  if (!painter || !Finite(cx) || !Finite(cy) || !Finite(x) || !Finite(y) || !Room(*painter, 2)) return 0;
  painter->path.curve3(Limit(cx, MaxCoordinate), Limit(cy, MaxCoordinate), Limit(x, MaxCoordinate),
                       Limit(y, MaxCoordinate));
  return 1;
}

// Room for three points is checked first, and the loop then tests and clamps the copies. A number
// that is not finite returns before the path is touched.
int trace_svg_curve(SVGP* painter, double c1x, double c1y, double c2x, double c2y, double x, double y) {
  if (!painter || !Room(*painter, 3)) return 0;
  double v[6] = {c1x, c1y, c2x, c2y, x, y};
  for (double& d : v) {
    if (!Finite(d)) return 0;
    d = Limit(d, MaxCoordinate);
  }
  painter->path.curve4(v[0], v[1], v[2], v[3], v[4], v[5]);
  return 1;
}

// ---- figures

namespace {

// One figure of the path text or the current path, with the other paint off.
int PathFigure(SVGP& p, const char16_t* path_text, bool fill) {
  // The attributes are fetched after begin_figure, so turning one paint off applies to the figure
  // being recorded and the script's own styles are current again once it ends.
  p.builder.begin_figure();
  frame_attributes& a = p.builder.cur_attr();
  if (fill) a.stroke_kind = paint_none;
  else a.fill_kind = paint_none;
  a.even_odd = 0;
  // A null text means the current path. That path is not emptied here, so a fill and a stroke can
  // follow each other on it until begin_svg_path clears it.
  if (path_text) ParsePathText(p, path_text);
  else p.builder.add_to_storage(p.path);
  p.builder.end_figure();
  // A stroke passes false, which skips the covering test and leaves the bound on the number of
  // figures in effect.
  p.Settle(fill);
  return 1;
}

int RectangleFigure(SVGP& p, double x, double y, double w, double h, bool fill) {
  // The rectangle goes straight to the builder and the current path stays as it was. The numbers
  // are checked before begin_figure, so a refusal leaves no open figure behind.
  if (!Finite(x) || !Finite(y) || !Finite(w) || !Finite(h)) return 0;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  p.builder.begin_figure();
  frame_attributes& a = p.builder.cur_attr();
  if (fill) a.stroke_kind = paint_none;
  else a.fill_kind = paint_none;
  a.even_odd = 0;
  p.builder.rectangle(x, y, Limit(x + w, MaxCoordinate), Limit(y + h, MaxCoordinate));
  p.builder.end_figure();
  p.Settle(fill);
  return 1;
}

int TextFigure(SVGP& p, const char16_t* text, double x, double y, double max_width, bool fill) {
  if (!p.owner || !text || !Finite(x) || !Finite(y)) return 0;
  // A maximum width that is negative or not finite does not refuse the text; it becomes 0, the
  // value measure_svg_text passes as well.
  if (!Finite(max_width) || max_width < 0) max_width = 0;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  p.builder.begin_figure();
  frame_attributes& a = p.builder.cur_attr();
  if (fill) a.stroke_kind = paint_none;
  else a.fill_kind = paint_none;
  p.builder.prepare_text(&x, &y, 1, 1, false, false);
  p.builder.draw_text(text, p.parser.fonts(), max_width, nullptr);
  p.builder.end_figure();
  // Glyphs are not taken as a cover of the canvas, so even filled text passes false.
  p.Settle(false);
  return 1;
}

}  // namespace

int perform_svg_fill(SVGP* painter, const char16_t* path_text) {
  return painter ? PathFigure(*painter, path_text, true) : 0;
}

int perform_svg_stroke(SVGP* painter, const char16_t* path_text) {
  return painter ? PathFigure(*painter, path_text, false) : 0;
}

int fill_svg_rectangle(SVGP* painter, double x, double y, double w, double h) {
  return painter ? RectangleFigure(*painter, x, y, w, h, true) : 0;
}

int stroke_svg_rectangle(SVGP* painter, double x, double y, double w, double h) {
  return painter ? RectangleFigure(*painter, x, y, w, h, false) : 0;
}

int fill_svg_text(SVGP* painter, const char16_t* text, double x, double y, double max_width) {
  return painter ? TextFigure(*painter, text, x, y, max_width, true) : 0;
}

int stroke_svg_text(SVGP* painter, const char16_t* text, double x, double y, double max_width) {
  return painter ? TextFigure(*painter, text, x, y, max_width, false) : 0;
}

int measure_svg_text(SVGP* painter, const char16_t* text, SVGT_MTRC& metrics) {
  if (!painter || !painter->owner || !text) return 0;
  SVGP& p = *painter;
  // Returns before metrics is cleared, so for such small fonts the caller's structure keeps its
  // earlier contents.
  if (p.builder.cur_attr().font_size <= 4) return 0;
  std::memset(&metrics, 0, sizeof metrics);
  double zero = 0;
  // prepare_text works on the current attributes, and the push and pop shield the script's state
  // from it. No figure is begun, so measuring leaves the figure count alone.
  p.builder.push_attr();
  p.builder.prepare_text(&zero, &zero, 1, 1, false, false);
  int filled = p.builder.draw_text(text, p.parser.fonts(), 0, &metrics);
  p.builder.pop_attr();
  return filled;
}

int paste_svg_image(SVGP* painter, DCMT* document, double x, double y) {
  if (!painter || !document || !Finite(x) || !Finite(y)) return 0;
  SVGP& p = *painter;
  x = Limit(x, MaxCoordinate);
  y = Limit(y, MaxCoordinate);
  p.builder.begin_figure();
  frame_attributes& a = p.builder.cur_attr();
  a.fill_kind = paint_none;
  a.stroke_kind = paint_none;
  // The figure carries the document as its content with both paints off, and the single move
  // records where it goes. CoversCanvas refuses figures with an image, so a pasted one does not
  // remove what is below it.
  a.image = document;
  p.builder.move_to(x, y);
  p.builder.end_figure(x, y, 0, 0);
  p.Settle(false);
  return 1;
}

// ---- paint servers

namespace {

// Identifiers of retired servers: never those of script objects.
constexpr uint64_t RetiredPaint = uint64_t(1) << 63;

// The kind has to be tested along with the identifier, because fill_paint and stroke_paint mean
// something only while the kind refers to a server.
bool Names(const frame_attributes& a, uint64_t id) {
  return (a.fill_kind >= paint_server && a.fill_paint == id) || (a.stroke_kind >= paint_server && a.stroke_paint == id);
}

// A new object may take the place of one collected: servers still kept for
// the old one's figures get an identifier of their own first.
void Retire(SVGP& p, uint64_t id) {
  if (!p.builder.find_gradient(id) && !p.builder.find_pattern(id)) return;
  // The top bit sets these identifiers apart and the serial keeps them distinct from one another:
  // serial 5 gives 0x8000000000000005.
  uint64_t own = RetiredPaint | ++p.retired_serial;
  p.builder.rename_paint_servers(id, own);
  // The set was gathered under the old identifier. Left as it was, keep_svg_paints would miss the
  // new one and let a server go that recorded figures still need.
  p.figure_paints.clear();
  p.figures_scanned = 0;
  // The saved state is a copy held outside the builder, so it is renamed by hand; otherwise a
  // restore would bring back the old identifier and pick up the new object's paint.
  if (p.saved.fill_kind >= paint_server && p.saved.fill_paint == id) p.saved.fill_paint = own;
  if (p.saved.stroke_kind >= paint_server && p.saved.stroke_paint == id) p.saved.stroke_paint = own;
}

}  // namespace

int keep_svg_paints(SVGP* painter, const uint64_t* live, long count) {
  if (!painter) return 0;
  SVGP& p = *painter;
  unsigned figures = p.builder.figure_count();
  if (figures < p.figures_scanned) {
    p.figure_paints.clear();
    p.figures_scanned = 0;
  }
  // The scan continues where the last call stopped, so after 200 known figures and 3 new ones it
  // looks at 3. This relies on figures keeping their paints, and on resetting the scan whenever
  // figures are dropped or servers renamed.
  for (; p.figures_scanned < figures; ++p.figures_scanned) {
    const frame_attributes& a = p.builder.figure_at(p.figures_scanned);
    if (a.fill_kind >= paint_server) p.figure_paints.insert(a.fill_paint);
    if (a.stroke_kind >= paint_server) p.figure_paints.insert(a.stroke_paint);
  }
  struct USED {
    SVGP& p;
    // A null pointer or a count of zero or less gives an empty range, so nothing counts as live on
    // the script side.
    std::unordered_set<uint64_t> live;
  } used{p, std::unordered_set<uint64_t>(live, live + (live && count > 0 ? count : 0))};
  p.builder.keep_paint_servers(
      [](void* data, uint64_t id) {
        USED& u = *static_cast<USED*>(data);
        // A server stays if a live script object, a recorded figure, the current state or the
        // saved state refers to it. Leaving out the last two would lose a paint that is set but
        // not yet drawn with.
        return u.live.count(id) || u.p.figure_paints.count(id) || Names(u.p.builder.cur_attr(), id) ||
               Names(u.p.saved, id);
      },
      &used);
  return int(p.builder.paint_server_count());
}

// Looks at the current and the saved state and not at recorded figures, so 0 does not mean that no
// figure uses the paint.
int svg_paint_in_use(SVGP* painter, uint64_t id) {
  return painter && (Names(painter->builder.cur_attr(), id) || Names(painter->saved, id)) ? 1 : 0;
}

int count_svg_paints(SVGP* painter) { return painter ? int(painter->builder.paint_server_count()) : 0; }

int make_svg_gradient(SVGP* painter, uint64_t id, unsigned shape, double width, double height, double a, double b,
                      double c, double d) {
  if (!painter) return 0;
  // The old server must give up the identifier before begin_gradient takes it, or figures already
  // recorded would change to the new gradient.
  Retire(*painter, id);
  double v[6] = {width, height, a, b, c, d};
  for (double& n : v) {
    if (!Finite(n)) return 0;
    n = Limit(n, MaxCoordinate);
  }
  // Shape 0 hands over a, b, c and d as one group. Any other shape uses a, b and c, with a
  // negative c raised to 0, and leaves d unused.
  gradient* g;
  if (shape == 0)
    g = painter->builder.begin_gradient(id, 0, true, 0, v[2], v[3], v[4], v[5], 0, 0, 0, trans_affine(), v[0], v[1]);
  else
    g = painter->builder.begin_gradient(id, 0, true, 1, 0, 0, 0, 0, v[2], v[3], v[4] < 0 ? 0 : v[4], trans_affine(),
                                        v[0], v[1]);
  painter->builder.end_gradient();
  return g ? 1 : 0;
}

void add_svg_color_step(SVGP* painter, uint64_t id, double offset, const char16_t* color_text) {
  // The offset test is written as a negated range so that NaN is refused too; a test for below 0
  // or above 1 would let it pass.
  if (!painter || !color_text || !*color_text || !(offset >= 0 && offset <= 1)) return;
  gradient* g = painter->builder.find_gradient(id);
  if (g) g->add_step(offset, painter->parser.parse_color(color_text));
}

int make_svg_pattern(SVGP* painter, uint64_t id, PXMP& image, unsigned repeat) {
  if (!painter) return 0;
  // As with gradients, figures drawn with an earlier pattern of this identifier keep it under a
  // retired one.
  Retire(*painter, id);
  pattern* p = painter->builder.begin_pattern(id, 0, true, repeat > 3 ? 3 : repeat, 0, 0, 0, 0, 0, trans_affine(),
                                              0, 0);
  if (p) p->set_image(&image);
  painter->builder.end_pattern();
  return p ? 1 : 0;
}

// ---- clip, transforms, state

int add_svg_clipping(SVGP* painter, const char16_t* path_text, const char16_t* fill_rule_text) {
  if (!painter) return 0;
  SVGP& p = *painter;
  frame_attributes& a = p.builder.cur_attr();
  // Checked before anything is recorded, because the new identifier is stored at index clip_count
  // further down.
  if (a.clip_count >= int(SVGP_MAX_CLIPS)) return 0;
  // Each clip path gets an identifier of its own: a clip made after a
  // restore never stands for an older one of the same depth.
  uint64_t id = ++p.clip_serial;
  if (!p.builder.begin_clipper(id, true, 0, 0, 0, 0, 0, 0, 0)) return 0;
  p.builder.begin_figure();
  frame_attributes& f = p.builder.cur_attr();
  // The figure serves as a mask, so it is hidden from the drawing and whatever the script has set
  // is neutralised: solid white fill, full opacity, no stroke, no shadow, no clips. Otherwise, for
  // instance, a low global alpha would weaken the clip.
  f.hidden = 1;
  f.clip_count = 0;
  f.stroke_kind = paint_none;
  f.fill_kind = paint_color;
  f.fill_color = rgba8(255, 255, 255, 255);
  f.opacity = f.fill_opacity = 255;
  f.composition = 0;
  f.shadow_color.a = 0;
  f.even_odd = f.clip_even_odd = fill_rule_text && Equal(fill_rule_text, "evenodd");
  if (path_text) ParsePathText(p, path_text);
  else p.builder.add_to_storage(p.path);
  p.builder.end_figure();
  p.builder.end_clipper();
  // The attributes are fetched again because f belonged to the clip figure, which has ended. The
  // identifier must go into the script's state, where later figures pick it up after the clips
  // already listed.
  frame_attributes& now = p.builder.cur_attr();
  now.clip_ids[now.clip_count++] = id;
  return 1;
}

int add_svg_translation(SVGP* painter, double tx, double ty) {
  if (!painter || !Finite(tx) || !Finite(ty)) return 0;
  // Premultiplying makes the shift act in the coordinates the script is using. With a scale of 2
  // in force, a translation by 10 moves the origin 20 canvas pixels.
  painter->builder.cur_attr().transform.premultiply(trans_affine_translation(tx, ty));
  return 1;
}

int add_svg_scaling(SVGP* painter, double sx, double sy) {
  if (!painter || !Finite(sx) || !Finite(sy)) return 0;
  painter->builder.cur_attr().transform.premultiply(trans_affine_scaling(sx, sy));
  return 1;
}

int add_svg_rotation(SVGP* painter, double angle) {
  if (!painter || !Finite(angle)) return 0;
  // Whole turns are removed first, so a steadily growing animation angle does not lose precision
  // in the sine and cosine.
  painter->builder.cur_attr().transform.premultiply(trans_affine_rotation(std::fmod(angle, 2 * Pi)));
  return 1;
}

void* manage_svg_state(SVGP* painter, unsigned kind) {
  if (!painter) return nullptr;
  // One state is held: a further save replaces it, and a restore leaves it in place to be used
  // again. It covers the drawing attributes, not the current path or the figures.
  if (kind == SVGP_SAVE) painter->saved = painter->builder.cur_attr();
  else if (kind == SVGP_RESTORE) painter->builder.cur_attr() = painter->saved;
  else return nullptr;
  return painter;
}

// ---- rendering

int flatten_svg_drawing(SVGP* painter, const PXMP& image) {
  if (!painter || !image.IsValid() || image.LayDepth() != 32) return 0;
  SVGP& p = *painter;
  int w, h;
  p.CanvasSize(w, h);
  // The image takes the place of the whole drawing, so it must match the canvas exactly; it is not
  // scaled.
  if (image.LayWidth() != w || image.LayHeight() != h) return 0;
  if (p.base.IsValid() && p.base.LayWidth() == w && p.base.LayHeight() == h && p.base.LayDepth() == 32) {
    // Reuses the memory of a base that already fits. Rows are copied one by one because the two
    // pixmaps may have different strides.
    for (int j = 0; j < h; ++j)
      std::memcpy(p.base.LayRaster() + long(j) * p.base.LayRowStride(), image.LayRaster() + long(j) * image.LayRowStride(),
                  size_t(4) * size_t(w));
  } else if (!p.base.Replicate(image) || !p.base.IsValid()) {
    return 0;
  }
  uint64_t keep[2 * max_clip_ids];
  // Comes last on purpose: a failed copy returns above with the figures still recorded, so the
  // drawing is not lost.
  p.builder.drop_figures(p.builder.figure_count(), keep, ClipsInForce(p, keep));
  p.figure_paints.clear();
  p.figures_scanned = 0;
  return 1;
}

int render_svg_drawing(SVGP* painter, PXMP& target) {
  if (!painter || target.LayWidth() <= 0 || target.LayHeight() <= 0) return 0;
  SVGP& p = *painter;
  int tw = target.LayWidth(), th = target.LayHeight();
  const SVGP_OWNER* o = Owner.load();
  int w = 0, h = 0;
  // Unlike CanvasSize, this falls back to the size of the target and not to the remembered size,
  // so without an owner's answer the drawing is rendered at scale 1.
  if (!(p.owner && o && o->canvas_size && o->canvas_size(p.owner, w, h) && w > 0 && h > 0)) {
    w = tw;
    h = th;
  }
  // Remembered for CanvasSize, which uses it when the owner gives no size.
  p.last_width = w;
  p.last_height = h;
  // The smaller ratio keeps the proportions and fits the whole canvas in. A 300 by 150 canvas in a
  // 600 by 600 target gets min(2, 4) = 2 and fills the upper 600 by 300 pixels.
  double scale = std::fmin(double(tw) / w, double(th) / h);
  trans_affine m;
  if (scale != 1) m = trans_affine_scaling(scale);
  target.Clear();
  if (p.base.IsValid()) {
    PXMP scaled;
    PXMP* source = &p.base;
    if (scale != 1) {
      int sw = int(std::lround(p.base.LayWidth() * scale)), sh = int(std::lround(p.base.LayHeight() * scale));
      // Scaling works on a copy so the base keeps its full resolution for later renderings. If it
      // fails, the base is left out and the figures are still drawn.
      source = sw > 0 && sh > 0 && scaled.Replicate(p.base) && ScaleImage(scaled, sw, sh, 0) ? &scaled : nullptr;
    }
    if (source && source->LayDepth() == 32 && target.LayDepth() == 32) {
      // Rounding, or a base made for another canvas size, can make the source larger than the
      // target, so rows and bytes are cut to the smaller of the two.
      int rows = std::min(source->LayHeight(), th), bytes = 4 * std::min(source->LayWidth(), tw);
      for (int j = 0; j < rows; ++j)
        std::memcpy(target.LayRaster() + long(j) * target.LayRowStride(),
                    source->LayRaster() + long(j) * source->LayRowStride(), size_t(bytes));
    }
  }
  // The base holds the older drawing, so the figures go on top after it is copied. Here the
  // builder's effects stay on, unlike in PaintFigures.
  p.builder.render(target, m, 255);
  target.SetCompletion(th);
  return 1;
}
