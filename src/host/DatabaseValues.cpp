// Stored values of script databases. A value becomes a text of tagged items
// that reads back as the same kinds: numbers to the bit (-0, NaN and the
// infinities included), strings, booleans, null, undefined, dates, arrays
// with their holes, objects with their enumerable own properties, buffers,
// typed arrays and blobs. An object met again is written as a reference to
// its first place, so shared objects and cycles read back shared. Texts
// without the lead mark are the JSON of an object, as older records hold.
//
// Items: u n t f; d<16 hex> number bits; D<16 hex> date; s<len>:<units>
// string; S<len>:<4 hex per unit> string with units UTF-8 cannot carry;
// a<len>:<items or h for holes>; o<key item><value item>...e;
// r<n>; reference; B<len>:<hex> buffer; T<row><len>:<hex> typed array;
// L<type><name><lastModified><len>:<hex> blob.
#include <cstring>
#include <unordered_map>
#include <utility>

#include "JSONText.h"
#include "host/HostEntry.h"
#include "host/ServiceKit.h"

using namespace vozu;

namespace {

// The lead mark of a kept text and its item tags.
enum : char16_t {
  // No JSON text can begin with U+0001, so the first unit alone tells ParseDatabaseValue which of
  // the two formats it holds.
  LEAD = 0x01,
  ITEM_UNDEFINED = 'u',
  ITEM_NULL = 'n',
  ITEM_TRUE = 't',
  ITEM_FALSE = 'f',
  ITEM_NUMBER = 'd',
  ITEM_DATE = 'D',
  ITEM_STRING = 's',
  ITEM_ESCAPED = 'S',
  ITEM_ARRAY = 'a',
  ITEM_HOLE = 'h',
  ITEM_OBJECT = 'o',
  ITEM_OBJECT_END = 'e',
  ITEM_REFERENCE = 'r',
  ITEM_BUFFER = 'B',
  ITEM_VIEW = 'T',
  ITEM_BLOB = 'L',
  LENGTH_END = ':',
  REFERENCE_END = ';',
};
// Both sides recurse on the native stack for nested values, and this bounds them alike: 256
// containers inside one another are written and read back, a 257th fails. Lowering it for READER
// alone would make kept records unreadable.
enum : int { DEPTH_LIMIT = 256 };

// Upper case only, which is all that HexDigit accepts. The two have to change together.
const char kHex[] = "0123456789ABCDEF";

// Gives -1 for anything but 0-9 and A-F, lower case included, so callers can test the sign before
// using the digit.
int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether UTF-8 carries the units as they are: no NUL, no lone surrogate.
bool Portable(const char16_t* units, long count) {
  // Pairs are judged together: D83D DE00 passes as one step, while D83D at the end, or before a
  // plain letter, fails.
  for (long i = 0; i < count; i++) {
    char16_t c = units[i];
    if (c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bound is tested first, so a high surrogate in the last place never reads past the
      // units. The extra step below skips the low half, which would otherwise be taken for a lone
      // one.
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      i++;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // A low surrogate reached here had no high one before it, since a proper pair is stepped
      // over whole.
      return false;
    }
  }
  return true;
}

// Serves one value and is then dropped. The first failure sticks: later calls may still append a
// little, but Room reports false from then on and FormatDatabaseValue throws the text away.
struct WRITER {
  sxMachine* the;
  VOZU* host;
  TEXT<char16_t>& text;
  long limit;
  sxSlot* anchor;  // an array of every object met: none goes while getters run
  // Each object's place, counted from 0 in the order met. The keys are addresses, sound only
  // because anchor keeps the objects alive: a freed address taken over by a new object would
  // wrongly be written as a reference.
  std::unordered_map<sxSlot*, long> seen;
  int failure = 0;
  int depth = 0;

