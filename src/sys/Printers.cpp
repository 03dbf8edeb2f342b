// Printers: the printer list and one printer's description, from CUPS.
#include <cups/cups.h>
#include <cups/raster.h>
#include <unistd.h>

#include <utility>

#include "core/Unicode.h"
#include "sys/Paths.h"
#include "sys/Printer.h"
#include "sys/System.h"

namespace {

void WidenInto(const char* bytes, TEXT<char16_t>& out) { out.Load(bytes ? bytes : ""); }

// Keeps no state between calls: each query asks CUPS afresh and frees the CUPS structures before
// it returns, so one shared instance is enough.
class CUPS_SOURCE : public PRINTER_SOURCE {
public:
  bool ListDestinations(LIST<DEST>& out, TEXT<char>& defaultName) override {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (n <= 0 || !dests) {
      if (dests) cupsFreeDests(n, dests);
      return false;
    }
    // CUPS may report no default, which gives null. The name is then left empty, and the first
    // destination flagged is_default in the loop below supplies it.
    const char* fallback = cupsGetDefault2(CUPS_HTTP_DEFAULT);
    defaultName.Load(fallback ? fallback : "");
    for (int i = 0; i < n; ++i) {
      DEST d;
      d.name.Load(dests[i].name);
      if (dests[i].is_default && defaultName.IsEmpty()) defaultName.Load(dests[i].name);
      // The scheduler's state: 5 stopped; and whether it accepts jobs.
      const char* state = cupsGetOption("printer-state", dests[i].num_options, dests[i].options);
      const char* accepting =
          cupsGetOption("printer-is-accepting-jobs", dests[i].num_options, dests[i].options);
      // An option that the destination lacks comes back null and counts in the printer's favour,
      // so it is marked stopped only when CUPS says so.
      d.stopped = (state && atoi(state) == IPP_PSTATE_STOPPED) ||
                  (accepting && (RawMatch(accepting, "false") || RawMatch(accepting, "no")));
      out.AppendItem(&d);
    }
    cupsFreeDests(n, dests);
    return true;
  }

  // Converts one value of a resolution attribute to dots per inch, with x returned and y filled
  // through the pointer. Per-centimetre values are scaled and rounded: 118 gives 299.72 + 0.5, cut
  // to 300. The text is built after this, so it is in dpi too.
  static void ReadResolution(ipp_attribute_t* attr, int index, PRNT_RSLT& r) {
    ipp_res_t units;
    int y = 0;
    int x = ippGetResolution(attr, index, &y, &units);
    if (units == IPP_RES_PER_CM) {
      x = int(x * 2.54 + 0.5);
      y = int(y * 2.54 + 0.5);
    }
    TEXT<char> text;
    if (x == y) text.Format("%ddpi", x);
    else text.Format("%dx%ddpi", x, y);
    r.text.Load(text);
    r.horizontal = x;
    r.vertical = y;
  }

  bool Describe(const char* name, INFO& info) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
    if (!dest) return false;
    cups_dinfo_t* details = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!details) {
      // A single destination is released as an array of one. Each return after the lookup succeeds
      // must do this.
      cupsFreeDests(1, dest);
      return false;
    }
    // The count, the index lookups and the default lookup all pass the same READY flag. The
    // indexes are only meaningful for the set that was counted.
    int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, details, CUPS_MEDIA_FLAGS_READY);
    for (int i = 0; i < count; ++i) {
      cups_size_t size;
      if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, details, i, CUPS_MEDIA_FLAGS_READY, &size))
        continue;
      PRNT_PAGE page;
      WidenInto(size.media, page.name);
      // CUPS sizes are already in hundredths of a millimetre, the unit of PRNT_PAGE, so nothing is
      // converted.
      page.width = size.width;
      page.length = size.length;
      page.left = size.left;
      page.top = size.top;
      page.right = size.right;
      page.bottom = size.bottom;
      info.media.AppendItem(&page);
    }
    cups_size_t size;
    // Only the name and size of the default are kept; PRNT::Configure finds its margins by
    // matching that size against the media list.
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, details, CUPS_MEDIA_FLAGS_READY, &size)) {
      WidenInto(size.media, info.defaultMedia.name);
      info.defaultMedia.width = size.width;
      info.defaultMedia.length = size.length;
    }
    if (ipp_attribute_t* supported =
            cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, details, "printer-resolution")) {
      for (int i = 0; i < ippGetCount(supported); ++i) {
        PRNT_RSLT r;
        ReadResolution(supported, i, r);
        info.resolutions.AppendItem(&r);
      }
    }
    // Only the first default value is used. Without one, horizontal stays 0, which Configure takes
    // as no default.
    if (ipp_attribute_t* chosen =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, details, "printer-resolution"))
      if (ippGetCount(chosen) > 0) ReadResolution(chosen, 0, info.defaultResolution);
    // The attributes read above belong to details, so it must not be freed any earlier.
    cupsFreeDestInfo(details);
    cupsFreeDests(1, dest);
    return true;
  }
};

