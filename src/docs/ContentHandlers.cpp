/*
 * Picks the handler that interprets a document and keeps the chain of handlers it replaces.
 * DCMT::Specialize settles the format from the MIME type, then if needed from the address suffix
 * or the bytes, and builds the matching handler. The new handler owns the old one as its
 * predecessor until it is erased or destroyed.
 */
#include "docs/ContentHandlers.h"

#include "core/FormatCodes.h"
#include "docs/PdfView.h"
#include "docs/PluginPort.h"
#include "docs/Page.h"
#include "docs/PluginRegistry.h"
#include "html/HtmlElement.h"
#include "widgets/Globals.h"

void (*PdfCloser)(int handle) = nullptr;
HANDLER_NAVIGATION HandlerNavigation;
int (*AskRedirection)(PAGE* page, const char* address) = nullptr;
void (*PageFollowAnchor)(PAGE*, HTML_ELMT*, unsigned, unsigned, const char16_t*, unsigned, unsigned) = nullptr;

namespace {

bool IsPageFormat(unsigned code) { return (code & 0xFFFF & FormatPageBit) != 0; }

bool IsFrameShowing(HTML_ELMT* element, DCMT* document) {
  return element && (element->tag == HTML_TAG_FRAME || element->tag == HTML_TAG_IFRAME) &&
         element->document == document;
}

}  // namespace

// ---- FGRT -------------------------------------------------------------------------

FGRT::~FGRT() {
  ErasePredecessor();
  // A handler that was already replaced must not unhook its successor, so the document's pointer
  // is cleared only if it still names this one.
  if (document && document->handler == this) document->handler = nullptr;
}

void FGRT::Erase() { ErasePredecessor(); }

void FGRT::ErasePredecessor() {
  // The field is cleared before the delete, and the deleted handler's destructor does the same in
  // turn, so a whole chain goes.
  FGRT* p = predecessor;
  predecessor = nullptr;
  delete p;
}

// ---- selection ----------------------------------------------------------------------

FGRT* DCMT::Specialize(const unsigned char* data, long length) {
  bool pageTypeCase = false;
  if (mime.IsValid()) {
    unsigned found = MimeToFormat(mime.data);
    if (found) {
      // The MIME type claims a page where another format was expected; the suffix and bytes are
      // then consulted as well.
      if (IsPageFormat(found) && format && !IsPageFormat(format)) pageTypeCase = true;
      // A still GIF type does not undo a format already known to be animated.
      if (!(format == FormatAnimatedGif && found == FormatStillGif)) format = found;
    }
  }
  if (!(format & FormatNumberMask) || pageTypeCase || (format == FormatViewerPage && data)) {
    unsigned guessed = 0;
    if (address.extension.IsValid()) guessed = SuffixToFormat(address.extension.data);
    // The bytes are examined only when the suffix names no format.
    if (!guessed && data && length > 0) guessed = GuessFileFormat(data, length, 0);
    if (guessed) {
      format = guessed;
    } else if (format == FormatPageBit ||
               (!format && (fetchFlags & FetchForDisplay) && address.IsNetwork() && !element)) {
      format = FormatHtml;
    }
    // A page arrived for an element that expects something else: it is not
    // started as a page of its own.
    if (pageTypeCase && IsPageFormat(format) && element && !IsFrameShowing(element, this))
      fetchFlags |= FetchSaveOnly;
  }

  FGRT* made = nullptr;
  if (format & FormatPicture) {
    made = new PCTR(*this);
    if (made && format == FormatSvg) presentation |= ShowOwnSize;
  } else if (format & FormatMovingFamilies) {
    made = new FILM(*this);
    if (made) presentation |= ShowFilm;
  } else if (format == FormatPdf) {
    made = new BOOK(*this);
    if (made) presentation |= ShowBook;
  } else if (format & FormatPageBit) {
    made = new PAGE(*this);
  } else if (!(format & FormatTextFamily) && Global.settings.enablePlugins) {
    PLGN_CARD* card = PluginRegistry.FindPlugin(format, mime.IsValid() ? mime.data : nullptr);
    if (card) {
      made = new PORT(*this, *card);
      if (made) presentation |= ShowPort;
    } else if (Global.settings.downloadPlugins && page && element &&
               (element->elementFlags & HTML_ELMT_HYPERLINK) && PageFollowAnchor) {
      PageFollowAnchor(page, element, PAGE::FollowAnyPage, FetchNewLayer, nullptr, 0, ShowInstallPlugins);
    }
  }
  // Without a new handler the current one stays in place, and the answer may be null.
  if (!made) return handler;
  if (handler) {
    // The old handler is cancelled before it is handed over, and it lives on as the predecessor.
    handler->Cancel();
    made->predecessor = handler;
  }
  handler = made;
  return made;
}
