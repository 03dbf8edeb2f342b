// The shelf of picture forms.
#include "imaging/PictureForms.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/ByteHash.h"

namespace {

using ByteHash::Mix;
using ByteHash::Stir;

// The description of a picture the painters' conversions and scalers read.
constexpr int DescriptionWords = 5;

void Describe(const PXMP& p, uint64_t (&words)[DescriptionWords]) {
  words[0] = uint64_t(uint32_t(p.width)) << 32 | uint32_t(p.height);
  words[1] = uint64_t(uint32_t(p.depth)) << 32 | uint32_t(p.colours);
  words[2] = uint64_t(p.flags) << 32 | p.matte;
  words[3] = uint64_t(uint32_t(p.completion)) << 32 | uint32_t(p.stride);
  words[4] = uint64_t(p.margin) | uint64_t(p.state) << 8 | uint64_t(p.opaque) << 16 | uint64_t(p.model) << 24 |
             uint64_t(p.storage) << 32;
}

// The palette entries in use; 0 without a palette.
int64_t PaletteEntries(const PXMP& p) {
  return p.palette ? std::min<int64_t>(p.colours > 0 ? p.colours : p.paletteSize / 4, p.paletteSize / 4) : 0;
}

// Whether a picture's rows are its raster whole, with no bits past a row's
// pixels.
bool RowsAreRaster(const PXMP& p) {
  const int64_t bits = int64_t(p.width) * p.depth;
  return size_t(bits >> 3) == size_t(p.stride) && !(bits & 7);
}

// Hands what the painters read of a picture's pixels, in order, to run
// (bytes as they are: the palette entries in use, whole rows) and to word
// (a short row packed in one word, its last bits masked; a long row's last
// bits), while they return true; whether all were. Not the bytes past the
// pixels: a reader leaves those as the allocator gave them, which would set
// every copy of a picture apart.
template <class RUN, class WORD>
bool EachPixelPart(const PXMP& p, RUN&& run, WORD&& word) {
  const int64_t entries = PaletteEntries(p);
  if (entries > 0 && !run(reinterpret_cast<const uint8_t*>(p.palette), size_t(entries) * 4)) return false;
  if (RowsAreRaster(p)) return run(p.raster, size_t(p.rasterSize));
  const int64_t bits = int64_t(p.width) * p.depth;
  const size_t whole = size_t(bits >> 3);
  const uint8_t last = uint8_t(0xFF00 >> (bits & 7));
  for (int y = 0; y < p.height; y++) {
    const uint8_t* row = p.Row(y);
    if (whole < 8) {
      uint64_t w = 0;
      std::memcpy(&w, row, whole);
      if (bits & 7) w |= uint64_t(row[whole] & last) << (8 * whole);
      if (!word(w)) return false;
      continue;
    }
    if (!run(row, whole)) return false;
    if ((bits & 7) && !word(uint64_t(row[whole] & last))) return false;
  }
  return true;
}

// Everything the painters' conversions and scalers read of a picture.
uint64_t Signature(const PXMP& p) {
  uint64_t words[DescriptionWords];
  Describe(p, words);
  uint64_t h = 0;
  for (uint64_t w : words) h = Stir(h, w);
  EachPixelPart(
      p,
      [&](const uint8_t* bytes, size_t n) {
        h = ByteHash::Bytes(h, bytes, n);
        return true;
      },
      [&](uint64_t w) {
        h = Stir(h, w);
        return true;
      });
  return h;
}

// A copy of what a form was made from: the picture's description and what
// its signature reads of the pixels (a word as 8 bytes), compared whole
// before a form is handed out (the signature only finds candidates: pages
// are outside input, and a picture made to meet another's signature must
// not draw as it). Shared by the forms of one picture, counted once in the
// shelf's bytes; touched only under the shelf's lock.
struct SOURCE {
  uint64_t words[DescriptionWords];
  size_t size = 0;
  uint8_t* bytes = nullptr;  // owned
  int forms = 0;             // the entries that share it

