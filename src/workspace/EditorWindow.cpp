// The editor window: its content, layout, boards and their results.
#include "workspace/EditorWindow.h"

#include <new>

#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "editor/DrawDesk.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/ImageFile.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "files/MenuBar.h"
#include "net/Navigator.h"
#include "workspace/Blocks.h"
#include "workspace/GalleryPage.h"
#include "workspace/WebPanel.h"
#include "workspace/PageLayer.h"
#include "workspace/LayersBoard.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"
#include "workspace/Subject.h"
#include "editor/ViewRoute.h"

namespace {

enum : int { LiteralLayers = 148, LiteralSaveAs = 16, LiteralNotWritten = 719 };
// JPEG quality of a written drawing; the file manager's flag for a save chooser.
enum : int { ExportQuality = 92 };
enum : unsigned { SaveChooserFlags = 0x8000 };
enum : unsigned {
  EditorOpenFlags = 0x180,       // resizable, repainted when it shrinks
  EditorContentFlags = McDialog,
  EditorCanvasFlags = 1,
  EditorButtonFlags = 16,
  EditorActivateFlags = 0x20080,
  EditorSizingOperation = EditOpResizeLayer,
  NoQuad = 0x80000000u,
};
// The plain panel of an empty editor.
enum : int { EmptyPanelWidth = 588, EmptyPanelHeight = 344, EmptyPanelGround = 0xFFFFFF };
// The layers board beside the window: its gap, and the room kept on the right.
enum : int { BoardGap = 3, BoardRoom = 350, BoardTotal = LayersBoardWidth + BoardGap };
// The window is 12 larger than its panel each way: 788 + 12 = 800 and 588 + 12 = 600.
enum : int { SubjectPanelWidth = 788, SubjectPanelHeight = 588, SubjectWindowWidth = 800, SubjectWindowHeight = 600 };
enum : unsigned { SupportFetchFlags = FetchDebugStream | FetchForDisplay | FetchWait15s };

// A value that holds no Quad becomes NoQuad, which keeps "no number given" apart from a real 0.
unsigned QuadOr(VRNT const& value) { return value.tag == VRNT::Quad ? unsigned(value) : unsigned(NoQuad); }

}  // namespace

ITEM_VIEW::ITEM_VIEW(unsigned m) : VIEW(m) { Init(); }

// The editor lets go of its panel before Free deletes the panel or the subject that holds it. The
// member widgets are erased before the manager they were added to.
ITEM_VIEW::~ITEM_VIEW() {
  editor.Attach(nullptr, 0);
  Free();
  for (WDGT* w : {static_cast<WDGT*>(&layersButton), static_cast<WDGT*>(&exportButton), static_cast<WDGT*>(&okButton),
                  static_cast<WDGT*>(&cancelButton), static_cast<WDGT*>(&editor)})
    w->Erase();
  WDGT_MNGR::Erase();
}

// Free deletes panel and subject, so both must start out null: Configure may fail before either is
// made, and the window is then deleted.
void ITEM_VIEW::Init() {
  subject = nullptr;
  panel = nullptr;
  font = nullptr;
  kind = 0;
  preferred = AREA();
}

// A panel handed in by the caller is not deleted here, because Configure leaves the panel member
// null for it. What is deleted is the panel made for a new drawing or a gallery page, and the
// subject made for any other page.
void ITEM_VIEW::Free() {
  ReleaseFontChain(font);
  font = nullptr;
  if (panel) {
    if (editor.panel == panel) editor.Attach(nullptr, 0);
    delete panel;
    panel = nullptr;
  }
  delete subject;
  subject = nullptr;
}

