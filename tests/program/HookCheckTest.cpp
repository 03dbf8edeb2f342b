// The hook check: every seam a lower layer declares for a higher one is
// filled by the program. It reads the program's sources (not the tests'):
// each Register* function a header declares is called somewhere, each weak
// function has a definition, each function-pointer hook that starts empty is
// set somewhere, and the production classes named below answer the
// interface operations whose do-nothing defaults would leave a feature dead.
// The exceptions are listed with their reasons; a new seam nobody fills
// fails here.
#include "../support/QuietRegex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct SOURCE {
  std::string path;  // relative to the source folder
  std::string text;  // comments and string literals blanked
};

// The text without comments and string literals (their places kept blank).
std::string Code(const std::string& in) {
  std::string out(in.size(), ' ');
  enum { Plain, Line, Block, Quote, Char } state = Plain;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i], next = i + 1 < in.size() ? in[i + 1] : 0;
    switch (state) {
      case Plain:
        if (c == '/' && next == '/') state = Line;
        else if (c == '/' && next == '*') state = Block;
        else if (c == '"') state = Quote, out[i] = '"';
        else if (c == '\'') state = Char;
        else out[i] = c;
        break;
      case Line:
        if (c == '\n') state = Plain, out[i] = '\n';
        break;
      case Block:
        if (c == '\n') out[i] = '\n';
        if (c == '*' && next == '/') state = Plain, ++i;
        break;
      case Quote:
        if (c == '\\') ++i;
        else if (c == '"') state = Plain, out[i] = '"';
        else if (c == '\n') out[i] = '\n';
        break;
      case Char:
        if (c == '\\') ++i;
        else if (c == '\'') state = Plain;
        break;
    }
  }
  return out;
}

const std::vector<SOURCE>& Sources() {
  static std::vector<SOURCE> sources = [] {
    std::vector<SOURCE> all;
    fs::path root = fs::path(VELUNOR_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      all.push_back({fs::relative(entry.path(), VELUNOR_SOURCE_DIR).string(), Code(s.str())});
    }
    return all;
  }();
  return sources;
}

bool IsHeader(const SOURCE& s) { return s.path.size() > 2 && s.path.compare(s.path.size() - 2, 2, ".h") == 0; }

// Names matched by the first group of the pattern in the headers' single
// declarations (the text between two of ";", "{" and "}").
std::set<std::string> Declared(const std::regex& pattern) {
  std::set<std::string> names;
  for (const SOURCE& s : Sources()) {
    if (!IsHeader(s)) continue;
    size_t from = 0;
    while (from < s.text.size()) {
      size_t to = s.text.find_first_of(";{}", from);
      if (to == std::string::npos) to = s.text.size();
      std::string statement = s.text.substr(from, to - from);
      std::smatch m;
      if (std::regex_search(statement, m, pattern)) names.insert(m[1].str());
      from = to + 1;
    }
  }
  return names;
}

// Each place a whole word stands in the sources: the file and the offset.
std::vector<std::pair<const SOURCE*, size_t>> Uses(const std::string& word) {
  auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::vector<std::pair<const SOURCE*, size_t>> found;
  for (const SOURCE& s : Sources())
    for (size_t at = s.text.find(word); at != std::string::npos; at = s.text.find(word, at + 1))
      if ((at == 0 || !inWord(s.text[at - 1])) && (at + word.size() >= s.text.size() || !inWord(s.text[at + word.size()])))
        found.push_back({&s, at});
  return found;
}

// The first character from a place on, spaces skipped; the text before a
// place on its line.
char After(const SOURCE& s, size_t at) {
  while (at < s.text.size() && std::isspace(static_cast<unsigned char>(s.text[at]))) ++at;
  return at < s.text.size() ? s.text[at] : 0;
}
std::string LineBefore(const SOURCE& s, size_t at) {
  size_t line = s.text.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  return s.text.substr(line, at - line);
}

std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += "\n  " + n;
  return out;
}

