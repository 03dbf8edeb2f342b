// Shared by the HTML tests: an atom table, and a tree dump in the form of the
// html5lib tree-construction tests ("| " lines, two spaces per level).
#pragma once
#include <string>

#include "core/Hash.h"
#include "core/Text.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"

struct AtomTable {
  HASH<TEXT<char16_t>> table;
  AtomTable() { table.Configure(10, 0); }
  ATOM* operator()(const char16_t* s) { return table.GrantItem(TEXT<char16_t>(s)); }
};

inline std::string Utf8(const char16_t* s, long n = -1) {
  std::string out;
  for (long i = 0; n < 0 ? s[i] != 0 : i < n; ++i) {
    unsigned c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && (n < 0 || i + 1 < n) && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 63));
      out += char(0x80 | (c & 63));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 63));
      out += char(0x80 | (c >> 6 & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

inline std::string Utf8(const TEXT<char16_t>& t) { return Utf8(t.data, t.count); }

// A short structural dump for assertions: elements by lower-case name with
// their children in brackets, text in quotes, e.g. html[head body[p["x"]]].
// label(tag) gives a name for ids the registry does not know, or "".
inline std::string Shape(const HTML_NODE* node, std::string (*label)(unsigned) = nullptr) {
  std::string out;
  for (const HTML_NODE* c = node->branch; c; c = c->peer) {
    if (!out.empty()) out += ' ';
    if (c->IsRecord()) {
      out += '"' + Utf8(static_cast<const HTML_TEXT*>(c)->text) + '"';
      continue;
    }
    if (const char* n = HTML_RGST::LayTagName(c->tag)) {
      for (const char* p = n; *p; ++p) out += char(*p == '_' ? '-' : (*p | 0x20));
    } else if (c->kind == HTML_KIND_CONTAINER) {
      out += "#";
    } else {
      std::string l = label ? label(c->tag) : "";
      out += l.empty() ? "?" + std::to_string(c->tag) : l;
    }
    if (c->branch) out += '[' + Shape(c, label) + ']';
  }
  return out;
}

// A page-like tree with its parser: html, head and body made by the tree,
// level 0 the root.
struct ParsedPage {
  AtomTable atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  // arena: the tree makes its nodes in an arena of its own.
  explicit ParsedPage(bool arena = false) {
    static int token;
    if (arena) tree.UseArena();
    tree.Configure(reinterpret_cast<PAGE*>(&token));
    parser.Configure(&tree, &atoms.table);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  }
  // Feeds the text in chunks of the given size (0: one chunk) and concludes.
  ParsedPage& Parse(const std::u16string& text, size_t chunk = 0) {
    if (!chunk) chunk = text.size() ? text.size() : 1;
    for (size_t at = 0; at < text.size(); at += chunk) {
      size_t n = std::min(chunk, text.size() - at);
      parser.Analyze(text.data() + at, long(n), at + n >= text.size());
    }
    if (text.empty()) parser.Analyze(u"", 0, 1);
    parser.Conclude();
    return *this;
  }
  std::string Shape() const;
};

inline std::string ParsedPage::Shape() const {
  static const HTML_PRSR* current;
  current = &parser;
  return ::Shape(tree.root, [](unsigned tag) {
    const char16_t* name = current->LayCustomTagName(tag);
    if (!name) return std::string();
    TEXT<char16_t> t(name);
    return Utf8(HTML_RGST::Normalize(t));
  });
}
