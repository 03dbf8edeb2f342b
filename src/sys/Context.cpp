// GRPH: the drawing context bound to a window, a shared image, a pixmap,
// a printer page or another context.
#include <cmath>
#include <cstring>
#include "imaging/Alpha.h"
#include "imaging/Raster.h"
#include "imaging/FreeType.h"
#include "sys/Graphics.h"
#include "sys/PdfWriter.h"
#include "sys/Printer.h"
#include "sys/System.h"
#include "sys/Gadgets.h"

// Gives drawing calls one target at a time and keeps a copy of the colour, line width, font and
// clip in force. Each Configure frees the former target and then sets `context`, `pixmap` or both,
// and the drawing methods choose their way by which of these is present. Coordinates count from
// the top, while the context counts from the bottom, so drawing flips y. Methods that change
// colour, width or clip for one call put the stored values back. Printing needs a page target,
// then a job, then pages.
void GRPH::Init() {
  context = nullptr;
  window = nullptr;
  image = nullptr;
  pixmap = nullptr;
  printer = nullptr;
  lender = nullptr;
  width = height = 0;
  depth = 0;
  foreground = background = textColour = 0;
  letterSpacing = 0;
  lineWidth = 1;
  dash = 0;
  font = nullptr;
  fontMetrics[0] = fontMetrics[1] = 0;
  clip.Clear();
  pageRecord = nullptr;
  borrowed = printing = 0;
  holds = 0;
  holdMutex = nullptr;
  pdf = nullptr;
}

// Safe to repeat, because Init leaves every pointer null. Outstanding holds are released first,
// while the context and the mutex are still known.
void GRPH::Free() {
  while (holds > 0) Release();
  if (borrowed) {
    // A borrowed context stays with its lender, which must therefore outlive this object.
    if (lender) lender->ResetState();
  } else if (context && !window) {
    // Only contexts made by Configure for memory or by ConfigurePage are deleted; a window's
    // context comes from Platform and is left alone.
    delete context;
  }
  // The PDF goes after the context that draws into it.
  if (pdf) {
    pdf->Close();
    delete pdf;
  }
  Init();
}

// Locks the window's drawing mutex until the matching Release. A result of 0 means nothing was
// locked, so no Release is due.
int GRPH::Hold() {
  if (!context) return 0;
  if (holdMutex) pthread_mutex_lock(holdMutex);
  ++holds;
  if (window && window->window && Platform) {
    // The window may have replaced its content since this context was
    // bound (a resize); draw into the one it has now.
    PCTX* now = Platform->WindowContext(window->window);
    if (now) {
      context = now;
      width = now->width;
      height = now->height;
    }
  }
  return 1;
}

void GRPH::Release() {
  // A surplus Release is ignored, so it cannot unlock a mutex that is not held here.
  if (holds <= 0) return;
  --holds;
  // Flushing comes before the unlock, so pending drawing is finished while the mutex is still
  // held.
  if (context) context->Flush();
  if (holdMutex) pthread_mutex_unlock(holdMutex);
}

