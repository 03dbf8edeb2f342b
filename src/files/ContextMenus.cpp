// The file manager's five pop-up menus, filled anew at every opening so that
// they show the state of that moment: an item that does not apply is left
// out, never shown disabled.
#include "core/Literals.h"
#include "files/PathSelect.h"
#include "widgets/Globals.h"

namespace {

// Look flags of an item.
constexpr unsigned Plain = 0, Ellipsis = MiEllipsis, Separated = MiSeparator, Both = MiEllipsis | MiSeparator;

// Literal numbers of labels that are not the command's own (id - 1024).
enum : int {
  LiteralFileOpeners = 132, LiteralActionKeys = 133, LiteralViewClipboard = 134, LiteralLastResults = 136,
  LiteralAbout = 114, LiteralUserGuide = 111, LiteralClose = 2, LiteralInsert = 4, LiteralModify = 5,
  LiteralRefresh = 11, LiteralRemove = 36, LiteralDelete = 37, LiteralPaste = 25, LiteralUndoLast = 49,
};

// The separator between "Paste into" and the folder's name.
constexpr const char16_t* PasteIntoSeparator = u"  : :  ";

// Offsets of the entry menu from the listing: right of the name column's
// start, a little below the row's top.
enum : int { MenuOffsetX = 137, MenuOffsetY = 11, PointerGap = 2 };

// Menus of at most 24 items show the nearest 24 steps; more ancestors than
// that are not collected.
enum : int { TraceStepLimit = 25, AncestorLimit = 32 };

// One fixed menu item. The row stores the number of its label, and Add looks the text up at each
// opening, so the static tables below do not tie a menu to one language.
struct ITEM_ROW {
  unsigned id;
  int literal;
  uint32_t key;
  unsigned look;
};

void Add(MENU_WDGT& menu, unsigned id, const char16_t* label, uint32_t key, unsigned look, ICON* icon = nullptr) {
  menu.AddOption(id, label, -1, icon, key, look);
}

void Add(MENU_WDGT& menu, const ITEM_ROW& row) { Add(menu, row.id, Literals[row.literal], row.key, row.look); }

// "Undo last <Delete>", with the undo key.
void AddUndoDelete(MENU_WDGT& menu) {
  TEXT<char16_t> label;
  label.Format(Literals[LiteralUndoLast], Literals[LiteralDelete]);
  Add(menu, PcUndoDelete, label.data, KeyWith(ModCommand, 'z'), Separated);
}

// A folder as an item label: its trailing '/' removed, a lone "/" kept.
void FolderLabel(const TEXT<char16_t>& folder, TEXT<char16_t>& out) {
  out = folder;
  while (out.count > 1 && out.data[out.count - 1] == '/') out.Cut(out.count - 1);
}

// Points at the shared global icon; the menu items do not get icons of their own.
ICON* FolderIcon() { return &Global.icons[GlobalFolderIcon]; }

}  // namespace

void PATH_SLCT::CancelGuideTip() {
  // The hook may be unset, in which case there is no tip to cancel.
  if (HelpLink.cancel) HelpLink.cancel();
}

int PATH_SLCT::OpenMenu(unsigned kind, int row, unsigned flags) {
  MENU_WDGT& menu = context_menu;
  // One menu object serves all five kinds. It is closed before its items are freed, then filled
  // again for the new kind.
  if (menu.IsOpen()) menu.Deploy(0, 0, 0, 0);
  if (menu.count) menu.Free();
  menu.id = kind;
  // Cleared so that a row from an earlier opening is not carried over. The entry and places menus
  // set it again when they are about a certain row.
  menu.value = VRNT();
  switch (kind) {
    case MkEntry:
      AddLeafOptions(menu, row);
      break;
    case MkPlaces:
      AddPivotOptions(menu, row);
      break;
    case MkTrace:
      // For this kind the row is a direction and not a position: negative lists the older steps,
      // zero or more the newer ones.
      AddTraceOptions(menu, row);
      break;
    case MkClimb:
      AddClimbOptions(menu);
      break;
    case MkGeneral:
      AddSessionOptions(menu);
      break;
    default:
      break;
  }
  // Nothing was added, for example with no trace or with no ancestor above the root. The method
  // leaves before it touches the grid's state or the tip.
  if (!menu.count) return 0;
  int x, y;
  PAIR size;
  // The climb menu stands above the pointer, so its height is needed, and that is known only once
  // its items are in. With the pointer at y 500 and a menu 120 high it opens at 378. If it cannot
  // be measured, the placing below applies.
  if (kind == MkClimb && menu.Planify(size, 0)) {
    x = lastPointer.x;
    y = lastPointer.y - size.y - PointerGap;
  } else if (flags & OmAtPointer) {
    x = lastPointer.x + PointerGap;
    y = lastPointer.y + PointerGap;
  } else {
    int at = row > 0 ? row : 0;
    // The offset follows the scrolled listing: row 3 with offsetY 10 lies at three row heights
    // less 10. A negative row counts as row 0, and a row past the end opens the menu at the top of
    // the listing.
    int offset = at < drct.LayRowCount() ? at * GRID_WDGT::RowHeight - leaf_grid.offsetY : 0;
    x = leaf_grid.area.left + MenuOffsetX;
    y = leaf_grid.content.top + MenuOffsetY + offset;
  }
  if (!menu.Deploy(1, x, y, 0)) return 0;
  // Set after the menu has really opened, so a failed Deploy leaves no popup state behind.
  leaf_grid.SetState(GRID_WDGT::PopupOpen, 1, 0);
  CancelGuideTip();
  row_expanded = 1;
  return 1;
}

