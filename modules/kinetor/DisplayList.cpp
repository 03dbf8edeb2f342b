/*
 * Keeps the placed roles of one clip in a linked list by ascending depth, and places, changes,
 * removes, searches and draws them. A role that shows a sprite or a level owns a timeline whose
 * own list holds the next layer of roles, so most operations recurse, bounded by MaxNesting.
 * Changes add the old and new bounds to `changed`, which CollectDrawable later hands on and
 * empties. Placing, removing and advancing run scripts that may remove roles, so code that goes on
 * afterwards checks that its role is still there. `changed` is kept in the coordinates outside
 * this list, with its matrix already applied.
 */
#include "DisplayList.h"

#include <cstdio>
#include <new>

#include "Player.h"
#include "Button.h"
#include "Plotter.h"
#include "Text.h"
#include "Timeline.h"
#include "core/Nodes.h"

namespace {
// A followed by B: A applied first.
MTRX Then(const MTRX& a, const MTRX& b) {
  MTRX m;
  m.Combine(a, b);
  return m;
}
// What a character's bounds depend on: a morph's ratio (so that its bounds,
// changed areas and clip follow what it draws), else the role's state.
unsigned Selector(const ROLE* role) {
  return role->character && role->character->kind == ACTR_MORPH ? role->ratio : role->state;
}
TNLZ Then(const TNLZ& a, const TNLZ& b) {
  TNLZ t;
  t.Combine(a, b);
  return t;
}
// A named shape's name stands for the clip that holds it (no object of its own).
bool Stands(const ROLE* role) { return role->name && role->character && role->character->IsDrawn(); }
}  // namespace

void SCNR::Erase() {
  // RemoveObject asks IsEnabled before it records a changed area, so a list being emptied is
  // marked disabled first.
  flags |= SCNR_DISABLED;
  while (first) RemoveObject(nullptr, first->depth);
  flags = 0;
}

ROLE* SCNR::LayRoleAt(int depth) const {
  for (ROLE* r = first; r; r = r->next)
    if (r->depth == depth) return r;
  return nullptr;
}

// Finds the first dynamic text field whose value in this timeline equals the given one.
ROLE* SCNR::LayRoleFor(ATOM value) {
  for (ROLE* r = first; r; r = r->next)
    if (r->character && r->character->IsText()) {
      auto* text = static_cast<STXT*>(r->character);
      if (text->IsDynamic() && text->LayValue(timeline) == value) return r;
    }
  return nullptr;
}

// Copies the role's placement into the list of its timeline, after which drawing and measuring use
// that copy and not the role's own. Scripts change the same copy through the setters, so a later
// move by the timeline overwrites their changes. `which` picks the matrix, the colour transform or
// both.
void SCNR::NormalizeSprite(ROLE* role, MTRX* extraMatrix, TNLZ* extraTransform, unsigned which) {
  TALE* t = role->timeline;
  if (!t) return;
  if (which & PLACE_MATRIX) {
    // The extra matrix is that of a button's record and is applied before the role's own. A
    // missing one counts as no change.
    if (extraMatrix && role->matrix)
      t->list.matrix = Then(*extraMatrix, *role->matrix);
    else if (extraMatrix || role->matrix)
      t->list.matrix = extraMatrix ? *extraMatrix : *role->matrix;
    else
      t->list.matrix.Init();
  }
  if (which & PLACE_CXFORM) {
    if (extraTransform && role->transform)
      t->list.transform = Then(*extraTransform, *role->transform);
    else if (extraTransform || role->transform)
      t->list.transform = extraTransform ? *extraTransform : *role->transform;
    else
      t->list.transform.Init();
  }
}

int SCNR::PlaceLevel(ROLE* role, int level) {
  // The level keeps its full number: the role's 16-bit depth would turn
  // level 0x10000000 into a second level 0.
  TALE* t = new (std::nothrow) TALE(*player, level, nullptr);
  if (!t) return 0;
  // The timeline must be attached before NormalizeSprite, which does nothing for a role without
  // one.
  role->timeline = t;
  t->role = role;
  t->object = role->object;
  NormalizeSprite(role, nullptr, nullptr, PLACE_MATRIX | PLACE_CXFORM);
  return LEVEL_PLACED;
}

