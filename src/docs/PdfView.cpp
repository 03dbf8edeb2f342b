/*
 * Shows a stored PDF by driving the library through its handle and taking its results back in
 * call-backs. OpenHandle must succeed before viewport changes, searches or exports reach the
 * library. Area, zoom and position changes raise RenderWanted; Show then asks the library to
 * render, ShowPage puts the pieces into the layer's pixmap and raises PixelsChanged, and Show
 * turns that into a repaint message. The library's reports of size and position feed the clamping
 * of later moves. ExportText lets the library write the file first and then rewrites it in the
 * wanted encoding.
 */
#include "docs/PdfView.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "composer/TextFind.h"
#include "core/Unicode.h"
#include "imaging/Fills.h"
#include "imaging/Readers.h"
#include "widgets/MenuWidget.h"

namespace {

// The document's background the library paints.
constexpr int PdfBackground = 0xFFFFFF;
constexpr int PdfReserved = 50;
// ShowCaption flag: the document's address and title.
constexpr unsigned CaptionOfDocument = 1;
// FetchDocument flag: open the link in a new layer.
constexpr unsigned LinkInNewLayer = 0x10;

// The loop returns at a mismatch or an early end, so title[8] is read only after eight characters
// matched; "untitled 2" fails on that last test.
bool IsUntitled(const char16_t* title) {
  static const char word[] = "untitled";
  for (int i = 0; i < 8; i++)
    if (!title[i] || RawFold(title[i]) != unsigned(word[i])) return false;
  return title[8] == 0;
}

// A document smaller than its area gives a negative limit, which counts as 0: 600 wide in an area
// of 800 gives -200, so any x becomes 0.
int Clamped(int value, int limit) {
  if (limit < 0) limit = 0;
  return value < 0 ? 0 : value > limit ? limit : value;
}

}  // namespace

BOOK::BOOK(DCMT& shown)
    : PBLC(shown), library(nullptr), handle(0), captions(0), sourceSizes{0, 0}, viewport{Unset, Unset},
      menu(nullptr), menuHolder(*this), exportOptions(Unset), displayFlags(NotYetOpened), areaMessage(0), opened(0) {}

BOOK::~BOOK() {
  // The worker stops first, because the library's call-backs run on it and the handle and menu are
  // released next.
  StopWorker(EraseGraceMs);
  CloseDocument();
}

void BOOK::CloseDocument() {
  // A handle without a bound library goes to the PdfCloser hook, if one is set.
  if (handle > 0) {
    if (library)
      library->close(handle);
    else if (PdfCloser)
      PdfCloser(handle);
  }
  handle = 0;
  // The member is cleared before the deletion, so code reaching the view meanwhile finds no menu
  // instead of a dying one.
  MENU_WDGT* m = menu;
  menu = nullptr;
  delete m;
}

// Returns the view to its state before opening but keeps the library binding, so a later
// OpenHandle need not load it again. With captions back at 0, the next document caption counts as
// the first one.
void BOOK::Erase() {
  CloseDocument();
  document->presentation |= ShowBook;
  captions = 0;
  area = AREA();
  sourceSizes = PAIR(0, 0);
  viewport = PAIR(Unset, Unset);
  exportOptions = Unset;
  displayFlags = NotYetOpened;
  areaMessage = opened = 0;
  PBLC::Erase();
}

// ---- session ------------------------------------------------------------------------

int BOOK::OpenSession() {
  DCMT& d = *document;
  // The order matters: the handle is opened only after the base session succeeded for an active
  // document, and an already opened view keeps its handle.
  int result = PBLC::OpenSession() && !d.IsInactive() && (opened || OpenHandle());
  if (result) {
    RecordShownVisit();
    // NotYetOpened is not zero, so the first session passes this test. Show leaves those bits
    // alone, which is why they are cleared here.
    if (!(d.fetchFlags & FetchNotLaidOut) && displayFlags) {
      Show(0);
      displayFlags &= ~uint32_t(NotYetOpened);
    }
  }
  // Signalled on failure too, so that a waiting fetch is released either way.
  if (d.fetchFlags & FetchWait10s) d.SignalCompletion();
  return result;
}

