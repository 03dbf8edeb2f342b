// PNTR: the drawing primitives widgets paint with: frames and edges in
// fourteen styles, bands, grounds, margins, arrows, check marks, diamonds,
// rounded boxes and pictures. On a context with a pixmap target they blend in
// software with an opacity; otherwise they fall back to the platform context.
#pragma once
#include "core/Geometry.h"

class GRPH;
class PXMP;
struct VGRD;

// The two colours of the grey check texture (ground CheckPattern).
enum : int { CheckLight = 0xF9ECEC, CheckDark = 0x9F9F9F };
// The two colours of the rose and of the pale check textures.
enum : int { RoseCheckLight = 0xE6CFCF, RoseCheckDark = 0xB08080, PaleCheckLight = 0xF0F0F0, PaleCheckDark = 0xCCCCCC };

class PNTR {
public:
  static void RenderFrame(GRPH& g, AREA area, int width, unsigned style, int colour, unsigned opacity,
                          unsigned sides, unsigned phase);
  static void RenderEdge(GRPH& g, int x1, int y1, int x2, int y2, int side, int width, unsigned style, int colour,
                         unsigned opacity, unsigned corners, unsigned phase);
  static void RenderLine(GRPH& g, int x1, int y1, int x2, int y2, int side, int width, int colour,
                         unsigned opacity, unsigned ends);
  static void RenderPoint(PXMP& pixmap, int x, int y, int colour, unsigned opacity);
  static void RenderGround(GRPH& g, AREA area, int colour, unsigned opacity, PAIR origin);
  static void RenderMargins(GRPH& g, AREA outer, AREA inner, int colour, unsigned opacity);
  static void RenderArrow(GRPH& g, int x, int y, int size, unsigned direction);
  static void RenderHack(GRPH& g, int x, int y, int size);
  static void RenderDiamond(GRPH& g, int x, int y, int size, unsigned);
  // dash, gap: a stroke broken into dashes (DashPattern gives a border style's).
  static void RenderSquircle(GRPH& g, AREA area, short* radii, int width, int colour, unsigned fill, int repeat,
                             VGRD* gradient, PXMP* picture, unsigned flags, int dash = 0, int gap = 0);
  // The dash and gap lengths of a dotted (8) or dashed (9) edge of a width;
  // false for other styles.
  static bool DashPattern(unsigned style, int width, int& dash, int& gap);
  static int RenderImage(PXMP& image, GRPH& g, AREA destination, AREA clip, double angle, unsigned opacity,
                         unsigned mode, unsigned flags);

private:
  // A stroke of the context's colour and width, ends exclusive, like GRPH::Line.
  static void Stroke(GRPH& g, int x1, int y1, int x2, int y2);
};
