// The Array built-in: Array.prototype (itself an array) with its methods
// (all but copyWithin, flat, flatMap and toSpliced; results are plain arrays,
// species constructors are not consulted yet), the array iterator, the Array
// constructor and Array.from, isArray and of. Methods work on any object through the property code and take
// fast paths on regular arrays; the sort is its own quicksort with a
// median-of-three pivot and one final insertion pass, comparisons in a fixed
// order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Objects.h"
#include "Strings.h"

namespace {

enum : uint16_t {
  kIDSymbolIsConcatSpreadable = 4,
  kIDSymbolSpecies = 10,
  kIDArray = 26,
  kIDConcat = 383,
  kIDCopyWithin = 403,
  kIDFlat = 535,
  kIDFlatMap = 536,
  kIDToSpliced = 1176,
  kIDEntries = 507,
  kIDEvery = 515,
  kIDFilter = 529,
  kIDFind = 530,
  kIDFindIndex = 531,
  kIDForEach = 546,
  kIDFrom = 556,
  kIDIncludes = 672,
  kIDKeys = 733,
  kIDLastIndexOf = 739,
  kIDMap = 768,
  kIDReduce = 934,
  kIDReduceRight = 935,
  kIDReverse = 984,
  kIDShift = 1077,
  kIDSlice = 1085,
  kIDSome = 1086,
  kIDSplice = 1092,
  kIDToLocaleString = 1170,
  kIDUnshift = 1206,
  kIDFill = 525,
  kIDIndexOf = 675,
  kIDIsArray = 700,
  kIDJoin = 727,
  kIDNext = 805,
  kIDOf = 823,
  kIDPop = 894,
  kIDPush = 915,
  kIDSort = 1087,
  kIDValues = 1218,
};

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

void ReturnThis(sxMachine* the) {
  sxSlot* result = Result(the);
  result->kind = the->frame[SX_FRAME_THIS].kind;
  result->value = the->frame[SX_FRAME_THIS].value;
}

// O of the common steps: this converted to an object.
sxSlot* ArrayInstance(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind == SX_REFERENCE_KIND) return self->value.reference;
  sxSlot* copy = fxPush(the);
  *copy = *self;
  copy->next = nullptr;
  fxToInstance(the, copy);
  sxSlot* instance = copy->value.reference;
  *self = *copy;
  fxPop(the);
  return instance;
}

// The store of O when O is a regular array whose length is still length.
sxSlot* FastStore(sxMachine* the, sxSlot* instance, int32_t length) {
  sxSlot* store = fxGetRegularArray(the, instance);
  return store && fxGetArraySize(the, store) == length ? store : nullptr;
}

// The store of an array holding no element and of at least that length,
// whose new elements nothing on the object or its chain can refuse or
// intercept (a setter, a read-only element, a hook); null otherwise.
// Elements below the length then go straight into the store.
sxSlot* EmptyStore(sxMachine* the, sxSlot* instance, int32_t length) {
  if (!fxIsKind(instance, SX_ARRAY_KIND) || (instance->flag & (SX_NOT_EXTENSIBLE_FLAG | SX_CUSTOM_FLAG))) return nullptr;
  sxSlot* store = instance->next;
  sxSlot* lengthCell = store->next;
  if (!lengthCell || lengthCell->ID != SX_ID_LENGTH || lengthCell->kind != SX_INTEGER_KIND ||
      lengthCell->value.integer < length)
    return nullptr;
  if (fxGetArraySize(the, store) || fxMayInheritElements(the, instance)) return nullptr;
  return store;
}

// The largest length and index + 1 a method works with (2^53 - 1).
constexpr int64_t kLongestLength = 9007199254740991;

// The key of index k: an integer key up to 2^31 - 1, its name above.
void IndexKey(sxMachine* the, int64_t k, uint16_t* ID, int32_t* index) {
  if (k <= SX_MAX_ARRAY_LENGTH) {
    *ID = 0;
    *index = int32_t(k);
    return;
  }
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(k));
  sxUnit name[24];
  for (int i = 0; i <= n; i++) name[i] = sxUnit(digits[i]);
  *ID = fxMakeAtom(the, name, n, SX_ATOM_COPY, 0)->ID;
  *index = -1;
}

// The index a named key stands for, above 2^31 - 1 and at most 2^53 - 2.
bool IndexOfName(sxMachine* the, uint16_t ID, int64_t* k) {
  sxSlot* key = fxReadAtom(the, ID);
  if (!key || !(key->flag & SX_DONT_ENUM_FLAG) || !key->value.key.string) return false;
  const sxUnit* name = key->value.key.string;
  if (name[0] < u'1' || name[0] > u'9') return false;
  int64_t value = 0;
  for (int i = 0; name[i]; i++) {
    if (i == 16 || name[i] < u'0' || name[i] > u'9') return false;
    value = value * 10 + (name[i] - u'0');
  }
  if (value <= SX_MAX_ARRAY_LENGTH || value >= kLongestLength) return false;
  *k = value;
  return true;
}

// Moves whenever a step of a method may have run script (a getter, a
// setter, a conversion, a trap): a walk over present indexes reads them
// anew then.
thread_local uint64_t tScriptSteps = 0;

bool IsPlainInstance(const sxSlot* instance) {
  return !fxIsKind(instance, SX_PROXY_KIND) && !(instance->flag & SX_CUSTOM_FLAG);
}

// Reads element k (a getter called) into out; false for a hole.
bool ReadElement(sxMachine* the, sxSlot* instance, int64_t k, sxSlot* out) {
  uint16_t ID;
  int32_t index;
  IndexKey(the, k, &ID, &index);
  if (!IsPlainInstance(instance)) tScriptSteps++;
  sxSlot* property = fxGetProperty(the, instance, ID, index, SX_ANY);
  if (!property) {
    out->kind = SX_UNDEFINED_KIND;
    return false;
  }
  if (property->kind == SX_ACCESSOR_KIND) {
    tScriptSteps++;
    sxSlot* value = fxResolveAccessor(the, instance, property->value.accessor.getter, nullptr);
    out->kind = value->kind;
    out->value = value->value;
  } else {
    out->kind = property->kind;
    out->value = property->value;
  }
  return true;
}

// Writes a value at key (ID, index): setters called, refusals ignored.
void WriteKey(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value) {
  if (!IsPlainInstance(instance)) tScriptSteps++;
  sxSlot* property = fxSetProperty(the, instance, ID, index, value, SX_ANY);
  if (!property) return;
  if (property->kind == SX_ACCESSOR_KIND) {
    tScriptSteps++;
    fxResolveAccessor(the, instance, property->value.accessor.setter, value);
    return;
  }
  if (property->flag & SX_DONT_SET_FLAG) return;
  fxMarkBarrier(the, property);
  property->kind = value->kind;
  property->value = value->value;
}

void WriteElement(sxMachine* the, sxSlot* instance, int64_t k, sxSlot* value) {
  uint16_t ID;
  int32_t index;
  IndexKey(the, k, &ID, &index);
  WriteKey(the, instance, ID, index, value);
}

void DeleteElement(sxMachine* the, sxSlot* instance, int64_t k) {
  uint16_t ID;
  int32_t index;
  IndexKey(the, k, &ID, &index);
  if (!IsPlainInstance(instance)) tScriptSteps++;
  fxDeleteInstanceProperty(the, instance, ID, index);
}

// Stores a count from 0 to 2^53 - 1: an integer up to 2^31 - 1, a number above.
void StoreCount(sxMachine* the, sxSlot* cell, int64_t count) {
  if (count <= SX_MAX_ARRAY_LENGTH)
    fxInteger(the, cell, int32_t(count));
  else
    fxNumber(the, cell, double(count));
}

void WriteLength(sxMachine* the, sxSlot* instance, int64_t length) {
  sxSlot value{};
  StoreCount(the, &value, length);
  sxSlot* lengthCell = instance->next && instance->next->next && instance->next->next->ID == SX_ID_LENGTH
                           ? instance->next->next
                           : nullptr;
  if (lengthCell && fxIsKind(instance, SX_ARRAY_KIND) && (lengthCell->flag & SX_DONT_SET_FLAG)) return;
  WriteKey(the, instance, SX_ID_LENGTH, -1, &value);
}

[[noreturn]] void Overflow(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "array overflow"); }
[[noreturn]] void UnsafeLength(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "unsafe integer"); }

// The length cell of a regular array; a read-only one stops a fast path.
void CheckWritableLength(sxMachine* the, sxSlot* store) {
  if (store->next && (store->next->flag & SX_DONT_SET_FLAG))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "length: not writable");
}

// Reads property ID of instance (a getter called) into out.
void ReadNamed(sxMachine* the, sxSlot* instance, uint16_t ID, sxSlot* out) {
  sxSlot* property = fxGetProperty(the, instance, ID, -1, SX_ANY);
  out->kind = SX_UNDEFINED_KIND;
  if (!property) return;
  if (property->kind == SX_ACCESSOR_KIND) property = fxResolveAccessor(the, instance, property->value.accessor.getter, nullptr);
  out->kind = property->kind;
  out->value = property->value;
}

