// The frame widget: a group box with its label in the top edge, or a line.
#include "widgets/Frame.h"

#include "imaging/Alpha.h"
#include "imaging/FreeType.h"
#include "widgets/Painter.h"

// Lays out and draws a box or thin line with an optional label set into its top edge. Distribute
// computes the label box, the inner box and an off-screen image sized for the label; Render then
// draws from these, so layout must come first. An empty label box means no label, and the frame is
// drawn unbroken.
RING_WDGT::RING_WDGT() { RingDefaults(); }

RING_WDGT::~RING_WDGT() {}

void RING_WDGT::RingDefaults() {
  kind = WdgtRing;
  textColour = WidgetInk;
  groundColour = CheckPattern;
  borderWidth = 2;
  borderStyle = 6;
  borderColour = WidgetInk;
  labelBox.Clear();
  innerBox.Clear();
}

void RING_WDGT::Erase() {
  WDGT::Erase();
  RingDefaults();
}

void RING_WDGT::Distribute() {
  labelBox.Clear();
  innerBox.Clear();
  if (area.IsValid()) {
    int w = borderWidth, lh = 0;
    PAIR offset;
    AREA clip;
    GRPH* port = labelLength > 0 && holder ? holder->LayWidgetPort(this, offset, clip, 0) : nullptr;
    if (port && font) {
      int lw = font->Measure(label.data, labelLength, spacing);
      int height = ascent + descent;
      // The label needs 4 pixels of room on both sides: a text 50 wide gets a 58-wide image and a
      // box from left + 12 to left + 70.
      if (lw + 8 < Width() && height < Height()) {
        lh = height;
        labelBox = AREA(area.left + 12, area.top, area.left + lw + 20, area.top + lh);
        if (!image.IsValid() || image.width != lw + 8 || image.height != lh)
          image.Configure(lw + 8, lh, port->depth ? port->depth : 32, 0, 0);
      }
    }
    innerBox = AREA(area.left + w, area.top + (lh ? lh : w), area.right - w, area.bottom - w);
  }
  MarkDistributed();
}

void RING_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  GRPH& port = *f.port;
  int lh = labelBox.IsEmpty() ? 0 : labelBox.bottom - labelBox.top;
  if (lh) PNTR::RenderGround(port, AREA(f.where.left, f.where.top, f.where.right, f.where.top + lh), surroundColour, 255,
                             PAIR(0, 0));
  if (borderWidth) {
    // The frame starts half a label height down, so its top edge runs through the middle of the
    // label.
    AREA box(f.where.left, f.where.top + lh / 2, f.where.right, f.where.bottom);
    // A widget 2 pixels wide draws only side 1, a box 2 high only side 2; mask 15 draws all four.
    unsigned sides = Width() == 2 ? 1 : (box.bottom - box.top == 2 ? 2 : 15);
    PNTR::RenderFrame(port, box, borderWidth, borderStyle, borderColour, 255, sides, 0);
  }
  if (lh && image.IsValid() && f.ctx.Configure(image)) {
    f.ctx.Hold();
    int x = labelBox.left + f.offset.x, y = labelBox.top + f.offset.y;
    PNTR::RenderGround(f.ctx, AREA(image.width, image.height), surroundColour, 255, PAIR(x, y));
    RenderLabel(f.ctx, 4, 0, textColour);
    port.Import(image, 0, 0, x, y, image.width, image.height);
    f.ctx.Release();
    f.ctx.Free();
  }
  EndRender(f);
}
