// The Set methods that combine a Set with a set-like outlet: membership is
// asked of the outlet's has, its elements come from its keys walker. The
// outlet's size is never read, and an outlet that is not an object gives
// each method its neutral answer.
#include "MapSet.h"
#include "Objects.h"

namespace {

enum : uint16_t { kIDHas = 639, kIDKeys = 733, kIDNext = 805, kIDReturn = 982 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// The outlet of the call: argument 0 when it refers to an object.
sxSlot* Outlet(sxMachine* the) {
  if (fxArgCount(the) < 1 || fxArg(the, 0)->kind != SX_REFERENCE_KIND) return nullptr;
  return fxArg(the, 0)->value.reference;
}

// A method property of an object, own or inherited; a getter counts as
// absent and nothing is called.
sxSlot* Method(sxMachine* the, sxSlot* instance, uint16_t ID) {
  sxSlot* found = fxGetProperty(the, instance, ID, 0, SX_ANY);
  if (!found || found->kind != SX_REFERENCE_KIND) return nullptr;
  return found->value.reference;
}

// Calls function with this and the optional argument; the result is left
// pushed.
void CallPushed(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* argument) {
  if (argument) fxPushSlot(the, argument);
  fxInteger(the, fxPush(the), argument ? 1 : 0);
  fxReference(the, fxPush(the), self);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

// A property value, getters called; false when absent.
bool Read(sxMachine* the, sxSlot* instance, uint16_t ID, sxSlot* out) {
  sxSlot* found = fxGetProperty(the, instance, ID, 0, SX_ANY);
  if (!found) return false;
  if (found->kind == SX_ACCESSOR_KIND) found = fxResolveAccessor(the, instance, found->value.accessor.getter, nullptr);
  out->kind = found->kind;
  out->value = found->value;
  return true;
}

sxSlot* NewResultSet(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_SET_PROTOTYPE_CELL));
  sxSlot* set = fxNewSetInstance(the);
  *Result(the) = *the->stack;
  Result(the)->next = nullptr;
  fxPop(the);
  return set;
}

void Add(sxMachine* the, sxSlot* set, sxSlot* item) { fxAddEntry(the, set->next, set->next->next, item, nullptr); }

// The receiver's live cells in list order, the next one read after each
// visit, which may run outlet code.
template <typename F>
bool EachElement(sxMachine* the, sxSlot* receiver, F visit) {
  sxSlot* item = fxPush(the);
  for (sxSlot* cell = receiver->next->next->value.list.first; cell; cell = cell->next) {
    if (cell->flag & SX_DONT_ENUM_FLAG) continue;
    item->kind = cell->kind;
    item->value = cell->value;
    if (!visit(item)) {
      fxPop(the);
      return false;
    }
  }
  fxPop(the);
  return true;
}

}  // namespace

int fxFindOutletItem(sxMachine* the, sxSlot* outlet, sxSlot* item) {
  sxSlot* has = Method(the, outlet, kIDHas);
  if (!has) return 0;
  CallPushed(the, has, outlet, item);
  int answer = fxToBoolean(the, the->stack);
  fxPop(the);
  return answer;
}

// Leaves the walker pushed and its next property cell in next; null (and
// nothing pushed) when the outlet gives none.
sxSlot* fxMakeOutletWalker(sxMachine* the, sxSlot* next) {
  sxSlot* outlet = Outlet(the);
  sxSlot* keys = outlet ? Method(the, outlet, kIDKeys) : nullptr;
  if (!keys) return nullptr;
  CallPushed(the, keys, outlet, nullptr);
  sxSlot* walker = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
  sxSlot* found = walker ? fxGetProperty(the, walker, kIDNext, 0, SX_ANY) : nullptr;
  if (!found) {
    fxPop(the);
    return nullptr;
  }
  next->kind = found->kind;
  next->value = found->value;
  return walker;
}

