#include "docs/PdfView.h"

#include <cstring>

#include "core/Unicode.h"
#include "imaging/Fills.h"
#include "imaging/Readers.h"
#include "widgets/Globals.h"
#include "widgets/MenuWidget.h"

namespace {

// The document's background the library paints.
constexpr int PdfBackground = 0xFFFFFF;
constexpr int PdfReserved = 50;
// ShowCaption flag: the document's address and title.
constexpr unsigned CaptionOfDocument = 1;
// FetchDocument flag: open the link in a new layer.
constexpr unsigned LinkInNewLayer = 0x10;

bool IsUntitled(const char16_t* title) {
  static const char word[] = "untitled";
  for (int i = 0; i < 8; i++)
    if (!title[i] || RawFold(title[i]) != unsigned(word[i])) return false;
  return title[8] == 0;
}

int Clamped(int value, int limit) {
  if (limit < 0) limit = 0;
  return value < 0 ? 0 : value > limit ? limit : value;
}

}  // namespace

BOOK::BOOK(DCMT& shown)
    : PBLC(shown), library(nullptr), handle(0), captions(0), sourceSizes{0, 0}, viewport{Unset, Unset},
      menu(nullptr), exportOptions(Unset), displayFlags(NotYetOpened), areaMessage(0), opened(0) {}

BOOK::~BOOK() {
  StopWorker(EraseGraceMs);
  CloseDocument();
}

void BOOK::CloseDocument() {
  if (handle > 0) {
    if (library)
      library->close(handle);
    else if (PdfCloser)
      PdfCloser(handle);
  }
  handle = 0;
  MENU_WDGT* m = menu;
  menu = nullptr;
  delete m;
}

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
  int result = PBLC::OpenSession() && !d.IsInactive() && (opened || OpenHandle());
  if (result) {
    if (!(flags & KeptPublication) && !(d.fetchFlags & FetchNotLaidOut) &&
        (depth == 0 || (d.fetchFlags & FetchForDisplay)) && HandlerNavigation.recordVisit)
      HandlerNavigation.recordVisit(d.navigator, &d, (d.fetchFlags & FetchForDisplay) ? 0 : 1);
    if (!(d.fetchFlags & FetchNotLaidOut) && displayFlags) {
      Show(0);
      displayFlags &= ~uint32_t(NotYetOpened);
    }
  }
  if (d.fetchFlags & FetchWait10s) d.SignalCompletion();
  return result;
}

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
  if (area.IsValid()) library->dimensions(handle, area.LayWidth(), area.LayHeight(), 0);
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
  if (handle > 0 && (given.LayWidth() != area.LayWidth() || given.LayHeight() != area.LayHeight()))
    library->dimensions(handle, given.LayWidth(), given.LayHeight(), 0);
  area = given;
  displayFlags |= RenderWanted;
}

void BOOK::SetFactor(int factor, int mode) {
  int percent = mode == -200 ? PdfFitWidth
                : mode == -300 ? PdfFitPage
                : factor ? int((long(factor) * 100 + 0x8000) >> 16)
                         : 100;
  if (handle > 0) Move(PdfViewZoom, percent, 0);
}

void BOOK::SetViewport(int x, int y, unsigned flags) {
  x = Clamped(x, sourceSizes.x - area.LayWidth());
  y = Clamped(y, sourceSizes.y - area.LayHeight());
  if (viewport == PAIR(x, y)) return;
  viewport = PAIR(x, y);
  if (!(flags & 0x100000) && handle > 0) Move(PdfViewMove, x, y);
}

void BOOK::Move(unsigned mode, int a, int b, const char* text) {
  if (handle <= 0) return;
  library->viewport(handle, mode, a, b, text, 0);
  displayFlags |= RenderWanted;
}

void BOOK::Show(unsigned flags) {
  if (!displayFlags) return;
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
  if (pixels && bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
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
  long left = long(area.left) + x, top = long(area.top) + y;
  if (left < 0 || top < 0) return 0;
  if (width > target->width - left) width = int(target->width - left);
  if (height > target->height - top) height = int(target->height - top);
  if (width <= 0 || height <= 0) return 0;
  LOCK* lock = layer->LayPixmapLock();
  if (lock) lock->On();
  if (pixels) {
    int from = bitsPerPixel / 8, to = target->depth / 8;
    for (int r = 0; r < height; r++) {
      const unsigned char* s = pixels + long(stride) * (sourceY + r) + long(sourceX) * from;
      unsigned char* t = target->Row(int(top) + r) + left * to;
      for (int c = 0; c < width; c++, s += from, t += to) {
        if (to == 4) {
          TINT& p = *reinterpret_cast<TINT*>(t);
          p.alpha = 255;
          p.red = s[0];
          p.green = s[1];
          p.blue = s[2];
        } else {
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
  displayFlags = (displayFlags & ~uint32_t(RenderWanted)) | PixelsChanged;
  return 1;
}

int BOOK::ShowCaption(const char16_t* address, const char16_t* shownTitle, unsigned flags) {
  DCMT& d = *document;
  if (flags & CaptionOfDocument) {
    captions++;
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
    if (!IsUntitled(shownTitle) && layer) layer->SetCaption(shownTitle);
  } else {
    SetTitle(nullptr);
  }
  return 1;
}

int BOOK::ShowNotice(const char16_t* text) {
  if (!text || !layer) return 0;
  unsigned box = Global.PutExchange(text, -1, 0);
  layer->PostMessage(MsgNotice, long(box), 0);
  return 1;
}

int BOOK::ResolveSurface(int width, int height) {
  sourceSizes = PAIR(width, height);
  return 1;
}

int BOOK::UpdateTransform(int x, int y, int) {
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
  if (!link.Configure(utf8.data, base, 0)) return 0;
  return HandlerNavigation.fetch(d.navigator, link, 0, (flags & LinkInNewLayer) ? unsigned(FetchNewLayer) : 0u, &d,
                                 d.page, d.element, u"") != nullptr;
}
