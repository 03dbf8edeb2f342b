// PAGE: a web page, the content handler of an HTML document. A publication
// (its own worker, rings and orders) and the parser's client, it owns the
// page's document tree, parser, atom table and style manager by value, and
// its composer and script host through the page-part seam (those layers make
// their part for each page). Built on a document by DCMT::Specialize, erased
// for reuse by Erase, and torn down in a fixed order.
#pragma once
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "core/Hash.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "docs/PageScripts.h"
#include "docs/Transitions.h"
#include "docs/Publication.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "style/StyleManager.h"

class MENU_WDGT;
class LIST_WDGT;
class PAGE;
class HTML_CMPS;
struct PLOT;
struct FRMT_MTRC;

// Presentation flags a page sets on the documents it requests or reads.
enum : unsigned {
  ShowSequenced = 0x40,        // a deferred script, run in document order
  ShowCounted = 0x80,          // the page's pending count was raised for it
  ShowRenderBlocking = 0x100,  // a sheet the page waits for before it is interactive
  ShowInternal = 0x400,        // made by the page from an element's bytes
  ShowReplacesPage = 0x1000,   // replaces the page's own document in place
  ShowEmbedded = 0x2000,       // entered in the page's embedded documents
  ShowLargeForeign = 0x8000,   // a large foreign script, not run at its closing tag
  ShowWorkerPage = 0x10000,
};

// Marks the page keeps in an element's state word.
enum : unsigned {
  PAGE_MARK_WRITTEN = 0x1000,       // made by script-written source
  PAGE_MARK_IN_FORM = 0x4000,       // parsed while a form was open
  PAGE_MARK_SIZED = 0x40000,        // its picture's size is known
  PAGE_MARK_APPLIED = 0x80000,      // its script ran or its sheet was read
  PAGE_MARK_ACKNOWLEDGED = 0x100000,  // its load or error handlers fired
  PAGE_MARK_SCROLLED = 0x200000,      // its own box scrolled since the last relocation
  PAGE_MARK_SCROLL_DUE = 0x400000,    // its scroll handlers run at this relocation
};

// The folder of the subject whose panel shows a page (with its final "/"
// or not); 0 when the page has none. Set by the workspace.
extern int (*PageSubjectFolder)(PAGE* page, TEXT<char>& folder);

// The browsing store's fetch for a page: an address (UTF-8, already
// resolved against the page's), a fetch mode and fetch flags (0x10000000:
// into a new web panel of the subject whose panel shows the page); 1 when
// taken. Set by the browsing window; null: nothing is fetched.
extern int (*PageStoreFetch)(PAGE* page, const char* address, unsigned mode, unsigned fetchFlags);

// Makers of the page parts, set by their layers; null: the page has none.
extern PAGE_PART* (*MakePageComposer)(PAGE& page);
extern PAGE_PART* (*MakePageScriptHost)(PAGE& page);

