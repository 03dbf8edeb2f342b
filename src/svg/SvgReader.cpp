// The SVG reader: the XML phase (expat into the document tree) and the
// drawing phase (the walk that calls the scene builder).
#include "svg/SvgReader.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "svg/SvgPictures.h"

namespace agg {
namespace svg {

namespace {

// expat's UTF-8 build under the reader's own names: the UTF-16 build
// would clash with the libexpat other libraries load into the process.
// Defaults stay: no external entities, no DTD loading, amplification limits.
typedef XML_Parser WML_Parser;
inline WML_Parser WML_ParserCreate() { return XML_ParserCreate(nullptr); }
inline void WML_ParserFree(WML_Parser p) { XML_ParserFree(p); }
inline void WML_SetUserData(WML_Parser p, void* user) { XML_SetUserData(p, user); }
inline void WML_SetElementHandler(WML_Parser p, XML_StartElementHandler open, XML_EndElementHandler close) {
  XML_SetElementHandler(p, open, close);
}
inline void WML_SetCharacterDataHandler(WML_Parser p, XML_CharacterDataHandler text) {
  XML_SetCharacterDataHandler(p, text);
}
inline bool WML_Parse(WML_Parser p, const unsigned char* data, long size, bool final) {
  return XML_Parse(p, reinterpret_cast<const char*>(data), int(size), final) == XML_STATUS_OK;
}

// A declared encoding expat does not know: a single-byte charset of the
// registry, each byte mapped to its unit (unmapped bytes are malformed).
int XMLCALL single_byte_encoding(void*, const XML_Char* name, XML_Encoding* info) {
  const unsigned short* table = UNCD::LayCharsetTable(UNCD::FindCharset(name));
  if (!table) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    unsigned char byte = (unsigned char)b;
    TEXT<char16_t> unit;
    UNCD::DecodeMapped(&byte, 1, unit, table);
    bool mapped = unit.count == 1 && unit.data[0] != ReplacementUnit && !IsSurrogate(unit.data[0]);
    info->map[b] = mapped ? int(unit.data[0]) : -1;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

void decode(const char* utf8, long length, TEXT<char16_t>& out) {
  out.Clear();
  if (length < 0) length = long(std::strlen(utf8));
  UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8), int(length), out);
}

bool equal_ascii(const char16_t* a, const char* b) {
  if (!a) return false;
  while (*a && *b && *a == char16_t((unsigned char)*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_shape_tag(unsigned tag) {
  switch (tag) {
    case HTML_TAG_CIRCLE: case HTML_TAG_ELLIPSE: case HTML_TAG_IMAGE: case HTML_TAG_LINE: case HTML_TAG_PATH:
    case HTML_TAG_POLYGON: case HTML_TAG_POLYLINE: case HTML_TAG_RECT:
      return true;
    default:
      return false;
  }
}

bool invertible(const trans_affine& m) {
  double det = m.determinant();
  return std::isfinite(det) && det != 0;
}

void trim(TEXT<char16_t>& t) {
  long b = 0, e = t.count;
  while (b < e && is_space(t.data[b])) ++b;
  while (e > b && is_space(t.data[e - 1])) --e;
  if (b == 0 && e == t.count) return;
  TEXT<char16_t> kept(t.data + b, e - b);
  t = kept;
}

// A file name beside another: the folder of base, then name.
void beside(const TEXT<char16_t>& base, const char16_t* name, long length, TEXT<char16_t>& out) {
  long slash = -1;
  for (long i = 0; i < base.count; ++i)
    if (base.data[i] == '/') slash = i;
  out.Clear();
  if (slash >= 0) out.Append(base.data, slash + 1);
  out.Append(name, length);
}

}  // namespace

parser::parser(builder& b, SVG_PAGE* page)
    : m_builder(b), m_current_color(0, 0, 0, 255), m_image_width(NAN), m_image_height(NAN), m_page(page) {
  for (double& v : m_view_box) v = NAN;
}

parser::~parser() { m_tree.Free(); }

ATOM* parser::atom_of(const char16_t* text, long count) {
  if (!m_page || !m_page->atoms || !text) return nullptr;
  return m_page->atoms->GrantItem(TEXT<char16_t>(text, count));
}

// ---- sources

bool parser::parse(const char16_t* path, unsigned flags) {
  if (!path) return false;
  TEXT<unsigned char> bytes;
  if (!bytes.FromFile(path)) return false;
  m_document = path;
  return parse(bytes.data, bytes.count, flags);
}

bool parser::parse(const unsigned char* data, long size, unsigned flags) {
  if (!data || size <= 0) return false;
  m_error = nullptr;
  WML_Parser xml = WML_ParserCreate();
  if (!xml) return false;
  m_tree_whole = m_ids_made = false;
  m_ids.clear();
  m_markers.clear();
  m_marker_viewports = 0;
  m_tree.Free();
  m_tree.Init();
  if (!m_tree.Configure(nullptr)) {
    WML_ParserFree(xml);
    return false;
  }
  m_current_node = m_tree.root;
  m_xml_stack.clear();
  m_prefixes.clear();
  m_pending_text.Clear();
  WML_SetUserData(xml, this);
  WML_SetElementHandler(xml, on_opening_tag, on_closing_tag);
  WML_SetCharacterDataHandler(xml, on_text_record);
  XML_SetUnknownEncodingHandler(xml, single_byte_encoding, nullptr);
  long given = size;
  if ((flags & parse_measure) && given > long(measure_bytes)) given = measure_bytes;
  bool ok = WML_Parse(xml, data, given, given == size);
  WML_ParserFree(xml);
  if (!ok) return false;
  flush_text();
  m_current_node = nullptr;
  m_tree_whole = true;
  m_search_document = m_document;
  if (flags & parse_tree_only) return true;
  return reap_tree(m_tree.root, flags) && !refused();
}

bool parser::parse(HTML_ELMT* element, unsigned flags) {
  m_error = nullptr;
  if (!element || !m_page) return false;
  return reap_tree(element, flags & ~parse_nested) && !refused();
}

bool parser::refused() {
  if (!m_uses->exhausted) return false;
  m_error = "too many elements drawn through use references";
  return true;
}

// ---- XML phase

void parser::flush_text() {
  if (!m_pending_text.count) return;
  // Spaces inside text elements separate runs; elsewhere text is trimmed.
  unsigned tag = m_current_node ? m_current_node->tag : 0;
  if (tag != HTML_TAG_TEXT && tag != HTML_TAG_TSPAN) trim(m_pending_text);
  if (m_pending_text.count && m_current_node)
    if (HTML_TEXT* record = m_tree.InsertRecord(m_current_node, HTML_ATTACH_LAST)) record->text = m_pending_text;
  m_pending_text.Clear();
}

void parser::on_opening_tag(void* user, const char* name, const char** attributes) {
  parser* self = static_cast<parser*>(user);
  if (!self) return;
  self->flush_text();
  size_t level = self->m_xml_stack.size();
  if (level > self->m_dropped_level) {
    self->m_xml_stack.push_back(false);
    return;
  }
  // Prefixes bound here, for this element and its contents ("" the
  // default namespace).
  for (const char** a = attributes; a && a[0]; a += 2) {
    bool svg = a[1] && std::strcmp(a[1], svg_namespace) == 0;
    if (std::strncmp(a[0], "xmlns:", 6) == 0 && a[0][6])
      self->m_prefixes.push_back({a[0] + 6, level, svg});
    else if (std::strcmp(a[0], "xmlns") == 0)
      self->m_prefixes.push_back({"", level, svg});
  }
  // A name is an SVG element when its prefix (or the default namespace)
  // names the SVG namespace; a document that names none is all SVG.
  const char* colon = std::strchr(name, ':');
  std::string prefix = colon ? std::string(name, size_t(colon - name)) : std::string();
  bool svg = !colon;
  for (size_t i = self->m_prefixes.size(); i-- > 0;)
    if (self->m_prefixes[i].name == prefix) {
      svg = self->m_prefixes[i].svg;
      break;
    }
  name = !svg ? "" : colon ? colon + 1 : name;
  TEXT<char16_t> tag_name;
  decode(name, -1, tag_name);
  unsigned tag = self->m_page && self->m_current_node && tag_name.count ? HTML_RGST::FindTag(tag_name.data) : 0;
  // A marker is held as a group drawn only at the vertices that name it.
  bool marker = !tag && self->m_page && self->m_current_node && std::strcmp(name, "marker") == 0;
  if (marker) tag = HTML_TAG_G;
  // Shapes have no drawn contents. (An unknown element is transparent: its
  // contents stand in its place.)
  if (tag && is_shape_tag(tag)) self->m_dropped_level = level;
  HTML_ELMT* e = tag ? self->m_tree.InsertElement(self->m_current_node, HTML_ATTACH_LAST) : nullptr;
  self->m_xml_stack.push_back(e != nullptr);
  if (!e) return;
  e->SetTag(tag);
  if (marker) self->m_markers.insert(e);
  TEXT<char16_t> key_name, value;
  for (const char** a = attributes; a && a[0]; a += 2) {
    decode(a[0], -1, key_name);
    decode(a[1] ? a[1] : "", -1, value);
    const char16_t* local = key_name.data;
    for (long i = 0; i < key_name.count; ++i)
      if (key_name.data[i] == ':') {
        local = key_name.data + i + 1;
        break;
      }
    ATOM* v = self->atom_of(value.data, value.count);
    if (!v) continue;
    unsigned key = HTML_RGST::FindKey(tag, local);
    if (key && key < HTML_KEY_SLOTS) {
      // An unprefixed name wins over a prefixed one of the same key
      // (href over xlink:href), whatever their order.
      if (local != key_name.data && e->slots[key]) continue;
      e->slots[key] = v;
      if (key == HTML_KEY_ID)
        for (HTML_NODE* n = e; n; n = n->stem) n->flags |= HTML_NODE_SEARCHABLE;
    } else if (ATOM* n = self->atom_of(key_name.data, key_name.count)) {
      e->SetProperty(n, v);
    }
  }
  self->m_current_node = e;
}

void parser::on_closing_tag(void* user, const char*) {
  parser* self = static_cast<parser*>(user);
  if (!self) return;
  self->flush_text();
  if (self->m_xml_stack.empty()) return;
  bool made = self->m_xml_stack.back();
  self->m_xml_stack.pop_back();
  if (self->m_xml_stack.size() <= self->m_dropped_level) self->m_dropped_level = SIZE_MAX;
  while (!self->m_prefixes.empty() && self->m_prefixes.back().level >= self->m_xml_stack.size())
    self->m_prefixes.pop_back();
  if (!made || !self->m_current_node) return;
  HTML_ELMT* e = self->m_current_node->AsElement();
  // Style sheets are taken now, so they apply to the whole document.
  if (e && e->tag == HTML_TAG_STYLE) self->formalize_style(e);
  if (self->m_current_node->stem) self->m_current_node = self->m_current_node->stem;
}

void parser::on_text_record(void* user, const char* text, int length) {
  parser* self = static_cast<parser*>(user);
  if (!self || !self->m_current_node || length <= 0) return;
  if (self->m_xml_stack.size() > self->m_dropped_level) return;
  // expat hands text in pieces (at entities, line ends, buffer edges);
  // they are joined and become one record at the next tag.
  TEXT<char16_t> piece;
  decode(text, length, piece);
  self->m_pending_text.Append(piece);
}

// ---- key access

const char16_t* parser::key(HTML_ELMT* e, const char* name) const {
  if (!e) return nullptr;
  char16_t wide[32];
  int i = 0;
  for (; name[i] && i < 31; ++i) wide[i] = char16_t((unsigned char)name[i]);
  wide[i] = 0;
  unsigned k = HTML_RGST::FindKey(e->tag, wide);
  if (!k || k >= HTML_KEY_SLOTS || !e->slots[k]) return nullptr;
  return e->slots[k]->item.data;
}

namespace {

// A length as the whole value: a number, an optional unit, spaces around.
bool whole_length(const char16_t* v) {
  while (is_space(*v)) ++v;
  double n;
  int used = read_number(v, n);
  if (!used) return false;
  v += used;
  static const char* const units[] = {"px", "mm", "cm", "in", "pt", "pc", "em", "ex", "%"};
  for (const char* u : units) {
    size_t k = 0;
    while (u[k] && v[k] == char16_t(u[k])) ++k;
    if (!u[k]) {
      v += k;
      break;
    }
  }
  while (is_space(*v)) ++v;
  return !*v;
}

}  // namespace

double parser::key_number(HTML_ELMT* e, const char* name, unsigned axis, double otherwise) const {
  // A value that is no length (a number with trailing text) counts as left out.
  const char16_t* v = key(e, name);
  return v && whole_length(v) ? const_cast<parser*>(this)->parse_number(v, axis) : otherwise;
}

uint64_t parser::id_of(HTML_ELMT* e) { return uint64_t(reinterpret_cast<uintptr_t>(e->slots.Lay(HTML_KEY_ID))); }

void parser::style_element(HTML_ELMT* e, bool properties) {
  // Presentation attributes give way to style rules, and those to the style
  // attribute; declarations marked !important come last in the same order.
  int clips = m_builder.cur_attr().clip_count;
  if (e->style) acquire_style(*e->style, *e->format);
  if (properties) parse_properties(e);
  style_over_attributes(e);
  // Clip paths and masks lie in the user space of the element naming them.
  frame_attributes& a = m_builder.cur_attr();
  if (a.clip_count != clips) a.clip_space = a.transform;
}

void parser::style_over_attributes(HTML_ELMT* e) {
  const char16_t* own = e->slots[HTML_KEY_STYLE] ? e->slots[HTML_KEY_STYLE]->item.data : nullptr;
  apply_rules(e, style_normal);
  parse_style(own, style_normal);
  apply_rules(e, style_important);
  parse_style(own, style_important);
  // currentColor paints take the element's colour, wherever it was given.
  frame_attributes& a = m_builder.cur_attr();
  if (a.current_paint & (current_fill | current_stroke)) {
    rgba8 c = current_color();
    if (a.current_paint & current_fill) a.fill_color = c;
    if (a.current_paint & current_stroke) a.stroke_color = c;
  }
}

// ---- the walk

bool parser::reap_tree(HTML_NODE* start, unsigned flags) {
  if (!start) return false;
  unsigned bound = start->IsElement() ? start->depth : start->depth + 1u;
  HTML_ELMT* top = nullptr;
  auto close_to = [&](unsigned depth) {
    while (top && top->depth >= depth && top->depth >= bound) {
      HTML_ELMT* e = top;
      top = e->stem ? e->stem->AsElement() : nullptr;
      close_element(e, flags);
    }
  };
  for (HTML_NODE* n = start; n; n = n->LayNextNodeWithin(start)) {
    if (HTML_ELMT* e = n->AsElement()) {
      close_to(e->depth);
      // Copies through use references are bounded per document.
      if (!m_uses->entries.empty() && ++m_uses->instances > max_use_instances) m_uses->exhausted = true;
      if (m_uses->exhausted) break;
      open_element(e, flags);
      top = e;
      if (flags & parse_measure) return true;
    } else if (n->IsRecord()) {
      // Text after a child element belongs to the parent again.
      close_to(n->depth);
      handle_record(static_cast<HTML_TEXT*>(n)->text);
    }
  }
  close_to(0);
  return true;
}

void parser::handle_record(const TEXT<char16_t>& text) {
  if (m_in_title)
    m_title_text.Append(text);
  else if (m_text_depth > 0)
    m_run_text.Append(text);
}

namespace {

// What a clip path's outline is made of: shapes, text, and uses of those.
bool clip_shape(unsigned tag) {
  switch (tag) {
    case HTML_TAG_CIRCLE:
    case HTML_TAG_ELLIPSE:
    case HTML_TAG_LINE:
    case HTML_TAG_PATH:
    case HTML_TAG_POLYGON:
    case HTML_TAG_POLYLINE:
    case HTML_TAG_RECT:
    case HTML_TAG_TEXT:
      return true;
    default:
      return false;
  }
}

bool in_clip_path(HTML_ELMT* e) {
  HTML_ELMT* holder = e->LayStemElement();
  return holder && holder->tag == HTML_TAG_CLIPPATH;
}

}  // namespace

void parser::open_element(HTML_ELMT* e, unsigned flags) {
  // Another child of a clip path (a group, an image) adds nothing to it,
  // nor does anything inside that child.
  if (m_left_out > 0 || (in_clip_path(e) && !clip_shape(e->tag) && e->tag != HTML_TAG_USE)) {
    ++m_left_out;
    return;
  }
  switch (e->tag) {
    case HTML_TAG_CLIPPATH:
      open_clip_path(e);
      return;
    case HTML_TAG_MASK:
      open_clip_mask(e);
      return;
    case HTML_TAG_PATTERN:
      open_pattern(e);
      return;
    case HTML_TAG_DEFS:
      m_in_defs = true;
      ++m_defs_depth;
      return;
    case HTML_TAG_G:
      if (m_markers.count(e) && !m_placing_marker) {
        m_in_defs = true;
        ++m_defs_depth;
        return;
      }
      break;
    case HTML_TAG_LINEARGRADIENT:
      open_gradient(e, 0);
      return;
    case HTML_TAG_RADIALGRADIENT:
      open_gradient(e, 1);
      return;
    case HTML_TAG_STOP:
      open_gradient_stop(e);
      return;
    case HTML_TAG_STYLE:
      return;
    case HTML_TAG_TITLE:
      m_in_title = true;
      return;
    case HTML_TAG_SVG:
      open_svg(e, flags);
      return;
    default:
      break;
  }
  if (!drawing()) return;
  switch (e->tag) {
    case HTML_TAG_CIRCLE: open_circle(e); break;
    case HTML_TAG_ELLIPSE: open_ellipse(e); break;
    case HTML_TAG_G:
      m_builder.push_attr();
      style_element(e);
      open_layer(e);
      if (m_builder.cur_attr().clip_count != m_builder.prev_attr().clip_count)
        m_clipping_groups[e] = m_builder.figure_count();
      break;
    case HTML_TAG_IMAGE: open_image(e); break;
    case HTML_TAG_LINE: open_line(e); break;
    case HTML_TAG_PATH: open_path(e); break;
    case HTML_TAG_POLYGON: open_poly(e, true); break;
    case HTML_TAG_POLYLINE: open_poly(e, false); break;
    case HTML_TAG_RECT: open_rect(e); break;
    case HTML_TAG_TEXT:
    case HTML_TAG_TSPAN: open_text(e); break;
    case HTML_TAG_USE: use_definition(e); break;
    default: break;
  }
}

void parser::close_element(HTML_ELMT* e, unsigned flags) {
  if (m_left_out > 0) {
    --m_left_out;
    return;
  }
  switch (e->tag) {
    case HTML_TAG_CLIPPATH:
    case HTML_TAG_MASK:
      m_in_definition = false;
      m_builder.end_clipper();
      close_definition();
      return;
    case HTML_TAG_PATTERN:
      m_in_definition = false;
      m_builder.end_pattern();
      close_definition();
      return;
    case HTML_TAG_LINEARGRADIENT:
    case HTML_TAG_RADIALGRADIENT:
      m_builder.end_gradient();
      close_definition();
      return;
    case HTML_TAG_G:
      if (m_markers.count(e) && !m_placing_marker) {
        if (m_defs_depth > 0) --m_defs_depth;
        m_in_defs = m_defs_depth > 0;
        return;
      }
      break;
    case HTML_TAG_DEFS:
      if (m_defs_depth > 0) --m_defs_depth;
      m_in_defs = m_defs_depth > 0;
      if (m_defs_depth == 0 && !(flags & parse_recall)) resolve_expectations();
      return;
    case HTML_TAG_SVG:
      if (!(flags & parse_recall)) resolve_expectations();
      return;
    case HTML_TAG_STYLE:
      return;
    case HTML_TAG_TITLE:
      m_in_title = false;
      return;
    default:
      break;
  }
  if (!drawing()) return;
  if (e->tag == HTML_TAG_G) {
    auto clipping = m_clipping_groups.find(e);
    if (clipping != m_clipping_groups.end()) {
      give_group_box(clipping->second);
      m_clipping_groups.erase(clipping);
    }
    if (m_layers.erase(e)) m_builder.end_layer();
    m_builder.pop_attr();
  }
  if (e->tag == HTML_TAG_TEXT || e->tag == HTML_TAG_TSPAN) conclude_text();
}

void parser::give_group_box(unsigned first) {
  // The union of the boxes of the group's figures, in the group's user
  // space; hidden ones count, those not displayed do not.
  const frame_attributes& g = m_builder.cur_attr();
  trans_affine to_group = g.clip_space;
  to_group.invert();
  unsigned last = m_builder.figure_count();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool any = false;
  for (unsigned i = first; i < last; ++i) {
    const frame_attributes& f = m_builder.figure_at(i);
    if (f.layer || f.hidden || (f.unseen & unseen_undisplayed)) continue;
    trans_affine m = f.transform;
    m *= to_group;
    const double xs[2] = {f.frame_x, f.frame_x + f.frame_width}, ys[2] = {f.frame_y, f.frame_y + f.frame_height};
    for (double fx : xs)
      for (double fy : ys) {
        double x = fx, y = fy;
        m.transform(&x, &y);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (!any || x < x1) x1 = x;
        if (!any || y < y1) y1 = y;
        if (!any || x > x2) x2 = x;
        if (!any || y > y2) y2 = y;
        any = true;
      }
  }
  if (!any) return;
  // Figures that name no clip of their own inside the group take its box.
  for (unsigned i = first; i < last; ++i) {
    frame_attributes& f = m_builder.figure_at(i);
    if (f.layer || f.clip_box_given || f.clip_count != g.clip_count) continue;
    f.clip_box_x = x1, f.clip_box_y = y1, f.clip_box_width = x2 - x1, f.clip_box_height = y2 - y1;
    f.clip_box_given = 1;
  }
}

void parser::open_layer(HTML_ELMT* e) {
  // A translucent group is drawn whole, then laid on at its opacity, so
  // that its figures do not show through one another; its figures keep
  // only their own opacity. Pattern tiles draw figure by figure and keep
  // the opacity in each figure.
  frame_attributes& a = m_builder.cur_attr();
  if (a.opacity >= a.inherited_opacity || m_builder.current_pattern()) return;
  m_builder.begin_layer(a.opacity);
  a.opacity = 255;
  m_layers.insert(e);
}

void parser::close_definition() {
  m_builder.pop_attr();
  set_percent_base(m_frame_width, m_frame_height);
}

// ---- element handlers

void parser::open_svg(HTML_ELMT* e, unsigned flags) {
  style_element(e);
  // A referenced svg element (a use of a whole file) sizes nothing.
  if (flags & parse_recall) return;
  // A percentage (a negative size) is of the frame the element sits in.
  auto size = [this](const char16_t* text, double& image, double& frame, unsigned bit) {
    image = parse_image_size(text);
    bool relative = image < 0 && std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), u'%');
    m_relative_size = relative ? m_relative_size | bit : m_relative_size & ~bit;
    frame = relative && m_viewport ? frame * -image / 100 : image;
  };
  if (const char16_t* w = key(e, "width")) size(w, m_image_width, m_frame_width, 1);
  if (const char16_t* h = key(e, "height")) size(h, m_image_height, m_frame_height, 2);
  double box[4];
  if (const char16_t* v = key(e, "viewBox"))
    if (parse_view_box(v, box)) {
      std::memcpy(m_view_box, box, sizeof box);
      m_frame_width = box[2];
      m_frame_height = box[3];
    }
  set_percent_base(m_frame_width, m_frame_height);
}

void parser::open_path(HTML_ELMT* e) {
  m_builder.begin_figure();
  style_element(e);
  parse_path_points(key(e, "d"));
  end_marked_figure(0, 0, 0, 0);
}

void parser::end_marked_figure(double x, double y, double w, double h) {
  frame_attributes a = m_builder.cur_attr();
  unsigned first = a.first_vertex;
  m_builder.end_figure(x, y, w, h);
  if (!(a.markers[0] | a.markers[1] | a.markers[2]) || a.unseen || a.hidden) return;
  // The path's vertices, control points marked: markers go at the ends of
  // segments, turned along the lines to the neighbouring points.
  struct point {
    double x, y;
    bool node;
  };
  path_storage& store = m_builder.storage();
  std::vector<point> points;
  unsigned controls = 0;
  for (unsigned i = first; i < store.total_vertices() && points.size() < max_marked_vertices; ++i) {
    double vx, vy;
    unsigned cmd = store.vertex(i, &vx, &vy);
    if (!is_vertex(cmd)) continue;
    bool node = true;
    if (cmd == path_cmd_curve3 || cmd == path_cmd_curve4) {
      unsigned span = cmd == path_cmd_curve3 ? 2 : 3;
      node = ++controls == span;
      if (node) controls = 0;
    } else {
      controls = 0;
    }
    points.push_back({vx, vy, node});
  }
  size_t last_node = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].node) last_node = i;
  size_t seen = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i].node) continue;
    int place = seen++ == 0 ? 0 : i == last_node ? 2 : 1;
    uint64_t id = a.markers[place];
    if (!id) continue;
    double in = NAN, out = NAN;
    if (i > 0) in = std::atan2(points[i].y - points[i - 1].y, points[i].x - points[i - 1].x);
    if (i + 1 < points.size()) out = std::atan2(points[i + 1].y - points[i].y, points[i + 1].x - points[i].x);
    double angle = std::isnan(in) ? out : std::isnan(out) ? in : in + std::remainder(out - in, 2 * pi) / 2;
    place_marker(reinterpret_cast<ATOM*>(uintptr_t(id)), a, points[i].x, points[i].y,
                 std::isnan(angle) ? 0 : angle, place == 0);
  }
}

