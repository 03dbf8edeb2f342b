// Native functions, constructors and methods, found by the exact text of
// their name: timers, number parsing, Array, Color and Date, and the
// methods of clips, dates, strings and arrays.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include "ActionRun.h"
#include "Player.h"
#include "Timeline.h"

namespace {
// Arguments past this number are still taken off the stack, but their values are dropped.
constexpr int MaxNativeArguments = 32;
constexpr int DateArguments = 6;

// Reading past the count or past the kept values gives undefined with payload 0, so handlers may
// index freely. With 40 arguments, count is 40 and Kind(35) is undefined.
struct ARGS {
  int count = 0;  // all arguments, kept or not
  SSTK value[MaxNativeArguments] = {};
  unsigned Kind(int i) const { return i < count && i < MaxNativeArguments ? unsigned(value[i].kind) : unsigned(KIND_UNDEFINED); }
  long Payload(int i) const { return i < count && i < MaxNativeArguments ? value[i].payload : 0; }
};

}  // namespace

// The call's context: this, its arguments and what it pushed.
struct ECALL {
  // A handler reports through two fields: pushed becomes nonzero once a result is on the stack,
  // and flags gathers the bits InvokeNative returns. A handler that leaves pushed at zero gets
  // undefined pushed for it, along with a log line.
  EVLT& e;
  ATOM name;
  const char* text;
  unsigned kind;
  long payload;
  ARGS args;
  int pushed = 0;
  int flags = 0;

  double Number(int i) const { return EVLT::Numerize(args.Kind(i), args.Payload(i)); }
  int Integer(int i) const { return EVLT::Integrize(args.Kind(i), args.Payload(i)); }
  ATOM Text(int i) { return e.Stringize(args.Kind(i), args.Payload(i)); }
  SOBJ* Object(int i) const { return EVLT::ObjectOf(args.Kind(i), args.Payload(i)); }
  SOBJ* Self() const { return EVLT::ObjectOf(kind, payload); }
  void Push(unsigned k, long p) { pushed |= e.PushValue(k, p); }
  void PushUndefined() { Push(KIND_UNDEFINED, 0); }
  void PushInt(long v) { Push(KIND_INTEGER, long(int32_t(v))); }
  void PushNumber(double d) { Push(KIND_NUMBER, EVLT::NumberBits(d)); }
  // When MakeText gives no atom nothing is pushed, and the call ends with the undefined that
  // InvokeNative supplies.
  void PushText(const char* s, long n) {
    if (ATOM a = e.MakeText(s, n)) Push(KIND_STRING, EVLT::Word(a));
  }
};