class PAGE : public PBLC, public HTML_FCTR, public ELMT_HOST {
public:
  // Page flags (the publication's flags word; the publication owns 0x2, 0x4,
  // 0x80 = interactive, 0x8000, 0x40000 and 0x10000000).
  enum : uint32_t {
    Configured = 0x1,
    ElementSeen = 0x10,
    Parsed = 0x20,
    WrittenParsed = 0x40,
    Interactive = 0x80,
    Loaded = 0x100,
    Complete = 0x200,
    LayoutChanged = 0x400,
    SequencedPending = 0x800,
    SheetsPending = 0x1000,
    PluginFrame = 0x2000,
    FocusedWindow = 0x80000,
    ChannelOpen = 0x100000,
    BodyOpened = 0x400000,
    Parsing = 0x1000000,
    OpenForWriting = 0x2000000,
    ParsingWritten = 0x4000000,
    Waiting = 0x8000000,
    HandlerRunning = 0x20000000,
    PointerInside = 0x40000000,
  };
  // The permission word.
  enum : uint16_t {
    MayRunScripts = 0x1,
    MayApplyAuthorStyles = 0x2,
    MayShowForms = 0x4,
    MayOpenPages = 0x8,
    MayNavigateTop = 0x10,
  };
  // Messages the page serves.
  enum : unsigned {
    MsgSource = 285,
    MsgFrameEscape = 266,
    MsgDocumentData = 286,
    MsgInstallGuest = 287,
    MsgTraffic = 299,
    MsgMutations = 300,
    MsgReubication = 331,
    MsgTransitions = 332,
    MsgPendingScripts = 333,
    // data1 1: join channel data2 (the page's script host answers an
    // invitation); data1 the socket of a channel with data waiting.
    MsgChannel = 305,
    MsgChannelData = 306,
  };
  // Relocation: page flags of the pending notifications, delays (ms) and
  // the pointer modes that defer it.
  enum : uint32_t { ResizePending = 0x10000, ScrollPending = 0x20000, BoxScrollPending = 0x200000 };
  enum : unsigned { ReubicateArea = 1, ReubicateScroll = 2, ReubicateBoxScroll = 3 };
  enum : long { ReubicationMs = 1, ScrollDragMs = 150, LayerResizeMs = 500, EarlyTickMs = 15 };
  enum : uint16_t { PointerResizingLayer = 5, PointerDraggingHorizontal = 20, PointerDraggingVertical = 21 };
  // Bits of an element's redraw word the mutation queue reads or sets.
  enum : unsigned {
    ChangeRestyle = 0x800008,
    ChangeRelayout = 0x700,
    ChangeRepaint = 0x7000,
    ChangeQueued = 0x10000000,
  };
  // Composer invalidation bits the page sets or reads.
  enum : unsigned { OutdatedSheets = 0x468, OutdatedAreaNow = 0x10 };
  // Flags of the toggle of a details element.
  enum : unsigned { ToggleOpen = 0x40000000, ToggleByUser = 0x80000000, ToggleHookUser = 0x100, ToggleHookFlags = 2 };
  // Stuff record modes.
  enum : uint32_t { StuffNetworkData = 1, StuffInlineScript = 2, StuffLargeScript = 3 };
  enum : uint32_t { ChunkLast = 16 };
  // Limits (milliseconds and bytes).
  enum : long {
    GuestWaitMs = 15001,
    ScriptWaitMs = 4999,
    ChannelWaitMs = 5000,
    BalancingMs = 250,
    CharsetWindow = 1024,
    LargeScriptBytes = 500000,
    HugeScriptBytes = 1000000,
    SheetHoldMs = 2500,
  };
  // Interface texts of the empty page.
  enum : int { LiteralPageRedirected = 658, LiteralPageNotFound = 659, LiteralPageEmpty = 660 };
  // Why a fetch failed, told on its generated page with the address.
  enum : int { LiteralHostNotFound = 677, LiteralConnectionTimeout = 678 };
  enum : uint32_t { EmptyPageColour = 0xFFAA0000, TextPageInk = 0xFF060606, TextPageGround = 0xFFFCFCFC };
  // The viewer page of a picture, movie or font: white, its content centred
  // in a table of the whole page; a font shows a sample in it.
  enum : uint32_t { GalleryGround = 0xFFFFFFFF, GallerySampleInk = 0xFF202020 };
  enum : int { GalleryWhole = 0x0C002710, GallerySampleSize = 50 };
  // Fetch flags links and forms pass or read.
  enum : unsigned {
    FollowRequestBody = 0x40,
    FollowMultipart = 0x200,
    FollowUrlEncoded = 0x400,
    FollowByUser = 0x10000,
    FollowScriptSubmit = 0x200000,
    FollowDownload = 0x800000,
    FollowNewLayer = 0x8000000,
    FollowReplaceStep = 0x20000000,
    FollowFresh = 0x40000000,
    FollowNewPanel = 0x10000000,
    FollowGet = 0x20,
    FollowAnyPage = 0x2000,
    FollowCharsetSize = 0x4000000,
  };
  enum : unsigned { FollowForPlugin = 1 };
  // Messages to the view, modifier bits and the shapes of image-map areas.
  enum : unsigned { ViewPointerShape = 267, ViewNotice = 268, ViewFindResult = 271, ViewUnusedKey = 311 };
  enum : unsigned { ModifierShift = 0x4 };
  enum : unsigned { ShapeCircle = 17, ShapePolygon = 43 };
  enum : unsigned { LiteralAcceptRedirection = 679 };
  enum : unsigned { FocusByScript = 4, FocusByKeyboard = 8 };
  // Modes of GenerateSource.
  enum : unsigned { WriteOpen = 0x1, WriteClose = 0x2, WriteText = 0 };
  // How deep script-written source may re-enter the parser.
  enum : int { WriteNestingLimit = 16 };
  enum : uint32_t { DefaultLinkColour = 0xFF0022CC, DefaultVisitedColour = 0xFF800080 };
  enum : uint8_t { DefaultFontSize = 4 };
  static constexpr int Unset = int(0x80000000u);
  enum : int { TimerGraceMs = 3000 };

  // A received chunk not yet parsed; a traffic item owns its bytes too.
  struct CHNK {
    POOL<unsigned char> bytes;
    long length;
    uint32_t flags;
    bool operator==(const CHNK&) const { return false; }
  };
  // Work handed to the page's thread (network data for scripts, scripts to
  // run later); the list node's uid is its id.
  struct STFF {
    DCMT* document;
    HTML_ELMT* element;
    HTML_TEXT* text;
    POOL<unsigned char> bytes;
    long length;
    uint32_t mode;
    int last;
    bool operator==(const STFF&) const { return false; }
  };
  struct SQNC {
    DCMT* document;
    bool operator==(const SQNC& o) const { return document == o.document; }
  };

