// Text routines the library is written with: ASCII-only case-insensitive
// comparison and search, owned (heap, freed with free) string copying and
// appending, template matching for filters and realms, stripping.
#pragma once
#include <cstddef>

int strcasecomp(const char* a, const char* b);
int strncasecomp(const char* a, const char* b, int n);
char* HTStrCaseStr(char* text, const char* part);
int tailcomp(const char* a, const char* b);
int tailcasecomp(const char* a, const char* b);
char* HTStrMatch(const char* tmpl, const char* name);
char* HTStrCaseMatch(const char* tmpl, const char* name);
char* HTStrip(char* text);

char* HTSACopy(char** dest, const char* source);
char* HTSACat(char** dest, const char* source);
// The texts end with a null pointer.
char* StrAllocMCopy(char** dest, ...);
char* StrAllocMCat(char** dest, ...);

inline bool HT_isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline unsigned char HT_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline bool HT_isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool HT_isAlpha(unsigned char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }

// Frees an owned text and clears the pointer.
void HT_FREE(char*& text);
