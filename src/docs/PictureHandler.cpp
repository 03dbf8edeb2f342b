/*
 * Turns a document's bytes, or a canvas's drawing, into one pixmap and draws it at a placed size.
 * Planify finds the natural size, SetPlacement records the placed size and calls Build when the
 * pixmap does not fit it, and Render draws what is valid. Build renders a canvas from its painter,
 * or runs Decode under the document's data lock and may change the format or hand over to another
 * handler. OnDataReady only marks the document as changed, so new bytes are decoded by a later
 * build. The helpers at the top register these steps with the painters.
 */
#include "docs/PictureHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/FormatCodes.h"
#include "composer/Composer.h"
#include "core/Unicode.h"
#include "imaging/Bmp.h"
#include "imaging/DecodedPictures.h"
#include "imaging/Gif.h"
#include "imaging/Jpeg.h"
#include "imaging/Png.h"
#include "imaging/Readers.h"
#include "imaging/Scale.h"
#include "imaging/Tiff.h"
#include "svg/CanvasPainter.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {

constexpr int Unset = INT_MIN;

// Still-picture formats the handler decodes.
enum : unsigned {
  PictureJpeg = 0x20010001,
  PicturePng = 0x20010002,
  PictureTiff = 0x20010004,
  PictureBmp = 0x20010006,
  PictureIco = 0x20010007,
  PictureWebp = 0x2001000A,
};

// GIF reader mark: the file holds more images than the one read.
constexpr uint8_t MoreFrames = 0x08;
constexpr mode_t ExportMode = 0775;

// A canvas without width or height attributes.
constexpr int CanvasWidth = 300, CanvasHeight = 150;

// The canvas painter's view of its picture: the requesting page for fonts
// and the element's drawing-buffer size.
PAGE* PainterScope(PCTR* owner) { return owner ? owner->LayScope() : nullptr; }

bool PainterCanvasSize(PCTR* owner, int& width, int& height) {
  if (!owner) return false;
  owner->CanvasSize(width, height);
  return width > 0 && height > 0;
}

const SVGP_OWNER PainterOwner = {PainterScope, PainterCanvasSize};

// Pictures pasted by the canvas painter and the vector renderer: a
// document's picture handler, asked for its natural size and pixmap.
PCTR* PictureOf(DCMT* document) { return document ? static_cast<PCTR*>(*document) : nullptr; }

int PlanifyPicture(DCMT* document, int& width, int& height) {
  PCTR* picture = PictureOf(document);
  AREA size;
  if (!picture || !picture->Planify(size)) return 0;
  // Planify gives width and height twice, so left and top already hold the size.
  width = size.left;
  height = size.top;
  return width > 0 && height > 0;
}

// A picture that is already valid keeps its pixmap; this size is used only for the first build.
void PlacePicture(DCMT* document, int width, int height) {
  PCTR* picture = PictureOf(document);
  if (picture && !picture->IsValid() && width > 0 && height > 0)
    picture->SetPlacement(AREA(width, height), AREA(width, height), PAIR(), 0, 0);
}

PXMP* PictureImage(DCMT* document) {
  PCTR* picture = PictureOf(document);
  return picture && picture->IsValid() ? picture->LayImage() : nullptr;
}

const agg::svg::picture_source PictureSource = {PlanifyPicture, PlacePicture, PictureImage};

// A picture a page shows: a canvas is built again after its drawing changed
// (or its size did); other pictures are built once, at their natural size
// when they draw at a placed size (an inline SVG), and scaled by the painter.
PXMP* ShownPicture(DCMT* document) {
  PCTR* picture = PictureOf(document);
  if (!picture) return nullptr;
  if (document->format == FormatCanvas) {
    int w, h;
    picture->CanvasSize(w, h);
    PXMP* image = picture->LayImage();
    // The order of the tests matters: the image's size is looked at only once the picture is known
    // to be valid.
    if (!picture->IsValid() || (document->stateFlags.load() & StateChanged) || image->LayWidth() != w ||
        image->LayHeight() != h)
      picture->Build(0);
  } else if (!picture->IsValid()) {
    AREA size;
    // A picture that draws at a placed size cannot be decoded without one, so its natural size
    // serves as the placement. If none is found, a plain build is tried.
    if ((document->presentation & ShowOwnSize) && picture->Planify(size) && size.left > 0 && size.top > 0)
      picture->SetPlacement(AREA(size.left, size.top), AREA(size.left, size.top), PAIR(), 0, 0);
    else
      picture->Build(0);
  }
  return picture->IsValid() ? picture->LayImage() : nullptr;
}

