// The slider: scale arithmetic, graduation, drawing, keys and pointer.
#include "widgets/Slider.h"

#include <cmath>

#include "imaging/FreeType.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {
// log10 of a level in 16.16; levels below 1 count as 1 (log 0).
int LogScale(long level) { return level > 0 ? int(std::trunc(std::log10(double(level)) * 65536 + 0.5)) : 0; }

// The candidate after g: 2g, or 2g + g / 2 when 2g over its power of ten is 4.
long NextStep(long g) {
  // Starting at 1 the steps run 1, 2, 5, 10, 20, 50, 100. For 20, twice is 40 and power 10, so the
  // quotient is 4 and 10 is added. A g of 0 stays 0, so loops must not start there.
  long twice = 2 * g, power = 1;
  while (power * 10 <= twice) power *= 10;
  return twice / power == 4 ? twice + g / 2 : twice;
}
}  // namespace

RULE_WDGT::RULE_WDGT() { RuleDefaults(); }

RULE_WDGT::~RULE_WDGT() {}

void RULE_WDGT::RuleDefaults() {
  kind = WdgtRule;
  textColour = SliderInk;
  groundColour = WidgetGround;
  borderWidth = 1;
  borderStyle = 1;
  borderColour = SliderInk;
  minimum = maximum = scaleMinimum = scaleMaximum = span = graduationStep = 0;
  labelWidth = gutter = margin = trackStart = trackLength = drawnThumbX = 0;
  tracking = 0;
}

void RULE_WDGT::Erase() {
  WDGT::Erase();
  RuleDefaults();
}

int RULE_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT::Configure(newId, text, v, newHolder, flags);
  SetFont(Global.fonts[2], 0);
  return 1;
}

// Without a span there is no scale. A logarithmic range of 0 to 1 is such a case, as both ends
// have logarithm 0.
int RULE_WDGT::IsValid() { return area.IsValid() && span ? 1 : 0; }

// The level is stored without a check against the limits and without telling the holder. On a
// logarithmic scale 1 to 1000 becomes 0 to 196608. holderFlags must be set before, since the scale
// depends on them.
void RULE_WDGT::SetRange(int low, int high, int level) {
  minimum = low;
  maximum = high;
  value.SetInt4(level);
  resetValue = value;
  bool log = holderFlags & WhLogarithmic;
  scaleMinimum = log ? LogScale(low) : low;
  scaleMaximum = log ? LogScale(high) : high;
  span = scaleMaximum - scaleMinimum;
  update |= WuGeometry;
}

// NoValue counts as level 0, and levels off the scale land on its ends. On a range of 0 to 100 and
// a track of 250, level 33 gives (33 * 250 + 50) / 100 = 83.
int RULE_WDGT::LevelToPixel(int level) const {
  long l = level == VRNT::NoValue ? 0 : level;
  if (holderFlags & WhLogarithmic) l = LogScale(l);
  if (!span) return 0;
  long d = l - scaleMinimum;
  d = d < 0 ? 0 : (d > span ? span : d);
  return int((d * trackLength + span / 2) / span);
}

// Takes the pointer in holder coordinates; places beyond the track give the end levels. With a
// range of 0 to 100 and a track of 250, pixel 83 gives level 33 again. On a logarithmic scale of 1
// to 1000, pixel 100 of 300 gives 65536, which is level 10.
int RULE_WDGT::PixelToLevel(int x) const {
  bool log = holderFlags & WhLogarithmic;
  long L = trackLength;
  if (!L) return log ? 1 : 0;
  long d = x - area.left - borderWidth - trackStart;
  d = d < 0 ? 0 : (d > L ? L : d);
  long level = (d * span + L / 2) / L + scaleMinimum;
  if (log) return int(std::trunc(std::pow(10.0, double(level) / 65536) + 0.5));
  return int(level);
}

int RULE_WDGT::Planify(PAIR& size, int) {
  labelWidth = labelLength > 0 && font ? font->Measure(label.data, labelLength, spacing) : 0;
  int w = labelWidth + 2 * gutter + 20, h = ascent + descent;
  size.Set(w > 200 ? w : 200, h > 25 ? h : 25);
  update &= ~WuLabel;
  return 1;
}

