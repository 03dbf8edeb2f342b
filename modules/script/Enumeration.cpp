// The walk over an object's own keys in the engine's fixed order (string
// indexes, store indexes, named indexes past the store's in ascending order,
// other named keys in chain order, then symbols), arrays
// made from it, the for-in enumerator, and the conversion between property
// cells and descriptor objects.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Objects.h"
#include "TypedArray.h"

namespace {

bool IsStringKey(sxMachine* the, uint16_t ID) {
  sxSlot* key = fxReadAtom(the, ID);
  return key && (key->flag & SX_DONT_ENUM_FLAG);
}

bool IsStoreKind(int8_t kind) {
  return kind == SX_ARRAY_KIND || kind == SX_ARGUMENTS_SLOPPY_KIND || kind == SX_ARGUMENTS_STRICT_KIND;
}

sxSlot* FindStore(sxSlot* instance) {
  for (sxSlot* cell = instance->next; cell; cell = cell->next)
    if (!cell->ID && IsStoreKind(cell->kind)) return cell;
  return nullptr;
}

// A cell standing for a property while its step runs: rooted on the stack,
// so that a step that runs code can change the object freely.
void StepCopy(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, uint16_t ID, int32_t index,
              const sxSlot* property, sxSlot* work) {
  const sxSlot* source = property->kind == SX_CLOSURE_KIND && property->value.closure ? property->value.closure : property;
  work->kind = source->kind;
  work->value = source->value;
  work->flag = property->flag;
  fxStepInstanceProperty(the, target, flags, step, context, ID, index, work);
}

// Named keys that are indexes past the store's come after the store's, in
// ascending order. Each is found again before its step: an earlier step may
// have changed the object.
void WalkLargeIndexes(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, sxSlot* instance,
                      uint8_t skip, sxSlot* cursor, sxSlot* work) {
  std::vector<std::pair<uint32_t, uint16_t>> keys;
  for (sxSlot* cell = instance->next; cell; cell = cell->next) {
    uint32_t index;
    if (cell->ID && !(cell->flag & skip) && fxIsLargeIndexName(the, cell->ID, &index)) keys.push_back({index, cell->ID});
  }
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    sxSlot* cell = fxFindOwnCell(the, instance, key.second);
    if (!cell || (cell->flag & skip)) continue;
    cursor->kind = SX_REFERENCE_KIND;
    cursor->value.reference = cell;
    StepCopy(the, target, flags, step, context, cell->ID, -1, cell, work);
  }
}

void WalkNamed(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, sxSlot* instance,
               uint8_t skip, bool strings, sxSlot* cursor, sxSlot* work) {
  if (strings) WalkLargeIndexes(the, target, flags, step, context, instance, skip, cursor, work);
  for (sxSlot* cell = instance->next; cell; cell = cell->next) {
    if (!cell->ID || (cell->flag & skip)) continue;
    if (IsStringKey(the, cell->ID) != strings) continue;
    uint32_t index;
    if (strings && fxIsLargeIndexName(the, cell->ID, &index)) continue;
    // The cursor keeps the cell and those after it alive if a step unlinks it.
    cursor->kind = SX_REFERENCE_KIND;
    cursor->value.reference = cell;
    StepCopy(the, target, flags, step, context, cell->ID, -1, cell, work);
  }
}

}  // namespace

void fxEachObjectProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context,
                          sxSlot* instance) {
  uint8_t skip = SX_INTERNAL_FLAG | SX_PRIVATE_FLAG | ((flags & SX_WALK_ENUMERABLE) ? SX_DONT_ENUM_FLAG : 0);
  sxSlot* cursor = fxPush(the);
  sxSlot* work = fxPush(the);
  // Keys a custom object's enumerate hook reports come first.
  sxSlot* hooks = (instance->flag & SX_HOME_FLAG) ? nullptr : fxCustomHooks(the, instance, 1);
  if (sxCallback enumerate = hooks ? (sxCallback)hooks->value.words.w0 : nullptr) {
    std::memset((void*)work, 0, sizeof(sxSlot));
    int32_t last = -1;
    fxCallCustomHook(the, instance, enumerate, 0, 0, work, work);
    while (work->value.words.w0) {
      fxCallCustomHook(the, instance, enumerate, 0, 1, work, work);
      sxSlot report = *work;
      if (report.ID) {
        fxStepObjectProperty(the, target, flags, step, context, report.ID, last, nullptr);
      } else {
        int32_t index = int32_t(intptr_t(report.value.words.w1));
        if (index >= 0) {
          last = index;
          fxStepObjectProperty(the, target, flags, step, context, 0, index, nullptr);
        }
      }
      *work = report;
    }
  }
  if (flags & SX_WALK_STRINGS) {
    sxSlot* first = instance->next;
    if (first && (first->flag & SX_INTERNAL_FLAG) && (first->kind == SX_STRING_KIND || first->kind == SX_STRING_X_KIND)) {
      for (int32_t i = 0; i < first->value.string.length; i++)
        fxStepInstanceProperty(the, target, flags, step, context, 0, i, fxCell(the, SX_EMPTY_STRING_CELL));
    }
    if (fxIsKind(instance, SX_TYPED_ARRAY_KIND) && fxIsTypedArray(the, instance)) {
      // The length read at each step: a step may shrink the buffer.
      for (int32_t i = 0; fxReadTypedArrayElement(the, instance, i, work); i++) {
        work->flag = 0;
        fxStepInstanceProperty(the, target, flags, step, context, 0, i, work);
      }
    }
    if (sxSlot* store = FindStore(instance)) {
      // Read by position each time: a step may change the store.
      for (int32_t i = 0; i < fxGetArraySize(the, store); i++) {
        sxSlot* element = fxArrayElements(the, store) + i;
        if (element->flag & skip) continue;
        StepCopy(the, target, flags, step, context, 0, fxElementIndex(element), element, work);
      }
    }
    WalkNamed(the, target, flags, step, context, instance, skip, true, cursor, work);
  }
  if (flags & SX_WALK_SYMBOLS) WalkNamed(the, target, flags, step, context, instance, skip, false, cursor, work);
  the->stack += 2;
}

void fxStepObjectProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, uint16_t ID,
                          int32_t index, sxSlot* property) {
  if (flags & SX_WALK_VALUES) {
    if (sxSlot* found = fxGetProperty(the, target, ID, index, SX_ANY)) {
      if (found->kind == SX_ACCESSOR_KIND)
        property = fxResolveAccessor(the, target, found->value.accessor.getter, nullptr);
      else
        property = found;
    }
  }
  step(the, context, ID, index, property);
}

// ---- the for-in enumerator -------------------------------------------------------

namespace {

struct KEY_LIST {
  sxSlot* tail;
  sxSlot* head;   // the cell before the first key
  sxSlot* limit;  // the first key of the object being walked: keys before it are checked for repeats
};

}  // namespace

void fxEnumerateProperty(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  KEY_LIST* list = (KEY_LIST*)context;
  if (ID && !IsStringKey(the, ID)) return;
  for (sxSlot* entry = list->head->next; entry && entry != list->limit; entry = entry->next)
    if (entry->value.at.ID == ID && entry->value.at.index == (ID ? -1 : index)) return;
  sxSlot* entry = fxNewSlot(the);
  entry->kind = SX_AT_KIND;
  entry->value.words.w0 = nullptr;
  entry->value.at.index = ID ? -1 : index;
  entry->value.at.ID = ID;
  entry->flag = property ? property->flag : 0;
  list->tail->next = entry;
  list->tail = entry;
  if (!list->limit) list->limit = entry;
}