// Takes red from the high byte: 0xFF8000 gives 1, 0.502 and 0. The stored `foreground` is not
// touched, so callers can restore from it.
void GRPH::SetColour(int colour, double alpha, int stroke, int fill) {
  if (!context) return;
  double r = ((colour >> 16) & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = (colour & 0xFF) / 255.0;
  if (stroke) context->SetStrokeColor(r, g, b, alpha);
  if (fill) context->SetFillColor(r, g, b, alpha);
}

void GRPH::ResetState() {
  if (context) {
    if (foreground != 0) SetColour(0, 1, 1, 1);
    if (lineWidth != 0) context->SetLineWidth(0);
    // dash: the context draws solid lines only
  }
  foreground = 0;
  textColour = 0;
  lineWidth = 0;
  dash = 10;
  letterSpacing = 0;
  font = nullptr;
}

int GRPH::Configure(WNDW& w) {
  Free();
  if (!w.window || !Platform) return 0;
  context = Platform->WindowContext(w.window);
  if (!context) return 0;
  window = &w;
  holdMutex = &w.window->drawLock.mutex;
  PRCT c = Platform->ContentFrame(w.window);
  // Adding 0.5 rounds to the nearest pixel: 800.6 becomes 801.
  width = int(c.w + 0.5);
  height = int(c.h + 0.5);
  extern SYST System;
  depth = (unsigned char)System.screenDepth;
  return 1;
}

int GRPH::Configure(SIMG& s) {
  Free();
  if (!s.IsValid() || !s.raster) return 0;
  image = s.image;
  // Both routes are set: shapes and images go through the context over the raster, while text is
  // rendered straight into the pixmap.
  pixmap = &s;
  width = s.width;
  height = s.height;
  depth = (unsigned char)s.depth;
  int bpp = s.depth >= 25 ? 32 : 24;
  context = PCTX::OverMemory(s.raster, s.width, s.height, s.stride, bpp);
  return context != nullptr;
}

// Sets no context, so lines and fills do nothing on this target; text, Import and Export work on
// the pixmap directly.
int GRPH::Configure(PXMP& p) {
  Free();
  if (!p.IsValid()) return 0;
  pixmap = &p;
  width = p.width;
  height = p.height;
  depth = (unsigned char)p.depth;
  return 1;
}

// Takes the margins off and scales by resolution / 2540. A width of 21000 with margins of 500 each
// at 150 gives 20000 * 150 / 2540 = 1181, cut down to a whole pixel. The product is formed in
// long, so it does not overflow an int.
void GRPH::PageSizeInPixels(PAIR size, AREA m, PAIR res, int turned, PAIR& px) {
  // If either resolution is zero, both become 150.
  if (!res.x || !res.y) res.Set(150, 150);
  if (turned) {
    // For a turned page the width comes from the paper's length, with the resolution of that
    // direction.
    px.x = int(long(size.y - m.bottom - m.top) * res.y / 2540);
    px.y = int(long(size.x - m.left - m.right) * res.x / 2540);
  } else {
    px.x = int(long(size.x - m.right - m.left) * res.x / 2540);
    px.y = int(long(size.y - m.bottom - m.top) * res.y / 2540);
  }
}

int GRPH::ConfigurePage(PAIR size, AREA margins, PAIR resolution, int turned) {
  Free();
  if (!size.x || !size.y) return 0;
  PAIR px;
  PageSizeInPixels(size, margins, resolution, turned, px);
  if (px.x <= 0 || px.y <= 0) return 0;
  TEXT<char> path;
  if (!LayFixedTempPath("printpreview", path)) return 0;
  pdf = new PDFW;
  if (!pdf || !pdf->Open(path.data, px.x, px.y)) {
    delete pdf;
    pdf = nullptr;
    return 0;
  }
  context = PCTX::OverPdf(pdf, px.x, px.y);
  if (!context) {
    // Free also closes and deletes the PDF opened above.
    Free();
    return 0;
  }
  width = px.x;
  height = px.y;
  depth = 24;
  return 1;
}

int GRPH::Configure(PRNT& p) {
  Free();
  if (p.name.IsEmpty() || !p.pageWidth || !p.pageLength) return 0;
  AREA margins(p.margins[0], p.margins[1], p.margins[2], p.margins[3]);
  if (!ConfigurePage(PAIR(p.pageWidth, p.pageLength), margins, PAIR(p.resolution[0], p.resolution[1]), p.landscape))
    return 0;
  // Set last, because ConfigurePage calls Free and would clear it.
  printer = &p;
  return 1;
}

int GRPH::Configure(GRPH& l) {
  Free();
  if (!l.context) return 0;
  context = l.context;
  width = l.width;
  height = l.height;
  depth = l.depth;
  lender = &l;
  ResetState();
  // Tells Free not to delete the context taken from the lender.
  borrowed = 1;
  return 1;
}

// Returns 1 only when the colour changes; an equal colour costs no call to the context.
int GRPH::SetForeground(int colour) {
  if (colour == foreground) return 0;
  foreground = colour;
  SetColour(colour, 1, 1, 1);
  return 1;
}

int GRPH::SetFont(FREE_FONT* f) {
  if (!f || f == font) return 0;
  font = f;
  fontMetrics[0] = f->ascent;
  fontMetrics[1] = f->descent;
  letterSpacing = 0;
  return 1;
}

void GRPH::ApplyClip() {
  if (!context) return;
  // The former clip is dropped first, so the new area may be larger. An empty clip leaves drawing
  // unrestricted.
  context->ResetClip();
  if (!clip.IsEmpty()) context->ClipToRect(ToPlatform(clip));
}

void GRPH::Clip(AREA area) {
  clip = area;
  ApplyClip();
}

void GRPH::Line(int x1, int y1, int x2, int y2, int w, int colour) {
  if (!context) return;
  if (w == 0) w = 1;
  // Horizontal lines of even width move up by one: with height 100, y 10 maps to 89, or to 90 when
  // w is 2.
  double e = (y1 == y2 && !(w & 1)) ? 1 : 0;
  if (w != lineWidth) context->SetLineWidth(w);
  if (colour != foreground) SetColour(colour, 1, 1, 0);
  context->BeginPath();
  context->MoveTo(x1, height - y1 - 1 + e);
  context->LineTo(x2, height - y2 - 1 + e);
  context->StrokePath();
  // Width and stroke colour return to the stored values, which later calls compare against to skip
  // needless changes.
  if (w != lineWidth) context->SetLineWidth(lineWidth);
  if (colour != foreground) SetColour(foreground, 1, 1, 0);
}

void GRPH::Fill(AREA* areas, int count, int colour) {
  if (count < 1 || !context) return;
  context->BeginPath();
  for (int i = 0; i < count; ++i) context->AddRect(ToPlatform(areas[i]));
  // The rectangles together become the clip, so a single fill of the whole surface paints just
  // their union.
  context->ClipToPath();
  SetColour(colour, 1, 0, 1);
  context->FillRect(PRCT{0, 0, double(width), double(height)});
  SetColour(foreground, 1, 0, 1);
  // Removes the clip made of the rectangles; the caller's own clip has to be set again afterwards.
  context->ResetClip();
  if (!clip.IsEmpty()) context->ClipToRect(ToPlatform(clip));
}

void GRPH::Fill(AREA* areas, int count, BTMP& bitmap) {
  if (count < 1 || !bitmap.image || !context) return;
  context->BeginPath();
  for (int i = 0; i < count; ++i) context->AddRect(ToPlatform(areas[i]));
  context->ClipToPath();
  context->DrawTiledImage(PRCT{0, 0, double(width), double(height)}, bitmap.image);
  context->ResetClip();
  if (!clip.IsEmpty()) context->ClipToRect(ToPlatform(clip));
}

void GRPH::Clear(AREA area) {
  if (!context) return;
  SetColour(background, 1, 0, 1);
  context->FillRect(ToPlatform(area));
  SetColour(foreground, 1, 0, 1);
}

void GRPH::Highlight(AREA area, int colour) {
  if (!context) return;
  // An alpha of 0.25 lets the contents show through, so repeating the call deepens the tint.
  SetColour(colour, 0.25, 0, 1);
  context->FillRect(ToPlatform(area));
  SetColour(foreground, 1, 0, 1);
}

// Text measuring and drawing go through the font engine, which is not part
// of this layer yet: without it these measure nothing and draw nothing.
int GRPH::Measure(int ch) {
  char16_t unit = char16_t(ch);
  return font ? font->Measure(&unit, 1, 0) : 0;
}

int GRPH::Measure(int ch, AREA& box) { return font ? font->Measure(unsigned(ch & 0xFFFF), box) : 0; }

int GRPH::Measure(const char16_t* text, int length) {
  return font && text ? font->Measure(text, length, letterSpacing) : 0;
}

// Raster text into the pixmap target only; window and printer contexts draw none.
void GRPH::Script(const char16_t* text, int length, int x, int y) {
  if (!font || !text || !pixmap || !pixmap->IsValid()) return;
  font->Render(text, length, *pixmap, x, y, textColour, 255, letterSpacing, clip);
}

int GRPH::DrawImageAt(PIMG* im, int x, int y, int w, int h, int, int) {
  if (!context || !im) return 0;
  // A rectangle is placed by its lower edge: with height 100, y 10 and h 20 its origin is 70. The
  // -1 used for lines does not apply here.
  context->DrawImage(PRCT{double(x), double(height - y - h), double(w), double(h)}, im);
  return 1;
}

int GRPH::Depict(BTMP& bitmap, int x, int y, unsigned mode) {
  if (!context || !bitmap.image) return 1;
  if (mode == 8) context->SetBlendMode(10);
  DrawImageAt(bitmap.image, x, y, bitmap.image->width, bitmap.image->height, 0, 0);
  // The blend mode would otherwise stay in force for later drawing.
  if (mode == 8) context->SetBlendMode(0);
  return 1;
}

int GRPH::Depict(ICON& icon, int x, int y) {
  if (context && icon.images[0]) DrawImageAt(icon.images[0], x, y, icon.width, icon.height, 0, 0);
  return 1;
}

// A platform image made directly over a pixmap's rows (no copy, no release).
static PIMG* ImageOver(PXMP& p, int sx, int sy, int w, int h) {
  if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) return nullptr;
  // Trims the part to the pixmap: from sx 90 in a width of 100, a w of 20 becomes 10. The image
  // refers to the rows of `p`, so it must be released before they go away.
  if (w > p.width - sx) w = p.width - sx;
  if (h > p.height - sy) h = p.height - sy;
  int bpp = p.depth >= 25 ? 32 : 24;
  if (p.depth != 24 && p.depth != 32) return nullptr;
  return PIMG::Make(w, h, 8, bpp, p.stride, bpp == 32 ? 4 : 0, p.raster + long(sy) * p.stride + long(sx) * (bpp / 8),
                    nullptr, nullptr);
}

