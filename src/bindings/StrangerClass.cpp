#include "bindings/StrangerClass.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "host/Channels.h"

namespace {

void JsStrangerGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  uint16_t ID = JsTarget(the)->ID;
  if (!host || !ID) return;
  sxSlot answer = {};
  host->RequestScript(VOZU_OP_GET, JsThis(the), ID, nullptr, 0, nullptr, &answer);
  sxSlot* result = JsResult(the);
  result->kind = answer.kind;
  result->value = answer.value;
}

// Not reported handled: the engine also keeps the value as the proxy's own
// property, which later reads find first.
void JsStrangerSetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  uint16_t ID = JsTarget(the)->ID;
  if (!host || !ID) return;
  sxSlot* value = fxPush(the);
  *value = *JsResult(the);
  value->next = nullptr;
  sxSlot* held = fxPush(the);
  held->kind = SX_UNDEFINED_KIND;
  sxSlot* self = JsThis(the);
  host->RequestScript(VOZU_OP_GET, self, ID, nullptr, 0, nullptr, held);
  unsigned op = value->kind == SX_UNDEFINED_KIND ? VOZU_OP_DELETE
                : held->kind == SX_UNDEFINED_KIND ? VOZU_OP_DEFINE
                                                  : VOZU_OP_SET;
  host->RequestScript(op, self, ID, nullptr, 1, value, nullptr);
  fxPop(the);
  fxPop(the);
}

}  // namespace

const sxClassRecord _JsStrangerClass = {
    VOZU_CLASS_STRANGER, VozuNameID(u"_JSM_Stranger_"), nullptr, nullptr, nullptr, nullptr,
    JsStrangerGetProperty, JsStrangerSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
