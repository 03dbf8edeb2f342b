/*
 * Runs a movie on its worker: a loop obeys the host's command, takes in fed data, input events and
 * due timers, plays a frame when one is due, hands over the changed areas and sleeps until the
 * next due time. A frame advances the timelines, builds them and runs their queued actions in
 * rounds, then paints what changed. Configure has to come first, since it makes the atom table and
 * the main timeline the rest depends on. Timelines taken off a display list, timers removed while
 * being served and objects of removed clips are released later, because running code may still
 * hold pointers to them.
 */
#include "Player.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

#include "Reader.h"
#include "Timeline.h"
#include "core/Clock.h"

namespace {
// The position is the atom's index, so the order must agree with the index enums: "_currentframe"
// is entry 5 and "_ymouse" entry 20. The event names from "onLoad" on form the run that hook
// lookups step through.
const char* const PredefinedNames[PredefinedAtomCount] = {
    "$version",   "_level0",      "_global",         "_root",          "_parent",     "_currentframe",
    "_framesloaded", "_totalframes", "_url",         "_visible",       "_x",          "_y",
    "_xscale",    "_yscale",      "_rotation",       "_width",         "_height",     "_target",
    "_name",      "_xmouse",      "_ymouse",         "this",           "arguments",   "prototype",
    "__proto__",  "constructor",  "__constructor__", "__interfaces__", "toString",    "valueOf",
    "onLoad",     "onUnload",     "onEnterFrame",    "onSetFocus",     "onKillFocus", "onKeyDown",
    "onKeyUp",    "onMouseDown",  "onMouseUp",       "onPress",        "onRelease",   "onMouseMove",
    "onRollOver", "onRollOut"};

// Sounds are not among the defaults: until SettingSounds is set, EnableSounds returns 0 and leaves
// the mixer unconfigured.
constexpr uint32_t DefaultSettings = SettingLoop | SettingHighQuality;
}  // namespace

FLSH::FLSH() : root(*this, nullptr) {
  global.kind = SOBJ_GLOBAL;
  // The global object's native word carries the address of its player.
  global.data = long(reinterpret_cast<intptr_t>(this));
  keyObject.kind = SOBJ_KEY;
  emptySprite = new (std::nothrow) SPRT;
  atoms.Configure(32, 0);  // Configure makes it anew; names work before that too
  canvas = &plotter;
  background = &plotter.background;
}

FLSH::~FLSH() {
  // The host is being done with the player: no cursor calls while the lists go.
  host = nullptr;
  // These point to roles that root.Erase is about to take away.
  focused = hovered = nullptr;
  root.Erase();
  // Comes after the erasing, so timelines which that put on the discarded list are deleted too.
  Purge(0);
  delete emptySprite;
  for (ACTR_EXPR* e = exports.FirstItem(); e; e = exports.NextItem()) delete e->character;
}

void FLSH::InitAtoms() {
  // The first entry tells whether the table is filled, so Configure must zero it before calling
  // this again.
  if (predefined[0]) return;
  for (int i = 0; i < PredefinedAtomCount; i++) predefined[i] = Atomize(PredefinedNames[i]);
}

ATOM FLSH::Atomize(const char* text, long length) {
  if (!text || !atoms.IsValid()) return nullptr;
  TEXT<char> t(text, length);
  // A text the script made becomes a name for good; under the lock, so that
  // no collection frees it in between.
  if (!atoms.lock.On()) return nullptr;
  // GrantItem returns the entry for the text, adding one when it is new, and KeepAtom makes it
  // permanent.
  ATOM atom = KeepAtom(atoms.GrantItem(t));
  atoms.lock.Off();
  return atom;
}

