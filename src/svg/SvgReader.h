// The SVG reader: reads an SVG document with expat into a document tree of
// the program's own kind (tags and keys of the HTML registry, values as the
// page's atoms), then walks the tree and describes every figure and
// definition to a scene builder. The same walk serves an svg element tree a
// page already holds. The value syntax (path data, transforms, numbers,
// colours, styles) lives in PathSyntax.cpp and SvgAttributes.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agg_svg_builder.h"
#include "html/HtmlTree.h"
#include "style/Rule.h"
#include "svg/SvgPage.h"

class HTML_ELMT;
class HTML_NODE;
struct STYL;
struct ELMT_FRMT;

namespace agg {
namespace svg {

// Flags of parser::parse.
enum : unsigned {
  parse_measure = 1,          // only the svg element: the image size
  parse_recall = 2,           // the walk of a referenced element
  parse_tree_only = 1u << 28, // internal: read the XML into the tree, draw nothing
  parse_nested = 1u << 29,    // internal: children of an element tree
};
// Identifiers of the clips of markers' viewports: apart from any id's atom.
constexpr uint64_t marker_viewport_ids = uint64_t(1) << 63;


enum : unsigned {
  measure_bytes = 1024,       // bytes a measure gives expat
  max_use_hops = 16,          // use references inside use references
  max_use_instances = 100000, // elements drawn through use references, per document
  max_marked_vertices = 4096, // vertices of one figure that markers are drawn at
  max_marker_viewports = 1024, // markers clipped to their viewport, per document
  max_poly_values = 512,
  max_text_values = 64,
  max_style_text = 511,       // characters of a declaration's name or value
  max_paint_links = 16,       // href steps from a gradient or pattern to those it builds on
};

// The namespace of SVG elements.
constexpr const char* svg_namespace = "http://www.w3.org/2000/svg";

// Declarations parse_style takes.
enum : unsigned { style_normal = 1, style_important = 2 };

// Origins of parse_attribute.
enum : unsigned { origin_property = 1, origin_style = 2 };

// Percentage axes of the number readers; a percentage on axis_diagonal is of
// the viewport's normalised diagonal, sqrt((w² + h²) / 2).
enum : unsigned { axis_plain = 0, axis_x = 1, axis_y = 2, axis_diagonal = 3 };

// The (document, id) pairs of the use references being drawn, shared by the
// nested readers of one reading.
struct use_stack {
  struct entry {
    TEXT<char16_t> document;
    TEXT<char16_t> id;
  };
  std::vector<entry> entries;
  bool reentered = false;     // a reference was refused
  unsigned long instances = 0;  // elements drawn through references so far
  bool exhausted = false;     // past max_use_instances: the document is refused
};

// Reads path data into builder calls; numbers without the process locale.
class path_tokenizer {
public:
  path_tokenizer();
  void set_source(const char* text);
  unsigned read_command();
  double read_value();        // NaN when no number begins here
  // A flag, 0 or 1; false when none begins here.
  bool read_flag(bool& flag);
  void set_last_command(unsigned c) { m_last_command = c; }
  const char* position() const { return m_source; }
  // The last read_command repeated the command without reading a letter.
  bool repeated() const { return m_repeated; }

private:
  void skip_separators();
  bool is(const uint64_t* mask, unsigned char c) const { return (mask[c >> 6] >> (c & 63)) & 1; }

  const char* m_source;
  unsigned m_last_command;
  bool m_repeated = false;
  uint64_t m_command_mask[4];
  uint64_t m_number_mask[4];
  uint64_t m_separator_mask[4];
};

// A number at text (sign, digits, fraction, exponent; '.' only), read
// without the locale: the characters used, 0 when no number begins there.
int read_number(const char16_t* text, double& value);
int read_number(const char* text, double& value);

class parser {
public:
  struct rule {
    RULE selector;
    TEXT<char16_t> declarations;
  };
  struct expect {
    ATOM* target_id = nullptr;
    HTML_ELMT* use_element = nullptr;
    frame_attributes attributes;
    int figure_index = 0;
    bool resolved = false;
  };

  parser(builder& b, SVG_PAGE* page);
  ~parser();
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  bool parse(const char16_t* path, unsigned flags);
  bool parse(const unsigned char* data, long size, unsigned flags);
  bool parse(HTML_ELMT* element, unsigned flags);

  double image_width() const { return m_image_width; }
  double image_height() const { return m_image_height; }
  // The box the picture is drawn into: percentage sizes of the svg
  // elements resolve against it. Without one they stay negative.
  void set_viewport(double width, double height) {
    m_viewport = width > 0 && height > 0;
    if (m_viewport) m_frame_width = width, m_frame_height = height;
  }
  // Whether the root's width or height was a percentage (bit 0, bit 1).
  unsigned relative_size() const { return m_relative_size; }
  const double* view_box() const { return m_view_box; }
  const TEXT<char16_t>& title() const { return m_title_text; }
  // Why the last parse failed: null when it did not, or gave no reason.
  const char* error() const { return m_error; }
  HTML_TREE& tree() { return m_tree; }
  // The use references of this reading (shared with nested readers).
  use_stack& uses() { return *m_uses; }
  void share_uses(use_stack* stack) { m_uses = stack; }

