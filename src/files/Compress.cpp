// "Compress": a zip archive of files and folders in the current folder,
// named after the first item, whose name is then opened for editing.
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "sys/Paths.h"
#include "sys/Zip.h"

namespace {

// The archive's name for an item: its last segment without its suffix (a
// leading dot is no suffix), then ".zip".
TEXT<char16_t> ArchiveName(const TEXT<char16_t>& item) {
  TEXT<char16_t> path(item);
  while (path.count > 1 && path.data[path.count - 1] == '/') path.Cut(path.count - 1);
  TEXT<char16_t> name(path.data + path.FindLast('/') + 1);
  long end = 0, dot = -1;
  for (; end < name.count && name.data[end] != '?'; ++end)
    if (name.data[end] == '.' && end != 0) dot = end;
  if (dot >= 0) name.Cut(dot);
  name.Append(u".zip");
  return name;
}

}  // namespace

int PATH_SLCT::CreateArchive(unsigned command, LIST<TEXT<char16_t> >* list) {
  LIST<TEXT<char16_t> > items;
  if (list) items = *list;
  else if (command == PcCompress) TakeLeafSelection(items, PtFullPaths);
  if (!items.IsValid() || folder.IsEmpty()) return 0;
  TEXT<char16_t> archive(folder);
  archive.Append(ArchiveName(*items.FirstItem()));
  if (FindFileNode(archive.data)) DuplicatePath(archive);
  AZIP maker;
  if (!maker.MakeArchive(archive, items)) {
    drct.reports->Notice(LiteralArchiveFailed, archive.data, view, NoticeFound);
    return 0;
  }
  LoadDirectory();
  ignored_changes = 1;
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  TEXT<char16_t> name(archive.data + archive.FindLast('/') + 1);
  if (LocateLeaf(name, WfRender | GsOffset) && leaf_row >= 0) {
    Focalize(&leaf_grid, WfRender);
    leaf_grid.EditField(leaf_row, ColumnName);
  }
  return 1;
}
