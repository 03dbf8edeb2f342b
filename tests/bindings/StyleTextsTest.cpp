// The text kernels without a script machine: inline-style scan and rewrite,
// token lists, media lists and the script-to-CSS name conversion, as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bindings/StyleTexts.h"
#include "host/ScriptHost.h"

namespace {

// Each char is widened by itself, so the tables below must stay ASCII.
std::u16string U(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }
// A text without data gives an empty string, so cleared and empty texts compare equal.
std::string A(const TEXT<char16_t>& text) { return text.data ? std::string(text.data, text.data + text.count) : ""; }
TEXT<char16_t> T(const char* text) {
  std::u16string wide = U(text);
  TEXT<char16_t> out;
  out.Load(wide.data(), long(wide.size()));
  return out;
}

// A piece between semicolons counts only if it has a name before a colon, and the name ends at the
// first colon. In "a; b: c;;d:e" the pieces 'a' and the empty one are skipped, leaving b and d.
TEST(StyleTexts, InlineScan) {
  struct {
    const char* text;
    int count;
    const char* names;  // the names in order, joined by '|'
  } cases[] = {
      {"", 0, ""},
      {"color: red", 1, "color"},
      {"a; b: c;;d:e", 2, "b|d"},      // 'a' has no colon of its own
      {"  ;; color :  red  ; width:5px;", 2, "color|width"},
      {"x", 0, ""},
      {":x", 0, ""},                   // the colon is looked for after the first character
      {"a:b:c", 1, "a"},
      {"color\t: red", 1, "color"},    // trailing white space of the name goes
      {"--v: 1; COLOR: Red", 2, "--v|COLOR"},
      {";;;   ;", 0, ""},
  };
  for (auto& c : cases) {
    TEXT<char16_t> text = T(c.text), name;
    EXPECT_EQ(JsCountInlineDeclarations(text), c.count) << c.text;
    std::string names;
    // JsInlineNameAt returns false at the first index past the last name, which ends the loop.
    // Counting and listing are checked on the same text and must agree.
    for (int i = 0; JsInlineNameAt(text, i, name); i++) names += (i ? "|" : "") + A(name);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// Finding a name and having a value are separate answers: "width:" is found with an empty value,
// while 'a' in "a; b: c" is not found.
TEST(StyleTexts, InlineValues) {
  struct {
    const char* text;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"color:red", "color", true, "red"},
      {"color:red", "COLOR", false, ""},  // exact names
      {"color: red !important", "color", true, "red !important"},
      {"color:   red   ", "color", true, "red"},
      {"color: red; color: blue", "color", true, "red"},  // the first counts
      {"a; b: c", "a", false, ""},
      {"width:", "width", true, ""},
  };
  for (auto& c : cases) {
    TEXT<char16_t> text = T(c.text), value;
    std::u16string name = U(c.name);
    EXPECT_EQ(JsInlineValueOf(text, name.data(), long(name.size()), value), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(A(value), c.value) << c.text;
    }
  }
}

// A changed declaration is cut out and appended at the end as "name: value;". So "color: red;
// width: 5px" with blue first becomes "width: 5px" and then "width: 5px; color: blue;". Opacity
// gets a leading zero only before a digit: .5 becomes 0.5, .x stays.
TEST(StyleTexts, InlineRewrite) {
  struct {
    const char* text;
    const char* name;
    const char* value;  // null removes
    bool changed;
    const char* result;
  } cases[] = {
      {"color: red; width: 5px", "color", "blue", true, "width: 5px; color: blue;"},
      {"width: 5px; color: red", "color", nullptr, true, "width: 5px; "},
      {"width: 5px; ", "color", "blue", true, "width: 5px; color: blue;"},
      {"", "opacity", ".5", true, "opacity: 0.5;"},
      {"", "opacity", ".x", true, "opacity: .x;"},
      {"", "color", "blue", true, "color: blue;"},
      {"color: red", "color", "red", false, "color: red"},
      {"color:   red", "color", "red", false, "color:   red"},  // stored value compared without its lead
      {"color: red", "color", " red", true, "color:  red;"},   // the new value is not trimmed
      {"color: red", "width", nullptr, false, "color: red"},
      {"color: red", "color", nullptr, true, ""},
      {"color: red;", "color", "", true, ""},                   // empty removes
      {"a: 1; b: 2; a: 3", "a", nullptr, true, "b: 2; a: 3"},   // only the first goes
      {"a: 1;  ; ;b: 2", "a", nullptr, true, "b: 2"},
      {"b: 2;\t\n", "c", "3", true, "b: 2; c: 3;"},
  };
  for (auto& c : cases) {
    TEXT<char16_t> text = T(c.text);
    std::u16string name = U(c.name), value = c.value ? U(c.value) : u"";
    // Removal is asked for by the null pointer, so a null table value must not be passed as the
    // data of an empty string. An empty value takes the other path, with a valid pointer and
    // length 0, and removes too.
    bool changed = JsRewriteInlineStyle(text, name.data(), long(name.size()), c.value ? value.data() : nullptr,
                                        long(value.size()));
    EXPECT_EQ(changed, c.changed) << c.text << " " << c.name;
    // The text is compared for unchanged rows as well: a call that returns false must leave even
    // the white space as it was.
    EXPECT_EQ(A(text), c.result) << c.text << " " << c.name;
  }
}

// Only the space separates tokens, and adding puts one in front even in an empty list: "" plus a
// gives " a". Removing takes one occurrence with the space before it, if there is one: "a b" less
// b is "a", less a is " b".
TEST(StyleTexts, Tokens) {
  struct {
    const char* text;
    const char* op;  // +token, -token
    bool changed;
    const char* result;
    int count;
  } cases[] = {
      {"", "+a", true, " a", 1},
      {" a", "+a", false, " a", 1},
      {"a a", "-a", true, " a", 1},
      {"a b", "-a", true, " b", 1},
      {"a b", "-b", true, "a", 1},
      {"ab b", "-b", true, "ab", 1},
      {"ab", "-b", false, "ab", 1},
      {"a\tb", "-a", false, "a\tb", 1},  // a tab belongs to the token
      {"a  b", "+c", true, "a  b c", 3},
      {"A", "-a", false, "A", 1},
  };
  for (auto& c : cases) {
    TEXT<char16_t> text = T(c.text);
    // The first character of op picks the call and the rest is the token.
    std::u16string token = U(c.op + 1);
    bool changed = c.op[0] == '+' ? JsAddToken(text, token.data(), long(token.size()))
                                  : JsRemoveToken(text, token.data(), long(token.size()));
    EXPECT_EQ(changed, c.changed) << c.text << c.op;
    EXPECT_EQ(A(text), c.result) << c.text << c.op;
    EXPECT_EQ(JsCountTokens(text), c.count) << c.text << c.op;
  }
  TEXT<char16_t> text = T("  x yy   zzz "), token;
  std::string seen;
  for (int i = 0; JsTokenAt(text, i, token); i++) seen += A(token) + "|";
  EXPECT_EQ(seen, "x|yy|zzz|");
  EXPECT_FALSE(JsTokenAt(text, -1, token));
  // The result is a character offset, not a token index: two spaces, x and a space put yy at 4. A
  // part of a token does not match, so y gives -1.
  EXPECT_EQ(JsFindToken(text, u"yy", 2), 4);
  EXPECT_EQ(JsFindToken(text, u"y", 1), -1);
}

// Items are split at opening parentheses only, which are dropped with the white space before them.
// Commas and closing parentheses stay, so " (a) (b)" gives "a)" and "b)", and empty pieces make no
// item.
TEST(StyleTexts, MediaItems) {
  struct {
    const char* text;
    const char* items;
  } cases[] = {
      {"screen and (max-width: 600px)", "screen and|max-width: 600px)"},
      {"screen, print", "screen, print"},
      {"", ""},
      {"((( ", ""},
      {" (a) (b)", "a)|b)"},
      {"print and (color) and\t(x)", "print and|color) and|x)"},
  };
  for (auto& c : cases) {
    TEXT<char16_t> text = T(c.text), item;
    std::string items;
    int count = JsCountMediaItems(text);
    for (int i = 0; JsMediaItemAt(text, i, item); i++) items += (i ? "|" : "") + A(item);
    EXPECT_EQ(items, c.items) << c.text;
    // The expected count is derived from the joined items, one more than the bars or 0 for an
    // empty string, so no item in the table may contain a bar.
    EXPECT_EQ(count, int(std::count(items.begin(), items.end(), '|') + (items.empty() ? 0 : 1))) << c.text;
  }
}

// Each capital becomes a hyphen and its small letter, at the start too, so MozBox gives -moz-box.
// cssFloat is the exception and maps to float.
TEST(StyleTexts, DomToCss) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"backgroundColor", "background-color"}, {"MozBox", "-moz-box"}, {"cssFloat", "float"},
      {"color", "color"},                      {"zIndex", "z-index"},  {"a-b", "a-b"},
  };
  for (auto& c : cases) {
    TEXT<char16_t> name = T(c.in);
    EXPECT_EQ(A(VOZU::DomToCss(name)), c.out);
  }
}

}  // namespace