  // ---- path data, transforms, numbers (PathSyntax.cpp)
  void parse_path_points(const char16_t* text);
  trans_affine parse_transform(const char16_t* text);
  int parse_matrix(const char16_t* text, trans_affine& m);
  int parse_translate(const char16_t* text, trans_affine& m);
  int parse_rotate(const char16_t* text, trans_affine& m);
  int parse_scale(const char16_t* text, trans_affine& m);
  int parse_skew_x(const char16_t* text, trans_affine& m);
  int parse_skew_y(const char16_t* text, trans_affine& m);
  int parse_number_group(const char16_t* text, double* values, int max, int& count);
  double parse_number(const char16_t* text, unsigned axis);
  // A number or a percentage (as a fraction) and nothing else: opacities
  // and stop offsets, where any other value is not valid.
  static bool parse_fraction(const char16_t* text, double& value);
  int parse_number_list(const char16_t* text, double* values, int max);
  bool parse_view_box(const char16_t* text, double* values);
  static double parse_image_size(const char16_t* text);
  static const char16_t* parse_reference(const char16_t* text, int& length);
  void set_percent_base(double x, double y) {
    m_percent_base_x = x;
    m_percent_base_y = y;
  }

  // ---- attributes and styles (SvgAttributes.cpp)
  void parse_attribute(const char16_t* name, const char16_t* value, unsigned origin);
  // Declarations of a style text; importance picks the normal ones, those
  // marked !important, or both.
  void parse_style(const char16_t* text, unsigned importance = style_normal | style_important);
  void parse_properties(HTML_ELMT* element);
  void formalize_style(HTML_ELMT* style_element);
  void apply_rules(HTML_ELMT* element, unsigned importance);
  // An element's computed style and format record (elements of a page).
  void acquire_style(const STYL& style, const ELMT_FRMT& format);
  rgba8 parse_color(const char16_t* text) const;
  // The colour of a text the SVG and CSS colour rules accept; false, the
  // colour untouched, for any other text.
  bool read_color(const char16_t* text, rgba8& color) const;
  void read_filter_functions(const char16_t* value, frame_attributes& a);
  // The value of currentColor for the element being styled.
  rgba8 current_color() const;
  static void stringize_color(const rgba8& color, TEXT<char16_t>& text);
  void parse_font(const TEXT<char16_t>& text);
  // Mode 0: the stretch keyword, weight, slant, size and family; other
  // modes: the stretch keyword only.
  void stringize_font(TEXT<char16_t>& text, unsigned mode) const;
  int parse_composition(const TEXT<char16_t>& text);
  void stringize_composition(TEXT<char16_t>& text) const;
  void parse_effects(const TEXT<char16_t>& text);
  void stringize_effects(TEXT<char16_t>& text) const;
  size_t rule_count() const { return m_rules.size(); }
  // The page's font faces when it chooses them, else null.
  font_chooser* fonts() const;
  // The family name of a face (the page's choice, else the builder's list).
  const char16_t* face_family(unsigned face) const;

private:
  // XML phase (SvgReader.cpp)
  static void on_opening_tag(void* user, const char* name, const char** attributes);
  static void on_closing_tag(void* user, const char* name);
  static void on_text_record(void* user, const char* text, int length);
  ATOM* atom_of(const char16_t* text, long count = -1);
  void flush_text();

  // Drawing phase
  bool reap_tree(HTML_NODE* start, unsigned flags);
  void open_element(HTML_ELMT* e, unsigned flags);
  void close_element(HTML_ELMT* e, unsigned flags);
  void handle_record(const TEXT<char16_t>& text);
  bool drawing() const { return !(m_in_defs && !m_in_definition); }
  void style_element(HTML_ELMT* e, bool properties = true);
  // The steps of styling after the presentation attributes: style rules and
  // the style attribute.
  void style_over_attributes(HTML_ELMT* e);
  const char16_t* key(HTML_ELMT* e, const char* name) const;
  double key_number(HTML_ELMT* e, const char* name, unsigned axis, double otherwise = 0) const;
  uint64_t id_of(HTML_ELMT* e);

