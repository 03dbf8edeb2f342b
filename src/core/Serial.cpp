// Memory and file serialisation streams.
#include "Serial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "Text.h"
#include "Unicode.h"

// ---- memory stream -----------------------------------------------------------------

void SRLZ::Bind(void* buffer, unsigned long size, unsigned mode) {
  start = cursor = static_cast<unsigned char*>(buffer);
  // A null buffer leaves all three pointers null whatever the size, so testing cursor alone tells
  // whether the stream is bound.
  end = buffer ? start + size : nullptr;
  flags = mode;
}

bool SRLZ::Read(void* dst, unsigned long n) {
  if (n == 0) return true;
  // Compares n with the room left instead of forming cursor + n, which a huge n could carry past
  // the address range.
  if (!cursor || !dst || n > (unsigned long)(end - cursor)) return false;
  memcpy(dst, cursor, n);
  cursor += n;
  return true;
}

bool SRLZ::Write(const void* src, unsigned long n) {
  if (n == 0) return true;
  if (!cursor || !src || n > (unsigned long)(end - cursor)) return false;
  memcpy(cursor, src, n);
  cursor += n;
  return true;
}

bool SRLZ::Skip(long n) {
  if (!cursor) return n == 0;
  // A backward skip is measured as -(n + 1), since negating the lowest long would overflow. For n
  // = -3 that is 2, so the skip passes with 3 bytes behind the cursor and fails with 2.
  if (n >= 0 ? (unsigned long)n > (unsigned long)(end - cursor)
             : (unsigned long)-(n + 1) >= (unsigned long)(cursor - start))
    return false;
  cursor += n;
  return true;
}

long SRLZ::LayOffset() const { return cursor - start; }

bool SRLZ::IsValid() const { return cursor != nullptr; }

void SRLZ::Erase() {
  flags = 0;
  start = cursor = end = nullptr;
}

bool SRLZ::TransferStamp(unsigned stamp) {
  if (IsWriting()) return Write(&stamp, 4);
  unsigned found = 0;
  // A wrong stamp is still consumed: the cursor stays 4 bytes further on.
  return Read(&found, 4) && found == stamp;
}

bool SRLZ::TransferDescriptor() {
  unsigned char d[4] = {1, 0, 1, 1};
  if (IsWriting()) return Write(d, 4);
  if (!Read(d, 4)) return false;
  unsigned version = (unsigned(d[0]) << 8) | d[1];
  // Older versions pass and newer ones fail: bytes 00 05 give 0x0005, 01 01 give 0x0101.
  return version <= 0x0100 && d[2] == 1 && d[3] == 1;
}

// ---- file stream -------------------------------------------------------------------------

ARCH::~ARCH() { Close(); }

bool ARCH::Open(const char16_t* path, unsigned mode, unsigned allowed) {
  Erase();
  if (!path || !path[0]) return false;
  TEXT<char> name;
  if (!UNCD::EncodeFileName(path, wstrlen(path), name)) return false;
  const char* how = mode == 1 ? "r" : mode == 2 ? "w" : mode == 3 ? "w+" : "r+";
  if (mode == 1 || allowed == AnyFileMode) {
    file = fopen(name.data, how);
  } else {
    int access = mode == 2 || mode == 3 ? O_CREAT | O_TRUNC : 0;
    access |= mode == 2 ? O_WRONLY : O_RDWR;
    int fd = open(name.data, access | O_CLOEXEC, 0666 & allowed);
    if (fd < 0) return false;
    struct stat st;
    // The mode given to open counts only for a file it creates, so an existing one is narrowed
    // here: 0644 with allowed 0600 becomes 0600. Bits are only taken away.
    if (fstat(fd, &st) != 0 || ((st.st_mode & ~allowed & 07777) && fchmod(fd, st.st_mode & allowed & 07777) != 0) ||
        !(file = fdopen(fd, how))) {
      // close may overwrite the errno of the call that failed.
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
  }
  if (!file) return false;
  flags = mode;
  // Only a file written front to back gets the large buffer: a file read or
  // written around seeks would move all of it at each one.
  if (mode == 2) {
    buffer_ = new (std::nothrow) unsigned char[ARCH_WRITE_BUFFER];
    // setvbuf has to come before any other operation on the stream. If it or the allocation fails,
    // the file keeps the C library's buffer.
    if (buffer_ && setvbuf(file, reinterpret_cast<char*>(buffer_), _IOFBF, ARCH_WRITE_BUFFER) != 0) {
      delete[] buffer_;
      buffer_ = nullptr;
    }
  }
  return true;
}

bool ARCH::Read(void* dst, unsigned long n) {
  if (!file) return false;
  return n == 0 || fread(dst, 1, n, file) == n;
}

bool ARCH::Write(const void* src, unsigned long n) {
  if (!file) return false;
  if (n == 0) return true;
  size_t done = fwrite(src, 1, n, file);
  // Counts the bytes of a short write too; failed_ then stays set until Close, so later successes
  // can't hide the loss.
  written_ += done;
  if (done == n) return true;
  failed_ = true;
  return false;
}

bool ARCH::Skip(long n) { return file && fseek(file, n, SEEK_CUR) == 0; }

long ARCH::LayOffset() const { return file ? ftell(file) : -1; }

bool ARCH::IsValid() const { return file != nullptr; }

void ARCH::Erase() { Close(); }

bool ARCH::Close() {
  bool whole = !failed_;
  // fclose still flushes from the buffer, which goes after it.
  if (file) whole = fclose(file) == 0 && whole;
  file = nullptr;
  delete[] buffer_;
  buffer_ = nullptr;
  written_ = 0;
  failed_ = false;
  return whole;
}
