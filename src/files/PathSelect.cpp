// The file-manager window: construction, configuration, the two-phase
// refresh and the layout.
#include "files/PathSelect.h"

#include <unistd.h>

#include "core/Literals.h"
#include "core/Services.h"
#include "files/FolderJobs.h"
#include "files/ClipboardForm.h"
#include "files/FindForm.h"
#include "files/FindResults.h"
#include "files/FolderPath.h"
#include "files/KeysForm.h"
#include "files/PreferencesForm.h"
#include "files/MenuBar.h"
#include "files/OpenersForm.h"
#include "files/PropertiesForm.h"
#include "forms/Form.h"
#include "imaging/Alpha.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "sys/Watch.h"
#include "widgets/Globals.h"

namespace {

// The folder with its trailing '/' removed (a lone "/" stays).
void StripSlash(const TEXT<char16_t>& from, TEXT<char16_t>& to) {
  to = from;
  while (to.count > 1 && to.data[to.count - 1] == '/') to.Cut(to.count - 1);
}

bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  return EncodePath(path.data, name) && access(name.data, F_OK) == 0;
}

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

}  // namespace

PATH_SLCT::PATH_SLCT() { Defaults(); }

// Gives the plain fields their starting values and releases nothing, so whatever the pointers own
// must be freed before it is called on a used window.
void PATH_SLCT::Defaults() {
  mode = 0;
  leaf_type = target_type = 0;
  leaf_row = -1;
  depth = 0;
  typed_length = 0;
  sort_word = 0;
  watch_id = -1;
  view = nullptr;
  edited_pivot = nullptr;
  telescan_row = -1;
  explore_job = upgrade_job = upload_job = paste_job = find_job = 0;
  pivots_shown = panel_setting = panels_wanted = panels_shown = ignored_changes = row_expanded = 0;
  wing = nullptr;
  list_font = column_font = nullptr;
  app_menu = nullptr;
}

PATH_SLCT::~PATH_SLCT() {
  // The exploration borrows drct: it ends before drct goes.
  if (explore_job) JoinService(ServiceExploreFolders, unsigned(explore_job), -1);
  explore_job = 0;
  // The fonts come from the font engine's GrantFont, so they are handed back with Detach, not
  // deleted.
  if (list_font) list_font->Detach();
  if (column_font) column_font->Detach();
  list_font = column_font = nullptr;
  delete wing;
  wing = nullptr;
  delete app_menu;
  app_menu = nullptr;
  CloseConsultants();
}

void PATH_SLCT::Erase() {
  trace.Erase();
  session.Erase();
  last_results.Erase();
  last_deleted.Erase();
  depth_offsets.Free();
  WDGT_MNGR::Erase();
  if (list_font) list_font->Detach();
  if (column_font) column_font->Detach();
  delete wing;
  delete app_menu;
  // Comes last, since it nulls the pointers just released. A later Configure then obtains new
  // fonts and the destructor does not free anything twice.
  Defaults();
}

void PATH_SLCT::Repaint() {
  update |= WuRedraw;
  Render(AREA());
}

unsigned PATH_SLCT::ListingFlags() const {
  const GLBL_BLCK& s = Global.settings;
  unsigned flags = PsListingScan;
  // Dot names show only in a manager window whose preference allows them; a file dialog skips them
  // whatever the preference says.
  if (!(IsManager() && !s.hideDotItems)) flags |= FILE_SCAN::SkipHidden;
  if (mode & PsSelectFolder) flags |= FILE_SCAN::Folders;
  if (!s.filterFolderNames) flags |= FILE_SCAN::FoldersPass;
  return flags;
}

