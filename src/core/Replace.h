// Writing a file anew without touching the old one until the new one is whole
// and on disk: RPLC writes into a new file beside the target and renames it
// over the target only on Commit, so a write that fails part way (a full disk,
// an I/O error, a bad picture) leaves the old file byte for byte.
#pragma once
#include "core/Serial.h"

class RPLC : public ARCH {
public:
  RPLC() = default;
  ~RPLC();

  // Opens for writing (flags 2) a new file beside path: a unique name in the
  // same folder, created exclusively, with the mode and owner of the file it
  // replaces (or the default mode). A symbolic link is followed, so the file
  // it points to is replaced and the link stays. A target that exists and is
  // not a regular file (a device, a pipe) is written in place; a folder fails.
  // The new file gets no permission bits outside allowed.
  bool OpenReplacing(const char16_t* path, unsigned allowed = AnyFileMode);
  // The same for a name already in the system's bytes.
  bool OpenReplacing(const char* name, unsigned allowed = AnyFileMode);
  // Flushes, syncs the new file and renames it over the target. On any
  // failure, and when the stream is erased or destroyed without Commit, the
  // new file is removed and the target stays as it was; errno tells why.
  bool Commit();
  void Erase() override;

private:
  struct NEW_FILE* fresh = nullptr;  // the new file and its target while replacing
};

// The fault mode of these writes, for tests: the n-th file-changing call of
// the calling thread (creating the new file, a write, the sync, the rename)
// fails with EIO, or, for a full disk, with ENOSPC from then on. n <= 0
// disarms. Other threads are neither counted nor failed.
enum : int { FileFaultIo = 1, FileFaultDiskFull = 2 };
void FailFileCallAfter(long n, int kind);
// File-changing calls of this thread since FailFileCallAfter armed the fault.
long FileCallCount();
// Whether the armed fault struck.
int FileCallFailed();