// The value decides the content: a panel record is edited in place, a page record moves into a web
// panel made for it, and anything else starts an empty drawing. A 0 may leave the window half set
// up; OpenForgingView then deletes it, and the destructor frees what was made.
int ITEM_VIEW::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR*, unsigned flags) {
  // The object is a view and a widget manager at once. The view holds the manager, and the
  // manager, as content below, holds the canvas and the buttons.
  WDGT_HLDR* own = static_cast<VIEW*>(this);
  WDGT_MNGR::Configure(newId, nullptr, value, own, flags | EditorContentFlags);
  if (caption) WDGT::label.Load(caption);
  if (!font) font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 12, nullptr);
  WDGT_HLDR* content = static_cast<WDGT_MNGR*>(this);
  editor.Configure(0, nullptr, VRNT(), content, EditorCanvasFlags);
  AddMember(&editor, 0, 0, 1, 1, 0);
  // Both the tag and the Record flag must match before the untyped pointer is cast.
  XPNL* given = value.tag == PanelTag && (value.flags & VRNT::Record) ? static_cast<XPNL*>(value.pointer) : nullptr;
  XPNL* shown = given;
  if (given) {
    kind = EditorGivenPanel;
    if (!caption) WDGT::label = given->name;
    AREA a;
    given->LayArea(a, 3);
    // One margin is added on each side, so the preferred size is the panel's size plus 2 *
    // EditorMargin. The negative corner does no harm, as OpenForgingView reads just the width and
    // height.
    preferred = a.IsValid() ? AREA(-EditorMargin, -EditorMargin, a.LayWidth() + EditorMargin,
                                   a.LayHeight() + EditorMargin)
                            : AREA(0, 0, EditorEmptyWidth, EditorEmptyHeight);
  } else {
    PAGE* page = value.tag == PageTag && (value.flags & VRNT::Record) ? static_cast<PAGE*>(value.pointer) : nullptr;
    if (page) {
      DCMT* shown = page->menu ? nullptr : LayGalleryDocument(page);
      // Page windows return here, before the buttons are configured; Distribute leaves the buttons
      // out for these kinds as well.
      return shown ? TakeGalleryPage(page, shown) : TakePage(page);
    }
    kind = EditorDrawingPanel;
    // Storing the panel in the member at once makes the window its owner, so a later failure still
    // frees it.
    panel = new (std::nothrow) XPNL;
    if (!panel) return 0;
    panel->kind = PanelPlain;
    panel->SetMetrics(AREA(0, 0, EmptyPanelWidth, EmptyPanelHeight), PlaceKeepFlags, PlaceKeepFlags);
    // A new drawing starts on white paper.
    panel->filling.colour = EmptyPanelGround;
    panel->fonts = &Global.fontEngine;
    panel->desk = &DrawDesk;
    panel->Configure();
    shown = panel;
    preferred = AREA(0, 0, EditorEmptyWidth, EditorEmptyHeight);
  }
  if (!editor.Attach(shown, 0)) return 0;
  layersButton.Configure(EditorLayersButton, Literals[LiteralLayers], VRNT(), content, EditorButtonFlags);
  exportButton.Configure(EditorExportButton, Literals[LiteralSaveAs], VRNT(), content, EditorButtonFlags);
  okButton.Configure(GateOk, nullptr, VRNT(), content, EditorButtonFlags);
  cancelButton.Configure(GateCancel, nullptr, VRNT(), content, EditorButtonFlags);
  for (GATE_WDGT* b : {&layersButton, &exportButton, &okButton, &cancelButton}) {
    b->SetFont(font, 0);
    // The zero position is a placeholder; Distribute puts the buttons along the bottom edge once
    // the window's size is known.
    AddMember(b, 0, 0, EditorButtonWidth, EditorButtonHeight, 0);
  }
  return 1;
}

// The subject is stored in its member straight away, so every early return leaves it to Free. The
// page is moved last, when the layer is active and the editor shows the panel.
int ITEM_VIEW::TakePage(PAGE* page) {
  // The page moves into a page layer of a new subject's web panel.
  kind = EditorNewSubject;
  subject = new (std::nothrow) PRJC;
  if (!subject) return 0;
  subject->Equip(&Global.fontEngine, &DrawDesk);
  XPNL* web = subject->AddPanel(PanelWeb);
  if (!web) return 0;
  web->SetMetrics(AREA(0, 0, SubjectPanelWidth, SubjectPanelHeight), PlaceKeepFlags, PlaceKeepFlags);
  web->pageModel.model = PageMaximized;
  subject->SetBaseFolder(nullptr);
  auto* layer = static_cast<PAGE_LAYER*>(web->AddLayer(LayerPage));
  if (!layer) return 0;
  // The layer's navigator gets the subject's repository before any document enters its cache.
  layer->navigator.repository = &subject->repository;
  layer->Distribute();
  subject->SetActivePanel(web, 0);
  web->SetActiveLayer(layer, 0);
  preferred = AREA(0, 0, SubjectWindowWidth, SubjectWindowHeight);
  if (!editor.Attach(web, 0)) return 0;
  return MovePage(page, layer, nullptr);
}