int GRPH::Depict(PXMP& p, int x, int y, int matte, unsigned flags) {
  if (!p.IsValid()) return 0;
  PXMP copy;
  PXMP* use = &p;
  bool palette = p.colours > 0 || p.model < RgbColor;
  // Converting colours and applying alpha rewrite pixels, so they work on a copy. Flag 0x2000000
  // skips the copy and lets the caller's pixmap be changed.
  if (!(flags & 0x2000000) && (palette || p.HasAlpha())) {
    if (!copy.Replicate(p)) return 0;
    use = &copy;
  }
  // A palette with a transparent entry (a GIF's) keeps it, for the matte.
  if (palette) use->ConvertModel(use->opaque ? RgbColor : FullTint);
  // Flag 0x20000000 leaves the alpha channel as it is instead of working the matte in.
  if (!(flags & 0x20000000) && use->HasAlpha()) SaturateAlpha(*use, matte, 0);
  PIMG* im = ImageOver(*use, 0, 0, use->width, use->height);
  DrawImageAt(im, x, y, use->width, use->height, 0, 0);
  PIMG::Release(im);
  return 1;
}

int GRPH::Depict(PXMP& p, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh, int matte, unsigned flags) {
  if (!p.IsValid()) return 0;
  PXMP copy;
  PXMP* use = &p;
  bool palette = p.colours > 0 || p.model < RgbColor;
  if (palette) {
    if (!copy.Replicate(p)) return 0;
    // Runs on the copy, so the caller keeps its palette.
    copy.ConvertModel(copy.opaque ? RgbColor : FullTint);
    use = &copy;
  }
  if (!(flags & 0x20000000) && use->HasAlpha()) SaturateAlpha(*use, matte, 0);
  PIMG* im = ImageOver(*use, sx, sy, sw, sh);
  if (im && context) context->DrawImage(PRCT{double(dx), double(height - dy - dh), double(dw), double(dh)}, im);
  PIMG::Release(im);
  return 1;
}

