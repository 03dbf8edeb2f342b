// JSON.stringify and the native JSON writer: values are written code unit by
// code unit into one growing buffer, which becomes a string at the end. The
// being-serialised flag on each open object finds cycles; every flag set is
// also recorded in the state, so a throw from a replacer, a toJSON or a
// getter leaves no object marked.
#include <cmath>
#include <cstring>

#include "JSONText.h"
#include "Objects.h"
#include "Strings.h"

namespace {

enum : uint16_t { kIDJSON = 109, kIDParse = 874, kIDStringify = 1112, kIDToJSON = 1167 };

enum : int32_t {
  kFirstCapacity = 4096,
  kMaxIndent = 10,
  kNumberUnits = 256,
  kMaxOutput = 0x3FFFFFF0,  // units a string can hold, with room for its terminator
  kMaxListKeys = 0x10000,   // property list items read; more keys than the key table holds
};

constexpr int64_t kLevelCells = 16;
const char16_t gxDigits[] = u"0123456789ABCDEF";


struct sxJSONStep {
  sxJSONSerializer* state;
  int32_t flags;
};

}  // namespace

// The state of one serialisation.
struct sxJSONSerializer {
  sxUnit* buffer;
  // Zero-terminated: the state starts cleared and at most kMaxIndent units are filled.
  sxUnit indent[kMaxIndent + 1];
  int32_t level;
  int32_t count;
  int32_t capacity;
  sxSlot* replacer;
  sxSlot* keys;  // the property list as given
  uint16_t* listIDs;  // the list's keys, in list order, once each
  int32_t* listIndexes;
  int32_t listCount;
  // The object being written, given to the replacer as this for its members; null until the first
  // object is opened.
  sxSlot* holder;
  int32_t flags;
  sxSlot** marks;  // the objects being written, outermost first
  int32_t depth;
};

namespace {

[[noreturn]] void OutOfMemory(sxMachine* the) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_OTHER, "out of memory");
}

// Room for at least `units` more beyond the capacity; the buffer grows by
// half its size at least, so a long text costs few moves.
void Grow(sxMachine* the, sxJSONSerializer* state, int64_t units) {
  int64_t needed = int64_t(state->capacity) + units;
  if (needed > kMaxOutput) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "string overflow");
  // From 4096 with 4096 more wanted, half again is 6144, short of the 8192 needed, so 8192 is
  // taken; from 16384 it is 24576, above the 20480 needed.
  int64_t capacity = int64_t(state->capacity) + state->capacity / 2;
  if (capacity < needed) capacity = needed;
  if (capacity > kMaxOutput) capacity = kMaxOutput;
  sxUnit* buffer = (sxUnit*)fxReallocate(state->buffer, size_t(capacity) * sizeof(sxUnit));
  // The state keeps its old pointer until the new one is known to be good, so the handler in
  // Serialize has a buffer to free after the throw.
  if (!buffer) OutOfMemory(the);
  state->buffer = buffer;
  state->capacity = int32_t(capacity);
}

void Append(sxMachine* the, sxJSONSerializer* state, const sxUnit* text, int32_t n) {
  // The sum is taken in 64 bits so that it cannot wrap. The request is a multiple of 1024 above n:
  // 3000 units ask for 3072, so the copy fits even when the buffer is full.
  if (int64_t(state->count) + n >= state->capacity) Grow(the, state, (int64_t(n) / 1024 + 1) * 1024);
  std::memcpy(state->buffer + state->count, text, size_t(n) * sizeof(sxUnit));
  state->count += n;
}

}  // namespace

void fxSerializeJSONChar(sxMachine* the, sxJSONSerializer* state, sxUnit unit) {
  if (state->count >= state->capacity) Grow(the, state, kFirstCapacity);
  state->buffer[state->count++] = unit;
}

void fxSerializeJSONChars(sxMachine* the, sxJSONSerializer* state, const sxUnit* text) {
  Append(the, state, text, fxstrlen(text));
}

