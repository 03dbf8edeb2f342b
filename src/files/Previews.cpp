// Previews of files drawn into a window (service 2) and their builders.
#include "files/Previews.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/FormatCodes.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "imaging/Scale.h"
#include "sys/Graphics.h"
#include "sys/Paths.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {

// A null worker never counts as stopped, so a caller without one runs to the end.
bool Stopped(SPWN* worker) { return worker && worker->state < 0; }

// Where a picture of w by h goes in an area of aw by ah at the scale.
void TargetSize(int w, int h, int aw, int ah, int scale, bool valid, int& tw, int& th) {
  tw = w, th = h;
  // At scale 50 a picture 301 wide becomes 150, as the division drops the fraction. A scale of
  // 100, or one outside the range that is neither named constant, keeps the picture's own size.
  if (scale >= 5 && scale <= 2000 && scale != 100) {
    tw = int(long(w) * scale / 100);
    th = int(long(h) * scale / 100);
  } else if (scale == PreviewFit) {
    // Fitting only shrinks: a picture that already lies within the area keeps its size.
    if (w > aw || h > ah) {
      // Width over height as a 16.16 fixed-point number, rounded: 400 by 200 gives 131072. The
      // test for h == 0 also keeps the division from failing.
      int ratio = (h == 0 || w == h) ? 0 : int(((long(w) << 16) + h / 2) / h);
      AREA box(aw, ah);
      box.Proportionate(ratio, 0);
      tw = box.right - box.left, th = box.bottom - box.top;
    }
  } else if (scale == PreviewStretch && valid) {
    // Stretching ignores the proportions. It needs a valid picture, since without one the size
    // must stay 0 by 0 so that the caller doesn't try to scale.
    tw = aw, th = ah;
  }
}

// The bytes of a file's beginning; false when it cannot be read.
bool ReadStart(const char16_t* path, TEXT<char>& bytes) {
  TEXT<char> name;
  if (!path || !EncodePath(path, name)) return false;
  int fd = open(name.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  // The length comes from seeking, so input that cannot seek, such as a pipe, is refused.
  off_t length = lseek(fd, 0, SEEK_END);
  if (length >= 0 && lseek(fd, 0, SEEK_SET) == 0) {
    long n = length < PreviewTextBytes ? long(length) : PreviewTextBytes;
    bytes.Clear();
    // An empty file succeeds with no bytes and needs no buffer.
    if (n == 0 || bytes.Allocate(n, 0)) {
      long got = 0;
      // One read may deliver less than asked, so it repeats until n bytes are there. A file that
      // shrinks meanwhile ends the loop early and makes the result false.
      while (got < n) {
        ssize_t r = read(fd, bytes.data + got, size_t(n - got));
        if (r <= 0) break;
        got += r;
      }
      ok = got == n;
    }
  }
  close(fd);
  return ok;
}

bool IsBreak(char16_t c) { return c == 10 || c == 12 || c == 13; }

}  // namespace

TEXT<char16_t> PreviewSuffix(const char16_t* path) {
  TEXT<char16_t> suffix;
  long at = FindSuffix(path);
  if (at < 0) return suffix;
  // The scan stops at a question mark, so "png?v=2" gives "png".
  long end = at;
  while (path[end] && path[end] != '?') ++end;
  suffix.Load(path + at, end - at);
  return suffix;
}

void PreviewText(const unsigned char* bytes, long n, unsigned format, TEXT<char16_t>& out) {
  out.Clear();
  if (n > 0 && (format == 0 || (format & FormatTextual))) out.Interpret(bytes, int(n));
  // Text that could be interpreted is kept; otherwise the bytes go on to the dump. With n at 0 or
  // below, out stays empty.
  if (out.IsValid() || n <= 0) return;
  static const char16_t digits[] = u"0123456789ABCDEF";
  // Two digits a byte plus one line feed for each full 32 bytes: 64 bytes need 128 + 2 units. The
  // loop below writes exactly this many.
  char16_t* u = out.Allocate(2 * n + n / 32, 0);
  if (!u) return;
  for (long i = 0; i < n; ++i) {
    *u++ = digits[bytes[i] >> 4];
    *u++ = digits[bytes[i] & 15];
    if ((i + 1) % 32 == 0) *u++ = 10;
  }
}

namespace {

// Lines of text on paper, at the area's size (the default side without one).
int DrawPreviewLines(const TEXT<char16_t>& text, PXMP& out, AREA area, SPWN* worker) {
  int w = PreviewDefaultSide, h = PreviewDefaultSide;
  if (area.right > area.left && area.bottom > area.top) w = area.right - area.left, h = area.bottom - area.top;
  // A pixmap that already has the right size and depth is reused; otherwise it is set up anew, and
  // failure ends the drawing.
  if (!(out.IsValid() && out.width == w && out.height == h && out.depth == 32) &&
      !out.Configure(w, h, 32, -1, PXMP::KeepFlags))
    return 0;
  FillColor(out, PreviewPaper, 255, AREA(), 0);
  if (Stopped(worker)) return 0;
  FREE_FONT* font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 0, 8, nullptr);
  if (!font) return 0;
  // The first line starts at row 5, so a page lower than 6 has no room for text and stays blank
  // paper.
  if (text.IsValid() && h >= 6) {
    const char16_t* u = text.data;
    long i = 0, end = text.count;
    int y = 5, step = font->ascent + font->descent;
    // Keeps y moving down even if the font reports no height, so lines don't land on one another.
    if (step < 1) step = 1;
    while (i < end && y < h) {
      long stop = i;
      while (stop < end && !IsBreak(u[stop])) ++stop;
      // An empty line draws nothing but still takes up a step.
      if (stop > i) font->Render(u + i, int(stop - i), out, 5, y, 0, 255, 0, AREA());
      y += step;
      // A carriage return followed by a line feed is one break: in "a\r\nb" stop moves from 1 to 2
      // and the next line starts at 3. Two line feeds remain two breaks.
      if (stop < end && u[stop] != 10 && stop + 1 < end && u[stop + 1] == 10) ++stop;
      i = stop + 1;
    }
  }
  // Returns the font granted above; no path leaves the function between the grant and this call.
  font->Detach();
  out.completion = out.height;
  return 1;
}

}  // namespace