// The length of an array-like as the methods read it, from 0 to 2^53 - 1:
// beyond an array's own length, objects convert through valueOf and a
// symbol is a TypeError. An ordinary object's indexed store says nothing of
// its length: its `length` property does.
int64_t ReadLength(sxMachine* the, sxSlot* instance) {
  sxSlot* first = instance->next;
  if (first && (first->flag & SX_INTERNAL_FLAG) && first->next && first->next->ID == SX_ID_LENGTH &&
      first->next->kind == SX_INTEGER_KIND)
    return fxGetArrayLength(the, instance, first);
  sxSlot* value = fxPush(the);
  ReadNamed(the, instance, SX_ID_LENGTH, value);
  double number = value->kind == SX_UNDEFINED_KIND ? 0 : fxToNumber(the, value);
  fxPop(the);
  if (!(number > 0)) return 0;
  if (number >= double(kLongestLength)) return kLongestLength;
  return int64_t(number);
}

// A count that StoreCount stored.
int64_t LoadCount(const sxSlot* cell) {
  return cell->kind == SX_INTEGER_KIND ? cell->value.integer : int64_t(cell->value.number);
}

// Argument i as an integer, infinities kept (NaN and absent give 0).
double ArgToInteger(sxMachine* the, int32_t i) {
  if (fxArgCount(the) <= i) return 0;
  sxSlot* argument = fxArg(the, i);
  if (argument->kind == SX_INTEGER_KIND) return argument->value.integer;
  sxSlot copy = *argument;
  copy.next = nullptr;
  double number = fxToNumber(the, &copy);
  return number == number ? std::trunc(number) : 0;
}

// A relative index into length: absent or undefined gives the default,
// negative counts from the end, the result lies in [0, length].
int64_t ArgToRelative(sxMachine* the, int32_t i, int64_t defaultValue, int64_t length) {
  if (fxArgCount(the) <= i || fxArg(the, i)->kind == SX_UNDEFINED_KIND) return defaultValue;
  double n = ArgToInteger(the, i);
  if (n < 0) return n + double(length) <= 0 ? 0 : int64_t(n + double(length));
  return n >= double(length) ? length : int64_t(n);
}

// Walks k over [low, high) up or down, visiting, when the range is long,
// only the k where a step of the method can act: k = sign * p + offset for
// an index p present on the object or its chain, for one of the maps. A
// chain whose keys only script can tell (a proxy, a host object) is walked
// whole, index by index, its work bounded by the run limits as any loop
// that calls script.
struct IndexMap {
  int sign;
  int64_t offset;
};

class IndexWalk {
 public:
  IndexWalk(sxMachine* the, sxSlot* instance, int64_t low, int64_t high, bool down,
            std::initializer_list<IndexMap> maps)
      : the_(the), instance_(instance), low_(low), high_(high), down_(down), count_(0) {
    for (IndexMap map : maps)
      if (count_ < 2) maps_[count_++] = map;
    next_ = down ? high - 1 : low;
    holder_ = fxPush(the);
    sparse_ = high - low > kDenseSpan;
    if (sparse_) Collect();
  }

  // Where an upward walk over one map stands, for a caller that keeps it in
  // cells between steps (its holder among them) rather than in its frame.
  struct Place {
    int64_t next;
    int32_t at;
    uint64_t seen;
    bool sparse;
  };

  // A walk begun afresh (sparse as the range and chain allow) or taken up
  // where it stood, over holder, a cell the caller keeps.
  IndexWalk(sxMachine* the, sxSlot* instance, int64_t high, sxSlot* holder, const Place* place)
      : the_(the), instance_(instance), low_(0), high_(high), down_(false), count_(1) {
    maps_[0] = {1, 0};
    holder_ = holder;
    if (place) {
      next_ = place->next;
      at_ = place->at;
      seen_ = place->seen;
      sparse_ = place->sparse;
      return;
    }
    next_ = 0;
    sparse_ = high > kDenseSpan;
    if (sparse_) Collect();
  }

  Place Where() const { return {next_, at_, seen_, sparse_}; }

  bool Next(int64_t* k) {
    if (next_ < low_ || next_ >= high_) return false;
    if (sparse_ && seen_ != tScriptSteps) Collect();
    if (!sparse_) {
      *k = next_;
      next_ += down_ ? -1 : 1;
      return true;
    }
    sxSlot* store = holder_->value.reference->next;
    if (at_ >= fxGetArraySize(the_, store)) {
      next_ = down_ ? low_ - 1 : high_;
      return false;
    }
    *k = int64_t(store->value.array.address[at_++].value.number);
    next_ = *k + (down_ ? -1 : 1);
    return true;
  }

 private:
  enum : int64_t { kDenseSpan = 1 << 20 };

  static void Step(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot*) {
    IndexWalk* walk = static_cast<IndexWalk*>(context);
    int64_t p = index;
    if (ID && !IndexOfName(the, ID, &p)) return;
    if (p < 0) return;
    for (int i = 0; i < walk->count_; i++) {
      int64_t k = walk->maps_[i].sign * p + walk->maps_[i].offset;
      if (k < walk->low_ || k >= walk->high_ || (walk->down_ ? k > walk->next_ : k < walk->next_)) continue;
      sxSlot* store = walk->holder_->value.reference->next;
      int32_t size = fxGetArraySize(the, store);
      fxSetArraySize(the, store, size + 1);
      sxSlot* cell = store->value.array.address + size;
      fxSetElementIndex(cell, size);
      fxNumber(the, cell, double(k));
    }
  }

  // The candidates from next_ on, in walk order; none when the chain is not
  // plain or the range left is short, which makes the walk dense.
  void Collect() {
    seen_ = tScriptSteps;
    at_ = 0;
    int64_t left = down_ ? next_ - low_ + 1 : high_ - next_;
    bool plain = left > kDenseSpan;
    for (sxSlot* object = instance_; plain && object; object = object->value.instance.prototype)
      plain = IsPlainInstance(object);
    if (!plain) {
      sparse_ = false;
      return;
    }
    if (holder_->kind != SX_REFERENCE_KIND) {
      fxPushSlot(the_, fxCell(the_, SX_ARRAY_PROTOTYPE_CELL));
      fxNewArrayInstance(the_);
      *holder_ = *the_->stack;
      holder_->next = nullptr;
      fxPop(the_);
    }
    sxSlot* store = holder_->value.reference->next;
    fxSetArraySize(the_, store, 0);
    for (sxSlot* object = instance_; object; object = object->value.instance.prototype)
      fxEachInstanceProperty(the_, object, SX_WALK_STRINGS, Step, this, object);
    store = holder_->value.reference->next;
    sxSlot* items = store->value.array.address;
    int32_t size = fxGetArraySize(the_, store);
    if (!size) return;
    if (down_)
      std::sort(items, items + size, [](const sxSlot& a, const sxSlot& b) { return a.value.number > b.value.number; });
    else
      std::sort(items, items + size, [](const sxSlot& a, const sxSlot& b) { return a.value.number < b.value.number; });
    int32_t kept = int32_t(
        std::unique(items, items + size, [](const sxSlot& a, const sxSlot& b) { return a.value.number == b.value.number; }) -
        items);
    fxSetArraySize(the_, store, kept);
    fxIndexArray(the_, store);
  }

  sxMachine* the_;
  sxSlot* instance_;
  int64_t low_, high_;
  bool down_;
  IndexMap maps_[2];
  int count_;
  int64_t next_;
  sxSlot* holder_;
  bool sparse_;
  int32_t at_ = 0;
  uint64_t seen_ = 0;
};

// new constructor(length), or new constructor() without withLength, the
// instance kept in F[1]; a constructor answering no object is refused.
sxSlot* ConstructIntoResult(sxMachine* the, sxSlot constructor, bool withLength, int64_t length,
                            const char* refused) {
  constructor.next = nullptr;
  if (withLength) {
    if (length <= SX_MAX_ARRAY_LENGTH)
      fxInteger(the, fxPush(the), int32_t(length));
    else
      fxNumber(the, fxPush(the), double(length));
  }
  fxInteger(the, fxPush(the), withLength ? 1 : 0);
  fxPushSlot(the, &constructor);
  fxNew(the);
  *Result(the) = *the->stack;
  Result(the)->next = nullptr;
  fxPop(the);
  sxSlot* result = fxGetInstance(the, Result(the));
  if (!result) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", refused);
  return result;
}

}  // namespace

sxSlot* fxCreateArraySpecies(sxMachine* the, sxSlot* instance, int64_t length, int* plain) {
  sxSlot* array = fxCell(the, SX_ARRAY_CONSTRUCTOR_CELL);
  fxPushSlot(the, array);
  sxSlot* constructor = the->stack;
  if (instance && fxIsArray(the, instance)) {
    // An object constructor gives its species (null meaning none); any other
    // value than undefined must then be a constructor.
    sxSlot* found = fxPush(the);
    ReadNamed(the, instance, SX_ID_CONSTRUCTOR, found);
    if (found->kind == SX_REFERENCE_KIND && found->value.reference != array->value.reference) {
      ReadNamed(the, found->value.reference, kIDSymbolSpecies, found);
      if (found->kind == SX_NULL_KIND) found->kind = SX_UNDEFINED_KIND;
    }
    if (found->kind != SX_UNDEFINED_KIND &&
        !(found->kind == SX_REFERENCE_KIND && found->value.reference == array->value.reference)) {
      if (found->kind != SX_REFERENCE_KIND || !fxIsConstructor(the, found->value.reference))
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "species: not a constructor");
      *constructor = *found;
    }
    fxPop(the);
  }
  bool isArray = constructor->kind == SX_REFERENCE_KIND && constructor->value.reference == array->value.reference;
  if (plain) *plain = isArray;
  if (isArray) {
    // An array's length is at most 2^32 - 1.
    if (length > int64_t(4294967295)) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
    fxPop(the);
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    sxSlot* result = fxNewArrayInstance(the);
    fxUnsigned(the, result->next->next, uint32_t(length));
    *Result(the) = *the->stack;
    Result(the)->next = nullptr;
    fxPop(the);
    return result;
  }
  sxSlot saved = *constructor;
  fxPop(the);
  return ConstructIntoResult(the, saved, true, length, "species: no object");
}