void RULE_WDGT::Distribute() {
  if (area.IsValid()) {
    // Planify is called for labelWidth, which the track start below needs; the size it returns is
    // dropped.
    if (update & WuLabel) {
      PAIR size;
      Planify(size, 0);
    }
    int W = Width();
    margin = 5 + (W > 100) + (W > 1000);
    if (gutter < 4) gutter = 4;
    trackStart = margin + labelWidth + gutter;
    // With a width of 300, no label, a gutter of 4 and a border of 1, margin is 6, the track
    // starts at 10 and its length is 300 - 6 - 10 - 6 - 2 = 276.
    int L = W - margin - trackStart - (3 * gutter) / 2 - 2 * borderWidth;
    trackLength = L > 0 ? L : 0;
    graduationStep = 0;
    if ((holderFlags & (WhGraduation | WhLogarithmic)) == WhGraduation && span) {
      // Takes the first step whose marks lie at least four ascents apart. For a span of 100, a
      // track of 276 and an ascent of 12, steps 1 to 10 leave at most 27 pixels and step 20 leaves
      // 55, so it is 20. If none fits, graduationStep stays 0 and only the end levels are
      // numbered.
      for (long g = 1; span / g > 1; g = NextStep(g))
        if (trackLength / (span / g) >= 4 * ascent) {
          graduationStep = int(g);
          break;
        }
    }
  }
  WDGT::Distribute();
}

void RULE_WDGT::RenderNotation(GRPH& g, int x, int mid, AREA clip, int level) {
  char16_t digits[24];
  long n = Stringize(long(level), digits);
  int w = font ? font->Measure(digits, int(n), spacing) : 0;
  // The number is centred on its mark but may pass the track's ends by no more than margin.
  int left = x - w / 2;
  if (left < clip.left - margin) left = clip.left - margin;
  if (left > clip.right + margin - w) left = clip.right + margin - w;
  g.SetFont(font);
  g.letterSpacing = spacing;
  g.textColour = textColour;
  g.Script(digits, int(n), left, mid - ascent - descent);
  if (holderFlags & WhGraduation) PNTR::RenderGround(g, AREA(x, mid - 1, x + 1, mid + 1), textColour, 255, PAIR());
}

void RULE_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  GRPH& g = *f.g;
  int W = Width(), H = Height(), mid = H / 2, b = borderWidth;
  int x0 = trackStart + b, x1 = x0 + trackLength, level = int(value);
  int thumbX = x0 + LevelToPixel(level);
  // drawnThumbX is 0 until the first render, when there is no old thumb place to start from.
  bool full = f.full || drawnThumbX <= 0;
  AREA copy;
  if (full) {
    PNTR::RenderGround(g, AREA(W, H), groundColour, 255, PAIR(f.where.left, f.where.top));
    if (b) PNTR::RenderFrame(g, AREA(W, H), b, borderStyle, borderColour, 255, 15, 0);
    if (labelLength > 0) RenderLabel(g, gutter, (H - ascent - descent) / 2, textColour);
  } else {
    PNTR::RenderGround(g, AREA(x0 - margin, b, x1 + margin, H - b), groundColour, 255, PAIR(f.where.left, f.where.top));
    // Without a graduation the number moves with the thumb, so the strip is widened to take in its
    // half on either side. With an ascent of 12 and a margin of 6, a thumb going from 100 to 140
    // refreshes 64 to 178.
    int widen = (holderFlags & WhGraduation) ? margin : (margin > 3 * ascent ? margin : 3 * ascent);
    int lo = thumbX < drawnThumbX ? thumbX : drawnThumbX, hi = thumbX < drawnThumbX ? drawnThumbX : thumbX;
    copy = AREA(f.where.left + lo - widen, f.where.top + b, f.where.left + hi + widen + 2, f.where.top + H - b);
  }
  // This is plain addition, so no component of textColour may exceed 0x6F, or it carries into its
  // neighbour. The default ink gives 0xB0A090.
  PNTR::RenderGround(g, AREA(x0, mid + 2, x1, mid + 3), textColour + SliderTrackLift, 255, PAIR());
  PNTR::RenderGround(g, AREA(x0, mid + 1, x1, mid + 2), textColour, 255, PAIR());
  int thumbColour = IsFocused() ? SliderFocusedThumb : textColour;
  // The thumb's row i is 2 * i + 1 pixels wide. Limiting the rows to margin keeps it within the
  // strip cleared beside the track when it stands at either end.
  int rows = H - b - 3 - mid;
  if (margin < rows) rows = margin;
  for (int i = 0; i < rows; ++i)
    PNTR::RenderGround(g, AREA(thumbX - i, mid + 4 + i, thumbX + 1 + i, mid + 5 + i), thumbColour, 255, PAIR());
  AREA clip(x0, b, x1, H - b);
  if (!(holderFlags & WhGraduation)) {
    if (level != VRNT::NoValue) RenderNotation(g, thumbX, mid, clip, level);
  } else {
    PNTR::RenderGround(g, AREA(x0, mid - 1, x0 + 1, mid + 4), textColour, 255, PAIR());
    PNTR::RenderGround(g, AREA(x1, mid - 1, x1 + 1, mid + 4), textColour, 255, PAIR());
    RenderNotation(g, x0, mid, clip, minimum);
    RenderNotation(g, x1, mid, clip, maximum);
    if (holderFlags & WhLogarithmic) {
      // Marks start at the power of ten at or below the minimum, which must be positive to have a
      // logarithm. From 30 to 1000 the candidates begin at 10, and 50, 100, 200 and 500 are drawn;
      // the ends have their numbers already.
      if (10 * ascent < trackLength && minimum > 0) {
        long d = std::lround(std::pow(10.0, std::floor(std::log10(double(minimum)))));
        for (int guard = 0; d && d < maximum && guard < 64; ++guard, d = NextStep(d))
          if (d > minimum) RenderNotation(g, x0 + LevelToPixel(int(d)), mid, clip, int(d));
      }
    } else if (graduationStep > 0) {
      long s = graduationStep;
      // Starts at the first multiple of s above the minimum: for 15 and a step of 20, 35 - 15 =
      // 20. A minimum of 20 starts at 40, as its own number is already drawn.
      for (long d = s + minimum - (s + minimum) % s; d < maximum; d += s)
        RenderNotation(g, x0 + LevelToPixel(int(d)), mid, clip, int(d));
    }
  }
  if (copy.IsValid()) {
    // An empty port clip is taken as no limit, so the strip replaces it instead of being cut down
    // to nothing.
    AREA narrowed = f.port->clip;
    if (narrowed.IsEmpty()) narrowed = copy;
    else narrowed.Clip(copy);
    f.port->Clip(narrowed);
  }
  drawnThumbX = thumbX;
  EndRender(f);
}

