// SPOOL: a file that takes a transfer's bytes as they arrive, under a
// private temporary name, so that a body of any size never has to fit in
// memory. It is given its final name only once whole (`Publish`), and the
// temporary name goes with the spool.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "core/Text.h"

class SPOOL {
public:
  SPOOL() = default;
  ~SPOOL() { Drop(); }
  SPOOL(const SPOOL&) = delete;
  SPOOL& operator=(const SPOOL&) = delete;

  // A new file of the user's alone in the folder (file-name bytes); false
  // when none could be made.
  bool Open(const TEXT<char>& folder);
  // Appends the bytes; false once a write failed (the spool is then broken
  // for good: a full disk never leaves a hole).
  bool Write(const unsigned char* bytes, long length);
  // Closes the file; false when the spool is broken. A finished spool takes
  // no more. (The bytes go to the disk when the file is published.)
  bool Finish();
  // The finished file under another name too (file-name bytes), with the
  // mode (less the process's mask): exclusive, never over an existing name
  // or through a link; else replacing what is there. Made complete beside
  // the target and only then named, so the name never shows a partial file.
  bool Publish(const TEXT<char>& path, bool exclusive, mode_t mode);
  // Closes and removes the temporary file.
  void Drop();

  bool IsOpen() const { return file_ >= 0; }
  bool IsFinished() const { return finished_; }
  bool IsBroken() const { return broken_; }
  int64_t Size() const { return size_; }
  const TEXT<char>& Path() const { return path_; }

private:
  TEXT<char> path_;
  int file_ = -1;
  int64_t size_ = 0;
  bool finished_ = false, broken_ = false;
  bool shared_ = false;  // another name links the file: a next publication copies
};

// Writes the bytes to the path as `SPOOL::Publish` names a file: complete
// beside it first, then named (exclusive: never over an existing name).
bool WriteFileWhole(const TEXT<char>& path, const unsigned char* bytes, int64_t length, bool exclusive, mode_t mode);
