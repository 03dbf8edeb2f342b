// The interface between Velunor's animation host ANMT and the movie-player
// bundle kinetor, shared by both deliverables: the host's members and
// virtual slots that the player uses, one piece of movie input (FEED), the
// event record and its pipe, the command word values, and the player's face
// FLSH_BASE with the members the host reads. The static_asserts pin the
// layout both sides rely on.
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

// One input event as the host queues it: any of the event records.
union MOVIE_EVNT {
  EVNT base;
  CRSR_EVNT pointer;
  KYBD_EVNT key;
  MSSG_EVNT message;
};

// The host's event pipe: 64 slots, its own lock.
struct EVNT_PIPE {
  enum { Slots = 64 };
  MOVIE_EVNT slots[Slots];
  int head = 0;  // next to read
  int count = 0;
  LOCK lock;

  int Put(const MOVIE_EVNT& event) {
    if (!lock.On()) return 0;
    int ok = count < Slots;
    if (ok) {
      slots[(head + count) % Slots] = event;
      count++;
    }
    lock.Off();
    return ok;
  }
  int Take(MOVIE_EVNT& event) {
    if (!lock.On()) return 0;
    int ok = count > 0;
    if (ok) {
      event = slots[head];
      head = (head + 1) % Slots;
      count--;
    }
    lock.Off();
    return ok;
  }
};

// The animation host as the player sees it. The document layer defines the
// host proper; the slots here are in the order both sides use.
class ANMT {
public:
  LIST<FEED> feeds;
  EVNT_PIPE* pipe = nullptr;
  std::atomic<uint32_t> command{0};
  LOCK lock;  // guards the feed list and the player's canvas

  ANMT() = default;
  ANMT(const ANMT&) = delete;
  ANMT& operator=(const ANMT&) = delete;
  virtual ~ANMT() { delete pipe; }

  // Shows the listed areas of the canvas and empties the list; leaves it
  // unchanged when there is nothing to draw on.
  virtual void ShowFrame(PXMP& canvas, LIST<AREA>& areas) { areas.Erase(); }
  virtual int FetchDocument(const char* address, unsigned kind, unsigned flags, const char* target,
                            unsigned method) {
    return 0;
  }
  virtual FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int size,
                               const char* language) {
    return nullptr;
  }
  virtual int RenderText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) { return 0; }
  virtual void ReleaseFont(FREE_FONT* font) {}
  virtual void ChangeCursor(int hand) {}
};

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

// The bundle's only export.
extern "C" {
typedef FLSH_BASE* (*FLASH_MOVIE_FACTORY)();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ANMT, feeds) == 8 && offsetof(ANMT, pipe) == 8 + sizeof(LIST<FEED>) &&
              offsetof(ANMT, command) == 16 + sizeof(LIST<FEED>) && offsetof(ANMT, lock) == 24 + sizeof(LIST<FEED>));
static_assert(offsetof(FLSH_BASE, settings) == 8 && offsetof(FLSH_BASE, frameInterval) == 12 &&
              offsetof(FLSH_BASE, movieSize) == 16 && offsetof(FLSH_BASE, frameCount) == 24 &&
              offsetof(FLSH_BASE, canvas) == 32 && offsetof(FLSH_BASE, background) == 40);
#pragma GCC diagnostic pop
