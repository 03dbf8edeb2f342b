// Typed database keys. A key becomes bytes whose byte order is the key
// order: a tag (numbers before dates before strings before binary keys
// before arrays), then numbers and dates as their doubles with the sign
// folded in, strings as variable-width code units ended by 0, binary keys
// (the bytes of a buffer or view) as escaped bytes ended by 0, arrays as
// their keys ended by 0.
// The encoding is self-delimiting, so a key padded with zeros to the key
// field's width compares as the key itself.
#include <cmath>
#include <cstring>

#include "host/ServiceKit.h"

using namespace vozu;

namespace {

enum : unsigned char { TAG_NUMBER = 0x10, TAG_DATE = 0x20, TAG_STRING = 0x30, TAG_BINARY = 0x40, TAG_ARRAY = 0x50, TAG_END = 0 };
enum : int { DEPTH_LIMIT = 16 };

void PutDouble(TEXT<char>& key, double value) {
  if (value == 0) value = 0;  // -0 is 0
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  char bytes[8];
  for (int i = 0; i < 8; i++) bytes[i] = char(bits >> (56 - 8 * i));
  key.Append(bytes, 8);
}

double GetDouble(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits = (bits << 8) | p[i];
  bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// A code unit in one byte (0 to 0x7E), two (to 0x407E) or three, each
// form's lead bytes above the last's and above the end mark.
void PutUnit(TEXT<char>& key, char16_t unit) {
  char bytes[3];
  if (unit < 0x7F) {
    bytes[0] = char(unit + 1);
    key.Append(bytes, 1);
  } else if (unit < 0x407F) {
    unsigned v = unit - 0x7Fu;
    bytes[0] = char(0x80 | (v >> 8));
    bytes[1] = char(v & 0xFF);
    key.Append(bytes, 2);
  } else {
    unsigned v = unit - 0x407Fu;
    bytes[0] = char(0xC0);
    bytes[1] = char(v >> 8);
    bytes[2] = char(v & 0xFF);
    key.Append(bytes, 3);
  }
}

// A byte below 0xFE in one byte (itself plus 1), 0xFE and 0xFF in two, so
// that 0 ends the run and the order stays the bytes' order.
void PutByte(TEXT<char>& key, unsigned char byte) {
  char bytes[2] = {char(0xFF), char(byte - 0xFD)};
  if (byte < 0xFE) {
    bytes[0] = char(byte + 1);
    key.Append(bytes, 1);
  } else {
    key.Append(bytes, 2);
  }
}

bool Encode(sxMachine* the, sxSlot* value, TEXT<char>& key, int depth) {
  if (key.count > VOZU_DB_KEY_BYTES || depth > DEPTH_LIMIT) return false;
  char tag;
  switch (value->kind) {
    case SX_INTEGER_KIND:
      tag = char(TAG_NUMBER);
      key.Append(&tag, 1);
      PutDouble(key, value->value.integer);
      return true;
    case SX_NUMBER_KIND:
      if (std::isnan(value->value.number)) return false;
      tag = char(TAG_NUMBER);
      key.Append(&tag, 1);
      PutDouble(key, value->value.number);
      return true;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND: {
      const sxUnit* units = UnitsOf(value);
      int32_t length = LengthOf(value);
      if (length > VOZU_DB_KEY_BYTES) return false;
      tag = char(TAG_STRING);
      key.Append(&tag, 1);
      for (int32_t i = 0; i < length; i++) PutUnit(key, units[i]);
      tag = char(TAG_END);
      key.Append(&tag, 1);
      return true;
    }
    case SX_REFERENCE_KIND: {
      sxSlot* object = value->value.reference;
      if (fxIsKind(object, SX_DATE_KIND)) {
        double time = object->next->value.number;
        if (std::isnan(time)) return false;
        tag = char(TAG_DATE);
        key.Append(&tag, 1);
        PutDouble(key, time);
        return true;
      }
      if (fxIsKind(object, SX_ARRAY_BUFFER_KIND) || fxIsKind(object, SX_TYPED_ARRAY_KIND) ||
          fxIsKind(object, SX_VIEW_KIND)) {
        long length = 0;
        VOZU* host = VOZU::Of(the);
        const unsigned char* bytes = host ? static_cast<const unsigned char*>(host->GetViewData(value, length)) : nullptr;
        if (!bytes || length > VOZU_DB_KEY_BYTES) return false;
        tag = char(TAG_BINARY);
        key.Append(&tag, 1);
        for (long i = 0; i < length; i++) PutByte(key, bytes[i]);
        tag = char(TAG_END);
        key.Append(&tag, 1);
        return key.count <= VOZU_DB_KEY_BYTES;
      }
      if (!fxIsKind(object, SX_ARRAY_KIND)) return false;
      int32_t length = fxGetArrayLength(the, object, object->next);
      if (length < 0 || length > VOZU_DB_KEY_BYTES) return false;
      tag = char(TAG_ARRAY);
      key.Append(&tag, 1);
      for (int32_t i = 0; i < length; i++) {
        sxSlot* item = fxGetArrayProperty(the, object->next, i);
        if (!item || item->kind == SX_ACCESSOR_KIND) return false;
        sxSlot copy = *item;
        copy.next = nullptr;
        if (!Encode(the, &copy, key, depth + 1)) return false;
      }
      tag = char(TAG_END);
      key.Append(&tag, 1);
      return key.count <= VOZU_DB_KEY_BYTES;
    }
    default:
      return false;
  }
}

// Decodes one key at p (below end); the position after it, null when the bytes are no key.
const unsigned char* Decode(sxMachine* the, const unsigned char* p, const unsigned char* end, sxSlot* out,
                            int depth) {
  if (p >= end || depth > DEPTH_LIMIT) return nullptr;
  unsigned char tag = *p++;
  if (tag == TAG_NUMBER || tag == TAG_DATE) {
    if (end - p < 8) return nullptr;
    double number = GetDouble(p);
    if (tag == TAG_NUMBER) {
      fxNumber(the, out, number);
    } else {
      MakeDateValue(the, number, out);
    }
    return p + 8;
  }
  if (tag == TAG_STRING) {
    TEXT<char16_t> units;
    while (p < end && *p != TAG_END) {
      char16_t unit;
      if (*p < 0x80) {
        unit = char16_t(*p - 1);
        p += 1;
      } else if (*p < 0xC0) {
        if (end - p < 2) return nullptr;
        unit = char16_t((((p[0] & 0x3F) << 8) | p[1]) + 0x7F);
        p += 2;
      } else {
        if (end - p < 3) return nullptr;
        unit = char16_t(((p[1] << 8) | p[2]) + 0x407F);
        p += 3;
      }
      units.Append(&unit, 1);
    }
    if (p >= end) return nullptr;
    fxCopyString(the, out, units.data ? units.data : u"", int32_t(units.count));
    return p + 1;
  }
  if (tag == TAG_BINARY) {
    TEXT<unsigned char> bytes;
    while (p < end && *p != TAG_END) {
      unsigned char byte;
      if (*p < 0xFF) {
        byte = (unsigned char)(*p - 1);
        p += 1;
      } else {
        if (end - p < 2 || p[1] < 1 || p[1] > 2) return nullptr;
        byte = (unsigned char)(p[1] + 0xFD);
        p += 2;
      }
      bytes.Append(&byte, 1);
    }
    if (p >= end) return nullptr;
    // A binary key reads back as an ArrayBuffer.
    VOZU* host = VOZU::Of(the);
    sxSlot* pool = host ? host->MakeBytePool(bytes.data, bytes.count) : nullptr;
    if (!pool) return nullptr;
    fxReference(the, out, pool);
    sxSlot* buffer = host->GetPoolBuffer(out);
    if (!buffer) return nullptr;
    fxReference(the, out, buffer);
    return p + 1;
  }
  if (tag == TAG_ARRAY) {
    sxSlot* array = fxMakeArrayObject(the);
    if (!array) return nullptr;
    fxHoldLocally(the, array);
    int32_t count = 0;
    VOZU* host = VOZU::Of(the);
    sxSlot* item = fxPush(the);
    while (p && p < end && *p != TAG_END) {
      item->kind = SX_UNDEFINED_KIND;
      p = Decode(the, p, end, item, depth + 1);
      if (p && host) host->SetArrayItem(array, count++, item);
    }
    fxPop(the);
    fxStopHolding(the, array);
    if (!p || p >= end) return nullptr;
    fxReference(the, out, array);
    return p + 1;
  }
  return nullptr;
}

}  // namespace

int VOZU::FormatDatabaseKey(sxMachine* the, sxSlot* value, TEXT<char>& key) {
  key.Clear();
  if (!the || !value) return 0;
  sxSlot copy = *value;
  copy.next = nullptr;
  if (Encode(the, &copy, key, 0) && key.count <= VOZU_DB_KEY_BYTES) return 1;
  key.Clear();
  return 0;
}

bool VOZU::ParseDatabaseKey(sxMachine* the, const char* bytes, long length, sxSlot* out) {
  if (!the || !bytes || length <= 0 || !out) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  sxSlot value = {};
  if (!Decode(the, p, p + length, &value, 0)) return false;
  value.next = nullptr;
  *out = value;
  return true;
}

int VOZU::ExtractDatabaseKey(sxMachine* the, sxSlot* value, const TEXT<char16_t>& keyPath, TEXT<char>& key) {
  key.Clear();
  if (!the || !value) return 0;
  sxSlot current = *value;
  current.next = nullptr;
  long start = 0;
  while (start < keyPath.count) {
    long stop = start;
    while (stop < keyPath.count && keyPath.data[stop] != u'.') stop++;
    if (current.kind != SX_REFERENCE_KIND || stop == start) return 0;
    uint16_t ID = fxID(the, keyPath.data + start, int32_t(stop - start));
    sxSlot* property = ID ? fxFindProperty(current.value.reference, ID) : nullptr;
    if (!property || property->kind == SX_ACCESSOR_KIND) return 0;
    current = *property;
    current.next = nullptr;
    start = stop + 1;
  }
  return FormatDatabaseKey(the, &current, key);
}
