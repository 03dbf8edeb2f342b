// The browsing window's canvas.
#include "browser/PanelCanvas.h"

#include "browser/BrowserIds.h"
#include "core/Tag.h"
#include "widgets/Painter.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {
constexpr int32_t CanvasGround = 0x808080;
}  // namespace

VRNT LayerValue(ZLYR* layer) { return layer ? VRNT(layer, LayerTag, VRNT::Record) : VRNT(); }

ZLYR* ValueLayer(const VRNT& value) {
  return value.tag == LayerTag && (value.flags & VRNT::Record) ? static_cast<ZLYR*>(value.pointer) : nullptr;
}

MAIN_CANVAS::MAIN_CANVAS() { groundColour = CanvasGround; }

MAIN_CANVAS::~MAIN_CANVAS() { Attach(nullptr, 0); }

int MAIN_CANVAS::Attach(XPNL* to, unsigned flags) {
  if (to == panel) return to ? 1 : 0;
  XPNL* old = panel;
  // Cleared first: the panel lets go of its editor by calling back with null.
  panel = nullptr;
  if (old && old->editor == this) old->SetEditor(nullptr);
  if (to && !to->IsClosing()) {
    panel = to;
    to->SetEditor(this);
    reload = 1;
  }
  value = LayerValue(ActiveLayer());
  update |= WuRedraw;
  if (flags & WfRender) Render(AREA());
  return panel ? 1 : 0;
}

ZLYR* MAIN_CANVAS::ActiveLayer() const { return panel ? panel->activeLayer : nullptr; }

int MAIN_CANVAS::SetActiveLayer(ZLYR* layer, unsigned flags) {
  if (!panel) return 0;
  int done = panel->SetActiveLayer(layer, flags & (ActivateOnTop | ActivateRaised));
  if (done) TellLayer(flags);
  return done;
}

int MAIN_CANVAS::ActivateLayer(int number, unsigned flags) {
  if (!panel) return 0;
  return SetActiveLayer(panel->FindLayerBy(uint32_t(number)), flags);
}

void MAIN_CANVAS::TellLayer(unsigned flags) {
  value = LayerValue(ActiveLayer());
  update |= WuRedraw;
  if (flags & WfRender) Render(AREA());
  if (!(flags & CanvasSilent)) Notify(WnValue);
}

void MAIN_CANVAS::LoadRaster(PXMP&, AREA) {
  update |= WuContent;
}

int MAIN_CANVAS::DetectLimits(PAIR, AREA, unsigned) { return 0; }

int MAIN_CANVAS::SwitchOperation(unsigned, unsigned, unsigned, unsigned) { return 0; }

int MAIN_CANVAS::ChangeLayerDepth(ZLYR* layer, int code, unsigned flags) {
  if (!panel || !layer) return 0;
  int done = panel->ChangeLayerDepth(layer, code);
  if (done) {
    reload = 1;
    update |= WuRedraw;
    if (flags & WfRender) Render(AREA());
  }
  return done;
}

int MAIN_CANVAS::RemoveLayer(int number, unsigned flags) {
  if (!panel) return 0;
  ZLYR* layer = panel->FindLayerBy(uint32_t(number));
  if (!layer || !panel->RemoveLayer(layer)) return 0;
  reload = 1;
  TellLayer(flags);
  return 1;
}

int MAIN_CANVAS::ChangeScaling(int scaling, unsigned flags) {
  if (!panel) return 0;
  panel->scaling = scaling;
  panel->changes |= PanelChangeRebuild;
  reload = 1;
  update |= WuRedraw;
  if (flags & WfRender) Render(AREA());
  return 1;
}

int MAIN_CANVAS::ChangeDensity(int density, unsigned flags) {
  if (!panel) return 0;
  panel->density = density;
  panel->changes |= PanelChangeRebuild;
  reload = 1;
  update |= WuRedraw;
  if (flags & WfRender) Render(AREA());
  return 1;
}

int MAIN_CANVAS::OnKeyPress(KYBD_EVNT&) { return 0; }

int MAIN_CANVAS::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e) || !IsVisible()) return 1;
  state |= WsFocused;
  return 1;
}

int MAIN_CANVAS::OnFocusOut(FCLZ_EVNT&) {
  state &= ~WsFocused;
  return 1;
}

int MAIN_CANVAS::OnMessage(MSSG_EVNT& e) {
  if (e.code == MsgDeferredUpdate && (e.data1 & CanvasReloadFlag)) {
    reload = 1;
    update |= WuRedraw;
    return 1;
  }
  return WDGT::OnMessage(e);
}

void MAIN_CANVAS::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  GRPH& port = *f.port;
  AREA inner = f.where;
  PXMP* picture = nullptr;
  if (panel && !panel->IsClosing()) {
    if (reload || panel->NeedsBuild()) panel->Build();
    reload = 0;
    picture = panel->LayShown();
  }
  if (picture && picture->IsValid()) {
    int pw = picture->width, ph = picture->height;
    int w = inner.right - inner.left, h = inner.bottom - inner.top;
    int dw = pw < w ? pw : w, dh = ph < h ? ph : h;
    PNTR::RenderGround(port, inner, groundColour, 255, PAIR());
    port.Depict(*picture, 0, 0, dw, dh, inner.left, inner.top, dw, dh, groundColour, 0);
  } else {
    PNTR::RenderGround(port, inner, groundColour, 255, PAIR());
  }
  EndRender(f);
}