int PATH_SLCT::Configure(unsigned newId, char16_t const* caption, VRNT start, WDGT_HLDR* h, unsigned flags) {
  // The base gets an empty value in place of start, which is interpreted further down as a path.
  WDGT_MNGR::Configure(newId, caption, VRNT(), h, flags | McDialog | FfResizable);
  mode = flags;
  view = LayView();
  // Without a view there is nothing to configure for, so this fails before any registration or
  // member setup.
  if (!view) return 0;
  RegisterFolderServices();
  RegisterPropertiesForm();
  RegisterOpenersForm();
  RegisterFindForm();
  RegisterFindResults();
  RegisterClipboardForm();
  RegisterPreferencesForm();
  RegisterKeysForm();
  if (label.IsEmpty()) {
    // The first matching test decides: a manager window gets its own caption even if other mode
    // bits are set, and a dialog that neither selects folders nor saves is an open dialog.
    int literal = IsManager()                ? LiteralFileManagerCaption
                  : (mode & PsSelectFolder) ? LiteralSelectFolderCaption
                  : (mode & PsSave)         ? LiteralSaveCaption
                                            : LiteralOpenCaption;
    SetLabel(Literals[literal], 0);
  }
  if (area.left >= area.right || area.top >= area.bottom)
    area = (mode & PsSmall) ? AREA(0, 0, 700, 400) : AREA(0, 0, 750, 500);
  // Fonts are requested only when missing, so configuring the window again does not take a second
  // grant.
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"lato", 2, 8, 12, nullptr);
  if (!column_font) column_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, FontCondensed | FontRegular, 13, nullptr);

  // The start path: a folder, a folder and a file name, or a pattern.
  TEXT<char16_t> startText;
  if (TEXT<char16_t>* t = start) startText = *t;
  else if (start.tag == VRNT::Wstr && start.units) startText = start.units;
  if (startText.IsValid()) {
    long slash = startText.FindLast('/');
    // Splits after the last '/': "/home/user/a.txt" gives the folder "/home/user/" and the rest
    // "a.txt". Without a slash the folder stays empty and the fallback below chooses it.
    if (slash >= 0) ChangeFolder(startText.data, slash + 1, 0, 1);
    TEXT<char16_t> rest(startText.data + slash + 1, startText.count - slash - 1);
    // A rest containing '*' is a pattern, not a file name, and does not become the current entry.
    if (rest.IsValid() && rest.Find('*') < 0) ChangeFile(rest.data, rest.count, 0, 0, -1, 0);
    if (mode & PsSuffixFilter) {
      long stop = PathStop(startText.data, startText.count);
      long segment = 0;
      for (long i = 0; i < stop; ++i)
        if (startText.data[i] == '/') segment = i + 1;
      long dot = -1;
      // The search starts one past the segment's first character, so a name such as ".profile" has
      // no suffix. For "photo.tar.gz" the last dot wins and the pattern becomes "*.gz".
      for (long i = segment + 1; i < stop; ++i)
        if (startText.data[i] == '.') dot = i;
      if (dot >= 0) pattern.Load(u"*.").Append(startText.data + dot + 1, stop - dot - 1);
    }
  }
  // Reached when the start value gave no folder. The remembered folder is tried first, one for
  // managers and another for dialogs, then the process's working directory.
  if (folder.IsEmpty()) {
    const TEXT<char16_t>& remembered = IsManager() ? Global.folderSettings[GLBL_DATA::StartFolder]
                                                   : Global.folderSettings[GLBL_DATA::SaveFolder];
    if (remembered.IsValid()) {
      ChangeFolder(remembered.data, remembered.count, 0, 1);
    } else {
      char buffer[4096];
      if (getcwd(buffer, sizeof buffer)) {
        TEXT<char16_t> cwd;
        DecodePath(buffer, long(strlen(buffer)), cwd);
        // folder must end with '/', which getcwd leaves off except for the root.
        if (cwd.IsValid() && cwd.data[cwd.count - 1] != '/') cwd.Append('/');
        ChangeFolder(cwd.data, cwd.count, 0, 1);
      }
    }
  }
  if (!drct.view) drct.Configure(view, 0);
  const GLBL_BLCK& s = Global.settings;
  // Each window starts sorted by name, ascending; the preferences add only case folding, folder
  // grouping and numerical order.
  sort_word = SortByName | SortAscending;
  if (!s.sortUpperFirst) sort_word |= SortFolded;
  if (!s.sortFoldersWithFiles) sort_word |= SortGrouped;
  if (s.sortDigitsNumerically) sort_word |= SortNumerical;

  // ---- members
  GATE_WDGT* gates[3] = {&back_gate, &forward_gate, &up_gate};
  static const unsigned gateKeys[3] = {KeyWith(ModOption, KeyLeft), KeyWith(ModOption, KeyRight),
                                       KeyWith(ModOption, KeyUp)};
  for (int i = 0; i < 3; ++i) {
    // Ids, emblems and shortcuts are all computed from i, so the array order back, forward, up
    // must match PmBack, PmForward, PmUp and the emblems 68 to 70.
    gates[i]->Configure(PmBack + i, nullptr, VRNT(), this, WhFollower | WhNoClickFocus);
    gates[i]->SetEmblem(STCK_INDX(68 + i), 2, 0x900);
    gates[i]->shortcut = gateKeys[i];
    AddMember(gates[i], 0, 0, 32, 27, 0);
  }
  location_desk.Configure(PmLocation, Literals[LiteralLocationField], VRNT(), this, LfIcons | LfSelectFirst);
  location_desk.list.rowSpacing = 4;
  for (TEXT<char16_t>* f = Global.startFolders.FirstItem(); f; f = Global.startFolders.NextItem()) {
    // Leaves out the folder already shown and start folders that no longer exist.
    if (*f == folder || !Exists(*f)) continue;
    TEXT<char16_t> shown;
    StripSlash(*f, shown);
    location_desk.list.InsertOption(shown.data, VRNT(), &Global.icons[3], -1, 0, 0);
  }
  AddMember(&location_desk, 0, 0, 100, 25, 0);
  filter_text.Configure(PmFilter, Literals[LiteralFilterField], VRNT(), this, ThTakesReturn);
  AddMember(&filter_text, 0, 0, 125, 25, 0);
  if (IsManager()) {
    menu_gate.Configure(PmMenu, nullptr, VRNT(), this, WhNoClickFocus);
    menu_gate.SetEmblem(STCK_INDX(53), 1, 0);
    AddMember(&menu_gate, 0, 0, 32, 27, 0);
  }
  pivot_switch.Configure(PmPivotSwitch, u"\u2609 \u2609 \u2609 ", VRNT(), this, WhEmblemRight | WhFollower | WhNoClickFocus);
  pivot_switch.SetEmblem(STCK_INDX(80), 1, 0);
  AddMember(&pivot_switch, 0, 0, 140, 20, 0);
  // Starts hidden and disabled because pivots_shown is 0 and the tree is shown first; SwitchPivots
  // swaps the two.
  pivot_list.Configure(PmPivotList, nullptr, VRNT(), this,
                       LfMarks | LfUnderline | LfNoBar | LfFollow | LfMarked | WhHidden | LfReturnGivesFocus | WhDisabled);
  pivot_list.SetColors(PsPlacesInk, CheckPattern, NoCoordinate, 0);
  pivot_list.rowSpacing = 11;
  pivot_list.spacingFixed = 1;
  pivot_list.SetFont(list_font, 0);
  pivot_list.SetPoster(STCK_INDX(117), -15, 0);
  // PbOutlineFolder is not given here: selecting the folder's place is left to LoadFields.
  BuildPivots(PbFirstBuild);
  AddMember(&pivot_list, 0, 0, 140, 100, 0);
  branch_tree.Configure(PmBranchTree, nullptr, VRNT(), this, LfIcons | LfRounded);
  branch_tree.SetPoster(STCK_INDX(118), -80, 0);
  branch_tree.SetIcons(STCK_INDX(83), STCK_INDX(84));
  // The root is row 0. OutlineBranch begins its walk there, and RemoveBranch refuses to remove it.
  branch_tree.MakeRootNode(u"/");
  AddMember(&branch_tree, 0, 0, 140, 100, 0);
  // Dialogs never get ancestor panels: their counts stay 0 and LoadFields calls
  // BuildAncestorPanels only for managers.
  if (IsManager()) {
    for (int i = 0; i < 2; ++i) {
      LIST_WDGT& a = ancestor_lists[i];
      a.Configure(PmAncestorFirst + i, nullptr, VRNT(), this, LfIcons | LfRounded | WhHidden | WhDisabled);
      a.rowSpacing = 4;
      a.SetState(0x2020, 1, 0);
      a.SetPoster(STCK_INDX(118), -92, 0);
      AddMember(&a, 0, 0, 100, 100, 0);
    }
    unsigned n = Global.settings.panelLayout;
    panel_setting = panels_wanted = panels_shown = uint8_t(n > 2 ? 2 : n);
  }
  leaf_grid.Configure(PmLeafGrid, nullptr, VRNT(), this,
                      GhGreen | GhMargin | GhCaptions | GhFirstRow | GhQuiet | (IsManager() ? unsigned(GhMultiple) : 0u));
  // The grid works on the window's own folder model, so drct must outlive the grid's use of it.
  leaf_grid.client = &drct;
  struct COL {
    unsigned key;
    int width;
    bool columnFont;
    unsigned flags;
    // Added to flags in manager windows only, which limits editing names and comments and clicking
    // tags to them.
    unsigned managerFlags;
  };
  static const COL columns[] = {
      {ColumnType, 25, false, GcHover | GcNoCaption, 0},
      {ColumnName, 260, false, GcNamePart | GcPrimary, GcEditable},
      {ColumnSize, 90, true, GcClick | GcGrey | GcRight, 0},
      {ColumnModified, 125, true, GcGrey, 0},
      {ColumnTag, 21, false, 0, GcClick},
      {ColumnComment, 225, false, 0, GcEditable},
      {ColumnAccessed, 125, true, GcGrey, 0},
      {ColumnOwner, 80, false, GcGrey, 0},
      {ColumnPermissions, 50, true, GcGrey, 0},
      {ColumnLinkTarget, 360, false, 0, 0},
      {ColumnPath, 0, false, GcImplode | GcHidden, 0},
      {ColumnSummary, 0, false, GcGuide | GcHidden, 0},
  };

  for (const COL& c : columns)
    leaf_grid.AddColumn(c.key, c.width, c.columnFont ? column_font : nullptr,
                        c.flags | (IsManager() ? c.managerFlags : 0));
  leaf_grid.SetPoster(STCK_INDX(119), -20, 0);
  AddMember(&leaf_grid, 0, 0, 100, 100, 0);
  preview_icon.Configure(PmPreview, nullptr, VRNT(), this, WhPreview | WhDisabled);
  preview_icon.SetBorder(1, 0, PsPreviewBorder);
  preview_icon.zoom = ZoomFit;
  AddMember(&preview_icon, 0, 0, 98, 66, 0);
  leaf_text.Configure(PmLeafText, Literals[LiteralFileNameField], VRNT(), this, 0);
  AddMember(&leaf_text, 0, 0, 100, 25, 0);
  upper_rule.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&upper_rule, 0, 0, 100, 2, 0);
  lower_rule.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&lower_rule, 0, 0, 100, 2, 0);
  accept_gate.Configure(IsManager() ? PcOpen : PcAccept, nullptr, VRNT(), this, WhDefault | WhNoClickFocus);
  AddMember(&accept_gate, 0, 0, 105, 30, 0);
  // In a manager the second button is the clipboard carrier with an emblem; in a dialog it is
  // Cancel.
  second_gate.Configure(IsManager() ? unsigned(PmCarrier) : unsigned(PcCancel), nullptr, VRNT(), this, WhNoClickFocus);
  if (IsManager()) second_gate.SetEmblem(STCK_INDX(85), 1, 0);
  AddMember(&second_gate, 0, 0, 105, 30, 0);
  context_menu.Configure(PopupMenuId, nullptr, VRNT(), this, MmPopup | MmNoMnemonics | MmVertical);
  // This and the next two pop-ups are configured with the window as holder but not added as
  // members, so Distribute gives them no place.
  telescan_list.Configure(PmTelescan, nullptr, VRNT(), this, WhPopup | LfBullets | LfIcons | LfFrozen);
  telescan_list.SetColors(PsTelescanInk, PsTelescanGround, NoCoordinate, 0);
  telescan_list.SetPoster(STCK_INDX(120), 0, 0);
  telescan_list.SetBorder(0, 0, 0);
  tag_palette.Configure(PmTagPalette, nullptr, VRNT(), this, WhPopup);
  opener_desk.Configure(PmOpenerDesk, nullptr, VRNT(), this, WhPopup);
  if (wing) {
    wing->Configure(PmWing, nullptr, TextValue(folder), this, mode | PsWing);
    AddMember(wing, 0, 0, 0, 0, 0);
  }
  if (IsManager() && !(mode & PsWing) && !app_menu) {
    app_menu = new MENU;
    // A failed menu bar does not fail the window: the pointer goes back to null and configuration
    // continues.
    if (!app_menu->Configure(view, Global.productName.data)) {
      delete app_menu;
      app_menu = nullptr;
    }
  }
  TrackDevices(view, 1);
  // Marks everything as stale so that the first LoadFields fills the fields, lists the folder and
  // builds the ancestor panels.
  update |= PsFields | PsFolderChanged | PsAncestorsStale;
  return 1;
}

