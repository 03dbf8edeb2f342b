// The scene builder: the retained drawing model behind every vector picture.
// One path storage holds the vertices of all figures; each figure is a copy
// of the paint attributes in force when it ended, with the index of its
// first vertex. Gradients, patterns and clip paths are kept in lists and
// named by 64-bit identifiers. The renderer (agg_svg_render.h) turns the
// figures into pixels of a 32-bit pixmap.
#pragma once
#include <cstdint>

#include "agg_array.h"
#include "agg_path_storage.h"
#include "agg_rendering_buffer.h"
#include "agg_svg_attributes.h"
#include "agg_svg_clipper.h"
#include "agg_svg_gradient.h"
#include "agg_svg_pattern.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"

class PAGE;
class DCMT;

// Text metrics of the text drawer, in pixels (rounded).
struct SVGT_MTRC {
  int32_t width;
  int32_t left;     // actual bounding box left
  int32_t right;    // actual bounding box right
  int32_t ascent;   // actual bounding box ascent
  int32_t descent;  // actual bounding box descent
};

namespace agg {
namespace svg {

// The font file of a family and style word: its path (UTF-8) and the style
// word of the face found (weight, slant, stretch bits). 1 on success.
typedef int (*font_finder)(const char16_t* family, unsigned style, TEXT<char>& path, unsigned& face_style);
// Sets the finder text drawing uses; null restores the font engine's.
void set_font_finder(font_finder finder);

// The font faces of the page a drawing belongs to (its style manager), as
// the text drawer sees them. Without one, the builder keeps family lists
// itself and the font engine chooses among their names.
class font_chooser {
public:
  // The face number of a normalised family name; 0 when refused.
  virtual unsigned register_family(const TEXT<char16_t>& name) = 0;
  // The family to use of four face numbers (0 ends the list).
  virtual unsigned choose_face(const unsigned* families) = 0;
  // The family name of the face's ready instance nearest to the style
  // word, with up to eight downloaded files (files may be null); null when
  // the family has no ready face.
  virtual const char16_t* choose_instance(unsigned face, unsigned style, const TEXT<char16_t>** files) = 0;
  // The name the face was registered with; null for none.
  virtual const char16_t* face_name(unsigned face) = 0;

protected:
  ~font_chooser() = default;
};

// The picture handler of an image document: its natural size (width,
// height) or 0 while unknown, the placement it is told, and its pixmap.
struct picture_source {
  int (*planify)(DCMT* document, int& width, int& height);
  void (*set_placement)(DCMT* document, int width, int height);
  PXMP* (*lay_image)(DCMT* document);
};
// Sets the handler pictures are pasted through; null draws no pictures.
void set_picture_source(const picture_source* source);

// A picture a drawing holds without a document: its natural size, and its
// pixels for a placement of width x height (at that size or to be scaled
// to it); null when it cannot be drawn.
class linked_picture {
public:
  virtual ~linked_picture() {}
  virtual bool natural_size(int& width, int& height) = 0;
  virtual PXMP* image(int width, int height) = 0;
};

class builder {
public:
  typedef pod_bvector<frame_attributes, 6> attributes_array;

  enum { max_text_positions = 64, max_families = 4, max_nesting = 4, max_links = 16, max_layers = 8 };
  // Pixels of the layers open at once, and of all layers of one rendering;
  // past either, groups are drawn figure by figure at their opacity.
  static constexpr double max_layer_pixels = 32.0 * 1024 * 1024;
  static constexpr double max_layer_work = 256.0 * 1024 * 1024;

  builder();
  ~builder();
  builder(const builder&) = delete;
  builder& operator=(const builder&) = delete;

  // ---- attribute stack
  void push_attr();
  void push_attr(const frame_attributes& attr);
  void pop_attr();
  frame_attributes& cur_attr() { return m_attributes; }
  frame_attributes& prev_attr();
  void set_background(const rgba8& c);
  post_effects& effects() { return m_effects; }

  // ---- figures
  void begin_figure();
  void end_figure(double x = 0, double y = 0, double w = 0, double h = 0);
  unsigned figure_count() const { return m_figures.size(); }
  frame_attributes& figure_at(unsigned i) { return m_figures[i]; }
  void shift_figures(unsigned from, unsigned to, unsigned count);
  // Removes the first count figures with their vertices, except the
  // contents of the clip paths named in keep (and of clip paths made after
  // them); clip paths not kept go with their figures.
  void drop_figures(unsigned count, const uint64_t* keep, unsigned keep_count);
  void add_to_storage(path_storage& path);
  path_storage& storage() { return m_storage; }

