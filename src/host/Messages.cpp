// postMessage between pages: the target-origin test, the queue of a host's
// arriving messages and their delivery as "message" events at the next
// dispatch of pending tasks, so that a script run's messages arrive in order
// after it ends.
#include "JSONText.h"
#include "host/Channels.h"
#include "host/HostEntry.h"
#include "host/ServiceKit.h"
#include "host/WorkerPages.h"
#include "html/HtmlRegistry.h"
#include "sys/Darevura.h"

using namespace vozu;

namespace {

// Null, empty and undecodable origins all come out as empty text. In SendRemoteMessage such an
// origin can't match a named target origin, so the message is dropped.
void DecodeOrigin(const char* origin, TEXT<char16_t>& out) {
  out.Clear();
  if (origin && *origin &&
      !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(origin), int(strlen(origin)), out))
    out.Clear();
}

// Origins compared unit by unit with A to Z taken as lower case.
bool SameOrigin(const TEXT<char16_t>& origin, const char16_t* wanted) {
  long i = 0;
  // Past its count the origin reads as zero, so a shorter text differs at the first extra unit of
  // the longer one: "ab" against "abc" fails at index 2.
  for (;; i++) {
    char16_t a = i < origin.count ? origin.data[i] : 0;
    char16_t b = wanted[i];
    if (a >= 'A' && a <= 'Z') a = char16_t(a | 0x20);
    if (b >= 'A' && b <= 'Z') b = char16_t(b | 0x20);
    if (a != b) return false;
    // Both texts end here. A zero unit inside the origin would also stop the loop, and the count
    // tells the two apart: a stop at 3 in an origin of 5 units is no match.
    if (!a) return i == origin.count;
  }
}

}  // namespace

// Nothing runs here; the message waits for DeliverRemoteMessages. The queue holds its own retain
// on the reference, given back after delivery or by FreeRemoteMessages, so the sender may let go
// of the object at once.
void VOZU::QueueRemoteMessage(const TEXT<char16_t>& data, const TEXT<char16_t>& origin, uint64_t sender,
                              sxSlot* reference, unsigned flags) {
  VOZU_MSSG message;
  message.data = data;
  message.origin = origin;
  message.sender = sender;
  message.reference = reference && machine ? fxRetainObject(machine, reference) : nullptr;
  message.flags = flags;
  remoteMessages.AppendItem(&message);
  tasksPending = 1;
}

// Tries the routes in order and takes the first that fits: a worker's mail to its creator, a host
// on the same machine, a ready host on another machine, then the client connection. With none of
// them the message is dropped silently.
void VOZU::SendRemoteMessage(TEXT<char16_t>& data, VOZU* target, sxSlot* source, SNPS_CLNT* client,
                             const char16_t* targetOrigin, unsigned flags) {
  if (!page) return;
  // From inside a worker page, to its creator.
  if (!target && (flags & VOZU_MESSAGE_FROM_WORKER)) {
    if (VOZU_WORKER_PAGE* worker = LayWorkerPage()) worker->SendMail(data, flags & VOZU_MESSAGE_JSON, false);
    return;
  }
  // A missing or empty target origin, or one that begins with a star, skips the test. A target
  // without a page has an empty origin and so fails a named one.
  if (target && targetOrigin && *targetOrigin && *targetOrigin != u'*') {
    TEXT<char16_t> theirs;
    DecodeOrigin(target->page ? target->page->LayOrigin() : nullptr, theirs);
    if (!SameOrigin(theirs, targetOrigin)) return;
  }
  TEXT<char16_t> origin;
  DecodeOrigin(page->LayOrigin(), origin);
  // Only on a shared machine can the source object go along, because a slot belongs to the machine
  // that made it.
  if (target && target->machine && target->machine == machine) {
    target->QueueRemoteMessage(data, origin, serial, source, flags);
    return;
  }
  // A frame page of another origin is served on this thread: its host is
  // reached directly, no object of this machine crossing.
  if (!client && target && target->machine && target->ready) {
    target->QueueRemoteMessage(data, origin, serial, nullptr, flags);
    return;
  }
  if (!client) return;
  SNPS_MSSG message;
  message.data = data;
  message.origin = origin;
  message.messageFlags = flags;
  DarevuraSendRequest(client, message, nullptr);
}

// Takes in what the client route of SendRemoteMessage sent. True means queued, not yet delivered;
// a body that can't be read queues nothing.
bool VOZU::ReceiveRemoteMessage(const unsigned char* body, long length, VOZU_PAGE* peer) {
  (void)peer;
  SNPS_MSSG message;
  if (!VozuReadMessage(body, length, message)) return false;
  // The peer's window lives on another machine: its messages name no source.
  QueueRemoteMessage(message.data, message.origin, 0, nullptr, message.messageFlags);
  return true;
}

