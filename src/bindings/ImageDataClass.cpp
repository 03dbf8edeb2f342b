// ImageData (class 67) and the context's pixel methods: a width (the
// sub-kind), a height (the first data word) and a Uint8Array of R, G, B, A
// bytes (the second data word), exchanged byte for byte with the canvas
// picture's pixmap (bytes A, R, G, B).
#include <cstring>
#include <vector>

#include "bindings/CanvasContext.h"
#include "docs/PictureHandler.h"
#include "host/HostPage.h"
#include "host/ServiceKit.h"
#include "html/HtmlElement.h"
#include "svg/CanvasPainter.h"

namespace {

// The unpacked form of an ImageData object's cell. The array is borrowed from that object, not
// held, and the zeros and the null are what a caller sees after RasterOf has failed.
struct RASTER {
  int32_t width = 0, height = 0;
  sxSlot* array = nullptr;
};

// Undoes the packing of MakeRaster. On failure the raster is left untouched, so
// JsRasterGetProperty can go on with the defaults. A true result does not promise an array:
// callers that need the bytes test it themselves.
bool RasterOf(const sxSlot* value, RASTER& raster) {
  sxSlot* cell = JsHostCell(JsObjectOf(value), JS_CLASS_IMAGE_DATA);
  if (!cell) return false;
  raster.width = cell->ID;
  raster.height = int32_t(reinterpret_cast<intptr_t>(cell->value.custom.data));
  raster.array = JsObjectOf(cell->value.custom.chain);
  return true;
}

// The byte count of an image, 0 when it cannot be held.
int64_t ByteCount(int64_t width, int64_t height) {
  // The width has a bound of its own because MakeRaster narrows it to the 16-bit sub-kind.
  if (width <= 0 || height <= 0 || width > JS_IMAGE_DATA_MAX_WIDTH) return 0;
  int64_t bytes = width * height * 4;
  // Dividing back checks the product: 10 by 5 gives 200 bytes, and 200 / 4 / 10 is 5 again.
  return bytes / 4 / width == height && bytes <= JS_TEXT_LIMIT ? bytes : 0;
}

// The size must have passed ByteCount before. The array is held while the object is made, since
// nothing else need refer to it yet; the object itself comes back unheld.
sxSlot* MakeRaster(sxMachine* the, int32_t width, int32_t height, sxSlot* array) {
  fxHoldLocally(the, array);
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_IMAGE_DATA, uint16_t(width), nullptr,
                                      reinterpret_cast<void*>(intptr_t(height)), array);
  fxStopHolding(the, array);
  return object;
}

// A new ImageData of those bytes (zeros when none are given); null when it
// cannot be made.
sxSlot* NewRaster(sxMachine* the, int32_t width, int32_t height, const unsigned char* bytes) {
  VOZU* host = VOZU::Of(the);
  int64_t count = ByteCount(width, height);
  if (!host || !count) return nullptr;
  // Declared outside the branch so that the zeros still live when MakeBytePool reads them through
  // the pointer.
  std::vector<unsigned char> zeros;
  if (!bytes) {
    zeros.assign(size_t(count), 0);
    bytes = zeros.data();
  }
  sxSlot* array = host->MakeBytePool(bytes, long(count));
  return array ? MakeRaster(the, width, height, array) : nullptr;
}

// The picture rule: `this` is a 2D context whose canvas has a rendered
// picture, its pixmap of four bytes per pixel.
PXMP* ContextPixmap(sxMachine* the, sxSlot*& contextCell) {
  // The cell is handed out before the checks, so a caller may rely on it only when a pixmap came
  // back.
  contextCell = JsThisCell(the, JS_CLASS_CANVAS_CONTEXT);
  sxSlot* self = JsThis(the);
  if (!contextCell || !self) return nullptr;
  PCTR* picture = JsElementPicture(static_cast<HTML_ELMT*>(self->value.instance.data));
  if (!picture || !JsEnsurePicture(picture)) return nullptr;
  PXMP* pixmap = picture->LayImage();
  if (!pixmap->IsValid()) return nullptr;
  // The canvas's own pixmap is converted in place: the copy loops step four bytes per pixel and
  // expect alpha in the first.
  if (!pixmap->IsFullTinted() && !pixmap->ConvertModel(FullTint)) return nullptr;
  return pixmap->LayDepth() == 32 ? pixmap : nullptr;
}

int32_t Integer(sxMachine* the, int32_t i) { return JsIntegerOf(JsArg(the, i)); }

// The geometry is done in 64 bits because the sum of two large arguments, or the absolute value of
// the smallest 32-bit integer, would overflow in 32.
int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Abs(int64_t a) { return a < 0 ? -a : a; }

}  // namespace

