// The canvas painter: the drawing state behind a script's 2D canvas. Every
// fill, stroke, text, picture or clip becomes a figure of the painter's scene
// builder with a copy of the settings in force; nothing is drawn until
// render_svg_drawing paints the figures recorded so far into a pixmap.
// Settings are read and written by number (SVGP_*). All functions take the
// painter first and answer 0 for a null painter.
#pragma once
#include <cstdint>
#include <unordered_set>

#include "agg_path_storage.h"
#include "agg_svg_builder.h"
#include "core/Variant.h"
#include "imaging/Pixmap.h"
#include "svg/SvgPage.h"
#include "svg/SvgReader.h"

class PCTR;
class DCMT;
class PAGE;

// Painter setting numbers (read_svg_setting, write_svg_setting).
enum : unsigned {
  SVGP_FILL_STYLE = 0,
  SVGP_STROKE_STYLE = 1,
  SVGP_LINE_WIDTH = 2,
  SVGP_LINE_JOIN = 3,
  SVGP_LINE_CAP = 4,
  SVGP_MITER_LIMIT = 5,
  SVGP_LINE_DASH = 6,
  SVGP_LINE_DASH_OFFSET = 7,
  SVGP_FONT = 8,
  SVGP_FONT_KERNING = 9,
  SVGP_FONT_STRETCH = 10,
  SVGP_TEXT_ALIGN = 11,
  SVGP_WORD_SPACING = 12,
  SVGP_LETTER_SPACING = 13,
  SVGP_SHADOW_OFFSET_X = 14,
  SVGP_SHADOW_OFFSET_Y = 15,
  SVGP_SHADOW_BLUR = 16,
  SVGP_SHADOW_COLOR = 17,
  SVGP_TRANSFORM = 18,
  SVGP_GLOBAL_ALPHA = 19,
  SVGP_COMPOSITE_OPERATION = 20,
  SVGP_FILTER = 21,
  SVGP_LAST_SETTING = 21,
};

// Write flags: a paint identifier of a gradient or a pattern for the fill
// and stroke styles; a matrix applied before the current transform.
enum : unsigned {
  SVGP_WRITE_COMPOSE = 1,
  SVGP_WRITE_GRADIENT = 2,
  SVGP_WRITE_PATTERN = 3,
};

// manage_svg_state kinds.
enum : unsigned { SVGP_SAVE = 1, SVGP_RESTORE = 2 };

enum : unsigned {
  SVGP_MAX_CLIPS = 6,
  // Figures kept before they are flattened into the base picture.
  SVGP_MAX_FIGURES = 10000,
  // Vertices of the current path; more are not recorded.
  SVGP_MAX_PATH_VERTICES = 1u << 20,
  // Canvas size without an owner that tells it.
  SVGP_DEFAULT_WIDTH = 300,
  SVGP_DEFAULT_HEIGHT = 150,
};

// What the painter needs of its picture handler, given by the document layer:
// the page whose fonts and atoms it uses, and the canvas element's size.
struct SVGP_OWNER {
  PAGE* (*lay_scope)(PCTR* owner);
  bool (*canvas_size)(PCTR* owner, int& width, int& height);
};
void RegisterSvgPainterOwner(const SVGP_OWNER* owner);

class SVGP {
public:
  explicit SVGP(PCTR* owner);
  ~SVGP();
  SVGP(const SVGP&) = delete;
  SVGP& operator=(const SVGP&) = delete;

  PCTR* owner;
  double current_x = 0, current_y = 0;
  SVG_ENVR own_page;          // the page's services when none is lent
  SVG_PAGE lent_page;
  SVG_PAGE* page;
  agg::svg::builder builder;
  agg::svg::parser parser;
  agg::svg::frame_attributes saved;
  agg::path_storage path;
  PXMP base;                  // figures flattened so far, at the canvas size
  uint64_t clip_serial = 0;   // identifiers of clip paths, never reused
  uint64_t retired_serial = 0;  // identifiers of paint servers of objects gone
  // Paint servers named by figures [0, figures_scanned), kept up to date as
  // figures are added and rebuilt when figures are dropped or renamed.
  std::unordered_set<uint64_t> figure_paints;
  unsigned figures_scanned = 0;

