// Script requests: making, configuring and launching a request record,
// its deliveries from the page's traffic, the response value and the
// promises of fetch and of a response's body readers.
#include "host/ScriptRequests.h"

#include <strings.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "JSONText.h"
#include "core/Signature.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "host/HostEntry.h"
#include "host/ServiceKit.h"
#include "html/HtmlRegistry.h"

using namespace vozu;

namespace {

// The length is compared first, so strncasecmp cannot run past the end of a, which needs no
// closing zero.
bool SameAsciiName(const char* a, long length, const char* b) {
  return long(strlen(b)) == length && strncasecmp(a, b, size_t(length)) == 0;
}

// Only the name is folded to lower case, so the prefix must be given in lower case. A name that
// ends inside the prefix does not match: "sec" fails against "sec-", while "Sec-Fetch-Mode"
// matches.
bool StartsAscii(const char16_t* name, const char* prefix) {
  for (long i = 0; prefix[i]; i++) {
    char16_t c = name[i];
    if (!c) return false;
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    if (c != char16_t(prefix[i])) return false;
  }
  return true;
}

// Both sides are folded, so the case of the table's words does not matter. Units outside A to Z
// are compared as they are.
bool SameAscii16(const char16_t* name, const char* word) {
  long i = 0;
  for (; word[i]; i++) {
    char16_t c = name[i];
    char w = word[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    if (w >= 'A' && w <= 'Z') w = char(w | 0x20);
    if (c != char16_t(w)) return false;
  }
  // The word has ended here; the name must end too, or "GETS" would pass for "GET".
  return name[i] == 0;
}

// One accepted word of a script setting and the number the record stores for it.
struct WORD_ROW {
  const char* word;
  uint32_t value;
};

// The value of a word of the table; false for none (the empty word too).
bool FindWord(const char16_t* word, const WORD_ROW* rows, size_t count, uint32_t& value) {
  // WordOf turns a value that is no string into "", so this test also makes the setters ignore
  // numbers, objects and undefined.
  if (!word || !*word) return false;
  for (size_t i = 0; i < count; i++)
    if (SameAscii16(word, rows[i].word)) {
      value = rows[i].value;
      return true;
    }
  return false;
}

// Matching ignores case, so "post" is taken as POST. A method outside this table, such as DELETE,
// is not found and leaves the record's method as it was.
const WORD_ROW kMethods[] = {{"GET", VOZU_METHOD_GET}, {"POST", VOZU_METHOD_POST}, {"HEAD", VOZU_METHOD_HEAD},
                             {"PUT", VOZU_METHOD_PUT}};
const WORD_ROW kModes[] = {{"cors", VOZU_MODE_CORS}, {"no-cors", VOZU_MODE_NO_CORS},
                           {"same-origin", VOZU_MODE_SAME_ORIGIN}, {"navigate", VOZU_MODE_NAVIGATE}};
const WORD_ROW kCredentials[] = {{"same-origin", VOZU_CREDENTIALS_SAME_ORIGIN}, {"include", VOZU_CREDENTIALS_INCLUDE},
                                 {"omit", VOZU_CREDENTIALS_OMIT}};
const WORD_ROW kCaches[] = {{"default", 0}, {"no-cache", 1},    {"reload", 2},
                            {"no-store", 3}, {"force-cache", 4}, {"only-if-cached", 5}};
const WORD_ROW kRedirects[] = {{"follow", 0}, {"error", 1}, {"manual", 2}};
const WORD_ROW kReferrers[] = {{"client", 1}, {"no-referrer", 0}};
const WORD_ROW kModels[] = {{"text", VOZU_RESPONSE_TEXT}, {"arraybuffer", VOZU_RESPONSE_ARRAYBUFFER},
                            {"blob", VOZU_RESPONSE_BLOB},  {"document", VOZU_RESPONSE_DOCUMENT},
                            {"json", VOZU_RESPONSE_JSON},  {"formData", VOZU_RESPONSE_FORM_DATA}};

// Takes the row count from the array type, so a table can grow without a count to keep in step.
template<size_t N> bool Word(const char16_t* word, const WORD_ROW (&rows)[N], uint32_t& value) {
  return FindWord(word, rows, N, value);
}

// Units of a string cell, or "" for any other value.
const char16_t* WordOf(const sxSlot* slot) { return IsString(slot) ? UnitsOf(slot) : u""; }

// Clearing first means an empty text gives an empty result and not the former content of out.
void Utf8(const TEXT<char16_t>& text, TEXT<char>& out) {
  out.Clear();
  if (text.count) UNCD::EncodeUtf8(text.data, int(text.count), out);
}

// Request headers a page may send to another origin without asking it first.
bool IsSimpleHeader(const BTKV& header) {
  // An empty key may have no data; "" stands in for it so that the comparisons get a valid
  // pointer.
  const char* name = header.key.data ? header.key.data : "";
  long length = header.key.count;
  if (SameAsciiName(name, length, "accept") || SameAsciiName(name, length, "accept-language") ||
      SameAsciiName(name, length, "content-language"))
    return true;
  // Content-Type is simple only for three media types, so its value is judged below; any other
  // name has already failed.
  if (!SameAsciiName(name, length, "content-type")) return false;
  TEXT<char> value(header.value);
  // Parameters do not count: "text/plain;charset=UTF-8" is cut at the semicolon to "text/plain"
  // and passes. The work is done on a copy, so the header is sent with its parameters.
  long cut = 0;
  while (cut < value.count && value.data[cut] != ';') cut++;
  value.Cut(cut);
  value.FullTrim();
  const char* v = value.data ? value.data : "";
  return SameAsciiName(v, value.count, "text/plain") || SameAsciiName(v, value.count, "multipart/form-data") ||
         SameAsciiName(v, value.count, "application/x-www-form-urlencoded");
}

// Carries the host and the record through the untyped context pointer of the property walk.
struct HEADER_WALK {
  VOZU* host;
  AJAX* record;
};

// Called for each property of a plain headers object. Keys without an ID and values that are no
// strings are passed over, and a name refused by AddAjaxHeader is skipped without ending the walk.
void OnAjaxHeader(sxMachine* the, void* context, uint16_t ID, int32_t, sxSlot* value) {
  HEADER_WALK* walk = static_cast<HEADER_WALK*>(context);
  if (!ID || !IsString(value)) return;
  const sxUnit* name = fxName(the, ID);
  if (name) walk->host->AddAjaxHeader(walk->record, name, UnitsOf(value), 0);
}

}  // namespace

// Header names a script may not set, as the host controls them. A null name counts as forbidden,
// so a caller that tests only this result is still stopped.
bool VozuIsForbiddenHeader(const char16_t* name) {
  if (!name) return true;
  static const char* const kNames[] = {"Accept-Charset", "Accept-Encoding", "Connection", "Content-Length", "Date",
                                       "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "TE", "Trailer",
                                       "Transfer-Encoding", "Upgrade"};
  for (const char* word : kNames)
    if (SameAscii16(name, word)) return true;
  // Whole families are closed by prefix; "cookie" covers both Cookie and Cookie2.
  return StartsAscii(name, "access-control-") || StartsAscii(name, "proxy-") || StartsAscii(name, "sec-") ||
         StartsAscii(name, "cookie");
}

// Response headers to be kept from scripts. The name is bounded by its length, and a null name is
// not hidden.
bool VozuIsHiddenHeader(const char* name, long length) {
  return name && (SameAsciiName(name, length, "set-cookie") || SameAsciiName(name, length, "set-cookie2"));
}

// ---- records ----------------------------------------------------------------

AJAX* VOZU::AjaxOf(sxSlot* object) {
  // The record pointer sits in the slot after the object's head. The class must be checked before
  // it is read, as another class keeps something else there. The result can still be null when
  // MakeAjaxObject has cleared the pointer.
  if (!object || ClassOf(object) != VOZU_CLASS_REQUEST) return nullptr;
  return static_cast<AJAX*>(object->next->value.custom.data);
}

// Makes a record, its keeper array and its script object. The keeper holds the script values of
// the record (handlers, result, promise) where the collector can reach them through the object.
AJAX* VOZU::NewAjaxRecord(uint32_t kind) {
  if (!machine) return nullptr;
  sxMachine* the = machine;
  AJAX* record = new AJAX;
  record->kind = uint16_t(kind);
  record->page = page;
  record->serial = ++requestSerial;
  // From here the list owns the record. The failures below therefore return without deleting it; a
  // delete there would leave a dead pointer in the list for FreeRequests to delete again.
  if (!requests.AppendItem(&record)) {
    delete record;
    return nullptr;
  }
  STACK_GUARD guard(the);
  sxSlot* keeper = fxMakeArrayObject(the);
  if (!keeper) return nullptr;
  // The keeper hangs on no object yet, and making the request object may start a collection, so
  // the guard has to hold it.
  guard.Keep(keeper, 0);
  sxSlot none = {};
  none.kind = SX_NULL_KIND;
  SetArrayItem(keeper, VOZU_KEEP_SIZE - 1, &none);
  record->keeper = keeper;
  sxSlot* object = MakeAjaxObject(record, uint16_t(kind));
  if (!object) return nullptr;
  // The new object starts out retained, and held stands for that one retain. HoldAjaxObject and
  // FreeRequests go by the mark to release it no more than once.
  record->object = fxRetainObject(the, object);
  record->held = 1;
  guard.Keep(object, 0);
  // This comes last because a held record is passed over by SweepRequests; a sweep started earlier
  // could take the record being made.
  CollectWhenGrown(requests, requestSweepMark, VOZU_REQUEST_SWEEP_FLOOR);
  return record;
}

// Several objects may name one record: the answer of a fetch gets a second object over the same
// record and keeper. That object's kind can differ from record->kind.
sxSlot* VOZU::MakeAjaxObject(AJAX* record, uint16_t kind) {
  if (!record || !machine) return nullptr;
  sxSlot* object = fxMakeCustomObject(machine, VOZU_CLASS_REQUEST, kind, nullptr, record, record->keeper);
  if (!object) return nullptr;
  STACK_GUARD guard(machine);
  guard.Keep(object, 0);
  // Unlisted, the object could outlive its record.
  if (!Enroll(requestRoster, object)) {
    // With the pointer cleared, AjaxOf gives null for this object, so it cannot lead to a deleted
    // record.
    object->next->value.custom.data = nullptr;
    return nullptr;
  }
  return object;
}

namespace {

// Whether the request waits for traffic or has a socket open.
bool InFlight(const AJAX* record) {
  // An attached document counts whatever the state says. Without one, the states from SENT on
  // count, except DONE and CLOSED.
  return record->document || (record->state >= VOZU_AJAX_SENT && record->state != VOZU_AJAX_DONE &&
                              record->state != VOZU_AJAX_CLOSED);
}

}  // namespace

// Brings the retain on the script object in line with InFlight, so that a request the script has
// dropped stays alive while traffic can still call its handlers.
void VOZU::HoldAjaxObject(AJAX* record) {
  if (!machine || !record->object) return;
  bool wanted = InFlight(record);
  // Acting only on a change keeps the count at one retain at most, so repeated calls do no harm.
  if (wanted == bool(record->held)) return;
  if (wanted)
    fxRetainObject(machine, record->object);
  else
    fxReleaseObject(machine, record->object);
  record->held = wanted ? 1 : 0;
}

// Drops the records nobody can reach any more. A record stays if it is held, in flight, or named
// by an object that outlived the last collection; the roster supplies those objects.
void VOZU::SweepRequests() {
  std::vector<sxSlot*> live;
  ListRoster(requestRoster, live);
  // The records the surviving objects name, and whether the record's own
  // object is among them.
  std::unordered_map<AJAX*, bool> named;
  for (sxSlot* object : live) {
    AJAX* record = AjaxOf(object);
    if (!record) continue;
    // A first look at a record enters it with false. It turns true once one of its objects proves
    // to be record->object, in whatever order the roster lists them.
    bool& own = named[record];
    own = own || object == record->object;
  }
  for (auto it = requests.Top(); it;) {
    AJAX* record = *it;
    if (record->held || InFlight(record)) {
      ++it;
      continue;
    }
    auto found = named.find(record);
    if (found != named.end()) {
      // Only another object, such as the Response of a fetch, still names the record. Its own
      // object has been collected, so the pointer is cleared before anyone follows it.
      if (!found->second) record->object = nullptr;
      ++it;
      continue;
    }
    // A signal's record may point at this one through linked; such pointers must go before the
    // record does.
    for (auto other = requests.Top(); other; ++other)
      if ((*other)->linked == record) (*other)->linked = nullptr;
    // The iterator is moved on by the removal, and only then is the record deleted.
    it = requests.RemoveItem(it);
    delete record;
  }
  // Remembers the collection this sweep has accounted for. LaunchAjaxRequest compares the epochs
  // and sweeps again only when they differ.
  requestRoster.epoch = machine ? machine->propertyEpoch : 0;
}

// Ends all requests when the host lets them go. No handler is called; documents are cancelled
// before they are released, and the list is emptied only after its records are deleted.
void VOZU::FreeRequests() {
  for (auto it = requests.Top(); it; ++it) {
    AJAX* record = *it;
    // Nothing is read of the document: a going page's may have gone first.
    if (record->document && page) {
      page->CancelScriptDocument(record->document);
      page->ReleaseScriptDocument(record->document);
    }
    // Without a machine there is nothing left to release the object to, and only a held object
    // carries a retain of ours.
    if (machine && record->object && record->held) fxReleaseObject(machine, record->object);
    delete record;
  }
  requests.Erase();
}

// Gives the handler function of a slot, or null when the index is out of range or the cell holds
// no object.
sxSlot* VOZU::LayAjaxHook(AJAX* record, uint32_t index) {
  if (!record || !record->keeper || index >= VOZU_AJAX_HANDLERS || !machine) return nullptr;
  return InstanceOf(ArrayItem(machine, record->keeper, int32_t(VOZU_KEEP_HANDLERS + index)));
}

sxSlot* VOZU::LayAjaxResult(AJAX* record) {
  if (!record || !record->keeper || !machine) return nullptr;
  sxSlot* cell = ArrayItem(machine, record->keeper, VOZU_KEEP_RESULT);
  // Undefined means that no result has been stored. A stored null, as from the JSON text "null",
  // is a result and is returned.
  return cell && cell->kind != SX_UNDEFINED_KIND ? cell : nullptr;
}

// Accepts a reference to a function or the instance itself. Anything else stores null, which is
// how a script removes a handler. Whether the object can be called is not checked here.
void VOZU::SetAjaxHook(AJAX* record, uint32_t index, sxSlot* function) {
  if (!record || !record->keeper || index >= VOZU_AJAX_HANDLERS || !machine) return;
  sxSlot cell = {};
  cell.kind = SX_NULL_KIND;
  if (sxSlot* instance = function && function->kind == SX_REFERENCE_KIND ? function->value.reference
                         : function && function->kind == SX_INSTANCE_KIND ? function
                                                                          : nullptr)
    fxReference(machine, &cell, instance);
  SetArrayItem(record->keeper, int32_t(VOZU_KEEP_HANDLERS + index), &cell);
}

// ---- making and configuring ---------------------------------------------------

sxSlot* VOZU::MakeAjaxRequest(uint32_t kind, const char16_t* address, sxSlot* source, const char16_t* text,
                              sxSlot* options) {
  // Socket is the highest kind a script can ask for here; larger numbers are refused before a
  // record is made.
  if (kind > VOZU_AJAX_SOCKET || !machine) return nullptr;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  // Source and options are guarded before NewAjaxRecord, whose allocations could otherwise collect
  // them. Later code reads the kept slots and not the parameters.
  sxSlot* keptSource = source ? guard.Keep(source) : nullptr;
  sxSlot* keptOptions = options ? guard.Keep(options) : nullptr;
  AJAX* record = NewAjaxRecord(kind);
  if (!record || !record->object) return nullptr;
  sxSlot* object = record->object;

  // An address wins over a source: when both are given, the source is not read.
  if (address) {
    record->address.Load(address);
  } else if (sxSlot* given = keptSource ? (InstanceOf(keptSource) ? InstanceOf(keptSource) : nullptr) : nullptr) {
    if (kind == VOZU_AJAX_STREAM) {
      sxSlot start = {};
      // A source with a start function is an underlying stream source. The record's object serves
      // both as this and as the controller argument, so what the functions add ends up in
      // record->bytes.
      if (ReadProperty(the, given, u"start", &start) && start.kind == SX_REFERENCE_KIND &&
          fxIsFunction(start.value.reference)) {
        sxSlot argument = {};
        fxReference(the, &argument, object);
        sxSlot* startFunction = guard.Keep(&start);
        fxCallFunction(the, InstanceOf(startFunction), object, 1, &argument, nullptr);
        sxSlot pull = {};
        if (ReadProperty(the, given, u"pull", &pull) && pull.kind == SX_REFERENCE_KIND &&
            fxIsFunction(pull.value.reference)) {
          sxSlot* pullFunction = guard.Keep(&pull);
          // The stream is drained at once instead of on demand. If three pulls add 10, 10 and 0
          // bytes, the loop ends after the third, since a pull that adds nothing is taken as the
          // end.
          for (;;) {
            long before = record->bytes.count;
            fxCallFunction(the, InstanceOf(pullFunction), object, 1, &argument, nullptr);
            if (record->bytes.count <= before) break;
          }
        }
      } else {
        // Without a start function the source is itself the content; FeedBlob fills the bytes and
        // reports their format.
        record->format = FeedBlob(keptSource, record->bytes);
      }
    } else if (AJAX* lender = AjaxOf(given)) {
      // A request made from another request takes over its settings, headers and body. User,
      // password and response type are not taken over. The options read further down can still
      // change the copied values.
      record->address = lender->address;
      record->method = lender->method;
      record->mode = lender->mode;
      record->credentials = lender->credentials;
      record->cache = lender->cache;
      record->redirect = lender->redirect;
      record->referrer = lender->referrer;
      record->headers.Replicate(lender->headers);
      record->body = lender->body;
      record->format = lender->format;
    }
  } else if (kind == VOZU_AJAX_STREAM && keptSource) {
    // Reached when the source is no object, for example a plain string given to a stream.
    record->format = FeedBlob(keptSource, record->bytes);
  }

  sxSlot* dictionary = keptOptions ? InstanceOf(keptOptions) : nullptr;
  if (kind == VOZU_AJAX_SOCKET) {
    // The protocols: a string, or a list of strings.
    TEXT<char16_t> protocols(text ? text : u"");
    // A list is joined with commas after a leading space, skipping items that are no strings:
    // "chat" and "news" give " chat,news". A text given by the caller takes the place of the list.
    if (!text && IsArray(dictionary)) {
      int32_t count = ArrayLength(the, dictionary);
      for (int32_t i = 0; i < count; i++) {
        sxSlot* item = ArrayItem(the, dictionary, i);
        if (!IsString(item)) continue;
        protocols.Append(protocols.count ? u"," : u" ");
        protocols.Append(UnitsOf(item), LengthOf(item));
      }
    }
    if (!record->address.count) return nullptr;
    // LaunchAjaxRequest accepts only an opened record, so the state is set before the launch.
    record->state = VOZU_AJAX_OPENED;
    if (!AddSessionHeaders(record, protocols) || !LaunchAjaxRequest(record)) return nullptr;
    return object;
  }
  // Each option is optional, and a word missing from its table changes nothing, so the default or
  // the value copied from a source request stays.
  if (dictionary) {
    sxSlot value = {};
    if (ReadProperty(the, dictionary, u"method", &value)) SetAjaxMethod(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"mode", &value)) SetAjaxPolicy(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"credentials", &value)) SetAjaxCookieMode(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"cache", &value)) SetAjaxCacheMode(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"redirect", &value)) SetAjaxRedirectMode(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"referrer", &value)) SetAjaxReferring(record, WordOf(&value));
    if (ReadProperty(the, dictionary, u"headers", &value) && InstanceOf(&value))
      AddAjaxHeaders(record, guard.Keep(&value));
    if (ReadProperty(the, dictionary, u"body", &value)) record->format = FeedBlob(guard.Keep(&value), record->body);
    // The signal is a request record too. It only points at this one and does not keep it alive;
    // SweepRequests clears the link when this record goes.
    if (ReadProperty(the, dictionary, u"signal", &value))
      if (AJAX* signal = AjaxOf(InstanceOf(&value))) signal->linked = record;
  }
  // Without an address the record stays unopened, and the fetch below fails.
  if (record->address.count) record->state = VOZU_AJAX_OPENED;

  if (kind == VOZU_AJAX_FETCH) {
    if (record->state != VOZU_AJAX_OPENED) return nullptr;
    sxSlot* promise = fxNewPendingPromise(the);
    if (!promise) return nullptr;
    sxSlot cell = {};
    fxReference(the, &cell, promise);
    // The promise must be in the keeper before the launch: a request refused inside
    // LaunchAjaxRequest is finished on the spot, and FinishAjaxRequest looks for the promise
    // there.
    SetArrayItem(record->keeper, VOZU_KEEP_PROMISE, &cell);
    if (!LaunchAjaxRequest(record)) {
      // The caller gets null for a failed launch, so the cell is emptied and no later step can
      // find the promise.
      fxUndefined(the, &cell);
      SetArrayItem(record->keeper, VOZU_KEEP_PROMISE, &cell);
      return nullptr;
    }
    // A fetch hands out its promise and not the request object; the retain counted by held keeps
    // that object alive meanwhile.
    return promise;
  }
  return object;
}