void PATH_SLCT::AddLeafOptions(MENU_WDGT& menu, int row) {
  FILE_DSCR* e = row >= 0 ? drct.FindItemAt(row) : nullptr;
  // No row, or a row without an item, gets the session menu instead, and menu.value stays empty.
  if (!e) {
    AddSessionOptions(menu);
    return;
  }
  // The row travels in the menu's value, so the chosen command can tell which entry it was opened
  // for.
  VRNT at;
  at.SetInt4(row);
  menu.value = at;
  static const ITEM_ROW head[] = {
      {PcProperties, CommandLiteral(PcProperties), KeyWith(ModCommand, 'i'), Ellipsis},
      {PcOpen, CommandLiteral(PcOpen), 0, Separated},
      {PcOpenWith, CommandLiteral(PcOpenWith), 0, Ellipsis},
      {PcCopy, CommandLiteral(PcCopy), KeyWith(ModCommand, 'c'), Separated},
      {PcCut, CommandLiteral(PcCut), KeyWith(ModCommand, 'x'), Plain},
  };
  for (const ITEM_ROW& r : head) Add(menu, r);
  // A link offers the way to its target in the place where other entries offer to make a link.
  if (e->type == FILE_SCAN::Link) Add(menu, {PcGoToTarget, CommandLiteral(PcGoToTarget), 0, Plain});
  else Add(menu, {PcLink, CommandLiteral(PcLink), KeyWith(ModCommand, 'l'), Plain});
  // The target's type is tested, not the entry's own, so a link that leads to a folder can be
  // pasted into as well. An empty clipboard leaves the item out.
  if (e->targetType == FILE_SCAN::Folders && drct.clipboard.IsValid()) {
    TEXT<char16_t> label;
    label.Format(Literals[CommandLiteral(PcPasteInto)], PasteIntoSeparator, e->LayName());
    Add(menu, PcPasteInto, label.data, 0, Plain);
  }
  static const ITEM_ROW tail[] = {
      {PcRename, CommandLiteral(PcRename), KeyF2, Separated},
      {PcDuplicate, CommandLiteral(PcDuplicate), KeyWith(ModCommand, 'd'), Plain},
      {PcNewVariant, CommandLiteral(PcNewVariant), 0, Plain},
      {PcCompress, CommandLiteral(PcCompress), 0, Separated},
      {PcUpload, CommandLiteral(PcUpload), 0, Ellipsis},
      {PcRemove, CommandLiteral(PcRemove), KeyForwardDelete, Separated},
      {PcDelete, CommandLiteral(PcDelete), KeyWith(ModShift, KeyForwardDelete), Plain},
  };
  for (const ITEM_ROW& r : tail) Add(menu, r);
  if (last_deleted.IsValid()) AddUndoDelete(menu);
}

void PATH_SLCT::AddPivotOptions(MENU_WDGT& menu, int row) {
  LIST_WDGT::OPTN* option = row >= 0 ? pivot_list.LayOption(row) : nullptr;
  // The list's cursor is moved to the row the menu is about, before any command is chosen.
  if (option) pivot_list.options.cursor = pivot_list.options.GetNodeAt(row);
  Add(menu, {PcInsertPlace, LiteralInsert, KeyWith(ModShift, KeyF8), Ellipsis});
  // Without a row, or on an option whose key is 0, the menu offers Insert and Refresh, and its
  // value stays empty. An option with another key gets Modify and Remove in place of Refresh, with
  // its row in the value.
  if (row >= 0 && (!option || option->key != 0)) {
    VRNT at;
    at.SetInt4(row);
    menu.value = at;
    Add(menu, {PcModifyPlace, LiteralModify, 0, Both});
    Add(menu, {PcRemovePlace, LiteralRemove, 0, Separated});
  } else {
    Add(menu, {PcRefreshPlaces, LiteralRefresh, 0, Separated});
  }
}