// Starts over with a new atom table, an empty display list and default settings, so settings made
// earlier are lost. Returns 1 only with both a main timeline and a host.
int FLSH::Configure(ANMT* h) {
  if (atoms.IsValid()) atoms.Erase();
  atoms.Configure(32, 0);
  script.made.clear();
  script.madeSince = 0;
  // The old pointers belong to the erased table, and InitAtoms would return early if the first
  // were still set.
  std::memset(predefined, 0, sizeof predefined);
  InitAtoms();
  settings = DefaultSettings;
  startTime = long(script.Now() / 1000);
  nextLevel = FirstNamelessLevel;
  root.Erase();
  global.members.Erase();
  mainTimeline = nullptr;
  // The main movie is the level character placed at depth 0; its timeline is then fetched from the
  // role at that depth.
  if (root.PlaceObject(&levelCharacter, 0, Atomize("_level0"), nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0)) {
    if (ROLE* r = root.LayRoleAt(0)) mainTimeline = r->timeline;
  }
  host = h;
  Publish();
  return mainTimeline && host;
}

// The address is kept in the main timeline, so a call before Configure has made one drops it and
// returns 0. `permit` can only grant fetching: a later call with 0 does not withdraw it.
int FLSH::SetAddress(const char* movie, const char* anchorText, int permit) {
  if (movie && mainTimeline) mainTimeline->address = Atomize(movie);
  if (anchorText && *anchorText) anchor = Atomize(anchorText);
  if (permit) playerFlags |= PlayerMayFetch;
  return mainTimeline && mainTimeline->address;
}

int FLSH::SetDimensions(PAIR size) {
  AREA area(0, 0, size.x, size.y);
  // An unchanged size leaves the canvas as it is.
  if (area != plotter.surface) plotter.Configure(size);
  return plotter.IsValid();
}

int FLSH::SetBackground(int colour, int lock) { return plotter.SetBackground(colour, lock); }

void FLSH::Publish() {
  frameCount = mainTimeline ? mainTimeline->frameCount : 0;
}

void FLSH::Discard(TALE* timeline) {
  // If the list cannot take the timeline, it is deleted at once.
  if (timeline && !discarded.AppendItem(&timeline)) delete timeline;
}

void FLSH::Purge(unsigned) {
  while (discarded.first) {
    TALE* t = discarded.first->item;
    // The node goes before the timeline is deleted, and the loop starts from the front again, so a
    // timeline discarded during the deletion is handled as well.
    discarded.RemoveNode(discarded.first);
    delete t;
  }
}

// Marks the whole surface to be handed to the host again; nothing is repainted by this.
void FLSH::SetRedrawn() { changed.AppendItem(&plotter.surface); }

unsigned FLSH::AddTimer(SFNC* function, SOBJ* object, SOBJ* arguments, int interval) {
  if (!function) return 0;
  STMR timer{function, object, arguments, interval, ClockMs() + interval, 0};
  LIST<STMR>::ITER it = timers.AppendItem(&timer);
  return it.Uid();
}

void FLSH::RemoveTimer(unsigned identifier) {
  LIST<STMR>::NODE* node = identifier ? timers.GetNodeBy(identifier) : nullptr;
  if (!node) return;
  // A callback may remove timers while they are served, itself included:
  // the node stays until the walk is over.
  if (servingTimers) {
    node->item.removed = 1;
    node->item.due = 0;
  } else {
    // The timer owns its arguments object, but not the function or the object it is called on.
    FreeObject(node->item.arguments);
    timers.RemoveNode(node);
  }
}

