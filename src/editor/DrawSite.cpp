// The drawing state: recording steps as points and replaying them.
#include "editor/DrawSite.h"

#include <cstring>
#include <initializer_list>

#include "core/Serial.h"
#include "editor/DrawDesk.h"
#include "imaging/Blur.h"
#include "imaging/Channels.h"
#include "imaging/Lookup.h"
#include "imaging/Masks.h"
#include "imaging/Merge.h"
#include "imaging/Primitives.h"
#include "imaging/Raster.h"
#include "imaging/Scale.h"

namespace {

// Marks a point that is not set. Zero and small negative coordinates are real positions, so
// neither could serve for this.
constexpr int None = int(0x80000000u);

bool IsFigure(uint8_t tool) { return tool & FigureBase; }
bool IsFreehand(uint8_t tool) {
  return tool == ToolPencil || tool == ToolBrush || tool == ToolSpray || tool == ToolEraser;
}
// An open figure point is still being dragged: StepTrace moves it in place, and StepEnd clears the
// flag.
bool IsOpenFigure(const SPOT& s) { return IsFigure(s.tool) && (s.flags & SpotOpen); }

// A resource already in the drawing's list is found again, else copied in.
bool SameResource(const RAMP& a, const RAMP& b) { return !std::memcmp(&a.card, &b.card, sizeof a.card); }
bool SameResource(const TILE& a, const TILE& b) {
  // The counts are compared before the bytes, so memcmp never runs past the shorter of the two
  // buffers.
  return a.width == b.width && a.height == b.height && a.pixels.count == b.pixels.count &&
         !std::memcmp(a.pixels.data, b.pixels.data, size_t(a.pixels.count));
}
bool SameResource(const MASK& a, const MASK& b) {
  return a.width == b.width && a.height == b.height && a.weights.count == b.weights.count &&
         !std::memcmp(a.weights.data, b.weights.data, size_t(a.weights.count));
}

// Returns the uid in the drawing's own list, which is what points record, not the uid in the
// desk's library. The drawing can thus be replayed from its bank after the library has changed. A
// null resource gives 0, which callers take as no resource.
template<class R> unsigned Grant(LIST<R>& list, R* resource) {
  if (!resource) return 0;
  for (typename LIST<R>::NODE* n = list.first; n; n = n->next)
    if (SameResource(n->item, *resource)) return n->uid;
  return list.AppendItem(resource).Uid();
}

template<class R> R* Find(LIST<R>& list, uint32_t id) { return id ? static_cast<R*>(list.FindItem(id)) : nullptr; }

// Cosines of 0 to 90 degrees in steps of 15, times 256.
const int Cosinus[7] = {256, 247, 222, 181, 128, 66, 0};
// Steepness limits |dx * 256 / dy| of the directions from vertical.
const int Steepness[6] = {34, 106, 196, 334, 618, 1944};

// Copies an area between two whole rasters of one size; CopyRaster would
// leave the target marked as read only down to the area's last row.
void CopyArea(PXMP& from, PXMP& to, AREA area) {
  area.Clip(AREA(0, 0, from.width, from.height));
  // An empty area is accepted and copies nothing, so callers need not test for it.
  if (!area.IsValid()) return;
  int32_t completion = to.completion;
  CopyRaster(from, area.left, area.top, to, area.left, area.top, area.LayWidth(), area.LayHeight(), 0);
  to.SetCompletion(completion);
}

}  // namespace

// No real paint has kind -1, so the first PaintCanvas with a real kind sees a change and fills the
// whole canvas.
DRAW_STATE::DRAW_STATE()
    : scaleX(0), scaleY(0), pen(0, 0), control1(None, None), control2(None, None), penMode(0), touch(0),
      density(100), rendered(0), penDown(0), baseOpaque(0), configured(0), paintKind(-1), paintValue(0),
      coverageKept(0) {}

// ---- set-up ---------------------------------------------------------------

int DRAW_STATE::Configure(int x, int y, int width, int height, int rasterWidth, int rasterHeight, PXMP& image,
                          FILL_CORE& fill) {
  bool remade = false;
  for (PXMP* p : {&base, &overlay, &paint, &backup}) {
    // A layer that already has the right size and depth keeps its pixels; only the others are made
    // anew.
    if (p->IsValid() && p->width == rasterWidth && p->height == rasterHeight && p->depth == 32) continue;
    if (!p->Configure(rasterWidth, rasterHeight, 32, 0, 0)) {
      // With configured at 0 RenderDrawing refuses to run, so half-made layers are never drawn on.
      configured = 0;
      return 0;
    }
    remade = true;
  }
  // Gives raster / size as a 16.16 factor, rounded, with 0 standing for no scaling. A raster of
  // 300 for a size of 200 gives 98304, which is 1.5.
  auto factor = [](int raster, int size) -> uint32_t {
    if (size <= 0 || size == raster) return 0;
    return uint32_t((long(raster) * 65536 + size / 2) / size);
  };
  uint32_t fx = factor(rasterWidth, width), fy = factor(rasterHeight, height);
  // The offset is where the image's origin falls on the raster, in raster pixels. With x = 10 and
  // a factor of 1.5 it is -15.
  PAIR at(-x, -y);
  at.Scale(int(fx), int(fy));
  bool moved = at.x != offset.x || at.y != offset.y || fx != scaleX || fy != scaleY;
  offset = at;
  scaleX = fx, scaleY = fy;
  configured = 1;
  // A call that changes nothing keeps the pixels and the replay position. Anything else wipes the
  // layers and resets rendered, so that the next RenderDrawing replays the strokes from the first.
  if (remade || moved || fill.changed) Clear(image, fill);
  return 1;
}