void PATH_SLCT::AddTraceOptions(MENU_WDGT& menu, int row) {
  // Without a current step the menu stays empty, and OpenMenu then returns 0.
  if (!trace.cursor) return;
  bool older = row < 0;
  auto* step = trace.cursor;
  for (int k = 1; k <= TraceStepLimit; ++k) {
    // Walks away from the current step, which is not listed itself, and ends early where the trace
    // ends.
    step = older ? step->previous : step->next;
    if (!step) return;
    TEXT<char16_t> label;
    FolderLabel(step->item.folder, label);
    // The id holds the distance from the current step: the third older folder gets PcTraceBackBase
    // + 3.
    Add(menu, (older ? PcTraceBackBase : PcTraceForwardBase) + unsigned(k), label.data, 0, Plain, FolderIcon());
  }
}

void PATH_SLCT::AddClimbOptions(MENU_WDGT& menu) {
  // Ancestors from the parent up to the root.
  TEXT<char16_t> ancestors[AncestorLimit];
  int n = 0;
  TEXT<char16_t> path(folder);
  while (n < AncestorLimit) {
    // A '?' ends the path proper; what follows it takes no part in the search for parents.
    long stop = path.Find('?');
    if (stop < 0) stop = path.count;
    long end = stop;
    // Without this step the closing '/' would be found as the parent's. "/srv/docs/" has end 9 and
    // its slash at 4, so the cut at 5 leaves "/srv/"; the next round leaves "/".
    if (end > 0 && path.data[end - 1] == '/') --end;  // the last segment's own '/'
    long slash = -1;
    for (long i = end - 1; i >= 0; --i)
      if (path.data[i] == '/') {
        slash = i;
        break;
      }
    // Ends at the root, where no slash is left before end, and also at an empty segment such as
    // "//".
    if (slash < 0 || end <= slash + 1) break;
    path.Cut(slash + 1);
    ancestors[n++] = path;
  }
  // Added from the farthest ancestor down to the parent, which ends up lowest and so nearest to
  // the pointer. The id still counts upwards from the folder: the parent is PcClimbBase + 1.
  for (int k = n; k >= 1; --k) {
    TEXT<char16_t> label;
    FolderLabel(ancestors[k - 1], label);
    Add(menu, PcClimbBase + unsigned(k), label.data, 0, Plain, FolderIcon());
  }
}

// Fills the general menu and also stands in for the entry menu when no item is under it. It leaves
// menu.value alone, so its commands come without a row.
void PATH_SLCT::AddSessionOptions(MENU_WDGT& menu) {
  static const ITEM_ROW settings[] = {
      {PcPreferences, LiteralPreferences, KeyF8, Ellipsis},
      {PcFileOpeners, LiteralFileOpeners, 0, Ellipsis},
      {PcActionKeys, LiteralActionKeys, 0, Plain},
  };
  for (const ITEM_ROW& r : settings) Add(menu, r);
  // View and Paste appear together, and only while the clipboard holds something.
  if (drct.clipboard.IsValid()) {
    Add(menu, {PcViewClipboard, LiteralViewClipboard, 0, Separated});
    Add(menu, {PcPaste, LiteralPaste, KeyWith(ModCommand, 'v'), Plain});
  }
  if (last_deleted.IsValid()) AddUndoDelete(menu);
  Add(menu, {PcFindFiles, LiteralFindFiles, KeyWith(ModCommand, 'f'), Both});
  // Offered once a search has left results to return to.
  if (last_results.IsValid()) Add(menu, {PcLastResults, LiteralLastResults, 0, Plain});
  static const ITEM_ROW rest[] = {
      {PcNewFolder, LiteralNewFolder, KeyWith(ModCommand, 'n'), Separated},
      {PcNewDocument, LiteralNewDocument, KeyWith(ModCommand, 'm'), Plain},
      {PcTreeStructure, LiteralTreeStructure, KeyF3, Plain},
      {PcTwoWings, LiteralTwoWings, KeyF9, Plain},
      {PcNewManager, LiteralNewManager, KeyWith(ModShift, KeyF9), Plain},
      {PcBookmarkLocation, LiteralBookmarkLocation, KeyWith(ModShift, KeyF8), Ellipsis},
      {PcProperties, CommandLiteral(PcProperties), KeyWith(ModCommand, 'i'), Ellipsis},
      {PcSaveSession, LiteralSaveSession, KeyWith(ModCommand, 's'), Separated},
      {PcRestoreSession, LiteralRestoreSession, KeyWith(ModCommand, 'r'), Plain},
      {PcOpenTerminal, LiteralOpenTerminal, KeyWith(ModCommand, 't'), Plain},
      {PcRunCommand, LiteralRunCommand, KeyWith(ModCommand, 'e'), Ellipsis},
  };
  for (const ITEM_ROW& r : rest) Add(menu, r);
  // The product name is appended to a copy, so the shared literal stays unchanged.
  TEXT<char16_t> about(Literals[LiteralAbout]);
  about.Append(Global.productName);
  Add(menu, PcAbout, about.data, 0, Both);
  Add(menu, {PcUserGuide, LiteralUserGuide, 0, Plain});
  Add(menu, {PcClose, LiteralClose, KeyWith(ModCommand, 'q'), Separated});
}
