// DRAW_PICK: the resource picker, a resizable window showing one library of
// the drawing settings (gradients, patterns or filters) as a grid of
// previews. A click makes an item current and tells the client at once, a
// right press shows it enlarged while the button is held, a double click on
// a gradient edits it, the empty cell after the last item makes a new
// resource; a strip below the grid opens a try panel.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "imaging/Pixmap.h"
#include "sys/Gadgets.h"
#include "widgets/ScrollBar.h"
#include "widgets/View.h"
#include "editor/ResourceZoom.h"

class DRAW_DESK;

// The kinds of resource a picker shows.
enum DRAW_MEAN : int { MeanGradients = 2, MeanPatterns = 3, MeanFilters = 4 };

// Result codes of the windows the picker opens.
enum : unsigned { ImportViewCode = 1463, GradientEditorCode = 1464, FileChooserCode = 1925 };

enum : int {
  PickerWidth = 170,
  PickerHeight = 250,
  TryBarHeight = 14,
  PickerBarWidth = 8,
  TryPanelGrowth = 72,
};
enum : int32_t {
  PickerGround = 0xFCF8FA,
  PickerCurrentFrame = 0xEE4040,
  PickerEmptyFrame = 0x606060,
  TryBarColour = 0x800000,
  ZapColour = 0x808080,
};

class DRAW_PICK : public VIEW {
public:
  DRAW_DESK* desk;
  DRAW_MEAN kind;
  int32_t count;
  int32_t current;            // position of the current item, -1 none
  uint32_t editedUid;         // the gradient in the editor, 0 for a new one
  int32_t itemSize, margin, cellSize;
  int32_t rows, columns;
  int32_t leftMargin;
  int32_t gridWidth, gridHeight;
  int32_t barWidth;           // the scroll bar's, at most 8
  int32_t barHeight;          // the try bar's, 14
  int32_t panelHeight;        // 0 while the try panel is closed
  int32_t contentHeight;
  PAIR lastPoint;
  int32_t scrollOffset;
  AREA tryBar, zapSquare, tryPanel;
  CRSR panelCursor;
  ICON tryIcon, zapIcon;
  PXMP brush;
  PXMP panel;
  ROLL_WDGT scrollBar;
  RSRC_ZOOM zoom;             // the enlarged item while the right button is held
  uint8_t panelOpen, painting, panelCursorSet;
  TEXT<char16_t> title;

  explicit DRAW_PICK(unsigned mode = 2);
  ~DRAW_PICK() override;

  int Configure(const char16_t* caption, AREA& area, VIEW* parent, DRAW_DESK* desk, DRAW_MEAN kind, unsigned uid);
  void Distribute() override;
  void Render(AREA area) override;
  void RenderSelection(int old, int now);
  void RenderPanel();
  int PixelToRange(PAIR point);
  int RangeToPixel(int n, PAIR& point);
  void SetCurrent(int n);
  int ZoomItem(int n, PAIR point);
  void DrawToPanel(PAIR point, int start);
  int OpenEditor(int n, PAIR point);
  void TogglePanelState();

  int OnWindowExpose(EXPS_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  // The library's uid of item n, 0 for none.
  unsigned ItemUid(int n);
};

// Opens a picker of the kind; uid names the item to preselect (0: the
// settings' current one). The picker, or null.
DRAW_PICK* OpenDrawPick(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                        unsigned key, DRAW_DESK* desk, DRAW_MEAN kind, unsigned uid);

// The import view that makes a new pattern or filter from an image file
// lives above; it registers its opener here. Without one a chosen file opens
// nothing.
typedef VIEW* (*DRAW_IMPORT_OPENER)(const char16_t* caption, AREA area, VIEW* parent, unsigned flags,
                                    VIEW_CLNT* client, unsigned key, DRAW_DESK* desk, DRAW_MEAN kind,
                                    const char16_t* path);
void RegisterDrawImport(DRAW_IMPORT_OPENER opener);
