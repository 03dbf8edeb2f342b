// The key table of a machine: every property name and symbol gets a 16-bit
// ID, the built-in names at their fixed positions, later keys in order of
// first use. Keys are never removed and never handed out twice.
#include "BuiltInNames.h"

namespace {

// Room for the text of any number.
constexpr int32_t kNumberTextUnits = 32;

// The hash of the units up to length or the first 0 unit; n gets the count.
uint32_t HashName(const sxUnit* text, int32_t length, int32_t* n) {
  uint32_t h = 0;
  int32_t i = 0;
  for (; (length < 0 || i < length) && text[i]; i++) h = 2 * h + text[i];
  *n = i;
  return h & 0x7FFFFFFF;
}

bool SameName(const sxUnit* name, const sxUnit* text, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (name[i] != text[i]) return false;
  return name[n] == 0;
}

// The hashes and buckets of the built-in names, the same for every machine:
// worked out once per process and only read after, by any thread. A machine
// then makes its built-in keys without hashing or searching.
struct BUILT_IN_NAMES {
  uint32_t hash[SX_ID_COUNT];
  int32_t length[SX_ID_COUNT];
  uint16_t first[SX_NAME_BUCKETS];  // the first ID of a bucket, 0 for none
  uint16_t next[SX_ID_COUNT];       // the next ID of the same bucket, 0 for none
  bool sound;                       // no name twice, none missing
};

BUILT_IN_NAMES PrepareBuiltInNames() {
  BUILT_IN_NAMES names{};
  names.sound = true;
  for (int id = SX_SYMBOL_ID_COUNT; id < SX_ID_COUNT; id++) {
    const sxUnit* text = gxIDStrings[id];
    if (!text) {
      names.sound = false;
      continue;
    }
    int32_t n;
    uint32_t hash = HashName(text, -1, &n);
    names.hash[id] = hash;
    names.length[id] = n;
    uint16_t& first = names.first[hash % SX_NAME_BUCKETS];
    for (uint16_t other = first; other; other = names.next[other])
      if (names.hash[other] == hash && SameName(gxIDStrings[other], text, n)) names.sound = false;
    // Later names go in front, as fxMakeAtom links them.
    names.next[id] = first;
    first = uint16_t(id);
  }
  return names;
}

const BUILT_IN_NAMES& BuiltInNames() {
  static const BUILT_IN_NAMES names = PrepareBuiltInNames();
  return names;
}

}  // namespace

void fxBuildKeys(sxMachine* the) {
  const BUILT_IN_NAMES& names = BuiltInNames();
  // A name present twice would leave two IDs for one key.
  if (!names.sound) fxAbort(the);
  if (the->keyCount < SX_ID_COUNT) fxIncrementKeys(the, SX_ID_COUNT - the->keyCount);
  for (int id = 0; id < SX_ID_COUNT; id++) {
    bool symbol = id < SX_SYMBOL_ID_COUNT;
    sxSlot* key = fxNewSlot(the);
    key->kind = SX_KEY_X_KIND;
    key->ID = uint16_t(id);
    key->flag = symbol ? 0 : uint8_t(SX_DONT_ENUM_FLAG);
    key->value.key.string = const_cast<sxUnit*>(gxIDStrings[id]);
    key->value.key.hash = symbol ? 0 : names.hash[id];
    if (!symbol) {
      sxSlot** bucket = the->nameTable + names.hash[id] % SX_NAME_BUCKETS;
      key->next = *bucket;
      *bucket = key;
    }
    the->keyArray[id] = key;
    the->keyIndex = id + 1;
  }
}

int32_t fxBuiltInNameLength(uint16_t ID) {
  return ID >= SX_SYMBOL_ID_COUNT && ID < SX_ID_COUNT ? BuiltInNames().length[ID] : -1;
}

uint16_t fxBuiltInID(const sxUnit* text) {
  const BUILT_IN_NAMES& names = BuiltInNames();
  int32_t n;
  uint32_t hash = HashName(text, -1, &n);
  for (uint16_t id = names.first[hash % SX_NAME_BUCKETS]; id; id = names.next[id])
    if (names.hash[id] == hash && SameName(gxIDStrings[id], text, n)) return id;
  return 0;
}