  HASH<TEXT<char16_t> > atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  PAGE_PART* scriptHost;
  STYL_MNGR styles;
  PAGE_PART* composer;
  LIST<CHNK> chunks;
  LIST<SQNC> sequenced;
  POOL<PAGE*> guests;
  LIST<DCMT*> styleDocuments;  // documents of url() values, numbered from 1 in order
  LIST<void*> delegates;
  LIST<STFF> traffic;
  // Script request documents their scripts are done with, not yet freed: a
  // traffic item still points to them, their stopped transfer has not
  // retired, or the cache was busy.
  LIST<DCMT*> releasedScripts;
  // The mutation queue: one entry per changed element, drained in one pass.
  struct MTTN {
    HTML_ELMT* element;
    uint32_t sequence;
    uint32_t word;
    MTTN* previous;
    MTTN* next;
  };
  MTTN* mutationHead;
  MTTN* mutationTail;
  uint32_t mutationCount;
  uint32_t mutationSequence;
  // What the drains asked of the composer, counted for tests and benchmarks.
  struct RFLW {
    unsigned configured, restyled, relaidOut, repainted;
  } reflow;
  long reubicationDue;         // program clock ms; 0 when none
  uint16_t pointerMode;
  TRANSITIONS transitions;
  // The current link (element, address, target) and the link followed last.
  HTML_ELMT* linkElement;
  ATOM* linkAddress;
  ATOM* linkTarget;
  HTML_ELMT* followedLink;
  HTML_NODE* pressed;        // the node a button press hit, until the release
  HTML_ELMT* frameBorder;    // a frame whose border is under the pointer
  unsigned pointerShape;     // the shape last sent to the view
  HTML_ELMT* statusElement;  // whose status text the view shows; null: none
  ATOM* author;
  ATOM* description;
  ATOM* baseTarget;
  uint32_t linkColour;
  uint32_t visitedColour;
  uint8_t baseFontSize;
  HTML_ELMT* openForm;
  TEXT<char16_t> generated;
  uint32_t generatedWord;
  TEXT<char16_t> elementText;
  int64_t startTime;
  uint32_t interaction[2];
  HTML_ELMT* focus;
  HTML_ELMT* target;            // the remembered pointer target
  void* pointerWidget;
  // The widget of the focused control while it has the widget focus (keys,
  // copy, cut and paste go to it first), and its element.
  WDGT* activeWidget = nullptr;
  HTML_ELMT* activeOwner = nullptr;
  bool pressInDropDown = false;  // the last press went to an open drop-down's panel
  bool pressInMenu = false;      // the last press went to the open context menu
  LIST_WDGT* dropDown = nullptr;  // the list whose panel is open (cleared as it closes)
  // The list last opened and its selection then: choosing the same row
  // again is no change.
  WDGT* choiceList = nullptr;
  int choiceOnOpening = -1;
  MENU_WDGT* menu;              // owned context menu
  DCMT* menuDocument;
  // What a viewer page shows (a picture, movie, font or text document), set
  // by whoever made the viewer before the page runs; null for other pages.
  DCMT* gallerySubject;
  HTML_ELMT* menuLink;
  PAIR pointer, press;
  uint64_t keyState;
  uint32_t balancingTimer, transitionTimer, reubicationTimer, caretTimer;  // service-22 job ids
  // The caret as the blink last saw it (compared only), and when it blinks next.
  const void* caretSeen;
  int32_t caretSeenOffset;
  long caretDue;
  TEXT<char16_t> charset;       // the last character set the parser reported
  UNCD decoder;                 // the source's bytes to text
  uint16_t permissions;
  uint16_t scriptCount;
  int16_t pending;              // linked documents the load event waits for
  std::mutex lateLock;
  std::vector<DCMT*> lateDocuments;  // under lateLock
  // Render-blocking sheets still on their way (compared only, never read):
  // the page paints nothing of its own accord until they are in, or until
  // SheetHoldMs after the first was asked for, so that their arrival does
  // not paint the whole page a second time.
  std::vector<const DCMT*> heldSheets;
  int64_t heldSince = 0;
  int writeNesting;             // script-written source inside the parser
  ATOM* fragment;

  explicit PAGE(DCMT& shown);
  ~PAGE() override;

