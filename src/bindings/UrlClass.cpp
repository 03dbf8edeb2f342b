/*
 * Keeps a URL object as one text, the composed address, in a String object hanging from the
 * object's cell. The constructor composes that text, reading a part splits it afresh, and writing
 * a part rebuilds the whole and stores it, so no separately kept part can disagree with the
 * address. An object whose address could not be composed exists without the String object. The
 * static functions turn a blob into a data: text.
 */
#include "bindings/UrlClass.h"

#include "bindings/BindingConventions.h"
#include "core/Signature.h"
#include "core/Unicode.h"
#include "core/Uri.h"

namespace {

// The address text of a URL object, null when it has none.
sxSlot* AddressOf(sxSlot* object) {
  sxSlot* cell = JsHostCell(object, VOZU_CLASS_URL);
  sxSlot* string = cell ? cell->value.custom.chain : nullptr;
  // The characters are in the String object's first slot; a string can have either of two kinds
  // there.
  sxSlot* value = string ? string->next : nullptr;
  return value && (value->kind == SX_STRING_KIND || value->kind == SX_STRING_X_KIND) ? value : nullptr;
}

// Converts an argument in place to a string by the script conversion.
bool ConvertArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text) {
  sxSlot* cell = JsArg(the, i);
  // Converting an object may run its own script, so callers must be ready for side effects here.
  if (!cell || !fxToString(the, cell)) return false;
  return JsCopyText(cell, text);
}

// Whether the text begins with a scheme and its ':'.
bool IsAbsolute(const TEXT<char16_t>& text) {
  // Accepts a letter followed by letters, digits, '+', '-' or '.' up to a ':'. Leading blanks,
  // tabs and line feeds are passed over. "a/b:c" fails at the '/', and a text that ends before any
  // ':' fails too.
  auto letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  long i = 0;
  while (i < text.count && (text.data[i] == ' ' || text.data[i] == '\t' || text.data[i] == '\n')) i++;
  if (i >= text.count || !letter(text.data[i])) return false;
  for (i++; i < text.count; i++) {
    char16_t c = text.data[i];
    if (c == ':') return true;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// A failed conversion leaves the output empty, which the constructor takes for a missing base.
void Utf8Of(const TEXT<char16_t>& text, TEXT<char>& out) {
  out.Clear();
  if (text.count && !UNCD::EncodeUtf8(text.data, int(text.count), out)) out.Clear();
}

void JsAnchorConstruct(sxMachine* the) {
  if (fxArgCount(the) < 1) {
    JsReturnNull(the);
    return;
  }
  TEXT<char16_t> address;
  if (!ConvertArgument(the, 0, address)) {
    JsReturnNull(the);
    return;
  }
  sxSlot* object = fxMakeCustomObject(the, VOZU_CLASS_URL, 0, nullptr, nullptr, nullptr);
  if (!object) {
    JsReturnNull(the);
    return;
  }
  // Nothing else refers to the new object yet, while converting the base and making the string can
  // both allocate; a collection could otherwise free it.
  fxHoldLocally(the, object);
  TEXT<char16_t> base;
  if (fxArgCount(the) >= 2 && !ConvertArgument(the, 1, base)) base.Clear();
  TEXT<char> address8, base8;
  Utf8Of(address, address8);
  Utf8Of(base, base8);
  // Without a base only an absolute address parses.
  TEXT<char16_t> wide;
  VOZU* host = VOZU::Of(the);
  // A relative address such as "a/b" without a base is not composed at all; the object is then
  // returned without an address.
  if ((base8.count || IsAbsolute(address)) && host &&
      host->ComposeAddress(address8.data, base8.count ? base8.data : nullptr, wide)) {
    sxSlot* string = fxMakeStringObject(the, wide.data);
    if (string) object->next->value.custom.chain = string;
  }
  fxStopHolding(the, object);
  JsReturnObject(the, object);
}

void JsAnchorToString(sxMachine* the) {
  sxSlot* address = AddressOf(JsThis(the));
  if (!address) return;
  // Kind and value go together, since the stored text can be of either string kind.
  JsResult(the)->kind = address->kind;
  JsResult(the)->value = address->value;
}

// Replaces the object's address, keeping the String object's length in step.
void StoreAddress(sxMachine* the, sxSlot* object, const TEXT<char16_t>& text) {
  // There are no null checks here, so the object must already have an address; JsAnchorSetProperty
  // makes sure by reading it first.
  sxSlot* string = JsHostCell(object, VOZU_CLASS_URL)->value.custom.chain;
  sxSlot cell = {};
  fxCopyString(the, &cell, text.data, int32_t(text.count));
  // Only kind and value are replaced; the slot's flags and its link to the following properties
  // must survive.
  string->next->kind = cell.kind;
  string->next->value = cell.value;
  fxInteger(the, string->next->next->next, int32_t(text.count));
}

void JsAnchorGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* object = JsThis(the);
  uint16_t ID = JsTarget(the)->ID;
  // The stored address is the composed whole: href is toString's text.
  if (ID == JS_ID("href")) {
    JsAnchorToString(the);
    return;
  }
  TEXT<char16_t> address;
  if (!host || !ID || !JsCopyText(AddressOf(object), address)) return;
  TEXT<char16_t> part;
  if (!host->ExplodeAddress(address.data, ID, part)) return;
  if (ID != JS_ID("searchParams")) {
    JsReturnText(the, part.data, int32_t(part.count));
    return;
  }
  // Each read makes a new catalog object, filled from the split-off text alone.
  sxSlot* params = host->MakeCatalogObject();
  if (!params) return;
  fxHoldLocally(the, params);
  sxSlot query = {};
  if (part.count)
    fxCopyString(the, &query, part.data, int32_t(part.count));
  else
    query = *fxCell(the, SX_EMPTY_STRING_CELL);
  // InitializeCatalog takes its source from the script stack, so the text is pushed for the call
  // and popped right after it.
  fxPushSlot(the, &query);
  host->InitializeCatalog(VOZU::DataWordOf(params), the->stack);
  fxPop(the);
  fxStopHolding(the, params);
  JsReturnObject(the, params);
}

void JsAnchorSetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* object = JsThis(the);
  uint16_t ID = JsTarget(the)->ID;
  TEXT<char16_t> address, value;
  if (!host || !ID || !JsCopyText(AddressOf(object), address) || !JsCopyText(JsResult(the), value)) return;
  TEXT<char16_t> rebuilt;
  if (!host->ImplodeAddress(address.data, ID, value.data ? value.data : u"", rebuilt) || !rebuilt.count) return;
  // Setting a part to what it already is makes no new string.
  if (!(rebuilt == address)) StoreAddress(the, object, rebuilt);
  JsResult(the)->kind = SX_NONE_KIND;
}