// Copies into a plain pixmap port, cut to the port's clip (all-zero clip:
// none).
static void CopyClipped(PXMP& source, int sx, int sy, PXMP& target, const AREA& clip, int dx, int dy, int w, int h) {
  if (clip.left || clip.top || clip.right || clip.bottom) {
    // Cuts the target to the clip and moves the source by the same amount. With dx 5, w 20 and a
    // clip from 10 to 18, l is 10, r is 18, sx grows by 5 and w becomes 8.
    long l = dx > clip.left ? dx : clip.left, t = dy > clip.top ? dy : clip.top;
    long r = long(dx) + w < clip.right ? long(dx) + w : clip.right;
    long b = long(dy) + h < clip.bottom ? long(dy) + h : clip.bottom;
    if (r <= l || b <= t) return;
    sx += int(l - dx);
    sy += int(t - dy);
    dx = int(l);
    dy = int(t);
    w = int(r - l);
    h = int(b - t);
  }
  CopyRaster(source, sx, sy, target, dx, dy, w, h, 0);
}

int GRPH::Import(PXMP& p, int sx, int sy, int dx, int dy, int w, int h) {
  if (!context || !p.IsValid()) {
    if (!pixmap) return 0;
    CopyClipped(p, sx, sy, *pixmap, clip, dx, dy, w, h);
    return 1;
  }
  PIMG* im = ImageOver(p, sx, sy, w, h);
  // Uses the size of the image, which ImageOver may have trimmed, so the pixels are not stretched.
  if (im) DrawImageAt(im, dx, dy, im->width, im->height, 0, 0);
  PIMG::Release(im);
  return 1;
}

