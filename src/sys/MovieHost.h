// The animation host ANMT, shared by Velunor and the movie-player bundle
// kinetor: the host's record (which the player reads in place), one piece of
// movie input (FEED), the event record and its pipe, the command word values,
// and the player's face FLSH_BASE with the members the host reads. The
// static_asserts pin the layout both sides rely on.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"
#include "sys/Events.h"

class FREE_FONT;

// Format codes of feeds and of ANMT::Configure.
enum : uint32_t { FEED_MOVIE = 0x20020002u, FEED_VARIABLES = 0x82000002u };

// Values of the command word.
enum : uint32_t {
  MOVIE_STOP = 1,
  MOVIE_PAUSE = 2,
  MOVIE_PAUSED = 3,
  MOVIE_STEP_RUN = 4,
  MOVIE_STEP = 5,
  MOVIE_RESTART = 6,
  MOVIE_RUN = 7,
};

// Kinds of ANMT::FetchDocument.
enum : unsigned { FETCH_DOCUMENT = 1, FETCH_MOVIE = 2, FETCH_VARIABLES = 4 };

// One piece of movie input in the host's feed list.
struct FEED {
  POOL<unsigned char> bytes;
  TEXT<char> target;  // empty: the main timeline
  uint32_t kind = FEED_MOVIE;
};

// One input event as the host queues it: any of the 40-byte event records.
union MOVIE_EVNT {
  EVNT base;
  CRSR_EVNT pointer;
  KYBD_EVNT key;
  MSSG_EVNT message;
};
static_assert(sizeof(MOVIE_EVNT) == 40, "the pipe holds 40-byte event records");

// The host's event pipe: a ring of 64 records with its own lock; the wake is
// signalled on every record put.
struct EVNT_PIPE {
  enum { Slots = 64 };
  MOVIE_EVNT slots[Slots];
  int read = 0;
  int write = 0;
  int full = 0;
  WAKE wake;
  LOCK lock;

  // 0 when the pipe is full: the event is refused.
  int Put(const MOVIE_EVNT& event) {
    if (!lock.On()) return 0;
    int ok = !full;
    if (ok) {
      slots[write] = event;
      write = (write + 1) % Slots;
      full = write == read;
    }
    lock.Off();
    if (ok) wake.Signal();
    return ok;
  }
  int Take(MOVIE_EVNT& event) {
    if (!lock.On()) return 0;
    int ok = full || read != write;
    if (ok) {
      event = slots[read];
      read = (read + 1) % Slots;
      full = 0;
    }
    lock.Off();
    return ok;
  }
  void Empty() {
    if (!lock.On()) return;
    read = write = full = 0;
    lock.Off();
  }
};

class ANMT;

// The player as the host sees it: the virtual operations after the two
// destructors, and the members the host reads or writes in place.
class FLSH_BASE {
public:
  std::atomic<uint32_t> settings{0};  // written by the host
  uint32_t frameInterval = 0;         // milliseconds
  PAIR movieSize;                     // pixels; valid when both sides are positive
  int32_t frameCount = 0;             // frames of the main timeline
  PXMP* canvas = nullptr;             // the plotter's canvas
  TINT* background = nullptr;         // alpha 0: no background

  FLSH_BASE() = default;
  FLSH_BASE(const FLSH_BASE&) = delete;
  FLSH_BASE& operator=(const FLSH_BASE&) = delete;
  virtual ~FLSH_BASE() = default;

  virtual int Configure(ANMT* host) = 0;
  virtual int SetAddress(const char* movie, const char* anchor, int permit) = 0;
  virtual int SetDimensions(PAIR size) = 0;
  virtual int SetBackground(int colour, int lock) = 0;
  virtual int Play(SPWN* worker) = 0;
};

// Settings word bits of the movie player.
enum : uint32_t {
  MOVIE_LOOP = 1,
  MOVIE_HIGH_QUALITY = 2,
  MOVIE_MENU = 4,
  MOVIE_DEVICE_FONTS = 8,
  MOVIE_SOUNDS = 16,
};

// The bundle's only export.
extern "C" {
typedef FLSH_BASE* (*FLASH_MOVIE_FACTORY)();
}

// A player that lives in the program (the GIF and frame-queue players).
class PLYR {
public:
  virtual ~PLYR() = default;
  virtual int SetDimensions(int width, int height) = 0;
  virtual int Play(SPWN* worker) = 0;
};

class GRPH;
class FREE_TYPE;

// The host's own call-backs, defined by the document layer. They are weak so
// that the movie player's tests, built without that layer, keep a host that
// draws nothing, fetches nothing and has no fonts.
int ShowHostFrame(ANMT& host, PXMP& frame, LIST<AREA>& changed) __attribute__((weak));
int FetchHostDocument(ANMT& host, const char* address, unsigned kind, unsigned flags, const char* target)
    __attribute__((weak));
FREE_FONT* GrantHostFont(ANMT& host, const char16_t* family, unsigned kind, unsigned style, int size)
    __attribute__((weak));
int RenderHostText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y)
    __attribute__((weak));
void ReleaseHostFont(FREE_FONT* font) __attribute__((weak));