// Runs each timer at most once per walk, however late it is. Returns 1 when a call succeeded,
// which makes Play treat a frame as due.
int FLSH::ServiceTimers(long& next) {
  next = 0;
  long now = ClockMs();
  int ran = 0;
  // A count rather than a flag, so that a nested walk leaves the removing to the outermost one.
  servingTimers++;
  for (LIST<STMR>::NODE* n = timers.first; n; n = n->next) {
    STMR& t = n->item;
    if (t.removed || !t.due || t.due > now) continue;
    if (evaluator->CallFunction(t.function, t.object, t.arguments)) {
      // Counted from the time of this walk, not from the old due time: a 100 ms timer due at 1000
      // but served at 1070 is next due at 1170. A timer removed by its own callback keeps its
      // zero.
      if (!t.removed) t.due = now + long(t.interval);
      ran = 1;
    } else {
      t.due = 0;  // a failing timer stops and stays until removed
    }
  }
  servingTimers--;
  if (!servingTimers) {
    for (LIST<STMR>::NODE* n = timers.first; n;) {
      LIST<STMR>::NODE* following = n->next;
      if (n->item.removed) {
        FreeObject(n->item.arguments);
        timers.RemoveNode(n);
      }
      n = following;
    }
  }
  // Done after the calls and removals, so the answer includes timers the callbacks added.
  for (LIST<STMR>::NODE* n = timers.first; n; n = n->next)
    if (n->item.due && !n->item.removed && (!next || n->item.due < next)) next = n->item.due;
  return ran;
}

SOBJ* FLSH::MakeObject(unsigned kind, long data) {
  SOBJ* object = nullptr;
  // Freed entries wait on a stack: no walk over every object per call.
  while (freeObjects.first && !object) {
    object = freeObjects.first->item;
    freeObjects.RemoveNode(freeObjects.first);
    // An entry that has come into use since it was noted is passed over.
    if (object->kind != SOBJ_FREE) object = nullptr;
  }
  if (!object) {
    // Only a new list node is charged to the script's memory; a reused entry was charged when it
    // was made.
    if (!script.Charge(long(sizeof(LIST<SOBJ>::NODE)))) return nullptr;
    SOBJ fresh;
    object = objects.AppendItem(&fresh);
    if (!object) return nullptr;
  }
  script.Refund(object->members.count);
  object->members.Erase();
  object->kind = uint16_t(kind);
  object->flags = 0;
  object->data = data;
  return object;
}

void FLSH::FreeObject(SOBJ* object) {
  // The global and key objects are members of the player, not list entries. Skipping an entry that
  // is already free keeps it from being noted twice.
  if (!object || object == &global || object == &keyObject || object->kind == SOBJ_FREE) return;
  script.Refund(object->members.count);
  object->Erase();
  // Without memory for the note the entry stays free, only not reused.
  freeObjects.InsertItem(&object, 0);
}

void FLSH::RemoveClipObject(SOBJ* object) {
  if (!object || object->kind != SOBJ_CLIP) return FreeObject(object);
  script.Refund(object->members.count);
  object->members.Erase();
  // A clip object with a zero native word is the mark FreeRemovedClips looks for.
  object->data = 0;
  object->flags = 0;
  if (!removedClips.AppendItem(&object)) FreeObject(object);
}

void FLSH::FreeRemovedClips() {
  // A script still running may hold one of these objects, so they wait for a later frame.
  if (script.depth) return;
  while (removedClips.first) {
    SOBJ* object = removedClips.first->item;
    removedClips.RemoveNode(removedClips.first);
    // Only a slot still holding the removed clip (none reuses it meanwhile).
    if (object->kind == SOBJ_CLIP && !object->data) FreeObject(object);
  }
}

// Resolves a slash path from `list`, one name at a time and case-blind. For "/a/b" the leading
// slash climbs to the topmost timeline, "a" is looked up on its list, and "b" on the list of the
// clip found. An empty path, or what is left after a trailing slash, gives the timeline owning the
// list reached; a step that finds nothing gives null.
TALE* FLSH::FindStory(SCNR& list, const char* path) {
  if (!path) return nullptr;
  SCNR* at = &list;
  for (;;) {
    TALE* owner = at->timeline;
    if (*path == '/') {
      TALE* top = owner;
      while (top && top->parent) top = top->parent;
      if (!top) return nullptr;
      at = &top->list;
      path++;
      continue;
    }
    if (!std::strncmp(path, "../", 3)) {
      if (!owner || !owner->parent) return nullptr;
      at = &owner->parent->list;
      path += 3;
      continue;
    }
    if (!std::strncmp(path, "./", 2)) {
      path += 2;
      continue;
    }
    if (!*path) return owner;
    const char* slash = std::strchr(path, '/');
    size_t n = slash ? size_t(slash - path) : std::strlen(path);
    TALE* found = nullptr;
    for (ROLE* r = at->first; r && !found; r = r->next) {
      if (!r->name || (!r->timeline && !(owner && r->character && r->character->IsDrawn()))) continue;
      const TEXT<char>& name = r->name->LayItem();
      // A named shape stands for the clip that holds it.
      if (size_t(name.count) == n && !strncasecmp(name.data, path, n)) found = r->timeline ? r->timeline : owner;
    }
    if (!found) return nullptr;
    at = &found->list;
    path = slash ? slash + 1 : path + n;
    if (!slash) return found;
  }
}

