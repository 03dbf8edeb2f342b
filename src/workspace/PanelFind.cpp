// The web panel's find through all its pages. Each page searches on its own
// thread; the panel steps from page to page in the order the layers were
// made, on the main thread, and ends with a notice in the editor's status.
#include <cstring>

#include "composer/TextFind.h"
#include "core/Literals.h"
#include "workspace/EditCore.h"
#include "workspace/PageLayer.h"
#include "workspace/WebPanel.h"

namespace {

void AskPage(ZLYR* layer) {
  MSSG_EVNT m;
  std::memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.code = MsgMenuCommand;
  m.data1 = CommandFindNext;
  static_cast<PAGE_LAYER*>(layer)->OnMessage(m);
}

bool ShowsPage(ZLYR* layer) {
  return layer && layer->kind == LayerPage && static_cast<PAGE_LAYER*>(layer)->publication;
}

// A closed panel (no editor) has no view to tell: nothing is put.
void Notify(XPNL& panel, const TEXT<char16_t>& text, unsigned value) {
  if (panel.editor) SendViewExchange(panel.editor->view, MsgStatusNotice, text.data, long(text.count), value);
}

}  // namespace

void WPNL::StartFinding(FIND_CARD& card) {
  ZLYR* start = activeLayer && activeLayer->kind == LayerPage ? activeLayer : nullptr;
  if (!start && !IsClosing()) {
    HOLD hold(lock);
    for (ZLYR* l = cursor ? cursor : firstLayer; l; l = l->next)
      if (l->kind == LayerPage) start = l;
    if (start) cursor = start;
  }
  if (!start) return;
  card.originLayer = card.matchLayer = uint32_t(start->number);
  AskPage(start);
}

void WPNL::KeepFinding(FIND_CARD& card, int found) {
  if (found) {
    card.matched = 1;
    if (editor && !IsClosing()) {
      ZLYR* layer = FindLayerBy(card.matchLayer);
      if (layer) {
        cursor = layer;
        editor->SetActiveLayer(layer, FindActivation);
      }
    }
    TEXT<char16_t> text(Literals[LiteralTermFound]);
    const char* where = card.matchAddress.IsValid() ? card.matchAddress.LayData() : nullptr;
    if (where && where[0]) {
      TEXT<char16_t> address;
      address.Decode(where);
      text.Append(address);
    }
    Notify(*this, text, FoundExchange);
    return;
  }
  if (card.panelWide && !IsClosing()) {
    ZLYR* next = nullptr;
    {
      HOLD hold(lock);
      cursor = FindLayerBy(card.matchLayer);
      // At most one round through the layers: a panel whose pages are all
      // gone ends the find instead of stepping for ever.
      for (uint32_t steps = 0; steps <= layerCount; ++steps) {
        ZLYR* after = nullptr;
        ZLYR* lowest = nullptr;
        for (ZLYR* l = firstLayer; l; l = l->next) {
          uint32_t n = uint32_t(l->number);
          if (!lowest || n < uint32_t(lowest->number)) lowest = l;
          if (n > card.matchLayer && (!after || n < uint32_t(after->number))) after = l;
        }
        ZLYR* step = after ? after : lowest;
        if (!step) break;
        card.matchLayer = uint32_t(step->number);
        if (card.matchLayer == card.originLayer && (!card.wrapAround || !card.matched)) break;
        if (ShowsPage(step)) {
          next = step;
          break;
        }
      }
    }
    if (next) {
      AskPage(next);
      return;
    }
  }
  TEXT<char16_t> text;
  text.Append(0xAB);
  text.Append(card.term);
  text.Append(0xBB);
  text.Append(' ');
  text.Append(Literals[card.matched ? LiteralTermGone : LiteralTermNotFound]);
  Notify(*this, text, NotFoundExchange);
  card.originLayer = card.matchLayer = 0;
  card.matched = 0;
}
