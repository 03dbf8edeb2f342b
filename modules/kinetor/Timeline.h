// The timeline TALE of a level or a sprite: its frames with their labels and
// frame controls, the registry of the characters its movie defines, and its
// reader of incoming movie data.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "DisplayList.h"
#include "core/Nodes.h"

class FLSH;
class FLSH_PRSR;
class FSHP;
struct FILL_DSCR;
struct LINE_DSCR;
struct SFNC;

enum : uint8_t {
  CTRL_PLACE = 1,
  CTRL_REMOVE = 2,
  CTRL_RESTORE = 3,
  CTRL_SOUND = 4,
  CTRL_SILENCE = 5,
  CTRL_ACTIONS = 6,
};

// Place flags of place, remove and restore controls and of roles.
enum : uint16_t {
  PLACE_MOVE = 0x1,
  PLACE_CHARACTER = 0x2,
  PLACE_MATRIX = 0x4,
  PLACE_CXFORM = 0x8,
  PLACE_RATIO = 0x10,
  PLACE_NAME = 0x20,
  PLACE_CLIP_DEPTH = 0x40,
  PLACE_CLIP_ACTIONS = 0x80,
  PLACE_FILTERS = 0x100,
  PLACE_BLEND = 0x200,
  PLACE_CACHE = 0x400,
  PLACE_CLASS = 0x800,
};

// Action control flags.
enum : uint16_t { ACTIONS_INIT = 1, ACTIONS_FRAME = 2 };
// ComposeScene's mode: 2 starts sounds; 4 queues the frame actions with the player.
enum : unsigned { ComposeQueuesActions = 4 };

enum : uint32_t {
  TALE_IDLE = 0,
  TALE_DISABLED = 1,
  TALE_STOPPED = 2,
  TALE_WAITING = 3,
  TALE_PLAYING = 5,
};

enum : uint32_t { STORY_LOOP = 0x20000 };

// Clip events, by the bits of the clip-event flags.
enum : uint32_t {
  EVENT_LOAD = 0x1,
  EVENT_ENTER_FRAME = 0x2,
  EVENT_UNLOAD = 0x4,
  EVENT_MOUSE_MOVE = 0x8,
  EVENT_MOUSE_DOWN = 0x10,
  EVENT_MOUSE_UP = 0x20,
  EVENT_KEY_DOWN = 0x40,
  EVENT_KEY_UP = 0x80,
  EVENT_DATA = 0x100,
  EVENT_INITIALIZE = 0x200,
  EVENT_PRESS = 0x400,
  EVENT_RELEASE = 0x800,
  EVENT_RELEASE_OUTSIDE = 0x1000,
  EVENT_ROLL_OVER = 0x2000,
  EVENT_ROLL_OUT = 0x4000,
  EVENT_DRAG_OVER = 0x8000,
  EVENT_DRAG_OUT = 0x10000,
  EVENT_KEY_PRESS = 0x20000,
  EVENT_CONSTRUCT = 0x40000,
};

constexpr uint32_t PointerClipEvents = EVENT_PRESS | EVENT_RELEASE | EVENT_RELEASE_OUTSIDE | EVENT_ROLL_OVER |
                                      EVENT_ROLL_OUT | EVENT_DRAG_OVER | EVENT_DRAG_OUT;

// Script hooks of a clip, by index.
enum : int {
  HOOK_LOAD = 0,
  HOOK_UNLOAD = 1,
  HOOK_ENTER_FRAME = 2,
  HOOK_SET_FOCUS = 3,
  HOOK_KILL_FOCUS = 4,
  HOOK_KEY_DOWN = 5,
  HOOK_KEY_UP = 6,
  HOOK_MOUSE_DOWN = 7,
  HOOK_MOUSE_UP = 8,
  HOOK_PRESS = 9,
  HOOK_RELEASE = 10,
  HOOK_MOUSE_MOVE = 11,
  HOOK_ROLL_OVER = 12,
  HOOK_ROLL_OUT = 13,
  HookCount = 14,
};

