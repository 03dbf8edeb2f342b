// Property lookup, definition and deletion: the builders' chain functions,
// the cell to read or assign for a key along the prototype chain, global
// objects with their ID-indexed table, private members, definitions from
// descriptor cells, and the receiver-aware get and set.
#include "Objects.h"
#include "TypedArray.h"

namespace {

bool IsInternal(const sxSlot* cell) { return cell && (cell->flag & SX_INTERNAL_FLAG); }

// The last cell of the internal run, or the instance itself.
sxSlot* LastInternal(sxSlot* instance) {
  sxSlot* last = instance;
  while (IsInternal(last->next)) last = last->next;
  return last;
}

// The ordinary object's store: the cell after the internal run, when it is one.
sxSlot* OwnStore(sxSlot* instance) {
  sxSlot* cell = fxSkipInternal(instance);
  return cell && cell->ID == 0 && cell->kind == SX_ARRAY_KIND ? cell : nullptr;
}

// No element in the instance: an array's store or an ordinary object's is
// empty or missing. Other exotic objects answer false, to be looked up.
bool HoldsNoElement(sxSlot* instance) {
  sxSlot* first = instance->next;
  if (IsInternal(first)) return first->kind == SX_ARRAY_KIND && first->value.array.length == 0;
  sxSlot* store = OwnStore(instance);
  return !store || store->value.array.length == 0;
}

// The typed array that ended a chain walk for an element it lacks (the walk
// stops at the first one, holding the index or not); null when the chain
// holds none before its end or a proxy.
sxSlot* ViewEndingChain(sxMachine* the, sxSlot* prototype) {
  for (sxSlot* current = prototype; current && current->kind == SX_INSTANCE_KIND;
       current = current->value.instance.prototype) {
    sxSlot* first = current->next;
    if (!IsInternal(first)) continue;
    if (first->kind == SX_PROXY_KIND) return nullptr;
    if (first->kind == SX_TYPED_ARRAY_KIND && fxIsTypedArray(the, current)) return current;
  }
  return nullptr;
}

// A typed array asked about a numeric name (which names no index of it).
bool IsViewElementName(sxMachine* the, sxSlot* instance, uint16_t ID) {
  return fxIsTypedArray(the, instance) && fxIsNumericName(the, ID);
}

// A cell that takes an assigned value and drops it.
sxSlot* DroppedValue(sxMachine* the) {
  the->scratch.flag = 0;
  the->scratch.kind = SX_UNDEFINED_KIND;
  return &the->scratch;
}

// An element up the prototype chain that decides the assignment of a new
// element, as for a named property: a setter (a proxy's trap among them) or a
// read-only element. A typed array up the chain that lacks the index makes
// the assignment succeed without creating anything: the value goes to a cell
// that drops it. Null when nothing up the chain decides.
sxSlot* InheritedElement(sxMachine* the, sxSlot* instance, int32_t index, int options) {
  sxSlot* prototype = instance->value.instance.prototype;
  sxSlot* inherited = fxGetProperty(the, prototype, 0, index, options | SX_NO_HOOK);
  if (!inherited) return ViewEndingChain(the, prototype) ? DroppedValue(the) : nullptr;
  return inherited->kind == SX_ACCESSOR_KIND || (inherited->flag & SX_DONT_SET_FLAG) ? inherited : nullptr;
}

// A private member: an own cell of the name made by one evaluation of its
// class, whose brand the cell keeps. No prototype, proxy trap or hook
// takes part.
sxSlot* PrivateProperty(sxSlot* instance, uint16_t ID, int32_t brand) {
  for (sxSlot* cell = fxSkipInternal(instance); cell; cell = cell->next)
    if (cell->ID == ID && cell->pad == uint32_t(brand)) return cell;
  return nullptr;
}

// Calls function with a copy of this and at most one argument; the result
// is copied into result (when given).
void Invoke(sxMachine* the, sxSlot* function, const sxSlot* thisSlot, const sxSlot* argument, sxSlot* result) {
  if (argument) fxPushSlot(the, argument);
  fxInteger(the, fxPush(the), argument ? 1 : 0);
  fxPushSlot(the, thisSlot);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  if (result) {
    result->kind = the->stack->kind;
    result->value = the->stack->value;
  }
  fxPop(the);
}

bool IsPrivateName(sxMachine* the, uint16_t ID) { return fxIsPrivateID(the, ID); }

void SetHome(sxSlot* function, sxSlot* home) {
  sxSlot* cell = function->next ? function->next->next : nullptr;
  if (cell && cell->kind == SX_HOME_KIND) cell->value.home.object = home;
}

}  // namespace

// The usual chains (Array.prototype then Object.prototype, or
// Object.prototype alone) answer at once while they hold no element, which
// keeps appending cheap; any other chain may hold one.
bool fxMayInheritElements(sxMachine* the, sxSlot* instance) {
  sxSlot* prototype = instance->value.instance.prototype;
  const sxSlot* arrays = fxCell(the, SX_ARRAY_PROTOTYPE_CELL);
  if (prototype && arrays->kind == SX_REFERENCE_KIND && prototype == arrays->value.reference) {
    if (!HoldsNoElement(prototype)) return true;
    prototype = prototype->value.instance.prototype;
  }
  if (!prototype) return false;
  const sxSlot* objects = fxCell(the, SX_OBJECT_PROTOTYPE_CELL);
  return objects->kind != SX_REFERENCE_KIND || prototype != objects->value.reference ||
         prototype->value.instance.prototype || !HoldsNoElement(prototype);
}

