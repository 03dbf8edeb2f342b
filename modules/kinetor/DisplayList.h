// The display list SCNR of one timeline (or the player's root list of
// levels): roles sorted by signed 16-bit depth, the timeline's own placement,
// the area that changed since the last frame, and the walks that advance,
// build, collect and draw everything below it.
#pragma once
#include <cstdint>

#include "Actor.h"

class FLSH;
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

  SCNR(FLSH& player, TALE* timeline) : player(&player), timeline(timeline) {}
  ~SCNR() { Erase(); }
  SCNR(const SCNR&) = delete;
  SCNR& operator=(const SCNR&) = delete;

  void Erase();
  int IsEmpty() const { return !first; }

  int PlaceObject(ACTR* character, int depth, ATOM name, MTRX* matrix, TNLZ* transform, unsigned clip,
                  unsigned ratio, unsigned blend, unsigned flags);
  int RemoveObject(ACTR* character, int depth);
  ROLE* LayRoleAt(int depth) const;

  void SetVisible(int visible) { flags = visible ? flags & ~SCNR_HIDDEN : flags | SCNR_HIDDEN; }
  int IsVisible() const { return !(flags & SCNR_HIDDEN); }
  int IsEnabled() const { return !(flags & SCNR_DISABLED); }
  int HasOpacity() const { return transform.mulAlpha || transform.addAlpha; }

  int LayArea(AREA& area, int nesting = 0);
  void CumulateArea(ROLE* role, AREA& area, int nesting = 0);
  void RefreshArea();

  int Synchronize(int nesting = 0);
  int BuildFrame(int nesting = 0);
  int IsActive(int nesting = 0) const;
  void CollectDrawable(const MTRX& matrix, AREA& area, LIST<AREA>& areas, int nesting = 0);
  void Render(PLTT& plotter, const MTRX& matrix, const TNLZ& transform, AREA clip, uint64_t mask, unsigned layers,
              unsigned parent, int nesting = 0);

private:
  int PlaceLevel(ROLE* role, int level);
  int RemoveLevel(ROLE* role);
  void NormalizeSprite(ROLE* role, unsigned flags);
  void Unlink(ROLE* role);
};
