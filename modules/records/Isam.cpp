// The typed record store's work that does not depend on T.
#include "Isam.h"
#include <cstdlib>
#include <cstring>
#include "core/Unicode.h"

namespace {
// Holds the record-file lock for a scope, so an early return releases it. iserrno, isreclen and
// isrecnum belong to no handle, so the methods set or read them in the same hold as the call they
// go with.
struct HELD {
  HELD() { IsamLock.On(); }
  ~HELD() { IsamLock.Off(); }
};

// A file's path as the system's bytes.
void Utf8(TEXT<char16_t>& path, TEXT<char>& out) {
  out.Clear();
  if (path.count > 0) UNCD::EncodeFileName(path.data, path.count, out);
}

// out is a 15-byte field: zeros follow a shorter text, and a text that fills it has no ending
// zero.
void CopyName(TEXT<char16_t>& text, char* out) {
  TEXT<char> u;
  if (text.count > 0) UNCD::EncodeUtf8(text.data, int(text.count), u);
  memset(out, 0, 15);
  memcpy(out, u.data, size_t(u.count < 15 ? u.count : 15));
}
}  // namespace

ISAM_BASE::ISAM_BASE()
    : handle(-1), mode(0), minimum(0), dataOffset(0), keyCount(0), keyPath(0), currentKey(0),
      currentKeyOffset(0), currentKeyLength(0), buffer(nullptr) {}

ISAM_BASE::~ISAM_BASE() {
  Close();
  free(buffer);
}

void ISAM_BASE::Close() {
  if (handle < 0) return;
  HELD held;
  isclose(handle);
  handle = -1;
}

// The file held before is closed first, so a failure leaves the object closed with handle -1; the
// buffer is kept for the next try.
bool ISAM_BASE::Open(TEXT<char16_t>& path, int length, int keyArea, int slot, unsigned flags) {
  Close();
  if (!buffer) buffer = static_cast<unsigned char*>(calloc(1, Buffer + 16));
  if (!buffer) return false;
  TEXT<char> name;
  Utf8(path, name);
  // ISAM_VARLEN goes into the mode unchanged, so its value has to be the mode bit the record files
  // use.
  mode = ISMANULOCK | (flags & ISAM_VARLEN) |
         ((flags & 3) == 3 ? ISINOUT : (flags & ISAM_WRITE) ? ISOUTPUT : ISINPUT);
  HELD held;
  int h = isopen(name.data, slot, mode);
  // Only a missing or damaged file is built anew; a file that is locked or
  // not readable is left as it is.
  if (h < 0 && (flags & ISAM_REBUILD) && (iserrno == 2 || iserrno == EBADFILE)) {
    // isbuild refuses a path whose index exists or whose data file isn't empty, so the remains go
    // first.
    iserase(name.data);
    // Key 0 is the four bytes at offset 0, where stlong puts the record's number.
    KEY_DESC key = {};
    key.flags = 1;
    key.nparts = 1;
    key.parts[0].type = 2;
    key.parts[0].start = 0;
    key.parts[0].length = 4;
    h = isbuild(name.data, length, keyArea, &key, mode);
  }
  if (h < 0) return false;
  handle = h;
  int sizes[5];
  isdi_sizes(h, sizes);
  minimum = sizes[0];
  dataOffset = sizes[2];
  keyCount = sizes[3];
  keyPath = sizes[4];
  currentKey = 0;
  currentKeyOffset = 0;
  currentKeyLength = 4;
  return true;
}

void ISAM_BASE::Erase(TEXT<char16_t>& path) {
  TEXT<char> name;
  Utf8(path, name);
  HELD held;
  iserase(name.data);
}

long ISAM_BASE::ReadRaw(unsigned number, RAW_SPAN* span, unsigned readMode) {
  if (handle < 0 || !buffer) return -1;
  long length;
  {
    HELD held;
    // Repositions only when the span asks for another key, or when isrecnum is no longer the
    // span's last record, as after a read through another handle.
    if (span && (*span->key != currentKey || (*span->record != 0 && *span->record != isrecnum))) {
      if (isstart(handle, *span->key, *span->record, nullptr, 0, 0) == 0) {
        currentKey = *span->key;
        currentKeyOffset = currentKeyLength = 0;
        KEY_DESC k;
        if (currentKey >= 0 && isindexinfo(handle, &k, currentKey) == 0 && k.nparts > 0) {
          currentKeyOffset = k.parts[0].start;
          currentKeyLength = k.parts[0].length;
        }
      }
    }
    memset(buffer, 0, size_t(minimum));
    if (currentKey == 0) {
      stlong(int32_t(number), buffer);
    } else if (span && currentKeyLength > 0) {
      // A short search value is padded by the zeros set above: 3 bytes for an 8-byte key leave 5
      // zeros.
      long n = span->value->count < currentKeyLength ? span->value->count : currentKeyLength;
      if (n > 0) memcpy(buffer + currentKeyOffset, span->value->data, size_t(n));
    }
    if (isread(handle, buffer, int(readMode)) != 0) return -1;
    length = isreclen;
    if (span) *span->record = isrecnum;
  }
  // On key 0 a read can land on another number: asking for 7 and reaching 9 gives -1.
  if (currentKey == 0 && uint32_t(ldlong(buffer)) != number) return -1;
  if (span && currentKeyLength > 0) {
    const unsigned char* key = buffer + currentKeyOffset;
    // The end value is zero-padded to the key's length. A key equal to it still belongs to the
    // span; only a greater one ends it.
    if (span->end->count > 0) {
      unsigned char end[96] = {};
      long n = span->end->count < currentKeyLength ? span->end->count : currentKeyLength;
      memcpy(end, span->end->data, size_t(n));
      if (memcmp(end, key, size_t(currentKeyLength)) < 0) return -1;
    }
    span->value->Load(reinterpret_cast<const char*>(key), currentKeyLength);
  }
  return length;
}