// Seams the program leaves at their defaults on purpose.
const std::map<std::string, const char*> Deliberate = {
    {"RegisterViewMessenger", "tests record the layers' view messages; null is the toolkit's messenger"},
    {"RegisterLearningFetcher", "tests learn through a local server; null is the navigator's fetcher"},
    {"RegisterSubjectPrompts", "tests answer the subject's questions; null is the toolkit's prompts"},
    {"JsOpenFollowedHook", "tests see when a script's window.open was followed"},
    {"VozuStorageBeforeRename", "tests interrupt web storage between writing and renaming its file"},
    {"RegisterSearchSubjects", "tests hand the nodes dialog a subject; null: it reads the subject's searches itself"},
    {"PdfCloser", "tests record what a PDF view closes; an open document always closes through its bound library"},
};

// Seams nobody fills yet, each a feature the program does not have until
// it is connected; they are listed so that a new one fails here.
const std::map<std::string, const char*> NotYetConnected = {
    {"RegisterSvgPageLender",
     "SVG in pages reads with an environment of its own: lending the page's atoms and style manager also needs "
     "the page's answers for linked files and images (what a page's SVG may read), which the page does not give"},
    {"PluginImportConfirm",
     "nothing imports plug-ins: a downloaded library stays a download (NVGT::HandleDownload), so no consent is asked"},
};

bool Excused(const std::string& name) { return Deliberate.count(name) || NotYetConnected.count(name); }

TEST(HookCheck, TheSourcesAreRead) {
  ASSERT_GT(Sources().size(), 200u) << VELUNOR_SOURCE_DIR;
  EXPECT_FALSE(Declared(std::regex(R"(\b(RegisterPageLayers)\s*\()")).empty());
}

// The names, less the listed exceptions, of which no use in the sources
// meets met(source, at, name).
template<class MET> std::vector<std::string> Unmet(const std::set<std::string>& names, MET met) {
  std::vector<std::string> unmet;
  for (const std::string& name : names) {
    if (Excused(name)) continue;
    bool found = false;
    for (const auto& [source, at] : Uses(name))
      if ((found = met(*source, at, name))) break;
    if (!found) unmet.push_back(name);
  }
  return unmet;
}

TEST(HookCheck, EveryRegistrationFunctionIsCalled) {
  std::set<std::string> names =
      Declared(std::regex(R"((?:^|\n)\s*(?:void|int|bool|unsigned)\s+(Register[A-Za-z0-9_]*)\s*\()"));
  ASSERT_GT(names.size(), 50u);
  // A call is any use of the name before "(" in a source file other than its
  // definition (a return type right before the name).
  const std::regex definition(R"((?:void|int|bool|unsigned)\s+$)");
  std::vector<std::string> uncalled = Unmet(names, [&](const SOURCE& source, size_t at, const std::string& name) {
    return !IsHeader(source) && After(source, at + name.size()) == '(' &&
           !std::regex_search(LineBefore(source, at), definition);
  });
  EXPECT_TRUE(uncalled.empty()) << "registration functions the program never calls:" << Listed(uncalled);
}

TEST(HookCheck, EveryWeakFunctionHasADefinition) {
  std::set<std::string> names = Declared(std::regex(R"(\b([A-Za-z_][A-Za-z0-9_]*)\s*\([^;{]*\)\s*__attribute__\(\(weak\)\))"));
  ASSERT_FALSE(names.empty());
  // A definition: the name, its parameters, then a body.
  std::vector<std::string> undefined = Unmet(names, [](const SOURCE& source, size_t at, const std::string& name) {
    if (IsHeader(source) || After(source, at + name.size()) != '(') return false;
    size_t close = source.text.find(')', at);
    return close != std::string::npos && After(source, close + 1) == '{';
  });
  EXPECT_TRUE(undefined.empty()) << "weak functions nobody defines:" << Listed(undefined);
}

