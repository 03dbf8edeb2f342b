// The operations a peer page may run on this machine's objects. A peer of
// another origin reaches only the window members the web allows across
// origins.
#include "host/Channels.h"

#include <cstring>
#include <vector>

#include "host/HostEntry.h"
#include "host/ServiceKit.h"

using namespace vozu;

namespace {

// Window members a page of another origin may read, set or call.
struct CROSS_ORIGIN {
  const char16_t* name;
  bool get, set, invoke;
};
// Only location may be set, and only postMessage, close, focus and blur may be invoked; a name
// missing from the table is refused for every operation.
const CROSS_ORIGIN CrossOriginMembers[] = {
    {u"location", true, true, false}, {u"postMessage", true, false, true}, {u"close", true, false, true},
    {u"closed", true, false, false},  {u"focus", true, false, true},      {u"blur", true, false, true},
    {u"frames", true, false, false},  {u"length", true, false, false},    {u"top", true, false, false},
    {u"parent", true, false, false},  {u"opener", true, false, false},    {u"self", true, false, false},
    {u"window", true, false, false},
};

// Operations other than get, set and invoke are refused even for a listed name: a delete of
// u"close" matches its entry and then falls through to false.
bool AllowedAcrossOrigins(unsigned op, const char16_t* name) {
  for (const CROSS_ORIGIN& member : CrossOriginMembers) {
    if (fxstrcmp(member.name, name) != 0) continue;
    if (op == VOZU_OP_GET) return member.get;
    if (op == VOZU_OP_SET) return member.set;
    if (op == VOZU_OP_INVOKE) return member.invoke;
    return false;
  }
  return false;
}

}  // namespace

// ---- handles of this machine's objects ---------------------------------------------------

uint64_t VOZU_HANDLES::Grant(sxMachine* the, sxSlot* object, long limit) {
  // 0 can stand for "no handle" because the low half of a real handle is the entry's index plus
  // one.
  if (!the || !object) return 0;
  // An object already in the table gets its existing handle back, so one object never holds two
  // entries.
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].object == object) {
      // The count stops at its maximum; wrapping to 0 would let the next release revoke an object
      // the peer still holds.
      if (entries[i].grants < 0xFFFFFFFFu) entries[i].grants++;
      // The generation fills the high 32 bits: entry 2 at generation 1 gives 0x0000000100000003.
      return uint64_t(entries[i].generation) << 32 | (i + 1);
    }
  // Tested only after the search above, so a full table still grants objects it already holds.
  if (LayCount() >= limit) return 0;
  uint32_t index;
  // A freed entry keeps the generation that Revoke raised, so handles of its former object do not
  // match the new one.
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    // The index plus one has to fit the low 32 bits of the handle.
    if (entries.size() >= 0xFFFFFFFEu) return 0;
    index = uint32_t(entries.size());
    entries.push_back({nullptr, 0, 0});
  }
  entries[index].object = fxRetainObject(the, object);
  entries[index].grants = 1;
  return uint64_t(entries[index].generation) << 32 | (uint64_t(index) + 1);
}

// The index is checked against the table before use, then the entry must be occupied and of the
// same generation. Null covers 0, an index past the end, a revoked entry and an outdated
// generation.
sxSlot* VOZU_HANDLES::Find(uint64_t handle) const {
  uint64_t index = (handle & 0xFFFFFFFFu);
  if (!index || index > entries.size()) return nullptr;
  const ENTRY& entry = entries[size_t(index - 1)];
  return entry.object && entry.generation == uint32_t(handle >> 32) ? entry.object : nullptr;
}

// Drops the entry whatever its grant count. Raising the generation is what makes handles already
// given out stale: after entry 2 moves from generation 1 to 2, 0x0000000100000003 finds nothing.
void VOZU_HANDLES::Revoke(sxMachine* the, uint64_t handle) {
  if (!Find(handle)) return;
  size_t index = size_t((handle & 0xFFFFFFFFu) - 1);
  if (the) fxReleaseObject(the, entries[index].object);
  entries[index].object = nullptr;
  entries[index].generation++;
  free.push_back(uint32_t(index));
}

void VOZU_HANDLES::Release(sxMachine* the, uint64_t handle, uint32_t count) {
  if (!Find(handle)) return;
  ENTRY& entry = entries[size_t((handle & 0xFFFFFFFFu) - 1)];
  // The subtraction is clamped, as the count comes from the peer: 3 grants less 2 leave 1, while 3
  // less 5 leave 0 and the entry is revoked.
  entry.grants -= count < entry.grants ? count : entry.grants;
  if (!entry.grants) Revoke(the, handle);
}

// Objects still granted are released regardless of their counts. Without a machine the entries are
// dropped and no object is released.
void VOZU_HANDLES::Clear(sxMachine* the) {
  for (ENTRY& entry : entries)
    if (entry.object && the) fxReleaseObject(the, entry.object);
  entries.clear();
  free.clear();
}

