// BOOK: the PDF view, a publication that shows a PDF document through the
// PDF library (lib/pagloom.so) in the page layer that holds it. It is the
// library's agent: the library's pieces of rendered pages land in the
// layer's pixmap, and its reports set the document's size, position,
// caption and cursor. Input, menus and messages are in PdfInput.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "docs/Publication.h"
#include "imaging/PdfLibrary.h"
#include "widgets/Widget.h"

class MENU_WDGT;
struct PDFL_BINDING;
struct FIND_CARD;

// Viewport modes of the library the view uses.
enum : unsigned {
  PdfViewInitial = 1,
  PdfViewHome = 6,
  PdfViewEnd = 7,
  PdfViewPageUp = 8,
  PdfViewPageDown = 9,
  PdfViewMove = 14,
  PdfViewScroll = 15,
  PdfViewZoom = 16,
  PdfViewZoomStep = 17,
  PdfViewDestination = 20,
};
// Zoom percentages of the library's two fitting modes.
enum : int { PdfFitWidth = -100, PdfFitPage = -200 };

// Messages and commands of the view.
enum : unsigned {
  MsgNotice = 268,
  MsgFindResult = 271,
  MsgCloseLayer = 274,
  MsgPdfArea = 288,
  MsgPdfZoom = 289,
  MsgPdfPosition = 290,
  MsgPdfShow = 295,
  MsgPdfFlags = 297,
  // A dialog's result waits in the view: data1 the dialog's result code.
  MsgPdfChosen = 336,
  CommandExportText = 1037,
  CommandPrint = 1038,
  CommandSave = 1039,
  CommandSaveAs = 1040,
  CommandCopy = 1046,
  CommandFind = 1052,
  CommandFindAgain = 1053,
  CommandFindNext = 1054,
  CommandAcquire = 1301,
  CommandProperties = 1302,
  CommandViewSource = 1303,
  CommandSaveSource = 1304,
  CommandCopyAddress = 1305,
  CommandReload = 1308,
  CommandRenew = 1309,
  CommandClose = 1310,
  CommandFitWidth = 1353,
  CommandFitPage = 1354,
  CommandOpenLink = 1362,
  CommandOpenLinkPage = 1363,
  CommandOpenLinkPanel = 1364,
  CommandCopyLink = 1365,
  CommandAnchorLink = 1366,
};

// The view's dialogs: the forms it opens and their result codes.
enum : unsigned {
  FormPdfPrompt = 4,
  FormPdfExportOptions = 9,
  FormPdfSaving = 35,
  ResultExportOptions = 1819,
  ResultFindText = 1828,
  ResultSaveDocument = 1933,
  ResultExportText = 1934,
  PdfSavingMode = 0x8000,
};
// Find flags of the library: matching case, whole words, wrapping around,
// going on from the last match, and towards the document's start.
enum : unsigned { PdfFindCase = 1, PdfFindWords = 2, PdfFindWrap = 4, PdfFindNext = 8, PdfFindBackward = 16 };

class BOOK : public PBLC, public PDFL_AGNT {
public:
  // Display flags.
  enum : uint32_t {
    NotYetOpened = 3,
    RenderWanted = 0x7000,
    PixelsChanged = 0xC0000,
    PixelsMask = 0xF0000,
  };
  enum : int { MenuMargin = 15, WheelStep = 50, ArrowStep = 5, ZoomStep = 5, BigZoomStep = 25 };
  static constexpr int Unset = int(0x80000000u);

