// Point operations on colours: brightness, light spot, contrast, greying,
// monotone, foreground recolouring, toning, colour temperature, inversion.
// Each changes the pixmap in place and returns 1, or 0 for an invalid
// pixmap or a failed model conversion. Amounts in percent go through
// LevelMapLut; unsigned words not described are reserved (pass 0).
#pragma once
#include "imaging/Pixmap.h"

// Flag of GrayImage: grey RgbColor and FullTint pixels in place.
constexpr unsigned GrayInPlace = 0x8000000u;

// Mode 1 adds the amounts; any other mode moves each channel proportionally.
int BrightImage(PXMP& pxmp, int mode, int red, int green, int blue);
int LightImage(PXMP& pxmp, int red, int green, int blue, int x, int y, int spreadX, int spreadY);
int ContrastImage(PXMP& pxmp, int amount);
int GrayImage(PXMP& pxmp, unsigned flags);
int MonotoneImage(PXMP& pxmp, int colour, unsigned strength);
// A negative key recolours everything.
int ForegroundImage(PXMP& pxmp, int colour, int key);
int ConvergeImage(PXMP& pxmp, int colour, int amount, unsigned reserved);
int TemperateImage(PXMP& pxmp, int amount, unsigned reserved);
int InvertColors(PXMP& pxmp, unsigned reserved);

// Percent to a signed byte amount (magnitude taken modulo 256 first).
int LevelAmount(int percent);