// Opens a request for sending, also one that has already been used. A document of the former run
// stays attached until LaunchAjaxRequest lets it go, and headers set before are kept.
void VOZU::ConfigureAjaxRequest(AJAX* record, const char16_t* address, const char16_t* user,
                                const char16_t* password, const char16_t* method, bool synchronous) {
  if (!record) return;
  record->address.Load(address ? address : u"");
  record->user.Load(user ? user : u"");
  record->password.Load(password ? password : u"");
  SetAjaxMethod(record, method);
  record->synchronous = synchronous ? 1 : 0;
  record->state = VOZU_AJAX_OPENED;
}

// An unknown word or a null one leaves the method alone; value is set only when Word returns true.
// The setters below follow the same rule.
void VOZU::SetAjaxMethod(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kMethods, value)) record->method = value;
}
void VOZU::SetAjaxPolicy(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kModes, value)) record->mode = uint8_t(value);
}
void VOZU::SetAjaxCookieMode(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kCredentials, value)) record->credentials = uint8_t(value);
}
void VOZU::SetAjaxCacheMode(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kCaches, value)) record->cache = uint8_t(value);
}
void VOZU::SetAjaxRedirectMode(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kRedirects, value)) record->redirect = uint8_t(value);
}
void VOZU::SetAjaxReferring(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kReferrers, value)) record->referrer = uint8_t(value);
}
// The stored type picks the conversion that BuildAjaxResult makes.
void VOZU::SetAjaxModel(AJAX* record, const char16_t* word) {
  uint32_t value;
  if (record && Word(word, kModels, value)) record->responseType = uint16_t(value);
}

