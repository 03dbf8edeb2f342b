/*
 * Binds one script class to the host's request records, so that plain requests, sockets, response
 * streams and header iterators share a single method table and property table. A constructor call
 * or fetch collects its arguments and has the host make the object. Later calls go through
 * ThisRequest, which finds the AJAX record, the host and the object's kind, and methods then
 * refuse or vary by kind. Property access maps a name ID to a row of kFields and switches on its
 * field. Event listeners and the on... properties end in the same hooks of the record.
 */
#include "bindings/RequestClass.h"

#include <string>

#include "bindings/BindingConventions.h"
#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "host/ScriptRequests.h"

namespace {

// The run time's ID of Symbol.asyncIterator.
constexpr uint16_t kAsyncIteratorID = 2;

// The call's `this` as a request object.
struct AJAX_CALL {
  // `self` is the object slot itself, while `cell` is its native cell, whose data is the record
  // and whose ID is the kind. Header iterators need both, as their position is kept in `self`.
  sxSlot* self = nullptr;
  sxSlot* cell = nullptr;
  AJAX* record = nullptr;
  uint16_t kind = 0;
  VOZU* host = nullptr;
};

// Fills the call from `this` and returns false when `this` is no request object, has no record or
// the machine has no host. Record and host may then be null and kind is still 0, so a caller must
// not go on with them.
bool ThisRequest(sxMachine* the, AJAX_CALL& call) {
  call.self = JsThis(the);
  call.cell = JsThisCell(the, VOZU_CLASS_REQUEST);
  call.record = call.cell ? static_cast<AJAX*>(call.cell->value.custom.data) : nullptr;
  call.host = VOZU::Of(the);
  if (!call.record || !call.host) return false;
  call.kind = call.cell->ID;
  return true;
}

// A string argument as a zero-terminated copy; false when it is no string.
// A text past the limit counts as empty.
bool ArgText(sxMachine* the, int32_t i, std::u16string& out) {
  const sxUnit* units;
  int32_t length;
  out.clear();
  if (!JsTextOf(JsArg(the, i), units, length)) return false;
  // An overlong text still returns true with `out` empty, so callers treat the argument as a
  // string that was given and do not look for an object in its place.
  if (length <= JS_TEXT_LIMIT) out.assign(units, size_t(length));
  return true;
}

// Widens each byte to one unit without decoding. The cast to unsigned char matters where char is
// signed: byte 0xE9 becomes U+00E9, and would become U+FFE9 without it.
void ReturnBytes(sxMachine* the, const TEXT<char>& bytes) {
  std::u16string wide;
  wide.reserve(size_t(bytes.count));
  for (long i = 0; i < bytes.count; i++) wide.push_back(char16_t(static_cast<unsigned char>(bytes.data[i])));
  JsReturnText(the, wide.data(), int32_t(wide.size()));
}

// The counterpart of ReturnBytes for values that hold UTF-8, where several bytes may form one
// character. An empty value skips the decoder and is returned as an empty text rather than a null
// pointer.
void ReturnUtf8(sxMachine* the, const TEXT<char>& bytes) {
  TEXT<char16_t> wide;
  if (bytes.count) UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data), int(bytes.count), wide);
  JsReturnText(the, wide.data ? wide.data : u"", int32_t(wide.count));
}

// ASCII letters folded: the header's name equals the argument.
bool SameHeaderName(const TEXT<char>& name, const std::u16string& wanted) {
  // Equal lengths are required first, which also keeps `wanted` from being indexed past its end
  // below.
  if (name.count != long(wanted.size())) return false;
  for (long i = 0; i < name.count; i++) {
    char16_t a = char16_t(static_cast<unsigned char>(name.data[i]));
    char16_t b = wanted[size_t(i)];
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test is needed because the same
    // bit would also make '@' equal to '`'.
    if (a >= 'A' && a <= 'Z') a = char16_t(a | 0x20);
    if (b >= 'A' && b <= 'Z') b = char16_t(b | 0x20);
    if (a != b) return false;
  }
  return true;
}

// The last visible response header of that name, or null.
const BTKV* FindResponseHeader(VOZU* host, AJAX* record, const std::u16string& name) {
  // The loop runs to the end instead of stopping at a match, which is what makes the last one win.
  // The result points into the host's list, so it must be used before that list changes.
  LIST<BTKV>* headers = host->LayAjaxResponseHeaders(record);
  const BTKV* found = nullptr;
  if (!headers) return nullptr;
  for (auto it = headers->Top(); it; ++it)
    if (SameHeaderName(it->key, name) && !VozuIsHiddenHeader(it->key.data, it->key.count)) found = &*it;
  return found;
}

// ---- construction -------------------------------------------------------------

void JsAjaxConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  // One native constructor serves several script names, and the name it was called by selects the
  // kind. A name not tested here gets the plain kind.
  uint16_t name = JsCalleeNameID(the);
  uint32_t kind = VOZU_AJAX_PLAIN;
  if (name == JS_ID("ReadableStream") || name == JS_ID("Response"))
    kind = VOZU_AJAX_STREAM;
  else if (name == JS_ID("WebSocket"))
    kind = VOZU_AJAX_SOCKET;
  std::u16string address, text;
  bool hasAddress = ArgText(the, 0, address);
  bool hasText = ArgText(the, 1, text);
  // Each argument reaches the host either as text or as an object, never as both. The text is
  // tried first.
  sxSlot* first = !hasAddress && JsObjectOf(JsArg(the, 0)) ? JsArg(the, 0) : nullptr;
  sxSlot* second = !hasText && JsObjectOf(JsArg(the, 1)) ? JsArg(the, 1) : nullptr;
  // A constructed Response or ReadableStream takes any other value as its body.
  if (kind == VOZU_AJAX_STREAM && !hasAddress && !first && JsArg(the, 0) &&
      JsArg(the, 0)->kind != SX_UNDEFINED_KIND && JsArg(the, 0)->kind != SX_NULL_KIND)
    first = JsArg(the, 0);
  // For a stream, `first` may be a primitive here: `new Response(5)` passes the number's slot as
  // the body, while undefined and null pass nothing.
  sxSlot* made = host->MakeAjaxRequest(kind, hasAddress ? address.c_str() : nullptr, first,
                                       hasText ? text.c_str() : nullptr, second);
  if (made)
    JsReturnObject(the, made);
  else
    JsReturnNull(the);
}

// ---- methods -----------------------------------------------------------------------

void JsAjaxOpen(sxMachine* the) {
  // Method and address must be present, or the call does nothing. User and password are optional,
  // since ArgText leaves an empty string for an argument that is no text.
  AJAX_CALL call;
  if (!ThisRequest(the, call) || fxArgCount(the) < 2) return;
  std::u16string method, address, user, password;
  ArgText(the, 0, method);
  ArgText(the, 1, address);
  ArgText(the, 3, user);
  ArgText(the, 4, password);
  sxSlot* async = JsArg(the, 2);
  // Only a real boolean false asks for a synchronous request. A missing argument, 0 or null leaves
  // it asynchronous.
  bool synchronous = async && async->kind == SX_BOOLEAN_KIND && !async->value.boolean;
  call.host->ConfigureAjaxRequest(call.record, address.c_str(), user.c_str(), password.c_str(), method.c_str(),
                                  synchronous);
}

// Shared body of the two header setters, which differ only in the flags handed to the host. The
// name has to be a string already, but the value may be of another type and is converted, so a
// number such as 5 is accepted.
void ChangeHeader(sxMachine* the, uint32_t flags) {
  AJAX_CALL call;
  std::u16string name;
  if (!ThisRequest(the, call) || fxArgCount(the) < 2 || !ArgText(the, 0, name)) return;
  std::u16string value;
  if (!ArgText(the, 1, value)) {
    // The conversion works on a pushed copy, which leaves the argument's own slot alone and keeps
    // the value on the stack meanwhile. The argument count checked above guarantees that this
    // argument exists.
    sxSlot copy = *JsArg(the, 1);
    sxSlot* kept = fxPush(the);
    *kept = copy;
    const sxUnit* units = fxToString(the, kept);
    // The text is copied out before the pop gives up the slot it was made from.
    if (units) value.assign(units);
    fxPop(the);
  }
  // A zero unit would cut the text short: such a header is refused whole.
  if (name.find(u'\0') != std::u16string::npos || value.find(u'\0') != std::u16string::npos) return;
  call.host->AddAjaxHeader(call.record, name.c_str(), value.c_str(), flags);
}

// Methods binds this to `set`. The script's setRequestHeader goes to the adding variant below,
// because XMLHttpRequest combines repeated values of a header instead of replacing them.
void JsAjaxSetRequestHeader(sxMachine* the) { ChangeHeader(the, 0); }
void JsAjaxAddRequestHeader(sxMachine* the) { ChangeHeader(the, 1); }

// Works on response streams only. When no visible header has the name, no result is set.
void JsAjaxGetHeader(sxMachine* the) {
  AJAX_CALL call;
  std::u16string name;
  if (!ThisRequest(the, call) || call.kind != VOZU_AJAX_STREAM || !ArgText(the, 0, name)) return;
  if (const BTKV* found = FindResponseHeader(call.host, call.record, name)) ReturnUtf8(the, found->value);
}

// Unlike the getter, this answers false for the other kinds of request and for a name that is no
// string.
void JsAjaxHasHeader(sxMachine* the) {
  AJAX_CALL call;
  std::u16string name;
  if (!ThisRequest(the, call)) return;
  bool found = call.kind == VOZU_AJAX_STREAM && ArgText(the, 0, name) &&
               FindResponseHeader(call.host, call.record, name) != nullptr;
  JsReturnBoolean(the, found);
}

