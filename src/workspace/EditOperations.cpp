// The editing canvas's operations: which one runs, how one starts, is
// suspended for a temporary one and ends, and the input handlers that turn
// presses, moves, releases, keys and messages into panel changes and drawing
// steps.
#include "core/Services.h"
#include "core/Stock.h"
#include "core/Tag.h"
#include "editor/DrawDesk.h"
#include "editor/DrawSite.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"
#include "workspace/DrawingLayer.h"
#include "workspace/EditCanvas.h"
#include "workspace/Layer.h"
#include "workspace/PageLayer.h"
#include "workspace/Panel.h"

namespace {


// Scope guard for the canvas's lock: every way out of the block releases it, early returns
// included. DrawingMove can reach ShowPseudoCursor, which locks again, with the lock already held,
// so the code relies on a lock that its owning thread can take twice.
struct HOLD {
  LOCK& lock;
  explicit HOLD(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD() { lock.Off(); }
};

// SetOperation refuses panning and resizing for such a panel, because its size does not come from
// the user's drags.
bool SizesItself(const XPNL* p) { return (p->panelFlags & (PanelFollowView | PanelFitLayers)) != 0; }

// A null layer or one of another kind gives null, so callers test and cast in one step.
DLYR* AsDrawing(ZLYR* l) { return l && l->kind == LayerDrawing ? static_cast<DLYR*>(l) : nullptr; }

// Relies on the eight handle codes being consecutive, 6 to 13. A new tracking code must not be put
// between them.
bool IsHandle(int code) { return code >= TrackLeft && code <= TrackBottomRight; }

// The wheel arrives as button presses: OnButtonPress scrolls up for button 4 and down for button
// 5.
bool IsWheel(const CRSR_EVNT& e) { return e.button == 4 || e.button == 5; }

// How a band dragged by a handle keeps its proportions (AREA::Proportionate):
// a side handle sets the other dimension, a corner moves its own edges.
unsigned ProportionSides(int handle) {
  switch (handle) {
    case TrackLeft:
    case TrackRight: return 4;
    case TrackTop:
    case TrackBottom: return 8;
    case TrackTopLeft: return 0x32;
    case TrackTopRight: return 0x22;
    case TrackBottomLeft: return 0x12;
    case TrackBottomRight: return 0x02;
    default: return 0;
  }
}

PAGE_LAYER* AsPage(ZLYR* l) { return l && l->kind == LayerPage ? static_cast<PAGE_LAYER*>(l) : nullptr; }

// A message event to a page layer.
int TellPage(ZLYR* l, unsigned code, long first, unsigned second) {
  // Without a page as active layer nothing is sent and the result is 0, so the operation hooks can
  // call this without checking the layer first.
  PAGE_LAYER* page = AsPage(l);
  if (!page) return 0;
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = first;
  m.words[0] = second;
  return page->OnMessage(m);
}

// A page layer that took an event and has something to show.
bool Changed(ZLYR* l) { return (l->change & ChangeNeedsMerge) != 0; }

}  // namespace

// Takes off the viewport's corner, then adds the scroll offset and the panel's origin. With
// visible.left 2, scroll.x 30 and origin.x 0, widget x 12 becomes panel x 40.
PAIR EDIT_CANVAS::ToPanel(PAIR p) const {
  return PAIR(p.x + origin.x + scroll.x - visible.left, p.y + origin.y + scroll.y - visible.top);
}

// The exact inverse of ToPanel, so both must change together: with the same numbers dx is -28 and
// panel x 40 gives widget x 12 again.
AREA EDIT_CANVAS::ToWidget(AREA a) const {
  int dx = visible.left - origin.x - scroll.x, dy = visible.top - origin.y - scroll.y;
  return AREA(a.left + dx, a.top + dy, a.right + dx, a.bottom + dy);
}

// Each edge has a band of 6 pixels inside the area. For an area from x 100 to 200 the left band is
// 100 to 105 and the right one 195 to 200. Flag 1 expands the area first, so that points just
// outside an edge count too. Where bands overlap in a small area, left wins over right and top
// over bottom.
int EDIT_CANVAS::DetectLimits(PAIR p, AREA a, unsigned flags) {
  if (flags & 1) a.Expand(LimitWiden);
  bool left = a.left <= p.x && p.x < a.left + LimitReach;
  bool right = a.right - LimitReach < p.x && p.x <= a.right;
  bool top = a.top <= p.y && p.y < a.top + LimitReach;
  bool bottom = a.bottom - LimitReach < p.y && p.y <= a.bottom;
  if (left) return top ? TrackTopLeft : bottom ? TrackBottomLeft : TrackLeft;
  if (right) return top ? TrackTopRight : bottom ? TrackBottomRight : TrackRight;
  if (top) return TrackTop;
  if (bottom) return TrackBottom;
  return 0;
}

// The operation a layer gets when it is activated and nothing else runs; SetActiveLayer starts it.
unsigned EDIT_CANVAS::LayBaseOperation(ZLYR* l) {
  if (!l) return EditOpMove;
  return l->kind == LayerPage ? EditOpPages : l->kind == LayerDrawing ? EditOpDraw : EditOpMove;
}

// Web and search panels work in the page operation even with no active layer; other panels, and
// null, have no operation of their own.
unsigned EDIT_CANVAS::LayBaseOperation(XPNL* p) {
  return p && (p->kind == PanelWeb || p->kind == PanelSearch) ? EditOpPages : EditOpNone;
}

// Ends the running operation while activeLayer is still the old layer, since ConcludeOperation
// stops the drawing or tells the page through that pointer. Only then is the panel asked for the
// change, and activeLayer follows only if the panel agrees. The result tells whether the wanted
// layer is now the active one.
int EDIT_CANVAS::SetActiveLayer(ZLYR* layer, unsigned flags) {
  if (layer != activeLayer && operation) {
    ConcludeOperation(operation);
    tracking = TrackNone;
    suspended = suspendedValue = 0;
    operation = operationValue = 0;
    BeginOperation(0, 0);
  }
  // The panel gets just the two activation bits; the other flags steer the canvas itself.
  if (panel && panel->SetActiveLayer(layer, flags & (ActivateOnTop | ActivateRaised))) {
    activeLayer = layer;
    value = layer ? VRNT(layer, LayerTag, VRNT::Record) : VRNT();
    if (!(flags & CanvasNoNotify) && holder) holder->OnWidgetNotify(this, id, value, nullptr, WnValue);
  }
  if (activeLayer) {
    outlineMark = (flags & CanvasOutline) ? 1 : 0;
    // An operation still set here belongs to a layer that was already active, so it is restarted
    // with value 0 rather than replaced by the layer's base operation.
    if (operation) SetOperation(operation, 0, 0);
    else SetOperation(LayBaseOperation(activeLayer), 0, 0);
  } else if (panel && LayBaseOperation(panel) == EditOpPages && !operation) {
    // With no active layer the page operation still has to run, because hovering and the wheel
    // reach pages only through it.
    SetOperation(EditOpPages, 0, 0);
  }
  update |= CanvasDisplay;
  if (flags & CanvasAttachRender) Render(AREA());
  return activeLayer == layer;
}

int EDIT_CANVAS::SetOperation(unsigned code, unsigned v, unsigned flags) {
  // Asking for the running operation again restarts it with the new value. It is not concluded,
  // and the suspended operation and the tracking code stay as they are.
  if (code == operation && code) {
    operationValue = v;
    return BeginOperation(code, CanvasRestart);
  }
  // SwitchOperation passes CanvasKeepRunning because it suspends the running operation instead of
  // ending it.
  if (!(flags & CanvasKeepRunning) && operation) ConcludeOperation(operation);
  ZLYR* l = activeLayer;
  bool allowed = false;
  // Each operation has its own conditions: a locked layer, or one that fills the panel, cannot be
  // moved, resized or anchored. The two scroll bar codes fall to the default and are refused;
  // OnButtonPress sets them directly.
  switch (code) {
    case EditOpNone: allowed = true; break;
    case EditOpPan: allowed = panel && !SizesItself(panel); break;
    case EditOpMove:
    case EditOpResizeLayer:
    case EditOpAnchor: allowed = panel && l && !l->IsLocked() && !l->fillsPanel; break;
    case EditOpResizePanel: allowed = panel && !(panel->state & PanelLocked) && !SizesItself(panel); break;
    case EditOpDraw: allowed = panel && l && l->kind == LayerDrawing && !l->IsLocked(); break;
    case EditOpPages: allowed = panel && LayBaseOperation(panel) == EditOpPages; break;
    default: break;
  }
  if (!allowed) return 0;
  operation = code;
  operationValue = v;
  tracking = TrackNone;
  // This forgets the suspended operation, so SwitchOperation copies the old code and value before
  // the call and stores them after it.
  suspended = suspendedValue = 0;
  return BeginOperation(code, 0);
}

// Goes back to the suspended operation; when there is none, SwitchOperation returns 0 and the
// fallback starts instead. Fallback 0 leaves the canvas without an operation.
void EDIT_CANVAS::EndTemporary(unsigned fallback) {
  if (!SwitchOperation(0, 0, 0, 0)) SetOperation(fallback, 0, 0);
}

// The entry action of an operation. It returns 1 when the operation is running, and 0 when it was
// over at once, as with a size reset, a cleared anchor or a drawing that could not start.
int EDIT_CANVAS::BeginOperation(unsigned code, unsigned flags) {
  switch (code) {
    case EditOpPan:
      // The layer goes without ending the pan that is starting.
      if (activeLayer && panel->SetActiveLayer(nullptr, 0)) {
        activeLayer = nullptr;
        value = VRNT();
        if (holder) holder->OnWidgetNotify(this, id, value, nullptr, WnValue);
      }
      break;
    case EditOpResizePanel:
    case EditOpResizeLayer:
      // A reset is done in one go: the area goes back, the merge is requested and the operation
      // ends without waiting for a drag.
      if (operationValue == EditOpResetSize) {
        int done = code == EditOpResizePanel ? panel->ResetArea() : activeLayer->ResetArea();
        if (done) update |= CanvasLayersChanged;
        EndTemporary(0);
        return 0;
      } else {
        // A drag starts from nothing: the outline is read in widget coordinates, and the next move
        // of the pointer looks for a handle on it.
        tracking = TrackNone;
        liveResize = 0;
        framing.Clear();
        ReadOutline(code);
        dragResult = 0;
      }
      break;
    case EditOpAnchor:
      // Clearing means anchoring at NoCoordinate in both directions; after that the layer can be
      // moved.
      if (operationValue == EditOpClearAnchor) {
        if (panel->AnchorLayer(activeLayer, PAIR(NoCoordinate, NoCoordinate))) update |= CanvasLayersChanged;
        EndTemporary(EditOpMove);
        return 0;
      }
      tracking = TrackAnchor;
      break;
    case EditOpDraw: {
      MakeDrawCursors();
      DLYR* d = AsDrawing(activeLayer);
      PAIR at;
      if (d && panel->LayLayerPosition(d, at, AreaActual)) {
        drawTool = desk ? desk->activeTool : 0;
        tracking = TrackNone;
        pseudoKind = 0;
        pseudoCursor.Clear();
        // On a restart the layer is already drawing, so StartDrawing is left out. The branch
        // renders by itself and returns before the common end.
        if ((flags & CanvasRestart) || d->StartDrawing()) {
          d->LayArea(framing, AreaFrame);
          update |= CanvasLayersChanged;
          Render(AREA());
          return 1;
        }
      }
      // The layer has no position on the panel or did not start drawing.
      EndTemporary(0);
      return 0;
    }
    case EditOpPages: TellPage(activeLayer, PageMsgBegin, EditOpPages, 0); break;
    default: break;
  }
  RenderIfChanged();
  return 1;
}

// Only pages are told. A drawing layer is not stopped here, so its drawing can go on after a
// temporary move.
void EDIT_CANVAS::SuspendOperation(unsigned code, unsigned next) {
  if (code == EditOpPages) TellPage(activeLayer, PageMsgSuspend, EditOpPages, next);
}

// The outline is a snapshot in widget coordinates and goes stale when the area changes. It is
// therefore read when a resize begins, when it resumes and when a drag of it is released.
void EDIT_CANVAS::ReadOutline(unsigned code) {
  AREA a;
  int got = code == EditOpResizePanel ? panel->LayArea(a, AreaActual)
                                         : panel->LayLayerArea(activeLayer, a, AreaActual);
  outline = got ? ToWidget(a) : AREA();
}

void EDIT_CANVAS::ResumeOperation(unsigned code) {
  if (code == EditOpPages) TellPage(activeLayer, PageMsgResume, EditOpPages, 0);
  // A temporary move may have shifted what the handles frame.
  if ((code == EditOpResizePanel || code == EditOpResizeLayer) && panel) ReadOutline(code);
}

// The exit action. It leaves operation itself unchanged; the callers set the next one afterwards,
// so the hooks still see the old state.
void EDIT_CANVAS::ConcludeOperation(unsigned code) {
  if (code == EditOpDraw) {
    // Set before the pseudo-cursor goes, because SetPseudoCursor chooses the cursor from tracking.
    // The code also keeps DrawingMove from bringing the eraser's ellipse back and a late release
    // from ending a stroke.
    tracking = TrackConcluded;
    StopEditTimer();
    if (pseudoKind) SetPseudoCursor(0);
    if (DLYR* d = AsDrawing(activeLayer)) d->StopDrawing();
    update |= CanvasLayersChanged;
  } else if (code == EditOpAnchor) {
    tracking = TrackNone;
  } else if (code == EditOpPages) {
    TellPage(activeLayer, PageMsgConclude, EditOpPages, 0);
  }
}

// A non-zero code starts a temporary operation over the running one; code 0 ends it and resumes
// the suspended one. One level is kept. The result is 0 when nothing was switched, which
// EndTemporary relies on.
int EDIT_CANVAS::SwitchOperation(unsigned code, unsigned v, unsigned track, unsigned flags) {
  if (code) {
    if (code == operation || !panel || !activeLayer) return 0;
    unsigned oldCode = operation, oldValue = operationValue;
    // Starting comes first: if the new operation is refused, the old one has not been told that it
    // is suspended.
    if (!SetOperation(code, v, CanvasKeepRunning)) return 0;
    SuspendOperation(oldCode, code);
    suspended = oldCode;
    suspendedValue = oldValue;
    // Must follow SetOperation, which clears tracking. PagePress passes the handle under the
    // pointer this way.
    tracking = int(track);
    // The press that caused the switch is given to the new operation once more, from lastPress, so
    // that the drag starts without a second click. With both buttons down the left one counts.
    // After a release lastPress is NoCoordinate and nothing is repeated.
    if ((flags & CanvasTakeDrag) && (leftHeld || rightHeld) && lastPress.x != NoCoordinate) {
      CRSR_EVNT e{};
      e.kind = EvntPress;
      e.button = leftHeld ? 1 : 3;
      e.x = lastPress.x, e.y = lastPress.y;
      e.modifiers = leftHeld ? ModLeft : ModRight;
      OnButtonPress(e);
    }
  } else {
    // Nothing is suspended, so the running operation is a lasting one and simply goes on.
    if (!suspended || suspended == operation) return 0;
    ConcludeOperation(operation);
    operation = suspended;
    operationValue = suspendedValue;
    suspended = suspendedValue = 0;
    ResumeOperation(operation);
  }
  update |= CanvasDisplay;
  return 1;
}

int EDIT_CANVAS::MakeDrawCursors() {
  // The first slot's cursor marks the set as made.
  if (Global.cursors[DrawCursorFirst].kind) return 1;
  // Fills slots 17 to 24; slot 25 follows for the time when the pseudo-cursor stands in for the
  // real one.
  for (int i = 0; i < DrawCursorCount; ++i)
    Global.cursors[DrawCursorFirst + i].FromStock(STCK_INDX(stock_cursor_point + i));
  Global.cursors[PseudoCursorSlot].FromStock(stock_cursor_void);
  return Global.cursors[DrawCursorFirst].kind != 0;
}

// Turns a tracking code or a cursor type into a slot of the program's cursor set. While a
// pseudo-cursor is shown the type is ignored, and cursorType is -1.
int EDIT_CANVAS::SetCursor(int type) {
  cursorType = pseudoKind ? -1 : type;
  int slot = CursorArrow;
  if (pseudoKind) {
    slot = PseudoCursorSlot;
  } else {
    switch (type) {
      case CursorTypeBusy: slot = CursorContextual; break;
      case TrackPan:
      case TrackLayer:
      case TrackShadow:
      case CursorTypeGrab: slot = CursorDelta; break;
      case TrackLeft: slot = CursorResizeLeft; break;
      case TrackTop: slot = CursorResizeUp; break;
      case TrackRight: slot = CursorResizeRight; break;
      case TrackBottom: slot = CursorResizeDown; break;
      case TrackTopLeft:
      case TrackBottomRight: slot = CursorNorthWest; break;
      case TrackTopRight:
      case TrackBottomLeft: slot = CursorNorthEast; break;
      case TrackAnchor: slot = CursorAnchor; break;
      // Tools 1 to 6 map to slots 17 to 22. Tools 8 and 9 subtract 2 to close the gap left by the
      // eraser, giving slots 23 and 24.
      case TrackStroke:
        // Tools 1 to 6 and 8, 9 have cursors of their own; the eraser the arrow.
        if (drawTool >= ToolFigures && drawTool <= ToolPicker) slot = DrawCursorFirst + drawTool - ToolFigures;
        else if (drawTool == DrawToolBand || drawTool == DrawToolMove) slot = DrawCursorFirst + drawTool - 2;
        break;
      case CursorTypeLink: slot = CursorHand; break;
      case CursorTypeText: slot = CursorIBeam; break;
      default: break;
    }
  }
  CRSR* chosen = &Global.cursors[slot];
  VIEW* v = LayWidgetView(this);
  // The view is touched only when the cursor really changes, as this runs on many pointer events.
  if (v && v->currentCursor != chosen) SetViewCursor(v, chosen);
  return cursorType;
}

// Switching on only records the kind and the flag: the ellipse appears once DrawingMove has set
// its area and calls ShowPseudoCursor. Switching off erases it at once, because with kind 0 the
// wanted area is empty.
uint32_t EDIT_CANVAS::SetPseudoCursor(int kind) {
  pseudoKind = kind;
  SetCursor(tracking);
  if (kind) {
    update |= CanvasPseudoCursorOn;
  } else {
    update &= ~(CanvasPseudoCursorOn | CanvasDisplay);
    update |= CanvasDisplay;
    ShowPseudoCursor();
  }
  return update;
}

// White in the difference blend inverts what lies below: a channel of 0.25 becomes 0.75, and a
// second stroke makes it 0.25 again. Erasing therefore needs the same shape that was drawn.
void EDIT_CANVAS::StrokePseudo(GRPH* port, PAIR offset, AREA shape, AREA limit) {
  AREA at(shape.left + offset.x, shape.top + offset.y, shape.right + offset.x, shape.bottom + offset.y);
  limit.Clip(at);
  if (!limit.IsValid()) return;
  // The port's clip and the context's state are put back at the end, so that later drawing through
  // the same port is not affected.
  AREA saved = port->clip;
  port->Clip(limit);
  PCTX* c = port->context;
  c->Save();
  c->SetBlendMode(CanvasBlendDifference);
  c->SetStrokeColor(1, 1, 1, 1);
  c->SetLineWidth(1);
  c->StrokeEllipse(port->ToPlatform(at));
  c->Restore();
  port->Clip(saved);
}

// Compares the ellipse wanted now with the one on screen, erases the old one and draws the new
// one, all under the lock so that shownPseudo stays in step with the window.
void EDIT_CANVAS::ShowPseudoCursor() {
  HOLD hold(mutex);
  AREA wanted;
  if (pseudoKind == 1 && pseudoCursor.IsValid()) {
    wanted = ToWidget(pseudoCursor);
    // An ellipse of even side has no centre pixel: one pixel less.
    if (!(wanted.LayWidth() & 1)) --wanted.right;
    if (!(wanted.LayHeight() & 1)) --wanted.bottom;
  }
  // Not just a shortcut: stroking the same ellipse again would erase it.
  if (wanted == shownPseudo) return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder ? holder->LayWidgetPort(this, offset, clip, 0) : nullptr;
  if (!port || !port->Hold()) {
    // Without a port nothing can be erased, so the old ellipse is forgotten and the next call
    // starts by drawing.
    shownPseudo.Clear();
    return;
  }
  // The viewport in port coordinates; it keeps the ellipse off the frame and the scroll bars.
  AREA limit(visible.left + offset.x, visible.top + offset.y, visible.right + offset.x, visible.bottom + offset.y);
  if (shownPseudo.IsValid()) StrokePseudo(port, offset, shownPseudo, limit);
  if (wanted.IsValid()) StrokePseudo(port, offset, wanted, limit);
  shownPseudo = wanted;
  port->Release();
}

// Number 0 means the active layer. Without CanvasAttachRender the change just stays in the update
// word until something renders.
int EDIT_CANVAS::ChangeLayerDepth(int number, int code, unsigned flags) {
  if (!panel) return 0;
  ZLYR* l = number ? panel->FindLayerBy(uint32_t(number)) : activeLayer;
  int done = l && panel->ChangeLayerDepth(l, code);
  if (done) update |= CanvasLayersChanged;
  if ((flags & CanvasAttachRender) && update) Render(AREA());
  return done;
}

// Like ChangeLayerDepth, but no layer is passed: the panel decides which one is meant.
int EDIT_CANVAS::ChangeLayerScaling(int factor, unsigned flags) {
  int done = panel && panel->ChangeLayerScaling(factor);
  if (done) update |= CanvasLayersChanged;
  if ((flags & CanvasAttachRender) && update) Render(AREA());
  return done;
}

int EDIT_CANVAS::ChangeLayerDensity(int density, unsigned flags) {
  int done = panel && panel->ChangeLayerDensity(density);
  if (done) update |= CanvasLayersChanged;
  if ((flags & CanvasAttachRender) && update) Render(AREA());
  return done;
}

// Here number 0 does not stand for the active layer; it is looked up like any other.
int EDIT_CANVAS::RemoveLayer(int number, unsigned flags) {
  if (!panel) return 0;
  ZLYR* l = panel->FindLayerBy(uint32_t(number));
  if (!l) return 0;
  // The layer is deactivated while it still belongs to the panel, so that a drawing or page
  // operation can be concluded on it. The hover pointer is dropped as well, since OnIdle and
  // OnCursorLeave would otherwise go on using it.
  if (l == activeLayer) SetActiveLayer(nullptr, 0);
  if (l == hoveredLayer) hoveredLayer = nullptr;
  int done = panel->RemoveLayer(l);
  if (done) update |= CanvasLayersChanged;
  if ((flags & CanvasAttachRender) && update) Render(AREA());
  return done;
}

// A higher step sprays faster: step 0 gives 51 * 5 = 255 ms, step 50 gives 125 ms and step 100
// gives 5 ms. The | 1 keeps the period from becoming 0.
int EDIT_CANVAS::SprayPeriod(int step) { return (((100 - step) / 2) | 1) * 5; }

// Does nothing when editTimer is 0, so presses, releases and the end of drawing call it without
// checking.
void EDIT_CANVAS::StopEditTimer() {
  if (editTimer) StopWidgetTimer(editTimer);
}

int EDIT_CANVAS::EditTimerTick(VRNT* v) {
  EDIT_CANVAS* c = static_cast<EDIT_CANVAS*>(TimerWidget(v, CanvasTag));
  // The handle is read atomically because a tick can overlap with the main thread starting or
  // stopping the timer.
  if (!c || !__atomic_load_n(&c->editTimer, __ATOMIC_ACQUIRE)) return 0;
  VIEW* target = c->LayWidgetView(c);
  // The burst is drawn by the main thread; queued duplicates merge.
  if (target) System.SendMessage(target, CanvasMsgSpray, 0, 0x10000000);
  return 1;
}

// The way all drawing steps reach the layer. Without a drawing layer or drawing settings the
// result is 0 and nothing happens. A step that changed something only requests a merge; the
// calling handler renders at its end.
int EDIT_CANVAS::DrawStep(unsigned step, PAIR at, unsigned flags) {
  DLYR* d = AsDrawing(activeLayer);
  if (!d || !desk) return 0;
  int done = d->Draw(step, at, *desk, flags);
  if (done) update |= CanvasLayersChanged;
  return done;
}

// Order matters here: the old timer is stopped, a double click may close a figure, a running
// stroke is cancelled, and only then does the active tool start something new.
int EDIT_CANVAS::DrawingPress(CRSR_EVNT& e) {
  PAIR at = ToPanel(PAIR(e.x, e.y));
  StopEditTimer();
  unsigned mods = e.modifiers & (ModShift | ModControl | ModRight);
  // Marks a right press for the layer even if the event's modifiers do not include the button just
  // pressed.
  if (e.button == 3) mods |= ModRight;
  // A second quick press closes a polygon; with any other tool it starts a stroke.
  if (e.doubleClick && DrawStep(StepClose, at, mods)) return 1;
  // Pressing another button during a stroke cancels it. With tracking back to none, the releases
  // that follow end nothing.
  if (tracking) {
    tracking = TrackNone;
    pseudoCursor.Clear();
    toolBand.Clear();
    DrawStep(StepCancel, at, mods);
    update |= CanvasLayersChanged;
    return 1;
  }
  drawTool = desk ? desk->activeTool : 0;
  switch (drawTool) {
    case ToolSpray: {
      tracking = TrackSpray;
      // DrawingMove keeps this point up to date and each message 330 sprays there, so the spray
      // goes on while the pointer rests. The period is read once per press; a changed step setting
      // applies from the next one.
      sprayPoint = at;
      panel->SetCasual(1);
      DrawStep(StepBegin, at, mods);
      int step = desk->tools[ToolSpray].step;
      editTimer = StartWidgetTimer(&EDIT_CANVAS::EditTimerTick, this, CanvasTag, SprayPeriod(step));
      break;
    }
    case ToolPicker: {
      // The picker reads the composed raster, whose coordinates are the panel's plus the origin:
      // panel x 40 with origin 10 is column 50. The lock covers just the reading and is released
      // before the consultants are called. Tracking stays none, so the release has nothing to
      // finish.
      PAIR b(at.x + origin.x, at.y + origin.y);
      int taken;
      {
        HOLD hold(mutex);
        taken = desk->PickColor(buffer, b, mods);
      }
      VIEW* v = LayWidgetView(this);
      if (taken && v) v->NotifyConsultants(CanvasMsgSettingsChanged, 0);
      break;
    }
    // Nothing is drawn on the layer: the press fixes one corner and DrawingMove spans the band
    // from it.
    case 8:
      tracking = TrackBand;
      dragAnchor = at;
      toolBand.Clear();
      break;
    case 9:
      // A press outside the band gives it up and moves the whole layer instead; the release
      // returns to drawing.
      if (!toolBand.Contains(at.x, at.y)) {
        toolBand.Clear();
        dragResult = 1;
        SwitchOperation(EditOpMove, 0, 0, CanvasTakeDrag);
        return 1;
      }
      tracking = TrackStroke;
      dragAnchor = at;
      panel->SetCasual(1);
      // The layer gets three points in this order: the band's two opposite corners, then the point
      // where it was grabbed. Only the last carries the modifiers.
      DrawStep(StepBand, PAIR(toolBand.left, toolBand.top), 0);
      DrawStep(StepBand, PAIR(toolBand.right, toolBand.bottom), 0);
      DrawStep(StepBand, at, mods);
      break;
    default:
      tracking = TrackStroke;
      panel->SetCasual(1);
      DrawStep(StepBegin, at, mods);
      update |= CanvasLayersChanged;
      break;
  }
  // Makes the release send StepEnd instead of StepCancel, so that a click without any movement
  // still counts as a stroke.
  dragResult = 1;
  return 1;
}

// Decides what a press on a page panel means: activate the page, resize it at its rim, move it
// with Control and the left button, or else pass the press on to the page.
int EDIT_CANVAS::PagePress(CRSR_EVNT& e) {
  PAIR at = ToPanel(PAIR(e.x, e.y));
  unsigned zone = 0;
  // A pop-up of the active page (a list, a menu) sends its moves to that page.
  ZLYR* target = e.toolkitMark ? activeLayer : panel->PixelToLayer(at, zone);
  if (!target) return 1;
  // Has to come before the switches below, which act on the active layer.
  if (target != activeLayer) SetActiveLayer(target, 0);
  if (IsHandle(int(zone))) {
    // A wheel turn on a page's rim resizes nothing.
    if (IsWheel(e)) return 1;
    // The handle goes along as tracking code, so the repeated press finds it set and starts the
    // resize immediately. The release resumes the page operation.
    SwitchOperation(EditOpResizeLayer, SizeField, zone, CanvasTakeDrag);
    return 1;
  }
  if (e.button == 1 && (e.modifiers & ModControl)) {
    SwitchOperation(EditOpMove, 0, 0, CanvasTakeDrag);
    return 1;
  }
  if (PAGE_LAYER* page = AsPage(target)) {
    // The page gets a copy with its own coordinates; the caller's event keeps the widget's. If the
    // point cannot be transformed, the page gets no press.
    CRSR_EVNT p = e;
    if (panel->Untransform(at)) {
      p.x = at.x, p.y = at.y;
      if (page->OnButtonPress(p) && Changed(page)) update |= CanvasLayersChanged;
    }
  }
  return 1;
}

// A page's rim does not count as the page, so there the canvas itself scrolls if its vertical bar
// is visible.
bool EDIT_CANVAS::WheelOverPage(const CRSR_EVNT& e) {
  if (operation != EditOpPages || !panel) return false;
  // From a pop-up of the active page: that page's.
  if (e.toolkitMark) return AsPage(activeLayer) != nullptr;
  unsigned zone = 0;
  ZLYR* target = panel->PixelToLayer(ToPanel(PAIR(e.x, e.y)), zone);
  return AsPage(target) && !IsHandle(int(zone));
}

void EDIT_CANVAS::PageMove(CRSR_EVNT& e) {
  PAIR at = ToPanel(PAIR(e.x, e.y));
  unsigned zone = 0;
  // A pop-up of the active page (a list, a menu) sends its moves to that page.
  ZLYR* target = e.toolkitMark ? activeLayer : panel->PixelToLayer(at, zone);
  bool held = ButtonHeld(e);
  // Crossing from one layer to another sends a leave and an enter. While a button is held only the
  // active page gets them, so a drag passing over other pages does not disturb those.
  if (target != hoveredLayer) {
    CRSR_EVNT x = e;
    PAIR local = at;
    if (panel->Untransform(local)) x.x = local.x, x.y = local.y;
    if (PAGE_LAYER* old = AsPage(hoveredLayer); old && (!held || old == activeLayer)) {
      x.kind = EvntLeave;
      if (old->OnCursorLeave(x) && Changed(old)) update |= CanvasLayersChanged;
    }
    if (PAGE_LAYER* now = AsPage(target); now && (!held || now == activeLayer)) {
      x.kind = EvntEnter;
      now->OnCursorEnter(x);
    }
    hoveredLayer = target;
  }
  tracking = TrackNone;
  // During a drag the active page keeps getting the moves, even when the pointer has left it.
  PAGE_LAYER* page = AsPage(held ? activeLayer : hoveredLayer);
  if (!page) return;
  // Over the rim of a page that can be sized the tracking code selects the resize cursor, and the
  // page does not see the move.
  if (!held && page->sizingModes && !(page->state & LayerIconic) && IsHandle(int(zone))) {
    tracking = int(zone);
    return;
  }
  if (panel->Untransform(at)) {
    CRSR_EVNT m = e;
    m.x = at.x, m.y = at.y;
    if (page->OnCursorMove(m) && Changed(page)) update |= CanvasLayersChanged;
  }
}

// Handles what is common to all operations first (held buttons, wheel, scroll bars) and then gives
// the press to the running operation. SwitchOperation also calls it to repeat a press, so it may
// run nested.
int EDIT_CANVAS::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  int entry = tracking;
  lastPress.Set(e.x, e.y);
  if (e.button == 1) leftHeld = 1;
  if (e.button == 3) rightHeld = 1;
  // Over a page the wheel scrolls the page, whether the canvas shows a bar
  // or not; elsewhere it scrolls the canvas when it can.
  if (IsWheel(e) && verticalBar.IsVisible() && !(e.modifiers & ModControl) && !WheelOverPage(e)) {
    // One wheel step scrolls by 50 pixels; NoCoordinate leaves the horizontal offset alone. With
    // Control held the wheel is not used for scrolling here.
    SetViewport(NoCoordinate, scroll.y + (e.button == 4 ? -50 : 50), CanvasAttachRender);
    return 1;
  }
  if (e.button == 1 && operation != EditOpHorizontalBar && operation != EditOpVerticalBar) {
    ROLL_WDGT* bar = horizontalBar.IsVisible() && horizontalBar.area.Contains(e.x, e.y) ? &horizontalBar
                     : verticalBar.IsVisible() && verticalBar.area.Contains(e.x, e.y) ? &verticalBar
                                                                                      : nullptr;
    if (bar) {
      // A bar drag uses the suspended fields directly. Going through SetOperation would conclude
      // the running operation, while here it is merely set aside until the release.
      suspended = operation;
      suspendedValue = operationValue;
      operation = bar == &horizontalBar ? EditOpHorizontalBar : EditOpVerticalBar;
    }
  }
  switch (operation) {
    case EditOpNone: {
      if (!panel) break;
      unsigned zone = 0;
      ZLYR* l = panel->PixelToLayer(ToPanel(PAIR(e.x, e.y)), zone);
      if (l) {
        SetActiveLayer(l, 0);
        // Activating the layer has started its operation, so the same press is handled again and
        // one click both selects and begins a drag. The second pass cannot come back here, as
        // operation is no longer 0.
        if (operation) return OnButtonPress(e);
      }
      break;
    }
    case EditOpHorizontalBar: horizontalBar.OnButtonPress(e); break;
    case EditOpVerticalBar: verticalBar.OnButtonPress(e); break;
    case EditOpPan:
      if (e.button == 1 && (scrollRange.x > 0 || scrollRange.y > 0)) {
        tracking = TrackPan;
        {
          HOLD hold(mutex);
          // SetTransform takes a position, the negated scroll offset. With scroll.x 30 the saved x
          // is -30, and a drag of 10 pixels to the right asks for -20, an offset of 20.
          savedPosition.Set(-scroll.x, -scroll.y);
        }
        dragAnchor.Set(e.x, e.y);
        dragResult = 0;
      }
      break;
    case EditOpMove:
      // The left button moves the layer, the right one its shadow. Requiring no tracking keeps a
      // second button from restarting a drag. The start position is kept in savedPosition for
      // Escape.
      if ((e.button == 1 || (e.button == 3 && rightHeld)) && !tracking &&
          panel->LayLayerPosition(activeLayer, savedPosition, e.button == 1 ? AreaActual : AreaShadow)) {
        panel->SetCasual(1);
        tracking = e.button == 1 ? TrackLayer : TrackShadow;
        dragAnchor.Set(e.x, e.y);
        dragResult = 0;
      }
      break;
    case EditOpResizePanel:
    case EditOpResizeLayer:
      // Another button pressed during a live resize is ignored.
      if (liveResize) break;
      if (IsHandle(tracking) && outline.IsValid()) {
        framing = outline;
        dragResult = 0;
        if (e.button == 3) {
          // The right button frames the new size with a rubber band,
          // keeping the proportions of what keeps them.
          SetFraming(1);
          RenderFraming(framing);
          aspectRatio = 0;
          uint32_t scaling = activeLayer ? activeLayer->metrics.scaling : panel->metrics.scaling;
          long w = framing.LayWidth(), h = framing.LayHeight();
          // A 16.16 ratio, rounded: 300 by 200 gives (300 * 65536 + 100) / 200 = 98304, which is
          // 1.5.
          if ((scaling & ScalingKeepProportions) && h && w != h) aspectRatio = int((w * 0x10000 + h / 2) / h);
        } else {
          // Other buttons resize live: every accepted move changes the panel or layer at once,
          // while the rubber band is applied at the release.
          panel->SetCasual(1);
          liveResize = 1;
        }
      } else {
        SwitchOperation(activeLayer ? EditOpMove : EditOpPan, 0, 0, CanvasTakeDrag);
      }
      break;
    case EditOpAnchor:
      // Marks that the press happened in this operation. A release without it, such as that of the
      // click which chose the operation, places no anchor.
      if (e.button == 1) liveResize = 1;
      break;
    case EditOpDraw: DrawingPress(e); break;
    case EditOpPages: PagePress(e); break;
    default: break;
  }
  if (tracking != entry) SetCursor(tracking);
  RenderIfChanged();
  return 1;
}

