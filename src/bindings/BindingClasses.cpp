#include "bindings/BindingClasses.h"

#include "bindings/BindingConventions.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/Collections.h"
#include "bindings/DocumentStandIns.h"
#include "bindings/EventObjects.h"
#include "bindings/NodeClass.h"

namespace {

const sxClassRecord* const kRecords[] = {
    &_JsNodeClass, &_JsDocumentClass, &_JsElementClass, &_JsAttributeClass, &_JsRecordClass,
    &_JsCollectionClass, &_JsEventClass,
};

void Alias(sxMachine* the, const sxClassRecord& record, const char16_t* name) {
  fxBuildCustomAlias(the, &record, VozuNameID(name));
}

}  // namespace

void RegisterBindings() {
  for (const sxClassRecord* record : kRecords)
    for (int i = 0; i < VOZU_CLASS_COUNT; i++)
      if (VozuClassRecords[i] && VozuClassRecords[i]->code == record->code) VozuClassRecords[i] = record;
}

void JsBuildAliases(sxMachine* the) {
  for (const char16_t* name : JsEventAliases) Alias(the, _JsEventClass, name);
  for (const char16_t* name : JsRecordAliases) Alias(the, _JsRecordClass, name);
  for (const char16_t* name : JsCollectionAliases) Alias(the, _JsCollectionClass, name);
  Alias(the, _JsNodeClass, u"DocumentFragment");
}
