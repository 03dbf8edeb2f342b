// The html5lib tokenizer and tree-construction suites. The parser follows its
// own rules rather than the suite's algorithm, so a checked-in list names each
// case it deliberately does not pass, with the reason, and a second file keeps
// the result the parser gives for each of them (its tree, or its tokens): a
// listed case must give its kept result, every other case must pass.
// VELUNOR_UPDATE_REFERENCES=1 writes both anew from a run, to be reviewed.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HtmlKit.h"
#include "SuiteJson.h"
#include "Suites.h"
#include "html/HtmlParser.h"

namespace {

// Both paths are built from the source root, so an update run rewrites the checked-in files
// themselves, whatever directory the test is started from.
std::string ListPath() { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/html/Html5libNonPasses.txt"; }
std::string KeptPath() { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/html/Html5libKeptResults.txt"; }
// Just the exact value "1" turns updating on; with any other value, such as "0" or "yes", the run
// compares as usual.
bool Updating() { return getenv("VELUNOR_UPDATE_REFERENCES") && std::string(getenv("VELUNOR_UPDATE_REFERENCES")) == "1"; }

// Answers the names, not the paths, of the files that end in the suffix; a file named by the
// suffix alone is left out by the size test. A folder that cannot be opened gives an empty list,
// which the tests below take as a missing suite and skip.
std::vector<std::string> Files(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order, so the names are sorted to keep the cases and their reports in the
  // same order on each machine.
  std::sort(out.begin(), out.end());
  return out;
}

// A file that cannot be opened reads as an empty string, from which ReadDat makes no cases.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lead byte gives the number of continuation bytes, each of which adds six bits: E2 82 AC
// starts at 2, becomes 130 and then 8364, which is U+20AC. Nothing is validated: a stray
// continuation byte is passed on as a unit of its own value, and a sequence cut off by the end of
// the input yields what was gathered.
std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    unsigned cp = c, extra = 0;
    if (c >= 0xF0) cp = c & 7, extra = 3;
    else if (c >= 0xE0) cp = c & 15, extra = 2;
    else if (c >= 0xC0) cp = c & 31, extra = 1;
    ++i;
    for (unsigned k = 0; k < extra && i < s.size(); ++k, ++i) cp = cp << 6 | (s[i] & 63);
    // Above the basic plane two surrogates are needed: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// Folds ASCII letters alone, so the bytes of multi-byte UTF-8 characters pass unchanged.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
  return s;
}

// ---- the list of deliberate non-passes --------------------------------------------------

struct Outcome {
  // A case that fails must be entered in both maps under the same key: Judge looks up the reason's
  // key in the results and reports a listed case without a result as changed.
  std::map<std::string, std::string> failed;  // case -> reason
  std::map<std::string, std::string> results;  // failed case -> what the parser gave
  std::set<std::string> passed;
  int total = 0;
  // The tokenizer test sets this to -1, since the figure has no meaning there, and Judge then
  // leaves it out.
  int passedAsIs = 0;  // tree construction: with comments and doctypes compared too
};

// A line without a tab is taken whole as the key, with an empty reason. Outside an update Judge
// uses the keys alone, so editing a reason by hand cannot make a test fail.
std::map<std::string, std::string> ReadList() {
  std::map<std::string, std::string> list;
  std::ifstream in(ListPath());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    list[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return list;
}

// The kept results: "@ <case>" and then the result's lines, each after "> ".
std::map<std::string, std::string> ReadKept() {
  std::map<std::string, std::string> kept;
  std::ifstream in(KeptPath());
  std::string line, key;
  while (std::getline(in, line)) {
    if (line.rfind("@ ", 0) == 0) {
      key = line.substr(2);
      // Creates the entry even when no result lines follow, so a case whose result is empty stays
      // distinct from one that has no kept result.
      kept[key];
    } else if (line.rfind(">", 0) == 0 && !key.empty()) {
      // A bare ">" stands for an empty line, while "> x" gives back "x"; the newline that getline
      // removed is put back after each.
      kept[key] += line.substr(line.size() > 1 ? 2 : 1) + "\n";
    }
  }
  return kept;
}

// Must stay the inverse of ReadKept, or unchanged cases would be reported as changed. The prefix
// on each result line keeps text that itself begins with "@ " from being read as a new key. Values
// are expected to end in a newline, as dumps and token lists do, because reading adds one after
// each line.
void WriteKept(const std::map<std::string, std::string>& kept) {
  std::ofstream out(KeptPath());
  out << "# What the parser gives for each case of Html5libNonPasses.txt: \"@ <case>\", then each line after \"> \".\n"
      << "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/html/html_Html5libTest; a change is a regression\n"
      << "# unless reviewed.\n";
  for (auto& [k, v] : kept) {
    out << "@ " << k << '\n';
    std::istringstream lines(v);
    for (std::string line; std::getline(lines, line);) out << (line.empty() ? ">" : "> " + line) << '\n';
  }
}

// Keeps the entries of other suites and puts this suite's anew.
template<class MAP> MAP Merged(const MAP& old, const MAP& mine, const char* suite) {
  // Keys start with their suite's name, so a prefix test tells whose they are. Old entries of this
  // suite are dropped first, which is how a case that has begun to pass leaves the files, and a
  // run of one suite alone does not lose the entries of the other.
  MAP keep;
  for (auto& [k, v] : old)
    if (k.compare(0, strlen(suite), suite) != 0) keep[k] = v;
  for (auto& [k, v] : mine) keep[k] = v;
  return keep;
}

// Called once at the end of each suite's test. In an ordinary run it fails the test for an
// unlisted failure or for a listed case whose result differs from the kept one; a listed case that
// now passes is merely printed.
void Judge(const char* suite, const Outcome& o) {
  static std::map<std::string, std::string> all;
  std::map<std::string, std::string> list = ReadList();
  std::cout << suite << ": " << o.passed.size() << " of " << o.total << " cases pass";
  if (o.passedAsIs >= 0 && std::string(suite) == "tree-construction")
    std::cout << " (" << o.passedAsIs << " with comment and doctype lines compared too)";
  std::cout << "; " << o.failed.size() << " deliberately not passed\n";
  std::map<std::string, std::string> kept = ReadKept();
  // An update run rewrites both files and returns before the checks, so it accepts whatever the
  // parser gave; the changes in the files are what has to be read.
  if (Updating()) {
    std::map<std::string, std::string> keep = Merged(list, o.failed, suite);
    std::ofstream out(ListPath());
    out << "# html5lib cases the parser deliberately does not pass: <folder>/<file> <case>[ <state>]<TAB>reason.\n"
        << "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/html/html_Html5libTest.\n";
    for (auto& [k, v] : keep) out << k << '\t' << v << '\n';
    WriteKept(Merged(kept, o.results, suite));
    return;
  }
  int unlisted = 0, nowPassing = 0, changed = 0;
  for (auto& [k, v] : o.failed) {
    if (!list.count(k)) {
      // The counter is raised before it is compared, so messages stop after twenty while the count
      // goes on and the checks below see the full number.
      if (++unlisted <= 20) ADD_FAILURE() << "unlisted failure: " << k << " (" << v << ")";
      continue;
    }
    // A listed case still gives the result kept for it.
    auto found = kept.find(k);
    auto given = o.results.find(k);
    // The increment stands behind the && and so runs just for a case that differs; a result
    // missing on either side counts as a difference.
    if ((found == kept.end() || given == o.results.end() || found->second != given->second) && ++changed <= 20)
      ADD_FAILURE() << "listed case changed: " << k << "\n--- kept\n"
                    << (found == kept.end() ? "(none)\n" : found->second) << "--- now\n"
                    << (given == o.results.end() ? "(none)\n" : given->second);
  }
  EXPECT_EQ(changed, 0) << "listed cases whose result changed";
  for (const std::string& k : o.passed)
    if (list.count(k) && ++nowPassing <= 20) std::cout << "listed case now passes: " << k << "\n";
  EXPECT_EQ(unlisted, 0);
  if (nowPassing) std::cout << nowPassing << " listed cases now pass: shorten the list\n";
}

// ---- tree construction ----------------------------------------------------------------------

struct DatCase {
  std::string data, fragment, document;
};

// Goes line by line and keeps the section it is in. "#data" opens a new case from any section,
// while lines of sections that are not needed, such as "#errors", fall through all the branches
// and are dropped.
std::vector<DatCase> ReadDat(const std::string& text) {
  static const std::set<std::string> headers = {"#errors", "#new-errors", "#document-fragment", "#script-off",
                                                "#script-on", "#document"};
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<DatCase> cases;
  std::string section;
  bool firstDataLine = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "#data") {
      cases.emplace_back();
      section = "#data";
      firstDataLine = true;
      continue;
    }
    if (cases.empty()) continue;
    DatCase& c = cases.back();
    // Inside "#document" the other headers are not recognised, because a multi-line text node of
    // the expected tree may hold a line that looks like one.
    if (section != "#document" && headers.count(line)) {
      section = line;
      continue;
    }
    if (section == "#data") {
      // Newlines go between the lines and not after the last: lines "a" and "b" give "a\nb", since
      // the line break before the next header belongs to the format and not to the input.
      c.data += (firstDataLine ? "" : "\n") + line;
      firstDataLine = false;
    } else if (section == "#document-fragment") {
      c.fragment = line;
    } else if (section == "#document") {
      // A blank line may also be part of a text node, so it ends the tree just when the next case
      // or the end of the file follows.
      if (line.empty() && (i + 1 == lines.size() || lines[i + 1] == "#data")) {
        section.clear();
        continue;
      }
      c.document += line + "\n";
    }
  }
  return cases;
}

// A tag without a label prints as "?" and its number, so the dump still shows the node and the
// comparison fails visibly.
std::string LabelOf(const HTML_NODE* n, const HTML_PRSR& parser) {
  TEXT<char16_t> label;
  const char16_t* name = parser.TagToLabel(n->tag, label);
  if (!name) return "?" + std::to_string(n->tag);
  TEXT<char16_t> t(name);
  return Utf8(HTML_RGST::Normalize(t));
}

// Writes the children of the node in the suite's format, without the node itself; at level 1 a
// line begins with "|   ". Neighbouring text records are joined, as the suite expects one text
// node for a run. Nodes that are neither text nor element are passed over before the flush, so the
// text on both sides of them is joined as well.
void Dump(const HTML_NODE* parent, const HTML_PRSR& parser, int level, std::string& out) {
  std::string pad = "| " + std::string(size_t(level) * 2, ' ');
  std::string text;
  bool inText = false;
  auto flush = [&] {
    // The flag, not the string, decides whether a line is written, so a text record that is empty
    // still shows as a pair of quotes.
    if (inText) out += pad + "\"" + text + "\"\n";
    text.clear();
    inText = false;
  };
  for (const HTML_NODE* c = parent->branch; c; c = c->peer) {
    if (c->IsRecord()) {
      text += Utf8(static_cast<const HTML_TEXT*>(c)->text);
      inText = true;
      continue;
    }
    if (!c->IsElement()) continue;
    flush();
    const HTML_ELMT* e = c->AsElement();
    out += pad + "<" + LabelOf(c, parser) + ">\n";
    // The suite lists attributes sorted by name, which the map provides. The slots are entered
    // first, and emplace then leaves them alone if the property list holds the same name.
    std::map<std::string, std::string> attributes;
    for (unsigned k = 1; k < HTML_KEY_SLOTS; ++k)
      if (const char* name = HTML_RGST::LayKeyName(c->tag, k))
        if (e->slots[k]) attributes[Lower(name)] = Utf8(e->slots[k]->item);
    if (e->properties)
      for (LIST<HTKV>::ITER it = *e->properties; it; ++it)
        if (it->name && it->value) attributes.emplace(Lower(Utf8(it->name->item)), Utf8(it->value->item));
    for (auto& [name, value] : attributes) {
      std::string n = name;
      std::replace(n.begin(), n.end(), '_', '-');
      out += pad + "  " + n + "=\"" + value + "\"\n";
    }
    Dump(c, parser, level + 1, out);
  }
  flush();
}

// The expected tree without comment and doctype nodes.
std::string WithoutDeclarations(const std::string& doc) {
  // Works on lines: after the "| " and the indent, a doctype line is dropped, and a comment is
  // dropped up to the line that ends in "-->". Other lines, including the further lines of a text
  // node, which lack the "| ", are kept.
  std::istringstream in(doc);
  std::string line, out;
  bool inComment = false;
  while (std::getline(in, line)) {
    if (inComment) {
      if (line.size() >= 3 && line.compare(line.size() - 3, 3, "-->") == 0) inComment = false;
      continue;
    }
    size_t at = line.find_first_not_of(' ', 2);
    if (line.rfind("| ", 0) == 0 && at != std::string::npos) {
      if (line.compare(at, 9, "<!DOCTYPE") == 0) continue;
      if (line.compare(at, 4, "<!--") == 0) {
        if (!(line.size() >= 3 && line.compare(line.size() - 3, 3, "-->") == 0)) inComment = true;
        continue;
      }
    }
    out += line + "\n";
  }
  return out;
}

// Whether the text holds a reference the parser leaves as written: a name
// beyond HTML 4.01, or a name or number not ended as the parser needs.
bool HasForeignReference(const std::u16string& in) {
  // Numeric references are passed over here; TokenReason names them separately. A lone '&' before
  // anything but an ASCII letter or digit is no reference. In "a&b" the name is "b" and the input
  // ends without a ';', so the answer is true whether or not the name is known.
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') continue;
    size_t j = i + 1;
    if (j < in.size() && in[j] == '#') continue;
    while (j < in.size() && in[j] < 128 && isalnum(in[j])) ++j;
    if (j == i + 1) continue;
    std::u16string name = in.substr(i + 1, j - i - 1);
    if (!HTML_RGST::DecodeSymbol(name.c_str()) || j == in.size() || in[j] != ';') return true;
  }
  return false;
}