// An angle in degrees, or with its unit (deg, rad, grad, turn), as radians;
// an unknown unit or no number gives 0.
double parser::parse_angle(const char16_t* text) {
  const char16_t* p = text;
  while (is_space(*p)) ++p;
  std::string digits;
  for (; *p && *p < 128 && (std::isdigit(*p) || std::strchr("+-.eE", char(*p))); ++p) {
    // An exponent sign only after its e; a unit's first letter ends the number.
    if ((*p == 'e' || *p == 'E') && !(p[1] && (std::isdigit(p[1]) || p[1] == '+' || p[1] == '-'))) break;
    digits += char(*p);
  }
  char* end = nullptr;
  double v = std::strtod(digits.c_str(), &end);
  if (digits.empty() || *end || !std::isfinite(v)) return 0;
  std::string unit;
  for (; *p && !is_space(*p); ++p) unit += char(*p < 128 ? *p : '?');
  while (is_space(*p)) ++p;
  if (*p) return 0;
  if (unit.empty() || unit == "deg") return v * pi / 180;
  if (unit == "rad") return v;
  if (unit == "grad") return v * pi / 200;
  if (unit == "turn") return v * 2 * pi;
  return 0;
}

void parser::place_marker(ATOM* id, const frame_attributes& figure, double x, double y, double angle, bool start) {
  HTML_ELMT* marker = find_element(m_search_tree ? *m_search_tree : m_tree, id);
  if (!marker || !m_markers.count(marker) || m_placing_marker) return;
  trans_affine m;
  double box[4];
  double width = 3, height = 3;
  if (ATOM* w = marker->FindProperty(u"markerWidth")) width = parse_number(w->item.data, axis_x);
  if (ATOM* h = marker->FindProperty(u"markerHeight")) height = parse_number(h->item.data, axis_y);
  double ref_x = 0, ref_y = 0;
  if (ATOM* r = marker->FindProperty(u"refX")) ref_x = parse_number(r->item.data, axis_x);
  if (ATOM* r = marker->FindProperty(u"refY")) ref_y = parse_number(r->item.data, axis_y);
  m *= trans_affine_translation(-ref_x, -ref_y);
  // A view box fitted whole into the marker's size: its placing cancels
  // out against the reference point's, the scale stays.
  if (!(width > 0) || !(height > 0)) return;  // a marker of no size shows nothing
  double scale = 1;
  // The viewport in the contents' units: the view box centred in it.
  double port[4] = {0, 0, width, height};
  ATOM* view = marker->FindProperty(u"viewBox");
  if (view && parse_view_box(view->item.data, box) && box[2] > 0 && box[3] > 0) {
    scale = std::min(width / box[2], height / box[3]);
    port[2] = width / scale;
    port[3] = height / scale;
    port[0] = box[0] - (port[2] - box[2]) / 2;
    port[1] = box[1] - (port[3] - box[3]) / 2;
  }
  m *= trans_affine_scaling(scale);
  ATOM* units = marker->FindProperty(u"markerUnits");
  if (!units || !equal_ascii(units->item.data, "userSpaceOnUse")) m *= trans_affine_scaling(figure.stroke_width);
  if (ATOM* orient = marker->FindProperty(u"orient")) {
    const char16_t* o = orient->item.data;
    if (equal_ascii(o, "auto"))
      m *= trans_affine_rotation(angle);
    else if (equal_ascii(o, "auto-start-reverse"))
      m *= trans_affine_rotation(start ? angle + pi : angle);
    else
      m *= trans_affine_rotation(parse_angle(o));
  }
  m *= trans_affine_translation(x, y);
  m *= figure.transform;
  // The marker's contents inherit from the marker's place in the document.
  frame_attributes base;
  base.transform = m;
  m_builder.push_attr(base);
  unsigned first = m_builder.figure_count();
  m_placing_marker = true;
  reap_tree(marker, parse_recall);
  m_placing_marker = false;
  m_builder.pop_attr();
  // Contents reach past the viewport only where the marker lets them.
  ATOM* overflow = marker->FindProperty(u"overflow");
  if (!overflow || !(equal_ascii(overflow->item.data, "visible") || equal_ascii(overflow->item.data, "auto")))
    clip_marker(first, m, port[0], port[1], port[2], port[3]);
}

