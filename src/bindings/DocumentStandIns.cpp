#include "bindings/DocumentStandIns.h"

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/Collections.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "bindings/NodeEvents.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

void AttributeGetProperty(sxMachine* the) {
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self, VOZU_CLASS_ATTR);
  uint16_t ID = JsTarget(the)->ID;
  if (cell && ID == SX_ID_NAME) {
    ATOM* name = static_cast<ATOM*>(cell->value.custom.data);
    if (name)
      JsReturnText(the, name->LayItem().data, int32_t(name->LayItem().count));
    else
      JsReturnEmptyText(the);
    return;
  }
  if (cell && ID == SX_ID_VALUE) {
    JsReturnObject(the, JsObjectOf(cell->value.custom.chain));
    return;
  }
  JsNodeGetProperty(the);
}

}  // namespace

const sxClassRecord _JsAttributeClass = {
    VOZU_CLASS_ATTR, VozuNameID(u"Attr"), nullptr, nullptr, nullptr, nullptr, AttributeGetProperty,
    JsNodeSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