bool ISAM_BASE::PrepareWrite(unsigned number, TEXT<char>* keyArea, long estimate) {
  if (handle < 0 || !buffer) return false;
  // Checked before anything is serialised: with dataOffset 64, an estimate up to 32448 passes
  // (32512 - 64).
  if (estimate > Limit - dataOffset) return false;
  memset(buffer, 0, Buffer);
  // The key area is copied from offset 0, so its first four bytes are the number's place; number 0
  // leaves there what keyArea held.
  if (keyArea && keyArea->count <= dataOffset) memcpy(buffer, keyArea->data, size_t(keyArea->count));
  if (number) stlong(int32_t(number), buffer);
  return true;
}

int ISAM_BASE::WriteRaw(long size, unsigned writeMode) {
  HELD held;
  long length = dataOffset + size;
  // Short records are raised to the minimum: dataOffset 64 and size 20 make 84, written as 100
  // when minimum is 100. PrepareWrite's zeros fill the rest.
  isreclen = int(length > minimum ? length : minimum);
  int r = writeMode == 1 ? iswrite(handle, buffer) : writeMode == 2 ? isrewrite(handle, buffer) : isrewcurr(handle, buffer);
  return r == 0 ? 1 : 0;
}

// The caller holds the lock. isaddindex and isdelindex demand ISEXCLLOCK, so exclusive swaps it in
// for ISMANULOCK; mode itself is unchanged, and Reopen(0) goes back to it. The new handle starts
// on key 0, so the cached key is reset too.
bool ISAM_BASE::Reopen(int exclusive) {
  char* path = isdi_name(handle);
  if (!path) return false;
  isclose(handle);
  handle = isopen(path, -1, exclusive ? ((mode & ~(ISMANULOCK | ISEXCLLOCK)) | ISEXCLLOCK) : mode);
  free(path);
  if (handle < 0) return false;
  int sizes[5];
  isdi_sizes(handle, sizes);
  keyCount = sizes[3];
  keyPath = sizes[4];
  currentKey = 0;
  currentKeyOffset = 0;
  currentKeyLength = 4;
  return true;
}

int ISAM_BASE::FindIndexRaw(TEXT<char16_t>& name) {
  if (handle < 0 || keyCount < 2) return -1;
  HELD held;
  for (int k = 1; k < keyCount; ++k) {
    KEY_DESC d;
    if (isindexinfo(handle, &d, k) != 0) continue;
    TEXT<char16_t> key;
    UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(d.name), 15, key);
    long n = key.count;
    while (n > 0 && key.data[n - 1] == 0) --n;
    if (n == name.count && (n == 0 || memcmp(key.data, name.data, size_t(n) * 2) == 0)) return k;
  }
  return -1;
}

int ISAM_BASE::MakeIndexRaw(TEXT<char16_t>& name, TEXT<char16_t>& keyPathText, int length, unsigned type,
                            unsigned flags) {
  if (handle < 0) return -1;
  int existing = FindIndexRaw(name);
  if (existing > 0) return existing;
  if (keyCount >= 8) return -1;
  HELD held;
  KEY_DESC last;
  int start = 0;
  // A new key's bytes follow the last key's: key 0 ends at 4, so a first 16-byte key takes 4 to 19
  // and the next starts at 20. None may reach into the value at dataOffset.
  if (keyCount > 0 && isindexinfo(handle, &last, keyCount - 1) == 0 && last.nparts > 0)
    start = last.parts[0].start + last.parts[0].length;
  if (start + length > dataOffset) return -1;
  KEY_DESC k = {};
  k.flags = (unsigned char)flags;
  CopyName(name, k.name);
  k.nparts = 1;
  k.parts[0].type = (unsigned char)type;
  CopyName(keyPathText, k.parts[0].name);
  k.parts[0].start = short(start);
  k.parts[0].length = short(length);
  // Taken now because Reopen reads keyCount anew, and after the key is added it is one higher.
  int number = keyCount;
  if (!Reopen(1)) return -1;
  int r = isaddindex(handle, &k);
  Reopen(0);
  return r == 0 ? number : -1;
}

// Keys above the dropped one move down by one, so numbers got earlier from FindIndexRaw must be
// looked up again.
bool ISAM_BASE::DropIndexRaw(int key) {
  if (key < 0 || handle < 0 || key >= keyCount) return false;
  HELD held;
  KEY_DESC d;
  if (isindexinfo(handle, &d, key) != 0) return false;
  if (!Reopen(1)) return false;
  int r = isdelindex(handle, &d);
  Reopen(0);
  return r == 0;
}
