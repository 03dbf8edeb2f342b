// The gopher client: fetches an item of a gopher server and turns menus,
// index searches and phone-book (CSO) answers into HTML pages.
#pragma once

struct HTNet;
struct HTRequest;
struct HTStream;

enum {
  GOPHER_LINE = 256,       // a menu line this long or longer is dropped
  GOPHER_RECORD_MAX = 9,   // characters of a CSO record number
};

// Item types the client treats apart.
enum HTGopherType {
  GOPHER_TEXT = '0',
  GOPHER_MENU = '1',
  GOPHER_CSO = '2',
  GOPHER_ERROR = '3',
  GOPHER_INDEX = '7',
  GOPHER_TELNET = '8',
  GOPHER_TN3270 = 'T',
  GOPHER_WWW = 'w',
  GOPHER_INFO = 'i',
  GOPHER_END = '.',
};

int HTLoadGopher(HTRequest* request, HTNet* net, int mode);

// The line a request sends for a gopher address (with its CR LF), or false
// when the address is answered by a search page without asking the server.
bool HTGopherCommand(const char* address, char* type, char** command);

// The stream that writes a menu (or, with `cso`, a phone-book answer) as an
// HTML page into the request's input stream. Its write answers 200 when the
// answer's end line has come.
HTStream* GopherMenu_new(HTRequest* request, const char* address, bool cso);
