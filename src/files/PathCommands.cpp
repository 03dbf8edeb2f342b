// The file-manager window's command dispatcher: what its members, its menus
// and its shortcuts ask for.
#include <cstring>

#include "core/Literals.h"
#include "core/Services.h"
#include "files/FindCard.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Codes are sets of bits, so a click is found with a mask and may arrive together with other bits.
bool IsClick(unsigned code) { return (code & WnClick) != 0; }

// A row value: an "INT4" other than the none marker.
int RowOf(const VRNT& value) {
  // The tag is tested before the conversion, so a text or an empty value gives -1, the same answer
  // as the none marker. Callers need only one test, row >= 0.
  if (value.tag != VRNT::Int4) return -1;
  int row = int(value);
  return row == NoCoordinate ? -1 : row;
}

// Wraps a text as a value, for the folder handed to a new manager window and for the content of
// leaf_text.
VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

// Codes of the tag strip after which the row's pop-ups close: a choice, Tab
// out, a lost focus, Escape or Return.
constexpr unsigned ExpansionClosers = WnConclusion | TnTabForward | TnTabBackward | WnActivate | WnMngrFocusOut;

// The prompt caption: a title, U+000B, then the field label.
void PromptCaption(int title, int field, TEXT<char16_t>& out) {
  // The separator is written even when field is -1: the shell command prompt passes -1 and gets
  // its title followed by U+000B and no label.
  out.Load(Literals[title]).Append(0x000B);
  if (field >= 0) out.Append(Literals[field]);
}

}  // namespace

// The base class sees the notification first, except when the window itself is the sender. After
// that the id alone decides the route: the listing, the members from PmBack to PmWing, or a
// command. The middle test is a range, so a member whose id lies outside it would end up in
// RunCommand.
void PATH_SLCT::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) {
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, id, value, data, code);
  if (id == PmLeafGrid) OnListingNotify(value, data, code);
  else if (id >= PmBack && id <= PmWing) OnMemberNotify(widget, id, value, code);
  else RunCommand(id, value, code);
}