  // ---- path commands
  void move_to(double x, double y, bool rel = false);
  void line_to(double x, double y, bool rel = false);
  void hline_to(double x, bool rel = false);
  void vline_to(double y, bool rel = false);
  void curve3(double x1, double y1, double x, double y, bool rel = false);
  void curve3(double x, double y, bool rel = false);
  void curve4(double x1, double y1, double x2, double y2, double x, double y, bool rel = false);
  void curve4(double x2, double y2, double x, double y, bool rel = false);
  void arc_to(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y,
              bool rel = false);
  void close_subpath();
  void rectangle(double x1, double y1, double x2, double y2);
  void squircle(double x1, double y1, double x2, double y2, double rx, double ry);
  void ellipse(double cx, double cy, double rx, double ry);
  void ellipsoid(double cx, double cy, double rx, double ry, double rotation, double a1, double a2,
                 bool anticlockwise);

  // ---- gradients and patterns
  gradient* begin_gradient(uint64_t id, uint64_t xlink, bool global, unsigned shape, double x1, double y1,
                           double x2, double y2, double cx, double cy, double r, const trans_affine& mtx,
                           double viewport_width, double viewport_height);
  void end_gradient() { m_current_gradient = nullptr; }
  gradient* current_gradient() { return m_current_gradient; }
  gradient* find_gradient(uint64_t id);
  pattern* begin_pattern(uint64_t id, uint64_t xlink, bool global, unsigned repeat, unsigned tile_units,
                         double left, double top, double width, double height, const trans_affine& mtx,
                         double viewport_width, double viewport_height);
  void end_pattern();
  pattern* current_pattern() { return m_current_pattern; }
  // A group drawn as one picture: its figures go onto a layer of their own,
  // which is laid over what is below at the opacity.
  void begin_layer(unsigned opacity) { mark_layer(layer_begin, opacity); }
  void end_layer() { mark_layer(layer_end, 255); }
  // The pattern of an id; one without figures of its own takes those of the
  // pattern its link names (one step).
  pattern* find_pattern(uint64_t id);
  // Gradients and patterns held.
  unsigned paint_server_count() const;
  // Takes out of the lists the gradients and patterns whose identifier the
  // test refuses.
  void keep_paint_servers(bool (*keep)(void* data, uint64_t id), void* data);
  // Gives the gradients and patterns of an identifier, and the figures and
  // settings that name them, another identifier.
  void rename_paint_servers(uint64_t from, uint64_t to);

  // ---- clip paths and masks
  clipper* begin_clipper(uint64_t id, bool user_space, unsigned region_units, double region_x,
                         double region_y, double region_width, double region_height, double viewport_width,
                         double viewport_height);
  void end_clipper();
  clipper* current_clipper() { return m_current_clipper; }
  clipper* find_clipper(uint64_t id);
  // The region, in the masked figure's user space, goes through region_mtx
  // (mtx when none is given).
  clipper* realize_clipper(uint64_t id, double x, double y, double w, double h, const trans_affine& mtx,
                           int target_width, int target_height, const trans_affine* region_mtx = nullptr);
  int make_clip_mask(const frame_attributes& attr, const trans_affine& mtx, int target_width,
                     int target_height, rendering_buffer& rbuf, PXMP& combined);

  // ---- text
  void set_font_face(const char16_t* families, font_chooser* fonts);
  void prepare_text(const double* xs, const double* ys, int x_count, int y_count, bool x_relative,
                    bool y_relative);
  int draw_text(const char16_t* text, font_chooser* fonts, double max_width, SVGT_MTRC* metrics);
  // The family of a face: the chooser's name, or the family list the
  // builder keeps without one; null for none.
  const char16_t* family_of(unsigned face, font_chooser* fonts) const;
  double text_x() const { return m_text_x; }
  double text_y() const { return m_text_y; }

  // ---- pictures and effects
  // A picture as a figure shows it: its pixels (32 bits, premultiplied),
  // the map from its pixels to user space, and the part of user space it
  // shows (its box, or the figure's box where a slice overflows it).
  struct picture_placement {
    PXMP pixels;
    trans_affine image_to_user;
    double x1, y1, x2, y2;
  };
  // Places the picture of a document or one the reader read; false when
  // there is nothing to draw.
  bool place_image(DCMT* document, const frame_attributes& attr, picture_placement& place);
  bool place_image(linked_picture* picture, const frame_attributes& attr, picture_placement& place);
  // Keeps a picture for the figures that show it; freed with the builder.
  linked_picture* adopt_picture(linked_picture* picture);
  static void apply_effects(const post_effects& effects, PXMP& target);

  // ---- rendering (templates in agg_svg_render.h)
  template<class Rasterizer, class Scanline, class RendererBase>
  void render(Rasterizer& ras, Scanline& sl, RendererBase& base, const trans_affine& mtx, unsigned opacity,
              PXMP& target);
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_figure(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr,
                     const trans_affine& mtx, unsigned opacity, PXMP& target);
  // All figures onto a 32-bit pixmap, plain blending, no gamma.
  void render(PXMP& target, const trans_affine& mtx, unsigned opacity = 255);