// The role lets go of its timeline first, so a second call for it returns at once. The timeline is
// handed to the player to discard instead of being deleted here.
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

// Gives the role a new timeline that plays the sprite's story, sends it its first events and
// builds its first frame. Returns the combined script results, or 0 when nothing was made.
int SCNR::PlaceSprite(ROLE* role, ACTR* sprite, MTRX* extraMatrix, TNLZ* extraTransform, unsigned events,
                      LIST<SHND>* handlers) {
  if (!timeline || !sprite || !sprite->IsSprite()) return 0;
  // A sprite that places itself would nest without end: deep clips are not made.
  int nesting = 0;
  // Counts the timelines from this one up to the root.
  for (TALE* up = timeline; up; up = up->parent)
    if (++nesting > MaxNesting) return 0;
  TALE* t = new (std::nothrow) TALE(*player, -1, timeline->owner);
  if (!t) return 0;
  role->timeline = t;
  role->state = STATE_UP;
  t->role = role;
  t->parent = timeline;
  t->eventMask = events;
  t->handlers = handlers;
  t->object = role->object;
  t->Mirror(static_cast<SPRT*>(sprite)->LayStory());
  NormalizeSprite(role, extraMatrix, extraTransform, PLACE_MATRIX | PLACE_CXFORM);
  // While a frame is played, Load waits for the frame's other placements.
  int result = 0;
  if (player->queueing)
    player->queuedActions.push_back({t, nullptr, EVENT_LOAD});
  else
    result |= t->HandleEvent(EVENT_LOAD, 0);
  // These two events are sent at once, even when Load has been queued.
  result |= t->HandleEvent(EVENT_INITIALIZE, 0);
  result |= t->HandleEvent(EVENT_CONSTRUCT, 0);
  // The handlers just run may have ended the clip, in which case no frame is built.
  if (t->IsValid()) {
    t->targetFrame = 0;
    t->state = TALE_PLAYING;
    result |= t->BuildFrame();
  }
  return result;
}

int SCNR::RemoveSprite(ROLE* role) {
  TALE* t = role->timeline;
  if (!t) return 0;
  role->timeline = nullptr;
  t->Disable();
  // Unload is sent while the role, owner and parent are still linked, so its handlers can reach
  // them; the links are cut afterwards.
  int result = t->HandleEvent(EVENT_UNLOAD, 0);
  t->role = nullptr;
  t->owner = nullptr;
  t->parent = nullptr;
  t->list.Erase();
  player->Discard(t);
  return result;
}

namespace {
bool SameMatrix(const MTRX& a, const MTRX& b) {
  return a.scaleX == b.scaleX && a.skewX == b.skewX && a.skewY == b.skewY && a.scaleY == b.scaleY &&
         a.translateX == b.translateX && a.translateY == b.translateY;
}
bool SameTransform(const TNLZ& a, const TNLZ& b) {
  return a.mulRed == b.mulRed && a.mulGreen == b.mulGreen && a.mulBlue == b.mulBlue && a.mulAlpha == b.mulAlpha &&
         a.addRed == b.addRed && a.addGreen == b.addGreen && a.addBlue == b.addBlue && a.addAlpha == b.addAlpha;
}
}  // namespace

// A duplicate takes its source's placement, not what a script changed of it.
void SCNR::NoteDuplicateOf(const ROLE* source) {
  // Changes nothing and just logs. A role without a matrix or transform is compared as if it had
  // the default one.
  if (!player->evaluator || !source->timeline || !source->character || !source->character->IsSprite()) return;
  MTRX m;
  TNLZ t;
  if (source->matrix) m = *source->matrix;
  if (source->transform) t = *source->transform;
  const SCNR& own = source->timeline->list;
  if (!SameMatrix(m, own.matrix) || !SameTransform(t, own.transform))
    player->evaluator->Log("Duplicate: takes its source's placed matrix and colour transform, not their changes");
}