// Unlike TakePage, this makes no subject: the window owns the web panel itself. The panel takes
// the document's size, so a 640 by 480 document gives a 640 by 480 panel, and the window adds a
// margin on each side. Without a document the size is 0 by 0, and MovePage then returns 0.
int ITEM_VIEW::TakeGalleryPage(PAGE* page, DCMT* shown) {
  kind = EditorOwnWebPanel;
  WPNL* web = new (std::nothrow) WPNL;
  if (!web) return 0;
  panel = web;
  web->fonts = &Global.fontEngine;
  web->desk = &DrawDesk;
  // One maximised page at the size the viewer asks for.
  int w = page->document ? page->document->width : 0, h = page->document ? int(page->document->height) : 0;
  web->SetMetrics(AREA(0, 0, w, h), PlaceKeepFlags, PlaceKeepFlags);
  web->pageModel.model = PageMaximized;
  web->Configure();
  auto* layer = static_cast<PAGE_LAYER*>(web->AddLayer(LayerPage));
  if (!layer) return 0;
  layer->Distribute();
  web->SetActiveLayer(layer, 0);
  preferred = AREA(0, 0, w + 2 * EditorMargin, h + 2 * EditorMargin);
  if (!editor.Attach(web, 0)) return 0;
  return MovePage(page, layer, shown);
}

// Moves the page's document out of the cache of the navigator that fetched it and into the
// layer's, so that the page can outlive the old navigator. A page with no document, or a document
// with no navigator, is refused before anything changes.
int ITEM_VIEW::MovePage(PAGE* page, PAGE_LAYER* layer, DCMT* shown) {
  DCMT* document = page->document;
  NVGT* from = document ? document->navigator : nullptr;
  if (!from) return 0;
  if (from->ExtractCacheBubble(document)) {
    document->page = nullptr;
    document->parent = nullptr;
    if (!layer->navigator.MakeCacheLeaf(document)) {
      // The old navigator takes the document back, so a failed move does not leave it without an
      // owner.
      from->RegisterCache(document);
      return 0;
    }
  }
  // The shown document goes with its viewer page.
  NVGT* holder = shown && shown->navigator ? shown->navigator : from;
  if (shown && holder->ExtractCacheBubble(shown)) {
    if (layer->navigator.InsertCacheBubble(shown, page)) {
      shown->navigator = &layer->navigator;
      shown->page = page;
    } else {
      // Failing to move the shown document is not fatal: it returns to its holder and the page's
      // move goes on.
      holder->RegisterCache(shown);
    }
  }
  // The page is tied to its new layer before Activate and OnDataReady, so both run with the page
  // in its new place.
  page->layer = layer;
  page->depth = 0;
  page->Activate(0);
  page->OnDataReady(document, nullptr, 0, 1);
  return 1;
}

// Configure must come before Open, because it sets the caption and the preferred size that Open
// needs. Null means that no window is left: each failure deletes it.
ITEM_VIEW* OpenForgingView(char16_t const* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                           unsigned id, VRNT value) {
  ITEM_VIEW* window = new (std::nothrow) ITEM_VIEW(2);
  if (!window) return nullptr;
  if (!window->Configure(0, caption, value, nullptr, McCaption)) {
    delete window;
    return nullptr;
  }
  // An empty area gives just the top left corner. With a preferred size of 800 by 600, an area of
  // (100, 50, 100, 50) becomes (100, 50, 900, 650).
  if (area.right <= area.left || area.bottom <= area.top) {
    area.right = area.left + window->preferred.LayWidth();
    area.bottom = area.top + window->preferred.LayHeight();
  }
  if (!window->VIEW::Open(window->WDGT::label.data, area, parent, flags | EditorOpenFlags, client, id,
                          &Global.cursors[0], nullptr)) {
    delete window;
    return nullptr;
  }
  // A page whose session opened before the window did told no one.
  XPNL* shown = window->subject ? window->subject->LayActivePanel() : nullptr;
  if (shown && shown->activeLayer) window->ShowAddress(int(shown->activeLayer->number));
  return window;
}

void ITEM_VIEW::Distribute() {
  int w = VIEW::size.x, h = VIEW::size.y;
  WDGT::area = AREA(0, 0, w, h);
  bool buttons = kind == EditorGivenPanel || kind == EditorDrawingPanel;
  // This is the total height taken from the canvas, top margin included. Without buttons it is one
  // margin above and one below.
  int below = buttons ? EditorButtonRoom : 2 * EditorMargin;
  EmplaceMember(&editor, EditorMargin, EditorMargin, w - 2 * EditorMargin, h - below, 0);
  if (buttons) {
    int y = h - EditorButtonRise;
    EmplaceMember(&layersButton, EditorMargin, y, EditorButtonWidth, EditorButtonHeight, 0);
    EmplaceMember(&exportButton, EditorExportX, y, EditorButtonWidth, EditorButtonHeight, 0);
    EmplaceMember(&okButton, w - EditorOkFromRight, y, EditorButtonWidth, EditorButtonHeight, 0);
    EmplaceMember(&cancelButton, w - EditorCancelFromRight, y, EditorButtonWidth, EditorButtonHeight, 0);
  }
  WDGT_MNGR::Distribute();
}