int GRPH::Import(SIMG& s, int sx, int sy, int dx, int dy, int w, int h) {
  if (context && s.image) {
    bool clipped = w < s.width || h < s.height;
    if (clipped) context->ClipToRect(ToPlatform(AREA(dx, dy, dx + w, dy + h)));
    // Draws the whole image shifted so that (sx, sy) lands on (dx, dy): sx 30 and dx 10 place it
    // at -20. The clip set above hides the rest, and ApplyClip then restores the stored one.
    DrawImageAt(s.image, dx - sx, dy - sy, s.width, s.height, 0, 0);
    if (clipped) ApplyClip();
    return 1;
  }
  if (pixmap) {
    CopyClipped(s, sx, sy, *pixmap, clip, dx, dy, w, h);
    return 1;
  }
  return Depict(s, sx, sy, w, h, dx, dy, w, h, -1, 0);
}

int GRPH::Export(SIMG& s, int sx, int sy, int dx, int dy, int w, int h) {
  if (!pixmap) return 0;
  CopyRaster(*pixmap, sx, sy, s, dx, dy, w, h, 0);
  return 1;
}

int GRPH::Import(GRPH& source, int sx, int sy, int dx, int dy, int w, int h) {
  if (context && source.image) {
    bool clipped = w < source.width || h < source.height;
    if (clipped) context->ClipToRect(ToPlatform(AREA(dx, dy, dx + w, dy + h)));
    DrawImageAt(source.image, dx - sx, dy - sy, source.width, source.height, 0, 0);
    if (clipped) ApplyClip();
    return 1;
  }
  if (!pixmap || !source.pixmap) return 0;
  CopyClipped(*source.pixmap, sx, sy, *pixmap, clip, dx, dy, w, h);
  return 1;
}

int GRPH::Export(GRPH& d, int sx, int sy, int dx, int dy, int w, int h) {
  PIMG* im = image;
  // Holds only an image created here, so that the shared `image` is not released with it.
  PIMG* made = nullptr;
  if (!im && pixmap && context) im = made = ImageOver(*pixmap, 0, 0, pixmap->width, pixmap->height);
  if (!im && window && context && context->data)  // a window's back buffer
    im = made = PIMG::Make(context->width, context->height, 8, 32, context->rowBytes, 6, context->data, nullptr, nullptr);
  if (d.context && im) {
    bool clipped = w < im->width || h < im->height;
    if (clipped) d.context->ClipToRect(d.ToPlatform(AREA(dx, dy, dx + w, dy + h)));
    d.DrawImageAt(im, dx - sx, dy - sy, im->width, im->height, 0, 0);
    d.ApplyClip();
    PIMG::Release(made);
    return 1;
  }
  PIMG::Release(made);
  // After the release `made` serves only as a sign that an image had been built; it is not
  // followed any more.
  if (made || !im) {
    if (!pixmap || !d.pixmap) {
      if (!d.pixmap || !window || !context) return 0;
      // window back buffer into a pixmap target
      for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
          int x = dx + col, y = dy + row;
          if (x < 0 || y < 0 || x >= d.pixmap->width || y >= d.pixmap->height || d.pixmap->depth != 32) continue;
          unsigned p = context->Pixel(sx + col, sy + row);
          uint8_t* q = d.pixmap->Row(y) + x * 4;
          // Target bytes run alpha, red, green, blue: a pixel of 0x336699 is stored as 255, 0x33,
          // 0x66, 0x99.
          q[0] = 255;
          q[1] = uint8_t(p >> 16);
          q[2] = uint8_t(p >> 8);
          q[3] = uint8_t(p);
        }
      return 1;
    }
  }
  if (!pixmap || !d.pixmap) return 0;
  CopyRaster(*pixmap, sx, sy, *d.pixmap, dx, dy, w, h, 0);
  return 1;
}

int GRPH::BeginPrintJob(const char16_t*) {
  // Only ConfigurePage sets `pdf`, so windows and pixmaps cannot start a job.
  if (!context || !pdf) return 0;
  printing = 1;
  return 1;
}

int GRPH::EndPrintJob() {
  // Ends the job but leaves the PDF open; Free closes it.
  printing = 0;
  return 1;
}

int GRPH::BeginPrintPage(int) {
  // A page needs a job begun before it.
  if (!printing || !pdf) return 0;
  return pdf->BeginPage();
}

int GRPH::EndPrintPage() { return pdf ? pdf->EndPage() : 0; }
