// Two-way serialisation. A type's Serialize(SRLZ&) writes itself when the
// stream writes (flags bit 1) and reads itself back otherwise, field by field.
// SRLZ works on a caller's memory buffer and never crosses its end; ARCH is the
// same interface over a C FILE.
#pragma once
#include <cstdio>

#include "core/Text.h"

class SRLZ {
public:
  enum : unsigned { Reading = 1, Writing = 2 };

  unsigned char* start;   // beginning of the buffer
  unsigned char* cursor;  // next byte to read or write
  unsigned flags;         // bit 0 reading, bit 1 writing
  unsigned char* end;     // one past the last byte of the buffer

  SRLZ() : start(nullptr), cursor(nullptr), flags(0), end(nullptr) {}
  SRLZ(void* buffer, unsigned long size, unsigned mode) { Bind(buffer, size, mode); }

  // start = cursor = buffer, end = buffer + size.
  void Bind(void* buffer, unsigned long size, unsigned mode);

  // A transfer that would cross the end (or go before start) fails and leaves
  // the cursor where it was.
  virtual bool Read(void* dst, unsigned long n);
  virtual bool Write(const void* src, unsigned long n);
  virtual bool Skip(long n);
  virtual long LayOffset() const;
  virtual bool IsValid() const;
  virtual void Erase();

  bool IsWriting() const { return (flags & Writing) != 0; }
  // Bytes left in a bound memory buffer; -1 when the stream can't tell (a file).
  long LayRoom() const { return end && cursor && end >= cursor ? long(end - cursor) : -1; }

  // Raw block in the stream's direction, the same memory both ways.
  bool Transfer(void* p, unsigned long n) { return IsWriting() ? Write(p, n) : Read(p, n); }
  template<class V> bool TransferValue(V& v) { return Transfer(&v, sizeof(V)); }

  // Writes the stamp, or reads 4 bytes and accepts only the given stamp.
  bool TransferStamp(unsigned stamp);
  // Archive descriptor 01 00 01 01: version 0x0100 (big-endian) and two 1s.
  bool TransferDescriptor();
};

// Bytes of the buffer a file opened for writing only owns: the C library's own
// is a few KB and turns every large write into two system calls.
inline constexpr unsigned long ARCH_WRITE_BUFFER = 64 * 1024;

class ARCH : public SRLZ {
public:
  FILE* file;  // null when closed

  ARCH() : file(nullptr), buffer_(nullptr), written_(0), failed_(false) {}
  ~ARCH();
  ARCH(const ARCH&) = delete;
  ARCH& operator=(const ARCH&) = delete;

  // Mode 1 "r", 2 "w", 3 "w+", any other "r+"; flags = mode once open. A
  // file written gets no permission bits outside allowed, even one that
  // existed with more.
  bool Open(const char16_t* path, unsigned mode, unsigned allowed = AnyFileMode);

  bool Read(void* dst, unsigned long n) override;
  bool Write(const void* src, unsigned long n) override;
  bool Skip(long n) override;
  long LayOffset() const override;
  bool IsValid() const override;
  void Erase() override;

  // Closes the file; true when every write since Open went through and the
  // buffered bytes reached the file.
  bool Close();
  // Bytes written through Write since Open (no system call).
  unsigned long long LayWritten() const { return written_; }

private:
  unsigned char* buffer_;  // owned while a write-only file is open
  unsigned long long written_;
  bool failed_;  // a write fell short
};
