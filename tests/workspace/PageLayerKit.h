// A page layer framed inside its panel and a document for the publication
// it shows, as the tests of page input through the editor set them up.
#pragma once
#include "docs/DocumentRecord.h"
#include "workspace/PageLayer.h"
#include "workspace/Panel.h"

// A page layer framed at the area of its panel (not filling it), laid out;
// null when the panel gives no page layer or its layout fails.
inline PAGE_LAYER* AddFramedPage(XPNL& panel, AREA frame) {
  auto* layer = static_cast<PAGE_LAYER*>(panel.AddLayer(LayerPage));
  if (!layer) return nullptr;
  layer->metrics.frameX = frame.left, layer->metrics.frameY = frame.top;
  layer->metrics.frameWidth = frame.LayWidth(), layer->metrics.frameHeight = frame.LayHeight();
  layer->fillsPanel = 0;
  return layer->Distribute() == 1 ? layer : nullptr;
}

// A document at a web address, never fetched: a publication's subject.
struct WEB_DCMT : DCMT {
  WEB_DCMT() { address.Configure("http://example.org/", nullptr, 0); }
};
