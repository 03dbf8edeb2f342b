// The import view: an image file framed in a private panel becomes a new
// pattern or filter of the drawing settings.
#include "workspace/ImportView.h"

#include <new>

#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "editor/DrawDesk.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/ImageFile.h"
#include "imaging/Resources.h"
#include "sys/System.h"
#include "widgets/Combo.h"
#include "widgets/Globals.h"
#include "workspace/ImageLayer.h"
#include "workspace/Panel.h"

namespace {

// Margins of the layout: the canvas inset, the row of fields below it.
enum : int { Inset = 15, CanvasTop = 10, CanvasBottomRoom = 50, RowTop = 35, RowBottom = 15, NameWidth = 100 };
// The fonts of the view.
constexpr const char16_t* ViewFontFamily = u"HelveticaNeue";
enum : unsigned { RegularStyle = 4, MediumStyle = 5 };
enum : int { ViewFontSize = 12 };
// The notice's window flags.
enum : unsigned { NoticeFlags = 16 };
// Why the focus moves: a press, Tab, anything else.
enum : unsigned { ReasonPointer = 4, ReasonTab = 8, ReasonOther = 0 };
// SetActiveLayer flag: show the layer's outline.
enum : unsigned { ShowOutline = 0x80 };
// The canvas resizes the layer with the frame (mode 1).
enum : unsigned { ResizeFrame = 1 };

VIEW* OpenAsView(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client, unsigned key,
                 DRAW_DESK* desk, DRAW_MEAN kind, const char16_t* path) {
  return OpenDrawImport(caption, area, parent, flags, client, key, desk, kind, path);
}

}  // namespace

void RegisterImportView() { RegisterDrawImport(&OpenAsView); }

DRAW_LOAD* OpenDrawImport(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, DRAW_DESK* desk, DRAW_MEAN kind, const char16_t* path) {
  DRAW_LOAD* view = new (std::nothrow) DRAW_LOAD(2);
  if (!view) return nullptr;
  // Configure must come before Open: it sets the title and writes the fixed window size into the
  // area that Open then uses. A failure of either deletes the view, so the caller gets a complete
  // window or null.
  if (!view->Configure(caption, area, parent, desk, kind, path) ||
      !view->Open(view->title.data, area, parent, flags, client, key, nullptr, nullptr)) {
    delete view;
    return nullptr;
  }
  return view;
}

DRAW_LOAD::DRAW_LOAD(unsigned m) : VIEW(m) { Init(); }

DRAW_LOAD::~DRAW_LOAD() {
  Free();
  ok.Erase();
  stepSlider.Erase();
  nameField.Erase();
}

void DRAW_LOAD::Init() {
  desk = nullptr;
  kind = MeanPatterns;
  panel = nullptr;
  layer = nullptr;
  focused = nullptr;
  regularFont = mediumFont = nullptr;
}

void DRAW_LOAD::ReleaseFonts() {
  ReleaseFontChain(regularFont);
  ReleaseFontChain(mediumFont);
}

void DRAW_LOAD::DeletePanel() {
  // Deleting the panel detaches the canvas from it first.
  delete panel;
  panel = nullptr;
  // The layer belongs to the panel and is gone with it, so its pointer must not outlive the
  // deletion.
  layer = nullptr;
}

void DRAW_LOAD::Free() {
  ReleaseFonts();
  DeletePanel();
}

// Free needs the pointers that Init sets to null, so the order matters; reversed, the panel and
// fonts would leak.
void DRAW_LOAD::Erase() {
  Free();
  Init();
  VIEW::Erase();
}

// For "a/b.c.png?x" the scan stops at the '?', the start falls after the '/', and the backward
// search cuts at the last dot, giving "b.c". The search stops short of the first character, so
// ".png" stays whole. A null path gives an empty text.
void DRAW_LOAD::BaseName(const char16_t* path, TEXT<char16_t>& out) {
  out.Clear();
  if (!path) return;
  long start = 0, end = 0;
  for (; path[end] && path[end] != u'?'; ++end)
    if (path[end] == u'/') start = end + 1;
  long stop = end;
  for (long i = end - 1; i > start; --i)
    if (path[i] == u'.') {
      stop = i;
      break;
    }
  out.Load(path + start, int(stop - start));
}