// Without a drag it only looks for the handle under the pointer. During one it moves the edges
// that belong to the handle and either redraws the rubber band or applies the new area directly.
void EDIT_CANVAS::ResizeMove(CRSR_EVNT& e) {
  if (!liveResize && !framingMark) {
    tracking = ButtonHeld(e) || !outline.IsValid() ? TrackNone : DetectLimits(PAIR(e.x, e.y), outline, 1);
    return;
  }
  AREA band = framing;
  int t = tracking;
  if (t == TrackLeft || t == TrackTopLeft || t == TrackBottomLeft) band.left = e.x;
  // Right and bottom edges are exclusive, hence the + 1: with the pointer at x 150 the edge is 151
  // and pixel 150 is inside.
  if (t == TrackRight || t == TrackTopRight || t == TrackBottomRight) band.right = e.x + 1;
  if (t == TrackTop || t == TrackTopLeft || t == TrackTopRight) band.top = e.y;
  if (t == TrackBottom || t == TrackBottomLeft || t == TrackBottomRight) band.bottom = e.y + 1;
  // A band narrower or lower than 10 pixels is skipped, so the last accepted one stays. This also
  // stops an edge from crossing its opposite.
  if (band == framing || band.LayWidth() < CanvasBandLow || band.LayHeight() < CanvasBandLow) return;
  if (framingMark) {
    // Proportions are kept with Control or in stretch mode; Shift turns that off.
    if (aspectRatio && !(e.modifiers & ModShift) &&
        ((e.modifiers & ModControl) || operationValue == SizeStretch)) {
      band.Proportionate(aspectRatio, ProportionSides(t));
      // Checked again, because fitting the proportions may have made the band too small or equal
      // to the old one.
      if (band == framing || band.LayWidth() < CanvasBandLow || band.LayHeight() < CanvasBandLow) return;
    }
    framing = band;
    RenderFraming(band);
    dragResult = 1;
    return;
  }
  framing = band;
  PAIR a = ToPanel(PAIR(band.left, band.top)), b = ToPanel(PAIR(band.right, band.bottom));
  AREA target(a.x, a.y, b.x, b.y);
  // Shift takes precedence over Control, and without either the operation's own value decides. The
  // release of a rubber band uses the same rule.
  unsigned mode = (e.modifiers & ModShift) ? SizeMargin : (e.modifiers & ModControl) ? SizeStretch : operationValue;
  int done = operation == EditOpResizePanel ? panel->SetArea(target, mode)
                                               : panel->SetLayerArea(activeLayer, target, mode);
  if (done) {
    dragResult = 1;
    update |= CanvasLayersChanged;
  }
}