// ---- headers ------------------------------------------------------------------

LIST<BTKV>::ITER VOZU::FindAjaxHeader(AJAX* record, const char16_t* name) {
  // An iterator over nothing tests as false, so callers can use the result directly as a
  // condition.
  if (!record || !name) return LIST<BTKV>::ITER(nullptr);
  TEXT<char> wanted;
  Utf8(TEXT<char16_t>(name), wanted);
  for (auto it = record->headers.Top(); it; ++it)
    if (it->key.count == wanted.count && strncasecmp(it->key.data, wanted.data, size_t(wanted.count)) == 0) {
      // The list's cursor is left on the found header as a side effect.
      record->headers.cursor = it.node;
      return it;
    }
  return LIST<BTKV>::ITER(nullptr);
}

// Sets one request header after checking it. With bit 0 of flags a repeated name is joined: "a"
// followed by "b" gives "a, b". Without it, the new value replaces the old one.
bool VOZU::AddAjaxHeader(AJAX* record, const char16_t* name, const char16_t* value, uint32_t flags) {
  // Headers can change only until the request is sent; afterwards the state is past OPENED and the
  // call returns false.
  if (!record || !name || !*name || record->state > VOZU_AJAX_OPENED || VozuIsForbiddenHeader(name)) return false;
  TEXT<char16_t> wideName(name), wideValue(value ? value : u"");
  // A line break or a zero inside a header would split the request.
  for (const TEXT<char16_t>* text : {&wideName, &wideValue})
    for (long i = 0; i < text->count; i++)
      if (text->data[i] == '\r' || text->data[i] == '\n' || text->data[i] == 0) return false;
  TEXT<char> bytes;
  Utf8(wideValue, bytes);
  if (auto found = FindAjaxHeader(record, name)) {
    if (flags & 1) {
      found->value.Append(", ", 2);
      found->value.Append(bytes);
    } else {
      found->value = bytes;
    }
    return true;
  }
  BTKV header;
  // The name keeps the spelling it was first given; later calls find it whatever their case.
  Utf8(wideName, header.key);
  header.value = bytes;
  return bool(record->headers.AppendItem(&header));
}

