// The browsing window: opening, layout, the subject and its panels, input,
// messages and idle work.
#include "browser/MainView.h"

#include "browser/BrowserIds.h"
#include "core/Literals.h"
#include "dialogs/AddressText.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {
constexpr unsigned PopupFlags = 0x80080220;
constexpr unsigned ContentState = 0x80000;
// In these key values 0x8000 marks a key without a character and the low byte tells which; the
// modifiers sit above the low 16 bits.
constexpr uint32_t ControlKey = 0x803B;
constexpr uint32_t BareVirtualKey = 0x8000, F10Key = 0x806D;
constexpr uint32_t CommandModifiers = 0x40000 | 0x80000 | 0x100000;
constexpr uint32_t ShiftModifier = 0x20000;
// Low bytes of the 0x80xx keys that OnKeyPress offers to the tool bar even with no command
// modifier held. The address field's shortcut 0x8078 gets through by the entry 0x78.
const uint32_t FunctionKeys[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x67, 0x6D, 0x6F, 0x76, 0x78, 0x7A};
constexpr char16_t CaptionSeparator[] = u"  : :  ";
constexpr char16_t PanelSeparator[] = u" - ";
}  // namespace

// ---- the content ----------------------------------------------------------------------------

void MAIN_CONTENT::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  // The window pointer is null until the view's constructor sets it and again after its destructor
  // clears it; an update from a member at such a time is dropped.
  if (window) window->OnWidgetUpdate(widget, v, flags);
}

// Unlike an update, a notice without a window still gets the container's own handling.
void MAIN_CONTENT::OnWidgetNotify(WDGT* widget, unsigned i, VRNT const& v, void* data, unsigned code) {
  if (window) window->OnWidgetNotify(widget, i, v, data, code);
  else WDGT_MNGR::OnWidgetNotify(widget, i, v, data, code);
}

// ---- construction ---------------------------------------------------------------------------

MAIN_VIEW::MAIN_VIEW(MAIN_LINK* l)
    : canvas(nullptr), subject(nullptr), activePanel(nullptr), sliderMode(0), started(0), pageSwitch(0),
      configured(0), link(l ? l : &ProgramLink()) {
  kind = 4;
  RegisterPageStoreFetch();
  // The back pointer and the links are set before Configure runs, because from then on the members
  // report through the content and ask the link for facts. The canvas is made here but joins the
  // content only in Configure.
  content.window = this;
  menu.link = link;
  tool.link = link;
  status.link = link;
  canvas = link->MakeCanvas();
}

// The connection watch ends first, so no change of connection is reported to a window being taken
// apart. The panel and subject go while the tool bar and canvas still exist, since ClosePanel uses
// both. The subject is forced out: a failed save cannot stop a destructor.
MAIN_VIEW::~MAIN_VIEW() {
  link->WatchConnection(this, false);
  if (activePanel) ClosePanel(0);
  EndSubject(0, true);
  // The members go before the container that lists them.
  popup.Erase();
  status.Erase();
  delete canvas;
  canvas = nullptr;
  tool.Erase();
  menu.Release();
  content.window = nullptr;
}

ZLYR* MAIN_VIEW::ActiveLayer() const { return activePanel ? activePanel->activeLayer : nullptr; }

// Rounds to the nearest percent by adding one half (32768) before the shift: 49152 gives (4915200
// + 32768) >> 16 = 75. Zero, negative values and scalings that round to 0 all give 100, so the
// result is at least 1.
int MAIN_VIEW::ScalingToPercent(int scaling) {
  if (!scaling) return 100;
  int percent = int((long(scaling) * 100 + 32768) >> 16);
  return percent > 0 ? percent : 100;
}

// Integer division drops the fraction towards zero, so half the divisor is added with the sign of
// the value to round to the nearest. 75 gives (4915200 + 50) / 100 = 49152, which ScalingToPercent
// turns back into 75.
int MAIN_VIEW::PercentToScaling(int percent) {
  long p = percent;
  return int(p >= 0 ? (p * 65536 + 50) / 100 : (p * 65536 - 50) / 100);
}