// ---- builders' chain functions ------------------------------------------------

sxSlot* fxNextUndefinedProperty(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_UNDEFINED_KIND;
  return slot;
}

sxSlot* fxNextNullProperty(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_NULL_KIND;
  return slot;
}

sxSlot* fxNextBooleanProperty(sxMachine* the, sxSlot* property, int32_t value, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_BOOLEAN_KIND;
  slot->value.boolean = value ? 1 : 0;
  return slot;
}

sxSlot* fxNextIntegerProperty(sxMachine* the, sxSlot* property, int32_t value, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  fxInteger(the, slot, value);
  return slot;
}

sxSlot* fxNextNumberProperty(sxMachine* the, sxSlot* property, double value, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  fxNumber(the, slot, value);
  return slot;
}

sxSlot* fxNextStringProperty(sxMachine* the, sxSlot* property, const sxUnit* text, int32_t length, uint16_t ID,
                             uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  fxCopyString(the, slot, text, length);
  return slot;
}

sxSlot* fxNextStringXProperty(sxMachine* the, sxSlot* property, const sxUnit* text, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_STRING_X_KIND;
  slot->value.string.data = const_cast<sxUnit*>(text);
  slot->value.string.length = fxstrlen(text);
  return slot;
}

sxSlot* fxNextSymbolProperty(sxMachine* the, sxSlot* property, uint16_t symbol, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_SYMBOL_KIND;
  slot->value.words.w0 = nullptr;
  slot->value.symbol.ID = symbol;
  return slot;
}

sxSlot* fxNextSlotProperty(sxMachine* the, sxSlot* property, const sxSlot* source, uint16_t ID, uint8_t flag) {
  sxSlot copy = *source;  // the source may be a stack cell the allocation does not move, but copy first anyway
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = copy.kind;
  slot->value = copy.value;
  return slot;
}

sxSlot* fxNextHostFunctionProperty(sxMachine* the, sxSlot* property, sxCallback callback, int32_t length,
                                   uint16_t ID, uint8_t flag) {
  sxSlot* home = fxGetInstance(the, the->stack);
  sxSlot* function = fxNewHostFunction(the, callback, length, ID);
  SetHome(function, home);
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  fxReference(the, slot, function);
  fxPop(the);
  return slot;
}

sxSlot* fxNextHostAccessorProperty(sxMachine* the, sxSlot* property, sxCallback getter, sxCallback setter,
                                   uint16_t ID, uint8_t flag) {
  sxSlot* home = fxGetInstance(the, the->stack);
  sxSlot* getterFunction = nullptr;
  sxSlot* setterFunction = nullptr;
  int pushed = 0;
  if (getter && getter == setter) {
    getterFunction = setterFunction = fxNewHostFunction(the, getter, 0, 0);
    SetHome(getterFunction, home);
    pushed = 1;
  } else {
    if (getter) {
      getterFunction = fxNewHostFunction(the, getter, 0, 0);
      SetHome(getterFunction, home);
      fxRenameFunction(the, getterFunction, ID, 0, u"get ");
      pushed++;
    }
    if (setter) {
      setterFunction = fxNewHostFunction(the, setter, 1, 0);
      SetHome(setterFunction, home);
      fxRenameFunction(the, setterFunction, ID, 0, u"set ");
      pushed++;
    }
  }
  sxSlot* slot = fxNextSlot(the, property, ID, flag);
  slot->kind = SX_ACCESSOR_KIND;
  slot->value.accessor.getter = getterFunction;
  slot->value.accessor.setter = setterFunction;
  the->stack += pushed;
  return slot;
}

// ---- lookup and assignment ------------------------------------------------------

namespace {

// The entry of the property cache where a holder's key falls.
inline sxPropertyCacheEntry* CacheEntry(sxMachine* the, const sxSlot* holder, uint16_t ID) {
  return the->propertyCache +
         ((uint32_t(uintptr_t(holder) >> 5) ^ (uint32_t(ID) * 40503u)) & uint32_t(SX_PROPERTY_CACHE_SIZE - 1));
}

// The end of a list no entry passes: nothing is ever linked after it.
const sxSlot gxNoListEnd = {};

// Whether the entry still answers the lookup of the holder's key.
inline bool CacheHolds(sxMachine* the, const sxPropertyCacheEntry* entry, const sxSlot* holder, uint16_t ID) {
  return entry->holder == holder && entry->ID == ID && entry->epoch == the->propertyEpoch &&
         !(entry->ends[0]->next || entry->ends[1]->next || entry->ends[2]->next) &&
         (!entry->cell || entry->cell->ID == ID);
}

// Remembers what the lookup of the holder's key found past the lists whose
// last cells are ends (count of them, at most SX_PROPERTY_CACHE_ENDS).
inline void Remember(sxMachine* the, sxPropertyCacheEntry* entry, sxSlot* holder, uint16_t ID, sxSlot* cell,
                     const sxSlot* const* ends, int32_t count) {
  entry->holder = holder;
  entry->cell = cell;
  for (int32_t i = 0; i < SX_PROPERTY_CACHE_ENDS; i++) entry->ends[i] = i < count ? ends[i] : &gxNoListEnd;
  entry->epoch = the->propertyEpoch;
  entry->ID = ID;
}

sxSlot* GetAnyProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, int options);

}  // namespace

