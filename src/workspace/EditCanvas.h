// EDIT_CANVAS: the editing canvas. It shows a panel's composed raster in a
// scrollable viewport with a frame and two scroll bars, keeps the panel's
// active layer and runs one editing operation at a time: panning, moving and
// resizing layers or the panel, placing anchors, drawing on drawing layers.
//
// Display work is split: the main thread merges the panel, lays out and
// queues dirty rectangles of the display buffer; the canvas's own worker
// (service 1) copies them into the holder's drawing context. Spray bursts of
// the edit timer are posted to the canvas's view as message 330 and drawn on
// the main thread like every other step.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Spawner.h"
#include "imaging/Pixmap.h"
#include "imaging/Resources.h"
#include "sys/Gadgets.h"
#include "widgets/ScrollBar.h"
#include "widgets/Widget.h"
#include "workspace/EditCore.h"

class DRAW_DESK;
class XPNL;
class ZLYR;

// Ids of the canvas's scroll bars.
enum : unsigned { CanvasHorizontalBar = 1404, CanvasVerticalBar = 1405 };

// The canvas's ground colour and the literal shown on a search panel.
enum : int32_t { CanvasGroundColour = 0x7C7676 };
enum : int { CanvasSearchLiteral = 655 };

// Decorations: the frame around the viewport, the scroll bars' thickness.
enum : int {
  CanvasFrameWidth = 2,
  CanvasBarWidth = 8,
  CanvasVerticalBarRoom = 9,
  CanvasFrameStyle = 5,
  CanvasBarLine = 0xDFDFDF,
  CanvasCorner = 0xCCCCCC,
};

// Change flags of the canvas (its widget update word).
enum : uint32_t {
  CanvasLayersChanged = 0x8,
  CanvasGeometryChanged = 0x80,
  CanvasQueued = 0x1000,
  CanvasWhole = 0x4000,
  CanvasDisplay = 0x7000,
  CanvasMergeWanted = 0x30000,
  CanvasMergeBits = 0x30008,
  CanvasRenderedBits = 0xC7000,
  CanvasPseudoCursorOn = 0x10000000,
};

// Flags of the canvas's operations.
enum : uint32_t {
  CanvasOutline = 0x80,          // SetActiveLayer: show the layer's outline
  CanvasNoNotify = 0x800000,     // SetActiveLayer: do not tell the holder
  CanvasAttachRender = 0x20000,  // Attach, SetViewport, ...: render at once
  CanvasScrollNow = 0x40000,     // SetViewport: render at once, no bar update
  CanvasRestart = 0x80000000u,   // BeginOperation: the operation restarts
  CanvasKeepRunning = 0x40000000,// SetOperation: do not conclude the running one
  CanvasTakeDrag = 0x20000000,   // SwitchOperation: take over the held button
};

// Editing operations.
enum : unsigned {
  EditOpNone = 0,
  EditOpHorizontalBar = 1,
  EditOpVerticalBar = 2,
  EditOpPan = 3,
  EditOpMove = 4,
  EditOpResizePanel = 5,
  EditOpResizeLayer = 6,
  EditOpAnchor = 7,
  EditOpDraw = 8,
  EditOpPages = 9,
};
// Operation values: reset the size (5, 6), clear the anchor (7).
enum : unsigned { EditOpResetSize = 8, EditOpClearAnchor = 2 };

// Tracking codes (also the cursor types of SetCursor).
enum : int {
  TrackNone = 0,
  TrackPan = 2,
  TrackLayer = 3,
  TrackShadow = 4,
  TrackLeft = 6,
  TrackTop = 7,
  TrackRight = 8,
  TrackBottom = 9,
  TrackTopLeft = 10,
  TrackTopRight = 11,
  TrackBottomLeft = 12,
  TrackBottomRight = 13,
  TrackAnchor = 15,
  TrackStroke = 16,
  TrackSpray = 17,
  TrackBand = 35,
  TrackConcluded = 38,
};

// Messages the canvas takes (view messages forwarded to it).
enum : unsigned {
  CanvasMsgToPage = 264,
  CanvasMsgToPageShown = 265,
  CanvasMsgCursor = 267,
  CanvasMsgRemoveLayer = 274,
  CanvasMsgSettingsChanged = 277,
  CanvasMsgOperation = 281,
  CanvasMsgScroll = 290,
  CanvasMsgChangeFlags = 297,
  CanvasMsgUndo = 308,
  CanvasMsgRedo = 309,
  CanvasMsgEndDrawing = 310,
  CanvasMsgKey = 311,
  CanvasMsgSpray = 330,
};
// Messages a page layer gets when its operation begins, is suspended,
// resumes and ends (first word 9, the second the next operation).
enum : unsigned { PageMsgBegin = 280, PageMsgSuspend = 282, PageMsgResume = 283, PageMsgConclude = 284 };
// The half of message 290's word that leaves an offset unchanged.
enum : unsigned { CanvasScrollKeep = 0xFFFF };

