/*
 * Builds and plays a timeline. Controls are copied into the frame at index loadedFrames until
 * CloseFrame makes it playable; AdvanceFrame then picks targetFrame, and BuildFrame makes it
 * current, composing forward through the skipped frames or calling Rewind to go back. Roles,
 * handlers and mirrored timelines point into the frame table, so it must outlive them, and bit 0
 * of flags tells who frees it. Characters belong to the owner timeline's registry. Results are bit
 * sets joined with OR on their way up to the caller.
 */
#include "Timeline.h"

#include <strings.h>

#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "Player.h"
#include "Reader.h"
#include "Shape.h"
#include "Sound.h"

// Without an owner the timeline owns itself, so its registry holds its own characters; otherwise
// registering and finding go to the owner's registry.
TALE::TALE(FLSH& p, int lvl, TALE* own)
    : player(&p), level(lvl), owner(own ? own : this), list(p, this), serial(++p.timelines) {}

// Roles go first, while the characters and frame controls they refer to still exist. Characters
// that answer IsGlobal are not the registry's to delete: only their entries go.
TALE::~TALE() {
  list.Erase();
  for (CREW* c = registry; c;) {
    CREW* next = c->next;
    if (c->character && !c->character->IsGlobal()) delete c->character;
    delete c;
    c = next;
  }
  player->ForgetImports(this);
  delete reader;
  FreeFrames();
}

// Only a table this timeline allocated is deleted, control by control; a mirrored one is merely
// let go. Either way the ownership bit ends clear, so a second call does nothing.
void TALE::FreeFrames() {
  if (frames && (flags & 1)) {
    for (int i = 0; i < frameCount; i++) {
      for (MLST* m = frames[i].first; m;) {
        MLST* next = m->next;
        delete m;
        m = next;
      }
    }
    delete[] frames;
  }
  frames = nullptr;
  flags &= ~1u;
}

// Returns 0 when the count is not positive or the table cannot be allocated, and the timeline is
// then idle with no frames. With a table it waits: no frame is playable until CloseFrame counts
// the first one.
int TALE::Configure(int count, AREA area) {
  // Roles point into the frame controls: they go before the frames do.
  if (!list.IsEmpty()) list.Erase();
  FreeFrames();
  loadedFrames = frameCount = 0;
  currentFrame = targetFrame = -1;
  state = TALE_IDLE;
  if (count > 0) {
    frames = new (std::nothrow) SFRM[size_t(count)];
    if (frames) {
      frameCount = count;
      frameArea = area;
      state = TALE_WAITING;
      flags = 1;
    }
  }
  SizeInitBits();
  return frames != nullptr;
}

// One bit per frame, rounded up to whole words: 33 frames take (33 + 31) / 32 = 2 words. With no
// frames, or more than MaxInitFrames, there are no words, and InitBit answers 0 for any frame.
void TALE::SizeInitBits() {
  initBits.Erase();
  if (frameCount > 0 && frameCount <= MaxInitFrames) initBits.Allocate((frameCount + 31) / 32, 0);
}

// Frame 37 is bit 5 of word 1. A frame outside the bits reads as 0, and SetInitBit ignores it.
int TALE::InitBit(int frame) const {
  if (frame < 0 || frame / 32 >= initBits.count) return 0;
  return initBits.data[frame / 32] >> (frame % 32) & 1;
}

void TALE::SetInitBit(int frame) {
  if (frame >= 0 && frame / 32 < initBits.count) initBits.data[frame / 32] |= 1u << (frame % 32);
}

// Shares the source's frame table without owning it, so the source must keep its table as long as
// this timeline uses it. loadedFrames is a copy: frames the source closes later are not seen here
// until it is mirrored again. The init bits are this timeline's own, so each mirror runs init
// actions for itself.
void TALE::Mirror(TALE* source) {
  if (!source) return;
  FreeFrames();
  address = source->address;
  frames = source->frames;
  frameCount = source->frameCount;
  loadedFrames = source->loadedFrames;
  frameArea = source->frameArea;
  SizeInitBits();
  flags = 0;
  state = TALE_IDLE;
}