// A named key of an ordinary object whose chain holds only ordinary lists
// is found here, by a walk that calls nothing; anything else (an index, a
// private name, a global, an export, a proxy, a view, a host object or one
// with hooks, a long list) goes to the whole lookup, which walks anew. A walk
// past a few cells is remembered in the property cache by the instance it
// started at, found or not, when it passed at most SX_PROPERTY_CACHE_ENDS
// lists before the answer.
sxSlot* fxGetProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, int options) {
  if (!ID || (options & ~SX_NO_HOOK) != SX_ANY || !instance || instance->kind != SX_INSTANCE_KIND ||
      (instance->flag & (SX_CUSTOM_FLAG | SX_NOT_EXTENSIBLE_FLAG)) || fxIsPrivateID(the, ID))
    return GetAnyProperty(the, instance, ID, index, options);
  if (sxSlot* near = fxNearOwnCell(instance, ID)) return near;
  sxPropertyCacheEntry* entry = CacheEntry(the, instance, ID);
  if (CacheHolds(the, entry, instance, ID)) return entry->cell;
  const sxSlot* ends[SX_PROPERTY_CACHE_ENDS];
  int32_t passed = 0;  // lists walked to their ends
  int32_t hops = 0;    // cells walked in all
  for (sxSlot* current = instance; current && current->kind == SX_INSTANCE_KIND;
       current = current->value.instance.prototype) {
    sxSlot* cell = current->next;
    sxSlot* last = current;
    if (IsInternal(cell)) {
      switch (cell->kind) {
        case SX_GLOBAL_KIND:
        case SX_EXPORT_KIND:
        case SX_PROXY_KIND:
        case SX_TYPED_ARRAY_KIND:
          return GetAnyProperty(the, instance, ID, index, options);
        default:
          break;
      }
      while (cell && IsInternal(cell)) {
        last = cell;
        cell = cell->next;
      }
    }
    // A prototype's own answer is remembered on its own as well, for the
    // objects made anew that inherit from it.
    sxPropertyCacheEntry* own = nullptr;
    if (current != instance) {
      own = CacheEntry(the, current, ID);
      if (own->cell && CacheHolds(the, own, current, ID) && own->ends[0] == &gxNoListEnd) {
        if (passed <= SX_PROPERTY_CACHE_ENDS) Remember(the, entry, instance, ID, own->cell, ends, passed);
        return own->cell;
      }
    }
    for (int32_t walked = 0; cell; last = cell, cell = cell->next, hops++, walked++) {
      if (cell->ID == ID) {
        if (hops >= SX_PROPERTY_CACHE_HOPS && passed <= SX_PROPERTY_CACHE_ENDS)
          Remember(the, entry, instance, ID, cell, ends, passed);
        if (own && walked >= SX_PROPERTY_CACHE_HOPS && own != entry) Remember(the, own, current, ID, cell, nullptr, 0);
        return cell;
      }
      if (walked == SX_INDEX_FLOOR) return GetAnyProperty(the, instance, ID, index, options);
    }
    if (passed < SX_PROPERTY_CACHE_ENDS) ends[passed] = last;
    passed++;
  }
  if (hops >= SX_PROPERTY_CACHE_HOPS && passed <= SX_PROPERTY_CACHE_ENDS)
    Remember(the, entry, instance, ID, nullptr, ends, passed);
  return nullptr;
}

