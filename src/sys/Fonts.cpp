// Font lookup: where the installed fonts lie, which file holds a family in a
// style (by file names only), and the families that fontconfig knows.
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Unicode.h"
#include "imaging/FreeType.h"
#include "sys/FileScan.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

const char* const FixedFontFolders = "/usr/share/fonts/:/usr/local/share/fonts/:~/.local/share/fonts/";
// The system's standard family, one file per weight and slant: the fallback
// keeps the boldness and slant asked for.
const char16_t* const FallbackFonts[2][2] = {
    {u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"},
    {u"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
     u"/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"},
};
// Weights from this one up take the bold file.
constexpr unsigned FallbackBoldFrom = FontSemibold;

const char16_t* FallbackFont(unsigned style) {
  bool bold = (style & 0xF) >= FallbackBoldFrom;
  bool sloped = (style & 0xF0) == FontItalic || (style & 0xF0) == FontOblique;
  return FallbackFonts[bold][sloped];
}

// A folder as listed: '~/' stands for the home folder; a '/' at its end.
void NormalizeFolder(TEXT<char16_t>& folder) {
  if (folder.count >= 2 && folder.data[0] == '~' && folder.data[1] == '/') {
    TEXT<char16_t> home;
    if (SYST::LayUserFolder(home) || home.IsValid()) folder.Discard(0, 2).Prepend(home.data, home.count);
  }
  if (folder.IsValid() && folder.data[folder.count - 1] != '/') folder.Append('/');
}

void AddFolder(LIST<TEXT<char16_t> >& list, TEXT<char16_t> folder) {
  NormalizeFolder(folder);
  if (folder.IsValid() && !list.GetNodeAs(&folder)) list.AppendItem(&folder);
}

// Folded search of a word in 8-bit text from pos; -1 when absent.
long FindFoldedFrom(const TEXT<char>& text, const char* word, long pos) {
  long k = long(strlen(word));
  for (long i = pos; i + k <= text.count; ++i)
    if (RawMatch(text.data + i, word, k)) return i;
  return -1;
}

// The "<dir>" elements (without attributes) of a fontconfig file.
void ReadConfigFolders(const char16_t* file, LIST<TEXT<char16_t> >& list) {
  TEXT<char> text;
  if (!text.FromFile(file)) return;
  for (long pos = 0; pos + 5 <= text.count;) {
    long open = FindFoldedFrom(text, "<dir>", pos);
    if (open < 0) break;
    long start = open + 5;
    long close = FindFoldedFrom(text, "</dir>", start);
    if (close < 0) break;
    TEXT<char16_t> folder(text.data + start, close - start);  // bytes widened one to one
    folder.FullTrim();
    if (folder.IsValid()) AddFolder(list, folder);
    pos = close + 6;
  }
}

// Family name rule: the file name begins with the first word, and the name is
// one word, or the file name begins with the whole name, or it continues after
// the first word with the rest (the first space may be left out).
bool NameQualifies(const char16_t* file, const TEXT<char16_t>& family, long firstWord) {
  long n = wstrlen(file);
  if (n < firstWord || !RawMatch(file, family.data, firstWord)) return false;
  if (firstWord == family.count) return true;
  if (n >= family.count && RawMatch(file, family.data, family.count)) return true;
  const char16_t* rest = family.data + firstWord + 1;
  long restLength = family.count - firstWord - 1;
  return n - firstWord >= restLength && RawMatch(file + firstWord, rest, restLength);
}

// Whether the letters right after the family in the file name end the name
// ("DejaVuSans-Bold" for "DejaVu Sans", not "DejaVuSansMono-Bold").
bool ExactFamily(const char16_t* file, const TEXT<char16_t>& family, long firstWord) {
  long n = wstrlen(file);
  long end = firstWord == family.count ? firstWord : -1;
  if (end < 0) {
    long restLength = family.count - firstWord - 1;
    if (n >= family.count && RawMatch(file, family.data, family.count)) end = family.count;
    else end = firstWord + restLength;
  }
  if (end > n) return false;
  unsigned c = file[end];
  return !(c < 128 && isalnum(int(c)));
}

// Weight words of font file names, longer words before the words they hold
// ("extralight" before "light", "semibold" before "bold").
struct WEIGHT_WORD {
  const char* word;
  unsigned weight;
};
const WEIGHT_WORD FileWeights[] = {
    {"hairline", FontThin}, {"thin", FontThin},         {"extralight", FontThin}, {"ultralight", FontThin},
    {"light", FontLight},   {"book", FontRegular},      {"regular", FontRegular}, {"medium", FontMedium},
    {"semibold", FontSemibold}, {"demibold", FontSemibold}, {"extrabold", FontHeavy}, {"ultrabold", FontHeavy},
    {"black", FontHeavy},   {"heavy", FontHeavy},       {"bold", FontBold},
};

// The weight a file name's words give its face; regular when none does.
unsigned FileWeight(const char16_t* file) {
  TEXT<char16_t> name(file);
  for (const WEIGHT_WORD& w : FileWeights) {
    long k = long(strlen(w.word));
    for (long i = 0; i + k <= name.count; ++i)
      if (RawMatch(name.data + i, w.word, k)) return w.weight;
  }
  return FontRegular;
}

}  // namespace

