// The page layer's input: the caption bar's zones and buttons, the zoom, and
// every other event copied into the publication's input ring.
#include <cstring>
#include <ctime>

#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "widgets/Globals.h"

#include "workspace/EditCore.h"
#include "workspace/PageLayer.h"
#include "workspace/Panel.h"
#include "workspace/WebPanel.h"

namespace {
// A turn of the wheel arrives as a press of button 4 or 5, so the press handler has to sort it
// from real clicks.
enum : uint32_t { LeftButton = 1, WheelUp = 4, WheelDown = 5 };
}  // namespace

// Events are dropped once the layer is closing or while no publication is bound, so callers need
// not test for either first.
void PAGE_LAYER::Post(EVNT& e) {
  if (!closing && publication) publication->HandleEvent(e);
}

// Works on a copy, because callers still use the original event, under its own kind, before or
// after this call.
void PAGE_LAYER::PostAs(CRSR_EVNT& e, uint16_t kindOf) {
  CRSR_EVNT copy = e;
  copy.kind = kindOf;
  Post(reinterpret_cast<EVNT&>(copy));
}

// Shifts the event in place from the panel's coordinates to the layer's: with actualX 100, x 130
// becomes 30. Call it once per event, since a second call would shift the point again.
void PAGE_LAYER::ToLayer(CRSR_EVNT& e) const {
  e.x -= metrics.actualX;
  e.y -= metrics.actualY;
}

// Expects a point already passed through ToLayer. The order of tests decides overlaps: the page
// wins over the frame, and a button wins over the title it lies on.
unsigned PAGE_LAYER::PixelToZone(PAIR p, int fromPopup) {
  // From a pop-up window: the slider's, else the page's (the page's lists
  // may open through its own holder, unseen by the layer).
  if (fromPopup) return slider.IsDeployed() && slider.area.Contains(p.x, p.y) ? ZoneSlider : ZonePopup;
  if (pageArea.Contains(p.x, p.y)) return ZonePage;
  if (IsFrameless() || !captionBar.Contains(p.x, p.y)) {
    // The resize corner is the last 5 pixels both ways: in a layer of 300 by 200 it begins at x
    // 295, y 195.
    int w = metrics.actualWidth, h = metrics.actualHeight;
    return p.x >= w - 5 && p.y >= h - 5 ? ZoneResize : ZoneNone;
  }
  if (buttons[ButtonClose].Contains(p.x, p.y)) return ZoneClose;
  if (buttons[ButtonMaximize].Contains(p.x, p.y)) return ZoneMaximize;
  if (buttons[ButtonIconify].Contains(p.x, p.y)) return ZoneIconify;
  // RenderTitle lays out no zoom or acquire button at this width or below, so the rest of the bar
  // counts as title.
  if (metrics.frameWidth <= NarrowFrame) return ZoneTitle;
  if (buttons[ButtonZoom].Contains(p.x, p.y)) return ZoneZoom;
  if (buttons[ButtonAcquire].Contains(p.x, p.y)) return ZoneAcquire;
  return ZoneTitle;
}

// A left press mostly just records in pressState what was pressed; the action waits for
// OnButtonRelease, and the buttons act only if the pointer is still on them. Presses on the page
// or the slider are passed on at once.
int PAGE_LAYER::OnButtonPress(CRSR_EVNT& e) {
  if (closing) return 1;
  ToLayer(e);
  unsigned zone = PixelToZone(PAIR(e.x, e.y), e.toolkitMark);
  // The zoom button is left out because its release toggles the slider: closing it here would make
  // that release open it again.
  if (slider.IsDeployed() && zone != ZoneZoom && zone != ZoneSlider) StopZoom();
  tip.Cancel();
  if (state & LayerIconic) {
    if (e.button == LeftButton) pressState = PressIconic;
    return 1;
  }
  if (e.button == LeftButton) {
    switch (zone) {
      case ZoneSlider:
        pressState = PressSlider;
        slider.OnButtonPress(e);
        break;
      case ZoneTitle: pressState = e.doubleClick ? PressTitleTwice : PressTitle; break;
      case ZoneAcquire: pressState = PressAcquire; break;
      case ZoneZoom: pressState = PressZoom; break;
      case ZoneIconify: pressState = PressIconify; break;
      case ZoneMaximize: pressState = PressMaximize; break;
      case ZoneClose: pressState = PressClose; break;
      case ZoneResize: pressState = PressResize; break;
      case ZonePage:
      case ZonePopup:
        pressState = PressPage;
        Post(reinterpret_cast<EVNT&>(e));
        break;
      default: break;
    }
  } else if (e.button == WheelUp || e.button == WheelDown) {
    // Wheel steps leave pressState alone, so they neither start nor end a drag.
    if (zone == ZoneSlider && slider.IsDeployed()) slider.OnButtonPress(e);
    else Post(reinterpret_cast<EVNT&>(e));  // wherever it turns
  } else if (zone == ZonePage || zone == ZonePopup) {
    Post(reinterpret_cast<EVNT&>(e));
  }
  return 1;
}

