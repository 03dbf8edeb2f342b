// The movie player FLSH as its reader, timelines and characters see it: the
// atom table, the plotter and the movie-wide values the reader sets.
#pragma once
#include <atomic>
#include <cstdint>

#include "Actor.h"
#include "Plotter.h"

struct TALE;

// Player flags.
enum : uint32_t { PlayerMayFetch = 1, PlayerProtected = 2 };
// Settings bits written by the host.
enum : uint32_t {
  SettingLoop = 1,
  SettingHighQuality = 2,
  SettingMenu = 4,
  SettingDeviceFonts = 8,
  SettingSounds = 0x10,
};

class FLSH {
public:
  HASH<TEXT<char>> atoms;
  PAIR movieSize;                   // pixels, from the header
  uint32_t frameInterval = 0;       // milliseconds
  uint32_t playerFlags = 0;
  ATOM anchor = nullptr;
  std::atomic<uint32_t> settings{0};
  PLTT plotter;

  FLSH() { atoms.Configure(32, 0); }
  FLSH(const FLSH&) = delete;
  FLSH& operator=(const FLSH&) = delete;
  virtual ~FLSH() = default;

  // The atom of a text, interned when new; null without an atom table.
  ATOM Atomize(const char* text, long length = -1);
};