void EDIT_CANVAS::DrawingMove(CRSR_EVNT& e) {
  PAIR at = ToPanel(PAIR(e.x, e.y));
  drawTool = desk ? desk->activeTool : 0;
  {
    HOLD hold(mutex);
    // The band moves by the distance since the last move, so the anchor has to be set anew each
    // time.
    if (drawTool == 9 && tracking == TrackStroke) {
      int dx = at.x - dragAnchor.x, dy = at.y - dragAnchor.y;
      toolBand = AREA(toolBand.left + dx, toolBand.top + dy, toolBand.right + dx, toolBand.bottom + dy);
      dragAnchor = at;
    } else if (drawTool == 8 && tracking == TrackBand) {
      // The + 1 takes in the pixel under the pointer; Normalize orders the edges when dragging up
      // or to the left.
      toolBand = AREA(dragAnchor.x, dragAnchor.y, at.x + 1, at.y + 1).Normalize();
    }
    if (drawTool == ToolEraser) {
      if (!pseudoKind && tracking != TrackConcluded) SetPseudoCursor(1);
      PAIR size;
      desk->LayActualToolSize(size);
      // Centres the eraser on the pointer: size 8 at x 40 covers 36 to 44.
      int l = at.x - (size.x >> 1), t = at.y - (size.y >> 1);
      pseudoCursor = AREA(l, t, l + size.x, t + size.y);
    } else if (pseudoKind) {
      SetPseudoCursor(0);
    }
  }
  ShowPseudoCursor();
  if (tracking == TrackSpray) sprayPoint = at;
  // With tool 9 only the band moves during the drag; the layer gets the final point at the
  // release. The band tool and the spray track under other codes and send no trace steps either.
  if (tracking == TrackStroke && drawTool != 9) {
    unsigned mods = e.modifiers & (ModShift | ModControl | ModRight);
    DrawStep(StepTrace, at, mods | PointFromMove);
    dragResult = 1;
    update |= CanvasLayersChanged;
  }
}