namespace {
// Clip this: a clip object whose role has a timeline.
TALE* ClipTimeline(const ECALL& c) { return EVLT::TimelineOf(c.Self()); }

// Returns true once the name is one of the constructors, even if the arguments were unusable and
// nothing was pushed. False sends the name on to the next group of handlers.
bool Constructor(ECALL& c) {
  SOBJ* o = c.Self();
  const char* t = c.text;
  // Only the fresh object of a new retypes: called as a function, a
  // constructor would turn its this (a clip, an array, a plain object) into
  // another kind.
  if (o && (o->kind != SOBJ_PLAIN || o != c.e.constructing)) o = nullptr;
  if (!std::strcmp(t, "Array")) {
    // Called as a function (no fresh object): the result is a new array.
    bool called = !o;
    if (called && !(o = c.e.NewObject(SOBJ_ARRAY))) return true;
    o->kind = SOBJ_ARRAY;
    unsigned k0 = c.args.Kind(0);
    // A single number is a length, not an element: 3 adds an undefined member at position 2, and
    // zero or less leaves the array empty. Other argument lists become the elements, so a single
    // string is an element as well.
    if (c.args.count == 1 && (k0 == KIND_INTEGER || k0 == KIND_NUMBER)) {
      int n = c.Integer(0);
      if (n > 0) c.e.AddMember(o, nullptr, n > MaxArrayPosition ? MaxArrayPosition : n - 1, KIND_UNDEFINED, 0);
    } else {
      for (int i = 0; i < c.args.count; i++) c.e.AddMember(o, nullptr, -1, c.args.Kind(i), c.args.Payload(i));
    }
    // Under new the object was retyped in place, so undefined is enough as the result. A plain
    // call has to hand over the array it made.
    called ? c.Push(KIND_OBJECT, EVLT::Word(o)) : c.PushUndefined();
    return true;
  }
  if (!std::strcmp(t, "Color")) {
    SOBJ* target = c.Object(0);
    if (o && c.args.count >= 1 && target) {
      // The fresh object takes over the kind and data of its target and keeps no link to the
      // target object itself.
      o->kind = target->kind;
      o->data = target->data;
      c.PushUndefined();
    }
    return true;
  }
  if (!std::strcmp(t, "Date")) {
    if (!o) return true;
    o->kind = SOBJ_DATE;
    long seconds;
    // The date is held in whole seconds. A single integer counts milliseconds, and the division
    // drops the rest toward zero: 5999 becomes 5.
    if (c.args.count == 1 && c.args.Kind(0) == KIND_INTEGER) {
      seconds = long(int32_t(c.args.Payload(0))) / 1000;
    } else if (c.args.count > 2 && c.args.Kind(0) == KIND_INTEGER) {
      // Order is year, month, day, hour, minute, second; a part that is absent or not an integer
      // stays 0. Months count from 0 as in struct tm, and mktime carries overflow, so year 2004
      // with month 12 and day 1 is 1 January 2005. The parts are read as local time, matching the
      // getters, which use localtime_r.
      int part[DateArguments] = {};
      for (int i = 0; i < DateArguments; i++)
        if (c.args.Kind(i) == KIND_INTEGER) part[i] = int32_t(c.args.Payload(i));
      struct tm tm = {};
      tm.tm_year = part[0] - 1900;
      tm.tm_mon = part[1];
      tm.tm_mday = part[2];
      tm.tm_hour = part[3];
      tm.tm_min = part[4];
      tm.tm_sec = part[5];
      tm.tm_isdst = 0;
      seconds = long(mktime(&tm));
    } else {
      // Any other argument list, an empty one included, takes the current time.
      seconds = long(c.e.Now() / 1000);
    }
    o->data = seconds;
    c.PushUndefined();
    return true;
  }
  return false;
}

// These names are matched whatever this is, and before the clip, date, array and string methods,
// so a method given one of these names there would not be reached.
bool GlobalFunction(ECALL& c) {
  const char* t = c.text;
  FLSH* player = c.e.player;
  if (!std::strcmp(t, "setInterval")) {
    SFNC* f = EVLT::FunctionOf(c.args.Kind(0), c.args.Payload(0));
    int ms = c.Integer(1);
    // Needs an object as this, a function and a positive period; otherwise no timer is made and no
    // id is pushed. Arguments from the third on are collected in order in an object for the timer:
    // with (f, 100, "a") it has the one member "a".
    if (c.kind == KIND_OBJECT && c.args.count >= 2 && f && ms > 0) {
      SOBJ* extra = nullptr;
      if (c.args.count > 2 && (extra = c.e.NewObject(SOBJ_PLAIN)))
        for (int i = 2; i < c.args.count; i++) c.e.AddMember(extra, nullptr, -1, c.args.Kind(i), c.args.Payload(i));
      c.PushInt(long(player->AddTimer(f, c.Self(), extra, ms)));
    }
    return true;
  }
  if (!std::strcmp(t, "clearInterval")) {
    if (c.args.count >= 1 && c.Integer(0) > 0) {
      player->RemoveTimer(unsigned(c.Integer(0)));
      c.PushUndefined();
    }
    return true;
  }
  if (!std::strcmp(t, "registerClass")) {
    if (c.args.count >= 2 && c.args.Kind(0) == KIND_STRING && c.args.Kind(1) == KIND_FUNCTION) {
      // Registration here is just a member of the global object: the function is stored under the
      // text of the first argument.
      c.e.SetMember(c.e.Global(), EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0)), -1, KIND_FUNCTION,
                    c.args.Payload(1));
      c.PushUndefined();
    }
    return true;
  }
  if (!std::strcmp(t, "max") || !std::strcmp(t, "min")) {
    if (c.args.count < 2) return true;
    bool max = t[1] == 'a';
    unsigned ka = c.args.Kind(0), kb = c.args.Kind(1);
    // Integers and booleans compare as 32-bit values and give an integer, so the max of true and 0
    // is 1. With any other kind on either side both become doubles.
    auto intLike = [](unsigned k) { return k == KIND_INTEGER || k == KIND_BOOLEAN; };
    if (intLike(ka) && intLike(kb)) {
      int32_t a = int32_t(c.args.Payload(0)), b = int32_t(c.args.Payload(1));
      c.PushInt(max ? (a > b ? a : b) : (a < b ? a : b));
    } else {
      double a = c.Number(0), b = c.Number(1);
      c.PushNumber(max ? (a > b ? a : b) : (b > a ? a : b));
    }
    return true;
  }
  if (!std::strcmp(t, "round")) {
    if (c.args.count >= 1) c.PushInt(SaturateInt(c.Number(0) + 0.5));
    return true;
  }
  if (!std::strcmp(t, "parseInt") || !std::strcmp(t, "parseFloat")) {
    ATOM s = EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0));
    if (!s) return true;
    if (t[5] == 'I') {
      int radix = c.args.count > 1 ? c.Integer(1) : 0;
      // Radix 0 lets strtol choose from the prefix: "0x1F" gives 31 and "010" gives 8. A radix
      // that strtol does not accept, such as 1 or 40, is treated as 0.
      if (radix != 0 && (radix < 2 || radix > 36)) radix = 0;
      c.PushInt(std::strtol(EVLT::TextOf(s), nullptr, radix));
    } else {
      c.PushNumber(std::atof(EVLT::TextOf(s)));
    }
    return true;
  }
  return false;
}