  ~SOURCE() { delete[] bytes; }
};

static_assert(FormSourceLimit + FormBytesLimit <= FormShelfBytes, "a form and its picture's copy fit the shelf");

// A copy of p's source; null when it is over FormSourceLimit (a short row
// takes a word) or cannot be allocated.
SOURCE* CopySource(const PXMP& p) {
  size_t size = 0;
  EachPixelPart(
      p,
      [&](const uint8_t*, size_t n) {
        size += n;
        return true;
      },
      [&](uint64_t) {
        size += 8;
        return true;
      });
  if (int64_t(size) > FormSourceLimit) return nullptr;
  SOURCE* source = new (std::nothrow) SOURCE;
  if (!source) return nullptr;
  Describe(p, source->words);
  source->bytes = new (std::nothrow) uint8_t[size ? size : 1];
  if (!source->bytes) {
    delete source;
    return nullptr;
  }
  EachPixelPart(
      p,
      [&](const uint8_t* bytes, size_t n) {
        std::memcpy(source->bytes + source->size, bytes, n);
        source->size += n;
        return true;
      },
      [&](uint64_t w) {
        std::memcpy(source->bytes + source->size, &w, 8);
        source->size += 8;
        return true;
      });
  return source;
}

bool SameSource(const SOURCE& source, const PXMP& p) {
  uint64_t words[DescriptionWords];
  Describe(p, words);
  if (std::memcmp(words, source.words, sizeof words) != 0) return false;
  size_t at = 0;
  return EachPixelPart(
             p,
             [&](const uint8_t* bytes, size_t n) {
               if (n > source.size - at || std::memcmp(source.bytes + at, bytes, n) != 0) return false;
               at += n;
               return true;
             },
             [&](uint64_t w) {
               uint64_t kept;
               if (8 > source.size - at) return false;
               std::memcpy(&kept, source.bytes + at, 8);
               at += 8;
               return kept == w;
             }) &&
         at == source.size;
}

struct ENTRY {
  uint64_t signature;
  FORM_KEY key;
  const PXMP* owner;  // the picture that drew it last
  uint64_t used;      // the shelf's tick at its last use
  int64_t bytes;  // the form's (its source is counted once, apart)
  FORM_HOLD form;
  SOURCE* source;  // one share of it is this entry's
};

// Marks by picture address: non-zero where some form's owner may hash, so
// that freeing a pixmap that owns none costs one load.
constexpr int MarkSlots = 256;

// In static storage, never destroyed: pixmaps freed at exit still look at
// it, and nothing of it is allocated where an allocation may fail.
struct SHELF {
  std::mutex lock;
  ENTRY entries[FormShelfCount];
  int count = 0;
  int64_t bytes = 0;
  uint64_t tick = 0;
  std::atomic<int> marks[MarkSlots] = {};
};

SHELF& Shelf() {
  alignas(SHELF) static unsigned char storage[sizeof(SHELF)];
  static SHELF* shelf = new (storage) SHELF;
  return *shelf;
}

// Set while this thread holds the shelf's lock: a form let go under it
// frees its pixmap, whose look for forms of its own must not lock again (a
// form is never a picture that draws).
thread_local bool holdingShelf = false;

struct SHELF_HOLD {
  SHELF& s;
  explicit SHELF_HOLD(SHELF& shelf) : s(shelf) {
    s.lock.lock();
    holdingShelf = true;
  }
  ~SHELF_HOLD() {
    holdingShelf = false;
    s.lock.unlock();
  }
};

size_t MarkSlot(const PXMP* p) { return size_t((uint64_t(reinterpret_cast<uintptr_t>(p)) * Mix) >> 56); }

void SetOwner(SHELF& s, ENTRY& e, const PXMP* owner) {
  if (e.owner == owner) return;
  if (e.owner) s.marks[MarkSlot(e.owner)].fetch_sub(1, std::memory_order_relaxed);
  e.owner = owner;
  if (owner) s.marks[MarkSlot(owner)].fetch_add(1, std::memory_order_relaxed);
}

// Takes entry i off the shelf, the last entry taking its place.
void Drop(SHELF& s, int i) {
  ENTRY& e = s.entries[i];
  SetOwner(s, e, nullptr);
  s.bytes -= e.bytes;
  if (e.source && --e.source->forms == 0) {
    s.bytes -= int64_t(e.source->size);
    delete e.source;
  }
  if (i + 1 != s.count) e = s.entries[s.count - 1];
  s.entries[--s.count] = ENTRY{0, FORM_KEY(0, 0, 0), nullptr, 0, 0, FORM_HOLD(), nullptr};
}

bool SameKey(const FORM_KEY& a, const FORM_KEY& b) {
  return a.width == b.width && a.height == b.height && a.steps == b.steps && a.part == b.part;
}

// Whether entry e is p's form for key: the signature finds it, the whole
// source proves it.
bool IsFormOf(const ENTRY& e, uint64_t signature, const FORM_KEY& key, const PXMP& p) {
  return e.signature == signature && SameKey(e.key, key) && SameSource(*e.source, p);
}

}  // namespace