// The reader is made at the first call and kept, so later pieces of data go to the same one.
int TALE::ParseSource(unsigned char* data, int size) {
  if (!reader) reader = new (std::nothrow) FLSH_PRSR(*player, *this);
  if (!reader) return 0;
  return reader->Analyze(data, size);
}

// On success the owner's registry takes the character and deletes it in the end; on 0 it still
// belongs to the caller, as MakeDrawing relies on. Ids are not checked for duplicates.
int TALE::RegisterActor(ACTR* character, unsigned id) {
  if (!character || !owner) return 0;
  CREW* c = new (std::nothrow) CREW{character, character->kind, id, nullptr};
  if (!c) return 0;
  CREW** end = &owner->registry;
  while (*end) end = &(*end)->next;
  *end = c;
  return 1;
}

// Entries are searched in the order they were registered, so of several with the same id and a
// fitting kind the earliest wins.
ACTR* TALE::FindActor(unsigned id, ACTR_KIND kind) {
  if (!owner) return nullptr;
  for (CREW* c = owner->registry; c; c = c->next)
    if (c->id == id && (kind == ACTR_ANY || c->kind == kind)) return c->character;
  return nullptr;
}

// Copies the control into the frame being built, so the caller keeps its own. Once all declared
// frames are closed, further controls are dropped.
void TALE::AddFrameControl(MLST& control) {
  if (!frames || loadedFrames >= frameCount) return;
  SFRM& frame = frames[loadedFrames];
  auto append = [&](MLST* m) {
    m->next = nullptr;
    if (frame.last)
      frame.last->next = m;
    else
      frame.first = m;
    frame.last = m;
  };
  // A move overwrites values of a role already there. The restore control put in front of it
  // records those values when the frame is composed, and UnmountScene puts them back. A move of
  // the matrix at depth 5 thus becomes two controls: restore 5, then place 5.
  if (control.kind == CTRL_PLACE && (control.flags & PLACE_MOVE)) {
    if (MLST* restore = new (std::nothrow) MLST) {
      restore->kind = CTRL_RESTORE;
      restore->flags = control.flags;
      restore->depth = control.depth;
      append(restore);
    }
  }
  if (MLST* copy = new (std::nothrow) MLST) {
    copy->kind = control.kind;
    copy->flags = control.flags;
    copy->depth = control.depth;
    copy->clipDepth = control.clipDepth;
    copy->ratio = control.ratio;
    copy->blendMode = control.blendMode;
    copy->cacheAsBitmap = control.cacheAsBitmap;
    copy->character = control.character;
    copy->matrix = control.matrix;
    copy->inPoint = control.inPoint;
    copy->outPoint = control.outPoint;
    copy->transform = control.transform;
    copy->name = control.name;
    copy->eventMask = control.eventMask;
    // A copy that could not take its actions, filters or handlers in full is deleted and never
    // joins the frame.
    if ((control.actions.count && !copy->actions.Load(control.actions.data, control.actions.count)) ||
        !copy->filters.Replicate(control.filters) || !copy->handlers.Replicate(control.handlers)) {
      delete copy;
      return;
    }
    append(copy);
  }
}

// Counting the frame is what makes it playable, as playback stays below loadedFrames. It also
// wakes a waiting timeline, be it before its first frame or after AdvanceFrame ran out of loaded
// ones; a stopped one stays stopped.
void TALE::CloseFrame() {
  if (loadedFrames < frameCount) loadedFrames++;
  if (state == TALE_WAITING) state = TALE_PLAYING;
}

void TALE::CloseLastFrame() {
  if (!frames || loadedFrames >= frameCount) return;
  const SFRM& building = frames[loadedFrames];
  // With 10 frames declared and 4 closed, a fifth without controls or label is left out and
  // loadedFrames stays 4.
  if (loadedFrames == 0 || building.first || building.label) CloseFrame();
}

// The limit is frameCount, not loadedFrames, so the frame still being built can get its label
// before it is closed.
void TALE::SetFrameLabel(int frame, const char* label, int anchor) {
  if (!frames || frame < 0 || frame >= frameCount) return;
  frames[frame].label = player->Atomize(label);
  if (anchor) frames[frame].flags |= 1;
}