int EDIT_CANVAS::OnCursorMove(CRSR_EVNT& e) {
  // A release lost elsewhere: the first move without the button ends the drag there.
  if ((leftHeld && !(e.modifiers & ModLeft)) || (rightHeld && !(e.modifiers & ModRight))) {
    CRSR_EVNT r = e;
    r.kind = EvntRelease;
    if (leftHeld && !(e.modifiers & ModLeft)) r.button = 1, OnButtonRelease(r);
    if (rightHeld && !(e.modifiers & ModRight)) r.button = 3, OnButtonRelease(r);
  }
  int entry = tracking;
  int zone = hoverZone;
  // The zone is frozen while a button is held, so a drag across a scroll bar does not send it
  // enter or leave events.
  if (!ButtonHeld(e)) {
    zone = visible.Contains(e.x, e.y)                                             ? 1
           : horizontalBar.IsVisible() && horizontalBar.area.Contains(e.x, e.y) ? 2
           : verticalBar.IsVisible() && verticalBar.area.Contains(e.x, e.y)     ? 3
                                                                                 : 0;
  }
  switch (operation) {
    case EditOpHorizontalBar: horizontalBar.OnCursorMove(e); break;
    case EditOpVerticalBar: verticalBar.OnCursorMove(e); break;
    case EditOpPan:
      if (tracking == TrackPan) {
        PAIR before = scroll;
        HOLD hold(mutex);
        // Computed from the press point, not from the last move, so a pan stopped at a limit
        // follows the pointer again without drifting.
        SetTransform(savedPosition.x + e.x - dragAnchor.x, savedPosition.y + e.y - dragAnchor.y, NoCoordinate);
        // Only a pan that really scrolled can be taken back with Escape.
        if (scroll.x != before.x || scroll.y != before.y) dragResult = 1;
      }
      break;
    case EditOpMove:
      if (tracking == TrackLayer || tracking == TrackShadow) {
        int dx = e.x - dragAnchor.x, dy = e.y - dragAnchor.y;
        dragAnchor.Set(e.x, e.y);
        int done = tracking == TrackLayer ? panel->TranslateLayer(activeLayer, dx, dy)
                                          : panel->TranslateShadow(activeLayer, dx, dy);
        if (done && (dx || dy)) {
          // Records which kind was dragged: Escape takes back a move of the layer but not one of
          // its shadow.
          dragResult = tracking;
          update |= CanvasLayersChanged;
        }
      }
      break;
    case EditOpResizePanel:
    case EditOpResizeLayer: ResizeMove(e); break;
    case EditOpDraw: DrawingMove(e); break;
    case EditOpPages: PageMove(e); break;
    default: break;
  }
  if (zone != hoverZone) {
    if (hoverZone == 2) horizontalBar.OnCursorLeave(e);
    if (hoverZone == 3) verticalBar.OnCursorLeave(e);
    if (zone == 2) horizontalBar.OnCursorEnter(e);
    if (zone == 3) verticalBar.OnCursorEnter(e);
    hoverZone = zone;
  }
  if (tracking != entry) SetCursor(tracking);
  RenderIfChanged();
  return 1;
}

