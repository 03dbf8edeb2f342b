// The movie player FLSH: made by the bundle's factory, configured with its
// host, fed movie data through the host's feed list, and run on the movie's
// worker by Play, which advances, builds and paints the frames and hands the
// changed areas to the host.
#pragma once
#include <cstdint>
#include <vector>

#include "ActionValues.h"
#include "Actor.h"
#include "DisplayList.h"
#include "Plotter.h"
#include "Sound.h"
#include "sys/MovieHost.h"

struct TALE;
struct MLST;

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

constexpr uint32_t FirstNamelessLevel = 0x10000000;
constexpr int MaxBuildsPerFrame = 64;
// Frame action blocks one played frame runs at most (jumps between frames
// that jump back would queue without end).
constexpr size_t MaxQueuedRunsPerFrame = 20000;
// Jumps shown at once while another one is being shown.
constexpr int MaxNestedJumps = 16;
constexpr int PlayerPriority = 25;
constexpr int PredefinedAtomCount = 44;

// Pointer and key event kinds the player handles.
enum : uint16_t { InputPress = 1, InputRelease = 2, InputMove = 5, InputKeyDown = 10, InputKeyUp = 11 };
// Host key values the player reads, and Tab with Shift.
enum : uint32_t {
  HostKeyEnter = 0x8024,
  HostKeyTab = 0x8030,
  HostKeyBackspace = 0x8033,
  HostKeyEscape = 0x8035,
  HostKeyInsert = 0x8072,
  HostKeyHome = 0x8073,
  HostKeyPageUp = 0x8074,
  HostKeyDelete = 0x8075,
  HostKeyEnd = 0x8077,
  HostKeyPageDown = 0x8079,
  HostKeyLeft = 0x807B,
  HostKeyRight = 0x807C,
  HostKeyDown = 0x807D,
  HostKeyUp = 0x807E,
  HostKeyBackTab = 0x28030,
};
// Action key codes the script sees.
enum : unsigned {
  ActionKeyLeft = 1,
  ActionKeyRight = 2,
  ActionKeyHome = 3,
  ActionKeyEnd = 4,
  ActionKeyInsert = 5,
  ActionKeyDelete = 6,
  ActionKeyBackspace = 8,
  ActionKeyEnter = 13,
  ActionKeyUp = 14,
  ActionKeyDown = 15,
  ActionKeyPageUp = 16,
  ActionKeyPageDown = 17,
  ActionKeyTab = 18,
  ActionKeyEscape = 19,
};
// The pointer test's kinds.
enum : unsigned { FocusPress = 1, FocusRelease = 2, FocusMove = 5 };

// One interval timer of the script.
struct STMR {
  SFNC* function;
  SOBJ* object;
  SOBJ* arguments;
  int interval;  // milliseconds
  long due;      // clock milliseconds; 0: stopped
  uint8_t removed;  // removed while the timers were being served
};

// A character exported by name; the player owns it.
struct ACTR_EXPR {
  ATOM name;
  ATOM source;  // the exporting movie's address, or none
  ACTR* character;
};

// A character a timeline asked to import and has not had yet.
struct ACTR_IMPR {
  ATOM name;
  ATOM source;
  TALE* timeline;
  uint32_t identifier;
};

class FLSH : public FLSH_BASE {
public:
  HASH<TEXT<char>> atoms;
  ATOM predefined[PredefinedAtomCount] = {};
  SOBJ global;
  LIST<SOBJ> objects;
  LIST<ACTR_IMPR> imports;
  LIST<ACTR_EXPR> exports;
  LIST<TALE*> discarded;
  LIST<STMR> timers;
  int servingTimers = 0;
  uint32_t playerFlags = 0;
  ATOM anchor = nullptr;
  long startTime = 0;
  uint32_t nextLevel = 0;
  uint32_t timelines = 0;  // timelines made so far: each takes the next as its serial
  uint32_t instances = 0;  // clips, buttons and edit texts placed without a name: "instance1" on
  SCNR root;
  EVLT script{this};
  EVLT* evaluator = &script;
  LIST<SFNC> functions;
  POOL<ATOM> constants;  // the constant pool of runs without a timeline
  LIST<SOBJ*> freeObjects;
  LIST<SOBJ*> removedClips;  // objects of clips removed since the last frame began
  PLTT plotter;
  SMXR mixer{*this};
  TALE* mainTimeline = nullptr;
  ACTR levelCharacter{ACTR_LEVEL};
  ACTR* emptySprite = nullptr;  // the sprite without frames of createEmptyMovieClip
  AREA dirty;
  LIST<AREA> changed;
  PAIR pointer{-1, -1};
  SOBJ keyObject;
  ROLE* focused = nullptr;
  ROLE* hovered = nullptr;
  uint8_t pressed = 0;
  uint8_t recheckHover = 0;
  // The button under the pointer or pressed that was taken off since the
  // last recheck of the hover, for the log (compared only, never followed).
  struct LOST_BUTTON {
    const ACTR* character = nullptr;
    const SCNR* list = nullptr;
    int depth = 0;
  } lostButton;
  uint8_t variablesLoaded = 0;
  // While a frame is played, the frame actions of the frames shown wait here
  // in the order they were shown (their clips' and the jumps' order) and run
  // after the builds; a jump then shows its frame at once. A clip placed
  // meanwhile has its Load event wait here too, before its first frame's.
  struct QUEUED_ACTIONS {
    TALE* timeline;
    MLST* control;       // the frame's actions; null for an event
    unsigned event = 0;  // a clip event to deliver instead
  };
  std::vector<QUEUED_ACTIONS> queuedActions;
  uint8_t queueing = 0;
  uint8_t jumping = 0;  // jumps shown at once inside one another
  uint32_t playedFrames = 0;
  ANMT* host = nullptr;