  // Builds the tree and binds the parser with the root as its base level.
  int Configure();
  void Erase() override;
  int IsValid() override { return tree.root != nullptr; }
  operator PAGE*() override { return this; }
  PAIR LaySourceSizes() override;
  PAIR LayViewport() override;
  ATOM* Atomize(const TEXT<char16_t>& text);
  int DispatchGuests(unsigned mode);

  // Drops the page's references to an element leaving the tree.
  void ForgetElement(HTML_ELMT* element);
  // Drops every reference to a node of the subtree at top, which is about
  // to be freed (a document of the page's scripts that nothing reaches):
  // pointer, focus and selection records, queued changes and scripts.
  void ForgetSubtree(HTML_NODE* top);

  // ---- mutations and reflection
  // The page's composer, null when it has none or it is not bound.
  HTML_CMPS* Composer() const;
  // Binds the composer to the page unless the page is not laid out; non-zero when bound.
  int AttachComposer();
  // Lays out what is outdated and paints it into the page's layer (paint flags of the composer).
  void Paint(unsigned paintFlags);
  void RegisterMutation(HTML_ELMT* element, unsigned kind = 0, const char16_t* name = nullptr);
  void ProcessMutations();
  unsigned UpdateReflection(HTML_ELMT* element, unsigned flag);
  void ToggleDetails(HTML_ELMT* element, unsigned flags);
  void ScheduleReubication(unsigned kind);
  static int ReubicationTick(VRNT* value);
  void BroadcastReubication();
  // An element's own box scrolled (by a script or the user): its "scroll"
  // handlers run once at the next relocation.
  void NoteBoxScroll(HTML_ELMT* element);
  // Scrolls what a scroll bar of the composer (CMPS_HORIZONTAL_BAR or
  // CMPS_VERTICAL_BAR) belongs to; non-zero when it moved.
  int ScrollByBar(unsigned bar, int offset);
  void FireBoxScrolls();

  // ---- links, targets and reload
  using ELMT_HOST::FollowAnchor;  // the configuration hook, not answered here
  DCMT* FollowAnchor(const char* address, unsigned format, unsigned fetchFlags, const char16_t* target,
                     unsigned size, unsigned presentation);
  ATOM* ResolveHyperlink(HTML_ELMT* element, PAIR point);
  int TakeHyperlink(HTML_ELMT* element, PAIR point, unsigned modifiers);
  HTML_ELMT* FindTargetFrame(const char16_t* name);
  void RedirectLabelClick(HTML_ELMT* label);
  DCMT* Reload(unsigned fetchFlags);
  void TurnVisited(long key);
  PAGE* FindPage(long key);
  // The page of a frame, inline frame or object element, made and
  // configured on first use; null without a document or when its handler
  // is not a page.
  PAGE* GrantSubpage(HTML_ELMT* element);
  // The live page a frame element shows (its document's page), or null.
  static PAGE* ShownSubpage(HTML_ELMT* element);
  PAGE* LayTopPage();
  // Whether an image-map area holds a point of an image box of a size.
  static bool AreaContains(HTML_ELMT* area, PAIR point, int width, int height);
  static int ResolveAreaCoordinate(int word, int size);

  // ---- forms and tab order
  int SubmitForm(HTML_ELMT* element, unsigned fetchFlags);
  int ResetForm(HTML_ELMT* element);
  int Tabulate(int direction);
  // Focuses an element (null: none); flags as the focus operation's.
  void FocalizeElement(HTML_ELMT* element, unsigned mode);
  enum : unsigned { FocusWithoutWidget = 0x10000 };
  // Takes the widget focus from the active widget; no widget is active then.
  void ReleaseActiveWidget();

  // ---- focus and keys
  int OnFocusIn(FCLZ_EVNT& event) override;
  int OnFocusOut(FCLZ_EVNT& event) override;
  int OnKeyPress(KYBD_EVNT& event) override;
  int OnKeyRelease(KYBD_EVNT& event) override;
  void ScrollBy(int x, int y, bool absolute);
  // The caret and the selection lie in text the reader may edit
  // (contenteditable).
  bool EditsText();
  // The caret in editable text, without a selection, is drawn and blinks on
  // the page's clock; placed or moved, it shows at once and blinks anew.
  void UpdateCaret();
  void BlinkCaret();
  static int CaretTick(VRNT* value);

