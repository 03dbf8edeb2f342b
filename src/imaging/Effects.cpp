/*
 * Runs a picture through a chain of image operations, each working in place on what the previous
 * one left, so the order of the tests decides the look. Geometry comes first, then the frame, then
 * the colour changes, which therefore tone the frame as well. Sharpening, blur and the like
 * follow, and dithering ends the chain, since a later blur would smear its pattern. Each step
 * overwrites one shared result.
 */
#include "imaging/Effects.h"

#include "imaging/Blur.h"
#include "imaging/Fills.h"
#include "imaging/Filters.h"
#include "imaging/Relief.h"
#include "imaging/Tone.h"
#include "imaging/Transform.h"

int ApplyEffects(PXMP& p, TUNE_CASE* t, TILE&, unsigned bits) {
  if (!t) return 0;
  if (!bits) return 1;
  int result = 0;
  if (bits & (EffectMirrorX | EffectMirrorY)) result = ReflectImage(p, bits);
  if (bits & EffectSkew) result = SkewImage(p, t->skewX, t->skewY, 0);
  if (bits & EffectRotate) {
    int angle = t->rotationAngle;
    // Quarter turns are picked by the angle alone, before rotationKind is looked at: 0, 180 and
    // -90 all leave no remainder and go to RotateQuadrant, while 45 goes on to the fast or smooth
    // rotation.
    if (angle % 90 == 0)
      result = RotateQuadrant(p, angle, nullptr, 0);
    else if (t->rotationKind == 1)
      result = RotateFast(p, angle, 0);
    else
      result = RotateSmooth(p, double(angle), nullptr, 0);
  }
  if (bits & EffectFrame)
    result = FrameImage(p, t->frameStyle, t->frameLight, t->frameDark, t->frameWidth, t->frameFade);
  if (bits & EffectBright)
    result = BrightImage(p, t->brightMode, t->brightRed, t->brightGreen, t->brightBlue);
  if (bits & EffectLight)
    result = LightImage(p, t->lightRed, t->lightGreen, t->lightBlue, t->lightX, t->lightY, t->lightSpreadX,
                        t->lightSpreadY);
  if (bits & EffectContrast) result = ContrastImage(p, t->contrast);
  if (bits & EffectGray) result = GrayImage(p, bits);
  if (bits & EffectMonotone) result = MonotoneImage(p, t->monotoneColour, t->monotoneStrength);
  if (bits & EffectForeground) result = ForegroundImage(p, t->foregroundColour, t->foregroundKey);
  if (bits & EffectConverge) result = ConvergeImage(p, t->convergeColour, t->convergeAmount, 0u);
  if (bits & EffectTemperature) result = TemperateImage(p, t->temperature, 0u);
  if (bits & EffectInvert) result = InvertColors(p, 0u);
  if (bits & EffectSharpen) result = SharpenImage(p, t->sharpen);
  if (bits & EffectEmboss) result = EmbossImage(p, t->emboss, 0);
  if (bits & EffectSketch) result = SketchImage(p, t->sketchMode, t->sketchGain, t->sketchThreshold, 0);
  if (bits & EffectDissolve) result = DissolveImage(p, t->dissolve);
  if (bits & EffectDisperse) result = DisperseImage(p, t->disperse);
  if (bits & EffectBlur)
    result = t->blurKind == 1 ? DiffuseImage(p, t->blurX, t->blurY, 1, AREA())
                              : GaussianBlur(p, t->blurX, t->blurY, 0, AREA());
  // The default area stands for the whole picture. DitherImage works in steps of 20, so an amount
  // of 19 changes no pixel yet still marks the picture as dithered and returns 1.
  if (bits & EffectDither) result = DitherImage(p, t->dither, AREA(), 0, 0, 0u);
  return result;
}