  // Keeps the first reason, as later ones are mostly its consequences, and returns false so that
  // callers can return the call itself.
  bool Fail(int why) {
    if (!failure) failure = why;
    return false;
  }
  // The limit is checked after appending, so the text can briefly run over it; the next call turns
  // that into a failure. A text of exactly limit units, the lead mark counted, still fits.
  bool Room() {
    if (text.count > limit) Fail(VOZU_DB_DATA_ERROR);
    return !failure;
  }
  void Unit(char16_t unit) { text.Append(&unit, 1); }
  // Digits are filled in from the back, as the lowest comes out first. The loop runs at least
  // once, so zero gives "0", and 24 units are ample for the 20 digits of the largest 64-bit
  // number.
  void Decimal(uint64_t n) {
    char16_t digits[24];
    int i = 24;
    do {
      digits[--i] = char16_t('0' + n % 10);
      n /= 10;
    } while (n);
    text.Append(digits + i, 24 - i);
  }
  // The bit pattern goes out highest digit first, so nothing is rounded: 1.0 becomes
  // 3FF0000000000000, and -0 differs from 0 by its leading 8.
  void Bits(double number) {
    uint64_t bits;
    memcpy(&bits, &number, sizeof bits);
    for (int shift = 60; shift >= 0; shift -= 4) Unit(char16_t(kHex[(bits >> shift) & 15]));
  }
  // The count is of bytes, not of hex units: the bytes 0A FF give 2:0AFF. Stopping early at the
  // limit leaves a wrong count, which does no harm as the text is then discarded.
  void Bytes(const unsigned char* bytes, long count) {
    Decimal(uint64_t(count));
    Unit(LENGTH_END);
    for (long i = 0; i < count && Room(); i++) {
      Unit(char16_t(kHex[bytes[i] >> 4]));
      Unit(char16_t(kHex[bytes[i] & 15]));
    }
  }
  void String(const char16_t* units, long count) {
    // Asked before anything is appended, because the plain branch below copies all units in one go
    // without looking at the limit.
    if (count > limit) {
      Fail(VOZU_DB_DATA_ERROR);
      return;
    }
    // The length comes first, so the units need no escaping even when they hold tags or colons:
    // "a:b" is s3:a:b. One lone D800 is written S1:D800.
    bool plain = Portable(units, count);
    Unit(plain ? ITEM_STRING : ITEM_ESCAPED);
    Decimal(uint64_t(count));
    Unit(LENGTH_END);
    if (plain) {
      if (count) text.Append(units, count);
      return;
    }
    for (long i = 0; i < count && Room(); i++)
      for (int shift = 12; shift >= 0; shift -= 4) Unit(char16_t(kHex[(units[i] >> shift) & 15]));
  }

  bool Value(const sxSlot* given) {
    if (!Room()) return false;
    // Works on a copy with its link cut, so the slot given, which may sit in a property list, is
    // neither changed nor followed further.
    sxSlot value = *given;
    value.next = nullptr;
    switch (value.kind) {
      case SX_UNDEFINED_KIND: Unit(ITEM_UNDEFINED); break;
      case SX_NULL_KIND: Unit(ITEM_NULL); break;
      case SX_BOOLEAN_KIND: Unit(value.value.boolean ? ITEM_TRUE : ITEM_FALSE); break;
      case SX_INTEGER_KIND:
        Unit(ITEM_NUMBER);
        Bits(double(value.value.integer));
        break;
      case SX_NUMBER_KIND:
        Unit(ITEM_NUMBER);
        Bits(value.value.number);
        break;
      case SX_STRING_KIND:
      case SX_STRING_X_KIND: String(UnitsOf(&value), LengthOf(&value)); break;
      // Objects go through Object, which first looks for an earlier place.
      case SX_REFERENCE_KIND: return Object(value.value.reference);
      // A kind with no item of its own fails the whole value instead of being dropped silently.
      default: return Fail(VOZU_DB_CLONE_ERROR);
    }
    return Room();
  }

  // Callback of the property walk in Contents, with the writer as its context. It writes the key
  // as a string item and then the value, the pairs that READER::Object expects.
  static void Step(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
    WRITER* w = static_cast<WRITER*>(context);
    // The callback cannot stop the walk, so after a failure the remaining properties are merely
    // passed over.
    if (w->failure || !property) return;
    sxSlot value = *property;
    if (ID) {
      const sxUnit* name = fxName(the, ID);
      // Left before the key is written, so a key never stands without its value.
      if (!name) return;
      w->String(name, fxstrlen(name));
    } else {
      // A zero ID means an index key. It is taken as unsigned, so high indexes do not turn
      // negative, and its digits come out backwards: 120 is collected as 0, 2, 1 and then
      // reversed.
      char16_t digits[16];
      int n = 0;
      uint32_t i = uint32_t(index);
      do {
        digits[n++] = char16_t('0' + i % 10);
        i /= 10;
      } while (i);
      for (int k = 0; k < n / 2; k++) std::swap(digits[k], digits[n - 1 - k]);
      w->String(digits, n);
    }
    w->Value(&value);
  }