int TALE::FindFrame(const char* label) {
  if (!label || !frames) return -1;
  // Labels match whatever the case of their ASCII letters; the first wins.
  for (int i = 0; i < loadedFrames; i++)
    if (frames[i].label && !strcasecmp(EVLT::TextOf(frames[i].label), label)) return i;
  return -1;
}

// Without a role there is no name and the result is 0. That also ends the full path: a clip "b"
// inside "a" inside a timeline without a role gives "a/b". MaxNesting bounds the climb.
int TALE::LayName(TEXT<char>& name, int full) {
  name.Load("");
  if (!role) return 0;
  if (role->name) {
    name.Load(role->name->LayItem());
  } else {
    char unnamed[24];
    std::snprintf(unnamed, sizeof unnamed, "_@%d", int(role->depth));
    name.Load(unnamed);
  }
  if (full) {
    int steps = 0;
    for (TALE* up = parent; up && steps < MaxNesting; up = up->parent, steps++) {
      TEXT<char> part;
      if (!up->LayName(part, 0)) break;
      TEXT<char> joined(part);
      joined.Load((std::string(part.data, size_t(part.count)) + "/" + std::string(name.data, size_t(name.count))).c_str());
      name.Load(joined);
    }
  }
  return name.count > 0;
}

// The unload event comes first, while handlers, hooks and roles are still there for the script. A
// disabled timeline returns 0 at once, so a second call does nothing. The frame table stays, and
// handlers are only forgotten, being borrowed from a frame control.
int TALE::Unload() {
  if (!IsEnabled()) return 0;
  int result = HandleEvent(EVENT_UNLOAD, 0);
  // What it showed is drawn over; a hidden clip stays hidden.
  list.RefreshArea();
  const unsigned hidden = list.flags & SCNR_HIDDEN;
  list.Erase();
  list.flags |= hidden;
  // Its events went with it: a later removal does not unload it again.
  for (SFNC*& hook : hooks) hook = nullptr;
  handlers = nullptr;
  eventMask = 0;
  Disable();
  address = nullptr;
  return result | SCENE_REMOVED;
}

int TALE::LayLoadSize() const { return reader ? reader->loadedSize : 0; }

int TALE::LayDataSize() const { return reader ? reader->dataSize : 0; }

// Only chooses the target; BuildFrame shows it. A target already set by a jump is left alone, and
// the enter-frame event is sent to stopped timelines as well.
int TALE::AdvanceFrame() {
  if (IsPlaying() && targetFrame < 0) {
    if (currentFrame + 1 < loadedFrames) {
      targetFrame = currentFrame + 1;
    } else if (loadedFrames < frameCount) {
      // Waiting does not count as playing, so the timeline rests on its last loaded frame until
      // CloseFrame sets it playing again.
      state = TALE_WAITING;
    } else if (level == 0 && frameCount > 1 && (player->settings & SettingLoop)) {
      // The loop is only reported: no target is set and no enter-frame event is sent.
      return STORY_LOOP;
    } else if (level < 0 && frameCount > 1) {
      targetFrame = 0;  // a clip plays on from its first frame
    } else {
      state = TALE_STOPPED;
    }
  } else if (targetFrame >= frameCount) {
    // A jump past the declared frames is dropped. One to a frame declared but not yet loaded
    // stays: with 10 declared and 4 loaded, target 7 waits, as BuildFrame returns 0 until that
    // frame is closed.
    targetFrame = -1;
  }
  return HandleEvent(EVENT_ENTER_FRAME, 0);
}

