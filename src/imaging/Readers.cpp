// WebP, SVG, SWF and PDF readers: bridges to libwebp, the SVG renderer, the
// animation host and the PDF library.
#include "imaging/Readers.h"

#include <dlfcn.h>
#include <unistd.h>
#include <webp/decode.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/Spawner.h"
#include "imaging/CodecBytes.h"
#include "imaging/Fills.h"
#include "imaging/FontSystem.h"
#include "imaging/FreeType.h"
#include "imaging/GifAnimation.h"
#include "imaging/Png.h"
#include "core/Unicode.h"

namespace {

// The folder the program's libraries lie in: the executable's "lib/".
void LayLibraryPath(const char* name, TEXT<char>& path) {
  // The folder is joined to "lib/" without adding a separator, so it has to end in one. If the
  // program folder is not known, the link to the running executable supplies it.
  TEXT<char16_t> folder;
  if (LayProgramFolder(folder) && folder.count > 0) {
    UNCD::EncodeFileName(folder.data, folder.count, path);
  } else {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) n = 0;
    // readlink does not terminate its result, which is why one byte was held back. If it fails the
    // text is empty and the path becomes relative, "lib/" and the name.
    self[n] = 0;
    char* slash = strrchr(self, '/');
    // Cuts after the slash, not at it: /opt/app/viewer leaves /opt/app/.
    if (slash) slash[1] = 0;
    path = self;
  }
  path.Append("lib/").Append(name);
}

// ---- libwebp
LOCK WebpLock;
// Set only once all five functions are bound. Until then the pointers below may be partly filled,
// and every AttachModule call tries again.
int Already;
VP8StatusCode (*WebpReadInfo)(const uint8_t*, size_t, WebPBitstreamFeatures*, int);
uint8_t* (*WebpReadRGB)(const uint8_t*, size_t, uint8_t*, size_t, int);
uint8_t* (*WebpReadARGB)(const uint8_t*, size_t, uint8_t*, size_t, int);
uint8_t* (*WebpReadBGR)(const uint8_t*, size_t, uint8_t*, size_t, int);
uint8_t* (*WebpReadBGRA)(const uint8_t*, size_t, uint8_t*, size_t, int);

template<class F> bool Bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// ---- pagloom
LOCK PdfLock;
int PdfState;  // 0 not bound, 1 ready, -1 its configuration failed
PDFL_BINDING Pdf;

}  // namespace

// Must succeed before any of the Webp pointers is called. The lock keeps two threads from binding
// at once, and the single way out after On releases it. The library stays loaded, as the pointers
// lead into it.
int AttachModule() {
  if (!WebpLock.On()) return 0;
  if (!Already) {
    TEXT<char> path;
    LayLibraryPath("libwebp.so", path);
    if (void* library = dlopen(path.data, RTLD_LAZY)) {
      if (Bind(library, "WebPGetFeaturesInternal", WebpReadInfo) && Bind(library, "WebPDecodeRGBInto", WebpReadRGB) &&
          Bind(library, "WebPDecodeARGBInto", WebpReadARGB) && Bind(library, "WebPDecodeBGRInto", WebpReadBGR) &&
          Bind(library, "WebPDecodeBGRAInto", WebpReadBGRA))
        Already = 1;
    }
  }
  int bound = Already;
  WebpLock.Off();
  return bound;
}

