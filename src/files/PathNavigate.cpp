// The file-manager window: changing and listing the folder, locating and
// entering entries, going up, the preview and the clipboard carrier.
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cwctype>

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/FolderPath.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "sys/Watch.h"
#include "widgets/Globals.h"

namespace {

// Moves the window between folders and keeps the current entry, the name field and the list
// selection in step. ChangeFolder only records the new folder and sets update flags; LoadDirectory
// does the reading, and EnterFolder and RaiseFolder ask for it by adding flags and repainting. The
// folder text always gets a closing slash there, which lets other methods append a leaf directly.
// ChangeFile sets the leaf with its types, row and typed length together, and LocateLeaf finds the
// row for a name and completes a typed beginning.
unsigned LinkType(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  if (!EncodePath(path.data, name) || lstat(name.data, &st) != 0) return 0;
  return unsigned(st.st_mode) & FILE_SCAN::TypeMask;
}

// Folds case for comparing names, one 16-bit unit at a time.
unsigned FoldUnit(unsigned c) { return c < 128 ? unsigned(tolower(int(c))) : unsigned(towlower(wint_t(c))) & 0xFFFF; }

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

}  // namespace

// The height of the current row below the top of the visible list. With rows 20 high, row 10 and
// the list scrolled by 150, it is 200 - 150 = 50. It is negative for a row scrolled off above, and
// 0 without a valid row.
int PATH_SLCT::RowOffset() {
  if (leaf_row < 0 || leaf_row >= drct.LayRowCount()) return 0;
  return leaf_row * GRID_WDGT::RowHeight - leaf_grid.offsetY;
}

void PATH_SLCT::FocusGrid(unsigned flags) { Focalize(&leaf_grid, flags); }

// Returns 1 only if the folder changed; the same folder again gives 0. A known_type of 0 means the
// type is looked up on disk. Bit 1 of flags turns off the question about creating a missing
// folder.
int PATH_SLCT::ChangeFolder(const char16_t* path, long length, unsigned known_type, unsigned flags) {
  TEXT<char16_t> p;
  if (!CleanFolderPath(path, length, folder, p)) return 0;
  // LinkType does not follow links, so a link shows up as such and is resolved here; the folder
  // then holds the target's path.
  unsigned type = known_type ? known_type : LinkType(p);
  if (type == FILE_SCAN::Link) {
    type = ResolveFileLink(p);
    if (!type) {
      DisplayNotice(Literals[LiteralFileNotFound], p.data, view, 0, 0);
      return 0;
    }
  }
  if (!type) {
    if (flags & 1) return 0;
    if (!ConfirmQuestion(Literals[LiteralCreateFolderQuestion], p.data, view, nullptr, 0)) return 0;
    TEXT<char> name;
    // Creates the last level only, so a missing parent makes the change fail.
    if (!EncodePath(p.data, name) || mkdir(name.data, 0777) != 0) return 0;
    type = FILE_SCAN::Folders;
  }
  if (type != FILE_SCAN::Folders) {
    DisplayNotice(Literals[LiteralRegularFileExists], p.data, view, 0, 0);
    return 0;
  }
  if (p.data[p.count - 1] != '/') p.Append('/');
  if (p == folder) return 0;
  // Has to be taken before leaf_row is reset below, since RowOffset reads it. It is stored under
  // the old depth for a later return.
  int offset = RowOffset();
  if (depth >= 0 && depth < depth_offsets.count) depth_offsets.data[depth] = short(offset);
  if (STEP* s = CurrentStep()) UpdateTrace(s);
  folder.Take(p);
  leaf.Clear();
  leaf_type = target_type = 0;
  leaf_row = -1;
  typed_length = -1;
  depth = CountSlashes(folder);
  // Grows the offsets until depth is a valid index; a depth not visited yet starts with 100.
  while (depth_offsets.count < depth + 1) {
    long n = depth_offsets.count;
    depth_offsets.Append(100);
    if (depth_offsets.count == n) break;  // out of memory
  }
  AppendTrace();
  panels_wanted = panel_setting;
  update |= PsFolderChanged;
  return 1;
}

int PATH_SLCT::ChangeFile(const char16_t* name, long length, unsigned type, unsigned target, int row,
                          unsigned flags) {
  leaf.Load(name, length);
  leaf_type = type;
  target_type = target;
  leaf_row = row;
  typed_length = int(leaf.count);
  // A new name withdraws the permission to overwrite without asking, so Conclude asks again. Bit 1
  // of flags keeps it.
  if (!(flags & 1) && leaf.IsValid()) mode &= ~PsNoOverwriteQuestion;
  return leaf.IsValid();
}