void Jump(ECALL& c, TALE* t, bool play) {
  // A label or a path is no frame here (GotoFrame2 takes them): the
  // diagnostic names the text that did not move the timeline.
  if (ATOM text = c.args.count >= 1 ? EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0)) : nullptr)
    if (!std::isdigit(static_cast<unsigned char>(EVLT::TextOf(text)[0]))) c.e.Log("JumpText: %s", EVLT::TextOf(text));
  // Scripts count frames from 1 and the timeline from 0, so 1 jumps to frame 0. With no argument,
  // or a frame outside the timeline, the position stays and just the playing state changes.
  long f = c.args.count >= 1 ? long(c.Integer(0)) - 1 : -1;
  if (f >= 0 && f < t->frameCount)
    c.flags |= EVLT::JumpTo(t, int(f), play);
  else
    t->state = play ? TALE_PLAYING : TALE_STOPPED;
  c.PushUndefined();
}

// Takes a fraction or a percentage: 0.5 stays 0.5 and 50 becomes 0.5. Exactly 1 means opaque, not
// one percent, and the small margin keeps a rounded 1 on the fraction side. A missing argument is
// opaque.
double Alpha(ECALL& c, int i) {
  double alpha = c.args.count > i ? c.Number(i) : 1.0;
  return alpha > 1.00001 ? alpha / 100 : alpha;
}

