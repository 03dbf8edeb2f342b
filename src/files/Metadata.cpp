// Per-file metadata files: a colour tag, categories, a comment and a folder's
// sort mode, kept under the data folder's "fmd/" at the entry's full path
// followed by ".md", as UTF-16 units in machine order.
#include <unistd.h>

#include "files/Directory.h"
#include "sys/Paths.h"
#include "widgets/Globals.h"

namespace {

// Keeps a colour value, a label, categories and a comment for a directory entry in a small file of
// UTF-16 units. The file holds a six-unit header, the categories, one separator and the comment.
// ReadMetadata and WriteMetadata both get the file's name from MakeMetadataPath and must agree on
// this layout.
enum : char16_t { Signature = 0xFB6F, Version = 1, Separator = 0x000C };
constexpr long HeaderUnits = 6;

bool PathExists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  return EncodePath(path.data, name) && access(name.data, F_OK) == 0;
}

}  // namespace

// The path "/home/a/" loses its outer slashes and becomes "home/a.md" below the metadata folder.
// MetadataFolder leaves out the suffix, and MetadataExists is tested before MetadataGrant.
bool DRCT::MakeMetadataPath(TEXT<char16_t>& path, TEXT<char16_t>& out, unsigned flags) {
  out = Global.metaFolder;
  long start = 0, end = path.count;
  if (end > 0 && path.data[0] == '/') start = 1;
  if (end > start && path.data[end - 1] == '/') --end;
  out.Append(path.data + start, end - start);
  if (!(flags & MetadataFolder)) out.Append(u".md");
  if (flags & MetadataExists) return PathExists(out);
  if (flags & MetadataGrant) return GrantPathTrunkFor(out.data, Global.metaFolder.count, PrivateFolderMode) != 0;
  return out.IsValid();
}

bool DRCT::ReadMetadata(FILE_DSCR& entry) {
  // Old values go first, and the mark is set even if reading fails: it tells that a read was
  // tried, not that metadata was found.
  entry.value = 0;
  entry.label = 0;
  Categories(entry).Clear();
  Comment(entry).Clear();
  AddMarks(entry, MarkMetadataRead);
  TEXT<char16_t> path;
  if (!MakeMetadataPath(entry.path, path, MetadataExists)) return false;
  TEXT<char16_t> units;
  if (!units.FromFile(path.data)) return false;
  const char16_t* u = units.data;
  if (units.count < HeaderUnits || u[0] != Signature || u[1] != Version) return false;
  // The high half comes first: units 0x00FF and 0x8040 give 0x00FF8040.
  entry.value = (unsigned(u[2]) << 16) | unsigned(u[3]);
  entry.label = u[4] <= 15 ? (unsigned char)u[4] : 0;
  // The first separator ends the categories, so they must not contain one, while the comment may.
  // Without a separator the whole rest is the comment.
  long k = units.Find(Separator, HeaderUnits);
  if (k >= 0) {
    Categories(entry).Load(u + HeaderUnits, k - HeaderUnits);
    Comment(entry).Load(u + k + 1, units.count - k - 1);
  } else {
    Comment(entry).Load(u + HeaderUnits, units.count - HeaderUnits);
  }
  return true;
}

bool DRCT::WriteMetadata(FILE_DSCR& entry, int value, int tag, TEXT<char16_t>* categories,
                         TEXT<char16_t>* comment) {
  // A negative number or a null pointer keeps the entry's present value, so callers can change one
  // field alone. The entry is changed even if writing then fails.
  if (value >= 0) entry.value = unsigned(value);
  if (tag >= 0) entry.label = (unsigned char)(tag & 0xF);
  if (categories && categories != &Categories(entry)) Categories(entry) = *categories;
  if (comment && comment != &Comment(entry)) Comment(entry) = *comment;
  AddMarks(entry, MarkMetadataRead);
  TEXT<char16_t> path;
  if (!MakeMetadataPath(entry.path, path, MetadataGrant)) return false;
  TEXT<char16_t> units;
  const char16_t header[HeaderUnits] = {Signature, Version, char16_t(entry.value >> 16),
                                        char16_t(entry.value & 0xFFFF), char16_t(entry.label), 0};
  units.Load(header, HeaderUnits);
  units.Append(Categories(entry));
  units.Append(int(Separator));
  units.Append(Comment(entry));
  if (units.count < HeaderUnits + 1) return false;  // out of memory
  return units.ToFile(path.data, PrivateFileMode);
}
