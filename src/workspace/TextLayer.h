// TLYR: the text layer. A text in one font laid out as a block of lines in
// the view area (8 pixels inside), rendered as a coverage mask and coloured
// with the layer's fill; the size may be fixed or fitted to the box.
#pragma once
#include "core/Text.h"
#include "workspace/Layer.h"

class FREE_FONT;

// Margin between the view area and the text block.
enum : int { TextMargin = 8, TextDefaultSize = 14, TextGrowStep = 4, TextLargest = 599, TextSmallest = 5 };

// The screen resolution that turns points and twips into pixels; the system
// reports none (0), and sizes then fall back to pixels.
void SetScreenResolution(int horizontal, int vertical);

class TLYR : public ZLYR {
public:
  FONT_CASE styling;
  PXMP mask;
  PXMP coloured;
  PXMP shadow;
  TEXT<char16_t> text;
  FREE_FONT* font;
  int32_t characterSpacing;
  int32_t lineSpacing;
  int32_t lastWidth, lastSize;

  TLYR();
  ~TLYR() override;
  int SetText(const char16_t* value);
  void LayStyling(FONT_CASE& out) const { out = styling; }
  int SetStyling(const FONT_CASE& block);
  int Configure();
  FREE_FONT* SelectFont(int& width, int& height, int grow, int shrink, int keepProportions);
  int RenderText(TEXT<char16_t>& value, PXMP& target, AREA& area, FREE_FONT* with, int grey, int spacing,
                 int leading, int angle, unsigned placement);
  int Build() override;
  int Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Replicate(ZLYR* other) override;
  int Serialize(SRLZ& s) override;
  PXMP* LayRaster() override { return &coloured; }
  int LayTextAngle() const override { return styling.angle; }

  // Pixel size of the styling (and width ratio when keeping proportions).
  int PixelSize(int& width) const;
  // Width and height the text needs in a font: widest line, lines x height.
  void MeasureText(FREE_FONT* with, int& width, int& height, int& leading) const;

private:
  void ReleaseFont();
};