namespace {

// An instance of the constructor's prototype; its body does not run.
int ConstructBare(sxMachine* the, sxSlot* object, sxSlot* result) {
  if (!fxIsFunction(object)) return 0;
  sxSlot prototype;
  // A constructor whose prototype property is missing or not an object falls back to the machine's
  // Object prototype, as new does in script.
  bool made = ReadProperty(the, object, u"prototype", &prototype) && prototype.kind == SX_REFERENCE_KIND;
  if (made)
    fxPushSlot(the, &prototype);
  else
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype pushed above is taken from the stack and the instance left in its place, hence
  // the single pop. The result is written before that pop, while the stack still refers to the
  // instance.
  sxSlot* instance = fxNewObjectInstance(the);
  if (result) fxReference(the, result, instance);
  fxPop(the);
  return 1;
}

// A new Array of the IDs of the object's own properties, as integers.
sxSlot* OwnIDs(VOZU* host, sxMachine* the, sxSlot* object, sxSlot* result) {
  sxSlot* array = fxMakeArrayObject(the);
  STACK_GUARD guard(the);
  // Until result refers to the array, this guard is what keeps it while items are appended.
  guard.Keep(array, 0);
  for (sxSlot* property = fxSkipInternal(object); property; property = property->next) {
    // Internal slots can also follow the leading ones that fxSkipInternal passed, so each slot is
    // tested again.
    if ((property->flag & SX_INTERNAL_FLAG) || !property->ID) continue;
    sxSlot cell;
    fxInteger(the, &cell, property->ID);
    host->AppendArrayItem(array, &cell);
  }
  fxReference(the, result, array);
  return array;
}

}  // namespace

// ---- serving a peer page ---------------------------------------------------------------

int VOZU::ExecuteRequest(unsigned op, sxSlot* object, const char16_t* name, sxSlot* function, uint32_t argc,
                         sxSlot* args, sxSlot* result, const char* peerOrigin) {
  // Accepts codes 107 to 114 only; neighbours such as VOZU_CODE_ROOT (106) and VOZU_CODE_MESSAGE
  // (115) are not operations on an object.
  if (!machine || !object || !page || op < VOZU_OP_DEFINE || op > VOZU_OP_INVOKE) return 0;
  const char* own = page->LayOrigin();
  // A null origin on either side counts as a different origin.
  bool sameOrigin = peerOrigin && own && strcmp(own, peerOrigin) == 0;
  // Across origins the object must be the window itself, so an operation without a name, or on an
  // object reached through the window, is refused.
  if (!sameOrigin && (object != window || !name || !AllowedAcrossOrigins(op, name))) return 0;
  sxMachine* the = machine;
  return Enter(0, false, 0, [&]() -> int {
    // The key: a name, or an element named by the text of its index.
    uint16_t ID = 0;
    // Either index or ID carries the key: "12" gives index 12 and ID 0, while "title" gives index
    // -1 and its atom's ID.
    int32_t index = -1;
    if (name && *name) {
      int32_t length = fxstrlen(name);
      if (!fxStringToIndex(the->dtoa, name, length, &index)) {
        index = -1;
        sxSlot* atom = fxFindAtom(the, name, length);
        // A name without an atom ends the request, whatever the operation.
        if (!atom) return 0;
        ID = atom->ID;
      }
    }
    bool named = ID != 0 || index >= 0;
    sxSlot* first = argc > 0 && args ? args : nullptr;
    switch (op) {
      case VOZU_OP_DEFINE:
        if (!named) return 0;
        // Define never overwrites: an existing property keeps its value and the answer is still 1.
        // Without an argument it only reports presence.
        if (!fxHasObjectProperty(the, object, ID, index) && first) SetKey(object, ID, index, first);
        return fxHasObjectProperty(the, object, ID, index) ? 1 : 0;
      case VOZU_OP_DELETE:
        return named && fxDeleteProperty(the, object, ID, index) ? 1 : 0;
      case VOZU_OP_GET: {
        if (!named) return 0;
        sxSlot value;
        // An absent property fails the request, whereas a present one that cannot be read succeeds
        // as undefined.
        if (!fxHasObjectProperty(the, object, ID, index)) return 0;
        if (!ReadKey(the, object, ID, index, &value)) value.kind = SX_UNDEFINED_KIND;
        if (result) {
          // Only kind and value are copied, leaving the other fields of the caller's slot, such as
          // its next link, as they were.
          result->kind = value.kind;
          result->value = value.value;
        }
        return 1;
      }
      case VOZU_OP_SET:
        return named && first && SetKey(object, ID, index, first) ? 1 : 0;
      case VOZU_OP_ENUMERATE:
        return result && OwnIDs(this, the, object, result) ? 1 : 0;
      case VOZU_OP_CONSTRUCT:
        return ConstructBare(the, object, result);
      case VOZU_OP_CALL:
      case VOZU_OP_INVOKE: {
        // Call takes the function it was handed; invoke looks it up on the object by key. Both run
        // with the object as this.
        sxSlot* callee = nullptr;
        if (op == VOZU_OP_CALL) {
          callee = fxIsFunction(function) ? function : nullptr;
        } else if (named) {
          sxSlot value;
          if (ReadKey(the, object, ID, index, &value)) callee = InstanceOf(&value);
          if (callee && !fxIsFunction(callee)) callee = nullptr;
        }
        if (!callee || !window) return 0;
        // The previous global is put back whether or not the call succeeded, and result is written
        // only on success.
        sxSlot* saved = the->global;
        the->global = window;
        sxSlot out = {};
        int done = fxCallFunction(the, callee, object, int32_t(argc), args, &out);
        the->global = saved;
        if (done && result) {
          result->kind = out.kind;
          result->value = out.value;
        }
        return done;
      }
      default:
        return 0;
    }
  });
}