void fxSerializeJSONIndent(sxMachine* the, sxJSONSerializer* state) {
  // An empty indent means compact output, with neither line breaks nor spaces. At level 2 with an
  // indent of two spaces, a line break and four spaces are written.
  if (!state->indent[0]) return;
  fxSerializeJSONChar(the, state, '\n');
  for (int32_t i = 0; i < state->level; i++) fxSerializeJSONChars(the, state, state->indent);
}

void fxSerializeJSONInteger(sxMachine* the, sxJSONSerializer* state, int32_t value) {
  sxUnit buffer[kNumberUnits];
  fxSerializeJSONChars(the, state, fxIntegerToString(value, buffer, kNumberUnits));
}

void fxSerializeJSONNumber(sxMachine* the, sxJSONSerializer* state, double value) {
  if (!std::isfinite(value)) {
    fxSerializeJSONChars(the, state, u"null");
    return;
  }
  if (value == 0) value = 0;  // -0 writes 0
  sxUnit buffer[kNumberUnits];
  fxSerializeJSONChars(the, state, fxNumberToString(the->dtoa, value, buffer, kNumberUnits, 0, 0));
}

void fxSerializeJSONString(sxMachine* the, sxJSONSerializer* state, const sxUnit* text, int32_t length) {
  fxSerializeJSONChar(the, state, '"');
  for (int32_t i = 0; i < length; i++) {
    int32_t plain = i;  // a run written as it stands
    while (plain < length && text[plain] >= 0x20 && text[plain] <= 0x7E && text[plain] != '"' && text[plain] != '\\')
      plain++;
    if (plain > i) {
      Append(the, state, text + i, plain - i);
      i = plain;
      if (i == length) break;
    }
    sxUnit c = text[i];
    sxUnit escape = 0;
    switch (c) {
      case 0x08: escape = 'b'; break;
      case 0x09: escape = 't'; break;
      case 0x0A: escape = 'n'; break;
      case 0x0C: escape = 'f'; break;
      case 0x0D: escape = 'r'; break;
      case '"':
      case '\\': escape = c; break;
      default: break;
    }
    if (escape) {
      fxSerializeJSONChar(the, state, '\\');
      fxSerializeJSONChar(the, state, escape);
    } else {
      sxUnit hex[7] = {'\\', 'u', gxDigits[c >> 12], gxDigits[(c >> 8) & 15], gxDigits[(c >> 4) & 15],
                       gxDigits[c & 15], 0};
      fxSerializeJSONChars(the, state, hex);
    }
  }
  fxSerializeJSONChar(the, state, '"');
}

// Writes what comes before a value: the comma and the key. Writers call it only once they know
// that the value has a form, so a member left out leaves neither a comma nor a name behind.
void fxSerializeJSONLabel(sxMachine* the, sxJSONSerializer* state, sxSlot* key, int32_t flags) {
  if (flags & SX_JSON_SEPARATOR_FLAG) {
    fxSerializeJSONChar(the, state, ',');
    fxSerializeJSONIndent(the, state);
  }
  if (!(flags & SX_JSON_MEMBER_FLAG)) return;
  // Keys are strings in JSON, so an index is quoted: 5 gives "5" and the colon.
  if (key->kind == SX_INTEGER_KIND) {
    fxSerializeJSONChar(the, state, '"');
    fxSerializeJSONInteger(the, state, key->value.integer);
    fxSerializeJSONChar(the, state, '"');
  } else if (key->kind == SX_STRING_KIND || key->kind == SX_STRING_X_KIND) {
    fxSerializeJSONString(the, state, key->value.string.data, key->value.string.length);
  } else {
    // A key of any other kind (a map key in dump mode) is never read as text.
    fxSerializeJSONString(the, state, u"?", 1);
  }
  fxSerializeJSONChar(the, state, ':');
}

int fxSerializeJSONProperty(sxMachine* the, sxJSONSerializer* state, sxSlot* holder, sxSlot* key, sxSlot* value,
                            int32_t flags);