// Replaces the pool's contents with the list's items in order. With an invalid list or a failed
// allocation the pool just stays erased.
template<class T> void FillPool(POOL<T>& pool, LIST<T>& list) {
  pool.Erase();
  if (!list.IsValid() || !pool.Allocate(list.LayItemCount(), -1)) return;
  long i = 0;
  for (auto it = list.Top(); it; ++it) pool.data[i++] = *it;
}

}  // namespace

// The local static is built on the first call, so the initialiser of PrinterSource below can rely
// on it.
PRINTER_SOURCE& CupsPrinterSource() {
  static CUPS_SOURCE source;
  return source;
}

PRINTER_SOURCE* PrinterSource = &CupsPrinterSource();

// "600x1200dpi" gives 600 and 1200. "300dpi" stops at the 'd', and the vertical value keeps the
// copy of the horizontal one, 300. Text without leading digits gives 0 and 0.
void PRNT_RSLT::Parse() {
  long i = 0;
  int x = 0, y = 0;
  while (i < text.count && IsDigit(text.data[i])) x = x * 10 + (text.data[i++] - '0');
  y = x;
  if (i < text.count && (text.data[i] == 'x' || text.data[i] == 'X')) {
    ++i;
    y = 0;
    while (i < text.count && IsDigit(text.data[i])) y = y * 10 + (text.data[i++] - '0');
  }
  horizontal = x;
  vertical = y;
}

// Refills the list, marking each name in its node's remarks: 1 for the default printer, 16 for a
// stopped one, so a stopped default has 17. When the source has no destinations it returns 0 with
// the list emptied.
int SYST::MakePrinterList(LIST<TEXT<char16_t> >& printers) {
  printers.Erase();
  LIST<PRINTER_SOURCE::DEST> dests;
  TEXT<char> defaultName;
  if (!PrinterSource || !PrinterSource->ListDestinations(dests, defaultName)) return 0;
  for (auto it = dests.Top(); it; ++it) {
    TEXT<char16_t> name;
    DecodePath(it->name.data, it->name.count, name);
    auto node = printers.AppendItem(&name);
    unsigned remarks = RawMatch(it->name.data, defaultName.data) && defaultName.IsValid() ? 1 : 0;
    if (it->stopped) remarks |= 16;
    node.SetRemarks(remarks);
  }
  return 1;
}

PRNT::PRNT()
    : pageWidth(0), pageLength(0), margins{0, 0, 0, 0}, resolution{0, 0}, firstPage(0),
      lastPage(0), copies(1), scale(100), landscape(0), twoSided(0), option(0), collate(0),
      options{0, 0, 0, 0, 0} {}

PRNT::~PRNT() {}

// Rebuilds the media and resolutions for the named printer, then settles page size, margins, scale
// and options in that order, as the margins depend on the page size. An empty name returns 0 and
// changes nothing; an unknown printer still returns 1, with built-in values. Copies, sides and
// orientation are left alone.
int PRNT::Configure(const char16_t* printer, int scaling, unsigned optionWord) {
  if (!printer || !printer[0]) return 0;
  name.Load(printer);
  media.Erase();
  resolutions.Erase();
  PRINTER_SOURCE::INFO info;
  TEXT<char> utf8;
  EncodePath(printer, utf8);  // the name's bytes, as the printer list gave them
  if (PrinterSource && utf8.IsValid() && PrinterSource->Describe(utf8.data, info)) {
    FillPool(media, info.media);
    FillPool(resolutions, info.resolutions);
    // Without a default medium the earlier page size stays, which is 0 on a new PRNT. The
    // resolution below behaves the same way.
    if (info.defaultMedia.width > 0) {
      pageWidth = info.defaultMedia.width;
      pageLength = info.defaultMedia.length;
    }
    if (info.defaultResolution.horizontal > 0) {
      resolution[0] = info.defaultResolution.horizontal;
      resolution[1] = info.defaultResolution.vertical;
    }
  } else {
    static const struct {
      const char16_t* name;
      int width, length;
    } Builtin[] = {{u"A3", 29700, 42000}, {u"A4", 21000, 29700}, {u"A5", 14800, 21000}};
    if (media.Allocate(3, -1))
      for (int i = 0; i < 3; ++i) {
        media.data[i].name.Load(Builtin[i].name);
        media.data[i].width = Builtin[i].width;
        media.data[i].length = Builtin[i].length;
        media.data[i].left = media.data[i].right = 700;
        media.data[i].top = media.data[i].bottom = 1400;
      }
    static const int Dpi[] = {150, 300, 600};
    if (resolutions.Allocate(3, -1))
      for (int i = 0; i < 3; ++i) {
        TEXT<char16_t> text;
        text.Format(u"%d dpi", Dpi[i]);
        resolutions.data[i].text = std::move(text);
        resolutions.data[i].horizontal = resolutions.data[i].vertical = Dpi[i];
      }
    pageWidth = 21000;
    pageLength = 29700;
    resolution[0] = resolution[1] = 300;
  }
  // Four zeros count as unset and become 20 mm each. One nonzero margin is enough to keep all four
  // as they are.
  if (!margins[0] && !margins[1] && !margins[2] && !margins[3])
    margins[0] = margins[1] = margins[2] = margins[3] = 2000;
  // Raises the margins to what the printer needs on the chosen page size: a left margin of 500
  // against a medium's 700 becomes 700, while 2000 stays. They are never lowered, and if several
  // media share the size, the largest value wins.
  for (long i = 0; i < media.count; ++i) {
    const PAGE& p = media.data[i];
    if (p.width != pageWidth || p.length != pageLength) continue;
    margins[0] = MaxVal(margins[0], p.left);
    margins[1] = MaxVal(margins[1], p.top);
    margins[2] = MaxVal(margins[2], p.right);
    margins[3] = MaxVal(margins[3], p.bottom);
  }
  scale = scaling;
  // Bit i becomes options[i], so 5 sets options 0 and 2; bits above the fifth are ignored.
  for (int i = 0; i < 5; ++i) options[i] = (optionWord >> i) & 1;
  return 1;
}