// Finishes the drag of the running operation and, if that one was temporary, returns to the
// suspended one. For a lasting operation SwitchOperation(0) changes nothing.
int EDIT_CANVAS::OnButtonRelease(CRSR_EVNT& e) {
  // Cleared first, so that no switch made below can repeat a press that is over.
  lastPress.Set(NoCoordinate, NoCoordinate);
  if (e.button == 3) rightHeld = 0;
  if (e.button == 1) leftHeld = 0;
  int entry = tracking;
  switch (operation) {
    case EditOpHorizontalBar:
    case EditOpVerticalBar:
      (operation == EditOpHorizontalBar ? horizontalBar : verticalBar).OnButtonRelease(e);
      // The counterpart of the press on a bar: the operation set aside there is put back without
      // entry or exit actions, as it never ended.
      operation = suspended;
      operationValue = suspendedValue;
      suspended = suspendedValue = 0;
      break;
    case EditOpPan:
      tracking = TrackNone;
      SwitchOperation(0, 0, 0, 0);
      break;
    case EditOpMove:
      if (tracking) {
        panel->SetCasual(0);
        tracking = TrackNone;
        update |= CanvasLayersChanged;
      }
      SwitchOperation(0, 0, 0, 0);
      break;
    case EditOpResizePanel:
    case EditOpResizeLayer: {
      if (liveResize) {
        panel->SetCasual(0);
        liveResize = 0;
        tracking = TrackNone;
        update |= CanvasLayersChanged;
      }
      if (framingMark) {
        // The band is applied only if an accepted move changed it; a plain right click on a handle
        // leaves the size alone.
        if (dragResult > 0) {
          PAIR a = ToPanel(PAIR(framing.left, framing.top)), b = ToPanel(PAIR(framing.right, framing.bottom));
          AREA target(a.x, a.y, b.x, b.y);
          unsigned mode =
              (e.modifiers & ModShift) ? SizeMargin : (e.modifiers & ModControl) ? SizeStretch : operationValue;
          int done = operation == EditOpResizePanel ? panel->SetArea(target, mode)
                                                    : panel->SetLayerArea(activeLayer, target, mode);
          if (done) update |= CanvasLayersChanged;
        }
        SetFraming(0);
      }
      // Read before the switch, which clears the suspended code.
      bool nothingSuspended = !suspended;
      SwitchOperation(0, 0, 0, 0);
      if (nothingSuspended && (operation == EditOpResizePanel || operation == EditOpResizeLayer)) {
        // The handle under the pointer shows again.
        ReadOutline(operation);
        CRSR_EVNT m = e;
        m.kind = EvntMove;
        // Without the button bits ResizeMove takes this as hovering and looks for a handle on the
        // fresh outline.
        m.modifiers &= ~(ModLeft | ModRight | ModMiddle);
        ResizeMove(m);
      }
      break;
    }
    case EditOpAnchor:
      // Released outside the viewport, the anchor is not changed, but the operation ends all the
      // same.
      if (tracking == TrackAnchor && liveResize) {
        if (visible.Contains(e.x, e.y) && panel->AnchorLayer(activeLayer, ToPanel(PAIR(e.x, e.y))))
          update |= CanvasLayersChanged;
        liveResize = 0;
        EndTemporary(EditOpMove);
      }
      break;
    case EditOpDraw:
      StopEditTimer();
      // A stroke that was cancelled or concluded in the meantime is not ended a second time.
      if (tracking && tracking != TrackConcluded) {
        tracking = TrackNone;
        panel->SetCasual(0);
        PAIR at = ToPanel(PAIR(e.x, e.y));
        if (dragResult < 1) DrawStep(StepCancel, at, 0);
        else DrawStep(StepEnd, at, e.modifiers & (ModShift | ModControl | ModRight));
        update |= CanvasLayersChanged;
      }
      break;
    case EditOpPages:
      // The release goes to the active page wherever the pointer is, so a page that got the press
      // also learns of its end.
      if (PAGE_LAYER* page = AsPage(activeLayer)) {
        PAIR at = ToPanel(PAIR(e.x, e.y));
        if (panel->Untransform(at)) {
          CRSR_EVNT r = e;
          r.x = at.x, r.y = at.y;
          if (page->OnButtonRelease(r) && Changed(page)) update |= CanvasLayersChanged;
        }
      }
      break;
    default: break;
  }
  if (tracking != entry) SetCursor(tracking);
  RenderIfChanged();
  return 1;
}