// ---- opening and configuring ----------------------------------------------------------------

AREA MAIN_VIEW::ChooseArea(AREA given) {
  // An inverted rectangle is refused just like an empty one, at both the given and the stored
  // step.
  auto usable = [](const AREA& a) { return a.right > a.left && a.bottom > a.top; };
  if (usable(given)) return given;
  // The four numbers are copied under one hold of the lock, so a rectangle that StoreRectangle is
  // halfway through writing is not read.
  Global.lock.On();
  const int16_t* r = Global.settings.browserArea;
  AREA stored(r[0], r[1], r[2], r[3]);
  Global.lock.Off();
  if (usable(stored)) return stored;
  return AREA(DefaultWindowArea[0], DefaultWindowArea[1], DefaultWindowArea[2], DefaultWindowArea[3]);
}

int MAIN_VIEW::Open(char16_t const* caption, AREA where, VIEW* from, unsigned flags, VIEW_CLNT* by, unsigned k,
                    CRSR* cursor, ICON* picture) {
  // The content and its members must exist before the base class opens the window. A window
  // already configured passes straight through, and a failure here stops the opening.
  if (!Configure(MainContentId, nullptr, VRNT(), nullptr, 0)) return 0;
  AREA place = ChooseArea(where);
  TEXT<char16_t> title(caption ? caption : Global.productName.data);
  return VIEW::Open(title.data, place, from, flags | MainViewFlags, by, k, cursor ? cursor : &Global.cursors[0],
                    picture ? picture : &Global.icons[1]);
}

int MAIN_VIEW::Configure(unsigned i, char16_t const*, VRNT, WDGT_HLDR*, unsigned) {
  // A second pass would add each member to the content again. Erase clears the mark, after which
  // the window can be configured anew.
  if (configured) return 1;
  // Only a failure of the content itself is reported. The mark stays 0 then, so a later call tries
  // again.
  if (!content.Configure(i, nullptr, VRNT(), this, 0)) return 0;
  content.state |= ContentState;
  if (menu.Configure(MainMenuId, Global.productName.data, VRNT(), this, 0)) menu.Build();
  tool.Configure(MainToolBarId, nullptr, VRNT(), &content, 0);
  // The places given to the tool bar, canvas and status bar here are provisional: Distribute sets
  // them from the real size of the window.
  content.AddMember(&tool, 0, 0, 1, ToolBarHeight, 0);
  if (canvas && canvas->Configure(MainCanvasId, nullptr, VRNT(), &content, 0)) {
    canvas->view = this;
    content.AddMember(canvas, 0, ToolBarHeight, 1, 1, 0);
  }
  status.Configure(MainStatusBarId, nullptr, VRNT(), &content, 0);
  content.AddMember(&status, 0, 0, 1, StatusBarHeight, 0);
  if (popup.Configure(MainPopupId, nullptr, VRNT(), &content, PopupFlags))
    content.AddMember(&popup, 0, 0, 1, 1, MfIndependent);
  configured = 1;
  link->WatchConnection(this, true);
  return 1;
}

void MAIN_VIEW::Distribute() {
  int w = size.x, h = size.y;
  content.SetArea(AREA(0, 0, w, h), 0);
  content.EmplaceMember(&tool, 0, 0, w, ToolBarHeight, 0);
  // A window lower than StatusBarShownFrom gives the status bar's strip to the canvas, so this
  // first value, all the height below the tool bar, stands.
  int canvasHeight = h - ToolBarHeight;
  if (h >= StatusBarShownFrom) {
    content.EmplaceMember(&status, 0, h - StatusBarHeight, w, StatusBarHeight, 0);
    status.SetVisible(1, 0);
    canvasHeight = h - ToolBarHeight - StatusBarHeight;
  } else {
    content.EmplaceMember(&status, 0, 0, 0, 0, 0);
    status.SetArea(AREA(), 0);
    status.SetVisible(0, 0);
  }
  // In a window lower than its bars the difference is negative; the canvas then gets height 0.
  if (canvas) content.EmplaceMember(canvas, 0, ToolBarHeight, w, canvasHeight > 0 ? canvasHeight : 0, 0);
  content.Distribute();
  // The opacity button shows only on a bar wider than a set width, so a new size means loading the
  // fields again. Render does that before it draws.
  tool.update |= WuFields;
}

