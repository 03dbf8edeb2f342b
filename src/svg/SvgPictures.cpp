// Pictures inside SVG drawings that the reader reads itself.
#include "svg/SvgPictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "core/FormatCodes.h"
#include "core/Signature.h"
#include "imaging/ImageFile.h"
#include "imaging/Jpeg.h"
#include "imaging/Readers.h"
#include "svg/SvgEntryPoints.h"

namespace {

// This thread's drawings, outermost first, and what the outermost may still read.
thread_local std::vector<TEXT<char16_t>> Drawing;
// Counts the SVG_NESTING objects alive with ok set. Those made without a path count here too, so
// it can exceed the size of Drawing.
thread_local int Depth = 0;
// Refilled only when an SVG_NESTING is made at depth 0; every nested drawing on the thread spends
// from what is left.
thread_local int Budget = 0;

// One unit goes for each raster decode and each rendering of an SVG picture. Measuring an SVG
// picture takes none.
bool Take() {
  if (Budget <= 0) return false;
  --Budget;
  return true;
}

bool BeingDrawn(const TEXT<char16_t>& path) {
  for (const TEXT<char16_t>& p : Drawing)
    if (p == path) return true;
  return false;
}

bool IsGzip(const TEXT<unsigned char>& b) { return b.count > 2 && b.data[0] == 0x1F && b.data[1] == 0x8B; }

// The bytes of gzip data (a compressed SVG picture), at most
// SVG_PICTURE_INFLATED of them; false for broken or oversized data.
bool Inflate(const TEXT<unsigned char>& in, TEXT<unsigned char>& out) {
  out.Clear();
  if (in.count > long(UINT32_MAX)) return false;
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only, and check its trailing
  // checksum.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in.data);
  zs.avail_in = uInt(in.count);
  unsigned char chunk[16384];
  int rc;
  do {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    long n = long(sizeof chunk - zs.avail_out);
    // Tested before appending, so out never passes the limit: with 15990000 bytes held, a full
    // chunk of 16384 would make 16006384 and ends the loop.
    if (out.count + n > SVG_PICTURE_INFLATED) {
      rc = Z_BUF_ERROR;
      break;
    }
    long before = out.count;
    out.Append(chunk, n);
    // Append is judged by the count it leaves behind.
    if (out.count != before + n) {  // no memory
      rc = Z_MEM_ERROR;
      break;
    }
    if (rc == Z_OK && n == 0 && zs.avail_in == 0) break;  // truncated
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  // Every break above leaves rc at something other than Z_STREAM_END, so partial output is never
  // reported as success.
  return rc == Z_STREAM_END && out.count > 0;
}

// Reads lazily: the first call of natural_size or image runs Read, once. For a raster picture
// pixels holds the decoded picture; for an SVG picture it caches the last size drawn.
class SVG_PICTURE final : public agg::svg::linked_picture {
public:
  TEXT<char16_t> path;       // a local file, or empty
  TEXT<unsigned char> bytes; // the data of a data address
  bool read = false, vector = false, usable = false;
  int naturalWidth = 0, naturalHeight = 0;
  PXMP pixels;

  bool natural_size(int& width, int& height) override {
    if (!read) Read();
    width = naturalWidth;
    height = naturalHeight;
    return usable;
  }

  PXMP* image(int width, int height) override {
    if (!read) Read();
    if (!usable) return nullptr;
    if (!vector) return &pixels;
    // Drawn at the size shown (within bounds; the paste scales the rest).
    if (int64_t(width) * height > SVG_PICTURE_PIXELS) {
      // Both sides shrink by the square root of the excess, keeping the proportions: 8192 x 8192
      // is four times the bound, so s is 0.5 and 4096 x 4096 is drawn. A very thin picture keeps
      // at least one pixel each way.
      double s = std::sqrt(double(SVG_PICTURE_PIXELS) / (double(width) * height));
      width = std::max(1, int(width * s));
      height = std::max(1, int(height * s));
    }
    // The same size again costs no budget; another size is a new rendering and pays again.
    if (pixels.IsValid() && pixels.width == width && pixels.height == height) return &pixels;
    if (!Take() || !pixels.Configure(width, height, 32, -1, PXMP::KeepFlags) || !pixels.raster) return nullptr;
    pixels.Clear();
    const char16_t* p = path.count ? path.data : nullptr;
    if (!render_svg_image(p, bytes.count ? bytes.data : nullptr, bytes.count, nullptr, width, height, 0, 1.0,
                          nullptr, pixels)) {
      // Dropped so that the size test above cannot hand out a failed drawing on the next call.
      pixels.Free();
      return nullptr;
    }
    return &pixels;
  }

private:
  // Bytes win over the path, so once Read has inflated a file into bytes this tells the format of
  // the contents.
  unsigned Format() {
    if (bytes.count) {
      // The content signatures know no WebP: its RIFF container is told here.
      if (bytes.count > 12 && std::memcmp(bytes.data, "RIFF", 4) == 0 && std::memcmp(bytes.data + 8, "WEBP", 4) == 0)
        return FormatWebp;
      return GuessFileFormat(bytes.data, bytes.count, 0);
    }
    return path.count ? GuessFileFormat(path.data, 0) : 0;
  }

  void Read() {
    // Set before anything can fail: a picture that could not be read stays unusable and is not
    // tried again.
    read = true;
    const char16_t* p = path.count ? path.data : nullptr;
    if (!p && !bytes.count) return;
    // A compressed SVG picture is read from its inflated bytes (and, like
    // any picture read from bytes, names no local files).
    TEXT<unsigned char> packed;
    // A file is loaded whole here only when its signature is no known picture format; the
    // condition itself fills packed.
    if (bytes.count ? IsGzip(bytes) : (!(Format() & FormatPicture) && packed.FromFile(p) && IsGzip(packed))) {
      // Inflate clears its output first, so the compressed data must move out of bytes before
      // bytes can receive the result.
      if (bytes.count) packed.Take(bytes);
      if (p && BeingDrawn(path)) return;
      if (!Inflate(packed, bytes) || Format() != FormatSvg) {
        bytes.Clear();
        return;
      }
      // From here on the picture is its bytes alone, for the measuring below and for image later.
      path.Clear();
      p = nullptr;
    }
    if (Format() == FormatSvg) {
      if (p && BeingDrawn(path)) return;
      AREA e;
      if (!find_svg_extents(p, bytes.count ? bytes.data : nullptr, bytes.count, nullptr, nullptr, e)) return;
      // The area's left and top serve as width and height, its right and bottom only as a
      // proportion for when either size is missing: 200 by 100 there gives a height of half
      // SvgFallbackWidth.
      int w = e.left, h = e.top;
      if ((w <= 0 || h <= 0) && e.right > 0 && e.bottom > 0) {
        w = SvgFallbackWidth;
        h = int(std::max<int64_t>(1, int64_t(w) * e.bottom / e.right));
      }
      if (w <= 0 || h <= 0) w = SvgFallbackWidth, h = SvgFallbackHeight;
      naturalWidth = w, naturalHeight = h;
      vector = usable = true;
      return;
    }
    // Only raster pictures reach this point; an SVG picture pays in image, when it is drawn.
    if (!Take()) return;
    int ok = 0;
    if (p) {
      ok = ReadImageFile(p, pixels, nullptr, AREA(), nullptr, 0);
    } else if (bytes.count <= INT32_MAX) {
      int n = int(bytes.count);
      switch (Format()) {
        case FormatPng: ok = ReadPngFile(nullptr, pixels, bytes.data, n, 0); break;
        case FormatGif: ok = ReadGifFile(nullptr, pixels, nullptr, bytes.data, n, 0); break;
        case FormatWebp: ok = ReadWebpFile(nullptr, pixels, bytes.data, n, nullptr, 0); break;
        case FormatJpeg: {
          JPEG_READ reader;
          reader.pump.data = bytes.data;
          reader.pump.length = bytes.count;
          reader.pump.suspend = false;
          ok = ReadJpegFile(nullptr, pixels, &reader, 0, 0);
          break;
        }
        default: break;
      }
    }
    usable = ok && pixels.IsValid();
    if (usable) naturalWidth = pixels.width, naturalHeight = pixels.height;
  }
};

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

agg::svg::linked_picture* make_svg_picture(const TEXT<char16_t>& path) {
  SVG_PICTURE* p = new (std::nothrow) SVG_PICTURE;
  if (p) p->path = path;
  return p;
}

agg::svg::linked_picture* make_svg_picture(TEXT<unsigned char>& bytes) {
  SVG_PICTURE* p = new (std::nothrow) SVG_PICTURE;
  if (p) p->bytes.Take(bytes);
  return p;
}

// A false answer may leave partly decoded bytes behind. picture_for then tries the text as a link
// to a file.
bool decode_data_address(const char16_t* text, TEXT<unsigned char>& bytes) {
  bytes.Clear();
  if (!text) return false;
  long n = 0;
  while (text[n]) ++n;
  static const char prefix[] = "data:";
  // Setting bit 0x20 folds capitals to small letters and leaves the colon as it is, since it has
  // that bit already.
  for (int i = 0; i < 5; ++i)
    if (i >= n || (text[i] | 0x20) != prefix[i]) return false;
  long comma = 5;
  while (comma < n && text[comma] != ',') ++comma;
  if (comma >= n) return false;
  // ";base64" ends the media type.
  bool base64 = false;
  // The media type must be long enough to hold the mark, so the comparison never reaches back into
  // the prefix. In "data:;base64,AAAA" the comma is at 12 and the mark starts at 5.
  if (comma - 5 >= 7) {
    static const char mark[] = ";base64";
    base64 = true;
    for (int i = 0; i < 7; ++i)
      if ((text[comma - 7 + i] | (i ? 0x20 : 0)) != mark[i]) base64 = false;
  }
  const char16_t* body = text + comma + 1;
  long length = n - comma - 1;
  if (base64) {
    TEXT<char> ascii;
    for (long i = 0; i < length; ++i) {
      char16_t c = body[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c > 127) return false;
      ascii.Append(int(c));
    }
    return ascii.count && DecodeBase64(ascii.data, ascii.count, bytes) > 0;
  }
  for (long i = 0; i < length; ++i) {
    char16_t c = body[i];
    int hi, lo;
    // "%3C" becomes the byte 0x3C and skips two more characters; a percent sign without two hex
    // digits after it is kept as a plain character.
    if (c == '%' && i + 2 < length && (hi = HexValue(body[i + 1])) >= 0 && (lo = HexValue(body[i + 2])) >= 0) {
      bytes.Append(hi << 4 | lo);
      i += 2;
    } else if (c < 0x80) {
      bytes.Append(int(c));
    } else if (c < 0x800) {
      bytes.Append(0xC0 | c >> 6);
      bytes.Append(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && body[i + 1] >= 0xDC00 && body[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives U+1F600, written as
      // F0 9F 98 80.
      unsigned u = 0x10000 + ((unsigned(c) - 0xD800) << 10) + (unsigned(body[++i]) - 0xDC00);
      bytes.Append(int(0xF0 | u >> 18));
      bytes.Append(int(0x80 | (u >> 12 & 0x3F)));
      bytes.Append(int(0x80 | (u >> 6 & 0x3F)));
      bytes.Append(int(0x80 | (u & 0x3F)));
    } else {
      // Other characters as UTF-8 (a lone surrogate as it stands).
      bytes.Append(0xE0 | c >> 12);
      bytes.Append(0x80 | (c >> 6 & 0x3F));
      bytes.Append(0x80 | (c & 0x3F));
    }
  }
  return bytes.count > 0;
}

SVG_NESTING::SVG_NESTING(const char16_t* path) : ok(false), pushed(false) {
  // Refilled before the checks below, and only by the outermost drawing, so nested ones cannot
  // renew it.
  if (Depth == 0) Budget = SVG_PICTURE_BUDGET;
  if (Depth >= SVG_PICTURE_DEPTH) return;
  if (path) {
    TEXT<char16_t> p(path);
    // Refused before anything is changed, so the destructor has nothing to undo.
    if (BeingDrawn(p)) return;
    Drawing.push_back(p);
    pushed = true;
  }
  ++Depth;
  ok = true;
}

// Removes the last path, so nestings must end in the reverse order of their making, as local
// objects do.
SVG_NESTING::~SVG_NESTING() {
  if (!ok) return;
  --Depth;
  if (pushed) Drawing.pop_back();
}
