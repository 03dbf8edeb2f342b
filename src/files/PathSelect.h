// PATH_SLCT: the content of form 35, the file manager (the program's first
// window) and the program's file dialog, over the folder model DRCT. It
// shows a folder in a grid, with places or a folder tree on the left, up to
// two ancestor panels, a location field, a filter, a file-name field with
// type-ahead, a preview picture and a visit trace walked by back and forward.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"
#include "files/Directory.h"
#include "forms/Form.h"
#include "sys/Graphics.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Combo.h"
#include "widgets/Frame.h"
#include "widgets/Grid.h"
#include "widgets/List.h"
#include "widgets/MenuWidget.h"
#include "widgets/Picture.h"
#include "widgets/TagList.h"
#include "widgets/TextField.h"
#include "widgets/Tree.h"
#include "widgets/View.h"
#include "widgets/ViewClient.h"

class FREE_FONT;
class MENU;
struct WTKV;

// Mode bits (the flags given to Configure).
enum : uint32_t {
  PsInheritCaption = 0x1000000,
  PsManager = 0x400000,
  PsWing = 0x200000,
  PsSmall = 0x100000,
  PsSuffixFilter = 0x40000,
  PsNoOverwriteQuestion = 0x20000,
  PsSelectFolder = 0x10000,
  PsSave = 0x8000,
  PsOpen = 0x4000,
};

// Window bits kept in the container's update word beside its own.
enum : uint32_t {
  PsFields = 0x8,                 // the fields need loading
  PsLayout = 0x80,                // lay out before the next paint
  PsFolderChanged = 0x100000,
  PsAncestorsStale = 0x800000,
  PsKeepPivot = 0x4000000,
  PsKeepBranch = 0x8000000,
};

// Flags of BuildPivots.
enum : unsigned {
  PbOutlineFolder = 0x20000,  // select the place holding the folder
  PbFirstBuild = 0x400000,    // the window is being configured
};

// Flags LocateLeaf reads itself; the others pass on to the grid's SetCurrent.
enum : unsigned {
  PlPrefix = 0x40,        // a row whose name begins with the given one matches
  PlKeepText = 0x100000,  // the user is typing in the name field: leave it
};

// Flags of ChangeCurrent (the others pass on to LocateLeaf).
enum : unsigned { CcAddToSelection = 0x1 };

// Flag of TakeLeafSelection: take the rows' full paths, not their names.
enum : unsigned { PtFullPaths = 0x20000000 };

// The lines of a text that name existing items, in order (blanks around each
// line dropped); with addresses a leading "file://" is dropped first.
void ReadPathLines(const TEXT<char16_t>& text, LIST<TEXT<char16_t> >& paths, bool addresses);

// The scan type flag of the window's folder listings.
enum : unsigned { PsListingScan = 0x2000000 };

// Option flag of the places the user added to the places list.
enum : unsigned { PsUserPlace = 0x400 };

// The callers of CreateArchive besides the Compress command.
enum : unsigned { ArchiveFromClipboard = 1037, ArchiveFromResults = 1039 };

// Change bits in the result of the preferences dialog.
enum : unsigned { PrefLanguage = 0x8, PrefPanels = 0x2000, PrefListing = 0x2000000 };

// Colours of the window's own members.
enum : int32_t {
  PsPlacesInk = 0x564280,
  PsTelescanInk = 0xFFBB66,
  PsTelescanGround = 0x212546,
  PsPreviewBorder = 0x999999,
};

// The pop-up menu's kinds (its id while open).
enum : unsigned { MkEntry = 1399, MkPlaces = 1400, MkTrace = 1401, MkClimb = 1402, MkGeneral = 1403 };

// Flag of OpenMenu: place the menu at the pointer.
enum : unsigned { OmAtPointer = 0x4 };

// The folder preview's three posted steps, each 10 ms after the last; data1
// is the container's pointer-event count at the click.
enum : unsigned { MsgTelescanFirst = 324, MsgTelescanSecond = 325, MsgTelescanLast = 326 };
enum : int { TelescanStepMilliseconds = 10 };