void fx_Array_prototype_push(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int32_t count = fxArgCount(the);
  if (kLongestLength - length < count) UnsafeLength(the);
  sxSlot* store = length + count <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr;
  // New elements go in place unless the chain may hold a setter for them.
  if (store && (!count || !fxMayInheritElements(the, instance))) {
    CheckWritableLength(the, store);
    fxSetArraySize(the, store, int32_t(length) + count);
    for (int32_t i = 0; i < count; i++) {
      sxSlot* element = store->value.array.address + length + i;
      std::memset((void*)element, 0, sizeof(sxSlot));
      fxSetElementIndex(element, int32_t(length) + i);
      element->kind = fxArg(the, i)->kind;
      element->value = fxArg(the, i)->value;
    }
    store->next->value.integer = int32_t(length) + count;
  } else {
    for (int32_t i = 0; i < count; i++) WriteElement(the, instance, length + i, fxArg(the, i));
    WriteLength(the, instance, length + count);
  }
  if (length + count <= SX_MAX_ARRAY_LENGTH)
    fxInteger(the, Result(the), int32_t(length + count));
  else
    fxNumber(the, Result(the), double(length + count));
}

void fx_Array_prototype_pop(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  sxSlot* result = Result(the);
  if (sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr) {
    if (!length) return;
    CheckWritableLength(the, store);
    sxSlot* last = store->value.array.address + length - 1;
    result->kind = last->kind;
    result->value = last->value;
    fxSetArraySize(the, store, int32_t(length) - 1);
    store->next->value.integer = int32_t(length) - 1;
    return;
  }
  if (length > 0) {
    ReadElement(the, instance, length - 1, result);
    DeleteElement(the, instance, length - 1);
  }
  WriteLength(the, instance, length > 0 ? length - 1 : 0);
}

void fx_Array_prototype_fill(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  sxSlot value{};
  if (fxArgCount(the) > 0) value = *fxArg(the, 0);
  int64_t start = ArgToRelative(the, 1, 0, length);
  int64_t end = ArgToRelative(the, 2, length, length);
  sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr;
  sxSlot* empty = !store && start == 0 && end <= SX_MAX_ARRAY_LENGTH ? EmptyStore(the, instance, int32_t(end)) : nullptr;
  if (store) {
    // As the fast path does, elements change even on a frozen array.
    if (end > start) fxMarkBarrierRange(the, store->value.array.address + start, int32_t(end - start));
    for (int64_t k = start; k < end; k++) {
      store->value.array.address[k].kind = value.kind;
      store->value.array.address[k].value = value.value;
    }
  } else if (empty) {
    // Every write would append: the store takes its size at once, exactly
    // rather than by doubling, which new Array(n).fill(v) makes the size of
    // the array.
    fxSetArraySize(the, empty, int32_t(end));
    sxSlot* elements = empty->value.array.address;
    for (int32_t k = 0; k < end; k++) {
      fxSetElementIndex(elements + k, k);
      elements[k].kind = value.kind;
      elements[k].value = value.value;
    }
  } else {
    for (int64_t k = start; k < end; k++) WriteElement(the, instance, k, &value);
  }
  ReturnThis(the);
}

namespace {

void IndexResult(sxMachine* the, int64_t k) {
  if (k <= SX_MAX_ARRAY_LENGTH)
    fxInteger(the, Result(the), int32_t(k));
  else
    fxNumber(the, Result(the), double(k));
}

bool IsStrictlyEqual(sxMachine* the, sxSlot* element, sxSlot* target) {
  bool same = element->kind == target->kind ||
              (element->kind == SX_INTEGER_KIND && target->kind == SX_NUMBER_KIND) ||
              (element->kind == SX_NUMBER_KIND && target->kind == SX_INTEGER_KIND) ||
              (element->kind == SX_STRING_KIND && target->kind == SX_STRING_X_KIND) ||
              (element->kind == SX_STRING_X_KIND && target->kind == SX_STRING_KIND);
  return same && fxIsSameSlot(the, element, target);
}

}  // namespace

void fx_Array_prototype_indexOf(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  fxInteger(the, Result(the), -1);
  if (!length) return;
  sxSlot target{};
  if (fxArgCount(the) > 0) target = *fxArg(the, 0);
  int64_t start = ArgToRelative(the, 1, 0, length);
  sxSlot* mark = the->stack;
  IndexWalk walk(the, instance, start, length, false, {{1, 0}});
  sxSlot* element = fxPush(the);
  for (int64_t k; walk.Next(&k);) {
    if (!ReadElement(the, instance, k, element)) continue;
    if (IsStrictlyEqual(the, element, &target)) {
      IndexResult(the, k);
      break;
    }
  }
  the->stack = mark;
}

namespace {

// join of a regular array holding only strings, undefined and null: no
// element runs code, so the text is measured first and made at once.
bool JoinStrings(sxMachine* the, sxSlot* instance, int64_t length, const sxSlot* separator) {
  sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr;
  if (!store || length == 0) return false;
  const sxSlot* items = store->value.array.address;
  int64_t total = int64_t(length - 1) * separator->value.string.length;
  for (int64_t k = 0; k < length; k++) {
    int8_t kind = items[k].kind;
    if (kind == SX_STRING_KIND || kind == SX_STRING_X_KIND)
      total += items[k].value.string.length;
    else if (kind != SX_UNDEFINED_KIND && kind != SX_NULL_KIND)
      return false;
  }
  sxUnit* text = fxNewStringText(the, Result(the), total);
  items = store->value.array.address;  // the collection that made room moved no cell
  const sxUnit* gap = separator->value.string.data;
  const size_t gapBytes = size_t(separator->value.string.length) * sizeof(sxUnit);
  for (int64_t k = 0; k < length; k++) {
    if (k && gapBytes) {
      std::memcpy(text, gap, gapBytes);
      text += separator->value.string.length;
    }
    int8_t kind = items[k].kind;
    if (kind == SX_STRING_KIND || kind == SX_STRING_X_KIND) {
      std::memcpy(text, items[k].value.string.data, size_t(items[k].value.string.length) * sizeof(sxUnit));
      text += items[k].value.string.length;
    }
  }
  return true;
}

// Appends count separators.
void AppendSeparators(sxMachine* the, sxTextBuilder* builder, const sxSlot* separator, int64_t count) {
  if (!separator->value.string.length) return;
  for (int64_t i = 0; i < count; i++)
    fxAppendText(the, builder, separator->value.string.data, separator->value.string.length);
}

}  // namespace

void fx_Array_prototype_join(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  // Arrays holding themselves recurse through toString: the nesting of
  // activations is capped, so this ends in "stack overflow".
  sxSlot* separator = fxPush(the);
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND) {
    *separator = *fxArg(the, 0);
    separator->next = nullptr;
    fxToString(the, separator);
  } else {
    separator->kind = SX_STRING_X_KIND;
    separator->value.string.data = const_cast<sxUnit*>(u",");
    separator->value.string.length = 1;
  }
  if (JoinStrings(the, instance, length, separator)) {
    the->stack = separator + 1;
    return;
  }
  // The separators alone may pass the longest string (2^29 units).
  if (length > 1 && separator->value.string.length && (length - 1) > (int64_t(1) << 29) / separator->value.string.length)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "string too long");
  // One growing text, whatever the length: the pieces are not kept. Holes
  // give nothing but their separators, so only present elements are read.
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  IndexWalk walk(the, instance, 0, length, false, {{1, 0}});
  sxSlot* piece = fxPush(the);
  int64_t written = 0;  // separators so far
  for (int64_t k; walk.Next(&k);) {
    AppendSeparators(the, &builder, separator, k - written);
    written = k;
    if (!ReadElement(the, instance, k, piece) || piece->kind == SX_UNDEFINED_KIND || piece->kind == SX_NULL_KIND)
      continue;
    if (piece->kind != SX_STRING_KIND && piece->kind != SX_STRING_X_KIND) {
      if (piece->kind == SX_REFERENCE_KIND) tScriptSteps++;
      fxToString(the, piece);
    }
    fxAppendText(the, &builder, piece->value.string.data, piece->value.string.length);
  }
  if (length > 0) AppendSeparators(the, &builder, separator, length - 1 - written);
  sxSlot* result = Result(the);
  result->kind = builder.slot->kind;
  result->value = builder.slot->value;
  the->stack = separator + 1;
}