// The sprite of a button's state plays as the button's role itself: its
// name, path and properties are the button's, and only the state's first
// sprite plays.
void SCNR::NoteButtonSprite() {
  if (player->evaluator) player->evaluator->Log("Button: its state's sprite plays as the button itself");
}

int SCNR::PlaceButton(ROLE* role, BTTN* button) {
  role->state = STATE_UP;
  int result = 0;
  if (BTTN_FRMT* record = button->FindSpriteRecord(STATE_UP)) {
    NoteButtonSprite();
    result = PlaceSprite(role, record->character, &record->matrix, &record->transform, 0, nullptr);
  }
  // A button with a hit state gets an empty outline list, which TestHook fills when first needed.
  // Without that list the pointer test ignores the button.
  if (button->HasState(STATE_HIT) && !role->coverage) role->coverage = new (std::nothrow) LIST<PLGN>;
  return result;
}

int SCNR::RemoveButton(ROLE* role) {
  delete role->coverage;
  role->coverage = nullptr;
  return role->timeline ? RemoveSprite(role) : 0;
}

// Changes the role at this depth or, if the depth is free, inserts a new one. Matrix, transform,
// filters and handlers are kept as pointers and must outlive their use by the role. Returns 0 when
// nothing was placed, else SCENE_PLACED joined with the results of the scripts that ran.
int SCNR::PlaceObject(ACTR* character, int depth, ATOM name, MTRX* m, TNLZ* t, unsigned clip, unsigned ratio,
                      unsigned blend, LIST<SFLT>* filters, unsigned events, LIST<SHND>* handlers,
                      unsigned placeFlags) {
  // Depths are kept in 16 bits; the walk compares with the full number, so
  // a depth of 32768 or more goes last and is not found by its number again.
  int16_t d = int16_t(depth);
  // For example, 40000 is stored as -25536. Levels are not reported, as PlaceLevel is given the
  // full number.
  if (d != depth && !(character && character->IsLevel()) && player->evaluator)
    player->evaluator->Log("Depth: %d kept in 16 bits as %d", depth, int(d));
  ROLE* before = nullptr;
  ROLE* at = first;
  // Stops at the first role that is not below the new depth; `before` is then the neighbour to
  // link behind, which keeps the order ascending.
  while (at && at->depth < depth) {
    before = at;
    at = at->next;
  }
  EVLT* script = player->evaluator;
  // A role keeps its name for good, also a name the script made.
  KeepAtom(name);
  int result = 0;
  bool replaced = false, renamed = false;
  if (at && at->depth == depth) {
    // A taken depth is left untouched unless the call is a move.
    if (!(placeFlags & PLACE_MOVE)) return 0;
    // The bounds before the change are recorded here and those after it at the end, so both places
    // get redrawn.
    CumulateArea(at, changed);
    if (character && character != at->character) {
      // The old character's kind decides what is torn down, so this must come before the new
      // character is stored.
      if (at->character && at->character->IsLevel()) result |= RemoveLevel(at);
      if (at->character && at->character->IsSprite()) result |= RemoveSprite(at);
      if (at->character && at->character->IsButton()) result |= RemoveButton(at);
      at->flags = 0;
      at->state = 0;
      replaced = true;
    } else if (name && name != at->name) {
      renamed = true;
    }
    // The script's object is dropped while the role still has the name and character it was
    // reflected with.
    if ((replaced || renamed) && (at->object || Stands(at))) script->Unreflect(at, timeline);
    // A timeline's move that names a placed role renames it (not the script's _name).
    if ((placeFlags & PLACE_NAME) && name && at->name && name != at->name)
      script->Log("Rename: %s to %s by a move", EVLT::TextOf(at->name), EVLT::TextOf(name));
    if (character) at->character = character;
    if (name) at->name = name;
    if (m) at->matrix = m;
    if (t) at->transform = t;
    if (placeFlags & PLACE_CLIP_DEPTH) at->clipDepth = uint16_t(clip);
    if (placeFlags & PLACE_RATIO) at->ratio = uint16_t(ratio);
    if (placeFlags & PLACE_BLEND) at->blendMode = uint8_t(blend);
    if (filters) at->filters = filters;
    // A replaced role has no timeline at this point; its handlers are passed to PlaceSprite
    // instead.
    if (handlers && at->timeline) {
      at->timeline->eventMask = events;
      at->timeline->handlers = handlers;
    }
    at->placementFlags = uint16_t(at->placementFlags | placeFlags);
    // A replaced role is skipped because placing its new sprite or level copies the placement
    // anyway.
    if (!replaced && (placeFlags & (PLACE_MATRIX | PLACE_CXFORM))) {
      MTRX* extraMatrix = nullptr;
      TNLZ* extraTransform = nullptr;
      if (at->character && at->character->IsButton())
        if (BTTN_FRMT* record = static_cast<BTTN*>(at->character)->FindSpriteRecord(at->state)) {
          // The sprite of a button's state also depends on its record's placement, which would be
          // lost if only the role's were copied.
          extraMatrix = &record->matrix;
          extraTransform = &record->transform;
        }
      NormalizeSprite(at, extraMatrix, extraTransform, placeFlags);
      // The hit outlines include the old matrix, so they are emptied and built again at the next
      // pointer test.
      if ((placeFlags & PLACE_MATRIX) && at->coverage) at->coverage->Erase();
    }
  } else {
    if (!character) return 0;
    ROLE* r = new (std::nothrow) ROLE;
    if (!r) return 0;
    if (!name) name = DefaultName(character);
    r->character = character;
    r->depth = d;
    r->name = name;
    r->matrix = m;
    r->transform = t;
    r->clipDepth = uint16_t(clip);
    r->ratio = uint16_t(ratio);
    r->blendMode = uint8_t(blend);
    r->filters = filters;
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
    // From here on a new role is treated like one with a new character: it needs an object and,
    // depending on its kind, a timeline.
    replaced = true;
  }
  // The object must exist before the timeline is made, since PlaceLevel and PlaceSprite copy it
  // from the role.
  if (replaced || renamed) at->object = script->Reflect(at, timeline);
  // The new clip's first frame and its constructor run scripts, which may
  // remove it again: only a role still in the list is touched after them.
  auto held = [this](const ROLE* role) {
    // Compares addresses without reading `role`, which may already be deleted.
    for (ROLE* r = first; r; r = r->next)
      if (r == role) return true;
    return false;
  };
  // `character` is not null here, because both ways of setting `replaced` require one.
  if (replaced) {
    if (character->IsLevel()) result |= PlaceLevel(at, depth);
    if (character->IsSprite()) result |= PlaceSprite(at, character, nullptr, nullptr, events, handlers);
    if (character->IsButton()) result |= PlaceButton(at, static_cast<BTTN*>(character));
  }
  if (!held(at)) return result | SCENE_PLACED;
  if (replaced || renamed) result |= script->Construct(at->object);
  if (!held(at)) return result | SCENE_PLACED;
  CumulateArea(at, changed);
  return result | SCENE_PLACED;
}

