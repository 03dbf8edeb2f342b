// Dispatch of image files to their codecs; pattern and filter files; stock images.
#include "imaging/ImageFile.h"

#include "core/FormatCodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/Resources.h"

// Routes image reads and writes to a codec by format code, through a table of function pointers
// that callers can replace. Reading tries the codec of the suffix first and then the one guessed
// from the content, while writing picks a single codec and falls back to PNG. Pattern, filter and
// stock images are served here as well. The table is filled by position, so its order must follow
// the fields of IMAGE_CODECS; neighbours of the same type, such as the pattern and filter readers,
// would swap without a compile error.
const IMAGE_CODECS DefaultImageCodecs = {
    ReadJpegFile,  ReadPngFile,   ReadSvgFile,   ReadTiffFile, ReadGifFile,     ReadBmpFile,    ReadIcoFile,
    ReadWebpFile,  ReadPatternFile, ReadFilterFile, ReadPdfFile, ReadSwfFile,  WriteJpegFile,  WritePngFile,
    WriteTiffFile, WriteGifFile,  WriteBmpFile,  WritePatternFile, WriteFilterFile,
};

namespace {

// A negative state means stopped; without a worker a read cannot be stopped.
bool Stopped(SPWN* worker) { return worker && worker->state < 0; }

// A code without a case, 0 included, returns 0, which ReadImageFile relies on to move on or fail.
// Codecs that can also read from memory get null data here, so they use the path.
int Dispatch(const IMAGE_CODECS& c, unsigned format, const char16_t* path, PXMP& p, ANMT* anim, AREA area,
             SPWN* worker, unsigned flags) {
  switch (format) {
    case FormatJpeg: return c.readJpeg(path, p, nullptr, 0, flags);
    case FormatPng: return c.readPng(path, p, nullptr, 0, flags);
    case FormatSvg:
      return c.readSvg(path, p, nullptr, 0, nullptr, area.right - area.left, area.bottom - area.top, 0, nullptr,
                       worker, flags);
    case FormatTiff: return c.readTiff(path, p, 0, worker, flags);
    case FormatGif: return c.readGif(path, p, anim, nullptr, 0, flags);
    case FormatBmp: return c.readBmp(path, p, flags);
    case FormatIco: return c.readIco(path, p, area, worker, flags);
    case FormatWebp: return c.readWebp(path, p, nullptr, 0, worker, flags);
    case FormatPatternFile: return c.readPattern(path, p, 0);
    case FormatFilterFile: return c.readFilter(path, p, 0);
    case FormatPdf: return c.readPdf(path, p, area, worker, flags);
    case FormatSwf: return c.readSwf(path, p, anim, worker, flags);
    default: return 0;
  }
}

unsigned FormatOfSuffix(const char16_t* path) {
  long at = FindSuffix(path);
  return at < 0 ? 0 : SuffixToFormat(path + at);
}

}  // namespace

// Looks only at the last path component and stops at a question mark: "a/b.tar.gz?x" gives 8, the
// offset of "gz". A dot in a folder name is forgotten at the next slash, and ".profile" gives -1.
long FindSuffix(const char16_t* path) {
  if (!path) return -1;
  long start = 0, dot = -1, i = 0;
  for (; path[i] && path[i] != u'?'; i++) {
    if (path[i] == u'/') {
      start = i + 1;
      dot = -1;
    } else if (path[i] == u'.' && i != start) {
      dot = i;
    } else if (path[i] == u'.') {
      dot = -1;  // a leading dot starts a hidden name, not a suffix
    }
  }
  return dot < 0 ? -1 : dot + 1;
}

namespace {
// One reason per thread, so reads running side by side do not overwrite each other's.
thread_local const char* ReadFailure = nullptr;
}  // namespace

const char* LayImageReadFailure() { return ReadFailure; }
void SetImageReadFailure(const char* reason) { ReadFailure = reason; }

int ReadImageFile(const IMAGE_CODECS& c, const char16_t* path, PXMP& p, ANMT* anim, AREA area, SPWN* worker,
                  unsigned flags) {
  // Cleared before the path check, so that even an empty path does not report the reason of an
  // earlier read.
  ReadFailure = nullptr;
  if (!path || !path[0]) return 0;
  unsigned first = FormatOfSuffix(path);
  int result = Dispatch(c, first, path, p, anim, area, worker, flags);
  // Tested before the result, so a stopped read counts as failed even if the codec returned
  // success.
  if (Stopped(worker)) return 0;
  if (result) return result;
  unsigned second = GuessFileFormat(path, GuessPlainText);
  // Format 0 makes the second dispatch fail at once instead of running the same codec again.
  if (second == first) second = 0;
  result = Dispatch(c, second, path, p, anim, area, worker, flags);
  if (Stopped(worker)) return 0;
  return result;
}