int FLSH::TakeSources() {
  if (!host || !host->lock.On()) return 0;
  int last = 0;
  // The feed is removed whether or not its target was found, so data for an unknown target is
  // dropped.
  while (LIST<FEED>::NODE* node = host->feeds.first) {
    FEED& feed = node->item;
    TALE* target = feed.target.count ? FindStory(root, feed.target.data) : mainTimeline;
    if (target) {
      if (feed.kind == FEED_MOVIE) {
        last = target->ParseSource(feed.bytes.data, int(feed.bytes.count));
      } else if (evaluator->LoadVariables(target, feed.bytes.data, feed.bytes.count)) {
        variablesLoaded = 1;
      }
    }
    host->feeds.RemoveNode(node);
  }
  // Resuming the imports needs no host list, so the lock is released first.
  host->lock.Off();
  int ready = ResumeImports();
  Publish();
  return ((last & 0x08) ? 1 : 0) | ready;
}

int FLSH::ResumeImports() {
  int ready = 0;
  const long now = ClockMs();
  // This walk follows the nodes itself, because the inner one uses the list's own cursor.
  for (LIST<ACTR_IMPR>::NODE* n = imports.first; n; n = n->next) {
    TALE* t = n->item.timeline;
    if (!t || !t->reader || !t->reader->awaiting) continue;
    // Stays 1 only if every character this timeline asked for is found. Resume is called with 0 as
    // well, so that the reader can give up waiting by the clock.
    int resolved = 1;
    for (ACTR_IMPR* i = imports.FirstItem(); i; i = imports.NextItem())
      if (i->timeline == t && !t->FindActor(i->identifier, ACTR_ANY)) resolved = 0;
    if (t->reader->Resume(resolved, now) & READ_FRAME) ready = 1;
  }
  Publish();
  return ready;
}

int FLSH::EnableSounds() {
  // The mixer is configured on first need, and only once the host has allowed sounds.
  if (!(settings.load() & SettingSounds)) return 0;
  if (!mixer.IsAccessed()) mixer.Configure();
  return mixer.IsValid();
}

int FLSH::Restart() {
  if (!mainTimeline || !mainTimeline->IsEnabled()) return 0;
  for (ROLE* r = root.first; r;) {
    ROLE* next = r->next;
    if (r->timeline == mainTimeline)
      mainTimeline->list.Erase();
    else
      root.RemoveObject(nullptr, r->depth);
    r = next;
  }
  mainTimeline->Restart();
  // PlayFrame paints nothing while an anchor is set, so clearing it lets the restarted movie be
  // seen.
  anchor = nullptr;
  // The queue holds plain timeline pointers, so it must be emptied before Purge deletes what they
  // point to.
  queuedActions.clear();
  Purge(0);
  plotter.SetModified(1);
  return 1;
}

