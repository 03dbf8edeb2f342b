// Directory listings: entries (name, date, size, kind) written as an HTML page
// with a table, as they come or sorted by name; used for local folders and FTP.
#pragma once

struct HTRequest;
struct HTDir;

enum HTDirShow {
  HT_DS_SIZE = 1,
  HT_DS_DATE = 2,
  HT_DS_DES = 8,
  HT_DS_ICON = 16,
  HT_DS_HOTI = 32,  // icons inside the links (with HT_DS_ICON)
};

enum HTDirKey {
  HT_DK_NONE = 0,
  HT_DK_CSEN = 1,  // by name, comparing bytes
  HT_DK_CINS = 2,  // by name, without regard to case
};

enum HTFileMode {
  HT_IS_FILE = 0,
  HT_IS_DIR = 1,
  HT_IS_BLANK = 2,
  HT_IS_PARENT = 3,
};

enum { HT_DIR_ICON_MAX = 63, HT_DIR_INITIAL_ROOM = 512 };

// The style of the listing page.
extern const char* const HTDirStyle;

HTDir* HTDir_new(HTRequest* request, int show, int sortKey);
int HTDir_addElement(HTDir* dir, const char* name, const char* date, const char* size, int kind);
int HTDir_free(HTDir* dir);
