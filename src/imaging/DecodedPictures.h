// Pictures decoded from whole files, kept by a signature of the file's bytes:
// a file that many pages show (a small swatch, a test's support picture) is
// decoded once and copied after. Bytes still arriving are never looked up.
// Bounded in count and bytes, least recently used first; shared between
// the pages' threads under one lock; nothing of it is allocated but the
// kept copies, whose failure only leaves a picture unkept.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

constexpr int DecodedPicturesKept = 64;
constexpr int64_t DecodedPicturesBytes = int64_t(32) << 20;
// Files above this size are decoded each time: their signature would cost a
// good part of what their decoding does.
constexpr int64_t DecodedFileLimit = int64_t(4) << 20;

// One look for the decoding of a file's bytes in a format (the caller's
// number for it), the bytes' signature taken once.
class DECODED_LOOKUP {
public:
  DECODED_LOOKUP(const unsigned char* bytes, long length, unsigned format);
  bool IsUsable() const { return usable; }
  // Copies the kept decoding into picture; 0 when none is kept (picture is
  // then untouched) or the copy fails.
  int Find(PXMP& picture);
  // Keeps a copy of a whole decoded picture.
  void Keep(const PXMP& picture);

private:
  uint64_t signature = 0;
  long length;
  unsigned format;
  bool usable = false;
};

// Drops every kept decoding; the number kept.
void ClearDecodedPictures();
int DecodedPicturesHeld();
