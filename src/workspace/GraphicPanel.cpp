// GPNL: the graphic panel renders a scaled, framed and effected copy of its
// raster for the view and writes it to image files.
#include <cstring>

#include "core/FormatCodes.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "imaging/Alpha.h"
#include "imaging/Effects.h"
#include "imaging/ImageFile.h"
#include "imaging/Quantize.h"
#include "imaging/Scale.h"
#include "workspace/Panel.h"

namespace {

// Effects a casual (dragging) render leaves out: the slow ones.
constexpr unsigned CasualEffects = 0xFF81FD1Fu;

}  // namespace

// The format comes from the suffix of the last path segment, and everything from a '?' on is
// ignored. For a/b.png?x=1 the segment starts at 2, end is 7 and the dot is at 3, so the suffix is
// png. No suffix, or one that SuffixToFormat answers with 0, gives JPEG.
unsigned PathFormat(const char16_t* path) {
  long segment = 0, end = 0;
  while (path[end] && path[end] != u'?') {
    if (path[end] == u'/') segment = end + 1;
    ++end;
  }
  long dot = -1;
  // The search starts one past the segment's first character, so a name such as .png counts as
  // having no suffix.
  for (long i = segment + 1; i < end; ++i)
    if (path[i] == u'.') dot = i;
  if (dot < 0) return FormatJpeg;
  TEXT<char16_t> suffix(path + dot + 1, end - dot - 1);
  unsigned format = SuffixToFormat(suffix.data);
  return format ? format : FormatJpeg;
}

GPNL::GPNL() { Init(); }

GPNL::~GPNL() {}

void GPNL::Init() {
  XPNL::Init();
  kind = PanelGraphic;
  panelFlags = PanelStored | PanelScaled;
}

PXMP* GPNL::Render() {
  // When the copy fails the raster itself is returned and PanelChangeView stays set, so the next
  // Write tries the render again.
  if (!rendered.Replicate(raster)) return &raster;
  const SIZE_CASE& m = metrics;
  if (rendered.width != m.viewWidth || rendered.height != m.viewHeight)
    ScaleImage(rendered, m.viewWidth, m.viewHeight, m.scaling & ~ScalingKeepProportions);
  if (m.viewDx || m.viewDy || m.frameWidth != rendered.width || m.frameHeight != rendered.height)
    FieldImage(rendered, -m.viewDx, -m.viewDy, m.frameWidth, m.frameHeight, &ground, nullptr, nullptr, 0);
  if (!(state & PanelNaked)) {
    // The key colour is matched before the effects run, since they may alter the pixels it is
    // compared with. Quantizing comes last, so the effects cannot add colours to the reduced
    // picture.
    uint32_t reduction = uint32_t(FillWord(filling, FillReductionAt));
    if (reduction & ReduceKeyColour)
      MakeTransparent(rendered, FillWord(filling, FillKeyColourAt), FillWord(filling, FillToleranceAt), 0, 0,
                      int(0x80000000u), int(0x80000000u));
    unsigned bits = effects.effects;
    if (state & PanelCasual) bits &= CasualEffects;
    if (bits) ApplyEffects(rendered, &effects, ground.pattern, bits);
    int count = FillWord(filling, FillColourCountAt);
    if (!(state & PanelCasual) && count) QuantizeColors(rendered, count, nullptr, nullptr, reduction);
  }
  changes &= ~PanelChangeView;
  if (rendered.depth == raster.depth) {
    // Areas a previous render converted are left as they are.
    HOLD hold(lock);
    uint32_t index = 0;
    for (LIST<AREA>::ITER it = dirty.Top(); it; ++it, ++index) {
      // With viewAreas at 2 and five areas listed, only indexes 2 to 4 are widened and
      // transformed, and viewAreas becomes 5.
      if (index < viewAreas) continue;
      it->Expand(8);
      Transform(*it);
    }
    viewAreas = index;
  } else {
    changes |= PanelChangeReload;
  }
  return &rendered;
}

int GPNL::Write(const char16_t* path, int quality, unsigned options) {
  if (!path || !*path || IsClosing()) return 0;
  if (options != WriteKeepOptions) writeOptions = options;
  unsigned format = PathFormat(path);
  if (NeedsBuild() && !Build()) return 0;
  PXMP* picture = &rendered;
  if (changes & PanelChangeView) picture = Render();
  if (!picture) return 0;
  // A picture never rendered: the raster stands in.
  if (!picture->IsValid()) picture = &raster;
  if (writeOptions & WriteBackground) {
    // The worker gets a copy of its own: later renders cannot change it.
    PXMP* copy = new PXMP;
    if (!copy || !copy->Replicate(*picture)) {
      delete copy;
      return 0;
    }
    VRNT first(copy, Tag4("PXMP"), 0), second;
    second.SetInt4(0);
    PictureWrites.Add();
    // The write is counted before it is submitted, so it cannot run uncounted; when the submit is
    // refused, the copy is deleted and the count taken back. A return of 1 here means queued, not
    // written.
    if (SubmitService(ServiceWriteImage, path, first, second, int(format), quality, int(writeOptions), nullptr))
      return 1;
    delete copy;
    PictureWrites.Done();
    return 0;
  }
  return WriteImageFile(*picture, path, format, quality, writeOptions & ~WriteDirectMask);
}