TEST(HookCheck, EveryEmptyFunctionPointerHookIsSet) {
  std::set<std::string> names = Declared(std::regex(R"(\bextern\s+[^;]*\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*\()"));
  ASSERT_FALSE(names.empty());
  // Given a value where it is defined (not null), or assigned elsewhere.
  std::vector<std::string> unset = Unmet(names, [](const SOURCE& source, size_t at, const std::string& name) {
    const std::string& t = source.text;
    size_t after = at + name.size();
    while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after]))) ++after;
    bool set = false;
    if (t.compare(after, 7, ".store(") == 0) set = true;
    if (after + 1 < t.size() && t[after] == '=' && t[after + 1] != '=') set = true;
    if (After(source, after) == ')' && LineBefore(source, at).find("(*") != std::string::npos) {
      // The definition: "R (*name)(...) = value;".
      size_t equals = t.find('=', after), end = t.find(';', after);
      if (equals < end) {
        std::string value = t.substr(equals + 1, end - equals - 1);
        set = value.find("nullptr") == std::string::npos;
      }
    }
    return set;
  });
  EXPECT_TRUE(unset.empty()) << "function-pointer hooks nothing sets:" << Listed(unset);
}

// The body of a class in a header, or "" when the header has none.
std::string ClassBody(const std::string& header, const std::string& name) {
  for (const SOURCE& s : Sources()) {
    if (s.path != header) continue;
    std::smatch m;
    if (!std::regex_search(s.text, m, std::regex("\\b(?:class|struct)\\s+" + name + "\\b[^;{]*\\{"))) return "";
    size_t start = size_t(m.position() + m.length()), depth = 1, i = start;
    for (; i < s.text.size() && depth; ++i) depth += s.text[i] == '{' ? 1 : s.text[i] == '}' ? -1 : 0;
    return s.text.substr(start, i - start);
  }
  return "";
}

// Interface operations whose default does nothing where the program needs
// the behaviour: the production class must override each.
TEST(HookCheck, ProductionClassesAnswerWhatTheirInterfacesLeaveEmpty) {
  struct {
    const char* header;
    const char* production;
    const char* operation;
    const char* feature;
  } overrides[] = {
      {"src/docs/Page.h", "PAGE", "IsVisited", "links to visited addresses configure as visited"},
      {"src/docs/Page.h", "PAGE", "SetVisitedColour", "the body's vlink colour"},
      {"src/docs/Page.h", "PAGE", "OnViewOpening", "a frame page's dialogs belong to its requesting page"},
      {"src/docs/Page.h", "PAGE", "OnViewClosing", "a frame page's dialogs belong to its requesting page"},
      {"src/docs/Page.h", "PAGE", "OnFormResult", "the page's dialogs answer it"},
      {"src/workspace/PageLayer.h", "PAGE_LAYER", "TellVisited", "the shown page restyles visited links"},
      {"src/workspace/PageLayer.h", "PAGE_LAYER", "WakeWaiter", "a layer's build waits for the page's paint"},
      {"src/workspace/PageLayer.h", "PAGE_LAYER", "RunDialog", "a page's scripts open dialogs"},
      {"src/docs/PdfView.h", "BOOK", "ChangeCursor", "the PDF view's pointer shape"},
      {"src/docs/PdfView.h", "BOOK", "FetchDocument", "links in PDF documents"},
  };
  for (const auto& o : overrides) {
    std::string body = ClassBody(o.header, o.production);
    ASSERT_FALSE(body.empty()) << o.production << " in " << o.header;
    EXPECT_TRUE(std::regex_search(body, std::regex("\\b" + std::string(o.operation) + "\\s*\\([^;{]*\\)[^;{]*\\boverride\\b")))
        << o.production << " keeps the do-nothing " << o.operation << ": " << o.feature;
  }
}

// The exceptions name seams that exist: one that went away leaves the list.
TEST(HookCheck, TheExceptionsNameSeamsThatExist) {
  for (const auto* list : {&Deliberate, &NotYetConnected})
    for (const auto& entry : *list)
      EXPECT_FALSE(Uses(entry.first).empty()) << entry.first << " is gone: drop it from the list";
}

}  // namespace
