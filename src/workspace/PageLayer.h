// PAGE_LAYER: the layer of kind 5, which shows a publication (a web page or
// a PDF document running on a thread of its own) in a frame with a caption
// bar. The publication's thread paints straight into the layer's raster
// through the drawing context the layer lends under its lock (HLYR, the
// composer's side); the main thread composes the raster into the panel like
// any layer's, runs the caption bar and hands every other input to the
// publication's input ring (PBLC_HOLDER, the publication's side).
#pragma once
#include <atomic>
#include <cstdint>

#include "composer/Painting.h"
#include "core/Spawner.h"
#include "core/Uri.h"
#include "docs/Publication.h"
#include "net/Navigator.h"
#include "sys/Events.h"
#include "sys/Graphics.h"
#include "widgets/HelpTip.h"
#include "widgets/Slider.h"
#include "workspace/Layer.h"

class VIEW;

// A document with this presentation flag keeps its sizes (the layer takes
// no sizing modes).
enum : unsigned { PresentationFixedSize = 0x1000000 };

// Change bits of the page layer.
enum : uint32_t {
  PageChangeDistribute = 0x80,
  PageChangeRepaint = 0x700,
  PageChangeCaption = 0x2000,
  PageChangeBorders = 0x4000,
  PageChangeExport = 0x10000,
  PageChangeWhole = 0x20000,
  PageChangeBuilt = 0x720,        // cleared by a build's repaint
  PageChangeFetched = 0x7A0,      // a document fetched after a subject file was read
};
// State bits of the page layer.
enum : uint32_t { PageFetching = 0x100000 };

// Hit zones.
enum : unsigned {
  ZoneNone = 0, ZoneTitle = 1, ZoneAcquire = 2, ZoneZoom = 3, ZoneIconify = 4, ZoneMaximize = 5,
  ZoneClose = 6, ZoneResize = 7, ZoneSlider = 8, ZonePage = 9, ZonePopup = 10,
};
// Press states.
enum : uint32_t {
  PressResize = 13, PressSlider = 22, PressAcquire = 24, PressZoom = 25, PressZoomIn = 26, PressZoomOut = 27,
  PressTitle = 28, PressTitleTwice = 29,
  PressIconic = 30, PressPage = 34, PressMaximize = 36, PressIconify = 37, PressClose = 38,
};
// Messages the layer posts or sends (with the toolkit's MsgSatelliteClosed,
// MsgRepaint, MsgSetViewport and MsgMenuCommand).
enum : unsigned {
  MsgEditorCursor = 267, MsgLayerActivated = 273, MsgRemoveLayer = 274, MsgLayerTrace = 275, MsgPageZoom = 289, MsgPaintNow = 295,
};
enum : unsigned { PaintNowData = 3, PageMessageFlags = 8, RemoveLayerMark = 0x10000000, WholeRepaint = 0x10000008 };
// Menu commands the layer runs itself.
enum : unsigned { CommandZoomIn = 1350, CommandZoomOut = 1351, CommandZoomReset = 1352, CommandFitHeight = 1353,
                  CommandFitWidth = 1354, CommandFindNext = 1053 };
// Zoom keys (key | modifiers << 16) and steps.
enum : uint32_t { KeyZoomIn = 0x4002B, KeyZoomOut = 0x4002D, KeyZoomInMore = 0x8002B, KeyZoomOutMore = 0x8002D,
                  KeyFitHeight = 0x40031, KeyFitWidth = 0x40032 };
enum : int { ZoomStep = 0xCCD, ZoomStepMore = 0x4000, FitHeight = -200, FitWidth = -300 };
// The caption's font: family, style bits and size.
inline constexpr const char16_t* CaptionFamily = u"lato";
enum : unsigned { CaptionStyle = 0x1016 };
enum : int { CaptionPixels = 13, CaptionTextLeft = 8 };
// The iconic form: a strip 32 pixels high with the site icon and the name.
inline constexpr const char16_t* LabelFamily = u"dejavu sans";
enum : int { LabelPixels = 12, IconicHeight = 32, IconSide = 16, LabelWidthLimit = 300 };
// Geometry of the frame.
enum : int { CaptionHeight = 22, FrameBorder = 2, ButtonSide = 15, NarrowFrame = 300 };
// Colours of the caption bar and the borders.
enum : int { CaptionFocused = 0x932A07, CaptionFocusedText = 0xFFFFFF, CaptionPlain = 0x727C72,
             CaptionPlainText = 0xF8F8F8, BorderLight = 0xF2F2F2, BorderDark = 0x7A7A7A };