// Going forward composes each skipped frame for its display changes only. From frame 2 to 5,
// frames 3 and 4 are composed with mode 0, without sounds, init actions or frame actions, then
// frame 5 in full. Returns 0 while the target is not loaded.
int TALE::BuildFrame() {
  if (targetFrame < 0 || targetFrame >= loadedFrames) return 0;
  int result = 0;
  // A movie loaded into a clip starts it anew: its clip's Load event comes
  // before its first frame, as when the clip was placed.
  if (currentFrame < 0 && reader && role && parent) result |= HandleEvent(EVENT_LOAD, 0);
  if (targetFrame != currentFrame) {
    if (targetFrame > currentFrame) {
      for (int i = currentFrame + 1; i < targetFrame; i++) result |= ComposeScene(i, 0);
    } else {
      // The target is copied and cleared before Rewind, so that a jump made by the actions Rewind
      // runs stays for the next build. A clip playing on from its last frame to 0 comes this way
      // too.
      const int target = targetFrame;
      currentFrame = targetFrame;
      targetFrame = -1;
      return result | Rewind(target);
    }
    currentFrame = targetFrame;
    // Init actions run before the frame's controls, and only on this timeline's first entry to the
    // frame.
    if (!InitBit(currentFrame)) result |= PerformActions(currentFrame, ACTIONS_INIT);
    // Cleared before the controls and frame actions, so that a jump they make is kept for the next
    // build.
    targetFrame = -1;
    // While the player plays a frame, the frame actions join its queue where
    // they stand among the controls; otherwise they run after them.
    if (player->queueing) return result | ComposeScene(currentFrame, 2 | ComposeQueuesActions);
    result |= ComposeScene(currentFrame, 2);
    return result | PerformActions(currentFrame, ACTIONS_FRAME);
  }
  // A jump to the frame already shown changes nothing: its actions ran when
  // it was entered and do not run again.
  targetFrame = -1;
  return result;
}

namespace {

// What the controls of the frames up to one leave at a depth.
struct PLACED {
  ACTR* character = nullptr;
  ATOM name = nullptr;
  // These pointers lead into the frame controls and are good only while the frame table stands.
  MTRX* matrix = nullptr;
  TNLZ* transform = nullptr;
  unsigned clip = 0, ratio = 0, blend = 0, events = 0, flags = 0;
  LIST<SFLT>* filters = nullptr;
  LIST<SHND>* handlers = nullptr;
  // Overlays one control on what earlier ones left, taking only the fields its flags name. A place
  // with character and matrix (0x6) followed by a move with a ratio (0x11) leaves flags 0x16: the
  // old matrix with the new ratio. The move bit is left out, as the sum describes a whole
  // placement.
  void Take(MLST& c) {
    if (c.flags & PLACE_CHARACTER) character = c.character;
    if (c.flags & PLACE_NAME) name = c.name;
    if (c.flags & PLACE_MATRIX) matrix = &c.matrix;
    if (c.flags & PLACE_CXFORM) transform = &c.transform;
    if (c.flags & PLACE_CLIP_DEPTH) clip = c.clipDepth;
    if (c.flags & PLACE_RATIO) ratio = c.ratio;
    if (c.flags & PLACE_BLEND) blend = c.blendMode;
    if (c.flags & PLACE_FILTERS) filters = &c.filters;
    if (c.flags & PLACE_CLIP_ACTIONS) {
      events = c.eventMask;
      handlers = &c.handlers;
    }
    flags |= c.flags & ~unsigned(PLACE_MOVE);
  }
};

}  // namespace

