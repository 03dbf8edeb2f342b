/*
 * Turns a text and its styling into the pixels of a layer. The setters only store values and raise
 * change bits; Build does the work, first running Configure when the layer is new or its text has
 * changed. Configure settles the text box and has SelectFont search for a font size by measuring
 * the text at each try. Build then draws the letters into a mask, paints the fill into a second
 * raster, joins the two and hands the result to the base class for effects and merging. The layer
 * owns one font at a time and releases it when Configure picks another.
 */
#include "workspace/TextLayer.h"

#include <cmath>
#include <cstring>

#include "forms/FontChain.h"
#include "imaging/Alpha.h"
#include "imaging/Channels.h"
#include "imaging/Effects.h"
#include "imaging/FreeType.h"
#include "imaging/Masks.h"
#include "workspace/Panel.h"

namespace {

// While these are 0, sizes in points or twips convert to 0 pixels and PixelSize answers
// TextDefaultSize.
int DpiX = 0, DpiY = 0;

// Lines of a text: cut at CR, LF and NUL; runs of line ends make no empty
// lines.
template<class F> void ForEachLine(const TEXT<char16_t>& text, F f) {
  // The text "a\r\n\r\nb" makes two calls, for a and for b, so blank lines take up no height. The
  // piece passed on is not terminated; the callback must keep to its count.
  long i = 0, n = text.count;
  while (i < n) {
    while (i < n && (text.data[i] == u'\r' || text.data[i] == u'\n')) ++i;
    if (i >= n || !text.data[i]) break;
    long start = i;
    while (i < n && text.data[i] && text.data[i] != u'\r' && text.data[i] != u'\n') ++i;
    f(text.data + start, int(i - start));
    if (i < n && !text.data[i]) break;
  }
}

}  // namespace

void SetScreenResolution(int horizontal, int vertical) {
  DpiX = horizontal;
  DpiY = vertical;
}

TLYR::TLYR() : font(nullptr), characterSpacing(0), lineSpacing(0), lastWidth(0), lastSize(0) {
  kind = LayerText;
  sizingModes = SizeField | SizeStretch | SizeMargin;
  std::memset(&styling, 0, sizeof styling);
  const char16_t family[] = u"dejavu sans";
  std::memcpy(styling.family, family, sizeof family);
  styling.size = TextDefaultSize;
}

TLYR::~TLYR() { ReleaseFont(); }

void TLYR::ReleaseFont() { ReleaseFontChain(font); }