struct PICTURE_FORM {
  PXMP pixmap;
  std::atomic<int> holds{1};
};

FORM_HOLD::FORM_HOLD(const FORM_HOLD& other) : form(other.form) {
  if (form) form->holds.fetch_add(1, std::memory_order_relaxed);
}

FORM_HOLD& FORM_HOLD::operator=(const FORM_HOLD& other) {
  if (other.form) other.form->holds.fetch_add(1, std::memory_order_relaxed);
  PICTURE_FORM* was = form;
  form = other.form;
  if (was && was->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete was;
  return *this;
}

FORM_HOLD::~FORM_HOLD() {
  if (form && form->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete form;
}

PXMP& FORM_HOLD::operator*() const { return form->pixmap; }

FORM_LOOKUP::FORM_LOOKUP(const PXMP& p, FORM_KEY k) : picture(p), key(k) {
  const int64_t w = k.part.IsEmpty() ? k.width : k.part.LayWidth(), h = k.part.IsEmpty() ? k.height : k.part.LayHeight();
  // Rows still arriving change the picture; a reader may count all its rows
  // done as the height.
  usable = p.valid && p.raster && (p.completion <= 0 || p.completion >= p.height) && p.rasterSize <= FormSourceLimit &&
           k.width > 0 && k.height > 0 && w > 0 && h > 0 && w * h * 4 <= FormBytesLimit;
  if (usable) signature = Signature(p);
}

FORM_HOLD FORM_LOOKUP::Find() {
  if (!usable) return FORM_HOLD();
  SHELF& s = Shelf();
  SHELF_HOLD hold(s);
  for (int i = 0; i < s.count; i++) {
    ENTRY& e = s.entries[i];
    if (IsFormOf(e, signature, key, picture)) {
      e.used = ++s.tick;
      SetOwner(s, e, &picture);
      return e.form;
    }
  }
  return FORM_HOLD();
}

FORM_HOLD FORM_LOOKUP::Keep(PXMP& made) {
  if (!usable || !made.valid || !made.raster || made.rasterSize > FormBytesLimit) return FORM_HOLD();
  // The source is copied before the lock is taken; a form of the same
  // pixels already kept lends its own instead.
  std::unique_ptr<SOURCE> copy(CopySource(picture));
  if (!copy) return FORM_HOLD();
  FORM_HOLD form;
  form.form = new (std::nothrow) PICTURE_FORM;
  if (!form || !form->Adopt(made)) return FORM_HOLD();
  const int64_t bytes = form->rasterSize + form->paletteSize;
  SHELF& s = Shelf();
  SHELF_HOLD hold(s);
  SOURCE* source = nullptr;
  for (int i = 0; i < s.count; i++) {
    const ENTRY& e = s.entries[i];
    if (e.signature != signature) continue;
    if (SameKey(e.key, key)) {
      if (SameSource(*e.source, picture)) Drop(s, i--);
    } else if (!source && SameSource(*e.source, picture)) {
      source = e.source;
    }
  }
  if (source) {
    source->forms++;
  } else {
    source = copy.release();
    source->forms = 1;
    s.bytes += int64_t(source->size);
  }
  // The least recently used go first.
  while (s.count > 0 && (s.bytes + bytes > FormShelfBytes || s.count >= FormShelfCount)) {
    int oldest = 0;
    for (int i = 1; i < s.count; i++)
      if (s.entries[i].used < s.entries[oldest].used) oldest = i;
    Drop(s, oldest);
  }
  ENTRY& e = s.entries[s.count++];
  e = ENTRY{signature, key, nullptr, ++s.tick, bytes, form, source};
  SetOwner(s, e, &picture);
  s.bytes += bytes;
  return form;
}

uint64_t PictureSignature(const PXMP& picture) { return Signature(picture); }

void ForgetForms(const PXMP* picture) {
  if (holdingShelf) return;
  SHELF& s = Shelf();
  if (!s.marks[MarkSlot(picture)].load(std::memory_order_relaxed)) return;
  SHELF_HOLD hold(s);
  for (int i = s.count; i-- > 0;)
    if (s.entries[i].owner == picture) Drop(s, i);
}

void ClearForms() {
  SHELF& s = Shelf();
  SHELF_HOLD hold(s);
  while (s.count > 0) Drop(s, s.count - 1);
}

int FormsKept(int64_t* bytes) {
  SHELF& s = Shelf();
  SHELF_HOLD hold(s);
  if (bytes) *bytes = s.bytes;
  return s.count;
}
