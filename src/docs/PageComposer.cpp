#include "docs/PageComposer.h"

#include <cmath>

#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"
#include "style/FormControls.h"
#include "style/StyleSettingText.h"
#include "sys/Events.h"
#include "widgets/MenuWidget.h"

namespace {
FREE_TYPE* ComposerFonts = nullptr;

// Computed-style text reads an element's box from its page's composer.
int LaidOutGeometry(const HTML_ELMT* element, unsigned, STYL_GEOMETRY& out) {
  const HTML_NODE* n = element;
  while (n->stem) n = n->stem;
  if (n->kind != HTML_KIND_ROOT) return 0;
  PAGE* page = static_cast<const HTML_ROOT*>(n)->page;
  HTML_CMPS* cmps = page ? page->Composer() : nullptr;
  const PLOT* p = cmps ? cmps->ShownPlot(element) : nullptr;
  if (!p) return 0;
  out.width = p->box.right - p->box.left;
  out.height = p->box.bottom - p->box.top;
  for (int s = 0; s < 4; ++s) out.margin[s] = p->margins[s], out.border[s] = p->borders[s], out.padding[s] = p->paddings[s];
  return 1;
}

int DocumentAddress(const DCMT* document, TEXT<char16_t>& out) {
  TEXT<char> full;
  document->address.LayFullAddress(full);
  out.Clear();
  return full.count && UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), out);
}

const STYL_SETTING_SOURCE SettingSource = {LaidOutGeometry, DocumentAddress};
}

PAGE_COMPOSER::PAGE_COMPOSER(PAGE& owner, FREE_TYPE* engine) : page(owner), fonts(engine), area(0, 0, 800, 600), surface(nullptr) {
  if (fonts) {
    page.styles.localFontHook = ELMT_LAYR::InstalledFaceKind;
    page.styles.localFontContext = fonts;
  }
}

PAGE_COMPOSER::~PAGE_COMPOSER() {
  CloseDropDown();
  cmps.Erase();
}

int PAGE_COMPOSER::Bind(AREA layerArea) {
  area = layerArea;
  if (!cmps.IsBound() && !cmps.Configure(this)) return 0;
  if (!cmps.Reubicate(0)) return 0;
  return cmps.Rebuild(nullptr, 0);
}

int PAGE_COMPOSER::Attach() { return cmps.IsBound() || cmps.Configure(this) ? 1 : 0; }

void PAGE_COMPOSER::Paint(unsigned flags) {
  if (!cmps.IsBound()) return;
  // A frame page hands what changed to its host's composer, which paints it
  // in the frame's box.
  if (page.depth != 0) {
    if ((cmps.mode & CMPS_GUEST) && cmps.hostElement) cmps.Render(nullptr, flags);
    return;
  }
  // Only a top page with a layer to paint into; a page without a layer lays
  // itself out when asked.
  if (!page.layer || !page.layer->LayPainting()) return;
  cmps.outdated |= CMPS_OUT_AREA;
  cmps.Render(nullptr, flags);
  // The layer was resized between the read and the paint: once more.
  if (cmps.outdated & CMPS_OUT_AREA) cmps.Render(nullptr, flags);
}

AREA PAGE_COMPOSER::TakeLayerArea() {
  AREA shown;
  if (!surface && page.depth == 0 && page.layer && page.layer->LayPainting()) {
    page.layer->TakePageArea(shown);
    area = shown;
  }
  return area;
}

HLYR* PAGE_COMPOSER::LayPageLayer() {
  if (surface) return surface;
  return page.depth == 0 && page.layer ? page.layer->LayPainting() : nullptr;
}

void PAGE_COMPOSER::PostExposed() {
  if (page.layer) page.layer->PostMessage(MsgRepaint, 0, long(PBLC::RepaintAll));
}

void PAGE_COMPOSER::Erase() {
  CloseDropDown();
  cmps.Erase();
}