void parser::clip_marker(unsigned first, const trans_affine& m, double x, double y, double w, double h) {
  unsigned last = m_builder.figure_count();
  // Inside a clip path or mask being defined, or past the bound: unclipped.
  if (first >= last || m_builder.current_clipper() || m_marker_viewports >= max_marker_viewports) return;
  bool inside = true;
  for (unsigned i = first; i < last && inside; ++i) {
    const frame_attributes& f = m_builder.figure_at(i);
    if (f.layer) continue;  // a layer's mark draws nothing
    // A box in the contents' units only when the figure is placed by m alone;
    // a stroke may reach out by its width at joins.
    double out = f.stroke_kind != paint_none ? f.stroke_width * std::max(1.0, f.miter_limit) : 0;
    inside = f.transform.is_equal(m, 1e-12) && f.frame_x - out >= x && f.frame_y - out >= y &&
             f.frame_x + f.frame_width + out <= x + w && f.frame_y + f.frame_height + out <= y + h;
  }
  if (inside) return;
  uint64_t id = marker_viewport_ids | ++m_marker_viewports;
  frame_attributes shape;
  shape.transform = m;
  shape.hidden = 1;
  m_builder.push_attr(shape);
  if (clipper* c = m_builder.begin_clipper(id, true, 0, 0, 0, 0, 0, m_frame_width, m_frame_height)) {
    c->transient = true;
    m_builder.begin_figure();
    m_builder.rectangle(x, y, x + w, y + h);
    m_builder.end_figure(x, y, w, h);
    m_builder.end_clipper();
  }
  m_builder.pop_attr();
  for (unsigned i = first; i < last; ++i) {
    frame_attributes& f = m_builder.figure_at(i);
    if (f.clip_count < int(max_clip_ids)) f.clip_ids[f.clip_count++] = id;
  }
}