// Rebuilds the ground below the strokes: first the fill, then the image over it, then a copy of
// both in backup. The recorded strokes are not touched.
void DRAW_STATE::Clear(PXMP& image, FILL_CORE& fill) {
  for (PXMP* p : {&base, &overlay, &paint, &backup}) {
    if (!p->IsValid()) continue;
    p->Clear();
    p->SetOpaque(0);
  }
  paintKind = -1;
  coverageKept = 0;
  rendered = penDown = 0;
  changed.Clear(), overlayChanged.Clear(), passChanged.Clear(), passOverlay.Clear();
  strokeArea.Clear(), figureArea.Clear();
  if (!base.IsValid()) return;
  bool painted = false;
  if (fill.kind != 0) {
    fill.Paint(base, AREA(0, 0, base.width, base.height));
    changed = AREA(0, 0, base.width, base.height);
    painted = true;
  }
  if (image.IsValid()) {
    PXMP scaled;
    PXMP* use = &image;
    if (scaleX || scaleY) {
      int w = scaleX ? FixMul(image.width, int(scaleX)) : image.width;
      int h = scaleY ? FixMul(image.height, int(scaleY)) : image.height;
      // Scaling works on a copy, so the caller's image keeps its size.
      if (scaled.Replicate(image) && ScaleImage(scaled, w, h, ScaleAsGiven)) use = &scaled;
    }
    int32_t completion = base.completion;
    // An image with transparent parts is merged so that the fill shows through. Without a fill, or
    // with an opaque image, a plain copy does.
    if (!use->opaque && painted)
      MergeRaster(*use, 0, 0, base, offset.x, offset.y, use->width, use->height, 0, 255, 0);
    else
      CopyRaster(*use, 0, 0, base, offset.x, offset.y, use->width, use->height, 0);
    base.SetCompletion(completion);
    changed.Include(AREA(offset.x, offset.y, offset.x + use->width, offset.y + use->height));
    painted = true;
  }
  // Restore takes its pixels from backup, so backup must equal base before the first stroke is
  // drawn.
  if (painted) CopyArea(base, backup, AREA(0, 0, base.width, base.height));
  baseOpaque = base.opaque;
}

// Points name their resources by uid in the bank, so the strokes are of use only together with the
// three lists. Pixels are not copied; they come from a replay.
int DRAW_STATE::Replicate(DRAW_STATE& other) {
  strokes.Replicate(other.strokes);
  bank.gradients.Replicate(other.bank.gradients);
  bank.patterns.Replicate(other.bank.patterns);
  return bank.masks.Replicate(other.bank.masks);
}

int DRAW_STATE::Serialize(SRLZ& s) {
  if (!strokes.Serialize(s, 0) || !bank.gradients.Serialize(s, 1) || !bank.patterns.Serialize(s, 1) ||
      !bank.masks.Serialize(s, 1))
    return 0;
  if (!s.IsWriting()) {
    // The records hold settings only: the gradients' tables are built again.
    for (LIST<RAMP>::NODE* n = bank.gradients.first; n; n = n->next) n->item.Configure(nullptr);
    // Clearing the flag together with the swap keeps the channels from being swapped a second
    // time.
    for (LIST<TILE>::NODE* n = bank.patterns.first; n; n = n->next)
      if (n->item.reversed) {
        n->item.SwapChannels();
        n->item.reversed = 0;
      }
    // The pixels do not belong to the strokes just read, so the next RenderDrawing must start at
    // the first point.
    rendered = 0;
  }
  return 1;
}

void DRAW_STATE::Erase() {
  for (PXMP* p : {&base, &overlay, &paint, &backup, &brush}) p->Erase();
  polygon.edges.Erase();
  polygon.first = polygon.last = PAIR(None, None);
  strokes.Erase();
  offset = PAIR(0, 0);
  scaleX = scaleY = 0;
  changed.Clear(), overlayChanged.Clear(), passChanged.Clear(), passOverlay.Clear();
  strokeArea.Clear(), figureArea.Clear();
  // After this Configure has to run again before RenderDrawing does anything.
  rendered = penDown = baseOpaque = configured = 0;
  paintKind = -1;
}

// ---- recording ------------------------------------------------------------

DRAW_STATE::NODE* DRAW_STATE::LastLive() {
  NODE* live = nullptr;
  for (NODE* n = strokes.first; n && !(n->item.flags & SpotUndone); n = n->next) live = n;
  return live;
}

// Walks back to the point that opened the stroke. If no point carries SpotBegin it ends at the
// list's first node, and null gives null.
DRAW_STATE::NODE* DRAW_STATE::StrokeBegin(NODE* n) {
  while (n && !(n->item.flags & SpotBegin) && n->previous) n = n->previous;
  return n;
}

DRAW_STATE::NODE* DRAW_STATE::Insert(NODE* after, const SPOT& s) {
  // MakeNode gets no node to work from, so the cursor must be moved to the place first.
  strokes.cursor = after;
  return strokes.MakeNode(&s, after ? -4 : 0);
}