// Keys the operations take (key | modifiers << 16).
enum : unsigned { CanvasKeyReturn = 0x8024, CanvasKeyEnter = 0x804C, CanvasKeyEscape = 0x8035 };

// The smallest band a resize drag accepts.
enum : int { CanvasBandLow = 10 };

// The program's cursor set (the global data's cursors): the system cursors
// first, the stock cursors 5 to 9 next, then the drawing cursors that the
// canvas makes from stock images 10 to 17 and 19.
enum : int {
  CursorArrow = 0,
  CursorContextual = 1,
  CursorHand = 2,
  CursorIBeam = 3,
  CursorResizeLeft = 4,
  CursorResizeRight = 5,
  CursorResizeUp = 6,
  CursorResizeDown = 7,
  CursorNorthWest = 8,
  CursorNorthEast = 10,
  CursorDelta = 12,
  CursorAnchor = 13,
  DrawCursorFirst = 17,
  DrawCursorCount = 8,
  PseudoCursorSlot = 25,
};
// Cursor types beyond the tracking codes: busy, grabbing, a link, text.
enum : int { CursorTypeBusy = 1, CursorTypeGrab = 18, CursorTypeLink = 31, CursorTypeText = 33 };
// The two drawing tools past the eraser, which keep a band on the canvas.
enum : int { DrawToolBand = 8, DrawToolMove = 9 };

// Timer values carry the canvas with this tag.
enum : uint32_t { CanvasTag = 0x45444954 };  // 'EDIT'

// The rubber band: drawn in the difference blend from a checkerboard of the
// cosmetics image, 4 pixels thick along the band grown by 1 pixel.
enum : int {
  CanvasBlendDifference = 10,
  CanvasBandThickness = 4,
  CosmeticsSize = 128,
  CosmeticsChecker = 8,     // rows and columns 0-7: the checkerboard
  CosmeticsDashRun = 4,
  CosmeticsDashLight = 0xCC,
  CosmeticsDashDark = 0x22,
};

class EDIT_CANVAS : public WDGT, public WDGT_HLDR, public EDIT_CORE {
public:
  // One queued rectangle of the display buffer; copying: being copied.
  struct DIRTY {
    AREA area;
    int copying;
  };

  AREA panelArea;          // the panel's source area, normalised to (0, 0, w, h)
  // EDIT_CORE keeps the viewport (visible), the scroll offset (scroll: what
  // shows at the viewport's left and top) and the panel origin (origin:
  // buffer = panel + origin).
  PXMP buffer;             // the panel's composed raster as last handed over
  std::vector<DIRTY> dirtyList;
  int displayWidth, displayHeight;
  AREA frame;              // the viewport with its frame and bars
  PAIR scrollRange;
  PAIR viewShift;
  int bufferDepth;
  int hoverZone;           // 0 outside, 1 image, 2 horizontal bar, 3 vertical bar
  ROLL_WDGT horizontalBar, verticalBar;
  uint32_t generation;
  AREA snapViewport;       // the snapshot the display routine reads
  PAIR snapScroll, snapOrigin;
  XPNL* panel;
  ZLYR* activeLayer;
  ZLYR* hoveredLayer;
  uint8_t searchPanel;
  DRAW_DESK* desk;         // the drawing settings (the program's by default)

  // Operations.
  unsigned operation, operationValue;
  unsigned suspended, suspendedValue;
  int tracking;
  AREA outline;            // widget coordinates
  AREA framing;            // band of a resize; the drawing layer's frame while drawing
  AREA pseudoCursor;       // panel coordinates
  int pseudoKind;
  AREA toolBand;           // panel coordinates
  PAIR lastPress;
  PAIR savedPosition;
  PAIR dragAnchor;
  PAIR sprayPoint;         // panel coordinates
  int drawTool;
  unsigned editTimer;
  int dragResult;
  int cursorType;
  AREA shownPseudo;        // the pseudo-cursor as drawn, widget coordinates
  TILE groundTile;         // shown without a panel; empty: the ground colour
  uint8_t outlineMark, leftHeld, rightHeld, liveResize, framingMark;
  AREA shownBand;          // the rubber band as last drawn, widget coordinates
  int aspectRatio;         // 16.16 width / height kept while framing; 0 none
  SIMG cosmetics;          // the rubber band's patterns