// toString calls this.join when it is a function, else Object.prototype's
// toString; the join it finds takes no separator.
void fx_Array_prototype_toString(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  sxSlot* join = fxPush(the);
  ReadNamed(the, instance, kIDJoin, join);
  if (join->kind != SX_REFERENCE_KIND || !fxIsFunction(join->value.reference)) {
    fxPop(the);
    fx_Object_prototype_toString(the);
    return;
  }
  // ArrayInstance left the instance in this.
  fxCallSlots(the, join->value.reference, the->frame + SX_FRAME_THIS, 0, nullptr);
  *Result(the) = *the->stack;
  Result(the)->next = nullptr;
  the->stack = join + 1;
}

// ---- methods over callbacks and ranges --------------------------------------------

namespace {

// The result of a method over O, made by O's species constructor, in F[1].
sxSlot* NewResult(sxMachine* the, int64_t length) {
  return fxCreateArraySpecies(the, fxGetInstance(the, the->frame + SX_FRAME_THIS), length, nullptr);
}

// Defines element k of a result as a plain data property; a result that
// refuses it (not extensible, or a fixed element there) is a TypeError.
void DefineElement(sxMachine* the, sxSlot* array, int64_t k, sxSlot* value) {
  uint16_t ID;
  int32_t index;
  IndexKey(the, k, &ID, &index);
  if (!IsPlainInstance(array)) tScriptSteps++;
  sxSlot descriptor = *value;
  descriptor.flag = 0;
  if (!fxDefineInstanceProperty(the, array, ID, index, &descriptor, SX_DEFINE_ATTRIBUTES))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot define element %lld", static_cast<long long>(k));
}

void PushIndex(sxMachine* the, int64_t k) {
  if (k <= SX_MAX_ARRAY_LENGTH)
    fxInteger(the, fxPush(the), int32_t(k));
  else
    fxNumber(the, fxPush(the), double(k));
}

// Calls callback(value, k, O) with this = argument 1; the result is left on the stack top.
void CallBack(sxMachine* the, sxSlot* callback, sxSlot* value, int64_t k, sxSlot* instance) {
  tScriptSteps++;
  fxPushSlot(the, value);
  PushIndex(the, k);
  fxReference(the, fxPush(the), instance);
  fxInteger(the, fxPush(the), 3);
  if (fxArgCount(the) > 1)
    fxPushSlot(the, fxArg(the, 1));
  else
    fxPush(the);
  fxReference(the, fxPush(the), callback);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

enum { kEvery, kSome, kForEach, kMap, kFilter, kFind, kFindIndex };

void Iterate(sxMachine* the, int which) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  sxSlot* result = Result(the);
  sxSlot* array = nullptr;
  int64_t kept = 0;
  // The result comes before the callback is examined.
  switch (which) {
    case kEvery: fxBoolean(the, result, 1); break;
    case kSome: fxBoolean(the, result, 0); break;
    case kFindIndex: fxInteger(the, result, -1); break;
    case kMap: array = NewResult(the, length); break;
    case kFilter: array = NewResult(the, 0); break;
    default: break;
  }
  sxSlot* callback = fxArgToCallback(the, 0);
  sxSlot* mark = the->stack;
  // find and findIndex call back for holes too; the others skip them.
  bool holes = which == kFind || which == kFindIndex;
  IndexWalk walk(the, instance, 0, holes ? 0 : length, false, {{1, 0}});
  sxSlot* value = fxPush(the);
  // A found answer ends the walk; the index never steps past the length,
  // which may be the largest one.
  bool found = false;
  int64_t next = 0;
  for (int64_t k = 0; !found;) {
    if (holes) {
      if (next >= length) break;
      k = next++;
    } else if (!walk.Next(&k)) {
      break;
    }
    bool present = ReadElement(the, instance, k, value);
    if (!present && !holes) continue;
    CallBack(the, callback, value, k, instance);
    bool truthy = fxToBoolean(the, the->stack);
    switch (which) {
      case kEvery:
        if (!truthy) {
          fxBoolean(the, result, 0);
          found = true;
        }
        break;
      case kSome:
        if (truthy) {
          fxBoolean(the, result, 1);
          found = true;
        }
        break;
      case kMap:
        DefineElement(the, array, k, the->stack);
        break;
      case kFilter:
        if (truthy) DefineElement(the, array, kept++, value);
        break;
      case kFind:
        if (truthy) {
          result->kind = value->kind;
          result->value = value->value;
          found = true;
        }
        break;
      case kFindIndex:
        if (truthy) {
          IndexResult(the, k);
          found = true;
        }
        break;
      default:
        break;
    }
    fxPop(the);
  }
  the->stack = mark;
}

void Reduce(sxMachine* the, bool right) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  sxSlot* callback = fxArgToCallback(the, 0);
  sxSlot* accumulator = Result(the);
  sxSlot* mark = the->stack;
  IndexWalk walk(the, instance, 0, length, right, {{1, 0}});
  sxSlot* value = fxPush(the);
  int64_t k;
  if (fxArgCount(the) > 1) {
    accumulator->kind = fxArg(the, 1)->kind;
    accumulator->value = fxArg(the, 1)->value;
  } else {
    bool found = false;
    while (walk.Next(&k))
      if (ReadElement(the, instance, k, value)) {
        accumulator->kind = value->kind;
        accumulator->value = value->value;
        found = true;
        break;
      }
    if (!found) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no initial value");
  }
  while (walk.Next(&k)) {
    if (!ReadElement(the, instance, k, value)) continue;
    tScriptSteps++;
    fxPushSlot(the, accumulator);
    fxPushSlot(the, value);
    PushIndex(the, k);
    fxReference(the, fxPush(the), instance);
    fxInteger(the, fxPush(the), 4);
    fxPush(the);
    fxReference(the, fxPush(the), callback);
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    accumulator->kind = the->stack->kind;
    accumulator->value = the->stack->value;
    fxPop(the);
  }
  the->stack = mark;
}

// Moves element from to element to, deleting to when from is a hole.
void MoveElement(sxMachine* the, sxSlot* instance, int64_t from, int64_t to, sxSlot* work) {
  if (ReadElement(the, instance, from, work))
    WriteElement(the, instance, to, work);
  else
    DeleteElement(the, instance, to);
}

}  // namespace

void fx_Array_prototype_every(sxMachine* the) { Iterate(the, kEvery); }
void fx_Array_prototype_some(sxMachine* the) { Iterate(the, kSome); }
void fx_Array_prototype_forEach(sxMachine* the) { Iterate(the, kForEach); }
void fx_Array_prototype_map(sxMachine* the) { Iterate(the, kMap); }
void fx_Array_prototype_filter(sxMachine* the) { Iterate(the, kFilter); }
void fx_Array_prototype_find(sxMachine* the) { Iterate(the, kFind); }
void fx_Array_prototype_findIndex(sxMachine* the) { Iterate(the, kFindIndex); }
void fx_Array_prototype_reduce(sxMachine* the) { Reduce(the, false); }
void fx_Array_prototype_reduceRight(sxMachine* the) { Reduce(the, true); }

void fx_Array_prototype_includes(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  fxBoolean(the, Result(the), 0);
  if (!length) return;
  sxSlot target{};
  if (fxArgCount(the) > 0) target = *fxArg(the, 0);
  int64_t start = ArgToRelative(the, 1, 0, length);
  sxSlot* mark = the->stack;
  // A hole reads as undefined: looking for undefined, the first hole answers.
  bool holes = target.kind == SX_UNDEFINED_KIND;
  IndexWalk walk(the, instance, start, holes ? start : length, false, {{1, 0}});
  sxSlot* element = fxPush(the);
  int64_t next = start;
  for (int64_t k;;) {
    if (holes) {
      if (next >= length) break;
      k = next++;
    } else if (!walk.Next(&k)) {
      break;
    }
    ReadElement(the, instance, k, element);
    if (fxIsSameValue(the, element, &target, 1)) {
      fxBoolean(the, Result(the), 1);
      break;
    }
  }
  the->stack = mark;
}

void fx_Array_prototype_lastIndexOf(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  fxInteger(the, Result(the), -1);
  if (!length) return;
  sxSlot target{};
  if (fxArgCount(the) > 0) target = *fxArg(the, 0);
  int64_t from = length - 1;
  if (fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND) {
    double r = ArgToInteger(the, 1);
    if (r >= 0)
      from = r < double(length - 1) ? int64_t(r) : length - 1;
    else
      from = r + double(length) < 0 ? -1 : int64_t(r + double(length));
  }
  sxSlot* mark = the->stack;
  IndexWalk walk(the, instance, 0, from + 1, true, {{1, 0}});
  sxSlot* element = fxPush(the);
  for (int64_t k; walk.Next(&k);) {
    if (!ReadElement(the, instance, k, element)) continue;
    sxSlot a = *element, b = target;
    if (!(a.kind == SX_REFERENCE_KIND && b.kind == SX_REFERENCE_KIND && a.value.reference != b.value.reference) &&
        fxIsSameSlot(the, &a, &b)) {
      IndexResult(the, k);
      break;
    }
  }
  the->stack = mark;
}