// Fills a new or re-traced point from the settings; 0 when the step must
// record nothing.
int DRAW_STATE::Fill(SPOT& s, NODE* live, DRAW_DESK& desk, unsigned flags, bool retrace) {
  bool right = flags & ModifierRightButton;
  bool begin = s.flags & SpotBegin;
  // All figures share the one record at ToolFigures, whichever figure is drawn.
  int toolIndex = IsFigure(s.tool) ? int(ToolFigures) : int(s.tool);
  if (toolIndex < 1 || toolIndex > 15) return 0;
  const TOOL_CASE& t = desk.tools[toolIndex];
  int fore = right ? desk.backColour : desk.foreColour;
  int back = right ? desk.foreColour : desk.backColour;
  s.paint = PaintNone;
  if (begin) {
    s.value = s.extra = 0;
    // With solidify the stroke itself is drawn in plain colour, and the chosen fill is saved for
    // the interior further down.
    if (desk.fill == PaintColour || desk.solidify) {
      s.paint = PaintColour;
      s.value = uint32_t(fore) & 0xFFFFFF;
    } else if (desk.fill == PaintPattern) {
      unsigned id = Grant(bank.patterns, desk.LayPattern(desk.patternUid));
      // A stroke whose pattern cannot be found is not recorded at all, unlike an interior, which
      // is merely left unfilled.
      if (!id) return 0;
      s.paint = PaintPattern, s.value = id;
    } else if (desk.fill == PaintGradient) {
      unsigned id = Grant(bank.gradients, desk.LayGradient(desk.gradientUid));
      if (!id) return 0;
      s.paint = PaintGradient, s.value = id;
    } else {
      return 0;
    }
    // The field extra has two meanings, told apart by SpotFiltered: a mask's uid in the bank, or
    // the blur. BuildBrush receives it as d.
    unsigned mask = t.filtering ? Grant(bank.masks, desk.LayFilter(desk.filterUid)) : 0;
    s.flags &= uint8_t(~SpotFiltered);
    if (mask) {
      s.extra = mask;
      s.flags |= SpotFiltered;
    } else {
      s.extra = t.blur;
    }
  } else if (desk.solidify && !(s.flags & SpotControl)) {
    // Control points are kept out of this, since their value and extra hold the grab distance that
    // StepBegin stores. A plain interior takes the colour opposite to the outline's.
    if (desk.fill == PaintPattern) {
      if (unsigned id = Grant(bank.patterns, desk.LayPattern(desk.patternUid))) s.paint = PaintPattern, s.value = id;
    } else if (desk.fill == PaintGradient) {
      if (unsigned id = Grant(bank.gradients, desk.LayGradient(desk.gradientUid)))
        s.paint = PaintGradient, s.value = id;
    } else if (desk.fill == PaintColour) {
      s.paint = PaintColour, s.value = uint32_t(back) & 0xFFFFFF;
    }
  }
  bool blurred = !(s.flags & SpotFiltered) && t.blur > 0;
  bool filtered = s.flags & SpotFiltered;
  s.width = t.width;
  switch (toolIndex) {
    case ToolFigures:
      s.style = uint8_t(t.width > 1 || blurred ? PenBrush : (t.style == 0 ? PenSides : PenPlain));
      // A step smaller than the pen's width counts as 0: width 5 and step 3 give 0, while step 8
      // stays 8. On a control point the field holds the point's index 0 or 1 and must not be
      // overwritten.
      if (!(s.flags & SpotControl)) s.step = t.step >= t.width ? t.step : 0;
      break;
    case ToolPencil:
      s.style = uint8_t(t.step > 1 ? PenPath
                                   : (t.width > 1 || blurred || filtered ? PenBrush
                                                                         : (t.style == 0 ? PenSides : PenPlain)));
      // The field step does double duty. On the begin point it is the brush height that BuildBrush
      // needs, on later points it is the spacing.
      s.step = begin ? t.height : t.step;
      break;
    case ToolBrush:
    case ToolEraser:
      s.style = t.style;
      s.step = begin ? t.height : t.step;
      break;
    case ToolSpray:
      s.style = t.step;
      s.step = begin ? t.height : 0;
      break;
    case ToolBucket:
      // The bucket works on the press alone, so moving the pointer records nothing more.
      if (!begin) return 0;
      s.style = t.style;
      s.width = 0;
      s.step = t.step;
      // The colours come straight from the desk, so the right button does not swap them here. The
      // field extra now holds the foreground colour, which RenderPoint passes to RenderFilling.
      if (desk.fill == PaintColour) s.value = uint32_t(desk.backColour) & 0xFFFFFF;
      s.extra = uint32_t(desk.foreColour) & 0xFFFFFF;
      break;
    default:
      return 0;
  }
  if (s.tool == ToolEraser) {
    // The choice depends on the button, the width and the ground at the time of the press, so a
    // retrace keeps the value already recorded.
    if (!retrace) s.touch = uint8_t(right ? 15 : (s.width <= 1 ? 0 : (baseOpaque ? 13 : 15)));
  } else {
    s.touch = uint8_t(desk.touch & 15);
  }
  s.density = uint8_t(desk.density < 0 ? 0 : (desk.density > 100 ? 100 : desk.density));
  return 1;
}