// The commands of menus, shortcuts and the dialog's buttons.
void PATH_SLCT::RunCommand(unsigned id, VRNT const& value, unsigned code) {
  // This stands before the click test because a right press without the click bit would be dropped
  // there.
  if (id == PcOpen && (code & WnRightPress)) {
    LaunchForm(FormOpeners, nullptr, VRNT(), view, WNDW_LSTN::FocusIfOpen, this, PrFileOpeners, 0);
    return;
  }
  // Everything below answers clicks only. row is -1 when the value carries no row, so each command
  // that works on a row tests it first.
  if (!IsClick(code)) return;
  int row = RowOf(value);
  switch (id) {
    case PcOpen:
      // A selected folder is entered in any mode; anything else is launched only from a manager
      // window.
      if (leaf.IsValid() && target_type == FILE_SCAN::Folders) EnterFolder();
      else if (IsManager()) LaunchOpener(nullptr, nullptr, nullptr);
      return;
    case PcOpenWith:
      if (row >= 0) OpenCandidates(row);
      return;
    case PcSortByName:
      SortLeaves(ColumnName);
      return;
    case PcSortBySize:
      SortLeaves(ColumnSize);
      return;
    case PcSortByModified:
      SortLeaves(ColumnModified);
      return;
    case PcRestoreSession:
      RestoreSession();
      return;
    case PcUserGuide:
      FetchSupport();
      return;
    case PcProperties:
      // A negative row gives null without asking the model. The location is inspected only when
      // there is no value at all, so a row without an entry does nothing.
      if (FILE_DSCR* e = row >= 0 ? drct.FindItemAt(row) : nullptr)
        LaunchForm(FormFileProperties, nullptr, VRNT(e, Tag4("FDSC"), VRNT::Record), view, 0, this, PrFileProperties,
                   FfAtPointer);
      else if (value.tag == 0)
        InspectLocation();
      return;
    case PcGoToTarget:
      if (row >= 0) ReachTarget(row);
      return;
    case PcFindMenu:
    case PcFindFiles:
      LaunchForm(FormFindFiles, nullptr, VRNT(&FindCriteria(), Tag4("GLOB"), VRNT::Record), view, 0, this,
                 PrFindCriteria, 0);
      return;
    case PcRename:
      if (IsManager() && row >= 0) {
        // The grid takes the focus before the editor opens, because a focus leaving the grid
        // closes its editor.
        Focalize(&leaf_grid, WfRender);
        leaf_grid.EditField(row, ColumnName);
      }
      return;
    case PcDuplicate:
      if (IsManager() && row >= 0) DuplicateLeaf(row);
      return;
    case PcNewVariant:
      if (IsManager()) {
        // The rows serve only to tell whether something is selected; UpgradeSelection collects the
        // paths itself when it is given null.
        POOL<int> rows;
        if (leaf_grid.LaySelection(rows) > 0) UpgradeSelection(nullptr);
      }
      return;
    case PcCompress:
      if (IsManager()) CreateArchive(PcCompress, nullptr);
      return;
    case PcUpload:
      if (IsManager()) AskRemoteAddress();
      return;
    case PcCopy:
    case PcCut:
    case PcLink:
      if (IsManager()) LoadClipboard(id, nullptr, 0);
      return;
    case PcPaste:
      if (IsManager()) PasteClipboard(nullptr, 0, nullptr);
      return;
    case PcPasteInto:
      // The condition groups as (IsManager() && row >= 0), so the model is asked only when both
      // hold.
      if (FILE_DSCR* e = IsManager() && row >= 0 ? drct.FindItemAt(row) : nullptr)
        if (e->targetType == FILE_SCAN::Folders) {
          // PasteClipboard takes a pointer to the target, and gets one to a local copy instead of
          // the entry's own path.
          TEXT<char16_t> into(e->path);
          PasteClipboard(nullptr, 0, &into);
        }
      return;
    case PcRemove:
    case PcDelete:
      if (IsManager()) DeleteLeaves(id, nullptr);
      return;
    case PcUndoDelete:
      if (IsManager()) RestoreDeleted();
      return;
    case PcInsertPlace:
      if (folder.IsValid()) {
        // The folder path ends in a slash, so the name can follow directly: "/home/" and "docs"
        // give "/home/docs". With no name selected the folder itself becomes the place.
        TEXT<char16_t> place(folder);
        place.Append(leaf);
        InsertPivot(place);
      }
      return;
    case PcBookmarkLocation:
      if (folder.IsValid()) InsertPivot(folder);
      return;
    case PcModifyPlace:
      if (row >= 0) ModifyPivot(row);
      return;
    case PcRemovePlace:
      if (row >= 0) RemovePivot(row);
      return;
    case PcAccept:
      Conclude(CbAccepted);
      return;
    case PcCancel:
    case PcClose:
      Conclude(CbCancelled);
      return;
    case PcPreferences:
      LaunchForm(FormFileManagerPreferences, nullptr, VRNT(), view, WNDW_LSTN::FocusIfOpen, this, PrPreferences, 0);
      return;
    case PcAbout:
      RunForm(FormAbout, nullptr, VRNT(), view, 0, this, 0, nullptr, 0);
      return;
    case PcRefreshPlaces:
      BuildPivots(PbOutlineFolder);
      return;
    case PcFileOpeners:
      LaunchForm(FormOpeners, nullptr, VRNT(), view, WNDW_LSTN::FocusIfOpen, this, PrFileOpeners, 0);
      return;
    case PcActionKeys:
      ShowKeyBindings();
      return;
    case PcViewClipboard:
      // The form receives the address of this window's own model, not a copy of its clipboard.
      LaunchForm(FormPathClipboard, nullptr, VRNT(&drct, Tag4("DRCT"), VRNT::Record), view, WNDW_LSTN::FocusIfOpen,
                 this, PrPathClipboard, 0);
      return;
    case PcLastResults:
      LaunchForm(FormFindResults, nullptr, VRNT(&last_results, Tag4("LIST"), VRNT::Record), view, 0, this,
                 PrFindResults, FindResultsHeader);
      return;
    case PcNewFolder:
    case PcNewDocument: {
      bool folder_wanted = id == PcNewFolder;
      TEXT<char16_t> caption;
      // Folder and document share one prompt. Only the title and the result code differ, and that
      // code is what tells the two answers apart later.
      PromptCaption(folder_wanted ? LiteralNewFolder : LiteralNewDocument, LiteralNamePrompt, caption);
      RunForm(FormPrompt, caption.data, VRNT(), view, WNDW_LSTN::Modal, this,
              folder_wanted ? PrNewFolder : PrNewDocument, nullptr, 0);
      return;
    }
    case PcTreeStructure:
      CyclePanelCount();
      return;
    case PcTwoWings:
      // A window that is itself the wing ends with a cancel; any other window goes through
      // SwitchOriental, as it also does when its wing concludes.
      if (mode & PsWing) Conclude(CbCancelled);
      else SwitchOriental();
      return;
    case PcNewManager:
      // No listener and no result code are given, so the new manager window does not report back
      // to this one. Its caption is null unless the mode asks for this window's label.
      LaunchForm(FormFileManager, (mode & PsInheritCaption) ? label.data : nullptr, TextValue(folder), view, 0,
                 nullptr, 0, unsigned(PsManager) | FfBesideParent);
      return;
    case PcSaveSession:
      // The list of open folders is shared through Global, so it is replaced under the lock, which
      // is held only for the copying.
      Global.lock.On();
      Global.openFolders.Replicate(session);
      Global.lock.Off();
      return;
    case PcOpenTerminal:
      SYST::OpenTerminal(folder.data);
      return;
    case PcRunCommand: {
      TEXT<char16_t> caption;
      PromptCaption(LiteralCommandPrompt, -1, caption);
      RunForm(FormPrompt, caption.data, VRNT(), view, WNDW_LSTN::Modal, this, PrShellCommand, nullptr, 0);
      return;
    }
    default:
      // Menu entries encode a distance as an offset from a base id: PcTraceBackBase + 3 gives
      // ReachTrace(-3), PcTraceForwardBase + 3 gives ReachTrace(3), and PcClimbBase + 2 raises the
      // folder by 2. The base ids are excluded, since their distance would be 0.
      if (id > PcTraceBackBase && id <= PcTraceBackLast) ReachTrace(int(PcTraceBackBase) - int(id));
      else if (id > PcTraceForwardBase && id <= PcTraceForwardLast) ReachTrace(int(id) - int(PcTraceForwardBase));
      else if (id > PcClimbBase && id <= PcClimbLast) RaiseFolder(int(id) - int(PcClimbBase));
      return;
  }
}