// Returns false when this has no timeline or the name is unknown, so the later handlers still get
// their turn. Branches with a result of their own push it and return; the others fall through to
// the shared undefined at the end.
bool ClipMethod(ECALL& c) {
  TALE* t = ClipTimeline(c);
  const char* n = c.text;
  if (!t) return false;
  ROLE* role = t->role;
  FLSH* player = c.e.player;
  auto placed = [&](int r) {
    // A zero result from the display list means nothing changed, so no display flag is raised for
    // it.
    if (r) c.flags |= RUN_DISPLAY | r;
  };
  // The clip a placement made, as the call's result; undefined when none.
  auto pushMade = [&](SCNR& list, int depth, int r) {
    ROLE* role = r ? list.LayRoleAt(depth) : nullptr;
    if (role && role->object)
      c.Push(KIND_OBJECT, EVLT::Word(role->object));
    else
      c.PushUndefined();
  };
  // Roles keep their depths in 16 bits: a script places from 0 up to what they hold.
  // Scripts and the timeline share one space of depths: the log says when a
  // script places at the depth of a role the timeline placed, or below one.
  auto scriptDepth = [&](int depth, const char* method) {
    if (depth < 0 || depth > INT16_MAX) {
      c.e.Log("ScriptDepth: %s at depth %d refused", method, depth);
      return false;
    }
    // Just the range check above refuses a depth. Both scans only log, and the second stops at the
    // first deeper timeline role it meets.
    for (ROLE* r = t->list.first; r; r = r->next)
      if (r->depth == depth && (r->placementFlags & PLACE_CHARACTER))
        c.e.Log("DepthTaken: %s at depth %d takes the timeline's role %s", method, depth,
                r->name ? EVLT::TextOf(r->name) : "");
    for (ROLE* r = t->list.first; r; r = r->next)
      if (r->depth > depth && (r->placementFlags & PLACE_CHARACTER)) {
        c.e.Log("DepthSpace: %s at depth %d below the timeline's depth %d", method, depth, int(r->depth));
        break;
      }
    return true;
  };
  // Export names match as written; the log says when only case differs.
  auto noteExportCase = [&](ATOM name) {
    for (ACTR_EXPR* x = player->exports.FirstItem(); x && name; x = player->exports.NextItem())
      if (x->name && x->character && x->character->IsSprite() && !strcasecmp(EVLT::TextOf(x->name), EVLT::TextOf(name))) {
        c.e.Log("ExportCase: %s differs from %s by case", EVLT::TextOf(name), EVLT::TextOf(x->name));
        return;
      }
  };
  if (!std::strcmp(n, "attachMovie")) {
    int depth = c.Integer(2);
    // The arguments are the export name, the new clip's name, the depth and an optional initial
    // object. With wrong kinds or a refused depth nothing is placed or pushed.
    if (c.args.count >= 3 && c.args.Kind(0) == KIND_STRING && c.args.Kind(1) == KIND_STRING && scriptDepth(depth, n)) {
      ATOM exported = EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0));
      int r = 0;
      ACTR* sprite = player->FindActor(exported, nullptr, ACTR_SPRITE);
      if (!sprite) noteExportCase(exported);
      if (sprite) {
        // The clip takes the place of what the depth held; the members of
        // the initial object (its fourth argument) are set on it.
        if (t->list.LayRoleAt(depth)) r |= t->list.RemoveObject(nullptr, depth);
        int made = t->list.PlaceObject(sprite, depth, EVLT::AtomOf(c.args.Kind(1), c.args.Payload(1)), nullptr, nullptr,
                                       0, 0, 0, nullptr, 0, nullptr, 0);
        ROLE* clip = made ? t->list.LayRoleAt(depth) : nullptr;
        if (SOBJ* init = clip && clip->object ? c.Object(3) : nullptr)
          for (LIST<SVRB>::NODE* m = init->members.first; m; m = m->next)
            c.e.SetMember(clip->object, m->item.name, -1, m->item.kind, m->item.payload);
        // The bits of the removal are kept even when the placement fails, so that the emptied
        // depth is still reported. pushMade gets the placement's result alone, or it could take
        // the removal for a new clip.
        r |= made;
        placed(r);
        pushMade(t->list, depth, made);
      } else {
        pushMade(t->list, depth, 0);
      }
    }
    return true;
  }
  if (!std::strcmp(n, "createEmptyMovieClip")) {
    int depth = c.Integer(1);
    if (c.args.count >= 2 && c.args.Kind(0) == KIND_STRING && scriptDepth(depth, n)) {
      // Each empty clip is placed from the player's one emptySprite. Unlike attachMovie, this
      // passes PLACE_MOVE and does not remove the depth's role first.
      int r = t->list.PlaceObject(player->emptySprite, depth, EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0)), nullptr,
                                  nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MOVE);
      placed(r);
      pushMade(t->list, depth, r);
    }
    return true;
  }
  if (!std::strcmp(n, "duplicateMovieClip")) {
    if (!role->list || c.args.count < 2 || c.args.Kind(0) != KIND_STRING) return true;
    int depth = c.Integer(1);
    // Duplicating onto the clip's own depth would put the copy in the place of its source, so the
    // call ends here without a result.
    if (depth == role->depth) return true;
    // The copy becomes a sibling: it goes into the list that holds the source role, not into the
    // source's own list, and starts with the source's matrix, colour transform and event handlers.
    SCNR* list = role->list;
    list->NoteDuplicateOf(role);
    int r = list->PlaceObject(role->character, depth, EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0)), role->matrix,
                              role->transform, 0, 0, 0, nullptr, t->eventMask, t->handlers, PLACE_MOVE);
    if (r) {
      ROLE* made = list->LayRoleAt(depth);
      if (made && made->timeline && made->object) {
        if (!t->IsValid()) made->timeline->list.Replicate(t->list);
        if (SOBJ* init = c.Object(2))
          for (LIST<SVRB>::NODE* m = init->members.first; m; m = m->next)
            c.e.SetMember(made->object, m->item.name, -1, m->item.kind, m->item.payload);
      }
      placed(r);
    }
    pushMade(*list, depth, r);
    return true;
  }
  if (!std::strcmp(n, "beginFill")) {
    if (c.args.count < 1) return true;
    // The slots of MakeDrawing change meaning with the command. A fill passes alpha fifth and
    // colour sixth, a line style adds its width as the fourth, and a curve uses the second to
    // fifth for its two points.
    t->MakeDrawing(DRAW_BEGIN_FILL, 0, 0, 0, Alpha(c, 1), c.Integer(0));
  } else if (!std::strcmp(n, "endFill")) {
    t->MakeDrawing(DRAW_END_FILL, 0, 0, 0, 0, 0);
  } else if (!std::strcmp(n, "lineStyle")) {
    if (c.args.count < 2) return true;
    t->MakeDrawing(DRAW_LINE_STYLE, 0, 0, c.Number(0), Alpha(c, 2), c.Integer(1));
  } else if (!std::strcmp(n, "moveTo") || !std::strcmp(n, "lineTo")) {
    if (c.args.count < 2) return true;
    t->MakeDrawing(n[0] == 'm' ? DRAW_MOVE_TO : DRAW_LINE_TO, c.Number(0), c.Number(1), 0, 0, 0);
  } else if (!std::strcmp(n, "curveTo")) {
    if (c.args.count < 4) return true;
    t->MakeDrawing(DRAW_CURVE_TO, c.Number(0), c.Number(1), c.Number(2), c.Number(3), 0);
  } else if (!std::strcmp(n, "getBounds")) {
    AREA box;
    TALE* target = EVLT::TimelineOf(c.Object(0));
    if (target) {
      AREA source;
      t->list.LayArea(source);
      MTRX m;
      int steps = 0;
      // Climbs from the parent toward the target, applying each ancestor's matrix after those
      // gathered so far. Combine needs a matrix distinct from both inputs, hence the temporary.
      // MaxNesting bounds the climb.
      for (TALE* up = t->parent; up && up != target && steps <= MaxNesting; up = up->parent, steps++) {
        MTRX combined;
        combined.Combine(m, up->list.matrix);
        m = combined;
      }
      AREA mapped;
      m.CumulateArea(source, mapped);
      // Twips become pixels, 20 to one, truncated toward zero: 410 gives 20 and -30 gives -1.
      box.left = mapped.left / 20;
      box.top = mapped.top / 20;
      box.right = mapped.right / 20;
      box.bottom = mapped.bottom / 20;
    } else {
      t->list.LayPlacement(nullptr, box);
    }
    SOBJ* array = c.e.NewObject(SOBJ_ARRAY);
    if (array)
      for (int v : {box.left, box.top, box.right, box.bottom}) c.e.AddMember(array, nullptr, -1, KIND_INTEGER, v);
    c.Push(KIND_OBJECT, EVLT::Word(array));
    return true;
  } else if (!std::strcmp(n, "getBytesLoaded")) {
    c.PushInt(t->LayLoadSize());
    return true;
  } else if (!std::strcmp(n, "getBytesTotal")) {
    c.PushInt(t->LayDataSize());
    return true;
  } else if (!std::strcmp(n, "gotoAndPlay") || !std::strcmp(n, "gotoAndStop")) {
    Jump(c, t, n[7] == 'P');
    return true;
  } else if (!std::strcmp(n, "play")) {
    t->Continue();
  } else if (!std::strcmp(n, "stop")) {
    t->Pause();
  } else if (!std::strcmp(n, "hittest")) {
    TALE* other = EVLT::TimelineOf(c.Object(0));
    if (!other) return true;
    AREA a, b;
    // Both boxes must come from the same call, as boxes laid in different ways could not be
    // compared. Clips under one parent use LayArea, others LayPlacement.
    if (t->parent == other->parent) {
      t->list.LayArea(a);
      other->list.LayArea(b);
    } else {
      t->list.LayPlacement(nullptr, a);
      other->list.LayPlacement(nullptr, b);
    }
    c.Push(KIND_BOOLEAN, a.Intersects(b) ? 1 : 0);
    return true;
  } else if (!std::strcmp(n, "loadMovie")) {
    ATOM address = EVLT::AtomOf(c.args.Kind(0), c.args.Payload(0));
    // The clip's own name is passed along as the target of the fetch, so an unnamed clip cannot
    // load.
    if (!role->name || !address) return true;
    player->FetchDocument(EVLT::TextOf(address), FETCH_MOVIE, EVLT::TextOf(role->name), t, 0);
  } else if (!std::strcmp(n, "setTransform")) {
    SOBJ* o = c.Object(0);
    if (!o) return true;
    // Starting from the current transform lets members that the object lacks keep their present
    // values.
    TNLZ x = t->list.transform;
    // The order must match the index computed below: the letter picks the channel and a "b" adds
    // 4. So "ra" sets part 0, mulRed, and "gb" sets part 1 + 4 = 5, addGreen.
    int32_t* part[8] = {&x.mulRed, &x.mulGreen, &x.mulBlue, &x.mulAlpha, &x.addRed, &x.addGreen, &x.addBlue, &x.addAlpha};
    static const char letters[] = "rgba";
    for (LIST<SVRB>::NODE* m = o->members.first; m; m = m->next) {
      if (!m->item.name || m->item.kind == KIND_UNDEFINED || EVLT::LengthOf(m->item.name) != 2) continue;
      const char* s = EVLT::TextOf(m->item.name);
      // For a zero byte strchr would find the terminator of letters and give index 4, which
      // together with a "b" runs past the table.
      const char* letter = s[0] ? std::strchr(letters, s[0]) : nullptr;
      if (!letter || (s[1] != 'a' && s[1] != 'b')) continue;
      *part[(letter - letters) + (s[1] == 'b' ? 4 : 0)] = EVLT::Integrize(m->item.kind, m->item.payload);
    }
    t->list.SetTransform(x);
  } else {
    return false;
  }
  c.PushUndefined();
  return true;
}