void ITEM_VIEW::Render(AREA area) {
  WDGT_MNGR::Render(area);
}

int ITEM_VIEW::ShowBoard(unsigned boardId) {
  VIEW_CLNT& own = *this;
  // The lock covers both the search and the use of the board found; after it is released the
  // pointer is just compared with null.
  own.clientLock.On();
  VIEW* board = own.FindConsultant(boardId);
  if (board && (board->state & Visible)) board->window.TakeFocus();
  own.clientLock.Off();
  if (board) return 1;
  int side = sideWidth ? sideWidth : System.sideWidth;
  // Places the board to the right, past both window sides and the gap. A window at 100 that is 800
  // wide with sides of 4 gives 100 + 800 + 8 + 3 = 911.
  int x = position.x + VIEW::size.x + 2 * side + BoardGap;
  // Too little room on the right sends the board to the left. For that same window the test is 904
  // against the screen width less 350, so a screen 1280 wide (930) keeps it right and one 1200
  // wide (850) moves it left.
  if (position.x + side + VIEW::size.x >= System.screenWidth - BoardRoom)
    x = position.x - side - BoardTotal;
  AREA at(x, position.y, x + LayersBoardWidth, position.y + LayersBoardHeight);
  // This window is passed as the client too, so the board's choices arrive in OnFormResult under
  // boardId.
  return OpenPanelBoard(nullptr, at, this, 0, this, boardId, editor.panel) ? 1 : 0;
}

int ITEM_VIEW::HideBoard(unsigned boardId) {
  VIEW_CLNT& own = *this;
  own.clientLock.On();
  VIEW* board = own.FindConsultant(boardId);
  if (board) board->Hide(0);
  own.clientLock.Off();
  return board ? 1 : 0;
}

void ITEM_VIEW::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) {
  WDGT_MNGR::OnWidgetNotify(widget, id, value, data, flags);
  // The base class hears of every notice, but the buttons act on clicks alone.
  if (!(flags & WnClick)) return;
  if (widget == &layersButton) ShowBoard(LayersBoardKey);
  else if (widget == &exportButton) ChooseExport();
  else if (widget == &okButton) Finish(1);
  else if (widget == &cancelButton) Finish(0);
}

int ITEM_VIEW::Finish(int keep) {
  XPNL* shown = editor.panel;
  // Without a client nobody would receive the new drawing, so the window stays open instead of
  // closing and losing it.
  if (keep && kind == EditorDrawingPanel && !VIEW::client) return 0;
  // A stroke under way ends before the drawing goes anywhere.
  if (editor.operation == EditOpDraw) editor.SetOperation(0, 0, 0);
  if (VIEW::client) {
    // The result merely points at the panel and hands over no ownership; a new drawing's panel is
    // still deleted by Free along with the window. The client is told before Close for that
    // reason.
    if (keep && shown) VIEW::client->OnFormResult(VIEW::key, VRNT(shown, PanelTag, VRNT::Record), EditorAccepted);
    else VIEW::client->OnFormResult(VIEW::key, VRNT(), EditorCancelled);
  }
  Close();
  return 1;
}

void ITEM_VIEW::ChooseExport() {
  if (editor.panel)
    RunForm(FormFileManager, nullptr, VRNT(), this, 0, this, EditorExportKey, nullptr, SaveChooserFlags);
}

// Returns 0 for a null or empty path, no panel, a failed build or an invalid picture, as well as
// for a failed write; OnFormResult shows the same notice for all of these.
int ITEM_VIEW::ExportDrawing(const char16_t* path) {
  XPNL* shown = editor.panel;
  if (!path || !*path || !shown) return 0;
  // A panel with pending changes is built first, or the file would get an outdated picture.
  if (shown->NeedsBuild() && !shown->Build()) return 0;
  PXMP* picture = shown->LayShown();
  if (!picture || !picture->IsValid()) return 0;
  return WriteImageFile(*picture, path, 0, ExportQuality, 0) ? 1 : 0;
}