  // ---- pointer
  int OnButtonPress(CRSR_EVNT& event) override;
  int OnButtonRelease(CRSR_EVNT& event) override;
  int OnCursorMove(CRSR_EVNT& event) override;
  int OnCursorEnter(CRSR_EVNT& event) override;
  int OnCursorLeave(CRSR_EVNT& event) override;
  // Whether the pointer lies over the page's content in the window of its
  // view; its place in page pixels then.
  int ContainsCursor(PAIR& point);
  HTML_NODE* NodeAt(PAIR point);
  PLOT* PlotAt(PAIR point);
  int Hover(CRSR_EVNT& event, bool synthetic);
  void SendPointerShape(unsigned shape);
  // Shows the title of a hovered element (or of its nearest ancestor that
  // has one) in the layer's help tip; null or synthetic: the tip is cancelled.
  void ShowTitle(HTML_ELMT* element, bool synthetic);
  bool titleShown = false;
  // Shows a status text of an element in the view (message 268 with a
  // ticket of the global exchange); an empty text clears the line.
  void SendStatus(HTML_ELMT* owner, const TEXT<char16_t>& text, unsigned kind);
  // The action address of the form a control submits; null without one.
  ATOM* LayFormAction(HTML_ELMT* control);
  // Sets or clears a state bit from an element up (to stop, or where it
  // already is so) and restyles the topmost changed element.
  void MarkChain(HTML_ELMT* from, unsigned bit, bool on, HTML_ELMT* stop);
  // Pointer events of a form control: the widget that takes them (the
  // active widget when the control owns it, else the control's own), and
  // the event handed to it in its own coordinates (kinds below); 1 when
  // the widget took it.
  WDGT* PointerWidget(HTML_ELMT* element);
  int PassToWidget(HTML_ELMT* element, CRSR_EVNT& event, unsigned kind);
  // A frame border held by the pointer follows it (the frameset is laid out anew).
  void DragFrameBorder();
  // The focused select's drop-down while its panel is open, else null.
  LIST_WDGT* OpenDropDown();
  bool OverDropDown(LIST_WDGT* list, PAIR point);
  // 1 when an open drop-down took the pointer event (a Widget kind below).
  int RouteToDropDown(CRSR_EVNT& event, unsigned kind);
  // Closes the open menu and drop-down panel (a drop-down as it was when it
  // opened): the view took their windows away, or the page lost the focus.
  void ClosePopups();
  // Draws the open menu and drop-down panel again (their windows were exposed).
  void RepaintPopups();
  // A control's value changed by the reader: its input and change hooks.
  void OnControlValue(HTML_ELMT* element);
  // Whether a list's new value differs from its selection when its panel opened.
  bool IsNewChoice(WDGT* widget);
  enum : unsigned { WidgetPress = 1, WidgetRelease = 2, WidgetMove = 3, WidgetEnter = 8, WidgetLeave = 9 };

