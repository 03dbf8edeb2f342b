// A page's pointer: the element under it with the hover chain and its
// hooks, presses and releases with the click tolerance, links taken on
// release, labels passing clicks to their controls, frame borders caught
// near their edges, and the pointer shape sent to the view.
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "html/HtmlElement.h"
#include "style/ElementConfigure.h"
#include "style/StyleManager.h"
#include "sys/Events.h"
#include "widgets/View.h"
#include "widgets/Widget.h"

namespace {

// Each number is a bit position in an element's 64-bit hooked word, as HooksItself shifts 1 by it,
// so a value must stay below 64. HookClick, 4, tests the bit 0x10.
enum : unsigned {
  HookClick = 4,
  HookContextMenu = 7,
  HookDoubleClick = 8,
  HookMouseDown = 27,
  HookMouseEnter = 28,
  HookMouseLeave = 29,
  HookMouseMove = 30,
  HookMouseOut = 31,
  HookMouseOver = 32,
  HookMouseUp = 33,
};
// FlagsBubbling goes with hooks looked up through Hooks, FlagsOwn with the enter and leave hooks,
// which Hover runs element by element along the chain. HeldButtons masks the event modifiers and
// is what separates a drag from a plain hover.
enum : unsigned {
  FlagsBubbling = 16,
  FlagsOwn = 18,
  ButtonLeft = 1,
  ButtonRight = 3,
  WheelUp = 4,
  WheelDown = 5,
  HeldButtons = 0x700,
};
// These modes double as pointer shapes: Hover sends a non-zero pointerMode to the view in place of
// the element's cursor, so renumbering one changes the shape shown as well.
enum : uint16_t {
  ModeNone = 0,
  ModeFrameColumn = 6,
  ModeFrameRow = 7,
  ModeLinkPressed = 23,
  ModePagePressed = 28,
  ModeMenuOpened = 29,
  ModeOverLink = 31,
  ModeOverText = 33,
  ModeTextPressed = 34,
  ModeSelecting = 35,
};
// Status texts: their kinds, and the interface literal that leads a form's address.
enum : unsigned { StatusLink = 2, StatusFormAction = 4 };
constexpr int LiteralSendsFormTo = 656;
constexpr int ClickTolerance = 9;  // a release this far from the press is no click
constexpr int BorderReach = 3;     // a frame border is caught this near its edge

bool Hooks(HTML_ELMT* e, unsigned hook) { return e && e->HasHooking(hook, 0); }
// Looks at the element's own bits alone; enter and leave need this because Hover walks the
// ancestors itself and would otherwise run one hook several times.
bool HooksItself(HTML_ELMT* e, unsigned hook) { return e && (e->hooked & (uint64_t(1) << hook)); }

// An address as it would be followed, resolved against the document.
void AppendResolved(const DCMT& document, const TEXT<char16_t>& raw, TEXT<char16_t>& out) {
  ADDR resolved = document.ResolveAddress(raw, nullptr);
  const TEXT<char>* bytes = resolved.IsValid() ? resolved.LayText() : nullptr;
  TEXT<char16_t> wide;
  if (bytes && bytes->count && UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes->data), int(bytes->count), wide))
    out.Append(wide.data, wide.count);
  else
    out.Append(raw.data, raw.count);
}

}  // namespace

PLOT* PAGE::PlotAt(PAIR point) {
  HTML_CMPS* cmps = Composer();
  // An Unset point stands for a pointer outside the page: it yields no plot, which Hover then
  // treats as leaving the whole chain.
  if (!cmps || point.x == Unset) return nullptr;
  // Hit tests read the boxes as last painted.
  if (cmps->outdated & (CMPS_OUT_PASS_DUE | CMPS_OUT_PAINTED)) cmps->Render(nullptr, 0);
  return cmps->PixelToPlot(point, 0);
}

HTML_NODE* PAGE::NodeAt(PAIR point) {
  PLOT* plot = PlotAt(point);
  return plot ? plot->node : nullptr;
}

static HTML_ELMT* ElementOf(HTML_NODE* node) {
  if (!node) return nullptr;
  return node->IsElement() ? node->AsElement() : node->LayStemElement();
}