// A picture without a size of its own drawn at its element's box size, its
// percentages resolved against that size; built again when the size changes.
PXMP* PlacedPicture(DCMT* document, int width, int height) {
  PCTR* picture = PictureOf(document);
  if (!picture || document->format == FormatCanvas) return nullptr;
  PXMP* image = picture->IsValid() ? picture->LayImage() : nullptr;
  // A build at this size is skipped when the pixmap already has it, so repeated painting of an
  // unchanged box costs nothing.
  if (!image || image->LayWidth() != width || image->LayHeight() != height)
    picture->SetPlacement(AREA(width, height), AREA(width, height), PAIR(), 0, 0);
  return picture->IsValid() ? picture->LayImage() : nullptr;
}

int VectorPicture(DCMT* document) { return document->format == FormatSvg; }

// The constructor of the static object below registers the hooks during static initialisation. The
// two tables passed by address have static storage and so outlive any use through those pointers.
struct REGISTRAR {
  REGISTRAR() {
    RegisterSvgPainterOwner(&PainterOwner);
    agg::svg::set_picture_source(&PictureSource);
    RegisterShownPictures(ShownPicture);
    RegisterPlacedPictures(PlacedPicture);
    RegisterVectorPictures(VectorPicture);
  }
} Registrar;

}  // namespace

PCTR::PCTR(DCMT& shown)
    : FGRT(shown), jpegReader(nullptr), painter(nullptr), planned(Unset), placementWidth(0), placementHeight(0),
      angle(0), renderFlags(0), jpegConsumed(0), reguessed(0), complete(0), isPlanned(0), valid(0) {}

PCTR::~PCTR() {
  FreeDecoders();
  DropPainter();
}

// The count of taken bytes belongs to this reader alone, so both go together; a new reader must
// start at the first byte.
void PCTR::FreeDecoders() {
  delete jpegReader;
  jpegReader = nullptr;
  jpegConsumed = 0;
}

void PCTR::DropPainter() {
  delete_svg_painter(static_cast<SVGP*>(painter));
  painter = nullptr;
}

// Only a negative attribute counts as absent. A width of 0 is kept and makes BuildCanvas fail,
// while a missing one gives 300.
void PCTR::CanvasSize(int& width, int& height) const {
  const HTML_ELMT* element = document->element;
  width = element && element->width >= 0 ? element->width : CanvasWidth;
  height = element && element->height >= 0 ? element->height : CanvasHeight;
}

// Creates the painter at the first request and returns the same one afterwards; it belongs to this
// handler until DropPainter.
void* PCTR::GrantPainter() {
  if (document->format != FormatCanvas) return nullptr;
  if (!painter) painter = create_svg_painter(this);
  return painter;
}

// A canvas renders its painter's drawing at the placed size, else at its
// own; an untouched canvas is transparent.
int PCTR::BuildCanvas() {
  int w = placementWidth, h = placementHeight;
  if (w <= 0 || h <= 0) CanvasSize(w, h);
  if (w <= 0 || h <= 0 || w > PXMP::MaxSide || h > PXMP::MaxSide) {
    valid = 0;
    return 0;
  }
  // The pixmap is reused only if size, depth and tinting all fit; otherwise it is configured
  // afresh.
  if (!image.IsValid() || image.LayWidth() != w || image.LayHeight() != h || image.LayDepth() != 32 ||
      !image.IsFullTinted()) {
    image.Erase();
    if (!image.Configure(w, h, 32, -1, PXMP::KeepFlags)) {
      valid = 0;
      return 0;
    }
  }
  if (painter)
    render_svg_drawing(static_cast<SVGP*>(painter), image);
  else
    image.Clear();
  // A canvas has no bytes to wait for, so it is complete once drawn.
  complete = 1;
  document->ClearStateFlags(StateChanged);
  document->SetStateFlags(StateBuilt);
  valid = image.IsValid();
  return valid;
}