void VOZU::AddAjaxHeaders(AJAX* record, sxSlot* headers) {
  sxSlot* instance = InstanceOf(headers);
  if (!record || !instance || !machine) return;
  if (AJAX* lender = AjaxOf(instance)) {
    // Another request's list is copied whole and does not pass through AddAjaxHeader. A record
    // given its own headers has nothing to copy.
    if (lender != record) record->headers.Replicate(lender->headers);
    return;
  }
  // The walk record lives on the stack, which is enough because the callback runs only within the
  // call below.
  HEADER_WALK walk = {this, record};
  fxEachInstanceProperty(machine, instance, SX_WALK_ENUMERABLE | SX_WALK_STRINGS | SX_WALK_VALUES, OnAjaxHeader,
                         &walk, instance);
}

// ---- launching --------------------------------------------------------------------

bool VOZU::LaunchAjaxRequest(AJAX* record) {
  // Only an opened record can be sent, so a second send without a new open returns false.
  if (!record || record->state != VOZU_AJAX_OPENED || !page) return false;
  // Sent through a Response whose request object was collected, the
  // record has no object to hold it while in flight.
  if (machine && requestRoster.epoch != machine->propertyEpoch) SweepRequests();
  // SweepRequests clears the pointer when the object has been collected; going on would leave
  // nothing to retain or to call handlers on.
  if (!record->object) return false;
  TEXT<char> address;
  Utf8(record->address, address);
  if (!record->method) record->method = VOZU_METHOD_GET;
  uint32_t flags = VOZU_FETCH_BASE;
  // A body set on a GET or HEAD request is not sent.
  bool sendsBody = (record->method & (VOZU_METHOD_POST | VOZU_METHOD_PUT)) && record->body.count;
  if (sendsBody) {
    // The body travels behind a question mark in the address text: "/save" with the body "a=1"
    // becomes "/save?a=1". The RequestBody flag given to Configure below marks that part as a
    // body.
    address.Append('?');
    address.Append(reinterpret_cast<const char*>(record->body.data), record->body.count);
    // The body's format picks the fetch flags. Each choice replaces VOZU_FETCH_BASE instead of
    // adding to it; the method is joined in afterwards.
    if (record->format == VOZU_FORMAT_MULTIPART) {
      flags = VOZU_FETCH_MULTIPART;
    } else if (record->format == VOZU_FORMAT_URL_ENCODED) {
      flags = VOZU_FETCH_URL_ENCODED;
    } else {
      flags = VOZU_FETCH_BODY;
      // This default goes into the record's own list, so a later send finds it there. Its media
      // type is a simple one, so adding it does not make a cross-origin request refused.
      if (!FindAjaxHeader(record, u"Content-Type")) {
        BTKV type;
        type.key = "Content-Type";
        type.value = "text/plain;charset=UTF-8";
        record->headers.AppendItem(&type);
      }
    }
  }
  // Authorization and Origin are added to this copy only. The record's list stays as the script
  // made it, and sending again does not pile them up.
  LIST<BTKV> headers;
  headers.Replicate(record->headers);
  if (record->user.count) {
    TEXT<char> user, password, pair, coded;
    Utf8(record->user, user);
    Utf8(record->password, password);
    // Basic authentication takes user and password joined by a colon and coded in Base64: "a" and
    // "b" make "a:b", coded as "YTpi".
    pair.Append(user).Append(':').Append(password);
    EncodeBase64(reinterpret_cast<const unsigned char*>(pair.data), pair.count, coded);
    BTKV authorization;
    authorization.key = "Authorization";
    authorization.value = "Basic ";
    authorization.value.Append(coded);
    headers.AppendItem(&authorization);
  }
  flags |= record->method;
  if (record->kind == VOZU_AJAX_SOCKET) {
    // A socket's opening request has no method of the script's choosing, so the method bits joined
    // in just above are taken out again.
    flags &= ~(VOZU_FETCH_METHOD_MASK | VOZU_FETCH_NO_STORE);
    flags |= VOZU_FETCH_SOCKET;
  }
  if (record->synchronous) flags |= VOZU_FETCH_SYNCHRONOUS;

  // A PUT sends its body as a POST does, never in its address.
  WURI resolved;
  // A relative address is resolved against the address of the page.
  const char* base = page->LayAddress();
  if (!resolved.Configure(address.count ? address.data : "", base,
                          sendsBody ? unsigned(WURI::RequestBody) : 0u))
    return false;
  TEXT<char> origin;
  resolved.LayOrigin(origin);
  const char* own = page->LayOrigin();
  // Lengths are compared before bytes, so an origin that merely begins like the page's does not
  // match. An address with one of the opaque flags counts as the page's own origin.
  bool sameOrigin = (resolved.flags & WURI::OpaqueMask) || (origin.count == long(strlen(own)) &&
                                                            memcmp(origin.data, own, size_t(origin.count)) == 0);
  // The verdicts of an earlier send must not colour this one; traffic sets them anew.
  record->crossOrigin = record->opaque = record->refused = 0;
  if (record->kind == VOZU_AJAX_SOCKET) {
    // A socket goes only to ws: or wss:; its server judges the Origin header.
    if (!(resolved.flags & (WURI::Ws | WURI::Wss))) return false;
  } else if (sameOrigin) {
    // From here the mode no longer depends on what the script asked for.
    record->mode = VOZU_MODE_SAME_ORIGIN;
  } else {
    // Local files are never read for a page of another origin, and a
    // request that is not simple is refused rather than sent unasked.
    bool simple = record->method != VOZU_METHOD_PUT;
    // One header that is not simple settles it. A POST with Content-Type "application/json" is
    // thus refused in mode cors, while the same POST as "text/plain" goes out.
    for (auto it = record->headers.Top(); it && simple; ++it) simple = IsSimpleHeader(*it);
    if (record->mode == VOZU_MODE_SAME_ORIGIN || (resolved.flags & WURI::File) ||
        (!simple && record->mode != VOZU_MODE_NO_CORS)) {
      // The state must be SENT for the finish to run its normal course. With no document the
      // request ends as failed, and its handlers or promise are served before false is returned.
      record->state = VOZU_AJAX_SENT;
      OnAjaxData(record, nullptr, nullptr, 0, VOZU_TRAFFIC_LAST);
      return false;
    }
    // Set only now, after the refusals; it makes OnAjaxData and FinishAjaxRequest ask IsPermitted
    // about the answer.
    record->crossOrigin = 1;
    // Cookies go to another origin, and come from it, only with credentials.
    if (record->credentials != VOZU_CREDENTIALS_INCLUDE) flags |= VOZU_FETCH_OMIT_COOKIES;
    BTKV from;
    from.key = "Origin";
    from.value = own;
    headers.AppendItem(&from);
  }
  if (!resolved.IsValid()) return false;
  // A request sent again lets its former answer go.
  LetGoAjaxDocument(record);
  // LetGoAjaxDocument has just copied the former status and headers into the record. They are
  // wiped after it, or the old answer would show until the new one arrives.
  record->released = 0;
  record->status = 0;
  record->responseHeaders.Erase();
  DCMT* document = page->FetchScriptDocument(resolved, flags, &headers);
  if (!document) return false;
  // The document must be attached before HoldAjaxObject, which goes by InFlight.
  record->document = document;
  // Dropped by the script, the request still runs to its end.
  HoldAjaxObject(record);
  // Until now format described the request body. Zero lets OnAjaxData take over the format of the
  // answer.
  record->format = 0;
  record->state = VOZU_AJAX_SENT;
  if (record->synchronous) {
    // What arrived during the wait is delivered now; later traffic is ignored.
    TEXT<unsigned char> bytes;
    // The bytes are copied under the lock and delivered after it is released, so no handler runs
    // while it is held.
    document->dataLock.On();
    bytes = document->bytes;
    document->dataLock.Off();
    // Read before the delivery, because finishing the request releases the document.
    const bool complete = document->state == DocumentComplete;
    OnAjaxData(record, document, bytes.data, bytes.count, VOZU_TRAFFIC_LAST);
    return complete;
  }
  // Queued, so the handler runs as a later task and not inside the script's own call to send.
  CallAjaxHook(record, VOZU_ON_READYSTATECHANGE, true);
  return true;
}