void fx_Array_prototype_reverse(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  sxSlot* mark = the->stack;
  // A pair acts when either of its ends is present.
  IndexWalk walk(the, instance, 0, length / 2, false, {{1, 0}, {-1, length - 1}});
  sxSlot* lower = fxPush(the);
  sxSlot* upper = fxPush(the);
  for (int64_t low; walk.Next(&low);) {
    int64_t high = length - 1 - low;
    bool hasLower = ReadElement(the, instance, low, lower);
    bool hasUpper = ReadElement(the, instance, high, upper);
    if (hasUpper)
      WriteElement(the, instance, low, upper);
    else
      DeleteElement(the, instance, low);
    if (hasLower)
      WriteElement(the, instance, high, lower);
    else
      DeleteElement(the, instance, high);
  }
  the->stack = mark;
  ReturnThis(the);
}

void fx_Array_prototype_shift(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  if (sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr) {
    if (!length) return;
    CheckWritableLength(the, store);
  }
  if (!length) return;
  ReadElement(the, instance, 0, Result(the));
  sxSlot* mark = the->stack;
  // A move acts when its source or its target is present.
  IndexWalk walk(the, instance, 1, length, false, {{1, 0}, {1, 1}});
  sxSlot* work = fxPush(the);
  for (int64_t k; walk.Next(&k);) MoveElement(the, instance, k, k - 1, work);
  the->stack = mark;
  DeleteElement(the, instance, length - 1);
  WriteLength(the, instance, length - 1);
}

void fx_Array_prototype_unshift(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int32_t count = fxArgCount(the);
  if (count && kLongestLength - length < count) UnsafeLength(the);
  if (sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr)
    CheckWritableLength(the, store);
  sxSlot* mark = the->stack;
  IndexWalk walk(the, instance, 0, count ? length : 0, true, {{1, 0}, {1, -int64_t(count)}});
  sxSlot* work = fxPush(the);
  for (int64_t k; walk.Next(&k);) MoveElement(the, instance, k, k + count, work);
  the->stack = mark;
  for (int32_t i = 0; i < count; i++) WriteElement(the, instance, i, fxArg(the, i));
  WriteLength(the, instance, length + count);
  IndexResult(the, length + count);
}

void fx_Array_prototype_slice(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int64_t start = ArgToRelative(the, 0, 0, length);
  int64_t end = ArgToRelative(the, 1, length, length);
  int64_t count = end > start ? end - start : 0;
  sxSlot* array = NewResult(the, count);
  sxSlot* mark = the->stack;
  IndexWalk walk(the, instance, 0, count, false, {{1, -start}});
  sxSlot* value = fxPush(the);
  for (int64_t k; walk.Next(&k);)
    if (ReadElement(the, instance, start + k, value)) DefineElement(the, array, k, value);
  the->stack = mark;
  WriteLength(the, array, count);
}

namespace {

// The start, the number removed and the number inserted of splice and
// toSpliced, from their arguments.
void SpliceRange(sxMachine* the, int64_t length, int64_t* start, int64_t* deleted, int64_t* inserted) {
  int32_t argc = fxArgCount(the);
  *start = ArgToRelative(the, 0, 0, length);
  if (argc == 0) {
    *deleted = 0;
  } else if (argc == 1) {
    *deleted = length - *start;
  } else {
    double n = fxArg(the, 1)->kind == SX_UNDEFINED_KIND ? 0 : ArgToInteger(the, 1);
    *deleted = n <= 0 ? 0 : n >= double(length - *start) ? length - *start : int64_t(n);
  }
  *inserted = argc > 2 ? argc - 2 : 0;
  if (length + *inserted - *deleted > kLongestLength) UnsafeLength(the);
}

}  // namespace

void fx_Array_prototype_splice(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int64_t start, deleted, inserted;
  SpliceRange(the, length, &start, &deleted, &inserted);
  if (sxSlot* store = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr)
    CheckWritableLength(the, store);
  sxSlot* removed = NewResult(the, deleted);
  sxSlot* mark = the->stack;
  {
    IndexWalk walk(the, instance, 0, deleted, false, {{1, -start}});
    sxSlot* work = fxPush(the);
    for (int64_t k; walk.Next(&k);)
      if (ReadElement(the, instance, start + k, work)) DefineElement(the, removed, k, work);
  }
  the->stack = mark;
  WriteLength(the, removed, deleted);
  if (inserted < deleted) {
    {
      IndexWalk walk(the, instance, start, length - deleted, false, {{1, -deleted}, {1, -inserted}});
      sxSlot* work = fxPush(the);
      for (int64_t k; walk.Next(&k);) MoveElement(the, instance, k + deleted, k + inserted, work);
    }
    the->stack = mark;
    IndexWalk walk(the, instance, length - deleted + inserted, length, true, {{1, 0}});
    for (int64_t k; walk.Next(&k);) DeleteElement(the, instance, k);
  } else if (inserted > deleted) {
    IndexWalk walk(the, instance, start, length - deleted, true, {{1, -deleted}, {1, -inserted}});
    sxSlot* work = fxPush(the);
    for (int64_t k; walk.Next(&k);) MoveElement(the, instance, k + deleted, k + inserted, work);
  }
  the->stack = mark;
  for (int64_t i = 0; i < inserted; i++) WriteElement(the, instance, start + i, fxArg(the, int32_t(i) + 2));
  WriteLength(the, instance, length - deleted + inserted);
}

void fx_Array_prototype_toSpliced(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int64_t start, deleted, inserted;
  SpliceRange(the, length, &start, &deleted, &inserted);
  sxSlot* array = NewResult(the, length - deleted + inserted);
  sxSlot* mark = the->stack;
  {
    IndexWalk walk(the, instance, 0, start, false, {{1, 0}});
    sxSlot* work = fxPush(the);
    for (int64_t k; walk.Next(&k);)
      if (ReadElement(the, instance, k, work)) DefineElement(the, array, k, work);
  }
  the->stack = mark;
  for (int64_t i = 0; i < inserted; i++) WriteElement(the, array, start + i, fxArg(the, int32_t(i) + 2));
  IndexWalk walk(the, instance, start + deleted, length, false, {{1, 0}});
  sxSlot* work = fxPush(the);
  for (int64_t k; walk.Next(&k);)
    if (ReadElement(the, instance, k, work)) DefineElement(the, array, k - deleted + inserted, work);
  the->stack = mark;
}

void fx_Array_prototype_copyWithin(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int64_t length = ReadLength(the, instance);
  int64_t target = ArgToRelative(the, 0, 0, length);
  int64_t start = ArgToRelative(the, 1, 0, length);
  int64_t end = ArgToRelative(the, 2, length, length);
  int64_t count = end > start ? end - start : 0;
  if (count > length - target) count = length - target;
  sxSlot* mark = the->stack;
  // Overlapping forward, the moves go from the last one down.
  bool down = start < target && target < start + count;
  IndexWalk walk(the, instance, 0, count, down, {{1, -start}, {1, -target}});
  sxSlot* work = fxPush(the);
  for (int64_t i; walk.Next(&i);) MoveElement(the, instance, start + i, target + i, work);
  the->stack = mark;
  ReturnThis(the);
}

namespace {

enum : int32_t { kMaxFlatNesting = 10000 };  // arrays open at once while flattening

// The depth argument of flat: integers as they are, NaN 0, infinities the
// largest integer, other numbers truncated (outside 32 bits: negative);
// anything else 1, and a negative depth 1.
int32_t FlatDepth(sxMachine* the) {
  if (fxArgCount(the) == 0 || fxArg(the, 0)->kind == SX_UNDEFINED_KIND) return 1;
  sxSlot* argument = fxArg(the, 0);
  if (argument->kind == SX_INTEGER_KIND) return argument->value.integer < 0 ? 0 : argument->value.integer;
  // Any other value converts to a number; NaN and negatives flatten nothing.
  double number = argument->kind == SX_NUMBER_KIND ? argument->value.number : fxToNumber(the, argument);
  if (!(number > 0)) return 0;
  return number >= 2147483647.0 ? 2147483647 : int32_t(number);
}

// Appends the elements of source to result from position n, opening nested
// arrays while depth allows. The open arrays are levels on the machine stack,
// not native recursion: five cells each (the array, a work cell, the next
// index, the length and the depth left), the innermost on top.
//
// A level is its cells: the array, a work cell, the holder and place of its
// index walk (which skips the holes of a long sparse array instead of
// counting through them), its length and the depth left. A hole still takes
// its place in the result; the walk's skipped indexes count for it.
enum {
  kLevelDepth,
  kLevelLength,
  kLevelNext,
  kLevelAt,
  kLevelSeen,
  kLevelSparse,
  kLevelHolder,
  kLevelWork,
  kLevelArray,
  kLevelCells
};

void SaveLevel(sxMachine* the, sxSlot* level, const IndexWalk::Place& place) {
  fxNumber(the, level + kLevelNext, double(place.next));
  fxInteger(the, level + kLevelAt, place.at);
  fxNumber(the, level + kLevelSeen, double(place.seen));
  fxBoolean(the, level + kLevelSparse, place.sparse);
}

IndexWalk::Place LevelPlace(const sxSlot* level) {
  return {int64_t(level[kLevelNext].value.number), level[kLevelAt].value.integer,
          uint64_t(level[kLevelSeen].value.number), level[kLevelSparse].value.boolean != 0};
}

void PushLevel(sxMachine* the, sxSlot* instance, int32_t depth) {
  fxCheckStackRoom(the, kLevelCells);
  fxReference(the, fxPush(the), instance);
  for (int cell = kLevelWork; cell > kLevelDepth; cell--) fxPush(the);
  fxInteger(the, fxPush(the), depth);
  sxSlot* level = the->stack;
  int64_t length = ReadLength(the, instance);
  fxNumber(the, level + kLevelLength, double(length));
  IndexWalk walk(the, instance, length, level + kLevelHolder, nullptr);
  SaveLevel(the, level, walk.Where());
}

// The next element of the innermost level into its work cell, n moved over
// the holes before it; false at the level's end, n moved over its last holes.
bool NextOfLevel(sxMachine* the, int64_t* n) {
  sxSlot* level = the->stack;
  IndexWalk::Place place = LevelPlace(level);
  int64_t length = int64_t(level[kLevelLength].value.number);
  sxSlot* array = level[kLevelArray].value.reference;
  IndexWalk walk(the, array, length, level + kLevelHolder, &place);
  int64_t expected = place.next;
  for (int64_t k; walk.Next(&k);) {
    *n += k - expected;
    expected = k + 1;
    bool present = ReadElement(the, array, k, level + kLevelWork);
    SaveLevel(the, level, walk.Where());
    if (present) return true;
    *n += 1;  // a hole read as one
  }
  *n += length - expected;
  return false;
}

int64_t Flatten(sxMachine* the, sxSlot* source, int32_t depth, sxSlot* result, int64_t n) {
  PushLevel(the, source, depth);
  for (int32_t open = 1; open > 0;) {
    if (!NextOfLevel(the, &n)) {
      if (n > kLongestLength) UnsafeLength(the);
      the->stack += kLevelCells;
      open--;
      continue;
    }
    sxSlot* level = the->stack;
    sxSlot* value = level + kLevelWork;
    if (n >= kLongestLength) UnsafeLength(the);
    sxSlot* inner = value->kind == SX_REFERENCE_KIND ? value->value.reference : nullptr;
    if (inner && level[kLevelDepth].value.integer > 0 && fxIsKind(inner, SX_ARRAY_KIND)) {
      if (open >= kMaxFlatNesting) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "array nesting too deep");
      PushLevel(the, inner, level[kLevelDepth].value.integer - 1);
      open++;
      continue;
    }
    DefineElement(the, result, n++, value);
  }
  return n;
}

}  // namespace