// Computes the target's state from frame 0 on instead of undoing frames, then changes the list
// only where it differs. Roles that stay keep their own timelines running.
int TALE::Rewind(int frame) {
  if (frame < 0 || frame >= loadedFrames || !frames) return 0;
  // What the frames up to the target leave, depth by depth.
  std::map<int, PLACED> placed;
  for (int f = 0; f <= frame; f++)
    for (MLST* c = frames[f].first; c; c = c->next) {
      // Controls store depth as 16 unsigned bits while roles may have negative depths: 0xffff is
      // depth -1.
      const int depth = int16_t(c->depth);
      auto at = placed.find(depth);
      if (c->kind == CTRL_PLACE) {
        if (at == placed.end()) {
          // An empty depth is filled only by a placement with a character. A move there has
          // nothing to change, and a plain place at an occupied depth is ignored.
          if (c->character && (c->flags & PLACE_CHARACTER)) placed[depth].Take(*c);
        } else if (c->flags & PLACE_MOVE) {
          at->second.Take(*c);
        }
      } else if (c->kind == CTRL_REMOVE && at != placed.end() &&
                 (!c->character || c->character == at->second.character)) {
        placed.erase(at);
      }
    }
  int result = 0;
  // The timeline's own roles that the target frame does not hold, or holds
  // with another character, go; the others stay, with its values. Roles the
  // script made stay as they are.
  for (ROLE* r = list.first; r;) {
    const int depth = r->depth;
    ROLE* next = r->next;
    if (r->placementFlags & PLACE_CHARACTER) {
      auto at = placed.find(depth);
      if (at == placed.end() || at->second.character != r->character) {
        // The log says when the role goes although it was placed with the
        // ratio the target's placement has.
        if (at != placed.end() && player->evaluator && (r->placementFlags & PLACE_RATIO) &&
            (at->second.flags & PLACE_RATIO) && r->ratio == at->second.ratio)
          player->evaluator->Log("Rewind: depth %d holds another character of the same ratio %u", depth,
                                 at->second.ratio);
        result |= list.RemoveObject(nullptr, depth);
      } else {
        const PLACED& p = at->second;
        // A role that stays is changed by a move, without the character flag since it already
        // holds the right one.
        unsigned flags = PLACE_MOVE | (p.flags & ~unsigned(PLACE_CHARACTER));
        // Placed without a matrix or colour transform: back to none.
        if (!p.matrix && r->matrix) r->matrix = nullptr, flags |= PLACE_MATRIX;
        if (!p.transform && r->transform) r->transform = nullptr, flags |= PLACE_CXFORM;
        result |= list.PlaceObject(nullptr, depth, p.name, p.matrix, p.transform, p.clip, p.ratio, p.blend, p.filters,
                                   p.events, p.handlers, flags);
      }
    }
    // Scripts the changes ran may have taken more roles: go on after the depth.
    next = list.first;
    while (next && next->depth <= depth) next = next->next;
    r = next;
  }
  // Going back stops every sound of the player.
  player->mixer.Clear();
  // The frame's actions and sounds, then what it holds that is not there.
  if (!InitBit(frame)) result |= PerformActions(frame, ACTIONS_INIT);
  // Place and remove controls are passed over here: the map already holds their outcome.
  for (MLST* c = frames[frame].first; c; c = c->next) {
    if (c->kind == CTRL_ACTIONS && player->queueing && (c->flags & ACTIONS_FRAME))
      player->queuedActions.push_back({this, c});
    else if (c->kind == CTRL_SOUND && c->character && c->character->IsSound())
      player->mixer.AddSong(static_cast<FSND*>(c->character), 0, c->inPoint, c->outPoint, c->ratio);
    else if (c->kind == CTRL_SILENCE && (!c->character || c->character->IsSound()))
      player->mixer.RemoveSong(static_cast<FSND*>(c->character));
  }
  // The stream sound was stopped with the others and starts again at this frame.
  if (streamSound) player->mixer.AddSong(streamSound, frame, 0, 0, 0);
  // Placed in ascending depth. A depth still held, by a kept role or by one a script made, is left
  // as it is.
  for (auto& [depth, p] : placed)
    if (!list.LayRoleAt(depth))
      result |= list.PlaceObject(p.character, depth, p.name, p.matrix, p.transform, p.clip, p.ratio, p.blend, p.filters,
                                 p.events, p.handlers, p.flags | PLACE_CHARACTER);
  // Without the queue, frame actions run last, when all roles of the frame are in place.
  if (!player->queueing) result |= PerformActions(frame, ACTIONS_FRAME);
  return result;
}