// Shared icons of the global data the window shows: the folder (stock 82)
// and the subfolder mark (stock 83).
enum : int { GlobalFolderIcon = 3, GlobalSubfolderIcon = 4 };

// Command ids: menu options, shortcuts and buttons the dispatcher serves.
enum : unsigned {
  PcOpen = CmdOpen,
  PcOpenWith = 1025,
  PcProperties = 1031,
  PcDuplicate = 1041,
  PcNewVariant = CmdNewVariant,
  PcCompress = CmdCompress,
  PcUpload = 1044,
  PcCopy = CmdCopy,
  PcCut = CmdCut,
  PcLink = CmdLink,
  PcPaste = 1049,
  PcPasteInto = 1050,
  PcGoToTarget = 1051,
  PcFindMenu = 1052,
  PcRename = 1058,
  PcRemove = CmdRemove,
  PcDelete = 1061,
  PcAccept = GateOk,
  PcCancel = GateCancel,
  PcUndoDelete = 1073,
  PcClose = GateQuit,
  PcPreferences = 1337,
  // The View menu's orders of the listing, as the column headers sort.
  PcSortByName = 1341,
  PcSortBySize = 1342,
  PcSortByModified = 1343,
  PcUserGuide = 1346,
  PcAbout = 1349,
  PcInsertPlace = 1377,
  PcModifyPlace = 1378,
  PcRemovePlace = 1379,
  PcRefreshPlaces = 1380,
  PcFileOpeners = 1381,
  PcActionKeys = 1382,
  PcViewClipboard = 1383,
  PcFindFiles = 1384,
  PcLastResults = 1385,
  PcNewFolder = 1386,
  PcNewDocument = 1387,
  PcTreeStructure = 1388,
  PcTwoWings = 1389,
  PcNewManager = 1390,
  PcBookmarkLocation = 1391,
  PcSaveSession = 1392,
  PcRestoreSession = 1393,
  PcOpenTerminal = 1394,
  PcRunCommand = 1395,
  // Entries of the trace menus (back, forward) and the climb menu: the
  // entry's distance is its id's offset from the base.
  PcTraceBackBase = 1483,      // ids 1484..1582 step back
  PcTraceBackLast = 1582,
  PcTraceForwardBase = 1584,   // ids 1585..1683 step forward
  PcTraceForwardLast = 1683,
  PcClimbBase = 1685,          // ids 1686..1784 go up
  PcClimbLast = 1784,
};

// Member ids.
enum : unsigned {
  PmBack = 1942,
  PmForward = 1943,
  PmUp = 1944,
  PmLocation = 1945,
  PmFilter = 1946,
  PmMenu = 1947,
  PmPivotSwitch = 1948,
  PmPivotList = 1949,
  PmAncestorFirst = 1950,     // panel k has id PmAncestorFirst + k
  PmAncestorSecond = 1951,
  PmBranchTree = 1952,
  PmLeafGrid = 1953,
  PmPreview = 1954,
  PmLeafText = 1955,
  PmCarrier = 1956,
  PmTelescan = 1957,
  PmTagPalette = 1958,
  PmOpenerDesk = 1959,
  PmWing = 1960,
};

// Result codes under which the window opens its dialogs and views.
enum : unsigned {
  PrUploadAddress = 1812,
  PrFindReplace = 1813,
  PrNewFolder = 1814,
  PrNewDocument = 1815,
  PrShellCommand = 1816,
  PrFindCriteria = 1873,
  PrFindResults = 1879,
  PrPathClipboard = 1881,
  PrPreferences = 1883,
  PrFileOpeners = 1894,
  PrPlaceProperties = 1961,
  PrFileProperties = 1962,
  PrKeysList = 1963,
  PrMagnifier = 1964,
  PrJobWait = 1965,
};

