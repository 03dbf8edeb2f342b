#include "bindings/TextEncoding.h"

#include "bindings/ByteDecoding.h"

#include <cstring>

#include "bindings/BindingConventions.h"
#include "core/Unicode.h"

namespace {


void JsUnicodeConstruct(sxMachine* the) {
  unsigned charset = 0;
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(JsArg(the, 0), units, length) && length > 0 && length <= JS_TEXT_LIMIT) {
    TEXT<char16_t> label(units, length);
    if (label.count == length) charset = JsFindDecoderCharset(label.data);
  }
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_TEXT_ENCODER, uint16_t(charset), nullptr, nullptr, nullptr);
  JsReturnObject(the, object);
}

// Units one conversion takes at most: longer strings go through in slices.
constexpr int32_t kSliceUnits = 1 << 20;

enum ENCODED { ENCODED_NONE, ENCODED_TEXT, ENCODED_TOO_LONG };

// The UTF-8 bytes of a string argument: a character beyond the Basic
// Multilingual Plane is one four-byte sequence, a lone surrogate U+FFFD. A
// slice never ends between the halves of a pair.
ENCODED Utf8Of(sxSlot* cell, TEXT<char>& bytes, int32_t& units) {
  const sxUnit* text;
  int32_t length;
  if (!JsTextOf(cell, text, length)) return ENCODED_NONE;
  units = length;
  bytes.Clear();
  if (length <= kSliceUnits) return length == 0 || UNCD::EncodeUtf8(text, length, bytes) ? ENCODED_TEXT : ENCODED_NONE;
  TEXT<char> slice;
  for (int32_t at = 0; at < length;) {
    int32_t n = length - at < kSliceUnits ? length - at : kSliceUnits;
    if (at + n < length && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) n--;
    if (!UNCD::EncodeUtf8(text + at, n, slice)) return ENCODED_NONE;
    if (bytes.count + slice.count > JS_TEXT_LIMIT) return ENCODED_TOO_LONG;
    long before = bytes.count;
    bytes.Append(slice.data, slice.count);
    if (bytes.count != before + slice.count) return ENCODED_NONE;
    at += n;
  }
  return ENCODED_TEXT;
}

[[noreturn]] void RefuseLength(sxMachine* the, const char* what) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "%s: more than 16777215 bytes", what);
}

// Returns whether the text was too long for a byte array (the caller throws,
// once the texts here are freed).
bool EncodeArgument(sxMachine* the) {
  TEXT<char> bytes;
  int32_t units;
  VOZU* host = VOZU::Of(the);
  if (!host) return false;
  ENCODED encoded = Utf8Of(JsArg(the, 0), bytes, units);
  if (encoded != ENCODED_TEXT) return encoded == ENCODED_TOO_LONG;
  sxSlot* pool = host->MakeBytePool(reinterpret_cast<const unsigned char*>(bytes.data), bytes.count);
  if (pool) JsReturnObject(the, pool);
  return false;
}

void JsUnicodeEncode(sxMachine* the) {
  if (EncodeArgument(the)) RefuseLength(the, "encode");
}

bool EncodeArgumentInto(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host || fxArgCount(the) < 2) return false;
  TEXT<char> bytes;
  int32_t units;
  ENCODED encoded = Utf8Of(JsArg(the, 0), bytes, units);
  if (encoded != ENCODED_TEXT) return encoded == ENCODED_TOO_LONG;
  long room = 0;
  unsigned char* target = static_cast<unsigned char*>(host->GetViewData(JsArg(the, 1), room));
  if (!target) return false;
  long written = bytes.count < room ? bytes.count : room;
  if (written > 0) std::memcpy(target, bytes.data, size_t(written));
  sxSlot* result = fxMakeObject(the);
  if (!result) return false;
  fxHoldLocally(the, result);
  sxSlot* last = fxLastProperty(the, result);
  last = fxNextIntegerProperty(the, last, units, JS_ID("read"), 0);
  fxNextIntegerProperty(the, last, int32_t(written), JS_ID("written"), 0);
  fxStopHolding(the, result);
  JsReturnObject(the, result);
  return false;
}

