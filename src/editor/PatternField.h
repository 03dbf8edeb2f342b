// TILE_WDGT: a picker field for a pattern of the drawing settings. It shows
// a swatch of the pattern over its text box, and its button opens the
// resource picker for patterns; the pattern chosen there becomes the
// field's value (a 'QUAD' uid), told to the holder as a value change.
#pragma once
#include "widgets/Picker.h"

struct TILE;

class TILE_WDGT : public SNAP_WDGT {
public:
  TILE* pattern;  // from the global drawing settings' library, not owned

  TILE_WDGT();

  void SetValue(VRNT value, unsigned flags) override;
  void Render(AREA area) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  // The pattern's uid the value names; 0x80000000 when it names none.
  unsigned PatternKey() const;
};