namespace {

sxSlot* GetAnyProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, int options) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return nullptr;
  if (ID && IsPrivateName(the, ID)) return PrivateProperty(instance, ID, index);
  for (sxSlot* current = instance; current && current->kind == SX_INSTANCE_KIND;
       current = current->value.instance.prototype) {
    sxSlot* first = current->next;
    if (ID) {
      bool scan = true;
      if (IsInternal(first)) {
        switch (first->kind) {
          case SX_GLOBAL_KIND:
            if (sxSlot* entry = fxGetGlobalProperty(the, current, ID)) return entry;
            scan = false;
            break;
          case SX_EXPORT_KIND:
            // An export, else the namespace's own names and prototype.
            if (sxSlot* binding = fxGetStarProperty(the, current, ID)) return binding;
            break;
          case SX_PROXY_KIND:
            return fxAccessProxyProperty(the, current, ID, index);
          case SX_TYPED_ARRAY_KIND:
            // An element it lacks: the chain is not asked further.
            if (IsViewElementName(the, current, ID)) return nullptr;
            break;
          default:
            break;
        }
      }
      if (scan) {
        // Methods of built-in prototypes and namespaces lie far down lists
        // of dozens of cells: a cell found after a few hops is remembered.
        sxPropertyCacheEntry* entry = CacheEntry(the, current, ID);
        if (entry->cell && entry->ends[0] == &gxNoListEnd && CacheHolds(the, entry, current, ID))
          return entry->cell;
        int32_t hops = 0;
        sxSlot* found = nullptr;
        for (sxSlot* cell = fxSkipInternal(current); cell; cell = cell->next, hops++) {
          if (cell->ID == ID) {
            found = cell;
            break;
          }
          if (hops == SX_INDEX_FLOOR) {
            found = fxFindIndexedCell(the, current, ID);
            break;
          }
        }
        if (found) {
          if (hops >= SX_PROPERTY_CACHE_HOPS) Remember(the, entry, current, ID, found, nullptr, 0);
          return found;
        }
      }
    } else if (index >= 0) {
      sxSlot* found = nullptr;
      if (IsInternal(first)) {
        switch (first->kind) {
          case SX_ARRAY_KIND:
          case SX_ARGUMENTS_STRICT_KIND:
            found = fxGetArrayProperty(the, first, index);
            break;
          case SX_ARGUMENTS_SLOPPY_KIND:
            found = fxGetArgumentsSloppyProperty(the, current, index);
            break;
          case SX_STRING_KIND:
          case SX_STRING_X_KIND:
            found = fxGetStringProperty(the, current, index);
            break;
          case SX_TYPED_ARRAY_KIND:
            // Elements never come from the prototype chain.
            if (fxIsTypedArray(the, current)) return fxGetTypedArrayProperty(the, current, index);
            break;
          case SX_PROXY_KIND:
            return fxAccessProxyProperty(the, current, ID, index);
          default:
            break;
        }
      }
      if (found) return found;
      if (sxSlot* store = OwnStore(current))
        if ((found = fxGetArrayProperty(the, store, index))) return found;
    } else {
      return nullptr;
    }
    if (options & SX_OWN) break;
  }
  // A sealed-off host object answers every missing key through its peek method.
  if ((instance->flag & SX_NOT_EXTENSIBLE_FLAG) && instance->next && IsInternal(instance->next) &&
      instance->next->kind == SX_HOST_KIND)
    return fxGetHostProperty(the, instance, ID, index);
  if (!(options & SX_NO_HOOK)) {
    sxSlot* hooks = fxCustomHooks(the, instance, 0);
    sxCallback get = hooks ? (sxCallback)hooks->value.words.w0 : nullptr;
    if (get) {
      sxSlot* result = fxCell(the, SX_RESULT_CELL);
      fxCallCustomHook(the, instance, get, ID, index, nullptr, result);
      if (result->kind != SX_NONE_KIND) return result;
    }
  }
  return nullptr;
}

}  // namespace

