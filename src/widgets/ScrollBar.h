// ROLL_WDGT: the scroll bar. It keeps an offset into a longer content,
// proposes new offsets to its holder (presses, drags, the wheel and an
// auto-repeat timer) and draws itself straight into its holder's port.
#pragma once
#include "widgets/Widget.h"

// The bevel of the thumb's slanted ends.
enum : int32_t { ThumbLight = 0xBBBBBB, ThumbDark = 0x424242, ThumbShadow = 0x656565 };

class ROLL_WDGT : public WDGT {
public:
  int32_t trackStart, trackEnd;  // along the axis, holder coordinates
  int32_t thumbLength;
  int32_t thickness;
  int32_t extent;                // the whole content
  int32_t page;                  // the visible part
  int32_t offset;                // -1: none
  int32_t thumbPosition;         // from the track start; -1: no thumb
  int32_t drawnPosition;         // at the last render; -1: none
  int32_t grabOffset;
  int32_t step;                  // of the running repeat
  unsigned repeatTimer;
  uint8_t extentChanged, dragging, primed;

  ROLL_WDGT();
  ~ROLL_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  void SetValue(VRNT value, unsigned flags) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  void SetRatio(int extent, int page, unsigned flags);
  static int RepeatTick(VRNT* value);
  void StopRepeat() { StopWidgetTimer(repeatTimer); }

  int Range() const { return extent - page; }
  int Travel() const { return trackEnd - trackStart - thumbLength; }
  // The thumb position the offset gives (-1 without a thumb).
  int ThumbFor(int offset) const;
  // An offset limited to 0..range.
  int Clamp(int value) const;

private:
  void RollDefaults();
  void Propose(int value);
};