// The constructs of a document, read by a small scanner of the suite's own
// syntax: tags by their whole names (raw text elements skipped to their end
// tag), comments apart from doctypes, and what the open elements do.
struct Constructs {
  std::set<std::string> starts, ends;
  bool comment = false;          // <!--, a bogus comment or a processing instruction
  bool textFirst = false;        // text other than white space before the first tag
  bool strayLessThan = false;    // a '<' that starts no tag
  bool misnested = false;        // an end tag of a formatting element that is not the innermost open
  bool repeatedRoot = false;     // html, head or body start tags after the body began
  bool unknown = false;          // a start tag the registry does not know
  bool formattingCut = false;    // an end tag closes formatting elements opened inside its element
  bool reopened = false;         // a, button, form, nobr or select started while one is open
  bool blockInOpen = false;      // a block start tag while a p, heading, dt, dd or li is open
  bool closesAbove = false;      // an end tag closes other elements opened after its own
  bool otherHeadingEnd = false;  // the end tag of a heading while another heading is open
  size_t deepest = 0;            // open elements at most
};

// The HTML standard's formatting elements, those its adoption agency and its reopening of elements
// apply to; Scan needs them to tell a misnested end tag from one that cuts formatting off.
bool IsFormatting(const std::string& n) {
  static const std::set<std::string> names = {"a",     "b",      "big", "code", "em", "font", "i",
                                              "nobr",  "s",      "small", "strike", "strong", "tt", "u"};
  return names.count(n) != 0;
}