int DRAW_STATE::Redo(NODE* live, DRAW_DESK& desk, unsigned flags) {
  // Only the point right behind the live ones can be redone, which keeps live points in front of
  // undone ones.
  NODE* n = live ? live->next : strokes.first;
  if (!n || !(n->item.flags & SpotUndone) || n->item.tool == ToolCancelled) return 0;
  NODE* first = n;
  bool single = (flags & ModifierControl) && IsFreehand(n->item.tool);
  for (NODE* p = n; p; p = p->next) {
    // One call brings back one stroke, up to the next begin point. With Control a freehand stroke
    // returns point by point, a call for each.
    if (p != n && (p->item.flags & SpotBegin)) break;
    if (p->item.tool == ToolCancelled) break;
    p->item.flags &= uint8_t(~SpotUndone);
    // With refreshing on, the stroke comes back with the desk's present settings instead of those
    // it was drawn with.
    if (desk.refreshing) Fill(p->item, p, desk, flags, true);
    if (single) break;
  }
  // RenderDrawing goes on from the cursor, so the redone points are drawn on top without a replay
  // of the rest.
  strokes.cursor = first;
  return int(first->uid);
}

// Turns one pointer step into a change of the point list and leaves the cursor where RenderDrawing
// must go on. Returns the uid of the point added or changed, 0 when there is nothing to draw, or
// TraceStartOver after an undo.
int DRAW_STATE::TraceDrawing(unsigned step, PAIR point, DRAW_DESK& desk, unsigned flags) {
  uint8_t tool = uint8_t(desk.activeTool == ToolFigures ? FigureBase + desk.figure : desk.activeTool);
  if (flags & PointInRaster) {
    // The reverse of RasterPoint, so the offset goes before the scale. With offset -15 and factor
    // 1.5 raster x 15 becomes 30 and then 20. Points are kept in image coordinates and so survive
    // a change of view.
    point.x -= offset.x, point.y -= offset.y;
    point.Unscale(int(scaleX), int(scaleY));
  }
  NODE* live = LastLive();
  SPOT s{};
  s.x = point.x, s.y = point.y;
  s.tool = tool;
  bool shift = flags & ModifierShift, control = flags & ModifierControl;
  uint8_t rightIndex = (flags & ModifierRightButton) ? 1 : 0;
  auto make = [&](uint8_t pointFlags) -> int {
    s.flags = pointFlags;
    if (!Fill(s, live, desk, flags, false)) return 0;
    NODE* n = Insert(live, s);
    if (!n) return 0;
    // Set already while recording, so that a trace step is accepted even before the begin point
    // has been rendered.
    if (pointFlags & SpotBegin) penDown = 1;
    return int(n->uid);
  };
  // The control point of the curve that a shifted press grabs.
  auto grabbed = [&]() -> NODE* {
    if (!live || live->item.tool != FigureCurve || (live->item.flags & SpotOpen) || !penDown) return nullptr;
    for (NODE* n = live; n; n = n->previous) {
      if ((n->item.flags & SpotControl) && n->item.step == rightIndex) return n;
      if (n->item.flags & SpotBegin) break;
    }
    return nullptr;
  };
  bool curveGrab = tool == FigureCurve && shift;
  switch (step) {
    case StepBegin:
      // A press inside an unfinished polygon adds a vertex instead of starting a new figure. The
      // point is already in image coordinates, so PointInRaster is dropped to keep it from being
      // converted twice.
      if (tool == FigurePolygon && live && live->item.tool == FigurePolygon && !(live->item.flags & SpotClosing))
        return TraceDrawing(StepTrace, point, desk, flags & ~(PointFromMove | PointInRaster));
      if (curveGrab) {
        if (!live || live->item.tool != FigureCurve || (live->item.flags & SpotOpen) || !penDown) return 0;
        if (NODE* g = grabbed()) {
          // Stores how far the pointer is from the control point, so that the point does not jump
          // when dragged. Control point (10, 10) pressed at (12, 9) stores 2 and -1; a trace to
          // (20, 20) then moves it to (18, 21). The negative distance survives the unsigned field
          // through the cast back.
          g->item.value = uint32_t(point.x - g->item.x);
          g->item.extra = uint32_t(point.y - g->item.y);
          strokes.cursor = g;
          return int(g->uid);
        }
        NODE* b = StrokeBegin(live);
        s.step = uint8_t(rightIndex ^ (b && b->item.x > live->item.x ? 1 : 0));
        return make(SpotControl);
      }
      return make(SpotBegin);
    case StepTrace:
      if (curveGrab && live && live->item.tool == FigureCurve && !(live->item.flags & SpotOpen) && penDown) {
        NODE* g = grabbed();
        if (!g) return 0;
        g->item.x = point.x - int32_t(g->item.value);
        g->item.y = point.y - int32_t(g->item.extra);
        strokes.cursor = g;
        return int(g->uid);
      }
      // A dragged figure has one end point that moves, not a new point for each move. The
      // modifiers are read anew each time, so pressing Shift or Control during the drag takes
      // effect.
      if (live && IsOpenFigure(live->item)) {
        if (live->item.tool != tool) return 0;
        live->item.x = point.x, live->item.y = point.y;
        live->item.flags = uint8_t((live->item.flags & ~(SpotShift | SpotConstrained)) | (shift ? SpotShift : 0) |
                                   (control ? SpotConstrained : 0));
        strokes.cursor = live;
        return int(live->uid);
      }
      if (!live || !penDown) return 0;
      if (IsFigure(tool))  // a figure's end point carries its variant from the start
        return make(uint8_t(((flags & PointFromMove) ? SpotOpen : 0) | (shift ? SpotShift : 0) |
                            (control ? SpotConstrained : 0)));
      // Freehand points made by moving stay open until StepEnd, which is what allows StepCancel to
      // take back the stroke.
      return make(uint8_t((flags & PointFromMove) ? SpotOpen : 0));
    case StepControl:
      if ((tool != FigureCurve && tool != FigureCurvedPolygon) || !live || live->item.tool != tool) return 0;
      // RenderPoint puts index 0 into control1 and index 1 into control2.
      s.step = (flags & SecondControlPoint) ? 1 : 0;
      return make(SpotControl);
    case StepSpray:
      if (!live || !penDown) return 0;
      return make(SpotOpen);
    case StepEnd: {
      if (!live || !(live->item.flags & SpotOpen)) return 0;
      if (IsFigure(live->item.tool) && live->item.tool != tool) return 0;
      // The whole stroke ends: a finished freehand stroke is no longer open
      // to a cancel. Its pixels are all drawn already, so only a figure's
      // end point is rendered again.
      for (NODE* n = live; n; n = n->previous) {
        n->item.flags &= uint8_t(~SpotOpen);
        if (n->item.flags & SpotBegin) break;
      }
      if (!IsFigure(live->item.tool)) return 0;
      strokes.cursor = live;
      return int(live->uid);
    }
    case StepClose:
      if ((tool != FigurePolygon && tool != FigureCurvedPolygon) || !live || live->item.tool != tool) return 0;
      // The position of a closing point is not used for drawing: the last edge runs to the
      // polygon's first vertex.
      return make(SpotClosing);
    case StepBand:
      return 0;
    case StepCancel: {
      if (!live || !(live->item.flags & SpotOpen)) return 0;
      NODE* n = live;
      // The points are only marked here. RenderDrawing needs them to see that the figure's pixels
      // must go, and it then removes them from the list.
      for (;; n = n->previous) {
        n->item.flags |= SpotUndone;
        n->item.tool = ToolCancelled;
        if ((n->item.flags & SpotBegin) || !n->previous) break;
      }
      penDown = 0;
      strokes.cursor = n;
      return int(n->uid);
    }
    case StepUndo: {
      if (!live) return 0;
      NODE* b = StrokeBegin(live);
      // Shift with Control deletes the stroke for good, while a plain undo keeps it for Redo.
      if (shift && control) {
        // Taken before the loop, because the loop removes the begin point as well.
        NODE* stop = b->previous;
        for (NODE* n = live; n && n != stop;) {
          NODE* previous = n->previous;
          strokes.RemoveNode(n, 0);
          n = previous;
        }
      } else {
        for (NODE* n = b; n; n = n->next) {
          n->item.flags |= SpotUndone;
          if (n == live) break;
        }
      }
      penDown = 0;
      strokes.cursor = strokes.first;
      // The stroke is already merged into the layers and cannot be lifted out again, so the caller
      // is told that the drawing must be made anew from the first point.
      return TraceStartOver;
    }
    case StepRedo:
      return Redo(live, desk, flags);
    case StepRetrace: {
      if (!live) return 0;
      SPOT& l = live->item;
      // Only the last live point takes the present settings; its position and flags for the
      // stroke's course remain.
      if (!Fill(l, live, desk, flags, true)) return 0;
      strokes.cursor = live;
      return int(live->uid);
    }
  }
  return 0;
}

