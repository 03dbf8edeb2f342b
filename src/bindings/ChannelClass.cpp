/*
 * Gives scripts a pair of linked message ports and the channel object that hands them out. All
 * three objects share one class and differ by the sub-kind in their cell's ID. The constructor
 * links each port to the other and the channel to port1. Posting follows the port's link to find
 * the receiver and passes the text to the host; closing clears that link, after which the port
 * sends nothing.
 */
#include "bindings/ChannelClass.h"

#include "JSONText.h"
#include "bindings/BindingConventions.h"
#include "host/Channels.h"

namespace {

// The other end of a port (its data word), null once closed.
sxSlot* LinkOf(sxSlot* cell) { return cell ? cell->value.custom.chain : nullptr; }

void JsMessengerConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  HTML_NODE* node = host ? host->rootNode : nullptr;
  sxSlot* port1 = fxMakeCustomObject(the, VOZU_CLASS_MESSAGE_CHANNEL, JS_CHANNEL_PORT1, node, nullptr, nullptr);
  if (!port1) {
    JsReturnNull(the);
    return;
  }
  // Two more allocations follow while nothing else refers to port1, so it stays held until both
  // are done. A failure of either still releases it and returns null.
  fxHoldLocally(the, port1);
  sxSlot* port2 = fxMakeCustomObject(the, VOZU_CLASS_MESSAGE_CHANNEL, JS_CHANNEL_PORT2, node, nullptr, port1);
  sxSlot* channel = nullptr;
  if (port2) {
    // port2 was made with its link to port1; the way back can only be set now. The link lives in
    // the cell, the slot after the object's own.
    port1->next->value.custom.chain = port2;
    channel = fxMakeCustomObject(the, VOZU_CLASS_MESSAGE_CHANNEL, JS_CHANNEL, node, nullptr, port1);
  }
  fxStopHolding(the, port1);
  if (channel)
    JsReturnObject(the, channel);
  else
    JsReturnNull(the);
}

// Strings go as they are, objects as JSON text marked by a flag, and other values as their string
// conversion. A string over JS_TEXT_LIMIT still sends a message, with empty text.
void JsMessengerSendMessage(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_MESSAGE_CHANNEL);
  VOZU* host = VOZU::Of(the);
  if (!cell || cell->ID == JS_CHANNEL || !host || fxArgCount(the) < 1) return;
  sxSlot* other = LinkOf(cell);
  // A closed port sends nothing.
  if (!other) return;
  sxSlot* value = fxPush(the);
  *value = *JsArg(the, 0);
  // The copy brought along the argument slot's next pointer, which must not stay on the pushed
  // slot.
  value->next = nullptr;
  TEXT<char16_t> text;
  unsigned flags = VOZU_MESSAGE_PORT;
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(value, units, length)) {
    if (length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else if (JsObjectOf(value)) {
    flags |= VOZU_MESSAGE_JSON;
    sxSlot* json = fxJSONSerialize(the, value, SX_JSON_PLACEHOLDER_FLAG);
    if (JsTextOf(json, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else if (const sxUnit* converted = fxToString(the, value)) {
    text.Load(converted);
  }
  fxPop(the);
  // The receiving port's stored node decides which host gets the message; without a node it goes
  // to the sender's own host.
  HTML_NODE* node = static_cast<HTML_NODE*>(other->value.instance.data);
  VOZU* target = node ? JsHostOf(the, node) : host;
  host->SendRemoteMessage(text, target, other, nullptr, nullptr, flags);
}

void JsMessengerTerminate(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_MESSAGE_CHANNEL);
  if (cell && cell->ID != JS_CHANNEL) {
    // The barrier gets the old link, so it must run before the link is cleared.
    fxMarkLinkBarrier(the, cell->value.custom.chain);
    cell->value.custom.chain = nullptr;
  }
}

// The channel links only to port1, so port2 is read through port1's own link. On a port object
// both names give null.
void JsMessengerGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  bool first = ID && ID == JS_ID("port1");
  if (!ID || (!first && ID != JS_ID("port2"))) return;
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_MESSAGE_CHANNEL);
  sxSlot* port1 = cell && cell->ID == JS_CHANNEL ? LinkOf(cell) : nullptr;
  sxSlot* port = first ? port1 : port1 ? LinkOf(port1->next) : nullptr;
  if (port)
    JsReturnObject(the, port);
  else
    JsReturnNull(the);
}

void JsMessengerSetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (ID && (ID == JS_ID("port1") || ID == JS_ID("port2"))) JsResult(the)->kind = SX_NONE_KIND;
}

// Without a host cell, MessageChannel answers true and MessagePort false; otherwise the cell's
// sub-kind decides.
void JsMessengerResolveSpecies(sxMachine* the) {
  sxSlot* cell = JsHostCell(JsThis(the));
  uint16_t name = JsTarget(the)->ID;
  bool channel = cell && cell->kind == VOZU_CLASS_MESSAGE_CHANNEL;
  bool answer = false;
  if (name == JS_ID("MessagePort"))
    answer = channel && (cell->ID == JS_CHANNEL_PORT1 || cell->ID == JS_CHANNEL_PORT2);
  else if (name == JS_ID("MessageChannel"))
    answer = !cell || (channel && cell->ID == JS_CHANNEL);
  JsReturnBoolean(the, answer);
}

// The zero row ends the table. Channel objects share these methods, which is why both turn away
// the JS_CHANNEL sub-kind.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("postMessage"), 1, JsMessengerSendMessage}, {JS_ID("close"), 0, JsMessengerTerminate}, {0, 0, nullptr}};
  return rows;
}

}  // namespace

const sxClassRecord _JsMessengerClass = {
    VOZU_CLASS_MESSAGE_CHANNEL, VozuNameID(u"MessageChannel"), nullptr, Methods(), nullptr, nullptr,
    JsMessengerGetProperty, JsMessengerSetProperty, nullptr, JsMessengerResolveSpecies, JsMessengerConstruct, 0,
};