void fx_Array_prototype_flat(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  int32_t depth = FlatDepth(the);
  sxSlot* array = NewResult(the, 0);
  sxSlot* mark = the->stack;
  int64_t n = Flatten(the, instance, depth, array, 0);
  the->stack = mark;
  WriteLength(the, array, n);
}

void fx_Array_prototype_flatMap(sxMachine* the) {
  fx_Array_prototype_map(the);
  // The mapped array becomes this, flattened by one level.
  the->frame[SX_FRAME_THIS] = *Result(the);
  sxSlot* mapped = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* array = NewResult(the, 0);
  sxSlot* mark = the->stack;
  int64_t n = Flatten(the, mapped, 1, array, 0);
  the->stack = mark;
  WriteLength(the, array, n);
}

void fx_Array_prototype_concat(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  sxSlot* array = NewResult(the, 0);
  int64_t n = 0;
  sxSlot* value = fxPush(the);
  for (int32_t item = -1; item < fxArgCount(the); item++) {
    sxSlot* cell = item < 0 ? nullptr : fxArg(the, item);
    sxSlot* object = item < 0 ? instance : (cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr);
    bool spread = false;
    if (object) {
      sxSlot* flag = fxGetProperty(the, object, kIDSymbolIsConcatSpreadable, -1, SX_ANY);
      if (flag) {
        sxSlot copy = *flag;
        spread = fxToBoolean(the, &copy);
      } else {
        spread = fxIsKind(object, SX_ARRAY_KIND);
      }
    }
    if (spread) {
      int64_t length = ReadLength(the, object);
      if (n + length > kLongestLength) UnsafeLength(the);
      sxSlot* mark = the->stack;
      IndexWalk walk(the, object, 0, length, false, {{1, 0}});
      sxSlot* element = fxPush(the);
      for (int64_t k; walk.Next(&k);)
        if (ReadElement(the, object, k, element)) DefineElement(the, array, n + k, element);
      the->stack = mark;
      n += length;
    } else {
      if (n >= kLongestLength) UnsafeLength(the);
      if (item < 0)
        fxReference(the, value, instance);
      else
        *value = *cell;
      value->next = nullptr;
      DefineElement(the, array, n++, value);
    }
  }
  fxPop(the);
  WriteLength(the, array, n);
}

void fx_Array_prototype_keys(sxMachine* the) {
  fx_Array_prototype_values(the);
  fxLastProperty(the, Result(the)->value.reference)->value.integer = 1;
}

void fx_Array_prototype_entries(sxMachine* the) {
  fx_Array_prototype_values(the);
  fxLastProperty(the, Result(the)->value.reference)->value.integer = 2;
}

namespace {

// The result of Array.from and Array.of, in F[1]: made by this when this is a
// constructor (new this(count), or new this() when withCount is false), else
// a new array. plain tells whether it is an array made here, whose store the
// caller may fill.
sxSlot* CreateResultArray(sxMachine* the, bool withCount, int64_t count, bool* plain) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* array = fxCell(the, SX_ARRAY_CONSTRUCTOR_CELL);
  *plain = self->kind != SX_REFERENCE_KIND || !fxIsConstructor(the, self->value.reference) ||
           self->value.reference == array->value.reference;
  if (*plain) {
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    sxSlot* result = fxNewArrayInstance(the);
    *Result(the) = *the->stack;
    Result(the)->next = nullptr;
    fxPop(the);
    return result;
  }
  return ConstructIntoResult(the, *self, withCount, count, "constructor: no object");
}

}  // namespace

// Array.from: iterables (a string too, through its wrapper) and array-likes;
// undefined and null are refused. An iterable's result is made with no
// argument, an array-like's with its length.
void fx_Array_from(sxMachine* the) {
  sxSlot* map = fxArgCount(the) >= 2 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND ? fxArgToCallback(the, 1) : nullptr;
  if (fxArgCount(the) == 0) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "from: no items");
  fxToInstance(the, fxArg(the, 0));
  sxSlot* items = fxArg(the, 0)->value.reference;
  sxSlot* method = fxGetProperty(the, items, SX_ID_SYMBOL_ITERATOR, -1, SX_ANY);
  if (method && method->kind == SX_ACCESSOR_KIND) method = fxResolveAccessor(the, items, method->value.accessor.getter, nullptr);
  bool iterable = method && method->kind != SX_UNDEFINED_KIND && method->kind != SX_NULL_KIND;
  if (iterable && method->kind != SX_REFERENCE_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "from: Symbol.iterator is not a function");
  // The method stays on the stack, a root while the result is made.
  sxSlot* methodCell = fxPush(the);
  if (iterable) {
    *methodCell = *method;
    methodCell->next = nullptr;
  }
  int64_t length = 0;
  if (!iterable) {
    length = ReadLength(the, items);
    // An array holds 2^32 - 1 elements at most.
    sxSlot* self = the->frame + SX_FRAME_THIS;
    bool other = self->kind == SX_REFERENCE_KIND && fxIsConstructor(the, self->value.reference) &&
                 self->value.reference != fxCell(the, SX_ARRAY_CONSTRUCTOR_CELL)->value.reference;
    if (!other && length > int64_t(4294967295)) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
  }
  bool plain;
  sxSlot* array = CreateResultArray(the, !iterable, length, &plain);
  int64_t n = 0;
  sxSlot* value = fxPush(the);
  auto mapped = [&](int64_t k) {
    if (!map) return;
    fxPushSlot(the, value);
    PushIndex(the, k);
    fxInteger(the, fxPush(the), 2);
    if (fxArgCount(the) > 2)
      fxPushSlot(the, fxArg(the, 2));
    else
      fxPush(the);
    fxReference(the, fxPush(the), map);
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    value->kind = the->stack->kind;
    value->value = the->stack->value;
    fxPop(the);
  };
  {
    if (iterable) {
      sxSlot* iterator = fxPush(the);
      fxCallSlots(the, methodCell->value.reference, fxArg(the, 0), 0, nullptr);
      *iterator = *the->stack;
      iterator->next = nullptr;
      fxPop(the);
      sxSlot* next = iterator->kind == SX_REFERENCE_KIND
                         ? fxGetProperty(the, iterator->value.reference, 805, -1, SX_ANY)
                         : nullptr;
      if (next && next->kind == SX_REFERENCE_KIND) {
        sxSlot nextFunction = *next;
        // A throw of mapFn or of the result's definition closes the
        // iterator; a throw of the iterator's own step does not.
        volatile bool closing = false;
        sxJump jump;
        fxPushJump(the, &jump);
        if (_setjmp(jump.buffer) != 0) {
          fxLandJump(the, &jump);
          if (closing) {
            sxSlot* exception = fxPush(the);
            *exception = *fxCell(the, SX_EXCEPTION_CELL);
            exception->next = nullptr;
            fxCloseIterator(the, iterator);
            *fxCell(the, SX_EXCEPTION_CELL) = *exception;
            fxCell(the, SX_EXCEPTION_CELL)->next = nullptr;
          }
          fxJump(the);
        }
        for (;;) {
          fxCallSlots(the, nextFunction.value.reference, iterator, 0, nullptr);
          sxSlot* step = fxGetInstance(the, the->stack);
          if (the->stack->kind != SX_REFERENCE_KIND) {
            fxPop(the);
            break;
          }
          sxSlot done{};
          sxSlot* doneCell = fxGetProperty(the, step, SX_ID_DONE, -1, SX_ANY);
          if (doneCell) done = *doneCell;
          if (doneCell && fxToBoolean(the, &done)) {
            fxPop(the);
            break;
          }
          sxSlot* stepValue = fxGetProperty(the, step, SX_ID_VALUE, -1, SX_ANY);
          if (stepValue && stepValue->kind == SX_ACCESSOR_KIND)
            *value = *fxResolveAccessor(the, step, stepValue->value.accessor.getter, nullptr);
          else if (stepValue)
            *value = *stepValue;
          else
            value->kind = SX_UNDEFINED_KIND;
          value->next = nullptr;
          fxPop(the);
          closing = true;
          if (n == kLongestLength) UnsafeLength(the);
          mapped(n);
          DefineElement(the, array, n++, value);
          closing = false;
        }
        the->firstJump = jump.previous;
      }
      fxPop(the);
    } else {
      for (int64_t k = 0; k < length; k++) {
        ReadElement(the, items, k, value);
        mapped(k);
        DefineElement(the, array, k, value);
      }
      n = length;
    }
  }
  fxPop(the);
  fxPop(the);
  WriteLength(the, array, n);
}

