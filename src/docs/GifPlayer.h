// The players of the animation host that live in the program: the GIF
// player composes an animated GIF's frames on a canvas by their disposal
// methods and hands each changed area to the host; the frame-queue player
// takes the feeds of other animation kinds and answers the command word, but
// shows nothing. Both run inside ANMT::Play on a worker and sleep on its wake.
#pragma once
#include <cstdint>

#include "imaging/GifAnimation.h"
#include "sys/MovieHost.h"

class AGIF_PLAYER : public AGIF, public PLYR {
public:
  // Flags word.
  enum : uint32_t { SizeChanged = 0x80, Restart = 0x700 };
  // Lower bounds of a frame's wait, in milliseconds.
  enum : int { EndlessWaitMs = 200, FastLoopWaitMs = 100, FirstLoopWaitMs = 25, FastAverageMs = 50 };
  // Loops of a GIF that loops for ever, and the count above which a GIF
  // counts as looping for ever.
  enum : int { EndlessLoops = 999, ManyLoops = 100 };

  int displayWidth = 0, displayHeight = 0;
  PXMP canvas;            // 32 bits, display size
  PXMP saved;             // the picture before the current frame, for disposal 2
  int scaleX = 0, scaleY = 0;  // 16.16, 0 when the sizes are equal
  int background = -1;    // 0xRRGGBB, -1 transparent
  int loopsDone = 0;
  int frameIndex = 0;     // -1 before the first frame
  uint32_t flags = 0;
  ANMT* host = nullptr;

  AGIF_PLAYER() = default;
  ~AGIF_PLAYER() override;

  int Configure(ANMT* owner);
  void Erase();
  int SetDimensions(int width, int height) override;
  int Play(SPWN* worker) override;
  int LayFrameCount() const { return count; }

  // One turn of the playing loop with the command already applied: composes
  // the next frame when `advance` is set. Returns the wait in milliseconds
  // before the next turn (0: until woken). Public for the benchmark.
  int Turn(int advance);

private:
  // A frame ready to be drawn: full colour, at the display scale.
  struct SHOWN {
    PXMP pixmap;
    AREA place;     // on the canvas
    int delay;      // hundredths of a second
    int disposal;
  };
  SHOWN* shown = nullptr;  // `shownCount` entries, rebuilt when the size changes
  int shownCount = 0;
  bool timed = false;      // some frame has a delay
  int framesShown = 0;
  long delayedTotal = 0;  // milliseconds of the frames shown, by their delays
  AREA changed;

  int TakeFeeds();
  int Rescale();
  void FreeShown();
  void Dispose(const SHOWN& frame);
  void Compose(const SHOWN& frame);
  bool JoinsUndelayed() const;
  int Draw();
  void FillBackground(PXMP& target, AREA area);
};

class AVID : public PLYR {
public:
  enum : uint32_t { SizeChanged = 0x80, Restart = 0x700 };

  int width = 0, height = 0;
  int displayWidth = 0, displayHeight = 0;
  PXMP picture;
  int frameIndex = 0;
  uint32_t flags = 0;
  ANMT* host = nullptr;

  int Configure(ANMT* owner);
  int SetDimensions(int width, int height) override;
  int Play(SPWN* worker) override;
};

// Joins every feed of the host into one buffer and deletes the feeds, under
// the host lock; 0 when there were none.
int JoinFeeds(ANMT& host, POOL<unsigned char>& joined);
