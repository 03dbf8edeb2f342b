// VIEW: a top-level window of the program with everything the toolkit needs
// to drive it: the platform window, a drawing context on it, caption,
// placement, focus and pointer state, the pop-up windows (satellites) that
// widgets inside it deploy, and the views it opened itself (as their
// client). A view can be opened from any thread; its window is made and
// driven on the main thread. The handlers here are pre-handlers: they keep
// the view's bookkeeping and return 0 to let a subclass go on, 1 to stop.
#pragma once
#include <pthread.h>
#include <cstdint>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "sys/Events.h"
#include "sys/Graphics.h"
#include "sys/WindowListener.h"
#include "widgets/ViewClient.h"
#include "widgets/Widget.h"

class CRSR;
class ICON;

class VIEW : public WNDW_LSTN, public WDGT_HLDR, public VIEW_CLNT {
public:
  // A satellite: a borderless pop-up window owned by the view.
  struct STLT {
    WDGT* widget;
    WDGT* owner;        // told when the satellite goes or needs painting; null: the widget
    WNDW window;
    GRPH port;
    LOCK lock;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int signal;
    AREA area;          // screen pixels until open, then relative to the view's content
    uint8_t shown, exposed;
    uint8_t portLost;   // its widget was told the port goes
    uint32_t key;

    STLT();
    ~STLT();
  };

  LIST<STLT*> satellites;  // newest first; guarded by satelliteLock
  uint32_t satelliteCounter;
  uint16_t kind;   // 1 plain view, 2 console, 3 form, 4 browser main window
  uint16_t mode;   // 2: the view owns itself (Erase deletes it)
  uint32_t key;
  VIEW* parent;
  VIEW_CLNT* client;
  GRPH port;
  PAIR position;   // content's top-left on the screen; 0x80000000 while unknown
  PAIR minimum;    // smallest content size the user may size the window to, 0 none
  int driftX, driftY;
  AREA area;       // where Open asked the window to be (content, screen pixels)
  CRSR* defaultCursor;
  CRSR* currentCursor;
  ICON* icon;
  int shownChildren;
  long lastKeyTime;
  uint16_t lastKeyCode, pressCount;
  // Presses of the same key less than this apart make a chain.
  static constexpr long KeyChainGapMs = 250;
  // Presses of the latest key in its chain, that one included.
  int KeyChain() const { return pressCount; }
  uint8_t pressTracking, satellitesOpen, opened;
  LOCK satelliteLock;
  // The handshake with a thread waiting for the loop to realize this view;
  // shared, so that the waiter never reads the view, which the loop may
  // close and free as soon as it is realized.
  struct OPENING;
  OPENING* opening;
  static void Drop(OPENING* o);

  explicit VIEW(unsigned mode = 0);
  virtual ~VIEW();
  VIEW(const VIEW&) = delete;
  VIEW& operator=(const VIEW&) = delete;

  int OnWindowShow(SHOW_EVNT& e) override;
  int OnWindowMove(MOVE_EVNT& e) override;
  int OnWindowResize(SIZE_EVNT& e) override;
  int OnWindowStack(STCK_EVNT& e) override;
  int OnWindowExpose(EXPS_EVNT& e) override;
  virtual int Open(char16_t const* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                   unsigned key, CRSR* cursor, ICON* icon);
  int Close() override;
  // What closing tells others: the view's own consultants close, its client
  // and parent forget it, the focus leaves it.
  virtual void Withdraw();
  virtual void Distribute() {}
  virtual void Render(AREA area);
  virtual void SetCaption(char16_t const* text);
  virtual void SetNotice(char16_t const* notice, unsigned flags);
  virtual void Erase();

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
  int OnIdle(unsigned) override { return 0; }

  VIEW* LayWidgetView(WDGT*) override { return this; }
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override;
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) override;

  int Realize();
  // The smallest content size the user may size the window to (0 none); a
  // window made later gets it when it is made.
  void SetMinimumSize(PAIR smallest);
  void Hide(unsigned flags);
  void Show(unsigned flags);
  void Scroll(AREA area, int dx, int dy);
  int CloseExpansion();
  STLT* MakeSatellite(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags);
  static void UbicateDeploy(AREA& area, AREA anchor, int screenWidth, int screenHeight);
  int OpenSatellite(unsigned key);
  int CloseSatellite(WDGT* widget);
  int DeleteSatellite(unsigned key);

private:
  void Reset();
  STLT* FindSatellite(PWND* window);
  // Adds the satellite's offset to a pointer record from its window.
  void MapSatellite(CRSR_EVNT& e);
  void LoseSatellitePort(unsigned key);
  void DestroySatellite(STLT* s);
  bool HasModalConsultant();
  static void HideView(VIEW* view);
  friend class VIEW_CLNT;
};
