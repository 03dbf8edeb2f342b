/*
 * Backs the script classes for blobs, files and file readers, plus the XML serializer, with
 * callbacks gathered in two class records. A blob's bytes hang on its data word; slicing and text
 * conversion work on a copy taken by CopyBytes and hand back a new blob, a string or a settled
 * promise. The host cell's ID holds the lock and read flags while the blob acts as its own stream
 * reader, and the readyState once Read has run. As a stream the order is getReader, then read,
 * then cancel to start afresh.
 */
#include "bindings/BlobClass.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "core/Signature.h"
#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlSerializer.h"

namespace {

const char16_t kDataPrefix[] = u"data:base64,";

// The host cell of `this` when it is a blob.
sxSlot* ThisBlob(sxMachine* the) { return JsThisCell(the, VOZU_CLASS_BLOB); }

// A copy of a blob's bytes (the collector may move the buffer while more
// values are made); false when the blob has none.
bool CopyBytes(sxMachine* the, sxSlot* blob, TEXT<unsigned char>& out) {
  VOZU* host = VOZU::Of(the);
  long length = 0;
  const void* data = host && blob ? host->GetPoolData(VOZU::DataWordOf(blob), length) : nullptr;
  // An empty blob may give no pointer, so a set data word is what tells it from a blob without
  // bytes; it then passes with length 0.
  if (!data && !(host && blob && VOZU::DataWordOf(blob))) return false;
  out.Clear();
  if (length > 0) out.Load(static_cast<const unsigned char*>(data), length);
  // Comparing counts catches a Load that did not take all the bytes.
  return out.count == length;
}

// The blob's text: its bytes decoded from UTF-8, empty when they do not decode.
void DecodeBytes(const TEXT<unsigned char>& bytes, TEXT<char16_t>& text) {
  text.Clear();
  // The second Clear drops whatever a failed decode had already written, so callers see the whole
  // text or none.
  if (bytes.count && !UNCD::DecodeUtf8(bytes.data, int(bytes.count), text)) text.Clear();
}

// A string cell of the text on the stack top.
sxSlot* PushText(sxMachine* the, const TEXT<char16_t>& text) {
  // The cell stays on the machine's stack, so the caller owes one fxPop, after the value has been
  // stored.
  sxSlot* cell = fxPush(the);
  if (text.count)
    fxCopyString(the, cell, text.data, int32_t(text.count));
  else
    *cell = *fxCell(the, SX_EMPTY_STRING_CELL);
  return cell;
}

// A settled promise with the value, as the result.
void ReturnPromise(sxMachine* the, sxSlot* value, int fulfilled) {
  // The pending promise sits on the stack until the fxPop below, which must come after
  // JsReturnObject has put it in the result.
  sxSlot* promise = fxNewPendingPromise(the);
  sxSlot copy = *value;
  fxSetPromiseResult(the, promise, &copy, fulfilled);
  JsReturnObject(the, promise);
  fxPop(the);
}

// The callee's name tells File from Blob. Options are taken from argument 1, else from argument 2:
// with ("a.txt", {type: "text/plain"}) after the parts, argument 1 is no object, so argument 2 is
// used. Without options an empty object is made to carry the defaults.
void JsBlobConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  int32_t count = fxArgCount(the);
  sxSlot* parts = JsArg(the, 0);
  if (!JsObjectOf(parts)) parts = nullptr;
  sxSlot* options = nullptr;
  if (count >= 2 && JsObjectOf(JsArg(the, 1)))
    options = JsArg(the, 1);
  else if (count >= 3 && JsObjectOf(JsArg(the, 2)))
    options = JsArg(the, 2);
  sxSlot* made = nullptr;
  if (!options) {
    made = fxMakeObject(the);
    if (!made) return;
    // Only a local points to the new object, and the calls below may allocate, so it is held until
    // MakeBlob has returned.
    fxHoldLocally(the, made);
  }
  sxSlot* object = options ? JsObjectOf(options) : made;
  sxSlot* fileName = JsArg(the, 1);
  const sxUnit* units;
  int32_t length;
  if (JsCalleeNameID(the) == JS_ID("File")) {
    // A name in the options wins over the argument. When the script passed options, these defaults
    // are written to that same object.
    if (JsTextOf(fileName, units, length) && !host->GetProperty(object, JS_ID("name")))
      host->SetProperty(object, JS_ID("name"), fileName);
    sxSlot* type = host->GetProperty(object, JS_ID("type"));
    if (!type || type->kind == SX_UNDEFINED_KIND) {
      sxSlot cell = {};
      fxCopyStringC(the, &cell, u"file");
      host->SetProperty(object, JS_ID("type"), &cell);
    }
  }
  sxSlot optionsCell = {};
  fxReference(the, &optionsCell, object);
  sxSlot* blob = host->MakeBlob(parts, &optionsCell, nullptr, 0);
  if (made) fxStopHolding(the, made);
  JsReturnObject(the, blob);
}