HTML_CMPS* PAGE_COMPOSER::LayNestedComposer(HTML_ELMT* frame) {
  PAGE* sub = PAGE::ShownSubpage(frame);
  if (!sub || sub == &page || sub->depth == 0 || !(sub->flags & PAGE::Configured)) return nullptr;
  if (sub->document->fetchFlags & FetchNotLaidOut) return nullptr;
  HTML_CMPS* nested = sub->Composer();
  if (!nested && sub->AttachComposer()) nested = sub->Composer();
  // Bound before the page knew it was a frame's: it lays out as one now.
  if (nested && !(nested->mode & CMPS_GUEST)) {
    nested->Erase();
    nested = sub->AttachComposer() ? sub->Composer() : nullptr;
  }
  return nested && (nested->mode & CMPS_GUEST) ? nested : nullptr;
}

uint32_t PAGE_COMPOSER::LayDocumentFlags() { return page.document->fetchFlags; }

HTML_ELMT* PAGE_COMPOSER::LayFrameElement() { return page.depth > 0 ? page.document->element : nullptr; }

void PAGE_COMPOSER::CheckTransitions(HTML_ELMT* element, PLOT* box, const ELMT_FRMT& before) {
  if (element->transitionTriggers & TRNS_ANIMATION) {
    element->transitionTriggers &= ~unsigned(TRNS_ANIMATION);
    page.StartTransition(element, box, TRNS_ANIMATION, element->format->morphs[0]);
  }
  const SHWN shown = SHWN::Of(before);
  for (unsigned phase : {unsigned(TRNS_PHASE_COLOURS), unsigned(TRNS_PHASE_OPACITY), unsigned(TRNS_PHASE_TRANSFORM)})
    page.CheckTransitions(element, box, phase, &shown);
}

void PAGE_COMPOSER::CheckLengths(HTML_ELMT* element, PLOT* box, const ELMT_FRMT* before, const FRMT_MTRC& metrics) {
  // An animation not started as the element was styled starts as it is laid out.
  if (element->transitionTriggers & TRNS_ANIMATION) {
    element->transitionTriggers &= ~unsigned(TRNS_ANIMATION);
    page.StartTransition(element, box, TRNS_ANIMATION, element->format->morphs[0]);
  }
  if (before) {
    // Lengths are known once laid out: their transitions start here.
    const SHWN shown = SHWN::Of(*before);
    page.CheckTransitions(element, box, TRNS_PHASE_BOX, &shown);
    element->transitionTriggers &= ~unsigned(TRNS_GEOMETRY);
  }
  if (!page.transitions.head) return;
  page.ResolveKeyframeLengths(element, metrics);
  for (TRNS* r = page.transitions.head; r; r = r->next_)
    if (r->element == element && (r->properties & TRNS_GEOMETRY))
      r->shown.WriteInto(*element->format, r->properties & TRNS_GEOMETRY);
}

// The bars run on the page's thread and leave the view alone: the page
// sends the pointer shape to it by message.
VIEW* PAGE_COMPOSER::LayWidgetView(WDGT*) { return nullptr; }

GRPH* PAGE_COMPOSER::LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) {
  // A pop-up the page opened draws in its window.
  if (flags & 1) return page.PBLC::LayWidgetPort(widget, offset, clip, flags);
  // Else only while the composer paints its bars.
  if (!cmps.barPort) return nullptr;
  offset.x += cmps.barOffset.x;
  offset.y += cmps.barOffset.y;
  clip = cmps.barClip;
  return cmps.barPort;
}

void PAGE_COMPOSER::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void*, unsigned flags) {
  // A select's row chosen by the reader.
  if (widget && widget->kind == WdgtList && (flags & WnValue)) {
    HTML_ELMT* owner = ElementOfWidget(widget);
    if (owner && page.IsNewChoice(widget)) page.OnControlValue(owner);
    return;
  }
  // An item of the page's menu: its command runs on the page's thread.
  if (widget && widget == page.menu) {
    if (flags & WnClick) page.PostMessage(PAGE::MsgCommand, 0, long(id), 0);
    return;
  }
  if (!widget || (id != CMPS_HORIZONTAL_BAR && id != CMPS_VERTICAL_BAR)) return;
  if (value.tag != VRNT::Int4 || int(value) == VRNT::NoValue) return;
  if (flags & WnValue) {
    page.ScrollByBar(id, int(value));
  } else if (flags & WnRepeatStep) {
    // From a timer worker: the page scrolls on its own thread.
    page.PostMessage(PAGE::MsgScrollBarStep, PBLC::Superseded, long(id), long(int(value)));
  }
}