// Plays one frame's controls in order. Optional values go to the list as null unless their flag is
// set. Bit 2 of the mode is given only for the frame arrived at, so frames passed over make no
// sound.
int TALE::ComposeScene(int frame, unsigned mode) {
  if (frame < 0 || frame >= loadedFrames || !frames) return 0;
  int result = 0;
  for (MLST* c = frames[frame].first; c; c = c->next) {
    switch (c->kind) {
      case CTRL_PLACE:
        result |= list.PlaceObject(c->character, c->depth, c->name, (c->flags & PLACE_MATRIX) ? &c->matrix : nullptr,
                                   (c->flags & PLACE_CXFORM) ? &c->transform : nullptr, c->clipDepth, c->ratio,
                                   c->blendMode, (c->flags & PLACE_FILTERS) ? &c->filters : nullptr, c->eventMask,
                                   (c->flags & PLACE_CLIP_ACTIONS) ? &c->handlers : nullptr, c->flags);
        break;
      case CTRL_ACTIONS:
        if ((mode & ComposeQueuesActions) && (c->flags & ACTIONS_FRAME)) player->queuedActions.push_back({this, c});
        break;
      case CTRL_REMOVE:
      case CTRL_RESTORE: {
        ROLE* role = list.LayRoleAt(int16_t(c->depth));
        // The role's values are recorded just before they change, at the first playing that finds
        // a role; later playings keep that record.
        if (!c->captured && role) {
          // A remove takes over the role's own flags, since undoing it must bring back the whole
          // role. A restore keeps the flags of the move it precedes and so records just what that
          // move changes.
          if (c->kind == CTRL_REMOVE) c->flags = role->placementFlags;
          if (c->flags & PLACE_CHARACTER) c->character = role->character;
          if (c->flags & PLACE_NAME) c->name = role->name;
          if ((c->flags & PLACE_MATRIX) && role->matrix) c->matrix = *role->matrix;
          if ((c->flags & PLACE_CXFORM) && role->transform) c->transform = *role->transform;
          if (c->flags & PLACE_CLIP_DEPTH) c->clipDepth = role->clipDepth;
          if (c->flags & PLACE_RATIO) c->ratio = role->ratio;
          if (c->flags & PLACE_BLEND) c->blendMode = role->blendMode;
          // The role may already use this control's own list, as UnmountScene hands it out;
          // copying a list onto itself is avoided, for the handlers below too.
          if ((c->flags & PLACE_FILTERS) && role->filters && role->filters != &c->filters)
            c->filters.Replicate(*role->filters);
          TALE* t = role->timeline;
          if ((c->flags & PLACE_CLIP_ACTIONS) && t && t->handlers) {
            c->eventMask = t->eventMask;
            if (t->handlers != &c->handlers) c->handlers.Replicate(*t->handlers);
          }
          c->captured = 1;
        }
        if (c->kind == CTRL_REMOVE) result |= list.RemoveObject(c->character, c->depth);
        break;
      }
      case CTRL_SOUND:
        if ((mode & 2) && c->character && c->character->IsSound())
          player->mixer.AddSong(static_cast<FSND*>(c->character), 0, c->inPoint, c->outPoint, c->ratio);
        break;
      case CTRL_SILENCE:
        if ((mode & 2) && (!c->character || c->character->IsSound()))
          player->mixer.RemoveSong(static_cast<FSND*>(c->character));
        break;
      default:
        break;  // actions run in PerformActions
    }
  }
  if ((mode & 2) && streamSound) player->mixer.AddSong(streamSound, frame, 0, 0, 0);
  return result;
}

// Undoes what ComposeScene did for one frame, using the values its remove and restore controls
// recorded, so the frame must have been composed before. For restore 5, move 5, place 7 it removes
// the role at 7, skips the move and puts back the old values at 5. currentFrame and targetFrame
// are left to the caller.
int TALE::UnmountScene(int frame) {
  if (frame < 0 || frame >= loadedFrames || !frames) return 0;
  // Controls are undone last first: collect them, then walk backwards.
  int count = 0;
  for (MLST* c = frames[frame].first; c; c = c->next) count++;
  MLST** order = new (std::nothrow) MLST*[size_t(count ? count : 1)];
  if (!order) return 0;
  int i = 0;
  for (MLST* c = frames[frame].first; c; c = c->next) order[i++] = c;
  int result = 0;
  while (i-- > 0) {
    MLST* c = order[i];
    if (c->kind == CTRL_PLACE && !(c->flags & PLACE_MOVE)) {
      result |= list.RemoveObject(c->character, c->depth);
    } else if (c->kind == CTRL_REMOVE || c->kind == CTRL_RESTORE) {
      result |= list.PlaceObject((c->flags & PLACE_CHARACTER) ? c->character : nullptr, c->depth,
                                 (c->flags & PLACE_NAME) ? c->name : nullptr,
                                 (c->flags & PLACE_MATRIX) ? &c->matrix : nullptr,
                                 (c->flags & PLACE_CXFORM) ? &c->transform : nullptr, c->clipDepth, c->ratio,
                                 c->blendMode, (c->flags & PLACE_FILTERS) ? &c->filters : nullptr, c->eventMask,
                                 (c->flags & PLACE_CLIP_ACTIONS) ? &c->handlers : nullptr, c->flags);
    }
  }
  delete[] order;
  // Going back stops every sound of the player.
  player->mixer.Clear();
  return result;
}

