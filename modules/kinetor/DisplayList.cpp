#include "DisplayList.h"

#include <new>

#include "Player.h"
#include "Plotter.h"
#include "Timeline.h"
#include "core/Nodes.h"

namespace {
// A followed by B: A applied first.
MTRX Then(const MTRX& a, const MTRX& b) {
  MTRX m;
  m.Combine(a, b);
  return m;
}
TNLZ Then(const TNLZ& a, const TNLZ& b) {
  TNLZ t;
  t.Combine(a, b);
  return t;
}
}  // namespace

void SCNR::Erase() {
  flags |= SCNR_DISABLED;
  while (first) RemoveObject(nullptr, first->depth);
  flags = 0;
}

ROLE* SCNR::LayRoleAt(int depth) const {
  for (ROLE* r = first; r; r = r->next)
    if (r->depth == depth) return r;
  return nullptr;
}

void SCNR::NormalizeSprite(ROLE* role, unsigned which) {
  TALE* t = role->timeline;
  if (!t) return;
  if (which & PLACE_MATRIX) {
    if (role->matrix)
      t->list.matrix = *role->matrix;
    else
      t->list.matrix.Init();
  }
  if (which & PLACE_CXFORM) {
    if (role->transform)
      t->list.transform = *role->transform;
    else
      t->list.transform.Init();
  }
}

int SCNR::PlaceLevel(ROLE* role, int level) {
  // The level keeps its full number: the role's 16-bit depth would turn
  // level 0x10000000 into a second level 0.
  TALE* t = new (std::nothrow) TALE(*player, level, nullptr);
  if (!t) return 0;
  role->timeline = t;
  t->role = role;
  NormalizeSprite(role, PLACE_MATRIX | PLACE_CXFORM);
  return LEVEL_PLACED;
}

int SCNR::RemoveLevel(ROLE* role) {
  TALE* t = role->timeline;
  if (!t) return 0;
  role->timeline = nullptr;
  t->Disable();
  t->role = nullptr;
  t->list.Erase();
  player->Discard(t);
  return LEVEL_REMOVED;
}

int SCNR::PlaceObject(ACTR* character, int depth, ATOM name, MTRX* m, TNLZ* t, unsigned clip, unsigned ratio,
                      unsigned blend, unsigned placeFlags) {
  // Depths are kept in 16 bits; the walk compares with the full number, so
  // a depth of 32768 or more goes last and is not found by its number again.
  int16_t d = int16_t(depth);
  ROLE* before = nullptr;
  ROLE* at = first;
  while (at && at->depth < depth) {
    before = at;
    at = at->next;
  }
  int result = 0;
  bool replaced = false;
  if (at && at->depth == depth) {
    if (!(placeFlags & PLACE_MOVE)) return 0;
    CumulateArea(at, changed);
    if (character && character != at->character) {
      if (at->character && at->character->IsLevel()) result |= RemoveLevel(at);
      at->flags = 0;
      replaced = true;
    }
    if (character) at->character = character;
    if (name) at->name = name;
    if (m) at->matrix = m;
    if (t) at->transform = t;
    if (placeFlags & PLACE_CLIP_DEPTH) at->clipDepth = uint16_t(clip);
    if (placeFlags & PLACE_RATIO) at->ratio = uint16_t(ratio);
    if (placeFlags & PLACE_BLEND) at->blendMode = uint8_t(blend);
    at->placementFlags = uint16_t(at->placementFlags | placeFlags);
    if (!replaced && (placeFlags & (PLACE_MATRIX | PLACE_CXFORM))) NormalizeSprite(at, placeFlags);
  } else {
    if (!character) return 0;
    ROLE* r = new (std::nothrow) ROLE;
    if (!r) return 0;
    r->character = character;
    r->depth = d;
    r->name = name;
    r->matrix = m;
    r->transform = t;
    r->clipDepth = uint16_t(clip);
    r->ratio = uint16_t(ratio);
    r->blendMode = uint8_t(blend);
    r->placementFlags = uint16_t(placeFlags);
    r->list = this;
    r->previous = before;
    r->next = before ? before->next : first;
    if (r->next) r->next->previous = r;
    if (before)
      before->next = r;
    else
      first = r;
    at = r;
    replaced = true;
  }
  if (replaced && character->IsLevel()) result |= PlaceLevel(at, depth);
  CumulateArea(at, changed);
  return result | SCENE_PLACED;
}

void SCNR::Unlink(ROLE* role) {
  if (role->previous)
    role->previous->next = role->next;
  else
    first = role->next;
  if (role->next) role->next->previous = role->previous;
}

int SCNR::RemoveObject(ACTR* character, int depth) {
  ROLE* role = LayRoleAt(depth);
  if (!role || (character && role->character != character)) return 0;
  if (IsEnabled()) CumulateArea(role, changed);
  role->SetEnabled(0);
  int result = 0;
  if (role->timeline) {
    if (role->character && role->character->IsLevel()) {
      result |= RemoveLevel(role);
    } else {
      TALE* t = role->timeline;
      role->timeline = nullptr;
      t->Disable();
      t->role = nullptr;
      t->owner = nullptr;
      t->parent = nullptr;
      t->list.Erase();
      player->Discard(t);
    }
  }
  Unlink(role);
  delete role;
  return result | SCENE_REMOVED;
}