// ---- sort --------------------------------------------------------------------------

namespace {

struct SORT {
  sxSlot* store;      // the store sorted
  sxSlot* function;   // the comparator, or null
};

int Compare(sxMachine* the, SORT* sort, sxSlot* x, sxSlot* y) {
  if (x->kind == SX_UNDEFINED_KIND) return y->kind == SX_UNDEFINED_KIND ? 0 : 1;
  if (y->kind == SX_UNDEFINED_KIND) return -1;
  if (sort->function) {
    fxPushSlot(the, x);
    fxPushSlot(the, y);
    fxInteger(the, fxPush(the), 2);
    fxPush(the);
    fxReference(the, fxPush(the), sort->function);
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    int result;
    if (the->stack->kind == SX_INTEGER_KIND) {
      result = the->stack->value.integer;
    } else {
      double number = fxToNumber(the, the->stack);
      result = number < 0 ? -1 : number > 0 ? 1 : 0;
    }
    fxPop(the);
    return result;
  }
  sxSlot* a = fxPush(the);
  a->kind = x->kind;
  a->value = x->value;
  sxSlot* b = fxPush(the);
  b->kind = y->kind;
  b->value = y->value;
  fxToString(the, a);
  fxToString(the, b);
  int32_t n = a->value.string.length < b->value.string.length ? a->value.string.length : b->value.string.length;
  int result = 0;
  for (int32_t i = 0; i < n && !result; i++) {
    sxUnit p = a->value.string.data[i], q = b->value.string.data[i];
    if (p != q) result = p < q ? -1 : 1;
  }
  if (!result && a->value.string.length != b->value.string.length)
    result = a->value.string.length < b->value.string.length ? -1 : 1;
  the->stack += 2;
  return result;
}

// Element i of the store as it stands now; a comparator that shrank the
// store makes the sort stop rather than read outside it.
sxSlot* Element(sxMachine* the, SORT* sort, int32_t i) {
  if (i < 0 || i >= fxGetArraySize(the, sort->store))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "sort: the array changed");
  return sort->store->value.array.address + i;
}

void Swap(sxMachine* the, SORT* sort, int32_t i, int32_t j) {
  sxSlot* a = Element(the, sort, i);
  sxSlot* b = Element(the, sort, j);
  // Either may cross the part of the store a marking in steps has walked.
  fxMarkBarrier(the, a);
  fxMarkBarrier(the, b);
  sxSlot t = *a;
  a->kind = b->kind;
  a->value = b->value;
  b->kind = t.kind;
  b->value = t.value;
}

void SetPivot(sxSlot* pivot, const sxSlot* from) {
  pivot->kind = from->kind;
  pivot->value = from->value;
}

// An element overwritten by the insertion pass.
void SetElement(sxMachine* the, sxSlot* element, const sxSlot* from) {
  fxMarkBarrier(the, element);
  SetPivot(element, from);
}

void SortStore(sxMachine* the, SORT* sort) {
  int32_t n = fxGetArraySize(the, sort->store);
  if (!n) return;
  // Ranges of five or fewer are left to the insertion pass.
  if (n > 5) {
    struct RANGE {
      int32_t lo, hi;
    } stack[32];
    int waiting = 0;
    int32_t lo = 0, hi = n - 1;
    sxSlot* pivot = fxPush(the);
    for (;;) {
      int32_t mid = lo + ((hi - lo) >> 1);
      SetPivot(pivot, Element(the, sort, mid));
      if (Compare(the, sort, Element(the, sort, lo), pivot) > 0) {
        Swap(the, sort, lo, mid);
        SetPivot(pivot, Element(the, sort, mid));
      }
      if (Compare(the, sort, Element(the, sort, hi), pivot) < 0) {
        Swap(the, sort, hi, mid);
        SetPivot(pivot, Element(the, sort, mid));
        if (Compare(the, sort, Element(the, sort, lo), pivot) > 0) {
          Swap(the, sort, lo, mid);
          SetPivot(pivot, Element(the, sort, mid));
        }
      }
      int32_t i = lo + 1, j = hi - 1;
      do {
        while (Compare(the, sort, Element(the, sort, i), pivot) < 0) i++;
        while (Compare(the, sort, Element(the, sort, j), pivot) > 0) j--;
        if (i < j) {
          Swap(the, sort, i, j);
          i++;
          j--;
        } else if (i == j) {
          i++;
          j--;
          break;
        }
      } while (i <= j);
      bool leftSmall = j - lo <= 4, rightSmall = hi - i <= 4;
      if (leftSmall && rightSmall) {
        if (!waiting) break;
        waiting--;
        lo = stack[waiting].lo;
        hi = stack[waiting].hi;
      } else if (leftSmall) {
        lo = i;
      } else if (rightSmall) {
        hi = j;
      } else if (hi - i < j - lo) {
        if (waiting < 31) stack[waiting++] = {lo, j};
        lo = i;
      } else {
        if (waiting < 31) stack[waiting++] = {i, hi};
        hi = j;
      }
    }
    fxPop(the);
  }
  sxSlot* moving = fxPush(the);
  for (int32_t k = 1; k < fxGetArraySize(the, sort->store); k++) {
    SetPivot(moving, Element(the, sort, k));
    int32_t m = k;
    while (m > 0 && Compare(the, sort, Element(the, sort, m - 1), moving) > 0) {
      SetElement(the, Element(the, sort, m), Element(the, sort, m - 1));
      m--;
    }
    SetElement(the, Element(the, sort, m), moving);
  }
  fxPop(the);
}

}  // namespace

void fx_Array_prototype_sort(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  SORT sort = {nullptr, nullptr};
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND) {
    sxSlot* comparator = fxArg(the, 0);
    fxToInstance(the, comparator);
    sort.function = comparator->value.reference;
    if (!fxIsKind(sort.function, SX_CALLBACK_KIND) && !fxIsKind(sort.function, SX_CODE_KIND) &&
        !fxIsKind(sort.function, SX_CODE_X_KIND))
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "compare is not a function");
  }
  int64_t length = ReadLength(the, instance);
  // The sort runs on a private copy that is written back: a comparator that
  // changes the array never makes the sort read outside a store. Only the
  // present elements are copied, so a long sparse object costs its elements.
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* copy = fxNewArrayInstance(the);
  sxSlot* tail = copy->next->next;
  int32_t count = 0;
  sxSlot* mark = the->stack;
  {
    IndexWalk walk(the, instance, 0, length, false, {{1, 0}});
    sxSlot* value = fxPush(the);
    for (int64_t k; walk.Next(&k);) {
      if (!ReadElement(the, instance, k, value)) continue;
      if (count == SX_MAX_ARRAY_LENGTH) Overflow(the);
      tail = fxNextSlotProperty(the, tail, value, 0, 0);
      count++;
    }
  }
  the->stack = mark;
  copy->next->next->value.integer = count;
  fxCacheArray(the, copy);
  sort.store = copy->next;
  SortStore(the, &sort);
  sxSlot* fast = length <= SX_MAX_ARRAY_LENGTH ? FastStore(the, instance, int32_t(length)) : nullptr;
  if (fast && !(fast->next->flag & SX_DONT_SET_FLAG) && fxGetArraySize(the, sort.store) == count) {
    // A regular array takes the sorted values in place.
    fxMarkBarrierRange(the, fast->value.array.address, count);
    for (int32_t k = 0; k < count; k++) {
      fast->value.array.address[k].kind = sort.store->value.array.address[k].kind;
      fast->value.array.address[k].value = sort.store->value.array.address[k].value;
    }
  } else {
    int32_t n = fxGetArraySize(the, sort.store);
    for (int32_t k = 0; k < n; k++) WriteKey(the, instance, 0, k, sort.store->value.array.address + k);
    // The holes go last: whatever is present past the sorted values is deleted.
    IndexWalk walk(the, instance, n, length, false, {{1, 0}});
    for (int64_t k; walk.Next(&k);) DeleteElement(the, instance, k);
    the->stack = mark;
  }
  fxPop(the);
  ReturnThis(the);
}

