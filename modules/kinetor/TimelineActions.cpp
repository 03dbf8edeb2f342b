// The interpreter's actions on the movie: frame control, the current
// target, clip properties by index, cloning and removing clips, dragging
// and fetching by address.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "ActionRun.h"
#include "Player.h"
#include "Timeline.h"

namespace {
// Clip properties by index.
enum : int {
  // Indices 0 to 13, 20 and 21 are scaled or converted in GetProperty; SetProperty honours fewer
  // of them, so a new index needs a case in one or both.
  PROPERTY_X = 0,
  PROPERTY_Y = 1,
  PROPERTY_XSCALE = 2,
  PROPERTY_YSCALE = 3,
  PROPERTY_CURRENT_FRAME = 4,
  PROPERTY_TOTAL_FRAMES = 5,
  PROPERTY_ALPHA = 6,
  PROPERTY_VISIBLE = 7,
  PROPERTY_WIDTH = 8,
  PROPERTY_HEIGHT = 9,
  PROPERTY_ROTATION = 10,
  PROPERTY_TARGET = 11,
  PROPERTY_FRAMES_LOADED = 12,
  PROPERTY_NAME = 13,
  PROPERTY_DROP_TARGET = 14,
  PROPERTY_URL = 15,
  // Indices 16 to 19 have no entry, so reading one gives undefined and writing one changes
  // nothing.
  PROPERTY_XMOUSE = 20,
  PROPERTY_YMOUSE = 21,
};
// GetURL2 flags.
enum : unsigned { URL_GET = 1, URL_POST = 2, URL_TARGET_CLIP = 0x40, URL_VARIABLES = 0x80 };
// GotoFrame2 flags.
enum : unsigned { GOTO_PLAY = 1, GOTO_BIAS = 2 };

constexpr double TwipsPerPixel = 20.0;
// A mulAlpha of 256 is 100 percent, so 50 percent is stored as 128 and reads back as 50.
constexpr double AlphaPerPercent = 2.56;

// Pixels to twips as Round does (add 0.5, truncate), saturating.
int Twips(double pixels) { return SaturateInt(pixels * TwipsPerPixel + 0.5); }
}  // namespace

void EVLT::NoteLevelName(TALE* timeline) {
  if (timeline->role && timeline->role->character && timeline->role->character->IsLevel())
    Log("LevelName: _name of level %d read", int(timeline->role->depth));
}

// Logs only a wait that finds the whole movie already loaded. With 10 frames all loaded, a wait
// for index 10 is logged and one for index 9 is not; while only 8 are loaded, neither is.
void EVLT::NotePastTheEnd(TALE* timeline, int frame) {
  if (frame >= timeline->frameCount && timeline->loadedFrames >= timeline->frameCount)
    Log("PastTheEnd: waits for frame %d of %d loaded", frame, timeline->frameCount);
}

// Sets the zero-based frame to go to and whether the timeline runs on from there, then builds it
// at once if it may. The result is meant to be or-ed into the run's flags. Callers compare the
// frame with frameCount first; this method does not.
int EVLT::JumpTo(TALE* timeline, int frame, int play) {
  // Read before targetFrame is overwritten: RUN_GOTO is raised only when no jump was pending. A
  // second jump before the build just replaces the target.
  int flags = timeline->targetFrame < 0 ? int(RUN_GOTO) : 0;
  timeline->targetFrame = frame;
  timeline->state = play ? TALE_PLAYING : TALE_STOPPED;
  // While a frame is played the jump shows its frame at once, its actions
  // queued after those already waiting; a frame not loaded yet stays the target.
  // Jumps that events of the clips placed by a jump make in turn nest only
  // so deep; deeper ones wait for the next build.
  FLSH* p = timeline->player;
  // Frames that jump to each other show at once only so often in one played
  // frame; later jumps wait for the player's next build.
  if (timeline->jumpedIn != p->playedFrames) timeline->jumpedIn = p->playedFrames, timeline->jumps = 0;
  // Building at once needs all of these: the player is queueing actions, neither the nesting limit
  // nor the per-frame limit is reached, the timeline is enabled, and the target frame is loaded.
  // Otherwise the target simply stays set.
  if (p->queueing && p->jumping < MaxNestedJumps && timeline->jumps < MaxBuildsPerFrame && timeline->IsEnabled() &&
      timeline->targetFrame < timeline->loadedFrames) {
    // Both counters go up before BuildFrame, because events it sets off can come back into JumpTo.
    // Only the nesting depth goes down again; the jump count stands until playedFrames changes.
    timeline->jumps++;
    p->jumping++;
    int built = timeline->BuildFrame();
    p->jumping--;
    return built | (timeline->NeedsBuild() ? flags : 0);
  }
  return flags;
}

