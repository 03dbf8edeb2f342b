// The style side of the SVG reader: presentation attributes, style
// attributes and the document's own style rules become paint attributes of
// the scene builder; the value syntax shared with the canvas painter
// (colours, the font shorthand, composition operators, filter effects).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/ElementFormat.h"
#include "html/HtmlElement.h"
#include "style/ComputedStyle.h"
#include "style/StyleValue.h"
#include "html/StyleRegistry.h"
#include "imaging/Pixmap.h"
#include "svg/SvgReader.h"

namespace agg {
namespace svg {

namespace {

// Compares exactly, case included. The cast to unsigned char keeps a byte above 127 from being
// sign-extended. Neither argument may be null.
bool equal(const char16_t* a, const char* b) {
  while (*a && *b && *a == char16_t((unsigned char)*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

bool begins(const char16_t* a, const char* b) {
  while (*b && *a == char16_t((unsigned char)*b)) ++a, ++b;
  return *b == 0;
}

bool contains(const char16_t* a, const char* b) {
  for (; *a; ++a)
    if (begins(a, b)) return true;
  return false;
}

// The terminator also gives -1, so loops that count digits stop at the end of the text.
int hex_value(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An opacity of 0..1 (out-of-range values clamped) times an 8-bit base.
uint8_t scaled_opacity(double number, unsigned base) {
  // Written as a negation so that NaN ends here too, together with zero and negative numbers.
  if (!(number > 0)) return 0;
  if (number > 1) number = 1;
  return uint8_t(std::lround(number * base));
}

// Read both ways, by parse_composition from name to number and by stringize_composition from
// number to name, so each number must stand in one row only.
const struct {
  const char* name;
  int number;
} composition_modes[] = {
    {"source-over", 3},      {"source-in", 5},       {"source-out", 7},  {"source-atop", 9},
    {"destination-over", 4}, {"destination-in", 6},  {"destination-out", 8},
    {"destination-atop", 10}, {"lighter", 12},       {"copy", 1},        {"xor", 11},
    {"multiply", 14},        {"screen", 15},         {"overlay", 16},    {"darken", 17},
    {"lighten", 18},         {"color-dodge", 19},    {"color-burn", 20}, {"hard-light", 21},
    {"soft-light", 22},      {"difference", 23},     {"exclusion", 24},
};

// The order matters: stringize_font pairs entry i with the stretch value 256 << i. "condensed" at
// index 2 is 1024, "normal" at 4 is 4096 and "expanded" at 6 is 16384, the values parse_font sets.
const char* const stretch_names[] = {"ultra-condensed", "extra-condensed", "condensed",
                                     "semi-condensed",  "normal",          "semi-expanded",
                                     "expanded",        "extra-expanded",  "ultra-expanded"};

// Six decimals with a point whatever the process locale says.
std::string fixed6(double v) {
  char buffer[48];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

// Moves the two pointers inward and leaves the text alone. Every unit below 33 counts as blank; an
// all-blank range ends with begin equal to end.
void trim(const char16_t*& begin, const char16_t*& end) {
  while (begin < end && *begin < 33) ++begin;
  while (end > begin && end[-1] < 33) --end;
}

}  // namespace

// ---- colours

rgba8 parser::parse_color(const char16_t* text) const {
  rgba8 c(0, 0, 0, 255);
  read_color(text, c);
  return c;
}

// A colour property given in the current frame's attributes wins; otherwise the colour that
// acquire_style took from the computed style is used.
rgba8 parser::current_color() const {
  const frame_attributes& a = const_cast<builder&>(m_builder).cur_attr();
  return (a.current_paint & current_given) ? a.current_color : m_current_color;
}

// Tries the # form, then the functions, then keywords and the colour table. The color argument is
// written only on success, so callers can pass in a default and keep it when false comes back.
bool parser::read_color(const char16_t* text, rgba8& color) const {
  if (!text) return false;
  while (*text == ' ') ++text;
  rgba8 c(0, 0, 0, 255);
  // All hex digits are counted first and only spaces may follow them. Lengths other than 3, 4, 6
  // and 8 are refused, so "#12345" is no colour.
  if (*text == '#') {
    int digits = 0;
    while (hex_value(text[1 + digits]) >= 0) ++digits;
    const char16_t* h = text + 1;
    const char16_t* rest = h + digits;
    while (*rest == ' ') ++rest;
    if (*rest) return false;
    if (digits == 3 || digits == 4) {
      // #rgb and #rgba: each digit doubled.
      c.r = int8u(hex_value(h[0]) * 17);
      c.g = int8u(hex_value(h[1]) * 17);
      c.b = int8u(hex_value(h[2]) * 17);
      if (digits == 4) c.a = int8u(hex_value(h[3]) * 17);
    } else if (digits == 6 || digits == 8) {
      c.r = int8u(hex_value(h[0]) << 4 | hex_value(h[1]));
      c.g = int8u(hex_value(h[2]) << 4 | hex_value(h[3]));
      c.b = int8u(hex_value(h[4]) << 4 | hex_value(h[5]));
      if (digits == 8) c.a = int8u(hex_value(h[6]) << 4 | hex_value(h[7]));
    } else {
      return false;
    }
    color = c;
    return true;
  }
  // Function names in any case; rgb and rgba (hsl and hsla) alike take an
  // optional alpha, as CSS colours do.
  auto lower = [](char16_t u) { return char16_t(u >= 'A' && u <= 'Z' ? u + 32 : u); };
  // The first three letters in lower case plus a terminator; shorter text leaves zeros, so the
  // comparison below stays within bounds.
  char16_t name[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3 && text[i]; ++i) name[i] = lower(text[i]);
  bool rgb = equal(name, "rgb"), hsl = equal(name, "hsl");
  if (rgb || hsl) {
    const char16_t* p = text + 3;
    if (lower(*p) == 'a') ++p;
    while (*p == ' ') ++p;
    if (*p != '(') return false;
    ++p;
    // Components left out keep these values: 0 for the first three and full opacity for the
    // fourth.
    double v[4] = {0, 0, 0, 255};
    for (int i = 0; i < 4; ++i) {
      // Separators (commas, spaces, a slash) are passed over; a component
      // may begin with a sign or a point.
      while (*p && *p != ')' && !(*p >= '0' && *p <= '9') && *p != '.' && *p != '-' && *p != '+') ++p;
      if (!*p || *p == ')') break;
      double n;
      int used = read_number(p, n);
      // A lone sign or point is no number. It is passed over and the same component tried again,
      // the decrement cancelling the loop's increment.
      if (!used) {
        ++p;
        --i;
        continue;
      }
      p += used;
      bool percent = *p == '%';
      if (percent) {
        ++p;
        // In rgb, and for alpha in both forms, 100% means 255. The saturation and lightness of hsl
        // become fractions instead, 50% being 0.5.
        n = rgb || i == 3 ? n * 255 / 100 : n / 100;
      } else if (i == 3) {
        // An alpha of at most 1 is a fraction and anything larger an 8-bit value: 0.5 becomes
        // 127.5, stored as 127, and 128 stays 128.
        n = n <= 1 ? n * 255 : n;
      }
      v[i] = n;
    }
    // Limits the number before the cast and then cuts off the fraction, so no component can wrap
    // around.
    auto byte = [](double n) { return int8u(n <= 0 ? 0 : n >= 255 ? 255 : int(n)); };
    if (rgb) {
      c.r = byte(v[0]);
      c.g = byte(v[1]);
      c.b = byte(v[2]);
    } else {
      TINT t;
      auto unit = [](double n) { return n < 0 ? 0.0 : n > 1 ? 1.0 : n; };
      // The double fmod brings the hue into 0..360 whatever its sign: -30 becomes 330. FromHls
      // takes lightness before saturation, hence v[2] ahead of v[1].
      t.FromHls(std::fmod(std::fmod(v[0], 360) + 360, 360), unit(v[2]), unit(v[1]));
      c.r = t.red;
      c.g = t.green;
      c.b = t.blue;
    }
    c.a = byte(v[3]);
    color = c;
    return true;
  }
  if (equal(text, "transparent")) {
    color = rgba8(0, 0, 0, 0);
    return true;
  }
  if (equal(text, "currentColor")) {
    color = current_color();
    return true;
  }
  unsigned named = STYL_RGST::FindColor(text);
  if (!named) {
    // Names the table keeps in one spelling only: grey for gray and gray
    // for grey (lightgray is kept as lightgrey).
    TEXT<char16_t> other(text);
    bool swapped = false;
    // Looks for the word at every position without regard to case, so it is found inside compound
    // names: "darkslategrey" is tried again as "darkslategray". The change is made in a copy, not
    // in the caller's text.
    for (long i = 0; i + 3 < other.count; ++i)
      if ((other.data[i] | 0x20) == 'g' && (other.data[i + 1] | 0x20) == 'r' &&
          ((other.data[i + 2] | 0x20) == 'e' || (other.data[i + 2] | 0x20) == 'a') && (other.data[i + 3] | 0x20) == 'y') {
        other.data[i + 2] = (other.data[i + 2] | 0x20) == 'e' ? 'a' : 'e';
        swapped = true;
      }
    if (swapped) named = STYL_RGST::FindColor(other.data);
  }
  if (!named) return false;
  // The table's number holds red, green and blue from the third byte down, so 0xFF8000 gives 255,
  // 128, 0. Named colours are made opaque here.
  color = rgba8(int8u(named >> 16), int8u(named >> 8), int8u(named), 255);
  return true;
}

// Opaque colours are written as #rrggbb, others as rgba() with alpha as a fraction: 128 becomes
// 0.501961. read_color understands both forms.
void parser::stringize_color(const rgba8& color, TEXT<char16_t>& text) {
  char buffer[80];
  if (color.a < 255)
    std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%s)", color.r, color.g, color.b,
                  fixed6(color.a / 255.0).c_str());
  else
    std::snprintf(buffer, sizeof buffer, "#%06x", unsigned(color.r) << 16 | unsigned(color.g) << 8 | color.b);
  text.Load(buffer);
}

// ---- declarations

void parser::parse_attribute(const char16_t* name, const char16_t* value, unsigned origin) {
  if (!name || !value) return;
  frame_attributes& a = m_builder.cur_attr();
  // Turns "url(#id)" into the address of the name's atom, used as the identifier. The id argument
  // is written only on success; without a page or its atoms the reference cannot be read.
  auto url_id = [&](uint64_t& id) {
    if (!begins(value, "url")) return false;
    int length;
    const char16_t* ref = parse_reference(value + 3, length);
    if (!ref || !m_page || !m_page->atoms) return false;
    ATOM* atom = const_cast<parser*>(this)->atom_of(ref, length);
    if (!atom) return false;
    id = uint64_t(reinterpret_cast<uintptr_t>(atom));
    return true;
  };
  // What "url(#id) <fallback>" paints when the reference cannot: a colour,
  // currentColor or none (an ICC colour after it is not read).
  auto read_paint_fallback = [&](const char16_t* text, rgba8& color, bool fill) {
    // Both marks for this paint are cleared before the fallback is read, so nothing of an earlier
    // declaration stays when the new one has no usable fallback.
    uint8_t follows = fill ? current_fill : current_stroke, given = fill ? fallback_fill : fallback_stroke;
    a.current_paint &= uint8_t(~follows);
    a.fallback &= uint8_t(~given);
    while (*text && *text != ')') ++text;
    if (*text) ++text;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    std::u16string rest(text);
    size_t icc = rest.find(u"icc-color(");
    // Cuts the ICC part and whatever follows it: "url(#g) red icc-color(x)" leaves "red" once the
    // trailing blanks are gone too.
    if (icc != std::u16string::npos) rest.erase(icc);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n' || rest.back() == '\r'))
      rest.pop_back();
    rgba8 read;
    if (rest.empty() || equal(rest.c_str(), "none") || !read_color(rest.c_str(), read)) return;
    color = read;
    a.fallback |= given;
    if (equal(rest.c_str(), "currentColor")) a.current_paint |= follows;
  };
  // A colour no rule accepts leaves the paint as it was.
  auto paint = [&](uint8_t& kind, rgba8& color, uint64_t& server, bool fill) {
    uint8_t follows = fill ? current_fill : current_stroke;
    rgba8 read;
    if (equal(value, "none")) {
      kind = paint_none;
    } else if (equal(value, "inherit")) {
      frame_attributes& up = m_builder.prev_attr();
      color = fill ? up.fill_color : up.stroke_color;
      kind = paint_color;
      // Takes the parent's follow mark along with its colour, and replaces only the bit of the
      // paint being set, fill or stroke.
      a.current_paint = uint8_t((a.current_paint & ~follows) | (up.current_paint & follows));
      return;
    } else if (url_id(server)) {
      kind = paint_server;
      read_paint_fallback(value, color, fill);
      return;
    } else if (read_color(value, read)) {
      color = read;
      kind = paint_color;
      // The colour in force now is stored, and the mark records that it came from currentColor,
      // not from a fixed value.
      if (equal(value, "currentColor")) {
        a.current_paint |= follows;
        return;
      }
    } else {
      return;
    }
    // Reached for none and for a fixed colour, which both end an earlier currentColor for this
    // paint.
    a.current_paint &= uint8_t(~follows);
  };
  // clip-path and mask feed the same list of identifiers. Once it holds max_clip_ids entries,
  // further references are dropped.
  auto clip = [&]() {
    uint64_t id;
    if (url_id(id) && a.clip_count < int(max_clip_ids)) a.clip_ids[a.clip_count++] = id;
  };

  // The first letter narrows the search before names are compared in full. Names not listed change
  // nothing, and a value that cannot be read mostly leaves the attribute as it was.
  switch (name[0]) {
    case 'b':
      if (equal(name, "background") || equal(name, "background-color")) {
        rgba8 c;
        if (read_color(value, c)) m_builder.set_background(c);
      }
      return;
    case 'c':
      if (equal(name, "clip-path")) {
        clip();
      } else if (equal(name, "clip-rule")) {
        if (equal(value, "evenodd")) a.clip_even_odd = 1;
        else if (equal(value, "nonzero")) a.clip_even_odd = 0;
      } else if (equal(name, "color")) {
        rgba8 c;
        // With inherit and currentColor the frame keeps the colour it already has, so neither is
        // read as a new one.
        if (!equal(value, "inherit") && !equal(value, "currentColor") && read_color(value, c)) {
          a.current_color = c;
          a.current_paint |= current_given;
        }
      }
      else if (equal(name, "cx")) m_centre_x = parse_number(value, axis_x);
      else if (equal(name, "cy")) m_centre_y = parse_number(value, axis_y);
      return;
    case 'd':
      // Sets one bit of unseen and visibility uses another, so a later "visible" clears only its
      // own bit and cannot bring back an undisplayed element.
      if (equal(name, "display") && equal(value, "none")) a.unseen |= unseen_undisplayed;
      return;
    case 'f':
      if (equal(name, "filter")) {
        read_filter_functions(value, a);
      } else if (equal(name, "fill")) {
        paint(a.fill_kind, a.fill_color, a.fill_paint, true);
      } else if (equal(name, "fill-opacity")) {
        double n;
        if (parse_fraction(value, n)) a.fill_opacity = scaled_opacity(n, 255);  // inherited, not multiplied
      } else if (equal(name, "fill-rule")) {
        a.even_odd = equal(value, "evenodd");
      } else if (equal(name, "font-family")) {
        m_builder.set_font_face(value, fonts());
      } else if (equal(name, "font-weight")) {
        if (equal(value, "bold")) {
          a.font_weight = 7;
        } else {
          // A word such as "normal" reads as 0 and so ends up as weight 4, the weight parse_font
          // starts from. Numbers are limited to 1000 before conversion.
          double w = parse_number(value, axis_plain);
          a.font_weight = w >= 1 ? STYL_MNGR::BoldnessToWeight(unsigned(w > 1000 ? 1000 : w)) : 4;
        }
      } else if (equal(name, "font-style")) {
        if (equal(value, "normal")) a.font_slant = 16;
        else if (equal(value, "italic")) a.font_slant = 32;
        else if (equal(value, "oblique")) a.font_slant = 96;
      } else if (equal(name, "font-size")) {
        double s = parse_number(value, axis_plain);
        // Limited before rounding so that the result fits an int; 12.5 becomes 13.
        a.font_size = int(std::lround(s < 0 ? 0 : s > 10000 ? 10000 : s));
      }
      return;
    case 'h':
      if (equal(name, "height")) m_box_height = parse_number(value, axis_y);
      return;
    case 'm':
      if (begins(name, "marker")) {
        static const char* const places[3] = {"marker-start", "marker-mid", "marker-end"};
        for (int i = 0; i < 3; ++i)
          // The marker shorthand is a property of style text only, not an attribute.
          if ((equal(name, "marker") && origin == origin_style) || equal(name, places[i])) {
            // "none" stores this 0 and so removes an inherited marker, while a reference that
            // cannot be read keeps the marker already there.
            uint64_t id = 0;
            if (equal(value, "none") || url_id(id)) a.markers[i] = id;
          }
      } else if (equal(name, "mask")) clip();
      else if (equal(name, "mask-type") && equal(value, "alpha")) a.clip_kind = clip_alpha;
      return;
    case 'o':
      // Scales the inherited opacity and not the value already set: 0.5 under an inherited 128
      // gives 64, and a second opacity in the same frame replaces the first without multiplying
      // again.
      if (double n; equal(name, "opacity") && parse_fraction(value, n))
        a.opacity = scaled_opacity(n, a.inherited_opacity);
      return;
    case 'r':
      if (equal(name, "rx")) m_radius_x = parse_number(value, axis_x);
      else if (equal(name, "ry")) m_radius_y = parse_number(value, axis_y);
      return;
    case 's':
      if (equal(name, "stroke")) {
        paint(a.stroke_kind, a.stroke_color, a.stroke_paint, false);
      } else if (equal(name, "stroke-width")) {
        double w = parse_number(value, axis_diagonal);
        a.stroke_width = w < 0 ? 0 : w;
      } else if (equal(name, "stroke-linejoin")) {
        // The join and cap numbers here are the same ones acquire_style uses, so both ways of
        // styling must be changed together.
        if (equal(value, "miter")) a.line_join = 0;
        else if (equal(value, "round")) a.line_join = 2;
        else if (equal(value, "bevel")) a.line_join = 3;
      } else if (equal(name, "stroke-linecap")) {
        if (equal(value, "butt")) a.line_cap = 0;
        else if (equal(value, "round")) a.line_cap = 2;
        else if (equal(value, "square")) a.line_cap = 1;
      } else if (equal(name, "stroke-miterlimit")) {
        // Below 1 (negative, a fraction) every join is bevelled, as at 1.
        double limit = parse_number(value, axis_plain);
        a.miter_limit = limit >= 1 ? limit : 1;
      } else if (equal(name, "stroke-opacity")) {
        double n;
        if (parse_fraction(value, n)) a.stroke_opacity = scaled_opacity(n, 255);
      } else if (equal(name, "stroke-dasharray")) {
        double v[max_dashes];
        int n = equal(value, "none") ? 0 : parse_number_list(value, v, max_dashes);
        if (n % 2 && n < int(max_dashes)) v[n] = v[n - 1], ++n;
        for (int i = 0; i < n; ++i) {
          // Limited to a million either way before rounding to whole units, so the result fits the
          // int it is stored in.
          double d = v[i] < -1e6 ? -1e6 : v[i] > 1e6 ? 1e6 : v[i];
          a.dashes[i] = int(std::lround(d));
        }
        a.dash_count = unsigned(n);
      } else if (equal(name, "stop-color")) {
        // A gradient stop has no fields of its own here: its colour travels in the frame's stroke
        // colour, and stop-opacity below in the stroke opacity.
        read_color(value, a.stroke_color);
      } else if (equal(name, "stop-opacity")) {
        double n;
        if (parse_fraction(value, n)) a.stroke_opacity = scaled_opacity(n, 255);
      }
      return;
    case 't':
      if (equal(name, "transform")) {
        // premultiply places the element's own transform inside the one already in the frame:
        // points pass through the new one first and then through the earlier ones.
        a.transform.premultiply(parse_transform(value));
      } else if (equal(name, "text-anchor")) {
        if (equal(value, "start") || equal(value, "left")) a.text_anchor = 0;
        else if (equal(value, "middle") || equal(value, "center")) a.text_anchor = 1;
        else if (equal(value, "end") || equal(value, "right")) a.text_anchor = 2;
      }
      return;
    case 'v':
      if (equal(name, "visibility")) {
        if (equal(value, "hidden") || equal(value, "collapse")) a.unseen |= unseen_invisible;
        else if (equal(value, "visible")) a.unseen &= uint8_t(~unseen_invisible);
      }
      return;
    case 'w':
      if (equal(name, "width")) m_box_width = parse_number(value, axis_x);
      return;
    case 'x':
      if (name[1]) return;
      // As a style property x moves the frame, but as an attribute or in style text it sets the
      // box position. y below works the same way.
      if (origin == origin_property)
        a.transform.premultiply(trans_affine_translation(parse_number(value, axis_x), 0));
      else
        m_box_x = parse_number(value, axis_x);
      return;
    case 'y':
      if (name[1]) return;
      if (origin == origin_property)
        a.transform.premultiply(trans_affine_translation(0, parse_number(value, axis_y)));
      else
        m_box_y = parse_number(value, axis_y);
      return;
    default:
      return;
  }
}

namespace {

// Cuts a trailing !important off a value; true when it had one.
bool cut_important(const char16_t* value, const char16_t*& end) {
  // Works backwards from the end, so the caller must have trimmed the value. "red ! IMPORTANT" is
  // cut to "red", blanks on either side of the mark included. When the answer is false, end has
  // not moved.
  const char16_t* p = end;
  static const char word[] = "important";
  const long length = sizeof word - 1;
  if (p - value < length + 1) return false;
  for (long i = 0; i < length; ++i)
    if ((p[i - length] | 0x20) != word[i]) return false;
  p -= length;
  while (p > value && p[-1] < 33) --p;
  if (p == value || p[-1] != '!') return false;
  --p;
  while (p > value && p[-1] < 33) --p;
  end = p;
  return true;
}

}  // namespace

// The importance argument is a mask of the declarations to take, normal, important or both, so a
// caller can apply the important ones in a later pass. Within one pass a later declaration
// overwrites an earlier one.
void parser::parse_style(const char16_t* text, unsigned importance) {
  if (!text) return;
  // Comments go first: they may stand anywhere, inside names and values too.
  TEXT<char16_t> plain;
  for (const char16_t* c = text; *c;) {
    if (c[0] == '/' && c[1] == '*') {
      c += 2;
      while (*c && !(c[0] == '*' && c[1] == '/')) ++c;
      if (*c) c += 2;
      continue;
    }
    plain.Append(*c++);
  }
  if (!plain.count) return;
  const char16_t* p = plain.data;
  while (*p) {
    while (*p && (*p == ';' || *p < 33)) ++p;
    if (!*p) break;
    const char16_t* name = p;
    while (*p && *p != ':' && *p != ';') ++p;
    const char16_t* name_end = p;
    if (*p != ':') continue;  // a name without a value is dropped
    ++p;
    const char16_t* value = p;
    while (*p && *p != ';') ++p;
    const char16_t* value_end = p;
    trim(name, name_end);
    trim(value, value_end);
    // Has to follow the trimming, because the mark is looked for at the very end of the value.
    // Cutting it may leave the value empty, which is tested below.
    bool important = cut_important(value, value_end);
    if (!(importance & (important ? style_important : style_normal))) continue;
    if (name == name_end || value == value_end) continue;
    // Overlong names or values are dropped whole, not cut short.
    if (name_end - name > long(max_style_text) || value_end - value > long(max_style_text)) continue;
    // Copies are needed because parse_attribute expects terminated strings, while name and value
    // are ranges inside the larger text.
    TEXT<char16_t> n(name, name_end - name), v(value, value_end - value);
    parse_attribute(n.data, v.data, origin_style);
  }
}

// Passes the element's properties on with origin_property, which is what makes x and y move the
// frame and not the box.
void parser::parse_properties(HTML_ELMT* element) {
  if (!element || !element->properties) return;
  for (LIST<HTKV>::ITER it = *element->properties; it; ++it)
    if (it->name && it->value) parse_attribute(it->name->item.data, it->value->item.data, origin_property);
}

// ---- style sheets

void parser::formalize_style(HTML_ELMT* style_element) {
  if (!style_element || !m_page || !m_page->styles) return;
  // Only CSS: no type, an empty one or text/css (any case).
  if (const char16_t* type = key(style_element, "type")) {
    TEXT<char16_t> t(type);
    const char16_t *b = t.data, *e = t.data + t.count;
    trim(b, e);
    static const char css[] = "text/css";
    long n = e - b;
    if (n != 0) {
      if (n != long(sizeof css - 1)) return;
      for (long i = 0; i < n; ++i)
        if ((b[i] < 128 ? char(b[i] | (b[i] >= 'A' && b[i] <= 'Z' ? 0x20 : 0)) : 0) != css[i]) return;
    }
  }
  // A sheet without a media attribute is taken. Otherwise "screen" or "all" must occur somewhere
  // in it, so a sheet for "print" is left out.
  if (const char16_t* media = key(style_element, "media"))
    if (!contains(media, "screen") && !contains(media, "all")) return;
  TEXT<char16_t> sheet;
  // The element's text may be split over several child nodes. It is joined first, so that a rule
  // can run from one node into the next.
  for (HTML_NODE* n = style_element->branch; n; n = n->peer)
    if (n->IsRecord()) sheet.Append(static_cast<HTML_TEXT*>(n)->text);
  const char16_t* p = sheet.data;
  const char16_t* end = p + sheet.count;
  while (p < end) {
    while (p < end && *p < 33) ++p;
    const char16_t* selector = p;
    while (p < end && *p != '{') ++p;
    if (p >= end) break;
    const char16_t* open = p++;
    const char16_t* body = p;
    while (p < end && *p != '}') ++p;
    // A body that is not closed runs to the end of the sheet and is still used.
    const char16_t* body_end = p;
    if (p < end) ++p;
    if (open == selector || body_end == body) continue;
    // When memory runs out, the rules gathered so far stay in force.
    std::unique_ptr<rule> r(new (std::nothrow) rule);
    if (!r) return;
    // The extra unit takes the opening brace along as the end of the selector text.
    TEXT<char16_t> text(selector, open - selector + 1);
    m_page->styles->Analyze(text, nullptr, style_element, -1, &r->selector, CSS_PARSE_SELECTORS);
    if (r->selector.steps.count <= 0) continue;
    // Declarations are kept as text. apply_rules has parse_style read them again for each element
    // that matches, because values such as percentages depend on the state at that time.
    r->declarations.Load(body, body_end - body);
    m_rules.push_back(std::move(r));
  }
}

// Matching rules are applied in the order they were stored, so where two set the same attribute
// the later one wins. The importance mask is handed on to parse_style, which allows one pass for
// each kind.
void parser::apply_rules(HTML_ELMT* element, unsigned importance) {
  if (m_rules.empty() || !m_page || !m_page->styles || !element) return;
  for (std::unique_ptr<rule>& r : m_rules) {
    unsigned specificity = 0;
    if (m_page->styles->IsApplicable(r->selector, element, specificity, nullptr, 0))
      parse_style(r->declarations.data, importance);
  }
}

// ---- computed style of a page's elements

namespace {

// Alpha is the top byte, followed by red, green and blue: 0x80FF0000 becomes 255, 0, 0 with alpha
// 128.
rgba8 from_argb(uint32_t c) { return rgba8(int8u(c >> 16), int8u(c >> 8), int8u(c), int8u(c >> 24)); }

// Keyword numbers of the style registry, looked up once.
struct svg_keywords {
  unsigned evenodd, butt, round, square, miter, bevel;
  svg_keywords()
      : evenodd(STYL_RGST::FindSetting(u"EVENODD")), butt(STYL_RGST::FindSetting(u"BUTT")),
        round(STYL_RGST::FindSetting(u"ROUND")), square(STYL_RGST::FindSetting(u"SQUARE")),
        miter(STYL_RGST::FindSetting(u"MITER")), bevel(STYL_RGST::FindSetting(u"BEVEL")) {}
};

}  // namespace

void parser::acquire_style(const STYL& style, const ELMT_FRMT& format) {
  static const svg_keywords keys;
  frame_attributes& a = m_builder.cur_attr();
  m_current_color = from_argb(format.color);
  // A value of 0 means that the style sets no colour, and the frame keeps its own. A colour with
  // alpha 0 paints nothing. The follow mark is cleared because the current colour has already been
  // put in here.
  auto paint = [&](uint32_t value, uint8_t& kind, rgba8& color, uint8_t follows) {
    if (!value) return;
    uint32_t c = value == CSS_COLOR_CURRENT ? format.color : value;
    if ((c >> 24) == 0) {
      kind = paint_none;
    } else {
      color = from_argb(c);
      kind = paint_color;
    }
    a.current_paint &= uint8_t(~follows);
  };
  paint(style.fill_color, a.fill_kind, a.fill_color, current_fill);
  paint(style.stroke_color, a.stroke_kind, a.stroke_color, current_stroke);
  if (style.opacity) a.opacity = uint8_t((format.opacity * a.inherited_opacity + 127) >> 8);
  // Fill and stroke opacities are inherited as they are, not multiplied.
  if (style.fill_opacity) a.fill_opacity = uint8_t(style.fill_opacity);
  if (style.stroke_opacity) a.stroke_opacity = uint8_t(style.stroke_opacity);
  if (style.fill_rule) a.even_odd = style.fill_rule == keys.evenodd;
  if (STYL::LayType(style.stroke_width) == CSS_TYPE_NUMBER) {
    // The style keeps the width in hundredths, so 250 is a line of 2.5 units.
    double w = STYL::LayQuantity(style.stroke_width) / 100.0;
    a.stroke_width = w < 0 ? 0 : w;
  }
  // Zero means the style does not set it. Keywords other than round and square, butt among them,
  // give cap 0.
  if (unsigned cap = style.stroke_linecap) a.line_cap = cap == keys.round ? 2 : cap == keys.square ? 1 : 0;
  if (unsigned join = style.stroke_linejoin)
    a.line_join = join == keys.round ? 2 : join == keys.bevel ? 3 : 0;
  if (style.stroke_miterlimit) a.miter_limit = style.stroke_miterlimit;
  if (style.transform_flags) {
    // Four functions of two arguments each, as the element style layer
    // keeps them: translations in pixels, scales in hundredths, rotations
    // in hundredths of a degree.
    trans_affine local;
    // The kind of function i sits in bits 2i and 2i + 1 of format.affine, and its arguments at the
    // same two indexes of transform_args. An affine value of 7 is thus a rotation followed in the
    // list by a translation; kind 0 is an unused place.
    for (int i = 0; i < 4; ++i) {
      double x = format.transform->transform_args[2 * i], y = format.transform->transform_args[2 * i + 1];
      switch ((format.affine >> (2 * i)) & 3) {
        case 1: local.premultiply(trans_affine_translation(x, y)); break;
        case 2: local.premultiply(trans_affine_scaling(x / 100, y / 100)); break;
        case 3: local.premultiply(trans_affine_rotation(deg2rad(x / 100))); break;
        default: break;
      }
    }
    a.transform.premultiply(local);
  }
  const ELMT_FONT& font = format.font;
  if (font.face) a.font_face = font.face;
  // One number packs three settings: weight in the low four bits, slant in the next four and
  // stretch in the byte above. 0x1024 is weight 4, slant 32 and stretch 4096. A part that is zero
  // leaves the frame's setting alone.
  if (font.style & 0xF) a.font_weight = font.style & 0xFu;
  if (font.style & 0xF0) a.font_slant = font.style & 0xF0u;
  if (font.style & 0xFF00) a.font_stretch = font.style & 0xFF00u;
  if (font.size > 0) a.font_size = font.size;
}

// ---- font shorthand

void parser::parse_font(const TEXT<char16_t>& text) {
  frame_attributes& a = m_builder.cur_attr();
  // The shorthand first puts these four back to their defaults, so nothing of an earlier font
  // shows through where the text is silent. The face is replaced only when a family is found.
  a.font_weight = 4;
  a.font_slant = 16;
  a.font_stretch = 4096;
  a.font_size = 16;
  TEXT<char16_t> families;
  bool first = true;
  const char16_t* p = text.data;
  const char16_t* end = p + text.count;
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) break;
    const char16_t* s = p;
    if (*s == '\'' || *s == '"') {
      char16_t quote = *s;
      // A quoted family is taken whole, spaces included. Without a closing quote it runs to the
      // end of the text.
      const char16_t* q = s + 1;
      while (q < end && *q != quote) ++q;
      if (!first) families.Append(u',');
      families.Append(TEXT<char16_t>(s + 1, q - s - 1));
      first = false;
      p = q < end ? q + 1 : q;
      continue;
    }
    while (p < end && *p != ' ') ++p;
    TEXT<char16_t> segment(s, p - s);
    const char16_t* g = segment.data;
    if (begins(g, "bold")) {
      a.font_weight = 7;
    } else if (begins(g, "italic")) {
      a.font_slant = 32;
    } else if (begins(g, "oblique")) {
      a.font_slant = 96;
    } else if (contains(g, "condensed")) {
      a.font_stretch = 1024;
    } else if (contains(g, "expanded")) {
      a.font_stretch = 16384;
    } else if (*g >= '0' && *g <= '9') {
      double n;
      int used = read_number(g, n);
      // With px the number is the size, and a percentage is taken of 16, so "150%" gives 24. A
      // bare number is a weight only while more text follows, as the 600 in "600 12px Arial".
      // Because px is tested as a prefix, the line height in "12px/1.5" is ignored.
      if (used && n > 0 && n < 100000) {
        const char16_t* unit = g + used;
        if (begins(unit, "px")) a.font_size = int(std::lround(n));
        else if (*unit == '%') a.font_size = int(std::lround(n)) * 16 / 100;
        else if (!*unit && p < end && n <= 900) a.font_weight = STYL_MNGR::BoldnessToWeight(unsigned(n));
      }
    } else if (begins(g, "caption") || begins(g, "menu") || begins(g, "status")) {
    } else {
      if (!first) families.Append(u',');
      families.Append(segment);
      first = false;
    }
  }
  // Without any family in the text the frame keeps its face, although size, weight, slant and
  // stretch have been reset.
  if (families.IsValid() || !first) m_builder.set_font_face(families.data, fonts());
}

// Null when the page, its styles or its font choice is not there. Otherwise the chooser is bound
// to the page's styles on each call; it belongs to the parser, so callers must not free it.
font_chooser* parser::fonts() const {
  if (!m_page || !m_page->styles || !m_page->choose_fonts) return nullptr;
  m_fonts.Bind(m_page->styles);
  return &m_fonts;
}

const char16_t* parser::face_family(unsigned face) const { return m_builder.family_of(face, fonts()); }

void parser::stringize_font(TEXT<char16_t>& text, unsigned mode) const {
  const frame_attributes& a = const_cast<builder&>(m_builder).cur_attr();
  for (unsigned i = 0; i < sizeof stretch_names / sizeof *stretch_names; ++i)
    if (a.font_stretch == 256u << i) text.Load(stretch_names[i]);
  // A mode other than 0 asks for the stretch name alone. The full form puts it first, as in
  // "normal bold 16px 'Arial'".
  if (mode != 0) return;
  if (a.font_weight == 7) text.Append(u" bold");
  if (a.font_slant == 32) text.Append(u" italic");
  else if (a.font_slant == 96) text.Append(u" oblique");
  char size[24];
  std::snprintf(size, sizeof size, " %dpx ", a.font_size);
  TEXT<char16_t> t;
  t.Load(size);
  text.Append(t);
  if (const char16_t* family = face_family(a.font_face)) {
    text.Append(u'\'');
    text.Append(TEXT<char16_t>(family));
    text.Append(u'\'');
  }
}

// ---- composition

int parser::parse_composition(const TEXT<char16_t>& text) {
  // Sets the operator and answers its number. An unknown name answers -1 and leaves the operator
  // in force unchanged.
  for (const auto& row : composition_modes) {
    if (text.data && equal(text.data, row.name)) {
      m_builder.cur_attr().composition = unsigned(row.number);
      return row.number;
    }
  }
  return -1;
}

void parser::stringize_composition(TEXT<char16_t>& text) const {
  unsigned c = const_cast<builder&>(m_builder).cur_attr().composition;
  // A number that is not in the table leaves text as the caller passed it.
  for (const auto& row : composition_modes)
    if (unsigned(row.number) == c) {
      text.Load(row.name);
      return;
    }
}

// ---- filter effects

void parser::parse_effects(const TEXT<char16_t>& text) {
  post_effects& e = m_builder.effects();
  const char16_t* begin = text.data;
  const char16_t* end = begin + text.count;
  trim(begin, end);
  TEXT<char16_t> t(begin, end - begin);
  // "none" resets every effect. Any other text changes just the effects it names, and the rest
  // keep their earlier values.
  if (equal(t.data, "none")) {
    e.init();
    return;
  }
  // Answers the place directly behind the name, which includes the opening parenthesis, so the
  // argument can be read from there. Null means the function does not occur.
  auto find = [&](const char* name) -> const char16_t* {
    for (const char16_t* p = t.data; *p; ++p)
      if (begins(p, name)) return p + std::strlen(name);
    return nullptr;
  };
  // Takes the number only when a percent sign follows. The bias turns brightness and contrast into
  // a distance from normal: "150%" is kept as 50 and "100%" as 0, which stringize_effects leaves
  // out.
  auto percent = [&](const char* name, int32_t& out, int bias) {
    const char16_t* p = find(name);
    if (!p) return;
    while (*p == ' ') ++p;
    double n;
    int used = read_number(p, n);
    if (used && n >= 0 && n < 1e6 && p[used] == '%') out = int32_t(std::lround(n)) - bias;
  };
  percent("brightness(", e.brightness, 100);
  percent("contrast(", e.contrast, 100);
  percent("grayscale(", e.grayscale, 0);
  if (const char16_t* p = find("blur(")) {
    while (*p == ' ') ++p;
    double n;
    int used = read_number(p, n);
    // Wants a unit beginning with p and rounds to whole pixels: "4.6px" becomes 5.
    if (used && n >= 0 && n < 1e6 && p[used] == 'p') e.blur = int32_t(std::lround(n));
  }
  if (const char16_t* p = find("drop-shadow(")) {
    // Filled in this order from the text: both offsets, then the blur. Unlike the blur function
    // above, these cut off the fraction, so "2.9px" is kept as 2.
    int32_t* fields[3] = {&e.shadow_dx, &e.shadow_dy, &e.shadow_blur};
    for (int32_t* f : fields) {
      while (*p == ' ') ++p;
      double n;
      int used = read_number(p, n);
      *f = int32_t(n < -1e6 ? -1e6 : n > 1e6 ? 1e6 : n);
      p += used;
      while (*p && *p != ' ' && *p != ')') ++p;
    }
    e.shadow_color = parse_color(p);
  }
}

namespace {

// A length of a filter function in user units: a plain number is one, and
// absolute units convert at 96 units to the inch.
bool filter_length(const std::u16string& word, double& out) {
  double n;
  int used = read_number(word.c_str(), n);
  if (!used) return false;
  // The rest of the word must be one of the units exactly. "12pt" gives 16, while "2em" is refused
  // and out stays unwritten.
  std::u16string unit = word.substr(size_t(used));
  static const struct {
    const char16_t* name;
    double scale;
  } units[] = {{u"", 1}, {u"px", 1}, {u"mm", 96 / 25.4}, {u"cm", 96 / 2.54}, {u"in", 96}, {u"pt", 96 / 72.0},
               {u"pc", 16}};
  for (const auto& u : units)
    if (unit == u.name) {
      out = n * u.scale;
      return true;
    }
  return false;
}

}  // namespace

// The blur() and drop-shadow() functions of an element's filter, which
// that element alone is drawn through; "none" and references to filter
// elements leave it unfiltered.
void parser::read_filter_functions(const char16_t* value, frame_attributes& a) {
  // Cleared before anything is read, so each early return below leaves the element without blur,
  // and with a shadow of alpha 0.
  a.filter_blur = 0;
  a.filter_shadow_color = rgba8(0, 0, 0, 0);
  std::u16string text(value);
  bool invalid = false;
  // Collects the words between the function's parentheses. The depth count keeps a nested colour
  // together: "2px 3px rgba(0, 0, 0, 0.5)" is three words, and the commas inside rgba do not make
  // the text invalid.
  auto arguments = [&](const char16_t* name) {
    std::vector<std::u16string> words;
    size_t at = text.find(name);
    if (at == std::u16string::npos) return words;
    size_t i = at + std::char_traits<char16_t>::length(name), depth = 0;
    std::u16string word;
    for (; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c == ')' && depth == 0) break;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ',' && depth == 0) {
        invalid = true;  // arguments are parted by spaces only
      } else if ((c == ' ' || c == '\t' || c == '\n') && depth == 0) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
    return words;
  };
  // A function written otherwise than it may be leaves the element as it is.
  std::vector<std::u16string> blur = arguments(u"blur(");
  std::vector<std::u16string> shadow = arguments(u"drop-shadow(");
  // Tested after both functions have been read, because either can set the flag: a stray comma in
  // the shadow drops the blur as well.
  if (invalid || blur.size() > 1) return;
  double d;
  if (!blur.empty() && filter_length(blur[0], d) && d > 0) a.filter_blur = float(d);
  if (shadow.empty()) return;
  double lengths[3] = {0, 0, 0};
  int count = 0;
  rgba8 colour(0, 0, 0, 255);
  for (const std::u16string& w : shadow) {
    double n;
    // Words may come in any order: "red 2px 3px" works too. A third length is the blur and may not
    // be negative. A word that is neither a usable length nor a colour ends the reading without a
    // shadow.
    if (filter_length(w, n) && count < 3 && (n >= 0 || count < 2)) {
      lengths[count++] = n;
    } else if (!read_color(w.c_str(), colour)) {
      return;
    }
  }
  // Both offsets are required; blur and colour may be missing and are then 0 and opaque black. The
  // frame is written only from here on, so a half-read shadow never reaches it.
  if (count < 2) return;
  a.filter_shadow_dx = float(lengths[0]);
  a.filter_shadow_dy = float(lengths[1]);
  a.filter_shadow_blur = float(lengths[2]);
  a.filter_shadow_color = colour;
}

// Writes the effects that are set, in a fixed order and each followed by a space; a brightness of
// 50 becomes "brightness(150%) ". The shadow counts as set when its colour has any alpha. With
// nothing set the result is empty text.
void parser::stringize_effects(TEXT<char16_t>& text) const {
  const post_effects& e = const_cast<builder&>(m_builder).effects();
  char buffer[160];
  TEXT<char> out;
  if (e.brightness) std::snprintf(buffer, sizeof buffer, "brightness(%d%%) ", e.brightness + 100), out.Append(buffer);
  if (e.contrast) std::snprintf(buffer, sizeof buffer, "contrast(%d%%) ", e.contrast + 100), out.Append(buffer);
  if (e.grayscale) std::snprintf(buffer, sizeof buffer, "grayscale(%d%%) ", e.grayscale), out.Append(buffer);
  if (e.blur) std::snprintf(buffer, sizeof buffer, "blur(%dpx) ", e.blur), out.Append(buffer);
  if (e.shadow_color.a) {
    std::snprintf(buffer, sizeof buffer, "drop-shadow(%dpx %dpx %dpx rgba(%d,%d,%d,%s)) ", e.shadow_dx, e.shadow_dy,
                  e.shadow_blur, e.shadow_color.r, e.shadow_color.g, e.shadow_color.b,
                  fixed6(e.shadow_color.a / 255.0).c_str());
    out.Append(buffer);
  }
  text.Load(out.data, out.count);
}

}  // namespace svg
}  // namespace agg
