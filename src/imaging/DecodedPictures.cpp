// The kept decodings of picture files.
#include "imaging/DecodedPictures.h"

#include <mutex>
#include <new>

#include "imaging/ByteHash.h"

namespace {

struct KEPT {
  uint64_t signature = 0;
  long length = 0;
  unsigned format = 0;
  uint64_t used = 0;
  PXMP* picture = nullptr;  // owned
};

// In static storage, never destroyed (pictures may be decoded as the
// program ends).
struct SHELF {
  std::mutex lock;
  KEPT kept[DecodedPicturesKept];
  int count = 0;
  int64_t bytes = 0;
  uint64_t tick = 0;
};

SHELF& Shelf() {
  alignas(SHELF) static unsigned char storage[sizeof(SHELF)];
  static SHELF* shelf = new (storage) SHELF;
  return *shelf;
}

int64_t BytesOf(const PXMP& p) { return p.rasterSize + p.paletteSize; }

// Takes entry i off the shelf (the last taking its place) and hands its
// picture back to be freed once the lock is released.
PXMP* Drop(SHELF& s, int i) {
  PXMP* picture = s.kept[i].picture;
  s.bytes -= BytesOf(*picture);
  s.kept[i] = s.kept[--s.count];
  s.kept[s.count] = KEPT();
  return picture;
}

// The whole of a decoding: its raster, palette and every field a reader sets.
int CopyDecoding(const PXMP& from, PXMP& to) {
  if (!to.Replicate(from)) return 0;
  to.model = from.model;
  to.marks = from.marks;
  return 1;
}

}  // namespace

DECODED_LOOKUP::DECODED_LOOKUP(const unsigned char* bytes, long n, unsigned f) : length(n), format(f) {
  usable = bytes && n > 0 && n <= DecodedFileLimit;
  if (usable) signature = ByteHash::Bytes(uint64_t(n), bytes, size_t(n));
}

int DECODED_LOOKUP::Find(PXMP& picture) {
  if (!usable) return 0;
  SHELF& s = Shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int i = 0; i < s.count; i++) {
    KEPT& k = s.kept[i];
    if (k.signature == signature && k.length == length && k.format == format) {
      k.used = ++s.tick;
      return CopyDecoding(*k.picture, picture);
    }
  }
  return 0;
}

void DECODED_LOOKUP::Keep(const PXMP& picture) {
  if (!usable || !picture.valid || !picture.raster || (picture.completion > 0 && picture.completion < picture.height))
    return;
  const int64_t bytes = BytesOf(picture);
  if (bytes > DecodedPicturesBytes / 4) return;
  PXMP* copy = new (std::nothrow) PXMP;
  if (!copy || !CopyDecoding(picture, *copy)) {
    delete copy;
    return;
  }
  PXMP* gone[DecodedPicturesKept + 1] = {};
  int goneCount = 0;
  {
    SHELF& s = Shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    for (int i = 0; i < s.count; i++)
      if (s.kept[i].signature == signature && s.kept[i].length == length && s.kept[i].format == format) {
        gone[goneCount++] = Drop(s, i);
        break;
      }
    while (s.count > 0 && (s.count >= DecodedPicturesKept || s.bytes + bytes > DecodedPicturesBytes)) {
      int oldest = 0;
      for (int i = 1; i < s.count; i++)
        if (s.kept[i].used < s.kept[oldest].used) oldest = i;
      gone[goneCount++] = Drop(s, oldest);
    }
    s.kept[s.count++] = KEPT{signature, length, format, ++s.tick, copy};
    s.bytes += bytes;
  }
  for (int i = 0; i < goneCount; i++) delete gone[i];
}

void ClearDecodedPictures() {
  PXMP* gone[DecodedPicturesKept] = {};
  int goneCount = 0;
  {
    SHELF& s = Shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    while (s.count > 0) gone[goneCount++] = Drop(s, s.count - 1);
  }
  for (int i = 0; i < goneCount; i++) delete gone[i];
}

int DecodedPicturesHeld() {
  SHELF& s = Shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.count;
}
