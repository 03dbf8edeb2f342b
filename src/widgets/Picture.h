// ICON_WDGT: a picture inside a widget, scaled to fit, stretched or zoomed
// and centred, or a simple shape; in preview mode a worker of its own draws
// a file's preview straight into the window. A click reports its point.
#pragma once
#include "core/Spawner.h"
#include "imaging/Pixmap.h"
#include "widgets/Widget.h"

inline constexpr uint32_t WhPreview = 0x100;  // picture: preview mode

// Zooms besides percentages.
enum : int32_t { ZoomStretch = -100, ZoomFit = -200 };

class ICON_WDGT : public WDGT {
public:
  PXMP picture;
  TEXT<char16_t> path;
  int32_t zoom;        // 100 natural; 5..2000 percent; -100 stretch; -200 fit; shapes: their size
  int32_t shape;       // 0 none, 4 square, 5 diamond, 6 disc
  PAIR clickPoint;     // relative to the widget; 0x80000000 twice: none
  SPWN worker;

  ICON_WDGT();
  ~ICON_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT&) override { return IsEnabled(); }
  void SetValue(VRNT value, unsigned flags) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  int SetImage(char16_t const* path, unsigned flags);
  int SetImage(PXMP& picture, unsigned flags);
  // Where a complete picture of pw by ph is drawn inside the inner box.
  AREA PlacePicture(AREA inner, int pw, int ph) const;
  int IsComplete() const { return picture.IsValid() && (!picture.completion || picture.completion >= picture.height); }

private:
  void IconDefaults();
  void Redraw(unsigned cause);
};