  // Writes three items in a fixed order and then the bytes. READER::Blob reads by position, so the
  // order of kNames must be the same in both, and a missing entry still takes an undefined item.
  bool Blob(sxSlot* instance) {
    Unit(ITEM_BLOB);
    sxSlot options = {};
    bool hasOptions = ReadProperty(the, instance, u"_options_", &options) && InstanceOf(&options);
    static const char16_t* const kNames[] = {u"type", u"name", u"lastModified"};
    for (const char16_t* name : kNames) {
      sxSlot item = {};
      // Only what a blob shows is kept: a string, or a number for the date.
      if (hasOptions && ReadProperty(the, InstanceOf(&options), name, &item) &&
          (IsString(&item) || item.kind == SX_INTEGER_KIND || item.kind == SX_NUMBER_KIND))
        Value(&item);
      else
        Unit(ITEM_UNDEFINED);
    }
    long length = 0;
    const void* bytes = host->GetPoolData(VOZU::DataWordOf(instance), length);
    // Without pool data the length is forced to 0, and the blob is kept as an empty one.
    Bytes(static_cast<const unsigned char*>(bytes), bytes ? length : 0);
    return Room();
  }

  bool Object(sxSlot* instance) {
    // Looked up before the depth check and before any contents, which is what ends a cycle. An
    // array holding the same empty object twice gives a2:oer1; because the array has place 0 and
    // the object place 1.
    auto known = seen.find(instance);
    if (known != seen.end()) {
      Unit(ITEM_REFERENCE);
      Decimal(uint64_t(known->second));
      Unit(REFERENCE_END);
      return Room();
    }
    if (depth >= DEPTH_LIMIT) return Fail(VOZU_DB_CLONE_ERROR);
    // The place is the number of objects met so far and also the index in anchor, so seen and
    // anchor must grow together, one entry per object.
    long place = long(seen.size());
    sxSlot reference = {};
    fxReference(the, &reference, instance);
    if (!host->SetArrayItem(anchor, int(place), &reference)) return Fail(VOZU_DB_FAILED);
    // Listed before the contents are written, so an array that holds itself finds its own place
    // and becomes a1:r0;.
    seen.emplace(instance, place);
    depth++;
    bool done = Contents(instance);
    depth--;
    return done;
  }

  bool Contents(sxSlot* instance) {
    // Of the objects with the custom flag only blobs have a stored form; others fail the value.
    if (instance->flag & SX_CUSTOM_FLAG)
      return ClassOf(instance) == VOZU_CLASS_BLOB ? Blob(instance) : Fail(VOZU_DB_CLONE_ERROR);
    // A built-in's first slot is internal and its kind tells what the object is. Without such a
    // slot the object is written as a plain one.
    sxSlot* first = instance->next;
    sxSlot reference = {};
    fxReference(the, &reference, instance);
    if (first && (first->flag & SX_INTERNAL_FLAG)) {
      switch (first->kind) {
        case SX_ARRAY_KIND: {
          int32_t length = ArrayLength(the, instance);
          if (length < 0) return Fail(VOZU_DB_CLONE_ERROR);
          Unit(ITEM_ARRAY);
          Decimal(uint64_t(uint32_t(length)));
          Unit(LENGTH_END);
          // The length is already in the text, so exactly that many items must follow. Each is
          // fetched anew by index, since a getter run for an earlier item may have changed the
          // array.
          for (int32_t i = 0; i < length && Room(); i++) {
            sxSlot* item = ArrayItem(the, instance, i);
            if (item)
              Value(item);
            else
              Unit(ITEM_HOLE);
          }
          return Room();
        }
        case SX_DATE_KIND:
          Unit(ITEM_DATE);
          Bits(first->value.number);
          return Room();
        case SX_ARRAY_BUFFER_KIND:
        case SX_TYPED_ARRAY_KIND: {
          long length = 0;
          const void* bytes = host->GetViewData(&reference, length);
          if (!bytes) return Fail(VOZU_DB_CLONE_ERROR);
          if (first->kind == SX_TYPED_ARRAY_KIND) {
            // The row is written as a single digit and the reader takes only 0 to 9, so a row of
            // ten or more would not read back.
            int row = VOZU::TypedArrayRowOf(&reference);
            if (row < 0) return Fail(VOZU_DB_CLONE_ERROR);
            Unit(ITEM_VIEW);
            Unit(char16_t('0' + row));
          } else {
            Unit(ITEM_BUFFER);
          }
          Bytes(static_cast<const unsigned char*>(bytes), length);
          return Room();
        }
        default:
          // Functions, proxies, maps, sets, wrapped primitives, errors...
          return Fail(VOZU_DB_CLONE_ERROR);
      }
    }
    Unit(ITEM_OBJECT);
    // Reading values may run getters, and Step may skip a property, so the number of pairs is not
    // known beforehand. That is why an object closes with an end item where an array begins with a
    // count.
    fxEachInstanceProperty(the, instance, SX_WALK_ENUMERABLE | SX_WALK_STRINGS | SX_WALK_VALUES, Step, this,
                           instance);
    Unit(ITEM_OBJECT_END);
    return Room();
  }
};

// A cursor over the units between p and end. A method that returns false leaves p, depth and the
// machine's stack as they stand, so the reader is of no use afterwards; ParseDatabaseValue
// restores the stack.
struct READER {
  sxMachine* the;
  VOZU* host;
  const char16_t* p;
  const char16_t* end;
  sxSlot* anchor;
  // Objects enrolled so far, which is the next free place. It agrees with the writer's numbering
  // only if every kind of object is enrolled, and in the same order.
  int32_t count = 0;
  int depth = 0;
  TEXT<unsigned char> bytes{};  // scratch of the last bytes read