void MAIN_VIEW::Render(AREA a) {
  // LoadFields can show or hide buttons and mark the bar's geometry, so it has to come before the
  // content is drawn.
  if (tool.update & WuFields) tool.LoadFields(0);
  content.Render(a);
  // The session opens after the first drawing, so the window is already painted while a subject is
  // read or a page is fetched.
  if (!started) OpenSession();
}

void MAIN_VIEW::OpenSession() {
  // Set before anything else: opening a subject can lead to another Render, which would otherwise
  // open the session a second time.
  started = 1;
  status.LoadFields(0);
  // The tool bar's list of typed addresses reads the browsing file now: the
  // store writes back at the end only what it read, and this run's history
  // joins it.
  tool.RefreshTypedAddresses();
  // The path and the home page are copied under the lock and used after it is released.
  // OpenProject may read a file, and through AddMasterPanel it takes this same lock.
  Global.lock.On();
  int choice = Global.settings.atStart;
  TEXT<char16_t> recent;
  if (choice == StartLastSubject)
    if (TEXT<char16_t>* first = Global.lastSubjects.FirstItem()) recent = *first;
  TEXT<char> home(Global.homePage);
  Global.lock.Off();
  if (recent.count) OpenProject(recent.data, 0);
  // Reached with no subject when no recent path was wanted or found, or when opening it gave none.
  // The empty project brings a web panel, and that panel receives the home page if the settings
  // ask for it. A recent file that could not be read still leaves a subject, so it does not come
  // here.
  if (!subject && OpenProject(nullptr, 0) && choice == StartHomePage && home.count)
    link->Fetch(home, FetchMode, FetchStartHome, activePanel);
}

// ---- the caption and notices ----------------------------------------------------------------

void MAIN_VIEW::SetCaption(char16_t const* text) {
  // A given text replaces both names. Without one, a subject "S" with a panel "P" gives the
  // product name, then "  : :  S - P"; a part with an empty name is left out together with its
  // separator.
  TEXT<char16_t> line(Global.productName);
  if (text) {
    line.Append(CaptionSeparator);
    line.Append(text);
  } else {
    if (subject && subject->name.count) {
      line.Append(CaptionSeparator);
      line.Append(subject->name);
    }
    if (activePanel && activePanel->name.count) {
      line.Append(PanelSeparator);
      line.Append(activePanel->name);
    }
  }
  VIEW::SetCaption(line.data);
}

void MAIN_VIEW::SetNotice(char16_t const* text, unsigned kind) { status.SetNotice(text, kind); }

// ---- subjects and panels --------------------------------------------------------------------

bool MAIN_VIEW::EndSubject(unsigned closeFlags, bool force) {
  // Having no subject counts as success, so callers need not test for one first.
  if (!subject) return true;
  CloseConsultants();
  XPNL* shown = activePanel;
  // Closed with flags 0, so that no next panel is looked up or added while the subject is ending.
  if (activePanel) ClosePanel(0);
  // A save asked for that fails keeps the subject and its work.
  if (!subject->Close(closeFlags) && !force) {
    // The subject still owns the panel remembered above, so it can be shown again as if nothing
    // had been asked.
    if (shown) OpenPanel(shown, 0);
    return false;
  }
  delete subject;
  subject = nullptr;
  return true;
}