// The longest build wait and the zoom tick, milliseconds.
enum : long { BuildWaitMs = 2500, ZoomTickMs = 120, ZoomTimerGraceMs = 3000 };
// The operations a caption drag starts on the panel.
enum : unsigned { OperationMoveLayer = 4, OperationResizeLayer = 6, OperationFromLayer = 0x20000000 };

// The zoom slider: id, holder flags (pop-up, hidden, logarithmic), size,
// border, range in percent, and the deploy flag that leaves the focus where
// it is.
enum : unsigned { ZoomSliderId = 1407 };
enum : uint32_t { ZoomSliderFlags = 0x80000820u, LayerTipFlags = 0x80000020u, ZoomSliderState = 0x100000 };
enum : int { ZoomSliderWidth = 250, ZoomSliderHeight = 30, ZoomSliderBorder = 2, ZoomSliderBorderStyle = 5,
             ZoomPercentLow = 20, ZoomPercentHigh = 500 };
enum : unsigned { SliderKeepFocus = 0x40, DeployFromLayer = 8 };
// Texts of the caption bar's tips.
enum : int { LiteralTipClose = 2, LiteralTipAcquire = 69, LiteralTipRelease = 70, LiteralTipZoom = 79,
             LiteralTipAcquired = 305 };

// How the layer reaches a view (the toolkit's by default; tests record).
typedef int (*VIEW_MESSENGER)(VIEW* view, unsigned code, long data1, unsigned data2);
void RegisterViewMessenger(VIEW_MESSENGER messenger);  // null: the toolkit's
int SendViewMessage(VIEW* view, unsigned code, long data1, unsigned data2);
// Sends a view a message that carries a text through the global exchange
// (data1: high << 32 | the ticket). Under the global lock the entry is put
// naming the view, whose closing and erasing drop it, and taken back when the
// message cannot be posted. 1 when posted.
int SendViewExchange(VIEW* view, unsigned code, const char16_t* text, long length, unsigned value, uint32_t high = 0);

class PAGE_LAYER : public ZLYR, public HLYR, public PBLC_HOLDER, public NVGT_OWNER {
public:
  // The layer as the holder of its own pop-up widgets (the zoom slider and
  // the help tip): they open and draw through the panel's editing canvas.
  class WIDGETS : public WDGT_HLDR {
  public:
    explicit WIDGETS(PAGE_LAYER& l) : layer(l) {}
    VIEW* LayWidgetView(WDGT*) override { return layer.LayView(); }
    GRPH* LayWidgetPort(WDGT* widget, PAIR& origin, AREA& clip, unsigned flags) override;
    int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR position, WDGT* owner, unsigned flags) override;
    void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;