sxSlot* fxMakeAtom(sxMachine* the, const sxUnit* text, int32_t length, int mode, int table) {
  bool symbols = table & SX_SYMBOL_TABLE;
  // Private names share the symbols' buckets, told apart by their flag.
  uint8_t privacy = table == SX_PRIVATE_TABLE ? SX_PRIVATE_FLAG : 0;
  sxSlot** buckets = symbols ? the->symbolTable : the->nameTable;
  int32_t n;
  uint32_t hash = HashName(text, length, &n);
  sxSlot** bucket = buckets + hash % (symbols ? SX_SYMBOL_BUCKETS : SX_NAME_BUCKETS);
  for (sxSlot* key = *bucket; key; key = key->next)
    if (key->value.key.hash == hash && (key->flag & SX_PRIVATE_FLAG) == privacy && SameName(key->value.key.string, text, n))
      return key;
  if (mode == SX_ATOM_FIND) return nullptr;
  if (the->keyIndex >= SX_MAX_KEYS) fxThrowMessage(the, nullptr, 0, SX_ERROR_OTHER, "too many keys");
  if (the->keyIndex >= the->keyCount) fxIncrementKeys(the, the->keyDelta);
  sxSlot* key = fxNewSlot(the);
  key->ID = uint16_t(the->keyIndex);
  key->flag = symbols ? privacy : uint8_t(SX_DONT_ENUM_FLAG);
  key->kind = mode == SX_ATOM_CONSTANT ? SX_KEY_X_KIND : SX_KEY_KIND;
  key->value.key.string = mode == SX_ATOM_CONSTANT ? const_cast<sxUnit*>(text) : nullptr;
  key->value.key.hash = hash;
  key->next = *bucket;
  *bucket = key;
  the->keyArray[the->keyIndex++] = key;
  if (privacy) the->privateKeys++;
  if (mode != SX_ATOM_CONSTANT) {
    // The key is a root from here on, so the chunk may collect.
    sxUnit* name = (sxUnit*)fxNewChunk(the, (int64_t(n) + 1) * int64_t(sizeof(sxUnit)));
    for (int32_t i = 0; i < n; i++) name[i] = text[i];
    name[n] = 0;
    key->value.key.string = name;
  }
  return key;
}

sxSlot* fxFindAtom(sxMachine* the, const sxUnit* text, int32_t length) {
  return fxMakeAtom(the, text, length, SX_ATOM_FIND, 0);
}

uint16_t fxID(sxMachine* the, const sxUnit* text, int32_t length) {
  return fxMakeAtom(the, text, length, SX_ATOM_COPY, 0)->ID;
}

const sxUnit* fxName(sxMachine* the, uint16_t ID) {
  sxSlot* key = fxReadAtom(the, ID);
  return key ? key->value.key.string : nullptr;
}

sxUnit* fxIDToString(sxMachine* the, uint16_t ID, sxUnit* buffer, int32_t size) {
  if (size <= 0) return buffer;
  buffer[0] = 0;
  if (ID == 0) {
    if (size >= 2) buffer[0] = u'0', buffer[1] = 0;
    return buffer;
  }
  if (const sxUnit* name = fxName(the, ID)) {
    int32_t i = 0;
    for (; i < size - 1 && name[i]; i++) buffer[i] = name[i];
    buffer[i] = 0;
  }
  return buffer;
}

int fxIsIndexable(sxSlot* instance) {
  sxSlot* first = instance->next;
  if (!first) return 1;
  if (first->kind == SX_ARRAY_KIND) return 1;
  if (!(first->flag & SX_INTERNAL_FLAG)) return 0;
  switch (first->kind) {
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
    case SX_ARGUMENTS_SLOPPY_KIND:
    case SX_ARGUMENTS_STRICT_KIND:
    case SX_PROXY_KIND:
    case SX_TYPED_ARRAY_KIND:
      return 1;
    default:
      return 0;
  }
}

sxSlot* fxAt(sxMachine* the, sxSlot* instance, sxSlot* key) {
  for (;;) {
    switch (key->kind) {
      case SX_SYMBOL_KIND:
        fxSetAt(key, key->value.symbol.ID, -1);
        return key;
      case SX_AT_KIND:  // already a key (a private member's)
        return key;
      case SX_INTEGER_KIND:
        if (key->value.integer >= 0) {
          fxSetAt(key, 0, key->value.integer);
          return key;
        }
        break;
      case SX_NUMBER_KIND: {
        double number = key->value.number;
        if (number >= 0 && number <= 2147483647.0 && double(int32_t(number)) == number) {
          fxSetAt(key, 0, int32_t(number));
          return key;
        }
        break;
      }
      case SX_REFERENCE_KIND:
        fxToPrimitive(the, key, SX_HINT_STRING);
        continue;
      default:
        break;
    }
    break;
  }
  if (key->kind != SX_STRING_KIND && key->kind != SX_STRING_X_KIND) fxToString(the, key);
  int32_t index;
  // Whatever the object, the text of an index is that index, as the integer is.
  if (fxStringToIndex(the->dtoa, key->value.string.data, key->value.string.length, &index)) {
    fxSetAt(key, 0, index);
    return key;
  }
  int mode = key->kind == SX_STRING_X_KIND ? SX_ATOM_CONSTANT : SX_ATOM_COPY;
  sxSlot* atom = fxMakeAtom(the, key->value.string.data, key->value.string.length, mode, 0);
  fxSetAt(key, atom->ID, -1);
  return key;
}