// Tells a movie from a document by the address alone. "intro.swf" is a movie and "page.html" a
// document. Without such an extension, a dot or colon anywhere means a document, as in "a.b/c",
// and a bare "intro" means a movie.
unsigned EVLT::AddressKind(const char* address) {
  const char* dot = std::strrchr(address, '.');
  if (dot && dot > address && !std::strchr(dot, '/')) return !strcasecmp(dot + 1, "swf") ? FETCH_MOVIE : FETCH_DOCUMENT;
  return std::strpbrk(address, ".:") ? FETCH_DOCUMENT : FETCH_MOVIE;
}

// Finds the clip a script value stands for. A clip object is taken directly; anything else, other
// objects included, goes through its text, which is looked up as a path from base. Null means no
// clip was found.
TALE* EVLT::ResolveTarget(unsigned kind, long payload, TALE* base) {
  if (SOBJ* o = ObjectOf(kind, payload))
    if (o->kind == SOBJ_CLIP) return TimelineOf(o);
  ATOM text = Stringize(kind, payload);
  if (!text) return nullptr;
  // Empty text means base itself, which may be null when the current target is.
  if (!LengthOf(text)) return base;
  return player->FindStory(base, TextOf(text));
}

// Turns a script value into a zero-based frame index and the timeline it belongs to. "5" gives
// index 4 of base, and "menu:5" gives index 4 of the clip found at "menu". The timeline can be set
// while the result is -1, as for "0", so callers must test both.
int EVLT::FrameDesignation(unsigned kind, long payload, TALE* base, TALE*& timeline) {
  timeline = nullptr;
  ATOM text = Stringize(kind, payload);
  if (!LengthOf(text)) return -1;
  const char* frame = TextOf(text);
  timeline = base;
  // The first colon splits path from frame, and the path is looked up from base.
  if (const char* colon = std::strchr(frame, ':')) {
    std::string path(frame, size_t(colon - frame));
    timeline = player->FindStory(base, path.c_str());
    frame = colon + 1;
  }
  if (!timeline) return -1;
  // A leading digit decides for a number, so a label such as "2nd" is not searched for but read as
  // frame 2, index 1.
  if (std::isdigit(static_cast<unsigned char>(*frame))) return std::atoi(frame) - 1;
  return timeline->FindFrame(frame);
}

