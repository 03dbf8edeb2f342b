// Native properties: positions, scales, frames, names and hooks of clips,
// scroll positions of text fields, lengths of strings and arrays, the key
// object, the player's version and clocks.
#include <cmath>
#include <cstring>
#include <strings.h>
#include <ctime>

#include "ActionValues.h"
#include "Player.h"
#include "Text.h"
#include "Timeline.h"

namespace {
constexpr double TwipsPerPixel = 20.0;
constexpr const char* PlayerVersion = "99999999";

// The predefined atoms' indexes of the clip properties.
enum : int {
  NAME_CURRENT_FRAME = 5,
  NAME_FRAMES_LOADED = 6,
  NAME_TOTAL_FRAMES = 7,
  NAME_URL = 8,
  NAME_VISIBLE = 9,
  NAME_X = 10,
  NAME_Y = 11,
  NAME_XSCALE = 12,
  NAME_YSCALE = 13,
  NAME_ROTATION = 14,
  NAME_WIDTH = 15,
  NAME_HEIGHT = 16,
  NAME_TARGET = 17,
  NAME_NAME = 18,
  NAME_XMOUSE = 19,
  NAME_YMOUSE = 20,
};

// Twips are whole numbers, so half a unit is added before the conversion: 2.25 pixels reach
// SaturateInt as 45.5.
int Twips(double pixels) { return SaturateInt(pixels * TwipsPerPixel + 0.5); }

// Whether a name is a predefined one; older movies' names are case-blind.
bool SameName(ATOM name, ATOM predefined) {
  // Atoms are interned, so equal spellings normally share one pointer and the text need not be
  // compared.
  if (name == predefined) return true;
  if (!SOBJ::caseless || !name || !predefined) return false;
  const TEXT<char>& a = name->LayItem();
  const TEXT<char>& b = predefined->LayItem();
  // Without the equal counts "_x" would match "_xscale", as strncasecmp looks at no more than
  // a.count characters.
  return a.count == b.count && !strncasecmp(a.data, b.data, size_t(a.count));
}
}  // namespace