// The window's own members, other than the listing.
void PATH_SLCT::OnMemberNotify(WDGT* widget, unsigned id, VRNT const& value, unsigned code) {
  // May be null, so the cases below test it before they read it.
  TEXT<char16_t>* text = value;
  switch (id) {
    case PmBack:
    case PmForward:
      // -1 is one step back and 1 one step forward, for the click and for the menu alike. The
      // OpenPopup test keeps a right press from opening the same menu over itself.
      if (IsClick(code)) ReachTrace(id == PmBack ? -1 : 1);
      else if ((code & WnRightPress) && OpenPopup() != MkTrace) OpenMenu(MkTrace, id == PmBack ? -1 : 1, OmAtPointer);
      else if (code & BnReleasedOutside) CloseRowExpansion();
      return;
    case PmUp:
      if (IsClick(code)) RaiseFolder(1);
      else if ((code & WnRightPress) && OpenPopup() != MkClimb) OpenMenu(MkClimb, 0, OmAtPointer);
      else if (code & BnReleasedOutside) CloseRowExpansion();
      return;
    case PmMenu:
      if ((IsClick(code) || (code & WnRightPress)) && OpenPopup() != MkGeneral) OpenMenu(MkGeneral, -1, OmAtPointer);
      return;
    case PmTelescan:
      if (code & WnActivate) {
        int at = RowOf(telescan_list.value);
        if (FILE_DSCR* e = at >= 0 ? drct.FindItemAt(at) : nullptr) {
          // EnterFolder takes no argument, so the entry must be made the current file before the
          // call.
          SetFileFromEntry(e, at);
          EnterFolder();
        }
      } else if (code & BnReleasedOutside) {
        CloseRowExpansion();
      }
      return;
    case PmOpenerDesk:
      // Choices count only while the desk has the focus.
      if ((code & (DnChosen | WnActivate)) && (opener_desk.state & WsFocused)) {
        // The choice is copied before the pop-ups close, because text points to a value this
        // method does not own.
        TEXT<char16_t> application;
        if (text) application = *text;
        CloseRowExpansion();
        if (application.IsValid()) LaunchOpener(application.data, nullptr, nullptr);
      }
      return;
    case PmLocation:
      if ((code & (DnChosen | WnActivate | WnCommit)) && text) {
        // The mark goes before the focus moves: when the listing gains the focus, OnListingNotify
        // resets a location desk that is still marked as changed.
        location_desk.SetState(WsChanged, 0, 0);
        TEXT<char16_t> typed(*text);
        if (ChangeFolder(typed.data, typed.count, 0, 0)) {
          update |= PsFields | PsAncestorsStale;
          FocusGrid(0);
          Repaint();
        }
      }
      return;
    case PmFilter:
      if ((code & (WnActivate | WnCommit)) && text) {
        filter_text.SetState(WsChanged, 0, 0);
        // An empty pattern is taken over too; only a missing text is ignored.
        pattern = *text;
        LoadFields(LoadBothPhases);
      }
      return;
    case PmPivotSwitch:
      if (IsClick(code) || (code & WnRightPress)) SwitchPivots();
      return;
    case PmPivotList:
    case PmAncestorFirst:
    case PmAncestorSecond:
    case PmBranchTree:
      OnFolderChosen(widget, id, text, code);
      return;
    case PmLeafText:
      if (code & WnValue) {
        leaf_text.SetState(WsChanged, 0, 0);
        TEXT<char16_t> typed(leaf_text.text);
        LocateLeaf(typed, PlKeepText | WfRender | PlPrefix);
        DepictCurrent();
      }
      return;
    case PmTagPalette:
      if ((code & WnActivate) && value.tag == VRNT::Int4) {
        if (FILE_DSCR* e = drct.FindItemAt(leaf_row))
          if (DRCT::WriteMetadata(*e, -1, int(value), nullptr, nullptr)) {
            // The grid is drawn again only after a successful write.
            leaf_grid.update |= WuRedraw;
            leaf_grid.Render(AREA());
          }
      }
      // Tested apart from the choice above, so one notification can both store the tag and close
      // the palette.
      if (code & ExpansionClosers) CloseRowExpansion();
      return;
    case PmWing:
      if ((code & WnConclusion) && widget == wing) SwitchOriental();
      return;
    case PmCarrier:
      if (IsClick(code) && IsManager()) LoadClipboard(PmCarrier, nullptr, 0);
      else if ((code & WnRightPress) && drct.operation && drct.clipboard.IsValid())
        LaunchForm(FormPathClipboard, nullptr, VRNT(&drct, Tag4("DRCT"), VRNT::Record), view, WNDW_LSTN::FocusIfOpen,
                   this, PrPathClipboard, FfAtPointer);
      return;
    default:
      return;
  }
}