  void open_svg(HTML_ELMT* e, unsigned flags);
  void open_path(HTML_ELMT* e);
  void open_rect(HTML_ELMT* e);
  void open_circle(HTML_ELMT* e);
  void open_ellipse(HTML_ELMT* e);
  void open_line(HTML_ELMT* e);
  void open_poly(HTML_ELMT* e, bool closed);
  void open_image(HTML_ELMT* e);
  // A preserveAspectRatio value into image_fit and image_align.
  static void read_aspect_ratio(const char16_t* text, frame_attributes& a);
  static double parse_angle(const char16_t* text);
  // Shapes as path data draws them: quarter turns as cubic curves.
  void rounded_rectangle(double x, double y, double w, double h, double rx, double ry);
  void ellipse_curves(double cx, double cy, double rx, double ry);
  void open_text(HTML_ELMT* e);
  void close_text_segment(bool last);
  void conclude_text();
  // A gradient or pattern followed by those it takes attributes and contents
  // from through href; the chain ends at a missing element, one of another
  // kind, a repeat or after max_paint_links steps.
  void paint_server_chain(HTML_ELMT* e, std::vector<HTML_ELMT*>& chain);
  // The first value of a key along a chain, among elements of the tag (0 any).
  const char16_t* chain_key(const std::vector<HTML_ELMT*>& chain, const char* name, unsigned tag = 0) const;
  const char16_t* href_of(HTML_ELMT* e) const;
  // Gives the figures of a group that names clip paths or masks, from
  // figure first on, the group's box for them.
  void give_group_box(unsigned first);
  void open_layer(HTML_ELMT* e);
  void open_gradient(HTML_ELMT* e, unsigned kind);
  void open_gradient_stop(HTML_ELMT* e);
  void open_pattern(HTML_ELMT* e);
  void open_clip_path(HTML_ELMT* e);
  void open_clip_mask(HTML_ELMT* e);
  void close_definition();
  // Ends a path, line or polyline figure, then draws its markers.
  void end_marked_figure(double x, double y, double w, double h);
  void place_marker(ATOM* id, const frame_attributes& figure, double x, double y, double angle, bool start);
  // Clips the figures from first on, a marker's contents placed by m, to its
  // viewport (x, y, w, h in the contents' units) when they reach past it.
  void clip_marker(unsigned first, const trans_affine& m, double x, double y, double w, double h);
  void use_definition(HTML_ELMT* use);
  // The picture an image element names, read once per address (the
  // builder keeps it); null when it names none that may be read.
  linked_picture* picture_for(const TEXT<char16_t>& href);
  void recall_element(HTML_ELMT* use, HTML_ELMT* target, HTML_TREE* tree, const TEXT<char16_t>& document);
  void resolve_expectations();
  HTML_ELMT* find_element(HTML_TREE& tree, ATOM* id);
  // True (with the error set) when the document's references were cut off.
  bool refused();
  bool resolve_link(const TEXT<char16_t>& href, TEXT<char16_t>& path) const;

  builder& m_builder;
  path_tokenizer m_tokenizer;
  TEXT<char16_t> m_title_text;
  TEXT<char16_t> m_run_text;
  int m_defs_depth = 0;
  int m_left_out = 0;  // open elements inside one that is not drawn
  int m_text_depth = 0;
  rgba8 m_current_color;
  bool m_in_title = false;
  bool m_run_positioned = false;  // the next text run has its own position
  bool m_text_fresh = false;      // no run of the outermost text drawn yet
  bool m_in_definition = false;
  bool m_in_defs = false;
  bool m_defining_gradient = false;
  double m_image_width, m_image_height;
  double m_view_box[4];
  double m_frame_width = 1.0, m_frame_height = 1.0;
  bool m_viewport = false;
  unsigned m_relative_size = 0;
  double m_percent_base_x = 1.0, m_percent_base_y = 1.0;
  double m_box_x = 0, m_box_y = 0, m_box_width = 0, m_box_height = 0;
  double m_centre_x = 0, m_centre_y = 0, m_radius_x = 0, m_radius_y = 0;
  HTML_TREE m_tree;
  HTML_NODE* m_current_node = nullptr;
  // Per open XML element: whether it made a node (unknown tags make none).
  std::vector<bool> m_xml_stack;
  // Namespace prefixes in force: the prefix, the element level that bound
  // it, and whether it names the SVG namespace.
  struct prefix {
    std::string name;
    size_t level;
    bool svg;
  };
  std::vector<prefix> m_prefixes;
  // The level of an element whose contents are left out (a shape), or none.
  size_t m_dropped_level = SIZE_MAX;
  TEXT<char16_t> m_pending_text;
  SVG_PAGE* m_page;
  std::vector<std::unique_ptr<rule>> m_rules;
  std::vector<expect> m_expectations;
  // The file being read, for use references and relative links.
  TEXT<char16_t> m_document;
  // Where use references are searched: this reading's tree and file, or
  // those of the linked file whose element is being drawn.
  HTML_TREE* m_search_tree = nullptr;
  TEXT<char16_t> m_search_document;
  use_stack m_own_uses;
  mutable SVG_FONTS m_fonts;
  use_stack* m_uses = &m_own_uses;
  std::vector<std::pair<TEXT<char16_t>, linked_picture*>> m_pictures;
  // Elements of m_tree by id (the first in document order), made at the
  // first search once the tree is read whole.
  std::unordered_map<const ATOM*, HTML_ELMT*> m_ids;
  bool m_tree_whole = false;
  // The groups that hold marker elements' contents; whether one is being drawn.
  std::unordered_set<const HTML_ELMT*> m_markers;
  bool m_placing_marker = false;
  // The groups drawn on layers of their own, open now.
  std::unordered_set<const HTML_ELMT*> m_layers;
  // Groups that name clip paths or masks: the figure count when each opened.
  std::unordered_map<const HTML_ELMT*, unsigned> m_clipping_groups;
  unsigned m_marker_viewports = 0;
  bool m_ids_made = false;
  const char* m_error = nullptr;
};

}  // namespace svg
}  // namespace agg