// The iterator is a new object of this same class, made for the same record. Its kind, one of the
// three JS_AJAX_ values, is what JsAjaxHeaderNext later reads to choose between names, values and
// pairs.
void MakeHeaderIterator(sxMachine* the, uint16_t kind) {
  AJAX_CALL call;
  if (!ThisRequest(the, call) || call.kind != VOZU_AJAX_STREAM) return;
  // The position lives in the object's native word: every header is reached
  // however many there are.
  sxSlot* made = call.host->MakeAjaxObject(call.record, kind);
  JsReturnObject(the, made);
}

void JsAjaxKeys(sxMachine* the) { MakeHeaderIterator(the, JS_AJAX_KEYS); }
void JsAjaxValues(sxMachine* the) { MakeHeaderIterator(the, JS_AJAX_VALUES); }
void JsAjaxEntries(sxMachine* the) { MakeHeaderIterator(the, JS_AJAX_ENTRIES); }

// Steps a header iterator. No list pointer is kept between calls: each call walks from the top and
// counts visible headers up to the stored position, so a list that was changed or rebuilt in
// between does no harm to the walk. The range test on the kind relies on KEYS and ENTRIES being
// the lowest and highest of the three values.
void JsAjaxHeaderNext(sxMachine* the) {
  AJAX_CALL call;
  if (!ThisRequest(the, call) || call.kind < JS_AJAX_KEYS || call.kind > JS_AJAX_ENTRIES) return;
  LIST<BTKV>* headers = call.record->document || call.record->released ? call.host->LayAjaxResponseHeaders(call.record)
                                                                        : &call.record->headers;
  // The native word is used as a plain number, not as an address, so a null word means position 0.
  uintptr_t position = reinterpret_cast<uintptr_t>(call.self->value.instance.data);
  const BTKV* found = nullptr;
  uintptr_t index = 0;
  if (headers)
    for (auto it = headers->Top(); it; ++it) {
      // Hidden headers are skipped before counting. With A, a hidden one, B and C in the list,
      // position 1 finds B and position 2 finds C.
      if (VozuIsHiddenHeader(it->key.data, it->key.count)) continue;
      if (index++ == position) {
        found = &*it;
        break;
      }
    }
  VOZU* host = call.host;
  // The position is not advanced at the end, so calling next again on an unchanged list gives the
  // same final answer.
  if (!found) {
    JsReturnObject(the, host->WrapWalkerResult(nullptr, 0));
    return;
  }
  call.self->value.instance.data = reinterpret_cast<void*>(position + 1);
  // Every value made here stays on the stack, where the collector sees it.
  sxSlot* kept = fxPush(the);
  // The slot gets a valid kind before anything is allocated. It also remains the value if the
  // array for a pair cannot be made.
  kept->kind = SX_UNDEFINED_KIND;
  // Widens byte by byte like ReturnBytes, but writes the string into a stack slot.
  auto widen = [&](const TEXT<char>& bytes, sxSlot* into) {
    std::u16string wide;
    for (long i = 0; i < bytes.count; i++) wide.push_back(char16_t(static_cast<unsigned char>(bytes.data[i])));
    fxCopyString(the, into, wide.c_str(), int32_t(wide.size()));
  };
  if (call.kind == JS_AJAX_KEYS) {
    widen(found->key, kept);
  } else if (call.kind == JS_AJAX_VALUES) {
    widen(found->value, kept);
  } else if (sxSlot* pair = fxMakeArrayObject(the)) {
    // The array is hung on the kept slot before its strings are made, so it stays reachable while
    // they are allocated.
    fxReference(the, kept, pair);
    // One slot serves both items in turn: the name is written and appended, then overwritten by
    // the value and appended again, giving for example ["age", "5"].
    sxSlot* item = fxPush(the);
    widen(found->key, item);
    host->AppendArrayItem(pair, item);
    widen(found->value, item);
    host->AppendArrayItem(pair, item);
    fxPop(the);
  }
  sxSlot* result = host->WrapWalkerResult(kept, 1);
  // The value is popped only after the result object has been built around it.
  fxPop(the);
  JsReturnObject(the, result);
}

void JsAjaxSetMimeType(sxMachine* the) {
  AJAX_CALL call;
  std::u16string type;
  if (!ThisRequest(the, call) || !ArgText(the, 0, type) || type.empty()) return;
  TEXT<char> bytes;
  if (!UNCD::EncodeUtf8(type.data(), int(type.size()), bytes)) return;
  unsigned code = MimeToFormat(bytes.data);
  // An unknown type gives code 0 and changes nothing. Once the state is past HEADERS the format is
  // fixed and the override is ignored.
  if (code && call.record->state <= VOZU_AJAX_HEADERS) call.record->format = code;
}

