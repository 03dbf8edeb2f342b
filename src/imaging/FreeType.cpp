// The font engine: families, faces and their caches.
#include "imaging/FreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include "core/Unicode.h"
#include "imaging/FontSystem.h"

namespace {

// Holds a LOCK for the scope.
struct HOLD {
  LOCK& lock;
  explicit HOLD(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD() { lock.Off(); }
  HOLD(const HOLD&) = delete;
  HOLD& operator=(const HOLD&) = delete;
};

// False for a missing or empty name as well as for one that cannot be encoded, so
// FREE_FACE::Configure needs one test before it opens the file.
bool Utf8Path(const FONT_NAME* node, TEXT<char>& out) {
  return node && node->item.IsValid() && UNCD::EncodeFileName(node->item.data, node->item.count, out);
}

// The folder of the running executable, for programs without the system layer.
void ExecutableFolder(TEXT<char16_t>& folder) {
  char buffer[4096];
  // readlink writes no terminator, so the path is handled by its length n alone. Cutting back to
  // the last slash keeps that slash: "/opt/app/run" gives "/opt/app/", to which Configure can
  // append "fnt/" directly.
  long n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  folder.Clear();
  if (n <= 0) return;
  while (n > 0 && buffer[n - 1] != '/') n--;
  UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(buffer), n, folder);
}

}  // namespace