// Names that do not start with "g" return false and go on to the string methods. One that does
// ends here, and an unknown getter gets undefined from InvokeNative.
bool DateMethod(ECALL& c) {
  SOBJ* o = c.Self();
  if (!o || o->kind != SOBJ_DATE) return false;
  const char* n = c.text;
  if (!std::strcmp(n, "getTime")) {
    // Pushed as a double, since present times in milliseconds do not fit the 32 bits of an integer
    // value.
    c.PushNumber(double(o->data) * 1000);
    return true;
  }
  if (n[0] != 'g') return false;
  time_t seconds = time_t(o->data);
  struct tm tm;
  if (!localtime_r(&seconds, &tm)) return true;
  // Zero follows from the whole seconds kept in the object. Of the others, getMonth counts from 0
  // and getYear from 1900, so 2004 gives 104.
  if (!std::strcmp(n, "getMilliseconds")) c.PushInt(0);
  else if (!std::strcmp(n, "getSeconds")) c.PushInt(tm.tm_sec);
  else if (!std::strcmp(n, "getMinutes")) c.PushInt(tm.tm_min);
  else if (!std::strcmp(n, "getHours")) c.PushInt(tm.tm_hour);
  else if (!std::strcmp(n, "getDate")) c.PushInt(tm.tm_mday);
  else if (!std::strcmp(n, "getMonth")) c.PushInt(tm.tm_mon);
  else if (!std::strcmp(n, "getYear")) c.PushInt(tm.tm_year);
  else if (!std::strcmp(n, "getFullYear")) c.PushInt(tm.tm_year + 1900L);
  return true;
}