// Declared ahead because its definition needs kFields, which stands with the properties further
// down.
void SetHookByType(sxMachine* the, AJAX_CALL& call, const std::u16string& type, sxSlot* value);

// A listener is stored as the hook of its type, so adding one for "load" sets the same hook as
// assigning `onload`. A second argument that is no object is ignored, and removal passes a null
// hook.
void JsAjaxAddListener(sxMachine* the) {
  AJAX_CALL call;
  std::u16string type;
  if (!ThisRequest(the, call) || !ArgText(the, 0, type) || !JsObjectOf(JsArg(the, 1))) return;
  SetHookByType(the, call, type, JsArg(the, 1));
}

void JsAjaxRemoveListener(sxMachine* the) {
  AJAX_CALL call;
  std::u16string type;
  if (!ThisRequest(the, call) || !ArgText(the, 0, type)) return;
  SetHookByType(the, call, type, nullptr);
}

void JsAjaxSend(sxMachine* the) {
  AJAX_CALL call;
  if (!ThisRequest(the, call)) return;
  AJAX* record = call.record;
  // A socket's body holds one message at a time. It is emptied before filling and again after the
  // frame is handed over, so messages do not run together.
  if (call.kind == VOZU_AJAX_SOCKET) record->body.Clear();
  uint32_t frame = VOZU_SEND_BINARY;
  if (sxSlot* body = JsArg(the, 0)) {
    sxSlot copy = *body;
    sxSlot* kept = fxPush(the);
    *kept = copy;
    const sxUnit* units;
    int32_t length;
    // The frame type starts as binary, becomes text for a string, and is replaced by form data
    // when FeedBlob reports a multipart body.
    if (JsTextOf(kept, units, length)) frame = VOZU_SEND_TEXT;
    unsigned format = call.host->FeedBlob(kept, record->body);
    if (format == VOZU_FORMAT_MULTIPART) frame = VOZU_SEND_FORM_DATA;
    // The format of the body is recorded only up to the OPENED state, so sending on a request
    // further along does not alter it.
    if (record->state <= VOZU_AJAX_OPENED && format) record->format = format;
    fxPop(the);
  }
  // A request the page's navigator refused ends as a network error, as a
  // failed transfer would.
  if (call.kind == VOZU_AJAX_PLAIN && !call.host->LaunchAjaxRequest(record) && record->state == VOZU_AJAX_OPENED) {
    // Only a record still in OPENED comes here. One that was never opened, or whose state the
    // launch had already changed, gets no second error.
    record->state = VOZU_AJAX_SENT;
    call.host->OnAjaxData(record, nullptr, nullptr, 0, VOZU_TRAFFIC_LAST);
  }
  if (call.kind == VOZU_AJAX_SOCKET) {
    call.host->FeedAjaxRequest(record, record->body, frame);
    record->body.Clear();
  }
}

// Nothing is returned until the state is past SENT, as no response headers exist before. The value
// is widened byte by byte, where the stream's `get` decodes UTF-8.
void JsAjaxGetResponseHeader(sxMachine* the) {
  AJAX_CALL call;
  std::u16string name;
  if (!ThisRequest(the, call) || !ArgText(the, 0, name) || call.record->state <= VOZU_AJAX_SENT) return;
  if (const BTKV* found = FindResponseHeader(call.host, call.record, name)) ReturnBytes(the, found->value);
}

// Text is returned in every case. It is empty when `this` is no request, when headers have not
// arrived or when the record is closed.
void JsAjaxGetAllResponseHeaders(sxMachine* the) {
  AJAX_CALL call;
  TEXT<char> text;
  if (ThisRequest(the, call) && call.record->state >= VOZU_AJAX_HEADERS && call.record->state != VOZU_AJAX_CLOSED)
    if (LIST<BTKV>* headers = call.host->LayAjaxResponseHeaders(call.record))
      for (auto it = headers->Top(); it; ++it) {
        // Compares only the first ten characters, ignoring case, so "Set-Cookie2" is dropped as
        // well. The count test keeps shorter names out of the comparison.
        if (it->key.count >= 10 && strncasecmp(it->key.data, "set-cookie", 10) == 0) continue;
        // Each header becomes one line without a space after the colon: "age" with value "5" gives
        // "age:5" and a line feed.
        text.Append(it->key).Append(':').Append(it->value).Append('\n');
      }
  ReturnBytes(the, text);
}

// A stream is its own reader: the same object is returned, and its `read` method is in the same
// table.
void JsAjaxStreamOpen(sxMachine* the) {
  AJAX_CALL call;
  if (ThisRequest(the, call) && call.kind == VOZU_AJAX_STREAM)
    JsReturnObject(the, call.self);
  else
    JsReturnNull(the);
}

