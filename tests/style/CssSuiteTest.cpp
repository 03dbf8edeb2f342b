// The css-parsing-tests suite: colour files through the colour parsers, An+B
// through the selector builder, and the syntax files through the sheet
// parser at the level the engine keeps: the rules it files (selectors,
// declarations, importance) from a whole text must be those it files from
// each rule or declaration of the expected result on its own.
// Cases deliberately not passed are listed, each with its reason, in
// CssParsingNonPasses.txt; any other failure, and any listed case that now
// passes, fails the run. VELUNOR_UPDATE_REFERENCES=1 prints the failures in
// the list's format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Suites.h"
#include "SuiteJson.h"
#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Runs the JSON cases of the suite through the style manager and compares the outcome with the
// expected result. Colours go through StoredColor and SameColor, and An+B formulas are compared by
// the positions they match. For syntax files the expected tree is written back as CSS text and
// parsed by the same engine, so that two dumps of filed rules or declarations can be compared as
// strings. In all three tests a case is keyed by its escaped input, and a mismatch between its
// result and the list of non-passes is reported.
std::string Escape(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    // Tabs and line ends have to be escaped because the list separates fields by tabs and entries
    // by lines. Doubling the backslash keeps a real one distinct from an escape.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += char(c);
    else {
      char b[8];
      snprintf(b, sizeof b, "\\u%04X", unsigned(c));
      out += b;
    }
  }
  return out;
}

using NON_PASSES = std::map<std::string, std::set<std::string>>;  // file -> escaped inputs

// Reads lines of file name, tab, escaped input, tab, reason. If the list cannot be opened the
// result is empty, and each failing case is then reported.
NON_PASSES LoadNonPasses() {
  NON_PASSES list;
  std::ifstream in(std::string(VELUNOR_SOURCE_ROOT) + "/tests/style/CssParsingNonPasses.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // When a is npos, a + 1 wraps to 0 and b is meaningless, but the next line rejects the entry
    // before b is used.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    // The second tab is required even when no reason follows; lines printed in update mode end
    // with it.
    if (a == std::string::npos || b == std::string::npos) continue;
    list[line.substr(0, a)].insert(line.substr(a + 1, b - a - 1));
  }
  return list;
}

bool IsCssSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Comments dropped, escapes decoded and the ends trimmed: what the sheet
// tokenizer hands the value parsers for a single component.
std::u16string Component(const std::u16string& in) {
  std::u16string out;
  for (size_t i = 0; i < in.size();) {
    if (in.compare(i, 2, u"/*") == 0) {
      size_t end = in.find(u"*/", i + 2);
      // A comment that is never closed swallows the rest of the text.
      i = end == std::u16string::npos ? in.size() : end + 2;
      continue;
    }
    // A backslash at the very end or before a line feed is no escape and is copied as it stands.
    if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] != '\n') {
      ++i;
      unsigned v = 0;
      size_t k = 0;
      // Up to six hex digits form the code. Units from 128 up are replaced by 0 for the test,
      // since isxdigit is defined only for values that fit an unsigned char.
      for (; k < 6 && i < in.size() && isxdigit(in[i] < 128 ? int(in[i]) : 0); ++k, ++i)
        v = v * 16 + unsigned(isdigit(in[i]) ? in[i] - '0' : (in[i] | 0x20) - 'a' + 10);
      if (k) {
        // One space after the digits belongs to the escape, so "\41 b" becomes "Ab". Without this
        // the name would fall apart into two.
        if (i < in.size() && IsCssSpace(in[i])) ++i;
        // A code of zero is replaced by U+FFFD.
        out += char16_t(v ? v : 0xFFFD);
      } else {
        out += in[i++];
      }
      continue;
    }
    out += in[i++];
  }
  size_t a = 0, b = out.size();
  while (a < b && IsCssSpace(out[a])) ++a;
  while (b > a && IsCssSpace(out[b - 1])) --b;
  return out.substr(a, b - a);
}

