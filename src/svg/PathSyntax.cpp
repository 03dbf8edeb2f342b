// The small languages inside SVG attribute values: path data, transform
// lists, numbers with percentages, number lists, the viewBox, sizes with
// units and id references. Numbers never go through the process locale, so
// a reading on one thread cannot be upset by another thread's setlocale.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "svg/SvgReader.h"

namespace agg {
namespace svg {

namespace {

// Factor from degrees to radians, the unit in which trans_affine_rotation and trans_affine_skewing
// take their angles: 90 becomes about 1.5708.
constexpr double degrees = 3.14159265358979323846 / 180.0;
// Longest number text converted; longer digit runs are still consumed.
constexpr int number_text_limit = 96;

// The mask must hold four 64-bit words, one bit for each byte value. The top two bits of a byte
// pick the word and the low six the bit, so 'M' (77) is bit 13 of word 1.
void set_bits(uint64_t* mask, const char* chars) {
  std::memset(mask, 0, 4 * sizeof(uint64_t));
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(chars); *c; ++c)
    mask[*c >> 6] |= uint64_t(1) << (*c & 63);
}

bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// The group's number-start class: digits, signs, the point and e or E.
bool starts_group_number(unsigned c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Converts the number at the very start of text and answers how many units it took; blanks are not
// skipped here. "-1.5e2px" gives -150 and 6, leaving the unit to the caller. Null text or text
// without a digit gives value 0 and answer 0.
template<class C> int read_number_of(const C* text, double& value) {
  value = 0;
  if (!text) return 0;
  int i = 0;
  char buffer[number_text_limit + 8];
  int n = 0;
  // Drops characters past the limit while the loops around it still advance i, so the count
  // answered covers the whole digit run.
  auto keep = [&](unsigned c) {
    if (n < number_text_limit) buffer[n++] = char(c);
  };
  bool negative = false;
  // The sign is kept out of the buffer because from_chars rejects a leading plus.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int digits = 0;
  while (is_digit(unsigned(text[i]))) keep(unsigned(text[i++])), ++digits;
  if (text[i] == '.') {
    keep('.');
    ++i;
    while (is_digit(unsigned(text[i]))) keep(unsigned(text[i++])), ++digits;
  }
  if (!digits) return 0;
  if (text[i] == 'e' || text[i] == 'E') {
    // An exponent counts only when a digit follows it. "2e3" is 2000, while "2em" reads as 2 and
    // leaves "em" for the unit tests of parse_image_size.
    int j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (is_digit(unsigned(text[j]))) {
      keep('e');
      for (int k = i + 1; k < j; ++k) keep(unsigned(text[k]));
      i = j;
      while (is_digit(unsigned(text[i]))) keep(unsigned(text[i++]));
    }
  }
  double v = 0;
  std::from_chars_result r = std::from_chars(buffer, buffer + n, v, std::chars_format::general);
  // Out of range of a double: no meaningful coordinate, taken as 0.
  if (r.ec != std::errc() || !std::isfinite(v)) v = 0;
  value = negative ? -v : v;
  return i;
}

}  // namespace

int read_number(const char16_t* text, double& value) { return read_number_of(text, value); }
int read_number(const char* text, double& value) { return read_number_of(text, value); }

// ---- path_tokenizer

path_tokenizer::path_tokenizer() : m_source(nullptr), m_last_command(0) {
  set_bits(m_command_mask, "MmLlHhVvCcSsQqTtAaBbRrEZz");
  set_bits(m_number_mask, "0123456789+-.");
  set_bits(m_separator_mask, " ,\t\n\r\f");
}

// Keeps the pointer, not a copy, so the text must outlive the reading. With the last command
// cleared, data that begins with a number makes read_command answer 0.
void path_tokenizer::set_source(const char* text) {
  m_source = text;
  m_last_command = 0;
}

void path_tokenizer::skip_separators() {
  while (m_source && *m_source && is(m_separator_mask, (unsigned char)*m_source)) ++m_source;
}

// Answers the next command letter, or the last one again when a number stands where a letter
// could; that number is not consumed. "L 1 2 3 4" so gives L twice, the second time marked as
// repeated. The end of the text or a foreign character gives 0.
unsigned path_tokenizer::read_command() {
  skip_separators();
  m_repeated = false;
  if (!m_source || !*m_source) return 0;
  unsigned char c = (unsigned char)*m_source;
  if (is(m_command_mask, c)) {
    ++m_source;
    m_last_command = c;
    return c;
  }
  if (!is(m_number_mask, c)) return 0;
  m_repeated = true;
  return m_last_command;
}

// NAN stands for a missing value, since 0 is a valid coordinate. In that case the position moves
// past separators at most.
double path_tokenizer::read_value() {
  skip_separators();
  if (!m_source || !*m_source || !is(m_number_mask, (unsigned char)*m_source)) return NAN;
  double v;
  int used = read_number(m_source, v);
  if (!used) return NAN;
  m_source += used;
  return v;
}

// Takes exactly one character, because flags may be written without separators: in "0110" the
// flags are 0 and 1 and the next value is 10, where read_value would take all four digits as one
// number.
bool path_tokenizer::read_flag(bool& flag) {
  skip_separators();
  if (!m_source || (*m_source != '0' && *m_source != '1')) return false;
  flag = *m_source++ == '1';
  return true;
}

// ---- path data

namespace {

// Whether a smooth command (S or T) reflects the control point of the
// previous command: only a cubic after a cubic, a quadratic after a
// quadratic.
bool smooth_reflects(unsigned command, unsigned previous) {
  if (command == 'S') return previous == 'C' || previous == 'S';
  if (command == 'T') return previous == 'Q' || previous == 'T';
  return true;
}

}  // namespace

void parser::parse_path_points(const char16_t* text) {
  if (!text) return;
  // Path data is ASCII; other units are narrowed to their low byte.
  std::string bytes;
  for (const char16_t* p = text; *p; ++p) bytes += char(*p & 0xFF);
  m_tokenizer.set_source(bytes.c_str());
  builder& b = m_builder;
  unsigned previous = 0;  // the last command drawn, in upper case
  for (;;) {
    const char* before = m_tokenizer.position();
    unsigned c = m_tokenizer.read_command();
    if (!c) break;
    unsigned upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    // A smooth curve reflects only the control point of a curve of its own
    // kind; after any other command its first control point is the
    // current point.
    double here_x = 0, here_y = 0;
    if (!smooth_reflects(upper, previous) && b.storage().total_vertices())
      b.storage().last_vertex(&here_x, &here_y);
    bool error = false;
    bool rel = c >= 'a' && c <= 'z' && c != 'e';
    double v[8];
    // Stops at the first missing value, and the caller then draws nothing for that command. What
    // was read stays consumed, so in "L 5 M 1 1" the L is dropped and the loop goes on with the M.
    auto values = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (std::isnan(v[i] = m_tokenizer.read_value())) return false;
      return true;
    };
    switch (c) {
      case 'M':
      case 'm':
        if (values(2)) b.move_to(v[0], v[1], rel);
        // Further pairs after a move are lines: "M 0 0 10 0" moves to the origin and draws to (10,
        // 0). The letter set here is what read_command gives back for the repeated numbers.
        m_tokenizer.set_last_command(rel ? 'l' : 'L');
        break;
      case 'L':
      case 'l':
        if (values(2)) b.line_to(v[0], v[1], rel);
        break;
      case 'H':
      case 'h':
        if (values(1)) b.hline_to(v[0], rel);
        break;
      case 'V':
      case 'v':
        if (values(1)) b.vline_to(v[0], rel);
        break;
      case 'C':
      case 'c':
        if (values(6)) b.curve4(v[0], v[1], v[2], v[3], v[4], v[5], rel);
        break;
      case 'S':
      case 's':
        if (!values(4)) break;
        // Without a curve to reflect, the first control point is the current point. That is offset
        // 0 in relative coordinates and the point fetched above in absolute ones.
        if (smooth_reflects(upper, previous))
          b.curve4(v[0], v[1], v[2], v[3], rel);
        else
          b.curve4(rel ? 0 : here_x, rel ? 0 : here_y, v[0], v[1], v[2], v[3], rel);
        break;
      case 'Q':
      case 'q':
        if (values(4)) b.curve3(v[0], v[1], v[2], v[3], rel);
        break;
      case 'T':
      case 't':
        if (!values(2)) break;
        if (smooth_reflects(upper, previous))
          b.curve3(v[0], v[1], rel);
        else
          b.curve3(rel ? 0 : here_x, rel ? 0 : here_y, v[0], v[1], rel);
        break;
      case 'A':
      case 'a': {
        if (!values(3)) break;
        bool large = false, sweep = false;
        // A flag other than 0 or 1 is an error: the path ends before it.
        if (!m_tokenizer.read_flag(large) || !m_tokenizer.read_flag(sweep)) {
          error = true;
          break;
        }
        // The two initialisers run in order, so x is taken from the text before y.
        double x = m_tokenizer.read_value(), y = m_tokenizer.read_value();
        if (!std::isnan(x) && !std::isnan(y)) b.arc_to(v[0], v[1], v[2], large, sweep, x, y, rel);
        break;
      }
      case 'E': {
        if (!values(7)) break;
        bool anticlockwise = false;
        m_tokenizer.read_flag(anticlockwise);
        b.ellipsoid(v[0], v[1], v[2], v[3], v[4], v[5], v[6], anticlockwise);
        break;
      }
      case 'Z':
      case 'z':
        // Numbers after a close repeat nothing: the path ends there.
        if (m_tokenizer.repeated()) break;
        b.close_subpath();
        break;
      // The numbers of B and R are consumed, one and three at a time, without drawing, so that the
      // commands after them are still reached.
      case 'B':
      case 'b':
        values(1);
        break;
      case 'R':
      case 'r':
        values(3);
        break;
      default:
        break;
    }
    // A repeated command that consumed nothing (a lone sign, numbers after
    // a close) would repeat for ever: the path ends there.
    if (error || m_tokenizer.position() == before) break;
    previous = upper;
  }
  // The tokenizer points into the local string, which is gone once this method returns.
  m_tokenizer.set_source(nullptr);
}

// ---- transform lists

int parser::parse_number_group(const char16_t* text, double* values, int max, int& count) {
  // Count is what was stored, never above max, while the answer is the number of units passed,
  // closing parenthesis included. parse_transform relies on that answer to go on behind the group.
  count = 0;
  const char16_t* p = text;
  while (*p && *p != '(') ++p;
  if (*p == '(') ++p;
  while (*p && *p != ')') {
    if (starts_group_number(*p)) {
      double v;
      int used = read_number(p, v);
      if (used) {
        // Numbers beyond max are consumed but not kept, so a seventh number in a matrix does not
        // spoil the first six.
        if (count < max) values[count++] = v;
        p += used;
        continue;
      }
    }
    // A character that begins no number (as the e of "deg") is passed over.
    ++p;
  }
  if (*p == ')') ++p;
  return int(p - text);
}

// Fewer than six numbers leave m as it was, yet the group is still passed over. premultiply makes
// the function listed last act first on a point: "translate(10,0) scale(2)" takes x = 3 to 6 and
// then to 16.
int parser::parse_matrix(const char16_t* text, trans_affine& m) {
  double v[6];
  int n;
  int used = parse_number_group(text, v, 6, n);
  if (n == 6) m.premultiply(trans_affine(v[0], v[1], v[2], v[3], v[4], v[5]));
  return used;
}

int parser::parse_translate(const char16_t* text, trans_affine& m) {
  double v[2];
  int n;
  int used = parse_number_group(text, v, 2, n);
  // A single number moves along x alone; an empty group changes nothing.
  if (n == 1) v[1] = 0;
  if (n > 0) m.premultiply(trans_affine_translation(v[0], v[1]));
  return used;
}

int parser::parse_rotate(const char16_t* text, trans_affine& m) {
  double v[3];
  int n;
  int used = parse_number_group(text, v, 3, n);
  if (n == 1) {
    m.premultiply(trans_affine_rotation(v[0] * degrees));
  } else if (n == 3) {
    // Three numbers turn about a point: it is moved to the origin, the rotation applied, and the
    // point moved back. "rotate(90 10 0)" therefore leaves (10, 0) in place.
    trans_affine t = trans_affine_translation(-v[1], -v[2]);
    t *= trans_affine_rotation(v[0] * degrees);
    t *= trans_affine_translation(v[1], v[2]);
    m.premultiply(t);
  }
  return used;
}

int parser::parse_scale(const char16_t* text, trans_affine& m) {
  double v[2];
  int n;
  int used = parse_number_group(text, v, 2, n);
  // One factor scales both axes alike.
  if (n == 1) v[1] = v[0];
  if (n > 0) m.premultiply(trans_affine_scaling(v[0], v[1]));
  return used;
}

// The angle becomes a horizontal shear by its tangent: "skewX(45)" moves a point sideways by its
// own y. parse_skew_y does the same with the axes exchanged.
int parser::parse_skew_x(const char16_t* text, trans_affine& m) {
  double v[1];
  int n;
  int used = parse_number_group(text, v, 1, n);
  if (n > 0) m.premultiply(trans_affine_skewing(v[0] * degrees, 0.0));
  return used;
}

int parser::parse_skew_y(const char16_t* text, trans_affine& m) {
  double v[1];
  int n;
  int used = parse_number_group(text, v, 1, n);
  if (n > 0) m.premultiply(trans_affine_skewing(0.0, v[0] * degrees));
  return used;
}

trans_affine parser::parse_transform(const char16_t* text) {
  trans_affine m;
  if (!text) return m;
  // One row for each transform function. The length leaves out the terminator, and the reader is
  // handed the text directly behind the name.
  struct function {
    const char16_t* name;
    int length;
    int (parser::*read)(const char16_t*, trans_affine&);
  };
  static const function functions[] = {
      {u"matrix", 6, &parser::parse_matrix}, {u"translate", 9, &parser::parse_translate},
      {u"rotate", 6, &parser::parse_rotate}, {u"scale", 5, &parser::parse_scale},
      {u"skewX", 5, &parser::parse_skew_x},  {u"skewY", 5, &parser::parse_skew_y},
  };
  const char16_t* p = text;
  while (*p) {
    const function* found = nullptr;
    // Names are matched at the current position, case included. Where none fits, one character is
    // passed over, which is how blanks, commas and unknown functions are skipped.
    for (const function& f : functions) {
      int i = 0;
      while (i < f.length && p[i] == f.name[i]) ++i;
      if (i == f.length) {
        found = &f;
        break;
      }
    }
    if (found)
      p += (this->*found->read)(p + found->length, m) + found->length;
    else
      ++p;
  }
  return m;
}

// ---- numbers, lists, sizes, references

double parser::parse_number(const char16_t* text, unsigned axis) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  double v;
  int used = read_number(text, v);
  // A percentage is taken of the base that the axis selects: "50%" on axis_x with a base of 400
  // gives 200. When none of the three axes applies it is a plain fraction, 0.5.
  if (used && text[used] == '%') {
    if (axis == axis_x) v *= m_percent_base_x;
    if (axis == axis_y) v *= m_percent_base_y;
    // Lengths that belong to neither axis use the root mean square of both bases: 300 and 400 give
    // about 353.55, so 10% is about 35.36.
    if (axis == axis_diagonal)
      v *= std::sqrt((m_percent_base_x * m_percent_base_x + m_percent_base_y * m_percent_base_y) / 2);
    v /= 100;
  }
  return v;
}