// Opens the stored file, replacing a handle still held, and restores size and position. A failed
// open returns the earlier value of opened, so a view opened before can report 1 while its handle
// is 0; the other methods therefore test the handle as well.
int BOOK::OpenHandle() {
  if (!library) {
    if (!LoadPdfLibrary()) return 0;
    library = &LayPdfBinding();
  }
  if (handle > 0) {
    library->close(handle);
    handle = 0;
  }
  DCMT& d = *document;
  if (d.storagePath.count <= 0) return opened;
  handle = library->open(d.storagePath.data, PdfBackground, PdfReserved, this);
  if (handle <= 0) {
    handle = 0;
    return opened;
  }
  // Without a valid area yet, the size is sent later by SetArea.
  if (area.IsValid()) library->dimensions(handle, area.LayWidth(), area.LayHeight(), 0);
  // A remembered position wins over the address's fragment, so a reopened document returns to
  // where it was left; the library's initial view comes last.
  if (viewport.x != Unset && viewport.y != Unset)
    library->viewport(handle, PdfViewMove, viewport.x, viewport.y, nullptr, 0);
  else if (d.address.fragment.count > 0)
    library->viewport(handle, PdfViewDestination, 0, 0, d.address.fragment.data, 0);
  else
    library->viewport(handle, PdfViewInitial, 0, 0, nullptr, 0);
  displayFlags |= RenderWanted;
  opened = 1;
  return 1;
}

void BOOK::SetArea(AREA given) {
  if (given == area) return;
  // A pure move needs no new layout, only a rendering, since ShowPage adds the area's corner to
  // each piece.
  if (handle > 0 && (given.LayWidth() != area.LayWidth() || given.LayHeight() != area.LayHeight()))
    library->dimensions(handle, given.LayWidth(), given.LayHeight(), 0);
  area = given;
  displayFlags |= RenderWanted;
}

void BOOK::SetFactor(int factor, int mode) {
  // The factor is 16.16 fixed point, and 0x8000 rounds to the nearest percent: 0x18000 (1.5) gives
  // 9863168 >> 16 = 150. A factor of 0 means 100 percent, and the two special modes ignore the
  // factor.
  int percent = mode == -200 ? PdfFitWidth
                : mode == -300 ? PdfFitPage
                : factor ? int((long(factor) * 100 + 0x8000) >> 16)
                         : 100;
  if (handle > 0) Move(PdfViewZoom, percent, 0);
}

void BOOK::SetViewport(int x, int y, unsigned flags) {
  // The limits come from the sizes ResolveSurface reported; until then they are not positive and
  // the position becomes 0.
  x = Clamped(x, sourceSizes.x - area.LayWidth());
  y = Clamped(y, sourceSizes.y - area.LayHeight());
  if (viewport == PAIR(x, y)) return;
  viewport = PAIR(x, y);
  // Flag 0x100000 records the position without telling the library.
  if (!(flags & 0x100000) && handle > 0) Move(PdfViewMove, x, y);
}

void BOOK::Move(unsigned mode, int a, int b, const char* text) {
  if (handle <= 0) return;
  library->viewport(handle, mode, a, b, text, 0);
  displayFlags |= RenderWanted;
}

void BOOK::Show(unsigned flags) {
  if (!displayFlags) return;
  // Rendering comes before the repaint test, so pixels delivered during this call are posted in
  // the same pass.
  if ((displayFlags & RenderWanted) && opened && handle > 0) library->show(handle, 0);
  if (layer && !(flags & 2) && (displayFlags & PixelsChanged)) layer->PostMessage(MsgRepaint, 0, RepaintAll);
  displayFlags &= ~uint32_t(RenderWanted | PixelsMask);
}

// ---- the library's call-backs ---------------------------------------------------------