void parser::open_rect(HTML_ELMT* e) {
  m_box_x = m_box_y = m_box_width = m_box_height = 0;
  m_radius_x = m_radius_y = -1;
  m_builder.begin_figure();
  style_element(e);
  double x = key_number(e, "x", axis_x, m_box_x), y = key_number(e, "y", axis_y, m_box_y);
  double w = key_number(e, "width", axis_x, m_box_width), h = key_number(e, "height", axis_y, m_box_height);
  double rx = key_number(e, "rx", axis_x, m_radius_x), ry = key_number(e, "ry", axis_y, m_radius_y);
  if (w > 0 && h > 0) {
    if (rx > 0 || ry > 0)
      rounded_rectangle(x, y, w, h, rx >= 0 ? rx : ry, ry >= 0 ? ry : rx);
    else
      m_builder.rectangle(x, y, x + w, y + h);
  }
  end_marked_figure(x, y, w, h);
}

// Quarter turns as cubic curves, flattened when drawn at the device's scale
// (a shape in small units, such as fractions of a box, stays round), with
// vertices where the path data of the shape has them, for markers.
static const double quarter_arc = 0.55228474983079339840;  // 4/3 (sqrt 2 - 1)
// Radii beyond this are taken as this, as the builder's own shapes take them.
static const double max_shape_radius = 1e7;