// Runs before the window opens and again on a reconfigure message, so it discards the panel and
// fonts of an earlier run before making new ones. The file is read before that point, so an
// unreadable file leaves the existing panel in place.
int DRAW_LOAD::Configure(const char16_t* caption, AREA& a, VIEW* from, DRAW_DESK* settings, DRAW_MEAN mean,
                         const char16_t* path) {
  desk = settings;
  if (!desk || (mean != MeanPatterns && mean != MeanFilters) || !path || !*path) return 0;
  kind = mean;
  TEXT<char16_t> base;
  BaseName(path, base);
  title.Load(caption ? caption : base.data);
  a.right = a.left + ImportWidth;
  a.bottom = a.top + ImportHeight;
  // When the caller passes the view's own text, loading it would copy the text onto itself.
  if (sourcePath.data != path) sourcePath.Load(path);
  if (!ReadImageFile(sourcePath.data, image, nullptr, AREA(), nullptr, 0)) {
    DisplayNotice(Literals[ImportFormatLiteral], nullptr, from, NoticeFlags, 0);
    return 0;
  }
  // With a width of 425, m is 55: the slider spans 170 to 295 and OK spans 350 to 410, which lines
  // OK up with the right edge of the canvas.
  const int w = ImportWidth, h = ImportHeight, m = (w - 315) / 2;
  canvasArea = AREA(Inset, CanvasTop, w - Inset, h - CanvasBottomRoom);
  nameArea = AREA(Inset, h - RowTop, Inset + NameWidth, h - RowBottom);
  sliderArea = AREA(m + 115, h - RowTop, m + 240, h - RowBottom);
  okArea = AREA(2 * m + 240, h - RowTop, 2 * m + 300, h - RowBottom);

  DeletePanel();
  panel = new (std::nothrow) XPNL;
  if (!panel) return 0;
  panel->Init();
  // The panel measures 395 by 340, the same as the canvas area.
  panel->SetMetrics(AREA(0, 0, ImportPanelWidth, ImportPanelHeight), PlaceKeepFlags, PlaceKeepFlags);
  FILL_CASE fill;
  // The panel's present fill is taken first, so that only the colour and the flags change.
  panel->LayFilling(fill);
  fill.colour = 0xFFFFFF;
  fill.flags = FillWithColor;
  panel->SetFilling(fill);
  layer = panel->AddLayer(LayerImage);
  if (!layer || !static_cast<ILYR*>(layer)->SetImage(image)) return 0;
  // Centres an image smaller than the panel: one 195 wide moves right by 100. For one 600 wide the
  // result is negative, and it stays at 0 so that its top-left corner remains in view.
  int dx = (ImportPanelWidth - image.width) / 2, dy = (ImportPanelHeight - image.height) / 2;
  layer->Translate(dx > 0 ? dx : 0, dy > 0 ? dy : 0);

  ReleaseFonts();
  regularFont = Global.fontEngine.GrantFont(ViewFontFamily, 0, RegularStyle, ViewFontSize, nullptr);
  mediumFont = Global.fontEngine.GrantFont(ViewFontFamily, 0, MediumStyle, ViewFontSize, nullptr);

  canvas.Configure(ImportCanvasId, nullptr, VRNT(), this, 1);
  canvas.SetArea(canvasArea, 0);
  nameField.Configure(ImportNameId, Literals[ImportNameLiteral], OwnedText(base), this, 0);
  nameField.SetArea(nameArea, 0);
  if (mediumFont) nameField.SetFont(mediumFont, 0);
  if (StepShown()) {
    stepSlider.Configure(ImportStepId, Literals[ImportStepLiteral], VRNT(), this, 0);
    stepSlider.SetArea(sliderArea, 0);
    stepSlider.SetBorder(0, 0, NoCoordinate);
    stepSlider.SetFont(Global.fonts[2], 0);
    stepSlider.SetRange(ImportStepLow, ImportStepHigh, ImportStepLow);
  }
  ok.Configure(GateOk, nullptr, VRNT(), this, 0);
  ok.SetArea(okArea, 0);
  return 1;
}

void DRAW_LOAD::Render(AREA a) {
  VIEW::Render(a);
  canvas.update |= CanvasWhole;
  canvas.Render(AREA());
  nameField.update |= WuRedraw;
  nameField.Render(AREA());
  if (StepShown()) {
    stepSlider.update |= WuRedraw;
    stepSlider.Render(AREA());
  }
  ok.update |= WuRedraw;
  ok.Render(AREA());
}

int DRAW_LOAD::OnWindowShow(SHOW_EVNT& e) {
  VIEW::OnWindowShow(e);
  // The canvas is attached only once this view's own window is on the screen, since Configure has
  // run before any window exists.
  if (e.window == window.window && e.shown) PrepareCanvas();
  return 1;
}

void DRAW_LOAD::PrepareCanvas() {
  if (!panel) return;
  canvas.Attach(panel, 0);
  canvas.SetActiveLayer(layer, ShowOutline);
  canvas.SetOperation(EditOpResizeLayer, ResizeFrame, 0);
  canvas.Render(AREA());
  // The canvas takes the pointer from the start, so that its handles answer
  // the first hover.
  if (!focused) Focalize(&canvas, ReasonOther);
}

// Takes the focus from the present member and offers it to the new one, which may refuse it. A
// null member only drops the focus. The result is nonzero only when the given member holds the
// focus at the end, including when it held it already.
int DRAW_LOAD::Focalize(EVNT_LSTN* member, unsigned reason) {
  if (member != focused) {
    if (focused) {
      FCLZ_EVNT out{EvntFocusOut, 0, window.window, {0, 0, 0, 0, reason}};
      if (focused->OnFocusOut(out)) focused = nullptr;
    }
    if (member) {
      FCLZ_EVNT in{EvntFocusIn, 0, window.window, {0, 0, 0, 0, reason}};
      if (member->OnFocusIn(in)) focused = member;
    }
  }
  return member && focused == member;
}

