// "file" addresses served from the local file system: a file is read through
// a channel on its descriptor, a directory is listed as an HTML page.
#pragma once
#include <sys/stat.h>

struct HTNet;
struct HTRequest;

// Whether directories are listed.
enum HTDirAccess {
  HT_DIR_FORBID = 0,
  HT_DIR_SELECTIVE = 1,  // only a directory holding a file named HT_DIR_BROWSABLE
  HT_DIR_OK = 2,
};
inline constexpr const char* HT_DIR_BROWSABLE = ".www_browsable";
enum { HT_DIR_PATH_MAX = 1024, HT_DIR_SHOW_FILES = 19 /* size, date, icons */ };

void HTFile_setDirAccess(int mode);
int HTFile_dirAccess();

int HTLoadFile(HTRequest* request, HTNet* net, int mode);
int HTStatFile(const char* path, struct stat* status);
int HTOpenFile(HTNet* net, const char* path, int flags);
int HTEditable();