// The first phase updates the cheap parts, the fields and side views, and suspends the lists. The
// second reads the folder, restores the selection and draws. Given both bits, one call does
// everything.
void PATH_SLCT::LoadFields(unsigned phase) {
  if (phase & LoadBeforePaint) {
    if (row_expanded) CloseRowExpansion();
    back_gate.SetEnabled(trace.cursor && trace.cursor->previous, 0);
    forward_gate.SetEnabled(trace.cursor && trace.cursor->next, 0);
    TEXT<char16_t> parent;
    up_gate.SetEnabled(LayParentFolder(folder, parent), 0);
    // WfRender is added only when both phases run in one call; otherwise the paint between them
    // draws the fields.
    unsigned setter = (phase & LoadAfterPaint) ? WfRender | WfReset : WfReset;
    TEXT<char16_t> shown;
    StripSlash(folder, shown);
    location_desk.SetValue(TextValue(shown), setter);
    filter_text.SetValue(TextValue(pattern), setter);
    leaf_text.SetValue(TextValue(leaf), setter);
    if (pivots_shown) {
      // The keep bits leave the selection in the side view alone for this one refresh; they are
      // cleared at the end.
      if (!(update & PsKeepPivot)) OutlinePivot(folder);
    } else if (!(update & PsKeepBranch)) {
      OutlineBranch(folder);
    }
    if (IsManager() && (update & PsAncestorsStale)) BuildAncestorPanels();
    // The grid still holds the rows of the previous listing, so it stays suspended until the
    // second phase has loaded the new ones.
    leaf_grid.SetState(WsSuspended, 1, 0);
    for (int i = 0; i < panels_shown && i < 2; ++i) ancestor_lists[i].SetState(WsSuspended, 1, 0);
    if (!(phase & LoadAfterPaint)) return;
  }
  if (!(phase & LoadAfterPaint)) return;
  for (int i = 0; i < panels_shown && i < 2; ++i) {
    ancestor_lists[i].SetState(WsSuspended, 0, 0);
    ancestor_lists[i].update |= WuRedraw;
    ancestor_lists[i].Render(AREA());
  }
  LIST<TEXT<char16_t> > selected;
  bool changed = (update & PsFolderChanged) != 0;
  // The selected names must be taken before LoadDirectory replaces the rows. In a folder just
  // entered they mean nothing, and the current entry is located instead.
  if (!changed) TakeLeafSelection(selected, 0);
  // The grid is disabled when LoadDirectory returns 0.
  leaf_grid.SetEnabled(LoadDirectory() ? 1 : 0, 0);
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  if (changed) LocateLeaf(leaf, GsOffset);
  else
    for (TEXT<char16_t>* n = selected.FirstItem(); n; n = selected.NextItem()) LocateLeaf(*n, GsTellScrolled | GsOffset | GsAdd);
  // Lifted only after rows and selection are in place, so the grid is drawn once in its final
  // state.
  leaf_grid.SetState(WsSuspended, 0, 0);
  leaf_grid.update |= WuRedraw;
  leaf_grid.Render(AREA());
  DepictCurrent();
  if (IsManager()) UpdateCarrierIcon();
  if (IsManager() && !(mode & PsWing) && changed) {
    TEXT<char16_t> shown;
    StripSlash(folder, shown);
    if (shown.IsValid()) {
      // Starts from the window's label each time, so folder names do not pile up in the caption.
      // Anything from the section sign on is cut before the folder is added.
      TEXT<char16_t> caption(label);
      long mark = caption.Find(u'\u00A7');
      if (mark >= 0) caption.Cut(mark);
      caption.Append(u"  : :  ").Append(shown);
      view->SetCaption(caption.data);
    }
  }
  // The flags are cleared only here, at the end of the second phase, because both phases read
  // them.
  update &= ~(PsFields | PsFolderChanged | PsAncestorsStale | PsKeepPivot | PsKeepBranch);
  update |= WuContent;
}