// An absent start means 0 and an absent end the size; negative ones count from the end. With 10
// bytes, slice(-4) gives start 6 and end 10, so 4 bytes.
void JsBlobSlice(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  TEXT<unsigned char> bytes;
  if (!host || !CopyBytes(the, JsThis(the), bytes) || !ThisBlob(the)) {
    JsReturnNull(the);
    return;
  }
  long size = bytes.count;
  int32_t given = JsIntegerOf(JsArg(the, 0));
  long start = given == JS_NO_INTEGER ? 0 : given;
  if (start < 0) start += size;
  given = JsIntegerOf(JsArg(the, 1));
  long end = given == JS_NO_INTEGER ? size : given;
  if (end < 0) end += size;
  // Past this test 0 <= start <= end <= size holds, which keeps the pointer and length below
  // inside the copied bytes. Offsets outside are refused with null, not clamped.
  if (start < 0 || start > end || end > size) {
    JsReturnNull(the);
    return;
  }
  JsReturnObject(the, host->MakeBlob(nullptr, nullptr, bytes.data + start, end - start));
}

// The promise is fulfilled even when there is no buffer; its value is then null.
void JsBlobToArrayBuffer(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  sxSlot* blob = ThisBlob(the) ? JsThis(the) : nullptr;
  sxSlot value = {};
  value.kind = SX_NULL_KIND;
  if (sxSlot* buffer = blob ? host->GetPoolBuffer(VOZU::DataWordOf(blob)) : nullptr) fxReference(the, &value, buffer);
  ReturnPromise(the, &value, 1);
}

void JsBlobToText(sxMachine* the) {
  TEXT<unsigned char> bytes;
  if (ThisBlob(the) && CopyBytes(the, JsThis(the), bytes)) {
    TEXT<char16_t> text;
    DecodeBytes(bytes, text);
    // The string must stay on the stack while the promise is made and settled. ReturnPromise
    // leaves the stack as it found it, so the fxPop after it removes this cell.
    sxSlot* cell = PushText(the, text);
    ReturnPromise(the, cell, 1);
    fxPop(the);
    return;
  }
  sxSlot value = {};
  value.kind = SX_NULL_KIND;
  ReturnPromise(the, &value, 1);
}

void JsBlobToStream(sxMachine* the) {
  if (ThisBlob(the)) JsReturnObject(the, JsThis(the));
}

// One reader at a time: a second getReader before releaseLock or cancel gets null.
void JsBlobStreamOpen(sxMachine* the) {
  sxSlot* cell = ThisBlob(the);
  if (!cell) return;
  if (cell->ID & JS_BLOB_LOCKED) {
    JsReturnNull(the);
    return;
  }
  cell->ID |= JS_BLOB_LOCKED;
  JsReturnObject(the, JsThis(the));
}

void JsBlobStreamFlush(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisBlob(the);
  if (!host || !cell) return;
  if (!(cell->ID & JS_BLOB_LOCKED)) {
    JsReturnNull(the);
    return;
  }
  // Noted before the bit is set. The whole data array goes out as one chunk, so only the first
  // read carries any.
  bool first = !(cell->ID & JS_BLOB_READ);
  cell->ID |= JS_BLOB_READ;
  sxSlot chunk = {};
  if (first) {
    sxSlot* pool = VOZU::DataWordOf(JsThis(the));
    if (pool) fxReference(the, &chunk, pool);
  }
  sxSlot* result = host->WrapWalkerResult(chunk.kind == SX_REFERENCE_KIND ? &chunk : nullptr, first ? 1 : 0);
  if (!result) return;
  sxSlot value = {};
  fxReference(the, &value, result);
  // The result is known only to local slots, so it is held while ReturnPromise allocates.
  fxHoldLocally(the, result);
  ReturnPromise(the, &value, first ? 1 : 0);
  fxStopHolding(the, result);
}