namespace {

void CollectTimelines(SCNR& list, std::vector<TALE*>& out, int nesting) {
  if (nesting > MaxNesting) return;
  for (ROLE* r = list.first; r; r = r->next)
    if (r->timeline) {
      out.push_back(r->timeline);
      CollectTimelines(r->timeline->list, out, nesting + 1);
    }
}

// Every timeline of the display lists, the newest first. One taken off its
// list while the caller walks them waits, disabled and without a role, on
// the discarded list until the next purge: skipped, not freed.
std::vector<TALE*> NewestFirst(SCNR& root) {
  std::vector<TALE*> order;
  CollectTimelines(root, order, 0);
  // A higher serial means made later: serials 1, 4, 3 become 4, 3, 1.
  std::stable_sort(order.begin(), order.end(), [](const TALE* a, const TALE* b) { return a->serial > b->serial; });
  return order;
}

}  // namespace

int FLSH::AdvanceTimelines() {
  int result = 0;
  for (TALE* t : NewestFirst(root))
    if (t->role) result |= t->AdvanceFrame();
  return result;
}

int FLSH::BuildTimelines() {
  int result = 0;
  // The need is tested when a timeline's turn comes, so one sent to another frame earlier in this
  // walk is still built; a clip placed during the walk waits for the next round.
  for (TALE* t : NewestFirst(root))
    if (t->IsEnabled() && t->NeedsBuild()) result |= t->BuildFrame();
  return result;
}

int FLSH::RunQueuedActions() {
  int result = 0;
  // Runs may queue more; a clip taken off the stage meanwhile runs nothing
  // (one whose movie is being replaced still does).
  for (size_t i = 0; i < queuedActions.size() && i < MaxQueuedRunsPerFrame; i++) {
    // Copied, because running the actions may append to the vector and move its elements.
    QUEUED_ACTIONS q = queuedActions[i];
    if (!q.timeline->role) continue;
    result |= q.control ? evaluator->Execute(q.timeline, q.control->actions) : q.timeline->HandleEvent(q.event, 0);
  }
  queuedActions.clear();
  return result;
}

// Returns the time the next frame is due, or 0 when nothing calls for one.
long FLSH::PlayFrame(long now) {
  FreeRemovedClips();
  // The scripts of one frame share one stack; what they leave on it is
  // gone by the next frame.
  script.top = 0;
  playedFrames++;
  // From here until the builds end, frame actions are queued instead of run at once.
  queueing = 1;
  int flags = AdvanceTimelines();
  // The main movie loops as a jump back to its first frame: what that frame
  // placed stays, with its first values; the other levels stay too.
  if ((flags & STORY_LOOP) && mainTimeline && mainTimeline->IsEnabled()) {
    mainTimeline->targetFrame = 0;
    mainTimeline->Continue();
  }
  // Actions that jump or change the display call for another round of building; otherwise one
  // round is enough. The limit ends movies whose actions keep jumping.
  for (int i = 0; i < MaxBuildsPerFrame; i++) {
    int r = BuildTimelines();
    r |= RunQueuedActions();
    flags |= r;
    if (!(r & (RUN_GOTO | RUN_DISPLAY))) break;
  }
  queuedActions.clear();
  queueing = 0;
  // With an anchor set the movie plays unseen until nothing is active; then it is restarted below
  // and painted.
  if (plotter.IsValid() && !anchor) {
    if (variablesLoaded || (flags & RUN_VARIABLES)) {
      root.RefreshDynamics();
      variablesLoaded = 0;
    }
    if (recheckHover) {
      ROLE* under = nullptr;
      UpdateFocus(FocusMove, pointer, &under);
      recheckHover = 0;
      // A button put in place again where the one under the pointer was
      // taken off is a new one: it starts up, its press lost.
      if (under && lostButton.character && under->character == lostButton.character &&
          under->depth == lostButton.depth && under->list == lostButton.list && evaluator->log)
        evaluator->Log("Button: put in place again under the pointer, it starts anew");
      lostButton = LOST_BUTTON();
    }
    if (plotter.IsModified()) {
      // The whole canvas is redrawn: what the lists noted changed is covered.
      AREA covered;
      LIST<AREA> dropped;
      root.CollectDrawable(plotter.matrix, covered, dropped);
      changed.Erase();
      dirty = plotter.surface;
      changed.AppendItem(&dirty);
      plotter.SetModified(0);
    } else {
      // Only the parts that changed are gathered: `dirty` for painting, `changed` for the host.
      root.CollectDrawable(plotter.matrix, dirty, changed);
    }
    // If the host cannot be locked, `dirty` keeps its area and a later frame paints it.
    if (dirty.IsValid() && host && host->lock.On()) {
      plotter.ClearCanvas(dirty);
      TNLZ identity;
      root.Render(plotter, plotter.matrix, identity, dirty, 0, 0, 0);
      dirty = AREA();
      host->lock.Off();
    }
  }
  int playing = mixer.IsValid() && mixer.Play();
  if (playing || root.IsActive()) return now + long(frameInterval);
  if (anchor) {
    Restart();
    // Due at once, so the restarted movie's first frame does not wait for an interval.
    return now;
  }
  Purge(0);
  return flags ? now + long(frameInterval) : 0;
}