void MAIN_VIEW::StoreRectangle() {
  // Without a position of its own the view's area is stored. Otherwise a window at (20, 20) of 900
  // by 600 is stored as 20, 20, 920, 620, the order in which ChooseArea reads it.
  AREA r = position.x == NoCoordinate ? area
                                      : AREA(position.x, position.y, position.x + size.x, position.y + size.y);
  Global.lock.On();
  int16_t* out = Global.settings.browserArea;
  out[0] = int16_t(r.left);
  out[1] = int16_t(r.top);
  out[2] = int16_t(r.right);
  out[3] = int16_t(r.bottom);
  Global.lock.Off();
}

bool MAIN_VIEW::CloseSession() {
  // The rectangle is stored only once the subject has gone; a refused close leaves the settings as
  // they were.
  if (!EndSubject(0, false)) return false;
  StoreRectangle();
  return true;
}

// The old subject must end before the new one is made; if it stays, the call returns 0 with the
// old panel shown again. A null or empty path, a failed read or a file without panels all end in
// the same way, with a new master panel in the new subject.
int MAIN_VIEW::OpenProject(const char16_t* path, unsigned flags) {
  if (!EndSubject(0, false)) return 0;
  subject = link->MakeSubject();
  if (!subject) return 0;
  XPNL* panel = nullptr;
  if (path && *path && subject->Read(path, flags | SubjectReadFlag))
    panel = subject->activePanel ? subject->activePanel : subject->firstPanel;
  if (!panel) panel = AddMasterPanel();
  if (!panel) {
    SetCaption(nullptr);
    return 0;
  }
  // Ending the old subject left activePanel null, so these match only if the new panel was already
  // brought up while it was read or added.
  if (panel == activePanel) return 1;
  ClosePanel(0);
  activePanel = panel;
  if (subject->SetActivePanel(panel, 0) && canvas) canvas->Attach(panel, CanvasRedraw);
  // LoadFields takes its layer from the bar's value, so the value has to be set before ReloadTool.
  tool.SetValue(LayerValue(panel->activeLayer), 0);
  ReloadTool(0);
  SetCaption(nullptr);
  return 1;
}

void MAIN_VIEW::CloseProject(unsigned flags) {
  if (!EndSubject(flags, false)) return;
  // Reached only when the old subject really went; a refused close does not start a new project.
  if (flags & CloseThenNew) OpenProject(nullptr, 0);
}

XPNL* MAIN_VIEW::AddMasterPanel() {
  // A subject on its way out gets no new panel, even when ClosePanel asks for one to show next.
  if (!subject || subject->closing) return nullptr;
  XPNL* panel = subject->AddPanel(PanelWeb);
  if (!panel) return nullptr;
  panel->panelFlags |= PanelMaster;
  Global.lock.On();
  const GLBL_BLCK& s = Global.settings;
  panel->pageModel = PAGE_MODEL{uint32_t(s.pageModel), s.intervalX, s.intervalY, s.overlapWidth, s.overlapHeight};
  // The settings hold a percentage and the panel a 16.16 scaling: a zoom of 100 becomes 65536.
  panel->scaling = PercentToScaling(s.zoom);
  panel->density = s.opacity;
  Global.lock.Off();
  return panel;
}

// A null panel is allowed and leaves the window with an empty bar and canvas. The old panel is
// closed with flags 0, so ClosePanel, which itself calls here to show the next panel, does not
// call back.
int MAIN_VIEW::OpenPanel(XPNL* panel, unsigned flags) {
  if (panel == activePanel) return 1;
  ClosePanel(0);
  activePanel = panel;
  if (panel && subject && subject->SetActivePanel(panel, flags) && canvas) canvas->Attach(panel, CanvasRedraw);
  tool.SetValue(LayerValue(ActiveLayer()), 0);
  ReloadTool(0);
  SetCaption(nullptr);
  return 1;
}

void MAIN_VIEW::EndSlider() {
  if (!sliderMode) return;
  // Cleared before the slider is put away, so a call that comes back here meanwhile returns at
  // once.
  sliderMode = 0;
  tool.StopSliding();
}