bool ArrayMethod(ECALL& c) {
  SOBJ* o = c.Self();
  if (!o || o->kind != SOBJ_ARRAY) return false;
  EVLT& e = c.e;
  const char* n = c.text;
  if (!std::strcmp(n, "concat")) {
    SOBJ* other = c.Object(0);
    // An array joined to itself is turned away too: the loop below would append to the list it is
    // walking and not reach its end.
    if (!other || other->kind != SOBJ_ARRAY || other == o) return false;  // the string rule
    for (LIST<SVRB>::NODE* m = other->members.first; m; m = m->next)
      if (SVRB* copy = e.AddMember(o, m->item.name, -1, m->item.kind, m->item.payload)) copy->extra = m->item.extra;
  } else if (!std::strcmp(n, "join")) {
    ATOM separator = c.args.count ? c.Text(0) : nullptr;
    const char* sep = separator ? EVLT::TextOf(separator) : ",";
    long sepLength = separator ? EVLT::LengthOf(separator) : 1;
    std::string joined;
    for (LIST<SVRB>::NODE* m = o->members.first; m; m = m->next) {
      ATOM text = e.Stringize(m->item.kind, m->item.payload);
      if (!text) continue;
      // Stops before the element that would pass the limit, so the text is cut between elements
      // and not inside one.
      if (long(joined.size()) + sepLength + EVLT::LengthOf(text) > MaxStringLength) break;
      if (!joined.empty()) joined.append(sep, size_t(sepLength));
      joined.append(EVLT::TextOf(text), size_t(EVLT::LengthOf(text)));
    }
    c.PushText(joined.data(), long(joined.size()));
    return true;
  } else if (!std::strcmp(n, "pop")) {
    LIST<SVRB>::NODE* last = o->members.GetLastNode();
    if (!last) {
      c.PushUndefined();
      return true;
    }
    // Copied first, because the node is gone by the time the kind and payload are pushed.
    SVRB v = last->item;
    o->members.RemoveNode(last);
    e.Refund(1);
    c.Push(v.kind, v.payload);
    return true;
  } else if (!std::strcmp(n, "push")) {
    // The position is read from the count on each pass, so every argument lands behind the one
    // before it.
    for (int i = 0; i < c.args.count; i++)
      e.AddMember(o, nullptr, o->members.count, c.args.Kind(i), c.args.Payload(i));
  } else if (!std::strcmp(n, "reverse")) {
    std::vector<SVRB> items;
    // Nodes stay where they are and only their items move: for 1, 2, 3 the first node receives
    // items[2], the value 3.
    for (LIST<SVRB>::NODE* m = o->members.first; m; m = m->next) items.push_back(m->item);
    size_t i = items.size();
    for (LIST<SVRB>::NODE* m = o->members.first; m && i > 0; m = m->next) m->item = items[--i];
  } else if (!std::strcmp(n, "sort")) {
    // The members are sorted as a snapshot: a compare function that
    // changes the array cannot free what is being sorted.
    std::vector<SVRB> items;
    for (LIST<SVRB>::NODE* m = o->members.first; m; m = m->next) items.push_back(m->item);
    SFNC* compare = EVLT::FunctionOf(c.args.Kind(0), c.args.Payload(0));
    size_t count = items.size();
    // A bubble sort with a fixed number of passes, so a compare function that contradicts itself
    // cannot keep it running. Just a strictly greater left element moves, which leaves equal ones
    // in their order. 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3 within the first pass.
    for (size_t pass = 0; pass + 1 < count; pass++) {
      size_t a = 0;
      for (size_t step = 0; step + 1 < count && a + 1 < count; step++) {
        SVRB& x = items[a];
        SVRB& y = items[a + 1];
        bool down;
        if (compare) {
          // Pushed last argument first and the count on top, the order in which InvokeNative also
          // takes arguments off. The function thus gets x, the left element, as its first
          // argument, and a positive answer moves x to the right.
          bool ok = e.PushValue(y.kind, y.payload) && e.PushValue(x.kind, x.payload) && e.PushValue(KIND_INTEGER, 2);
          int ran = ok ? e.InvokeFunction(compare, o) : 0;
          long r;
          unsigned k = ok ? e.PopValue(r) : unsigned(KIND_UNDEFINED);
          down = ok && ran && k != KIND_STRING && EVLT::Integrize(k, r) > 0;
          if (e.stopped) break;
        } else {
          // Without a compare function the elements are ordered by their texts, numbers included.
          // A pair in which either text is missing stays as it is.
          ATOM tx = e.Stringize(x.kind, x.payload), ty = e.Stringize(y.kind, y.payload);
          down = tx && ty && strfcmp(EVLT::TextOf(tx), EVLT::TextOf(ty), -1) > 0;
        }
        if (down) std::swap(items[a], items[a + 1]);
        a++;
      }
    }
    // Written back over what the array holds now, member by member.
    size_t i = 0;
    // If the compare function shortened the array, the surplus sorted items are dropped; members
    // beyond the snapshot's count keep their values.
    for (LIST<SVRB>::NODE* m = o->members.first; m && i < count; m = m->next, i++) m->item = items[i];
  } else {
    return false;
  }
  c.PushUndefined();
  return true;
}