  const PDFL_BINDING* library;  // bound by OpenHandle (tests may give another)
  int32_t handle;               // > 0 while the library holds an open document
  int captions;                 // calls of ShowCaption with flag 1
  AREA area;                    // where the document is shown in the layer's pixmap
  PAIR sourceSizes;             // the laid-out document at the current zoom
  PAIR viewport;                // the area's top left in the document; Unset: none
  MENU_WDGT* menu;              // owned context menu
  // The menu's holder: the menu opens in the view's layer, and its chosen
  // command is posted back to the view's thread.
  struct MENU_HOLDER : WDGT_HLDR {
    explicit MENU_HOLDER(BOOK& owner) : book(owner) {}
    BOOK& book;
    int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other, unsigned flags) override;
    void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
    // The open menu draws in its window (see PBLC::LayWidgetPort).
    GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override {
      return (flags & 1) ? book.PBLC::LayWidgetPort(widget, offset, clip, flags) : nullptr;
    }
    void LoseWidgetPort(WDGT* widget) override { book.PBLC::LoseWidgetPort(widget); }
  } menuHolder;
  bool pressInMenu = false;     // the last press went to the open menu
  int exportOptions;
  uint32_t displayFlags;
  uint8_t areaMessage;
  uint8_t opened;

  explicit BOOK(DCMT& shown);
  ~BOOK() override;
  int IsValid() override { return opened; }
  void Erase() override;
  operator BOOK*() override { return this; }
  PAIR LaySourceSizes() override { return sourceSizes; }
  PAIR LayViewport() override { return viewport; }

  int OpenSession() override;
  int OpenHandle();
  void SetArea(AREA given);
  void SetFactor(int factor, int mode);
  void SetViewport(int x, int y, unsigned flags);
  void Show(unsigned flags);
  // Writes the document's text to a file: options 0x20 UCS-2, 0x10 UTF-8,
  // 8 ISO-8859-1 (else UCS-2); 2 wrapped as HTML; 1 the library's layout
  // mode; the page range in bits 6-18 and 19 up.
  int ExportText(const char16_t* path, unsigned options);
  // Looks for the card's text (after the last match with next); on a match
  // the card's progress names this layer and document. 1 when found.
  int FindTerm(FIND_CARD& card, int next);

  // The agent's call-backs, on the view's worker.
  int ShowPage(const unsigned char* pixels, int bitsPerPixel, int stride, int sourceX, int sourceY, int x, int y,
               int width, int height) override;
  int ShowCaption(const char16_t* address, const char16_t* title, unsigned flags) override;
  int ShowNotice(const char16_t* text) override;
  int ResolveSurface(int width, int height) override;
  int UpdateTransform(int x, int y, int) override;
  int ChangeCursor(unsigned kind) override;
  int FetchDocument(const char16_t* address, const char* base, unsigned flags) override;

  // Input (PdfInput.cpp).
  int OnFocusIn(FCLZ_EVNT&) override;
  int OnFocusOut(FCLZ_EVNT&) override { return 1; }
  int OnKeyPress(KYBD_EVNT& key) override;
  int OnKeyRelease(KYBD_EVNT&) override { return 1; }
  int OnButtonPress(CRSR_EVNT& pointer) override;
  int OnButtonRelease(CRSR_EVNT& pointer) override;
  int OnCursorMove(CRSR_EVNT& pointer) override;
  int OnCursorEnter(CRSR_EVNT& pointer) override;
  int OnCursorLeave(CRSR_EVNT& pointer) override;
  int OnMessage(MSSG_EVNT& message) override;
  int OnIdle(unsigned) override;
  // Dialog results arrive on the form's thread; they are kept and acted on
  // in the view's own loop (message 336).
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;
  int OpenFlyMenu(int x, int y, unsigned flags);
  void AppendPageOptions(MENU_WDGT* target);

private:
  void CloseDocument();
  int IsUsable() const { return opened && !document->IsInactive(); }
  // Sends a viewport change and asks for a rendering.
  void Move(unsigned mode, int a, int b, const char* text = nullptr);
  void PassPointer(unsigned kind, unsigned button, CRSR_EVNT& pointer);
  int Command(unsigned number);
  int OpenDialog(unsigned form, VRNT value, unsigned resultCode, unsigned formFlags);
  // The download folder followed by the document's file name and suffix.
  void ProposedPath(const char* suffix, TEXT<char16_t>& out);
  void TakeFormResult(unsigned code, VRNT& value, unsigned bits);
  // Finds the program card's text and posts the result to the layer's view.
  void FindAndReport(int next);

  struct CHOSEN {
    unsigned code, bits;
    VRNT value;
  };
  LOCK chosenLock;
  std::vector<CHOSEN> chosen;  // under chosenLock
};
