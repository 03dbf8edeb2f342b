// The web panel's own navigator: a page it shows goes to the panel's page
// layer its window name names, as a page layer's own navigator does, else
// to a new page layer of its own in the panel.
#include "docs/DocumentRecord.h"
#include "docs/Publication.h"
#include "workspace/PageLayer.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

int WPNL::UbicateDocument(PBLC* shown) {
  DCMT* d = shown ? shown->document : nullptr;
  if (!d || navigator.closing) return 0;
  if (auto* named = static_cast<PAGE_LAYER*>(FindTargetLayer(d->target))) {
    d->element = nullptr;  // shown on its own there
    return named->UbicateDocument(shown);
  }
  auto* layer = static_cast<PAGE_LAYER*>(AddLayer(LayerPage));
  if (!layer) return 0;
  layer->SetVisible(0);
  if (d->width > 0) layer->metrics.frameWidth = d->width;
  if (int(d->height) > 0) layer->metrics.frameHeight = int(d->height);
  if (subject && !layer->navigator.repository) layer->navigator.repository = &static_cast<PRJC*>(subject)->repository;
  // The document becomes the root of a cache leaf of the new layer.
  NVGT* from = d->navigator ? d->navigator : &navigator;
  if (!from->ExtractCacheBubble(d)) {
    RemoveLayer(layer);
    return 0;
  }
  d->element = nullptr;
  d->page = nullptr;
  d->parent = nullptr;
  if (!layer->navigator.MakeCacheLeaf(d)) {
    from->RegisterCache(d);
    RemoveLayer(layer);
    return 0;
  }
  layer->SetTargetName(d->target);
  shown->layer = layer;
  shown->depth = 0;
  return 1;
}