// ANMT: the host of one animated picture or movie. It owns one player chosen
// by the format (the movie player of the bundle, the GIF player or the
// frame-queue player), collects the source in feeds, forwards area,
// background and parameters, turns input into commands and queued events,
// and answers the player's call-backs on the player's worker. The movie
// player reads this record directly, so its layout is pinned below.
class ANMT {
public:
  LIST<FEED> feeds;              // guarded by lock
  EVNT_PIPE* pipe = nullptr;     // made on the first event
  uint32_t format = 0;
  TEXT<char> address;            // UTF-8
  GRPH* context = nullptr;       // where the host's own ShowFrame draws
  AREA area;
  int background = -1;           // 0xRRGGBB, -1 none
  FREE_TYPE* fonts = nullptr;
  // Written by the owner's thread, read by the player's worker each turn.
  std::atomic<uint32_t> command{0};
  uint8_t sourceComplete = 0;
  uint8_t paintMargins = 0;
  LOCK lock;                     // recursive: feeds, area and the players' frames
  PLYR* gif = nullptr;           // owned
  FLSH_BASE* movie = nullptr;    // owned; made by the bundle's factory
  PLYR* queue = nullptr;         // owned

  // The bundle's factory, looked up once per process.
  static FLASH_MOVIE_FACTORY MovieFactory;

  ANMT() = default;
  ANMT(const ANMT&) = delete;
  ANMT& operator=(const ANMT&) = delete;
  virtual ~ANMT() { Free(); }

  // Call-backs of the players, on the player's worker.
  virtual void ShowFrame(PXMP& canvas, LIST<AREA>& areas) {
    if (ShowHostFrame) ShowHostFrame(*this, canvas, areas);
  }
  virtual int FetchDocument(const char* address, unsigned kind, unsigned flags, const char* target,
                            unsigned method) {
    return FetchHostDocument ? FetchHostDocument(*this, address, kind, flags, target) : 0;
  }
  virtual FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int size,
                               const char* language) {
    return GrantHostFont ? GrantHostFont(*this, family, kind, style, size) : nullptr;
  }
  virtual int RenderText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) {
    return RenderHostText ? RenderHostText(text, font, colour, target, x, y) : 0;
  }
  virtual void ReleaseFont(FREE_FONT* font) {
    if (ReleaseHostFont) ReleaseHostFont(font);
  }
  virtual void ChangeCursor(int hand) {}

  // The empty record, as Init leaves it (the pipe is not freed here).
  void Init() {
    pipe = nullptr;
    format = 0;
    context = nullptr;
    area = AREA();
    background = -1;
    fonts = nullptr;
    command = 0;
    sourceComplete = paintMargins = 0;
    gif = nullptr;
    movie = nullptr;
    queue = nullptr;
  }
  // Destroys the pipe and the players; the pointers stay (Configure resets them).
  void Free() {
    lock.On();
    delete pipe;
    delete gif;
    delete movie;
    delete queue;
    lock.Off();
  }

  // Defined by the document layer (AnimationHost.cpp).
  int Configure(unsigned format);
  int SetAddress(const char* address, const char* second, int flags);
  int SetArea(AREA area);
  int SetBackground(int colour);
  int TakeParameter(const TEXT<char16_t>& name, const TEXT<char16_t>& value);
  int TakeSettings(unsigned bits, int on);
  int TakeSource(const unsigned char* data, int length, unsigned kind, const char* target, int last);
  int HandleEvent(EVNT& event);
  int Play(SPWN* worker);
  int LayFrameCount();
  int LayFrameDelay();
  int LayExtents(PAIR& size);
  int LayBackground();
  PXMP* LaySlide();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The host's fields in their declared order, the player's four at fixed places.
static_assert(offsetof(ANMT, feeds) == 8 && offsetof(ANMT, pipe) == 8 + sizeof(LIST<FEED>) &&
              offsetof(ANMT, format) == 16 + sizeof(LIST<FEED>));
static_assert(offsetof(ANMT, format) < offsetof(ANMT, address) && offsetof(ANMT, address) < offsetof(ANMT, context) &&
              offsetof(ANMT, context) < offsetof(ANMT, area) && offsetof(ANMT, area) < offsetof(ANMT, background) &&
              offsetof(ANMT, background) < offsetof(ANMT, fonts) && offsetof(ANMT, fonts) < offsetof(ANMT, command) &&
              offsetof(ANMT, command) + 4 == offsetof(ANMT, sourceComplete) &&
              offsetof(ANMT, sourceComplete) + 1 == offsetof(ANMT, paintMargins) &&
              offsetof(ANMT, paintMargins) < offsetof(ANMT, lock) && offsetof(ANMT, lock) < offsetof(ANMT, gif) &&
              offsetof(ANMT, gif) + 8 == offsetof(ANMT, movie) && offsetof(ANMT, movie) + 8 == offsetof(ANMT, queue));
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);
static_assert(offsetof(EVNT_PIPE, read) == 64 * 40 && offsetof(EVNT_PIPE, write) == 64 * 40 + 4 &&
              offsetof(EVNT_PIPE, full) == 64 * 40 + 8 && offsetof(EVNT_PIPE, wake) < offsetof(EVNT_PIPE, lock));
static_assert(offsetof(FLSH_BASE, settings) == 8 && offsetof(FLSH_BASE, frameInterval) == 12 &&
              offsetof(FLSH_BASE, movieSize) == 16 && offsetof(FLSH_BASE, frameCount) == 24 &&
              offsetof(FLSH_BASE, canvas) == 32 && offsetof(FLSH_BASE, background) == 40);
#pragma GCC diagnostic pop