  bool Take(char16_t c) {
    if (p >= end || *p != c) return false;
    p++;
    return true;
  }
  // Takes 19 digits at most, which cannot overflow 64 bits; with a 20th the stop unit is not found
  // and the read fails. An empty number fails too.
  bool Decimal(uint64_t& n, char16_t stop) {
    n = 0;
    const char16_t* start = p;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 19) n = n * 10 + uint64_t(*p++ - '0');
    return p > start && Take(stop);
  }
  bool Bits(double& number) {
    // One check covers all sixteen digits, so the loop reads without testing the end.
    if (end - p < 16) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 16; i++) {
      int d = HexDigit(*p++);
      if (d < 0) return false;
      bits = bits << 4 | uint64_t(d);
    }
    memcpy(&number, &bits, sizeof number);
    return true;
  }
  bool Bytes() {
    uint64_t n;
    // Dividing what is left, not doubling n, avoids an overflow. It also keeps the allocation
    // within the size of the text: with 10 units left, more than 5 bytes are refused.
    if (!Decimal(n, LENGTH_END) || n > uint64_t(end - p) / 2) return false;
    bytes.Clear();
    if (n && !bytes.Allocate(long(n), 0)) return false;
    bytes.count = long(n);
    for (uint64_t i = 0; i < n; i++) {
      // The two initialisers are evaluated from left to right, so the high digit is taken first.
      int high = HexDigit(*p++), low = HexDigit(*p++);
      if (high < 0 || low < 0) return false;
      bytes.data[i] = (unsigned char)(high << 4 | low);
    }
    return true;
  }
  bool String(sxSlot* out, bool escaped) {
    uint64_t n;
    // The division by four or one ensures that all the promised units are there before any is
    // read.
    if (!Decimal(n, LENGTH_END) || n > uint64_t(end - p) / (escaped ? 4 : 1)) return false;
    if (!escaped) {
      fxCopyString(the, out, n ? p : u"", int32_t(n));
      p += n;
      return true;
    }
    TEXT<char16_t>& units = scratch;
    units.Clear();
    for (uint64_t i = 0; i < n; i++) {
      int unit = 0;
      for (int k = 0; k < 4; k++) {
        int d = HexDigit(*p++);
        if (d < 0) return false;
        unit = unit << 4 | d;
      }
      char16_t c = char16_t(unit);
      units.Append(&c, 1);
    }
    // Units with no data, as after an empty string, are replaced by an empty literal so that no
    // null pointer is passed.
    fxCopyString(the, out, units.data ? units.data : u"", int32_t(units.count));
    return true;
  }
  TEXT<char16_t> scratch{};

  // Lists a new object under its place before its contents are read.
  bool Enroll(sxSlot* instance, sxSlot* out) {
    // A null instance means that making the object failed, and it must not use up a place.
    if (!instance) return false;
    fxReference(the, out, instance);
    return host->SetArrayItem(anchor, count++, out);
  }

  bool Value(sxSlot* out) {
    if (p >= end) return false;
    char16_t tag = *p++;
    double number;
    switch (tag) {
      case ITEM_UNDEFINED: out->kind = SX_UNDEFINED_KIND; return true;
      case ITEM_NULL: fxNull(the, out); return true;
      case ITEM_TRUE:
      case ITEM_FALSE: fxBoolean(the, out, tag == ITEM_TRUE); return true;
      case ITEM_NUMBER:
        if (!Bits(number)) return false;
        fxNumber(the, out, number);
        return true;
      case ITEM_STRING:
      case ITEM_ESCAPED: return String(out, tag == ITEM_ESCAPED);
      case ITEM_REFERENCE: {
        uint64_t n;
        // Only places already given out can be referred to. A reference forward, or to a place
        // that does not exist, marks the text as malformed.
        if (!Decimal(n, REFERENCE_END) || n >= uint64_t(count)) return false;
        sxSlot* item = fxGetArrayProperty(the, anchor->next, int32_t(n));
        if (!item || item->kind != SX_REFERENCE_KIND) return false;
        // Kind and value are copied but not the link, because out keeps its own position in
        // whatever list or stack it belongs to.
        out->kind = item->kind;
        out->value = item->value;
        return true;
      }
      case ITEM_DATE:
        if (!Bits(number)) return false;
        MakeDateValue(the, number, out);
        return Enroll(InstanceOf(out), out);
      case ITEM_BUFFER:
      case ITEM_VIEW: {
        int row = -1;
        if (tag == ITEM_VIEW) {
          if (p >= end || *p < '0' || *p > '9') return false;
          row = *p++ - '0';
        }
        if (!Bytes()) return false;
        sxSlot* array = row < 0 ? host->MakeBytePool(bytes.data, bytes.count)
                                : host->MakeTypedArray(row, bytes.data, bytes.count);
        // For a plain buffer out first refers to the pool, from which GetPoolBuffer gives the
        // buffer object. That object, not the pool, takes the place.
        if (array && row < 0) {
          fxReference(the, out, array);
          array = host->GetPoolBuffer(out);
        }
        return Enroll(array, out);
      }
      case ITEM_BLOB: return Blob(out);
      case ITEM_ARRAY:
      case ITEM_OBJECT: break;
      default: return false;
    }
    if (++depth > DEPTH_LIMIT) return false;
    bool read = tag == ITEM_ARRAY ? Array(out) : Object(out);
    depth--;
    return read;
  }

  bool Array(sxSlot* out) {
    uint64_t n;
    // Every element takes a unit at least.
    if (!Decimal(n, LENGTH_END) || n > uint64_t(end - p)) return false;
    // Enrolled ahead of its elements, as in the writer: in a1:r0; the inner reference needs place
    // 0 to be filled already.
    if (!Enroll(fxMakeArrayObject(the), out)) return false;
    sxSlot* array = InstanceOf(out);
    // Elements are read into a stack slot, so that a collection during a nested read finds them.
    sxSlot* item = fxPush(the);
    bool read = true;
    for (uint64_t i = 0; i < n && read; i++) {
      // Nothing is stored for a hole, so the index stays absent and does not become an undefined
      // element.
      if (Take(ITEM_HOLE)) continue;
      item->kind = SX_UNDEFINED_KIND;
      read = Value(item) && host->SetArrayItem(array, int(i), item);
    }
    fxPop(the);
    // Holes at the end store nothing and leave the array short: one number and two holes under a3:
    // reach length 1, which is raised to 3 here.
    if (read && ArrayLength(the, array) < int32_t(n)) fxSetArrayLength(the, array->next, int32_t(n), 0);
    return read;
  }

  bool Object(sxSlot* out) {
    if (!Enroll(fxMakeObject(the), out)) return false;
    sxSlot* object = InstanceOf(out);
    sxSlot* key = fxPush(the);
    sxSlot* item = fxPush(the);
    bool read = true;
    while (read && !Take(ITEM_OBJECT_END)) {
      // A key must be a string item. Any other tag, or the end of the text before the end item,
      // fails the read.
      read = p < end && (*p == ITEM_STRING || *p == ITEM_ESCAPED);
      if (!read) break;
      char16_t tag = *p++;
      item->kind = SX_UNDEFINED_KIND;
      read = String(key, tag == ITEM_ESCAPED) && Value(item);
      if (!read) break;
      // Turns the key string into an ID or an index, so a key written from an index, such as 7,
      // becomes an index again.
      fxAt(the, object, key);
      sxSlot* cell = fxSetProperty(the, object, key->value.at.ID, key->value.at.index, nullptr, SX_OWN);
      if (cell) {
        // A key read twice overwrites, in an object a marking may have begun after.
        fxMarkBarrier(the, cell);
        cell->kind = item->kind;
        cell->value = item->value;
      }
    }
    // Undoes the two pushes; the stack grows downwards.
    the->stack += 2;
    return read;
  }

  bool Blob(sxSlot* out) {
    sxSlot* options = fxPush(the);
    sxSlot* object = fxMakeObject(the);
    if (!object) return false;
    fxReference(the, options, object);
    sxSlot* item = fxPush(the);
    static const char16_t* const kNames[] = {u"type", u"name", u"lastModified"};
    for (const char16_t* name : kNames) {
      item->kind = SX_UNDEFINED_KIND;
      // Returning here leaves two slots pushed, which the caller's mark takes care of.
      if (!Value(item)) return false;
      // An undefined item stands for an entry the blob did not have, so no property is made for
      // it.
      if (item->kind == SX_UNDEFINED_KIND) continue;
      if (sxSlot* cell = fxSetProperty(the, object, fxID(the, name), -1, nullptr, SX_OWN)) {
        cell->kind = item->kind;
        cell->value = item->value;
      }
    }
    if (!Bytes()) return false;
    sxSlot* blob = host->MakeBlob(nullptr, options, bytes.data, bytes.count);
    the->stack += 2;
    return Enroll(blob, out);
  }
};

}  // namespace

