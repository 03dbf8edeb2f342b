// ITEM_VIEW: the editor window. Its content is the editing canvas attached to
// one panel: one the caller gives, a new empty drawing panel the window owns
// (both with a row of buttons under the canvas), or the web panel of a new
// subject the window owns, into which a page moves. The layers board and the
// boards it opens are the window's consultants.
#pragma once
#include <cstdint>

#include "core/Tag.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/View.h"
#include "workspace/EditCanvas.h"

class FREE_FONT;
class DCMT;
class PAGE;
class PAGE_LAYER;
class PRJC;
class XPNL;

// Keys the editor window opens under: an empty editor from the browsing
// window, a gallery page of the navigator, a support page of the file manager.
enum : unsigned { EditorEmptyKey = 1417, EditorGalleryKey = 1418, EditorSupportKey = 1419 };
// The window's Layers and Save As buttons (OK and Cancel are the toolkit's
// 1062, 1063).
enum : unsigned { EditorLayersButton = 1024, EditorExportButton = 1025 };
// The file chooser that names the picture a drawing is written to.
enum : unsigned { EditorExportKey = 1925 };
// What the window tells its client when it closes by its buttons: OK (the
// panel as an "XPNL" value) or Cancel.
enum : unsigned { EditorAccepted = 1, EditorCancelled = 2 };
// What the window holds.
enum : uint32_t { EditorGivenPanel = 1, EditorDrawingPanel = 2, EditorOwnWebPanel = 3, EditorNewSubject = 4 };

// Layout: margin around the canvas, the button row, the empty editor's size.
enum : int {
  EditorMargin = 6,
  EditorButtonRoom = 56,
  EditorButtonRise = 40,
  EditorButtonWidth = 90,
  EditorButtonHeight = 30,
  EditorExportX = 102,
  EditorOkFromRight = 192,
  EditorCancelFromRight = 96,
  EditorEmptyWidth = 600,
  EditorEmptyHeight = 400,
};

class ITEM_VIEW : public VIEW, public WDGT_MNGR {
public:
  EDIT_CANVAS editor;
  GATE_WDGT layersButton, exportButton, okButton, cancelButton;
  PRJC* subject;    // owned (kind 4)
  XPNL* panel;      // owned (kind 2)
  FREE_FONT* font;
  uint32_t kind;
  AREA preferred;   // the content's preferred rectangle

  explicit ITEM_VIEW(unsigned mode = 2);
  ~ITEM_VIEW() override;

  void Init();
  void Free();
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void Render(AREA area) override;

  // Moves a page into a page layer of a new subject's web panel.
  int TakePage(PAGE* page);
  // Kind 3: a viewer page moves into a web panel of the window's own.
  int TakeGalleryPage(PAGE* page, DCMT* shown);
  // The page and the document it shows leave their navigator's cache for the
  // layer's; 0 when the page's document has no navigator.
  int MovePage(PAGE* page, PAGE_LAYER* layer, DCMT* shown);
  // The caption follows the address of the page layer numbered so.
  void ShowAddress(int number);
  int ShowBoard(unsigned id);
  int HideBoard(unsigned id);
  // OK (keep 1) or Cancel: the client is told, and the window closes. A
  // drawing of the window's own is handed over on OK; without a client to
  // take it the window stays. 1 when the window closes.
  int Finish(int keep);
  // Save As: the file manager as a save chooser names the picture file.
  void ChooseExport();
  // Writes the panel's composed picture to an image file, PNG or JPEG by
  // the name's suffix (PNG without one); 1 when written.
  int ExportDrawing(const char16_t* path);

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnIdle(unsigned ticks) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  void OnFormResult(unsigned id, VRNT const& value, unsigned flags) override;
};

// The tag of a page value.
inline constexpr uint32_t PageTag = Tag4("PAGE");

// Opens an editor window on a panel (a value tagged "XPNL"), on a page (tagged
// "PAGE", moved into a new subject) or, for any other value, on a new empty
// drawing panel; an empty area takes the content's
// preferred size. The window (which frees itself when closed), or null.
ITEM_VIEW* OpenForgingView(char16_t const* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                           unsigned id, VRNT value);

// Fetches the support page at the address with a navigator made for this one
// fetch (waiting at most 15 s) and opens it in an editor window of a new
// subject at point, a consultant of view under key 1419; 1 when it opened.
// Fills the file manager's seam of the same name.
int OpenSupportPage(const char16_t* address, VIEW* view, PAIR point);
