// The libraries of gradients, patterns and filters of the drawing settings:
// built-in resources, loading a folder, saving a resource as a new file and
// the lookups.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <type_traits>

#include "editor/DrawDesk.h"
#include "sys/FileScan.h"
#include "sys/Paths.h"

namespace {

// The built-in gradient: diagonal, curved, dark blue to violet both ways.
RAMP_CARD BuiltinCard() {
  RAMP_CARD c{};
  c.shape = 3;
  c.curve = 0;
  c.midpoint1 = c.midpoint2 = 50;
  c.start1 = c.start2 = 0x000020;
  c.end1 = c.end2 = 0x8040FF;
  c.opacity1 = c.endOpacity1 = c.opacity2 = c.endOpacity2 = 100;
  return c;
}

// The longest file name a folder entry may have, in bytes.
constexpr long NameLimit = 255;

// Orders patterns and filters by the word after the signature: built-in
// and hand-made resources before those made from pictures.
template<class R> int CompareSettings(const R& a, const R& b, unsigned) {
  return a.settings > b.settings ? 1 : (a.settings < b.settings ? -1 : 0);
}

// Adds every file of the folder that the mask takes, in the folder's order;
// an unreadable file stays in the library as an empty resource.
template<class R> int LoadFolder(LIST<R>& list, const TEXT<char16_t>& folder, const char16_t* mask) {
  FILE_SCAN scan;
  if (folder.IsValid() && scan.Open(folder.data, mask, FILE_SCAN::Files)) {
    FILE_DSCR entry;
    while (scan.FindNext(entry)) {
      typename LIST<R>::NODE* node = list.MakeNode(nullptr, -2);
      if (!node) break;
      node->item.FromFile(entry.path.data);
    }
  }
  if constexpr (!std::is_same_v<R, RAMP>) list.SortLinked(&CompareSettings<R>);  // stable
  return list.count;
}

// The resource's name as a file name: '/', NUL and control characters
// become '_', leading dots go, and an empty name becomes "_".
void CleanName(const TEXT<char16_t>& name, TEXT<char16_t>& out) {
  out.Clear();
  long i = 0;
  while (i < name.count && name.data[i] == '.') ++i;
  for (; i < name.count; ++i) {
    char16_t c = name.data[i];
    out.Append(c == '/' || c < 0x20 || c == 0x7F ? char16_t('_') : c);
  }
  if (out.IsEmpty()) out.Load(u"_");
}

// Bytes the file name takes on disk; -1 when it cannot be encoded.
long EncodedLength(const TEXT<char16_t>& name) {
  TEXT<char> bytes;
  return EncodePath(name.data, bytes) ? long(bytes.count) : -1;
}

// Cuts the name (never inside a surrogate pair) until it and the suffix fit.
void FitName(TEXT<char16_t>& name, const char16_t* suffix) {
  for (;;) {
    TEXT<char16_t> whole(name);
    whole.Append(suffix);
    long n = EncodedLength(whole);
    if (n >= 0 && n <= NameLimit) return;
    if (name.count <= 1) return;
    long cut = name.count - 1;
    if (cut > 0 && name.data[cut] >= 0xDC00 && name.data[cut] <= 0xDFFF && name.data[cut - 1] >= 0xD800 &&
        name.data[cut - 1] <= 0xDBFF)
      --cut;
    name.Cut(cut);
  }
}

// Reserves a new file for the resource: the folder, as many '_' as needed
// before the name, and the suffix; the file is made exclusively so that no
// other resource's file is ever overwritten. path gets the file's path.
bool ReserveFile(const TEXT<char16_t>& folder, const TEXT<char16_t>& name, const char16_t* suffix,
                 TEXT<char16_t>& path) {
  TEXT<char16_t> file;
  CleanName(name, file);
  FitName(file, suffix);
  file.Append(suffix);
  for (;;) {
    path.Load(folder.data, folder.count).Append(file);
    TEXT<char> bytes;
    if (!EncodePath(path.data, bytes)) return false;
    int fd = open(bytes.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
    file.Prepend('_');
    if (EncodedLength(file) > NameLimit) return false;
  }
}

template<class R> R* AppendResource(LIST<R>& list, const TEXT<char16_t>& folder, R& resource, const char16_t* suffix) {
  TEXT<char16_t> path;
  if (!folder.IsValid() || !ReserveFile(folder, resource.name, suffix, path)) return nullptr;
  if (!resource.ToFile(path.data)) {
    TEXT<char> bytes;
    if (EncodePath(path.data, bytes)) unlink(bytes.data);
    return nullptr;
  }
  return list.AppendItem(&resource);
}

// Empties a library and adds one empty resource (uid 1) read from the
// built-in file; true when the read succeeded.
template<class R> bool LoadBuiltin(LIST<R>& list, const TEXT<char16_t>& folder, const char16_t* name) {
  list.Erase();
  typename LIST<R>::NODE* node = list.MakeNode(nullptr, -2);
  if (!node || !folder.IsValid()) return false;
  TEXT<char16_t> path(folder);
  path.Append(name);
  return node->item.FromFile(path.data) != 0;
}

}  // namespace

void DRAW_DESK::InitGradients() {
  gradientUid = 0;
  gradients.Erase();
  LIST<RAMP>::NODE* node = gradients.MakeNode(nullptr, -2);
  RAMP_CARD card = BuiltinCard();
  if (node && node->item.Configure(&card)) gradientUid = node->uid;
}

void DRAW_DESK::InitPatterns() {
  patternUid = 0;
  if (LoadBuiltin(patterns, patternFolder, BuiltinPattern)) patternUid = patterns.cursor->uid;
}

void DRAW_DESK::InitFilters() {
  SetFilterUid(0);
  for (TOOL_CASE& t : tools) t.filterUid = 0;
  if (LoadBuiltin(filters, filterFolder, BuiltinFilter)) SetFilterUid(filters.cursor->uid);
}

int DRAW_DESK::LoadGradients() {
  int n = LoadFolder(gradients, gradientFolder, u"*.rmp");
  folderChanged &= ~GradientFolderBit;
  return n;
}

int DRAW_DESK::LoadPatterns() {
  int n = LoadFolder(patterns, patternFolder, u"*.tls");
  folderChanged &= ~PatternFolderBit;
  return n;
}

int DRAW_DESK::LoadFilters() {
  int n = LoadFolder(filters, filterFolder, u"*.msk");
  folderChanged &= ~FilterFolderBit;
  return n;
}

RAMP* DRAW_DESK::AppendGradient(RAMP& ramp) { return AppendResource(gradients, gradientFolder, ramp, u".rmp"); }
TILE* DRAW_DESK::AppendPattern(TILE& tile) { return AppendResource(patterns, patternFolder, tile, u".tls"); }
MASK* DRAW_DESK::AppendFilter(MASK& mask) { return AppendResource(filters, filterFolder, mask, u".msk"); }

RAMP* DRAW_DESK::LayGradient(unsigned uid) { return gradients.FindItem(uid); }
TILE* DRAW_DESK::LayPattern(unsigned uid) { return uid ? static_cast<TILE*>(patterns.FindItem(uid)) : nullptr; }
MASK* DRAW_DESK::LayFilter(unsigned uid) { return filters.FindItem(uid); }