int PreviewTextualFile(const char16_t* path, PXMP& out, AREA area, unsigned format, SPWN* worker) {
  TEXT<char> bytes;
  if (!ReadStart(path, bytes)) return 0;
  if (Stopped(worker)) return 0;
  TEXT<char16_t> text;
  // An empty file gives no text here, yet still yields a blank page and the result 1.
  PreviewText(reinterpret_cast<const unsigned char*>(bytes.data), bytes.count, format, text);
  if (Stopped(worker)) return 0;
  return DrawPreviewLines(text, out, area, worker);
}

int PreviewReadFailure(const char* reason, PXMP& out, AREA area, SPWN* worker) {
  if (!reason || !reason[0]) return 0;
  TEXT<char16_t> text;
  text.Interpret(reinterpret_cast<const unsigned char*>(reason), int(strlen(reason)));
  return text.IsValid() ? DrawPreviewLines(text, out, area, worker) : 0;
}

int PreviewProjectFile(const char16_t* path, PXMP& out, unsigned) {
  // The function is a weak symbol whose address is null until something defines it, so it must be
  // tested before the call.
  return ReadSubjectThumbnail ? (ReadSubjectThumbnail(path, out) ? 1 : 0) : 0;
}

int PreviewHtmlFile(const char* address, PXMP& out, AREA area, RPST* repository, SPWN* worker) {
  if (!RenderPagePreview || !address || !address[0]) return 0;
  return RenderPagePreview(address, out, area, repository, worker) && out.IsValid() ? 1 : 0;
}

long PreviewFile(const IMAGE_CODECS& codecs, const char16_t* path, WNDW& window, AREA area, int scale,
                 int background, SPWN* worker) {
  GRPH context;
  if (!context.Configure(window)) return 0;
  if (Stopped(worker)) return 0;
  // Animations preview as their first frame until the animation host plays
  // them here.
  PXMP pixmap;
  int read = ReadImageFile(codecs, path, pixmap, nullptr, area, worker, PreviewReadFlags);
  if (Stopped(worker)) return 0;
  // A picture refused for the work it would take shows why, not its text.
  if (!read && PreviewReadFailure(LayImageReadFailure(), pixmap, area, worker)) read = 1;
  if (!read) {
    TEXT<char16_t> suffix = PreviewSuffix(path);
    unsigned format = suffix.IsValid() ? SuffixToFormat(suffix.data) : 0;
    int built;
    if (format == PreviewHtmlFormat) {
      TEXT<char> address;
      // A path that cannot be encoded becomes an empty address, which PreviewHtmlFile refuses.
      if (!path || !EncodePath(path, address)) address.Clear();
      built = PreviewHtmlFile(address.IsValid() ? address.data : "", pixmap, area, nullptr, worker);
    } else if (format == PreviewSubjectFormat) {
      built = PreviewProjectFile(path, pixmap, 0);
    } else {
      built = PreviewTextualFile(path, pixmap, area, format, worker);
    }
    // A builder can fail after setting up the pixmap, as when no font is granted, so the remains
    // are erased rather than shown.
    if (!built && !pixmap.locked) pixmap.Erase();
  }
  if (Stopped(worker)) return 0;
  int w = pixmap.IsValid() ? pixmap.width : 0, h = pixmap.IsValid() ? pixmap.height : 0;
  int aw = area.right - area.left, ah = area.bottom - area.top;
  int tw, th;
  TargetSize(w, h, aw, ah, scale, pixmap.IsValid(), tw, th);
  if ((tw != w || th != h) && !ScaleImage(pixmap, tw, th, 0)) return 0;
  if (Stopped(worker)) return 0;
  // Centres the picture: 100 wide in an area 300 wide starting at 10 gives x = 110. A picture
  // larger than the area starts at its top left corner.
  int x = area.left + (aw - tw > 0 ? aw - tw : 0) / 2, y = area.top + (ah - th > 0 ? ah - th : 0) / 2;
  context.Hold();
  // Without a picture tw and th are 0, so the margins cover the whole area with the background.
  if (th < ah || tw < aw) PNTR::RenderMargins(context, area, AREA(x, y, x + tw, y + th), background, 255);
  long result = pixmap.IsValid() ? context.Depict(pixmap, x, y, background, 0x2000000) : 0;
  context.Release();
  return result;
}

long PreviewFile(const char16_t* path, WNDW& window, AREA area, int scale, int background, SPWN* worker) {
  return PreviewFile(DefaultImageCodecs, path, window, area, scale, background, worker);
}

int ServePreviewFile(SPWN& worker, SPWN::RQST& job) {
  WNDW* window = static_cast<WNDW*>(ServiceObject(job.first, Tag4("WNDW")));
  AREA* area = job.second;
  if (!window || !area) return ServiceMalformed;
  return PreviewFile(job.text.data, *window, *area, job.a, job.b, &worker) ? 1 : 0;
}
