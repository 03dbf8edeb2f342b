// Escaping of address parts: bytes not allowed in the chosen kind of part
// become "%" and two upper-case hexadecimal digits, and back.
#pragma once

// Classes of bytes, bits of one mask: a byte passes unescaped when its
// classes share a bit with the mask given to HTEscape.
enum HTURIEncoding {
  HT_ESCAPE_STRICT = 1,  // letters, digits and * - . @ _
  HT_ESCAPE_PLUS = 2,    // ... and +
  HT_ESCAPE_PATH = 4,    // ... and /
  HT_ESCAPE_COLON = 8,   // ... and :
};

char* HTEscape(const char* text, int mask);
char* HTUnEscape(char* text);
char HTAsciiHexToChar(char c);
