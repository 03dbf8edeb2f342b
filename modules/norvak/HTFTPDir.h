// FTP directory listings: lines of a server's LIST or NLST answer, in the
// Unix, VMS and Windows forms, read into entries of an HTML listing.
#pragma once
#include <string>

struct HTRequest;
struct HTStream;

// Server types, as FTP identifies them.
enum HTFTPServer {
  FTP_GENERIC = 1,
  FTP_MACHTEN = 2,
  FTP_UNIX = 4,
  FTP_VMS = 8,
  FTP_CMS = 16,
  FTP_DCTS = 32,
  FTP_TCPC = 64,
  FTP_PEPPER = 128,
  FTP_NCSA = 512,
  FTP_WINNT = 1024,
  FTP_UNSURE = 0x8000,
};

enum {
  FTP_DIR_LINE = 128,         // a listing line this long or longer is dropped
  FTP_DIR_SHOW = 27,          // size, date, description and icons
  FTP_VMS_BLOCK = 512,
};

struct HTFTPEntry {
  std::string name;
  std::string date;
  std::string size;
  bool directory = false;
};

// Reads one listing line (without its line end) of a server type; false when
// the line adds no entry. `first` marks the listing's first line.
bool HTFTPParseLine(int server, const char* line, bool first, HTFTPEntry* entry);

// The listing stream: reads the data connection's lines into a listing page
// of the request, sorted by name without regard to case. Type 'L' shows the
// columns, 'N' names only.
HTStream* HTFTPDir_new(HTRequest* request, int server, char type);