// Runs only between drags. Return and Enter finish the operation and render here, hence the result
// 1. Escape takes back the last resize and returns 0, leaving cursor and rendering to OnKeyPress.
int EDIT_CANVAS::ResizeKey(unsigned key) {
  if (key == CanvasKeyReturn || key == CanvasKeyEnter) {
    tracking = TrackNone;
    EndTemporary(EditOpMove);
    SetCursor(tracking);
    RenderIfChanged();
    return 1;
  }
  if (key == CanvasKeyEscape) {
    tracking = TrackNone;
    int done = operation == EditOpResizePanel ? panel->Unresize() : activeLayer && activeLayer->Unresize();
    if (done) update |= CanvasLayersChanged;
  }
  return 0;
}

// Return and Enter act according to the operation: a pan goes back to position 0, 0, a move
// toggles the layer's outline, a resize ends.
int EDIT_CANVAS::OnKeyPress(KYBD_EVNT& e) {
  unsigned key = e.combined;
  bool accept = key == CanvasKeyReturn || key == CanvasKeyEnter;
  switch (operation) {
    case EditOpPan:
      if (accept) {
        SetTransform(0, 0, NoCoordinate);
        tracking = TrackNone;
      } else if (key == CanvasKeyEscape && !tracking && dragResult > 0) {
        HOLD hold(mutex);
        // The two positions are swapped, so a second Escape restores the pan: from -80 back to
        // -30, then to -80 again.
        PAIR now(-scroll.x, -scroll.y);
        SetTransform(savedPosition.x, savedPosition.y, NoCoordinate);
        savedPosition = now;
      }
      break;
    case EditOpMove:
      if (accept) {
        outlineMark ^= 1;
        update |= CanvasDisplay;
      } else if (key == CanvasKeyEscape && !tracking && dragResult == TrackLayer) {
        PAIR now;
        // The same swap for a layer, done only if the panel accepted the old position.
        if (panel->LayLayerPosition(activeLayer, now, AreaActual) && panel->SetLayerPosition(activeLayer, savedPosition)) {
          savedPosition = now;
          update |= CanvasLayersChanged;
        }
      }
      break;
    case EditOpResizePanel:
    case EditOpResizeLayer:
      if (!liveResize && !framingMark && ResizeKey(key)) return 1;
      break;
    case EditOpPages: {
      if (PAGE_LAYER* page = AsPage(activeLayer)) {
        if (page->OnKeyPress(e) && Changed(page)) update |= CanvasLayersChanged;
        break;
      }
      // With no page active the key goes to the view as message 311, and the view's answer tells
      // whether it was used.
      VIEW* v = LayWidgetView(this);
      if (!v) return 0;
      MSSG_EVNT m{};
      m.kind = EvntMessage;
      m.code = CanvasMsgKey;
      m.data1 = long(key);
      return v->OnMessage(m);
    }
    default: break;
  }
  SetCursor(tracking);
  RenderIfChanged();
  return 1;
}