// A repeated shape is dropped unless PointerInside is set. OnCursorEnter sets that flag, so the
// first shape after entering is sent even if unchanged; sending clears it again.
void PAGE::SendPointerShape(unsigned shape) {
  if (shape == pointerShape && !(flags & PointerInside)) return;
  pointerShape = shape;
  ClearFlags(PointerInside);
  if (layer) layer->PostMessage(ViewPointerShape, long(shape), 0);
}

void PAGE::SendStatus(HTML_ELMT* owner, const TEXT<char16_t>& text, unsigned kind) {
  // The owner is recorded even without a layer, because Hover compares against it to decide
  // whether a new status is due. A null owner comes with an empty text, which clears the status.
  statusElement = owner;
  if (!layer) return;
  layer->PostExchange(ViewNotice, text.data, long(text.count), kind);
}

// Sets or clears a state bit from an element upwards, up to but not including stop. It relies on
// marked elements forming an unbroken run, so the first one already in the wanted state ends the
// walk.
void PAGE::MarkChain(HTML_ELMT* from, unsigned bit, bool on, HTML_ELMT* stop) {
  HTML_CMPS* cmps = Composer();
  HTML_ELMT* top = nullptr;
  for (HTML_ELMT* e = from; e && e != stop; e = e->LayStemElement()) {
    if (on == ((e->state & bit) != 0)) break;
    if (on) e->state |= bit;
    else e->state &= ~bit;
    top = e;
  }
  // The highest element changed is the only one handed to the composer, once for the whole run;
  // when nothing changed there is no call.
  if (top && cmps) cmps->Design(top, on ? 3 : 7);
}

WDGT* PAGE::PointerWidget(HTML_ELMT* element) {
  if (!element) return nullptr;
  // The active widget is preferred for its owner, even where that element doesn't carry the
  // control flag.
  if (activeWidget && activeOwner == element) return activeWidget;
  return (element->elementFlags & HTML_ELMT_CONTROL) ? element->widget : nullptr;
}

// Returns what the widget answered, or 0 when there is no widget, no painted box or an unknown
// kind. OnButtonRelease uses the answer to decide whether a label still has to act.
int PAGE::PassToWidget(HTML_ELMT* element, CRSR_EVNT& event, unsigned kind) {
  WDGT* w = PointerWidget(element);
  HTML_CMPS* cmps = Composer();
  PLOT* plot = cmps && w ? cmps->ShownPlot(element) : nullptr;
  // Not painted yet: the widget has no place to take the event at.
  AREA content;
  if (!plot || w->area.IsEmpty() || !PagePlacedBox(*cmps, plot, PLACE_CONTENT_BOX, content)) return 0;
  // The widget covers the content box of its element's painted box, in its
  // holder's coordinates; the point is a layer pixel, as the placed box.
  CRSR_EVNT moved = event;
  // An Unset coordinate is passed on as it is; shifting it would turn "no position" into an
  // ordinary point.
  if (event.x != Unset && event.y != Unset) {
    // With the content box at 100, the widget's area at 40 and the pointer at 120, the widget gets
    // 120 - 100 + 40 = 60, which is 20 into it.
    moved.x = event.x - content.left + w->area.left;
    moved.y = event.y - content.top + w->area.top;
  }
  int taken = 0;
  switch (kind) {
    case WidgetPress: taken = w->OnButtonPress(moved); break;
    case WidgetRelease: taken = w->OnButtonRelease(moved); break;
    case WidgetMove: taken = w->OnCursorMove(moved); break;
    case WidgetEnter: taken = w->OnCursorEnter(moved); break;
    case WidgetLeave: taken = w->OnCursorLeave(moved); break;
    default: return 0;
  }
  // The widget draws itself when the page paints it next.
  cmps->MakeDrawable(element);
  return taken;
}

