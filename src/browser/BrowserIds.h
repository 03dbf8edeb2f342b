// Numbers of the browsing window: widget and menu ids, command ids, the
// messages it takes, dialog keys, interface texts and the flags it passes.
#pragma once
#include <cstdint>

#include "dialogs/DialogIds.h"
#include "search/SearchForms.h"
#include "workspace/Subject.h"

// Widgets of the window.
enum : unsigned {
  MainContentId = 1396,
  MainMenuId = 1397,
  MainPopupId = 1401,
  MainToolBarId = 1477,
  MainCanvasId = 1801,
  MainStatusBarId = 1802,
  StatusNoticeId = 1803,
  StatusLedId = 1804,
};

// Members of the navigation tool bar.
enum : unsigned {
  ToolAddress = 1478,
  ToolBack = 1479,
  ToolForward = 1480,
  ToolBackList = 1481,
  ToolForwardList = 1482,
  ToolHistory = 1786,
  ToolOpenAddress = 1787,
  ToolNewPage = 1788,
  ToolRenew = 1789,
  ToolZoom = 1792,
  ToolOpacity = 1795,
  ToolAddAnchor = 1796,
  ToolPreviousResults = 1797,
  ToolNextResults = 1798,
  ToolSearchDetails = 1799,
  ToolNothing = 1800,
  ToolClosePanel = 1192,
  ToolSlider = 1407,
};

// Slider modes of the window (the slider sets the zoom or the opacity).
enum : unsigned { SlideZoom = 1407, SlideOpacity = 1408 };

// Menus of the menu bar and their options (the commands).
enum : unsigned {
  MenuSubject = 1075, MenuPanel = 1188, MenuDocument = 1297, MenuPage = 1311, MenuSearch = 1321,
  MenuAnchor = 1325, MenuHistory = 1331, MenuSettings = 1336, MenuTools = 1339, MenuHelp = 1345,
  MenuOpenRecent = 1086,

  CmdSubjectNew = 1076, CmdSubjectOpen = 1077, CmdLastVersion = 1078, CmdSubjectProperties = 1079,
  CmdSubjectSave = 1080, CmdSubjectSaveAs = 1081, CmdSubjectClose = 1082, CmdOnlineMode = 1083,
  CmdRenewMode = 1084, CmdHomepage = 1085, CmdQuit = 1074,
  CmdRecentFirst = 1087, CmdRecentLast = 1186, RecentListed = 25,

  CmdPanelNew = 1189, CmdPanelOpen = 1190, CmdPanelProperties = 1191, CmdPanelClose = 1192,
  CmdPanelRemove = 1193, CmdPanelPrevious = 1194, CmdPanelNext = 1195,
  CmdPanelFirst = 1196, CmdPanelLast = 1295, PanelsListed = 100,

  CmdOpenInternal = 1298, CmdOpenLocal = 1299, CmdOpenRemote = 1300, CmdDocumentProperties = 1302,
  CmdViewSource = 1303, CmdSaveSource = 1304, CmdReload = 1308, CmdRenewOrigin = 1309, CmdPrint = 1038,
  CmdCopyText = 1046, CmdCutText = 1047, CmdPasteText = 1049, CmdFind = 1052, CmdFindNextMatch = 1054,

  CmdZoomIn = 1350, CmdZoomOut = 1351, CmdZoom100 = 1352, CmdFontLarger = 1355, CmdFontSmaller = 1356,
  CmdFont100 = 1357, CmdFontMonospace = 1358, CmdOpacity = 1359, CmdTransparency = 1360,
  CmdPageUp = 1312, CmdPageDown = 1313, CmdPageTop = 1314, CmdPageBottom = 1315, CmdPageBack = 1316,
  CmdPreviousPage = 1317, CmdNextPage = 1318, CmdPageSwitchDone = 1319, CmdPageClose = 1320,

  CmdSearchNew = 1322, CmdSearchParameters = 1323, CmdSearchReview = 1324,
  CmdAnchorAdd = 1326, CmdAnchorManage = 1327, CmdAnchorImport = 1328, CmdAnchorExport = 1329,
  CmdAnchorClear = 1330,
  CmdHistoryOpen = 1332, CmdHistoryImport = 1333, CmdHistoryExport = 1334, CmdHistoryClear = 1335,
  CmdPreferences = 1337, CmdPrintSetup = 1338,
  CmdScriptConsole = 1340, CmdNetworkConsole = 1341, CmdCookieConsole = 1342, CmdFileManager = 1343,
  CmdGraphicEditor = 1344,
  CmdUserGuide = 1346, CmdAbout = 1349,

  CmdTraceBackFirst = 1483, CmdTraceBackLast = 1582, CmdTraceForwardFirst = 1584, CmdTraceForwardLast = 1683,
  TraceListed = 24,
};