void JsAjaxFeedResponse(sxMachine* the) {
  AJAX_CALL call;
  if (!ThisRequest(the, call) || call.kind != VOZU_AJAX_STREAM || !JsArg(the, 0)) return;
  sxSlot copy = *JsArg(the, 0);
  sxSlot* kept = fxPush(the);
  *kept = copy;
  // The data goes into `bytes`, the received side that ReadBody deals with, and not into `body`,
  // which holds what is to be sent.
  call.host->FeedBlob(kept, call.record->bytes);
  fxPop(the);
}

// Shared by the body readers, which differ only in the response type they ask for. The host
// delivers the content through a promise, and null is returned when it makes none.
void ReadBody(sxMachine* the, uint32_t type) {
  AJAX_CALL call;
  if (!ThisRequest(the, call) || call.kind != VOZU_AJAX_STREAM) return;
  // Nothing of a refused cross-origin answer is readable.
  if (call.record->refused) call.record->bytes.Clear();
  sxSlot* promise = call.host->SendAjaxResponse(call.record, type);
  if (promise)
    JsReturnObject(the, promise);
  else
    JsReturnNull(the);
}

void JsAjaxResponseText(sxMachine* the) { ReadBody(the, VOZU_RESPONSE_TEXT); }
void JsAjaxResponseJson(sxMachine* the) { ReadBody(the, VOZU_RESPONSE_JSON); }
void JsAjaxResponseBlob(sxMachine* the) { ReadBody(the, VOZU_RESPONSE_BLOB); }
void JsAjaxResponseArray(sxMachine* the) { ReadBody(the, VOZU_RESPONSE_ARRAYBUFFER); }
void JsAjaxResponseCatalog(sxMachine* the) { ReadBody(the, VOZU_RESPONSE_FORM_DATA); }

void JsAjaxIteratorNext(sxMachine* the) {
  // The iterator's slots are chained in a fixed order: the reused result object, the iterable,
  // then the counter. The result object is chained likewise, with the value first and the done
  // flag after it.
  sxSlot* iterator = JsThis(the);
  sxSlot* resultCell = iterator ? iterator->next : nullptr;
  sxSlot* result = resultCell ? JsObjectOf(resultCell) : nullptr;
  if (!result || !resultCell->next || !resultCell->next->next) return;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* counter = iterable->next;
  JsReturnObject(the, result);
  sxSlot* target = JsObjectOf(iterable);
  AJAX* record = VOZU::AjaxOf(target);
  VOZU* host = VOZU::Of(the);
  int32_t index = JsIntegerOf(counter);
  if (!record || !host || index < 0 || index > 0) return;
  host->BuildAjaxResult(record);
  if (sxSlot* built = host->LayAjaxResult(record)) {
    // Only kind and value are copied. Assigning the whole slot would overwrite its `next` link,
    // which leads to the done flag.
    value->kind = built->kind;
    value->value = built->value;
  }
  fxInteger(the, counter, index + 1);
  fxBoolean(the, done, 1);
}

void JsAjaxResponseIterator(sxMachine* the) { JsReturnIterator(the, VOZU_CLASS_REQUEST, JsAjaxIteratorNext); }

void JsAjaxCancel(sxMachine* the) {
  AJAX_CALL call;
  if (!ThisRequest(the, call)) return;
  // An XMLHttpRequest aborts itself; an AbortController cancels the request
  // it was given to as a signal.
  AJAX* target = call.record->linked ? call.record->linked : call.record;
  // Sockets and streams ignore abort. An object constructed under a name that JsAjaxConstruct does
  // not test has the plain kind, so it passes here and its linked request is the one cancelled.
  if (call.kind == VOZU_AJAX_FETCH || call.kind == VOZU_AJAX_PLAIN) call.host->CancelAjaxRequest(target);
}

void JsAjaxClose(sxMachine* the) {
  AJAX_CALL call;
  if (!ThisRequest(the, call) || call.kind != VOZU_AJAX_SOCKET) return;
  // No code is 1005; a number is cut to an integer; anything else is unreadable.
  int32_t code = VOZU_CLOSE_NO_STATUS;
  if (sxSlot* given = JsArg(the, 0)) {
    // The open bounds allow exactly the numbers whose integer part fits 32 bits: 2147483647.9
    // becomes 2147483647 and 3000.7 becomes 3000. NaN fails both comparisons and so counts as
    // unreadable.
    if (given->kind == SX_INTEGER_KIND)
      code = given->value.integer;
    else if (given->kind == SX_NUMBER_KIND && given->value.number > -2147483649.0 && given->value.number < 2147483648.0)
      code = int32_t(given->value.number);
    else
      code = VOZU_CLOSE_UNREADABLE;
  }
  call.host->TerminateAjaxSession(call.record, code);
}