// Operations of the script's drawing.
enum : unsigned {
  DRAW_BEGIN_FILL = 1,
  DRAW_END_FILL = 2,
  DRAW_LINE_STYLE = 3,
  DRAW_MOVE_TO = 4,
  DRAW_LINE_TO = 5,
  DRAW_CURVE_TO = 6,
};

// SWF filter ids.
enum : uint32_t {
  FILTER_DROP_SHADOW = 0,
  FILTER_BLUR = 1,
  FILTER_GLOW = 2,
  FILTER_BEVEL = 3,
  FILTER_GRADIENT_GLOW = 4,
  FILTER_CONVOLUTION = 5,
  FILTER_COLOR_MATRIX = 6,
  FILTER_GRADIENT_BEVEL = 7,
};

// One filter of a placement, in the units the bitmap character uses.
struct SFLT {
  uint32_t kind = 0;
  TINT colour{};
  TINT second{};
  int blurX = 0, blurY = 0;  // pixels
  int angle = 0;             // degrees
  int distance = 0;          // twips
  int16_t strength = 0;      // signed percentage
  uint8_t passes = 0;
  uint8_t flags = 0;
  POOL<int> values;  // convolution kernel x 10000, or colour-matrix float bits
};

// One clip-event handler of a placed sprite.
struct SHND {
  uint32_t events = 0;
  uint32_t key = 0;
  POOL<unsigned char> actions;
};

// One frame control, as the reader decodes it from a tag.
class FSND;

struct MLST {
  uint8_t kind = 0;
  uint8_t captured = 0;
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint16_t clipDepth = 0;
  uint16_t ratio = 0;
  uint8_t blendMode = 0;
  uint8_t cacheAsBitmap = 0;
  ACTR* character = nullptr;
  MTRX matrix;
  int32_t inPoint = 0, outPoint = 0;
  TNLZ transform;
  ATOM name = nullptr;
  uint32_t eventMask = 0;
  POOL<unsigned char> actions;
  LIST<SFLT> filters;
  LIST<SHND> handlers;
  MLST* next = nullptr;
};

struct SFRM {
  ATOM label = nullptr;
  uint32_t flags = 0;  // bit 0: the label is a named anchor
  MLST* first = nullptr;
  MLST* last = nullptr;
};

struct CREW {
  ACTR* character;
  ACTR_KIND kind;
  uint32_t id;
  CREW* next;
};

struct TALE {
  FLSH* player;
  int level;
  ATOM address = nullptr;
  ROLE* role = nullptr;
  TALE* owner;
  TALE* parent = nullptr;
  SCNR list;
  CREW* registry = nullptr;
  SFNC* hooks[HookCount] = {};
  SOBJ* object = nullptr;
  POOL<ATOM> constants;  // the script's constant pool for this timeline's actions
  LIST<SHND>* handlers = nullptr;  // borrowed from the frame control
  uint32_t eventMask = 0;
  FSHP* drawing = nullptr;  // registered: the registry owns it
  FSND* streamSound = nullptr;  // registered under id 0: the registry owns it
  FILL_DSCR* currentFill = nullptr;
  LINE_DSCR* currentLine = nullptr;
  uint8_t filling = 0;
  FLSH_PRSR* reader = nullptr;
  SFRM* frames = nullptr;
  int frameCount = 0;
  int loadedFrames = 0;
  int currentFrame = -1;
  int targetFrame = -1;
  AREA frameArea;
  POOL<uint32_t> initBits;  // frame n: bit n % 32 of word n / 32
  uint32_t state = TALE_IDLE;
  uint32_t flags = 0;  // bit 0: owns the frame table
  uint32_t serial;  // the order timelines were made in
  uint32_t jumpedIn = 0;  // the played frame its jumps were counted in
  int jumps = 0;          // jumps shown at once in that frame