// Stricter than parse_number: after the number only a percent sign and blanks may follow. "50%"
// gives 0.5 and true; "0.5x" answers false although value has been written, so callers must test
// the answer first.
bool parser::parse_fraction(const char16_t* text, double& value) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  int used = read_number(text, value);
  if (!used) return false;
  text += used;
  if (*text == '%') {
    value /= 100;
    ++text;
  }
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return *text == 0;
}

// Answers how many values were stored; entries past that count are not touched. Reading ends at
// max or at the first thing that is no number. Percentages refer to the x base, so "5, 10%" with a
// base of 200 gives 5 and 20.
int parser::parse_number_list(const char16_t* text, double* values, int max) {
  int count = 0;
  if (!text) return 0;
  const char16_t* p = text;
  while (count < max && *p) {
    while (*p && (*p <= 32 || *p == ',')) ++p;
    double v;
    int used = read_number(p, v);
    if (!used) break;
    p += used;
    if (*p == '%') {
      v = v * m_percent_base_x / 100;
      ++p;
    }
    values[count++] = v;
  }
  return count;
}

// Fields that are missing are 0, and null text gives four zeros. The answer is true only when
// width and height, the last two values, are both above zero, so a caller may divide by them.
bool parser::parse_view_box(const char16_t* text, double* values) {
  const char16_t* p = text;
  for (int i = 0; i < 4; ++i) {
    values[i] = 0;
    if (!p) continue;
    if (starts_group_number(*p)) read_number(p, values[i]);
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  return values[2] > 0 && values[3] > 0;
}

double parser::parse_image_size(const char16_t* text) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  double v;
  int used = read_number(text, v);
  const char16_t* u = text + used;
  if (!used || *u <= 32) return v;
  // Tests for a prefix, so the order of the checks matters: "mm" comes before the single m, which
  // must in addition end the text or be followed by a space.
  auto is = [u](const char16_t* unit) {
    int i = 0;
    while (unit[i] && u[i] == unit[i]) ++i;
    return unit[i] == 0;
  };
  if (is(u"px")) return v;
  if (is(u"pt")) return v * 1.3;
  if (is(u"em") || is(u"ex")) return v * 16;
  if (is(u"pc")) return v * 14.7613116;
  if (is(u"mm")) return v * 3.5;
  if (is(u"cm")) return v * 35;
  if (u[0] == 'm' && (u[1] == 0 || u[1] == ' ')) return v * 3500;
  if (is(u"in")) return v * 88.9;
  // A percentage comes back negated, "50%" as -50, which sets it apart from a positive length.
  if (u[0] == '%') return -v;
  return v;
}

const char16_t* parser::parse_reference(const char16_t* text, int& length) {
  // The id returned points into text and is not terminated, so it is valid only together with
  // length and while text lives. "(#a)" gives "a" with length 1; text that does not lead to a #
  // gives null.
  length = 0;
  if (!text) return nullptr;
  while (*text == ' ' || *text == '(' || *text == '\'') ++text;
  if (*text != '#') return nullptr;
  const char16_t* id = ++text;
  while (*text && *text != ' ' && *text != ')' && *text != '\'') ++text;
  length = int(text - id);
  return id;
}

}  // namespace svg
}  // namespace agg
