// MAIN_VIEW: the browsing window. One top-level window showing a subject one
// panel at a time in its canvas, with the menu bar above everything, the
// navigation tool bar above the canvas and the status bar below it. Typed
// addresses are fetched into the active panel, followed as anchors of the
// shown page or start a web search in a search panel of their own; every
// menu and tool-bar command and every dialog result is carried out here.
//
// Everything runs on the window's thread (the main thread); other threads
// reach it by posted messages only.
#pragma once
#include <cstdint>

#include "browser/BrowserLinks.h"
#include "browser/MainMenu.h"
#include "browser/NavigationBar.h"
#include "browser/PanelCanvas.h"
#include "browser/StatusBar.h"
#include "widgets/Container.h"
#include "widgets/MenuWidget.h"
#include "widgets/View.h"

class MAIN_VIEW;

// The window's content: the container of the tool bar, canvas, status bar
// and pop-up menu; what its members tell it goes to the window.
class MAIN_CONTENT : public WDGT_MNGR {
public:
  MAIN_VIEW* window = nullptr;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

class MAIN_VIEW : public VIEW {
public:
  MAIN_MENU menu;
  MAIN_CONTENT content;
  NVGT_TOOL tool;
  MAIN_CANVAS* canvas;
  STTS_TOOL status;
  MENU_WDGT popup;
  MAIN_SUBJECT* subject;     // owned
  XPNL* activePanel;         // the subject's
  unsigned sliderMode;       // 0, SlideZoom or SlideOpacity
  uint8_t started;
  uint8_t pageSwitch;        // a page was raised by Previous/Next Page until control goes up
  uint8_t configured;
  MAIN_LINK* link;           // never null
  LOCK windowLock;           // guards the search dialog's lookup

  // link null: the program's.
  explicit MAIN_VIEW(MAIN_LINK* link = nullptr);
  ~MAIN_VIEW() override;

  // ---- the view
  int Open(char16_t const* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client, unsigned key,
           CRSR* cursor, ICON* icon) override;
  int Close() override;
  void Distribute() override;
  void Render(AREA area) override;
  void SetCaption(char16_t const* text) override;
  void SetNotice(char16_t const* notice, unsigned kind) override;
  void Erase() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  // F10 and Alt with a title's letter open the menu bar's menus; 1 when one opened.
  int OpenMenuByKey(KYBD_EVNT& e);
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnIdle(unsigned ticks) override;

  // ---- the content
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags);
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  // ---- subjects and panels
  void OpenSession();
  // Ends the subject and keeps the rectangle; false when the subject stays.
  bool CloseSession();
  int OpenProject(const char16_t* path, unsigned flags);
  void CloseProject(unsigned flags);
  XPNL* AddMasterPanel();
  int OpenPanel(XPNL* panel, unsigned flags);
  void ClosePanel(unsigned flags);

  // ---- addresses, anchors, the trace pop-up and web searches
  int FollowAnchor(TEXT<char16_t>& text);
  int ChooseTrace(NVGT* navigator, int direction, int x, int y);
  int LaunchSearch(const char16_t* question, void* search, unsigned code);
  int WalkSearch(unsigned code);

  // The active panel's active layer.
  ZLYR* ActiveLayer() const;
  // The window's area is laid out and shown.
  int IsRealized() const { return window.window != nullptr && !(state & Closing); }

  // The window's rectangle: the given one when not empty, else the one
  // stored when the window last closed, else (20, 20)-(920, 620).
  static AREA ChooseArea(AREA given);
  // The percentage of a 16.16 scaling and back, as the zoom slider shows it.
  static int ScalingToPercent(int scaling);
  static int PercentToScaling(int percent);

private:
  // Closes and frees the subject; false (the subject kept) when a save
  // asked for failed, unless forced.
  bool EndSubject(unsigned closeFlags, bool force);
  void EndSlider();
  void Command(WDGT* widget, unsigned id, VRNT const& value, unsigned code);
  void AddressActivated(const VRNT& value);
  void ReloadTool(unsigned flags);
  void ShowNoticeTicket(unsigned ticket);
  void FetchText(const TEXT<char16_t>& address, unsigned mode, unsigned flags);
  // The browsing store's fetch asked for by a page: into a new web panel of
  // the subject (FetchNewPanel), else into the active panel; 1 when it started.
  int StoreFetch(const TEXT<char16_t>& address, unsigned mode, unsigned flags);
  void ToggleSlider(unsigned kind, const VRNT& value);
  void StoreRectangle();
};