// With one argument only the size of the other image is taken, not its pixels. A zero or negative
// size fails in ByteCount and leaves the null result, whereas JsPainterExportRaster accepts
// negative sizes.
void JsPainterMakeRaster(sxMachine* the) {
  JsReturnNull(the);
  int32_t count = fxArgCount(the);
  int32_t width = 0, height = 0;
  if (count < 1) return;
  if (count == 1) {
    RASTER other;
    if (!RasterOf(JsArg(the, 0), other)) return;
    width = other.width, height = other.height;
  } else {
    sxSlot* h = JsArg(the, 1);
    if (!h || (h->kind != SX_INTEGER_KIND && h->kind != SX_NUMBER_KIND)) return;
    width = Integer(the, 0), height = Integer(the, 1);
    if (width == JS_NO_INTEGER || height == JS_NO_INTEGER) return;
  }
  if (sxSlot* made = NewRaster(the, width, height, nullptr)) JsReturnObject(the, made);
}

void JsPainterExportRaster(sxMachine* the) {
  JsReturnNull(the);
  sxSlot* contextCell;
  PXMP* pixmap = ContextPixmap(the, contextCell);
  if (!pixmap || (contextCell->ID & JS_CANVAS_TAINTED) || fxArgCount(the) < 4) return;
  int64_t v[4];
  for (int i = 0; i < 4; i++) {
    int32_t n = Integer(the, i);
    if (n == JS_NO_INTEGER) return;
    v[i] = n;
  }
  int64_t w = Abs(v[2]), h = Abs(v[3]);
  int64_t count = ByteCount(w, h);
  if (!count) return;
  // A negative size extends left or up from the start: x 10 with width -4 gives x0 6 and w 4, the
  // columns 6 to 9.
  int64_t x0 = v[0] + Min(v[2], 0), y0 = v[1] + Min(v[3], 0);
  std::vector<unsigned char> bytes(size_t(count), 0);
  // Only the part inside the picture is copied; the rest keeps its zeros. With x0 -3, w 10 and a
  // picture 5 wide, dx is 3 and columns is 5, so picture columns 0 to 4 land in image columns 3 to
  // 7. A rectangle wholly outside makes columns or rows zero or negative, and the image stays
  // zero.
  int64_t sx = Max(x0, 0), sy = Max(y0, 0), dx = Max(-x0, 0), dy = Max(-y0, 0);
  int64_t columns = Min(pixmap->LayWidth() - sx, w - dx), rows = Min(pixmap->LayHeight() - sy, h - dy);
  for (int64_t j = 0; columns > 0 && j < rows; j++) {
    const uint8_t* from = pixmap->LayRaster() + (sy + j) * pixmap->LayRowStride() + sx * 4;
    unsigned char* to = bytes.data() + ((dy + j) * w + dx) * 4;
    for (int64_t i = 0; i < columns; i++, from += 4, to += 4) {
      to[0] = from[1];
      to[1] = from[2];
      to[2] = from[3];
      to[3] = from[0];
    }
  }
  if (sxSlot* made = NewRaster(the, int32_t(w), int32_t(h), bytes.data())) JsReturnObject(the, made);
}

void JsPainterImportRaster(sxMachine* the) {
  sxSlot* contextCell;
  RASTER image;
  VOZU* host = VOZU::Of(the);
  if (!host || fxArgCount(the) < 7 || !RasterOf(JsArg(the, 0), image) || !image.array) return;
  int64_t v[6];
  for (int i = 0; i < 6; i++) {
    int32_t n = Integer(the, i + 1);
    if (n == JS_NO_INTEGER) return;
    v[i] = n;
  }
  // Asked for only after the arguments are known to be good, since it may render the picture and
  // convert its pixmap.
  PXMP* pixmap = ContextPixmap(the, contextCell);
  if (!pixmap) return;
  int64_t sxArg = v[0], syArg = v[1], sw = v[2], sh = v[3], dx = v[4], dy = v[5];
  int64_t x0 = sxArg + Min(sw, 0), y0 = syArg + Min(sh, 0);
  int64_t W = Abs(sw) + Min(x0, 0) + Min(dx, 0), H = Abs(sh) + Min(y0, 0) + Min(dy, 0);
  if (W <= 0 || H <= 0) return;
  sxSlot reference = {};
  fxReference(the, &reference, image.array);
  long length = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(host->GetViewData(&reference, length));
  if (!bytes || length <= 0) return;
  // Columns cut off at the left of the canvas are skipped in the image too: with source x 0, width
  // 10 and dx -3, W is 7, srcX 3 and dstX 0.
  int64_t srcX = Max(x0, 0) + Max(-dx, 0), srcY = Max(y0, 0) + Max(-dy, 0);
  int64_t dstX = Max(dx, 0), dstY = Max(dy, 0);
  // Bounded by the request, by what the image has left and by what the canvas has left; a start
  // beyond either edge makes it negative.
  int64_t columns = Min(W, Min(image.width - srcX, pixmap->LayWidth() - dstX));
  int64_t rows = Min(H, Min(image.height - srcY, pixmap->LayHeight() - dstY));
  if (columns <= 0 || rows <= 0) return;
  for (int64_t j = 0; j < rows; j++) {
    int64_t offset = ((srcY + j) * image.width + srcX) * 4;
    // The script may have replaced the bytes behind the image: never read
    // past them.
    if (offset < 0 || offset + columns * 4 > length) break;
    const unsigned char* from = bytes + offset;
    uint8_t* to = pixmap->LayRaster() + (dstY + j) * pixmap->LayRowStride() + dstX * 4;
    for (int64_t i = 0; i < columns; i++, from += 4, to += 4) {
      to[0] = from[3];
      to[1] = from[0];
      to[2] = from[1];
      to[3] = from[2];
    }
  }
  // The pixels become the drawing's base, so that drawing on renders over
  // them rather than without them; the page shows them at its next paint.
  flatten_svg_drawing(static_cast<SVGP*>(contextCell->value.custom.data), *pixmap);
  // `this` is known to be there, because ContextPixmap gave a pixmap.
  HTML_ELMT* canvas = static_cast<HTML_ELMT*>(JsThis(the)->value.instance.data);
  if (host->page) host->page->QueueMutation(canvas);
}