int EDIT_CANVAS::OnKeyRelease(KYBD_EVNT& e) {
  if (operation == EditOpPages)
    if (PAGE_LAYER* page = AsPage(activeLayer)) page->OnKeyRelease(e);
  RenderIfChanged();
  return 1;
}

int EDIT_CANVAS::OnFocusIn(FCLZ_EVNT& e) {
  // A hidden canvas takes no keys: they stay where the user types.
  if (!IsEnabled() || !IsVisible()) return 0;
  // A page panel without layers has nothing to type into, so it refuses the focus.
  if (operation == EditOpPages && panel && !panel->layerCount) return 0;
  if (operation == EditOpPages)
    if (PAGE_LAYER* page = AsPage(activeLayer)) page->OnFocusIn(e);
  state |= WsFocused;
  return 1;
}

// Losing the focus with no button held sets dragResult to -1, so Escape no longer takes back an
// earlier pan or move.
int EDIT_CANVAS::OnFocusOut(FCLZ_EVNT& e) {
  // A drag goes on while the keyboard goes elsewhere (a window manager
  // moving the focus after a quick click on a board): the window holding
  // the pointer still gets the release.
  if (!leftHeld && !rightHeld) dragResult = -1;
  if (operation == EditOpPages)
    if (PAGE_LAYER* page = AsPage(activeLayer)) page->OnFocusOut(e);
  if (operation == EditOpDraw && pseudoKind) SetPseudoCursor(0);
  state &= ~WsFocused;
  RenderIfChanged();
  return 1;
}