// Names sprites, buttons and dynamic texts from a counter shared by the whole player: with the
// counter at 0 the first is "instance1". Other characters stay unnamed and use up no number.
ATOM SCNR::DefaultName(ACTR* character) {
  bool named = character->IsSprite() || character->IsButton() ||
               (character->IsText() && static_cast<STXT*>(character)->IsDynamic());
  if (!named) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "instance%u", ++player->instances);
  return player->Atomize(text);
}

void SCNR::Unlink(ROLE* role) {
  // Synchronize and BuildFrame compare this counter to learn whether their current role may be
  // gone, so every unlinking must count.
  removals++;
  if (role->previous)
    role->previous->next = role->next;
  else
    first = role->next;
  if (role->next) role->next->previous = role->previous;
}

// Finds where to go on by depth alone when the role last visited may be deleted. A role newly
// placed at that same depth is passed over in the running walk.
ROLE* SCNR::After(int depth) const {
  ROLE* r = first;
  while (r && r->depth <= depth) r = r->next;
  return r;
}

int SCNR::RemoveObject(ACTR* character, int depth) {
  ROLE* role = LayRoleAt(depth);
  // A given character must match the one placed; null removes whatever is there.
  if (!role || (character && role->character != character)) return 0;
  if (IsEnabled()) CumulateArea(role, changed);
  role->SetEnabled(0);
  // The button is noted by character, list and depth, because the role itself is about to be
  // deleted.
  if ((role == player->focused || role == player->hovered) && role->character && role->character->IsButton())
    player->lostButton = {role->character, this, role->depth};
  if (role == player->focused) player->focused = nullptr;
  if (role == player->hovered) {
    player->recheckHover = 1;
    player->SetHovered(nullptr);
  }
  int result = 0;
  if (role->character && role->character->IsLevel())
    result |= RemoveLevel(role);
  else if (role->character && role->character->IsButton())
    result |= RemoveButton(role);
  else
    result |= RemoveSprite(role);
  // Must come before Unlink and delete, as it still reads the role.
  if (role->object || Stands(role)) player->evaluator->Unreflect(role, timeline);
  Unlink(role);
  delete role;
  return result | SCENE_REMOVED;
}

