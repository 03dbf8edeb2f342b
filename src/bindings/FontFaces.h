// FontFace (class 75) with the document's font set, and MediaStream
// (class 76) with its aliases MediaSource, MediaStreamTrack and SourceBuffer.
#pragma once
#include "Objects.h"
#include "bindings/BindingConventions.h"
#include "bindings/CanvasContext.h"

class HTML_NODE;

enum : int { JS_CLASS_FONT_FACE = 75 };

// Sub-kinds of class 76.
enum : uint16_t {
  JS_MEDIA_STREAM = 1,  // a stream or a track
  JS_MEDIA_SOURCE = 2,
  JS_MEDIA_SOURCE_BUFFER = 3,
};

extern const sxClassRecord _JsFontFaceClass;
extern const sxClassRecord _JsMultimediaClass;

// The document's font set: an object with `load(font)`, the `ready`
// Promise and `status`; load registers the font text's family with the
// page's style manager and asks for it.
sxSlot* JsMakeDocumentFontSet(sxMachine* the, HTML_NODE* root);
// Settles a FontFace's loaded Promise once its font arrived (with the face)
// or failed (rejected with it).
void JsSettleFontFace(VOZU* host, sxSlot* face, int loaded);
