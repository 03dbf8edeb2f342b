// The action interpreter: runs a block of action records with its limits
// (nesting, actions per run, stack size, records inside the block) and the
// actions of the language itself. Timeline and address actions are in
// TimelineActions.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ActionRun.h"
#include "Player.h"
#include "Reader.h"
#include "Timeline.h"

namespace {
// Runs blocks of action records in a loop that finds each record's bounds, checks the limits and
// dispatches it. Execute sets up a run with its scope chain, registers, constant pool and target
// clip, and Perform passes each record to TimelineAction or LanguageAction. Handlers exchange
// values over the operand stack; function calls and With blocks come back into Execute as nested
// runs. Names are looked up along the scope chain, which KeepScope copies when a function is
// defined so that it outlasts the run. Nesting depth, case rule and current run are shared state
// that Execute puts back when a run ends.
bool IntLike(unsigned k) { return k == KIND_INTEGER || k == KIND_BOOLEAN; }
bool NumberLike(unsigned k) { return k == KIND_INTEGER || k == KIND_NUMBER; }
long Int(int32_t v) { return long(v); }
// Goes through int32_t to extend the sign: the 32-bit result 0xFFFFFFFF is stored as -1, not as
// 4294967295.
long Int(uint32_t v) { return long(int32_t(v)); }

// Text, length and the "has text" test of an atom that may be null.
struct VIEW {
  // For a null atom this stays an empty text, so the pointer can be read and appended without a
  // test; the flag text tells a null atom from an empty one. The view owns nothing and must not
  // outlast the atom's characters.
  const char* data = "";
  long count = 0;
  bool text = false;
  explicit VIEW(ATOM a) {
    if (a) {
      data = a->LayItem().data;
      count = a->LayItem().count;
      text = true;
    }
  }
};

// The two texts in one buffer, copied once.
std::string Joined(const VIEW& x, const VIEW& y) {
  std::string s;
  s.reserve(size_t(x.count + y.count));
  s.append(x.data, size_t(x.count));
  s.append(y.data, size_t(y.count));
  return s;
}

// Whether the text is well-formed UTF-8 (shortest forms, no surrogates).
bool IsUtf8(const char* text) {
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  while (*c) {
    unsigned b = *c++, more, code;
    if (b < 0x80) continue;
    if (b >= 0xC2 && b <= 0xDF)
      more = 1, code = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
      more = 2, code = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
      more = 3, code = b & 0x07;
    else
      return false;
    for (unsigned i = 0; i < more; i++, c++) {
      // The terminating zero is not a continuation byte either, so a sequence cut off by the end
      // of the text fails here before anything behind the end is read.
      if ((*c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 = 233,
      // which is U+00E9.
      code = code << 6 | (*c & 0x3F);
    }
    // Two-byte sequences need no check here, because the lead bytes C0 and C1, which could only
    // start overlong forms, were refused above. E0 80 80 decodes to 0 and is refused as longer
    // than needed.
    if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
  }
  return true;
}

// Sets at only when the byte is found, so a caller may read it only after true.
bool FindByte(const char* text, long n, char c, long& at) {
  const void* p = std::memchr(text, c, size_t(n));
  if (!p) return false;
  at = long(static_cast<const char*>(p) - text);
  return true;
}
}  // namespace

int EVLT::Execute(TALE* timeline, POOL<unsigned char>& actions) {
  if (!timeline || !actions.count) return 0;
  return Execute(actions.data, int(actions.count), timeline->object, nullptr, nullptr, nullptr, nullptr);
}

int EVLT::Execute(const unsigned char* code, int length, SOBJ* self, SOBJ* arguments, SRGS* regs, POOL<ATOM>* pool,
                  SVRB* result) {
  return Execute(code, length, self, arguments, regs, pool, result, nullptr, nullptr);
}

// Reads the version from the reader of the timeline's owner, or of the timeline itself when it has
// no owner. 0 means the version is not known; the callers here treat that like a newer movie,
// which is why their tests for old movies also ask for a version above 0.
unsigned EVLT::MovieVersion(TALE* timeline) {
  TALE* root = timeline && timeline->owner ? timeline->owner : timeline;
  return root && root->reader ? root->reader->version : 0;
}

// Returns 0 when nothing was run, else the collected flags with RUN_DONE; InvokeFunction relies on
// that difference. A null regs selects the player's shared registers and a null pool the
// timeline's constants. An enclosing run is given only for a With block.
int EVLT::Execute(const unsigned char* code, int length, SOBJ* self, SOBJ* arguments, SRGS* regs, POOL<ATOM>* pool,
                  SVRB* result, SFNC* function, ERUN* enclosing) {
  if (depth >= MaxRunNesting || !player || stopped || !code || length <= 0) return 0;
  // Only the outermost run resets the work count, so the functions and With blocks it starts draw
  // on the same budget and cannot renew it by nesting.
  if (depth == 0) runWork = 0;
  SOBJ* locals = NewObject(SOBJ_PLAIN);
  if (!locals) return 0;
  depth++;
  ERUN run;
  run.code = code;
  run.length = length;
  run.self = self;
  run.arguments = arguments;
  run.locals = locals;
  // The shared registers keep their values from one action block to the next, while InvokeFunction
  // passes an array of its own for each call. NoteRegister tells the two cases apart by comparing
  // this pointer.
  run.registers = regs ? regs : registers;
  run.result = result;
  run.owner = TimelineOf(self);
  run.function = function;
  // The scope chain. A function sees its call, then the chain where it was
  // defined (older movies: this when it is a clip, else the clip it was
  // defined in); a With's block sees its object, then the run holding it;
  // any other run sees its locals, then this.
  run.base.kind = SCOPE_BASE;
  run.base.object = self;
  if (enclosing) {
    run.scope.kind = SCOPE_WITH;
    run.scope.object = self;
    // Points into the enclosing run's record, which lives on the C++ stack. That holds because the
    // With block ends before the run around it does.
    run.scope.outer = &enclosing->scope;
  } else {
    run.scope.kind = function ? SCOPE_CALL : SCOPE_RUN;
    run.scope.object = locals;
    run.scope.arguments = arguments;
    run.scope.outer = &run.base;
    if (function) {
      // Timeline actions act on the clip the function was defined in (older
      // movies: on this when it is a clip).
      bool closing = function->version == 0 || function->version >= FirstClosureVersion;
      // The same choice as in InvokeFunction, which fills the _root and _parent registers by it.
      // Both must change together, or a function's timeline actions and its preloaded clips would
      // disagree.
      if (TALE* defined = TimelineOf(function->base); defined && (closing || !run.owner)) run.owner = defined;
      if (closing && function->scope)
        run.scope.outer = function->scope;
      else
        run.base.object = TimelineOf(self) || !function->base ? self : function->base;
    }
  }
  run.target = run.owner;
  if (enclosing) {
    // A With block uses the registers of the run around it, so it starts with that run's stored
    // bits and merges its own back at the end.
    run.stored = enclosing->stored;
  } else if (function) {
    // Parameters and preloaded values are in the registers before the code starts, so they count
    // as stored. One bit stands for each register, which limits RegisterCount to 64.
    for (int i = 0; i < RegisterCount; i++)
      if (run.registers[i].kind != KIND_UNDEFINED) run.stored |= uint64_t(1) << i;
  }
  // Names are case-blind in older movies' runs (a With block's as its run's).
  uint8_t caseless = SOBJ::caseless;
  if (!enclosing) {
    // The case rule is a static of SOBJ and so applies to all objects at once. A function follows
    // the movie it was defined in, whoever calls it, and the saved value is put back at the end
    // for the caller's run.
    unsigned version = function ? function->version : MovieVersion(run.owner);
    SOBJ::caseless = version > 0 && version < FirstCaseVersion;
  }
  // After this line the pool is never null, which the push, constant pool and function actions
  // depend on. Timeline actions share the constants of their timeline, so a pool set by one block
  // is still there for the next.
  run.pool = pool ? pool : run.owner ? &run.owner->constants : &player->constants;
  // The outermost run is started by code that holds no made text.
  run.outer = running;
  run.spared = depth > 1 ? made.size() : 0;
  running = &run;
  AddMember(locals, Predefined(ATOM_THIS), -1, KIND_OBJECT, Word(self));
  if (arguments) AddMember(locals, Predefined(ATOM_ARGUMENTS), -1, KIND_OBJECT, Word(arguments));

  int at = 0;
  // Jumps may leave the position below zero or past the end, since they add their offset
  // unchecked; this condition then ends the run before a byte is read.
  while (at >= 0 && at < length) {
    unsigned op = code[at];
    if (op == ACTION_END) break;
    int data = at + 1, size = 0;
    // Actions from 0x80 on carry a 16-bit length, low byte first; the others are a single byte.
    // With the length bytes 05 00 the data starts at at + 3 and the next record at at + 8.
    if (op >= 0x80) {
      if (at + 3 > length) break;
      size = int(code[at + 1]) | int(code[at + 2]) << 8;
      data = at + 3;
    }
    int next = data + size;
    // A record running past the block ends it.
    if (next > length) break;
    // Skipped records still have to be measured, as that is the way to find where the next one
    // starts. They count neither as actions nor as work.
    if (run.skip > 0) {
      run.skip--;
      at = next;
      continue;
    }
    // An action costs 1, plus 1 for each full 16 counted in SOBJ::walked, and the rest is carried
    // over. A count of 35 adds 1 + 2 = 3 and leaves 3 for the next action.
    runWork += 1 + (SOBJ::walked >> 4);
    SOBJ::walked &= 15;
    // This limit holds for a single run, unlike runWork, which nested runs share. The action
    // numbered MaxRunActions is still performed and the one after it ends the run.
    if (++run.actions > MaxRunActions) {
      Log("Run ends at its action %d", MaxRunActions + 1);
      break;
    }
    if (stopped || runWork > runWorkLimit) break;
    executed++;
    // A frame's or event's actions end with their clip (taken off the stage;
    // one a movie is being loaded into stays); a function goes on. The log
    // names the first action left.
    if (run.owner && !run.function && !run.owner->role) {
      Log("Removed: the run of a clip taken off ends before its action %u", op);
      break;
    }
    if (CollectDue()) Collect();
    // next is passed by reference: a jump moves it, and function definitions and With blocks push
    // it past the bytes that follow their record. So it has to be read after the action, not
    // before.
    if (Perform(run, op, code + data, size, next) == STEP_END) break;
    at = next;
  }
  running = run.outer;
  if (enclosing) enclosing->stored |= run.stored;
  SOBJ::caseless = caseless;
  depth--;
  // Kept is set when KeepScope copied this call's scope for a function defined in it. That copy
  // points to the same locals object, which therefore must not be freed; without a copy the locals
  // end here.
  if (SCPE* kept = run.scope.kept; kept && run.scope.kind == SCOPE_CALL) {
    // A function defined in this call keeps its locals, and the parameters'
    // values as the call leaves them (the next call overwrites the record).
    if (arguments)
      if (SOBJ* copy = NewObject(SOBJ_ARRAY)) {
        for (LIST<SVRB>::NODE* n = arguments->members.first; n; n = n->next)
          AddMember(copy, n->item.name, -1, n->item.kind, n->item.payload);
        kept->arguments = copy;
      }
  } else {
    player->FreeObject(locals);
  }
  return run.flags | RUN_DONE;
}

// Splits the actions by what they work on. Only LanguageAction receives next, so jumps and
// embedded blocks are handled there, and codes that neither part knows reach its default case.
int EVLT::Perform(ERUN& run, unsigned op, const unsigned char* data, int size, int& next) {
  switch (op) {
    case ACTION_NEXT_FRAME:
    case ACTION_PREVIOUS_FRAME:
    case ACTION_PLAY:
    case ACTION_STOP:
    case ACTION_TOGGLE_QUALITY:
    case ACTION_STOP_SOUNDS:
    case ACTION_SET_TARGET2:
    case ACTION_GET_PROPERTY:
    case ACTION_SET_PROPERTY:
    case ACTION_CLONE_SPRITE:
    case ACTION_REMOVE_SPRITE:
    case ACTION_START_DRAG:
    case ACTION_END_DRAG:
    case ACTION_GOTO_FRAME:
    case ACTION_GET_URL:
    case ACTION_WAIT_FOR_FRAME:
    case ACTION_SET_TARGET:
    case ACTION_GO_TO_LABEL:
    case ACTION_WAIT_FOR_FRAME2:
    case ACTION_GET_URL2:
    case ACTION_CALL:
    case ACTION_GOTO_FRAME2: return TimelineAction(run, op, data, size);
    default: return LanguageAction(run, op, data, size, next);
  }
}

// Takes exactly one value off the stack whatever its kind, so the operands below stay in place
// even when the result is null.
SFNC* EVLT::PopFunctionReference(ERUN& run) {
  long p;
  unsigned k = PopValue(p);
  if (k == KIND_FUNCTION) return FunctionOf(k, p);
  if (k == KIND_STRING) return FindFunction(run, AtomOf(k, p));
  return nullptr;
}

// Null means that names are looked up in the normal way: no tell-target is active, or its target
// is the run's own clip. A missed target gives an object too, so its variables land on a root
// instead of on the run's own clip.
SOBJ* EVLT::TargetScope(ERUN& run) {
  if (run.target) return run.target != run.owner ? run.target->object : nullptr;
  if (!run.targetMissed) return nullptr;
  // A tell-target that named no clip: the root of the run's level.
  TALE* root = run.owner;
  for (int steps = 0; root && root->parent && steps < MaxNesting; steps++) root = root->parent;
  if (!root || !root->role) root = player->mainTimeline;
  return root ? root->object : nullptr;
}

// Asks the told clip, then the scope chain from the inside out, then the global object. When the
// name stands for a timeline the result is null and *level holds that timeline, so a caller that
// passes level must look at it before taking null as not found.
SVRB* EVLT::FindInScope(ERUN& run, ATOM name, TALE** level, unsigned flags) {
  if (level) *level = nullptr;
  if (!name) return nullptr;
  // Under a tell-target the target clip is asked first.
  if (SOBJ* told = TargetScope(run))
    if (SVRB* m = GetMember(told, name, -1, flags)) return m;
  VIEW v(name);
  for (SCPE* s = &run.scope; s; s = s->outer) {
    SVRB* m = nullptr;
    switch (s->kind) {
      case SCOPE_CALL:
      case SCOPE_RUN:
        // Parameters come before locals of the same name. SetVariable walks them in the same
        // order, so a write reaches the member that a read finds.
        if (s->arguments) m = GetMember(s->arguments, name, -1, MEMBER_OWN);
        if (!m) m = GetMember(s->object, name, -1, MEMBER_OWN);
        break;
      case SCOPE_WITH: m = GetMember(s->object, name, -1, flags); break;
      default: {
        SOBJ* base = LiveBase(s->object);
        // _root and _levelN name timelines unless the base holds the name.
        if (!s->outer && base && !base->FindOwn(name))
          if (TALE* t = LevelName(run, base, v.data, v.count)) {
            if (level) *level = t;
            return nullptr;
          }
        m = base ? GetMember(base, name, -1, flags) : nullptr;
        break;
      }
    }
    if (m) return m;
  }
  return GetMember(Global(), name, -1, MEMBER_OWN);
}

// A name with a colon is first tried as a path to a variable; when that finds nothing the whole
// text is looked up along the scope chain. The result is null when the holder found is not a
// function.
SFNC* EVLT::FindFunction(ERUN& run, ATOM name) {
  if (!name) return nullptr;
  VIEW v(name);
  long colon;
  if (FindByte(v.data, v.count, ':', colon))
    if (SVRB* m = FindVariable(name, run.owner, MEMBER_OWN)) return FunctionOf(m->kind, m->payload);
  SVRB* m = FindInScope(run, name, nullptr, MEMBER_OWN);
  return m ? FunctionOf(m->kind, m->payload) : nullptr;
}

// Copies a scope and those around it out of the C++ stack, the outer ones first. The copy is noted
// in the original, so two functions defined in the same call share one scope and see each other's
// changes to its variables. Null means there was nothing to keep or the charge was refused.
SCPE* EVLT::KeepScope(SCPE* scope) {
  // A frame or event run's locals end with it: functions skip them.
  while (scope && scope->kind == SCOPE_RUN) scope = scope->outer;
  if (!scope) return nullptr;
  if (scope->kept) return scope->kept;
  bool base = scope->kind == SCOPE_BASE && !scope->outer;
  // Base scopes are shared by object: functions defined in different runs of one clip get the same
  // copy instead of a new one each time.
  if (base)
    if (auto found = baseScopes.find(scope->object); found != baseScopes.end()) return scope->kept = found->second;
  SCPE* outer = KeepScope(scope->outer);
  // A chain whose outer part could not be kept is given up as a whole, so that no function gets a
  // chain that ends too early.
  if (scope->outer && !outer) return nullptr;
  if (!Charge(long(sizeof(SCPE)) + 32)) return nullptr;
  keptScopes.push_back(*scope);
  // The address is handed out to functions and inner scopes, so keptScopes has to be a container
  // that does not move its elements when it grows.
  SCPE* kept = &keptScopes.back();
  kept->outer = outer;
  kept->kept = kept;
  if (base) baseScopes.emplace(scope->object, kept);
  return scope->kept = kept;
}

// Replaces the name on the stack by one value, undefined when nothing holds it. "/a:b" reads
// member b of the clip /a; if the path names no clip, the whole text goes through the scope chain
// as a plain name.
void EVLT::GetVariable(ERUN& run) {
  long p;
  unsigned k = PopValue(p);
  ATOM name = Stringize(k, p);
  if (!name) {
    PushValue(KIND_UNDEFINED, 0);
    return;
  }
  VIEW v(name);
  long colon;
  if (FindByte(v.data, v.count, ':', colon)) {
    std::string path(v.data, size_t(colon));
    if (TALE* t = player->FindStory(run.owner, path.c_str())) {
      SVRB* m = GetMember(t->object, MakeText(v.data + colon + 1, v.count - colon - 1), -1, 0);
      m ? PushValue(m->kind, m->payload) : PushValue(KIND_UNDEFINED, 0);
      return;
    }
  }
  NotePreloaded(run, name);
  TALE* level = nullptr;
  SVRB* m = FindInScope(run, name, &level, 0);
  if (level) {
    PushObject(level->object);
    return;
  }
  // A slash path without a colon is a name, even where it names a clip.
  if (!m && log && FindByte(v.data, v.count, '/', colon) && player->FindStory(run.owner, TextOf(name)))
    Log("SlashPath: %s read as a name", TextOf(name));
  m ? PushValue(m->kind, m->payload) : PushValue(KIND_UNDEFINED, 0);
}

// Serves the log alone: it updates the stored and called bits and reports at most one odd register
// use per run, without touching a register's value. It has to be called before the register is
// read or written, while the bits still describe the earlier actions.
void EVLT::NoteRegister(ERUN& run, unsigned n, bool store) {
  uint64_t bit = uint64_t(1) << n;
  bool set = run.stored & bit, called = run.called & bit;
  // The low 16 bits of word are the function's register count, the high 16 its preload flags, as
  // DefineFunction packs them.
  unsigned count = run.function ? run.function->word & 0xFFFF : 0;
  bool own = run.registers != registers && run.function && !count;
  if (store) {
    run.stored |= bit;
    run.called &= ~bit;
    // A function without registers stores into its caller's.
    if (own && run.outer) run.outer->called |= bit;
  }
  if (run.registerNoted) return;
  const char* why = nullptr;
  if (!store && called) {
    why = "stored by a function without registers";
  } else if (run.registers == registers) {
    if (n >= MovieGlobalRegisters)
      why = "beyond the four of an action block";
    else if (!store && !set && registers[n].kind != KIND_UNDEFINED)
      why = "left by an earlier action block";
  } else if (run.function && count && n >= count) {
    why = "beyond the function's register count";
  } else if (own && !store && !set) {
    // Without registers of its own a function reads its caller's.
    SRGS* caller = run.outer ? run.outer->registers : registers;
    // Reported only when the caller's register differs from this run's, so a read that would give
    // the same value either way stays out of the log.
    if (caller[n].kind != run.registers[n].kind || caller[n].payload != run.registers[n].payload)
      why = "of a function without registers";
  }
  if (!why) return;
  run.registerNoted = 1;
  Log("Register: %u %s", n, why);
}

// Logs, once per run, that a function read this or arguments by name although its flags preload or
// suppress it. The read itself goes on unchanged.
void EVLT::NotePreloaded(ERUN& run, ATOM name) {
  if (!run.function || run.preloadNoted) return;
  unsigned flags = run.function->word >> 16;
  // Older movies find the locals' names case-blind, so "THIS" reads this.
  auto same = [&](ATOM predefined) {
    if (name == predefined) return true;
    if (!SOBJ::caseless || !name || !predefined) return false;
    VIEW a(name), b(predefined);
    return SameCaseBlind(a.data, a.count, b.data, b.count);
  };
  bool self = (flags & (PRELOAD_THIS | SUPPRESS_THIS)) && same(Predefined(ATOM_THIS));
  bool arguments = (flags & (PRELOAD_ARGUMENTS | SUPPRESS_ARGUMENTS)) && same(Predefined(ATOM_ARGUMENTS));
  if (!self && !arguments) return;
  run.preloadNoted = 1;
  Log("Preloaded: %s read by name", TextOf(name));
}

// A clip object whose data is null no longer stands for a clip; the main timeline's object takes
// its place, so that functions defined in such a clip still have a base for their variables. Other
// objects come back as they are.
SOBJ* EVLT::LiveBase(SOBJ* base) {
  if (!base || base->kind != SOBJ_CLIP || base->data) return base;
  TALE* root = player->mainTimeline;
  return root && root->object ? root->object : base;
}

// _root and _levelN name timelines whatever this is: from the base's clip,
// else from the nearest run that has a timeline, or from the main movie.
TALE* EVLT::LevelName(ERUN& run, SOBJ* base, const char* name, long count) {
  bool root = count == 5 && !strncasecmp(name, "_root", 5);
  // "_level" needs at least one more character, hence the minimum length of 7; "_level0" just
  // meets it.
  if (!root && (count < 7 || strncasecmp(name, "_level", 6))) return nullptr;
  TALE* from = TimelineOf(base);
  // A removed clip's timeline has no role and no level.
  for (ERUN* r = &run; r && !from; r = r->outer)
    if (r->owner && r->owner->role) from = r->owner;
  if (root && !from) from = player->mainTimeline;
  if (root) {
    // The level the clip is shown in, also for a clip of an imported or
    // loaded movie.
    for (int steps = 0; from && from->parent && steps < MaxNesting; steps++) from = from->parent;
    return from && from->object ? from : nullptr;
  }
  std::string text(name, size_t(count));
  TALE* t = player->FindStory(from, text.c_str());
  return t && t->object ? t : nullptr;
}

// The value is on top of the stack and the name under it. The flag is set before the name is
// looked at, so the run reports a variable change even when the name turns out null.
void EVLT::SetVariable(ERUN& run) {
  long value, p;
  unsigned kind = PopValue(value);
  unsigned k = PopValue(p);
  ATOM name = Stringize(k, p);
  run.flags |= RUN_VARIABLES;
  if (!name) return;
  VIEW v(name);
  long colon;
  if (FindByte(v.data, v.count, ':', colon)) {
    std::string path(v.data, size_t(colon));
    if (TALE* t = player->FindStory(run.owner, path.c_str())) {
      SetMember(t->object, MakeText(v.data + colon + 1, v.count - colon - 1), -1, kind, value);
      return;
    }
  }
  // Under a tell-target the target clip takes it. Else the holder of the
  // name along the scope chain, then the global object; a name nobody holds
  // goes to the base of the chain (the clip a function was defined in).
  if (SOBJ* told = TargetScope(run)) {
    SetMember(told, name, -1, kind, value);
    return;
  }
  SOBJ* base = nullptr;
  for (SCPE* s = &run.scope; s; s = s->outer) {
    for (SOBJ* o : {s->arguments, s->object})
      if (SVRB* m = o ? GetMember(o, name, -1, MEMBER_OWN) : nullptr) {
        m->Set(kind, value);
        return;
      }
    // Only the first base is remembered. An assignment in a function to a name that no scope holds
    // thus creates a member of its clip, not a local; locals come from the define actions through
    // LocalHolder.
    if (s->kind == SCOPE_BASE && !base) base = LiveBase(s->object);
  }
  if (SVRB* m = GetMember(Global(), name, -1, MEMBER_OWN)) {
    m->Set(kind, value);
    return;
  }
  SetMember(base ? base : run.self, name, -1, kind, value);
}

// delete of a variable: the first holder of the name along the scope chain,
// then the global object, loses it ("o.a" and "path:a" name a member of
// another object); whether a member was removed.
bool EVLT::DeleteVariable(ERUN& run, ATOM name) {
  if (!name || !LengthOf(name)) return false;
  auto remove = [&](SOBJ* o, ATOM n) {
    // Arrays are refused, so their elements cannot be deleted this way. The removal uses the name
    // stored in the member, which may differ in case from the one asked for when names are
    // case-blind.
    SVRB* m = o && o->kind != SOBJ_ARRAY ? o->FindOwn(n) : nullptr;
    if (!m) return false;
    RemoveMember(o, m->name);
    return true;
  };
  VIEW v(name);
  long split = v.count;
  while (split > 0 && v.data[split - 1] != ':' && v.data[split - 1] != '.') split--;
  // split is the position after the last separator: "a.b" gives 2, the last part "b" and the head
  // "a". A separator at the very start or end fails this test and the text is taken as a plain
  // name.
  if (split > 1 && split < v.count) {
    ATOM last = MakeText(v.data + split, v.count - split);
    std::string head(v.data, size_t(split - 1));
    SOBJ* o = nullptr;
    // "path:a" names a clip by its path, else (as "o.a") an object a
    // variable holds.
    if (v.data[split - 1] == ':')
      if (TALE* t = player->FindStory(run.owner, head.c_str())) o = t->object;
    if (!o)
      if (SVRB* m = FindInScope(run, MakeText(head.data(), long(head.size())), nullptr, 0))
        o = ObjectOf(m->kind, m->payload);
    // Else a variable, then its members, each after a '.' or ':' ("o:c.f").
    if (size_t end = head.find_first_of(".:"); !o && end != std::string::npos) {
      SVRB* m = FindInScope(run, MakeText(head.data(), long(end)), nullptr, 0);
      o = m ? ObjectOf(m->kind, m->payload) : nullptr;
      // Follows the head member by member. For the head "o:c", end starts at 1, so the name read
      // is "c", and end then reaches 3 and stops the loop. A member that is missing or no object
      // makes o null, and nothing is removed.
      while (o && end < head.size()) {
        size_t at = end + 1;
        end = head.find_first_of(".:", at);
        if (end == std::string::npos) end = head.size();
        SVRB* member = GetMember(o, MakeText(head.data() + at, long(end - at)), -1, 0);
        o = member ? ObjectOf(member->kind, member->payload) : nullptr;
      }
    }
    return remove(o, last);
  }
  for (SCPE* s = &run.scope; s; s = s->outer)
    if (remove(s->object, name)) return true;
  return remove(Global(), name);
}

// Where var puts a name: the innermost call's locals, else the base of the
// chain (a frame's var is a variable of its clip).
SOBJ* EVLT::LocalHolder(ERUN& run) {
  // With and frame scopes are passed over, so a var inside a With block lands in the function's
  // locals, or in the clip when there is no function, and not in the With's object.
  for (SCPE* s = &run.scope; s; s = s->outer) {
    if (s->kind == SCOPE_CALL) return s->object;
    if (s->kind == SCOPE_BASE) return LiveBase(s->object);
  }
  return run.locals;
}

// Takes the name off the stack, and for a method call the object under it, leaving the count and
// arguments for the constructor. If the object has no function of that name, the value itself is
// tried as the constructor.
void EVLT::NewObjectAction(ERUN& run, int method) {
  long p;
  unsigned k = PopValue(p);
  ATOM name = AtomOf(k, p);
  SFNC* constructor = nullptr;
  if (method) {
    long vp;
    unsigned vk = PopValue(vp);
    SOBJ* o = ObjectOf(vk, vp);
    if (o && name)
      if (SVRB* m = o->FindOwn(name))
        constructor = FunctionOf(m->kind, m->payload);
    if (!constructor) constructor = FunctionOf(vk, vp);
  } else if (name) {
    constructor = FindFunction(run, name);
  }
  SOBJ* made = NewObject(SOBJ_PLAIN);
  if (!made) {
    PushValue(KIND_UNDEFINED, 0);
    return;
  }
  if (constructor) {
    if (AddMember(made, Predefined(ATOM_CONSTRUCTOR), -1, KIND_FUNCTION, Word(constructor)))
      made->flags |= SOBJ_CONSTRUCTED;
    if (SVRB* proto = constructor->members.FindOwn(Predefined(ATOM_PROTOTYPE)))
      if (SOBJ* o = ObjectOf(proto->kind, proto->payload))
        if (o != made) made->Import(*o);
    // The constructor's flags are merged without RUN_DONE, as that bit tells about the nested run
    // and not about this one.
    run.flags |= InvokeFunction(constructor, made) & ~RUN_DONE;
  } else {
    // The object being built is published for native constructors. The old value is put back
    // afterwards because a script may build one object while another is still under construction.
    SOBJ* outer = constructing;
    constructing = made;
    run.flags |= InvokeNative(name, KIND_OBJECT, Word(made));
    constructing = outer;
  }
  // Whatever the constructor returned is dropped; the result of the action is the new object.
  long discarded;
  PopValue(discarded);
  PushObject(made);
}

// Tries script functions before native ones. Without method the name alone is on the stack, above
// the count and arguments; with method the object or function value lies between them. An empty
// name then means that the value itself is called.
void EVLT::CallAction(ERUN& run, int method) {
  long p;
  unsigned k = PopValue(p);
  ATOM name = AtomOf(k, p);
  if (!method) {
    if (SFNC* f = FindFunction(run, name)) {
      run.flags |= InvokeFunction(f, run.self) & ~RUN_DONE;
      return;
    }
    // A path names the object before its last '.' ("_root.a.stop",
    // "_root/a.stop"); a bare name is a method of the first clip along the
    // scope chain (a With's clip, else the base clip).
    SOBJ* target = nullptr;
    VIEW v(name);
    long dot = v.count;
    while (dot > 0 && v.data[dot - 1] != '.') dot--;
    // For "_root.a.stop" dot is 8, so the object path is "_root.a" and the name "stop". A dot at
    // the start or end of the text does not count as a path.
    if (dot > 1 && dot < v.count) {
      target = PathObject(run, std::string(v.data, size_t(dot - 1)));
      name = Intern(v.data + dot, v.count - dot);
      if (SVRB* m = target ? target->FindOwn(name) : nullptr)
        if (SFNC* f = FunctionOf(m->kind, m->payload)) {
          run.flags |= InvokeFunction(f, target) & ~RUN_DONE;
          return;
        }
    } else {
      if (SOBJ* told = TargetScope(run); TimelineOf(told)) target = told;
      for (SCPE* s = &run.scope; s && !target; s = s->outer)
        if ((s->kind == SCOPE_WITH || s->kind == SCOPE_BASE) && TimelineOf(s->object)) target = s->object;
      if (!target) target = run.self;
    }
    run.flags |= InvokeNative(name, KIND_OBJECT, Word(target));
    return;
  }
  long vp;
  unsigned vk = PopValue(vp);
  SOBJ* o = ObjectOf(vk, vp);
  if (name && LengthOf(name) && o)
    if (SVRB* m = o->FindOwn(name))
      if (SFNC* f = FunctionOf(m->kind, m->payload)) {
        run.flags |= InvokeFunction(f, o) & ~RUN_DONE;
        return;
      }
  if (SFNC* f = FunctionOf(vk, vp)) {
    // A function called as a value has no object of its own, so it gets the running code's this,
    // whereas a method found in o gets o.
    run.flags |= InvokeFunction(f, run.self) & ~RUN_DONE;
    return;
  }
  run.flags |= InvokeNative(name, vk, vp);
}

// Variables win over clips of the same path. For "_root.a.b" without such a variable, the head
// "_root" is resolved to its timeline and the rest "a/b" is searched from there; a path that is
// only the head gives that timeline itself.
SOBJ* EVLT::PathObject(ERUN& run, const std::string& path) {
  // A variable holding an object, dotted or not.
  if (SVRB* m = FindInScope(run, Intern(path.data(), long(path.size())), nullptr, MEMBER_OWN))
    if (SOBJ* o = ObjectOf(m->kind, m->payload)) return o;
  // Else a clip by its path, dots read as slashes, from the base clip.
  TALE* from = nullptr;
  for (SCPE* s = &run.scope; s && !from; s = s->outer)
    if (s->kind == SCOPE_BASE) from = TimelineOf(LiveBase(s->object));
  if (!from) from = run.owner;
  std::string slashes = path;
  for (char& c : slashes)
    if (c == '.') c = '/';
  size_t end = slashes.find('/');
  std::string head = slashes.substr(0, end);
  if (!strcasecmp(head.c_str(), "_root") || !strncasecmp(head.c_str(), "_level", 6)) {
    from = LevelName(run, from ? from->object : nullptr, head.data(), long(head.size()));
    slashes = end == std::string::npos ? "" : slashes.substr(end + 1);
  }
  TALE* t = slashes.empty() ? from : player->FindStory(from, slashes.c_str());
  return t ? t->object : nullptr;
}

// The record holds the name and parameters, and the body follows it in the code. The second form
// adds a register count, preload flags and a register number for each parameter. A named function
// becomes a member of this, while one without a name is pushed as a value.
void EVLT::DefineFunction(ERUN& run, const unsigned char* data, int size, int second, int& next) {
  ERDR r(data, size);
  const char* name = r.String();
  int count = int(r.Dual());
  unsigned registerCount = 0, preload = 0;
  if (second) {
    registerCount = r.Byte();
    preload = r.Dual();
  }
  std::vector<std::pair<unsigned, const char*>> parameters;
  for (int i = 0; i < count && !r.failed; i++) {
    unsigned reg = second ? r.Byte() : 0;
    const char* p = r.String();
    parameters.emplace_back(reg, p);
  }
  int bodySize = int(r.Dual());
  if (r.failed || next + bodySize > run.length) {
    next = run.length;  // a body past the block ends the run
    return;
  }
  const unsigned char* body = run.code + next;
  // Moves past the body so that defining the function does not run it. This comes before the
  // memory is charged, so a refused function is still skipped and its body is not taken for
  // actions of the block.
  next += bodySize;
  if (!Charge(long(bodySize) + long(run.pool->count) * long(sizeof(ATOM)) + long(count) * 64)) return;
  SFNC* f = NewFunction();
  if (!f) return;
  f->name = name && *name ? Intern(name) : nullptr;
  // Three registers and preload flags 1 make 0x00010003. The first form leaves 0, by which
  // InvokeFunction preloads nothing and NoteRegister knows a function without registers.
  f->word = second ? (registerCount & 0xFFFF) | preload << 16 : 0;
  f->parameters.kind = SOBJ_ARRAY;
  f->members.kind = SOBJ_PLAIN;
  for (auto& [reg, p] : parameters)
    if (SVRB* m = AddMember(&f->parameters, p ? Intern(p) : nullptr, -1, KIND_UNDEFINED, 0))
      m->extra = uint16_t(reg & RegisterMask);
  if (run.pool->count) f->pool.Load(run.pool->data, run.pool->count);
  if (bodySize) f->code.Load(body, bodySize);
  // The scope has to be kept before the base is searched, as the base is taken from the kept
  // chain: the innermost base scope is the clip the function belongs to. Without a kept scope the
  // base stays null.
  f->scope = KeepScope(&run.scope);
  for (SCPE* s = f->scope; s && !f->base; s = s->outer)
    if (s->kind == SCOPE_BASE) f->base = s->object;
  f->version = MovieVersion(run.owner ? run.owner : TimelineOf(f->base));
  if (f->name) {
    // A clip's function named after an event is that event's handler, as
    // when the script sets the member.
    bool hook = false;
    for (int i = 0; i < HookCount && !hook; i++) hook = f->name == Predefined(ATOM_HOOK_FIRST + i);
    if (run.self && hook && RoleOf(run.self))
      SetMember(run.self, f->name, -1, KIND_FUNCTION, Word(f));
    else if (run.self)
      AddMember(run.self, f->name, -1, KIND_FUNCTION, Word(f));
  } else {
    PushValue(KIND_FUNCTION, Word(f));
  }
}

int EVLT::CompareTexts(unsigned ka, long a, unsigned kb, long b) {
  VIEW x(Stringize(ka, a)), y(Stringize(kb, b));
  // 2 matches none of -1, 0 and 1, so with a null text the less, greater and equal tests that use
  // this are all false.
  if (!x.text || !y.text) return 2;  // no order
  int c = strfcmp(x.data, y.data, -1);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Performs one action and returns STEP_END when the run has to stop, else STEP_ON. Each case takes
// its own operands off the stack and pushes its results, so a case that returns early must leave
// the stack as the following byte code expects it.
int EVLT::LanguageAction(ERUN& run, unsigned op, const unsigned char* data, int size, int& next) {
  long a = 0, b = 0;
  unsigned ka, kb;
  // The right operand was pushed last and comes off first: for 7 - 2, b is 2 and a is 7.
  auto pop2 = [&] {
    kb = PopValue(b);
    ka = PopValue(a);
  };
  auto pushBool = [&](bool v) { PushValue(KIND_BOOLEAN, v ? 1 : 0); };
  auto pushInt = [&](int32_t v) { PushValue(KIND_INTEGER, Int(v)); };
  switch (op) {
    case ACTION_ADD:
    case ACTION_SUBTRACT:
    case ACTION_MULTIPLY: {
      pop2();
      if (IntLike(ka) && IntLike(kb)) {
        // Unsigned arithmetic wraps without undefined behaviour: 2147483647 + 1 becomes
        // -2147483648 through Int. Both operands must be integers or booleans; anything else is
        // calculated in doubles.
        uint32_t x = uint32_t(a), y = uint32_t(b);
        uint32_t r = op == ACTION_ADD ? x + y : op == ACTION_SUBTRACT ? x - y : x * y;
        PushValue(KIND_INTEGER, Int(r));
      } else {
        double x = OperandNumber(ka, a), y = OperandNumber(kb, b);
        PushNumber(op == ACTION_ADD ? x + y : op == ACTION_SUBTRACT ? x - y : x * y);
      }
      return STEP_ON;
    }
    case ACTION_DIVIDE:
      pop2();
      PushNumber(OperandNumber(ka, a) / OperandNumber(kb, b));
      return STEP_ON;
    case ACTION_MODULO:
      pop2();
      if (ka == KIND_INTEGER && kb == KIND_INTEGER) {
        int32_t x = int32_t(a), y = int32_t(b);
        // Zero would be a division by zero, and the lowest integer divided by -1 overflows even
        // when only the remainder is wanted. A remainder by -1 is 0 anyway.
        pushInt(y == 0 || y == -1 ? 0 : x % y);
      } else {
        PushNumber(std::fmod(OperandNumber(ka, a), OperandNumber(kb, b)));
      }
      return STEP_ON;
    case ACTION_ADD2: {
      pop2();
      // Two integers or booleans add with wrap-around, two numbers add as doubles, and everything
      // else is joined as text, so 1 + "2" gives "12". A boolean with a fractional number also
      // goes to the text branch, as NumberLike leaves booleans out.
      if (IntLike(ka) && IntLike(kb)) {
        PushValue(KIND_INTEGER, Int(uint32_t(a) + uint32_t(b)));
      } else if (NumberLike(ka) && NumberLike(kb)) {
        PushNumber(OperandNumber(ka, a) + OperandNumber(kb, b));
      } else {
        VIEW x(OperandText(ka, a)), y(OperandText(kb, b));
        if (x.count + y.count > MaxStringLength) {
          PushString(nullptr);
          return STEP_ON;
        }
        std::string s = Joined(x, y);
        PushString(MakeText(s.data(), long(s.size())));
      }
      return STEP_ON;
    }
    case ACTION_INCREMENT:
    case ACTION_DECREMENT: {
      unsigned k = PopValue(a);
      uint32_t v = uint32_t(OperandInteger(k, a));
      PushValue(KIND_INTEGER, Int(op == ACTION_INCREMENT ? v + 1 : v - 1));
      return STEP_ON;
    }
    case ACTION_TO_INTEGER: {
      unsigned k = PopValue(a);
      pushInt(OperandInteger(k, a));
      return STEP_ON;
    }
    case ACTION_TO_NUMBER:
    case ACTION_TO_STRING: {
      unsigned k = PopValue(a);
      if (SOBJ* o = ObjectOf(k, a)) {
        ATOM method = Predefined(op == ACTION_TO_NUMBER ? ATOM_VALUE_OF : ATOM_TO_STRING);
        if (SVRB* m = o->FindOwn(method))
          if (SFNC* f = FunctionOf(m->kind, m->payload)) {
            // Pushes an argument count of 0, which InvokeFunction takes off first. The value it
            // pushes in return is the result of the conversion.
            PushValue(KIND_INTEGER, 0);
            run.flags |= InvokeFunction(f, o) & ~RUN_DONE;
            return STEP_ON;
          }
      }
      if (op == ACTION_TO_STRING) {
        PushString(Stringize(k, a));
      } else {
        double n = OperandNumber(k, a);
        int i = OperandInteger(k, a);
        // Whole results that fit an integer are stored as one, so 3.0 becomes 3 while 3.5 stays a
        // number. The comparison is false for NaN, which therefore stays a number as well.
        if (n == double(i))
          pushInt(i);
        else
          PushNumber(n);
      }
      return STEP_ON;
    }
    case ACTION_EQUALS:
    case ACTION_LESS:
    case ACTION_GREATER: {
      pop2();
      bool r;
      if (IntLike(ka) && IntLike(kb)) {
        int32_t x = int32_t(a), y = int32_t(b);
        r = op == ACTION_EQUALS ? x == y : op == ACTION_LESS ? x < y : x > y;
      } else {
        double x = OperandNumber(ka, a), y = OperandNumber(kb, b);
        r = op == ACTION_EQUALS ? x == y : op == ACTION_LESS ? x < y : x > y;
      }
      pushBool(r);
      return STEP_ON;
    }
    case ACTION_LESS2:
      pop2();
      if (ka == KIND_STRING && kb == KIND_STRING) {
        pushBool(CompareTexts(ka, a, kb, b) == -1);
      } else if (IntLike(ka) && IntLike(kb)) {
        pushBool(int32_t(a) < int32_t(b));
      } else {
        pushBool(OperandNumber(ka, a) < OperandNumber(kb, b));
      }
      return STEP_ON;
    case ACTION_EQUALS2: {
      pop2();
      bool r;
      if (ka == KIND_STRING && kb == KIND_STRING)
        r = CompareTexts(ka, a, kb, b) == 0;
      else if (ka == KIND_UNDEFINED || kb == KIND_UNDEFINED) {
        // Null pushes undefined, so undefined equals the null object: the end
        // marker of Enumerate must end a compiled for-in loop. Undefined
        // equals itself: "x == undefined" asks whether x is set.
        r = ka == kb || (ka == KIND_OBJECT && !a) || (kb == KIND_OBJECT && !b);
      } else if (ka == kb)
        r = ka == KIND_INTEGER ? int32_t(a) == int32_t(b) : a == b;
      else if (NumberLike(ka) || NumberLike(kb))
        r = OperandNumber(ka, a) == OperandNumber(kb, b);
      else
        r = OperandText(ka, a) == OperandText(kb, b);
      pushBool(r);
      return STEP_ON;
    }
    case ACTION_STRICT_EQUALS:
      pop2();
      // The kinds must agree, so the integer 1 and the text "1" differ. Integers are compared by
      // their low 32 bits alone.
      pushBool(ka == kb && (ka == KIND_INTEGER ? int32_t(a) == int32_t(b) : a == b));
      return STEP_ON;
    case ACTION_AND:
    case ACTION_OR: {
      pop2();
      bool x, y;
      if (IntLike(ka) && IntLike(kb)) {
        x = int32_t(a) != 0;
        y = int32_t(b) != 0;
      } else {
        x = Numerize(ka, a) != 0;
        y = Numerize(kb, b) != 0;
      }
      pushBool(op == ACTION_AND ? x && y : x || y);
      return STEP_ON;
    }
    case ACTION_NOT: {
      unsigned k = PopValue(a);
      pushBool(Integrize(k, a) == 0);
      return STEP_ON;
    }
    case ACTION_BIT_AND:
    case ACTION_BIT_OR:
    case ACTION_BIT_XOR:
    case ACTION_BIT_LSHIFT:
    case ACTION_BIT_RSHIFT:
    case ACTION_BIT_URSHIFT: {
      pop2();
      uint32_t x = uint32_t(OperandInteger(ka, a)), y = uint32_t(OperandInteger(kb, b));
      uint32_t r = 0;
      switch (op) {
        case ACTION_BIT_AND: r = x & y; break;
        case ACTION_BIT_OR: r = x | y; break;
        case ACTION_BIT_XOR: r = x ^ y; break;
        // Shift counts use their low five bits, as shifting 32 bits by 32 or more is undefined in
        // C++: a shift by 33 moves by 1.
        case ACTION_BIT_LSHIFT: r = x << (y & 31); break;
        // The signed shift keeps the sign, so -8 shifted by 1 gives -4; the default case fills
        // with zeros instead.
        case ACTION_BIT_RSHIFT: r = uint32_t(int32_t(x) >> (y & 31)); break;
        default: r = x >> (y & 31); break;
      }
      // An unsigned shift is never negative: past 2^31 its result is a number.
      if (op == ACTION_BIT_URSHIFT && r > 0x7fffffffu)
        PushNumber(double(r));
      else
        PushValue(KIND_INTEGER, Int(r));
      return STEP_ON;
    }
    case ACTION_RANDOM_NUMBER: {
      unsigned k = PopValue(a);
      int m = Integrize(k, a);
      // The player's own generator, seeded from the clock's seconds at its
      // first use; the process's generator is not touched.
      if (!randomSeeded) {
        randomState = unsigned(Now() / 1000);
        randomSeeded = 1;
      }
      int r = rand_r(&randomState);
      // rand_r gives no negative values, so for 10 the result lies between 0 and 9. A limit of 0
      // has to be caught, as it would divide by zero.
      pushInt(m == 0 ? 0 : m == -1 ? 0 : r % m);
      return STEP_ON;
    }
    case ACTION_GET_TIME:
      pushInt(int32_t(uint32_t((Now() / 1000 - player->startTime) * 1000)));
      return STEP_ON;

    case ACTION_STRING_EQUALS: {
      pop2();
      ATOM x = Stringize(ka, a), y = Stringize(kb, b);
      // Compares the atoms' addresses, which relies on equal texts sharing one atom. Two null
      // texts do not count as equal.
      pushBool(x && x == y);
      return STEP_ON;
    }
    case ACTION_STRING_LESS:
    case ACTION_STRING_GREATER: {
      pop2();
      int c = CompareTexts(ka, a, kb, b);
      pushBool(op == ACTION_STRING_LESS ? c == -1 : c == 1);
      return STEP_ON;
    }
    case ACTION_STRING_LENGTH:
    case ACTION_MB_STRING_LENGTH: {
      unsigned k = PopValue(a);
      pushInt(int32_t(LengthOf(Stringize(k, a))));
      return STEP_ON;
    }
    case ACTION_STRING_EXTRACT:
    case ACTION_MB_STRING_EXTRACT: {
      long c, i, s;
      unsigned kc = PopValue(c), ki = PopValue(i), ks = PopValue(s);
      int count = Integrize(kc, c), index = Integrize(ki, i);
      VIEW v(Stringize(ks, s));
      // An index outside the text starts at its end and gives an empty result. A negative count,
      // or one larger than what is left, takes the rest of the text.
      long from = index < 0 || index >= v.count ? v.count : index;
      long n = v.count - from;
      if (count >= 0 && count < n) n = count;
      PushString(MakeText(v.data + from, n));
      return STEP_ON;
    }
    case ACTION_STRING_ADD: {
      pop2();
      VIEW x(Stringize(ka, a)), y(Stringize(kb, b));
      // A null or oversized text gives an empty string here, whereas ACTION_ADD2 pushes a null one
      // when the sum is too long.
      if (!x.text || !y.text || x.count + y.count > MaxStringLength) {
        PushString(MakeText(""));
        return STEP_ON;
      }
      std::string s = Joined(x, y);
      PushString(MakeText(s.data(), long(s.size())));
      return STEP_ON;
    }
    case ACTION_CHAR_TO_ASCII:
    case ACTION_MB_CHAR_TO_ASCII: {
      unsigned k = PopValue(a);
      ATOM t = AtomOf(k, a);
      // The cast keeps bytes from 0x80 on positive; a null or empty text gives 0.
      pushInt(t && LengthOf(t) ? static_cast<unsigned char>(TextOf(t)[0]) : 0);
      return STEP_ON;
    }
    case ACTION_ASCII_TO_CHAR:
    case ACTION_MB_ASCII_TO_CHAR: {
      unsigned k = PopValue(a);
      // Only the low eight bits count, so 321 gives the same letter as 65, an A.
      char c = char(Integrize(k, a) & 0xFF);
      PushString(MakeText(&c, 1));
      return STEP_ON;
    }

    case ACTION_POP: PopValue(a); return STEP_ON;
    case ACTION_TRACE: {
      unsigned k = PopValue(a);
      ATOM t = Stringize(k, a);
      unsigned version = MovieVersion(run.owner);
      if (t && version > 0 && version < FirstUtf8Version && !IsUtf8(TextOf(t))) {
        // The log is UTF-8: an older movie's Latin-1 bytes are converted.
        std::string text;
        for (const char* c = TextOf(t); *c; c++) {
          unsigned char b = static_cast<unsigned char>(*c);
          if (b < 0x80) {
            text += char(b);
          } else {
            // A byte from 0x80 on becomes two: E9 gives C3 from its top two bits and A9 from its
            // low six.
            text += char(0xC0 | b >> 6);
            text += char(0x80 | (b & 0x3F));
          }
        }
        Log("Trace: %s", text.c_str());
        return STEP_ON;
      }
      Log("Trace: %s", t ? TextOf(t) : k == KIND_UNDEFINED ? "undefined" : "");
      return STEP_ON;
    }
    case ACTION_PUSH_DUPLICATE: {
      unsigned k = PeekValue(a);
      PushValue(k, a);
      return STEP_ON;
    }
    case ACTION_STACK_SWAP:
      pop2();
      PushValue(kb, b);
      PushValue(ka, a);
      return STEP_ON;
    // One record may hold several values, each with a type byte before it. A value cut off by the
    // record's end is not pushed, and it ends the run; the values before it stay on the stack.
    case ACTION_PUSH: {
      ERDR r(data, size);
      while (r.Left() > 0) {
        unsigned type = r.Byte();
        switch (type) {
          case PUSH_STRING: {
            const char* s = r.String();
            if (!s) return STEP_END;
            PushString(Intern(s));
            break;
          }
          case PUSH_FLOAT: {
            uint32_t bits = r.Quad();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            if (!r.failed) PushNumber(double(f));
            break;
          }
          case PUSH_REGISTER: {
            unsigned n = r.Byte() & RegisterMask;
            if (r.failed) break;
            NoteRegister(run, n, false);
            PushValue(run.registers[n].kind, run.registers[n].payload);
            break;
          }
          case PUSH_BOOLEAN: {
            unsigned v = r.Byte();
            if (!r.failed) PushValue(KIND_BOOLEAN, long(v));
            break;
          }
          case PUSH_DOUBLE: {
            double d = r.Double();
            if (!r.failed) PushNumber(d);
            break;
          }
          case PUSH_INTEGER: {
            uint32_t v = r.Quad();
            if (!r.failed) PushValue(KIND_INTEGER, Int(v));
            break;
          }
          case PUSH_CONSTANT8:
          case PUSH_CONSTANT16: {
            unsigned index = type == PUSH_CONSTANT8 ? r.Byte() : r.Dual();
            if (r.failed) break;
            // An index past the pool is read as a null text instead of reaching behind the array.
            ATOM constant = index < unsigned(run.pool->count) ? run.pool->data[index] : nullptr;
            // Pools are kept per timeline: the one set last may hold another text.
            if (log && lastPool && lastPool != run.pool && !run.function && !run.poolNoted &&
                constant != (index < lastPoolEntries.size() ? lastPoolEntries[index] : nullptr)) {
              run.poolNoted = 1;
              Log("Pool: constant %u read from its timeline's pool, not the pool set last", index);
            }
            PushString(constant);
            break;
          }
          default: PushValue(KIND_UNDEFINED, 0); break;
        }
        if (r.failed) return STEP_END;
      }
      return STEP_ON;
    }
    case ACTION_STORE_REGISTER: {
      if (size < 1) return STEP_ON;
      // The value is looked at and not taken off, so it is still there for the next action, as in
      // a chained assignment.
      unsigned k = PeekValue(a);
      NoteRegister(run, data[0] & RegisterMask, true);
      SRGS& reg = run.registers[data[0] & RegisterMask];
      reg.kind = k;
      reg.payload = a;
      return STEP_ON;
    }
    case ACTION_CONSTANT_POOL: {
      ERDR r(data, size);
      unsigned count = r.Dual();
      if (r.failed) return STEP_ON;
      // A pool replaces the one before: its size is bounded, not charged.
      POOL<ATOM>& pool = *run.pool;
      if (!pool.Allocate(long(count), 0)) return STEP_ON;
      for (unsigned i = 0; i < count && r.Left() > 0; i++) {
        const char* s = r.String();
        if (!s) break;
        pool.data[i] = Intern(s);
      }
      if (log && !run.function) {
        // Kept for the log's comparison in the push action, so the copy is made only when there is
        // a log.
        lastPool = run.pool;
        lastPoolEntries.assign(pool.data, pool.data + pool.count);
      }
      return STEP_ON;
    }

    case ACTION_GET_VARIABLE: GetVariable(run); return STEP_ON;
    case ACTION_SET_VARIABLE: SetVariable(run); return STEP_ON;
    case ACTION_DEFINE_LOCAL: {
      pop2();
      ATOM name = AtomOf(ka, a);
      if (name && LengthOf(name)) SetMember(LocalHolder(run), name, -1, kb, b);
      return STEP_ON;
    }
    case ACTION_DEFINE_LOCAL2: {
      unsigned k = PopValue(a);
      ATOM name = AtomOf(k, a);
      SOBJ* holder = LocalHolder(run);
      // A declaration without a value leaves an existing variable as it is; only a new name is
      // added as undefined.
      if (name && LengthOf(name) && holder && !holder->FindOwn(name)) AddMember(holder, name, -1, KIND_UNDEFINED, 0);
      return STEP_ON;
    }
    case ACTION_DELETE: {
      pop2();
      ATOM name = Stringize(kb, b);
      if (SOBJ* o = ObjectOf(ka, a))
        if (LengthOf(name)) RemoveMember(o, name);
      return STEP_ON;
    }
    case ACTION_DELETE2: {
      unsigned k = PopValue(a);
      pushBool(DeleteVariable(run, Stringize(k, a)));
      return STEP_ON;
    }
    case ACTION_GET_MEMBER:
    case ACTION_SET_MEMBER: {
      long value = 0;
      unsigned kv = KIND_UNDEFINED;
      if (op == ACTION_SET_MEMBER) kv = PopValue(value);
      pop2();
      ATOM name = Stringize(kb, b);
      int position = -1;
      if (kb == KIND_INTEGER) position = int32_t(b);
      if (kb == KIND_NUMBER) {
        double d = BitsNumber(b);
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined. 2.7 gives position 2, while 3000000000 and NaN give -1, which means no
        // position.
        position = d > -1.0 && d < 2147483648.0 ? int(d) : -1;
      }
      SOBJ* o = ObjectOf(ka, a);
      if (SFNC* f = FunctionOf(ka, a)) o = &f->members;
      if (op == ACTION_SET_MEMBER) {
        if (o && SetMember(o, name, position, kv, value)) run.flags |= RUN_VARIABLES;
        return STEP_ON;
      }
      // A function's prototype object is made at its first read and kept, so
      // that methods set on it reach the objects the function constructs.
      if (SFNC* f = FunctionOf(ka, a); f && name == Predefined(ATOM_PROTOTYPE) && !f->members.FindOwn(name))
        if (SOBJ* prototype = NewObject(SOBJ_PLAIN)) AddMember(o, name, -1, KIND_OBJECT, Word(prototype));
      // A value that is no object has no member list, so its name is handed to GetNative together
      // with the value.
      SVRB* m = o ? GetMember(o, name, position, 0) : GetNative(run.self, name, ka, a);
      m ? PushValue(m->kind, m->payload) : PushValue(KIND_UNDEFINED, 0);
      return STEP_ON;
    }
    case ACTION_ENUMERATE:
    case ACTION_ENUMERATE2: {
      unsigned k = PopValue(a);
      SOBJ* o = nullptr;
      if (op == ACTION_ENUMERATE2) {
        o = ObjectOf(k, a);
      } else if (ATOM name = Stringize(k, a)) {
        SOBJ* base = run.self;
        VIEW v(name);
        long colon;
        if (FindByte(v.data, v.count, ':', colon)) {
          std::string path(v.data, size_t(colon));
          if (TALE* t = player->FindStory(run.owner, path.c_str())) {
            base = t->object;
            name = MakeText(v.data + colon + 1, v.count - colon - 1);
          }
        }
        if (SVRB* m = GetMember(base, name, -1, 0)) o = ObjectOf(m->kind, m->payload);
      }
      // The null object goes first and so lies under the names, where a loop that pops them meets
      // it last. The names come off in reverse order of the members.
      PushObject(nullptr);
      if (o) {
        bool unnamed = false;
        for (LIST<SVRB>::NODE* n = o->members.first; n; n = n->next) {
          PushString(n->item.name);
          unnamed |= !n->item.name;
        }
        if (unnamed) Log("Enumerates elements without names");
      }
      return STEP_ON;
    }
    case ACTION_WITH: {
      ERDR r(data, size);
      int blockSize = int(r.Dual());
      if (r.failed || next + blockSize > run.length) return STEP_END;
      const unsigned char* block = run.code + next;
      // Moves past the block before the object is looked at, so a value that is no object skips
      // the block. Otherwise a nested run performs it with this run's registers and pool.
      next += blockSize;
      unsigned k = PopValue(a);
      if (SOBJ* o = ObjectOf(k, a))
        if (blockSize) Execute(block, blockSize, o, run.locals, run.registers, run.pool, nullptr, nullptr, &run);
      return STEP_ON;
    }

    case ACTION_NEW_OBJECT: NewObjectAction(run, 0); return STEP_ON;
    case ACTION_NEW_METHOD: NewObjectAction(run, 1); return STEP_ON;
    case ACTION_INIT_ARRAY: {
      int n = PopCount();
      SOBJ* array = NewObject(SOBJ_ARRAY);
      for (int i = 0; i < n; i++) {
        // The first element is on top of the stack and becomes the first member. All n values are
        // taken off even if the array could not be made.
        unsigned k = PopValue(a);
        if (array) AddMember(array, nullptr, -1, k, a);
      }
      PushObject(array);
      return STEP_ON;
    }
    case ACTION_INIT_OBJECT: {
      int n = PopCount();
      // top is the index of the uppermost value, so top + 1 values are there, two for each member.
      // With five values and a count of 10 the loop runs for two pairs.
      if (n > (top + 1) / 2) n = (top + 1) / 2;
      SOBJ* object = NewObject(SOBJ_PLAIN);
      for (int i = 0; i < n; i++) {
        pop2();  // value on top, then its name
        ATOM name = AtomOf(ka, a);
        if (object && name) SetMember(object, name, -1, kb, b);
      }
      PushObject(object);
      return STEP_ON;
    }
    case ACTION_TYPE_OF: {
      unsigned k = PopValue(a);
      PushString(TypeName(k, a));
      return STEP_ON;
    }
    case ACTION_TARGET_PATH: {
      unsigned k = PopValue(a);
      TEXT<char> path;
      if (TALE* t = TimelineOf(ObjectOf(k, a)))
        if (t->LayName(path, 1)) {
          PushString(MakeText(path.data, path.count));
          return STEP_ON;
        }
      // A button or text field without a timeline of its own: the path of
      // the clip that shows it and its name.
      if (ROLE* role = RoleOf(ObjectOf(k, a)); role && !role->timeline && role->name && role->list)
        if (TALE* parent = role->list->timeline; parent && parent->LayName(path, 1)) {
          std::string full = std::string(path.data, size_t(path.count)) + "/" +
                             std::string(TextOf(role->name), size_t(LengthOf(role->name)));
          PushString(MakeText(full.data(), long(full.size())));
          return STEP_ON;
        }
      PushValue(KIND_UNDEFINED, 0);
      return STEP_ON;
    }
    case ACTION_INSTANCE_OF:
    case ACTION_CAST_OP: {
      SFNC* f = nullptr;
      unsigned k;
      // The two actions have their operands the other way round: INSTANCE_OF has the function on
      // top, CAST_OP the object. Both hold only if the constructor member found through the object
      // is that very function.
      if (op == ACTION_INSTANCE_OF) {
        f = PopFunctionReference(run);
        k = PopValue(a);
      } else {
        k = PopValue(a);
        f = PopFunctionReference(run);
      }
      SOBJ* o = ObjectOf(k, a);
      bool holds = false;
      if (o && f)
        if (SVRB* m = GetMember(o, Predefined(ATOM_CONSTRUCTOR), -1, 0)) holds = FunctionOf(m->kind, m->payload) == f;
      if (op == ACTION_INSTANCE_OF)
        pushBool(holds);
      else
        holds ? PushObject(o) : PushValue(KIND_UNDEFINED, 0);
      return STEP_ON;
    }
    case ACTION_IMPLEMENTS_OP: {
      // The stack holds the constructor on top, then the count, then the interfaces. Every
      // reference is popped even when it names no function, to keep the stack in step; such
      // entries are left out of the list.
      SFNC* constructor = PopFunctionReference(run);
      int n = PopCount();
      SOBJ* list = NewObject(SOBJ_ARRAY);
      for (int i = 0; i < n; i++) {
        SFNC* f = PopFunctionReference(run);
        if (f && list) AddMember(list, nullptr, i, KIND_FUNCTION, Word(f));
      }
      if (constructor && list)
        if (SVRB* proto = constructor->members.FindOwn(Predefined(ATOM_PROTOTYPE)))
          if (SOBJ* o = ObjectOf(proto->kind, proto->payload))
            AddMember(o, Predefined(ATOM_INTERFACES), -1, KIND_OBJECT, Word(list));
      return STEP_ON;
    }
    case ACTION_EXTENDS: {
      // The superclass is on top of the stack. The new object links to the superclass and its
      // prototype and then becomes the subclass's prototype, so methods the script sets on that
      // prototype afterwards land on this object.
      SFNC* superclass = PopFunctionReference(run);
      SFNC* subclass = PopFunctionReference(run);
      SOBJ* p = NewObject(SOBJ_PLAIN);
      if (!p) return STEP_ON;
      if (superclass) {
        AddMember(p, Predefined(ATOM_SUPER_CONSTRUCTOR), -1, KIND_FUNCTION, Word(superclass));
        if (SVRB* proto = superclass->members.FindOwn(Predefined(ATOM_PROTOTYPE))) {
          SVRB copy = *proto;
          AddMember(p, Predefined(ATOM_PROTO), -1, copy.kind, copy.payload);
        }
      }
      if (subclass) AddMember(&subclass->members, Predefined(ATOM_PROTOTYPE), -1, KIND_OBJECT, Word(p));
      return STEP_ON;
    }
    case ACTION_DEFINE_FUNCTION: DefineFunction(run, data, size, 0, next); return STEP_ON;
    case ACTION_DEFINE_FUNCTION2: DefineFunction(run, data, size, 1, next); return STEP_ON;
    case ACTION_CALL_FUNCTION: CallAction(run, 0); return STEP_ON;
    case ACTION_CALL_METHOD: CallAction(run, 1); return STEP_ON;
    case ACTION_RETURN: {
      unsigned k = PopValue(a);
      // Only filled in here; InvokeFunction pushes it once the run has ended. Runs without a place
      // for a result still take the value off the stack.
      if (run.result) run.result->Set(k, a);
      return STEP_END;
    }
    case ACTION_JUMP:
    case ACTION_IF: {
      if (size < 2) return STEP_ON;
      // A signed offset, low byte first, counted from the record after this one: the bytes FB FF
      // mean -5. In a jump record of five bytes at 10, next is 15, so -5 leads back to the jump
      // itself.
      int offset = int16_t(uint16_t(data[0] | data[1] << 8));
      if (op == ACTION_IF) {
        unsigned k = PopValue(a);
        if (!Integrize(k, a)) return STEP_ON;
      }
      next += offset;
      return STEP_ON;
    }
    default:
      // An unknown action is logged and passed over, which works because its length was already
      // read from the record.
      Log("Action: %d", int(op));
      return STEP_ON;
  }
}