// The read flag stays: after read, releaseLock and getReader, another read still has no chunk.
void JsBlobStreamUnlock(sxMachine* the) {
  if (sxSlot* cell = ThisBlob(the)) cell->ID &= uint16_t(~JS_BLOB_LOCKED);
}

// Clears both flags, so the data can be read again, but only while the lock is held; after
// releaseLock it does nothing.
void JsBlobStreamClose(sxMachine* the) {
  sxSlot* cell = ThisBlob(the);
  if (cell && (cell->ID & JS_BLOB_LOCKED)) cell->ID &= uint16_t(~(JS_BLOB_LOCKED | JS_BLOB_READ));
}

enum READING { AS_BUFFER, AS_TEXT, AS_DATA_URL };

// Sets the reader's result from the blob in argument 0, then calls its onload.
void Read(sxMachine* the, READING how) {
  VOZU* host = VOZU::Of(the);
  sxSlot* reader = JsThis(the);
  sxSlot* cell = ThisBlob(the);
  sxSlot* blob = JsObjectOf(JsArg(the, 0));
  if (!host || !cell || !JsHostCell(blob, VOZU_CLASS_BLOB)) return;
  sxSlot value = {};
  if (how == AS_BUFFER) {
    sxSlot* buffer = host->GetPoolBuffer(VOZU::DataWordOf(blob));
    if (!buffer) return;
    fxReference(the, &value, buffer);
    host->SetProperty(reader, JS_ID("result"), &value);
  } else {
    TEXT<unsigned char> bytes;
    // A source without bytes ends the call with result, readyState and onload untouched.
    if (!CopyBytes(the, blob, bytes)) return;
    TEXT<char16_t> text;
    if (how == AS_TEXT) {
      DecodeBytes(bytes, text);
    } else {
      TEXT<char> base64;
      if (bytes.count && !EncodeBase64(bytes.data, bytes.count, base64)) return;
      text.Load(kDataPrefix);
      // Base64 is ASCII, so each char widens to one unit: the bytes of "Hi" give the prefix and
      // then "SGk=". An empty blob gives the prefix alone.
      for (long i = 0; i < base64.count; i++) text.Append(char16_t(uint8_t(base64.data[i])));
    }
    sxSlot* string = PushText(the, text);
    host->SetProperty(reader, JS_ID("result"), string);
    fxPop(the);
  }
  // Set before onload runs, so the handler already reads the finished state. The assignment
  // replaces the whole ID, flags included.
  cell->ID = JS_READER_DONE;
  sxSlot* onload = JsObjectOf(host->GetProperty(reader, JS_ID("onload")));
  if (!onload || !JsIsCallable(onload)) return;
  sxSlot self = {};
  fxReference(the, &self, reader);
  sxSlot out = {};
  // The handler runs inside the read call and gets the reader as its argument, so onload has to be
  // assigned before reading starts.
  fxCallFunction(the, onload, reader, 1, &self, &out);
}

void JsBlobAsArrayBuffer(sxMachine* the) { Read(the, AS_BUFFER); }
void JsBlobAsText(sxMachine* the) { Read(the, AS_TEXT); }
void JsBlobAsUri(sxMachine* the) { Read(the, AS_DATA_URL); }

void JsBlobGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisBlob(the);
  uint16_t ID = JsTarget(the)->ID;
  if (!host || !cell || !ID) return;
  sxSlot* blob = JsThis(the);
  if (ID == JS_ID("size")) {
    long length = 0;
    if (host->GetPoolData(VOZU::DataWordOf(blob), length) || VOZU::DataWordOf(blob))
      JsReturnInteger(the, int32_t(length));
  } else if (ID == JS_ID("type") || ID == JS_ID("name") || ID == JS_ID("lastModified")) {
    sxSlot* options = JsObjectOf(JsOwnValue(the, blob, JS_ID("_options_")));
    sxSlot* value = options ? host->GetProperty(options, ID) : nullptr;
    if (value) {
      // Copying just kind and value leaves the result slot's other fields, such as its ID, in
      // place.
      JsResult(the)->kind = value->kind;
      JsResult(the)->value = value->value;
    }
  } else if (ID == JS_ID("locked")) {
    JsReturnBoolean(the, cell->ID & JS_BLOB_LOCKED);
  } else if (ID == JS_ID("readyState")) {
    JsReturnInteger(the, cell->ID);
  }
}

const sxBuilder* Methods() {
  // Static because the class record keeps the pointer. The row of zeros ends the table.
  static const sxBuilder rows[] = {
      {JS_ID("slice"), 3, JsBlobSlice},
      {JS_ID("arrayBuffer"), 0, JsBlobToArrayBuffer},
      {JS_ID("text"), 0, JsBlobToText},
      {JS_ID("stream"), 0, JsBlobToStream},
      {JS_ID("getReader"), 1, JsBlobStreamOpen},
      {JS_ID("read"), 0, JsBlobStreamFlush},
      {JS_ID("releaseLock"), 0, JsBlobStreamUnlock},
      {JS_ID("cancel"), 0, JsBlobStreamClose},
      {JS_ID("readAsArrayBuffer"), 1, JsBlobAsArrayBuffer},
      {JS_ID("readAsText"), 1, JsBlobAsText},
      {JS_ID("readAsDataURL"), 1, JsBlobAsUri},
      {JS_ID("addEventListener"), 3, JsAddEventHandler},
      {JS_ID("removeEventListener"), 3, JsRemoveEventHandler},
      {JS_ID("dispatchEvent"), 1, JsDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

void JsSerializerConstruct(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_XML_SERIALIZER, 0, nullptr, nullptr, nullptr));
}

void JsSerializerToString(sxMachine* the) {
  sxSlot* object = JsObjectOf(JsArg(the, 0));
  HTML_NODE* node = object ? static_cast<HTML_NODE*>(object->value.instance.data) : nullptr;
  if (!node || !JsNodeClassOf(JsArg(the, 0))) return;
  // Takes the node itself, else its first child if that is an element. For a root the loop below
  // goes on through the children, past a leading comment, say.
  HTML_NODE* element = node->IsElement() ? node : node->branch && node->branch->IsElement() ? node->branch : nullptr;
  if (!element && node->kind == HTML_KIND_ROOT)
    for (HTML_NODE* child = node->branch; child && !element; child = child->peer)
      if (child->IsElement()) element = child;
  if (!element) return;
  const HTML_NODE* root = element;
  while (root->stem) root = root->stem;
  // Only elements whose topmost ancestor is a root with a page are written; a detached subtree
  // returns nothing.
  if (root->kind != HTML_KIND_ROOT || !static_cast<const HTML_ROOT*>(root)->page) return;
  bool whole;
  {  // gone before the error jumps out
    TEXT<char16_t> text;
    whole = StringizeElement(element->AsElement(), nullptr, 0, text, HTML_WRITE_XML);
    if (whole) JsReturnText(the, text.data, int32_t(text.count));
  }
  // The real length is not known here, so the smallest one over the limit is reported.
  if (!whole) JsRefuseLongText(the, int64_t(JS_TEXT_LIMIT) + 1, "serializeToString");
}

const sxBuilder* SerializerMethods() {
  static const sxBuilder rows[] = {{JS_ID("serializeToString"), 1, JsSerializerToString}, {0, 0, nullptr}};
  return rows;
}

}  // namespace

const sxClassRecord _JsBlobClass = {
    VOZU_CLASS_BLOB, VozuNameID(u"Blob"), nullptr, Methods(), nullptr, nullptr, JsBlobGetProperty, nullptr,
    nullptr, nullptr, JsBlobConstruct, 2,
};

const sxClassRecord _JsSerializerClass = {
    JS_CLASS_XML_SERIALIZER, VozuNameID(u"XMLSerializer"), nullptr, SerializerMethods(), nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, JsSerializerConstruct, 0,
};