void PATH_SLCT::SetFileFromEntry(FILE_DSCR* e, int row) {
  if (e) {
    ChangeFile(e->LayName(), -1, e->type, e->targetType, row, 0);
  } else {
    ChangeFile(u"", 0, 0, 0, -1, 0);
    typed_length = 0;
  }
}

int PATH_SLCT::LoadDirectory() {
  // The exploring job was given the address of drct, so it is cancelled before Scan refills that
  // object.
  if (explore_job) CancelService(ServiceExploreFolders, unsigned(explore_job));
  explore_job = 0;
  // The watch on the old folder is dropped while drct.scan still describes it; the new one is set
  // after the scan.
  if (drct.folder.IsValid() && (update & PsFolderChanged)) TrackFolder(drct.scan, view, 0);
  CRSR* before = view ? view->currentCursor : nullptr;
  SetViewCursor(view, &Global.cursors[12]);
  int done = drct.Scan(folder.data, pattern.data, ListingFlags(), sort_word, ScanStoredSort | ScanTransition);
  SetViewCursor(view, before);
  if (!done) return 0;
  if (update & PsFolderChanged) watch_id = TrackFolder(drct.scan, view, 1);
  if (drct.LayRowCount() > 0) {
    VRNT zero;
    zero.SetInt4(0);
    explore_job = int32_t(SubmitService(ServiceExploreFolders, nullptr, VRNT(&drct, Tag4("DRCT"), VRNT::Record), zero,
                                        0, 0, 0, nullptr));
  }
  return done;
}

// Selects the first row whose name equals the given one, ignoring case, or merely begins with it
// under PlPrefix. Returns 0 if there is none, and then keeps the text as leaf with both types 0.
int PATH_SLCT::LocateLeaf(const TEXT<char16_t>& name, unsigned flags) {
  int rows = drct.LayRowCount();
  // These two flags are meant for this method alone and are taken out before the rest goes to the
  // widgets.
  unsigned grid = flags & ~(PlPrefix | PlKeepText);
  int found = -1;
  FILE_DSCR* e = nullptr;
  if (name.IsValid() && rows > 0) {
    for (int r = 0; r < rows; ++r) {
      FILE_DSCR* c = drct.FindItemAt(r);
      if (!c) break;
      const char16_t* n = c->LayName();
      long i = 0;
      for (; i < name.count; ++i)
        if (!n[i] || FoldUnit(n[i]) != FoldUnit(name.data[i])) break;
      // The whole given text has matched; without PlPrefix the row's name must end here too.
      if (i == name.count && ((flags & PlPrefix) || !n[i])) {
        found = r;
        e = c;
        break;
      }
    }
  }
  // A copy, because ChangeFile rewrites leaf and the caller may have passed leaf itself.
  TEXT<char16_t> given(name);
  if (found < 0) {
    ChangeFile(given.data, given.count, 0, 0, -1, 0);
    typed_length = 0;
    leaf_grid.ClearSelection(grid);
    return 0;
  }
  long nameLength = wstrlen(e->LayName());
  int offset = (depth >= 0 && depth < depth_offsets.count) ? depth_offsets.data[depth] : 0;
  if (nameLength == given.count) {
    ChangeFile(given.data, given.count, e->type, e->targetType, found, 0);
    if (!(flags & PlKeepText)) leaf_text.SetValue(TextValue(leaf), grid);
    return leaf_grid.SetCurrent(found, grid, offset) && leaf_grid.current == found;
  }
  // Completes the name only with the caret at the end, and only for another row or a longer text.
  // After "rea" became "readme", deleting the added "dme" leaves 3 characters, not more than the
  // typed 3, so the tail is not put back.
  if ((found != leaf_row || given.count > typed_length) && leaf_text.caret == int(leaf_text.text.count)) {
    ChangeFile(e->LayName(), -1, e->type, e->targetType, found, 0);
    typed_length = int(given.count);
    leaf_text.SetValue(TextValue(leaf), grid);
    // Selects the added part: for "rea" and "readme" it starts at 3 and is 6 - 3 = 3 long, so
    // further typing can replace it.
    leaf_text.SetSelection(typed_length, int(leaf.count) - typed_length, WfRender);
    return leaf_grid.SetCurrent(found, grid & ~GsOffset, 0) && leaf_grid.current == found;
  }
  // A beginning that is not completed stays as typed; its types are 0 because it is not the row's
  // full name.
  ChangeFile(given.data, given.count, 0, 0, found, 0);
  if (!(flags & PlKeepText)) leaf_text.SetValue(TextValue(leaf), grid);
  return leaf_grid.SetCurrent(found, (grid & ~(GsOffset | GsRemove)) | GsRemove, 0) && leaf_grid.current == found;
}

