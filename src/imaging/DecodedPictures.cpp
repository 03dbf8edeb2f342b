// The kept decodings of picture files.
#include "imaging/DecodedPictures.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/ByteHash.h"

namespace {

struct KEPT {
  uint64_t signature = 0;
  long length = 0;
  unsigned format = 0;
  uint64_t used = 0;
  PXMP* picture = nullptr;  // owned
  unsigned char* file = nullptr;  // owned: the length bytes it was decoded from
};

// What a kept entry hands back to be freed once the lock is released.
struct GONE {
  PXMP* picture = nullptr;
  unsigned char* file = nullptr;
  void Free() {
    delete picture;
    delete[] file;
  }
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
// picture and file back to be freed once the lock is released.
GONE Drop(SHELF& s, int i) {
  GONE gone{s.kept[i].picture, s.kept[i].file};
  s.bytes -= BytesOf(*gone.picture) + s.kept[i].length;
  s.kept[i] = s.kept[--s.count];
  s.kept[s.count] = KEPT();
  return gone;
}

// Whether k was decoded from these very bytes: the signature only finds
// candidates.
bool SameFile(const KEPT& k, uint64_t signature, const unsigned char* bytes, long length, unsigned format) {
  return k.signature == signature && k.length == length && k.format == format &&
         std::memcmp(k.file, bytes, size_t(length)) == 0;
}

// The whole of a decoding: its raster, palette and every field a reader sets.
int CopyDecoding(const PXMP& from, PXMP& to) {
  if (!to.Replicate(from)) return 0;
  to.model = from.model;
  to.marks = from.marks;
  return 1;
}

}  // namespace

DECODED_LOOKUP::DECODED_LOOKUP(const unsigned char* b, long n, unsigned f) : bytes(b), length(n), format(f) {
  usable = bytes && n > 0 && n <= DecodedFileLimit;
  if (usable) signature = ByteHash::Bytes(uint64_t(n), bytes, size_t(n));
}

int DECODED_LOOKUP::Find(PXMP& picture) {
  if (!usable) return 0;
  SHELF& s = Shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int i = 0; i < s.count; i++) {
    KEPT& k = s.kept[i];
    if (SameFile(k, signature, bytes, length, format)) {
      k.used = ++s.tick;
      return CopyDecoding(*k.picture, picture);
    }
  }
  return 0;
}

void DECODED_LOOKUP::Keep(const PXMP& picture) {
  if (!usable || !picture.valid || !picture.raster || (picture.completion > 0 && picture.completion < picture.height))
    return;
  const int64_t held = BytesOf(picture) + length;
  if (held > DecodedPicturesBytes / 4) return;
  GONE made{new (std::nothrow) PXMP, new (std::nothrow) unsigned char[size_t(length)]};
  if (!made.picture || !made.file || !CopyDecoding(picture, *made.picture)) {
    made.Free();
    return;
  }
  std::memcpy(made.file, bytes, size_t(length));
  GONE gone[DecodedPicturesKept + 1] = {};
  int goneCount = 0;
  {
    SHELF& s = Shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    for (int i = 0; i < s.count; i++)
      if (SameFile(s.kept[i], signature, bytes, length, format)) {
        gone[goneCount++] = Drop(s, i);
        break;
      }
    while (s.count > 0 && (s.count >= DecodedPicturesKept || s.bytes + held > DecodedPicturesBytes)) {
      int oldest = 0;
      for (int i = 1; i < s.count; i++)
        if (s.kept[i].used < s.kept[oldest].used) oldest = i;
      gone[goneCount++] = Drop(s, oldest);
    }
    s.kept[s.count++] = KEPT{signature, length, format, ++s.tick, made.picture, made.file};
    s.bytes += held;
  }
  for (int i = 0; i < goneCount; i++) gone[i].Free();
}

void ClearDecodedPictures() {
  GONE gone[DecodedPicturesKept] = {};
  int goneCount = 0;
  {
    SHELF& s = Shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    while (s.count > 0) gone[goneCount++] = Drop(s, s.count - 1);
  }
  for (int i = 0; i < goneCount; i++) gone[i].Free();
}

int DecodedPicturesHeld() {
  SHELF& s = Shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.count;
}