// Messages the window takes besides the system's (276 menu opening, 279
// repaint, 297 deferred update, 328 menu command).
enum : unsigned {
  MsgNotice = 268,
  MsgKeepFinding = 271,
  MsgActivateLayer = 273,
  MsgTraceChanged = 275,
  MsgConnection = 278,
  MsgPageKey = 311,
  // The status light's timer asks the window to flip the light (data1: the bar).
  MsgLedTick = 329,
  // A page asks the browsing store to fetch an address: data1 a ticket of
  // the global exchange holding the address (its value the fetch flags) in
  // the low 32 bits, the fetch mode above.
  MsgStoreFetch = 339,  // 338 is the text console's
};
// Fetch flag of the browsing store: into a new web panel of the subject.
enum : unsigned { FetchNewPanel = 0x10000000 };
enum : unsigned { CanvasReloadFlag = 8 };

// Dialog keys (the codes of OnFormResult).
enum : unsigned {
  KeyFind = 1828, KeyNewSubject = 1835, KeySubjectProperties = 1836, KeyNewPanel = 1843,
  KeyPanelProperties = 1844, KeyPanelList = 1850, KeyLayerList = 1852, KeyOpenDocument = 1854,
  KeyHistory = 1858, KeyPanelDocuments = 1860, KeySearches = 1908, KeySearchDialog = 1911,
  KeyAnchors = 1916, KeyNewAnchor = 1918, KeyFileManager = 1924, KeyOpenSubject = 1929,
  KeyStoreSubject = 1930, KeyOpenLocal = 1931, KeyImportHistory = 1938, KeyExportHistory = 1939,
  KeyImportAnchors = 1940, KeyExportAnchors = 1941, KeyPreferences = 2116, KeyEditor = 1417,
};

enum : unsigned { PreferencesSearchPage = 2128 };

// Result bits of the dialogs.
enum : uint32_t {
  ResultAccepted = 0x1,
  FindPanelWide = 0x4000000,
  FindNextMatch = 0x8000000,
  OpenNewPageBit = 0x1000000,
  OpenRenewBit = 0x2000000,
  SearchesAddress = 0x200000,
  SearchesNext = 0x800000,
  SearchesWalk = 0xC00000,
};

// Placement flags of the dialogs (view flags).
enum : unsigned {
  PlaceAtPointer = 8,
  PlaceBesideParent = 16,
  PlaceFront = 0x200,
  PlaceRemembered = 0x400,
  PlaceCloseSame = 0x800,
};

// Form flags passed to the file manager and the new-item dialogs.
enum : unsigned {
  ChooseOpenFile = 0x4000,
  ChooseSaveFile = 0x8000,
  ChooseWithPattern = 0x40000,
  ChooseNoOverwriteQuestion = 0x20000,
  ChooseIndependent = 0x400000,
  NewItemForm = 0x1000,
  QuestionFlags = 64,
};

// Fetch modes and flags of SURF_MNGR::FetchDocument.
enum : unsigned {
  FetchMode = 8192,
  FetchTyped = 0x30000,
  FetchVisit = 0x10000,
  FetchHome = 0x8010000,
  FetchStartHome = 0x40010000,
  FetchNewPage = 0x8000000,
  FetchRenew = 0x40000000,
};

// Flags of OpenProject, ClosePanel, CloseProject.
enum : unsigned {
  SubjectLastVersion = 20,
  SubjectReadFlag = 0x10,
  SubjectWriteFlags = 24,
  CloseShowNext = 0x20000000,
  CloseRepaint = 0x10000000,
  CloseThenNew = 0x20000000,
};

// Flags of the canvas.
enum : unsigned {
  CanvasRedraw = 0x20000,
  CanvasRaisedRedraw = 0x20100,
  CanvasPreview = 0x20200,
  CanvasSilent = 0x800000,
};

enum : unsigned { CycleForward = 32, CycleBackward = 64 };

// Start-up choices.
enum : int { StartNothing = 0, StartNewSubject = 1, StartLastSubject = 2, StartHomePage = 3 };

// Layout of the window.
enum : int {
  ToolBarHeight = 30,
  StatusBarHeight = 23,
  StatusBarShownFrom = 92,
  OpacityToggleFrom = 601,
  SliderWidth = 250,
  SliderHeight = 30,
};
inline constexpr int DefaultWindowArea[4] = {20, 20, 920, 620};
enum : unsigned { MainViewFlags = 0x201180 };

// The status light's period.
enum : int { LedPeriodMs = 900 };

// Interface texts.
enum : int {
  LitPanel = 59,
  LitAbout = 114,
  LitOpenSubject = 449,
  LitStoreSubject = 450,
  LitImportAnchors = 453,
  LitExportAnchors = 454,
  LitImportHistory = 455,
  LitExportHistory = 456,
  LitSearchKeyHelp = 655,
  LitOpenConnection = 664,
  LitCloseConnection = 665,
  LitClosePanel = 693,
  LitRemovePanel = 694,
  LitClearAnchors = 699,
  LitClearHistory = 700,
  LitExit = 728,
};

// Notice kinds of the status bar.
enum : unsigned { NoticePlain = 0, NoticeInfo = 1, NoticeProgress = 2, NoticeDone = 3, NoticeAlert = 4 };