// The answer is written to the evaluator's one `native` slot and returned by pointer, so the next
// lookup overwrites it: take what is needed before asking again. Null means that the name was not
// answered here, while an undefined value is still an answer. `kind` and `payload` describe the
// value the property is read from, for cases where the object alone does not tell, such as the
// length of a string.
SVRB* EVLT::GetNative(SOBJ* object, ATOM name, unsigned kind, long payload) {
  if (!name || !LengthOf(name) || !player) return nullptr;
  ROLE* role = RoleOf(object);
  TALE* t = role ? role->timeline : nullptr;
  auto answer = [&](unsigned k, long p) {
    native = SVRB();
    native.Set(k, p);
    return &native;
  };
  const ATOM* predefined = player->predefined;
  auto is = [&](int index) { return SameName(name, predefined[index]); };
  const char* text = TextOf(name);
  if (is(ATOM_VERSION)) return answer(KIND_STRING, Word(Intern(PlayerVersion)));
  if (role && is(ATOM_GLOBAL)) return answer(KIND_OBJECT, Word(Global()));
  if (t) {
    if (is(ATOM_ROOT)) {
      // A timeline without an owner is its own root.
      TALE* root = t->owner ? t->owner : t;
      return answer(KIND_OBJECT, Word(root->object));
    }
    // A timeline without a parent still answers, with a null object, so the search ends here.
    if (is(ATOM_PARENT)) return answer(KIND_OBJECT, Word(t->parent ? t->parent->object : nullptr));
    // LayTickFrame counts from zero and the script from one: tick frame 0 reads as 1.
    if (is(NAME_CURRENT_FRAME)) return answer(KIND_INTEGER, t->LayTickFrame() + 1);
    if (is(NAME_FRAMES_LOADED)) return answer(KIND_INTEGER, t->loadedFrames);
    if (is(NAME_TOTAL_FRAMES)) return answer(KIND_INTEGER, t->frameCount);
    if (is(NAME_URL)) return answer(KIND_STRING, Word(t->address));
    // The matrix holds twips, so a translateX of 50 reads as 2.5 pixels.
    if (is(NAME_X)) return answer(KIND_NUMBER, NumberBits(t->list.matrix.translateX / TwipsPerPixel));
    if (is(NAME_Y)) return answer(KIND_NUMBER, NumberBits(t->list.matrix.translateY / TwipsPerPixel));
    // Scales are kept as factors and read as percentages: 0.5 gives 50, and SetNative divides by
    // 100 again.
    if (is(NAME_XSCALE)) return answer(KIND_NUMBER, NumberBits(t->list.matrix.LayScaleX() * 100));
    if (is(NAME_YSCALE)) return answer(KIND_NUMBER, NumberBits(t->list.matrix.LayScaleY() * 100));
    if (is(NAME_ROTATION)) return answer(KIND_NUMBER, NumberBits(t->list.matrix.LayRotation()));
    if (is(NAME_WIDTH)) return answer(KIND_NUMBER, NumberBits(t->list.LayWidth() / TwipsPerPixel));
    if (is(NAME_HEIGHT)) return answer(KIND_NUMBER, NumberBits(t->list.LayHeight() / TwipsPerPixel));
    if (is(NAME_TARGET))
      if (ATOM target = TargetName(t)) return answer(KIND_STRING, Word(target));
    TEXT<char> path;
    if (is(NAME_NAME)) NoteLevelName(t);
    if (is(NAME_NAME) && t->LayName(path, 0)) return answer(KIND_STRING, Word(MakeText(path.data, path.count)));
    // The hook atoms follow one another in the order of t->hooks, so one index serves both;
    // SetNative relies on the same order.
    for (int i = 0; i < HookCount; i++)
      if (is(ATOM_HOOK_FIRST + i)) return answer(KIND_FUNCTION, Word(t->hooks[i]));
  }
  // These also hold for roles without a timeline, so they stand outside the clip's block.
  if (role) {
    if (is(NAME_VISIBLE)) return answer(KIND_BOOLEAN, role->IsVisible() ? 1 : 0);
    if (is(NAME_XMOUSE)) return answer(KIND_INTEGER, CanvasPointer(0));
    if (is(NAME_YMOUSE)) return answer(KIND_INTEGER, CanvasPointer(1));
    if (!std::strcmp(text, "scroll") || !std::strcmp(text, "maxscroll")) {
      ROLE* field = role->character && role->character->IsText() ? role : nullptr;
      // A clip has no scroll position itself; the string it is asked with names a text field on
      // its own list.
      if (!field && t && kind == KIND_STRING) field = t->list.LayRoleFor(AtomOf(kind, payload));
      if (field && field->character && field->character->IsText()) {
        auto* s = static_cast<STXT*>(field->character);
        return answer(KIND_INTEGER, text[0] == 's' ? s->LayScroll() : s->LayMaxScroll());
      }
    }
  }
  if (is(ATOM_PROTOTYPE) && kind == KIND_UNDEFINED) return answer(KIND_OBJECT, Word(NewObject(SOBJ_PLAIN)));
  if (!std::strcmp(text, "Key")) return answer(KIND_OBJECT, Word(&player->keyObject));
  // Answering undefined rather than null keeps this name out of the log below.
  if (!std::strcmp(text, "Math")) return answer(KIND_UNDEFINED, 0);
  if (!std::strcmp(text, "code") && object && object->kind == SOBJ_KEY) return answer(KIND_INTEGER, object->data);
  if (!std::strcmp(text, "length")) {
    // Arrays are tested first, so they give their member count and not the length of their text
    // form.
    if (object && object->kind == SOBJ_ARRAY) return answer(KIND_INTEGER, object->members.count);
    if (ATOM s = Stringize(kind, payload)) return answer(KIND_INTEGER, LengthOf(s));
  }
  // Configure kept the clock divided by 1000, so this is a whole multiple of 1000: a clock of
  // 12345 is kept as 12 and reads 12000.
  if (!std::strcmp(text, "startTime")) return answer(KIND_NUMBER, NumberBits(double(player->startTime) * 1000));
  if (!std::strcmp(text, "timestamp")) return answer(KIND_INTEGER, long(int32_t(Now() / 1000)));
  if (!std::strcmp(text, "super") && object)
    if (SVRB* m = object->FindOwn(Predefined(ATOM_PROTO))) {
      // The member is copied into the slot, so the caller does not get a pointer into the object.
      native = *m;
      return &native;
    }
  // The names stand for elements 0 to 3 of an array, in this order; a missing element falls
  // through to the log.
  static const char* const corners[] = {"xMin", "yMin", "xMax", "yMax"};
  for (int i = 0; i < 4; i++)
    if (!std::strcmp(text, corners[i]) && object && object->kind == SOBJ_ARRAY)
      if (LIST<SVRB>::NODE* n = object->members.GetNodeAt(i)) {
        native = n->item;
        return &native;
      }
  Log("GetNative: %s", text);
  return nullptr;
}