// The colour the engine stores for a component of a color declaration, or
// -1 for none.
int64_t StoredColor(const std::u16string& input) {
  std::u16string c = Component(input);
  if (c.empty()) return -1;
  STYL_MNGR m;
  m.BeginDeclaration(STYL_RGST::FindCategory(u"color"), false);
  int ok;
  size_t open = c.find(u'(');
  // Three routes: a # colour goes to AssignColor with kind 0, a function is split into name and
  // arguments, and any other text is tried as a keyword.
  if (c[0] == '#') {
    TEXT<char16_t> t(c.data(), long(c.size()));
    ok = m.AssignColor(t, 0);
  } else if (open != std::u16string::npos) {
    if (c.back() != ')') return -1;
    TEXT<char16_t> name(c.data(), long(open));
    // AssignCode leaves the code it recognised in pendingCode; a function outside the rgb to hsla
    // range is no colour.
    if (!m.AssignCode(name) || m.pendingCode < CSS_FUNCTION_RGB || m.pendingCode > CSS_FUNCTION_HSLA)
      return -1;
    // Leaves out the name and both brackets: "rgb(1,2,3)" has size 10 and open 3, so 5 units
    // remain, "1,2,3".
    TEXT<char16_t> args(c.data() + open + 1, long(c.size() - open - 2));
    // Relies on the deferred types following the same order as the function codes, so the distance
    // from rgb picks the kind.
    ok = m.AssignColor(args, CSS_TYPE_DEFERRED_RGB + m.pendingCode - CSS_FUNCTION_RGB);
  } else {
    for (char16_t u : c)
      if (IsCssSpace(u)) return -1;  // more than one component
    TEXT<char16_t> t(c.data(), long(c.size()));
    // Setting keywords are tried first, then colour names.
    ok = m.AssignCode(t) || m.AssignName(t);
  }
  // Being accepted is not enough: a keyword that is no colour or a deferred text leaves other
  // entries and counts as none.
  if (!ok || m.LayEntryCount() != 1 || m.LayEntries()[0].type != CSS_TYPE_COLOR) return -1;
  // Going through uint32_t keeps an opaque colour from becoming negative, which leaves -1 free to
  // mean no colour.
  return int64_t(uint32_t(m.LayEntries()[0].value));
}

// An expected null means that no colour may be stored, a string stands for the current colour, and
// an array of four holds red, green, blue and alpha.
bool SameColor(int64_t stored, const SUITE_JSON& expected, double channelScale) {
  if (expected.kind == SUITE_JSON::Null) return stored < 0;
  if (stored < 0) return false;
  if (expected.kind == SUITE_JSON::String) return stored == CSS_COLOR_CURRENT;
  if (expected.kind != SUITE_JSON::Array || expected.items.size() != 4 || stored == CSS_COLOR_CURRENT)
    return false;
  // The transparent marker is compared as zero in all four channels.
  uint32_t argb = stored == CSS_COLOR_TRANSPARENT ? 0 : uint32_t(stored);
  const unsigned got[4] = {argb >> 16 & 255, argb >> 8 & 255, argb & 255, argb >> 24};
  for (int k = 0; k < 4; ++k) {
    // channelScale brings the file's colour channels to 0 to 255: 255 for files that use 0 to 1,
    // and 1 for the keyword file. Alpha is 0 to 1 in each of them.
    double scale = k < 3 ? channelScale : 255;
    // Clamps in the file's own unit, then scales and rounds. With scale 255, 0.5 becomes 127.5 and
    // rounds to 128, so a stored 127 still passes the tolerance of one.
    double want = std::lround(std::fmin(std::fmax(expected.items[size_t(k)].number, 0), 255 / scale) * scale);
    // Integer arithmetic of the percent forms may land one step below.
    if (std::fabs(double(got[k]) - want) > 1) return false;
  }
  return true;
}

// The name serves as path within the suite, as key in the list of non-passes and, cut at the dot,
// as the test's name.
struct SUITE_FILE {
  const char* name;
  double channelScale;
};