namespace {

bool IsFunction(sxSlot* instance) {
  return fxIsKind(instance, SX_CALLBACK_KIND) || fxIsKind(instance, SX_CODE_KIND) || fxIsKind(instance, SX_CODE_X_KIND);
}

bool IsString(sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

// Calls function with this and the two arguments; the result replaces value.
void Call(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* first, sxSlot* second, sxSlot* value) {
  // The arguments are pushed first, then their count, this, the function and two more cells of the
  // call block. Both arguments are copied before value is written, so value may be the same slot
  // as second, as it is in the replacer call.
  fxPushSlot(the, first);
  if (second) fxPushSlot(the, second);
  fxInteger(the, fxPush(the), second ? 2 : 1);
  fxReference(the, fxPush(the), self);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  value->kind = the->stack->kind;
  value->value = the->stack->value;
  fxPop(the);
}

// The property list's keys, read once before anything is written: strings,
// numbers and String or Number objects, as text, each key once, in list
// order. Other items are passed over.
void ReadList(sxMachine* the, sxJSONSerializer* state) {
  sxSlot* list = fxPush(the);
  fxReference(the, list, state->keys);
  sxSlot* item = fxPush(the);
  fxGetSlotProperty(the, list, SX_ID_LENGTH, -1, item);
  double size = fxToNumber(the, item);
  // Clamped before the cast: NaN and negative lengths give 0, and 1e9 gives 65536.
  int32_t length = std::isnan(size) || size < 0 ? 0 : size > double(kMaxListKeys) ? int32_t(kMaxListKeys) : int32_t(size);
  // One more than the length, so an empty list still gets an array. WriteObject tests listIDs, not
  // listCount, so with an empty list plain objects are written without members.
  state->listIDs = (uint16_t*)fxAllocate(size_t(length + 1) * sizeof(uint16_t));
  state->listIndexes = (int32_t*)fxAllocate(size_t(length + 1) * sizeof(int32_t));
  if (!state->listIDs || !state->listIndexes) OutOfMemory(the);
  for (int32_t i = 0; i < length; i++) {
    fxGetSlotProperty(the, list, 0, i, item);
    if (item->kind == SX_REFERENCE_KIND) {
      // A String or Number object holds its primitive in an internal slot right after the
      // instance; other objects are passed over.
      sxSlot* first = item->value.reference ? item->value.reference->next : nullptr;
      if (!first || !(first->flag & SX_INTERNAL_FLAG) ||
          (first->kind != SX_NUMBER_KIND && first->kind != SX_STRING_KIND && first->kind != SX_STRING_X_KIND))
        continue;
      fxToString(the, item);
    } else if (item->kind == SX_INTEGER_KIND || item->kind == SX_NUMBER_KIND) {
      fxToString(the, item);
    } else if (!IsString(item)) {
      continue;
    }
    // The item is text by now, whatever it was before, so 1 and "1" give the same ID and index,
    // and the second is dropped as seen.
    fxAt(the, nullptr, item);
    uint16_t ID = item->value.at.ID;
    int32_t index = item->value.at.index;
    bool seen = false;
    for (int32_t k = 0; k < state->listCount && !seen; k++)
      seen = state->listIDs[k] == ID && state->listIndexes[k] == index;
    if (seen) continue;
    state->listIDs[state->listCount] = ID;
    state->listIndexes[state->listCount++] = index;
  }
  the->stack += 2;
}

// The level goes up before the indent is written, so the first member lands one step deeper. Close
// lowers it first, which puts the closing mark back at the depth of the line that opened it.
void Open(sxMachine* the, sxJSONSerializer* state, sxUnit unit) {
  fxSerializeJSONChar(the, state, unit);
  state->level++;
  fxSerializeJSONIndent(the, state);
}

void Close(sxMachine* the, sxJSONSerializer* state, sxUnit unit) {
  state->level--;
  fxSerializeJSONIndent(the, state);
  fxSerializeJSONChar(the, state, unit);
}

void WriteArray(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* store, int32_t flags) {
  fxSerializeJSONLabel(the, state, key, flags);
  Open(the, state, '[');
  // The flags that place the array in its parent must not reach its elements; the separator flag
  // comes back after the first element.
  int32_t elementFlags = (flags & ~SX_JSON_POSITION_FLAGS) | SX_JSON_ELEMENT_FLAG;
  sxSlot* array = state->holder;
  sxSlot* index = fxPush(the);
  sxSlot* element = fxPush(the);
  // Every index below the length counts; a hole writes null. The store is
  // read again at each index: a toJSON or a conversion may change it under
  // the walk, so the cursor steps back when its cells moved.
  int32_t length = fxGetArrayLength(the, nullptr, store);
  // With length 3 and stored indexes 0 and 2, index 1 moves the cursor to the second cell, finds 2
  // there and takes undefined; index 2 then finds its cell.
  int32_t at = 0;
  for (int32_t i = 0; i < length; i++) {
    int32_t size = fxGetArraySize(the, store);
    sxSlot* items = store ? fxArrayElements(the, store) : nullptr;
    if (!items) size = 0;
    if (at > size) at = size;
    while (at > 0 && fxElementIndex(items + at - 1) >= i) at--;
    while (at < size && fxElementIndex(items + at) < i) at++;
    // Set anew at each turn, as a toJSON or replacer call turns the key slot into text in place.
    fxInteger(the, index, i);
    if (at < size && fxElementIndex(items + at) == i) {
      element->kind = items[at].kind;
      element->value = items[at].value;
    } else {
      element->kind = SX_UNDEFINED_KIND;
    }
    if (fxSerializeJSONProperty(the, state, array, index, element, elementFlags))
      elementFlags |= SX_JSON_SEPARATOR_FLAG;
  }
  the->stack += 2;
  Close(the, state, ']');
}

void WriteBytes(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* buffer, int32_t flags) {
  fxSerializeJSONLabel(the, state, key, flags);
  Open(the, state, '[');
  for (uint32_t i = 0; i < buffer->value.buffer.length; i++) {
    // Two digits for each byte, without separators: the bytes 0x0F and 0xA0 give 0FA0.
    uint8_t byte = buffer->value.buffer.address[i];
    fxSerializeJSONChar(the, state, gxDigits[byte >> 4]);
    fxSerializeJSONChar(the, state, gxDigits[byte & 15]);
  }
  Close(the, state, ']');
}

int WriteValue(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* value, int32_t flags);

// A map's live entries as members keyed by their keys, or a set's live
// values separated by commas, between parentheses.
void WriteCollection(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* list, bool paired, int32_t flags) {
  fxSerializeJSONLabel(the, state, key, flags);
  Open(the, state, '(');
  // Map entries go out as members through their label. Set values have no key; their comma is
  // written below, and the separator flag is taken off for the call so that the label does not
  // write a second one.
  int32_t inner = (flags & ~SX_JSON_POSITION_FLAGS) | (paired ? SX_JSON_MEMBER_FLAG : 0);
  sxSlot* entryKey = fxPush(the);
  sxSlot* entryValue = fxPush(the);
  // The next cell is read after each write: a toJSON-free walk runs no
  // script code, but a getter of a nested object may change the collection.
  for (sxSlot* cell = list->value.list.first; cell;) {
    sxSlot* second = paired ? cell->next : cell;
    if (!second) break;
    if (!(cell->flag & SX_DONT_ENUM_FLAG)) {
      entryKey->kind = cell->kind;
      entryKey->value = cell->value;
      entryValue->kind = second->kind;
      entryValue->value = second->value;
      if (!paired && (inner & SX_JSON_SEPARATOR_FLAG)) fxSerializeJSONChar(the, state, ',');
      // Goes to WriteValue directly, so toJSON and the replacer are not applied to the entries
      // themselves, though they are to the members of a plain object held in one.
      if (WriteValue(the, state, entryKey, entryValue, inner & ~(paired ? 0 : SX_JSON_SEPARATOR_FLAG)))
        inner |= SX_JSON_SEPARATOR_FLAG;
    }
    cell = second->next;
  }
  the->stack += 2;
  Close(the, state, ')');
}

// Values without JSON form: written in dump mode, as {} with the placeholder
// flag, as null in arrays, else left out.
int WriteFormless(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* value, int32_t flags) {
  // Dump mode is tested first and has a form for each kind, so it does not reach the return of 0.
  // After it, the placeholder flag wins over the null of an array element.
  if (flags & SX_JSON_DUMP_FLAG) {
    switch (value->kind) {
      case SX_UNDEFINED_KIND:
        fxSerializeJSONLabel(the, state, key, flags);
        fxSerializeJSONChars(the, state, u"undefined");
        return 1;
      case SX_SYMBOL_KIND: {
        fxSerializeJSONLabel(the, state, key, flags);
        sxSlot* text = fxPush(the);
        *text = *value;
        // The whole-slot copy brings the source's link along, which this stack cell must not keep.
        text->next = nullptr;
        fxSymbolToString(the, text);
        fxAdornStringC(the, u"Symbol(", text, u")");
        fxSerializeJSONString(the, state, text->value.string.data, text->value.string.length);
        fxPop(the);
        return 1;
      }
      case SX_ARRAY_BUFFER_KIND:
        WriteBytes(the, state, key, value, flags);
        return 1;
      case SX_MAP_KIND:
      case SX_SET_KIND:
        // The kind is that of the internal slot which WriteObject unwrapped, so the holder is the
        // map or set itself, and its list is the slot after that one.
        if (state->holder && fxIsKind(state->holder, value->kind)) {
          WriteCollection(the, state, key, state->holder->next->next, value->kind == SX_MAP_KIND, flags);
          return 1;
        }
        [[fallthrough]];
      default: {
        fxSerializeJSONLabel(the, state, key, flags);
        sxSlot* holder = fxPush(the);
        if (state->holder) fxReference(the, holder, state->holder);
        sxSlot* tag = fxPush(the);
        fxSlotToTag(the, holder, tag);
        fxSerializeJSONString(the, state, tag->value.string.data, tag->value.string.length);
        the->stack += 2;
        return 1;
      }
    }
  }
  if (flags & SX_JSON_PLACEHOLDER_FLAG) {
    fxSerializeJSONLabel(the, state, key, flags);
    fxSerializeJSONChars(the, state, u"{}");
    return 1;
  }
  if (flags & SX_JSON_ELEMENT_FLAG) {
    fxSerializeJSONLabel(the, state, key, flags);
    fxSerializeJSONChars(the, state, u"null");
    return 1;
  }
  return 0;
}

void StepProperty(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property);

// Writes an instance in one of three ways: an array by its store, another instance with an
// internal slot by the value in that slot, and the rest as properties between braces. The second
// way passes key and flags on unchanged and writes no label itself, since the inner value may turn
// out to have no form.
int WriteObject(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* value, int32_t flags) {
  sxSlot* instance = value->value.reference;
  // The flag is set only while an object is open, so it finds an object inside itself; the same
  // object under two sibling keys is written twice without an error.
  if (!instance || instance->kind != SX_INSTANCE_KIND || (instance->flag & SX_SERIALISING_FLAG))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cyclic reference");
  // Keeps the index into marks in range too, as Serialize allocates SX_JSON_MAX_DEPTH entries.
  if (state->depth >= SX_JSON_MAX_DEPTH) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "too deep");
  fxCheckStackRoom(the, kLevelCells);
  // No call stands between setting the flag and recording it in marks, so a throw from anything
  // below finds the flag listed for clearing.
  instance->flag |= SX_SERIALISING_FLAG;
  state->marks[state->depth++] = instance;
  sxSlot* savedHolder = state->holder;
  int32_t savedFlags = state->flags;
  state->holder = instance;
  state->flags = flags;
  int answer;
  sxSlot* first = instance->next;
  // A namespace writes its exports as an object does its properties.
  if (first && (first->flag & SX_INTERNAL_FLAG) && first->kind != SX_PROXY_KIND && first->kind != SX_EXPORT_KIND) {
    if (first->kind == SX_ARRAY_KIND) {
      WriteArray(the, state, key, first, flags);
      answer = 1;
    } else {
      sxSlot* inner = fxPush(the);
      inner->kind = first->kind;
      inner->value = first->value;
      answer = WriteValue(the, state, key, inner, flags);
      fxPop(the);
    }
  } else {
    fxSerializeJSONLabel(the, state, key, flags);
    Open(the, state, '{');
    // The members start without a separator, whatever this object's own flags were.
    sxJSONStep step = {state, (flags & ~SX_JSON_POSITION_FLAGS) | SX_JSON_MEMBER_FLAG};
    if (state->listIDs) {
      // With a property list, its keys in its order, each read from the object.
      sxSlot* self = fxPush(the);
      fxReference(the, self, instance);
      sxSlot* member = fxPush(the);
      for (int32_t i = 0; i < state->listCount; i++) {
        // Cleared for each key, so the value of the previous key is not carried over to one the
        // object lacks.
        member->kind = SX_UNDEFINED_KIND;
        fxGetInstanceProperty(the, instance, state->listIDs[i], state->listIndexes[i], self, member);
        StepProperty(the, &step, state->listIDs[i], state->listIndexes[i], member);
      }
      the->stack += 2;
    } else {
      fxEachInstanceProperty(the, instance, SX_WALK_ENUMERABLE | SX_WALK_STRINGS | SX_WALK_VALUES, StepProperty, &step,
                             instance);
    }
    Close(the, state, '}');
    answer = 1;
  }
  state->holder = savedHolder;
  state->flags = savedFlags;
  instance->flag &= ~SX_SERIALISING_FLAG;
  state->depth--;
  return answer;
}

// Writes value by its kind, after the replacer and toJSON.
int WriteValue(sxMachine* the, sxJSONSerializer* state, sxSlot* key, sxSlot* value, int32_t flags) {
  switch (value->kind) {
    case SX_NULL_KIND:
      fxSerializeJSONLabel(the, state, key, flags);
      fxSerializeJSONChars(the, state, u"null");
      return 1;
    case SX_BOOLEAN_KIND:
      fxSerializeJSONLabel(the, state, key, flags);
      fxSerializeJSONChars(the, state, value->value.boolean ? u"true" : u"false");
      return 1;
    case SX_INTEGER_KIND:
      fxSerializeJSONLabel(the, state, key, flags);
      fxSerializeJSONInteger(the, state, value->value.integer);
      return 1;
    case SX_NUMBER_KIND:
      fxSerializeJSONLabel(the, state, key, flags);
      fxSerializeJSONNumber(the, state, value->value.number);
      return 1;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      fxSerializeJSONLabel(the, state, key, flags);
      fxSerializeJSONString(the, state, value->value.string.data, value->value.string.length);
      return 1;
    case SX_REFERENCE_KIND:
      return WriteObject(the, state, key, value, flags);
    default:
      return WriteFormless(the, state, key, value, flags);
  }
}

void StepProperty(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  sxJSONStep* step = (sxJSONStep*)context;
  sxSlot* key = fxPush(the);
  if (ID) {
    const sxUnit* name = fxName(the, ID);
    if (!name) {
      fxPop(the);
      return;
    }
    // Points at the name's own text without a copy; the slot lives only for this member.
    key->kind = SX_STRING_X_KIND;
    key->value.string.data = const_cast<sxUnit*>(name);
    key->value.string.length = fxstrlen(name);
  } else {
    fxInteger(the, key, index);
  }
  // For {a: undefined, b: 1} in plain mode, a returns 0 and the flag stays off, so b is written
  // without a comma and the result is {"b":1}.
  if (fxSerializeJSONProperty(the, step->state, step->state->holder, key, property, step->flags))
    step->flags |= SX_JSON_SEPARATOR_FLAG;
  fxPop(the);
}

}  // namespace

