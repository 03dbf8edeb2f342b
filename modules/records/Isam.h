// ISAM<T>: a record file whose records carry a 4-byte number (key 0,
// duplicates allowed), a key area for named secondary keys, and one value of
// type T written with SRLZ. Every record-file call runs under IsamLock.
#pragma once
#include <cstdint>
#include <type_traits>
#include "IsamLock.h"
#include "core/Serial.h"
#include "core/Text.h"
#include "iscalls.h"

// Open flags.
enum : unsigned { ISAM_READ = 0x01, ISAM_WRITE = 0x02, ISAM_VARLEN = 0x10, ISAM_REBUILD = 0x40 };

// The size a value will take once serialised, estimated before writing.
inline long IsamSize(const TEXT<char16_t>& v) { return 2 * v.count + 12; }
template<class T> long IsamSize(const T& v) { return v.IsamSize(); }

struct ISAM_BASE {
  enum { Buffer = 0x8000, Limit = 0x7f00 };
  int handle;
  int mode;
  int minimum;
  int dataOffset;
  int keyCount;
  int keyPath;
  int currentKey;
  int currentKeyOffset;
  int currentKeyLength;
  unsigned char* buffer;  // one record

  ISAM_BASE();
  ~ISAM_BASE();
  ISAM_BASE(const ISAM_BASE&) = delete;
  ISAM_BASE& operator=(const ISAM_BASE&) = delete;

  bool Open(TEXT<char16_t>& path, int length, int keyArea, int slot, unsigned flags);
  void Close();
  void Erase(TEXT<char16_t>& path);

 protected:
  struct RAW_SPAN {
    int* key;
    int64_t* record;
    TEXT<char>* value;
    TEXT<char>* end;
  };
  // Positions and reads one record; the bytes of T start at buffer + dataOffset.
  // The record's length, or -1.
  long ReadRaw(unsigned number, RAW_SPAN* span, unsigned mode);
  // Fills the buffer's number and key area; false when the value can't fit.
  bool PrepareWrite(unsigned number, TEXT<char>* keyArea, long estimate);
  int WriteRaw(long size, unsigned mode);
  int MakeIndexRaw(TEXT<char16_t>& name, TEXT<char16_t>& keyPath, int length, unsigned type, unsigned flags);
  int FindIndexRaw(TEXT<char16_t>& name);
  bool DropIndexRaw(int key);
  bool Reopen(int exclusive);
};

template<class T> struct ISAM : ISAM_BASE {
  struct SPAN {
    int key = 0;          // 0 the record number, -1 row order, 1 to 7 a secondary key
    int64_t record = 0;   // 0 none; updated by each read
    TEXT<char> value;     // key bytes to search from, then those of the record read
    TEXT<char> end;       // when not empty, a record whose key bytes are above it ends the span
  };

  int Read(unsigned number, SPAN* span, T& value, unsigned mode) {
    RAW_SPAN raw = {};
    if (span) raw = RAW_SPAN{&span->key, &span->record, &span->value, &span->end};
    long length = ReadRaw(number, span ? &raw : nullptr, mode);
    if (length < 0) return 0;
    SRLZ s(buffer + dataOffset, (unsigned long)(length > dataOffset ? length - dataOffset : 0), SRLZ::Reading);
    return value.Serialize(s) ? 1 : 0;
  }

  int Write(unsigned number, TEXT<char>* keyArea, T& value, unsigned mode) {
    if (!PrepareWrite(number, keyArea, IsamSize(value))) return 0;
    SRLZ s(buffer + dataOffset, (unsigned long)(Buffer - dataOffset), SRLZ::Writing);
    if (!value.Serialize(s)) return 0;
    return WriteRaw(long(s.cursor - s.start), mode);
  }

  int MakeIndex(TEXT<char16_t>& name, TEXT<char16_t>& keyPath, int length, unsigned type, unsigned flags)
    requires std::is_same_v<T, TEXT<char16_t>>
  {
    return MakeIndexRaw(name, keyPath, length, type, flags);
  }
  int FindIndex(TEXT<char16_t>& name)
    requires std::is_same_v<T, TEXT<char16_t>>
  {
    return FindIndexRaw(name);
  }
  bool DropIndex(int key)
    requires std::is_same_v<T, TEXT<char16_t>>
  {
    return DropIndexRaw(key);
  }
};
