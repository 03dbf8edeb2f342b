// GIF files with the program's own LZW coder: reading single images and
// animations (into an animation host's player) and writing GIF89a. The
// movie-player bundle binds ReadGifFile by name.
#pragma once
#include <cstdint>

#include "imaging/GifAnimation.h"

class ARCH;

// The extension state of a read: values of the last graphic control
// extension (reset after every image) and the loop count.
struct GEXT {
  uint16_t delay;        // hundredths of a second
  uint16_t disposal;     // 0 leave, 1 restore background, 2 restore previous
  int16_t transparent;   // -1 none
  int16_t loops;         // from "NETSCAPE2.0", -1 none
};

// Reads a GIF from `length` bytes at `data` (when not null and at least 17),
// else from the file at path. Without a host a second image sets the
// pixmap's animation mark; with one the frames go to its player.
int ReadGifFile(const char16_t* path, PXMP& pixmap, ANMT* animation, const unsigned char* data, int length,
                unsigned flags);
// Decodes one image whose descriptor starts after the 0x2C byte; the
// position after the data used, or null.
const unsigned char* ReadGifFrame(const unsigned char* descriptor, const unsigned char* end, PXMP& frame,
                                  TINT* globalPalette, int globalCount, GEXT& state);
int IsGifFile(const char16_t* path);
// One row of byte indexes into a pixmap row of depth 8, 4 or 1.
void CompactGifRaster(const unsigned char* indexes, unsigned char* row, int width, int depth);
// One pixmap row of depth 8, 4 or 1 into one byte index per pixel.
void ExpandGifRaster(const unsigned char* row, unsigned char* indexes, int width, int depth);

// The options of a write.
struct GOPT {
  uint8_t one;         // always 1
  uint8_t bits;        // bits per colour index, 1..8
  uint8_t global;      // 1: a global colour table is written
  uint8_t interlaced;  // 1: images are interlaced
};

// The LZW encoder of one image.
struct GLZW {
  int32_t prefix[4096];
  uint8_t last[4096];
  uint8_t block[256];       // length byte and up to 255 data bytes
  int32_t children[4096][12];  // 4096 = empty slot
  int minimum;
  int size;                 // current code size
  int clear;
  int end;
  int next;                 // next free code
  int current;              // current prefix, 4096 none
  int byte;
  int bit;                  // 0..7 within block[index]
  int index;                // byte being filled in block
  unsigned char* out;       // caller's output buffer
  unsigned char* limit;     // its end
};

// Writes the pixmap as a single-image GIF89a, or with an animation its
// frames. Flag 1 interlaces; 0x2000000 converts the caller's pixmap in place.
int WriteGifFile(PXMP& pixmap, AGIF* animation, const char16_t* path, unsigned flags);
int WriteGifFrame(PXMP& frame, ARCH& file, GOPT& options);
void EncodeLzw(unsigned symbol, GLZW& state);
void WriteLzwCode(unsigned code, GLZW& state);