// ---- properties ------------------------------------------------------------------------

enum AJAX_FIELD {
  // A field names a way of answering rather than one property, so several script names may share
  // it, as `body`, `headers` and `signal` do.
  FIELD_READY_STATE, FIELD_STATUS, FIELD_OK, FIELD_TYPE, FIELD_URL, FIELD_RESPONSE_TYPE, FIELD_RESPONSE, FIELD_RESPONSE_TEXT, FIELD_BODY, FIELD_PROTOCOL,
  FIELD_TIMEOUT, FIELD_CREDENTIALS, FIELD_HOOK, FIELD_NONE,
};

// `hook` has a meaning only in rows with FIELD_HOOK; it is 0 in the others.
struct FIELD_ROW {
  const char16_t* name;
  AJAX_FIELD field;
  uint32_t hook;
};

// A new property needs a row here, a case in the getter and, if it can be written, one in the
// setter. An event needs its "on" row even for addEventListener, which looks its type up in this
// table.
const FIELD_ROW kFields[] = {
    {u"readyState", FIELD_READY_STATE, 0},
    {u"status", FIELD_STATUS, 0},
    {u"statusText", FIELD_STATUS, 0},
    {u"ok", FIELD_OK, 0},
    {u"type", FIELD_TYPE, 0},
    {u"url", FIELD_URL, 0},
    {u"responseType", FIELD_RESPONSE_TYPE, 0},
    {u"binaryType", FIELD_RESPONSE_TYPE, 0},
    {u"response", FIELD_RESPONSE, 0},
    {u"responseText", FIELD_RESPONSE_TEXT, 0},
    {u"responseXML", FIELD_RESPONSE_TEXT, 0},
    {u"body", FIELD_BODY, 0},
    {u"headers", FIELD_BODY, 0},
    {u"signal", FIELD_BODY, 0},
    {u"protocol", FIELD_PROTOCOL, 0},
    {u"timeout", FIELD_TIMEOUT, 0},
    {u"withCredentials", FIELD_CREDENTIALS, 0},
    {u"onloadstart", FIELD_HOOK, VOZU_ON_LOADSTART},
    {u"onloadend", FIELD_HOOK, VOZU_ON_LOADEND},
    {u"onprogress", FIELD_HOOK, VOZU_ON_PROGRESS},
    {u"ontimeout", FIELD_HOOK, VOZU_ON_TIMEOUT},
    {u"onabort", FIELD_HOOK, VOZU_ON_ABORT},
    {u"onload", FIELD_HOOK, VOZU_ON_LOAD},
    {u"onerror", FIELD_HOOK, VOZU_ON_ERROR},
    {u"onreadystatechange", FIELD_HOOK, VOZU_ON_READYSTATECHANGE},
    {u"onopen", FIELD_HOOK, VOZU_ON_OPEN},
    {u"onmessage", FIELD_HOOK, VOZU_ON_MESSAGE},
    {u"onclose", FIELD_HOOK, VOZU_ON_CLOSE},
};

// Finds a row by comparing name IDs in turn. ID 0 is turned away first, so that it can match no
// row.
const FIELD_ROW* FieldOf(uint16_t ID) {
  if (!ID) return nullptr;
  for (const FIELD_ROW& row : kFields)
    if (VozuNameID(row.name) == ID) return &row;
  return nullptr;
}

// Indexed by the record's responseType, so the order must follow the VOZU_RESPONSE_ constants. The
// getter falls back to the first name for a value past FORM_DATA.
const char16_t* const kModelNames[] = {u"text", u"arraybuffer", u"blob", u"document", u"json", u"formData"};

// Puts "on" before the event type and looks up the result, so "load" reaches the row of `onload`.
// A type without a hook row is ignored.
void SetHookByType(sxMachine* the, AJAX_CALL& call, const std::u16string& type, sxSlot* value) {
  uint16_t ID = JsPrefixedID(the, u"on", type.data(), int32_t(type.size()));
  const FIELD_ROW* row = FieldOf(ID);
  if (!row || row->field != FIELD_HOOK) return;
  call.host->SetAjaxHook(call.record, row->hook, value);
}

// Copies kind and value only, which leaves the result slot's own link and ID as they are.
void ReturnCell(sxMachine* the, const sxSlot* cell) {
  sxSlot* result = JsResult(the);
  result->kind = cell->kind;
  result->value = cell->value;
}