void PCTR::Erase() {
  FreeDecoders();
  DropPainter();
  if (document->format == FormatSvg) document->presentation |= ShowOwnSize;
  planned = AREA(Unset);
  placementWidth = placementHeight = angle = 0;
  target = second = AREA();
  renderFlags = 0;
  reguessed = complete = isPlanned = valid = 0;
  ErasePredecessor();
  image.Erase();
}

void PCTR::OnDataReady(DCMT* from, const unsigned char*, long, int last) {
  if (from != document) return;
  // Build decodes under the same lock, so complete cannot change in the middle of a decoding.
  document->dataLock.On();
  document->SetStateFlags(StateChanged);
  if (last) complete = 1;
  document->dataLock.Off();
}

// Feeds the decoder the bytes it has not taken yet; it waits for more while
// the document is still being received.
int PCTR::DecodeJpeg(const unsigned char* bytes, long length) {
  if (!bytes || length <= 0) return 0;
  if (!jpegReader) {
    jpegReader = new (std::nothrow) JPEG_READ;
    if (!jpegReader) return 0;
    jpegConsumed = 0;
  }
  if (jpegConsumed >= length) return image.IsValid();  // nothing new
  // The pointer is worked out again from the count at each call, so it does not depend on the
  // bytes staying at one address between calls.
  jpegReader->pump.data = bytes + jpegConsumed;
  jpegReader->pump.length = length - jpegConsumed;
  // Only a document still being received may pause the decoder; otherwise running out of bytes is
  // the end of the data.
  jpegReader->pump.suspend = document->state == DocumentRequested && !complete;
  int ok = ReadJpegFile(nullptr, image, jpegReader, 0, 0);
  // What the reader left is offered again next time: of 5000 bytes with 700 left over, 4300 count
  // as taken. This must be worked out before the remainder is dropped below.
  jpegConsumed = length - jpegReader->pump.length;
  if (complete) jpegReader->pump.length = 0;
  return ok && image.IsValid();
}

// Decodes by format under the document's data lock; sets animate for a GIF
// that is to become an animation.
int PCTR::Decode(int& animate) {
  DCMT& d = *document;
  const unsigned char* bytes = d.bytes.data;
  long length = d.bytes.count;
  // The readers take int lengths, so a longer document is refused before the cast.
  if (length > INT_MAX) return 0;
  // TIFF, BMP and ICO are read from the stored file only, so without a path they fail; the other
  // formats can also use the bytes in memory.
  const char16_t* path = d.storagePath.count > 0 ? d.storagePath.data : nullptr;
  int n = int(length);
  switch (d.format) {
    case PictureJpeg: return DecodeJpeg(bytes, length);
    case PicturePng: {
      // A whole file many pages show is decoded once.
      DECODED_LOOKUP look(complete ? bytes : nullptr, length, d.format);
      if (look.Find(image)) return 1;
      int ok = ReadPngFile(path, image, n ? bytes : nullptr, n, 0);
      if (ok) look.Keep(image);
      return ok;
    }
    case FormatSvg:
      // An SVG is drawn straight at its placed size, so it needs the whole file and a placement.
      // Planify therefore scans it for its size instead of building it.
      if (!complete || placementWidth <= 0 || placementHeight <= 0) return 0;
      // The angle is kept in hundredths: 9000 is passed as 90.0.
      return ReadSvgFile(path, image, n ? bytes : nullptr, n, (d.presentation & ShowFromElement) ? d.element : nullptr,
                         placementWidth, placementHeight, angle / 100.0, d.page, nullptr, 0);
    case PictureTiff: return path && ReadTiffFile(path, image, 0, nullptr, 0);
    case PictureBmp: return path && ReadBmpFile(path, image, 0);
    case PictureIco: return path && ReadIcoFile(path, image, AREA(), nullptr, 0);
    case FormatStillGif: {
      int ok = ReadGifFile(path, image, nullptr, n ? bytes : nullptr, n, 0);
      // Only a GIF with further images becomes an animation, and only if the settings allow it;
      // otherwise the image read stays as a still.
      animate = ok && (image.marks & MoreFrames) && Global.settings.playGif;
      return ok;
    }
    case PictureWebp: return ReadWebpFile(path, image, n ? bytes : nullptr, n, nullptr, 0);
    default: return 0;
  }
}

