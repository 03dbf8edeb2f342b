#include "bindings/BindingClasses.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventObjects.h"

namespace {

const sxClassRecord* const kRecords[] = {
    &_JsEventClass,
};

}  // namespace

void RegisterBindings() {
  for (const sxClassRecord* record : kRecords)
    for (int i = 0; i < VOZU_CLASS_COUNT; i++)
      if (VozuClassRecords[i] && VozuClassRecords[i]->code == record->code) VozuClassRecords[i] = record;
}

void JsBuildAliases(sxMachine* the) {
  for (const char16_t* name : JsEventAliases) fxBuildCustomAlias(the, &_JsEventClass, VozuNameID(name));
}
