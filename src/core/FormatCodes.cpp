// Format codes: the suffix and MIME tables, lookups both ways and the guess
// from a content's first bytes.
#include "core/FormatCodes.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "core/Text.h"
#include "core/Unicode.h"

// FindSuffix halves this table with a case-folded comparison, so rows must stay in folded order;
// that is why "Z" stands between "xpm" and "zip". Order also decides the way back: FormatToSuffix
// takes the first row with a code, so 0x20010001 gives "jpeg" and not "jpg". FileSuffixCount has
// to change with the rows, because leftover places would be zero-filled at the end and break the
// order.
const FORMAT_ROW FileSuffixTable[FileSuffixCount] = {
    {u"a", 0x40200003},
    {u"aspx", 0x10002005},
    {u"avi", 0x20040001},
    {u"bas", 0x10001003},
    {u"bin", 0x40200001},
    {u"bmp", 0x20010006},
    {u"c", 0x10001003},
    {u"cc", 0x10001003},
    {u"cfg", 0x10001005},
    {u"class", 0x40400001},
    {u"cob", 0x10001003},
    {u"conf", 0x10001005},
    {u"cpp", 0x10001003},
    {u"css", 0x10008001},
    {u"csv", 0x10001009},
    {u"cur", 0x20010008},
    {u"cxx", 0x10001003},
    {u"dat", 0x82000002},
    {u"db", 0x82000003},
    {u"dbf", 0x82000004},
    {u"deb", 0x80800008},
    {u"desktop", 0x10001007},
    {u"dhtml", 0x10002006},
    {u"dll", 0x40200004},
    {u"doc", 0x81000004},
    {u"dylib", 0x40200004},
    {u"eot", 0x20100003},
    {u"exe", 0x40200001},
    {u"for", 0x10001003},
    {u"gif", 0x20010005},
    {u"gz", 0x80800006},
    {u"gzip", 0x80800006},
    {u"h", 0x10001002},
    {u"hh", 0x10001002},
    {u"htm", 0x10002006},
    {u"html", 0x10002001},
    {u"ico", 0x20010007},
    {u"ind", 0x82000001},
    {u"inf", 0x10001006},
    {u"ini", 0x10001005},
    {u"jar", 0x80800002},
    {u"java", 0x10001008},
    {u"jpeg", 0x20010001},
    {u"jpg", 0x20010001},
    {u"js", 0x10004003},
    {u"json", 0x10004004},
    {u"lib", 0x40200003},
    {u"log", 0x1000100B},
    {u"md", 0x1000100A},
    {u"mjs", 0x10004003},
    {u"mk", 0x10004002},
    {u"mov", 0x20040002},
    {u"mp2", 0x20080003},
    {u"mp3", 0x20080004},
    {u"mpg", 0x20040003},
    {u"mpga", 0x20080002},
    {u"msi", 0x8080000A},
    {u"o", 0x40200002},
    {u"obj", 0x40200002},
    {u"odb", 0x82000008},
    {u"ods", 0x82000007},
    {u"odt", 0x81000005},
    {u"ogg", 0x20080005},
    {u"ogv", 0x20040004},
    {u"pas", 0x10001003},
    {u"pdf", 0x81000001},
    {u"php", 0x10004007},
    {u"plist", 0x8200000D},
    {u"png", 0x20010002},
    {u"ppt", 0x82000009},
    {u"prg", 0x10001003},
    {u"ps", 0x81000002},
    {u"psd", 0x82000005},
    {u"py", 0x10004008},
    {u"pyc", 0x10004008},
    {u"qt", 0x20040005},
    {u"rar", 0x80800003},
    {u"rpm", 0x80800009},
    {u"rtf", 0x81000003},
    {u"sh", 0x10004001},
    {u"shtml", 0x10002007},
    {u"so", 0x40200004},
    {u"strings", 0x8200000E},
    {u"svg", 0x20010003},
    {u"svgz", 0x20010003},
    {u"swf", 0x20020002},
    {u"sxc", 0x8200000A},
    {u"sxd", 0x8200000B},
    {u"sxi", 0x8200000C},
    {u"sxw", 0x81000006},
    {u"sys", 0x40200006},
    {u"tar", 0x80800001},
    {u"tbl", 0x10001004},
    {u"tcl", 0x10004005},
    {u"tgz", 0x80800007},
    {u"tif", 0x20010004},
    {u"tiff", 0x20010004},
    {u"ttc", 0x20100004},
    {u"ttf", 0x20100004},
    {u"txt", 0x10001001},
    {u"vbs", 0x10004009},
    {u"wav", 0x20080007},
    {u"webp", 0x2001000A},
    {u"woff", 0x20100005},
    {u"woff2", 0x20100006},
    {u"xhtml", 0x10002008},
    {u"xls", 0x82000006},
    {u"xml", 0x10002002},
    {u"xpm", 0x20010009},
    {u"Z", 0x80800004},
    {u"zip", 0x80800005},
};