// ---- traffic ------------------------------------------------------------------------

namespace {

// The progress events of a request, by handler slot; null for the others.
const char16_t* ProgressType(uint32_t index) {
  // The handlers for readystatechange and abort are not listed; CallAjaxHook calls those without
  // an event argument.
  switch (index) {
    case VOZU_ON_LOADSTART: return u"loadstart";
    case VOZU_ON_LOADEND: return u"loadend";
    case VOZU_ON_PROGRESS: return u"progress";
    case VOZU_ON_TIMEOUT: return u"timeout";
    case VOZU_ON_LOAD: return u"load";
    case VOZU_ON_ERROR: return u"error";
    default: return nullptr;
  }
}

}  // namespace

// Runs one handler of the request, either as a pending task or at once. A missing handler is no
// error. An exception from a direct call goes to ReportEscape and does not stop the request.
void VOZU::CallAjaxHook(AJAX* record, uint32_t index, bool queued) {
  sxSlot* function = LayAjaxHook(record, index);
  if (!function || !machine || !record->object) return;
  if (queued) {
    AddPendingTask(function, record->object, nullptr, 0);
    return;
  }
  const char16_t* type = ProgressType(index);
  if (!type) {
    if (!fxCallFunction(machine, function, record->object, 0, nullptr, nullptr)) ReportEscape();
    return;
  }
  // A progress event: its loaded and total are the bytes received so far;
  // its record lives for this call only.
  sxMachine* the = machine;
  // The event object points at this local record. The pointer is cleared after the call, so a
  // script that keeps the event holds no pointer into a stack frame that is gone.
  EVNT_TRCK track;
  track.name.Load(type);
  TEXT<char16_t> hookName(u"ON");
  // Builds the registry's name of the hook: "load" becomes "ONLOAD". The subtraction works because
  // all the types listed above are in lower case.
  for (const char16_t* t = type; *t; t++) hookName.Append(char16_t(*t - 'a' + 'A'));
  unsigned hook = HTML_RGST::FindHook(hookName.data);
  track.hook = uint8_t(hook ? hook : unsigned(HTML_HOOK_OTHER));
  track.loaded = record->bytes.count;
  track.noBubbling = 1;
  track.phase = VOZU_PHASE_TARGET;
  if (page) track.timeStamp = page->ClockMs() - page->StartMs();
  sxSlot* event = fxMakeCustomObject(the, VOZU_CLASS_EVENT, track.hook, nullptr, &track, nullptr);
  if (!event) return;
  track.event = event;
  {
    STACK_GUARD guard(the);
    guard.Keep(event, 0);
    // The properties are chained one after another, so last must carry the end of the chain from
    // type to target.
    sxSlot* last = fxNextStringXProperty(the, fxLastProperty(the, event), type, fxID(the, u"type"), 0);
    sxSlot cell;
    fxNull(the, &cell);
    if (record->object) fxReference(the, &cell, record->object);
    fxNextSlotProperty(the, last, &cell, fxID(the, u"target"), 0);
    sxSlot argument;
    fxReference(the, &argument, event);
    if (!fxCallFunction(the, function, record->object, 1, &argument, nullptr)) ReportEscape();
  }
  // The page may have gone under the call, taking the machine with it.
  if (machine && event->next && event->next->kind == VOZU_CLASS_EVENT) event->next->value.custom.data = nullptr;
}