int VOZU::DeliverRemoteMessages() {
  // The count is fixed before any listener runs. With three messages queued and a listener that
  // posts a fourth, this call delivers three and the fourth waits for the next dispatch, so pages
  // that answer each other can't keep the loop going. The test of first ends it early if a
  // listener empties the list.
  int count = remoteMessages.LayItemCount();
  int delivered = 0;
  for (int i = 0; i < count && remoteMessages.first; i++) {
    // Off the list before delivery: a listener may post more, or free the host.
    VOZU_MSSG message = remoteMessages.first->item;
    remoteMessages.RemoveNode(remoteMessages.first);
    if (TakeRemoteMessage(message.data.data ? message.data.data : u"", message.origin.data, message.sender,
                          message.reference, message.flags))
      delivered++;
    // Gives back the retain made in QueueRemoteMessage, whether or not anything took the message.
    if (message.reference && machine) fxReleaseObject(machine, message.reference);
  }
  return delivered;
}

int VOZU::TakeRemoteMessage(const char16_t* data, const char16_t* origin, uint64_t sender, sxSlot* reference,
                            unsigned flags) {
  // The message is already off the list, so a host that isn't ready loses it rather than getting
  // it later.
  if (!ready || !machine) return 0;
  sxMachine* the = machine;
  // From a worker: only while its record lives, to its Worker object.
  if (flags & VOZU_MESSAGE_FROM_WORKER) {
    // For a worker's message the sender number is the key of the worker's record, not the serial
    // of a host.
    VOZU_WRKR* record = FindWorkspace(sender);
    return record ? TakeWorkerMessage(record, data, origin, flags) : 0;
  }
  // The value stays on the stack while the event runs.
  sxSlot* mark = the->stack;
  sxSlot* value = fxPush(the);
  // Set before any engine call, so data that doesn't parse as JSON arrives as null.
  value->kind = SX_NULL_KIND;
  long length = VozuLength(data);
  if (flags & VOZU_MESSAGE_JSON) {
    Enter(0, false, 0, [&]() -> int {
      if (sxSlot* parsed = fxParseJSONString(the, data, int32_t(length))) fxReference(the, value, parsed);
      return 1;
    });
  } else {
    Enter(0, false, 0, [&]() -> int {
      fxCopyString(the, value, data, int32_t(length));
      return 1;
    });
  }
  int result = 0;
  sxSlot* port = reference;
  // A message for a port calls that port's onmessage handler directly and never reaches the
  // window's listeners. Without a callable handler the result is 0.
  if ((flags & VOZU_MESSAGE_PORT) && port && ClassOf(port) == VOZU_CLASS_MESSAGE_CHANNEL) {
    result = Enter(0, false, 0, [&]() -> int {
      sxSlot handler;
      if (!ReadProperty(the, port, u"onmessage", &handler) || !fxIsFunction(InstanceOf(&handler))) return 0;
      sxSlot* event = fxMakeObject(the);
      STACK_GUARD guard(the);
      guard.Keep(event, 0);
      sxSlot* last = fxNextStringXProperty(the, fxLastProperty(the, event), u"message", fxID(the, u"type"), 0);
      fxNextSlotProperty(the, last, value, fxID(the, u"data"), 0);
      sxSlot argument;
      fxReference(the, &argument, event);
      int called = fxCallFunction(the, InstanceOf(&handler), window, 1, &argument, nullptr);
      if (!called) ReportEscape();
      return called;
    });
  } else {
    EVNT_TRCK track;
    track.target = rootNode;
    unsigned hook = HTML_RGST::FindHook(u"ONMESSAGE");
    // With no hook number of its own, the event is told apart by its name instead.
    if (!hook) {
      hook = HTML_HOOK_OTHER;
      track.name.Load(u"message");
    }
    track.origin.Load(origin ? origin : u"");
    track.sender = sender;
    track.firstValue = *value;
    // The copied slot brought along its link to the neighbouring stack slot, which has no meaning
    // outside the stack.
    track.firstValue.next = nullptr;
    result = ExecuteHook(hook, track, VOZU_NO_BUBBLE | VOZU_OWN_DOCUMENT) > 0;
  }
  // Drops the value and anything left above it. A listener may have ended the machine, and then
  // its stack must not be touched.
  if (machine) the->stack = mark;
  return result;
}