// Makes one push on every path, the default included, since the script expects a result whatever
// the index. PROPERTY_DROP_TARGET has no case and so reads as undefined.
void EVLT::GetProperty(TALE* t, int index) {
  SCNR& list = t->list;
  TEXT<char> name;
  switch (index) {
    case PROPERTY_X: PushNumber(list.matrix.translateX / TwipsPerPixel); return;
    case PROPERTY_Y: PushNumber(list.matrix.translateY / TwipsPerPixel); return;
    case PROPERTY_XSCALE: PushNumber(list.matrix.LayScaleX() * 100); return;
    case PROPERTY_YSCALE: PushNumber(list.matrix.LayScaleY() * 100); return;
    // Scripts count frames from 1, the timeline from 0.
    case PROPERTY_CURRENT_FRAME: PushValue(KIND_INTEGER, t->LayTickFrame() + 1); return;
    case PROPERTY_TOTAL_FRAMES: PushValue(KIND_INTEGER, t->frameCount); return;
    case PROPERTY_ALPHA: PushNumber(double(uint32_t(list.transform.mulAlpha)) / AlphaPerPercent); return;
    case PROPERTY_VISIBLE: PushValue(KIND_BOOLEAN, list.IsVisible() ? 1 : 0); return;
    case PROPERTY_WIDTH: PushNumber(list.LayWidth() / TwipsPerPixel); return;
    case PROPERTY_HEIGHT: PushNumber(list.LayHeight() / TwipsPerPixel); return;
    case PROPERTY_ROTATION: PushNumber(list.matrix.LayRotation()); return;
    case PROPERTY_TARGET: PushString(TargetName(t)); return;
    case PROPERTY_NAME:
      NoteLevelName(t);
      PushString(t->LayName(name, 0) ? MakeText(name.data, name.count) : nullptr);
      return;
    case PROPERTY_FRAMES_LOADED: PushValue(KIND_INTEGER, t->loadedFrames); return;
    case PROPERTY_URL: {
      // The address belongs to the owning timeline; one without an owner answers with its own.
      TALE* root = t->owner ? t->owner : t;
      PushString(root->address);
      return;
    }
    case PROPERTY_XMOUSE: PushValue(KIND_INTEGER, CanvasPointer(0)); return;
    case PROPERTY_YMOUSE: PushValue(KIND_INTEGER, CanvasPointer(1)); return;
    default: PushValue(KIND_UNDEFINED, 0); return;
  }
}

// Null when LayName gives no path; GetProperty hands that null on to PushString.
ATOM EVLT::TargetName(TALE* t) {
  TEXT<char> path;
  if (!t->LayName(path, 1)) return nullptr;
  ATOM name = MakeText(path.data, path.count);
  if (name) Log("Target: %s, written from its level", TextOf(name));
  return name;
}

// Indices without a case here, such as the frame counts and the address, are ignored without a
// message. The numeric form is worked out up front for all of them, though the name and visibility
// cases use the raw value.
void EVLT::SetProperty(TALE* t, int index, unsigned kind, long payload) {
  SCNR& list = t->list;
  double n = Numerize(kind, payload);
  switch (index) {
    case PROPERTY_X: list.SetPositionX(Twips(n)); return;
    case PROPERTY_Y: list.SetPositionY(Twips(n)); return;
    // Scripts give percent and the list takes a factor: 150 becomes 1.5.
    case PROPERTY_XSCALE: list.SetScaleX(n / 100); return;
    case PROPERTY_YSCALE: list.SetScaleY(n / 100); return;
    case PROPERTY_ALPHA:
      list.transform.mulAlpha = SaturateInt(n * AlphaPerPercent);
      // The alpha was written straight into the transform rather than through a setter, so the
      // refresh has to follow here.
      list.RefreshArea();
      return;
    case PROPERTY_VISIBLE:
      // Visibility is set through the list that holds the clip's role, so a timeline without a
      // role or list is left alone.
      if (t->role && t->role->list) t->role->list->SetRoleVisible(t->role, Integrize(kind, payload));
      return;
    case PROPERTY_WIDTH: list.SetWidth(Twips(n)); return;
    case PROPERTY_HEIGHT: list.SetHeight(Twips(n)); return;
    case PROPERTY_ROTATION: list.SetRotation(n); return;
    case PROPERTY_NAME:
      // Only a string value renames. The new name goes in as a PLACE_MOVE at the clip's own depth,
      // with the other placement arguments null or zero.
      if (kind == KIND_STRING && payload && t->role && t->role->list)
        t->role->list->PlaceObject(nullptr, t->role->depth, AtomOf(kind, payload), nullptr, nullptr, 0, 0, 0, nullptr,
                                   0, nullptr, PLACE_MOVE);
      return;
    default: return;
  }
}