// ---- replaying ------------------------------------------------------------

PAIR DRAW_STATE::RasterPoint(const SPOT& s) const {
  PAIR p(s.x, s.y);
  // Scaling comes before the offset, as the offset is already in raster pixels.
  p.Scale(int(scaleX), int(scaleY));
  p.x += offset.x, p.y += offset.y;
  return p;
}

void DRAW_STATE::Restore(AREA area) { CopyArea(backup, base, area); }

// Brings the coverage collected on the paint canvas onto base. strokeArea is the part of the
// canvas not yet pasted; figureArea is what base shows beyond backup. The kind decides what
// happens to that earlier part: it is taken off, committed to backup, or left in place below the
// new one.
void DRAW_STATE::PasteCanvas(int kind, unsigned pasteTouch, int pasteDensity) {
  if (figureArea.IsValid()) {
    if (kind == PasteOverBackup) {
      // The canvas still holds the stroke's earlier coverage, so the overlap is put back first.
      // Otherwise density would be applied twice where two segments meet.
      AREA a = strokeArea;
      a.Clip(figureArea);
      Restore(a);
    } else if (kind == PasteCommit) {
      CopyArea(base, backup, figureArea);
      figureArea.Clear();
    } else if (kind == PasteRemoveFigure) {
      Restore(figureArea);
      // The removed figure may reach beyond the new one, so its area has to be reported as changed
      // too.
      passChanged.Include(figureArea);
      figureArea.Clear();
    }
  }
  // With no new coverage only the figure is dealt with. RenderDrawing relies on this to wipe a
  // cancelled figure.
  if (!strokeArea.IsValid()) return;
  AREA a = strokeArea;
  a.Clip(AREA(0, 0, base.width, base.height));
  if (a.IsValid()) {
    int level = pasteDensity < 0 ? 0 : (pasteDensity > 100 ? 100 : pasteDensity);
    MergeRaster(paint, a.left, a.top, base, a.left, a.top, a.LayWidth(), a.LayHeight(), pasteTouch & 15,
                LevelMapLut[level], 1);
  }
  // Keeping the coverage lets the next segment join it, so a stroke at 50 percent stays even where
  // it crosses itself.
  if (kind == PasteOverBackup) {
    coverageKept = 1;
  } else {
    if (coverageKept)
      PaintCanvas(-1, 0, strokeArea);
    else
      paint.ClearAlpha(a);
  }
  passChanged.Include(strokeArea);
  figureArea.Include(strokeArea);
  strokeArea.Clear();
}