// Sorted by folded type for the halving search in MimeToFormat, and bound to MimeTypeCount in the
// same way as the suffix table. Several types may share a code, and bare names such as "truetype"
// and "woff" have rows of their own, so a new alias needs just another row at its sorted place.
const MIME_ROW MimeTypeTable[MimeTypeCount] = {
    {"application/gzip", 0x80800006},
    {"application/json", 0x10004004},
    {"application/octet-stream", 0x82000002},
    {"application/pdf", 0x81000001},
    {"application/postscript", 0x81000002},
    {"application/rar", 0x80800003},
    {"application/rtf", 0x81000003},
    {"application/vnd.ms-powerpoint", 0x82000009},
    {"application/vnd.oasis.opendocument.database", 0x82000008},
    {"application/vnd.oasis.opendocument.spreadsheet", 0x82000007},
    {"application/vnd.oasis.opendocument.text", 0x81000005},
    {"application/x-font-truetype", 0x20100004},
    {"application/x-font-woff", 0x20100005},
    {"application/x-font-woff2", 0x20100006},
    {"application/x-gtar", 0x80800007},
    {"application/x-java-applet", 0x40400002},
    {"application/x-java-bean", 0x40400003},
    {"application/x-java-vm", 0x40200005},
    {"application/x-javascript", 0x10004003},
    {"application/x-php", 0x10004007},
    {"application/x-python-code", 0x10004008},
    {"application/x-shellscript", 0x10004001},
    {"application/x-shockwave-flash", 0x20020002},
    {"application/x-www-form-urlencoded", 0x8200000F},
    {"application/zip", 0x80800005},
    {"audio/basic", 0x20080001},
    {"audio/mp2", 0x20080003},
    {"audio/mp3", 0x20080004},
    {"audio/mpeg", 0x20080002},
    {"audio/ogg", 0x20080005},
    {"audio/x-pn-realaudio-plugin", 0x20080006},
    {"embedded-opentype", 0x20100003},
    {"font/truetype", 0x20100004},
    {"font/woff", 0x20100005},
    {"font/woff2", 0x20100006},
    {"image/gif", 0x20010005},
    {"image/jpeg", 0x20010001},
    {"image/png", 0x20010002},
    {"image/svg+xml", 0x20010003},
    {"image/tiff", 0x20010004},
    {"image/webp", 0x2001000A},
    {"image/x-icon", 0x20010007},
    {"multipart/form-data", 0x82000010},
    {"svg", 0x20010003},
    {"text/css", 0x10008001},
    {"text/csv", 0x10001009},
    {"text/html", 0x10002001},
    {"text/javascript", 0x10004003},
    {"text/markdown", 0x1000100A},
    {"text/plain", 0x10001001},
    {"text/x-java", 0x10001008},
    {"text/x-makefile", 0x10004002},
    {"text/x-php", 0x10004007},
    {"text/x-python", 0x10004008},
    {"text/xml", 0x10002002},
    {"truetype", 0x20100004},
    {"video/mpeg", 0x20040003},
    {"video/ogg", 0x20040004},
    {"woff", 0x20100005},
    {"woff2", 0x20100006},
};