// Offers the press to an open drop-down, then to a menu, then to the page. The pointerMode left by
// the last Hover decides what a left press begins. The result is 0 only for a wheel turn that
// nothing scrolled.
int PAGE::OnButtonPress(CRSR_EVNT& event) {
  pointer = PAIR(event.x, event.y);
  keyModifiers = event.modifiers;
  if (event.button == ButtonLeft && RouteToDropDown(event, WidgetPress)) return 1;
  if ((event.button == ButtonLeft || event.button == ButtonRight) && RouteToMenu(event, WidgetPress)) {
    CheckState();
    return 1;
  }
  PLOT* plot = PlotAt(pointer);
  HTML_NODE* node = plot ? plot->node : nullptr;
  if (!node) {
    CheckState();
    return 1;
  }
  HTML_ELMT* element = ElementOf(node);
  // The node and point are kept until the release, which aims its hooks and click at this node and
  // measures the distance from this point.
  pressed = node;
  press = pointer;
  ShowTitle(nullptr, true);
  HTML_CMPS* cmps = Composer();
  // The bar that was hit is stored as the pointer mode itself, so later moves and the release go
  // to HandleScroll by comparing with the dragging modes.
  if (unsigned bar = cmps && cmps->scrollElement ? cmps->StartScrolling(plot, pointer) : 0) {
    pointerMode = uint16_t(bar);
    cmps->HandleScroll(event, bar);
  } else if (event.button == WheelUp || event.button == WheelDown) {
    // A frame's page takes the turn first; else the nearest box that
    // scrolls down shows its bar and takes it; none: the layer or panel
    // may use it.
    PAGE* inner = ShownSubpage(element);
    // The comparison with this page keeps the call from recursing into itself. An inner page that
    // returns 0 leaves the turn to this page's own boxes.
    if (inner && inner != this && inner->OnButtonPress(event)) {
      pointerMode = ModeNone;
      CheckState();
      return 1;
    }
    if (!cmps || !cmps->SetVerticalScrollability(plot)) {
      // A turn nobody took is no press, so the node and point recorded above are withdrawn.
      pressed = nullptr;
      press = PAIR(Unset, Unset);
      CheckState();
      return 0;
    }
    pointerMode = PointerDraggingVertical;
    cmps->HandleScroll(event, SCROLL_VERTICAL);
  } else if (event.button == ButtonRight) {
    FocalizeElement(element, FocusByScript);
    // A negative hook result cancels the default action. Focus has already moved by then, so
    // cancelling holds back the menu but not the focus.
    if (!(Hooks(element, HookContextMenu) && ExecuteHook(HookContextMenu, element, nullptr, FlagsBubbling) < 0)) {
      OpenFlyMenu(element, pointer.x, pointer.y, event.modifiers);
      pointerMode = ModeMenuOpened;
    }
  } else if (event.button == ButtonLeft) {
    FocalizeElement(element, FocusByScript);
    // The second press of a double click runs the double-click hook instead of the mouse-down
    // hook, not both.
    const unsigned hook = event.doubleClick ? HookDoubleClick : HookMouseDown;
    const bool cancelled = Hooks(element, hook) && ExecuteHook(hook, element, nullptr, FlagsBubbling) < 0;
    // Hover also gives submit controls ModeOverLink. When no link is found the mode stays as it
    // is, and the release then reaches its submit branch instead of following an address.
    if (!cancelled && pointerMode == ModeOverLink) {
      bool link = false;
      for (HTML_ELMT* e = element; e && !link; e = e->LayStemElement())
        link = (e->elementFlags & HTML_ELMT_LINK) && ResolveHyperlink(element, pointer);
      if (link) pointerMode = ModeLinkPressed;
    } else {
      // From no mode the press becomes ModePagePressed, and over text ModeTextPressed, which a
      // drag turns into a selection. A mode such as ModeFrameColumn is kept, so that the following
      // moves drag the border. Cancelled presses pass through here too.
      pointerMode = pointerMode == ModeNone          ? uint16_t(ModePagePressed)
                    : pointerMode == ModeTextPressed ? uint16_t(ModeNone)
                    : pointerMode == ModeOverText    ? uint16_t(ModeTextPressed)
                                                     : pointerMode;
    }
    // A control's widget takes the press (a field places its caret, a
    // check box arms its toggle).
    if (!cancelled) PassToWidget(element, event, WidgetPress);
    if (!cancelled) {
      if (cmps) cmps->ClearSelection(), cmps->ClearCaret();
      // Active: the element and its linked ancestors.
      HTML_ELMT* top = element;
      // Climbs only while the direct parent carries the link flag. For a span inside a flagged a
      // inside a p, top becomes the a and the p is the stop, so span and a turn active.
      while (top && top->LayStemElement() && (top->LayStemElement()->elementFlags & HTML_ELMT_LINK))
        top = top->LayStemElement();
      MarkChain(element, STYL_ELEMENT_ACTIVE, true, top ? top->LayStemElement() : nullptr);
    }
  }
  CheckState();
  return 1;
}