  // ---- messages, context menu and saving
  enum : unsigned {
    MsgLoseFocus = 265,  // also the view's word that it closed the page's pop-ups
    MsgLayerOperation = 282,
    MsgLayerOperationEnd = 283,
    MsgResetInteraction = 284,
    MsgPageArea = 288,
    MsgZoom = 289,
    MsgScrollTo = 290,
    MsgScrollToFlags = 292,
    MsgPaint = 295,
    MsgRepaintArea = 296,
    MsgInvalidate = 297,
    MsgTabulate = 301,
    // data1: a ticket of the global exchange holding the address; its value
    // FollowForPlugin: the address opens on a new page that may install the
    // plug-in it downloads, else it is followed as the user's.
    MsgFollow = 302,
    MsgVisited = 303,
    MsgCommand = 328,
    // A scroll bar's repeat step, posted from its timer: data1 the bar's id,
    // data2 the offset it proposes.
    MsgScrollBarStep = 334,
    // The caret's blink timer fired (posted from its timer).
    MsgCaretBlink = 335,
    // A path chosen in the saving dialog waits in the page: data1 the
    // dialog's result code.
    MsgSaveChosen = 336,
    // Saves the structure and opens it in the user's editor.
    MsgShowStructure = 337,
  };
  // The caret in editable text blinks: shown, then hidden, this long each.
  enum : long { CaretBlinkMs = 500 };
  // The tag of the page in the service timers' records.
  static constexpr uint32_t ServiceTag = Tag4("PAGE");
  // The dialogs the page opens (by form id) and their result codes.
  enum : unsigned { FormProperties = 13, FormBubble = 14, FormFind = 17, FormAnchor = 31, FormSaving = 35 };
  enum : unsigned { ResultFind = 1828, ResultAnchor = 1918, ResultSaveSource = 1932, ResultSavePicture = 1935 };
  // The find dialog's request bits, and the options the dialogs open with.
  enum : unsigned { FindFirstBit = 0x4000000, FindNextBit = 0x8000000 };
  enum : unsigned { NearPointer = 8, AnchorAddressFlags = 0x1000, SavingMode = 0x8000 };
  enum : unsigned {
    CmdCopy = 1046, CmdCut = 1047, CmdPaste = 1049,
    CmdFind = 1052, CmdFindFirst = 1053, CmdFindNext = 1054,
    CmdAcquire = 1301, CmdProperties = 1302, CmdViewSource = 1303, CmdSaveSource = 1304, CmdCopyAddress = 1305,
    CmdFrameProperties = 1306, CmdViewFrameSource = 1307, CmdReload = 1308, CmdRenew = 1309, CmdClose = 1310,
    CmdLargerText = 1355, CmdSmallerText = 1356, CmdNormalText = 1357,
    CmdOpenLink = 1362, CmdOpenLinkInPage = 1363, CmdOpenLinkInPanel = 1364, CmdCopyLink = 1365,
    CmdLinkToAnchors = 1366, CmdViewPicture = 1367, CmdPictureProperties = 1368, CmdSavePicture = 1369,
    CmdCopyPicture = 1370, CmdPanelBackground = 1371, CmdRemove = 1372,
    CmdPause = 1373, CmdContinue = 1374, CmdStep = 1375, CmdRestart = 1376,
  };
  enum : unsigned { MenuNoPageItems = 4, LayerResizing = 6 };
  // A viewer page of the menu's picture opens in an editor window.
  enum : unsigned { ViewerInEditor = 0x20000000 };
  // Message to the layer's view: repaint its changed areas, here the whole layer.
  enum : unsigned { ViewRepaintLayer = 279, RepaintWholeLayer = 0x10000008 };
  // The clipboard's code for a copied picture.
  enum : unsigned { ClipboardPicture = 1046 };
  // The file a picture copied for the panel's ground is kept under: the
  // subject's "doc/" folder and the address's plain name ("@" without one).
  static bool PictureFileName(const WURI& address, TEXT<char>& name);
  // Copies a picture's local file into the subject's "doc/" folder and makes
  // it the ground of the layer's panel; 1 when done.
  int SetPanelGround(DCMT* picture);
  int OpenFlyMenu(HTML_ELMT* element, int x, int y, unsigned mode);
  // 1 when the open context menu took the pointer event (a Widget kind).
  int RouteToMenu(CRSR_EVNT& event, unsigned kind);
  void AppendPageOptions(MENU_WDGT* menu);
  void AppendMovieOptions(MENU_WDGT* menu);
  int RunCommand(unsigned command);
  // Hands a copy, cut or paste command to the active widget; its answer.
  int ToActiveWidget(unsigned command);
  // Results of the dialogs the page opened; they arrive on the main thread
  // and are carried out on the page's own.
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;
  // The dialogs a frame's page opens belong to the page that asked for the
  // frame (its modal state, the places its dialogs were left at); a page
  // asked for by none keeps its own.
  void OnViewOpening(VIEW* view, unsigned key) override;
  void OnViewClosing(VIEW* view, unsigned key) override;
  // The result bits of the last dialog a script ran (confirm reads them).
  std::atomic<uint32_t> dialogBits{0};
  enum : unsigned { ResultNotice = 1806, ResultQuestion = 1807 };
  // Opens a dialog by form id with the page as client, in the page's view.
  int OpenPageDialog(unsigned form, VRNT value, unsigned placement, unsigned resultCode, unsigned formFlags);
  // Writes the file the saving dialog chose (source or picture); 1 when written.
  int SaveChosen(unsigned resultCode);
  // Addresses the anchor dialogs opened from the page show, kept while the
  // page lives; the paths the saving dialogs chose, under their lock.
  std::list<ADDR> bookmarked;
  LOCK savingLock;
  TEXT<char16_t> chosenSource, chosenPicture;
  DCMT* savingPicture = nullptr;
  int WriteStructure(TEXT<char16_t>& path);
  // Writes the structure and opens it in an editor (null: the one the
  // program's openers choose for it); 1 when the editor started.
  int ShowStructure(const char16_t* editor);
  // The file name the structure of a page at an address is saved under:
  // the address's plain name and extension, else "@" and ".html"; whether
  // the address's own name was used.
  static bool StructureFileName(const WURI& address, TEXT<char>& name);
  PAIR menuPoint;  // where the context menu opened last

  // ---- transitions and animations
  void CheckTransitions(HTML_ELMT* element, PLOT* box, unsigned phase, const SHWN* before = nullptr);
  int StartTransition(HTML_ELMT* element, PLOT* box, unsigned kind, const ELMT_MRPH& entry, const SHWN* before = nullptr);
  // Keyframe lengths are known once the element is laid out: the pending
  // ends of its animation segments are resolved with the layout's metrics.
  void ResolveKeyframeLengths(HTML_ELMT* element, const FRMT_MTRC& metrics);
  void ScheduleTransition(int delay);
  static int TransitionTick(VRNT* value);
  int BuildTransitions();
  // The next segment (or iteration) of an animation record.
  int StartSegment(TRNS* record);

