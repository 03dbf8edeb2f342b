/*
 * Lets scripts read the address of a page's document, load another document and reload the current
 * one. The property hooks look the name's ID up in one shared table; an index or an unlisted name
 * returns at once with the result untouched. Reads decode the page's UTF-8 address, then hand it
 * over whole or let the host cut out one part. Writes to href and the assign and replace methods
 * meet in one navigation step, which acts on the page of `this`.
 */
#include "bindings/LocationClass.h"

#include <unordered_map>

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "core/Unicode.h"

namespace {

enum PART : uint8_t { L_HREF, L_PART, L_ORIGIN };

// The page of the call and its host: the node of `this`, else the window's.
VOZU* HostOfCall(sxMachine* the) {
  HTML_NODE* node = JsThisNode(the);
  return node ? JsHostOf(the, node) : VOZU::Of(the);
}

// The page's document address, decoded; empty when it does not decode.
void Address(VOZU* host, TEXT<char16_t>& text) {
  text.Load(u"", 0);
  const char* bytes = host && host->page ? host->page->LayAddress() : nullptr;
  if (!bytes || !*bytes) return;
  if (!UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(strlen(bytes)), text))
    text.Load(u"", 0);
}

// The names the hooks answer; the others reach the object's own properties.
struct NAMES {
  std::unordered_map<uint16_t, bool> read;   // true: the whole address
  std::unordered_map<uint16_t, bool> write;  // true: navigates
  NAMES() {
    read[VozuNameID(u"href")] = true;
    // The address parts are in the write table too, marked false, so assigning to one is taken up
    // by the set hook but loads nothing.
    for (const char16_t* name : {u"protocol", u"host", u"hostname", u"port", u"pathname", u"search", u"hash",
                                 u"origin"}) {
      read[VozuNameID(name)] = false;
      write[VozuNameID(name)] = false;
    }
    write[VozuNameID(u"href")] = true;
    // Key 0 is dropped so that a name whose ID came out as 0 leaves no entry behind.
    read.erase(0);
    write.erase(0);
  }
};

const NAMES& Names() {
  static const NAMES names;
  return names;
}

void Navigate(sxMachine* the, const sxUnit* units, int32_t length) {
  VOZU* host = HostOfCall(the);
  // A text over the limit is dropped whole; a shortened address would lead to a different
  // document.
  if (!host || !host->page || length > JS_TEXT_LIMIT) return;
  TEXT<char16_t> address(units, length);
  VOZU* running = VOZU::Of(the);
  JsFetchDocument(running ? running : host, host->page, address, nullptr, nullptr, 0);
}

void JsLocationGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  if (!target->ID || target->value.integer >= 0) return;
  auto found = Names().read.find(target->ID);
  if (found == Names().read.end()) return;
  VOZU* host = HostOfCall(the);
  TEXT<char16_t> address, part;
  Address(host, address);
  if (found->second) {
    JsReturnText(the, address.data, int32_t(address.count));
    return;
  }
  // A missing host, an address that does not decode and a failed split all give an empty string,
  // so scripts can go on using string methods on the part.
  if (!host || !address.count || !host->ExplodeAddress(address.data, target->ID, part)) {
    JsReturnEmptyText(the);
    return;
  }
  JsReturnText(the, part.data, int32_t(part.count));
}

void JsLocationSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  if (!target->ID || target->value.integer >= 0) return;
  auto found = Names().write.find(target->ID);
  if (found == Names().write.end()) return;
  sxSlot* value = JsResult(the);
  if (found->second) {
    const sxUnit* units = u"";
    int32_t length = 0;
    // A value that is not text navigates to the empty address here, whereas assign and replace do
    // nothing with such an argument.
    if (!JsTextOf(value, units, length)) {
      units = u"";
      length = 0;
    }
    Navigate(the, units, length);
  }
  // Listed names end here with the value emptied; unlisted ones returned earlier with it intact,
  // which lets them become own properties.
  value->kind = SX_NONE_KIND;
}

void JsLocationReplace(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(JsArg(the, 0), units, length)) Navigate(the, units, length);
}

void JsLocationReload(sxMachine* the) {
  VOZU* host = HostOfCall(the);
  VOZU* running = VOZU::Of(the);
  if (!host || !host->page || !JsWindowHooks().reload) return;
  // The flag moves into the high bits: a user flag of 1 becomes 1 << 16 = 65536, and 0 stays 0.
  unsigned user = running ? running->userInitiated : 0;
  JsWindowHooks().reload(host->page, user << JS_RELOAD_USER_SHIFT);
}

void JsLocationToString(sxMachine* the) {
  TEXT<char16_t> address;
  Address(HostOfCall(the), address);
  JsReturnText(the, address.data, int32_t(address.count));
}

const sxBuilder* LocationMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("assign"), 1, JsLocationReplace},
      {JS_ID("replace"), 1, JsLocationReplace},
      {JS_ID("reload"), 0, JsLocationReload},
      {JS_ID("toString"), 0, JsLocationToString},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsLocationClass = {
    VOZU_CLASS_LOCATION, VozuNameID(u"Location"), nullptr, LocationMethods(), nullptr, nullptr,
    JsLocationGetProperty, JsLocationSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
