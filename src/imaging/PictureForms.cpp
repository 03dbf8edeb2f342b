// The shelf of picture forms.
#include "imaging/PictureForms.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "imaging/ByteHash.h"

namespace {

using ByteHash::Mix;
using ByteHash::Stir;

uint64_t HashBytes(uint64_t h, const uint8_t* p, size_t n) { return ByteHash::Bytes(h, p, n); }

// Everything the painters' conversions and scalers read of a picture.
uint64_t Signature(const PXMP& p) {
  uint64_t h = Stir(Stir(0, uint64_t(uint32_t(p.width)) << 32 | uint32_t(p.height)),
                    uint64_t(uint32_t(p.depth)) << 32 | uint32_t(p.colours));
  h = Stir(h, uint64_t(p.flags) << 32 | p.matte);
  h = Stir(h, uint64_t(uint32_t(p.completion)) << 32 | uint32_t(p.stride));
  h = Stir(h, uint64_t(p.margin) | uint64_t(p.state) << 8 | uint64_t(p.opaque) << 16 | uint64_t(p.model) << 24 |
                  uint64_t(p.storage) << 32);
  // The entries in use and the pixels, not the bytes past them: a reader
  // leaves those as the allocator gave them, which would set every copy of
  // a picture apart.
  const int64_t entries = p.palette ? std::min<int64_t>(p.colours > 0 ? p.colours : p.paletteSize / 4, p.paletteSize / 4) : 0;
  if (entries > 0) h = HashBytes(h, reinterpret_cast<const uint8_t*>(p.palette), size_t(entries) * 4);
  const int64_t bits = int64_t(p.width) * p.depth;
  const size_t whole = size_t(bits >> 3);
  const uint8_t last = uint8_t(0xFF00 >> (bits & 7));
  if (whole == size_t(p.stride) && !(bits & 7)) return HashBytes(h, p.raster, size_t(p.rasterSize));
  for (int y = 0; y < p.height; y++) {
    const uint8_t* row = p.Row(y);
    if (whole < 8) {
      // A short row is one word: its whole bytes, then its last bits.
      uint64_t w = 0;
      std::memcpy(&w, row, whole);
      if (bits & 7) w |= uint64_t(row[whole] & last) << (8 * whole);
      h = Stir(h, w);
      continue;
    }
    h = HashBytes(h, row, whole);
    if (bits & 7) h = Stir(h, row[whole] & last);
  }
  return h;
}

struct ENTRY {
  uint64_t signature;
  FORM_KEY key;
  const PXMP* owner;  // the picture that drew it last
  uint64_t used;      // the shelf's tick at its last use
  int64_t bytes;
  FORM_HOLD form;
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
  if (i + 1 != s.count) e = s.entries[s.count - 1];
  s.entries[--s.count] = ENTRY{0, FORM_KEY(0, 0, 0), nullptr, 0, 0, FORM_HOLD()};
}

bool SameKey(const FORM_KEY& a, const FORM_KEY& b) {
  return a.width == b.width && a.height == b.height && a.steps == b.steps && a.part == b.part;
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
    if (e.signature == signature && SameKey(e.key, key)) {
      e.used = ++s.tick;
      SetOwner(s, e, &picture);
      return e.form;
    }
  }
  return FORM_HOLD();
}

FORM_HOLD FORM_LOOKUP::Keep(PXMP& made) {
  if (!usable || !made.valid || !made.raster || made.rasterSize > FormBytesLimit) return FORM_HOLD();
  FORM_HOLD form;
  form.form = new (std::nothrow) PICTURE_FORM;
  if (!form || !form->Adopt(made)) return FORM_HOLD();
  const int64_t bytes = form->rasterSize + form->paletteSize;
  SHELF& s = Shelf();
  SHELF_HOLD hold(s);
  for (int i = 0; i < s.count; i++)
    if (s.entries[i].signature == signature && SameKey(s.entries[i].key, key)) {
      Drop(s, i);
      break;
    }
  // The least recently used go first.
  while (s.count > 0 && (s.bytes + bytes > FormShelfBytes || s.count >= FormShelfCount)) {
    int oldest = 0;
    for (int i = 1; i < s.count; i++)
      if (s.entries[i].used < s.entries[oldest].used) oldest = i;
    Drop(s, oldest);
  }
  ENTRY& e = s.entries[s.count++];
  e = ENTRY{signature, key, nullptr, ++s.tick, bytes, form};
  SetOwner(s, e, &picture);
  s.bytes += bytes;
  return form;
}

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
