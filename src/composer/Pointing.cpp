// Between pixels, plots and characters: the plot under a layer pixel, the
// character boundary nearest to a pixel and back, and the geometry of nodes
// that scripts ask for. Nothing here changes layout or allocates, except
// NodeToPageArea's list items.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "composer/Composer.h"
#include "imaging/FreeType.h"

namespace {

// Only decides whether a plot may be the answer. PixelToPlot still walks into the children of a
// plot that fails here, so a visible child of an invisible box can be found.
bool IsHitTarget(const PLOT* p) {
  return !(p->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE)) && p->element && p->element->format->pointing != 0;
}

// Rounds halves away from zero on both sides, 2.5 to 3 and -2.5 to -3, so offsets left and right
// of a centre mirror each other.
long RoundAway(double v) { return v < 0 ? -std::lround(-v) : std::lround(v); }

// The next node of a walk that stays below top: first child when enter is
// set, else next sibling, else the next sibling of the nearest ancestor
// below top (level drops by one per level climbed).
HTML_NODE* Advance(HTML_NODE* n, const HTML_NODE* top, int& level, bool enter) {
  if (enter && n->branch) {
    ++level;
    return n->branch;
  }
  while (n && n != top) {
    if (n->peer) return n->peer;
    // At level 0 the node is a direct child of the walk's top, so running out of siblings ends the
    // walk.
    if (level == 0) return nullptr;
    n = n->stem;
    --level;
  }
  return nullptr;
}

}  // namespace

// Turns the point back about the centre of the drawn area and tests it against the unrotated
// content box. Rotation is in hundredths of a degree: at 9000 the angle is 270 degrees, so a point
// 10 right of the centre is tested as one 10 above it.
bool HTML_CMPS::IsSourcePoint(PLOT* p, PAIR point) {
  if (!p) return false;
  const AREA& d = p->drawnArea;
  int cx = d.left + (d.right - d.left) / 2, cy = d.top + (d.bottom - d.top) / 2;
  double a = (360.0 - p->rotation / 100.0) * M_PI / 180.0;
  double dx = point.x - cx, dy = point.y - cy;
  long y = cy + RoundAway(dx * std::sin(a) + dy * std::cos(a));
  long x = cx + RoundAway(dx * std::cos(a) - dy * std::sin(a));
  int h = (p->box.bottom - p->box.top - p->margins[1] - p->margins[3] - p->paddings[1] - p->paddings[3] -
           p->borders[1] - p->borders[3]) / 2;
  int w = (p->box.right - p->box.left - p->margins[0] - p->margins[2] - p->paddings[0] - p->paddings[2] -
           p->borders[0] - p->borders[2]) / 2;
  // Half-open at the right and bottom. The halves are whole numbers, so a content width of 101
  // gives w = 50 and accepts cx - 50 to cx + 49.
  return cx - w <= x && x < cx + w && cy - h <= y && y < cy + h;
}

// Each roamer, then the root, starts a walk of its own, and the first walk that yields a plot ends
// the search. Within a walk a hit becomes the candidate and the walk goes on among its children,
// so the deepest hit target wins. With nearest set, a plot on the same rows as the point can stand
// in for a direct hit.
PLOT* HTML_CMPS::PixelToPlot(PAIR point, int nearest) {
  // The roamers in descending paint order, then the root box, which holds
  // everything in flow.
  PLOT* root = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
  LIST<PLOT*>::NODE* r = roamers[shownSet].first;
  for (bool rootDone = false; r || !rootDone;) {
    PLOT* box;
    if (r) {
      box = r->item;
      r = r->next;
    } else {
      rootDone = true;
      box = root;
      // A root that is itself a roamer has had its turn in the list above.
      if (!box || (box->plotFlags & PLOT_ROAMER)) continue;
    }
    if (!box->IsValid() || !box->element || !box->drawnArea.Contains(point.x, point.y)) continue;
    if (box->rotation && !IsSourcePoint(box, point)) continue;
    PLOT* candidate = IsHitTarget(box) ? box : nullptr;
    PLOT* near = nullptr;
    unsigned best = UINT_MAX;
    int level = 0;
    HTML_ELMT* top = box->element;
    HTML_NODE* n = top->branch;
    while (n) {
      PLOT* hit = nullptr;
      bool enter = false;
      for (PLOT* q = FirstPlot(n, shownSet); q && q->IsValid(); q = q->NextPlot()) {
        if (q->drawnArea.Contains(point.x, point.y) && (!q->rotation || IsSourcePoint(q, point))) {
          hit = q;
          break;
        }
        // Content may stick out of this plot, so its children are searched although the plot
        // itself misses the point.
        if (q->plotFlags & PLOT_OVERFLOWS) {
          enter = true;
          break;
        }
        if (nearest && !(q->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE)) && q->drawnArea.top < point.y &&
            point.y < q->drawnArea.bottom) {
          // Distance is taken to the left edge alone. For a point at x 50, plots starting at 30
          // and 90 score 20 and 40, and the first is kept; on a tie the earlier one stays.
          unsigned d = unsigned(std::abs(q->drawnArea.left - point.x));
          if (d < best) best = d, near = q;
        }
      }
      if (!hit) {
        n = Advance(n, top, level, enter);
        continue;
      }
      if (IsHitTarget(hit)) candidate = hit;
      HTML_NODE* current = n;
      // Siblings directly after the hit that also contain the point take over from it, the last
      // hit target winning. The run ends at the first sibling that misses.
      for (HTML_NODE* s = n->peer; s; s = s->peer) {
        PLOT* q = FirstPlot(s, shownSet);
        if (!q || !q->IsValid() || !q->drawnArea.Contains(point.x, point.y)) break;
        if (IsHitTarget(q)) candidate = q, current = s;
      }
      // The walk starts afresh inside the hit, so a near plot found outside it no longer counts.
      level = 0;
      near = nullptr;
      best = UINT_MAX;
      top = current->IsElement() ? current->AsElement() : top;
      n = current->branch;
      if (!current->IsElement()) break;
    }
    // A near plot still set here was found after the last hit, inside it, so it is the closer
    // answer.
    if (near) return near;
    if (candidate) return candidate;
  }
  return nullptr;
}

