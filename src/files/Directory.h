// DRCT: the model of one folder as the file manager shows it. It scans the
// folder into a list of entries, keeps them in the order of a sort mode,
// reads each entry's metadata file on demand, marks the entries a pending
// cut will move away, keeps the path clipboard and serves the listing grid
// as its client (column labels, sort mode, row count, cells).
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "widgets/Grid.h"
#include "sys/FileScan.h"

class COPY_CONTEXT;
class VIEW;
class REXP;
class FOLDER_REPORTS;
struct FILE_CARD;

// Entry marks (the 16-bit marks word of FILE_DSCR, low byte first).
enum : unsigned {
  MarkTransition = 0x0002,    // in the clipboard of a pending cut
  MarkMetadataRead = 0x0100,  // the metadata file was looked for
  MarkExplored = 0x0200,      // a folder's entry count was taken
};

// The marks are read with atomic loads: the exploration sets the explored
// mark on its worker while the main thread paints.
inline unsigned LayMarks(const FILE_DSCR& e) {
  return unsigned(__atomic_load_n(&e.marks[0], __ATOMIC_RELAXED)) |
         (unsigned(__atomic_load_n(&e.marks[1], __ATOMIC_RELAXED)) << 8);
}
inline void SetMarks(FILE_DSCR& e, unsigned marks) {
  __atomic_store_n(&e.marks[0], (unsigned char)(marks & 0xFF), __ATOMIC_RELAXED);
  __atomic_store_n(&e.marks[1], (unsigned char)((marks >> 8) & 0xFF), __ATOMIC_RELAXED);
}
inline void AddMarks(FILE_DSCR& e, unsigned bits) {
  if (bits & 0xFF) __atomic_fetch_or(&e.marks[0], (unsigned char)(bits & 0xFF), __ATOMIC_RELAXED);
  if (bits & 0xFF00) __atomic_fetch_or(&e.marks[1], (unsigned char)((bits >> 8) & 0xFF), __ATOMIC_RELAXED);
}

inline void ClearMarks(FILE_DSCR& e, unsigned bits) {
  if (bits & 0xFF) __atomic_fetch_and(&e.marks[0], (unsigned char)~(bits & 0xFF), __ATOMIC_RELAXED);
  if (bits & 0xFF00) __atomic_fetch_and(&e.marks[1], (unsigned char)~((bits >> 8) & 0xFF), __ATOMIC_RELAXED);
}

// A folder entry's count as the exploration stores it (the size fields).
inline int64_t LayEntrySize(const FILE_DSCR& e) { return __atomic_load_n(&e.targetSize, __ATOMIC_RELAXED); }

// Path clipboard operations: the window's command ids.
enum : unsigned { OperationNone = 0, OperationCopy = 1046, OperationMove = 1047, OperationLink = 1048 };

// Discard kinds: the window's command ids.
enum : unsigned { DiscardToTrash = 1060, DiscardToDeleted = 1061 };

// Clipboard node remarks.
enum : unsigned { ClipPasted = 2, ClipSelected = 4 };

// Column keys: the cells DRCT gives the grid.
enum : unsigned {
  ColumnPath = 1, ColumnName = 2, ColumnType = 3, ColumnSize = 4, ColumnOwner = 5, ColumnGroup = 6,
  ColumnPermissions = 7, ColumnAccessed = 8, ColumnModified = 9, ColumnLinkTarget = 10, ColumnTag = 11,
  ColumnCategories = 12, ColumnComment = 13, ColumnSummary = 14,
};

// Sort modes: the column key in the high half, bit 0 ascending, name options.
enum : unsigned {
  SortAscending = 0x1,
  SortFolded = 0x100,
  SortGrouped = 0x200,
  SortNumerical = 0x400,
  SortByName = 0x20000,
  SortBySize = 0x40000,
  SortByModified = 0x90000,
  SortByTag = 0xB0000,
};

// Options of DRCT::Scan.
enum : unsigned {
  ScanStoredSort = 0x40000000,
  ScanTransition = 0x80000000,
};

// Flags of DRCT::MakeMetadataPath.
enum : unsigned {
  MetadataExists = 1,
  MetadataGrant = 2,
  MetadataFolder = 4,
};

class DRCT : public GRID_DATA {
public:
  FILE_SCAN scan;
  LIST<FILE_DSCR> entries;             // display order; the cursor is the row cursor
  LIST<TEXT<char16_t> > clipboard;     // the path clipboard
  TEXT<char16_t> folder;
  TEXT<char16_t> pattern;
  LOCK lock;
  VIEW* view;
  uint32_t type_flags;
  uint32_t sort_mode;
  uint32_t name_mode;
  uint32_t operation;                  // 0, 1046 copy, 1047 cut, 1048 link
  uint8_t has_metadata;
  uint8_t in_transition;
  FOLDER_REPORTS* reports;             // notices, questions and messages

