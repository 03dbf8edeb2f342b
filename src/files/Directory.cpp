// The folder model: scanning, row lookup, the transition marks and the
// listing grid's labels and cells.
#include "files/Directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "files/FolderJobs.h"
#include "forms/Form.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Indexes of the shared icons (the global data makes them in this order).
enum {
  IconFolder = 5, IconPicture = 6, IconMedia = 7, IconText = 8, IconDocument = 9, IconArchive = 10,
  IconData = 11, IconProgram = 13, IconLibrary = 14, IconLink = 15, IconDevice = 16, IconPlain = 17,
  IconFirstTag = 18
};

// The pointer goes into the global icon array, so callers must not free it, and the index is not
// checked.
ICON* SharedIcon(int index) { return &Global.icons[index]; }

// The suffix of a name: the units after its last '.' that is not its first
// unit, a '?' ending the name; null when there is none.
void LaySuffix(const char16_t* name, TEXT<char16_t>& suffix) {
  long end = 0, dot = -1;
  while (name[end] && name[end] != '?') {
    // Later dots overwrite earlier ones: "a.tar.gz" ends with dot at 5 and yields "gz", while
    // ".profile" leaves it at -1.
    if (name[end] == '.' && end > 0) dot = end;
    ++end;
  }
  if (dot < 0) suffix.Clear();
  else suffix.Load(name + dot + 1, end - dot - 1);
}

// Picks an icon by the target's type first, then by suffix, and by the execute permission last. A
// missing suffix gives code 0, which fails every format test and falls through to the permission
// check.
ICON* TypeIcon(FILE_DSCR& e) {
  unsigned type = e.targetType;
  if (type == FILE_SCAN::Folders) return SharedIcon(IconFolder);
  if (type == S_IFBLK || type == S_IFSOCK) return SharedIcon(IconDevice);
  TEXT<char16_t> suffix;
  LaySuffix(e.LayName(), suffix);
  unsigned code = suffix.IsValid() ? SuffixToFormat(suffix.data) : 0;
  if (code & FormatTextual) return SharedIcon(IconText);
  if (code & (FormatPicture | FormatAnimation)) return SharedIcon(IconPicture);
  if (code & (FormatMovie | FormatSound)) return SharedIcon(IconMedia);
  if (code & FormatBinary) return SharedIcon(code == FormatExecutable ? IconProgram : IconLibrary);
  if (code & FormatData) {
    // An icon registered for this very suffix wins over the general data icons. The suffix is
    // valid here, since code is nonzero only when there was one.
    if (ICON* icon = Global.FindIcon(suffix.data)) return icon;
    if (code & FormatDocument) return SharedIcon(IconDocument);
    if (code & FormatArchive) return SharedIcon(IconArchive);
    return SharedIcon(IconData);
  }
  // The owner's execute bit is tested first, so IsBinaryCommand runs only for files that carry it.
  if ((e.targetPermissions & S_IXUSR) && SYST::IsBinaryCommand(e.path.data)) return SharedIcon(IconProgram);
  return SharedIcon(IconPlain);
}