void SCNR::CumulateArea(ROLE* role, AREA& area, int nesting) {
  if (nesting > MaxNesting) return;
  AREA local;
  if (role->character && role->character->LayArea(local, role->state)) {
    MTRX full = role->matrix ? Then(*role->matrix, matrix) : matrix;
    full.CumulateArea(local, area);
  }
  AREA below;
  if (role->timeline && role->timeline->list.LayArea(below, nesting + 1)) matrix.CumulateArea(below, area);
}

int SCNR::LayArea(AREA& area, int nesting) {
  area = AREA();
  // Bounds of the roles are in this list's own coordinates; map them after.
  AREA own;
  for (ROLE* r = first; r; r = r->next) {
    if (nesting > MaxNesting) break;
    AREA local;
    if (r->character && r->character->LayArea(local, r->state)) {
      MTRX full;
      if (r->matrix) full = *r->matrix;
      full.CumulateArea(local, own);
    }
    AREA below;
    if (r->timeline && r->timeline->list.LayArea(below, nesting + 1)) own.Include(below);
  }
  if (own.IsValid()) matrix.CumulateArea(own, area);
  return area.IsValid();
}

void SCNR::RefreshArea() {
  AREA a;
  if (LayArea(a)) changed.Include(a);
}

int SCNR::Synchronize(int nesting) {
  if (nesting > MaxNesting) return 0;
  int result = 0;
  for (ROLE* r = first; r; r = r->next) {
    if (!r->timeline) continue;
    result |= r->timeline->AdvanceFrame();
    if (r->timeline) result |= r->timeline->list.Synchronize(nesting + 1);
  }
  return result;
}

int SCNR::BuildFrame(int nesting) {
  if (nesting > MaxNesting) return 0;
  int result = 0;
  for (ROLE* r = first; r; r = r->next) {
    if (!r->timeline) continue;
    if (r->timeline->NeedsBuild()) result |= r->timeline->BuildFrame();
    if (r->timeline) result |= r->timeline->list.BuildFrame(nesting + 1);
    if (result & RUN_DISPLAY) return result;
  }
  return result;
}

int SCNR::IsActive(int nesting) const {
  if (nesting > MaxNesting) return 0;
  for (ROLE* r = first; r; r = r->next)
    if (r->timeline && (r->timeline->IsActive() || r->timeline->list.IsActive(nesting + 1))) return 1;
  return 0;
}

void SCNR::CollectDrawable(const MTRX& m, AREA& area, LIST<AREA>& areas, int nesting) {
  if (nesting > MaxNesting) return;
  if (changed.IsValid()) {
    AREA mapped;
    m.CumulateArea(changed, mapped);
    mapped.Expand(20);
    PLTT::ToPixel(mapped);
    area.Include(mapped);
    areas.AppendItem(&mapped);
    changed = AREA();
  }
  for (ROLE* r = first; r; r = r->next)
    if (r->timeline) r->timeline->list.CollectDrawable(Then(matrix, m), area, areas, nesting + 1);
}

void SCNR::Render(PLTT& plotter, const MTRX& m, const TNLZ& t, AREA clip, uint64_t mask, unsigned layers,
                  unsigned parent, int nesting) {
  if (nesting > MaxNesting) return;
  if ((timeline && !timeline->IsEnabled()) || !IsVisible() || !HasOpacity()) return;
  MTRX M = Then(matrix, m);
  TNLZ C = Then(transform, t);
  unsigned counter = layers;
  for (ROLE* r = first; r; r = r->next) {
    if (!r->IsVisible()) continue;
    MTRX RM = r->matrix ? Then(*r->matrix, M) : M;
    TNLZ RC = r->transform ? Then(*r->transform, C) : C;
    AREA box, local, below;
    if (r->character && r->character->LayArea(local, r->state)) RM.CumulateArea(local, box);
    if (r->timeline && r->timeline->list.LayArea(below, nesting + 1)) M.CumulateArea(below, box);
    PLTT::ToPixel(box);
    AREA roleClip = box;
    roleClip.Clip(clip);
    if (!box.IsValid() || !clip.IsValid()) roleClip = AREA();
    uint64_t roleMask = mask;
    for (ROLE* p = first; p != r; p = p->next)
      if (p->clipLayer && int(p->clipDepth) >= r->depth) roleMask |= uint64_t(1) << ((p->clipLayer - 1) % 64);
    unsigned layer = 0;
    if ((parent && roleClip.IsValid()) || r->clipDepth > 0) layer = ++counter;
    r->clipLayer = uint8_t(layer);
    if (plotter.SetClipping(roleClip, roleMask, layer, 0, 0)) {
      if (r->character) r->character->Render(plotter, RM, RC, r);
      if (r->timeline) r->timeline->list.Render(plotter, M, C, roleClip, roleMask, counter, layer, nesting + 1);
    }
  }
  plotter.SetClipping(clip, mask, 0, parent, counter > layers ? layers + 1 : 0);
}