class CssColorSuite : public ::testing::TestWithParam<SUITE_FILE> {};

TEST_P(CssColorSuite, CasesPassOrAreListed) {
  const SUITE_FILE& f = GetParam();
  SUITE_JSON cases;
  std::string path = SuitePath(std::string("css-parsing-tests/") + f.name);
  // Without the suite on disk the test is skipped, not failed.
  if (!std::ifstream(path)) GTEST_SKIP() << "css-parsing-tests suite not found at " << path;
  ASSERT_TRUE(SUITE_JSON_READER::Load(path, cases));
  ASSERT_EQ(cases.kind, SUITE_JSON::Array);
  NON_PASSES list = LoadNonPasses();
  // Indexing creates an empty set for a file with no entries, which is why list is not const.
  const std::set<std::string>& listed = list[f.name];
  bool update = getenv("VELUNOR_UPDATE_REFERENCES") != nullptr;
  int passed = 0, total = 0;
  // Input and expected result alternate in one flat array, hence steps of two.
  for (size_t i = 0; i + 1 < cases.items.size(); i += 2) {
    const std::u16string& input = cases.items[i].text;
    std::string key = Escape(input);
    bool pass = SameColor(StoredColor(input), cases.items[i + 1], f.channelScale);
    ++total;
    passed += pass;
    bool isListed = listed.count(key) != 0;
    if (update && !pass) printf("%s\t%s\t\n", f.name, key.c_str());
    // Equality is the error in both directions: passed and listed means a stale entry, failed and
    // unlisted means a new failure.
    if (!update && pass == isListed)
      ADD_FAILURE() << (pass ? "listed but passes: " : "fails: ") << key;
  }
  printf("%s: %d of %d pass\n", f.name, passed, total);
}

INSTANTIATE_TEST_SUITE_P(Files, CssColorSuite,
                         ::testing::Values(SUITE_FILE{"color3.json", 255},
                                           SUITE_FILE{"color3_hsl.json", 255},
                                           SUITE_FILE{"color3_keywords.json", 1}),
                         [](const ::testing::TestParamInfo<SUITE_FILE>& p) {
                           std::string n = p.param.name;
                           // Test names may hold only letters, digits and underscores, so the
                           // extension is cut off.
                           n = n.substr(0, n.find('.'));
                           return n;
                         });

// Which of the first 100 sibling positions (1-based) an nth step matches,
// read as matching reads it: 0-based position, modulo a from 2 on, against g.
std::vector<bool> StepPositions(const RULE::SLCT& step) {
  // The top four bits hold the step a and the next four the offset g.
  unsigned a = step.word >> 28, g = step.word >> 24 & 15;
  // Index 0 stays unused so that positions can be used as indexes directly.
  std::vector<bool> hit(101, false);
  for (unsigned p = 1; p <= 100; ++p) {
    // Working from 0, 2n+1 appears as a = 2 and g = 0: positions 1, 3 and 5 give i = 0, 2 and 4.
    // With the up-to flag, g = 2 hits positions 1 to 3.
    unsigned i = p - 1;
    if (step.flags & CSS_STEP_NTH_UP_TO) hit[p] = i <= g;
    else if (step.flags & CSS_STEP_NTH_FROM) hit[p] = i >= g;
    else if (a >= 2) hit[p] = i % a == g;
    else hit[p] = i == g;
  }
  return hit;
}

// Marks the positions p = a * k + b for whole k from 0 up. For -n+3, k is 3 - p, so 1, 2 and 3
// match. The case a = 0 is handled apart to avoid dividing by zero.
std::vector<bool> FormulaPositions(double a, double b) {
  std::vector<bool> hit(101, false);
  for (int p = 1; p <= 100; ++p) {
    if (a == 0) hit[size_t(p)] = p == b;
    else {
      double k = (p - b) / a;
      hit[size_t(p)] = k >= 0 && k == std::floor(k);
    }
  }
  return hit;
}