int DRAW_LOAD::OnKeyPress(KYBD_EVNT& e) {
  if (VIEW::OnKeyPress(e)) return 1;
  if (e.combined == KeyEscape) {
    Close();
    return 1;
  }
  if (e.combined == KeyTab) {
    // Tab goes from the name field to OK and stops there; from elsewhere it goes to the name
    // field.
    if (focused == &nameField) Focalize(&ok, ReasonTab);
    else if (focused != &ok) Focalize(&nameField, ReasonTab);
    return 1;
  }
  // A key that the focused member does not take ends its focus. The key counts as handled either
  // way.
  if (focused && !focused->OnKeyPress(e)) {
    FCLZ_EVNT out{EvntFocusOut, 0, window.window, {0, 0, 0, 0, ReasonOther}};
    if (focused->OnFocusOut(out)) focused = nullptr;
  }
  return 1;
}

int DRAW_LOAD::OnKeyRelease(KYBD_EVNT& e) {
  if (VIEW::OnKeyRelease(e)) return 1;
  return focused ? focused->OnKeyRelease(e) : 1;
}

// A press moves the focus to the member under it before that member sees the press. Outside them
// all the member is null, so the focus is dropped. The slider's area counts only for filters, as
// the slider is not configured otherwise.
int DRAW_LOAD::OnButtonPress(CRSR_EVNT& e) {
  if (VIEW::OnButtonPress(e)) return 1;
  EVNT_LSTN* member = nullptr;
  if (canvasArea.Contains(e.x, e.y)) member = &canvas;
  else if (nameArea.Contains(e.x, e.y)) member = &nameField;
  else if (StepShown() && sliderArea.Contains(e.x, e.y)) member = &stepSlider;
  else if (okArea.Contains(e.x, e.y)) member = &ok;
  Focalize(member, ReasonPointer);
  return focused ? focused->OnButtonPress(e) : 0;
}

// The release goes to the focused member wherever the pointer is, so a drag that began in the
// canvas can end outside it.
int DRAW_LOAD::OnButtonRelease(CRSR_EVNT& e) {
  if (VIEW::OnButtonRelease(e)) return 1;
  return focused ? focused->OnButtonRelease(e) : 0;
}

int DRAW_LOAD::OnCursorMove(CRSR_EVNT& e) {
  if (VIEW::OnCursorMove(e)) return 1;
  return focused ? focused->OnCursorMove(e) : 0;
}

int DRAW_LOAD::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  if (e.code != MsgReconfigure) return 0;
  // The kept path is read again: the copy keeps it alive meanwhile.
  TEXT<char16_t> path(sourcePath);
  // Configure writes the window size into the area it gets, so it works on a copy. The null
  // caption turns the title back to the file's base name.
  AREA a = area;
  Configure(nullptr, a, parent, desk, kind, path.data);
  SetCaption(title.data);
  // A window on the screen shows the new panel at once.
  if (VIEW::state & Visible) PrepareCanvas();
  return 1;
}

void DRAW_LOAD::OnWidgetNotify(WDGT*, unsigned id, VRNT const&, void*, unsigned flags) {
  bool wanted = (id == GateOk && (flags & WnClick)) || (id == ImportNameId && (flags & WnActivate));
  // The window closes only after a successful import; otherwise it stays open with the user's
  // framing and name.
  if (wanted && ImportResource()) Close();
}

// Makes the resource from the layer's built raster, so the framing done in the canvas is part of
// it. It returns 1 only when the desk has taken the new resource, and 0 without a desk, a layer or
// a valid raster.
int DRAW_LOAD::ImportResource() {
  if (!desk || !layer) return 0;
  TEXT<char16_t> name;
  // An emptied name field falls back to the file's base name.
  if (nameField.text.count) name.Load(nameField.text);
  else BaseName(sourcePath.data, name);
  // Resizing only marks the layer as changed, so the raster may still show the earlier framing
  // until it is built.
  if (layer->NeedsBuild()) layer->Build();
  PXMP* raster = layer->LayRaster();
  if (!raster || !raster->IsValid()) return 0;
  int done = 0;
  if (kind == MeanFilters) {
    MASK filter;
    // A slider without an integer value passes NoCoordinate as the step instead of a number.
    int step = stepSlider.value.tag == VRNT::Int4 ? int(stepSlider.value) : NoCoordinate;
    if (filter.Replicate(*raster, name.data, step, 0))
      if (MASK* added = desk->AppendFilter(filter)) {
        // The uid is asked of the entry the desk returned, not of the local filter, which ends
        // with this block.
        desk->SetFilterUid(desk->LayFilterUid(added));
        done = 1;
      }
  } else if (kind == MeanPatterns) {
    TILE pattern;
    if (pattern.Replicate(*raster, name.data))
      if (TILE* added = desk->AppendPattern(pattern)) {
        desk->SetPatternUid(desk->LayPatternUid(added));
        done = 1;
      }
  }
  // The parent is told only after a resource was added and made current, so it can show the new
  // choice.
  if (done && parent) System.SendMessage(parent, MsgDrawSettings, 0, 0);
  return done;
}