  // ---- session and loading
  int OpenSession() override;
  void CloseSession() override;
  void Cancel() override;
  void OnDataReady(DCMT* from, const unsigned char* bytes, long length, int last) override;
  int OnMessage(MSSG_EVNT& message) override;
  int OnIdle(unsigned) override;
  int ParseSource();
  unsigned BeginParsing();
  void EndParsing();
  void CheckState();
  // Whether the page's own paints wait for render-blocking sheets.
  bool PaintHeld() const;
  // Whether the page's paints are up to date: interactive, not held, and
  // nothing waits to be laid out or painted.
  bool PaintIsCurrent();
  // The page's sheets changed (source: the text of a sheet added, null when
  // unknown): what they change is laid out and painted again, or the whole
  // page where a sheet may change more than element styles.
  void RestyleForSheet(const TEXT<char16_t>* source);
  // A held sheet arrived, failed or went.
  void ReleaseSheet(const DCMT* sheet);
  // Loaded to complete: the load event.
  void BecomeComplete();
  static unsigned PredetectCharset(const unsigned char* bytes, int length);
  bool RunsScripts() override { return (permissions & MayRunScripts) != 0; }
  PAGE_SCRIPTS* Scripts() const { return dynamic_cast<PAGE_SCRIPTS*>(scriptHost); }
  PAGE* LayHost() const { return document->page; }