// Decides whether the page may see an answer from another origin. A request that is not
// cross-origin passes without a look at the document; a cross-origin one without a document fails.
bool VOZU::IsPermitted(AJAX* record, DCMT* document) {
  if (!record->crossOrigin) return true;
  if (!document) return false;
  const char* own = page ? page->LayOrigin() : "";
  // The loop does not stop at the first match, so of several such headers the last one counts.
  const BTKV* allowed = nullptr;
  for (auto it = document->headers.Top(); it; ++it)
    if (SameAsciiName(it->key.data ? it->key.data : "", it->key.count, "access-control-allow-origin")) allowed = &*it;
  if (!allowed) return false;
  TEXT<char> value(allowed->value);
  value.FullTrim();
  const char* v = value.data ? value.data : "";
  // The star admits every origin, but not for a request that sends credentials; that one needs the
  // page's origin spelled out.
  if (value.count == 1 && v[0] == '*') return record->credentials != VOZU_CREDENTIALS_INCLUDE;
  // The comparison is exact, case included, and a list of origins does not match.
  return value.count == long(strlen(own)) && memcmp(v, own, size_t(value.count)) == 0;
}

// Entry for traffic arriving from the page. The record is found by its document, so traffic for a
// document already let go finds none and is dropped.
void VOZU::HandleTraffic(DCMT* document, const unsigned char* bytes, long length, uint32_t flags) {
  if (!document) return;
  Enter(0, true, 0, [&]() -> int {
    for (auto it = requests.Top(); it; ++it)
      if ((*it)->document == document) {
        OnAjaxData(*it, document, bytes, length, flags);
        // Stopping here matters: handlers may have added or swept requests during the delivery, so
        // the iterator is not used again.
        break;
      }
    return 0;
  });
}