// Last in the chain: this may be of any kind and is turned into text, so numbers and objects whose
// own handlers declined the name also arrive here. The return value is not used by InvokeNative,
// which looks at pushed instead.
bool StringMethod(ECALL& c) {
  const char* n = c.text;
  EVLT& e = c.e;
  if (!std::strcmp(n, "toNumber")) {
    double v = EVLT::Numerize(c.kind, c.payload);
    int i = EVLT::Integrize(c.kind, c.payload);
    // A whole value within int range is pushed as an integer, so 7.0 gives 7. 7.5 and NaN fail the
    // comparison and stay doubles.
    v == double(i) ? c.PushInt(i) : c.PushNumber(v);
    return true;
  }
  if (!std::strcmp(n, "toString")) {
    c.Push(KIND_STRING, EVLT::Word(e.Stringize(c.kind, c.payload)));
    return true;
  }
  ATOM self = e.Stringize(c.kind, c.payload);
  if (!self) return false;
  std::string s(EVLT::TextOf(self), size_t(EVLT::LengthOf(self)));
  long length = long(s.size());
  auto cut = [&](long start, long count) {
    // A start outside the text gives an empty string, and a negative count means up to the end.
    if (start < 0 || start >= length) return std::string();
    std::string rest = s.substr(size_t(start));
    if (count >= 0 && size_t(count) < rest.size()) rest.resize(size_t(count));
    return rest;
  };
  if (!std::strcmp(n, "charAt")) {
    if (c.args.count < 1) return true;
    int i = c.Integer(0);
    char ch = i >= 0 && i < length ? s[size_t(i)] : 0;
    c.PushText(&ch, 1);
  } else if (!std::strcmp(n, "concat")) {
    ATOM other = c.args.count ? c.Text(0) : nullptr;
    if (!other || length + EVLT::LengthOf(other) > MaxStringLength) return true;
    s.append(EVLT::TextOf(other), size_t(EVLT::LengthOf(other)));
    c.PushText(s.data(), long(s.size()));
  } else if (!std::strcmp(n, "indexOf") || !std::strcmp(n, "lastIndexOf")) {
    ATOM sub = c.args.count ? c.Text(0) : nullptr;
    if (!sub) return true;
    long start = c.args.count > 1 ? c.Integer(1) : 0;
    std::string needle(EVLT::TextOf(sub), size_t(EVLT::LengthOf(sub)));
    long found = -1;
    if (!needle.empty() && start >= 0 && start <= length) {
      size_t at = s.find(needle, size_t(start));
      // The last match is found by searching forward and keeping the latest hit. Moving on by one
      // byte lets matches overlap: "aa" in "aaa" is found at 0 and then at 1.
      if (n[0] == 'l')
        while (at != std::string::npos) {
          found = long(at);
          at = s.find(needle, at + 1);
        }
      else
        found = at == std::string::npos ? -1 : long(at);
    }
    c.PushInt(found);
  } else if (!std::strcmp(n, "split")) {
    ATOM separator = c.args.count ? c.Text(0) : nullptr;
    if (!separator) return true;
    char sep = EVLT::TextOf(separator)[0];
    SOBJ* array = e.NewObject(SOBJ_ARRAY);
    if (!array) return true;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); i++)
      if (s[i] == sep) {
        // The piece runs from the last cut up to the separator, which is left out: in "a,b" the
        // cut at 1 gives "a" and from becomes 2. Two separators in a row give an empty element.
        e.AddMember(array, nullptr, -1, KIND_STRING, EVLT::Word(e.MakeText(s.data() + from, long(i - from))));
        from = i + 1;
      }
    // The text after the last separator is an element too.
    e.AddMember(array, nullptr, -1, KIND_STRING, EVLT::Word(e.MakeText(s.data() + from, long(s.size() - from))));
    c.Push(KIND_OBJECT, EVLT::Word(array));
  } else if (!std::strcmp(n, "substr") || !std::strcmp(n, "substring")) {
    if (c.args.count < 2) return true;
    long start = c.Integer(0), second = c.Integer(1);
    // n[6] is the terminator of "substr" but a letter in "substring", whose second argument is an
    // end and not a count. On "hello" with 1 and 3, substr gives "ell" and substring "el".
    std::string r = cut(start, n[6] ? second - start : second);
    c.PushText(r.data(), long(r.size()));
  } else if (!std::strcmp(n, "toLowerCase") || !std::strcmp(n, "toUpperCase")) {
    // The cast matters because these functions are undefined for negative values, which bytes
    // above 127 have where char is signed.
    for (char& ch : s) ch = char(n[2] == 'L' ? std::tolower(static_cast<unsigned char>(ch))
                                              : std::toupper(static_cast<unsigned char>(ch)));
    c.PushText(s.data(), long(s.size()));
  } else {
    return false;
  }
  return true;
}
}  // namespace

