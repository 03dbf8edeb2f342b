// What a page does with the changes scripts make to its tree: each changed
// element is queued once and the queue is drained in one pass (set-up,
// restyle, relayout or repaint decided from its accumulated change word,
// scripts and sheets taken up, frames closed); reflection brings one element
// up to date before a script reads its geometry; scrolls and area changes
// become the body's resize and scroll hooks, coalesced by one timer.
#include "core/Clock.h"
#include "core/Services.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "style/ElementConfigure.h"
#include "style/FormControls.h"
#include "widgets/List.h"
#include "widgets/Widget.h"
#include "docs/PageComposer.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

constexpr unsigned HookToggle = 44, HookScroll = 39;
constexpr unsigned ResizeObservers = 64, IntersectionObservers = 32;
constexpr unsigned CanvasPictureChanged = 0x20;

HTML_TEXT* FirstText(HTML_ELMT* element) {
  HTML_NODE* child = element->branch;
  return child && child->IsRecord() ? static_cast<HTML_TEXT*>(child) : nullptr;
}

bool InDocument(const HTML_ELMT* element) {
  return (element->flags & HTML_NODE_IN_DOCUMENT) && !(element->flags & HTML_NODE_REMOVED);
}

PAGE* EmbeddedPage(const HTML_ELMT* element) {
  return element->document && element->document->handler ? static_cast<PAGE*>(*element->document->handler) : nullptr;
}

}  // namespace

HTML_CMPS* PAGE::Composer() const {
  PAGE_COMPOSER* part = dynamic_cast<PAGE_COMPOSER*>(composer);
  return part && part->cmps.IsBound() ? &part->cmps : nullptr;
}

void PAGE::DropReferences(const HTML_NODE* top) {
  // The node's subtree leaves with it.
  auto inside = [top](const HTML_NODE* n) { return n && top->Contains(n); };
  if (inside(target)) target = nullptr;
  if (inside(focus)) focus = nullptr;
  // Its widget goes with it: no focus is taken from it any more.
  if (inside(activeOwner)) activeWidget = nullptr, activeOwner = nullptr;
  if (inside(openForm)) openForm = nullptr;
  if (inside(menuLink)) menuLink = nullptr;
  if (inside(linkElement)) linkElement = nullptr;
  if (inside(followedLink)) followedLink = nullptr;
  if (inside(frameBorder)) frameBorder = nullptr;
  if (inside(statusElement)) statusElement = nullptr;
  if (inside(pressed)) pressed = nullptr;
  if (HTML_CMPS* cmps = Composer()) cmps->ForgetElement(top);
  // No transition outlives its element.
  transitions.DropElement(top);
}

void PAGE::ForgetElement(HTML_ELMT* element) {
  if (!element) return;
  DropReferences(element);
  // Inserted again, its script or sheet is taken up again.
  element->state &= ~unsigned(PAGE_MARK_APPLIED);
}

void PAGE::ForgetSubtree(HTML_NODE* top) {
  if (!top) return;
  DropReferences(top);
  if (HTML_CMPS* cmps = Composer()) cmps->ForgetSubtree(top);
  // An open drop-down and the list last opened belong to a select's widget,
  // which goes with its element.
  for (HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top)) {
    const HTML_ELMT* e = n->AsElement();
    WDGT* widget = e ? e->widget : nullptr;
    if (!widget) continue;
    if (widget == dropDown) {
      dropDown->DeployPanel(0, 0);
      dropDown = nullptr;
    }
    if (widget == choiceList) choiceList = nullptr;
  }
  // Queued changes of its elements are not taken up.
  for (MTTN* entry = mutationHead; entry;) {
    MTTN* next = entry->next;
    if (top->Contains(entry->element)) {
      (entry->previous ? entry->previous->next : mutationHead) = next;
      (next ? next->previous : mutationTail) = entry->previous;
      entry->element->redraw &= ~unsigned(ChangeQueued);
      --mutationCount;
      delete entry;
    }
    entry = next;
  }
  // Nor do the scripts of its elements waiting to run.
  document->dataLock.On();
  for (LIST<STFF>::NODE* n = traffic.first; n;)
    n = top->Contains(n->item.element) || top->Contains(n->item.text) ? traffic.RemoveNode(n) : n->next;
  document->dataLock.Off();
}

