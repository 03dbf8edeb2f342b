// The file-manager window: sorting by a column with the folder's stored
// order, going to any path or a link's target, and the properties of the
// folder shown.
#include "core/Tag.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/System.h"

namespace {

// Flags LocateLeaf gets when a remembered selection is selected again.
constexpr unsigned ReselectFlags = GsTellScrolled | GsOffset | GsAdd;

// A link's content that does not start at the root or with a drive letter.
bool IsRelative(const TEXT<char16_t>& target) {
  if (target.count > 0 && target.data[0] == '/') return false;
  if (target.count > 2 && target.data[1] == ':' && target.data[2] == '/') return false;
  return true;
}

// The row of the entry with the name, or -1.
int RowOfName(DRCT& drct, const TEXT<char16_t>& name) {
  if (name.IsEmpty()) return -1;
  for (int r = 0, rows = drct.LayRowCount(); r < rows; ++r) {
    FILE_DSCR* e = drct.FindItemAt(r);
    if (e && TEXT<char16_t>(e->LayName()) == name) return r;
  }
  return -1;
}

}  // namespace

bool PATH_SLCT::SortLeaves(unsigned column) {
  LIST<TEXT<char16_t> > selected;
  TakeLeafSelection(selected, 0);
  if (!drct.SortByColumn(column)) return false;
  // The current entry moved with the sort; its row follows it.
  leaf_row = RowOfName(drct, leaf);
  leaf_grid.SetViewable(leaf_row, 0, 0);
  if (depth >= 0 && depth < depth_offsets.count) depth_offsets.data[depth] = short(RowOffset());
  leaf_grid.update |= GRID_WDGT::Reload | WuRedraw;
  leaf_grid.Distribute();
  leaf_grid.ClearSelection(0);
  RestoreLeafSelection(selected);
  leaf_grid.Render(AREA());

  unsigned order = unsigned(drct.LaySortMode());
  if (order == sort_word) order = 0;
  FILE_DSCR self;
  self.path = folder;
  bool read = DRCT::ReadMetadata(self);
  if ((read && self.value != order) || (!read && order != 0))
    DRCT::WriteMetadata(self, int(order), -1, nullptr, nullptr);
  return true;
}

int PATH_SLCT::ChangeCurrent(TEXT<char16_t>& path, unsigned flags) {
  if (path.IsEmpty()) return 0;
  long slash = path.FindLast('/');
  bool changed = false;
  if (slash >= 0) changed = ChangeFolder(path.data, slash + 1, FILE_SCAN::Folders, 0) == 1;
  TEXT<char16_t> name(path.data + slash + 1, path.count - slash - 1);
  ChangeFile(name.data, name.count, 0, 0, -1, 0);
  if (changed) {
    update |= PsAncestorsStale | PsFields;
    Repaint();
  } else {
    LocateLeaf(leaf, (flags & CcAddToSelection ? unsigned(GsAdd) : 0u) | GsTellScrolled | WfRender | GsOffset);
    DepictCurrent();
  }
  return 1;
}

int PATH_SLCT::ReachTarget(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (!e || e->type != FILE_SCAN::Link) return 0;
  TEXT<char16_t> target;
  if (!SYST::ReadFileLink(e->path.data, target) || target.IsEmpty()) return 0;
  if (IsRelative(target)) {
    TEXT<char16_t> whole(folder);
    whole.Append(target);
    target.Take(whole);
  }
  return ChangeCurrent(target, 0);
}

bool PATH_SLCT::SelectLeaves(LIST<TEXT<char16_t> >& paths) {
  bool any = false;
  for (TEXT<char16_t>* p = paths.FirstItem(); p; p = paths.NextItem()) {
    TEXT<char16_t> path(*p);  // ChangeCurrent may move the list's cursor
    if (ChangeCurrent(path, CcAddToSelection) == 1) any = true;
  }
  return any;
}

void PATH_SLCT::InspectLocation() {
  LIST<TEXT<char16_t> > selected;
  TakeLeafSelection(selected, 0);
  int rows = drct.LayRowCount();
  if (!RaiseFolder(1)) return;
  if (update & PsFields) LoadFields(LoadBothPhases);
  TEXT<char16_t> path(folder);
  path.Append(leaf);
  FILE_DSCR* e = drct.FindEntry(path);
  if (!e) return;
  // The exploration may be storing counts on its worker right now.
  __atomic_store_n(&e->targetSize, int64_t(rows), __ATOMIC_RELAXED);
  if (drct.has_metadata && !(LayMarks(*e) & MarkMetadataRead)) DRCT::ReadMetadata(*e);
  // The dialog edits a copy: the nested loop may list the folder again and
  // free the model's entries while it runs.
  FILE_DSCR shown(*e);
  RunForm(FormFileProperties, nullptr, VRNT(&shown, Tag4("FDSC"), VRNT::Record), view, 0, this, PrFileProperties,
          nullptr, FfAtPointer);
  if (!EnterFolder()) return;
  if (update & PsFields) LoadFields(LoadBothPhases);
  RestoreLeafSelection(selected);
}
