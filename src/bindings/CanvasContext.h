// CanvasRenderingContext2D (class 65): a page script's 2D drawing on a
// canvas element, a thin face over the canvas painter (SVGP) of the
// element's picture. Paths build the painter's current path, painting calls
// add figures, properties read and write the painter's numbered settings;
// the picture renders the figures when the page builds it.
#pragma once
#include <cstdint>

#include "Objects.h"
#include "bindings/BindingConventions.h"
#include "bindings/PathNumbers.h"
#include "core/Text.h"

class SVGP;
class PCTR;
class HTML_ELMT;

enum : int {
  JS_CLASS_IMAGE_DATA = 67,
};

// Sub-kinds of class 66: a Path2D, a gradient, a pattern.
enum : uint16_t {
  JS_DRAW_PATH = 1,
  JS_DRAW_GRADIENT = 2,
  JS_DRAW_PATTERN = 3,
};

// Context sub-kind bit: a picture of another origin was drawn, so pixels
// cannot be read back.
enum : uint16_t { JS_CANVAS_TAINTED = 0x1 };

// The widest ImageData: its width lives in the 16-bit sub-kind.
constexpr int32_t JS_IMAGE_DATA_MAX_WIDTH = 65535;

extern const sxClassRecord _JsPainterClass;
extern const sxClassRecord _JsDrawMeanClass;
extern const sxClassRecord _JsRasterClass;

// The canvas number rule: references stand for their instance, an instance
// for its first property; strings read with '.' as the decimal separator
// (at most 63 units); NaN, infinities and anything else give 0.
double JsCanvasNumberOf(const sxSlot* cell);
// A string argument copied whole (a text past the limit counts as empty);
// false when the cell is no string.
bool JsCanvasTextOf(const sxSlot* cell, TEXT<char16_t>& text);

// The picture of an element that shows one (a canvas or an image), null
// for any other node.
PCTR* JsElementPicture(HTML_ELMT* element);
// Renders a picture that holds no rendering yet, and a canvas's again when
// it was drawn on or resized since; false when it cannot.
bool JsEnsurePicture(PCTR* picture);
// The context object kept by a canvas element's object, null before
// getContext made one.
sxSlot* JsCanvasContextOf(sxMachine* the, sxSlot* element);

// The text of a Path2D object; false for any other value.
bool JsPathText(const sxSlot* cell, TEXT<char16_t>& text);
// Corner radii of roundRect from a number or an Array of one, two or four
// numbers (top-left, top-right, bottom-right, bottom-left); other lengths
// give 0.
void JsCanvasRadii(sxMachine* the, const sxSlot* cell, double radii[4]);