// Returns VOZU_DB_DONE with the text filled, or an error code with the text empty. A script's
// value can run getters here, so the machine may have run any script code by the time this
// returns.
int VOZU::FormatDatabaseValue(sxSlot* value, TEXT<char16_t>& text, long limit) {
  text.Clear();
  if (!machine || !value) return VOZU_DB_FAILED;
  sxMachine* the = machine;
  sxSlot* mark = the->stack;
  sxSlot* anchor = fxPush(the);
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) {
    the->stack = mark;
    return VOZU_DB_FAILED;
  }
  fxReference(the, anchor, array);
  WRITER writer{the, this, text, limit, array, {}};
  sxSlot copy = *value;
  copy.next = nullptr;
  const char16_t lead = LEAD;
  text.Append(&lead, 1);
  // A getter that throws ends the walk: the value is then no value to keep.
  int walked = Enter(0, false, 0, [&]() -> int { return writer.Value(&copy) ? 1 : 0; });
  the->stack = mark;
  if (walked == 1 && !writer.failure) return VOZU_DB_DONE;
  text.Clear();
  // If the writer recorded no failure, the run was cut short in another way, such as by a throw,
  // and that counts as a value that cannot be cloned.
  return writer.failure ? writer.failure : VOZU_DB_CLONE_ERROR;
}