// Fills the canvas with the stroke's colour, pattern or gradient at opacity 0. The drawing
// routines then only add coverage, and PasteCanvas merges the result. A negative kind repeats the
// present paint.
void DRAW_STATE::PaintCanvas(int kind, uint32_t value, AREA area) {
  if (kind < 0) {
    kind = paintKind;
    value = paintValue;
  }
  // A new paint has to cover the whole canvas, or later strokes would pick up the old one outside
  // the area.
  if (kind != paintKind || value != paintValue) area = AREA(0, 0, paint.width, paint.height);
  area.Clip(AREA(0, 0, paint.width, paint.height));
  if (area.IsValid()) {
    RAMP* r = kind == PaintGradient ? Find(bank.gradients, value) : nullptr;
    TILE* t = kind == PaintPattern ? Find(bank.patterns, value) : nullptr;
    if (t)
      FillPattern(paint, *t, PAIR(0, 0), PAIR(0, 0), -1, 0, area, 0x301);
    else if (r)
      FillGradient(paint, *r, 0, area, 0);
    else if (kind == PaintColour)
      FillColor(paint, int(value), 0, area, 0);
    else
      FillTransparent(paint, area);
  } else if (coverageKept) {
    // The paint is the same, but coverage kept by the stroke before must go, or it would be pasted
    // again with the new one.
    paint.ClearAlpha();
  }
  paintKind = kind;
  paintValue = int32_t(value) < 0 ? 0xFFFFFF : value;
  coverageKept = 0;
}

int DRAW_STATE::BuildBrush(int width, int height, int kind, uint32_t value, uint32_t d, int filtered, int dilute) {
  MASK* mask = filtered ? Find(bank.masks, d) : nullptr;
  int blur = mask ? 0 : int(d > 50 ? 50 : d);
  // Leaves room for the blur to spread. A blur of 10 gives a margin of 9, so a brush 20 wide
  // becomes 38.
  int margin = blur ? blur / 2 + 4 : 0;
  TILE* tile = kind == PaintPattern ? Find(bank.patterns, value) : nullptr;
  RAMP* ramp = kind == PaintGradient ? Find(bank.gradients, value) : nullptr;
  bool ellipse = false;
  // A filter sets the brush size, and so does a pattern with transparent parts. Other brushes are
  // ellipses, except that a side of 2 or less keeps them rectangular, as in 2 by 5.
  if (mask) {
    width = mask->width, height = mask->height;
  } else if (tile && !tile->opaque) {
    width = tile->width, height = tile->height;
  } else {
    ellipse = width > 2 && height > 2;
  }
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (!brush.Configure(width + 2 * margin, height + 2 * margin, 32, 0, 0)) return 0;
  brush.Clear();
  AREA inner(margin, margin, margin + width, margin + height);
  // An ellipse starts without coverage because RenderEllipse adds it below; the other shapes are
  // fully covered from the start.
  uint8_t opacity = ellipse ? 0 : 255;
  if (kind == PaintColour)
    FillColor(brush, int(value), opacity, inner, 0);
  else if (tile)
    FillPattern(brush, *tile, PAIR(margin, margin), PAIR(0, 0), -1, opacity, inner, 0x301);
  else if (ramp)
    FillGradient(brush, *ramp, opacity, inner, 0);
  else if (!ellipse && !mask)
    FillColor(brush, 0, 255, inner, 0);
  if (mask) {
    ApplyFilter(*mask, brush, margin, margin);
  } else if (ellipse) {
    AREA dirty;
    PXMP none;
    PRMT::RenderEllipse(PAIR(margin, margin), PAIR(margin + width - 1, margin + height - 1), 0, 0, 0, FillCoverage,
                        none, brush, dirty);
  }
  if (dilute) DiluteChannel(brush, 0, 50, 0, 0, int(0x80000000u), int(0x80000000u));
  // Blurring comes last, when the shape is complete, and covers the margin as well.
  if (blur) GaussianBlur(brush, blur, blur, 0, AREA(0, 0, brush.width, brush.height));
  return 1;
}