  // ---- the parser's client
  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                          HTML_NODE* parent) override;
  void OnClosingTag(unsigned tag, HTML_NODE* node, int own) override;
  void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) override;
  void OnNewCharset(const char16_t* name) override;

  // ---- linked documents (through the registered navigation)
  DCMT* OnLinkedImage(ATOM* address, DCMT* parent, HTML_ELMT* element, unsigned size, unsigned marks,
                      DCMT* current);
  DCMT* OnLinkedPage(ATOM* address, unsigned fetchFlags, HTML_ELMT* element, unsigned marks, DCMT* current,
                     TEXT<char16_t>& out) override;
  DCMT* OnLinkedScript(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned charsetId,
                       DCMT* current);
  DCMT* OnLinkedStyle(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned charsetId,
                      DCMT* current);
  DCMT* OnLinkedResource(ATOM* address, unsigned format, DCMT* parent, HTML_ELMT* element, unsigned marks,
                         DCMT* current);
  // The number of the document a style value's url() names, fetched when new
  // (a picture when picture is set); 0 when the page gives none. And the
  // document of such a number.
  unsigned GrantStyleDocument(const WURI& address, bool picture);
  // A downloaded font of a face: the face becomes usable once, elements
  // choose their fonts again and a script waiting for it is answered.
  void ReceiveFont(DCMT* from);
  DCMT* FindStyleDocument(unsigned number);
  // 1 when the document is a picture, with its natural size {width, height,
  // ratio width, ratio height} once its handler knows it (zeros before).
  static int InspectPicture(const DCMT* document, int size[4]);
  bool IsStyleDocument(const DCMT* document);
  // A picture named by style values arrived: what shows it takes its size
  // (null: any such picture).
  void ShowStylePicture(HTML_CMPS* composer, const DCMT* picture);
  // A document of the element's own content (a canvas picture, an inline
  // SVG drawing, bytes a script made), complete with its handler.
  DCMT* MakeInternalDocument(unsigned format, HTML_ELMT* element, const unsigned char* bytes, long length,
                             unsigned flags);
  void OnStuffReception(DCMT* from, HTML_ELMT* element);
  // Any thread: tells the page's loop that a document it fetched has data
  // or has ended. A message its full ring refuses leaves the document on a
  // list the loop takes with its next message or when it falls idle, so
  // that no ending is lost and the load never waits for one.
  void TellDocumentData(DCMT* from);
  // The loop: the documents whose message was refused, as their messages.
  void TakeLateDocuments();
  void AcknowledgeStuff(DCMT* from, HTML_ELMT* element, int success);

  // ---- scripts and styles
  int ExecuteHook(unsigned hook, HTML_NODE* node, HTML_ELMT* related, unsigned mode);
  void DeferScript(DCMT* from, HTML_ELMT* element, HTML_TEXT* text, uint32_t mode);
  int ExecuteScript(TEXT<char16_t>& text, DCMT* from, HTML_ELMT* element, unsigned evalFlags);
  void RunSequencedScripts(int wait);
  int CheckPendingScripts(unsigned mode);
  void CollectStyles();
  int ExecuteOrder(unsigned code);
  void HandleTraffic(unsigned id);
  // A script request's document its script is done with: its transfer is
  // stopped, and it is freed from the navigator's cache once the engine
  // concluded it and no queued traffic item points to it (at once, or when
  // the last is taken or purged, or the stopped transfer retired).
  void ReleaseScriptDocument(DCMT* document);
  void ScheduleBalancing();
  uint16_t keyCode, keyCharacter;
  uint32_t keyModifiers;

  // ---- frames
  int InstallGuest(PAGE* guest);
  void WithdrawGuest(PAGE* guest);

  // ---- script-written source
  void GenerateSource(TEXT<char16_t>& text, unsigned format, HTML_ELMT* script, unsigned mode);
  void BuildGeneratedPage();
  void BuildTextualPage(TEXT<char16_t>& text, unsigned format);
  void BuildGalleryPage(DCMT* shown);
  void BuildEmptyPage();
  // Appends why the failed fetch failed to the generated page's notice.
  void AppendFailure(TEXT<char16_t>& notice);

  // ---- element configuration (ELMT_HOST)
  HASH<TEXT<char16_t>>* Atoms() override { return atoms.IsValid() ? &atoms : nullptr; }
  STYL_MNGR* Styles() override { return &styles; }
  HTML_ELMT* OpenForm() override { return openForm; }
  bool ShowsImages() override;
  // The composer's view, or the area it will lay the page out in; 0 without one.
  int ViewportWidth() override;
  int ViewportHeight() override;
  bool DisplaysForms() override { return (permissions & MayShowForms) && PageSettings.DisplayForms(); }
  bool AppliesAuthorStyles() override { return (permissions & MayApplyAuthorStyles) != 0; }
  unsigned LinkColour() override { return linkColour; }
  unsigned VisitedColour() override { return visitedColour; }
  void SetLinkColour(unsigned c) override { linkColour = c; }
  void SetVisitedColour(unsigned c) override { visitedColour = c; }
  unsigned BaseFontSize() override { return baseFontSize; }
  void SetBaseFontSize(unsigned s) override { baseFontSize = uint8_t(s); }
  void SetBaseTarget(ATOM* a) override { baseTarget = a; }
  void SetAuthor(ATOM* a) override { author = a; }
  void SetDescription(ATOM* a) override { description = a; }
  ADDR ResolveAddress(const TEXT<char16_t>& text) override;
  bool IsVisited(const ADDR& a) override { return a.IsVisited(); }
  ADDR DocumentAddress() override;
  void SetBaseAddress(const ADDR& a) override;
  unsigned DocumentFormat() override;
  unsigned DocumentCharset() override;
  unsigned DocumentFlags() override;
  unsigned DefaultScriptType() override;
  void SetDefaultScriptType(unsigned t) override;
  unsigned DefaultStyleType() override;
  void SetDefaultStyleType(unsigned t) override;
  bool HasNavigator() override;
  unsigned TabulationMode() override { return PageSettings.Tabulation(); }
  bool ShowsFrames() override { return PageSettings.ShowFrames(); }
  unsigned PageLanguage() override { return PageSettings.PageLanguage(); }
  DCMT* OnLinkedStyle(ATOM* a, unsigned format, HTML_ELMT* e, unsigned cs, DCMT* old) override {
    return OnLinkedStyle(a, format, nullptr, e, cs, old);
  }
  DCMT* OnLinkedScript(ATOM* a, unsigned format, HTML_ELMT* e, unsigned cs, DCMT* old) override {
    return OnLinkedScript(a, format, nullptr, e, cs, old);
  }
  DCMT* OnLinkedImage(ATOM* a, HTML_ELMT* e, unsigned size, unsigned marks, DCMT* old) override {
    return OnLinkedImage(a, nullptr, e, size, marks, old);
  }
  DCMT* OnLinkedResource(ATOM* a, unsigned format, HTML_ELMT* e, unsigned marks, DCMT* old) override {
    return OnLinkedResource(a, format, nullptr, e, marks, old);
  }
  DCMT* MakeInternalDocument(unsigned format, HTML_ELMT* e) override {
    return MakeInternalDocument(format, e, nullptr, 0, 0);
  }

private:
  // What ForgetElement and ForgetSubtree both drop.
  void DropReferences(const HTML_NODE* top);
  DCMT* Fetch(ATOM* address, unsigned format, unsigned fetchFlags, DCMT* parent, HTML_ELMT* element,
              unsigned size, unsigned marks, DCMT* current);
  void ApplySandbox();
  void RunSourceText(TEXT<char16_t>& text);
  void EndTimers();
  void DeleteMenu();
  void EmptyTree();
  void FreeLists(bool teardown);
  void FreeReleasedScripts();
  void FreeMutations();
  void AddMenuItem(MENU_WDGT* menu, unsigned command, int literal, bool separated, unsigned hack);
  void FireBodyHook(unsigned hook);
};