static double bounded_radius(double r) { return std::min(std::fabs(r), max_shape_radius); }

void parser::rounded_rectangle(double x, double y, double w, double h, double rx, double ry) {
  if (!(std::isfinite(rx) && std::isfinite(ry) && std::isfinite(x + y + w + h))) return;
  rx = std::min(bounded_radius(rx), w / 2);
  ry = std::min(bounded_radius(ry), h / 2);
  double kx = rx * quarter_arc, ky = ry * quarter_arc, x2 = x + w, y2 = y + h;
  m_builder.move_to(x + rx, y);
  m_builder.line_to(x2 - rx, y);
  m_builder.curve4(x2 - rx + kx, y, x2, y + ry - ky, x2, y + ry);
  m_builder.line_to(x2, y2 - ry);
  m_builder.curve4(x2, y2 - ry + ky, x2 - rx + kx, y2, x2 - rx, y2);
  m_builder.line_to(x + rx, y2);
  m_builder.curve4(x + rx - kx, y2, x, y2 - ry + ky, x, y2 - ry);
  m_builder.line_to(x, y + ry);
  m_builder.curve4(x, y + ry - ky, x + rx - kx, y, x + rx, y);
  m_builder.close_subpath();
}

void parser::ellipse_curves(double cx, double cy, double rx, double ry) {
  if (!(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(rx) && std::isfinite(ry))) return;
  rx = bounded_radius(rx);
  ry = bounded_radius(ry);
  double kx = rx * quarter_arc, ky = ry * quarter_arc;
  m_builder.move_to(cx + rx, cy);
  m_builder.curve4(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  m_builder.curve4(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  m_builder.curve4(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  m_builder.curve4(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  m_builder.close_subpath();
}

void parser::open_circle(HTML_ELMT* e) {
  m_centre_x = m_centre_y = m_radius_x = 0;
  m_builder.begin_figure();
  style_element(e);
  double cx = key_number(e, "cx", axis_x, m_centre_x), cy = key_number(e, "cy", axis_y, m_centre_y);
  double r = key_number(e, "r", axis_plain, 0);
  if (r > 0) ellipse_curves(cx, cy, r, r);
  end_marked_figure(cx - r, cy - r, 2 * r, 2 * r);
}

void parser::open_ellipse(HTML_ELMT* e) {
  m_centre_x = m_centre_y = 0;
  m_radius_x = m_radius_y = -1;
  m_builder.begin_figure();
  style_element(e);
  double cx = key_number(e, "cx", axis_x, m_centre_x), cy = key_number(e, "cy", axis_y, m_centre_y);
  double rx = key_number(e, "rx", axis_x, m_radius_x), ry = key_number(e, "ry", axis_y, m_radius_y);
  // A radius left out (or negative) is the other one.
  if (!(rx >= 0)) rx = ry;
  if (!(ry >= 0)) ry = rx;
  if (rx > 0 && ry > 0) ellipse_curves(cx, cy, rx, ry);
  else rx = ry = 0;
  end_marked_figure(cx - rx, cy - ry, 2 * rx, 2 * ry);
}

void parser::open_line(HTML_ELMT* e) {
  m_builder.begin_figure();
  style_element(e);
  double x1 = key_number(e, "x1", axis_x), y1 = key_number(e, "y1", axis_y);
  double x2 = key_number(e, "x2", axis_x), y2 = key_number(e, "y2", axis_y);
  m_builder.move_to(x1, y1);
  m_builder.line_to(x2, y2);
  end_marked_figure(x1, y1, x2 - x1, y2 - y1);
}

void parser::open_poly(HTML_ELMT* e, bool closed) {
  m_builder.begin_figure();
  style_element(e);
  double v[max_poly_values];
  int n = parse_number_list(key(e, "points"), v, max_poly_values) & ~1;
  if (n > 2) {
    m_builder.move_to(v[0], v[1]);
    for (int i = 2; i < n; i += 2) m_builder.line_to(v[i], v[i + 1]);
  }
  if (closed) m_builder.close_subpath();
  end_marked_figure(0, 0, 0, 0);
}

void parser::read_aspect_ratio(const char16_t* text, frame_attributes& a) {
  // [defer] <align> [meet | slice]; an unreadable value changes nothing.
  std::string words[3];
  int count = 0;
  for (const char16_t* p = text; *p && count <= 3;) {
    while (is_space(*p)) ++p;
    if (!*p) break;
    if (count == 3) return;
    for (; *p && !is_space(*p); ++p) words[count] += char(*p < 128 ? *p : '?');
    ++count;
  }
  int at = count > 0 && words[0] == "defer" ? 1 : 0;
  if (at >= count) return;
  static const char* const places[3] = {"Min", "Mid", "Max"};
  uint8_t fit = 1, align = image_align_middle;
  const std::string& place = words[at];
  if (place == "none") {
    fit = 0;
  } else {
    int x = -1, y = -1;
    for (int i = 0; i < 3; ++i) {
      if (place.size() == 8 && place.compare(0, 1, "x") == 0 && place.compare(1, 3, places[i]) == 0) x = i;
      if (place.size() == 8 && place.compare(4, 1, "Y") == 0 && place.compare(5, 3, places[i]) == 0) y = i;
    }
    if (x < 0 || y < 0) return;
    align = uint8_t(x | y << image_align_y_shift);
  }
  if (at + 1 < count) {
    if (words[at + 1] == "slice") {
      if (fit) fit = 2;
    } else if (words[at + 1] != "meet") {
      return;
    }
    if (at + 2 < count) return;
  }
  a.image_fit = fit;
  a.image_align = align;
}

void parser::open_image(HTML_ELMT* e) {
  m_box_x = m_box_y = m_box_width = m_box_height = 0;
  m_builder.begin_figure();
  style_element(e);
  double x = key_number(e, "x", axis_x, m_box_x), y = key_number(e, "y", axis_y, m_box_y);
  double w = key_number(e, "width", axis_x, m_box_width), h = key_number(e, "height", axis_y, m_box_height);
  // The page's linked document when it gives one, else a picture read here.
  const char16_t* href = href_of(e);
  if (href && *href) {
    frame_attributes& a = m_builder.cur_attr();
    TEXT<char16_t> address(href);
    if (m_page && m_page->linked_image) a.image = m_page->linked_image(m_page->context, e, address);
    if (!a.image) a.picture = picture_for(address);
    // A picture is neither filled nor stroked.
    if (a.image || a.picture) a.fill_kind = a.stroke_kind = paint_none;
  }
  if (const char16_t* fit = key(e, "preserveAspectRatio")) read_aspect_ratio(fit, m_builder.cur_attr());
  m_builder.move_to(x, y);
  m_builder.end_figure(x, y, w, h);
}

void parser::open_text(HTML_ELMT* e) {
  if (m_text_depth > 0) close_text_segment(false);
  if (m_text_depth == 0) m_text_fresh = true;
  ++m_text_depth;
  m_builder.push_attr();
  style_element(e);
  double xs[max_text_values], ys[max_text_values];
  int nx = 0, ny = 0;
  bool x_relative = false, y_relative = false;
  if (const char16_t* v = key(e, "x")) nx = parse_number_list(v, xs, max_text_values);
  if (const char16_t* v = key(e, "y")) ny = parse_number_list(v, ys, max_text_values);
  if (const char16_t* v = key(e, "dx")) nx = parse_number_list(v, xs, max_text_values), x_relative = true;
  if (const char16_t* v = key(e, "dy")) ny = parse_number_list(v, ys, max_text_values), y_relative = true;
  m_builder.prepare_text(xs, ys, nx, ny, x_relative, y_relative);
  m_run_positioned = nx > 0 || ny > 0 || m_text_depth == 1;
  m_run_text.Clear();
}

void parser::close_text_segment(bool last) {
  // White space collapses to single spaces; the text's first run loses its
  // leading space and its last run its trailing one, inner runs keep theirs.
  TEXT<char16_t> run;
  bool space = false;
  for (long i = 0; i < m_run_text.count; ++i) {
    if (is_space(m_run_text.data[i])) {
      space = true;
      continue;
    }
    if (space && (run.count || !m_text_fresh)) run.Append(u' ');
    space = false;
    run.Append(m_run_text.data[i]);
  }
  if (space && !last && (run.count || !m_text_fresh)) run.Append(u' ');
  m_run_text.Take(run);
  if (m_run_text.count) m_text_fresh = false;
  if (m_run_text.count) {
    // A run without a position of its own goes on where the last one ended.
    if (!m_run_positioned) {
      double x = m_builder.text_x(), y = m_builder.text_y();
      m_builder.prepare_text(&x, &y, 1, 1, false, false);
    }
    m_run_positioned = false;
    m_builder.begin_figure();
    m_builder.draw_text(m_run_text.data, fonts(), 0, nullptr);
    m_builder.end_figure(0, 0, 0, 0);
  }
  m_run_text.Clear();
}

void parser::conclude_text() {
  close_text_segment(m_text_depth == 1);
  if (m_text_depth > 0) --m_text_depth;
  m_builder.pop_attr();
}

// ---- definitions

const char16_t* parser::href_of(HTML_ELMT* e) const {
  if (const char16_t* h = key(e, "href")) return h;
  ATOM* h = e->FindProperty(u"xlink:href");
  return h ? h->item.data : nullptr;
}

void parser::paint_server_chain(HTML_ELMT* e, std::vector<HTML_ELMT*>& chain) {
  chain.assign(1, e);
  bool gradient = e->tag == HTML_TAG_LINEARGRADIENT || e->tag == HTML_TAG_RADIALGRADIENT;
  for (unsigned step = 0; step < max_paint_links; ++step) {
    const char16_t* h = href_of(chain.back());
    if (!h || h[0] != '#' || !h[1]) return;
    HTML_ELMT* next = find_element(m_search_tree ? *m_search_tree : m_tree, atom_of(h + 1));
    if (!next) return;
    bool fits = gradient ? next->tag == HTML_TAG_LINEARGRADIENT || next->tag == HTML_TAG_RADIALGRADIENT
                         : next->tag == e->tag;
    if (!fits || std::find(chain.begin(), chain.end(), next) != chain.end()) return;
    chain.push_back(next);
  }
}

const char16_t* parser::chain_key(const std::vector<HTML_ELMT*>& chain, const char* name, unsigned tag) const {
  for (HTML_ELMT* e : chain)
    if (!tag || e->tag == tag)
      if (const char16_t* v = key(e, name)) return v;
  return nullptr;
}

namespace {

// The first element of a chain with children of the tag (0 any element).
HTML_ELMT* first_with_children(const std::vector<HTML_ELMT*>& chain, unsigned tag) {
  for (HTML_ELMT* e : chain)
    for (HTML_NODE* n = e->LayFirstBranch(); n; n = n->LayNextPeer())
      if (n->IsElement() && (!tag || n->tag == tag)) return e;
  return nullptr;
}

}  // namespace

void parser::open_gradient(HTML_ELMT* e, unsigned kind) {
  m_builder.push_attr();
  // Attributes a gradient leaves out come from the gradients its href leads
  // to: units, transform and stops from any, the geometry from those of its
  // own kind.
  std::vector<HTML_ELMT*> chain;
  paint_server_chain(e, chain);
  bool user = equal_ascii(chain_key(chain, "gradientUnits"), "userSpaceOnUse");
  if (user)
    set_percent_base(m_frame_width, m_frame_height);
  else
    set_percent_base(1, 1);
  if (!id_of(e)) return;
  auto number = [&](const char* name, unsigned axis, double otherwise) {
    const char16_t* v = chain_key(chain, name, e->tag);
    return v ? parse_number(v, axis) : otherwise;
  };
  // A vector left out runs from the left edge to the right (x2 is 100%).
  double x1 = number("x1", axis_x, 0), y1 = number("y1", axis_y, 0);
  double x2 = number("x2", axis_x, m_percent_base_x), y2 = number("y2", axis_y, 0);
  // A radial gradient without centre or radius fills the middle of its box
  // or viewport (50% each).
  double cx = number("cx", axis_x, 0.5 * m_percent_base_x);
  double cy = number("cy", axis_y, 0.5 * m_percent_base_y);
  double r = number("r", axis_x, 0.5 * m_percent_base_x);
  const char16_t* t = chain_key(chain, "gradientTransform");
  // One that cannot be turned back (it flattens the plane) is no transform.
  trans_affine m = t ? parse_transform(t) : trans_affine();
  if (!invertible(m)) m = trans_affine();
  m_builder.begin_gradient(id_of(e), 0, user, kind, x1, y1, x2, y2, cx, cy, r, m, m_frame_width, m_frame_height);
  // Stops of its own are met in the walk; else those of the first gradient
  // of the chain that has any.
  // (As many as a gradient keeps: many gradients sharing many stops stay cheap.)
  HTML_ELMT* stops = first_with_children(chain, HTML_TAG_STOP);
  gradient* g = m_builder.current_gradient();
  if (g && kind == 1 && r == 0) g->end_only = true;
  if (stops && stops != e && g)
    for (HTML_NODE* n = stops->LayFirstBranch(); n && g->stop_count < gradient::max_stops; n = n->LayNextPeer())
      if (n->IsElement() && n->tag == HTML_TAG_STOP) open_gradient_stop(n->AsElement());
}

void parser::open_gradient_stop(HTML_ELMT* e) {
  gradient* g = m_builder.current_gradient();
  if (!g) return;
  frame_attributes& a = m_builder.cur_attr();
  a.stroke_color = rgba8(0, 0, 0, 255);
  a.stroke_opacity = 255;
  if (e->style) acquire_style(*e->style, *e->format);
  // Offsets never go back: a stop before the last one stands at its offset.
  // A number or a percentage; any other value is 0.
  double offset = 0;
  if (!parse_fraction(key(e, "offset"), offset) || !(offset >= 0)) offset = 0;
  if (g->stop_count > 0 && offset < g->last_offset) offset = g->last_offset;
  // The stop's attributes, then its style over them.
  if (const char16_t* c = key(e, "stop-color")) {
    // inherit takes the colour the gradient element itself names, not one
    // of a gradient it links to.
    if (equal_ascii(c, "inherit")) {
      HTML_ELMT* holder = e->LayStemElement();
      ATOM* given = holder ? holder->FindProperty(u"stop-color") : nullptr;
      c = given && !equal_ascii(given->item.data, "inherit") ? given->item.data : u"black";
    }
    read_color(c, a.stroke_color);
  }
  double n;
  if (parse_fraction(key(e, "stop-opacity"), n)) a.stroke_opacity = uint8_t(std::lround((n < 0 ? 0 : n > 1 ? 1 : n) * 255));
  style_over_attributes(e);
  rgba8 c = a.stroke_color;
  c.a = int8u(combine_opacity(c.a, a.stroke_opacity));
  g->add_step(offset, c);
}

void parser::open_pattern(HTML_ELMT* e) {
  m_in_definition = true;
  m_builder.push_attr();
  m_builder.cur_attr().hidden = 1;
  style_element(e);
  // Definitions are drawn where referenced, whatever displays around them
  // or they say of themselves.
  m_builder.cur_attr().unseen &= uint8_t(~unseen_undisplayed);
  // Attributes a pattern leaves out come from the patterns its href leads
  // to, and its contents from the first of them that has any.
  std::vector<HTML_ELMT*> chain;
  paint_server_chain(e, chain);
  bool user_tile = equal_ascii(chain_key(chain, "patternUnits"), "userSpaceOnUse");
  if (user_tile)
    set_percent_base(m_frame_width, m_frame_height);
  else
    set_percent_base(1, 1);
  double tile[4] = {-0.1 * m_percent_base_x, -0.1 * m_percent_base_y, 1.2 * m_percent_base_x,
                    1.2 * m_percent_base_y};
  const char* names[4] = {"x", "y", "width", "height"};
  unsigned tile_mode = 0;
  for (int i = 0; i < 4; ++i)
    if (const char16_t* v = chain_key(chain, names[i])) {
      tile[i] = parse_number(v, i % 2 ? axis_y : axis_x);
      tile_mode = user_tile ? 2 : 1;
    }
  // A tile that is given starts at the origin unless placed: tiles line up
  // with the user space (or the box), not with a margin around it.
  if (tile_mode) {
    if (!chain_key(chain, "x")) tile[0] = 0;
    if (!chain_key(chain, "y")) tile[1] = 0;
  }
  bool box_content = equal_ascii(chain_key(chain, "patternContentUnits"), "objectBoundingBox");
  if (box_content)
    set_percent_base(1, 1);
  else
    set_percent_base(m_frame_width, m_frame_height);
  const char16_t* t = chain_key(chain, "patternTransform");
  trans_affine m = t ? parse_transform(t) : m_builder.cur_attr().transform;
  HTML_ELMT* contents = first_with_children(chain, 0);
  uint64_t source = contents && contents != e ? id_of(contents) : 0;
  if (!id_of(e)) return;
  pattern* p = m_builder.begin_pattern(id_of(e), source, !box_content, 3, tile_mode, tile[0], tile[1], tile[2],
                                       tile[3], m, m_frame_width, m_frame_height);
  double box[4];
  const char16_t* view = chain_key(chain, "viewBox");
  if (p && view && parse_view_box(view, box) && box[2] > 0 && box[3] > 0) {
    frame_attributes fit;
    for (HTML_ELMT* link : chain)
      if (ATOM* aspect = link->FindProperty(u"preserveAspectRatio")) {
        read_aspect_ratio(aspect->item.data, fit);
        break;
      }
    p->set_view_box(box, fit.image_fit, fit.image_align);
  }
}

void parser::open_clip_path(HTML_ELMT* e) {
  m_in_definition = true;
  m_builder.push_attr();
  frame_attributes& a = m_builder.cur_attr();
  a.clip_kind = clip_path;
  a.hidden = 1;
  // The contents lie in the user space of the figure clipped, not here.
  a.transform = trans_affine();
  style_element(e);
  m_builder.cur_attr().unseen &= uint8_t(~unseen_undisplayed);
  bool box = equal_ascii(key(e, "clipPathUnits"), "objectBoundingBox");
  if (box)
    set_percent_base(1, 1);
  else
    set_percent_base(m_frame_width, m_frame_height);
  if (id_of(e)) m_builder.begin_clipper(id_of(e), !box, 0, 0, 0, 0, 0, m_frame_width, m_frame_height);
}

void parser::open_clip_mask(HTML_ELMT* e) {
  m_in_definition = true;
  m_builder.push_attr();
  frame_attributes& a = m_builder.cur_attr();
  a.clip_kind = clip_luminance;
  a.hidden = 1;
  a.transform = trans_affine();
  style_element(e);
  m_builder.cur_attr().unseen &= uint8_t(~unseen_undisplayed);
  bool user_area = equal_ascii(key(e, "maskUnits"), "userSpaceOnUse");
  if (user_area)
    set_percent_base(m_frame_width, m_frame_height);
  else
    set_percent_base(1, 1);
  double area[4] = {-0.1 * m_percent_base_x, -0.1 * m_percent_base_y, 1.2 * m_percent_base_x,
                    1.2 * m_percent_base_y};
  const char* names[4] = {"x", "y", "width", "height"};
  // Left out, the area still bounds the mask: 10% around the figure's box
  // (so a figure without area, a straight line, shows nothing).
  unsigned area_mode = user_area ? 0 : 1;
  for (int i = 0; i < 4; ++i)
    if (key(e, names[i])) {
      area[i] = key_number(e, names[i], i % 2 ? axis_y : axis_x);
      area_mode = user_area ? 2 : 1;
    }
  bool box_content = equal_ascii(key(e, "maskContentUnits"), "objectBoundingBox");
  if (box_content)
    set_percent_base(1, 1);
  else
    set_percent_base(m_frame_width, m_frame_height);
  // The builder scales a mask region by the luminance of the fill colour in
  // force, which for a mask is no paint of its own: the region is taken
  // whole (white), and the contents keep the colour they inherit.
  if (id_of(e)) {
    rgba8 inherited = m_builder.cur_attr().fill_color;
    m_builder.cur_attr().fill_color = rgba8(255, 255, 255, 255);
    m_builder.begin_clipper(id_of(e), !box_content, area_mode, area[0], area[1], area[2], area[3], m_frame_width,
                            m_frame_height);
    m_builder.cur_attr().fill_color = inherited;
  }
}

// ---- use references

HTML_ELMT* parser::find_element(HTML_TREE& tree, ATOM* id) {
  if (!id) return nullptr;
  if (&tree != &m_tree || !m_tree_whole) return tree.FindElement(id);
  // One walk indexes the whole tree: chains of references stay linear.
  if (!m_ids_made) {
    m_ids_made = true;
    for (HTML_NODE* n = m_tree.root; n; n = n->LayNextNodeWithin(m_tree.root))
      if (HTML_ELMT* e = n->AsElement())
        if (ATOM* own = e->slots[HTML_KEY_ID]) m_ids.emplace(own, e);
  }
  std::unordered_map<const ATOM*, HTML_ELMT*>::const_iterator it = m_ids.find(id);
  return it == m_ids.end() ? nullptr : it->second;
}

linked_picture* parser::picture_for(const TEXT<char16_t>& href) {
  for (const std::pair<TEXT<char16_t>, linked_picture*>& p : m_pictures)
    if (p.first == href) return p.second;
  linked_picture* made = nullptr;
  TEXT<unsigned char> bytes;
  TEXT<char16_t> path;
  if (decode_data_address(href.data, bytes))
    made = make_svg_picture(bytes);
  else if (href.count && href.data[0] != '#' && resolve_link(href, path))
    made = make_svg_picture(path);
  made = m_builder.adopt_picture(made);
  m_pictures.push_back({href, made});
  return made;
}

bool parser::resolve_link(const TEXT<char16_t>& href, TEXT<char16_t>& path) const {
  if (m_page && m_page->linked_file) return m_page->linked_file(m_page->context, href, path);
  // Only a document read from a local file may name other local files:
  // bytes from elsewhere (a page's download) name none.
  if (!m_search_document.count) return false;
  const char16_t* name = href.data;
  long length = href.count;
  static const char16_t scheme[] = u"file://";
  if (length >= 7 && std::memcmp(name, scheme, 7 * sizeof(char16_t)) == 0) {
    name += 7;
    length -= 7;
  } else {
    for (long i = 0; i < length && name[i] != '/'; ++i)
      if (name[i] == ':') return false;  // another scheme: not a local file
  }
  if (length <= 0) return false;
  if (name[0] == '/') {
    path.Load(name, length);
    return true;
  }
  beside(m_search_document, name, length, path);
  return true;
}

void parser::use_definition(HTML_ELMT* use) {
  if (!m_page) return;
  const char16_t* href = href_of(use);
  if (!href || !*href) return;
  long length = 0, hash = -1;
  while (href[length]) {
    if (href[length] == '#' && hash < 0) hash = length;
    ++length;
  }
  ATOM* target_id = hash >= 0 ? atom_of(href + hash + 1) : atom_of(u"svg");
  if (!target_id) return;
  HTML_TREE* tree = m_search_tree ? m_search_tree : &m_tree;
  TEXT<char16_t> document = m_search_document;
  builder second_builder;
  parser second(second_builder, m_page);
  second.share_uses(m_uses);
  if (hash != 0) {
    TEXT<char16_t> file(href, hash >= 0 ? hash : length), path;
    if (resolve_link(file, path) && second.parse(path.data, parse_tree_only)) {
      tree = &second.m_tree;
      document = path;
    }
  }
  HTML_ELMT* target = find_element(*tree, target_id);
  if (target) {
    recall_element(use, target, tree, document);
    return;
  }
  expect x;
  x.target_id = target_id;
  x.use_element = use;
  x.attributes = m_builder.cur_attr();
  x.figure_index = int(m_builder.figure_count());
  m_expectations.push_back(x);
}

void parser::recall_element(HTML_ELMT* use, HTML_ELMT* target, HTML_TREE* tree, const TEXT<char16_t>& document) {
  if (in_clip_path(use) && !clip_shape(target->tag)) return;
  use_stack& stack = *m_uses;
  const TEXT<char16_t>& id = target->slots[HTML_KEY_ID] ? target->slots[HTML_KEY_ID]->item : document;
  // A reference inside its own drawing, directly or through other files,
  // or one hop too many, draws nothing.
  if (stack.entries.size() >= max_use_hops) {
    stack.reentered = true;
    return;
  }
  for (const use_stack::entry& en : stack.entries)
    if (en.document == document && en.id == id) {
      stack.reentered = true;
      return;
    }
  stack.entries.push_back({document, id});
  HTML_TREE* saved_tree = m_search_tree;
  TEXT<char16_t> saved_document = m_search_document;
  m_search_tree = tree;
  m_search_document = document;
  // The use element's properties come first, so the target's own win.
  LIST<HTKV>* own = target->properties;
  LIST<HTKV> merged;
  if (use->properties)
    for (LIST<HTKV>::ITER it = *use->properties; it; ++it) merged.AppendItem(it);
  if (own)
    for (LIST<HTKV>::ITER it = *own; it; ++it) merged.AppendItem(it);
  target->properties = &merged;
  reap_tree(target, parse_recall);
  target->properties = own;
  m_search_tree = saved_tree;
  m_search_document = saved_document;
  stack.entries.pop_back();
}

void parser::resolve_expectations() {
  // Drawing a target may add expectations: walk by index over a copy.
  for (size_t i = 0; i < m_expectations.size(); ++i) {
    if (m_expectations[i].resolved) continue;
    expect x = m_expectations[i];
    HTML_ELMT* target = find_element(m_search_tree ? *m_search_tree : m_tree, x.target_id);
    if (!target) continue;
    m_expectations[i].resolved = true;
    unsigned before = m_builder.figure_count();
    m_builder.push_attr(x.attributes);
    recall_element(x.use_element, target, m_search_tree ? m_search_tree : &m_tree, m_search_document);
    m_builder.pop_attr();
    unsigned after = m_builder.figure_count();
    if (after > before && before != unsigned(x.figure_index))
      m_builder.shift_figures(before, unsigned(x.figure_index), after - before);
  }
}

}  // namespace svg
}  // namespace agg
