// The window's changes to entries of the shown folder: renaming in place,
// duplicating, removing to the trash, deleting into the deleted-items folder
// and undoing the last delete; each brings the listing up to date.
#include "core/Literals.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

// Question lists show at most this many paths, then "...".
constexpr int ListedPaths = 25;

// The paths one a line for a question; those of a pending cut skipped when
// the model is given.
void QuestionList(LIST<TEXT<char16_t> >& paths, DRCT* skipHeld, TEXT<char16_t>& text) {
  text.Clear();
  int listed = 0;
  for (auto* n = paths.first; n; n = n->next) {
    if (skipHeld && skipHeld->IsTransient(n->item)) continue;
    if (listed < ListedPaths) text.Append(n->item).Append(0x000A);
    ++listed;
  }
  if (listed >= ListedPaths) text.Append(u"...");
}

}  // namespace

int PATH_SLCT::RenameLeaf(int row, TEXT<char16_t>& name) {
  int done = drct.RenameItem(drct.FindItemAt(row), name);
  if (done == 1) {
    if (row == leaf_row) leaf = name;
    if (depth >= 0 && depth < depth_offsets.count) depth_offsets.data[depth] = short(RowOffset());
    int shown = LoadDirectory();
    leaf_grid.update |= GRID_WDGT::Reload;
    leaf_grid.Distribute();
    shown = LocateLeaf(leaf, WfRender | GsOffset);
    if (drct.clipboard.first) PurgeClipboard(WfRender);
    ignored_changes = 1;
    return shown;
  }
  if (done == -1) {
    Focalize(&leaf_grid, WfRender);
    // Opened from the event loop, once the question's window has gone and the
    // focus it took is back: a focus leaving the grid closes its editor.
    if (view && System.SendMessage(view, MsgEditNameAgain, row, 0)) return 1;
    return leaf_grid.EditField(row, ColumnName);
  }
  return 0;
}

void PATH_SLCT::DuplicateLeaf(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (!e || e->targetType != FILE_SCAN::Files) return;
  TEXT<char16_t> copy(e->path);
  if (!DuplicatePath(copy)) return;
  SYST::CopyFile(e->path.data, copy.data);
  LoadDirectory();
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  TEXT<char16_t> name(copy.data + copy.FindLast('/') + 1);
  LocateLeaf(name, WfRender | GsOffset);
  ignored_changes = 1;
  Focalize(&leaf_grid, WfRender);
  if (leaf_row >= 0) leaf_grid.EditField(leaf_row, ColumnName);
}

void PATH_SLCT::DeleteLeaves(unsigned command, LIST<TEXT<char16_t> >* given) {
  LIST<TEXT<char16_t> > paths;
  if (given) paths = *given;
  else TakeLeafSelection(paths, PtFullPaths);
  TEXT<char16_t> text;
  QuestionList(paths, &drct, text);
  if (text.IsEmpty()) return;
  int literal = command == DiscardToTrash ? LiteralMoveToTrash : LiteralDeletePermanently;
  if (drct.reports->Question(literal, text.data, view, nullptr, AskYesDefault) == AnswerNo) return;
  if (!drct.DiscardItems(command, paths)) return;
  int row = leaf_row;
  int offset = RowOffset();
  LoadDirectory();
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  int rows = drct.LayRowCount();
  if (row >= rows) row = rows - 1;
  if (row < 0) row = 0;
  if (rows > 0) leaf_grid.SetCurrent(row, WfRender | GsNoSelect | GsOffset, offset);
  leaf.Clear();
  WriteLeafText(WfRender);
  DepictCurrent();
  if (command == DiscardToDeleted) last_deleted = paths;
  if (branch_tree.IsVisible())
    for (auto* n = paths.first; n; n = n->next) RemoveBranch(n->item);
  if (drct.clipboard.first) PurgeClipboard(WfRender);
  ignored_changes = 1;
}

void PATH_SLCT::RestoreDeleted() {
  if (!last_deleted.first) return;
  TEXT<char16_t> text;
  QuestionList(last_deleted, nullptr, text);
  if (text.IsEmpty()) return;
  if (drct.reports->Question(LiteralRestoreDeleted, text.data, view, nullptr, AskYesDefault) == AnswerNo) return;
  if (!drct.RestoreItems(last_deleted)) return;
  bool first = true;
  for (auto* n = last_deleted.first; n; n = n->next) {
    TEXT<char16_t> path(n->item);
    while (path.count > 1 && path.data[path.count - 1] == '/') path.Cut(path.count - 1);
    long slash = path.FindLast('/');
    TEXT<char16_t> home(path.data, slash + 1), name(path.data + slash + 1);
    if (home != folder) {
      if (!ChangeFolder(home.data, home.count, FILE_SCAN::Folders, 0)) continue;
      update |= PsFields | PsAncestorsStale;
      LoadFields(LoadBothPhases);
      first = true;
    }
    LocateLeaf(name, WfRender | GsOffset | (first ? 0u : unsigned(GsAdd)));
    first = false;
  }
  last_deleted.Erase();
  ignored_changes = 1;
}
