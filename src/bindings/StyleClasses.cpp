/*
 * Gives the observer class its listed second names and the selection class the name Range.
 */
#include "bindings/StyleClasses.h"

#include "host/ScriptHost.h"

void JsBuildStyleAliases(sxMachine* the) {
  for (const char16_t* name : JsObserverAliases) fxBuildCustomAlias(the, &_JsObserverClass, VozuNameID(name));
  fxBuildCustomAlias(the, &_JsSelectionClass, VozuNameID(u"Range"));
}