// The bar, the subject and the canvas let go of the panel before activePanel is cleared.
void MAIN_VIEW::ClosePanel(unsigned flags) {
  EndSlider();
  tool.SetValue(VRNT(), 0);
  if (subject) subject->SetActivePanel(nullptr, flags);
  if (canvas) canvas->Attach(nullptr, 0);
  activePanel = nullptr;
  if ((flags & CloseShowNext) && subject) {
    // With CloseShowNext the window is not left empty if it can be helped: another panel of the
    // subject comes up, or else a new master panel. OpenPanel redraws the canvas, so the repaint
    // below serves only when no panel follows.
    XPNL* next = subject->FindActivable(0);
    if (!next) next = AddMasterPanel();
    if (next) {
      OpenPanel(next, 0);
      return;
    }
  }
  if (flags & CloseRepaint) Render(AREA());
}

void MAIN_VIEW::ReloadTool(unsigned flags) {
  tool.LoadFields(0);
  if (flags & WfRender) tool.Render(AREA());
}

// ---- closing and erasing --------------------------------------------------------------------

int MAIN_VIEW::Close() {
  // A second close that arrives while the first is under way is ignored.
  if (state & Closing) return 0;
  Global.lock.On();
  bool ask = Global.settings.askBeforeClosing != 0;
  Global.lock.Off();
  // A window never realized is closed without the question and without storing its session. For a
  // realized one, either a "no" or a subject that refuses to end keeps the window open.
  bool realized = window.window != nullptr;
  if (ask && realized && !link->Confirm(LitExit, this)) return 0;
  if (realized && !CloseSession()) return 0;
  return VIEW::Close();
}

// Ends things in the destructor's order but keeps the canvas object and resets the marks, so that
// Configure and OpenSession can run again on the same window.
void MAIN_VIEW::Erase() {
  link->WatchConnection(this, false);
  if (activePanel) ClosePanel(0);
  EndSubject(0, true);
  sliderMode = 0;
  started = pageSwitch = 0;
  menu.Release();
  tool.Erase();
  if (canvas) canvas->Erase();
  status.Erase();
  popup.Free();
  popup.Erase();
  content.Erase();
  configured = 0;
  VIEW::Erase();
}

// ---- input ----------------------------------------------------------------------------------

int MAIN_VIEW::OnKeyPress(KYBD_EVNT& e) {
  if (VIEW::OnKeyPress(e)) return 1;
  // A key value with no code in its low byte is treated as F10. The modifiers in the upper half
  // are kept: 0x00028000 becomes 0x0002806D.
  if (e.keyValue == BareVirtualKey) {
    e.keyValue = F10Key;
    e.combined = (e.combined & 0xFFFF0000u) | (F10Key & 0xFFFF);
  }
  uint32_t key = e.combined;
  uint32_t code = key & 0xFFFF;
  bool functionKey = false;
  // Counts as a function key only with no modifier or shift alone: 0x00028078 passes, 0x00048072
  // does not. The latter still reaches the bar, through its command modifier.
  if ((code & 0xFF00) == 0x8000 && !((key >> 16) & ~(ShiftModifier >> 16)))
    for (uint32_t f : FunctionKeys)
      if ((code & 0xFF) == f) functionKey = true;
  // Plain typing never gets as far as the bar's shortcuts, so a letter cannot set off a button. A
  // key the bar knows moves the focus there and skips the menus.
  bool toolKey = ((key & CommandModifiers) || functionKey) && tool.KeyToItem(key);
  if (toolKey) content.Focalize(&tool, FcRedraw);
  if (!toolKey && OpenMenuByKey(e)) return 1;
  // A menu's function or moving key, which the platform's menu does not
  // match (those keys have no character): its command.
  if (!toolKey && (code & 0xFF00) == 0x8000)
    if (unsigned id = menu.CommandOfKey(key)) {
      OnWidgetNotify(&content, id, VRNT(), nullptr, WnClick);
      return 1;
    }
  if (content.OnKeyPress(e)) return 1;
  return canvas ? canvas->OnKeyPress(e) : 0;
}

