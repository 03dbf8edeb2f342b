// The library's handling of address texts: picking parts of an address,
// completing a relative address against a base, canonicalising the host and
// simplifying the path, and the relative form of one address against another.
// Results are new texts the caller frees. No unescaping, no syntax checks.
#pragma once

// Parts of an address chosen by HTParse.
enum {
  PARSE_ACCESS = 16,       // scheme
  PARSE_HOST = 8,          // host with its port
  PARSE_PATH = 4,
  PARSE_ANCHOR = 2,        // fragment
  PARSE_PUNCTUATION = 1,
  PARSE_VIEW = PARSE_PATH | PARSE_PUNCTUATION,  // the request-line form
  PARSE_ALL_WITHOUT_ANCHOR = PARSE_ACCESS | PARSE_HOST | PARSE_PATH | PARSE_PUNCTUATION,
  PARSE_ALL = 31,
};

char* HTParse(const char* name, const char* base, int mask);
int HTURL_isAbsolute(const char* address);
char* HTSimplify(char** address);
char* HTRelative(const char* address, const char* base);
int HTCleanTelnetString(char* text);