// Completes what the press began and, past the closing test, always returns pressState to 0.
int PAGE_LAYER::OnButtonRelease(CRSR_EVNT& e) {
  if (closing) return 1;
  ToLayer(e);
  unsigned zone = PixelToZone(PAIR(e.x, e.y), e.toolkitMark);
  if (state & LayerIconic) {
    // A click on the icon restores the layer. If the pointer dragged it, OnCursorMove has already
    // cleared pressState and it stays an icon.
    if (pressState == PressIconic) {
      SetIconic(0);
      if (panel) panel->MoveLayerTop(this);
    }
    pressState = 0;
    return 1;
  }
  switch (pressState) {
    case 0:
    case PressPage:
      Post(reinterpret_cast<EVNT&>(e));
      // A press elsewhere may have cleared overPage while the pointer ended up on the page, so the
      // page gets its enter event now, after the release.
      if ((zone == ZonePage || zone == ZonePopup) && !overPage) {
        PostAs(e, EvntEnter);
        overPage = 1;
      }
      break;
    case PressAcquire:
      // The -1 makes RegisterDocument invert the present state: a document the web panel holds is
      // released, any other is kept.
      if (zone == ZoneAcquire) RegisterDocument(-1);
      change |= PageChangeCaption;
      break;
    case PressSlider:
      slider.OnButtonRelease(e);
      break;
    case PressZoom:
      if (zone != ZoneZoom) break;
      if (slider.IsDeployed()) {
        StopZoom();
      } else {
        if (panel) panel->MoveLayerTop(this);
        if (!slider.IsDeployed()) OpenSlider();
      }
      break;
    case PressTitleTwice:
      // The cast to SPNL relies on the panel's kind, so the kind must be tested first.
      if (panel && panel->kind == PanelSearch) static_cast<SPNL*>(panel)->KeepResult(this);
      else if (panel) panel->MoveLayerTop(this);
      break;
    case PressMaximize:
      if (zone == ZoneMaximize) {
        SetMaximized(!(state & LayerMaximized));
        change |= PageChangeCaption;
      }
      break;
    case PressIconify:
      if (zone == ZoneIconify && panel) {
        // A focused layer first has the view activate another page layer, if the panel finds one,
        // so that focus does not stay on an icon.
        if (state & LayerFocused) {
          ZLYR* other = panel->FindActivable(uint32_t(LayerPage));
          if (other && other != this) SendToView(MsgLayerActivated, other->number, 0);
        }
        panel->MoveLayerBottom(this);
        SetIconic(1);
      }
      break;
    case PressClose:
      // Removal is requested from the view by layer number; the layer does not delete itself
      // inside its own handler.
      if (zone == ZoneClose) PostMessage(MsgRemoveLayer, number, RemoveLayerMark);
      break;
    default: break;
  }
  pressState = 0;
  return 1;
}