// A place, an ancestor panel or the folder tree names a folder to show.
void PATH_SLCT::OnFolderChosen(WDGT* widget, unsigned id, TEXT<char16_t>* text, unsigned code) {
  bool ancestor = id == PmAncestorFirst || id == PmAncestorSecond;
  unsigned where = (code & WnRightPress) ? unsigned(OmAtPointer) : 0u;
  // A right press or context key that also names a folder counts as a choice, not as a request for
  // a menu.
  bool menuPress = (code & (WnRightPress | LnContextKey)) && !((code & WnValue) && text && text->IsValid());
  if (menuPress && id == PmPivotList) {
    if (IsManager() && OpenPopup() != MkPlaces) OpenMenu(MkPlaces, pivot_list.current, where);
    return;
  }
  // A strip click on an ancestor panel is let through, so that it reaches RaiseFolder at the end.
  if (menuPress && !(ancestor && (code & LnStripClick)) && OpenPopup() != MkGeneral) {
    OpenMenu(MkGeneral, -1, where);
    return;
  }
  if ((code & WnValue) && text && text->IsValid()) {
    widget->SetState(WsChanged, 0, 0);
    TEXT<char16_t> target(*text);
    if (!ChangeFolder(target.data, target.count, FILE_SCAN::Folders, 0)) return;
    if (id == PmPivotList) update |= PsFields | PsAncestorsStale | PsKeepPivot;
    else if (id == PmBranchTree) update |= PsFields | PsAncestorsStale | PsKeepBranch;
    else {
      // The first ancestor panel gives 1, the second 2.
      panels_wanted = uint8_t(id - PmAncestorFirst + 1);
      update |= PsFields | PsAncestorsStale;
    }
    if (id == PmPivotList) FocusGrid(0);
    Repaint();
  } else if (ancestor && (code & LnStripClick)) {
    // With two panels shown, the strip of the first climbs two levels and that of the second one.
    RaiseFolder(panels_shown - int(id - PmAncestorFirst));
  }
}