namespace {

// An object without image data answers 0, 0 and null. Other names leave the frame's result as it
// was.
void JsRasterGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID || (ID != JS_ID("width") && ID != JS_ID("height") && ID != JS_ID("data"))) return;
  RASTER raster;
  sxSlot reference = {};
  if (JsThis(the)) fxReference(the, &reference, JsThis(the));
  bool found = RasterOf(&reference, raster);
  if (ID == JS_ID("width")) JsReturnInteger(the, found ? raster.width : 0);
  else if (ID == JS_ID("height")) JsReturnInteger(the, found ? raster.height : 0);
  else if (found && raster.array) JsReturnObject(the, raster.array);
  else JsReturnNull(the);
}

[[noreturn]] void Refuse(sxMachine* the) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid image size");
}

// Takes (width, height) or (bytes, width, height), told apart by whether the first argument is an
// object. Fewer than two arguments give null, while a bad size throws a range error.
void JsRasterConstruct(sxMachine* the) {
  JsReturnNull(the);
  int32_t count = fxArgCount(the);
  VOZU* host = VOZU::Of(the);
  if (count < 2 || !host) return;
  sxSlot* source = JsObjectOf(JsArg(the, 0));
  int32_t width, height;
  if (source) {
    width = Integer(the, 1);
    height = count >= 3 ? Integer(the, 2) : 0;
  } else {
    width = Integer(the, 0);
    height = Integer(the, 1);
  }
  if (width == JS_NO_INTEGER || height == JS_NO_INTEGER) Refuse(the);
  long length = 0;
  sxSlot reference = {};
  if (source) fxReference(the, &reference, source);
  if (source && host->GetViewData(&reference, length)) {
    // A missing height is derived from the bytes: 200 bytes at width 10 are 200 / 40 = 5 rows. If
    // a remainder is left, the height stays 0 and ByteCount refuses it below.
    if (width > 0 && height == 0 && length % (int64_t(width) * 4) == 0) height = int32_t(length / (int64_t(width) * 4));
    int64_t bytes = ByteCount(width, height);
    if (!bytes || bytes != length) Refuse(the);
    // A typed array is shared as it is; other byte holders get a view.
    sxSlot* array = source;
    if (!fxIsKind(source, SX_TYPED_ARRAY_KIND)) {
      array = host->MakeBytePool(static_cast<const unsigned char*>(host->GetViewData(&reference, length)), length);
      if (!array) Refuse(the);
    }
    if (sxSlot* made = MakeRaster(the, width, height, array)) JsReturnObject(the, made);
    return;
  }
  // Reached with two numbers, or with an object for which GetViewData found no bytes; the image
  // then starts as zeros.
  if (width <= 0 || height <= 0 || !ByteCount(width, height)) Refuse(the);
  sxSlot* made = NewRaster(the, width, height, nullptr);
  if (!made) Refuse(the);
  JsReturnObject(the, made);
}

}  // namespace

const sxClassRecord _JsRasterClass = {
    JS_CLASS_IMAGE_DATA, VozuNameID(u"ImageData"), nullptr, nullptr, nullptr, nullptr, JsRasterGetProperty,
    nullptr, nullptr, nullptr, JsRasterConstruct, 0,
};