// Copies a piece into the layer's pixmap pixel by pixel, whatever the two
// depths, clipped to the pixmap.
int BOOK::ShowPage(const unsigned char* pixels, int bitsPerPixel, int stride, int sourceX, int sourceY, int x, int y,
                   int width, int height) {
  if (document->IsInactive() || !layer) return 0;
  PXMP* target = layer->LayPixmap();
  if (!target || !target->IsValid() || (target->depth != 24 && target->depth != 32)) return 0;
  // Null pixels are allowed and ask for a background fill, so the depth matters only when there
  // are pixels.
  if (pixels && bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
  // Cutting off the left moves the source along: x = -10 with width 100 becomes x = 0, width 90,
  // and sourceX grows by 10. The top works alike.
  if (x < 0) {
    width += x;
    sourceX -= x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    sourceY -= y;
    y = 0;
  }
  // From here the coordinates are the pixmap's, not the area's.
  long left = long(area.left) + x, top = long(area.top) + y;
  if (left < 0 || top < 0) return 0;
  if (width > target->width - left) width = int(target->width - left);
  if (height > target->height - top) height = int(target->height - top);
  if (width <= 0 || height <= 0) return 0;
  LOCK* lock = layer->LayPixmapLock();
  if (lock) lock->On();
  if (pixels) {
    const int from = bitsPerPixel / 8;
    const bool full = target->depth == 32;
    for (int r = 0; r < height; r++) {
      const unsigned char* s = pixels + long(stride) * (sourceY + r) + long(sourceX) * from;
      unsigned char* t = target->Row(int(top) + r) + left * (full ? 4 : 3);
      if (full) {
        TINT* p = reinterpret_cast<TINT*>(t);
        // The alpha is set to 255 here; a fourth source byte is stepped over, not copied.
        for (int c = 0; c < width; c++, s += from, p++) *p = TINT{255, s[0], s[1], s[2]};
      } else {
        for (int c = 0; c < width; c++, s += from, t += 3) {
          t[0] = s[0];
          t[1] = s[1];
          t[2] = s[2];
        }
      }
    }
  } else {
    FillColor(*target, PdfBackground, 255, AREA(int(left), int(top), int(left) + width, int(top) + height), 0);
  }
  if (lock) lock->Off();
  // A delivered piece settles the wanted rendering and leaves the repaint to Show.
  displayFlags = (displayFlags & ~uint32_t(RenderWanted)) | PixelsChanged;
  return 1;
}

int BOOK::ShowCaption(const char16_t* address, const char16_t* shownTitle, unsigned flags) {
  DCMT& d = *document;
  if (flags & CaptionOfDocument) {
    captions++;
    // The first document caption belongs to the file just opened. From the second on, a different
    // address means the library has moved to another document, so address and path follow it.
    if (address && captions > 1 && RawCompare(address, d.storagePath.data ? d.storagePath.data : u"") != 0) {
      TEXT<char> utf8;
      utf8.Encode(address, -1);
      WURI moved;
      if (moved.Configure(utf8.data, nullptr, 0)) d.address = moved;
      d.storagePath.Load(address, -1);
      if (layer) layer->SetCaption(nullptr);
    }
  }
  if (shownTitle && shownTitle[0]) {
    SetTitle(shownTitle);
    // The placeholder title is stored but not shown as the layer's caption.
    if (!IsUntitled(shownTitle) && layer) layer->SetCaption(shownTitle);
  } else {
    SetTitle(nullptr);
  }
  return 1;
}

int BOOK::ShowNotice(const char16_t* text) {
  if (!text || !layer) return 0;
  return layer->PostExchange(MsgNotice, text, -1, 0);
}

int BOOK::ResolveSurface(int width, int height) {
  sourceSizes = PAIR(width, height);
  return 1;
}

int BOOK::UpdateTransform(int x, int y, int) {
  // Stores the library's own report directly; going through Move would send it back and ask for
  // another rendering.
  viewport = PAIR(Clamped(x, sourceSizes.x - area.LayWidth()), Clamped(y, sourceSizes.y - area.LayHeight()));
  return 1;
}

int BOOK::ChangeCursor(unsigned kind) {
  static const int cursors[5] = {0, 0, 1, 31, 35};
  int cursor = kind < 5 ? cursors[kind] : 0;
  if (layer) layer->PostMessage(MsgChangeCursor, cursor, 0);
  return 1;
}

int BOOK::FetchDocument(const char16_t* address, const char* base, unsigned flags) {
  DCMT& d = *document;
  if (!address || !d.navigator || !HandlerNavigation.fetch) return 0;
  TEXT<char> utf8;
  utf8.Encode(address, -1);
  WURI link;
  // The link is resolved against the base, and one that cannot be configured is not fetched.
  if (!link.Configure(utf8.data, base, 0)) return 0;
  return HandlerNavigation.fetch(d.navigator, link, 0, (flags & LinkInNewLayer) ? unsigned(FetchNewLayer) : 0u, &d,
                                 d.page, d.element, u"") != nullptr;
}

// ---- find ------------------------------------------------------------------------------

int BOOK::FindTerm(FIND_CARD& card, int next) {
  if (!opened || handle <= 0 || !library || card.term.count <= 0) return 0;
  // Wrapping is left out for a panel-wide search, even if the card asks for it. The card is
  // changed only on a match.
  unsigned flags = (card.matchCase ? unsigned(PdfFindCase) : 0u) | (card.wholeWord ? unsigned(PdfFindWords) : 0u) |
                   (card.wrapAround && !card.panelWide ? unsigned(PdfFindWrap) : 0u) |
                   (next ? unsigned(PdfFindNext) : 0u);
  if (!library->find(handle, card.term.data, flags)) return 0;
  card.matched = 1;
  card.matchLayer = layer ? unsigned(layer->LayNumber()) : 0u;
  card.matchAddress = document->address.entry;
  displayFlags |= RenderWanted;
  return 1;
}

// ---- text export ----------------------------------------------------------------------

namespace {

enum : unsigned {
  // The first row holds bits of ExportText's options, the second the library's own mode bits;
  // ExportText maps one to the other.
  ExportLayout = 1, ExportHtml = 2, ExportLatin1 = 8, ExportUtf8 = 0x10, ExportUcs2 = 0x20,
  TextModePlain = 1, TextModeLayout = 4, TextModeHtml = 8,
};

bool ReadFile(const TEXT<char>& name, std::string& bytes) {
  FILE* f = std::fopen(name.data, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void AppendAscii(std::u16string& to, const char* text) {
  for (; *text; text++) to.push_back(char16_t(uint8_t(*text)));
}

}  // namespace

int BOOK::ExportText(const char16_t* path, unsigned options) {
  if (!path || handle <= 0 || !library) return 0;
  // With several encoding bits set, UCS-2 wins over UTF-8 and UTF-8 over ISO-8859-1.
  unsigned kind = (options & ExportUcs2) ? ExportUcs2 : (options & ExportUtf8) ? ExportUtf8
                 : (options & ExportLatin1) ? ExportLatin1 : ExportUcs2;
  const char* charset = kind == ExportUtf8 ? "utf-8" : kind == ExportLatin1 ? "iso-8859-1" : "iso-10646-ucs-2";
  unsigned mode = TextModePlain | ((options & ExportLayout) ? TextModeLayout : 0u) |
                  ((options & ExportHtml) ? TextModeHtml : 0u);
  // The range is unpacked from one word: (3 << 19) | (1 << 6) passes 3 and then 1. The library
  // writes to the final path, which is read back below and overwritten.
  if (library->text(handle, path, int(options >> 19), int((options >> 6) & 0x1FFF), mode) <= 0) return 0;
  TEXT<char> name;
  std::string written;
  if (!UNCD::EncodeFileName(path, wstrlen(path), name) || !ReadFile(name, written)) return 0;
  // The library writes UTF-16 in little-endian order behind a byte-order mark.
  size_t at = written.size() >= 2 && uint8_t(written[0]) == 0xFF && uint8_t(written[1]) == 0xFE ? 2 : 0;
  std::u16string text;
  // Each byte pair is joined low byte first, so 41 00 becomes U+0041; a single byte left at the
  // end is dropped.
  for (; at + 1 < written.size(); at += 2) text.push_back(char16_t(uint8_t(written[at]) | uint8_t(written[at + 1]) << 8));
  if (options & ExportHtml) {
    std::u16string page;
    AppendAscii(page, "<html>\n<head>\n<meta http-equiv=\"content-type\" content=\"text/html;charset=");
    AppendAscii(page, charset);
    AppendAscii(page, "\">\n</head>\n<body>\n<pre>\n");
    page += text;
    AppendAscii(page, "\n</pre>\n</body>\n</html>\n");
    text.swap(page);
  }
  std::string out;
  if (kind == ExportUtf8) {
    TEXT<char> utf8;
    utf8.Encode(text.data(), int(text.size()));
    if (utf8.count > 0) out.assign(utf8.data, size_t(utf8.count));
  } else if (kind == ExportLatin1) {
    // Code units up to U+00FF have the same number in ISO-8859-1, so the low byte is the
    // character.
    for (char16_t u : text) out.push_back(char(u & 0xFF));
  } else {
    // Mark and text are both written in the machine's byte order, so the mark tells a reader how
    // to take the rest.
    char16_t mark = 0xFEFF;
    out.append(reinterpret_cast<const char*>(&mark), 2);
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  }
  FILE* f = std::fopen(name.data, "wb");
  if (!f) return 0;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first so that it runs even after a short write, and a failed final flush counts
  // as failure.
  return std::fclose(f) == 0 && ok;
}
