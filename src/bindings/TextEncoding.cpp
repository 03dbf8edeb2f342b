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
    if (label.count == length) charset = UNCD::FindCharset(label.data);
  }
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_TEXT_ENCODER, uint16_t(charset), nullptr, nullptr, nullptr);
  JsReturnObject(the, object);
}

// The UTF-8 bytes of a string argument: a character beyond the Basic
// Multilingual Plane is one four-byte sequence, a lone surrogate U+FFFD.
bool Utf8Of(sxSlot* cell, TEXT<char>& bytes, int32_t& units) {
  const sxUnit* text;
  int32_t length;
  if (!JsTextOf(cell, text, length) || length > JS_TEXT_LIMIT) return false;
  units = length;
  return length == 0 || UNCD::EncodeUtf8(text, length, bytes);
}

void JsUnicodeEncode(sxMachine* the) {
  TEXT<char> bytes;
  int32_t units;
  VOZU* host = VOZU::Of(the);
  if (!host || !Utf8Of(JsArg(the, 0), bytes, units)) return;
  sxSlot* pool = host->MakeBytePool(reinterpret_cast<const unsigned char*>(bytes.data), bytes.count);
  if (pool) JsReturnObject(the, pool);
}

void JsUnicodeEncodeTo(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host || fxArgCount(the) < 2) return;
  TEXT<char> bytes;
  int32_t units;
  if (!Utf8Of(JsArg(the, 0), bytes, units)) return;
  long room = 0;
  unsigned char* target = static_cast<unsigned char*>(host->GetViewData(JsArg(the, 1), room));
  if (!target) return;
  long written = bytes.count < room ? bytes.count : room;
  if (written > 0) std::memcpy(target, bytes.data, size_t(written));
  sxSlot* result = fxMakeObject(the);
  if (!result) return;
  fxHoldLocally(the, result);
  sxSlot* last = fxLastProperty(the, result);
  last = fxNextIntegerProperty(the, last, units, JS_ID("read"), 0);
  fxNextIntegerProperty(the, last, int32_t(written), JS_ID("written"), 0);
  fxStopHolding(the, result);
  JsReturnObject(the, result);
}

void JsUnicodeDecode(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  long count = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(host->GetViewData(JsArg(the, 0), count));
  if (!bytes) return;
  sxSlot* cell = JsThisCell(the, 0);
  unsigned charset = cell ? cell->ID : 0;
  TEXT<char16_t> text;
  if (!JsDecodeBytes(charset, bytes, count, text)) return;
  JsReturnText(the, text.data, int32_t(text.count));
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