int EVLT::CanvasPointer(int axis) {
  // Unscaled, the canvas matrix maps 20 twips to 32 plotter units.
  PLTT& canvas = player->plotter;
  // A scaleX of 1.6 gives 1.6 * 20 / 32 = 1, the unscaled movie. The factor only decides whether
  // to log; the position returned is not converted by it.
  double scale = double(canvas.LayMatrix().scaleX) * TwipsPerPixel / 32;
  if (log && canvas.IsValid() && canvas.sourceWidth > 0 && std::fabs(scale - 1) > 1e-6)
    Log("Pointer: in the canvas's pixels, the movie scaled by %g", scale);
  return axis ? player->pointer.y : player->pointer.x;
}

// Returns 1 when the property was taken, 0 when the name is not handled here. Visibility comes
// before the timeline test because roles without a timeline have it too.
int EVLT::SetNative(SOBJ* object, ATOM name, unsigned kind, long payload) {
  ROLE* role = RoleOf(object);
  if (!role || !name || !LengthOf(name) || !player) return 0;
  const ATOM* predefined = player->predefined;
  auto is = [&](int index) { return SameName(name, predefined[index]); };
  if (is(NAME_VISIBLE)) {
    if (!role->list) return 0;
    // A number is compared as it is, without going through Integrize, so a fraction such as 0.5
    // counts as visible.
    role->list->SetRoleVisible(role, kind == KIND_NUMBER ? Numerize(kind, payload) != 0 : Integrize(kind, payload));
    return 1;
  }
  TALE* t = role->timeline;
  if (!t) {
    // A text field has no properties of its own here: the value stays a plain member.
    if (role->character && role->character->IsText()) Log("SetNative: %s", TextOf(name));
    return 0;
  }
  double n = Numerize(kind, payload);
  SCNR& list = t->list;
  if (is(NAME_X)) return list.SetPositionX(Twips(n)), 1;
  if (is(NAME_Y)) return list.SetPositionY(Twips(n)), 1;
  if (is(NAME_XSCALE)) return list.SetScaleX(n / 100), 1;
  if (is(NAME_YSCALE)) return list.SetScaleY(n / 100), 1;
  if (is(NAME_ROTATION)) return list.SetRotation(n), 1;
  if (is(NAME_WIDTH)) return list.SetWidth(Twips(n)), 1;
  if (is(NAME_HEIGHT)) return list.SetHeight(Twips(n)), 1;
  for (int i = 0; i < HookCount; i++)
    if (is(ATOM_HOOK_FIRST + i)) {
      // There is one function per hook: a new one replaces the old.
      t->hooks[i] = FunctionOf(kind, payload);
      return 1;
    }
  // Names that GetNative answers but this method has no case for, such as _currentframe or
  // _totalframes, end here.
  return 0;
}