  private:
    PAGE_LAYER& layer;
  };

  enum { ButtonClose, ButtonMaximize, ButtonIconify, ButtonZoom, ButtonAcquire, Buttons };

  NVGT navigator;      // fetches the layer's documents; owned
  PBLC* publication;   // not owned (its document, in the navigator's cache, owns it)
  VIEW* view;
  PXMP raster;
  GRPH context;        // over the raster, lent to the page
  LOCK drawLock;       // the context's lock, taken after the layer's
  long nesting;
  AREA pageBox, pageArea, captionBar;
  AREA buttons[Buttons];
  WURI address;        // the address held without a publication
  int32_t savedX, savedY;
  int32_t effectiveFactor;
  // A new raster is filled white only before it is first read or painted,
  // and then only where the page's first paint does not cover it.
  std::atomic<bool> groundPending{false};
  long groundFilled = 0;  // pixels filled white so far
  LIST<AREA> changed;  // layer coordinates
  WAKE built;          // the page signals a paint it was asked for
  // What a build asks the page to paint: the whole page by default; a
  // layer that knows the page painted it all asks for what changed since.
  unsigned buildPaint = PaintNowData;
  uint32_t pressState, hoverZone;
  PAIR pointer;
  uint8_t areaChanged, hovering, overPage, acquired, zoomTicking;
  unsigned zoomTimer;  // the repeating zoom tick's job, 0 when none
  FREE_FONT* captionFont;
  FREE_FONT* labelFont;  // the iconic form's
  PXMP icon;             // the site icon, 16 x 16
  // The window name scripts and link targets find the layer by; one use of
  // the atom held.
  HASH<TEXT<char16_t> >::NODE* targetName;
  WIDGETS widgets;
  RULE_WDGT slider;      // the zoom slider, a pop-up
  HELP_WDGT tip;         // the caption bar's tips
  std::atomic<WDGT*> pagePopup;  // the page's open pop-up, or null (set on the page's thread)

  PAGE_LAYER();
  ~PAGE_LAYER() override;

  // ZLYR
  int Build() override;
  int Expose(int whole, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Replicate(ZLYR* other) override;
  int Serialize(SRLZ& s) override;
  PXMP* LayRaster() override {
    FillGround(AREA());
    return &raster;
  }

  int Configure();
  int Iconify();
  int Distribute();
  void RenderTitle();
  void RenderBorders();
  void SetScaling(int factor, int mode);
  // Changes the zoom by percent; with repeat, a tick every 120 ms goes on
  // while the press state is 26 (in) or 27 (out).
  void IncrementFactor(int percent, int repeat);
  static int ZoomTick(VRNT* value);
  unsigned PixelToZone(PAIR point, int fromPopup);
  // Schedules the tip of a caption bar zone at the point (layer coordinates).
  void ShowInformation(unsigned zone, PAIR point);
  // Opens the zoom slider under the caption bar (the layer raised first);
  // closes it.
  void StartZoom();
  void StopZoom();
  int IsSliding() const { return slider.IsDeployed(); }
  int IsFrameless() const { return fillsPanel != 0; }

  // HLYR: the page's drawing.
  GRPH* StartDrawing(int& changedArea) override;
  GRPH* StartPainting(int& changedArea, AREA covered) override;
  void StopDrawing(AREA exposed) override;
  void WakeWaiter() override { built.Signal(); }
  unsigned LayId() override { return unsigned(number); }

  // PBLC_HOLDER: the publication's side.
  PBLC* LayPublication() override { return publication; }
  VIEW* LayView() override;
  int IsHidden() override { return ZLYR::IsHidden(); }
  void SetDocument(PBLC* shown) override;
  void SetVisible(int on) override { ZLYR::SetVisible(on); }
  void PostMessage(unsigned code, long data1, long data2) override;
  // To the view that shows the layer's panel; a closing layer or a closed
  // panel puts nothing.
  int PostExchange(unsigned code, const char16_t* text, long length, unsigned value, uint32_t high = 0) override;
  VIEW* LayWidgetView(WDGT*) override { return LayView(); }
  // As its own pop-ups' holder (WIDGETS): the layer's context, or with
  // flag 1 the pop-up's port in the window.
  GRPH* LayWidgetPort(WDGT* widget, PAIR& origin, AREA& clip, unsigned flags) override;
  // The page's pop-ups open through the panel's editing canvas as well.
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR position, WDGT* owner, unsigned flags) override;
  PXMP* LayPixmap() override {
    FillGround(AREA());
    return &raster;
  }
  LOCK* LayPixmapLock() override { return &lock; }
  void SetCaption(const char16_t* text) override;
  int LayNumber() override { return number; }
  HLYR* LayPainting() override { return this; }
  int TakePageArea(AREA& area) override;
  // Through the panel's editing canvas, as the canvas maps its events.
  int MapWindowPoint(PAIR& point) override;
  int RegisterDocument(int mode) override;
  // A plug-in's area (page coordinates, offset to the layer's) in the
  // panel's editor window; it shows while the layer is focused and the
  // area wholly viewable there.
  int LayPluginPlace(AREA area, PAIR offset, AREA& rectangle, uint64_t& window, int& shown) override;
  int SetPanelPattern(const char16_t* path) override;
  // The program's help tip, held by the panel's editing canvas.
  int Advertise(const char16_t* text, PAIR point) override;
  // For the page's scripts, on the page's thread: the layer's actual area or
  // its panel's, a move within the panel (under the panel's lock), the
  // caption (under the layer's lock) and a dialog over the layer's view.
  int LayShownArea(int which, AREA& area) override;
  int MoveLayer(PAIR point) override;
  int LayCaption(TEXT<char16_t>& text) override;
  // Every page of the panel hears of it; a layer without a panel tells its own.
  void TellVisited(const ADDR& address) override;
  int RunDialog(unsigned form, const char16_t* text, unsigned placement, VIEW_CLNT* client,
                unsigned code) override;

  // NVGT_OWNER: a fetched page shows in this layer; stored documents are
  // those of the web panel.
  int UbicateDocument(PBLC* shown) override;
  int RetrieveDocument(DCMT* document) override;
  // Shows a document that is not a page in a generated viewer page: in this
  // layer, or in an editor window of its own (GalleryInEditor).
  int LaunchGalleryPage(DCMT* document, unsigned flags) override;
  // The window updates its back and forward buttons.
  void TraceChanged() override;
  // The navigator's questions (a form sent without the user's action, a
  // redirection to another host) over the layer's view; 1 yes.
  int Confirm(const TEXT<char16_t>& question) override;
  // Fetches the address held (read from a subject file); 1 when it started.
  int FetchHeldAddress();
  // Takes the window name of the document shown (names starting "_" are
  // the reserved targets and name no layer); null forgets it.
  void SetTargetName(HASH<TEXT<char16_t> >::NODE* name);

  // Input from the panel's editor (window coordinates of the panel); the
  // layer's own focus notices stay beside these.
  using ZLYR::OnFocusIn;
  using ZLYR::OnFocusOut;
  int OnFocusIn(FCLZ_EVNT& e);
  int OnFocusOut(FCLZ_EVNT& e);
  int OnKeyPress(KYBD_EVNT& e);
  int OnKeyRelease(KYBD_EVNT& e);
  int OnButtonPress(CRSR_EVNT& e);
  int OnButtonRelease(CRSR_EVNT& e);
  int OnCursorMove(CRSR_EVNT& e);
  int OnCursorEnter(CRSR_EVNT& e);
  int OnCursorLeave(CRSR_EVNT& e);
  int OnMessage(MSSG_EVNT& e);
  int OnIdle(unsigned ticks);