TEXT<char16_t>& SYST::LayFontLocation(TEXT<char16_t>& folders) {
  LIST<TEXT<char16_t> > list;
  TEXT<char16_t> fixed(FixedFontFolders);
  for (long pos = 0; pos < fixed.count;) {
    long colon = fixed.Find(':', pos);
    if (colon < 0) colon = fixed.count;
    if (colon > pos) AddFolder(list, TEXT<char16_t>(fixed.data + pos, colon - pos));
    pos = colon + 1;
  }
  ReadConfigFolders(u"/etc/fonts/fonts.conf", list);
  ReadConfigFolders(u"/etc/fonts/local.conf", list);
  LIST<TEXT<char16_t> > all;
  for (auto it = list.Top(); it; ++it) {
    all.AppendItem(it);
    CollectSubfolders(it->data, all);
  }
  if (const char* extra = getenv("FONTDIRS")) {
    for (const char* p = extra;;) {
      const char* colon = strchr(p, ':');
      long n = colon ? long(colon - p) : long(strlen(p));
      if (n > 0) {
        TEXT<char16_t> folder;
        DecodePath(p, n, folder);
        if (folder.IsValid()) AddFolder(all, folder);
      }
      if (!colon) break;
      p = colon + 1;
    }
  }
  folders.Clear();
  for (auto it = all.Top(); it; ++it) {
    folders.Append(*it);
    if (it->data[it->count - 1] != '/') folders.Append('/');
    folders.Append(';');
  }
  return folders;
}

namespace {

// The best file of a folder by the family-name rule: one that names the
// family exactly ("DejaVuSans-Bold", not "DejaVuSansMono-Bold") first, then
// the one nearest the weight asked for ("NotoSans-Regular", not
// "NotoSans-Thin"), then the one saying least beyond the family.
struct FONT_CHOICE {
  TEXT<char16_t> path;
  bool exact = false;
  unsigned distance = 0;
  long length = 0;

  void Offer(const TEXT<char16_t>& file, const char16_t* leaf, bool same, unsigned distance_) {
    long length_ = wstrlen(leaf);
    bool better = path.IsEmpty() || (same && !exact) ||
                  (same == exact && (distance_ < distance || (distance_ == distance && length_ < length)));
    if (!better) return;
    path = file;
    exact = same;
    distance = distance_;
    length = length_;
  }
};

// The font folders' files, read once and read again only when FONTDIRS, a
// configuration file or one of the folders has changed since: a family
// asked for under many names, most of them installed nowhere, costs a look
// at the folders' times, not a walk through every folder and file.
struct FONT_FILE {
  TEXT<char16_t> path;
  long leaf;  // where the file's own name starts
};

struct FONT_FOLDERS {
  std::mutex lock;
  bool made = false;
  std::string fontdirs;
  std::vector<std::pair<std::string, timespec>> watched;  // folders and configuration files
  std::vector<std::vector<FONT_FILE>> files;                // each folder's, in the order read
  // A folder changed just before it was read may change again within the
  // clock's step, unseen: such a reading is not kept.
  bool settled = false;
};

FONT_FOLDERS& FontFolders() {
  static FONT_FOLDERS* folders = new FONT_FOLDERS;  // pages may still look fonts up at exit
  return *folders;
}

timespec ChangeTime(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return timespec{-1, 0};
  return info.st_mtim;
}

bool Unchanged(const FONT_FOLDERS& f, const char* fontdirs) {
  if (!f.made || !f.settled || f.fontdirs != (fontdirs ? fontdirs : "")) return false;
  for (const auto& [path, time] : f.watched) {
    timespec now = ChangeTime(path);
    if (now.tv_sec != time.tv_sec || now.tv_nsec != time.tv_nsec) return false;
  }
  return true;
}

void Watch(FONT_FOLDERS& f, const char16_t* path) {
  TEXT<char> encoded;
  if (!EncodePath(path, encoded) || encoded.IsEmpty()) return;
  std::string narrow(encoded.data, size_t(encoded.count));
  f.watched.emplace_back(narrow, ChangeTime(narrow));
}

void ReadFontFolders(FONT_FOLDERS& f, const char* fontdirs) {
  f.made = true;
  f.fontdirs = fontdirs ? fontdirs : "";
  f.watched.clear();
  f.files.clear();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Watch(f, u"/etc/fonts/fonts.conf");
  Watch(f, u"/etc/fonts/local.conf");
  TEXT<char16_t> folders;
  SYST::LayFontLocation(folders);
  for (long pos = 0; pos < folders.count;) {
    while (pos < folders.count && (folders.data[pos] == ' ' || folders.data[pos] == ';')) ++pos;
    long end = folders.Find(';', pos);
    if (end < 0) end = folders.count;
    TEXT<char16_t> folder(folders.data + pos, end - pos);
    folder.Trim();
    pos = end + 1;
    if (folder.IsEmpty()) continue;
    Watch(f, folder.data);
    FILE_SCAN scan;
    if (!scan.Open(folder.data, nullptr, 0)) continue;
    std::vector<FONT_FILE>& files = f.files.emplace_back();
    FILE_DSCR entry;
    while (scan.FindNext(entry)) files.push_back({entry.path, long(entry.LayName() - entry.path.data)});
  }
  f.settled = true;
  for (const auto& watched : f.watched)
    if (watched.second.tv_sec >= now.tv_sec - 2) f.settled = false;
}

}  // namespace

