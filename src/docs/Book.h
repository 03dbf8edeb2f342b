// BOOK: a PDF document shown through the outside PDF library, a publication
// like a page. The view and its library calls come with the media handlers;
// here the book is built, erased and destroyed, and answers its accessors.
#pragma once
#include <cstdint>

#include "docs/Publication.h"

class MENU_WDGT;

// The PDF library's callbacks into a book.
class PDFL_AGNT {
public:
  int IsOperative() { return 1; }

protected:
  ~PDFL_AGNT() = default;
};

class BOOK : public PBLC, public PDFL_AGNT {
public:
  enum : uint32_t { RestingDisplayFlags = 3 };

  int32_t handle;    // > 0 while the PDF library holds an open document
  uint32_t handleWord;
  AREA pageArea;
  PAIR sourceSizes;
  PAIR viewport;
  MENU_WDGT* menu;   // owned context menu
  uint32_t display;
  uint32_t displayFlags;
  uint32_t displayWord;
  uint8_t valid;

  explicit BOOK(DCMT& shown);
  ~BOOK() override;
  int IsValid() override { return valid; }
  void Erase() override;
  operator BOOK*() override { return this; }
  PAIR LaySourceSizes() override { return sourceSizes; }
  PAIR LayViewport() override { return viewport; }

private:
  void CloseDocument();
};