void fxKeyAt(sxMachine* the, uint16_t ID, int32_t index, sxSlot* slot) {
  if (ID) {
    sxSlot* key = fxReadAtom(the, ID);
    if (key && (key->flag & SX_DONT_ENUM_FLAG)) {
      slot->kind = SX_STRING_X_KIND;
      slot->value.string.data = key->value.key.string;
      slot->value.string.length = fxstrlen(key->value.key.string);
    } else {
      slot->kind = SX_SYMBOL_KIND;
      slot->value.words.w0 = nullptr;
      slot->value.symbol.ID = ID;
    }
    return;
  }
  sxUnit buffer[64];
  fxIntegerToString(index, buffer, 64);
  fxCopyString(the, slot, buffer, fxstrlen(buffer));
}

// An index is the canonical text of an integer from 0 to 2^31 - 1: "01",
// "+1" or "1.0" name properties of their own, as they do in the language.
int fxStringToIndex(sxDtoa*, const sxUnit* text, int32_t length, int32_t* index) {
  if (length <= 0 || length > 10 || (length > 1 && text[0] == u'0')) return 0;
  int64_t value = 0;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    value = value * 10 + (text[i] - u'0');
  }
  if (value > 2147483647) return 0;
  *index = int32_t(value);
  return 1;
}

int fxIsLargeIndexName(sxMachine* the, uint16_t ID, uint32_t* index) {
  if (ID < SX_ID_COUNT) return 0;
  sxSlot* key = fxReadAtom(the, ID);
  if (!key || !(key->flag & SX_DONT_ENUM_FLAG) || !key->value.key.string) return 0;
  const sxUnit* name = key->value.key.string;
  // Ten digits from "2147483648" to "4294967294".
  if (name[0] < u'2' || name[0] > u'4') return 0;
  uint64_t value = 0;
  int32_t i = 0;
  for (; name[i]; i++) {
    if (i == 10 || name[i] < u'0' || name[i] > u'9') return 0;
    value = value * 10 + uint64_t(name[i] - u'0');
  }
  if (i != 10 || value < 2147483648u || value > 4294967294u) return 0;
  *index = uint32_t(value);
  return 1;
}

// The canonical text of a number ("-1", "1.5", "-0", "Infinity", "NaN",
// "1e+21"). Indexes never become names, so a typed array lacks the element
// any such name stands for. Only a text made of a number's characters is
// converted: names of methods and fields are refused at their first units.
int fxIsNumericName(sxMachine* the, uint16_t ID) {
  sxSlot* key = fxReadAtom(the, ID);
  if (!key || !(key->flag & SX_DONT_ENUM_FLAG) || !key->value.key.string) return 0;
  const sxUnit* name = key->value.key.string;
  const sxUnit* digits = name[0] == u'-' ? name + 1 : name;
  if (!fxstrcmp(digits, u"Infinity") || !fxstrcmp(name, u"NaN") || !fxstrcmp(name, u"-0")) return 1;
  if (digits[0] < u'0' || digits[0] > u'9') return 0;
  int32_t length = 0;
  for (; name[length]; length++) {
    sxUnit unit = name[length];
    bool numeric = (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'e' || unit == u'+' || unit == u'-';
    // No number's text is longer: "-0.0000012345678901234567" has 25 units.
    if (!numeric || length >= kNumberTextUnits) return 0;
  }
  sxUnit text[kNumberTextUnits + 8];
  fxNumberToString(the->dtoa, fxStringToNumber(the->dtoa, name, length, 1), text, kNumberTextUnits + 8, 0, 0);
  for (int32_t i = 0; i < length; i++)
    if (text[i] != name[i]) return 0;
  return text[length] == 0;
}