// The id tells which board or form is answering. For the layers board the flags are tried in order
// and one branch runs, so a selected layer wins over a sizing mode, and that over changed layers.
void ITEM_VIEW::OnFormResult(unsigned id, VRNT const& value, unsigned flags) {
  VIEW::OnFormResult(id, value, flags);
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  if (id == LayersBoardKey) {
    if ((flags & BoardLayerSelected) && value.tag == LayerTag && (value.flags & VRNT::Record)) {
      editor.SetActiveLayer(static_cast<ZLYR*>(value.pointer), EditorActivateFlags);
    } else if (flags & BoardSizingMode) {
      editor.SetOperation(EditorSizingOperation, QuadOr(value), 0);
    } else if (flags & BoardLayersChanged) {
      m.code = CanvasMsgChangeFlags;
      m.data1 = CanvasLayersChanged;
      editor.OnMessage(m);
    }
  } else if (id == EditorExportKey) {
    TEXT<char16_t> path;
    path.Load(value);
    // A cancelled chooser or an empty path ends quietly; the notice appears just when an export
    // was tried and failed.
    if ((flags & EditorAccepted) && path.count && !ExportDrawing(path.data))
      DisplayNotice(Literals[LiteralNotWritten], path.data, this, 0, 0);
  } else if (id == DrawingBoardKey && (flags & (DrUndo | DrRedo))) {
    // Undo wins if both flags are set. The value goes along as a number, or as NoQuad when it
    // holds none.
    m.code = (flags & DrUndo) ? CanvasMsgUndo : CanvasMsgRedo;
    m.data1 = long(QuadOr(value));
    editor.OnMessage(m);
  }
}

// Input: the view first, then the content.
VIEW_ROUTE_INPUT(ITEM_VIEW, WDGT_MNGR::)

int ITEM_VIEW::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  // Layer activation matters here just for windows with a subject; in others the message goes on
  // to the editor, then to the widgets.
  if (e.code == MsgLayerActivated && subject) {
    ShowAddress(int(e.data1));
    return 1;
  }
  if (editor.OnMessage(e)) return 1;
  return WDGT_MNGR::OnMessage(e) ? 1 : 0;
}

// The subject must not be null; both callers check it first. A layer that is missing, is not a
// page layer or has no document yet leaves the caption as it was, while an empty address blanks
// it.
void ITEM_VIEW::ShowAddress(int number) {
  XPNL* shown = subject->LayActivePanel();
  ZLYR* layer = shown ? shown->FindLayerBy(uint32_t(number)) : nullptr;
  if (!layer || layer->kind != LayerPage) return;
  PBLC* publication = static_cast<PAGE_LAYER*>(layer)->publication;
  if (!publication || !publication->document) return;
  // The composed address never carries a password.
  TEXT<char> full;
  publication->document->address.LayFullAddress(full);
  TEXT<char16_t> caption;
  if (full.count) caption.Decode(full.data, int(full.count));
  VIEW::SetCaption(caption.count ? caption.data : u"");
}

int OpenSupportPage(const char16_t* address, VIEW* view, PAIR point) {
  TEXT<char> text;
  text.Encode(address, -1);
  WURI target;
  if (!text.count || !target.Configure(text.data, nullptr, 0)) return 0;
  // A navigator made for this one fetch; the page leaves its cache for the
  // editor window's own, and whatever else it fetched goes with it.
  NVGT* navigator = new (std::nothrow) NVGT;
  if (!navigator) return 0;
  DCMT* document = navigator->FetchDocument(target, 0, SupportFetchFlags, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                            nullptr);
  // The handler is cast to a page below, so it is taken just from a document whose format has the
  // page bit.
  FGRT* handler = document && (document->format & FormatPageBit) ? document->handler : nullptr;
  PAGE* page = handler ? static_cast<PAGE*>(*handler) : nullptr;
  ITEM_VIEW* window = nullptr;
  if (page)
    window = OpenForgingView(nullptr, AREA(point.x, point.y, point.x, point.y), view, 0, view, EditorSupportKey,
                             VRNT(page, PageTag, VRNT::Record));
  // The navigator must last until OpenForgingView returns, since MovePage takes the page's
  // document out of its cache. If the window failed to open, nothing is kept and the call returns
  // 0.
  delete navigator;
  return window ? 1 : 0;
}

// When the view reports work done, the widgets wait for the next idle call.
int ITEM_VIEW::OnIdle(unsigned ticks) {
  if (VIEW::OnIdle(ticks)) return 1;
  return WDGT_MNGR::OnIdle(ticks) ? 1 : 0;
}