// Lowers the count by one but stops at zero, and returns what is left: 2 gives 1, while both 1 and
// 0 give 0. A failed exchange reloads now, so the loop tries again with the current count and ends
// if another thread has brought it to zero.
int TakeUse(int32_t& uses) {
  int32_t now = __atomic_load_n(&uses, __ATOMIC_ACQUIRE);
  while (now > 0 && !__atomic_compare_exchange_n(&uses, &now, now - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
  }
  return now > 0 ? now - 1 : 0;
}

// ---- FREE_TYPE ----------------------------------------------------------------

FREE_TYPE::FREE_TYPE() : library(nullptr), faces{}, faceCount(0), permanentCount(0) {}

FREE_TYPE::~FREE_TYPE() {
  // Faces go before the library, because their destructors call FT_Done_Face and FT_Done_Size,
  // which need it alive.
  DeleteCache();
  if (library) FT_Done_FreeType(library);
  library = nullptr;
  locations.Erase();
  names.Erase();
}

// Starts the engine, or restarts it if it is already running. A restart deletes the cached faces
// whatever their use counts, so no font or face granted earlier may be used afterwards.
int FREE_TYPE::Configure() {
  if (library) {
    lock.On();
    for (int i = 0; i < faceCount; i++) delete faces[i];
    for (int i = 0; i < FaceCacheSize; i++) faces[i] = nullptr;
    faceCount = permanentCount = 0;
    // Locations point at nodes of the names table, so they are dropped before names is erased
    // below.
    locations.Erase();
    lock.Off();
    FT_Done_FreeType(library);
    library = nullptr;
  }
  if (FT_Init_FreeType(&library)) {
    library = nullptr;
    return 0;
  }
  if (names.IsValid()) names.Erase();
  names.Configure(16, 0);
  // A folder set beforehand is kept, and a restart does not append "fnt/" a second time.
  if (shippedFolder.IsEmpty()) {
    if (!LayProgramFolder(shippedFolder)) ExecutableFolder(shippedFolder);
    if (shippedFolder.IsValid()) shippedFolder.Append(u"fnt/");
  }
  static const char16_t* const permanent[] = {u"dejavu sans", u"hanazono", u"yeonsung"};
  // System families behind those for the characters they lack (emoji,
  // symbols): outline fonts the engine can paint.
  static const char16_t* const symbolFallbacks[] = {u"symbola"};
  for (const char16_t* family : permanent) {
    // With no path given, GrantFace looks the file up by family. The use it takes is not returned
    // here.
    FONT_NAME* paths[8] = {};
    FONT_NAME* node = names.GrantItem(TEXT<char16_t>(family));
    GrantFace(node, 0, FontStyleDefault, 0, 0, paths);
  }
  // Emoji and symbols none of those has, from the system's own file only
  // (a stand-in family would just repeat one of the above).
  for (const char16_t* family : symbolFallbacks) {
    TEXT<char16_t> path;
    unsigned style = FontStyleDefault;
    // Only a result of 1 is accepted, and such a family is skipped when the system offers nothing
    // else.
    if (LaySystemFontPath(family, style, path) != 1 || path.IsEmpty()) continue;
    FONT_NAME* paths[8] = {names.GrantItem(path)};
    if (paths[0]) GrantFace(names.GrantItem(TEXT<char16_t>(family)), 0, FontStyleDefault, 0, 0, paths);
  }
  lock.On();
  // Everything inserted so far fills the array from slot 0, so this count alone marks the
  // permanent faces. InsertCache does not evict below it, and BorrowGlyph tries these faces in
  // array order.
  permanentCount = faceCount;
  lock.Off();
  return library != nullptr;
}

// The font comes back with one use on itself and one on its face; the caller returns both with
// ReleaseFont(font, 1) or Detach.
FREE_FONT* FREE_TYPE::GrantFont(const char16_t* family, unsigned kind, unsigned style, int pixelSize,
                                TEXT<char16_t>** paths) {
  if (!library) return nullptr;
  if (!family || !family[0]) family = kind == 1 ? u"dejavu serif" : (kind == 3 ? u"dejavu mono" : u"dejavu sans");
  if (const char16_t* shipped = ShippedGenericFamily(family)) family = shipped;
  // Each group of style bits left at zero gets a default, and groups already set are kept: 0
  // becomes 0x1014, and 0x27 becomes 0x1027.
  if (!(style & 0xF)) style |= 4;
  if (!(style & 0xF0)) style |= 0x10;
  if (!(style & 0xFFF00)) style |= 0x1000;
  // FindCache compares families and paths by node address, not by text, so names pass through the
  // names table first.
  FONT_NAME* familyNode = names.GrantItem(TEXT<char16_t>(family));
  if (!familyNode) return nullptr;
  FONT_NAME* nodes[8] = {};
  if (paths)
    for (int i = 0; i < 8; i++)
      if (paths[i] && paths[i]->IsValid()) nodes[i] = names.GrantItem(*paths[i]);
  FREE_FACE* face = GrantFace(familyNode, kind, style, pixelSize, 0, nodes);
  if (!face) return nullptr;
  FREE_FONT* font = face->GrantFont(pixelSize);
  if (!font) {
    // Without a font nobody would return the face's use, and the face could not be evicted.
    lock.On();
    TakeUse(face->uses);
    lock.Off();
  }
  return font;
}

// Tries the cache, then opens the file, then settles for a substitute. A face is returned with one
// use added. When paths[0] is null the path found for the family is written into it, so the
// caller's array changes.
FREE_FACE* FREE_TYPE::GrantFace(FONT_NAME* family, unsigned kind, unsigned style, int pixelSize, uint64_t key,
                                FONT_NAME* paths[8]) {
  if (!library) return nullptr;
  FREE_FACE* face;
  if (paths[0]) {
    if ((face = FindCache(family, kind, style, pixelSize, key, paths, ByPath))) return face;
  } else {
    if ((face = FindCache(family, kind, style, pixelSize, key, paths, ByFamily))) return face;
    paths[0] = FindFontPath(family, style);
    // Another family name may have led to a file that is already open; the search by path shares
    // that face instead of opening it again.
    if (paths[0] && (face = FindCache(family, kind, style & FontStyleMask, pixelSize, key, paths, ByPath)))
      return face;
  }
  if (paths[0] && (face = InsertCache())) {
    if (face->Configure(family, kind, style, pixelSize, key, paths)) return face;
    // The failed entry stays in the array with no uses. Searches skip it because its face is null,
    // and InsertCache may replace it once the array is full.
    lock.On();
    TakeUse(face->uses);
    lock.Off();
  }
  // A style with any of its top four bits set gets null here rather than a substitute face.
  if (style > 0x0FFFFFFF) return nullptr;
  return FindCache(family, kind, style, pixelSize, key, paths, LastResort);
}

FREE_FACE* FREE_TYPE::FindCache(FONT_NAME* family, unsigned kind, unsigned style, int pixelSize, uint64_t key,
                                FONT_NAME* paths[8], FIND mode) {
  HOLD hold(lock);
  style &= FontStyleMask;
  for (int i = 0; i < faceCount; i++) {
    FREE_FACE* f = faces[i];
    // An entry whose face is still null is being set up or has failed. The key must match in every
    // mode, so even a last resort has the requested scaling.
    if (!f || !f->face || f->transformKey != key) continue;
    // A fixedSize of 0 marks a scalable face, which fits any size.
    bool sizeFits = f->fixedSize == 0 || f->fixedSize == pixelSize;
    bool hit = false;
    switch (mode) {
      case ByFamily:
        hit = (family ? f->family == family : (!f->family && f->kind == kind)) && f->style == style && sizeFits;
        break;
      case ByPath: hit = paths[0] && f->paths[0] == paths[0] && f->style == style; break;
      // Style is ignored here: the first face of the family wins, otherwise the last entry in the
      // array, provided its size fits.
      case LastResort: hit = (f->family == family || i == faceCount - 1) && sizeFits; break;
    }
    if (hit) {
      // The use is added under the same lock as the search, so the face cannot be evicted before
      // the caller has it.
      AddUse(f->uses);
      return f;
    }
  }
  return nullptr;
}

FREE_FACE* FREE_TYPE::InsertCache() {
  HOLD hold(lock);
  int slot = faceCount;
  if (faceCount >= FaceCacheSize) {
    slot = -1;
    for (int i = faceCount - 1; i >= 0; i--)
      if (faces[i]->uses <= 0) {
        slot = i;
        break;
      }
    // One test covers both refusals: -1, when nothing is idle, and an idle slot that belongs to a
    // permanent face.
    if (slot < permanentCount) return nullptr;
  }
  FREE_FACE* face = new FREE_FACE(this);
  if (!face) return nullptr;
  // Set before the lock is released, so that another thread's InsertCache cannot evict the face
  // while Configure is still opening its file.
  face->uses = 1;
  if (slot == faceCount) {
    faceCount++;
  } else {
    delete faces[slot];
  }
  faces[slot] = face;
  return face;
}

// Looks in the recorded locations, then the shipped table, then the system, and records what it
// finds so that the next request ends at the first step. The style is masked on entry and may come
// back with a flag telling how the file was found.
FONT_NAME* FREE_TYPE::FindFontPath(FONT_NAME* family, unsigned& style) {
  if (!family) return nullptr;
  style &= FontStyleMask;
  {
    HOLD hold(lock);
    for (auto it = locations.Top(); it; ++it)
      if (it->family == family && (it->style & FontStyleMask) == style) {
        style = it->style;
        return it->path;
      }
  }
  // An italic face stands for an oblique one and the other way round, when
  // the family has only the other.
  auto slanted = [](unsigned st) { return (st & 0xF0) == FontItalic || (st & 0xF0) == FontOblique; };
  // True when both styles are slanted and differ at most in bits 4 to 7.
  auto sameBut = [&](unsigned a, unsigned b) { return slanted(a) && slanted(b) && (a & ~0xF0u) == (b & ~0xF0u); };
  const FONT_ENTRY* found = nullptr;
  // The first near match is held while the search goes on, and a later row with the exact style
  // replaces it.
  for (const FONT_ENTRY& row : InternalFontTable)
    if (family->item.Matches(row.family) && (row.style == style || (!found && sameBut(row.style, style)))) {
      found = &row;
      if (row.style == style) break;
    }
  if (found) {
    TEXT<char16_t> path(shippedFolder);
    path.Append(found->file);
    FONT_NAME* node = names.GrantItem(path);
    if (!node) return nullptr;
    style |= FontFoundOwn;
    HOLD hold(lock);
    FONT_LOCATION record = {family, style, node};
    locations.AppendItem(&record);
    return node;
  }
  TEXT<char16_t> path;
  int own = LaySystemFontPath(family->item.data, style, path);
  if (path.IsEmpty()) return nullptr;
  FONT_NAME* node = names.GrantItem(path);
  if (!node) return nullptr;
  if (own) {
    style |= FontFoundOwn;
    HOLD hold(lock);
    FONT_LOCATION record = {family, style, node};
    locations.AppendItem(&record);
  } else {
    RegisterLocation(family, style, node);
  }
  return node;
}

int FREE_TYPE::RegisterLocation(FONT_NAME* family, unsigned& style, FONT_NAME* path) {
  HOLD hold(lock);
  bool shared = false;
  for (auto it = locations.Top(); it; ++it)
    if (it->path == path && it->family != family) shared = true;
  // The substitute flag is set only when no other family is recorded with the same file.
  if (!shared) style |= FontFoundSubstitute;
  FONT_LOCATION record = {family, style, path};
  locations.AppendItem(&record);
  return 1;
}

void FREE_TYPE::DeleteCache() {
  HOLD hold(lock);
  for (int i = 0; i < faceCount; i++) {
    delete faces[i];
    faces[i] = nullptr;
  }
  faceCount = 0;
}

FREE_FACE* FREE_TYPE::LayPermanentFace(int i) {
  HOLD hold(lock);
  // Both bounds matter: DeleteCache zeroes faceCount but leaves permanentCount as it was. No use
  // is added, and the null past the end stops BorrowGlyph's loop.
  return i >= 0 && i < permanentCount && i < faceCount ? faces[i] : nullptr;
}

// ---- FREE_FACE ----------------------------------------------------------------

FREE_FACE::FREE_FACE(FREE_TYPE* owner)
    : engine(owner), family(nullptr), kind(0), style(0), fixedSize(0), transformKey(0), paths{}, hasKerning(0),
      syntheticOblique(0), face(nullptr), uses(0), fonts{}, fontCount(0) {}

FREE_FACE::~FREE_FACE() {
  // Fonts go first, since each one frees an FT_Size that belongs to this face.
  DeleteCache();
  if (face) {
    // Opening and closing faces changes the shared FT_Library, which FreeType requires to be
    // serialized between threads.
    HOLD hold(engine->openLock);
    FT_Done_Face(face);
  }
  face = nullptr;
}

int FREE_FACE::Configure(FONT_NAME* fam, unsigned k, unsigned st, int, uint64_t key, FONT_NAME* files[8]) {
  if (face || !engine || !engine->library || !files[0]) return 0;
  long index = FREE_TYPE::IsFontCollection(files[0]->item) ? FindCollectionIndex(files[0]->item, st) : 0;
  TEXT<char> utf8;
  if (!Utf8Path(files[0], utf8)) return 0;
  FT_Face opened = nullptr;
  {
    // This lock is released before the engine lock is taken below. InsertCache deletes an evicted
    // face, and so takes openLock, while holding the engine lock; nesting them the other way round
    // here could deadlock.
    HOLD hold(engine->openLock);
    if (FT_New_Face(engine->library, utf8.data, index, &opened)) return 0;
  }
  // Published under the engine lock: the face is already in the array,
  // where other threads' searches read these fields.
  HOLD hold(engine->lock);
  family = fam;
  kind = k;
  style = st & FontStyleMask;
  fixedSize = 0;
  // A bitmap-only face takes its first strike's size, rounded from 26.6: 1024 gives 16.
  if (!FT_IS_SCALABLE(opened) && opened->num_fixed_sizes > 0 && opened->available_sizes)
    fixedSize = int32_t((opened->available_sizes[0].y_ppem + 32) >> 6);
  transformKey = key;
  for (int i = 0; i < 8; i++) paths[i] = files[i];
  hasKerning = FT_HAS_KERNING(opened) ? 1 : 0;
  // The slant is made up only when the style asks for one and the opened file is not italic
  // itself.
  syntheticOblique = (st & 0x20) && !(opened->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
  if (key || syntheticOblique) {
    FT_Matrix m;  // the key's halves are signed 16.16 scales
    // 0x10000 is 1.0, so a key of 0x0001800000010000 scales by 1.5 across and 1.0 down. The shear
    // of 0x4000 is a quarter: a point 100 units above the baseline moves 25 to the right.
    m.xx = key ? FT_Fixed(int32_t(uint32_t(key >> 32))) : 0x10000;
    m.xy = syntheticOblique ? 0x4000 : 0;
    m.yx = 0;
    m.yy = key ? FT_Fixed(int32_t(uint32_t(key))) : 0x10000;
    FT_Set_Transform(opened, &m, nullptr);
  }
  // Set last, because a non-null face is what tells FindCache that the entry is ready.
  face = opened;
  return 1;
}

// Picks the face of a collection whose flags suit the style, or 0 when the file cannot be read.
// The bytes must outlive each face opened on them, so every face is closed before returning.
int FREE_FACE::FindCollectionIndex(const TEXT<char16_t>& path, unsigned st) {
  TEXT<char> bytes;
  if (!bytes.FromFile(path.data) || bytes.IsEmpty()) return 0;
  const FT_Byte* data = reinterpret_cast<const FT_Byte*>(bytes.data);
  HOLD hold(engine->openLock);
  FT_Face probe;
  // Index -1 opens no particular face and only reports how many there are.
  if (FT_New_Memory_Face(engine->library, data, FT_Long(bytes.count), -1, &probe)) return 0;
  long count = probe->num_faces;
  FT_Done_Face(probe);
  // Built from FreeType's own flag bits, 1 for italic and 2 for bold: style 0x27 wants 3, and 0x14
  // wants 0, which the first face that opens satisfies.
  long wanted = ((st & 0x20) ? 1 : 0) | ((st & 0xF) > 6 ? 2 : 0), candidate = 0;
  for (long i = 0; i < count; i++) {
    FT_Face f;
    if (FT_New_Memory_Face(engine->library, data, FT_Long(bytes.count), FT_Long(i), &f)) continue;
    long flags = f->style_flags & wanted;
    FT_Done_Face(f);
    if (flags == wanted) return int(i);
    // A partial match, such as bold without italic, is kept in case no face has both; the last one
    // seen wins.
    if (flags) candidate = i;
  }
  return int(candidate);
}

// Adds a use to the font but none to the face, so the caller must already hold the face.
FREE_FONT* FREE_FACE::GrantFont(int pixelSize) {
  if (!face) return nullptr;
  // A fixed-size face serves every request with its one size: asked for 24, a 16-pixel face gives
  // its 16-pixel font.
  int sz = fixedSize ? fixedSize : pixelSize;
  FREE_FONT* font = FindCache(sz);
  if (font) return font;
  font = InsertCache();
  if (!font) return nullptr;
  if (!font->Configure(sz)) {
    // The font's size is still null, so FindCache passes over the entry, and with no uses it can
    // be replaced later.
    HOLD hold(fontsLock);
    TakeUse(font->uses);
    return nullptr;
  }
  return font;
}

FREE_FONT* FREE_FACE::FindCache(int pixelSize) {
  HOLD hold(fontsLock);
  for (int i = 0; i < fontCount; i++)
    if (fonts[i]->size && fonts[i]->pixelSize == pixelSize) {
      AddUse(fonts[i]->uses);
      return fonts[i];
    }
  return nullptr;
}

FREE_FONT* FREE_FACE::InsertCache() {
  HOLD hold(fontsLock);
  int slot = fontCount;
  if (fontCount >= FontCacheSize) {
    slot = -1;
    for (int i = fontCount - 1; i >= 0; i--)
      if (fonts[i]->uses <= 0) {
        slot = i;
        break;
      }
    if (slot < 0) return nullptr;
  }
  FREE_FONT* font = new FREE_FONT(this);
  if (!font) return nullptr;
  // Counted before the lock is released, so the font cannot be evicted while GrantFont configures
  // it.
  font->uses = 1;
  if (slot == fontCount) {
    fontCount++;
  } else {
    delete fonts[slot];
  }
  fonts[slot] = font;
  return font;
}

// The two counts are raised under separate locks, one after the other, so the caller must already
// hold a use of both font and face.
void FREE_FACE::RetainFont(FREE_FONT& font, int withFace) {
  {
    HOLD hold(fontsLock);
    AddUse(font.uses);
  }
  if (withFace) {
    HOLD hold(engine->lock);
    AddUse(uses);
  }
}

void FREE_FACE::ReleaseFont(FREE_FONT& font, int withFace) {
  FREE_FONT* link = nullptr;
  {
    HOLD hold(fontsLock);
    // The last holder gives back the fallback link with the font.
    if (TakeUse(font.uses) == 0) {
      // The link is taken out under the lock, because an idle font may be evicted as soon as the
      // lock is released.
      link = font.next;
      font.next = nullptr;
    }
  }
  if (withFace) {
    HOLD hold(engine->lock);
    TakeUse(uses);
  }
  // Runs with no lock held, since the link's face takes its own locks and may pass on a further
  // link. Once the uses are returned, this font and face may be gone, so only the local pointer is
  // read.
  if (link && link->face) link->face->ReleaseFont(*link, 1);
}

void FREE_FACE::DeleteCache() {
  HOLD hold(fontsLock);
  for (int i = 0; i < fontCount; i++) {
    delete fonts[i];
    fonts[i] = nullptr;
  }
  fontCount = 0;
}