// ---- the mutation queue ----------------------------------------------------------------------

void PAGE::RegisterMutation(HTML_ELMT* element, unsigned, const char16_t*) {
  if (!element || (element->redraw & ChangeQueued)) return;
  MTTN* entry = new (std::nothrow) MTTN{element, ++mutationSequence, 0, mutationTail, nullptr};
  if (!entry) return;
  element->redraw |= ChangeQueued;
  if (mutationTail) mutationTail->next = entry;
  else mutationHead = entry;
  mutationTail = entry;
  ++mutationCount;
}

void PAGE::FreeMutations() {
  while (MTTN* entry = mutationHead) {
    // The tree may be gone already: its elements are not touched.
    mutationHead = entry->next;
    delete entry;
  }
  mutationTail = nullptr;
  mutationCount = 0;
}

void PAGE::ProcessMutations() {
  HTML_CMPS* cmps = Composer();
  // Before the page is interactive its first full pass takes every change
  // up; once a script's read has laid it out early, no later pass would.
  const bool relay = (flags & Interactive) || (cmps && (cmps->passFlags & CMPS_LAID_OUT));
  while (MTTN* entry = mutationHead) {
    mutationHead = entry->next;
    if (mutationHead) mutationHead->previous = nullptr;
    if (mutationTail == entry) mutationTail = nullptr;
    --mutationCount;
    HTML_ELMT* e = entry->element;
    delete entry;

    if (e->redraw & HTML_REDRAW_CONFIGURE) {
      const int width = e->width, height = e->height;
      e->Configure(this, 0);
      ++reflow.configured;
      // Replaced content given another size (a canvas, a picture) is laid out again.
      if ((width != e->width || height != e->height) && (e->elementFlags & HTML_ELMT_REPLACED) && cmps &&
          relay)
        cmps->SetOutdated(e, CHANGE_REASONS);
    }
    if (relay) {
      if (e->redraw & ChangeRestyle) {
        if (cmps) cmps->Design(e, 1);
        ++reflow.restyled;
      } else if (e->redraw & ChangeRelayout) {
        if (cmps) cmps->SetOutdated(e, e->redraw);
        ++reflow.relaidOut;
      } else if (e->redraw & ChangeRepaint) {
        if (cmps) cmps->MakeDrawable(e);
        ++reflow.repainted;
      }
    }
    const bool inDocument = InDocument(e), removed = (e->flags & HTML_NODE_REMOVED) != 0;
    const bool applied = (e->state & PAGE_MARK_APPLIED) != 0;
    if (e->tag == HTML_TAG_SCRIPT) {
      // A script a script inserted runs.
      if ((e->extra & 0xF) && inDocument && !applied)
        if (HTML_TEXT* text = FirstText(e)) DeferScript(nullptr, e, text, StuffInlineScript);
    } else if ((e->elementFlags & HTML_ELMT_SHEET) && (e->extra & 0xF)) {
      if (!document->IsInactive() && AppliesAuthorStyles()) {
        int analysed = -1;
        TEXT<char16_t> none, source;
        const TEXT<char16_t>* added = nullptr;  // the text of a sheet added
        if (removed) {
          // Its rules go: the page is styled again without them.
          styles.Analyze(none, nullptr, e, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_CLEAR);
          analysed = 1;
          e->state |= PAGE_MARK_APPLIED;
        } else if (inDocument && !applied) {
          if (e->document && e->document->ReadSource(source) > 0) {
            analysed = styles.Analyze(source, e->document, e, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
            AcknowledgeStuff(e->document, e, analysed != 0);
            added = &source;
          } else if (HTML_TEXT* text = FirstText(e)) {
            analysed = styles.Analyze(text->text, nullptr, e, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER);
            added = &text->text;
          } else {
            analysed = styles.Analyze(none, e->document, e, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_CLEAR);
            if (e->document) AcknowledgeStuff(e->document, e, analysed != 0);
          }
          e->state |= PAGE_MARK_APPLIED;
        }
        if (analysed > 0) RestyleForSheet(added);
        if (analysed > 0) ++reflow.restyled;
      }
    } else if (e->tag == HTML_TAG_DETAILS) {
      if (flags & Interactive) ToggleDetails(e, 0);
    } else if (e->tag == HTML_TAG_CANVAS) {
      if (flags & Interactive) {
        if (!(e->elementFlags & HTML_ELMT_NOT_RENDERED) && cmps) cmps->MakeDrawable(e);
        if (e->document) e->document->SetStateFlags(CanvasPictureChanged);
      }
    } else if (e->elementFlags & HTML_ELMT_FRAMED) {
      if (PAGE* guest = EmbeddedPage(e)) {
        if (removed) WithdrawGuest(guest);
        else if (inDocument) guest->ProcessMutations();
      }
    }
    e->redraw &= ~unsigned(ChangeQueued);
  }
}

unsigned PAGE::UpdateReflection(HTML_ELMT* element, unsigned flag) {
  if (document->IsInactive() || !element) return 0;
  if (!(flags & (Parsed | BodyOpened)) || !InDocument(element) || (element->elementFlags & HTML_ELMT_NOT_RENDERED))
    return 0;
  if (flags & SheetsPending) CollectStyles();
  if (mutationHead) ProcessMutations();
  HTML_CMPS* cmps = Composer();
  if (cmps && (cmps->outdated & OutdatedAreaNow)) cmps->Rebuild(nullptr, 0);
  if (element->redraw & HTML_REDRAW_CONFIGURE) {
    element->Configure(this, 0);
    if ((element->redraw & HTML_REDRAW_RESTYLE) && cmps) cmps->Design(element, 16);
  }
  // A select's changed options are read now rather than at the next layout.
  if (element->tag == HTML_TAG_SELECT && (element->redraw & HTML_REDRAW_VIEWPORT) && element->widget &&
      element->widget->kind == WdgtList)
    BuildOptionList(element, static_cast<LIST_WDGT*>(element->widget), this);
  if (!flag) return element->redraw;
  if ((element->redraw & ChangeRelayout) && cmps) return unsigned(cmps->Rebuild(element, 0x404));
  return 0;
}

void PAGE::ToggleDetails(HTML_ELMT* element, unsigned mode) {
  if (!element) return;
  static const char16_t OpenName[] = u"open";
  if (mode & ToggleOpen) {
    const unsigned key = HTML_RGST::FindKey(element->tag, OpenName);
    TEXT<char16_t> empty;
    ATOM* value = ElementAttribute(element, OpenName) ? nullptr : Atomize(empty);
    if (key && key < HTML_KEY_SLOTS) {
      element->slots[key] = value;
    } else {
      TEXT<char16_t> name(OpenName);
      if (ATOM* atom = Atomize(name)) element->SetProperty(atom, value);
    }
  }
  ATOM* attribute = ElementAttribute(element, OpenName);
  if (attribute == element->slots[0]) return;
  element->slots[0] = attribute;
  if (element->HasHooking(HookToggle, 0))
    ExecuteHook(HookToggle, element, nullptr, ToggleHookFlags | ((mode & ToggleByUser) ? ToggleHookUser : 0u));
  if (HTML_CMPS* cmps = Composer()) cmps->SetOutdated(element, 0x708);
}

// ---- relocation -----------------------------------------------------------------------------

void PAGE::ScheduleReubication(unsigned kind) {
  if (!(flags & Loaded)) return;
  long delay;
  if (kind == ReubicateScroll || kind == ReubicateBoxScroll) {
    SetFlags(kind == ReubicateScroll ? ScrollPending : BoxScrollPending);
    delay = ReubicationMs;
    if (pointerMode == PointerDraggingHorizontal || pointerMode == PointerDraggingVertical) {
      SetFlags(RelocationDeferred);
      delay = ScrollDragMs;
    } else if (reubicationDue) {
      return;
    }
  } else if (kind == ReubicateArea) {
    SetFlags(ResizePending);
    delay = ReubicationMs;
    if (pointerMode == PointerResizingLayer) {
      SetFlags(RelocationDeferred);
      delay = LayerResizeMs;
    } else if (reubicationDue) {
      return;
    }
  } else {
    return;
  }
  reubicationDue = ClockMs() + delay;
  // The job keeps its id after it fired: erasing the page always waits for
  // a tick that may still be posting to it.
  if (reubicationTimer) JoinService(ServiceTimer, reubicationTimer, TimerGraceMs);
  VRNT tick(reinterpret_cast<void*>(&PAGE::ReubicationTick), VRNT::Tick, 0);
  VRNT self(this, PAGE::ServiceTag, VRNT::Record);
  reubicationTimer = SubmitService(ServiceTimer, nullptr, tick, self, int(delay), 1, 0, nullptr);
}

int PAGE::ReubicationTick(VRNT* value) {
  PAGE* page = static_cast<PAGE*>(ServiceObject(*value, PAGE::ServiceTag));
  if (page && !page->document->IsInactive()) page->PostMessage(MsgReubication, 0, 0, 0);
  return 0;
}

void PAGE::FireBodyHook(unsigned hook) {
  HTML_ELMT* body = tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
  if (body && body->HasHooking(hook, HTML_HOOK_OWN_DOCUMENT)) ExecuteHook(hook, body, nullptr, PAGE_MODE_BODY);
}

void PAGE::BroadcastReubication() {
  if (reubicationDue - ClockMs() >= EarlyTickMs) return;
  reubicationDue = 0;
  HTML_CMPS* cmps = Composer();
  if (flags & RelocationDeferred) {
    ClearFlags(RelocationDeferred);
    if (cmps) cmps->outdated |= (flags & ResizePending) ? ChangeRelayout : ChangeRepaint;
  }
  PAGE_SCRIPTS* scripts = Scripts();
  if (flags & ResizePending) {
    ClearFlags(ResizePending);
    if (cmps && (cmps->outdated & (unsigned(CMPS_OUT_PASS_DUE) | unsigned(ChangeRepaint)))) cmps->Rebuild(nullptr, 0);
    FireBodyHook(PAGE_HOOK_RESIZE);
    if (scripts) scripts->UpdateObservers(ResizeObservers);
  }
  if (flags & ScrollPending) {
    ClearFlags(ScrollPending);
    if (cmps && (cmps->outdated & (unsigned(CMPS_OUT_PASS_DUE) | unsigned(ChangeRepaint)))) cmps->Rebuild(nullptr, 0);
    FireBodyHook(HookScroll);
    if (scripts) scripts->UpdateObservers(IntersectionObservers);
  }
  if (flags & BoxScrollPending) {
    ClearFlags(BoxScrollPending);
    FireBoxScrolls();
  }
}

void PAGE::NoteBoxScroll(HTML_ELMT* element) {
  if (!element || !(flags & Loaded)) return;
  element->state |= PAGE_MARK_SCROLLED;
  ScheduleReubication(ReubicateBoxScroll);
}

int PAGE::ScrollByBar(unsigned bar, int offset) {
  HTML_CMPS* cmps = Composer();
  if (!cmps) return 0;
  ROLL_WDGT* widget = bar == CMPS_HORIZONTAL_BAR ? cmps->horizontalBar
                      : bar == CMPS_VERTICAL_BAR ? cmps->verticalBar
                                                 : nullptr;
  PLOT* plot = widget ? cmps->BarPlot(widget) : nullptr;
  // The viewport's own bar: the composer schedules the page's scroll itself.
  HTML_ELMT* box = plot && plot->IsValid() && !cmps->IsViewportPlot(plot) ? plot->element : nullptr;
  int moved = cmps->ScrollBarTo(bar, offset);
  if (moved && box) NoteBoxScroll(box);
  return moved;
}

void PAGE::FireBoxScrolls() {
  HTML_NODE* top = tree.root;
  if (!top) return;
  // The boxes scrolled until now are due; one a handler scrolls again
  // waits for the next relocation.
  for (HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top))
    if (HTML_ELMT* e = n->AsElement())
      if (e->state & PAGE_MARK_SCROLLED) e->state = (e->state & ~unsigned(PAGE_MARK_SCROLLED)) | PAGE_MARK_SCROLL_DUE;
  // One at a time from the root: a handler may change the tree.
  for (;;) {
    HTML_ELMT* due = nullptr;
    for (HTML_NODE* n = top; n && !due; n = n->LayNextNodeWithin(top))
      if (HTML_ELMT* e = n->AsElement())
        if (e->state & PAGE_MARK_SCROLL_DUE) due = e;
    if (!due) break;
    due->state &= ~unsigned(PAGE_MARK_SCROLL_DUE);
    if (due->hooked & (uint64_t(1) << HookScroll)) ExecuteHook(HookScroll, due, nullptr, PAGE_MODE_ELEMENT);
    if (document->IsInactive()) break;
  }
}