// The user database's name of a user, each byte widened; the last answer is
// kept, since a folder's entries mostly share one owner.
void LayUserName(unsigned uid, TEXT<char16_t>& out) {
  static unsigned lastUid = ~0u;
  static TEXT<char16_t> lastName;
  if (uid != lastUid) {
    // Cleared before the lookup, so a user without a record is remembered with an empty name and
    // not looked up again for the next entry.
    lastName.Clear();
    struct passwd record, *found = nullptr;
    char buffer[1024];
    // getpwuid_r returns 0 with found null when the user does not exist, so both are tested. The
    // name lies in the local buffer and must be loaded before that goes out of scope.
    if (getpwuid_r(uid_t(uid), &record, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
      lastName.Load(found->pw_name);  // bytes widen one to one
    lastUid = uid;
  }
  out = lastName;
}

// A negative size leaves the text as it was, so the caller clears it first. A folder's size is its
// entry count, so 12 gives "(12)"; a file of 1536 bytes gives "1.5 KB".
void SizeText(FILE_DSCR& e, TEXT<char16_t>& out) {
  int64_t size = LayEntrySize(e);
  if (size < 0) return;
  if (e.type == FILE_SCAN::Folders) out.Format(u"(%ld)", long(size));
  else if (size <= 1023) out.Format(u"%ld B", long(size));
  else if (size <= 1048575) out.Format(u"%.1f KB", double(size) / 1024.0);
  else out.Format(u"%.1f MB", double(size) / 1048576.0);
}

}  // namespace

DRCT::DRCT()
    : view(nullptr), type_flags(0), sort_mode(0), name_mode(0), operation(0), has_metadata(0),
      in_transition(0), reports(&StandardFolderReports()) {}

DRCT::~DRCT() { FreeEntries(); }

void DRCT::FreeEntries() { entries.Erase(); }

// Resets the modes and the pending operation but leaves the entries and the clipboard list alone.
// A null view is stored too, and reported as false.
bool DRCT::Configure(VIEW* v, unsigned) {
  type_flags = sort_mode = name_mode = operation = 0;
  has_metadata = in_transition = 0;
  view = v;
  return v != nullptr;
}

// Replaces the whole list, so entry pointers obtained earlier from FindItemAt or FindEntry are
// invalid afterwards.
bool DRCT::Scan(const char16_t* path, const char16_t* wildcards, unsigned typeFlags, unsigned mode,
                unsigned options) {
  // Held until the single exit below. Sort takes the same lock again from inside, so it must allow
  // nesting on one thread.
  lock.On();
  FreeEntries();
  folder = path;
  pattern = wildcards;
  type_flags = typeFlags;
  // Sort returns at once when asked for the current mode; without this reset, rescanning in the
  // same mode would leave the new entries unsorted.
  sort_mode = 0;
  in_transition = 0;
  if (scan.Open(folder.data, pattern.data, type_flags)) {
    for (;;) {
      // The node is appended first and filled in place; the one left over when FindNext finds
      // nothing more is removed again. A failed append ends the loop with the entries read so far.
      auto it = entries.AppendItem(nullptr);
      if (!it.node) break;
      if (!scan.FindNext(it.node->item)) {
        entries.RemoveNode(it.node, 0);
        break;
      }
    }
    entries.cursor = nullptr;
    TEXT<char16_t> meta;
    has_metadata = MakeMetadataPath(folder, meta, MetadataExists | MetadataFolder) ? 1 : 0;
    if (options & ScanStoredSort) {
      FILE_DSCR self;
      self.path = folder;
      // A nonzero value stored for the folder replaces the caller's mode; otherwise the caller's
      // mode stands. Mode 0 skips the sort and keeps the scan order.
      if (ReadMetadata(self) && self.value != 0) mode = self.value;
    }
    if (options & ScanTransition) in_transition = RebuildTransition() ? 1 : 0;
    if (mode != 0 && entries.count > 0) Sort(mode);
  }
  bool open = scan.handle != nullptr;
  lock.Off();
  return open;
}

// Takes constant time for the cursor's row and the one after it, which suits painting from top to
// bottom. With the cursor on row 40, rows 40 and 41 are immediate, while 39 or 42 walk from the
// first node. The shortcuts rely on item.row matching the list position.
FILE_DSCR* DRCT::FindItemAt(int row) {
  if (row < 0 || row >= entries.count) return nullptr;
  auto* c = entries.cursor;
  if (c && c->item.row == row) return &c->item;
  if (c && c->item.row == row - 1 && row > 0) {
    entries.cursor = c->next;
    return c->next ? &c->next->item : nullptr;
  }
  auto* n = entries.first;
  for (int i = 0; n && i < row; ++i) n = n->next;
  if (!n) return nullptr;
  entries.cursor = n;
  return &n->item;
}

// Compares whole paths one entry after another, so the cost grows with the folder.
FILE_DSCR* DRCT::FindEntry(TEXT<char16_t>& path) {
  for (auto* n = entries.first; n; n = n->next)
    if (n->item.path == path) return &n->item;
  return nullptr;
}

bool DRCT::RebuildTransition() {
  if (operation != CmdCut) return false;
  bool marked = false;
  for (auto* c = clipboard.first; c; c = c->next) {
    TEXT<char16_t>& p = c->item;
    long slash = p.FindLast('/');
    // Keeps only paths lying directly in this folder, whose text must end in '/'. For "/a/b/" (5
    // units), "/a/b/c" has its last slash at 4 and passes; "/a/b/c/d" has it at 6 and is skipped.
    if (slash < 0 || slash + 1 != folder.count || !p.Matches(folder.data, 0, folder.count)) continue;
    if (FILE_DSCR* e = FindEntry(p)) {
      AddMarks(*e, MarkTransition);
      marked = true;
    }
  }
  return marked;
}

const char16_t* DRCT::LayColumnLabel(unsigned key) {
  // By column key; the tag column shows a mark, the path and the summary none.
  static const int LabelLiteral[15] = {
      0, 0, LiteralColumnName, LiteralColumnType, LiteralColumnSize, LiteralColumnOwner, LiteralColumnGroup,
      LiteralColumnPermissions, LiteralColumnAccessed, LiteralColumnModified, LiteralColumnLinkTarget, 0,
      LiteralColumnCategories, LiteralColumnComment, 0};
  if (key == ColumnTag)
    return (sort_mode == SortByTag || sort_mode == (SortByTag | SortAscending)) ? nullptr
                                                                                  : u" \u25AA ";
  // The key is unsigned, so this one bound keeps it within the table's 15 slots; a 0 there means
  // no label.
  if (key <= ColumnSummary && LabelLiteral[key]) return Literals[LabelLiteral[key]];
  return nullptr;
}

// Returns 0 with the cell untouched for an unknown key or row, and 1 once the cell is filled.
int DRCT::LayCellValue(int row, unsigned key, CELL& cell) {
  if (key < ColumnPath || key > ColumnSummary) return 0;
  FILE_DSCR* e = FindItemAt(row);
  if (!e) return 0;
  // Metadata is read only when a column from the tag onward needs it, and the mark spares entries
  // already looked up.
  if (key >= ColumnTag && has_metadata && !(LayMarks(*e) & MarkMetadataRead)) ReadMetadata(*e);
  // Cleared up front because several cases below set only some of the fields, and a reused cell
  // would show the previous content.
  cell.icon = nullptr;
  cell.data = 0;
  cell.text.Clear();
  switch (key) {
    case ColumnPath:
      cell.text = e->path;
      break;
    case ColumnName:
      cell.text = e->LayName();
      break;
    case ColumnType:
      cell.data = e->targetType;
      cell.icon = TypeIcon(*e);
      break;
    case ColumnSize:
      // The data value keeps the low 32 bits, sign-extended: 4294967301 becomes 5 and -1 stays -1.
      // The text is made from the full size.
      cell.data = uint64_t(int64_t(int32_t(uint32_t(uint64_t(LayEntrySize(*e))))));
      if (e->type == FILE_SCAN::Link) cell.icon = SharedIcon(IconLink);
      else SizeText(*e, cell.text);
      break;
    case ColumnOwner:
      cell.data = e->targetOwner;
      LayUserName(e->targetOwner, cell.text);
      break;
    case ColumnGroup:
      cell.data = e->targetGroup;
      cell.text.Format(u"%d", int(e->targetGroup));
      break;
    case ColumnPermissions: {
      unsigned p = e->targetPermissions;
      cell.data = p;
      // Three bits per digit: octal 0755 shows as "755". With none of the nine bits set the text
      // stays empty.
      if (p & 0x1FF) cell.text.Format(u"%d%d%d", int((p >> 6) & 7), int((p >> 3) & 7), int(p & 7));
      break;
    }
    case ColumnAccessed:
      cell.data = uint64_t(e->targetAccessTime);
      cell.text.Format(u"%t[%x %H:%M]", long(e->targetAccessTime));
      break;
    case ColumnModified:
      cell.data = uint64_t(e->targetModificationTime);
      cell.text.Format(u"%t[%x %H:%M]", long(e->targetModificationTime));
      break;
    case ColumnLinkTarget:
      if (e->type == FILE_SCAN::Link) SYST::ReadFileLink(e->path.data, cell.text);
      break;
    case ColumnTag:
      // Labels 1 to 6 map to icons 18 to 23; other values show no icon.
      if (e->label >= 1 && e->label <= 6) cell.icon = SharedIcon(IconFirstTag + e->label - 1);
      break;
    case ColumnCategories:
      cell.text = Categories(*e);
      break;
    case ColumnComment:
      cell.text = Comment(*e);
      break;
    case ColumnSummary:
      cell.text.Format(u"%ls (%t[%x])", e->LayName(), long(e->targetModificationTime));
      if (Categories(*e).IsValid()) cell.text.Append(u" [").Append(Categories(*e)).Append(u"]");
      if (Comment(*e).IsValid()) cell.text.Append(u"\n\r/* ").Append(Comment(*e)).Append(u" */    ");
      break;
  }
  // Read last, so that marks changed by the metadata read above are included.
  cell.flags = LayMarks(*e);
  return 1;
}
