// FILE_SCAN: the scan of one folder, and FILE_DSCR, the entry it fills.
#pragma once
#include <cstdint>

#include "core/Text.h"
#include "sys/Paths.h"

struct FILE_DSCR {
  TEXT<char16_t> path;
  TEXT<char16_t> note;
  TEXT<char16_t> remark;
  unsigned short type;          // mode & 0xF000 of the entry itself
  unsigned short permissions;   // mode & 0x1FF
  unsigned owner;
  unsigned group;
  int64_t size;                 // -1 for a folder
  int64_t accessTime;
  int64_t modificationTime;
  unsigned short targetType;    // the same of what a link points to
  unsigned short targetPermissions;
  unsigned targetOwner;
  unsigned targetGroup;
  int64_t targetSize;
  int64_t targetAccessTime;
  int64_t targetModificationTime;
  int nameIndex;
  int row;
  unsigned value;
  unsigned char label;
  unsigned char marks[2];

  FILE_DSCR()
      : type(0), permissions(0), owner(0), group(0), size(0), accessTime(0),
        modificationTime(0), targetType(0), targetPermissions(0), targetOwner(0),
        targetGroup(0), targetSize(0), targetAccessTime(0), targetModificationTime(0),
        nameIndex(0), row(-1), value(0), label(0), marks{0, 0} {}
  // The entry's name (after the folder).
  const char16_t* LayName() const { return path.data + (nameIndex <= path.count ? nameIndex : 0); }
};

class FILE_SCAN {
public:
  // Flags
  enum : unsigned {
    TypeMask = 0xF000,
    Folders = 0x4000,
    Files = 0x8000,
    Link = 0xA000,
    SkipHidden = 0x1000000,
    FoldersPass = 0x4000000,
  };

  void* handle;          // the open folder (DIR*), null when none
  TEXT<char16_t> folder;  // ends in '/'
  TEXT<char> folder8;
  REXP pattern;
  int descriptor;        // the handle's descriptor once asked for; 0 = not yet
  unsigned flags;
  unsigned state;        // bit 0: a pattern is in force

  FILE_SCAN() : handle(nullptr), descriptor(0), flags(0), state(0) {}
  ~FILE_SCAN() { Close(); }
  FILE_SCAN(const FILE_SCAN&) = delete;
  FILE_SCAN& operator=(const FILE_SCAN&) = delete;

  int Open(const char16_t* path, const char16_t* wildcards, unsigned options);
  int FindNext(FILE_DSCR& entry);
  // The open handle's descriptor (recorded); -1 without a handle.
  int LayDescriptor();
  void Close();
};