// Moves a request through its states: SENT to HEADERS on the first delivery, LOADING on the first
// bytes, DONE on the last. Late traffic for a finished or cancelled request is ignored.
void VOZU::OnAjaxData(AJAX* record, DCMT* document, const unsigned char* bytes, long length, uint32_t flags) {
  if (!record || record->state == VOZU_AJAX_DONE || record->state == VOZU_AJAX_CLOSED) return;
  if (record->kind == VOZU_AJAX_SOCKET) {
    OnSessionData(record, document, bytes, length, flags);
    return;
  }
  // The answer is judged as soon as its headers are in, before its first bytes are stored.
  // FinishAjaxRequest judges again, which covers headers that were not yet taken here.
  if (record->state == VOZU_AJAX_SENT && record->crossOrigin && document &&
      (document->stateFlags & StateHeadersTaken) && !IsPermitted(record, document)) {
    record->refused = 1;
    record->opaque = record->mode == VOZU_MODE_NO_CORS;
  }
  // A refused cross-origin answer shows nothing: no bytes, no headers.
  if (record->refused) bytes = nullptr;
  if (bytes && length > 0) {
    // Tested before appending, so the stored body does not grow past the limit.
    if (record->bytes.count + length > VOZU_TEXT_LIMIT) {
      // Past the limit a response is a failure, not a silently cut body.
      record->bytes.Clear();
      // Finishing without a document makes the request fail even if the document itself arrived
      // whole.
      FinishAjaxRequest(record, nullptr);
      return;
    }
    record->bytes.Append(bytes, length);
  }
  // The first value found stays; later deliveries do not change format or charset.
  if (document && !record->format) record->format = document->format;
  if (document && !record->charset) record->charset = int16_t(document->charset);
  if (record->state == VOZU_AJAX_SENT) record->state = VOZU_AJAX_HEADERS;
  if (bytes && length > 0) {
    // The first bytes bring readystatechange and loadstart, later ones progress. Deliveries of 100
    // and 50 bytes report loaded as 100 and then 150. Fetches and modules collect their bytes
    // without these calls.
    if (record->state == VOZU_AJAX_HEADERS) {
      record->state = VOZU_AJAX_LOADING;
      if (record->kind == VOZU_AJAX_PLAIN) {
        CallAjaxHook(record, VOZU_ON_READYSTATECHANGE, false);
        CallAjaxHook(record, VOZU_ON_LOADSTART, false);
      }
    } else if (record->state == VOZU_AJAX_LOADING && record->kind == VOZU_AJAX_PLAIN) {
      CallAjaxHook(record, VOZU_ON_PROGRESS, false);
    }
  }
  // A handler called above may have cancelled the request; FinishAjaxRequest then sees the closed
  // state and returns.
  if (flags & VOZU_TRAFFIC_LAST) FinishAjaxRequest(record, document);
}

// Ends a request once: settles the verdict, serves the handlers, promise or module according to
// the kind, and lets the document go.
void VOZU::FinishAjaxRequest(AJAX* record, DCMT* document) {
  if (record->state == VOZU_AJAX_DONE || record->state == VOZU_AJAX_CLOSED) return;
  if (record->crossOrigin && !IsPermitted(record, document)) {
    record->refused = 1;
    record->opaque = record->mode == VOZU_MODE_NO_CORS;
  }
  // Set before any handler runs, so that handlers see the final state and a nested finish returns
  // at once.
  record->state = VOZU_AJAX_DONE;
  // An opaque answer completes without showing anything; a refused one in
  // mode cors is a network error.
  record->succeeded = document && document->state == DocumentComplete && (!record->refused || record->opaque);
  if (record->refused) record->bytes.Clear();
  // With the machine gone there is no script to tell; only the document remains to be released.
  if (!machine) {
    LetGoAjaxDocument(record);
    return;
  }
  sxMachine* the = machine;
  switch (record->kind) {
    case VOZU_AJAX_PLAIN:
      // The result is built before the handlers run, because they read it from the keeper.
      BuildAjaxResult(record);
      CallAjaxHook(record, VOZU_ON_READYSTATECHANGE, false);
      CallAjaxHook(record, VOZU_ON_LOADEND, false);
      CallAjaxHook(record, record->succeeded ? VOZU_ON_LOAD : VOZU_ON_ERROR, false);
      break;
    case VOZU_AJAX_FETCH: {
      sxSlot* promise = InstanceOf(ArrayItem(the, record->keeper, VOZU_KEEP_PROMISE));
      if (!promise) break;
      STACK_GUARD guard(the);
      // The keeper's cell is emptied below, so the guard must hold the promise until it is
      // settled.
      guard.Keep(promise, 0);
      // The Response is a second object over the same record, so its body readers work on the
      // bytes already collected.
      sxSlot* response = MakeAjaxObject(record, VOZU_AJAX_STREAM);
      if (response) guard.Keep(response, 0);
      sxSlot cell = {};
      cell.kind = SX_UNDEFINED_KIND;
      // Emptying the cell ensures that the promise is settled only once.
      SetArrayItem(record->keeper, VOZU_KEEP_PROMISE, &cell);
      if (!response) break;
      fxReference(the, &cell, response);
      fxSetPromiseResult(the, promise, &cell, record->bytes.count > 0 || (record->opaque && record->succeeded) ? 1 : 0);
      break;
    }
    case VOZU_AJAX_MODULE:
      if (document && record->succeeded) {
        TEXT<char16_t> text;
        // For a module, responseType holds the number passed to fxInsertModule with the source,
        // not a kind of response.
        if (document->ReadSource(text) > 0) fxInsertModule(the, record->responseType, text.data, int32_t(text.count));
      }
      break;
    default: break;
  }
  // Unless the handlers opened the request again.
  if (record->state == VOZU_AJAX_DONE) LetGoAjaxDocument(record);
}

// Status and headers are copied before the document is released, so scripts can still read them
// afterwards. The record drops its pointer first, and a call without a document does nothing.
void VOZU::LetGoAjaxDocument(AJAX* record) {
  DCMT* document = record->document;
  if (!document) return;
  record->status = document->status;
  record->responseHeaders.Replicate(document->headers);
  record->released = 1;
  record->document = nullptr;
  if (page) page->ReleaseScriptDocument(document);
}

// ---- response values ------------------------------------------------------------------

