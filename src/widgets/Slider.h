// RULE_WDGT: the slider. An integer level inside a range on a horizontal
// track, a triangular thumb under the track, the level printed above the
// thumb or a graduation with numbers, optionally on a logarithmic scale; as
// a pop-up (holder flag 0x80000000) it closes on Return, Enter and Escape.
#pragma once
#include "widgets/Widget.h"

inline constexpr uint32_t WhGraduation = 0x400;   // slider: numbers at marks instead of at the thumb
inline constexpr uint32_t WhLogarithmic = 0x800;  // slider: logarithmic scale

// Colours of the slider.
enum : int32_t {
  SliderInk = 0x201000,
  SliderTrackLift = 0x909090,      // added to the ink for the track's light line
  SliderFocusedThumb = 0xA06060,
};
// (0x200, WhVertical: the pointer axis and arrow-key sense are vertical)

class RULE_WDGT : public WDGT {
public:
  int32_t minimum, maximum;
  int32_t scaleMinimum, scaleMaximum;  // the levels, or their log10 in 16.16
  int32_t span;
  int32_t graduationStep;
  int32_t labelWidth;
  int32_t gutter;        // pixels before the label and around the track
  int32_t margin;
  int32_t trackStart;    // from the widget's left edge inside the frame
  int32_t trackLength;
  int32_t drawnThumbX;
  uint8_t tracking;

  RULE_WDGT();
  ~RULE_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  void SetRange(int minimum, int maximum, int value);
  int LevelToPixel(int level) const;
  int PixelToLevel(int x) const;
  void RenderNotation(GRPH& g, int x, int mid, AREA clip, int value);
  int Level() const { return int(value); }

private:
  void RuleDefaults();
  int Apply(long level);  // sets a level inside the range (tells the holder 128)
};