bool HTML_CMPS::PlotToPixel(PLOT* p, PAIR& point, unsigned options) {
  if (!p || !p->IsValid()) return false;
  PLOT_RSLT r;
  bool ok = TransformPlot(p, r, options);
  if (ok) point = PAIR(r.box.left, r.box.top);
  // The font is released after every TransformPlot call, whether or not it succeeded; the other
  // methods here do the same.
  r.ReleaseFont();
  return ok;
}

// Returns a boundary from 0 to the character count, or -1 when the plot is no run, cannot be
// placed, or x lies outside the text and clamp is off.
int HTML_CMPS::PixelToCharacter(PLOT* p, int x, int clamp) {
  if (!p || !p->IsRun() || !p->text) return -1;
  PLOT_RSLT r;
  if (!TransformPlot(p, r, PLACE_CONTENT_BOX | PLACE_FONT) || !r.font) {
    r.ReleaseFont();
    return -1;
  }
  int left = r.box.left, count = int(p->text->count), found = -1;
  if (left > x || !count) {
    found = clamp ? (count ? 0 : count) : -1;
  } else {
    int right = left;
    for (int i = 0; i < count; ++i) {
      int w = r.font->Measure(p->text->data + i, 1, 0);
      right += w;
      if (right > x) {
        // The nearer edge of the character wins. With the run at 100 and widths of 10, x = 113
        // falls in character 1, 7 short of its right edge, and gives boundary 1; x = 117 gives 2.
        found = right - x > w / 2 ? i : i + 1;
        break;
      }
    }
    if (found < 0 && clamp) found = count;
  }
  r.ReleaseFont();
  return found;
}

// The reverse of PixelToCharacter, with y at the middle of the content box. The text before the
// index is measured as one piece, not character by character.
bool HTML_CMPS::CharacterToPixel(PLOT* p, int index, PAIR& point) {
  if (!p || !p->IsRun() || !p->text) return false;
  PLOT_RSLT r;
  if (!TransformPlot(p, r, PLACE_CONTENT_BOX | PLACE_FONT) || !r.font) {
    r.ReleaseFont();
    return false;
  }
  int count = index < int(p->text->count) ? index : int(p->text->count);
  bool ok = false;
  int y = (r.box.top + r.box.bottom) / 2;
  if (count < 1) {
    if (index == 0) point = PAIR(r.box.left, y), ok = true;
  } else {
    int x = r.box.left + r.font->Measure(p->text->data, count, 0);
    // An index past the end was cut to the text's length and no longer matches: index 7 in a run
    // of 5 fails and leaves the point alone.
    if (count == index) point = PAIR(x, y), ok = true;
  }
  r.ReleaseFont();
  return ok;
}