// Runs one action. Operands in the action record come through r, the others from the stack, last
// pushed first. Each path returns STEP_ON; what the action changed is told through run.flags,
// run.skip and run.target. T may be null after a target that was not found, so cases must allow
// for that.
int EVLT::TimelineAction(ERUN& run, unsigned op, const unsigned char* data, int size) {
  TALE* T = run.target;
  ERDR r(data, size);
  long a;
  unsigned k;
  // A frame action under a tell-target that named no clip does nothing;
  // the log notes the first of a run.
  if (!T && run.targetMissed && !run.targetNoted) {
    switch (op) {
      case ACTION_NEXT_FRAME:
      case ACTION_PREVIOUS_FRAME:
      case ACTION_PLAY:
      case ACTION_STOP:
      case ACTION_GOTO_FRAME:
      case ACTION_GO_TO_LABEL:
      case ACTION_GOTO_FRAME2:
      case ACTION_CALL:
        run.targetNoted = 1;
        Log("NoTarget: action %u", op);
        break;
      default: break;
    }
  }
  switch (op) {
    case ACTION_NEXT_FRAME:
    case ACTION_PREVIOUS_FRAME:
      if (T) {
        int f = T->LayTickFrame() + (op == ACTION_NEXT_FRAME ? 1 : -1);
        // No wrapping: going back from index 0 gives -1 and going on from the last frame gives
        // frameCount, and both are ignored. A jump made here stops the timeline.
        if (f >= 0 && f < T->frameCount) run.flags |= JumpTo(T, f, 0);
      }
      return STEP_ON;
    case ACTION_PLAY:
      if (T) T->Continue();
      return STEP_ON;
    case ACTION_STOP:
      if (T) T->Pause();
      return STEP_ON;
    case ACTION_TOGGLE_QUALITY:
    case ACTION_END_DRAG: return STEP_ON;
    case ACTION_STOP_SOUNDS: player->mixer.Clear(); return STEP_ON;
    case ACTION_GOTO_FRAME: {
      int f = int(r.Dual());
      // The record holds a zero-based frame already, so nothing is subtracted. A record too short
      // to read sets r.failed and makes no jump.
      if (T && !r.failed && f < T->frameCount) run.flags |= JumpTo(T, f, 0);
      return STEP_ON;
    }
    case ACTION_GO_TO_LABEL: {
      const char* label = r.String();
      if (T && label) {
        int f = T->FindFrame(label);
        if (f >= 0 && f < T->frameCount) run.flags |= JumpTo(T, f, 0);
      }
      return STEP_ON;
    }
    case ACTION_WAIT_FOR_FRAME: {
      int f = int(r.Dual());
      int skip = int(r.Byte());
      // With 5 frames loaded, index 4 lets the script run on, while index 5 sets run.skip to the
      // count of actions to pass over.
      if (T && !r.failed && f >= T->loadedFrames) {
        run.skip = skip;
        NotePastTheEnd(T, f);
      }
      return STEP_ON;
    }
    case ACTION_WAIT_FOR_FRAME2: {
      int skip = int(r.Byte());
      // Popped before any test, so the stack is the same whether or not the frame is found.
      k = PopValue(a);
      TALE* t;
      int f = FrameDesignation(k, a, T, t);
      if (t && !r.failed && f >= 0 && f >= t->loadedFrames) {
        run.skip = skip;
        NotePastTheEnd(t, f);
      }
      return STEP_ON;
    }
    case ACTION_GOTO_FRAME2: {
      unsigned flags = r.Byte();
      // The bias is in the record only when its flag is set; reading it regardless would run past
      // a short record.
      int bias = (flags & GOTO_BIAS) ? int(r.Dual()) : 0;
      k = PopValue(a);
      TALE* t;
      int f = FrameDesignation(k, a, T, t);
      if (t && !r.failed && f >= 0) {
        // The bias is added to the zero-based index: "3" with a bias of 10 gives 2 + 10 = 12. The
        // upper bound is therefore tested only afterwards.
        f += bias;
        if (f < t->frameCount) run.flags |= JumpTo(t, f, flags & GOTO_PLAY);
      }
      return STEP_ON;
    }
    case ACTION_CALL: {
      k = PopValue(a);
      TALE* t;
      int f = FrameDesignation(k, a, T, t);
      // Performs the other frame's actions without JumpTo, so neither targetFrame nor the playing
      // state is set here.
      if (t && f >= 0) t->PerformActions(f, ACTIONS_FRAME);
      return STEP_ON;
    }
    case ACTION_SET_TARGET: {
      const char* name = r.String();
      // An empty name goes back to the run's owner. Paths also start at the owner, not at the
      // current target, so successive targets do not build on each other.
      run.target = !name || !*name ? run.owner : player->FindStory(run.owner, name);
      // A path that names no clip leaves no target; the log names it.
      if (!run.target && name && *name) Log("SetTarget: %s", name);
      run.targetMissed = !run.target && name && *name;
      return STEP_ON;
    }
    case ACTION_SET_TARGET2: {
      k = PopValue(a);
      run.target = ResolveTarget(k, a, run.owner);
      // The text is needed only for the log, so it is made only when no clip was found.
      ATOM text = run.target ? nullptr : Stringize(k, a);
      if (!run.target) Log("SetTarget: %s", text ? TextOf(text) : "undefined");
      run.targetMissed = !run.target;
      return STEP_ON;
    }
    case ACTION_GET_PROPERTY:
    case ACTION_SET_PROPERTY: {
      long value = 0;
      unsigned kv = KIND_UNDEFINED;
      // The value lies on top for a write, then the index, then the clip, so it must be popped
      // first.
      if (op == ACTION_SET_PROPERTY) kv = PopValue(value);
      long ip;
      unsigned ki = PopValue(ip);
      k = PopValue(a);
      int index = OperandInteger(ki, ip);
      TALE* t = ResolveTarget(k, a, T);
      if (op == ACTION_SET_PROPERTY) {
        if (t) SetProperty(t, index, kv, value);
      } else {
        // A read must leave a value even when no clip was found.
        t ? GetProperty(t, index) : (void)PushValue(KIND_UNDEFINED, 0);
      }
      return STEP_ON;
    }
    case ACTION_CLONE_SPRITE: {
      long dp, np;
      // Declarators are initialised from left to right, so the depth is popped before the name;
      // swapping them would swap the operands.
      unsigned kd = PopValue(dp), kn = PopValue(np);
      k = PopValue(a);
      int depth = Integrize(kd, dp);
      ATOM name = Stringize(kn, np);
      ATOM source = Stringize(k, a);
      TALE* s = source ? player->FindStory(T, TextOf(source)) : nullptr;
      ROLE* role = s ? s->role : nullptr;
      if (role && role->list) {
        // The new clip's scripts may remove the source: only the list is used after.
        SCNR* list = role->list;
        list->NoteDuplicateOf(role);
        // The copy takes the source's character, matrix, transform and event handlers. The last
        // argument is 0, not PLACE_MOVE: this is a new placement.
        int placed = list->PlaceObject(role->character, depth, name, role->matrix, role->transform, 0, 0, 0, nullptr,
                                       s->eventMask, s->handlers, 0);
        if (placed) {
          if (!s->IsValid())
            if (ROLE* made = list->LayRoleAt(depth))
              if (made->timeline) made->timeline->list.Replicate(s->list);
          run.flags |= RUN_DISPLAY | placed;
        }
      }
      return STEP_ON;
    }
    case ACTION_REMOVE_SPRITE: {
      k = PopValue(a);
      ATOM target = Stringize(k, a);
      TALE* t = target ? player->FindStory(T, TextOf(target)) : nullptr;
      if (t && t->role && t->role->list) {
        ROLE* role = t->role;
        // A clip's own script removing it ends that run at its next action.
        if (int removed = role->list->RemoveObject(nullptr, role->depth)) run.flags |= RUN_DISPLAY | removed;
      }
      return STEP_ON;
    }
    case ACTION_START_DRAG: {
      long p;
      // Takes the operands off the stack so that later actions do not pop them: two values and a
      // flag, plus four more when the flag is not zero, so 3 or 7 in all.
      PopValue(p);
      PopValue(p);
      unsigned kc = PopValue(a);
      if (Integrize(kc, a))
        for (int i = 0; i < 4; i++) PopValue(p);
      return STEP_ON;
    }
    case ACTION_GET_URL: {
      const char* address = r.String();
      const char* target = r.String();
      if (address && target) Fetch(run, address, AddressKind(address), target, nullptr, 0);
      return STEP_ON;
    }
    case ACTION_GET_URL2: {
      unsigned flags = r.Byte();
      long tp;
      unsigned kt = PopValue(tp);
      k = PopValue(a);
      // POST wins when both method bits are set.
      unsigned method = (flags & URL_POST) ? 2 : (flags & URL_GET) ? 1 : 0;
      unsigned kind = (flags & URL_VARIABLES)   ? FETCH_VARIABLES
                      : (flags & URL_TARGET_CLIP) ? FETCH_MOVIE
                                                  : FETCH_DOCUMENT;
      ATOM address = Stringize(k, a), target = Stringize(kt, tp);
      // Variables with no target named go to the root timeline of the run's owner, by its name.
      if (kind == FETCH_VARIABLES && !(flags & URL_TARGET_CLIP) && !LengthOf(target) && run.owner) {
        TALE* root = run.owner->owner ? run.owner->owner : run.owner;
        TEXT<char> name;
        if (root->LayName(name, 0)) target = MakeText(name.data, name.count);
      }
      if (LengthOf(address) && LengthOf(target)) {
        // The script's own variables are sent along only when a method was given.
        Fetch(run, TextOf(address), kind, TextOf(target), method ? run.self : nullptr, method);
      } else if (kind == FETCH_MOVIE && LengthOf(target)) {
        // No address: the movie the target clip or level shows is unloaded
        // (level 0 stays). A run in the unloaded clip ends at its next action.
        TALE* t = player->FindStory(T, TextOf(target));
        if (t && t->role && t->role->character && t->role->character->IsLevel()) {
          // A level is removed from its list, while an ordinary clip goes through Unload instead.
          if (t->level != 0 && t->role->list)
            run.flags |= RUN_DISPLAY | t->role->list->RemoveObject(nullptr, t->role->depth);
        } else if (t && t->role) {
          run.flags |= RUN_DISPLAY | t->Unload();
        }
      }
      return STEP_ON;
    }
    default: return STEP_ON;
  }
}