// ---- iterators, constructor and statics ---------------------------------------------

void fx_Array_prototype_values(sxMachine* the) {
  sxSlot* instance = ArrayInstance(the);
  sxSlot iterable{};
  fxReference(the, &iterable, instance);
  fxPushSlot(the, fxCell(the, SX_ARRAY_ITERATOR_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewIteratorInstance(the, &iterable);
  fxNextIntegerProperty(the, fxLastProperty(the, iterator), 0, 0, SX_INTERNAL_DATA_FLAGS);
  *Result(the) = *the->stack;
  Result(the)->next = nullptr;
  fxPop(the);
}

void fx_ArrayIterator_prototype_next(sxMachine* the) {
  sxSlot* iterator = fxCheckIteratorInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* resultCell = iterator->next;
  sxSlot* result = resultCell->value.reference;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* index = iterable->next;
  sxSlot* kind = index->next;
  if (!done->value.boolean && iterable->kind == SX_REFERENCE_KIND) {
    // The result object is the same at every step: its value is overwritten.
    fxMarkBarrier(the, value);
    sxSlot* instance = iterable->value.reference;
    int64_t length = ReadLength(the, instance);
    int64_t i = LoadCount(index);
    if (i < length) {
      int32_t which = kind ? kind->value.integer : 0;
      if (which == 1) {
        StoreCount(the, value, i);
      } else {
        sxSlot* element = fxPush(the);
        ReadElement(the, instance, i, element);
        if (which == 2) {
          sxSlot key{};
          StoreCount(the, &key, i);
          fxConstructArrayEntry(the, &key, element, value);
        } else {
          value->kind = element->kind;
          value->value = element->value;
        }
        fxPop(the);
      }
      StoreCount(the, index, i + 1);
    } else {
      value->kind = SX_UNDEFINED_KIND;
      fxBoolean(the, done, 1);
    }
  }
  fxReference(the, Result(the), result);
}

void fx_Array(sxMachine* the) {
  int32_t count = fxArgCount(the);
  sxSlot* instance = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND || !instance || !fxIsKind(instance, SX_ARRAY_KIND)) {
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    instance = fxNewArrayInstance(the);
    *Result(the) = *the->stack;
    Result(the)->next = nullptr;
    fxPop(the);
  }
  sxSlot* store = instance->next;
  if (count == 1 && (fxArg(the, 0)->kind == SX_INTEGER_KIND || fxArg(the, 0)->kind == SX_NUMBER_KIND)) {
    sxSlot copy = *fxArg(the, 0);
    double length = fxToArrayLength(the, &copy);
    if (length <= double(SX_MAX_ARRAY_LENGTH))
      fxInteger(the, store->next, int32_t(length));
    else
      fxNumber(the, store->next, length);
    return;
  }
  fxSetArraySize(the, store, count);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* element = store->value.array.address + i;
    fxSetElementIndex(element, i);
    element->kind = fxArg(the, i)->kind;
    element->value = fxArg(the, i)->value;
  }
  fxInteger(the, store->next, count);
}

void fx_Array_isArray(sxMachine* the) {
  sxSlot* instance = fxArgCount(the) > 0 ? fxGetInstance(the, fxArg(the, 0)) : nullptr;
  fxBoolean(the, Result(the), int8_t(instance && fxArg(the, 0)->kind == SX_REFERENCE_KIND && fxIsArray(the, instance)));
}

void fx_Array_of(sxMachine* the) {
  int32_t count = fxArgCount(the);
  bool plain;
  sxSlot* instance = CreateResultArray(the, true, count, &plain);
  if (!plain) {
    // Another constructor's object takes each element as a data property,
    // then its length through the property code (a setter runs).
    for (int32_t i = 0; i < count; i++) DefineElement(the, instance, i, fxArg(the, i));
    WriteLength(the, instance, count);
    return;
  }
  fxSetArraySize(the, instance->next, count);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* element = instance->next->value.array.address + i;
    fxSetElementIndex(element, i);
    element->kind = fxArg(the, i)->kind;
    element->value = fxArg(the, i)->value;
  }
  fxInteger(the, instance->next->next, count);
}

const sxBuilder gx_Array_prototype_builders[] = {
    {kIDConcat, 1, fx_Array_prototype_concat},
    {kIDCopyWithin, 2, fx_Array_prototype_copyWithin},
    {kIDEntries, 0, fx_Array_prototype_entries},
    {kIDEvery, 1, fx_Array_prototype_every},
    {kIDFill, 1, fx_Array_prototype_fill},
    {kIDFilter, 1, fx_Array_prototype_filter},
    {kIDFind, 1, fx_Array_prototype_find},
    {kIDFindIndex, 1, fx_Array_prototype_findIndex},
    {kIDFlat, 0, fx_Array_prototype_flat},
    {kIDFlatMap, 1, fx_Array_prototype_flatMap},
    {kIDForEach, 1, fx_Array_prototype_forEach},
    {kIDIncludes, 1, fx_Array_prototype_includes},
    {kIDIndexOf, 1, fx_Array_prototype_indexOf},
    {kIDJoin, 1, fx_Array_prototype_join},
    {kIDKeys, 0, fx_Array_prototype_keys},
    {kIDLastIndexOf, 1, fx_Array_prototype_lastIndexOf},
    {kIDMap, 1, fx_Array_prototype_map},
    {kIDPop, 0, fx_Array_prototype_pop},
    {kIDPush, 1, fx_Array_prototype_push},
    {kIDReduce, 1, fx_Array_prototype_reduce},
    {kIDReduceRight, 1, fx_Array_prototype_reduceRight},
    {kIDReverse, 0, fx_Array_prototype_reverse},
    {kIDShift, 0, fx_Array_prototype_shift},
    {kIDSlice, 2, fx_Array_prototype_slice},
    {kIDSome, 1, fx_Array_prototype_some},
    {kIDSort, 1, fx_Array_prototype_sort},
    {kIDSplice, 2, fx_Array_prototype_splice},
    {SX_ID_TO_STRING, 0, fx_Array_prototype_toString},
    {kIDToLocaleString, 0, fx_Array_prototype_join},
    {kIDToSpliced, 2, fx_Array_prototype_toSpliced},
    {kIDUnshift, 1, fx_Array_prototype_unshift},
    {kIDValues, 0, fx_Array_prototype_values},
    {0, 0, nullptr},
};

const sxBuilder gx_Array_builders[] = {
    {kIDFrom, 1, fx_Array_from},
    {kIDIsArray, 1, fx_Array_isArray},
    {kIDOf, 0, fx_Array_of},
    {0, 0, nullptr},
};

void fxBuildArray(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewArrayInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Array_prototype_builders; row->callback; row++) {
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    if (row->ID == kIDValues) {
      *fxCell(the, SX_ARRAY_VALUES_CELL) = *last;
      fxCell(the, SX_ARRAY_VALUES_CELL)->next = nullptr;
      fxCell(the, SX_ARRAY_VALUES_CELL)->flag = 0;
    }
  }
  last = fxNextSlotProperty(the, last, fxCell(the, SX_ARRAY_VALUES_CELL), SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  last = fxNextBooleanProperty(the, last, 1, kIDSymbolIsConcatSpreadable, SX_DONT_ENUM_FLAG);
  // Symbol.unscopables: names a with statement does not take from arrays.
  sxSlot* unscopables = fxNewInstance(the);
  sxSlot* name = unscopables;
  for (uint16_t ID : {kIDFind, kIDFindIndex, kIDFill, kIDCopyWithin, kIDEntries, kIDKeys, kIDValues})
    name = fxNextBooleanProperty(the, name, 1, ID, 0);
  last = fxNextSlotProperty(the, last, the->stack, SX_ID_SYMBOL_UNSCOPABLES, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  fxPop(the);
  *fxCell(the, SX_ARRAY_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_ARRAY_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_Array, 1, kIDArray, SX_DONT_ENUM_FLAG);
  *fxCell(the, SX_ARRAY_CONSTRUCTOR_CELL) = *the->stack;
  fxCell(the, SX_ARRAY_CONSTRUCTOR_CELL)->next = nullptr;
  last = fxLastProperty(the, constructor);
  for (const sxBuilder* row = gx_Array_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextHostAccessorProperty(the, last, fx_species_get, nullptr, 10, SX_DONT_ENUM_FLAG);
  fxPop(the);

  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewObjectInstance(the);
  last = fxNextHostFunctionProperty(the, iterator, fx_ArrayIterator_prototype_next, 0, kIDNext, SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"Array Iterator", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_ARRAY_ITERATOR_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_ARRAY_ITERATOR_PROTOTYPE_CELL)->next = nullptr;
  fxPop(the);
  *fxCell(the, SX_SLOPPY_ARGUMENTS_PROTOTYPE_CELL) = *fxCell(the, SX_OBJECT_PROTOTYPE_CELL);
  *fxCell(the, SX_STRICT_ARGUMENTS_PROTOTYPE_CELL) = *fxCell(the, SX_OBJECT_PROTOTYPE_CELL);
}