// ---- raster printing ---------------------------------------------------------------

_cups_raster_s* PRNT::BeginPrintJob(POOL<char>& file) {
  // The buffer receives the temporary file's path, which the caller keeps and hands to EndPrintJob
  // along with the stream.
  if (!file.Allocate(1024, 0)) return nullptr;
  int fd = cupsTempFd(file.data, 1024);
  if (fd < 0) return nullptr;
  cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  if (!stream) close(fd);
  return stream;
}

int PRNT::BeginPrintPage(_cups_raster_s* stream, int width, int height, int bitsPerPixel) {
  if (!stream) return 0;
  cups_page_header2_t header;
  memset(&header, 0, sizeof header);
  // Hundredths of a millimetre to points, rounded down: 21000 * 72 / 2540 gives 595. The product
  // is computed as long to leave room for large lengths.
  auto points = [](int length) { return unsigned(long(length) * 72 / 2540); };
  header.PageSize[0] = points(pageWidth);
  header.PageSize[1] = points(pageLength);
  header.AdvanceDistance = points(pageLength);
  // The box runs left, bottom, right, top, measured from the lower left corner, so the top margin
  // is subtracted from the page length. A4 with 20 mm margins gives 56, 56, 538, 785.
  header.ImagingBoundingBox[0] = points(margins[0]);
  header.ImagingBoundingBox[1] = points(margins[3]);
  header.ImagingBoundingBox[2] = points(pageWidth - margins[2]);
  header.ImagingBoundingBox[3] = points(pageLength - margins[1]);
  header.AdvanceMedia = CUPS_ADVANCE_PAGE;
  header.Collate = collate ? CUPS_TRUE : CUPS_FALSE;
  header.Duplex = twoSided ? CUPS_TRUE : CUPS_FALSE;
  header.NumCopies = unsigned(copies > 0 ? copies : 1);
  header.HWResolution[0] = unsigned(resolution[0] > 0 ? resolution[0] : 150);
  header.HWResolution[1] = unsigned(resolution[1] > 0 ? resolution[1] : 150);
  header.Orientation = landscape ? CUPS_ORIENT_270 : CUPS_ORIENT_0;
  // Tumble matters only for two-sided jobs, and there it is set for landscape pages alone.
  header.Tumble = twoSided ? (landscape ? CUPS_TRUE : CUPS_FALSE) : CUPS_FALSE;
  header.cupsWidth = unsigned(width);
  header.cupsHeight = unsigned(height);
  header.cupsBitsPerColor = 8;
  header.cupsBitsPerPixel = unsigned(bitsPerPixel);
  // A row 100 pixels wide at 24 bits takes 300 bytes; the rows given to PrintRow must add up to
  // this size times the height.
  header.cupsBytesPerLine = unsigned(width * bitsPerPixel / 8);
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsColorSpace = CUPS_CSPACE_RGB;
  header.cupsCompression = 0;
  return cupsRasterWriteHeader2(stream, &header) ? 1 : 0;
}

// Returns the number of bytes written; 0 stands for both unusable arguments and a failed write.
int PRNT::PrintRow(_cups_raster_s* stream, unsigned char* row, int bytes) {
  if (!stream || !row || bytes <= 0) return 0;
  return int(cupsRasterWritePixels(stream, row, unsigned(bytes)));
}

// Closes the stream before queuing the file, so that the raster data is finished when CUPS reads
// it. The job goes to the printer last named in Configure, and the result is the CUPS job id, or 0
// on failure.
int PRNT::EndPrintJob(_cups_raster_s* stream, const char* file) {
  if (stream) cupsRasterClose(stream);
  if (!file || !file[0]) return 0;
  TEXT<char> printer;
  if (!EncodePath(name.data, printer)) return 0;
  return cupsPrintFile(printer.data, file, "", 0, nullptr);
}
