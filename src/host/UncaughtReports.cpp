// What no script caught, written to the script console as a line of its
// page: a value an entry's jump ended with, and a promise rejected with no
// handler by the time the page's queued work ran out. A rejected promise
// waits in a list until then, and a handler added meanwhile takes it off.
#include <cstdio>

#include "host/HostEntry.h"
#include "host/ServiceKit.h"
#include "host/WorkerPages.h"

using namespace vozu;

namespace {

// An own data property "message" of an object, or the value itself when
// it is a string: no getter runs here.
void ThrownMessage(sxSlot* value, TEXT<char16_t>& text) {
  sxSlot* object = InstanceOf(value);
  sxSlot* message = object ? fxOwnProperty(object, SX_ID_MESSAGE) : value;
  if (IsString(message)) text.Load(UnitsOf(message), VozuLength(UnitsOf(message)));
}

// The text of a value that is neither object nor string and converts
// without running script: a number, a boolean, undefined or null.
bool PlainValueText(sxMachine* the, sxSlot* value, TEXT<char16_t>& text) {
  switch (value->kind) {
    case SX_UNDEFINED_KIND:
    case SX_NULL_KIND:
    case SX_BOOLEAN_KIND:
    case SX_INTEGER_KIND:
    case SX_NUMBER_KIND: {
      sxSlot* copy = fxPush(the);
      copy->kind = value->kind;
      copy->value = value->value;
      if (sxUnit* units = fxToString(the, copy)) text.Append(units, fxstrlen(units));
      fxPop(the);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void VOZU::WriteUncaught(const char16_t* lead, sxSlot* value, uint32_t place, const TEXT<char16_t>* script) {
  sxMachine* the = machine;
  TEXT<char16_t> line(lead);
  if (value) {
    // The error's name (a data property along its prototypes) and message.
    TEXT<char16_t> text;
    ThrownMessage(value, text);
    sxSlot* object = InstanceOf(value);
    sxSlot* name = nullptr;
    for (sxSlot* at = object; at && !IsString(name); at = at->value.instance.prototype)
      name = fxOwnProperty(at, SX_ID_NAME);
    if (IsString(name)) {
      line.Append(UnitsOf(name), VozuLength(UnitsOf(name)));
      if (text.count) line.Append(u": ");
    }
    line.Append(text);
    if (!object && !IsString(value) && !PlainValueText(the, value, line)) line.Append(u"a value that is no error");
  } else {
    line.Append(u"The script ran too long");
  }
  const uint16_t path = uint16_t(place >> 16);
  const sxUnit* where = path ? fxName(the, path) : nullptr;
  if (where && *where) {
    // The script and line of the code, from its line records.
    line.Append(u" (in ");
    line.Append(reinterpret_cast<const char16_t*>(where), VozuLength(where));
    char digits[24];
    int count = std::snprintf(digits, sizeof digits, ", line %u)", unsigned(place & 0xFFFF));
    line.Append(digits, count);
  } else if (script && script->count) {
    line.Append(u" (in ");
    line.Append(*script);
    line.Append(u")");
  }
  WriteConsole(page, line.data, long(line.count));
}

void VOZU::ReportEscape() {
  if (!machine) return;
  sxMachine* the = machine;
  bool late = VozuMachineSeconds(the) > the->deadline;
  sxSlot* value = fxCell(the, SX_EXCEPTION_CELL);
  // A worker's creator hears of it through its onerror.
  if (VOZU_WORKER_PAGE* worker = LayWorkerPage()) {
    TEXT<char16_t> text;
    if (late)
      text.Load(u"The script ran too long");
    else
      ThrownMessage(value, text);
    worker->ReportUncaught(text);
    return;
  }
  TEXT<char16_t> script;
  NameScript(currentScript, script);
  WriteUncaught(u"Uncaught ", late ? nullptr : value, late ? 0 : fxCodePlace(the), &script);
}

// ---- rejections no handler took ------------------------------------------------------

void VOZU::TrackRejection(sxMachine* the, sxSlot* promise, sxSlot* reason) {
  VOZU* host = Of(the);
  if (!host || !promise) return;
  if (!reason) {
    // A handler came before the report: nothing to tell.
    for (auto* node = host->rejections.first; node; node = node->next)
      if (node->item.promise == promise) {
        VOZU_RJCT record = node->item;
        host->rejections.RemoveNode(node);
        host->FreeRejection(record);
        return;
      }
    return;
  }
  for (auto* node = host->rejections.first; node; node = node->next)
    if (node->item.promise == promise) return;
  VOZU_RJCT record = {promise, host->CopyArguments(reason, 1), fxCodePlace(the), 0};
  if (!record.reason) return;
  if (host->rejections.LayItemCount() >= VOZU_REJECTION_LIMIT || !host->rejections.AppendItem(&record)) {
    // No room to wait for a handler: told now.
    host->WriteUncaught(u"Uncaught (in promise) ", record.reason, record.place, nullptr);
    host->ReleaseArguments(record.reason, 1);
    return;
  }
  fxRetainObject(the, promise);
}

void VOZU::FreeRejection(VOZU_RJCT& record) {
  if (machine) fxReleaseObject(machine, record.promise);
  ReleaseArguments(record.reason, 1);
  record.promise = record.reason = nullptr;
}

void VOZU::ReportRejections() {
  if (!rejections.first || !machine) return;
  // Queued work (promise jobs among it) may yet add a handler; a page whose
  // work never runs out is told after so many rounds.
  const bool drained = !tasks.first;
  auto* node = rejections.first;
  while (node) {
    auto* next = node->next;
    if (drained || ++node->item.rounds >= VOZU_REJECTION_ROUNDS) {
      VOZU_RJCT record = node->item;
      rejections.RemoveNode(node);
      WriteUncaught(u"Uncaught (in promise) ", record.reason, record.place, nullptr);
      FreeRejection(record);
    }
    node = next;
  }
}

void VOZU::EmptyRejections() {
  for (auto it = rejections.Top(); it; ++it) FreeRejection(*it);
  rejections.Erase();
}
