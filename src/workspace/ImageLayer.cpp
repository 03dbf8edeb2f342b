/*
 * Keeps a source picture unaltered and derives from it the raster that is shown. The setters only
 * replace the picture and mark the change; the next Build settles the sizes through Configure when
 * needed, then scales, cuts, fits to the view, adds margins and applies the effects, in that
 * order. EndBuild closes each run by placing the result and its shadow. Expose and Merge hand
 * those two rasters to the shared steps of the base class.
 */
#include "workspace/ImageLayer.h"

#include "imaging/ImageFile.h"
#include "imaging/Masks.h"
#include "imaging/Scale.h"

// Blend a picture with transparency over the fill of its field.
constexpr unsigned FieldBlend = 0x20000000;

ILYR::ILYR() : scaledWidth(0), scaledHeight(0) {
  kind = LayerImage;
  sizingModes = SizeField | SizeStretch | SizeMargin;
}

// The enlarging step runs before the reducing one, so with both flags the scaled size ends at the
// view size: a 200 by 900 picture in a 400 by 300 view becomes 400 by 900, then 400 by 300.
int ILYR::Configure() {
  FixDimensions(&picture);
  SIZE_CASE& m = metrics;
  scaledWidth = picture.IsValid() ? picture.width : 0;
  scaledHeight = picture.IsValid() ? picture.height : 0;
  if (picture.IsValid()) {
    if (m.placement & PlaceEnlarge) {
      m.sourceX = m.sourceY = 0;
      m.sourceWidth = m.viewWidth, m.sourceHeight = m.viewHeight;
      if (scaledWidth < m.viewWidth) scaledWidth = m.viewWidth;
      if (scaledHeight < m.viewHeight) scaledHeight = m.viewHeight;
    }
    if (m.placement & PlaceReduce) {
      m.sourceX = m.sourceY = 0;
      m.sourceWidth = m.viewWidth, m.sourceHeight = m.viewHeight;
      if (scaledWidth > m.viewWidth) scaledWidth = m.viewWidth;
      if (scaledHeight > m.viewHeight) scaledHeight = m.viewHeight;
    }
    if (m.placement & PlaceNatural) {
      FitFrameLimits(scaledWidth, scaledHeight, scaledWidth, scaledHeight);
      // The frame shrinks to the picture and the room left over decides its shift. A 300 wide
      // frame around a 200 wide picture moves right by 100 for right placement and by 50 for
      // centre.
      int dw = m.frameWidth - scaledWidth, dh = m.frameHeight - scaledHeight;
      if (m.placement & PlaceRight) m.frameX += dw;
      else if (m.placement & PlaceCentre) m.frameX += dw / 2;
      if (m.placement & PlaceBottom) m.frameY += dh;
      else if (m.placement & PlaceMiddle) m.frameY += dh / 2;
      m.viewDx = m.viewDy = m.sourceX = m.sourceY = 0;
      m.frameWidth = m.viewWidth = m.sourceWidth = scaledWidth;
      m.frameHeight = m.viewHeight = m.sourceHeight = scaledHeight;
    }
  }
  ConfigureFill();
  change = (change & ~(ChangeRebuild | ChangeNew | ChangeConfigure)) | ChangeRebuild;
  return 1;
}

static bool HasTransparency(PXMP& p) {
  if (!p.HasAlpha() || p.opaque) return false;
  if (!p.IsFullTinted()) return true;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* row = p.Row(y);
    for (int x = 0; x < p.width; ++x)
      if (row[4 * x] != 255) return true;
  }
  return false;
}

int ILYR::Build() {
  if (change & (ChangeNew | ChangeConfigure)) Configure();
  SIZE_CASE& m = metrics;
  // Work on a copy, so that each rebuild starts from full detail and not from an earlier scaled
  // result.
  if (picture.IsValid()) working.Replicate(picture);
  else if (!working.locked) working.Erase();
  if (working.IsValid()) {
    if (scaledWidth != working.width || scaledHeight != working.height) {
      unsigned flags = m.scaling;
      if (!(m.placement & PlaceEnlarge)) flags &= ~ScalingCover;
      ScaleImage(working, scaledWidth, scaledHeight, flags);
    }
    // Even an uncut raster goes through the field step when there is a fill that must show through
    // its transparent pixels.
    bool cut = m.sourceX || m.sourceY || m.sourceWidth != working.width || m.sourceHeight != working.height ||
               (fill.kind && HasTransparency(working));
    if (cut) {
      int ox = m.sourceX, oy = m.sourceY;
      FieldImage(working, m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight, &fill, &ox, &oy,
                 m.placement | FieldBlend);
      m.sourceX = ox, m.sourceY = oy;
    }
    // The view size is binding here, so proportions are no longer kept.
    if (m.viewWidth != working.width || m.viewHeight != working.height)
      ScaleImage(working, m.viewWidth, m.viewHeight, m.scaling & ~ScalingKeepProportions);
    // The view offset is negated to become a source position: an offset of 10 starts the cut at
    // -10, which leaves a margin of 10 before the picture.
    if (m.viewDx || m.viewDy || m.frameWidth != working.width || m.frameHeight != working.height)
      FieldImage(working, -m.viewDx, -m.viewDy, m.frameWidth, m.frameHeight, &fill, nullptr, nullptr, 0);
    FinishRaster(working);
  }
  EndBuild(working, shadow);
  return working.IsValid();
}

int ILYR::Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  return ExposeRasters(force, offset, dirty, clip);
}

int ILYR::Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  MergeRasters(working, shadow, target, offset, dirty, clip);
  return 1;
}

// The change is marked before reading, so a failed read still leads to a rebuild. The sizes
// already set stay.
int ILYR::SetImage(const char16_t* path) {
  if (!picture.locked) picture.Erase();
  metrics.sourceX = metrics.sourceY = 0;
  change |= ChangeModified | ChangeConfigure;
  return ReadImageFile(path, picture, nullptr, AREA(), nullptr, panelOptions & PanelOptionReader);
}

int ILYR::SetImage(PXMP& raster) {
  if (!picture.locked) picture.Erase();
  metrics.sourceX = metrics.sourceY = 0;
  change |= ChangeModified | ChangeConfigure;
  return picture.Replicate(raster);
}

int ILYR::RemoveImage() {
  if (!picture.locked) picture.Erase();
  metrics.sourceX = metrics.sourceY = 0;
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int ILYR::Replicate(ZLYR* other) {
  if (!ZLYR::Replicate(other)) return 0;
  switch (other->kind) {
    case LayerImage: picture.Replicate(static_cast<ILYR*>(other)->picture); break;
    case LayerText:
    case LayerDrawing:
      // The other layer's raster already holds its effects and fill, so its final geometry
      // replaces the settings the base class has just copied.
      TakeGeometryOf(other);
      CopyBuiltRaster(other, picture);
      break;
    default: break;
  }
  return 1;
}