bool HTML_CMPS::NodeToPixel(HTML_NODE* node, PAIR& point, unsigned options) {
  PLOT* p = node ? FirstPlot(node, shownSet) : nullptr;
  if (!p || !p->IsValid()) return false;
  PLOT_RSLT r;
  // The box choice is held back from TransformPlot, because the edges are added below relative to
  // the root's own.
  bool ok = TransformPlot(p, r, options & ~unsigned(PLACE_BORDER_BOX | PLACE_PADDING_BOX | PLACE_CONTENT_BOX));
  r.ReleaseFont();
  if (!ok) return false;
  PAIR at(r.box.left, r.box.top);
  PLOT* root = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
  if (root && root->IsValid()) {
    auto edge = [](const PLOT* q, int axis, unsigned o) {
      int v = q->margins[axis];
      if (o & (PLACE_PADDING_BOX | PLACE_CONTENT_BOX)) v += q->borders[axis];
      if (o & PLACE_CONTENT_BOX) v += q->paddings[axis];
      return v;
    };
    // If several boxes are asked for, the outermost is taken.
    unsigned o = options & PLACE_BORDER_BOX    ? unsigned(PLACE_BORDER_BOX)
                 : options & PLACE_PADDING_BOX ? unsigned(PLACE_PADDING_BOX)
                 : options & PLACE_CONTENT_BOX ? unsigned(PLACE_CONTENT_BOX)
                                               : 0u;
    // With a margin of 10, border of 2 and padding of 5 against a root with only a margin of 8,
    // the content box moves by 17 - 8 = 9.
    if (o) at.x += edge(p, 0, o) - edge(root, 0, o), at.y += edge(p, 1, o) - edge(root, 1, o);
  }
  if ((options & 0x2) && zoomFactor) at.Unscale(zoomFactor, zoomFactor);
  point = at;
  return true;
}

// Appends one border box for each valid plot in the node's chain. A node without plots still adds
// one default area, so the list grows on every call.
int HTML_CMPS::NodeToPageArea(HTML_NODE* node, LIST<AREA>& areas) {
  bool any = false;
  for (PLOT* p = node ? FirstPlot(node, shownSet) : nullptr; p && p->IsValid(); p = p->NextPlot()) {
    PLOT_RSLT r;
    TransformPlot(p, r, PLACE_BORDER_BOX | PLACE_NO_ORIGIN);
    r.ReleaseFont();
    areas.AppendItem(&r.box);
    any = true;
  }
  if (!any) {
    AREA none;
    areas.AppendItem(&none);
  }
  return 1;
}

// Gives the corner of the node's border box relative to the inner edge of its container's border:
// a box at 20 with a margin of 5 in a container with a padding of 8 gives 33. Point and parent are
// written only on success.
bool HTML_CMPS::NodeToOffset(HTML_NODE* node, PAIR& point, HTML_NODE** parent, unsigned options) {
  PLOT* p = node ? FirstPlot(node, shownSet) : nullptr;
  if (!p || !p->IsValid()) return false;
  PAIR at(p->box.left + p->margins[0], p->box.top + p->margins[1]);
  if (p->Layout() & LAYOUT_RELATIVE) at.x += p->offsetX, at.y += p->offsetY;
  if (p->container) at.x += p->container->paddings[0], at.y += p->container->paddings[1];
  if ((options & 0x2) && zoomFactor) at.Unscale(zoomFactor, zoomFactor);
  if (parent) *parent = p->container ? p->container->node : nullptr;
  point = at;
  return true;
}

// Returns the first in-flow element plot, in the tree's walking order, whose top left corner lies
// in the region.
PLOT* HTML_CMPS::RegionToPlot(AREA region) {
  if (!page || !plots[shownSet].first) return nullptr;
  HTML_TREE* tree = Tree();
  if (!tree || !tree->root) return nullptr;
  for (HTML_NODE* n = tree->root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    PLOT* p = e ? FirstPlot(e, shownSet) : nullptr;
    if (!p || !p->IsValid() || !p->InFlow()) continue;
    PLOT_RSLT r;
    TransformPlot(p, r, PLACE_NO_SCROLL);
    r.ReleaseFont();
    if (region.Contains(r.box.left, r.box.top)) return p;
    // Catches a childless element taller than the region, whose corner lies above it: one from 900
    // to 2000 covers a region from 1000 to 1600. An element with children is passed over so that
    // the walk can reach them.
    if (r.box.top <= region.top && r.box.bottom >= region.bottom && !e->branch) return p;
  }
  return nullptr;
}

HTML_NODE* HTML_CMPS::ViewportToNode() {
  // The plots are placed without scrolling, so the region carries the scroll position itself.
  PLOT* p = RegionToPlot(AREA(scrollX, scrollY, scrollX + viewWidth, scrollY + viewHeight));
  return p ? p->node : nullptr;
}