private:
  // The layer a document shown on its own goes to: by its window name
  // ("_blank" and "_new" a new layer, "_self", "_parent" and "_top" this
  // one, another name the panel's page layer of that name or a new one),
  // else a new layer when it was fetched for one, else this layer. Null
  // when a new layer cannot be made.
  PAGE_LAYER* ChooseLayer(DCMT* document);
  // A new hidden page layer of the panel, of the document's size and name.
  PAGE_LAYER* MakeLayer(DCMT* document);
  // Shows the publication in this layer.
  int Ubicate(PBLC* shown);
  // Hands a pop-up's opening or closing to the canvas, the position moved
  // into the panel; the area stays in layer coordinates.
  int DeployThrough(WDGT* widget, AREA& area, AREA bounds, PAIR position, unsigned flags);
  void OpenSlider();
  // Copies an event into the publication's input ring (dropped when full).
  void Post(EVNT& e);
  void PostAs(CRSR_EVNT& e, uint16_t kind);
  void ToLayer(CRSR_EVNT& e) const;
  int SendToView(unsigned code, long data1, unsigned data2);
  void FrameRectangle(AREA a, int colour);
  void FillRectangle(AREA a, int colour);

public:
  // Fills a raster still waiting for its white, outside covered.
  void FillGround(AREA covered);

protected:
  // A build's wait for the paint it asked the page for (`built`), bounded
  // by BuildWaitMs on the program clock.
  virtual void AwaitPaint();
};

// Reads a site icon file at side x side pixels; non-zero when read.
int ReadSiteIcon(const char16_t* path, PXMP& out, int side);
// A stock picture of a caption bar's button, its colours inverted.
int ReadButtonPicture(int stockIndex, PXMP& out);
enum : int { StockCloseButton = 71, StockZoomButton = 63 };

// Registers the page layer as the panels' layer of kind 5.
void RegisterPageLayers();

// The off-screen page preview (RenderPagePreview): the layer's placement and
// scaling marks, the fetch (waiting for the document, outside the history),
// the longest wait for the painted page and the step between looks at it,
// milliseconds, and the zoom: ((width / 6) * 65536 + 50) / 100 in 16.16, so
// that a page 600 pixels wide about fills the area.
enum : unsigned { PreviewPlacement = 0x80000000u, PreviewFetchFlags = 0x2040008u };
enum : long { PreviewWaitMs = 2500, PreviewSliceMs = 50 };
enum : int { PreviewZoomDivisor = 6, PreviewZoomRounding = 50 };
// The preview's zoom for an area; 0 for an empty one.
int PreviewZoom(AREA area);

// A page painted off screen as the preview paints it, with its own zoom
// (16.16; 0 keeps the page's own) and longest wait, milliseconds on the
// program clock; complete tells whether the page was complete when copied.
struct PAGE_SHOT {
  int zoom = 0;
  long waitMs = PreviewWaitMs;
  int complete = 0;
};
int RenderPageOffScreen(const char* address, PXMP& out, AREA area, PAGE_SHOT& shot, RPST* repository,
                        SPWN* worker);