int FLSH::Play(SPWN* worker) {
  if (!worker || !host) return 0;
  worker->SetPriority(PlayerPriority);
  // Due times are clock milliseconds and 0 means none; 1 has long passed, so the first turn plays
  // a frame.
  long frameDue = 1, frameClock = 0;
  int lastRefresh = 0;
  while (worker->IsEnabled()) {
    switch (host->command.load()) {
      case MOVIE_STOP: return 1;
      case MOVIE_PAUSE:
      // No frame is scheduled, but data, events or timers handled below can still make one due.
      case MOVIE_PAUSED: frameDue = 0; break;
      case MOVIE_STEP_RUN:
        frameDue = 1;
        host->command = MOVIE_RUN;
        break;
      case MOVIE_STEP:
        frameDue = 1;
        // Set before the frame is played, so the next turn finds the movie paused after this
        // single step.
        host->command = MOVIE_PAUSED;
        break;
      case MOVIE_RESTART:
        Restart();
        frameDue = 1;
        host->command = MOVIE_RUN;
        break;
      default: break;
    }
    long timerDue = 0;
    int state = __atomic_load_n(&worker->state, __ATOMIC_ACQUIRE);
    if (state > lastRefresh) {
      SetRedrawn();
      lastRefresh = state;
    }
    // The 1 makes a frame due at once only if none was scheduled: 0 becomes 1, but a waiting 1000
    // becomes 1001 and keeps its place.
    if (host->feeds.first) frameDue |= TakeSources();
    if (imports.first) frameDue |= ResumeImports();
    if (host->pipe) {
      MOVIE_EVNT event;
      while (host->pipe->Take(event)) frameDue |= HandleEvent(event);
    }
    if (timers.first) frameDue |= ServiceTimers(timerDue);
    if (frameDue) {
      frameClock = ClockMs();
      if (frameDue <= frameClock) frameDue = PlayFrame(frameClock);
    }
    if (changed.first) host->ShowFrame(plotter, changed);
    long now = ClockMs();
    // The earlier of the two due times, where a 0 does not count: frame 0 and timer 500 give 500.
    long wake = !frameDue ? timerDue : !timerDue ? frameDue : std::min(frameDue, timerDue);
    WAKE& signal = worker->externalWake ? *worker->externalWake : worker->ownWake;
    if (wake) {
      // The sleep lasts at least as long as the time since the last frame began: begun at 1000,
      // now 1030 and due at 1040, it waits 30 ms rather than 10.
      long wait = std::max(wake - now, now - frameClock);
      signal.OnClock(wait < 0 ? 0 : wait);
    } else {
      // Nothing is scheduled, so only a signal wakes the worker.
      signal.WhenEver();
    }
  }
  return 1;
}

// C linkage and default visibility let the host find the factory by its plain name; it returns
// null when memory runs out.
extern "C" __attribute__((visibility("default"))) FLSH_BASE* FlashMovieFactory() {
  return new (std::nothrow) FLSH;
}
