// The page layer: frame, caption bar, the build wait, the drawing lock, the
// export of changed areas, the binding of a publication and its record; and
// the off-screen preview of a web page (the file manager's and the page
// properties dialog's picture of a page), which fetches the page into a
// layer of its own, zooms it so that a page 600 pixels wide about fills the
// area, and copies it out once it is painted or the wait is over.
#include "workspace/PageLayer.h"

#include <cstring>

#include "core/Clock.h"
#include "core/Literals.h"
#include "core/Serial.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "files/Previews.h"
#include "imaging/Raster.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/Merge.h"
#include "widgets/Globals.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/HelpTip.h"
#include "widgets/View.h"
#include "workspace/EditCanvas.h"
#include "workspace/EditCore.h"
#include "workspace/Panel.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

namespace {

constexpr uint32_t UnconfiguredAll = ChangeNew | ChangeConfigure;

int ToolkitMessenger(VIEW* view, unsigned code, long data1, unsigned data2) {
  return view ? System.SendMessage(view, code, data1, data2) : 0;
}
VIEW_MESSENGER Messenger = ToolkitMessenger;

struct HOLD_LOCK {
  LOCK& lock;
  explicit HOLD_LOCK(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD_LOCK() { lock.Off(); }
};

ZLYR* MakePageLayer(uint32_t kind) { return kind == uint32_t(LayerPage) ? new PAGE_LAYER : nullptr; }

// The subject whose panel shows a page (through its top page's layer), or null.
PRJC* SubjectOf(PAGE* page) {
  PAGE* top = page ? page->LayTopPage() : nullptr;
  PAGE_LAYER* layer = top ? dynamic_cast<PAGE_LAYER*>(top->layer) : nullptr;
  return layer && layer->panel ? static_cast<PRJC*>(layer->panel->subject) : nullptr;
}

// A page's files (its saved structure) go under its subject's base folder.
int SubjectFolderOfPage(PAGE* page, TEXT<char>& folder) {
  folder.Clear();
  PRJC* subject = SubjectOf(page);
  if (!subject || subject->baseFolder.IsEmpty()) return 0;
  return UNCD::EncodeFileName(subject->baseFolder.data, subject->baseFolder.count, folder) ? 1 : 0;
}

// A link a script changed between press and release is followed only when
// the user accepts the new address.
int AskPageRedirection(PAGE* page, const char* address) {
  TEXT<char16_t> shown, question;
  if (address && *address) shown.Decode(address, int(strlen(address)));
  question.Format(Literals[PAGE::LiteralAcceptRedirection], shown.data ? shown.data : u"");
  VIEW* parent = page && page->layer ? page->layer->LayView() : nullptr;
  return SubjectPrompts().ask(question.data, nullptr, parent, 0) ? 1 : 0;
}

int FixMultiply(int a, int b) {
  if (!a) return b;
  if (!b) return a;
  return int((int64_t(a) * b + 0x8000) >> 16);
}

}  // namespace

void RegisterViewMessenger(VIEW_MESSENGER messenger) { Messenger = messenger ? messenger : ToolkitMessenger; }
int SendViewMessage(VIEW* view, unsigned code, long data1, unsigned data2) {
  return view ? Messenger(view, code, data1, data2) : 0;
}
int SendViewExchange(VIEW* view, unsigned code, const char16_t* text, long length, unsigned value, uint32_t high) {
  if (!view) return 0;
  // The view drops its entries under the same lock, before its window goes.
  HOLD_LOCK hold(Global.lock);
  unsigned ticket = Global.PutExchange(text ? text : u"", length, value, view);
  if (!ticket) return 0;
  if (Messenger(view, code, long(uint64_t(high) << 32 | ticket), unsigned(0))) return 1;
  TEXT<char16_t> dropped;
  Global.PopExchange(ticket, dropped);
  return 0;
}
void RegisterPageLayers() {
  RegisterLayerKind(uint32_t(LayerPage), MakePageLayer);
  PageSubjectFolder = SubjectFolderOfPage;
  AskRedirection = AskPageRedirection;
}

PAGE_LAYER::PAGE_LAYER()
    : publication(nullptr), view(nullptr), nesting(0), savedX(0), savedY(0), effectiveFactor(0), pressState(0),
      hoverZone(0), areaChanged(0), hovering(0), overPage(0), acquired(0), zoomTicking(0), zoomTimer(0), captionFont(nullptr), labelFont(nullptr), targetName(nullptr), widgets(*this), pagePopup(nullptr) {
  kind = LayerPage;
  navigator.owner = this;
  navigator.followsProgram = true;
  sizingModes = SizeField | SizeStretch | SizeMargin;
  change = UnconfiguredAll;
}

// The layer closes first and lets go of its lock before the publication is
// terminated: the page's thread may wait for that lock while it winds down.
PAGE_LAYER::~PAGE_LAYER() {
  PBLC* shown;
  unsigned timer;
  {
    HOLD_LOCK hold(lock);
    closing = 1;
    tip.Cancel();
    shown = publication;
    publication = nullptr;
    timer = zoomTimer;
    zoomTimer = 0;
  }
  // No tick runs on a freed layer: the timer is cancelled and waited for.
  if (timer) JoinService(ServiceTimer, timer, ZoomTimerGraceMs);
  if (shown) {
    shown->Terminate();
    if (shown->layer == this) shown->layer = nullptr;
  }
  ReleaseFontChain(captionFont);
  ReleaseFontChain(labelFont);
  SetTargetName(nullptr);
  // The pop-ups close before the layer's parts go (the tip also waits for
  // its last tick).
  if (slider.IsDeployed()) slider.Deploy(0, 0, 0, 0);
  tip.Erase();
  tip.holder = nullptr;
  slider.holder = nullptr;
}

void PAGE_LAYER::SetTargetName(HASH<TEXT<char16_t> >::NODE* name) {
  if (name && (!name->item.count || name->item.data[0] == u'_')) name = nullptr;
  if (name == targetName) return;
  if (name && !name->Attach()) name = nullptr;
  HOLD_LOCK hold(lock);
  if (targetName) targetName->Detach();
  targetName = name;
}

VIEW* PAGE_LAYER::LayView() {
  if (!view && panel && panel->editor) view = panel->editor->view;
  return view;
}

int PAGE_LAYER::SendToView(unsigned code, long data1, unsigned data2) {
  VIEW* target = panel && panel->editor && panel->editor->view ? panel->editor->view : view;
  return target ? Messenger(target, code, data1, data2) : 0;
}

void PAGE_LAYER::TraceChanged() {
  if (!closing) SendToView(MsgLayerTrace, number, 0);
}

int PAGE_LAYER::Confirm(const TEXT<char16_t>& question) {
  if (closing || !question.count) return 0;
  TEXT<char16_t> text(question);
  return SubjectPrompts().ask(text.data, nullptr, LayView(), 0) ? 1 : 0;
}

void PAGE_LAYER::PostMessage(unsigned code, long data1, long data2) {
  if (closing) return;
  VIEW* target = LayView();
  if (target) Messenger(target, code, data1, unsigned(data2));
}

int PAGE_LAYER::PostExchange(unsigned code, const char16_t* text, long length, unsigned value, uint32_t high) {
  if (closing || (panel && !panel->editor)) return 0;
  return SendViewExchange(LayView(), code, text, length, value, high);
}

GRPH* PAGE_LAYER::LayWidgetPort(WDGT* widget, PAIR& origin, AREA& clip, unsigned flags) {
  return closing ? nullptr : widgets.LayWidgetPort(widget, origin, clip, flags);
}

int PAGE_LAYER::Configure() {
  if (closing) return 0;
  metrics.sourceX = metrics.sourceY = 0;
  FixDimensions(nullptr);
  if (state & LayerAskIconify) return Iconify();
  if (state & LayerAskRestore) {
    metrics = previousMetrics;
    state &= ~(LayerAskRestore | LayerAskIconify | LayerAskMaximize | LayerMaximized | LayerIconic);
  } else if (state & LayerAskMaximize) {
    EDIT_CORE* canvas = panel ? panel->editor : nullptr;
    if (canvas && canvas->visible.IsValid()) {
      previousMetrics = metrics;
      metrics.frameX = canvas->scroll.x + canvas->origin.x;
      metrics.frameY = canvas->scroll.y + canvas->origin.y;
      metrics.frameWidth = canvas->visible.LayWidth() - (IsFrameless() ? 0 : 2 * FrameBorder);
      metrics.frameHeight = canvas->visible.LayHeight() - (IsFrameless() ? 0 : CaptionHeight + FrameBorder);
    }
    state &= ~LayerAskMaximize;
    state |= LayerMaximized;
  } else if (state & LayerIconic) {
    return 1;
  }
  // The zoom follows the width of the view.
  if (metrics.viewWidth && metrics.sourceWidth && metrics.viewWidth != metrics.sourceWidth) {
    int r = int((int64_t(metrics.viewWidth) << 16) / metrics.sourceWidth);
    if (r) factor = factor ? int((int64_t(factor) * r + 0x8000) >> 16) : r;
    metrics.sourceWidth = metrics.viewWidth;
  }
  SetScaling(factor, 0);
  int w = metrics.frameWidth < 1 ? 1 : metrics.frameWidth;
  int h = metrics.frameHeight < 1 ? 1 : metrics.frameHeight;
  bool framed = !IsFrameless();
  metrics.actualX = metrics.frameX;
  metrics.actualY = metrics.frameY;
  metrics.actualWidth = framed ? w + 2 * FrameBorder : w;
  metrics.actualHeight = framed ? h + CaptionHeight + FrameBorder : h;
  pageBox = framed ? AREA(FrameBorder, CaptionHeight, w + FrameBorder, h + CaptionHeight) : AREA(0, 0, w, h);
  int ok;
  {
    HOLD_LOCK hold(lock);
    HOLD_LOCK drawing(drawLock);
    ok = raster.IsValid() && raster.width == metrics.actualWidth && raster.height == metrics.actualHeight &&
         raster.depth == 32;
    if (!ok) {
      ok = raster.Configure(metrics.actualWidth, metrics.actualHeight, 32, 0, 0x80000000u);
      if (ok) {
        groundPending = true;
        context.Configure(raster);
      }
    }
    pageArea.Clear();
    areaChanged = 1;
  }
  if (change & ChangeNew) {
    if (panel && panel->subject) navigator.repository = &static_cast<PRJC*>(panel->subject)->repository;
    slider.Configure(ZoomSliderId, nullptr, VRNT(), &widgets, ZoomSliderFlags);
    slider.SetArea(AREA(0, 0, ZoomSliderWidth, ZoomSliderHeight), 0);
    slider.SetBorder(ZoomSliderBorder, ZoomSliderBorderStyle, WidgetInk);
    slider.state |= ZoomSliderState;
    tip.Configure(HELP_WDGT::HelpTipId, nullptr, VRNT(), &widgets, LayerTipFlags);
  }
  if (slider.IsDeployed()) slider.Deploy(0, 0, 0, 0);
  tip.Cancel();
  change &= ~(uint32_t(PageChangeDistribute) | uint32_t(ChangeRebuild) | UnconfiguredAll);
  change |= uint32_t(PageChangeDistribute) | uint32_t(ChangeRebuild);
  return ok;
}

int PAGE_LAYER::Iconify() {
  if (!(state & LayerMaximized)) previousMetrics = metrics;
  if (!icon.IsValid() && publication && publication->icon.count)
    ReadSiteIcon(publication->icon.data, icon, IconSide);
  int iconWidth = icon.IsValid() ? icon.width : 0;
  int textWidth = 0;
  if (name.count) {
    if (!labelFont) labelFont = Global.fontEngine.GrantFont(LabelFamily, 0, 0, LabelPixels, nullptr);
    if (labelFont) {
      textWidth = labelFont->Measure(name.data, int(name.count), 0);
      if (textWidth > LabelWidthLimit) textWidth = LabelWidthLimit;
    }
  }
  AREA place;
  {
    HOLD_LOCK hold(lock);
    HOLD_LOCK drawing(drawLock);
    if (!raster.Configure(iconWidth + textWidth + 8, IconicHeight, 32, 0, 0x80000000u)) return 0;
    groundPending = false;
    TINT clear;
    clear.SetColor(0, 0, 0);
    clear.alpha = 0;
    raster.Fill(clear);
    if (iconWidth)
      MergeRaster(icon, 0, 0, raster, 0, (IconicHeight - icon.height) / 2, icon.width, icon.height, 0, 255, 0);
    if (textWidth && labelFont) {
      int top = (IconicHeight - labelFont->ascent - labelFont->descent) / 2;
      labelFont->Render(name.data, int(name.count), raster, iconWidth + 4, top, 0xFFFFFF, 255, 0,
                        AREA(iconWidth + 4, 0, iconWidth + 4 + textWidth, IconicHeight));
    }
    context.Configure(raster);
    raster.completion = 0;
    raster.opaque = 0;
    place = AREA(0, 0, raster.width, raster.height);
  }
  metrics.actualX = metrics.actualY = 0;
  metrics.actualWidth = place.LayWidth();
  metrics.actualHeight = place.LayHeight();
  // The panel places it; its lock is never taken inside the layer's.
  if (panel && panel->PlaceIconic(place)) {
    metrics.actualX = place.left;
    metrics.actualY = place.top;
    metrics.actualWidth = place.LayWidth();
    metrics.actualHeight = place.LayHeight();
  }
  state &= ~(LayerAskIconify | LayerMaximized);
  state |= LayerIconic;
  change &= ~(0x37700u | UnconfiguredAll);
  change |= ChangeExpose;
  return 1;
}

int PAGE_LAYER::Distribute() {
  if ((change & UnconfiguredAll) && !Configure()) return 0;
  if (state & LayerIconic) return 1;
  AREA area(pageBox.left + metrics.viewDx, pageBox.top + metrics.viewDy, pageBox.right - metrics.viewDx,
            pageBox.bottom - metrics.viewDy);
  if (area != pageArea) {
    HOLD_LOCK hold(lock);
    pageArea = area;
    areaChanged = 1;
    change |= PageChangeRepaint | PageChangeCaption | PageChangeBorders;
  }
  change &= ~PageChangeDistribute;
  return 1;
}

int PAGE_LAYER::Build() {
  if (closing || !publication || !(publication->flags & PBLC::SessionOpen)) return 0;
  LayView();
  if ((change & (PageChangeDistribute | UnconfiguredAll)) && !Distribute()) return 0;
  if (state & LayerIconic) return 1;
  if (change & PageChangeRepaint) {
    built.Clear();
    publication->PostMessage(MsgPaintNow, PBLC::Superseded, long(buildPaint), 0);
    AwaitPaint();
    built.Clear();
    change &= ~PageChangeBuilt;
  }
  {
    HOLD_LOCK hold(lock);
    // What the page has not painted yet shows white.
    FillGround(AREA());
    if (!IsFrameless()) {
      if (change & (PageChangeCaption | PageChangeBorders)) RenderTitle();
      if (change & PageChangeBorders) RenderBorders();
    }
  }
  raster.completion = 0;  // every row
  raster.opaque = 1;
  change &= ~0x37700u;
  change |= ChangeExpose;
  state &= ~PageFetching;
  return 1;
}

void PAGE_LAYER::AwaitPaint() {
  // Bounded: after 2.5 s the layer shows what the page painted so far.
  built.OnClock(BuildWaitMs);
  // The wait is no timer of the program clock once it is over.
  ClockJobEnded(&built);
}

void PAGE_LAYER::FillRectangle(AREA a, int colour) {
  a.Clip(AREA(0, 0, raster.width, raster.height));
  if (!a.IsValid()) return;
  TINT t;
  t.SetColor((colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
  t.alpha = 255;
  for (int y = a.top; y < a.bottom; ++y) {
    uint8_t* row = raster.Row(y) + 4 * a.left;
    for (int x = a.left; x < a.right; ++x, row += 4) std::memcpy(row, &t, 4);
  }
}

void PAGE_LAYER::FillGround(AREA covered) {
  if (!groundPending) return;
  HOLD_LOCK hold(lock);
  if (!groundPending || !raster.IsValid()) return;
  groundPending = false;
  AREA whole(0, 0, raster.width, raster.height);
  covered.Clip(whole);
  if (!covered.IsValid()) {
    TINT white;
    white.SetColor(255, 255, 255);
    white.alpha = 255;
    raster.Fill(white);
    groundFilled += long(raster.width) * raster.height;
    return;
  }
  AREA strip = whole;
  for (int guard = 0; guard < 4 && strip.IsValid(); ++guard) {
    AREA rest;
    strip.Extract(covered, rest);
    if (strip.IsValid()) {
      FillRectangle(strip, 0xFFFFFF);
      groundFilled += long(strip.LayWidth()) * strip.LayHeight();
    }
    strip = rest;
  }
}

void PAGE_LAYER::FrameRectangle(AREA a, int colour) {
  FillRectangle(AREA(a.left, a.top, a.right, a.top + 1), colour);
  FillRectangle(AREA(a.left, a.bottom - 1, a.right, a.bottom), colour);
  FillRectangle(AREA(a.left, a.top, a.left + 1, a.bottom), colour);
  FillRectangle(AREA(a.right - 1, a.top, a.right, a.bottom), colour);
}

void PAGE_LAYER::RenderTitle() {
  if (!raster.IsValid() || IsFrameless()) return;
  HOLD_LOCK drawing(drawLock);
  int b = raster.width - FrameBorder;
  bool focused = (state & LayerFocused) != 0;
  int ground = focused ? CaptionFocused : CaptionPlain;
  int ink = focused ? CaptionFocusedText : CaptionPlainText;
  captionBar = AREA(FrameBorder, FrameBorder, b, CaptionHeight);
  FillRectangle(captionBar, ground);
  for (AREA& a : buttons) a.Clear();
  buttons[ButtonClose] = AREA(b - 19, 4, b - 4, 19);
  buttons[ButtonMaximize] = AREA(b - 38, 4, b - 23, 19);
  buttons[ButtonIconify] = AREA(b - 57, 4, b - 42, 19);
  if (metrics.frameWidth > NarrowFrame) {
    buttons[ButtonZoom] = AREA(b - 76, 4, b - 61, 19);
    buttons[ButtonAcquire] = AREA(b - 93, 4, b - 78, 19);
  }
  // Close: the stock picture, else a cross in an outline.
  AREA c = buttons[ButtonClose];
  static PXMP closing;
  static const int closeRead = ReadButtonPicture(StockCloseButton, closing);
  if (closeRead) {
    MergeRaster(closing, 0, 0, raster, c.left, c.top, closing.width < ButtonSide ? closing.width : ButtonSide,
                closing.height < ButtonSide ? closing.height : ButtonSide, 0, 255, 0);
  } else {
    FrameRectangle(c, ink);
    for (int i = 3; i < ButtonSide - 3; ++i) {
      FillRectangle(AREA(c.left + i, c.top + i, c.left + i + 1, c.top + i + 1), ink);
      FillRectangle(AREA(c.right - 1 - i, c.top + i, c.right - i, c.top + i + 1), ink);
    }
  }
  AREA m = buttons[ButtonMaximize];
  FrameRectangle(m, ink);
  if (state & LayerMaximized) {
    FillRectangle(AREA(m.left + 2, m.top + 2, m.left + 8, m.top + 4), ink);
    FillRectangle(AREA(m.left + 2, m.top + 5, m.left + 8, m.top + 7), ink);
  } else {
    FillRectangle(AREA(m.left + 2, m.top + 2, m.left + 13, m.top + 4), ink);
  }
  AREA i = buttons[ButtonIconify];
  FrameRectangle(i, ink);
  FillRectangle(AREA(i.left + 3, i.top + 10, i.left + 6, i.top + 12), ink);
  if (buttons[ButtonZoom].IsValid()) {
    AREA z = buttons[ButtonZoom];
    static PXMP zooming;
    static const int zoomRead = ReadButtonPicture(StockZoomButton, zooming);
    if (zoomRead) {
      MergeRaster(zooming, 0, 0, raster, z.left, z.top, zooming.width < ButtonSide ? zooming.width : ButtonSide,
                  zooming.height < ButtonSide ? zooming.height : ButtonSide, 0, 255, 0);
    } else {
      FrameRectangle(z, ink);
      FillRectangle(AREA(z.left + 4, z.top + 7, z.right - 4, z.top + 8), ink);
      FillRectangle(AREA(z.left + 7, z.top + 4, z.left + 8, z.bottom - 4), ink);
    }
    AREA a = buttons[ButtonAcquire];
    static const AREA lying[] = {{6, 5, 13, 6}, {6, 9, 13, 10}, {6, 6, 7, 9}, {12, 6, 13, 9}, {6, 8, 13, 9}, {6, 4, 7, 11}, {1, 7, 6, 8}};
    static const AREA standing[] = {{6, 3, 11, 10}, {5, 9, 12, 10}, {8, 10, 9, 15}};
    auto pin = [&](const AREA* parts, int n) {
      for (int k = 0; k < n; ++k)
        FillRectangle(AREA(a.left + parts[k].left, a.top + parts[k].top, a.left + parts[k].right, a.top + parts[k].bottom), ink);
    };
    if (acquired) pin(standing, 3);
    else pin(lying, 7);
  }
  // The name, clipped 8 pixels before the leftmost button.
  if (name.count) {
    if (!captionFont) captionFont = Global.fontEngine.GrantFont(CaptionFamily, 0, CaptionStyle, CaptionPixels, nullptr);
    int leftmost = b;
    for (const AREA& a : buttons)
      if (a.IsValid() && a.left < leftmost) leftmost = a.left;
    if (captionFont && leftmost - 8 > CaptionTextLeft) {
      AREA capital;
      int cap = captionFont->Measure('H', capital) ? capital.LayHeight() : captionFont->ascent;
      int top = CaptionHeight - captionFont->ascent - (CaptionHeight - 1 - cap) / 2;
      captionFont->Render(name.data, int(name.count), raster, CaptionTextLeft, top, ink, 255, 0,
                          AREA(CaptionTextLeft, FrameBorder, leftmost - 8, CaptionHeight));
    }
  }
  changed.AppendItem(&captionBar);
  change |= PageChangeExport;
}

void PAGE_LAYER::RenderBorders() {
  if (!raster.IsValid() || IsFrameless()) return;
  HOLD_LOCK drawing(drawLock);
  int w = raster.width, h = raster.height;
  FrameRectangle(AREA(0, 0, w - 1, h - 1), BorderLight);
  FrameRectangle(AREA(1, 1, w, h), BorderDark);
  FillRectangle(AREA(w - 1, 0, w, 1), BorderLight);
  FillRectangle(AREA(0, h - 1, 1, h), BorderDark);
  // The part of the page box the page does not cover is white.
  if (pageBox != pageArea && pageArea.IsValid()) {
    FillRectangle(AREA(pageBox.left, pageBox.top, pageBox.right, pageArea.top), 0xFFFFFF);
    FillRectangle(AREA(pageBox.left, pageArea.bottom, pageBox.right, pageBox.bottom), 0xFFFFFF);
    FillRectangle(AREA(pageBox.left, pageArea.top, pageArea.left, pageArea.bottom), 0xFFFFFF);
    FillRectangle(AREA(pageArea.right, pageArea.top, pageBox.right, pageArea.bottom), 0xFFFFFF);
  }
  AREA whole(0, 0, w, h);
  changed.AppendItem(&whole);
  change |= PageChangeExport;
}

int PAGE_LAYER::Expose(int whole, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  if (!whole && !change) return 0;
  if ((change & ChangeNeedsBuild) && !Build()) return 0;
  HOLD_LOCK hold(lock);
  AREA frame;
  LayArea(frame, AreaActual);
  if (whole || (change & PageChangeWhole)) {
    AREA both = frame;
    if (exposedArea.IsValid()) both.Include(exposedArea);
    changed.Erase();
    changed.AppendItem(&both);
  } else {
    for (LIST<AREA>::ITER it = changed.Top(); it; ++it) {
      it->left += frame.left, it->right += frame.left;
      it->top += frame.top, it->bottom += frame.top;
    }
  }
  for (LIST<AREA>::ITER it = changed.Top(); it; ++it) {
    AREA a = *it;
    a.left += offset.x, a.right += offset.x;
    a.top += offset.y, a.bottom += offset.y;
    if (clip.IsValid()) a.Clip(clip);
    if (!a.IsValid()) continue;
    bool done = false;
    for (LIST<AREA>::NODE* n = dirty.first; n && !done; n = n->next) {
      AREA& held = n->item;
      if (held.Contains(a)) {
        done = true;  // already covered
      } else if (a.Contains(held)) {
        held = a;     // covers it: takes its place
        done = true;
      } else if (held.Intersects(a)) {
        // Only the strips outside the area already listed are added.
        AREA rest;
        AREA strip = a;
        while (strip.IsValid()) {
          strip.Extract(held, rest);
          if (strip.IsValid()) dirty.AppendItem(&strip);
          strip = rest;
        }
        done = true;
      }
    }
    if (!done) dirty.AppendItem(&a);
  }
  changed.Erase();
  exposedArea = frame;
  change &= ~(PageChangeExport | PageChangeWhole);
  return 1;
}

int PAGE_LAYER::Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  HOLD_LOCK hold(lock);
  if (!exposedArea.IsValid() || !raster.IsValid()) return 0;
  FillGround(AREA());
  MergeInto(raster, exposedArea, target, offset, dirty, clip, unsigned(effects.mergeMode) & 15,
            unsigned(MergeOpacity()), effects.mergeFlags);
  return 1;
}

void PAGE_LAYER::SetDocument(PBLC* shown) {
  if (closing || shown == publication) return;
  publication = shown;
  if (!shown) return;
  SetCaption(nullptr);
  sizingModes = (shown->document && (shown->document->presentation & PresentationFixedSize)) ? 0 : (SizeField | SizeStretch | SizeMargin);
  if (state & LayerFocused) {
    union {
      FCLZ_EVNT focus;
      EVNT event;
    } f{};
    f.focus.kind = EvntFocusIn;
    Post(f.event);
  }
  if (savedX && savedY) shown->PostMessage(MsgSetViewport, 0, savedX, savedY);
  savedX = savedY = 0;
  {
    HOLD_LOCK hold(lock);
    areaChanged = 1;
  }
  SendToView(MsgLayerActivated, number, 0);
  // A document fetched for display shows the editor's busy cursor.
  if (shown->document && (shown->document->fetchFlags & FetchForDisplay)) SendToView(MsgEditorCursor, 1, 0);
  if (!(state & PageFetching)) change |= uint32_t(ChangeModified) | uint32_t(PageChangeRepaint) | uint32_t(PageChangeDistribute);
}

void PAGE_LAYER::SetCaption(const char16_t* text) {
  // A page's script renames the layer from the page's thread.
  HOLD_LOCK hold(lock);
  if (text && text[0]) {
    name = text;
    if (name.count > TEXT<char16_t>::Limit) name.Cut(TEXT<char16_t>::Limit);
  } else if (text) {
    name.Clear();
  } else if (publication && publication->document) {
    TEXT<char> entity;
    publication->document->address.LayEntityName(entity, 0);
    name.Clear();
    if (entity.count) name.Decode(entity.data, int(entity.count));
  } else {
    name.Clear();
  }
  change |= PageChangeCaption;
}

int PAGE_LAYER::RegisterDocument(int mode) {
  if (!publication || !publication->document || publication->document->LayHolder() || !panel ||
      panel->kind != PanelWeb)
    return mode;
  WPNL* web = static_cast<WPNL*>(panel);
  DCMT* d = publication->document;
  int keep = mode > 0 ? 1 : mode == 0 ? 0 : !web->RetrieveDocument(d);
  int result = web->RegisterDocument(d, keep);
  acquired = uint8_t(keep);
  change |= PageChangeCaption;
  return result;
}

int PAGE_LAYER::SetPanelPattern(const char16_t* path) {
  if (closing || !panel || !path || !*path) return 0;
  HOLD_LOCK hold(panel->lock);
  panel->SetPattern(path);
  return 1;
}

int PAGE_LAYER::Advertise(const char16_t* text, PAIR point) {
  auto* canvas = panel ? dynamic_cast<EDIT_CANVAS*>(panel->editor) : nullptr;
  if (!canvas) return 0;
  if (!text) {
    if (HelpTip.holder == static_cast<WDGT_HLDR*>(canvas)) HelpTip.Cancel();
    return 0;
  }
  if (closing || (state & LayerIconic)) return 0;
  // The page point in the canvas's content: the layer's place and the page's
  // area within the layer.
  PAIR at;
  {
    HOLD_LOCK hold(lock);
    at = PAIR(metrics.actualX + pageArea.left + point.x, metrics.actualY + pageArea.top + point.y);
  }
  HelpTip.lock.On();
  HelpTip.holder = canvas;
  HelpTip.lock.Off();
  return HelpTip.Advertise(text, at);
}

GRPH* PAGE_LAYER::StartDrawing(int& changedArea) { return StartPainting(changedArea, AREA()); }

GRPH* PAGE_LAYER::StartPainting(int& changedArea, AREA covered) {
  changedArea = 0;
  if (closing) return nullptr;
  lock.On();
  if (!raster.IsValid()) {
    lock.Off();
    return nullptr;
  }
  drawLock.On();
  ++nesting;
  changedArea = areaChanged;
  areaChanged = 0;
  // A changed area is read again before anything is painted over it.
  FillGround(changedArea ? AREA() : covered);
  return &context;
}

int PAGE_LAYER::TakePageArea(AREA& area) {
  area = AREA();
  if (closing) return 0;
  HOLD_LOCK hold(lock);
  area = pageArea;
  areaChanged = 0;
  return area.IsValid() ? 1 : 0;
}

int PAGE_LAYER::MapWindowPoint(PAIR& point) {
  EDIT_CORE* editor = panel ? panel->editor : nullptr;
  if (closing || !editor || (state & LayerIconic)) return 0;
  long x = long(point.x) - editor->visible.left + editor->scroll.x + editor->origin.x;
  long y = long(point.y) - editor->visible.top + editor->scroll.y + editor->origin.y;
  // The canvas's zoom in 1/256 units.
  if (editor->zoom > 0) x = x * 256 / editor->zoom, y = y * 256 / editor->zoom;
  PAIR at{static_cast<int>(x), static_cast<int>(y)};
  if (!panel->Untransform(at)) return 0;
  at.x -= metrics.actualX;
  at.y -= metrics.actualY;
  HOLD_LOCK hold(lock);
  if (!pageArea.Contains(at.x, at.y)) return 0;
  point = at;
  return 1;
}

int PAGE_LAYER::LayPluginPlace(AREA area, PAIR offset, AREA& rectangle, uint64_t& window, int& shown) {
  EDIT_CORE* editor = panel ? panel->editor : nullptr;
  if (closing || !editor || !editor->view) return 0;
  AREA inLayer(area.left + offset.x, area.top + offset.y, area.right + offset.x, area.bottom + offset.y);
  AREA inWindow = inLayer;
  if (!panel->MapToWindow(this, inWindow)) return 0;
  shown = (state & LayerFocused) && panel->IsViewable(this, inLayer) ? 1 : 0;
  rectangle = inWindow;
  window = Platform ? uint64_t(Platform->NativeHandle(editor->view->window.window)) : 0;
  return 1;
}

void PAGE_LAYER::StopDrawing(AREA exposed) {
  if (nesting > 0) {
    --nesting;
    drawLock.Off();
  }
  if (exposed.IsValid()) changed.AppendItem(&exposed);
  change |= PageChangeExport;
  lock.Off();
}

int PAGE_LAYER::Replicate(ZLYR* other) {
  if (!other || !ZLYR::Replicate(other)) return 0;
  if (other->kind == LayerPage) {
    PAGE_LAYER* page = static_cast<PAGE_LAYER*>(other);
    publication = page->publication;
    address = page->address;
  }
  return 1;
}

int PAGE_LAYER::Serialize(SRLZ& s) {
  if (!ZLYR::Serialize(s)) return 0;
  int32_t viewport[2] = {savedX, savedY};
  if (s.IsWriting()) {
    // The record keeps no password (the address record leaves it out).
    WURI shown = publication && publication->document ? publication->document->address : address;
    if (publication) {
      PAIR at = publication->LayViewport();
      viewport[0] = at.x, viewport[1] = at.y;
    }
    if (!shown.Serialize(s) || !s.Transfer(viewport, sizeof viewport)) return 0;
  } else {
    WURI read;
    if (!read.Serialize(s) || !s.Transfer(viewport, sizeof viewport)) return 0;
    address = read;
    savedX = viewport[0], savedY = viewport[1];
    FetchHeldAddress();
  }
  change &= ~ChangeModified;
  return 1;
}

void PAGE_LAYER::SetScaling(int newFactor, int mode) {
  if ((mode == FitWidth || mode == FitHeight) && publication) {
    PAIR source = publication->LaySourceSizes();
    int side = mode == FitWidth ? source.x : source.y;
    int room = mode == FitWidth ? pageArea.LayWidth() : pageArea.LayHeight();
    if (side > 0 && room > 0) newFactor = int((int64_t(room) << 16) / side);
  }
  if (!IsLocked()) SetFactor(newFactor, 0);
  int effective = FixMultiply(factor, scale);
  if (effective != effectiveFactor) {
    effectiveFactor = effective;
    if (publication) publication->PostMessage(MsgPageZoom, PBLC::Superseded, 0, effective);
  }
}

void PAGE_LAYER::IncrementFactor(int percent, int repeat) {
  unsigned ended = 0;
  {
    HOLD_LOCK hold(lock);
    if (closing) return;
    int z = factor ? factor : FixedOne;
    long step = long(percent) * 65536;
    int next = z + int((step + (step < 0 ? -50 : 50)) / 100);
    if (next != factor) SetScaling(next, 0);
    if (!repeat || (zoomTimer && zoomTicking)) return;
    ended = zoomTimer;
    zoomTimer = 0;
  }
  // A tick that stopped is waited for before the next one starts.
  if (ended) JoinService(ServiceTimer, ended, ZoomTimerGraceMs);
  HOLD_LOCK hold(lock);
  if (closing || zoomTimer) return;
  VRNT tick(reinterpret_cast<void*>(&ZoomTick), VRNT::Tick, 0);
  VRNT self(this, Tag4("HLYR"), VRNT::Record);
  zoomTicking = 1;
  zoomTimer = SubmitService(ServiceTimer, nullptr, tick, self, ZoomTickMs, -1, 0, nullptr);
}

// Runs on the timer's worker; the layer waits for it before it goes.
int PAGE_LAYER::ZoomTick(VRNT* value) {
  if (!value || value->tag != Tag4("HLYR") || !value->pointer) return 0;
  PAGE_LAYER* layer = static_cast<PAGE_LAYER*>(value->pointer);
  HOLD_LOCK hold(layer->lock);
  if (layer->closing || !layer->pressState) {
    layer->zoomTicking = 0;
    return 0;
  }
  int percent = layer->pressState == PressZoomIn ? 1 : layer->pressState == PressZoomOut ? -1 : 0;
  layer->IncrementFactor(percent, 0);
  return 1;
}

int PAGE_LAYER::FetchHeldAddress() {
  if (closing || !address.IsValid()) return 0;
  if (panel && panel->subject && !navigator.repository)
    navigator.repository = &static_cast<PRJC*>(panel->subject)->repository;
  WURI target(address);
  if (!navigator.FetchDocument(target, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr)) return 0;
  change |= PageChangeFetched;
  state |= PageFetching;
  return 1;
}

namespace {

bool SameName(const HASH<TEXT<char16_t> >::NODE* name, const char* reserved) {
  const TEXT<char16_t>& text = name->item;
  long i = 0;
  for (; reserved[i]; i++) {
    if (i >= text.count) return false;
    char16_t c = text.data[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(reserved[i])) return false;
  }
  return i == text.count;
}

}  // namespace

PAGE_LAYER* PAGE_LAYER::MakeLayer(DCMT* d) {
  if (!panel || panel->IsClosing()) return nullptr;
  auto* layer = static_cast<PAGE_LAYER*>(panel->AddLayer(LayerPage));
  if (!layer) return nullptr;
  layer->SetVisible(0);
  if (d->width > 0) layer->metrics.frameWidth = d->width;
  if (int(d->height) > 0) layer->metrics.frameHeight = int(d->height);
  if (!layer->navigator.repository) layer->navigator.repository = navigator.repository;
  layer->SetTargetName(d->target);
  return layer;
}

PAGE_LAYER* PAGE_LAYER::ChooseLayer(DCMT* d) {
  if (const HASH<TEXT<char16_t> >::NODE* name = d->target) {
    if (SameName(name, "_blank") || SameName(name, "_new")) return MakeLayer(d);
    if (SameName(name, "_self") || SameName(name, "_parent") || SameName(name, "_top")) return this;
    if (targetName == name) return this;
    ZLYR* named = panel ? panel->FindTargetLayer(name) : nullptr;
    if (named && named->kind == LayerPage) return static_cast<PAGE_LAYER*>(named);
    return MakeLayer(d);
  }
  if (d->fetchFlags & (FetchNewLayer | FetchNewLayerToo)) return MakeLayer(d);
  return this;
}

int PAGE_LAYER::UbicateDocument(PBLC* shown) {
  if (closing || !shown) return 0;
  DCMT* d = shown->document;
  // A document shown on its own may go to another layer of the panel.
  if (d && !d->element && panel) {
    PAGE_LAYER* chosen = ChooseLayer(d);
    if (!chosen) return 0;
    if (chosen != this) return chosen->Ubicate(shown);
  }
  return Ubicate(shown);
}

int PAGE_LAYER::Ubicate(PBLC* shown) {
  if (closing || !shown) return 0;
  DCMT* d = shown->document;
  // A frame's document: its page is a guest of the page holding the frame,
  // painted and served by that page, one level deeper.
  if (d && d->element && d->page) {
    PAGE* host = nullptr;
    for (HTML_NODE* n = d->element; n; n = n->stem)
      if (n->kind == HTML_KIND_ROOT) {
        host = static_cast<HTML_ROOT*>(n)->page;
        break;
      }
    if (host && host != shown) {
      d->page = host;
      shown->layer = this;
      shown->depth = host->depth + 1;
      return 1;
    }
  }
  if (d && !d->element) {
    // A document shown on its own becomes the root of a cache leaf of this
    // layer's navigator: it leaves the leaf of the page that asked for it,
    // and that page is no longer its host.
    // A document that is already a root stays where it is.
    NVGT* from = d->navigator ? d->navigator : &navigator;
    if (from->ExtractCacheBubble(d)) {
      d->page = nullptr;
      d->parent = nullptr;
      if (!navigator.MakeCacheLeaf(d)) return 0;
    }
  }
  shown->layer = this;
  shown->depth = 0;
  return 1;
}

int PAGE_LAYER::RetrieveDocument(DCMT* document) {
  return panel && panel->kind == PanelWeb ? static_cast<WPNL*>(panel)->RetrieveDocument(document) : 0;
}

// ---- the page's scripts ---------------------------------------------------------------------

int PAGE_LAYER::LayShownArea(int which, AREA& area) {
  area = AREA();
  if (closing) return 0;
  if (which == 0) {
    HOLD_LOCK hold(lock);
    return ZLYR::LayArea(area, AreaActual);
  }
  if (!panel) return 0;
  HOLD_LOCK hold(panel->lock);
  return panel->LayArea(area, AreaSource);
}

int PAGE_LAYER::MoveLayer(PAIR point) {
  if (closing || !panel) return 0;
  int moved;
  {
    HOLD_LOCK hold(panel->lock);
    moved = panel->SetLayerPosition(this, point);
  }
  if (moved) SendToView(PAGE::ViewRepaintLayer, 0, PAGE::RepaintWholeLayer);
  return moved;
}

int PAGE_LAYER::LayCaption(TEXT<char16_t>& text) {
  HOLD_LOCK hold(lock);
  text = name;
  if (!text.data) text.Load(u"", 0);
  return 1;
}

// Called on the page's thread: the page the layer shows is told through its
// queue. The panel's lock is not taken here: the panel's painter holds it
// while it waits for this page's thread.
void PAGE_LAYER::TellVisited(const ADDR& address) {
  if (closing || !address.IsValid()) return;
  PBLC* shown = publication;
  if (shown && shown->document && !shown->document->IsInactive())
    shown->PostMessage(PAGE::MsgVisited, 0, reinterpret_cast<long>(address.LayData()), 0);
}

int PAGE_LAYER::RunDialog(unsigned form, const char16_t* text, unsigned placement, VIEW_CLNT* client,
                          unsigned code) {
  VIEW* parent = closing ? nullptr : LayView();
  if (!parent) return 0;
  VRNT value;
  value.SetInt4(0);
  return RunForm(form, text, std::move(value), parent, placement, client, code, nullptr, 0) ? 1 : 0;
}

// ---- the off-screen preview ----------------------------------------------------------

namespace {

bool PreviewCancelled(SPWN* worker) { return worker && worker->state < 0; }

// The layer of an off-screen render, whose thread runs its page's loop (no
// thread of the page's own): the page is handed over when activated, and
// the render's waits serve it until what they wait for holds. A worker's
// cancel signals the wake the render sleeps on, so it is seen at once.
class PREVIEW_LAYER : public PAGE_LAYER {
public:
  std::atomic<long> paints{0};  // paints the page gave back
  std::atomic<int> settled{0};  // complete with its paints up to date
  WAKE handed;                  // a publication handed over
  std::atomic<PBLC*> loop{nullptr};  // the publication this thread runs

  explicit PREVIEW_LAYER(SPWN* w) : worker(w) {
    if (!worker) return;
    worker->lock.On();
    workerWake = watched = worker->externalWake;
    worker->lock.Off();
  }
  ~PREVIEW_LAYER() override { EndLoop(); }

  void StopDrawing(AREA exposed) override {
    PAGE_LAYER::StopDrawing(exposed);
    ++paints;
  }
  void OnPageComplete(bool painted) override {
    if (painted && paints > 0) settled = 1;
  }
  int TakeLoop(PBLC* publication) override {
    loop = publication;
    handed.Signal();
    return 1;
  }

  // Runs the page's loop until done() holds, the program clock reaches
  // `until` or the worker is stopped; whether done() held.
  template <class DONE>
  bool Serve(long until, DONE done) {
    for (;;) {
      if (done()) return true;
      const long left = until - ClockMs();
      if (PreviewCancelled(worker) || left <= 0) return false;
      const long slice = left < PreviewSliceMs ? left : long(PreviewSliceMs);
      PBLC* p = loop.load();
      if (p != served && served) EndServed();
      long wait;
      if (p && p->ServeHere(wait)) {
        served = p;
        if (done()) return true;
        if (!Watch(&p->wake)) return false;
        p->SleepHere(wait >= 0 && wait < slice ? wait : slice);
        continue;
      }
      // Ended as a page's thread ends; a page activated again is handed
      // over anew, on the thread that activates it.
      if (p) {
        served = p;
        EndServed();
        loop.compare_exchange_strong(p, nullptr);
      }
      if (!Watch(&handed)) return false;
      handed.InTime(slice);
    }
  }
  // Closes the loop this thread ran and gives the worker its wake back;
  // before the page goes.
  void EndLoop() {
    EndServed();
    Watch(workerWake);
  }

protected:
  void AwaitPaint() override {
    Serve(ClockMs() + BuildWaitMs, [this] { return built.IsPending() != 0; });
  }

private:
  SPWN* worker;
  WAKE* workerWake = nullptr;  // the worker's own, given back at the end
  WAKE* watched = nullptr;
  PBLC* served = nullptr;      // the publication whose session this thread opened

  void EndServed() {
    if (served) served->CloseHere();
    served = nullptr;
  }
  // Points the worker's cancel at the wake the render sleeps on next;
  // false when the worker is already stopped.
  bool Watch(WAKE* wake) {
    if (!worker) return true;
    if (wake != watched) {
      worker->lock.On();
      worker->externalWake = wake;
      worker->lock.Off();
      watched = wake;
    }
    return !PreviewCancelled(worker);
  }
};

PAGE* PreviewedPage(DCMT* document) {
  FGRT* handler = document ? document->handler : nullptr;
  return handler ? static_cast<PAGE*>(*handler) : nullptr;
}

}  // namespace

int PreviewZoom(AREA area) {
  long width = area.right - area.left;
  if (width <= 0) return 0;
  return int(((width / PreviewZoomDivisor) * 65536 + PreviewZoomRounding) / 100);
}

int RenderPagePreview(const char* address, PXMP& out, AREA area, RPST* repository, SPWN* worker) {
  PAGE_SHOT shot;
  shot.zoom = PreviewZoom(area);
  return RenderPageOffScreen(address, out, area, shot, repository, worker);
}

int RenderPageOffScreen(const char* address, PXMP& out, AREA area, PAGE_SHOT& shot, RPST* repository,
                        SPWN* worker) {
  shot.complete = 0;
  if (!address || !address[0]) return 0;
  WURI uri;
  // A local path reads as a file address.
  TEXT<char> text;
  if (address[0] == '/') text.Load("file://");
  text.Append(address);
  if (!uri.Configure(text.data, nullptr, 0)) return 0;
  PREVIEW_LAYER layer(worker);
  layer.fillsPanel = 1;  // no caption bar: the page fills the layer
  layer.SetMetrics(area, PreviewPlacement, PreviewPlacement);
  if (!layer.Distribute()) return 0;
  layer.navigator.repository = repository;
  if (PreviewCancelled(worker)) return 0;
  // A local file is read at once where the fetch is launched, not handed to
  // the listener to be read when it is woken. The file loader looks at what
  // it opened: a pipe or a device has no size and is not read, so the path
  // needs no look of its own here.
  unsigned fetchFlags = PreviewFetchFlags;
  const char* path = address[0] == '/' ? address : strncmp(address, "file://", 7) == 0 ? address + 7 : nullptr;
  if (path && path[0] == '/') fetchFlags |= FetchPreemptive;
  DCMT* document = layer.navigator.FetchDocument(uri, FormatHtml, fetchFlags, nullptr, nullptr, nullptr,
                                                 nullptr, 0, 0, nullptr);
  if (!document) return 0;
  PBLC* shown = document->handler ? static_cast<PBLC*>(*document->handler) : nullptr;
  if (shown && shot.zoom) shown->PostMessage(PAGE::MsgZoom, PBLC::Superseded, 0, shot.zoom);
  // The wait is the page's, from here: the fetch may first have started the
  // network engine. On the program clock: a test holds the deadline off
  // until it moves it.
  const long deadline = ClockMs() + shot.waitMs;
  auto left = [&] { return deadline - ClockMs(); };
  // This thread runs the page until it is complete, or the wait is over.
  PAGE* page = nullptr;
  layer.Serve(deadline, [&] {
    page = PreviewedPage(document);
    return page && (page->flags & PAGE::Complete);
  });
  // The complete page paints what changed since its last paint (all of it
  // when it has not painted yet), at its zoom, as the layer builds. A page
  // that had painted all it had when it completed is not asked again, unless
  // a zoom was asked for (it may be served after completion). Either way the
  // page's thread is done with the raster once the page is stopped below.
  bool built = false;
  if (page && (page->flags & PAGE::Complete) && left() > 0 && !PreviewCancelled(worker)) {
    if (!layer.settled || shot.zoom) {
      if (layer.paints > 0) layer.buildPaint = PAINT_NESTED;
      layer.change |= PageChangeRepaint;
      layer.Build();
      built = true;
    }
    shot.complete = 1;
  }
  layer.built.Clear();
  if (FGRT* handler = document->handler) handler->Terminate();
  layer.EndLoop();
  if (PreviewCancelled(worker)) return 0;
  int copied;
  {
    layer.lock.On();
    if (shot.complete && !built) {
      // As a build leaves it.
      layer.raster.completion = 0;
      layer.raster.opaque = 1;
    }
    layer.FillGround(AREA());
    AREA box = layer.pageArea;
    PXMP& painted = layer.raster;
    // A fresh picture the page fills whole takes the layer's raster over:
    // the layer ends here.
    if (!out.valid && painted.valid && !painted.completion && box == AREA(0, 0, painted.width, painted.height))
      copied = out.Adopt(painted);
    else
      copied = box.IsValid() &&
               CopyRaster(painted, box.left, box.top, out, 0, 0, box.LayWidth(), box.LayHeight(), 0);
    layer.lock.Off();
  }
  return copied && out.IsValid() ? 1 : 0;
}