  DRCT();
  ~DRCT() override;
  DRCT(const DRCT&) = delete;
  DRCT& operator=(const DRCT&) = delete;

  bool Configure(VIEW* view, unsigned flags);
  bool Scan(const char16_t* folder, const char16_t* pattern, unsigned type_flags, unsigned sort_mode,
            unsigned options);
  FILE_DSCR* FindItemAt(int row);
  FILE_DSCR* FindEntry(TEXT<char16_t>& path);
  bool RebuildTransition();

  // ---- grid client
  const char16_t* LayColumnLabel(unsigned key) override;
  int LaySortMode() override { return int(sort_mode); }
  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override { return entries.count; }

  // ---- sorting
  bool Sort(unsigned mode);
  bool SortByColumn(unsigned key);

  static int SortNameDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameFoldedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameFoldedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameGroupedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameGroupedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameGroupedFoldedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameGroupedFoldedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortSizeDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortSizeUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortModifiedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortModifiedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortTagDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortTagUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameNumericalUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);
  static int SortNameNumericalDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned);

  // ---- jobs on the service pool
  bool ExploreFolders(SPWN& worker);
  int DismissService(unsigned job, int code);
  int PasteItems(LIST<TEXT<char16_t> >& paths, unsigned operation, TEXT<char16_t>& destination, SPWN& worker);
  int UpgradeItems(LIST<TEXT<char16_t> >& paths, TEXT<char16_t>& request, SPWN& worker);
  int UpgradeFolder(TEXT<char16_t>& folder, REXP& expression, TEXT<char16_t>& replacement,
                    TEXT<char16_t>& output, SPWN& worker);
  bool ReplaceTextInFile(TEXT<char16_t>& path, REXP& expression, TEXT<char16_t>& replacement,
                         TEXT<char16_t>& output);

  // ---- finding files (service 11)
  int FindMatchingItems(FILE_CARD* card, LIST<TEXT<char16_t> >& results, SPWN& worker);
  bool ItemMatchesCard(FILE_DSCR& entry, FILE_CARD& card, REXP& name, REXP& content,
                       LIST<TEXT<char16_t> >& categories);
  void SearchFolder(TEXT<char16_t>& folder, FILE_CARD& card, REXP& name, REXP& content,
                    LIST<TEXT<char16_t> >& categories, LIST<TEXT<char16_t> >& results, SPWN& worker);
  static bool FileHasExpression(TEXT<char16_t>& path, REXP& expression);

  // ---- uploading (service 9): the folder address, user and password in
  // the request, separated by U+000C
  int UploadItems(POOL<int>& rows, TEXT<char16_t>& request, SPWN& worker);

  // ---- path operations, each carrying the entry's metadata file along
  static bool MoveFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to);
  static bool CopyFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to, SPWN& worker,
                            COPY_CONTEXT* context = nullptr);
  static bool LinkFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to);
  static bool DeleteFileEntry(TEXT<char16_t>& path);

  // ---- entry operations
  int RenameItem(FILE_DSCR* entry, TEXT<char16_t>& name);
  bool DiscardItems(unsigned kind, LIST<TEXT<char16_t> >& paths);
  int RestoreItems(LIST<TEXT<char16_t> >& paths);
  bool IsTransient(TEXT<char16_t>& path);
  // The place in the deleted-items folder of a path; false without one.
  static bool MakeStoredPath(const TEXT<char16_t>& path, TEXT<char16_t>& stored);

  // ---- the path clipboard
  void SetOperation(unsigned operation);
  bool AddToClipboard(LIST<TEXT<char16_t> >& paths);
  void ClearTransition();
  void SetTransitive(const int* rows, int count);
  bool ReplicateClipboard(LIST<TEXT<char16_t> >& list);
  bool ImplodeClipboard(TEXT<char16_t>& text);
  bool PurgeClipboard();
  bool SelectClipboardItem(int index, int selected);

  // ---- metadata files
  static bool MakeMetadataPath(TEXT<char16_t>& path, TEXT<char16_t>& out, unsigned flags);
  static bool ReadMetadata(FILE_DSCR& entry);
  static bool WriteMetadata(FILE_DSCR& entry, int value, int tag, TEXT<char16_t>* categories,
                            TEXT<char16_t>* comment);

private:
  void FreeEntries();
  void NumberRows();
  bool SortNames(unsigned mode);
};

// The metadata fields of an entry by what they hold: the categories live in
// the note field, the comment in the remark.
inline TEXT<char16_t>& Categories(FILE_DSCR& e) { return e.note; }
inline TEXT<char16_t>& Comment(FILE_DSCR& e) { return e.remark; }