sxSlot* fxSetProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value, int options) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return nullptr;
  if (!(options & SX_NO_HOOK) && (instance->flag & SX_CUSTOM_FLAG)) {
    sxSlot* hooks = fxCustomHooks(the, instance, 0);
    sxCallback set = hooks ? (sxCallback)hooks->value.words.w1 : nullptr;
    if (set) {
      fxCallCustomHook(the, instance, set, ID, index, value, &the->scratch);
      if (the->scratch.kind == SX_NONE_KIND) return &the->scratch;
    }
  }
  sxSlot* first = instance->next;
  if (ID && IsPrivateName(the, ID)) {
    // Only a class's definition adds a private member.
    if (sxSlot* cell = PrivateProperty(instance, ID, index)) return cell;
    if (!(options & SX_DECLARED)) return nullptr;
    sxSlot* cell = fxNextSlot(the, fxLastProperty(the, instance), ID, SX_PRIVATE_FLAG);
    cell->pad = uint32_t(index);
    cell->kind = SX_UNDEFINED_KIND;
    return cell;
  }
  if (ID) {
    if (IsInternal(first)) {
      switch (first->kind) {
        case SX_ARRAY_KIND:
          if (ID == SX_ID_LENGTH && first->next && first->next->ID == SX_ID_LENGTH) {
            if (first->next->flag & SX_DONT_SET_FLAG) return first->next;
            sxSlot copy = *value;
            double length = fxToArrayLength(the, &copy);
            return fxAssignArrayLength(the, instance, length);
          }
          break;
        case SX_GLOBAL_KIND:
          return fxSetGlobalProperty(the, instance, ID);
        case SX_EXPORT_KIND:
          return fxSetStarProperty(the, instance, ID);
        case SX_ENVIRONMENT_KIND:
          return fxSetWithProperty(the, instance, ID);
        case SX_PROXY_KIND:
          return fxAccessProxyProperty(the, instance, ID, index);
        case SX_TYPED_ARRAY_KIND:
          // An element it lacks: the value is converted, then dropped.
          if (IsViewElementName(the, instance, ID))
            return value ? fxSetTypedArrayProperty(the, instance, -1, value) : DroppedValue(the);
          break;
        default:
          break;
      }
    }
    sxPropertyCacheEntry* entry = CacheEntry(the, instance, ID);
    if (entry->cell && entry->ends[0] == &gxNoListEnd && CacheHolds(the, entry, instance, ID)) return entry->cell;
    // One walk finds the own cell or the end of the list, where a new cell
    // goes (a long list's end is asked of its index).
    sxSlot* last = instance;
    sxSlot* cell = instance->next;
    while (cell && IsInternal(cell)) {
      last = cell;
      cell = cell->next;
    }
    for (int32_t hops = 0; cell; last = cell, cell = cell->next, hops++) {
      if (cell->ID == ID) return cell;
      if (hops == SX_INDEX_FLOOR) {
        if (sxSlot* found = fxFindIndexedCell(the, instance, ID)) return found;
        last = nullptr;
        break;
      }
    }
    const uint64_t epoch = the->propertyEpoch;
    sxSlot* inherited = nullptr;
    if (!(options & SX_OWN) && instance->value.instance.prototype) {
      sxSlot* prototype = instance->value.instance.prototype;
      inherited = fxGetProperty(the, prototype, ID, index, options | SX_NO_HOOK);
      if (inherited && (inherited->kind == SX_ACCESSOR_KIND || (inherited->flag & SX_DONT_SET_FLAG))) return inherited;
      // A view up the chain lacks the element a numeric name stands for:
      // the assignment succeeds and creates nothing.
      if (!inherited && fxIsNumericName(the, ID) && ViewEndingChain(the, prototype)) return DroppedValue(the);
    }
    if (instance->flag & SX_NOT_EXTENSIBLE_FLAG) return nullptr;
    if (IsInternal(first) && first->kind == SX_ARRAY_KIND && !fxGrowArrayLength(the, instance, ID)) return nullptr;
    // The chain's lookup may have run code that changed the list.
    if (!last || last->next || the->propertyEpoch != epoch) last = fxLastProperty(the, instance);
    cell = fxNextSlot(the, last, ID, 0);
    cell->kind = SX_UNDEFINED_KIND;
    return cell;
  }
  if (index >= 0) {
    // The chain is asked about an element not own only when it may hold
    // one: the usual store costs one cheap check more.
    bool chain = !(options & SX_OWN) && fxMayInheritElements(the, instance);
    if (IsInternal(first)) {
      switch (first->kind) {
        case SX_ARRAY_KIND:
        case SX_ARGUMENTS_STRICT_KIND:
          if (chain && !fxGetArrayProperty(the, first, index))
            if (sxSlot* inherited = InheritedElement(the, instance, index, options)) return inherited;
          return fxSetArrayProperty(the, instance, first, index);
        case SX_ARGUMENTS_SLOPPY_KIND:
          if (chain && !fxGetArgumentsSloppyProperty(the, instance, index))
            if (sxSlot* inherited = InheritedElement(the, instance, index, options)) return inherited;
          return fxSetArgumentsSloppyProperty(the, instance, index);
        case SX_STRING_KIND:
        case SX_STRING_X_KIND:
          if (sxSlot* cell = fxSetStringProperty(the, instance, index)) return cell;
          break;
        case SX_TYPED_ARRAY_KIND:
          if (fxIsTypedArray(the, instance)) return fxSetTypedArrayProperty(the, instance, index, value);
          break;
        case SX_PROXY_KIND:
          return fxAccessProxyProperty(the, instance, ID, index);
        default:
          break;
      }
    }
    sxSlot* store = OwnStore(instance);
    if (chain && !(store && fxGetArrayProperty(the, store, index)))
      if (sxSlot* inherited = InheritedElement(the, instance, index, options)) return inherited;
    if (!store) {
      if (instance->flag & SX_NOT_EXTENSIBLE_FLAG) return nullptr;
      store = fxNextSlot(the, LastInternal(instance), 0, 0);
      store->kind = SX_ARRAY_KIND;
      store->pad = SX_CELL_STORE;
      store->value.array.address = nullptr;
      store->value.array.length = 0;
    }
    return fxSetArrayProperty(the, instance, store, index);
  }
  if (options & SX_ANONYMOUS) {
    sxSlot* cell = fxNextSlot(the, LastInternal(instance), 0, 0);
    cell->kind = SX_UNDEFINED_KIND;
    return cell;
  }
  return nullptr;
}

// ---- global objects -----------------------------------------------------------

sxSlot* fxGetGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID) {
  sxSlot* table = global->next;
  return ID < table->value.table.length ? table->value.table.address[ID] : nullptr;
}

sxSlot* fxSetGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID) {
  sxSlot* table = global->next;
  if (ID < the->keyIndex && ID >= table->value.table.length) fxExtendGlobalTable(the, table);
  if (ID >= table->value.table.length) return nullptr;
  if (sxSlot* entry = table->value.table.address[ID]) return entry;
  if (global->flag & SX_NOT_EXTENSIBLE_FLAG) return nullptr;
  sxSlot* cell = fxNextSlot(the, LastInternal(global), ID, 0);
  cell->kind = SX_UNDEFINED_KIND;
  table->value.table.address[ID] = cell;
  return cell;
}

