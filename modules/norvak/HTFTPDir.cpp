/*
 * Turns the text of an FTP directory listing into entries of an HTDir page. HTFTPDir_new builds
 * the stream; its write method gathers bytes into one line buffer, and Deliver passes a finished
 * line to HTFTPParseLine, which picks a parser by server type and fills an HTFTPEntry. The line,
 * its length and the line-end state live in the stream object, so a line or a CR LF pair may be
 * split over several writes. Close delivers a last line that has no line end before it releases
 * the listing.
 */
#include "HTFTPDir.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "HTDir.h"
#include "HTStream.h"
#include "HTTrace.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

namespace {
bool Space(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpaces(const char* p) {
  while (Space(*p)) p++;
  return p;
}
const char* SkipField(const char* p) {
  while (*p && !Space(*p)) p++;
  return p;
}

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && Space(text[a])) a++;
  while (b > a && Space(text[b - 1])) b--;
  return text.substr(a, b - a);
}

std::string ShortSize(uint64_t bytes) {
  char text[11] = "";
  HTNumToStr(bytes, text, sizeof text);
  return text;
}

// Moves *p past the digits. The check keeps n * 10 + 9 within 64 bits; once n has reached
// UINT64_MAX / 16, further digits are stepped over but no longer counted.
uint64_t ReadNumber(const char** p) {
  uint64_t n = 0;
  while (Digit(**p)) {
    if (n < UINT64_MAX / 16) n = n * 10 + uint64_t(**p - '0');
    (*p)++;
  }
  return n;
}

// drwxr-xr-x 2 owner group 512 Jan 01 12:00 name; a line too short for the
// fixed date columns adds nothing.
bool ParseUnix(const char* line, HTFTPEntry* entry) {
  entry->directory = line[0] == 'd';
  const char* p = line;
  const char* fourth = nullptr;
  for (int i = 0; i < 4; i++) {
    p = SkipSpaces(p);
    if (!*p) return false;
    fourth = p;
    p = SkipField(p);
  }
  p = SkipSpaces(p);
  uint64_t size;
  // With a group column, the four fields passed end at the group and p is at the size. Without
  // one, as in "-rw-r--r-- 1 owner 512 Jan 01 12:00 a", the fourth field was 512 itself and p is
  // already at the month, so the size is read from fourth.
  if (Digit(*p)) {
    size = ReadNumber(&p);
    p = SkipSpaces(p);
  } else {
    size = ReadNumber(&fourth);  // no group column
  }
  entry->size = entry->directory ? "-" : ShortSize(size);
  // The date takes 12 characters, then comes a separator, then at least one character of the name:
  // 14 in all. This must be checked before p + 13 is used.
  if (strlen(p) < 14) return false;
  entry->date = Trim(std::string(p, 12));
  const char* name = SkipSpaces(p + 13);
  std::string n = name;
  // A symbolic link shown as "a -> b" is listed as "a".
  size_t arrow = n.find(" -> ");
  if (arrow != std::string::npos) n.resize(arrow);
  if (n.empty()) return false;
  entry->name = n;
  return true;
}

// NAME.TXT;1 5 1-JAN-2000 12:00 [OWNER] (RWED)
bool ParseVMS(const char* line, HTFTPEntry* entry) {
  const char* semicolon = strchr(line, ';');
  if (!semicolon || semicolon == line) return false;
  const char* p = SkipSpaces(SkipField(semicolon));
  if (!*p) return false;
  std::string name(line, size_t(semicolon - line));
  // A name ending in .Z or _Z keeps its capital Z: FOO.TAR_Z becomes foo.tar_Z. The rest is
  // lowercased, which the search for ".dir" below relies on.
  bool keepZ = name.size() >= 2 && (name.compare(name.size() - 2, 2, ".Z") == 0 || name.compare(name.size() - 2, 2, "_Z") == 0);
  for (size_t i = 0; i < name.size() - (keepZ ? 1 : 0); i++) name[i] = char(tolower(static_cast<unsigned char>(name[i])));
  size_t dir = name.find(".dir");
  entry->directory = dir != std::string::npos;
  if (entry->directory) name.resize(dir);
  if (name.empty()) return false;
  entry->name = name;
  if (Digit(*p)) {
    const char* q = p;
    uint64_t blocks = ReadNumber(&q);
    // 5 blocks give 5 * 512 = 2560 bytes; a count whose product would not fit is held at
    // UINT64_MAX.
    entry->size = entry->directory ? "-" : ShortSize(blocks > UINT64_MAX / FTP_VMS_BLOCK ? UINT64_MAX : blocks * FTP_VMS_BLOCK);
  } else {
    entry->size.assign(entry->directory ? 1 : 0, '-');
  }
  p = SkipSpaces(SkipField(p));
  const char* bracket = strchr(p, '[');
  entry->date = Trim(bracket ? std::string(p, size_t(bracket - p)) : std::string(p));
  return true;
}