TEST(CssAnPlusBSuite, CasesPassOrAreListed) {
  const char* file = "An+B.json";
  SUITE_JSON cases;
  std::string path = SuitePath(std::string("css-parsing-tests/") + file);
  if (!std::ifstream(path)) GTEST_SKIP() << "css-parsing-tests suite not found at " << path;
  ASSERT_TRUE(SUITE_JSON_READER::Load(path, cases));
  NON_PASSES list = LoadNonPasses();
  const std::set<std::string>& listed = list[file];
  bool update = getenv("VELUNOR_UPDATE_REFERENCES") != nullptr;
  int passed = 0, total = 0;
  for (size_t i = 0; i + 1 < cases.items.size(); i += 2) {
    const std::u16string& input = cases.items[i].text;
    const SUITE_JSON& want = cases.items[i + 1];
    STYL_MNGR m;
    std::u16string c = Component(input);
    TEXT<char16_t> t(c.data(), long(c.size()));
    // On success the parsed formula is left in m.step, which is read below only when ok is true.
    bool ok = !c.empty() && m.DumpSelectorRange(t);
    bool pass;
    if (want.kind == SUITE_JSON::Null) pass = !ok;
    else pass = ok && StepPositions(m.step) == FormulaPositions(want.items[0].number, want.items[1].number);
    std::string key = Escape(input);
    ++total;
    passed += pass;
    if (update && !pass) printf("%s\t%s\t\n", file, key.c_str());
    if (!update && pass == (listed.count(key) != 0))
      ADD_FAILURE() << (pass ? "listed but passes: " : "fails: ") << key;
  }
  printf("%s: %d of %d pass\n", file, passed, total);
}

// ---- syntax files

bool PlainIdentUnit(char16_t c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-') return true;
  return !first && c >= '0' && c <= '9';
}

// The closing space ends the escape, so a hex letter that follows is not drawn into it.
std::u16string HexEscape(char16_t c) {
  char b[12];
  snprintf(b, sizeof b, "\\%X ", unsigned(c ? c : 0xFFFD));
  return std::u16string(b, b + strlen(b));
}

std::u16string EscapeIdent(const std::u16string& name) {
  std::u16string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // A digit cannot start a name, nor follow a leading hyphen: "1a" is written "\31 a" and "-1a"
    // becomes "-\31 a".
    bool first = i == 0 || (i == 1 && name[0] == '-');
    out += PlainIdentUnit(name[i], first) ? std::u16string(1, name[i]) : HexEscape(name[i]);
  }
  return out;
}

// Escapes just the units that would end or alter a quoted string; others are copied.
std::u16string Quote(const std::u16string& text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == '"' || c == '\\' || c == '\n' || c == 0) out += HexEscape(c);
    else out += c;
  }
  return out + u"\"";
}

// Text that reads back as the expected component values.
std::u16string Serialize(const SUITE_JSON& v);

// Joins the items from index from on, which lets the caller skip a node's tag and name.
std::u16string SerializeList(const std::vector<SUITE_JSON>& items, size_t from) {
  std::u16string out;
  for (size_t i = from; i < items.size(); ++i) {
    std::u16string piece = Serialize(items[i]);
    // Keep neighbouring tokens apart where their text would join.
    bool marks = piece == u"-->" || piece == u"<!--";
    // Two token nodes in a row, such as the idents a and b, would read back as one, so an empty
    // comment is put between them. Once out has text there is an earlier item, so items[i - 1]
    // exists.
    if (!out.empty() && !piece.empty() && !IsCssSpace(out.back()) && !IsCssSpace(piece[0]) &&
        (marks || (items[i].kind == SUITE_JSON::Array && items[i - 1].kind == SUITE_JSON::Array)))
      out += u"/**/";
    out += piece;
  }
  return out;
}