int fxSerializeJSONProperty(sxMachine* the, sxJSONSerializer* state, sxSlot* holder, sxSlot* key, sxSlot* value,
                            int32_t flags) {
  if (!key || !value) return 0;
  sxSlot* copy = fxPush(the);
  // The caller's value slot is left as it is: toJSON and the replacer put their results in this
  // copy.
  copy->kind = value->kind;
  copy->value = value->value;
  // toJSON first, then the replacer, each given the key as text.
  if (copy->kind == SX_REFERENCE_KIND) {
    sxSlot* instance = copy->value.reference;
    sxSlot* found = fxGetProperty(the, instance, kIDToJSON, 0, SX_ANY);
    sxSlot* toJSON = nullptr;
    // A toJSON given as an accessor is read through its getter; a result that is not a function is
    // ignored.
    if (found && found->kind == SX_ACCESSOR_KIND)
      found = fxResolveAccessor(the, instance, found->value.accessor.getter, nullptr);
    if (found && found->kind == SX_REFERENCE_KIND && IsFunction(found->value.reference)) toJSON = found->value.reference;
    if (toJSON) {
      // Changes the caller's key slot for good, so the label later writes it as a string; an index
      // gives the same text either way.
      fxToString(the, key);
      Call(the, toJSON, instance, key, nullptr, copy);
    }
  }
  // The replacer gets toJSON's result, as copy already holds it, and what it returns is what gets
  // written.
  if (state->replacer && holder) {
    fxToString(the, key);
    Call(the, state->replacer, holder, key, copy, copy);
  }
  int answer = WriteValue(the, state, key, copy, flags);
  fxPop(the);
  return answer;
}