// Finishes what the press began, going by pointerMode and the pressed node rather than by what
// lies under the pointer now. Both are reset before the closing Hover works out the mode afresh.
int PAGE::OnButtonRelease(CRSR_EVNT& event) {
  pointer = PAIR(event.x, event.y);
  keyModifiers = event.modifiers;
  if (event.button == ButtonLeft && RouteToDropDown(event, WidgetRelease)) return 1;
  if ((event.button == ButtonLeft || event.button == ButtonRight) && RouteToMenu(event, WidgetRelease)) {
    press = PAIR(Unset, Unset);
    pointerMode = ModeNone;
    pressed = nullptr;
    CheckState();
    return 1;
  }
  if (pointerMode == PointerDraggingHorizontal || pointerMode == PointerDraggingVertical) {
    if (HTML_CMPS* cmps = Composer()) cmps->HandleScroll(event, pointerMode);
  } else if (event.button == WheelUp || event.button == WheelDown) {
    // The frame page that took the turn ends it.
    PAGE* inner = pressed ? ShownSubpage(ElementOf(pressed)) : nullptr;
    // Repeats the press's forwarding, so that the inner page clears its own pressed node and
    // dragging mode.
    if (inner && inner != this) inner->OnButtonRelease(event);
  } else if (event.button == ButtonLeft) {
    if (pointerMode >= ModeFrameColumn && pointerMode <= 13) {
      if (HTML_CMPS* cmps = Composer()) cmps->outdated |= CMPS_OUT_FULL;
    } else if (pressed && (pressed->flags & HTML_NODE_IN_DOCUMENT) && !(pressed->flags & HTML_NODE_REMOVED)) {
      // Hooks may have changed the tree since the press, hence the test that the node is still in
      // the document before its element is used.
      HTML_ELMT* element = ElementOf(pressed);
      MarkChain(element, STYL_ELEMENT_ACTIVE, false, nullptr);
      // Cancelling the mouse-up hook also holds back the widget's release and the click with
      // everything that follows from it.
      const bool cancelledUp = Hooks(element, HookMouseUp) && ExecuteHook(HookMouseUp, element, nullptr, FlagsBubbling) < 0;
      // A control's widget takes the release (a check box toggles itself).
      const bool widgetTook = !cancelledUp && PassToWidget(element, event, WidgetRelease);
      const long long dx = pointer.x - press.x, dy = pointer.y - press.y;
      // A click on text the reader may edit puts the caret there.
      if (pointerMode == ModeTextPressed)
        if (HTML_CMPS* cmps = Composer())
          if (cmps->ChangePosition(pointer, 0) && !EditsText()) cmps->ClearCaret();
      // The distance is the straight line between press and release: 3 across and 4 down gives 5,
      // a click; 9 across gives 9, which is none.
      if (!cancelledUp && RoundedRoot(dx * dx + dy * dy) < ClickTolerance) {
        const bool cancelled = Hooks(element, HookClick) && ExecuteHook(HookClick, element, nullptr, FlagsBubbling) < 0;
        // Without a pressed link at most one action follows, tried in order: the label's control,
        // the details of a summary, the form's submission. A cancelled click takes none of them,
        // nor the link.
        if (cancelled || pointerMode != ModeLinkPressed) {
          HTML_ELMT* label = element;
          while (label && label->tag != HTML_TAG_LABEL) label = label->LayStemElement();
          // A control inside its own label that already took the release must not be clicked a
          // second time through the label.
          if (!cancelled && label && !widgetTook) RedirectLabelClick(label);
          else if (!cancelled && element->tag == HTML_TAG_SUMMARY && element->LayStemElement() &&
                   element->LayStemElement()->tag == HTML_TAG_DETAILS)
            ToggleDetails(element->LayStemElement(), ToggleOpen | ToggleByUser);
          else if (!cancelled && (element->elementFlags & HTML_ELMT_SUBMIT))
            SubmitForm(element, FollowByUser | FollowScriptSubmit);
        } else {
          TakeHyperlink(element, pointer, event.modifiers);
        }
      }
    } else if (HTML_ELMT* element = ElementOf(NodeAt(pointer))) {
      // With no usable pressed node, the element under the pointer gets the mouse-up hook, but no
      // click, since there is no press to match.
      MarkChain(element, STYL_ELEMENT_ACTIVE, false, nullptr);
      if (Hooks(element, HookMouseUp)) ExecuteHook(HookMouseUp, element, nullptr, FlagsBubbling);
    }
  }
  press = PAIR(Unset, Unset);
  pointerMode = ModeNone;
  frameBorder = nullptr;
  pressed = nullptr;
  if (event.button == ButtonLeft) {
    CRSR_EVNT move = event;
    // The button has just gone up, so its held bits are removed before Hover stores the modifiers.
    // Hover runs as synthetic: it renews target, shape and status without a mouse-move hook.
    move.modifiers &= ~unsigned(HeldButtons);
    return Hover(move, true);
  }
  CheckState();
  return 1;
}