int SYST::FindFont(const char16_t* family, unsigned, unsigned style, int, TEXT<char16_t>& path) {
  TEXT<char16_t> name(family);
  if (name.IsValid()) {
    long space = name.Find(' ');
    long firstWord = space < 0 ? name.count : space;
    FONT_FOLDERS& folders = FontFolders();
    std::lock_guard<std::mutex> hold(folders.lock);
    const char* fontdirs = getenv("FONTDIRS");
    if (!Unchanged(folders, fontdirs)) ReadFontFolders(folders, fontdirs);
    // A family none of whose files has the weight and slant asked for still
    // gives one of its own files (the engine slants an upright face), never
    // another family's: the first folder holding the family, its file of
    // the slant asked for and then the nearest weight.
    FONT_CHOICE ownFamily;
    for (const std::vector<FONT_FILE>& files : folders.files) {
      FONT_CHOICE taken, other;
      bool otherSlant = false;
      unsigned wanted = style & 0xF ? style & 0xF : unsigned(FontRegular);
      for (const FONT_FILE& entry : files) {
        const char16_t* file = entry.path.data + entry.leaf;
        if (!NameQualifies(file, name, firstWord)) continue;
        bool same = ExactFamily(file, name, firstWord);
        unsigned weight = FileWeight(file);
        unsigned distance = weight > wanted ? weight - wanted : wanted - weight;
        if (FREE_TYPE::IsFontCollection(entry.path) || FREE_TYPE::PathMatchesProfile(entry.path, style)) {
          taken.Offer(entry.path, file, same, distance);
          continue;
        }
        if (ownFamily.path.IsValid()) continue;
        // Its slant words agree with the style's, whatever its weight words.
        unsigned slant = style & 0xF0;
        bool slantFits = FREE_TYPE::PathMatchesProfile(entry.path, slant | FontBold) ||
                         FREE_TYPE::PathMatchesProfile(entry.path, slant | FontRegular);
        if (other.path.IsValid() && otherSlant && !slantFits) continue;
        if (slantFits && !otherSlant) other.path.Clear();
        otherSlant = otherSlant || slantFits;
        other.Offer(entry.path, file, same, distance);
      }
      if (taken.path.IsValid()) {
        path = std::move(taken.path);
        return 1;
      }
      if (ownFamily.path.IsEmpty() && other.path.IsValid()) ownFamily = std::move(other);
    }
    if (ownFamily.path.IsValid()) {
      path = std::move(ownFamily.path);
      return 1;
    }
  }
  path.Load(FallbackFont(style));
  return 0;
}

int SYST::MakeFontList(LIST<TEXT<char16_t> >& families) {
  families.Erase();
  // A configuration of this call's own: nothing of fontconfig stays behind.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return 0;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = pattern && set ? FcFontList(config, pattern, set) : nullptr;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &value) != FcResultMatch || !value)
      continue;
    TEXT<char16_t> family;
    DecodePath(reinterpret_cast<char*>(value), long(strlen(reinterpret_cast<char*>(value))), family);
    if (family.IsEmpty()) continue;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
    unsigned marks = (weight >= FC_WEIGHT_BOLD ? 2 : 1) | (slant != FC_SLANT_ROMAN ? 8 : 4);
    auto node = families.GetNodeAs(&family);
    if (!node) node = families.AppendItem(&family).node;
    if (node) node->remarks |= marks;
  }
  if (fonts) FcFontSetDestroy(fonts);
  if (set) FcObjectSetDestroy(set);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return families.IsValid();
}