int EDIT_CANVAS::OnCursorEnter(CRSR_EVNT&) { return 1; }

int EDIT_CANVAS::OnCursorLeave(CRSR_EVNT& e) {
  if (operation == EditOpPages) {
    if (PAGE_LAYER* page = AsPage(hoveredLayer)) {
      CRSR_EVNT x = e;
      x.kind = EvntLeave;
      if (page->OnCursorLeave(x) && Changed(page)) update |= CanvasLayersChanged;
    }
    // Also stops OnIdle from driving a page the pointer has left.
    hoveredLayer = nullptr;
    tracking = TrackNone;
  }
  if (operation == EditOpDraw && pseudoKind) SetPseudoCursor(0);
  // During a drag the hover zone stays, so a bar being dragged does not get a leave event when the
  // pointer strays outside.
  if (!leftHeld && !rightHeld) {
    if (hoverZone == 2) horizontalBar.OnCursorLeave(e);
    if (hoverZone == 3) verticalBar.OnCursorLeave(e);
    hoverZone = 0;
  }
  SetCursor(tracking);
  RenderIfChanged();
  return 1;
}

// Gives idle time only to the page under the pointer, then shows whatever has changed since the
// last rendering.
int EDIT_CANVAS::OnIdle(unsigned ticks) {
  if (PAGE_LAYER* page = AsPage(hoveredLayer)) page->OnIdle(ticks);
  RenderIfChanged();
  return 0;
}

// Returns 0 for codes it does not know. The others end in a common rendering if something changed.
int EDIT_CANVAS::OnMessage(MSSG_EVNT& e) {
  unsigned long d = (unsigned long)e.data1;
  switch (e.code) {
    case CanvasMsgCursor: SetCursor(int(d)); break;
    case CanvasMsgToPage:
    case CanvasMsgToPageShown:
      if (PAGE_LAYER* page = AsPage(activeLayer)) {
        // Both messages reach the page, but only the second kind makes the canvas merge and render
        // at once when the page has changed.
        if (page->OnMessage(e) && e.code == CanvasMsgToPageShown && Changed(page)) {
          update |= CanvasLayersChanged;
          Render(AREA());
        }
      }
      break;
    case CanvasMsgRemoveLayer:
      if (panel) RemoveLayer(int(d), CanvasAttachRender);
      break;
    // Code 0 ends a temporary operation; any other starts one and takes over a button that is
    // already held.
    case CanvasMsgOperation: SwitchOperation(unsigned(d), 0, 0, CanvasTakeDrag); break;
    case CanvasMsgScroll: {
      uint32_t w = uint32_t(d);
      // The upper half is x, the lower y, and 0xFFFF in a half keeps that offset: 0x0064FFFF
      // scrolls to x 100 and leaves y, 0xFFFF0020 leaves x and scrolls to y 32.
      int x = w >= 0xFFFF0000u ? NoCoordinate : int(w >> 16);
      int y = (w & 0xFFFF) == CanvasScrollKeep ? NoCoordinate : int(w & 0xFFFF);
      SetViewport(x, y, CanvasScrollNow);
      break;
    }
    case CanvasMsgChangeFlags: update |= uint32_t(d); break;
    case CanvasMsgUndo:
      if (operation == EditOpDraw) DrawStep(StepUndo, sprayPoint, unsigned(d)), update |= CanvasLayersChanged;
      break;
    case CanvasMsgRedo:
      if (operation == EditOpDraw) DrawStep(StepRedo, sprayPoint, unsigned(d)), update |= CanvasLayersChanged;
      break;
    case CanvasMsgEndDrawing:
      // Going to operation 0 concludes the drawing, which also stops the timer and removes the
      // pseudo-cursor.
      if (operation == EditOpDraw) SetOperation(0, 0, 0);
      break;
    case CanvasMsgSpray:
      // Posted bursts can arrive after the button was released or the tool changed; those are
      // dropped.
      if (operation == EditOpDraw && tracking == TrackSpray && editTimer)
        DrawStep(StepSpray, sprayPoint, unsigned(d));
      break;
    default: return 0;
  }
  RenderIfChanged();
  return 1;
}
