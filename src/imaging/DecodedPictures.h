// Pictures decoded from whole files, kept with a copy of the file's bytes:
// a file that many pages show (a small swatch, a test's support picture) is
// decoded once and copied after. A signature of the bytes finds candidates;
// a decoding is handed out only for the same bytes, compared whole (pages
// are outside input: a file made to meet another's signature must not
// read back as that file's picture). Bytes still arriving are never looked
// up. Bounded in count and bytes (the kept files' included), least recently
// used first; shared between the pages' threads under one lock; nothing of
// it is allocated but the kept copies, whose failure only leaves a picture
// unkept.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

constexpr int DecodedPicturesKept = 64;
constexpr int64_t DecodedPicturesBytes = int64_t(32) << 20;
// Files above this size are decoded each time: their signature and compare
// would cost a good part of what their decoding does.
constexpr int64_t DecodedFileLimit = int64_t(4) << 20;

// One look for the decoding of a file's bytes in a format (the caller's
// number for it), the bytes' signature taken once. The bytes must stay as
// they are while the look is used.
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
  const unsigned char* bytes;
  uint64_t signature = 0;
  long length;
  unsigned format;
  bool usable = false;
};

// Drops every kept decoding; the number kept.
void ClearDecodedPictures();
int DecodedPicturesHeld();
