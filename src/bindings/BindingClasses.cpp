#include "bindings/BindingClasses.h"

#include "bindings/BindingConventions.h"
#include "bindings/BlobClass.h"
#include "bindings/CanvasContext.h"
#include "bindings/FontFaces.h"
#include "bindings/ChannelClass.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/DistantWindows.h"
#include "bindings/DocumentClass.h"
#include "bindings/ElementClass.h"
#include "bindings/Collections.h"
#include "bindings/EventObjects.h"
#include "bindings/LocationClass.h"
#include "bindings/NodeClass.h"
#include "bindings/WindowClass.h"
#include "bindings/StyleClasses.h"
#include "bindings/LocaleClass.h"
#include "bindings/MediaQueryClass.h"
#include "bindings/NavigatorClass.h"
#include "bindings/TextEncoding.h"
#include "bindings/UrlClass.h"
#include "bindings/FormDataClass.h"
#include "bindings/IndexedDbClass.h"
#include "bindings/RequestClass.h"
#include "bindings/StorageClass.h"
#include "bindings/StrangerClass.h"
#include "bindings/WorkerClass.h"

namespace {

const sxClassRecord* const kRecords[] = {
    &_JsGlobalClass, &_JsLocationClass, &_JsNodeClass, &_JsDocumentClass, &_JsElementClass, &_JsAttributeClass, &_JsRecordClass,
    &_JsCollectionClass, &_JsEventClass,
    // Style, token lists, data maps, observers, ranges and walkers.
    &_JsCustomDataClass, &_JsTopicSetClass, &_JsStyleClass, &_JsStyleSheetClass, &_JsSelectionClass,
    &_JsWalkerClass, &_JsObserverClass,
    // Data interfaces.
    &_JsUnicodeClass, &_JsBlobClass, &_JsSerializerClass, &_JsAnchorClass, &_JsLocaleClass,
    &_JsNavigatorClass, &_JsMimeClass, &_JsPluginClass, &_JsPerformanceClass,
    &_JsMediaQueryClass,
    // Requests, storage, form data and channels.
    &_JsAjaxClass, &_JsStorageClass, &_JsCatalogClass, &_JsMessengerClass, &_JsWorkspaceClass, &_JsStrangerClass, &_JsDistantWindowClass, &_JsDatabaseClass,
    // Canvas drawing.
    &_JsPainterClass, &_JsDrawMeanClass, &_JsRasterClass, &_JsFontFaceClass, &_JsMultimediaClass,
};

// Constants of a class are read on its objects too, not only on the constructor.
void CopyConstantsToPrototype(sxMachine* the, const sxClassRecord& record) {
  sxSlot* prototype = fxGetInstance(the, fxCell(the, SX_FIRST_CLASS_PROTOTYPE_CELL + record.code - SX_FIRST_CLASS_CODE));
  if (!prototype || !record.symbols) return;
  sxSlot* last = fxLastProperty(the, prototype);
  for (const uint16_t* pair = record.symbols; pair[0]; pair += 2)
    if (!fxOwnProperty(prototype, pair[0]))
      last = fxNextIntegerProperty(the, last, int16_t(pair[1]), pair[0], SX_BUILT_IN_DATA_FLAGS);
}

}  // namespace

void RegisterBindings() {
  for (const sxClassRecord* record : kRecords) VozuReplaceClass(record);
}

namespace {

// A program that links the bindings has them before its first page starts.
// Only record addresses are stored here; their contents are read when a
// page builds its classes.
struct REGISTRAR {
  REGISTRAR() { RegisterBindings(); }
} Registrar;

}  // namespace

void JsCompleteClasses(sxMachine* the) {
  CopyConstantsToPrototype(the, _JsNodeClass);
  CopyConstantsToPrototype(the, _JsAjaxClass);
  JsBuildWindowAccessors(the);
}