std::u16string Serialize(const SUITE_JSON& v) {
  // A bare string is a delimiter or white space and is written unchanged.
  if (v.kind == SUITE_JSON::String) return v.text;
  if (v.kind != SUITE_JSON::Array || v.items.empty()) return u"";
  const std::u16string& tag = v.items[0].text;
  auto text = [&](size_t k) { return k < v.items.size() ? v.items[k].text : std::u16string(); };
  if (tag == u"ident") return EscapeIdent(text(1));
  if (tag == u"at-keyword") return u"@" + EscapeIdent(text(1));
  if (tag == u"hash") return u"#" + EscapeIdent(text(1));
  if (tag == u"string") return Quote(text(1));
  if (tag == u"url") return u"url(" + Quote(text(1)) + u")";
  if (tag == u"number") return text(1);
  if (tag == u"percentage") return text(1) + u"%";
  // Item 1 is the number as it was written and item 4 the unit.
  if (tag == u"dimension") return text(1) + EscapeIdent(text(4));
  // Functions skip tag and name; the bracket blocks below skip just the tag.
  if (tag == u"function") return EscapeIdent(text(1)) + u"(" + SerializeList(v.items, 2) + u")";
  if (tag == u"()") return u"(" + SerializeList(v.items, 1) + u")";
  if (tag == u"[]") return u"[" + SerializeList(v.items, 1) + u"]";
  if (tag == u"{}") return u"{" + SerializeList(v.items, 1) + u"}";
  if (tag == u"unicode-range") {
    char b[40];
    // The bounds are written in hex: 16 and 255 give U+10-FF.
    snprintf(b, sizeof b, "U+%X-%X", unsigned(v.items[1].number), unsigned(v.items[2].number));
    return std::u16string(b, b + strlen(b));
  }
  return u"";  // errors leave nothing
}

// What the engine filed: each rule's selector steps and declarations.
std::string Filed(const STYL_MNGR& m) {
  std::string out;
  char b[64];
  // Follows the order of hives and of the rules within them, so a difference in order shows up as
  // a difference in the dump.
  for (int h = 0; h < m.LayHiveCount(); ++h) {
    const STYL_HIVE* hive = m.LayHives()[h];
    for (int r = 0; r < hive->count; ++r) {
      const RULE& rule = hive->rules[r]->rule;
      out += "{";
      for (int i = 0; i < rule.steps.count; ++i) {
        const RULE::SLCT& st = rule.steps.items[i];
        snprintf(b, sizeof b, "%X/%X", st.word, st.flags);
        out += b;
        // The letters n and v mark name and value, so a step with just a name cannot look like one
        // with just a value.
        if (st.name) out += "n" + Escape(st.name->item.data ? std::u16string(st.name->item.data, size_t(st.name->item.count)) : u"");
        if (st.value) out += "v" + Escape(std::u16string(st.value->item.data, size_t(st.value->item.count)));
        out += " ";
      }
      out += "|";
      for (int i = 0; i < rule.declarations.count; ++i) {
        const RULE::DCLR& d = rule.declarations.items[i];
        snprintf(b, sizeof b, "%X/%X/%X/%X ", d.target, d.flags, d.type, unsigned(d.value));
        out += b;
      }
      // The width limits are part of the dump, so rules that differ only in their media condition
      // do not compare equal.
      snprintf(b, sizeof b, "|%X,%X}", rule.screen.maximumWidth, rule.print.maximumWidth);
      out += b;
    }
  }
  return out;
}

// Writes declarations in the same form as Filed, but for a single rule that is not in a hive.
std::string Declared(const RULE& rule) {
  std::string out;
  char b[64];
  for (int i = 0; i < rule.declarations.count; ++i) {
    const RULE::DCLR& d = rule.declarations.items[i];
    snprintf(b, sizeof b, "%X/%X/%X/%X ", d.target, d.flags, d.type, unsigned(d.value));
    out += b;
  }
  return out;
}