bool IsHeading(const std::string& n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Keeps its own stack of open names, which shrinks through matching end tags alone: after
// "<p>a<p>" two p are open, where a browser has one. The depth and the flags are therefore
// estimates. That is enough, because they choose the reason for a case that has already failed and
// have no part in whether it passes.
Constructs Scan(const std::string& text) {
  static const std::set<std::string> raw = {"script",   "style",    "textarea", "title",    "xmp",
                                            "iframe",   "noembed",  "noframes", "noscript", "plaintext"};
  std::string in = Lower(text);
  Constructs c;
  std::vector<std::string> open;
  bool tagSeen = false, bodyBegun = false;
  auto name = [&](size_t from) {
    size_t j = from;
    while (j < in.size() && !isspace((unsigned char)in[j]) && in[j] != '>' && in[j] != '/') ++j;
    return in.substr(from, j - from);
  };
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '<') {
      if (!tagSeen && !isspace((unsigned char)in[i])) c.textFirst = true;
      continue;
    }
    char next = i + 1 < in.size() ? in[i + 1] : 0;
    if (next == '!') {
      if (in.compare(i, 9, "<!doctype") != 0) c.comment = true;
      size_t close = in.compare(i, 4, "<!--") == 0 ? in.find("-->", i + 4) : in.find('>', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (next == '?') {
      c.comment = true;
      continue;
    }
    if (next == '/' && i + 2 < in.size() && isalpha((unsigned char)in[i + 2])) {
      std::string n = name(i + 2);
      tagSeen = true;
      c.ends.insert(n);
      // Looked at before the stack is cut, and at any depth: with h1 open, "</h2>" sets the flag
      // although it matches nothing.
      if (IsHeading(n) && std::any_of(open.begin(), open.end(), [&](auto& o) { return IsHeading(o) && o != n; }))
        c.otherHeadingEnd = true;
      // Searching from the top finds the innermost element of that name. Anything between it and
      // the top was opened later and is closed with it: with div and b open, "</div>" sets both
      // closesAbove and formattingCut. An end tag without a match leaves the stack as it is.
      auto at = std::find(open.rbegin(), open.rend(), n);
      if (at != open.rend()) {
        if (at != open.rbegin() && IsFormatting(n)) c.misnested = true;
        if (at != open.rbegin() && !IsFormatting(n)) {
          c.closesAbove = true;
          if (std::any_of(open.rbegin(), at, IsFormatting)) c.formattingCut = true;
        }
        // The base of a reverse iterator points one past its element, so the step with next is
        // needed to erase the matched element itself along with those above it.
        open.erase(std::next(at).base(), open.end());
      }
      continue;
    }
    if (!isalpha((unsigned char)next)) {
      if (next != '/') c.strayLessThan = true;
      continue;
    }
    std::string n = name(i + 1);
    tagSeen = true;
    c.starts.insert(n);
    TEXT<char16_t> wide(FromUtf8(n).c_str());
    unsigned tag = HTML_RGST::FindTag(wide.data);
    if (!tag && n != "xmp") c.unknown = true;  // xmp is custom but read as browsers read it
    // Title, meta, link, base, style and script leave the body unopened; other names begin it. The
    // first body tag is tested before it sets the flag, so a second one is reported and the first
    // is not.
    if (n == "html" || n == "head" || n == "body") {
      if (bodyBegun) c.repeatedRoot = true;
    } else if (!(tag && (n == "title" || n == "meta" || n == "link" || n == "base" || n == "style" || n == "script"))) {
      bodyBegun = true;
    }
    if (n == "body") bodyBegun = true;
    size_t end = in.find('>', i);
    bool selfClosed = end != std::string::npos && end > i && in[end - 1] == '/';
    static const std::set<std::string> once = {"a", "button", "form", "nobr", "select"};
    // This test and the one for blocks must come before the push below, or a tag would find itself
    // among the open elements.
    if (once.count(n) && std::find(open.begin(), open.end(), n) != open.end()) c.reopened = true;
    static const std::set<std::string> blocks = {
        "address", "article", "aside",  "blockquote", "dd",   "details", "dialog", "dir", "div",  "dl",
        "dt",      "fieldset", "figcaption", "figure", "footer", "form",   "h1",     "h2",  "h3",   "h4",
        "h5",      "h6",      "header", "hgroup",     "hr",   "li",      "main",   "menu", "nav", "ol",
        "p",       "pre",     "section", "summary",   "ul"};
    auto holder = [](const std::string& o) { return o == "p" || o == "dt" || o == "dd" || o == "li" || IsHeading(o); };
    if (blocks.count(n) && std::any_of(open.begin(), open.end(), holder)) c.blockInOpen = true;
    // Void elements hold nothing and are not pushed. A trailing slash counts just for names the
    // registry does not know: "<foo/>" is left out, while a known element that is not void stays
    // open despite it.
    if (HTML_RGST::LayTagModel(tag) != HTML_MODEL_VOID && !(selfClosed && !tag)) open.push_back(n);
    c.deepest = std::max(c.deepest, open.size());
    // The content of raw elements is skipped so that markup-like text in it sets no flags.
    // Stopping one short of the end tag lets the loop's increment land on its '<'; without an end
    // tag the rest of the input is content.
    if (raw.count(n) && end != std::string::npos) {
      size_t close = in.find("</" + n, end);
      i = close == std::string::npos ? in.size() : close - 1;
    } else if (end != std::string::npos) {
      i = end;
    }
  }
  return c;
}

// Whether the text holds the parts in this order.
bool InOrder(const std::string& in, std::initializer_list<std::string> parts) {
  // Each search starts behind the previous match, so parts never overlap, and a part listed twice
  // has to occur twice.
  size_t at = 0;
  for (const std::string& part : parts) {
    at = in.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

// Whether white space and then text other than a tag follow an end tag of the head's raw text elements.
bool SpaceAfterHeadText(const std::string& in) {
  // Expects lower-case input. "</title> x" answers true; "</title>x" has no white space and
  // "</title> <p>" goes on with a tag, so neither counts.
  for (const char* name : {"</style>", "</script>", "</title>"}) {
    for (size_t at = in.find(name); at != std::string::npos; at = in.find(name, at + 1)) {
      size_t j = at + strlen(name), k = j;
      while (k < in.size() && isspace((unsigned char)in[k])) ++k;
      if (k > j && k < in.size() && in[k] != '<') return true;
    }
  }
  return false;
}

// A dump without its text nodes of white space only.
std::string WithoutBlankText(const std::string& dump) {
  // A text node may span several lines, so its lines are gathered until one ends in a quote and
  // the node is then judged as a whole.
  std::istringstream in(dump);
  std::string out, node;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find_first_not_of(' ', 2);
    bool opens = node.empty() && at != std::string::npos && line[at] == '"';
    if (!opens && node.empty()) {
      out += line + "\n";
      continue;
    }
    node += line + "\n";
    // On the opening line the search for the closing quote starts after the opening one. A text
    // that begins with a newline has a first line ending in its opening quote, which must not be
    // taken for the end.
    size_t from = opens ? at + 1 : 0;
    if (line.size() <= from || line.back() != '"') continue;
    size_t quote = node.find('"');
    // The three characters taken off besides the prefix are the opening quote, the closing quote
    // and the newline: for | "ab" the node has 7 characters with its quote at 2, which leaves 2.
    std::string inner = node.substr(quote + 1, node.size() - quote - 3);
    if (inner.find_first_not_of(" \t\n\r\f") != std::string::npos) out += node;
    node.clear();
  }
  return out + node;
}

// The first match wins, so the order is part of the result: a case with both a table and a
// misnested end tag is filed under foster parenting. Broad causes come first, narrow ones later,
// and the last line catches the rest. Moving a test changes the reasons written by the next
// update, but not which cases pass.
std::string TreeReason(const DatCase& dat, const std::string& got) {
  if (!dat.fragment.empty()) return "fragment contexts the parser lacks";
  Constructs c = Scan(dat.data);
  auto any = [&](const std::set<std::string>& names, std::initializer_list<const char*> of) {
    for (const char* n : of)
      if (names.count(n)) return true;
    return false;
  };
  if (any(c.starts, {"svg", "math"})) return "foreign content namespaces";
  if (any(c.starts, {"template"}) || any(c.ends, {"template"})) return "template contents";
  if (any(c.starts, {"frameset", "frame"})) return "frameset rules";
  for (const auto* names : {&c.starts, &c.ends})
    if (any(*names, {"table", "td", "tr", "th", "caption", "col", "colgroup", "tbody", "thead", "tfoot"}))
      return "foster parenting and table insertion modes";
  if (c.misnested) return "the adoption agency";
  if (HasForeignReference(FromUtf8(dat.data))) return "named references beyond HTML 4.01 or without their ';'";
  if (c.comment) return "comments, bogus comments and processing instructions read by the parser's own rules";
  if (c.textFirst) return "text before the first tag is held for the body until a tag or the end opens it";
  if (c.repeatedRoot) return "html, head and body start tags after the document's own become div";
  if (c.deepest >= HTML_STACK_LEVELS - 3) return "the attribute and level limits";
  if (c.unknown) return "unknown names are custom tags: phrasing content that closes nothing";
  if (c.strayLessThan) return "a '<' is always read as markup";
  std::string in = Lower(dat.data);
  // True when one of the first strings is followed, anywhere later, by one of the second; used for
  // tags that come after the end of head, body or html.
  auto after = [&](std::initializer_list<const char*> first, std::initializer_list<const char*> then) {
    for (const char* f : first)
      for (const char* t : then)
        if (InOrder(in, {f, t})) return true;
    return false;
  };
  if (in.find("<plaintext") != std::string::npos) return "plaintext ends at its end tag";
  if (c.starts.count("noscript")) return "noscript content is read as markup by the body's rules, whatever the scripting flag";
  if (InOrder(in, {"<script", "<!--", "<script"}))
    return "script data escaped by <!--<script>: the first </script> ends the script";
  for (const char* start : {"<pre>", "<textarea>", "<listing>"})
    for (const char* newline : {"\n", "\r", "&#x0a;", "&#10;"})
      if (in.find(std::string(start) + newline) != std::string::npos)
        return "the newline right after a pre, listing or textarea start tag is kept";
  // The one test that uses the parser's own tree: if both trees agree once blank text nodes are
  // gone, white space is the whole difference. Declarations have to be removed from the expected
  // tree first, as Dump does not print them.
  if (WithoutBlankText(got) == WithoutBlankText(WithoutDeclarations(dat.document)))
    return "white space after the head or html end tag, or between head elements, is held for a body that never comes";
  if (SpaceAfterHeadText(in)) return "white space after a head element is held for the body with the text that follows it";
  static const std::initializer_list<const char*> headTags = {"<style", "<script", "<title", "<meta", "<link",
                                                               "<basefont", "<base", "<bgsound"};
  if (after({"</head>", "</body>", "</html>"}, headTags))
    return "head elements after </head> or </body> open where they stand (no after-head or after-body mode)";
  if (c.starts.count("object")) return "object before the body stays in the head: it implies no body";
  if (c.starts.count("image")) return "image keeps its name (not read as img)";
  if (c.reopened) return "a start tag of an open a, button, form, nobr or select nests instead of closing it";
  if (c.formattingCut) return "formatting elements closed with their block are not reopened after it";
  if (c.otherHeadingEnd) return "a heading's end tag closes its own heading only, not another open heading";
  if (any(c.starts, {"figcaption", "summary", "menu", "menuitem", "isindex"}))
    return "registry content models: figcaption and summary are closed as a p is, menu and menuitem hold list "
           "content, isindex is void";
  if (c.starts.count("select")) return "select content by content models: option, optgroup and input nest";
  if (c.blockInOpen) return "a block start tag nests inside an open p, heading, dt, dd or li by the content models";
  if (c.closesAbove) return "an end tag closes every element opened after its own, button included";
  return "implicit closing by content models instead of the insertion modes";
}

// ---- the walk over the tree-construction suite --------------------------------------------

struct TreeCase {
  std::string file;
  // Counted from 0 and part of the case's key, so a case inserted into a .dat file shifts the keys
  // of those after it, and the list and kept results must be written anew.
  size_t index;  // within its file
  DatCase dat;
};

std::string TreeFolder() { return SuitePath("html5lib-tests/tree-construction"); }

// Every case of the suite in file order, read once for all the tests that
// walk it; empty when the suite is missing.
const std::vector<TreeCase>& TreeCases() {
  // A static local is initialised once, on the first call, so the tests share one reading of the
  // files and must not depend on which of them runs first.
  static const std::vector<TreeCase> cases = [] {
    std::vector<TreeCase> out;
    std::string folder = TreeFolder();
    for (const std::string& file : Files(folder, ".dat")) {
      std::vector<DatCase> dats = ReadDat(ReadFile(folder + "/" + file));
      for (size_t i = 0; i < dats.size(); ++i) out.push_back({file, i, std::move(dats[i])});
    }
    return out;
  }();
  return cases;
}

// Parses the case on the page, a document in chunks of the given size (0:
// one chunk) or a fragment in its context element, and dumps the tree it
// made. Answers the node dumped: the root, or the context element.
const HTML_NODE* ParseCase(ParsedPage& page, const DatCase& c, std::string& dump, size_t chunk = 0) {
  // The chunk size applies to documents alone; a fragment is handed to Reform in one piece. Both
  // ways append to the caller's string, which must start empty.
  std::u16string input = FromUtf8(c.data);
  if (c.fragment.empty()) {
    page.Parse(input, chunk);
    Dump(page.tree.root, page.parser, 0, dump);
    return page.tree.root;
  }
  TEXT<char16_t> name(FromUtf8(c.fragment).c_str());
  HTML_ELMT* context = page.tree.InsertElement(page.tree.LayBasicNode(HTML_TAG_BODY), HTML_ATTACH_LAST);
  // The null answer leaves the dump empty; the arena test asserts on it so that two empty dumps do
  // not pass for equal trees.
  if (!context) return nullptr;
  // Zero means that the parser has no tag of this name; it then grants a custom one, so a context
  // element is made for each fragment case.
  unsigned tag = page.parser.LabelToTag(name.data);
  if (!tag) tag = page.parser.GrantCustomTag(name);
  context->SetTag(tag);
  page.parser.Reform(context, TEXT<char16_t>(input.c_str(), long(input.size())), &page.tree, HTML_REFORM_CONTENT);
  Dump(context, page.parser, 0, dump);
  return context;
}

TEST(Html5lib, TreeConstruction) {
  if (TreeCases().empty()) GTEST_SKIP() << "html5lib-tests not found at " << TreeFolder();
  Outcome o;
  for (const TreeCase& t : TreeCases()) {
    const DatCase& c = t.dat;
    std::string key = "tree-construction/" + t.file + " " + std::to_string(t.index);
    // A new page for each case keeps trees and parser state from carrying over into the next.
    ParsedPage page;
    std::string got;
    ParseCase(page, c, got);
    ++o.total;
    // Set HTML5LIB_SHOW to a full key, such as "tree-construction/tests1.dat 0", to print that
    // case's input and both trees.
    if (const char* show = getenv("HTML5LIB_SHOW"))
      if (key == show) std::cout << c.data << "\n--- got\n" << got << "--- expected\n" << c.document;
    if (got == c.document) ++o.passedAsIs;
    // This comparison decides: comment and doctype lines are removed from the expected tree
    // because the dump has none, while the comparison above is for the printed figure alone.
    if (got == WithoutDeclarations(c.document)) {
      o.passed.insert(key);
    } else {
      o.failed[key] = TreeReason(c, got);
      o.results[key] = got;
    }
  }
  Judge("tree-construction", o);
}

// Every document of the suite gives the same tree whatever the chunk size.
TEST(Html5lib, ChunkSizesDoNotChangeTheTree) {
  if (TreeCases().empty()) GTEST_SKIP() << "html5lib-tests not found at " << TreeFolder();
  int compared = 0, differing = 0;
  for (const TreeCase& t : TreeCases()) {
    const DatCase& c = t.dat;
    if (!c.fragment.empty()) continue;
    std::string whole;
    ParsedPage one;
    ParseCase(one, c, whole);
    // Chunks of one unit put a boundary inside each tag name, attribute and reference that is
    // longer than that, where a parser has to carry its state over.
    for (size_t chunk : {1, 7, 4096}) {
      ParsedPage page;
      std::string got;
      ParseCase(page, c, got, chunk);
      ++compared;
      if (got != whole && ++differing <= 10) ADD_FAILURE() << t.file << ": " << c.data << " in chunks of " << chunk;
    }
  }
  // Each document counts three times, once for each chunk size, so this asks for at least 1001
  // documents and catches a suite that was read in part.
  EXPECT_GT(compared, 3000);
  EXPECT_EQ(differing, 0);
}

// A tree whose nodes come from its arena is the same tree: every document
// and fragment of the suite, compared with the ordinary tree's dump.
TEST(Html5lib, ArenaTreesMatchOrdinaryOnes) {
  if (TreeCases().empty()) GTEST_SKIP() << "html5lib-tests not found at " << TreeFolder();
  int compared = 0, differing = 0;
  for (const TreeCase& t : TreeCases()) {
    const DatCase& c = t.dat;
    std::string dumps[2];
    for (int arena = 0; arena < 2; ++arena) {
      ParsedPage page(arena == 1);
      const HTML_NODE* parsed = ParseCase(page, c, dumps[arena]);
      ASSERT_NE(parsed, nullptr);
      if (!c.fragment.empty()) {
        // The node answered for a fragment is the context element that the tree itself inserted,
        // so it must come from the arena exactly when the page was made with one. The root
        // answered for a document is not checked.
        EXPECT_EQ(page.tree.IsPooled(parsed), arena == 1);
      }
    }
    ++compared;
    if (dumps[0] != dumps[1] && ++differing <= 10) ADD_FAILURE() << t.file << ": " << c.data;
  }
  EXPECT_GT(compared, 1500);
  EXPECT_EQ(differing, 0);
}

// ---- tokenizer ------------------------------------------------------------------------------------

using JSON = SUITE_JSON;

// Undoes the suite's second level of \uXXXX escapes.
std::u16string Unescaped(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      std::string hex(s.begin() + long(i) + 2, s.begin() + long(i) + 6);
      out += char16_t(strtoul(hex.c_str(), nullptr, 16));
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct TokenRecorder : HTML_FCTR {
  // Records events in the string form that Expected builds, so the two lists compare directly; a
  // change to one form has to be made in both. Text is held until a tag arrives, because a run may
  // come in several records.
  std::vector<std::string> tokens;
  const HTML_PRSR* parser = nullptr;
  bool ended = false;
  // Handed back for each opening tag, since the events alone matter here and no tree is built.
  HTML_NODE node;
  std::string text;
  void Flush() {
    // Nothing but a tag triggers this during the parse, so the test has to call it once more at
    // the end or trailing text would be lost.
    if (!text.empty()) tokens.push_back("Character " + text);
    text.clear();
  }
  std::string Name(unsigned tag) {
    TEXT<char16_t> label;
    const char16_t* n = parser->TagToLabel(tag, label);
    return n ? Lower(Utf8(n)) : "?";
  }
  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const*, HTML_NODE*) override {
    if (ended || !values) return &node;  // implied elements are not the source's
    Flush();
    // Names are lower-cased, have '_' turned into '-', and are sorted by the map, which makes the
    // order independent of slots and source.
    std::map<std::string, std::string> a;
    for (unsigned k = 1; k < HTML_KEY_SLOTS; ++k)
      if (const char* name = HTML_RGST::LayKeyName(tag, k))
        if (values[k]) {
          std::string n = Lower(name);
          std::replace(n.begin(), n.end(), '_', '-');
          a[n] = Utf8(values[k]->item);
        }
    // The list ends at the first entry without a name, or when it is full; a name already taken
    // from the slots keeps the slot's value.
    for (unsigned k = 0; others && k < HTML_KEY_SLOTS && others[k].name; ++k)
      a.emplace(Lower(Utf8(others[k].name->item)), Utf8(others[k].value->item));
    std::string t = "StartTag " + Name(tag);
    for (auto& [k, v] : a) t += " " + k + "=" + v;
    tokens.push_back(t);
    return &node;
  }
  void OnClosingTag(unsigned tag, HTML_NODE*, int own) override {
    if (ended || !own) return;
    Flush();
    tokens.push_back("EndTag " + Name(tag));
  }
  void OnTextRecord(const TEXT<char16_t>& t, HTML_NODE*) override {
    if (!ended) text += Utf8(t);
  }
  void OnNewCharset(const char16_t*) override {}
};

// Turns the suite's output arrays into the recorder's strings. Comments and doctypes are skipped
// before the held text is written, so "a", a comment and "b" become the single token "Character
// ab".
std::vector<std::string> Expected(const JSON& output, bool doubled) {
  std::vector<std::string> out;
  std::string text;
  auto str = [&](const JSON& j) { return Utf8(doubled ? Unescaped(j.text).c_str() : j.text.c_str()); };
  for (const JSON& t : output.items) {
    if (t.items.empty()) continue;
    std::string kind = Utf8(t.items[0].text.c_str());
    if (kind == "Character") {
      text += str(t.items[1]);
      continue;
    }
    if (kind != "StartTag" && kind != "EndTag") continue;
    if (!text.empty()) out.push_back("Character " + text);
    text.clear();
    std::string name = Lower(str(t.items[1]));
    if (kind == "EndTag") {
      out.push_back("EndTag " + name);
      continue;
    }
    std::map<std::string, std::string> a;
    if (t.items.size() > 2)
      for (auto& [k, v] : t.items[2].members) a[Lower(Utf8(k.c_str()))] = str(v);
    std::string s = "StartTag " + name;
    for (auto& [k, v] : a) s += " " + k + "=" + v;
    out.push_back(s);
    bool selfClosing = t.items.size() > 3 && t.items[3].flag;
    TEXT<char16_t> wide(FromUtf8(name).c_str());
    unsigned tag = HTML_RGST::FindTag(wide.data);
    // The suite marks such an element by its start tag alone, while the recorder's list is
    // expected to show it closed: "<foo/>" becomes "StartTag foo" and then "EndTag foo".
    if (HTML_RGST::LayTagModel(tag) == HTML_MODEL_VOID || (!tag && selfClosing)) out.push_back("EndTag " + name);
  }
  if (!text.empty()) out.push_back("Character " + text);
  return out;
}

std::string TokenReason(const std::u16string& input, const std::string& state) {
  // This copy, like the one given to Scan, is made from a C string and ends at the first NUL,
  // which is why the NUL test below searches the input itself.
  std::string in = Lower(Utf8(input.c_str()));
  auto has = [&](const char* s) { return in.find(s) != std::string::npos; };
  // Comes first because cases in other states are not run at all: they are entered as failed with
  // an empty result.
  if (state != "Data state") return "tokenizer states the parser does not start in";
  if (HasForeignReference(input)) return "named references beyond HTML 4.01 or without their ';'";
  if (has("&#")) return "numeric references: no Windows-1252 remapping of C1 controls; a reference still being read at the end stays as written";
  Constructs c = Scan(Utf8(input.c_str()));
  if (has("<!") || has("<?")) return "comments and doctypes: declarations are read by the parser's own rules";
  if (input.find(u'\0') != std::u16string::npos)
    return "a NUL in text is dropped while it is read, where the suite leaves that to tree construction";
  if (c.starts.count("html") || c.starts.count("head") || c.starts.count("body"))
    return "html, head and body start tags after the document's own become div";
  return "tag and attribute syntax read by the parser's own rules";
}

TEST(Html5lib, Tokenizer) {
  std::string folder = SuitePath("html5lib-tests/tokenizer");
  std::vector<std::string> files = Files(folder, ".test");
  if (files.empty()) GTEST_SKIP() << "html5lib-tests not found at " << folder;
  Outcome o;
  for (const std::string& file : files) {
    JSON root;
    if (!SUITE_JSON_READER::Load(folder + "/" + file, root)) {
      ADD_FAILURE() << file << " is not JSON";
      continue;
    }
    const JSON* tests = root.Get(u"tests");
    // Some files keep their cases under this second name; a file with neither is passed over.
    if (!tests) tests = root.Get(u"xmlViolationTests");
    if (!tests) continue;
    for (size_t i = 0; i < tests->items.size(); ++i) {
      const JSON& t = tests->items[i];
      bool doubled = t.Get(u"doubleEscaped") && t.Get(u"doubleEscaped")->flag;
      std::u16string input = doubled ? Unescaped(t.Get(u"input")->text) : t.Get(u"input")->text;
      std::vector<std::string> states = {"Data state"};
      if (const JSON* s = t.Get(u"initialStates")) {
        states.clear();
        for (const JSON& st : s->items) states.push_back(Utf8(st.text.c_str()));
      }
      std::vector<std::string> expected = Expected(*t.Get(u"output"), doubled);
      for (const std::string& state : states) {
        // The state is added just where it is needed to tell cases apart, and spaces after the
        // first become underscores: "tokenizer/x.test 12" for a plain case, "tokenizer/x.test
        // 12_Data_state" where several states are listed. One suite case thus counts once for each
        // of its states.
        std::string key = "tokenizer/" + file + " " + std::to_string(i) + (states.size() > 1 || state != "Data state" ? " " + state : "");
        std::replace(key.begin() + long(key.find(' ')) + 1, key.end(), ' ', '_');
        ++o.total;
        bool pass = false;
        std::string tokens;  // what the parser gave, a line each
        if (state == "Data state") {
          AtomTable atoms;
          TokenRecorder r;
          HTML_PRSR parser;
          // Must be set before parsing, as the recorder asks the parser for the label of each tag.
          r.parser = &parser;
          parser.Configure(&r, &atoms.table);
          HTML_NODE base;
          // Read as content of an open body, so text is delivered from the start.
          parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, &base);
          parser.flags = HTML_PARSE_WHOLE;
          parser.Analyze(input.data(), long(input.size()), 1);
          // The order matters: pending text is written first, then recording is switched off, so
          // that what Conclude reports while closing the open elements does not count as tokens of
          // the source.
          r.Flush();
          r.ended = true;
          parser.Conclude();
          pass = r.tokens == expected;
          for (auto& x : r.tokens) tokens += x + "\n";
          if (const char* show = getenv("HTML5LIB_SHOW"))
            if (key == show) {
              std::cout << Utf8(input.c_str()) << "\n--- got\n";
              for (auto& x : r.tokens) std::cout << x << "\n";
              std::cout << "--- expected\n";
              for (auto& x : expected) std::cout << x << "\n";
            }
        }
        if (pass) {
          o.passed.insert(key);
        } else {
          o.failed[key] = TokenReason(input, state);
          o.results[key] = tokens;
        }
      }
    }
  }
  o.passedAsIs = -1;
  Judge("tokenizer", o);
}

}  // namespace