// 01-02-20  10:00AM       <DIR>          name, or the size in place of <DIR>.
bool ParseWindows(const char* line, HTFTPEntry* entry) {
  const char* date = line;
  const char* p = SkipField(date);
  p = SkipSpaces(p);
  const char* time = p;
  p = SkipSpaces(SkipField(p));
  if (!*time || !*p) return false;
  entry->date = Trim(std::string(date, size_t(p - date)));
  std::string dateText;
  // Runs of blanks shrink to one space, so the two between date and time in "01-02-20  10:00AM"
  // become one.
  for (char c : entry->date) {
    if (!Space(c) || (!dateText.empty() && dateText.back() != ' ')) dateText += Space(c) ? ' ' : c;
  }
  entry->date = dateText;
  if (!strncmp(p, "<DIR>", 5)) {
    entry->directory = true;
    entry->size.assign(1, '-');
    p += 5;
  } else if (Digit(*p)) {
    entry->directory = false;
    entry->size = ShortSize(ReadNumber(&p));
  } else {
    return false;
  }
  if (!Space(*p)) return false;
  p = SkipSpaces(p);
  if (!*p) return false;
  entry->name = p;
  return true;
}

// ---- the listing stream ----

enum LINE_END { EOL_BEGIN, EOL_FCR };

// Made with calloc and released with free, so the members must need no constructor. base stays
// first because the stream methods cast the HTStream pointer back to FTPDIR.
struct FTPDIR {
  HTStream base;
  HTDir* dir;
  int server;
  bool first;
  char line[FTP_DIR_LINE];
  int length;
  LINE_END state;
  bool junk;  // the line grew too long and is dropped whole
};

void Deliver(FTPDIR* me) {
  if (me->junk) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Dir..... Line too long - ignored\n");
  } else if (me->length) {
    me->line[me->length] = 0;
    HTFTPEntry entry;
    if (HTFTPParseLine(me->server, me->line, me->first, &entry))
      HTDir_addElement(me->dir, entry.name.c_str(), entry.date.c_str(), entry.size.c_str(),
                       entry.directory ? HT_IS_DIR : HT_IS_FILE);
    // An empty or overlong line leaves first set, so a "total" line after it is still recognised.
    me->first = false;
  }
  me->length = 0;
  me->junk = false;
}

int FTPDir_write(HTStream* stream, const char* bytes, int length) {
  FTPDIR* me = reinterpret_cast<FTPDIR*>(stream);
  for (int i = 0; i < length; i++) {
    char c = bytes[i];
    if (me->state == EOL_FCR) {
      me->state = EOL_BEGIN;
      if (c == '\n')
        Deliver(me);
      else {  // a CR not followed by LF throws the line away
        me->length = 0;
        me->junk = false;
      }
      continue;
    }
    if (c == '\r') {
      me->state = EOL_FCR;
    } else if (c == '\n') {
      Deliver(me);
    } else if (!me->junk) {
      // One place stays free for the zero that Deliver writes: 127 characters fit, and the 128th
      // marks the line as junk.
      if (me->length >= FTP_DIR_LINE - 1)
        me->junk = true;
      else
        me->line[me->length++] = c;
    }
  }
  return HT_OK;
}

int FTPDir_flush(HTStream*, int) { return HT_OK; }

int FTPDir_close(HTStream* stream, int) {
  FTPDIR* me = reinterpret_cast<FTPDIR*>(stream);
  if (me->length && me->state == EOL_BEGIN) Deliver(me);  // a last line without its end
  HTDir_free(me->dir);
  free(me);
  return HT_OK;
}

const HTStreamClass FTPDirClass = {"FTPDir", FTPDir_write, FTPDir_flush, FTPDir_close};
}  // namespace

bool HTFTPParseLine(int server, const char* line, bool first, HTFTPEntry* entry) {
  if (!line || !*line || !entry) return false;
  *entry = HTFTPEntry();
  switch (server) {
    case FTP_WINNT:
      // A Windows line starts with the digits of its date; a line of such a server that starts
      // otherwise is read in the Unix form.
      if (Digit(line[0])) return ParseWindows(line, entry);
      [[fallthrough]];
    case FTP_MACHTEN:
    case FTP_UNIX:
    case FTP_PEPPER:
      if (first && (!strncmp(line, "total ", 6) || strstr(line, "not available"))) return false;
      return ParseUnix(line, entry);
    case FTP_VMS: return ParseVMS(line, entry);
    case FTP_TCPC:
    case FTP_NCSA: {
      entry->name = line;
      entry->directory = entry->name.back() == '/';
      return true;
    }
    default: entry->name = line; return true;
  }
}

HTStream* HTFTPDir_new(HTRequest* request, int server, char type) {
  FTPDIR* me = static_cast<FTPDIR*>(calloc(1, sizeof(FTPDIR)));
  // Callers get the error stream, not null, when memory or the listing cannot be had.
  if (!me) return &HTErrorStream;
  me->dir = HTDir_new(request, type == 'L' ? FTP_DIR_SHOW : 0, HT_DK_CINS);
  if (!me->dir) {
    free(me);
    return &HTErrorStream;
  }
  me->base.isa = &FTPDirClass;
  me->server = server;
  me->first = true;
  return &me->base;
}