// A style manager with its own atom table, ready to parse. The table is declared before the
// manager, so it is destroyed after it.
struct SHEET_PARSER {
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR m;
  HTML_ELMT owner;
  SHEET_PARSER() {
    // The table is configured before the manager receives it.
    atoms.Configure(8, 0);
    m.Configure(&atoms);
    // Answers 1 for any address, so the result does not depend on a real document.
    m.documentHook = [](void*, const WURI&, bool) { return 1u; };
    owner.ordinal = 1;
  }
  // The rules a sheet text files.
  std::string Sheet(const std::u16string& text) {
    TEXT<char16_t> t(text.data(), long(text.size()));
    // Rules pile up in m: a second call on the same object would also return the rules of the
    // first.
    m.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    return Filed(m);
  }
  // The declarations a declaration list gives.
  std::string Declarations(const std::u16string& text) {
    // A new rule for each call, so the result holds this text's declarations alone, while custom
    // names stay known to m between calls.
    RULE rule;
    TEXT<char16_t> t(text.data(), long(text.size()));
    m.Analyze(t, nullptr, nullptr, 0, &rule, CSS_PARSE_DECLARATIONS);
    return Declared(rule);
  }
};

// The text of one expected rule or declaration, or empty for an error.
std::u16string RuleText(const SUITE_JSON& node) {
  if (node.kind != SUITE_JSON::Array || node.items.empty()) return u"";
  const std::u16string& kind = node.items[0].text;
  if (kind == u"qualified rule")
    return SerializeList(node.items[1].items, 0) + u"{" + SerializeList(node.items[2].items, 0) + u"}";
  if (kind == u"at-rule") {
    std::u16string t = u"@" + EscapeIdent(node.items[1].text) + SerializeList(node.items[2].items, 0);
    // An at-rule with a block is closed by it; one without needs the semicolon.
    if (node.items[3].kind == SUITE_JSON::Array) return t + u"{" + SerializeList(node.items[3].items, 0) + u"}";
    return t + u";";
  }
  if (kind == u"declaration") {
    std::u16string t = EscapeIdent(node.items[1].text) + u":" + SerializeList(node.items[2].items, 0);
    // The fourth item tells whether the declaration is important, a mark that is not among the
    // value's own items.
    if (node.items[3].flag) t += u" !important";
    return t + u";";
  }
  return u"";
}

// Chooses the route in the test: the two value kinds become a custom property's value, the two
// declaration kinds go through Declarations, and the rest through Sheet.
enum SYNTAX_KIND {
  SyntaxSheet, SyntaxRule, SyntaxDeclarations, SyntaxDeclaration, SyntaxBytes, SyntaxValues, SyntaxValue
};

struct SYNTAX_FILE {
  const char* name;
  SYNTAX_KIND kind;
};

class CssSyntaxSuite : public ::testing::TestWithParam<SYNTAX_FILE> {};