  enum { MaxInitFrames = 0x1ffffe };

  TALE(FLSH& player, int level, TALE* owner);
  ~TALE();
  TALE(const TALE&) = delete;
  TALE& operator=(const TALE&) = delete;

  int Configure(int frames, AREA area);
  void Mirror(TALE* source);
  int ParseSource(unsigned char* data, int size);

  int RegisterActor(ACTR* character, unsigned id);
  ACTR* FindActor(unsigned id, ACTR_KIND kind);

  void AddFrameControl(MLST& control);
  void CloseFrame();
  // At the end of the tag stream: closes the frame being built when it holds
  // something (or is the first); frames the header declared beyond it never
  // come, so an empty one is not played.
  void CloseLastFrame();
  void SetFrameLabel(int frame, const char* label, int anchor);
  int FindFrame(const char* label);

  int AdvanceFrame();
  int BuildFrame();
  int ComposeScene(int frame, unsigned mode);
  int UnmountScene(int frame);
  int PerformActions(int frame, unsigned mode);
  // Going back to an earlier frame: the roles the frames up to it leave are
  // kept when there with the same character (taking that frame's values),
  // the timeline's other roles go, and the missing ones are placed anew.
  int Rewind(int frame);
  int HandleEvent(unsigned event, unsigned key);
  // Clip events of a state change of a clip acting as a button.
  int HandleTransition(unsigned from, unsigned to, int held);
  SFNC* LayHook(int index) const { return index >= 0 && index < HookCount ? hooks[index] : nullptr; }
  // The clip answers the pointer as a button does: it has handlers or hooks
  // for presses, releases or the pointer coming and going.
  int HasPointerHandlers() const {
    return (handlers && (eventMask & PointerClipEvents)) || hooks[HOOK_PRESS] || hooks[HOOK_RELEASE] ||
           hooks[HOOK_ROLL_OVER] || hooks[HOOK_ROLL_OUT];
  }
  // The script's drawing: pixels in, twips stored; alpha 0..1 in, 0..255 stored.
  void MakeDrawing(unsigned operation, double a, double b, double c, double d, int colour);

  void Disable() {
    currentFrame = targetFrame = -1;
    state = TALE_DISABLED;
  }
  // What the timeline shows goes, as a script's unload asks: its Unload
  // event, then its roles; it stays in place, disabled, showing nothing.
  int Unload();
  void Restart() {
    targetFrame = 0;
    currentFrame = -1;
    state = TALE_PLAYING;
  }
  void Continue() { state = TALE_PLAYING; }
  void Pause() { state = TALE_STOPPED; }

  int IsValid() const { return frames != nullptr; }
  int IsEnabled() const { return state != TALE_DISABLED; }
  int IsActive() const { return state > 2; }
  int NeedsBuild() const { return targetFrame >= 0; }
  int LayTickFrame() const { return targetFrame >= 0 ? targetFrame : currentFrame; }
  int IsPlaying() const { return state > 3; }
  int LayFrameCount() const { return frameCount; }
  int LayLoadedFrames() const { return loadedFrames; }
  // The role's instance name ("_@depth" when it has none); with `full`, the
  // slash path through the named ancestors.
  int LayName(TEXT<char>& name, int full);
  int LayLoadSize() const;
  int LayDataSize() const;

private:
  void FreeFrames();
  void SizeInitBits();
  int InitBit(int frame) const;
  void SetInitBit(int frame);
};

// A sprite character: the timeline of its definition, whose frames every
// placed instance shares.
class SPRT : public ACTR {
public:
  TALE* story = nullptr;

  SPRT() : ACTR(ACTR_SPRITE) {}
  ~SPRT() override;
  // Makes the definition timeline once; the one it has otherwise.
  TALE* Configure(FLSH* player, TALE* owner, int frames);
  TALE* LayStory() const { return story; }
};
