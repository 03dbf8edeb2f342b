// The csswg reftests beside the project as the suite runner and the suite
// benchmark read them: the folders, each test's references and flags, and
// the program's page engine set up to paint them off screen.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agg_svg_text.h"

#include "RuntimeKit.h"
#include "ShippedFonts.h"
#include "Suites.h"
#include "TempDir.h"
#include "bindings/PageScriptHost.h"
#include "core/Literals.h"
#include "core/Memory.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "svg/SvgEntryPoints.h"
#include "sys/FontServices.h"
#include "workspace/PageLayer.h"

namespace CssSuite {

// Folders of the suite the run reads, under csswg-test/.
inline const char* const Folders[] = {"css21", "css-flexbox-1", "css-grid-1", "css-backgrounds-3"};
// The page's size.
constexpr int PageWidth = 800, PageHeight = 600;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool IsPage(const std::string& name) {
  for (const char* e : {".xht", ".xhtml", ".htm", ".html"}) {
    size_t n = strlen(e);
    if (name.size() > n && name.compare(name.size() - n, n, e) == 0) return true;
  }
  return false;
}

inline void Walk(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  DIR* d = opendir((root + relative).c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != "support") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    struct stat info;
    if (stat((root + relative + n).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      Walk(root, relative + n + "/", out);
    else if (IsPage(n))
      out.push_back(relative + n);
  }
}

// A file's folder joined with a relative reference, "." and ".." folded.
inline std::string Resolve(const std::string& file, const std::string& href) {
  std::string base = file.substr(0, file.rfind('/') + 1);
  std::vector<std::string> parts;
  std::stringstream ss(href[0] == '/' ? href.substr(1) : base + href);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// ASCII letters folded to lower case: the suite's markup needs no other.
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

inline std::string Lower(std::string s) {
  for (char& c : s) c = Fold(c);
  return s;
}

// Where needle (lower case) first stands in text from `from` on, the
// letters of text compared folded; npos when nowhere. Nothing is copied.
inline size_t FindFolded(const std::string& text, const std::string& needle, size_t from) {
  const size_t n = needle.size(), end = text.size();
  if (!n) return from <= end ? from : std::string::npos;
  const char first = needle[0];
  const bool letter = first >= 'a' && first <= 'z';
  for (size_t at = from; at < end && n <= end - at; ++at) {
    if (!letter) {
      at = text.find(first, at);
      if (at == std::string::npos || n > end - at) break;
    } else if (Fold(text[at]) != first) {
      continue;
    }
    size_t k = 1;
    while (k < n && Fold(text[at + k]) == needle[k]) ++k;
    if (k == n) return at;
  }
  return std::string::npos;
}

// The attributes of one start tag's text (after its name), names lowered.
inline std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  size_t i = 0, n = tag.size();
  auto blank = [&](size_t at) { return at < n && (isspace((unsigned char)tag[at]) || tag[at] == '/'); };
  while (i < n) {
    while (blank(i)) ++i;
    size_t name = i;
    while (i < n && !isspace((unsigned char)tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    if (i == name) break;
    std::string key = Lower(tag.substr(name, i - name)), value;
    while (i < n && isspace((unsigned char)tag[i])) ++i;
    if (i < n && tag[i] == '=') {
      ++i;
      while (i < n && isspace((unsigned char)tag[i])) ++i;
      if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
        size_t close = tag.find(tag[i], i + 1);
        if (close == std::string::npos) close = n;
        value = tag.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        size_t start = i;
        while (i < n && !isspace((unsigned char)tag[i])) ++i;
        value = tag.substr(start, i - start);
      }
    }
    out.emplace(key, value);
  }
  return out;
}

// The attributes of every start tag of a kind ("link") in a page's text.
inline std::vector<std::map<std::string, std::string>> Tags(const std::string& text, const std::string& name) {
  std::vector<std::map<std::string, std::string>> out;
  std::string open = "<" + name;
  for (size_t at = FindFolded(text, open, 0); at != std::string::npos; at = FindFolded(text, open, at + 1)) {
    size_t after = at + open.size();
    if (after >= text.size() || !(isspace((unsigned char)text[after]) || text[after] == '/' || text[after] == '>'))
      continue;
    size_t close = text.find('>', after);
    if (close == std::string::npos) break;
    out.push_back(Attributes(text.substr(after, close - after)));
  }
  return out;
}

struct REFTEST {
  std::string file;  // under csswg-test/
  std::vector<std::pair<std::string, bool>> references;  // path, must match
  std::string flags;
};

// The references a page names, in its order; none for a page that is no test.
inline REFTEST ReadTest(const std::string& root, const std::string& file) {
  REFTEST t;
  t.file = file;
  std::string text = ReadFile(root + file);
  for (auto& link : Tags(text, "link")) {
    std::string rel = Lower(link["rel"]), href = link["href"];
    // An address is read without the blanks around it, as a browser reads it.
    const char* blanks = " \t\n\r\f";
    size_t first = href.find_first_not_of(blanks), last = href.find_last_not_of(blanks);
    href = first == std::string::npos ? std::string() : href.substr(first, last - first + 1);
    if ((rel == "match" || rel == "mismatch") && !href.empty())
      t.references.push_back({Resolve(file, href), rel == "match"});
  }
  for (auto& meta : Tags(text, "meta"))
    if (Lower(meta["name"]) == "flags") t.flags = " " + meta["content"] + " ";
  return t;
}

// The suite's reftests in path order: every page of the folders, not a
// reference, that names a reference.
inline std::vector<REFTEST> ListTests(const std::string& root) {
  std::vector<std::string> all;
  for (const char* folder : Folders) Walk(root, std::string(folder) + "/", all);
  std::vector<REFTEST> tests;
  for (const std::string& file : all) {
    if (file.find("/reference/") != std::string::npos) continue;
    REFTEST t = ReadTest(root, file);
    if (!t.references.empty()) tests.push_back(t);
  }
  return tests;
}

// The program's engine and store, the registrations a page layer needs (its
// scripts among them) and the heap's keeping of freed memory, as the program
// makes them at start-up, once for the program; the suite's fonts are added
// to the installed ones. Non-zero when ready.
inline bool PreparePages() {
  static const bool ready = [] {
    KeepFreedMemory();
    setenv("FONTDIRS", SuitePath("fonts").c_str(), 1);
    ConnectFontServices();
    static TempDir data;
    Literals.SetLanguage(31);
    PageSettings = PAGE_SETTINGS();
    RegisterPageLayers();
    RegisterNavigatorForPages();
    RegisterPageScripts();
    RegisterPageComposer(&ShippedFontEngine());
    // SVG pictures, their text in the same fonts, as the program has them.
    RegisterSvgImages();
    agg::svg::set_font_engine(&ShippedFontEngine());
    NetworkEngine().cipherFolder = RuntimeFolder().c_str();
    NetworkEngine().store = &BrowsingStore();
    return BrowsingStore().Configure(data.file16("").c_str()) == 1;
  }();
  return ready;
}

}  // namespace CssSuite