// Returns true only when the whole text was read. For marked texts out receives the value at the
// very end, so a failed read leaves it undefined and not half built.
bool VOZU::ParseDatabaseValue(const TEXT<char16_t>& text, sxSlot* out) {
  if (!machine || !out || !text.count) return false;
  sxMachine* the = machine;
  out->kind = SX_UNDEFINED_KIND;
  if (text.data[0] != LEAD) {
    // Text that is no JSON throws: then nothing is read.
    return Enter(0, false, 0, [&]() -> int {
      sxSlot* object = fxParseJSONString(the, text.data, int32_t(text.count));
      if (!object) return 0;
      fxReference(the, out, object);
      return 1;
    }) == 1;
  }
  sxSlot* mark = the->stack;
  sxSlot* anchor = fxPush(the);
  // The result grows in a stack slot, where the collector sees it; out may lie outside its reach.
  sxSlot* result = fxPush(the);
  READER reader{the, this, text.data + 1, text.data + text.count, nullptr};
  int read = Enter(0, false, 0, [&]() -> int {
    sxSlot* array = fxMakeArrayObject(the);
    if (!array) return 0;
    fxReference(the, anchor, array);
    reader.anchor = array;
    result->kind = SX_UNDEFINED_KIND;
    // Units left over after the first complete value make the text malformed.
    return reader.Value(result) && reader.p == reader.end ? 1 : 0;
  });
  if (read == 1) {
    *out = *result;
    // The copy brought along the stack slot's link, which means nothing outside the stack.
    out->next = nullptr;
  }
  the->stack = mark;
  return read == 1;
}