// Distribute lays the members out for at least 300 by 250 (per half with a wing).
PAIR PATH_SLCT::LayMinimumSize() { return PAIR(wing ? 600 : 300, 250); }

void PATH_SLCT::Distribute() {
  int W = area.right - area.left, H = area.bottom - area.top;
  // With a wing, A is the width of one half; this window's members fill the left half and the wing
  // takes the right.
  int A = wing ? W / 2 : W;
  if (A < 300) A = 300;
  // The filter field needs a width of 700; below that it shrinks to nothing and the location field
  // takes its room.
  bool wide = A >= 700;
  int F = IsManager() ? 42 : 0;
  int Hm = H < 250 ? 250 : H;
  int n = panels_shown;
  EmplaceMember(&back_gate, 10, 10, 32, 27, 0);
  EmplaceMember(&forward_gate, 44, 10, 32, 27, 0);
  EmplaceMember(&up_gate, 78, 10, 32, 27, 0);
  // For a manager 750 wide this gives 443, so the field ends at 563. The filter follows from 573
  // to 698 and the menu button from 708 to 740, leaving a margin of 10.
  EmplaceMember(&location_desk, 120, 11, A - 130 - F - (wide ? 135 : 0), 25, 0);
  EmplaceMember(&filter_text, A - F - (wide ? 135 : 0), 11, wide ? 125 : 0, 25, 0);
  filter_text.SetVisible(wide ? 1 : 0, 0);
  EmplaceMember(&menu_gate, A - F, 10, IsManager() ? 32 : 0, 27, 0);
  EmplaceMember(&pivot_switch, 10, 47, 140, 20, 0);
  EmplaceMember(&pivot_list, 10, 67, 140, Hm - 153, 0);
  // Same rectangle as the places list, since only one of the two is shown at a time.
  EmplaceMember(&branch_tree, 10, 67, 140, Hm - 153, 0);
  for (int i = 0; i < 2; ++i)
    EmplaceMember(&ancestor_lists[i], 160 + 110 * i, 47, i < n ? 100 : 0, Hm - 133, 0);
  // Each panel moves the grid's left edge by 110 and takes as much off its width, so its right
  // edge stays at A - 10: with A 750 and two panels it starts at 370 and is 370 wide.
  EmplaceMember(&leaf_grid, 150 + 110 * n, 47, A - 160 - 110 * n, Hm - 133, 0);
  // From here on positions are measured up from Hm, so the preview, name field and buttons stay at
  // the bottom while the lists above take up any change in height.
  EmplaceMember(&preview_icon, 10, Hm - 76, 98, 66, 0);
  EmplaceMember(&leaf_text, 118, Hm - 55, A - 243, 25, 0);
  EmplaceMember(&upper_rule, 118, Hm - 75, A - 243, 2, 0);
  EmplaceMember(&lower_rule, 118, Hm - 13, A - 243, 2, 0);
  EmplaceMember(&accept_gate, A - 115, Hm - 75, 105, 30, 0);
  EmplaceMember(&second_gate, A - 115, Hm - 41, 105, 30, 0);
  if (wing) EmplaceMember(wing, A, 0, A, Hm, 0);
  WDGT_MNGR::Distribute();
}

WDGT_MNGR* MakeFileManager() { return new PATH_SLCT; }