// Without a held button the move is a Hover. With one it is a drag, during which target and the
// hover chain stay as they were until the left release hovers again.
int PAGE::OnCursorMove(CRSR_EVNT& event) {
  if (RouteToDropDown(event, WidgetMove)) return 1;
  if (RouteToMenu(event, WidgetMove)) {
    CheckState();
    return 1;
  }
  if (!(event.modifiers & HeldButtons)) return Hover(event, false);
  pointer = PAIR(event.x, event.y);
  keyModifiers = event.modifiers;
  HTML_CMPS* cmps = Composer();
  // A control pressed on follows the drag (a field selects).
  HTML_ELMT* held = pressed && (pressed->flags & HTML_NODE_IN_DOCUMENT) ? ElementOf(pressed) : nullptr;
  // The control pressed on keeps getting moves even when the pointer has left its box. Scroll bar
  // drags are excepted, as they belong to the composer.
  if (held && PointerWidget(held) && pointerMode != PointerDraggingHorizontal &&
      pointerMode != PointerDraggingVertical) {
    const bool cancelled = Hooks(held, HookMouseMove) && ExecuteHook(HookMouseMove, held, nullptr, FlagsBubbling) < 0;
    if (!cancelled) PassToWidget(held, event, WidgetMove);
    CheckState();
    return 1;
  }
  if (cmps) switch (pointerMode) {
      case PointerDraggingHorizontal:
      case PointerDraggingVertical:
        cmps->HandleScroll(event, pointerMode);
        break;
      case ModeTextPressed:
        // The caret goes where the drag started, then the selection follows.
        cmps->ChangePosition(press, 0);
        // Changing the mode here sets the anchor once; later moves only extend the selection from
        // it.
        pointerMode = ModeSelecting;
        cmps->ChangePosition(pointer, 1);
        break;
      case ModeSelecting:
        cmps->ChangePosition(pointer, 1);
        break;
      case ModeFrameColumn:
      case ModeFrameRow:
        DragFrameBorder();
        break;
      default:
        break;
    }
  CheckState();
  return 1;
}

void PAGE::DragFrameBorder() {
  HTML_CMPS* cmps = Composer();
  PLOT* box = cmps && frameBorder ? cmps->ShownPlot(frameBorder) : nullptr;
  AREA placed;
  if (!box || !PagePlacedBox(*cmps, box, PLACE_BORDER_BOX, placed)) return;
  // The frameset's cells are in document coordinates, the pointer in the
  // layer's pixels: the frame's edge moves by the pointer's distance to it.
  AREA moved = PagePlotBox(box);
  // Only the left or top edge moves. With the edge placed at 200, the pointer at 230 and a
  // document left of 150, the new left is 180. The placed box is read at each move, so the
  // distance is never counted from the press.
  if (pointerMode == ModeFrameColumn) moved.left += pointer.x - placed.left;
  else moved.top += pointer.y - placed.top;
  cmps->ResizeFrame(frameBorder, moved);
}