namespace {

// The enumerator object: its result, the iterable and then the keys.
// Answers the cell the keys follow.
sxSlot* NewEnumerator(sxMachine* the, sxSlot* instance) {
  sxSlot* enumerator = fxGetInstance(the, fxCell(the, SX_ENUMERATOR_CELL));
  sxSlot* prototype = enumerator ? fxGetProperty(the, enumerator, SX_ID_PROTOTYPE, -1, SX_ANY) : nullptr;
  if (prototype && prototype->kind == SX_REFERENCE_KIND)
    fxPushSlot(the, prototype);
  else
    fxPush(the);
  sxSlot* object = fxNewObjectInstance(the);
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* result = fxNewObjectInstance(the);
  sxSlot* cell = fxNextUndefinedProperty(the, result, SX_ID_VALUE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  fxNextBooleanProperty(the, cell, 0, SX_ID_DONE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  cell = fxNextSlotProperty(the, object, the->stack, SX_ID_RESULT, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
  sxSlot iterable;
  iterable.kind = SX_REFERENCE_KIND;
  iterable.value.reference = instance;
  sxSlot* last = fxNextSlotProperty(the, cell, &iterable, SX_ID_ITERABLE, SX_BUILT_IN_DATA_FLAGS);
  sxSlot* frameResult = the->frame + SX_FRAME_RESULT;
  frameResult->kind = SX_REFERENCE_KIND;
  frameResult->value.reference = object;
  fxPop(the);
  return last;
}

void EnumerateOwnKey(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot*) {
  KEY_LIST* list = (KEY_LIST*)context;
  sxSlot* entry = fxNewSlot(the);
  entry->kind = SX_AT_KIND;
  entry->value.words.w0 = nullptr;
  entry->value.at.index = ID ? -1 : index;
  entry->value.at.ID = ID;
  list->tail->next = entry;
  list->tail = entry;
}

}  // namespace

// Own keys, symbols included, for spread and rest: each is passed on only
// if it is still an own enumerable property when its turn comes.
void fxEnumerateOwnKeys(sxMachine* the, sxSlot* instance) {
  sxSlot* last = NewEnumerator(the, instance);
  KEY_LIST list = {last, last, nullptr};
  fxEachInstanceProperty(the, instance, SX_WALK_STRINGS | SX_WALK_SYMBOLS, EnumerateOwnKey, &list, instance);
  for (sxSlot* entry = last->next; entry; entry = entry->next) {
    fxKeyAt(the, entry->value.at.ID, entry->value.at.index, entry);
    entry->flag = SX_ENUMERATE_OWN_FLAG;
  }
}

void fxEnumerateObject(sxMachine* the, sxSlot* instance) {
  sxSlot* last = NewEnumerator(the, instance);
  KEY_LIST list = {last, last, nullptr};
  for (sxSlot* p = instance; p; p = p->value.instance.prototype) {
    list.limit = nullptr;
    // A proxy tells whether each key is there and enumerable through its
    // getOwnPropertyDescriptor trap; its walk covers its target, whose
    // chain is not followed.
    bool proxy = fxIsKind(p, SX_PROXY_KIND);
    fxEachInstanceProperty(the, p, SX_WALK_STRINGS | (proxy ? SX_WALK_DESCRIBE : 0), fxEnumerateProperty, &list, p);
    if (proxy) break;
  }
  sxSlot* previous = last;
  while (sxSlot* entry = previous->next) {
    if (entry->flag & SX_DONT_ENUM_FLAG) {
      fxMarkBarrier(the, entry);
      previous->next = entry->next;
      fxForgetIndexOf(the, the->frame[SX_FRAME_RESULT].value.reference);
      continue;
    }
    uint16_t ID = entry->value.at.ID;
    int32_t index = entry->value.at.index;
    entry->flag = 0;
    fxKeyAt(the, ID, index, entry);
    previous = entry;
  }
}

// ---- arrays of keys, values and entries -------------------------------------------

namespace {
struct WALK {
  sxSlot* tail;
  int32_t count;
};

sxSlot* Append(sxMachine* the, WALK* walk) {
  sxSlot* cell = fxNewSlot(the);
  walk->tail->next = cell;
  walk->tail = cell;
  walk->count++;
  return cell;
}
}  // namespace

void fxWalkPropertyName(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  sxSlot* cell = Append(the, (WALK*)context);
  fxKeyAt(the, ID, index, cell);
}

void fxWalkPropertyValue(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  sxSlot* value = fxPush(the);
  value->kind = property->kind;
  value->value = property->value;
  sxSlot* cell = Append(the, (WALK*)context);
  cell->kind = value->kind;
  cell->value = value->value;
  fxPop(the);
}

void fxWalkPropertyFull(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  sxSlot* value = fxPush(the);
  value->kind = property->kind;
  value->value = property->value;
  sxSlot* key = fxPush(the);
  fxKeyAt(the, ID, index, key);
  sxSlot* cell = Append(the, (WALK*)context);
  fxConstructArrayEntry(the, key, value, cell);
  the->stack += 2;
}

void fxWalkProperties(sxMachine* the, sxSlot* instance, sxStep step, uint8_t flags) {
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* array = fxNewArrayInstance(the);
  sxSlot* frameResult = the->frame + SX_FRAME_RESULT;
  frameResult->kind = SX_REFERENCE_KIND;
  frameResult->value.reference = array;
  fxPop(the);
  WALK walk = {array->next->next, 0};
  fxEachInstanceProperty(the, instance, flags, step, &walk, instance);
  array->next->next->value.integer = walk.count;
  fxCacheArray(the, array);
}

// ---- descriptors -------------------------------------------------------------------

void fxDescribeProperty(sxMachine* the, sxSlot* property, int mask) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* object = fxNewObjectInstance(the);
  sxSlot* last = object;
  if (property->kind == SX_ACCESSOR_KIND) {
    last = fxNextUndefinedProperty(the, last, SX_ID_GET, 0);
    if (property->value.accessor.getter) fxReference(the, last, property->value.accessor.getter);
    last = fxNextUndefinedProperty(the, last, SX_ID_SET, 0);
    if (property->value.accessor.setter) fxReference(the, last, property->value.accessor.setter);
  } else {
    if (property->kind != SX_NONE_KIND) last = fxNextSlotProperty(the, last, property, SX_ID_VALUE, 0);
    if (mask & SX_DEFINE_WRITABLE)
      last = fxNextBooleanProperty(the, last, !(property->flag & SX_DONT_SET_FLAG), SX_ID_WRITABLE, 0);
  }
  if (mask & SX_DEFINE_ENUMERABLE)
    last = fxNextBooleanProperty(the, last, !(property->flag & SX_DONT_ENUM_FLAG), SX_ID_ENUMERABLE, 0);
  if (mask & SX_DEFINE_CONFIGURABLE)
    fxNextBooleanProperty(the, last, !(property->flag & SX_DONT_DELETE_FLAG), SX_ID_CONFIGURABLE, 0);
}

int fxDescriptorToSlot(sxMachine* the, sxSlot* descriptor) {
  if (descriptor->kind != SX_REFERENCE_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "descriptor is not an object");
  sxSlot* object = descriptor->value.reference;
  // The fields are read in the language's order, getters and proxy traps
  // running; each value is rooted on the stack until the cell is written.
  enum { kEnumerable, kConfigurable, kValue, kWritable, kGet, kSet, kFields };
  static const uint16_t names[kFields] = {SX_ID_ENUMERABLE, SX_ID_CONFIGURABLE, SX_ID_VALUE,
                                          SX_ID_WRITABLE,   SX_ID_GET,          SX_ID_SET};
  sxSlot* fields = the->stack - kFields;
  fxCheckStackRoom(the, kFields);
  bool present[kFields];
  for (int i = 0; i < kFields; i++) {
    sxSlot* cell = fxPush(the);
    present[i] = fxHasInstanceProperty(the, object, names[i], -1) != 0;
    if (present[i]) {
      sxSlot receiver = *descriptor;
      fxGetInstanceProperty(the, object, names[i], -1, &receiver, cell);
    }
  }
  // fields[kFields - 1 - i] is field i: the first pushed lies deepest.
  auto field = [&](int i) { return fields + (kFields - 1 - i); };
  int mask = 0;
  sxSlot* getter = nullptr;
  sxSlot* setter = nullptr;
  // A get or set that is not a reference gives no function (no error).
  if (present[kGet]) {
    if (present[kValue]) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "get and value");
    if (present[kWritable]) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "get and writable");
    sxSlot* get = field(kGet);
    if (get->kind == SX_REFERENCE_KIND) {
      getter = get->value.reference;
      if (!fxIsFunction(getter)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "get is not a function");
    }
    mask |= SX_DEFINE_GETTER;
  }
  if (present[kSet]) {
    if (present[kValue]) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "set and value");
    if (present[kWritable]) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "set and writable");
    sxSlot* set = field(kSet);
    if (set->kind == SX_REFERENCE_KIND) {
      setter = set->value.reference;
      if (!fxIsFunction(setter)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "set is not a function");
    }
    mask |= SX_DEFINE_SETTER;
  }
  uint8_t flag = 0;
  if (present[kConfigurable]) {
    mask |= SX_DEFINE_CONFIGURABLE;
    if (!fxToBoolean(the, field(kConfigurable))) flag |= SX_DONT_DELETE_FLAG;
  }
  if (present[kWritable]) {
    mask |= SX_DEFINE_WRITABLE;
    if (!fxToBoolean(the, field(kWritable))) flag |= SX_DONT_SET_FLAG;
  }
  if (present[kEnumerable]) {
    mask |= SX_DEFINE_ENUMERABLE;
    if (!fxToBoolean(the, field(kEnumerable))) flag |= SX_DONT_ENUM_FLAG;
  }
  descriptor->flag = flag;
  if (present[kGet] || present[kSet]) {
    descriptor->kind = SX_ACCESSOR_KIND;
    descriptor->value.accessor.getter = getter;
    descriptor->value.accessor.setter = setter;
  } else if (present[kValue]) {
    descriptor->kind = field(kValue)->kind;
    descriptor->value = field(kValue)->value;
  } else {
    descriptor->kind = SX_NONE_KIND;
  }
  the->stack = fields + kFields;
  return mask;
}