// With no button held it tracks hovering and tells the page when the pointer enters or leaves;
// with one held it feeds the drag that pressState names.
int PAGE_LAYER::OnCursorMove(CRSR_EVNT& e) {
  if (closing) return 1;
  ToLayer(e);
  unsigned zone = PixelToZone(PAIR(e.x, e.y), e.toolkitMark);
  if (tip.IsActive()) {
    if (zone == ZonePage || zone != hoverZone) tip.Cancel();
    else tip.Relocate(PAIR(e.x, e.y));
  }
  if (state & LayerIconic) {
    // Once the panel takes over the move, pressState is cleared so that the coming release does
    // not restore the icon.
    if (pressState == PressIconic && panel && panel->SwitchOperation(OperationMoveLayer, 0, 0, OperationFromLayer))
      pressState = 0;
    return 1;
  }
  switch (pressState) {
    case 0: {
      uint8_t over = zone == ZonePage || zone == ZonePopup;
      if (publication) {
        // Crossing the page's edge is made into an enter or leave event, sent before the move
        // itself. Outside the page the move is not forwarded.
        if (over != overPage) PostAs(e, over ? EvntEnter : EvntLeave);
        if (over) Post(reinterpret_cast<EVNT&>(e));
      }
      pointer = PAIR(e.x, e.y);
      hoverZone = zone;
      // Marks the position for a tip that OnIdle may show; holding a modifier key suppresses it.
      hovering = zone != ZoneNone && !e.modifiers;
      overPage = over;
      break;
    }
    case PressTitle:
      // If the panel refuses the operation, pressState stays and the next move tries again.
      if (panel && panel->SwitchOperation(OperationMoveLayer, 0, 0, OperationFromLayer)) pressState = 0;
      overPage = 0;
      break;
    case PressResize:
      if (panel && panel->SwitchOperation(OperationResizeLayer, 0, PressResize, OperationFromLayer)) pressState = 0;
      overPage = 0;
      break;
    // A drag begun on the page keeps sending it moves even outside its area, so a selection can
    // continue past the edge.
    case PressPage:
      Post(reinterpret_cast<EVNT&>(e));
      overPage = zone == ZonePage || zone == ZonePopup;
      break;
    case PressSlider:
      slider.OnCursorMove(e);
      overPage = 0;
      break;
    default:
      // Forgetting the page here makes the next unpressed move over it send a fresh enter event.
      overPage = 0;
      break;
  }
  return 1;
}

// Forwards the event only when the pointer arrives directly on the page; arriving over the frame,
// the enter event is left to OnCursorMove.
int PAGE_LAYER::OnCursorEnter(CRSR_EVNT& e) {
  if (closing) return 1;
  ToLayer(e);
  if (!(state & LayerIconic) && !pressState && !overPage && pageArea.Contains(e.x, e.y)) {
    Post(reinterpret_cast<EVNT&>(e));
    overPage = 1;
  }
  return 1;
}

int PAGE_LAYER::OnCursorLeave(CRSR_EVNT& e) {
  if (closing) return 1;
  ToLayer(e);
  // While a button is held the leave is ignored, so a drag that goes outside the layer keeps its
  // state.
  if (!(state & LayerIconic) && !pressState) {
    if (overPage) Post(reinterpret_cast<EVNT&>(e));
    overPage = 0;
    hoverZone = 0;
    change |= PageChangeWhole;
    SendToView(MsgRepaint, 0, WholeRepaint);
  }
  tip.Cancel();
  return 1;
}

int PAGE_LAYER::OnFocusIn(FCLZ_EVNT& e) {
  if (closing) return 1;
  if (!(state & LayerIconic) && !pressState) Post(reinterpret_cast<EVNT&>(e));
  // The caption's colours depend on focus, so it must be drawn again here and in OnFocusOut.
  change |= PageChangeCaption;
  return 1;
}

int PAGE_LAYER::OnFocusOut(FCLZ_EVNT& e) {
  if (closing) return 1;
  Post(reinterpret_cast<EVNT&>(e));
  change |= PageChangeCaption;
  return 1;
}