// Classifies what is under the point, sends shape and status, then runs the hooks: out and leave
// for the old element before over and enter for the new one, then the move. The synthetic flag
// marks calls not caused by a real move, which skip the move hook, the widget's move and the
// title.
int PAGE::Hover(CRSR_EVNT& event, bool synthetic) {
  pointer = PAIR(event.x, event.y);
  keyModifiers = event.modifiers;
  PLOT* plot = PlotAt(pointer);
  HTML_ELMT* element = ElementOf(plot ? plot->node : nullptr);
  HTML_ELMT* previous = target;
  target = element;
  pointerMode = ModeNone;
  linkElement = nullptr;
  linkAddress = linkTarget = nullptr;
  frameBorder = nullptr;
  unsigned shape = 0;
  HTML_ELMT* statusOwner = nullptr;
  TEXT<char16_t> status;
  unsigned statusKind = 0;
  if (element) {
    HTML_CMPS* cmps = Composer();
    if (cmps && !(event.modifiers & ModControl)) cmps->SetScrollVisibility(plot, pointer);
    PLOT* box = cmps ? cmps->ShownPlot(element) : nullptr;
    AREA a;
    if (element->tag == HTML_TAG_FRAME && box) {
      // The frame's edges at the page's own edges are no borders; the
      // pointer meets the frame where it is placed in the layer.
      const AREA document = PagePlotBox(box);
      if (PagePlacedBox(*cmps, box, PLACE_BORDER_BOX, a)) {
        // The reach is inclusive and lies inside the frame: with its left edge at 200, x from 200
        // to 203 catches the border, 204 doesn't. In the corner the column wins over the row.
        if (pointer.x - a.left <= BorderReach && pointer.x >= a.left && document.left > 0) pointerMode = ModeFrameColumn;
        else if (pointer.y - a.top <= BorderReach && pointer.y >= a.top && document.top > 0) pointerMode = ModeFrameRow;
      }
      if (pointerMode) frameBorder = element;
    } else if (element->elementFlags & HTML_ELMT_SUBMIT) {
      pointerMode = ModeOverLink;
      statusOwner = element;
      statusKind = StatusFormAction;
      status = Literals[LiteralSendsFormTo];
      if (ATOM* action = LayFormAction(element)) AppendResolved(*document, action->item, status);
    } else if (ATOM* address = ResolveHyperlink(element, pointer)) {
      pointerMode = ModeOverLink;
      statusOwner = linkElement ? linkElement : element;
      statusKind = StatusLink;
      AppendResolved(*document, address->item, status);
    } else if (plot->IsRun() && element->format->cursor != FRMT_CURSOR_POINTER) {
      pointerMode = ModeOverText;
    }
    shape = pointerMode ? pointerMode : element->format->cursor;
  }
  SendPointerShape(shape);
  // Compared by owner, so moving about within one link doesn't send its address again.
  if (statusOwner != statusElement) SendStatus(statusOwner, status, statusKind);
  // Going from an element into its own descendant is no leaving, so the old chain keeps its hover
  // and no out or leave hook runs.
  if (previous && previous != element && !previous->Contains(element)) {
    if (Hooks(previous, HookMouseOut)) ExecuteHook(HookMouseOut, previous, element, FlagsBubbling);
    for (HTML_ELMT* e = previous; e && !(element && e->Contains(element)); e = e->LayStemElement())
      if (HooksItself(e, HookMouseLeave)) ExecuteHook(HookMouseLeave, e, element, FlagsOwn);
    // The nearest ancestor holding both elements keeps its hover bit. Between two li of one ul,
    // the first li and what is inside it are cleared, and the ul stays hovered.
    HTML_ELMT* common = element;
    while (common && !common->Contains(previous)) common = common->LayStemElement();
    MarkChain(previous, STYL_ELEMENT_HOVERED, false, common);
    PassToWidget(previous, event, WidgetLeave);
  }
  // Going back from a child to its parent finds the parent still hovered, so it is not entered
  // again. The enter loop reads the same bits, which is why MarkChain sets them only after it.
  if (element && element != previous && !(element->state & STYL_ELEMENT_HOVERED)) {
    if (Hooks(element, HookMouseOver)) ExecuteHook(HookMouseOver, element, previous, FlagsBubbling);
    for (HTML_ELMT* e = element; e && !(e->state & STYL_ELEMENT_HOVERED); e = e->LayStemElement())
      if (HooksItself(e, HookMouseEnter)) ExecuteHook(HookMouseEnter, e, previous, FlagsOwn);
    MarkChain(element, STYL_ELEMENT_HOVERED, true, nullptr);
    PassToWidget(element, event, WidgetEnter);
  }
  bool moved = true;
  // The hooks above may have led to another Hover; comparing with target keeps a stale element
  // from getting the move hook or showing its title.
  if (element && element == target && !synthetic && Hooks(element, HookMouseMove))
    moved = ExecuteHook(HookMouseMove, element, nullptr, FlagsBubbling) >= 0;
  if (moved && element && !synthetic) PassToWidget(element, event, WidgetMove);
  // A frame's own page shows the titles of its elements.
  bool frame = element && element->tag == HTML_TAG_FRAME;
  if (moved && !frame) ShowTitle(element == target ? element : nullptr, synthetic);
  CheckState();
  return 1;
}