// The listing of the folder's entries.
void PATH_SLCT::OnListingNotify(VRNT const& value, void* data, unsigned code) {
  TEXT<char16_t>* text = value;
  int row = RowOf(value);
  // Tested before the plain value code below, because a commit carries WnValue as well and would
  // otherwise be taken for a change of row.
  if (code & GnEditCommit) {
    if (!(code & WnValue) || !text || leaf_grid.editColumn < 0 || leaf_grid.editColumn >= leaf_grid.columnCount)
      return;
    FILE_DSCR* e = drct.FindItemAt(leaf_grid.editRow);
    unsigned key = leaf_grid.columns[leaf_grid.editColumn].key;
    if (e && key == ColumnComment) {
      TEXT<char16_t> comment(*text);
      DRCT::WriteMetadata(*e, -1, -1, nullptr, &comment);
    } else if (e && key == ColumnName && text->IsValid()) {
      // An empty name is ignored, whereas a comment is written without such a test. RenameLeaf
      // gets a copy, since it reloads the listing.
      TEXT<char16_t> name(*text);
      RenameLeaf(leaf_grid.editRow, name);
    }
    return;
  }
  if (code & WnValue) {
    leaf_grid.SetState(WsChanged, 0, 0);
    if (row_expanded) CloseRowExpansion();
    // This sets leaf, which WriteLeafText then shows, so the order matters.
    SetFileFromEntry(drct.FindItemAt(row), row);
    WriteLeafText(WfRender);
    DepictCurrent();
    return;
  }
  if (code & WnActivate) {
    if (leaf.IsValid() && target_type == FILE_SCAN::Folders) EnterFolder();
    else if (IsManager() && drct.FindItemAt(row)) OpenEntry(row);
    else if (!IsManager()) Conclude(CbAccepted);
    return;
  }
  if (code & WnMngrFocusIn) {
    if (location_desk.state & WsChanged) location_desk.ResetValue(WfRender);
    return;
  }
  if (code & WnScrolled) {
    if (row_expanded) CloseRowExpansion();
    return;
  }
  // data holds the column key itself, converted to a pointer; it must not be dereferenced.
  unsigned key = unsigned(reinterpret_cast<uintptr_t>(data));
  // A click on the selected folder row leaves it selected: a double click
  // (activation above) enters it.
  if (code & GnReselect) return;
  if ((code & GnCaptionPress) && data) {
    SortLeaves(unsigned(reinterpret_cast<uintptr_t>(data)));
    return;
  }
  if (code & GnDragMoved) {
    LoadDirectory();
    leaf_grid.update |= GRID_WDGT::Reload;
    leaf_grid.Distribute();
    return;
  }
  if ((code & (WnRightPress | GnContextKey)) && IsManager() && OpenPopup() != MkEntry) {
    OpenMenu(MkEntry, row, (code & WnRightPress) ? int(OmAtPointer) : 0);
    return;
  }
  if ((code & WnHover) && telescan_list.IsDeployed()) {
    CloseRowExpansion();
    return;
  }
  if ((code & (GnWheelUp | GnWheelDown)) && telescan_list.IsDeployed()) {
    // The wheel turned over the listing is passed on to the open list as a made-up press. Buttons
    // 4 and 5 are wheel up and down in X11, and the point lies one pixel inside the list's corner.
    CRSR_EVNT wheel;
    memset(&wheel, 0, sizeof wheel);
    wheel.kind = EvntPress;
    wheel.button = (code & GnWheelUp) ? 4 : 5;
    wheel.x = telescan_list.area.left + 1;
    wheel.y = telescan_list.area.top + 1;
    telescan_list.OnButtonPress(wheel);
    return;
  }
  if (!IsClick(code) || row < 0) return;
  if (key == ColumnTag && IsManager()) OpenTagPalette(row);
  else if (key == ColumnSize) ReachTarget(row);
  else if (key == ColumnType) ScheduleTelescan(row);
}

// A return of 1 means the press was used. The base class goes first, so the general menu opens
// only for a right press it left unused.
int PATH_SLCT::OnButtonPress(CRSR_EVNT& e) {
  if (WDGT_MNGR::OnButtonPress(e)) return 1;
  if (e.button == 3 && IsManager() && OpenPopup() != MkGeneral) return OpenMenu(MkGeneral, -1, OmAtPointer);
  if (e.doubleClick && preview_icon.area.Contains(e.x, e.y)) {
    OpenViewer();
    return 1;
  }
  return 0;
}

// Shows leaf as it stands, so callers change leaf first; DeleteLeaves, for one, clears it and then
// calls this.
void PATH_SLCT::WriteLeafText(unsigned flags) { leaf_text.SetValue(TextValue(leaf), flags); }
