#include "bindings/StrangerClass.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "host/Channels.h"

namespace {

// The key of the hook's target: a name, or an element (ID 0 and an index).
bool TargetKey(sxMachine* the, uint16_t* ID, int32_t* index) {
  const sxSlot* target = JsTarget(the);
  *ID = target->ID;
  *index = !target->ID && target->kind == SX_INTEGER_KIND ? target->value.integer : -1;
  return *ID || *index >= 0;
}

void JsStrangerGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  uint16_t ID;
  int32_t index;
  if (!host || !TargetKey(the, &ID, &index)) return;
  sxSlot answer = {};
  host->RequestScript(VOZU_OP_GET, JsThis(the), ID, index, nullptr, 0, nullptr, &answer);
  sxSlot* result = JsResult(the);
  result->kind = answer.kind;
  result->value = answer.value;
}

// Not reported handled: the engine also keeps the value as the proxy's own
// property, which later reads find first.
void JsStrangerSetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  uint16_t ID;
  int32_t index;
  if (!host || !TargetKey(the, &ID, &index)) return;
  sxSlot* value = fxPush(the);
  *value = *JsResult(the);
  value->next = nullptr;
  sxSlot* held = fxPush(the);
  held->kind = SX_UNDEFINED_KIND;
  sxSlot* self = JsThis(the);
  host->RequestScript(VOZU_OP_GET, self, ID, index, nullptr, 0, nullptr, held);
  unsigned op = value->kind == SX_UNDEFINED_KIND ? VOZU_OP_DELETE
                : held->kind == SX_UNDEFINED_KIND ? VOZU_OP_DEFINE
                                                  : VOZU_OP_SET;
  host->RequestScript(op, self, ID, index, nullptr, 1, value, nullptr);
  fxPop(the);
  fxPop(the);
}

// The engine's walk of the proxy's names: the first step asks the peer for
// them and keeps the list with the proxy's record; each next step hands out
// one; the last frees the list. A record dropped meanwhile (the channel
// closed) ends the walk.
void JsStrangerEnumerate(sxMachine* the) {
  sxSlot* state = JsResult(the);
  int32_t step = JsTarget(the)->value.integer;
  VOZU* host = VOZU::Of(the);
  VOZU_STRG* record = VOZU::StrangerOf(JsThis(the));
  auto* list = static_cast<std::vector<uint16_t>*>(state->value.words.w0);
  state->ID = 0;
  state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
  if (step == 0) {
    state->value.words.w0 = nullptr;
    if (!host || !record) return;
    auto names = std::make_unique<std::vector<uint16_t>>();
    if (!host->StrangerNames(JsThis(the), *names) || names->empty()) return;
    // The request may have closed the channel.
    record = VOZU::StrangerOf(JsThis(the));
    if (!record) return;
    std::reverse(names->begin(), names->end());  // handed out from the back
    state->value.words.w0 = names.get();
    record->walks.push_back(std::move(names));
    return;
  }
  auto walk = record ? std::find_if(record->walks.begin(), record->walks.end(),
                                    [list](const std::unique_ptr<std::vector<uint16_t>>& w) { return w.get() == list; })
                     : std::vector<std::unique_ptr<std::vector<uint16_t>>>::iterator();
  if (!record || walk == record->walks.end()) {
    state->value.words.w0 = nullptr;
    return;
  }
  if (step == 1 && !list->empty()) {
    state->ID = list->back();
    list->pop_back();
    return;
  }
  record->walks.erase(walk);
  state->value.words.w0 = nullptr;
}

}  // namespace

const sxClassRecord _JsStrangerClass = {
    VOZU_CLASS_STRANGER, VozuNameID(u"_JSM_Stranger_"), nullptr, nullptr, nullptr, nullptr,
    JsStrangerGetProperty, JsStrangerSetProperty, JsStrangerEnumerate, nullptr, JsEmptyConstructor, 0,
};