TEST_P(CssSyntaxSuite, CasesPassOrAreListed) {
  const SYNTAX_FILE& f = GetParam();
  SUITE_JSON cases;
  std::string path = SuitePath(std::string("css-parsing-tests/") + f.name);
  if (!std::ifstream(path)) GTEST_SKIP() << "css-parsing-tests suite not found at " << path;
  ASSERT_TRUE(SUITE_JSON_READER::Load(path, cases));
  NON_PASSES list = LoadNonPasses();
  const std::set<std::string>& listed = list[f.name];
  bool update = getenv("VELUNOR_UPDATE_REFERENCES") != nullptr;
  int passed = 0, total = 0;
  for (size_t i = 0; i + 1 < cases.items.size(); i += 2) {
    std::u16string input = cases.items[i].text;
    // A copy, because the steps below may replace it.
    SUITE_JSON want = cases.items[i + 1];
    if (f.kind == SyntaxBytes) {
      // The page decodes a sheet; the bytes here are read as UTF-8.
      for (const auto& member : cases.items[i].members)
        if (member.first == u"css_bytes") input = member.second.text;
      TEXT<char> bytes;
      // Each unit of the text stands for one byte, so its low eight bits rebuild the raw sheet
      // before decoding.
      for (char16_t c : input) bytes.Append(int(c & 0xFF));
      TEXT<char16_t> decoded;
      decoded.Decode(bytes.data, int(bytes.count));
      input.assign(decoded.data, size_t(decoded.count));
      // Copied out first, since the list lies inside want and would be overwritten while being
      // assigned.
      SUITE_JSON rules = want.items[0];  // the list; the detected encoding is the page's
      want = rules;
    }
    // A single rule or declaration is a list of one; its errors file nothing.
    if (f.kind == SyntaxRule || f.kind == SyntaxDeclaration) {
      SUITE_JSON one;
      one.kind = SUITE_JSON::Array;
      one.items.push_back(want);
      want = one;
    }
    // Separate parsers keep atoms and rules apart. Both start empty, so custom names met in the
    // same order get the same numbers and the dumps can match.
    SHEET_PARSER whole, parts;
    std::string got, expected;
    if (f.kind == SyntaxValues || f.kind == SyntaxValue) {
      // Component values as the value of a custom property, which keeps
      // every value it can read.
      got = whole.Declarations(u"--x:" + input);
      bool error = want.kind == SUITE_JSON::Array && !want.items.empty() &&
                   want.items[0].kind == SUITE_JSON::String && want.items[0].text == u"error";
      std::u16string canonical = f.kind == SyntaxValues ? SerializeList(want.items, 0) : Serialize(want);
      // An expected error must give no declaration at all; otherwise the rewritten value has to
      // parse to the same entries as the input.
      expected = error ? std::string() : parts.Declarations(u"--x:" + canonical);
      bool pass = got == expected;
      std::string key = Escape(input);
      ++total;
      passed += pass;
      if (update && !pass) printf("%s\t%s\t\n", f.name, key.c_str());
      if (!update && pass == (listed.count(key) != 0))
        ADD_FAILURE() << (pass ? "listed but passes: " : "fails: ") << key << "\n got " << got << "\n want "
                      << expected;
      continue;
    }
    bool sheet = f.kind != SyntaxDeclarations && f.kind != SyntaxDeclaration;
    got = sheet ? whole.Sheet(input) : whole.Declarations(input);
    std::u16string text;
    for (const SUITE_JSON& node : want.items) {
      std::u16string piece = RuleText(node);
      // Error nodes have no text and add nothing, so the engine must file nothing for them either.
      if (piece.empty()) continue;
      if (sheet) {
        // Needs a new parser for each rule because Sheet returns all that its parser has filed so
        // far.
        SHEET_PARSER one;
        text += piece;
        expected += one.Sheet(piece);
      } else {
        // Can share one parser because each call fills a rule of its own, and custom names keep
        // counting on as they do in the whole text.
        expected += parts.Declarations(piece);
      }
    }
    bool pass = got == expected;
    std::string key = Escape(input);
    ++total;
    passed += pass;
    if (update && !pass) printf("%s\t%s\t\n", f.name, key.c_str());
    if (!update && pass == (listed.count(key) != 0))
      ADD_FAILURE() << (pass ? "listed but passes: " : "fails: ") << key << "\n got " << got << "\n want "
                    << expected;
  }
  printf("%s: %d of %d pass\n", f.name, passed, total);
}

INSTANTIATE_TEST_SUITE_P(Files, CssSyntaxSuite,
                         ::testing::Values(SYNTAX_FILE{"stylesheet.json", SyntaxSheet},
                                           SYNTAX_FILE{"rule_list.json", SyntaxSheet},
                                           SYNTAX_FILE{"one_rule.json", SyntaxRule},
                                           SYNTAX_FILE{"declaration_list.json", SyntaxDeclarations},
                                           SYNTAX_FILE{"one_declaration.json", SyntaxDeclaration},
                                           SYNTAX_FILE{"stylesheet_bytes.json", SyntaxBytes},
                                           SYNTAX_FILE{"component_value_list.json", SyntaxValues},
                                           SYNTAX_FILE{"one_component_value.json", SyntaxValue}),
                         [](const ::testing::TestParamInfo<SYNTAX_FILE>& p) {
                           std::string n = p.param.name;
                           // Cut at the dot, as the test name may not contain one.
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