ADDR PAGE_COMPOSER::LayDocumentAddress() { return page.document->address.entry; }

AREA PagePlotBox(const PLOT* p) {
  AREA a = p->box;
  // Relative offsets move a box and everything inside it.
  auto shift = [&](const PLOT* q) {
    if (q->IsRun() || !(q->Layout() & LAYOUT_RELATIVE)) return;
    a.left += q->offsetX, a.right += q->offsetX, a.top += q->offsetY, a.bottom += q->offsetY;
  };
  shift(p);
  for (const PLOT* c = p->container; c; c = c->container) {
    int x = c->OriginX(), y = c->OriginY();
    a.left += x, a.right += x, a.top += y, a.bottom += y;
    shift(c);
  }
  a.left += p->margins[0], a.top += p->margins[1], a.right -= p->margins[2], a.bottom -= p->margins[3];
  return a;
}

bool PagePlacedBox(HTML_CMPS& cmps, PLOT* plot, unsigned which, AREA& box) {
  PLOT_RSLT placed;
  const bool known = cmps.TransformPlot(plot, placed, which) != 0;
  placed.ReleaseFont();
  if (known) box = placed.box;
  return known;
}

long RoundedRoot(long long v) {
  if (v <= 0) return 0;
  long long r = (long long)std::sqrt(double(v));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return long(v - r * r > r ? r + 1 : r);
}

int PAGE::ViewportWidth() {
  PAGE_COMPOSER* part = dynamic_cast<PAGE_COMPOSER*>(composer);
  if (!part) return 0;
  return part->cmps.IsBound() && part->cmps.viewWidth > 0 ? part->cmps.viewWidth : part->area.right - part->area.left;
}

int PAGE::ViewportHeight() {
  PAGE_COMPOSER* part = dynamic_cast<PAGE_COMPOSER*>(composer);
  if (!part) return 0;
  return part->cmps.IsBound() && part->cmps.viewHeight > 0 ? part->cmps.viewHeight : part->area.bottom - part->area.top;
}

int PAGE::AttachComposer() {
  PAGE_COMPOSER* part = dynamic_cast<PAGE_COMPOSER*>(composer);
  return part && !(document->fetchFlags & FetchNotLaidOut) ? part->Attach() : 0;
}

void PAGE::Paint(unsigned paintFlags) {
  if (document->fetchFlags & FetchNotLaidOut) return;
  if (PAGE_COMPOSER* part = dynamic_cast<PAGE_COMPOSER*>(composer)) part->Paint(paintFlags);
}

PAGE* PAGE::ShownSubpage(HTML_ELMT* e) {
  DCMT* d = e && (e->elementFlags & HTML_ELMT_FRAMED) ? e->document : nullptr;
  if (!d || !d->handler || d->IsInactive()) return nullptr;
  return static_cast<PAGE*>(*d->handler);
}

PAGE* PAGE::GrantSubpage(HTML_ELMT* element) {
  if (!element) return nullptr;
  if (element->redraw & HTML_REDRAW_CONFIGURE) element->Configure(this, 0);
  DCMT* d = element->document;
  if (!d) return nullptr;
  if (!d->handler) d->Specialize(nullptr, 0);
  PAGE* sub = d->handler ? static_cast<PAGE*>(*d->handler) : nullptr;
  if (!sub || sub == this) return sub;
  // A page made here is this page's frame page: it lays out as one.
  if (sub->depth == 0 && !sub->layer) sub->depth = depth + 1;
  if (!(sub->flags & Configured)) sub->Configure();
  return sub;
}

void RegisterPageComposer(FREE_TYPE* fonts) {
  ComposerFonts = fonts;
  RegisterStyleSettingSource(fonts ? &SettingSource : nullptr);
  if (fonts) MakePageComposer = [](PAGE& page) -> PAGE_PART* { return new PAGE_COMPOSER(page, ComposerFonts); };
  else MakePageComposer = nullptr;
}