class PATH_SLCT : public WDGT_MNGR, public VIEW_CLNT {
public:
  class LUPE;  // the magnifier window (files/Magnifier.h)

  struct STEP {
    TEXT<char16_t> folder;
    TEXT<char16_t> pattern;
    TEXT<char16_t> leaf;
    int32_t depth = 0;
    int32_t row_offset = 0;
    int32_t column_offset = 0;
  };

  // ---- members, in focus and painting order
  GATE_WDGT back_gate;
  GATE_WDGT forward_gate;
  GATE_WDGT up_gate;
  DESK_WDGT location_desk;
  TEXT_WDGT filter_text;
  GATE_WDGT menu_gate;
  GATE_WDGT pivot_switch;
  LIST_WDGT pivot_list;
  TREE_WDGT branch_tree;
  LIST_WDGT ancestor_lists[2];
  GRID_WDGT leaf_grid;
  ICON_WDGT preview_icon;
  TEXT_WDGT leaf_text;
  RING_WDGT upper_rule;
  RING_WDGT lower_rule;
  GATE_WDGT accept_gate;
  GATE_WDGT second_gate;          // "Cancel", or the clipboard carrier
  MENU_WDGT context_menu;
  LIST_WDGT telescan_list;
  TAGS_WDGT tag_palette;
  DESK_WDGT opener_desk;

  // ---- data
  DRCT drct;
  TEXT<char16_t> folder;          // absolute, ends with '/'
  TEXT<char16_t> pattern;
  TEXT<char16_t> leaf;
  TEXT<char16_t> prompt_text;
  uint32_t mode;
  uint32_t leaf_type;
  uint32_t target_type;
  int32_t leaf_row;
  int32_t depth;
  int32_t typed_length;
  uint32_t sort_word;
  int32_t watch_id;
  VIEW* view;
  void* edited_pivot;
  TEXT<char16_t> proposed_target;  // the place prompt's target as shown
  int32_t telescan_row;
  int32_t explore_job, upgrade_job, upload_job, paste_job, find_job;
  uint8_t close_after_job = 0;  // the window closes once the waited job has ended
  uint8_t pivots_shown;
  uint8_t panel_setting;
  uint8_t panels_wanted;
  uint8_t panels_shown;
  uint8_t ignored_changes;
  uint8_t row_expanded;
  LIST<STEP> trace;
  LIST<TEXT<char16_t> > session;
  LIST<TEXT<char16_t> > last_results;
  TEXT<char16_t> upload_fields;  // the prompt's initial values while it opens
  LIST<TEXT<char16_t> > last_deleted;
  TEXT<short> depth_offsets;
  PATH_SLCT* wing;
  FREE_FONT* list_font;
  FREE_FONT* column_font;
  MENU* app_menu;                 // the menu bar, file-manager windows only

  PATH_SLCT();
  ~PATH_SLCT() override;