namespace {

// The way back from code to type needs its own table, because MimeTypeTable can hold several types
// for one code: 0x10004003 stands there for both "application/x-javascript" and "text/javascript",
// and here for the first alone. FormatToMime walks it from the top, so its order is free, but a
// code must not appear twice or the later row is never reached.
struct CODE_MIME {
  unsigned code;
  const char* type;
};

// The one MIME type of each code that has one.
const CODE_MIME CodeMimeTable[] = {
    {0x10001001, "text/plain"},
    {0x10001008, "text/x-java"},
    {0x10001009, "text/csv"},
    {0x1000100A, "text/markdown"},
    {0x10002001, "text/html"},
    {0x10002002, "text/xml"},
    {0x10004001, "application/x-shellscript"},
    {0x10004002, "text/x-makefile"},
    {0x10004003, "application/x-javascript"},
    {0x10004004, "application/json"},
    {0x10004007, "application/x-php"},
    {0x10004008, "application/x-python-code"},
    {0x10008001, "text/css"},
    {0x20010001, "image/jpeg"},
    {0x20010002, "image/png"},
    {0x20010003, "image/svg+xml"},
    {0x20010004, "image/tiff"},
    {0x20010005, "image/gif"},
    {0x20010007, "image/x-icon"},
    {0x2001000A, "image/webp"},
    {0x20020002, "application/x-shockwave-flash"},
    {0x20040003, "video/mpeg"},
    {0x20040004, "video/ogg"},
    {0x20080001, "audio/basic"},
    {0x20080002, "audio/mpeg"},
    {0x20080003, "audio/mp2"},
    {0x20080004, "audio/mp3"},
    {0x20080005, "audio/ogg"},
    {0x20080006, "audio/x-pn-realaudio-plugin"},
    {0x20100003, "embedded-opentype"},
    {0x20100004, "application/x-font-truetype"},
    {0x20100005, "application/x-font-woff"},
    {0x20100006, "application/x-font-woff2"},
    {0x40200005, "application/x-java-vm"},
    {0x40400002, "application/x-java-applet"},
    {0x40400003, "application/x-java-bean"},
    {0x80800003, "application/rar"},
    {0x80800005, "application/zip"},
    {0x80800006, "application/gzip"},
    {0x80800007, "application/x-gtar"},
    {0x81000001, "application/pdf"},
    {0x81000002, "application/postscript"},
    {0x81000003, "application/rtf"},
    {0x81000005, "application/vnd.oasis.opendocument.text"},
    {0x82000002, "application/octet-stream"},
    {0x82000007, "application/vnd.oasis.opendocument.spreadsheet"},
    {0x82000008, "application/vnd.oasis.opendocument.database"},
    {0x82000009, "application/vnd.ms-powerpoint"},
    {0x8200000F, "application/x-www-form-urlencoded"},
    {0x82000010, "multipart/form-data"},
};

// Folded comparison of a key of n units with a zero-ended table entry.
template<class K, class E> int CompareKey(const K* key, long n, const E* entry) {
  // A key that has run out counts as 0, so it sorts before a longer entry: "mp" against "mp2"
  // compares 0 with '2' and comes out negative. Both ending together means equal. The key needs no
  // closing zero, which lets a caller pass just the front part of a longer string. The entry is
  // never read past its own zero, since that unit either differs from the key's or ends the loop.
  for (long i = 0;; ++i) {
    unsigned a = i < n ? RawFold(TextUnit(key[i])) : 0;
    unsigned b = RawFold(TextUnit(entry[i]));
    if (a != b) return int(a) - int(b);
    if (a == 0) return 0;
  }
}

unsigned FindSuffix(const char16_t* suffix, long n) {
  int lo = 0, hi = FileSuffixCount;
  // The row sought, if there is one, lies in lo up to but not including hi. Each round drops mid
  // along with the half that cannot hold it, so the loop ends even when the suffix is absent; the
  // result is then 0, which no row uses as a code.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareKey(suffix, n, FileSuffixTable[mid].suffix);
    if (c == 0) return FileSuffixTable[mid].code;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return 0;
}

// Only the content is folded, so the prefix has to be given in lower case. The length is checked
// first, so nothing beyond n is read.
bool StartsFolded(const unsigned char* p, long n, const char* prefix) {
  long k = long(strlen(prefix));
  if (n < k) return false;
  for (long i = 0; i < k; ++i)
    if (RawFold(p[i]) != (unsigned char)prefix[i]) return false;
  return true;
}

}  // namespace