// Turns the line to the nearest multiple of 15 degrees and keeps its length. For (40, 30) the
// length is 50 and k is 341, which passes four limits and the limit 334 among them, so j is 4. The
// end becomes (43, 25), 30 degrees from horizontal.
void DRAW_STATE::ModulateSlope(PAIR& from, PAIR& to) {
  int dx = to.x - from.x, dy = to.y - from.y;
  // A horizontal line is already in place, and the division below needs dy to be other than 0.
  if (dy == 0) return;
  // Rounded square roots of 0 to 12.
  static const int Small[13] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
  int64_t square = int64_t(dx) * dx + int64_t(dy) * dy;
  int length = square <= 12 ? Small[square] : RoundedRoot(square);
  int64_t k = (int64_t(dx) * 256 / dy);
  if (k < 0) k = -k;
  int j = 0;
  while (j < 6 && k >= Steepness[j]) ++j;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  to.x = from.x + sx * ((length * Cosinus[6 - j]) >> 8);
  to.y = from.y + sy * ((length * Cosinus[j]) >> 8);
}

void DRAW_STATE::FillPolygon(int mode, int step, int kind, uint32_t value, int withEdges) {
  if (withEdges) polygon.Render(mode, step, brush, paint, strokeArea);
  PLGN shape = polygon;
  if (kind == PaintPattern) {
    // If the resource is not in the bank the interior stays empty, while the outline is drawn all
    // the same.
    if (TILE* t = Find(bank.patterns, value)) PRMT::RenderSolid(shape, *t, paint, strokeArea);
  } else if (kind == PaintGradient) {
    if (RAMP* r = Find(bank.gradients, value)) PRMT::RenderSolid(shape, *r, paint, strokeArea);
  } else if (kind == PaintColour) {
    PRMT::RenderSolid(shape, int(value), paint, strokeArea);
  }
}