// Searches this list and those nested in it. `role` is compared by address and not read, so the
// pointer may be out of date.
int SCNR::Holds(const ROLE* role, int nesting) const {
  if (!role || nesting > MaxNesting) return 0;
  for (ROLE* r = first; r; r = r->next)
    if (r == role || (r->timeline && r->timeline->list.Holds(role, nesting + 1))) return 1;
  return 0;
}

// Places the source's roles here with flags 0, so depths already taken keep their roles. Placement
// pointers are shared with the source, and sprites start afresh with new timelines.
void SCNR::Replicate(SCNR& source) {
  if (&source == this) return;
  for (ROLE* r = source.first; r; r = r->next)
    PlaceObject(r->character, r->depth, r->name, r->matrix, r->transform, r->clipDepth, r->ratio, r->blendMode,
                r->filters, r->timeline ? r->timeline->eventMask : 0, r->timeline ? r->timeline->handlers : nullptr,
                0);
}

// Moves a role to another state, swapping the sprite a button shows for that state. Returns 0 if
// the role is missing, disabled or already in the state.
int SCNR::SwitchRoleState(ROLE* role, unsigned state, int held) {
  if (!role || !role->IsEnabled() || role->state == state) return 0;
  if (role->state) CumulateArea(role, changed);
  unsigned old = role->state;
  int result = 0;
  if (role->character && role->character->IsButton()) {
    BTTN* button = static_cast<BTTN*>(role->character);
    // The old state's sprite goes before the transition's actions run, and the new one comes after
    // them.
    if (role->timeline) RemoveSprite(role);
    result = button->HandleTransition(old, state, held, timeline);
    if (BTTN_FRMT* record = button->FindSpriteRecord(state)) {
      NoteButtonSprite();
      result |= PlaceSprite(role, record->character, &record->matrix, &record->transform, 0, nullptr);
    }
    // Set after PlaceSprite, which resets the role's state to STATE_UP.
    role->state = uint8_t(state);
  } else if (role->timeline) {
    result = role->timeline->HandleTransition(old, state, held);
    role->state = uint8_t(state);
  }
  // Bounds depend on the state, so they are taken again now that it has changed.
  CumulateArea(role, changed);
  return result | SCENE_SWITCHED;
}

void SCNR::SetRoleVisible(ROLE* role, int visible) {
  // Both sides are negated to compare as true or false, so a `visible` of 2 equals 1.
  if (!role || !role->IsVisible() == !visible) return;
  role->SetVisible(visible);
  if (role->timeline) role->timeline->list.SetVisible(visible);
  // SwitchRoleState records the area itself; when it returns 0, as for a role already up, that is
  // done here.
  if (!SwitchRoleState(role, STATE_UP, 0)) CumulateArea(role, changed);
  if (!visible) {
    // A hidden role may keep neither the focus nor the hover.
    if (role == player->focused) player->focused = nullptr;
    if (role == player->hovered) {
      player->recheckHover = 1;
      player->SetHovered(nullptr);
    }
  }
}

