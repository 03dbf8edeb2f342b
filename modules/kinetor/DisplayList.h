// The display list SCNR of one timeline (or the player's root list of
// levels): roles sorted by signed 16-bit depth, the timeline's own placement,
// the area that changed since the last frame, and the walks that advance,
// build, collect and draw everything below it.
#pragma once
#include <cstdint>

#include "Actor.h"

class FLSH;
class BTTN;
template <class T> class LIST;

// Results of operations that change what is shown.
enum : uint32_t {
  SCENE_SWITCHED = 0x100,
  SCENE_PLACED = 0x200,
  SCENE_REMOVED = 0x400,
  LEVEL_PLACED = 0x800,
  LEVEL_REMOVED = 0x1000,
  RUN_DONE = 0x2000,
  RUN_VARIABLES = 0x4000,
  RUN_GOTO = 0x8000,
  RUN_DISPLAY = 0x10000,
};

enum : uint32_t { SCNR_HIDDEN = 1, SCNR_DISABLED = 2 };

// EXPLORE_POINTER_CLIPS: only visible clips with pointer handlers or hooks
// match a pointer search over clips.
enum : uint32_t { EXPLORE_TOPMOST = 0x20000000, EXPLORE_POINTER_CLIPS = 0x10000000 };

// The search record a walk over buttons or clips hands to its tests.
struct EXPL_RSLT {
  ROLE* current = nullptr;  // the focused role when a focus move starts
  ROLE* found = nullptr;
  int16_t direction = 0;
  uint16_t vertical = 0;
  int32_t x = 0, y = 0;
  int32_t halfWidth = 0, halfHeight = 0;
  uint32_t value = 0;  // key code, passed mark or best score
};
using EXPLORE_HOOK = int (*)(BTTN*, ROLE*, EXPL_RSLT*);

// Clip layers: a mask set holds bit L - 1 for layer L.
constexpr int MaxNesting = 256;  // deeper display lists are neither built nor drawn

struct SCNR {
  FLSH* player;
  TALE* timeline;
  ROLE* first = nullptr;
  MTRX matrix;
  TNLZ transform;
  AREA changed;
  uint32_t flags = 0;
  uint32_t removals = 0;  // roles taken off so far: a walk that ran scripts checks it

  SCNR(FLSH& player, TALE* timeline) : player(&player), timeline(timeline) {}
  ~SCNR() { Erase(); }
  SCNR(const SCNR&) = delete;
  SCNR& operator=(const SCNR&) = delete;

  void Erase();
  int IsEmpty() const { return !first; }

  int PlaceObject(ACTR* character, int depth, ATOM name, MTRX* matrix, TNLZ* transform, unsigned clip,
                  unsigned ratio, unsigned blend, LIST<SFLT>* filters, unsigned events, LIST<SHND>* handlers,
                  unsigned flags);
  int RemoveObject(ACTR* character, int depth);
  ROLE* LayRoleAt(int depth) const;
  // The first role showing a dynamic text whose current value is `value`.
  ROLE* LayRoleFor(ATOM value);
  // Whether `role` is on this list or one below it.
  int Holds(const ROLE* role, int nesting = 0) const;
  // Places every role of `source` again here, sharing its pointers.
  void Replicate(SCNR& source);
  // Logs when a duplicate of `source` would not take what a script changed of its placement.
  void NoteDuplicateOf(const ROLE* source);

  int SwitchRoleState(ROLE* role, unsigned state, int held);
  void SetRoleVisible(ROLE* role, int visible);
  void SetVisible(int visible) { flags = visible ? flags & ~SCNR_HIDDEN : flags | SCNR_HIDDEN; }
  int IsVisible() const { return !(flags & SCNR_HIDDEN); }
  void SetEnabled(int enabled) { flags = enabled ? flags & ~SCNR_DISABLED : flags | SCNR_DISABLED; }
  int IsEnabled() const { return !(flags & SCNR_DISABLED); }
  int HasOpacity() const { return transform.mulAlpha || transform.addAlpha; }

  // The placement of the timeline's content, in twips and degrees.
  void SetPositionX(int x);
  void SetPositionY(int y);
  void SetScaleX(double scale);
  void SetScaleY(double scale);
  void SetRotation(double degrees);
  void SetWidth(int width);
  void SetHeight(int height);
  int LayWidth();
  int LayHeight();
  void SetTransform(TNLZ& transform);

  int LayArea(AREA& area, int nesting = 0);
  void CumulateArea(ROLE* role, AREA& area, int nesting = 0);
  void RefreshArea();
  // Twips of the role (or, with mode bit 0, of this list) to plotter units;
  // 0 when a display list above is hidden.
  int LayFullMatrix(ROLE* role, MTRX& matrix, unsigned mode);
  // The role's (or the whole list's) bounds in device pixels.
  int LayPlacement(ROLE* role, AREA& area);

  int ExploreButtons(EXPLORE_HOOK hook, EXPL_RSLT* result, unsigned flags, int nesting = 0);
  int ExploreSprites(unsigned events, EXPL_RSLT* result, unsigned flags, int nesting = 0);

  int Synchronize(int nesting = 0);
  int BuildFrame(int nesting = 0);
  int IsActive(int nesting = 0) const;
  // Marks every dynamic text whose value changed, here and below, for redrawing.
  void RefreshDynamics(int nesting = 0);
  void CollectDrawable(const MTRX& matrix, AREA& area, LIST<AREA>& areas, int nesting = 0);
  void Render(PLTT& plotter, const MTRX& matrix, const TNLZ& transform, AREA clip, uint64_t mask, unsigned layers,
              unsigned parent, int nesting = 0);

private:
  int PlaceLevel(ROLE* role, int level);
  int RemoveLevel(ROLE* role);
  int PlaceSprite(ROLE* role, ACTR* sprite, MTRX* extraMatrix, TNLZ* extraTransform, unsigned events,
                  LIST<SHND>* handlers);
  int RemoveSprite(ROLE* role);
  int PlaceButton(ROLE* role, BTTN* button);
  void NoteButtonSprite();
  int RemoveButton(ROLE* role);
  void NormalizeSprite(ROLE* role, MTRX* extraMatrix, TNLZ* extraTransform, unsigned flags);
  // Adds the bounds before and after a change of the matrix.
  template <class CHANGE> void ChangePlacement(CHANGE change);
  void Unlink(ROLE* role);
  // The name of a clip, button or edit text placed without one: "instance"
  // and the player's count of such places; null for other characters.
  ATOM DefaultName(ACTR* character);
  // The first role deeper than `depth`, for a walk whose role a script removed.
  ROLE* After(int depth) const;
};