namespace {

void FreeState(sxJSONSerializer* state) {
  fxFree(state->buffer);
  fxFree(state->marks);
  fxFree(state->listIDs);
  fxFree(state->listIndexes);
}

// Runs the serialisation under a jump record: on a throw the buffer is
// freed and every open object loses its mark before the throw goes on.
// Returns whether anything was written; the text is left in out.
bool Serialize(sxMachine* the, sxJSONSerializer* state, sxSlot* holder, sxSlot* value, int32_t flags, sxSlot* out) {
  state->capacity = kFirstCapacity;
  state->buffer = (sxUnit*)fxAllocate(kFirstCapacity * sizeof(sxUnit));
  state->marks = (sxSlot**)fxAllocate(SX_JSON_MAX_DEPTH * sizeof(sxSlot*));
  // No jump record is set yet, so these two are freed by hand before the throw.
  if (!state->buffer || !state->marks) {
    fxFree(state->buffer);
    fxFree(state->marks);
    OutOfMemory(the);
  }
  sxJump jump;
  fxPushJump(the, &jump);
  // Gives 0 on the first pass and non-zero when a throw lands here. What changes in between is
  // kept in the state, not in locals, so the handler reads current values.
  if (_setjmp(jump.buffer) != 0) {
    fxLandJump(the, &jump);
    for (int32_t i = 0; i < state->depth; i++) state->marks[i]->flag &= ~SX_SERIALISING_FLAG;
    FreeState(state);
    fxJump(the);
  }
  // Runs under the record, as reading the list can run script code and throw.
  if (state->keys) ReadList(the, state);
  sxSlot* key = fxPush(the);
  *key = *fxCell(the, SX_EMPTY_STRING_CELL);
  key->next = nullptr;
  fxSerializeJSONProperty(the, state, holder, key, value, flags);
  fxPop(the);
  bool written = state->count > 0;
  // Copied while the record still stands, so a throw here also frees the buffer.
  if (written) fxCopyString(the, out, state->buffer, state->count);
  // Unlinked before the return; otherwise a later throw would jump into a frame that is gone.
  the->firstJump = jump.previous;
  FreeState(state);
  return written;
}

}  // namespace