template <class CHANGE>
void SCNR::ChangePlacement(CHANGE change) {
  // Measures the bounds on both sides of the change and marks them both. A change that returns 0
  // marks nothing.
  AREA before, after;
  LayArea(before);
  if (!change()) return;
  LayArea(after);
  changed.Include(before);
  changed.Include(after);
}

void SCNR::SetPositionX(int x) {
  if (x != matrix.translateX) ChangePlacement([&] { return (matrix.translateX = x), 1; });
}

void SCNR::SetPositionY(int y) {
  if (y != matrix.translateY) ChangePlacement([&] { return (matrix.translateY = y), 1; });
}

void SCNR::SetScaleX(double scale) {
  ChangePlacement([&] { return matrix.SetScaling(scale, 0); });
}

void SCNR::SetScaleY(double scale) {
  ChangePlacement([&] { return matrix.SetScaling(0, scale); });
}

void SCNR::SetRotation(double degrees) {
  ChangePlacement([&] { return matrix.SetRotation(degrees); });
}

void SCNR::SetWidth(int width) {
  // Scales relative to the present width: going from 2000 to 1000 halves the scale. An empty clip
  // or a width of 0 is ignored, which also avoids dividing by zero.
  int now = LayWidth();
  if (!width || !now || now == width) return;
  ChangePlacement([&] { return matrix.SetScaling(matrix.LayScaleX() * width / now, 0), 1; });
}

void SCNR::SetHeight(int height) {
  int now = LayHeight();
  if (!height || !now || now == height) return;
  ChangePlacement([&] { return matrix.SetScaling(0, matrix.LayScaleY() * height / now), 1; });
}

int SCNR::LayWidth() {
  AREA a;
  return LayArea(a) ? a.right - a.left : 0;
}

int SCNR::LayHeight() {
  AREA a;
  return LayArea(a) ? a.bottom - a.top : 0;
}

void SCNR::SetTransform(TNLZ& t) {
  // Colours do not alter the bounds, so one area is enough.
  transform = t;
  RefreshArea();
}

// Combines the matrices from the role up through its enclosing clips to the plotter. With bit 0 of
// `mode` set, the role's matrix and this list's are left out, for bounds that already include
// them. Returns 0 and leaves `out` alone if a list on the way is hidden.
int SCNR::LayFullMatrix(ROLE* role, MTRX& out, unsigned mode) {
  MTRX m;
  if (!(mode & 1) && role && role->matrix) m = *role->matrix;
  TALE* t = (mode & 1) ? (timeline ? timeline->parent : nullptr) : timeline;
  for (int steps = 0; t && steps <= MaxNesting; t = t->parent, steps++) {
    if (!t->list.IsVisible()) return 0;
    m = Then(m, t->list.matrix);
  }
  out = Then(m, player->plotter.LayMatrix());
  return 1;
}

// Bounds on screen in pixels, of one role or, with a null role, of the whole list.
int SCNR::LayPlacement(ROLE* role, AREA& area) {
  area = AREA();
  AREA bounds;
  if (role)
    CumulateArea(role, bounds);
  else
    LayArea(bounds);
  MTRX full;
  // Both kinds of bounds above already include this list's matrix, hence mode 1.
  if (!bounds.IsValid() || !LayFullMatrix(nullptr, full, 1)) return 0;
  full.CumulateArea(bounds, area);
  PLTT::ToPixel(area);
  return 1;
}

// Offers each visible button to the hook, and after each role searches the list inside it. The
// topmost flag walks from the highest depth down, so what is drawn last is asked first; a hidden
// role is skipped with all it holds.
int SCNR::ExploreButtons(EXPLORE_HOOK hook, EXPL_RSLT* result, unsigned exploreFlags, int nesting) {
  if (nesting > MaxNesting) return 0;
  bool topmost = exploreFlags & EXPLORE_TOPMOST;
  ROLE* r = first;
  if (topmost)
    while (r && r->next) r = r->next;
  for (; r; r = topmost ? r->previous : r->next) {
    if (!r->IsVisible()) continue;
    if (r->character && r->character->IsButton() && hook(static_cast<BTTN*>(r->character), r, result)) return 1;
    if (r->timeline && r->timeline->list.ExploreButtons(hook, result, exploreFlags, nesting + 1)) return 1;
  }
  return 0;
}