unsigned SuffixToFormat(const char16_t* suffix) {
  if (!suffix || !suffix[0]) return 0;
  long n = wstrlen(suffix);
  unsigned code = FindSuffix(suffix, n);
  // The whole suffix has precedence; cutting it is tried only after it was not found.
  if (code) return code;
  // A query or a backup mark may hang on the suffix. It is cut at the first '?' or '~': "html?x=1"
  // is looked up again as "html" and "txt~" as "txt". A suffix that starts with such a mark has
  // nothing in front of it and gives 0.
  for (long i = 0; i < n; ++i)
    if (suffix[i] == '?' || suffix[i] == '~') return i > 0 ? FindSuffix(suffix, i) : 0;
  return 0;
}

unsigned SuffixToFormat(const char* suffix) {
  if (!suffix || !suffix[0]) return 0;
  long n = long(strlen(suffix));
  TEXT<char16_t> wide(suffix, n);  // bytes widen one to one
  // A copy that did not come out at full length is not looked up, since a shortened suffix could
  // match the wrong row.
  if (wide.count != n) return 0;
  return SuffixToFormat(wide.data);
}

// Gives null for a code without a suffix row, such as 0x20080001, so callers must test the result.
// The text belongs to the table and must not be freed.
const char16_t* FormatToSuffix(unsigned code) {
  for (const FORMAT_ROW& row : FileSuffixTable)
    if (row.code == code) return row.suffix;
  return nullptr;
}

// Gives null for codes that have a suffix but no type here, such as 0x20010006 of "bmp".
const char* FormatToMime(unsigned code) {
  for (const CODE_MIME& row : CodeMimeTable)
    if (row.code == code) return row.type;
  return nullptr;
}

// Case does not matter, but the whole string is compared, so the caller has to cut off parameters
// first: "text/html" is found, while "text/html; charset=utf-8" gives 0.
unsigned MimeToFormat(const char* type) {
  if (!type || !type[0]) return 0;
  long n = long(strlen(type));
  int lo = 0, hi = MimeTypeCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareKey(type, n, MimeTypeTable[mid].type);
    if (c == 0) return MimeTypeTable[mid].code;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return 0;
}