int PATH_SLCT::TakeLeafSelection(LIST<TEXT<char16_t> >& list, unsigned flags) {
  POOL<int> rows;
  int n = leaf_grid.LaySelection(rows);
  for (int i = 0; i < n; ++i) {
    FILE_DSCR* e = drct.FindItemAt(rows.data[i]);
    if (!e) continue;
    TEXT<char16_t> t((flags & PtFullPaths) ? e->path.data : e->LayName());
    list.AppendItem(&t);
  }
  return n > 0;
}

int PATH_SLCT::RestoreLeafSelection(LIST<TEXT<char16_t> >& list) {
  // GsAdd keeps the rows found before, so the selection builds up name by name.
  for (TEXT<char16_t>* n = list.FirstItem(); n; n = list.NextItem()) LocateLeaf(*n, GsTellScrolled | GsOffset | GsAdd);
  return list.IsValid();
}

int PATH_SLCT::EnterFolder() {
  TEXT<char16_t> path(folder);
  path.Append(leaf);
  TEXT<char> name;
  // Read permission is tested first, so an unreadable folder leaves the present one in place.
  if (EncodePath(path.data, name) && access(name.data, R_OK) == 0 && ChangeFolder(path.data, path.count, leaf_type, 0)) {
    update |= PsFields | PsAncestorsStale;
    FocusGrid(0);
    Repaint();
    return 1;
  }
  DisplayNotice(Literals[LiteralNoRightsToOpenFolder], path.data, view, 0, 0);
  return 0;
}

int PATH_SLCT::RaiseFolder(int levels) {
  TEXT<char16_t> copy(folder);
  for (; levels > 1; --levels) {
    long at = SecondLastSlash(copy.data, copy.count);
    if (at < 0) break;
    copy.Cut(at + 1);
  }
  long at = SecondLastSlash(copy.data, copy.count);
  if (at < 0) return 0;
  // From "/a/b/" the second last slash is at 2, so the name is 5 - 2 - 2 = 1 character, "b", and
  // the new folder is "/a/".
  TEXT<char16_t> name(copy.data + at + 1, copy.count - at - 2);
  if (!ChangeFolder(copy.data, at + 1, FILE_SCAN::Folders, 0)) return 0;
  // Makes the folder just left the current entry of its parent. The row is -1 because the parent
  // has not been listed yet.
  ChangeFile(name.data, name.count, FILE_SCAN::Folders, FILE_SCAN::Folders, -1, 0);
  update |= PsFields | PsAncestorsStale;
  FocusGrid(0);
  Repaint();
  return 1;
}

int PATH_SLCT::DepictCurrent() {
  TEXT<char16_t> path;
  // For anything but a regular file the path stays empty, and the magnifier and preview are given
  // that.
  if (leaf.IsValid() && target_type == FILE_SCAN::Files) path.Load(folder).Append(leaf);
  if (VIEW* lupe = FindConsultant(PrMagnifier)) {
    long slash = path.FindLast('/');
    lupe->SetCaption(path.data + slash + 1);
    lupe->SetNotice(path.data, 0);
  }
  return preview_icon.SetImage(path.data, WfRender);
}

void PATH_SLCT::UpdateCarrierIcon() {
  int stock = 85;
  if (drct.clipboard.IsValid()) {
    if (drct.operation == PcCopy) stock = 86;
    else if (drct.operation == PcCut) stock = 87;
    else if (drct.operation == PcLink) stock = 88;
  }
  second_gate.SetEmblem(STCK_INDX(stock), 1, 0);
  second_gate.SelectEmblem(0, WfRender);
}

void PATH_SLCT::CloseRowExpansion() {
  WDGT* popups[4] = {&context_menu, &telescan_list, &tag_palette, &opener_desk};
  // Hides only the popups that are open, then clears the grid's popup state and the row marks, so
  // that Conclude finds nothing expanded.
  for (WDGT* w : popups)
    if (w->IsDeployed()) w->Deploy(0, 0, 0, FcHiding);
  leaf_grid.SetState(GRID_WDGT::PopupOpen, 0, 0);
  telescan_row = -1;
  row_expanded = 0;
}