int SCNR::ExploreSprites(unsigned events, EXPL_RSLT* result, unsigned exploreFlags, int nesting) {
  if (nesting > MaxNesting) return 0;
  bool topmost = exploreFlags & EXPLORE_TOPMOST;
  ROLE* r = first;
  if (topmost)
    while (r && r->next) r = r->next;
  bool pointerClips = exploreFlags & EXPLORE_POINTER_CLIPS;
  for (; r; r = topmost ? r->previous : r->next) {
    TALE* t = r->timeline;
    // Hidden clips are passed over just for pointer searches, so key handlers in them are still
    // found.
    if (!t || (pointerClips && !r->IsVisible())) continue;
    // The outermost matching clip, which the walk meets first, is recorded.
    if ((events & EVENT_MOUSE_MOVE) && (!pointerClips || t->HasPointerHandlers())) {
      AREA place;
      // The right and bottom edges do not belong to the clip, so neighbours that touch cannot both
      // match.
      if (t->list.LayPlacement(nullptr, place) && result->x >= place.left && result->x < place.right &&
          result->y >= place.top && result->y < place.bottom) {
        result->found = r;
        return 1;
      }
    }
    // The clip's event mask is tested first, so its handlers are walked just when one may want a
    // key.
    if ((events & EVENT_KEY_PRESS) && (t->eventMask & EVENT_KEY_PRESS) && t->handlers)
      for (auto h = t->handlers->Top(); h; ++h)
        if ((h->events & EVENT_KEY_PRESS) && h->key == result->value) {
          result->found = r;
          return 1;
        }
    if (t->list.ExploreSprites(events, result, exploreFlags, nesting + 1)) return 1;
  }
  return 0;
}

void SCNR::CumulateArea(ROLE* role, AREA& area, int nesting) {
  if (nesting > MaxNesting) return;
  AREA local;
  if (role->character && role->character->LayArea(local, Selector(role))) {
    // The character's bounds pass through the role's matrix and then this list's.
    MTRX full = role->matrix ? Then(*role->matrix, matrix) : matrix;
    full.CumulateArea(local, area);
  }
  AREA below;
  // The nested list's bounds already include the role's matrix, copied there by NormalizeSprite;
  // applying it again would move them twice.
  if (role->timeline && role->timeline->list.LayArea(below, nesting + 1)) matrix.CumulateArea(below, area);
}