int PCTR::Build(unsigned flags) {
  DCMT& d = *document;
  if (d.format == FormatCanvas) return BuildCanvas();
  // Without progressive display, nothing is decoded until the last bytes have come.
  if (!Global.settings.progressiveImages && !complete) return 0;
  int animate = 0;
  d.dataLock.On();
  int ok = Decode(animate);
  if (ok) {
    // Cleared while the lock is still held, so bytes announced afterwards set the mark again and
    // are not lost.
    d.ClearStateFlags(StateChanged);
    d.SetStateFlags(StateBuilt);
  }
  // Released before the steps below, which may take the lock again or call Build once more.
  d.dataLock.Off();

  if (animate && complete) {
    d.format = FormatAnimatedGif;
    FGRT* made = d.Specialize(nullptr, 0);
    // A handler of another kind has taken over; a shared document is dedicated before that handler
    // builds. In the other cases the returned handler, if any, is simply built.
    if (made && made != this && !static_cast<PCTR*>(*made)) {
      if ((d.stateFlags.load() & StateShared) && HandlerNavigation.dedicate) HandlerNavigation.dedicate(&d, flags);
      return made->Build(flags) ? 1 : 0;
    }
    return made ? made->Build(flags) != 0 : 0;
  }
  if (!ok && complete && !reguessed) {
    // A second guess, once, from what was stored (or received).
    reguessed = 1;
    unsigned guessed = 0;
    if (d.storagePath.count > 0)
      guessed = GuessFileFormat(d.storagePath.data, GuessBinaryOnly);
    else if (d.dataLock.On()) {
      guessed = GuessFileFormat(d.bytes.data, d.bytes.count, GuessBinaryOnly);
      d.dataLock.Off();
    }
    if (guessed && guessed != d.format) {
      d.format = guessed;
      // A reader begun for the wrong format must not carry its state and byte count into the new
      // try.
      FreeDecoders();
      return Build(flags);
    }
  }
  // Validity follows the pixmap and not ok, so a picture decoded earlier remains usable after a
  // failed later pass.
  valid = image.IsValid();
  return valid;
}

int PCTR::Planify(AREA& size) {
  DCMT& d = *document;
  if (d.format == FormatCanvas) {
    int w, h;
    CanvasSize(w, h);
    // Natural sizes are given as the pictures' are: width and height twice.
    size = AREA(w, h, w, h);
    return w > 0 && h > 0;
  }
  // A found size is kept for later calls. A failure is not, so the next call tries again once more
  // bytes may have arrived.
  if (!isPlanned) {
    if (d.format == FormatSvg) {
      AREA extents;
      d.dataLock.On();
      long n = d.bytes.count;
      if (n <= INT_MAX &&
          ScanSvgFile(d.storagePath.count > 0 ? d.storagePath.data : nullptr, n ? d.bytes.data : nullptr, int(n),
                      (d.presentation & ShowFromElement) ? d.element : nullptr, d.page, extents)) {
        planned = extents;
        isPlanned = 1;
      }
      d.dataLock.Off();
    } else if (Build(BuildForSize) && valid) {
      // A pixmap of 300 by 150 gives 300, 150, 300, 150.
      planned = AREA(image.width, image.height, image.width, image.height);
      isPlanned = 1;
    }
  }
  size = planned;
  return isPlanned;
}