// ---- input ----------------------------------------------------------------------------------

int RULE_WDGT::Apply(long level) {
  long v = int(value);
  // A level outside the range is refused, not limited: at 98 of 100, a step of 5 changes nothing.
  if (level == v || level < minimum || level > maximum) return 0;
  VRNT n;
  n.SetInt4(int(level));
  SetValue(n, WfTell);
  return 1;
}

int RULE_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  long v = int(value);
  bool vertical = holderFlags & WhVertical;
  // Page keys move by a tenth of the range, but by at least 1 when the range is under 10.
  long tenth = (long(maximum) - minimum) >= 10 ? (long(maximum) - minimum) / 10 : 1;
  long n = v;
  switch (e.keyValue & 0xFFFF) {
    case KeyLeft: n = v - 1; break;
    case KeyRight: n = v + 1; break;
    case KeyUp: n = vertical ? v - 1 : v + 1; break;
    case KeyDown: n = vertical ? v + 1 : v - 1; break;
    case KeyPageUp: n = v - tenth; break;
    case KeyPageDown: n = v + tenth; break;
    case KeyHome: n = minimum; break;
    case KeyEnd: n = maximum; break;
    case '+': n = v + 5; break;
    case '-': n = v - 5; break;
    case '.': n = (minimum <= 100 && 100 <= maximum) ? 100 : v; break;
    case KeyReturn:
    case KeyEnter:
    case KeyEscape:
      if (!(holderFlags & WhPopup)) return 0;
      Deploy(0, 0, 0, 0);
      return 1;
    case KeyTab: return 0;
    default: break;
  }
  // Unlisted keys arrive here with n unchanged, so Apply does nothing, yet the key counts as
  // handled.
  Apply(n);
  if (update) Render(AREA());
  return 1;
}

int RULE_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled() || e.button == 3) return 0;
  long v = int(value);
  if (e.button == 1) {
    tracking = 1;
    // PixelToLevel already limits the level, so SetValue is called directly, and the holder is
    // told even when the level stays the same.
    int level = PixelToLevel((holderFlags & WhVertical) ? e.y : e.x);
    VRNT n;
    n.SetInt4(level);
    SetValue(n, WfTell);
  } else if (e.button == 4) {
    Apply(v + 5);
  } else if (e.button == 5) {
    Apply(v - 5);
  }
  if (update) Render(AREA());
  return 1;
}

int RULE_WDGT::OnCursorMove(CRSR_EVNT& e) {
  // Only a drag that began with a press on the slider counts; it goes on outside the widget, held
  // at the end levels.
  if (tracking && ButtonHeld(e)) {
    VRNT n;
    n.SetInt4(PixelToLevel((holderFlags & WhVertical) ? e.y : e.x));
    SetValue(n, WfTell);
    if (update) Render(AREA());
  }
  return 1;
}

int RULE_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if (e.button == 1) {
    bool was = tracking;
    tracking = 0;
    if (was) Notify(1024);
  }
  return 1;
}

int RULE_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  state |= WsFocused;
  update |= WuLook;
  if (!(e.words[4] & FcSetter)) Render(AREA());
  return 1;
}

int RULE_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  tracking = 0;
  // Losing the focus closes a deployed pop-up, except when the event itself carries FcHiding, the
  // flag passed on here.
  if ((state & WsDeployed) && !(e.words[4] & FcHiding)) Deploy(0, 0, 0, FcHiding);
  state &= ~WsFocused;
  // The holder hears of the end of editing only if the level was changed.
  if (state & WsChanged) Notify(2048);
  update |= WuLook;
  if (!(e.words[4] & FcSetter)) Render(AREA());
  return 1;
}