// Takes the count and then the arguments off the stack, the first argument uppermost, and leaves
// one result there. The returned flags tell the caller about display changes and jumps.
int EVLT::InvokeNative(ATOM name, unsigned kind, long payload) {
  ECALL c{*this, name, TextOf(name), kind, payload, {}};
  long p;
  unsigned k = PopValue(p);
  int count = Integrize(k, p);
  if (count < 0) count = 0;
  // Keeps a count larger than the stack from popping below its bottom.
  if (count > top) count = top;
  c.args.count = count;
  for (int i = 0; i < count; i++) {
    k = PopValue(p);
    if (i < MaxNativeArguments) c.args.value[i] = {long(k), p};
  }
  // Checked after the popping, so that a nameless call still clears its arguments.
  if (!name || !LengthOf(name)) {
    PushValue(KIND_UNDEFINED, 0);
    return 0;
  }
  // The order decides names shared between kinds: concat goes to the array method first and
  // reaches the string method when that declines. A handler must therefore not push before
  // returning false, or the call would leave two results.
  if (!Constructor(c) && !GlobalFunction(c) && !ClipMethod(c) && !DateMethod(c) && !ArrayMethod(c)) StringMethod(c);
  if (!c.pushed) {
    Log("InvokeNative: %s", c.text);
    PushValue(KIND_UNDEFINED, 0);
  }
  return c.flags;
}