int fxRemoveGlobalProperty(sxMachine* the, sxSlot* global, uint16_t ID) {
  sxSlot* table = global->next;
  if (ID >= table->value.table.length) return 1;
  sxSlot* entry = table->value.table.address[ID];
  if (!entry) return 1;
  for (sxSlot* previous = table; previous->next; previous = previous->next) {
    if (previous->next != entry) continue;
    if (entry->flag & SX_DONT_DELETE_FLAG) return 0;
    table->value.table.address[ID] = nullptr;
    fxMarkBarrier(the, entry);
    previous->next = entry->next;
    fxForgetPropertyCellsOf(the, global);
    return 1;
  }
  return 1;
}

// ---- namespaces and environments ---------------------------------------------

namespace {
sxSlot* Binding(sxSlot* instance, uint16_t ID) {
  for (sxSlot* cell = instance->next ? instance->next->next : nullptr; cell; cell = cell->next)
    if (cell->ID == ID && cell->kind == SX_CLOSURE_KIND) return cell->value.closure;
  return nullptr;
}
}  // namespace

sxSlot* fxGetStarProperty(sxMachine* the, sxSlot* space, uint16_t ID) { return Binding(space, ID); }
sxSlot* fxSetStarProperty(sxMachine* the, sxSlot* space, uint16_t ID) { return Binding(space, ID); }
int fxRemoveStarProperty(sxMachine* the, sxSlot* space, uint16_t ID) { return 0; }
sxSlot* fxSetWithProperty(sxMachine* the, sxSlot* environment, uint16_t ID) { return Binding(environment, ID); }

// ---- definition and deletion -----------------------------------------------------

int fxDefineProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor, int mask) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return 0;
  if (fxIsKind(instance, SX_PROXY_KIND)) {
    fxBeginHost(the);
    int result = fxDefineProxyProperty(the, instance, ID, index, descriptor, mask);
    fxEndHost(the);
    return result;
  }
  return fxDefineObjectProperty(the, instance, ID, index, descriptor, mask);
}

int fxIsPropertyCompatible(sxMachine* the, sxSlot* property, sxSlot* descriptor, int mask) {
  if (!(property->flag & SX_DONT_DELETE_FLAG)) return 1;
  if ((mask & SX_DEFINE_CONFIGURABLE) && !(descriptor->flag & SX_DONT_DELETE_FLAG)) return 0;
  if ((mask & SX_DEFINE_ENUMERABLE) && ((descriptor->flag ^ property->flag) & SX_DONT_ENUM_FLAG)) return 0;
  if (mask & (SX_DEFINE_GETTER | SX_DEFINE_SETTER)) {
    if (property->kind != SX_ACCESSOR_KIND) return 0;
    if ((mask & SX_DEFINE_GETTER) && property->value.accessor.getter != descriptor->value.accessor.getter) return 0;
    if ((mask & SX_DEFINE_SETTER) && property->value.accessor.setter != descriptor->value.accessor.setter) return 0;
    return 1;
  }
  if (!(mask & SX_DEFINE_WRITABLE) && descriptor->kind == SX_NONE_KIND) return 1;
  if (property->kind == SX_ACCESSOR_KIND) return 0;
  if (property->flag & SX_DONT_SET_FLAG) {
    if ((mask & SX_DEFINE_WRITABLE) && !(descriptor->flag & SX_DONT_SET_FLAG)) return 0;
    if (descriptor->kind != SX_NONE_KIND && !fxIsSameValue(the, property, descriptor, 0)) return 0;
  }
  return 1;
}

int fxDefineObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor,
                           int mask) {
  if (fxIsKind(instance, SX_TYPED_ARRAY_KIND)) {
    if (!ID && index >= 0 && fxIsTypedArray(the, instance))
      return fxDefineTypedArrayProperty(the, instance, index, descriptor, mask);
    if (ID && IsViewElementName(the, instance, ID)) return 0;
  }
  // A class defining its private members (an accessor's second half) reaches them.
  bool isPrivate = (mask & SX_DEFINE_PRIVATE) != 0;
  sxSlot* property = fxGetProperty(the, instance, ID, index, SX_OWN);
  if (property) {
    if (bool(property->flag & SX_PRIVATE_FLAG) != isPrivate) return 0;
    // A private getter and setter pair is defined in two steps; any other
    // private member is added once to an object.
    bool pairing = isPrivate && property->kind == SX_ACCESSOR_KIND &&
                   (((mask & SX_DEFINE_GETTER) && !property->value.accessor.getter) ||
                    ((mask & SX_DEFINE_SETTER) && !property->value.accessor.setter));
    if (isPrivate && !pairing) return 0;
    if (!pairing && !fxIsPropertyCompatible(the, property, descriptor, mask)) return 0;
  } else {
    int options = SX_OWN | ((mask & SX_DEFINE_DECLARED) ? SX_DECLARED : 0) |
                  ((mask & SX_DEFINE_INTERNAL) ? SX_ANONYMOUS : 0);
    property = fxSetProperty(the, instance, ID, index, descriptor, options);
    if (!property) return 0;
    property->flag = uint8_t((mask & (SX_DEFINE_INTERNAL | SX_DEFINE_PRIVATE)) | SX_BUILT_IN_DATA_FLAGS);
  }
  if (mask & SX_DEFINE_CONFIGURABLE)
    property->flag = uint8_t((property->flag & ~SX_DONT_DELETE_FLAG) | (descriptor->flag & SX_DONT_DELETE_FLAG));
  if (mask & SX_DEFINE_ENUMERABLE)
    property->flag = uint8_t((property->flag & ~SX_DONT_ENUM_FLAG) | (descriptor->flag & SX_DONT_ENUM_FLAG));
  bool sloppyElement = !ID && fxIsKind(instance, SX_ARGUMENTS_SLOPPY_KIND);
  if (mask & (SX_DEFINE_GETTER | SX_DEFINE_SETTER)) {
    if (sloppyElement) {
      uint8_t flag = property->flag;
      property = fxUnmapArgumentsSloppyProperty(the, instance, index);
      property->flag = flag;
    }
    fxMarkBarrier(the, property);
    if (property->kind != SX_ACCESSOR_KIND) {
      property->kind = SX_ACCESSOR_KIND;
      property->value.accessor.getter = nullptr;
      property->value.accessor.setter = nullptr;
    }
    if (mask & SX_DEFINE_GETTER) {
      sxSlot* getter = descriptor->value.accessor.getter;
      property->value.accessor.getter = getter;
      if (fxIsFunction(getter)) {
        SetHome(getter, instance);
        if (ID) fxRenameFunction(the, getter, ID, 0, u"get ");
      }
    }
    if (mask & SX_DEFINE_SETTER) {
      sxSlot* setter = descriptor->value.accessor.setter;
      property->value.accessor.setter = setter;
      if (fxIsFunction(setter)) {
        SetHome(setter, instance);
        if (ID) fxRenameFunction(the, setter, ID, 0, u"set ");
      }
    }
    return 1;
  }
  if (!(mask & SX_DEFINE_WRITABLE) && descriptor->kind == SX_NONE_KIND) return 1;
  int result = 1;
  if (descriptor->kind != SX_NONE_KIND) {
    if (ID == SX_ID_LENGTH && fxIsKind(instance, SX_ARRAY_KIND) && property == instance->next->next) {
      // A read-only length that passed the checks already holds this value.
      if (!(property->flag & SX_DONT_SET_FLAG)) {
        sxSlot copy = *descriptor;
        double length = fxToArrayLength(the, &copy);
        if (!fxAssignArrayLength(the, instance, length)) result = 0;
      }
    } else {
      fxMarkBarrier(the, property);
      property->kind = descriptor->kind;
      property->value = descriptor->value;
      sxSlot* function = descriptor->kind == SX_REFERENCE_KIND ? descriptor->value.reference : nullptr;
      if (fxIsFunction(function)) {
        // A method's home is set once: a class stored as a value keeps its prototype.
        if ((fxFunctionInstanceFlags(the, function) & SX_FUNCTION_METHOD) && !fxHomeObjectOf(the, function))
          SetHome(function, instance);
        if (ID) fxRenameFunction(the, function, ID, 0, nullptr);
      }
    }
  }
  if (mask & SX_DEFINE_WRITABLE) {
    if (descriptor->flag & SX_DONT_SET_FLAG) {
      if (sloppyElement) {
        uint8_t flag = property->flag;
        property = fxUnmapArgumentsSloppyProperty(the, instance, index);
        property->flag = flag;
      }
      property->flag |= SX_DONT_SET_FLAG;
    } else {
      property->flag &= uint8_t(~SX_DONT_SET_FLAG);
    }
  }
  return result;
}

int fxDeleteProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  if (!instance || instance->kind != SX_INSTANCE_KIND) return 0;
  if (fxIsKind(instance, SX_PROXY_KIND)) {
    fxBeginHost(the);
    int result = fxDeleteProxyProperty(the, instance, ID, index);
    fxEndHost(the);
    return result;
  }
  return fxDeleteObjectProperty(the, instance, ID, index);
}

int fxDeleteObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  sxSlot* first = instance->next;
  if (ID) {
    if (IsInternal(first)) {
      if (first->kind == SX_GLOBAL_KIND) return fxRemoveGlobalProperty(the, instance, ID);
      if (first->kind == SX_EXPORT_KIND) return fxRemoveStarProperty(the, instance, ID);
      if (first->kind == SX_TYPED_ARRAY_KIND && IsViewElementName(the, instance, ID)) return 1;
    }
    sxSlot* previous = fxFindPreviousCell(the, instance, ID);
    if (!previous) return 1;
    sxSlot* cell = previous->next;
    if (cell->flag & SX_DONT_DELETE_FLAG) return 0;
    fxMarkBarrier(the, cell);
    fxUnlinkCell(the, instance, previous);
    return 1;
  }
  if (index < 0) return 0;
  if (IsInternal(first)) {
    switch (first->kind) {
      case SX_ARRAY_KIND:
      case SX_ARGUMENTS_STRICT_KIND:
        return fxDeleteArrayProperty(the, first, index);
      case SX_ARGUMENTS_SLOPPY_KIND:
        return fxRemoveArgumentsSloppyProperty(the, instance, index);
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        if (fxGetStringProperty(the, instance, index)) return fxRemoveStringProperty(the, instance, index);
        break;
      case SX_TYPED_ARRAY_KIND:
        if (fxIsTypedArray(the, instance)) return fxGetTypedArrayProperty(the, instance, index) ? 0 : 1;
        break;
      default:
        break;
    }
  }
  if (sxSlot* store = OwnStore(instance)) return fxDeleteArrayProperty(the, store, index);
  return 1;
}