unsigned GuessFileFormat(const unsigned char* b, long n, unsigned flags) {
  // Twenty bytes cover every fixed offset tested below, the furthest being b[17], so the signature
  // tests need no length checks of their own. Shorter content stays unknown even if it begins with
  // a signature.
  if (!b || n < 20) return 0;
  if (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0) return 0x20010005;
  // The start marker has to be followed by an application segment, FF E0 to FF EF.
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] & 0xF0) == 0xE0) return 0x20010001;
  if (memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) return 0x20010002;
  // TIFF stores the number 42 after the mark of its byte order, so the zero stands before it in
  // the MM form and behind it in the II form. memcmp is needed because the signatures contain
  // zeros.
  if (memcmp(b, "MM\0\x2A", 4) == 0 || memcmp(b, "II\x2A\0", 4) == 0) return 0x20010004;
  // Two letters alone could begin any text, so the little-endian size of the second header, at
  // offset 14, must also be 12 or 40.
  if (b[0] == 'B' && b[1] == 'M' && (b[14] == 12 || b[14] == 40) && !b[15] && !b[16] && !b[17])
    return 0x20010006;
  if (memcmp(b, "<svg", 4) == 0) return 0x20010003;
  // The version byte has to lie between 1 and 63. Letters start at 65, so a word that merely
  // begins with these three letters is not taken for Flash.
  if ((b[0] == 'F' || b[0] == 'C') && b[1] == 'W' && b[2] == 'S' && b[3] >= 1 && b[3] <= 63)
    return 0x20020002;
  // The version must follow as digit, point, digit, as in "%PDF-1.4".
  if (memcmp(b, "%PDF-", 5) == 0 && IsDigit(b[5]) && b[6] == '.' && IsDigit(b[7]))
    return 0x81000001;
  if (memcmp(b, "%!PS-", 5) == 0) return 0x81000002;
  if (memcmp(b, "\x7F" "ELF\x01\x01", 6) == 0) return 0x40200007;
  if (memcmp(b, ".snd", 4) == 0) return 0x20080001;
  if (b[0] == 0x1F && b[1] == 0x8B) return 0x80800005;
  if (memcmp(b, "\x7F" "ELF", 4) == 0) return 0x40200007;
  // What follows judges text by its look, not by a signature, so a caller interested in binary
  // formats alone stops here.
  if (flags & GuessBinaryOnly) return 0;

  long window = n < 300 ? n : 300;
  long nonzero = 0, printable = 0, open = -1;
  for (long i = 0; i < window; ++i) {
    unsigned char c = b[i];
    if (c) ++nonzero;
    if ((c >= 0x20 && c <= 0x7E) || c == 9 || c == 10 || c == 12 || c == 13) ++printable;
    // Only the first '<' with at least 33 bytes of the window left is kept. That room lets the
    // code below read 16 two-byte units from it without a further check.
    if (c == '<' && open < 0 && window - i >= 33) open = i;
  }
  if (open >= 0) {
    unsigned char head[16];
    const unsigned char* p = b + open;
    long k = window - open;
    // A '<' followed by a zero byte, a nonzero one and a zero again is taken as UTF-16. The low
    // bytes of 16 units are enough, as the longest mark, "<!doctype html", has 14 characters.
    if (!p[1] && p[2] && !p[3]) {  // UTF-16 little-endian: narrow 16 units
      for (int i = 0; i < 16; ++i) head[i] = p[2 * i];
      p = head;
      k = 16;
    }
    // These stay in lower case, because StartsFolded folds the content but not the mark.
    static const char* const Marks[] = {"<html", "<head", "<body", "<title", "<!doctype html",
                                        "<?xml"};
    for (const char* mark : Marks)
      if (StartsFolded(p, k, mark)) return 0x10002001;
  }
  // At least 15 of 16 nonzero bytes must be printable: with 200 nonzero bytes the bound is 3000 /
  // 16 = 187. Zero bytes are left out of the count so that UTF-16 text in Latin letters can pass
  // too. Bytes above 0x7E count against it.
  if ((flags & GuessPlainText) && printable >= 15 * nonzero / 16) return 0x10001001;
  return 0;
}

unsigned GuessFileFormat(const char16_t* path, unsigned flags) {
  if (!path || !path[0]) return 0;
  TEXT<char> name;
  if (!UNCD::EncodeFileName(path, wstrlen(path), name)) return 0;
  // The close-on-exec flag keeps the descriptor from being inherited by a program that another
  // thread starts meanwhile.
  int fd = open(name.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char head[256];
  long got = 0;
  // One read may deliver less than asked, so reading goes on until the buffer is full or the file
  // ends. An interrupted call is repeated; after any other error the bytes already read are still
  // judged.
  while (got < long(sizeof head)) {
    ssize_t r = read(fd, head + got, sizeof head - size_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  return GuessFileFormat(head, got, flags);
}

// The result is the masked bits of the format code, not 1, so it should be tested against zero
// only. The suffix is asked first, and the file is opened only when that says nothing.
unsigned IsTextualFile(const char16_t* path) {
  if (!path) return 0;
  long segment = 0, dot = -1, end = 0;
  // Finds the last dot of the last path segment, in front of any query. In "/a.b/notes.txt?v=2"
  // the slash at 4 discards the dot at 2, the dot at 10 is kept, and the '?' at 14 ends the walk,
  // leaving 14 - 10 - 1 = 3 units: "txt".
  for (; path[end] && path[end] != '?'; ++end) {
    if (path[end] == '/') {
      segment = end + 1;
      dot = -1;
    } else if (path[end] == '.' && end != segment) {
      // A dot that opens its segment is not taken, so ".profile" has no suffix and is judged by
      // its content.
      dot = end;
    }
  }
  if (dot >= 0) {
    TEXT<char16_t> suffix(path + dot + 1, end - dot - 1);
    unsigned code = SuffixToFormat(suffix.data);
    // A known suffix settles the answer even when its format is not textual; the content is then
    // not read.
    if (code) return code & FormatTextual;
  }
  // GuessPlainText is needed here, as without it text that carries no markup would come back as 0.
  return GuessFileFormat(path, GuessPlainText) & FormatTextual;
}