  SPWN worker;
  LOCK mutex;

  EDIT_CANVAS();
  ~EDIT_CANVAS() override;

  void Init();
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Free();
  void Erase() override;
  int IsValid() override;
  void Distribute() override;
  void Render(AREA area) override;

  // EDIT_CORE
  int Attach(XPNL* panel, unsigned flags) override;
  int SetActiveLayer(ZLYR* layer, unsigned flags) override;
  void LoadRaster(PXMP& raster, AREA area) override;
  int DetectLimits(PAIR point, AREA area, unsigned flags) override;
  int SwitchOperation(unsigned code, unsigned value, unsigned tracking, unsigned flags) override;

  int SetTransform(int x, int y, int zoom);
  void SetViewport(int x, int y, unsigned flags);
  void AdjustPanel();
  // The rubber band of a right-button resize: drawn and erased in the
  // difference blend, so drawing a band twice restores what was below.
  void SetFraming(int on);
  void RenderFraming(AREA band);
  // Toggles the band's four sides (port coordinates), leaving out every
  // stretch it shares with other, clipped to limit.
  void ToggleFraming(GRPH* port, AREA band, AREA other, AREA limit);
  // Fills the cosmetics image: the checkerboard and the dashed lines; 0 when
  // it cannot be made.
  int BuildCosmetics();
  // Copies the queued rectangles into the holder's context (the worker's
  // routine; from the main thread with null).
  void DisplayImage(SPWN* worker);

  // Operations and their entry and exit actions.
  int SetOperation(unsigned code, unsigned value, unsigned flags);
  int BeginOperation(unsigned code, unsigned flags);
  void SuspendOperation(unsigned code, unsigned next);
  void ResumeOperation(unsigned code);
  void ConcludeOperation(unsigned code);
  static unsigned LayBaseOperation(ZLYR* layer);
  static unsigned LayBaseOperation(XPNL* panel);
  int SetCursor(int type);
  uint32_t SetPseudoCursor(int kind);
  // Brings the window up to date with the pseudo-cursor: the ellipse drawn
  // in the difference blend (so drawing it again erases it).
  void ShowPseudoCursor();
  // Makes the drawing cursors once for the program; non-zero when they exist.
  static int MakeDrawCursors();
  int ChangeLayerDepth(int number, int code, unsigned flags);
  int ChangeLayerScaling(int factor, unsigned flags);
  int ChangeLayerDensity(int density, unsigned flags);
  int RemoveLayer(int number, unsigned flags);
  // The spray timer's period for a step setting (milliseconds).
  static int SprayPeriod(int step);
  // The timer's callback: posts message 330 to the canvas's view.
  static int EditTimerTick(VRNT* value);

  // Widget coordinates into panel coordinates and back.
  PAIR ToPanel(PAIR point) const;
  AREA ToWidget(AREA panelArea) const;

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

  // The holder of the scroll bars and of the widgets layers place on the panel.
  WDGT_HLDR* LayWidgetHolder() override { return this; }
  VIEW* LayWidgetView(WDGT* widget) override;
  GRPH* LayWidgetPort(WDGT* widget, PAIR& origin, AREA& clip, unsigned flags) override;
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;

private:
  void Detach();
  // The pseudo-cursor's ellipse once, in the difference blend, inside limit
  // (port coordinates); the caller holds the port.
  void StrokePseudo(GRPH* port, PAIR offset, AREA shape, AREA limit);
  void StopEditTimer();
  void RenderIfChanged() {
    if (update) Render(AREA());
  }
  void EndTemporary(unsigned fallback);
  // The panel's (5) or active layer's (6) area in widget coordinates.
  void ReadOutline(unsigned code);
  int DrawStep(unsigned step, PAIR panelPoint, unsigned flags);
  int DrawingPress(CRSR_EVNT& e);
  int PagePress(CRSR_EVNT& e);
  // Whether a wheel turn at the event's point is a page's to take.
  bool WheelOverPage(const CRSR_EVNT& e);
  void PageMove(CRSR_EVNT& e);
  void DrawingMove(CRSR_EVNT& e);
  void ResizeMove(CRSR_EVNT& e);
  int ResizeKey(unsigned key);
};