  // A rendering asks between figures whether to stop: a stopped picture is
  // left as far as it got.
  void set_stop(bool (*stopped)(void* data), void* data) {
    m_stopped = stopped;
    m_stop_data = data;
  }
  bool stopped() const { return m_stopped && m_stopped(m_stop_data); }

  trans_affine& render_transform() { return m_render_transform; }
  // The box of every vertex (control points and definition contents
  // included) through the render transform; false without vertices.
  bool bounding_rect(double& x1, double& y1, double& x2, double& y2);
  const rgba8& background() const { return m_background; }

private:
  // Fits a picture of natural size nw x nh into the figure's box by its
  // preserveAspectRatio.
  bool place_picture(PXMP* (*pixels)(void* source, int width, int height), void* source, int nw, int nh,
                     const frame_attributes& attr, picture_placement& place);
  void mark_layer(unsigned mark, unsigned opacity);
  // Draws figures [from, to) (or the single figure from alone) onto a layer
  // laid over the target at the opacity; straight onto the target, at the
  // opacity, when no layer can be had.
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_layer(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned from, unsigned to, bool single,
                    bool definitions, const trans_affine& box, const trans_affine& mtx, unsigned opacity,
                    PXMP& target);
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_clipped(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& f,
                      const trans_affine& m, const trans_affine& mtx, unsigned opacity, PXMP& target);
  template<class Rasterizer, class Scanline, class RendererBase>
  void draw_picture(Rasterizer& ras, Scanline& sl, RendererBase& base, const picture_placement& place,
                    const trans_affine& mtx, unsigned opacity);
  // A figure with filter functions: drawn apart, blurred, its shadow under it.
  template<class Rasterizer, class Scanline, class RendererBase>
  void filter_figure(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr,
                     const trans_affine& mtx, unsigned opacity, PXMP& target);
  template<class Rasterizer, class Scanline, class RendererBase>
  void paint(Rasterizer& ras, Scanline& sl, RendererBase& base, const frame_attributes& attr, unsigned kind,
             uint64_t paint_id, const rgba8& color, bool fallback, const trans_affine& mtx, unsigned alpha);
  void draw_into_mask(clipper& c, double x, double y, double w, double h, const trans_affine& mtx,
                      const trans_affine& region_mtx);
  // The figures [from, last) of a clip path or mask onto its mask.
  void draw_contents(clipper& c, int from, int last, const trans_affine& box, const trans_affine& mtx);
  // Figures onto a 32-bit pixmap, plain blending, no gamma: all of them as
  // render does when whole, else as render_figures does; false when the
  // pixmap cannot be drawn on.
  bool render_onto(PXMP& target, unsigned from, unsigned to, bool definitions, const trans_affine& box,
                   const trans_affine& mtx, unsigned opacity, bool whole);
  // The masks of the figure's transient clips, freed once it is drawn.
  void drop_transient_masks(const frame_attributes& attr);
  // Whether the stroke covers the seam a filled figure's outline grows
  // into: an opaque colour, or a gradient of opaque stops, at full stroke
  // opacity. Under a translucent stroke the fill keeps its exact outline.
  bool stroke_hides_seam(const frame_attributes& attr);
  static void clip_to_region(PXMP& mask, double rx, double ry, double rw, double rh, const trans_affine& mtx);
  // The figures [from, to) with their clips and masks, definitions' figures
  // too when asked; box goes before each figure's own transform, mtx after.
  template<class Rasterizer, class Scanline, class RendererBase>
  void render_figures(Rasterizer& ras, Scanline& sl, RendererBase& base, unsigned from, unsigned to,
                      bool definitions, const trans_affine& box, const trans_affine& mtx, unsigned opacity,
                      PXMP& target);

  frame_attributes m_attributes;
  post_effects m_effects;
  attributes_array m_figures;
  attributes_array m_attribute_stack;
  LIST<gradient> m_gradients;
  gradient* m_current_gradient;
  LIST<pattern> m_patterns;
  pattern* m_current_pattern;
  LIST<clipper> m_clippers;
  clipper* m_current_clipper;
  trans_affine m_render_transform;
  unsigned m_layer_depth = 0;
  double m_layer_pixels = 0, m_layer_work = 0;
  rgba8 m_background;
  int m_subpath_count;
  double m_subpath_start_x, m_subpath_start_y;
  double m_text_x, m_text_y;
  double m_text_xs[max_text_positions];
  double m_text_ys[max_text_positions];
  path_storage m_storage;
  // Family names of faces chosen without a page (face number = index + 1).
  LIST<TEXT<char16_t> > m_families;
  // Patterns being drawn inside patterns.
  int m_nesting;
  bool (*m_stopped)(void*) = nullptr;
  void* m_stop_data = nullptr;
  LIST<linked_picture*> m_pictures;

  friend class pattern;
};

}  // namespace svg
}  // namespace agg