void fx_JSON_stringify(sxMachine* the) {
  sxJSONSerializer state = {};
  int32_t count = fxArgCount(the);
  sxSlot* value = count > 0 ? fxArg(the, 0) : fxCell(the, SX_MISSING_VALUE_CELL);
  if (count > 1 && fxArg(the, 1)->kind == SX_REFERENCE_KIND) {
    // A function becomes the replacer and an array the property list, never both; anything else is
    // ignored.
    sxSlot* instance = fxArg(the, 1)->value.reference;
    if (IsFunction(instance))
      state.replacer = instance;
    else if (fxIsKind(instance, SX_ARRAY_KIND))
      state.keys = instance;
  }
  if (count > 2) {
    sxSlot* space = fxArg(the, 2);
    if (space->kind == SX_REFERENCE_KIND) {
      sxSlot* first = space->value.reference ? space->value.reference->next : nullptr;
      if (first && (first->flag & SX_INTERNAL_FLAG) &&
          (first->kind == SX_NUMBER_KIND || first->kind == SX_STRING_KIND || first->kind == SX_STRING_X_KIND))
        space = first;
    }
    if (space->kind == SX_INTEGER_KIND || space->kind == SX_NUMBER_KIND) {
      double number = space->kind == SX_INTEGER_KIND ? space->value.integer : space->value.number;
      // Clamped before the cast: 3.7 gives 3 spaces, 20 gives 10, and NaN or anything below 1
      // gives none.
      int32_t width = std::isnan(number) || number < 1 ? 0 : number > double(kMaxIndent) ? int32_t(kMaxIndent) : int32_t(number);
      for (int32_t i = 0; i < width; i++) state.indent[i] = ' ';
    } else if (IsString(space)) {
      int32_t width = space->value.string.length < kMaxIndent ? space->value.string.length : kMaxIndent;
      for (int32_t i = 0; i < width; i++) state.indent[i] = space->value.string.data[i];
    }
  }
  // The holder: an object with the value under the empty name.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* holder = fxNewObjectInstance(the);
  sxSlot* member = fxNextSlotProperty(the, holder, value, fxID(the, u""), 0);
  // When nothing is written, as for undefined, the result slot is left as it was.
  Serialize(the, &state, holder, member, 0, the->frame + SX_FRAME_RESULT);
  fxPop(the);
}