// ---- serving a plug-in -------------------------------------------------------------------

int VOZU::ExecuteRequest(unsigned op, sxSlot* object, uint16_t id, uint32_t argc, sxSlot* args, sxSlot* result) {
  if (!machine || !object || op < VOZU_PLUGIN_IDS || op > VOZU_PLUGIN_EVALUATE) return 0;
  sxMachine* the = machine;
  return Enter(0, false, 0, [&]() -> int {
    sxSlot* first = argc > 0 && args ? args : nullptr;
    const sxUnit* name = id ? fxName(the, id) : nullptr;
    // Calls with the window as the current global, restored after.
    auto call = [&](sxSlot* callee, sxSlot* self) -> int {
      if (!callee || !fxIsFunction(callee) || !window) return 0;
      sxSlot* saved = the->global;
      the->global = window;
      sxSlot out = {};
      int done = fxCallFunction(the, callee, self, int32_t(argc), args, &out);
      the->global = saved;
      if (done && result) {
        result->kind = out.kind;
        result->value = out.value;
      }
      return done;
    };
    auto read = [&](sxSlot* out) -> bool {
      // The presence test makes an absent property a failure instead of an undefined value; id 0
      // has no name and fails too.
      return name && fxHasObjectProperty(the, object, id, -1) && ReadProperty(the, object, name, out);
    };
    switch (op) {
      case VOZU_PLUGIN_IDS: {
        if (!first || !result) return 0;
        // Arguments that are not strings, or have no atom, keep ID 0, so each ID stays at its
        // argument's position.
        std::vector<uint16_t> ids(argc, 0);
        for (uint32_t i = 0; i < argc; i++)
          if (IsString(args + i)) {
            const char16_t* text = UnitsOf(args + i);
            if (sxSlot* atom = fxFindAtom(the, text, fxstrlen(text))) ids[i] = atom->ID;
          }
        sxSlot* list = AtomToObject(ids.data(), int(argc));
        if (!list) return 0;
        fxReference(the, result, list);
        return 1;
      }
      case VOZU_PLUGIN_NAME:
        if (!result || !name) return 0;
        fxCopyString(the, result, name, int32_t(VozuLength(name)));
        return 1;
      case VOZU_PLUGIN_HAS_METHOD: {
        sxSlot value;
        // The answer goes into result; the return value is 1 even when there is no such method.
        bool method = read(&value) && InstanceOf(&value) && fxIsFunction(InstanceOf(&value));
        if (result) fxBoolean(the, result, method ? 1 : 0);
        return 1;
      }
      case VOZU_PLUGIN_HAS_PROPERTY:
        if (result) fxBoolean(the, result, id && fxHasObjectProperty(the, object, id, -1) ? 1 : 0);
        return 1;
      case VOZU_PLUGIN_GET: {
        sxSlot value;
        // Unlike the peer page's get, a failed read here fails the request.
        if (!read(&value)) return 0;
        if (result) {
          result->kind = value.kind;
          result->value = value.value;
        }
        return 1;
      }
      case VOZU_PLUGIN_SET:
        return id && first && SetProperty(object, id, first) ? 1 : 0;
      case VOZU_PLUGIN_REMOVE:
        return id && fxDeleteProperty(the, object, id, -1) ? 1 : 0;
      case VOZU_PLUGIN_ENUMERATE:
        return result && OwnIDs(this, the, object, result) ? 1 : 0;
      case VOZU_PLUGIN_CONSTRUCT:
        return ConstructBare(the, object, result);
      case VOZU_PLUGIN_CALL:
        // The object is both the function called and its this value.
        return call(object, object);
      case VOZU_PLUGIN_INVOKE: {
        sxSlot value;
        return read(&value) ? call(InstanceOf(&value), object) : 0;
      }
      case VOZU_PLUGIN_EVALUATE: {
        // Takes exactly one string, the script's text. The script runs with the window as global,
        // and only its success is reported: result stays untouched.
        if (argc != 1 || !IsString(first) || !window) return 0;
        const char16_t* text = UnitsOf(first);
        sxSlot* saved = the->global;
        the->global = window;
        int done = fxExecuteScript(the, text, int32_t(fxstrlen(text)), 0, nullptr);
        the->global = saved;
        return done;
      }
      default:
        return 0;
    }
  });
}