// The walker's next value in out; false at the end.
bool fxNextOutletValue(sxMachine* the, sxSlot* walker, sxSlot* next, sxSlot* out) {
  sxSlot* function = next->kind == SX_REFERENCE_KIND ? next->value.reference : nullptr;
  if (!function || !fxIsFunction(function))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "next is not a function");
  CallPushed(the, function, walker, nullptr);
  sxSlot* step = the->stack;
  sxSlot* result = step->kind == SX_REFERENCE_KIND ? step->value.reference : nullptr;
  bool more = false;
  if (result) {
    sxSlot* done = fxPush(the);
    bool finished = Read(the, result, SX_ID_DONE, done) && fxToBoolean(the, done);
    fxPop(the);
    more = !finished && Read(the, result, SX_ID_VALUE, out);
  }
  fxPop(the);
  return more;
}

namespace {

// Adds the walker's values to set, those the skip table holds excepted.
void AddWalked(sxMachine* the, sxSlot* set, sxSlot* skip) {
  sxSlot* next = fxPush(the);
  sxSlot* walker = fxMakeOutletWalker(the, next);
  if (!walker) {
    fxPop(the);
    return;
  }
  sxSlot* value = fxPush(the);
  while (fxNextOutletValue(the, walker, next, value))
    if (!skip || !fxGetEntry(the, skip, value)) Add(the, set, value);
  the->stack += 3;
}

void Filter(sxMachine* the, bool keep) {
  sxSlot* receiver = fxCheckSetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* set = NewResultSet(the);
  sxSlot* outlet = Outlet(the);
  if (!outlet) return;
  EachElement(the, receiver, [&](sxSlot* item) {
    if (bool(fxFindOutletItem(the, outlet, item)) == keep) Add(the, set, item);
    return true;
  });
}

void Predicate(sxMachine* the, bool found) {
  sxSlot* receiver = fxCheckSetInstance(the, the->frame + SX_FRAME_THIS);
  fxBoolean(the, Result(the), 1);
  sxSlot* outlet = Outlet(the);
  if (!outlet) return;
  bool all = EachElement(the, receiver, [&](sxSlot* item) { return bool(fxFindOutletItem(the, outlet, item)) != found; });
  fxBoolean(the, Result(the), all);
}

}  // namespace

void fx_Set_prototype_union(sxMachine* the) {
  sxSlot* receiver = fxCheckSetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* set = NewResultSet(the);
  EachElement(the, receiver, [&](sxSlot* item) {
    Add(the, set, item);
    return true;
  });
  AddWalked(the, set, nullptr);
}

void fx_Set_prototype_intersection(sxMachine* the) { Filter(the, true); }
void fx_Set_prototype_difference(sxMachine* the) { Filter(the, false); }

void fx_Set_prototype_symmetricDifference(sxMachine* the) {
  sxSlot* receiver = fxCheckSetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* set = NewResultSet(the);
  if (sxSlot* outlet = Outlet(the)) {
    EachElement(the, receiver, [&](sxSlot* item) {
      if (!fxFindOutletItem(the, outlet, item)) Add(the, set, item);
      return true;
    });
  }
  AddWalked(the, set, receiver->next);
}

void fx_Set_prototype_isSubsetOf(sxMachine* the) { Predicate(the, false); }
void fx_Set_prototype_isDisjointFrom(sxMachine* the) { Predicate(the, true); }

void fx_Set_prototype_isSupersetOf(sxMachine* the) {
  sxSlot* receiver = fxCheckSetInstance(the, the->frame + SX_FRAME_THIS);
  fxBoolean(the, Result(the), 1);
  sxSlot* next = fxPush(the);
  sxSlot* walker = fxMakeOutletWalker(the, next);
  if (!walker) {
    fxPop(the);
    return;
  }
  sxSlot* value = fxPush(the);
  while (fxNextOutletValue(the, walker, next, value)) {
    if (fxGetEntry(the, receiver->next, value)) continue;
    if (sxSlot* close = Method(the, walker, kIDReturn)) {
      CallPushed(the, close, walker, nullptr);
      fxPop(the);
    }
    fxBoolean(the, Result(the), 0);
    break;
  }
  the->stack += 3;
}
