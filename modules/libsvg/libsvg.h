// Vector drawing for widgets and styles: the radio disc, the rounded box
// filled with a colour, a gradient or a picture, and the gradients of style
// sheets. Pixmaps are 32-bit, bytes alpha, red, green, blue per pixel.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "imaging/Pixmap.h"

class GLUT;

// One gradient of a style sheet, as the style manager keeps it.
struct VGRD {
  uint8_t kind;         // 1 linear, 2 radial
  uint8_t extent;       // radial: 0 farthest corner, 1 closest side, 2 farthest side
  int16_t stop_count;   // 2 to 8
  int32_t angle;        // linear: degrees clockwise from the top (180 downwards)
  uint32_t centre_x;    // radial: style value word of the centre, 0 not given
  uint32_t centre_y;
  uint8_t positions[8];     // percent
  uint8_t colours[8][4];    // alpha, red, green, blue
  GLUT* lookup;         // made at the first painting; owned
  uint32_t number;      // the record's number in its style manager
};

// Colours are 0xRRGGBB, drawn opaque.
void draw_svg_radio(int x1, int y1, int x2, int y2, int dot, int fill, int outline, int checked, PXMP& target);

// A rounded box between (x1, y1) and (x2, y2) with its four corner radii
// (top-left, top-right, bottom-right, bottom-left), stroked with the width
// or filled, painted with the gradient, else the picture (repeat 0 none, 1
// across, 2 down, 3 both ways), else the colour 0xRRGGBB; opacity 0..255.
// A valid clip area limits the drawing (right and bottom exclusive); an all
// zero one does not; any other draws nothing. A stroke with a dash length
// is broken into dashes of that length and gaps of the gap length along the
// outline, from its top-left corner's end on.
void draw_svg_squircle(int x1, int y1, int x2, int y2, int top_left, int top_right, int bottom_right,
                       int bottom_left, int stroke, int fill, int repeat, int colour, VGRD* gradient,
                       PXMP* picture, unsigned opacity, AREA clip, PXMP& target, int dash = 0, int gap = 0);

// A gradient for the record and the box, null when it cannot be allocated.
GLUT* create_svg_gradient(VGRD& record, int x1, int y1, int x2, int y2);
void delete_svg_gradient(GLUT* gradient);

// Stores value into count consecutive 32-bit words (one colour over a pixmap).
void QuadFill(uint32_t* words, uint32_t value, long count);
