// DRAW_LOAD: the import view, a window that turns an image file into a new
// pattern or filter of the drawing settings. The image is the one image
// layer of a small private panel shown in an editing canvas, where the user
// resizes the layer to frame the part to keep; a name field (the file's
// base name) and, for filters, a step slider; OK (or Return in the name
// field) makes the resource from the layer as framed, adds it to the
// library, makes it current and closes the window.
//
// The view has no container: it places its four members itself, routes
// input to them and is their holder.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Text.h"
#include "editor/ResourcePicker.h"
#include "imaging/Pixmap.h"
#include "widgets/Button.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"
#include "widgets/View.h"
#include "workspace/EditCanvas.h"

class DRAW_DESK;
class FREE_FONT;
class XPNL;
class ZLYR;

// Ids of the view's members.
enum : unsigned { ImportCanvasId = 1801, ImportNameId = 1457, ImportStepId = 1459 };

// The window's size and the private panel's (the canvas area less margins).
enum : int {
  ImportWidth = 425,
  ImportHeight = 400,
  ImportPanelWidth = ImportWidth - 30,
  ImportPanelHeight = ImportHeight - 60,
  ImportStepLow = 0,
  ImportStepHigh = 100,
};

// Literals: the name and step labels, the notice for an unreadable file.
enum : int { ImportNameLiteral = 269, ImportStepLiteral = 212, ImportFormatLiteral = 716 };

class DRAW_LOAD : public VIEW {
public:
  DRAW_DESK* desk;           // not owned
  DRAW_MEAN kind;            // patterns or filters
  TEXT<char16_t> sourcePath;
  PXMP image;
  XPNL* panel;               // owned
  ZLYR* layer;               // the panel's image layer
  AREA canvasArea, nameArea, sliderArea, okArea;
  FREE_FONT* regularFont;    // owned
  FREE_FONT* mediumFont;     // owned
  EVNT_LSTN* focused;        // the member that takes keys and the pointer after a press
  EDIT_CANVAS canvas;
  TEXT_WDGT nameField;
  RULE_WDGT stepSlider;      // configured for filters only
  GATE_WDGT ok;
  TEXT<char16_t> title;

  explicit DRAW_LOAD(unsigned mode = 2);
  ~DRAW_LOAD() override;

  void Init();
  void Free();
  int Configure(const char16_t* caption, AREA& area, VIEW* parent, DRAW_DESK* desk, DRAW_MEAN kind,
                const char16_t* path);
  int Focalize(EVNT_LSTN* member, unsigned reason);
  int ImportResource();
  void Erase() override;
  void Render(AREA area) override;

  int OnWindowShow(SHOW_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;

  // The file name of a path without its extension: the text after the last
  // '/' up to a '?', less the part from its last '.' that is not the name's
  // first character.
  static void BaseName(const char16_t* path, TEXT<char16_t>& out);

private:
  void ReleaseFonts();
  void DeletePanel();
  // Shows the panel in the canvas with the layer active and being resized.
  void PrepareCanvas();
  int StepShown() const { return kind == MeanFilters; }
};

// Opens an import view for a pattern or filter made from the image file;
// the view, or null (an unreadable file is told in a notice).
DRAW_LOAD* OpenDrawImport(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, DRAW_DESK* desk, DRAW_MEAN kind, const char16_t* path);

// Makes the resource picker open the import view for a chosen file.
void RegisterImportView();
