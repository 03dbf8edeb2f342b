// FGRT: the content handler of a document, the object that interprets its
// bytes and shows them, and the handler kinds that are not publications:
// pictures (PCTR), animations and movies (FILM) and plug-ins run in another
// process (PORT). Operations a kind does not need keep the shared defaults:
// answer 0 (or null), or do nothing.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "docs/DocumentRecord.h"
#include "imaging/Pixmap.h"
#include "sys/Darevura.h"
#include "sys/Events.h"

class GRPH;
class PCTR;
class FILM;
class PORT;
class PBLC;
class BOOK;
class PAGE;

class FGRT {
public:
  DCMT* document;     // set at construction, never changed
  FGRT* predecessor;  // owned: the handler this one replaced, or a handler it consults

  explicit FGRT(DCMT& shown) : document(&shown), predecessor(nullptr) {}
  virtual ~FGRT();
  FGRT(const FGRT&) = delete;
  FGRT& operator=(const FGRT&) = delete;

  virtual void Activate(unsigned) {}
  virtual void Cancel() {}
  virtual void Terminate() {}
  virtual void OnDataReady(DCMT*, const unsigned char*, long, int) {}
  virtual int Planify(AREA&) { return 0; }
  virtual void SetPlacement(AREA, AREA, PAIR, int, unsigned) {}
  virtual int Build(unsigned) { return 0; }
  virtual void Render(GRPH&, unsigned, unsigned) {}
  virtual int HandleEvent(EVNT&) { return 0; }
  virtual int Export(TEXT<char16_t>&) { return 0; }
  virtual int Replicate(FGRT*) { return 0; }
  virtual int IsValid() { return 0; }
  virtual void Erase();
  virtual operator PCTR*() { return nullptr; }
  virtual operator FILM*() { return nullptr; }
  virtual operator PORT*() { return nullptr; }
  virtual operator PBLC*() { return nullptr; }
  virtual operator BOOK*() { return nullptr; }
  virtual operator PAGE*() { return nullptr; }

  PAGE* LayScope() const { return document->LayScope(); }
  HTML_ELMT* LayHolder() const { return document->LayHolder(); }

protected:
  // Deletes the predecessor; the common last step of every Erase.
  void ErasePredecessor();
};

// The PDF library's close operation, bound when the library is loaded; null
// without one.
extern void (*PdfCloser)(int handle);

// Following an element's hyperlink on a new page (set by the page's link
// handling); null: nothing is followed.
extern void (*PageFollowAnchor)(PAGE* page, HTML_ELMT* link, unsigned flags, unsigned fetchFlags,
                                const char16_t* target, unsigned a, unsigned presentation);

// The navigator's operations the content handlers use, set by the navigation
// layer; a null member: the handler does without. Every fetch names its
// parent document, so the navigator applies that document's rules (no
// "file:" or cache addresses for a parent from the network).
struct HANDLER_NAVIGATION {
  DCMT* (*fetch)(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                 HTML_ELMT* element, const char16_t* target) = nullptr;
  int (*exportCache)(NVGT* navigator, DCMT* document, const TEXT<char16_t>& path) = nullptr;
  // Gives each other element its own copy of a shared document.
  void (*dedicate)(DCMT* document, unsigned flags) = nullptr;
  // Enters a shown document in the back/forward trace and marks it visited.
  void (*recordVisit)(NVGT* navigator, DCMT* document, int replace) = nullptr;
  // Follows an address from a page: the fetch with the frame found for the
  // target and the target's name, a size word and presentation flags.
  DCMT* (*follow)(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                  HTML_ELMT* frame, const char16_t* target, unsigned size, unsigned presentation) = nullptr;
  // Records an address and a viewport position in the back/forward trace
  // (mode 1: the step being left, 0: a new step).
  void (*writeTrace)(NVGT* navigator, DCMT* document, const ADDR& address, PAIR viewport, int mode) = nullptr;
  // Shows a document on its own in a viewer page of the navigator's owner
  // (flag 0x20000000: in an editor window); non-zero when shown.
  int (*launchGallery)(NVGT* navigator, DCMT* document, unsigned flags) = nullptr;
};
// Asks the user whether a link a script redirected is to be followed: 1
// yes, 0 no, -1 the question could not be asked. Null: not asked.
extern int (*AskRedirection)(PAGE* page, const char* address);
extern HANDLER_NAVIGATION HandlerNavigation;

#include "docs/FilmHandler.h"
#include "docs/PictureHandler.h"