int PAGE_LAYER::OnKeyPress(KYBD_EVNT& e) {
  if (closing || (state & LayerIconic) || (pressState && pressState != PressPage) || !publication) return 1;
  // An open slider takes the whole keyboard: neither the page nor the zoom keys below see the
  // press.
  if (slider.IsDeployed()) {
    slider.OnKeyPress(e);
    return 1;
  }
  // A factor of 0 means unscaled, so stepping starts from FixedOne rather than from nothing.
  int z = factor ? factor : FixedOne;
  int next = 0;
  switch (e.combined) {
    case KeyZoomIn: next = z + ZoomStep; break;
    case KeyZoomOut: next = z - ZoomStep; break;
    case KeyZoomInMore: next = z + ZoomStepMore; break;
    case KeyZoomOutMore: next = z - ZoomStepMore; break;
    case KeyFitHeight: SetScaling(0, FitHeight); return 1;
    case KeyFitWidth: SetScaling(0, FitWidth); return 1;
    default:
      Post(reinterpret_cast<EVNT&>(e));
      return 1;
  }
  SetScaling(next, 0);
  return 1;
}

int PAGE_LAYER::OnKeyRelease(KYBD_EVNT& e) {
  if (!closing && !(state & LayerIconic) && !pressState && publication) Post(reinterpret_cast<EVNT&>(e));
  return 1;
}

// Zoom commands end here; other messages, including unknown menu commands, go on to the
// publication, whose answer is returned.
int PAGE_LAYER::OnMessage(MSSG_EVNT& e) {
  if (closing) return 0;
  if (e.code == MsgMenuCommand) {
    int z = factor ? factor : FixedOne;
    switch (unsigned(e.data1)) {
      case CommandZoomIn: SetScaling(z + ZoomStep, 0); return 1;
      case CommandZoomOut: SetScaling(z - ZoomStep, 0); return 1;
      case CommandZoomReset: SetScaling(FixedOne, 0); return 1;
      case CommandFitHeight: SetScaling(0, FitHeight); return 1;
      case CommandFitWidth: SetScaling(0, FitWidth); return 1;
      default: break;
    }
  }
  if (e.code == MsgSatelliteRepaint) {
    if (slider.IsDeployed()) slider.OnMessage(e);
    if (tip.IsDeployed()) tip.OnMessage(e);
  } else if (e.code == MsgSatelliteClosed) {
    StopZoom();
    tip.Cancel();
    // The view closed the page's pop-up on its own: the page forgets it.
    if (!pagePopup.exchange(nullptr)) return 1;
  }
  return publication ? publication->HandleEvent(reinterpret_cast<EVNT&>(e)) : 0;
}

int PAGE_LAYER::OnIdle(unsigned) {
  if (closing) return 0;
  if (hovering && Global.settings.showTooltips) ShowInformation(hoverZone, pointer);
  // Cleared whether or not a tip appeared, so one hover is tried once until the pointer moves
  // again.
  hovering = 0;
  return 0;
}

// Zones without a case, such as the maximize and iconify buttons, show no tip.
void PAGE_LAYER::ShowInformation(unsigned zone, PAIR at) {
  DCMT* d = publication ? publication->document : nullptr;
  TEXT<char16_t> text;
  switch (zone) {
    case ZoneTitle: {
      if (!d) return;
      TEXT<char> entity;
      d->address.LayEntityName(entity, 0);
      if (entity.count) text.Decode(entity.data, int(entity.count));
      if (d->modified > 0) {
        struct tm local;
        char stamp[64];
        time_t when = d->modified;
        // strftime returns 0 when the text does not fit the buffer, and the date is then left out.
        if (localtime_r(&when, &local) && std::strftime(stamp, sizeof stamp, " [%x] ", &local)) {
          TEXT<char16_t> wide;
          wide.Decode(stamp, -1);
          text.Append(wide);
        }
      }
      if (acquired) text.Append(TEXT<char16_t>(Literals[LiteralTipAcquired]));
      break;
    }
    case ZoneAcquire:
      if (!d) return;
      // The tip names what a click would do, the opposite of the present state.
      text.Load(Literals[acquired ? LiteralTipRelease : LiteralTipAcquire]);
      break;
    case ZoneZoom: text.Load(Literals[LiteralTipZoom]); break;
    case ZoneClose: text.Load(Literals[LiteralTipClose]); break;
    default: return;
  }
  if (text.count) tip.Advertise(text.data, at);
}