int ReadWebpFile(const char16_t* path, PXMP& p, const uint8_t* data, int size, SPWN* worker, unsigned) {
  if (!AttachModule()) return 0;
  FILE_BYTES file;
  long length = size;
  // The path is read only when no data is given; file then owns the bytes and must live until
  // decoding is done.
  if (!data) {
    if (!file.Load(path, 1)) return 0;
    data = file.data;
    length = file.size;
  }
  if (length <= 24 || IsWorkerCancelled(worker)) return 0;
  WebPBitstreamFeatures features;
  std::memset(&features, 0, sizeof features);
  // The version constant lets libwebp refuse a caller built against an incompatible interface.
  if (WebpReadInfo(data, size_t(length), &features, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return 0;
  // A lossless image may say it has no alpha and still make pixels
  // transparent (an index past its palette): it is decoded with alpha, and
  // kept so only when a pixel is not opaque.
  bool lossless = features.format == WebpLosslessFormat;
  bool alpha = features.has_alpha != 0 || lossless;
  if (!p.Configure(features.width, features.height, alpha ? 32 : 24, -1, PXMP::KeepFlags)) return 0;
  if (IsWorkerCancelled(worker)) return 0;
  // Decodes straight into the pixmap's raster. libwebp's ARGB order puts alpha first, as FullTint
  // does, and the size and stride keep it within the buffer.
  uint8_t* done = (alpha ? WebpReadARGB : WebpReadRGB)(data, size_t(length), p.raster, size_t(p.rasterSize), p.stride);
  if (!done) return 0;
  // Reached with alpha only for lossless images that declare none. One pixel below 255 is enough
  // to keep the 32 bits; otherwise the pixmap drops to RgbColor.
  if (alpha && !features.has_alpha) {
    bool opaque = true;
    for (int y = 0; y < p.height && opaque; y++) {
      const uint8_t* row = p.Row(y);
      for (int x = 0; x < p.width; x++)
        if (row[4 * x] != 255) {
          opaque = false;
          break;
        }
    }
    if (opaque && !p.ConvertModel(RgbColor)) return 0;
  }
  p.SetCompletion(p.height);
  return 1;
}

namespace {
// Null until a renderer registers, and the SVG functions then return 0. Each loads the pointer
// once and uses that copy throughout.
std::atomic<const SVG_IMAGE_ENTRIES*> SvgEntries{nullptr};
}  // namespace

void RegisterSvgRenderer(const SVG_IMAGE_ENTRIES* entries) { SvgEntries.store(entries); }

int ScanSvgFile(const char16_t* path, const unsigned char* data, int length, HTML_ELMT* element, PAGE* page,
                AREA& extents) {
  const SVG_IMAGE_ENTRIES* svg = SvgEntries.load();
  // Cleared before any check, so the caller finds zeros when no renderer is registered.
  extents = 0;
  if (!svg || (!path && !data && !element)) return 0;
  return svg->extents(path, data, data ? length : 0, element, page, extents) ? 1 : 0;
}

int ReadSvgFile(const char16_t* path, PXMP& p, const uint8_t* data, int length, HTML_ELMT* element, int width,
                int height, double angle, PAGE* page, SPWN* worker, unsigned flags) {
  const SVG_IMAGE_ENTRIES* svg = SvgEntries.load();
  if (!svg || (!path && !data && !element)) return 0;
  // One missing dimension is enough to discard both and use the document's own size. The limit
  // further down applies only to that size, not to one the caller asked for.
  if (width <= 0 || height <= 0) {
    AREA e;
    svg->extents(path, data, data ? length : 0, element, page, e);
    // In this answer left and top carry a width and height, while right and bottom carry a ratio,
    // not edges.
    width = e.left;
    height = e.top;
    // Only a ratio: the fallback width at that ratio.
    if ((width <= 0 || height <= 0) && e.right > 0 && e.bottom > 0) {
      width = SvgFallbackWidth;
      height = int(int64_t(width) * e.bottom / e.right);
    }
    if (width <= 0 || height <= 0) {
      width = SvgFallbackWidth;
      height = SvgFallbackHeight;
    }
    if (int64_t(width) * height > SvgOwnSizeLimit) {
      // The square root spreads the reduction over both sides and keeps the ratio: an area four
      // times the limit halves each side. Truncation can take a very thin picture to 0, hence the
      // minimum of 1 below.
      double s = std::sqrt(double(SvgOwnSizeLimit) / (double(width) * height));
      width = int(width * s);
      height = int(height * s);
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
  }
  if (IsWorkerCancelled(worker)) return 0;
  // The pixmap holds the turned picture.
  double turn = angle * 3.14159265358979323846 / 180;
  double c = std::fabs(std::cos(turn)), s = std::fabs(std::sin(turn));
  // Size of the upright box around the turned picture: 200 x 100 at 90 degrees gives 100 x 200.
  // The absolute values make it hold in every quadrant.
  int pw = int(std::lround(width * c + height * s)), ph = int(std::lround(width * s + height * c));
  if (!p.Configure(pw < 1 ? 1 : pw, ph < 1 ? 1 : ph, 32, -1, PXMP::KeepFlags)) return 0;
  std::memset(p.raster, 0, size_t(p.rasterSize));
  (void)flags;
  // The program keeps no anti-aliasing gamma setting: linear coverage.
  const double gamma = 1.0;
  // The renderer gets the unturned size together with the angle; only the pixmap has the turned
  // size.
  if (!svg->render(path, data, data ? length : 0, element, width, height, angle, gamma, page, p, worker)) return 0;
  if (IsWorkerCancelled(worker)) return 0;
  p.SetCompletion(p.height);
  return 1;
}

// The pixmap is not used: the file's bytes go to the animation. The three animation functions are
// tested first because they may be unset.
int ReadSwfFile(const char16_t* path, PXMP&, ANMT* animation, SPWN*, unsigned) {
  FILE_BYTES bytes;
  if (!bytes.Load(path, 3)) return 0;
  if (std::memcmp(bytes.data, "FWS", 3) && std::memcmp(bytes.data, "CWS", 3)) return 0;
  if (!animation || !ConfigureAnimation || !SetAnimationAddress || !TakeAnimationSource) return 0;
  if (!ConfigureAnimation(animation, 0x20020002)) return 0;
  TEXT<char> address;
  address.Encode(path, -1);
  if (!SetAnimationAddress(animation, address.data ? address.data : "", nullptr, 1)) return 0;
  // The size is handed on as an int, so a larger file is refused rather than cut.
  if (bytes.size > 0x7FFFFFFF) return 0;
  return TakeAnimationSource(animation, bytes.data, int(bytes.size), 0x20020002, nullptr, 1);
}

// Needs 32 readable bytes, then one of the two signatures and a version byte of 1..63. The version
// test rejects other files that happen to begin with the same letters.
int IsSwfFile(const char16_t* path) {
  ARCH file;
  uint8_t head[32];
  if (!file.Open(path, 1) || !file.Read(head, 32)) return 0;
  return (!std::memcmp(head, "FWS", 3) || !std::memcmp(head, "CWS", 3)) && head[3] >= 1 && head[3] <= 63;
}

int LoadPdfLibrary() {
  if (!PdfLock.On()) return 0;
  if (PdfState == 0) {
    TEXT<char> path;
    LayLibraryPath("pagloom.so", path);
    if (void* library = dlopen(path.data, RTLD_LAZY)) {
      PDFL_BINDING b;
      // The binding is filled as a plain array, so its 13 pointers must stand in the order of
      // PdfLibrarySymbols. A new function needs a place in both and a higher count here.
      void** slots = reinterpret_cast<void**>(&b);
      int found = 0;
      while (found < 13 && (slots[found] = dlsym(library, PdfLibrarySymbols[found]))) found++;
      if (found == 13) {
        // The local copy is taken over only when complete. A missing library or symbol leaves
        // PdfState at 0 and is tried again on the next call; a failed configuration is final.
        Pdf = b;
        PdfState = Pdf.configure(PdfFileServer, 24, 32, LayDisplayGamma(), 10) ? 1 : -1;
      }
    }
  }
  int ready = PdfState == 1;
  PdfLock.Off();
  return ready;
}

// Usable only after LoadPdfLibrary has returned 1; from then on the binding no longer changes.
const PDFL_BINDING& LayPdfBinding() { return Pdf; }

int ReadPdfFile(const char16_t* path, PXMP& p, AREA size, SPWN* worker, unsigned flags) {
  if (!path || !path[0]) return 0;
  int width = size.right - size.left, height = size.bottom - size.top;
  // The pixmap is configured before the library is looked for, so a failure further on leaves it
  // at the new size.
  if (!p.Configure(width, height, 24, -1, PXMP::KeepFlags)) return 0;
  if (!LoadPdfLibrary() || IsWorkerCancelled(worker)) return 0;
  // The agent's address goes to the library with open, so it has to outlive the document, which is
  // closed before returning.
  SNAP_AGNT agent;
  agent.target = &p;
  agent.background = (flags & 2) ? 0xFCFCF2 : 0xFFFFFF;
  int document = Pdf.open(path, agent.background, (flags & 2) ? 60 : 50, &agent);
  if (document <= 0) return 0;
  Pdf.dimensions(document, p.width, p.height, 0);
  Pdf.viewport(document, 16, (flags & 2) ? width / 6 : 100, 0, nullptr, 0);
  int shown = Pdf.show(document, 0);
  Pdf.close(document);
  return shown > 0;
}

int SNAP_AGNT::ShowPage(const unsigned char* raster, int depth, int stride, int sourceX, int sourceY, int x, int y,
                        int width, int height) {
  PXMP* t = target;
  // Rows are copied byte for byte without conversion, so the depths must match.
  if (!t || !t->IsValid() || t->depth != depth) return 0;
  int left = x > 0 ? x : 0, top = y > 0 ? y : 0;
  // A part starting left of or above the target loses what sticks out, and the source start moves
  // by the same amount: x = -10 with width 100 copies 90 pixels from sourceX + 10.
  width += x < 0 ? x : 0;
  height += y < 0 ? y : 0;
  if (width > t->width - left) width = t->width - left;
  if (height > t->height - top) height = t->height - top;
  if (width <= 0 || height <= 0) return 0;
  if (raster) {
    long fromX = sourceX - (x < 0 ? x : 0), fromY = sourceY - (y < 0 ? y : 0);
    long bytes = long(width) * depth / 8;
    for (int r = 0; r < height; r++)
      std::memcpy(t->Row(top + r) + long(left) * depth / 8, raster + (fromY + r) * stride + fromX * depth / 8,
                  size_t(bytes));
  } else {
    // Without a raster the area is filled with the page background.
    FillColor(*t, background, 255, AREA(left, top, left + width, top + height), 0);
  }
  if (top + height > t->completion) t->SetCompletion(top + height);
  return 1;
}

// ---- font services for the PDF library

PDFL_SRVR PdfFileServer;

namespace {

// Copies a UTF-16 text into a buffer of `capacity` units, always terminated.
void CopyTerminated(const TEXT<char16_t>& text, char16_t* buffer, int capacity) {
  // One unit is reserved for the terminator, so capacity must be at least 1. Longer text is cut.
  long n = text.count < capacity - 1 ? text.count : capacity - 1;
  if (n > 0) std::memcpy(buffer, text.data, size_t(n) * sizeof(char16_t));
  buffer[n > 0 ? n : 0] = 0;
}

}  // namespace

// A folder list too long for the buffer is cut, and the result is still 1.
int PDFL_SRVR::UserFontPath(char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  TEXT<char16_t> folders;
  LaySystemFontFolders(folders);
  CopyTerminated(folders, buffer, capacity);
  return 1;
}

int PDFL_SRVR::FindFontFile(const char* name, char16_t* buffer, int capacity) {
  if (!name || !buffer || capacity <= 0) return 0;
  // The buffer is emptied first, so a failure after this point leaves an empty text. As a style
  // can be 0 just like the failure result, a non-empty buffer is what shows that a font was found.
  buffer[0] = 0;
  TEXT<char16_t> family, path;
  if (!UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(name), int(strlen(name)), family)) return 0;
  unsigned style = FREE_TYPE::NormalizeFontName(family);
  // A path that does not fit is refused, since a cut one would name a different file.
  if (!LaySystemFontPath(family.data, style, path) || path.count >= capacity) return 0;
  CopyTerminated(path, buffer, capacity);
  return int(style);
}
