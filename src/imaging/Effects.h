// The effect settings of a layer or panel and the chain that applies them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/Pixmap.h"

struct TILE;

// Effect bits, in the order the chain applies them.
enum : unsigned {
  EffectMirrorX = 0x1,
  EffectMirrorY = 0x2,
  EffectSkew = 0x4,
  EffectRotate = 0x8,
  EffectFrame = 0x10,
  EffectBright = 0x100,
  EffectLight = 0x200,
  EffectContrast = 0x400,
  EffectGray = 0x800,
  EffectMonotone = 0x1000,
  EffectForeground = 0x2000,
  EffectConverge = 0x4000,
  EffectTemperature = 0x8000,
  EffectInvert = 0x10000,
  EffectSharpen = 0x20000,
  EffectEmboss = 0x40000,
  EffectSketch = 0x80000,
  EffectDissolve = 0x100000,
  EffectDisperse = 0x200000,
  EffectBlur = 0x400000,
  EffectDither = 0x800000,
  EffectKeepModel = 0x8000000,  // with EffectGray: grey in place
};

// Stored raw (little-endian) in subject files for every layer and panel, so
// the layout is a file format: 276 bytes, checked below.
struct TUNE_CASE {
  int32_t mergeMode;          // mix mode of the layer onto its panel
  int32_t density;            // layer opacity in percent
  int32_t shadowColour;       // 0xRRGGBB, negative: black
  int32_t shadowOpacity;      // 0..255
  int32_t shadowDistance;     // pixels
  int32_t shadowAngle;        // degrees
  int32_t shadowScale;        // percent
  int32_t shadowBlur;         // radius 0..300
  int32_t shadowIntensity;    // 0..100
  int32_t skewX;              // degrees
  int32_t skewY;
  int32_t rotationKind;       // 1 fast, otherwise smooth
  int32_t rotationAngle;      // degrees, clockwise
  int32_t frameStyle;         // 0..3
  int32_t frameLight;         // 0xRRGGBB
  int32_t frameDark;
  int32_t frameWidth;         // rings
  int32_t frameFade;          // percent
  uint8_t reserved1[32];
  int32_t reliefAmount;       // kept for the text board, not applied
  uint8_t reserved2[24];
  int32_t basementAmount;     // kept for the text board, not applied
  uint8_t reserved3[12];
  int32_t brightMode;         // 1 additive
  int32_t brightRed;          // percent -100..100
  int32_t brightGreen;
  int32_t brightBlue;
  int32_t lightRed;           // percent
  int32_t lightGreen;
  int32_t lightBlue;
  int32_t lightX;             // centre
  int32_t lightY;
  int32_t lightSpreadX;       // 0..200
  int32_t lightSpreadY;
  int32_t contrast;           // percent -100..100
  int32_t monotoneColour;     // 0xRRGGBB
  uint8_t monotoneStrength;   // 0..255
  uint8_t reserved4[3];
  int32_t foregroundColour;   // 0xRRGGBB
  int32_t foregroundKey;      // negative: none
  int32_t convergeAmount;     // percent
  int32_t convergeColour;     // 0xRRGGBB
  int32_t temperature;        // percent -100..100
  int32_t sharpen;            // 0..100
  int32_t emboss;             // percent
  int32_t sketchMode;         // 1 grey
  int32_t sketchGain;         // percent
  int32_t sketchThreshold;    // percent
  int32_t dissolve;           // percent
  int32_t disperse;           // 0..100
  int32_t blurKind;           // 1 box blur, otherwise Gaussian
  int32_t blurX;
  int32_t blurY;
  int32_t dither;             // amount
  uint32_t mergeFlags;        // 0x4: drop shadow on
  uint32_t effects;           // Effect* bits
};

static_assert(sizeof(TUNE_CASE) == 276);
static_assert(offsetof(TUNE_CASE, skewX) == 36 && offsetof(TUNE_CASE, rotationAngle) == 48 &&
              offsetof(TUNE_CASE, frameFade) == 68 && offsetof(TUNE_CASE, reliefAmount) == 104 &&
              offsetof(TUNE_CASE, basementAmount) == 132 && offsetof(TUNE_CASE, brightMode) == 148 &&
              offsetof(TUNE_CASE, lightSpreadY) == 188 && offsetof(TUNE_CASE, monotoneStrength) == 200 &&
              offsetof(TUNE_CASE, foregroundColour) == 204 && offsetof(TUNE_CASE, temperature) == 220 &&
              offsetof(TUNE_CASE, sketchThreshold) == 240 && offsetof(TUNE_CASE, blurKind) == 252 &&
              offsetof(TUNE_CASE, dither) == 264 && offsetof(TUNE_CASE, mergeFlags) == 268 &&
              offsetof(TUNE_CASE, effects) == 272);

// Applies the effects selected by the bits, one after another in the fixed
// order, with the record's fields. Returns the result of the last effect
// applied (a failing one does not stop the chain), 0 when none was applied
// or the record is null, 1 for a bit word of 0. The pattern is not read.
int ApplyEffects(PXMP& picture, TUNE_CASE* settings, TILE& pattern, unsigned effects);