void DRAW_STATE::RenderPoint(NODE* node) {
  SPOT& s = node->item;
  PAIR at = RasterPoint(s);
  bool begin = s.flags & SpotBegin;
  if (begin) {
    // The stroke before is committed first, while touch and density still hold its values. From
    // here on a removed figure can no longer take that stroke with it.
    PasteCanvas(PasteCommit, touch, density);
    pen = at;
    penDown = 1;
    touch = s.touch;
    density = s.density;
    // Fixed by the begin point for the whole stroke; the style recorded on later points has no
    // effect on it.
    penMode = s.width == 0 ? uint32_t(PenTraceOnly) : (s.width == 1 ? uint32_t(s.style) : uint32_t(PenBrush));
    if (s.tool == FigureCurve || s.tool == FigureCurvedPolygon) control1 = control2 = PAIR(None, None);
  }
  bool filtered = s.flags & SpotFiltered;
  switch (s.tool) {
    case ToolPencil: {
      if (begin) {
        // The pencil takes its colour from the canvas, so its brush is built without paint and
        // supplies the shape alone. The brush tool does the reverse and carries the paint in the
        // brush.
        PaintCanvas(s.paint, s.value, AREA());
        if (penMode == PenBrush || penMode == PenPath) BuildBrush(s.width, s.step, PaintNone, 0, s.extra, filtered, 0);
      }
      if (penMode == PenPath) {
        PRMT::RenderPath(pen, at, begin, s.step, 13, 100, brush, paint, strokeArea);
      } else {
        PRMT::RenderLine(pen, at, int(penMode), 0, brush, paint, strokeArea, nullptr);
        pen = at;
      }
      PasteCanvas(density < 100 ? PasteOverBackup : PasteMerge, touch, density);
      break;
    }
    case ToolBrush:
      if (begin) BuildBrush(s.width, s.step, s.paint, s.value, s.extra, filtered, 0);
      if (penMode == 1 && density <= 99) {
        // The brush brings its own colours here, so the canvas has to be completely empty.
        if (begin) PaintCanvas(PaintNone, 0, AREA()), paint.Clear();
        PRMT::RenderPath(pen, at, begin, s.step, 0, 100, brush, paint, strokeArea);
        PasteCanvas(PasteOverBackup, touch, density);
      } else {
        AREA dirty;
        // Here the path goes straight onto base and not through PasteCanvas, so the areas must be
        // noted by hand. figureArea makes the next commit copy the stroke to backup.
        PRMT::RenderPath(pen, at, begin, s.step, int(touch), density, brush, base, dirty);
        passChanged.Include(dirty);
        figureArea.Include(dirty);
      }
      break;
    case ToolSpray: {
      if (begin) BuildBrush(s.width, s.step, s.paint, s.value, s.extra, filtered, 1);
      AREA dirty;
      // Start and end are the same point, so no track is drawn from the last position of the
      // spray.
      PAIR from = at;
      PRMT::RenderPath(from, at, begin, 0, int(touch), density, brush, base, dirty);
      passChanged.Include(dirty);
      break;
    }
    case ToolBucket:
      if (begin) {
        PaintCanvas(s.paint, s.value, AREA());
        PRMT::RenderFilling(at, s.style, s.step, int(s.extra), base, paint, strokeArea);
        PasteCanvas(PasteMerge, touch, density);
      }
      break;
    case ToolEraser: {
      if (begin) BuildBrush(s.width, s.step, PaintNone, 0, s.extra, filtered, 0);
      AREA dirty;
      // In this mode the track goes to the overlay and base keeps its pixels, so only passOverlay
      // grows.
      if (penMode == 1) {
        PRMT::RenderPath(pen, at, begin, s.step, int(touch), density, brush, overlay, dirty);
        passOverlay.Include(dirty);
      } else {
        PRMT::RenderPath(pen, at, begin, s.step, int(touch), density, brush, base, dirty);
        passChanged.Include(dirty);
      }
      break;
    }
    default:
      if (!IsFigure(s.tool)) break;
      if (begin) {
        // A begin point only prepares paint, brush and polygon. The figure appears with its first
        // end point.
        PaintCanvas(s.paint, s.value, AREA());
        if (penMode == PenBrush) BuildBrush(s.width, s.width, PaintNone, 0, s.extra, filtered, 0);
        if (s.tool == FigurePolygon || s.tool == FigureCurvedPolygon) {
          polygon.edges.Erase();
          polygon.first = polygon.last = PAIR(None, None);
          polygon.AppendVertex(at);
        }
        break;
      }
      if (!penDown) break;
      // Control points draw nothing themselves; the next curve that is rendered uses them.
      if (s.flags & SpotControl) {
        (s.step ? control2 : control1) = at;
        break;
      }
      PAIR to = at;
      // Only lines and curves are turned here. For triangles, rectangles and ellipses the same
      // flag is passed on as regular.
      if ((s.flags & SpotConstrained) && (s.tool == FigureLine || s.tool == FigureCurve)) ModulateSlope(pen, to);
      bool regular = s.flags & SpotConstrained, variant = s.flags & SpotShift;
      switch (s.tool) {
        case FigureLine:
          PRMT::RenderLine(pen, to, int(penMode), s.step, brush, paint, strokeArea, nullptr);
          // The figure's former image is taken off before the new one goes on, so dragging the end
          // leaves no trail.
          PasteCanvas(PasteRemoveFigure, touch, density);
          break;
        case FigureCurve:
          PRMT::RenderCurve(pen, to, control1, control2, int(penMode), s.step, brush, paint, strokeArea, nullptr);
          PasteCanvas(PasteRemoveFigure, touch, density);
          break;
        case FigureTriangle:
        case FigureRectangle: {
          // The corners are collected anew each time, or those of the former position would end up
          // in the interior.
          polygon.edges.Erase();
          polygon.first = polygon.last = PAIR(None, None);
          if (s.tool == FigureTriangle)
            PRMT::RenderTriangle(pen, to, regular, variant, int(penMode), s.step, brush, paint, strokeArea, &polygon);
          else
            PRMT::RenderTetrangle(pen, to, regular, variant, int(penMode), s.step, brush, paint, strokeArea,
                                  &polygon);
          // The outline has just been drawn, so the edges are not rendered again.
          if (s.paint) FillPolygon(int(penMode), s.step, s.paint, s.value, 0);
          PasteCanvas(PasteRemoveFigure, touch, density);
          break;
        }
        case FigureEllipse: {
          int fill = s.paint == PaintColour ? int(s.value) : -1;
          PRMT::RenderEllipse(pen, to, regular, int(penMode), s.step, fill, brush, paint, strokeArea);
          PasteCanvas(PasteRemoveFigure, touch, density);
          break;
        }
        case FigurePolygon:
        case FigureCurvedPolygon:
          if (s.flags & SpotClosing) {
            PRMT::RenderLine(pen, polygon.first, int(penMode), s.step, brush, paint, strokeArea, &polygon);
            if (s.paint) FillPolygon(int(penMode), s.step, s.paint, s.value, 1);
            PasteCanvas(PasteMerge, touch, density);
          } else {
            if (s.tool == FigureCurvedPolygon && (control1.x != None || control2.x != None))
              PRMT::RenderCurve(pen, to, control1, control2, int(penMode), s.step, brush, paint, strokeArea,
                                &polygon);
            else
              PRMT::RenderLine(pen, to, int(penMode), s.step, brush, paint, strokeArea, &polygon);
            pen = to;
            // Control points bend one edge only; the next edge is straight unless it gets its own.
            control1 = control2 = PAIR(None, None);
            if (s.tool == FigurePolygon) PasteCanvas(PasteRemoveFigure, touch, density);
          }
          break;
      }
      break;
  }
}

int DRAW_STATE::RenderDrawing() {
  if (!configured) return 0;
  // The first pass after a reset replays everything. Later passes start at the cursor, and a null
  // cursor draws no points.
  NODE* n = rendered ? strokes.cursor : strokes.first;
  if (!rendered) {
    pen = PAIR(0, 0);
    penDown = 0;
  }
  for (; n && !(n->item.flags & SpotUndone); n = n->next) RenderPoint(n);
  // Pastes coverage that no point has pasted, such as the open edges of a curved polygon.
  PasteCanvas(PasteMerge, touch, density);
  if (n && n->item.tool == ToolCancelled) {
    // The pixels go before the points do. figureArea holds what was pasted since the last commit,
    // which is the cancelled figure.
    PasteCanvas(PasteRemoveFigure, touch, density);
    while (n && n->item.tool == ToolCancelled) n = strokes.RemoveNode(n, 0);
    penDown = 0;
  }
  // The pass areas cover this call alone, while changed and overlayChanged add up over several
  // calls.
  changed.Include(passChanged);
  overlayChanged.Include(passOverlay);
  passChanged.Clear();
  passOverlay.Clear();
  strokes.cursor = nullptr;  // the next step points at what it adds or changes
  rendered = 1;
  return 1;
}