void VOZU::FreeRemoteMessages() {
  for (auto it = remoteMessages.Top(); it; ++it)
    if (it->reference && machine) fxReleaseObject(machine, it->reference);
  remoteMessages.Erase();
}

// The value of a message's data: parsed JSON (an object or array, else
// null) or a string; left on the stack.
sxSlot* VOZU::PushMessageValue(const char16_t* data, unsigned flags) {
  // The caller must have a machine, and must save the stack position first and restore it when
  // done; the returned slot is valid only until then.
  sxMachine* the = machine;
  sxSlot* value = fxPush(the);
  value->kind = SX_NULL_KIND;
  long length = VozuLength(data);
  Enter(0, false, 0, [&]() -> int {
    if (!(flags & VOZU_MESSAGE_JSON))
      fxCopyString(the, value, data, int32_t(length));
    else if (sxSlot* parsed = fxParseJSONString(the, data, int32_t(length)))
      fxReference(the, value, parsed);
    return 1;
  });
  return value;
}

// An error goes only to the worker's onerror handler, with data as its message text; other
// messages go to the listeners in the worker's record. TakeRemoteMessage has already checked the
// machine.
int VOZU::TakeWorkerMessage(VOZU_WRKR* record, const char16_t* data, const char16_t* origin, unsigned flags) {
  sxMachine* the = machine;
  sxSlot* mark = the->stack;
  bool error = (flags & VOZU_MESSAGE_ERROR) != 0;
  sxSlot* value = error ? nullptr : PushMessageValue(data, flags);
  // The functions to call, kept alive while they run: a listener may
  // remove the others.
  sxSlot* functions[64];
  int count = 0;
  if (error) {
    sxSlot handler;
    if (ReadProperty(the, record->worker, u"onerror", &handler) && fxIsFunction(InstanceOf(&handler)))
      functions[count++] = fxRetainObject(the, InstanceOf(&handler));
  } else {
    unsigned hook = HTML_RGST::FindHook(u"ONMESSAGE");
    // The functions are gathered before any is called, so a listener added during this event first
    // hears the next one. Gathering stops at 64, the size of the array.
    for (auto it = record->listeners.Top(); it && count < 64; ++it)
      if (it->hook == hook && it->function) functions[count++] = fxRetainObject(the, it->function);
  }
  EVNT_TRCK track;
  track.name.Load(error ? u"error" : u"message");
  track.origin.Load(origin ? origin : u"");
  track.data.Load(origin ? origin : u"");
  track.target = rootNode;
  track.hook = uint8_t(HTML_RGST::FindHook(error ? u"ONERROR" : u"ONMESSAGE"));
  if (value) {
    track.firstValue = *value;
    track.firstValue.next = nullptr;
  }
  // Read out now, as nothing below uses the record again: a listener may do away with it.
  sxSlot* worker = record->worker;
  int called = 0;
  Enter(0, true, 0, [&]() -> int {
    sxSlot* event = fxMakeCustomObject(the, VOZU_CLASS_EVENT, track.hook, nullptr, &track, nullptr);
    STACK_GUARD guard(the);
    guard.Keep(event, 0);
    track.event = event;
    sxSlot* last = fxNextStringXProperty(the, fxLastProperty(the, event), error ? u"error" : u"message",
                                         fxID(the, u"type"), 0);
    sxSlot cell;
    fxNull(the, &cell);
    if (document) fxReference(the, &cell, document);
    last = fxNextSlotProperty(the, last, &cell, fxID(the, u"target"), 0);
    if (error) {
      fxCopyString(the, &cell, data, int32_t(VozuLength(data)));
      fxNextSlotProperty(the, last, &cell, fxID(the, u"message"), 0);
    } else {
      fxReference(the, &track.secondValue, worker);
      track.secondValue.next = nullptr;
    }
    sxSlot argument;
    fxReference(the, &argument, event);
    // A call that fails is reported and the rest still run: of three listeners with the second
    // throwing, called ends at 2.
    for (int i = 0; i < count; i++)
      if (fxCallFunction(the, functions[i], window, 1, &argument, nullptr))
        called++;
      else
        ReportEscape();
    return 1;
  });
  if (machine) {
    // The event points at track, a local of this call, and script may keep the event. The pointer
    // is cleared before track goes.
    if (track.event && track.event->next && track.event->next->kind == VOZU_CLASS_EVENT)
      track.event->next->value.custom.data = nullptr;
    for (int i = 0; i < count; i++) fxReleaseObject(the, functions[i]);
    the->stack = mark;
  }
  return called > 0;
}