int ReadImageFile(const char16_t* path, PXMP& p, ANMT* anim, AREA area, SPWN* worker, unsigned flags) {
  return ReadImageFile(DefaultImageCodecs, path, p, anim, area, worker, flags);
}

int WriteImageFile(const IMAGE_CODECS& c, PXMP& p, const char16_t* path, unsigned format, int quality,
                   unsigned flags) {
  if (!path || !path[0]) return 0;
  long n = 0;
  while (path[n]) {
    if (++n >= (1L << 24)) return 0;
  }
  TEXT<char16_t> name;
  name.Load(path, n);
  // A count that differs means the name was not copied whole, and writing would go to another
  // path.
  if (name.LayCount() != n) return 0;
  long at = FindSuffix(path);
  if (!format) {
    format = at < 0 ? 0 : SuffixToFormat(path + at);
  } else if (at < 0) {
    const char16_t* suffix = FormatToSuffix(format);
    if (suffix) {
      name.Append(u".");
      name.Append(suffix);
    }
  }
  const char16_t* out = name.LayData();
  switch (format) {
    case FormatJpeg: return c.writeJpeg(p, out, quality, flags);
    case FormatTiff: return c.writeTiff(p, out, quality, flags);
    case FormatGif: return c.writeGif(p, nullptr, out, flags);
    case FormatBmp: return c.writeBmp(p, out, flags);
    case FormatPatternFile: return c.writePattern(p, out, nullptr);
    case FormatFilterFile: return c.writeFilter(p, out, nullptr, 0, flags);
    // Also reached with format 0, when neither the caller nor the suffix names one; the name then
    // stays without a suffix.
    default: return c.writePng(p, out, quality, flags);
  }
}

int WriteImageFile(PXMP& p, const char16_t* path, unsigned format, int quality, unsigned flags) {
  return WriteImageFile(DefaultImageCodecs, p, path, format, quality, flags);
}

int ReadPatternFile(const char16_t* path, PXMP& p, unsigned flags) {
  TILE tile;
  // The pixmap is filled only after the file has loaded, and gets a replica because the tile ends
  // with this call.
  return tile.FromFile(path) && p.Replicate(tile);
}

int ReadFilterFile(const char16_t* path, PXMP& p, unsigned flags) {
  MASK mask;
  return mask.FromFile(path) && p.Replicate(mask);
}

int WritePatternFile(PXMP const& p, const char16_t* path, const char16_t* name) {
  TILE tile;
  return tile.Replicate(p, name) && tile.ToFile(path);
}

int WriteFilterFile(PXMP const& p, const char16_t* path, const char16_t* name, int step, unsigned flags) {
  MASK mask;
  return mask.Replicate(p, name, step, flags) && mask.ToFile(path);
}

int ReadStockImage(STCK_INDX index, PXMP& p) {
  if (index < 0 || index >= stock_count) return 0;
  const STCK_ENTR& row = StockTable[index];
  // The size is passed on as an int, so larger values are refused before the cast.
  if (!row.data || row.size <= 0 || row.size > 0x7FFFFFFF) return 0;
  return ReadPngFile(nullptr, p, row.data, int(row.size), ReadRaw);
}

// Matches "icon/" in either case, then picks a row of the stock table: "ICON/Folder" gives 89, and
// names that fit no rule give 101. When the prefix fails, length and format stay untouched.
const unsigned char* FindStockData(const char* address, long& length, unsigned& format) {
  if (!address) return nullptr;
  static const char prefix[] = "icon/";
  for (int i = 0; i < 5; i++) {
    char ch = address[i];
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
    // A string that ends early mismatches at its zero byte, so nothing beyond it is read; the
    // folder test works the same way.
    if (ch != prefix[i]) return nullptr;
  }
  const char* rest = address + 5;
  int row = 101;
  auto folder = [](const char* s) {
    static const char word[] = "folder";
    for (int i = 0; i < 6; i++) {
      char ch = s[i];
      if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
      if (ch != word[i]) return false;
    }
    return s[6] == 0;
  };
  if (folder(rest)) {
    row = 89;
  } else if (rest[0] == '.') {
    unsigned code = SuffixToFormat(rest + 1);
    // The first matching bit wins, so the order matters for codes with several set. A code such as
    // FormatPng, 0x20010002, gives row 90.
    if (code & 0x10000000) row = 92;
    else if (code & 0x20000000) row = 90;
    else if (code & 0x40000000) row = 98;
    else if (code & 0x00800000) row = 94;
  }
  // Describes the icon's own data, not the type named by the suffix in the address.
  format = FormatPng;
  length = StockTable[row].size;
  return StockTable[row].data;
}