void JsUnicodeEncodeTo(sxMachine* the) {
  if (EncodeArgumentInto(the)) RefuseLength(the, "encodeInto");
}

// A decoder keeps the bytes of a sequence a streamed chunk left open in
// its cell's data word: their count in the low byte, the bytes above it.
constexpr unsigned kHeldLimit = 3;

long HeldBytes(const sxSlot* cell, unsigned char* held) {
  uintptr_t word = reinterpret_cast<uintptr_t>(cell->value.custom.data);
  long count = long(word & 0xFF);
  if (count > long(kHeldLimit)) count = 0;
  for (long i = 0; i < count; i++) held[i] = (unsigned char)(word >> (8 * (i + 1)));
  return count;
}

void HoldBytes(sxSlot* cell, const unsigned char* bytes, long count) {
  uintptr_t word = uintptr_t(count);
  for (long i = 0; i < count; i++) word |= uintptr_t(bytes[i]) << (8 * (i + 1));
  cell->value.custom.data = reinterpret_cast<void*>(word);
}

// Returns whether the bytes were too many for a string (the caller throws,
// once the text here is freed).
bool DecodeArgument(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return false;
  long count = 0;
  sxSlot* cell = JsThisCell(the, 0);
  unsigned charset = cell ? cell->ID : 0;
  const unsigned char* given =
      fxArgCount(the) ? static_cast<const unsigned char*>(host->GetViewData(JsArg(the, 0), count)) : nullptr;
  if (!given) count = 0;
  sxSlot* options = fxArgCount(the) > 1 ? JsObjectOf(JsArg(the, 1)) : nullptr;
  bool stream = options && JsBooleanOf(host->GetProperty(options, JS_ID("stream"))) == 1;
  // Bytes held from the last chunk come first; a stream holds the sequence
  // (or unit, or pair's first half) this chunk leaves open for the next one.
  unsigned char held[kHeldLimit];
  long heldCount = cell ? HeldBytes(cell, held) : 0;
  if (count > JS_TEXT_LIMIT - heldCount) return true;
  if (!given && !heldCount) return false;
  TEXT<char> bytes;
  unsigned char* joined = reinterpret_cast<unsigned char*>(bytes.Allocate(heldCount + count, 0));
  if (!joined) return false;
  if (heldCount) std::memcpy(joined, held, size_t(heldCount));
  if (count) std::memcpy(joined + heldCount, given, size_t(count));
  long total = heldCount + count, ready = total;
  unsigned id = charset & JS_CHARSET_ID_MASK;
  bool utf8 = id == 0 || id == JS_CHARSET_UTF8;
  if (stream && utf8) ready = JsCompleteUtf8(joined, total);
  if (stream && (id == JS_CHARSET_UTF16 || id == JS_CHARSET_UCS2))
    ready = JsCompleteUnits(joined, total, id == JS_CHARSET_UTF16, (charset & JS_CHARSET_LITTLE_ENDIAN) != 0);
  if (cell) HoldBytes(cell, joined + ready, total - ready);
  TEXT<char16_t> text;
  if (ready == 0 || JsDecodeBytes(charset, joined, ready, text))
    JsReturnText(the, text.data ? text.data : u"", int32_t(text.count));
  return false;
}

void JsUnicodeDecode(sxMachine* the) {
  if (DecodeArgument(the)) RefuseLength(the, "decode");
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("encode"), 1, JsUnicodeEncode},
      {JS_ID("encodeInto"), 2, JsUnicodeEncodeTo},
      {JS_ID("decode"), 2, JsUnicodeDecode},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsUnicodeClass = {
    JS_CLASS_TEXT_ENCODER, VozuNameID(u"TextEncoder"), nullptr, Methods(), nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, JsUnicodeConstruct, 1,
};