// F10 opens the menu bar's first menu, Alt with a title's letter that
// menu, once the bar is this window's.
int MAIN_VIEW::OpenMenuByKey(KYBD_EVNT& e) {
  // Another window's bar may be the one installed; its menus must not open from keys pressed here.
  if (!Platform || System.mainMenuOwner != &menu) return 0;
  int title = -1;
  unsigned pressed = PressedModifiers(e);
  if ((e.combined & 0xFFFF) == (F10Key & 0xFFFF) && !(pressed & (ModShift | ModControl | ModOption | ModCommand)))
    title = Platform->MainMenuTitleFor(0);
  else if (pressed == ModOption && e.count > 0 && e.characters[0] > ' ')
    title = Platform->MainMenuTitleFor(char16_t(e.characters[0]));
  return title >= 0 && Platform->OpenMainMenu(title);
}

int MAIN_VIEW::OnKeyRelease(KYBD_EVNT& e) {
  if (VIEW::OnKeyRelease(e)) return 1;
  // Letting go of control ends a walk through the pages begun with Previous or Next Page. The
  // release then still goes on to the content and canvas.
  if ((e.keyValue & 0xFFFF) == ControlKey && pageSwitch)
    OnWidgetNotify(&content, CmdPageSwitchDone, VRNT(), nullptr, WnClick);
  if (content.OnKeyRelease(e)) return 1;
  return canvas ? canvas->OnKeyRelease(e) : 0;
}

int MAIN_VIEW::OnFocusIn(FCLZ_EVNT& e) {
  // The file manager's bar may have replaced this window's while it had the keyboard.
  menu.Promote();
  if (VIEW::OnFocusIn(e)) return 1;
  // The canvas is offered the keyboard first, and the tool bar only if the canvas does not take
  // it.
  if (canvas && content.Focalize(canvas, FcRedraw)) return 1;
  return content.Focalize(&tool, FcRedraw);
}

// A press in the window is the user's turn to it, whether or not the focus
// moved (a window that had it when another's bar was made keeps it).
int MAIN_VIEW::OnButtonPress(CRSR_EVNT& e) {
  menu.Promote();
  if (VIEW::OnButtonPress(e)) return 1;
  return content.OnButtonPress(e);
}

int MAIN_VIEW::OnFocusOut(FCLZ_EVNT& e) {
  if (VIEW::OnFocusOut(e)) return 1;
  return content.OnFocusOut(e);
}

// Handlers with nothing of their own to do: the base view sees the event first, and the content
// only if the view did not use it.
#define MAIN_ROUTE(Handler, Record)            \
  int MAIN_VIEW::Handler(Record& e) {          \
    if (VIEW::Handler(e)) return 1;            \
    return content.Handler(e);                 \
  }
MAIN_ROUTE(OnButtonRelease, CRSR_EVNT)
MAIN_ROUTE(OnCursorMove, CRSR_EVNT)
MAIN_ROUTE(OnCursorEnter, CRSR_EVNT)
MAIN_ROUTE(OnCursorLeave, CRSR_EVNT)
#undef MAIN_ROUTE

int MAIN_VIEW::OnIdle(unsigned ticks) {
  if (VIEW::OnIdle(ticks)) return 1;
  // Members that only marked themselves for redrawing are painted here, between events.
  if (tool.update & WuRedraw) tool.Render(AREA());
  if (status.update & WuRedraw) status.Render(AREA());
  // Transfers can begin without the status bar being told. The test for the lamp and its timer
  // keeps the fields from being loaded again at each idle turn.
  if (link->Transfers() > 0 && (!status.ledShown || !status.blinkTimer)) status.LoadFields(0);
  return content.OnIdle(ticks);
}

// ---- messages -------------------------------------------------------------------------------

