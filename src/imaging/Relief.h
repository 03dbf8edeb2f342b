// Lighting effects over a height field (relief, bevels, rims) and the
// bevelled picture frame.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

struct TILE;

// Shades the area as lit from the azimuth and elevation (degrees) over the
// heights of an 8-bit profile whose margin byte is set; the profile is
// aligned to the area's top-left corner. Modes: 0 relief, 1 tint toward the
// colours, 2 lighten by colour bits, 3 lighten and darken by colour bits,
// 4 rim on transparent ground. colours: highlight, shadow.
int BumpmapImage(PXMP& pixmap, PXMP& profile, int mode, int azimuth, int elevation, int depth, TINT* colours,
                 AREA area);
// Relief of the image itself, or of the pattern repeated over the area
// (source 1).
int ReliefImage(PXMP& pixmap, TILE& pattern, int source, int azimuth, int elevation, int softness, int depth,
                AREA area);
// Bevel along the edges of the image's shape (modes 1..3).
int BorderImage(PXMP& pixmap, int mode, int azimuth, int elevation, int softness, int depth, TINT highlight,
                TINT shadow, AREA area);
// Raised rim painted onto the transparent ground around the shape.
int GroundImage(PXMP& pixmap, int ignored, int azimuth, int elevation, int softness, int depth, TINT highlight,
                TINT shadow, AREA area);
// Frame of `width` rings in the image's outer pixels; style 0 raised .. 3
// sunken; colours 0xRRGGBB (negative: white and black); fade in percent.
int FrameImage(PXMP& pixmap, int style, int light, int dark, int width, int fade);