void PCTR::SetPlacement(AREA area, AREA clip, PAIR, int turn, unsigned flags) {
  // Compared before the new angle is stored below.
  int turned = turn != angle;
  target = area;
  second = clip;
  placementWidth = area.LayWidth();
  placementHeight = area.LayHeight();
  angle = turn;
  renderFlags = flags | (turn ? uint32_t(RenderTurned) : 0u);
  // An empty placement is remembered but builds nothing.
  if (placementWidth <= 0 || placementHeight <= 0) return;
  DCMT& d = *document;
  // The turn alone forces a new build only for pictures drawn at their placed size, because their
  // angle is drawn into the pixels; others are turned by Render.
  if (placementWidth != image.width || placementHeight != image.height || (d.stateFlags.load() & StateChanged) ||
      (turned && (d.presentation & ShowOwnSize)))
    Build(BuildForSize);
  if (!valid) return;
  if (d.presentation & ShowOwnSize) {
    if (angle) {
      int cx = target.LayCenterX(), cy = target.LayCenterY();
      // Turning changes the pixmap's size, so it is centred on the placed box: 50 by 100 around
      // (200, 100) gives 175, 50, 225, 150. Adding the full width to the left edge keeps odd sizes
      // exact, 51 giving 175 to 226.
      target = AREA(cx - image.width / 2, cy - image.height / 2, cx - image.width / 2 + image.width,
                    cy - image.height / 2 + image.height);
    }
    // Turn and scale are already in the pixels, and leaving the flags set would make Render apply
    // them twice.
    renderFlags &= ~uint32_t(RenderTurned | RenderScaled);
    return;
  }
  if (image.width == placementWidth && image.height == placementHeight) return;
  // While bytes are still coming, the decoder needs the pixmap at its own size, so scaling is left
  // to Render.
  if ((flags & 0x80000000u) || !complete) {
    renderFlags |= RenderScaled;
    return;
  }
  // Each side is capped at the largest a pixmap may have.
  int w = placementWidth > PXMP::MaxSide ? PXMP::MaxSide : placementWidth;
  int h = placementHeight > PXMP::MaxSide ? PXMP::MaxSide : placementHeight;
  ScaleImage(image, w, h, flags & ScaleFit);
}

void PCTR::Render(GRPH& context, unsigned opacity, unsigned flags) {
  // The flags SetPlacement settled on are joined to the caller's; without a valid pixmap nothing
  // is drawn.
  if (valid) PNTR::RenderImage(image, context, target, second, angle / 100.0, opacity, 0, flags | renderFlags);
}

// Writes the received bytes unchanged, not the decoded pixels. The data lock is held throughout,
// so the buffer stays put while it is written.
int PCTR::Export(TEXT<char16_t>& path) {
  DCMT& d = *document;
  if (!d.dataLock.On()) return 0;
  int ok = 0;
  TEXT<char> name;
  if (d.bytes.count > 0 && UNCD::EncodeFileName(path.data, path.count, name)) {
    int fd = open(name.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ExportMode);
    if (fd >= 0) {
      const unsigned char* at = d.bytes.data;
      long left = d.bytes.count;
      while (left > 0) {
        ssize_t n = write(fd, at, size_t(left));
        // An interrupted write is repeated from the same place, and a partial one goes on after
        // the bytes already taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= n;
      }
      // Success needs every byte written and flushed to the device; an empty or short result is
      // not reported as saved.
      ok = left == 0 && fsync(fd) == 0;
      // close stands first so that the descriptor is released even when writing failed.
      ok = close(fd) == 0 && ok;
    }
  }
  d.dataLock.Off();
  return ok;
}

// Copies the pixels and what is known about them, but no decoder, painter or placement, so the
// copy still needs its own SetPlacement. If the pixels cannot be copied, the fields below stay as
// they were.
int PCTR::Replicate(FGRT* other) {
  PCTR* from = other ? static_cast<PCTR*>(*other) : nullptr;
  if (!from) return 0;
  if (from->image.IsValid() && !image.Replicate(from->image)) return 0;
  planned = from->planned;
  reguessed = from->reguessed;
  complete = from->complete;
  isPlanned = from->isPlanned;
  valid = from->valid;
  return 1;
}
