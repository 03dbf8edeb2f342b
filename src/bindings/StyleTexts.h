// The text kernels behind inline style, token lists and media lists: plain
// functions over UTF-16 text that scan, count, find and rewrite, with no
// script machine. The script classes read an attribute, run a kernel and
// write the whole new text back as one attribute change.
#pragma once
#include <cstdint>

#include "core/Text.h"

// Texts at or beyond this length are treated as empty.
constexpr long JS_STYLE_TEXT_LIMIT = 16777215;

// One declaration of an inline style text: positions in the text.
struct INLINE_DECLARATION {
  long start;       // its first character
  long nameEnd;     // after the name, trailing white space removed
  long valueStart;  // after the colon and leading white space
  long end;         // after its last character (trailing blanks removed)
};

// Steps to the next declaration that has a colon of its own, from pos;
// false at the end of the text. pos moves past it.
bool JsNextInlineDeclaration(const char16_t* text, long count, long& pos, INLINE_DECLARATION& found);
// The number of declarations.
int32_t JsCountInlineDeclarations(const TEXT<char16_t>& text);
// The name of the declaration of that index; false when none or empty.
bool JsInlineNameAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& name);
// The value of the first declaration of exactly that name; false when none.
bool JsInlineValueOf(const TEXT<char16_t>& text, const char16_t* name, long length, TEXT<char16_t>& value);
// Sets (a non-empty value) or removes (null or empty) a declaration in
// text: the old one goes with the separators after it, the new one is
// appended. False when the text stays as it was.
bool JsRewriteInlineStyle(TEXT<char16_t>& text, const char16_t* name, long nameLength, const char16_t* value,
                          long valueLength);

// Token lists: tokens are runs of anything but U+0020.
int32_t JsCountTokens(const TEXT<char16_t>& text);
// The token of that index; false past the last.
bool JsTokenAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& token);
// The first whole-token occurrence of a token, or -1.
long JsFindToken(const TEXT<char16_t>& text, const char16_t* token, long length);
// Appends a blank and the token unless present; true when appended.
bool JsAddToken(TEXT<char16_t>& text, const char16_t* token, long length);
// Deletes the first occurrence with the blank before it; true when deleted.
bool JsRemoveToken(TEXT<char16_t>& text, const char16_t* token, long length);

// Media lists of a media attribute: items end at an opening parenthesis.
int32_t JsCountMediaItems(const TEXT<char16_t>& text);
// The item of that index, white space trimmed; false when none.
bool JsMediaItemAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& item);