// The text returned holds the blob's whole content. The bytes of "Hi" with the type text/plain
// give "data:text/plain;base64,SGk=".
void JsAnchorMakeDataURL(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* blob = JsObjectOf(JsArg(the, 0));
  if (!host || !JsHostCell(blob, VOZU_CLASS_BLOB)) return;
  long length = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(host->GetPoolData(VOZU::DataWordOf(blob), length));
  // No bytes but a data word means a blob with nothing in it, which goes on with length 0; without
  // either there is no result.
  if (!bytes && !VOZU::DataWordOf(blob)) return;
  TEXT<char> base64;
  if (length > 0 && !EncodeBase64(bytes, length, base64)) return;
  TEXT<char16_t> text(u"data:");
  sxSlot* options = JsObjectOf(JsOwnValue(the, blob, JS_ID("_options_")));
  sxSlot* type = options ? host->GetProperty(options, JS_ID("type")) : nullptr;
  TEXT<char16_t> typeText;
  if (JsCopyText(type, typeText)) text.Append(typeText.data, typeText.count).Append(u';');
  text.Append(u"base64,", 7);
  // Base64 is plain ASCII, so each byte widens to one UTF-16 unit.
  for (long i = 0; i < base64.count; i++) text.Append(char16_t(uint8_t(base64.data[i])));
  JsReturnText(the, text.data, int32_t(text.count));
}

// createObjectURL registers nothing, so there is nothing to release.
void JsAnchorFreeString(sxMachine*) {}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {{JS_ID("toString"), 0, JsAnchorToString}, {0, 0, nullptr}};
  return rows;
}

const sxBuilder* Statics() {
  static const sxBuilder rows[] = {
      {JS_ID("createObjectURL"), 1, JsAnchorMakeDataURL},
      {JS_ID("revokeObjectURL"), 1, JsAnchorFreeString},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsAnchorClass = {
    VOZU_CLASS_URL, VozuNameID(u"URL"), nullptr, Methods(), nullptr, Statics(), JsAnchorGetProperty,
    JsAnchorSetProperty, nullptr, nullptr, JsAnchorConstruct, 0,
};