  FLSH();
  ~FLSH() override;

  int Configure(ANMT* host) override;
  int SetAddress(const char* movie, const char* anchor, int permit) override;
  int SetDimensions(PAIR size) override;
  int SetBackground(int colour, int lock) override;
  int Play(SPWN* worker) override;

  int TakeSources();
  // Reads on in the movies that wait for imported characters which arrived
  // (or were waited for long enough); 1 when a frame became ready.
  int ResumeImports();
  long PlayFrame(long now);
  int Restart();
  // Advances every timeline (its enter-frame events included), then builds
  // every one with a frame to go to; both the newest first: a clip placed
  // later goes before those placed before it, and the main movie last.
  int AdvanceTimelines();
  int BuildTimelines();
  // Runs the queued frame actions, and those they queue, in turn.
  int RunQueuedActions();
  void SetRedrawn();
  void Purge(unsigned flags);
  // A timeline taken off a display list; deleted by the next Purge.
  void Discard(TALE* timeline);
  int HandleEvent(const MOVIE_EVNT& event);
  int Dispatch(const MOVIE_EVNT& event);
  static unsigned ActionKeyCode(unsigned key, char16_t character);
  int SetFocused(ROLE* role, unsigned state, int held);
  int ShiftFocus();
  int PullFocus();
  int MoveFocus(int dx, int dy);
  int AssignFocus(unsigned code);
  int UpdateFocus(unsigned kind, PAIR position, ROLE** under = nullptr);
  int SetHovered(ROLE* role);
  // An object of the list (a freed entry reused) of that kind and native word.
  SOBJ* MakeObject(unsigned kind, long data);
  // Erases the object; its entry is reused by a later MakeObject.
  void FreeObject(SOBJ* object);
  // A removed clip's object loses its members and its role and stays a clip
  // until the next frame begins, so that the scripts still running from it
  // see a removed clip (not another object in its slot); then it is freed.
  void RemoveClipObject(SOBJ* object);
  void FreeRemovedClips();
  // The timer's identifier, 0 without a function or memory.
  unsigned AddTimer(SFNC* function, SOBJ* object, SOBJ* arguments, int interval);
  void RemoveTimer(unsigned identifier);
  // Calls the timers that are due; `next` gets the earliest due time (0 for none).
  int ServiceTimers(long& next);

  void InitAtoms();
  // The atom of a text, interned when new; null without an atom table.
  ATOM Atomize(const char* text, long length = -1);
  TALE* FindStory(SCNR& list, const char* path);
  TALE* FindStory(TALE* from, const char* target);

  int RegisterActor(ATOM name, ATOM source, ACTR* character);
  ACTR* FindActor(ATOM name, ATOM source, ACTR_KIND kind);
  int DemandActor(ATOM name, ATOM source, TALE* timeline, unsigned identifier);
  ATOM FindActorLabel(ACTR* character);
  void ForgetImports(TALE* timeline);
  // Whether sounds may play: the host allows them and the mixer, configured
  // the first time this is asked, has a device.
  int EnableSounds();
  // Asks the host for a document, a movie for a target (making a level when
  // the target names none) or variables; the host's answer, or 0. The
  // members of `variables` go along as a query to the movie's own origin only.
  int FetchDocument(const char* address, unsigned kind, const char* target, TALE* from, unsigned method,
                    SOBJ* variables = nullptr);
  // Whether `address` is relative or of the movie's own origin.
  int IsOwnOrigin(const char* address);
  // Whether the movie may fetch `address` of `kind` at all.
  int MayFetch(const char* address, unsigned kind);

  // Keeps the members the host reads in place up to date.
  void Publish();
};