int TLYR::SetText(const char16_t* value) {
  if (value && *value) text = value;
  else text.Load(u"", 0);
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int TLYR::SetStyling(const FONT_CASE& block) {
  if (IsLocked()) return 0;
  styling = block;
  // The block may come with all 32 units in use, so the last one is forced to zero to end the
  // name.
  styling.family[31] = 0;
  change |= ChangeModified | ChangeRebuild;
  return 1;
}

// At 96 dpi, 12 points give 12 * 96 / 72 = 16 pixels, and so do 240 twips. A size of 0 falls back
// to the width, then to TextDefaultSize; the width is handed out as it is, even when 0.
int TLYR::PixelSize(int& width) const {
  long w = styling.width, s = styling.size;
  if (styling.flags & (TextInPoints | TextInTwips)) {
    long unit = (styling.flags & TextInPoints) ? 72 : 1440;
    w = w * DpiX / unit;
    s = s * DpiY / unit;
  }
  width = int(w);
  return s ? int(s) : w > 0 ? int(w) : TextDefaultSize;
}

// Spacings are percentages. A line height of 20 with lineSpacing 50 gives a leading of 30, and
// three lines are 90 high, since the last line counts in full. A text without lines has height 0,
// which SelectFont takes as a failure.
void TLYR::MeasureText(FREE_FONT* with, int& width, int& height, int& leading) const {
  int f = with->lineHeight, e = with->advanceUnit < 0 ? -with->advanceUnit : with->advanceUnit;
  leading = f + f * lineSpacing / 100;
  int spacing = e * characterSpacing / 100;
  int lines = 0, widest = 0;
  ForEachLine(text, [&](const char16_t* line, int count) {
    int w = with->Measure(line, count, spacing);
    if (w > widest) widest = w;
    ++lines;
  });
  width = widest;
  height = lines * leading;
}

// On entry width and height are the box with its margins; on success they become the measured text
// plus margins. The caller owns the returned font. Null means no engine, no font or nothing to
// measure, and then both sizes stay as they were.
FREE_FONT* TLYR::SelectFont(int& width, int& height, int grow, int shrink, int keepProportions) {
  auto clamp = [](int v) { return v < -100 ? -100 : v > 300 ? 300 : v; };
  characterSpacing = styling.characterSpacing = clamp(styling.characterSpacing);
  lineSpacing = styling.lineSpacing = clamp(styling.lineSpacing);
  FREE_TYPE* engine = panel ? panel->fonts : nullptr;
  if (!engine) return nullptr;
  int innerW = width - 2 * TextMargin, innerH = height - 2 * TextMargin;
  int fontWidth;
  int n = PixelSize(fontWidth);
  const int firstSize = n;
  for (;;) {
    FREE_FONT* got = engine->GrantFont(styling.family, unsigned(styling.familyClass), styling.style, n, nullptr);
    if (!got) return nullptr;
    int W, H, L;
    MeasureText(got, W, H, L);
    if (!H) {
      ReleaseFontChain(got);
      return nullptr;
    }
    // Growth goes in steps of 4 and turns shrinking on, so that an overshoot is taken back pixel
    // by pixel. If 21 is the largest size that fits, a start at 14 tries 18 and 22, then settles
    // on 21.
    if (grow && H < innerH && n <= TextLargest && !(keepProportions && W >= innerW)) {
      ReleaseFontChain(got);
      n += TextGrowStep;
      shrink = 1;
      continue;
    }
    // Clearing grow keeps the search from swinging between two sizes for ever. Width counts only
    // when proportions are kept. The last size tried is 4, and it is accepted even if the text is
    // still too big.
    if (shrink && n >= TextSmallest &&
        (H > innerH || (keepProportions && W > innerW))) {
      ReleaseFontChain(got);
      --n;
      grow = 0;
      continue;
    }
    width = W + 2 * TextMargin;
    height = H + 2 * TextMargin;
    if (styling.flags & TextStoreFitted) {
      styling.size = n;
      // The width follows the fitted size in proportion.
      styling.width = fontWidth > 0 ? int(long(fontWidth) * n / firstSize) : 0;
      // The stored size is now in pixels; with a unit bit left set, PixelSize would convert it a
      // second time.
      styling.flags &= ~(TextInPoints | TextInTwips);
    }
    return got;
  }
}

int TLYR::Configure() {
  SIZE_CASE& m = metrics;
  m.sourceX = m.sourceY = 0;
  FixDimensions(nullptr);
  if (!m.contentWidth) m.contentWidth = m.sourceWidth;
  if (!m.contentHeight) m.contentHeight = m.sourceHeight;
  int w = styling.width ? styling.width : styling.size, s = styling.size ? styling.size : styling.width;
  // A changed font size scales the content box with it: from size 20 to 30, a content height of
  // 100 becomes 150. A missing width or size is stood in for by the other one.
  if (lastWidth && lastSize && w && s && (w != lastWidth || s != lastSize)) {
    m.contentWidth = int(long(m.contentWidth) * w / lastWidth);
    m.contentHeight = int(long(m.contentHeight) * s / lastSize);
    if (m.contentWidth < 1) m.contentWidth = 1;
    if (m.contentHeight < 1) m.contentHeight = 1;
  }
  lastWidth = w, lastSize = s;
  int bw = m.contentWidth, bh = m.contentHeight, grow = 0, shrink = 0;
  if (m.placement & PlaceEnlarge) bw = m.sourceWidth, bh = m.sourceHeight, grow = 1;
  if (m.placement & PlaceReduce) bw = m.sourceWidth, bh = m.sourceHeight, shrink = 1;
  if (!(m.placement & PlaceNatural) && factor) {
    bw = int(long(bw) * m.viewWidth / m.sourceWidth);
    bh = int(long(bh) * m.viewHeight / m.sourceHeight);
    grow = shrink = 1;
  }
  FREE_FONT* got = SelectFont(bw, bh, grow, shrink, m.scaling & ScalingKeepProportions);
  ReleaseFont();
  font = got;
  if (!font) return 0;
  // With a fixed font size the box follows the text, so the measured size is kept as the content
  // size.
  if (!grow && !shrink) m.contentWidth = bw, m.contentHeight = bh;
  if (m.placement & PlaceNatural) {
    // The spare room decides the shift. A frame 200 wide around a text of 120 moves by 80 when
    // placed right, by 40 when centred and not at all when placed left.
    int dw = m.frameWidth - bw, dh = m.frameHeight - bh;
    if (m.placement & PlaceRight) m.frameX += dw;
    else if (!(m.placement & PlaceLeft)) m.frameX += dw / 2;
    if (m.placement & PlaceBottom) m.frameY += dh;
    else if (!(m.placement & PlaceTop)) m.frameY += dh / 2;
    m.viewDx = m.viewDy = 0;
    m.frameWidth = m.viewWidth = m.sourceWidth = bw;
    m.frameHeight = m.viewHeight = m.sourceHeight = bh;
  }
  ConfigureFill();
  change = (change & ~(ChangeRebuild | ChangeNew | ChangeConfigure)) | ChangeRebuild;
  return 1;
}

int TLYR::RenderText(TEXT<char16_t>& value, PXMP& target, AREA& area, FREE_FONT* with, int grey, int spacing,
                     int leading, int angle, unsigned placement) {
  (void)leading;
  (void)angle;  // the letters are set unturned; the layer's geometry turns
  if (!with || !target.IsValid()) return 0;
  int W, H, L;
  MeasureText(with, W, H, L);
  int x = placement & PlaceLeft ? area.left : placement & PlaceRight ? area.right - W
          : (area.left + area.right - W) / 2;
  int y = placement & PlaceTop ? area.top : placement & PlaceBottom ? area.bottom - H
          : (area.top + area.bottom - H) / 2;
  int e = with->advanceUnit < 0 ? -with->advanceUnit : with->advanceUnit;
  int extra = e * spacing / 100;
  // Repeats the grey in three bytes, so 0x80 becomes 0x808080.
  int colour = (grey & 255) * 0x10101;
  ForEachLine(value, [&](const char16_t* line, int count) {
    with->Render(line, count, target, x, y, colour, 255, extra, AREA());
    y += L;
  });
  return 1;
}

int TLYR::Build() {
  if ((change & (ChangeNew | ChangeConfigure)) && !Configure()) return 0;
  SIZE_CASE& m = metrics;
  AREA area(m.viewDx + TextMargin, m.viewDy + TextMargin, m.viewDx + m.viewWidth - TextMargin,
            m.viewDy + m.viewHeight - TextMargin);
  int o = fill.opacity;
  bool inverted = styling.flags & TextInverted;
  // Both rasters are made before anything of the layer changes.
  PXMP newMask, newColoured;
  if (!newMask.Configure(m.frameWidth, m.frameHeight, 8, 0, 0) ||
      !newColoured.Configure(m.frameWidth, m.frameHeight, 32, 0, 0))
    return 0;
  // For inverted text the mask starts at full layer opacity and the letters are drawn with 0,
  // which cuts them out of the filled area.
  std::memset(newMask.raster, inverted ? o : 0, size_t(newMask.rasterSize));
  RenderText(text, newMask, area, font, inverted ? 0 : o, characterSpacing, lineSpacing, styling.angle,
             m.placement);
  fill.Paint(newColoured, AREA());
  CopyChannel(newMask, 0, 0, 0, newColoured, 0, 0, 0, int(0x80000000u), int(0x80000000u));
  if (styling.flags & TextOpaque) SaturateAlpha(newColoured, filling.colour, 0);
  else newColoured.flags |= 0x20;
  // A text angle turns the text itself, before the layer's own effects.
  if (int angle = NormalizeAngle(styling.angle)) {
    TUNE_CASE turn;
    // With all other effects zeroed, this pass can only rotate.
    std::memset(&turn, 0, sizeof turn);
    turn.rotationAngle = angle;
    turn.rotationKind = effects.rotationKind;
    ApplyEffects(newColoured, &turn, fill.pattern, EffectRotate);
  }
  FinishRaster(newColoured);
  mask.Erase();
  coloured.Erase();
  mask.Replicate(newMask);
  coloured.Replicate(newColoured);
  EndBuild(coloured, shadow);
  return coloured.IsValid();
}

int TLYR::Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  return ExposeRasters(force, offset, dirty, clip);
}

int TLYR::Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  MergeRasters(coloured, shadow, target, offset, dirty, clip);
  return 1;
}

int TLYR::Replicate(ZLYR* other) {
  if (!ZLYR::Replicate(other)) return 0;
  // The font is not copied, because each layer releases its own.
  if (other->kind == LayerText) {
    TLYR* t = static_cast<TLYR*>(other);
    styling = t->styling;
    text = t->text;
  } else if (other->kind == LayerImage || other->kind == LayerDrawing) {
    TakeGeometryOf(other);
  }
  return 1;
}