// The mode is a mask matched against each action control's flags, so one call can run init
// actions, frame actions or both. A frame of -1 becomes a huge unsigned number and fails the range
// check.
int TALE::PerformActions(int frame, unsigned mode) {
  if (unsigned(frame) >= unsigned(loadedFrames) || !frames) return 0;
  int result = 0;
  for (MLST* c = frames[frame].first; c; c = c->next)
    if (c->kind == CTRL_ACTIONS && (c->flags & mode)) result |= player->evaluator->Execute(this, c->actions);
  if (mode & ACTIONS_INIT) {
    // Atoms are compared by identity. Once the frame bearing the awaited anchor is entered, the
    // player's anchor is cleared.
    if ((frames[frame].flags & 1) && frames[frame].label && frames[frame].label == player->anchor)
      player->anchor = nullptr;
    // Set after the actions have run, and also for a frame that has none; from then on BuildFrame
    // and Rewind skip this step.
    SetInitBit(frame);
  }
  return result;
}

// The clip's placed handlers answer first, in their order, then the script's hook. The key matters
// only to key-press handlers; other callers here pass 0.
int TALE::HandleEvent(unsigned event, unsigned key) {
  EVLT* script = player->evaluator;
  int result = 0;
  if (handlers && (eventMask & event)) {
    for (auto h = handlers->Top(); h; ++h) {
      unsigned shared = h->events & event;
      // A key-press handler answers its own key only.
      if (shared == EVENT_KEY_PRESS && h->key != key) continue;
      if (shared) result |= script->Execute(this, h->actions);
    }
  }
  // Events without a case, such as a drag or a release outside, leave -1, for which LayHook
  // answers null.
  int hook = -1;
  switch (event) {
    case EVENT_LOAD: hook = HOOK_LOAD; break;
    case EVENT_UNLOAD: hook = HOOK_UNLOAD; break;
    case EVENT_ENTER_FRAME: hook = HOOK_ENTER_FRAME; break;
    case EVENT_KEY_DOWN: hook = HOOK_KEY_DOWN; break;
    case EVENT_KEY_UP: hook = HOOK_KEY_UP; break;
    case EVENT_MOUSE_DOWN: hook = HOOK_MOUSE_DOWN; break;
    case EVENT_MOUSE_UP: hook = HOOK_MOUSE_UP; break;
    case EVENT_PRESS: hook = HOOK_PRESS; break;
    case EVENT_RELEASE: hook = HOOK_RELEASE; break;
    case EVENT_MOUSE_MOVE: hook = HOOK_MOUSE_MOVE; break;
    case EVENT_ROLL_OVER: hook = HOOK_ROLL_OVER; break;
    case EVENT_ROLL_OUT: hook = HOOK_ROLL_OUT; break;
    default: break;
  }
  if (SFNC* f = LayHook(hook)) result |= script->CallFunction(f, object, nullptr);
  return result;
}

// The two states are packed into one number: from 1 to 2 gives 0x12, a roll over. Judging by the
// events, 1 is up, 2 is over and 4 is down. Held tells apart changes that look alike: 2 to 4 is a
// press, but a drag over when held. Other pairs, equal states included, send nothing.
int TALE::HandleTransition(unsigned from, unsigned to, int held) {
  unsigned event = 0;
  switch (from << 4 | to) {
    case 0x12: event = EVENT_ROLL_OVER; break;
    case 0x21: event = held ? EVENT_RELEASE_OUTSIDE : EVENT_ROLL_OUT; break;
    case 0x24: event = held ? EVENT_DRAG_OVER : EVENT_PRESS; break;
    case 0x42: event = held ? EVENT_DRAG_OUT : EVENT_RELEASE; break;
    case 0x14: event = EVENT_DRAG_OVER; break;
    case 0x41: event = EVENT_DRAG_OUT; break;
    default: return 0;
  }
  return HandleEvent(event, 0);
}