void PAGE::ShowTitle(HTML_ELMT* element, bool synthetic) {
  if (!layer) return;
  ATOM* title = nullptr;
  // The nearest non-empty title is taken, climbing from the element; an empty one is passed over.
  // A synthetic call finds none and so withdraws the title on show.
  if (element && !synthetic && (element->attributeFlags & HTML_ATTR_TITLE))
    for (HTML_ELMT* e = element; e && !title; e = e->LayStemElement()) {
      ATOM* a = ElementAttribute(e, u"title");
      if (a && a->item.count) title = a;
    }
  if (title) {
    // Remembers whether the layer took the title, so that it is withdrawn once and not at each
    // later move.
    titleShown = layer->Advertise(title->item.data, pointer) != 0;
  } else if (titleShown) {
    titleShown = false;
    layer->Advertise(nullptr, pointer);
  }
}

// Writes to point only on success; a caller getting 0 finds its value unchanged.
int PAGE::ContainsCursor(PAIR& point) {
  PAIR at;
  if (!view || !layer || !view->window.window || !view->window.ContainsCursor(at)) return 0;
  if (!layer->MapWindowPoint(at)) return 0;
  point = at;
  return 1;
}

int PAGE::OnCursorEnter(CRSR_EVNT& event) {
  pointer = PAIR(event.x, event.y);
  SetFlags(PointerInside);
  return 1;
}

int PAGE::OnCursorLeave(CRSR_EVNT& event) {
  pointer = PAIR(Unset, Unset);
  // While a button is held the target and hover chain are kept, so a drag can go on outside.
  // Otherwise Hover with an Unset point runs the leave hooks and clears the status.
  if (!(event.modifiers & HeldButtons)) {
    CRSR_EVNT none = event;
    none.x = none.y = Unset;
    return Hover(none, true);
  }
  return 1;
}

bool PAGE::EditsText() {
  HTML_CMPS* cmps = Composer();
  if (!cmps) return false;
  auto editable = [](HTML_NODE* node) {
    for (HTML_ELMT* e = node ? (node->IsElement() ? node->AsElement() : node->LayStemElement()) : nullptr; e;
         e = e->LayStemElement())
      if (e->attributeFlags & HTML_ATTR_EDITABLE) return true;
    return false;
  };
  // A selection counts as editable only if both its ends lie under an editable element; without a
  // selection the caret's node decides.
  if (cmps->HasSelection()) return editable(cmps->selectionStartNode) && editable(cmps->selectionEndNode);
  return cmps->caretPlot && editable(cmps->caretPlot->node);
}