void PAGE_LAYER::OpenSlider() {
  // Turns the 16.16 factor into a rounded percentage: 109227, about 1.6667, gives 167.
  // OnWidgetNotify converts back.
  int z = factor ? int((int64_t(factor) * 100 + 0x8000) >> 16) : 100;
  slider.SetRange(ZoomPercentLow, ZoomPercentHigh, z);
  slider.Deploy(1, pageBox.right - ZoomSliderWidth, pageBox.top, SliderKeepFocus);
}

void PAGE_LAYER::StartZoom() {
  if (panel) panel->MoveLayerTop(this);
  if (!slider.IsDeployed()) OpenSlider();
}

void PAGE_LAYER::StopZoom() {
  if (slider.IsDeployed()) slider.Deploy(0, 0, 0, 0);
}

// Bit 1 of flags means open. A closing layer refuses to open a window but still lets one close.
// The position is moved into the canvas's coordinates before the canvas is asked.
int PAGE_LAYER::DeployThrough(WDGT* widget, AREA& area, AREA bounds, PAIR position, unsigned flags) {
  if (closing && (flags & 1)) return 0;
  WDGT_HLDR* canvas = panel && panel->editor ? panel->editor->LayWidgetHolder() : nullptr;
  if (!canvas) return 0;
  PAIR moved(position.x + metrics.actualX, position.y + metrics.actualY);
  AREA there = area;
  if (!canvas->OnWidgetDeploy(widget, there, bounds, moved, nullptr, flags | DeployFromLayer)) return 0;
  // Opened: where the window went (moved off the screen's edge), so that
  // the pointer meets the pop-up where it shows.
  if (flags & 1) area = there;
  return 1;
}

// Serves the page's own pop-ups and records the open one in pagePopup, only after the canvas has
// accepted it. The slider and tip go through WIDGETS instead and are not recorded.
int PAGE_LAYER::OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR position, WDGT*, unsigned flags) {
  if (!DeployThrough(widget, area, bounds, position, flags)) return 0;
  if (flags & 1) {
    pagePopup = widget;
  } else {
    WDGT* open = widget;
    // Clears the record only if it still names this widget, so a late close of an old pop-up
    // cannot forget a newer one.
    if (widget) pagePopup.compare_exchange_strong(open, nullptr);
    else pagePopup = nullptr;
  }
  return 1;
}

GRPH* PAGE_LAYER::WIDGETS::LayWidgetPort(WDGT* widget, PAIR& origin, AREA& clip, unsigned flags) {
  if (!(flags & 1)) {
    // Any pending white ground is filled before the widget draws, as filling it later would paint
    // over the widget.
    layer.FillGround(AREA());
    clip = layer.pageArea;
    return &layer.context;
  }
  PAIR at(layer.metrics.actualX, layer.metrics.actualY);
  origin = PAIR(origin.x + at.x, origin.y + at.y);
  // An empty clip is passed on unshifted.
  if (!clip.IsEmpty()) clip = AREA(clip.left + at.x, clip.top + at.y, clip.right + at.x, clip.bottom + at.y);
  WDGT_HLDR* canvas = layer.panel && layer.panel->editor ? layer.panel->editor->LayWidgetHolder() : nullptr;
  return canvas ? canvas->LayWidgetPort(widget, origin, clip, flags) : nullptr;
}

int PAGE_LAYER::WIDGETS::OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR position, WDGT*,
                                        unsigned flags) {
  return layer.DeployThrough(widget, area, bounds, position, flags);
}

void PAGE_LAYER::WIDGETS::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void*, unsigned flags) {
  if (widget != &layer.slider || id != ZoomSliderId || !(flags & WnValue) || value.tag != VRNT::Int4) return;
  long percent = long(int(value));
  long scaled = percent * 65536;
  // Rounds to the nearest factor: 33 percent is 2162688, plus 50, divided by 100, gives 21627.
  // Negative values subtract 50 because integer division truncates toward zero.
  layer.SetScaling(int((scaled + (scaled < 0 ? -50 : 50)) / 100), 0);
}