void JsAjaxGetProperty(sxMachine* the) {
  if (JsTarget(the)->value.integer >= 0) return;
  const FIELD_ROW* row = FieldOf(JsTarget(the)->ID);
  if (!row) return;
  AJAX_CALL call;
  // Reading a property on something that is no request, such as a prototype, gives an empty text
  // for the text fields and undefined for the rest.
  if (!ThisRequest(the, call)) {
    if (row->field == FIELD_RESPONSE_TEXT)
      JsReturnEmptyText(the);
    else
      fxUndefined(the, JsResult(the));
    return;
  }
  AJAX* record = call.record;
  VOZU* host = call.host;
  switch (row->field) {
    // Script sees only the low byte of the state; higher bits, if set, are masked off.
    case FIELD_READY_STATE: JsReturnInteger(the, record->state & 0xFF); break;
    case FIELD_STATUS: JsReturnInteger(the, host->LayAjaxStatus(record)); break;
    case FIELD_OK:
      // Undefined until the transfer is done. An opaque response never reports ok, even when it
      // succeeded.
      if (record->state == VOZU_AJAX_DONE)
        JsReturnBoolean(the, record->succeeded && !record->opaque);
      else
        fxUndefined(the, JsResult(the));
      break;
    case FIELD_TYPE:
      // The tests are ordered by rank: failure hides everything else, then opaque, then the CORS
      // mode, and only what is left is "basic".
      if (call.kind == VOZU_AJAX_STREAM && record->state == VOZU_AJAX_DONE)
        JsReturnConstant(the, !record->succeeded                   ? u"error"
                              : record->opaque                     ? u"opaque"
                              : record->mode == VOZU_MODE_CORS     ? u"cors"
                                                                   : u"basic");
      else if (call.kind == VOZU_AJAX_STREAM)
        fxUndefined(the, JsResult(the));
      break;
    case FIELD_URL: JsReturnText(the, record->address.data ? record->address.data : u"", int32_t(record->address.count)); break;
    case FIELD_RESPONSE_TYPE:
      JsReturnConstant(the, kModelNames[record->responseType <= VOZU_RESPONSE_FORM_DATA ? record->responseType : 0]);
      break;
    case FIELD_RESPONSE:
      if (call.kind == VOZU_AJAX_PLAIN) {
        if (sxSlot* result = host->LayAjaxResult(record))
          ReturnCell(the, result);
        else
          fxUndefined(the, JsResult(the));
      } else if (call.kind == VOZU_AJAX_STREAM) {
        // A stream answers with itself, as it carries the reading methods too.
        JsReturnObject(the, call.self);
      } else {
        fxUndefined(the, JsResult(the));
      }
      break;
    case FIELD_RESPONSE_TEXT: {
      sxSlot* result = host->LayAjaxResult(record);
      // A result that is no string, such as an array buffer, is not returned here. Then a finished
      // request that failed gives null, and any other gives an empty text.
      if (result && (result->kind == SX_STRING_KIND || result->kind == SX_STRING_X_KIND))
        ReturnCell(the, result);
      else if (record->state == VOZU_AJAX_DONE && !record->succeeded)
        JsReturnNull(the);
      else
        JsReturnEmptyText(the);
      break;
    }
    case FIELD_BODY:
      // A response serves as its own body and headers object, which is why `read`, `get` and
      // `keys` sit in one method table.
      if (call.kind == VOZU_AJAX_STREAM)
        JsReturnObject(the, call.self);
      else
        fxUndefined(the, JsResult(the));
      break;
    case FIELD_PROTOCOL:
      if (call.kind == VOZU_AJAX_SOCKET)
        if (sxSlot* result = host->LayAjaxResult(record)) {
          ReturnCell(the, result);
          // Leaves the switch, so that undefined below is reached both for other kinds and for a
          // socket without a result.
          break;
        }
      fxUndefined(the, JsResult(the));
      break;
    case FIELD_TIMEOUT: JsReturnInteger(the, record->timeout); break;
    case FIELD_CREDENTIALS: JsReturnBoolean(the, record->credentials == VOZU_CREDENTIALS_INCLUDE); break;
    case FIELD_HOOK:
      if (sxSlot* function = host->LayAjaxHook(record, row->hook))
        JsReturnObject(the, function);
      else
        JsReturnNull(the);
      break;
    case FIELD_NONE: break;
  }
}

void JsAjaxSetProperty(sxMachine* the) {
  const FIELD_ROW* row = FieldOf(JsTarget(the)->ID);
  // Unknown names and `type` return here with the result slot untouched.
  if (!row || row->field == FIELD_TYPE) return;
  AJAX_CALL call;
  if (!ThisRequest(the, call)) return;
  // On entry the result slot holds the value being assigned.
  sxSlot* value = JsResult(the);
  switch (row->field) {
    case FIELD_RESPONSE_TYPE: {
      const sxUnit* units;
      int32_t length;
      // A word past the length limit is ignored and the former response type stays.
      if (JsTextOf(value, units, length) && length <= JS_TEXT_LIMIT) {
        std::u16string word(units, size_t(length));
        call.host->SetAjaxModel(call.record, word.c_str());
      }
      break;
    }
    case FIELD_TIMEOUT: call.record->timeout = JsIntegerOf(value); break;
    case FIELD_CREDENTIALS:
      // Only a real boolean true includes credentials; 1 or "true" turns them off.
      call.record->credentials = value->kind == SX_BOOLEAN_KIND && value->value.boolean ? VOZU_CREDENTIALS_INCLUDE
                                                                                         : VOZU_CREDENTIALS_OMIT;
      break;
    case FIELD_HOOK: {
      sxSlot copy = *value;
      sxSlot* kept = fxPush(the);
      *kept = copy;
      // Assigning anything but an object, null for instance, clears the hook.
      call.host->SetAjaxHook(call.record, row->hook, JsObjectOf(kept) ? kept : nullptr);
      fxPop(the);
      break;
    }
    default: break;
  }
  // Reached for read-only fields as well, so assigning to `readyState` changes nothing in the
  // record.
  JsResult(the)->kind = SX_NONE_KIND;
}

