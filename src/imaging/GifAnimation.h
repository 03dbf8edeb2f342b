// The animated-GIF player's frame list as the GIF reader fills it and the
// GIF writer reads it, and the bridge to the animation host of documents.
// The host belongs to the document layer; its bridge functions are weak, so
// a program or test linked without that layer reads GIFs without a host.
#pragma once
#include "imaging/Pixmap.h"

class ANMT;

// One frame of an animated GIF.
struct AGIF_FRAME {
  PXMP pixmap;   // indexed, its own size, origin word left << 16 | top
  int number;    // 1, 2, 3 ... from the player's frame counter
  int word;      // delay << 16 | disposal code
  AGIF_FRAME* previous;
  AGIF_FRAME* next;
};

// The animated-GIF player's data: frame records (owned), global palette,
// logical screen, loop count.
struct AGIF {
  AGIF_FRAME* first = nullptr;
  AGIF_FRAME* last = nullptr;
  int counter = 0;        // numbers the frames
  int count = 0;          // frames in the list
  TINT* palette = nullptr;  // malloc'd, `colours` entries
  int colours = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  int transparent = -1;   // global transparent index (read by the writer)
  int loops = 1;          // 0 = for ever

  AGIF() = default;
  ~AGIF() { Free(); }
  AGIF(const AGIF&) = delete;
  AGIF& operator=(const AGIF&) = delete;

  // A new frame record at the end of the list, numbered; null when out of memory.
  AGIF_FRAME* AppendFrame();
  // Replaces the global palette by a copy of `entries`; 0 when out of memory.
  int SetPalette(const TINT* entries, int count);
  void Free();
};

// Bridge to the animation host (defined by the document layer).
// Prepares the host for a format (0x20020001 animated GIF, 0x20020002 SWF).
int ConfigureAnimation(ANMT* host, unsigned format) __attribute__((weak));
// The host's animated-GIF player, null when it has none.
AGIF* LayGifPlayer(ANMT* host) __attribute__((weak));
// Records the source address (UTF-8) and passes it on to a movie player.
int SetAnimationAddress(ANMT* host, const char* address, const char* second, int flags) __attribute__((weak));
// Appends a copy of a source piece to the host's queue; `last` completes it.
int TakeAnimationSource(ANMT* host, const unsigned char* bytes, int length, unsigned kind, const char* target,
                        int last) __attribute__((weak));