  // The canvas size in pixels (the owner's, else the last target's, else
  // the default).
  void CanvasSize(int& width, int& height) const;
  // Figure bookkeeping after a figure was added (fill: a fill figure).
  void Settle(bool fill);
  int last_width = 0, last_height = 0;
};

SVGP* create_svg_painter(PCTR* owner);
void delete_svg_painter(SVGP* painter);

int read_svg_setting(SVGP* painter, unsigned id, VRNT& value);
int write_svg_setting(SVGP* painter, unsigned id, const VRNT& value, unsigned flags);

// Current path.
int begin_svg_path(SVGP* painter);
int move_svg_position(SVGP* painter, double x, double y);
int trace_svg_line(SVGP* painter, double x, double y);
int close_svg_path(SVGP* painter);
int trace_svg_rectangle(SVGP* painter, double x, double y, double w, double h);
int trace_svg_squircle(SVGP* painter, double x, double y, double w, double h, double r1, double r2, double r3,
                       double r4);
int trace_svg_arc(SVGP* painter, double x, double y, double r, double a1, double a2, bool anticlockwise);
int trace_svg_ellipsoid(SVGP* painter, double x, double y, double rx, double ry, double rotation, double a1,
                        double a2, bool anticlockwise);
int trace_svg_curve(SVGP* painter, double cx, double cy, double x, double y);
int trace_svg_curve(SVGP* painter, double c1x, double c1y, double c2x, double c2y, double x, double y);

// Figures.
int perform_svg_fill(SVGP* painter, const char16_t* path_text);
int perform_svg_stroke(SVGP* painter, const char16_t* path_text);
int fill_svg_rectangle(SVGP* painter, double x, double y, double w, double h);
int stroke_svg_rectangle(SVGP* painter, double x, double y, double w, double h);
int fill_svg_text(SVGP* painter, const char16_t* text, double x, double y, double max_width);
int stroke_svg_text(SVGP* painter, const char16_t* text, double x, double y, double max_width);
int measure_svg_text(SVGP* painter, const char16_t* text, SVGT_MTRC& metrics);
int paste_svg_image(SVGP* painter, DCMT* document, double x, double y);

// Paint servers.
int make_svg_gradient(SVGP* painter, uint64_t id, unsigned shape, double width, double height, double a, double b,
                      double c, double d);
void add_svg_color_step(SVGP* painter, uint64_t id, double offset, const char16_t* color_text);
int make_svg_pattern(SVGP* painter, uint64_t id, PXMP& image, unsigned repeat);
// Frees the gradients and patterns whose identifiers are not among live
// (the script objects still there) and that no figure, nor the current or
// saved fill or stroke, names. Answers the count held afterwards.
int keep_svg_paints(SVGP* painter, const uint64_t* live, long count);
// Whether the current or saved fill or stroke names the identifier.
int svg_paint_in_use(SVGP* painter, uint64_t id);
// Gradients and patterns held.
int count_svg_paints(SVGP* painter);

// Clip, transforms, state.
int add_svg_clipping(SVGP* painter, const char16_t* path_text, const char16_t* fill_rule_text);
int add_svg_translation(SVGP* painter, double tx, double ty);
int add_svg_scaling(SVGP* painter, double sx, double sy);
int add_svg_rotation(SVGP* painter, double angle);
void* manage_svg_state(SVGP* painter, unsigned kind);

// Paints every figure recorded so far into the target (cleared first).
int render_svg_drawing(SVGP* painter, PXMP& target);
// Takes image (a 32-bit pixmap at the canvas size, pixels a script wrote
// included) as the whole drawing so far: the figures recorded are dropped
// and later renderings start from it. 0 when it cannot (nothing changes).
int flatten_svg_drawing(SVGP* painter, const PXMP& image);