// ---- the ordinary operations of the per-instance dispatch ------------------

int fxGetObjectOwnProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor) {
  sxSlot* property = fxGetProperty(the, instance, ID, index, SX_OWN);
  if (!property) {
    descriptor->kind = SX_UNDEFINED_KIND;
    descriptor->flag = 0;
    return 0;
  }
  sxSlot* stringAccessor = fxCell(the, SX_STRING_ACCESSOR_CELL);
  if (property == stringAccessor) {
    sxSlot self;
    self.kind = SX_REFERENCE_KIND;
    self.value.reference = instance;
    Invoke(the, stringAccessor->value.accessor.getter, &self, nullptr, descriptor);
    descriptor->flag = SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG;
    return 1;
  }
  descriptor->flag = property->flag;
  descriptor->kind = property->kind;
  descriptor->value = property->value;
  return 1;
}

int fxGetObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* receiver,
                        sxSlot* result) {
  // A loop over the prototype chain: no native recursion per link.
  while (instance) {
    if (fxIsKind(instance, SX_PROXY_KIND)) return fxGetProxyProperty(the, instance, ID, index, receiver, result);
    sxSlot* property = fxGetProperty(the, instance, ID, index, SX_OWN);
    if (!property) {
      // A typed array decides every element, one it lacks included.
      if (fxIsTypedArray(the, instance) && (index >= 0 || fxIsNumericName(the, ID))) return 0;
      instance = instance->value.instance.prototype;
      continue;
    }
    if (property->kind == SX_ACCESSOR_KIND) {
      sxSlot* getter = property->value.accessor.getter;
      if (!fxIsFunction(getter)) return 0;
      // A String object's character is its own data, whoever the receiver
      // (a proxy over it, an object inheriting from it).
      sxSlot self;
      if (property == fxCell(the, SX_STRING_ACCESSOR_CELL)) {
        self.kind = SX_REFERENCE_KIND;
        self.value.reference = instance;
        receiver = &self;
      }
      Invoke(the, getter, receiver, nullptr, result);
      return 1;
    }
    result->kind = property->kind;
    result->value = property->value;
    return 1;
  }
  return 0;
}

int fxHasObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  sxSlot* found = fxGetProperty(the, instance, ID, index, SX_ANY);
  if (!found) return 0;
  // A lookup that reaches a proxy on the chain answers its accessor stand-in
  // whatever the key: the proxy's own has decides.
  for (sxSlot* current = instance->value.instance.prototype; current && current->kind == SX_INSTANCE_KIND;
       current = current->value.instance.prototype) {
    if (!fxIsKind(current, SX_PROXY_KIND)) continue;
    if (found == fxAccessProxyProperty(the, current, ID, index)) return fxHasProxyProperty(the, current, ID, index);
    break;
  }
  return 1;
}

int fxSetObjectProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value,
                        sxSlot* receiver) {
  sxSlot* own = fxPush(the);
  while (instance) {
    if (fxIsKind(instance, SX_PROXY_KIND)) {
      int result = fxSetProxyProperty(the, instance, ID, index, value, receiver);
      fxPop(the);
      return result;
    }
    if (fxGetObjectOwnProperty(the, instance, ID, index, own)) break;
    // A typed array decides every element: written when it is the
    // receiver (the value converted even for an index it lacks), dropped
    // when it lacks the index. A numeric name is an index it lacks.
    if (fxIsTypedArray(the, instance) && (index >= 0 || fxIsNumericName(the, ID))) {
      if (receiver->kind == SX_REFERENCE_KIND && receiver->value.reference == instance)
        fxSetTypedArrayProperty(the, instance, ID ? -1 : index, value);
      fxPop(the);
      return 1;
    }
    if (!instance->value.instance.prototype) break;
    instance = instance->value.instance.prototype;
  }
  int result = 0;
  if (own->kind == SX_ACCESSOR_KIND) {
    sxSlot* setter = own->value.accessor.setter;
    if (fxIsFunction(setter)) {
      Invoke(the, setter, receiver, value, nullptr);
      result = 1;
    }
  } else if (!(own->flag & SX_DONT_SET_FLAG) && receiver->kind == SX_REFERENCE_KIND) {
    sxSlot* target = receiver->value.reference;
    sxSlot* existing = fxPush(the);
    int exists = fxGetInstanceOwnProperty(the, target, ID, index, existing);
    if (!exists || (existing->kind != SX_ACCESSOR_KIND && !(existing->flag & SX_DONT_SET_FLAG))) {
      existing->kind = value->kind;
      existing->value = value->value;
      existing->flag = 0;
      // An existing property keeps its attributes; a new one is a plain data property.
      result = fxDefineInstanceProperty(the, target, ID, index, existing, exists ? 0 : SX_DEFINE_ATTRIBUTES);
    }
    fxPop(the);
  }
  fxPop(the);
  return result;
}
