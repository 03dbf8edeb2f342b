// One copy of files and folders as it runs: the worker that may stop it, its
// progress, and what it does after a failure. A copied file is written as an
// unnamed (or hidden) file in its destination folder and takes its name only
// once it is whole, so a stopped or failed copy never leaves a shortened file
// under the final name.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/Text.h"

struct SPWN;

// The step of a copy that failed.
enum : int { CopyStepRead = 1, CopyStepWrite = 2, CopyStepFolder = 3 };
// What a copy does after a failure.
enum : int { CopyStop = 0, CopySkip = 1 };

// Bytes moved at a time; the worker is looked at after each block.
enum : long { CopyBlockBytes = 1L << 20 };

class COPY_CONTEXT {
public:
  SPWN* worker = nullptr;       // stops the copy when no longer enabled; null: never stopped
  std::atomic<int64_t> bytes{0};  // data bytes written so far
  std::atomic<long> files{0};     // files completed so far
  // The first failure: its step, errno and the path concerned.
  int step = 0;
  int error = 0;
  TEXT<char16_t> failed;

  virtual ~COPY_CONTEXT() = default;
  // Whether the copy may go on (the worker is still enabled).
  bool Running();
  // A failure of a step on a path (the system's bytes) with errno; records
  // the first and asks Decide. CopySkip leaves the entry out and goes on.
  int Fail(int failedStep, const char* path, int failedErrno);
  // The answer to a failure; the standard one stops the copy.
  virtual int Decide(int failedStep, const char16_t* path, int failedErrno);
  // Before each entry is copied (the source path, decoded).
  virtual void Entering(const char16_t* source) {}
};

// A probe of copies, for tests: sees the byte total after each block written
// (it may stop the worker there) and may make chosen sources unreadable.
class COPY_PROBE {
public:
  virtual ~COPY_PROBE() = default;
  virtual void Copied(int64_t bytes) {}
  // The errno with which reading this source (a file or folder, the
  // system's bytes) fails, or 0.
  virtual int ReadFault(const char* path) { return 0; }
};
// Sets the probe of every copy (null: none).
void SetCopyProbe(COPY_PROBE* probe);