// A ticket whose entry went (the window closed meanwhile) shows nothing.
void MAIN_VIEW::ShowNoticeTicket(unsigned ticket) {
  TEXT<char16_t> text;
  unsigned kind = 0;
  if (!Global.TakeExchange(ticket, text, kind)) return;
  // An empty text asks for the resting notice: the key help in a search panel, elsewhere the tool
  // bar's label.
  if (text.count) {
    SetNotice(text.data, kind);
  } else if (activePanel && activePanel->kind == PanelSearch) {
    SetNotice(Literals[LitSearchKeyHelp], NoticeInfo);
  } else {
    SetNotice(tool.label.data, NoticePlain);
  }
}

int MAIN_VIEW::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  switch (e.code) {
    case MsgNotice:
      ShowNoticeTicket(unsigned(e.data1));
      return 1;
    case MsgKeepFinding:
      if (activePanel && activePanel->kind == PanelWeb) {
        link->KeepFinding(activePanel, e.data1);
        return 1;
      }
      return 0;
    case MsgActivateLayer:
      if (canvas && content.Focalize(canvas, FcRedraw)) {
        // The message carries a number, not a pointer, and the layer is looked up now because it
        // may have gone since the message was posted. If it has, the canvas and bar are set to no
        // layer.
        ZLYR* layer = activePanel ? activePanel->FindLayerBy(uint32_t(e.data1)) : nullptr;
        canvas->SetActiveLayer(layer, CanvasSilent);
        tool.SetValue(LayerValue(layer), 0);
        ReloadTool(WfRender);
      }
      return 1;
    case MsgTraceChanged: {
      ZLYR* layer = activePanel ? activePanel->FindLayerBy(uint32_t(e.data1)) : nullptr;
      // The jump buttons describe the active layer, so a change in another layer's trace needs no
      // work.
      if (layer && layer == ActiveLayer()) tool.RefreshJumpers(layer, WfRender);
      return 1;
    }
    case MsgMenuOpening:
      menu.Update(menu.FindMenu(unsigned(e.data1)), unsigned(e.data1), subject, activePanel, 0);
      return 1;
    case MsgConnection:
      link->SetConnection(e.data1 != 0);
      status.LoadFields(0);
      return 1;
    case MsgRepaint:
      if (canvas) {
        // A copy is altered, so the caller's event keeps its own code and data.
        MSSG_EVNT m = e;
        m.code = MsgDeferredUpdate;
        m.data1 = CanvasReloadFlag;
        canvas->OnMessage(m);
      }
      return 1;
    case MsgPageKey:
      // The bar turns '?', Page Up and Page Down into its buttons and passes other keys on.
      tool.OnMessage(e);
      return 1;
    case MsgMenuCommand:
      OnWidgetNotify(&content, unsigned(e.data1), VRNT(), nullptr, WnClick);
      return 1;
    case MsgStoreFetch: {
      TEXT<char16_t> address;
      // One 64-bit number carries two values: the exchange ticket in the low half and the fetch
      // mode in the high half. 0x0000000200000007 means ticket 7, mode 2.
      unsigned flags = Global.PopExchange(uint32_t(e.data1), address);
      StoreFetch(address, unsigned(uint64_t(e.data1) >> 32), flags);
      return 1;
    }
    case MsgLedTick:
      // The pointer is only compared and not followed, so a tick meant for another status bar,
      // even one already gone, does nothing here.
      if (reinterpret_cast<STTS_TOOL*>(e.data1) == &status) status.OnTick();
      return 1;
    default:
      break;
  }
  if (content.OnMessage(e)) return 1;
  return canvas ? canvas->OnMessage(e) : 0;
}

void MAIN_VIEW::OnWidgetUpdate(WDGT* widget, VRNT const&, unsigned flags) {
  // Only a menu that asks for its content is served, found by its id; updates from other widgets
  // need nothing from the window.
  if (widget && widget->kind == WdgtMenu && (flags & 1)) menu.Update(nullptr, widget->id, subject, activePanel, 0);
}