sxSlot* fxJSONSerialize(sxMachine* the, sxSlot* cell, int32_t flags) {
  sxJSONSerializer state = {};
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  fxPushSlot(the, cell);
  sxSlot* value = the->stack;
  sxSlot* text = fxPush(the);
  // The value stands alone, so flags that would place it in a parent are dropped. When nothing was
  // written, the result is an empty string.
  if (!Serialize(the, &state, nullptr, value, flags & ~SX_JSON_POSITION_FLAGS, text)) *text = *fxCell(the, SX_EMPTY_STRING_CELL);
  result->kind = text->kind;
  result->value = text->value;
  the->stack += 2;
  return result;
}

// The row with a null callback ends the table for fxBuildJSON; the middle numbers are the
// functions' lengths.
const sxBuilder gx_JSON_builders[] = {
    {kIDParse, 2, fx_JSON_parse},
    {kIDStringify, 3, fx_JSON_stringify},
    {0, 0, nullptr},
};

void fxBuildJSON(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* json = fxNewObjectInstance(the);
  // Each call returns the property it added, so the next is linked after it and the order of the
  // table is kept.
  sxSlot* last = fxLastProperty(the, json);
  for (const sxBuilder* row = gx_JSON_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"JSON", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  sxSlot* cell = fxSetGlobalProperty(the, the->global, kIDJSON);
  if (cell) {
    fxReference(the, cell, json);
    cell->flag = SX_DONT_ENUM_FLAG;
  }
  // The object stays on the stack until the global property refers to it.
  fxPop(the);
}