  // ---- window: the container side of the chooser
  int Configure(unsigned id, char16_t const* caption, VRNT start, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void Distribute() override;
  PAIR LayMinimumSize() override;
  void Erase() override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnFocusIn(FCLZ_EVNT& e) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int Conclude(unsigned bits) override;
  // While a job runs in the wait: asks whether to stop it; Yes stops it and
  // the window closes once the job has ended. 0 while a job runs.
  int MayClose() override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  // ---- folder display and navigation
  int ChangeFolder(const char16_t* path, long length, unsigned known_type, unsigned flags);
  int ChangeFile(const char16_t* name, long length, unsigned type, unsigned target, int row, unsigned flags);
  int LoadDirectory();
  int LocateLeaf(const TEXT<char16_t>& name, unsigned flags);
  int TakeLeafSelection(LIST<TEXT<char16_t> >& list, unsigned flags);
  // Opens files with an application (given, or the first file's opener);
  // false when no application could be found.
  bool LaunchOpener(const char16_t* application, const char16_t* file, LIST<TEXT<char16_t> >* list);
  // Opens a file row's entry; says so when nothing can open it.
  void OpenEntry(int row);
  int RestoreLeafSelection(LIST<TEXT<char16_t> >& list);
  int EnterFolder();
  int RaiseFolder(int levels);
  int DepictCurrent();
  void UpdateCarrierIcon();
  void CloseRowExpansion();

  // ---- sorting, going to entries, folder properties, the magnifier
  // Sorts by a column and stores the folder's order in its metadata file;
  // false when the column has no sort mode.
  bool SortLeaves(unsigned column);
  // Goes to any path: its folder becomes current, its name the current
  // entry. 0 for an empty path.
  int ChangeCurrent(TEXT<char16_t>& path, unsigned flags);
  // Goes to a symbolic link's target; 0 when the row is no readable link.
  int ReachTarget(int row);
  // Goes to each path, adding each to the selection.
  bool SelectLeaves(LIST<TEXT<char16_t> >& paths);
  // Opens the properties dialog for the current folder itself.
  void InspectLocation();
  // Opens the magnifier or brings it forward.
  int OpenViewer();

  // ---- places, tree, ancestor panels, trace
  void BuildPivots(unsigned flags);
  int OutlinePivot(const TEXT<char16_t>& folder);
  int OutlineBranch(const TEXT<char16_t>& path);
  int BuildAncestorPanels();
  int SwitchPivots();
  int UpdateTrace(STEP* step);
  int AppendTrace();
  int ReachTrace(int n);
  int LoadAncestor(int i);
  int ExtendBranch(TEXT<char16_t>& path, int row);
  int RemoveBranch(TEXT<char16_t>& path);
  int CyclePanelCount();
  int SwitchOriental();

  // ---- context menus: filled anew at each opening
  // 1 when the menu of the kind is shown; 0 when it has no items.
  int OpenMenu(unsigned kind, int row, unsigned flags);
  void AddLeafOptions(MENU_WDGT& menu, int row);
  void AddPivotOptions(MENU_WDGT& menu, int row);
  void AddTraceOptions(MENU_WDGT& menu, int row);
  void AddClimbOptions(MENU_WDGT& menu);
  void AddSessionOptions(MENU_WDGT& menu);

  // ---- row pop-ups
  // Posts the first step of a folder preview (when previews are on and the
  // window has the focus); the row itself when nothing was posted.
  int ScheduleTelescan(int row);
  int OpenTelescan(int row);
  int OpenTagPalette(int row);
  bool OpenCandidates(int row);

  // ---- menu bar, guides, session
  // Enables the options of a menu of the bar that is about to open.
  void UpdateMenu(unsigned menuId);
  // The id of the open context menu, 0 when none is open.
  unsigned OpenPopup() const { return context_menu.IsOpen() ? context_menu.id : 0; }
  int LayWidgetGuide(WDGT* widget, TEXT<char16_t>& text) override;
  // Reopens the saved session's files, each with its type's application,
  // one second apart.
  void RestoreSession();
  // Opens the support page; a notice when it cannot be fetched.
  void FetchSupport();

  // ---- keys
  void ShowKeyBindings();

  // ---- long jobs: submitted, then waited for in form 3
  // Submits the job and waits; the status gets JobStopped when the user
  // closed the wait before the job ended. The job id, or 0 when nothing was
  // submitted. The wait's message names what the job works on when given.
  unsigned RunJobWait(unsigned service, const TEXT<char16_t>& text, VRNT first, VRNT second, int a, int b, int c,
                      int* status, int32_t& job, const TEXT<char16_t>* subject = nullptr);
  // Ends the wait of a job that reported its end (message 321); 1 when the
  // job was one of the window's.
  int EndJobWait(unsigned job);
  void UpgradeSelection(LIST<TEXT<char16_t> >* list);

  // ---- finding files and making archives
  // Searches the current folder by the find criteria into the list; 1 when
  // something was found (also by a search the user stopped).
  int FindMatchingFiles(LIST<TEXT<char16_t> >& list);
  // Searches when the criteria ask for something and shows what was found.
  void StartFileSearch(unsigned formFlags);
  // The results dialog's answers: an action on its paths, or a new search.
  void OnFindResults(VRNT const& value, unsigned bits);
  // Packs the paths (or the selection for the Compress command) into a zip
  // archive in the current folder named after the first; 1 when made.
  int CreateArchive(unsigned command, LIST<TEXT<char16_t> >* list);
  // The clipboard window's answers: paste, compress or remove its selected
  // paths, or reset the clipboard.
  void OnClipboardResult(VRNT const& value, unsigned bits);
  // Asks for the FTP server, user name and password of an upload.
  void AskRemoteAddress();
  // Uploads the selected rows by the prompt's answer (host, user, password);
  // 1 when the job ran.
  int UploadFiles(const TEXT<char16_t>& answer);

  // ---- the path clipboard, the system clipboard and drops
  int CheckSystemClipboard(unsigned flags);
  void LoadClipboard(unsigned operation, LIST<TEXT<char16_t> >* list, unsigned flags);
  void RenderClipboard();
  void PasteClipboard(LIST<TEXT<char16_t> >* list, unsigned operation, const TEXT<char16_t>* destination);
  void ResetClipboard(unsigned flags);
  int HandleDropData(void* data);
  bool PurgeClipboard(unsigned flags);

  // ---- renaming, duplicating, deleting and restoring entries
  int RenameLeaf(int row, TEXT<char16_t>& name);
  void DuplicateLeaf(int row);
  void DeleteLeaves(unsigned command, LIST<TEXT<char16_t> >* paths);
  void RestoreDeleted();

  // ---- the user's places
  int InsertPivot(const TEXT<char16_t>& path);
  int ModifyPivot(int row);
  int RemovePivot(int row);
  int DoPivotEdition(WTKV& pair);
  void CompletePivotEdition(VRNT const& value, unsigned bits);

  // ---- the command dispatcher's steps
  void RunCommand(unsigned id, VRNT const& value, unsigned code);
  void OnMemberNotify(WDGT* widget, unsigned id, VRNT const& value, unsigned code);
  void OnFolderChosen(WDGT* widget, unsigned id, TEXT<char16_t>* text, unsigned code);
  void OnListingNotify(VRNT const& value, void* data, unsigned code);

  // The step now current in the trace, or null.
  STEP* CurrentStep() { return trace.cursor ? &trace.cursor->item : nullptr; }
  // Pixel distance of the current row from the top of the listing.
  int RowOffset();
  int IsManager() const { return (mode & PsManager) != 0; }
  // Repaints the whole content.
  void Repaint();

private:
  void Defaults();
  // Where row's top lies in the window (the rows area's top when the row is
  // not listed).
  int RowTop(int row);
  void MarkRowExpanded();
  static void CancelGuideTip();
  void OnTelescanStep(unsigned code, long stamp);
  void SetFileFromEntry(FILE_DSCR* e, int row);
  void FocusGrid(unsigned flags);
  unsigned ListingFlags() const;
  void WriteLeafText(unsigned flags);
  void NewEntry(const TEXT<char16_t>& name, int folder);
  int TypeAhead(KYBD_EVNT& e);
  int OpenMenuByKey(KYBD_EVNT& e);
  // The text field the user types into (a row's name while it is edited), or null.
  TEXT_WDGT* TypingField();
};

// The key binding table shown by the keys list: label and key value pairs
// ending with a null label.
struct KBND {
  const char16_t* label;
  uint32_t key;
};

// The content of form 35, default-constructed (the form configures it).
WDGT_MNGR* MakeFileManager();

// Starts an application (a program, or a .desktop file's Exec command) with
// the files; the files it was started with are appended to started (when
// given). 1 when a process started.
int StartApplication(const TEXT<char16_t>& application, LIST<TEXT<char16_t> >& targets,
                     LIST<TEXT<char16_t> >* started);
