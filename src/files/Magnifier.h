// The magnifier: a window of its own whose whole client area is one picture
// in preview mode, fed with the file manager's current file.
#pragma once
#include "files/PathSelect.h"

// Placement of the magnifier beside the file manager's window.
enum : int { LupeSize = 275, LupeOffset = 137 };

// Holder flags of the magnifier's picture: preview mode, drawn at once.
inline constexpr unsigned LupePictureFlags = 0x200100;

// View flags the magnifier opens with (resizable, repainted on shrink).
inline constexpr unsigned LupeViewFlags = 0x180;

class PATH_SLCT::LUPE : public VIEW {
public:
  ICON_WDGT picture;

  LUPE();
  ~LUPE() override;

  // The screen area it opens in for a file manager whose window lies at the
  // position: up and left of it, never beyond the screen's top-left.
  static AREA Placement(PAIR position);

  void Distribute() override;
  void Render(AREA area) override;
  // Takes the text as the path of the file to show.
  void SetNotice(char16_t const* notice, unsigned flags) override;
};
