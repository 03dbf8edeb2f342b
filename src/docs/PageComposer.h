// PAGE_COMPOSER: the page part that lays out and paints a page: the
// composer HTML_CMPS, answering its questions from the page (tree, styles,
// the font engine, the layer's area). RegisterPageComposer makes every page
// made afterwards get one over a font engine.
#pragma once
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "docs/Page.h"
#include "widgets/Widget.h"

// It is also the holder of the composer's two scroll bars: they draw into
// the page's layer while a paint holds it, and their proposals scroll the
// box they serve (a repeat step from the bar's timer is posted to the page);
// and of the page's pop-ups (its menu, a select's drop-down), which open
// and draw through the page's layer.
class PAGE_COMPOSER : public PAGE_PART, public CMPS_HOST, public WDGT_HLDR {
public:
  PAGE_COMPOSER(PAGE& page, FREE_TYPE* fonts);
  ~PAGE_COMPOSER() override;
  PAGE_COMPOSER(const PAGE_COMPOSER&) = delete;
  PAGE_COMPOSER& operator=(const PAGE_COMPOSER&) = delete;

  PAGE& page;
  FREE_TYPE* fonts;
  HTML_CMPS cmps;
  AREA area;      // the page's area in the layer's raster (800 x 600 without a layer)
  HLYR* surface;  // what the page is painted into; null: its layer's, if any

  // Binds the composer to the page at an area and lays the page out.
  int Bind(AREA layerArea);
  // Binds the composer to the page (its area is read when it first lays
  // the page out); non-zero when bound.
  int Attach();
  // Lays out what is outdated and paints it into the page's layer (a top
  // page's only): the layer's area is read first, so that a resized layer
  // is laid out again before it is painted.
  void Paint(unsigned flags);

  void Erase() override;
  HTML_TREE* LayTree() override { return &page.tree; }
  STYL_MNGR* LayStyles() override { return &page.styles; }
  FREE_TYPE* LayFonts() override { return fonts; }
  int HasLayer() override { return 1; }
  AREA TakeLayerArea() override;
  int IsGuest() override { return page.depth > 0; }
  int IsLoading() override { return !(page.flags & PAGE::Loaded); }
  uint32_t LayDocumentFlags() override;
  HTML_ELMT* LayFrameElement() override;
  // A frame page's composer reaches the composer of the page holding it.
  HTML_CMPS* FindComposer(PAGE* owner) override { return owner ? owner->Composer() : nullptr; }
  int LayBaseFontSize() override { return 16; }
  void ScheduleReubication(unsigned kind) override { page.ScheduleReubication(kind); }
  ADDR LayDocumentAddress() override;
  ELMT_HOST* LayElementHost() override { return &page; }
  HLYR* LayPageLayer() override;
  void PostExposed() override;
  // A frame's page painted inside this one: its composer once the page is
  // set up as a frame page (never this page's own).
  HTML_CMPS* LayNestedComposer(HTML_ELMT* frame) override;
  // Colour, opacity and transform transitions, and animations, start as the
  // composer styles an element again.
  void CheckTransitions(HTML_ELMT* element, PLOT* box, const ELMT_FRMT& before) override;
  void CheckLengths(HTML_ELMT* element, PLOT* box, const ELMT_FRMT* before, const FRMT_MTRC& metrics) override;
  WDGT_HLDR* LayWidgetHolder() override { return this; }

  VIEW* LayWidgetView(WDGT* widget) override;
  // Flag 1: the port of the widget's pop-up, through the page (see
  // PBLC::LayWidgetPort); else the bars' while the composer paints them.
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override;
  void LoseWidgetPort(WDGT* widget) override { page.PBLC::LoseWidgetPort(widget); }
  // Forwards to the page's layer and keeps the page's record of an open drop-down.
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other, unsigned flags) override;
  // An open drop-down's panel closes while this holder still exists.
  void CloseDropDown();
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
};

// A plot's border box in page pixels.
AREA PagePlotBox(const PLOT* plot);
// A plot's box (a composer PLACE_ box flag) where the pointer meets it: in
// the layer's pixels, scrolled and inside the layer, as pointer events come;
// false when the composer cannot place it.
bool PagePlacedBox(HTML_CMPS& cmps, PLOT* plot, unsigned which, AREA& box);
// The integer square root rounded to the nearest integer (distances of clicks and areas).
long RoundedRoot(long long value);

// Every page made from now on gets a composer over the font engine (null:
// pages are made without one).
void RegisterPageComposer(FREE_TYPE* fonts);