// What the numbers mean depends on the operation: a and b are the point moved or drawn to; c and d
// are a curve's control point; for a line style c is the width and d the alpha; a fill uses only
// d, its alpha. The colour is 0xRRGGBB.
void TALE::MakeDrawing(unsigned operation, double a, double b, double c, double d, int colour) {
  // The shape is made at the first operation and placed at depth -1; later operations add to the
  // same one.
  if (!drawing) {
    FSHP* shape = new (std::nothrow) FSHP;
    if (!shape) return;
    if (!RegisterActor(shape, 0)) {
      delete shape;
      return;
    }
    // The registry owns the shape from here, placed or not.
    if (!list.PlaceObject(shape, -1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0)) return;
    drawing = shape;
  }
  // Rounded as Round does (add 0.5, truncate), but NaN and huge values saturate.
  auto twips = [](double pixels) { return SaturateInt(pixels * 20 + 0.5); };
  // Clamped to a byte: 0.5 gives 128, and values below 0 or above 1 end at 0 or 255.
  auto alpha = [](double unit) {
    int v = SaturateInt(unit * 255 + 0.5);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  auto colourOf = [&](double unit) {
    TINT t;
    t.alpha = alpha(unit);
    t.red = uint8_t(colour >> 16);
    t.green = uint8_t(colour >> 8);
    t.blue = uint8_t(colour);
    return t;
  };
  // Edges take the fill only between begin and end; after the end currentFill still points at the
  // old style, but filling is 0.
  FILL_DSCR* fill = filling ? currentFill : nullptr;
  switch (operation) {
    case DRAW_BEGIN_FILL:
      if (STYLE_GROUP<FILL_DSCR>* g = drawing->AddFillGroup(1)) {
        g->styles[0].kind = FillSolid;
        g->styles[0].colour = colourOf(d);
        currentFill = &g->styles[0];
        filling = 1;
      }
      return;
    case DRAW_END_FILL:
      filling = 0;
      drawing->Normalize();
      list.RefreshArea();
      return;
    case DRAW_LINE_STYLE:
      if (STYLE_GROUP<LINE_DSCR>* g = drawing->AddLineGroup(1)) {
        // Pixels to twips, clamped to what 16 signed bits hold: 2 pixels give 40, and anything
        // from about 1638 pixels up gives 0x7fff.
        int w = SaturateInt(c * 20 + 0.5);
        g->styles[0].width = int16_t(w < 0 ? 0 : w > 0x7fff ? 0x7fff : w);
        g->styles[0].colour = colourOf(d);
        currentLine = &g->styles[0];
      }
      return;
    case DRAW_MOVE_TO:
      drawing->StartFigure(twips(a), twips(b));
      break;
    case DRAW_LINE_TO:
    case DRAW_CURVE_TO:
      // An edge from the pen where no moveTo came first (the origin) shows
      // as well: its start bounds it too.
      drawing->bounds.Include(drawing->pen.point.x, drawing->pen.point.y);
      if (operation == DRAW_LINE_TO) {
        drawing->TraceLine(twips(a), twips(b), fill, nullptr, currentLine);
      } else {
        // The control point comes first here, the end point second, the reverse of this method's
        // own parameters.
        drawing->TraceCurve(twips(c), twips(d), twips(a), twips(b), fill, nullptr, currentLine);
        // The curve lies within its end points and control point: bounds
        // without the control point would clip its bulge away.
        drawing->bounds.Include(twips(c), twips(d));
      }
      break;
    default:
      return;
  }
  // Moves, lines and curves all get here, so the bounds take in each point the pen goes to.
  drawing->bounds.Include(twips(a), twips(b));
}

SPRT::~SPRT() { delete story; }

// The story is made once; later calls return it whatever their frame count. Level -1 makes
// AdvanceFrame treat it as a clip, which plays on from its first frame. A story whose frame table
// could not be made is still returned, and its IsValid answers 0.
TALE* SPRT::Configure(FLSH* player, TALE* owner, int frames) {
  if (story || !player || !owner) return story;
  story = new (std::nothrow) TALE(*player, -1, owner);
  if (story) story->Configure(frames, AREA());
  return story;
}