// Pairs of name ID and value, ended by a pair of zeros. Request states and socket states share the
// list because both kinds share the class.
const uint16_t* Symbols() {
  static const uint16_t list[] = {
      JS_ID("UNSENT"), 0, JS_ID("OPENED"), 1, JS_ID("HEADERS_RECEIVED"), 2, JS_ID("LOADING"), 3, JS_ID("DONE"), 4,
      JS_ID("CONNECTING"), 0, JS_ID("OPEN"), 1, JS_ID("CLOSING"), 2, JS_ID("CLOSED"), 3, 0, 0,
  };
  return list;
}

// Ended by a row of zeros, which must stay last. Several names may lead to one function, as `read`
// and `arrayBuffer` do.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("open"), 5, JsAjaxOpen},
      {JS_ID("get"), 1, JsAjaxGetHeader},
      {JS_ID("has"), 1, JsAjaxHasHeader},
      {JS_ID("keys"), 0, JsAjaxKeys},
      {JS_ID("values"), 0, JsAjaxValues},
      {JS_ID("entries"), 0, JsAjaxEntries},
      {JS_ID("next"), 0, JsAjaxHeaderNext},
      {JS_ID("set"), 2, JsAjaxSetRequestHeader},
      {JS_ID("append"), 2, JsAjaxAddRequestHeader},
      {JS_ID("setRequestHeader"), 2, JsAjaxAddRequestHeader},
      {JS_ID("overrideMimeType"), 1, JsAjaxSetMimeType},
      {JS_ID("addEventListener"), 3, JsAjaxAddListener},
      {JS_ID("removeEventListener"), 3, JsAjaxRemoveListener},
      {JS_ID("send"), 1, JsAjaxSend},
      {JS_ID("getResponseHeader"), 1, JsAjaxGetResponseHeader},
      {JS_ID("getAllResponseHeaders"), 0, JsAjaxGetAllResponseHeaders},
      {JS_ID("getReader"), 0, JsAjaxStreamOpen},
      {JS_ID("enqueue"), 2, JsAjaxFeedResponse},
      {JS_ID("text"), 0, JsAjaxResponseText},
      {JS_ID("json"), 0, JsAjaxResponseJson},
      {JS_ID("blob"), 0, JsAjaxResponseBlob},
      {JS_ID("read"), 0, JsAjaxResponseArray},
      {JS_ID("arrayBuffer"), 0, JsAjaxResponseArray},
      {JS_ID("formData"), 0, JsAjaxResponseCatalog},
      {kAsyncIteratorID, 0, JsAjaxResponseIterator},
      {JS_ID("abort"), 0, JsAjaxCancel},
      {JS_ID("close"), 2, JsAjaxClose},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

// The tables are static locals built on the first call, so they are ready whenever this record is
// initialised and their pointers stay valid afterwards.
const sxClassRecord _JsAjaxClass = {
    VOZU_CLASS_REQUEST, VozuNameID(u"XMLHttpRequest"), nullptr, Methods(), Symbols(), nullptr, JsAjaxGetProperty,
    JsAjaxSetProperty, nullptr, nullptr, JsAjaxConstruct, 0,
};

// Takes an address or an object as the source, and a second argument only if it is an object. The
// host's MakeAjaxRequest returns a promise for this kind, where the constructor gets the request
// object itself.
void JsGlobalFetch(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  std::u16string address;
  bool hasAddress = ArgText(the, 0, address);
  sxSlot* source = !hasAddress && JsObjectOf(JsArg(the, 0)) ? JsArg(the, 0) : nullptr;
  sxSlot* options = JsObjectOf(JsArg(the, 1)) ? JsArg(the, 1) : nullptr;
  sxSlot* promise =
      host->MakeAjaxRequest(VOZU_AJAX_FETCH, hasAddress ? address.c_str() : nullptr, source, nullptr, options);
  if (promise)
    JsReturnObject(the, promise);
  else
    JsReturnNull(the);
}
