/*
 * Builds, resets and closes a PDF book; the destructor stops the worker before closing the
 * document, while Erase closes it and returns the display state to its initial values.
 */
#include "docs/Book.h"

#include "widgets/MenuWidget.h"

namespace {
constexpr int Unset = int(0x80000000u);
}

BOOK::BOOK(DCMT& shown)
    : PBLC(shown), handle(0), handleWord(0), pageArea(), sourceSizes{0, 0}, viewport{Unset, Unset},
      menu(nullptr), display(0), displayFlags(RestingDisplayFlags), displayWord(0), valid(0) {}

BOOK::~BOOK() {
  StopWorker(EraseGraceMs);
  CloseDocument();
}

void BOOK::CloseDocument() {
  if (handle > 0 && PdfCloser) PdfCloser(handle);
  handle = 0;
  // Detached before deletion, so the book never points at a menu being destroyed.
  MENU_WDGT* m = menu;
  menu = nullptr;
  delete m;
}

void BOOK::Erase() {
  CloseDocument();
  document->presentation |= ShowBook;
  handleWord = 0;
  viewport = PAIR{Unset, Unset};
  display = 0;
  displayFlags = RestingDisplayFlags;
  displayWord = 0;
  valid = 0;
  PBLC::Erase();
}