namespace {
// "_level" and a number: a window target that names a level of this movie.
bool NamesLevel(const char* target) {
  // Case is ignored and at least one digit is needed: "_level2" and "_LEVEL10" pass, "_level" and
  // "_level2a" do not.
  if (strncasecmp(target, "_level", 6) || !target[6]) return false;
  for (const char* c = target + 6; *c; c++)
    if (*c < '0' || *c > '9') return false;
  return true;
}
}  // namespace

// Passes a request to the player, or returns 0 when it refuses a window. The level test must come
// first: it turns the request into a movie, so "_level1" is not refused as a window outside a user
// event.
int EVLT::Fetch(ERUN& run, const char* address, unsigned kind, const char* target, SOBJ* variables,
                unsigned method) {
  // A window named "_level" and a number is that level: the address is a movie for it.
  if (kind == FETCH_DOCUMENT && NamesLevel(target)) kind = FETCH_MOVIE;
  // Windows open only on the user's pointer or key: a frame script opening
  // pages by itself is refused.
  if (kind == FETCH_DOCUMENT && *target && !userEvent && strcasecmp(target, "_self") &&
      strcasecmp(target, "_parent") && strcasecmp(target, "_top")) {
    Log("GetURL: window %s refused outside a user event", target);
    return 0;
  }
  return player->FetchDocument(address, kind, target, run.owner, method, variables);
}