bool VOZU::BuildAjaxResult(AJAX* record) {
  // Converts the collected bytes to the type the script asked for and stores the value in the
  // keeper. An empty body, an unknown type or a failed conversion returns false and stores
  // nothing.
  if (!record || !record->bytes.count || !machine) return false;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot cell = {};
  cell.kind = SX_UNDEFINED_KIND;
  auto decode = [&](TEXT<char16_t>& text) -> bool {
    UNCD converter;
    converter.Configure(2);
    // The charset taken from the document goes first, then UTF-8. If the lookup finds no converter
    // either, the built-in UTF-8 decoder is used.
    converter.charset = record->charset ? uint16_t(record->charset) : uint16_t(UNCD::FindCharset("utf-8"));
    if (!converter.charset) return UNCD::DecodeUtf8(record->bytes.data, int(record->bytes.count), text);
    return converter.Convert(record->bytes.data, int(record->bytes.count), text);
  };
  switch (record->responseType) {
    case VOZU_RESPONSE_TEXT: {
      TEXT<char16_t> text;
      if (!decode(text)) return false;
      fxCopyString(the, &cell, text.data ? text.data : u"", int32_t(text.count));
      break;
    }
    case VOZU_RESPONSE_ARRAYBUFFER: {
      sxSlot* blob = MakeBlob(nullptr, nullptr, record->bytes.data, record->bytes.count);
      if (!blob) return false;
      // The blob is referred to only from here while the steps below may allocate, so the guard
      // keeps it from being collected.
      guard.Keep(blob, 0);
      sxSlot pool = {};
      sxSlot* bytes = DataWordOf(blob);
      if (!bytes) return false;
      fxReference(the, &pool, bytes);
      sxSlot* buffer = GetPoolBuffer(&pool);
      if (!buffer) return false;
      fxReference(the, &cell, buffer);
      break;
    }
    case VOZU_RESPONSE_BLOB: {
      sxSlot* blob = MakeBlob(nullptr, nullptr, record->bytes.data, record->bytes.count);
      if (!blob) return false;
      fxReference(the, &cell, blob);
      break;
    }
    case VOZU_RESPONSE_JSON: {
      TEXT<char16_t> text;
      if (!decode(text)) return false;
      // A text that is no JSON throws: that is a failed conversion here.
      sxSlot* value = guard.Keep(&cell);
      if (!Enter(0, false, 0, [&]() -> int {
            fxParseJSONString(the, text.data ? text.data : u"", int32_t(text.count));
            sxSlot* parsed = fxCell(the, SX_RESULT_CELL);
            // Only kind and value are copied, because the next field of the guarded slot belongs
            // to the place where it is kept.
            value->kind = parsed->kind;
            value->value = parsed->value;
            return 1;
          }))
        return false;
      cell = *value;
      // The copied link pointed into the guard's storage and must not travel on into the keeper.
      cell.next = nullptr;
      break;
    }
    case VOZU_RESPONSE_FORM_DATA: {
      TEXT<char16_t> text;
      if (!decode(text)) return false;
      sxSlot* catalog = MakeCatalogObject();
      if (!catalog) return false;
      guard.Keep(catalog, 0);
      sxSlot string = {};
      fxCopyString(the, &string, text.data ? text.data : u"", int32_t(text.count));
      // The text is handed over as a string value and taken apart by InitializeCatalog; a text it
      // rejects is a failed conversion.
      if (!InitializeCatalog(DataWordOf(catalog), guard.Keep(&string))) return false;
      fxReference(the, &cell, catalog);
      break;
    }
    case VOZU_RESPONSE_DOCUMENT: {
      // A detached document parsed from the text; it runs no script and
      // fetches nothing.
      TEXT<char16_t> text;
      if (!decode(text)) return false;
      sxSlot* document = MakeWorkingTree(WorkingHtml, text, nullptr);
      if (!document) return false;
      fxReference(the, &cell, document);
      break;
    }
    default: return false;
  }
  // Stored only on success, so after a failure the cell still has whatever it had before.
  // SendAjaxResponse therefore tests the return value first.
  SetArrayItem(record->keeper, VOZU_KEEP_RESULT, &cell);
  return true;
}

// Serves the body readers of a response. The bytes are already collected, so the promise is
// settled before it is returned. Plain requests are turned away, as their result is built when
// they finish.
sxSlot* VOZU::SendAjaxResponse(AJAX* record, uint32_t type) {
  if (!record || record->kind == VOZU_AJAX_PLAIN || !machine) return nullptr;
  sxMachine* the = machine;
  record->responseType = uint16_t(type);
  bool built = record->bytes.count && BuildAjaxResult(record);
  STACK_GUARD guard(the);
  sxSlot value = {};
  value.kind = SX_UNDEFINED_KIND;
  if (built) {
    sxSlot* result = LayAjaxResult(record);
    if (result) value = *result;
    value.next = nullptr;
    // The test is on the record's kind: the Response of a fetch has a record of kind FETCH and
    // gets its value unwrapped.
    if (record->kind == VOZU_AJAX_STREAM) {
      sxSlot* wrapped = WrapWalkerResult(guard.Keep(&value), 1);
      if (wrapped) fxReference(the, &value, wrapped);
    }
  }
  // The value is guarded before the promise is allocated, since that allocation may start a
  // collection.
  sxSlot* kept = guard.Keep(&value);
  sxSlot* promise = fxNewPendingPromise(the);
  if (!promise) return nullptr;
  guard.Keep(promise, 0);
  fxSetPromiseResult(the, promise, kept, built ? 1 : 0);
  return promise;
}

void VOZU::CancelAjaxRequest(AJAX* record) {
  if (!record || record->state == VOZU_AJAX_DONE || record->state == VOZU_AJAX_CLOSED) return;
  // Closed first, so that traffic or a finish arriving while the document is cancelled is ignored.
  record->state = VOZU_AJAX_CLOSED;
  if (record->document && page) page->CancelScriptDocument(record->document);
  LetGoAjaxDocument(record);
  // The abort handler runs later as a task, when the document has already been let go.
  CallAjaxHook(record, VOZU_ON_ABORT, true);
}

// Reads the live document while there is one, then the copy made by LetGoAjaxDocument. Before any
// answer, and for a refused or opaque one, the status is 0.
int VOZU::LayAjaxStatus(AJAX* record) {
  if (!record || record->refused || record->opaque) return 0;
  return record->document ? record->document->status : record->released ? record->status : 0;
}

// Follows the same choice as the status. A list belonging to the document is good only until the
// document is let go, so callers should ask again instead of keeping the pointer.
LIST<BTKV>* VOZU::LayAjaxResponseHeaders(AJAX* record) {
  if (!record || record->refused || record->opaque) return nullptr;
  return record->document ? &record->document->headers : record->released ? &record->responseHeaders : nullptr;
}