int SCNR::LayArea(AREA& area, int nesting) {
  area = AREA();
  // Bounds of the roles are in this list's own coordinates; map them after.
  AREA own;
  for (ROLE* r = first; r; r = r->next) {
    // Past the nesting limit the area stays empty, so deeper content adds nothing.
    if (nesting > MaxNesting) break;
    AREA local;
    if (r->character && r->character->LayArea(local, Selector(r))) {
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

// Advances each timeline by a frame, a clip before the clips inside it.
int SCNR::Synchronize(int nesting) {
  if (nesting > MaxNesting) return 0;
  int result = 0;
  // Enter-frame scripts may remove any role of the list, this one included.
  for (ROLE* r = first; r;) {
    // Depth and counter are copied before any script runs, because `r` may be deleted by it.
    const int depth = r->depth;
    const uint32_t seen = removals;
    if (r->timeline) {
      result |= r->timeline->AdvanceFrame();
      // The counter is tested first: if it has moved, `r` must not be read at all.
      if (removals == seen && r->timeline) result |= r->timeline->list.Synchronize(nesting + 1);
    }
    r = removals == seen ? r->next : After(depth);
  }
  return result;
}

int SCNR::BuildFrame(int nesting) {
  if (nesting > MaxNesting) return 0;
  int result = 0;
  for (ROLE* r = first; r;) {
    const int depth = r->depth;
    const uint32_t seen = removals;
    if (r->timeline) {
      if (r->timeline->NeedsBuild()) result |= r->timeline->BuildFrame();
      if (removals == seen && r->timeline) result |= r->timeline->list.BuildFrame(nesting + 1);
      // A request to display ends the walk at once, leaving the roles after this one unbuilt in
      // this call.
      if (result & RUN_DISPLAY) return result;
    }
    r = removals == seen ? r->next : After(depth);
  }
  return result;
}

int SCNR::IsActive(int nesting) const {
  if (nesting > MaxNesting) return 0;
  for (ROLE* r = first; r; r = r->next)
    if (r->timeline && (r->timeline->IsActive() || r->timeline->list.IsActive(nesting + 1))) return 1;
  return 0;
}

// Marks the areas of dynamic texts whose value has changed, here and in nested lists.
void SCNR::RefreshDynamics(int nesting) {
  if (nesting > MaxNesting) return;
  for (ROLE* r = first; r; r = r->next) {
    if (r->character && r->character->IsText()) {
      auto* text = static_cast<STXT*>(r->character);
      if (text->IsDynamic() && text->NeedsUpdate(timeline)) CumulateArea(r, changed, nesting);
    } else if (r->timeline) {
      r->timeline->list.RefreshDynamics(nesting + 1);
    }
  }
}

// Gathers the changed areas of this list and those below it, both as one union and one by one. `m`
// is the matrix outside this list.
void SCNR::CollectDrawable(const MTRX& m, AREA& area, LIST<AREA>& areas, int nesting) {
  if (nesting > MaxNesting) return;
  if (changed.IsValid()) {
    AREA mapped;
    // `changed` already includes this list's matrix, so `m` alone is applied; the nested lists
    // below get both.
    m.CumulateArea(changed, mapped);
    mapped.Expand(20);
    PLTT::ToPixel(mapped);
    area.Include(mapped);
    areas.AppendItem(&mapped);
    // Emptied once handed on, so a change is collected a single time.
    changed = AREA();
  }
  for (ROLE* r = first; r; r = r->next)
    if (r->timeline) r->timeline->list.CollectDrawable(Then(matrix, m), area, areas, nesting + 1);
}

// Draws the roles from the lowest depth up, each clipped to its box and to the masks covering it.
// `layers` is the last mask layer number in use and `parent` the layer this list is drawn into, or
// 0.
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
    if (r->character && r->character->LayArea(local, Selector(r))) RM.CumulateArea(local, box);
    // Uses M and not RM, since the nested list's own matrix holds the role's placement.
    if (r->timeline && r->timeline->list.LayArea(below, nesting + 1)) M.CumulateArea(below, box);
    PLTT::ToPixel(box);
    AREA roleClip = box;
    roleClip.Clip(clip);
    if (!box.IsValid() || !clip.IsValid()) roleClip = AREA();
    uint64_t roleMask = mask;
    // Earlier roles that clip down to this depth add their bit. A mask at depth 2 with clip depth
    // 5 and layer 3 sets bit 2 for the roles at depths 3 to 5, but not at 6. Their layers were set
    // earlier in this same loop.
    for (ROLE* p = first; p != r; p = p->next)
      if (p->clipLayer && int(p->clipDepth) >= r->depth) roleMask |= uint64_t(1) << ((p->clipLayer - 1) % 64);
    unsigned layer = 0;
    // A role needs its own layer if it is a mask, or if it is a visible part of one.
    if ((parent && roleClip.IsValid()) || r->clipDepth > 0) layer = ++counter;
    r->clipLayer = uint8_t(layer);
    if (plotter.SetClipping(roleClip, roleMask, layer, 0, 0)) {
      if (r->character) r->character->Render(plotter, RM, RC, r);
      // Takes M and C for the same reason as the box above. The counter is passed by value, so
      // numbers used inside are given out again to the next role.
      if (r->timeline) r->timeline->list.Render(plotter, M, C, roleClip, roleMask, counter, layer, nesting + 1);
      if (r == player->focused && r->state == STATE_OVER) plotter.DrawFrame(box, 1, 0xCCCCCC);
    }
  }
  // Puts back the caller's clip and mask, and names the first layer given out here, or 0 if there
  // was none.
  plotter.SetClipping(clip, mask, 0, parent, counter > layers ? layers + 1 : 0);
}
